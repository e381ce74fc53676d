// The call dispatcher: the busy rule with a body that is still running on
// another thread, the refusal's diagnostics, failover notices, and the
// connection call lock.
#include <gtest/gtest.h>

#include <pthread.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <ostream>
#include <thread>

#include "core/callodbc.h"
#include "core/entry.h"
#include "core/failover.h"
#include "core_handles.h"
#include "drv_mys/drv_optable.h"
#include "scripted_agent.h"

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

// --- The call protocol: every path takes the same steps in the same order ---

// What a body (or the agent, for SQLCancel's close) saw while it ran.
struct Seen {
  std::atomic<bool> ran{false};
  bool call_lock_held = false;
  bool agent_lock_mine = false;
  const void *marker = nullptr;
};
Seen *g_seen = nullptr;
Conn *g_probe_conn = nullptr;

void probe() {
  g_seen->call_lock_held = g_probe_conn->call_lock->IsHeld();
  g_seen->agent_lock_mine = __atomic_load_n(&AgentLock.owner, __ATOMIC_RELAXED) ==
                            static_cast<unsigned long>(pthread_self());
  g_seen->marker = ConnBusy(g_probe_conn);
  g_seen->ran = true;
}
SQLRETURN ProbeStmtBody(Stmt *, int) {
  probe();
  return SQL_SUCCESS;
}
SQLRETURN ProbeConnBody(Conn *, int) {
  probe();
  return SQL_SUCCESS;
}
KOR_REC(rec_probe_stmt, "ProbeStmt", "", 0, 1, HK_STMT, &ProbeStmtBody, Stmt, int);
KOR_REC(rec_probe_conn, "ProbeConn", "", 0, 1, HK_DBC, &ProbeConnBody, Conn, int);

enum class Path { InlineStmt, DispatchedStmt, DispatchedConn, CancelClose };

void PrintTo(Path p, std::ostream *os) {
  static const char *const kNames[] = {"inline statement call", "dispatched statement call",
                                       "connection call", "SQLCancel closing an idle statement"};
  *os << kNames[int(p)];
}

class CallProtocol : public Dispatch {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Dispatch::SetUp());
    g_seen = &seen_;
    g_probe_conn = conn_;
    // Statement 0 has an open cursor for SQLCancel to close; the agent's
    // close looks at what the call holds.
    agent_.On(&DRV_OpTable::DRV_CloseCursor, [](DRV_Handle) {
      probe();
      return 0;
    });
    close_ref_ = agent_.Ref(0);
    stmt_[0]->optable = &close_ref_;
    stmt_[0]->state = STMT_ACTIVE;
  }
  void TearDown() override {
    __atomic_store_n(&AgentThreadSafe, 0, __ATOMIC_RELEASE);
    g_seen = nullptr;
    Dispatch::TearDown();
  }
  // Runs one call on statement 0 or the connection along the given path.
  SQLRETURN Run(Path p) {
    switch (p) {
      case Path::InlineStmt: return CallODBC(rec_probe_stmt, hstmt_[0], 0);
      case Path::DispatchedStmt: {
        kor_detail::Pack<Stmt, int> pack{rec_probe_stmt.body, std::tuple<int>(0)};
        return CallDispatch(rec_probe_stmt.d, hstmt_[0], nullptr, 0,
                            &kor_detail::Pack<Stmt, int>::run, &pack);
      }
      case Path::DispatchedConn: return CallODBC(rec_probe_conn, dbc_, 0);
      case Path::CancelClose: return SQLCancel(hstmt_[0]);
    }
    return SQL_INVALID_HANDLE;
  }
  static SQLRETURN Expected(Path p) {
    return p == Path::CancelClose ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  }
  const void *MarkerOf(Path p) {
    if (p == Path::CancelClose) return &CancelCloseMarker;
    return p == Path::DispatchedConn ? static_cast<const void *>(conn_) : stmt_[0];
  }
  // Nothing of the call is left behind.
  void ExpectAllFree() {
    EXPECT_EQ(ConnBusy(conn_), nullptr);
    EXPECT_FALSE(conn_->call_lock->IsHeld());
    EXPECT_EQ(__atomic_load_n(&AgentLock.state, __ATOMIC_ACQUIRE), 0);
  }
  Seen seen_;
  kortest::ScriptedAgent agent_;
  DRV_OpTableRef close_ref_{};
};

const Path kPaths[] = {Path::InlineStmt, Path::DispatchedStmt, Path::DispatchedConn,
                       Path::CancelClose};

TEST_F(CallProtocol, EveryPathHoldsTheMarkTheCallLockAndAgentLockForAnAgentThatNeedsIt) {
  for (bool agent_safe : {false, true}) {
    __atomic_store_n(&AgentThreadSafe, agent_safe ? 1 : 0, __ATOMIC_RELEASE);
    for (Path p : kPaths) {
      SCOPED_TRACE(::testing::PrintToString(p) + (agent_safe ? ", thread-safe agent" : ""));
      stmt_[0]->state = STMT_ACTIVE;
      seen_.ran = false;
      EXPECT_EQ(Run(p), Expected(p));
      ASSERT_TRUE(seen_.ran);
      EXPECT_TRUE(seen_.call_lock_held);
      EXPECT_EQ(seen_.agent_lock_mine, !agent_safe);
      EXPECT_EQ(seen_.marker, MarkerOf(p));
      ExpectAllFree();
    }
  }
  EXPECT_EQ(stmt_[0]->error, E_CANCEL_CLOSED);
}

// The transaction layer holds a prepared branch's call lock from one thread
// and gives it back from another. A call that waits for it holds its
// connection's mark and nothing shared: calls on other connections, which
// need AgentLock, go on meanwhile.
TEST_F(CallProtocol, ACallWaitingForAPreparedBranchHoldsNothingSharedAndRunsAfterTheRelease) {
  SQLHANDLE dbc2 = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc2), SQL_SUCCESS);
  __atomic_store_n(&AgentThreadSafe, 0, __ATOMIC_RELEASE);
  for (Path p : kPaths) {
    SCOPED_TRACE(::testing::PrintToString(p));
    stmt_[0]->state = STMT_ACTIVE;
    seen_.ran = false;
    conn_->call_lock->Acquire();  // the branch is prepared
    auto waiting = std::async(std::launch::async, [&] { return Run(p); });
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (ConnBusy(conn_) != MarkerOf(p) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(ConnBusy(conn_), MarkerOf(p));

    // Another connection's call (it takes AgentLock) runs, and this
    // connection refuses a second call while the first waits (a call
    // waits for a cancel's close instead).
    auto other = std::async(std::launch::async, [&] {
      SQLUSMALLINT exists = 0;
      return SQLGetFunctions(dbc2, SQL_API_SQLALLOCHANDLE, &exists);
    });
    const bool other_done = other.wait_for(kDeadline) == std::future_status::ready;
    EXPECT_TRUE(other_done) << "a call on another connection waited for the branch";
    EXPECT_FALSE(seen_.ran);
    if (p != Path::CancelClose) {
      EXPECT_EQ(CallODBC(rec_quick_stmt, hstmt_[1], 0), SQL_ERROR);
      EXPECT_EQ(stmt_[1]->error, E_SEQUENCE);
    }

    // The coordinator's commit arrives on a thread of its own.
    std::thread commit([&] { conn_->call_lock->Release(); });
    commit.join();
    ASSERT_EQ(waiting.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(waiting.get(), Expected(p));
    if (other_done) {
      EXPECT_EQ(other.get(), SQL_SUCCESS);
    }
    EXPECT_TRUE(seen_.ran);
    EXPECT_TRUE(seen_.call_lock_held);
    EXPECT_TRUE(seen_.agent_lock_mine);
    ExpectAllFree();
  }
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc2), SQL_SUCCESS);
}

// While SQLCancel closes an idle statement, calls on the connection wait for
// it on every path, instead of being refused.
TEST_F(CallProtocol, CallsWaitForACancelClosingACursor) {
  for (Path p : {Path::InlineStmt, Path::DispatchedStmt, Path::DispatchedConn}) {
    SCOPED_TRACE(::testing::PrintToString(p));
    seen_.ran = false;
    SetConnBusy(conn_, &CancelCloseMarker);
    auto call = std::async(std::launch::async, [&] { return Run(p); });
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(seen_.ran);
    SetConnBusy(conn_, nullptr);
    ASSERT_EQ(call.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(call.get(), SQL_SUCCESS);
    EXPECT_TRUE(seen_.ran);
    ExpectAllFree();
  }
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
