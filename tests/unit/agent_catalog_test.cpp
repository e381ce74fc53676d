// The catalog's text handling without a server: the foreign-key parser
// over captured CREATE TABLE texts, the routine parser, both kept off the
// application's standard error, the type-name parser, COLUMN_DEF in both
// forms servers give defaults in, the quoting of names and patterns, and
// the SQLTables type-list normaliser; the rows a catalog result is built
// in, SQLColumns against a scripted peer whose reply has the wrong
// columns, and the opening every catalog slot shares.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/api_catalog.h"
#include "drv_mys/m-cat.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-error.h"
#include "drv_mys/m-glob.h"
#include "drv_mys/m-req.h"
#include "drv_mys/myint.h"
#include "fake_server.h"

namespace {

// Writes one line for each column pair, not for each constraint, so a two-column key gives two
// lines that differ in #1 and #2. The rule numbers are ODBC's: 0 cascade, 1 restrict, 2 set null,
// 3 no action, 4 set default.
std::string fks_text(const std::vector<CatFkClause> &fks) {
  std::string out;
  for (const CatFkClause &f : fks)
    out += f.name + ":" + f.column + "->" + f.ref_table + "." + f.ref_column + " u" +
           std::to_string(f.update_rule) + " d" + std::to_string(f.delete_rule) + " #" +
           std::to_string(f.key_seq) + "\n";
  return out;
}

// Each expected text lists the clauses in the order of the CREATE TABLE text. A rule that the
// clause does not name comes out as 1 (restrict): the first case has ON DELETE CASCADE only and
// gives "u1 d0" on both of its lines. Doubled backticks are folded to one, and the database part
// of a qualified reference is dropped.
TEST(CatalogForeignKeyParser, CapturedCreateTableTexts) {
  struct Case {
    const char *what;
    const char *text;
    const char *expected;
  } cases[] = {
      {"two columns, delete cascade, no update rule",
       "CREATE TABLE `c` (\n  `a` int(11) DEFAULT NULL,\n  `b` int(11) DEFAULT NULL,\n"
       "  KEY `k` (`a`,`b`),\n  CONSTRAINT `f1` FOREIGN KEY (`a`, `b`) REFERENCES `p` (`x`, `y`) "
       "ON DELETE CASCADE\n) ENGINE=InnoDB",
       "f1:a->p.x u1 d0 #1\nf1:b->p.y u1 d0 #2\n"},
      {"every rule word",
       "CREATE TABLE t (\n CONSTRAINT f FOREIGN KEY (a) REFERENCES p (x) ON DELETE SET NULL ON "
       "UPDATE CASCADE,\n CONSTRAINT g FOREIGN KEY (b) REFERENCES p (y) ON DELETE NO ACTION ON "
       "UPDATE RESTRICT,\n CONSTRAINT h FOREIGN KEY (c) REFERENCES p (z) ON UPDATE SET DEFAULT\n)",
       "f:a->p.x u0 d2 #1\ng:b->p.y u1 d3 #1\nh:c->p.z u4 d1 #1\n"},
      {"awkward names come back whole",
       "CREATE TABLE `it's` (\n  CONSTRAINT `fk ``q`` ünï` FOREIGN KEY (`col ``1`, `çol`) "
       "REFERENCES `par-ent x` (`id 1`, `ïd`)\n)",
       "fk `q` ünï:col `1->par-ent x.id 1 u1 d1 #1\nfk `q` ünï:çol->par-ent x.ïd u1 d1 #2\n"},
      {"a database-qualified reference names its table",
       "CREATE TABLE o (CONSTRAINT `fk other` FOREIGN KEY (`pid`) REFERENCES `kor_cat1`.`parent` "
       "(`id`))",
       "fk other:pid->parent.id u1 d1 #1\n"},
      {"clauses inside comments and strings are not clauses",
       "CREATE TABLE t (\n  a int COMMENT 'CONSTRAINT x FOREIGN KEY (a) REFERENCES p (b)',\n"
       "  /* CONSTRAINT y FOREIGN KEY (a) REFERENCES q (b) */\n"
       "  -- CONSTRAINT z FOREIGN KEY (a) REFERENCES r (b)\n"
       "  CONSTRAINT real1 FOREIGN KEY (a) REFERENCES s (b)\n)",
       "real1:a->s.b u1 d1 #1\n"},
      {"an escaped quote inside a comment string",
       "CREATE TABLE t (a int COMMENT 'it\\'s CONSTRAINT q FOREIGN KEY (a) REFERENCES p (b)', "
       "CONSTRAINT ok FOREIGN KEY (a) REFERENCES p (b))",
       "ok:a->p.b u1 d1 #1\n"},
      {"a clause without REFERENCES is skipped",
       "CREATE TABLE t (CONSTRAINT bad FOREIGN KEY (a),\n CONSTRAINT good FOREIGN KEY (a) "
       "REFERENCES p (b))",
       "good:a->p.b u1 d1 #1\n"},
      {"no foreign keys", "CREATE TABLE t (a int PRIMARY KEY, UNIQUE KEY u (a))", ""},
  };
  for (const Case &c : cases) {
    std::vector<CatFkClause> fks;
    // The true says that backslashes escape inside strings; without it the case with the escaped
    // quote would end its comment string too early.
    EXPECT_EQ(cat_parse_create_table(c.text, true, &fks), 0) << c.what;
    EXPECT_EQ(fks_text(fks), c.expected) << c.what;
  }
}

// Clause a is complete and stays in the list. Clause b has two columns against one referenced
// column, which ends the parse with 15, so the well-formed clause c after it is never added.
TEST(CatalogForeignKeyParser, ListsOfDifferentLengthsStopTheTable) {
  std::vector<CatFkClause> fks;
  EXPECT_EQ(cat_parse_create_table("CREATE TABLE t (CONSTRAINT a FOREIGN KEY (x) REFERENCES p (y), "
                                   "CONSTRAINT b FOREIGN KEY (x, z) REFERENCES p (y), "
                                   "CONSTRAINT c FOREIGN KEY (x) REFERENCES p (y))",
                                   true, &fks),
            15);
  EXPECT_EQ(fks_text(fks), "a:x->p.y u1 d1 #1\n");
}

TEST(CatalogForeignKeyParser, BackslashesFollowTheServerMode) {
  // With NO_BACKSLASH_ESCAPES the string ends at the second quote, and
  // the clause after it is read.
  const char *text =
      "CREATE TABLE t (a int COMMENT 'x\\', CONSTRAINT f FOREIGN KEY (a) "
      "REFERENCES p (b))";
  std::vector<CatFkClause> with, without;
  cat_parse_create_table(text, true, &with);
  cat_parse_create_table(text, false, &without);
  // With escapes on, the quote after the backslash belongs to the string. No other quote follows,
  // so the string runs to the end of the text and swallows the clause.
  EXPECT_EQ(fks_text(with), "");
  EXPECT_EQ(fks_text(without), "f:a->p.b u1 d1 #1\n");
}

// Writes a line for each parameter as direction, name and type in brackets. The directions are
// ODBC's parameter kinds: 1 input, 2 input and output, 4 output, 5 return value. A return value
// has no name, hence the two blanks after the 5 in the expected text.
std::string params_text(const std::vector<CatRoutineParam> &ps) {
  std::string out;
  for (const CatRoutineParam &p : ps)
    out += std::to_string(p.direction) + " " + p.name + " [" + p.type_text + "]\n";
  return out;
}

// The type text is kept as written, with its length, CHARSET and COLLATE, but stops before a
// routine attribute such as DETERMINISTIC. Commas split the list only outside parentheses, strings
// and comments: DECIMAL(10,2) and ENUM('a,b','c') stay whole, and the "fake" parameter behind the
// dashes is not seen.
TEST(CatalogRoutineParser, CapturedCreateTexts) {
  struct Case {
    const char *what;
    const char *text;
    bool function;
    const char *expected;
  } cases[] = {
      {"every direction; a comma inside a type does not split",
       "CREATE DEFINER=`root`@`localhost` PROCEDURE `p_out`(IN a INT, OUT b DECIMAL(10,2), "
       "INOUT c VARCHAR(20))\nBEGIN SET b = a; END",
       false, "1 a [INT]\n4 b [DECIMAL(10,2)]\n2 c [VARCHAR(20)]\n"},
      {"no direction is input; quoted names with blanks and quotes",
       "CREATE PROCEDURE `db`.`p q`(x int(11) unsigned, `a ``b` varchar(8) CHARSET utf8mb4 "
       "COLLATE utf8mb4_bin, \"d\" ENUM('a,b','c')) SELECT 1",
       false,
       "1 x [int(11) unsigned]\n1 a `b [varchar(8) CHARSET utf8mb4 COLLATE utf8mb4_bin]\n"
       "1 d [ENUM('a,b','c')]\n"},
      {"a function's value comes first, unnamed",
       "CREATE DEFINER=`u`@`%` FUNCTION `f'q`(`d t` DATE) RETURNS varchar(30) CHARSET utf8mb4 "
       "DETERMINISTIC\nRETURN CONCAT('d', `d t`)",
       true, "5  [varchar(30) CHARSET utf8mb4]\n1 d t [DATE]\n"},
      {"no parameters", "CREATE PROCEDURE p()\nBEGIN END", false, ""},
      {"comments inside the list",
       "CREATE PROCEDURE p(/* (x) */ IN a INT -- , fake INT\n, OUT b DOUBLE) BEGIN END", false,
       "1 a [INT]\n4 b [DOUBLE]\n"},
  };
  for (const Case &c : cases) {
    std::vector<CatRoutineParam> ps;
    EXPECT_EQ(cat_parse_routine_params(c.text, c.function, true, &ps), 0) << c.what;
    EXPECT_EQ(params_text(ps), c.expected) << c.what;
  }
  // Two texts that must fail: a procedure without a parameter list, and a function without
  // RETURNS, whose first row could not be built.
  std::vector<CatRoutineParam> ps;
  EXPECT_NE(cat_parse_routine_params("CREATE PROCEDURE p BEGIN END", false, true, &ps), 0);
  EXPECT_NE(cat_parse_routine_params("CREATE FUNCTION f(a INT) BEGIN END", true, true, &ps), 0);
}

// Texts the parsers cannot read are failures of the catalog call, never
// lines on the application's standard error.
TEST(CatalogParsers, FailuresWriteNothingToStandardError) {
  // An array rather than a pointer to a literal, since mkstemp writes the chosen name over the
  // X's.
  char path[] = "/tmp/kor-cat-stderr-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Whatever stdio still holds goes to the real standard error before descriptor 2 is switched;
  // otherwise it would land in the file and count as the parsers' output.
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(fd, 2);
  std::vector<CatRoutineParam> ps;
  std::vector<CatFkClause> fks;
  // The results are only stored while descriptor 2 points at the file. They are checked once it is
  // restored, so nothing but the parsers writes there.
  const int routine = cat_parse_routine_params("CREATE PROCEDURE p BEGIN END", false, true, &ps);
  const int function =
      cat_parse_routine_params("CREATE FUNCTION f(a INT) BEGIN END", true, true, &ps);
  const int body = cat_parse_routine_params("", false, true, &ps);
  const int keys = cat_parse_create_table(
      "CREATE TABLE t (CONSTRAINT b FOREIGN KEY (x, z) REFERENCES p (y))", true, &fks);
  // A type name that the parser maps to long binary, as it does other spatial types; this path
  // must be silent too.
  const CatTypeInfo odd = cat_parse_typename("multilinestring", false);
  // Text the parsers left in stdio's buffer has to reach the file before descriptor 2 goes back.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  char buf[256] = "";
  // Descriptor 2 shared its file offset with fd, so a plain read would start behind anything
  // written; pread starts at 0. The zeroed buffer keeps a last byte free, so buf is a terminated
  // string for the failure message.
  const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  close(fd);
  std::remove(path);
  EXPECT_NE(routine, 0);
  EXPECT_NE(function, 0);
  EXPECT_NE(body, 0);
  EXPECT_NE(keys, 0);
  EXPECT_EQ(odd.sql_type, SQL_LONGVARBINARY);
  EXPECT_EQ(n, 0) << buf;
}

// Each row gives the type text and the catalog columns expected for it. A wide client gets the W
// types and two bytes a character: varchar(30) has size 30 and 60 octets. An enum is as long as
// its longest member, and a set as long as all members with their commas: 'x' and 'y''z' give 1 +
// 1 + 3 = 5. Fractional seconds add a point and their digits, so datetime(6) is 19 + 1 + 6 = 26
// and time(3) is 8 + 1 + 3 = 12.
TEST(CatalogTypeNames, TheServersTypeTexts) {
  // Without a connection a wide client's results are in utf8mb4 (4 bytes a
  // character at most), a narrow client's in a single-byte set; sizes are
  // those a column of the type gets.
  constexpr int32_t N = kCatNone;
  struct Case {
    const char *text;
    bool wide;
    const char *name;
    // The numbers stand in the order of the checks in the loop, with N for a column that is NULL.
    // For dates and times sql_data is the general code 9 and sub tells them apart: 1 date, 2 time,
    // 3 timestamp.
    int32_t sql, size, buffer, digits, sql_data, sub, octets, radix;
  } cases[] = {
      {"int(10) unsigned", false, "integer", 4, 10, 4, 0, 4, N, N, 10},
      {"int", false, "integer", 4, 10, 4, 0, 4, N, N, 10},
      {"mediumint(8) unsigned", false, "mediumint", 4, 10, 4, 0, 4, N, N, 10},
      {"smallint(6)", false, "smallint", 5, 5, 2, 0, 5, N, N, 10},
      {"tinyint(1)", false, "tinyint", -6, 3, 1, 0, -6, N, N, 10},
      {"bigint(20)", false, "bigint", -5, 19, 8, 0, -5, N, N, 10},
      {"bigint(20) unsigned", false, "bigint unsigned", -5, 20, 8, 0, -5, N, N, 10},
      {"bigint(20) unsigned zerofill", false, "bigint", -5, 20, 8, 0, -5, N, N, 10},
      {"decimal(10,2)", false, "decimal", 3, 10, 12, 2, 3, N, N, 10},
      {"decimal(10,0) unsigned", false, "decimal", 3, 10, 12, 0, 3, N, N, 10},
      {"float", false, "float", 7, 7, 4, N, 7, N, N, 10},
      {"double(10,2)", false, "double", 8, 15, 8, N, 8, N, N, 10},
      {"double unsigned", false, "double", 8, 15, 8, N, 8, N, N, 10},
      {"year(4)", false, "year", 5, 5, 2, 0, 5, N, N, 10},
      {"varchar(30)", false, "varchar", 12, 30, 30, N, 12, N, 30, N},
      {"varchar(30)", true, "varchar", -9, 30, 60, N, -9, N, 60, N},
      {"char(3)", true, "char", -8, 3, 6, N, -8, N, 6, N},
      {"tinytext", true, "text", -10, 255, 510, N, -10, N, 510, N},
      {"longtext", false, "text", -1, 2147483647, 2147483647, N, -1, N, 2147483647, N},
      {"enum('a','bcd')", false, "enum", 1, 3, 3, N, 1, N, 3, N},
      {"set('x','y''z')", true, "set", -8, 5, 10, N, -8, N, 10, N},
      {"timestamp", false, "timestamp", 93, 19, 16, 0, 9, 3, N, N},
      {"datetime(6)", false, "datetime", 93, 26, 16, 6, 9, 3, N, N},
      {"date", false, "date", 91, 10, 6, N, 9, 1, N, N},
      {"time", false, "time", 92, 8, 6, 0, 9, 2, N, N},
      {"time(3)", false, "time", 92, 12, 6, 3, 9, 2, N, N},
      {"varchar(8) binary", false, "varbinary", -3, 8, 8, N, -3, N, 8, N},
      {"varbinary(16)", false, "varbinary", -3, 16, 16, N, -3, N, 16, N},
      {"binary(4)", true, "binary", -2, 4, 4, N, -2, N, 4, N},
      {"blob", true, "blob", -4, 65535, 65535, N, -4, N, 65535, N},
      {"longblob", false, "blob", -4, 2147483647, 2147483647, N, -4, N, 2147483647, N},
      // BIT(1) is a truth value, wider BITs are bytes; spatial types are
      // bytes of any length.
      {"bit(1)", false, "bit", -7, 1, 1, 0, -7, N, N, N},
      {"bit(12)", false, "bit", -2, 2, 2, N, -2, N, 2, N},
      {"geometry", false, "geometry", -4, 2147483647, 2147483647, N, -4, N, 2147483647, N},
      {"point", true, "point", -4, 2147483647, 2147483647, N, -4, N, 2147483647, N},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.wide ? " wide" : ""));
    CatTypeInfo t = cat_parse_typename(c.text, c.wide);
    // The name is not always the server's word: int is reported as integer, and tinytext and
    // longtext both as text. "unsigned" stays in the name of bigint(20) unsigned, but not once
    // zerofill follows it; the size is 20 in both.
    EXPECT_EQ(t.type_name, c.name);
    EXPECT_EQ(t.sql_type, c.sql);
    EXPECT_EQ(t.column_size, c.size);
    EXPECT_EQ(t.buffer_length, c.buffer);
    EXPECT_EQ(t.decimal_digits, c.digits);
    EXPECT_EQ(t.sql_data_type, c.sql_data);
    EXPECT_EQ(t.datetime_sub, c.sub);
    EXPECT_EQ(t.char_octet_length, c.octets);
    EXPECT_EQ(t.radix, c.radix);
  }
}

// COLUMN_DEF from both forms a server gives defaults in: MariaDB's (from
// 10.2.7, literals quoted already) and the plain value of MySQL and older
// MariaDB, where NULL is both "NULL" and "none".
TEST(CatalogColumnDefaults, BothFormsOfTheServersDefault) {
  // The sentinel has to differ from every default in the table, because an empty string and the
  // text NULL are real defaults here.
  const std::string none = "\x01";  // stands for a NULL COLUMN_DEFAULT
  // The same server text can mean different things. "NULL" is the null default in the quoted form,
  // but in the plain form it is a four-letter string and becomes 'NULL'. In the plain form a
  // missing default gives NULL for a nullable column and no COLUMN_DEF for one that is NOT NULL.
  struct Case {
    const char *type_text;
    std::string server;
    bool nullable;
    // DEFAULT_GENERATED marks the default as an expression, so concat('a','b') stays unquoted
    // although the column is a varchar.
    const char *extra;
    bool server_quotes;
    const char *want;  // null: COLUMN_DEF is NULL
  } cases[] = {
      {"varchar(5)", "'x''y'", true, "", true, "'x''y'"},
      {"varchar(5)", "NULL", true, "", true, "NULL"},
      {"varchar(5)", none, false, "", true, nullptr},
      {"timestamp", "current_timestamp()", false, "", true, "current_timestamp()"},
      {"varchar(5)", "x'y", true, "", false, "'x''y'"},
      {"varchar(5)", "NULL", true, "", false, "'NULL'"},
      {"varchar(5)", "", true, "", false, "''"},
      {"varchar(5)", none, true, "", false, "NULL"},
      {"varchar(5)", none, false, "", false, nullptr},
      {"int(11)", "42", false, "", false, "42"},
      {"decimal(5,2)", "1.50", true, "", false, "1.50"},
      {"date", "2024-02-29", true, "", false, "'2024-02-29'"},
      {"timestamp", "CURRENT_TIMESTAMP", false, "on update CURRENT_TIMESTAMP", false,
       "CURRENT_TIMESTAMP"},
      {"datetime(3)", "CURRENT_TIMESTAMP(3)", false, "", false, "CURRENT_TIMESTAMP(3)"},
      {"bit(1)", "b'1'", true, "", false, "b'1'"},
      {"bit(12)", "b'101'", true, "", false, "b'101'"},
      {"varbinary(4)", "ab", true, "", false, "'ab'"},
      {"int(11)", "(1 + 1)", true, "DEFAULT_GENERATED", false, "(1 + 1)"},
      {"varchar(20)", "concat('a','b')", true, "DEFAULT_GENERATED", false, "concat('a','b')"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.type_text) + " " + c.server + (c.server_quotes ? " quoted" : ""));
    // In the plain form the column's type decides on the quotes: 42 for an int stays bare, while
    // 2024-02-29 for a date gets them. CURRENT_TIMESTAMP on a timestamp or datetime column stays
    // bare too.
    const ColDesc d = cat_describe_type_text(c.type_text, false);
    // A start value that no case expects, so a call that answers true without writing out is
    // noticed.
    std::string out = "unset";
    const bool has = cat_column_default(c.server == none ? nullptr : &c.server, c.nullable, c.extra,
                                        d, c.server_quotes, &out);
    EXPECT_EQ(has, c.want != nullptr);
    if (c.want) {
      EXPECT_EQ(out, c.want);
    }
  }
}

TEST(CatalogQuoting, NamesAndPatterns) {
  EXPECT_EQ(cat_ident("a`b"), "`a``b`");
  // The whole text becomes one quoted name, so SQL inside a table name is never read as SQL.
  EXPECT_EQ(cat_ident("t WHERE (select 1) > 0"), "`t WHERE (select 1) > 0`");
  // Wildcards and the backslash are escaped, so a LIKE with the result matches this one name only.
  EXPECT_EQ(cat_like_exact("a_b%c\\d"), "a\\_b\\%c\\\\d");
  // Only a backslash before _, % or another backslash is removed; the one in \d stays.
  EXPECT_EQ(cat_unescape("a\\_b\\%c\\d\\\\e"), "a_b%c\\d\\e");
  // 2 is the pattern that matches everything, 1 a text with a live wildcard, and 0 a plain name.
  // An escaped wildcard does not count, and neither does a null pointer.
  EXPECT_EQ(cat_pattern_kind("%"), 2);
  EXPECT_EQ(cat_pattern_kind("a_b"), 1);
  EXPECT_EQ(cat_pattern_kind("a\\_b"), 0);
  EXPECT_EQ(cat_pattern_kind("ab%"), 1);
  EXPECT_EQ(cat_pattern_kind(nullptr), 0);

  // With no protocol client attached there is no server status to ask, and backslashes are then
  // doubled.
  MysConn c{};
  EXPECT_EQ(cat_literal(&c, "it's a\\_b"), "'it''s a\\\\_b'");
  io_conn io{};  // the session's last status: NO_BACKSLASH_ESCAPES
  io.server_status = SERVER_STATUS_NO_BACKSLASH_ESCAPES;
  c.io = &io;
  // Only the backslash follows the mode: it stays single here, while the quote is doubled in both.
  EXPECT_EQ(cat_literal(&c, "it's a\\_b"), "'it''s a\\_b'");
}

// The pattern must cover the whole name, so an empty pattern matches the empty name only. fold
// makes letters compare without case, and _ stands for one UTF-8 character, not one byte. The last
// pattern can only fail: a matcher that retried every split of the a's among its % signs would
// take far too long, so the case also guards the running time.
TEST(CatalogQuoting, LikePatternsMatchNames) {
  struct Case {
    const char *pattern, *name;
    bool fold, match;
  } cases[] = {
      {"%", "", false, true},
      {"", "", false, true},
      {"", "a", false, false},
      {"a_b", "axb", false, true},
      {"a\\_b", "axb", false, false},
      {"a\\_b", "a_b", false, true},
      {"a\\\\\\_b", "a\\_b", false, true},  // a\\\_b: the name a\_b
      {"p%", "p_out", false, true},
      {"%out", "p_out", false, true},
      {"%o%t%", "p_out", false, true},
      {"%x%", "p_out", false, false},
      {"B%", "b1", true, true},
      {"B%", "b1", false, false},
      {"_", "\xC3\xA7", false, true},  // one character of two bytes
      {"__", "\xC3\xA7", false, false},
      {"%a%a%a%a%a%a%a%a%a%b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       false, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cat_like_match(c.pattern, c.name, c.fold), c.match) << c.pattern << " " << c.name;
}

// Items get quotes when they have none, and the blanks around them go. A list already quoted comes
// back as it was, a list of blanks gives one empty item, and one that starts with % is cut to that
// sign. A null list gives null, not an empty text.
TEST(CatalogTableTypes, QuotedListsAndLookups) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"TABLE, VIEW", "'TABLE','VIEW'"},
      {"'TABLE','VIEW'", "'TABLE','VIEW'"},
      {"SYSTEM TABLE", "'SYSTEM TABLE'"},
      {"   ", "''"},
      {"%abc", "%"},
      {"", ""},
  };
  for (const Case &c : cases) {
    // The result is the caller's to release with free(), which is why the null check is fatal
    // before it is read.
    char *q = TableTypeQuote(c.in);
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, c.out) << c.in;
    std::free(q);
  }
  EXPECT_EQ(TableTypeQuote(nullptr), nullptr);
  // The case where the output grows most: 30 commas separate 31 empty items, which makes 31 * 2
  // quotes + 30 commas = 92 characters, the same as 2 + 30 * 3.
  const std::string commas(30, ',');
  char *q = TableTypeQuote(commas.c_str());
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::string(q).size(), 2 + 30 * 3u);
  std::free(q);
  // The answer counts items from 1, and 0 means not found. The blank after the comma does not
  // matter, and 'VIEWS' must not pass for 'VIEW'.
  EXPECT_EQ(TableTypeFind("'TABLE', 'VIEW'", "'VIEW'"), 2);
  EXPECT_EQ(TableTypeFind("'TABLE','VIEWS'", "'VIEW'"), 0);
  EXPECT_EQ(TableTypeFind(nullptr, "'VIEW'"), 0);
}

}  // namespace

TEST(CatalogQuoting, PlainTextsAndTextsThatNeedEscapes) {
  // Printable ASCII without a quote or backslash is its own literal; every
  // other byte goes through the connection's escaping, in either mode.
  struct Case {
    // A std::string, since cat_literal takes its text with a length; the two expected literals are
    // plain C strings.
    std::string text;
    const char *escaped, *plain;  // with backslash escapes, and without
  } cases[] = {
      {"kor_bench_cat", "'kor_bench_cat'", "'kor_bench_cat'"},
      {"", "''", "''"},
      {"a b~!@#$%^&*()_+{}|:\"<>?`-=[];,./", "'a b~!@#$%^&*()_+{}|:\"<>?`-=[];,./'",
       "'a b~!@#$%^&*()_+{}|:\"<>?`-=[];,./'"},
      {"o'x", "'o''x'", "'o''x'"},
      {"a\\b", "'a\\\\b'", "'a\\b'"},
      {"tab\there", "'tab\\there'", "'tab\there'"},
      {"line\nend\r", "'line\\nend\\r'", "'line\nend\r'"},
      {"ctrl\x1A", "'ctrl\\Z'", "'ctrl\x1A'"},
      {"\x7F", "'\x7F'", "'\x7F'"},
      {"\xC3\xA7", "'\xC3\xA7'", "'\xC3\xA7'"},
  };
  MysConn c{};
  io_conn io{};
  // The loop switches the mode through io.server_status, so one connection record serves both
  // modes.
  c.io = &io;
  for (const Case &k : cases) {
    io.server_status = 0;
    EXPECT_EQ(cat_literal(&c, k.text), k.escaped) << k.text;
    // The body is the literal without its outer quotes; adding them back must give the same text,
    // so the two functions cannot drift apart.
    EXPECT_EQ("'" + cat_literal_body(&c, k.text) + "'", k.escaped) << k.text;
    io.server_status = SERVER_STATUS_NO_BACKSLASH_ESCAPES;
    // Without backslash escapes a control character stays as its raw byte: a tab is the two
    // characters \t in the escaped form and one byte here. Bytes such as 0x7F and the UTF-8 pair
    // are unchanged in both.
    EXPECT_EQ(cat_literal(&c, k.text), k.plain) << k.text;
  }
}

TEST(CatalogRows, TextsOfEveryShortLengthKeepEachByte) {
  // Every length around the short copies (0 to 40 bytes), each byte
  // different from its neighbours, texts side by side in the block.
  CatTable t(2);
  // The bytes run from 33 to 122, so none is zero and c_str() below passes the whole text. The
  // step of 7 makes neighbours differ: with salt 0 the first bytes are 33, 40 and 47. A byte
  // copied to the wrong place therefore shows.
  auto text_of = [](size_t n, size_t salt) {
    std::string s;
    for (size_t k = 0; k < n; ++k) s += char(33 + (k * 7 + salt) % 90);
    return s;
  };
  for (size_t n = 0; n <= 40; ++n) {
    // The two columns use the two ways to add a text, std::string here and a C string next. Their
    // lengths run against each other, 0 beside 40 up to 40 beside 0. The second cell completes the
    // row, so 41 passes make 41 rows.
    t.Text(text_of(n, n));
    t.Text(text_of(40 - n, n + 1).c_str());
  }
  ASSERT_EQ(t.rows(), 41u);
  for (size_t n = 0; n <= 40; ++n) {
    uint32_t len = 0;
    const char *p = t.text(n, 0, &len);
    ASSERT_EQ(std::string(p, len), text_of(n, n)) << n;
    // Each text in the block is followed by a zero byte that len does not count.
    ASSERT_EQ(p[len], '\0') << n;
    p = t.text(n, 1, &len);
    ASSERT_EQ(std::string(p, len), text_of(40 - n, n + 1)) << n;
    ASSERT_EQ(p[len], '\0') << n;
  }
}

TEST(CatalogRows, TextsAndNumbersSurviveTheBlocksGrowing) {
  // No room reserved: the cells and the texts move several times while
  // rows are added; every cell reads back as it was added.
  CatTable t(3);
  // Lengths run from 0 to 299 and start again, so empty, short and long texts follow each other;
  // the letter changes with each row, so a cell that points into another row's text is noticed.
  auto text_of_row = [](size_t i) { return std::string(i % 300, char('a' + i % 26)); };
  const size_t rows = 2000;
  for (size_t i = 0; i < rows; ++i) {
    t.Text(text_of_row(i));
    // Every seventh row has a null in the number column, so both kinds share a column and each
    // cell has to keep its own.
    if (i % 7 == 0)
      t.Null();
    else
      t.Int(int64_t(i) * 1000003);
    // An empty text with its length given; it is a text of length 0, not a null, and is read back
    // as such below.
    t.Text("", 0);
  }
  ASSERT_EQ(t.rows(), rows);
  for (size_t i = 0; i < rows; ++i) {
    uint32_t n = 0;
    const char *p = t.text(i, 0, &n);
    ASSERT_EQ(std::string(p, n), text_of_row(i)) << i;
    ASSERT_EQ(p[n], '\0') << i;
    ASSERT_EQ(t.kind(i, 1), i % 7 == 0 ? CatValue::kNull : CatValue::kInt) << i;
    // The number is only read where the cell holds one.
    if (i % 7) {
      ASSERT_EQ(t.num(i, 1), int64_t(i) * 1000003) << i;
    }
    p = t.text(i, 2, &n);
    ASSERT_EQ(n, 0u) << i;
    ASSERT_EQ(*p, '\0') << i;
  }
  // The texts reach 299 characters, but the value reported stops at kCellChars.
  EXPECT_EQ(t.longest(0), CatTable::kCellChars) << "the longest text is capped";
  // A fixed width whatever the values are; the smallest 64-bit integer takes 20 characters with
  // its sign.
  EXPECT_EQ(t.longest(1), 20) << "a number counts 20";
  EXPECT_EQ(t.longest(2), 1) << "at least 1";

  // Rows dropped after a failure: the next row starts at the first column
  // again, and the rows kept are untouched.
  t.truncate(1000);
  ASSERT_EQ(t.rows(), 1000u);
  t.Text("again");
  t.Int(7);
  t.Null();
  ASSERT_EQ(t.rows(), 1001u);
  uint32_t n = 0;
  const char *p = t.text(1000, 0, &n);
  EXPECT_EQ(std::string(p, n), "again");
  EXPECT_EQ(t.num(1000, 1), 7);
  EXPECT_EQ(t.kind(1000, 2), CatValue::kNull);
  // The last row kept by truncate, right next to the new one. 999 % 300 = 99, so its text is 99
  // letters long, and a new text written too early in the block would damage it.
  p = t.text(999, 0, &n);
  EXPECT_EQ(std::string(p, n), text_of_row(999));
}

// The agent's record of a connection, its protocol client's messages going
// to the record's list; connected or not, as the case needs.
MysConn *NewAgentConn() {
  // The memory is zeroed, so the flags and the error list start empty. The tests give the record
  // back with mys_conn_free, after its table entry is removed.
  MysConn *conn = static_cast<MysConn *>(std::calloc(1, sizeof(MysConn)));
  conn->io = io_conn_new(nullptr);
  io_set_owner(conn->io, &conn->errors);
  return conn;
}

// Enters the record in the agent's connection table (an ODBC 3
// connection) and makes a request on it.
void EnterAgentConn(MysConn *conn, uint32_t *handle, DRV_Handle *req) {
  // A failed ASSERT leaves only this helper, so the callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop as well.
  ASSERT_EQ(htab_alloc(&mys_conn_table, handle, conn), 0);
  conn->handle = *handle;
  conn->odbc_version = 3;
  // The request is made from the handle, so the record must be in the table first.
  ASSERT_EQ(DRV_AllocStmt(*handle, req), 0);
}

// SQLColumns reads the reply's cells by position: a reply of other than
// the columns it asked for (a server that rewrote the query, a proxy) fails
// the call instead of giving shifted rows.
constexpr uint16_t kCaps = CLIENT_LONG_FLAG | CLIENT_CONNECT_WITH_DB | CLIENT_PROTOCOL_41 |
                           CLIENT_TRANSACTIONS | CLIENT_SECURE_CONNECTION;

TEST(CatalogColumnsReply, AReplyOfOtherThanFourteenColumnsFails) {
  // One column fewer and one more than the fourteen asked for, so a check for too few alone would
  // not pass.
  for (const int columns : {13, 15}) {
    SCOPED_TRACE(columns);
    kortest::FakeServer s;
    // The script alternates between what the server sends and what it waits for: greeting, login,
    // OK, then the query.
    s.packet(0,
             kortest::FakeServer::handshake("5.5.5-10.11.6-MariaDB", kCaps, kortest::kFakeScramble))
        .expect()
        .packet(2, kortest::FakeServer::ok())
        .expect();  // the SQLColumns query
    // The query is packet 0, so the reply starts at 1. With 13 columns the count is packet 1, the
    // definitions are 2 to 14, their end marker 15, the row 16 and the last marker 17.
    uint8_t seq = 1;
    s.packet(seq++, kortest::FakeServer::lenc(uint64_t(columns)));
    for (int i = 0; i < columns; ++i)
      s.packet(seq++, kortest::FakeServer::column("c" + std::to_string(i), 253, 0, 64, 0, 33, ""));
    s.packet(seq++, kortest::FakeServer::eof());
    std::string row;
    // Apart from the number of its columns the reply is well formed, with one row that has a cell
    // for each column. The failure can thus come only from the column check.
    for (int i = 0; i < columns; ++i) row += kortest::FakeServer::lenc_str(i == 3 ? "1" : "x");
    s.packet(seq, row);
    s.packet(uint8_t(seq + 1), kortest::FakeServer::eof());
    s.start();

    DRV_Handle env = 0;
    ASSERT_EQ(DRV_AllocEnv(nullptr, &env), 0);
    MysConn *conn = NewAgentConn();
    // The script has to be running by now, since connecting reads the greeting and waits for the
    // OK.
    ASSERT_EQ(io_connect(conn->io, "127.0.0.1", s.port(), nullptr, "user", "pw"), 0);
    uint32_t handle = 0;
    DRV_Handle req = 0;
    ASSERT_NO_FATAL_FAILURE(EnterAgentConn(conn, &handle, &req));

    CatalogArgs args{};
    args.text[CAT_ARG_CATALOG] = "db";
    args.text[CAT_ARG_TABLE] = "t";
    args.text[CAT_ARG_COLUMN] = "%";
    EXPECT_EQ(DRV_DDColumns(req, &args), E_GENERAL);
    // Waits until the server has gone through its script, so received() is complete when it is
    // read.
    ASSERT_TRUE(s.wait());
    // The query is the last thing the client sent, after its login.
    const std::string query = s.received().back();
    EXPECT_NE(query.find("INFORMATION_SCHEMA.COLUMNS"), std::string::npos) << query;
    MysRequest *r = mys_req_lookup(req);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->h.errors.head, nullptr) << "the failure has a message";
    EXPECT_FALSE(r->h.flags & MYSREQ_RESULT_OPEN) << "no result is left open";

    // Taken down from the inside out: the request first, then the table entry, the connection and
    // the environment.
    DRV_FreeStmt(req);
    htab_free(&mys_conn_table, handle);
    mys_conn_free(conn);
    DRV_FreeEnv(env);
  }
}

// Every catalog slot opens the same way, before any query: a handle the
// agent does not know and missing arguments are E_INVALID_ARG, then a
// connection whose row stream another request holds refuses the call with
// IM921, a message on the request.
TEST(CatalogOpening, EverySlotChecksTheRequestTheArgumentsAndTheRowStream) {
  // All slots have one signature, so a single loop can hold them to the same order of checks. A
  // new catalog function belongs in this table.
  const struct {
    const char *name;
    DRV_FnCatalog fn;
  } slots[] = {{"Tables", DRV_DDTables},
               {"Columns", DRV_DDColumns},
               {"Statistics", DRV_DDStatistics},
               {"PrimaryKeys", DRV_DDPrimaryKeys},
               {"SpecialColumns", DRV_DDSpecialColumns},
               {"ForeignKeys", DRV_DDForeignKeys},
               {"TablePrivileges", DRV_DDTablePrivileges},
               {"ColumnPrivileges", DRV_DDColumnPrivileges},
               {"Procedures", DRV_DDProcedures},
               {"ProcedureColumns", DRV_DDProcedureColumns}};
  DRV_Handle env = 0;
  ASSERT_EQ(DRV_AllocEnv(nullptr, &env), 0);
  MysConn *conn = NewAgentConn();  // never connected: nothing may be sent
  uint32_t handle = 0;
  DRV_Handle req = 0;
  ASSERT_NO_FATAL_FAILURE(EnterAgentConn(conn, &handle, &req));
  MysRequest *r = mys_req_lookup(req);
  ASSERT_NE(r, nullptr);

  // Enough arguments for each slot to get past its argument check and reach the one for the row
  // stream.
  CatalogArgs args{};
  args.text[CAT_ARG_CATALOG] = "db";
  args.text[CAT_ARG_TABLE] = "t";
  args.text[CAT_ARG_COLUMN] = "%";
  for (const auto &slot : slots) {
    SCOPED_TRACE(slot.name);
    // Flipping eight bits of the real handle gives one that was never handed out.
    EXPECT_EQ(slot.fn(req ^ 0x00FF0000u, &args), E_INVALID_ARG) << "an unknown handle";
    // Missing arguments win over a held row stream.
    conn->busy = uint16_t(conn->busy | MYSCONN_BUSY_STREAM);
    // The stream is already marked as held here, so this answer shows which check comes first. A
    // refusal of this kind leaves no message on the request.
    EXPECT_EQ(slot.fn(req, nullptr), E_INVALID_ARG);
    EXPECT_EQ(r->h.errors.head, nullptr);
    EXPECT_EQ(slot.fn(req, &args), E_CONN_BUSY_RESULTS);
    // Fatal, because the next line reads the message through this pointer.
    ASSERT_NE(r->h.errors.head, nullptr);
    EXPECT_STREQ(r->h.errors.head->sqlstate, "IM921") << r->h.errors.head->text;
    // The request is shared by all slots; a message left here would fail the next slot's check for
    // an empty list.
    err_list_clear(&r->h.errors);
    // The next slot begins its unknown-handle call with a free connection again.
    conn->busy = 0;
  }

  DRV_FreeStmt(req);
  htab_free(&mys_conn_table, handle);
  mys_conn_free(conn);
  DRV_FreeEnv(env);
}
