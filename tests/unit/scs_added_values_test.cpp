// Whether a value read back after an UPDATE is exactly the value the
// UPDATE wrote (SCS_HoldsWritten), and no other connection's value: never
// within a tolerance.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "scrs/added_values.h"
#include "util/coldesc.h"
#include "util/dataset.h"

namespace {

// One cell: its type and its bytes as the type holds them (null: NULL).
struct Cell {
  uint32_t type;
  bool null = false;
  std::string bytes;
};

template <typename T>
Cell Bin(uint32_t type, T v) {
  return Cell{type, false, std::string(reinterpret_cast<const char *>(&v), sizeof v)};
}
Cell Int(int32_t v) { return Bin(DS_INTEGER, v); }
Cell Dbl(double v) { return Bin(DS_DOUBLE, v); }
Cell Flt(float v) { return Bin(DS_REAL, v); }
Cell Txt(const std::string &s) { return Cell{DS_LONGCHAR, false, s}; }
Cell Fixed(const std::string &s) { return Cell{DS_CHAR, false, s}; }
Cell Wide(const std::u16string &s) {
  return Cell{DS_WCHAR, false, std::string(reinterpret_cast<const char *>(s.data()), s.size() * 2)};
}
Cell Bytes(const std::string &s) { return Cell{DS_LONGBINARY, false, s}; }
Cell Null(uint32_t type = DS_INTEGER) { return Cell{type, true, {}}; }
Cell Date(int16_t y, uint16_t m, uint16_t d) {
  SQL_DATE_STRUCT v{y, m, d};
  return Bin(DS_DATE, v);
}
Cell Stamp(int16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s,
           uint32_t ns = 0) {
  SQL_TIMESTAMP_STRUCT v{y, mo, d, h, mi, s, ns};
  return Bin(DS_TIMESTAMP, v);
}
Cell Time(uint16_t h, uint16_t m, uint16_t s, bool negative = false, uint32_t ns = 0) {
  DsTime v{h, m, s, uint16_t(negative ? 1 : 0), ns};
  return Bin(DS_TIME, v);
}

// A one-row, one-column dataset holding the cell.
class One {
 public:
  explicit One(const Cell &c) {
    EXPECT_EQ(ds_init(&ds_, 1), 0);
    DsColumn &col = ds_.column[0];
    col.type = c.type;
    const uint32_t fixed = ds_fixed_width(c.type);
    col.width = fixed ? fixed : uint32_t(c.bytes.size() + 2);
    ds_.columns = 1;
    EXPECT_EQ(ds_alloc_rows(&ds_, 1), 0);
    ds_.rows = 1;
    col.indicators[0] = c.null ? DS_NULL_IND : 0;
    char *cell = ds_cell(&col, 0);
    memset(cell, 0, col.width);
    if (c.null) return;
    if (ds_is_long(c.type)) {
      void *block = ds_long_alloc(c.bytes.size() + 1);
      memcpy(block, c.bytes.data(), c.bytes.size());
      ds_long_set(cell, int32_t(c.type == DS_LONGWCHAR ? c.bytes.size() / 2 : c.bytes.size()),
                  block);
    } else {
      memcpy(cell, c.bytes.data(), c.bytes.size());
    }
  }
  ~One() { ds_release(&ds_); }
  One(const One &) = delete;
  One &operator=(const One &) = delete;
  const Dataset *get() const { return &ds_; }

 private:
  Dataset ds_{};
};

// A column of an SQL type (and the server's type code where the rules
// need it, its scale, its flags).
ColDesc Col(int32_t sql_type, int16_t scale = 0, int16_t native = 0, uint32_t flags = 0) {
  ColDesc d{};
  d.sql_type = sql_type;
  d.scale = scale;
  d.native_type = native;
  d.flags = flags;
  return d;
}

struct Case {
  const char *what;
  ColDesc col;
  Cell given;
  Cell stored;
  bool held;
};

template <size_t N>
void Check(const Case (&cases)[N], bool unicode_client = true) {
  for (const Case &c : cases) {
    One given(c.given), stored(c.stored);
    EXPECT_EQ(SCS_HoldsWritten(c.col, given.get(), 0, 0, stored.get(), 0, 0, unicode_client),
              c.held)
        << c.what;
  }
}

constexpr int16_t kBitType = 16;
constexpr int16_t kTimestampType = 7;

// Text written is held exactly, unit for unit: another connection's change
// of letter case, accents or trailing blanks is not the value written. A
// CHAR drops trailing blanks, a SET spells its members in its own order,
// once each; an ENUM or SET member in other letter case is another value
// (a collation that tells case apart may define both). A whole number
// written to text is its digits; what else a number or a date makes as
// text is not told.
TEST(AddedValues, WrittenTextIsHeldExactly) {
  const ColDesc varchar = Col(SQL_VARCHAR), fixed = Col(SQL_CHAR), wfixed = Col(SQL_WCHAR);
  const ColDesc enumeration = Col(SQL_CHAR, 0, 0, COLDESC_ENUM);
  const ColDesc set = Col(SQL_CHAR, 0, 0, COLDESC_SET);
  const Case cases[] = {
      {"the text", varchar, Fixed("mine"), Txt("mine"), true},
      {"letter case", varchar, Fixed("mine"), Txt("MINE"), false},
      {"a trailing blank added", varchar, Fixed("mine"), Txt("mine "), false},
      {"a trailing blank dropped", varchar, Fixed("mine "), Txt("mine"), false},
      {"an accent", varchar, Wide(u"M\u00fcller"), Txt("Muller"), false},
      {"wide text, read narrow", varchar, Wide(u"M\u00fcller"), Txt("M\xc3\xbcller"), true},
      {"narrow text, read wide", varchar, Fixed("M\xc3\xbcller"), Wide(u"M\u00fcller"), true},
      {"a CHAR drops trailing blanks", fixed, Fixed("ab  "), Txt("ab"), true},
      {"a wide CHAR drops trailing blanks", wfixed, Wide(u"ab "), Wide(u"ab"), true},
      {"a CHAR keeps letter case", fixed, Fixed("smith"), Txt("Smith"), false},
      {"an ENUM member", enumeration, Fixed("b"), Txt("b"), true},
      {"an ENUM member written with a trailing blank", enumeration, Fixed("b "), Txt("b"), true},
      {"an ENUM member in other letter case", enumeration, Fixed("b"), Txt("B"), false},
      {"another ENUM member", enumeration, Fixed("b"), Txt("c"), false},
      {"a SET's members in its order, once", set, Fixed("b,a,a"), Txt("a,b"), true},
      {"a SET member in other letter case", set, Fixed("a,b"), Txt("a,B"), false},
      {"a SET without a member", set, Fixed("a"), Txt("a,b"), false},
      {"the empty SET", set, Fixed(""), Txt(""), true},
      {"a whole number", varchar, Int(42), Txt("42"), true},
      {"a whole number, other digits", varchar, Int(42), Txt("042"), false},
      {"a fraction", varchar, Dbl(1.5), Txt("1.5"), false},
      {"a date", varchar, Date(2020, 1, 2), Txt("2020-01-02"), false},
      {"a number for an ENUM", enumeration, Int(2), Txt("b"), false},
      {"a bit mask for a SET", set, Int(3), Txt("a,b"), false},
  };
  Check(cases);
}

// Bytes written are held exactly; a BINARY pads them with zero bytes.
TEST(AddedValues, WrittenBytesAreHeldExactly) {
  const ColDesc binary = Col(SQL_BINARY), blob = Col(SQL_LONGVARBINARY);
  const Case cases[] = {
      {"the bytes", blob, Bytes(std::string("\x01\x00\x02", 3)),
       Bytes(std::string("\x01\x00\x02", 3)), true},
      {"a zero byte more", blob, Bytes("ab"), Bytes(std::string("ab\0", 3)), false},
      {"a BINARY's zero padding", binary, Bytes("ab"), Bytes(std::string("ab\0\0", 4)), true},
      {"other bytes", binary, Bytes("ab"), Bytes("ac"), false},
      {"wide text as UTF-8", blob, Wide(u"\u00e9"), Bytes("\xc3\xa9"), true},
  };
  Check(cases);
}

// Numbers written are held as the same number: an integer or a DECIMAL
// exactly, whatever its spelling (no digit rounded away: a fraction an
// integer column or a DECIMAL rounds is not held); a FLOAT or a DOUBLE as
// the same stored number, read in binary form or as the text that names
// it (a DOUBLE's fifteen-digit text names another number; a FLOAT's text
// is the server's six digits of the float written); a BIT exactly.
TEST(AddedValues, WrittenNumbersAreHeldExactly) {
  const ColDesc integer = Col(SQL_INTEGER), bigint = Col(SQL_BIGINT);
  const ColDesc decimal = Col(SQL_DECIMAL, 2), single = Col(SQL_REAL), dbl = Col(SQL_DOUBLE);
  const ColDesc bit1 = Col(SQL_BIT, 0, kBitType), bit8 = Col(SQL_BINARY, 0, kBitType);
  const float near = std::nextafter(1.2345678f, 2.0f);
  const Case cases[] = {
      {"int", integer, Int(5), Int(5), true},
      {"another int", integer, Int(5), Int(6), false},
      {"text of the int", integer, Txt(" 5 "), Txt("5"), true},
      {"text of the int, read in binary form", integer, Fixed("5"), Int(5), true},
      {"a whole double", integer, Dbl(5.0), Int(5), true},
      {"a fraction, the nearest", integer, Dbl(1.6), Int(2), false},
      {"a fraction halfway", integer, Dbl(1.5), Int(2), false},
      {"text that is no number", integer, Txt("abc"), Int(0), false},
      {"BIGINT beyond a double's digits", bigint, Txt("9007199254740993"), Txt("9007199254740992"),
       false},
      {"BIGINT, the same", bigint, Txt("9007199254740993"), Txt("9007199254740993"), true},
      {"DECIMAL of fewer digits", decimal, Txt("19.9"), Txt("19.90"), true},
      {"DECIMAL rounded half up", decimal, Txt("19.995"), Txt("20.00"), false},
      {"DECIMAL rounded down", decimal, Txt("19.994"), Txt("19.99"), false},
      {"DECIMAL beyond a double's digits", decimal, Txt("12345678901234567890.12"),
       Txt("12345678901234567891.12"), false},
      {"DECIMAL beyond a double's digits, the same", decimal, Txt("12345678901234567890.12"),
       Txt("12345678901234567890.12"), true},
      {"DECIMAL of a double", decimal, Dbl(0.1), Txt("0.10"), true},
      {"DECIMAL of a double rounded", decimal, Dbl(19.999), Txt("20.00"), false},
      {"DECIMAL of a float's fraction", Col(SQL_DECIMAL, 10), Flt(0.1f), Txt("0.1000000000"),
       false},
      {"DECIMAL of a whole float", decimal, Flt(3.0f), Txt("3.00"), true},
      {"FLOAT of a double", single, Dbl(1.2345678), Flt(1.2345678f), true},
      {"FLOAT, the next float", single, Dbl(1.2345678), Flt(near), false},
      {"FLOAT written in six digits", single, Dbl(1.2345678), Txt("1.23457"), true},
      {"FLOAT text, another six digits", single, Txt("100.5"), Txt("100.4"), false},
      {"FLOAT of its text", single, Txt("1.1"), Txt("1.1"), true},
      {"FLOAT text of fewer digits than the value's", single, Dbl(1.1004), Txt("1.1"), false},
      {"FLOAT near its largest", single, Dbl(3.4e38), Flt(3.4e38f), true},
      {"DOUBLE", dbl, Dbl(0.1), Dbl(0.1), true},
      {"DOUBLE written as text", dbl, Dbl(0.1), Txt("0.1"), true},
      {"DOUBLE, the next double", dbl, Dbl(0.1), Dbl(std::nextafter(0.1, 1.0)), false},
      {"DOUBLE in seventeen digits", dbl, Dbl(1.2345678901234567), Txt("1.2345678901234567"), true},
      {"DOUBLE in fifteen digits", dbl, Dbl(1.2345678901234567), Txt("1.23456789012346"), false},
      {"DOUBLE of its fifteen-digit text", dbl, Txt("1.23456789012346"), Txt("1.23456789012346"),
       true},
      {"DOUBLE of a float, in binary form", dbl, Flt(1.1f), Dbl(double(1.1f)), true},
      {"DOUBLE of a float, its text in binary form", dbl, Flt(1.1f), Dbl(1.1), false},
      {"DOUBLE of a float as its text", dbl, Flt(0.1f), Txt("0.1"), true},
      {"DOUBLE of a float as text, its binary value", dbl, Flt(0.1f), Txt("0.10000000149011612"),
       false},
      {"DOUBLE -0", dbl, Dbl(-0.0), Dbl(0.0), true},
      {"BIT(1)", bit1, Bin(DS_BIT, uint8_t(1)), Bin(DS_BIT, uint8_t(1)), true},
      {"BIT(1), another value", bit1, Bin(DS_BIT, uint8_t(1)), Bin(DS_BIT, uint8_t(0)), false},
      {"BIT(8) of bytes", bit8, Bytes("\x05"), Bytes("\x05"), true},
      {"BIT(8) of a number", bit8, Int(5), Bytes("\x05"), true},
      {"BIT(8) of text, as its bytes", bit8, Fixed("5"), Bytes("\x35"), true},
      {"BIT(8) of text, as its number", bit8, Fixed("5"), Bytes("\x05"), true},
      {"BIT(8), another value", bit8, Int(6), Bytes("\x05"), false},
  };
  Check(cases);
}

// A moment written is held when it is of the column's own kind and every
// part is the one stored, its fraction one the column keeps whole: a
// fraction the column cuts or rounds, a time of day written to a DATE, a
// timestamp written to a TIME, a time alone written to a timestamp (on a
// day the server takes) are not held. NULL is held by NULL alone, also
// where the server fills a column given NULL.
TEST(AddedValues, WrittenMomentsAndNullAreHeldExactly) {
  const ColDesc date = Col(SQL_TYPE_DATE), time0 = Col(SQL_TYPE_TIME);
  const ColDesc stamp3 = Col(SQL_TYPE_TIMESTAMP, 3), stamp0 = Col(SQL_TYPE_TIMESTAMP);
  const Case cases[] = {
      {"a date", date, Txt("2020-01-02"), Date(2020, 1, 2), true},
      {"a date structure", date, Date(2020, 1, 2), Date(2020, 1, 2), true},
      {"another date", date, Date(2020, 1, 2), Date(2020, 1, 3), false},
      {"a timestamp at midnight for a date", date, Stamp(2020, 1, 2, 0, 0, 0), Date(2020, 1, 2),
       true},
      {"a timestamp's day for a date", date, Stamp(2020, 1, 2, 13, 0, 0), Date(2020, 1, 2), false},
      {"text that is no date", date, Txt("soon"), Date(2020, 1, 2), false},
      {"a time", time0, Txt("12:34:56"), Time(12, 34, 56), true},
      {"a span below zero", time0, Txt("-01:00:00"), Time(1, 0, 0, true), true},
      {"the span's sign", time0, Txt("01:00:00"), Time(1, 0, 0, true), false},
      {"another time", time0, Txt("12:34:57"), Time(12, 34, 56), false},
      {"a timestamp's time", time0, Stamp(2020, 1, 2, 12, 34, 56), Time(12, 34, 56), false},
      {"a fraction kept", stamp3, Stamp(2020, 1, 2, 3, 4, 5, 678000000),
       Stamp(2020, 1, 2, 3, 4, 5, 678000000), true},
      {"a fraction cut", stamp3, Stamp(2020, 1, 2, 3, 4, 5, 678400000),
       Stamp(2020, 1, 2, 3, 4, 5, 678000000), false},
      {"a fraction rounded", stamp3, Stamp(2020, 1, 2, 3, 4, 5, 678600000),
       Stamp(2020, 1, 2, 3, 4, 5, 679000000), false},
      {"another fraction", stamp3, Stamp(2020, 1, 2, 3, 4, 5, 678000000),
       Stamp(2020, 1, 2, 3, 4, 5, 677000000), false},
      {"text of the fraction", stamp3, Txt("2020-01-02 03:04:05.678"),
       Stamp(2020, 1, 2, 3, 4, 5, 678000000), true},
      {"a date for a timestamp, its midnight", stamp0, Date(2020, 1, 2), Stamp(2020, 1, 2, 0, 0, 0),
       true},
      {"a date for a timestamp, another time", stamp0, Date(2020, 1, 2), Stamp(2020, 1, 2, 0, 0, 1),
       false},
      {"a time alone, on the server's day", stamp0, Time(3, 4, 5), Stamp(2024, 6, 1, 3, 4, 5),
       false},
      {"NULL", Col(SQL_INTEGER), Null(), Null(), true},
      {"NULL in AUTO_INCREMENT", Col(SQL_INTEGER, 0, 0, COLDESC_AUTO_INCREMENT), Null(), Int(7),
       false},
      {"NULL in a TIMESTAMP", Col(SQL_TYPE_TIMESTAMP, 0, kTimestampType), Null(DS_TIMESTAMP),
       Stamp(2024, 6, 1, 3, 4, 5), false},
      {"a value for NULL", Col(SQL_INTEGER), Int(5), Null(), false},
  };
  Check(cases);
}

}  // namespace
