// Statement options (ODBC 2) and the driver's own statement options.
#pragma once

#include <cstdint>

#include "core/objects.h"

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
