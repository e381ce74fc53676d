// The catalog functions through unixODBC, both libraries, on a fixture of
// two databases (tests/e2e/catalog_fixture.sql): every result compared
// with its expected printout (tests/expected/catalog_<library>.out; set
// KOR_UPDATE_EXPECTED=1 to write them anew), the special enumerations of
// SQLTables, the connection switches, argument errors, names that must
// stay names (the server's general log shows what was sent), and the
// answers of SQLGetFunctions.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "printout.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string socket_path() {
  const char *dir = std::getenv("KOR_TEST_DIR");
  return std::string(dir ? dir : KOR_BINARY_DIR "/testdb") + "/mysqld.sock";
}

// Loads the fixture once per version of its text (the tests of this
// program run one at a time: they share the server's general log).
void load_fixture() {
  const std::string text = read_file(KOR_CATALOG_FIXTURE);
  ASSERT_FALSE(text.empty());
  const std::string stamp = std::to_string(std::hash<std::string>()(text));
  if (root_sql("SELECT v FROM kortest.catalog_fixture") == stamp) return;
  const std::string cmd = "timeout 60 mariadb --no-defaults -S '" + socket_path() + "' -uroot < '" +
                          KOR_CATALOG_FIXTURE + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  root_sql(
      "CREATE TABLE IF NOT EXISTS kortest.catalog_fixture (v VARCHAR(40)); DELETE FROM "
      "kortest.catalog_fixture; INSERT INTO kortest.catalog_fixture VALUES ('" +
      stamp + "')");
}

class Catalog : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::enable_general_log();
    load_fixture();
  }
  // Connects to the fixture's first database; again on the same
  // connection handle after the first time.
  void Connect(const std::string &extra = "") {
    ASSERT_EQ(db_.Reconnect(GetParam(), "DATABASE=kor_cat1" + extra), "");
  }
  // The open result as printed text (tests/support/printout.h).
  std::string Result(SQLRETURN rc) { return kortest::result_printout(stmt_, rc); }
  // A text argument: null for nullptr.
  static SQLCHAR *T(const char *t) { return (SQLCHAR *)t; }
  std::string Tables(const char *c, const char *s, const char *t, const char *ty) {
    return Result(SQLTables(stmt_, T(c), SQL_NTS, T(s), SQL_NTS, T(t), SQL_NTS, T(ty), SQL_NTS));
  }
  std::string Columns(const char *c, const char *s, const char *t, const char *col) {
    if (GetParam().unicode && t && !IsAscii(t)) {
      // The driver manager widens narrow text byte by byte: pass UTF-16.
      std::vector<SQLWCHAR> c16 = Wide(c), t16 = Wide(t), col16 = Wide(col);
      return Result(SQLColumnsW(stmt_, c ? c16.data() : nullptr, SQL_NTS, nullptr, 0, t16.data(),
                                SQL_NTS, col ? col16.data() : nullptr, SQL_NTS));
    }
    return Result(SQLColumns(stmt_, T(c), SQL_NTS, T(s), SQL_NTS, T(t), SQL_NTS, T(col), SQL_NTS));
  }
  // A name that is not ASCII (a table of the fixture).
  static const char *NonAscii() { return "\xC3\xBCn\xC3\xAF"; }
  static bool IsAscii(const char *t) {
    for (; *t; ++t)
      if (static_cast<unsigned char>(*t) >= 0x80) return false;
    return true;
  }
  // UTF-8 (2-byte sequences at most) to UTF-16, terminated.
  static std::vector<SQLWCHAR> Wide(const char *t) {
    std::vector<SQLWCHAR> out;
    for (const unsigned char *p = (const unsigned char *)(t ? t : ""); *p; ++p) {
      if (*p >= 0xC0 && p[1]) {
        out.push_back(SQLWCHAR(((*p & 0x1F) << 6) | (p[1] & 0x3F)));
        ++p;
      } else {
        out.push_back(*p);
      }
    }
    out.push_back(0);
    return out;
  }
  SQLRETURN ExecAny(const std::string &sql) {
    if (GetParam().unicode && !IsAscii(sql.c_str())) {
      std::vector<SQLWCHAR> w = Wide(sql.c_str());
      return SQLExecDirectW(stmt_, w.data(), SQL_NTS);
    }
    return SQLExecDirect(stmt_, T(sql.c_str()), SQL_NTS);
  }
  std::string Statistics(const char *c, const char *s, const char *t, SQLUSMALLINT unique) {
    return Result(
        SQLStatistics(stmt_, T(c), SQL_NTS, T(s), SQL_NTS, T(t), SQL_NTS, unique, SQL_QUICK));
  }
  std::string PrimaryKeys(const char *c, const char *s, const char *t) {
    return Result(SQLPrimaryKeys(stmt_, T(c), SQL_NTS, T(s), SQL_NTS, T(t), SQL_NTS));
  }
  std::string Special(SQLUSMALLINT type, const char *c, const char *s, const char *t) {
    return Result(SQLSpecialColumns(stmt_, type, T(c), SQL_NTS, T(s), SQL_NTS, T(t), SQL_NTS,
                                    SQL_SCOPE_SESSION, SQL_NULLABLE));
  }
  std::string ForeignKeys(const char *pc, const char *pt, const char *fc, const char *ft) {
    return Result(SQLForeignKeys(stmt_, T(pc), SQL_NTS, nullptr, 0, T(pt), SQL_NTS, T(fc), SQL_NTS,
                                 nullptr, 0, T(ft), SQL_NTS));
  }

  kortest::Session db_;  // the handles below are its own
  SQLHDBC &dbc_ = db_.dbc;
  SQLHSTMT &stmt_ = db_.stmt;
};

TEST_P(Catalog, EveryResultMatchesItsExpectedPrintout) {
  Connect();
  std::string out;
  auto add = [&](const std::string &call, const std::string &result) {
    out += "== " + call + "\n" + result;
  };
  add("SQLTables(null, null, null, null)", Tables(nullptr, nullptr, nullptr, nullptr));
  add("SQLTables('kor cat-2', '', '%', '')", Tables("kor cat-2", "", "%", ""));
  add("SQLTables('', '', '', '%')", Tables("", "", "", "%"));
  add("SQLTables('kor_cat1', '', '%', 'VIEW')", Tables("kor_cat1", "", "%", "VIEW"));
  add("SQLTables('kor_cat1', '', 'p%', 'TABLE')", Tables("kor_cat1", "", "p%", "TABLE"));
  add("SQLTables('kor_cat1', '', 'v%', \"'TABLE','VIEW'\")",
      Tables("kor_cat1", "", "v%", "'TABLE','VIEW'"));
  add("SQLTables('kor_cat1', '', 'a_b', null)", Tables("kor_cat1", "", "a_b", nullptr));
  add("SQLTables('kor_cat1', '', 'a\\_b', null)", Tables("kor_cat1", "", "a\\_b", nullptr));
  add("SQLTables('kor_cat%', '', 'only%', null)", Tables("kor_cat%", "", "only%", nullptr));
  add("SQLColumns('kor_cat1', null, '%', '%')", Columns("kor_cat1", nullptr, "%", "%"));
  add("SQLColumns('kor cat-2', null, '%', '%')", Columns("kor cat-2", nullptr, "%", "%"));
  add("SQLColumns(null, null, 'parent', 'n%')", Columns(nullptr, nullptr, "parent", "n%"));
  add("SQLStatistics('kor_cat1', '', 'parent', SQL_INDEX_ALL)",
      Statistics("kor_cat1", "", "parent", SQL_INDEX_ALL));
  add("SQLStatistics('kor_cat1', '', 'parent', SQL_INDEX_UNIQUE)",
      Statistics("kor_cat1", "", "parent", SQL_INDEX_UNIQUE));
  add("SQLStatistics(null, null, 'back`tick', SQL_INDEX_ALL)",
      Statistics(nullptr, nullptr, "back`tick", SQL_INDEX_ALL));
  add("SQLPrimaryKeys(null, null, 'pk2')", PrimaryKeys(nullptr, nullptr, "pk2"));
  add("SQLPrimaryKeys('kor_cat1', null, \"it's\")", PrimaryKeys("kor_cat1", nullptr, "it's"));
  add("SQLPrimaryKeys(null, null, 'nokeys')", PrimaryKeys(nullptr, nullptr, "nokeys"));
  add("SQLPrimaryKeys('kor cat-2', null, 'other')", PrimaryKeys("kor cat-2", nullptr, "other"));
  add("SQLSpecialColumns(BEST_ROWID, null, null, 'parent')",
      Special(SQL_BEST_ROWID, nullptr, nullptr, "parent"));
  add("SQLSpecialColumns(ROWVER, null, null, 'child')",
      Special(SQL_ROWVER, nullptr, nullptr, "child"));
  add("SQLSpecialColumns(BEST_ROWID, null, null, 'nokeys')",
      Special(SQL_BEST_ROWID, nullptr, nullptr, "nokeys"));
  add("SQLForeignKeys(null, 'parent', null, null)",
      ForeignKeys(nullptr, "parent", nullptr, nullptr));
  add("SQLForeignKeys(null, null, null, 'child')", ForeignKeys(nullptr, nullptr, nullptr, "child"));
  add("SQLForeignKeys(null, 'pk2', null, 'child')", ForeignKeys(nullptr, "pk2", nullptr, "child"));
  add("SQLForeignKeys('kor_cat1', 'parent', 'kor cat-2', null)",
      ForeignKeys("kor_cat1", "parent", "kor cat-2", nullptr));
  add("SQLTablePrivileges('kor_cat1', null, 'parent')",
      Result(SQLTablePrivileges(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T("parent"), SQL_NTS)));
  add("SQLColumnPrivileges('kor_cat1', null, 'parent', '%')",
      Result(SQLColumnPrivileges(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T("parent"), SQL_NTS,
                                 T("%"), SQL_NTS)));

  add("SQLProcedures(null, null, null)",
      Result(SQLProcedures(stmt_, nullptr, 0, nullptr, 0, nullptr, 0)));
  add("SQLProcedures('kor cat-2', null, 'p%')",
      Result(SQLProcedures(stmt_, T("kor cat-2"), SQL_NTS, nullptr, 0, T("p%"), SQL_NTS)));
  add("SQLProcedures(null, null, 'p\\_out')",
      Result(SQLProcedures(stmt_, nullptr, 0, nullptr, 0, T("p\\_out"), SQL_NTS)));
  add("SQLProcedureColumns('kor_cat1', null, '%', null)",
      Result(SQLProcedureColumns(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T("%"), SQL_NTS,
                                 nullptr, 0)));
  add("SQLProcedureColumns(null, null, 'p-2', null)",
      Result(SQLProcedureColumns(stmt_, nullptr, 0, nullptr, 0, T("p-2"), SQL_NTS, nullptr, 0)));

  kortest::expect_printout("catalog_" + GetParam().name, out);
}

TEST_P(Catalog, SpecialEnumerationsAndUseOwner) {
  Connect();
  std::string all = Tables("%", "", "", "");
  EXPECT_NE(all.find("\nkor cat-2|NULL|NULL|NULL|NULL\n"), std::string::npos) << all;
  EXPECT_NE(all.find("\nkor_cat1|NULL|NULL|NULL|NULL\n"), std::string::npos) << all;
  EXPECT_EQ(Tables("", "%", "", ""), "error HYC00\n");
  // Under USEOWNER a database is a schema.
  Connect(";USEOWNER=Yes");
  EXPECT_EQ(Tables("%", "", "", ""), "error HYC00\n");
  all = Tables("", "%", "", "");
  EXPECT_NE(all.find("\nNULL|kor cat-2|NULL|NULL|NULL\n"), std::string::npos) << all;
  const std::string t = GetParam().unicode ? "-9" : "12";
  EXPECT_EQ(Tables(nullptr, "kor cat-2", "oth%", nullptr),
            "TABLE_CAT:" + t + " TABLE_SCHEM:" + t + " TABLE_NAME:" + t + " TABLE_TYPE:" + t +
                " REMARKS:" + t + "\nNULL|kor cat-2|other|TABLE|NULL\n");
  const std::string pk = PrimaryKeys(nullptr, "kor cat-2", "other");
  EXPECT_NE(pk.find("\nNULL|kor cat-2|other|id|1|PRIMARY\n"), std::string::npos) << pk;
  const std::string fk =
      Result(SQLForeignKeys(stmt_, nullptr, 0, T("kor_cat1"), SQL_NTS, T("parent"), SQL_NTS,
                            nullptr, 0, T("kor cat-2"), SQL_NTS, T("other"), SQL_NTS));
  EXPECT_NE(fk.find("NULL|kor_cat1|parent|id|NULL|kor cat-2|other|pid|1"), std::string::npos)
      << "the schema arguments name both databases: " << fk;
}

TEST_P(Catalog, ConnectionSwitchesWidenTheTypeList) {
  // One connection handle, reconnected: a switch holds for the connection
  // that named it only.
  const struct {
    const char *extra, *type, *pattern, *row;
    bool found;
  } cases[] = {
      {";IV=Yes", "TABLE", "v_%", "|v_parent|VIEW|", true},
      {"", "TABLE", "v_%", "|v_parent|VIEW|", false},
      {";IA=Yes", "VIEW", "p%", "|parent|TABLE|", true},
      {"", "VIEW", "p%", "|parent|TABLE|", false},
  };
  for (const auto &c : cases) {
    Connect(c.extra);
    const std::string r = Tables("kor_cat1", "", c.pattern, c.type);
    EXPECT_EQ(r.find(c.row) != std::string::npos, c.found) << c.extra << " " << c.type << ": " << r;
  }
}

TEST_P(Catalog, ArgumentErrorsAndStatementState) {
  Connect();
  EXPECT_EQ(Result(SQLPrimaryKeys(stmt_, nullptr, 0, nullptr, 0, nullptr, 0)), "error HY009\n");
  EXPECT_EQ(Result(SQLPrimaryKeys(stmt_, nullptr, 0, nullptr, 0, T("parent"), -5)),
            "error HY090\n");
  EXPECT_EQ(Result(SQLStatistics(stmt_, nullptr, 0, nullptr, 0, T("parent"), SQL_NTS, 7, 0)),
            "error HY100\n");
  EXPECT_EQ(Result(SQLStatistics(stmt_, nullptr, 0, nullptr, 0, T("parent"), SQL_NTS, 0, 7)),
            "error HY101\n");
  EXPECT_EQ(Result(SQLSpecialColumns(stmt_, 7, nullptr, 0, nullptr, 0, T("parent"), SQL_NTS,
                                     SQL_SCOPE_SESSION, SQL_NULLABLE)),
            "error HY097\n");
  EXPECT_EQ(Result(SQLSpecialColumns(stmt_, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, T("parent"),
                                     SQL_NTS, 9, SQL_NULLABLE)),
            "error HY098\n");
  EXPECT_EQ(Result(SQLForeignKeys(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                  nullptr, 0)),
            "error HY009\n");
  // A catalog call on a statement whose result was read to its end.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, T("SELECT 1 UNION SELECT 2"), SQL_NTS)));
  while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
  }
  SQLCloseCursor(stmt_);
  const std::string pk = PrimaryKeys(nullptr, nullptr, "pk2");
  EXPECT_NE(pk.find("|pk2|b|1|PRIMARY\n"), std::string::npos) << pk;
  // Unknown tables and databases give empty results, not errors.
  EXPECT_EQ(Columns("no_such_db", nullptr, "parent", nullptr).find('\n'),
            Columns("no_such_db", nullptr, "parent", nullptr).size() - 1);
  const std::string none = PrimaryKeys(nullptr, nullptr, "no_such_table");
  EXPECT_EQ(none.find('\n'), none.size() - 1) << none;
  // The result of a catalog call reads in blocks like any other.
  SQLULEN rowset = 3, fetched = 0;
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rowset, 0);
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLColumns(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T("parent"), SQL_NTS, nullptr, 0)));
  char names[3][64];
  SQLLEN ind[3];
  SQLBindCol(stmt_, 4, SQL_C_CHAR, names, 64, ind);
  std::string seen;
  while (SQL_SUCCEEDED(SQLFetch(stmt_)))
    for (SQLULEN i = 0; i < fetched; ++i) seen += std::string(names[i]) + ",";
  EXPECT_EQ(seen, "id,code,name,price,note,");
}

TEST_P(Catalog, NamesStayNamesInWhatTheServerIsSent) {
  Connect();
  const std::string before = root_sql(
      "SELECT COUNT(*) FROM information_schema.tables WHERE "
      "table_schema='kor_cat1'");
  // Awkward names are found whole.
  std::string r = Columns("kor_cat1", nullptr, "it's", "%");
  EXPECT_NE(r.find("|it's|col'q|"), std::string::npos) << r;
  r = Columns("kor_cat1", nullptr, "back`tick", nullptr);
  EXPECT_NE(r.find("|back`tick|c`1|"), std::string::npos) << r;
  r = Columns("kor_cat1", nullptr, "back\\\\slash", nullptr);
  EXPECT_NE(r.find("|back\\slash|x\\y|"), std::string::npos) << r;
  r = Columns("kor_cat1", nullptr, NonAscii(), nullptr);
  EXPECT_NE(r.find("|\xC3\xBCn\xC3\xAF|\xC3\xA7ol|"), std::string::npos) << r;
  r = PrimaryKeys("kor_cat1", nullptr, "pct%");
  EXPECT_EQ(r.find('\n'), r.size() - 1) << "pct% is a name here: " << r;
  r = Tables("kor cat-2", nullptr, "v'%", nullptr);
  EXPECT_NE(r.find("|v'2|VIEW|"), std::string::npos) << r;
  // Text that would change the statement if pasted stays a name.
  const char *attacks[] = {"parent` WHERE 1 -- ", "t' OR '1'='1", "x'; DROP TABLE parent; -- ",
                           "p\\' OR 1=1 -- "};
  for (const char *a : attacks) {
    SCOPED_TRACE(a);
    for (const std::string &res :
         {Tables("kor_cat1", nullptr, a, nullptr), Columns("kor_cat1", nullptr, a, nullptr),
          PrimaryKeys("kor_cat1", nullptr, a), Statistics(nullptr, nullptr, a, SQL_INDEX_ALL),
          Special(SQL_BEST_ROWID, nullptr, nullptr, a), ForeignKeys(nullptr, a, nullptr, nullptr),
          ForeignKeys(a, nullptr, nullptr, "child")})
      EXPECT_EQ(res.find('\n'), res.size() - 1) << "no rows: " << res;
  }
  EXPECT_EQ(root_sql("SELECT COUNT(*) FROM information_schema.tables WHERE "
                     "table_schema='kor_cat1'"),
            before);
  const std::string sent = root_sql(
      "SELECT argument FROM mysql.general_log WHERE argument LIKE 'SHOW INDEX FROM%parent`` "
      "WHERE 1%' ORDER BY event_time DESC LIMIT 1");
  EXPECT_EQ(sent, "SHOW INDEX FROM `kor_cat1`.`parent`` WHERE 1 -- `");
  const std::string like = root_sql(
      "SELECT argument FROM mysql.general_log WHERE argument LIKE 'SHOW FULL TABLES FROM "
      "`kor_cat1` LIKE %DROP%' ORDER BY event_time DESC LIMIT 1");
  EXPECT_EQ(like, "SHOW FULL TABLES FROM `kor_cat1` LIKE 'x''; DROP TABLE parent; -- '");
}

TEST_P(Catalog, ColumnSizesAgreeWithResultDescriptions) {
  Connect();
  for (const char *table : {"parent", "pk2", "child", "nokeys", NonAscii()}) {
    SCOPED_TRACE(table);
    struct Col {
      std::string name;
      SQLSMALLINT type, digits;
      SQLULEN size;
    };
    std::vector<Col> described;
    ASSERT_EQ(ExecAny(std::string("SELECT * FROM `") + table + "`"), SQL_SUCCESS);
    SQLSMALLINT n = 0;
    SQLNumResultCols(stmt_, &n);
    for (SQLSMALLINT i = 1; i <= n; ++i) {
      SQLCHAR name[64];
      SQLSMALLINT len = 0, nullable = 0;
      Col c;
      SQLDescribeCol(stmt_, SQLUSMALLINT(i), name, sizeof name, &len, &c.type, &c.size, &c.digits,
                     &nullable);
      c.name = (char *)name;
      described.push_back(c);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    const std::string listed = Columns("kor_cat1", nullptr, table, nullptr);
    ASSERT_EQ(listed.find("error"), std::string::npos) << listed;
    ASSERT_TRUE(SQL_SUCCEEDED(GetParam().unicode && !IsAscii(table)
                                  ? SQLColumnsW(stmt_, Wide("kor_cat1").data(), SQL_NTS, nullptr, 0,
                                                Wide(table).data(), SQL_NTS, nullptr, 0)
                                  : SQLColumns(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T(table),
                                               SQL_NTS, nullptr, 0)));
    size_t k = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
      char name[64] = "";
      SQLSMALLINT type = 0;
      SQLINTEGER size = 0;
      SQLLEN ind = 0;
      SQLGetData(stmt_, 4, SQL_C_CHAR, name, sizeof name, &ind);
      SQLGetData(stmt_, 5, SQL_C_SSHORT, &type, 0, &ind);
      SQLGetData(stmt_, 7, SQL_C_SLONG, &size, 0, &ind);
      ASSERT_LT(k, described.size());
      // (The driver manager narrows a Unicode driver's column names byte
      // by byte.)
      if (IsAscii(name)) {
        EXPECT_EQ(name, described[k].name);
      }
      EXPECT_EQ(type, described[k].type) << name;
      EXPECT_EQ(SQLULEN(size), described[k].size) << name;
      ++k;
    }
    EXPECT_EQ(k, described.size());
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
}

TEST_P(Catalog, GetFunctionsReportsTheCatalogFunctions) {
  Connect();
  const SQLUSMALLINT ids[] = {SQL_API_SQLTABLES,          SQL_API_SQLCOLUMNS,
                              SQL_API_SQLSTATISTICS,      SQL_API_SQLPRIMARYKEYS,
                              SQL_API_SQLSPECIALCOLUMNS,  SQL_API_SQLFOREIGNKEYS,
                              SQL_API_SQLTABLEPRIVILEGES, SQL_API_SQLCOLUMNPRIVILEGES};
  SQLUSMALLINT all[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
  ASSERT_EQ(SQLGetFunctions(dbc_, SQL_API_ODBC3_ALL_FUNCTIONS, all), SQL_SUCCESS);
  for (SQLUSMALLINT id : ids) {
    SQLUSMALLINT one = 0;
    ASSERT_EQ(SQLGetFunctions(dbc_, id, &one), SQL_SUCCESS);
    EXPECT_EQ(one, SQL_TRUE) << id;
    EXPECT_TRUE(SQL_FUNC_EXISTS(all, id)) << id;
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, Catalog, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
