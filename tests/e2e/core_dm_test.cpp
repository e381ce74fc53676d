// Both libraries under unixODBC's driver manager: the driver loads, its
// environment and connection handles are made and released through the
// manager, its diagnostics reach the application with the SQLSTATEs of the
// application's ODBC version, and the manager and the driver report the
// same functions through SQLGetFunctions, apart from the manager's own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "diag.h"
#include "odbc_env.h"

namespace {

using kortest::Diag;
using kortest::first_diag;

class DriverManager : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { kortest::setup_odbc_config(); }
  const kortest::DriverLib &lib() { return kortest::drivers()[size_t(GetParam())]; }
};

TEST_P(DriverManager, DriverDiagnosticsFollowTheApplicationsVersion) {
  Diag seen[2];
  for (int v = 0; v < 2; ++v) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    const intptr_t version = v == 0 ? SQL_OV_ODBC2 : SQL_OV_ODBC3;
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(version), 0),
              SQL_SUCCESS);
    SQLINTEGER back = 0;
    ASSERT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &back, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(back, version);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // Nothing listens on port 1: the connect fails inside the driver.
    std::string cs = "DRIVER={" + lib().driver + "};HOST=127.0.0.1;PORT=1;UID=nobody;PWD=x";
    SQLCHAR out[512];
    SQLSMALLINT outlen = 0;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, out, sizeof out,
                                    &outlen, SQL_DRIVER_NOPROMPT);
    EXPECT_EQ(rc, SQL_ERROR);
    seen[v] = first_diag(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(seen[v].text.rfind("[Brantlow][ODBC]", 0), 0u)
        << "the driver's own record: " << seen[v].text;
    EXPECT_EQ(seen[v].state.size(), 5u);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
  }
  EXPECT_NE(seen[0].state.rfind("HY", 0), 0u) << "ODBC 2 application: " << seen[0].state;
  EXPECT_NE(seen[1].state.rfind("S1", 0), 0u) << "ODBC 3 application: " << seen[1].state;
}

// The functions of one answer to SQLGetFunctions: the ODBC 3 bitmap, or
// the ODBC 2 array of 100 flags.
std::set<int> from_bitmap(const SQLUSMALLINT *map) {
  std::set<int> ids;
  for (int id = 0; id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++id)
    if (SQL_FUNC_EXISTS(map, id)) ids.insert(id);
  return ids;
}
std::set<int> from_array(const SQLUSMALLINT *flags) {
  std::set<int> ids;
  for (int id = 0; id < 100; ++id) {
    EXPECT_TRUE(flags[id] == SQL_FALSE || flags[id] == SQL_TRUE) << id << ": " << flags[id];
    if (flags[id]) ids.insert(id);
  }
  return ids;
}
std::set<int> below_100(const std::set<int> &ids) { return {ids.begin(), ids.lower_bound(100)}; }

std::string listing(const std::set<int> &ids) {
  std::string out;
  for (int id : ids) out += " " + std::to_string(id);
  return out.empty() ? " (none)" : out;
}
// What one set has that the other lacks, both ways.
std::string difference(const std::set<int> &a, const char *a_name, const std::set<int> &b,
                       const char *b_name) {
  std::set<int> only_a, only_b;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(),
                      std::inserter(only_a, only_a.begin()));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(),
                      std::inserter(only_b, only_b.begin()));
  return std::string("only ") + a_name + ":" + listing(only_a) + "; only " + b_name + ":" +
         listing(only_b);
}

// Functions unixODBC answers for itself, whatever the driver reports:
// SQLDataSources and SQLDrivers read its own configuration,
// SQLAllocHandleStd is its own entry point and SQLBindParam it carries out
// through the driver's SQLBindParameter. SQLSetScrollOptions, which
// neither library exports, it carries out through SQLSetStmtAttr for both
// (see the test below), but it reports it only for a driver that exports
// the narrow SQLSetStmtAttr, which the Unicode library does not (it has
// SQLSetStmtAttrW).
std::set<int> manager_own(const kortest::DriverLib &lib) {
  std::set<int> ids = {SQL_API_SQLDATASOURCES, SQL_API_SQLDRIVERS, SQL_API_SQLALLOCHANDLESTD,
                       SQL_API_SQLBINDPARAM};
  if (!lib.unicode) ids.insert(SQL_API_SQLSETSCROLLOPTIONS);
  return ids;
}

// The driver's own answers (the library loaded without the driver manager,
// on handles it allocated itself) and the driver manager's answers for a
// connection to it (ODBC 3 and ODBC 2 applications) name the same
// functions, apart from those the manager supplies itself; single
// function numbers answer as the tables do.
TEST_P(DriverManager, ManagerAndDriverReportTheSameFunctions) {
  void *h = dlopen(lib().path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto alloc = reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE *)>(
      dlsym(h, "SQLAllocHandle"));
  auto free_handle =
      reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE)>(dlsym(h, "SQLFreeHandle"));
  auto funcs = reinterpret_cast<SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLUSMALLINT *)>(
      dlsym(h, "SQLGetFunctions"));
  ASSERT_TRUE(alloc && free_handle && funcs);
  SQLHANDLE denv = nullptr, ddbc = nullptr;
  ASSERT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &denv), SQL_SUCCESS);
  ASSERT_EQ(alloc(SQL_HANDLE_DBC, denv, &ddbc), SQL_SUCCESS);
  SQLUSMALLINT map[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
  SQLUSMALLINT flags[100] = {};
  ASSERT_EQ(funcs(ddbc, SQL_API_ODBC3_ALL_FUNCTIONS, map), SQL_SUCCESS);
  const std::set<int> driver = from_bitmap(map);
  ASSERT_EQ(funcs(ddbc, SQL_API_ALL_FUNCTIONS, flags), SQL_SUCCESS);
  EXPECT_EQ(from_array(flags), below_100(driver))
      << "driver, ODBC 2 array against bitmap: "
      << difference(from_array(flags), "array", below_100(driver), "bitmap");
  for (int id = 1; id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++id) {
    if (id == SQL_API_ODBC3_ALL_FUNCTIONS) continue;
    SQLUSMALLINT one = 7;
    ASSERT_EQ(funcs(ddbc, SQLUSMALLINT(id), &one), SQL_SUCCESS) << id;
    EXPECT_EQ(one, driver.count(id) ? SQL_TRUE : SQL_FALSE) << "driver, function " << id;
  }
  EXPECT_EQ(driver.size(), 71u) << listing(driver);

  std::set<int> expected = driver;
  for (int id : manager_own(lib())) {
    EXPECT_FALSE(driver.count(id)) << id << " is the driver manager's";
    expected.insert(id);
  }
  for (intptr_t version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
    SCOPED_TRACE(version == SQL_OV_ODBC3 ? "ODBC 3 application" : "ODBC 2 application");
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(version), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    const std::string err = kortest::connect_with_statement(dbc, lib(), "", &stmt);
    if (!err.empty()) {
      kortest::free_session(env, dbc, stmt);
      FAIL() << "connect failed: " << err;
    }
    std::memset(map, 0, sizeof map);
    std::memset(flags, 0, sizeof flags);
    ASSERT_EQ(SQLGetFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, map), SQL_SUCCESS);
    const std::set<int> manager = from_bitmap(map);
    EXPECT_EQ(manager, expected) << difference(manager, "manager", expected,
                                               "driver and the manager's own");
    ASSERT_EQ(SQLGetFunctions(dbc, SQL_API_ALL_FUNCTIONS, flags), SQL_SUCCESS);
    EXPECT_EQ(from_array(flags), below_100(expected))
        << "manager, ODBC 2 array: "
        << difference(from_array(flags), "array", below_100(expected), "expected");
    // The manager refuses numbers that name no function (HY095); every
    // other number answers as the bitmap does.
    for (int id = 1; id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++id) {
      if (id == SQL_API_ODBC3_ALL_FUNCTIONS) continue;
      SQLUSMALLINT one = 7;
      if (SQLGetFunctions(dbc, SQLUSMALLINT(id), &one) != SQL_SUCCESS) continue;
      EXPECT_EQ(one, expected.count(id) ? SQL_TRUE : SQL_FALSE) << "manager, function " << id;
    }
    kortest::free_session(env, dbc, stmt);
  }
  EXPECT_EQ(free_handle(SQL_HANDLE_DBC, ddbc), SQL_SUCCESS);
  EXPECT_EQ(free_handle(SQL_HANDLE_ENV, denv), SQL_SUCCESS);
  dlclose(h);
}

// The two functions the manager supplies through the driver's own work
// for both libraries: SQLSetScrollOptions sets the cursor type through
// SQLSetStmtAttr (the Unicode library's answer to SQLGetFunctions through
// the manager lacks it all the same) and SQLBindParam binds a parameter.
TEST_P(DriverManager, FunctionsTheManagerSuppliesWork) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  ASSERT_TRUE(kortest::alloc_odbc3(&env, &dbc));
  const std::string err = kortest::connect_with_statement(dbc, lib(), "", &stmt);
  if (!err.empty()) {
    kortest::free_session(env, dbc, stmt);
    FAIL() << "connect failed: " << err;
  }
  auto why = [&] {
    const Diag d = first_diag(SQL_HANDLE_STMT, stmt);
    return d.state + " " + d.text;
  };
  EXPECT_EQ(SQLSetScrollOptions(stmt, SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 1), SQL_SUCCESS)
      << why();
  SQLULEN type = 0;
  EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQLULEN(SQL_CURSOR_STATIC));

  SQLINTEGER in = 41, out = 0;
  SQLLEN in_ind = 0, out_ind = 0;
  ASSERT_EQ(SQLBindParam(stmt, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, &in, &in_ind), SQL_SUCCESS)
      << why();
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR *)"SELECT ? + 1", SQL_NTS), SQL_SUCCESS) << why();
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &out, 0, &out_ind), SQL_SUCCESS);
  EXPECT_EQ(out, 42);
  kortest::free_session(env, dbc, stmt);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, DriverManager, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return kortest::drivers()[size_t(i.param)].name;
                         });

}  // namespace
