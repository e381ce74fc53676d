// The SQL template expander. Templates are static byte strings of the
// driver; arguments are inserted verbatim. The expander never reads past the
// template's terminating zero, even for a malformed template.
#include "drv_mys/tmpl_expand.h"

#include <cstring>

#include "util/mpl.h"

namespace {

const unsigned char kEsc = 0xFF;

void put_byte(MplPool *pool, char c) { mpl_putc(pool, c); }

void put_text(MplPool *pool, const char *s) {
  size_t n = strlen(s);
  if (n > 0) mpl_grow(pool, s, n);
}

char *arg_of(char *const *args, uint32_t count, unsigned n, bool *inrange) {
  *inrange = n >= 1 && n <= count;
  return *inrange ? args[n - 1] : nullptr;
}

bool test_empty(const char *a) {
  if (!a || strcmp(a, "%") == 0) return true;
  while (*a == ' ') a++;
  return *a == '\0';
}

// Holds when the argument has an unescaped "_" or "%". Without one, escaped
// wildcards lose their backslash so the text can be compared with "=".
bool test_wild(char *a) {
  if (!a) return false;
  bool escaped = false;
  for (size_t i = 0; a[i]; i++) {
    if (a[i] == '_' || a[i] == '%') {
      if (i == 0 || a[i - 1] != '\\') return true;
      escaped = true;
    }
  }
  if (escaped) {
    char *w = a;
    for (char *r = a; *r; r++) {
      if (*r == '\\' && (r[1] == '_' || r[1] == '%')) continue;
      *w++ = *r;
    }
    *w = '\0';
  }
  return false;
}

bool eval_test(unsigned test, char *const *args, uint32_t count, unsigned n) {
  bool inrange;
  char *a = arg_of(args, count, n, &inrange);
  static char empty[1] = "";
  if (!inrange) a = empty;
  switch (test) {
    case TMPL_EMPTY: return test_empty(a);
    case TMPL_NOTEMPTY: return !test_empty(a);
    case TMPL_WILD: return test_wild(a);
    case TMPL_NOWILD: return !test_wild(a);
    default: return false;
  }
}

// Byte at p[i] where every byte up to i - 1 is known to be non-zero; 0 once
// the template has ended.
inline unsigned char at(const unsigned char *p, size_t i) { return p[i]; }

}  // namespace

int tmpl_expand(MplPool *pool, const char *tmpl, char *const *args, uint32_t count) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(tmpl ? tmpl : "");
  for (;;) {
    unsigned char c = *p;
    if (c == 0) break;
    if (c != kEsc) {
      put_byte(pool, static_cast<char>(c));
      p++;
      continue;
    }
    unsigned char code = at(p, 1);
    if (code == 0) break;  // escape cut by the end of the template
    if (code == TMPL_ARG) {
      unsigned char n = at(p, 2);
      if (n == 0) break;  // escape cut by the end of the template
      bool inrange;
      char *a = arg_of(args, count, n, &inrange);
      if (!inrange)
        put_text(pool, "NULL");
      else if (a)
        put_text(pool, a);
      p += 3;
      continue;
    }
    if (code == TMPL_IF) {
      // p[2] id, p[3] test, p[4] n
      if (!at(p, 2) || !at(p, 3) || !at(p, 4)) break;
      unsigned char id = p[2];
      const unsigned char *q = p;
      for (;;) {
        if (eval_test(q[3], args, count, q[4])) {
          p = q + 5;
          break;
        }
        // Skip to the next branch or the end of this block.
        const unsigned char *s = q + 5;
        bool found = false;
        while (*s) {
          if (*s != kEsc) {
            s++;
            continue;
          }
          unsigned char sc = s[1];
          if (sc == 0) break;
          if ((sc == TMPL_ELSE || sc == TMPL_END) && s[2] == id) {
            p = s + 3;
            found = true;
            break;
          }
          if (sc == TMPL_ELIF && s[2] == id) {
            if (!s[3] || !s[4]) break;
            q = s;
            found = true;
            break;
          }
          s++;  // continue scanning from the code byte
        }
        if (!found) {
          p = s;  // malformed template: the block has no end
          break;
        }
        if (q == s) continue;  // evaluate the ELIF
        break;
      }
      continue;
    }
    if (code == TMPL_ELIF || code == TMPL_ELSE) {
      // The taken branch ends here: skip to the END of this block.
      if (!at(p, 2)) break;
      unsigned char id = p[2];
      const unsigned char *s = p + 3;
      while (*s && !(s[0] == kEsc && s[1] == TMPL_END && s[2] == id)) s++;
      p = *s ? s + 3 : s;
      continue;
    }
    if (code == TMPL_END) {
      if (!at(p, 2)) break;
      p += 3;
      continue;
    }
    p += 2;  // unknown code: drop the escape and the code byte
  }
  put_byte(pool, '\0');
  return 0;
}
