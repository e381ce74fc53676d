// Analysed statements: clause flags, table references, select-list and
// ORDER BY items, reversal, resolution of column numbers and markers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scrs/sql_analyse.h"
#include "util/mpl.h"

namespace {

// Checks what can be read from, and done to, an analysed statement: its type and clause flags, its
// tables, select items and ORDER BY items, and the changes that write back into its text. The
// helpers turn each list into one string, so a whole result is compared at once. Calls that change
// the statement, such as reversing, marking or resolving numbers, show in the text read
// afterwards. Marking comes before expansion, which works on the marked text alone and needs no
// record. Return code 15 is expected wherever a call does not apply to the statement or its
// arguments.
struct Analysed {
  SCR_SQL sql;
  int rc;
  explicit Analysed(const char *text, int keep_catalog = 1) {
    SCR_Init(&sql);
    rc = SCR_AnalyseSQL(&sql, text, 0, keep_catalog);
  }
  ~Analysed() { SCR_Free(&sql); }
  std::string text() const { return sql.tree ? sql.tree->text : "(no tree)"; }
};

// Shows an empty field as "-" so that it stays visible in the joined strings. The pointer must not
// be null, as its first character is read.
std::string part(const char *s) { return *s ? s : "-"; }

// "(catalog,schema,table,alias) ..."
std::string tables_of(SCR_SQL *sql, int keep_catalog, int *rc) {
  DA *list = DA_Create(sizeof(SCR_TABLEREF));
  *rc = SCR_TablesGet(sql, list, keep_catalog);
  std::string out;
  for (uint32_t i = 0; i < list->count; i++) {
    auto *t = static_cast<SCR_TABLEREF *>(DA_At(list, i));
    if (!out.empty()) out += ' ';
    out += "(" + part(t->catalog) + "," + part(t->schema) + "," + part(t->table) + "," +
           part(t->alias) + ")";
  }
  // Table references are released one by one through SCR_TableRefFree; the lists in cols_of and
  // order_of are freed without an element function.
  DA_Free(&list, SCR_TableRefFree);
  return out;
}

// "kind:catalog.schema.table.column" per item
std::string cols_of(SCR_SQL *sql, int *rc) {
  DA *list = DA_Create(sizeof(SCR_COLDESC));
  *rc = SCR_SelectColsGet(sql, list);
  std::string out;
  for (uint32_t i = 0; i < list->count; i++) {
    auto *c = static_cast<SCR_COLDESC *>(DA_At(list, i));
    if (!out.empty()) out += ' ';
    // The kind is 1 for "*", 2 for a qualified "t.*", 4 for a plain column and 3 for anything
    // else. With kind 3 the column field carries the text of the whole expression.
    out += std::to_string(c->kind) + ":" + part(c->schema) + "." + part(c->table) + "." +
           part(c->column);
    // Alias and catalog stay empty even for an item such as x.a AS y, which is why the rendered
    // string leaves them out.
    EXPECT_EQ(c->alias[0], '\0');
    EXPECT_EQ(c->catalog[0], '\0');
  }
  DA_Free(&list, nullptr);
  return out;
}

// "text|schema.table.column|desc|number" per item
std::string order_of(SCR_SQL *sql, int *rc) {
  DA *list = DA_Create(sizeof(SCR_ORDERBYCOL));
  *rc = SCR_OrderByColsGet(sql, list);
  std::string out;
  for (uint32_t i = 0; i < list->count; i++) {
    auto *c = static_cast<SCR_ORDERBYCOL *>(DA_At(list, i));
    if (!out.empty()) out += ' ';
    out += part(c->text) + "|" + part(c->schema) + "." + part(c->table) + "." + part(c->column) +
           "|" + std::to_string(c->desc) + "|" + std::to_string(c->colnum);
  }
  DA_Free(&list, nullptr);
  return out;
}

struct FlagCase {
  const char *statement;
  int type;
  unsigned flags;
};

TEST(AnalysedStatement, TypesAndClauseFlags) {
  // The flags are compared as a whole, so an extra one fails a row too. SCR_F_TABLES stands for
  // more than one table: t1, t2 sets it, while t1 with the old outer join operator sets
  // SCR_F_OUTERJOIN alone.
  const FlagCase cases[] = {
      {"  SELECT * FROM t", 74, 0},
      {"SHOW TABLES", 0, 0},
      {"{call p}", 61, 0},
      {"SELECT a FROM t1, t2 x", 74, SCR_F_TABLES},
      {"SELECT a FROM t1 LEFT JOIN t2 ON t1.k = t2.k", 74, SCR_F_TABLES | SCR_F_OUTERJOIN},
      {"SELECT a FROM t1 INNER JOIN t2 ON t1.k = t2.k", 74, SCR_F_TABLES},
      {"SELECT a FROM t1 WHERE t1.a *= t1.b", 74, SCR_F_OUTERJOIN},
      {"SELECT COUNT(*) FROM t", 74, SCR_F_SETFUNC},
      {"SELECT a FROM t GROUP BY a", 74, SCR_F_GROUPBY},
      {"SELECT a FROM t ORDER BY a", 74, SCR_F_ORDERBY},
      {"SELECT a FROM t UNION SELECT b FROM u", 74, SCR_F_UNION},
      {"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1", 74, SCR_F_UNION | SCR_F_ORDERBY},
      // Clauses of a derived table or a subquery in a join are not the
      // outer query's.
      {"SELECT a FROM (SELECT b FROM t GROUP BY b ORDER BY b) AS d", 74, 0},
      {"SELECT a FROM t1 INNER JOIN t2 ON t2.k IN (SELECT k FROM t3 GROUP BY k)", 74, SCR_F_TABLES},
      {"SELECT a FROM t1 INNER JOIN t2 ON t2.k IN (SELECT k FROM t3) GROUP BY a", 74,
       SCR_F_TABLES | SCR_F_GROUPBY},
      {"UPDATE t SET a = 1", 97, 0},
  };
  for (const FlagCase &c : cases) {
    Analysed a(c.statement);
    EXPECT_EQ(a.rc, 0) << c.statement;
    EXPECT_EQ(a.sql.type, c.type) << c.statement;
    EXPECT_EQ(a.sql.flags, c.flags) << c.statement;
  }
  Analysed stored("\n  SELECT * FROM t");
  EXPECT_STREQ(stored.sql.statement, "SELECT * FROM t");
  // A derived table without a table reference of its own leaves no table.
  Analysed derived("SELECT a FROM (SELECT 1) AS d");
  EXPECT_EQ(derived.rc, 15);
}

// SelectItemsAndTheirKinds borrows this type: there the last field holds the expected select items
// and keep_catalog is not read.
struct TableCase {
  const char *statement;
  int keep_catalog;
  const char *tables;
};

TEST(AnalysedStatement, TableReferencesWithCatalogAndSchemaSplits) {
  const TableCase cases[] = {
      {"SELECT a FROM t1, t2 x", 1, "(-,-,t1,-) (-,-,t2,x)"},
      {"SELECT a FROM t2 AS x, t1", 1, "(-,-,t2,x) (-,-,t1,-)"},
      {"SELECT a FROM o.t", 1, "(-,o,t,-)"},
      {"SELECT a FROM q.o.t", 1, "(q,o,t,-)"},
      {"SELECT a FROM q.o.t", 0, "(-,o,t,-)"},
      {"SELECT a FROM q:o.t", 1, "(q,o,t,-)"},
      {"SELECT a FROM q:t", 1, "(q,-,t,-)"},
      {"SELECT a FROM q:t", 0, "(-,-,t,-)"},
      {"SELECT a FROM o..t", 1, "(o,-,t,-)"},
      // "t@l" is a name and a variable; a link is written as "@" and a
      // quoted name.
      {"SELECT a FROM o.t@`l`", 1, "(-,o,t,-)"},
      {"SELECT a FROM t@`l`", 1, "(-,-,t,-)"},
      {"SELECT a FROM k@`l`:t", 1, "(-,-,k,-)"},
      {"SELECT a FROM `my db`.`t 1` z", 1, "(-,`my db`,`t 1`,z)"},
      // A back-quoted name is one name whatever it holds.
      {"SELECT a FROM `t.x`, `t:x`, `d.b`.`t.y`, `a@b`", 1,
       "(-,-,`t.x`,-) (-,-,`t:x`,-) (-,`d.b`,`t.y`,-) (-,-,`a@b`,-)"},
      {"SELECT a FROM `q.`:`o:`.`t``.`", 1, "(`q.`,`o:`,`t``.`,-)"},
      {"SELECT a FROM t1 LEFT JOIN s.t2 y ON t1.k = y.k", 1, "(-,-,t1,-) (-,s,t2,y)"},
      {"SELECT a FROM {oj t1 LEFT OUTER JOIN t2 ON t1.k = t2.k}", 1, "(-,-,t1,-) (-,-,t2,-)"},
      {"SELECT a FROM (SELECT b FROM t) AS d", 1, "(-,-,t,-)"},
      {"SELECT 1", 1, ""},
  };
  for (const TableCase &c : cases) {
    Analysed a(c.statement, c.keep_catalog);
    ASSERT_EQ(a.rc, 0) << c.statement;
    // Starts at a value that no row expects, so the check below sees the code of this very call.
    int rc = -1;
    // The same keep_catalog goes to the analysis and to the table list. With 0 the catalog part is
    // dropped and the rest stays, so q.o.t gives schema o and table t.
    EXPECT_EQ(tables_of(&a.sql, c.keep_catalog, &rc), c.tables) << c.statement;
    EXPECT_EQ(rc, 0) << c.statement;
  }
  Analysed upd("UPDATE t SET a = 1");
  int rc = 0;
  tables_of(&upd.sql, 1, &rc);
  // An UPDATE names a table too, but gets 15 instead of a list.
  EXPECT_EQ(rc, 15);
}

TEST(AnalysedStatement, SelectItemsAndTheirKinds) {
  // Dots and signs count only outside backquotes: `c-y` is a column of kind 4, while a-b is an
  // expression of kind 3, although the scanner reads it as one name.
  const TableCase cases[] = {
      {"SELECT * FROM t", 0, "1:-.-.-"},
      {"SELECT t.*, a, b + 1, -c, f(d), o.t.e FROM t", 0,
       "2:-.t.- 4:-.-.a 3:-.-.b + 1 3:-.-.-c 3:-.-.f( d ) 4:o.t.e"},
      {"SELECT x.a AS y, (a), COUNT(*), {fn ucase(a)}, 'k', ? FROM t x", 0,
       "4:-.x.a 3:-.-.( a ) 3:-.-.COUNT(*) 3:-.-.{ fn ucase( a ) } 3:-.-.'k' 3:-.-.?"},
      // A CASE is an expression, never the column it starts with.
      {"SELECT CASE a WHEN 1 THEN 2 END, a || b FROM t", 0,
       "3:-.-.CASE a WHEN 1 THEN 2 END 3:-.-.a || b"},
      {"SELECT s.t.*, a FROM s.t", 0, "2:-.s.t.- 4:-.-.a"},
      {"SELECT `c.y`, `t.x`.`c.*`, `t.x`.*, `c-y`, `c+y`, a-b FROM `t.x`", 0,
       "4:-.-.`c.y` 4:-.`t.x`.`c.*` 2:-.`t.x`.- 4:-.-.`c-y` 4:-.-.`c+y` 3:-.-.a-b"},
  };
  for (const TableCase &c : cases) {
    Analysed a(c.statement);
    ASSERT_EQ(a.rc, 0) << c.statement;
    int rc = -1;
    EXPECT_EQ(cols_of(&a.sql, &rc), c.tables) << c.statement;
    EXPECT_EQ(rc, 0);
  }
}

TEST(AnalysedStatement, OrderByItems) {
  Analysed a("SELECT a, b FROM t ORDER BY a, 2 DESC, s.t.c ASC");
  ASSERT_EQ(a.rc, 0);
  // The analysis alone does not set SCR_F_ORDERBYNUM. It appears once SCR_OrderByColsGet has met
  // an item given by number, here the 2, so the flag means nothing before that call.
  EXPECT_EQ(a.sql.flags & SCR_F_ORDERBYNUM, 0u);
  int rc = -1;
  // An item given by number has no text and no name parts, just its direction and number: "2 DESC"
  // becomes "-|-.-.-|1|2".
  EXPECT_EQ(order_of(&a.sql, &rc), "a|-.-.a|0|0 -|-.-.-|1|2 s.t.c|s.t.c|0|0");
  EXPECT_EQ(rc, 0);
  EXPECT_NE(a.sql.flags & SCR_F_ORDERBYNUM, 0u);

  Analysed quoted("SELECT a FROM `t.x` ORDER BY `c.y`, `t.x`.`c.y` DESC");
  ASSERT_EQ(quoted.rc, 0);
  EXPECT_EQ(order_of(&quoted.sql, &rc), "`c.y`|-.-.`c.y`|0|0 `t.x`.`c.y`|-.`t.x`.`c.y`|1|0");

  Analysed none("SELECT a FROM t");
  EXPECT_EQ(order_of(&none.sql, &rc), "");
  EXPECT_EQ(rc, 15);
}

TEST(AnalysedStatement, ReverseSwapsEveryDirection) {
  Analysed a("SELECT a FROM t ORDER BY a, b DESC, c ASC");
  ASSERT_EQ(SCR_OrderByReverse(&a.sql), 0);
  // An item without a direction counts as ascending and gets DESC, DESC turns into a blank, and
  // ASC becomes DESC.
  EXPECT_NE(a.text().find("ORDER BY a DESC, b , c DESC"), std::string::npos) << a.text();
  ASSERT_EQ(SCR_OrderByReverse(&a.sql), 0);
  // Reversing twice restores the order but not the spelling: c ASC went to DESC and comes back
  // with no direction word.
  EXPECT_NE(a.text().find("ORDER BY a , b DESC, c  "), std::string::npos) << a.text();
  Analysed none("SELECT a FROM t");
  EXPECT_EQ(SCR_OrderByReverse(&none.sql), 15);
}

TEST(AnalysedStatement, ColumnNumbersResolveByTheirLowByte) {
  Analysed a("SELECT a, b FROM t ORDER BY 2 DESC, a");
  DA *cols = DA_Create(sizeof(SCR_ORDERBYCOL));
  ASSERT_EQ(SCR_OrderByColsGet(&a.sql, cols), 0);
  // This is the list element itself and not a copy, so the writes below change what
  // SCR_OrderByNumsResolve reads. It belongs to the item "2 DESC".
  auto *first = static_cast<SCR_ORDERBYCOL *>(DA_At(cols, 0));
  strcpy(first->text, "t.b");
  first->colnum = 2 + 256;  // only the low byte is compared
  std::string before = a.text();

  Analysed big("SELECT a FROM t ORDER BY 258");
  // The entry holds 258, but its low byte is 2, so ORDER BY 258 finds no match. The call returns
  // 15 and leaves the text as it was.
  EXPECT_EQ(SCR_OrderByNumsResolve(&big.sql, cols), 15);
  EXPECT_NE(big.text().find("ORDER BY 258"), std::string::npos);

  ASSERT_EQ(SCR_OrderByNumsResolve(&a.sql, cols), 0);
  // 258 is 256 + 2, so the entry matches the item 2 and its text takes the place of the number.
  // The direction is kept, and the item given by name is not touched.
  EXPECT_NE(a.text().find("ORDER BY t.b DESC, a"), std::string::npos) << a.text();
  DA_Free(&cols, nullptr);

  DA *empty = DA_Create(sizeof(SCR_ORDERBYCOL));
  Analysed c("SELECT a FROM t");
  // Nothing to resolve is a success as long as there is a list; a null list is refused with 15.
  EXPECT_EQ(SCR_OrderByNumsResolve(&c.sql, empty), 0);
  EXPECT_EQ(SCR_OrderByNumsResolve(&c.sql, nullptr), 15);
  DA_Free(&empty, nullptr);
}

std::string expand(const std::string &text, std::initializer_list<const char *> clauses, int *rc) {
  std::vector<const char *> v(clauses);
  MplPool pool;
  mpl_init(&pool);
  *rc = SCR_MarkerExpand(&pool, text.c_str(), v.data(), static_cast<uint32_t>(v.size()));
  // The result lies in the pool, so it is copied out before the pool is freed.
  std::string out(static_cast<const char *>(mpl_finish(&pool)));
  mpl_free(&pool);
  return out;
}

// A macro and not a constant, so that the marker joins the string literals next to it at compile
// time.
#define M SCR_MARKER

TEST(AnalysedStatement, MarkersStandWhereGeneratedClausesGo) {
  Analysed sel("SELECT * FROM t");
  ASSERT_EQ(SCR_SelListMark(&sel.sql), 0);
  // The marker replaces the whole select list, while the other two marks add to what the statement
  // already has.
  EXPECT_EQ(sel.text(), "SELECT  " M " FROM t      ");

  Analysed where("SELECT a FROM t WHERE b = 1 ORDER BY a");
  ASSERT_EQ(SCR_WhereMark(&where.sql), 0);
  // The user's condition is put in parentheses because the generated one is joined to it with AND.
  // Without them, a condition such as x = 1 OR y = 2 would let rows with y = 2 past the generated
  // part.
  EXPECT_EQ(where.text(), "SELECT  a FROM t WHERE " M " AND (b = 1)    ORDER BY a  ");
  EXPECT_NE(where.sql.flags & SCR_F_WHERE, 0u);
  ASSERT_EQ(SCR_WhereMark(&where.sql), 0);  // idempotent
  EXPECT_EQ(where.text(), "SELECT  a FROM t WHERE " M " AND (b = 1)    ORDER BY a  ");
  ASSERT_EQ(SCR_OrderByMark(&where.sql), 0);
  EXPECT_EQ(where.text(), "SELECT  a FROM t WHERE " M " AND (b = 1)    ORDER BY a " M " ");
  ASSERT_EQ(SCR_OrderByMark(&where.sql), 0);  // a second marker
  // Unlike SCR_WhereMark, this call adds a marker each time, so calling it twice leaves two places
  // to fill.
  EXPECT_EQ(where.text(), "SELECT  a FROM t WHERE " M " AND (b = 1)    ORDER BY a " M M " ");

  Analysed bare("SELECT a FROM t");
  ASSERT_EQ(SCR_WhereMark(&bare.sql), 0);
  // Without a WHERE in the statement the marker stands alone behind the tables and the flag stays
  // clear. Whoever fills it must read the flag to know whether the clause has to bring its own
  // WHERE.
  EXPECT_EQ(bare.sql.flags & SCR_F_WHERE, 0u);
  ASSERT_EQ(SCR_OrderByMark(&bare.sql), 0);
  EXPECT_EQ(bare.text(), "SELECT  a FROM t " M "    " M " ");

  // The outer query is marked, not the derived table.
  Analysed derived("SELECT a FROM (SELECT b FROM t WHERE c = 1) AS d WHERE a > 0");
  ASSERT_EQ(SCR_WhereMark(&derived.sql), 0);
  EXPECT_NE(derived.text().find("WHERE c = 1"), std::string::npos);
  EXPECT_NE(derived.text().find("WHERE " M " AND (a > 0)"), std::string::npos);

  Analysed upd("UPDATE t SET a = 1");
  EXPECT_EQ(SCR_SelListMark(&upd.sql), 15);
  EXPECT_EQ(SCR_WhereMark(&upd.sql), 15);
  EXPECT_EQ(SCR_OrderByMark(&upd.sql), 15);
}

TEST(AnalysedStatement, MarkerExpansionInsertsPlainBytesOutsideLiterals) {
  // A user's literal holding the marker bytes or template codes changes
  // nothing: only markers outside quotes are replaced, and nothing is
  // expanded as a template.
  Analysed a("SELECT a FROM t WHERE b = '\x01\x01\x01' AND c = '\xff\x01\x01' AND `x y` = 'it''s'");
  ASSERT_EQ(a.rc, 0);
  ASSERT_EQ(SCR_WhereMark(&a.sql), 0);
  int rc = -1;
  // The statement has a single marker outside quotes, so one clause is enough even though the
  // literals hold similar bytes.
  std::string out = expand(a.text(), {"k = \xff\x01\x01"}, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(
      out,
      "SELECT  a FROM t WHERE k = \xff\x01\x01 AND (b = '\x01\x01\x01' AND c = '\xff\x01\x01' "
      "AND `x y` = 'it''s')     ");
  expand("a " M " b " M, {"1"}, &rc);
  // The number of clauses must equal the number of markers. Two markers with one clause give 15,
  // and so does a clause without a marker, though that text comes back unchanged.
  EXPECT_EQ(rc, 15);
  EXPECT_EQ(expand("a b", {"1"}, &rc), "a b");
  EXPECT_EQ(rc, 15);
  // Clauses are used in the order of the markers.
  EXPECT_EQ(expand("a " M " b " M, {"1", "2"}, &rc), "a 1 b 2");
  EXPECT_EQ(rc, 0);
}

TEST(AnalysedStatement, RecordIsReusableAndFreedClean) {
  SCR_SQL sql;
  SCR_Init(&sql);
  // The type tells the states of a record apart: -1 after SCR_Init or SCR_Free, 0 after a refused
  // statement.
  EXPECT_EQ(sql.type, -1);
  EXPECT_EQ(SCR_AnalyseSQL(&sql, "SELECT a FROM t ORDER BY a", 0, 0), 0);
  EXPECT_EQ(sql.flags, SCR_F_ORDERBY);
  // The record is used again without SCR_Free in between, so a refused statement must also clear
  // the tree and the flags that the one before it left.
  EXPECT_EQ(SCR_AnalyseSQL(&sql, "SELECT FROM", 0, 0), 68);
  EXPECT_EQ(sql.type, 0);
  EXPECT_EQ(sql.flags, 0);
  EXPECT_EQ(sql.tree, nullptr);
  // Skipping the flags leaves them clear.
  EXPECT_EQ(SCR_AnalyseSQL(&sql, "SELECT a FROM t ORDER BY a", 1, 0), 0);
  EXPECT_EQ(sql.flags, 0);
  SCR_Free(&sql);
  EXPECT_EQ(sql.type, -1);
  EXPECT_EQ(sql.statement, nullptr);
  // A freed record can still be passed to these calls, which answer 15, as the analysis does for a
  // null record.
  EXPECT_EQ(SCR_OrderByTest(&sql, nullptr), 15);
  EXPECT_EQ(SCR_SelectColsGet(&sql, nullptr), 15);
  EXPECT_EQ(SCR_AnalyseSQL(nullptr, "SELECT 1", 0, 0), 15);
}

}  // namespace
