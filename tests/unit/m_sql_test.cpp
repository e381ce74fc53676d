// Statement scanning and ODBC escape translation: input text to the text the
// server is sent, with markers, flags, kinds and select-list counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_mys/m-sql.h"
#include "log_capture.h"
#include "util/errcodes.h"

namespace {

// The translated text with each marker (by position) shown as '#', so that
// the tables can tell markers from data bytes 0x01.
std::string shown(const MysParsedSql &ps) {
  std::string t = ps.translated ? ps.translated : "";
  for (uint16_t i = 0; i < ps.marker_pos_count; ++i) t[ps.marker_pos[i]] = '#';
  return t;
}

struct Translated {
  MysParsedSql ps{};
  int rc = 0;
  char *db = nullptr;
  explicit Translated(const char *text, MysMbcs cs = MysMbcs::None, bool with_request = true) {
    rc = mys_sql_translate(&ps, text, cs, with_request ? &db : nullptr);
  }
  ~Translated() {
    mys_sql_free(&ps);
    free(db);
  }
  std::string text() const { return shown(ps); }
};

class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override { mys_sql_set_esc_quote(0); }
  void TearDown() override { mys_sql_set_esc_quote(-1); }
};

struct Case {
  const char *in;
  const char *out;  // '#' marks a parameter marker
};

// Every escape clause and every scalar function of the table.
const Case kEscapes[] = {
    // date, time, timestamp: the standard literal of the type, its fields
    // written out, a fraction with its time as written (the zeros that end
    // it dropped), a span of the server's TIME, a date with a zero month or
    // day for the server's date modes to judge
    {"{d '1999-12-31'}", "DATE '1999-12-31'"},
    {"{d '1999/1/2'}", "DATE '1999-01-02'"},
    {"{d '2020-00-00'}", "DATE '2020-00-00'"},
    {"{d '2020-01-00'}", "DATE '2020-01-00'"},
    {"{d '0000-00-00'}", "DATE '0000-00-00'"},
    {"{t '1:2:3'}", "TIME '01:02:03'"},
    {"{t '838:59:59'}", "TIME '838:59:59'"},
    {"{t '-01:00:00'}", "TIME '-01:00:00'"},
    {"{t '-838:59:59.999999'}", "TIME '-838:59:59.999999'"},
    {"{ts '2004-03-05 06:07:08'}", "TIMESTAMP '2004-03-05 06:07:08'"},
    {"{ts '2004-03-05 06:07:08.9'}", "TIMESTAMP '2004-03-05 06:07:08.9'"},
    {"{ts '2004-3-5 6:7:8.000123'}", "TIMESTAMP '2004-03-05 06:07:08.000123'"},
    {"{ts '2004-03-05 06:07:08.500'}", "TIMESTAMP '2004-03-05 06:07:08.5'"},
    {"{ts '2020-00-00 06:07:08'}", "TIMESTAMP '2020-00-00 06:07:08'"},
    {"{t '13:14:15.25'}", "TIME '13:14:15.25'"},
    {"{TS '2004/3/5 6:7:8'}", "TIMESTAMP '2004-03-05 06:07:08'"},
    {"{dt '2004-03-05 06:07:08'}", "TIMESTAMP '2004-03-05 06:07:08'"},
    {"select {d '2000-01-01'} from t", "select DATE '2000-01-01' from t"},
    {"--*(d '1999-12-31'--*)", "DATE '1999-12-31'"},
    // any blanks between the keyword and the literal, or none
    {"{ts  '2020-01-02 13:14:15'}", "TIMESTAMP '2020-01-02 13:14:15'"},
    {"{ d\t'2020-01-02' }", "DATE '2020-01-02'"},
    {"{d'2020-01-02'}", "DATE '2020-01-02'"},
    {"{ts'2020-01-02 13:14:15.5'}", "TIMESTAMP '2020-01-02 13:14:15.5'"},
    {"{t'13:14:15'}", "TIME '13:14:15'"},
    // the literal's text read as a parameter's of the escape's type: blanks
    // around it ignored, a timestamp's date or time of day, a date at
    // midnight, a time of day on the day the statement runs
    {"{ts '2020-01-02 03:04:05 '}", "TIMESTAMP '2020-01-02 03:04:05'"},
    {"{d ' 2020-01-02 '}", "DATE '2020-01-02'"},
    {"{t '\t10:20:30 '}", "TIME '10:20:30'"},
    {"{d '2020-01-02 00:00:00'}", "DATE '2020-01-02'"},
    {"{t '2020-01-02 13:14:15.5'}", "TIME '13:14:15.5'"},
    {"{ts '2004-03-05'}", "TIMESTAMP '2004-03-05 00:00:00'"},
    {"{ts '13:14:15.25'}", "TIMESTAMP(CURRENT_DATE, TIME '13:14:15.25')"},
    {"{d '{d ''2020-01-02''}'}", "DATE '2020-01-02'"},
    // a marker alone stays one: the parameter's value is read as one
    {"{ts ?}", "#"},
    {"{d ? }", "#"},
    // scalar functions: name and '%' replacement
    {"{fn ABS(x)}", " abs(x)"},
    {"{fn ACOS(x)}", " acos(x)"},
    {"{fn ASCII(x)}", " ascii(x)"},
    {"{fn ASIN(x)}", " asin(x)"},
    {"{fn ATAN2(x,y)}", " atan2(x,y)"},
    {"{fn ATAN(x)}", " atan(x)"},
    {"{fn BIT_LENGTH(x)}", " bit_length(x)"},
    {"{fn CEILING(x)}", " ceiling(x)"},
    {"{fn CHAR(65)}", " char(65)"},
    {"{fn CHAR_LENGTH(x)}", " char_length(x)"},
    {"{fn CHARACTER_LENGTH(x)}", " character_length(x)"},
    {"{fn CONCAT(a, b)}", " concat(a, b)"},
    {"{fn COS(x)}", " cos(x)"},
    {"{fn COT(x)}", " cot(x)"},
    {"{fn CURDATE()}", " curdate()"},
    {"{fn CURRENT_DATE()}", " current_date()"},
    {"{fn CURRENT_TIME()}", " current_time()"},
    {"{fn CURRENT_TIMESTAMP()}", " current_timestamp()"},
    {"{fn CURTIME()}", " curtime()"},
    {"{fn DAYNAME(d)}", " dayname(d)"},
    {"{fn DAYOFMONTH(d)}", " dayofmonth(d)"},
    {"{fn DAYOFWEEK(d)}", " dayofweek(d)"},
    {"{fn DAYOFYEAR(d)}", " dayofyear(d)"},
    {"{fn DATABASE()}", " DATABASE()"},
    {"{fn DBNAME()}", " database()"},
    {"{fn DEGREES(x)}", " degrees(x)"},
    {"{fn EXP(x)}", " exp(x)"},
    {"{fn EXTRACT(YEAR FROM d)}", " extract(YEAR FROM d)"},
    {"{fn FLOOR(x)}", " floor(x)"},
    {"{fn HOUR(t)}", " hour(t)"},
    {"{fn IFNULL(a, 0)}", " ifnull(a, 0)"},
    {"{fn INSERT(s, 1, 2, 'x')}", " insert(s, 1, 2, 'x')"},
    {"{fn LCASE(s)}", " lcase(s)"},
    {"{fn LEFT(s, 2)}", " left(s, 2)"},
    {"{fn LENGTH(s)}", " length(s)"},
    {"{fn LOCATE('a', s)}", " locate('a', s)"},
    {"{fn LOG10(x)}", " log10(x)"},
    {"{fn LOG(x)}", " log(x)"},
    {"{fn LTRIM(s)}", " ltrim(s)"},
    {"{fn MINUTE(t)}", " minute(t)"},
    {"{fn MOD(a, b)}", " mod(a, b)"},
    {"{fn MONTH(d)}", " month(d)"},
    {"{fn MONTHNAME(d)}", " monthname(d)"},
    {"{fn NOW()}", " now()"},
    {"{fn now}", " now()"},
    {"{fn OCTET_LENGTH(s)}", " octet_length(s)"},
    {"{fn PI()}", " pi()"},
    {"{fn POSITION('a' IN s)}", " position('a' IN s)"},
    {"{fn POWER(a, 2)}", " power(a, 2)"},
    {"{fn QUARTER(d)}", " quarter(d)"},
    {"{fn RADIANS(x)}", " radians(x)"},
    {"{fn RAND(1)}", " rand(1)"},
    {"{fn REPEAT(s, 3)}", " repeat(s, 3)"},
    {"{fn REPLACE(s, 'a', 'b')}", " replace(s, 'a', 'b')"},
    {"{fn RIGHT(s, 2)}", " right(s, 2)"},
    {"{fn ROUND(x, 2)}", " round(x, 2)"},
    {"{fn RTRIM(s)}", " rtrim(s)"},
    {"{fn SECOND(t)}", " second(t)"},
    {"{fn SIGN(x)}", " sign(x)"},
    {"{fn SIN(x)}", " sin(x)"},
    {"{fn SOUNDEX(s)}", " soundex(s)"},
    {"{fn SPACE(3)}", " space(3)"},
    {"{fn SQRT(x)}", " sqrt(x)"},
    {"{fn SUBSTRING(s, 1, 2)}", " substring(s, 1, 2)"},
    {"{fn TAN(x)}", " tan(x)"},
    {"{fn TRUNCATE(x, 1)}", " truncate(x, 1)"},
    {"{fn UCASE(name)}", " ucase(name)"},
    {"{fn USERNAME()}", " user()"},
    {"{fn WEEK(d)}", " week((d),1)"},
    {"{fn YEAR(d)}", " year(d)"},
    {"{FN ucase(x)}", " ucase(x)"},
    // unknown names pass through; CONVERT keeps the value expression
    {"{fn FOO(x)}", " FOO(x)"},
    {"{fn CONVERT(a+1, SQL_INTEGER)}", "a+1"},
    {"{fn convert( f(a, b) , SQL_VARCHAR ) }", " f(a, b) "},
    // outer joins
    {"{oj a LEFT OUTER JOIN b ON a.x = b.x}", " (a LEFT JOIN b ON a.x = b.x) "},
    {"{oj a right outer join b on a.x = b.x}", " (a RIGHT JOIN b ON a.x = b.x) "},
    {"{oj a INNER JOIN b ON a.x = b.x}", " (a INNER JOIN b ON a.x = b.x) "},
    {"{oj t1 full join t2 ON t1.k=t2.k}", " (t1 FULL JOIN t2 ON t1.k=t2.k) "},
    {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.x = b.x} WHERE 1",
     "SELECT * FROM  (a LEFT JOIN b ON a.x = b.x)  WHERE 1"},
    // keywords and commas inside literals are text: quotes stay balanced
    {"{oj t1 INNER JOIN t2 ON t1.c = 'LEFT JOIN '}", " (t1 INNER JOIN t2 ON t1.c = 'LEFT JOIN ') "},
    {"{oj t1 LEFT JOIN t2 ON t1.n = 'x OUTER JOIN y'}",
     " (t1 LEFT JOIN t2 ON t1.n = 'x OUTER JOIN y') "},
    {"{oj t1 LEFT JOIN t2 ON t1.n = ' ON ' AND t1.k = t2.k}",
     " (t1 LEFT JOIN t2 ON t1.n = ' ON ' AND t1.k = t2.k) "},
    {"{fn CONVERT(x, 'a,b')}", "x"},
    {"{fn CONVERT(concat(a, ','), SQL_VARCHAR)}", "concat(a, ',')"},
    // procedure calls
    {"{call p(?)}", "p(#)"},
    {"{call p}", "p"},
    {"{ CALL db.p(?, ?) }", "db.p(#, #) "},
    {"{?=call f(?)}", "f(#)"},
    {"{? = call f}", "f"},
    // LIKE escape character: a backslash is doubled for the server
    {"a LIKE 'x\\_%' {escape '\\'}", "a LIKE 'x\\_%' ESCAPE '\\\\'"},
    {"a LIKE 'x!_%' {escape '!'}", "a LIKE 'x!_%' ESCAPE '!'"},
    // nesting: the inner escape first
    {"{fn ucase({fn lcase(x)})}", " ucase( lcase(x))"},
    {"{fn concat({d '2001-01-01'}, ?)}", " concat(DATE '2001-01-01', #)"},
    {"--*(fn ucase(--*(fn lcase(x)--*))--*)", " ucase( lcase(x))"},
    // what the driver does not translate goes as written: escapes of other
    // keywords (their inner escapes translated, their markers kept), forms
    // that do not fit, an escape left open; a brace that closes nothing
    {"a{bogus 1}b", "a{bogus 1}b"},
    {"SELECT {date '2004-03-05'}", "SELECT {date '2004-03-05'}"},
    {"s = 'axb' {guid '12345678-1234-1234-1234-123456789012'}",
     "s = 'axb' {guid '12345678-1234-1234-1234-123456789012'}"},
    {"{interval 1}", "{interval 1}"},
    {"{xyz ?}", "{xyz #}"},
    {"{xyz {fn ucase(a)}}", "{xyz  ucase(a)}"},
    {"--*(xyz 1--*)", "--*(xyz 1--*)"},
    {"{tsx '2020-01-02 13:14:15'}", "{tsx '2020-01-02 13:14:15'}"},
    {"{dtx '2020-01-02 13:14:15'}", "{dtx '2020-01-02 13:14:15'}"},
    {"{oj a CROSS JOIN b}", "{oj a CROSS JOIN b}"},
    {"{fn CONVERT(a)}", "{fn CONVERT(a)}"},
    {"{?=foo}", "{#=foo}"},
    {"{}", "{}"},
    {"x {fn now()", "x {fn now()"},
    {"x {fn ucase({fn lcase(?)}", "x {fn ucase( lcase(#)"},
    {"x --*(fn now()", "x --*(fn now()"},
    {"x }", "x }"},
    {"x --* y", "x --* y"},
};

TEST_F(ScannerTest, TranslatesEveryEscapeAndScalarFunction) {
  for (const Case &c : kEscapes) {
    Translated t(c.in);
    EXPECT_EQ(t.rc, 0) << c.in;
    EXPECT_EQ(t.text(), c.out) << c.in;
  }
}

// A date, time or timestamp escape whose literal a parameter of the
// escape's type does not take is refused with the state such a parameter
// gets: no literal the type takes 22018 (a time for a date, a date for a
// time), a day the calendar lacks or a field beyond its range 22007, a
// span beyond the server's TIME or a time of day a date would lose 22008;
// a body that is no one literal (an expression, text, an escape or braces
// beside the literal, a second column) 42000. Nothing is translated: no
// field is made up, nothing written is dropped.
TEST_F(ScannerTest, DateTimeEscapesTheReaderRefusesAreRefused) {
  const struct {
    const char *in;
    int rc;
  } cases[] = {
      {"{d '2020.01.02'}", E_CAST_VALUE},
      {"{d '99-01-02'}", E_CAST_VALUE},
      {"{D '2001-02'}", E_CAST_VALUE},
      {"{d '20200102'}", E_CAST_VALUE},
      {"{d ''}", E_CAST_VALUE},
      {"{d 'yesterday'}", E_CAST_VALUE},
      {"{ts '13:14'}", E_CAST_VALUE},
      {"{t '23:59'}", E_CAST_VALUE},
      {"{t '2020-01-02'}", E_CAST_VALUE},
      {"{d '13:14:15'}", E_CAST_VALUE},
      {"{d '2020''01'}", E_CAST_VALUE},
      {"{d ' '}", E_CAST_VALUE},
      {"{d '2020-01-02 13:14:15'}", E_DATE_OVERFLOW},
      {"{t '2020-01-02 13:14:15.5000000001'}", E_DATE_OVERFLOW},
      {"{ts '24:00:00'}", E_DATETIME_FORMAT},
      {"{d '2020-02-30'}", E_DATETIME_FORMAT},
      {"{d '2020-13-01'}", E_DATETIME_FORMAT},
      {"{ts '2021-02-29 00:00:00'}", E_DATETIME_FORMAT},
      {"{ts '2020-01-02 24:00:00'}", E_DATETIME_FORMAT},
      {"{t '10:60:00'}", E_DATETIME_FORMAT},
      {"{t '839:00:00'}", E_DATE_OVERFLOW},
      {"{t '-838:59:59.9999991'}", E_DATE_OVERFLOW},
      {"SELECT {d '2020-01-02' + INTERVAL 1 DAY}", E_SYNTAX},
      {"SELECT {ts '2020-01-02 13:14:15', 7}", E_SYNTAX},
      {"SELECT {ts '2020-01-02 13:14:15' UNION SELECT 1}", E_SYNTAX},
      {"{d '2020-01-02' '2020-01-03'}", E_SYNTAX},
      {"{d CURRENT_DATE }", E_SYNTAX},
      {"{t ? + 1}", E_SYNTAX},
      {"{d \"2020-01-02\"}", E_SYNTAX},
      {"--*(d '1999-12-31')--*)", E_SYNTAX},
      {"SELECT {d '2020-01-02'{ UNION SELECT 1 }}", E_SYNTAX},
      {"{d '2020-01-02'{}}", E_SYNTAX},
      {"{d {} '2020-01-02'}", E_SYNTAX},
      {"{t '23:59:59'{oj x}}", E_SYNTAX},
      {"{d '2020-01-02' {fn now()}}", E_SYNTAX},
      {"{d {call} '2020-01-02'}", E_SYNTAX},
      {"{d '2020-01-02' --*(xyz--*)}", E_SYNTAX},
      {"{d '2020-01-02';}", E_SYNTAX},
      {"{d '2020-01-02' /* c */}", E_SYNTAX},
      {"{d \x07'2020-01-02'}", E_SYNTAX},
      // inside another escape; in a later statement of the text
      {"{fn concat({d '2020.01.02'}, ?)}", E_CAST_VALUE},
      {"SELECT 1; SELECT {t '25:00:00' , 1}", E_SYNTAX},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    Translated t(c.in);
    EXPECT_EQ(t.rc, c.rc);
    EXPECT_EQ(t.ps.translated, nullptr);
    EXPECT_EQ(t.ps.markers, 0);
    char buf[64];
    int32_t len = -1;
    EXPECT_EQ(mys_sql_native(c.in, MysMbcs::None, buf, sizeof buf, &len), c.rc);
  }
}

// Statement text outside escapes: separators, control bytes, literals.
const Case kText[] = {
    {"a;b", "a;\nb"},
    {"a;  ", "a"},
    {"a; ;", "a;\n"},
    {"SELECT 1;{fn now()}", "SELECT 1;\n now()"},
    {"  \t SELECT 1", "SELECT 1"},
    {"a\rb\nc\x07"
     "d",
     "a\nb\nc d"},
    {"'a\x07"
     "b' x",
     "'a\x07"
     "b' x"},
    {"SELECT 'a?', \"b;\" FROM t", "SELECT 'a?', \"b;\" FROM t"},
    {"SELECT 'it''s ?' , ?", "SELECT 'it''s ?' , #"},
    // a backslash escapes the next character inside a literal
    {"SELECT 'it\\'s ?', ?", "SELECT 'it\\'s ?', #"},
    {"SELECT \"a\\\"?\" , ?", "SELECT \"a\\\"?\" , #"},
    {"SELECT 'a\\\\', ?", "SELECT 'a\\\\', #"},
    {"SELECT '{fn now()}'", "SELECT '{fn now()}'"},
    // a '}' inside a literal does not end an escape clause
    {"{fn concat('}', ?)}", " concat('}', #)"},
    {"{fn concat('a\\'}', ?)}", " concat('a\\'}', #)"},
    // an unclosed literal runs to the end
    {"SELECT 'abc ? ;", "SELECT 'abc ? ;"},
};

TEST_F(ScannerTest, ScansLiteralsSeparatorsAndControlBytes) {
  for (const Case &c : kText) {
    Translated t(c.in);
    EXPECT_EQ(t.rc, 0) << c.in;
    EXPECT_EQ(t.text(), c.out) << c.in;
  }
}

TEST_F(ScannerTest, BackslashQuoteSwitchRewritesToDoubledQuotes) {
  mys_sql_set_esc_quote(1);
  const Case cases[] = {
      {"SELECT 'it\\'s', ?", "SELECT 'it''s', #"},
      {"SELECT \"say \\\"hi\\\"\" , ?", "SELECT \"say \"\"hi\"\"\" , #"},
      // the other quote inside a literal needs no doubling
      {"SELECT 'say \\\"hi\\\"', ?", "SELECT 'say \"hi\"', #"},
      {"SELECT 'a\\\\', ?", "SELECT 'a\\\\', #"},
      // the escape character clause keeps its single backslash
      {"a LIKE 'x' {escape '\\'}", "a LIKE 'x' ESCAPE '\\\\'"},
  };
  for (const Case &c : cases) {
    Translated t(c.in);
    EXPECT_EQ(t.text(), c.out) << c.in;
  }
}

// Comments and backquoted identifiers are text: a quote or '?' inside them
// is neither a literal nor a marker, and what follows them is scanned as
// before. An executable comment (/*! */) is statement text.
TEST_F(ScannerTest, CommentsAndQuotedIdentifiersHideQuotesAndMarkers) {
  const Case cases[] = {
      {"SELECT id FROM t /* isn't */ WHERE id = ?", "SELECT id FROM t /* isn't */ WHERE id = #"},
      {"SELECT id FROM t WHERE id = ? -- really?", "SELECT id FROM t WHERE id = # -- really?"},
      {"SELECT 1 # what's this?\nFROM t WHERE a = ?",
       "SELECT 1 # what's this?\nFROM t WHERE a = #"},
      {"SELECT `o'clock`, `a``?` FROM t WHERE b = ?",
       "SELECT `o'clock`, `a``?` FROM t WHERE b = #"},
      // a comment does not open an escape or split the statement
      {"SELECT /* {fn now()}; */ ?", "SELECT /* {fn now()}; */ #"},
      // "--" needs a blank after it to start a comment
      {"SELECT 5--?", "SELECT 5--#"},
      {"SELECT 5 --\t?\n, ?", "SELECT 5 --\t?\n, #"},
      // an unclosed comment runs to the end
      {"SELECT ? /* ?", "SELECT # /* ?"},
      {"SELECT /*! ? */ 1", "SELECT /*! # */ 1"},
      // a backslash inside a backquoted name escapes nothing
      {"SELECT `a\\` FROM t WHERE x = ?", "SELECT `a\\` FROM t WHERE x = #"},
      // quotes inside a literal are not comments
      {"SELECT '/*', ? , '*/'", "SELECT '/*', # , '*/'"},
      {"SELECT '#', ?", "SELECT '#', #"},
  };
  for (const Case &c : cases) {
    Translated t(c.in);
    EXPECT_EQ(t.rc, 0) << c.in;
    EXPECT_EQ(t.text(), c.out) << c.in;
  }
}

// With NO_BACKSLASH_ESCAPES a backslash inside a literal is an ordinary
// character: 'C:\' ends at its quote, so the marker after it stays one.
TEST_F(ScannerTest, NoBackslashEscapesReadsABackslashAsItself) {
  mys_sql_set_esc_quote(1);  // the backslash-quote rewrite does not apply either
  const Case cases[] = {
      {"SELECT * FROM t WHERE s = 'C:\\' AND id = ?",
       "SELECT * FROM t WHERE s = 'C:\\' AND id = #"},
      {"SELECT \"a\\\" , ?", "SELECT \"a\\\" , #"},
      {"SELECT 'it''s\\', ?", "SELECT 'it''s\\', #"},
      {"{fn concat('a\\', ?)}", " concat('a\\', #)"},
      // the {escape} clause's backslash is written once
      {"a LIKE 'x' {escape '\\'}", "a LIKE 'x' ESCAPE '\\'"},
  };
  for (const Case &c : cases) {
    MysParsedSql ps{};
    ASSERT_EQ(mys_sql_translate(&ps, c.in, MysMbcs::None, nullptr, true), 0) << c.in;
    EXPECT_EQ(shown(ps), c.out) << c.in;
    EXPECT_TRUE(ps.flags & MYS_PS_PLAIN_BACKSLASH);
    mys_sql_free(&ps);
  }
  // The same text in an ordinary session: the backslash escapes the quote.
  Translated t("SELECT * FROM t WHERE s = 'C:\\' AND id = ?");
  EXPECT_EQ(t.ps.markers, 0);
}

TEST_F(ScannerTest, ClassifiesStatements) {
  struct K {
    const char *in;
    uint16_t kind, items, flags, markers;
  };
  const K cases[] = {
      {"SELECT * FROM t WHERE a = ?", 1, 1, MYS_PS_STAR | MYS_PS_MARKERS, 1},
      {"SELECT '?', \";\" FROM t", 1, 2, 0, 0},
      {"select a, f(b, c), 'x,y' from t", 1, 3, 0, 0},
      {"select 'it\\'s, x', b from t", 1, 2, 0, 0},
      {"select 'a FROM b', c from t", 1, 2, 0, 0},
      {"((SELECT a,b FROM t))", 1, 2, 0, 0},
      {"SELECT count(*) FROM t", 1, 1, MYS_PS_STAR, 0},
      {"SELECT 1", 1, 0, 0, 0},
      {"SELECTa FROM t", 3, 0, 0, 0},
      {"select a,b\nfrom t", 1, 2, 0, 0},
      {"INSERT INTO t VALUES (?, ?)", 2, 0, MYS_PS_MARKERS, 2},
      {"delete from t", 2, 0, 0, 0},
      {"Replace into t values (1)", 2, 0, 0, 0},
      {"UPDATE t SET a = 1", 2, 0, 0, 0},
      {"(INSERT INTO t VALUES (1))", 3, 0, 0, 0},
      {"CREATE TABLE t (a int)", 3, 0, 0, 0},
      {"{call p(?)}", 3, 0, MYS_PS_CALL | MYS_PS_MARKERS, 1},
      {"{?=call f(?)}", 3, 0, MYS_PS_CALL | MYS_PS_RETCALL | MYS_PS_MARKERS, 2},
      // comments in front, in the select list and quoted names
      {"/* hint */ SELECT a FROM t", 1, 1, 0, 0},
      {"-- note\n# more\nUPDATE t SET a = 1", 2, 0, 0, 0},
      {"SELECT a /* , from */, `x,from` FROM t", 1, 2, 0, 0},
  };
  for (const K &c : cases) {
    Translated t(c.in);
    EXPECT_EQ(t.ps.kind, c.kind) << c.in;
    EXPECT_EQ(t.ps.select_items, c.items) << c.in;
    EXPECT_EQ(t.ps.flags, c.flags) << c.in;
    EXPECT_EQ(t.ps.markers, c.markers) << c.in;
  }
}

TEST_F(ScannerTest, UseNamesThePendingDatabaseOnlyWithARequest) {
  {
    Translated t("USE  mydb  ");
    EXPECT_EQ(t.ps.kind, MYS_KIND_USE);
    ASSERT_NE(t.db, nullptr);
    EXPECT_STREQ(t.db, "mydb");
  }
  {
    Translated t("use mydb", MysMbcs::None, false);
    EXPECT_EQ(t.ps.kind, MYS_KIND_OTHER);
    EXPECT_EQ(t.db, nullptr);
  }
}

TEST_F(ScannerTest, KeepsSourceTextFromFirstNonBlank) {
  Translated t("  \n{fn now()}");
  EXPECT_STREQ(t.ps.source, "{fn now()}");
}

TEST_F(ScannerTest, DataByteOneInsideALiteralIsNotAMarker) {
  Translated t(
      "INSERT INTO t VALUES ('a\x01"
      "b', ?)");
  ASSERT_EQ(t.ps.marker_pos_count, 1);
  EXPECT_EQ(t.ps.markers, 1);
  EXPECT_EQ(t.text(),
            "INSERT INTO t VALUES ('a\x01"
            "b', #)");
  char *q = mys_sql_text_with_qmarks(&t.ps);
  EXPECT_STREQ(q,
               "INSERT INTO t VALUES ('a\x01"
               "b', ?)");
  free(q);
}

TEST_F(ScannerTest, DataByteOneInsideAnEscapeLiteralIsNotAMarker) {
  Translated t("{fn concat('\x01\x02', ?)}");
  ASSERT_EQ(t.ps.marker_pos_count, 1);
  EXPECT_EQ(t.text(), " concat('\x01\x02', #)");
}

TEST_F(ScannerTest, NestingBeyondTheBracketStackIsASyntaxError) {
  std::string deep;
  for (int i = 0; i < 32; ++i) deep += "{fn ucase(";
  deep += "x";
  for (int i = 0; i < 32; ++i) deep += ")}";
  {
    Translated t(deep.c_str());
    EXPECT_EQ(t.rc, 0);
    EXPECT_EQ(t.text().find("ucase( ucase("), 1u);
  }
  std::string deeper = "{" + deep + "}";
  {
    Translated t(deeper.c_str());
    EXPECT_EQ(t.rc, 68);
    EXPECT_EQ(t.ps.translated, nullptr);
  }
  std::string vendor;
  for (int i = 0; i < 40; ++i) vendor += "--*(";
  {
    Translated t(vendor.c_str());
    EXPECT_EQ(t.rc, 68);
  }
  std::string braces(100000, '{');
  {
    Translated t(braces.c_str());
    EXPECT_EQ(t.rc, 68);
  }
}

TEST_F(ScannerTest, MultiByteTrailBytesAreNotSyntax) {
  // 0x95 0x5C is one SJIS character whose trail byte is a backslash: it
  // must not escape the closing quote. GBK 0x81 0x3F would be wrong (0x3F is
  // no GBK trail byte), but 0x81 0x7B ('{') is one character.
  Translated sj("SELECT '\x95\x5C', ?", MysMbcs::Sjis);
  EXPECT_EQ(sj.text(), "SELECT '\x95\x5C', #");
  Translated latin("SELECT '\x95\x5C', ?", MysMbcs::None);
  EXPECT_EQ(latin.ps.marker_pos_count, 0);
  Translated gbk("SELECT \x81\x7B x, ?", MysMbcs::Gbk);
  EXPECT_EQ(gbk.text(), "SELECT \x81\x7B x, #");
  Translated big5("SELECT '\xA4\x5C' {fn now()}", MysMbcs::Big5);
  EXPECT_EQ(big5.text(), "SELECT '\xA4\x5C'  now()");
}

TEST_F(ScannerTest, UnknownEscapeIsLoggedAndGoesAsWritten) {
  kortest::LogCapture log;
  Translated t("a {bogus 1} b");
  EXPECT_EQ(t.text(), "a {bogus 1} b");
  // Its markers stay markers, shown as written.
  Translated m("a {bogus ?} b");
  EXPECT_EQ(m.ps.markers, 1);
  char buf[32];
  int32_t len = 0;
  EXPECT_EQ(mys_sql_native("a {bogus ?} b", MysMbcs::None, buf, sizeof buf, &len), 0);
  EXPECT_STREQ(buf, "a {bogus ?} b");
  EXPECT_NE(log.text().find("unknown escape sequence bogus 1"), std::string::npos) << log.text();
}

TEST_F(ScannerTest, NoScanKeepsTheTextAndHasNoMarkers) {
  MysParsedSql ps{};
  // The previous statement of the same record had markers.
  ASSERT_EQ(mys_sql_translate(&ps, "SELECT ?", MysMbcs::None, nullptr), 0);
  ASSERT_EQ(mys_sql_noscan(&ps, "  {fn now()} ?", nullptr), 0);
  EXPECT_STREQ(ps.translated, "{fn now()} ?");
  EXPECT_STREQ(ps.source, "{fn now()} ?");
  EXPECT_EQ(ps.markers, 0);
  EXPECT_EQ(ps.marker_pos_count, 0);
  EXPECT_EQ(ps.flags & MYS_PS_MARKERS, 0);
  mys_sql_free(&ps);
}

TEST_F(ScannerTest, NativeSqlWritesMarkersBackAndReportsTheFullLength) {
  char buf[64];
  int32_t len = -1;
  EXPECT_EQ(mys_sql_native("SELECT ? FROM t", MysMbcs::None, buf, sizeof buf, &len), 0);
  EXPECT_STREQ(buf, "SELECT ? FROM t");
  EXPECT_EQ(len, 15);
  EXPECT_EQ(mys_sql_native("USE db", MysMbcs::None, buf, sizeof buf, &len), 0);
  EXPECT_STREQ(buf, "USE db");

  EXPECT_EQ(mys_sql_native("{fn ucase(x)}", MysMbcs::None, buf, 4, &len), 19);
  EXPECT_STREQ(buf, " uc");
  EXPECT_EQ(len, 9);
  EXPECT_EQ(mys_sql_native("{fn ucase(x)}", MysMbcs::None, nullptr, 0, &len), 0);
  EXPECT_EQ(len, 9);

  // Lengths are 32-bit: a buffer of 65536 bytes and a longer text.
  std::string big = "SELECT '" + std::string(70000, 'x') + "'";
  std::vector<char> out(65536);
  EXPECT_EQ(mys_sql_native(big.c_str(), MysMbcs::None, out.data(), 65536, &len), 19);
  EXPECT_EQ(len, static_cast<int32_t>(big.size()));
  EXPECT_EQ(strlen(out.data()), 65535u);
  std::vector<char> all(big.size() + 1);
  EXPECT_EQ(mys_sql_native(big.c_str(), MysMbcs::None, all.data(), static_cast<int32_t>(all.size()),
                           &len),
            0);
  EXPECT_EQ(big, all.data());
}

TEST(MbcsNames, MapsTheMultiByteSets) {
  EXPECT_EQ(mys_mbcs_from_name("GBK"), MysMbcs::Gbk);
  EXPECT_EQ(mys_mbcs_from_name("big5"), MysMbcs::Big5);
  EXPECT_EQ(mys_mbcs_from_name("sjis"), MysMbcs::Sjis);
  EXPECT_EQ(mys_mbcs_from_name("cp932"), MysMbcs::Cp932);
  EXPECT_EQ(mys_mbcs_from_name("utf8"), MysMbcs::None);
  EXPECT_EQ(mys_mbcs_from_name(nullptr), MysMbcs::None);
}

}  // namespace
