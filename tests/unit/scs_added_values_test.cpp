// Whether a value read back holds the value an INSERT was given, as its
// column stores values (SCS_HoldsGiven): the test that names an added row
// only when the row read back at its key is the row added. And its strict
// form (SCS_HoldsWritten): whether a row read back after an UPDATE holds
// exactly what the UPDATE wrote, and no other connection's value.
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
  bool holds;
};

template <size_t N>
void Check(const Case (&cases)[N], bool unicode_client = true) {
  for (const Case &c : cases) {
    One given(c.given), stored(c.stored);
    EXPECT_EQ(SCS_HoldsGiven(c.col, given.get(), 0, 0, stored.get(), 0, 0, unicode_client), c.holds)
        << c.what;
  }
}

constexpr int16_t kBitType = 16;
constexpr int16_t kTimestampType = 7;

// Numbers are held as their columns store them: an integer exactly or as
// the rounding of a fraction, a DECIMAL to half a unit of its scale, a
// FLOAT to the six digits the server writes of one, a DOUBLE to the last
// digits of its text; a BIT as the number its bytes (or its text) spell.
TEST(AddedValues, NumbersAsTheirColumnsStoreThem) {
  const ColDesc integer = Col(SQL_INTEGER), bigint = Col(SQL_BIGINT);
  const ColDesc decimal = Col(SQL_DECIMAL, 2), single = Col(SQL_REAL), dbl = Col(SQL_DOUBLE);
  const ColDesc bit1 = Col(SQL_BIT, 0, kBitType), bit8 = Col(SQL_BINARY, 0, kBitType);
  const Case cases[] = {
      {"int", integer, Int(5), Int(5), true},
      {"another int", integer, Int(5), Int(6), false},
      {"text of the int", integer, Txt("5"), Int(5), true},
      {"text of the int, stored as text", integer, Fixed(" 5 "), Txt("5"), true},
      {"a fraction rounded", integer, Dbl(1.5), Int(2), true},
      {"a fraction the value is not", integer, Dbl(1.4), Int(2), false},
      {"text that is no number", integer, Txt("abc"), Int(0), false},
      {"BIGINT beyond a double's digits", bigint, Txt("9007199254740993"), Txt("9007199254740992"),
       false},
      {"BIGINT, the same", bigint, Txt("9007199254740993"), Txt("9007199254740993"), true},
      {"DECIMAL of fewer digits", decimal, Txt("19.9"), Txt("19.90"), true},
      {"DECIMAL rounded to its scale", decimal, Dbl(19.999), Txt("20.00"), true},
      {"DECIMAL, another value", decimal, Txt("19.9"), Txt("19.80"), false},
      {"DECIMAL of a double", decimal, Dbl(0.1), Txt("0.10"), true},
      {"FLOAT of a double", single, Dbl(1.2345678), Flt(1.2345678f), true},
      {"FLOAT written in six digits", single, Dbl(1.2345678), Txt("1.23457"), true},
      {"FLOAT of a float", single, Flt(1.1f), Txt("1.1"), true},
      {"FLOAT near its largest", single, Dbl(3.4e38), Flt(3.4e38f), true},
      {"FLOAT, another value", single, Dbl(1.2345678), Flt(1.2346f), false},
      {"DOUBLE written as text", dbl, Dbl(0.1), Txt("0.1"), true},
      {"DOUBLE of a float", dbl, Flt(1.1f), Dbl(double(1.1f)), true},
      {"DOUBLE, another value", dbl, Dbl(0.1), Dbl(0.1000001), false},
      {"DOUBLE of a float sent as its text, read as text", dbl, Flt(0.1f), Txt("0.1"), true},
      {"DECIMAL of a float sent as its text", Col(SQL_DECIMAL, 10), Flt(0.1f), Txt("0.1000000000"),
       true},
      {"DOUBLE of a float, another value", dbl, Flt(0.1f), Dbl(0.1000001), false},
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

// Text is held by its characters, without trailing blanks and the case of
// ASCII letters, narrow or wide alike; a number or a date given for a text
// column by the text the server wrote of it. Bytes without trailing zero
// bytes.
TEST(AddedValues, TextAndBytesAsTheirColumnsStoreThem) {
  const ColDesc text = Col(SQL_VARCHAR), binary = Col(SQL_BINARY), blob = Col(SQL_LONGVARBINARY);
  const Case cases[] = {
      {"text", text, Fixed("abc"), Txt("abc"), true},
      {"another text", text, Fixed("not mine"), Txt("added"), false},
      {"one character apart", text, Fixed("abc"), Txt("abd"), false},
      {"a CHAR's trailing blanks", text, Fixed("ab  "), Txt("ab"), true},
      {"an ENUM's spelling", text, Fixed("b"), Txt("B"), true},
      {"letters beyond ASCII keep their case", text, Wide(u"\u00e9"), Txt("\xc3\x89"), false},
      {"wide text, read narrow", text, Wide(u"M\u00fcller \u2603"),
       Txt("M\xc3\xbcller \xe2\x98\x83"), true},
      {"narrow text, read wide", text, Fixed("M\xc3\xbcller"), Wide(u"M\u00fcller"), true},
      {"a number for text", text, Int(42), Txt("42"), true},
      {"a number for text, another", text, Int(42), Txt("43"), false},
      {"a float for text, as its text", text, Flt(0.1f), Txt("0.1"), true},
      {"a date for text", text, Date(2020, 1, 2), Txt("2020-01-02"), true},
      {"bytes", blob, Bytes(std::string("\x01\x00\x02\x00", 4)),
       Bytes(std::string("\x01\x00\x02\x00", 4)), true},
      {"a BINARY's zero padding", binary, Bytes("ab"), Bytes(std::string("ab\0\0\0\0", 6)), true},
      {"other bytes", binary, Bytes("ab"), Bytes("ac"), false},
  };
  Check(cases);
}

// A date, a time or a timestamp is held by the parts its column keeps, its
// fraction within the column's digits.
TEST(AddedValues, MomentsAsTheirColumnsStoreThem) {
  const ColDesc date = Col(SQL_TYPE_DATE), time0 = Col(SQL_TYPE_TIME);
  const ColDesc stamp3 = Col(SQL_TYPE_TIMESTAMP, 3), stamp0 = Col(SQL_TYPE_TIMESTAMP);
  const Case cases[] = {
      {"date", date, Date(2020, 1, 2), Date(2020, 1, 2), true},
      {"another date", date, Date(2020, 1, 2), Date(2020, 1, 3), false},
      {"text of the date", date, Txt("2020-01-02"), Date(2020, 1, 2), true},
      {"a timestamp for a date", date, Stamp(2020, 1, 2, 13, 0, 0), Date(2020, 1, 2), true},
      {"text that is no date", date, Txt("soon"), Date(2020, 1, 2), false},
      {"text of a time", time0, Txt("12:34:56"), Time(12, 34, 56), true},
      {"a span below zero", time0, Txt("-01:00:00"), Time(1, 0, 0, true), true},
      {"the span's sign", time0, Txt("01:00:00"), Time(1, 0, 0, true), false},
      {"another time", time0, Txt("12:34:57"), Time(12, 34, 56), false},
      {"a timestamp's time, its fraction cut", time0, Stamp(2020, 1, 2, 12, 34, 56, 400000000),
       Time(12, 34, 56), true},
      {"a fraction kept", stamp3, Stamp(2020, 1, 2, 3, 4, 5, 678000000),
       Stamp(2020, 1, 2, 3, 4, 5, 678000000), true},
      {"a fraction beyond the digits", stamp3, Stamp(2020, 1, 2, 3, 4, 5, 678400000),
       Stamp(2020, 1, 2, 3, 4, 5, 678000000), true},
      {"another fraction", stamp3, Stamp(2020, 1, 2, 3, 4, 5, 679000000),
       Stamp(2020, 1, 2, 3, 4, 5, 678000000), false},
      {"rounded into the next second and day", stamp0, Stamp(1999, 12, 31, 23, 59, 59, 600000000),
       Stamp(2000, 1, 1, 0, 0, 0), true},
      {"a time alone, on the server's day", stamp0, Time(3, 4, 5), Stamp(2024, 6, 1, 3, 4, 5),
       true},
      {"text of the timestamp", stamp0, Txt("1999-12-31 23:59:59"), Stamp(1999, 12, 31, 23, 59, 59),
       true},
      {"another day", stamp0, Txt("1999-12-30 23:59:59"), Stamp(1999, 12, 31, 23, 59, 59), false},
  };
  Check(cases);
}

// NULL holds NULL; NULL given to a column the server fills (AUTO_INCREMENT,
// TIMESTAMP) holds what it filled; a value is never held by NULL.
TEST(AddedValues, NullAndTheColumnsTheServerFills) {
  const Case cases[] = {
      {"NULL", Col(SQL_INTEGER), Null(), Null(), true},
      {"NULL for a value", Col(SQL_INTEGER), Null(), Int(5), false},
      {"a value for NULL", Col(SQL_INTEGER), Int(5), Null(), false},
      {"NULL in AUTO_INCREMENT", Col(SQL_INTEGER, 0, 0, COLDESC_AUTO_INCREMENT), Null(), Int(7),
       true},
      {"NULL in a TIMESTAMP", Col(SQL_TYPE_TIMESTAMP, 0, kTimestampType), Null(DS_TIMESTAMP),
       Stamp(2024, 6, 1, 3, 4, 5), true},
      {"NULL in a DATETIME", Col(SQL_TYPE_TIMESTAMP), Null(DS_TIMESTAMP),
       Stamp(2024, 6, 1, 3, 4, 5), false},
  };
  Check(cases);
}

// Each case beside what the tolerant form answers: the strict one holds a
// value only as the column itself stores what was written.
struct StrictCase {
  const char *what;
  ColDesc col;
  Cell given;
  Cell stored;
  bool added;    // SCS_HoldsGiven
  bool written;  // SCS_HoldsWritten
};

template <size_t N>
void CheckStrict(const StrictCase (&cases)[N], bool unicode_client = true) {
  for (const StrictCase &c : cases) {
    One given(c.given), stored(c.stored);
    EXPECT_EQ(SCS_HoldsGiven(c.col, given.get(), 0, 0, stored.get(), 0, 0, unicode_client), c.added)
        << c.what << " (as added)";
    EXPECT_EQ(SCS_HoldsWritten(c.col, given.get(), 0, 0, stored.get(), 0, 0, unicode_client),
              c.written)
        << c.what << " (as written)";
  }
}

// Text written is held exactly, unit for unit: another connection's change
// of letter case, accents or trailing blanks is not the value written. A
// CHAR drops trailing blanks, an ENUM spells its member, a SET its members,
// their own way. A whole number written to text is its digits; what else
// a number or a date makes as text is not told.
TEST(AddedValues, WrittenTextIsHeldExactly) {
  const ColDesc varchar = Col(SQL_VARCHAR), fixed = Col(SQL_CHAR), wfixed = Col(SQL_WCHAR);
  const ColDesc enumeration = Col(SQL_CHAR, 0, 0, COLDESC_ENUM);
  const ColDesc set = Col(SQL_CHAR, 0, 0, COLDESC_SET);
  const StrictCase cases[] = {
      {"the text", varchar, Fixed("mine"), Txt("mine"), true, true},
      {"letter case", varchar, Fixed("mine"), Txt("MINE"), true, false},
      {"a trailing blank added", varchar, Fixed("mine"), Txt("mine "), true, false},
      {"a trailing blank dropped", varchar, Fixed("mine "), Txt("mine"), true, false},
      {"an accent", varchar, Wide(u"M\u00fcller"), Txt("Muller"), false, false},
      {"wide text, read narrow", varchar, Wide(u"M\u00fcller"), Txt("M\xc3\xbcller"), true, true},
      {"narrow text, read wide", varchar, Fixed("M\xc3\xbcller"), Wide(u"M\u00fcller"), true, true},
      {"a CHAR drops trailing blanks", fixed, Fixed("ab  "), Txt("ab"), true, true},
      {"a wide CHAR drops trailing blanks", wfixed, Wide(u"ab "), Wide(u"ab"), true, true},
      {"a CHAR keeps letter case", fixed, Fixed("smith"), Txt("Smith"), true, false},
      {"an ENUM's spelling", enumeration, Fixed("b "), Txt("B"), true, true},
      {"another ENUM member", enumeration, Fixed("b"), Txt("c"), false, false},
      {"a SET's members in its order, once", set, Fixed("b,a,a"), Txt("a,b"), false, true},
      {"a SET without a member", set, Fixed("a"), Txt("a,b"), false, false},
      {"the empty SET", set, Fixed(""), Txt(""), true, true},
      {"a whole number", varchar, Int(42), Txt("42"), true, true},
      {"a whole number, other digits", varchar, Int(42), Txt("042"), true, false},
      {"a fraction", varchar, Dbl(1.5), Txt("1.5"), true, false},
      {"a date", varchar, Date(2020, 1, 2), Txt("2020-01-02"), true, false},
      {"a number for an ENUM", enumeration, Int(2), Txt("b"), false, false},
  };
  CheckStrict(cases);
}

// Bytes written are held exactly; a BINARY pads them with zero bytes.
TEST(AddedValues, WrittenBytesAreHeldExactly) {
  const ColDesc binary = Col(SQL_BINARY), blob = Col(SQL_LONGVARBINARY);
  const StrictCase cases[] = {
      {"the bytes", blob, Bytes(std::string("\x01\x00\x02", 3)),
       Bytes(std::string("\x01\x00\x02", 3)), true, true},
      {"a zero byte more", blob, Bytes("ab"), Bytes(std::string("ab\0", 3)), true, false},
      {"a BINARY's zero padding", binary, Bytes("ab"), Bytes(std::string("ab\0\0", 4)), true, true},
      {"other bytes", binary, Bytes("ab"), Bytes("ac"), false, false},
      {"wide text as UTF-8", blob, Wide(u"\u00e9"), Bytes("\xc3\xa9"), true, true},
  };
  CheckStrict(cases);
}

// Numbers written are held as the column stores them: an integer exactly
// or the nearest to a fraction (not a fraction halfway); a DECIMAL as the
// value rounded to its scale, half away from zero, to any number of
// digits; a FLOAT or a DOUBLE as the same stored number, or the server's
// text of it (six digits of a FLOAT, fifteen of a DOUBLE); a BIT exactly.
TEST(AddedValues, WrittenNumbersAreHeldAsTheColumnStoresThem) {
  const ColDesc integer = Col(SQL_INTEGER), decimal = Col(SQL_DECIMAL, 2);
  const ColDesc single = Col(SQL_REAL), dbl = Col(SQL_DOUBLE);
  const ColDesc bit8 = Col(SQL_BINARY, 0, kBitType);
  const float near = std::nextafter(1.2345678f, 2.0f);
  const StrictCase cases[] = {
      {"int", integer, Int(5), Int(5), true, true},
      {"text of the int", integer, Txt(" 5 "), Txt("5"), true, true},
      {"a fraction, the nearest", integer, Dbl(1.6), Int(2), true, true},
      {"a fraction, not the nearest", integer, Dbl(1.6), Int(1), false, false},
      {"a fraction halfway", integer, Dbl(1.5), Int(2), true, false},
      {"DECIMAL of fewer digits", decimal, Txt("19.9"), Txt("19.90"), true, true},
      {"DECIMAL rounded half up", decimal, Txt("19.995"), Txt("20.00"), true, true},
      {"DECIMAL half a unit down", decimal, Txt("19.995"), Txt("19.99"), true, false},
      {"DECIMAL below zero, half away from zero", decimal, Txt("-1.005"), Txt("-1.01"), true, true},
      {"DECIMAL beyond a double's digits", decimal, Txt("12345678901234567890.12"),
       Txt("12345678901234567891.12"), true, false},
      {"DECIMAL of a double", decimal, Dbl(0.1), Txt("0.10"), true, true},
      {"FLOAT of a double", single, Dbl(1.2345678), Flt(1.2345678f), true, true},
      {"FLOAT, the next float", single, Dbl(1.2345678), Flt(near), true, false},
      {"FLOAT written in six digits", single, Dbl(1.2345678), Txt("1.23457"), true, true},
      {"FLOAT text, another six digits", single, Txt("100.5"), Txt("100.4"), false, false},
      {"FLOAT of its text", single, Txt("1.1"), Txt("1.1"), true, true},
      {"FLOAT text of fewer digits than the value's", single, Dbl(1.1004), Txt("1.1"), false,
       false},
      {"DOUBLE written as text", dbl, Dbl(0.1), Txt("0.1"), true, true},
      {"DOUBLE, the next double", dbl, Dbl(0.1), Dbl(std::nextafter(0.1, 1.0)), true, false},
      {"DOUBLE in fifteen digits", dbl, Dbl(1.2345678901234567), Txt("1.23456789012346"), true,
       true},
      {"DOUBLE of a float", dbl, Flt(1.1f), Dbl(double(1.1f)), true, true},
      {"DOUBLE of a float's text", dbl, Flt(1.1f), Dbl(1.1), true, true},
      {"BIT(8) of a number", bit8, Int(5), Bytes("\x05"), true, true},
      {"BIT(8), another value", bit8, Int(6), Bytes("\x05"), false, false},
      {"text that is no number", integer, Txt("abc"), Int(0), false, false},
  };
  CheckStrict(cases);
}

// A moment written is held by the parts its column keeps, its fraction cut
// or rounded to the column's digits; a time alone written to a timestamp
// goes in on a day the test does not know. NULL is held by NULL alone.
TEST(AddedValues, WrittenMomentsAndNullAsTheColumnStoresThem) {
  const ColDesc date = Col(SQL_TYPE_DATE), stamp3 = Col(SQL_TYPE_TIMESTAMP, 3);
  const ColDesc stamp0 = Col(SQL_TYPE_TIMESTAMP);
  const StrictCase cases[] = {
      {"a date", date, Txt("2020-01-02"), Date(2020, 1, 2), true, true},
      {"another date", date, Date(2020, 1, 2), Date(2020, 1, 3), false, false},
      {"a fraction cut", stamp3, Stamp(2020, 1, 2, 3, 4, 5, 678400000),
       Stamp(2020, 1, 2, 3, 4, 5, 678000000), true, true},
      {"a fraction rounded", stamp3, Stamp(2020, 1, 2, 3, 4, 5, 678600000),
       Stamp(2020, 1, 2, 3, 4, 5, 679000000), true, true},
      {"another fraction", stamp3, Stamp(2020, 1, 2, 3, 4, 5, 678000000),
       Stamp(2020, 1, 2, 3, 4, 5, 677000000), false, false},
      {"a time alone, on the server's day", stamp0, Time(3, 4, 5), Stamp(2024, 6, 1, 3, 4, 5), true,
       false},
      {"NULL", Col(SQL_INTEGER), Null(), Null(), true, true},
      {"NULL in AUTO_INCREMENT", Col(SQL_INTEGER, 0, 0, COLDESC_AUTO_INCREMENT), Null(), Int(7),
       true, false},
      {"NULL in a TIMESTAMP", Col(SQL_TYPE_TIMESTAMP, 0, kTimestampType), Null(DS_TIMESTAMP),
       Stamp(2024, 6, 1, 3, 4, 5), true, false},
      {"a value for NULL", Col(SQL_INTEGER), Int(5), Null(), false, false},
  };
  CheckStrict(cases);
}

}  // namespace
