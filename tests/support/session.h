// One session through the driver manager for the end-to-end tests: an
// environment of an ODBC version, a connection to the test server through
// one of the libraries and a statement on it, freed together; and the
// parameters of the tests that run per library (and mode) with their names.
//
//   kortest::Session db;
//   ASSERT_EQ(db.Open(GetParam(), "CURSORFETCH=Yes"), "");
//   ASSERT_EQ(db.Exec("SELECT 1"), SQL_SUCCESS) << db.Diag().text;
//   EXPECT_EQ(db.State(), "none");
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "diag.h"
#include "odbc_env.h"

namespace kortest {

// The one library of a kind (the Unicode one, or the ANSI one), for tests
// of behaviour only that library has.
inline std::vector<DriverLib> drivers_of(bool unicode) {
  std::vector<DriverLib> out;
  for (const DriverLib &lib : drivers())
    if (lib.unicode == unicode) out.push_back(lib);
  return out;
}

// Library x mode, the parameter of tests that run once per library and way
// of running statements; printed (and named) "kordrvw_text".
using LibMode = std::tuple<DriverLib, ProtocolMode>;
inline void PrintTo(const LibMode &p, std::ostream *os) {
  *os << std::get<0>(p).name << "_" << std::get<1>(p).name;
}

// The name suffix of a parameterised test: its parameter as printed
// ("kordrvw", "kordrv_prepared").
struct ParamName {
  template <typename P>
  std::string operator()(const ::testing::TestParamInfo<P> &info) const {
    return ::testing::PrintToString(info.param);
  }
};

class Session {
 public:
  Session() = default;
  ~Session() { Close(); }
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Allocates the environment (of the ODBC version) and the connection,
  // connects through the library (extra as for connect_string) and
  // allocates the statement: "" on success, else what failed and the first
  // diagnostic. Use as ASSERT_EQ(db.Open(lib), "").
  std::string Open(const DriverLib &lib, const std::string &extra = "",
                   intptr_t odbc_version = SQL_OV_ODBC3) {
    const std::string failed = Alloc(odbc_version);
    return failed.empty() ? Connect(lib, extra) : failed;
  }

  // Frees the statements (KeptStmt's too), disconnects, frees the
  // connection and the environment (what was never made is passed over).
  void Close() {
    for (SQLHSTMT s : kept_) SQLFreeHandle(SQL_HANDLE_STMT, s);
    kept_.clear();
    free_session(env, dbc, stmt);
    env = nullptr;
    dbc = nullptr;
    stmt = nullptr;
  }

  // Runs sql on the statement (or on s) as it is.
  SQLRETURN Exec(const std::string &sql) { return Exec(stmt, sql); }
  static SQLRETURN Exec(SQLHSTMT s, const std::string &sql) {
    return SQLExecDirect(s, (SQLCHAR *)sql.c_str(), SQL_NTS);
  }
  // The same after closing the statement's open cursor.
  SQLRETURN ExecAfterClose(const std::string &sql) { return ExecAfterClose(stmt, sql); }
  static SQLRETURN ExecAfterClose(SQLHSTMT s, const std::string &sql) {
    SQLFreeStmt(s, SQL_CLOSE);
    return Exec(s, sql);
  }

  // A further statement on the connection (null when that failed).
  SQLHSTMT NewStmt() {
    SQLHSTMT s = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s) != SQL_SUCCESS) return nullptr;
    return s;
  }

  // The SQLSTATE of the first diagnostic of the statement (or of the
  // connection, the environment), "none" when there is none; the whole
  // first record.
  std::string State() const { return state_of(SQL_HANDLE_STMT, stmt); }
  std::string ConnState() const { return state_of(SQL_HANDLE_DBC, dbc); }
  std::string EnvState() const { return state_of(SQL_HANDLE_ENV, env); }
  kortest::Diag Diag() const { return first_diag(SQL_HANDLE_STMT, stmt); }

  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;

  // The first half of Open: the environment (of the ODBC version) and the
  // connection, not connected yet, for tests that set connection
  // attributes first or connect their own way. "" on success, else what
  // failed; Close frees them.
  std::string Alloc(intptr_t odbc_version = SQL_OV_ODBC3) {
    Close();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return "environment";
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(odbc_version), 0)))
      return "version: " + first_diag(SQL_HANDLE_ENV, env).text;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)))
      return "connection: " + first_diag(SQL_HANDLE_ENV, env).text;
    return "";
  }
  // The second half: connects the allocated connection through the library
  // (extra as for connect_string) and allocates the statement; "" on
  // success, else what failed and the first diagnostic.
  std::string Connect(const DriverLib &lib, const std::string &extra = "") {
    return connect_with_statement(dbc, lib, extra, &stmt);
  }

  // A further statement that Close frees before it disconnects (null when
  // that failed): for tests that keep several statements open at once.
  SQLHSTMT KeptStmt() {
    SQLHSTMT s = NewStmt();
    if (s) kept_.push_back(s);
    return s;
  }
  // Frees a statement of KeptStmt's before the session ends (Close then
  // leaves it alone): what SQLFreeHandle returned.
  SQLRETURN FreeKept(SQLHSTMT s) {
    kept_.erase(std::remove(kept_.begin(), kept_.end(), s), kept_.end());
    return SQLFreeHandle(SQL_HANDLE_STMT, s);
  }

  // Connects the same connection handle again, through the library (extra
  // as for Open): frees the statements (KeptStmt's too), disconnects,
  // connects and allocates a statement; "" or what failed, as Open (which
  // it is when nothing is open yet). For tests of what a connection handle
  // keeps, or forgets, from one connection to the next.
  std::string Reconnect(const DriverLib &lib, const std::string &extra = "") {
    if (!dbc) return Open(lib, extra);
    for (SQLHSTMT s : kept_) SQLFreeHandle(SQL_HANDLE_STMT, s);
    kept_.clear();
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = nullptr;
    SQLDisconnect(dbc);
    return Connect(lib, extra);
  }

  // The first column of the first row of sql, run on a statement of its
  // own, as text ("NULL" for a null). When the query gives no row the test
  // fails and the answer is "(failed) " with the first diagnostic.
  std::string Value(const std::string &sql) {
    SQLHSTMT s = NewStmt();
    if (!s) {
      ADD_FAILURE() << sql << ": no statement: " << first_diag(SQL_HANDLE_DBC, dbc);
      return "(failed)";
    }
    std::string v = "(failed)";
    char buf[256] = "";
    SQLLEN ind = 0;
    if (SQL_SUCCEEDED(Exec(s, sql)) && SQL_SUCCEEDED(SQLFetch(s)) &&
        SQL_SUCCEEDED(SQLGetData(s, 1, SQL_C_CHAR, buf, sizeof buf, &ind))) {
      v = ind == SQL_NULL_DATA ? "NULL" : buf;
    } else {
      const kortest::Diag d = first_diag(SQL_HANDLE_STMT, s);
      v += " " + d.state + " " + d.text;
      ADD_FAILURE() << sql << ": " << v;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return v;
  }

 private:
  std::vector<SQLHSTMT> kept_;
};

// Library x ODBC version of the environment (2 or 3, as Open and Alloc take
// it), the parameter of tests that run once per library and version;
// printed (and named) "kordrvw_odbc3".
using LibVersion = std::tuple<DriverLib, int>;
inline void PrintTo(const LibVersion &p, std::ostream *os) {
  *os << std::get<0>(p).name << "_odbc" << std::get<1>(p);
}

}  // namespace kortest
