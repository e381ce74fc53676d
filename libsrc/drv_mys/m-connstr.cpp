// Connect-string splitting and quoting (see m-connstr.h).
#include "drv_mys/m-connstr.h"

#include <cstring>

namespace {

// Splits connect strings into key and value pairs and writes values back so that the splitter
// reads them unchanged. Quoting and splitting share one brace rule, so a change to either side
// must be matched in the other. Letter case is folded for ASCII only, whatever the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

bool connstr_key_equal(const char *a, const char *b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  // Equal only if both ended together, so a prefix does not match: UID differs from UIDX.
  return *a == *b;
}

std::vector<ConnStrPair> connstr_split(const char *text, long len) {
  std::vector<ConnStrPair> pairs;
  if (!text) return pairs;
  size_t n = len < 0 ? std::strlen(text) : size_t(len);
  // A length that runs past an embedded terminator stops there.
  n = strnlen(text, n);
  size_t i = 0;
  while (i < n) {
    // Key: up to '=' or ';'.
    size_t k = i;
    while (k < n && text[k] != '=' && text[k] != ';') ++k;
    if (k >= n || text[k] == ';') {  // a pair without '=': skip it
      i = k + 1;
      continue;
    }
    ConnStrPair p;
    p.key.assign(text + i, k - i);
    p.braced = false;
    size_t v = k + 1;
    if (v < n && text[v] == '{') {
      p.braced = true;
      size_t j = v + 1;
      bool closed = false;
      while (j < n) {
        if (text[j] == '}') {
          // A doubled brace is data, not the end: {a}}b;c} yields a}b;c.
          if (j + 1 < n && text[j + 1] == '}') {
            p.value += '}';
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        p.value += text[j++];
      }
      // Anything between the closing brace and the next ';' is ignored.
      if (closed)
        while (j < n && text[j] != ';') ++j;
      // Without a closing brace j equals n here, which ends the outer loop.
      i = j + 1;
    } else {
      size_t j = v;
      while (j < n && text[j] != ';') ++j;
      p.value.assign(text + v, j - v);
      i = j + 1;
    }
    pairs.push_back(std::move(p));
  }
  return pairs;
}

bool connstr_needs_braces(const char *value) {
  if (!value || !*value) return false;
  // A leading '{' would be taken for an opening brace.
  if (*value == '{' || *value == ' ') return true;
  for (const char *p = value; *p; ++p)
    if (*p == ';' || *p == '}') return true;
  return value[std::strlen(value) - 1] == ' ';
}

std::string connstr_quote(const char *value, bool force) {
  if (!value) value = "";
  if (!force && !connstr_needs_braces(value)) return value;
  std::string out = "{";
  for (const char *p = value; *p; ++p) {
    out += *p;
    // The value a;b} is written as {a;b}}}.
    if (*p == '}') out += '}';
  }
  out += '}';
  return out;
}

void connstr_append(std::string &out, const char *key, const char *value, bool force_braces) {
  out += key;
  out += '=';
  out += connstr_quote(value, force_braces);
  out += ';';
}
