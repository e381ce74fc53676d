// Parameter value helpers (see paramvals.h).
#include "dataxchg/paramvals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dataxchg/convert.h"
#include "dataxchg/parsers.h"
#include "util/utf.h"

namespace {

// The structure of an escape read (any kind, or DTK_NONE) for SQL type
// sqlType; DS_NONE when there is none.
uint32_t escape_structure(int kind, const DateTimeText &t, int32_t sqlType, unsigned char out[16]) {
  // With SQL_UNKNOWN_TYPE the target is the escape's own kind, so the mismatch tests below cannot
  // reject it. With a known type the target may differ from the kind, as when a timestamp escape
  // is cut down to its date or its time.
  int target;
  switch (sqlType) {
    case SQL_UNKNOWN_TYPE: target = kind; break;
    case SQL_DATE:
    case SQL_TYPE_DATE: target = DTK_DATE; break;
    case SQL_TIME:
    case SQL_TYPE_TIME: target = DTK_TIME; break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: target = DTK_TIMESTAMP; break;
    default: return DS_NONE;
  }
  // Only an escape, and one of a kind the type takes: a date has no time
  // of day, a time no date.
  // A span below zero has no structure: it goes as written too.
  if (!t.escape || kind == DTK_NONE || t.negative || (target == DTK_DATE && kind == DTK_TIME) ||
      (target == DTK_TIME && kind == DTK_DATE))
    return DS_NONE;
  // The fields are narrowed as parsed, with no range check. Building a local structure and copying
  // it lets out be a plain byte buffer of any alignment.
  if (target == DTK_DATE) {
    DATE_STRUCT d = {SQLSMALLINT(t.year), SQLUSMALLINT(t.month), SQLUSMALLINT(t.day)};
    std::memcpy(out, &d, sizeof d);
    return DS_DATE;
  }
  if (target == DTK_TIME) {
    TIME_STRUCT x = {SQLUSMALLINT(t.hour), SQLUSMALLINT(t.minute), SQLUSMALLINT(t.second)};
    std::memcpy(out, &x, sizeof x);
    return DS_TIME;
  }
  // A date at midnight, a time of day on today's date.
  TIMESTAMP_STRUCT ts = {SQLSMALLINT(t.year),    SQLUSMALLINT(t.month),  SQLUSMALLINT(t.day),
                         SQLUSMALLINT(t.hour),   SQLUSMALLINT(t.minute), SQLUSMALLINT(t.second),
                         SQLUINTEGER(t.fraction)};
  // A time escape brings no date of its own, so the date has to come from the clock.
  if (kind == DTK_TIME) TodayDate(&ts);
  std::memcpy(out, &ts, sizeof ts);
  return DS_TIMESTAMP;
}

}  // namespace

uint32_t EscapeParseDateTime(const char *text, SQLLEN length, int32_t sqlType,
                             unsigned char out[16]) {
  DateTimeText t;
  const int kind = ParseDateTimeText(text, length, &t);
  return escape_structure(kind, t, sqlType, out);
}

uint32_t WEscapeParseDateTime(const SQLWCHAR *text, SQLLEN length, int32_t sqlType,
                              unsigned char out[16]) {
  DateTimeText t;
  // The parser counts 16-bit units, so the byte length is halved.
  const int kind =
      ParseDateTimeText(reinterpret_cast<const unsigned char *>(text), length / 2, true, &t);
  return escape_structure(kind, t, sqlType, out);
}

void EscapeToDateTime(void *cell, const char *text, SQLLEN length, DsColumn *column,
                      int32_t sqlType) {
  unsigned char v[16];
  uint32_t t = EscapeParseDateTime(text, length, sqlType, v);
  // Here the column keeps the type and width it had, so only a parsed escape changes the cell
  // layout.
  if (t == DS_NONE) {
    if (length > 0) std::memcpy(cell, text, size_t(length));
    return;
  }
  // A timestamp structure takes 16 bytes; date and time structures are three 16-bit fields, 6
  // bytes.
  uint32_t w = t == DS_TIMESTAMP ? 16 : 6;
  std::memcpy(cell, v, w);
  if (column) {
    column->type = t;
    column->width = w;
  }
}

void WEscapeToDateTime(void *cell, const SQLWCHAR *text, SQLLEN length, DsColumn *column,
                       int32_t sqlType) {
  unsigned char v[16];
  uint32_t t = WEscapeParseDateTime(text, length, sqlType, v);
  // The length is still in bytes here, so it is copied without scaling.
  if (t == DS_NONE) {
    if (length > 0) std::memcpy(cell, text, size_t(length));
    return;
  }
  uint32_t w = t == DS_TIMESTAMP ? 16 : 6;
  std::memcpy(cell, v, w);
  if (column) {
    column->type = t;
    column->width = w;
  }
}

double NumericValue(const SQL_NUMERIC_STRUCT *value) {
  double v = 0;
  // val is little-endian, so the loop starts at the top byte: 0x39, 0x30 gives 48 * 256 + 57 =
  // 12345, and scale 2 then makes it 123.45. Magnitudes above 2^53 may be rounded.
  for (int i = 15; i >= 0; --i) v = v * 256.0 + value->val[i];
  int scale = static_cast<signed char>(value->scale);
  v = scale >= 0 ? v / PowerOf(10, scale) : v * PowerOf(10, -scale);
  return value->sign == 0 ? -v : v;
}

int NumericToText(const SQL_NUMERIC_STRUCT *value, char out[kNumericTextMax]) {
  unsigned __int128 v = 0;
  for (int i = 15; i >= 0; --i) v = v << 8 | value->val[i];
  // The largest 128-bit magnitude has 39 digits.
  char digits[40];
  int nd = 0;
  // Digits come out lowest first, so the loops below walk the array backwards. Testing after the
  // step gives zero its single digit.
  do {
    digits[nd++] = char('0' + int(v % 10));
    v /= 10;
  } while (v != 0);
  const int scale = static_cast<signed char>(value->scale);
  const bool zero = nd == 1 && digits[0] == '0';
  int n = 0;
  if (value->sign == 0 && !zero) out[n++] = '-';
  // A negative scale appends zeros: 12 at scale -3 becomes 12000. Zero stays a single 0.
  if (scale <= 0) {
    for (int i = nd - 1; i >= 0; --i) out[n++] = digits[i];
    if (!zero)
      for (int i = 0; i < -scale; ++i) out[n++] = '0';
  } else if (nd > scale) {
    // 12345 at scale 2 has nd 5: indexes 4 to 2 give 123, then 1 and 0 give 45.
    for (int i = nd - 1; i >= scale; --i) out[n++] = digits[i];
    out[n++] = '.';
    for (int i = scale - 1; i >= 0; --i) out[n++] = digits[i];
  } else {
    // 5 at scale 3 needs scale - nd = 2 zeros after the point, giving 0.005.
    out[n++] = '0';
    out[n++] = '.';
    for (int i = 0; i < scale - nd; ++i) out[n++] = '0';
    for (int i = nd - 1; i >= 0; --i) out[n++] = digits[i];
  }
  out[n] = 0;
  return n;
}

void NumericToDouble(void *target, const SQL_NUMERIC_STRUCT *value, SQLLEN length, DsColumn *) {
  double v = NumericValue(value);
  // A length under 8 copies only the leading bytes of the double, and zero or less writes nothing.
  if (length > SQLLEN(sizeof v)) length = sizeof v;
  if (length > 0) std::memcpy(target, &v, size_t(length));
}

void GuidToChar(void *target, const SQLGUID *g) {
  // snprintf also writes a terminator, so the text is built here and the target needs room for
  // just 36 bytes.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                unsigned(g->Data1), unsigned(g->Data2), unsigned(g->Data3), g->Data4[0],
                g->Data4[1], g->Data4[2], g->Data4[3], g->Data4[4], g->Data4[5], g->Data4[6],
                g->Data4[7]);
  std::memcpy(target, buf, 36);
}
