// Worker routing of the operation table, shown by a scripted agent below
// the routing layer: which operations run on a connection's worker thread,
// and when. The scripted agent keeps its own handles, answers the layer's
// questions about them through the option slot and sets the XA-open marks
// through the hooks the layer registers, as the agent does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "scripted_agent.h"
#include "util/dataset.h"
#include "xa/tp_layer.h"
#include "xa/tp_thread.h"
#include "xa/xa.h"

namespace {

// --- What the table below records -------------------------------------------

// Threads are told apart by a serial number given at their first record:
// the ids of ended threads are reused.
using ThreadNo = int;
std::atomic<int> g_thread_serial{0};
// Threads that recorded something and have ended since: a thread's
// thread-local objects are destroyed before a join of it returns.
std::atomic<int> g_threads_ended{0};
struct EndWatch {
  ~EndWatch() { ++g_threads_ended; }
};
ThreadNo this_thread_no() {
  thread_local ThreadNo no = ++g_thread_serial;
  thread_local EndWatch watch;
  (void)watch;
  return no;
}

struct Record {
  std::string op;
  DRV_Handle handle;
  ThreadNo thread;
};

std::mutex g_mu;
std::vector<Record> g_log;
std::atomic<int> g_in_flight{0}, g_overlaps{0};

int32_t note(const char *op, DRV_Handle h, int32_t rc = 0) {
  if (g_in_flight.fetch_add(1) != 0) g_overlaps.fetch_add(1);
  {
    std::lock_guard<std::mutex> g(g_mu);
    g_log.push_back({op, h, this_thread_no()});
  }
  g_in_flight.fetch_sub(1);
  return rc;
}

// The scripted agent's handles: its connections, and the connection of each
// of its requests. A handle is given out again once it is free, as the
// agent's handle tables do.
struct FakeConn {
  DRV_Handle handle;
};
std::mutex g_handles_mu;
std::map<DRV_Handle, FakeConn> g_conns;
std::map<DRV_Handle, DRV_Handle> g_requests;
uint32_t g_next_handle = 0;

const FakeConn *conn_of(DRV_Handle h) {
  std::lock_guard<std::mutex> g(g_handles_mu);
  auto it = g_conns.find(h);
  return it == g_conns.end() ? nullptr : &it->second;
}
DRV_Handle conn_of_request(DRV_Handle req) {
  std::lock_guard<std::mutex> g(g_handles_mu);
  auto it = g_requests.find(req);
  return it == g_requests.end() ? 0 : it->second;
}
DRV_Handle add_request(DRV_Handle conn, DRV_Handle h = 0) {
  std::lock_guard<std::mutex> g(g_handles_mu);
  if (!h) h = 0xCCCC0000u | ++g_next_handle;
  g_requests[h] = conn;
  return h;
}
void drop_conn(DRV_Handle conn) {
  std::lock_guard<std::mutex> g(g_handles_mu);
  g_conns.erase(conn);
  for (auto it = g_requests.begin(); it != g_requests.end();)
    it = it->second == conn ? g_requests.erase(it) : std::next(it);
}

bool is_handle_question(DRV_OptionId id) {
  return id == DRV_OPT_CONN_HANDLE || id == DRV_OPT_REQUEST_CONN;
}

class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    Script();
    holder_ = agent_.Ref(2);
    ASSERT_EQ(TP_Init(&holder_), 0);
    ops_ = DRV_Ops(&holder_);
    std::lock_guard<std::mutex> g(g_mu);
    g_log.clear();
  }
  // The table below the layer: every operation notes its handle and thread
  // and answers what the tests expect back (a size or count it was handed
  // where it has one); the XA open and close mark the connection as the
  // agent does. The answers about handles (which are connections, whose a
  // request is) stand for the agent's handle tables: they are not noted.
  void Script() {
    using T = DRV_OpTable;
    agent_.On(&T::DRV_GetOption, [](DRV_Handle h, DRV_OptionId id, void *buf, uint16_t,
                                    uint16_t *len) {
      if (is_handle_question(id)) {
        const DRV_Handle v = id == DRV_OPT_CONN_HANDLE ? (conn_of(h) ? h : 0) : conn_of_request(h);
        if (!v) return int32_t(E_INVALID_ARG);
        std::memcpy(buf, &v, 4);
        if (len) *len = 4;
        return int32_t(0);
      }
      int32_t v = id == 0x22010018 ? 1 : 0;  // keep 0, stop 1: as the agent answers
      std::memcpy(buf, &v, 4);
      if (len) *len = 4;
      return note("GetOption", h);
    });
    agent_.On(&T::DRV_Commit, [](DRV_Handle h) { return note("Commit", h); });
    agent_.On(&T::DRV_Disconnect, [this](DRV_Handle h) {
      int32_t rc = note("Disconnect", h, disconnect_rc_);
      if (rc == 0) drop_conn(h);
      return rc;
    });
    // A new request of the connection when asked for one.
    agent_.On(&T::DRV_AllocStmt, [](DRV_Handle h, DRV_Handle *out) {
      if (out) *out = add_request(h);
      return note("AllocStmt", h);
    });
    const auto handle_op = [](DRV_Handle h) { return note("Handle", h); };
    agent_.On(&T::DRV_FreeStmt, handle_op).On(&T::DRV_Execute, handle_op);
    agent_.On(&T::DRV_CloseCursor, handle_op).On(&T::DRV_MoreResults, handle_op);
    agent_.On(&T::DRV_Prepare, [](DRV_Handle h, const char *sql) {
      return note("Prepare", h, int32_t(std::strlen(sql)));
    });
    agent_.On(&T::DRV_FetchBlock,
              [](DRV_Handle h, uint16_t n, Dataset *) { return note("FetchBlock", h, n); });
    agent_.On(&T::DRV_ParamData, [](DRV_Handle h, int32_t *, int32_t *, uint16_t **, void **) {
      return note("ParamData", h);
    });
    agent_.On(&T::DRV_PutData, [](DRV_Handle h, uint32_t, int16_t, const void *, uint32_t size) {
      return note("PutData", h, int32_t(size));
    });
    agent_.On(&T::DRV_ExecDirect, [](DRV_Handle h, const char *, Dataset *, uint16_t n,
                                     const DRV_ParamInfo *) { return note("ExecDirect", h, n); });
    agent_.On(&T::DRV_ExecDirectNamed,
              [](DRV_Handle h, const char *, Dataset *, uint16_t n, const DRV_NamedParamInfo *) {
                return note("ExecDirectNamed", h, n);
              });
    const auto xa = [](DRV_Handle h, xid_t *, int32_t, int32_t) { return note("Xa", h); };
    agent_.On(&T::DRV_XaCommit, xa).On(&T::DRV_XaEnd, xa).On(&T::DRV_XaForget, xa);
    agent_.On(&T::DRV_XaPrepare, xa).On(&T::DRV_XaRollback, xa).On(&T::DRV_XaStart, xa);
    agent_.On(&T::DRV_XaComplete,
              [](DRV_Handle h, int32_t *, int32_t *, int32_t, int32_t) { return note("Xa", h); });
    agent_.On(&T::DRV_XaRecover,
              [](DRV_Handle h, xid_t *, int32_t n, int32_t, int32_t) { return note("Xa", h, n); });
    agent_.On(&T::DRV_XaClose, [](DRV_Handle h, const char *, int32_t, int32_t) {
      TP_AgentHooks.set_xa_open(h, 0);  // the agent clears the mark first
      return note("XaClose", h);
    });
    agent_.On(&T::DRV_XaOpen, [](DRV_Handle h, int32_t, const char *, int32_t, int32_t) {
      TP_AgentHooks.set_xa_open(h, 1);  // the agent marks the connection on success
      return note("XaOpen", h);
    });
  }
  // How often the layer asked the options of `ids`.
  int asks_of(std::initializer_list<DRV_OptionId> ids) const {
    int n = 0;
    for (const auto &r : agent_.Calls(&DRV_OpTable::DRV_GetOption))
      for (DRV_OptionId id : ids) n += !r.numbers.empty() && r.numbers[0] == int64_t(id);
    return n;
  }
  int option_asks() const { return asks_of({DRV_OPT_TP_KEEP, DRV_OPT_TP_STOP}); }
  int handle_asks() const { return asks_of({DRV_OPT_CONN_HANDLE, DRV_OPT_REQUEST_CONN}); }
  void TearDown() override {
    disconnect_rc_ = 0;
    for (DRV_Handle h : conns_)
      if (conn_of(h)) ops_->DRV_Disconnect(h);
    // The agent's last environment goes: its handles with it.
    TP_Term();
    std::lock_guard<std::mutex> g(g_handles_mu);
    g_conns.clear();
    g_requests.clear();
  }
  // A connection of the scripted agent (under the handle given, else a new
  // one).
  DRV_Handle new_conn(DRV_Handle h = 0) {
    {
      std::lock_guard<std::mutex> g(g_handles_mu);
      if (!h) h = 0xBBBB0000u | ++g_next_handle;
      g_conns[h] = FakeConn{h};
    }
    conns_.push_back(h);
    return h;
  }
  // A request of the scripted agent the layer has not seen allocated.
  DRV_Handle new_request(DRV_Handle conn, DRV_Handle h = 0) { return add_request(conn, h); }
  // Runs every statement operation on the request (and allocation on its
  // connection) and answers the threads they ran on.
  std::vector<ThreadNo> statement_ops(DRV_Handle conn, DRV_Handle req) {
    const size_t first = log_size();
    DRV_Handle out = 0;
    Dataset ds{};
    EXPECT_EQ(ops_->DRV_AllocStmt(conn, &out), 0);
    EXPECT_EQ(ops_->DRV_FreeStmt(req), 0);
    EXPECT_EQ(ops_->DRV_Prepare(req, "select 1"), 8) << "the lower result comes back";
    EXPECT_EQ(ops_->DRV_Execute(req), 0);
    EXPECT_EQ(ops_->DRV_FetchBlock(req, 60, &ds), 60);
    EXPECT_EQ(ops_->DRV_CloseCursor(req), 0);
    EXPECT_EQ(ops_->DRV_MoreResults(req), 0);
    EXPECT_EQ(ops_->DRV_ParamData(req, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ops_->DRV_PutData(req, 1, 2, nullptr, 3), 3);
    EXPECT_EQ(ops_->DRV_ExecDirect(req, "x", nullptr, 3, nullptr), 3);
    EXPECT_EQ(ops_->DRV_ExecDirectNamed(req, "x", nullptr, 4, nullptr), 4);
    return threads_since(first);
  }
  std::vector<ThreadNo> xa_ops(DRV_Handle conn) {
    const size_t first = log_size();
    xid_t x{};
    int32_t handle = 0, ret = 0;
    EXPECT_EQ(ops_->DRV_XaStart(conn, &x, 1, 0), 0);
    EXPECT_EQ(ops_->DRV_XaEnd(conn, &x, 1, 0), 0);
    EXPECT_EQ(ops_->DRV_XaPrepare(conn, &x, 1, 0), 0);
    EXPECT_EQ(ops_->DRV_XaCommit(conn, &x, 1, 0), 0);
    EXPECT_EQ(ops_->DRV_XaRollback(conn, &x, 1, 0), 0);
    EXPECT_EQ(ops_->DRV_XaForget(conn, &x, 1, 0), 0);
    EXPECT_EQ(ops_->DRV_XaRecover(conn, &x, 1, 1, 0), 1);
    EXPECT_EQ(ops_->DRV_XaComplete(conn, &handle, &ret, 1, 0), 0);
    return threads_since(first);
  }
  size_t log_size() {
    std::lock_guard<std::mutex> g(g_mu);
    return g_log.size();
  }
  std::vector<ThreadNo> threads_since(size_t first) {
    std::lock_guard<std::mutex> g(g_mu);
    std::vector<ThreadNo> out;
    for (size_t i = first; i < g_log.size(); ++i) out.push_back(g_log[i].thread);
    return out;
  }
  ThreadNo thread_of_last(const char *op) {
    std::lock_guard<std::mutex> g(g_mu);
    for (auto it = g_log.rbegin(); it != g_log.rend(); ++it)
      if (it->op == op) return it->thread;
    return 0;
  }

  kortest::ScriptedAgent agent_;
  int32_t disconnect_rc_ = 0;  // what the agent's disconnect answers
  DRV_OpTableRef holder_{};
  DRV_OpTable *ops_ = nullptr;
  std::vector<DRV_Handle> conns_;
};

void expect_all_on(const std::vector<ThreadNo> &ids, ThreadNo want, size_t n, const char *what) {
  EXPECT_EQ(ids.size(), n) << what;
  for (const auto &id : ids) EXPECT_EQ(id, want) << what;
}

TEST_F(Routing, StatementOperationsRunOnTheWorkerExactlyWhileXaOpen) {
  const ThreadNo me = this_thread_no();
  DRV_Handle conn = new_conn(), other = new_conn();
  DRV_Handle req = new_request(conn), other_req = new_request(other);
  // Before any XA open: everything on the caller's thread, and the XA
  // operations refused without reaching the table below.
  expect_all_on(statement_ops(conn, req), me, 11, "before XA open");
  const size_t before_xa = log_size();
  xid_t x{};
  EXPECT_EQ(ops_->DRV_XaStart(conn, &x, 1, 0), XAER_INVAL);
  EXPECT_EQ(ops_->DRV_XaClose(conn, "", 1, 0), XAER_INVAL);
  EXPECT_EQ(log_size(), before_xa);

  ASSERT_EQ(ops_->DRV_XaOpen(conn, 1, "", 1, 0), XA_OK);
  const auto worker = thread_of_last("XaOpen");
  EXPECT_NE(worker, me) << "the XA open itself runs on the new worker";
  EXPECT_EQ(option_asks(), 2) << "keep and stop asked once, on the caller's thread";
  expect_all_on(statement_ops(conn, req), worker, 11, "XA-open");
  expect_all_on(xa_ops(conn), worker, 8, "XA operations");
  expect_all_on(statement_ops(other, other_req), me, 11, "another connection");
  EXPECT_EQ(ops_->DRV_Commit(conn), 0);
  EXPECT_EQ(thread_of_last("Commit"), me) << "operations not wrapped stay on the caller";

  ASSERT_EQ(ops_->DRV_XaClose(conn, "", 1, 0), XA_OK);
  EXPECT_EQ(thread_of_last("XaClose"), worker);
  expect_all_on(statement_ops(conn, req), me, 11, "after XA close");
  expect_all_on(xa_ops(conn), worker, 8, "XA operations after close");
  EXPECT_EQ(g_overlaps.load(), 0);
}

TEST_F(Routing, ALaterXaOpenReplacesTheWorkerWithoutAskingAgain) {
  DRV_Handle conn = new_conn();
  ASSERT_EQ(ops_->DRV_XaOpen(conn, 1, "", 1, 0), XA_OK);
  const auto first = thread_of_last("XaOpen");
  TP_Context *ctx = TP_ContextOf(conn);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->keep, 0);
  EXPECT_EQ(ctx->worker->terminate_on_stop.load(), 1);
  // While the branch is open a second open is refused and changes nothing.
  EXPECT_EQ(ops_->DRV_XaOpen(conn, 1, "", 1, 0), XAER_INVAL);
  EXPECT_EQ(TP_ContextOf(conn), ctx);
  ASSERT_EQ(ops_->DRV_XaClose(conn, "", 1, 0), XA_OK);
  const int ended = g_threads_ended;
  ASSERT_EQ(ops_->DRV_XaOpen(conn, 1, "", 1, 0), XA_OK);
  const auto second = thread_of_last("XaOpen");
  EXPECT_NE(second, first) << "a new worker";
  EXPECT_EQ(g_threads_ended, ended + 1) << "the old worker has ended and was joined";
  EXPECT_EQ(option_asks(), 2) << "the remembered answers are used";
  EXPECT_EQ(TP_ContextOf(conn)->keep, 0);
  EXPECT_EQ(TP_ContextOf(conn)->worker->terminate_on_stop.load(), 1);
  ASSERT_EQ(ops_->DRV_XaClose(conn, "", 1, 0), XA_OK);
}

TEST_F(Routing, AnOpenWithoutEnableRoutesNothing) {
  const ThreadNo me = this_thread_no();
  DRV_Handle conn = new_conn();
  DRV_Handle req = new_request(conn);
  ASSERT_EQ(ops_->DRV_XaOpen(conn, 0, "", 1, 0), XA_OK);
  EXPECT_EQ(thread_of_last("XaOpen"), me);
  EXPECT_EQ(TP_ContextOf(conn)->worker, nullptr);
  expect_all_on(statement_ops(conn, req), me, 11, "no worker");
  expect_all_on(xa_ops(conn), me, 8, "no worker");
}

TEST_F(Routing, DisconnectStaysOnTheCallerAndStopsTheWorkerOnlyOnSuccess) {
  const ThreadNo me = this_thread_no();
  DRV_Handle conn = new_conn();
  ASSERT_EQ(ops_->DRV_XaOpen(conn, 1, "", 1, 0), XA_OK);
  const auto worker = thread_of_last("XaOpen");
  const int ended = g_threads_ended;
  disconnect_rc_ = 15;
  EXPECT_EQ(ops_->DRV_Disconnect(conn), 15) << "the lower result";
  EXPECT_EQ(thread_of_last("Disconnect"), me);
  xid_t x{};
  EXPECT_EQ(ops_->DRV_XaEnd(conn, &x, 1, 0), 0);
  EXPECT_EQ(thread_of_last("Xa"), worker) << "a failed disconnect leaves the worker";
  EXPECT_EQ(g_threads_ended, ended);
  disconnect_rc_ = 0;
  EXPECT_EQ(ops_->DRV_Disconnect(conn), 0);
  EXPECT_EQ(thread_of_last("Disconnect"), me);
  EXPECT_EQ(g_threads_ended, ended + 1) << "the worker has been stopped and joined";
  EXPECT_EQ(conn_of(conn), nullptr);
}

TEST_F(Routing, UnknownHandlesEmptySlotsAndADeadWorker) {
  DRV_Handle conn = new_conn();
  DRV_Handle req = new_request(conn);
  const size_t before = log_size();
  xid_t x{};
  EXPECT_EQ(ops_->DRV_Prepare(0x12345u, "x"), 21);
  EXPECT_EQ(ops_->DRV_AllocStmt(0x12345u, nullptr), 21);
  EXPECT_EQ(ops_->DRV_Disconnect(0x12345u), 21);
  EXPECT_EQ(ops_->DRV_ParamData(0x12345u, nullptr, nullptr, nullptr, nullptr), 21);
  EXPECT_EQ(ops_->DRV_XaStart(0x12345u, &x, 1, 0), XAER_INVAL);
  EXPECT_EQ(ops_->DRV_XaOpen(0x12345u, 1, "", 1, 0), XAER_INVAL);
  EXPECT_EQ(log_size(), before) << "nothing reached the table below";

  // Slots the table below leaves empty answer "not capable" (statement
  // operations) or a resource-manager error (XA), never call through null.
  agent_.Clear(&DRV_OpTable::DRV_Prepare);
  agent_.Clear(&DRV_OpTable::DRV_PutData);
  agent_.Clear(&DRV_OpTable::DRV_XaForget);
  ASSERT_EQ(TP_Init(&holder_), 0);
  EXPECT_EQ(ops_->DRV_Prepare(req, "x"), 43);
  EXPECT_EQ(ops_->DRV_PutData(req, 1, 2, nullptr, 3), 43);
  ASSERT_EQ(ops_->DRV_XaOpen(conn, 1, "", 1, 0), XA_OK);
  EXPECT_EQ(ops_->DRV_Prepare(req, "x"), 43);
  EXPECT_EQ(ops_->DRV_XaForget(conn, &x, 1, 0), XAER_RMERR);

  // A worker that cannot take tasks: statement operations answer 171, XA
  // operations XAER_RMERR, and nothing runs.
  TP_WorkerStop(TP_ContextOf(conn)->worker);
  const size_t n = log_size();
  EXPECT_EQ(ops_->DRV_Execute(req), 171);
  EXPECT_EQ(ops_->DRV_XaEnd(conn, &x, 1, 0), XAER_RMERR);
  EXPECT_EQ(log_size(), n);
}

TEST_F(Routing, ManyThreadsOnOneConnectionAreServedOneAtATime) {
  DRV_Handle conn = new_conn();
  DRV_Handle req = new_request(conn);
  ASSERT_EQ(ops_->DRV_XaOpen(conn, 1, "", 1, 0), XA_OK);
  const auto worker = thread_of_last("XaOpen");
  const size_t first = log_size();
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      const std::string sql(size_t(t + 1), 'q');
      xid_t x{};
      for (int i = 0; i < 100; ++i) {
        if (ops_->DRV_Prepare(req, sql.c_str()) != t + 1) ++wrong;
        if (ops_->DRV_XaRecover(conn, &x, t, 1, 0) != t) ++wrong;
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0) << "each caller gets its own result";
  EXPECT_EQ(g_overlaps.load(), 0);
  expect_all_on(threads_since(first), worker, 1200, "every caller's call");
}

TEST_F(Routing, TheLayerInstallsOverWhateverTheHolderPointsAt) {
  DRV_OpTableRef zero{0, 0, &agent_.ops};
  EXPECT_EQ(TP_Init(&zero), 43);
  EXPECT_EQ(zero.table, &agent_.ops) << "left unchanged";
  DRV_OpTableRef again{2, 0, &agent_.ops};
  ASSERT_EQ(TP_Init(&again), 0);
  EXPECT_EQ(again.table, holder_.table) << "one table, the same each time";
  ASSERT_EQ(TP_Init(&again), 0) << "a holder already on the layer's table";
  EXPECT_EQ(again.table, holder_.table);
  // The 22 wrapped slots hold the layer's operations; every other slot is
  // the table below's own, empty ones included.
  const std::set<int> wrapped = {6,  7,  8,  11, 13, 19, 20, 24, 38, 39, 43,
                                 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64};
  for (int i = 0; i < kDrvSlotCount; ++i) {
    if (wrapped.count(i))
      EXPECT_NE(DRV_SlotValue(ops_, i), DRV_SlotValue(&agent_.ops, i)) << "slot " << i;
    else
      EXPECT_EQ(DRV_SlotValue(ops_, i), DRV_SlotValue(&agent_.ops, i)) << "slot " << i;
  }
  EXPECT_EQ(ops_->DRV_Connect, nullptr);
}

// The layer's own records: a request it allocated, on a connection it has
// met, is routed without a question to the agent; a released one is asked
// about again.
TEST_F(Routing, RequestsAllocatedThroughTheLayerAreRoutedWithoutAskingTheAgent) {
  DRV_Handle conn = new_conn();
  DRV_Handle req = 0;
  ASSERT_EQ(ops_->DRV_AllocStmt(conn, &req), 0);
  ASSERT_NE(req, 0u);
  EXPECT_EQ(handle_asks(), 1) << "the connection, once";
  ASSERT_EQ(ops_->DRV_XaOpen(conn, 1, "", 1, 0), XA_OK);
  const auto worker = thread_of_last("XaOpen");
  DRV_Handle second = 0;
  ASSERT_EQ(ops_->DRV_AllocStmt(conn, &second), 0);
  EXPECT_EQ(thread_of_last("AllocStmt"), worker);
  for (DRV_Handle r : {req, second}) {
    EXPECT_EQ(ops_->DRV_Execute(r), 0);
    EXPECT_EQ(thread_of_last("Handle"), worker) << r;
  }
  EXPECT_EQ(handle_asks(), 1) << "recorded requests and connections are not asked about";
  ASSERT_EQ(ops_->DRV_FreeStmt(second), 0);
  EXPECT_EQ(ops_->DRV_Execute(second), 0);
  EXPECT_EQ(thread_of_last("Handle"), worker) << "the agent still names its connection";
  EXPECT_EQ(handle_asks(), 2) << "a released request is forgotten";
  ASSERT_EQ(ops_->DRV_XaClose(conn, "", 1, 0), XA_OK);
}

// Handles are given out again: what the layer kept for a connection goes
// with its disconnect, and with the agent's shutdown, so a new connection
// (or request) under an old handle starts afresh.
TEST_F(Routing, AHandleGivenOutAgainStartsAfresh) {
  const ThreadNo me = this_thread_no();
  struct Case {
    const char *how;
    bool by_disconnect;  // else the agent's last environment goes
  } cases[] = {{"disconnect", true}, {"shutdown", false}};
  for (const auto &cs : cases) {
    DRV_Handle conn = new_conn();
    DRV_Handle req = 0;
    ASSERT_EQ(ops_->DRV_AllocStmt(conn, &req), 0);
    ASSERT_EQ(ops_->DRV_XaOpen(conn, 1, "", 1, 0), XA_OK);
    EXPECT_EQ(TP_AgentHooks.is_xa_open(conn), 1) << cs.how;
    const int ended = g_threads_ended;
    const int asked = option_asks();
    if (cs.by_disconnect) {
      ASSERT_EQ(ops_->DRV_Disconnect(conn), 0);
    } else {
      TP_AgentHooks.term();
      drop_conn(conn);
    }
    EXPECT_EQ(g_threads_ended, ended + 1) << cs.how << ": the worker is stopped";
    EXPECT_EQ(TP_ContextOf(conn), nullptr) << cs.how;
    // The agent gives both handles out again.
    new_conn(conn);
    new_request(conn, req);
    EXPECT_EQ(TP_AgentHooks.is_xa_open(conn), 0) << cs.how;
    EXPECT_EQ(TP_AgentHooks.set_xa_open(conn, 1), 21) << cs.how << ": no context to mark";
    EXPECT_EQ(ops_->DRV_Execute(req), 0);
    EXPECT_EQ(thread_of_last("Handle"), me) << cs.how;
    xid_t x{};
    EXPECT_EQ(ops_->DRV_XaStart(conn, &x, 1, 0), XAER_INVAL) << cs.how << ": never opened";
    ASSERT_EQ(ops_->DRV_XaOpen(conn, 1, "", 1, 0), XA_OK);
    EXPECT_EQ(option_asks(), asked + 2) << cs.how << ": a new connection's first open asks";
    ASSERT_EQ(ops_->DRV_XaClose(conn, "", 1, 0), XA_OK);
    ASSERT_EQ(ops_->DRV_Disconnect(conn), 0);
  }
}

}  // namespace
