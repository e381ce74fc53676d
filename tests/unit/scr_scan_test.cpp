// Token streams of the SQL scanner.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scrs/sql_scan.h"
#include "scrs/sql_tree.h"
#include "sql_grammar.hpp"

namespace {

// Scans a whole text the way an analysis does and renders the tokens as
// "number" or "number:text" (value tokens), separated by blanks.
struct Scan {
  std::string tokens, echo, errmsg;
};

Scan scan(const char *text) {
  Scan out;
  SCR_ParseLock();
  scsql_result_clear();
  EXPECT_TRUE(scsql_names_init());
  scsql_set_input(text, strlen(text));
  for (int i = 0; i < 100000; i++) {
    int t = scsql_lex();
    if (t == 0) break;
    if (!out.tokens.empty()) out.tokens += ' ';
    out.tokens += std::to_string(t);
    if (((t >= NAME && t <= OLDJOIN_OP) || t == SELECT_OPTION) && scsql_lval.entry)
      out.tokens += std::string(":") + scsql_lval.entry->text;
    if (t == LEX_ERROR) break;
  }
  out.echo = scsql_echo_text();
  char *msg = scsql_take_errmsg();
  char *pos = scsql_take_errpos();
  if (msg) out.errmsg = msg;
  free(msg);
  free(pos);
  scsql_scanner_reset();
  scsql_names_free();
  SCR_ParseUnlock();
  return out;
}

struct Case {
  const char *text;
  const char *tokens;
};

TEST(SqlScanner, TokenStreams) {
  const Case cases[] = {
      {"  select a from t", "310 258:a 288 258:t"},
      {"SHOW TABLES", "306"},
      {"{call p(?)}", "329"},
      {"DELETE FROM t WHERE CURRENT OF c", "283 288 258:t 316 282 301 258:c"},
      // Two-word keywords: the first word alone is the token.
      {"SELECT ORDER  BY", "310 305 281"},
      {"SELECT ORDER", "310 258:ORDER"},
      {"SELECT ORDERBY", "310 258:ORDERBY"},
      {"SELECT orderx by", "310 258:orderx 281"},
      {"SELECT LEFT OUTER JOIN", "310 298 304 297"},
      {"SELECT left, right join, full", "310 258:left 44 309 297 44 258:full"},
      {"SELECT t INNER JOIN", "310 258:t 293 297"},
      // Whole words only.
      {"SELECT fromage, user1, selected", "310 258:fromage 44 258:user1 44 258:selected"},
      {"select Distinct a", "310 285 258:a"},
      // Names.
      {"SELECT a-b, x$1, `my col`", "310 258:a-b 44 258:x$1 44 258:`my col`"},
      // A quoted name is one name whatever it holds; a backquote doubled.
      {"SELECT `i``d`, `a(b)#--c`", "310 258:`i``d` 44 258:`a(b)#--c`"},
      {"SELECT `a.b`, `t:x`, `c``.y`, `new\nline`",
       "310 258:`a.b` 44 258:`t:x` 44 258:`c``.y` 44 258:`new\nline`"},
      {"SELECT `s.t`.`c.y` FROM `s.t`", "310 258:`s.t` 46 258:`c.y` 288 258:`s.t`"},
      {"SELECT a - b", "310 258:a 45 258:b"},
      {"SELECT @@autocommit, @v", "310 258:@@autocommit 44 258:@v"},
      {"SELECT t@1, t@x", "310 258:t@1 44 258:t 258:@x"},
      {"SELECT s.t", "310 258:s 46 258:t"},
      // Numbers.
      {"SELECT 1, 1.5, .5, 7., 1e5, 1.5E-3, 0x1F",
       "310 260:1 44 261:1.5 44 261:.5 44 261:7. 44 262:1e5 44 262:1.5E-3 44 269:0x1F"},
      // Strings keep their own text, case included.
      {"SELECT 'it''s', 'abc', 'ABC', ''", "310 259:'it''s' 44 259:'abc' 44 259:'ABC' 44 259:''"},
      // Operators.
      {"SELECT a<>b, c<=d, e>=f, g=h",
       "310 258:a 263:<> 258:b 44 258:c 263:<= 258:d 44 258:e 263:>= 258:f 44 258:g 263:= 258:h"},
      {"SELECT a *= b, c =* d", "310 258:a 270:*= 258:b 44 258:c 270:=* 258:d"},
      {"SELECT a || b, ?, (1)/2", "310 258:a 271 258:b 44 307 44 40 260:1 41 47 260:2"},
      {"SELECT COUNT(*), max(a)", "310 264:COUNT 40 42 41 44 264:max 40 258:a 41"},
      {"SELECT a LIKE 'x%' ESCAPE '!'", "310 258:a 299 259:'x%' 265:ESCAPE '!'"},
      // Escapes.
      {"SELECT {d '2000-01-01'}", "310 327 266:d '2000-01-01' 328"},
      {"SELECT {ts '2000-01-01 10:11:12.5'}, {t '10:11:12'}",
       "310 327 268:ts '2000-01-01 10:11:12.5' 328 44 327 267:t '10:11:12' 328"},
      {"SELECT {d '2000-21-01'}", "310 327 258:d 259:'2000-21-01' 328"},
      {"SELECT d '2000-01-01'", "310 258:d 259:'2000-01-01'"},
      {"SELECT {oj t1 LEFT OUTER JOIN t2 ON t1.a = t2.a AND t1.b = 1}",
       "310 327 302 258:t1 298 304 297 258:t2 303 258:t1 46 258:a 263:= 258:t2 46 258:a "
       "258:AND 258:t1 46 258:b 263:= 260:1 328"},
      {"SELECT {fn ucase({fn lcase(a)})} x",
       "310 327 287 258:ucase 40 327 287 258:lcase 40 258:a 41 328 41 328 258:x"},
      {"SELECT --(*vendor(Microsoft), product(ODBC) fn f() *)-- x",
       "310 325 287 258:f 40 41 326 258:x"},
      // A statement word restarts the body, also inside a subquery.
      {"SELECT a WHERE b IN (select c", "310 258:a 316 258:b 292 40 310 258:c"},
      {"INSERT INTO t VALUES (NULL)", "295 296 258:t 315 40 300 41"},
      // Comments are white space, in the server's three forms, before the
      // statement too; "--" only before a blank or control character or at
      // the end, and "#" ends a name.
      {"SELECT a -- x\n, b", "310 258:a 44 258:b"},
      {"SELECT a --", "310 258:a"},
      {"SELECT a --\tx\n,b --", "310 258:a 44 258:b"},
      // A "--" right before a line end ends there, not at the next one.
      {"SELECT a --\nFROM t", "310 258:a 288 258:t"},
      {"SELECT a --\r\nFROM t --\n", "310 258:a 288 258:t"},
      // "#" ends a name, which may be a keyword then.
      {"SELECT a#x\n, b ORDER BY#\n c", "310 258:a 44 258:b 305 281 258:c"},
      {"SELECT a# x\n, b#", "310 258:a 44 258:b"},
      {"SELECT 1#x", "310 260:1"},
      {"SELECT a/* x */, /**/b /*** / * ***/", "310 258:a 44 258:b"},
      {"/* tag */ SELECT a", "310 258:a"},
      {"-- tag\n# more\n/* and */SELECT a", "310 258:a"},
      {"SELECT '/* no comment', `-- nor #this` FROM t",
       "310 259:'/* no comment' 44 258:`-- nor #this` 288 258:t"},
      // The content of a comment the server runs is the statement's own.
      {"SELECT /*! STRAIGHT_JOIN */ a", "310 331:STRAIGHT_JOIN 258:a"},
      {"SELECT a FROM t /*!WHERE a > 1*/ORDER BY a",
       "310 258:a 288 258:t 316 258:a 263:> 260:1 305 281 258:a"},
      // The options of a SELECT's head are words of their own.
      {"SELECT high_priority Sql_No_Cache SQL_CACHE SQL_BUFFER_RESULT SQL_SMALL_RESULT "
       "SQL_BIG_RESULT a, sql_cache_x",
       "310 331:high_priority 331:Sql_No_Cache 331:SQL_CACHE 331:SQL_BUFFER_RESULT "
       "331:SQL_SMALL_RESULT 331:SQL_BIG_RESULT 258:a 44 258:sql_cache_x"},
      {"SELECT /*!a*/, b", "310 258:a 44 258:b"},
      {"/*! SELECT a */", "310 258:a"},
      {"SELECT a */ b", "310 258:a 42 47 258:b"},
  };
  for (const Case &c : cases) EXPECT_EQ(scan(c.text).tokens, c.tokens) << c.text;
}

TEST(SqlScanner, EchoesTokensWithSingleBlanks) {
  EXPECT_EQ(scan("  select a from t").echo, "select a from t");
  EXPECT_EQ(scan("SELECT a,\n    b\t\tFROM t").echo, "SELECT a, b FROM t");
  // The echo restarts at every statement word.
  EXPECT_EQ(scan("SELECT a FROM t WHERE b IN (SELECT c").echo, "SELECT c");
  // A comment echoes a blank, a line comment nothing.
  EXPECT_EQ(scan("SELECT a/* x */FROM t -- y").echo, "SELECT a FROM t ");
}

// Text the server would read differently from the analyser ends the scan
// with LEX_ERROR instead of being dropped or reinterpreted.
TEST(SqlScanner, RefusesTextItCannotReproduce) {
  const char *cases[] = {
      // "--" before another character is two minus signs there.
      "SELECT a --x",
      "SELECT a --(* x",
      "SELECT a-- x",
      // Comments that end nowhere, and contents that only some servers run
      // (by version, or MariaDB's own form) or that nest.
      "SELECT a /* c",
      "/* c",
      "SELECT /*! a",
      "SELECT /*!50100 a */",
      "SELECT /*M! a */",
      "SELECT /*M!100100 a */",
      "SELECT /*! a /* b */ */",
      "SELECT /*! a /*! b */ */",
      // Head options that are more than a way of running the statement.
      "SELECT DISTINCTROW a",
      "SELECT SQL_CALC_FOUND_ROWS a",
      "SELECT /*!SQL_CALC_FOUND_ROWS*/ a",
      "SELECT \"abc\"",
      "SELECT \"unterminated",
      "SELECT a != 1",
      "SELECT a ! 1",
      "SELECT N'x'",
      "SELECT x'0A'",
      "SELECT _utf8'a'",
      "SELECT 1abc",
      "SELECT 0x1G",
      "SELECT 1e",
      "SELECT 1.5x",
      "SELECT a--b",
      // A comment between "@" and a name is gone from the regenerated
      // text, where "@" and the name would meet as a variable.
      "SELECT a FROM t@ /* c */ x",
      "SELECT a FROM t@# c\n x",
      "SELECT a FROM t@ -- c\n x",
      "SELECT max (a)",
      "SELECT a }",
      "SELECT a ~ b",
      "SELECT a & b",
      "SELECT a % b",
      "SELECT [a]",
      "SELECT a \x01\x01\x01",
      "SELECT 'a\\'b'",
      "SELECT 'a\\nb'",
      "SELECT a LIKE 'x' ESCAPE '\\'",
      "SELECT a\xff",
      "SELECT a *)--x",
      "(SELECT a)",
      "1 SELECT a",
      "SELECT a FROM t @ l",
  };
  for (const char *text : cases) {
    std::string tokens = scan(text).tokens;
    EXPECT_EQ(tokens.substr(tokens.size() - 3), "330") << text << " -> " << tokens;
  }
}

TEST(SqlScanner, ReportsUnterminatedStrings) {
  Scan s = scan("SELECT 'abc\nFROM t");
  EXPECT_EQ(s.tokens, "310 330");
  EXPECT_EQ(s.errmsg, "Unterminated string literal.");
  EXPECT_EQ(scan("SELECT 'it''").errmsg, "Unterminated string literal.");
}

TEST(SqlScanner, EchoNeverOverflows) {
  std::string text = "SELECT a";
  for (int i = 0; i < 5000; i++) text += ", abcdefgh";
  Scan s = scan(text.c_str());
  EXPECT_EQ(s.echo.size(), SCSQL_ECHO_SIZE - 1u);
}

}  // namespace
