// The DTC resource dispenser over a scripted XA table and the tests'
// coordinator: the branch states and the call lock for every outcome the
// agent's XA operations can give, the coordinator's failure, references,
// and handles that name no dispenser.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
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
#include "scripted_agent.h"
#include "test_dtc.h"
#include "xa/rd_dispenser.h"
#include "xa/xa.h"

namespace {

const std::string kEndFail = "end/" + std::to_string(uint32_t(TMFAIL));
const std::string kEndOk = "end/" + std::to_string(uint32_t(TMSUCCESS));

class Dispenser : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("BRW_DTCLIBRARY", KOR_TEST_DTC_LIB, 1);
    kdtc_set_available(1);
    // The agent's XA operations answer XA_OK unless a test queues other
    // answers (AnswerNext).
    using T = DRV_OpTable;
    agent_.Reset();
    agent_.Answer(&T::DRV_XaOpen, XA_OK).Answer(&T::DRV_XaClose, XA_OK);
    agent_.Answer(&T::DRV_XaStart, XA_OK).Answer(&T::DRV_XaEnd, XA_OK);
    agent_.Answer(&T::DRV_XaPrepare, XA_OK).Answer(&T::DRV_XaCommit, XA_OK);
    agent_.Answer(&T::DRV_XaRollback, XA_OK);
    ref_ = agent_.Ref(2);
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
  // The XA operations the dispenser called, in order: "open", "end/<flags>"
  // (the flags when not TMNOFLAGS).
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const auto &c : agent_.Calls()) {
      std::string op = kortest::AgentSlotName(c.slot);
      op = op.substr(2);  // "XaOpen" -> "open"
      op[0] = char(std::tolower(static_cast<unsigned char>(op[0])));
      const uint32_t flags = uint32_t(c.numbers.back());
      out.push_back(flags ? op + "/" + std::to_string(flags) : op);
    }
    return out;
  }
  void clear_calls() { agent_.ForgetCalls(); }

  kortest::ScriptedAgent agent_;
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
    agent_.AnswerNext(&DRV_OpTable::DRV_XaPrepare, c.prepare);
    agent_.AnswerNext(&DRV_OpTable::DRV_XaCommit, c.commit);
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
  agent_.AnswerNext(&DRV_OpTable::DRV_XaPrepare, {XAER_RMERR});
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
  agent_.AnswerNext(&DRV_OpTable::DRV_XaOpen, {XAER_RMERR});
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
