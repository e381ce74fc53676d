// The conversion family: one table per source cell type against the ODBC C
// types, with the exact bytes written, the octet length, the result and the
// error word. The target buffer is pre-filled with 0xCC so a table row also
// proves that nothing beyond the expected bytes (and nothing at all on a
// failure) was written.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dataxchg/convert.h"
#include "platform/codepage.h"
#include "util/errcodes.h"

namespace {

// A non-zero seed tells an error word left alone apart from one reset to 0. A conversion that
// returns 0 must leave 7777 in place, so a success that clears the word fails its row as surely as
// one that sets an error.
const int32_t kClean = 7777;        // error word before a call: untouched
// Negative and unlike SQL_NO_TOTAL, so it cannot pass for a length that a conversion stored.
// Fail() uses it by default, which makes a failing row also demand that the length variable was
// left alone.
const SQLLEN kNotWritten = -12345;  // octet length not written
const unsigned char kFill = 0xCC;

using Bytes = std::string;

// Takes the object representation as it lies in memory, so expected values are in the byte order
// of the machine running the test. Padding bytes would be copied too. The date, time and timestamp
// structures have none, and Num() zeroes its structure first.
template <typename T>
Bytes Raw(const T &v) {
  return Bytes((const char *)&v, sizeof v);
}
// Signedness leaves no trace in the bytes: I8(255) and I8(-1) both give FF. The same helper
// therefore serves the signed and the unsigned C types of this width, and the row's result says
// whether the value was accepted.
Bytes I8(int v) { return Raw((int8_t)v); }
Bytes I16(int v) { return Raw((int16_t)v); }
// Takes 64 bits so that a row can write 4294967295LL for an unsigned target. The cast keeps the
// low 32 bits, here FF FF FF FF.
Bytes I32(int64_t v) { return Raw((int32_t)v); }
// Unsigned so that UINT64_MAX and 2^63 can be written directly. Negative expectations are cast by
// the row, as in I64((uint64_t)-1234).
Bytes I64(uint64_t v) { return Raw(v); }
Bytes F32(float v) { return Raw(v); }
Bytes F64(double v) { return Raw(v); }
// The terminator counts as a written byte but not as octet length: Text("abc") is 4 bytes while
// the reported length is 3. Rows that expect text therefore pass the length explicitly instead of
// letting Ok() derive it.
Bytes Text(const char *s) { return Bytes(s, std::strlen(s) + 1); }
Bytes TextNoTerm(const char *s) { return Bytes(s); }
// Widens ASCII to 16-bit units with the low byte first: "ab" becomes 61 00 62 00, followed by 00
// 00 when term is set. Pass false for binary targets, which get no terminator. Characters outside
// ASCII are spelled out with Units() instead.
Bytes WText(const char *s, bool term = true) {
  Bytes b;
  // The braces matter: they build a two-character string from the character and a zero. With
  // parentheses the same arguments would mean a repeat count and a fill character.
  for (; *s; s++) b += Bytes{*s, 0};
  if (term) b += Bytes(2, '\0');
  return b;
}
// Adds no terminator, so a row that expects one lists a final 0 itself. The explicit size lets
// zero bytes inside the units survive, where a plain C string would end at the first.
Bytes Units(std::vector<SQLWCHAR> u) { return Bytes((const char *)u.data(), u.size() * 2); }
Bytes Date(int y, int m, int d) {
  DATE_STRUCT s = {(SQLSMALLINT)y, (SQLUSMALLINT)m, (SQLUSMALLINT)d};
  return Raw(s);
}
Bytes Time(int h, int m, int s) {
  TIME_STRUCT t = {(SQLUSMALLINT)h, (SQLUSMALLINT)m, (SQLUSMALLINT)s};
  return Raw(t);
}
Bytes Stamp(int y, int mo, int d, int h, int mi, int s, unsigned f) {
  TIMESTAMP_STRUCT t = {(SQLSMALLINT)y,
                        (SQLUSMALLINT)mo,
                        (SQLUSMALLINT)d,
                        (SQLUSMALLINT)h,
                        (SQLUSMALLINT)mi,
                        (SQLUSMALLINT)s,
                        f};
  return Raw(t);
}
// NUMERIC with the magnitude given as little-endian bytes (or a small number).
Bytes Num(int p, int s, int sign, std::vector<unsigned char> val) {
  SQL_NUMERIC_STRUCT n;
  // All 19 bytes of the structure are compared, including the value bytes above the magnitude, so
  // these must be zero here and the conversion has to zero them as well.
  std::memset(&n, 0, sizeof n);
  n.precision = (SQLCHAR)p;
  n.scale = (SQLSCHAR)s;
  // ODBC's sign convention is 1 for positive and 0 for negative, with the magnitude held
  // separately: -12.5 at scale 1 is sign 0 and magnitude 125.
  n.sign = (SQLCHAR)sign;
  // The structure holds 16 value bytes and nothing here checks the size, so val must not be longer
  // than that.
  for (size_t i = 0; i < val.size(); i++) n.val[i] = val[i];
  return Raw(n);
}
// Splits a number into eight bytes, low byte first, and hands them to the vector overload: 12345
// is 0x3039 and becomes 39 30 00 00 00 00 00 00. Rows with larger magnitudes, or ones easier to
// read as bytes, pass a braced list and reach the other overload.
Bytes Num(int p, int s, int sign, unsigned long long v) {
  std::vector<unsigned char> b;
  for (int i = 0; i < 8; i++) b.push_back((unsigned char)(v >> (8 * i)));
  return Num(p, s, sign, b);
}

// Byte strings are compared in this form so that a mismatch prints readably even with zeros and
// control bytes in it. Nothing is lost, since each byte gives two digits and a space.
std::string Hex(const Bytes &b) {
  static const char *d = "0123456789ABCDEF";
  std::string s;
  // The unsigned type is needed: where plain char is signed, a byte from 0x80 up would be
  // negative, and shifting it would index before the digit table.
  for (unsigned char c : b) {
    s += d[c >> 4];
    s += d[c & 15];
    s += ' ';
  }
  return s;
}

// What a conversion must leave behind. A result of 0 is a clean delivery, 1 a delivery with a
// warning and -1 a failure. Empty bytes mean that the target must not be touched at all, which
// holds for failures and also for warnings where no room was given.
struct Expect {
  int16_t result;
  int32_t err;   // error word afterwards
  SQLLEN octet;  // octet length afterwards
  Bytes bytes;   // the bytes written at the target's start
};

// Runs one conversion into a 0xCC-filled buffer and checks everything.
void Check(const std::string &what,
           const std::function<int16_t(void *, SQLLEN *, int32_t *)> &convert, const Expect &e) {
  // Puts the row's description into each failure message raised below. Without it a mismatch would
  // point at this shared function and not say which row caused it.
  SCOPED_TRACE(what);
  // Must be larger than the largest buffer length in the tables, which is 64, so that there are
  // still filled bytes behind the target in which an overrun shows up.
  unsigned char buf[96];
  std::memset(buf, kFill, sizeof buf);
  SQLLEN octet = kNotWritten;
  int32_t err = kClean;
  int16_t r = convert(buf, &octet, &err);
  EXPECT_EQ(r, e.result);
  EXPECT_EQ(err, e.err);
  EXPECT_EQ(octet, e.octet);
  // Takes as many bytes as the row expects, not as many as the conversion reports. If the
  // conversion wrote less, the fill pattern shows up as CC in the comparison.
  Bytes got((const char *)buf, e.bytes.size());
  EXPECT_EQ(Hex(got), Hex(e.bytes));
  // With no expected bytes this starts at 0 and so covers the whole buffer. That is how a failing
  // row proves that the conversion checked the value before it stored anything. One report per row
  // is enough, hence the break.
  for (size_t i = e.bytes.size(); i < sizeof buf; i++) {
    if (buf[i] != kFill) {
      ADD_FAILURE() << "byte " << i << " written beyond the expected " << e.bytes.size();
      break;
    }
  }
}

// Results that recur in the tables.
Expect Fail(int32_t code, SQLLEN octet = kNotWritten) { return {-1, code, octet, ""}; }
// For text, binary and NUMERIC rows, where the length is stated because it differs from the byte
// count or is worth spelling out: "abc" as wide text writes 8 bytes and reports 6.
Expect Ok(Bytes b, SQLLEN octet) { return {0, kClean, octet, b}; }
// Derives the length from the expected bytes, so Ok(I16(12)) expects 2. This suits fixed-size
// targets. A terminated text passed here would expect a length that is too large by its
// terminator.
Expect Ok(Bytes b) { return {0, kClean, (SQLLEN)b.size(), b}; }
// For truncated text the length is that of the complete converted value, not of what was
// delivered: ten characters cut to nine still report 10, which tells the application how much it
// is missing.
Expect Warn(int32_t code, Bytes b, SQLLEN octet) { return {1, code, octet, b}; }

// The code page is a setting that outlives a single call, and narrow text depends on it. Each test
// in this fixture starts from UTF-8. A test that wants another code page switches after SetUp, and
// TearDown then passes 0 so that its choice does not reach the next test.
class Conversions : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kor_set_ansi_codepage(CP_UTF8)); }
  void TearDown() override { kor_set_ansi_codepage(0); }
};

// ---- Narrow text cells ------------------------------------------------------

struct CharCase {
  const char *text;
  int32_t ctype;
  // In bytes, also for wide targets. Many rows with fixed-size targets pass 0 and still expect the
  // value, because the C type alone determines how much is written there.
  SQLLEN bufLen;
  // Scale comes before precision, in the rows as in the conversion calls. Both are int, so
  // swapping them compiles without complaint.
  int scale, precision;
  Expect e;
};

// For character targets the length includes the terminator: "abcdefghij" needs 11, and with 10 it
// is delivered as "abcdefghi" plus the terminator. With 0 nothing is written, yet the result is
// still a warning with the full length, which lets an application ask for the size first.
TEST_F(Conversions, NarrowTextCell) {
  const char *guidText = "01234567-89ab-CDEF-0123-456789abcdef";
  SQLGUID guid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  // An odd wide length is rounded down, so 5 behaves like 4: one unit and the terminator. A
  // surrogate pair is not split: the emoji with 4 bytes of room yields just a terminator, with 6
  // bytes both units. For NUMERIC, "123.456" at scale 2 keeps 12345, takes precision 6 from its
  // six digits and warns about the dropped 6.
  const CharCase cases[] = {
      {"abcdefghij", SQL_C_CHAR, 11, 0, 0, Ok(Text("abcdefghij"), 10)},
      {"abcdefghij", SQL_C_CHAR, 10, 0, 0, Warn(E_TRUNCATED, Text("abcdefghi"), 10)},
      {"abcdefghij", SQL_C_CHAR, 1, 0, 0, Warn(E_TRUNCATED, Text(""), 10)},
      {"abcdefghij", SQL_C_CHAR, 0, 0, 0, Warn(E_TRUNCATED, "", 10)},
      {"", SQL_C_CHAR, 5, 0, 0, Ok(Text(""), 0)},
      {"abcdefghij", SQL_C_WCHAR, 22, 0, 0, Ok(WText("abcdefghij"), 20)},
      {"abcdefghij", SQL_C_WCHAR, 4, 0, 0, Warn(E_TRUNCATED, WText("a"), 20)},
      {"abcdefghij", SQL_C_WCHAR, 5, 0, 0, Warn(E_TRUNCATED, WText("a"), 20)},
      {"abcdefghij", SQL_C_WCHAR, 1, 0, 0, Warn(E_TRUNCATED, "", 20)},
      {"abcdefghij", SQL_C_BINARY, 10, 0, 0, Ok(TextNoTerm("abcdefghij"), 10)},
      {"abcdefghij", SQL_C_BINARY, 4, 0, 0, Warn(E_TRUNCATED, TextNoTerm("abcd"), 10)},
      // UTF-8 text as 16-bit units: whole characters, lengths in units.
      {"\xC3\xA9t\xC3\xA9", SQL_C_WCHAR, 8, 0, 0, Ok(Units({0xE9, 't', 0xE9, 0}), 6)},
      {"\xC3\xA9t\xC3\xA9", SQL_C_WCHAR, 6, 0, 0, Warn(E_TRUNCATED, Units({0xE9, 't', 0}), 6)},
      {"\xF0\x9F\x98\x80", SQL_C_WCHAR, 4, 0, 0, Warn(E_TRUNCATED, Units({0}), 4)},
      {"\xF0\x9F\x98\x80", SQL_C_WCHAR, 6, 0, 0, Ok(Units({0xD83D, 0xDE00, 0}), 4)},
      // Integers.
      {"1", SQL_C_BIT, 0, 0, 0, Ok(I8(1))},
      {"2", SQL_C_BIT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {"x", SQL_C_BIT, 0, 0, 0, Fail(E_ASSIGNMENT)},
      {"0.5", SQL_C_BIT, 0, 0, 0, Warn(E_FRACTIONAL, I8(0), 1)},
      {"1.5", SQL_C_BIT, 0, 0, 0, Warn(E_FRACTIONAL, I8(1), 1)},
      {"-0.5", SQL_C_BIT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {"-0", SQL_C_BIT, 0, 0, 0, Ok(I8(0))},
      {"-128", SQL_C_TINYINT, 0, 0, 0, Ok(I8(-128))},
      {"128", SQL_C_STINYINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {"255", SQL_C_UTINYINT, 0, 0, 0, Ok(I8(255))},
      {"-1", SQL_C_UTINYINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {"12", SQL_C_SSHORT, 0, 0, 0, Ok(I16(12))},
      {" -32768 ", SQL_C_SHORT, 0, 0, 0, Ok(I16(-32768))},
      {"65535", SQL_C_USHORT, 0, 0, 0, Ok(I16(65535))},
      {"-1", SQL_C_USHORT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {"-2147483648", SQL_C_LONG, 0, 0, 0, Ok(I32(INT32_MIN))},
      {"2147483648", SQL_C_SLONG, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {"4294967295", SQL_C_ULONG, 0, 0, 0, Ok(I32(4294967295LL))},
      {"-1", SQL_C_ULONG, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {"42x", SQL_C_LONG, 0, 0, 0, Fail(E_ASSIGNMENT)},
      {"12.75", SQL_C_LONG, 4, 0, 0, Warn(E_FRACTIONAL, I32(12), 4)},
      {"1.5e3", SQL_C_LONG, 4, 0, 0, Ok(I32(1500))},
      {"-9223372036854775808", SQL_C_SBIGINT, 0, 0, 0, Ok(I64(0x8000000000000000ull))},
      {"18446744073709551615", SQL_C_UBIGINT, 0, 0, 0, Ok(I64(UINT64_MAX))},
      {"-1", SQL_C_UBIGINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      // Floating.
      {"$1,234.5", SQL_C_DOUBLE, 0, 0, 0, Ok(F64(1234.5))},
      {"$1,234.5", SQL_C_FLOAT, 0, 0, 0, Ok(F32(1234.5f))},
      {"1e300", SQL_C_FLOAT, 0, 0, 0, Ok(F32(std::numeric_limits<float>::infinity()))},
      {"1.5 ", SQL_C_DOUBLE, 0, 0, 0, Fail(E_ASSIGNMENT)},
      // NUMERIC: precision counted from the text when 0.
      {"123.456", SQL_C_NUMERIC, 0, 2, 0, Warn(E_FRACTIONAL, Num(6, 2, 1, 12345), 19)},
      {"1.5e3", SQL_C_NUMERIC, 0, 0, 0, Ok(Num(4, 0, 1, 1500), 19)},
      {"-12.5", SQL_C_NUMERIC, 0, 1, 5, Ok(Num(5, 1, 0, 125), 19)},
      {"123456", SQL_C_NUMERIC, 0, 0, 5, Fail(E_OUT_OF_RANGE)},
      // GUID, dates and types no text converts to.
      {guidText, SQL_C_GUID, 0, 0, 0, Ok(Raw(guid))},
      {"0123", SQL_C_GUID, 0, 0, 0, Fail(E_LENGTH_MISMATCH)},
      // Dates and times: the structures of the literals, what a timestamp
      // drops is 01S07, text of another kind 22018, fields out of range 22007.
      {"2024-01-01", SQL_C_DATE, 0, 0, 0, Ok(Date(2024, 1, 1))},
      {"2024-02-29", SQL_C_TYPE_DATE, 6, 0, 0, Ok(Date(2024, 2, 29))},
      {"2024-02-29 00:00:00", SQL_C_TYPE_DATE, 6, 0, 0, Ok(Date(2024, 2, 29))},
      {"2024-02-29 10:00:00", SQL_C_TYPE_DATE, 6, 0, 0, Warn(E_FRACTIONAL, Date(2024, 2, 29), 6)},
      {"10:00:00", SQL_C_TYPE_DATE, 6, 0, 0, Fail(E_CAST_VALUE)},
      {"2024-02-30", SQL_C_TYPE_DATE, 6, 0, 0, Fail(E_DATETIME_FORMAT)},
      {"", SQL_C_TYPE_DATE, 6, 0, 0, Fail(E_CAST_VALUE)},
      {"not a date", SQL_C_DATE, 6, 0, 0, Fail(E_CAST_VALUE)},
      {"10:11:12", SQL_C_TYPE_TIME, 6, 0, 0, Ok(Time(10, 11, 12))},
      {"10:11:12.5", SQL_C_TIME, 6, 0, 0, Warn(E_FRACTIONAL, Time(10, 11, 12), 6)},
      {"2024-01-01 10:11:12", SQL_C_TYPE_TIME, 6, 0, 0, Ok(Time(10, 11, 12))},
      {"2024-01-01", SQL_C_TYPE_TIME, 6, 0, 0, Fail(E_CAST_VALUE)},
      {"24:00:00", SQL_C_TYPE_TIME, 6, 0, 0, Fail(E_DATETIME_FORMAT)},
      {"2024-01-01 10:11:12.25", SQL_C_TIMESTAMP, 16, 0, 0,
       Ok(Stamp(2024, 1, 1, 10, 11, 12, 250000000))},
      {"2024-01-01", SQL_C_TYPE_TIMESTAMP, 16, 0, 0, Ok(Stamp(2024, 1, 1, 0, 0, 0, 0))},
      {"2024-01-01 10:11:12.0000000001", SQL_C_TYPE_TIMESTAMP, 16, 0, 0,
       Warn(E_FRACTIONAL, Stamp(2024, 1, 1, 10, 11, 12, 0), 16)},
      {"2024-01-01 25:11:12", SQL_C_TYPE_TIMESTAMP, 16, 0, 0, Fail(E_DATETIME_FORMAT)},
      {"1", SQL_C_INTERVAL_YEAR, 0, 0, 0, Fail(E_RESTRICTED_TYPE)},
      {"1", SQL_C_DEFAULT, 0, 0, 0, Fail(E_RESTRICTED_TYPE)},
  };
  for (const auto &c : cases) {
    Check(
        std::string(c.text) + " as " + CTypeName(c.ctype) + " len " + std::to_string(c.bufLen),
        [&](void *buf, SQLLEN *octet, int32_t *err) {
          // The length is passed twice: first the bytes available in this call, then the length of
          // the whole value. They are equal here because the value comes in one piece; unequal
          // ones are tried in PiecesReportTheWholeLengthAndConsumedSource.
          SQLLEN n = (SQLLEN)std::strlen(c.text);
          return ConvertCHAR(c.text, n, n, c.ctype, buf, c.bufLen, octet, err, c.scale,
                             c.precision);
        },
        c.e);
  }
}

// A time of day read as a timestamp is one of today (local time), whether
// it comes as text or as a time cell.
TEST_F(Conversions, TimeAsTimestampIsToday) {
  // The fields are hour, minute, second, a sign flag and the fraction in nanoseconds, so this is
  // 10:11:12.25.
  const DsTime cell = {10, 11, 12, 0, 250000000};
  // The closures hide the different signatures of the two conversions, so both sources run through
  // one set of checks. They differ in the fraction: the text has none, the cell carries 0.25
  // seconds, which must arrive in the structure.
  const struct {
    const char *what;
    std::function<int16_t(TIMESTAMP_STRUCT *, SQLLEN *, int32_t *)> convert;
    uint32_t fraction;
  } sources[] = {
      {"text",
       [](TIMESTAMP_STRUCT *ts, SQLLEN *octet, int32_t *err) {
         return ConvertCHAR("10:11:12", 8, 8, SQL_C_TYPE_TIMESTAMP, ts, 16, octet, err, 0, 0);
       },
       0},
      {"time cell",
       [&cell](TIMESTAMP_STRUCT *ts, SQLLEN *octet, int32_t *err) {
         // Here the scale argument stands between the length pointer and the error word, unlike in
         // the text and number conversions.
         return ConvertTIME(&cell, SQL_C_TIMESTAMP, ts, 16, octet, 6, err);
       },
       250000000},
  };
  for (const auto &src : sources) {
    SCOPED_TRACE(src.what);
    TIMESTAMP_STRUCT ts{};
    SQLLEN octet = 0;
    int32_t err = kClean;
    // The expected date depends on the clock, so the time is taken before the conversion runs. A
    // fixed date could not be written into the test.
    time_t before = time(nullptr);
    // Stops the test on a failure, since the checks below would then compare a zeroed structure
    // and bury the cause under follow-up errors.
    ASSERT_EQ(src.convert(&ts, &octet, &err), 0);
    EXPECT_EQ(err, kClean);
    struct tm today;
    localtime_r(&before, &today);
    // The conversion reads the clock after this test did, so it may already see the next day.
    // Taking the time again then gives the day that the conversion used, and the test does not
    // fail around midnight.
    if (today.tm_mday != ts.day) {  // midnight passed in between
      time_t after = time(nullptr);
      localtime_r(&after, &today);
    }
    // The C library counts years from 1900 and months from 0, while the ODBC structure holds the
    // calendar numbers.
    EXPECT_EQ(ts.year, today.tm_year + 1900);
    EXPECT_EQ(ts.month, today.tm_mon + 1);
    EXPECT_EQ(ts.day, today.tm_mday);
    EXPECT_EQ(ts.hour, 10);
    EXPECT_EQ(ts.minute, 11);
    EXPECT_EQ(ts.second, 12);
    EXPECT_EQ(ts.fraction, src.fraction);
    EXPECT_EQ(octet, 16);
  }
}

TEST_F(Conversions, NarrowTextUnderSingleByteCodePage) {
  // Replaces the UTF-8 setting made by the fixture. In code page 1252 the byte E9 is U+00E9 and 80
  // is the euro sign U+20AC. As UTF-8 the two bytes would be malformed, so the expected units can
  // only come from the chosen code page. Six bytes hold both units and the terminator.
  ASSERT_TRUE(kor_set_ansi_codepage(1252));
  Check(
      "cp1252 e-acute and euro as SQL_C_WCHAR",
      [](void *buf, SQLLEN *octet, int32_t *err) {
        return ConvertCHAR("\xE9\x80", 2, 2, SQL_C_WCHAR, buf, 6, octet, err, 0, 0);
      },
      Ok(Units({0xE9, 0x20AC, 0}), 4));
}

// ---- 16-bit text cells ----------------------------------------------------------

struct WideCase {
  // Units rather than a string literal, so that surrogate pairs and characters outside ASCII can
  // be listed by value. No terminator is stored; the length is passed to the conversion
  // explicitly.
  std::vector<SQLWCHAR> text;
  int32_t ctype;
  SQLLEN bufLen;
  int scale, precision;
  Expect e;
};

// Gives one unit per input byte, which is right for ASCII. The unsigned cast keeps a byte from
// 0x80 up from being sign-extended into a unit such as 0xFFE9.
std::vector<SQLWCHAR> W(const char *s) {
  std::vector<SQLWCHAR> w;
  for (; *s; s++) w.push_back((unsigned char)*s);
  return w;
}

// U+00E9 takes two bytes in UTF-8 and the euro sign three. With a buffer of 5 there are 4 bytes
// for text, so the first fits and the second is left out whole. Binary targets are cut at the byte
// instead: 3 bytes of "abc" are 61 00 62, half a character included.
TEST_F(Conversions, WideTextCell) {
  // Number text drops a currency sign and commas without checking where the commas stand, so
  // "$1,5.25" is 15.25. A full-width digit (0xFF11) is not accepted as a digit. GUID text is
  // converted from narrow cells but refused as a restricted type from wide ones.
  const WideCase cases[] = {
      {W("abc"), SQL_C_CHAR, 4, 0, 0, Ok(Text("abc"), 3)},
      {W("abc"), SQL_C_CHAR, 3, 0, 0, Warn(E_TRUNCATED, Text("ab"), 3)},
      {W("abc"), SQL_C_CHAR, 0, 0, 0, Warn(E_TRUNCATED, "", 3)},
      {W("abc"), SQL_C_WCHAR, 8, 0, 0, Ok(WText("abc"), 6)},
      {W("abc"), SQL_C_WCHAR, 7, 0, 0, Warn(E_TRUNCATED, WText("ab"), 6)},
      {W("abc"), SQL_C_WCHAR, 6, 0, 0, Warn(E_TRUNCATED, WText("ab"), 6)},
      {W("abc"), SQL_C_WCHAR, 1, 0, 0, Warn(E_TRUNCATED, "", 6)},
      {W("abc"), SQL_C_BINARY, 6, 0, 0, Ok(WText("abc", false), 6)},
      {W("abc"), SQL_C_BINARY, 3, 0, 0, Warn(E_TRUNCATED, Bytes("a\0b", 3), 6)},
      // Non-ASCII into narrow text of the (UTF-8) code page: whole characters.
      {{0xE9, 0x20AC}, SQL_C_CHAR, 6, 0, 0, Ok(Text("\xC3\xA9\xE2\x82\xAC"), 5)},
      {{0xE9, 0x20AC}, SQL_C_CHAR, 5, 0, 0, Warn(E_TRUNCATED, Text("\xC3\xA9"), 5)},
      {{0xE9, 0x20AC}, SQL_C_CHAR, 2, 0, 0, Warn(E_TRUNCATED, Text(""), 5)},
      {{0xD83D, 0xDE00}, SQL_C_CHAR, 5, 0, 0, Ok(Text("\xF0\x9F\x98\x80"), 4)},
      // Numbers from 16-bit text.
      {W(" 42 "), SQL_C_LONG, 0, 0, 0, Ok(I32(42))},
      {W("-1"), SQL_C_ULONG, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {W("-1"), SQL_C_UBIGINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {W("2"), SQL_C_BIT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {W("$1,5.25"), SQL_C_DOUBLE, 0, 0, 0, Ok(F64(15.25))},
      {W("123.456"), SQL_C_NUMERIC, 0, 2, 0, Warn(E_FRACTIONAL, Num(6, 2, 1, 12345), 19)},
      {{0xFF11}, SQL_C_LONG, 0, 0, 0, Fail(E_ASSIGNMENT)},
      {W("01234567-89ab-CDEF-0123-456789abcdef"), SQL_C_GUID, 16, 0, 0, Fail(E_RESTRICTED_TYPE)},
      {W("2024-01-01"), SQL_C_TYPE_DATE, 6, 0, 0, Ok(Date(2024, 1, 1))},
      {W("{ts '2024-01-01 10:11:12'}"), SQL_C_TYPE_TIME, 6, 0, 0, Ok(Time(10, 11, 12))},
      {W("2024-1-1x"), SQL_C_TYPE_TIMESTAMP, 16, 0, 0, Fail(E_CAST_VALUE)},
      // A span of the server's TIME is no time of ODBC's: its sign is no
      // literal, its hours no time of day; neither is cut to one.
      {W("-01:00:00"), SQL_C_TYPE_TIME, 6, 0, 0, Fail(E_CAST_VALUE)},
      {W("100:00:00"), SQL_C_TYPE_TIME, 6, 0, 0, Fail(E_DATETIME_FORMAT)},
      {W("1"), SQL_C_INTERVAL_DAY, 0, 0, 0, Fail(E_RESTRICTED_TYPE)},
  };
  for (const auto &c : cases) {
    Check(
        std::string(CTypeName(c.ctype)) + " len " + std::to_string(c.bufLen) + " of " +
            std::to_string(c.text.size()) + " units",
        [&](void *buf, SQLLEN *octet, int32_t *err) {
          // The conversion counts its source in bytes, two per unit. Passing the number of units
          // would convert just the first half of the text.
          SQLLEN n = (SQLLEN)c.text.size() * 2;
          return ConvertWCHAR(c.text.data(), n, n, c.ctype, buf, c.bufLen, octet, err, c.scale,
                              c.precision);
        },
        c.e);
  }
}

TEST_F(Conversions, WideTextUnderSingleByteCodePage) {
  ASSERT_TRUE(kor_set_ansi_codepage(1252));
  // The third character has no place in code page 1252. It is replaced by a question mark and the
  // result is still a clean 0: a substitution raises no warning, unlike a truncation. The length
  // of 3 counts the replacement as an ordinary character.
  const SQLWCHAR text[] = {0xE9, 0x20AC, 0x4E2D};
  Check(
      "cp1252: a character the code page lacks becomes '?'",
      [&](void *buf, SQLLEN *octet, int32_t *err) {
        return ConvertWCHAR(text, 6, 6, SQL_C_CHAR, buf, 8, octet, err, 0, 0);
      },
      Ok(Text("\xE9\x80?"), 3));
}

// ---- Binary cells -------------------------------------------------------------------

TEST_F(Conversions, BinaryCell) {
  // As text each byte becomes two uppercase hexadecimal digits, and a pair is never split. A
  // narrow buffer of 6 has room for five digits and the terminator but gets "ABCD". The reported
  // length is that of the full text, 6 for narrow and 12 for wide targets. Targets other than text
  // and binary are refused.
  const unsigned char abcdef[] = {0xAB, 0xCD, 0xEF};
  struct {
    int32_t ctype;
    SQLLEN bufLen;
    Expect e;
  } cases[] = {
      {SQL_C_BINARY, 3, Ok(Bytes("\xAB\xCD\xEF"), 3)},
      {SQL_C_BINARY, 2, Warn(E_TRUNCATED, Bytes("\xAB\xCD"), 3)},
      {SQL_C_BINARY, 0, Warn(E_TRUNCATED, "", 3)},
      {SQL_C_CHAR, 7, Ok(Text("ABCDEF"), 6)},
      {SQL_C_CHAR, 6, Warn(E_TRUNCATED, Text("ABCD"), 6)},
      {SQL_C_CHAR, 1, Warn(E_TRUNCATED, Text(""), 6)},
      {SQL_C_CHAR, 0, Warn(E_TRUNCATED, "", 6)},
      {SQL_C_WCHAR, 14, Ok(WText("ABCDEF"), 12)},
      {SQL_C_WCHAR, 10, Warn(E_TRUNCATED, WText("ABCD"), 12)},
      {SQL_C_WCHAR, 1, Warn(E_TRUNCATED, "", 12)},
      {SQL_C_LONG, 4, Fail(E_RESTRICTED_TYPE)},
      {SQL_C_TYPE_DATE, 6, Fail(E_RESTRICTED_TYPE)},
      {SQL_C_GUID, 16, Fail(E_RESTRICTED_TYPE)},
  };
  for (const auto &c : cases) {
    Check(
        std::string(CTypeName(c.ctype)) + " len " + std::to_string(c.bufLen),
        [&](void *buf, SQLLEN *octet, int32_t *err) {
          // Takes neither scale nor precision, because none of the accepted targets is numeric.
          return ConvertBINARY(abcdef, 3, 3, c.ctype, buf, c.bufLen, octet, err);
        },
        c.e);
  }
}

// ---- Integer cells ------------------------------------------------------------------

enum Cell { BIT, TINYINT, UTINYINT, SMALLINT, USMALLINT, INTEGER, UINTEGER };

struct IntCase {
  Cell cell;
  // Wide enough for the whole range of UINTEGER as well as for negative values. ConvertIntCell()
  // cuts it down to the width of the cell.
  int64_t value;
  int32_t ctype;
  SQLLEN bufLen;
  int scale, precision;
  Expect e;
};

// The integer conversions take the raw bits as an unsigned number plus a flag that says how to
// read them. An INTEGER of -1 is passed as 0xFFFFFFFF with true, while UINTEGER 4294967295 passes
// the same bits with false. The flag is all that separates a value to refuse from one to deliver.
int16_t ConvertIntCell(Cell cell, int64_t v, int32_t ctype, void *buf, SQLLEN len, SQLLEN *octet,
                       int32_t *err, int scale, int precision) {
  switch (cell) {
    // A bit cell has no conversion of its own: it goes through the byte conversion as an unsigned
    // value, exactly as UTINYINT does.
    case BIT: return ConvertBYTE((uint8_t)v, false, ctype, buf, len, octet, err, scale, precision);
    case TINYINT:
      return ConvertBYTE((uint8_t)v, true, ctype, buf, len, octet, err, scale, precision);
    case UTINYINT:
      return ConvertBYTE((uint8_t)v, false, ctype, buf, len, octet, err, scale, precision);
    case SMALLINT:
      return ConvertSHORT((uint16_t)v, true, ctype, buf, len, octet, err, scale, precision);
    case USMALLINT:
      return ConvertSHORT((uint16_t)v, false, ctype, buf, len, octet, err, scale, precision);
    case INTEGER:
      return ConvertLONG((uint32_t)v, true, ctype, buf, len, octet, err, scale, precision);
    case UINTEGER:
      return ConvertLONG((uint32_t)v, false, ctype, buf, len, octet, err, scale, precision);
  }
  // Reached when a cell kind has no case above. No row expects -2, so such a kind fails its test
  // instead of passing unnoticed.
  return -2;
}

TEST_F(Conversions, IntegerCells) {
  // Integer text is never cut, since "123" for 12345 would be a wrong number. A buffer of 5 lacks
  // room for the terminator and fails, but still reports the length 5. A length of 0 counts as a
  // question for the size and is a warning. NUMERIC scales the value up: -123 at scale 2 is
  // magnitude 12300 with sign 0. 16777217 becomes 16777216 as a float without a warning.
  const IntCase cases[] = {
      {USMALLINT, 65535, SQL_C_SSHORT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {USMALLINT, 65535, SQL_C_TINYINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {USMALLINT, 65535, SQL_C_USHORT, 0, 0, 0, Ok(I16(65535))},
      {USMALLINT, 65535, SQL_C_NUMERIC, 0, 0, 0, Ok(Num(4, 0, 1, 65535), 19)},
      {USMALLINT, 32767, SQL_C_SHORT, 0, 0, 0, Ok(I16(32767))},
      // A negative number has no unsigned form, however wide the buffer.
      {INTEGER, -1, SQL_C_ULONG, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {INTEGER, -1, SQL_C_UBIGINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {INTEGER, -1, SQL_C_UTINYINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {INTEGER, -1, SQL_C_USHORT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {INTEGER, -1, SQL_C_SBIGINT, 0, 0, 0, Ok(I64((uint64_t)-1))},
      {INTEGER, -1, SQL_C_CHAR, 10, 0, 0, Ok(Text("-1"), 2)},
      {INTEGER, -1, SQL_C_WCHAR, 10, 0, 0, Ok(WText("-1"), 4)},
      // An integer's text loses no digit: 22003 when it does not fit.
      {INTEGER, 12345, SQL_C_CHAR, 3, 0, 0, Fail(E_OUT_OF_RANGE, 5)},
      {INTEGER, 12345, SQL_C_CHAR, 5, 0, 0, Fail(E_OUT_OF_RANGE, 5)},
      {INTEGER, 12345, SQL_C_CHAR, 6, 0, 0, Ok(Text("12345"), 5)},
      {INTEGER, 12345, SQL_C_CHAR, 0, 0, 0, Warn(E_TRUNCATED, "", 5)},
      {INTEGER, -12345, SQL_C_WCHAR, 13, 0, 0, Fail(E_OUT_OF_RANGE, 12)},
      {INTEGER, -12345, SQL_C_WCHAR, 14, 0, 0, Ok(WText("-12345"), 12)},
      {INTEGER, -70000, SQL_C_SHORT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {INTEGER, -32768, SQL_C_SHORT, 0, 0, 0, Ok(I16(-32768))},
      {INTEGER, 7, SQL_C_BIT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {INTEGER, 1, SQL_C_BIT, 0, 0, 0, Ok(I8(1))},
      {INTEGER, -5, SQL_C_DOUBLE, 0, 0, 0, Ok(F64(-5.0))},
      {INTEGER, 16777217, SQL_C_FLOAT, 0, 0, 0, Ok(F32(16777216.0f))},
      {INTEGER, -123, SQL_C_NUMERIC, 0, 2, 0, Ok(Num(9, 2, 0, 12300), 19)},
      {INTEGER, 0x01020304, SQL_C_BINARY, 4, 0, 0, Ok(Bytes("\x04\x03\x02\x01"), 4)},
      {INTEGER, 0x01020304, SQL_C_BINARY, 2, 0, 0, Fail(E_OUT_OF_RANGE, 4)},
      {INTEGER, 0x01020304, SQL_C_BINARY, 0, 0, 0, Warn(E_TRUNCATED, "", 4)},
      {INTEGER, 1, SQL_C_TYPE_DATE, 6, 0, 0, Fail(E_RESTRICTED_TYPE)},
      {INTEGER, 1, SQL_C_GUID, 16, 0, 0, Fail(E_RESTRICTED_TYPE)},
      {UINTEGER, 2147483648LL, SQL_C_LONG, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {UINTEGER, 2147483648LL, SQL_C_SBIGINT, 0, 0, 0, Ok(I64(2147483648ull))},
      {UINTEGER, 4294967295LL, SQL_C_CHAR, 16, 0, 0, Ok(Text("4294967295"), 10)},
      {UINTEGER, 4294967295LL, SQL_C_ULONG, 0, 0, 0, Ok(I32(4294967295LL))},
      {SMALLINT, -1, SQL_C_USHORT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {SMALLINT, -1, SQL_C_ULONG, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {SMALLINT, -129, SQL_C_TINYINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {SMALLINT, 255, SQL_C_UTINYINT, 0, 0, 0, Ok(I8(255))},
      {SMALLINT, 0x0102, SQL_C_BINARY, 2, 0, 0, Ok(Bytes("\x02\x01"), 2)},
      {TINYINT, -1, SQL_C_USHORT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {TINYINT, -1, SQL_C_UTINYINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {TINYINT, -1, SQL_C_STINYINT, 0, 0, 0, Ok(I8(-1))},
      {TINYINT, -1, SQL_C_SLONG, 0, 0, 0, Ok(I32(-1))},
      {TINYINT, -1, SQL_C_BIT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {TINYINT, -100, SQL_C_CHAR, 8, 0, 0, Ok(Text("-100"), 4)},
      {TINYINT, -100, SQL_C_NUMERIC, 0, 0, 0, Ok(Num(2, 0, 0, 100), 19)},
      {UTINYINT, 200, SQL_C_STINYINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {UTINYINT, 127, SQL_C_TINYINT, 0, 0, 0, Ok(I8(127))},
      {UTINYINT, 200, SQL_C_UTINYINT, 0, 0, 0, Ok(I8(200))},
      {UTINYINT, 200, SQL_C_CHAR, 8, 0, 0, Ok(Text("200"), 3)},
      {BIT, 1, SQL_C_BIT, 0, 0, 0, Ok(I8(1))},
      {BIT, 1, SQL_C_BINARY, 1, 0, 0, Ok(I8(1), 1)},
  };
  // Indexed by the Cell value, so the order must follow the enum. A new cell kind needs an entry
  // here and in the copy in the next test.
  const char *names[] = {"BIT",       "TINYINT", "UTINYINT", "SMALLINT",
                         "USMALLINT", "INTEGER", "UINTEGER"};
  for (const auto &c : cases) {
    Check(
        std::string(names[c.cell]) + " " + std::to_string(c.value) + " as " + CTypeName(c.ctype),
        [&](void *buf, SQLLEN *octet, int32_t *err) {
          return ConvertIntCell(c.cell, c.value, c.ctype, buf, c.bufLen, octet, err, c.scale,
                                c.precision);
        },
        c.e);
  }
}

// Every signed integer cell into every unsigned C type: a negative value
// fails whatever the widths (nothing written), 0 and the largest value of
// the cell are delivered; the unsigned cells' largest values too.
TEST_F(Conversions, NegativeIntegerCellsHaveNoUnsignedForm) {
  struct Target {
    int32_t ctype;
    int bits;
  } targets[] = {{SQL_C_UTINYINT, 8}, {SQL_C_USHORT, 16}, {SQL_C_ULONG, 32}, {SQL_C_UBIGINT, 64}};
  struct Source {
    Cell cell;
    // The width of the cell's value range, from which the limits below are computed. BIT has 1,
    // which makes its largest value 1 although it is passed as a byte.
    int bits;
    bool isSigned;
  } sources[] = {{TINYINT, 8, true},   {SMALLINT, 16, true},   {INTEGER, 32, true},
                 {UTINYINT, 8, false}, {USMALLINT, 16, false}, {UINTEGER, 32, false},
                 {BIT, 1, false}};
  const char *names[] = {"BIT",       "TINYINT", "UTINYINT", "SMALLINT",
                         "USMALLINT", "INTEGER", "UINTEGER"};
  for (const Source &src : sources) {
    // For a signed 8-bit cell this is 2^7 - 1 = 127, for an unsigned 32-bit one 2^32 - 1. Shifting
    // a 64-bit one keeps the latter from overflowing.
    const int64_t top =
        src.isSigned ? (int64_t(1) << (src.bits - 1)) - 1 : (int64_t(1) << src.bits) - 1;
    const int64_t bottom = src.isSigned ? -(int64_t(1) << (src.bits - 1)) : 0;
    for (const Target &t : targets) {
      // The lowest value, two small negatives, zero and the largest value. The small negatives
      // matter because, reinterpreted as unsigned, they would turn into large positive numbers
      // that a wider target could hold.
      for (int64_t v : {bottom, int64_t(-6), int64_t(-1), int64_t(0), top}) {
        // An unsigned cell has 0 as its lowest value and cannot hold -6 or -1. Without the skip
        // the cast to the cell's type would turn them into other numbers and the expectation would
        // not match.
        if (v < bottom) continue;
        Bytes want;
        // Builds the expected value from its low bytes upwards, as many as the target has: 255 for
        // a 16-bit target is FF 00. For values that do not fit the string is built but not used.
        for (int i = 0; i < t.bits / 8; ++i) want += char(uint64_t(v) >> (8 * i));
        // The 64-bit case is tested first because shifting a 64-bit number by 64 is undefined, and
        // a non-negative int64_t fits there anyway. For the rest the limit is exclusive: 65535
        // passes for 16 bits (65535 < 65536) and fails for 8 (65535 >= 256).
        const bool fits = v >= 0 && (t.bits == 64 || v < (int64_t(1) << t.bits));
        Check(
            std::string(names[src.cell]) + " " + std::to_string(v) + " as " + CTypeName(t.ctype),
            [&](void *buf, SQLLEN *octet, int32_t *err) {
              return ConvertIntCell(src.cell, v, t.ctype, buf, 0, octet, err, 0, 0);
            },
            fits ? Ok(want) : Fail(E_OUT_OF_RANGE));
      }
    }
  }
}

// ---- Floating cells ------------------------------------------------------------------

struct FloatCase {
  // Chooses between the float and the double conversion. The value is stored as a double in both
  // cases, which loses nothing: a literal such as 127.9f widens exactly and is cast back to the
  // same float before the call.
  bool isFloat;
  double value;
  int32_t ctype;
  SQLLEN bufLen;
  int scale, precision;
  Expect e;
};

TEST_F(Conversions, FloatingCells) {
  // Both limits are powers of two and therefore exact as doubles. The largest signed and unsigned
  // 64-bit integers are not: converted to double they round up to these very limits, so a range
  // check has to use "less than" against them.
  const double two63 = 9223372036854775808.0, two64 = 18446744073709551616.0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Doubles just below 2^63 are 1024 apart and just below 2^64 they are 2048 apart, which gives
  // the two largest passing values. The fraction is dropped before the range check for integers,
  // so -0.5 becomes 0 with a warning, while a bit target refuses it. 1e300 cut to 9 characters
  // keeps its five-character exponent and has four left for "1.00"; with room for 5 in all, no
  // digit fits and it fails.
  const FloatCase cases[] = {
      // Integer targets take the whole part: a fraction it drops is 01S07,
      // whole digits that do not fit are 22003, as for the same number in
      // text.
      {false, 126.9, SQL_C_TINYINT, 0, 0, 0, Warn(E_FRACTIONAL, I8(126), 1)},
      {false, -128.0, SQL_C_TINYINT, 0, 0, 0, Ok(I8(-128))},
      {false, 127.9, SQL_C_TINYINT, 0, 0, 0, Warn(E_FRACTIONAL, I8(127), 1)},
      {true, 127.9f, SQL_C_STINYINT, 0, 0, 0, Warn(E_FRACTIONAL, I8(127), 1)},
      {false, 128.0, SQL_C_STINYINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {false, -128.5, SQL_C_STINYINT, 0, 0, 0, Warn(E_FRACTIONAL, I8(-128), 1)},
      {false, -129.0, SQL_C_STINYINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {false, 255.0, SQL_C_UTINYINT, 0, 0, 0, Ok(I8(255))},
      {false, 255.5, SQL_C_UTINYINT, 0, 0, 0, Warn(E_FRACTIONAL, I8(255), 1)},
      {false, 256.0, SQL_C_UTINYINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {false, -0.5, SQL_C_UTINYINT, 0, 0, 0, Warn(E_FRACTIONAL, I8(0), 1)},
      {false, -1.0, SQL_C_UTINYINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {false, 32767.5, SQL_C_SSHORT, 0, 0, 0, Warn(E_FRACTIONAL, I16(32767), 2)},
      {false, -32769.0, SQL_C_SHORT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {false, 65535.0, SQL_C_USHORT, 0, 0, 0, Ok(I16(65535))},
      {false, 65535.9, SQL_C_USHORT, 0, 0, 0, Warn(E_FRACTIONAL, I16(65535), 2)},
      {false, 2147483647.0, SQL_C_LONG, 0, 0, 0, Ok(I32(INT32_MAX))},
      {false, 2147483647.5, SQL_C_LONG, 0, 0, 0, Warn(E_FRACTIONAL, I32(INT32_MAX), 4)},
      {false, 2147483648.0, SQL_C_LONG, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {false, -2147483648.9, SQL_C_SLONG, 0, 0, 0, Warn(E_FRACTIONAL, I32(INT32_MIN), 4)},
      {false, -2147483649.0, SQL_C_SLONG, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {false, 4294967295.0, SQL_C_ULONG, 0, 0, 0, Ok(I32(4294967295LL))},
      {false, 4294967295.5, SQL_C_ULONG, 0, 0, 0, Warn(E_FRACTIONAL, I32(4294967295LL), 4)},
      {false, 4294967296.0, SQL_C_ULONG, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {false, -0.75, SQL_C_UBIGINT, 0, 0, 0, Warn(E_FRACTIONAL, I64(0), 8)},
      {false, -1234.5, SQL_C_SBIGINT, 0, 0, 0, Warn(E_FRACTIONAL, I64((uint64_t)-1234), 8)},
      {false, std::numeric_limits<double>::infinity(), SQL_C_SLONG, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      // The 2^63 and 2^64 bounds: the largest doubles below them pass.
      {false, two63, SQL_C_SBIGINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {false, 9223372036854774784.0, SQL_C_SBIGINT, 0, 0, 0, Ok(I64(9223372036854774784ull))},
      {false, -two63, SQL_C_SBIGINT, 0, 0, 0, Ok(I64(0x8000000000000000ull))},
      {false, two64, SQL_C_UBIGINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {false, 18446744073709549568.0, SQL_C_UBIGINT, 0, 0, 0, Ok(I64(18446744073709549568ull))},
      {false, -1.0, SQL_C_UBIGINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {false, nan, SQL_C_LONG, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {false, nan, SQL_C_SBIGINT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      // A bit: 0 and 1 as they are, 0 < x < 2 without its fraction (01S07),
      // anything below 0 or from 2 on 22003.
      {false, 0.5, SQL_C_BIT, 0, 0, 0, Warn(E_FRACTIONAL, I8(0), 1)},
      {false, 1.0, SQL_C_BIT, 0, 0, 0, Ok(I8(1))},
      {false, 0.0, SQL_C_BIT, 0, 0, 0, Ok(I8(0))},
      {false, 1.5, SQL_C_BIT, 0, 0, 0, Warn(E_FRACTIONAL, I8(1), 1)},
      {true, 1.999f, SQL_C_BIT, 0, 0, 0, Warn(E_FRACTIONAL, I8(1), 1)},
      {false, 2.0, SQL_C_BIT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {false, -0.5, SQL_C_BIT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {false, nan, SQL_C_BIT, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      // Text: 17 digits for a double, 8 for a float.
      {false, 0.1, SQL_C_CHAR, 32, 0, 0, Ok(Text("0.10000000000000001"), 19)},
      {true, 0.1f, SQL_C_CHAR, 32, 0, 0, Ok(Text("0.1"), 3)},
      {false, 100.0, SQL_C_CHAR, 32, 0, 0, Ok(Text("100"), 3)},
      {false, -0.25, SQL_C_CHAR, 32, 0, 0, Ok(Text("-0.25"), 5)},
      {false, 1e300, SQL_C_WCHAR, 64, 0, 0, Ok(WText("1.0000000000000001e+300"), 46)},
      // Only fraction digits may be cut (01004), an exponent stays; whole
      // digits that do not fit are 22003.
      {false, 0.1, SQL_C_CHAR, 5, 0, 0, Warn(E_TRUNCATED, Text("0.10"), 19)},
      {false, 1234.5, SQL_C_CHAR, 4, 0, 0, Fail(E_OUT_OF_RANGE, 6)},
      {false, 1234.5, SQL_C_CHAR, 5, 0, 0, Warn(E_TRUNCATED, Text("1234"), 6)},
      {false, 1234.5, SQL_C_CHAR, 6, 0, 0, Warn(E_TRUNCATED, Text("1234"), 6)},
      {false, -0.25, SQL_C_CHAR, 2, 0, 0, Fail(E_OUT_OF_RANGE, 5)},
      {false, -0.25, SQL_C_WCHAR, 10, 0, 0, Warn(E_TRUNCATED, WText("-0.2"), 10)},
      {false, -0.25, SQL_C_WCHAR, 8, 0, 0, Warn(E_TRUNCATED, WText("-0"), 10)},
      {false, 1e300, SQL_C_CHAR, 10, 0, 0, Warn(E_TRUNCATED, Text("1.00e+300"), 23)},
      {false, 1e300, SQL_C_CHAR, 7, 0, 0, Warn(E_TRUNCATED, Text("1e+300"), 23)},
      {false, 1e300, SQL_C_CHAR, 6, 0, 0, Fail(E_OUT_OF_RANGE, 23)},
      {false, 1.5, SQL_C_FLOAT, 0, 0, 0, Ok(F32(1.5f))},
      {true, 0.1f, SQL_C_DOUBLE, 0, 0, 0, Ok(F64((double)0.1f))},
      {false, 1.5, SQL_C_BINARY, 8, 0, 0, Ok(F64(1.5), 8)},
      {false, 1.5, SQL_C_BINARY, 4, 0, 0, Fail(E_OUT_OF_RANGE, 8)},
      {true, 1.5, SQL_C_BINARY, 4, 0, 0, Ok(F32(1.5f), 4)},
      // NUMERIC from a double.
      {false, 12.5, SQL_C_NUMERIC, 0, 2, 0, Ok(Num(15, 2, 1, 1250), 19)},
      {false, 12.5, SQL_C_NUMERIC, 0, 2, 18, Warn(E_FRACTIONAL, Num(18, 2, 1, 1250), 19)},
      {false, -12.5, SQL_C_NUMERIC, 0, 0, 0, Warn(E_FRACTIONAL, Num(15, 0, 0, 12), 19)},
      // Digits the scale keeps are exact (0.29 x 100 is 28.999999999999996
      // as a double); digits it drops are 01S07.
      {false, 0.29, SQL_C_NUMERIC, 0, 2, 0, Ok(Num(15, 2, 1, 29), 19)},
      {false, 1.1, SQL_C_NUMERIC, 0, 1, 0, Ok(Num(15, 1, 1, 11), 19)},
      {false, 12.345, SQL_C_NUMERIC, 0, 2, 0, Warn(E_FRACTIONAL, Num(15, 2, 1, 1234), 19)},
      {true, 0.1f, SQL_C_NUMERIC, 0, 1, 0, Ok(Num(7, 1, 1, 1), 19)},
      {true, 0.3f, SQL_C_NUMERIC, 0, 4, 0, Ok(Num(7, 4, 1, 3000), 19)},
      {true, 2.5f, SQL_C_NUMERIC, 0, 1, 0, Ok(Num(7, 1, 1, 25), 19)},
      {false, 4294967296.0, SQL_C_NUMERIC, 0, 0, 0, Ok(Num(15, 0, 1, {0, 0, 0, 0, 1}), 19)},
      {false, 65536.0 * 65536.0 * 65536.0, SQL_C_NUMERIC, 0, 0, 0,
       Ok(Num(15, 0, 1, {0, 0, 0, 0, 0, 0, 1}), 19)},
      {false, 1e30, SQL_C_NUMERIC, 0, 9, 0, Fail(E_OUT_OF_RANGE)},
      {false, 1e16, SQL_C_NUMERIC, 0, 0, 18, Fail(E_OUT_OF_RANGE)},
      // Beyond the structure's 128 bits, and NaN: out of range, not garbage.
      {false, 5e38, SQL_C_NUMERIC, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {false, nan, SQL_C_NUMERIC, 0, 0, 0, Fail(E_OUT_OF_RANGE)},
      {false, std::numeric_limits<double>::infinity(), SQL_C_NUMERIC, 0, 0, 0,
       Fail(E_OUT_OF_RANGE)},
      {false, 1.0, SQL_C_TYPE_DATE, 6, 0, 0, Fail(E_RESTRICTED_TYPE)},
      {false, 1.0, SQL_C_GUID, 16, 0, 0, Fail(E_RESTRICTED_TYPE)},
  };
  for (const auto &c : cases) {
    Check(
        std::string(c.isFloat ? "float " : "double ") + std::to_string(c.value) + " as " +
            CTypeName(c.ctype),
        [&](void *buf, SQLLEN *octet, int32_t *err) {
          // The cast back to float matters for values such as 0.1f: the float conversion works
          // with the digits a float can hold and prints "0.1", while the double conversion shows
          // 17 digits.
          return c.isFloat ? ConvertFLOAT((float)c.value, c.ctype, buf, c.bufLen, octet, err,
                                          c.scale, c.precision)
                           : ConvertDOUBLE(c.value, c.ctype, buf, c.bufLen, octet, err, c.scale,
                                           c.precision);
        },
        c.e);
  }
}

// A number reaches an integer or bit buffer alike whether it came as text
// (a text row, a DECIMAL) or as a double or float (a binary row): the same
// result, warning or error, and bytes, for every integer C type.
TEST_F(Conversions, NumbersAgreeAsTextAndAsFloatingCells) {
  // States no expected results, just pairs that must behave alike; the absolute results are in the
  // tables above. The values lie around the limits of the integer types. 1e19 fits an unsigned
  // 64-bit target but not a signed one, and 2e19 fits neither.
  const struct {
    const char *text;
    double value;
  } numbers[] = {{"127.9", 127.9},
                 {"126.9", 126.9},
                 {"-128.9", -128.9},
                 {"128", 128.0},
                 {"255.5", 255.5},
                 {"-0.5", -0.5},
                 {"0.5", 0.5},
                 {"1.5", 1.5},
                 {"1", 1.0},
                 {"2", 2.0},
                 {"-1", -1.0},
                 {"32767.5", 32767.5},
                 {"-32768.25", -32768.25},
                 {"65535.75", 65535.75},
                 {"2147483647.5", 2147483647.5},
                 {"-2147483648.5", -2147483648.5},
                 {"4294967295.5", 4294967295.5},
                 {"4294967296", 4294967296.0},
                 {"1e18", 1e18},
                 {"1e19", 1e19},
                 {"2e19", 2e19},
                 {"-1e18", -1e18}};
  const int32_t ctypes[] = {SQL_C_BIT,   SQL_C_TINYINT, SQL_C_STINYINT, SQL_C_UTINYINT,
                            SQL_C_SHORT, SQL_C_SSHORT,  SQL_C_USHORT,   SQL_C_LONG,
                            SQL_C_SLONG, SQL_C_ULONG,   SQL_C_SBIGINT,  SQL_C_UBIGINT};
  for (const auto &n : numbers) {
    for (int32_t ctype : ctypes) {
      SCOPED_TRACE(std::string(n.text) + " as " + CTypeName(ctype));
      // One target for each route: a for text, b for double and c for float. Sixteen bytes leave
      // room behind the widest target of 8, so the fill bytes after the value take part in the
      // comparison.
      unsigned char a[16], b[16], c[16];
      std::memset(a, kFill, sizeof a);
      std::memset(b, kFill, sizeof b);
      std::memset(c, kFill, sizeof c);
      SQLLEN la = kNotWritten, lb = kNotWritten, lc = kNotWritten;
      int32_t ea = kClean, eb = kClean, ec = kClean;
      const int16_t ra =
          ConvertCHAR(n.text, SQLLEN(std::strlen(n.text)), 0, ctype, a, 0, &la, &ea, 0, 0, nullptr);
      const int16_t rb = ConvertDOUBLE(n.value, ctype, b, 0, &lb, &eb, 0, 0);
      // The text route serves as the reference for the other two, so a failure here shows a
      // disagreement and not which side is at fault.
      EXPECT_EQ(rb, ra);
      EXPECT_EQ(eb, ea);
      EXPECT_EQ(lb, la);
      EXPECT_EQ(Hex(Bytes((const char *)b, sizeof b)), Hex(Bytes((const char *)a, sizeof a)));
      // A float that holds the number exactly goes the same way.
      if (double(float(n.value)) == n.value) {
        // Values such as 127.9 change when rounded to a float and are a different number from the
        // text, so they are left out. 255.5 is exact in both types and is tried here.
        const int16_t rc = ConvertFLOAT(float(n.value), ctype, c, 0, &lc, &ec, 0, 0);
        EXPECT_EQ(rc, ra);
        EXPECT_EQ(ec, ea);
        EXPECT_EQ(Hex(Bytes((const char *)c, sizeof c)), Hex(Bytes((const char *)a, sizeof a)));
      }
    }
  }
}

TEST(DoubleToNumeric, LargeValueBytesMatchTheMagnitude) {
  // 3e38 lies below 2^128: every byte must be the exact binary magnitude of
  // the double 3e38 (a power-of-two multiple, so the bytes are exact).
  SQL_NUMERIC_STRUCT ns;
  int32_t err = 0;
  ASSERT_EQ(DoubleToNumeric(3e38, &ns, 0, 15, &err), 0);
  EXPECT_EQ(err, 0);
  double back = 0;
  // Starts with the highest byte, as the value is stored low byte first. A double has 53
  // significant bits, so when the bytes match, every intermediate value fits a double without
  // rounding and the comparison below can ask for equality.
  for (int i = 15; i >= 0; i--) back = back * 256 + ns.val[i];
  EXPECT_EQ(back, 3e38);
}

TEST(PowerOfAndFormat, Basics) {
  // Exact comparison is fine here, since 1000, 0.25 and 1 are all exact as doubles. The exponents
  // cover the positive, the negative and the zero case.
  EXPECT_EQ(PowerOf(10, 3), 1000.0);
  EXPECT_EQ(PowerOf(2, -2), 0.25);
  EXPECT_EQ(PowerOf(7, 0), 1.0);
  char buf[32] = "12.";
  TrimTrailingDot(buf);
  EXPECT_STREQ(buf, "12");
  // The second call gets text without a dot and must leave it alone, so callers may trim without
  // looking first.
  TrimTrailingDot(buf);
  EXPECT_STREQ(buf, "12");
  // The argument 8 counts significant digits, so the leading zero is not one of them: 0.33333333
  // has eight threes. The return value is the text length without the terminator, 2 + 8 = 10.
  EXPECT_EQ(FormatDouble(buf, sizeof buf, 8, 1.0 / 3), 10);
  EXPECT_STREQ(buf, "0.33333333");
}

// ---- Date and time cells ------------------------------------------------------------

TEST_F(Conversions, DateCell) {
  // A date's text is delivered whole or not at all: it needs 11 bytes, and with 10 it fails while
  // still reporting its length of 10. A length of 0 is the size question again and gives a
  // warning. Converted to a timestamp, the date gets midnight and a zero fraction.
  DATE_STRUCT leap = {2024, 2, 29};
  // Fields outside the calendar must not widen the text beyond its ten characters: month 123 is
  // written as 99 and the year -5 as 0005 without a sign.
  DATE_STRUCT odd = {-5, 123, 7};
  struct {
    const DATE_STRUCT *d;
    int32_t ctype;
    SQLLEN bufLen;
    Expect e;
  } cases[] = {
      {&leap, SQL_C_CHAR, 11, Ok(Text("2024-02-29"), 10)},
      {&leap, SQL_C_CHAR, 10, Fail(E_OUT_OF_RANGE, 10)},
      {&leap, SQL_C_CHAR, 0, Warn(E_TRUNCATED, "", 10)},
      {&leap, SQL_C_WCHAR, 22, Ok(WText("2024-02-29"), 20)},
      {&leap, SQL_C_WCHAR, 21, Fail(E_OUT_OF_RANGE, 20)},
      {&odd, SQL_C_CHAR, 11, Ok(Text("0005-99-07"), 10)},
      {&leap, SQL_C_DATE, 0, Ok(Date(2024, 2, 29))},
      {&leap, SQL_C_TYPE_DATE, 0, Ok(Date(2024, 2, 29))},
      {&leap, SQL_C_TIMESTAMP, 0, Ok(Stamp(2024, 2, 29, 0, 0, 0, 0))},
      {&leap, SQL_C_TYPE_TIMESTAMP, 0, Ok(Stamp(2024, 2, 29, 0, 0, 0, 0))},
      {&leap, SQL_C_BINARY, 6, Ok(Date(2024, 2, 29), 6)},
      {&leap, SQL_C_BINARY, 4, Fail(E_OUT_OF_RANGE, 6)},
      {&leap, SQL_C_TIME, 6, Fail(E_RESTRICTED_TYPE)},
      {&leap, SQL_C_TYPE_TIME, 6, Fail(E_RESTRICTED_TYPE)},
      {&leap, SQL_C_LONG, 4, Fail(E_RESTRICTED_TYPE)},
      {&leap, SQL_C_NUMERIC, 19, Fail(E_RESTRICTED_TYPE)},
  };
  for (const auto &c : cases) {
    Check(
        std::string("date as ") + CTypeName(c.ctype) + " len " + std::to_string(c.bufLen),
        [&](void *buf, SQLLEN *octet, int32_t *err) {
          return ConvertDATE(c.d, c.ctype, buf, c.bufLen, octet, err);
        },
        c.e);
  }
}

TEST_F(Conversions, TimeCell) {
  DsTime t = {13, 5, 9, 0, 0};
  // Not a time of day, but still printable: the second 100 is held down to 99 to stay within two
  // digits, while 25 and 61 are written as they are.
  DsTime odd = {25, 61, 100, 0, 0};
  // The fourth field is the sign and the last one the fraction, so this is a span of minus one and
  // a half hours and half a second.
  DsTime neg = {1, 30, 0, 1, 500000000};
  DsTime big = {838, 59, 59, 0, 0};
  DsTime frac = {23, 59, 59, 0, 123456000};
  struct {
    const DsTime *t;
    // The number of fraction digits to show at least, not at most. With 3, a fraction of 123456000
    // still prints .123456, just without its trailing zeros, and with 2 a whole second prints .00.
    // With 0 no fraction is printed, and for text that omission raises no warning.
    uint16_t scale;
    int32_t ctype;
    SQLLEN bufLen;
    Expect e;
  } cases[] = {
      {&t, 0, SQL_C_CHAR, 9, Ok(Text("13:05:09"), 8)},
      {&t, 0, SQL_C_CHAR, 8, Fail(E_OUT_OF_RANGE, 8)},
      {&t, 0, SQL_C_WCHAR, 18, Ok(WText("13:05:09"), 16)},
      {&odd, 0, SQL_C_CHAR, 9, Ok(Text("25:61:99"), 8)},
      // Spans keep their sign, every digit of their hours and the
      // column's fraction digits.
      {&neg, 0, SQL_C_CHAR, 16, Ok(Text("-01:30:00"), 9)},
      {&neg, 6, SQL_C_CHAR, 32, Ok(Text("-01:30:00.500000"), 16)},
      {&neg, 6, SQL_C_WCHAR, 64, Ok(WText("-01:30:00.500000"), 32)},
      {&big, 0, SQL_C_CHAR, 16, Ok(Text("838:59:59"), 9)},
      {&frac, 3, SQL_C_CHAR, 16, Ok(Text("23:59:59.123456"), 15)},
      // A buffer of 9 or more ("hh:mm:ss" and the terminator) takes what
      // fits, with 01004 and the whole length; a smaller one nothing.
      {&frac, 3, SQL_C_CHAR, 12, Warn(E_TRUNCATED, Text("23:59:59.12"), 15)},
      {&frac, 3, SQL_C_CHAR, 9, Warn(E_TRUNCATED, Text("23:59:59"), 15)},
      {&big, 0, SQL_C_CHAR, 9, Warn(E_TRUNCATED, Text("838:59:5"), 9)},
      {&neg, 6, SQL_C_CHAR, 9, Warn(E_TRUNCATED, Text("-01:30:0"), 16)},
      {&neg, 6, SQL_C_WCHAR, 18, Warn(E_TRUNCATED, WText("-01:30:0"), 32)},
      {&neg, 6, SQL_C_CHAR, 8, Fail(E_OUT_OF_RANGE, 16)},
      {&neg, 6, SQL_C_WCHAR, 17, Fail(E_OUT_OF_RANGE, 32)},
      {&t, 2, SQL_C_CHAR, 16, Ok(Text("13:05:09.00"), 11)},
      {&t, 0, SQL_C_TIME, 0, Ok(Time(13, 5, 9))},
      {&t, 0, SQL_C_TYPE_TIME, 0, Ok(Time(13, 5, 9))},
      // A time structure has no fraction: one the time has is dropped.
      {&frac, 6, SQL_C_TYPE_TIME, 0, Warn(E_FRACTIONAL, Time(23, 59, 59), 6)},
      {&frac, 0, SQL_C_TIME, 0, Warn(E_FRACTIONAL, Time(23, 59, 59), 6)},
      // Outside a time of day there is no such value.
      {&neg, 0, SQL_C_TYPE_TIME, 0, Fail(E_DATE_OVERFLOW)},
      {&big, 0, SQL_C_TIME, 0, Fail(E_DATE_OVERFLOW)},
      {&big, 0, SQL_C_TYPE_TIMESTAMP, 0, Fail(E_DATE_OVERFLOW)},
      {&t, 0, SQL_C_BINARY, 6, Ok(Time(13, 5, 9), 6)},
      {&t, 0, SQL_C_BINARY, 4, Fail(E_OUT_OF_RANGE, 6)},
      {&t, 0, SQL_C_DATE, 6, Fail(E_RESTRICTED_TYPE)},
      {&t, 0, SQL_C_TYPE_DATE, 6, Fail(E_RESTRICTED_TYPE)},
      {&t, 0, SQL_C_DOUBLE, 8, Fail(E_RESTRICTED_TYPE)},
  };
  for (const auto &c : cases) {
    Check(
        std::string("time as ") + CTypeName(c.ctype) + " len " + std::to_string(c.bufLen),
        [&](void *buf, SQLLEN *octet, int32_t *err) {
          // The scale shapes the text alone. A time structure has no room for a fraction, so a
          // non-zero one raises the warning even when the column's scale is 0.
          return ConvertTIME(c.t, c.ctype, buf, c.bufLen, octet, c.scale, err);
        },
        c.e);
  }
}

TEST_F(Conversions, TimestampCell) {
  TIMESTAMP_STRUCT ts = {2024, 1, 2, 3, 4, 5, 120000000};
  TIMESTAMP_STRUCT full = {2024, 1, 2, 3, 4, 5, 123456789};
  TIMESTAMP_STRUCT zero = {2024, 1, 2, 3, 4, 5, 0};
  TIMESTAMP_STRUCT midnight = {2024, 1, 2, 0, 0, 0, 0};
  struct {
    const TIMESTAMP_STRUCT *ts;
    // The minimum number of fraction digits: 120000000 prints as .120 with 3 and as .12 with 1.
    // When text is cut, a dot with no digit behind it goes too, so a buffer of 21 holds the same
    // 19 characters as one of 20. A wide buffer of 46 bytes holds 22 characters and the
    // terminator, which leaves two fraction digits.
    uint16_t scale;
    int32_t ctype;
    SQLLEN bufLen;
    Expect e;
  } cases[] = {
      {&ts, 3, SQL_C_CHAR, 32, Ok(Text("2024-01-02 03:04:05.120"), 23)},
      {&ts, 1, SQL_C_CHAR, 32, Ok(Text("2024-01-02 03:04:05.12"), 22)},
      {&full, 3, SQL_C_CHAR, 32, Ok(Text("2024-01-02 03:04:05.123456789"), 29)},
      {&ts, 0, SQL_C_CHAR, 32, Ok(Text("2024-01-02 03:04:05"), 19)},
      {&zero, 6, SQL_C_CHAR, 32, Ok(Text("2024-01-02 03:04:05.000000"), 26)},
      // Only fraction digits may be cut: the date and the time of day stay
      // whole or the value is 22003.
      {&zero, 0, SQL_C_CHAR, 10, Fail(E_OUT_OF_RANGE, 19)},
      {&zero, 0, SQL_C_CHAR, 19, Fail(E_OUT_OF_RANGE, 19)},
      {&full, 9, SQL_C_CHAR, 24, Warn(E_TRUNCATED, Text("2024-01-02 03:04:05.123"), 29)},
      {&full, 9, SQL_C_CHAR, 21, Warn(E_TRUNCATED, Text("2024-01-02 03:04:05"), 29)},
      {&full, 9, SQL_C_CHAR, 20, Warn(E_TRUNCATED, Text("2024-01-02 03:04:05"), 29)},
      {&zero, 0, SQL_C_WCHAR, 40, Ok(WText("2024-01-02 03:04:05"), 38)},
      {&zero, 0, SQL_C_WCHAR, 8, Fail(E_OUT_OF_RANGE, 38)},
      {&full, 9, SQL_C_WCHAR, 46, Warn(E_TRUNCATED, WText("2024-01-02 03:04:05.12"), 58)},
      // A date or a time of day drops the rest: 01S07 unless it is zero.
      {&ts, 3, SQL_C_DATE, 0, Warn(E_FRACTIONAL, Date(2024, 1, 2), 6)},
      {&ts, 3, SQL_C_TYPE_DATE, 0, Warn(E_FRACTIONAL, Date(2024, 1, 2), 6)},
      {&midnight, 0, SQL_C_TYPE_DATE, 0, Ok(Date(2024, 1, 2))},
      {&ts, 3, SQL_C_TYPE_TIME, 0, Warn(E_FRACTIONAL, Time(3, 4, 5), 6)},
      {&zero, 0, SQL_C_TIME, 0, Ok(Time(3, 4, 5))},
      {&ts, 3, SQL_C_TYPE_TIMESTAMP, 0, Ok(Stamp(2024, 1, 2, 3, 4, 5, 120000000))},
      {&ts, 3, SQL_C_BINARY, 16, Ok(Stamp(2024, 1, 2, 3, 4, 5, 120000000), 16)},
      {&ts, 3, SQL_C_BINARY, 8, Fail(E_OUT_OF_RANGE, 16)},
      {&ts, 3, SQL_C_SBIGINT, 8, Fail(E_RESTRICTED_TYPE)},
      {&ts, 3, SQL_C_GUID, 16, Fail(E_RESTRICTED_TYPE)},
  };
  for (const auto &c : cases) {
    Check(
        std::string("timestamp as ") + CTypeName(c.ctype) + " len " + std::to_string(c.bufLen),
        [&](void *buf, SQLLEN *octet, int32_t *err) {
          // The same timestamp can convert cleanly or with a warning depending on the target: its
          // date part alone is clean when the time of day is midnight, its time part when the
          // fraction is zero. Dropping the date for a time target is not reported.
          return ConvertTIMESTAMP(c.ts, c.ctype, buf, c.bufLen, octet, c.scale, err);
        },
        c.e);
  }
}

// ---- Behaviour across calls ---------------------------------------------------------

TEST_F(Conversions, EarlierWarningDoesNotMakeACleanDeliveryAWarning) {
  // A truncation in an earlier column of the same fetch stays in the
  // statement's error word, but the next column's clean delivery is 0.
  int32_t err = 0;
  char small[4];
  SQLLEN len = 0;
  // Leaves a real warning in the error word, "abc" having been delivered out of six characters.
  // The rest of the test relies on that state, hence the assertions that stop it here.
  ASSERT_EQ(ConvertCHAR("abcdef", 6, 6, SQL_C_CHAR, small, 4, &len, &err, 0, 0), 1);
  ASSERT_EQ(err, E_TRUNCATED);
  int16_t v = 0;
  // The result must come from what this call did. A conversion that derived it from the shared
  // error word would return 1 here although the value 12 arrived intact.
  EXPECT_EQ(ConvertCHAR("12", 2, 2, SQL_C_SSHORT, &v, 0, &len, &err, 0, 0), 0);
  EXPECT_EQ(v, 12);
  char big[8];
  EXPECT_EQ(ConvertCHAR("xy", 2, 2, SQL_C_CHAR, big, 8, &len, &err, 0, 0), 0);
  int32_t l = 0;
  // Repeats the check from an integer cell, which takes another path than text. The error word
  // still has to hold the first column's truncation at the end, since a clean delivery does not
  // clear it.
  EXPECT_EQ(ConvertLONG(5, true, SQL_C_LONG, &l, 0, &len, &err, 0, 0), 0);
  EXPECT_EQ(err, E_TRUNCATED);
}

TEST_F(Conversions, PiecesReportTheWholeLengthAndConsumedSource) {
  // A piece that is only part of the value: octet length is the whole
  // value's, and even a piece that fits is a truncation.
  char buf[16];
  // Receives how many source bytes the call used up, so that a caller fetching a long value knows
  // where the next piece starts. It is the optional last argument and counts source bytes, not
  // target bytes.
  SQLLEN len = 0, used = 0;
  int32_t err = 0;
  // Three bytes are at hand out of ten in all. They fit the buffer of 16 easily, but seven are
  // still to come, so the result is a warning and the length is 10.
  EXPECT_EQ(ConvertCHAR("abc", 3, 10, SQL_C_CHAR, buf, 16, &len, &err, 0, 0, &used), 1);
  EXPECT_EQ(len, 10);
  EXPECT_EQ(used, 3);
  err = 0;
  // With an unknown total there is nothing to measure the piece against, so a piece that fits
  // counts as clean and the length is passed on as unknown.
  EXPECT_EQ(ConvertCHAR("abc", 3, SQL_NO_TOTAL, SQL_C_CHAR, buf, 16, &len, &err, 0, 0, &used), 0);
  EXPECT_EQ(len, SQL_NO_TOTAL);
  // Consumed source of a wide value into narrow text: whole characters.
  const SQLWCHAR w[] = {0xE9, 0x20AC, 'x'};
  // Four bytes are left beside the terminator. The first character takes two in UTF-8 and the euro
  // sign would need three, so conversion stops after the first unit.
  EXPECT_EQ(ConvertWCHAR(w, 6, 6, SQL_C_CHAR, buf, 5, &len, &err, 0, 0, &used), 1);
  EXPECT_EQ(used, 2);  // one unit (2 bytes): the euro sign did not fit whole
  // Room for five hexadecimal digits means two whole bytes, "0102". The count is 2 source bytes,
  // not the 4 digits written.
  EXPECT_EQ(ConvertBINARY((const unsigned char *)"\x01\x02\x03", 3, 3, SQL_C_CHAR, buf, 6, &len,
                          &err, &used),
            1);
  EXPECT_EQ(used, 2);
}

// Numbers are read and written in the C locale whatever the application set.
TEST_F(Conversions, NumbersIgnoreTheApplicationsLocale) {
  // Copied into a string because setlocale() returns a pointer to storage that a later call may
  // overwrite, and the name is needed again at the end.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  // Systems spell the same locale differently, and not every one has it installed, so several
  // names are tried until one is accepted. The null pointer ends the list.
  const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", nullptr};
  bool commaLocale = false;
  for (const char **n = names; *n && !commaLocale; n++) {
    if (std::setlocale(LC_NUMERIC, *n)) commaLocale = true;
  }
  if (!commaLocale) {
    // Build a German locale privately when the system has its sources.
    std::string dir = ::testing::TempDir() + "kor_locales";
    std::string cmd = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                      "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) {
      // Tells the C library to look in the temporary directory for the locale just built. It must
      // be set before the next setlocale() call, which does the lookup.
      setenv("LOCPATH", dir.c_str(), 1);
      commaLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
  }
  // Without such a locale the conversions below still run, but then they just show that they work
  // in the current one. A missing locale is not treated as a failure, since it is a property of
  // the machine.
  if (commaLocale) {
    // The locale really uses a comma: the check below means something.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");
  }
  double d = 0;
  SQLLEN len = 0;
  int32_t err = 0;
  // In a locale with a decimal comma, strtod() would stop at the dot and read 1, and printf()
  // would write "1,5". The calls below cover reading and writing separately, as each could depend
  // on the locale by itself.
  EXPECT_EQ(ConvertCHAR("1.5", 3, 3, SQL_C_DOUBLE, &d, 0, &len, &err, 0, 0), 0);
  EXPECT_EQ(d, 1.5);
  char text[32];
  EXPECT_EQ(ConvertDOUBLE(1.5, SQL_C_CHAR, text, sizeof text, &len, &err, 0, 0), 0);
  EXPECT_STREQ(text, "1.5");
  EXPECT_EQ(ConvertFLOAT(0.25f, SQL_C_CHAR, text, sizeof text, &len, &err, 0, 0), 0);
  EXPECT_STREQ(text, "0.25");
  SQL_NUMERIC_STRUCT ns;
  // At scale 1 the text 2.5 must become magnitude 25 with no warning. A reader that missed the dot
  // would store a different number in the first value byte.
  EXPECT_EQ(ConvertCHAR("2.5", 3, 3, SQL_C_NUMERIC, &ns, 0, &len, &err, 1, 0), 0);
  EXPECT_EQ(ns.val[0], 25);
  // The locale and the environment belong to the whole process, so both are put back for later
  // tests. The checks above use EXPECT rather than ASSERT, which means a failed one does not leave
  // the test before this point.
  std::setlocale(LC_ALL, saved.c_str());
  unsetenv("LOCPATH");
}

}  // namespace
