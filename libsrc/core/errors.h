// The driver's error-code table: every layer reports a failure as a row
// number of this table (0 = no error). It is defined once, here, and read by
// the core's diagnostics and by the agent's error lists.
#pragma once

#include <cstdint>

// One row: the five-character SQLSTATE and the message text. Reserved codes
// (numbers the table does not define) have null members.
struct ErrorCodeEntry {
  const char *sqlstate;
  const char *text;
};

// Highest defined code.
constexpr int kErrorCodeMax = 184;

// Rows 0 to 184; row 0 and the reserved rows are {nullptr, nullptr}.
extern const ErrorCodeEntry ErrorCodeTable[kErrorCodeMax + 1];

// The row of a code, or null for 0, a reserved code or a code outside the
// table (callers report those as an undefined code).
const ErrorCodeEntry *ErrorCodeLookup(int32_t code);

// Codes the core itself uses by name.
enum DriverErrorCode : int32_t {
  ERR_NONE = 0,
  ERR_NOT_SUPPORTED = 1,      // IM001
  ERR_GENERAL = 15,           // S1000
  ERR_NO_MEMORY = 16,         // S1001
  ERR_TRUNCATED = 19,         // 01004
  ERR_INVALID_ARG = 21,       // S1009
  ERR_SEQUENCE = 22,          // S1010
  ERR_INVALID_LENGTH = 25,    // S1090
  ERR_OPTION_RANGE = 27,      // S1092
  ERR_NOT_CAPABLE = 43,       // S1C00
  ERR_CONN_IN_USE = 51,       // 08002
  ERR_CONN_NOT_OPEN = 52,     // 08003
  ERR_CONN_REJECTED = 53,     // 08004
  ERR_TXN_STATE = 65,         // 25000
  ERR_OPTION_CHANGED = 75,    // 01S02
  ERR_HANDLE_LIMIT = 131,     // S1014
  ERR_IMPLICIT_DESC = 133,    // S1017
  ERR_FAILOVER_DONE = 183,    // IM500
  ERR_FAILOVER_ABORTED = 184  // IM501
};
