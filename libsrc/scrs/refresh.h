// Rows read again from the server: SQLSetPos(SQL_REFRESH) on keyset-driven,
// mixed and dynamic cursors, and the changes other users made that
// keyset-driven and mixed cursors tell by SQL_ROW_UPDATED.
//
// A keyset-driven or mixed cursor that keeps no row versions in BRWRVC
// keeps, for every row it delivers, a digest of the row's values as
// delivered. A row delivered again (by a fetch or a refresh) whose values
// differ from the ones kept comes back SQL_ROW_UPDATED, once; the new
// values are kept. The digests live as long as the result: a keyset-driven
// cursor keeps one per row of its keyset, a mixed one per key (the rows of
// its current window only, once there are many).
#pragma once

#include <cstdint>

struct Dataset;
struct ScsRequest;
struct ScsCursorCtx;
struct ScsRowsetKeys;

// Whether the cursor tells other users' changes by the values it kept
// (keyset-driven and mixed cursors without row versions).
bool scs_p_TellsChanges(const ScsRequest *scs);

// Compares the rows of a rowset just read with the values kept for them:
// row j of `rows` is rowset row q0 + j of the keys `rk`. A row whose status
// is SQL_ROW_SUCCESS and whose values changed since they were kept gets
// SQL_ROW_UPDATED in status[j]; every row read (status SQL_ROW_SUCCESS or
// SQL_ROW_UPDATED) has its values kept. Other rows are left alone. 0 or
// E_NO_MEMORY.
int32_t scs_p_CheckChanges(ScsRequest *scs, const ScsRowsetKeys &rk, int32_t q0,
                           const Dataset *rows, int16_t *status, int32_t n);

// Forgets the values kept (a new result, a closed cursor).
void scs_p_ForgetChanges(ScsCursorCtx *x);

// SQLSetPos(SQL_REFRESH) on rowset row `row` (SCS_POS_ALL: every row of the
// rowset fetched) of a keyset-driven, mixed or dynamic cursor: the rows are
// read again by their keys, with the values kept for optimistic
// concurrency, the row versions and the values kept for telling changes.
// `rows` holds one flag row per rowset row (one row for a single row); a
// first indicator of DS_IGNORE_IND marks a row to leave alone. On success
// it is replaced by the rows read: row j is rowset row q0 + j (the row
// named, or the rowset's first); a row that is gone or was left alone
// holds nothing to deliver. *statuses receives a malloc'ed status per row (the caller frees
// it), *count their number: SQL_ROW_SUCCESS, SQL_ROW_UPDATED for a row
// that changed since it was delivered (where the cursor tells it),
// SQL_ROW_DELETED for a row that is gone (a row the cursor knew deleted
// stays so). E_NOT_CAPABLE for a static or forward-only cursor (its rows
// come from its cache), 24000 without a rowset, HY107 for a row outside it.
int32_t scs_p_RefreshRows(ScsRequest *scs, int32_t row, uint16_t **statuses, int32_t *count,
                          Dataset *rows);
