// The static cursor's record: the snapshot of a result read once into a
// dataset cache, from which every later read, sequential or positioned, is
// served.
#pragma once

#include <cstdint>

#include "scrs/static_cache.h"

struct Dataset;
struct DRV_OpTableRef;

struct SSD {
  Dataset *rows;         // the whole result when it did not spill, else empty
  int32_t window_start;  // row number of the first row held (in rows, or undecoded in the
                         // cache's bytes once spilled); -1 when nothing is held
  int32_t next_row;      // where the next sequential read starts; -2 at the end
  DSC cache;
};

// A new, empty record (E_GENERAL for a null out pointer, E_NO_MEMORY
// when memory runs out).
int SS_Alloc(SSD **out);
// Back to empty: resident rows released, cache files closed and deleted.
void SS_Close(SSD *ssd);
// SS_Close, then frees the record; *ssd becomes null.
void SS_Free(SSD **ssd);
// Reads the whole result of the executed agent request into the cache;
// *row_count is the number of rows (also on failure: the rows read).
int SS_GetRsltSet(SSD *ssd, const DRV_OpTableRef *optable, uint32_t req, int32_t *row_count);
// Copies up to n rows into *out, from row `first` (0-based) or, with -1,
// from the sequential position. *out is created when null, else replaced;
// the caller owns it. Past the end the Dataset comes back empty.
int SS_GetRows(SSD *ssd, int32_t first, int32_t n, Dataset **out);
