// ODBC 3 rules of statements and descriptors that applications rely on,
// through unixODBC with both libraries: server error texts, SQLSTATEs of
// misuse, descriptors shared between statements and the implicit ARD, and
// the order and codes of SQLGetTypeInfo.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"

namespace kortest {
inline void PrintTo(const DriverLib &lib, std::ostream *os) { *os << lib.name; }
}  // namespace kortest

namespace {

using kortest::DriverLib;
using kortest::root_sql;
using kortest::state_of;

[[maybe_unused]] SQLPOINTER num(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

class StmtRules : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  void SetUp() override {
    ASSERT_TRUE(kortest::alloc_odbc3(&env_, &dbc_));
    std::string cs = kortest::connect_string(Lib());
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << state_of(SQL_HANDLE_DBC, dbc_);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
  }
  void TearDown() override {
    if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  const DriverLib &Lib() const { return GetParam(); }
  // A table of this library's own, so that both libraries' cases may run
  // side by side.
  std::string Table(const std::string &stem) { return "kortest.sr_" + stem + "_" + Lib().name; }
  SQLRETURN Exec(SQLHSTMT s, const std::string &sql) {
    return SQLExecDirect(s, (SQLCHAR *)sql.c_str(), SQL_NTS);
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

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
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

std::string lib_name(const ::testing::TestParamInfo<DriverLib> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(BothLibraries, StmtRules, ::testing::ValuesIn(kortest::drivers()),
                         lib_name);

}  // namespace
