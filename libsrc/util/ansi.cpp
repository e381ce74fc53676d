// ANSI code-page conversion.
#include "util/ansi.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "util/utalloc.h"
#include "util/utf.h"

namespace {

// A negative count means terminated text, which is measured here and capped at INT_MAX because the
// converters take int lengths.
int text_units(const SQLWCHAR *text, int n) {
  if (n >= 0) return n;
  size_t len = wide_len(text);
  return len > INT_MAX ? INT_MAX : (int)len;
}

int text_bytes(const char *text, int n) {
  if (n >= 0) return n;
  size_t len = strlen(text);
  return len > INT_MAX ? INT_MAX : (int)len;
}

}  // namespace

char *wide_to_ansi_ndup(const SQLWCHAR *text, int n) {
  if (!text) return nullptr;
  int units = text_units(text, n);
  // A first call without a buffer only measures; the second, below, converts into an allocation of
  // exactly that size plus the terminator. Empty text skips both calls and gives "".
  int bytes = units ? kor_wide_to_mb(CP_ACP, text, units, nullptr, 0, nullptr) : 0;
  char *out = (char *)ut_malloc((size_t)bytes + 1);
  if (!out) return nullptr;
  int got = bytes ? kor_wide_to_mb(CP_ACP, text, units, out, bytes, nullptr) : 0;
  out[got] = '\0';
  return out;
}

char *wide_to_ansi_dup(const SQLWCHAR *text) { return wide_to_ansi_ndup(text, -3); }

SQLWCHAR *ansi_to_wide_ndup(const char *text, int n) {
  if (!text) return nullptr;
  int bytes = text_bytes(text, n);
  int units = bytes ? kor_mb_to_wide(CP_ACP, text, bytes, nullptr, 0, nullptr) : 0;
  // The zero fill supplies the terminator, so nothing is written after the conversion.
  SQLWCHAR *out = (SQLWCHAR *)ut_calloc((size_t)units + 1, sizeof(SQLWCHAR));
  if (!out) return nullptr;
  if (units) kor_mb_to_wide(CP_ACP, text, bytes, out, units, nullptr);
  return out;
}

// The buffer's size is not passed in: the caller must provide one unit per byte of text plus one
// for the terminator.
SQLWCHAR *ansi_to_wide_copy(SQLWCHAR *buffer, const char *text) {
  if (!buffer || !text) return buffer;
  int bytes = text_bytes(text, -3);
  int got = bytes ? kor_mb_to_wide(CP_ACP, text, bytes, buffer, bytes, nullptr) : 0;
  buffer[got] = 0;
  return buffer;
}

int ansi_to_wide_out(const char *text, SQLWCHAR *buffer, uint16_t size, uint16_t *length) {
  if (!text) return -1;
  int bytes = text_bytes(text, -3);
  int units = bytes ? kor_mb_to_wide(CP_ACP, text, bytes, nullptr, 0, nullptr) : 0;
  // The length is reported before the buffer is looked at, so a null buffer serves to ask for the
  // size. It stops at 0xFFFF: 40000 units would be 80000 bytes, more than 16 bits hold.
  if (length) *length = (uint16_t)(2L * units > 0xFFFF ? 0xFFFF : 2 * units);
  if (!buffer) return 0;
  // The size is in bytes, the capacity in units, and an odd byte is dropped. Size 10 gives 5
  // units, so a text of up to 4 units fits with its terminator.
  int cap = size / 2;
  if (cap >= units + 1) {
    int got = units ? kor_mb_to_wide(CP_ACP, text, bytes, buffer, units, nullptr) : 0;
    buffer[got] = 0;
    return 0;
  }
  // With room for one unit only the terminator is written. The converter must not be called with a
  // capacity of 0, since that asks for the needed size, and got would then index past the buffer.
  if (size > 1) {
    int got = cap > 1 ? kor_mb_to_wide(CP_ACP, text, bytes, buffer, cap - 1, nullptr) : 0;
    buffer[got] = 0;
  }
  return -1;
}

char *wide_to_ansi_trunc(char *buffer, const SQLWCHAR *text, int size) {
  if (!buffer || !text || size <= 0) return buffer;
  int units = text_units(text, -3);
  int need = units ? kor_wide_to_mb(CP_ACP, text, units, nullptr, 0, nullptr) : 0;
  if (size >= need + 1) {
    int got = need ? kor_wide_to_mb(CP_ACP, text, units, buffer, need, nullptr) : 0;
    buffer[got] = '\0';
    return buffer;
  }
  // Reached when text and terminator do not both fit. A text of exactly size bytes fills the
  // buffer with no terminator, so callers cannot rely on finding one.
  int got = kor_wide_to_mb(CP_ACP, text, units, buffer, size, nullptr);
  if (got < size) memset(buffer + got, 0, (size_t)(size - got));
  return buffer;
}

char *ansi_to_utf8_into(char *buffer, const char *text, int size) {
  if (!buffer || !text || size <= 0) return buffer;
  SQLWCHAR *wide = ansi_to_wide_ndup(text, -3);
  if (!wide) return buffer;
  // There is no direct conversion: the text goes through a temporary UTF-16 copy, and one byte of
  // the buffer is held back for the terminator.
  int got = wide_to_utf8_buf(wide, buffer, size - 1);
  buffer[got] = '\0';
  free(wide);
  return buffer;
}
