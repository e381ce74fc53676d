// Keysets: identifier quoting of generated statements, the key-column
// cache's table digest, the parameter rows of key lookups, key-column
// discovery and the seek statements of dynamic cursors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "dataxchg/rowblock.h"
#include "drv_mys/drv_connparams.h"
#include "scripted_agent.h"
#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "util/dataset.h"
#include "util/errcodes.h"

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

// ---------------------------------------------------------------------------
// Key-column discovery over a scripted agent: special columns, then the first
// unique index, then the primary key of each table not yet covered, the
// types of index and primary-key columns completed by a column lookup, and
// the answer kept per connection.

namespace {

// A catalog answer: its cell types and rows (null: NULL; integers written
// as text).
struct Answer {
  std::vector<uint32_t> types;
  std::vector<std::vector<const char *>> rows;
};

void fill_answer(const Answer &a, size_t from, size_t n, Dataset *ds) {
  ASSERT_EQ(ds_init(ds, uint16_t(a.types.size())), 0);
  for (size_t c = 0; c < a.types.size(); c++) {
    // Room for the longest text of the column (a table's definition).
    size_t longest = 64;
    for (const auto &row : a.rows)
      if (row[c] && strlen(row[c]) >= longest) longest = strlen(row[c]) + 1;
    ds->column[c].type = a.types[c];
    ds->column[c].width = ds_cell_width(a.types[c], int32_t(longest));
  }
  ds->columns = uint16_t(a.types.size());
  if (n == 0) return;
  ASSERT_EQ(ds_alloc_rows(ds, int32_t(n)), 0);
  for (size_t r = 0; r < n; r++)
    for (size_t c = 0; c < a.types.size(); c++) {
      DsColumn &col = ds->column[c];
      const char *v = a.rows[from + r][c];
      col.indicators[r] = v ? 0 : DS_NULL_IND;
      if (!v) continue;
      char *cell = ds_cell(&col, int32_t(r));
      if (col.type == DS_SMALLINT) {
        const int16_t i = int16_t(atoi(v));
        memcpy(cell, &i, 2);
      } else if (col.type == DS_INTEGER) {
        const int32_t i = atoi(v);
        memcpy(cell, &i, 4);
      } else {
        snprintf(cell, col.width, "%s", v);
      }
    }
  ds->rows = int32_t(n);
}

const uint32_t T = DS_CHARZ, S = DS_SMALLINT, I = DS_INTEGER;

// SQLSpecialColumns: SCOPE, COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE,
// BUFFER_LENGTH, DECIMAL_DIGITS, PSEUDO_COLUMN.
Answer special(std::vector<std::vector<const char *>> rows) {
  return {{S, T, S, T, I, I, S, S}, std::move(rows)};
}
// SQLStatistics: ... ORDINAL_POSITION (7), COLUMN_NAME (8) ...
Answer statistics(std::vector<std::vector<const char *>> rows, uint32_t ordinal = S) {
  return {{T, T, T, S, T, T, S, ordinal, T, T, I, I, T}, std::move(rows)};
}
std::vector<const char *> stat(const char *ordinal, const char *column, const char *index = "ix") {
  return {"db",    nullptr, "t", "0",     nullptr, index,  "3",
          ordinal, column,  "A", nullptr, nullptr, nullptr};
}
// SQLPrimaryKeys: TABLE_CAT, TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, KEY_SEQ,
// PK_NAME.
Answer primary(std::vector<const char *> columns) {
  Answer a{{T, T, T, T, S, T}, {}};
  for (const char *c : columns) a.rows.push_back({"db", nullptr, "t", c, "1", "PRIMARY"});
  return a;
}
// SQLColumns, as far as NULLABLE (SQL_NO_NULLS unless given).
Answer columns(int n, const char *type, const char *size, const char *digits,
               const char *nullable = "0") {
  Answer a{{T, T, T, T, S, T, I, I, S, S, S}, {}};
  for (int i = 0; i < n; i++)
    a.rows.push_back({"db", nullptr, "t", "c", type, "X", size, size, digits, "10", nullable});
  return a;
}

// What the catalog calls asked: each call named by its operation and table
// (and column); the answer set for that name (none: empty) is then read in
// blocks.
struct CatFake {
  std::vector<std::string> calls;
  std::vector<std::vector<std::string>> args;  // catalog, schema, table, column ("<null>")
  std::map<std::string, Answer> answers;
  Answer pending;
  size_t at = 0;
};

class KeyDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library keeps the connection (its key-column cache with it).
    DRV_ConnectParams params{};
    ASSERT_EQ(scs_p_TrackConnection(env_, conn_handle_, &params), 0);
    ASSERT_NE(scs_p_KeyCache(conn_handle_), nullptr);
    saved_ = *scs_agent_ref();
    ScriptCatalog(&DRV_OpTable::DRV_DDSpecialColumns, "special");
    ScriptCatalog(&DRV_OpTable::DRV_DDStatistics, "statistics");
    ScriptCatalog(&DRV_OpTable::DRV_DDPrimaryKeys, "primary");
    ScriptCatalog(&DRV_OpTable::DRV_DDColumns, "columns");
    agent_.On(&DRV_OpTable::DRV_FetchBlock, [this](DRV_Handle, uint16_t n, Dataset *ds) {
      if (cat_.pending.types.empty()) return 0;
      const size_t left = cat_.pending.rows.size() - cat_.at;
      const size_t take = left < n ? left : n;
      fill_answer(cat_.pending, cat_.at, take, ds);
      cat_.at += take;
      return 0;
    });
    agent_.Answer(&DRV_OpTable::DRV_CloseCursor, 0);
    // A table's definition (SHOW CREATE TABLE): its name and the text in
    // defs_; a table without one fails.
    agent_.On(&DRV_OpTable::DRV_Prepare, [this](DRV_Handle, const char *text) {
      const std::string sql = text;
      const std::string show = "SHOW CREATE TABLE ";
      if (sql.compare(0, show.size(), show) != 0) return int32_t(E_NOT_CAPABLE);
      shown_.push_back(sql.substr(show.size()));
      auto it = defs_.find(shown_.back());
      if (it == defs_.end()) return int32_t(E_SYNTAX);
      cat_.pending = Answer{{T, T}, {{"t", it->second.c_str()}}};
      cat_.at = 0;
      return int32_t(0);
    });
    agent_.Answer(&DRV_OpTable::DRV_Execute, 0);
    scs_agent_ref()->table = &agent_.ops;
    ASSERT_EQ(scs_p_CtxInit(&scs_, 1, conn_handle_), 0);
    scs_.cursor->aux1 = 9;
    scs_.cursor->quote = '`';
    ASSERT_EQ(KS_Alloc(&scs_.cursor->ksd), 0);
  }
  void TearDown() override {
    scs_.cursor->aux1 = 0;
    scs_p_CtxFree(&scs_);
    *scs_agent_ref() = saved_;
    scs_p_ForgetConnection(conn_handle_);
    EXPECT_EQ(scs_p_KeyCache(conn_handle_), nullptr);
  }
  // The catalog slot answers as operation `op`.
  void ScriptCatalog(DRV_FnCatalog DRV_OpTable::*slot, const char *op) {
    agent_.On(slot, [this, op](DRV_Handle, const CatalogArgs *a) {
      std::string name =
          std::string(op) + " " + (a->text[CAT_ARG_TABLE] ? a->text[CAT_ARG_TABLE] : "");
      if (std::string(op) == "columns") name += std::string(".") + a->text[CAT_ARG_COLUMN];
      cat_.calls.push_back(name);
      std::vector<std::string> args;
      for (int i : {CAT_ARG_CATALOG, CAT_ARG_SCHEMA, CAT_ARG_TABLE, CAT_ARG_COLUMN})
        args.push_back(a->text[i] ? a->text[i] : "<null>");
      cat_.args.push_back(args);
      auto it = cat_.answers.find(name);
      cat_.pending = it == cat_.answers.end() ? Answer{} : it->second;
      cat_.at = 0;
      return 0;
    });
  }
  // The tables {database, table, alias} of a statement.
  DA *tables(std::vector<std::vector<const char *>> refs) {
    DA *d = DA_Create(sizeof(SCR_TABLEREF));
    for (const auto &r : refs) {
      SCR_TABLEREF t{strdup(""), strdup(r[0]), strdup(r[1]), strdup(r[2])};
      DA_Append(d, &t);
    }
    return d;
  }
  int32_t discover(std::vector<std::vector<const char *>> refs) {
    DA *t = tables(std::move(refs));
    const int32_t rc = KS_GetKeyColDescs(&scs_, t);
    DA_Free(&t, SCR_TableRefFree);
    return rc;
  }
  // The keys found, each "table.column:type/size/digits".
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    const DA *k = scs_.cursor->ksd->keycols;
    for (uint32_t i = 0; k && i < k->count; i++) {
      const SCR_COLDESC *c = static_cast<const SCR_COLDESC *>(DA_At(k, i));
      out.push_back(std::string(c->table) + "." + c->column + ":" + std::to_string(c->sqltype) +
                    "/" + std::to_string(c->colsize) + "/" + std::to_string(c->digits));
    }
    return out;
  }

  ScsRequest scs_{};
  CatFake cat_;
  std::map<std::string, std::string> defs_;  // a table's definition, by its name as shown
  std::vector<std::string> shown_;           // the tables whose definitions were asked
  kortest::ScriptedAgent agent_;
  DRV_OpTableRef saved_{};
  DRV_Handle env_ = 0, conn_handle_ = 0x2000BB01u;
};

using Calls = std::vector<std::string>;
using Keys = std::vector<std::string>;

TEST_F(KeyDiscovery, EachTableByTheFirstStepThatFindsItsKeys) {
  // t1 has a row identifier; t2 only a primary key, whose type a column
  // lookup completes (digits only for DECIMAL and NUMERIC); rows without
  // a name are no key.
  cat_.answers["special t1"] = special(
      {{"2", "id", "4", "INT", "10", "4", "0", "1"}, {"2", "", "4", "INT", "10", "4", "0", "1"}});
  cat_.answers["primary t2"] = primary({"k", "", "n"});
  cat_.answers["columns t2.k"] = columns(1, "3", "12", "2");
  cat_.answers["columns t2.n"] = columns(1, "12", "20", "5");
  defs_["`t1`"] = "CREATE TABLE `t1` (`id` int(11) NOT NULL, PRIMARY KEY (`id`))";
  defs_["`t2`"] = "CREATE TABLE `t2` (`k` decimal(12,2) NOT NULL, `n` varchar(20) NOT NULL)";
  ASSERT_EQ(discover({{"", "t1", ""}, {"", "t2", "b"}}), 0);
  EXPECT_EQ(keys(), (Keys{"t1.id:4/10/0", "t2.k:3/12/2", "t2.n:12/20/0"}));
  EXPECT_EQ(cat_.calls, (Calls{"special t1", "special t2", "statistics t2", "primary t2",
                               "columns t2.k", "columns t2.n"}));
  // Names go to the catalog without quotes and as patterns that match
  // only themselves; a table of the current database names none.
  EXPECT_EQ(cat_.args[4], (std::vector<std::string>{"<null>", "<null>", "t2", "k"}));
  EXPECT_EQ(scs_.cursor->ksd->ntables, 2);

  // The same tables again, their definitions the same: the connection's
  // cache answers, the catalog is not asked; the definitions are read
  // each time.
  cat_.calls.clear();
  shown_.clear();
  ASSERT_EQ(discover({{"", "t1", ""}, {"", "t2", "b"}}), 0);
  EXPECT_EQ(keys(), (Keys{"t1.id:4/10/0", "t2.k:3/12/2", "t2.n:12/20/0"}));
  EXPECT_TRUE(cat_.calls.empty());
  EXPECT_EQ(shown_, (std::vector<std::string>{"`t1`", "`t2`"}));
  // A definition changed since: the keys are looked up anew.
  defs_["`t2`"] = "CREATE TABLE `t2` (`k` decimal(12,2) NOT NULL, PRIMARY KEY (`k`))";
  cat_.answers["primary t2"] = primary({"k"});
  ASSERT_EQ(discover({{"", "t1", ""}, {"", "t2", "b"}}), 0);
  EXPECT_EQ(keys(), (Keys{"t1.id:4/10/0", "t2.k:3/12/2"}));
  EXPECT_EQ(cat_.calls,
            (Calls{"special t1", "special t2", "statistics t2", "primary t2", "columns t2.k"}));
  // What the definitions were read for is fresh for one execution, when
  // no statement ran on the connection in between.
  KSD *ksd = scs_.cursor->ksd;
  const uint32_t ran = scs_p_ConnStatements(conn_handle_);
  EXPECT_TRUE(KS_TakeFreshDefinitions(ksd, ran));
  EXPECT_FALSE(KS_TakeFreshDefinitions(ksd, ran));
  ASSERT_EQ(discover({{"", "t1", ""}, {"", "t2", "b"}}), 0);
  scs_p_CountStatement(conn_handle_);
  EXPECT_FALSE(KS_TakeFreshDefinitions(ksd, scs_p_ConnStatements(conn_handle_)));
}

TEST_F(KeyDiscovery, OnlyTheFirstUniqueIndexAndQuotedNamesUnquoted) {
  // The table's statistics row (no column name), then index u1 (a, b),
  // then u2 (c): only u1's columns are keys; a NULL ordinal position does
  // not end the index.
  cat_.answers["statistics my\\_t"] =
      statistics({stat(nullptr, nullptr), stat("1", "a"), stat(nullptr, "b"), stat("1", "c")});
  cat_.answers["columns my\\_t.a"] = columns(1, "4", "10", "0");
  cat_.answers["columns my\\_t.b"] = columns(1, "4", "10", "0");
  ASSERT_EQ(discover({{"`d_b`", "`my_t`", ""}}), 0);
  EXPECT_EQ(keys(), (Keys{"`my_t`.a:4/10/0", "`my_t`.b:4/10/0"}));
  EXPECT_EQ(cat_.calls,
            (Calls{"special my\\_t", "statistics my\\_t", "columns my\\_t.a", "columns my\\_t.b"}));
  EXPECT_EQ(cat_.args[2], (std::vector<std::string>{"d\\_b", "d\\_b", "my\\_t", "a"}));
}

TEST_F(KeyDiscovery, AUniqueIndexOverNullableColumnsIsNoKey) {
  // u1 (a, b) where b may hold NULL, u2 (c) of another name without an
  // ordinal position, u3 (d): the first index whose columns all cannot be
  // NULL is the key; the catalog's answer of unknown nullability, or none
  // at all, counts as nullable.
  struct Case {
    const char *what;
    const char *b_nullable, *c_nullable;
    std::vector<std::string> keys;
    int32_t rc;
  } cases[] = {
      {"u1 has a nullable column", "1", "0", {"t.c:4/10/0"}, 0},
      {"u1 and u2 nullable", "1", "2", {"t.d:4/10/0"}, 0},
      {"u1 not nullable", "0", "1", {"t.a:4/10/0", "t.b:4/10/0"}, 0},
      {"no nullability answered", nullptr, nullptr, {"t.d:4/10/0"}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    cat_ = CatFake{};
    cat_.answers["statistics t"] = statistics({stat("1", "a", "u1"), stat("2", "b", "u1"),
                                               stat(nullptr, "c", "u2"), stat("1", "d", "u3")});
    cat_.answers["columns t.a"] = columns(1, "4", "10", "0");
    cat_.answers["columns t.d"] = columns(1, "4", "10", "0");
    if (c.b_nullable) {
      cat_.answers["columns t.b"] = columns(1, "4", "10", "0", c.b_nullable);
      cat_.answers["columns t.c"] = columns(1, "4", "10", "0", c.c_nullable);
    } else {
      Answer short_b = columns(1, "4", "10", "0");
      short_b.types.resize(9);
      for (auto &row : short_b.rows) row.resize(9);
      cat_.answers["columns t.b"] = short_b;
      cat_.answers["columns t.c"] = short_b;
    }
    const std::string alias = "n" + std::to_string(&c - cases);
    ASSERT_EQ(discover({{"", "t", alias.c_str()}}), c.rc);
    EXPECT_EQ(keys(), c.keys);
  }
  // A table whose only unique index may hold NULL has no key: the primary
  // key is asked for, and there is none.
  cat_ = CatFake{};
  cat_.answers["statistics t"] = statistics({stat("1", "a", "u1"), stat("2", "b", "u1")});
  cat_.answers["columns t.a"] = columns(1, "4", "10", "0");
  cat_.answers["columns t.b"] = columns(1, "4", "10", "0", "1");
  EXPECT_EQ(discover({{"", "t", "z"}}), E_NO_KEY_COLUMNS);
  EXPECT_EQ(cat_.calls,
            (Calls{"special t", "statistics t", "columns t.a", "columns t.b", "primary t"}));
}

TEST_F(KeyDiscovery, FailuresAreReturnedAndNothingIsCached) {
  struct Case {
    const char *what;
    std::map<std::string, Answer> answers;
    bool no_special;
    int32_t rc;
  } cases[] = {
      {"no step finds keys", {}, false, E_NO_KEY_COLUMNS},
      {"the agent has no special columns: the index is tried",
       {{"statistics t", statistics({stat("1", "a")})},
        {"columns t.a", columns(1, "4", "10", "0")}},
       true,
       0},
      {"the column lookup finds two columns",
       {{"primary t", primary({"a"})}, {"columns t.a", columns(2, "4", "10", "0")}},
       false,
       E_GENERAL},
      {"the column lookup finds none",
       {{"primary t", primary({"a"})}, {"columns t.a", columns(0, "4", "10", "0")}},
       false,
       E_GENERAL},
      {"an ordinal position that is no number",
       {{"statistics t", statistics({stat("1", "a")}, DS_CHARZ)},
        {"columns t.a", columns(1, "4", "10", "0")}},
       false,
       E_GENERAL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    cat_ = CatFake{};
    cat_.answers = c.answers;
    if (c.no_special)
      agent_.Clear(&DRV_OpTable::DRV_DDSpecialColumns);
    else
      ScriptCatalog(&DRV_OpTable::DRV_DDSpecialColumns, "special");
    // Each case under an alias of its own: a success is kept for t under
    // its alias.
    const std::string alias = "a" + std::to_string(&c - cases);
    EXPECT_EQ(discover({{"", "t", alias.c_str()}}), c.rc);
    if (c.rc == 0) continue;
    // A failed discovery is not kept: the next one asks again.
    const size_t asked = cat_.calls.size();
    EXPECT_EQ(discover({{"", "t", alias.c_str()}}), c.rc);
    EXPECT_EQ(cat_.calls.size(), 2 * asked);
  }
}

// A BIT(n > 1) key column, which the catalog types as binary and names
// "bit", is kept as a number: BIGINT, selected as "col + 0", its values
// sent as numbers; BIT(1) stays a truth value. A key column of a type the
// generated statements cannot match makes no key.
TEST_F(KeyDiscovery, BitKeysAreNumbersAndUnmatchedTypesNoKey) {
  struct Case {
    const char *what;
    std::map<std::string, Answer> answers;
    int32_t rc;
    std::vector<std::string> keys;
    const char *value_ref, *marker;
  } cases[] = {
      {"a row identifier of BIT(8)",
       {{"special t", special({{"2", "id", "-2", "bit", "1", "1", "0", "1"}})}},
       0,
       {"t.id:-5/20/0"},
       "`id` + 0",
       "CONVERT(?, UNSIGNED)"},
      {"a primary key of BIT(12), its type looked up",
       {{"primary t", primary({"id"})},
        {"columns t.id",
         Answer{{T, T, T, T, S, T, I, I, S, S, S},
                {{"db", nullptr, "t", "id", "-2", "BIT", "2", "2", "0", "10", "0"}}}}},
       0,
       {"t.id:-5/20/0"},
       "`id` + 0",
       "CONVERT(?, UNSIGNED)"},
      {"BIT(1)",
       {{"special t", special({{"2", "id", "-7", "bit", "1", "1", "0", "1"}})}},
       0,
       {"t.id:-7/1/0"},
       "`id`",
       "?"},
      {"a type the statements cannot match",
       {{"special t", special({{"2", "id", "-11", "uuid", "16", "16", "0", "1"}})}},
       E_NO_KEY_COLUMNS,
       {},
       nullptr,
       nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    cat_ = CatFake{};
    cat_.answers = c.answers;
    const std::string alias = "b" + std::to_string(&c - cases);
    ASSERT_EQ(discover({{"", "t", alias.c_str()}}), c.rc);
    if (c.rc) continue;
    EXPECT_EQ(keys(), c.keys);
    const SCR_COLDESC *k = static_cast<const SCR_COLDESC *>(DA_At(scs_.cursor->ksd->keycols, 0));
    EXPECT_EQ(KS_KeyValueRef(k, 1, '`'), c.value_ref);
    EXPECT_EQ(KS_KeyMarker(k), c.marker);
  }
}

// The tables' definitions are read before their keys are looked up and
// kept with them: the keys still fit while the definition is the same (an
// AUTO_INCREMENT value aside); another definition, or one that cannot be
// read, says they changed, and the connection's cache forgets them.
TEST_F(KeyDiscovery, TheDefinitionsTellWhenTheKeysNoLongerFit) {
  const std::string table = "`db`.`t`";
  defs_[table] =
      "CREATE TABLE `t` (`k` int(11) NOT NULL, PRIMARY KEY (`k`)) ENGINE=InnoDB "
      "AUTO_INCREMENT=5 DEFAULT CHARSET=latin1";
  cat_.answers["primary t"] = primary({"k"});
  cat_.answers["columns t.k"] = columns(1, "4", "10", "0");
  ScsCursorCtx *x = scs_.cursor;
  x->tables = tables({{"db", "t", ""}});
  ASSERT_EQ(KS_GetKeyColDescs(&scs_, x->tables), 0);
  EXPECT_EQ(keys(), (Keys{"t.k:4/10/0"}));
  EXPECT_EQ(shown_, (std::vector<std::string>{table}));
  EXPECT_TRUE(x->ksd->defined);
  struct Step {
    const char *what;
    std::string definition;  // empty: it cannot be read
    bool changed;
  } steps[] = {
      {"the same definition", defs_[table], false},
      {"rows inserted since",
       "CREATE TABLE `t` (`k` int(11) NOT NULL, PRIMARY KEY (`k`)) ENGINE=InnoDB "
       "AUTO_INCREMENT=123 DEFAULT CHARSET=latin1",
       false},
      {"another key",
       "CREATE TABLE `t` (`k` int(11) NOT NULL, `j` int(11) NOT NULL, PRIMARY KEY (`j`)) "
       "ENGINE=InnoDB DEFAULT CHARSET=latin1",
       true},
      {"the table cannot be shown", "", true},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    if (step.definition.empty())
      defs_.erase(table);
    else
      defs_[table] = step.definition;
    bool changed = !step.changed;
    ASSERT_EQ(KS_CheckKeyColDescs(&scs_, &changed), 0);
    EXPECT_EQ(changed, step.changed);
    // The keys are asked of the catalog again only once they changed.
    cat_.calls.clear();
    ASSERT_EQ(KS_GetKeyColDescs(&scs_, x->tables), 0);
    EXPECT_EQ(cat_.calls.empty(), !step.changed);
    EXPECT_EQ(x->ksd->defined, !step.definition.empty());
  }
}

}  // namespace

// A regenerated statement with its runs of blanks made one and no blank
// before a comma or inside parentheses.
static std::string squeeze(const std::string &text) {
  std::string out;
  for (char ch : text) {
    if (ch == ' ' && (out.empty() || out.back() == ' ' || out.back() == '(')) continue;
    if ((ch == ',' || ch == ')') && !out.empty() && out.back() == ' ') out.pop_back();
    out += ch;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// ---------------------------------------------------------------------------
// Seek statements of a dynamic cursor over "ORDER BY a" with the key id:
// the condition that selects the rows past the boundary row (a, id) in the
// direction read, NULLs of a placed by the server's NULL collation.

namespace {

TEST(SeekStatements, NullsPlacedByTheServersCollation) {
  struct Case {
    int16_t collation;
    bool desc, backward, null_a;
    const char *cond;
    std::vector<std::string> params;
  } cases[] = {
      // NULLs lowest (the server's answer): first in ascending order.
      {SQL_NC_LOW, false, false, false, "a > ? OR a = ? AND `id` > ?", {"5", "5", "10"}},
      {SQL_NC_LOW, false, false, true, "a IS NOT NULL OR a IS NULL AND `id` > ?", {"10"}},
      {SQL_NC_LOW,
       false,
       true,
       false,
       "(a < ? OR a IS NULL) OR a = ? AND (`id` < ? OR `id` IS NULL)",
       {"5", "5", "10"}},
      {SQL_NC_LOW, false, true, true, "a IS NULL AND (`id` < ? OR `id` IS NULL)", {"10"}},
      {SQL_NC_LOW,
       true,
       false,
       false,
       "(a < ? OR a IS NULL) OR a = ? AND `id` > ?",
       {"5", "5", "10"}},
      // NULLs highest: last in ascending order, nothing lies past one.
      {SQL_NC_HIGH,
       false,
       false,
       false,
       "(a > ? OR a IS NULL) OR a = ? AND (`id` > ? OR `id` IS NULL)",
       {"5", "5", "10"}},
      {SQL_NC_HIGH, false, false, true, "a IS NULL AND (`id` > ? OR `id` IS NULL)", {"10"}},
      {SQL_NC_HIGH, false, true, true, "a IS NOT NULL OR a IS NULL AND `id` < ?", {"10"}},
      {SQL_NC_HIGH,
       true,
       false,
       false,
       "a < ? OR a = ? AND (`id` > ? OR `id` IS NULL)",
       {"5", "5", "10"}},
      // NULLs at the start or the end whatever the direction of the item.
      {SQL_NC_START, true, false, true, "a IS NOT NULL OR a IS NULL AND `id` > ?", {"10"}},
      {SQL_NC_END, false, false, true, "a IS NULL AND (`id` > ? OR `id` IS NULL)", {"10"}},
  };
  // The agent keeps the parameter rows (one each) and finds no row past the
  // boundary; the texts prepared are in its record.
  std::vector<std::vector<std::string>> params;
  kortest::ScriptedAgent agent;
  agent.On(&DRV_OpTable::DRV_SetParams, [&params](DRV_Handle, Dataset *ds) {
    std::vector<std::string> row;
    for (uint16_t c = 0; ds && c < ds->columns; c++) {
      int32_t v = 0;
      memcpy(&v, ds_cell(&ds->column[c], 0), 4);
      row.push_back(ds->column[c].indicators[0] ? "NULL" : std::to_string(v));
    }
    params.push_back(row);
    if (ds) {
      ds_release(ds);
      free(ds);
    }
    return 0;
  });
  agent.Answer(&DRV_OpTable::DRV_Prepare, 0)
      .Answer(&DRV_OpTable::DRV_SetParamInfo, 0)
      .Answer(&DRV_OpTable::DRV_Execute, 0)
      .Answer(&DRV_OpTable::DRV_FetchBlock, 0)
      .Answer(&DRV_OpTable::DRV_CloseCursor, 0);
  const DRV_OpTableRef saved = *scs_agent_ref();
  scs_agent_ref()->table = &agent.ops;
  for (const Case &c : cases) {
    const std::string what = "collation " + std::to_string(c.collation) +
                             (c.desc ? " DESC" : " ASC") + (c.backward ? " PRIOR" : " NEXT") +
                             (c.null_a ? " from NULL" : " from 5");
    params.clear();
    agent.ForgetCalls();
    ScsRequest scs{};
    ASSERT_EQ(scs_p_CtxInit(&scs, 1, 2), 0);
    ScsCursorCtx *x = scs.cursor;
    scs.cursor_type = SCS_DYNAMIC;
    x->aux1 = 9;
    x->quote = '`';
    x->null_collation = c.collation;
    x->text =
        strdup(c.desc ? "SELECT id, a FROM t ORDER BY a DESC" : "SELECT id, a FROM t ORDER BY a");
    x->clause_flags = SCR_F_ORDERBY;
    ASSERT_EQ(KS_Alloc(&x->ksd), 0);
    x->ksd->ntables = 1;
    x->ksd->keycols = DA_Create(sizeof(SCR_COLDESC));
    SCR_COLDESC id{};
    strcpy(id.column, "id");
    strcpy(id.table, "t");
    id.sqltype = SQL_INTEGER;
    DA_Append(x->ksd->keycols, &id);
    x->orderby = DA_Create(sizeof(SCR_ORDERBYCOL));
    SCR_ORDERBYCOL a{};
    strcpy(a.text, "a");
    strcpy(a.column, "a");
    a.desc = c.desc;
    a.sqltype = SQL_INTEGER;
    DA_Append(x->orderby, &a);
    x->seek_cols = 2;
    // The current rowset: one row, id 10 and a 5 (or NULL).
    x->dyn_keys = static_cast<Dataset *>(calloc(1, sizeof(Dataset)));
    ASSERT_EQ(ds_init(x->dyn_keys, 2), 0);
    for (uint16_t col = 0; col < 2; col++) {
      x->dyn_keys->column[col].type = DS_INTEGER;
      x->dyn_keys->column[col].width = 4;
    }
    x->dyn_keys->columns = 2;
    ASSERT_EQ(ds_alloc_rows(x->dyn_keys, 1), 0);
    x->dyn_keys->rows = 1;
    const int32_t vals[2] = {10, 5};
    for (uint16_t col = 0; col < 2; col++) {
      memcpy(ds_cell(&x->dyn_keys->column[col], 0), &vals[col], 4);
      x->dyn_keys->column[col].indicators[0] = col == 1 && c.null_a ? DS_NULL_IND : 0;
    }
    RowBlock *rb = nullptr;
    ASSERT_EQ(RowBlockNew(&rb, 1), 0);
    EXPECT_EQ(scs_p_FetchDynamic(&scs, rb, c.backward ? SQL_FETCH_PRIOR : SQL_FETCH_NEXT, 0),
              c.backward ? E_BEFORE_START : E_AFTER_END)
        << what;
    RowBlockFree(&rb);
    const auto prepared = agent.Calls(&DRV_OpTable::DRV_Prepare);
    ASSERT_FALSE(prepared.empty()) << what;
    const std::string text = squeeze(prepared[0].texts[0]);
    const size_t from = text.find("WHERE ("), to = text.rfind(") ORDER BY");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << what << ": " << text;
    EXPECT_EQ(text.substr(from + 7, to - from - 7), c.cond) << what << ": " << text;
    ASSERT_FALSE(params.empty()) << what;
    EXPECT_EQ(params[0], c.params) << what;
    x->aux1 = 0;
    scs_p_CtxFree(&scs);
  }
  *scs_agent_ref() = saved;
}

}  // namespace

// ---------------------------------------------------------------------------
// The key query's order: the statement's ORDER BY, then the keys it does
// not name, within the server's limit of ORDER BY columns.

namespace {

TEST(KeyQueryOrder, KeysTheOrderByDoesNotNameFollowIt) {
  struct Case {
    const char *text;
    std::vector<int> marks;  // ORDER BY mark of keys k1, k2
    int16_t max;
    const char *ordered;
  } cases[] = {
      {"SELECT v FROM t", {0, 0}, 0, "SELECT v FROM t ORDER BY `k1`, `k2`"},
      {"SELECT v FROM t ORDER BY k2", {0, 1}, 0, "SELECT v FROM t ORDER BY k2, `k1`"},
      {"SELECT v FROM t ORDER BY k2 DESC, k1", {2, 1}, 0, "SELECT v FROM t ORDER BY k2 DESC, k1"},
      {"SELECT v FROM t ORDER BY v", {0, 0}, 2, "SELECT v FROM t ORDER BY v, `k1`"},
      {"SELECT v FROM t ORDER BY v", {0, 0}, 1, "SELECT v FROM t ORDER BY v"},
      {"SELECT v FROM t", {0, 0}, 1, "SELECT v FROM t ORDER BY `k1`"},
  };
  for (const Case &c : cases) {
    ScsCursorCtx x{};
    KSD ksd{};
    x.ksd = &ksd;
    x.quote = '`';
    x.text = const_cast<char *>(c.text);
    x.max_orderby_cols = c.max;
    ksd.ntables = 1;
    ksd.keycols = DA_Create(sizeof(SCR_COLDESC));
    x.orderby = DA_Create(sizeof(SCR_ORDERBYCOL));
    for (int i = 0; i < 2; i++) {
      SCR_COLDESC k{};
      snprintf(k.column, sizeof k.column, "k%d", i + 1);
      strcpy(k.table, "t");
      k.orderby = uint8_t(c.marks[size_t(i)]);
      DA_Append(ksd.keycols, &k);
    }
    // The items of the statement's ORDER BY (only their number counts).
    const char *by = strstr(c.text, "ORDER BY");
    for (const char *p = by; p; p = strchr(p + 1, ',')) {
      SCR_ORDERBYCOL o{};
      DA_Append(x.orderby, &o);
    }
    std::string out;
    EXPECT_EQ(KS_OrderByKeysBuild(&x, &out), 0) << c.text;
    EXPECT_EQ(squeeze(out), c.ordered) << c.text << " limit " << c.max;
    DA_Free(&ksd.keycols, nullptr);
    DA_Free(&x.orderby, nullptr);
  }
}

}  // namespace
