// The static cursor's record (see static_cursor.h).
#include "scrs/static_cursor.h"

#include <cstdlib>

#include "util/dataset.h"
#include "util/errcodes.h"
#include "util/ulog.h"
#include "util/utalloc.h"

namespace {
// Negative, so it cannot be mistaken for a row number, and distinct from the -1 by which a caller
// asks for a sequential read.
constexpr int32_t kEnd = -2;  // next_row once a sequential read came back short
}  // namespace

int SS_Alloc(SSD **out) {
  if (!out) return E_GENERAL;
  SSD *ssd = static_cast<SSD *>(ut_calloc(1, sizeof(SSD)));
  if (!ssd) return E_NO_MEMORY;
  DSC_Init(&ssd->cache);
  ssd->rows = static_cast<Dataset *>(ut_calloc(1, sizeof(Dataset)));
  if (!ssd->rows) {
    free(ssd);
    *out = nullptr;
    return E_NO_MEMORY;
  }
  *out = ssd;
  // The record is already in *out, so when ds_init fails the caller still holds something to pass
  // to SS_Free.
  return ds_init(ssd->rows, 0);
}

void SS_Close(SSD *ssd) {
  if (!ssd) return;
  // Only the contents go; the Dataset struct stays allocated because SS_GetRsltSet fills it again
  // right after closing.
  ds_release(ssd->rows);
  DSC_Close(&ssd->cache);
  ssd->next_row = 0;
  ssd->window_start = 0;
}

void SS_Free(SSD **ssd) {
  if (!ssd || !*ssd) return;
  SS_Close(*ssd);
  free((*ssd)->rows);
  free(*ssd);
  *ssd = nullptr;
}

int SS_GetRsltSet(SSD *ssd, const DRV_OpTableRef *optable, uint32_t req, int32_t *row_count) {
  if (!ssd) return E_GENERAL;
  // DSC_Fill must start from a closed cache, and closing also puts next_row back to 0, which
  // clears an end mark left by the previous result.
  SS_Close(ssd);
  int rc = DSC_Fill(&ssd->cache, optable, req, ssd->rows, row_count);
  if (rc) {
    ulog_print(ULOG_ERROR, __FILE__, __LINE__, "SS_GetRsltSet: Could not fill dataset cache");
    return rc;
  }
  // After a spill no row is held yet. Left at 0, the window start would claim that rows from 0 on
  // are already there.
  if (ssd->cache.state == DSC_SPILLED) ssd->window_start = -1;
  return 0;
}

namespace {

// Rows c .. c + n - 1 of a result held whole (those that exist, *got of
// them) copied into *out.
int copy_resident(SSD *ssd, int32_t c, int32_t n, Dataset **out, int32_t *got) {
  const Dataset *res = ssd->rows;
  // With 10 rows held from row 0, a request for 5 rows from row 8 leaves avail = 2, so m is 2; a
  // start beyond the end gives a negative count, taken as 0.
  int64_t avail = (int64_t)res->rows + ssd->window_start - c;
  if (avail < 0) avail = 0;
  const int32_t m = avail < n ? (int32_t)avail : n;
  // Noted before ds_reshape can fill in *out, so that a failed copy frees only a Dataset made here
  // and never the caller's own.
  const bool created = *out == nullptr;
  int rc = ds_reshape(out, res, m);
  if (rc) return rc;
  Dataset *ds = *out;
  for (int32_t i = 0; i < m; i++) {
    rc = ds_put_row(ds, ssd->rows, i, c + i - ssd->window_start, 0);
    if (rc) {
      ds_release(ds);
      if (created) {
        free(ds);
        *out = nullptr;
      }
      return rc;
    }
  }
  *got = m;
  return 0;
}

}  // namespace

int SS_GetRows(SSD *ssd, int32_t first, int32_t n, Dataset **out) {
  if (!ssd || !out || n < 0 || first < -1) return E_GENERAL;
  // The end mark has to be caught before c is worked out, or -2 would be passed on as a row
  // number.
  if (ssd->next_row == kEnd || n == 0) {
    if (!*out) {
      *out = static_cast<Dataset *>(ut_calloc(1, sizeof(Dataset)));
      if (!*out) return E_NO_MEMORY;
    }
    ds_release(*out);
    return 0;
  }
  const int32_t c = first == -1 ? ssd->next_row : first;
  int32_t m = 0;
  if (ssd->cache.state == DSC_SPILLED) {
    // Rows of the files are decoded straight into the caller's Dataset.
    int rc = DSC_GetRows(&ssd->cache, c, n, &ssd->window_start, out, &m);
    if (rc) return rc;
  } else {
    int rc = copy_resident(ssd, c, n, out, &m);
    if (rc) return rc;
  }
  // A full sequential read moves on by n, a short one sets the end mark. Reading 10 rows by 4 goes
  // 0, 4, 8, then gets 2 rows and ends; with exactly 8 rows the end shows only on a third, empty
  // read.
  if (first == -1)
    ssd->next_row = m == n ? ssd->next_row + n : kEnd;
  else
    ssd->next_row = first;
  return 0;
}
