// The statement object: creation with its agent request, cursor state and
// four implicit descriptors; closing its cursor; release; the agent's
// messages; the prepare engine of SQLPrepare and SQLExecDirect.
#pragma once

#include <sql.h>

#include "core/objects.h"

// A new statement on a connected connection, linked at the head of its
// list; null on failure with the reason in the connection's error code.
Stmt *StmtAlloc(Conn *conn);
// Drops the pending result; the prepared text stays with the agent request.
// A statement SQLPrepare made stays prepared, with its column descriptions
// (state 2, no result open); any other goes back to allocated (state 1).
Stmt *StmtClose(Stmt *stmt);
// Whether the statement has a cursor for a call that reads or changes its
// rows (SQLFetch, SQLFetchScroll, SQLExtendedFetch, SQLGetData, SQLSetPos,
// SQLBulkOperations): 0 while a result is open; E_CURSOR_STATE (24000)
// when a commit or rollback closed it since the statement was executed
// (the statement counts as executed, without a result, until it is
// executed, prepared or closed again); otherwise `none`, the call's own
// answer for a statement that holds no result. The one test of whether a
// cursor is open: every such call asks it.
int32_t StmtCursorOpen(const Stmt *stmt, int32_t none);
// After a commit or rollback on the connection: every cursor of it is
// closed (SQL_CURSOR_COMMIT_BEHAVIOR and SQL_CURSOR_ROLLBACK_BEHAVIOR answer
// SQL_CB_CLOSE), whichever handle SQLEndTran named, and each statement
// stays prepared as after SQLCloseCursor.
void ConnTransactionClosedCursors(Conn *conn);
// Closes the statement and gives up what was prepared on it, for a call
// that puts a result of its own there (catalog functions, SQLGetTypeInfo).
void StmtUnprepare(Stmt *stmt);
// Releases everything, the record included (close first). 0.
int StmtFree(Stmt *stmt);
// Moves the agent's messages of the request, then of its connection, into
// the statement's list: 1 when any was moved.
int StmtGetServerErrors(Stmt *stmt);
// Downgrades: the layers below (the cursor library) put another cursor
// type or concurrency in force on the agent when they cannot serve the one
// asked for; the statement is the one place that keeps what the
// application asked (req_cursor_type, req_concurrency while
// SCS_F_TYPE_CHANGED is set), tells the application (01S02) and offers the
// asked cursor again at the next preparation.
//
// Reads back the cursor type and concurrency the agent put in force; when
// one differs from the statement's, takes it, sets the cursor state's
// changed flag and E_OPTION_CHANGED (01S02). True when something changed.
bool StmtReadBackCursor(Stmt *stmt);
// After a preparation or execution that failed: a downgrade the call made
// before it failed is not read back (the statement's cursor stays as
// asked), but the next preparation offers the asked cursor again.
void StmtCursorAfterFailure(Stmt *stmt);
// After a catalog function or SQLGetTypeInfo opened its result: a
// keyset-driven or dynamic cursor serves it as a static read-only one,
// which the statement takes over (SQL_SUCCESS_WITH_INFO, 01S02); its next
// statement asks for the cursor the application set again.
SQLRETURN StmtCatalogResult(Stmt *stmt);
// Prepares the text (terminated) on the agent request: SQL_SUCCESS,
// SQL_SUCCESS_WITH_INFO (cursor option changed) or SQL_ERROR.
SQLRETURN StmtPrepare(Stmt *stmt, const char *text);
