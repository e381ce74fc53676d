// The two small tables of ODBC C types that all of data exchange uses.
#pragma once

#include <cstdint>

// The C type a value of an SQL type takes when the application asks for
// SQL_C_DEFAULT, for an ODBC 2 or ODBC 3 application. (ODBC 2 callers map
// the wide character SQL types to SQL_C_CHAR before asking.)
int16_t DefaultCType(int32_t sqlType, int32_t odbcVersion);

// Octet size of a fixed-size C type; 0 for character, binary, default and
// unknown types.
int32_t CTypeSize(int32_t ctype);
