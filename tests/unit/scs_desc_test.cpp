// Table and column descriptors of the cursor library: the identifier rules
// (folding, quoting, comparing), catalog text cells, column look-up and the
// descriptions of generated markers.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_mys/drv_optable.h"
#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "scrs/select_desc.h"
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

// Catalog numbers in every integer cell type read with the type's sign; an
// unsigned 32-bit size beyond INT32_MAX is the largest size, never a
// negative one.
TEST(CatalogCells, IntegerOfEveryIntegerCellType) {
  struct {
    DsType type;
    uint32_t bits;  // the cell's bytes, little-endian
    bool integer;
    int32_t value;
  } cases[] = {
      {DS_TINYINT, 0xF6, true, -10},
      {DS_UTINYINT, 0xF6, true, 246},
      {DS_BIT, 0x01, true, 1},
      {DS_SMALLINT, 0x8000, true, -32768},
      {DS_USMALLINT, 0x8000, true, 32768},
      {DS_INTEGER, 0xFFFFFFFFu, true, -1},
      {DS_UINTEGER, 0x7FFFFFFFu, true, INT32_MAX},
      {DS_UINTEGER, 0x80000000u, true, INT32_MAX},
      {DS_UINTEGER, 0xFFFFFFFFu, true, INT32_MAX},
      {DS_REAL, 0x3F800000u, false, 0},
      {DS_DOUBLE, 0, false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.type));
    Dataset ds{};
    ASSERT_EQ(ds_init(&ds, 1), 0);
    ds.column[0].type = c.type;
    ds.column[0].width = ds_cell_width(c.type, 0);
    ASSERT_EQ(ds_col_alloc(&ds.column[0], 1), 0);
    ds.columns = 1;
    ds.rows = ds.rows_allocated = 1;
    ds.column[0].indicators[0] = 0;
    memcpy(ds.column[0].data, &c.bits, ds.column[0].width < 4 ? ds.column[0].width : 4);
    int32_t v = 12345;
    EXPECT_EQ(scs_p_CatalogInt(&ds, 0, 0, &v), c.integer);
    EXPECT_EQ(v, c.integer ? c.value : 12345);
    ds_release(&ds);
  }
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

int16_t col_type(const SCR_COLDESC (&cols)[3], const char *name) {
  for (const SCR_COLDESC &c : cols)
    if (strcasecmp(c.column, name) == 0) return c.sqltype;
  return 0;
}

// The seek order of a dynamic cursor: ORDER BY items matched to the key
// columns, and how many positions decide the order.
TEST(SeekOrder, ItemsMatchedToKeysAndTheOrderCutWhereItIsTotal) {
  auto col = [](const char *name, int16_t type, int32_t size, int16_t digits) {
    SCR_COLDESC c{};
    strcpy(c.column, name);
    strcpy(c.table, "t");
    c.sqltype = type;
    c.colsize = size;
    c.digits = digits;
    c.kind = SCR_COL_REF;
    return c;
  };
  struct Case {
    std::vector<const char *> keys, items;
    uint16_t seek_cols;
    std::vector<int32_t> keycol;  // per item up to the last one examined
  } cases[] = {
      {{"k1", "k2"}, {"k1", "k2"}, 2, {1, 2}},
      {{"k1"}, {"a", "k1"}, 2, {0, 1}},
      {{"k1"}, {"k1", "a"}, 1, {1}},  // the order is total at k1
      {{"k1"}, {"a"}, 2, {0}},
      {{"k1", "k2"}, {"K2"}, 2, {2}},  // names compare without case
      {{"k1"}, {"b"}, 2, {0}},         // a long column: not among the table columns
      {{"k1", "k2"}, {}, 2, {}},       // no ORDER BY
  };
  for (const Case &c : cases) {
    ScsRequest scs{};
    ScsCursorCtx x{};
    KSD ksd{};
    scs.cursor = &x;
    x.ksd = &ksd;
    x.quote = '`';
    ksd.keycols = DA_Create(sizeof(SCR_COLDESC));
    x.table_cols = DA_Create(sizeof(SCR_COLDESC));
    x.orderby = DA_Create(sizeof(SCR_ORDERBYCOL));
    const SCR_COLDESC tcols[] = {col("k1", 4, 10, 0), col("k2", 12, 20, 0), col("a", 3, 10, 2)};
    for (const SCR_COLDESC &t : tcols) {
      DA_Append(x.table_cols, &t);
      for (const char *k : c.keys)
        if (strcmp(k, t.column) == 0) DA_Append(ksd.keycols, &t);
    }
    for (const char *name : c.items) {
      SCR_ORDERBYCOL o{};
      strcpy(o.text, name);
      strcpy(o.column, name);
      DA_Append(x.orderby, &o);
    }
    x.clause_flags = c.items.empty() ? 0 : SCR_F_ORDERBY;
    const std::string what = std::to_string(c.keys.size()) + " keys, ORDER BY " +
                             (c.items.empty() ? "none" : c.items[0]);
    ASSERT_EQ(scs_p_OrderByKeyCols(&scs), 0) << what;
    EXPECT_EQ(x.seek_cols, c.seek_cols) << what;
    for (size_t i = 0; i < c.keycol.size(); i++) {
      const SCR_ORDERBYCOL *o = static_cast<const SCR_ORDERBYCOL *>(DA_At(x.orderby, uint32_t(i)));
      EXPECT_EQ(o->keycol, c.keycol[i]) << what << " item " << i;
      // A key item takes its key's type, another its table column's;
      // one the table columns do not list is compared as text.
      const int16_t type =
          o->keycol ? col_type(tcols, c.keys[size_t(o->keycol - 1)]) : col_type(tcols, o->column);
      EXPECT_EQ(o->sqltype, type ? type : 12) << what << " item " << i;
      if (strcmp(o->column, "a") == 0) {
        EXPECT_EQ(o->digits, 2);
      }
    }
    // A GROUP BY or a UNION has no seek order.
    x.clause_flags = SCR_F_GROUPBY;
    EXPECT_EQ(scs_p_OrderByKeyCols(&scs), 88);
    x.clause_flags = SCR_F_UNION;
    EXPECT_EQ(scs_p_OrderByKeyCols(&scs), 89);
    DA_Free(&ksd.keycols, nullptr);
    DA_Free(&x.table_cols, nullptr);
    DA_Free(&x.orderby, nullptr);
  }
}

// A table joined with itself has its key columns twice, once per alias: an
// ORDER BY item names the key of the alias it is written with. Items are
// given as "alias.column" ("column" without a table).
TEST(SeekOrder, KeyMarksFollowTheAliasOfASelfJoin) {
  struct Case {
    std::vector<const char *> items;
    std::vector<int> marks;  // ORDER BY mark of keys a.id, b.id
    uint16_t seek_cols;
  } cases[] = {
      {{"b.id"}, {0, 1}, 2},         {{"a.id"}, {1, 0}, 2},
      {{"b.id", "a.id"}, {2, 1}, 2}, {{"a.id", "b.id"}, {1, 2}, 2},
      {{"b.id", "b.id"}, {0, 1}, 2}, {{"a.id", "a.id", "b.id"}, {1, 3}, 3},
  };
  for (const Case &c : cases) {
    std::string what = "ORDER BY";
    for (const char *i : c.items) what += std::string(" ") + i;
    ScsRequest scs{};
    ScsCursorCtx x{};
    KSD ksd{};
    scs.cursor = &x;
    x.ksd = &ksd;
    x.quote = '`';
    ksd.keycols = DA_Create(sizeof(SCR_COLDESC));
    x.table_cols = DA_Create(sizeof(SCR_COLDESC));
    x.orderby = DA_Create(sizeof(SCR_ORDERBYCOL));
    for (const char *alias : {"a", "b"}) {
      SCR_COLDESC k{};
      strcpy(k.column, "id");
      strcpy(k.table, "t");
      strcpy(k.alias, alias);
      strcpy(k.schema, "db");
      k.sqltype = 4;
      k.kind = SCR_COL_REF;
      DA_Append(ksd.keycols, &k);
    }
    for (const char *item : c.items) {
      // As the ORDER BY reader leaves an item written with an alias.
      SCR_ORDERBYCOL o{};
      strcpy(o.text, item);
      strcpy(o.column, item + 2);
      strncpy(o.alias, item, 1);
      strcpy(o.table, "t");
      strcpy(o.schema, "db");
      DA_Append(x.orderby, &o);
    }
    x.clause_flags = SCR_F_ORDERBY;
    scs_p_KeyOrderByMark(&scs);
    for (uint32_t k = 0; k < 2; k++)
      EXPECT_EQ(static_cast<const SCR_COLDESC *>(DA_At(ksd.keycols, k))->orderby, c.marks[k])
          << what << " key " << k;
    ASSERT_EQ(scs_p_OrderByKeyCols(&scs), 0) << what;
    EXPECT_EQ(x.seek_cols, c.seek_cols) << what;
    const SCR_ORDERBYCOL *first = static_cast<const SCR_ORDERBYCOL *>(DA_At(x.orderby, 0));
    EXPECT_EQ(first->keycol, first->alias[0] == 'a' ? 1 : 2) << what;
    DA_Free(&ksd.keycols, nullptr);
    DA_Free(&x.table_cols, nullptr);
    DA_Free(&x.orderby, nullptr);
  }
}

}  // namespace
