// Helpers shared by the converters (not part of the conversion interface).
#pragma once

#include <cstring>

#include "dataxchg/convert.h"

namespace dxcvt {

// Writes a fixed-size value in full and reports its size.
inline int16_t PutFixed(const void *value, size_t size, void *data, SQLLEN *octetLen) {
    std::memcpy(data, value, size);
    if (octetLen) *octetLen = (SQLLEN)size;
    return 0;
}

inline bool IsAscii(const char *p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if ((unsigned char)p[i] >= 0x80) return false;
    return true;
}
inline bool IsAscii(const SQLWCHAR *p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (p[i] >= 0x80) return false;
    return true;
}

// Delivers a text the converter formatted (ASCII) as SQL_C_CHAR or
// SQL_C_WCHAR with a terminator.
inline int16_t PutFormatted(const char *text, size_t len, int32_t ctype, void *data,
                            SQLLEN bufLen, SQLLEN *octetLen, int32_t *err, bool truncOk) {
    if (ctype == SQL_C_WCHAR)
        return PutCharAsWide(text, (SQLLEN)len, (SQLLEN)len, (SQLLEN)len, true, truncOk, data,
                             bufLen, octetLen, err);
    return PutCharResult(text, (SQLLEN)len, (SQLLEN)len, (SQLLEN)len, true, truncOk, data, bufLen,
                         octetLen, err);
}

} // namespace dxcvt
