// Helpers shared by the converters (not part of the conversion interface).
#pragma once

#include <cstring>

#include "dataxchg/appbuf.h"
#include "dataxchg/convert.h"

namespace dxcvt {

// Writes a fixed-size value in full and reports its size.
inline int16_t PutFixed(const void *value, size_t size, void *data, SQLLEN *octetLen) {
  std::memcpy(data, value, size);
  if (octetLen) StoreLen(octetLen, (SQLLEN)size);
  return 0;
}

// Whole-value scans without an early exit, which the compiler turns into
// vector code; values are short, or read whole anyway.
inline bool IsAscii(const char *p, size_t n) {
  unsigned char any = 0;
  for (size_t i = 0; i < n; i++) any |= (unsigned char)p[i];
  return any < 0x80;
}
inline bool IsAscii(const SQLWCHAR *p, size_t n) {
  SQLWCHAR any = 0;
  for (size_t i = 0; i < n; i++) any |= p[i];
  return any < 0x80;
}

// Delivers a text the converter formatted (ASCII) as SQL_C_CHAR or
// SQL_C_WCHAR with a terminator.
inline int16_t PutFormatted(const char *text, size_t len, int32_t ctype, void *data, SQLLEN bufLen,
                            SQLLEN *octetLen, int32_t *err, bool truncOk) {
  if (ctype == SQL_C_WCHAR)
    return PutCharAsWide(text, (SQLLEN)len, (SQLLEN)len, (SQLLEN)len, true, truncOk, data, bufLen,
                         octetLen, err);
  return PutCharResult(text, (SQLLEN)len, (SQLLEN)len, (SQLLEN)len, true, truncOk, data, bufLen,
                       octetLen, err);
}

}  // namespace dxcvt
