// The parameter describer: the probes and item totals built for a table of
// statements, the value map of an INSERT without a column list, and the
// statements whose markers cannot all be placed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scrs/sql_params.h"

namespace {

struct Described {
  int rc = -1;
  std::vector<std::string> probes;
  int total = 0;
  std::string map;
  bool has_map = false;
};

Described describe(const char *text) {
  SCR_PARAMINFO info;
  SCR_ParamInfoInit(&info, "NULL");
  Described d;
  d.rc = SCR_AnalyseParams(&info, text);
  for (int i = 0; i < info.probe_count; ++i) d.probes.push_back(info.probes[i]);
  d.total = info.item_total;
  d.has_map = info.value_map != nullptr;
  if (info.value_map) d.map = info.value_map;
  SCR_ParamInfoFree(&info);
  EXPECT_EQ(info.probe_count, 0);
  EXPECT_EQ(info.probes, nullptr);
  EXPECT_EQ(info.sql.tree, nullptr);
  return d;
}

struct Case {
  const char *sql;
  std::vector<std::string> probes;
  int total;
};

class ProbeTable : public ::testing::TestWithParam<Case> {};

TEST_P(ProbeTable, BuildsTheProbesInMarkerOrder) {
  const Case &c = GetParam();
  Described d = describe(c.sql);
  ASSERT_EQ(d.rc, 0) << c.sql;
  EXPECT_EQ(d.probes, c.probes) << c.sql;
  EXPECT_EQ(d.total, c.total) << c.sql;
  EXPECT_FALSE(d.has_map) << c.sql;
}

INSTANTIATE_TEST_SUITE_P(
    Statements, ProbeTable,
    ::testing::Values(
        // Comparisons, BETWEEN (the partner once per marked operand), a
        // marker on either side, correlation names.
        Case{"SELECT * FROM t WHERE a = ? AND b BETWEEN ? AND ?",
             {"SELECT a, b, b FROM t WHERE 1=0 "},
             3},
        // A reference keeps its regenerated text: the empty AS leaves two blanks.
        Case{"SELECT * FROM t x WHERE ? < x.a", {"SELECT x.a FROM t  x WHERE 1=0 "}, 1},
        Case{"SELECT * FROM t WHERE c > ?", {"SELECT c FROM t WHERE 1=0 "}, 1},
        Case{"SELECT * FROM t WHERE 5 BETWEEN ? AND b", {"SELECT 5 FROM t WHERE 1=0 "}, 1},
        Case{"SELECT * FROM t WHERE name LIKE ?", {"SELECT name FROM t WHERE 1=0 "}, 1},
        // IN lists: the left side for each marked item, or the first item
        // for a marked left side.
        Case{"SELECT * FROM t WHERE a IN (?, 2, ?)", {"SELECT a, a FROM t WHERE 1=0 "}, 2},
        Case{"SELECT * FROM t WHERE ? IN (1, 2)", {"SELECT 1 FROM t WHERE 1=0 "}, 1},
        Case{"SELECT * FROM t WHERE c IS NULL OR ? IS NULL", {"SELECT NULL FROM t WHERE 1=0 "}, 1},
        // HAVING with set functions: several partners select the argument
        // or 1, one partner its own text.
        Case{"SELECT a FROM t GROUP BY a HAVING MAX(b) > ? AND COUNT(*) < ?",
             {"SELECT (b), 1 FROM t WHERE 1=0 "},
             2},
        Case{"SELECT a FROM t GROUP BY a HAVING MAX(b) > ?",
             {"SELECT MAX( b ) FROM t WHERE 1=0 "},
             1},
        Case{"SELECT a FROM t WHERE a = ? UNION SELECT b FROM u WHERE b > ?",
             {"SELECT a FROM t WHERE 1=0 ", "SELECT b FROM u WHERE 1=0 "},
             2},
        Case{"SELECT * FROM t1, t2 WHERE t1.k = t2.k AND t2.v = ?",
             {"SELECT t2.v FROM t1, t2 WHERE 1=0 "},
             1},
        // ODBC escapes in the statement are read like the server's syntax.
        Case{"SELECT * FROM t WHERE d = {d '2020-01-02'} AND e = ?",
             {"SELECT e FROM t WHERE 1=0 "},
             1},
        // Comments are white space; the probes carry none.
        Case{"/* tag */ SELECT * FROM t WHERE a = ? -- c\n AND b > ? # d",
             {"SELECT a, b FROM t WHERE 1=0 "},
             2},
        // UPDATE: assigned columns, then the WHERE partners, qualified by
        // the updated table.
        Case{"UPDATE t SET a = ?, b = 1 WHERE c = ?", {"SELECT t.a, t.c FROM t WHERE 1=0 "}, 2},
        Case{"UPDATE t SET a = ? WHERE CURRENT OF c1", {"SELECT t.a FROM t WHERE 1=0 "}, 1},
        Case{"DELETE FROM t WHERE a = ? OR b < ?", {"SELECT a, b FROM t WHERE 1=0 "}, 2},
        // INSERT with a column list: the columns of the marked values.
        Case{"INSERT INTO t (a, b) VALUES (1, ?)", {"SELECT b FROM t WHERE 1=0 "}, 1},
        Case{"INSERT INTO t (a, b, c) VALUES (?, 5, ?)", {"SELECT a, c FROM t WHERE 1=0 "}, 2},
        // INSERT ... SELECT: the select items' columns, then the query's
        // own conditions.
        Case{"INSERT INTO t (a, b) SELECT x, ? FROM u WHERE y = ?",
             {"SELECT b FROM t WHERE 1=0 ", "SELECT y FROM u WHERE 1=0 "},
             2},
        Case{"INSERT INTO t (a, b) SELECT 1, ? + 1 FROM u", {"SELECT b FROM t WHERE 1=0 "}, 1}));

TEST(ScrParam, InsertWithoutColumnListMapsEveryValue) {
  Described d = describe("INSERT INTO t VALUES (?, 'x', ?)");
  ASSERT_EQ(d.rc, 0);
  ASSERT_TRUE(d.has_map);
  EXPECT_EQ(d.map, "?X?");
  EXPECT_EQ(d.probes, std::vector<std::string>{"SELECT * FROM t WHERE 1=0 "});
  EXPECT_EQ(d.total, 3);
}

// Markers that cannot be placed leave a total below the marker count, so
// the agent keeps its default descriptions.
TEST(ScrParam, UnplaceableMarkersBuildNoCompleteProbe) {
  struct Short {
    const char *sql;
    int probes, total;
  } cases[] = {
      {"SELECT * FROM t WHERE ? = ?", 0, 0},
      {"SELECT * FROM t WHERE ? IN (?, 2)", 0, 0},
      {"DELETE FROM t WHERE CURRENT OF c", 0, 0},
      {"SELECT ? FROM t", 0, 0},
      {"SELECT * FROM t WHERE EXISTS (SELECT * FROM u WHERE u.a = ?)", 0, 0},
      {"SELECT * FROM t WHERE a = (SELECT MAX(b) FROM u WHERE c = ?)", 0, 0},
      // More marked values than columns.
      {"INSERT INTO t (a) VALUES (1, ?)", 0, 0},
      // One placed, one not: the total tells the caller.
      {"SELECT * FROM t WHERE a = ? AND ? = ?", 1, 1},
  };
  for (const Short &c : cases) {
    Described d = describe(c.sql);
    EXPECT_EQ(d.rc, 0) << c.sql;
    EXPECT_EQ(int(d.probes.size()), c.probes) << c.sql;
    EXPECT_EQ(d.total, c.total) << c.sql;
  }
}

TEST(ScrParam, TextsTheAnalyserRefusesGiveSyntaxError) {
  for (const char *sql : {"SELECT FROM", "SELECT * FROM t WHERE a = ? --c",
                          "SELECT * FROM t WHERE a = 'x\\'y' AND b = ?"}) {
    Described d = describe(sql);
    EXPECT_EQ(d.rc, 68) << sql;
    EXPECT_TRUE(d.probes.empty()) << sql;
  }
}

TEST(ScrParam, OtherStatementsHaveNoDescriber) {
  for (const char *sql : {"SHOW TABLES", "{call p(?)}", "CREATE TABLE x (a INT)"}) {
    Described d = describe(sql);
    EXPECT_EQ(d.rc, 0) << sql;
    EXPECT_TRUE(d.probes.empty()) << sql;
  }
}

// A record is reused: a second analysis replaces the first one's probes.
TEST(ScrParam, ReanalysisReplacesTheProbes) {
  SCR_PARAMINFO info;
  SCR_ParamInfoInit(&info, "NULL");
  ASSERT_EQ(SCR_AnalyseParams(&info, "INSERT INTO t VALUES (?)"), 0);
  ASSERT_EQ(SCR_AnalyseParams(&info, "SELECT * FROM u WHERE k = ?"), 0);
  ASSERT_EQ(info.probe_count, 1);
  EXPECT_STREQ(info.probes[0], "SELECT k FROM u WHERE 1=0 ");
  EXPECT_EQ(info.item_total, 1);
  EXPECT_EQ(info.value_map, nullptr);
  SCR_ParamInfoFree(&info);
}

}  // namespace
