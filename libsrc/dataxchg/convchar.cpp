// Conversion of character values: the buffer writers that carry the
// truncation rules of every text and binary target, and the converters of
// narrow and 16-bit text cells.
#include <cstring>
#include <ctime>

#include "dataxchg/convert.h"
#include "dataxchg/convert_int.h"
#include "dataxchg/dxtrace.h"
#include "dataxchg/parsers.h"
#include "platform/codepage.h"
#include "util/errcodes.h"

using namespace dxcvt;

const char *CTypeName(int32_t ctype) {
  switch (ctype) {
    case SQL_C_CHAR: return "SQL_C_CHAR";
    case SQL_C_WCHAR: return "SQL_C_WCHAR";
    case SQL_C_BINARY: return "SQL_C_BINARY";
    case SQL_C_BIT: return "SQL_C_BIT";
    case SQL_C_TINYINT: return "SQL_C_TINYINT";
    case SQL_C_STINYINT: return "SQL_C_STINYINT";
    case SQL_C_UTINYINT: return "SQL_C_UTINYINT";
    case SQL_C_SHORT: return "SQL_C_SHORT";
    case SQL_C_SSHORT: return "SQL_C_SSHORT";
    case SQL_C_USHORT: return "SQL_C_USHORT";
    case SQL_C_LONG: return "SQL_C_LONG";
    case SQL_C_SLONG: return "SQL_C_SLONG";
    case SQL_C_ULONG: return "SQL_C_ULONG";
    case SQL_C_SBIGINT: return "SQL_C_SBIGINT";
    case SQL_C_UBIGINT: return "SQL_C_UBIGINT";
    case SQL_C_FLOAT: return "SQL_C_FLOAT";
    case SQL_C_DOUBLE: return "SQL_C_DOUBLE";
    case SQL_C_NUMERIC: return "SQL_C_NUMERIC";
    case SQL_C_DATE: return "SQL_C_DATE";
    case SQL_C_TIME: return "SQL_C_TIME";
    case SQL_C_TIMESTAMP: return "SQL_C_TIMESTAMP";
    case SQL_C_TYPE_DATE: return "SQL_C_TYPE_DATE";
    case SQL_C_TYPE_TIME: return "SQL_C_TYPE_TIME";
    case SQL_C_TYPE_TIMESTAMP: return "SQL_C_TYPE_TIMESTAMP";
    case SQL_C_GUID: return "SQL_C_GUID";
    default: return "(unknown type)";
  }
}

// ---- Buffer writers ---------------------------------------------------------

namespace {

// The octet length a writer reports: the whole value's length when known.
inline SQLLEN ReportedLength(SQLLEN total, SQLLEN srcLen) { return total != 0 ? total : srcLen; }

// True when the piece is only part of the value.
inline bool PartOfValue(SQLLEN total, SQLLEN pieceLen) {
  return total != SQL_NO_TOTAL && total > pieceLen;
}

// Length of 16-bit text in the ANSI code page, in bytes.
SQLLEN WideAsCharLength(const SQLWCHAR *src, SQLLEN units) {
  if (units <= 0 || IsAscii(src, (size_t)units)) return units < 0 ? 0 : units;
  int used = 0;
  return kor_wide_to_mb(CP_ACP, src, (int)units, nullptr, 0, &used);
}

// Length of ANSI code-page text as 16-bit text, in units.
SQLLEN CharAsWideLength(const char *src, SQLLEN bytes) {
  if (bytes <= 0 || IsAscii(src, (size_t)bytes)) return bytes < 0 ? 0 : bytes;
  int used = 0;
  return kor_mb_to_wide(CP_ACP, src, (int)bytes, nullptr, 0, &used);
}

// The whole value's length in target units when only this piece is at hand:
// the converted piece plus the rest of the value counted one for one.
inline SQLLEN ConvertedTotal(SQLLEN total, SQLLEN srcLen, SQLLEN converted) {
  if (total == SQL_NO_TOTAL) return SQL_NO_TOTAL;
  if (total == 0 || total <= srcLen) return converted;
  return total - srcLen + converted;
}

// Writes up to `cap` units of 16-bit text converted from narrow text, whole
// characters only, into a target of any alignment. Returns the units
// written; *used receives the source bytes they came from.
SQLLEN NarrowToWide(const char *src, SQLLEN bytes, unsigned char *target, SQLLEN cap,
                    SQLLEN *used) {
  SQLLEN written = 0, pos = 0;
  if (IsAscii(src, (size_t)bytes)) {
    SQLLEN n = bytes < cap ? bytes : cap;
    for (SQLLEN i = 0; i < n; i++) {
      SQLWCHAR u = (unsigned char)src[i];
      std::memcpy(target + 2 * i, &u, 2);
    }
    *used = n;
    return n;
  }
  SQLWCHAR chunk[256];
  while (pos < bytes && written < cap) {
    SQLLEN room = cap - written;
    int take = 0;
    int n = kor_mb_to_wide(CP_ACP, src + pos, (int)(bytes - pos), chunk,
                           (int)(room < 256 ? room : 256), &take);
    if (n <= 0 || take <= 0) break;
    std::memcpy(target + 2 * written, chunk, (size_t)n * 2);
    written += n;
    pos += take;
  }
  *used = pos;
  return written;
}

}  // namespace

namespace {

// Copies a value of `unit`-byte characters into the caller's buffer: the
// common body of PutCharResult (unit 1) and PutWideResult (unit 2). Lengths
// are in bytes; a cut keeps whole characters and room for the terminator.
int16_t PutUnits(const void *src, SQLLEN unit, SQLLEN srcLen, SQLLEN pieceLen, SQLLEN total,
                 bool terminate, bool truncOk, void *target, SQLLEN targetLen, SQLLEN *octetLen,
                 int32_t *err, SQLLEN *consumed) {
  if (consumed) *consumed = 0;
  if (srcLen < 0) srcLen = 0;
  if (octetLen) StoreLen(octetLen, ReportedLength(total, srcLen));
  if (targetLen <= 0) {
    *err = E_TRUNCATED;
    return 1;
  }
  SQLLEN term = terminate ? unit : 0;
  SQLLEN n = srcLen;
  bool truncated = false;
  if (srcLen + term > targetLen) {
    if (!truncOk) {
      *err = E_OUT_OF_RANGE;
      return -1;
    }
    if (targetLen < term) {  // no room even for the terminator
      *err = E_TRUNCATED;
      return 1;
    }
    truncated = true;
    n = (targetLen - term) / unit * unit;
  } else if (PartOfValue(total, pieceLen)) {
    truncated = true;
  }
  unsigned char *t = static_cast<unsigned char *>(target);
  if (n > 0) std::memcpy(t, src, (size_t)n);
  if (terminate) std::memset(t + n, 0, (size_t)unit);
  if (consumed) *consumed = n;
  if (truncated) {
    *err = E_TRUNCATED;
    return 1;
  }
  return 0;
}

}  // namespace

int16_t PutCharResult(const void *src, SQLLEN srcLen, SQLLEN pieceLen, SQLLEN total, bool terminate,
                      bool truncOk, void *target, SQLLEN targetLen, SQLLEN *octetLen, int32_t *err,
                      SQLLEN *consumed) {
  return PutUnits(src, 1, srcLen, pieceLen, total, terminate, truncOk, target, targetLen, octetLen,
                  err, consumed);
}

int16_t PutWideResult(const SQLWCHAR *src, SQLLEN srcLen, SQLLEN pieceLen, SQLLEN total,
                      bool terminate, bool truncOk, void *target, SQLLEN targetLen,
                      SQLLEN *octetLen, int32_t *err, SQLLEN *consumed) {
  return PutUnits(src, 2, srcLen, pieceLen, total, terminate, truncOk, target, targetLen, octetLen,
                  err, consumed);
}

int16_t PutWideAsChar(const SQLWCHAR *src, SQLLEN srcUnits, SQLLEN pieceUnits, SQLLEN totalUnits,
                      bool terminate, bool truncOk, void *target, SQLLEN targetLen,
                      SQLLEN *octetLen, int32_t *err, SQLLEN *consumed) {
  if (consumed) *consumed = 0;
  if (srcUnits < 0) srcUnits = 0;
  bool ascii = IsAscii(src, (size_t)srcUnits);
  SQLLEN bytes = ascii ? srcUnits : WideAsCharLength(src, srcUnits);
  if (octetLen) StoreLen(octetLen, ConvertedTotal(totalUnits, srcUnits, bytes));
  if (targetLen <= 0) {
    *err = E_TRUNCATED;
    return 1;
  }
  SQLLEN term = terminate ? 1 : 0;
  SQLLEN room = targetLen - term;
  bool truncated = false;
  if (bytes + term > targetLen) {
    if (!truncOk) {
      *err = E_OUT_OF_RANGE;
      return -1;
    }
    truncated = true;
  } else if (PartOfValue(totalUnits, pieceUnits)) {
    truncated = true;
  }
  char *t = static_cast<char *>(target);
  SQLLEN written, used;
  if (ascii) {
    written = used = srcUnits < room ? srcUnits : room;
    for (SQLLEN i = 0; i < written; i++) t[i] = (char)src[i];
  } else {
    int u = 0;
    written = room > 0 ? kor_wide_to_mb(CP_ACP, src, (int)srcUnits, t, (int)room, &u) : 0;
    used = u;
  }
  if (terminate) t[written] = 0;
  if (consumed) *consumed = used;
  if (truncated) {
    *err = E_TRUNCATED;
    return 1;
  }
  return 0;
}

int16_t PutCharAsWide(const char *src, SQLLEN srcLen, SQLLEN pieceLen, SQLLEN total, bool terminate,
                      bool truncOk, void *target, SQLLEN targetLen, SQLLEN *octetLen, int32_t *err,
                      SQLLEN *consumed) {
  if (consumed) *consumed = 0;
  if (srcLen < 0) srcLen = 0;
  SQLLEN units = CharAsWideLength(src, srcLen);
  if (octetLen) {
    SQLLEN whole = ConvertedTotal(total, srcLen, units);
    StoreLen(octetLen, whole == SQL_NO_TOTAL ? SQL_NO_TOTAL : 2 * whole);
  }
  if (targetLen <= 0) {
    *err = E_TRUNCATED;
    return 1;
  }
  SQLLEN term = terminate ? 2 : 0;
  bool truncated = false;
  if (2 * units + term > targetLen) {
    if (!truncOk) {
      *err = E_OUT_OF_RANGE;
      return -1;
    }
    truncated = true;
    if (targetLen < term) {  // a wide target without room for its terminator
      *err = E_TRUNCATED;
      return 1;
    }
  } else if (PartOfValue(total, pieceLen)) {
    truncated = true;
  }
  SQLLEN cap = (targetLen - term) / 2;
  unsigned char *t = static_cast<unsigned char *>(target);
  SQLLEN used = 0;
  SQLLEN written = NarrowToWide(src, srcLen, t, cap, &used);
  if (terminate) t[2 * written] = t[2 * written + 1] = 0;
  if (consumed) *consumed = used;
  if (truncated) {
    *err = E_TRUNCATED;
    return 1;
  }
  return 0;
}

int16_t PutNumberText(const char *text, SQLLEN len, int32_t ctype, void *data, SQLLEN bufLen,
                      SQLLEN *octetLen, int32_t *err, SQLLEN *consumed) {
  if (consumed) *consumed = 0;
  if (len < 0) len = 0;
  const SQLLEN unit = ctype == SQL_C_WCHAR ? 2 : 1;
  const SQLLEN cap = bufLen / unit;  // characters the buffer holds, terminator included
  if (bufLen <= 0 || len + 1 <= cap) {
    int16_t r = PutFormatted(text, (size_t)len, ctype, data, bufLen, octetLen, err, true);
    if (consumed && r >= 0 && bufLen > 0) *consumed = len;
    return r;
  }
  // Mantissa up to the exponent; the whole part ends at the point.
  SQLLEN epos = 0;
  while (epos < len && text[epos] != 'e' && text[epos] != 'E') epos++;
  SQLLEN whole = 0;
  while (whole < epos && text[whole] != '.') whole++;
  const SQLLEN explen = len - epos;
  if (whole + explen + 1 > cap) {
    if (octetLen) StoreLen(octetLen, unit * len);
    *err = E_OUT_OF_RANGE;
    return -1;
  }
  SQLLEN keep = cap - 1 - explen;
  if (keep > epos) keep = epos;
  if (keep == whole + 1) keep = whole;  // no point without a digit after it
  char cut[96];
  const char *out = text;
  SQLLEN m = keep;
  if (explen > 0) {
    if (keep + explen > (SQLLEN)sizeof cut) {
      *err = E_OUT_OF_RANGE;
      return -1;
    }
    std::memcpy(cut, text, (size_t)keep);
    std::memcpy(cut + keep, text + epos, (size_t)explen);
    out = cut;
    m = keep + explen;
  }
  int16_t r = ctype == SQL_C_WCHAR
                  ? PutCharAsWide(out, m, m, len, true, true, data, bufLen, octetLen, err)
                  : PutCharResult(out, m, m, len, true, true, data, bufLen, octetLen, err);
  // A text cut in its fraction leaves the rest of it for a next piece;
  // one whose exponent was kept has nothing more to give.
  if (consumed) *consumed = explen > 0 ? len : keep;
  return r;
}

// ---- Text converters ----------------------------------------------------------

namespace {

// Integer targets of text: bounds and size per C type.
struct IntTarget {
  int64_t min;
  uint64_t max;
  size_t size;
  bool wide;  // read with the 64-bit parser
};

bool IntTargetOf(int32_t ctype, IntTarget *t) {
  switch (ctype) {
    case SQL_C_BIT: *t = {0, 1, 1, false}; return true;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT: *t = {-128, 127, 1, false}; return true;
    case SQL_C_UTINYINT: *t = {0, 255, 1, false}; return true;
    case SQL_C_SHORT:
    case SQL_C_SSHORT: *t = {-32768, 32767, 2, false}; return true;
    case SQL_C_USHORT: *t = {0, 65535, 2, false}; return true;
    case SQL_C_LONG:
    case SQL_C_SLONG: *t = {INT32_MIN, INT32_MAX, 4, false}; return true;
    case SQL_C_ULONG: *t = {0, UINT32_MAX, 4, false}; return true;
    case SQL_C_SBIGINT: *t = {INT64_MIN, (uint64_t)INT64_MAX, 8, true}; return true;
    case SQL_C_UBIGINT: *t = {0, UINT64_MAX, 8, true}; return true;
    default: return false;
  }
}

bool IsDateTimeCType(int32_t ctype) {
  switch (ctype) {
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP: return true;
    default: return false;
  }
}

// A date, time or timestamp structure from a text, by ODBC's rules: text
// that is no literal the C type takes fails with 22018, a literal whose
// fields make no date or time of day with 22007. A timestamp gives its
// date (a non-zero time part is 01S07) or its time (a non-zero fraction is
// 01S07); a date gives a timestamp at midnight, a time one of today.
template <typename C>
int16_t TextToDateTime(const C *p, SQLLEN chars, int32_t ctype, void *data, SQLLEN *octetLen,
                       int32_t *err) {
  DateTimeText t;
  const int kind = ParseDateTimeText(p, chars, &t);
  const bool toDate = ctype == SQL_C_DATE || ctype == SQL_C_TYPE_DATE;
  const bool toTime = ctype == SQL_C_TIME || ctype == SQL_C_TYPE_TIME;
  // A span of time with a sign is no literal of ODBC's time.
  if (kind == DTK_NONE || t.negative || (toDate && kind == DTK_TIME) ||
      (toTime && kind == DTK_DATE)) {
    *err = E_CAST_VALUE;
    return -1;
  }
  if (!DateTimeFieldsValid(t)) {
    *err = E_DATETIME_FORMAT;
    return -1;
  }
  TIMESTAMP_STRUCT ts{};
  if (kind == DTK_TIME) {
    TodayDate(&ts);
  } else {
    ts.year = (SQLSMALLINT)t.year;
    ts.month = (SQLUSMALLINT)t.month;
    ts.day = (SQLUSMALLINT)t.day;
  }
  ts.hour = (SQLUSMALLINT)t.hour;
  ts.minute = (SQLUSMALLINT)t.minute;
  ts.second = (SQLUSMALLINT)t.second;
  ts.fraction = t.fraction;
  bool cut;
  if (toDate) {
    DATE_STRUCT d = {ts.year, ts.month, ts.day};
    PutFixed(&d, sizeof d, data, octetLen);
    cut = ts.hour || ts.minute || ts.second || ts.fraction || t.fractionCut;
  } else if (toTime) {
    TIME_STRUCT tm = {ts.hour, ts.minute, ts.second};
    PutFixed(&tm, sizeof tm, data, octetLen);
    cut = ts.fraction || t.fractionCut;
  } else {
    PutFixed(&ts, sizeof ts, data, octetLen);
    cut = t.fractionCut;
  }
  if (cut) {
    *err = E_FRACTIONAL;
    return 1;
  }
  return 0;
}

// Numbers, NUMERIC and date types of a text, narrow or 16-bit (C is the
// character type, `chars` the text's length in characters).
template <typename C>
int16_t TextToValue(const C *p, SQLLEN chars, int32_t ctype, void *data, SQLLEN *octetLen,
                    int32_t *err, int scale, int precision) {
  IntTarget it;
  if (IntTargetOf(ctype, &it)) {
    uint64_t bits = 0;
    int16_t r;
    if (it.wide) {
      r = sizeof(C) == 1 ? CharToNumber64((const char *)p, chars, it.min, it.max, &bits, err)
                         : WCharToNumber64((const SQLWCHAR *)p, chars, it.min, it.max, &bits, err);
    } else {
      int64_t v = 0;
      r = sizeof(C) == 1
              ? CharToNumber((const char *)p, chars, it.min, (int64_t)it.max, &v, err)
              : WCharToNumber((const SQLWCHAR *)p, chars, it.min, (int64_t)it.max, &v, err);
      bits = (uint64_t)v;
    }
    if (r < 0) return -1;
    if (ctype == SQL_C_BIT && r == 1 && bits == 0) {
      // A fraction below 0 ("-0.5") is no truth value: only 0 <= x < 2
      // comes out as 0 or 1 with its fraction dropped.
      SQLLEN i = 0;
      while (i < chars && (p[i] == ' ' || p[i] == '\t')) i++;
      if (i < chars && p[i] == '-') {
        *err = E_OUT_OF_RANGE;
        return -1;
      }
    }
    unsigned char bytes[8];
    for (size_t i = 0; i < it.size; i++) bytes[i] = (unsigned char)(bits >> (8 * i));
    PutFixed(bytes, it.size, data, octetLen);
    return r;
  }
  if (ctype == SQL_C_FLOAT || ctype == SQL_C_DOUBLE) {
    double d = 0;
    int16_t r = sizeof(C) == 1 ? CharToDecimal((const char *)p, chars, &d, err)
                               : WCharToDecimal((const SQLWCHAR *)p, chars, &d, err);
    if (r < 0) return -1;
    if (ctype == SQL_C_FLOAT) {
      float f = (float)d;
      return PutFixed(&f, sizeof f, data, octetLen);
    }
    return PutFixed(&d, sizeof d, data, octetLen);
  }
  if (ctype == SQL_C_NUMERIC) {
    SQL_NUMERIC_STRUCT ns;
    std::memset(&ns, 0, sizeof ns);
    int16_t r = sizeof(C) == 1
                    ? CharToNumeric((const char *)p, chars, &ns, scale, precision, err)
                    : WCharToNumeric((const SQLWCHAR *)p, chars, &ns, scale, precision, err);
    if (r < 0) return -1;
    PutFixed(&ns, sizeof ns, data, octetLen);
    return r;
  }
  if (IsDateTimeCType(ctype)) return TextToDateTime(p, chars, ctype, data, octetLen, err);
  *err = E_RESTRICTED_TYPE;
  return -1;
}

}  // namespace

int16_t ConvertCHAR(const char *p, SQLLEN n, SQLLEN total, int32_t ctype, void *data, SQLLEN bufLen,
                    SQLLEN *octetLen, int32_t *err, int scale, int precision, SQLLEN *consumed) {
  if (DxTraceOn())
    DxTrace("ConvertCHAR: retBufferLength(%ld) to %s", (long)bufLen, CTypeName(ctype));
  if (consumed) *consumed = 0;
  if (n < 0) n = 0;
  switch (ctype) {
    case SQL_C_CHAR:
      return PutCharResult(p, n, n, total, true, true, data, bufLen, octetLen, err, consumed);
    case SQL_C_WCHAR:
      return PutCharAsWide(p, n, n, total, true, true, data, bufLen, octetLen, err, consumed);
    case SQL_C_BINARY:
      return PutCharResult(p, n, n, total, false, true, data, bufLen, octetLen, err, consumed);
    case SQL_C_GUID: {
      SQLGUID g;
      if (CharToGuid(p, n, &g, err) < 0) return -1;
      return PutFixed(&g, sizeof g, data, octetLen);
    }
    default: return TextToValue(p, n, ctype, data, octetLen, err, scale, precision);
  }
}

int16_t ConvertNumericCHAR(const char *p, SQLLEN n, SQLLEN total, int32_t ctype, void *data,
                           SQLLEN bufLen, SQLLEN *octetLen, int32_t *err, int scale, int precision,
                           SQLLEN *consumed) {
  if (ctype == SQL_C_BINARY && n > bufLen && bufLen > 0 && (total == 0 || total == n)) {
    // A number's bytes are whole or none, as those of a binary number cell.
    if (DxTraceOn())
      DxTrace("ConvertCHAR: retBufferLength(%ld) to %s", (long)bufLen, CTypeName(ctype));
    if (octetLen) StoreLen(octetLen, n);
    *err = E_OUT_OF_RANGE;
    return -1;
  }
  if ((ctype != SQL_C_CHAR && ctype != SQL_C_WCHAR) || n < 0 || (total != 0 && total != n))
    return ConvertCHAR(p, n, total, ctype, data, bufLen, octetLen, err, scale, precision, consumed);
  if (DxTraceOn())
    DxTrace("ConvertCHAR: retBufferLength(%ld) to %s", (long)bufLen, CTypeName(ctype));
  return PutNumberText(p, n, ctype, data, bufLen, octetLen, err, consumed);
}

int16_t ConvertWCHAR(const SQLWCHAR *p, SQLLEN n, SQLLEN total, int32_t ctype, void *data,
                     SQLLEN bufLen, SQLLEN *octetLen, int32_t *err, int scale, int precision,
                     SQLLEN *consumed) {
  if (DxTraceOn())
    DxTrace("ConvertWCHAR: retBufferLength(%ld) to %s", (long)bufLen, CTypeName(ctype));
  if (consumed) *consumed = 0;
  if (n < 0) n = 0;
  switch (ctype) {
    case SQL_C_CHAR: {
      SQLLEN used = 0;
      SQLLEN units = n / 2;
      int16_t r = PutWideAsChar(p, units, units, total == SQL_NO_TOTAL ? SQL_NO_TOTAL : total / 2,
                                true, true, data, bufLen, octetLen, err, &used);
      if (consumed) *consumed = 2 * used;
      return r;
    }
    case SQL_C_WCHAR:
      return PutWideResult(p, n, n, total, true, true, data, bufLen, octetLen, err, consumed);
    case SQL_C_BINARY:
      return PutCharResult(p, n, n, total, false, true, data, bufLen, octetLen, err, consumed);
    case SQL_C_GUID: *err = E_RESTRICTED_TYPE; return -1;
    default: return TextToValue(p, n / 2, ctype, data, octetLen, err, scale, precision);
  }
}
