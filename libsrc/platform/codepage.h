// Code-page conversion between 16-bit UTF-16 text and narrow text, with the
// Win32 names and meaning (MultiByteToWideChar, WideCharToMultiByte, GetACP,
// GetCPInfo).
//
// The ANSI code page (CP_ACP) is the codeset of the process's LC_CTYPE
// locale; the plain C/POSIX locale, and any codeset this layer does not know,
// count as UTF-8 (what unixODBC and Linux applications use for narrow text).
// UTF-8 is converted here; other code pages through iconv. Conversions never
// write part of a character: a character whose code does not fit the output
// is left out whole.
#pragma once

#include "platform/wintypes.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MAX_DEFAULTCHAR 2
#define MAX_LEADBYTES 12

struct CPINFO {
  UINT MaxCharSize;  // longest character of the code page in bytes
  BYTE DefaultChar[MAX_DEFAULTCHAR];
  BYTE LeadByte[MAX_LEADBYTES];
};

// The ANSI code page's number (65001 for UTF-8, 1252, 28591, 932, ...).
UINT GetACP(void);

// Facts of a code page (CP_ACP allowed); 0 for a code page this layer cannot
// convert.
BOOL GetCPInfo(UINT codepage, CPINFO *info);

// Converts narrow text of the code page to UTF-16. A source length of -1
// means null-terminated (the terminator is converted too). With an output
// size of 0 returns the units needed; otherwise the units written, or 0 when
// the output was too small (the whole characters that fitted are written) or
// an argument is bad. Bytes that are no character of the code page become
// U+FFFD. Flags are ignored.
int MultiByteToWideChar(UINT codepage, DWORD flags, LPCSTR src, int srclen, SQLWCHAR *dst,
                        int dstlen);

// Converts UTF-16 to narrow text of the code page, with the same length
// rules. A character the code page lacks becomes the default character
// (the given one, else '?') and sets *useddefault when that is given.
int WideCharToMultiByte(UINT codepage, DWORD flags, const SQLWCHAR *src, int srclen, LPSTR dst,
                        int dstlen, LPCSTR defaultchar, BOOL *useddefault);

// Bounded forms used by the runtime library: convert srclen units (bytes)
// into at most dstcap bytes (units), whole characters only, and report how
// much of the source was consumed. A null dst only counts (dstcap is then
// ignored). Return the bytes (units) written.
int kor_wide_to_mb(UINT codepage, const SQLWCHAR *src, int srclen, char *dst, int dstcap,
                   int *srcused);
int kor_mb_to_wide(UINT codepage, const char *src, int srclen, SQLWCHAR *dst, int dstcap,
                   int *srcused);

// Makes CP_ACP mean the given code page instead of the locale's (0 restores
// the locale's). Returns 0 for a code page this layer cannot convert. For
// tests and for hosts that want a fixed code page.
BOOL kor_set_ansi_codepage(UINT codepage);
