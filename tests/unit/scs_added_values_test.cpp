// Whether a value read back holds the value an INSERT was given, as its
// column stores values (SCS_HoldsGiven): the test that names an added row
// only when the row read back at its key is the row added.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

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

}  // namespace
