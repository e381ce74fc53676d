// Worker routing of the operation table, shown by a scripted agent below
// the routing layer: which operations run on a connection's worker thread,
// and when.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "drv_mys/m-conn.h"
#include "drv_mys/m-glob.h"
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

MysConn *conn_of(DRV_Handle h) { return mys_conn_lookup(h); }

class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DRV_AllocEnv(nullptr, &env_), 0);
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
  // agent does.
  void Script() {
    using T = DRV_OpTable;
    agent_.On(&T::DRV_GetOption,
              [](DRV_Handle h, DRV_OptionId id, void *buf, uint16_t, uint16_t *len) {
                int32_t v = id == 0x22010018 ? 1 : 0;  // keep 0, stop 1: as the agent answers
                std::memcpy(buf, &v, 4);
                if (len) *len = 4;
                return note("GetOption", h);
              });
    agent_.On(&T::DRV_Commit, [](DRV_Handle h) { return note("Commit", h); });
    agent_.On(&T::DRV_Disconnect, [this](DRV_Handle h) {
      int32_t rc = note("Disconnect", h, disconnect_rc_);
      if (rc == 0) {
        MysConn *c = conn_of(h);
        htab_free(&mys_conn_table, h);
        std::free(c);
      }
      return rc;
    });
    agent_.On(&T::DRV_AllocStmt, [](DRV_Handle h, DRV_Handle *) { return note("AllocStmt", h); });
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
      TP_SetXaOpen(conn_of(h)->tp, 0);  // the agent clears the mark first
      return note("XaClose", h);
    });
    agent_.On(&T::DRV_XaOpen, [](DRV_Handle h, int32_t, const char *, int32_t, int32_t) {
      TP_SetXaOpen(conn_of(h)->tp, 1);  // the agent marks the connection on success
      return note("XaOpen", h);
    });
  }
  int option_asks() const { return agent_.Count(&DRV_OpTable::DRV_GetOption); }
  void TearDown() override {
    disconnect_rc_ = 0;
    for (DRV_Handle h : conns_)
      if (conn_of(h)) ops_->DRV_Disconnect(h);
    for (auto &r : reqs_) {
      htab_free(&mys_req_table, r.first);
      delete r.second;
    }
    DRV_FreeEnv(env_);
  }
  DRV_Handle new_conn() {
    MysConn *c = static_cast<MysConn *>(std::calloc(1, sizeof(MysConn)));
    uint32_t h = 0;
    EXPECT_EQ(htab_alloc(&mys_conn_table, &h, c), 0);
    c->handle = h;
    conns_.push_back(h);
    return h;
  }
  DRV_Handle new_request(DRV_Handle conn) {
    MysRequestHead *r = new MysRequestHead();
    r->conn = conn_of(conn);
    uint32_t h = 0;
    EXPECT_EQ(htab_alloc(&mys_req_table, &h, r), 0);
    reqs_[h] = r;
    return h;
  }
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

  DRV_Handle env_ = 0;
  kortest::ScriptedAgent agent_;
  int32_t disconnect_rc_ = 0;  // what the agent's disconnect answers
  DRV_OpTableRef holder_{};
  DRV_OpTable *ops_ = nullptr;
  std::vector<DRV_Handle> conns_;
  std::map<DRV_Handle, MysRequestHead *> reqs_;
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

}  // namespace
