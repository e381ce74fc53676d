// The rowset buffer: one fetched rowset, its rows in a Dataset and one row
// status per row. The cursor library makes one per rowset and keeps it as the
// current rowset of the statement's cursor state, which owns it; data
// exchange reads it into bound buffers.
#pragma once

#include <cstdint>

struct Dataset;

struct RowBlock {
  int16_t *status;  // n statuses (SQL_ROW_SUCCESS ...), preset SQL_ROW_NOROW
  Dataset *rows;    // row i of the Dataset is row i + 1 of the rowset
  int32_t n;        // rows the block was made for (rowset size at the fetch)
};

// Makes a block for n rows. 15 for a null out pointer or n <= 0, 16 when
// memory runs out; *out is set only on success.
int RowBlockNew(RowBlock **out, int32_t n);

// (Re-)initialises a block for n rows: old rows and statuses are released,
// every status becomes SQL_ROW_NOROW and the Dataset has no columns.
// E_GENERAL for a null block or n <= 0; E_NO_MEMORY when memory runs out
// (both pointers then null).
int RowBlockInit(RowBlock *rb, int32_t n);

// Releases the rows and the statuses (n stays). Nothing for a null block.
void RowBlockClear(RowBlock *rb);

// Frees the block *prb points at, if any, and nulls the pointer.
void RowBlockFree(RowBlock **prb);
