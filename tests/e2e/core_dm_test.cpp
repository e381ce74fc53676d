// Both libraries under unixODBC's driver manager: the driver loads, its
// environment and connection handles are made and released through the
// manager, its diagnostics reach the application with the SQLSTATEs of the
// application's ODBC version, and the manager keeps every function the
// driver reports through SQLGetFunctions.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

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

TEST_P(DriverManager, ManagerKeepsEveryFunctionTheDriverReports) {
  // The driver's own answer, from a direct load of the same library.
  void *h = dlopen(lib().path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto alloc = reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE *)>(
      dlsym(h, "SQLAllocHandle"));
  auto funcs = reinterpret_cast<SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLUSMALLINT *)>(
      dlsym(h, "SQLGetFunctions"));
  ASSERT_TRUE(alloc && funcs);
  SQLHANDLE denv = nullptr, ddbc = nullptr;
  ASSERT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &denv), SQL_SUCCESS);
  ASSERT_EQ(alloc(SQL_HANDLE_DBC, denv, &ddbc), SQL_SUCCESS);
  SQLUSMALLINT driver_map[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
  ASSERT_EQ(funcs(ddbc, SQL_API_ODBC3_ALL_FUNCTIONS, driver_map), SQL_SUCCESS);

  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  std::string cs = kortest::connect_string(lib());
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                  SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    Diag d = first_diag(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    dlclose(h);
    FAIL() << "connect failed: " << d.state << " " << d.text;
  }
  SQLUSMALLINT dm_map[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
  ASSERT_EQ(SQLGetFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, dm_map), SQL_SUCCESS);
  for (int id = 1; id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++id) {
    if (SQL_FUNC_EXISTS(driver_map, id)) {
      EXPECT_TRUE(SQL_FUNC_EXISTS(dm_map, id)) << id;
    }
  }
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  dlclose(h);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, DriverManager, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return kortest::drivers()[size_t(i.param)].name;
                         });

}  // namespace
