// The statement bookkeeping of data exchange that the core calls: result
// and parameter descriptions, the fetched block, bindings released with the
// statement, and execution of a prepared statement.
#pragma once

#include <sql.h>

#include <cstdint>

#include "dataxchg/bindings.h"  // StmtUnbindCols, StmtResetParams

struct Stmt;
struct ColDesc;

// Frees the fetched block and the cursor state's rowset. 0.
int32_t StmtFreeRowBlock(Stmt *stmt);
// StmtFreeRowBlock, then the result and parameter descriptions. 0.
int32_t StmtFreeResults(Stmt *stmt);
// The result-column descriptions, asking the agent the first time (with
// the extended attributes when the agent offers them). Null when there are
// none or the agent failed (the statement's error code tells which: 0 for
// a result without columns).
ColDesc *StmtDescribeCols(Stmt *stmt);
// Description n (from 1); null with E_BAD_COLUMN_NUMBER (S1002) for a column
// out of range.
ColDesc *StmtGetColDesc(Stmt *stmt, int n);
// The number of parameter markers of the prepared statement; E_SEQUENCE
// unless prepared.
int32_t StmtNumParams(Stmt *stmt, SQLSMALLINT *count);
// Result columns not counting the hidden parameter columns; E_SEQUENCE
// unless prepared or executed.
int32_t StmtNumResultCols(Stmt *stmt, SQLSMALLINT *count);
// Parameter-set size and processed-rows pointer (SQLParamOptions).
int32_t StmtSetParamsetSize(Stmt *stmt, uint64_t size, SQLULEN *processed);
// Data at execution: SQL_NEED_DATA when a parameter waits for its data,
// SQL_ERROR with a code on the statement, else 0.
SQLRETURN ExecNeedData(Stmt *stmt);
// Executes the prepared statement through the agent.
SQLRETURN DoExecute(Stmt *stmt);
// The same for an agent that collects values at execution itself
// (cn_hasV2DAE): they go to it as empty cells (indicator DS_PENDING_IND), and when it
// asks for them the execution waits in SQLParamData (SQL_NEED_DATA).
SQLRETURN DoExecuteAgentCollects(Stmt *stmt);
// The closing steps of an execution with the agent's answer in the
// statement's error code and `rows` parameter rows sent: the statement's
// new state, the processed count and statuses, the agent's messages, the
// output parameters.
SQLRETURN ExecFinish(Stmt *stmt, uint32_t rows);
// Delivers output-parameter values into the application's buffers.
SQLRETURN GetOutParams(Stmt *stmt);
