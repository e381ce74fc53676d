// Table and column descriptors of the cursor library: the identifier rules
// (folding, quoting, comparing), catalog text cells, column look-up and the
// descriptions of generated markers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drv_mys/drv_optable.h"
#include "scrs/scs_ctx.h"
#include "scrs/scs_desc.h"
#include "util/dataset.h"

namespace {

// Stores an ASCII text in a cell of any text type.
void put_text(DsColumn *col, int32_t row, const char *text) {
  char *cell = ds_cell(col, row);
  const uint32_t n = uint32_t(strlen(text));
  const bool wide =
      col->type == DS_WCHARZ || col->type == DS_WVARCHAR4 || col->type == DS_LONGWCHAR;
  std::string bytes;
  for (uint32_t i = 0; i < n; i++) {
    bytes += text[i];
    if (wide) bytes += '\0';
  }
  col->indicators[row] = 0;
  switch (col->type) {
    case DS_LONGCHAR:
    case DS_LONGWCHAR: {
      void *block = ds_long_alloc(bytes.size() + 2);
      memset(block, 0, bytes.size() + 2);
      memcpy(block, bytes.data(), bytes.size());
      ds_long_set(cell, int32_t(n), block);
      return;
    }
    case DS_VARCHAR1:
      cell[0] = char(n);
      memcpy(cell + 1, bytes.data(), n);
      return;
    case DS_VARCHAR2: {
      const uint16_t l = uint16_t(n);
      memcpy(cell, &l, 2);
      memcpy(cell + 2, bytes.data(), n);
      return;
    }
    case DS_VARCHAR4:
    case DS_WVARCHAR4:
      memcpy(cell, &n, 4);
      memcpy(cell + 4, bytes.data(), bytes.size());
      return;
    default: memcpy(cell, bytes.data(), bytes.size()); return;
  }
}

std::string normalized(const char *name, char quote, int32_t qcase, int32_t icase, int quoting) {
  char buf[SCR_NAME_SIZE] = {0};
  strncpy(buf, name, SCR_NAME_SIZE - 1);
  scs_p_IdentNormalize(buf, quote, qcase, icase, 0, quoting);
  return buf;
}

TEST(IdentifierRules, NormalizeFoldsAndQuotesByTheCases) {
  struct Case {
    const char *name;
    char quote;
    int32_t qcase, icase;
    int quoting;
    const char *out;
  } cases[] = {
      // A quoted mixed-case name under a case-sensitive quoted case keeps
      // its case and its quotes.
      {"`MixEd`", '`', SCS_IC_SENSITIVE, SCS_IC_UPPER, 1, "`MixEd`"},
      // Bare under sensitive/mixed: the server would fold it otherwise
      // quoted, so it stays bare.
      {"MixEd", '`', SCS_IC_MIXED, SCS_IC_SENSITIVE, 1, "MixEd"},
      // Bare under upper/upper: upper-cased and quoted.
      {"abc", '`', SCS_IC_UPPER, SCS_IC_UPPER, 1, "`ABC`"},
      {"ABC", '"', SCS_IC_LOWER, SCS_IC_LOWER, 1, "\"abc\""},
      {"abc", '`', SCS_IC_LOWER, SCS_IC_UPPER, 1, "ABC"},
      // No quote character: never quoted; quoting off: the stored form.
      {"abc", 0, SCS_IC_UPPER, SCS_IC_UPPER, 1, "ABC"},
      {"`i``d`", '`', SCS_IC_SENSITIVE, SCS_IC_SENSITIVE, 0, "i`d"},
      // An embedded quote character is doubled when quoted again.
      {"`i``d`", '`', SCS_IC_SENSITIVE, SCS_IC_SENSITIVE, 1, "`i``d`"},
      {"", '`', SCS_IC_UPPER, SCS_IC_UPPER, 1, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(normalized(c.name, c.quote, c.qcase, c.icase, c.quoting), c.out) << c.name;
  // A name whose quoted form would not fit stays bare, whole.
  const std::string full(SCR_NAME_SIZE - 1, 'a');
  EXPECT_EQ(normalized(full.c_str(), '`', SCS_IC_MIXED, SCS_IC_MIXED, 1), full);
}

TEST(IdentifierRules, ComparisonAndQuotingExemption) {
  EXPECT_EQ(scs_p_IdentEqual("abc", "ABC", '`', SCS_IC_MIXED, SCS_IC_MIXED, 0), 1);
  EXPECT_EQ(scs_p_IdentEqual("abc", "ABC", '`', SCS_IC_SENSITIVE, SCS_IC_SENSITIVE, 0), 0);
  EXPECT_EQ(scs_p_IdentEqual("`abc`", "abc", '`', SCS_IC_SENSITIVE, SCS_IC_SENSITIVE, 0), 1);
  EXPECT_EQ(scs_p_IdentEqual("", "", '`', SCS_IC_MIXED, SCS_IC_MIXED, 0), 0);
  EXPECT_EQ(scs_p_IdentEqual(nullptr, "a", '`', SCS_IC_MIXED, SCS_IC_MIXED, 0), 0);
  // Column names compare as the server compares them: without case,
  // quoted or not; other names exactly, unquoted.
  EXPECT_TRUE(scs_p_SameColumn("ID", "`id`", '`'));
  EXPECT_TRUE(scs_p_SameColumn("`i``d`", "I`D", '`'));
  EXPECT_FALSE(scs_p_SameColumn("id", "idx", '`'));
  EXPECT_TRUE(scs_p_SameName("`t`", "t", '`'));
  EXPECT_FALSE(scs_p_SameName("T", "t", '`'));
  EXPECT_TRUE(scs_p_SameName("", "", '`'));

  EXPECT_EQ(scs_p_QuoteAllowed("ROWNUM", "Oracle8"), 0);
  EXPECT_EQ(scs_p_QuoteAllowed("my_rowid", "ORACLE"), 0);
  EXPECT_EQ(scs_p_QuoteAllowed("ROWNUM", "MySQL"), 1);
  EXPECT_EQ(scs_p_QuoteAllowed("id", "Oracle"), 1);
}

// Catalog answers in every text cell type read alike; other types and
// rows beyond the result are refused.
TEST(CatalogCells, TextOfEveryTextCellType) {
  const DsType types[] = {DS_CHARZ,    DS_VARCHAR1, DS_VARCHAR2,  DS_VARCHAR4,
                          DS_LONGCHAR, DS_WCHARZ,   DS_WVARCHAR4, DS_LONGWCHAR};
  for (DsType t : types) {
    Dataset ds{};
    ASSERT_EQ(ds_init(&ds, 1), 0);
    ds.column[0].type = t;
    ds.column[0].width = ds_cell_width(t, 32);
    ASSERT_EQ(ds_col_alloc(&ds.column[0], 2), 0);
    ds.columns = 1;
    ds.rows_allocated = 2;
    memset(ds.column[0].data, 0, size_t(ds.column[0].width) * 2);
    put_text(&ds.column[0], 0, "q`t");
    ds.column[0].indicators[1] = -1;
    ds.rows = 2;
    std::string out;
    EXPECT_EQ(scs_p_CatalogText(&ds, 0, 0, &out), 0) << int(t);
    EXPECT_EQ(out, "q`t") << int(t);
    EXPECT_EQ(scs_p_CatalogText(&ds, 1, 0, &out), 0) << int(t);
    EXPECT_EQ(out, "") << "NULL " << int(t);
    EXPECT_EQ(scs_p_CatalogText(&ds, 2, 0, &out), E_GENERAL);
    ds_release(&ds);
  }
  Dataset ds{};
  ASSERT_EQ(ds_init(&ds, 1), 0);
  ds.column[0].type = DS_INTEGER;
  ds.column[0].width = 4;
  ASSERT_EQ(ds_col_alloc(&ds.column[0], 1), 0);
  ds.columns = 1;
  ds.rows = ds.rows_allocated = 1;
  ds.column[0].indicators[0] = 0;
  const int32_t seven = 7;
  memcpy(ds.column[0].data, &seven, 4);
  std::string out;
  EXPECT_EQ(scs_p_CatalogText(&ds, 0, 0, &out), E_GENERAL);
  int32_t v = -1;
  EXPECT_TRUE(scs_p_CatalogInt(&ds, 0, 0, &v));
  EXPECT_EQ(v, 7);
  ds.column[0].indicators[0] = -1;
  EXPECT_FALSE(scs_p_CatalogInt(&ds, 0, 0, &v)) << "NULL";
  ds_release(&ds);
  EXPECT_EQ(scs_p_CatalogPattern("a_b%c\\d"), "a\\_b\\%c\\\\d");
}

TEST(ColumnDescriptors, FoundByColumnThenTableAndSchema) {
  DA *cols = DA_Create(sizeof(SCR_COLDESC));
  auto add = [&](const char *col, const char *table, const char *schema) {
    SCR_COLDESC c{};
    strcpy(c.column, col);
    strcpy(c.table, table);
    strcpy(c.schema, schema);
    DA_Append(cols, &c);
  };
  add("id", "a", "db");
  add("id", "b", "db");
  add("name", "`b`", "db2");
  SCR_COLDESC key{};
  strcpy(key.column, "ID");
  EXPECT_EQ(scs_p_FindColDesc(cols, &key, '`'), 0);
  strcpy(key.table, "b");
  EXPECT_EQ(scs_p_FindColDesc(cols, &key, '`'), 1);
  strcpy(key.column, "name");
  EXPECT_EQ(scs_p_FindColDesc(cols, &key, '`'), 2);
  strcpy(key.schema, "db");
  EXPECT_EQ(scs_p_FindColDesc(cols, &key, '`'), -1);
  DA_Free(&cols, nullptr);
}

TEST(GeneratedMarkers, DescriptionsFromColumnTypes) {
  struct Case {
    int16_t sql;
    int32_t c;
  } cases[] = {{-10, -8}, {-9, -8}, {-8, -8}, {-7, -7}, {-6, -6}, {-5, 1}, {-4, -2}, {-3, -2},
               {-2, -2},  {-1, 1},  {1, 1},   {2, 1},   {3, 1},   {4, 4},  {5, 5},   {6, 8},
               {7, 7},    {8, 8},   {12, 1},  {91, 91}, {92, 92}, {93, 93}};
  for (const Case &k : cases) {
    SCR_COLDESC col{};
    col.sqltype = k.sql;
    col.colsize = 10;
    col.digits = 2;
    DRV_ParamInfo p{};
    scs_p_ParamInfoFromColDesc(&col, &p);
    EXPECT_EQ(p.c_type, k.c) << k.sql;
    EXPECT_EQ(p.sql_type, k.sql);
    EXPECT_EQ(p.column_size, 10);
    EXPECT_EQ(p.decimal_digits, 2);
    EXPECT_EQ(p.io_type, 1);
  }
  // Appended after the existing ones, the application's kept ones behind.
  ScsCursorCtx x{};
  DRV_ParamInfo kept[2] = {{12, 1, 5, 0, 1}, {4, 4, 10, 0, 1}};
  x.kept_pinfo = kept;
  x.kept_pinfo_count = 2;
  SCR_COLDESC keys[2] = {};
  keys[0].sqltype = 4;
  keys[1].sqltype = 93;
  ASSERT_EQ(scs_p_AddParamDescs(&x, keys, 2, false), 0);
  ASSERT_EQ(scs_p_AddParamDescs(&x, keys, 1, true), 0);
  ASSERT_EQ(x.aux_pinfo_count, 5);
  const int32_t want[5] = {4, 93, 4, 12, 4};
  for (int i = 0; i < 5; i++) EXPECT_EQ(x.aux_pinfo[i].sql_type, want[i]) << i;
  free(x.aux_pinfo);
}

}  // namespace
