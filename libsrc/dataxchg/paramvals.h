// Parameter value helpers: the conversions some C types go through on their
// way into a parameter or row Dataset cell (ODBC date-time escape text into
// date, time and timestamp structures, SQL_NUMERIC_STRUCT into a double,
// SQLGUID into its text).
#pragma once

#include <cstdint>

#include "platform/wintypes.h"
#include "util/dataset.h"

// Reads an ODBC date, time or timestamp escape ("{d '...'}", "{t '...'}",
// "{ts '...'}", as ParseDateTimeText reads them) for a value of SQL type
// sqlType (0: the kind of the escape decides). On success writes the
// structure (DATE_STRUCT, TIME_STRUCT or TIMESTAMP_STRUCT) into `out` and
// returns its cell type (DS_DATE, DS_TIME, DS_TIMESTAMP): a timestamp's
// date or time part, a date at midnight or a time of day on today's date
// for a timestamp. Returns DS_NONE when the text is to be passed on
// unchanged: no such escape, an SQL type that is no date-time type, or an
// escape of a kind the type does not take (a time for a date, a date for a
// time), a time below zero (no structure holds its sign). The fields are
// not checked.
uint32_t EscapeParseDateTime(const char *text, SQLLEN length, int32_t sqlType,
                             unsigned char out[16]);
// The same for 16-bit text; the length is in bytes.
uint32_t WEscapeParseDateTime(const SQLWCHAR *text, SQLLEN length, int32_t sqlType,
                              unsigned char out[16]);

// Writes the date-time structure of an escape into the cell and gives the
// column the structure's cell type and width; otherwise copies the length
// bytes of the text into the cell unchanged (the cell must hold them). The
// column may be null when only the cell is wanted.
void EscapeToDateTime(void *cell, const char *text, SQLLEN length, DsColumn *column,
                      int32_t sqlType);
// The same for 16-bit text (length in bytes).
void WEscapeToDateTime(void *cell, const SQLWCHAR *text, SQLLEN length, DsColumn *column,
                       int32_t sqlType);

// Copies the first `length` bytes (at most 8) of the double value of an
// SQL_NUMERIC_STRUCT to the target. The column is not used.
void NumericToDouble(void *target, const SQL_NUMERIC_STRUCT *value, SQLLEN length,
                     DsColumn *column);
// The double value of an SQL_NUMERIC_STRUCT.
double NumericValue(const SQL_NUMERIC_STRUCT *value);

// Longest text NumericToText writes, terminator included: sign, 39 digits,
// a point and "0." with the zeros of the largest scale, or the zeros of the
// most negative one.
constexpr size_t kNumericTextMax = 176;
// The exact decimal text of an SQL_NUMERIC_STRUCT (its 128-bit magnitude at
// its scale, "-" when the sign is 0 and the value is not zero): no digit
// passes through a double. Returns the text's length.
int NumericToText(const SQL_NUMERIC_STRUCT *value, char out[kNumericTextMax]);

// Writes the 36 characters of the GUID's text (upper-case hexadecimal), no
// terminator.
void GuidToChar(void *target, const SQLGUID *value);
