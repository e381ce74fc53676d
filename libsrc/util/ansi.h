// Conversion between UTF-16 and the ANSI code page (CP_ACP of the platform
// layer: the locale's codeset, UTF-8 for the C locale).
//
// Buffers are sized for the code page's longest character, and no
// conversion cuts a character in two: a character whose code does not fit
// is left out whole. In a single-byte code page every character is one
// byte, so n units give n bytes.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

// Heap copy (malloc) of n units (-3: terminated) in the ANSI code page,
// terminated; null for a null text or no memory; n = 0 gives "".
char *wide_to_ansi_ndup(const SQLWCHAR *text, int n);
char *wide_to_ansi_dup(const SQLWCHAR *text);
// Zero-filled heap array of the n bytes (-3: terminated) in UTF-16, plus a
// terminator; null for a null text or no memory.
SQLWCHAR *ansi_to_wide_ndup(const char *text, int n);
// Converts the whole text into the buffer (at most as many units as the
// text has bytes, plus a terminator); returns the buffer.
SQLWCHAR *ansi_to_wide_copy(SQLWCHAR *buffer, const char *text);
// For ODBC wide results sized in bytes: *length = the whole result's bytes
// (2 x units). A null buffer: 0. Fits with its terminator: 0. Otherwise the
// whole characters that fit before a terminator, -1 (nothing for a size
// below 2). A null text: -1.
int ansi_to_wide_out(const char *text, SQLWCHAR *buffer, uint16_t size, uint16_t *length);
// strncpy-like: the whole text and a terminator when it fits in size bytes;
// otherwise whole characters up to size bytes, no terminator, the rest of
// the size zero-filled. Returns the buffer.
char *wide_to_ansi_trunc(char *buffer, const SQLWCHAR *text, int size);
// ANSI text as UTF-8 in buffer[size], cut at whole characters and
// terminated (nothing for size 0); returns the buffer.
char *ansi_to_utf8_into(char *buffer, const char *text, int size);
