// Parsers that read numbers, NUMERIC structures, GUIDs and hexadecimal bytes
// out of text. The text is read within its given length and need not be
// terminated. Numbers are always read in the C locale, whatever locale the
// application has set. Each parser returns 0 on success, 1 when it delivered
// with a warning (the warning's code is stored in *err), or -1 on failure
// (the failure's code in *err); on success *err is left as it was.
#pragma once

#include <cstdint>
#include "platform/wintypes.h"
#include "util/datetime_text.h"  // the date-time reader, shared with the agent

// Integer text within [min, max] into *out. Decimal forms ("12.7", "1.5e3")
// are accepted too: the value is truncated toward zero and a dropped non-zero
// fraction gives the warning 01S07.
int16_t CharToNumber(const char *text, SQLLEN len, int64_t min, int64_t max, int64_t *out,
                     int32_t *err);
int16_t WCharToNumber(const SQLWCHAR *text, SQLLEN chars, int64_t min, int64_t max, int64_t *out,
                      int32_t *err);
// The same with a 64-bit range; *out holds the value's two's-complement bits.
int16_t CharToNumber64(const char *text, SQLLEN len, int64_t min, uint64_t max, uint64_t *out,
                       int32_t *err);
int16_t WCharToNumber64(const SQLWCHAR *text, SQLLEN chars, int64_t min, uint64_t max,
                        uint64_t *out, int32_t *err);

// Floating text into a double. One leading "$" and every "," are ignored.
int16_t CharToDecimal(const char *text, SQLLEN len, double *out, int32_t *err);
int16_t WCharToDecimal(const SQLWCHAR *text, SQLLEN chars, double *out, int32_t *err);

// Decimal text into an SQL_NUMERIC_STRUCT of the given scale and precision
// (precision 0: what the text needs, see NumericTextPrecision, at least the
// integer digits plus the scale). A value whose integer part needs more
// than precision - scale digits fails with 22003; fraction digits beyond
// the scale are dropped with 01S07.
int16_t CharToNumeric(const char *text, SQLLEN len, SQL_NUMERIC_STRUCT *out, int scale,
                      int precision, int32_t *err);
int16_t WCharToNumeric(const SQLWCHAR *text, SQLLEN chars, SQL_NUMERIC_STRUCT *out, int scale,
                       int precision, int32_t *err);

// The precision a NUMERIC request of precision 0 takes from its text: the
// count of its digits, or for a text with an exponent the digits of the
// value it stands for.
int NumericTextPrecision(const char *text, SQLLEN len);
int NumericTextPrecision(const SQLWCHAR *text, SQLLEN chars);

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" into an SQLGUID.
int16_t CharToGuid(const char *text, SQLLEN len, SQLGUID *out, int32_t *err);

// 0-15 for a hexadecimal digit, 0 for every other character.
int HexDigitValue(int c);
// Writes len / 2 bytes read from pairs of hexadecimal digits.
void HexToBytes(unsigned char *target, const char *hex, SQLLEN len);
void HexToBytes(unsigned char *target, const SQLWCHAR *hex, SQLLEN chars);
