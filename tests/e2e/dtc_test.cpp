// Enlistment in a coordinator's transactions (SQL_ATTR_ENLIST_IN_DTC)
// through the driver manager, both libraries, against the test server,
// with the tests' in-process coordinator: commit delivered on another
// thread while an ODBC call waits, abort, unenlisting, re-enlisting, close
// while enlisted, the coordinator failing before and after prepare (the
// prepared branch recovered through the driver's own XA switch), and no
// coordinator at all.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "client_run.h"
#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"
#include "test_dtc.h"
#include "xa_tm.h"

namespace {

using kortest::root_sql;
using kortest::state_of;

// Connects dbc through the library's data source (the coordinator reopens
// the resource manager by its name).
SQLRETURN connect_dsn(SQLHDBC dbc, const kortest::DriverLib &lib) {
  const std::string cs = "DSN=" + lib.dsn;
  return SQLDriverConnect(dbc, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                          SQL_DRIVER_NOPROMPT);
}

class Dtc : public ::testing::TestWithParam<kortest::DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::rollback_prepared_xids();
    root_sql("CREATE TABLE IF NOT EXISTS kortest.dtc_t (tag VARCHAR(32), v INT) ENGINE=InnoDB");
  }
  void SetUp() override {
    setenv("BRW_DTCLIBRARY", KOR_TEST_DTC_LIB, 1);
    kdtc_set_available(1);
    tag_ = GetParam().name + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    tag_ = tag_.substr(0, 32);
    const std::string clear = "DELETE FROM kortest.dtc_t WHERE tag='" + tag_ + "'";
    ASSERT_EQ(root_sql("SET SESSION innodb_lock_wait_timeout=10; " + clear), "")
        << "prepared branches: " << kortest::prepared_xids().size();
    ASSERT_EQ(db_.Alloc(), "");
    ASSERT_TRUE(SQL_SUCCEEDED(connect_dsn(dbc_, GetParam()))) << db_.ConnState();
  }
  void TearDown() override {
    for (ITransaction *t : txns_) {
      kdtc_abort(t);
      t->Release();
    }
    SQLSetConnectAttr(dbc_, SQL_ATTR_ENLIST_IN_DTC, nullptr, SQL_IS_POINTER);
    db_.Close();
    kortest::rollback_prepared_xids();
  }
  ITransaction *begin() {
    ITransaction *t = kdtc_begin();
    txns_.push_back(t);
    return t;
  }
  SQLRETURN enlist(ITransaction *t) {
    return SQLSetConnectAttr(dbc_, SQL_ATTR_ENLIST_IN_DTC, reinterpret_cast<SQLPOINTER>(t),
                             SQL_IS_POINTER);
  }
  // Runs sql on a statement of its own (calls may come from two threads).
  SQLRETURN exec(const std::string &sql) {
    SQLHSTMT s = db_.NewStmt();
    if (!s) return SQL_ERROR;
    SQLRETURN rc = kortest::Session::Exec(s, sql);
    if (!SQL_SUCCEEDED(rc)) last_stmt_state_ = state_of(SQL_HANDLE_STMT, s);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return rc;
  }
  SQLRETURN insert(int v) {
    return exec("insert into kortest.dtc_t values ('" + tag_ + "'," + std::to_string(v) + ")");
  }
  std::string rows() {
    return root_sql("select v from kortest.dtc_t where tag='" + tag_ + "' order by v");
  }
  bool prepared_on_server(ITransaction *t) {
    XID x;
    kdtc_xid(t, &x);
    const std::string g(x.data, size_t(x.gtrid_length));
    for (const std::string &p : kortest::prepared_xids())
      if (p.find(g) != std::string::npos) return true;
    return false;
  }

  kortest::Session db_;  // the handles below are its own
  SQLHDBC &dbc_ = db_.dbc;
  std::string tag_, last_stmt_state_;
  std::vector<ITransaction *> txns_;
};

TEST_P(Dtc, CommitComesOnAnotherThreadAndCallsWaitForIt) {
  ITransaction *t = begin();
  ASSERT_EQ(enlist(t), SQL_SUCCESS) << state_of(SQL_HANDLE_DBC, dbc_);
  EXPECT_EQ(kdtc_enlisted(t), 1);
  EXPECT_EQ(enlist(t), SQL_SUCCESS) << "the same transaction again changes nothing";
  EXPECT_EQ(kdtc_enlisted(t), 1);
  ASSERT_EQ(insert(1), SQL_SUCCESS) << last_stmt_state_;
  EXPECT_EQ(rows(), "") << "not committed yet";
  ASSERT_EQ(kdtc_prepare(t), S_OK);
  // Prepared: an ODBC call on the connection waits until the outcome.
  std::atomic<bool> done{false};
  SQLRETURN rc = SQL_ERROR;
  std::thread call([&] {
    rc = exec("select 1");
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time to reach the lock
  EXPECT_FALSE(done) << "the call ran while the branch was prepared";
  EXPECT_EQ(kdtc_commit_phase(t), S_OK);
  call.join();
  EXPECT_EQ(rc, SQL_SUCCESS);
  EXPECT_NE(kdtc_prepare_thread(t), kdtc_outcome_thread(t));
  EXPECT_EQ(rows(), "1");
  EXPECT_EQ(enlist(nullptr), SQL_SUCCESS);
}

TEST_P(Dtc, AbortRollsTheBranchBack) {
  ITransaction *t = begin();
  ASSERT_EQ(enlist(t), SQL_SUCCESS) << state_of(SQL_HANDLE_DBC, dbc_);
  ASSERT_EQ(insert(1), SQL_SUCCESS);
  EXPECT_EQ(t->Abort(nullptr, 0, 0), S_OK);
  EXPECT_EQ(rows(), "");
  ASSERT_EQ(enlist(nullptr), SQL_SUCCESS);
  // Unenlisted, the connection works as before: local transactions.
  EXPECT_EQ(enlist(nullptr), SQL_ERROR);
  EXPECT_EQ(state_of(SQL_HANDLE_DBC, dbc_), "25000");
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  ASSERT_EQ(insert(2), SQL_SUCCESS);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(rows(), "2");
}

TEST_P(Dtc, AnotherTransactionOnlyOnceTheFirstIsOver) {
  ITransaction *t1 = begin(), *t2 = begin();
  ASSERT_EQ(enlist(t1), SQL_SUCCESS) << state_of(SQL_HANDLE_DBC, dbc_);
  ASSERT_EQ(insert(1), SQL_SUCCESS);
  EXPECT_EQ(enlist(t2), SQL_ERROR) << "the first transaction runs";
  EXPECT_EQ(state_of(SQL_HANDLE_DBC, dbc_), "25000");
  EXPECT_EQ(kdtc_enlisted(t2), 0);
  EXPECT_EQ(t1->Commit(0, 0, 0), S_OK);
  ASSERT_EQ(enlist(t2), SQL_SUCCESS) << state_of(SQL_HANDLE_DBC, dbc_);
  ASSERT_EQ(insert(2), SQL_SUCCESS);
  EXPECT_EQ(t2->Commit(0, 0, 0), S_OK);
  EXPECT_EQ(rows(), "1\n2");
  // The same pointer once its transaction is over (as when a new
  // transaction takes the freed one's address) is a new enlistment: the
  // work is in a branch again, and the abort undoes it.
  ASSERT_EQ(enlist(t2), SQL_SUCCESS) << state_of(SQL_HANDLE_DBC, dbc_);
  ASSERT_EQ(insert(3), SQL_SUCCESS);
  EXPECT_EQ(kdtc_abort(t2), S_OK);
  EXPECT_EQ(rows(), "1\n2");
}

TEST_P(Dtc, NoCloseWhileTheCoordinatorHoldsTheConnection) {
  ITransaction *t = begin();
  ASSERT_EQ(enlist(t), SQL_SUCCESS) << state_of(SQL_HANDLE_DBC, dbc_);
  ASSERT_EQ(insert(1), SQL_SUCCESS);
  SQLHSTMT s = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(dbc_), SQL_ERROR);
  EXPECT_EQ(state_of(SQL_HANDLE_DBC, dbc_), "25000");
  EXPECT_EQ(SQLDisconnect(dbc_), SQL_ERROR) << "still, as long as the dispenser lives";
  EXPECT_EQ(state_of(SQL_HANDLE_DBC, dbc_), "25000");
  // The connection stayed open with its statements: the application's
  // statement handle still works.
  ASSERT_EQ(SQLExecDirect(s, (SQLCHAR *)"select 41+1", SQL_NTS), SQL_SUCCESS)
      << state_of(SQL_HANDLE_STMT, s);
  SQLINTEGER v = 0;
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  EXPECT_EQ(SQLGetData(s, 1, SQL_C_SLONG, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
  EXPECT_EQ(t->Abort(nullptr, 0, 0), S_OK);  // the coordinator lets go
  EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  EXPECT_EQ(rows(), "");
  ASSERT_TRUE(SQL_SUCCEEDED(connect_dsn(dbc_, GetParam()))) << db_.ConnState();
}

TEST_P(Dtc, TheCoordinatorFailingBeforePrepareRollsBack) {
  ITransaction *t = begin();
  ASSERT_EQ(enlist(t), SQL_SUCCESS) << state_of(SQL_HANDLE_DBC, dbc_);
  ASSERT_EQ(insert(1), SQL_SUCCESS);
  EXPECT_EQ(kdtc_tm_down(t), S_OK);
  EXPECT_FALSE(prepared_on_server(t));
  EXPECT_EQ(rows(), "");
  ASSERT_EQ(enlist(nullptr), SQL_SUCCESS);
  ASSERT_EQ(insert(2), SQL_SUCCESS);
  EXPECT_EQ(rows(), "2");
}

TEST_P(Dtc, APreparedBranchOutlivesTheCoordinatorAndIsRecovered) {
  ITransaction *t = begin();
  ASSERT_EQ(enlist(t), SQL_SUCCESS) << state_of(SQL_HANDLE_DBC, dbc_);
  ASSERT_EQ(insert(1), SQL_SUCCESS);
  ASSERT_EQ(kdtc_prepare(t), S_OK);
  EXPECT_EQ(kdtc_tm_down(t), S_OK);
  EXPECT_TRUE(prepared_on_server(t)) << "in doubt, not rolled back";
  EXPECT_EQ(rows(), "");
  // The connection is free again: it can leave the transaction and close.
  ASSERT_EQ(enlist(nullptr), SQL_SUCCESS);
  EXPECT_TRUE(prepared_on_server(t));
  // The coordinator, back, reopens the resource manager as it was
  // registered: the driver library itself and the open string.
  const std::string client = kdtc_last_client(), open = kdtc_last_open();
  char real_client[PATH_MAX], real_driver[PATH_MAX];
  ASSERT_NE(realpath(client.c_str(), real_client), nullptr) << client;
  ASSERT_NE(realpath(GetParam().path.c_str(), real_driver), nullptr);
  EXPECT_STREQ(real_client, real_driver);
  const auto &s = kortest::server();
  EXPECT_EQ(open, "DSN={" + GetParam().dsn + "};UID={" + s.user + "};PWD={" + s.password + "};");
  void *lib = dlopen(client.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr);
  auto get = reinterpret_cast<HRESULT (*)(uint32_t, xa_switch_t **)>(dlsym(lib, "GetXaSwitch"));
  ASSERT_NE(get, nullptr);
  xa_switch_t *sw = nullptr;
  ASSERT_EQ(get(0, &sw), S_OK);
  kortest::Rm rm(nullptr, sw, 77, open);
  ASSERT_EQ(rm.open(), XA_OK);
  XID want;
  kdtc_xid(t, &want);
  bool found = false;
  for (const XID &x : rm.recover()) found = found || kortest::same_xid(x, want);
  ASSERT_TRUE(found);
  EXPECT_EQ(rm.commit(&want), XA_OK);
  EXPECT_EQ(rm.close(), XA_OK);
  EXPECT_EQ(rows(), "1");
}

TEST_P(Dtc, WithoutACoordinatorEnlistmentFailsAndLeavesTheConnectionAsItWas) {
  struct Case {
    const char *what;
    const char *library;  // null: the test coordinator
    int available, fail;
  } cases[] = {
      {"none configured", "", 1, 0},          {"cannot be loaded", "/nonexistent/libdtc.so", 1, 0},
      {"reports itself down", nullptr, 0, 0}, {"registration refused", nullptr, 1, 1},
      {"enlistment refused", nullptr, 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    setenv("BRW_DTCLIBRARY", c.library ? c.library : KOR_TEST_DTC_LIB, 1);
    kdtc_set_available(c.available);
    kdtc_fail_next(c.fail);
    ITransaction *t = begin();
    EXPECT_EQ(enlist(t), SQL_ERROR);
    EXPECT_EQ(state_of(SQL_HANDLE_DBC, dbc_), "IM932");
    EXPECT_EQ(enlist(nullptr), SQL_ERROR) << "not enlisted";
    // No XA session is left behind: local transaction control works.
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS);
    ASSERT_EQ(insert(c.fail + 10 * c.available), SQL_SUCCESS) << last_stmt_state_;
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS)
        << state_of(SQL_HANDLE_DBC, dbc_);
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0),
              SQL_SUCCESS);
  }
  kdtc_set_available(1);
  EXPECT_EQ(rows(), "");
  EXPECT_EQ(kdtc_cookies_live(), 0);
}

// The DTC lines of the XA trace: a child process (this program, running
// the disabled test below with BRW_DEBUGFILE set) enlists, commits and
// meets a coordinator that is down.
TEST(DtcTraceChild, DISABLED_Run) {
  const char *which = std::getenv("KOR_DTC_TRACE_LIB");
  ASSERT_NE(which, nullptr);
  kortest::setup_odbc_config();
  setenv("BRW_DTCLIBRARY", KOR_TEST_DTC_LIB, 1);
  for (const auto &lib : kortest::drivers()) {
    if (lib.name != which) continue;
    kortest::Session db;
    ASSERT_EQ(db.Alloc(), "");
    SQLHDBC dbc = db.dbc;
    ASSERT_TRUE(SQL_SUCCEEDED(connect_dsn(dbc, lib))) << db.ConnState();
    ITransaction *t = kdtc_begin();
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_ENLIST_IN_DTC, t, SQL_IS_POINTER), SQL_SUCCESS);
    EXPECT_EQ(t->Commit(0, 0, 0), S_OK);
    t->Release();
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_ENLIST_IN_DTC, nullptr, SQL_IS_POINTER), SQL_SUCCESS);
    kdtc_set_available(0);
    t = kdtc_begin();
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_ENLIST_IN_DTC, t, SQL_IS_POINTER), SQL_ERROR);
    t->Release();
  }
}

// The coordinator goes down after the prepare, and the process ends by
// returning from main with the connection still open and enlisted (run as a
// child process by the test below): the library's unload must not connect,
// and the branch stays prepared on the server.
TEST(DtcExitChild, DISABLED_Run) {
  const char *which = std::getenv("KOR_DTC_EXIT_LIB");
  ASSERT_NE(which, nullptr);
  kortest::setup_odbc_config();
  setenv("BRW_DTCLIBRARY", KOR_TEST_DTC_LIB, 1);
  for (const auto &lib : kortest::drivers()) {
    if (lib.name != which) continue;
    // The handles are never freed: the process ends with them.
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(connect_dsn(dbc, lib))) << state_of(SQL_HANDLE_DBC, dbc);
    ITransaction *t = kdtc_begin();
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_ENLIST_IN_DTC, t, SQL_IS_POINTER), SQL_SUCCESS)
        << state_of(SQL_HANDLE_DBC, dbc);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    const std::string sql = "insert into kortest.dtc_t values ('exit-" + lib.name + "', 1)";
    ASSERT_EQ(kortest::Session::Exec(stmt, sql), SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(kdtc_prepare(t), S_OK);
    ASSERT_EQ(kdtc_tm_down(t), S_OK);
    XID x;
    kdtc_xid(t, &x);
    std::printf("GTRID=%s\n", std::string(x.data, size_t(x.gtrid_length)).c_str());
    t->Release();  // the application is done with the transaction object
  }
}

TEST_P(Dtc, TheProcessEndsCleanlyAfterTheCoordinatorWentDown) {
  // Several runs: a fault at exit need not show every time.
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    std::string out;
    const std::string cmd = "env KOR_DTC_EXIT_LIB=" + GetParam().name + " /proc/" +
                            std::to_string(getpid()) +
                            "/exe --gtest_also_run_disabled_tests --gtest_filter=DtcExitChild.*";
    ASSERT_EQ(kortest::run_client(cmd, out), 0) << out;
    const size_t at = out.find("GTRID=");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string gtrid = out.substr(at + 6, out.find('\n', at) - at - 6);
    // Left in doubt for recovery, neither committed nor rolled back.
    bool in_doubt = false;
    for (const std::string &p : kortest::prepared_xids()) {
      if (p.find(gtrid) == std::string::npos) continue;
      in_doubt = true;
      root_sql("XA ROLLBACK " + p);
    }
    EXPECT_TRUE(in_doubt) << gtrid;
    EXPECT_EQ(
        root_sql("select count(*) from kortest.dtc_t where tag='exit-" + GetParam().name + "'"),
        "0");
  }
}

class DtcTrace : public ::testing::TestWithParam<kortest::DriverLib> {};

TEST_P(DtcTrace, DispenserLinesAndNoPassword) {
  const std::string base = std::string(KOR_TEST_TMPDIR) + "/dtc-trace-" + GetParam().name + "-" +
                           std::to_string(getpid());
  std::string out;
  const std::string cmd = "env BRW_DEBUGFILE='" + base + "' KOR_DTC_TRACE_LIB=" + GetParam().name +
                          " /proc/" + std::to_string(getpid()) +
                          "/exe --gtest_also_run_disabled_tests --gtest_filter=DtcTraceChild.*";
  ASSERT_EQ(kortest::run_client(cmd, out), 0) << out;
  std::ifstream in(base + "-xa");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::remove((base + "-xa").c_str());
  std::remove(base.c_str());
  EXPECT_EQ(text.find(kortest::server().password), std::string::npos) << text;
  for (const char *want :
       {"** Brantlow OLE Transactions Interface: Trace file **",
        "] COdbcResourceDispenser::COdbcResourceDispenser()\n",
        "] COdbcResourceDispenser::RMConnect()\n", "] COdbcResourceDispenser::RMEnlist()\n",
        "] CImpITransactionResourceAsync::PrepareRequest(fSinglePhase=0)\n",
        "] CImpITransactionResourceAsync::CommitRequest()\n",
        "] Call success    : Returned HRESULT: 00000000(S_OK)\n",
        "] Call failure >>>: Returned HRESULT: 0x8004d01b(XACT_E_TMNOTAVAILABLE)\n",
        "] COdbcResourceDispenser::~COdbcResourceDispenser()\n", "] Call returned: 0\n"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\nin:\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Libs, Dtc, ::testing::ValuesIn(kortest::drivers()), kortest::ParamName());
INSTANTIATE_TEST_SUITE_P(Libs, DtcTrace, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
