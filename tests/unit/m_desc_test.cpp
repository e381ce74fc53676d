// Describe-only queries, type names and literal prefixes of the agent's
// result descriptions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_mys/m-desc.h"

namespace {

// Builds a translated text from one where '?' stands for a marker.
struct Translated {
  std::string text;
  std::vector<uint32_t> markers;
  explicit Translated(const char *t) {
    for (const char *p = t; *p; ++p) {
      if (*p == '?') {
        markers.push_back(uint32_t(text.size()));
        text.push_back('\x01');
      } else {
        text.push_back(*p);
      }
    }
  }
};

std::string NoData(const char *t, bool plain_bs = false) {
  Translated tr(t);
  char *out =
      mys_sql_nodata(tr.text.c_str(), tr.markers.data(), uint16_t(tr.markers.size()), plain_bs);
  std::string s = out ? out : "(null)";
  std::free(out);
  return s;
}

TEST(DescribeOnly, QueriesMadeFalse) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"SELECT a FROM t", "SELECT a FROM t\n WHERE 1=0 "},
      {"SELECT a FROM t WHERE b = ? ORDER BY a", "SELECT a FROM t \n WHERE 1=0 "},
      {"SELECT a FROM t WHERE b = 1 ORDER BY a",
       "SELECT a FROM t \n WHERE 1=0 AND ( b = 1 \n) ORDER BY a"},
      // The kept condition is parenthesised: an OR cannot escape the 1=0.
      {"select a from t where b = 1 or c = 2",
       "select a from t \n WHERE 1=0 AND ( b = 1 or c = 2\n) "},
      {"SELECT a FROM t ORDER BY a LIMIT 5", "SELECT a FROM t \n WHERE 1=0 "},
      {"SELECT a, count(*) FROM t GROUP BY a", "SELECT a, count(*) FROM t \n WHERE 1=0 GROUP BY a"},
      {"SELECT a, count(*) FROM t WHERE b = 2 GROUP BY a HAVING count(*) > ?",
       "SELECT a, count(*) FROM t \n WHERE 1=0 AND ( b = 2 \n) GROUP BY a "},
      {"SELECT w, f FROM t", "SELECT w, f FROM t\n WHERE 1=0 "},
      {"SELECT 1", "SELECT 1\n WHERE 1=0 "},
      // A WHERE inside a subquery or a literal is no clause of its own.
      {"SELECT (SELECT x FROM u WHERE y = 1) FROM t",
       "SELECT (SELECT x FROM u WHERE y = 1) FROM t\n WHERE 1=0 "},
      {"SELECT 'a where b' FROM t", "SELECT 'a where b' FROM t\n WHERE 1=0 "},
      {"SELECT 'it\\'s where' FROM t", "SELECT 'it\\'s where' FROM t\n WHERE 1=0 "},
      // Markers left in the select list reach the server as NULL.
      {"SELECT ?, a FROM t WHERE b = ?", "SELECT NULL, a FROM t \n WHERE 1=0 "},
      {"SELECT a FROM t UNION SELECT b FROM u", "SELECT a FROM t \n WHERE 1=0 "},
      {"UPDATE t SET a = ?", "UPDATE t SET a = NULL"},
  };
  for (const Case &c : cases) EXPECT_EQ(NoData(c.in), c.out) << c.in;
}

// A comment is no clause, and a line comment at the end cannot swallow the
// condition the driver adds (the query would read every row).
TEST(DescribeOnly, CommentsStayComments) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"SELECT a FROM t -- all of them", "SELECT a FROM t -- all of them\n WHERE 1=0 "},
      {"SELECT a FROM t # all", "SELECT a FROM t # all\n WHERE 1=0 "},
      {"SELECT a FROM t /* WHERE x */", "SELECT a FROM t /* WHERE x */\n WHERE 1=0 "},
      {"SELECT a FROM t WHERE b = 1 -- one", "SELECT a FROM t \n WHERE 1=0 AND ( b = 1 -- one\n) "},
      {"/* lead */ SELECT a FROM t", "/* lead */ SELECT a FROM t\n WHERE 1=0 "},
  };
  for (const Case &c : cases) EXPECT_EQ(NoData(c.in), c.out) << c.in;
  // NO_BACKSLASH_ESCAPES: 'C:\' ends at its quote; the WHERE after it counts.
  EXPECT_EQ(NoData("SELECT a FROM t WHERE s = 'C:\\' ORDER BY a", true),
            "SELECT a FROM t \n WHERE 1=0 AND ( s = 'C:\\' \n) ORDER BY a");
}

// A comment whose content the server runs ("/*!" with no version) is read
// as that content: a clause inside it is the statement's, which the
// condition added replaces or joins, its marks become blanks. A comment
// the server runs by version is left as it is.
TEST(DescribeOnly, ExecutedCommentsAreReadAsTheirContent) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"SELECT a FROM t /*!WHERE b = 1 */ ORDER BY a",
       "SELECT a FROM t    \n WHERE 1=0 AND ( b = 1    \n) ORDER BY a"},
      {"SELECT a FROM t/*!WHERE b = 1*/ORDER BY a",
       "SELECT a FROM t   \n WHERE 1=0 AND ( b = 1  \n) ORDER BY a"},
      {"SELECT /*! SQL_NO_CACHE */ a FROM t", "SELECT     SQL_NO_CACHE    a FROM t\n WHERE 1=0 "},
      {"SELECT a FROM t /*!WHERE b = ? */", "SELECT a FROM t    \n WHERE 1=0 "},
      // A "*/" inside a literal of the content does not close it.
      {"SELECT a FROM t /*!WHERE b = '*/' */",
       "SELECT a FROM t    \n WHERE 1=0 AND ( b = '*/'   \n) "},
      {"SELECT '/*!' FROM t", "SELECT '/*!' FROM t\n WHERE 1=0 "},
      {"SELECT a FROM t /* /*!WHERE */", "SELECT a FROM t /* /*!WHERE */\n WHERE 1=0 "},
  };
  for (const Case &c : cases) EXPECT_EQ(NoData(c.in), c.out) << c.in;
}

TEST(DescribeOnly, AByteOneInsideALiteralIsText) {
  // Only listed positions are markers: the byte in the literal stays.
  std::string text = "SELECT 'a\x01' FROM t WHERE b = \x01";
  uint32_t marker = uint32_t(text.size() - 1);
  char *out = mys_sql_nodata(text.c_str(), &marker, 1);
  EXPECT_EQ(std::string(out), "SELECT 'a\x01' FROM t \n WHERE 1=0 ");
  std::free(out);
}

TEST(DescribeOnly, Tokens) {
  const char *t = "  a,(b, c) 'x y' {fn f(1)},";
  size_t pos = 0, len = 0;
  std::vector<std::string> toks;
  long s;
  while ((s = mys_sql_token(t, std::strlen(t), &pos, &len)) >= 0) toks.emplace_back(t + s, len);
  EXPECT_EQ(toks, (std::vector<std::string>{"a", ",", "(b, c)", "'x y'", "{fn f(1)}", ","}));
}

TEST(TypeNames, EveryNativeType) {
  struct Case {
    int native, sql;
    const char *name, *prefix;
    int case_sensitive;
  } cases[] = {
      {0, 3, "DECIMAL", "", 0},
      {246, 3, "DECIMAL", "", 0},
      {1, -6, "TINYINT", "", 0},
      {2, 5, "SMALLINT", "", 0},
      {3, 4, "INTEGER", "", 0},
      {4, 7, "REAL", "", 0},
      {5, 8, "DOUBLE", "", 0},
      {6, 1, "NULL", "", 0},
      {7, 93, "TIMESTAMP", "'", 0},
      {8, -5, "BIGINT", "", 0},
      {9, 4, "MEDIUMINT", "", 0},
      {10, 91, "DATE", "'", 0},
      {11, 92, "TIME", "'", 0},
      {12, 93, "DATETIME", "'", 0},
      {13, 5, "YEAR", "'", 0},
      {14, 91, "NEWDATE", "'", 0},
      {16, -7, "BIT", "", 0},
      {247, 1, "ENUM", "", 0},
      {248, 1, "SET", "", 0},
      {249, -1, "TINYTEXT", "'", 0},
      {249, -4, "TINYBLOB", "'", 0},
      {250, -1, "MEDIUMTEXT", "'", 1},
      {250, -4, "MEDIUMBLOB", "'", 0},
      {251, -1, "LONGTEXT", "'", 1},
      {251, -4, "LONGBLOB", "'", 0},
      {252, -1, "TEXT", "'", 1},
      {252, -4, "BLOB", "'", 0},
      {253, 12, "VARCHAR", "'", 1},
      {253, -3, "VARBINARY", "'", 0},
      {254, 1, "CHAR", "'", 1},
      {254, -2, "BINARY", "'", 0},
      {255, -4, "GEOMETRY", "", 0},
      // Character columns of the Unicode build keep their character names.
      {253, -9, "VARCHAR", "'", 1},
      {254, -8, "CHAR", "'", 1},
      {252, -10, "TEXT", "'", 1},
      {251, -10, "LONGTEXT", "'", 1},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(mys_type_name(c.native, c.sql), c.name) << c.native << "/" << c.sql;
    EXPECT_STREQ(mys_literal_prefix(c.native), c.prefix) << c.native;
    EXPECT_EQ(mys_case_sensitive(c.native, c.sql), c.case_sensitive) << c.native << "/" << c.sql;
  }
}

}  // namespace
