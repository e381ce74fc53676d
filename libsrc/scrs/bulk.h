// Bulk operations by bookmark (SQLBulkOperations): the rows a keyset-driven
// or static cursor names by their bookmarks (1-based row numbers of its
// result) are updated, deleted or fetched again through generated
// statements that select each row by its key values.
#pragma once

#include <cstdint>
#include <string>

#include "drv_mys/drv_optable.h"
#include "scrs/rowset_keys.h"

struct Dataset;
struct RowBlock;
struct ScsRequest;
struct ScsCursorCtx;

// The DRV_BulkOperations slot. SQL_UPDATE_BY_BOOKMARK sets the listed
// result columns (ascending 1-based numbers) of each row to the row of
// `values` of the same place; SQL_DELETE_BY_BOOKMARK deletes the rows;
// SQL_FETCH_BY_BOOKMARK reads them again into a new block (*rowset), in
// the order of the bookmarks. A bookmark names any row of the result,
// inside the current rowset or not. *statuses (malloc'ed, one per bookmark,
// the caller frees it) says what became of each row; `values` and `columns`
// are the library's from the call on. 0; E_NO_ROWS_UPDATED or
// E_CURSOR_CONFLICT (the only row left as it was: changed or gone since it
// was read, or its key names several rows); the row's own error when the
// only row, or every row, failed; E_ROW_ERROR (rows of several in error,
// among them those of bookmarks that name no row of the result, each of
// which gets SQL_ROW_ERROR and an HY111 message; a fetch hands out its
// block); E_BAD_BOOKMARK (no bookmark names a row), E_INVALID_ARG (unknown
// request),
// E_GENERAL (SQL_ADD, no bookmarks, an update without values), or the
// failure of a step that concerns every row. A read-only cursor's changes
// are refused by the statement before they come here.
int32_t scs_BulkOperations(DRV_Handle req, uint16_t op, const int32_t *bookmarks, uint16_t count,
                           Dataset *values, const uint16_t *columns, uint16_t column_count,
                           uint16_t **statuses, uint16_t *status_count, RowBlock **rowset);

// "k1 = ? AND k2 = ?" over the cursor's key columns, each name quoted, each
// marker as KS_KeyMarker makes it.
std::string scs_p_KeyCondition(const ScsCursorCtx *x);

// The key rows of the bookmarked rows, one row per bookmark in the order
// given (the keyset's layout); *valid[i] is false (and row i empty) for a
// bookmark outside the keyset. E_GENERAL without a keyset or bookmarks,
// E_BAD_BOOKMARK when none is inside it.
int32_t scs_p_KeyRowsByBookmark(ScsRequest *scs, const int32_t *bookmarks, uint16_t count,
                                Dataset **out, bool *valid);
