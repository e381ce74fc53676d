// Datasets: column-wise row buffers with typed cells.
#include "util/dataset.h"

#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/codepage.h"
#include "util/errcodes.h"
#include "util/utalloc.h"

namespace {

// Largest buffer a column may take: beyond it a size is taken for garbage.
const uint64_t kMaxColumnBytes = (uint64_t)1 << 40;

// Rounds v up to a multiple of m, which must not be 0: 14 with m 4 gives 14 + 4 - 2 = 16, while 16
// stays 16.
uint64_t round_up(uint64_t v, uint64_t m) { return v % m ? v + m - v % m : v; }

// Bytes of the data buffer of a column: rows * width + 1, or 0 when that
// does not fit in memory's range.
size_t data_bytes(int32_t rows, uint32_t width) {
  if (rows < 0 || width > DS_MAX_CELL_WIDTH) return 0;
  // The product of a 31-bit and a 32-bit number cannot overflow 64 bits. The extra byte makes the
  // smallest valid result 1, even for no rows or width 0, which leaves 0 free to mean failure.
  uint64_t n = (uint64_t)rows * width + 1;
  if (n > kMaxColumnBytes) return 0;
  return (size_t)n;
}

// Units of a terminated 16-bit text within max units.
size_t wide_len_bounded(const char *cell, size_t max) {
  for (size_t i = 0; i < max; i++) {
    uint16_t u;
    memcpy(&u, cell + 2 * i, 2);
    if (u == 0) return i;
  }
  return max;
}

bool row_is_null(const DsColumn *c, int32_t row) { return c->indicators[row] == DS_NULL_IND; }

// Duplicates a long value; true on success. A null source gives null.
bool dup_long(uint32_t type, const DsLongCell &src, void **copy) {
  *copy = nullptr;
  // A cell without a block is not an error: the copy stays null and the caller stores null with
  // the same length.
  if (!src.value) return true;
  size_t n = ds_long_bytes(type, src.length);
  // A value of zero bytes still gets a block, so a present but empty value keeps a non-null
  // pointer and stays distinct from a missing one.
  void *block = ut_malloc(n ? n : 1);
  if (!block) return false;
  if (n) memcpy(block, src.value, n);
  *copy = block;
  return true;
}

// Frees the long values of rows [from, to) of a long column.
// Small long-value blocks kept per thread (see ds_long_alloc). The
// AddressSanitizer build keeps none, so that it sees every block's whole
// life; the ThreadSanitizer build keeps them like the release build, so
// that it sees blocks handed between threads.
#if defined(__SANITIZE_ADDRESS__)
#define KOR_KEEP_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOR_KEEP_BLOCKS 0
#endif
#endif
#ifndef KOR_KEEP_BLOCKS
#define KOR_KEEP_BLOCKS 1
#endif
constexpr bool kKeepBlocks = KOR_KEEP_BLOCKS != 0;
constexpr size_t kSmallBlock = 64;  // bytes of every kept block
// Blocks a thread keeps at most (256 KiB): a rowset of 1000 rows of a few
// text columns releases some thousands of small values and stores as many
// again for the next rowset.
constexpr int kKeptMax = 4096;

// A stack of free blocks: count is the number in use, and the block released last is handed out
// first.
struct KeptBlocks {
  void *block[kKeptMax];
  int count;
};

// The thread's kept blocks: a pointer in thread-local storage, the blocks
// themselves on the heap, given back by a thread-exit destructor of a
// pthread key.
//
// A kept block is an ordinary free heap block that no dataset refers to:
// a block stored by one thread (an XA worker reading rows) and released by
// another is kept by the releasing thread, and malloc's blocks may be freed
// on any thread. A thread that ends gives its kept blocks back; whatever it
// releases after that, in a thread-exit destructor that runs later, is
// freed at once (t_kept_gone), so no new cache is made that nothing would
// give back.
thread_local KeptBlocks *t_kept = nullptr;
thread_local bool t_kept_gone = false;
pthread_key_t g_kept_key;
pthread_once_t g_kept_once = PTHREAD_ONCE_INIT;
std::atomic<int> g_kept_threads{0};  // caches alive, for the tests

// Runs at thread exit with the thread's cache as its argument. It clears t_kept and sets
// t_kept_gone, so that a release in a later destructor finds no cache and does not build a new
// one.
void release_kept(void *p) {
  KeptBlocks *kept = static_cast<KeptBlocks *>(p);
  while (kept->count > 0) free(kept->block[--kept->count]);
  free(kept);
  t_kept = nullptr;
  t_kept_gone = true;
  g_kept_threads.fetch_sub(1, std::memory_order_relaxed);
}

void make_kept_key() {
  // The value -1 marks a key that could not be created; kept_blocks tests for it and then works
  // without a cache.
  if (pthread_key_create(&g_kept_key, release_kept) != 0) g_kept_key = pthread_key_t(-1);
}

// Returns the thread's cache, creating it on first use. Null means there is none, because the
// thread is ending, the key is missing or memory ran out; keep_or_free then simply frees the
// block.
KeptBlocks *kept_blocks() {
  KeptBlocks *kept = t_kept;
  if (kept || t_kept_gone) return kept;
  pthread_once(&g_kept_once, make_kept_key);
  if (g_kept_key == pthread_key_t(-1)) return nullptr;
  kept = static_cast<KeptBlocks *>(calloc(1, sizeof *kept));
  if (!kept) return nullptr;
  // Without the key's value the exit destructor would not run for this cache, so it is given up
  // rather than left with nobody to free it.
  if (pthread_setspecific(g_kept_key, kept) != 0) {
    free(kept);
    return nullptr;
  }
  t_kept = kept;
  g_kept_threads.fetch_add(1, std::memory_order_relaxed);
  return kept;
}

// Keeps a released block for the thread's next small value, or frees it.
void keep_or_free(KeptBlocks *kept, void *block) {
  if (kKeepBlocks && kept && kept->count < kKeptMax) {
    // Any heap block with room for a small value will do for the next one.
    const size_t usable = malloc_usable_size(block);
    // The usable size decides, because blocks reaching this point may come from ut_malloc with
    // other sizes than ds_long_alloc asks for. The lower bound guarantees room for any small
    // value; the upper bound keeps a large block from being held for a value of at most 64 bytes.
    if (usable >= kSmallBlock && usable < 2 * kSmallBlock) {
      kept->block[kept->count++] = block;
      return;
    }
  }
  free(block);
}

void free_long_values(DsColumn *c, int32_t from, int32_t to) {
  if (!ds_is_long(c->type) || !c->data) return;
  // The cache is looked up once for the whole range, and not at all for an empty range, so that
  // releasing nothing creates no cache.
  KeptBlocks *kept = kKeepBlocks && from < to ? kept_blocks() : nullptr;
  for (int32_t r = from; r < to; r++) {
    char *cell = ds_cell(c, r);
    DsLongCell v = ds_long_get(cell);
    if (v.value) {
      keep_or_free(kept, v.value);
      // Clearing the cell makes a second release of the same row harmless: it finds a null pointer
      // and skips it.
      ds_long_set(cell, 0, nullptr);
    }
  }
}

// Gives every long cell of rows [0, rows) of `copy` (whose cells were copied
// from `source` byte for byte) its own block. On failure the pointers not yet
// duplicated are cleared, so that releasing the copy never frees the
// source's blocks; returns false.
bool dup_long_column(DsColumn *copy, const DsColumn *source, int32_t rows) {
  if (!ds_is_long(copy->type)) return true;
  for (int32_t r = 0; r < rows; r++) {
    char *cell = ds_cell(copy, r);
    // The pointer is read from the source and the copy's cell is overwritten, so the two columns
    // share a block only until their row has been handled.
    DsLongCell v = ds_long_get(ds_cell(source, r));
    void *block = nullptr;
    if (!dup_long(copy->type, v, &block)) {
      // Rows before r already own their duplicates and keep them; row r and those after it still
      // hold the source's pointers.
      for (int32_t k = r; k < rows; k++) {
        char *rest = ds_cell(copy, k);
        ds_long_set(rest, ds_long_get(rest).length, nullptr);
      }
      return false;
    }
    ds_long_set(cell, v.length, block);
  }
  return true;
}

bool valid_index(const Dataset *ds, uint16_t index) { return ds && index < ds->columns; }

bool same_shape(const DsColumn &a, const DsColumn &b) {
  return a.type == b.type && a.width == b.width;
}

}  // namespace

// Width of a type whose cells do not depend on a size, else 0. A long type's cell has the size of
// DsLongCell, since the value itself lives in a separate block.
uint32_t ds_fixed_width(uint32_t type) {
  switch (type) {
    case DS_NONE:
    case DS_BIT:
    case DS_TINYINT:
    case DS_UTINYINT: return 1;
    case DS_SMALLINT:
    case DS_USMALLINT: return 2;
    case DS_INTEGER:
    case DS_UINTEGER:
    case DS_REAL: return 4;
    case DS_DOUBLE: return 8;
    case DS_DATE: return 6;
    case DS_TIME: return sizeof(DsTime);
    case DS_TIMESTAMP: return 16;
    case DS_LONGCHAR:
    case DS_LONGBINARY:
    case DS_LONGWCHAR: return sizeof(DsLongCell);
    default: return 0;
  }
}

uint32_t ds_prefix_bytes(uint32_t type) {
  switch (type) {
    case DS_VARCHAR1:
    case DS_VARBINARY1: return 1;
    case DS_VARCHAR2:
    case DS_VARBINARY2: return 2;
    case DS_VARCHAR4:
    case DS_VARBINARY4:
    case DS_WVARCHAR4: return 4;
    default: return 0;
  }
}

// The least width a cell needs to be read at all: the fixed width, or just the length prefix for
// counted types. DS_NONE needs nothing although its fixed width is 1, and a type with neither
// gives 0.
uint32_t ds_min_cell_width(uint32_t type) {
  if (type == DS_NONE) return 0;
  // A TIME_STRUCT: hour, minute and second, no sign and no fraction.
  if (type == DS_TIME) return offsetof(DsTime, negative);
  const uint32_t fixed = ds_fixed_width(type);
  return fixed ? fixed : ds_prefix_bytes(type);
}

// Checks a date against the Gregorian rules for the years 0 to 9999. February has 29 days in 2000
// (divisible by 400) but 28 in 1900 (divisible by 100 only).
bool ds_calendar_day(int32_t year, int32_t month, int32_t day) {
  static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month was range-checked above, so the table index lies between 0 and 11.
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Reads a floating-point cell of either width as a double. For any other type it returns false and
// leaves *value alone, so a caller can try ds_int_get instead.
bool ds_real_get(uint32_t type, const void *cell, double *value) {
  if (type == DS_REAL) {
    float f;
    memcpy(&f, cell, sizeof f);
    *value = f;
    return true;
  }
  if (type != DS_DOUBLE) return false;
  memcpy(value, cell, sizeof *value);
  return true;
}

// Reads an integer cell with the signedness of its type: the byte 0xFF gives 255 for DS_UTINYINT
// and -1 for DS_TINYINT. The bytes are copied out with memcpy because the cell pointer carries no
// promise of alignment. A DS_BIT cell is returned as stored, not reduced to 0 or 1.
bool ds_int_get(uint32_t type, const void *cell, int64_t *value) {
  switch (type) {
    case DS_BIT:
    case DS_UTINYINT: {
      uint8_t v;
      memcpy(&v, cell, 1);
      *value = v;
      return true;
    }
    case DS_TINYINT: {
      int8_t v;
      memcpy(&v, cell, 1);
      *value = v;
      return true;
    }
    case DS_SMALLINT: {
      int16_t v;
      memcpy(&v, cell, 2);
      *value = v;
      return true;
    }
    case DS_USMALLINT: {
      uint16_t v;
      memcpy(&v, cell, 2);
      *value = v;
      return true;
    }
    case DS_INTEGER: {
      int32_t v;
      memcpy(&v, cell, 4);
      *value = v;
      return true;
    }
    case DS_UINTEGER: {
      uint32_t v;
      memcpy(&v, cell, 4);
      *value = v;
      return true;
    }
    default: return false;
  }
}

// Computes in 64 bits and narrows at the end. DS_VARCHAR4 of size 10 takes 10 + 4 = 14, rounded up
// to 16; DS_WVARCHAR4 of size 5 takes 2 * 5 + 4 = 14, also 16. For the largest int32_t size the
// wide types exceed 32 bits and give DS_WIDTH_INVALID instead of a wrapped width.
uint32_t ds_cell_width(uint32_t type, int32_t size) {
  // Only the widths that depend on the size can be invalid.
  uint64_t s = size < 0 ? 0 : (uint64_t)size, w;
  const uint32_t fixed = ds_fixed_width(type);
  // A fixed type ignores the size, so even a negative one is accepted.
  if (fixed) return fixed;
  switch (type) {
    case DS_CHAR:
    case DS_BINARY: w = s; break;
    case DS_CHARZ:
    case DS_VARCHAR1:
    case DS_VARBINARY1: w = s + 1; break;
    case DS_VARCHAR2:
    case DS_VARBINARY2: w = round_up(s + 2, 2); break;
    case DS_VARCHAR4:
    case DS_VARBINARY4: w = round_up(s + 4, 4); break;
    case DS_WCHAR: w = 2 * s; break;
    case DS_WCHARZ: w = 2 * s + 2; break;
    case DS_WVARCHAR4: w = round_up(2 * s + 4, 4); break;
    default: w = s; break;
  }
  // This relies on the numeric order of the type constants: DS_CHARZ and everything above it
  // except DS_LONGWCHAR count as sized. A new type must be placed with that in mind.
  bool sized = type == DS_CHAR || type == DS_BINARY || (type >= DS_CHARZ && type != DS_LONGWCHAR);
  if (sized && size < 0) return DS_WIDTH_INVALID;
  return w >= DS_WIDTH_INVALID ? DS_WIDTH_INVALID : (uint32_t)w;
}

// Overwrites the fields without releasing what they held, so a dataset in use must go through
// ds_release first. Only the entry array is created: columns stays 0 until the caller has filled
// in types and widths and sets it.
int ds_init(Dataset *ds, uint16_t columns) {
  if (!ds) return E_GENERAL;
  DsColumn *array = nullptr;
  if (columns) {
    array = (DsColumn *)ut_calloc(columns, sizeof(DsColumn));
    if (!array) return E_NO_MEMORY;
  }
  ds->column = array;
  ds->columns_allocated = columns;
  ds->rows_allocated = 0;
  ds->columns = 0;
  ds->rows = 0;
  return 0;
}

// Takes the width from the column, which must be set before. Cells start zeroed and marked NULL.
// The pointers are stored after both allocations succeeded, so a failure leaves the column as it
// was.
int ds_col_alloc(DsColumn *column, int32_t rows) {
  if (!column || rows < 0) return E_GENERAL;
  if (rows == 0) {
    column->data = nullptr;
    column->indicators = nullptr;
    return 0;
  }
  size_t bytes = data_bytes(rows, column->width);
  // Tells the two reasons for a size of 0 apart: a width beyond the limit is a bad argument, a
  // total beyond kMaxColumnBytes counts as lack of memory.
  if (!bytes) return column->width > DS_MAX_CELL_WIDTH ? E_GENERAL : E_NO_MEMORY;
  char *data = (char *)ut_calloc(bytes, 1);
  int16_t *ind = data ? (int16_t *)ut_malloc((size_t)rows * sizeof(int16_t)) : nullptr;
  if (!data || !ind) {
    free(data);
    return E_NO_MEMORY;
  }
  for (int32_t r = 0; r < rows; r++) ind[r] = DS_NULL_IND;
  column->data = data;
  column->indicators = ind;
  return 0;
}

// Gives every column in use buffers for the same number of rows. Existing pointers are replaced
// without being freed, so the columns must hold no buffers when this is called. The number of rows
// in use is left unchanged.
int ds_alloc_rows(Dataset *ds, int32_t rows) {
  if (!ds || rows < 0) return E_GENERAL;
  if (ds->columns_allocated < ds->columns) return E_NO_MEMORY;
  if (rows > 0) {
    for (uint16_t i = 0; i < ds->columns; i++) {
      int rc = ds_col_alloc(&ds->column[i], rows);
      if (rc) {
        // The buffers just made hold no long values yet, hence the row count 0.
        for (uint16_t k = 0; k < i; k++) ds_col_free(&ds->column[k], 0);
        return rc;
      }
    }
  }
  ds->rows_allocated = rows;
  return 0;
}

// Rows is the number of cells to search for long values. It must cover all cells that may own a
// block; 0 suits a column that holds none, or whose blocks now belong to another column.
void ds_col_free(DsColumn *column, int32_t rows) {
  if (!column) return;
  free_long_values(column, 0, rows);
  free(column->data);
  free(column->indicators);
  column->data = nullptr;
  column->indicators = nullptr;
}

void *ds_long_alloc(size_t bytes) {
  // Every small request gets the full kSmallBlock bytes, whatever was asked for, so that the block
  // can serve any other small value once it has been released.
  if (kKeepBlocks && bytes <= kSmallBlock) {
    KeptBlocks *kept = t_kept;
    // The contents are left over from the previous value; the caller has to fill the block. An
    // allocation does not create a cache, a release does.
    if (kept && kept->count > 0) return kept->block[--kept->count];
    return malloc(kSmallBlock);
  }
  return malloc(bytes ? bytes : 1);
}

void ds_long_free(void *block) {
  if (block) keep_or_free(kKeepBlocks ? kept_blocks() : nullptr, block);
}

int ds_kept_threads() { return g_kept_threads.load(std::memory_order_relaxed); }

int ds_kept_blocks() { return t_kept ? t_kept->count : 0; }

// Frees the contents and leaves an empty dataset that ds_init can fill again; the Dataset itself
// stays with the caller. It covers all allocated entries and rows, not just those in use, because
// spare rows may still own long values.
void ds_release(Dataset *ds) {
  if (!ds) return;
  if (ds->column)
    for (uint16_t i = 0; i < ds->columns_allocated; i++)
      ds_col_free(&ds->column[i], ds->rows_allocated);
  free(ds->column);
  ds->column = nullptr;
  ds->columns_allocated = 0;
  ds->rows_allocated = 0;
  ds->columns = 0;
  ds->rows = 0;
}

void ds_free(Dataset **ds) {
  if (!ds || !*ds) return;
  ds_release(*ds);
  free(*ds);
  *ds = nullptr;
}

int ds_column_info(const Dataset *ds, uint16_t index, uint32_t *type, uint32_t *width) {
  if (!valid_index(ds, index) || !type || !width) return E_GENERAL;
  *type = ds->column[index].type;
  *width = ds->column[index].width;
  return 0;
}

int ds_from_coldescs(const ColDesc *descs, uint16_t count, int32_t rows, Dataset *ds) {
  if (!ds || (count && !descs) || rows < 0) return E_GENERAL;
  // All widths are checked before anything is allocated, so a bad description leaves ds untouched.
  for (uint16_t i = 0; i < count; i++) {
    uint32_t w = ds_cell_width(descs[i].ds_type, descs[i].ds_size);
    if (w > DS_MAX_CELL_WIDTH) return E_GENERAL;
  }
  int rc = ds_init(ds, count);
  if (rc) return E_NO_MEMORY;
  for (uint16_t i = 0; i < count; i++) {
    ds->column[i].type = descs[i].ds_type;
    ds->column[i].width = ds_cell_width(descs[i].ds_type, descs[i].ds_size);
  }
  ds->columns = count;
  // If this fails, ds keeps its entry array and the caller has to release it. On success the rows
  // are allocated but none is in use.
  return ds_alloc_rows(ds, rows);
}

// Makes an independent copy in which every long value has its own block. *out is written only on
// success.
int ds_clone(Dataset **out, const Dataset *source) {
  if (!out || !source) return E_GENERAL;
  Dataset *copy = (Dataset *)ut_calloc(1, sizeof(Dataset));
  if (!copy) return E_NO_MEMORY;
  int rc = ds_init(copy, source->columns_allocated);
  if (rc) {
    free(copy);
    return rc;
  }
  // A source without rows gives a dataset with as many zeroed entries, but with no columns in use,
  // no buffers and no shape.
  if (source->rows == 0) {
    *out = copy;
    return 0;
  }
  copy->columns = source->columns;
  copy->rows_allocated = source->rows_allocated;
  copy->rows = source->rows;
  for (uint16_t i = 0; i < source->columns; i++) {
    const DsColumn &src = source->column[i];
    DsColumn &dst = copy->column[i];
    dst.type = src.type;
    dst.width = src.width;
    rc = ds_col_alloc(&dst, source->rows_allocated);
    if (rc == 0) {
      // The bytes of the rows in use are copied as they are, which for a long column includes the
      // source's pointers; dup_long_column must replace them before the copy can be released.
      memcpy(dst.data, src.data, (size_t)source->rows * src.width);
      memcpy(dst.indicators, src.indicators, (size_t)source->rows * sizeof(int16_t));
      if (!dup_long_column(&dst, &src, source->rows)) rc = E_NO_MEMORY;
    }
    if (rc) {
      ds_release(copy);
      free(copy);
      return rc;
    }
  }
  *out = copy;
  return 0;
}

// Gives *target the column types and widths of the model and fresh NULL cells for the given number
// of rows, with no row in use. An existing target is emptied and reused; a null one is created.
int ds_reshape(Dataset **target, const Dataset *model, int32_t rows) {
  if (!target || !model || rows < 0) return E_GENERAL;
  for (uint16_t i = 0; i < model->columns; i++)
    if (model->column[i].width > DS_MAX_CELL_WIDTH) return E_GENERAL;
  // The shape is read first: the model may be the target itself.
  uint16_t columns_allocated = model->columns_allocated, columns = model->columns;
  std::vector<DsColumn> shape(columns);
  for (uint16_t i = 0; i < columns; i++) {
    shape[i].type = model->column[i].type;
    shape[i].width = model->column[i].width;
  }
  bool created = false;
  Dataset *ds = *target;
  if (!ds) {
    ds = (Dataset *)ut_calloc(1, sizeof(Dataset));
    if (!ds) return E_NO_MEMORY;
    created = true;
  } else {
    // After this the old rows are gone: if a later step fails, an existing target is left empty,
    // not restored.
    ds_release(ds);
  }
  int rc = ds_init(ds, columns_allocated);
  if (rc == 0) {
    ds->columns = columns;
    for (uint16_t i = 0; i < columns; i++) ds->column[i] = shape[i];
    rc = ds_alloc_rows(ds, rows);
  }
  if (rc) {
    ds_release(ds);
    if (created) free(ds);
    return rc;
  }
  *target = ds;
  return 0;
}

// Moves the rows of source to the end of target, which needs the same column types and widths in
// the same order. Afterwards target has exactly as many allocated rows as rows in use, so a
// further row needs new buffers. The source keeps its row count and plain cells, but its long
// cells lose their values.
int ds_append(Dataset *target, Dataset *source) {
  if (!target || !source || target == source) return E_GENERAL;
  if (source->rows == 0) return 0;
  if (target->columns != source->columns) return E_GENERAL;
  for (uint16_t i = 0; i < target->columns; i++)
    if (!same_shape(target->column[i], source->column[i])) return E_GENERAL;
  // Added in 64 bits, since the sum of two row counts can exceed int32_t.
  int64_t total = (int64_t)target->rows + source->rows;
  if (total > INT32_MAX || target->rows < 0 || source->rows < 0) return E_GENERAL;
  // Allocate every new column first, so that a failure changes nothing.
  std::vector<DsColumn> grown(target->columns);
  for (uint16_t i = 0; i < target->columns; i++) {
    grown[i].type = target->column[i].type;
    grown[i].width = target->column[i].width;
    int rc = ds_col_alloc(&grown[i], (int32_t)total);
    if (rc) {
      // The new columns hold no long values at this stage, so only their buffers are freed.
      for (uint16_t k = 0; k < i; k++) ds_col_free(&grown[k], 0);
      return rc;
    }
  }
  for (uint16_t i = 0; i < target->columns; i++) {
    DsColumn &old = target->column[i];
    DsColumn &src = source->column[i];
    DsColumn &nc = grown[i];
    size_t w = old.width;
    if (target->rows) {
      memcpy(nc.data, old.data, (size_t)target->rows * w);
      memcpy(nc.indicators, old.indicators, (size_t)target->rows * sizeof(int16_t));
    }
    memcpy(nc.data + (size_t)target->rows * w, src.data, (size_t)source->rows * w);
    memcpy(nc.indicators + target->rows, src.indicators, (size_t)source->rows * sizeof(int16_t));
    // Long values of the target's rows moved; unused rows' values freed.
    free_long_values(&old, target->rows, target->rows_allocated);
    free(old.data);
    free(old.indicators);
    old.data = nc.data;
    old.indicators = nc.indicators;
    // The blocks now belong to target. Clearing the source's pointers keeps its release from
    // freeing them a second time.
    if (ds_is_long(src.type))
      for (int32_t r = 0; r < source->rows; r++) {
        char *cell = ds_cell(&src, r);
        ds_long_set(cell, ds_long_get(cell).length, nullptr);
      }
  }
  target->rows = (int32_t)total;
  target->rows_allocated = (int32_t)total;
  return 0;
}

// Stores row s of source as row t of target, replacing the row there or appending one. With move
// set, long values change owner and the source cell keeps only its length; otherwise they are
// duplicated.
int ds_put_row(Dataset *target, Dataset *source, int32_t t, int32_t s, int move) {
  if (!target || !source || target->columns != source->columns || source->rows <= 0 || s < 0 ||
      s >= source->rows || t < 0)
    return E_GENERAL;
  if (t >= target->rows) {
    if (!(target->rows_allocated > 0 && t < target->rows_allocated)) return E_GENERAL;
    // A row past the end is placed directly after the last one, so no gap arises: with 3 rows in
    // use and 10 allocated, t = 7 is stored as row 3.
    t = target->rows;
    if (t >= target->rows_allocated) return E_GENERAL;
  }
  for (uint16_t i = 0; i < target->columns; i++)
    if (!same_shape(target->column[i], source->column[i])) return E_GENERAL;
  for (uint16_t i = 0; i < target->columns; i++) {
    DsColumn &tc = target->column[i];
    DsColumn &sc = source->column[i];
    char *tcell = ds_cell(&tc, t);
    char *scell = ds_cell(&sc, s);
    if (ds_is_long(tc.type)) {
      // The old value must go before the cell is overwritten, or its block would be lost. The cell
      // is then left NULL until the new content is in place.
      ds_long_free(ds_long_get(tcell).value);
      ds_long_set(tcell, 0, nullptr);
      tc.indicators[t] = DS_NULL_IND;
    }
    memcpy(tcell, scell, tc.width);
    tc.indicators[t] = sc.indicators[s];
    if (ds_is_long(tc.type)) {
      DsLongCell v = ds_long_get(scell);
      if (move) {
        ds_long_set(scell, v.length, nullptr);
      } else {
        void *copy = nullptr;
        // When memory runs out, this cell becomes NULL instead of keeping the source's pointer.
        // Columns before it already have the new content, and an appended row is not counted.
        if (!row_is_null(&sc, s) && !dup_long(tc.type, v, &copy)) {
          ds_long_set(tcell, 0, nullptr);
          tc.indicators[t] = DS_NULL_IND;
          return E_NO_MEMORY;
        }
        ds_long_set(tcell, v.length, copy);
      }
    }
  }
  if (t == target->rows) target->rows++;
  return 0;
}

// Builds the reversed rows in a second dataset and swaps it in at the end. Long values are copied,
// not moved, so that a failure halfway leaves *ds complete; both sets exist in memory for a while.
int ds_reverse(Dataset **ds) {
  if (!ds || !*ds) return E_GENERAL;
  Dataset *old = *ds;
  Dataset *rev = nullptr;
  int rc = ds_reshape(&rev, old, old->rows_allocated);
  if (rc) return rc;
  for (int32_t i = 0; i < old->rows; i++) {
    // Rows are added in ascending order, so each call appends one: of 3 rows, new row 0 is old row
    // 2, row 1 stays in the middle and row 2 is old row 0.
    rc = ds_put_row(rev, old, i, old->rows - 1 - i, 0);
    if (rc) {
      ds_release(rev);
      free(rev);
      return rc;
    }
  }
  ds_release(old);
  free(old);
  *ds = rev;
  return 0;
}

// Moves the columns of source in front of those of target; both need the same number of rows in
// use. If the allocated row counts differ, the columns are rebuilt to the target's count, because
// a dataset has one rows_allocated for all its columns. All allocation comes before the first
// change to either dataset.
int ds_prepend_columns(Dataset *target, Dataset *source) {
  if (!target || !source || target == source || !target->column || !source->column ||
      target->rows != source->rows)
    return E_GENERAL;
  uint32_t total = (uint32_t)target->columns + source->columns;
  if (total > 0xFFFF) return E_GENERAL;
  // The moved columns must have as many cells as the target allocates.
  std::vector<DsColumn> moved(source->columns);
  bool resize = source->rows_allocated != target->rows_allocated;
  for (uint16_t i = 0; i < source->columns; i++) {
    moved[i] = source->column[i];
    if (!resize) continue;
    DsColumn nc{};
    nc.type = moved[i].type;
    nc.width = moved[i].width;
    int rc = ds_col_alloc(&nc, target->rows_allocated);
    if (rc) {
      for (uint16_t k = 0; k < i; k++) ds_col_free(&moved[k], 0);
      return rc;
    }
    moved[i] = nc;
  }
  DsColumn *array = (DsColumn *)ut_calloc(total ? total : 1, sizeof(DsColumn));
  if (!array) {
    // Only rebuilt columns are freed here; without a resize, moved still points at the source's
    // own buffers.
    if (resize)
      for (uint16_t k = 0; k < source->columns; k++) ds_col_free(&moved[k], 0);
    return E_NO_MEMORY;
  }
  for (uint16_t i = 0; i < source->columns; i++) {
    DsColumn &sc = source->column[i];
    if (resize) {
      int32_t keep = target->rows;  // equal to the source's rows
      if (keep) {
        memcpy(moved[i].data, sc.data, (size_t)keep * sc.width);
        memcpy(moved[i].indicators, sc.indicators, (size_t)keep * sizeof(int16_t));
      }
      // Rows in use handed their long values to the new column together with the copied bytes, so
      // just the spare rows are released.
      free_long_values(&sc, keep, source->rows_allocated);
      free(sc.data);
      free(sc.indicators);
    }
    array[i] = moved[i];
    // The source keeps its column entries but no buffers, so releasing it later does not touch
    // what target now owns.
    sc.data = nullptr;
    sc.indicators = nullptr;
  }
  for (uint16_t i = 0; i < target->columns; i++) array[source->columns + i] = target->column[i];
  // Entries beyond the target's columns in use hold no buffers.
  free(target->column);
  target->column = array;
  target->columns = (uint16_t)total;
  target->columns_allocated = (uint16_t)total;
  return 0;
}

// Looks for the first column of the row whose indicator stands for a refusal and returns its code,
// with the column's index in *cell. The result 0 means no refusal, or a row that does not exist;
// *cell is then not written.
int32_t ds_row_refusal(const Dataset *values, int32_t row, uint16_t *cell) {
  if (!values || row < 0 || row >= values->rows) return 0;
  for (uint16_t i = 0; i < values->columns; i++) {
    if (int32_t code = ds_refused_code(values->column[i].indicators[row])) {
      if (cell) *cell = i;
      return code;
    }
  }
  return 0;
}

// Returns 0 as soon as one column of the row is not marked DS_SKIP_IND. A row with every column
// skipped, a dataset without columns and a row out of range all give E_DERIVED_COLUMNS.
int32_t ds_row_sets_columns(const Dataset *values, int32_t row) {
  if (!values || row < 0 || row >= values->rows) return E_DERIVED_COLUMNS;
  for (uint16_t i = 0; i < values->columns; i++)
    if (values->column[i].indicators[row] != DS_SKIP_IND) return 0;
  return E_DERIVED_COLUMNS;
}

// Opens a NULL row at position row and shifts the later ones down by one; row equal to rows
// appends. It does not allocate, so a spare allocated row is required.
int ds_insert_row(Dataset *ds, int32_t row) {
  if (!ds || ds->columns == 0 || ds->rows >= ds->rows_allocated || row < 0 || row > ds->rows)
    return E_GENERAL;
  for (uint16_t i = 0; i < ds->columns; i++) {
    DsColumn &c = ds->column[i];
    free_long_values(&c, ds->rows, ds->rows + 1);  // the spare row is not in use
    size_t w = c.width;
    // The ranges overlap, which is why this is memmove. With 5 rows and row 2, the three rows 2 to
    // 4 move to 3 to 5.
    memmove(c.data + (size_t)(row + 1) * w, c.data + (size_t)row * w, (size_t)(ds->rows - row) * w);
    memmove(c.indicators + row + 1, c.indicators + row, (size_t)(ds->rows - row) * sizeof(int16_t));
    // After the shift, a long cell's pointer stands in both this row and the next. Zeroing this
    // one leaves the block with a single owner.
    memset(c.data + (size_t)row * w, 0, w);
    c.indicators[row] = DS_NULL_IND;
  }
  ds->rows++;
  return 0;
}

// The result code tells whether the comparison was possible and *equal holds the answer. Differing
// column shapes are an error, not inequality.
int ds_rows_equal(const Dataset *a, int32_t ra, const Dataset *b, int32_t rb, int *equal) {
  if (!a || !b || !equal || a->rows <= 0 || b->rows <= 0 || ra < 0 || rb < 0 || ra >= a->rows ||
      rb >= b->rows || a->columns != b->columns)
    return E_GENERAL;
  for (uint16_t i = 0; i < a->columns; i++)
    if (!same_shape(a->column[i], b->column[i])) return E_GENERAL;
  *equal = 1;
  for (uint16_t i = 0; i < a->columns; i++) {
    const DsColumn &ca = a->column[i];
    const DsColumn &cb = b->column[i];
    const char *x = ds_cell(&ca, ra), *y = ds_cell(&cb, rb);
    bool same;
    if (ds_is_long(ca.type)) {
      DsLongCell va = ds_long_get(x), vb = ds_long_get(y);
      // For long cells the contents count, not the pointers. Different lengths decide at once, and
      // two values of zero bytes are equal even if one of them has no block.
      size_t n = ds_long_bytes(ca.type, va.length);
      if (va.length != vb.length)
        same = false;
      else if (n == 0)
        same = true;
      else if (!va.value || !vb.value)
        same = va.value == vb.value;
      else
        same = memcmp(va.value, vb.value, n) == 0;
    } else {
      same = memcmp(x, y, ca.width) == 0;
    }
    if (!same) {
      *equal = 0;
      break;
    }
  }
  return 0;
}

// Gives a pointer into the dataset, without length prefix or terminator, and the length in bytes.
// It is valid as long as the cell and its buffers stay unchanged. NULL and empty values both give
// a null pointer and length 0, so a caller who must tell them apart has to read the indicator.
int ds_cell_view(const Dataset *ds, int32_t row, uint16_t column, const void **value,
                 size_t *length) {
  if (!ds || !value || !length || column >= ds->columns || row < 0 || row >= ds->rows)
    return E_GENERAL;
  const DsColumn &c = ds->column[column];
  if (row_is_null(&c, row)) {
    *value = nullptr;
    *length = 0;
    return 0;
  }
  const char *cell = ds_cell(&c, row);
  const char *v = cell;
  size_t bytes = c.width;
  size_t prefix = ds_prefix_bytes(c.type);
  if (ds_is_long(c.type)) {
    DsLongCell l = ds_long_get(cell);
    v = (const char *)l.value;
    bytes = v ? ds_long_bytes(c.type, l.length) : 0;
  } else if (c.type == DS_CHARZ) {
    // The search stops at the cell's width, so a cell without a terminator does not run into the
    // next row.
    bytes = strnlen(cell, c.width);
  } else if (c.type == DS_WCHARZ) {
    bytes = 2 * wide_len_bounded(cell, c.width / 2);
  } else if (prefix) {
    size_t room = c.width > prefix ? c.width - prefix : 0;
    size_t n = ds_prefix_get(cell, prefix);
    if (c.type == DS_WVARCHAR4) n *= 2;
    // A stored length larger than the cell is cut to the room behind the prefix: in a 16-byte
    // DS_VARCHAR4 cell, a prefix of 20 gives 12 bytes.
    bytes = n < room ? n : room;
    v = cell + prefix;
  }
  *value = bytes ? v : nullptr;
  *length = bytes;
  return 0;
}

// On entry *length is the size of the buffer, on return the number of bytes copied. A longer value
// is cut without a special result and no terminator is added.
int ds_get_cell(const Dataset *ds, int32_t row, uint16_t column, void *buffer, size_t *length) {
  if (!ds || !buffer || !length || column >= ds->columns || row < 0 || row >= ds->rows)
    return E_GENERAL;
  if (*length == 0) return 0;
  const void *value = nullptr;
  size_t bytes = 0;
  if (int rc = ds_cell_view(ds, row, column, &value, &bytes)) return rc;
  size_t n = bytes < *length ? bytes : *length;
  if (n) memcpy(buffer, value, n);
  *length = n;
  return 0;
}

// Adds a column of NULL cells at index; an index equal to columns adds it at the end. The new
// column and the larger entry array are both allocated before the dataset changes.
int ds_insert_column(Dataset *ds, uint16_t index, uint32_t type, uint32_t width) {
  if (!ds || index > ds->columns || ds->columns_allocated == 0xFFFF || width > DS_MAX_CELL_WIDTH)
    return E_GENERAL;
  DsColumn nc{};
  nc.type = type;
  nc.width = width;
  int rc = ds_col_alloc(&nc, ds->rows_allocated);
  if (rc) return rc;
  uint16_t entries = (uint16_t)(ds->columns_allocated + 1);
  DsColumn *array = (DsColumn *)ut_calloc(entries, sizeof(DsColumn));
  if (!array) {
    ds_col_free(&nc, 0);
    return E_NO_MEMORY;
  }
  for (uint16_t i = 0; i < index; i++) array[i] = ds->column[i];
  array[index] = nc;
  // Entries past the columns in use move along too, so nothing in the old array is dropped when it
  // is freed. The buffers themselves stay where they are.
  for (uint16_t i = index; i < ds->columns_allocated; i++) array[i + 1] = ds->column[i];
  free(ds->column);
  ds->column = array;
  ds->columns++;
  ds->columns_allocated = entries;
  return 0;
}

// Replaces column ti of target with a copy of column si of source, which must have the same type
// and width. The row counts must match, unless target has no rows yet: then it takes over the
// source's count.
int ds_copy_column(Dataset *target, const Dataset *source, uint16_t ti, uint16_t si) {
  if (!target || !source || (target == source && ti == si) || ti >= target->columns ||
      si >= source->columns)
    return E_GENERAL;
  if (target->rows && target->rows != source->rows) return E_GENERAL;
  const DsColumn &sc = source->column[si];
  DsColumn &tc = target->column[ti];
  if (!same_shape(tc, sc)) return E_GENERAL;
  if (source->rows == 0) return 0;
  bool adopt_rows = target->rows == 0;
  if (adopt_rows && target->rows_allocated != source->rows) {
    // Other columns with cells of another row count would no longer match.
    for (uint16_t i = 0; i < target->columns_allocated; i++)
      if (i != ti && target->column[i].data) return E_GENERAL;
  }
  int32_t alloc = adopt_rows ? source->rows : target->rows_allocated;
  // Build the new column apart; the target column changes only on success.
  DsColumn nc{};
  nc.type = sc.type;
  nc.width = sc.width;
  int rc = ds_col_alloc(&nc, alloc);
  if (rc) return rc;
  // Only the source's rows in use are copied; further allocated cells stay zeroed and NULL from
  // ds_col_alloc.
  memcpy(nc.data, sc.data, (size_t)source->rows * sc.width);
  memcpy(nc.indicators, sc.indicators, (size_t)source->rows * sizeof(int16_t));
  if (!dup_long_column(&nc, &sc, source->rows)) {
    ds_col_free(&nc, alloc);
    return E_NO_MEMORY;
  }
  // The old column is released this late so that every failure above leaves it intact.
  ds_col_free(&tc, target->rows_allocated);
  tc.data = nc.data;
  tc.indicators = nc.indicators;
  if (adopt_rows) {
    target->rows = source->rows;
    target->rows_allocated = source->rows;
  }
  return 0;
}

// Frees the column and closes the gap by shifting the later entries down. The entry array keeps
// its size, so columns_allocated does not change.
int ds_drop_column(Dataset *ds, uint16_t index) {
  if (!valid_index(ds, index)) return E_GENERAL;
  ds_col_free(&ds->column[index], ds->rows_allocated);
  for (uint16_t i = index; i + 1 < ds->columns; i++) ds->column[i] = ds->column[i + 1];
  // After the shift the last entry duplicates the pointers of the one before it, or holds freed
  // and cleared ones. Nulling them keeps ds_release, which visits all allocated entries, from
  // freeing the buffers twice.
  DsColumn &last = ds->column[ds->columns - 1];
  last.data = nullptr;
  last.indicators = nullptr;
  ds->columns--;
  return 0;
}

// Gives a column cells for at least size units and keeps its values; a column that is wide enough,
// or of a fixed type, is left alone. DS_CHAR, DS_BINARY and DS_WCHAR cells carry no length, so
// they change to the counted type, which records it. With measure set, the length of a character
// value ends at its terminator; otherwise it is the full old width.
int ds_widen_column(Dataset *ds, uint16_t index, int32_t size, int measure) {
  if (!valid_index(ds, index) || size < 0) return E_GENERAL;
  DsColumn &old = ds->column[index];
  uint32_t new_type = old.type;
  switch (old.type) {
    case DS_CHAR:
      if (old.width >= (uint32_t)size) return 0;
      new_type = DS_VARCHAR4;
      break;
    case DS_BINARY:
      if (old.width >= (uint32_t)size) return 0;
      new_type = DS_VARBINARY4;
      break;
    case DS_WCHAR:
      if (old.width >= ds_cell_width(DS_WVARCHAR4, size)) return 0;
      new_type = DS_WVARCHAR4;
      break;
    case DS_CHARZ:
    case DS_VARCHAR1:
    case DS_VARCHAR2:
    case DS_VARCHAR4:
    case DS_VARBINARY1:
    case DS_VARBINARY2:
    case DS_VARBINARY4:
    case DS_WCHARZ:
    case DS_WVARCHAR4:
      if (old.width >= ds_cell_width(old.type, size)) return 0;
      break;
    case DS_LONGCHAR:
    case DS_LONGBINARY:
    case DS_LONGWCHAR: return E_GENERAL;  // long values have no cell width to widen
    default: return 0;
  }
  DsColumn nc{};
  nc.type = new_type;
  nc.width = ds_cell_width(new_type, size);
  if (nc.width > DS_MAX_CELL_WIDTH) return E_GENERAL;
  size_t bytes = data_bytes(ds->rows_allocated, nc.width);
  if (!bytes) return E_NO_MEMORY;
  nc.data = (char *)ut_calloc(bytes, 1);
  if (!nc.data) return E_NO_MEMORY;
  // The indicators are shared with the old column, since the row count does not change; that is
  // why only the old data is freed below.
  nc.indicators = old.indicators;
  bool add_length = new_type != old.type;
  // The new length prefix takes 4 bytes of the cell. DS_CHAR of width 10 widened to 20 gets
  // 24-byte cells with room 20, and the 10 old bytes land behind the prefix.
  size_t room = nc.width - (add_length ? 4 : 0);
  for (int32_t r = 0; r < ds->rows; r++) {
    char *src = ds_cell(&old, r);
    char *dst = ds_cell(&nc, r);
    if (row_is_null(&old, r)) {
      continue;  // length 0, no data
    }
    size_t copy = old.width < room ? old.width : room;
    if (add_length) {
      uint32_t len;
      if (old.type == DS_CHAR)
        len = measure ? (uint32_t)strnlen(src, old.width) : old.width;
      else if (old.type == DS_WCHAR)
        len = measure ? (uint32_t)wide_len_bounded(src, old.width / 2) : old.width / 2;
      else
        len = old.width;
      // The prefix of a wide type counts 16-bit units, not bytes, so the limit is halved for it.
      uint32_t max_len = old.type == DS_WCHAR ? (uint32_t)(copy / 2) : (uint32_t)copy;
      if (len > max_len) len = max_len;
      memcpy(dst, &len, 4);
      memcpy(dst + 4, src, copy);
    } else {
      memcpy(dst, src, copy);
    }
  }
  free(old.data);
  old.data = nc.data;
  old.type = nc.type;
  old.width = nc.width;
  return 0;
}

// Cuts every value to at most m units. Counted and long values get a smaller length, terminated
// ones an earlier terminator. On an error, columns before the failing one are already cut.
int ds_truncate(Dataset *ds, uint32_t m) {
  if (!ds) return E_GENERAL;
  for (uint16_t i = 0; i < ds->columns; i++) {
    DsColumn *c = &ds->column[i];
    if (c->type == DS_CHAR || c->type == DS_BINARY) {
      if (m >= c->width) continue;
      // A fixed cell has no place for a shorter length, so the column first becomes a counted one.
      // Asking for one more than the present width gets past the test in ds_widen_column that
      // returns early for a wide enough column.
      int rc = ds_widen_column(ds, i, (int32_t)c->width + 1, 0);
      if (rc) return rc;
    } else if (c->type == DS_WCHAR) {
      if (m >= c->width / 2) continue;
      int rc = ds_widen_column(ds, i, (int32_t)(c->width / 2) + 1, 0);
      if (rc) return rc;
    }
    c = &ds->column[i];
    size_t prefix = ds_prefix_bytes(c->type);
    for (int32_t r = 0; r < ds->rows; r++) {
      if (row_is_null(c, r)) continue;
      char *cell = ds_cell(c, r);
      switch (c->type) {
        case DS_CHARZ:
          // The last byte is the terminator's place: with width 11, m = 9 puts a zero at cell[9],
          // while m = 10 or more changes nothing.
          if (c->width >= 1 && m < c->width - 1) cell[m] = '\0';
          break;
        case DS_WCHARZ:
          if (c->width / 2 >= 1 && m < c->width / 2 - 1) memset(cell + 2 * (size_t)m, 0, 2);
          break;
        case DS_LONGCHAR:
        case DS_LONGBINARY:
        case DS_LONGWCHAR: {
          DsLongCell v = ds_long_get(cell);
          // Just the length shrinks; the block stays as it is and is still released through the
          // same pointer.
          if (v.length > 0 && (uint32_t)v.length > m) ds_long_set(cell, (int32_t)m, v.value);
          break;
        }
        default:
          if (prefix && ds_prefix_get(cell, prefix) > m) ds_prefix_set(cell, prefix, m);
          break;
      }
    }
  }
  return 0;
}

namespace {

// Converts one wide value to the ANSI code page: the bytes needed (count
// only when out is null).
int ansi_encode(const SQLWCHAR *units, size_t n, char *out, size_t cap) {
  if (n == 0) return 0;
  // The converter takes an int, so longer input is cut to INT_MAX units and the output size is
  // limited in the same way.
  if (n > (size_t)INT_MAX) n = INT_MAX;
  return kor_wide_to_mb(CP_ACP, units, (int)n, out, out ? (int)(cap > INT_MAX ? INT_MAX : cap) : 0,
                        nullptr);
}

// Reads n 16-bit units of a cell into an aligned vector.
std::vector<SQLWCHAR> read_units(const char *cell, size_t n) {
  std::vector<SQLWCHAR> v(n);
  if (n) memcpy(v.data(), cell, n * 2);
  return v;
}

// Converts one column in two passes: the first measures each value and the second writes it. The
// column is changed after the last allocation has succeeded. Long values get new blocks; the other
// types get a new data buffer, which may need wider cells.
int wide_column_to_ansi(Dataset *ds, DsColumn *c) {
  int32_t rows = ds->rows;
  if (c->type == DS_LONGWCHAR) {
    // Convert every value into a new block first; commit only when all
    // succeeded, so a failure leaves the column as it was.
    std::vector<void *> blocks((size_t)rows, nullptr);
    std::vector<int32_t> lengths((size_t)rows, 0);
    for (int32_t r = 0; r < rows; r++) {
      DsLongCell v = ds_long_get(ds_cell(c, r));
      if (row_is_null(c, r) || !v.value) continue;
      size_t n = ds_long_bytes(DS_LONGWCHAR, v.length) / 2;
      std::vector<SQLWCHAR> units = read_units((const char *)v.value, n);
      int need = ansi_encode(units.data(), n, nullptr, 0);
      char *block = (char *)ut_malloc((size_t)need + 1);
      if (!block) {
        // Rows not yet reached hold null here, which free accepts; the cells still own their
        // original values.
        for (void *b : blocks) free(b);
        return E_NO_MEMORY;
      }
      int got = ansi_encode(units.data(), n, block, (size_t)need);
      block[got] = '\0';
      blocks[(size_t)r] = block;
      lengths[(size_t)r] = got;
    }
    for (int32_t r = 0; r < rows; r++) {
      // NULL cells and cells without a block were skipped above and keep their content. An empty
      // value did get a block, holding just a terminator, so it stays distinct from a missing one.
      if (!blocks[(size_t)r]) continue;
      char *cell = ds_cell(c, r);
      ds_long_free(ds_long_get(cell).value);
      ds_long_set(cell, lengths[(size_t)r], blocks[(size_t)r]);
    }
    c->type = DS_LONGCHAR;
    return 0;
  }
  // Fixed-width cells: the converted value and its terminator (or length
  // prefix) must fit the cell; a multi-byte code page may need a wider one.
  bool counted = c->type == DS_WVARCHAR4;
  size_t header = counted ? 4 : 0;
  std::vector<std::vector<SQLWCHAR>> values((size_t)rows);
  uint64_t need_width = c->width;
  for (int32_t r = 0; r < rows; r++) {
    if (row_is_null(c, r)) continue;
    const char *cell = ds_cell(c, r);
    size_t n;
    if (c->type == DS_WCHAR)
      n = c->width / 2;
    else if (c->type == DS_WCHARZ)
      n = wide_len_bounded(cell, c->width / 2);
    else {
      size_t room = c->width > 4 ? (c->width - 4) / 2 : 0;
      n = ds_prefix_get(cell, 4);
      // A prefix larger than the cell is limited to the units that fit, so that read_units stays
      // inside the cell.
      if (n > room) n = room;
    }
    values[(size_t)r] = read_units(cell + header, n);
    uint64_t bytes = (uint64_t)ansi_encode(values[(size_t)r].data(), n, nullptr, 0);
    // Width needed by this value: 5 bytes in a counted cell take 5 + 4 = 9, rounded up to 12; in a
    // terminated cell they take 6. Four units of three bytes each in a 10-byte DS_WCHARZ cell need
    // 13, so the whole column grows to 13.
    uint64_t w = counted ? ((bytes + 4 + 3) / 4) * 4 : bytes + 1;
    if (w > need_width) need_width = w;
  }
  if (need_width > DS_MAX_CELL_WIDTH) return E_GENERAL;
  uint32_t width = (uint32_t)need_width;
  size_t total = data_bytes(ds->rows_allocated, width);
  char *data = total ? (char *)ut_calloc(total, 1) : nullptr;
  if (!data) return E_NO_MEMORY;
  for (int32_t r = 0; r < rows; r++) {
    // Cells of NULL rows stay zeroed, and their indicators are not touched by the conversion.
    if (row_is_null(c, r)) continue;
    char *dst = data + (size_t)r * width;
    const std::vector<SQLWCHAR> &v = values[(size_t)r];
    // The space offered excludes the length prefix or the terminator, so there is still room for
    // dst[got] below.
    int got = ansi_encode(v.data(), v.size(), dst + header, width - header - (counted ? 0 : 1));
    if (counted) {
      uint32_t len = (uint32_t)got;
      memcpy(dst, &len, 4);
    } else {
      dst[got] = '\0';
    }
  }
  free(c->data);
  c->data = data;
  c->width = width;
  c->type = counted ? DS_VARCHAR4 : DS_CHARZ;
  return 0;
}

}  // namespace

// Turns every wide column into its ANSI counterpart; DS_WCHAR becomes the terminated DS_CHARZ. A
// failure stops at that column and leaves earlier ones converted, so a repeated call continues
// with the remaining wide columns.
int ds_wide_to_ansi(Dataset *ds) {
  if (!ds) return E_GENERAL;
  for (uint16_t i = 0; i < ds->columns; i++) {
    DsColumn *c = &ds->column[i];
    if (c->type != DS_WCHAR && c->type != DS_WCHARZ && c->type != DS_LONGWCHAR &&
        c->type != DS_WVARCHAR4)
      continue;
    // Without cells there is nothing to convert or measure, so the type changes and the width
    // stays as it was.
    if (ds->rows_allocated == 0 || !c->data) {
      c->type = c->type == DS_LONGWCHAR   ? DS_LONGCHAR
                : c->type == DS_WVARCHAR4 ? DS_VARCHAR4
                                          : DS_CHARZ;
      continue;
    }
    int rc = wide_column_to_ansi(ds, c);
    if (rc) return rc;
  }
  return 0;
}
