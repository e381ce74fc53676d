// Positioned operations (SQLSetPos) and bulk operations
// (SQLBulkOperations) on the statement's current rowset.
//
// Data exchange checks the call against the cursor state, builds the row
// Dataset from the bound columns (rowds.h), gathers values sent at
// execution (dataatexec.h) and hands the operation to the DRV_SetPos or
// DRV_BulkOperations slot of the statement's operation table, which the
// cursor library provides; the per-row statuses it answers are spread into
// the current rowset and the application's row-status array.
//
// Bodies answer an ODBC return code with the driver error code in the
// statement's error word.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

struct DRV_AddedBookmarks;
struct Stmt;

SQLRETURN API_SetPos(Stmt *stmt, SQLSETPOSIROW row, SQLUSMALLINT op, SQLUSMALLINT lock);
SQLRETURN API_BulkOperations(Stmt *stmt, SQLSMALLINT op);

SQLRETURN DoSetPos(Stmt *stmt, uint64_t row, uint16_t op, uint16_t lock);
// The positioned operation; SQLParamData calls it again (state 8) once the
// last value sent at execution has arrived.
SQLRETURN SetPosClassic(Stmt *stmt, uint64_t row, uint16_t op);
// The positioned operation for an agent that collects values sent at
// execution itself (cn_hasV2DAE); SQLParamData ends it with SetPosFinish.
SQLRETURN SetPosAgentCollects(Stmt *stmt, uint64_t row, uint16_t op);
// The closing steps of SetPosAgentCollects's SQL_UPDATE or SQL_ADD with the agent's
// answer in the statement's error code: the statuses spread, what the
// operation kept freed.
SQLRETURN SetPosFinish(Stmt *stmt);
// The bulk operation; SQLParamData resumes an update with it (state 9).
SQLRETURN DoBulkOperations(Stmt *stmt, uint16_t op);

// The next bound value (from the data-at-execution position on) whose
// length asks for it at execution, among the listed columns when a list is
// given: 1 with the position on it, else 0 with the position reset.
int SetPosFindDAE(Stmt *stmt, const uint16_t *list, uint16_t count);

// What the cursor's agent keeps of the rows SQLBulkOperations(SQL_ADD)
// named (DRV_OPT_ADDED_BOOKMARKS): the bookmarks the last add gave, the
// greatest bookmark of an added row. False, with *marks empty, where the
// agent keeps none.
bool StmtAddedBookmarks(const Stmt *stmt, DRV_AddedBookmarks *marks);

// Frees what a positioned or bulk operation keeps between its steps.
void StmtFreeSetPosState(Stmt *stmt);
