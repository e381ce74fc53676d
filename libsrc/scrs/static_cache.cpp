// The dataset cache and its file codec (see static_cache.h).
#include "scrs/static_cache.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "drv_mys/drv_optable.h"
#include "platform/privfile.h"
#include "platform/winbase.h"
#include "util/dataset.h"
#include "util/ulog.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the cache files are little-endian");

namespace {

// Names tried per file before giving up: each try moves the counter, and a
// name is taken only when another cache file of this process or another one
// holds it.
constexpr int kNameTries = 64;
constexpr size_t kHeaderBytes = 8;
constexpr size_t kColumnHeaderBytes = 8;
constexpr size_t kIndexEntryBytes = 8;
// Stream buffers of the cache files.
constexpr size_t kStreamBuffer = 64 * 1024;

// One codec pass over a file, or over rows staged in memory: writes count
// the bytes put, reads may not go past `left` bytes (the rest of the file or
// of the staged bytes), so that no stored length makes a read run beyond
// what the file holds. Rows go through a buffer (a block's rows are written
// with one call, a window's read with one).
struct DSCIO {
  int32_t op;  // DSCIO_WRITE, DSCIO_READ; any other value fails every call
  FILE *file;
  int64_t pos;                       // bytes written so far (write)
  int64_t left;                      // bytes that may still be read (read)
  std::vector<char> *buf = nullptr;  // staged bytes, or null for the file itself
  size_t at = 0;                     // read position in the staged bytes
};

bool io_raw(DSCIO *io, void *p, size_t n) {
  if (n == 0) return io->op == DSCIO_WRITE || io->op == DSCIO_READ;
  if (io->op == DSCIO_WRITE) {
    if (io->buf) {
      const size_t at = io->buf->size();
      io->buf->resize(at + n);
      memcpy(io->buf->data() + at, p, n);
    } else if (fwrite_unlocked(p, 1, n, io->file) != n) {
      return false;
    }
    io->pos += (int64_t)n;
    return true;
  }
  if (io->op != DSCIO_READ || (uint64_t)n > (uint64_t)io->left) return false;
  if (io->buf) {
    memcpy(p, io->buf->data() + io->at, n);
    io->at += n;
  } else if (fread_unlocked(p, 1, n, io->file) != n) {
    return false;
  }
  io->left -= (int64_t)n;
  return true;
}

bool io_unit(DSCIO *io, uint32_t *v) { return io_raw(io, v, 4); }

// An integer of `size` bytes (1, 2 or 4) at p as one unit, widened with or
// without sign on writing and narrowed to its size on reading.
bool io_int(DSCIO *io, void *p, size_t size, bool is_signed) {
  uint32_t u = 0;
  if (io->op == DSCIO_WRITE) {
    if (size == 1) {
      uint8_t b;
      memcpy(&b, p, 1);
      u = is_signed ? (uint32_t)(int32_t)(int8_t)b : b;
    } else if (size == 2) {
      uint16_t h;
      memcpy(&h, p, 2);
      u = is_signed ? (uint32_t)(int32_t)(int16_t)h : h;
    } else {
      memcpy(&u, p, 4);
    }
    return io_unit(io, &u);
  }
  if (!io_unit(io, &u)) return false;
  if (size == 1) {
    uint8_t b = (uint8_t)u;
    memcpy(p, &b, 1);
  } else if (size == 2) {
    uint16_t h = (uint16_t)u;
    memcpy(p, &h, 2);
  } else {
    memcpy(p, &u, 4);
  }
  return true;
}

// A counted cell: its length unit (characters for DS_WVARCHAR4), then its
// bytes. A length the cell cannot hold fails both ways.
bool io_counted(DSCIO *io, uint32_t type, char *cell, uint32_t width) {
  const uint32_t prefix = ds_prefix_bytes(type);
  const uint32_t unit_bytes = type == DS_WVARCHAR4 ? 2 : 1;
  uint32_t n = io->op == DSCIO_WRITE ? ds_prefix_get(cell, prefix) : 0;
  if (!io_unit(io, &n)) return false;
  if ((uint64_t)n * unit_bytes > (uint64_t)width - prefix) return false;
  if (io->op == DSCIO_READ) ds_prefix_set(cell, prefix, n);
  return io_raw(io, cell + prefix, (size_t)n * unit_bytes);
}

// A long cell: its length unit (characters for DS_LONGWCHAR), then its
// bytes; read back into a new block (terminated for the text types, none for
// an empty binary value).
bool io_long(DSCIO *io, uint32_t type, char *cell) {
  if (io->op == DSCIO_WRITE) {
    DsLongCell v = ds_long_get(cell);
    if (v.length < 0 || (v.length > 0 && !v.value)) return false;
    uint32_t n = (uint32_t)v.length;
    return io_unit(io, &n) && io_raw(io, v.value, ds_long_bytes(type, v.length));
  }
  uint32_t n = 0;
  if (!io_unit(io, &n)) return false;
  if (n > (uint32_t)INT32_MAX) return false;
  const size_t bytes = ds_long_bytes(type, (int32_t)n);
  if ((uint64_t)bytes > (uint64_t)io->left) return false;
  size_t block_bytes = bytes;
  if (type == DS_LONGCHAR) block_bytes = bytes + 1;
  if (type == DS_LONGWCHAR) block_bytes = bytes + 2;
  void *block = nullptr;
  if (block_bytes) {
    block = ds_long_alloc(block_bytes);
    if (!block) return false;
    if (!io_raw(io, block, bytes)) {
      ds_long_free(block);
      return false;
    }
    memset(static_cast<char *>(block) + bytes, 0, block_bytes - bytes);
  }
  ds_long_set(cell, (int32_t)n, block);
  return true;
}

// How the value of a cell of fixed layout is written in the files:
// `fields` fields of `field_bytes` bytes (1 or 2) from the cell's start,
// each widened into a unit of its own (the first with its sign when
// `first_signed`), then `raw` bytes behind them as they are.
struct FixedLayout {
  uint32_t field_bytes;
  uint32_t fields;
  bool first_signed;
  uint32_t raw;
};

// The layout of the column's cells; false for the types that have none
// (long and counted cells, an unknown type).
bool fixed_layout(const DsColumn *column, FixedLayout *out) {
  switch (column->type) {
    case DS_NONE: *out = {0, 0, false, 0}; return true;
    case DS_CHAR:
    case DS_BINARY:
    case DS_CHARZ:
    case DS_WCHAR:
    case DS_WCHARZ: *out = {0, 0, false, column->width}; return true;
    case DS_BIT:
    case DS_UTINYINT: *out = {1, 1, false, 0}; return true;
    case DS_TINYINT: *out = {1, 1, true, 0}; return true;
    case DS_SMALLINT: *out = {2, 1, true, 0}; return true;
    case DS_USMALLINT: *out = {2, 1, false, 0}; return true;
    case DS_INTEGER:
    case DS_UINTEGER:
    case DS_REAL: *out = {0, 0, false, 4}; return true;
    case DS_DOUBLE: *out = {0, 0, false, 8}; return true;
    case DS_DATE: *out = {2, 3, true, 0}; return true;
    case DS_TIME:
      // A whole time cell also holds the sign and the fraction.
      if (column->width < sizeof(DsTime))
        *out = {2, 3, false, 0};
      else
        *out = {2, 4, false, 4};
      return true;
    case DS_TIMESTAMP: *out = {2, 6, true, 4}; return true;
    default: return false;
  }
}

}  // namespace

// The cell of a row: its indicator unit, then its value when the indicator
// is 0.
static bool dscio_Cell(DSCIO *io, DsColumn *column, int32_t row) {
  uint32_t ind = 0;
  if (io->op == DSCIO_WRITE) ind = (uint32_t)(int32_t)column->indicators[row];
  if (!io_unit(io, &ind)) return false;
  if (io->op == DSCIO_READ) {
    int32_t v = (int32_t)ind;
    if (v < INT16_MIN || v > INT16_MAX) return false;
    column->indicators[row] = (int16_t)v;
  }
  if (ind != 0) return true;
  char *cell = ds_cell(column, row);
  const uint32_t type = column->type;
  if (ds_is_long(type)) return io_long(io, type, cell);
  if (ds_prefix_bytes(type)) return io_counted(io, type, cell, column->width);
  FixedLayout l;
  if (!fixed_layout(column, &l)) return false;
  for (uint32_t k = 0; k < l.fields; k++)
    if (!io_int(io, cell + k * l.field_bytes, l.field_bytes, k == 0 && l.first_signed))
      return false;
  return io_raw(io, cell + l.fields * l.field_bytes, l.raw);
}

namespace {

// The bytes of rows read from the data file, decoded in one pass: what
// dscio_Cell reads, cell by cell, without a call per unit.
class RowDecoder {
 public:
  RowDecoder(const char *p, size_t n) : p_(p), end_(p + n) {}
  bool Row(Dataset *ds, int32_t row) {
    for (uint16_t c = 0; c < ds->columns; c++)
      if (!Cell(&ds->column[c], row)) return false;
    return true;
  }
  bool AtEnd() const { return p_ == end_; }

 private:
  bool Unit(uint32_t *v) {
    if (end_ - p_ < 4) return false;
    memcpy(v, p_, 4);
    p_ += 4;
    return true;
  }
  bool Raw(char *to, size_t n) {
    if ((size_t)(end_ - p_) < n) return false;
    if (n) memcpy(to, p_, n);
    p_ += n;
    return true;
  }
  // Units narrowed into `count` fields of `size` bytes each from `to`.
  bool Units(char *to, uint32_t size, uint32_t count) {
    if ((size_t)(end_ - p_) < 4 * (size_t)count) return false;
    for (uint32_t k = 0; k < count; k++) {
      if (size == 1)
        to[k] = p_[0];
      else
        memcpy(to + 2 * k, p_, 2);
      p_ += 4;
    }
    return true;
  }
  bool Cell(DsColumn *column, int32_t row) {
    uint32_t ind = 0;
    if (!Unit(&ind)) return false;
    const int32_t v = (int32_t)ind;
    if (v < INT16_MIN || v > INT16_MAX) return false;
    column->indicators[row] = (int16_t)v;
    if (ind != 0) return true;
    char *cell = ds_cell(column, row);
    const uint32_t type = column->type;
    if (ds_is_long(type)) return Long(type, cell);
    if (ds_prefix_bytes(type)) return Counted(type, cell, column->width);
    FixedLayout l;
    if (!fixed_layout(column, &l)) return false;
    return Units(cell, l.field_bytes, l.fields) && Raw(cell + l.fields * l.field_bytes, l.raw);
  }
  bool Long(uint32_t type, char *cell) {
    uint32_t n = 0;
    if (!Unit(&n) || n > (uint32_t)INT32_MAX) return false;
    const size_t bytes = ds_long_bytes(type, (int32_t)n);
    if ((size_t)(end_ - p_) < bytes) return false;
    size_t block_bytes = bytes;
    if (type == DS_LONGCHAR) block_bytes = bytes + 1;
    if (type == DS_LONGWCHAR) block_bytes = bytes + 2;
    void *block = nullptr;
    if (block_bytes) {
      block = ds_long_alloc(block_bytes);
      if (!block) return false;
      if (bytes) memcpy(block, p_, bytes);
      // The text types' terminator.
      memset(static_cast<char *>(block) + bytes, 0, block_bytes - bytes);
      p_ += bytes;
    }
    ds_long_set(cell, (int32_t)n, block);
    return true;
  }
  bool Counted(uint32_t type, char *cell, uint32_t width) {
    const uint32_t prefix = ds_prefix_bytes(type);
    const uint32_t unit_bytes = type == DS_WVARCHAR4 ? 2 : 1;
    uint32_t n = 0;
    if (!Unit(&n)) return false;
    if ((uint64_t)n * unit_bytes > (uint64_t)width - prefix) return false;
    ds_prefix_set(cell, prefix, n);
    return Raw(cell + prefix, (size_t)n * unit_bytes);
  }

  const char *p_;
  const char *end_;
};

}  // namespace

namespace {

// Bytes staged for a file: `len` of them in use; the storage only grows.
struct ByteBuf {
  std::vector<char> v;
  size_t len = 0;
  // Room for n more bytes at the end.
  char *Room(size_t n) {
    if (v.size() - len < n) v.resize(std::max(v.size() * 2, len + n));
    return v.data() + len;
  }
};

// Rows encoded onto the end of staged bytes in one pass: what dscio_Cell
// writes, cell by cell, without a call per unit.
class RowEncoder {
 public:
  explicit RowEncoder(ByteBuf *out) : out_(out) {}
  bool Row(const Dataset *ds, int32_t row) {
    for (uint16_t c = 0; c < ds->columns; c++)
      if (!Cell(&ds->column[c], row)) return false;
    return true;
  }

 private:
  static void PutUnit(char *&w, uint32_t u) {
    memcpy(w, &u, 4);
    w += 4;
  }
  bool Cell(const DsColumn *column, int32_t row) {
    const int16_t ind = column->indicators[row];
    const uint32_t type = column->type;
    const char *cell = ds_cell(column, row);
    if (ind != 0) {
      char *w = out_->Room(4);
      PutUnit(w, (uint32_t)(int32_t)ind);
      out_->len += 4;
      return true;
    }
    if (ds_is_long(type)) {
      const DsLongCell v = ds_long_get(cell);
      if (v.length < 0 || (v.length > 0 && !v.value)) return false;
      const size_t bytes = ds_long_bytes(type, v.length);
      char *w = out_->Room(8 + bytes);
      PutUnit(w, 0);
      PutUnit(w, (uint32_t)v.length);
      if (bytes) memcpy(w, v.value, bytes);
      out_->len += 8 + bytes;
      return true;
    }
    char *w = out_->Room(4 + 4 * 7 + (size_t)column->width);
    char *const base = w;
    PutUnit(w, 0);
    if (ds_prefix_bytes(type)) {
      const uint32_t prefix = ds_prefix_bytes(type);
      const uint32_t unit_bytes = type == DS_WVARCHAR4 ? 2 : 1;
      const uint32_t n = ds_prefix_get(cell, prefix);
      if ((uint64_t)n * unit_bytes > (uint64_t)column->width - prefix) return false;
      PutUnit(w, n);
      memcpy(w, cell + prefix, (size_t)n * unit_bytes);
      w += (size_t)n * unit_bytes;
    } else {
      FixedLayout l;
      if (!fixed_layout(column, &l)) return false;
      for (uint32_t k = 0; k < l.fields; k++) {
        const char *f = cell + k * l.field_bytes;
        const bool sign = k == 0 && l.first_signed;
        uint32_t u;
        if (l.field_bytes == 1) {
          u = sign ? (uint32_t)(int32_t)(int8_t)f[0] : (uint32_t)(uint8_t)f[0];
        } else {
          uint16_t h;
          memcpy(&h, f, 2);
          u = sign ? (uint32_t)(int32_t)(int16_t)h : (uint32_t)h;
        }
        PutUnit(w, u);
      }
      if (l.raw) memcpy(w, cell + l.fields * l.field_bytes, l.raw);
      w += l.raw;
    }
    out_->len += (size_t)(w - base);
    return true;
  }

  ByteBuf *out_;
};

}  // namespace

int dscio_EncodeRows(const Dataset *ds, int32_t first, int32_t count, std::vector<char> *out) {
  if (!ds || !out || first < 0 || count < 0 || (int64_t)first + count > ds->rows) return 0;
  ByteBuf buf;
  RowEncoder enc(&buf);
  for (int32_t r = first; r < first + count; r++)
    if (!enc.Row(ds, r)) return 0;
  out->insert(out->end(), buf.v.data(), buf.v.data() + buf.len);
  return 1;
}

// Decodes `count` rows from the bytes into rows 0 .. count - 1 of the
// Dataset (allocated for them); false for bytes that do not hold exactly
// those rows.
static bool dscio_DecodeRows(const char *p, size_t n, Dataset *ds, int32_t count) {
  RowDecoder d(p, n);
  for (int32_t r = 0; r < count; r++)
    if (!d.Row(ds, r)) return false;
  return d.AtEnd();
}

// A column header: type and width; on reading, checked (a type the codec
// knows, a width its cells can be decoded into; the long types always 16)
// and the column allocated for `rows` rows.
static bool dscio_Column(DSCIO *io, DsColumn *column, int32_t rows) {
  uint32_t type = column->type, width = column->width;
  if (io->op == DSCIO_WRITE && ds_is_long(type)) width = ds_fixed_width(type);
  if (!io_unit(io, &type) || !io_unit(io, &width)) return false;
  if (io->op != DSCIO_READ) return true;
  if (type >= DS_TYPE_COUNT) return false;
  if (ds_is_long(type)) width = ds_fixed_width(type);
  if (width > DS_MAX_CELL_WIDTH || width < ds_min_cell_width(type)) return false;
  column->type = type;
  column->width = width;
  return ds_col_alloc(column, rows) == 0;
}

// Reads or writes the two header units: column count and row count.
static bool dscio_Header(DSCIO *io, uint32_t *columns, uint32_t *rows) {
  return io_unit(io, columns) && io_unit(io, rows);
}

static bool seek(FILE *f, int64_t offset, int whence) { return fseeko(f, offset, whence) == 0; }

// Reads go straight to the file at their offset (the writes before them
// are flushed): a read of one row costs a few bytes, not a stream buffer.
static bool read_at(FILE *f, int64_t offset, void *p, size_t n) {
  return kor_file_read_at(f, offset, p, n);
}

static int64_t file_size(FILE *f) { return kor_file_size(f); }

static bool read_offset(FILE *index, int64_t row, int64_t *offset) {
  return read_at(index, row * (int64_t)kIndexEntryBytes, offset, kIndexEntryBytes);
}

// Rows of a Dataset, in write mode appended at the ends of both files after
// `already` rows (the header's row count is rewritten), in read mode decoded
// from row `first` of the files into rows 0 .. count - 1 of the Dataset.
static bool dscio_Rows(DSCIO *io, Dataset *ds, int32_t first, int32_t count, FILE *index,
                       int32_t already) {
  if (io->op == DSCIO_WRITE) {
    if ((int64_t)already + count > INT32_MAX) {
      ulog_print(ULOG_ERROR, __FILE__, __LINE__,
                 "dataset cache: more than %d rows cannot be cached", INT32_MAX);
      return false;
    }
    if (!seek(io->file, 0, SEEK_END) || !seek(index, 0, SEEK_END)) return false;
    io->pos = ftello(io->file);
    if (io->pos < 0) return false;
    std::vector<int64_t> offsets((size_t)count);
    std::vector<char> staged;
    io->buf = &staged;
    for (int32_t r = 0; r < count; r++) {
      offsets[(size_t)r] = io->pos;
      for (uint16_t c = 0; c < ds->columns; c++)
        if (!dscio_Cell(io, &ds->column[c], first + r)) return false;
    }
    io->buf = nullptr;
    if (!staged.empty() &&
        fwrite_unlocked(staged.data(), 1, staged.size(), io->file) != staged.size())
      return false;
    if (count &&
        fwrite_unlocked(offsets.data(), kIndexEntryBytes, (size_t)count, index) != (size_t)count)
      return false;
    uint32_t columns = ds->columns, rows = (uint32_t)(already + count);
    if (!seek(io->file, 0, SEEK_SET) || !dscio_Header(io, &columns, &rows)) return false;
    return fflush(io->file) == 0 && fflush(index) == 0;
  }
  if (io->op != DSCIO_READ) return false;
  int64_t size = io->left;
  int64_t start = 0, end = 0;
  // The rows must end where the next row starts (or the file ends): a
  // stored length that does not fit is a corrupt file, never wrong rows.
  if (first + count < already) {
    int64_t pair[2];
    if (count == 1) {
      if (!read_at(index, (int64_t)first * (int64_t)kIndexEntryBytes, pair, sizeof pair))
        return false;
    } else if (!read_offset(index, first, &pair[0]) ||
               !read_offset(index, (int64_t)first + count, &pair[1])) {
      return false;
    }
    start = pair[0];
    end = pair[1];
  } else {
    if (!read_offset(index, first, &start)) return false;
    end = size;
  }
  if (start < (int64_t)(kHeaderBytes + kColumnHeaderBytes * ds->columns) || start > size)
    return false;
  if (end < start || end > size) return false;
  std::vector<char> staged((size_t)(end - start));
  if (!staged.empty() && !read_at(io->file, start, staged.data(), staged.size())) return false;
  return dscio_DecodeRows(staged.data(), staged.size(), ds, count);
}

int dscio_ReadRows(int32_t op, FILE *data, FILE *index, Dataset *ds, int32_t first, int32_t max) {
  if (!data || !index || !ds || first < 0) return 0;
  if (op == DSCIO_WRITE) {
    DSCIO io{DSCIO_WRITE, data, 0, 0, nullptr, 0};
    uint32_t columns = ds->columns, rows = ds->rows < 0 ? 0 : (uint32_t)ds->rows;
    if (!seek(data, 0, SEEK_SET) || !seek(index, 0, SEEK_SET)) return 0;
    if (!dscio_Header(&io, &columns, &rows)) return 0;
    if (columns == 0 || (int64_t)rows < (int64_t)first + 1) return 0;
    int32_t count = (int32_t)rows - first;
    if (max > 0 && count > max) count = max;
    for (uint16_t c = 0; c < ds->columns; c++)
      if (!dscio_Column(&io, &ds->column[c], 0)) return 0;
    return dscio_Rows(&io, ds, first, count, index, 0) ? 1 : 0;
  }
  if (op != DSCIO_READ) return 0;
  ds_release(ds);
  int64_t size = file_size(data);
  if (size < (int64_t)kHeaderBytes) return 0;
  uint32_t columns = 0, rows = 0;
  {
    uint32_t header[2];
    if (!read_at(data, 0, header, sizeof header)) return 0;
    columns = header[0];
    rows = header[1];
  }
  if (columns == 0 || columns > 0xFFFF || rows > (uint32_t)INT32_MAX || first >= (int32_t)rows)
    return 0;
  if ((int64_t)(kHeaderBytes + kColumnHeaderBytes * columns) > size) return 0;
  int32_t count = (int32_t)rows - first;
  if (max > 0 && count > max) count = max;
  std::vector<char> heads(kColumnHeaderBytes * columns);
  if (!read_at(data, (int64_t)kHeaderBytes, heads.data(), heads.size())) return 0;
  DSCIO io{DSCIO_READ, data, 0, (int64_t)heads.size(), &heads, 0};
  if (ds_init(ds, (uint16_t)columns) != 0) return 0;
  ds->columns = (uint16_t)columns;
  ds->rows_allocated = count;
  bool ok = true;
  for (uint16_t c = 0; ok && c < ds->columns; c++) ok = dscio_Column(&io, &ds->column[c], count);
  io.buf = nullptr;
  if (ok) {
    io.left = size;
    ok = dscio_Rows(&io, ds, first, count, index, (int32_t)rows);
  }
  if (!ok) {
    ds_release(ds);
    return 0;
  }
  ds->rows = count;
  return 1;
}

int dscio_AppendRows(FILE *data, FILE *index, Dataset *ds) {
  if (!data || !index || !ds) return 0;
  if (ds->rows <= 0) return 1;
  int64_t size = file_size(data);
  if (size < 0 || !seek(data, 0, SEEK_SET)) return 0;
  DSCIO io{DSCIO_READ, data, 0, size, nullptr, 0};
  uint32_t columns = 0, rows = 0;
  if (!dscio_Header(&io, &columns, &rows)) return 0;
  if (columns != ds->columns || rows > (uint32_t)INT32_MAX) return 0;
  // The rows must have the shape of the file's columns.
  for (uint16_t c = 0; c < ds->columns; c++) {
    uint32_t type = 0, width = 0;
    if (!io_unit(&io, &type) || !io_unit(&io, &width)) return 0;
    uint32_t want =
        ds_is_long(ds->column[c].type) ? ds_fixed_width(ds->column[c].type) : ds->column[c].width;
    if (type != ds->column[c].type || width != want) return 0;
  }
  io = DSCIO{DSCIO_WRITE, data, 0, 0, nullptr, 0};
  return dscio_Rows(&io, ds, 0, ds->rows, index, (int32_t)rows) ? 1 : 0;
}

static void free_row_bytes(DscRowBytes *bytes);

DSC *DSC_Init(DSC *dsc) {
  if (!dsc) return dsc;
  dsc->state = DSC_RESIDENT;
  dsc->data = nullptr;
  dsc->index = nullptr;
  dsc->window = DSC_SPILL_ROWS;
  dsc->rows = 0;
  dsc->bytes = nullptr;
  return dsc;
}

void DSC_Close(DSC *dsc) {
  if (!dsc) return;
  if (dsc->data) {
    fclose(dsc->data);
    dsc->data = nullptr;
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "DSC_Close: Closed temporary files for pDSC=%p",
               static_cast<void *>(dsc));
  }
  if (dsc->index) {
    fclose(dsc->index);
    dsc->index = nullptr;
  }
  free_row_bytes(dsc->bytes);
  dsc->bytes = nullptr;
  dsc->state = DSC_RESIDENT;
  dsc->rows = 0;
}

FILE *dsc_TempFileOpen(uint32_t *counter) {
  char dir[260];
  DWORD n = GetTempPathA(sizeof dir, dir);
  if (n == 0 || n >= sizeof dir) return nullptr;
  if (dir[n - 1] == '/') dir[n - 1] = 0;
  uint32_t local = 0;
  if (!counter) counter = &local;
  for (int attempt = 0; attempt < kNameTries; attempt++) {
    char name[64];
    uint32_t k = (*counter)++;
    snprintf(name, sizeof name, "brwtmp%x-%x-%x", (unsigned)GetTickCount(),
             (unsigned)GetCurrentThreadId(), (unsigned)k);
    int error = 0;
    // Made in a private directory of its own under the temporary
    // directory (see kor_fopen_private_temp): the name says whose file it
    // is, but nobody can squat or redirect it beforehand.
    FILE *f = kor_fopen_private_temp(dir, name, &error);
    if (f) {
      setvbuf(f, nullptr, _IOFBF, kStreamBuffer);
      return f;
    }
    if (error != EEXIST) return nullptr;
  }
  return nullptr;
}

int dsc_Open(DSC *dsc) {
  if (!dsc) return E_GENERAL;
  uint32_t counter = 0;
  dsc->data = dsc_TempFileOpen(&counter);
  dsc->index = dsc->data ? dsc_TempFileOpen(&counter) : nullptr;
  if (!dsc->data || !dsc->index) {
    if (dsc->data) fclose(dsc->data);
    dsc->data = nullptr;
    return E_GENERAL;
  }
  ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "dsc_Open: Opened temporary files for pDSC=%p",
             static_cast<void *>(dsc));
  dsc->state = DSC_OPENED;
  return 0;
}

// Writes n bytes at offset of the file, wholly, past its stream.
static bool write_at(FILE *f, int64_t offset, const void *p, size_t n) {
  return kor_file_write_at(f, offset, p, n);
}

namespace {

// The rows of a fill once the cache has spilled: encoded into staged bytes
// and written to the ends of both files in large blocks; the header's row
// count is written once the rows end.
struct SpillWriter {
  static constexpr size_t kFlushBytes = 1 << 20;
  explicit SpillWriter(DSC *d) : dsc(d) {}
  DSC *dsc;
  int64_t data_end = 0;  // bytes in the data file
  int32_t rows = 0;      // rows in the files
  bool started = false;
  ByteBuf data;
  std::vector<int64_t> index;

  // After the first spill, written and flushed through the streams.
  bool Start() {
    const int64_t size = file_size(dsc->data);
    uint32_t header[2];
    if (size < (int64_t)kHeaderBytes || !read_at(dsc->data, 0, header, sizeof header)) return false;
    data_end = size;
    rows = (int32_t)header[1];
    data.v.resize(kFlushBytes + (64 << 10));
    started = true;
    return true;
  }
  bool Append(Dataset *block) {
    if ((int64_t)rows + block->rows > INT32_MAX) {
      ulog_print(ULOG_ERROR, __FILE__, __LINE__,
                 "dataset cache: more than %d rows cannot be cached", INT32_MAX);
      return false;
    }
    RowEncoder enc(&data);
    for (int32_t r = 0; r < block->rows; r++) {
      index.push_back(data_end + (int64_t)data.len);
      if (!enc.Row(block, r)) return false;
    }
    rows += block->rows;
    return data.len < kFlushBytes || Flush();
  }
  bool Flush() {
    const int64_t index_at = ((int64_t)rows - (int64_t)index.size()) * (int64_t)kIndexEntryBytes;
    if (data.len && !write_at(dsc->data, data_end, data.v.data(), data.len)) return false;
    if (!index.empty() &&
        !write_at(dsc->index, index_at, index.data(), index.size() * kIndexEntryBytes))
      return false;
    data_end += (int64_t)data.len;
    data.len = 0;
    index.clear();
    return true;
  }
  bool Finish() {
    const uint32_t count = (uint32_t)rows;
    return Flush() && write_at(dsc->data, 4, &count, sizeof count);
  }
};

// The cache file's columns: type and width of each.
using Shape = std::vector<std::pair<uint32_t, uint32_t>>;

Shape shape_of(const Dataset *ds) {
  Shape s;
  for (uint16_t c = 0; c < ds->columns; c++)
    s.emplace_back(ds->column[c].type, ds_is_long(ds->column[c].type) ? 16 : ds->column[c].width);
  return s;
}

}  // namespace

int DSC_Fill(DSC *dsc, const DRV_OpTableRef *optable, uint32_t req, Dataset *ds, int32_t *total) {
  if (!dsc || !ds) return E_GENERAL;
  const DRV_OpTable *ops = DRV_OpsOrNull(optable);
  if (!AgentHas(ops, &DRV_OpTable::DRV_FetchBlock)) return E_GENERAL;
  ds_release(ds);
  int64_t count = 0;
  int rc = 0;
  SpillWriter spill(dsc);
  Shape shape;  // the files' columns, once spilled
  for (;;) {
    int32_t block = 0;
    if (dsc->state == DSC_SPILLED) {
      // Each block goes straight to the files.
      Dataset fresh{};
      rc = AgentCall(ops, &DRV_OpTable::DRV_FetchBlock, req, DSC_BLOCK_ROWS, &fresh);
      if (rc == 0) {
        block = fresh.rows;
        if (block > 0 && (shape_of(&fresh) != shape || !spill.Append(&fresh))) rc = E_GENERAL;
      }
      ds_release(&fresh);
    } else if (ds->rows_allocated == 0) {
      ds_release(ds);
      rc = AgentCall(ops, &DRV_OpTable::DRV_FetchBlock, req, DSC_BLOCK_ROWS, ds);
      if (rc == 0) block = ds->rows;
    } else {
      Dataset fresh{};
      rc = AgentCall(ops, &DRV_OpTable::DRV_FetchBlock, req, DSC_BLOCK_ROWS, &fresh);
      if (rc == 0) {
        block = fresh.rows;
        rc = ds_append(ds, &fresh);
        if (rc) block = 0;
      }
      ds_release(&fresh);
    }
    if (rc) break;
    if (count + block > INT32_MAX) {
      ulog_print(ULOG_ERROR, __FILE__, __LINE__,
                 "dataset cache: more than %d rows cannot be cached", INT32_MAX);
      rc = E_GENERAL;
      break;
    }
    if (dsc->state != DSC_SPILLED && ds->rows > DSC_SPILL_ROWS) {
      int orc = dsc_Open(dsc);
      if (orc) {
        ds_release(ds);
        return orc;
      }
      if (!dscio_ReadRows(DSCIO_WRITE, dsc->data, dsc->index, ds, 0, 0) || !spill.Start())
        rc = E_GENERAL;
      shape = shape_of(ds);
      dsc->state = DSC_SPILLED;
      ds_release(ds);
    }
    count += block;
    if (rc || block == 0) break;
  }
  if (spill.started && !spill.Finish() && rc == 0) rc = E_GENERAL;
  if (total) *total = (int32_t)count;
  dsc->rows = dsc->state == DSC_SPILLED ? (int32_t)count : 0;
  return rc;
}

int dsc_ReadWindow(DSC *dsc, Dataset *ds, int32_t first, int32_t count) {
  if (!dsc || !ds || dsc->state != DSC_SPILLED || count < 1) return E_GENERAL;
  ds_release(ds);
  if (!dscio_ReadRows(DSCIO_READ, dsc->data, dsc->index, ds, first, count)) return E_GENERAL;
  return 0;
}

namespace {

// Which rows a read of rows first .. first + n - 1 of a spilled cache reads
// from its files, when the rows s .. have_end - 1 are resident (s < 0:
// none): false when the resident rows serve it, else true with the rows to
// read in *start and *count. A request that goes on from the resident rows
// (or back before them) reads a whole window in its direction, any other
// one (a jump) only the rows asked for and DSC_JUMP_ROWS around them; a
// window never reaches beyond the last row. The window grows to 2n.
bool plan_read(DSC *dsc, int32_t first, int32_t n, int32_t s, int64_t have_end, int64_t *start,
               int64_t *count) {
  const uint64_t need = 2 * (uint64_t)n;
  if (dsc->window < need) dsc->window = need > UINT32_MAX ? UINT32_MAX : (uint32_t)need;
  // The rows asked for that exist; rows decoded already serve them again.
  const int64_t total = dsc->rows;
  const int64_t want_end = std::min<int64_t>((int64_t)first + n, std::max<int64_t>(total, first));
  if (s >= 0 && first >= s && want_end <= have_end && (first < have_end || want_end == first))
    return false;
  const int64_t window = dsc->window;
  int64_t st, ct;
  if (s >= 0 && first >= s && first <= have_end) {
    // Reading on: a whole window from the first row asked for.
    st = first;
    ct = window;
  } else if (s >= 0 && first < s && (int64_t)first + n >= s) {
    // Reading back: a whole window that ends with the rows asked for.
    st = (int64_t)first + n - window;
    ct = window;
  } else {
    // A jump: the rows asked for and a few on either side of them.
    ct = (int64_t)n + DSC_JUMP_ROWS;
    st = (int64_t)first - DSC_JUMP_ROWS / 2;
  }
  // Up to the last row, as many rows as the window holds.
  if (st + ct > total) st = total - ct;
  if (st < 0) st = 0;
  if (ct > INT32_MAX) ct = INT32_MAX;
  *start = st;
  *count = ct;
  return true;
}

}  // namespace

int DSC_GetWindow(DSC *dsc, int32_t first, int32_t n, int32_t *window_start, Dataset *ds) {
  if (!dsc || !window_start || !ds || first < 0 || n < 0) return E_GENERAL;
  if (dsc->state != DSC_SPILLED) return 0;
  const int32_t s = *window_start;
  const int64_t have_end = s < 0 ? -1 : (int64_t)s + ds->rows;
  int64_t start = 0, count = 0;
  if (!plan_read(dsc, first, n, s, have_end, &start, &count)) return 0;
  int rc = dsc_ReadWindow(dsc, ds, (int32_t)start, (int32_t)count);
  *window_start = rc == 0 ? (int32_t)start : -1;
  return rc;
}

// The rows of a spilled cache as the data file holds them: a run of rows
// read with one read of the index and one of the data file, each row
// decoded only when it is asked for.
struct DscRowBytes {
  int32_t start = -1;            // row number of the first row held; -1 none
  int32_t count = 0;             // rows held
  std::vector<int64_t> offsets;  // count + 1: where each row starts in `bytes`, then their end
  std::vector<char> bytes;       // the rows' bytes; the storage is kept from read to read
  Dataset model{};               // the files' columns, no rows
  bool have_model = false;

  ~DscRowBytes() { ds_release(&model); }

  // The files' header and column headers, checked as a read of rows checks
  // them, once.
  bool LoadModel(DSC *dsc) {
    if (have_model) return true;
    const int64_t size = file_size(dsc->data);
    uint32_t header[2];
    if (size < (int64_t)kHeaderBytes || !read_at(dsc->data, 0, header, sizeof header)) return false;
    const uint32_t columns = header[0];
    if (columns == 0 || columns > 0xFFFF || header[1] != (uint32_t)dsc->rows) return false;
    std::vector<char> heads(kColumnHeaderBytes * columns);
    if ((int64_t)(kHeaderBytes + heads.size()) > size ||
        !read_at(dsc->data, (int64_t)kHeaderBytes, heads.data(), heads.size()))
      return false;
    DSCIO io{DSCIO_READ, dsc->data, 0, (int64_t)heads.size(), &heads, 0};
    if (ds_init(&model, (uint16_t)columns) != 0) return false;
    model.columns = (uint16_t)columns;
    for (uint16_t c = 0; c < model.columns; c++)
      if (!dscio_Column(&io, &model.column[c], 0)) {
        ds_release(&model);
        return false;
      }
    have_model = true;
    return true;
  }

  // Rows start .. start + n - 1 (all of them exist) read from the files.
  bool Read(DSC *dsc, int32_t first, int32_t n) {
    this->start = -1;
    this->count = 0;
    const int64_t size = file_size(dsc->data);
    // The index holds where each row starts; the last row ends where the
    // file does.
    const bool to_end = (int64_t)first + n >= dsc->rows;
    offsets.resize((size_t)n + 1);
    const size_t entries = to_end ? (size_t)n : (size_t)n + 1;
    if (!read_at(dsc->index, (int64_t)first * (int64_t)kIndexEntryBytes, offsets.data(),
                 entries * kIndexEntryBytes))
      return false;
    if (to_end) offsets[(size_t)n] = size;
    // Every row starts after the column headers and no earlier than the
    // one before it, and the last one ends within the file: a stored
    // offset that does not fit is a corrupt file, never wrong rows.
    const int64_t base = offsets[0];
    if (base < (int64_t)(kHeaderBytes + kColumnHeaderBytes * model.columns)) return false;
    for (size_t k = 1; k <= (size_t)n; k++)
      if (offsets[k] < offsets[k - 1]) return false;
    if (offsets[(size_t)n] > size) return false;
    const size_t len = (size_t)(offsets[(size_t)n] - base);
    if (bytes.size() < len) bytes.resize(len);
    if (len && !read_at(dsc->data, base, bytes.data(), len)) return false;
    for (int64_t &o : offsets) o -= base;
    this->start = first;
    this->count = n;
    return true;
  }

  // Row r (held) decoded into row i of the Dataset.
  bool Decode(int32_t r, Dataset *ds, int32_t i) const {
    const size_t k = (size_t)(r - start);
    RowDecoder d(bytes.data() + offsets[k], (size_t)(offsets[k + 1] - offsets[k]));
    return d.Row(ds, i) && d.AtEnd();
  }
};

static void free_row_bytes(DscRowBytes *bytes) { delete bytes; }

int DSC_GetRows(DSC *dsc, int32_t first, int32_t n, int32_t *window_start, Dataset **out,
                int32_t *got) {
  if (!dsc || !window_start || !out || !got || first < 0 || n < 0) return E_GENERAL;
  *got = 0;
  if (dsc->state != DSC_SPILLED || !dsc->data || !dsc->index) return E_GENERAL;
  if (!dsc->bytes) {
    dsc->bytes = new (std::nothrow) DscRowBytes;
    if (!dsc->bytes) return E_NO_MEMORY;
  }
  DscRowBytes *b = dsc->bytes;
  if (!b->LoadModel(dsc)) return E_GENERAL;
  // What is held is what *window_start says; anything else is read again.
  const int32_t s = *window_start >= 0 && *window_start == b->start ? b->start : -1;
  const int64_t have_end = s < 0 ? -1 : (int64_t)s + b->count;
  int64_t start = 0, count = 0;
  if (plan_read(dsc, first, n, s, have_end, &start, &count)) {
    const int64_t rows = std::min<int64_t>(count, (int64_t)dsc->rows - start);
    if (rows < 1 || !b->Read(dsc, (int32_t)start, (int32_t)rows)) {
      *window_start = -1;
      return E_GENERAL;
    }
    *window_start = (int32_t)start;
  }
  int64_t avail = (int64_t)b->start + b->count - first;
  if (avail < 0) avail = 0;
  const int32_t m = avail < n ? (int32_t)avail : n;
  const bool created = *out == nullptr;
  int rc = ds_reshape(out, &b->model, m);
  if (rc) return rc;
  Dataset *ds = *out;
  for (int32_t i = 0; i < m; i++) {
    if (!b->Decode(first + i, ds, i)) {
      ds_release(ds);
      if (created) {
        free(ds);
        *out = nullptr;
      }
      return E_GENERAL;
    }
    ds->rows = i + 1;
  }
  *got = m;
  return 0;
}
