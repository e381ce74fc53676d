// The call dispatcher: the busy rule with a body that is still running on
// another thread, the refusal's diagnostics, failover notices, and the
// connection call lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "core/callodbc.h"
#include "core/entry.h"
#include "core/failover.h"
#include "core_handles.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kDeadline = 20s;

// A gate that a body waits on until the test opens it.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, open = false;
  void enter_and_wait() {
    std::unique_lock<std::mutex> lk(m);
    entered = true;
    cv.notify_all();
    cv.wait_for(lk, kDeadline, [this] { return open; });
  }
  bool wait_entered() {
    std::unique_lock<std::mutex> lk(m);
    return cv.wait_for(lk, kDeadline, [this] { return entered; });
  }
  void release() {
    std::lock_guard<std::mutex> g(m);
    open = true;
    cv.notify_all();
  }
};
Gate *g_gate = nullptr;

SQLRETURN SlowStmtBody(Stmt *, int) {
  g_gate->enter_and_wait();
  return SQL_SUCCESS;
}
SQLRETURN SlowConnBody(Conn *, int) {
  g_gate->enter_and_wait();
  return SQL_SUCCESS;
}
SQLRETURN QuickStmtBody(Stmt *, int) { return SQL_SUCCESS; }

KOR_REC(rec_slow_stmt, "SlowStmt", "n=%d", 0, 1, HK_STMT, &SlowStmtBody, Stmt, int);
KOR_REC(rec_slow_conn, "SlowConn", "n=%d", 0, 1, HK_DBC, &SlowConnBody, Conn, int);
KOR_REC(rec_quick_stmt, "QuickStmt", "n=%d", 0, 1, HK_STMT, &QuickStmtBody, Stmt, int);

// An environment, a connection and two statements registered in the tables
// (statements made by hand: only their dispatch matters here).
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(kortest::OpenDriverConnection(&env_, &dbc_, &conn_));
    for (int i = 0; i < 2; ++i) {
      Stmt *s = static_cast<Stmt *>(std::calloc(1, sizeof(Stmt)));
      s->magic = STMT_MAGIC;
      s->conn = conn_;
      s->state = 1;
      ASSERT_EQ(htab_alloc(&StmtTable, &s->handle, s), 0);
      stmt_[i] = s;
      hstmt_[i] = HandleToApi(s->handle);
    }
  }
  void TearDown() override {
    for (Stmt *s : stmt_) {
      if (!s) continue;
      ErrMsgListFree(&s->msgs);
      htab_free(&StmtTable, s->handle);
      std::free(s);
    }
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  std::string diag_state(SQLSMALLINT type, SQLHANDLE h) {
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR msg[200];
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return "rc=" + std::to_string(rc);
    return reinterpret_cast<char *>(state);
  }

  SQLHANDLE env_ = nullptr, dbc_ = nullptr;
  Conn *conn_ = nullptr;
  Stmt *stmt_[2] = {nullptr, nullptr};
  SQLHANDLE hstmt_[2] = {nullptr, nullptr};
};

TEST_F(Dispatch, BusyStatementRefusesOthersAndAnswersStillExecutingToItself) {
  Gate gate;
  g_gate = &gate;
  stmt_[0]->error = 0;
  ErrMsgAppend(&stmt_[1]->msgs, "an old message of B", 0);
  auto running =
      std::async(std::launch::async, [&] { return CallODBC(rec_slow_stmt, hstmt_[0], 1); });
  ASSERT_TRUE(gate.wait_entered());

  // The same statement: still executing, nothing changes.
  EXPECT_EQ(CallODBC(rec_quick_stmt, hstmt_[0], 2), SQL_STILL_EXECUTING);
  SQLCHAR state[6];
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, hstmt_[0], 1, state, nullptr, nullptr, 0, nullptr),
            SQL_STILL_EXECUTING);
  EXPECT_EQ(stmt_[0]->error, 0);
  // Another statement of the connection: S1010 on it, its old messages gone.
  EXPECT_EQ(CallODBC(rec_quick_stmt, hstmt_[1], 3), SQL_ERROR);
  EXPECT_EQ(stmt_[1]->error, E_SEQUENCE);
  EXPECT_EQ(stmt_[1]->msgs, nullptr);
  // The connection: refused with S1010 on the connection.
  SQLUSMALLINT exists = 0;
  EXPECT_EQ(SQLGetFunctions(dbc_, SQL_API_SQLALLOCHANDLE, &exists), SQL_ERROR);
  EXPECT_EQ(conn_->error, E_SEQUENCE);
  // Environment calls are not subject to the busy rule; freeing it is refused.
  EXPECT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(3), 0),
            SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env_), SQL_ERROR);
  EXPECT_EQ(diag_state(SQL_HANDLE_ENV, env_), "HY010");
  // SQLCancel is not refused by the busy rule and leaves A's word alone.
  EXPECT_NE(SQLCancel(hstmt_[0]), SQL_INVALID_HANDLE);
  EXPECT_EQ(stmt_[0]->error, 0);

  gate.release();
  ASSERT_EQ(running.wait_for(kDeadline), std::future_status::ready);
  EXPECT_EQ(running.get(), SQL_SUCCESS);
  EXPECT_EQ(conn_->BusyMarker, nullptr);
  // Afterwards B reads the sequence error, and the connection works again.
  EXPECT_EQ(diag_state(SQL_HANDLE_STMT, hstmt_[1]), "HY010");
  EXPECT_EQ(SQLGetFunctions(dbc_, SQL_API_SQLALLOCHANDLE, &exists), SQL_SUCCESS);
  EXPECT_EQ(exists, SQL_TRUE);
}

TEST_F(Dispatch, RefusalNeverWritesIntoTheRunningCallsDiagnostics) {
  Gate gate;
  g_gate = &gate;
  auto running = std::async(std::launch::async, [&] { return CallODBC(rec_slow_conn, dbc_, 1); });
  ASSERT_TRUE(gate.wait_entered());
  conn_->error = 0;
  ErrMsgAppend(&conn_->msgs, "the running call's own message", 5);
  SQLUSMALLINT exists = 0;
  EXPECT_EQ(SQLGetFunctions(dbc_, SQL_API_SQLALLOCHANDLE, &exists), SQL_ERROR);
  EXPECT_EQ(conn_->error, 0);
  ASSERT_NE(conn_->msgs, nullptr);
  EXPECT_STREQ(conn_->msgs->text, "the running call's own message");
  // A statement of the busy connection is refused on its own record.
  EXPECT_EQ(CallODBC(rec_quick_stmt, hstmt_[0], 2), SQL_ERROR);
  EXPECT_EQ(stmt_[0]->error, E_SEQUENCE);
  gate.release();
  ASSERT_EQ(running.wait_for(kDeadline), std::future_status::ready);
  EXPECT_EQ(running.get(), SQL_SUCCESS);
  ErrMsgListFree(&conn_->msgs);
}

TEST_F(Dispatch, InvalidHandles) {
  SQLUSMALLINT exists = 0;
  // A statement handle on a connection call; upper half set; unknown slot.
  EXPECT_EQ(SQLGetFunctions(hstmt_[0], 1, &exists), SQL_INVALID_HANDLE);
  uintptr_t high = (uintptr_t(1) << 32) | reinterpret_cast<uintptr_t>(dbc_);
  EXPECT_EQ(SQLGetFunctions(reinterpret_cast<SQLHDBC>(high), 1, &exists), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLGetFunctions(HandleToApi(0x0002FFF0), 1, &exists), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLSetEnvAttr(dbc_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(3), 0),
            SQL_INVALID_HANDLE);
  EXPECT_EQ(CallODBC(rec_quick_stmt, dbc_, 1), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLAllocHandle(5, env_, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeHandle(0, env_), SQL_INVALID_HANDLE);
  // A released connection.
  SQLHANDLE dbc2 = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc2), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeConnect(dbc2), SQL_SUCCESS);
  EXPECT_EQ(SQLGetFunctions(dbc2, 1, &exists), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeConnect(dbc2), SQL_INVALID_HANDLE);
}

TEST_F(Dispatch, NewConnectionStartsFromItsDefaults) {
  EXPECT_EQ(conn_->state, 1);
  EXPECT_EQ(conn_->login_timeout, 120);
  EXPECT_EQ(conn_->flags, CONN_AUTOCOMMIT);
  EXPECT_EQ(conn_->number, 1);
  EXPECT_EQ(conn_->cursor_defaults.rowset_size, 1);
  EXPECT_EQ(conn_->cursor_defaults.cursor_type, SCS_FORWARD_ONLY);
  EXPECT_EQ(conn_->cursor_defaults.agent_conn, 0u);
  EXPECT_EQ(conn_->InfoIntCache[0], -1);
  EXPECT_EQ(conn_->InfoShortCache[INFO_SHORT_SLOTS - 1], 0xFFFF);
  EXPECT_NE(conn_->call_lock, nullptr);
  EXPECT_EQ(conn_->handle >> 16, uint32_t(TAG_CONN));
  EXPECT_EQ(conn_->envr->conns, conn_);
}

std::atomic<int> g_last_event{0};
void hook(int32_t event, void *, int32_t) { g_last_event = event; }

SQLRETURN FailsWith183(Stmt *s, int) {
  s->error = E_FAILOVER_DONE;
  return SQL_ERROR;
}
SQLRETURN FailsWithAbortText(Conn *c, int) {
  ErrMsgAppend(&c->msgs, "first", 0);
  ErrMsgAppend(&c->msgs, "server says Failover aborted.", 0);
  return SQL_ERROR;
}
KOR_REC(rec_fail183, "Fail183", "", 0, 1, HK_STMT, &FailsWith183, Stmt, int);
KOR_REC(rec_failtext, "FailText", "", 0, 1, HK_DBC, &FailsWithAbortText, Conn, int);

TEST_F(Dispatch, FailoverNoticesReachTheHook) {
  // Without a hook every code is returned unchanged.
  EXPECT_EQ(CallODBC(rec_fail183, hstmt_[0], 0), SQL_ERROR);
  conn_->failover_hook = &hook;
  g_last_event = 0;
  EXPECT_EQ(CallODBC(rec_fail183, hstmt_[0], 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(g_last_event, FAILOVER_EVENT_COMPLETED);
  g_last_event = 0;
  EXPECT_EQ(CallODBC(rec_failtext, dbc_, 0), SQL_ERROR);
  EXPECT_EQ(g_last_event, FAILOVER_EVENT_ABORTED);
  // A diagnostic call (which keeps diagnostics) never reaches the hook.
  g_last_event = 0;
  stmt_[0]->error = E_FAILOVER_DONE;
  SQLCHAR state[6];
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, hstmt_[0], 5, state, nullptr, nullptr, 0, nullptr),
            SQL_NO_DATA);
  EXPECT_EQ(g_last_event, 0);
  conn_->failover_hook = nullptr;
  ErrMsgListFree(&conn_->msgs);
}

TEST(ConnCallLockTest, ReentrantForItsHolderReleasableByAnotherThread) {
  ConnCallLock lock;
  lock.Enter();
  lock.Enter();  // the dispatcher's own nesting
  std::atomic<bool> other_in{false};
  std::thread t([&] {
    lock.Enter();
    other_in = true;
    lock.Leave();
  });
  lock.Leave();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(other_in) << "still held once";
  lock.Leave();
  t.join();
  EXPECT_TRUE(other_in);

  // An anonymous hold (a prepared branch) blocks its own thread too, and
  // another thread may end it.
  lock.Acquire();
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    lock.Enter();
    entered = true;
    lock.Leave();
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(entered);
  std::thread releaser([&] { lock.Release(); });
  releaser.join();
  waiter.join();
  EXPECT_TRUE(entered);
  EXPECT_FALSE(lock.IsHeld());
}

}  // namespace
