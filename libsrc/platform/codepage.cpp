// Code-page conversions: our own UTF-8 codec, iconv for the others.
#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// One row describes a convertible page: the name given to iconv_open, the longest character in
// bytes, which GetCPInfo reports, and the locale names that select it. Unused alias slots are
// null, and page_of_codeset skips them.
struct CodePage {
  UINT number;
  const char *iconv_name;
  UINT max_char;
  const char *aliases[4];  // codeset names of locales that mean this page
};

// The iconv name may differ from what a locale reports: a codeset of "SJIS" selects page 932,
// which is then opened as "CP932". A number absent from this table makes the conversions return 0.
const CodePage kCodePages[] = {
    {65001, "UTF-8", 4, {"UTF-8", "UTF8", nullptr, nullptr}},
    {1250, "CP1250", 1, {"CP1250", "WINDOWS-1250", nullptr, nullptr}},
    {1251, "CP1251", 1, {"CP1251", "WINDOWS-1251", nullptr, nullptr}},
    {1252, "CP1252", 1, {"CP1252", "WINDOWS-1252", nullptr, nullptr}},
    {1253, "CP1253", 1, {"CP1253", "WINDOWS-1253", nullptr, nullptr}},
    {1254, "CP1254", 1, {"CP1254", "WINDOWS-1254", nullptr, nullptr}},
    {1255, "CP1255", 1, {"CP1255", "WINDOWS-1255", nullptr, nullptr}},
    {1256, "CP1256", 1, {"CP1256", "WINDOWS-1256", nullptr, nullptr}},
    {1257, "CP1257", 1, {"CP1257", "WINDOWS-1257", nullptr, nullptr}},
    {1258, "CP1258", 1, {"CP1258", "WINDOWS-1258", nullptr, nullptr}},
    {874, "CP874", 1, {"CP874", "TIS-620", nullptr, nullptr}},
    {437, "CP437", 1, {"CP437", "IBM437", nullptr, nullptr}},
    {850, "CP850", 1, {"CP850", "IBM850", nullptr, nullptr}},
    {866, "CP866", 1, {"CP866", "IBM866", nullptr, nullptr}},
    {20866, "KOI8-R", 1, {"KOI8-R", nullptr, nullptr, nullptr}},
    {21866, "KOI8-U", 1, {"KOI8-U", nullptr, nullptr, nullptr}},
    {28591, "ISO-8859-1", 1, {"ISO-8859-1", "ISO8859-1", nullptr, nullptr}},
    {28592, "ISO-8859-2", 1, {"ISO-8859-2", "ISO8859-2", nullptr, nullptr}},
    {28593, "ISO-8859-3", 1, {"ISO-8859-3", "ISO8859-3", nullptr, nullptr}},
    {28594, "ISO-8859-4", 1, {"ISO-8859-4", "ISO8859-4", nullptr, nullptr}},
    {28595, "ISO-8859-5", 1, {"ISO-8859-5", "ISO8859-5", nullptr, nullptr}},
    {28596, "ISO-8859-6", 1, {"ISO-8859-6", "ISO8859-6", nullptr, nullptr}},
    {28597, "ISO-8859-7", 1, {"ISO-8859-7", "ISO8859-7", nullptr, nullptr}},
    {28598, "ISO-8859-8", 1, {"ISO-8859-8", "ISO8859-8", nullptr, nullptr}},
    {28599, "ISO-8859-9", 1, {"ISO-8859-9", "ISO8859-9", nullptr, nullptr}},
    {28603, "ISO-8859-13", 1, {"ISO-8859-13", "ISO8859-13", nullptr, nullptr}},
    {28605, "ISO-8859-15", 1, {"ISO-8859-15", "ISO8859-15", nullptr, nullptr}},
    {932, "CP932", 2, {"SHIFT_JIS", "SJIS", "CP932", nullptr}},
    {936, "GBK", 2, {"GBK", "CP936", "GB2312", nullptr}},
    {949, "CP949", 2, {"CP949", "UHC", nullptr, nullptr}},
    {950, "BIG5", 2, {"BIG5", "CP950", "BIG5-HKSCS", nullptr}},
    {51932, "EUC-JP", 3, {"EUC-JP", nullptr, nullptr, nullptr}},
    {51949, "EUC-KR", 2, {"EUC-KR", nullptr, nullptr, nullptr}},
    {54936, "GB18030", 4, {"GB18030", nullptr, nullptr, nullptr}},
};

// Expects a resolved number. The pseudo pages CP_ACP, CP_OEMCP and CP_THREAD_ACP have no row, so
// they give null here.
const CodePage *find_page(UINT number) {
  for (const CodePage &cp : kCodePages)
    if (cp.number == number) return &cp;
  return nullptr;
}

// Compares without regard to case, so "iso8859-1" gives 28591.
UINT page_of_codeset(const char *codeset) {
  if (!codeset) return CP_UTF8;
  for (const CodePage &cp : kCodePages)
    for (const char *alias : cp.aliases)
      if (alias && strcasecmp(alias, codeset) == 0) return cp.number;
  return CP_UTF8;  // C/POSIX ("ANSI_X3.4-1968") and unknown codesets
}

// Zero means no override, so GetACP falls through to the locale. Relaxed order is enough because
// no other data is published along with this number.
std::atomic<UINT> g_override{0};

// The last codeset name seen by this thread and its page, so that the
// common case costs one string comparison.
thread_local char t_codeset[40];
// Starts at zero in each thread, which marks the cache as unfilled until GetACP stores a page.
thread_local UINT t_codeset_page;

// The OEM and thread pages mean the same as the ANSI page here. Other numbers pass through
// unchecked, so callers still look them up with find_page.
UINT resolve(UINT codepage) {
  if (codepage == CP_ACP || codepage == CP_OEMCP || codepage == CP_THREAD_ACP) return GetACP();
  return codepage;
}

// ---- UTF-8 ----------------------------------------------------------------

const SQLWCHAR kReplacement = 0xFFFD;

// Reads the character at src[i], where i must be below srclen, and returns the units it takes.
// D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 and 2. An unpaired surrogate comes back
// unchanged with 1, and the caller replaces it.
int utf8_units(const SQLWCHAR *src, int i, int srclen, uint32_t *cp) {
  SQLWCHAR u = src[i];
  if (u >= 0xD800 && u <= 0xDBFF && i + 1 < srclen && src[i + 1] >= 0xDC00 &&
      src[i + 1] <= 0xDFFF) {
    *cp = 0x10000 + (((uint32_t)u - 0xD800) << 10) + ((uint32_t)src[i + 1] - 0xDC00);
    return 2;
  }
  *cp = u;
  return 1;
}

// Needs room for four bytes in out and a code point no higher than 0x10FFFF. U+20AC takes the
// three-byte form: E2 82 AC.
int utf8_encode(uint32_t cp, unsigned char *out) {
  if (cp < 0x80) {
    out[0] = (unsigned char)cp;
    return 1;
  }
  if (cp < 0x800) {
    out[0] = (unsigned char)(0xC0 | (cp >> 6));
    out[1] = (unsigned char)(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = (unsigned char)(0xE0 | (cp >> 12));
    out[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    out[2] = (unsigned char)(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = (unsigned char)(0xF0 | (cp >> 18));
  out[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
  out[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
  out[3] = (unsigned char)(0x80 | (cp & 0x3F));
  return 4;
}

int utf8_from_wide(const SQLWCHAR *src, int srclen, char *dst, int dstcap, int *srcused) {
  int i = 0, out = 0;
  while (i < srclen) {
    uint32_t cp;
    int units = utf8_units(src, i, srclen, &cp);
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacement;  // lone surrogate
    // Encoding into a local buffer first gives the length before dst is touched, so a character
    // that does not fit leaves no partial bytes.
    unsigned char buf[4];
    int n = utf8_encode(cp, buf);
    if (dst) {
      // Stops before i advances, so srcused points at the first character left out and a caller
      // can resume there.
      if (out + n > dstcap) break;
      memcpy(dst + out, buf, (size_t)n);
    }
    out += n;
    i += units;
  }
  if (srcused) *srcused = i;
  return out;
}

// Decodes one character at s[0..avail): the code point and the bytes used.
// An invalid or incomplete sequence consumes one byte and gives U+FFFD.
int utf8_decode(const unsigned char *s, int avail, uint32_t *cp) {
  unsigned char b = s[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  int len;
  uint32_t v, min;
  // The lead byte fixes the length, its own payload bits and the smallest code point that needs
  // that length. Stray continuation bytes and F8 to FF match no pattern and are replaced.
  if ((b & 0xE0) == 0xC0) {
    len = 2, v = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, v = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, v = b & 0x07, min = 0x10000;
  } else {
    *cp = kReplacement;
    return 1;
  }
  // Consuming one byte lets decoding restart at the next. E2 82 at the end of the input therefore
  // gives two U+FFFD, one for each byte.
  if (len > avail) {
    *cp = kReplacement;
    return 1;
  }
  for (int k = 1; k < len; k++) {
    if ((s[k] & 0xC0) != 0x80) {
      *cp = kReplacement;
      return 1;
    }
    v = (v << 6) | (s[k] & 0x3F);
  }
  // Rejects overlong forms and values past the Unicode range. C0 80 decodes to 0, below the
  // two-byte minimum of 0x80, so it does not pass as a zero character.
  if (v < min || v > 0x10FFFF) {
    *cp = kReplacement;
    return 1;
  }
  *cp = v;
  return len;
}

int utf8_to_wide(const char *src, int srclen, SQLWCHAR *dst, int dstcap, int *srcused) {
  const unsigned char *s = (const unsigned char *)src;
  int i = 0, out = 0;
  while (i < srclen) {
    uint32_t cp;
    int n = utf8_decode(s + i, srclen - i, &cp);
    int units = cp >= 0x10000 ? 2 : 1;
    if (dst) {
      // Checks room for both halves at once, so a surrogate pair is not split at the end of the
      // output.
      if (out + units > dstcap) break;
      if (units == 2) {
        // For 0x1F600 the offset is 0xF600: the upper ten bits give D83D and the lower ten DE00.
        dst[out] = (SQLWCHAR)(0xD800 + ((cp - 0x10000) >> 10));
        dst[out + 1] = (SQLWCHAR)(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        dst[out] = (SQLWCHAR)cp;
      }
    }
    out += units;
    i += n;
  }
  if (srcused) *srcused = i;
  return out;
}

// ---- iconv ----------------------------------------------------------------

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
const char kWideName[] = "UTF-16LE";
#else
// Names the host's byte order because SQLWCHAR arrays are handed to iconv as raw bytes. Stating
// the order also keeps a byte order mark out of the output.
const char kWideName[] = "UTF-16BE";
#endif

// Converts through iconv, whole characters only. A character that cannot be
// converted is replaced by `subst` (substlen bytes) and skipped: one source
// unit of size `unit`, or a whole surrogate pair.
int iconv_convert(const char *to, const char *from, const char *src, size_t srcbytes, size_t unit,
                  char *dst, size_t dstcap, size_t *consumed, const char *subst, size_t substlen,
                  bool *substituted) {
  // The descriptor lives for this one call. If iconv does not know the pair of names, nothing is
  // consumed and the result is 0.
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) {
    *consumed = 0;
    return 0;
  }
  char scratch[64];
  char *in = const_cast<char *>(src);
  size_t inleft = srcbytes;
  size_t written = 0;
  while (inleft > 0) {
    char *out = dst ? dst + written : scratch;
    size_t outleft = dst ? dstcap - written : sizeof scratch;
    size_t before = outleft;
    // iconv moves in and inleft past what it converted even when it fails, so the next round
    // continues from the character that stopped it.
    size_t r = iconv(cd, &in, &inleft, &out, &outleft);
    // Must come before the error checks, since a failing call may already have produced output.
    written += before - outleft;
    if (r != (size_t)-1) break;
    if (errno == E2BIG) {
      if (dst) break;  // output full: stop at a whole character
      continue;        // counting: the scratch buffer is reused
    }
    // EILSEQ or EINVAL: not convertible; substitute and skip it.
    size_t skip = unit;
    // A whole pair is skipped together, so one unconvertible character yields one substitute
    // instead of two. The units are copied out with memcpy because in is a plain byte pointer.
    if (unit == 2 && inleft >= 4) {
      uint16_t u;
      memcpy(&u, in, 2);
      uint16_t next;
      memcpy(&next, in + 2, 2);
      if (u >= 0xD800 && u <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) skip = 4;
    }
    if (errno == EINVAL) skip = inleft;  // incomplete character at the end
    // Leaves before the input advances, so a character whose substitute does not fit counts as not
    // consumed.
    if (dst && written + substlen > dstcap) break;
    if (dst) memcpy(dst + written, subst, substlen);
    written += substlen;
    if (substituted) *substituted = true;
    in += skip < inleft ? skip : inleft;
    // The same clamp as for the pointer keeps this unsigned count from wrapping when fewer than
    // skip bytes remain.
    inleft -= skip < inleft ? skip : inleft;
  }
  iconv_close(cd);
  *consumed = srcbytes - inleft;
  return (int)written;
}

}  // namespace

// An override wins over the locale. Otherwise the codeset is fetched on each call and compared
// with the cached name, so a later locale change is noticed.
UINT GetACP(void) {
  UINT forced = g_override.load(std::memory_order_relaxed);
  if (forced) return forced;
  const char *codeset = nl_langinfo(CODESET);
  if (!codeset) return CP_UTF8;
  if (t_codeset_page && strncmp(t_codeset, codeset, sizeof t_codeset) == 0) return t_codeset_page;
  UINT page = page_of_codeset(codeset);
  // The strict comparison leaves room for the terminator in the strcpy. Names of 40 characters or
  // more are not cached and go through the table on each call.
  if (strlen(codeset) < sizeof t_codeset) {
    strcpy(t_codeset, codeset);
    t_codeset_page = page;
  }
  return page;
}

BOOL GetCPInfo(UINT codepage, CPINFO *info) {
  const CodePage *cp = find_page(resolve(codepage));
  if (!cp || !info) return 0;
  memset(info, 0, sizeof *info);
  info->MaxCharSize = cp->max_char;
  info->DefaultChar[0] = '?';
  return 1;
}

// Checks the number without resolving it, so CP_OEMCP and CP_THREAD_ACP are refused. Zero is
// accepted and clears the override.
BOOL kor_set_ansi_codepage(UINT codepage) {
  if (codepage != 0 && !find_page(codepage)) return 0;
  g_override.store(codepage, std::memory_order_relaxed);
  return 1;
}

int kor_wide_to_mb(UINT codepage, const SQLWCHAR *src, int srclen, char *dst, int dstcap,
                   int *srcused) {
  // Cleared first, so the early returns below report nothing consumed.
  if (srcused) *srcused = 0;
  if (!src || srclen <= 0 || (dst && dstcap <= 0)) return 0;
  UINT page = resolve(codepage);
  if (page == CP_UTF8) return utf8_from_wide(src, srclen, dst, dstcap, srcused);
  const CodePage *cp = find_page(page);
  if (!cp) return 0;
  size_t consumed = 0;
  // iconv_convert works in bytes: three source units go in as 6, and consumed is halved again
  // afterwards.
  int n = iconv_convert(cp->iconv_name, kWideName, (const char *)src, (size_t)srclen * 2, 2, dst,
                        dst ? (size_t)dstcap : 0, &consumed, "?", 1, nullptr);
  if (srcused) *srcused = (int)(consumed / 2);
  return n;
}

int kor_mb_to_wide(UINT codepage, const char *src, int srclen, SQLWCHAR *dst, int dstcap,
                   int *srcused) {
  if (srcused) *srcused = 0;
  if (!src || srclen <= 0 || (dst && dstcap <= 0)) return 0;
  UINT page = resolve(codepage);
  if (page == CP_UTF8) return utf8_to_wide(src, srclen, dst, dstcap, srcused);
  const CodePage *cp = find_page(page);
  if (!cp) return 0;
  size_t consumed = 0;
  // Passed by address as two raw bytes, which match the host byte order that kWideName asks for.
  static const SQLWCHAR repl = kReplacement;
  int n = iconv_convert(kWideName, cp->iconv_name, src, (size_t)srclen, 1, (char *)dst,
                        dst ? (size_t)dstcap * 2 : 0, &consumed, (const char *)&repl, 2, nullptr);
  if (srcused) *srcused = (int)consumed;
  return n / 2;
}

int MultiByteToWideChar(UINT codepage, DWORD flags, LPCSTR src, int srclen, SQLWCHAR *dst,
                        int dstlen) {
  (void)flags;
  if (!src || srclen == 0 || srclen < -1 || dstlen < 0 || (dstlen > 0 && !dst)) return 0;
  if (srclen == -1) {
    // Counts the terminator, so "abc" becomes four units and the output ends in zero.
    size_t len = strlen(src) + 1;
    if (len > INT_MAX) return 0;
    srclen = (int)len;
  }
  if (dstlen == 0) return kor_mb_to_wide(codepage, src, srclen, nullptr, 0, nullptr);
  int used = 0;
  int n = kor_mb_to_wide(codepage, src, srclen, dst, dstlen, &used);
  // Unconsumed input means the output was too small: "abcd" into three units writes three but
  // returns 0.
  return used < srclen ? 0 : n;
}

int WideCharToMultiByte(UINT codepage, DWORD flags, const SQLWCHAR *src, int srclen, LPSTR dst,
                        int dstlen, LPCSTR defaultchar, BOOL *useddefault) {
  (void)flags;
  // Cleared before the argument checks, so the flag is defined on failure too.
  if (useddefault) *useddefault = 0;
  if (!src || srclen == 0 || srclen < -1 || dstlen < 0 || (dstlen > 0 && !dst)) return 0;
  if (srclen == -1) {
    size_t len = 0;
    while (src[len]) len++;
    if (len + 1 > INT_MAX) return 0;
    srclen = (int)len + 1;
  }
  UINT page = resolve(codepage);
  const CodePage *cp = find_page(page);
  // UTF-8 can encode any character, so it needs no default and takes the path below. An unlisted
  // page goes there too and ends in 0.
  if (page != CP_UTF8 && cp) {
    // Our own iconv call, for the caller's default character and flag.
    const char *subst = defaultchar && *defaultchar ? defaultchar : "?";
    size_t consumed = 0;
    bool substituted = false;
    int n = iconv_convert(cp->iconv_name, kWideName, (const char *)src, (size_t)srclen * 2, 2,
                          dstlen ? dst : nullptr, (size_t)dstlen, &consumed, subst, strlen(subst),
                          &substituted);
    if (useddefault) *useddefault = substituted ? 1 : 0;
    // Applies when there is an output buffer; a counting call returns the size as it stands.
    if (dstlen && consumed < (size_t)srclen * 2) return 0;
    return n;
  }
  if (dstlen == 0) return kor_wide_to_mb(codepage, src, srclen, nullptr, 0, nullptr);
  int used = 0;
  int n = kor_wide_to_mb(codepage, src, srclen, dst, dstlen, &used);
  return used < srclen ? 0 : n;
}
