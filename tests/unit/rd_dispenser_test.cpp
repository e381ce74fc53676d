// The DTC resource dispenser over a scripted XA table and the tests'
// coordinator: the branch states and the call lock for every outcome the
// agent's XA operations can give, the coordinator's failure, references,
// and handles that name no dispenser.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/connlock.h"
#include "drv_mys/drv_optable.h"
#include "platform/dtc.h"
#include "test_dtc.h"
#include "xa/rd_dispenser.h"
#include "xa/xa.h"

namespace {

// The XA operations the dispenser called, in order, and the answers each
// operation gives next (XA_OK when none is scripted).
std::mutex g_mu;
std::vector<std::string> g_calls;
std::map<std::string, std::deque<int32_t>> g_answers;

int32_t answer(const std::string &op, int32_t flags) {
  std::lock_guard<std::mutex> g(g_mu);
  g_calls.push_back(flags ? op + "/" + std::to_string(uint32_t(flags)) : op);
  auto &q = g_answers[op];
  if (q.empty()) return XA_OK;
  const int32_t rc = q.front();
  q.pop_front();
  return rc;
}

int32_t x_open(DRV_Handle, int32_t, const char *, int32_t, int32_t f) { return answer("open", f); }
int32_t x_close(DRV_Handle, const char *, int32_t, int32_t f) { return answer("close", f); }
int32_t x_start(DRV_Handle, xid_t *, int32_t, int32_t f) { return answer("start", f); }
int32_t x_end(DRV_Handle, xid_t *, int32_t, int32_t f) { return answer("end", f); }
int32_t x_prepare(DRV_Handle, xid_t *, int32_t, int32_t f) { return answer("prepare", f); }
int32_t x_commit(DRV_Handle, xid_t *, int32_t, int32_t f) { return answer("commit", f); }
int32_t x_rollback(DRV_Handle, xid_t *, int32_t, int32_t f) { return answer("rollback", f); }

const std::string kEndFail = "end/" + std::to_string(uint32_t(TMFAIL));
const std::string kEndOk = "end/" + std::to_string(uint32_t(TMSUCCESS));

class Dispenser : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("BRW_DTCLIBRARY", KOR_TEST_DTC_LIB, 1);
    kdtc_set_available(1);
    std::memset(&table_, 0, sizeof table_);
    table_.DRV_XaOpen = x_open;
    table_.DRV_XaClose = x_close;
    table_.DRV_XaStart = x_start;
    table_.DRV_XaEnd = x_end;
    table_.DRV_XaPrepare = x_prepare;
    table_.DRV_XaCommit = x_commit;
    table_.DRV_XaRollback = x_rollback;
    ref_ = {2, 0, &table_};
    std::lock_guard<std::mutex> g(g_mu);
    g_calls.clear();
    g_answers.clear();
  }
  // A dispenser enlisted in a new transaction; false when that failed.
  bool enlist() {
    drop_transaction();
    t_ = kdtc_begin();
    d_ = RD_Create(t_, 1, 2, &ref_, nullptr, &lock_, "DSN={none};UID={u};PWD={p};");
    return d_ && RD_RMConnect(d_) == 0 && RD_RMEnlist(d_) == 0;
  }
  void drop_transaction() {
    if (!t_) return;
    kdtc_forget(t_);
    t_->Release();
    t_ = nullptr;
  }
  void TearDown() override {
    drop_transaction();
    if (d_) RD_Release(d_);
    d_ = nullptr;
    unsetenv("BRW_DTCLIBRARY");
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> g(g_mu);
    return g_calls;
  }
  void script(const std::string &op, std::initializer_list<int32_t> codes) {
    std::lock_guard<std::mutex> g(g_mu);
    for (int32_t c : codes) g_answers[op].push_back(c);
  }
  void clear_calls() {
    std::lock_guard<std::mutex> g(g_mu);
    g_calls.clear();
  }

  DRV_OpTable table_;
  DRV_OpTableRef ref_{};
  ConnCallLock lock_;
  ITransaction *t_ = nullptr;
  void *d_ = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(Dispenser, CommitInTwoPhasesHoldsTheCallLockBetweenThem) {
  ASSERT_TRUE(enlist());
  EXPECT_EQ(calls(), (Calls{"open", "start"}));
  EXPECT_TRUE(RD_InProgress(d_));
  EXPECT_EQ(kdtc_prepare(t_), S_OK);
  EXPECT_TRUE(lock_.IsHeld()) << "no ODBC call while prepared";
  EXPECT_EQ(kdtc_commit_phase(t_), S_OK);
  EXPECT_FALSE(lock_.IsHeld());
  EXPECT_FALSE(RD_InProgress(d_));
  EXPECT_NE(kdtc_prepare_thread(t_), kdtc_outcome_thread(t_));
  EXPECT_EQ(calls(), (Calls{"open", "start", kEndOk, "prepare", "commit"}));
}

TEST_F(Dispenser, APrepareWaitsForARunningCallWhichCanStillAskAboutTheBranch) {
  ASSERT_TRUE(enlist());
  lock_.Enter();  // an ODBC call runs on the connection (an enlistment, say)
  std::atomic<bool> prepared{false};
  std::thread coordinator([&] {
    EXPECT_EQ(kdtc_prepare(t_), S_OK);
    prepared = true;
  });
  // The prepare has reached the agent and now waits for the call to end,
  // holding the dispenser.
  for (;;) {
    const Calls c = calls();
    if (std::find(c.begin(), c.end(), "prepare") != c.end()) break;
    std::this_thread::yield();
  }
  // The running call asks whether the branch runs: an answer, not a wait
  // on the prepare that waits on it.
  EXPECT_TRUE(RD_InProgress(d_));
  EXPECT_TRUE(RD_SameTransaction(d_, t_));
  EXPECT_FALSE(prepared);
  lock_.Leave();
  coordinator.join();
  EXPECT_TRUE(lock_.IsHeld()) << "the prepared branch holds the connection";
  EXPECT_EQ(kdtc_commit_phase(t_), S_OK);
  EXPECT_FALSE(lock_.IsHeld());
}

TEST_F(Dispenser, PrepareAndCommitOutcomes) {
  struct Case {
    const char *what;
    std::initializer_list<int32_t> prepare, commit;
    HRESULT prepared, committed;
    bool held_after_prepare, held_after_commit;
  } cases[] = {
      {"read-only", {XA_RDONLY}, {}, XACT_S_READONLY, S_OK, false, false},
      {"prepare fails", {XAER_RMFAIL}, {}, E_FAIL, S_OK, false, false},
      {"heuristic", {}, {XA_HEURMIX}, S_OK, E_FAIL, true, false},
      {"retry", {}, {XA_RETRY}, S_OK, E_FAIL, true, true},
      {"commit fails", {}, {XAER_NOTA}, S_OK, E_FAIL, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    script("prepare", c.prepare);
    script("commit", c.commit);
    ASSERT_TRUE(enlist());
    EXPECT_EQ(kdtc_prepare(t_), c.prepared);
    EXPECT_EQ(lock_.IsHeld(), c.held_after_prepare);
    if (SUCCEEDED(c.prepared) && c.prepared != XACT_S_READONLY) {
      EXPECT_EQ(kdtc_commit_phase(t_), c.committed);
      EXPECT_EQ(lock_.IsHeld(), c.held_after_commit);
    }
    if (lock_.IsHeld()) {
      // After XA_RETRY the branch is still prepared: the next commit
      // leaves the lock once.
      EXPECT_EQ(kdtc_commit_phase(t_), S_OK);
      EXPECT_FALSE(lock_.IsHeld());
    }
    TearDown();
  }
}

TEST_F(Dispenser, AbortEndsAnActiveBranchAndLeavesAPreparedOnesLock) {
  ASSERT_TRUE(enlist());
  EXPECT_EQ(kdtc_abort(t_), S_OK);
  EXPECT_EQ(calls(), (Calls{"open", "start", kEndOk, "rollback"}));
  TearDown();
  SetUp();
  ASSERT_TRUE(enlist());
  ASSERT_EQ(kdtc_prepare(t_), S_OK);
  ASSERT_TRUE(lock_.IsHeld());
  clear_calls();
  EXPECT_EQ(kdtc_abort(t_), S_OK);
  EXPECT_FALSE(lock_.IsHeld());
  EXPECT_EQ(calls(), (Calls{"rollback"}));
  // A prepare that failed with XAER_RMERR leaves the branch ended: the
  // abort only rolls back.
  TearDown();
  SetUp();
  script("prepare", {XAER_RMERR});
  ASSERT_TRUE(enlist());
  EXPECT_EQ(kdtc_prepare(t_), E_FAIL);
  clear_calls();
  EXPECT_EQ(kdtc_abort(t_), S_OK);
  EXPECT_EQ(calls(), (Calls{"rollback"}));
}

TEST_F(Dispenser, TheCoordinatorsFailureNeverRollsBackAPreparedBranch) {
  // Before prepare: the branch is ended as failed and rolled back.
  ASSERT_TRUE(enlist());
  clear_calls();
  EXPECT_EQ(kdtc_tm_down(t_), S_OK);
  EXPECT_EQ(calls(), (Calls{kEndFail, "rollback"}));
  TearDown();
  // After prepare: left in doubt for recovery, and the connection freed.
  SetUp();
  ASSERT_TRUE(enlist());
  ASSERT_EQ(kdtc_prepare(t_), S_OK);
  ASSERT_TRUE(lock_.IsHeld());
  clear_calls();
  EXPECT_EQ(kdtc_tm_down(t_), S_OK);
  EXPECT_EQ(calls(), Calls{}) << "no rollback of a prepared branch";
  EXPECT_FALSE(lock_.IsHeld());
  EXPECT_FALSE(RD_InProgress(d_));
  // The coordinator has let go: the core's release ends the dispenser,
  // which closes the XA session (the branch stays prepared on the server).
  EXPECT_EQ(RD_Release(d_), 0);
  d_ = nullptr;
  EXPECT_EQ(calls(), (Calls{"close"}));
}

TEST_F(Dispenser, TheCoordinatorsReferencesKeepItAlive) {
  ASSERT_TRUE(enlist());
  void *h = d_;
  EXPECT_EQ(RD_RefCount(h), 2) << "the core's and the coordinator's";
  EXPECT_TRUE(RD_SameTransaction(h, t_));
  EXPECT_EQ(RD_Release(h), 1) << "the core lets go; the coordinator still holds it";
  d_ = nullptr;
  EXPECT_EQ(RD_RefCount(h), 1);
  clear_calls();
  EXPECT_EQ(kdtc_abort(t_), S_OK);
  kdtc_forget(t_);  // the coordinator's last reference
  EXPECT_EQ(RD_RefCount(h), -1) << "gone";
  EXPECT_EQ(calls(), (Calls{kEndOk, "rollback", "close"}));
  EXPECT_EQ(kdtc_cookies_live(), 0) << "its registration released";
  // Its handle names nothing any more, nor does any made-up one.
  EXPECT_EQ(RD_Release(h), -1);
  EXPECT_EQ(RD_RMConnect(h), -1);
  EXPECT_EQ(RD_RMEnlist(reinterpret_cast<void *>(uintptr_t(0xdeadbeef))), -1);
  EXPECT_EQ(RD_Release(nullptr), -1);
  EXPECT_EQ(RD_RMConnect(nullptr), -1);
  EXPECT_FALSE(RD_InProgress(h));
}

TEST_F(Dispenser, FailedRegistrationAndEnlistmentUndoWhatWasDone) {
  // The coordinator unavailable: nothing reaches the agent.
  kdtc_set_available(0);
  EXPECT_FALSE(enlist());
  EXPECT_EQ(calls(), Calls{});
  EXPECT_EQ(RD_Release(d_), 0);
  d_ = nullptr;
  kdtc_set_available(1);
  // XA open refused by the agent.
  script("open", {XAER_RMERR});
  EXPECT_FALSE(enlist());
  EXPECT_EQ(RD_Release(d_), 0);
  d_ = nullptr;
  EXPECT_EQ(calls(), (Calls{"open"})) << "nothing to close";
  // Registration refused after the XA open: the release closes it again.
  clear_calls();
  kdtc_fail_next(1);
  EXPECT_FALSE(enlist());
  EXPECT_EQ(RD_Release(d_), 0);
  d_ = nullptr;
  EXPECT_EQ(calls(), (Calls{"open", "close"}));
  // Enlistment refused after XA start: the branch is ended as failed.
  clear_calls();
  kdtc_fail_next(2);
  EXPECT_FALSE(enlist());
  EXPECT_EQ(RD_Release(d_), 0);
  d_ = nullptr;
  EXPECT_EQ(calls(), (Calls{"open", "start", kEndFail, "close"}));
  EXPECT_EQ(kdtc_cookies_live(), 0);
}

TEST_F(Dispenser, InterfacesItAnswersFor) {
  ASSERT_TRUE(enlist());
  ITransactionResourceAsync *r = kdtc_resource(t_, 0);
  ASSERT_NE(r, nullptr);
  void *out = reinterpret_cast<void *>(1);
  const IID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(r->QueryInterface(other, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(r->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
  const int32_t before = RD_RefCount(d_);
  ASSERT_EQ(r->QueryInterface(IID_ITransactionResourceAsync, &out), S_OK);
  EXPECT_EQ(out, r);
  EXPECT_EQ(RD_RefCount(d_), before + 1) << "one count for both objects";
  static_cast<IUnknown *>(out)->Release();
  IUnknown *unk = nullptr;
  ASSERT_EQ(r->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&unk)), S_OK);
  EXPECT_NE(static_cast<void *>(unk), static_cast<void *>(r)) << "IUnknown is the dispenser";
  unk->Release();
  EXPECT_EQ(RD_RefCount(d_), before);
}

TEST(DispenserOpenString, ValuesAreBraced) {
  EXPECT_EQ(RD_OpenString("db", "u", "p;w}d"), "DSN={db};UID={u};PWD={p;w}}d};");
  EXPECT_EQ(RD_OpenString(nullptr, nullptr, nullptr), "DSN={};UID={};PWD={};");
}

}  // namespace
