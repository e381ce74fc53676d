// The SQL grammar: regenerated texts, accepted and refused statements and
// the shape of the trees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "scrs/sql_analyse.h"
#include "util/utalloc.h"

namespace {

// Runs statements through SCR_AnalyseSQL and compares what comes back with fixed expectations:
// regenerated text, return code, type, error texts and tree nodes. The record lives as long as the
// object here, so trees and messages that a test looks at stay valid until its scope ends. Most
// tests walk a table of cases, and the structural ones look up nodes by type number and follow
// child and next from there. The allocation test goes below the analysis to SCR_ParseTree, so it
// regenerates and frees the tree itself. The last test runs analyses on four threads and compares
// them with results gathered beforehand.
struct Analysed {
  SCR_SQL sql;
  int rc;
  explicit Analysed(const std::string &text, int skip_flags = 0) {
    SCR_Init(&sql);
    rc = SCR_AnalyseSQL(&sql, text.c_str(), skip_flags, 1);
  }
  ~Analysed() { SCR_Free(&sql); }
  std::string text() const { return sql.tree ? sql.tree->text : "(no tree)"; }
};

// SCR_FindFirst takes the address of a node pointer, so the search gets a local copy and the
// caller's pointer stays where it was. Callers check the result for null before using it.
SCR_NODE *first(SCR_NODE *from, int type) {
  SCR_NODE *h = from;
  return SCR_FindFirst(type, &h);
}

// GroupsConditionsByPrecedence reuses this pair with another meaning: there the statement is a
// bare search condition and the second text is the output of grouping().
struct Golden {
  const char *statement;
  const char *regenerated;
};

TEST(SqlGrammar, RegeneratesNormalisedTexts) {
  // The expected texts are compared byte for byte, blanks included. An absent clause still leaves
  // its blanks, so "SELECT 1" comes back with two blanks after SELECT, where a quantifier would
  // stand, and six at the end. Keywords turn to upper case while names keep their spelling:
  // count(*) becomes COUNT(*), but Count(distinct a) stays Count.
  const Golden cases[] = {
      {"select a,b from t order by a desc", "SELECT  a, b FROM t     ORDER BY a DESC "},
      {"SELECT 1", "SELECT  1      "},
      {"SELECT * FROM t WHERE", "SELECT  * FROM t WHERE      "},
      {"SELECT DISTINCT TOP 5 PERCENT a AS x, t.*, s.t.*, -c, f(d) FROM s.t x, u "
       "WHERE a BETWEEN 1 AND ? GROUP BY a, b HAVING COUNT(*) > 1",
       "SELECT DISTINCT TOP 5 PERCENT  a AS x, t.*, s.t.*, -c, f( d ) FROM s.t  x, u "
       "WHERE a BETWEEN 1 AND ? GROUP BY a, b HAVING COUNT(*) > 1   "},
      {"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1",
       "SELECT  a FROM t    UNION SELECT  b FROM u     ORDER BY 1   "},
      {"SELECT a FROM t1 LEFT OUTER JOIN t2 ON t1.k = t2.k INNER JOIN t3 ON t3.k = t1.k",
       "SELECT  a FROM t1 LEFT OUTER JOIN t2 ON t1.k = t2.k INNER JOIN t3 ON t3.k = t1.k      "},
      {"SELECT a FROM {oj t1 LEFT OUTER JOIN t2 ON t1.k = t2.k}",
       "SELECT  a FROM { oj t1 LEFT OUTER JOIN t2 ON t1.k = t2.k }      "},
      {"SELECT * FROM t WHERE a NOT LIKE 'x%' ESCAPE '!' AND b IS NOT NULL AND c IN (1, 'a', ?) "
       "AND d NOT IN (SELECT e FROM u WHERE f = 1) AND EXISTS (SELECT * FROM v) "
       "AND g > ALL (SELECT h FROM w)",
       "SELECT  * FROM t WHERE a NOT LIKE 'x%' ESCAPE '!' AND b IS NOT NULL AND c IN ( 1, 'a', ? ) "
       "AND d NOT IN ( SELECT  e FROM u WHERE f = 1   ) AND EXISTS ( SELECT  * FROM v    ) "
       "AND g > ALL ( SELECT  h FROM w    )     "},
      {"SELECT CASE a WHEN 1 THEN 'x' ELSE 'y' END, CASE WHEN a > 1 THEN 2 END FROM t",
       "SELECT  CASE a WHEN 1 THEN 'x' ELSE 'y' END, CASE WHEN a > 1 THEN 2 END FROM t      "},
      {"SELECT count(*), Count(distinct a), max(b) FROM t",
       "SELECT  COUNT(*), Count( DISTINCT a ), max( b ) FROM t      "},
      {"SELECT a || b, (a + 1) * 2 / 3, {d '2000-01-01'}, 0x1f, 1.5e3 FROM t",
       "SELECT  a || b, ( a + 1 ) * 2 / 3, { d '2000-01-01' }, 0x1f, 1.5e3 FROM t      "},
      {"SELECT {fn ucase(a)} FROM t", "SELECT  { fn ucase( a ) } FROM t      "},
      {"SELECT --(*vendor(Microsoft), product(ODBC) fn ucase(a) *)-- FROM t",
       "SELECT   --(* VENDOR(Microsoft), PRODUCT(ODBC)  fn ucase( a )  *)-- FROM t      "},
      {"SELECT a FROM t WHERE (x = 1) AND ( a ) = 1",
       "SELECT  a FROM t WHERE ( x = 1 ) AND ( a ) = 1     "},
      {"SELECT ALL TOP 1,2 WITH TIES a FROM t", "SELECT ALL TOP 1,2  WITH TIES a FROM t      "},
      {"SELECT a FROM (SELECT b FROM t ORDER BY b) AS d",
       "SELECT  a FROM ( SELECT  b FROM t     ORDER BY b  ) AS d       "},
      {"UPDATE t SET a = 1, b = NULL WHERE c = ?", "UPDATE t SET a = 1, b = NULL WHERE c = ?"},
      {"UPDATE t SET a = ? FROM u WHERE c = u.c", "UPDATE t SET a = ? FROM u WHERE c = u.c"},
      {"UPDATE t SET a = ? WHERE CURRENT OF cur", "UPDATE t SET a = ? WHERE CURRENT OF cur"},
      {"delete from s.t where a = 1", "DELETE FROM s.t WHERE a = 1"},
      {"DELETE FROM t", "DELETE FROM t "},
      {"DELETE FROM t WHERE CURRENT OF c1", "DELETE FROM t WHERE CURRENT OF c1"},
      // The VALUES clause is regenerated whole, so the text is still an INSERT.
      {"INSERT INTO t (a,b) VALUES (1, ?)", "INSERT INTO t ( a, b ) VALUES ( 1, ? )"},
      {"INSERT INTO t VALUES ('x')", "INSERT INTO t  VALUES ( 'x' )"},
      {"INSERT INTO t SELECT a FROM u", "INSERT INTO t  SELECT  a FROM u     "},
      {"\n\t SELECT `odd name` FROM `t 1`", "SELECT  `odd name` FROM `t 1`      "},
      // The content of a comment the server runs is the statement's own;
      // options of a SELECT's head stay in it, behind its quantifier.
      {"SELECT k, v FROM t /*!WHERE k >= 2 */ ORDER BY k",
       "SELECT  k, v FROM t WHERE k >= 2    ORDER BY k  "},
      {"SELECT /*! SQL_NO_CACHE */ k FROM t", "SELECT  SQL_NO_CACHE k FROM t      "},
      {"SELECT DISTINCT /*!STRAIGHT_JOIN*/ sql_no_cache k FROM t",
       "SELECT DISTINCT STRAIGHT_JOIN sql_no_cache k FROM t      "},
  };
  for (const Golden &c : cases) {
    Analysed a(c.statement);
    // A failed ASSERT leaves the whole test, so the rows after it are not tried. errpos may be
    // null, and streaming a null char pointer must be avoided, hence the empty string in its
    // place.
    ASSERT_EQ(a.rc, 0) << c.statement << ": " << (a.sql.errpos ? a.sql.errpos : "");
    EXPECT_EQ(a.text(), c.regenerated) << c.statement;
    // The regenerated text is a statement the analyser reads the same way.
    Analysed again(a.text());
    // The normalised text has to be a fixed point: a second pass must add no blanks, lose none and
    // keep the type. That holds even for the row that ends in an empty WHERE.
    ASSERT_EQ(again.rc, 0) << a.text();
    EXPECT_EQ(again.text(), c.regenerated);
    EXPECT_EQ(again.sql.type, a.sql.type);
  }
}

// Type 0 stands in the refused rows and also in the accepted SHOW and EXPLAIN rows, so only rc
// tells the two apart.
struct Verdict {
  const char *statement;
  int rc;
  int type;
};

TEST(SqlGrammar, AcceptsAndRefusesStatements) {
  const Verdict cases[] = {
      {"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1", 0, 74},
      {"SELECT a FROM t WHERE b IN (SELECT b FROM u ORDER BY b)", 68, 0},
      {"SELECT * FROM t WHERE", 0, 74},
      {"SELECT * FROM t WHERE a = 1 AND", 0, 74},
      {"SELECT 1", 0, 74},
      {"SELECT FROM", 68, 0},
      {"SELECT a FROM t;", 68, 0},
      {"SELECT a FROM t LIMIT 10", 68, 0},
      {"SELECT a FROM t WHERE b IN (SELECT TOP 1 b FROM u)", 68, 0},
      {"SELECT a FROM t WHERE b IN (SELECT b FROM u UNION SELECT c FROM v)", 68, 0},
      {"SHOW TABLES", 0, 0},
      {"  explain select 1", 0, 0},
      {"{call p(?)}", 0, 61},
      {"DELETE t", 68, 0},
      {"INSERT t VALUES (1)", 68, 0},
      {"INSERT INTO t VALUES (a)", 68, 0},
      // An assignment with another operator than "=" would be written back
      // as a different statement.
      {"UPDATE t SET a <> 1", 68, 0},
      {"UPDATE t SET a < NULL", 68, 0},
      {"UPDATE t SET a = 1 WHERE b <> 2", 0, 97},
      // Only COUNT takes "*".
      {"SELECT MAX(*) FROM t", 68, 0},
      {"SELECT count(*) FROM t", 0, 74},
      // Comments are white space; other text the analyser would not
      // reproduce is refused.
      {"SELECT a FROM t -- why", 0, 74},
      {"/* why */ SELECT a FROM t # why\n ORDER BY a /* why */", 0, 74},
      {"SELECT a FROM t -- why\n LIMIT 1", 68, 0},
      {"SELECT a FROM t WHERE a != 1", 68, 0},
      {"SELECT \"a\" FROM t", 68, 0},
      {"SELECT 'a\\b' FROM t", 68, 0},
      // Options of a SELECT's head stand behind its quantifier; one that
      // stands anywhere else is no name.
      {"SELECT STRAIGHT_JOIN a FROM t", 0, 74},
      {"SELECT SQL_NO_CACHE DISTINCT a FROM t", 68, 0},
      {"SELECT a FROM t STRAIGHT_JOIN u ON t.k = u.k", 68, 0},
      {"SELECT a SQL_NO_CACHE FROM t", 68, 0},
      // A subquery's head takes its quantifier alone.
      {"SELECT a FROM t WHERE b IN (SELECT SQL_CACHE b FROM u)", 68, 0},
      {"", 68, 0},
  };
  for (const Verdict &c : cases) {
    Analysed a(c.statement);
    EXPECT_EQ(a.rc, c.rc) << c.statement;
    EXPECT_EQ(a.sql.type, c.type) << c.statement;
    // A refusal must leave no tree and must explain itself. The null checks are ASSERTs because
    // building a std::string from a null pointer is undefined. The empty statement takes this path
    // too, so even its position text has to hold at least the closing '^'.
    if (c.rc == 68) {
      EXPECT_EQ(a.sql.tree, nullptr);
      ASSERT_NE(a.sql.errmsg, nullptr) << c.statement;
      EXPECT_STREQ(a.sql.errmsg, "syntax error") << c.statement;
      ASSERT_NE(a.sql.errpos, nullptr);
      EXPECT_EQ(std::string(a.sql.errpos).back(), '^');
    }
  }
}

TEST(SqlGrammar, ErrorTextsShowWhereTheScanStopped) {
  Analysed sub("SELECT a FROM t WHERE b IN (SELECT");
  EXPECT_EQ(sub.rc, 68);
  // The position text begins at the last statement word, not at the start of the statement. The
  // inner SELECT restarted it, so only "SELECT^" is left of the whole line.
  EXPECT_STREQ(sub.sql.errpos, "SELECT^");
  Analysed quote("SELECT a FROM t WHERE b = 'x\n");
  EXPECT_EQ(quote.rc, 68);
  // The literal breaks off at the line end, and the more exact message about it must reach the
  // caller instead of "syntax error".
  EXPECT_STREQ(quote.sql.errmsg, "Unterminated string literal.");
  EXPECT_STREQ(quote.sql.errpos, "SELECT a FROM t WHERE b = 'x^");
  // A later analysis starts clean.
  Analysed ok("SELECT a FROM t");
  EXPECT_EQ(ok.rc, 0);
  EXPECT_EQ(ok.sql.errmsg, nullptr);
  EXPECT_EQ(ok.sql.errpos, nullptr);
}

TEST(SqlGrammar, NestingBeyondTheParserStackIsMemoryExhausted) {
  std::string text = "SELECT a FROM t WHERE ";
  // 12000 open parentheses have to be held until the first one closes, which is more than the
  // parser stack takes. The result must be an ordinary refusal with its own message, while 500
  // levels below must still be accepted.
  text += std::string(12000, '(') + "a = 1" + std::string(12000, ')');
  Analysed a(text);
  EXPECT_EQ(a.rc, 68);
  EXPECT_STREQ(a.sql.errmsg, "memory exhausted");
  std::string fits =
      "SELECT a FROM t WHERE " + std::string(500, '(') + "a = 1" + std::string(500, ')');
  EXPECT_EQ(Analysed(fits).rc, 0);
}

// Renders the search condition with its grouping made explicit.
std::string grouping(SCR_NODE *n) {
  // Nodes of type 68 are search conditions. Any other type, such as a comparison, ends the
  // recursion and gives its regenerated text.
  if (n->type != 68) return n->text;
  // Two children mean a binary AND or OR, and only the template tells which. For a=1 OR b=2 AND
  // c=3 the root is the OR, its second child is the AND node, and the result is "(a = 1 OR (b = 2
  // AND c = 3))".
  if (n->nchild == 2) {
    std::string op = strstr(n->tmpl, " OR ") ? " OR " : " AND ";
    return "(" + grouping(n->child) + op + grouping(n->child->next) + ")";
  }
  if (n->tmpl && strncmp(n->tmpl, "NOT ", 4) == 0) return "(NOT " + grouping(n->child) + ")";
  // Parentheses written in the statement are dropped, because the binary branch adds its own. In
  // a=1 AND (b=2 OR c=3) the inner pair in the result therefore comes from the OR node and not
  // from the source text.
  if (n->tmpl && n->tmpl[0] == '(') return grouping(n->child);
  // A condition with one child and no special template only wraps it, so the recursion passes
  // through; a leaf gives its own text.
  return n->child ? grouping(n->child) : n->text;
}

TEST(SqlGrammar, GroupsConditionsByPrecedence) {
  // The rows cover AND binding tighter than OR on either side, NOT binding tighter than both,
  // equal operators grouping from the left, and parentheses overriding all of this.
  const Golden cases[] = {
      {"a=1 AND b=2 OR c=3", "((a = 1 AND b = 2) OR c = 3)"},
      {"a=1 OR b=2 AND c=3", "(a = 1 OR (b = 2 AND c = 3))"},
      {"NOT a=1 OR b=2", "((NOT a = 1) OR b = 2)"},
      {"x=1 OR y=2 OR z=3", "((x = 1 OR y = 2) OR z = 3)"},
      {"a=1 AND (b=2 OR c=3)", "(a = 1 AND (b = 2 OR c = 3))"},
  };
  for (const Golden &c : cases) {
    Analysed a(std::string("SELECT * FROM t WHERE ") + c.statement);
    ASSERT_EQ(a.rc, 0) << c.statement;
    // Type 101 is the WHERE clause, and its first child is the root of the condition.
    SCR_NODE *where = first(a.sql.tree, 101);
    ASSERT_NE(where, nullptr);
    EXPECT_EQ(grouping(where->child), c.regenerated) << c.statement;
  }
  // "( a ) = 1" is a comparison of a parenthesised expression.
  Analysed p("SELECT * FROM t WHERE ( a ) = 1");
  // An opening parenthesis after WHERE can start a condition or an expression, and only the "= 1"
  // behind it decides. The comparison, type 14, must therefore have the parenthesised text as its
  // first operand.
  SCR_NODE *cmp = first(p.sql.tree, 14);
  ASSERT_NE(cmp, nullptr);
  EXPECT_STREQ(cmp->child->text, "( a )");
}

TEST(SqlGrammar, BuildsTheDocumentedNodes) {
  Analysed star("SELECT t.* FROM t");
  SCR_NODE *item = first(star.sql.tree, 75);
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(item->nchild, 1);
  EXPECT_EQ(item->child->type, 88);
  ASSERT_EQ(item->child->nchild, 1);
  EXPECT_EQ(item->child->child->type, 87);
  EXPECT_STREQ(item->child->child->text, "t");

  // A trailing ORDER BY after UNION belongs to the second query; the first
  // query's holder and the statement's own stay empty leaves.
  Analysed u("SELECT a FROM t UNION SELECT b FROM u ORDER BY 1");
  SCR_NODE *root = u.sql.tree;
  ASSERT_EQ(root->type, 74);
  // The statement node holds the query first and its own ORDER BY holder, type 50, right after it.
  // A null template marks a holder whose clause is absent.
  SCR_NODE *own = root->child->next;
  EXPECT_EQ(own->type, 50);
  EXPECT_EQ(own->tmpl, nullptr);
  SCR_NODE *te1 = first(root->child, 86);
  SCR_NODE *holders[6];
  int i = 0;
  // The bound keeps the loop inside the array, and the ASSERT after it makes sure that slots 4 and
  // 5 are filled before they are read.
  for (SCR_NODE *c = te1->child; c && i < 6; c = c->next) holders[i++] = c;
  ASSERT_EQ(i, 6);
  EXPECT_EQ(holders[5]->type, 50);
  EXPECT_EQ(holders[5]->tmpl, nullptr);
  EXPECT_EQ(holders[4]->type, 52);
  // The search starts at the UNION holder, so the type 86 node found is the second query and not
  // te1 again.
  SCR_NODE *te2 = first(holders[4], 86);
  ASSERT_NE(te2, nullptr);
  SCR_NODE *last = te2->child;
  while (last->next) last = last->next;
  EXPECT_EQ(last->type, 50);
  // The same last position that is empty in the first query has a template here, because this is
  // where ORDER BY 1 ended up.
  EXPECT_NE(last->tmpl, nullptr);

  // Empty condition: a leaf 68 with empty text.
  Analysed w("SELECT * FROM t WHERE");
  SCR_NODE *cond = first(w.sql.tree, 68);
  ASSERT_NE(cond, nullptr);
  EXPECT_EQ(cond->nchild, 0);
  EXPECT_STREQ(cond->text, "");

  // Every value keeps its own text.
  Analysed cases("SELECT 'abc', 'ABC' FROM t");
  // The two literals differ in case only, so a lookup that ignored case would write one of them
  // back as the other.
  EXPECT_EQ(cases.text(), "SELECT  'abc', 'ABC' FROM t      ");
}

TEST(SqlGrammar, AllocationFailuresNeverLeaveAPartialTree) {
  // Whichever allocation of the parse fails, it either completes with the
  // whole statement or fails with "memory exhausted" and keeps nothing (no
  // tree, no leak): a missing node would regenerate a different statement.
  const char *text = "SELECT a, t.b AS x FROM s.t, u WHERE a IN (1, ?) AND b = 'k' ORDER BY 2 DESC";
  // The reference text is taken before any failure is armed.
  std::string want = Analysed(text).text();
  bool completed = false;
  // Each round lets the failure strike later, until the parse gets through for the first time. The
  // limit of 5000 only stops an endless loop; reaching it without success fails the check on
  // completed at the end.
  for (long n = 0; n < 5000 && !completed; n++) {
    SCR_NODE *root = nullptr;
    char *pos = nullptr, *msg = nullptr;
    ut_alloc_fail_after(n);
    int rc = SCR_ParseTree(text, &root, &pos, &msg);
    // Disarmed right after the parse, so that the regeneration and the checks below do not run
    // into the injected failure.
    ut_alloc_fail_after(-1);
    if (rc == 0) {
      completed = true;
      ASSERT_NE(root, nullptr);
      ASSERT_EQ(SCR_TreeRegen(root), 1);
      EXPECT_EQ(std::string(root->text), want);
    } else {
      // SCR_ParseTree is called directly here and reports 2, whereas the nesting test sees 68 from
      // SCR_AnalyseSQL with the same message.
      EXPECT_EQ(rc, 2) << n;
      EXPECT_EQ(root, nullptr) << n;
      // The message is itself allocated, so it may be missing when memory runs out; if there is
      // one, it must be the right one.
      if (msg) {
        EXPECT_STREQ(msg, "memory exhausted") << n;
      }
    }
    // Tree and texts belong to the caller after each round, whether it succeeded or failed, and
    // are released before the next one.
    SCR_TreeFree(&root, SCR_NodeFreeTexts);
    free(pos);
    free(msg);
  }
  EXPECT_TRUE(completed);
}

TEST(SqlGrammar, ConcurrentAnalysesKeepTheirOwnResults) {
  // The scanner and parser state is process-wide; analyses on several
  // threads must still each get their own statement's tree and errors.
  const char *texts[] = {"SELECT a FROM t ORDER BY a", "SELECT FROM",
                         "UPDATE t SET a = ? WHERE b = 1",
                         "SELECT x, y FROM u WHERE y IN (1, 2, 3)"};
  // Gathered on one thread before the others start. The refused statement contributes "(no tree)",
  // so a tree that strays in from another thread shows up as well.
  std::vector<std::string> want;
  for (const char *t : texts) want.push_back(Analysed(t).text());
  // One counter per thread needs no lock, since each thread writes its own element and the main
  // thread reads them after the joins. A vector of bool would not allow this, because its elements
  // share storage.
  std::vector<int> bad(4, 0);
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; k++) {
    // k is captured by value because the loop goes on changing it; the vectors and texts are
    // captured by reference and outlive the threads.
    threads.emplace_back([&, k] {
      for (int i = 0; i < 300; i++) {
        // The offset k makes the threads take different statements in the same round: in round 2,
        // thread 1 analyses texts[3] and thread 2 texts[0].
        Analysed a(texts[(k + i) % 4]);
        if (a.text() != want[static_cast<size_t>((k + i) % 4)]) bad[static_cast<size_t>(k)]++;
      }
    });
  }
  for (std::thread &t : threads) t.join();
  for (int k = 0; k < 4; k++) EXPECT_EQ(bad[static_cast<size_t>(k)], 0) << k;
}

}  // namespace
