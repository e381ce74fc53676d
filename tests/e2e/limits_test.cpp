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
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "deadline.h"
#include "odbc_env.h"

#if defined(__SANITIZE_ADDRESS__)
#define KOR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOR_UNDER_ASAN 1
#endif
#endif

namespace {

using kortest::DriverLib;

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

std::string state_of(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR st[6] = "", msg[512] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, st, &native, msg, sizeof msg, &len))) return "";
  return std::string((char *)st) + " " + (char *)msg;
}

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
        << state_of(SQL_HANDLE_DBC, dbc);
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
          << state_of(SQL_HANDLE_STMT, s);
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

// Statements until the driver runs out of handles (each statement takes a
// statement handle and four descriptor handles of 65535): the allocation
// that does not fit fails with a diagnostic, nothing crashes, and once the
// statements are freed the connection works again.
TEST_P(Limits, HandleTablesFullFailCleanly) {
  kortest::Deadline deadline(280, "handle tables full");
  // The driver's handle tables are process-wide: the statements are spread
  // over several connections, and the limit is still reached.
  constexpr size_t kConns = 16, kPerConn = 6000;
  std::string cs = kortest::connect_string(GetParam());
  std::vector<SQLHDBC> dbcs;
  std::vector<std::vector<SQLHSTMT>> stmts;
  SQLRETURN rc = SQL_SUCCESS;
  size_t total = 0;
  SQLHDBC failed_on = nullptr;
  for (size_t c = 0; c < kConns && rc == SQL_SUCCESS; ++c) {
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    dbcs.push_back(dbc);
    stmts.emplace_back();
    while (stmts.back().size() < kPerConn) {
      SQLHSTMT s = nullptr;
      rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
      if (rc != SQL_SUCCESS) {
        failed_on = dbc;
        break;
      }
      stmts.back().push_back(s);
      ++total;
    }
  }
  EXPECT_EQ(rc, SQL_ERROR) << total << " statements were allocated";
  ASSERT_NE(failed_on, nullptr);
  EXPECT_FALSE(state_of(SQL_HANDLE_DBC, failed_on).empty());
  EXPECT_GT(total, 1000u);
  // The last statement still works.
  SQLHSTMT last = stmts.back().empty() ? stmts[stmts.size() - 2].back() : stmts.back().back();
  EXPECT_EQ(SQLExecDirect(last, (SQLCHAR *)"SELECT 1", SQL_NTS), SQL_SUCCESS)
      << state_of(SQL_HANDLE_STMT, last);
  SQLFreeStmt(last, SQL_CLOSE);
  // Newest first: the driver manager keeps all its statements in one list,
  // newest first, and looks each handle up from there, so this order keeps
  // the loop linear.
  for (auto list = stmts.rbegin(); list != stmts.rend(); ++list)
    for (auto it = list->rbegin(); it != list->rend(); ++it)
      ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, *it), SQL_SUCCESS);
  // Room again once they are freed.
  SQLHSTMT s = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, failed_on, &s), SQL_SUCCESS);
  EXPECT_EQ(SQLExecDirect(s, (SQLCHAR *)"SELECT 2", SQL_NTS), SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  for (SQLHDBC dbc : dbcs) {
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  }
}

INSTANTIATE_TEST_SUITE_P(Libs, Limits, ::testing::ValuesIn(kortest::drivers()),
                         [](const auto &info) { return info.param.name; });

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
