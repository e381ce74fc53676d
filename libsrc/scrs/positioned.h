// Positioned operations of the cursor library: rows of the current rowset
// changed, deleted or added (SQLSetPos SQL_UPDATE, SQL_DELETE, SQL_ADD)
// through generated UPDATE, DELETE and INSERT statements on the first
// auxiliary request that name each row by its key values; optimistic
// concurrency by values; UPDATE and DELETE ... WHERE CURRENT OF a cursor
// of another statement.
//
// Concurrency values: under SQL_CONCUR_VALUES every rowset fetch reads the
// compared columns of the updated table again by the rowset's keys (on the
// second auxiliary request) into the context's values (conc_vals, one row
// per rowset row found, conc_place mapping rowset rows to them). A
// positioned UPDATE or DELETE then requires each compared column to hold
// the value read (or to be NULL) in its WHERE clause, so a row another
// user changed meanwhile is not touched. The values read must be those the
// application was shown: the read that shows a row and the read of its
// values are two statements, and under autocommit (or at READ COMMITTED)
// another user's change may be committed between them; a row whose values
// read differ from those shown keeps none, and a change of it is in
// conflict until the row is shown again. A static cursor, which shows its
// rows as its result held them at execution, holds each row to what it
// showed however the cursor came back to it. Bulk operations use the same
// values through scs_p_OptConcCondition.
//
// Identifiers are quoted with the connection's quote character (embedded
// quote characters doubled), SET and INSERT columns are the result
// columns' base columns, never their labels, and every value travels as a
// parameter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Dataset;
struct DRV_ParamInfo;
struct ScsRequest;
struct ScsCursorCtx;

// The key rows of the current rowset: the rowset's row q has key row
// first + q of `keys` (q < n); `status` (null for dynamic cursors, which
// keep none) holds the key status of rowset row q at status[q].
struct ScsRowsetKeys {
  const Dataset *keys;
  int32_t first;
  int32_t n;
  int16_t *status;
};
// `rows` is the size of the rowset fetched. False when the cursor has no
// keyed rowset.
bool scs_p_RowsetKeys(ScsRequest *scs, int32_t rows, ScsRowsetKeys *out);

// The compared columns of the updated table, from the table columns the
// preparation read (long columns already left out), or with
// column-description mode 2 from the statement's select columns: every
// column but the key columns (the key condition compares them) and
// single-precision ones (a FLOAT read back as text does not compare equal
// to itself).
int32_t scs_p_OptConcColumns(ScsRequest *scs);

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

// Reads the concurrency values of the rows of the rowset just fetched
// (`rows` its size). Under concurrency by values each row is held to the
// values the application last saw of it: `shown` are the rows the fetch
// gave it (null when the values are read for another reason); a row
// changed since it was shown keeps no values, so a change through the
// cursor finds it in conflict.
int32_t scs_p_GetOptConcColVals(ScsRequest *scs, int32_t rows, const Dataset *shown = nullptr);
// Reads them again for the rowset rows in `which` only, keeping the others
// as read before: after the rows were updated through the cursor (the
// values it wrote), or after they were read again and shown to the
// application (`shown`, rowset row q at its row q - first): a row read
// here with values other than those shown changed in between and keeps
// none.
int32_t scs_p_RefreshOptConcVals(ScsRequest *scs, const std::vector<int32_t> &which,
                                 const Dataset *shown = nullptr, int32_t first = 0);
// Drops the concurrency values.
void scs_p_FreeOptConcVals(ScsCursorCtx *x);

// The condition that rowset row q still holds its concurrency values:
// " AND col = ?" for each value, " AND col IS NULL" for each NULL; the
// values in a one-row parameter Dataset (*params, null when none) and their
// descriptions appended to *info. E_ROW_ERROR when the row had no values
// (it was gone when the rowset was read).
int32_t scs_p_OptConcCondition(ScsRequest *scs, int32_t q, std::string *cond, Dataset **params,
                               std::vector<DRV_ParamInfo> *info);

// Under concurrency by values a cursor whose rows have numbers (static,
// keyset-driven over the whole result) also keeps, per row it read, a
// digest of the compared values it read them with, so that a change by
// bookmark of a row outside the current rowset can tell whether another
// user changed it since. Forgotten with the result.
void scs_p_ForgetSeenValues(ScsCursorCtx *x);
// Reads the compared values of the rows whose keys rk holds again and
// remembers them as read (bookmarks[q]: the bookmark of key row q), after
// the rows were fetched by bookmark (`shown`: the rows the fetch read, row
// q that of key row q; one whose values read differ changed in between and
// is remembered so: a change of it by bookmark is in conflict).
void scs_p_RememberRows(ScsRequest *scs, const ScsRowsetKeys &rk, const int32_t *bookmarks,
                        const Dataset *shown);
// The select list that reads the compared values (one item per compared
// column, in their order; empty when there is none), for a statement that
// reads them beside others.
std::string scs_p_ComparedList(const ScsCursorCtx *x);
// Remembers values read so (the compared values in the first columns of
// `vals`) as those the cursor last read the rows with: row rows[q] of vals
// for the row of bookmarks[q] (-1: none).
void scs_p_RememberValues(ScsRequest *scs, const int32_t *bookmarks, const Dataset *vals,
                          const std::vector<int32_t> &rows);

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
