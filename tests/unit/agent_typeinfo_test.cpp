// The agent's type table: the all-types listing for each kind of client and
// ODBC version, single types, fetching in blocks, and the cells of a row.
// Built twice: over the Unicode build (wide rows) and the ANSI build.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_mys/m-typeinfo.h"

#ifndef KOR_TEST_WIDE_ROWS
#error "KOR_TEST_WIDE_ROWS must say which build the test runs over"
#endif

namespace {

constexpr bool kWide = KOR_TEST_WIDE_ROWS != 0;

std::vector<int> AllTypes(bool unicode, int odbc_version) {
  TypeInfoCursor c{0, 0, odbc_version, 0};
  std::vector<int> types;
  while (const TypeInfoRow *r = mys_typeinfo_next(&c, unicode)) types.push_back(r->data_type);
  return types;
}

TEST(TypeInfo, AllTypesListing) {
  // Ordered by DATA_TYPE; the date and time codes of the ODBC version.
  const std::vector<int> narrow3 = {-7, -6, -5, -4, -3, -2, -1, 1,  3, 4,
                                    5,  6,  7,  8,  12, 91, 92, 93, 93};
  const std::vector<int> narrow2 = {-7, -6, -5, -4, -3, -2, -1, 1,  3, 4,
                                    5,  6,  7,  8,  9,  10, 11, 11, 12};
  EXPECT_EQ(AllTypes(false, 3), narrow3);
  EXPECT_EQ(AllTypes(false, 2), narrow2);
  std::vector<int> unicode3 = narrow3, unicode2 = narrow2;
  if (kWide) {
    unicode3.insert(unicode3.begin(), {-10, -9, -8});
    unicode2.insert(unicode2.begin(), {-10, -9, -8});
  }
  EXPECT_EQ(AllTypes(true, 3), unicode3);
  EXPECT_EQ(AllTypes(true, 2), unicode2);
  // The two timestamp types: "datetime" (ODBC's range of years, no time
  // zone) first, then "timestamp", in the version's code.
  for (int version : {2, 3}) {
    TypeInfoCursor c{0, 0, version, 0};
    std::vector<std::string> names;
    while (const TypeInfoRow *r = mys_typeinfo_next(&c, false))
      if (r->data_type == (version == 3 ? SQL_TYPE_TIMESTAMP : SQL_TIMESTAMP))
        names.push_back(r->type_name);
    EXPECT_EQ(names, (std::vector<std::string>{"datetime", "timestamp"})) << version;
  }
}

TEST(TypeInfo, SingleTypes) {
  struct Case {
    int16_t type;
    const char *name;  // null: no row
    int16_t data_type;
    const char *second = nullptr;  // a second row of the type
  };
  const Case cases[] = {
      {SQL_NUMERIC, "decimal", 3},
      {SQL_DECIMAL, "decimal", 3},
      {SQL_BIT, "bit", -7},
      {SQL_GUID, nullptr, 0},
      {SQL_BINARY, "binary", -2},
      {SQL_VARBINARY, "varbinary", -3},
      {SQL_LONGVARBINARY, "longblob", -4},
      {SQL_FLOAT, "double", 6},
      {SQL_DOUBLE, "double", 8},
      {SQL_REAL, "real", 7},
      {SQL_TIMESTAMP, "datetime", 11, "timestamp"},
      {SQL_TYPE_TIMESTAMP, "datetime", 93, "timestamp"},
      {SQL_TYPE_DATE, "date", 91},
      {SQL_TIME, "time", 10},
      {SQL_WCHAR, kWide ? "char" : nullptr, -8},
      {SQL_WVARCHAR, kWide ? "varchar" : nullptr, -9},
      {SQL_WLONGVARCHAR, kWide ? "longtext" : nullptr, -10},
  };
  for (const Case &k : cases) {
    for (bool unicode : {false, true}) {
      TypeInfoCursor c{k.type, 0, 3, 0};
      const TypeInfoRow *r = mys_typeinfo_next(&c, unicode);
      if (!k.name) {
        EXPECT_EQ(r, nullptr) << k.type;
        continue;
      }
      ASSERT_NE(r, nullptr) << k.type;
      EXPECT_STREQ(r->type_name, k.name);
      EXPECT_EQ(r->data_type, k.data_type);
      if (k.second) {
        // Every row of the DATA_TYPE, the closest first.
        const TypeInfoRow *r2 = mys_typeinfo_next(&c, unicode);
        ASSERT_NE(r2, nullptr) << k.type;
        EXPECT_STREQ(r2->type_name, k.second);
        EXPECT_EQ(r2->data_type, k.data_type);
        EXPECT_EQ(r2->column_size, r->column_size);
      }
      EXPECT_EQ(mys_typeinfo_next(&c, unicode), nullptr) << "every row of the type, no more";
    }
  }
  if (kWide) {
    TypeInfoCursor c{SQL_WLONGVARCHAR, 0, 3, 0};
    const TypeInfoRow *r = mys_typeinfo_next(&c, true);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sql_data_type, -10);
  }
}

int16_t Small(const Dataset &ds, uint16_t col, int32_t row) {
  int16_t v;
  std::memcpy(&v, ds_cell(&ds.column[col], row), 2);
  return v;
}
bool Null(const Dataset &ds, uint16_t col, int32_t row) {
  return ds.column[col].indicators[row] == DS_NULL_IND;
}

TEST(TypeInfo, FetchInBlocksAndCells) {
  TypeInfoCursor c{0, 0, 2, 38};
  Dataset ds{};
  ASSERT_EQ(mys_typeinfo_fill(&c, false, 5, &ds), 0);
  ASSERT_EQ(ds.columns, kTypeInfoColumns);
  ASSERT_EQ(ds.rows, 5);
  const char *names[] = {"bit", "tinyint", "bigint", "longblob", "varbinary"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(ds_cell(&ds.column[0], i), names[i]);
  int32_t size;
  std::memcpy(&size, ds_cell(&ds.column[2], 0), 4);
  EXPECT_EQ(size, 1);  // bit
  EXPECT_TRUE(Null(ds, 17, 0));
  // tinyint: no literal prefix, scale 0..0, radix 10.
  EXPECT_TRUE(Null(ds, 3, 1));
  EXPECT_TRUE(Null(ds, 5, 1));
  EXPECT_EQ(Small(ds, 13, 1), 0);
  int32_t radix;
  std::memcpy(&radix, ds_cell(&ds.column[17], 1), 4);
  EXPECT_EQ(radix, 10);
  EXPECT_EQ(Small(ds, 7, 4), 1);  // varbinary is case sensitive

  // The next block continues with binary and ends short at the last row.
  ASSERT_EQ(mys_typeinfo_fill(&c, false, 20, &ds), 0);
  ASSERT_EQ(ds.rows, 14);
  EXPECT_STREQ(ds_cell(&ds.column[0], 0), "binary");
  EXPECT_EQ(Small(ds, 1, 0), SQL_BINARY);
  EXPECT_STREQ(ds_cell(&ds.column[5], 0), "length");
  std::memcpy(&size, ds_cell(&ds.column[2], 1), 4);
  EXPECT_EQ(size, 2147483647);  // longtext
  // char: quoted literals, create params, NULL scales and radix.
  EXPECT_STREQ(ds_cell(&ds.column[0], 2), "char");
  EXPECT_STREQ(ds_cell(&ds.column[3], 2), "'");
  EXPECT_STREQ(ds_cell(&ds.column[4], 2), "'");
  EXPECT_STREQ(ds_cell(&ds.column[5], 2), "maxlength");
  EXPECT_TRUE(Null(ds, 13, 2));
  EXPECT_TRUE(Null(ds, 17, 2));
  EXPECT_EQ(Small(ds, 6, 2), SQL_NULLABLE);
  EXPECT_TRUE(Null(ds, 18, 2));
  EXPECT_STREQ(ds_cell(&ds.column[12], 2), "char");
  // decimal: scales 0 to the server's largest.
  EXPECT_STREQ(ds_cell(&ds.column[0], 3), "decimal");
  EXPECT_EQ(Small(ds, 13, 3), 0);
  EXPECT_EQ(Small(ds, 14, 3), 38);
  // The two approximate types after smallint: double as SQL_FLOAT and as
  // SQL_DOUBLE around real, their sizes in decimal digits.
  EXPECT_EQ(Small(ds, 1, 6), SQL_FLOAT);
  EXPECT_EQ(Small(ds, 1, 8), SQL_DOUBLE);
  EXPECT_STREQ(ds_cell(&ds.column[0], 8), "double");
  std::memcpy(&radix, ds_cell(&ds.column[17], 8), 4);
  EXPECT_EQ(radix, 10);
  EXPECT_STREQ(ds_cell(&ds.column[0], 9), "date");
  EXPECT_EQ(Small(ds, 1, 9), SQL_DATE);
  EXPECT_EQ(Small(ds, 15, 9), SQL_DATETIME);
  EXPECT_EQ(Small(ds, 16, 9), SQL_CODE_DATE);
  EXPECT_STREQ(ds_cell(&ds.column[0], 13), "varchar");
  ASSERT_EQ(mys_typeinfo_fill(&c, false, 5, &ds), 0);
  EXPECT_EQ(ds.rows, 0);
  // A block of 0 rows empties the dataset.
  ASSERT_EQ(mys_typeinfo_fill(&c, false, 0, &ds), 0);
  EXPECT_EQ(ds.columns, 0);
  ds_release(&ds);
  // Without the server's scale, DECIMAL's largest is 30.
  TypeInfoCursor d{SQL_DECIMAL, 0, 3, 0};
  ASSERT_EQ(mys_typeinfo_fill(&d, false, 5, &ds), 0);
  ASSERT_EQ(ds.rows, 1);
  EXPECT_EQ(Small(ds, 14, 0), 30);
  ds_release(&ds);
}

TEST(TypeInfo, ColumnDescriptions) {
  const ColDesc *d = mys_typeinfo_coldescs();
  struct Col {
    const char *name;
    int sql_type;
    uint32_t precision, display;
  };
  const Col cols[] = {{"TYPE_NAME", SQL_VARCHAR, 32, 32},
                      {"DATA_TYPE", SQL_SMALLINT, 5, 6},
                      {"COLUMN_SIZE", SQL_INTEGER, 10, 11},
                      {"LITERAL_PREFIX", SQL_VARCHAR, 4, 4},
                      {"SQL_NUM_PREC_RADIX", SQL_INTEGER, 10, 11}};
  const int index[] = {0, 1, 2, 3, 17};
  for (int i = 0; i < 5; ++i) {
    const ColDesc &c = d[index[i]];
    EXPECT_STREQ(c.name, cols[i].name);
    EXPECT_EQ(c.sql_type, cols[i].sql_type);
    EXPECT_EQ(c.precision, cols[i].precision);
    EXPECT_EQ(c.display_size, cols[i].display);
    EXPECT_EQ(c.flags & COLDESC_NULLABLE_MASK, uint32_t(SQL_NO_NULLS));
    EXPECT_EQ(c.native_type, COLDESC_NATIVE_GENERATED);
  }
  EXPECT_STREQ(d[18].name, "INTERVAL_PRECISION");
  ColDesc *copy = mys_typeinfo_coldescs_copy();
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy[12].name, "LOCAL_TYPE_NAME");
  coldesc_free(copy, kTypeInfoColumns);
}

}  // namespace
