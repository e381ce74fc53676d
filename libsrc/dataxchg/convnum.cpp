// Conversion of numeric values: integer cells of 8, 16 and 32 bits, 4-byte
// and 8-byte floating cells, and NUMERIC structures built from a double.
// Text is formatted with std::to_chars, which never looks at the locale.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "dataxchg/convert.h"
#include "dataxchg/convert_int.h"
#include "dataxchg/dxtrace.h"
#include "util/errcodes.h"

using namespace dxcvt;

namespace {

// Integer C types: width in bits and signedness.
bool IntCType(int32_t ctype, int *bits, bool *isSigned) {
  // The outputs are set only when the result is true. On false both callers go on to a second
  // switch for the non-integer targets, so `tbits` and `tsigned` must not be read there. SQL_C_BIT
  // is deliberately absent: it is one byte wide but takes only 0 and 1.
  switch (ctype) {
    // The unsuffixed names count as signed, here as well as for SHORT and LONG below.
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
      *bits = 8;
      *isSigned = true;
      return true;
    case SQL_C_UTINYINT:
      *bits = 8;
      *isSigned = false;
      return true;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
      *bits = 16;
      *isSigned = true;
      return true;
    case SQL_C_USHORT:
      *bits = 16;
      *isSigned = false;
      return true;
    case SQL_C_LONG:
    case SQL_C_SLONG:
      *bits = 32;
      *isSigned = true;
      return true;
    case SQL_C_ULONG:
      *bits = 32;
      *isSigned = false;
      return true;
    case SQL_C_SBIGINT:
      *bits = 64;
      *isSigned = true;
      return true;
    case SQL_C_UBIGINT:
      *bits = 64;
      *isSigned = false;
      return true;
    default: return false;
  }
}

// Lays the low `width` bits out lowest byte first, so -2 at width 16 gives FE FF. The width must
// be a multiple of 8 and at most 64. The range check is the caller's job, since higher bits are
// dropped silently.
inline int16_t PutBits(uint64_t bits, int width, void *data, SQLLEN *octetLen) {
  unsigned char b[8];
  for (int i = 0; i < width / 8; i++) b[i] = (unsigned char)(bits >> (8 * i));
  return PutFixed(b, (size_t)width / 8, data, octetLen);
}

// Returns -1, which by the contract means an untouched target, so call it before anything is
// written.
inline int16_t OutOfRange(int32_t *err) {
  *err = E_OUT_OF_RANGE;
  return -1;
}

// Delivered without a fraction (01S07).
inline int16_t Fractional(int32_t *err) {
  *err = E_FRACTIONAL;
  return 1;
}

inline int16_t NotServed(int32_t *err) {
  *err = E_RESTRICTED_TYPE;
  return -1;
}

// The structure is built in a local and copied only on success, so a failure leaves the target as
// it was and an unaligned target is no problem.
int16_t PutNumeric(double v, void *data, SQLLEN *octetLen, int32_t *err, int scale, int precision) {
  SQL_NUMERIC_STRUCT ns;
  std::memset(&ns, 0, sizeof ns);
  int16_t r = DoubleToNumeric(v, &ns, scale, precision, err);
  if (r < 0) return r;
  PutFixed(&ns, sizeof ns, data, octetLen);
  // Returns r rather than PutFixed's 0, or the 01S07 warning would be lost.
  return r;
}

// An integer cell of cellBits bits; `bits` holds its pattern.
int16_t ConvertInteger(uint32_t bits, int cellBits, bool isSigned, int32_t ctype, void *data,
                       SQLLEN bufLen, SQLLEN *octetLen, int32_t *err, int scale, int precision,
                       int defaultPrecision) {
  // Shifting a 32-bit value by 32 is undefined, hence the separate case for full width.
  uint32_t mask = cellBits == 32 ? 0xFFFFFFFFu : ((1u << cellBits) - 1);
  bits &= mask;
  int64_t v = (int64_t)bits;
  // Undoes two's complement: for a signed 8-bit cell the pattern 0xFF is 255, its top bit is set,
  // and 255 - 256 gives -1. From here on v is the true value, and 64 bits hold it for either
  // signedness.
  if (isSigned && (bits >> (cellBits - 1)) & 1) v -= (int64_t)1 << cellBits;

  int tbits;
  bool tsigned;
  if (IntCType(ctype, &tbits, &tsigned)) {
    // A narrower target needs both bounds checked: a 16-bit 300 fails for a signed byte, whose
    // range is -128 to 127.
    if (tbits < cellBits) {
      int64_t min = tsigned ? -((int64_t)1 << (tbits - 1)) : 0;
      int64_t max = tsigned ? ((int64_t)1 << (tbits - 1)) - 1 : ((int64_t)1 << tbits) - 1;
      if (v < min || v > max) return OutOfRange(err);
    } else if (tbits == cellBits && tsigned && !isSigned) {
      // At equal width only the upper half of the unsigned range is lost: an 8-bit 200 exceeds 127
      // and fails.
      if (v > ((int64_t)1 << (tbits - 1)) - 1) return OutOfRange(err);
    } else if (!tsigned && v < 0) {
      // A negative number has no unsigned form, however wide.
      return OutOfRange(err);
    }
    // Wider or equal targets take the (sign- or zero-) extended pattern.
    return PutBits((uint64_t)v, tbits, data, octetLen);
  }
  switch (ctype) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
      // The longest text is "-2147483648", 11 characters, so to_chars cannot run out of room. It
      // writes no terminator; the length is passed on instead.
      char text[24];
      auto res = std::to_chars(text, text + sizeof text, v);
      return PutNumberText(text, (SQLLEN)(res.ptr - text), ctype, data, bufLen, octetLen, err);
    }
    case SQL_C_BIT:
      // Other values are refused, not turned into 1.
      if (v != 0 && v != 1) return OutOfRange(err);
      return PutBits((uint64_t)v, 8, data, octetLen);
    case SQL_C_FLOAT: {
      float f = (float)v;
      return PutFixed(&f, sizeof f, data, octetLen);
    }
    case SQL_C_DOUBLE: {
      double d = (double)v;
      return PutFixed(&d, sizeof d, data, octetLen);
    }
    case SQL_C_BINARY: {
      unsigned char b[4];
      // Binary delivers the cell's own pattern at the cell's width, lowest byte first. The two
      // false flags below mean no terminator and no truncation.
      for (int i = 0; i < cellBits / 8; i++) b[i] = (unsigned char)(bits >> (8 * i));
      return PutCharResult(b, cellBits / 8, cellBits / 8, cellBits / 8, false, false, data, bufLen,
                           octetLen, err);
    }
    case SQL_C_NUMERIC:
      // The cast is exact, as a double holds every 32-bit integer.
      return PutNumeric((double)v, data, octetLen, err, scale,
                        precision == 0 ? defaultPrecision : precision);
    default: return NotServed(err);
  }
}

// A floating cell; `digits` is the formatting precision of its text.
int16_t ConvertFloating(double v, bool isFloat, int32_t ctype, void *data, SQLLEN bufLen,
                        SQLLEN *octetLen, int32_t *err, int scale, int precision) {
  int tbits;
  bool tsigned;
  if (IntCType(ctype, &tbits, &tsigned)) {
    // The whole part must fit; a fraction it drops is 01S07 (127.9 is 127
    // for a signed byte), as for the same number in text. Compared as real
    // numbers; NaN fails every comparison.
    const double whole = std::trunc(v);
    int16_t r;
    if (tbits == 64) {
      // The largest 64-bit integers have no exact double, but 2^63 and 2^64 do, so the upper
      // bounds are these powers with a strict less-than.
      const double two63 = 9223372036854775808.0, two64 = 18446744073709551616.0;
      if (tsigned) {
        if (!(whole >= -two63 && whole < two63)) return OutOfRange(err);
        // Goes through int64_t because converting a negative double straight to an unsigned type
        // is undefined.
        r = PutBits((uint64_t)(int64_t)whole, 64, data, octetLen);
      } else {
        // -0.5 passes here: its whole part is -0.0, which equals 0.0, so 0 is delivered with
        // 01S07.
        if (!(whole >= 0.0 && whole < two64)) return OutOfRange(err);
        // Converted directly, since values from 2^63 on would not fit int64_t.
        r = PutBits((uint64_t)whole, 64, data, octetLen);
      }
    } else {
      double min = tsigned ? -std::ldexp(1.0, tbits - 1) : 0.0;
      double max = tsigned ? std::ldexp(1.0, tbits - 1) - 1 : std::ldexp(1.0, tbits) - 1;
      if (!(whole >= min && whole <= max)) return OutOfRange(err);
      r = PutBits((uint64_t)(int64_t)whole, tbits, data, octetLen);
    }
    // The warning is raised only after the range check and the write, so *err stays untouched on a
    // clean delivery.
    return whole != v ? Fractional(err) : r;
  }
  switch (ctype) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
      char text[315];
      // With 17 digits a double's text reads back as the same double, at the price of 0.1
      // appearing as 0.10000000000000001. At 8 digits 0.1f appears as 0.1.
      int n = FormatDouble(text, sizeof text, isFloat ? 8 : 17, v);
      TrimTrailingDot(text);
      n = (int)std::strlen(text);
      return PutNumberText(text, n, ctype, data, bufLen, octetLen, err);
    }
    case SQL_C_BIT:
      // 0 and 1 as they are; 0 < x < 2 loses a fraction (01S07); below 0
      // or from 2 on the value is out of range.
      if (!(v >= 0.0 && v < 2.0)) return OutOfRange(err);
      // 0.5 stores 0 and 1.5 stores 1, both reported as 01S07 by the next line.
      PutBits(v >= 1.0 ? 1 : 0, 8, data, octetLen);
      return v == 0.0 || v == 1.0 ? 0 : Fractional(err);
    case SQL_C_FLOAT: {
      float f = (float)v;
      return PutFixed(&f, sizeof f, data, octetLen);
    }
    case SQL_C_DOUBLE: return PutFixed(&v, sizeof v, data, octetLen);
    case SQL_C_BINARY: {
      if (isFloat) {
        // v was widened from a float, so narrowing it back is exact and the target gets the cell's
        // 4 bytes, not 8.
        float f = (float)v;
        return PutCharResult(&f, 4, 4, 4, false, false, data, bufLen, octetLen, err);
      }
      return PutCharResult(&v, 8, 8, 8, false, false, data, bufLen, octetLen, err);
    }
    case SQL_C_NUMERIC:
      // A float stands for the shortest decimal that reads back as it
      // (0.1f is 0.1, not 0.100000001490116).
      if (isFloat && std::isfinite(v)) {
        char text[64];
        // The cast selects the float overload. The double one would write 0.10000000149011612 and
        // the round trip would change nothing.
        auto res = std::to_chars(text, text + sizeof text, (float)v);
        double d = v;
        if (res.ec == std::errc() && std::from_chars(text, res.ptr, d).ec == std::errc()) v = d;
      }
      // The default of 15 is the highest precision DoubleToNumeric accepts without its automatic
      // warning.
      return PutNumeric(v, data, octetLen, err, scale,
                        precision == 0 ? (isFloat ? 7 : 15) : precision);
    default: return NotServed(err);
  }
}

}  // namespace

int16_t ConvertBYTE(uint8_t value, bool isSigned, int32_t ctype, void *data, SQLLEN bufLen,
                    SQLLEN *octetLen, int32_t *err, int scale, int precision) {
  if (DxTraceOn())
    DxTrace("ConvertBYTE: retBufferLength(%ld) to %s", (long)bufLen, CTypeName(ctype));
  // The last argument is the precision used when the caller passes 0. Here and in the two
  // functions below it is the number of digits that fit the cell whatever they are: 99 for 8 bits,
  // 9999 for 16, 999999999 for 32.
  return ConvertInteger(value, 8, isSigned, ctype, data, bufLen, octetLen, err, scale, precision,
                        2);
}

int16_t ConvertSHORT(uint16_t value, bool isSigned, int32_t ctype, void *data, SQLLEN bufLen,
                     SQLLEN *octetLen, int32_t *err, int scale, int precision) {
  if (DxTraceOn()) DxTrace("ConvertSHORT: value(%ld) to %s", (long)bufLen, CTypeName(ctype));
  return ConvertInteger(value, 16, isSigned, ctype, data, bufLen, octetLen, err, scale, precision,
                        4);
}

int16_t ConvertLONG(uint32_t value, bool isSigned, int32_t ctype, void *data, SQLLEN bufLen,
                    SQLLEN *octetLen, int32_t *err, int scale, int precision) {
  return ConvertInteger(value, 32, isSigned, ctype, data, bufLen, octetLen, err, scale, precision,
                        9);
}

int16_t ConvertFLOAT(float value, int32_t ctype, void *data, SQLLEN bufLen, SQLLEN *octetLen,
                     int32_t *err, int scale, int precision) {
  // The text is formatted only when tracing is on, so normal deliveries do not pay for it.
  if (DxTraceOn()) {
    char text[315];
    FormatDouble(text, sizeof text, 8, value);
    DxTrace("ConvertFLOAT: value (%s) to %s", text, CTypeName(ctype));
  }
  return ConvertFloating(value, true, ctype, data, bufLen, octetLen, err, scale, precision);
}

int16_t ConvertDOUBLE(double value, int32_t ctype, void *data, SQLLEN bufLen, SQLLEN *octetLen,
                      int32_t *err, int scale, int precision) {
  if (DxTraceOn()) {
    char text[315];
    FormatDouble(text, sizeof text, 17, value);
    DxTrace("ConvertDOUBLE: value (%s) to %s", text, CTypeName(ctype));
  }
  return ConvertFloating(value, false, ctype, data, bufLen, octetLen, err, scale, precision);
}

// An exponent of 0 gives 1. The loop bound for negative exponents is widened to 64 bits because
// negating the smallest int32_t would overflow.
double PowerOf(double base, int32_t exponent) {
  double r = 1.0;
  if (exponent >= 0)
    for (int32_t i = 0; i < exponent; i++) r *= base;
  else
    for (int32_t i = 0; i < -(int64_t)exponent; i++) r /= base;
  return r;
}

// Takes out the highest power of 256 first. 5000000000 is 0x12A05F200: val[4] becomes 1, then 2A,
// 05 and F2 follow. val[0] is never written because nothing remains, so the caller must zero the
// array beforehand. Powers of 256 are exact doubles, so the division and subtraction add no
// rounding.
void DoubleToBase256(double y, unsigned char val[16]) {
  for (int i = 15; i >= 0; i--) {
    double a = PowerOf(256.0, i);
    if (y >= a) {
      double q = std::floor(y / a);
      if (q > 255.0) q = 255.0;  // cannot happen below 2^128
      val[i] = (unsigned char)q;
      y -= q * a;
    }
  }
}

int16_t DoubleToNumeric(double x, SQL_NUMERIC_STRUCT *out, int scale, int precision, int32_t *err) {
  if (DxTraceOn()) DxTrace("DoubleToNumeric: %e", x);
  unsigned char val[16];
  std::memset(val, 0, sizeof val);
  // NaN and infinities have no NUMERIC form.
  if (!std::isfinite(x)) return OutOfRange(err);
  unsigned char sign = x >= 0 ? 1 : 0;
  x = std::fabs(x);
  // Refuses a scale that would push the number past about 38 digits. For 123.45 the logarithm is
  // 35.9, so scales up to 35 pass. Zero is excluded because it would be divided by.
  if (x != 0.0 && std::trunc(std::log10(1e38 / x)) < scale) return OutOfRange(err);
  int16_t result = 0;
  // A double is sure of only 15 decimal digits, so a higher precision gives 01S07 even if no digit
  // is dropped, and magnitudes from 1e16 are refused.
  if (precision > 15) {
    if (x >= 1e16) return OutOfRange(err);
    *err = E_FRACTIONAL;
    result = 1;
  }
  // 123.45 at scale 2 becomes 12345. A negative scale divides: 12345 at scale -2 becomes 123.45,
  // whose fraction is then dropped.
  double y = x * PowerOf(10.0, scale);
  // The magnitude must fit the structure's 128 bits.
  if (!(y < 340282366920938463463374607431768211456.0)) {
    if (result == 1) *err = E_OUT_OF_RANGE;
    return OutOfRange(err);
  }
  // A decimal fraction has no exact double: 0.29 scaled by 100 is
  // 28.999999999999996, which stands for 29. What lies within the
  // rounding of the scaling is the integer; anything more is a fraction
  // the scale drops (01S07).
  const double nearest = std::nearbyint(y);
  // The tolerance grows with y: about 2.6e-14 at 29, well above the 3.6e-15 error of the example.
  // From 2^49 on it reaches 0.5, so y is then always rounded to the nearest integer without a
  // warning.
  if (std::fabs(y - nearest) <= y * 4 * DBL_EPSILON) {
    y = nearest;
  } else if (std::trunc(y) != y) {
    // 1.239 at scale 2 is 123.9, too far from 124 to be rounding, so 123 is stored.
    y = std::trunc(y);
    if (result == 0) {
      *err = E_FRACTIONAL;
      result = 1;
    }
  }
  // *out is first written here, after the last failure exit.
  out->precision = (SQLCHAR)precision;
  out->scale = (SQLSCHAR)scale;
  out->sign = sign;
  // Values that fit 32 bits take the cheap path. Both paths store the lowest byte first and rely
  // on val having been zeroed above.
  if (y > 4294967295.0) {
    DoubleToBase256(y, val);
  } else {
    uint32_t v = (uint32_t)y;
    for (int i = 0; i < 4; i++) val[i] = (unsigned char)(v >> (8 * i));
  }
  std::memcpy(out->val, val, sizeof val);
  return result;
}

int FormatDouble(char *buf, size_t size, int digits, double value) {
  if (!buf || size == 0) return 0;
  // One byte is held back for the terminator. A text that does not fit is not cut: the buffer
  // becomes an empty string and the result is 0.
  auto res = std::to_chars(buf, buf + size - 1, value, std::chars_format::general, digits);
  if (res.ec != std::errc()) {
    buf[0] = 0;
    return 0;
  }
  *res.ptr = 0;
  return (int)(res.ptr - buf);
}

void TrimTrailingDot(char *text) {
  if (!text) return;
  size_t n = std::strlen(text);
  // The length test keeps n - 1 from wrapping around on an empty text.
  if (n > 0 && text[n - 1] == '.') text[n - 1] = 0;
}
