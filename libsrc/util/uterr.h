// Former names of the error codes the runtime library returns; kept until
// every caller uses the names of util/errcodes.h.
#pragma once

#include "util/errcodes.h"

enum {
  UT_OK = 0,
  UT_ERR_GENERAL = E_GENERAL,
  UT_ERR_MEMORY = E_NO_MEMORY,
  UT_ERR_HANDLES = E_HANDLE_LIMIT,
};
