// Parameter substitution into SQL text: the literal written for each cell
// type and SQL type (quoting, escaping, hexadecimal, dates, NULL), and whole
// statements with several markers and rows.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "drv_mys/m-sql.h"
#include "drv_mys/m-subst.h"
#include "log_capture.h"
#include "util/dataset.h"

namespace {

// Baseline options: the first flag, which the Unicode tests turn on, is off, and no multi-byte set
// is named, so each byte is judged by itself. Backslash escapes stay on because plain_backslash
// keeps its default.
const MysLiteralOpts kPlain{false, MysMbcs::None};

// One cell image for mys_param_literal.
struct Cell {
  uint32_t type;
  std::vector<unsigned char> bytes;
  // The width is the size of the whole image, count prefix included: counted(type, s, 8) gives 12.
  // For wide cells it is a number of bytes, not of characters.
  uint32_t width() const { return static_cast<uint32_t>(bytes.size()); }
};

// The cell becomes exactly as wide as T, so callers with a plain number name the type:
// fixed(DS_BIT, 1) would deduce int and build four bytes instead of one.
template <typename T>
Cell fixed(uint32_t type, T v) {
  Cell c{type, std::vector<unsigned char>(sizeof v)};
  memcpy(c.bytes.data(), &v, sizeof v);
  return c;
}

// Bytes after the text stay zero, so the width decides whether there is a terminator: "O'Brien" in
// 8 bytes has one, "ab\" in 3 bytes fills the cell and has none. Longer text is cut at the width.
Cell text_cell(uint32_t type, const std::string &s, size_t width) {
  Cell c{type, std::vector<unsigned char>(width, 0)};
  memcpy(c.bytes.data(), s.data(), std::min(s.size(), width));
  return c;
}

// Builds a 4-byte count in native byte order followed by `room` data bytes. The count is the full
// length of s even where the copy is cut to the room, so keep s within it unless a mismatch is
// wanted.
Cell counted(uint32_t type, const std::string &s, size_t room) {
  Cell c{type, std::vector<unsigned char>(4 + room, 0)};
  uint32_t n = static_cast<uint32_t>(s.size());
  memcpy(c.bytes.data(), &n, 4);
  memcpy(c.bytes.data() + 4, s.data(), std::min(s.size(), room));
  return c;
}

// A long cell {int32 length; pointer} pointing at `value`.
Cell long_cell(uint32_t type, int32_t len, const void *value) {
  // The pointer sits at offset 8, leaving four zero bytes after the length. The cell borrows the
  // value: what it points at must outlive the call that reads it.
  Cell c{type, std::vector<unsigned char>(16, 0)};
  memcpy(c.bytes.data(), &len, 4);
  memcpy(c.bytes.data() + 8, &value, sizeof value);
  return c;
}

// Passes the cell as not NULL and returns whatever text was written, even when the call fails. A
// test that cares about failure has to pass rc, since the text does not show it.
std::string literal(const Cell &c, bool has_type, int32_t sql_type,
                    const MysLiteralOpts &opts = kPlain, int *rc = nullptr) {
  std::string out;
  int r =
      mys_param_literal(out, c.type, c.width(), c.bytes.data(), false, has_type, sql_type, opts);
  if (rc) *rc = r;
  return out;
}

// The whole text must be one number: at most one sign, at least one digit beside an optional
// point, and an exponent that has digits of its own. Blanks count as foreign, so " 1" and "1 "
// fail. The rule matters because text that passes is written without quotes under a numeric SQL
// type.
TEST(SubstNumberText, ReadsAsANumber) {
  struct C {
    const char *s;
    bool num;
  } cases[] = {{"12", true},   {"-1.5e3", true}, {"+.5", true},       {"1.", true},
               {"1E-7", true}, {"007", true},    {".", false},        {"", false},
               {"1e", false},  {"1e+", false},   {"1.2.3", false},    {" 1", false},
               {"1 ", false},  {"0x10", false},  {"1 OR 1=1", false}, {"--1", false},
               {"e5", false},  {"1e5.0", false}};
  for (const C &c : cases) EXPECT_EQ(mys_text_is_number(c.s, strlen(c.s)), c.num) << c.s;
}

// Numbers go bare when a numeric SQL type is given and are quoted otherwise, also when there is no
// type information. Date, time and binary cells keep their own literal form under each SQL type
// tried here.
TEST(SubstLiteral, EachCellTypeUnderQuotedAndUnquotedSqlTypes) {
  DATE_STRUCT d{2004, 3, 5};
  // The two 29ths of February test the century rule: 2000 divides by 400 and is a leap year, while
  // 1900 divides by 100 but not by 400 and is not.
  DATE_STRUCT zero_date{0, 0, 0}, feb_30{2020, 2, 30}, leap_day{2000, 2, 29},
      feb_29_1900{1900, 2, 29};
  // TIME_STRUCT has just hour, minute and second, so its cell is narrower than one made from a
  // DsTime. Both are passed as DS_TIME, and the width is what tells them apart.
  TIME_STRUCT t{6, 7, 8};
  // Whole time cells: spans with a sign and a fraction, as a key value
  // read from a TIME column holds them.
  DsTime span{100, 0, 0, 0, 0}, below_zero{1, 0, 0, 1, 250000000},
      longest{838, 59, 59, 0, 999999000}, beyond{839, 0, 0, 0, 0}, no_minute{1, 60, 0, 0, 0};
  // The fraction is in nanoseconds and the literal holds microseconds: 900000000 becomes .900000.
  TIMESTAMP_STRUCT ts{2004, 3, 5, 6, 7, 8, 900000000};
  // 999 nanoseconds are less than one microsecond, so they are cut to zero, not rounded up, and no
  // fraction is written.
  TIMESTAMP_STRUCT ts_ns{2004, 3, 5, 6, 7, 8, 999};
  TIMESTAMP_STRUCT zero_ts{0, 0, 0, 0, 0, 0, 0}, ts_feb_30{2020, 2, 30, 1, 2, 3, 0},
      ts_hour_24{2020, 1, 2, 24, 0, 0, 0};
  struct C {
    const char *what;
    Cell cell;
    // False stands for a parameter without type information; sql_type is then a placeholder 0.
    bool has_type;
    int32_t sql_type;
    const char *want;
  };
  // Floating-point values are expected in the shortest form that reads back as the same value,
  // judged at the cell's own precision: 0.1f gives 0.1, not the longer digits it would show as a
  // double. Values the calendar or the clock lacks become plain quoted text, leaving the verdict
  // to the server.
  const C cases[] = {
      {"bit", fixed<uint8_t>(DS_BIT, 1), true, SQL_BIT, "1"},
      {"tinyint", fixed<int8_t>(DS_TINYINT, -5), true, SQL_TINYINT, "-5"},
      {"smallint", fixed<int16_t>(DS_SMALLINT, -300), true, SQL_SMALLINT, "-300"},
      {"integer", fixed<int32_t>(DS_INTEGER, 42), true, SQL_INTEGER, "42"},
      {"integer quoted", fixed<int32_t>(DS_INTEGER, 42), true, SQL_VARCHAR, "'42'"},
      {"integer no info", fixed<int32_t>(DS_INTEGER, 42), false, 0, "'42'"},
      {"integer min", fixed<int32_t>(DS_INTEGER, INT32_MIN), true, SQL_BIGINT, "-2147483648"},
      {"utinyint", fixed<uint8_t>(DS_UTINYINT, 200), true, SQL_TINYINT, "200"},
      {"usmallint", fixed<uint16_t>(DS_USMALLINT, 65535), true, SQL_INTEGER, "65535"},
      {"uinteger", fixed<uint32_t>(DS_UINTEGER, 4294967295u), true, SQL_BIGINT, "4294967295"},
      {"real", fixed<float>(DS_REAL, 1.5f), true, SQL_REAL, "1.5"},
      {"real 0.1", fixed<float>(DS_REAL, 0.1f), true, SQL_REAL, "0.1"},
      {"real max", fixed<float>(DS_REAL, FLT_MAX), true, SQL_REAL, "3.4028235e+38"},
      {"real pi", fixed<float>(DS_REAL, 3.14159274f), true, SQL_FLOAT, "3.1415927"},
      {"double", fixed<double>(DS_DOUBLE, 0.1), true, SQL_DOUBLE, "0.1"},
      {"double 1e20", fixed<double>(DS_DOUBLE, 1e20), true, SQL_DOUBLE, "1e+20"},
      {"double pi", fixed<double>(DS_DOUBLE, 3.141592653589793), true, SQL_DOUBLE,
       "3.141592653589793"},
      {"double max", fixed<double>(DS_DOUBLE, DBL_MAX), true, SQL_DOUBLE,
       "1.7976931348623157e+308"},
      {"double min", fixed<double>(DS_DOUBLE, -DBL_MIN), true, SQL_DECIMAL,
       "-2.2250738585072014e-308"},
      {"double quoted", fixed<double>(DS_DOUBLE, 2.5), true, SQL_VARCHAR, "'2.5'"},
      {"date", fixed(DS_DATE, d), true, SQL_TYPE_DATE, "DATE '2004-03-05'"},
      {"date for text", fixed(DS_DATE, d), true, SQL_VARCHAR, "DATE '2004-03-05'"},
      {"date without type information", fixed(DS_DATE, d), false, 0, "DATE '2004-03-05'"},
      // Never an expression (2004 - 3 - 5).
      {"date unquoted type", fixed(DS_DATE, d), true, SQL_INTEGER, "DATE '2004-03-05'"},
      {"zero date goes as text", fixed(DS_DATE, zero_date), true, SQL_TYPE_DATE, "'0000-00-00'"},
      {"zero date unquoted type", fixed(DS_DATE, zero_date), true, SQL_INTEGER, "'0000-00-00'"},
      {"day the calendar lacks goes as text", fixed(DS_DATE, feb_30), true, SQL_TYPE_DATE,
       "'2020-02-30'"},
      {"leap day", fixed(DS_DATE, leap_day), true, SQL_TYPE_DATE, "DATE '2000-02-29'"},
      {"no leap day in 1900", fixed(DS_DATE, feb_29_1900), true, SQL_TYPE_DATE, "'1900-02-29'"},
      // A time is a time literal whatever the SQL type, as a date is.
      {"time", fixed(DS_TIME, t), true, SQL_TYPE_TIME, "TIME '06:07:08'"},
      {"time for text", fixed(DS_TIME, t), true, SQL_VARCHAR, "TIME '06:07:08'"},
      {"time for a timestamp", fixed(DS_TIME, t), true, SQL_TYPE_TIMESTAMP, "TIME '06:07:08'"},
      {"time unquoted type", fixed(DS_TIME, t), true, SQL_INTEGER, "TIME '06:07:08'"},
      {"time without type information", fixed(DS_TIME, t), false, 0, "TIME '06:07:08'"},
      {"time beyond a day", fixed(DS_TIME, span), true, SQL_TYPE_TIME, "TIME '100:00:00'"},
      {"time below zero with a fraction", fixed(DS_TIME, below_zero), true, SQL_TYPE_TIME,
       "TIME '-01:00:00.250000'"},
      {"longest time", fixed(DS_TIME, longest), true, SQL_TYPE_TIME, "TIME '838:59:59.999999'"},
      {"time beyond the server's range goes as text", fixed(DS_TIME, beyond), true, SQL_TYPE_TIME,
       "'839:00:00'"},
      {"time with no such minute goes as text", fixed(DS_TIME, no_minute), true, SQL_TYPE_TIME,
       "'01:60:00'"},
      {"timestamp keeps the fraction in microseconds", fixed(DS_TIMESTAMP, ts), true,
       SQL_TYPE_TIMESTAMP, "TIMESTAMP '2004-03-05 06:07:08.900000'"},
      {"timestamp fraction below a microsecond", fixed(DS_TIMESTAMP, ts_ns), true,
       SQL_TYPE_TIMESTAMP, "TIMESTAMP '2004-03-05 06:07:08'"},
      {"timestamp for text", fixed(DS_TIMESTAMP, ts_ns), true, SQL_VARCHAR,
       "TIMESTAMP '2004-03-05 06:07:08'"},
      {"timestamp unquoted type", fixed(DS_TIMESTAMP, ts_ns), true, SQL_INTEGER,
       "TIMESTAMP '2004-03-05 06:07:08'"},
      {"zero timestamp goes as text", fixed(DS_TIMESTAMP, zero_ts), true, SQL_TYPE_TIMESTAMP,
       "'0000-00-00 00:00:00'"},
      {"timestamp on a day the calendar lacks goes as text", fixed(DS_TIMESTAMP, ts_feb_30), true,
       SQL_TYPE_TIMESTAMP, "'2020-02-30 01:02:03'"},
      {"timestamp at no time of day goes as text", fixed(DS_TIMESTAMP, ts_hour_24), true,
       SQL_TYPE_TIMESTAMP, "'2020-01-02 24:00:00'"},
      {"binary", text_cell(DS_BINARY, std::string("\x00\xff", 2), 2), true, SQL_BINARY, "X'00ff'"},
      {"binary under a quoted type", text_cell(DS_BINARY, std::string("\x00\xff", 2), 2), true,
       SQL_VARCHAR, "X'00ff'"},
      {"varbinary4", counted(DS_VARBINARY4, std::string("\x01\x02\xab", 3), 8), true, SQL_VARBINARY,
       "X'0102ab'"},
      {"empty varbinary4", counted(DS_VARBINARY4, "", 4), true, SQL_LONGVARBINARY, "X''"},
      {"charz", text_cell(DS_CHARZ, "O'Brien", 8), true, SQL_VARCHAR, "'O''Brien'"},
      {"charz number under integer", text_cell(DS_CHARZ, "12", 3), true, SQL_INTEGER, "12"},
      {"charz injection under integer", text_cell(DS_CHARZ, "1 OR 1=1", 9), true, SQL_INTEGER,
       "'1 OR 1=1'"},
      {"charz number without info", text_cell(DS_CHARZ, "12", 3), false, 0, "'12'"},
      {"char ends in a backslash", text_cell(DS_CHAR, "ab\\", 3), true, SQL_VARCHAR, "'ab\\\\'"},
      {"char control bytes", text_cell(DS_CHAR, "a\b\t\n\r\x1a\x07z", 8), true, SQL_VARCHAR,
       "'a\\b\\t\\n\\r\\Z\x07z'"},
      {"char shorter than its cell", text_cell(DS_CHAR, "ab", 6), true, SQL_CHAR, "'ab'"},
      {"varchar4", counted(DS_VARCHAR4, std::string("a\0b'\n\x07", 6), 8), true, SQL_LONGVARCHAR,
       "'a\\0b''\\n\x07'"},
      {"varchar4 number", counted(DS_VARCHAR4, "-7.5", 4), true, SQL_NUMERIC, "-7.5"},
  };
  for (const C &c : cases) {
    // Starts at a value that is not success, so the check below proves that the result code was
    // really delivered.
    int rc = -1;
    EXPECT_EQ(literal(c.cell, c.has_type, c.sql_type, kPlain, &rc), c.want) << c.what;
    EXPECT_EQ(rc, 0) << c.what;
  }
}

// NO_BACKSLASH_ESCAPES: only the quote is doubled; every other byte is
// written as it is, and a zero byte (which no literal can hold then) makes
// the value a hexadecimal text of the connection's character set.
TEST(SubstLiteral, NoBackslashEscapesDoublesOnlyQuotes) {
  MysLiteralOpts nbe{false, MysMbcs::None};
  // In this mode the server reads a backslash as an ordinary character, so doubling it would store
  // a\\b where the client sent a\b.
  nbe.plain_backslash = true;
  // One value with both expected forms: `escaped` under kPlain, `plain` under nbe.
  struct C {
    std::string value;
    const char *escaped, *plain;
  } cases[] = {
      {"a\\b", "'a\\\\b'", "'a\\b'"},
      {"it's", "'it''s'", "'it''s'"},
      {"tab\there\nnl\r\x1a", "'tab\\there\\nnl\\r\\Z'", "'tab\there\nnl\r\x1a'"},
      {std::string("a\0b", 3), "'a\\0b'", "CAST(X'610062' AS CHAR)"},
  };
  for (const C &c : cases) {
    // The room equals the length, so the cell is full and the count alone marks the end. That lets
    // the zero byte in the last case through as data: 61 00 62 becomes X'610062'.
    Cell cell = counted(DS_VARCHAR4, c.value, c.value.size());
    EXPECT_EQ(literal(cell, true, SQL_VARCHAR), c.escaped) << c.value;
    EXPECT_EQ(literal(cell, true, SQL_VARCHAR, nbe), c.plain) << c.value;
  }
}

TEST(SubstLiteral, LongValues) {
  // Sixteen bytes without the terminator, which is the length passed below; the closing backslash
  // is the sixteenth.
  const char text[] = "line\nbell\x07 'q' \\";
  EXPECT_EQ(literal(long_cell(DS_LONGCHAR, 16, text), true, SQL_LONGVARCHAR),
            "'line\\nbell\x07 ''q'' \\\\'");
  const unsigned char bytes[] = {0xde, 0xad, 0x00};
  EXPECT_EQ(literal(long_cell(DS_LONGBINARY, 3, bytes), true, SQL_VARBINARY), "X'dead00'");
  // Length zero with a null pointer is an empty value, not NULL, and still gives a complete
  // literal.
  EXPECT_EQ(literal(long_cell(DS_LONGBINARY, 0, nullptr), true, SQL_BINARY), "X''");
  // A negative length is never a byte count.
  EXPECT_EQ(literal(long_cell(DS_LONGCHAR, -3, text), true, SQL_VARCHAR), "''");
  // Taken as unsigned, -100 would be a count of 4294967196 bytes, far beyond the three that exist.
  EXPECT_EQ(literal(long_cell(DS_LONGBINARY, -100, bytes), true, SQL_BINARY), "X''");
}

// A count larger than the cell is cut to the width less the 4-byte prefix. Here the width is 8, so
// 0x7fffffff comes down to 4 data bytes.
TEST(SubstLiteral, CountedLengthsStayInsideTheCell) {
  Cell c = counted(DS_VARCHAR4, "abcd", 4);
  uint32_t huge = 0x7fffffff;
  memcpy(c.bytes.data(), &huge, 4);
  EXPECT_EQ(literal(c, true, SQL_VARCHAR), "'abcd'");
  Cell b = counted(DS_VARBINARY4, "\x01\x02", 4);
  memcpy(b.bytes.data(), &huge, 4);
  // Binary data does not end at a zero byte, so after the cut the two filler bytes appear in the
  // literal as well.
  EXPECT_EQ(literal(b, true, SQL_BINARY), "X'01020000'");
}

TEST(SubstLiteral, FixedCharCellWithoutTerminatorIsReadWithinItsWidth) {
  // Two adjacent cells of width 3 filled to the brim: the first value must
  // not run into the second.
  std::vector<unsigned char> cells = {'a', 'b', 'c', 'd', 'e', 'f'};
  std::string out;
  // The width passed is 3 although the buffer holds 6 bytes; reading on to a terminator would give
  // "abcdef" or run past the buffer.
  EXPECT_EQ(mys_param_literal(out, DS_CHAR, 3, cells.data(), false, true, SQL_VARCHAR, kPlain), 0);
  EXPECT_EQ(out, "'abc'");
}

TEST(SubstLiteral, NullAndUnhandledTypes) {
  std::string out;
  Cell c = fixed<int32_t>(DS_INTEGER, 1);
  // The NULL flag wins over the cell's content: the bytes hold 1, yet the result is the bare word
  // NULL.
  EXPECT_EQ(mys_param_literal(out, c.type, 4, c.bytes.data(), true, true, SQL_INTEGER, kPlain), 0);
  EXPECT_EQ(out, "NULL");
  // These types have no literal form. Each must be refused with code 43 and a log message that
  // gives the type number, so that a caller can find the column at fault.
  for (uint32_t type : {DS_NONE, DS_VARCHAR1, DS_VARCHAR2, DS_VARBINARY1, DS_VARBINARY2}) {
    Cell z{type, std::vector<unsigned char>(16, 0)};
    int rc = 0;
    // Has to exist before the call, or the message would be missed; a fresh one per type keeps an
    // earlier message from satisfying the check.
    kortest::LogCapture log;
    literal(z, true, SQL_VARCHAR, kPlain, &rc);
    EXPECT_EQ(rc, 43) << type;
    EXPECT_NE(log.text().find("Unhandled parameter type " + std::to_string(type)),
              std::string::npos)
        << log.text();
  }
}

// Escaping must step through the value by characters of the connection's set. The same bytes
// therefore give different literals depending on MysMbcs.
TEST(SubstLiteral, MultiByteTrailBytesAreCopiedUnchanged) {
  // GBK 0xBF 0x5C is one character whose trail byte is a backslash; byte-wise
  // doubling would let the value end the literal.
  std::string v = "\xBF\x5C";
  MysLiteralOpts gbk{false, MysMbcs::Gbk};
  EXPECT_EQ(literal(text_cell(DS_CHARZ, v, 3), true, SQL_VARCHAR, gbk), "'\xBF\x5C'");
  // The pair BF 5C is copied as one character, then the quote after it is doubled as usual; the
  // last quote closes the literal.
  EXPECT_EQ(literal(text_cell(DS_CHARZ, "\xBF\x5C'", 4), true, SQL_VARCHAR, gbk), "'\xBF\x5C'''");
  // SJIS 0x95 0x27: 0x27 is no SJIS trail byte, so the quote is doubled.
  MysLiteralOpts sjis{false, MysMbcs::Sjis};
  // 95 5C is a valid pair and stays as it is. The second 95 is followed by a quote, and if that
  // were swallowed as a trail byte it would go out undoubled and end the literal early.
  EXPECT_EQ(literal(text_cell(DS_CHARZ, "\x95\x5C\x95'", 5), true, SQL_VARCHAR, sjis),
            "'\x95\x5C\x95'''");
  // Big5 0xA4 0x5C; without a multi-byte set the backslash is doubled.
  MysLiteralOpts big5{false, MysMbcs::Big5};
  EXPECT_EQ(literal(text_cell(DS_CHARZ, "\xA4\x5C", 3), true, SQL_VARCHAR, big5), "'\xA4\x5C'");
  // The same two bytes as the Big5 case: with no multi-byte set 5C is a lone backslash and becomes
  // two.
  EXPECT_EQ(literal(text_cell(DS_CHARZ, "\xA4\x5C", 3), true, SQL_VARCHAR), "'\xA4\x5C\x5C'");
  // A lead byte at the very end of the value has no trail byte.
  EXPECT_EQ(literal(counted(DS_VARCHAR4, "a\xBF", 4), true, SQL_VARCHAR, gbk), "'a\xBF'");
}

#ifdef UNICODE
// `units` counts 16-bit units, so the cell is twice that many bytes wide. As with text_cell, a
// terminator exists only if s is shorter than `units`.
Cell wide_cell(uint32_t type, const std::u16string &s, size_t units) {
  Cell c{type, std::vector<unsigned char>(units * 2, 0)};
  memcpy(c.bytes.data(), s.data(), std::min(s.size(), units) * 2);
  return c;
}

TEST(SubstLiteral, WideCellsAreWrittenAsUtf8) {
  MysLiteralOpts uni{true, MysMbcs::None};
  // Five characters and a terminator fill the six units. Quote and backslash are escaped as in
  // byte text, and U+00E9 becomes the two bytes C3 A9.
  EXPECT_EQ(literal(wide_cell(DS_WCHARZ, u"O'B\u00e9\\", 6), true, SQL_WVARCHAR, uni),
            "'O''B\xc3\xa9\\\\'");
  // A full fixed-width cell has no terminator.
  std::u16string two = u"abcdef";
  Cell w{DS_WCHAR, std::vector<unsigned char>(12)};
  memcpy(w.bytes.data(), two.data(), 12);
  std::string out;
  // The width of 6 bytes covers three units, so the value is "abc" and the "def" behind it belongs
  // to the next cell.
  EXPECT_EQ(mys_param_literal(out, DS_WCHAR, 6, w.bytes.data(), false, true, SQL_WCHAR, uni), 0);
  EXPECT_EQ(out, "'abc'");
  Cell wv{DS_WVARCHAR4, std::vector<unsigned char>(12, 0)};
  // The count of a wide value is in 16-bit units, not bytes: 2 here, for the four bytes copied
  // below.
  uint32_t n = 2;
  memcpy(wv.bytes.data(), &n, 4);
  memcpy(wv.bytes.data() + 4, u"42", 4);
  // The number test applies to wide text too, so 42 goes bare under SQL_INTEGER and quoted under a
  // text type.
  EXPECT_EQ(literal(wv, true, SQL_INTEGER, uni), "42");
  EXPECT_EQ(literal(wv, true, SQL_WVARCHAR, uni), "'42'");
  // A long text value as a result gives it (a key sent back), with its
  // trailing blanks and a character outside the basic plane; no buffer or a
  // negative length is the empty text.
  const std::u16string key = u"It's 😀  ";
  // The length is in 16-bit units, and the emoji takes two of them: nine units for eight
  // characters. Counting characters would lose the last blank. In UTF-8 the surrogate pair becomes
  // one four-byte sequence.
  EXPECT_EQ(
      literal(long_cell(DS_LONGWCHAR, int32_t(key.size()), key.data()), true, SQL_WVARCHAR, uni),
      "'It''s \xF0\x9F\x98\x80  '");
  EXPECT_EQ(literal(long_cell(DS_LONGWCHAR, 2, u"42"), true, SQL_INTEGER, uni), "42");
  EXPECT_EQ(literal(long_cell(DS_LONGWCHAR, 3, nullptr), true, SQL_WVARCHAR, uni), "''");
  EXPECT_EQ(literal(long_cell(DS_LONGWCHAR, -3, key.data()), true, SQL_WVARCHAR, uni), "''");
}

TEST(SubstLiteral, ZeroCharactersInsideCountedValuesSurviveConversion) {
  // A Unicode client's counted values are converted run by run: a zero
  // inside the value is written as \0, never taken as its end.
  MysLiteralOpts uni{true, MysMbcs::None};
  // The count of 4 includes the zero at the end, so that one is written as \0 too and not taken
  // for a terminator.
  EXPECT_EQ(literal(counted(DS_VARCHAR4, std::string("a\0b\0", 4), 4), true, SQL_VARCHAR, uni),
            "'a\\0b\\0'");
  Cell wv{DS_WVARCHAR4, std::vector<unsigned char>(12, 0)};
  // Three units, six bytes, with the zero in the middle; stopping there would lose the y.
  uint32_t n = 3;
  memcpy(wv.bytes.data(), &n, 4);
  memcpy(wv.bytes.data() + 4, u"x\0y", 6);
  EXPECT_EQ(literal(wv, true, SQL_WVARCHAR, uni), "'x\\0y'");
}
#else
// Without UNICODE the wide types are refused with the same code 43 as other types that have no
// literal.
TEST(SubstLiteral, WideCellsHaveNoLiteralInTheAnsiBuild) {
  for (uint32_t type : {DS_WCHAR, DS_WCHARZ, DS_WVARCHAR4, DS_LONGWCHAR}) {
    Cell z{type, std::vector<unsigned char>(8, 0)};
    int rc = 0;
    // Keeps the expected error messages out of the test output. The capture must be ended in each
    // round, because gtest allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    literal(z, true, SQL_WVARCHAR, kPlain, &rc);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 43) << type;
  }
}
#endif

// A parameter Dataset of n rows with the given column types and widths.
class Params {
 public:
  // Types and widths are filled in before ds_alloc_rows, which is given nothing but the Dataset
  // and the row count to size the cells from. The check is EXPECT because gtest's ASSERT macros
  // return from the function and cannot be used in a constructor.
  Params(std::initializer_list<std::pair<uint32_t, uint32_t>> cols, int32_t rows) {
    ds_init(&ds_, static_cast<uint16_t>(cols.size()));
    uint16_t i = 0;
    for (auto &c : cols) {
      ds_.column[i].type = c.first;
      ds_.column[i].width = c.second;
      ++i;
    }
    ds_.columns = static_cast<uint16_t>(cols.size());
    EXPECT_EQ(ds_alloc_rows(&ds_, rows), 0);
    ds_.rows = rows;
  }
  ~Params() { ds_release(&ds_); }
  template <typename T>
  void put(int col, int row, T v) {
    // Copies sizeof v bytes without checking the column's width, so T must match the column;
    // callers write put<int32_t> for a 4-byte integer. Setting the indicator to 0 makes the cell
    // not NULL, and a cell that is never put stays NULL.
    DsColumn &c = ds_.column[col];
    memcpy(ds_cell(&c, row), &v, sizeof v);
    c.indicators[row] = 0;
  }
  // The text must fit the column's width. No terminator is copied, so a DS_CHARZ value shorter
  // than its cell, such as "O'Brien" in 8 bytes, relies on the byte after it being zero already.
  void put_text(int col, int row, const std::string &s) {
    DsColumn &c = ds_.column[col];
    memcpy(ds_cell(&c, row), s.data(), s.size());
    c.indicators[row] = 0;
  }
  const Dataset *get() const { return &ds_; }

 private:
  Dataset ds_{};
};

// Runs both steps a statement goes through: translation finds the markers, substitution writes one
// row's values in their place. Rows count from 0. An empty `types` is passed as a null pointer,
// meaning no type information for any parameter.
std::string substitute(const char *sql, const Params &p, int32_t row, std::vector<int32_t> types,
                       int *rc = nullptr) {
  MysParsedSql ps{};
  EXPECT_EQ(mys_sql_translate(&ps, sql, MysMbcs::None, nullptr), 0);
  char *out = nullptr;
  int r = mys_sql_substitute(&ps, p.get(), row, types.empty() ? nullptr : types.data(),
                             static_cast<int>(types.size()), kPlain, &out);
  if (rc) *rc = r;
  // "<null>" keeps a failed call, which gives no text, apart from an empty statement. The text is
  // copied because the buffer belongs to the caller and is freed next; free accepts the null
  // pointer of a failure.
  std::string s = out ? out : "<null>";
  free(out);
  mys_sql_free(&ps);
  return s;
}

TEST(SubstStatement, SplicesValuesInMarkerOrder) {
  Params p({{DS_INTEGER, 4}, {DS_CHARZ, 8}}, 1);
  p.put<int32_t>(0, 0, 42);
  p.put_text(1, 0, "O'Brien");
  EXPECT_EQ(substitute("INSERT INTO t VALUES (?, ?)", p, 0, {SQL_INTEGER, SQL_VARCHAR}),
            "INSERT INTO t VALUES (42, 'O''Brien')");
  // With no type information the integer is quoted as well; compare the bare 42 above.
  EXPECT_EQ(substitute("INSERT INTO t VALUES (?, ?)", p, 0, {}),
            "INSERT INTO t VALUES ('42', 'O''Brien')");
  // Information for the first parameter only.
  EXPECT_EQ(substitute("SELECT ?, ?", p, 0, {SQL_INTEGER}), "SELECT 42, 'O''Brien'");
}

TEST(SubstStatement, EachRowOfAParameterArray) {
  Params p({{DS_INTEGER, 4}}, 3);
  p.put<int32_t>(0, 0, 1);
  p.put<int32_t>(0, 2, 3);  // row 1 stays NULL
  const char *sql = "UPDATE t SET a = ? WHERE k = 1";
  EXPECT_EQ(substitute(sql, p, 0, {SQL_INTEGER}), "UPDATE t SET a = 1 WHERE k = 1");
  // The given SQL type does not matter for a NULL cell, and the word is written without quotes.
  EXPECT_EQ(substitute(sql, p, 1, {SQL_INTEGER}), "UPDATE t SET a = NULL WHERE k = 1");
  EXPECT_EQ(substitute(sql, p, 2, {SQL_INTEGER}), "UPDATE t SET a = 3 WHERE k = 1");
  int rc = 0;
  // Three rows are numbered 0 to 2, so row 3 lies past the end: the call fails and hands out no
  // text.
  EXPECT_EQ(substitute(sql, p, 3, {SQL_INTEGER}, &rc), "<null>");
  EXPECT_EQ(rc, 48);
}

TEST(SubstStatement, MarkersByPositionNotByByte) {
  // A byte 0x01 and a '?' inside literals are text; the value goes where
  // the one real marker stands, inside no literal.
  Params p({{DS_CHARZ, 8}}, 1);
  p.put_text(0, 0, "x");
  // In the SQL text the second literal reads 'it\'s ?'. The escaped quote does not close it, so
  // the question mark after it is still text, and one marker is left for the one column.
  EXPECT_EQ(substitute("SELECT '\x01', 'it\\'s ?', ?", p, 0, {SQL_VARCHAR}),
            "SELECT '\x01', 'it\\'s ?', 'x'");
}

TEST(SubstStatement, MissingOrTooFewParametersAre07001) {
  Params one({{DS_INTEGER, 4}}, 1);
  one.put<int32_t>(0, 0, 7);
  int rc = 0;
  // Two markers but one column: the statement is refused as a whole instead of being sent with a
  // marker unfilled.
  EXPECT_EQ(substitute("SELECT ?, ?", one, 0, {}, &rc), "<null>");
  EXPECT_EQ(rc, 48);

  MysParsedSql ps{};
  ASSERT_EQ(mys_sql_translate(&ps, "SELECT ?", MysMbcs::None, nullptr), 0);
  // A pointer that is not null and is never followed. It shows that a failing call resets the
  // output itself, so a caller can free it without harm.
  char *out = reinterpret_cast<char *>(1);
  EXPECT_EQ(mys_sql_substitute(&ps, nullptr, 0, nullptr, 0, kPlain, &out), 48);
  EXPECT_EQ(out, nullptr);
  mys_sql_free(&ps);

  // Without markers no parameter data is needed.
  ASSERT_EQ(mys_sql_translate(&ps, "SELECT '?'", MysMbcs::None, nullptr), 0);
  // The question mark is inside a literal, so there is no marker and the null Dataset is
  // acceptable. The text is still a buffer of its own that the caller frees.
  EXPECT_EQ(mys_sql_substitute(&ps, nullptr, 0, nullptr, 0, kPlain, &out), 0);
  EXPECT_STREQ(out, "SELECT '?'");
  free(out);
  mys_sql_free(&ps);
}

TEST(SubstStatement, AFailedValueLeavesNoText) {
  // The first column converts and the second has a type without a literal, so the failure comes
  // when part of the statement could already be built. That part must not reach the caller.
  Params p({{DS_INTEGER, 4}, {DS_VARCHAR2, 6}}, 1);
  p.put<int32_t>(0, 0, 1);
  p.put_text(1, 0, "ab");
  int rc = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(substitute("SELECT ?, ?", p, 0, {}, &rc), "<null>");
  testing::internal::GetCapturedStderr();
  // The code from the failed literal is passed on unchanged, distinct from the 48 for missing
  // parameters.
  EXPECT_EQ(rc, 43);
}

}  // namespace
