// Text parsers: integers, doubles, NUMERIC structures, GUIDs, hexadecimal.
//
// The integer and NUMERIC parsers are written once as templates over the
// character type, so 16-bit text is read in place without a UTF-8 copy.
// Doubles are read with strtod_l in a C locale created once per process, so
// the application's LC_NUMERIC never changes what "1.5" means.
#include "dataxchg/parsers.h"

#include <locale.h>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dataxchg/dxtrace.h"
#include "util/errcodes.h"

namespace {

// Trace text: narrow text is printed within its length; 16-bit text as its
// ASCII part (other units as '?').
void TraceText(const char *what, const char *text, SQLLEN len) {
  DxTrace("%s: %.*s", what, (int)(len < 0 ? 0 : len > 512 ? 512 : len), text);
}
void TraceText(const char *what, const SQLWCHAR *text, SQLLEN len) {
  char buf[130];
  SQLLEN n = len < 0 ? 0 : len > 128 ? 128 : len;
  for (SQLLEN i = 0; i < n; i++) buf[i] = text[i] < 0x80 ? (char)text[i] : '?';
  buf[n] = 0;
  DxTrace("%s: %s", what, buf);
}

// The shape of a decimal number in text:
//   space* [+-] digits* ['.' digits*] [(e|E) [+-] digits+] space*
// with at least one digit before the exponent.
template <typename C>
struct DecScan {
  bool neg = false;
  bool hasPoint = false;
  bool hasExp = false;
  const C *intDigits = nullptr;  // digits before the point
  size_t intLen = 0;
  const C *fracDigits = nullptr;  // digits after the point
  size_t fracLen = 0;
  long exp = 0;  // the written exponent, clamped

  size_t DigitCount() const { return intLen + fracLen; }
  // Digit i of the mantissa (integer digits, then fraction digits).
  int Digit(size_t i) const {
    return i < intLen ? intDigits[i] - '0' : fracDigits[i - intLen] - '0';
  }
};

template <typename C>
bool ScanDecimal(const C *s, size_t n, DecScan<C> *d) {
  size_t i = 0;
  while (i < n && TextIsSpace(s[i])) i++;
  if (i < n && (s[i] == '+' || s[i] == '-')) d->neg = s[i++] == '-';
  d->intDigits = s + i;
  while (i < n && TextIsDigit(s[i])) i++;
  d->intLen = (size_t)(s + i - d->intDigits);
  if (i < n && s[i] == '.') {
    d->hasPoint = true;
    i++;
    d->fracDigits = s + i;
    while (i < n && TextIsDigit(s[i])) i++;
    d->fracLen = (size_t)(s + i - d->fracDigits);
  }
  if (d->intLen + d->fracLen == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    d->hasExp = true;
    i++;
    bool eneg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
    size_t start = i;
    long e = 0;
    while (i < n && TextIsDigit(s[i])) {
      if (e < 1000000) e = e * 10 + (s[i] - '0');
      i++;
    }
    if (i == start) return false;
    d->exp = eneg ? -e : e;
  }
  while (i < n && TextIsSpace(s[i])) i++;
  return i == n;
}

// Reads an integer into [min, max] given as the limit of each sign. Returns
// 0, 1 (fraction dropped) or -1.
template <typename C>
int16_t ParseInteger(const C *s, SQLLEN len, uint64_t posLimit, uint64_t negLimit, bool *neg,
                     uint64_t *mag, int32_t *err) {
  if (!s || len < 0) len = 0;
  // Plain integers of up to 19 digits, what the server sends for integer
  // columns, without the general scan (same answers).
  if (len > 0 && len <= 20) {
    const size_t n = (size_t)len;
    size_t i = 0;
    bool negative = false;
    if (s[0] == '-' || s[0] == '+') {
      negative = s[0] == '-';
      i = 1;
    }
    if (i < n && n - i <= 19) {
      uint64_t v = 0;
      size_t k = i;
      for (; k < n && TextIsDigit(s[k]); ++k) v = v * 10 + (uint64_t)(s[k] - '0');
      if (k == n) {
        if (v > (negative ? negLimit : posLimit)) {
          *err = E_OUT_OF_RANGE;
          return -1;
        }
        *neg = negative;
        *mag = v;
        return 0;
      }
    }
  }
  DecScan<C> d;
  if (!ScanDecimal(s, (size_t)len, &d)) {
    *err = E_ASSIGNMENT;
    return -1;
  }
  uint64_t limit = d.neg ? negLimit : posLimit;
  bool overflow = false;
  bool dropped = false;
  uint64_t v = 0;
  auto push = [&](int digit) {
    if (v > limit / 10 || (v == limit / 10 && (uint64_t)digit > limit % 10))
      overflow = true;
    else
      v = v * 10 + (uint64_t)digit;
  };
  // The value is mantissa x 10^e where e counts from the last mantissa digit.
  long e = d.exp - (long)d.fracLen;
  size_t nd = d.DigitCount();
  size_t keep = nd;  // mantissa digits that belong to the integer part
  if (e < 0) keep = (size_t)-e >= nd ? 0 : nd - (size_t)-e;
  for (size_t k = 0; k < keep && !overflow; k++) push(d.Digit(k));
  for (size_t k = keep; k < nd; k++)
    if (d.Digit(k) != 0) dropped = true;
  if (e > 0 && v != 0)
    for (long k = 0; k < e && !overflow; k++) push(0);
  if (overflow) {
    *err = E_OUT_OF_RANGE;
    return -1;
  }
  *neg = d.neg;
  *mag = v;
  if (dropped) {
    *err = E_FRACTIONAL;
    return 1;
  }
  return 0;
}

template <typename C>
int16_t NumberT(const C *s, SQLLEN len, int64_t min, int64_t max, int64_t *out, int32_t *err) {
  uint64_t pos = max < 0 ? 0 : (uint64_t)max;
  uint64_t negl = min >= 0 ? 0 : (uint64_t)0 - (uint64_t)min;
  bool neg = false;
  uint64_t mag = 0;
  int16_t r = ParseInteger(s, len, pos, negl, &neg, &mag, err);
  if (r < 0) return r;
  *out = neg ? (int64_t)((uint64_t)0 - mag) : (int64_t)mag;
  return r;
}

template <typename C>
int16_t Number64T(const C *s, SQLLEN len, int64_t min, uint64_t max, uint64_t *out, int32_t *err) {
  uint64_t negl = min >= 0 ? 0 : (uint64_t)0 - (uint64_t)min;
  bool neg = false;
  uint64_t mag = 0;
  int16_t r = ParseInteger(s, len, max, negl, &neg, &mag, err);
  if (r < 0) return r;
  *out = neg ? (uint64_t)0 - mag : mag;
  return r;
}

// The C locale used for reading doubles, created once.
locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return loc;
}

// Reads a double from up to 512 narrow bytes already copied (terminated).
int16_t DecimalFromCopy(char *copy, size_t n, double *out, int32_t *err) {
  if (n == 0) {
    *out = 0.0;
    return 0;
  }
  char *end = nullptr;
  errno = 0;
  double v = strtod_l(copy, &end, CLocale());
  int e = errno;
  if (end != copy + n) {
    *err = E_ASSIGNMENT;
    return -1;
  }
  if (std::isinf(v) && e == ERANGE) {  // beyond the range of a double
    *err = E_OUT_OF_RANGE;
    return -1;
  }
  if (!std::isfinite(v)) {  // "inf" or "nan" is no number of a column
    *err = E_ASSIGNMENT;
    return -1;
  }
  *out = v;
  return 0;
}

// A plain decimal without exponent whose significant digits make an integer
// m below 2^53, with at most 22 digits after the point, is m / 10^f: both
// are exact doubles, so the one division rounds correctly and gives what
// strtod gives, without it. Anything else (signs of currency, grouping,
// blanks, exponents, long mantissas) goes to strtod.
template <typename C>
bool ExactShortDecimal(const C *s, size_t n, double *out) {
  static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (n == 0 || n > 48) return false;
  {
    // The common shape, [-]digits[.digits], in one pass: the same m and
    // fraction length as the scan below finds, under the same limits.
    size_t i = s[0] == '-' ? 1 : 0;
    const size_t start = i;
    uint64_t m = 0;
    int significant = 0;
    size_t point = 0;  // the index of the point, 0 for none
    for (; i < n; ++i) {
      const unsigned digit = unsigned(s[i]) - unsigned('0');
      if (digit > 9) {
        if (s[i] != '.' || point || i == start || i + 1 == n) break;
        point = i;
        continue;
      }
      if (significant == 0 && digit == 0) continue;
      if (++significant > 16) break;
      m = m * 10 + digit;
    }
    if (i == n && i > start) {
      const size_t fracLen = point ? n - point - 1 : 0;
      if (fracLen > 22 || m > (uint64_t(1) << 53)) return false;
      double v = (double)m;
      if (fracLen) v /= kPow10[fracLen];
      *out = start ? -v : v;
      return true;
    }
  }
  const C first = s[0], last = s[n - 1];
  if (!(TextIsDigit(first) || first == '-' || first == '+' || first == '.')) return false;
  if (!(TextIsDigit(last) || last == '.')) return false;
  DecScan<C> d;
  if (!ScanDecimal(s, n, &d) || d.hasExp || d.fracLen > 22) return false;
  uint64_t m = 0;
  int significant = 0;
  for (size_t i = 0; i < d.DigitCount(); ++i) {
    const int digit = d.Digit(i);
    if (significant == 0 && digit == 0) continue;
    if (++significant > 16) return false;
    m = m * 10 + (uint64_t)digit;
  }
  if (m > (uint64_t(1) << 53)) return false;
  double v = (double)m;
  if (d.fracLen) v /= kPow10[d.fracLen];
  *out = d.neg ? -v : v;
  return true;
}

template <typename C>
int16_t DecimalT(const C *s, SQLLEN len, double *out, int32_t *err) {
  if (!s || len < 0) len = 0;
  if (ExactShortDecimal(s, (size_t)len, out)) return 0;
  if (len > 512) {
    *err = E_OUT_OF_RANGE;
    return -1;
  }
  char copy[513];
  size_t n = 0;
  SQLLEN i = 0;
  if (len > 0 && s[0] == '$') i = 1;
  for (; i < len; i++) {
    C c = s[i];
    if (c == ',') continue;
    // 16-bit units outside ASCII cannot be part of a number: a byte that
    // strtod stops at keeps the text from being consumed.
    copy[n++] = (sizeof(C) > 1 && (unsigned)c >= 0x80) ? '\x01' : (char)c;
    if (c == 0) copy[n - 1] = '\x01';
  }
  copy[n] = 0;
  return DecimalFromCopy(copy, n, out, err);
}

// Counts the precision of a NUMERIC text (see the header).
template <typename C>
int PrecisionT(const C *s, SQLLEN len) {
  if (!s || len < 0) return 0;
  DecScan<C> d;
  bool valid = ScanDecimal(s, (size_t)len, &d);
  if (valid && d.hasExp) {
    // Digits of mantissa x 10^e without leading zeros.
    size_t nd = d.DigitCount(), lead = 0;
    while (lead < nd && d.Digit(lead) == 0) lead++;
    long e = d.exp - (long)d.fracLen;
    long sig = (long)(nd - lead);
    long intDigits = sig + e > 0 ? sig + e : 0;
    long fracDigits = e < 0 ? -e : 0;
    long p = intDigits + fracDigits;
    if (p < 1) p = 1;
    return p > 255 ? 255 : (int)p;
  }
  int count = 0;
  for (SQLLEN i = 0; i < len; i++)
    if (TextIsDigit(s[i])) count++;
  return count > 255 ? 255 : count;
}

template <typename C>
int16_t NumericT(const C *s, SQLLEN len, SQL_NUMERIC_STRUCT *out, int scale, int precision,
                 int32_t *err) {
  if (!s || len < 0) len = 0;
  std::memset(out->val, 0, sizeof out->val);
  DecScan<C> d;
  if (!ScanDecimal(s, (size_t)len, &d)) {
    *err = E_ASSIGNMENT;
    return -1;
  }
  size_t nd = d.DigitCount();
  size_t lead = 0;  // leading zeros carry no digit of the integer part
  while (lead < nd && d.Digit(lead) == 0) lead++;
  long e = d.exp - (long)d.fracLen;  // value = mantissa x 10^e
  long sig = (long)(nd - lead);
  long intDigits = sig + e > 0 ? sig + e : 0;
  if (sig == 0) intDigits = 0;
  // Precision 0 asks for what the value needs: its digits, and room for
  // the integer part at the scale.
  if (precision <= 0) {
    precision = PrecisionT(s, len);
    if (precision < intDigits + scale) precision = (int)(intDigits + scale);
    if (precision < 1) precision = 1;
  }
  // The scale leaves precision - scale digits for the integer part: a value
  // that needs more does not fit (22003); only fraction digits may go.
  if (intDigits > precision - scale) {
    *err = E_OUT_OF_RANGE;
    return -1;
  }
  // Fraction digits kept: at most the scale, and no more than leave the
  // value within the precision.
  long fracKeep = scale;
  if (fracKeep > precision - intDigits) fracKeep = precision - intDigits;
  long shift = e + fracKeep;  // unscaled = mantissa x 10^shift, then x 10^(scale-fracKeep)
  bool dropped = false;
  size_t keep = nd;
  if (shift < 0) {
    keep = (size_t)-shift >= nd ? 0 : nd - (size_t)-shift;
    // Any digit character cut off is a fractional truncation, zeros too.
    if (keep < nd) dropped = true;
  }
  long zeros = (shift > 0 ? shift : 0) + (scale - fracKeep);
  // The digit string must fit 39 digits before it is built.
  long digits = (long)(keep > lead ? keep - lead : 0) + zeros;
  if (keep <= lead) digits = 0;
  if (digits > 39) {
    *err = E_OUT_OF_RANGE;
    return -1;
  }
  unsigned __int128 v = 0;
  const unsigned __int128 max = ~(unsigned __int128)0;
  auto push = [&](int digit) -> bool {
    if (v > (max - (unsigned)digit) / 10) return false;
    v = v * 10 + (unsigned)digit;
    return true;
  };
  bool ok = true;
  for (size_t k = lead; k < keep && ok; k++) ok = push(d.Digit(k));
  if (v != 0)
    for (long k = 0; k < zeros && ok; k++) ok = push(0);
  if (!ok) {
    *err = E_OUT_OF_RANGE;
    return -1;
  }
  out->precision = (SQLCHAR)precision;
  out->scale = (SQLSCHAR)scale;
  out->sign = d.neg ? 0 : 1;
  for (int b = 0; b < 16; b++) {
    out->val[b] = (SQLCHAR)(v & 0xFF);
    v >>= 8;
  }
  if (dropped) {
    *err = E_FRACTIONAL;
    return 1;
  }
  return 0;
}

template <typename C>
void HexToBytesT(unsigned char *target, const C *hex, SQLLEN len) {
  if (!target || !hex || len < 2) return;
  for (SQLLEN i = 0; i + 1 < len; i += 2)
    target[i / 2] =
        (unsigned char)(16 * HexDigitValue((int)hex[i]) + HexDigitValue((int)hex[i + 1]));
}

}  // namespace

int16_t CharToNumber(const char *text, SQLLEN len, int64_t min, int64_t max, int64_t *out,
                     int32_t *err) {
  if (DxTraceOn()) TraceText("CharToNumber", text, len);
  return NumberT(text, len, min, max, out, err);
}

int16_t WCharToNumber(const SQLWCHAR *text, SQLLEN chars, int64_t min, int64_t max, int64_t *out,
                      int32_t *err) {
  if (DxTraceOn()) TraceText("WCharToNumber", text, chars);
  return NumberT(text, chars, min, max, out, err);
}

int16_t CharToNumber64(const char *text, SQLLEN len, int64_t min, uint64_t max, uint64_t *out,
                       int32_t *err) {
  if (DxTraceOn()) TraceText("CharToNumber64", text, len);
  return Number64T(text, len, min, max, out, err);
}

int16_t WCharToNumber64(const SQLWCHAR *text, SQLLEN chars, int64_t min, uint64_t max,
                        uint64_t *out, int32_t *err) {
  if (DxTraceOn()) TraceText("WCharToNumber64", text, chars);
  return Number64T(text, chars, min, max, out, err);
}

int16_t CharToDecimal(const char *text, SQLLEN len, double *out, int32_t *err) {
  if (DxTraceOn()) TraceText("CharToDecimal", text, len);
  return DecimalT(text, len, out, err);
}

int16_t WCharToDecimal(const SQLWCHAR *text, SQLLEN chars, double *out, int32_t *err) {
  if (DxTraceOn()) TraceText("WCharToDecimal", text, chars);
  return DecimalT(text, chars, out, err);
}

int16_t CharToNumeric(const char *text, SQLLEN len, SQL_NUMERIC_STRUCT *out, int scale,
                      int precision, int32_t *err) {
  if (DxTraceOn()) TraceText("CharToNumeric", text, len);
  return NumericT(text, len, out, scale, precision, err);
}

int16_t WCharToNumeric(const SQLWCHAR *text, SQLLEN chars, SQL_NUMERIC_STRUCT *out, int scale,
                       int precision, int32_t *err) {
  if (DxTraceOn()) TraceText("WCharToNumeric", text, chars);
  return NumericT(text, chars, out, scale, precision, err);
}

int NumericTextPrecision(const char *text, SQLLEN len) { return PrecisionT(text, len); }
int NumericTextPrecision(const SQLWCHAR *text, SQLLEN chars) { return PrecisionT(text, chars); }

int16_t CharToGuid(const char *text, SQLLEN len, SQLGUID *out, int32_t *err) {
  if (DxTraceOn()) TraceText("CharToGuid", text, len);
  if (!text || len != 36) {
    *err = E_LENGTH_MISMATCH;
    return -1;
  }
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
    *err = E_ASSIGNMENT;
    return -1;
  }
  auto hex = [text](int from, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; i++) v = v * 16 + (uint32_t)HexDigitValue(text[from + i]);
    return v;
  };
  out->Data1 = hex(0, 8);
  out->Data2 = (unsigned short)hex(9, 4);
  out->Data3 = (unsigned short)hex(14, 4);
  out->Data4[0] = (unsigned char)hex(19, 2);
  out->Data4[1] = (unsigned char)hex(21, 2);
  for (int i = 0; i < 6; i++) out->Data4[2 + i] = (unsigned char)hex(24 + 2 * i, 2);
  return 0;
}

int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

void HexToBytes(unsigned char *target, const char *hex, SQLLEN len) {
  HexToBytesT(target, hex, len);
}
void HexToBytes(unsigned char *target, const SQLWCHAR *hex, SQLLEN chars) {
  HexToBytesT(target, hex, chars);
}
