// ODBC 3 rules of statements and descriptors that applications rely on,
// through unixODBC with both libraries: server error texts, SQLSTATEs of
// misuse, descriptors shared between statements and the implicit ARD, and
// the order and codes of SQLGetTypeInfo.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>
#include <ostream>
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
using kortest::state_of;

[[maybe_unused]] SQLPOINTER num(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

class StmtRules : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  void SetUp() override { ASSERT_EQ(db_.Open(Lib()), ""); }
  const DriverLib &Lib() const { return GetParam(); }
  // A table of this library's own, so that both libraries' cases may run
  // side by side.
  std::string Table(const std::string &stem) { return "kortest.sr_" + stem + "_" + Lib().name; }
  static SQLRETURN Exec(SQLHSTMT s, const std::string &sql) {
    return kortest::Session::Exec(s, sql);
  }
  // Record 1 of a handle read in the library's own form (the W form for
  // the Unicode library), the message as UTF-8.
  kortest::Diag Diag(SQLSMALLINT type, SQLHANDLE h) {
    if (!Lib().unicode) return kortest::first_diag(type, h);
    kortest::Diag d;
    SQLWCHAR state[6] = {0}, msg[1024] = {0};
    SQLSMALLINT len = 0;
    if (SQL_SUCCEEDED(SQLGetDiagRecW(type, h, 1, state, &d.native, msg, 1024, &len))) {
      for (int i = 0; state[i]; ++i) d.state += char(state[i]);
      for (int i = 0; msg[i]; ++i) d.text += msg[i] < 0x80 ? char(msg[i]) : '?';
    }
    return d;
  }

  kortest::Session db_;  // the handles below are its own
  SQLHENV &env_ = db_.env;
  SQLHDBC &dbc_ = db_.dbc;
  SQLHSTMT &stmt_ = db_.stmt;
};

TEST_P(StmtRules, ServerErrorTextsCarryNoStateMarker) {
  const std::string t = Table("dup");
  root_sql("CREATE TABLE IF NOT EXISTS " + t + " (id INT PRIMARY KEY)");
  root_sql("DELETE FROM " + t);
  root_sql("INSERT INTO " + t + " VALUES (1)");
  const std::string prefix = "[Brantlow][ODBC][MySQL Server]";
  struct Case {
    std::string sql, state, message;
    SQLINTEGER native;
  } cases[] = {
      {"INSERT INTO " + t + " VALUES (1)", "23000", "Duplicate entry '1' for key 'PRIMARY'", 1062},
      {"SELECT * FROM kortest.sr_no_such_table", "42S02",
       "Table 'kortest.sr_no_such_table' doesn't exist", 1146},
      {"SELECT no_such_column FROM " + t, "42S22", "Unknown column 'no_such_column'", 1054},
      {"SELEKT 1", "42000", "You have an error in your SQL syntax", 1064},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(Exec(stmt_, c.sql), SQL_ERROR);
    kortest::Diag d = Diag(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(d.state, c.state);
    EXPECT_EQ(d.native, c.native);
    EXPECT_EQ(d.text.rfind(prefix + c.message, 0), 0u) << d.text;
    EXPECT_EQ(d.text.find('#'), std::string::npos) << d.text;
    // The same text through SQLGetDiagField.
    SQLCHAR field[1024] = "";
    SQLSMALLINT len = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 1, SQL_DIAG_MESSAGE_TEXT,
                                              field, sizeof field, &len)));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(field)).find('#'), std::string::npos) << field;
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }

  // A login refused by the server: the connection's diagnostic likewise.
  SQLHDBC other = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &other), SQL_SUCCESS);
  std::string cs = kortest::connect_string(Lib(), "PWD=wrong");
  EXPECT_EQ(SQLDriverConnect(other, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                             SQL_DRIVER_NOPROMPT),
            SQL_ERROR);
  kortest::Diag d = Diag(SQL_HANDLE_DBC, other);
  EXPECT_EQ(d.state, "28000");
  EXPECT_EQ(d.text.rfind(prefix + "Access denied for user", 0), 0u) << d.text;
  SQLFreeHandle(SQL_HANDLE_DBC, other);
}

TEST_P(StmtRules, AnExplicitDescriptorSharedByStatementsIsOneDescriptor) {
  const std::string t = Table("apd");
  root_sql("CREATE TABLE IF NOT EXISTS " + t + " (a INT, b VARCHAR(20))");
  root_sql("DELETE FROM " + t);
  SQLHDESC d = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &d), SQL_SUCCESS);
  SQLHSTMT s2 = nullptr, s3 = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s2), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s3), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, d, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s2, SQL_ATTR_APP_PARAM_DESC, d, 0), SQL_SUCCESS);
  const std::string insert = "INSERT INTO " + t + " VALUES (?, ?)";

  // Bound through the first statement, executed by the second.
  SQLINTEGER v = 7, w = 0;
  char text[20] = "seven";
  SQLLEN text_len = SQL_NTS;
  ASSERT_EQ(
      SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr),
      SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text,
                             sizeof text, &text_len),
            SQL_SUCCESS);
  SQLPOINTER ptr = nullptr;
  ASSERT_EQ(SQLGetDescField(d, 1, SQL_DESC_DATA_PTR, &ptr, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
  EXPECT_EQ(ptr, &v);
  ASSERT_TRUE(SQL_SUCCEEDED(Exec(s2, insert))) << state_of(SQL_HANDLE_STMT, s2);
  // Rebound through the second, executed by the first.
  w = 8;
  std::strcpy(text, "eight");
  ASSERT_EQ(SQLBindParameter(s2, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &w, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, insert))) << state_of(SQL_HANDLE_STMT, stmt_);
  // A statement that takes the descriptor after the bindings were made.
  ASSERT_EQ(SQLSetStmtAttr(s3, SQL_ATTR_APP_PARAM_DESC, d, 0), SQL_SUCCESS)
      << state_of(SQL_HANDLE_STMT, s3);
  w = 9;
  std::strcpy(text, "nine");
  ASSERT_TRUE(SQL_SUCCEEDED(Exec(s3, insert))) << state_of(SQL_HANDLE_STMT, s3);
  EXPECT_EQ(root_sql("SELECT a, b FROM " + t + " ORDER BY a"), "7\tseven\n8\teight\n9\tnine");

  // Freed, the descriptor leaves every statement with its implicit APD and
  // no parameters bound.
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, d), SQL_SUCCESS);
  for (SQLHSTMT s : {stmt_, s2, s3}) {
    SQLHDESC apd = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_APP_PARAM_DESC, &apd, SQL_IS_POINTER, nullptr),
              SQL_SUCCESS);
    EXPECT_NE(apd, d);
    EXPECT_EQ(Exec(s, insert), SQL_ERROR);
    EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "07002");
  }

  // A shared ARD likewise: bound through one statement, filled by the
  // other's fetch; unbound through the other, no longer filled.
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &d), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, d, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s2, SQL_ATTR_APP_ROW_DESC, d, 0), SQL_SUCCESS);
  SQLINTEGER got = 0;
  SQLLEN got_ind = 0;
  ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_LONG, &got, 0, &got_ind), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(Exec(s2, "SELECT a FROM " + t + " ORDER BY a")));
  ASSERT_EQ(SQLFetch(s2), SQL_SUCCESS);
  EXPECT_EQ(got, 7);
  ASSERT_EQ(SQLBindCol(s2, 1, SQL_C_LONG, nullptr, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s2), SQL_SUCCESS);
  EXPECT_EQ(got, 7);
  SQLFreeHandle(SQL_HANDLE_DESC, d);
  SQLFreeHandle(SQL_HANDLE_STMT, s2);
  SQLFreeHandle(SQL_HANDLE_STMT, s3);
}

TEST_P(StmtRules, ArdCountFollowsTheHighestBoundColumn) {
  SQLHDESC ard = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &ard, SQL_IS_POINTER, nullptr),
            SQL_SUCCESS);
  auto count = [&] {
    SQLSMALLINT n = -1;
    EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_COUNT, &n, SQL_IS_SMALLINT, nullptr), SQL_SUCCESS);
    return n;
  };
  char c1[8], c2[8], c3[8];
  SQLLEN l1 = 0, l2 = 0, l3 = 0;
  ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_CHAR, c1, sizeof c1, &l1), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_CHAR, c3, sizeof c3, &l3), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, c2, sizeof c2, &l2), SQL_SUCCESS);
  EXPECT_EQ(count(), 3);
  struct Step {
    SQLUSMALLINT unbind;
    SQLSMALLINT count;
  } steps[] = {
      {5, 3},  // never bound, beyond the count: nothing changes
      {1, 3},  // not the highest
      {3, 2},  // the highest: down to the next bound one
      {2, 0},  // column 1 is unbound already
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.unbind);
    ASSERT_EQ(SQLBindCol(stmt_, s.unbind, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count(), s.count);
  }
  // What is still bound is delivered, and only that.
  ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, c2, sizeof c2, &l2), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_CHAR, c3, sizeof c3, &l3), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(count(), 2);
  std::strcpy(c1, "-");
  std::strcpy(c3, "-");
  ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT 'a', 'b', 'c'")));
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_STREQ(c1, "-");
  EXPECT_STREQ(c2, "b");
  EXPECT_STREQ(c3, "-");
}

// Columns may be bound at any time: after a statement that left no result
// (many applications bind before they execute, or reuse a handle), the
// binding stands and the next result's rows fill the buffers. Only a
// column beyond the result the statement has open now is 07009.
TEST_P(StmtRules, ColumnsBoundAfterAStatementWithoutAResultAreFilled) {
  const std::string t = Table("bind_any");
  root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t + " (id INT, name VARCHAR(10))");
  struct Case {
    const char *what;
    std::string sql;  // run before the binding; a '?' takes the value 7
  } cases[] = {
      {"INSERT", "INSERT INTO " + t + " VALUES (1, 'one')"},
      {"prepared INSERT", "INSERT INTO " + t + " VALUES (?, 'seven')"},
      {"UPDATE of no row", "UPDATE " + t + " SET name = 'x' WHERE id = 99"},
      {"SET", "SET @kor_bind_any = 1"},
  };
  for (const char *mode : {"", "PREPAREMODE=None"}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + mode);
      kortest::Session fresh;
      ASSERT_EQ(fresh.Open(Lib(), mode), "");
      SQLHSTMT s = fresh.stmt;
      SQLINTEGER seven = 7;
      ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &seven, 0,
                                 nullptr),
                SQL_SUCCESS);
      ASSERT_EQ(Exec(s, c.sql), SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, s);
      SQLINTEGER id = -1;
      char name[16] = "-";
      SQLLEN lid = 0, lname = 0;
      EXPECT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, &id, 0, &lid), SQL_SUCCESS)
          << state_of(SQL_HANDLE_STMT, s);
      EXPECT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, name, sizeof name, &lname), SQL_SUCCESS)
          << state_of(SQL_HANDLE_STMT, s);
      ASSERT_EQ(SQLFreeStmt(s, SQL_RESET_PARAMS), SQL_SUCCESS);
      ASSERT_EQ(Exec(s, "SELECT 42, 'answer'"), SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, s);
      ASSERT_EQ(SQLFetch(s), SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, s);
      EXPECT_EQ(id, 42);
      EXPECT_EQ(lid, 4);
      EXPECT_STREQ(name, "answer");
      EXPECT_EQ(lname, 6);
      // With the result open, a column beyond its two names none.
      char extra[8];
      SQLLEN lextra = 0;
      EXPECT_EQ(SQLBindCol(s, 3, SQL_C_CHAR, extra, sizeof extra, &lextra), SQL_ERROR);
      EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "07009");
      EXPECT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, name, sizeof name, &lname), SQL_SUCCESS);
      EXPECT_EQ(SQLFetch(s), SQL_NO_DATA);
    }
  }
  root_sql("DROP TABLE IF EXISTS " + t);
}

TEST_P(StmtRules, ANullRowDescriptorAttributeRestoresTheImplicitArd) {
  SQLHDESC d = nullptr, got = nullptr;
  char a[8] = "-", b[8] = "-";
  SQLLEN la = 0, lb = 0;
  ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_CHAR, a, sizeof a, &la), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &d), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, d, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, b, sizeof b, &lb), SQL_SUCCESS);
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &got, SQL_IS_POINTER, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(got, d);
  ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT 'x', 'y'")));
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_STREQ(a, "-");  // the explicit ARD has only column 2
  EXPECT_STREQ(b, "y");
  SQLFreeStmt(stmt_, SQL_CLOSE);

  // Back to the implicit ARD, with its own binding of column 1 whole. (The
  // driver manager answers SQL_ATTR_APP_ROW_DESC itself, from its own
  // records, so what it answers after this is not the driver's.)
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, SQL_NULL_HANDLE, 0), SQL_SUCCESS)
      << state_of(SQL_HANDLE_STMT, stmt_);
  std::strcpy(b, "-");
  ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT 'pqrstuv', 'q'")));
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, stmt_);
  EXPECT_STREQ(a, "pqrstuv");
  EXPECT_EQ(la, 7);
  EXPECT_STREQ(b, "-");
  SQLFreeStmt(stmt_, SQL_CLOSE);

  // The same for the parameter descriptor: the implicit APD's binding
  // serves again.
  SQLINTEGER v = 41;
  ASSERT_EQ(
      SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr),
      SQL_SUCCESS);
  SQLHDESC d2 = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &d2), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, d2, 0), SQL_SUCCESS)
      << state_of(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(Exec(stmt_, "SELECT ? + 1"), SQL_ERROR);  // no parameter in the explicit APD
  EXPECT_EQ(state_of(SQL_HANDLE_STMT, stmt_), "07002");
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, SQL_NULL_HANDLE, 0), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT ? + 1"))) << state_of(SQL_HANDLE_STMT, stmt_);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_STREQ(a, "42");
  SQLFreeHandle(SQL_HANDLE_DESC, d2);
  SQLFreeHandle(SQL_HANDLE_DESC, d);
}

TEST_P(StmtRules, MisuseGivesTheOdbc3States) {
  // A record can be made unnamed, never named.
  SQLHDESC ipd = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_IMP_PARAM_DESC, &ipd, SQL_IS_POINTER, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_UNNAMED, num(SQL_NAMED), 0), SQL_ERROR);
  EXPECT_EQ(state_of(SQL_HANDLE_DESC, ipd), "HY092");
  EXPECT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_UNNAMED, num(SQL_UNNAMED), 0), SQL_SUCCESS);
  SQLSMALLINT unnamed = -1;
  ASSERT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_UNNAMED, &unnamed, SQL_IS_SMALLINT, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(unnamed, SQL_UNNAMED);
  // A copy of a named record is named by its name.
  ASSERT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_CONCISE_TYPE, num(SQL_INTEGER), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_NAME, (SQLPOINTER) "p1", SQL_NTS), SQL_SUCCESS);
  SQLHSTMT other = nullptr;
  SQLHDESC other_ipd = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &other), SQL_SUCCESS);
  ASSERT_EQ(SQLGetStmtAttr(other, SQL_ATTR_IMP_PARAM_DESC, &other_ipd, SQL_IS_POINTER, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(SQLCopyDesc(ipd, other_ipd), SQL_SUCCESS) << state_of(SQL_HANDLE_DESC, other_ipd);
  ASSERT_EQ(SQLGetDescField(other_ipd, 1, SQL_DESC_UNNAMED, &unnamed, SQL_IS_SMALLINT, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(unnamed, SQL_NAMED);
  SQLFreeHandle(SQL_HANDLE_STMT, other);

  // The IRD of a statement that is neither prepared nor executed describes
  // nothing: HY007 (the driver manager answers so itself too).
  SQLHDESC ird = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_IMP_ROW_DESC, &ird, SQL_IS_POINTER, nullptr),
            SQL_SUCCESS);
  SQLSMALLINT count = -1;
  SQLLEN length = 0;
  EXPECT_EQ(SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, SQL_IS_SMALLINT, nullptr), SQL_ERROR);
  EXPECT_EQ(state_of(SQL_HANDLE_DESC, ird), "HY007");
  EXPECT_EQ(SQLGetDescField(ird, 1, SQL_DESC_OCTET_LENGTH, &length, SQL_IS_INTEGER, nullptr),
            SQL_ERROR);
  EXPECT_EQ(state_of(SQL_HANDLE_DESC, ird), "HY007");
  // Prepared, it describes the result.
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"SELECT 'abc' AS x", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, SQL_IS_SMALLINT, nullptr), SQL_SUCCESS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(SQLGetDescField(ird, 1, SQL_DESC_OCTET_LENGTH, &length, SQL_IS_INTEGER, nullptr),
            SQL_SUCCESS);
}

TEST_P(StmtRules, CursorNameCutToTheBufferGivesItsFullLength) {
  // Plain and (for the Unicode library) beyond ASCII: lengths count
  // characters.
  const std::string plain = "kor_cursor_name";
  ASSERT_EQ(SQLSetCursorName(stmt_, (SQLCHAR *)plain.c_str(), SQL_NTS), SQL_SUCCESS);
  struct Case {
    SQLSMALLINT chars;
    SQLRETURN rc;
    const char *text;
  } cases[] = {{5, SQL_SUCCESS_WITH_INFO, "kor_"},
               {15, SQL_SUCCESS_WITH_INFO, "kor_cursor_nam"},
               {16, SQL_SUCCESS, "kor_cursor_name"},
               {64, SQL_SUCCESS, "kor_cursor_name"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.chars);
    SQLSMALLINT len = -1;
    std::string got;
    SQLRETURN rc;
    if (Lib().unicode) {
      SQLWCHAR buf[64];
      rc = SQLGetCursorNameW(stmt_, buf, c.chars, &len);
      for (int i = 0; i < c.chars && buf[i]; ++i) got += char(buf[i]);
    } else {
      SQLCHAR buf[64];
      rc = SQLGetCursorName(stmt_, buf, c.chars, &len);
      got = reinterpret_cast<char *>(buf);
    }
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(got, c.text);
    EXPECT_EQ(len, SQLSMALLINT(plain.size()));
    EXPECT_EQ(state_of(SQL_HANDLE_STMT, stmt_), c.rc == SQL_SUCCESS ? "none" : "01004");
  }
  if (!Lib().unicode) return;
  // "kör" and 17 more: 20 characters, 21 bytes of UTF-8.
  const SQLWCHAR name[] = {'k', 0xF6, 'r', '_', 'c', 'u', 'r', 's', 'o', 'r', '_', 'n',
                           'a', 'm',  'e', '_', 'l', 'o', 'n', 'g', 0,   0,   0,   0};
  ASSERT_EQ(SQLSetCursorNameW(stmt_, const_cast<SQLWCHAR *>(name), SQL_NTS), SQL_SUCCESS);
  SQLWCHAR buf[8];
  SQLSMALLINT len = -1;
  EXPECT_EQ(SQLGetCursorNameW(stmt_, buf, 4, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(len, 20);
  EXPECT_EQ(buf[1], 0xF6);
  EXPECT_EQ(buf[3], 0);
}

TEST_P(StmtRules, TypeInfoIsOrderedByDataTypeInTheEnvironmentsCodes) {
  // The whole listing as printed in ODBC 3 (this fixture's environment) and
  // in an ODBC 2 environment; its DATA_TYPE column, read as numbers, is in
  // order and holds only the version's date and time codes.
  std::string out;
  for (int version : {3, 2}) {
    SCOPED_TRACE(version);
    kortest::Session odbc2;
    SQLHDBC dbc = dbc_;
    if (version == 2) {
      ASSERT_EQ(odbc2.Open(Lib(), "", SQL_OV_ODBC2), "");
      dbc = odbc2.dbc;
    }
    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s), SQL_SUCCESS);
    std::vector<int> types;
    ASSERT_EQ(SQLGetTypeInfo(s, SQL_ALL_TYPES), SQL_SUCCESS);
    while (SQLFetch(s) == SQL_SUCCESS) {
      SQLSMALLINT t = 0;
      ASSERT_EQ(SQLGetData(s, 2, SQL_C_SSHORT, &t, 0, nullptr), SQL_SUCCESS);
      types.push_back(t);
    }
    SQLFreeStmt(s, SQL_CLOSE);
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
    for (int old_code : version == 3 ? std::vector<int>{9, 10, 11} : std::vector<int>{91, 92, 93})
      EXPECT_EQ(std::count(types.begin(), types.end(), old_code), 0) << old_code;
    out += "== SQLGetTypeInfo(SQL_ALL_TYPES), ODBC " + std::to_string(version) + "\n";
    out += kortest::result_printout(s, SQLGetTypeInfo(s, SQL_ALL_TYPES));
    SQLFreeHandle(SQL_HANDLE_STMT, s);
  }
  kortest::expect_printout("typeinfo_" + Lib().name, out);
}

// Everything a prepared statement says about its result columns: the
// count, SQLDescribeCol, SQLColAttribute and the IRD, one line a column.
std::string describe_result(SQLHSTMT s) {
  std::string out;
  SQLSMALLINT cols = -1;
  SQLRETURN rc = SQLNumResultCols(s, &cols);
  if (rc != SQL_SUCCESS)
    return "SQLNumResultCols " + std::to_string(rc) + " " + state_of(SQL_HANDLE_STMT, s);
  out = std::to_string(cols) + " columns\n";
  SQLHDESC ird = nullptr;
  SQLGetStmtAttr(s, SQL_ATTR_IMP_ROW_DESC, &ird, SQL_IS_POINTER, nullptr);
  SQLSMALLINT ird_count = -1;
  rc = SQLGetDescField(ird, 0, SQL_DESC_COUNT, &ird_count, SQL_IS_SMALLINT, nullptr);
  out += "IRD count " + std::to_string(rc) + " " + std::to_string(ird_count) + "\n";
  for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(cols); ++c) {
    SQLCHAR name[64] = "";
    SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    rc = SQLDescribeCol(s, c, name, sizeof name, &name_len, &type, &size, &digits, &nullable);
    out += std::to_string(rc) + " " + reinterpret_cast<char *>(name) + " type " +
           std::to_string(type) + " size " + std::to_string(size) + " digits " +
           std::to_string(digits) + " nullable " + std::to_string(nullable);
    for (SQLUSMALLINT field :
         {SQL_DESC_LABEL, SQL_DESC_TYPE_NAME, SQL_DESC_BASE_COLUMN_NAME, SQL_DESC_LENGTH,
          SQL_DESC_OCTET_LENGTH, SQL_DESC_DISPLAY_SIZE, SQL_DESC_PRECISION, SQL_DESC_SCALE,
          SQL_DESC_UNSIGNED, SQL_DESC_CASE_SENSITIVE, SQL_DESC_AUTO_UNIQUE_VALUE,
          SQL_DESC_UPDATABLE, SQL_DESC_SEARCHABLE}) {
      char text[64] = "";
      SQLLEN n = 0;
      rc = SQLColAttribute(s, c, field, text, sizeof text, nullptr, &n);
      out += " | " + std::to_string(rc) + ":" + text + ":" + std::to_string(n);
    }
    for (SQLSMALLINT field : {SQL_DESC_TYPE, SQL_DESC_CONCISE_TYPE, SQL_DESC_NULLABLE,
                              SQL_DESC_PRECISION, SQL_DESC_SCALE}) {
      SQLSMALLINT v = -1;
      rc = SQLGetDescField(ird, SQLSMALLINT(c), field, &v, SQL_IS_SMALLINT, nullptr);
      out += " | IRD " + std::to_string(rc) + ":" + std::to_string(v);
    }
    for (SQLSMALLINT field : {SQL_DESC_LENGTH, SQL_DESC_OCTET_LENGTH}) {
      SQLLEN v = -1;
      rc = SQLGetDescField(ird, SQLSMALLINT(c), field, &v, SQL_IS_INTEGER, nullptr);
      out += " | IRD " + std::to_string(rc) + ":" + std::to_string(v);
    }
    char ird_name[64] = "";
    rc = SQLGetDescField(ird, SQLSMALLINT(c), SQL_DESC_NAME, ird_name, sizeof ird_name, nullptr);
    out += " | IRD " + std::to_string(rc) + ":" + ird_name + "\n";
  }
  return out;
}

// The rows of an open result, first column, joined by commas.
std::string fetch_ids(SQLHSTMT s) {
  std::string ids;
  SQLRETURN rc;
  while ((rc = SQLFetch(s)) == SQL_SUCCESS) {
    SQLINTEGER id = 0;
    SQLLEN ind = 0;
    SQLGetData(s, 1, SQL_C_SLONG, &id, 0, &ind);
    ids += (ids.empty() ? "" : ",") + std::to_string(id);
  }
  if (rc != SQL_NO_DATA) ids += " fetch " + std::to_string(rc) + " " + state_of(SQL_HANDLE_STMT, s);
  return ids;
}

// A prepared statement stays prepared and described when its cursor is
// closed, by SQLFreeStmt(SQL_CLOSE) or SQLCloseCursor, in text and in
// server-prepared mode: its description is the one it had before the first
// execution, it runs again, and a catalog function may then take its place.
TEST_P(StmtRules, APreparedStatementStaysDescribedWhenItsCursorCloses) {
  const std::string t = Table("keep");
  root_sql("CREATE TABLE IF NOT EXISTS " + t +
           " (id INT PRIMARY KEY AUTO_INCREMENT, name VARCHAR(20) NOT NULL, amount DECIMAL(10,2),"
           " at DATETIME(3), n INT UNSIGNED)");
  root_sql("DELETE FROM " + t);
  root_sql("INSERT INTO " + t +
           " VALUES (1, 'one', 1.50, '2024-01-02 03:04:05.678', 7), (2, 'two', NULL, NULL, 8),"
           " (3, 'three', 3.25, NULL, NULL)");
  const std::string sql = "SELECT id, name AS label, amount, at, n + 1 AS next FROM " + t +
                          " WHERE id >= ? ORDER BY id";
  struct Closer {
    const char *name;
    SQLRETURN (*close)(SQLHSTMT);
  };
  const Closer closers[] = {
      {"SQLFreeStmt(SQL_CLOSE)", [](SQLHSTMT s) { return SQLFreeStmt(s, SQL_CLOSE); }},
      {"SQLCloseCursor", [](SQLHSTMT s) { return SQLCloseCursor(s); }},
  };
  for (const char *mode : {"", "PREPAREMODE=None"}) {
    for (const Closer &closer : closers) {
      SCOPED_TRACE(std::string(closer.name) + " " + mode);
      kortest::Session fresh;
      ASSERT_EQ(fresh.Open(Lib(), mode), "");
      SQLHSTMT s = fresh.stmt;
      ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS)
          << state_of(SQL_HANDLE_STMT, s);
      SQLINTEGER from = 2;
      SQLLEN ind = 0;
      ASSERT_EQ(
          SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &from, 0, &ind),
          SQL_SUCCESS);
      const std::string prepared = describe_result(s);
      EXPECT_NE(prepared.find("5 columns\nIRD count 0 5\n"), std::string::npos) << prepared;

      ASSERT_EQ(SQLExecute(s), SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, s);
      EXPECT_EQ(describe_result(s), prepared) << "executed";
      EXPECT_EQ(fetch_ids(s), "2,3");
      EXPECT_EQ(closer.close(s), SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, s);
      EXPECT_EQ(describe_result(s), prepared) << "closed";
      // No cursor now: nothing to fetch, nothing more to close.
      EXPECT_EQ(SQLFetch(s), SQL_ERROR);
      EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "HY010");
      EXPECT_EQ(SQLCloseCursor(s), SQL_ERROR);
      EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "24000");
      EXPECT_EQ(SQLMoreResults(s), SQL_NO_DATA);

      from = 1;
      ASSERT_EQ(SQLExecute(s), SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, s);
      EXPECT_EQ(fetch_ids(s), "1,2,3");
      EXPECT_EQ(closer.close(s), SQL_SUCCESS);
      EXPECT_EQ(describe_result(s), prepared) << "closed again";

      // A catalog function takes the prepared statement's place.
      EXPECT_EQ(SQLTables(s, nullptr, 0, nullptr, 0, (SQLCHAR *)"sr_keep%", SQL_NTS, nullptr, 0),
                SQL_SUCCESS)
          << state_of(SQL_HANDLE_STMT, s);
      SQLSMALLINT cols = 0;
      EXPECT_EQ(SQLNumResultCols(s, &cols), SQL_SUCCESS);
      EXPECT_EQ(cols, 5);
      EXPECT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
      EXPECT_EQ(SQLExecute(s), SQL_ERROR);
      EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "HY010");

      // A statement run directly is not prepared once its cursor is closed.
      ASSERT_EQ(SQLExecDirect(s, (SQLCHAR *)"SELECT 1 AS one", SQL_NTS), SQL_SUCCESS);
      EXPECT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
      EXPECT_EQ(SQLNumResultCols(s, &cols), SQL_ERROR);
      EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "HY010");
    }
  }
  root_sql("DROP TABLE " + t);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, StmtRules, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
