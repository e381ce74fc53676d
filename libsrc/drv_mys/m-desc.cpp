// Type names, literal prefixes and the describe-only query (see m-desc.h).
#include "drv_mys/m-desc.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_mys/m-sql.h"
#include "drv_mys/myint.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool token_is(const char *tok, size_t n, const char *word) {
  size_t w = std::strlen(word);
  if (n != w) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = tok[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

// Character columns: the narrow and the wide SQL types.
bool is_char_type(int sql_type) { return sql_type == SQL_CHAR || sql_type == SQL_WCHAR; }
bool is_varchar_type(int sql_type) { return sql_type == SQL_VARCHAR || sql_type == SQL_WVARCHAR; }
bool is_longvarchar_type(int sql_type) {
  return sql_type == SQL_LONGVARCHAR || sql_type == SQL_WLONGVARCHAR;
}

// Appends text[from, to) with every marker in that range written as NULL.
void append_range(std::string &out, const char *text, size_t from, size_t to,
                  const uint32_t *markers, uint16_t nmarkers) {
  size_t at = from;
  for (uint16_t i = 0; i < nmarkers; ++i) {
    size_t m = markers[i];
    if (m < from || m >= to) continue;
    out.append(text + at, m - at);
    out.append("NULL");
    at = m + 1;
  }
  if (to > at) out.append(text + at, to - at);
}

bool has_marker(size_t from, size_t to, const uint32_t *markers, uint16_t nmarkers) {
  for (uint16_t i = 0; i < nmarkers; ++i)
    if (markers[i] >= from && markers[i] < to) return true;
  return false;
}

// The end of the quoted part that starts at t[i] (behind its closing quote,
// or the end of the text).
size_t quoted_end(const std::string &t, size_t i, bool plain_bs) {
  const char q = t[i++];
  while (i < t.size() && t[i] != q) {
    if (t[i] == '\\' && q != '`' && !plain_bs && i + 1 < t.size()) ++i;
    ++i;
  }
  return i < t.size() ? i + 1 : i;
}

// The text as the server reads it: the marks of each comment whose content
// it runs ("/*!" with no version number, and the "*/" that closes it)
// become blanks of the same length, so that the clauses its content holds
// are read as the statement's and every marker offset still holds. Quoted
// parts and other comments are passed over. A comment that is not closed,
// or whose content holds the start of a comment, is left as it is.
void unwrap_executed_comments(std::string &t, bool plain_bs) {
  for (size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (c == '\'' || c == '"' || c == '`') {
      i = quoted_end(t, i, plain_bs);
      continue;
    }
    const bool executed = c == '/' && t.compare(i, 3, "/*!") == 0 &&
                          !(i + 3 < t.size() && t[i + 3] >= '0' && t[i + 3] <= '9');
    if (!executed) {
      const size_t n = mys_sql_comment_len(t.c_str() + i);
      i += n ? n : 1;
      continue;
    }
    size_t j = i + 3;
    bool closed = false;
    while (j < t.size()) {
      const char d = t[j];
      if (d == '\'' || d == '"' || d == '`') {
        j = quoted_end(t, j, plain_bs);
        continue;
      }
      if (t.compare(j, 2, "*/") == 0) {
        closed = true;
        break;
      }
      if (d == '#' || t.compare(j, 2, "/*") == 0 || t.compare(j, 2, "--") == 0) break;
      ++j;
    }
    if (!closed) return;
    t.replace(i, 3, "   ");
    t.replace(j, 2, "  ");
    i = j + 2;
  }
}

}  // namespace

long mys_sql_token(const char *text, size_t len, size_t *pos, size_t *toklen, bool plain_bs) {
  size_t i = *pos;
  // Blanks and comments stand between tokens.
  for (;;) {
    while (i < len && is_blank(text[i])) ++i;
    size_t n = i < len ? mys_sql_comment_len(text + i) : 0;
    if (n == 0) break;
    i = n < len - i ? i + n : len;
  }
  if (i >= len) {
    *pos = len;
    *toklen = 0;
    return -1;
  }
  size_t start = i;
  if (text[i] == ',') {
    *pos = i + 1;
    *toklen = 1;
    return long(start);
  }
  while (i < len && !is_blank(text[i]) && text[i] != ',') {
    char c = text[i];
    if (i > start && mys_sql_comment_len(text + i) > 0) break;
    if (c == '\'' || c == '"' || c == '`') {
      // A quoted part runs to the same quote; a backslash escapes the
      // next character inside ' and " as the server reads them.
      ++i;
      while (i < len && text[i] != c) {
        if (text[i] == '\\' && c != '`' && !plain_bs && i + 1 < len) ++i;
        ++i;
      }
      if (i < len) ++i;
    } else if (c == '(' || c == '{') {
      char close = c == '(' ? ')' : '}';
      int depth = 0;
      while (i < len) {
        char d = text[i];
        if (d == '\'' || d == '"' || d == '`') {
          ++i;
          while (i < len && text[i] != d) {
            if (text[i] == '\\' && d != '`' && !plain_bs && i + 1 < len) ++i;
            ++i;
          }
          if (i < len) ++i;
          continue;
        }
        if (d == c) ++depth;
        if (d == close && --depth == 0) {
          ++i;
          break;
        }
        ++i;
      }
    } else {
      ++i;
    }
  }
  *pos = i;
  *toklen = i - start;
  return long(start);
}

char *mys_sql_nodata(const char *source, const uint32_t *markers, uint16_t nmarkers,
                     bool plain_bs) {
  if (!source) return nullptr;
  std::string unwrapped(source);
  unwrap_executed_comments(unwrapped, plain_bs);
  const char *text = unwrapped.c_str();
  const size_t len = unwrapped.size();
  std::string out;
  size_t pos = 0, tl = 0;
  long t = mys_sql_token(text, len, &pos, &tl, plain_bs);
  if (t < 0 || !token_is(text + t, tl, "SELECT")) {
    append_range(out, text, 0, len, markers, nmarkers);
    char *copy = static_cast<char *>(std::malloc(out.size() + 1));
    if (copy) std::memcpy(copy, out.c_str(), out.size() + 1);
    return copy;
  }
  bool from_pending = false;
  long cut = -1, cond = -1, group = -1, end = -1;
  while ((t = mys_sql_token(text, len, &pos, &tl, plain_bs)) >= 0) {
    const char *tok = text + t;
    if (token_is(tok, tl, "FROM")) {
      from_pending = true;
    } else if (token_is(tok, tl, "WHERE") && group < 0) {
      cut = t;
      from_pending = false;
      cond = long(t + tl);
    } else if (token_is(tok, tl, "GROUP") && group < 0) {
      size_t p2 = pos, tl2 = 0;
      long by = mys_sql_token(text, len, &p2, &tl2, plain_bs);
      if (by < 0 || !token_is(text + by, tl2, "BY")) continue;
      group = t;
      if (cut < 0) {
        cut = t;
        from_pending = false;
      }
      pos = p2;
      if (!has_marker(size_t(by), len, markers, nmarkers)) break;
    } else if (token_is(tok, tl, "HAVING") || token_is(tok, tl, "ORDER") ||
               token_is(tok, tl, "LIMIT") || token_is(tok, tl, "PROCEDURE") ||
               token_is(tok, tl, "UNION") || token_is(tok, tl, "FOR")) {
      if (from_pending) {
        cut = t;
        from_pending = false;
      } else if (group >= 0 || cond >= 0) {
        end = t;
        break;
      }
    }
  }
  const size_t n = len;
  // The condition runs to GROUP, else to the clause that ended the reading
  // (ORDER BY and the like stay behind it), else to the end.
  size_t cond_end = group >= 0 ? size_t(group) : end >= 0 ? size_t(end) : n;
  bool keep_cond =
      cond >= 0 && !has_marker(size_t(cond), group >= 0 ? size_t(group) : n, markers, nmarkers);
  // Each piece the driver adds starts on a line of its own: a line comment
  // at the end of the text before it must not swallow it.
  append_range(out, text, 0, cut >= 0 ? size_t(cut) : n, markers, nmarkers);
  if (keep_cond) {
    out.append("\n WHERE 1=0 AND (");
    append_range(out, text, size_t(cond), cond_end, markers, nmarkers);
    out.append("\n) ");
    if (group < 0 && end >= 0) append_range(out, text, size_t(end), n, markers, nmarkers);
  } else {
    out.append("\n WHERE 1=0 ");
  }
  if (group >= 0)
    append_range(out, text, size_t(group), end >= 0 ? size_t(end) : n, markers, nmarkers);
  char *copy = static_cast<char *>(std::malloc(out.size() + 1));
  if (copy) std::memcpy(copy, out.c_str(), out.size() + 1);
  return copy;
}

const char *mys_type_name(int native_type, int sql_type) {
  switch (native_type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: return "DECIMAL";
    case MYSQL_TYPE_TINY: return "TINYINT";
    case MYSQL_TYPE_SHORT: return "SMALLINT";
    case MYSQL_TYPE_LONG: return "INTEGER";
    case MYSQL_TYPE_FLOAT: return "REAL";
    case MYSQL_TYPE_DOUBLE: return "DOUBLE";
    case MYSQL_TYPE_NULL: return "NULL";
    case MYSQL_TYPE_TIMESTAMP: return "TIMESTAMP";
    case MYSQL_TYPE_LONGLONG: return "BIGINT";
    case MYSQL_TYPE_INT24: return "MEDIUMINT";
    case MYSQL_TYPE_DATE: return "DATE";
    case MYSQL_TYPE_TIME: return "TIME";
    case MYSQL_TYPE_DATETIME: return "DATETIME";
    case MYSQL_TYPE_YEAR: return "YEAR";
    case MYSQL_TYPE_NEWDATE: return "NEWDATE";
    case MYSQL_TYPE_BIT: return "BIT";
    case MYSQL_TYPE_ENUM: return "ENUM";
    case MYSQL_TYPE_SET: return "SET";
    case MYSQL_TYPE_TINY_BLOB: return is_longvarchar_type(sql_type) ? "TINYTEXT" : "TINYBLOB";
    case MYSQL_TYPE_MEDIUM_BLOB: return is_longvarchar_type(sql_type) ? "MEDIUMTEXT" : "MEDIUMBLOB";
    case MYSQL_TYPE_LONG_BLOB: return is_longvarchar_type(sql_type) ? "LONGTEXT" : "LONGBLOB";
    case MYSQL_TYPE_BLOB: return is_longvarchar_type(sql_type) ? "TEXT" : "BLOB";
    case MYSQL_TYPE_VAR_STRING: return is_varchar_type(sql_type) ? "VARCHAR" : "VARBINARY";
    case MYSQL_TYPE_STRING: return is_char_type(sql_type) ? "CHAR" : "BINARY";
    case MYSQL_TYPE_GEOMETRY: return "GEOMETRY";
    default: return "VARCHAR";
  }
}

const char *mys_literal_prefix(int native_type) {
  if (native_type == MYSQL_TYPE_TIMESTAMP ||
      (native_type >= MYSQL_TYPE_DATE && native_type <= MYSQL_TYPE_NEWDATE) ||
      (native_type >= MYSQL_TYPE_TINY_BLOB && native_type <= MYSQL_TYPE_STRING))
    return "'";
  return "";
}

int mys_case_sensitive(int native_type, int sql_type) {
  if ((native_type == MYSQL_TYPE_TINY_BLOB || native_type == MYSQL_TYPE_VAR_STRING) &&
      is_varchar_type(sql_type))
    return 1;
  if (native_type >= MYSQL_TYPE_MEDIUM_BLOB && native_type <= MYSQL_TYPE_BLOB &&
      is_longvarchar_type(sql_type))
    return 1;
  if (native_type == MYSQL_TYPE_STRING && is_char_type(sql_type)) return 1;
  return 0;
}
