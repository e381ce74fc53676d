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

SQLRETURN API_SetStmtOption(Stmt *stmt, SQLUSMALLINT option, SQLULEN value);
SQLRETURN API_GetStmtOption(Stmt *stmt, SQLUSMALLINT option, SQLPOINTER value);

// Agent identifiers of statement options (+ option number).
enum : uint32_t { DRV_OPT_STMT_INT = 0x32030000u, DRV_OPT_STMT_TEXT = 0x31030000u };
