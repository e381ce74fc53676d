// Data at execution: SQLParamData and SQLPutData for parameters (SQLExecute,
// SQLExecDirect) and bound columns (SQLSetPos, SQLBulkOperations) whose
// length asks for their value at execution.
#pragma once

#include <sql.h>

#include <cstdint>

struct Stmt;
struct ParamBinding;
struct ColBinding;

// Where a statement's data at execution stands (Stmt::dae_state).
enum DaeState : int16_t {
  DAE_NONE = 0,         // none under way
  DAE_PARAMS = 1,       // parameters: values still to come
  DAE_SETPOS = 2,       // SQLSetPos columns: values still to come
  DAE_BULK = 3,         // SQLBulkOperations columns (a listed set): values still to come
  DAE_PARAMS_DONE = 7,  // parameters: every value given, the next SQLParamData executes
  DAE_SETPOS_DONE = 8,  // SQLSetPos: every value given, the next SQLParamData runs it
  DAE_BULK_DONE = 9,    // SQLBulkOperations: every value given, the next SQLParamData runs it
};

SQLRETURN API_ParamData(Stmt *stmt, SQLPOINTER *token);
SQLRETURN API_PutData(Stmt *stmt, SQLPOINTER data, SQLLEN length);

// Appends one piece to the value of parameter set `row`: 0 or a driver
// error code. SQL_NULL_DATA makes the value NULL (the data pointer may be
// null then); a fixed-size C type takes its full size whatever the length.
int32_t ParamPutPiece(ParamBinding *binding, const void *data, SQLLEN length, uint64_t row);
// The same for bound column values of rowset row `row` (SQLSetPos and
// SQLBulkOperations).
int32_t ColPutPiece(ColBinding *binding, const void *data, SQLLEN length, uint64_t row);
