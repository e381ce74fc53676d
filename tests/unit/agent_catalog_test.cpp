// The catalog's text handling without a server: the foreign-key parser
// over captured CREATE TABLE texts, the type-name parser, the quoting of
// names and patterns, and the SQLTables type-list normaliser.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/api_catalog.h"
#include "drv_mys/m-cat.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/myint.h"

namespace {

std::string fks_text(const std::vector<CatFkClause> &fks) {
  std::string out;
  for (const CatFkClause &f : fks)
    out += f.name + ":" + f.column + "->" + f.ref_table + "." + f.ref_column + " u" +
           std::to_string(f.update_rule) + " d" + std::to_string(f.delete_rule) + " #" +
           std::to_string(f.key_seq) + "\n";
  return out;
}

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
    EXPECT_EQ(cat_parse_create_table(c.text, true, &fks), 0) << c.what;
    EXPECT_EQ(fks_text(fks), c.expected) << c.what;
  }
}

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
  EXPECT_EQ(fks_text(with), "");
  EXPECT_EQ(fks_text(without), "f:a->p.b u1 d1 #1\n");
}

std::string params_text(const std::vector<CatRoutineParam> &ps) {
  std::string out;
  for (const CatRoutineParam &p : ps)
    out += std::to_string(p.direction) + " " + p.name + " [" + p.type_text + "]\n";
  return out;
}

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
      {"a function's value comes first",
       "CREATE DEFINER=`u`@`%` FUNCTION `f'q`(`d t` DATE) RETURNS varchar(30) CHARSET utf8mb4 "
       "DETERMINISTIC\nRETURN CONCAT('d', `d t`)",
       true, "5 RETURN [varchar(30) CHARSET utf8mb4]\n1 d t [DATE]\n"},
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
  std::vector<CatRoutineParam> ps;
  EXPECT_NE(cat_parse_routine_params("CREATE PROCEDURE p BEGIN END", false, true, &ps), 0);
  EXPECT_NE(cat_parse_routine_params("CREATE FUNCTION f(a INT) BEGIN END", true, true, &ps), 0);
}

TEST(CatalogTypeNames, TheServersTypeTexts) {
  struct Case {
    const char *text;
    bool wide;
    const char *name;
    int32_t sql, size, buffer, digits, sql_data, sub;
  } cases[] = {
      {"int(10) unsigned", false, "integer", 4, 10, 4, 0, 4, kCatNone},
      {"int", false, "integer", 4, 11, 4, 0, 4, kCatNone},
      {"bigint(20) unsigned", false, "bigint unsigned", -5, 20, 20, 0, -5, kCatNone},
      {"bigint(20) unsigned zerofill", false, "bigint", -5, 19, 20, 0, -5, kCatNone},
      {"decimal(10,2)", false, "decimal", 3, 10, 12, 2, 3, kCatNone},
      {"decimal(10,0)", false, "decimal", 3, 10, 12, kCatNone, 3, kCatNone},
      {"double(10,2)", false, "double", 8, 15, 8, 0, 8, kCatNone},
      {"double unsigned", false, "double", 8, 15, 8, 0, 8, kCatNone},
      {"varchar(30)", false, "varchar", 12, 30, 30, kCatNone, 12, kCatNone},
      {"varchar(30)", true, "varchar", -9, 30, 30, kCatNone, -9, kCatNone},
      {"tinytext", true, "text", -9, 255, 255, kCatNone, -9, kCatNone},
      {"timestamp", false, "timestamp", 93, 19, 16, 0, 9, 3},
      {"date", false, "date", 91, 10, 10, kCatNone, 9, 1},
      {"time", false, "time", 92, 8, 8, kCatNone, 9, 2},
      {"tinyint(1)", false, "tinyint", -6, 1, 1, 0, -6, kCatNone},
      {"varchar(8) binary", false, "varbinary", -3, 8, 8, kCatNone, -3, kCatNone},
      {"enum('a','b')", false, "enum", 12, 255, 255, kCatNone, 12, kCatNone},
      // Types the table does not know keep the server's own word.
      {"bit(1)", false, "bit", 12, 1, 1, kCatNone, 12, kCatNone},
      {"geometry", false, "geometry", 12, 0, 0, kCatNone, 12, kCatNone},
      {"varbinary(16)", false, "varbinary", 12, 16, 16, kCatNone, 12, kCatNone},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    CatTypeInfo t = cat_parse_typename(c.text, c.wide);
    EXPECT_EQ(t.type_name, c.name);
    EXPECT_EQ(t.sql_type, c.sql);
    EXPECT_EQ(t.column_size, c.size);
    EXPECT_EQ(t.buffer_length, c.buffer);
    EXPECT_EQ(t.decimal_digits, c.digits);
    EXPECT_EQ(t.sql_data_type, c.sql_data);
    EXPECT_EQ(t.datetime_sub, c.sub);
  }
}

TEST(CatalogQuoting, NamesAndPatterns) {
  EXPECT_EQ(cat_ident("a`b"), "`a``b`");
  EXPECT_EQ(cat_ident("t WHERE (select 1) > 0"), "`t WHERE (select 1) > 0`");
  EXPECT_EQ(cat_like_exact("a_b%c\\d"), "a\\_b\\%c\\\\d");
  EXPECT_EQ(cat_unescape("a\\_b\\%c\\d\\\\e"), "a_b%c\\d\\e");
  EXPECT_EQ(cat_pattern_kind("%"), 2);
  EXPECT_EQ(cat_pattern_kind("a_b"), 1);
  EXPECT_EQ(cat_pattern_kind("a\\_b"), 0);
  EXPECT_EQ(cat_pattern_kind("ab%"), 1);
  EXPECT_EQ(cat_pattern_kind(nullptr), 0);

  MysConn c{};
  EXPECT_EQ(cat_literal(&c, "it's a\\_b"), "'it''s a\\\\_b'");
  io_conn io{};  // the session's last status: NO_BACKSLASH_ESCAPES
  io.server_status = SERVER_STATUS_NO_BACKSLASH_ESCAPES;
  c.io = &io;
  EXPECT_EQ(cat_literal(&c, "it's a\\_b"), "'it''s a\\_b'");
}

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
    char *q = TableTypeQuote(c.in);
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, c.out) << c.in;
    std::free(q);
  }
  EXPECT_EQ(TableTypeQuote(nullptr), nullptr);
  const std::string commas(30, ',');
  char *q = TableTypeQuote(commas.c_str());
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::string(q).size(), 2 + 30 * 3u);
  std::free(q);
  EXPECT_EQ(TableTypeFind("'TABLE', 'VIEW'", "'VIEW'"), 2);
  EXPECT_EQ(TableTypeFind("'TABLE','VIEWS'", "'VIEW'"), 0);
  EXPECT_EQ(TableTypeFind(nullptr, "'VIEW'"), 0);
}

}  // namespace
