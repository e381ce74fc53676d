// Default C types, C type sizes and the sizing of fetch blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dataxchg/ctypes.h"
#include "dataxchg/describe.h"
#include "platform/wintypes.h"
#include "util/dataset.h"

namespace {

// Checks the lookups and arithmetic that pick a column's C type, its byte size and the number of
// rows in a fetch block. The first two tests walk tables of inputs and expected results. The block
// tests build column descriptors with Col, ask RowsPerBlock how many rows fit in 65535 bytes, and
// hand that to BlockRowCount, which takes the smaller of it and the requested count but returns at
// least one.
TEST(DefaultCType, ByVersion) {
  struct {
    int32_t sql;
    // Results for ODBC version 2 and 3. They differ for SQL_BIGINT, SQL_DATE, SQL_TIME and
    // SQL_TIMESTAMP; an unknown code such as 1234 comes back unchanged.
    int16_t v2, v3;
  } cases[] = {
      {SQL_CHAR, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_DECIMAL, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_GUID, SQL_C_CHAR, SQL_C_CHAR},
      {SQL_WVARCHAR, SQL_C_WCHAR, SQL_C_WCHAR},
      {SQL_LONGVARBINARY, SQL_C_BINARY, SQL_C_BINARY},
      {SQL_BIGINT, SQL_C_CHAR, SQL_C_SBIGINT},
      {SQL_TINYINT, SQL_C_TINYINT, SQL_C_TINYINT},
      {SQL_BIT, SQL_C_BIT, SQL_C_BIT},
      {SQL_INTEGER, SQL_C_LONG, SQL_C_LONG},
      {SQL_SMALLINT, SQL_C_SHORT, SQL_C_SHORT},
      {SQL_REAL, SQL_C_FLOAT, SQL_C_FLOAT},
      {SQL_FLOAT, SQL_C_DOUBLE, SQL_C_DOUBLE},
      {SQL_DOUBLE, SQL_C_DOUBLE, SQL_C_DOUBLE},
      {SQL_DATE, SQL_C_DATE, SQL_C_TYPE_DATE},
      {SQL_TIME, SQL_C_TIME, SQL_C_TYPE_TIME},
      {SQL_TIMESTAMP, SQL_C_TIMESTAMP, SQL_C_TYPE_TIMESTAMP},
      {SQL_TYPE_DATE, SQL_C_TYPE_DATE, SQL_C_TYPE_DATE},
      {SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP},
      {1234, 1234, 1234},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(DefaultCType(c.sql, 2), c.v2) << c.sql;
    EXPECT_EQ(DefaultCType(c.sql, 3), c.v3) << c.sql;
  }
}

TEST(CTypeSize, FixedAndVariableTypes) {
  struct {
    int32_t ctype;
    // Zero means the type has no fixed size, or the code is unknown, as 12345 is.
    int32_t size;
  } cases[] = {
      {SQL_C_NUMERIC, 19},   {SQL_C_LONG, 4},      {SQL_C_ULONG, 4},
      {SQL_C_FLOAT, 4},      {SQL_C_SSHORT, 2},    {SQL_C_DOUBLE, 8},
      {SQL_C_UBIGINT, 8},    {SQL_C_TYPE_DATE, 6}, {SQL_C_TIME, 6},
      {SQL_C_TIMESTAMP, 16}, {SQL_C_GUID, 16},     {SQL_C_BIT, 1},
      {SQL_C_UTINYINT, 1},   {SQL_C_CHAR, 0},      {SQL_C_WCHAR, 0},
      {SQL_C_BINARY, 0},     {SQL_C_DEFAULT, 0},   {12345, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(CTypeSize(c.ctype), c.size) << c.ctype;
}

ColDesc Col(uint32_t type, int32_t size) {
  ColDesc d;
  std::memset(&d, 0, sizeof d);
  d.ds_type = type;
  d.ds_size = size;
  return d;
}

TEST(RowsPerBlock, EstimatesAndCaps) {
  std::vector<ColDesc> integer = {Col(DS_INTEGER, 4)};
  EXPECT_EQ(RowsPerBlock(integer.data(), 1), 0xFFFFu / 6);
  EXPECT_EQ(BlockRowCount(RowsPerBlock(integer.data(), 1), 60), 60);
  std::vector<ColDesc> varchar = {Col(DS_VARCHAR4, 100)};
  // 65535 / 18 is 3640, so this column counts as 18 bytes a row, not its declared 100; the ten
  // long columns below count 180 and give 364.
  EXPECT_EQ(BlockRowCount(RowsPerBlock(varchar.data(), 1), 100000), 3640);
  std::vector<ColDesc> mixed = {Col(DS_INTEGER, 4), Col(DS_CHAR, 40)};
  EXPECT_EQ(RowsPerBlock(mixed.data(), 2), 1365u);
  std::vector<ColDesc> wide = {Col(DS_WCHAR, 10), Col(DS_DOUBLE, 8), Col(DS_DATE, 6),
                               Col(DS_BIT, 1), Col(DS_SMALLINT, 2)};
  // A fixed column costs its data plus 2 bytes. WCHAR's size counts characters, so 10 becomes 10 *
  // 2 + 2 = 22.
  EXPECT_EQ(RowsPerBlock(wide.data(), 5), 0xFFFFu / (22 + 10 + 8 + 3 + 4));
  std::vector<ColDesc> longs(10, Col(DS_LONGCHAR, 0));
  EXPECT_EQ(RowsPerBlock(longs.data(), 10), 364u);
  EXPECT_EQ(RowsPerBlock(nullptr, 0), 0u);
}

TEST(RowsPerBlock, AtLeastOneRow) {
  // A row wider than 64 KiB, and a fetch-block size of 0, still fetch.
  std::vector<ColDesc> huge = {Col(DS_CHAR, 70000)};
  EXPECT_EQ(RowsPerBlock(huge.data(), 1), 0u);
  EXPECT_EQ(BlockRowCount(RowsPerBlock(huge.data(), 1), 60), 1);
  std::vector<ColDesc> integer = {Col(DS_INTEGER, 4)};
  EXPECT_EQ(BlockRowCount(RowsPerBlock(integer.data(), 1), 0), 1);
  // Each column needs 0x7FFFFFFF + 2 bytes, together 0x100000002. A 32-bit total would wrap to 2,
  // fit 32767 rows and return 60 here instead of 1.
  std::vector<ColDesc> absurd = {Col(DS_BINARY, 0x7FFFFFFF), Col(DS_CHAR, 0x7FFFFFFF)};
  EXPECT_EQ(BlockRowCount(RowsPerBlock(absurd.data(), 2), 60), 1);
}

}  // namespace
