// Small text routines.
#include "util/strutil.h"

#include <strings.h>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/winbase.h"

namespace {

// Trims, searches, copies and splits byte strings, and frees the arrays and records that hold
// them. The copying routines take their length from text_len, where any negative n means up to the
// terminator and a null text counts as empty whatever n says. The keyword functions differ only in
// how they call str_keyword_match. Two results live in static storage instead of the heap: the
// program name, computed once per process, and the path from file_set_extension, kept per thread.
bool is_space(char c) { return isspace((unsigned char)c) != 0; }
int upper(char c) { return toupper((unsigned char)c); }

size_t text_len(const char *text, int n) {
  if (!text) return 0;
  return n < 0 ? strlen(text) : (size_t)n;
}

// Copies exactly len bytes and adds the terminator itself, so the source needs none within that
// length.
char *heap_copy(const char *text, size_t len) {
  char *copy = (char *)ut_malloc(len + 1);
  if (!copy) return nullptr;
  if (len) memcpy(copy, text, len);
  copy[len] = '\0';
  return copy;
}

}  // namespace

char *str_rtrim(char *text) {
  if (!text) return nullptr;
  size_t len = strlen(text);
  while (len > 0 && is_space(text[len - 1])) len--;
  text[len] = '\0';
  return len ? text + len - 1 : nullptr;
}

const char *str_ltrim(const char *text) {
  while (*text && is_space(*text)) text++;
  return text;
}

char *str_ltrim(char *text) { return const_cast<char *>(str_ltrim((const char *)text)); }

const char *str_istr(const char *text, const char *pattern) {
  if (!text || !pattern) return nullptr;
  size_t plen = strlen(pattern), tlen = strlen(text);
  if (plen > tlen) return nullptr;
  if (plen == 0) return text;
  // Comparing the first letter alone spares a strncasecmp call at positions that cannot match.
  int first = upper(pattern[0]);
  for (size_t i = 0; i + plen <= tlen; i++)
    if (upper(text[i]) == first && strncasecmp(text + i, pattern, plen) == 0) return text + i;
  return nullptr;
}

char *str_istr(char *text, const char *pattern) {
  return const_cast<char *>(str_istr((const char *)text, pattern));
}

const char *str_keyword_match(const char *keyword, const char *text, int exact) {
  if (!keyword || !text) return nullptr;
  const char *p = str_ltrim(text);
  const char *k = keyword;
  while (*k && *p && (exact ? *k == *p : upper(*k) == upper(*p))) k++, p++;
  // Keyword characters left over mean that the text ended or differed too early. What follows a
  // full match must be white space or the end: without case, "ON" in " on x" yields "x", while
  // "once" gives null.
  if (*k) return nullptr;
  if (!*p) return p;
  if (!is_space(*p)) return nullptr;
  return str_ltrim(p);
}

const char *str_keyword_i(const char *keyword, const char *text) {
  return str_keyword_match(keyword, text, 0);
}
const char *str_keyword(const char *keyword, const char *text) {
  return str_keyword_match(keyword, text, 1);
}
char *str_keyword_i(const char *keyword, char *text) {
  return const_cast<char *>(str_keyword_match(keyword, text, 0));
}
char *str_keyword(const char *keyword, char *text) {
  return const_cast<char *>(str_keyword_match(keyword, text, 1));
}

int str_ndup(char **copy, const char *text, int n) {
  *copy = heap_copy(text ? text : "", text_len(text, n));
  return 0;
}

int str_ndup_unquote(char **copy, const char *text, int n) {
  const char *t = text ? text : "";
  size_t len = text_len(text, n);
  // The length check keeps a lone quote from serving as both ends. Unlike ends, as in 'ab", are
  // copied whole.
  if (len >= 2 && (t[0] == '\'' || t[0] == '"') && t[len - 1] == t[0]) {
    t++;
    len -= 2;
  }
  *copy = heap_copy(t, len);
  return 0;
}

// Quote characters inside the text are copied as they are, neither doubled nor escaped.
char *str_quote(const char *text, int n, char quote) {
  const char *t = text ? text : "";
  size_t len = text_len(text, n);
  if (quote == ' ') return heap_copy(t, len);
  char *out = (char *)ut_malloc(len + 3);
  if (!out) return nullptr;
  out[0] = quote;
  if (len) memcpy(out + 1, t, len);
  out[len + 1] = quote;
  out[len + 2] = '\0';
  return out;
}

char *str_unquote(const char *text, int n, char quote) {
  const char *t = text ? text : "";
  size_t len = text_len(text, n);
  if (quote != ' ' && len >= 2 && t[0] == quote && t[len - 1] == quote) {
    t++;
    len -= 2;
  }
  return heap_copy(t, len);
}

int str_format(char *buffer, size_t size, const char *format, ...) {
  if (!buffer || size == 0) return -1;
  va_list args;
  va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = vsnprintf(buffer, size, format, args);
#pragma GCC diagnostic pop
  va_end(args);
  if (n < 0) {
    buffer[0] = '\0';
    return -1;
  }
  // vsnprintf reports the length the whole text needs: 8 characters for size 8 leave no place for
  // the terminator, so 7 are kept and the result is -1.
  if ((size_t)n >= size) return -1;  // cut to size - 1 and terminated
  return n;
}

namespace {

// The program name from a command line: its first word (quoted or not),
// after the last '/' or '\\', before the last '.' (or, without one, before
// the first blank), at most 254 characters, upper-cased.
void compute_program_name(const char *line, char *out, size_t size) {
  // For "C:\My Dir\app.v2.exe" -x in quotes, the closing quote sets end, the last backslash moves
  // start to app.v2.exe, and the last dot cuts it to APP.V2.
  const char *start = line, *end;
  if (*start == '"') {
    start++;
    end = strchr(start, '"');
    if (!end) end = start + strlen(start);
  } else {
    end = start;
    while (*end && *end != ' ' && *end != '\t') end++;
  }
  for (const char *p = start; p < end; p++)
    if (*p == '/' || *p == '\\') start = p + 1;
  const char *dot = nullptr;
  for (const char *p = start; p < end; p++)
    if (*p == '.') dot = p;
  if (dot) {
    end = dot;
  } else {
    // Only a quoted name can still hold a blank here, because the unquoted branch stopped at the
    // first one.
    for (const char *p = start; p < end; p++)
      if (*p == ' ') {
        end = p;
        break;
      }
  }
  size_t len = (size_t)(end - start);
  if (len > 254) len = 254;
  if (len > size - 1) len = size - 1;
  for (size_t i = 0; i < len; i++) out[i] = (char)upper(start[i]);
  out[len] = '\0';
  if (strcmp(out, "KRNL386") == 0) snprintf(out, size, "WOW");
  // Reached for an empty command line, and for a name such as ".x", whose only dot cuts everything
  // off.
  if (!out[0]) snprintf(out, size, "Unknown");
}

}  // namespace

const char *get_program_name(void) {
  static char name[256];
  static std::once_flag once;
  // Threads that arrive together wait here until the name is complete; afterwards the buffer is
  // only read.
  std::call_once(once, [] {
    const char *line = GetCommandLineA();
    compute_program_name(line ? line : "", name, sizeof name);
  });
  return name;
}

const char *file_set_extension(const char *path, const char *extension, int mode) {
  thread_local char buffer[4096];
  if (!path) return nullptr;
  if (mode != EXT_REPLACE && mode != EXT_ADD_MISSING) mode = EXT_REMOVE;
  size_t len = strlen(path);
  if (len >= sizeof buffer) return nullptr;
  size_t base = 0;
  for (size_t i = 0; i < len; i++)
    if (path[i] == '/' || path[i] == '\\') base = i + 1;
  size_t dot = len;  // position of the extension's '.', len when none
  // Starts after the name's first character, so a leading dot belongs to the name: "dir/.profile"
  // has no extension, nor has "a.b/c", and "x.tar.gz" has "gz".
  for (size_t i = base + 1; i < len; i++)
    if (path[i] == '.') dot = i;
  bool has_ext = dot < len;
  const char *ext = extension ? extension : "";
  size_t keep = len;
  bool append = false;
  if (mode == EXT_REMOVE || mode == EXT_REPLACE) {
    keep = dot;
    append = mode == EXT_REPLACE;
  } else if (!has_ext) {
    append = true;
  }
  size_t ext_len = strlen(ext);
  // Replacing in "x.txt" with "log" keeps 1 byte and gives 1 + 1 + 3 = 5, "x.log". The dot is
  // added here, so the extension is passed without one.
  size_t total = keep + (append ? 1 + ext_len : 0);
  if (total >= sizeof buffer) return nullptr;
  memcpy(buffer, path, keep);
  if (append) {
    buffer[keep] = '.';
    memcpy(buffer + keep + 1, ext, ext_len);
  }
  buffer[total] = '\0';
  return buffer;
}

int build_argv(const char *text, int *count, char ***argv) {
  *count = 0;
  *argv = nullptr;
  if (!text) return -1;
  size_t cap = 10;
  char **words = (char **)s_alloc(cap, sizeof(char *));
  size_t n = 0;
  size_t wcap = 1024, wlen = 0;
  char *word = (char *)s_alloc(wcap, 1);
  auto add = [&](char c) {
    // Keeps one byte free for the terminator that finish writes.
    if (wlen + 1 >= wcap) {
      wcap *= 2;
      word = (char *)s_realloc(word, wcap);
    }
    word[wlen++] = c;
  };
  auto finish = [&]() {
    word[wlen] = '\0';
    words[n++] = s_strdup(word);
    wlen = 0;
    // Leaves room for the closing null entries: with 10 slots, the ninth word already extends the
    // array to 15.
    if (n >= cap - 1) {
      words = (char **)s_realloc(words, (cap + 5) * sizeof(char *));
      for (size_t i = cap; i < cap + 5; i++) words[i] = nullptr;
      cap += 5;
    }
  };
  const char *p = text;
  while (*p == ' ' || *p == '\t') p++;
  // A word is closed only when the next one begins or the text ends, so quoted and plain parts
  // that touch join up: a"b c"d is the one word ab cd. have_word is set even if no byte follows,
  // which lets "" yield an empty word.
  bool have_word = false, separator = true, escaped = false;
  char quote = 0;
  for (; *p; p++) {
    char c = *p;
    if (escaped) {
      add(c);
      escaped = false;
      continue;
    }
    if (!quote && (c == ' ' || c == '\t')) {
      separator = true;
      continue;
    }
    if (separator) {
      if (have_word) finish();
      have_word = true;
      separator = false;
    }
    // Holds inside quotes as well. A backslash before any other character is kept, so C:\dir comes
    // through unchanged.
    if (c == '\\' && (p[1] == '"' || p[1] == '\'' || p[1] == '\\')) {
      escaped = true;
    } else if (quote) {
      if (c == quote)
        quote = 0;
      else
        add(c);
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else {
      add(c);
    }
  }
  // An unclosed quote simply runs to the end of the text, and its word is kept.
  if (have_word) finish();
  free(word);
  for (size_t i = n; i < cap; i++) words[i] = nullptr;
  *count = (int)n;
  *argv = words;
  return 0;
}

// Stops at the first null entry, so the array needs the closing null that build_argv writes.
void free_argv(char **argv) {
  if (!argv) return;
  for (char **p = argv; *p; p++) free(*p);
  free(argv);
}

// The set itself stays with the caller. Cleared pointers and count make a second call harmless.
void strvec_free(DRV_ErrorSet *set) {
  if (!set) return;
  if (set->texts)
    for (uint32_t i = 0; i < set->count; i++) free(set->texts[i]);
  free(set->texts);
  free(set->details);
  set->texts = nullptr;
  set->details = nullptr;
  set->count = 0;
}

// Works on any record whose first two members are char pointers; the record itself is not freed.
void strpair_free(void *record) {
  if (!record) return;
  char **pair = (char **)record;
  free(pair[0]);
  free(pair[1]);
  pair[0] = pair[1] = nullptr;
}
