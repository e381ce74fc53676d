// Keysets: identifier quoting of generated statements, the key-column
// cache's table digest, and the parameter rows of key lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scrs/scs_ks.h"
#include "util/dataset.h"

namespace {

TEST(KeysetNames, QuotedWithTheQuoteCharacterDoubledAndBack) {
  struct Case {
    const char *name, *quoted;
  } cases[] = {
      {"id", "`id`"}, {"i`d", "`i``d`"}, {"``", "``````"}, {"", "``"}, {"a b.c", "`a b.c`"}};
  for (const Case &c : cases) {
    EXPECT_EQ(KS_QuoteIdent(c.name, '`'), c.quoted);
    EXPECT_EQ(KS_UnquoteIdent(c.quoted, '`'), c.name);
  }
  EXPECT_EQ(KS_QuoteIdent("i`d", 0), "i`d") << "no quote character";
  EXPECT_EQ(KS_UnquoteIdent("plain", '`'), "plain");
  EXPECT_EQ(KS_UnquoteIdent("`half", '`'), "`half");
  // A long name is never cut by its quotes.
  const std::string longname(600, '`');
  EXPECT_EQ(KS_QuoteIdent(longname.c_str(), '`').size(), 1202u);

  SCR_COLDESC col{};
  strcpy(col.column, "i`d");
  strcpy(col.table, "`t`");
  strcpy(col.schema, "db");
  EXPECT_EQ(KS_ColumnRef(&col, 1, '`'), "`i``d`");
  EXPECT_EQ(KS_ColumnRef(&col, 2, '`'), "db.`t`.`i``d`");
  strcpy(col.alias, "a");
  EXPECT_EQ(KS_ColumnRef(&col, 2, '`'), "a.`i``d`");
}

// Each list of names has a key of its own: names are not run together.
TEST(KeysetNames, TableListsShareNoDigest) {
  auto digest = [](std::initializer_list<SCR_TABLEREF> refs) {
    DA *tables = DA_Create(sizeof(SCR_TABLEREF));
    for (const SCR_TABLEREF &r : refs) DA_Append(tables, &r);
    unsigned char d[16];
    KS_TablesDigest(tables, d);
    DA_Free(&tables, nullptr);
    return std::string(reinterpret_cast<char *>(d), 16);
  };
  char e[] = "", db[] = "db", d[] = "d", t[] = "t", bt[] = "bt", x[] = "x";
  const std::string a = digest({{e, db, t, e}});
  EXPECT_EQ(a, digest({{e, db, t, e}}));
  EXPECT_NE(a, digest({{e, d, bt, e}}));
  EXPECT_NE(a, digest({{db, e, t, e}}));
  EXPECT_NE(a, digest({{e, db, t, x}}));
  EXPECT_NE(digest({{e, e, t, e}, {e, e, x, e}}), digest({{e, e, x, e}, {e, e, t, e}}));
}

// Key rows side by side in one parameter row, the last real row repeated
// to fill the markers; only the first k columns are keys.
TEST(KeysetParams, RowsSideBySideLastOneRepeated) {
  Dataset keys{};
  ASSERT_EQ(ds_init(&keys, 3), 0);
  const uint32_t types[3] = {DS_INTEGER, DS_CHARZ, DS_LONGCHAR};
  for (uint16_t c = 0; c < 3; c++) {
    keys.column[c].type = types[c];
    keys.column[c].width = ds_cell_width(types[c], 8);
  }
  keys.columns = 3;
  ASSERT_EQ(ds_alloc_rows(&keys, 4), 0);
  keys.rows = 4;
  for (int32_t r = 0; r < 4; r++) {
    int32_t v = 10 + r;
    memcpy(ds_cell(&keys.column[0], r), &v, 4);
    keys.column[0].indicators[r] = 0;
    snprintf(ds_cell(&keys.column[1], r), 8, "k%d", r);
    keys.column[1].indicators[r] = r == 2 ? DS_NULL_IND : 0;
    keys.column[2].indicators[r] = DS_NULL_IND;
  }
  Dataset *p = nullptr;
  ASSERT_EQ(KS_CopyRowsToParams(&keys, 2, 1, 4, 2, &p), 0);
  ASSERT_EQ(p->rows, 1);
  ASSERT_EQ(p->columns, 8);
  const int32_t want[4] = {11, 12, 12, 12};
  for (int s = 0; s < 4; s++) {
    int32_t v = 0;
    memcpy(&v, ds_cell(&p->column[2 * s], 0), 4);
    EXPECT_EQ(v, want[s]) << s;
    EXPECT_EQ(p->column[2 * s + 1].indicators[0] != 0, s > 0) << "row 2's key is NULL";
  }
  EXPECT_STREQ(ds_cell(&p->column[1], 0), "k1");
  ds_release(p);
  free(p);
  // Bad arguments: more real rows than slots, rows beyond the keyset, no
  // key columns.
  EXPECT_NE(KS_CopyRowsToParams(&keys, 2, 0, 1, 2, &p), 0);
  EXPECT_NE(KS_CopyRowsToParams(&keys, 2, 3, 2, 2, &p), 0);
  EXPECT_NE(KS_CopyRowsToParams(&keys, 0, 0, 1, 1, &p), 0);
  EXPECT_NE(KS_CopyRowsToParams(&keys, 4, 0, 1, 1, &p), 0);
  ds_release(&keys);
}

}  // namespace
