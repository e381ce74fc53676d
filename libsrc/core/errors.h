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

// Former names of a few rows, kept until every caller uses the names of
// util/errcodes.h.
constexpr DriverErrorCode ERR_NONE = DriverErrorCode(0);
constexpr DriverErrorCode ERR_NOT_SUPPORTED = E_NOT_SUPPORTED;
constexpr DriverErrorCode ERR_GENERAL = E_GENERAL;
constexpr DriverErrorCode ERR_NO_MEMORY = E_NO_MEMORY;
constexpr DriverErrorCode ERR_TRUNCATED = E_TRUNCATED;
constexpr DriverErrorCode ERR_INVALID_ARG = E_INVALID_ARG;
constexpr DriverErrorCode ERR_SEQUENCE = E_SEQUENCE;
constexpr DriverErrorCode ERR_INVALID_LENGTH = E_INVALID_LENGTH;
constexpr DriverErrorCode ERR_OPTION_RANGE = E_BAD_OPTION;
constexpr DriverErrorCode ERR_NOT_CAPABLE = E_NOT_CAPABLE;
constexpr DriverErrorCode ERR_CONN_IN_USE = E_CONN_IN_USE;
constexpr DriverErrorCode ERR_CONN_NOT_OPEN = E_CONN_NOT_OPEN;
constexpr DriverErrorCode ERR_CONN_REJECTED = E_CONN_REJECTED;
constexpr DriverErrorCode ERR_TXN_STATE = E_INVALID_TXN_STATE;
constexpr DriverErrorCode ERR_OPTION_CHANGED = E_OPTION_CHANGED;
constexpr DriverErrorCode ERR_HANDLE_LIMIT = E_HANDLE_LIMIT;
constexpr DriverErrorCode ERR_IMPLICIT_DESC = E_IMPLICIT_DESC;
constexpr DriverErrorCode ERR_FAILOVER_DONE = E_FAILOVER_DONE;
constexpr DriverErrorCode ERR_FAILOVER_ABORTED = E_FAILOVER_ABORTED;
