// The conversion family: one converter per kind of cell value, each taking a
// value to any ODBC C type the application asks for.
//
// Contract shared by every converter:
//  - Result 0: delivered. 1: delivered with a warning whose driver error code
//    was stored in *err (this very delivery raised it). -1: failed, the code
//    is in *err and nothing was written to the target.
//  - *err is the calling statement's error word. A clean delivery leaves it as
//    it was, so an earlier column's warning stays recorded for the row but
//    never turns this column's result into 1.
//  - The octet length is written (when octetLen is not null) whenever a value
//    is delivered. Fixed-size targets (numbers, NUMERIC, GUID, date and time
//    structures) are written in full whatever the buffer length; only
//    character, 16-bit character and binary targets honour it.
//  - Targets may be unaligned (row-wise binding): they are written bytewise.
//  - A C type the converter does not serve fails with 07006.
//  - `consumed` (optional, text and binary converters) receives the bytes of
//    the source that went into the target, so a value delivered in pieces
//    continues where this delivery stopped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"
#include "util/dataset.h"

// Trace name of a C type ("(unknown type)" for any other value).
const char *CTypeName(int32_t ctype);

// ---- Buffer writers ---------------------------------------------------------
// Arguments: source, source length, piece length, total length of the whole
// value (-4 SQL_NO_TOTAL when unknown; 0 means "the source length"),
// terminate flag, truncation-allowed flag, target, target length in bytes,
// octet-length pointer, error word, and the out count of source units used.
//
// PutCharResult: bytes to bytes (lengths in bytes).
int16_t PutCharResult(const void *src, SQLLEN srcLen, SQLLEN pieceLen, SQLLEN total, bool terminate,
                      bool truncOk, void *target, SQLLEN targetLen, SQLLEN *octetLen, int32_t *err,
                      SQLLEN *consumed = nullptr);
// PutWideResult: 16-bit text to 16-bit text (lengths in bytes).
int16_t PutWideResult(const SQLWCHAR *src, SQLLEN srcLen, SQLLEN pieceLen, SQLLEN total,
                      bool terminate, bool truncOk, void *target, SQLLEN targetLen,
                      SQLLEN *octetLen, int32_t *err, SQLLEN *consumed = nullptr);
// PutWideAsChar: 16-bit text (lengths in units) to narrow text in the ANSI
// code page (target in bytes); only whole characters are written.
int16_t PutWideAsChar(const SQLWCHAR *src, SQLLEN srcUnits, SQLLEN pieceUnits, SQLLEN totalUnits,
                      bool terminate, bool truncOk, void *target, SQLLEN targetLen,
                      SQLLEN *octetLen, int32_t *err, SQLLEN *consumed = nullptr);
// PutCharAsWide: narrow text in the ANSI code page (lengths in bytes) to
// 16-bit text (target in bytes); only whole characters are written.
int16_t PutCharAsWide(const char *src, SQLLEN srcLen, SQLLEN pieceLen, SQLLEN total, bool terminate,
                      bool truncOk, void *target, SQLLEN targetLen, SQLLEN *octetLen, int32_t *err,
                      SQLLEN *consumed = nullptr);

// Text of a number, a date, a time or a timestamp into SQL_C_CHAR or
// SQL_C_WCHAR (ctype), with a terminator. Such a text may lose only digits
// of its fraction: when the part before the point ("-123", "2024-01-01
// 10:11:12"), the exponent and the terminator do not fit, nothing is
// written and the result is 22003; otherwise fraction digits are cut to
// fit (01004, an exponent kept) and the octet length is the whole text's.
// A buffer length of 0 asks for the length only (01004).
int16_t PutNumberText(const char *text, SQLLEN len, int32_t ctype, void *data, SQLLEN bufLen,
                      SQLLEN *octetLen, int32_t *err, SQLLEN *consumed = nullptr);

// ---- Text and binary sources ------------------------------------------------
// Narrow text of n bytes (total: the whole value's length).
int16_t ConvertCHAR(const char *p, SQLLEN n, SQLLEN total, int32_t ctype, void *data, SQLLEN bufLen,
                    SQLLEN *octetLen, int32_t *err, int scale, int precision,
                    SQLLEN *consumed = nullptr);
// Narrow text of a numeric column (its SQL type is a number): as
// ConvertCHAR, except that a whole value into SQL_C_CHAR or SQL_C_WCHAR
// follows PutNumberText, and into an SQL_C_BINARY buffer too short for its
// bytes fails with 22003.
int16_t ConvertNumericCHAR(const char *p, SQLLEN n, SQLLEN total, int32_t ctype, void *data,
                           SQLLEN bufLen, SQLLEN *octetLen, int32_t *err, int scale, int precision,
                           SQLLEN *consumed = nullptr);
// 16-bit text of n bytes (total in bytes).
int16_t ConvertWCHAR(const SQLWCHAR *p, SQLLEN n, SQLLEN total, int32_t ctype, void *data,
                     SQLLEN bufLen, SQLLEN *octetLen, int32_t *err, int scale, int precision,
                     SQLLEN *consumed = nullptr);
// Bytes (n of them; total: the whole value's length).
int16_t ConvertBINARY(const unsigned char *p, SQLLEN n, SQLLEN total, int32_t ctype, void *data,
                      SQLLEN bufLen, SQLLEN *octetLen, int32_t *err, SQLLEN *consumed = nullptr);

// ---- Numeric sources --------------------------------------------------------
// Integers come as their bits plus a signed flag saying what the bits mean.
int16_t ConvertBYTE(uint8_t value, bool isSigned, int32_t ctype, void *data, SQLLEN bufLen,
                    SQLLEN *octetLen, int32_t *err, int scale, int precision);
int16_t ConvertSHORT(uint16_t value, bool isSigned, int32_t ctype, void *data, SQLLEN bufLen,
                     SQLLEN *octetLen, int32_t *err, int scale, int precision);
int16_t ConvertLONG(uint32_t value, bool isSigned, int32_t ctype, void *data, SQLLEN bufLen,
                    SQLLEN *octetLen, int32_t *err, int scale, int precision);
int16_t ConvertFLOAT(float value, int32_t ctype, void *data, SQLLEN bufLen, SQLLEN *octetLen,
                     int32_t *err, int scale, int precision);
int16_t ConvertDOUBLE(double value, int32_t ctype, void *data, SQLLEN bufLen, SQLLEN *octetLen,
                      int32_t *err, int scale, int precision);

// NUMERIC from a double: 0, 1 (01S07: digits beyond the scale dropped, or
// a precision above 15) or -1 (22003 when it does not fit).
int16_t DoubleToNumeric(double value, SQL_NUMERIC_STRUCT *out, int scale, int precision,
                        int32_t *err);
// b raised to e by repeated multiplication (division for e < 0).
double PowerOf(double base, int32_t exponent);
// The non-negative integral value y (below 2^128) as 16 little-endian bytes.
void DoubleToBase256(double y, unsigned char val[16]);
// "%.*g" in the C locale; returns the text length.
int FormatDouble(char *buf, size_t size, int digits, double value);
// Removes one "." at the end of a text.
void TrimTrailingDot(char *text);

// ---- Date and time sources --------------------------------------------------
// Today's date in local time into the date fields of *ts (the others are
// left as they are): the date a time of day takes as a timestamp.
void TodayDate(TIMESTAMP_STRUCT *ts);
int16_t ConvertDATE(const DATE_STRUCT *date, int32_t ctype, void *data, SQLLEN bufLen,
                    SQLLEN *octetLen, int32_t *err);
// A time cell (hours beyond 23 and a sign kept); scale: digits of
// fractional seconds of the column. A time of day (SQL_C_TIME,
// SQL_C_TIMESTAMP) takes only values from 00:00:00 to 23:59:59 (22008);
// as a timestamp it is one of today; a fraction a TIME_STRUCT cannot hold
// is dropped with 01S07. Text follows ODBC's rule for a time in character
// form: a buffer of fewer than 9 characters ("hh:mm:ss" and the
// terminator) takes none of it (22003); a larger one too short for a span
// (its sign, hours beyond 99, the fraction) takes what fits, with 01004
// and the whole length. Structures as SQL_C_BINARY lose nothing (22003).
int16_t ConvertTIME(const DsTime *time, int32_t ctype, void *data, SQLLEN bufLen, SQLLEN *octetLen,
                    uint16_t scale, int32_t *err);
// The text of a time cell as the server writes it ("-838:59:59.000000",
// the column's fraction digits), terminated; its length.
constexpr int kTimeSpanTextMax = 48;
SQLLEN TimeSpanText(const DsTime *time, uint16_t scale, char text[kTimeSpanTextMax]);
// Characters of the smallest buffer a time in character form goes into:
// "hh:mm:ss" and the terminator. Whether a buffer of bufLen bytes (not a
// length probe) is below that for the C type.
constexpr SQLLEN kTimeTextMinBuffer = 9;
bool TimeTextBufferTooSmall(int32_t ctype, SQLLEN bufLen);
// scale: digits of fractional seconds of the column. A date or a time of
// day drops the rest of the value with 01S07 when it is not zero; text may
// lose fraction digits only (01004).
int16_t ConvertTIMESTAMP(const TIMESTAMP_STRUCT *ts, int32_t ctype, void *data, SQLLEN bufLen,
                         SQLLEN *octetLen, uint16_t scale, int32_t *err);
