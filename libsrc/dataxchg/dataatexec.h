// Data at execution: SQLParamData and SQLPutData for parameters (SQLExecute,
// SQLExecDirect) and bound columns (SQLSetPos, SQLBulkOperations) whose
// length asks for their value at execution.
#pragma once

#include <sql.h>

#include <cstdint>

struct Stmt;
struct ParamBinding;
struct ColBinding;

SQLRETURN API_ParamData(Stmt *stmt, SQLPOINTER *token);
SQLRETURN API_PutData(Stmt *stmt, SQLPOINTER data, SQLLEN length);

// Appends one piece to the value of parameter set `row`: 0 or a driver
// error code. SQL_NULL_DATA makes the value NULL (the data pointer may be
// null then); a fixed-size C type takes its full size whatever the length.
int32_t ParamPutPiece(ParamBinding *binding, const void *data, SQLLEN length, uint64_t row);
// The same for bound column values of rowset row `row` (SQLSetPos and
// SQLBulkOperations).
int32_t ColPutPiece(ColBinding *binding, const void *data, SQLLEN length, uint64_t row);
