// The dataset cache: a whole result read from the agent, held in one
// resident Dataset while it has at most 5000 rows, spilled into a pair of
// temporary files beyond that (every row in the data file, one 64-bit
// offset per row in the index file), from which windows of rows are read
// back into the resident Dataset as a cursor moves (DSC_GetWindow), or read
// back undecoded and decoded row by row straight into a caller's Dataset
// (DSC_GetRows). A spilling fill writes
// the files in large blocks; a read goes straight to the bytes of its rows
// (the index locates each row), so reading one row costs one row.
//
// The resident Dataset is the owner's: it passes it to every call with the
// row number of its first row (the window start, -1 when nothing is
// resident). The cache files are created exclusively with mode 0600, each
// in a private directory of unpredictable name under $TMPDIR (else /tmp),
// and file and directory are unlinked at once, so they vanish when the
// cache is closed or the process ends.
//
// Data file (integers little-endian): column count (4), row count (4),
// per column its DsType (4) and width (4), then the rows, each its cells in
// column order: the indicator as 4 bytes (-1 NULL), then the value only
// when the indicator is 0 (fixed types as units of 4 bytes, DS_REAL and
// DS_DOUBLE as stored, date and time parts as units, character and binary
// cells as the cell's bytes, counted and long cells as a length unit and
// their bytes). Index file: the data-file offset of each row, 8 bytes.
//
// Operations return 0 or a driver error code: E_GENERAL (bad arguments, a
// failed or refused file operation, a corrupt file), E_NO_MEMORY, or the
// agent's code of a failed fetch.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct Dataset;
struct DRV_OpTableRef;
// Rows of a spilled cache read back as the data file holds them (see
// DSC_GetRows); defined in static_cache.cpp.
struct DscRowBytes;

// Rows a cache keeps resident before it spills to its files.
constexpr int32_t DSC_SPILL_ROWS = 5000;
// Rows asked of the agent per block.
constexpr uint16_t DSC_BLOCK_ROWS = 200;

enum : int32_t {
  DSC_RESIDENT = 0,  // no files: every row is resident
  DSC_OPENED = 1,    // files open, first spill not yet written
  DSC_SPILLED = 2,   // every row is in the files
};

// Rows around the rows asked for that a jump decodes as well (half before
// them, half after), so that a near jump after it needs no read.
constexpr int32_t DSC_JUMP_ROWS = 16;

struct DSC {
  int32_t state;       // DSC_RESIDENT, DSC_OPENED, DSC_SPILLED
  FILE *data;          // the data file, or null
  FILE *index;         // the index file, or null
  uint32_t window;     // rows per window read on or back: 5000, grown to 2n for a request of n
  int32_t rows;        // rows in the files (DSC_SPILLED), else 0
  DscRowBytes *bytes;  // the rows DSC_GetRows read last, undecoded, or null
};

// State DSC_RESIDENT, no files, window 5000. Returns the cache.
DSC *DSC_Init(DSC *dsc);
// Closes (and so deletes) both files; state DSC_RESIDENT. The window stays.
void DSC_Close(DSC *dsc);
// Reads the whole result of the agent request through the table's
// DRV_FetchBlock into the resident Dataset, spilling into the files beyond
// 5000 rows (the resident Dataset is then empty). *total, when asked, is the
// number of rows read, also after a failed fetch or write. Start from a
// closed cache.
int DSC_Fill(DSC *dsc, const DRV_OpTableRef *optable, uint32_t req, Dataset *ds, int32_t *total);
// Makes rows first .. first + n - 1 resident (a cache that did not spill
// holds them all from row 0). *window_start is the row number of the
// resident Dataset's first row. Rows already resident are not read again.
// Otherwise the rows are read from the files: a request that goes on from
// the resident rows (or back before them) reads a whole window in its
// direction, any other one (a jump) only the rows asked for and
// DSC_JUMP_ROWS around them; a window never reaches beyond the last row.
int DSC_GetWindow(DSC *dsc, int32_t first, int32_t n, int32_t *window_start, Dataset *ds);
// Rows first .. first + n - 1 of a spilled cache (those that exist, *got of
// them) decoded straight into *out, which takes the files' columns (created
// when null, else replaced; on failure a Dataset created here is freed and
// *out is null again). The rows come from bytes read from the files as
// DSC_GetWindow reads its windows, kept undecoded: *window_start is the row
// number of the first row they hold, and rows already held are not read
// again. A row is decoded once, into the caller's Dataset.
int DSC_GetRows(DSC *dsc, int32_t first, int32_t n, int32_t *window_start, Dataset **out,
                int32_t *got);

// The pieces, for the cache itself and its tests.

// Opens both files (state DSC_OPENED); E_GENERAL when either cannot be made.
int dsc_Open(DSC *dsc);
// A new cache file "brwtmp<ticks>-<thread>-<counter>" in a private
// directory under the temporary directory (both unlinked at once); the
// counter moves on with every name tried. Null on failure.
FILE *dsc_TempFileOpen(uint32_t *counter);
// Replaces the resident Dataset by up to `count` rows from row first.
int dsc_ReadWindow(DSC *dsc, Dataset *ds, int32_t first, int32_t count);

// The file codec. Return 1 on success, 0 on failure.
enum : int32_t { DSCIO_WRITE = 0, DSCIO_READ = 1 };
// DSCIO_WRITE: writes the Dataset's rows from row `first` (at most `max`
// when max > 0) as a fresh pair of files. DSCIO_READ: replaces the Dataset
// by up to `max` rows of the files from row `first` (0 when first is beyond
// the last row or the files are corrupt).
int dscio_ReadRows(int32_t op, FILE *data, FILE *index, Dataset *ds, int32_t first, int32_t max);
// Appends rows first .. first + count - 1 of the Dataset, encoded as the
// data file holds them (the encoder of a spilling fill), to *out.
int dscio_EncodeRows(const Dataset *ds, int32_t first, int32_t count, std::vector<char> *out);
// Appends every row of the Dataset (of the files' shape) to the files.
int dscio_AppendRows(FILE *data, FILE *index, Dataset *ds);
