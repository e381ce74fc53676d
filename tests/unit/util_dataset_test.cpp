/*
 * Tests the Dataset table by writing raw cells and reading them back through the library: put lays
 * bytes straight into a column, get reads them with ds_get_cell, and make_all_types uses put to
 * fill a heap dataset whose column index equals its type code. Many tests run an operation on such
 * a dataset and compare the result with payload or with a clone taken beforehand, because moves
 * empty their source. The calls return 0 on success, 15 for refused arguments and 16 when an
 * allocation fails. The failure counter and the ANSI code page outlive a single call, so tests
 * that set them put them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "util/dataset.h"
#include "util/utalloc.h"

namespace {

const int32_t kSize = 8;  // declared size of every test column

// Payload (the bytes ds_get_cell answers) of a non-NULL test cell.
std::string payload(uint32_t type, uint32_t width, int seed) {
  std::string p;
  // The seed changes both content and length, so a mixed-up row shows either way: seed 0 gives
  // "abcde" and seed 2 gives "cdefghi". With kSize 8 the seed must stay at 3 or below, or the 5 +
  // seed characters no longer fit the sized cells.
  char base = (char)('a' + seed);
  switch (type) {
    case DS_CHARZ:
    case DS_VARCHAR1:
    case DS_VARCHAR2:
    case DS_VARCHAR4:
    case DS_VARBINARY1:
    case DS_VARBINARY2:
    case DS_VARBINARY4:
    case DS_LONGCHAR:
    case DS_LONGBINARY:
      for (int i = 0; i < 5 + seed; i++) p.push_back((char)(base + i));
      return p;
    case DS_WCHARZ:
    case DS_WVARCHAR4:
    case DS_LONGWCHAR:
      for (int i = 0; i < 5 + seed; i++) {
        p.push_back((char)(base + i));
        p.push_back(0x04);  // Cyrillic block: units 0x04xx
      }
      return p;
    default:  // fixed cells: the whole cell
      for (uint32_t i = 0; i < width; i++) p.push_back((char)(base + i));
      return p;
  }
}

// A second table beside ds_prefix_bytes. put lays out cells with this one, so a wrong prefix in
// the library shows up as a wrong value in get.
size_t prefix_of(uint32_t type) {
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

// Writes one cell directly, without any library call that checks the row, so the column must
// already be allocated and the row must lie inside the allocation. A null value makes the cell
// NULL. The caller sets the dataset's row count itself.
void put(DsColumn &c, int32_t row, const std::string *value) {
  char *cell = ds_cell(&c, row);
  if (ds_is_long(c.type)) {
    // A long cell owns a heap block. It is freed before the overwrite, or it would leak, and the
    // pointer is cleared so that a cell left NULL does not hold a freed block for ds_release to
    // find.
    DsLongCell old = ds_long_get(cell);
    free(old.value);
    ds_long_set(cell, 0, nullptr);
  }
  if (!value) {
    c.indicators[row] = -1;
    return;
  }
  c.indicators[row] = 0;
  // Clearing the whole cell first gives zero-terminated types their terminator and pads a short
  // value in a fixed cell with zeros.
  memset(cell, 0, c.width);
  size_t pre = prefix_of(c.type);
  if (ds_is_long(c.type)) {
    // The extra byte keeps the request above zero for an empty value. The cell owns the block from
    // here on.
    void *block = malloc(value->size() + 1);
    memcpy(block, value->data(), value->size());
    // Wide types count characters, not bytes: a 10-byte payload is stored with length 5.
    int32_t len = (int32_t)(c.type == DS_LONGWCHAR ? value->size() / 2 : value->size());
    ds_long_set(cell, len, block);
  } else if (pre) {
    uint32_t len = (uint32_t)(c.type == DS_WVARCHAR4 ? value->size() / 2 : value->size());
    // Copies only the low bytes of the length, which relies on little-endian order: length 5 with
    // a one-byte prefix is stored as 05.
    memcpy(cell, &len, pre);
    memcpy(cell + pre, value->data(), value->size());
  } else {
    memcpy(cell, value->data(), value->size());
  }
}

// len goes in as the buffer's capacity and comes back as the number of bytes copied, so a value
// over 256 bytes would arrive cut. A NULL cell reads as an empty string, so a caller that must
// tell NULL from empty has to look at the indicator.
std::string get(const Dataset *ds, int32_t row, uint16_t col) {
  char buf[256];
  size_t len = sizeof buf;
  EXPECT_EQ(ds_get_cell(ds, row, col, buf, &len), 0);
  return std::string(buf, len);
}

// A heap dataset with one column per type 0..27, `rows` rows in use of
// `alloc`, row r holding payload(seed r) except NULL rows.
Dataset *make_all_types(int32_t rows, int32_t alloc, std::vector<int> nulls = {1}) {
  std::vector<ColDesc> cds(DS_TYPE_COUNT);
  memset((void *)cds.data(), 0, cds.size() * sizeof(ColDesc));
  // The loop index serves as both column index and type code, which is why tests can write
  // ds->column[DS_INTEGER] or pass a type as the column number.
  for (uint32_t t = 0; t < DS_TYPE_COUNT; t++) {
    cds[t].ds_type = t;
    cds[t].ds_size = kSize;
  }
  Dataset *ds = (Dataset *)calloc(1, sizeof(Dataset));
  EXPECT_EQ(ds_from_coldescs(cds.data(), DS_TYPE_COUNT, alloc, ds), 0);
  for (int32_t r = 0; r < rows; r++) {
    bool is_null = false;
    for (int n : nulls) is_null |= n == r;
    for (uint32_t t = 0; t < DS_TYPE_COUNT; t++) {
      std::string v = payload(t, ds->column[t].width, r);
      put(ds->column[t], r, is_null ? nullptr : &v);
    }
  }
  // ds_from_coldescs leaves the count at 0, and put does not change it. Rows must not exceed
  // alloc, since the cells above were written without a check.
  ds->rows = rows;
  return ds;
}

// For datasets whose struct is on the heap, from make_all_types, ds_clone or ds_reshape.
// ds_release frees the contents but not the struct, so a Dataset on the stack gets ds_release
// alone.
void destroy(Dataset *ds) {
  ds_release(ds);
  free(ds);
}

// Every cell of every row of a equals b's (values and NULLs).
void expect_same(const Dataset *a, int32_t ra, const Dataset *b, int32_t rb) {
  ASSERT_EQ(a->columns, b->columns);
  for (uint16_t c = 0; c < a->columns; c++) {
    // NULL is compared on its own because get returns an empty string both for NULL and for an
    // empty value. Only -1 means NULL, so other indicator values count as equal to each other.
    EXPECT_EQ(a->column[c].indicators[ra] == -1, b->column[c].indicators[rb] == -1)
        << "column " << c;
    EXPECT_EQ(get(a, ra, c), get(b, rb, c)) << "column " << c;
  }
}

TEST(Dataset, LongValueBlocksAreReusedAndStayHeapBlocks) {
  // Values stored, released and stored again, more than a thread keeps,
  // each filling its whole requested size; some blocks leave through
  // free() as another owner would release them.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::pair<unsigned char *, size_t>> blocks;
    for (size_t i = 0; i < 700; ++i) {
      // Index 0 asks for 200 bytes, index 1 for 2 and index 7 for 207, so large and small requests
      // are interleaved.
      const size_t n = (i % 7 == 0) ? 200 + i : 1 + i % 64;  // small and large
      auto *p = static_cast<unsigned char *>(ds_long_alloc(n));
      ASSERT_NE(p, nullptr);
      std::memset(p, int(i & 0xFF), n);
      blocks.emplace_back(p, n);
    }
    // Checking starts only once the whole batch has been filled. If two blocks overlapped, the
    // later fill would have overwritten the earlier one's pattern.
    for (size_t i = 0; i < blocks.size(); ++i) {
      const auto &b = blocks[i];
      for (size_t k = 0; k < b.second; ++k) ASSERT_EQ(b.first[k], (unsigned char)(i & 0xFF));
      if (i % 5 == 0)
        free(b.first);
      else
        ds_long_free(b.first);
    }
  }
  ds_long_free(nullptr);
  void *empty = ds_long_alloc(0);
  EXPECT_NE(empty, nullptr);
  ds_long_free(empty);
}

// Sized cells add a prefix or terminator and then round up to the prefix's alignment. DS_VARCHAR2
// of 3 is 2 + 3 = 5, rounded to 6; DS_VARCHAR4 of 9 is 13, rounded to 16; DS_WCHARZ of 9 is (9 +
// 1) x 2 = 20. An unknown type such as 99 takes its size as the width. DS_WVARCHAR4 of 0x7FFFFFFF
// would need 4294967298 bytes, which wraps to 2 in 32 bits, so it must come back invalid.
TEST(Dataset, CellWidths) {
  struct {
    uint32_t type;
    int32_t size;
    uint32_t width;
  } cases[] = {
      {DS_NONE, 9, 1},
      {DS_CHAR, 9, 9},
      {DS_BIT, 9, 1},
      {DS_SMALLINT, 9, 2},
      {DS_INTEGER, 9, 4},
      {DS_DOUBLE, 9, 8},
      {DS_DATE, 9, 6},
      {DS_TIME, 9, 12},
      {DS_TIMESTAMP, 9, 16},
      {DS_LONGCHAR, 9, 16},
      {DS_CHARZ, 9, 10},
      {DS_VARCHAR1, 9, 10},
      {DS_VARCHAR2, 3, 6},
      {DS_VARBINARY2, 4, 6},
      {DS_VARCHAR4, 9, 16},
      {DS_WCHAR, 9, 18},
      {DS_WCHARZ, 9, 20},
      {DS_LONGWCHAR, 9, 16},
      {DS_WVARCHAR4, 4, 12},
      {DS_WVARCHAR4, 5, 16},
      {99, 7, 7},
      {DS_CHAR, -1, DS_WIDTH_INVALID},
      {DS_WCHARZ, -1, DS_WIDTH_INVALID},
      {99, -1, DS_WIDTH_INVALID},
      // Fixed widths do not depend on the size (a long column may carry -1).
      {DS_LONGCHAR, -1, 16},
      {DS_LONGWCHAR, -1, 16},
      {DS_INTEGER, -1, 4},
      {DS_WVARCHAR4, 0x7FFFFFFF, DS_WIDTH_INVALID},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ds_cell_width(c.type, c.size), c.width) << c.type << " " << c.size;
}

// Every cell type's width facts from one table: the width of a fixed cell
// (what ds_cell_width answers whatever the size), the length prefix of a
// counted cell, and the narrowest cell that still holds a value.
TEST(Dataset, WidthFactsOfEveryCellType) {
  struct {
    uint32_t type;
    uint32_t fixed, prefix, min;
  } cases[] = {
      {DS_NONE, 1, 0, 0},       {DS_CHAR, 0, 0, 0},         {DS_BIT, 1, 0, 1},
      {DS_TINYINT, 1, 0, 1},    {DS_SMALLINT, 2, 0, 2},     {DS_INTEGER, 4, 0, 4},
      {DS_UTINYINT, 1, 0, 1},   {DS_USMALLINT, 2, 0, 2},    {DS_UINTEGER, 4, 0, 4},
      {DS_REAL, 4, 0, 4},       {DS_DOUBLE, 8, 0, 8},       {DS_DATE, 6, 0, 6},
      {DS_TIME, 12, 0, 6},      {DS_TIMESTAMP, 16, 0, 16},  {DS_BINARY, 0, 0, 0},
      {DS_LONGCHAR, 16, 0, 16}, {DS_LONGBINARY, 16, 0, 16}, {DS_CHARZ, 0, 0, 0},
      {DS_VARCHAR1, 0, 1, 1},   {DS_VARCHAR2, 0, 2, 2},     {DS_VARCHAR4, 0, 4, 4},
      {DS_VARBINARY1, 0, 1, 1}, {DS_VARBINARY2, 0, 2, 2},   {DS_VARBINARY4, 0, 4, 4},
      {DS_WCHAR, 0, 0, 0},      {DS_WCHARZ, 0, 0, 0},       {DS_LONGWCHAR, 16, 0, 16},
      {DS_WVARCHAR4, 0, 4, 4},  {DS_TYPE_COUNT, 0, 0, 0},   {0xFFFFFFFFu, 0, 0, 0},
  };
  // The two extra rows are codes outside the type range, which have no fixed width, prefix or
  // minimum. A new type changes the expected count, so this stops the test until the table gets a
  // row for it.
  ASSERT_EQ(sizeof cases / sizeof cases[0], size_t(DS_TYPE_COUNT) + 2) << "every type once";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(ds_fixed_width(c.type), c.fixed);
    EXPECT_EQ(ds_prefix_bytes(c.type), c.prefix);
    EXPECT_EQ(ds_min_cell_width(c.type), c.min);
    if (c.fixed) {
      for (int32_t size : {-1, 0, 3, 1000}) EXPECT_EQ(ds_cell_width(c.type, size), c.fixed);
    } else if (c.type < DS_TYPE_COUNT) {
      // A sized cell always has room for its prefix.
      EXPECT_GE(ds_cell_width(c.type, 0), c.prefix);
    }
  }
  // A whole time cell is what a DsTime is; its short form is a TIME_STRUCT.
  EXPECT_EQ(ds_fixed_width(DS_TIME), sizeof(DsTime));
  EXPECT_EQ(ds_min_cell_width(DS_TIME), 3 * sizeof(uint16_t));
}

// The integer value of a cell, with the sign of its type; the other types
// hold no integer and leave the value alone.
TEST(Dataset, IntegerValueOfEveryCellType) {
  const unsigned char ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  struct {
    uint32_t type;
    int64_t all_ones, top_bit;
  } cases[] = {
      {DS_BIT, 255, 128},
      {DS_TINYINT, -1, -128},
      {DS_UTINYINT, 255, 128},
      {DS_SMALLINT, -1, -32768},
      {DS_USMALLINT, 65535, 32768},
      {DS_INTEGER, -1, INT32_MIN},
      {DS_UINTEGER, 4294967295LL, 2147483648LL},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    unsigned char cell[8];
    // Bytes past the cell's width are ones too, so a read that is too wide changes the unsigned
    // answers: DS_UTINYINT must give 255, not 65535.
    memcpy(cell, ones, sizeof cell);
    int64_t v = 0;
    ASSERT_TRUE(ds_int_get(c.type, cell, &v));
    EXPECT_EQ(v, c.all_ones);
    // The top bit of the cell's width: byte 0 for 8 bits, byte 1 for 16,
    // byte 3 for 32 (little-endian).
    const uint32_t w = ds_fixed_width(c.type);
    memset(cell, 0, sizeof cell);
    // For a 16-bit type the bytes are 00 80, or 0x8000: -32768 when signed and 32768 when
    // unsigned. This catches a missing or wrong sign extension.
    cell[w - 1] = 0x80;
    ASSERT_TRUE(ds_int_get(c.type, cell, &v));
    EXPECT_EQ(v, c.top_bit);
  }
  // The bound is inclusive so that the first code past the valid types is tried too. The 42 shows
  // whether a refused call wrote to its output.
  for (uint32_t t = 0; t <= DS_TYPE_COUNT; t++) {
    bool listed = false;
    for (const auto &c : cases) listed = listed || c.type == t;
    if (listed) continue;
    int64_t v = 42;
    EXPECT_FALSE(ds_int_get(t, ones, &v)) << t;
    EXPECT_EQ(v, 42) << t;
  }
}

// A floating cell's value as a double: a single-precision cell widened
// exactly (1.1f is not 1.1), a double as it is; no other type holds one.
TEST(Dataset, RealValueOfFloatingCellsAlone) {
  unsigned char cell[8] = {};
  double v = 0;
  const float f = 1.1f;
  memcpy(cell, &f, sizeof f);
  ASSERT_TRUE(ds_real_get(DS_REAL, cell, &v));
  EXPECT_EQ(v, double(1.1f));
  EXPECT_NE(v, 1.1);
  // This value lies within float range but has no exact float form, so a detour through single
  // precision would change it.
  const double d = -3.4e38;
  memcpy(cell, &d, sizeof d);
  ASSERT_TRUE(ds_real_get(DS_DOUBLE, cell, &v));
  EXPECT_EQ(v, d);
  for (uint32_t t = 0; t <= DS_TYPE_COUNT; t++) {
    if (t == DS_REAL || t == DS_DOUBLE) continue;
    double untouched = 42;
    EXPECT_FALSE(ds_real_get(t, cell, &untouched)) << t;
    EXPECT_EQ(untouched, 42) << t;
  }
}

TEST(Dataset, FromColDescsAndColumnAlloc) {
  ColDesc cds[2] = {};
  cds[0].ds_type = DS_LONGCHAR;
  cds[1].ds_type = DS_INTEGER;
  Dataset ds;
  // The Dataset is not initialised beforehand; ds_from_coldescs has to set every field it relies
  // on.
  ASSERT_EQ(ds_from_coldescs(cds, 2, 5, &ds), 0);
  EXPECT_EQ(ds.columns, 2);
  EXPECT_EQ(ds.rows, 0);
  EXPECT_EQ(ds.rows_allocated, 5);
  EXPECT_EQ(ds.column[0].width, 16u);
  EXPECT_EQ(ds.column[1].width, 4u);
  // Freshly allocated rows start as NULL, so a row that is never written does not read as zero or
  // as an empty value.
  for (int r = 0; r < 5; r++) EXPECT_EQ(ds.column[0].indicators[r], -1);
  uint32_t type, width;
  EXPECT_EQ(ds_column_info(&ds, 1, &type, &width), 0);
  EXPECT_EQ(type, (uint32_t)DS_INTEGER);
  EXPECT_EQ(ds_column_info(&ds, 2, &type, &width), 15);
  ds_release(&ds);
  EXPECT_EQ(ds.column, nullptr);

  DsColumn col = {DS_INTEGER, 4, nullptr, nullptr};
  ASSERT_EQ(ds_col_alloc(&col, 10), 0);
  for (int i = 0; i < 41; i++) ASSERT_EQ(col.data[i], 0);  // 10 x 4 + 1 bytes, zeroed
  for (int r = 0; r < 10; r++) EXPECT_EQ(col.indicators[r], -1);
  ds_col_free(&col, 10);
  // Zero rows is a valid request that succeeds without a buffer. It also shows that a column can
  // be allocated again after ds_col_free.
  EXPECT_EQ(ds_col_alloc(&col, 0), 0);
  EXPECT_EQ(col.data, nullptr);
}

TEST(Dataset, AbsurdSizesAreRefused) {
  ColDesc cd = {};
  cd.ds_type = DS_VARCHAR4;
  Dataset ds;
  // -5 has no valid width. 0x7FFFFFF0 plus the 4-byte prefix still fits in 32 bits, so it is
  // refused for its size and not because the sum wraps.
  for (int32_t size : {-5, 0x7FFFFFF0}) {
    cd.ds_size = size;
    EXPECT_EQ(ds_from_coldescs(&cd, 1, 4, &ds), 15) << size;
  }
  // One byte above 0x40000000 is refused as an argument with 15, while exactly 0x40000000 passes
  // that check below and fails in the allocation with 16.
  DsColumn col = {DS_CHAR, 0x40000000u + 1, nullptr, nullptr};
  EXPECT_EQ(ds_col_alloc(&col, 1), 15);
  DsColumn neg = {DS_CHAR, 4, nullptr, nullptr};
  EXPECT_EQ(ds_col_alloc(&neg, -1), 15);
  // rows x width beyond any heap: an error, never a short buffer.
  DsColumn big = {DS_CHAR, 0x40000000u, nullptr, nullptr};
  // The product is just under 2 to the 61st bytes. Computed in 32 bits it would wrap to
  // 0xC0000000, a size that might be granted and then overrun.
  EXPECT_EQ(ds_col_alloc(&big, 0x7FFFFFFF), 16);
  Dataset *all = make_all_types(2, 2);
  EXPECT_EQ(ds_insert_column(all, 0, DS_CHAR, 0x80000000u), 15);
  destroy(all);
}

TEST(Dataset, GetCellOfEveryType) {
  Dataset *ds = make_all_types(3, 4);
  for (uint16_t t = 0; t < DS_TYPE_COUNT; t++) {
    for (int32_t r : {0, 2}) EXPECT_EQ(get(ds, r, t), payload(t, ds->column[t].width, r)) << t;
    EXPECT_EQ(get(ds, 1, t), "") << t;  // NULL
  }
  // Part of a value; a zero length copies nothing.
  char buf[8];
  // len is the capacity on the way in and the copied size on the way out. Reading 3 bytes of
  // "abcde" is a success, so a caller gets no error when a value is cut.
  size_t len = 3;
  ASSERT_EQ(ds_get_cell(ds, 0, DS_VARCHAR2, buf, &len), 0);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(std::string(buf, 3), "abc");
  len = 0;
  EXPECT_EQ(ds_get_cell(ds, 0, DS_VARCHAR2, buf, &len), 0);
  EXPECT_EQ(len, 0u);
  // Out of range.
  len = 8;
  // Row 3 is allocated but not in use: the limit is the row count of 3, not the allocation of 4.
  EXPECT_EQ(ds_get_cell(ds, 3, 0, buf, &len), 15);
  EXPECT_EQ(ds_get_cell(ds, 0, DS_TYPE_COUNT, buf, &len), 15);
  EXPECT_EQ(ds_get_cell(ds, -1, 0, buf, &len), 15);
  EXPECT_EQ(ds_get_cell(nullptr, 0, 0, buf, &len), 15);
  // Indicators other than -1 mean a value is present.
  ds->column[DS_INTEGER].indicators[0] = -3;
  EXPECT_EQ(get(ds, 0, DS_INTEGER).size(), 4u);
  destroy(ds);
}

TEST(Dataset, CorruptLengthsAreReadOnlyWithinTheCell) {
  Dataset *ds = make_all_types(1, 1);
  char *charz = ds_cell(&ds->column[DS_CHARZ], 0);
  memset(charz, 'x', ds->column[DS_CHARZ].width);  // no terminator
  // 16777215 is far beyond the cell. With kSize 8 the DS_VARCHAR4 cell is 12 bytes wide, so 8
  // bytes may come back. A read limited only by the caller's buffer would return 256.
  uint32_t huge = 0xFFFFFF;
  memcpy(ds_cell(&ds->column[DS_VARCHAR4], 0), &huge, 4);
  memcpy(ds_cell(&ds->column[DS_WVARCHAR4], 0), &huge, 4);
  char *wz = ds_cell(&ds->column[DS_WCHARZ], 0);
  memset(wz, 'y', ds->column[DS_WCHARZ].width);
  EXPECT_EQ(get(ds, 0, DS_CHARZ).size(), ds->column[DS_CHARZ].width);
  EXPECT_EQ(get(ds, 0, DS_VARCHAR4).size(), ds->column[DS_VARCHAR4].width - 4);
  EXPECT_EQ(get(ds, 0, DS_WVARCHAR4).size(), ds->column[DS_WVARCHAR4].width - 4);
  EXPECT_EQ(get(ds, 0, DS_WCHARZ).size(), ds->column[DS_WCHARZ].width);
  destroy(ds);
}

TEST(Dataset, CloneIsDeep) {
  Dataset *ds = make_all_types(3, 5);
  Dataset *copy = nullptr;
  ASSERT_EQ(ds_clone(&copy, ds), 0);
  EXPECT_EQ(copy->rows, 3);
  EXPECT_EQ(copy->rows_allocated, 5);
  for (int32_t r = 0; r < 3; r++) expect_same(ds, r, copy, r);
  // Equal contents are not enough for long columns: each copy needs its own block, or releasing
  // both datasets would free one block twice. Row 1 is NULL and must have no block.
  for (uint32_t t : {DS_LONGCHAR, DS_LONGBINARY, DS_LONGWCHAR}) {
    EXPECT_NE(ds_long_get(ds_cell(&copy->column[t], 0)).value,
              ds_long_get(ds_cell(&ds->column[t], 0)).value);
    EXPECT_EQ(ds_long_get(ds_cell(&copy->column[t], 1)).value, nullptr);
  }
  destroy(ds);  // the copy must not depend on the source
  int eq = 0;
  // Comparing the copy with itself reads its cells after the source is gone, so a block still
  // shared with the source would be a read of freed memory.
  ASSERT_EQ(ds_rows_equal(copy, 0, copy, 0, &eq), 0);
  EXPECT_EQ(eq, 1);
  destroy(copy);

  Dataset empty;
  ASSERT_EQ(ds_init(&empty, 3), 0);
  Dataset *ec = nullptr;
  ASSERT_EQ(ds_clone(&ec, &empty), 0);
  // A clone keeps reserved column slots even when none is in use.
  EXPECT_EQ(ec->columns_allocated, 3);
  EXPECT_EQ(ec->columns, 0);
  destroy(ec);
  ds_release(&empty);
}

// With the n-th allocation failing, a copy returns 16 and the source stays
// whole; ASan reports a double free or leak if the copy freed or kept the
// source's blocks.
TEST(Dataset, CopiesSurviveAllocationFailureAtEveryStep) {
  // No NULL rows, so each row holds a value in each of the three long columns and the allocation
  // counts below come out the same every run.
  Dataset *src = make_all_types(3, 3, {});
  Dataset *ref = nullptr;
  ASSERT_EQ(ds_clone(&ref, src), 0);
  int failures = 0;
  // Raises the failure point by one each round until the clone succeeds, so each allocation it
  // makes fails once. Injection is switched off before any check or cleanup runs.
  for (long n = 0;; n++) {
    Dataset *copy = nullptr;
    ut_alloc_fail_after(n);
    int rc = ds_clone(&copy, src);
    ut_alloc_fail_after(-1);
    if (rc == 0) {
      destroy(copy);
      break;
    }
    failures++;
    EXPECT_EQ(rc, 16);
    EXPECT_EQ(copy, nullptr);
  }
  EXPECT_GT(failures, 3);
  // Copying a row allocates one block for each of the three long columns, so n of 0, 1 and 2 fail
  // and 3 succeeds. The target is rebuilt each round because a failed call may leave it partly
  // written.
  for (long n = 0; n < 4; n++) {
    Dataset *target = nullptr;
    ASSERT_EQ(ds_reshape(&target, src, 3), 0);
    ut_alloc_fail_after(n);
    int rc = ds_put_row(target, src, 0, 1, 0);
    ut_alloc_fail_after(-1);
    EXPECT_EQ(rc, n < 3 ? 16 : 0) << n;
    destroy(target);
  }
  for (long n = 0; n < 6; n++) {
    for (uint16_t col : {DS_LONGCHAR, DS_LONGWCHAR}) {
      Dataset *target = nullptr;
      ASSERT_EQ(ds_clone(&target, src), 0);
      ut_alloc_fail_after(n);
      int rc = ds_copy_column(target, src, col, col);
      ut_alloc_fail_after(-1);
      // Copying a three-row long column takes five allocations. The 5 is an exact count, so a
      // change in how ds_copy_column allocates has to be matched here.
      EXPECT_EQ(rc, n < 5 ? 16 : 0) << n;
      destroy(target);
    }
  }
  // The target has 3 of 3 rows in use, so appending must grow its columns, and that is where the
  // failures strike. The loop stops at the first success.
  for (long n = 0; n < 2 * DS_TYPE_COUNT; n++) {
    Dataset *target = nullptr, *more = nullptr;
    ASSERT_EQ(ds_clone(&target, src), 0);
    ASSERT_EQ(ds_clone(&more, src), 0);
    ut_alloc_fail_after(n);
    int rc = ds_append(target, more);
    ut_alloc_fail_after(-1);
    if (rc) {
      EXPECT_EQ(rc, 16);
      EXPECT_EQ(target->rows, 3);  // nothing changed
      for (int32_t r = 0; r < 3; r++) expect_same(target, r, ref, r);
    } else {
      EXPECT_EQ(target->rows, 6);
    }
    // Compared only after a failure, because a successful append moves the long values out of the
    // source.
    if (rc)
      for (int32_t r = 0; r < 3; r++) expect_same(more, r, ref, r);
    destroy(target);
    destroy(more);
    if (rc == 0) break;
  }
  for (int32_t r = 0; r < 3; r++) expect_same(src, r, ref, r);
  destroy(src);
  destroy(ref);
}

TEST(Dataset, PutRowCopiesMovesAndAppends) {
  Dataset *src = make_all_types(3, 3);
  Dataset *dst = nullptr;
  // Given a null pointer, ds_reshape creates a dataset with the source's columns, room for 4 rows
  // and none in use.
  ASSERT_EQ(ds_reshape(&dst, src, 4), 0);
  EXPECT_EQ(dst->rows, 0);
  EXPECT_EQ(dst->rows_allocated, 4);
  // A target row past the rows but inside the allocation appends.
  ASSERT_EQ(ds_put_row(dst, src, 3, 2, 0), 0);
  EXPECT_EQ(dst->rows, 1);
  expect_same(dst, 0, src, 2);
  ASSERT_EQ(ds_put_row(dst, src, 1, 1, 0), 0);  // a NULL row, appended at 1
  EXPECT_EQ(dst->rows, 2);
  expect_same(dst, 1, src, 1);
  // Overwrite row 0 (its long values are freed) by moving source row 0.
  std::vector<std::string> before;
  // Read before the move, because moving takes the long values out of the source row.
  for (uint16_t c = 0; c < DS_TYPE_COUNT; c++) before.push_back(get(src, 0, c));
  ASSERT_EQ(ds_put_row(dst, src, 0, 0, 1), 0);
  for (uint16_t c = 0; c < DS_TYPE_COUNT; c++) EXPECT_EQ(get(dst, 0, c), before[c]) << c;
  for (uint32_t t : {DS_LONGCHAR, DS_LONGBINARY, DS_LONGWCHAR}) {
    DsLongCell moved = ds_long_get(ds_cell(&src->column[t], 0));
    EXPECT_EQ(moved.value, nullptr);
    EXPECT_EQ(moved.length, 5);  // the length stays
  }
  EXPECT_EQ(dst->rows, 2);

  struct {
    int32_t t, s;
  } bad[] = {{4, 0}, {9, 0}, {0, 3}, {0, -1}, {-1, 0}};
  // Targets 4 and 9 lie past the allocation of 4, and source row 3 lies past the 3 rows in use.
  for (const auto &b : bad) EXPECT_EQ(ds_put_row(dst, src, b.t, b.s, 0), 15) << b.t << "," << b.s;
  ASSERT_EQ(ds_put_row(dst, src, 2, 2, 0), 0);
  ASSERT_EQ(ds_put_row(dst, src, 3, 2, 0), 0);
  EXPECT_EQ(ds_put_row(dst, src, 3, 2, 0), 0);  // inside the rows: overwrites
  EXPECT_EQ(dst->rows, 4);
  // Mismatched shapes.
  Dataset *other = make_all_types(1, 1);
  // Both types are 4 bytes wide, so only a comparison of the types themselves can refuse this. The
  // type and the column count are restored before destroy, which needs them to release the columns
  // properly.
  other->column[DS_INTEGER].type = DS_UINTEGER;
  EXPECT_EQ(ds_put_row(dst, other, 0, 0, 0), 15);
  other->column[DS_INTEGER].type = DS_INTEGER;
  other->columns--;
  EXPECT_EQ(ds_put_row(dst, other, 0, 0, 0), 15);
  other->columns++;
  destroy(other);
  destroy(src);
  destroy(dst);
}

TEST(Dataset, AppendMovesTheSourceRows) {
  Dataset *a = make_all_types(2, 5);
  Dataset *b = make_all_types(3, 3, {0});
  Dataset *bref = nullptr;
  ASSERT_EQ(ds_clone(&bref, b), 0);
  // 2 rows plus 3 fit the allocation of 5 exactly, so nothing has to grow. bref keeps the expected
  // values because b loses its long blocks to a.
  ASSERT_EQ(ds_append(a, b), 0);
  EXPECT_EQ(a->rows, 5);
  EXPECT_EQ(a->rows_allocated, 5);
  for (int32_t r = 0; r < 3; r++) expect_same(a, 2 + r, bref, r);
  for (uint32_t t : {DS_LONGCHAR, DS_LONGBINARY, DS_LONGWCHAR})
    for (int32_t r = 0; r < 3; r++)
      EXPECT_EQ(ds_long_get(ds_cell(&b->column[t], r)).value, nullptr);
  // Appending an empty source changes nothing; shapes must match.
  Dataset empty;
  ASSERT_EQ(ds_init(&empty, 1), 0);
  // This source has no columns at all, yet the call succeeds: without rows to move, the shapes
  // need not match.
  EXPECT_EQ(ds_append(a, &empty), 0);
  Dataset *c = make_all_types(1, 1);
  c->column[DS_VARCHAR4].width += 4;
  EXPECT_EQ(ds_append(a, c), 15);
  c->column[DS_VARCHAR4].width -= 4;
  c->columns = 3;
  EXPECT_EQ(ds_append(a, c), 15);
  c->columns = DS_TYPE_COUNT;
  EXPECT_EQ(a->rows, 5);
  EXPECT_EQ(ds_append(a, a), 15);
  // An empty target with the right shape is filled.
  Dataset *fresh = nullptr;
  // No rows are allocated here, so the append has to make room before it can move the row.
  ASSERT_EQ(ds_reshape(&fresh, c, 0), 0);
  ASSERT_EQ(ds_append(fresh, c), 0);
  EXPECT_EQ(fresh->rows, 1);
  destroy(fresh);
  destroy(c);
  ds_release(&empty);
  destroy(a);
  destroy(b);
  destroy(bref);
}

// The limit counts characters, so wide types keep 4 bytes and narrow ones 2. Fixed-width character
// and binary columns turn into counted types, because a shortened value needs a stored length;
// numeric and date cells stay whole.
TEST(Dataset, TruncateEveryType) {
  Dataset *ds = make_all_types(3, 3);
  ASSERT_EQ(ds_truncate(ds, 2), 0);
  for (uint16_t t = 0; t < DS_TYPE_COUNT; t++) {
    uint32_t type = ds->column[t].type;
    // The expected value is built from the type's original width, since ds_truncate may already
    // have changed the type and width in the dataset.
    std::string full = payload(t, ds_cell_width(t, kSize), 0);
    std::string want;
    switch (t) {
      case DS_CHAR:
      case DS_BINARY:
      case DS_CHARZ:
      case DS_VARCHAR1:
      case DS_VARCHAR2:
      case DS_VARCHAR4:
      case DS_VARBINARY1:
      case DS_VARBINARY2:
      case DS_VARBINARY4:
      case DS_LONGCHAR:
      case DS_LONGBINARY: want = full.substr(0, 2); break;
      case DS_WCHAR:
      case DS_WCHARZ:
      case DS_WVARCHAR4:
      case DS_LONGWCHAR:
        want = full.substr(0, 4);  // 2 characters
        break;
      default: want = full;
    }
    EXPECT_EQ(get(ds, 0, t), want) << t;
    EXPECT_EQ(get(ds, 1, t), "") << t;
    EXPECT_EQ(get(ds, 2, t).size(), want.size()) << t;
    uint32_t expect_type = t;
    if (t == DS_CHAR) expect_type = DS_VARCHAR4;
    if (t == DS_BINARY) expect_type = DS_VARBINARY4;
    if (t == DS_WCHAR) expect_type = DS_WVARCHAR4;
    EXPECT_EQ(type, expect_type) << t;
  }
  destroy(ds);
}

TEST(Dataset, TruncateCharColumnKeepsRowsInPlace) {
  Dataset ds;
  ASSERT_EQ(ds_init(&ds, 1), 0);
  ds.columns = 1;
  ds.column[0].type = DS_CHAR;
  ds.column[0].width = 5;
  ASSERT_EQ(ds_alloc_rows(&ds, 3), 0);
  std::string v0 = "hello", v2 = "world";
  put(ds.column[0], 0, &v0);
  put(ds.column[0], 1, nullptr);
  put(ds.column[0], 2, &v2);
  ds.rows = 3;
  ASSERT_EQ(ds_truncate(&ds, 2), 0);
  EXPECT_EQ(ds.column[0].type, (uint32_t)DS_VARCHAR4);
  // The new cell has room for the old width, not for the limit: 4 + 5 = 9, rounded up to 12. Cells
  // grow from 5 to 12 bytes, so row 2 moves from offset 10 to 24, and a conversion that overwrote
  // rows not yet read would lose "world".
  EXPECT_EQ(ds.column[0].width, 12u);
  EXPECT_EQ(get(&ds, 0, 0), "he");
  EXPECT_EQ(get(&ds, 1, 0), "");
  EXPECT_EQ(get(&ds, 2, 0), "wo");
  // Widening with measuring counts up to the first zero byte.
  ds_release(&ds);
  ASSERT_EQ(ds_init(&ds, 1), 0);
  ds.columns = 1;
  ds.column[0].type = DS_CHAR;
  ds.column[0].width = 5;
  ASSERT_EQ(ds_alloc_rows(&ds, 1), 0);
  std::string ab("ab\0\0\0", 5);
  put(ds.column[0], 0, &ab);
  ds.rows = 1;
  // 9 is the 4-byte prefix plus the old width of 5. With the last argument 1, the stored length
  // becomes 2 for "ab" followed by zeros, where the full cell would give 5.
  ASSERT_EQ(ds_widen_column(&ds, 0, 9, 1), 0);
  EXPECT_EQ(get(&ds, 0, 0), "ab");
  EXPECT_EQ(ds_widen_column(&ds, 1, 9, 1), 15);
  ds_release(&ds);
}

TEST(Dataset, WideToAnsi) {
  kor_set_ansi_codepage(1252);
  Dataset ds;
  ASSERT_EQ(ds_init(&ds, 4), 0);
  ds.columns = 4;
  uint32_t types[4] = {DS_WCHARZ, DS_WCHAR, DS_WVARCHAR4, DS_LONGWCHAR};
  for (int c = 0; c < 4; c++) {
    ds.column[c].type = types[c];
    ds.column[c].width = ds_cell_width(types[c], 3);
  }
  ASSERT_EQ(ds_alloc_rows(&ds, 3), 0);
  // The explicit lengths keep the embedded zero bytes. E9 00 and AC 20 are U+00E9 and U+20AC in
  // little-endian order, which code page 1252 maps to the single bytes E9 and 80.
  std::string ab("a\0b\0", 4), cd("\xE9\0\xAC\x20", 4);  // "ab", "é€"
  std::string abz = ab + std::string("\0\0", 2);
  for (int c = 0; c < 4; c++) {
    put(ds.column[c], 0, types[c] == DS_WCHARZ ? &abz : &ab);
    put(ds.column[c], 1, nullptr);
    put(ds.column[c], 2, &cd);
  }
  ds.rows = 3;
  ASSERT_EQ(ds_wide_to_ansi(&ds), 0);
  // Fixed-width wide text becomes zero-terminated, not DS_CHAR, because the narrow text fills only
  // part of a cell whose width is kept.
  uint32_t want[4] = {DS_CHARZ, DS_CHARZ, DS_VARCHAR4, DS_LONGCHAR};
  for (uint16_t c = 0; c < 4; c++) {
    EXPECT_EQ(ds.column[c].type, want[c]);
    EXPECT_EQ(ds.column[c].width, ds_cell_width(types[c], 3)) << "width stays";
    EXPECT_EQ(get(&ds, 0, c), "ab") << c;
    EXPECT_EQ(get(&ds, 1, c), "") << c;
    EXPECT_EQ(get(&ds, 2, c), "\xE9\x80") << c;
  }
  ds_release(&ds);

  // UTF-8 needs more bytes than characters: the cell grows, nothing is cut.
  kor_set_ansi_codepage(CP_UTF8);
  ASSERT_EQ(ds_init(&ds, 2), 0);
  ds.columns = 2;
  ds.column[0].type = DS_WCHAR;
  ds.column[0].width = ds_cell_width(DS_WCHAR, 2);
  ds.column[1].type = DS_LONGWCHAR;
  ds.column[1].width = 16;
  ASSERT_EQ(ds_alloc_rows(&ds, 2), 0);
  std::string euros("\xAC\x20\xAC\x20", 4);
  for (int c = 0; c < 2; c++) {
    put(ds.column[c], 0, &euros);
    put(ds.column[c], 1, &euros);
  }
  ds.rows = 2;
  ASSERT_EQ(ds_wide_to_ansi(&ds), 0);
  for (uint16_t c = 0; c < 2; c++)
    for (int32_t r = 0; r < 2; r++) EXPECT_EQ(get(&ds, r, c), "\xE2\x82\xAC\xE2\x82\xAC") << c;
  // The cell starts at 4 bytes. Each euro sign takes 3 bytes in UTF-8, so two of them and a
  // terminator need 7.
  EXPECT_GE(ds.column[0].width, 7u);
  ds_release(&ds);
  // Puts the setting back, or later tests in this process would convert with UTF-8.
  kor_set_ansi_codepage(0);
}

TEST(Dataset, RowsEqual) {
  Dataset *a = make_all_types(3, 3, {});
  Dataset *b = nullptr;
  ASSERT_EQ(ds_clone(&b, a), 0);
  int eq = -1;
  // The return value only says whether the comparison could be made; the answer itself is written
  // to eq.
  ASSERT_EQ(ds_rows_equal(a, 1, b, 1, &eq), 0);
  EXPECT_EQ(eq, 1);
  ASSERT_EQ(ds_rows_equal(a, 0, b, 1, &eq), 0);
  EXPECT_EQ(eq, 0);
  // Long values compare by content, not by pointer; a differing byte counts.
  char *v = (char *)ds_long_get(ds_cell(&b->column[DS_LONGBINARY], 2)).value;
  // Row 2 holds 7 bytes, so index 4 is inside the value: 'g' becomes 'f' while the length stays
  // the same.
  v[4] ^= 1;
  ASSERT_EQ(ds_rows_equal(a, 2, b, 2, &eq), 0);
  EXPECT_EQ(eq, 0);
  EXPECT_EQ(ds_rows_equal(a, 3, b, 0, &eq), 15);
  EXPECT_EQ(ds_rows_equal(a, 0, b, 0, nullptr), 15);
  b->column[DS_INTEGER].type = DS_REAL;
  EXPECT_EQ(ds_rows_equal(a, 0, b, 0, &eq), 15);
  b->column[DS_INTEGER].type = DS_INTEGER;
  destroy(a);
  destroy(b);
}

TEST(Dataset, ReverseInsertRowAndReshape) {
  Dataset *ds = make_all_types(3, 4, {});
  Dataset *ref = nullptr;
  ASSERT_EQ(ds_clone(&ref, ds), 0);
  // Takes the address of the pointer, so the function may replace the dataset; use ds afterwards,
  // not an older copy of the pointer.
  ASSERT_EQ(ds_reverse(&ds), 0);
  EXPECT_EQ(ds->rows, 3);
  for (int32_t r = 0; r < 3; r++) expect_same(ds, r, ref, 2 - r);
  // A NULL row opened at index 1; the spare row is used up.
  ASSERT_EQ(ds_insert_row(ds, 1), 0);
  EXPECT_EQ(ds->rows, 4);
  expect_same(ds, 0, ref, 2);
  for (uint16_t c = 0; c < DS_TYPE_COUNT; c++) EXPECT_EQ(ds->column[c].indicators[1], -1);
  expect_same(ds, 2, ref, 1);
  expect_same(ds, 3, ref, 0);
  EXPECT_EQ(ds_insert_row(ds, 0), 15);  // no spare row
  Dataset *reshaped = ds;
  // With an existing target the same struct is reused: its rows are discarded and its columns are
  // rebuilt after ref.
  ASSERT_EQ(ds_reshape(&reshaped, ref, 2), 0);
  EXPECT_EQ(reshaped, ds);
  EXPECT_EQ(ds->rows, 0);
  EXPECT_EQ(ds->rows_allocated, 2);
  EXPECT_EQ(ds_insert_row(ds, 1), 15);  // past the rows
  ASSERT_EQ(ds_insert_row(ds, 0), 0);
  // Reshaping a dataset after itself keeps its shape.
  ASSERT_EQ(ds_reshape(&reshaped, ds, 6), 0);
  EXPECT_EQ(ds->columns, DS_TYPE_COUNT);
  EXPECT_EQ(ds->rows_allocated, 6);
  for (uint16_t c = 0; c < DS_TYPE_COUNT; c++) EXPECT_EQ(ds->column[c].type, ref->column[c].type);
  destroy(ds);
  destroy(ref);
}

TEST(Dataset, ColumnOperations) {
  Dataset *ds = make_all_types(2, 2);
  Dataset *ref = nullptr;
  ASSERT_EQ(ds_clone(&ref, ds), 0);
  ASSERT_EQ(ds_drop_column(ds, 0), 0);
  EXPECT_EQ(ds->columns, DS_TYPE_COUNT - 1);
  EXPECT_EQ(ds->column[0].type, (uint32_t)DS_CHAR);
  // Dropping column 0 shifts the others down by one, so a type's column is now at its code minus
  // one.
  EXPECT_EQ(get(ds, 0, DS_LONGCHAR - 1), get(ref, 0, DS_LONGCHAR));
  EXPECT_EQ(ds_drop_column(ds, DS_TYPE_COUNT - 1), 15);
  // Puts a column back in front, so column indexes match type codes again for the calls below. Its
  // cells start as NULL for the existing rows.
  ASSERT_EQ(ds_insert_column(ds, 0, DS_NONE, 1), 0);
  EXPECT_EQ(ds->columns, DS_TYPE_COUNT);
  for (int32_t r = 0; r < 2; r++) EXPECT_EQ(ds->column[0].indicators[r], -1);
  EXPECT_EQ(ds_insert_column(ds, DS_TYPE_COUNT + 1, DS_NONE, 1), 15);
  // Copy a long column over another dataset's column of the same shape.
  ASSERT_EQ(ds_copy_column(ds, ref, DS_LONGWCHAR, DS_LONGWCHAR), 0);
  EXPECT_EQ(get(ds, 0, DS_LONGWCHAR), get(ref, 0, DS_LONGWCHAR));
  EXPECT_EQ(ds_copy_column(ds, ds, 3, 3), 15);
  // Both columns are 16 bytes wide, so the refusal comes from the types, whose lengths count
  // different units.
  EXPECT_EQ(ds_copy_column(ds, ref, DS_LONGWCHAR, DS_LONGCHAR), 15);

  // Building a dataset column by column.
  Dataset built;
  ASSERT_EQ(ds_init(&built, 0), 0);
  ASSERT_EQ(ds_insert_column(&built, 0, DS_LONGCHAR, 16), 0);
  ASSERT_EQ(ds_insert_column(&built, 1, DS_VARCHAR4, ref->column[DS_VARCHAR4].width), 0);
  // The dataset has columns but no rows yet, so this first copy also gives it the source's row
  // count of 2.
  ASSERT_EQ(ds_copy_column(&built, ref, 0, DS_LONGCHAR), 0);
  EXPECT_EQ(built.rows, 2);
  ASSERT_EQ(ds_copy_column(&built, ref, 1, DS_VARCHAR4), 0);
  EXPECT_EQ(get(&built, 0, 0), get(ref, 0, DS_LONGCHAR));
  EXPECT_EQ(get(&built, 0, 1), get(ref, 0, DS_VARCHAR4));

  // Prepending moves the source's columns in front.
  Dataset *front = make_all_types(2, 3);
  // front has 2 rows in use, as built has, although its allocation of 3 is larger. The single row
  // of odd is refused below.
  ASSERT_EQ(ds_prepend_columns(&built, front), 0);
  EXPECT_EQ(built.columns, DS_TYPE_COUNT + 2);
  EXPECT_EQ(get(&built, 0, DS_LONGCHAR), get(ref, 0, DS_LONGCHAR));
  // The 28 moved columns take indexes 0 to 27, so the long column built earlier is now at 28.
  EXPECT_EQ(get(&built, 0, DS_TYPE_COUNT), get(ref, 0, DS_LONGCHAR));
  // The buffers now belong to built. The cleared pointer lets front be destroyed without freeing
  // them a second time.
  EXPECT_EQ(front->column[DS_LONGCHAR].data, nullptr);
  Dataset *odd = make_all_types(1, 1);
  EXPECT_EQ(ds_prepend_columns(&built, odd), 15);
  destroy(odd);
  destroy(front);
  ds_release(&built);
  destroy(ds);
  destroy(ref);
}

}  // namespace
