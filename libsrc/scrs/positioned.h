// Positioned operations of the cursor library: rows of the current rowset
// changed, deleted or added (SQLSetPos SQL_UPDATE, SQL_DELETE, SQL_ADD)
// through generated UPDATE, DELETE and INSERT statements on the first
// auxiliary request that name each row by its key values, under the
// cursor's concurrency (by values: conc_values.h); UPDATE and DELETE ...
// WHERE CURRENT OF a cursor of another statement.
//
// Identifiers are quoted with the connection's quote character (embedded
// quote characters doubled), SET and INSERT columns are the result
// columns' base columns, never their labels, and every value travels as a
// parameter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scrs/conc_values.h"
#include "scrs/rowset_keys.h"

struct Dataset;
struct DRV_ParamInfo;
struct ScsRequest;
struct ScsCursorCtx;

// An updatable static cursor (lock or values concurrency): its rows come
// from the cache filled at execution, and each row is named by the key
// columns the statement selects. Finds them among the result columns at
// preparation (E_NO_KEY_COLUMNS when one is not selected, or is a
// single-precision column whose rows come as text, which names no row
// exactly).
int32_t scs_p_StaticColumns(ScsRequest *scs);
// Keeps the keys of a static rowset just fetched.
int32_t scs_p_StaticRowset(ScsRequest *scs, const Dataset *rows);
// The key columns, in key order, of rows of an updatable static cursor's
// result (*out the caller's).
int32_t scs_p_StaticKeyRows(ScsRequest *scs, const Dataset *rows, Dataset **out);

// One row of a change through the cursor: rowset row q (0-based; outside
// the rowset, the row gets SQL_ROW_ERROR), the row of the values Dataset
// that holds its new values (or its ignore flag), and its entry in the
// status array.
struct ScsRowChange {
  int32_t q;
  int32_t vrow;
  int32_t slot;
};
// Updates (with the values of `columns`) or deletes rows of the result
// named by bookmark, wherever they are, by their keys, under the cursor's
// concurrency: rk holds their key rows (q indexes rk as a rowset row would;
// rk.status, when given, their key statuses, updated in place; a q outside
// rk names no row: SQL_ROW_ERROR, S1111) and bookmarks[q] the bookmark of
// key row q; st[slot] receives each row's status. Under concurrency by
// values each row must still hold the values the cursor last read it with,
// under row versions the version it delivered; a row changed since is left
// as it is (SQL_ROW_ERROR). An update sets in each row the columns whose
// cell is not DS_SKIP_IND: a row that sets none is in error (21S02), as is
// a row one of whose values data exchange refused (its code). The answer
// is the rows' (see Outcome in positioned.cpp): 0; an error code when the
// only row, or every row, failed; E_NO_ROWS_UPDATED or E_CURSOR_CONFLICT
// when the only row was left as it was; E_ROW_ERROR when some of several
// were in error (failed or left as they were).
int32_t scs_p_ChangeBookmarkedRows(ScsRequest *scs, bool del, const ScsRowsetKeys &rk,
                                   const int32_t *bookmarks, const std::vector<ScsRowChange> &rows,
                                   bool many, uint16_t *st, const Dataset *values,
                                   const uint16_t *columns, uint16_t ncols);

// Locks the rows of the rowset just fetched (`rows` its size) under lock
// concurrency for an agent that cannot lock with " FOR UPDATE": each row
// present (read or updated through the cursor) is updated to its own key
// values by "UPDATE table SET k = ? WHERE k = ?". 0; E_ROW_ERROR (01S01)
// when a row could not be locked (it is gone, or the server changed no row).
int32_t scs_p_LockRows(ScsRequest *scs, int32_t rows);

// A positioned operation on rowset row `row` (SCS_POS_ALL: every row):
// SQL_UPDATE and SQL_ADD with the new values (one row per rowset row, or
// one row; a first indicator of DS_IGNORE_IND marks a row to leave alone,
// a cell of DS_SKIP_IND a column an updated row leaves alone) of the
// result columns in `columns`, SQL_DELETE with one flag row per rowset
// row. *statuses receives a malloc'ed SQL_ROW_* status per row (the caller
// frees it), *count their number, whenever the answer is the rows' (as
// scs_p_ChangeBookmarkedRows answers; an add answers no conflicts); a
// failure of the whole operation hands out none. The values and the column
// list stay the caller's. E_NOT_CAPABLE for other operations.
int32_t scs_p_SetPosRows(ScsRequest *scs, int32_t row, uint16_t op, uint16_t **statuses,
                         int32_t *count, const Dataset *values, const uint16_t *columns,
                         uint16_t column_count);

// The cursor's generated changes of rows (SQLSetPos, SQLBulkOperations)
// run on a request of their own, where the last statement prepared stays
// prepared for the cursor's life: a row whose statement has the same text
// (the same shape: table, columns set, condition) sends only its execution.
// A statement that failed is prepared again for the next row, as after a
// lost connection (the agent runs a statement of an ended session as text
// in the new one). Forgets it and frees the request (the cursor closes,
// or the statement goes); a null cursor does nothing.
void scs_p_ForgetChangeStatement(ScsCursorCtx *x);

// Prepares a positioned UPDATE or DELETE (WHERE CURRENT OF a cursor):
// *positioned tells whether the text is one; the agent prepares a stand-in
// with the statement's own parameter markers, the statement is kept
// analysed for its execution. 0 or the agent's failure.
int32_t scs_p_PreparePositioned(ScsRequest *scs, const char *text, bool *positioned);
// Whether the request holds a positioned UPDATE or DELETE.
bool scs_p_IsPositioned(const ScsRequest *scs);
// Executes it: the cursor it names must be a keyed cursor of another
// statement of the same connection over the same table, on a row of its
// rowset; that row is changed by its key (and under concurrency by values
// only while it holds the values read). 34000 for an unknown cursor (or
// one over another table), 24000 for a cursor without a current row,
// HY109 for a deleted row, IM917 for parameter arrays.
int32_t scs_p_ExecutePositioned(ScsRequest *scs);
