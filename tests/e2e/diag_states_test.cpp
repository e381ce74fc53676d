// SQLSTATEs and message texts of failures, through unixODBC, for both
// libraries in ODBC 3 and ODBC 2 environments: a state the server sends is
// an ODBC 3 state already and reaches the application as it is; the
// driver's own states are rewritten for ODBC 3 (22003 and 22008 stay what
// they are); only the server's errors read "[MySQL Server]".
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <dlfcn.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "deadline.h"
#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::Diag;
using kortest::DriverLib;
using kortest::first_diag;
using kortest::root_sql;

std::string describe(const Diag &d) { return d.state + " " + d.text; }

class DiagStates : public ::testing::TestWithParam<std::tuple<DriverLib, int>> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    root_sql(
        "CREATE TABLE IF NOT EXISTS kortest.ds_dup (id INT PRIMARY KEY) ENGINE=InnoDB;"
        "INSERT IGNORE INTO kortest.ds_dup VALUES (1);"
        "CREATE TABLE IF NOT EXISTS kortest.ds_date (d DATE) ENGINE=InnoDB");
  }
  void SetUp() override { ASSERT_EQ(db_.Open(Lib(), "", Version()), ""); }
  const DriverLib &Lib() const { return std::get<0>(GetParam()); }
  int Version() const { return std::get<1>(GetParam()); }
  SQLRETURN Exec(const std::string &sql) { return db_.ExecAfterClose(sql); }

  kortest::Session db_;  // the handles below are its own
  SQLHENV &env_ = db_.env;
  SQLHDBC &dbc_ = db_.dbc;
  SQLHSTMT &stmt_ = db_.stmt;
};

TEST_P(DiagStates, ServerErrorsKeepTheServersState) {
  kortest::Deadline deadline(60, "server states");
  struct Case {
    const char *what, *sql;
    const char *v3, *v2;  // the state an ODBC 3 / ODBC 2 application reads
    const char *text;     // part of the message
  };
  const std::vector<Case> cases = {
      // The server's own states: no ODBC 2 rule applies to them.
      {"numeric value out of range", "SELECT CAST(9223372036854775807 AS SIGNED) + 1", "22003",
       "22003", "BIGINT value is out of range"},
      {"datetime field overflow",
       "INSERT INTO kortest.ds_date VALUES (DATE_ADD('9999-12-31', INTERVAL 1 DAY))", "22008",
       "22008", "datetime field overflow"},
      {"duplicate key", "INSERT INTO kortest.ds_dup VALUES (1)", "23000", "23000",
       "Duplicate entry"},
      {"division by zero", "INSERT INTO kortest.ds_dup VALUES (1/0)", "22012", "22012",
       "Division by 0"},
      // Numbers the driver's table names: its ODBC 2 state, rewritten.
      {"syntax error", "SELEC 1", "42000", "37000", "You have an error in your SQL syntax"},
      {"unknown table", "SELECT * FROM kortest.ds_none", "42S02", "S0002", "doesn't exist"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // An error the server sends in place of a row comes with the fetch.
    SQLRETURN rc = Exec(c.sql);
    while (rc == SQL_SUCCESS) rc = SQLFetch(stmt_);
    EXPECT_EQ(rc, SQL_ERROR);
    Diag d = first_diag(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(d.state, Version() == 3 ? c.v3 : c.v2) << describe(d);
    EXPECT_EQ(d.text.rfind("[Brantlow][ODBC][MySQL Server]", 0), 0u) << describe(d);
    EXPECT_NE(d.text.find(c.text), std::string::npos) << describe(d);
  }
}

// Runs SELECT SLEEP(30) on the connection whose CONNECTION_ID() is sid
// through exec (which returns the final result of executing and fetching),
// interrupting it with KILL QUERY from another connection.
SQLRETURN run_interrupted(const std::string &sid, const std::function<SQLRETURN()> &exec) {
  std::thread killer([&] {
    for (int i = 0; i < 2000; ++i) {
      if (root_sql("SELECT COUNT(*) FROM information_schema.processlist WHERE id=" + sid +
                   " AND info LIKE 'SELECT SLEEP%'") == "1") {
        root_sql("KILL QUERY " + sid);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  SQLRETURN rc = exec();
  killer.join();
  return rc;
}

// The driver's own failures are not the server's: they read "[Driver]",
// and their states follow the ODBC 2 to 3 rules, except the ones ODBC 3
// keeps (a numeric overflow in a conversion stays 22003).
TEST_P(DiagStates, DriverErrorsAreTheDriversOwn) {
  kortest::Deadline deadline(60, "driver states");
  ASSERT_EQ(Exec("SELECT 300, 'abc'"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  SQLSCHAR tiny = 0;
  SQLLEN len = 0;
  EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_STINYINT, &tiny, 0, &len), SQL_ERROR);
  Diag d = first_diag(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(d.state, "22003") << describe(d);
  EXPECT_EQ(d.text.find("[MySQL Server]"), std::string::npos) << describe(d);
  // A statement handle used while another one holds the connection's rows.
  SQLHSTMT other = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &other), SQL_SUCCESS);
  ASSERT_EQ(Exec("SELECT seq FROM seq_1_to_1000"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  if (SQLExecDirect(other, (SQLCHAR *)"SELECT 1", SQL_NTS) == SQL_ERROR) {
    d = first_diag(SQL_HANDLE_STMT, other);
    EXPECT_EQ(d.text.find("[MySQL Server]"), std::string::npos) << describe(d);
    EXPECT_NE(d.text.find("[Driver]"), std::string::npos) << describe(d);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, other);
}

// Below the driver manager: the library's own entry points (the narrow or
// the wide form of the text-taking ones), in an ODBC 3 environment.
class DirectStates : public ::testing::TestWithParam<DriverLib> {
 protected:
  void SetUp() override {
    lib_ = dlopen(GetParam().path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (lib_) dlclose(lib_);
  }
  template <typename F>
  F *Sym(const char *name, bool wide = false) {
    std::string n = name;
    if (wide && GetParam().unicode) n += 'W';
    F *f = reinterpret_cast<F *>(dlsym(lib_, n.c_str()));
    if (!f) ADD_FAILURE() << "missing " << n;
    return f;
  }
  // Text in the library's form: UTF-16 units for the Unicode library.
  std::string Text(const std::string &s) {
    if (!GetParam().unicode) return s + '\0';
    std::string w;
    for (char c : s) w += std::string{c, '\0'};
    return w + std::string(2, '\0');
  }
  std::string Narrow(const char *buf, size_t units) {
    std::string out;
    for (size_t i = 0; i < units; ++i) {
      char c = GetParam().unicode ? buf[2 * i] : buf[i];
      if (!c) break;
      out += c;
    }
    return out;
  }
  void *lib_ = nullptr;
};

TEST_P(DirectStates, AnInterruptedStatementIs70100InOdbc3) {
  kortest::Deadline deadline(60, "interrupted, direct");
  kortest::setup_odbc_config();
  auto alloc = Sym<SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLHANDLE *)>("SQLAllocHandle");
  auto set_env = Sym<SQLRETURN(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)>("SQLSetEnvAttr");
  auto connect = Sym<SQLRETURN(SQLHDBC, SQLHWND, void *, SQLSMALLINT, void *, SQLSMALLINT,
                               SQLSMALLINT *, SQLUSMALLINT)>("SQLDriverConnect", true);
  auto exec = Sym<SQLRETURN(SQLHSTMT, void *, SQLINTEGER)>("SQLExecDirect", true);
  auto fetch = Sym<SQLRETURN(SQLHSTMT)>("SQLFetch");
  auto get_data = Sym<SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN *)>(
      "SQLGetData");
  auto close = Sym<SQLRETURN(SQLHSTMT, SQLUSMALLINT)>("SQLFreeStmt");
  auto diag = Sym<SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, void *, SQLINTEGER *, void *,
                            SQLSMALLINT, SQLSMALLINT *)>("SQLGetDiagRec", true);
  auto disconnect = Sym<SQLRETURN(SQLHDBC)>("SQLDisconnect");
  auto free_handle = Sym<SQLRETURN(SQLSMALLINT, SQLHANDLE)>("SQLFreeHandle");
  ASSERT_TRUE(alloc && set_env && connect && exec && fetch && get_data && close && diag &&
              disconnect && free_handle);
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT s = nullptr;
  ASSERT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
  ASSERT_EQ(set_env(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_SUCCESS);
  ASSERT_EQ(alloc(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  std::string cs = Text(kortest::connect_string(GetParam()));
  ASSERT_TRUE(SQL_SUCCEEDED(
      connect(dbc, nullptr, &cs[0], SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
  ASSERT_EQ(alloc(SQL_HANDLE_STMT, dbc, &s), SQL_SUCCESS);
  std::string q = Text("SELECT CONNECTION_ID()");
  ASSERT_EQ(exec(s, &q[0], SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(fetch(s), SQL_SUCCESS);
  char id[32] = "";
  SQLLEN ind = 0;
  ASSERT_EQ(get_data(s, 1, SQL_C_CHAR, id, sizeof id, &ind), SQL_SUCCESS);
  close(s, SQL_CLOSE);
  SQLRETURN rc = run_interrupted(id, [&] {
    std::string sleep = Text("SELECT SLEEP(30) FROM kortest.ds_dup");
    SQLRETURN r = exec(s, &sleep[0], SQL_NTS);
    while (r == SQL_SUCCESS) r = fetch(s);
    return r;
  });
  ASSERT_EQ(rc, SQL_ERROR);
  char state[12] = "", msg[1024] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  ASSERT_EQ(diag(SQL_HANDLE_STMT, s, 1, state, &native, msg, 500, &len), SQL_SUCCESS);
  EXPECT_EQ(Narrow(state, 5), "70100") << Narrow(msg, 500);
  EXPECT_EQ(native, 1317);
  free_handle(SQL_HANDLE_STMT, s);
  disconnect(dbc);
  free_handle(SQL_HANDLE_DBC, dbc);
  free_handle(SQL_HANDLE_ENV, env);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, DirectStates, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

INSTANTIATE_TEST_SUITE_P(BothLibrariesBothVersions, DiagStates,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::Values(3, 2)),
                         [](const auto &info) {
                           return std::get<0>(info.param).name + "_odbc" +
                                  std::to_string(std::get<1>(info.param));
                         });

// States an ODBC 2 application sees as the driver answers them.
class Odbc2DiagStates : public DiagStates {};

// A statement the server interrupts (KILL QUERY from another connection):
// 70100, the server's "operation aborted". (unixODBC itself rewrites 70100
// into HY018 for ODBC 3 applications, so through it only an ODBC 2
// application can see the driver's answer; ODBC 3 is checked below the
// driver manager.)
TEST_P(Odbc2DiagStates, AnInterruptedStatementIs70100) {
  kortest::Deadline deadline(60, "interrupted");
  SQLHSTMT s = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s), SQL_SUCCESS);
  ASSERT_EQ(Exec("SELECT CONNECTION_ID()"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  SQLCHAR id[32];
  SQLLEN ind = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, id, sizeof id, &ind), SQL_SUCCESS);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLRETURN rc = run_interrupted(reinterpret_cast<char *>(id), [&] {
    // MariaDB ends the SLEEP early and may send its row; the error comes
    // with the statement or with the rows.
    SQLRETURN r = SQLExecDirect(s, (SQLCHAR *)"SELECT SLEEP(30) FROM kortest.ds_dup", SQL_NTS);
    while (r == SQL_SUCCESS) r = SQLFetch(s);
    return r;
  });
  ASSERT_EQ(rc, SQL_ERROR);
  Diag d = first_diag(SQL_HANDLE_STMT, s);
  EXPECT_EQ(d.state, "70100") << describe(d);
  EXPECT_EQ(d.text.rfind("[Brantlow][ODBC][MySQL Server]", 0), 0u) << describe(d);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

INSTANTIATE_TEST_SUITE_P(BothLibrariesOdbc2, Odbc2DiagStates,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::Values(2)),
                         [](const auto &info) {
                           return std::get<0>(info.param).name + "_odbc" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
