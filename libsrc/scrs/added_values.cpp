// Whether a row read back holds the values an INSERT was given (see
// added_values.h).
#include "scrs/added_values.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/ansi.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/datetime_text.h"
#include "util/utf.h"

namespace {

// The server's type codes the rules below tell apart beyond the SQL type.
constexpr int16_t kNativeTimestamp = 7;
constexpr int16_t kNativeBit = 16;

// The kind a column compares its values in.
enum Kind { kInteger, kDecimal, kSingle, kDouble, kBits, kBytes, kDate, kTime, kStamp, kText };

Kind kind_of(const ColDesc &col) {
  if (col.native_type == kNativeBit) return kBits;
  switch (col.sql_type) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: return kInteger;
    case SQL_DECIMAL:
    case SQL_NUMERIC: return kDecimal;
    case SQL_REAL: return kSingle;
    case SQL_FLOAT:
    case SQL_DOUBLE: return kDouble;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return kBytes;
    case SQL_TYPE_DATE:
    case SQL_DATE: return kDate;
    case SQL_TYPE_TIME:
    case SQL_TIME: return kTime;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return kStamp;
    default: return kText;
  }
}

bool is_wide(uint32_t t) {
  return t == DS_WCHAR || t == DS_WCHARZ || t == DS_WVARCHAR4 || t == DS_LONGWCHAR;
}
bool is_narrow_text(uint32_t t) {
  return t == DS_CHAR || t == DS_CHARZ || t == DS_LONGCHAR || t == DS_VARCHAR1 ||
         t == DS_VARCHAR2 || t == DS_VARCHAR4;
}
bool is_bytes(uint32_t t) {
  return t == DS_BINARY || t == DS_LONGBINARY || t == DS_VARBINARY1 || t == DS_VARBINARY2 ||
         t == DS_VARBINARY4;
}

// The bytes of a text or binary cell: a fixed text cell up to its
// terminator, any other as a copy of it would give them.
bool cell_bytes(const Dataset *ds, int32_t r, uint16_t c, std::string *out) {
  const DsColumn &col = ds->column[c];
  const char *cell = ds_cell(&col, r);
  if (col.type == DS_CHAR || col.type == DS_CHARZ) {
    out->assign(cell, strnlen(cell, col.width));
    return true;
  }
  if (col.type == DS_WCHAR || col.type == DS_WCHARZ) {
    size_t n = 0;
    while (n + 1 < col.width && (cell[n] || cell[n + 1])) n += 2;
    out->assign(cell, n);
    return true;
  }
  const void *p = nullptr;
  size_t n = 0;
  if (ds_cell_view(ds, r, c, &p, &n) != 0) return false;
  out->assign(p ? static_cast<const char *>(p) : "", p ? n : 0);
  return true;
}

// The 16-bit units of a text cell; narrow text in the code page (`ansi`)
// or in UTF-8.
bool cell_units(const Dataset *ds, int32_t r, uint16_t c, bool ansi, std::u16string *out) {
  const uint32_t t = ds->column[c].type;
  std::string bytes;
  if ((!is_wide(t) && !is_narrow_text(t)) || !cell_bytes(ds, r, c, &bytes)) return false;
  if (is_wide(t)) {
    out->resize(bytes.size() / 2);
    if (!out->empty()) memcpy(&(*out)[0], bytes.data(), out->size() * 2);
    return true;
  }
  SQLWCHAR *w = ansi ? ansi_to_wide_ndup(bytes.data(), int(bytes.size()))
                     : utf8_to_wide_ndup(bytes.data(), int(bytes.size()));
  if (!w) return false;
  out->assign(reinterpret_cast<const char16_t *>(w), wide_len(w));
  free(w);
  return true;
}

// The text of a text cell in ASCII when it is all ASCII (numbers and dates
// are read from it), narrow or wide alike.
bool cell_ascii(const Dataset *ds, int32_t r, uint16_t c, std::string *out) {
  std::u16string units;
  if (!cell_units(ds, r, c, false, &units)) return false;
  out->clear();
  for (char16_t u : units) {
    if (u > 0x7F) return false;
    out->push_back(char(u));
  }
  return true;
}

// A number as read from a cell: exactly when it is whole and fits 64 bits.
struct Number {
  bool whole = false;
  int64_t i = 0;
  long double v = 0;
};

bool parse_number(std::string text, Number *out) {
  size_t a = 0, b = text.size();
  while (a < b && TextIsSpace(text[a])) a++;
  while (b > a && TextIsSpace(text[b - 1])) b--;
  text = text.substr(a, b - a);
  if (text.empty()) return false;
  const char *p = text.c_str();
  char *end = nullptr;
  errno = 0;
  const long long i = strtoll(p, &end, 10);
  if (errno == 0 && end && *end == 0 && end != p) {
    out->whole = true;
    out->i = i;
    out->v = (long double)i;
    return true;
  }
  errno = 0;
  const long double v = strtold(p, &end);
  if (!end || *end != 0 || end == p || std::isnan(v)) return false;
  out->v = v;
  return true;
}

// The unsigned number the bytes spell, most significant first (a BIT
// column's value); false beyond 64 bits.
bool bytes_number(const std::string &bytes, Number *out) {
  size_t a = 0;
  while (a < bytes.size() && bytes[a] == 0) a++;
  if (bytes.size() - a > 8) return false;
  uint64_t v = 0;
  for (size_t k = a; k < bytes.size(); k++) v = (v << 8) | (unsigned char)bytes[k];
  out->v = (long double)v;
  out->whole = v <= uint64_t(INT64_MAX);
  out->i = int64_t(v);
  return true;
}

bool cell_number(const Dataset *ds, int32_t r, uint16_t c, bool bits, Number *out) {
  const DsColumn &col = ds->column[c];
  const char *cell = ds_cell(&col, r);
  int64_t i = 0;
  if (ds_int_get(col.type, cell, &i)) {
    out->whole = true;
    out->i = i;
    out->v = (long double)i;
    return true;
  }
  double d = 0;
  if (ds_real_get(col.type, cell, &d)) {
    if (std::isnan(d)) return false;
    out->v = d;
    out->whole = std::trunc(d) == d && std::fabs(d) < 9.2e18;
    out->i = out->whole ? int64_t(d) : 0;
    return true;
  }
  // A BIT column takes bytes (and text) as the bits they hold.
  std::string bytes;
  if (bits && (is_bytes(col.type) || is_narrow_text(col.type)) && cell_bytes(ds, r, c, &bytes))
    return bytes_number(bytes, out);
  std::string text;
  return cell_ascii(ds, r, c, &text) && parse_number(text, out);
}

// The double a float's shortest text names: a float goes to the server as
// that text where values travel as text.
double float_as_text(float f) {
  char buf[32] = "";
  for (int digits = 6; digits <= 9; digits++) {
    snprintf(buf, sizeof buf, "%.*g", digits, double(f));
    if (strtof(buf, nullptr) == f) break;
  }
  return strtod(buf, nullptr);
}

// A float cell as the number its shortest text names (the float's own
// value is cell_number's); false for a cell of another type.
bool float_text_number(const Dataset *ds, int32_t r, uint16_t c, Number *out) {
  const DsColumn &col = ds->column[c];
  if (col.type != DS_REAL) return false;
  float f;
  memcpy(&f, ds_cell(&col, r), sizeof f);
  if (std::isnan(f)) return false;
  const double d = float_as_text(f);
  out->v = d;
  out->whole = std::trunc(d) == d && std::fabs(d) < 9.2e18;
  out->i = out->whole ? int64_t(d) : 0;
  return true;
}

bool same_number(Kind kind, int16_t scale, const Number &g, const Number &s) {
  if (g.whole && s.whole && g.i == s.i) return true;
  const long double diff = std::fabs(g.v - s.v);
  const long double size = std::fmax(std::fabs(g.v), std::fabs(s.v));
  switch (kind) {
    case kInteger:
    case kBits:
      // An integer column rounds a fraction it is given.
      return !(g.whole && s.whole) && diff <= 0.5L;
    case kDecimal: {
      const int digits = scale < 0 ? 0 : scale > 38 ? 38 : scale;
      return diff <= 0.5L * std::pow(10.0L, -digits) * (1 + 1e-9L) + size * 1e-15L;
    }
    case kSingle: return diff <= size * 1e-5L;
    default: return diff <= size * 1e-14L;
  }
}

// A moment as a cell gives it: the parts it has.
struct Moment {
  bool date = false, time = false;
  int year = 0, month = 0, day = 0;
  bool negative = false;
  int64_t hour = 0;
  int minute = 0, second = 0;
  uint32_t fraction = 0;  // nanoseconds
};

bool cell_moment(const Dataset *ds, int32_t r, uint16_t c, Moment *out) {
  const DsColumn &col = ds->column[c];
  const char *cell = ds_cell(&col, r);
  if (col.type == DS_DATE) {
    SQL_DATE_STRUCT d;
    memcpy(&d, cell, sizeof d);
    out->date = true;
    out->year = d.year;
    out->month = d.month;
    out->day = d.day;
    return true;
  }
  if (col.type == DS_TIME) {
    const DsTime t = ds_time_get(cell, col.width);
    out->time = true;
    out->negative = t.negative != 0;
    out->hour = t.hour;
    out->minute = t.minute;
    out->second = t.second;
    out->fraction = t.fraction;
    return true;
  }
  if (col.type == DS_TIMESTAMP) {
    SQL_TIMESTAMP_STRUCT t;
    memcpy(&t, cell, sizeof t);
    *out =
        Moment{true, true, t.year, t.month, t.day, false, t.hour, t.minute, t.second, t.fraction};
    return true;
  }
  std::string text;
  DateTimeText dt{};
  if (!cell_ascii(ds, r, c, &text) ||
      ParseDateTimeText(text.data(), SQLLEN(text.size()), &dt) == DTK_NONE)
    return false;
  out->date = dt.kind == DTK_DATE || dt.kind == DTK_TIMESTAMP;
  out->time = dt.kind == DTK_TIME || dt.kind == DTK_TIMESTAMP;
  out->year = dt.year;
  out->month = dt.month;
  out->day = dt.day;
  out->negative = dt.negative;
  out->hour = dt.hour;
  out->minute = dt.minute;
  out->second = dt.second;
  out->fraction = dt.fraction;
  return true;
}

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t days_of(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Nanoseconds of a moment's time part (signed for a span).
long double time_ns(const Moment &m) {
  const long double ns =
      ((long double)m.hour * 3600 + m.minute * 60 + m.second) * 1e9L + m.fraction;
  return m.negative ? -ns : ns;
}

bool same_moment(Kind kind, int16_t scale, const Moment &g, const Moment &s) {
  // A fraction of a second is stored within the column's digits (cut or
  // rounded): the two may differ by less than the last digit's unit.
  const int digits = scale < 0 ? 0 : scale > 9 ? 9 : scale;
  const long double unit = std::pow(10.0L, 9 - digits);
  const bool same_day = g.year == s.year && g.month == s.month && g.day == s.day;
  switch (kind) {
    case kDate: return g.date && s.date && same_day;
    case kTime: {
      if (!s.time) return false;
      // A date alone is its midnight; a timestamp gives its time of day.
      const long double gt = g.time ? time_ns(g) : 0;
      return std::fabs(gt - time_ns(s)) < unit;
    }
    default: {
      if (!s.date || !s.time) return false;
      if (!g.date) {
        // A time alone goes in on the day the server takes: its time of
        // day is compared.
        return g.time && std::fabs(time_ns(g) - time_ns(s)) < unit;
      }
      const long double day = 86400e9L;
      const long double gv =
          (long double)days_of(g.year, g.month, g.day) * day + (g.time ? time_ns(g) : 0);
      const long double sv = (long double)days_of(s.year, s.month, s.day) * day + time_ns(s);
      return std::fabs(gv - sv) < unit;
    }
  }
}

// Text compared without trailing blanks and without the case of ASCII
// letters.
std::u16string folded(std::u16string t) {
  while (!t.empty() && t.back() == u' ') t.pop_back();
  for (char16_t &u : t)
    if (u >= u'A' && u <= u'Z') u = char16_t(u - u'A' + u'a');
  return t;
}

std::string without_zeros(std::string b) {
  while (!b.empty() && b.back() == 0) b.pop_back();
  return b;
}

// The bytes a value given for a binary column goes in as: wide text as
// UTF-8, which the server receives.
bool given_bytes(const Dataset *given, int32_t grow, uint16_t gcol, std::string *out) {
  if (!is_wide(given->column[gcol].type)) return cell_bytes(given, grow, gcol, out);
  std::u16string units;
  if (!cell_units(given, grow, gcol, true, &units)) return false;
  std::vector<SQLWCHAR> w(units.begin(), units.end());
  w.push_back(0);
  char *utf8 = wide_to_utf8_ndup(w.data(), int(units.size()));
  if (!utf8) return false;
  out->assign(utf8, units.empty() ? 0 : strlen(utf8));
  free(utf8);
  return true;
}

// ---------------------------------------------------------------------------
// The strict form: what the column stores of a value written, exactly.

// The ENUM and SET columns (ColDesc::flags).
bool is_enum(const ColDesc &col) { return (col.flags & COLDESC_ENUM) != 0; }
bool is_set(const ColDesc &col) { return (col.flags & COLDESC_SET) != 0; }

// Whether the fraction of v is within reach of one half: the nearest
// integer the server stores cannot be told.
bool halfway(long double v) {
  const long double frac = v - std::floor(v);
  return std::fabs(frac - 0.5L) < 1e-9L;
}

// The nearest integer to v (not halfway), as a long double.
long double nearest(long double v) {
  const long double lo = std::floor(v);
  return v - lo < 0.5L ? lo : lo + 1;
}

// A decimal number as written: sign, integer digits, fraction digits.
struct Decimal {
  bool negative = false;
  std::string whole, fraction;
};

// Reads "[-+]digits[.digits]" (blanks around it); false for anything else
// (an exponent among it).
bool parse_decimal(const std::string &text, Decimal *out) {
  size_t a = 0, b = text.size();
  while (a < b && TextIsSpace(text[a])) a++;
  while (b > a && TextIsSpace(text[b - 1])) b--;
  if (a < b && (text[a] == '-' || text[a] == '+')) out->negative = text[a++] == '-';
  bool point = false, digits = false;
  for (size_t k = a; k < b; k++) {
    const char c = text[k];
    if (c == '.' && !point) {
      point = true;
    } else if (TextIsDigit(c)) {
      (point ? out->fraction : out->whole) += c;
      digits = true;
    } else {
      return false;
    }
  }
  return digits;
}

// The number rounded to `scale` fraction digits, half away from zero.
Decimal rounded(Decimal d, int scale) {
  if (int(d.fraction.size()) <= scale) return d;
  const bool up = d.fraction[size_t(scale)] >= '5';
  d.fraction.resize(size_t(scale));
  if (!up) return d;
  std::string digits = d.whole + d.fraction;
  size_t k = digits.size();
  while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
  if (k == 0)
    digits.insert(digits.begin(), '1');
  else
    digits[k - 1]++;
  d.whole = digits.substr(0, digits.size() - size_t(scale));
  d.fraction = digits.substr(digits.size() - size_t(scale));
  return d;
}

// One text for each value: no leading zeros, no trailing fraction zeros, no
// sign on zero.
std::string canonical(Decimal d) {
  size_t a = 0;
  while (a < d.whole.size() && d.whole[a] == '0') a++;
  d.whole.erase(0, a);
  while (!d.fraction.empty() && d.fraction.back() == '0') d.fraction.pop_back();
  if (d.whole.empty() && d.fraction.empty()) return "0";
  return std::string(d.negative ? "-" : "") + (d.whole.empty() ? "0" : d.whole) +
         (d.fraction.empty() ? "" : "." + d.fraction);
}

// The text of a text cell (ASCII), or false for a cell of another kind.
bool text_of(const Dataset *ds, int32_t r, uint16_t c, std::string *out) {
  const uint32_t t = ds->column[c].type;
  return (is_wide(t) || is_narrow_text(t)) && cell_ascii(ds, r, c, out);
}

// The significant digits a number's text shows.
int shown_digits(const std::string &text) {
  int n = 0;
  bool begun = false;
  for (char c : text) {
    if (c == 'e' || c == 'E') break;
    if (!TextIsDigit(c)) continue;
    if (c != '0') begun = true;
    if (begun) n++;
  }
  return n;
}

// v as the server writes it with `digits` significant digits, read back.
double in_digits(double v, int digits) {
  char buf[48];
  snprintf(buf, sizeof buf, "%.*e", digits - 1, v);
  return strtod(buf, nullptr);
}

// The values a written number may be stored as in a FLOAT (floats) or a
// DOUBLE: a float or double given as it is, text as the server reads it,
// an integer as its value.
std::vector<double> written_numbers(const Dataset *given, int32_t r, uint16_t c, bool single) {
  std::vector<double> out;
  const DsColumn &col = given->column[c];
  const char *cell = ds_cell(&col, r);
  int64_t i = 0;
  std::string text;
  if (col.type == DS_REAL) {
    float f;
    memcpy(&f, cell, sizeof f);
    out.push_back(f);
    // A float may travel as its shortest text.
    if (!single) out.push_back(float_as_text(f));
  } else if (col.type == DS_DOUBLE) {
    double d;
    memcpy(&d, cell, sizeof d);
    out.push_back(single ? double(float(d)) : d);
  } else if (ds_int_get(col.type, cell, &i)) {
    out.push_back(single ? double(float(i)) : double(i));
  } else if (text_of(given, r, c, &text)) {
    char *end = nullptr;
    const double d = strtod(text.c_str(), &end);
    if (!end || end == text.c_str()) return out;
    while (TextIsSpace(*end)) end++;
    if (*end != 0) return out;
    out.push_back(single ? double(float(d)) : d);
    if (single) out.push_back(double(strtof(text.c_str(), nullptr)));
  }
  for (double &d : out)
    if (std::isnan(d)) return {};
  return out;
}

// A FLOAT (single) or DOUBLE column: whether the stored cell is one of the
// values written, the same number where it was read in binary form, or
// the server's text of it.
bool written_real(bool single, const Dataset *given, int32_t grow, uint16_t gcol,
                  const Dataset *stored, int32_t srow, uint16_t scol) {
  const std::vector<double> candidates = written_numbers(given, grow, gcol, single);
  if (candidates.empty()) return false;
  const DsColumn &sc = stored->column[scol];
  const char *cell = ds_cell(&sc, srow);
  double bin = 0;
  if (ds_real_get(sc.type, cell, &bin)) {
    if (single) bin = double(float(bin));
    for (double c : candidates)
      if (c == bin) return true;
    return false;
  }
  std::string text;
  if (!text_of(stored, srow, scol, &text)) return false;
  char *end = nullptr;
  const double s = strtod(text.c_str(), &end);
  if (!end || end == text.c_str() || std::isnan(s)) return false;
  // The text names the stored number whole, or is the server's text of it
  // in six digits (a FLOAT) or fifteen (a DOUBLE, on servers that do not
  // write the shortest text that names it).
  const int digits = single ? 6 : 15;
  for (double c : candidates) {
    if ((single ? double(float(s)) : s) == c) return true;
    if (shown_digits(text) <= digits && in_digits(c, digits) == s) return true;
  }
  return false;
}

bool written_number(Kind kind, const ColDesc &col, const Dataset *given, int32_t grow,
                    uint16_t gcol, const Dataset *stored, int32_t srow, uint16_t scol) {
  if (kind == kSingle || kind == kDouble)
    return written_real(kind == kSingle, given, grow, gcol, stored, srow, scol);
  Number g, s;
  if (!cell_number(stored, srow, scol, kind == kBits, &s)) return false;
  if (kind == kBits) {
    // The bits of its bytes, or the number text spells: exactly.
    if (cell_number(given, grow, gcol, true, &g) && g.whole && s.whole && g.i == s.i) return true;
    std::string text;
    return cell_ascii(given, grow, gcol, &text) && parse_number(text, &g) && g.whole && s.whole &&
           g.i == s.i;
  }
  if (kind == kDecimal) {
    const int scale = col.scale < 0 ? 0 : col.scale > 38 ? 38 : col.scale;
    std::string gt, st;
    Decimal gd, sd;
    if (text_of(given, grow, gcol, &gt) && parse_decimal(gt, &gd) &&
        text_of(stored, srow, scol, &st) && parse_decimal(st, &sd))
      return canonical(rounded(gd, scale)) == canonical(sd);
    // A number in binary form: its value rounded, within a double's digits.
    if (!cell_number(given, grow, gcol, false, &g)) return false;
    const long double unit = std::pow(10.0L, scale);
    const long double q = g.v * unit;
    if (std::fabs(q) >= 1e15L || halfway(q)) return false;
    return nearest(q) == std::round(s.v * unit);
  }
  // An integer column: exactly, or the integer nearest a fraction.
  if (!s.whole || !cell_number(given, grow, gcol, false, &g)) return false;
  if (g.whole) return g.i == s.i;
  if (std::fabs(g.v) >= 9e15L || halfway(g.v)) return false;
  return nearest(g.v) == (long double)s.i;
}

// ENUM or SET text as the column stores a value: the case of ASCII letters
// and trailing blanks are the column's own; a SET's members in any order,
// each once.
std::vector<std::u16string> members(const std::u16string &text, bool set) {
  std::vector<std::u16string> out;
  size_t at = 0;
  while (true) {
    const size_t comma = set ? text.find(u',', at) : std::u16string::npos;
    out.push_back(folded(text.substr(at, comma == std::u16string::npos ? comma : comma - at)));
    if (comma == std::u16string::npos) break;
    at = comma + 1;
  }
  if (set) {
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (out.size() == 1 && out[0].empty()) out.clear();
  }
  return out;
}

bool written_text(const ColDesc &col, const Dataset *given, int32_t grow, uint16_t gcol,
                  const Dataset *stored, int32_t srow, uint16_t scol, bool unicode_client) {
  const uint32_t gt = given->column[gcol].type;
  std::u16string g, s;
  if (!cell_units(stored, srow, scol, !unicode_client, &s)) return false;
  if (!is_wide(gt) && !is_narrow_text(gt)) {
    // A whole number is stored as its digits; anything else (a fraction,
    // a date) as a text this test does not make.
    int64_t i = 0;
    if (is_enum(col) || is_set(col) || !ds_int_get(gt, ds_cell(&given->column[gcol], grow), &i))
      return false;
    const std::string digits = std::to_string(i);
    return s == std::u16string(digits.begin(), digits.end());
  }
  if (!cell_units(given, grow, gcol, true, &g)) return false;
  if (is_enum(col) || is_set(col)) return members(g, is_set(col)) == members(s, is_set(col));
  if (col.sql_type == SQL_CHAR || col.sql_type == SQL_WCHAR) {
    while (!g.empty() && g.back() == u' ') g.pop_back();
    while (!s.empty() && s.back() == u' ') s.pop_back();
  }
  return g == s;
}

bool written_bytes(const ColDesc &col, const Dataset *given, int32_t grow, uint16_t gcol,
                   const Dataset *stored, int32_t srow, uint16_t scol) {
  std::string g, s;
  if (!given_bytes(given, grow, gcol, &g) || !cell_bytes(stored, srow, scol, &s)) return false;
  if (col.sql_type == SQL_BINARY) return without_zeros(g) == without_zeros(s);
  return g == s;
}

// Whether the cell of `stored` holds the cell of `given` (see
// added_values.h); `strict`: as written (SCS_HoldsWritten), else as added
// (SCS_HoldsGiven).
bool holds(const ColDesc &col, const Dataset *given, int32_t grow, uint16_t gcol,
           const Dataset *stored, int32_t srow, uint16_t scol, bool unicode_client, bool strict) {
  if (!given || !stored || grow < 0 || srow < 0 || gcol >= given->columns ||
      scol >= stored->columns || grow >= given->rows || srow >= stored->rows)
    return false;
  const int16_t gi = given->column[gcol].indicators[grow];
  const bool s_null = stored->column[scol].indicators[srow] != 0;
  if (gi == DS_NULL_IND) {
    if (strict) return s_null && stored->column[scol].indicators[srow] == DS_NULL_IND;
    // The server fills such a column when it is given NULL.
    return s_null || (col.flags & COLDESC_AUTO_INCREMENT) || col.native_type == kNativeTimestamp;
  }
  if (gi != 0 || s_null) return false;
  const Kind kind = kind_of(col);
  switch (kind) {
    case kInteger:
    case kDecimal:
    case kSingle:
    case kDouble:
    case kBits: {
      if (strict) return written_number(kind, col, given, grow, gcol, stored, srow, scol);
      Number g, s;
      if (!cell_number(stored, srow, scol, kind == kBits, &s)) return false;
      if (cell_number(given, grow, gcol, kind == kBits, &g) && same_number(kind, col.scale, g, s))
        return true;
      if (float_text_number(given, grow, gcol, &g) && same_number(kind, col.scale, g, s))
        return true;
      // Text for a BIT column: the bits its bytes hold, or the number it
      // spells, whichever the value went in as.
      std::string text;
      return kind == kBits && cell_ascii(given, grow, gcol, &text) && parse_number(text, &g) &&
             same_number(kind, col.scale, g, s);
    }
    case kDate:
    case kTime:
    case kStamp: {
      Moment g, s;
      if (!cell_moment(given, grow, gcol, &g) || !cell_moment(stored, srow, scol, &s)) return false;
      // A time alone goes in on a day the server takes, which the test
      // does not know.
      if (strict && kind == kStamp && !g.date) return false;
      return same_moment(kind, col.scale, g, s);
    }
    case kBytes: {
      if (strict) return written_bytes(col, given, grow, gcol, stored, srow, scol);
      std::string g, s;
      return given_bytes(given, grow, gcol, &g) && cell_bytes(stored, srow, scol, &s) &&
             without_zeros(g) == without_zeros(s);
    }
    default: {
      if (strict) return written_text(col, given, grow, gcol, stored, srow, scol, unicode_client);
      const uint32_t gt = given->column[gcol].type;
      if (is_wide(gt) || is_narrow_text(gt)) {
        std::u16string g, s;
        return cell_units(given, grow, gcol, true, &g) &&
               cell_units(stored, srow, scol, !unicode_client, &s) && folded(g) == folded(s);
      }
      // A number or a date given for a text column is stored as its text:
      // the text read back is read as one.
      Number gn, sn;
      if (cell_number(given, grow, gcol, false, &gn)) {
        if (!cell_number(stored, srow, scol, false, &sn)) return false;
        return same_number(kDouble, 0, gn, sn) ||
               (float_text_number(given, grow, gcol, &gn) && same_number(kDouble, 0, gn, sn));
      }
      Moment gm, sm;
      return cell_moment(given, grow, gcol, &gm) && cell_moment(stored, srow, scol, &sm) &&
             same_moment(gm.date ? (gm.time ? kStamp : kDate) : kTime, 9, gm, sm);
    }
  }
}

}  // namespace

bool SCS_HoldsGiven(const ColDesc &col, const Dataset *given, int32_t grow, uint16_t gcol,
                    const Dataset *stored, int32_t srow, uint16_t scol, bool unicode_client) {
  return holds(col, given, grow, gcol, stored, srow, scol, unicode_client, false);
}

bool SCS_HoldsWritten(const ColDesc &col, const Dataset *given, int32_t grow, uint16_t gcol,
                      const Dataset *stored, int32_t srow, uint16_t scol, bool unicode_client) {
  return holds(col, given, grow, gcol, stored, srow, scol, unicode_client, true);
}
