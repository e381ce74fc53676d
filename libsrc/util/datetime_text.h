// Date and time literals in text: the one reader of the driver's date-time
// text, for the values of parameters and row buffers and for the escapes of
// statement text alike, the checks of what it reads against the values a
// server's DATE, TIME and DATETIME hold, and the text of a value read.
//
// The text is read within its given length and need not be terminated.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

// The blanks and the decimal digits of literal text, narrow or 16-bit
// alike, whatever the locale.
template <typename C>
inline bool TextIsSpace(C c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
template <typename C>
inline bool TextIsDigit(C c) {
  return c >= '0' && c <= '9';
}

// The kinds of literal a date or time text can hold.
enum DateTimeKind { DTK_NONE = 0, DTK_DATE = 1, DTK_TIME = 2, DTK_TIMESTAMP = 3 };

// A date, time or timestamp literal as written; DateTimeTextCode checks its
// fields for a value of a kind.
struct DateTimeText {
  int kind;  // DateTimeKind
  int year, month, day, hour, minute, second;
  uint32_t fraction;  // billionths of a second
  bool fractionCut;   // non-zero digits beyond the ninth were dropped
  bool escape;        // the text opens as an ODBC escape does ("{" first)
  bool negative;      // a time alone written with a leading "-": a span below zero
};

// Reads a literal: "yyyy-mm-dd", "[-]h:mm:ss[.f...]" (up to nine digits of
// hours: a span of time, as the server's TIME holds) or "yyyy-mm-dd
// hh:mm:ss[.f...]" ("/" may separate the date's fields, "T" the date from
// the time), blanks around it, or the same inside the ODBC escapes
// {d '...'}, {t '...'} and {ts '...'}: the keyword in any case, any white
// space (or none) between the brace, the keyword and the quoted literal,
// inside the quotes around the literal and before the closing brace; the
// literal must be of the escape's kind.
// Returns the kind, DTK_NONE for any other text (out is then unspecified
// but for `escape`: a text that opens as an escape and is none of the
// three). Fields are read as written; nothing is made up for a field the
// text lacks.
int ParseDateTimeText(const char *text, SQLLEN len, DateTimeText *out);
int ParseDateTimeText(const SQLWCHAR *text, SQLLEN chars, DateTimeText *out);
// The same for a bound buffer's text at any alignment: `units` characters
// of narrow text, or 16-bit ones when `wide`.
int ParseDateTimeText(const unsigned char *text, SQLLEN units, bool wide, DateTimeText *out);

// True when the fields of the literal's kind make a date (a real day of a
// month of year 0 to 9999) and a time of day (hours 0-23, minutes and
// seconds 0-59, no sign): the values ODBC's structures hold.
bool DateTimeFieldsValid(const DateTimeText &t);

// Whether a fraction of a second (billionths) keeps every non-zero digit in
// `digits` digits (0 to 9).
bool DateTimeFractionFits(uint32_t fraction, int digits);

// The code that refuses a literal read for a value of kind `target` that
// keeps `digits` digits of a fraction, or 0. The server's values stand:
// a date with a zero month or day (the zero date too) goes for the server's
// date modes to judge, and a time alone for a time is a span of
// -838:59:59.999999 to 838:59:59.999999. E_DATETIME_FORMAT (22007): a date
// part that makes no date (a month above 12, a day above 31, a day the
// month lacks), minutes or seconds above 59, a time that is no time of day
// where one is needed (a timestamp's; a time for a timestamp). E_DATE_OVERFLOW
// (22008): a span beyond the server's range, the time of day of a timestamp
// for a date, fraction digits beyond `digits`. Which kinds a target takes
// at all (a time for a date, a date for a time) is the caller's question.
int32_t DateTimeTextCode(int target, int digits, const DateTimeText &t);

// The answer a literal read from text gets as a value of kind `target`
// that keeps `digits` digits of a fraction, by ODBC's rules for character
// data into a date, a time or a timestamp: E_CAST_VALUE (22018) for text
// that is no literal, a time for a date or a date for a time; else
// DateTimeTextCode's. A timestamp serves every target (a date takes its
// date, a time its time of day), and a timestamp takes a date (at
// midnight) or a time of day (of today).
int32_t DateTimeTargetCode(int target, int digits, const DateTimeText &t);

// Whether a value has the server's literal of its kind (DATE '...',
// TIME '...', TIMESTAMP '...'): a day of the calendar; a span of the
// server's TIME with minutes and seconds below 60; a day of the calendar
// at a time of day. A date with a zero month or day (the zero date too)
// has none: the server's date modes judge such a value as text.
bool DateTimeLiteralHolds(const DateTimeText &t);

// The value of a DS_DATE, DS_TIME (`width` bytes: a TIME_STRUCT, or a span
// with its sign and fraction) or DS_TIMESTAMP cell as the fields of a
// literal of its kind (kind DTK_NONE for any other cell type).
DateTimeText DateTimeOfCell(uint32_t dsType, const void *cell, uint32_t width);

// Writes the text of a literal's value as a value of kind `kind` into buf
// (48 bytes): "yyyy-mm-dd", "[-]hh:mm:ss" or "yyyy-mm-dd hh:mm:ss" (a date
// kind takes the date fields, a time kind the time fields and the sign),
// the fraction within `digits` digits (at most 9) without the zeros that
// end it (nor the point when it is 0). Returns the text's length.
int DateTimeValueText(int kind, const DateTimeText &v, int digits, char buf[48]);
