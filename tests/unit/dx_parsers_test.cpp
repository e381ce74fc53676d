// Text parsers of data exchange: integers, doubles, NUMERIC structures,
// GUIDs and hexadecimal text. Every numeric table runs on narrow text and on
// the same text as 16-bit units.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dataxchg/parsers.h"
#include "util/dataset.h"
#include "util/datetime_text.h"
#include "util/errcodes.h"

namespace {

std::vector<SQLWCHAR> Wide(const std::string &s) {
  std::vector<SQLWCHAR> w;
  for (unsigned char c : s) w.push_back(c);
  w.push_back(0);
  return w;
}

// The fields a date-time text was read into.
void ExpectFields(const DateTimeText &t, int y, int mo, int d, int h, int mi, int sec,
                  uint32_t fraction) {
  EXPECT_EQ(t.year, y);
  EXPECT_EQ(t.month, mo);
  EXPECT_EQ(t.day, d);
  EXPECT_EQ(t.hour, h);
  EXPECT_EQ(t.minute, mi);
  EXPECT_EQ(t.second, sec);
  EXPECT_EQ(t.fraction, fraction);
}

const int32_t kUntouched = 7777;  // error word before a call

struct NumberCase {
  const char *text;
  int64_t min, max;
  int16_t result;
  int64_t value;  // when result >= 0
  int32_t err;    // error word after the call
};

const NumberCase kNumberCases[] = {
    {"  -42  ", -32768, 32767, 0, -42, kUntouched},
    {"\t 5 \n", -32768, 32767, 0, 5, kUntouched},
    {"+7", -128, 127, 0, 7, kUntouched},
    {"007", -128, 127, 0, 7, kUntouched},
    {"42x", -32768, 32767, -1, 0, E_ASSIGNMENT},
    {"4 2", -32768, 32767, -1, 0, E_ASSIGNMENT},
    {"", -32768, 32767, -1, 0, E_ASSIGNMENT},
    {"   ", -32768, 32767, -1, 0, E_ASSIGNMENT},
    {"-", -32768, 32767, -1, 0, E_ASSIGNMENT},
    {"--1", -32768, 32767, -1, 0, E_ASSIGNMENT},
    {"0x10", -32768, 32767, -1, 0, E_ASSIGNMENT},
    {"40000", -32768, 32767, -1, 0, E_OUT_OF_RANGE},
    {"32767", -32768, 32767, 0, 32767, kUntouched},
    {"-32768", -32768, 32767, 0, -32768, kUntouched},
    {"-32769", -32768, 32767, -1, 0, E_OUT_OF_RANGE},
    {"-1", 0, 65535, -1, 0, E_OUT_OF_RANGE},
    {"-0", 0, 255, 0, 0, kUntouched},
    {"2147483647", INT32_MIN, INT32_MAX, 0, 2147483647, kUntouched},
    {"2147483648", INT32_MIN, INT32_MAX, -1, 0, E_OUT_OF_RANGE},
    {"-2147483648", INT32_MIN, INT32_MAX, 0, INT32_MIN, kUntouched},
    {"4294967295", 0, UINT32_MAX, 0, 4294967295LL, kUntouched},
    {"99999999999999999999999", 0, UINT32_MAX, -1, 0, E_OUT_OF_RANGE},
    // Decimal forms: truncated toward zero, a dropped fraction is 01S07.
    {"12.7", -128, 127, 1, 12, E_FRACTIONAL},
    {"-12.9", -128, 127, 1, -12, E_FRACTIONAL},
    {"12.000", -128, 127, 0, 12, kUntouched},
    {"12.", -128, 127, 0, 12, kUntouched},
    {".5", -128, 127, 1, 0, E_FRACTIONAL},
    {"1.5e3", -32768, 32767, 0, 1500, kUntouched},
    {"15E-1", -32768, 32767, 1, 1, E_FRACTIONAL},
    {"1e10", INT32_MIN, INT32_MAX, -1, 0, E_OUT_OF_RANGE},
    {"127.9", -128, 127, 1, 127, E_FRACTIONAL},
    {"128.0", -128, 127, -1, 0, E_OUT_OF_RANGE},
    {"1e", -128, 127, -1, 0, E_ASSIGNMENT},
    {"1e+", -128, 127, -1, 0, E_ASSIGNMENT},
    {".", -128, 127, -1, 0, E_ASSIGNMENT},
    {"e5", -128, 127, -1, 0, E_ASSIGNMENT},
};

TEST(CharToNumber, TableNarrowAndWide) {
  for (const auto &c : kNumberCases) {
    for (int wide = 0; wide < 2; wide++) {
      SCOPED_TRACE(std::string(c.text) + (wide ? " (wide)" : " (narrow)"));
      int32_t err = kUntouched;
      int64_t v = -999;
      int16_t r;
      if (wide) {
        auto w = Wide(c.text);
        r = WCharToNumber(w.data(), (SQLLEN)std::strlen(c.text), c.min, c.max, &v, &err);
      } else {
        r = CharToNumber(c.text, (SQLLEN)std::strlen(c.text), c.min, c.max, &v, &err);
      }
      EXPECT_EQ(r, c.result);
      EXPECT_EQ(err, c.err);
      if (r >= 0) {
        EXPECT_EQ(v, c.value);
      }
    }
  }
}

TEST(CharToNumber, ReadsOnlyWithinLength) {
  int32_t err = 0;
  int64_t v = 0;
  EXPECT_EQ(CharToNumber("123456", 3, -32768, 32767, &v, &err), 0);
  EXPECT_EQ(v, 123);
  // No terminator at all behind the text.
  char buf[2] = {'4', '2'};
  EXPECT_EQ(CharToNumber(buf, 2, -32768, 32767, &v, &err), 0);
  EXPECT_EQ(v, 42);
}

TEST(CharToNumber, WideTextWithNonAsciiUnitsFails) {
  const SQLWCHAR fullwidthOne[] = {0xFF11, 0};
  const SQLWCHAR trailing[] = {'1', 0x00A0, 0};
  int32_t err = 0;
  int64_t v = 0;
  EXPECT_EQ(WCharToNumber(fullwidthOne, 1, -128, 127, &v, &err), -1);
  EXPECT_EQ(err, E_ASSIGNMENT);
  EXPECT_EQ(WCharToNumber(trailing, 2, -128, 127, &v, &err), -1);
}

TEST(CharToNumber64, Bounds) {
  struct {
    const char *text;
    int64_t min;
    uint64_t max;
    int16_t result;
    uint64_t bits;
    int32_t err;
  } cases[] = {
      {"18446744073709551615", 0, UINT64_MAX, 0, UINT64_MAX, kUntouched},
      {"18446744073709551616", 0, UINT64_MAX, -1, 0, E_OUT_OF_RANGE},
      {"-1", 0, UINT64_MAX, -1, 0, E_OUT_OF_RANGE},
      {"9223372036854775807", INT64_MIN, INT64_MAX, 0, 0x7FFFFFFFFFFFFFFFull, kUntouched},
      {"9223372036854775808", INT64_MIN, INT64_MAX, -1, 0, E_OUT_OF_RANGE},
      {"-9223372036854775808", INT64_MIN, INT64_MAX, 0, 0x8000000000000000ull, kUntouched},
      {"-9223372036854775809", INT64_MIN, INT64_MAX, -1, 0, E_OUT_OF_RANGE},
      {"-5", INT64_MIN, INT64_MAX, 0, (uint64_t)-5, kUntouched},
      {"1.8e19", 0, UINT64_MAX, 0, 18000000000000000000ull, kUntouched},
      {"x", INT64_MIN, INT64_MAX, -1, 0, E_ASSIGNMENT},
  };
  for (const auto &c : cases) {
    for (int wide = 0; wide < 2; wide++) {
      SCOPED_TRACE(c.text);
      int32_t err = kUntouched;
      uint64_t v = 0;
      SQLLEN n = (SQLLEN)std::strlen(c.text);
      auto w = Wide(c.text);
      int16_t r = wide ? WCharToNumber64(w.data(), n, c.min, c.max, &v, &err)
                       : CharToNumber64(c.text, n, c.min, c.max, &v, &err);
      EXPECT_EQ(r, c.result);
      EXPECT_EQ(err, c.err);
      if (r >= 0) {
        EXPECT_EQ(v, c.bits);
      }
    }
  }
}

TEST(CharToDecimal, Table) {
  struct {
    const char *text;
    int16_t result;
    double value;
    int32_t err;
  } cases[] = {
      {"$1,234.5", 0, 1234.5, kUntouched}, {"1,5", 0, 15.0, kUntouched},
      {"-0.25", 0, -0.25, kUntouched},     {"  2.5", 0, 2.5, kUntouched},
      {"1.5e3", 0, 1500.0, kUntouched},    {"", 0, 0.0, kUntouched},
      {"1.5 ", -1, 0, E_ASSIGNMENT},       {"abc", -1, 0, E_ASSIGNMENT},
      {"$$1", -1, 0, E_ASSIGNMENT},        {"1.5x", -1, 0, E_ASSIGNMENT},
      {"nan", -1, 0, E_ASSIGNMENT},        {"inf", -1, 0, E_ASSIGNMENT},
      {"1e999", -1, 0, E_OUT_OF_RANGE},    {"-1e999", -1, 0, E_OUT_OF_RANGE},
  };
  for (const auto &c : cases) {
    for (int wide = 0; wide < 2; wide++) {
      SCOPED_TRACE(c.text);
      int32_t err = kUntouched;
      double v = -1;
      SQLLEN n = (SQLLEN)std::strlen(c.text);
      auto w = Wide(c.text);
      int16_t r = wide ? WCharToDecimal(w.data(), n, &v, &err) : CharToDecimal(c.text, n, &v, &err);
      EXPECT_EQ(r, c.result);
      EXPECT_EQ(err, c.err);
      if (r >= 0) {
        EXPECT_EQ(v, c.value);
      }
    }
  }
}

TEST(CharToDecimal, SameBitsAsStrtodForPlainDecimals) {
  // Short plain decimals are read without strtod: every one must come out
  // bit for bit as strtod reads it, near the fast path's limits included.
  auto check = [](const std::string &text) {
    int32_t err = kUntouched;
    double v = 0;
    ASSERT_EQ(CharToDecimal(text.data(), (SQLLEN)text.size(), &v, &err), 0) << text;
    const double want = std::strtod(text.c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&v, &want, sizeof v), 0) << text << " read " << v;
    auto w = Wide(text.c_str());
    ASSERT_EQ(WCharToDecimal(w.data(), (SQLLEN)text.size(), &v, &err), 0) << text;
    ASSERT_EQ(std::memcmp(&v, &want, sizeof v), 0) << text << " (wide) read " << v;
  };
  for (const char *t : {"-0",
                        "0",
                        "-0.0",
                        ".5",
                        "5.",
                        "+1.25",
                        "9007199254740992",
                        "9007199254740993",
                        "900719925474099.3",
                        "0.1",
                        "0.30000000000000004",
                        "1234567890123456",
                        "12345678901234567",
                        "0.0000000000000000000001",
                        "0.00000000000000000000001",
                        "123456.5",
                        "-98765.4321",
                        "0000000000000000000000000012.5",
                        "-000.000",
                        "1234567890123456.7",
                        "-.5",
                        "-5.",
                        "9007199254740992.0",
                        "-9007199254740993.0",
                        "4503599627370497.5"})
    check(t);
  std::mt19937_64 rng(20261214);
  for (int k = 0; k < 200000; ++k) {
    std::string t;
    if (rng() % 3 == 0) t += (rng() % 2) ? '-' : '+';
    const int ints = int(rng() % 18), fracs = int(rng() % 24);
    for (int i = 0; i < ints; ++i) t += char('0' + rng() % 10);
    if (fracs || ints == 0) {
      t += '.';
      for (int i = 0; i < fracs || (ints == 0 && i == 0); ++i) t += char('0' + rng() % 10);
    }
    check(t);
  }
}

TEST(CharToDecimal, LengthLimitAndEmbeddedZero) {
  std::string ok(512, '0');
  ok[0] = '1';
  ok[1] = '.';
  int32_t err = 0;
  double v = 0;
  EXPECT_EQ(CharToDecimal(ok.data(), 512, &v, &err), 0);
  EXPECT_EQ(v, 1.0);
  std::string tooLong = ok + "0";
  EXPECT_EQ(CharToDecimal(tooLong.data(), 513, &v, &err), -1);
  EXPECT_EQ(err, E_OUT_OF_RANGE);
  // A zero byte inside the length is not the end of the number.
  const char withZero[] = {'1', '2', 0, '3'};
  EXPECT_EQ(CharToDecimal(withZero, 4, &v, &err), -1);
  EXPECT_EQ(err, E_ASSIGNMENT);
}

std::string ValHex(const SQL_NUMERIC_STRUCT &ns) {
  static const char *d = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 16; i++) {
    s += d[ns.val[i] >> 4];
    s += d[ns.val[i] & 15];
  }
  return s;
}

// val of a small number as the 32 hexadecimal digits of its 16 bytes.
std::string Val(unsigned long long v) {
  SQL_NUMERIC_STRUCT ns;
  std::memset(&ns, 0, sizeof ns);
  for (int i = 0; i < 8; i++) ns.val[i] = (SQLCHAR)(v >> (8 * i));
  return ValHex(ns);
}

TEST(CharToNumeric, Table) {
  struct {
    const char *text;
    int precision, scale;
    int16_t result;
    std::string val;
    int sign;
    int32_t err;
  } cases[] = {
      {"123.456", 6, 2, 1, Val(12345), 1, E_FRACTIONAL},
      {"-0.5", 1, 1, 0, Val(5), 0, kUntouched},
      {"7", 3, 2, 0, Val(700), 1, kUntouched},
      {"7", 1, 2, -1, "", 0, E_OUT_OF_RANGE},
      {"1234", 3, 0, -1, "", 0, E_OUT_OF_RANGE},
      {"   +3.14  ", 3, 2, 0, Val(314), 1, kUntouched},
      {"0012.5", 3, 1, 0, Val(125), 1, kUntouched},
      {"123.450", 6, 2, 1, Val(12345), 1, E_FRACTIONAL},
      // Exponents are honoured.
      {"1.5e3", 4, 0, 0, Val(1500), 1, kUntouched},
      {"1.5E3", 6, 2, 0, Val(150000), 1, kUntouched},
      {"-25e-1", 2, 1, 0, Val(25), 0, kUntouched},
      {"1e-5", 5, 2, 1, Val(0), 1, E_FRACTIONAL},
      {"1.5e3", 3, 0, -1, "", 0, E_OUT_OF_RANGE},
      // The integer part gets precision - scale digits: more is 22003,
      // never a value with other digits; only fraction digits may go.
      {"123.45", 4, 2, -1, "", 0, E_OUT_OF_RANGE},
      {"25.212", 4, 3, -1, "", 0, E_OUT_OF_RANGE},
      {"2.5212", 4, 3, 1, Val(2521), 1, E_FRACTIONAL},
      {"-9.999", 4, 3, 0, Val(9999), 0, kUntouched},
      {"0.0001", 4, 3, 1, Val(0), 1, E_FRACTIONAL},
      {"25.2", 4, 3, -1, "", 0, E_OUT_OF_RANGE},
      // 2^128 - 1 fills all 16 bytes; one more does not fit.
      {"340282366920938463463374607431768211455", 39, 0, 0, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 1,
       kUntouched},
      {"340282366920938463463374607431768211456", 39, 0, -1, "", 0, E_OUT_OF_RANGE},
      {"1234567890123456789012345", 25, 0, 0, "", 1, kUntouched},
      {"1234567890123456789012345678901234567890", 40, 0, -1, "", 0, E_OUT_OF_RANGE},
      {"1", 1, 39, -1, "", 0, E_OUT_OF_RANGE},
      {"12abc", 5, 0, -1, "", 0, E_ASSIGNMENT},
      {"", 5, 0, -1, "", 0, E_ASSIGNMENT},
      {"1e1000000000", 38, 0, -1, "", 0, E_OUT_OF_RANGE},
  };
  for (const auto &c : cases) {
    for (int wide = 0; wide < 2; wide++) {
      SCOPED_TRACE(c.text + std::string(" precision ") + std::to_string(c.precision));
      int32_t err = kUntouched;
      SQL_NUMERIC_STRUCT ns;
      std::memset(&ns, 0xAA, sizeof ns);
      SQLLEN n = (SQLLEN)std::strlen(c.text);
      auto w = Wide(c.text);
      int16_t r = wide ? WCharToNumeric(w.data(), n, &ns, c.scale, c.precision, &err)
                       : CharToNumeric(c.text, n, &ns, c.scale, c.precision, &err);
      EXPECT_EQ(r, c.result);
      EXPECT_EQ(err, c.err);
      if (r < 0) continue;
      EXPECT_EQ(ns.precision, c.precision);
      EXPECT_EQ(ns.scale, c.scale);
      EXPECT_EQ(ns.sign, c.sign);
      if (!c.val.empty()) {
        EXPECT_EQ(ValHex(ns), c.val);
      }
    }
  }
}

// Precision 0 takes what the value needs: its digits, and at least the
// integer digits plus the scale.
TEST(CharToNumeric, PrecisionZeroFitsTheValue) {
  struct {
    const char *text;
    int scale;
    int precision;  // of the structure
    std::string val;
    int16_t result;
  } cases[] = {
      {"7", 2, 3, Val(700), 0},      {"123.456", 2, 6, Val(12345), 1}, {"-0.05", 1, 3, Val(0), 1},
      {"1.5e3", 0, 4, Val(1500), 0}, {"25.212", 3, 5, Val(25212), 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    int32_t err = kUntouched;
    SQL_NUMERIC_STRUCT ns;
    ASSERT_EQ(CharToNumeric(c.text, (SQLLEN)std::strlen(c.text), &ns, c.scale, 0, &err), c.result);
    EXPECT_EQ(ns.precision, c.precision);
    EXPECT_EQ(ns.scale, c.scale);
    EXPECT_EQ(ValHex(ns), c.val);
  }
}

TEST(CharToNumeric, ValueAbove64BitsUsesAllBytes) {
  // 1234567890123456789012345 = 0x0001056E0F36A6443DE2DF79 (little-endian in val).
  SQL_NUMERIC_STRUCT ns;
  int32_t err = 0;
  const char *t = "1234567890123456789012345";
  ASSERT_EQ(CharToNumeric(t, (SQLLEN)std::strlen(t), &ns, 0, 25, &err), 0);
  const unsigned char expect[16] = {0x79, 0xDF, 0xE2, 0x3D, 0x44, 0xA6, 0x36, 0x0F,
                                    0x6E, 0x05, 0x01, 0x00, 0,    0,    0,    0};
  EXPECT_EQ(0, std::memcmp(ns.val, expect, 16));
}

TEST(NumericTextPrecision, CountsDigitsOrTheExponentsValue) {
  struct {
    const char *text;
    int precision;
  } cases[] = {{"123.456", 6}, {"0.5", 2},   {"-12", 2}, {"1.5e3", 4},
               {"1.5e-3", 4},  {"25E+1", 3}, {"", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    SQLLEN n = (SQLLEN)std::strlen(c.text);
    EXPECT_EQ(NumericTextPrecision(c.text, n), c.precision);
    auto w = Wide(c.text);
    EXPECT_EQ(NumericTextPrecision(w.data(), n), c.precision);
  }
}

TEST(CharToGuid, Table) {
  int32_t err = kUntouched;
  SQLGUID g;
  const char *good = "01234567-89ab-CDEF-0123-456789abcdef";
  ASSERT_EQ(CharToGuid(good, 36, &g, &err), 0);
  EXPECT_EQ(err, kUntouched);
  EXPECT_EQ(g.Data1, 0x01234567u);
  EXPECT_EQ(g.Data2, 0x89AB);
  EXPECT_EQ(g.Data3, 0xCDEF);
  const unsigned char d4[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(0, std::memcmp(g.Data4, d4, 8));

  EXPECT_EQ(CharToGuid(good, 35, &g, &err), -1);
  EXPECT_EQ(err, E_LENGTH_MISMATCH);
  const char *moved = "012345678-9ab-CDEF-0123-456789abcdef";
  EXPECT_EQ(CharToGuid(moved, 36, &g, &err), -1);
  EXPECT_EQ(err, E_ASSIGNMENT);
  // Non-hexadecimal characters count as 0.
  const char *odd = "0123456z-89ab-CDEF-0123-456789abcdef";
  ASSERT_EQ(CharToGuid(odd, 36, &g, &err), 0);
  EXPECT_EQ(g.Data1, 0x01234560u);
}

// Date and time literals: their kind and fields, narrow and wide; fields
// out of range are read as written and refused by DateTimeFieldsValid.
TEST(ParseDateTimeText, LiteralsAndTheirFields) {
  struct Case {
    const char *text;
    int kind;
    int y, mo, d, h, mi, s;
    uint32_t fraction;
    bool cut, valid;
  } cases[] = {
      {"2017-07-28", DTK_DATE, 2017, 7, 28, 0, 0, 0, 0, false, true},
      {"  2017-7-8 ", DTK_DATE, 2017, 7, 8, 0, 0, 0, 0, false, true},
      {"2024/02/29", DTK_DATE, 2024, 2, 29, 0, 0, 0, 0, false, true},
      {"2023-02-29", DTK_DATE, 2023, 2, 29, 0, 0, 0, 0, false, false},
      {"2000-02-29", DTK_DATE, 2000, 2, 29, 0, 0, 0, 0, false, true},
      {"1900-02-29", DTK_DATE, 1900, 2, 29, 0, 0, 0, 0, false, false},
      {"2017-13-01", DTK_DATE, 2017, 13, 1, 0, 0, 0, 0, false, false},
      {"2017-04-31", DTK_DATE, 2017, 4, 31, 0, 0, 0, 0, false, false},
      {"0000-00-00", DTK_DATE, 0, 0, 0, 0, 0, 0, 0, false, false},
      {"10:11:12", DTK_TIME, 0, 0, 0, 10, 11, 12, 0, false, true},
      {"7:05:09.5", DTK_TIME, 0, 0, 0, 7, 5, 9, 500000000, false, true},
      {"838:59:59", DTK_TIME, 0, 0, 0, 838, 59, 59, 0, false, false},
      {"10:60:00", DTK_TIME, 0, 0, 0, 10, 60, 0, 0, false, false},
      {"2017-07-28 10:11:12", DTK_TIMESTAMP, 2017, 7, 28, 10, 11, 12, 0, false, true},
      {"2017-07-28T10:11:12.123", DTK_TIMESTAMP, 2017, 7, 28, 10, 11, 12, 123000000, false, true},
      {"2017-07-28 10:11:12.1234567891", DTK_TIMESTAMP, 2017, 7, 28, 10, 11, 12, 123456789, true,
       true},
      {"2017-07-28 10:11:12.1234567890", DTK_TIMESTAMP, 2017, 7, 28, 10, 11, 12, 123456789, false,
       true},
      {"{d '2017-07-28'}", DTK_DATE, 2017, 7, 28, 0, 0, 0, 0, false, true},
      {" { t '10:11:12' } ", DTK_TIME, 0, 0, 0, 10, 11, 12, 0, false, true},
      {"{ts '2017-07-28 10:11:12.5'}", DTK_TIMESTAMP, 2017, 7, 28, 10, 11, 12, 500000000, false,
       true},
      // No literal.
      {"", DTK_NONE, 0, 0, 0, 0, 0, 0, 0, false, false},
      {"   ", DTK_NONE, 0, 0, 0, 0, 0, 0, 0, false, false},
      {"abc", DTK_NONE, 0, 0, 0, 0, 0, 0, 0, false, false},
      {"17-07-28", DTK_NONE, 0, 0, 0, 0, 0, 0, 0, false, false},
      {"2017-07-28x", DTK_NONE, 0, 0, 0, 0, 0, 0, 0, false, false},
      {"2017-07/28", DTK_NONE, 0, 0, 0, 0, 0, 0, 0, false, false},
      {"2017-07-28 10:11", DTK_NONE, 0, 0, 0, 0, 0, 0, 0, false, false},
      {"10:11:12.", DTK_NONE, 0, 0, 0, 0, 0, 0, 0, false, false},
      {"20170728", DTK_NONE, 0, 0, 0, 0, 0, 0, 0, false, false},
      {"{d '10:11:12'}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0, false, false},
      {"{ts '2017-07-28'}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0, false, false},
      {"{d 2017-07-28}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0, false, false},
      {"{fn NOW()}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0, false, false},
  };
  for (const Case &c : cases) {
    for (bool wide : {false, true}) {
      SCOPED_TRACE(std::string(c.text) + (wide ? " (wide)" : ""));
      DateTimeText t;
      std::vector<SQLWCHAR> w = Wide(c.text);
      int kind = wide ? ParseDateTimeText(w.data(), SQLLEN(w.size() - 1), &t)
                      : ParseDateTimeText(c.text, SQLLEN(std::strlen(c.text)), &t);
      ASSERT_EQ(kind, c.kind);
      if (kind == DTK_NONE) continue;
      ExpectFields(t, c.y, c.mo, c.d, c.h, c.mi, c.s, c.fraction);
      EXPECT_EQ(t.fractionCut, c.cut);
      EXPECT_EQ(DateTimeFieldsValid(t), c.valid);
    }
  }
  // Only the given length is read.
  DateTimeText t;
  EXPECT_EQ(ParseDateTimeText("2017-07-28 10:11:12", 10, &t), DTK_DATE);
}

// A time alone may be a span of the server's TIME: a sign and more hours
// than a day has, read as written (DateTimeFieldsValid, ODBC's time of day,
// refuses them); a timestamp's time of day has neither.
TEST(ParseDateTimeText, TimeSpans) {
  struct Case {
    const char *text;
    int kind;
    int h, mi, s;
    uint32_t fraction;
    bool negative;
  } cases[] = {
      {"-10:11:12", DTK_TIME, 10, 11, 12, 0, true},
      {"-00:00:00.25", DTK_TIME, 0, 0, 0, 250000000, true},
      {"838:59:59", DTK_TIME, 838, 59, 59, 0, false},
      {"-838:59:59.999999", DTK_TIME, 838, 59, 59, 999999000, true},
      {"1000:00:00", DTK_TIME, 1000, 0, 0, 0, false},
      {"123456789:00:00", DTK_TIME, 123456789, 0, 0, 0, false},
      {"{t '-01:00:00'}", DTK_TIME, 1, 0, 0, 0, true},
      {" -1:2:3 ", DTK_TIME, 1, 2, 3, 0, true},
      // No literal.
      {"1234567890:00:00", DTK_NONE, 0, 0, 0, 0, false},
      {"--01:00:00", DTK_NONE, 0, 0, 0, 0, false},
      {"- 01:00:00", DTK_NONE, 0, 0, 0, 0, false},
      {"+01:00:00", DTK_NONE, 0, 0, 0, 0, false},
      {"-", DTK_NONE, 0, 0, 0, 0, false},
      {"-:00:00", DTK_NONE, 0, 0, 0, 0, false},
      {"-2020-01-02", DTK_NONE, 0, 0, 0, 0, false},
      {"2020-01-02 -01:00:00", DTK_NONE, 0, 0, 0, 0, false},
      {"2020-01-02 1000:00:00", DTK_NONE, 0, 0, 0, 0, false},
      {"{ts '-2020-01-02 01:00:00'}", DTK_NONE, 0, 0, 0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    DateTimeText t;
    ASSERT_EQ(ParseDateTimeText(c.text, SQLLEN(std::strlen(c.text)), &t), c.kind);
    if (c.kind == DTK_NONE) continue;
    ExpectFields(t, 0, 0, 0, c.h, c.mi, c.s, c.fraction);
    EXPECT_EQ(t.negative, c.negative);
    if (c.negative || c.h > 23) {
      EXPECT_FALSE(DateTimeFieldsValid(t));
    }
  }
}

// What a literal read is refused with for a value of a kind: the server's
// values stand (a span of its TIME for a time, a date with a zero month or
// day), ODBC's fields otherwise; the fraction within the digits.
TEST(DateTimeTextCode, TheServersValuesAndOdbcsFields) {
  struct Case {
    int target, digits;
    const char *text;
    int32_t code;
  } cases[] = {
      // Spans for a time.
      {DTK_TIME, 0, "100:00:00", 0},
      {DTK_TIME, 0, "838:59:59", 0},
      {DTK_TIME, 0, "-838:59:59", 0},
      {DTK_TIME, 0, "-01:00:00", 0},
      {DTK_TIME, 2, "-01:00:00.25", 0},
      {DTK_TIME, 6, "838:59:59.999999", 0},
      {DTK_TIME, 0, "-01:00:00.25", E_DATE_OVERFLOW},
      {DTK_TIME, 9, "838:59:59.9999991", E_DATE_OVERFLOW},
      {DTK_TIME, 0, "839:00:00", E_DATE_OVERFLOW},
      {DTK_TIME, 0, "-839:00:00", E_DATE_OVERFLOW},
      {DTK_TIME, 0, "123456789:00:00", E_DATE_OVERFLOW},
      {DTK_TIME, 0, "100:60:00", E_DATETIME_FORMAT},
      {DTK_TIME, 0, "-01:00:60", E_DATETIME_FORMAT},
      // A timestamp's time of day, for a time too.
      {DTK_TIME, 0, "2020-01-02 24:00:00", E_DATETIME_FORMAT},
      {DTK_TIME, 0, "2020-00-00 10:00:00", 0},
      // A time for a timestamp is a time of day.
      {DTK_TIMESTAMP, 0, "23:59:59", 0},
      {DTK_TIMESTAMP, 0, "24:00:00", E_DATETIME_FORMAT},
      {DTK_TIMESTAMP, 0, "-01:00:00", E_DATETIME_FORMAT},
      // Dates with a zero month or day go for the server to judge.
      {DTK_DATE, 0, "2020-00-00", 0},
      {DTK_DATE, 0, "2020-01-00", 0},
      {DTK_DATE, 0, "2020-00-15", 0},
      {DTK_DATE, 0, "0000-00-00", 0},
      {DTK_DATE, 0, "0000-01-01", 0},
      {DTK_TIMESTAMP, 0, "2020-00-00 13:14:15", 0},
      {DTK_DATE, 0, "2020-02-30", E_DATETIME_FORMAT},
      {DTK_DATE, 0, "2020-13-00", E_DATETIME_FORMAT},
      {DTK_DATE, 0, "2020-00-32", E_DATETIME_FORMAT},
      {DTK_TIMESTAMP, 0, "2021-02-29 00:00:00", E_DATETIME_FORMAT},
      // What a date would lose, digits beyond the target's.
      {DTK_DATE, 0, "2020-01-02 00:00:00", 0},
      {DTK_DATE, 0, "2020-01-02 00:00:01", E_DATE_OVERFLOW},
      {DTK_TIMESTAMP, 3, "2020-01-02 00:00:00.123", 0},
      {DTK_TIMESTAMP, 3, "2020-01-02 00:00:00.1234", E_DATE_OVERFLOW},
      {DTK_TIMESTAMP, 9, "2020-01-02 00:00:00.1234567891", E_DATE_OVERFLOW},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    DateTimeText t;
    ASSERT_NE(ParseDateTimeText(c.text, SQLLEN(std::strlen(c.text)), &t), DTK_NONE);
    EXPECT_EQ(DateTimeTextCode(c.target, c.digits, t), c.code);
  }
}

// The answer text gets for a target by ODBC's character rules: a literal
// of the target's kind or a timestamp (a date's must be at midnight), a
// date or a time of day for a timestamp; no literal, a time for a date and
// a date for a time are no value of the type (22018). The server's own
// values stand beside them (DateTimeTextCode).
TEST(DateTimeTargetCode, TheKindsEachTargetTakes) {
  struct Case {
    int target;
    const char *text;
    int32_t code;
  } cases[] = {
      {DTK_DATE, "2020-01-02", 0},
      {DTK_DATE, "2020-01-02 00:00:00", 0},
      {DTK_DATE, "2020-01-02 10:11:12", E_DATE_OVERFLOW},
      {DTK_DATE, "10:11:12", E_CAST_VALUE},
      {DTK_DATE, "abc", E_CAST_VALUE},
      {DTK_DATE, "", E_CAST_VALUE},
      {DTK_TIME, "10:11:12", 0},
      {DTK_TIME, "-100:00:00", 0},
      {DTK_TIME, "2024-06-01 10:11:12", 0},
      {DTK_TIME, "2024-06-01 10:11:12.5", E_DATE_OVERFLOW},
      {DTK_TIME, "2020-01-02", E_CAST_VALUE},
      {DTK_TIMESTAMP, "2020-01-02 10:11:12", 0},
      {DTK_TIMESTAMP, "2020-01-02", 0},
      {DTK_TIMESTAMP, "10:11:12", 0},
      {DTK_TIMESTAMP, "100:00:00", E_DATETIME_FORMAT},
      {DTK_TIMESTAMP, "2020-02-30", E_DATETIME_FORMAT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    DateTimeText t;
    ParseDateTimeText(c.text, SQLLEN(std::strlen(c.text)), &t);
    EXPECT_EQ(DateTimeTargetCode(c.target, 0, t), c.code);
  }
}

// Which values have the server's typed literal: a day of the calendar, a
// span of its TIME, a day at a time of day; a date with a zero part (the
// zero date too) and a span beyond the range have none. The fields of a
// date, time or timestamp cell are those of the structure it holds (a
// whole time cell's sign and fraction too).
TEST(DateTimeLiteralHolds, TheServersLiteralsAndTheCellsValues) {
  struct Case {
    const char *text;
    bool holds;
  } cases[] = {
      {"2024-02-29", true},          {"2023-02-29", false},          {"2020-00-00", false},
      {"2020-01-00", false},         {"0000-00-00", false},          {"838:59:59.999999", true},
      {"-838:59:59", true},          {"839:00:00", false},           {"100:00:00", true},
      {"2020-01-02 23:59:59", true}, {"2020-00-02 10:00:00", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    DateTimeText t;
    ASSERT_NE(ParseDateTimeText(c.text, SQLLEN(std::strlen(c.text)), &t), DTK_NONE);
    EXPECT_EQ(DateTimeLiteralHolds(t), c.holds);
  }
  // Structures no text makes: beyond the fields' ranges.
  DateTimeText t{};
  t.kind = DTK_TIME;
  t.minute = 60;
  EXPECT_FALSE(DateTimeLiteralHolds(t));
  t = DateTimeText{};
  t.kind = DTK_TIMESTAMP;
  t.year = 2020, t.month = 1, t.day = 2, t.hour = 24;
  EXPECT_FALSE(DateTimeLiteralHolds(t));

  const DATE_STRUCT d{2020, 1, 2};
  const TIMESTAMP_STRUCT ts{2020, 1, 2, 3, 4, 5, 600000000};
  DsTime span{};
  span.hour = 100, span.minute = 1, span.second = 2, span.negative = 1, span.fraction = 250000000;
  DateTimeText v = DateTimeOfCell(DS_DATE, &d, 6);
  EXPECT_EQ(v.kind, DTK_DATE);
  EXPECT_EQ(v.year * 10000 + v.month * 100 + v.day, 20200102);
  v = DateTimeOfCell(DS_TIMESTAMP, &ts, 16);
  EXPECT_EQ(v.kind, DTK_TIMESTAMP);
  EXPECT_EQ(v.day * 1000000 + v.hour * 10000 + v.minute * 100 + v.second, 2030405);
  EXPECT_EQ(v.fraction, 600000000u);
  v = DateTimeOfCell(DS_TIME, &span, sizeof span);
  EXPECT_EQ(v.kind, DTK_TIME);
  EXPECT_TRUE(v.negative);
  EXPECT_EQ(v.hour, 100);
  EXPECT_EQ(v.fraction, 250000000u);
  // A 6-byte cell (a TIME_STRUCT) has no sign and no fraction.
  v = DateTimeOfCell(DS_TIME, &span, 6);
  EXPECT_FALSE(v.negative);
  EXPECT_EQ(v.fraction, 0u);
  EXPECT_EQ(DateTimeOfCell(DS_CHAR, "x", 1).kind, DTK_NONE);
}

// The text of a value: its kind's fields, a time's sign, the fraction
// within the digits without the zeros that end it.
TEST(DateTimeValueText, FieldsSignAndFraction) {
  struct Case {
    int kind, digits;
    const char *text, *expect;
  } cases[] = {
      {DTK_DATE, 0, "2020-1-2", "2020-01-02"},
      {DTK_DATE, 6, "2020-00-00", "2020-00-00"},
      {DTK_DATE, 6, "2020-01-02 13:14:15.5", "2020-01-02"},
      {DTK_TIME, 6, "-1:2:3.250", "-01:02:03.25"},
      {DTK_TIME, 6, "838:59:59.999999", "838:59:59.999999"},
      {DTK_TIME, 9, "13:14:15.000", "13:14:15"},
      {DTK_TIME, 2, "13:14:15.5", "13:14:15.5"},
      {DTK_TIME, 0, "2020-01-02 13:14:15", "13:14:15"},
      {DTK_TIMESTAMP, 9, "2020-01-02 3:4:5.000123", "2020-01-02 03:04:05.000123"},
      {DTK_TIMESTAMP, 0, "2020-01-02", "2020-01-02 00:00:00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    DateTimeText t;
    ASSERT_NE(ParseDateTimeText(c.text, SQLLEN(std::strlen(c.text)), &t), DTK_NONE);
    char buf[48];
    const int n = DateTimeValueText(c.kind, t, c.digits, buf);
    EXPECT_EQ(std::string(buf, size_t(n)), c.expect);
  }
}

// The ODBC escapes as the statement analyser reads them: the keyword in any
// case, white space of any kind and count (or none) between the brace, the
// keyword and the quoted literal, inside the quotes and before the closing
// brace; a text that
// opens as an escape and is none of the three says so. A 16-bit text at an
// odd address reads the same.
TEST(ParseDateTimeText, EscapesWithAnyBlanks) {
  struct Case {
    const char *text;
    int kind;
    int y, mo, d, h, mi, s;
    uint32_t fraction;
  } cases[] = {
      {"{ts  '2020-01-02 13:14:15'}", DTK_TIMESTAMP, 2020, 1, 2, 13, 14, 15, 0},
      {"{d  '2020-01-02'}", DTK_DATE, 2020, 1, 2, 0, 0, 0, 0},
      {"{t  '13:14:15.5'}", DTK_TIME, 0, 0, 0, 13, 14, 15, 500000000},
      {"{ t '13:14:15.25' }", DTK_TIME, 0, 0, 0, 13, 14, 15, 250000000},
      {"{TS\t\r\n'2020-01-02 13:14:15.5'\n}", DTK_TIMESTAMP, 2020, 1, 2, 13, 14, 15, 500000000},
      {"{Ts'2020-01-02 13:14:15'}", DTK_TIMESTAMP, 2020, 1, 2, 13, 14, 15, 0},
      {"{tS '2020-01-02 13:14:15'}", DTK_TIMESTAMP, 2020, 1, 2, 13, 14, 15, 0},
      {"{D'2020-1-2'}", DTK_DATE, 2020, 1, 2, 0, 0, 0, 0},
      {"\t{\td '2020-01-02'\t}\t", DTK_DATE, 2020, 1, 2, 0, 0, 0, 0},
      // Blanks inside the quotes, as around a plain literal.
      {"{d ' 2020-01-02'}", DTK_DATE, 2020, 1, 2, 0, 0, 0, 0},
      {"{ts '2020-01-02 03:04:05 '}", DTK_TIMESTAMP, 2020, 1, 2, 3, 4, 5, 0},
      {"{t '\t10:20:30.5\n'}", DTK_TIME, 0, 0, 0, 10, 20, 30, 500000000},
      // None of the three.
      {"{", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
      {"{}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
      {"{d}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
      {"{d '2020-01-02'", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
      {"{d '2020-01-02}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
      {"{d '2020-01-02'} x", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
      {"{d '2020-01-02' x}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
      {"{d ' '}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
      {"{d '2020-01-02 x'}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
      {"{d '2020-01-02''}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
      {"{dt '2020-01-02 13:14:15'}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
      {"{tsx '2020-01-02 13:14:15'}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
      {"{t s '2020-01-02 13:14:15'}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
      {"{d '13:14:15'}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
      {"{t '2020-01-02'}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
      {"{ts '13:14:15'}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
      {"{fn NOW()}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
      {"{{d '2020-01-02'}}", DTK_NONE, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    for (int form = 0; form < 3; ++form) {
      SCOPED_TRACE(std::string(c.text) + (form == 1 ? " (wide)" : form == 2 ? " (packed)" : ""));
      DateTimeText t;
      std::vector<SQLWCHAR> w = Wide(c.text);
      std::vector<unsigned char> packed(1 + 2 * w.size());
      std::memcpy(packed.data() + 1, w.data(), 2 * w.size());
      const SQLLEN n = SQLLEN(w.size() - 1);
      const int kind = form == 0   ? ParseDateTimeText(c.text, SQLLEN(std::strlen(c.text)), &t)
                       : form == 1 ? ParseDateTimeText(w.data(), n, &t)
                                   : ParseDateTimeText(packed.data() + 1, n, true, &t);
      ASSERT_EQ(kind, c.kind);
      EXPECT_TRUE(t.escape);
      if (kind == DTK_NONE) continue;
      ExpectFields(t, c.y, c.mo, c.d, c.h, c.mi, c.s, c.fraction);
    }
  }
  // A plain literal is no escape.
  DateTimeText t;
  EXPECT_EQ(ParseDateTimeText(" 2020-01-02 ", 12, &t), DTK_DATE);
  EXPECT_FALSE(t.escape);
}

TEST(HexToBytes, PairsOfDigits) {
  unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  HexToBytes(out, "1F2e", 4);
  EXPECT_EQ(out[0], 0x1F);
  EXPECT_EQ(out[1], 0x2E);
  EXPECT_EQ(out[2], 0xEE);
  unsigned char odd[2] = {0xEE, 0xEE};
  HexToBytes(odd, "ABC", 3);
  EXPECT_EQ(odd[0], 0xAB);
  EXPECT_EQ(odd[1], 0xEE);  // the odd last digit is ignored
  HexToBytes(odd, "G1", 2);
  EXPECT_EQ(odd[0], 0x01);
  auto w = Wide("a0");
  HexToBytes(odd, w.data(), 2);
  EXPECT_EQ(odd[0], 0xA0);
  EXPECT_EQ(HexDigitValue('f'), 15);
  EXPECT_EQ(HexDigitValue('F'), 15);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('g'), 0);
}

}  // namespace
