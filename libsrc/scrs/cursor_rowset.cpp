// Rowset fetches of scrollable cursors: the placement of a rowset in a
// result of known size, and the static cursor, served from the cache of
// its whole result.
#include "dataxchg/rowblock.h"
#include "scrs/added_rows.h"
#include "scrs/cursor_ctx.h"
#include "scrs/static_cursor.h"
#include "util/dataset.h"

int32_t scs_p_PlaceRowset(ScsRequest *scs, int32_t start, int32_t count, int32_t *first) {
  int32_t row = 0;
  const int32_t rc = SCS_RowsetStart(start, count, scs->rowset_size, &row);
  if (rc) {
    SCS_SetPosition(scs, rc == E_BEFORE_START ? SCS_POS_BEFORE : SCS_POS_AFTER);
    return rc;
  }
  scs->first_row = row;
  *first = row - 1;
  return 0;
}

int32_t scs_p_FetchStatic(ScsRequest *scs, RowBlock *rb, int32_t start) {
  ScsCursorCtx *x = scs->cursor;
  int32_t rc = 0;
  if (!(scs->flags & SCS_F_RESULT_CACHED) && (rc = scs_p_CacheResult(scs)) != 0) return rc;
  const int32_t count = scs->row_count < 0 ? 0 : scs->row_count;
  // A rowset past the result's rows is one of rows added (SQL_FETCH_BOOKMARK).
  if (start > count && scs_p_NamesAddedRow(scs, start)) return scs_p_FetchAdded(scs, rb, start);
  int32_t s = 0;
  if ((rc = scs_p_PlaceRowset(scs, start, count, &s)) != 0) return rc;
  rc = SS_GetRows(x->ssd, s, rb->n, &rb->rows);
  if (rc) return rc;
  for (int32_t i = 0; i < rb->rows->rows && i < rb->n; i++) rb->status[i] = 0;
  return 0;
}
