// Driver error codes that the runtime library returns (rows of the driver's
// error-code table).
#pragma once

enum {
  UT_OK = 0,
  UT_ERR_GENERAL = 15,   // "S1000" General error: bad argument or shape
  UT_ERR_MEMORY = 16,    // "S1001" Memory allocation failure
  UT_ERR_HANDLES = 131,  // "S1014" Limit on the number of handles exceeded
};
