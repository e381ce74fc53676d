// Whether a row read back holds the values an INSERT was given: the test
// that a row SQL_ADD added, looked up by its key, is the row added and not
// another that holds that key (a trigger or a generated column moved the
// added row's key, a view computes it). The server converts what it is
// given to its column's type as it stores it, so each value is compared as
// the column holds values, within what storing it may change:
//   - numbers as numbers: an integer column exactly, or within the
//     rounding of a fraction; a DECIMAL within half a unit of its scale; a
//     FLOAT within its six significant digits (the text the server writes
//     of one); a DOUBLE within the last digits of its text; a float given
//     as its own value or as its shortest text, which it travels as where
//     values go as text;
//   - text by its characters, without trailing blanks and without the case
//     of ASCII letters (a CHAR keeps no trailing blanks, an ENUM or SET
//     value is stored as the column spells it); the application's narrow
//     text in its code page, the driver's in its own;
//   - bytes without trailing zero bytes (a BINARY is padded with them); a
//     BIT column's value as the number its bytes spell;
//   - a date, a time or a timestamp by the parts the column keeps, a
//     fraction of a second within the column's digits;
//   - NULL only by NULL, except in a column the server fills when given
//     NULL (AUTO_INCREMENT, TIMESTAMP).
// A value that cannot be read in its column's kind (text that spells no
// number for a number, no date for a date) is not held.
//
// The strict form (SCS_HoldsWritten) is the test that a row read back after
// an UPDATE through the cursor holds what the UPDATE wrote, and not a value
// another connection wrote meanwhile: a value is held only as the column
// itself stores what was written, never within a tolerance:
//   - text exactly, unit for unit, in the form it was read; only a CHAR
//     drops trailing blanks, an ENUM spells its member its own way (the
//     case of ASCII letters, trailing blanks) and a SET its members (their
//     order and repetitions besides);
//   - bytes exactly; only a BINARY pads with zero bytes;
//   - an integer column exactly, or the nearest integer to a fraction; a
//     DECIMAL as the given value rounded to its scale (half away from
//     zero); a FLOAT or DOUBLE as the same stored number, or where it was
//     read as text, as the server's text of that number (six digits of a
//     FLOAT, fifteen or the shortest of a DOUBLE); a BIT exactly;
//   - a date, a time or a timestamp by the parts the column keeps, its
//     fraction of a second cut or rounded to the column's digits;
//   - NULL only by NULL.
// What the test cannot tell (a fraction halfway between two integers or
// two units of a DECIMAL's scale, a number beyond a double's digits, a time
// alone written to a timestamp, a number or a date written to a text
// column unless it is a whole number, an ENUM's member by number) is not
// held.
#pragma once

#include <cstdint>

struct ColDesc;
struct Dataset;

// Whether cell (srow, scol) of `stored`, a value of the column `col`
// describes as the cursor reads it, holds cell (grow, gcol) of `given`, the
// value an INSERT was given in the form data exchange made of the
// application's buffer. `unicode_client`: the driver's own narrow text is
// UTF-8 (the Unicode driver's), else the code page's.
bool SCS_HoldsGiven(const ColDesc &col, const Dataset *given, int32_t grow, uint16_t gcol,
                    const Dataset *stored, int32_t srow, uint16_t scol, bool unicode_client);
// The strict form: whether the cell of `stored` holds the cell of `given`
// that an UPDATE wrote to the column, exactly as the column stores it (see
// above).
bool SCS_HoldsWritten(const ColDesc &col, const Dataset *given, int32_t grow, uint16_t gcol,
                      const Dataset *stored, int32_t srow, uint16_t scol, bool unicode_client);
