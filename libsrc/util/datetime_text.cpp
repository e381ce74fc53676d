// Date and time literals in text (see datetime_text.h).
#include "util/datetime_text.h"

#include <cstdio>
#include <cstring>

#include "util/dataset.h"
#include "util/errcodes.h"

namespace {

// A text read unit by unit: narrow bytes, 16-bit units in place, or 16-bit
// units at any alignment (a bound buffer's).
struct NarrowUnits {
  const char *s;
  unsigned operator[](size_t i) const { return static_cast<unsigned char>(s[i]); }
};
struct WideUnits {
  const SQLWCHAR *s;
  unsigned operator[](size_t i) const { return s[i]; }
};
struct PackedWideUnits {
  const unsigned char *p;
  unsigned operator[](size_t i) const {
    SQLWCHAR c;
    std::memcpy(&c, p + 2 * i, sizeof c);
    return c;
  }
};

// The hours a time alone may have digits for: a span of the server's TIME
// has three, more are read so that a span beyond its range is known as one.
constexpr int kSpanHourDigits = 9;
// Those of a timestamp's time of day.
constexpr int kDayHourDigits = 3;

// Reads 1 to `most` decimal digits at s[*i] (at least `least`) within
// [*i, n); false when there are fewer.
template <typename S>
bool Digits(const S &s, size_t n, size_t *i, int least, int most, int *out) {
  int v = 0, k = 0;
  while (*i < n && k < most && TextIsDigit(s[*i])) {
    v = v * 10 + int(s[*i] - '0');
    ++*i;
    ++k;
  }
  *out = v;
  return k >= least;
}

template <typename S>
bool DatePart(const S &s, size_t n, size_t *i, DateTimeText *t) {
  if (!Digits(s, n, i, 4, 4, &t->year)) return false;
  if (*i >= n || (s[*i] != '-' && s[*i] != '/')) return false;
  const unsigned sep = s[(*i)++];
  if (!Digits(s, n, i, 1, 2, &t->month)) return false;
  if (*i >= n || s[*i] != sep) return false;
  ++*i;
  return Digits(s, n, i, 1, 2, &t->day);
}

template <typename S>
bool TimePart(const S &s, size_t n, size_t *i, int hourDigits, DateTimeText *t) {
  if (!Digits(s, n, i, 1, hourDigits, &t->hour)) return false;
  if (*i >= n || s[*i] != ':') return false;
  ++*i;
  if (!Digits(s, n, i, 1, 2, &t->minute)) return false;
  if (*i >= n || s[*i] != ':') return false;
  ++*i;
  if (!Digits(s, n, i, 1, 2, &t->second)) return false;
  if (*i < n && s[*i] == '.') {
    ++*i;
    size_t start = *i;
    uint32_t f = 0;
    int k = 0;
    for (; *i < n && TextIsDigit(s[*i]); ++*i, ++k) {
      if (k < 9)
        f = f * 10 + uint32_t(s[*i] - '0');
      else if (s[*i] != '0')
        t->fractionCut = true;
    }
    if (*i == start) return false;
    for (; k < 9; ++k) f *= 10;
    t->fraction = f;
  }
  return true;
}

// A literal without escape in [b, n): its kind, or DTK_NONE.
template <typename S>
int PlainLiteral(const S &s, size_t b, size_t n, DateTimeText *t) {
  size_t i = b;
  // A date starts with four digits and a separator, a time with digits
  // and a colon (a span of time with a sign before them).
  const bool sign = i < n && s[i] == '-';
  size_t d = b + (sign ? 1 : 0);
  while (d < n && TextIsDigit(s[d])) ++d;
  if (d < n && s[d] == ':') {
    if (sign) ++i;
    t->negative = sign;
    return TimePart(s, n, &i, kSpanHourDigits, t) && i == n ? DTK_TIME : DTK_NONE;
  }
  if (sign || !DatePart(s, n, &i, t)) return DTK_NONE;
  if (i == n) return DTK_DATE;
  if (s[i] == 'T') {
    ++i;
  } else if (s[i] == ' ') {
    while (i < n && s[i] == ' ') ++i;
  } else {
    return DTK_NONE;
  }
  return TimePart(s, n, &i, kDayHourDigits, t) && i == n ? DTK_TIMESTAMP : DTK_NONE;
}

// The ODBC escape in [b, e), s[b] being its "{": {d '...'}, {t '...'} or
// {ts '...'}, the keyword in any case, white space (or none) between the
// brace, the keyword and the quoted literal and before the closing brace,
// as the statement analyser reads escapes; the literal inside must be of
// the escape's kind. Its kind, or DTK_NONE.
template <typename S>
int EscapeLiteral(const S &s, size_t b, size_t e, DateTimeText *t) {
  size_t i = b + 1;
  while (i < e && TextIsSpace(s[i])) ++i;
  int want;
  const auto is = [&](size_t at, char lower) {
    return at < e && (s[at] == unsigned(lower) || s[at] == unsigned(lower - 'a' + 'A'));
  };
  if (is(i, 't') && is(i + 1, 's')) {
    want = DTK_TIMESTAMP;
    i += 2;
  } else if (is(i, 'd') || is(i, 't')) {
    want = is(i, 'd') ? DTK_DATE : DTK_TIME;
    i += 1;
  } else {
    return DTK_NONE;
  }
  while (i < e && TextIsSpace(s[i])) ++i;
  if (i >= e || s[i] != '\'') return DTK_NONE;
  const size_t open = i++;
  while (i < e && s[i] != '\'') ++i;
  if (i >= e) return DTK_NONE;
  const size_t close = i++;
  while (i < e && TextIsSpace(s[i])) ++i;
  if (i + 1 != e || s[i] != '}') return DTK_NONE;
  // Blanks inside the quotes around the literal are read as blanks around
  // a plain one are.
  size_t lb = open + 1, le = close;
  while (lb < le && TextIsSpace(s[lb])) ++lb;
  while (le > lb && TextIsSpace(s[le - 1])) --le;
  const int kind = PlainLiteral(s, lb, le, t);
  return kind == want ? kind : DTK_NONE;
}

template <typename S>
int DateTimeT(const S &s, SQLLEN len, DateTimeText *t) {
  *t = DateTimeText{};
  if (len <= 0) return DTK_NONE;
  size_t b = 0, e = (size_t)len;
  while (b < e && TextIsSpace(s[b])) ++b;
  while (e > b && TextIsSpace(s[e - 1])) --e;
  if (b < e && s[b] == '{') {
    t->escape = true;
    return EscapeLiteral(s, b, e, t);
  }
  return PlainLiteral(s, b, e, t);
}

// Whether a date's fields are a date the server's DATE holds: the zero
// date, a date with a zero month or day (its date modes judge those), or
// a day of the calendar.
bool ServerDate(int year, int month, int day) {
  if (month > 12 || day > 31) return false;
  return month == 0 || day == 0 || ds_calendar_day(year, month, day);
}

// Whether a span is beyond the server's TIME: 838:59:59.999999 either way.
bool BeyondServerTime(const DateTimeText &t) {
  return t.hour > 838 || (t.hour == 838 && t.minute == 59 && t.second == 59 &&
                          (t.fraction > 999999000u || t.fractionCut));
}

}  // namespace

int ParseDateTimeText(const char *text, SQLLEN len, DateTimeText *out) {
  if (!text) len = 0;
  return out->kind = DateTimeT(NarrowUnits{text}, len, out);
}
int ParseDateTimeText(const SQLWCHAR *text, SQLLEN chars, DateTimeText *out) {
  if (!text) chars = 0;
  return out->kind = DateTimeT(WideUnits{text}, chars, out);
}
int ParseDateTimeText(const unsigned char *text, SQLLEN units, bool wide, DateTimeText *out) {
  if (!text) units = 0;
  if (!wide)
    return out->kind = DateTimeT(NarrowUnits{reinterpret_cast<const char *>(text)}, units, out);
  return out->kind = DateTimeT(PackedWideUnits{text}, units, out);
}

bool DateTimeFieldsValid(const DateTimeText &t) {
  if (t.kind == DTK_DATE || t.kind == DTK_TIMESTAMP) {
    if (!ds_calendar_day(t.year, t.month, t.day)) return false;
  }
  if (t.kind == DTK_TIME || t.kind == DTK_TIMESTAMP) {
    if (t.negative || t.hour > 23 || t.minute > 59 || t.second > 59) return false;
  }
  return t.kind != DTK_NONE;
}

bool DateTimeFractionFits(uint32_t fraction, int digits) {
  static const uint32_t unit[10] = {1000000000, 100000000, 10000000, 1000000, 100000,
                                    10000,      1000,      100,      10,      1};
  return fraction % unit[digits < 0 ? 0 : digits > 9 ? 9 : digits] == 0;
}

int32_t DateTimeTextCode(int target, int digits, const DateTimeText &t) {
  const bool date = t.kind == DTK_DATE || t.kind == DTK_TIMESTAMP;
  const bool time = t.kind == DTK_TIME || t.kind == DTK_TIMESTAMP;
  if (date && !ServerDate(t.year, t.month, t.day)) return E_DATETIME_FORMAT;
  if (time) {
    if (t.minute > 59 || t.second > 59) return E_DATETIME_FORMAT;
    // A time alone for a time is a span; anything else needs a time of day.
    const bool span = t.kind == DTK_TIME && target == DTK_TIME;
    if (!span && (t.negative || t.hour > 23)) return E_DATETIME_FORMAT;
    if (span && BeyondServerTime(t)) return E_DATE_OVERFLOW;
  }
  if (target == DTK_DATE && time && (t.hour || t.minute || t.second || t.fraction || t.fractionCut))
    return E_DATE_OVERFLOW;
  if (target != DTK_DATE && time && (t.fractionCut || !DateTimeFractionFits(t.fraction, digits)))
    return E_DATE_OVERFLOW;
  return 0;
}

int32_t DateTimeTargetCode(int target, int digits, const DateTimeText &t) {
  // As ODBC's rules for character data into a date, a time or a timestamp
  // have it: a literal of the target's kind, a timestamp (whose time of day
  // a date must not lose, whose date a time ignores), or for a timestamp a
  // date (at midnight) or a time (of today); a time is no date, a date no
  // time.
  if (t.kind == DTK_NONE || (target == DTK_DATE && t.kind == DTK_TIME) ||
      (target == DTK_TIME && t.kind == DTK_DATE))
    return E_CAST_VALUE;
  return DateTimeTextCode(target, digits, t);
}

bool DateTimeLiteralHolds(const DateTimeText &t) {
  const bool date = t.kind == DTK_DATE || t.kind == DTK_TIMESTAMP;
  if (date && !ds_calendar_day(t.year, t.month, t.day)) return false;
  if (t.kind == DTK_TIME)
    return t.minute < 60 && t.second < 60 && !t.fractionCut && !BeyondServerTime(t);
  if (t.kind == DTK_TIMESTAMP)
    return !t.negative && t.hour < 24 && t.minute < 60 && t.second < 60 && t.fraction <= 999999999u;
  return t.kind == DTK_DATE;
}

DateTimeText DateTimeOfCell(uint32_t dsType, const void *cell, uint32_t width) {
  DateTimeText t{};
  switch (dsType) {
    case DS_DATE: {
      DATE_STRUCT d;
      std::memcpy(&d, cell, sizeof d);
      t.kind = DTK_DATE;
      t.year = d.year, t.month = d.month, t.day = d.day;
      break;
    }
    case DS_TIME: {
      const DsTime x = ds_time_get(cell, width);
      t.kind = DTK_TIME;
      t.hour = x.hour, t.minute = x.minute, t.second = x.second;
      t.fraction = x.fraction;
      t.negative = x.negative != 0;
      break;
    }
    case DS_TIMESTAMP: {
      TIMESTAMP_STRUCT ts;
      std::memcpy(&ts, cell, sizeof ts);
      t.kind = DTK_TIMESTAMP;
      t.year = ts.year, t.month = ts.month, t.day = ts.day;
      t.hour = ts.hour, t.minute = ts.minute, t.second = ts.second;
      t.fraction = ts.fraction;
      break;
    }
    default: break;
  }
  return t;
}

int DateTimeValueText(int kind, const DateTimeText &v, int digits, char buf[48]) {
  int n = 0;
  if (kind != DTK_TIME) n = std::snprintf(buf, 48, "%04d-%02d-%02d", v.year, v.month, v.day);
  if (kind == DTK_DATE || n < 0) return n;
  n += std::snprintf(buf + n, 48 - size_t(n), "%s%s%02d:%02d:%02d", n ? " " : "",
                     kind == DTK_TIME && v.negative ? "-" : "", v.hour, v.minute, v.second);
  if (digits > 9) digits = 9;
  if (digits > 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, "%09u", unsigned(v.fraction % 1000000000u));
    while (digits > 0 && frac[digits - 1] == '0') --digits;
    if (digits > 0) n += std::snprintf(buf + n, 48 - size_t(n), ".%.*s", digits, frac);
  }
  return n;
}
