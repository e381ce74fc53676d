// Parameter substitution into SQL text (see m-subst.h).
#include "drv_mys/m-subst.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/wintypes.h"
#include "util/dataset.h"
#include "util/datetime_text.h"
#include "util/errcodes.h"
#include "util/ulog.h"
#include "util/utalloc.h"
#include "util/utf.h"
#ifdef UNICODE
#include "util/ansi.h"
#endif

namespace {

// Appends text as the inside of a single-quoted MySQL literal. A lead byte
// of the connection's multi-byte set and its trail byte are copied as they
// are: escaping a trail byte that looks like '\\' or '\'' would split the
// character and end the literal early. In a session with
// NO_BACKSLASH_ESCAPES (`plain`) a backslash is an ordinary character:
// only the quote is doubled, everything else is written as it is.
void append_escaped(std::string &out, const unsigned char *s, size_t len, MysMbcs cs, bool plain) {
  for (size_t i = 0; i < len; ++i) {
    unsigned char c = s[i];
    if (cs != MysMbcs::None && mys_mbcs_charlen(cs, s + i, len - i) == 2) {
      out += static_cast<char>(c);
      out += static_cast<char>(s[++i]);
      continue;
    }
    if (plain) {
      if (c == '\'') out += '\'';
      out += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case '\'': out.append("''"); break;
      case '\\': out.append("\\\\"); break;
      case 0: out.append("\\0"); break;
      case 8: out.append("\\b"); break;
      case 9: out.append("\\t"); break;
      case 10: out.append("\\n"); break;
      case 13: out.append("\\r"); break;
      case 26: out.append("\\Z"); break;
      default: out += static_cast<char>(c); break;
    }
  }
}

// Binary values are always hexadecimal literals, whatever the SQL type.
void append_hex(std::string &out, const unsigned char *s, size_t len) {
  static const char kHex[] = "0123456789abcdef";
  out.append("X'");
  for (size_t i = 0; i < len; ++i) {
    out += kHex[s[i] >> 4];
    out += kHex[s[i] & 15];
  }
  out += '\'';
}

// A character value: quoted unless the SQL type is unquoted and the text
// reads as a number.
void append_text(std::string &out, const unsigned char *s, size_t len, bool unquoted_type,
                 const MysLiteralOpts &opts) {
  if (unquoted_type && mys_text_is_number(reinterpret_cast<const char *>(s), len)) {
    out.append(reinterpret_cast<const char *>(s), len);
    return;
  }
  if (opts.plain_backslash && memchr(s, 0, len)) {
    // Without backslash escapes a zero byte has no literal form (the
    // statement text is a C string): the bytes go as text of the
    // connection's character set.
    out.append("CAST(");
    append_hex(out, s, len);
    out.append(" AS CHAR)");
    return;
  }
  out += '\'';
  append_escaped(out, s, len, opts.mbcs, opts.plain_backslash);
  out += '\'';
}

// A number with the digits it needs to read back exactly, in the C locale:
// the shortest form that round-trips (at most 17 significant digits for a
// double, 9 for a real).
template <typename T>
void append_float(std::string &out, T v, bool quoted) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  if (quoted) out += '\'';
  out.append(buf, r.ptr);
  if (quoted) out += '\'';
}

void append_plain(std::string &out, const char *text, bool quoted) {
  if (quoted) out += '\'';
  out.append(text);
  if (quoted) out += '\'';
}

template <typename T>
T load(const unsigned char *p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Length of a fixed-width cell's value: up to the first zero unit, never
// past the cell.
size_t fixed_len(const unsigned char *cell, size_t width) {
  const void *z = memchr(cell, 0, width);
  return z ? static_cast<size_t>(static_cast<const unsigned char *>(z) - cell) : width;
}

#ifdef UNICODE
size_t fixed_wlen(const unsigned char *cell, size_t units) {
  size_t n = 0;
  while (n < units && load<SQLWCHAR>(cell + 2 * n) != 0) ++n;
  return n;
}
#endif

// Narrow character value (cell types 1, 15, 17, 20).
int put_narrow(std::string &out, const unsigned char *s, size_t len, bool unquoted_type,
               const MysLiteralOpts &opts) {
#ifdef UNICODE
  if (opts.unicode_client) {
    // ANSI text of a Unicode client goes to the server as UTF-8.
    std::string u;
    if (!utf_convert_runs(
            reinterpret_cast<const char *>(s), len,
            [](const char *t, int n) -> char * {
              SQLWCHAR *w = ansi_to_wide_ndup(t, n);
              char *r = w ? wide_to_utf8_dup(w) : nullptr;
              free(w);
              return r;
            },
            u))
      return E_NO_MEMORY;
    append_text(out, reinterpret_cast<const unsigned char *>(u.data()), u.size(), unquoted_type,
                opts);
    return 0;
  }
#endif
  append_text(out, s, len, unquoted_type, opts);
  return 0;
}

#ifdef UNICODE
// Wide character value (cell types 24, 25, 27).
int put_wide(std::string &out, const SQLWCHAR *w, size_t units, bool unquoted_type,
             const MysLiteralOpts &opts) {
  std::string t;
  bool ok =
      opts.unicode_client
          ? utf_convert_runs(
                w, units, [](const SQLWCHAR *p, int n) { return wide_to_utf8_ndup(p, n); }, t)
          : utf_convert_runs(
                w, units, [](const SQLWCHAR *p, int n) { return wide_to_ansi_ndup(p, n); }, t);
  if (!ok) return E_NO_MEMORY;
  append_text(out, reinterpret_cast<const unsigned char *>(t.data()), t.size(), unquoted_type,
              opts);
  return 0;
}
#endif

}  // namespace

bool mys_sql_type_unquoted(int32_t t) {
  switch (t) {
    case SQL_BIT:  // 0 or 1: a quoted '1' would be a character for a BIT column
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE: return true;
    default: return false;
  }
}

bool mys_text_is_number(const char *s, size_t len) {
  size_t i = 0;
  if (i < len && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  bool point = false;
  for (; i < len; ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      ++digits;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < len && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < len && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < len && s[i] >= '0' && s[i] <= '9') {
      ++i;
      ++exp_digits;
    }
    if (exp_digits == 0) return false;
  }
  return i == len;
}

int mys_param_literal(std::string &out, uint32_t ds_type, uint32_t width, const unsigned char *cell,
                      bool null, bool has_type, int32_t sql_type, const MysLiteralOpts &opts) {
  if (null) {
    out.append("NULL");
    return 0;
  }
  bool unquoted = has_type && mys_sql_type_unquoted(sql_type);
  bool quoted = !unquoted;
  char buf[64];

  switch (ds_type) {
    case DS_CHAR:
    case DS_CHARZ: return put_narrow(out, cell, fixed_len(cell, width), unquoted, opts);
    case DS_LONGCHAR: {
      int32_t len = load<int32_t>(cell);
      const unsigned char *p = load<const unsigned char *>(cell + 8);
      if (len < 0 || !p) len = 0;
      return put_narrow(out, p ? p : cell, static_cast<size_t>(len), unquoted, opts);
    }
    case DS_VARCHAR4: {
      uint32_t len = load<uint32_t>(cell);
      uint32_t room = width > 4 ? width - 4 : 0;
      if (len > room) len = room;
      return put_narrow(out, cell + 4, len, unquoted, opts);
    }
#ifdef UNICODE
    case DS_WCHAR:
    case DS_WCHARZ: {
      size_t units = fixed_wlen(cell, width / 2);
      std::basic_string<SQLWCHAR> w(units, 0);
      if (units) memcpy(&w[0], cell, units * 2);
      return put_wide(out, w.c_str(), units, unquoted, opts);
    }
    case DS_WVARCHAR4: {
      uint32_t units = load<uint32_t>(cell);
      uint32_t room = width > 4 ? (width - 4) / 2 : 0;
      if (units > room) units = room;
      std::basic_string<SQLWCHAR> w(units, 0);
      if (units) memcpy(&w[0], cell + 4, static_cast<size_t>(units) * 2);
      return put_wide(out, w.c_str(), units, unquoted, opts);
    }
    case DS_LONGWCHAR: {
      // A text value read from a result (a key the cursor library sends
      // back): its length in 16-bit units, then its buffer.
      const DsLongCell v = ds_long_get(cell);
      const size_t units = v.value && v.length > 0 ? static_cast<size_t>(v.length) : 0;
      std::basic_string<SQLWCHAR> w(units, 0);
      if (units) memcpy(&w[0], v.value, units * 2);
      return put_wide(out, w.c_str(), units, unquoted, opts);
    }
#endif
    case DS_BINARY: append_hex(out, cell, width); return 0;
    case DS_LONGBINARY: {
      int32_t len = load<int32_t>(cell);
      const unsigned char *p = load<const unsigned char *>(cell + 8);
      if (len < 0 || !p) len = 0;
      append_hex(out, p, static_cast<size_t>(len));
      return 0;
    }
    case DS_VARBINARY4: {
      uint32_t len = load<uint32_t>(cell);
      uint32_t room = width > 4 ? width - 4 : 0;
      if (len > room) len = room;
      append_hex(out, cell + 4, len);
      return 0;
    }
    case DS_BIT:
    case DS_TINYINT: snprintf(buf, sizeof buf, "%d", static_cast<int>(load<int8_t>(cell))); break;
    case DS_SMALLINT: snprintf(buf, sizeof buf, "%d", static_cast<int>(load<int16_t>(cell))); break;
    case DS_INTEGER: snprintf(buf, sizeof buf, "%d", static_cast<int>(load<int32_t>(cell))); break;
    case DS_UTINYINT:
      snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(load<uint8_t>(cell)));
      break;
    case DS_USMALLINT:
      snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(load<uint16_t>(cell)));
      break;
    case DS_UINTEGER:
      snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(load<uint32_t>(cell)));
      break;
    case DS_REAL: append_float(out, load<float>(cell), quoted); return 0;
    case DS_DOUBLE: append_float(out, load<double>(cell), quoted); return 0;
    case DS_DATE:
    case DS_TIME:
    case DS_TIMESTAMP: {
      // A date, a time or a timestamp goes as the literal of its type, as a
      // prepared statement's parameter goes as a DATE, TIME or DATETIME:
      // the server takes it as that type wherever it stands (a column of
      // another date-time type converts it, a time on today's date; text
      // takes it as the server writes the type). A whole time cell (a key
      // value read from a result) is a span with its sign and fraction; a
      // parameter's TIME_STRUCT a time of day. A value no literal holds (a
      // date with a zero part, the zero date, a span beyond the server's
      // TIME, a key value read from a column that holds such a value) goes
      // as text, which the server's date modes may take where they refuse
      // the literal.
      const DateTimeText v = DateTimeOfCell(ds_type, cell, width);
      // The fraction (billionths) goes in microseconds, the precision the
      // server keeps; a whole second is written as before.
      const unsigned micro = unsigned(v.fraction / 1000 % 1000000);
      int n = 0;
      if (v.kind != DTK_TIME)
        n = snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned(uint16_t(v.year)),
                     unsigned(v.month), unsigned(v.day));
      if (v.kind != DTK_DATE && n >= 0) {
        n += snprintf(buf + n, sizeof buf - size_t(n), "%s%s%02u:%02u:%02u", n ? " " : "",
                      v.negative ? "-" : "", unsigned(v.hour), unsigned(v.minute),
                      unsigned(v.second));
        if (micro && n > 0) snprintf(buf + n, sizeof buf - size_t(n), ".%06u", micro);
      }
      if (DateTimeLiteralHolds(v))
        out += v.kind == DTK_DATE ? "DATE " : v.kind == DTK_TIME ? "TIME " : "TIMESTAMP ";
      append_plain(out, buf, true);
      return 0;
    }
    default:
      ulog_print(ULOG_NOTICE, "m-subst", __LINE__, "Unhandled parameter type %d",
                 static_cast<int>(ds_type));
      return E_NOT_CAPABLE;
  }
  append_plain(out, buf, quoted);
  return 0;
}

int mys_sql_substitute(const MysParsedSql *ps, const Dataset *params, int32_t row,
                       const int32_t *sql_types, int ntypes, const MysLiteralOpts &opts,
                       char **out) {
  *out = nullptr;
  const char *text = ps->translated ? ps->translated : "";
  unsigned needed = static_cast<unsigned>(ps->markers) + ps->inout_count;
  if (ps->marker_pos_count > needed) needed = ps->marker_pos_count;
  if (!(ps->flags & MYS_PS_MARKERS) || ps->marker_pos_count == 0) {
    *out = s_strdup(text);
    return 0;
  }
  if (!params || params->columns < needed || row < 0 || row >= params->rows) return E_PARAM_COUNT;

  std::string sql;
  sql.reserve(strlen(text) + 16 * ps->marker_pos_count);
  size_t at = 0;
  for (uint16_t i = 0; i < ps->marker_pos_count; ++i) {
    size_t pos = ps->marker_pos[i];
    sql.append(text + at, pos - at);
    at = pos + 1;
    const DsColumn &col = params->column[i];
    const unsigned char *cell = reinterpret_cast<const unsigned char *>(ds_cell(&col, row));
    bool null = col.indicators[row] != 0;
    bool has_type = sql_types && i < ntypes;
    int rc = mys_param_literal(sql, col.type, col.width, cell, null, has_type,
                               has_type ? sql_types[i] : 0, opts);
    if (rc != 0) return rc;
  }
  sql.append(text + at);
  char *r = static_cast<char *>(s_alloc(sql.size() + 1, 1));
  memcpy(r, sql.data(), sql.size());
  *out = r;
  return 0;
}
