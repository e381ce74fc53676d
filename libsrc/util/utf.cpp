// UTF-8 <-> UTF-16 conversion and case mapping.
#include "util/utf.h"

#include <cstdlib>
#include <cstring>

#include "util/utalloc.h"

namespace {

const int kNts = -3;

enum Stop { STOP_END, STOP_BAD, STOP_FULL };

// Decodes one sequence. `avail` is the number of bytes that may be read, or
// -1 for a terminated text (the terminator, not being a continuation byte,
// ends a sequence). Returns the bytes used, or 0 when decoding must end here.
int decode_one(const unsigned char *s, long avail, uint32_t *cp) {
  unsigned char b = s[0];
  int len;
  uint32_t v;
  if (b < 0x80) {
    *cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2, v = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, v = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, v = b & 0x07;
  } else {
    return 0;  // 10xxxxxx or 11111xxx
  }
  if (avail >= 0 && len > avail) return 0;
  for (int k = 1; k < len; k++) {
    if ((s[k] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (s[k] & 0x3F);
  }
  if (v > 0x10FFFF) return 0;
  *cp = v;
  return len;
}

int units_of(uint32_t cp) { return cp >= 0x10000 ? 2 : 1; }

void put_units(SQLWCHAR *out, uint32_t cp) {
  if (cp >= 0x10000) {
    out[0] = (SQLWCHAR)(0xD800 + ((cp - 0x10000) >> 10));
    out[1] = (SQLWCHAR)(0xDC00 + ((cp - 0x10000) & 0x3FF));
  } else {
    out[0] = (SQLWCHAR)cp;
  }
}

// Decodes UTF-8 into at most `cap` units. `bytes` < 0: terminated text (stops
// at the terminator); otherwise exactly that many bytes (zero bytes are
// characters). `out` may be null (counting). Reports units written, bytes
// used and why it stopped.
int decode(const char *text, long bytes, SQLWCHAR *out, long cap, long *used, Stop *why) {
  const unsigned char *s = (const unsigned char *)text;
  long i = 0;
  int w = 0;
  Stop stop = STOP_END;
  for (;;) {
    // Runs of ASCII, the common case, are copied unit by unit.
    if (bytes < 0) {
      for (; s[i] && s[i] < 0x80 && w < cap; ++i, ++w)
        if (out) out[w] = s[i];
    } else {
      const long stop = bytes - i < cap - w ? bytes : i + (cap - w);
      if (out) {
        while (i < stop && s[i] < 0x80) out[w++] = s[i++];
      } else {
        const long from = i;
        while (i < stop && s[i] < 0x80) ++i;
        w += (int)(i - from);
      }
    }
    if (bytes < 0 ? s[i] == 0 : i >= bytes) break;
    uint32_t cp;
    int n = decode_one(s + i, bytes < 0 ? -1 : bytes - i, &cp);
    if (n == 0) {
      stop = STOP_BAD;
      break;
    }
    int u = units_of(cp);
    if (w + u > cap) {
      stop = STOP_FULL;
      break;
    }
    if (out) put_units(out + w, cp);
    w += u;
    i += n;
  }
  if (used) *used = i;
  if (why) *why = stop;
  return w;
}

// The character at text[i] of a wide text with n units: code point and the
// units it takes (2 for a surrogate pair).
int next_char(const SQLWCHAR *text, long i, long n, uint32_t *cp) {
  SQLWCHAR u = text[i];
  if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
    *cp = 0x10000 + (((uint32_t)u - 0xD800) << 10) + ((uint32_t)text[i + 1] - 0xDC00);
    return 2;
  }
  *cp = u;
  return 1;
}

int encoded_len(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

void encode_one(uint32_t cp, char *out) {
  unsigned char *o = (unsigned char *)out;
  if (cp < 0x80) {
    o[0] = (unsigned char)cp;
  } else if (cp < 0x800) {
    o[0] = (unsigned char)(0xC0 | (cp >> 6));
    o[1] = (unsigned char)(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    o[0] = (unsigned char)(0xE0 | (cp >> 12));
    o[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    o[2] = (unsigned char)(0x80 | (cp & 0x3F));
  } else {
    o[0] = (unsigned char)(0xF0 | (cp >> 18));
    o[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
    o[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    o[3] = (unsigned char)(0x80 | (cp & 0x3F));
  }
}

// Encodes n units (or a terminated text for n < 0) into at most cap bytes,
// whole characters only; out may be null (counting). Returns bytes written;
// *units_used the units consumed; *full whether it stopped for room.
long encode(const SQLWCHAR *text, long n, char *out, long cap, long *units_used, bool *full) {
  long i = 0, w = 0;
  bool stopped = false;
  for (;;) {
    if (n < 0 ? text[i] == 0 : i >= n) break;
    uint32_t cp;
    int u = next_char(text, i, n < 0 ? i + 2 : n, &cp);
    int len = encoded_len(cp);
    if (w + len > cap) {
      stopped = true;
      break;
    }
    if (out) encode_one(cp, out + w);
    w += len;
    i += u;
  }
  if (units_used) *units_used = i;
  if (full) *full = stopped;
  return w;
}

const long kUnbounded = 0x7FFFFFFFL;

}  // namespace

size_t wide_len(const SQLWCHAR *text) {
  size_t n = 0;
  if (text)
    while (text[n]) n++;
  return n;
}

namespace {

// Feeds units to the pairing rule; false once a surrogate is unpaired.
struct SurrogatePairing {
  bool high = false;  // the last unit was a high surrogate
  bool Take(SQLWCHAR u) {
    const bool is_high = u >= 0xD800 && u <= 0xDBFF, is_low = u >= 0xDC00 && u <= 0xDFFF;
    if (high != is_low) return false;  // a high one alone, or a low one without
    high = is_high;
    return true;
  }
  bool End() const { return !high; }
};

}  // namespace

bool wide_well_formed(const SQLWCHAR *text, long n) {
  if (!text) return true;
  SurrogatePairing p;
  for (long i = 0; n < 0 ? text[i] != 0 : i < n; ++i)
    if (!p.Take(text[i])) return false;
  return p.End();
}

bool wide_bytes_well_formed(const void *bytes, size_t n) {
  if (!bytes) return true;
  const unsigned char *b = static_cast<const unsigned char *>(bytes);
  SurrogatePairing p;
  for (size_t i = 0; i < n; ++i) {
    SQLWCHAR u;
    std::memcpy(&u, b + 2 * i, sizeof u);
    if (!p.Take(u)) return false;
  }
  return p.End();
}

bool utf8_well_formed(const void *bytes, size_t n) {
  if (!bytes) return true;
  const unsigned char *b = static_cast<const unsigned char *>(bytes);
  size_t i = 0;
  while (i < n) {
    // ASCII eight bytes at a time: most text is nothing else.
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, b + i, sizeof w);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The length of the sequence and the range its second byte must lie in
    // (which rules out overlong forms, surrogates and codes above U+10FFFF).
    size_t len;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (n - i < len || b[i + 1] < lo || b[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k)
      if ((b[i + k] & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

int wide_utf8_len(const SQLWCHAR *text, int n) {
  if (!text || (n <= 0 && n != kNts)) return 0;
  return (int)encode(text, n == kNts ? -1 : n, nullptr, kUnbounded, nullptr, nullptr);
}

int wide_to_utf8_buf(const SQLWCHAR *text, char *buffer, int size) {
  if (!text || !buffer || size <= 0) return 0;
  return (int)encode(text, -1, buffer, size, nullptr, nullptr);
}

int wide_to_utf8_counted(const SQLWCHAR *text, char *buffer, int n, int size, uint16_t *used) {
  long units = 0;
  long w = 0;
  if (text && buffer && n > 0 && size > 0) w = encode(text, n, buffer, size, &units, nullptr);
  if (used) *used = (uint16_t)(units > 0xFFFF ? 0xFFFF : units);
  return (int)w;
}

char *wide_to_utf8_ndup(const SQLWCHAR *text, int n) {
  if (!text) return nullptr;
  long units = n == kNts || n < 0 ? -1 : n;
  long bytes = units == 0 ? 0 : encode(text, units, nullptr, kUnbounded, nullptr, nullptr);
  char *copy = (char *)ut_malloc((size_t)bytes + 1);
  if (!copy) return nullptr;
  if (bytes) encode(text, units, copy, bytes, nullptr, nullptr);
  copy[bytes] = '\0';
  return copy;
}

char *wide_to_utf8_dup(const SQLWCHAR *text) { return wide_to_utf8_ndup(text, kNts); }

int wide_to_utf8_into(const SQLWCHAR *text, char *buffer, uint16_t size, uint16_t *length) {
  if (length) *length = 0;
  if (!text || !buffer || size == 0) return -1;
  bool full = false;
  long w = encode(text, -1, buffer, (long)size - 1, nullptr, &full);
  buffer[w] = '\0';
  if (length) *length = (uint16_t)w;
  return full ? -1 : 0;
}

int utf8_char_count(const char *text, int n) {
  if (!text) return 0;
  const unsigned char *s = (const unsigned char *)text;
  if (n == 0 || s[0] == 0) return 0;
  long count = 0;
  for (long i = 0; n < 0 ? s[i] != 0 : i < n; i++) {
    if ((s[i] & 0xC0) == 0x80) continue;
    count += (s[i] & 0xF8) == 0xF0 ? 2 : 1;
  }
  return (int)(count > 0x7FFFFFFF ? 0x7FFFFFFF : count);
}

int utf8_to_wide_buf(const char *text, SQLWCHAR *buffer, int n) {
  if (!text || !buffer || n <= 0) return 0;
  return decode(text, -1, buffer, n, nullptr, nullptr);
}

int utf8_to_wide_counted(const char *text, SQLWCHAR *buffer, int byte_limit, int unit_limit,
                         uint16_t *bytes_used) {
  long used = 0;
  int w = 0;
  if (text && buffer && byte_limit > 0 && unit_limit > 0)
    w = decode(text, byte_limit, buffer, unit_limit, &used, nullptr);
  if (bytes_used) *bytes_used = (uint16_t)(used > 0xFFFF ? 0xFFFF : used);
  return w;
}

SQLWCHAR *utf8_to_wide_ndup(const char *text, int n) {
  if (!text) return nullptr;
  long bytes = n < 0 ? -1 : n;
  int units = decode(text, bytes, nullptr, kUnbounded, nullptr, nullptr);
  SQLWCHAR *copy = (SQLWCHAR *)ut_calloc((size_t)units + 1, sizeof(SQLWCHAR));
  if (!copy) return nullptr;
  if (units) decode(text, bytes, copy, units, nullptr, nullptr);
  return copy;
}

int32_t utf8_to_wide_counted_into(const char *text, size_t n, SQLWCHAR *out) {
  int w = n ? decode(text, (long)n, out, (long)n, nullptr, nullptr) : 0;
  out[w] = 0;
  return w;
}

SQLWCHAR *utf8_to_wide_dup(const char *text) { return utf8_to_wide_ndup(text, kNts); }

int utf8_to_wide_into(const char *text, SQLWCHAR *buffer, uint16_t size, uint16_t *length) {
  if (length) *length = 0;
  if (!text || !buffer || size == 0) return -1;
  Stop why;
  int w = decode(text, -1, buffer, (long)size - 1, nullptr, &why);
  buffer[w] = 0;
  if (length) *length = (uint16_t)w;
  return why == STOP_FULL ? -1 : 0;
}

int utf8_to_wide_out(const char *text, SQLWCHAR *buffer, uint16_t size, uint16_t *length) {
  if (!text) return -1;
  // The full length is what a big enough buffer would receive (decoding
  // stops at a bad sequence).
  int full = decode(text, -1, nullptr, kUnbounded, nullptr, nullptr);
  if (length) *length = (uint16_t)(full > 0xFFFF ? 0xFFFF : full);
  if (!buffer) return 0;
  if (size == 0) return -1;
  Stop why;
  int w = decode(text, -1, buffer, (long)size - 1, nullptr, &why);
  buffer[w] = 0;
  return why == STOP_FULL ? -1 : 0;
}

SQLWCHAR *utf8_to_wide_trunc(SQLWCHAR *buffer, const char *text, int size) {
  if (!buffer || !text || size <= 0) return buffer;
  int w = decode(text, -1, buffer, size - 1, nullptr, nullptr);
  buffer[w] = 0;
  return buffer;
}

SQLWCHAR *utf8_to_wide_copy(SQLWCHAR *buffer, const char *text) {
  if (!buffer || !text) return buffer;
  int w = decode(text, -1, buffer, kUnbounded, nullptr, nullptr);
  buffer[w] = 0;
  return buffer;
}

int32_t case_delta(const uint32_t *table, int count, uint32_t code_point) {
  int low = 0, high = count - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    uint32_t entry = table[mid];
    uint32_t cp = entry & 0x3FFFF;
    if (cp == code_point) {
      int32_t mag = (int32_t)((entry >> 18) & 0x1FFF);
      return (entry & 0x80000000u) ? -mag : mag;
    }
    if (cp > code_point)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return 0;
}

namespace {

uint32_t map_case(uint32_t cp, const uint32_t *table, int count, const CaseWideDelta *wide,
                  int wide_count) {
  for (int i = 0; i < wide_count; i++)
    if (wide[i].code_point == cp) return (uint32_t)((int32_t)cp + wide[i].delta);
  return (uint32_t)((int32_t)cp + case_delta(table, count, cp));
}

char *map_inplace(char *text, size_t size, uint32_t (*map)(uint32_t)) {
  if (!text || size == 0) return text;
  SQLWCHAR *wide = utf8_to_wide_dup(text);
  if (!wide) return text;
  long n = (long)wide_len(wide);
  for (long i = 0; i < n;) {
    uint32_t cp;
    int u = next_char(wide, i, n, &cp);
    uint32_t m = map(cp);
    if (units_of(m) == u)  // a mapping never changes the units a character takes
      put_units(wide + i, m);
    i += u;
  }
  long cap = size - 1 > (size_t)kUnbounded ? kUnbounded : (long)(size - 1);
  long w = encode(wide, n, text, cap, nullptr, nullptr);
  text[w] = '\0';
  free(wide);
  return text;
}

}  // namespace

uint32_t uni_toupper(uint32_t code_point) {
  return map_case(code_point, case_upper_table, case_upper_count, case_upper_wide,
                  case_upper_wide_count);
}

uint32_t uni_tolower(uint32_t code_point) {
  return map_case(code_point, case_lower_table, case_lower_count, case_lower_wide,
                  case_lower_wide_count);
}

char *utf8_upper_inplace(char *text, size_t size) { return map_inplace(text, size, uni_toupper); }

char *utf8_lower_inplace(char *text, size_t size) { return map_inplace(text, size, uni_tolower); }
