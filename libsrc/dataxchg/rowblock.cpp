// The rowset buffer (see rowblock.h).
#include "dataxchg/rowblock.h"

#include <sqlext.h>

#include <cstdlib>

#include "util/dataset.h"
#include "util/errcodes.h"

int RowBlockNew(RowBlock **out, int32_t n) {
  if (!out || n <= 0) return E_GENERAL;
  // The memory must be zeroed: RowBlockInit begins by clearing the block, which would otherwise
  // release garbage pointers.
  RowBlock *rb = static_cast<RowBlock *>(calloc(1, sizeof(RowBlock)));
  if (!rb) return E_NO_MEMORY;
  int rc = RowBlockInit(rb, n);
  if (rc != 0) {
    RowBlockFree(&rb);
    return rc;
  }
  *out = rb;
  return 0;
}

int RowBlockInit(RowBlock *rb, int32_t n) {
  if (!rb || n <= 0) return E_GENERAL;
  RowBlockClear(rb);
  rb->status = static_cast<int16_t *>(calloc(static_cast<size_t>(n), sizeof(int16_t)));
  if (!rb->status) return E_NO_MEMORY;
  rb->rows = static_cast<Dataset *>(calloc(1, sizeof(Dataset)));
  if (!rb->rows) {
    free(rb->status);
    rb->status = nullptr;
    return E_NO_MEMORY;
  }
  // The zeros from calloc would read as SQL_ROW_SUCCESS, so every row is marked as absent until a
  // status is stored.
  for (int32_t i = 0; i < n; ++i) rb->status[i] = SQL_ROW_NOROW;
  int rc = ds_init(rb->rows, 0);
  if (rc != 0) {
    // Only the struct is freed; nulling the pointer keeps a later RowBlockClear from releasing a
    // Dataset whose initialisation failed.
    free(rb->rows);
    rb->rows = nullptr;
    free(rb->status);
    rb->status = nullptr;
    return rc;
  }
  // Set last, so a failed re-initialisation leaves the old n beside null pointers.
  rb->n = n;
  return 0;
}

void RowBlockClear(RowBlock *rb) {
  if (!rb) return;
  if (rb->rows) {
    ds_release(rb->rows);
    free(rb->rows);
    rb->rows = nullptr;
  }
  free(rb->status);
  rb->status = nullptr;
}

void RowBlockFree(RowBlock **prb) {
  if (!prb) return;
  if (*prb) {
    RowBlockClear(*prb);
    free(*prb);
  }
  *prb = nullptr;
}
