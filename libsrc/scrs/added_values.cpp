// Whether a value read back is exactly the value a change wrote (see
// added_values.h).
#include "scrs/added_values.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <charconv>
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

// The server's type code of a BIT column.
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

// The number the bytes spell, most significant first (a BIT column's
// value); false beyond 64 bits.
bool bytes_number(const std::string &bytes, uint64_t *out) {
  size_t a = 0;
  while (a < bytes.size() && bytes[a] == 0) a++;
  if (bytes.size() - a > 8) return false;
  uint64_t v = 0;
  for (size_t k = a; k < bytes.size(); k++) v = (v << 8) | (unsigned char)bytes[k];
  *out = v;
  return true;
}

// Text without the blanks around it.
std::string trimmed(const std::string &text) {
  size_t a = 0, b = text.size();
  while (a < b && TextIsSpace(text[a])) a++;
  while (b > a && TextIsSpace(text[b - 1])) b--;
  return text.substr(a, b - a);
}

// An unsigned whole number text spells, whole.
bool parse_unsigned(const std::string &text, uint64_t *out) {
  const std::string t = trimmed(text);
  const std::from_chars_result r = std::from_chars(t.data(), t.data() + t.size(), *out);
  return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// The text of a text cell (ASCII), or false for a cell of another kind.
bool text_of(const Dataset *ds, int32_t r, uint16_t c, std::string *out) {
  const uint32_t t = ds->column[c].type;
  return (is_wide(t) || is_narrow_text(t)) && cell_ascii(ds, r, c, out);
}

// A decimal number in one spelling for each value: "[-]digits[.digits]"
// without leading zeros, trailing fraction zeros or a sign on zero. False
// for text that is no such number (an exponent among it).
bool canonical_decimal(const std::string &text, std::string *out) {
  const std::string t = trimmed(text);
  size_t a = 0;
  bool negative = false;
  if (a < t.size() && (t[a] == '-' || t[a] == '+')) negative = t[a++] == '-';
  std::string whole, fraction;
  bool point = false, digits = false;
  for (size_t k = a; k < t.size(); k++) {
    const char c = t[k];
    if (c == '.' && !point) {
      point = true;
    } else if (TextIsDigit(c)) {
      (point ? fraction : whole) += c;
      digits = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  const size_t lead = whole.find_first_not_of('0');
  whole.erase(0, lead == std::string::npos ? whole.size() : lead);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (whole.empty() && fraction.empty()) {
    *out = "0";
    return true;
  }
  *out = std::string(negative ? "-" : "") + (whole.empty() ? "0" : whole) +
         (fraction.empty() ? "" : "." + fraction);
  return true;
}

// A number cell of an exact column (an integer or a DECIMAL), or a value
// given for one, as canonical_decimal spells it: an integer, a whole float
// (a float's fraction goes in otherwise in binary form than as its text),
// a double as its shortest text (which names it alone, and which it goes
// in as where values travel as text), or text.
bool exact_number(const Dataset *ds, int32_t r, uint16_t c, std::string *out) {
  const DsColumn &col = ds->column[c];
  const char *cell = ds_cell(&col, r);
  int64_t i = 0;
  char buf[64];
  if (ds_int_get(col.type, cell, &i)) {
    *out = std::to_string(i);
    return true;
  }
  if (col.type == DS_REAL || col.type == DS_DOUBLE) {
    double d = 0;
    if (col.type == DS_REAL) {
      float f;
      memcpy(&f, cell, sizeof f);
      if (std::trunc(f) != f) return false;
      d = f;
    } else {
      memcpy(&d, cell, sizeof d);
    }
    if (!std::isfinite(d)) return false;
    const std::to_chars_result res = std::to_chars(buf, buf + sizeof buf, d);
    return res.ec == std::errc() && canonical_decimal(std::string(buf, res.ptr), out);
  }
  std::string text;
  return text_of(ds, r, c, &text) && canonical_decimal(text, out);
}

// A double text spells, whole; false for anything else.
bool parse_double(const std::string &text, double *out) {
  const std::string t = trimmed(text);
  if (t.empty()) return false;
  char *end = nullptr;
  *out = strtod(t.c_str(), &end);
  return end && *end == 0 && !std::isnan(*out);
}

// The value a number written to a FLOAT (single) or DOUBLE column goes in
// as: a float as it is where values travel in binary form (`binary`), as
// its shortest text where they travel as text; a double as it is (its
// shortest text names it alone); an integer as its value; text as the
// double it spells (the server reads it so, a FLOAT then narrows it).
bool written_real(const Dataset *given, int32_t r, uint16_t c, bool single, bool binary,
                  double *out) {
  const DsColumn &col = given->column[c];
  const char *cell = ds_cell(&col, r);
  int64_t i = 0;
  std::string text;
  double d = 0;
  if (col.type == DS_REAL) {
    float f;
    memcpy(&f, cell, sizeof f);
    d = f;
    if (!binary && !single) {
      char buf[32];
      const std::to_chars_result res = std::to_chars(buf, buf + sizeof buf, f);
      if (res.ec != std::errc() || !parse_double(std::string(buf, res.ptr), &d)) return false;
    }
  } else if (col.type == DS_DOUBLE) {
    memcpy(&d, cell, sizeof d);
  } else if (ds_int_get(col.type, cell, &i)) {
    d = double(i);
  } else if (!text_of(given, r, c, &text) || !parse_double(text, &d)) {
    return false;
  }
  if (std::isnan(d)) return false;
  *out = single ? double(float(d)) : d;
  return true;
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

// v as the server writes a FLOAT as text: six significant digits.
double in_six_digits(double v) {
  char buf[48];
  snprintf(buf, sizeof buf, "%.5e", v);
  return strtod(buf, nullptr);
}

// A FLOAT (single) or DOUBLE column: whether the stored cell is the number
// written, exactly. Read in binary form, the same number; read as text, the
// number the text names (a DOUBLE's text names its value whole). A FLOAT's
// text has six digits, which name no single float: it is held when it is
// the server's text of the float written, as the comparison of the cursor's
// next change compares it (no other float can be told from it there).
bool held_real(bool single, const Dataset *given, int32_t grow, uint16_t gcol,
               const Dataset *stored, int32_t srow, uint16_t scol) {
  const DsColumn &sc = stored->column[scol];
  double s = 0, w = 0;
  if (ds_real_get(sc.type, ds_cell(&sc, srow), &s)) {
    if (single) s = double(float(s));
    return written_real(given, grow, gcol, single, true, &w) && w == s;
  }
  std::string text;
  if (!text_of(stored, srow, scol, &text) || !parse_double(text, &s) ||
      !written_real(given, grow, gcol, single, false, &w))
    return false;
  if (!single) return w == s;
  return shown_digits(text) <= 6 ? in_six_digits(w) == s : double(float(s)) == w;
}

bool held_number(Kind kind, const Dataset *given, int32_t grow, uint16_t gcol,
                 const Dataset *stored, int32_t srow, uint16_t scol) {
  if (kind == kSingle || kind == kDouble)
    return held_real(kind == kSingle, given, grow, gcol, stored, srow, scol);
  if (kind == kBits) {
    // The number of the bits stored, and the bytes written read as bits or
    // as the number they spell (text), whichever the value went in as: the
    // two can be told apart only where both are that number.
    const DsColumn &sc = stored->column[scol];
    std::string bytes, text;
    uint64_t s = 0, g = 0;
    int64_t i = 0;
    if (ds_int_get(sc.type, ds_cell(&sc, srow), &i))
      s = uint64_t(i);
    else if (!cell_bytes(stored, srow, scol, &bytes) || !bytes_number(bytes, &s))
      return false;
    const DsColumn &gc = given->column[gcol];
    if (ds_int_get(gc.type, ds_cell(&gc, grow), &i)) return i >= 0 && uint64_t(i) == s;
    bool as_bits = false, as_text = false;
    if (cell_bytes(given, grow, gcol, &bytes) && bytes_number(bytes, &g)) as_bits = g == s;
    if (text_of(given, grow, gcol, &text) && parse_unsigned(text, &g)) as_text = g == s;
    return as_bits || as_text;
  }
  // An integer or a DECIMAL: the same number, no digit rounded away (two
  // integer cells compared as they are).
  int64_t gi = 0, si = 0;
  if (ds_int_get(given->column[gcol].type, ds_cell(&given->column[gcol], grow), &gi) &&
      ds_int_get(stored->column[scol].type, ds_cell(&stored->column[scol], srow), &si))
    return gi == si;
  std::string g, s;
  return exact_number(given, grow, gcol, &g) && exact_number(stored, srow, scol, &s) && g == s;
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
      ParseDateTimeText(text.data(), SQLLEN(text.size()), &dt) == DTK_NONE || dt.fractionCut)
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

// Whether the moment written is the one stored, exactly: a date for a DATE
// (a timestamp at midnight too), a time for a TIME, a timestamp (or a date,
// its midnight) for a DATETIME or TIMESTAMP, its fraction of a second one
// the column keeps whole (`scale` digits). A value the column keeps only in
// part (a time of day for a DATE, digits of a fraction beyond its own, a
// timestamp for a TIME) or that goes in on a day the server takes (a time
// for a timestamp) is not held: what the server makes of it is its own.
bool same_moment(Kind kind, int16_t scale, const Moment &g, const Moment &s) {
  const int digits = scale < 0 ? 0 : scale > 9 ? 9 : scale;
  uint32_t unit = 1;
  for (int k = digits; k < 9; k++) unit *= 10;
  if (g.fraction % unit != 0) return false;
  const bool same_day =
      g.date && s.date && g.year == s.year && g.month == s.month && g.day == s.day;
  const bool midnight =
      !g.time || (g.hour == 0 && g.minute == 0 && g.second == 0 && g.fraction == 0 && !g.negative);
  const bool same_time = g.time && s.time && g.negative == s.negative && g.hour == s.hour &&
                         g.minute == s.minute && g.second == s.second && g.fraction == s.fraction;
  switch (kind) {
    case kDate: return same_day && midnight;
    case kTime: return !g.date && same_time;
    default:
      if (!same_day || !s.time) return false;
      if (!g.time)
        return s.hour == 0 && s.minute == 0 && s.second == 0 && s.fraction == 0 && !s.negative;
      return same_time;
  }
}

// The ENUM and SET columns (ColDesc::flags).
bool is_enum(const ColDesc &col) { return (col.flags & COLDESC_ENUM) != 0; }
bool is_set(const ColDesc &col) { return (col.flags & COLDESC_SET) != 0; }

// The members of ENUM or SET text (a SET's in order, each once), each
// without trailing blanks when `trim`: a member is defined without them, so
// a value written with them goes in as the member it names, and the column
// spells a SET's members in its own order once each. Letter case stays:
// under a collation that tells case apart two members may differ by it
// alone.
std::vector<std::u16string> members(const std::u16string &text, bool set, bool trim) {
  std::vector<std::u16string> out;
  size_t at = 0;
  while (true) {
    const size_t comma = set ? text.find(u',', at) : std::u16string::npos;
    std::u16string m = text.substr(at, comma == std::u16string::npos ? comma : comma - at);
    while (trim && !m.empty() && m.back() == u' ') m.pop_back();
    out.push_back(m);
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

bool held_text(const ColDesc &col, const Dataset *given, int32_t grow, uint16_t gcol,
               const Dataset *stored, int32_t srow, uint16_t scol, bool unicode_client) {
  const uint32_t gt = given->column[gcol].type;
  std::u16string g, s;
  if (!cell_units(stored, srow, scol, !unicode_client, &s)) return false;
  if (!is_wide(gt) && !is_narrow_text(gt)) {
    // A whole number is stored as its digits; anything else (a fraction,
    // a date) as a text the server spells its own way.
    int64_t i = 0;
    if (is_enum(col) || is_set(col) || !ds_int_get(gt, ds_cell(&given->column[gcol], grow), &i))
      return false;
    const std::string digits = std::to_string(i);
    return s == std::u16string(digits.begin(), digits.end());
  }
  if (!cell_units(given, grow, gcol, true, &g)) return false;
  if (is_enum(col) || is_set(col))
    return members(g, is_set(col), true) == members(s, is_set(col), false);
  if (col.sql_type == SQL_CHAR || col.sql_type == SQL_WCHAR) {
    while (!g.empty() && g.back() == u' ') g.pop_back();
    while (!s.empty() && s.back() == u' ') s.pop_back();
  }
  return g == s;
}

std::string without_zeros(std::string b) {
  while (!b.empty() && b.back() == 0) b.pop_back();
  return b;
}

// The bytes a value written to a binary column goes in as: wide text as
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

bool held_bytes(const ColDesc &col, const Dataset *given, int32_t grow, uint16_t gcol,
                const Dataset *stored, int32_t srow, uint16_t scol) {
  std::string g, s;
  if (!given_bytes(given, grow, gcol, &g) || !cell_bytes(stored, srow, scol, &s)) return false;
  // A BINARY pads what it is given with zero bytes.
  if (col.sql_type == SQL_BINARY) return without_zeros(g) == without_zeros(s);
  return g == s;
}

}  // namespace

bool SCS_HoldsWritten(const ColDesc &col, const Dataset *given, int32_t grow, uint16_t gcol,
                      const Dataset *stored, int32_t srow, uint16_t scol, bool unicode_client) {
  if (!given || !stored || grow < 0 || srow < 0 || gcol >= given->columns ||
      scol >= stored->columns || grow >= given->rows || srow >= stored->rows)
    return false;
  const int16_t gi = given->column[gcol].indicators[grow];
  const int16_t si = stored->column[scol].indicators[srow];
  if (gi == DS_NULL_IND) return si == DS_NULL_IND;
  if (gi != 0 || si != 0) return false;
  const Kind kind = kind_of(col);
  switch (kind) {
    case kInteger:
    case kDecimal:
    case kSingle:
    case kDouble:
    case kBits: return held_number(kind, given, grow, gcol, stored, srow, scol);
    case kDate:
    case kTime:
    case kStamp: {
      Moment g, s;
      return cell_moment(given, grow, gcol, &g) && cell_moment(stored, srow, scol, &s) &&
             same_moment(kind, col.scale, g, s);
    }
    case kBytes: return held_bytes(col, given, grow, gcol, stored, srow, scol);
    default: return held_text(col, given, grow, gcol, stored, srow, scol, unicode_client);
  }
}
