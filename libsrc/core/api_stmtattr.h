// Statement options (ODBC 2) and the driver's own statement options.
#pragma once

#include <cstdint>

#include "core/objects.h"

// The largest count, size or limit a statement keeps: its words are 32-bit
// and the datasets behind rowsets and parameter arrays count rows in 32
// bits. An application's value above it is refused (HY024) where it sizes
// an array or names a code (row array and parameter-set sizes, bind types,
// cursor kinds), and replaced by it (01S02) where it is a limit (maximum
// rows and length, keyset size, query timeout): such a limit means no less
// than the largest one.
constexpr SQLULEN kStmtValueMax = 0x7FFFFFFF;

// The value of an ODBC 2 statement option as a statement keeps it: 0 with
// the value (a limit above kStmtValueMax lowered to it and *lowered set),
// or E_BAD_ATTR_VALUE for one it cannot hold.
int32_t StmtOptionValue(SQLUSMALLINT option, SQLULEN *value, bool *lowered);

// Sets an option on the statement, offering it to the agent first where the
// agent decides, and keeps what the agent put in force. The statement's
// error word holds the driver error code (75 with SQL_SUCCESS_WITH_INFO
// when the value was changed).
SQLRETURN StmtSetOption(Stmt *stmt, SQLUSMALLINT option, SQLULEN value);
// Reads an option into the caller's value (32 or 64 bits by option).
SQLRETURN StmtGetOption(Stmt *stmt, SQLUSMALLINT option, SQLPOINTER value);

// Sets an ODBC 3 statement attribute: the ODBC 2 options by number, the
// header fields of the descriptors in use, the pointers the statement keeps
// and the descriptors it uses. `form` ('A' or 'W') is handed on to the
// descriptor writes.
SQLRETURN StmtSetAttr(Stmt *stmt, SQLINTEGER attr, SQLULEN value, SQLINTEGER len, char form);

SQLRETURN API_SetStmtAttr(Stmt *stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER len, char form);
SQLRETURN API_GetStmtAttr(Stmt *stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER buflen,
                          SQLINTEGER *len);
SQLRETURN API_SetStmtOption(Stmt *stmt, SQLUSMALLINT option, SQLULEN value);
SQLRETURN API_GetStmtOption(Stmt *stmt, SQLUSMALLINT option, SQLPOINTER value);
