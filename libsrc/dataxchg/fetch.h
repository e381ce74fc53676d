// Fetching rows and rowsets into bound buffers (SQLFetch, SQLFetchScroll,
// SQLExtendedFetch) and reading the current row's values (SQLGetData).
//
// Two row sources: the statement's row storage, a Dataset refilled block
// by block through the agent's DRV_FetchBlock, from which single rows are
// handed out; and the current rowset (a RowBlock kept by the cursor state)
// for larger rowsets and scrolling. The cursor library makes rowsets of
// scrollable cursors; a forward-only rowset is made here from the blocks
// the agent delivers when the operation table has no rowset fetch.
//
// Bodies answer an ODBC return code with the driver error code in the
// statement's error word.
#pragma once

#include <sql.h>

#include <cstdint>

#include "dataxchg/getcolumn.h"

struct Stmt;

// Fills a delivery view of the statement (error word, piecewise state,
// descriptions, hooks); done once per fetch or SQLGetData.
void DxViewInit(Stmt *stmt, DxStmtView *view);
// Delivers the value of `row` of `ds` for the binding (GetColumnView over
// the statement's view).
int16_t GetColumn(Stmt *stmt, uint32_t row, ColBinding *b, const Dataset *ds);

// Moves the bound columns' addresses by the ARD's bind offset, when one is
// set (the bindings' pointers become the records' pointers + the offset).
void StmtRebaseBoundCols(Stmt *stmt);
// Writes marks[i] into row i of the bound bookmark column as a fetch writes
// a bookmark (its length/indicator too), for the count rows given; a row of
// mark -1 is left as it is. SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (01004, a
// bookmark cut by its buffer) or SQL_ERROR, the code in the error word.
SQLRETURN StmtPutBookmarks(Stmt *stmt, const int32_t *marks, int32_t count);

// Refills the row storage with the next block: 0, or -1 with the code in
// the statement's error word.
int16_t StmtFetchBlock(Stmt *stmt);
// ODBC 2 SQLFetch: one row into the bound columns.
SQLRETURN StmtFetchV2(Stmt *stmt);
// ODBC 3 forward fetch of one row (rowset size 1).
SQLRETURN StmtFetchOne(Stmt *stmt);
SQLRETURN DoFetchScroll(Stmt *stmt, int16_t orientation, SQLLEN offset);
SQLRETURN DoExtendedFetch(Stmt *stmt, uint16_t orientation, SQLLEN row, SQLULEN *rows_fetched,
                          SQLUSMALLINT *statuses);
// Copies the current rowset into the bound buffers: every row (row 0) or
// row k only; operation DX_OP_FETCH for a fetch, DX_OP_BOOKMARK_FETCH for
// the rows SQLBulkOperations fetched by bookmark (whose bookmarks are the
// application's own, left as they are), else the SQLSetPos operation.
constexpr int32_t DX_OP_FETCH = -1;
constexpr int32_t DX_OP_BOOKMARK_FETCH = -2;
SQLRETURN RowsetToBoundCols(Stmt *stmt, SQLUSMALLINT *statuses, uint32_t row, int32_t operation);

// SQLGetData's worker.
SQLRETURN StmtGetData(Stmt *stmt, uint16_t column, int16_t ctype, SQLPOINTER data, SQLLEN buflen,
                      SQLLEN *len_ind);
// The next piece of a value the agent keeps (cell indicator DS_KEPT_IND) into the
// statement's piecewise state: 0 or a driver error code (E_NO_DATA_FOUND
// when the value is exhausted).
int32_t StmtGetLongData(Stmt *stmt, SQLLEN request);
// Frees a piece the state owns.
void LongDataClear(GetDataState *gds);

// Entry-point bodies.
SQLRETURN API_Fetch(Stmt *stmt);
SQLRETURN API_FetchScroll(Stmt *stmt, SQLSMALLINT orientation, SQLLEN offset);
SQLRETURN API_ExtendedFetch(Stmt *stmt, SQLUSMALLINT orientation, SQLLEN row, SQLULEN *rows_fetched,
                            SQLUSMALLINT *statuses);
SQLRETURN API_GetData(Stmt *stmt, SQLUSMALLINT column, SQLSMALLINT ctype, SQLPOINTER data,
                      SQLLEN buflen, SQLLEN *len_ind);
