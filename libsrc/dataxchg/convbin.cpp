// Conversion of binary values (as bytes or as hexadecimal text) and of date,
// time and timestamp cells.
#include <cstring>
#include <ctime>

#include "dataxchg/convert.h"
#include "dataxchg/convert_int.h"
#include "dataxchg/dxtrace.h"
#include "util/errcodes.h"

using namespace dxcvt;

namespace {

const char kHexDigits[] = "0123456789ABCDEF";
const SQLWCHAR kWideHexDigits[] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                   '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// Writes `width` decimal digits of v (zero-padded) at p; returns p + width.
inline char *Digits(char *p, unsigned v, int width) {
  // Fills from the right, so a value too long for the width keeps only its low digits: 123 at
  // width 2 becomes 23. The callers cap the value or count its digits first.
  for (int i = width - 1; i >= 0; i--) {
    p[i] = (char)('0' + v % 10);
    v /= 10;
  }
  return p + width;
}

inline unsigned Cap99(unsigned v) { return v > 99 ? 99 : v; }

// The result is at most four digits, which is the width DateText gives the year, so the text keeps
// its fixed ten characters.
inline unsigned YearText(int year) {
  unsigned y = year < 0 ? (unsigned)-year : (unsigned)year;
  return y > 9999 ? 9999 : y;
}

// "YYYY-MM-DD" at p; returns the end.
char *DateText(char *p, int year, unsigned month, unsigned day) {
  p = Digits(p, YearText(year), 4);
  *p++ = '-';
  p = Digits(p, Cap99(month), 2);
  *p++ = '-';
  return Digits(p, Cap99(day), 2);
}

// "hh:mm:ss" at p (at least two digits of hours, all of them when
// hours_whole); returns the end.
char *TimeText(char *p, unsigned hour, unsigned minute, unsigned second, bool hours_whole = false) {
  int width = 2;
  // Each division that still leaves three or more digits widens the field by one: 838 gives width
  // 3, while 7 stays at 2 and is written 07.
  if (hours_whole)
    for (unsigned h = hour; h >= 100; h /= 10) width++;
  p = Digits(p, hours_whole ? hour : Cap99(hour), width);
  *p++ = ':';
  p = Digits(p, Cap99(minute), 2);
  *p++ = ':';
  return Digits(p, Cap99(second), 2);
}

// ".fff..." at p: the fraction in billionths with at least scale digits and
// every non-zero one; returns the end.
char *FractionText(char *p, unsigned fraction, uint16_t scale) {
  // A 32-bit fraction has at most ten digits, so the array holds any value.
  char frac[16];
  int nd = 0;
  for (unsigned t = fraction; t; t /= 10) nd++;
  // Billionths need nine places, so leading zeros are kept: 5000000 is written from 005000000.
  // With scale 3 the trailing zeros then go down to three digits, giving .005, while 123400000
  // keeps its fourth digit as .1234. A scale above 9 adds no digits.
  if (nd < 9) nd = 9;
  Digits(frac, fraction, nd);
  while (nd > scale && frac[nd - 1] == '0') nd--;
  *p++ = '.';
  std::memcpy(p, frac, (size_t)nd);
  return p + nd;
}

// The converters answer 0 for a value delivered whole, 1 for one delivered with a warning code in
// *err, and -1 for a failure.
inline int16_t NotServed(int32_t *err) {
  *err = E_RESTRICTED_TYPE;
  return -1;
}

// Delivered with a part of the value dropped.
inline int16_t Fractional(int32_t *err) {
  *err = E_FRACTIONAL;
  return 1;
}

// ODBC 2 and ODBC 3 number the date and time C types differently; either code selects the same
// structure.
inline bool IsDateCType(int32_t c) { return c == SQL_C_DATE || c == SQL_C_TYPE_DATE; }
inline bool IsTimeCType(int32_t c) { return c == SQL_C_TIME || c == SQL_C_TYPE_TIME; }
inline bool IsTimestampCType(int32_t c) {
  return c == SQL_C_TIMESTAMP || c == SQL_C_TYPE_TIMESTAMP;
}

}  // namespace

// Sets the three date fields in local time and leaves the time fields alone, so the caller has to
// clear or fill those itself.
void TodayDate(TIMESTAMP_STRUCT *ts) {
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  ts->year = (SQLSMALLINT)(tmv.tm_year + 1900);
  ts->month = (SQLUSMALLINT)(tmv.tm_mon + 1);
  ts->day = (SQLUSMALLINT)tmv.tm_mday;
}

int16_t ConvertBINARY(const unsigned char *p, SQLLEN n, SQLLEN total, int32_t ctype, void *data,
                      SQLLEN bufLen, SQLLEN *octetLen, int32_t *err, SQLLEN *consumed) {
  if (DxTraceOn())
    DxTrace("ConvertBINARY: retBufferLength(%ld) to %s", (long)bufLen, CTypeName(ctype));
  if (consumed) *consumed = 0;
  if (n < 0) n = 0;
  if (ctype == SQL_C_BINARY)
    return PutCharResult(p, n, n, total, false, true, data, bufLen, octetLen, err, consumed);
  if (ctype != SQL_C_CHAR && ctype != SQL_C_WCHAR) return NotServed(err);

  // Hexadecimal text: two characters per byte, high nibble first.
  const SQLLEN unit = ctype == SQL_C_WCHAR ? 2 : 1;  // bytes per character
  SQLLEN whole = total != 0 ? total : n;
  // The length reported is that of the whole value's text without the terminator, even when the
  // buffer is short: 3 bytes give 6 for SQL_C_CHAR and 12 for SQL_C_WCHAR. SQL_NO_TOTAL is a
  // marker and must not be multiplied.
  if (octetLen) StoreLen(octetLen, whole == SQL_NO_TOTAL ? SQL_NO_TOTAL : 2 * unit * whole);
  bool truncated = false;
  SQLLEN k = n;
  if (2 * unit * n + unit > bufLen) {
    truncated = true;
    // Room for the terminator comes off first, and a byte's two digits are never split. Five bytes
    // into an 8-byte SQL_C_CHAR buffer give k = (8 - 1) / 2 = 3: six digits and the terminator.
    k = bufLen < unit ? 0 : (bufLen - unit) / (2 * unit);
  } else if (total != SQL_NO_TOTAL && total > n) {
    // The piece fits, but the value continues past it, so the result is still a truncation.
    truncated = true;
  }
  // A buffer without room for the terminator is left untouched; the call still reports the length
  // and truncation, with nothing consumed.
  if (bufLen >= unit) {
    unsigned char *t = static_cast<unsigned char *>(data);
    if (unit == 1) {
      for (SQLLEN i = 0; i < k; i++) {
        t[2 * i] = (unsigned char)kHexDigits[p[i] >> 4];
        t[2 * i + 1] = (unsigned char)kHexDigits[p[i] & 15];
      }
      t[2 * k] = 0;
    } else {
      for (SQLLEN i = 0; i < k; i++) {
        SQLWCHAR pair[2] = {kWideHexDigits[p[i] >> 4], kWideHexDigits[p[i] & 15]};
        // Copied bytewise because the application's buffer need not be aligned for 16-bit units.
        std::memcpy(t + 4 * i, pair, 4);
      }
      t[4 * k] = t[4 * k + 1] = 0;
    }
  }
  // Counted in source bytes, not in characters written, so it tells where in the value the next
  // piece starts.
  if (consumed) *consumed = k;
  if (truncated) {
    *err = E_TRUNCATED;
    return 1;
  }
  return 0;
}

int16_t ConvertDATE(const DATE_STRUCT *date, int32_t ctype, void *data, SQLLEN bufLen,
                    SQLLEN *octetLen, int32_t *err) {
  if (DxTraceOn())
    DxTrace("ConvertDATE: retBufferLength(%ld) to %s", (long)bufLen, CTypeName(ctype));
  if (ctype == SQL_C_CHAR || ctype == SQL_C_WCHAR) {
    char text[16];
    char *end = DateText(text, date->year, date->month, date->day);
    return PutFormatted(text, (size_t)(end - text), ctype, data, bufLen, octetLen, err, false);
  }
  if (IsDateCType(ctype)) return PutFixed(date, sizeof *date, data, octetLen);
  if (IsTimestampCType(ctype)) {
    TIMESTAMP_STRUCT ts;
    // The cleared time fields make the timestamp midnight of that date.
    std::memset(&ts, 0, sizeof ts);
    ts.year = date->year;
    ts.month = date->month;
    ts.day = date->day;
    return PutFixed(&ts, sizeof ts, data, octetLen);
  }
  // The structure goes out whole or not at all: a positive length that is too small fails with
  // E_OUT_OF_RANGE.
  if (ctype == SQL_C_BINARY)
    return PutCharResult(date, sizeof *date, sizeof *date, sizeof *date, false, false, data, bufLen,
                         octetLen, err);
  return NotServed(err);
}

// Returns the length without the terminator. Hours are not limited to two digits, and scale 0
// leaves the fraction out.
SQLLEN TimeSpanText(const DsTime *time, uint16_t scale, char text[kTimeSpanTextMax]) {
  char *p = text;
  if (time->negative) *p++ = '-';
  p = TimeText(p, time->hour, time->minute, time->second, true);
  if (scale != 0) p = FractionText(p, time->fraction, scale);
  *p = 0;
  return (SQLLEN)(p - text);
}

bool TimeTextBufferTooSmall(int32_t ctype, SQLLEN bufLen) {
  const SQLLEN unit = ctype == SQL_C_WCHAR ? 2 : 1;
  // The limit is in characters, so a 10-byte SQL_C_WCHAR buffer counts as 5. A length of zero or
  // less is not refused here and goes on to PutFormatted.
  return bufLen > 0 && bufLen / unit < kTimeTextMinBuffer;
}

int16_t ConvertTIME(const DsTime *time, int32_t ctype, void *data, SQLLEN bufLen, SQLLEN *octetLen,
                    uint16_t scale, int32_t *err) {
  if (DxTraceOn())
    DxTrace("ConvertTIME: retBufferLength(%ld) to %s", (long)bufLen, CTypeName(ctype));
  if (ctype == SQL_C_CHAR || ctype == SQL_C_WCHAR) {
    char text[kTimeSpanTextMax];
    // The text is built before the buffer is checked so that the refusal below can still report
    // the length needed.
    const SQLLEN len = TimeSpanText(time, scale, text);
    if (TimeTextBufferTooSmall(ctype, bufLen)) {
      if (octetLen) StoreLen(octetLen, (ctype == SQL_C_WCHAR ? 2 : 1) * len);
      *err = E_OUT_OF_RANGE;
      return -1;
    }
    return PutFormatted(text, (size_t)len, ctype, data, bufLen, octetLen, err, true);
  }
  if (IsTimeCType(ctype) || IsTimestampCType(ctype)) {
    // A time of day: a span outside one day is no such value.
    if (time->negative || time->hour > 23) {
      *err = E_DATE_OVERFLOW;
      return -1;
    }
    if (IsTimeCType(ctype)) {
      // The structure has no fraction: one the time has is dropped (01S07).
      TIME_STRUCT t = {time->hour, time->minute, time->second};
      PutFixed(&t, sizeof t, data, octetLen);
      return time->fraction ? Fractional(err) : 0;
    }
    // A time of day as a timestamp is one of today.
    TIMESTAMP_STRUCT ts;
    std::memset(&ts, 0, sizeof ts);
    // Must follow the memset, which would otherwise wipe the date.
    TodayDate(&ts);
    ts.hour = time->hour;
    ts.minute = time->minute;
    ts.second = time->second;
    ts.fraction = time->fraction;
    return PutFixed(&ts, sizeof ts, data, octetLen);
  }
  if (ctype == SQL_C_BINARY) {
    TIME_STRUCT t = {time->hour, time->minute, time->second};
    return PutCharResult(&t, sizeof t, sizeof t, sizeof t, false, false, data, bufLen, octetLen,
                         err);
  }
  return NotServed(err);
}

int16_t ConvertTIMESTAMP(const TIMESTAMP_STRUCT *ts, int32_t ctype, void *data, SQLLEN bufLen,
                         SQLLEN *octetLen, uint16_t scale, int32_t *err) {
  if (DxTraceOn())
    DxTrace("ConvertTIMESTAMP: precision,scale (%ld,%ld) to %s", (long)bufLen, (long)scale,
            CTypeName(ctype));
  if (ctype == SQL_C_CHAR || ctype == SQL_C_WCHAR) {
    if (DxTraceOn())
      DxTrace("ConvertTIMESTAMP temBuf string = %s",
              scale ? "%04d-%02u-%02u %02u:%02u:%02u.%s" : "%04d-%02u-%02u %02u:%02u:%02u");
    char text[48];
    char *p = DateText(text, ts->year, ts->month, ts->day);
    *p++ = ' ';
    p = TimeText(p, ts->hour, ts->minute, ts->second);
    if (scale != 0) p = FractionText(p, ts->fraction, scale);
    // PutNumberText lets only the fraction be cut. For 2024-01-02 03:04:05.123 a 22-byte
    // SQL_C_CHAR buffer gets the text up to .1 with E_TRUNCATED, a 21-byte one loses the point as
    // well, and a 19-byte one fails because the seconds and terminator do not fit.
    return PutNumberText(text, (SQLLEN)(p - text), ctype, data, bufLen, octetLen, err);
  }
  // A date or a time of day drops the rest of the timestamp: 01S07 when
  // that part is not zero.
  if (IsDateCType(ctype)) {
    DATE_STRUCT d = {ts->year, ts->month, ts->day};
    // The structure is stored before the dropped part is tested, so the application has its date
    // even when the answer is 1.
    PutFixed(&d, sizeof d, data, octetLen);
    return ts->hour || ts->minute || ts->second || ts->fraction ? Fractional(err) : 0;
  }
  if (IsTimeCType(ctype)) {
    TIME_STRUCT t = {ts->hour, ts->minute, ts->second};
    PutFixed(&t, sizeof t, data, octetLen);
    return ts->fraction ? Fractional(err) : 0;
  }
  if (IsTimestampCType(ctype)) return PutFixed(ts, sizeof *ts, data, octetLen);
  if (ctype == SQL_C_BINARY)
    return PutCharResult(ts, sizeof *ts, sizeof *ts, sizeof *ts, false, false, data, bufLen,
                         octetLen, err);
  return NotServed(err);
}
