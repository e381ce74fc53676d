// Driver error codes that data exchange returns or records in a statement's
// error word. They are rows of the driver's error-code table; the names here
// keep the conversion code readable and in one place.
#pragma once

#include <cstdint>

enum DxErrorCode : int32_t {
    DXE_OK = 0,
    DXE_GENERAL = 15,             // S1000 General error
    DXE_MEMORY = 16,              // S1001 Memory allocation failure
    DXE_BAD_COLUMN = 17,          // S1002 Invalid column number
    DXE_BAD_CTYPE = 18,           // S1003 Program type out of range
    DXE_TRUNCATED = 19,           // 01004 Data was truncated
    DXE_INVALID_ARG = 21,         // S1009 Invalid argument value
    DXE_SEQUENCE = 22,            // S1010 Function sequence error
    DXE_NOT_CAPABLE = 43,         // S1C00 Driver not capable
    DXE_RESTRICTED_TYPE = 49,     // 07006 Restricted datatype attribute violation
    DXE_OUT_OF_RANGE = 58,        // 22003 Numeric value out of range
    DXE_ASSIGNMENT = 59,          // 22005 Error in assignment
    DXE_LENGTH_MISMATCH = 62,     // 22026 String length mismatch
    DXE_CURSOR_STATE = 64,        // 24000 Invalid cursor state
    DXE_OUT_PARAMS = 80,          // IM906 Agent has output parameter values
    DXE_NO_DATA_FOUND = 82,       // IM907 No data found
    DXE_FRACTIONAL = 104,         // 01S07 Fractional truncation
    DXE_INDICATOR_REQUIRED = 118, // 22002 Indicator variable required but not supplied
};
