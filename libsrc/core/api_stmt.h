// Bodies of the statement and descriptor handle calls and of the statement
// calls that hand their work to the agent (run by CallODBC).
#pragma once

#include "core/callodbc.h"

SQLRETURN API_AllocStmt(Conn *conn, SQLHANDLE *out);
SQLRETURN API_AllocHandleDesc(Conn *conn, SQLHANDLE *out);
SQLRETURN API_FreeStmt(Stmt *stmt, SQLUSMALLINT option);
SQLRETURN API_FreeHandleStmt(Stmt *stmt);
SQLRETURN API_FreeHandleDesc(Descr *descr);

SQLRETURN API_Prepare(Stmt *stmt, SQLCHAR *text, SQLINTEGER length);
SQLRETURN API_ExecDirect(Stmt *stmt, SQLCHAR *text, SQLINTEGER length);
SQLRETURN API_Execute(Stmt *stmt);
SQLRETURN API_NativeSql(Conn *conn, SQLCHAR *in, SQLINTEGER in_len, SQLCHAR *out,
                        SQLINTEGER out_max, SQLINTEGER *out_len);
SQLRETURN API_NumParams(Stmt *stmt, SQLSMALLINT *count);
SQLRETURN API_NumResultCols(Stmt *stmt, SQLSMALLINT *count);
SQLRETURN API_RowCount(Stmt *stmt, SQLLEN *count);
SQLRETURN API_ParamOptions(Stmt *stmt, SQLULEN rows, SQLULEN *processed);
SQLRETURN API_MoreResults(Stmt *stmt);
SQLRETURN API_CloseCursor(Stmt *stmt);
SQLRETURN API_GetCursorName(Stmt *stmt, SQLCHAR *buf, SQLSMALLINT size, SQLSMALLINT *len);
SQLRETURN API_SetCursorName(Stmt *stmt, SQLCHAR *name, SQLSMALLINT len);

// SQLCancel: runs outside the dispatcher under HandleLock only.
SQLRETURN StmtCancel(SQLHSTMT handle);

// Output sizes are handed to the agent as 16-bit values: larger ones are
// clamped, never cut to their low bits.
inline uint16_t ClampSize16(int64_t size) {
  return uint16_t(size < 0 ? 0 : size > 65535 ? 65535 : size);
}
