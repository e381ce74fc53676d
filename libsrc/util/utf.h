// UTF-8 <-> UTF-16 conversion and Unicode case mapping.
//
// The UTF-16 side is SQLWCHAR units. A surrogate pair is one character: it
// is encoded as one 4-byte UTF-8 sequence, and a 4-byte sequence decodes
// into a surrogate pair. A lone surrogate is encoded in 3 bytes like any
// other unit. Decoding accepts overlong forms and ends at a byte that
// cannot start a sequence (10xxxxxx, 11111xxx), at a sequence whose
// continuation bytes are missing (the terminator included) and at a 4-byte
// sequence beyond U+10FFFF.
//
// Lengths: -3 (SQL_NTS) means terminated; UTF-8 sizes count bytes, wide
// sizes count 16-bit units. Every buffer form converts whole characters
// only: a character that does not fit ends the conversion.
//
// Forms ending in _into report what they wrote; utf8_to_wide_out reports the
// full length (and accepts a null buffer). Both terminate and return 0 when
// the text fitted, -1 when it was cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/wintypes.h"

// Wide to UTF-8.
int wide_utf8_len(const SQLWCHAR *text, int n);
int wide_to_utf8_buf(const SQLWCHAR *text, char *buffer, int size);
int wide_to_utf8_counted(const SQLWCHAR *text, char *buffer, int n, int size, uint16_t *used);
char *wide_to_utf8_dup(const SQLWCHAR *text);
char *wide_to_utf8_ndup(const SQLWCHAR *text, int n);
int wide_to_utf8_into(const SQLWCHAR *text, char *buffer, uint16_t size, uint16_t *length);

// UTF-8 to wide. "Characters" are the UTF-16 units of the decoded text (a
// 4-byte sequence counts 2).
int utf8_char_count(const char *text, int n);
int utf8_to_wide_buf(const char *text, SQLWCHAR *buffer, int n);
int utf8_to_wide_counted(const char *text, SQLWCHAR *buffer, int byte_limit, int unit_limit,
                         uint16_t *bytes_used);
SQLWCHAR *utf8_to_wide_dup(const char *text);
SQLWCHAR *utf8_to_wide_ndup(const char *text, int n);
// The n bytes of a counted text (zero bytes included) decoded in one pass
// into a buffer of at least n + 1 units (UTF-8 never takes fewer bytes than
// UTF-16 units), zero-terminated; returns the units decoded before the
// terminator, zero units inside the value included. Decoding stops at a bad
// sequence, as for the others.
int32_t utf8_to_wide_counted_into(const char *text, size_t n, SQLWCHAR *out);
int utf8_to_wide_into(const char *text, SQLWCHAR *buffer, uint16_t size, uint16_t *length);
int utf8_to_wide_out(const char *text, SQLWCHAR *buffer, uint16_t size, uint16_t *length);
SQLWCHAR *utf8_to_wide_trunc(SQLWCHAR *buffer, const char *text, int size);
SQLWCHAR *utf8_to_wide_copy(SQLWCHAR *buffer, const char *text);

// Length of a terminated wide text in units.
size_t wide_len(const SQLWCHAR *text);

// Whether a wide text is well-formed UTF-16: every surrogate unit is half
// of a pair (a high one followed by a low one). The driver refuses text
// that is not (22018) rather than send the server a lone surrogate, which
// no UTF-8 can carry. n units, or a terminated text for n < 0; a null text
// is well-formed.
bool wide_well_formed(const SQLWCHAR *text, long n);
// The same for n units at any alignment (an application's buffer).
bool wide_bytes_well_formed(const void *bytes, size_t n);
// Whether n bytes are well-formed UTF-8: every sequence complete, in its
// shortest form, and of a Unicode scalar value (no surrogate, nothing above
// U+10FFFF). A null text is well-formed.
bool utf8_well_formed(const void *bytes, size_t n);

// Case mapping (simple mappings of Unicode 3.2).
struct CaseWideDelta {
  uint32_t code_point;
  int32_t delta;
};
extern const uint32_t case_upper_table[];
extern const uint32_t case_lower_table[];
extern const int case_upper_count;
extern const int case_lower_count;
// Mappings whose delta does not fit the 13 bits of a table entry.
extern const CaseWideDelta case_upper_wide[];
extern const CaseWideDelta case_lower_wide[];
extern const int case_upper_wide_count;
extern const int case_lower_wide_count;

int32_t case_delta(const uint32_t *table, int count, uint32_t code_point);
uint32_t uni_toupper(uint32_t code_point);
uint32_t uni_tolower(uint32_t code_point);
// Maps the text in place, re-encoding whole characters into size - 1 bytes
// and terminating it; returns the text (unchanged when memory runs out).
char *utf8_upper_inplace(char *text, size_t size);
char *utf8_lower_inplace(char *text, size_t size);

// Converts a counted value run by run between its zero units and appends
// the result to out, so that a zero inside the value survives conversions
// that stop at a terminator. conv(text, units) returns a malloc'ed,
// terminated conversion or null; false when a conversion failed.
template <typename Ch, typename Conv>
bool utf_convert_runs(const Ch *text, size_t len, Conv conv, std::string &out) {
  size_t i = 0;
  while (i < len) {
    size_t j = i;
    while (j < len && text[j] != 0) ++j;
    if (j > i) {
      char *u = conv(text + i, static_cast<int>(j - i));
      if (!u) return false;
      out += u;
      std::free(u);
    }
    if (j < len) out += '\0';
    i = j + 1;
  }
  return true;
}
