// Parameter value helpers (see paramvals.h).
#include "dataxchg/paramvals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dataxchg/convert.h"
#include "util/utf.h"

namespace {

// Longest part of an escape examined after its "{".
constexpr int kEscapeMax = 49;

// The value of the leading decimal digits at p (0 when none), as atoi.
int lead_number(const char *p, const char *end) {
  long v = 0;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  bool neg = false;
  if (p < end && (*p == '-' || *p == '+')) neg = *p++ == '-';
  while (p < end && *p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    if (v > 1000000000L) break;
    ++p;
  }
  return int(neg ? -v : v);
}

// Reads one field at *p and moves past the first of the separators that
// follows it (to the end when none does). 0 when the text has ended.
int field(const char **p, const char *end, const char *seps) {
  if (*p >= end) return 0;
  int v = lead_number(*p, end);
  const char *q = *p;
  while (q < end && !std::strchr(seps, *q)) ++q;
  *p = q < end ? q + 1 : end;
  return v;
}

// Parses the escape in the first `avail` bytes of text; `length` is the
// value's length that the structure-size tests compare.
uint32_t parse_escape(const char *text, SQLLEN avail, SQLLEN length, int32_t sqlType,
                      unsigned char out[16]) {
  switch (sqlType) {
    case SQL_UNKNOWN_TYPE:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_VARCHAR:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP: break;
    default: return DS_NONE;
  }
  if (!text || avail < 2 || text[0] != '{') return DS_NONE;
  char buf[kEscapeMax + 1];
  SQLLEN n = avail - 1 < kEscapeMax ? avail - 1 : kEscapeMax;
  std::memcpy(buf, text + 1, size_t(n));
  buf[n] = 0;
  const char *end = buf + n;
  enum { DATE, TIME, TS } kind;
  const char *p;
  if (n >= 2 && buf[0] == 'd' && buf[1] == ' ') {
    kind = DATE;
    p = buf + 3;
  } else if (n >= 2 && buf[0] == 't' && buf[1] == ' ') {
    kind = TIME;
    p = buf + 3;
  } else if (n >= 3 && buf[0] == 't' && buf[1] == 's' && buf[2] == ' ') {
    kind = TS;
    p = buf + 4;
  } else {
    return DS_NONE;
  }
  if (p > end) p = end;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint32_t fraction = 0;
  if (kind != TIME) {
    year = field(&p, end, "-/");
    month = field(&p, end, "-/");
    day = field(&p, end, "-/ ");
  }
  if (kind != DATE) {
    hour = field(&p, end, ":");
    minute = field(&p, end, ":");
    if (kind == TS) {
      const char *q = p;
      second = lead_number(q, end);
      while (q < end && *q != ':' && *q != '.' && *q != '\'' && *q != '}') ++q;
      if (q < end && *q == '.') {
        ++q;
        int digits = 0;
        while (q < end && *q >= '0' && *q <= '9' && digits < 9) {
          fraction = fraction * 10 + uint32_t(*q - '0');
          ++q;
          ++digits;
        }
        for (; digits < 9 && digits > 0; ++digits) fraction *= 10;
      }
    } else {
      second = field(&p, end, ":.");
    }
  }
  if (sqlType == 0) sqlType = kind == DATE ? SQL_DATE : kind == TIME ? SQL_TIME : SQL_TIMESTAMP;
  switch (sqlType) {
    case SQL_DATE:
    case SQL_TYPE_DATE: {
      if (length < 6) return DS_NONE;
      DATE_STRUCT d;
      d.year = SQLSMALLINT(year);
      d.month = SQLUSMALLINT(month);
      d.day = SQLUSMALLINT(day);
      std::memcpy(out, &d, sizeof d);
      return DS_DATE;
    }
    case SQL_TIME:
    case SQL_TYPE_TIME: {
      if (length < 6) return DS_NONE;
      TIME_STRUCT t;
      t.hour = SQLUSMALLINT(hour);
      t.minute = SQLUSMALLINT(minute);
      t.second = SQLUSMALLINT(second);
      std::memcpy(out, &t, sizeof t);
      return DS_TIME;
    }
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: {
      if (length < 16) return DS_NONE;
      TIMESTAMP_STRUCT ts;
      ts.year = SQLSMALLINT(year);
      ts.month = SQLUSMALLINT(month);
      ts.day = SQLUSMALLINT(day);
      ts.hour = SQLUSMALLINT(hour);
      ts.minute = SQLUSMALLINT(minute);
      ts.second = SQLUSMALLINT(second);
      ts.fraction = fraction;
      std::memcpy(out, &ts, sizeof ts);
      return DS_TIMESTAMP;
    }
    default: return DS_NONE;
  }
}

}  // namespace

uint32_t EscapeParseDateTime(const char *text, SQLLEN length, int32_t sqlType,
                             unsigned char out[16]) {
  return parse_escape(text, length, length, sqlType, out);
}

uint32_t WEscapeParseDateTime(const SQLWCHAR *text, SQLLEN length, int32_t sqlType,
                              unsigned char out[16]) {
  if (!text || length < 4 || text[0] != '{') return DS_NONE;
  // Only the first units can matter: the escape is examined up to its
  // 49th character.
  SQLLEN units = length / 2;
  if (units > kEscapeMax + 1) units = kEscapeMax + 1;
  char *u = wide_to_utf8_ndup(text, int(units));
  if (!u) return DS_NONE;  // passed on unchanged
  uint32_t t = parse_escape(u, SQLLEN(std::strlen(u)), length, sqlType, out);
  std::free(u);
  return t;
}

void EscapeToDateTime(void *cell, const char *text, SQLLEN length, DsColumn *column,
                      int32_t sqlType) {
  unsigned char v[16];
  uint32_t t = EscapeParseDateTime(text, length, sqlType, v);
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

void WEscapeToDateTime(void *cell, const SQLWCHAR *text, SQLLEN length, DsColumn *column,
                       int32_t sqlType) {
  unsigned char v[16];
  uint32_t t = WEscapeParseDateTime(text, length, sqlType, v);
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
  for (int i = 15; i >= 0; --i) v = v * 256.0 + value->val[i];
  int scale = static_cast<signed char>(value->scale);
  v = scale >= 0 ? v / PowerOf(10, scale) : v * PowerOf(10, -scale);
  return value->sign == 0 ? -v : v;
}

int NumericToText(const SQL_NUMERIC_STRUCT *value, char out[kNumericTextMax]) {
  unsigned __int128 v = 0;
  for (int i = 15; i >= 0; --i) v = v << 8 | value->val[i];
  char digits[40];
  int nd = 0;
  do {
    digits[nd++] = char('0' + int(v % 10));
    v /= 10;
  } while (v != 0);
  const int scale = static_cast<signed char>(value->scale);
  const bool zero = nd == 1 && digits[0] == '0';
  int n = 0;
  if (value->sign == 0 && !zero) out[n++] = '-';
  if (scale <= 0) {
    for (int i = nd - 1; i >= 0; --i) out[n++] = digits[i];
    if (!zero)
      for (int i = 0; i < -scale; ++i) out[n++] = '0';
  } else if (nd > scale) {
    for (int i = nd - 1; i >= scale; --i) out[n++] = digits[i];
    out[n++] = '.';
    for (int i = scale - 1; i >= 0; --i) out[n++] = digits[i];
  } else {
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
  if (length > SQLLEN(sizeof v)) length = sizeof v;
  if (length > 0) std::memcpy(target, &v, size_t(length));
}

void GuidToChar(void *target, const SQLGUID *g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                unsigned(g->Data1), unsigned(g->Data2), unsigned(g->Data3), g->Data4[0],
                g->Data4[1], g->Data4[2], g->Data4[3], g->Data4[4], g->Data4[5], g->Data4[6],
                g->Data4[7]);
  std::memcpy(target, buf, 36);
}
