// Driver error codes that data exchange returns or records in a statement's
// error word. They are rows of the driver's error-code table (core/errors.h);
// the names here keep the conversion code readable and in one place.
#pragma once

#include <cstdint>

#include "core/errors.h"

enum DxErrorCode : int32_t {
  DXE_OK = 0,
  DXE_GENERAL = ERR_GENERAL,          // S1000 General error
  DXE_MEMORY = ERR_NO_MEMORY,         // S1001 Memory allocation failure
  DXE_BAD_COLUMN = 17,                // S1002 Invalid column number
  DXE_BAD_CTYPE = 18,                 // S1003 Program type out of range
  DXE_TRUNCATED = ERR_TRUNCATED,      // 01004 Data was truncated
  DXE_INVALID_ARG = ERR_INVALID_ARG,  // S1009 Invalid argument value
  DXE_SEQUENCE = ERR_SEQUENCE,        // S1010 Function sequence error
  DXE_NOT_CAPABLE = ERR_NOT_CAPABLE,  // S1C00 Driver not capable
  DXE_RESTRICTED_TYPE = 49,           // 07006 Restricted datatype attribute violation
  DXE_OUT_OF_RANGE = 58,              // 22003 Numeric value out of range
  DXE_ASSIGNMENT = 59,                // 22005 Error in assignment
  DXE_LENGTH_MISMATCH = 62,           // 22026 String length mismatch
  DXE_CURSOR_STATE = 64,              // 24000 Invalid cursor state
  DXE_OUT_PARAMS = 80,                // IM906 Agent has output parameter values
  DXE_NO_DATA_FOUND = 82,             // IM907 No data found
  DXE_FRACTIONAL = 104,               // 01S07 Fractional truncation
  DXE_INDICATOR_REQUIRED = 118,       // 22002 Indicator variable required but not supplied
};
