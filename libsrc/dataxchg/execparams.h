// Execution of a prepared statement with its parameters: the data-at-
// execution check, the parameter Dataset handed to the agent, the parameter
// status array and processed count, and output parameter delivery.
// (ExecNeedData, DoExecute and GetOutParams are declared in stmtdx.h.)
#pragma once

#include <sql.h>

#include <cstdint>

struct Stmt;
struct ParamBinding;
struct DRV_ParamInfo;

// Finds the next bound value, from the statement's data-at-execution
// position on, whose length asks for data at execution: 1 with the
// position on it, 0 with the position reset to parameter 0, row 0.
int ExecFindDAE(Stmt *stmt);
// Values go to the agent narrowed (wide text in the ANSI code page).
bool StmtNarrowParams(const Stmt *stmt);

// Records the outcome of the next parameter set of a parameter array whose
// sets run one by one (a SELECT: one result per set through SQLMoreResults).
void ExecNextSetDone(Stmt *stmt, bool ok);
// Records, for a parameter array of another statement whose sets stop at
// the result a set opens (a procedure's result sets), what the agent's
// further results did with answer rc: the sets it completed since succeeded
// (or were undone with the transaction a failure ended), the set after them
// failed when rc is an error.
void ExecSetsRan(Stmt *stmt, int32_t rc);
// The number (1-based) of the parameter set of Dataset row `row` of the
// execution in progress: the sets the application ignores have no row.
SQLULEN ExecSetOfRow(const Stmt *stmt, uint32_t row);
// After the last result of such an array: the set whose value the driver
// refused, when one is left to report (its status SQL_PARAM_ERROR, the sets
// processed with it, the error), SQL_ERROR; SQL_NO_DATA when none is.
SQLRETURN ExecRefusedSet(Stmt *stmt);

// The statement's parameter bindings (slot i is parameter i + 1), their
// number and their parameter information rows.
ParamBinding *StmtParamBinds(Stmt *stmt);
uint16_t StmtParamCapacity(const Stmt *stmt);
DRV_ParamInfo *StmtParamInfoRows(Stmt *stmt);
