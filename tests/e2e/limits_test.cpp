// Leaks and limits through unixODBC, both libraries: a thousand connect and
// disconnect cycles and ten thousand statement allocate/free cycles leave
// the process's file descriptors and resident memory where they were;
// statements allocated until the driver's handle tables are full fail
// cleanly and the connection recovers once they are freed.
//
// Memory is measured in the normal build only: in the sanitizer build freed
// blocks sit in AddressSanitizer's quarantine, and LeakSanitizer checks for
// leaks at exit instead.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "deadline.h"
#include "diag.h"
#include "odbc_env.h"
#include "session.h"

#if defined(__SANITIZE_ADDRESS__)
#define KOR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOR_UNDER_ASAN 1
#endif
#endif

namespace {

using kortest::DriverLib;
using kortest::first_diag;

int open_fds() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

long rss_kib() {
  long pages = 0, resident = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The tests allocate, connect and free their handles themselves, each step
// checked: the lives of the handles are what they measure.
class Limits : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  void SetUp() override {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)));
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)));
  }
  void TearDown() override { SQLFreeHandle(SQL_HANDLE_ENV, env_); }

  // One connection's whole life: connect, one statement, disconnect.
  void Cycle() {
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
    std::string cs = kortest::connect_string(GetParam());
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << first_diag(SQL_HANDLE_DBC, dbc);
    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(s, (SQLCHAR *)"SELECT 1", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  }

  SQLHENV env_ = nullptr;
};

TEST_P(Limits, ThousandConnectionsLeaveNothingBehind) {
  kortest::Deadline deadline(280, "1000 connect/disconnect cycles");
  for (int i = 0; i < 30; ++i) ASSERT_NO_FATAL_FAILURE(Cycle());  // caches warm up
  const int fds = open_fds();
  const long rss = rss_kib();
  for (int i = 0; i < 1000; ++i) ASSERT_NO_FATAL_FAILURE(Cycle()) << "cycle " << i;
  // Every socket the connections opened is closed again.
  EXPECT_EQ(open_fds(), fds);
#ifndef KOR_UNDER_ASAN
  // A leak of a few hundred bytes per connection would show as 300 KiB and
  // more; allocator noise stays well below the tolerance.
  EXPECT_LT(rss_kib() - rss, 2048) << "resident memory grew from " << rss << " KiB";
#else
  (void)rss;
#endif
}

TEST_P(Limits, TenThousandStatementsLeaveNothingBehind) {
  kortest::Deadline deadline(280, "10000 statement cycles");
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
  std::string cs = kortest::connect_string(GetParam());
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr,
                                             0, nullptr, SQL_DRIVER_NOPROMPT)));
  auto cycle = [&](int i) {
    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s), SQL_SUCCESS);
    // Every tenth statement runs, prepared or direct, so results, prepared
    // server statements and descriptions are freed with it too.
    if (i % 20 == 0) {
      ASSERT_EQ(SQLExecDirect(s, (SQLCHAR *)"SELECT 1 AS a, 'b' AS b", SQL_NTS), SQL_SUCCESS);
    } else if (i % 20 == 10) {
      ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)"SELECT ? AS a", SQL_NTS), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s);
    }
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
  };
  for (int i = 0; i < 200; ++i) ASSERT_NO_FATAL_FAILURE(cycle(i));
  const int fds = open_fds();
  const long rss = rss_kib();
  for (int i = 0; i < 10000; ++i) ASSERT_NO_FATAL_FAILURE(cycle(i)) << "cycle " << i;
  EXPECT_EQ(open_fds(), fds);
#ifndef KOR_UNDER_ASAN
  EXPECT_LT(rss_kib() - rss, 2048) << "resident memory grew from " << rss << " KiB";
#else
  (void)rss;
#endif
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
}

// The driver's entry points, called without the driver manager: unixODBC
// walks its whole statement list on every SQLFreeHandle of a statement (and
// SQLDisconnect frees them one by one the same way), so releasing ten
// thousand statements through it takes minutes.
struct DirectDriver {
  void *lib = nullptr;
  bool wide = false;
  explicit DirectDriver(const DriverLib &d) : wide(d.unicode) {
    lib = dlopen(d.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~DirectDriver() {
    if (lib) dlclose(lib);
  }
  template <typename... A>
  SQLRETURN call(const char *name, A... args) const {
    void *f = nullptr;
    if (wide) f = dlsym(lib, (std::string(name) + "W").c_str());
    if (!f) f = dlsym(lib, name);
    if (!f) {
      ADD_FAILURE() << "no entry point " << name;
      return SQL_ERROR;
    }
    return reinterpret_cast<SQLRETURN (*)(A...)>(f)(args...);
  }
  // Text in the library's own form.
  std::vector<SQLWCHAR> text(const std::string &s) const {
    std::vector<SQLWCHAR> buf(s.size() + 1, 0);
    if (wide) {
      for (size_t i = 0; i < s.size(); ++i) buf[i] = static_cast<unsigned char>(s[i]);
    } else {
      std::memcpy(buf.data(), s.data(), s.size());
    }
    return buf;
  }
  std::string state(SQLSMALLINT type, SQLHANDLE h) const {
    SQLWCHAR st[8] = {0}, msg[600] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(call("SQLGetDiagRec", type, h, SQLSMALLINT(1), (void *)st, &native,
                            (void *)msg, SQLSMALLINT(512), &len)))
      return "";
    std::string out;
    if (wide) {
      for (int i = 0; i < 5 && st[i]; ++i) out += char(st[i]);
    } else {
      out = reinterpret_cast<const char *>(st);
    }
    return out;
  }
};

// Statements until the driver runs out of handles (each statement takes a
// statement handle and four descriptor handles of 65535), through the
// driver manager as an application sees it: the allocation that does not
// fit fails with a diagnostic, nothing crashes, the last statement works and
// freeing one makes room for one. It runs in a child process that ends
// without releasing the rest (see DirectDriver).
void fill_through_the_driver_manager(const DriverLib &lib) {
  constexpr size_t kConns = 16, kPerConn = 6000;
  SQLHENV env = nullptr;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  std::string cs = kortest::connect_string(lib);
  SQLRETURN rc = SQL_SUCCESS;
  size_t total = 0;
  SQLHDBC failed_on = nullptr;
  SQLHSTMT last = nullptr;
  for (size_t c = 0; c < kConns && rc == SQL_SUCCESS; ++c) {
    SQLHDBC dbc = nullptr;
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT))) {
      std::fprintf(stderr, "connect failed: %s\n",
                   ::testing::PrintToString(first_diag(SQL_HANDLE_DBC, dbc)).c_str());
      _exit(1);
    }
    for (size_t n = 0; n < kPerConn; ++n) {
      SQLHSTMT s = nullptr;
      rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
      if (rc != SQL_SUCCESS) {
        failed_on = dbc;
        break;
      }
      last = s;
      ++total;
    }
  }
  std::fprintf(stderr, "allocated %zu\n", total);
  if (rc != SQL_ERROR || !failed_on || !last) _exit(2);
  std::fprintf(stderr, "state %s\n", first_diag(SQL_HANDLE_DBC, failed_on).state.c_str());
  if (SQLExecDirect(last, (SQLCHAR *)"SELECT 1", SQL_NTS) != SQL_SUCCESS) _exit(3);
  SQLFreeStmt(last, SQL_CLOSE);
  if (SQLFreeHandle(SQL_HANDLE_STMT, last) != SQL_SUCCESS) _exit(4);
  SQLHSTMT s = nullptr;
  if (SQLAllocHandle(SQL_HANDLE_STMT, failed_on, &s) != SQL_SUCCESS) _exit(5);
  if (SQLExecDirect(s, (SQLCHAR *)"SELECT 2", SQL_NTS) != SQL_SUCCESS) _exit(6);
  SQLFreeStmt(s, SQL_CLOSE);
  SQLHSTMT more = nullptr;
  if (SQLAllocHandle(SQL_HANDLE_STMT, failed_on, &more) != SQL_ERROR) _exit(7);
  std::fprintf(stderr, "room for one\n");
  std::fflush(stderr);
  _exit(0);
}

TEST_P(Limits, HandleTablesFullFailCleanly) {
  kortest::Deadline deadline(280, "handle tables full");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fill_through_the_driver_manager(GetParam()), ::testing::ExitedWithCode(0),
              "allocated [0-9]{4,}\nstate [0-9A-Z]{5}\nroom for one\n");
}

// The same limit on the driver alone, released as an application releases
// it: every statement freed, then the tables take as many statements again,
// and a disconnect frees the statements a connection still has.
TEST_P(Limits, HandlesComeBackWhenStatementsAreFreed) {
  kortest::Deadline deadline(280, "handles come back");
  constexpr size_t kConns = 16, kPerConn = 6000;
  DirectDriver drv(GetParam());
  ASSERT_NE(drv.lib, nullptr) << dlerror();
  SQLHENV env = nullptr;
  ASSERT_EQ(drv.call("SQLAllocHandle", SQLSMALLINT(SQL_HANDLE_ENV), (SQLHANDLE) nullptr,
                     (SQLHANDLE *)&env),
            SQL_SUCCESS);
  ASSERT_EQ(drv.call("SQLSetEnvAttr", env, SQLINTEGER(SQL_ATTR_ODBC_VERSION),
                     (SQLPOINTER)SQL_OV_ODBC3, SQLINTEGER(0)),
            SQL_SUCCESS);
  auto cs = drv.text(kortest::connect_string(GetParam()));
  std::vector<SQLHDBC> dbcs;
  for (size_t c = 0; c < kConns; ++c) {
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(
        drv.call("SQLAllocHandle", SQLSMALLINT(SQL_HANDLE_DBC), (SQLHANDLE)env, (SQLHANDLE *)&dbc),
        SQL_SUCCESS);
    SQLSMALLINT len = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(drv.call("SQLDriverConnect", dbc, (SQLHWND) nullptr,
                                       (void *)cs.data(), SQLSMALLINT(SQL_NTS), (void *)nullptr,
                                       SQLSMALLINT(0), &len, SQLUSMALLINT(SQL_DRIVER_NOPROMPT))))
        << drv.state(SQL_HANDLE_DBC, dbc);
    dbcs.push_back(dbc);
  }
  // Allocates until the tables are full; returns the statements.
  auto fill = [&](std::vector<SQLHSTMT> &stmts) {
    for (SQLHDBC dbc : dbcs) {
      for (size_t n = 0; n < kPerConn; ++n) {
        SQLHSTMT s = nullptr;
        SQLRETURN rc = drv.call("SQLAllocHandle", SQLSMALLINT(SQL_HANDLE_STMT), (SQLHANDLE)dbc,
                                (SQLHANDLE *)&s);
        if (rc != SQL_SUCCESS) {
          EXPECT_EQ(rc, SQL_ERROR);
          EXPECT_FALSE(drv.state(SQL_HANDLE_DBC, dbc).empty());
          return;
        }
        stmts.push_back(s);
      }
    }
    ADD_FAILURE() << stmts.size() << " statements and the tables are not full";
  };
  std::vector<SQLHSTMT> first, second;
  fill(first);
  EXPECT_GT(first.size(), 1000u);
  for (SQLHSTMT s : first)
    ASSERT_EQ(drv.call("SQLFreeHandle", SQLSMALLINT(SQL_HANDLE_STMT), (SQLHANDLE)s), SQL_SUCCESS);
  fill(second);
  EXPECT_EQ(second.size(), first.size());
  // The statements still allocated go with their connections.
  for (SQLHDBC dbc : dbcs) {
    EXPECT_EQ(drv.call("SQLDisconnect", dbc), SQL_SUCCESS) << drv.state(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(drv.call("SQLFreeHandle", SQLSMALLINT(SQL_HANDLE_DBC), (SQLHANDLE)dbc), SQL_SUCCESS);
  }
  EXPECT_EQ(drv.call("SQLFreeHandle", SQLSMALLINT(SQL_HANDLE_ENV), (SQLHANDLE)env), SQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Libs, Limits, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

// LeakSanitizer's suppressions match any frame of a leak's stack: a
// pattern that names a whole library the driver is called through would
// hide every leak of the driver behind it.
TEST(LeakSuppressions, NameNoWholeLibraryTheDriverIsCalledThrough) {
  std::ifstream in(KOR_LSAN_SUPP);
  ASSERT_TRUE(in) << KOR_LSAN_SUPP;
  std::regex whole_library(
      R"(^\s*leak:\s*\S*lib(odbc|odbcinst|ltdl|c|stdc\+\+|pthread|dl)[^:]*\.so)");
  std::string line;
  while (std::getline(in, line)) {
    EXPECT_FALSE(std::regex_search(line, whole_library)) << line;
    EXPECT_FALSE(
        std::regex_search(line, std::regex(R"(^\s*leak:\s*(kor|API_|SQL|Drv|DRV_|mys_|io_))")))
        << "our own code is never suppressed: " << line;
  }
}

}  // namespace
