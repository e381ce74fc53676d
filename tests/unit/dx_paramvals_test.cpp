// Parameter value helpers: date-time escapes, numerics and GUIDs on their
// way into parameter cells.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dataxchg/paramvals.h"

namespace {

// ---- escapes, numerics, GUIDs ----

struct EscapeCase {
  const char *text;
  // With 0 the escape's own keyword picks the structure; a date-time type picks it instead. So {ts
  // '2024-02-29 10:11:12'} for SQL_TYPE_DATE gives only the date, and {d '2024-2-9'} for
  // SQL_TIMESTAMP gives midnight of that day.
  int32_t sqlType;
  uint32_t type;  // DS_NONE: copied unchanged
  // The fraction counts billionths of a second, so .5 is 500000000. Elements a row leaves out are
  // zero.
  int f[7];       // year/month/day or hour/minute/second, timestamp: all + fraction
};

TEST(ParamValues, EscapeTable) {
  const EscapeCase cases[] = {
      {"{d '2024-02-29'}", 0, DS_DATE, {2024, 2, 29}},
      {"{d '2024/2/29'}", SQL_TYPE_DATE, DS_DATE, {2024, 2, 29}},
      {"{ts '2024-02-29 10:11:12.5'}",
       SQL_TYPE_TIMESTAMP,
       DS_TIMESTAMP,
       {2024, 2, 29, 10, 11, 12, 500000000}},
      {"{ts '2024-02-29 10:11:12.123'}", 0, DS_TIMESTAMP, {2024, 2, 29, 10, 11, 12, 123000000}},
      {"{ts '2024-02-29 10:11:12'}", SQL_TIMESTAMP, DS_TIMESTAMP, {2024, 2, 29, 10, 11, 12, 0}},
      {"{t '10:11:12'}", SQL_TYPE_TIME, DS_TIME, {10, 11, 12}},
      {"{ts '2024-02-29 10:11:12'}", SQL_TYPE_DATE, DS_DATE, {2024, 2, 29}},
      {"{ts '2024-02-29 10:11:12.25'}", SQL_TYPE_TIME, DS_TIME, {10, 11, 12}},
      {"{d '2024-2-9'}", SQL_TIMESTAMP, DS_TIMESTAMP, {2024, 2, 9, 0, 0, 0, 0}},
      // Read as the statement analyser reads escapes: blanks of any count
      // and kind around the keyword, in any case.
      {"{ts  '2020-01-02 13:14:15'}",
       SQL_TYPE_TIMESTAMP,
       DS_TIMESTAMP,
       {2020, 1, 2, 13, 14, 15, 0}},
      {"{d  '2020-01-02'}", SQL_TYPE_DATE, DS_DATE, {2020, 1, 2}},
      {"{t  '13:14:15.5'}", SQL_TYPE_TIME, DS_TIME, {13, 14, 15}},
      {" {\tTs\n'2020-01-02 13:14:15.25' } ", 0, DS_TIMESTAMP, {2020, 1, 2, 13, 14, 15, 250000000}},
      {"{D'2020-01-02'}", SQL_TYPE_DATE, DS_DATE, {2020, 1, 2}},
      // A time has no date, a date no time of day: no structure of them.
      {"{t '10:11:12'}", SQL_DATE, DS_NONE, {}},
      {"{d '2024-02-29'}", SQL_TYPE_TIME, DS_NONE, {}},
      {"{fn NOW()}", 0, DS_NONE, {}},
      {"{d '2024-02-29'}", SQL_VARCHAR, DS_NONE, {}},
      {"{d '2024-02-29'}", SQL_INTEGER, DS_NONE, {}},
      {"{d '1'}", SQL_TIMESTAMP, DS_NONE, {}},
      {"{ts '2024-02-29'}", SQL_TIMESTAMP, DS_NONE, {}},
      {"{dt '2024-02-29'}", SQL_TIMESTAMP, DS_NONE, {}},
      {"2024-02-29", SQL_TYPE_DATE, DS_NONE, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Sixteen bytes hold the largest of the three structures, TIMESTAMP_STRUCT. Zeroing both
    // buffers gives bytes that no call writes the same value in each, which the whole-buffer
    // comparison below relies on.
    unsigned char out[16] = {};
    uint32_t t = EscapeParseDateTime(c.text, SQLLEN(std::strlen(c.text)), c.sqlType, out);
    // Fatal on purpose: t selects the structure read back below, so a wrong kind would compare
    // unrelated bytes. It also ends the test, leaving later rows unrun.
    ASSERT_EQ(t, c.type);
    // The 16-bit form reads the same.
    std::vector<SQLWCHAR> w(c.text, c.text + std::strlen(c.text));
    unsigned char wout[16] = {};
    // The length is in bytes, not units, and there is no terminator: the 16 characters of {d
    // '2024-02-29'} are passed as 32.
    EXPECT_EQ(WEscapeParseDateTime(w.data(), SQLLEN(2 * w.size()), c.sqlType, wout), c.type);
    EXPECT_EQ(0, std::memcmp(out, wout, 16));
    if (t == DS_DATE) {
      DATE_STRUCT d;
      // Copied out rather than cast, since a byte array need not be aligned for the structure.
      std::memcpy(&d, out, sizeof d);
      EXPECT_EQ(d.year, c.f[0]);
      EXPECT_EQ(d.month, c.f[1]);
      EXPECT_EQ(d.day, c.f[2]);
    } else if (t == DS_TIME) {
      // TIME_STRUCT has no fraction field, which is why {t '13:14:15.5'} expects just 13, 14, 15.
      TIME_STRUCT x;
      std::memcpy(&x, out, sizeof x);
      EXPECT_EQ(x.hour, c.f[0]);
      EXPECT_EQ(x.minute, c.f[1]);
      EXPECT_EQ(x.second, c.f[2]);
    } else if (t == DS_TIMESTAMP) {
      TIMESTAMP_STRUCT ts;
      std::memcpy(&ts, out, sizeof ts);
      EXPECT_EQ(ts.year, c.f[0]);
      EXPECT_EQ(ts.month, c.f[1]);
      EXPECT_EQ(ts.day, c.f[2]);
      EXPECT_EQ(ts.hour, c.f[3]);
      EXPECT_EQ(ts.minute, c.f[4]);
      EXPECT_EQ(ts.second, c.f[5]);
      EXPECT_EQ(ts.fraction, uint32_t(c.f[6]));
    }
  }
}

TEST(ParamValues, EscapeToDateTimeRetypesOrCopies) {
  DsColumn col{DS_CHAR, 40, nullptr, nullptr};
  unsigned char cell[40];
  std::memset(cell, 0xCC, sizeof cell);
  EscapeToDateTime(cell, "{d '2024-02-29'}", 16, &col, 0);
  EXPECT_EQ(col.type, uint32_t(DS_DATE));
  // DATE_STRUCT is three 16-bit fields, so the width shrinks from 40 to 6 along with the type.
  EXPECT_EQ(col.width, 6u);
  EXPECT_EQ(cell[6], 0xCC);  // only the structure was written
  DsColumn col2{DS_CHAR, 40, nullptr, nullptr};
  // A fresh column is needed because the first call retyped col. The cell still holds the date
  // bytes, so the comparison below passes only if the text was really copied over them.
  EscapeToDateTime(cell, "{fn NOW()}", 10, &col2, 0);
  EXPECT_EQ(col2.type, uint32_t(DS_CHAR));
  EXPECT_EQ(0, std::memcmp(cell, "{fn NOW()}", 10));
}

TEST(ParamValues, NumericAndGuid) {
  SQL_NUMERIC_STRUCT n{};
  n.precision = 5;
  n.scale = 2;
  n.sign = 0;
  // 12345 is 0x3039, stored low byte first: 0x39, then 0x30. With scale 2 and sign 0, which means
  // negative, it reads as -123.45.
  n.val[0] = 12345 & 0xFF;
  n.val[1] = 12345 >> 8;
  EXPECT_DOUBLE_EQ(NumericValue(&n), -123.45);
  // A negative scale multiplies: 12345 * 10^2 = 1234500.
  n.scale = static_cast<SQLSCHAR>(-2);
  n.sign = 1;
  EXPECT_DOUBLE_EQ(NumericValue(&n), 1234500.0);
  unsigned char out[10];
  std::memset(out, 0xCC, sizeof out);
  // The length of 100 exceeds the 10-byte buffer, so out[8] acts as a guard just past the double.
  NumericToDouble(out, &n, 100, nullptr);  // never more than 8 bytes
  EXPECT_EQ(out[8], 0xCC);

  // The exact text: every digit of the 128-bit magnitude at the scale.
  struct {
    std::vector<unsigned char> val;  // little-endian
    // A positive scale is the number of digits after the point, padded with leading zeros if
    // needed; a negative one appends zeros, except to a zero value, which stays "0". Sign 1 is
    // positive, 0 negative.
    int scale, sign;
    const char *text;
  } cases[] = {
      {{0x39, 0x30}, 2, 0, "-123.45"},
      {{0x39, 0x30}, -2, 1, "1234500"},
      {{0x39, 0x30}, 7, 1, "0.0012345"},
      {{0x39, 0x30}, 5, 1, "0.12345"},
      {{0x39, 0x30}, 0, 1, "12345"},
      {{}, 3, 0, "0.000"},
      {{}, -3, 0, "0"},
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20}, 0, 1, "9007199254740993"},
      {{0x00, 0x00, 0x00, 0x80}, 4, 1, "214748.3648"},
      {std::vector<unsigned char>(16, 0xFF), 0, 0, "-340282366920938463463374607431768211455"},
      {{0x01},
       127,
       1,
       "0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000001"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    SQL_NUMERIC_STRUCT v{};
    // Short lists rely on v being zeroed: the missing high bytes stay 0, and an empty list is the
    // value zero.
    for (size_t i = 0; i < c.val.size(); ++i) v.val[i] = c.val[i];
    v.scale = static_cast<SQLSCHAR>(c.scale);
    v.sign = static_cast<SQLCHAR>(c.sign);
    char out[kNumericTextMax];
    // The returned length excludes the terminator, which must still be written for the string
    // comparison that follows.
    EXPECT_EQ(NumericToText(&v, out), int(std::strlen(c.text)));
    EXPECT_STREQ(out, c.text);
  }
  SQL_NUMERIC_STRUCT widest{};
  std::memset(widest.val, 0xFF, sizeof widest.val);
  widest.sign = 0;
  // The lowest scale a signed byte holds gives the longest text: a minus sign, the 39 digits of
  // 2^128 - 1 and 128 appended zeros, 168 characters before the terminator.
  widest.scale = static_cast<SQLSCHAR>(-128);
  char longest[kNumericTextMax];
  EXPECT_EQ(NumericToText(&widest, longest), 1 + 39 + 128);  // fits kNumericTextMax

  SQLGUID g{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  char text[40];
  std::memset(text, 'x', sizeof text);
  GuidToChar(text, &g);
  // The explicit length is required, as nothing ends the text. The first three groups print as
  // integers, high digits first; the last two are the Data4 bytes in order, split after the
  // second.
  EXPECT_EQ(std::string(text, 36), "01234567-89AB-CDEF-0123-456789ABCDEF");
  EXPECT_EQ(text[36], 'x');  // no terminator
}

}  // namespace
