// The driver's error-code table: every layer reports a failure as a row
// number of this table (0 = no error). It is defined once, here, and read by
// the core's diagnostics and by the agent's error lists.
#pragma once

#include <cstdint>

#include "util/errcodes.h"

// One row: the five-character SQLSTATE and the message text. Reserved codes
// (numbers the table does not define) have null members.
struct ErrorCodeEntry {
  const char *sqlstate;
  const char *text;
};

// Rows 0 to 184; row 0 and the reserved rows are {nullptr, nullptr}.
extern const ErrorCodeEntry ErrorCodeTable[kErrorCodeMax + 1];

// The row of a code, or null for 0, a reserved code or a code outside the
// table (callers report those as an undefined code).
const ErrorCodeEntry *ErrorCodeLookup(int32_t code);
