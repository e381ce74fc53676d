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
// Whether SQLParamData and SQLPutData leave the statement's values to the
// agent: it collects them itself (cn_hasV2DAE) and no bulk update
// is under way (data exchange gathers a bulk update's values for every
// agent).
bool AgentCollectsDAE(const Stmt *stmt);
SQLRETURN API_PutData(Stmt *stmt, SQLPOINTER data, SQLLEN length);

// Data exchange gathers the pieces itself (agents without cn_hasV2DAE).
SQLRETURN ParamDataClassic(Stmt *stmt, SQLPOINTER *token);
SQLRETURN PutDataClassic(Stmt *stmt, SQLPOINTER data, SQLLEN length);

// The agent collects the values (cn_hasV2DAE): SQLParamData asks it which
// value it wants next (DRV_ParamData) and ends the execution or the
// positioned operation once it wants none; SQLPutData hands every piece to
// it at once (DRV_PutData) in the cell type of the value's C type.
SQLRETURN ParamDataAgentCollects(Stmt *stmt, SQLPOINTER *token);
SQLRETURN PutDataAgentCollects(Stmt *stmt, SQLPOINTER data, SQLLEN length);
// Narrows a 16-bit character piece (cell type DS_WCHAR) into the ANSI code
// page, in place: *buffer is replaced by the narrow text, *size becomes its
// byte count and *cell_type DS_CHAR. Other cell types are left alone.
// 0, or E_NO_MEMORY with the piece unchanged.
int32_t NarrowPiece(void **buffer, uint32_t *size, uint32_t *cell_type);

// Appends one piece to the value of parameter set `row`: 0 or a driver
// error code. SQL_NULL_DATA makes the value NULL (the data pointer may be
// null then); a fixed-size C type takes its full size whatever the length.
int32_t ParamPutPiece(ParamBinding *binding, const void *data, SQLLEN length, uint64_t row);
// The same for bound column values of rowset row `row` (SQLSetPos and
// SQLBulkOperations).
int32_t ColPutPiece(ColBinding *binding, const void *data, SQLLEN length, uint64_t row);
