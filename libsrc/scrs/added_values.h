// Whether a value read back after an UPDATE through the cursor is exactly
// the value the UPDATE wrote (SCS_HoldsWritten), and not one another
// connection wrote meanwhile: the test that takes a row read back, on an
// engine without transactions, for what the cursor's own change left. A
// value is held only where the value stored, as the server returns it, is
// the one value the column stores of what was written, compared exactly;
// never within a tolerance:
//   - NULL only by NULL;
//   - text unit for unit, in the form it was read; only a CHAR drops
//     trailing blanks; an ENUM or SET member is written without trailing
//     blanks (it is defined so) and a SET spells its members in its own
//     order, once each; letter case is never folded (a collation that
//     tells case apart may define members that differ by it alone);
//     a whole number written to text is its digits;
//   - bytes exactly; only a BINARY pads with zero bytes;
//   - an integer or a DECIMAL as the same number, no digit rounded away
//     (a double as its shortest text, which it travels as; a float only
//     when whole, its fraction goes in otherwise in binary form than as
//     text); a BIT as the number its bits spell;
//   - a FLOAT or DOUBLE read in binary form as the same stored number; read
//     as text, a DOUBLE as the number the text names whole, a FLOAT as the
//     server's text of the float written (six digits, which name no single
//     float: the comparison of the cursor's next change cannot tell such
//     floats apart either); a float written travels in binary form where
//     the row is read so, as its shortest text where it is read as text;
//   - a date, a time or a timestamp of the column's own kind (a date for a
//     timestamp is its midnight), every part equal, its fraction of a
//     second one the column keeps whole.
// What the column stores otherwise than written (a fraction an integer
// column or a DECIMAL rounds, digits of a fraction of a second beyond the
// column's, a time of day written to a DATE, a time alone written to a
// timestamp, an ENUM member in other letter case or by number, a fraction
// or a date written to text) is not held: the row keeps nothing, and its next change is a
// conflict until it is read again.
#pragma once

#include <cstdint>

struct ColDesc;
struct Dataset;

// Whether cell (srow, scol) of `stored`, a value of the column `col`
// describes as the cursor reads it, is exactly cell (grow, gcol) of
// `given`, the value an UPDATE wrote to the column in the form data
// exchange made of the application's buffer (see above).
// `unicode_client`: the driver's own narrow text is UTF-8 (the Unicode
// driver's), else the code page's.
bool SCS_HoldsWritten(const ColDesc &col, const Dataset *given, int32_t grow, uint16_t gcol,
                      const Dataset *stored, int32_t srow, uint16_t scol, bool unicode_client);
