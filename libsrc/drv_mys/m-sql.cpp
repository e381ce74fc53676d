// Statement scanning and ODBC escape translation (see m-sql.h).
//
// One scanning pass reads a text character by character. At depth 0 it
// copies the text into the output, tracking string literals the way the
// server does (a doubled quote and a backslash-escaped character stay inside
// the literal), splitting statements at ';', normalising control characters
// and turning every '?' into a marker. An escape clause ({...} or the vendor
// form --*( ... --*) ) is collected raw, and when its outermost bracket
// closes the collected text is scanned again by a fresh pass, so nested
// escapes are translated first, then the clause itself is translated.
//
// While scanning, the output is "encoded": a data byte 0x01 or 0x02 that the
// application wrote inside a literal is written as 0x02 followed by the byte,
// so that a bare 0x01 is always a marker. The final pass decodes the text and
// records where the markers are.
#include "drv_mys/m-sql.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/datetime_text.h"
#include "util/errcodes.h"
#include "util/ulog.h"
#include "util/utalloc.h"

namespace {

constexpr int kMaxDepth = 32;         // bracket stack of one pass
constexpr unsigned char kEnc = 0x02;  // next byte is data (see above)

std::atomic<int> g_esc_quote{-1};

bool is_blank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char *skip_blanks(const char *p) {
  while (is_blank(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Keyword test: after leading blanks, `kw` in any case followed by a blank or
// the end. Returns the start of the next word, or null.
const char *keyword(const char *p, const char *kw) {
  p = skip_blanks(p);
  size_t n = strlen(kw);
  if (strncasecmp(p, kw, n) != 0) return nullptr;
  unsigned char after = static_cast<unsigned char>(p[n]);
  if (after != 0 && !is_blank(after)) return nullptr;
  return skip_blanks(p + n);
}

bool lead_trail(MysMbcs cs, const unsigned char *p) {
  unsigned char a = p[0], b = p[1];
  switch (cs) {
    case MysMbcs::None: return false;
    case MysMbcs::Big5:
      return a >= 0xA1 && a <= 0xF9 && ((b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE));
    case MysMbcs::Gbk:
      return a >= 0x81 && a <= 0xFE && ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE));
    case MysMbcs::Sjis:
    case MysMbcs::Cp932:
      return ((a >= 0x81 && a <= 0x9F) || (a >= 0xE0 && a <= 0xFC)) &&
             ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC));
  }
  return false;
}

// The scalar-function table: ODBC name, replacement ('%' = the text after
// the name in the escape).
struct FnRow {
  const char *name;
  const char *repl;
};
const FnRow kFunctions[] = {
    {"abs", "abs%"},
    {"acos", "acos%"},
    {"ascii", "ascii%"},
    {"asin", "asin%"},
    {"atan2", "atan2%"},
    {"atan", "atan%"},
    {"bit_length", "bit_length%"},
    {"ceiling", "ceiling%"},
    {"char", "char%"},
    {"char_length", "char_length%"},
    {"character_length", "character_length%"},
    {"concat", "concat%"},
    {"cos", "cos%"},
    {"cot", "cot%"},
    {"curdate", "curdate%"},
    {"current_date", "current_date%"},
    {"current_time", "current_time%"},
    {"current_timestamp", "current_timestamp%"},
    {"curtime", "curtime%"},
    {"dayname", "dayname%"},
    {"dayofmonth", "dayofmonth%"},
    {"dayofweek", "dayofweek%"},
    {"dayofyear", "dayofyear%"},
    {"dbname", "database()"},
    {"degrees", "degrees%"},
    {"exp", "exp%"},
    {"extract", "extract%"},
    {"floor", "floor%"},
    {"hour", "hour%"},
    {"ifnull", "ifnull%"},
    {"insert", "insert%"},
    {"lcase", "lcase%"},
    {"left", "left%"},
    {"length", "length%"},
    {"locate", "locate%"},
    {"log10", "log10%"},
    {"log", "log%"},
    {"ltrim", "ltrim%"},
    {"minute", "minute%"},
    {"mod", "mod%"},
    {"month", "month%"},
    {"monthname", "monthname%"},
    {"now", "now()"},
    {"octet_length", "octet_length%"},
    {"pi", "pi()"},
    {"position", "position%"},
    {"power", "power%"},
    {"quarter", "quarter%"},
    {"radians", "radians%"},
    {"rand", "rand%"},
    {"repeat", "repeat%"},
    {"replace", "replace%"},
    {"right", "right%"},
    {"round", "round%"},
    {"rtrim", "rtrim%"},
    {"second", "second%"},
    {"sign", "sign%"},
    {"sin", "sin%"},
    {"soundex", "soundex%"},
    {"space", "space%"},
    {"sqrt", "sqrt%"},
    {"substring", "substring%"},
    {"tan", "tan%"},
    {"truncate", "truncate%"},
    {"ucase", "ucase%"},
    {"username", "user()"},
    {"week", "week(%,1)"},
    {"year", "year%"},
};
static_assert(sizeof(kFunctions) / sizeof(kFunctions[0]) == 68, "68 scalar functions");

const FnRow *find_function(const char *name, size_t len) {
  for (const FnRow &row : kFunctions) {
    if (strlen(row.name) == len && strncasecmp(row.name, name, len) == 0) return &row;
  }
  return nullptr;
}

// Text of an encoded string without the encoding bytes (for log lines).
std::string decoded(const std::string &s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) == kEnc && i + 1 < s.size()) ++i;
    r += s[i];
  }
  return r;
}

// Steps over a literal or a backquoted identifier starting at p (its quote)
// the way the scanner reads them: a doubled quote stays inside, and inside a
// literal a backslash escapes the next character unless `plain_bs`. Returns
// the position after it (or the end).
const char *skip_literal(const char *p, MysMbcs cs, bool plain_bs) {
  char q = *p++;
  if (q == '`') plain_bs = true;
  while (*p) {
    if (lead_trail(cs, reinterpret_cast<const unsigned char *>(p))) {
      p += 2;
    } else if (*p == '\\' && !plain_bs && p[1]) {
      p += 2;
    } else if (*p == q) {
      if (p[1] != q) return p + 1;
      p += 2;
    } else {
      ++p;
    }
  }
  return p;
}

// Where the literal, backquoted identifier or comment starting at p ends;
// p itself when none starts there.
const char *skip_opaque(const char *p, MysMbcs cs, bool plain_bs) {
  if (*p == '\'' || *p == '"' || *p == '`') return skip_literal(p, cs, plain_bs);
  return p + mys_sql_comment_len(p);
}

// First case-insensitive occurrence of needle outside literals, quoted
// identifiers and comments.
const char *find_ci(const char *hay, const char *needle, MysMbcs cs, bool plain_bs) {
  size_t n = strlen(needle);
  for (const char *p = hay; *p;) {
    const char *e = skip_opaque(p, cs, plain_bs);
    if (e != p) {
      p = e;
      continue;
    }
    if (strncasecmp(p, needle, n) == 0) return p;
    ++p;
  }
  return nullptr;
}

class Scanner {
 public:
  Scanner(MysParsedSql *ps, MysMbcs cs, bool plain_backslash)
      : ps_(ps), cs_(cs), nbe_(plain_backslash) {
    esc_quote_ = !nbe_ && mys_sql_esc_quote();
  }

  bool overflow() const { return overflow_; }
  // The code of the first escape refused (0: none): the statement is not
  // sent.
  int32_t refused() const { return refused_; }

  // One scanning pass over `text` into `out`. `plain_bs`: a backslash inside
  // a literal is an ordinary character (the literal of an {escape} clause).
  void pass(const char *text, std::string &out, bool plain_bs);

 private:
  void translate_escape(const std::string &inner, bool plain_bs, bool vendor, std::string &out);
  void escape_as_written(const std::string &inner, bool plain_bs, bool vendor, std::string &out);
  void escape_datetime(const std::string &inner, size_t keyword, int what, std::string &out);
  std::string literal_value(const char *p, const char *end) const;
  bool escape_function(const char *arg, std::string &out);
  bool escape_outer_join(const char *arg, std::string &out);
  void escape_escape(const char *rest, std::string &out);

  static void emit_data(std::string &out, unsigned char c) {
    if (c == MYS_MARKER || c == kEnc) out += static_cast<char>(kEnc);
    out += static_cast<char>(c);
  }

  // True when the escape clause starting at p is an {escape '...'} clause,
  // whose literal is an ODBC literal: a backslash there stands for itself.
  static bool is_escape_clause(const char *p) { return keyword(p, "ESCAPE") != nullptr; }

  MysParsedSql *ps_;
  MysMbcs cs_;
  bool nbe_;  // the session reads a backslash in a literal as itself
  bool esc_quote_ = false;
  bool overflow_ = false;
  int32_t refused_ = 0;
};

void Scanner::pass(const char *text, std::string &out, bool plain_bs) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  int depth = 0;
  unsigned char stack[kMaxDepth];
  unsigned char kind = 0;      // innermost bracket: 0 none, 1 brace, 2 vendor
  unsigned char quote = 0;     // open literal at depth 0
  unsigned char in_quote = 0;  // open literal inside an escape
  bool in_plain = false;       // the open escape is an {escape} clause
  bool in_vendor = false;      // the open escape is of the vendor form
  std::string inner;

  while (*p && !overflow_ && !refused_) {
    unsigned char c = *p;

    // 1. Inside a literal at depth 0: nothing but its end is interpreted.
    if (depth == 0 && quote) {
      if (lead_trail(cs_, p)) {
        emit_data(out, p[0]);
        emit_data(out, p[1]);
        p += 2;
        continue;
      }
      if (c == '\\' && !plain_bs && !nbe_ && quote != '`' && p[1]) {
        if (esc_quote_ && (p[1] == '\'' || p[1] == '"')) {
          // Backslash-escaped quote in the standard form: the literal's own
          // quote doubled, the other quote alone.
          if (p[1] == quote) out += static_cast<char>(quote);
          out += static_cast<char>(p[1]);
          p += 2;
          continue;
        }
        // A backslash escapes the next character; both stay as they are.
        out += '\\';
        ++p;
        if (lead_trail(cs_, p)) {
          emit_data(out, p[0]);
          emit_data(out, p[1]);
          p += 2;
        } else {
          emit_data(out, *p);
          ++p;
        }
        continue;
      }
      emit_data(out, c);
      ++p;
      if (c == quote) {
        if (*p == quote) {
          emit_data(out, c);
          ++p;
        } else {
          quote = 0;
        }
      }
      continue;
    }

    // Inside a literal within an escape: collected as it stands, but its
    // quotes, backslashes and braces must not end the escape.
    if (depth > 0 && in_quote) {
      if (lead_trail(cs_, p)) {
        inner.append(reinterpret_cast<const char *>(p), 2);
        p += 2;
        continue;
      }
      if (c == '\\' && !in_plain && !nbe_ && in_quote != '`' && p[1]) {
        inner.append(reinterpret_cast<const char *>(p), 2);
        p += 2;
        continue;
      }
      inner += static_cast<char>(c);
      ++p;
      if (c == in_quote) {
        if (*p == in_quote) {
          inner += static_cast<char>(c);
          ++p;
        } else {
          in_quote = 0;
        }
      }
      continue;
    }

    // 2. A quote opens a literal, a backquote an identifier.
    if (c == '\'' || c == '"' || c == '`') {
      if (depth == 0) {
        quote = c;
        out += static_cast<char>(c);
      } else {
        in_quote = c;
        inner += static_cast<char>(c);
      }
      ++p;
      continue;
    }

    // 3. and 4. Escape brackets.
    bool vendor_open = c == '-' && p[1] == '-' && p[2] == '*' && p[3] == '(';
    bool vendor_close = c == '-' && p[1] == '-' && p[2] == '*' && p[3] == ')';
    if (vendor_open || c == '{') {
      size_t len = vendor_open ? 4 : 1;
      if (depth == kMaxDepth) {
        overflow_ = true;
        break;
      }
      stack[depth++] = kind;
      kind = vendor_open ? 2 : 1;
      if (depth == 1) {
        inner.clear();
        in_quote = 0;
        in_plain = is_escape_clause(reinterpret_cast<const char *>(p + len));
        in_vendor = vendor_open;
      } else {
        inner.append(reinterpret_cast<const char *>(p), len);
      }
      p += len;
      continue;
    }
    if ((vendor_close && depth > 0 && kind == 2) || (c == '}' && depth > 0 && kind == 1)) {
      size_t len = vendor_close ? 4 : 1;
      kind = stack[--depth];
      if (depth > 0) {
        inner.append(reinterpret_cast<const char *>(p), len);
      } else {
        translate_escape(inner, in_plain, in_vendor, out);
      }
      p += len;
      continue;
    }
    if (c == '-' && p[1] == '-' && p[2] == '*') {
      if (depth == 0)
        out.append("--*");
      else
        inner.append("--*");
      p += 3;
      continue;
    }

    // 5. Everything else inside an escape is collected unchanged.
    if (depth > 0) {
      if (lead_trail(cs_, p)) {
        inner.append(reinterpret_cast<const char *>(p), 2);
        p += 2;
      } else {
        inner += static_cast<char>(c);
        ++p;
      }
      continue;
    }

    // 6. Depth 0, outside literals. A comment is copied as it stands: its
    // quotes, '?', braces and ';' are text.
    if (size_t n = mys_sql_comment_len(reinterpret_cast<const char *>(p))) {
      for (size_t i = 0; i < n; ++i) emit_data(out, p[i]);
      p += n;
      continue;
    }
    if (lead_trail(cs_, p)) {
      out.append(reinterpret_cast<const char *>(p), 2);
      p += 2;
      continue;
    }
    if (c == ';') {
      ++p;
      while (is_blank(*p)) ++p;
      if (*p == 0) break;  // a trailing separator disappears
      out.append(";\n");
      continue;
    }
    if (c == '\n' || c == '\r') {
      out += '\n';
    } else if (c < 0x20) {
      out += ' ';
    } else if (c == '?') {
      ps_->flags |= MYS_PS_MARKERS;
      ++ps_->markers;
      out += static_cast<char>(MYS_MARKER);
    } else {
      out += static_cast<char>(c);
    }
    ++p;
  }
  // An escape still open at the end is no escape: its text goes as written,
  // for the server to judge.
  if (depth > 0 && !overflow_ && !refused_) escape_as_written(inner, in_plain, in_vendor, out);
}

void Scanner::escape_as_written(const std::string &inner, bool plain_bs, bool vendor,
                                std::string &out) {
  // The brackets as written around the inner text, whose own escapes are
  // translated and whose markers stay markers.
  std::string r;
  pass(inner.c_str(), r, plain_bs);
  if (overflow_ || refused_) return;
  out.append(vendor ? "--*(" : "{").append(r);
}

void Scanner::translate_escape(const std::string &inner, bool plain_bs, bool vendor,
                               std::string &out) {
  std::string r;
  pass(inner.c_str(), r, plain_bs);
  if (overflow_ || refused_) return;

  const char *t = skip_blanks(r.c_str());
  // The argument: after the first word and the blanks that follow it.
  const char *arg = t;
  while (*arg && !is_blank(static_cast<unsigned char>(*arg))) ++arg;
  arg = skip_blanks(arg);

  unsigned char c0 = static_cast<unsigned char>(t[0]);
  unsigned char c1 = c0 ? static_cast<unsigned char>(toupper(t[1])) : 0;
  unsigned char c2 = c1 ? static_cast<unsigned char>(t[2]) : 0;
  bool known = false;

  if (c0 == MYS_MARKER) {
    const char *eq = strchr(t, '=');
    const char *rest = eq ? keyword(eq + 1, "CALL") : nullptr;
    if (rest) {
      ps_->flags |= MYS_PS_RETCALL | MYS_PS_CALL;
      out.append(rest);
      known = true;
    }
  } else {
    switch (toupper(c0)) {
      case 'C': {
        const char *rest = keyword(t, "CALL");
        if (rest) {
          ps_->flags |= MYS_PS_CALL;
          out.append(rest);
          known = true;
        }
        break;
      }
      case 'D':
        if (c1 == 'T' && (is_blank(c2) || c2 == '\'')) {
          escape_datetime(inner, 2, 2, out);
          known = true;
        } else if (is_blank(c1) || c1 == '\'') {
          escape_datetime(inner, 1, 0, out);
          known = true;
        }
        break;
      case 'T':
        if (c1 == 'S' && (is_blank(c2) || c2 == '\'')) {
          escape_datetime(inner, 2, 2, out);
          known = true;
        } else if (is_blank(c1) || c1 == '\'') {
          escape_datetime(inner, 1, 1, out);
          known = true;
        }
        break;
      case 'E': {
        const char *rest = keyword(t, "ESCAPE");
        if (rest) {
          escape_escape(rest, out);
          known = true;
        }
        break;
      }
      case 'F':
        if (c1 == 'N' && is_blank(c2)) known = escape_function(arg, out);
        break;
      case 'O':
        if (c1 == 'J' && is_blank(c2)) known = escape_outer_join(arg, out);
        break;
      default: break;
    }
  }
  if (!known) {
    // The server reads what the driver does not translate (it takes
    // "{identifier expr}" as expr) or refuses it: the text goes as the
    // application wrote it, never cut.
    std::string text = decoded(t);
    ulog_print(ULOG_WARNING, "m-sql", __LINE__, "unknown escape sequence %s", text.c_str());
    out.append(vendor ? "--*(" : "{").append(r).append(vendor ? "--*)" : "}");
  }
}

void Scanner::escape_datetime(const std::string &inner, size_t keyword, int what,
                              std::string &out) {
  // The escape's body, as the application wrote it, is one quoted literal:
  // its value is read as the text of a parameter of the escape's type is
  // (blanks around it ignored, a timestamp for a date or a time, a date or
  // a time of day for a timestamp), the fraction whole; a value it takes
  // goes as the standard SQL literal of the escape's type (the server reads
  // it as a date, a time or a timestamp; a time of day for a timestamp on
  // the day the statement runs). Anything else is refused with the state a
  // parameter of the text gets, or 42000 for a body that is no one literal
  // (an expression, a second literal, other text or an escape beside it):
  // nothing of it is sent, so no field is made up and nothing written is
  // dropped. A marker alone is the place of a parameter, whose value is
  // read as a parameter's.
  static const int kKind[] = {DTK_DATE, DTK_TIME, DTK_TIMESTAMP};
  const char *arg = skip_blanks(inner.c_str());
  // The keyword as the translated text showed it; a control byte before it
  // is text beside the literal.
  if (strlen(arg) < keyword || !isalpha(static_cast<unsigned char>(arg[0]))) {
    refused_ = E_SYNTAX;
    return;
  }
  arg = skip_blanks(arg + keyword);
  const char *end = arg + strlen(arg);
  while (end > arg && is_blank(static_cast<unsigned char>(end[-1]))) --end;
  if (end - arg == 1 && *arg == '?') {
    out += static_cast<char>(MYS_MARKER);
    return;
  }
  if (*arg != '\'' || skip_literal(arg, cs_, nbe_) != end || end - arg < 2) {
    refused_ = E_SYNTAX;
    return;
  }
  const std::string value = literal_value(arg + 1, end - 1);
  DateTimeText v;
  ParseDateTimeText(value.data(), SQLLEN(value.size()), &v);
  const int target = kKind[what];
  // No parameter's digits: the fraction goes whole.
  if (int32_t code = DateTimeTargetCode(target, 9, v)) {
    refused_ = code;
    return;
  }
  char buf[48];
  if (target == DTK_TIMESTAMP && v.kind == DTK_TIME) {
    DateTimeValueText(DTK_TIME, v, 9, buf);
    out.append("TIMESTAMP(CURRENT_DATE, TIME '").append(buf).append("')");
    return;
  }
  static const char *const kKeyword[] = {"DATE '", "TIME '", "TIMESTAMP '"};
  DateTimeValueText(target, v, 9, buf);
  out.append(kKeyword[what]).append(buf).append("'");
}

std::string Scanner::literal_value(const char *p, const char *end) const {
  // The value of the literal's text between its quotes as the server reads
  // it: a doubled quote is one, and (unless the session reads a backslash
  // as itself) a backslash escapes the next character.
  std::string v;
  while (p < end) {
    if (lead_trail(cs_, reinterpret_cast<const unsigned char *>(p)) && p + 1 < end) {
      v.append(p, 2);
      p += 2;
    } else if (*p == '\'' && p + 1 < end && p[1] == '\'') {
      v += '\'';
      p += 2;
    } else if (*p == '\\' && !nbe_ && p + 1 < end) {
      switch (p[1]) {
        case '0': v += '\0'; break;
        case 'b': v += '\b'; break;
        case 'n': v += '\n'; break;
        case 'r': v += '\r'; break;
        case 't': v += '\t'; break;
        case 'Z': v += '\x1a'; break;
        case '%':
        case '_': v.append(p, 2); break;
        default: v += p[1]; break;
      }
      p += 2;
    } else {
      v += *p++;
    }
  }
  return v;
}

bool Scanner::escape_function(const char *arg, std::string &out) {
  const char *name = arg;
  const char *e = name;
  while (isalnum(static_cast<unsigned char>(*e)) || *e == '_') ++e;
  size_t nlen = static_cast<size_t>(e - name);

  if (const FnRow *row = find_function(name, nlen)) {
    out += ' ';
    for (const char *r = row->repl; *r; ++r) {
      if (*r == '%')
        out.append(e);
      else
        out += *r;
    }
    return true;
  }
  if (nlen == 7 && strncasecmp(name, "convert", 7) == 0) {
    const char *p = skip_blanks(e);
    if (*p != '(') return false;
    const char *end = p + strlen(p);
    while (end > p && is_blank(static_cast<unsigned char>(end[-1]))) --end;
    if (end - p < 2 || end[-1] != ')') return false;
    const char *close = end - 1;
    const char *comma = nullptr;
    for (const char *q = p + 1; q < close;) {
      if (*q == '\'' || *q == '"') {
        q = skip_literal(q, cs_, nbe_);
        continue;
      }
      if (*q == ',') comma = q;
      ++q;
    }
    if (!comma) return false;
    const char *ts = comma + 1;
    const char *te = close;
    while (ts < te && is_blank(static_cast<unsigned char>(*ts))) ++ts;
    while (te > ts && is_blank(static_cast<unsigned char>(te[-1]))) --te;
    if (ts == te) return false;
    out.append(p + 1, comma);
    return true;
  }
  out += ' ';
  out.append(arg);
  return true;
}

bool Scanner::escape_outer_join(const char *arg, std::string &out) {
  // LEFT OUTER JOIN becomes LEFT JOIN (and so on).
  std::string a;
  for (const char *p = arg; *p;) {
    if (*p == '\'' || *p == '"') {
      const char *e = skip_literal(p, cs_, nbe_);
      a.append(p, e);
      p = e;
      continue;
    }
    if (strncasecmp(p, "OUTER JOIN ", 11) == 0) {
      p += 6;
      continue;
    }
    a += *p++;
  }
  static const char *const kJoins[] = {"LEFT JOIN ", "RIGHT JOIN ", "FULL JOIN ", "INNER JOIN "};
  const char *s = a.c_str();
  const char *at = nullptr;
  const char *join = nullptr;
  for (const char *j : kJoins) {
    if ((at = find_ci(s, j, cs_, nbe_)) != nullptr) {
      join = j;
      break;
    }
  }
  if (!at) return false;
  const char *left_end = at;
  if (left_end > s && is_blank(static_cast<unsigned char>(left_end[-1]))) --left_end;
  const char *right = skip_blanks(at + strlen(join));
  const char *on = find_ci(right, " ON ", cs_, nbe_);
  if (!on) return false;
  out.append(" (");
  out.append(s, left_end);
  out += ' ';
  out.append(join);
  out.append(right, on);
  out.append(" ON ");
  out.append(on + 4);
  out.append(") ");
  return true;
}

void Scanner::escape_escape(const char *rest, std::string &out) {
  out.append("ESCAPE ");
  // The escape character is an ODBC literal, where a backslash stands for
  // itself; in the MySQL literal it must be doubled (unless the session
  // reads backslashes as themselves).
  const char *p = rest;
  const char *end = p + strlen(p);
  while (end > p && is_blank(static_cast<unsigned char>(end[-1]))) --end;
  if (end - p >= 2 && (*p == '\'' || *p == '"') && end[-1] == *p) {
    out += *p;
    for (const char *q = p + 1; q < end - 1; ++q) {
      if (*q == '\\' && !nbe_) out += '\\';
      out += *q;
    }
    out += *p;
    out.append(end);
    return;
  }
  out.append(rest);
}

// Search for FROM between separators, outside literals, quoted identifiers
// and comments; returns its offset or npos.
size_t find_from(const char *t, bool plain_bs) {
  for (size_t i = 0; t[i]; ++i) {
    const char *e = skip_opaque(t + i, MysMbcs::None, plain_bs);
    if (e != t + i) {
      i = static_cast<size_t>(e - t) - 1;
      continue;
    }
    if (i > 0 && strncasecmp(t + i, "FROM", 4) == 0) {
      unsigned char b = static_cast<unsigned char>(t[i - 1]);
      unsigned char a = static_cast<unsigned char>(t[i + 4]);
      if ((b < 0x21 || b >= 0x80) && (a < 0x21 || a >= 0x80)) return i;
    }
  }
  return std::string::npos;
}

}  // namespace

size_t mys_sql_comment_len(const char *p) {
  if (p[0] == '#') return strcspn(p, "\n");
  if (p[0] == '-' && p[1] == '-' && static_cast<unsigned char>(p[2]) <= ' ')
    return strcspn(p, "\n");
  if (p[0] == '/' && p[1] == '*') {
    if (p[2] == '!' || (p[2] == 'M' && p[3] == '!')) return 0;
    const char *e = strstr(p + 2, "*/");
    return e ? static_cast<size_t>(e + 2 - p) : strlen(p);
  }
  return 0;
}

MysMbcs mys_mbcs_from_name(const char *charset) {
  if (!charset) return MysMbcs::None;
  if (strcasecmp(charset, "big5") == 0) return MysMbcs::Big5;
  if (strcasecmp(charset, "gbk") == 0) return MysMbcs::Gbk;
  if (strcasecmp(charset, "sjis") == 0) return MysMbcs::Sjis;
  if (strcasecmp(charset, "cp932") == 0) return MysMbcs::Cp932;
  return MysMbcs::None;
}

size_t mys_mbcs_charlen(MysMbcs cs, const unsigned char *p, size_t avail) {
  if (avail >= 2 && lead_trail(cs, p)) return 2;
  return 1;
}

bool mys_sql_esc_quote(void) {
  int v = g_esc_quote.load();
  if (v < 0) {
    const char *e = getenv("HANDLE_ESC_QUOTE");
    v = (e && (e[0] == 'Y' || e[0] == 'y')) ? 1 : 0;
    g_esc_quote.store(v);
  }
  return v == 1;
}

void mys_sql_set_esc_quote(int value) { g_esc_quote.store(value < 0 ? -1 : (value ? 1 : 0)); }

void mys_sql_free(MysParsedSql *ps) {
  if (!ps) return;
  free(ps->source);
  free(ps->translated);
  free(ps->marker_pos);
  memset(ps, 0, sizeof *ps);
}

static void reset_counts(MysParsedSql *ps) {
  ps->select_items = 0;
  ps->markers = 0;
  ps->inout_count = 0;
  ps->kind = 0;
  ps->flags = 0;
  ps->marker_pos_count = 0;
}

int mys_sql_translate(MysParsedSql *ps, const char *text, MysMbcs cs, char **pending_db,
                      bool plain_backslash) {
  mys_sql_free(ps);
  if (!text) text = "";
  text = skip_blanks(text);
  reset_counts(ps);
  if (plain_backslash) ps->flags |= MYS_PS_PLAIN_BACKSLASH;

  Scanner sc(ps, cs, plain_backslash);
  std::string enc;
  sc.pass(text, enc, false);
  if (sc.overflow() || sc.refused()) {
    reset_counts(ps);
    if (plain_backslash) ps->flags |= MYS_PS_PLAIN_BACKSLASH;
    return sc.overflow() ? E_SYNTAX : sc.refused();
  }

  // Decode: drop the encoding bytes and record where the markers are.
  size_t nmark = 0;
  for (size_t i = 0; i < enc.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(enc[i]);
    if (c == kEnc)
      ++i;
    else if (c == MYS_MARKER)
      ++nmark;
  }
  char *t = static_cast<char *>(s_alloc(enc.size() + 1, 1));
  uint32_t *pos = nmark ? static_cast<uint32_t *>(s_alloc(nmark, sizeof(uint32_t))) : nullptr;
  size_t n = 0, k = 0;
  for (size_t i = 0; i < enc.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(enc[i]);
    if (c == kEnc && i + 1 < enc.size()) {
      t[n++] = enc[++i];
      continue;
    }
    if (c == MYS_MARKER) pos[k++] = static_cast<uint32_t>(n);
    t[n++] = static_cast<char>(c);
  }
  t[n] = 0;

  ps->source = s_strdup(text);
  ps->translated = t;
  ps->marker_pos = pos;
  ps->marker_pos_count = static_cast<uint16_t>(k > 0xFFFF ? 0xFFFF : k);
  return mys_sql_kind(ps, pending_db);
}

int mys_sql_noscan(MysParsedSql *ps, const char *text, char **pending_db, bool plain_backslash) {
  mys_sql_free(ps);
  if (!text) text = "";
  text = skip_blanks(text);
  reset_counts(ps);
  if (plain_backslash) ps->flags |= MYS_PS_PLAIN_BACKSLASH;
  ps->source = s_strdup(text);
  ps->translated = s_strdup(text);
  return mys_sql_kind(ps, pending_db);
}

int mys_sql_kind(MysParsedSql *ps, char **pending_db) {
  const bool plain_bs = (ps->flags & MYS_PS_PLAIN_BACKSLASH) != 0;
  // Comments in front of the statement do not change its kind.
  const char *t = ps->translated ? ps->translated : "";
  for (;;) {
    t = skip_blanks(t);
    size_t n = mys_sql_comment_len(t);
    if (n == 0) break;
    t += n;
  }
  const char *s = t;
  while (*s == '(') ++s;
  if (keyword(s, "SELECT")) {
    size_t from = find_from(s, plain_bs);
    ps->kind = MYS_KIND_SELECT;
    if (from == std::string::npos) return 0;
    unsigned items = 1;
    int depth = 0;
    for (size_t i = 0; i < from; ++i) {
      const char *e = skip_opaque(s + i, MysMbcs::None, plain_bs);
      if (e != s + i) {
        i = static_cast<size_t>(e - s) - 1;
        continue;
      }
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '(')
        ++depth;
      else if (c == ')')
        --depth;
      else if (c == ',' && depth == 0)
        ++items;
      else if (c == '*')
        ps->flags |= MYS_PS_STAR;
    }
    ps->select_items = static_cast<uint16_t>(items > 0xFFFF ? 0xFFFF : items);
    return 0;
  }
  if (keyword(t, "INSERT") || keyword(t, "DELETE") || keyword(t, "REPLACE") ||
      keyword(t, "UPDATE")) {
    ps->kind = MYS_KIND_DML;
    return 0;
  }
  if (keyword(t, "CALL")) ps->flags |= MYS_PS_CALL_TEXT;
  if (const char *rest = keyword(t, "USE")) {
    if (pending_db) {
      const char *end = rest + strlen(rest);
      while (end > rest && is_blank(static_cast<unsigned char>(end[-1]))) --end;
      size_t len = static_cast<size_t>(end - rest);
      char *db = static_cast<char *>(s_alloc(len + 1, 1));
      memcpy(db, rest, len);
      free(*pending_db);
      *pending_db = db;
      ps->kind = MYS_KIND_USE;
    } else {
      ps->kind = MYS_KIND_OTHER;
    }
    return 0;
  }
  ps->kind = MYS_KIND_OTHER;
  return 0;
}

char *mys_sql_text_with_qmarks(const MysParsedSql *ps) {
  const char *t = ps->translated ? ps->translated : "";
  char *r = s_strdup(t);
  size_t len = strlen(r);
  for (uint16_t i = 0; i < ps->marker_pos_count; ++i)
    if (ps->marker_pos[i] < len) r[ps->marker_pos[i]] = '?';
  return r;
}

int mys_sql_native(const char *text, MysMbcs cs, char *buf, int32_t size, int32_t *outlen,
                   bool plain_backslash) {
  if (outlen) *outlen = 0;
  MysParsedSql ps{};
  int rc = mys_sql_translate(&ps, text, cs, nullptr, plain_backslash);
  if (rc != 0) return rc;
  char *t = mys_sql_text_with_qmarks(&ps);
  mys_sql_free(&ps);
  size_t len = strlen(t);
  if (outlen) *outlen = len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(len);
  rc = 0;
  if (buf) {
    if (size <= 0) {
      rc = E_TRUNCATED;
    } else if (len < static_cast<size_t>(size)) {
      memcpy(buf, t, len + 1);
    } else {
      memcpy(buf, t, static_cast<size_t>(size) - 1);
      buf[size - 1] = 0;
      rc = E_TRUNCATED;
    }
  }
  free(t);
  return rc;
}
