// Column and parameter bindings of a statement.
//
// Result columns: a list of BoundCol nodes in order of first binding (a
// rebound column keeps its place). Parameters: an array of ParamBinding
// slots (slot n-1 is parameter n) with one DRV_ParamInfo row per slot for
// the agent. Every binding made through SQLBindCol, SQLBindParameter or
// SQLSetParam is mirrored into the statement's current ARD, or APD and
// IPD; bindings are rebuilt from those descriptors when the application
// changes them there (StmtApplyARD, StmtApplyAPD).
//
// Functions returning int32_t answer 0 or a driver error code; those
// returning SQLRETURN answer SQL_SUCCESS or SQL_ERROR with the code in the
// statement's error word.
#pragma once

#include <sql.h>

#include <cstdint>

#include "dataxchg/ctypes.h"
#include "dataxchg/getcolumn.h"
#include "drv_mys/drv_optable.h"  // DRV_ParamInfo

struct Stmt;
struct Descr;

// One bound result column.
struct BoundCol {
  BoundCol *next;
  ColBinding b;
};

// One bound parameter.
struct ParamBinding {
  uint16_t number;     // 1..1024; 0 marks an unused slot
  int16_t ctype;       // SQL_C_*, SQL_C_DEFAULT already resolved
  SQLLEN default_len;  // SQL_NTS for CHAR, WCHAR and BINARY, else the C type's size
  int16_t sql_type;
  SQLULEN column_size;
  int16_t decimal_digits;
  SQLPOINTER data;     // ParameterValuePtr; also the token SQLParamData returns
  SQLLEN *length;      // StrLen_or_IndPtr
  SQLLEN *indicator;   // the same, or the APD's indicator pointer
  SQLLEN buffer_len;   // BufferLength; 0 for SQLSetParam
  int16_t param_type;  // SQL_PARAM_INPUT, _INPUT_OUTPUT, _OUTPUT
  uint64_t row_count;  // entries of the two per-row arrays
  void **pieces;       // per parameter row, the bytes SQLPutData gathered
  SQLLEN *piece_lens;
};

// Highest parameter number.
enum : uint16_t { MAX_PARAM_NUMBER = 1024 };

// SQLBindCol: binds (non-null data) or unbinds (null data) a column and
// mirrors it into the current ARD record. Column 0 is the bookmark column:
// only SQL_C_BINARY, SQL_C_UBIGINT or SQL_C_ULONG, only when the agent keeps
// bookmarks; its buffer length is BookmarkWidth's.
int32_t StmtBindCol(Stmt *stmt, uint16_t column, int16_t ctype, SQLPOINTER data, SQLLEN buflen,
                    SQLLEN *len_ind);
// The bytes one bookmark takes in the application's buffers (the stride of
// a column-wise bookmark array): 4 for SQL_C_ULONG (the fixed bookmark), 8
// for SQL_C_UBIGINT, the buffer length for SQL_C_BINARY (8, the size of the
// driver's bookmarks, when it is 0).
SQLLEN BookmarkWidth(int16_t ctype, SQLLEN buflen);
// Adds the binding's column or replaces its binding in place; 0 or E_NO_MEMORY.
int32_t StmtBindColAdd(Stmt *stmt, const ColBinding *b);
// Drops the column's node (nothing when the column is not bound).
void StmtBindColRemove(Stmt *stmt, uint16_t column);
// The binding of a column inside its node, or null.
ColBinding *StmtFindBoundCol(uint16_t column, Stmt *stmt);
// SQLFreeStmt(SQL_UNBIND): every column binding, and the implicit ARD's
// records after record 0. 0.
int32_t StmtUnbindCols(Stmt *stmt);

// SQLBindParameter's worker (the APD and IPD records are written too).
SQLRETURN StmtBindParameter(Stmt *stmt, uint16_t number, int16_t param_type, int16_t ctype,
                            int16_t sql_type, SQLULEN column_size, int16_t decimal_digits,
                            SQLPOINTER data, SQLLEN buflen, SQLLEN *length, SQLLEN *indicator);
// Stores a filled binding into its slot (growing the array), and its
// DRV_ParamInfo row; a changed row clears the descriptions-sent flag.
SQLRETURN StmtStoreParam(Stmt *stmt, const ParamBinding *pb);
// The slot of parameter `number` (1-based) within the capacity, else null.
// An unused slot has number 0.
ParamBinding *StmtGetParam(uint16_t number, Stmt *stmt);
// SQLFreeStmt(SQL_RESET_PARAMS): every parameter binding and the kept
// parameter data. The APD and IPD records are left as they are. 0.
int32_t StmtResetParams(Stmt *stmt);

// Per-row piece arrays of data at execution.
void FreeRowValues(void ***pieces, uint64_t count, SQLLEN **lens);
// Fresh arrays of paramset-size entries for every parameter slot; 0 or
// E_NO_MEMORY.
int32_t StmtAllocParamRows(Stmt *stmt);
// Fresh arrays for every bound column, as many entries as the larger of the
// rowset size and the row of the pending SQLSetPos; 0 or 16.
int32_t StmtAllocColRows(Stmt *stmt);

// Rebuilds the column bindings from `ard` (the statement's ARD in use): its
// header becomes the statement's bind type and rowset size, and every
// record with a data pointer becomes the binding of its column; columns
// whose record has none are unbound. The descriptor is not written.
int32_t StmtApplyARD(Stmt *stmt, Descr *ard);
// The same for parameters from `apd` and the statement's IPD: the APD's
// array size becomes the paramset size, the IPD gets at least as many
// records, and every APD record with a data, octet-length or indicator
// pointer becomes the binding of its parameter (the others are cleared).
int32_t StmtApplyAPD(Stmt *stmt, Descr *apd);
// Rebuilds the binding of one ARD record (0 = bookmark) or of one APD
// record (1-based), for a change of a single descriptor field.
int32_t StmtApplyARDRec(Stmt *stmt, Descr *ard, uint16_t column);
int32_t StmtApplyAPDRec(Stmt *stmt, Descr *apd, uint16_t number);

// Entry-point bodies.
SQLRETURN API_BindCol(Stmt *stmt, SQLUSMALLINT column, SQLSMALLINT ctype, SQLPOINTER data,
                      SQLLEN buflen, SQLLEN *len_ind);
SQLRETURN API_BindParameter(Stmt *stmt, SQLUSMALLINT number, SQLSMALLINT param_type,
                            SQLSMALLINT ctype, SQLSMALLINT sql_type, SQLULEN column_size,
                            SQLSMALLINT decimal_digits, SQLPOINTER data, SQLLEN buflen,
                            SQLLEN *len_ind);
SQLRETURN API_SetParam(Stmt *stmt, SQLUSMALLINT number, SQLSMALLINT ctype, SQLSMALLINT sql_type,
                       SQLULEN column_size, SQLSMALLINT decimal_digits, SQLPOINTER data,
                       SQLLEN *len_ind);
