// Base tables and columns of result columns through unixODBC, both
// libraries: forward-only SELECTs asked for base-column information
// (driver statement attributes 1052 and 1054: names, key columns, key
// columns added), scrollable cursors, aliases, expressions, a join and a
// table whose name holds a backquote; ORDER BY column numbers of keyed
// cursors.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::first_diag;
using kortest::root_sql;

constexpr SQLINTEGER kBaseColumnsA = 1052;  // base-column answers
constexpr SQLINTEGER kBaseColumnsB = 1054;  // the same, key columns added
constexpr SQLUSMALLINT kKeyColumn = 1053;   // column attribute: a key column

std::string Suffix(const DriverLib &lib) { return lib.name + "_" + std::to_string(getpid()); }

class BaseColumns : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    for (const auto &lib : kortest::drivers()) {
      const std::string s = Suffix(lib);
      root_sql("DROP TABLE IF EXISTS kortest.bc_a_" + s + ", kortest.bc_b_" + s);
      root_sql("CREATE TABLE kortest.bc_a_" + s +
               " (id INT PRIMARY KEY, name VARCHAR(20), grp INT)");
      root_sql("INSERT INTO kortest.bc_a_" + s +
               " VALUES (1, 'one', 1), (2, 'two', 1), (3, 'x', 2)");
      root_sql("CREATE TABLE kortest.bc_b_" + s + " (bid INT PRIMARY KEY, aid INT, note TEXT)");
      root_sql("INSERT INTO kortest.bc_b_" + s + " VALUES (10, 1, 'n1'), (20, 2, 'n2')");
      root_sql("DROP TABLE IF EXISTS kortest.`bc_q``t_" + s + "`");
      root_sql("CREATE TABLE kortest.`bc_q``t_" + s + "` (`i``d` INT PRIMARY KEY, v INT)");
      root_sql("INSERT INTO kortest.`bc_q``t_" + s + "` VALUES (1, 10), (2, 20)");
    }
  }
  static void TearDownTestSuite() {
    for (const auto &lib : kortest::drivers()) {
      const std::string s = Suffix(lib);
      root_sql("DROP TABLE IF EXISTS kortest.bc_a_" + s + ", kortest.bc_b_" + s);
      root_sql("DROP TABLE IF EXISTS kortest.`bc_q``t_" + s + "`");
    }
  }
  void SetUp() override { ASSERT_EQ(db_.Open(GetParam()), ""); }
  void TearDown() override { db_.Close(); }
  // A statement of its own for each cursor the test opens; the session
  // frees them.
  SQLHSTMT NewStmt(SQLULEN cursor, SQLINTEGER attr = 0) {
    SQLHSTMT s = db_.KeptStmt();
    EXPECT_NE(s, nullptr) << db_.ConnState();
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursor, 0), SQL_SUCCESS);
    if (attr) {
      EXPECT_EQ(SQLSetStmtAttr(s, attr, (SQLPOINTER)1, 0), SQL_SUCCESS);
    }
    return s;
  }
  void Exec(SQLHSTMT s, const std::string &sql) {
    ASSERT_TRUE(SQL_SUCCEEDED(kortest::Session::Exec(s, sql)))
        << sql << ": " << first_diag(SQL_HANDLE_STMT, s).text;
  }
  std::string A() { return "bc_a_" + Suffix(GetParam()); }
  std::string B() { return "bc_b_" + Suffix(GetParam()); }
  std::string Q() { return "bc_q`t_" + Suffix(GetParam()); }  // the name itself
  std::string QSql() { return "kortest.`bc_q``t_" + Suffix(GetParam()) + "`"; }

  kortest::Session db_;
};

std::string text_attr(SQLHSTMT s, SQLUSMALLINT col, SQLUSMALLINT field) {
  char buf[256] = {0};
  SQLSMALLINT len = 0;
  EXPECT_TRUE(SQL_SUCCEEDED(SQLColAttribute(s, col, field, buf, sizeof buf, &len, nullptr)))
      << first_diag(SQL_HANDLE_STMT, s).text;
  return buf;
}

SQLLEN num_attr(SQLHSTMT s, SQLUSMALLINT col, SQLUSMALLINT field) {
  SQLLEN v = -99;
  EXPECT_TRUE(SQL_SUCCEEDED(SQLColAttribute(s, col, field, nullptr, 0, nullptr, &v)))
      << first_diag(SQL_HANDLE_STMT, s).text;
  return v;
}

// One expected result column: label, base column, base table, key column.
struct Col {
  const char *label, *base_column;
  std::string base_table;
  SQLLEN key;
};

// Each result column's label, base column and table, database and key
// flag as expected.
void ExpectColumns(SQLHSTMT s, const std::vector<Col> &cols) {
  SQLSMALLINT n = 0;
  ASSERT_EQ(SQLNumResultCols(s, &n), SQL_SUCCESS);
  ASSERT_EQ(size_t(n), cols.size());
  for (SQLUSMALLINT i = 1; i <= n; i++) {
    const Col &e = cols[i - 1];
    SCOPED_TRACE(i);
    EXPECT_EQ(text_attr(s, i, SQL_DESC_LABEL), e.label);
    EXPECT_EQ(text_attr(s, i, SQL_DESC_BASE_COLUMN_NAME), e.base_column);
    EXPECT_EQ(text_attr(s, i, SQL_DESC_BASE_TABLE_NAME), e.base_table);
    EXPECT_EQ(text_attr(s, i, SQL_DESC_TABLE_NAME), e.base_table);
    EXPECT_EQ(text_attr(s, i, SQL_DESC_CATALOG_NAME), e.base_table.empty() ? "" : "kortest");
    EXPECT_EQ(text_attr(s, i, SQL_DESC_SCHEMA_NAME), "");
    EXPECT_EQ(num_attr(s, i, kKeyColumn), e.key);
  }
}

// A forward-only SELECT asked for base columns answers each column's base
// table and column (not the label an alias gives; nothing for an
// expression), the database as catalog, and whether it is a key column.
TEST_P(BaseColumns, ForwardOnlySelectAnswersBaseNamesAndKeys) {
  struct Case {
    std::string sql;
    std::vector<Col> cols;
  } cases[] = {
      {"SELECT id AS k, name, grp + 1 AS g FROM kortest." + A() + " WHERE id < 3",
       {{"k", "id", A(), 1}, {"name", "name", A(), 0}, {"g", "", "", 0}}},
      {"SELECT y.note, x.NAME AS n, y.bid FROM kortest." + A() + " x, kortest." + B() +
           " y WHERE y.aid = x.id",
       {{"note", "note", B(), 0}, {"n", "name", A(), 0}, {"bid", "bid", B(), 1}}},
      {"SELECT * FROM kortest." + A(),
       {{"id", "id", A(), 1}, {"name", "name", A(), 0}, {"grp", "grp", A(), 0}}},
      {"SELECT v, `i``d` FROM " + QSql(), {{"v", "v", Q(), 0}, {"i`d", "i`d", Q(), 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    SQLHSTMT s = NewStmt(SQL_CURSOR_FORWARD_ONLY, kBaseColumnsA);
    Exec(s, c.sql);
    ExpectColumns(s, c.cols);
    if (HasFailure()) return;
    EXPECT_EQ(SQLFetch(s), SQL_SUCCESS);
    SQLCloseCursor(s);
  }
}

// Attribute 1054 adds the key columns a select list lacks at its end (the
// statement's own items keep their labels); a "*" has them already.
TEST_P(BaseColumns, KeyColumnsAddedToTheSelectList) {
  struct Case {
    std::string sql;
    std::vector<Col> cols;
  } cases[] = {
      {"SELECT name AS nm FROM kortest." + A() + " WHERE id = 2",
       {{"nm", "name", A(), 0}, {"id", "id", A(), 1}}},
      {"SELECT x.name, y.note FROM kortest." + A() + " x, kortest." + B() +
           " y WHERE y.aid = x.id AND x.id = 2",
       {{"name", "name", A(), 0},
        {"note", "note", B(), 0},
        {"id", "id", A(), 1},
        {"bid", "bid", B(), 1}}},
      {"SELECT * FROM kortest." + A() + " WHERE id = 2",
       {{"id", "id", A(), 1}, {"name", "name", A(), 0}, {"grp", "grp", A(), 0}}},
      {"SELECT v FROM " + QSql() + " WHERE v = 20", {{"v", "v", Q(), 0}, {"i`d", "i`d", Q(), 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    SQLHSTMT s = NewStmt(SQL_CURSOR_FORWARD_ONLY, kBaseColumnsB);
    Exec(s, c.sql);
    ExpectColumns(s, c.cols);
    if (HasFailure()) return;
    const SQLSMALLINT n = SQLSMALLINT(c.cols.size());
    // The key columns hold the row's key.
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    std::string keys;
    for (SQLUSMALLINT i = 1; i <= n; i++) {
      if (!c.cols[i - 1].key) continue;
      char buf[32] = {0};
      SQLLEN len = 0;
      EXPECT_EQ(SQLGetData(s, i, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
      keys += std::string(keys.empty() ? "" : ",") + buf;
    }
    EXPECT_EQ(keys, c.cols.size() == 4 ? "2,20" : "2");
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA);
  }
  // Prepared again without the attribute, the statement is the
  // application's own.
  SQLHSTMT s = NewStmt(SQL_CURSOR_FORWARD_ONLY, kBaseColumnsB);
  const std::string sql = "SELECT name FROM kortest." + A();
  ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT n = 0;
  ASSERT_EQ(SQLNumResultCols(s, &n), SQL_SUCCESS);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(SQLSetStmtAttr(s, kBaseColumnsB, (SQLPOINTER)0, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLNumResultCols(s, &n), SQL_SUCCESS);
  EXPECT_EQ(n, 1);
}

// What the base-column analysis cannot resolve leaves the statement
// running with the server's descriptions: a temporary table the catalog
// does not list, a statement the analyser does not know.
TEST_P(BaseColumns, UnresolvedStatementsStillRun) {
  SQLHSTMT t = NewStmt(SQL_CURSOR_FORWARD_ONLY);
  Exec(t, "CREATE TEMPORARY TABLE bc_tmp (id INT PRIMARY KEY, v INT)");
  Exec(t, "INSERT INTO bc_tmp VALUES (1, 5)");
  for (const std::string &sql :
       {std::string("SELECT v FROM bc_tmp"), "SELECT name FROM kortest." + A() + " LIMIT 1",
        std::string("SELECT 1 + 1 AS two")}) {
    SCOPED_TRACE(sql);
    SQLHSTMT s = NewStmt(SQL_CURSOR_FORWARD_ONLY, kBaseColumnsB);
    Exec(s, sql);
    EXPECT_EQ(SQLFetch(s), SQL_SUCCESS);
    SQLCloseCursor(s);
  }
}

// Every cursor answers the base table and column the server reports for
// each result column: forward-only, static and keyset-driven cursors alike,
// with aliases, expressions, a join written with JOIN ... ON and a table
// whose name holds a backquote.
TEST_P(BaseColumns, EveryCursorAnswersTheServersBaseNames) {
  struct Case {
    std::string sql;
    std::vector<Col> cols;
  } cases[] = {
      {"SELECT id AS k, name, grp + 1 AS g FROM kortest." + A() + " t WHERE id < 3",
       {{"k", "id", A(), 0}, {"name", "name", A(), 0}, {"g", "", "", 0}}},
      {"SELECT y.note, x.NAME AS n, y.bid FROM kortest." + A() + " x JOIN kortest." + B() +
           " y ON y.aid = x.id ORDER BY 3",
       {{"note", "note", B(), 0}, {"n", "name", A(), 0}, {"bid", "bid", B(), 0}}},
      {"SELECT `i``d` AS `a``b`, v * 2 FROM " + QSql(),
       {{"a`b", "i`d", Q(), 0}, {"v * 2", "", "", 0}}},
  };
  for (SQLULEN cursor : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.sql);
      SCOPED_TRACE(cursor);
      SQLHSTMT s = NewStmt(cursor);
      Exec(s, c.sql);
      SQLSMALLINT n = 0;
      ASSERT_EQ(SQLNumResultCols(s, &n), SQL_SUCCESS);
      ASSERT_EQ(size_t(n), c.cols.size());
      for (SQLUSMALLINT i = 1; i <= n; i++) {
        const Col &e = c.cols[i - 1];
        SCOPED_TRACE(i);
        EXPECT_EQ(text_attr(s, i, SQL_DESC_LABEL), e.label);
        EXPECT_EQ(text_attr(s, i, SQL_DESC_BASE_COLUMN_NAME), e.base_column);
        EXPECT_EQ(text_attr(s, i, SQL_DESC_BASE_TABLE_NAME), e.base_table);
        EXPECT_EQ(text_attr(s, i, SQL_DESC_TABLE_NAME), e.base_table);
        EXPECT_EQ(text_attr(s, i, SQL_DESC_CATALOG_NAME), e.base_table.empty() ? "" : "kortest");
        EXPECT_EQ(text_attr(s, i, SQL_DESC_SCHEMA_NAME), "");
        // The IRD answers alike.
        SQLHDESC ird = nullptr;
        ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
        char buf[128] = {0};
        SQLINTEGER len = 0;
        ASSERT_EQ(SQLGetDescField(ird, i, SQL_DESC_BASE_TABLE_NAME, buf, sizeof buf, &len),
                  SQL_SUCCESS);
        EXPECT_EQ(std::string(buf), e.base_table);
        EXPECT_NE(num_attr(s, i, SQL_DESC_SEARCHABLE), SQL_PRED_NONE);
      }
      EXPECT_EQ(SQLFetch(s), SQL_SUCCESS);
      SQLCloseCursor(s);
    }
  }
}

// Under USEOWNER the server's databases are schemas: a column's database
// is its schema, not its catalog.
TEST_P(BaseColumns, DatabaseIsTheSchemaUnderOwnerMode) {
  ASSERT_EQ(db_.Open(GetParam(), "USEOWNER=Yes"), "");
  for (SQLINTEGER attr : {SQLINTEGER(0), kBaseColumnsA}) {
    SQLHSTMT s = NewStmt(SQL_CURSOR_FORWARD_ONLY, attr);
    Exec(s, "SELECT name FROM kortest." + A());
    EXPECT_EQ(text_attr(s, 1, SQL_DESC_SCHEMA_NAME), "kortest") << attr;
    EXPECT_EQ(text_attr(s, 1, SQL_DESC_CATALOG_NAME), "") << attr;
    EXPECT_EQ(text_attr(s, 1, SQL_DESC_BASE_TABLE_NAME), A()) << attr;
    SQLCloseCursor(s);
  }
}

// ORDER BY column numbers of keyed cursors name the select list's columns:
// the cursor keeps its type and scrolls in the statement's order.
TEST_P(BaseColumns, OrderByColumnNumbersOfKeyedCursors) {
  struct Case {
    SQLULEN cursor;
    std::string sql;
    const char *first, *next;
  } cases[] = {
      {SQL_CURSOR_DYNAMIC, "SELECT name, id FROM kortest." + A() + " ORDER BY 2 DESC", "x,two",
       "one"},
      {SQL_CURSOR_KEYSET_DRIVEN, "SELECT name, id FROM kortest." + A() + " ORDER BY 1", "one,two",
       "x"},
      {SQL_CURSOR_KEYSET_DRIVEN, "SELECT v, `i``d` AS k FROM " + QSql() + " t ORDER BY 2 DESC",
       "20,10", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    SQLHSTMT s = NewStmt(c.cursor);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(s, (SQLCHAR *)c.sql.c_str(), SQL_NTS), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    SQLULEN type = 0;
    ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, c.cursor);
    char names[2][24] = {};
    SQLLEN lens[2] = {};
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_CHAR, names, sizeof names[0], lens), SQL_SUCCESS);
    auto rowset = [&]() {
      std::string out;
      for (SQLULEN i = 0; i < fetched; i++) out += std::string(i ? "," : "") + names[i];
      return out;
    };
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    EXPECT_EQ(rowset(), c.first);
    const SQLRETURN rc = SQLFetchScroll(s, SQL_FETCH_NEXT, 0);
    EXPECT_EQ(rc == SQL_NO_DATA ? "" : rowset(), c.next);
  }
}

// An expression of the select list is no column of a table: it is not
// updatable (SQL_DESC_UPDATABLE answers SQL_ATTR_READONLY, the column
// beside it SQL_ATTR_READWRITE_UNKNOWN) on a forward-only statement as on
// an updatable cursor, and SQLSetPos(SQL_UPDATE) of a keyset-driven,
// dynamic or static cursor and SQLBulkOperations(SQL_ADD) of a
// keyset-driven or static one leave it out of the row they write.
TEST_P(BaseColumns, AnExpressionIsNotUpdatableAndWritesLeaveItOut) {
  const std::string t = "kortest.bc_x_" + Suffix(GetParam());
  const std::string select = "SELECT 0, v, id FROM " + t + " ORDER BY id";
  for (SQLULEN cursor :
       {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC, SQL_CURSOR_STATIC}) {
    SCOPED_TRACE(cursor);
    ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                       " (id INT AUTO_INCREMENT PRIMARY KEY, v INT NOT NULL); INSERT INTO " + t +
                       " VALUES (1, 10), (2, 20)"),
              "");
    SQLHSTMT s = NewStmt(cursor);
    const bool writes = cursor != SQL_CURSOR_FORWARD_ONLY;
    if (writes) {
      ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
                SQL_SUCCESS);
    }
    SQLINTEGER zero = 0, v = 0, id = 0;
    SQLLEN lens[3] = {};
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, &zero, 0, &lens[0]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_SLONG, &v, 0, &lens[1]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 3, SQL_C_SLONG, &id, 0, &lens[2]), SQL_SUCCESS);
    ASSERT_EQ(kortest::Session::Exec(s, select), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    SQLULEN type = 0;
    ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(type, cursor);
    EXPECT_EQ(num_attr(s, 1, SQL_DESC_UPDATABLE), SQL_ATTR_READONLY);
    EXPECT_EQ(num_attr(s, 2, SQL_DESC_UPDATABLE), SQL_ATTR_READWRITE_UNKNOWN);
    if (!writes) {
      ASSERT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
      continue;
    }
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(v, 10);
    zero = 5;
    v = 11;
    ASSERT_EQ(SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM " + t), "1:11,2:20");
    if (cursor == SQL_CURSOR_DYNAMIC) continue;
    v = 70;
    lens[2] = SQL_COLUMN_IGNORE;
    ASSERT_EQ(SQLBulkOperations(s, SQL_ADD), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM " + t), "1:11,2:20,3:70");
  }
  root_sql("DROP TABLE IF EXISTS " + t);
}

// SQL_DESC_UPDATABLE describes the columns of the result at hand: on one
// connection, a statement of its own each, an expression that follows a
// column of the same type (and a column that follows an expression of the
// same type) answers for itself, through SQLColAttribute and the IRD alike,
// forward-only as on a keyset-driven cursor.
TEST_P(BaseColumns, UpdatableDescribesEachResultOfASequence) {
  const std::string t = "kortest." + A();
  struct Step {
    std::string select;
    std::vector<SQLLEN> updatable;
  };
  const SQLLEN rw = SQL_ATTR_READWRITE_UNKNOWN, ro = SQL_ATTR_READONLY;
  const Step steps[] = {
      {"SELECT id, name, grp FROM " + t, {rw, rw, rw}},
      {"SELECT id, UPPER(name) AS name, grp FROM " + t, {rw, ro, rw}},
      {"SELECT id, name, grp FROM " + t, {rw, rw, rw}},
      {"SELECT UPPER(name) AS name, grp FROM " + t, {ro, rw}},
      {"SELECT name, grp FROM " + t, {rw, rw}},
      {"SELECT name, grp + 0 AS grp FROM " + t, {rw, ro}},
      {"SELECT name, grp FROM " + t, {rw, rw}},
  };
  for (SQLULEN cursor : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_KEYSET_DRIVEN}) {
    for (const Step &step : steps) {
      SCOPED_TRACE(step.select + (cursor == SQL_CURSOR_FORWARD_ONLY ? " forward-only" : " keyset"));
      SQLHSTMT s = NewStmt(cursor);
      Exec(s, step.select);
      SQLHDESC ird = nullptr;
      ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
      for (size_t i = 0; i < step.updatable.size(); i++) {
        const SQLUSMALLINT col = SQLUSMALLINT(i + 1);
        EXPECT_EQ(num_attr(s, col, SQL_DESC_UPDATABLE), step.updatable[i]) << "column " << col;
        SQLSMALLINT field = -1;
        ASSERT_EQ(SQLGetDescField(ird, col, SQL_DESC_UPDATABLE, &field, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(field, step.updatable[i]) << "column " << col;
      }
      ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, BaseColumns, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
