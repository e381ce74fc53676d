// The XA switch of both libraries, driven by the tests' own transaction
// manager against the test server: commit in one and two phases, roll
// back, recovery of a prepared branch after its connection is gone, the
// thread associations, branches prepared on one thread and finished on
// another, the return codes of every call, xa_close, a lost session, local
// transaction control while XA-open, the statements in the server's
// general log, and the XA trace.
#include <gtest/gtest.h>

#include <sqlext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_run.h"
#include "deadline.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"
#include "xa_tm.h"

namespace {

using kortest::kill_session;
using kortest::make_xid;
using kortest::Rm;
using kortest::root_sql;
using kortest::XaLibrary;

std::string gtrid_for(const std::string &lib, const std::string &what) {
  return "kor-" + lib + "-" + what;
}

class XaSwitch : public ::testing::TestWithParam<kortest::DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::enable_general_log();
    kortest::rollback_prepared_xids();
    root_sql("CREATE TABLE IF NOT EXISTS kortest.xa_sw (tag VARCHAR(32), v INT) ENGINE=InnoDB");
  }
  void SetUp() override {
    lib_ = std::make_unique<XaLibrary>(GetParam());
    ASSERT_TRUE(lib_->ok()) << GetParam().path;
    // Without waiting long for rows that a branch left behind still holds:
    // that fault is reported here, not as the wrong rows of a later case.
    ASSERT_EQ(root_sql("SET SESSION innodb_lock_wait_timeout=10; DELETE FROM kortest.xa_sw"), "")
        << "prepared branches: " << kortest::prepared_xids().size();
  }
  void TearDown() override { kortest::rollback_prepared_xids(); }
  std::unique_ptr<Rm> rm(int rmid) {
    return std::make_unique<Rm>(lib_.get(), lib_->sw(), rmid, lib_->open_string());
  }
  std::string rows(const std::string &tag) {
    return root_sql("select v from kortest.xa_sw where tag='" + tag + "' order by v");
  }
  // Whether a branch of the global transaction is prepared on the server.
  static bool in_doubt(const std::string &gtrid) {
    for (const std::string &p : kortest::prepared_xids())
      if (p.find(gtrid) != std::string::npos) return true;
    return false;
  }
  std::string ins(const std::string &tag, int v) {
    return "insert into kortest.xa_sw values ('" + tag + "'," + std::to_string(v) + ")";
  }
  // The server session of a resource manager's connection, read through it.
  std::string session_of(Rm &a) {
    const std::string tag = GetParam().name + "-session-" + std::to_string(a.rmid);
    root_sql("DELETE FROM kortest.xa_sw WHERE tag='" + tag + "'");
    EXPECT_EQ(a.exec("insert into kortest.xa_sw select '" + tag + "', connection_id()"),
              SQL_SUCCESS);
    return root_sql("select v from kortest.xa_sw where tag='" + tag + "'");
  }

  std::unique_ptr<XaLibrary> lib_;
};

TEST_P(XaSwitch, TheSwitchRecordAndItsExports) {
  xa_switch_t *sw = lib_->sw();
  EXPECT_STREQ(sw->name, "BRANTLOW");
  for (size_t i = std::strlen(sw->name); i < sizeof sw->name; ++i) EXPECT_EQ(sw->name[i], 0);
  EXPECT_EQ(sw->flags, TMNOMIGRATE) << "no migration, no suspend, resume or join";
  EXPECT_EQ(sw->version, 0);
  for (auto entry :
       {(void *)sw->xa_open_entry, (void *)sw->xa_close_entry, (void *)sw->xa_start_entry,
        (void *)sw->xa_end_entry, (void *)sw->xa_rollback_entry, (void *)sw->xa_prepare_entry,
        (void *)sw->xa_commit_entry, (void *)sw->xa_recover_entry, (void *)sw->xa_forget_entry,
        (void *)sw->xa_complete_entry})
    EXPECT_NE(entry, nullptr);
  auto again = reinterpret_cast<xa_switch_t *(*)()>(lib_->symbol("brw_xa_switch"));
  EXPECT_EQ(again(), sw) << "the same record every call";
  xa_switch_t *dtc = nullptr;
  EXPECT_EQ(lib_->get_xa_switch(&dtc), 0);
  EXPECT_EQ(dtc, sw);
  EXPECT_EQ(lib_->get_xa_switch(nullptr), int32_t(0x80070057u)) << "E_INVALIDARG";
  // Without an association the application gets no handles.
  SQLHENV env = reinterpret_cast<SQLHENV>(1);
  SQLHDBC dbc = reinterpret_cast<SQLHDBC>(1);
  EXPECT_EQ(lib_->get_xa_env(&env), SQL_ERROR);
  EXPECT_EQ(env, nullptr);
  EXPECT_EQ(lib_->get_xa_connect(&dbc), SQL_ERROR);
  EXPECT_EQ(dbc, nullptr);
  EXPECT_EQ(lib_->get_xa_env(nullptr), SQL_ERROR);
  EXPECT_EQ(lib_->get_xa_connect(nullptr), SQL_ERROR);
}

TEST_P(XaSwitch, TwoBranchesCommitInTwoPhasesOrNotAtAll) {
  auto a = rm(1), b = rm(2);
  ASSERT_EQ(a->open(), XA_OK);
  ASSERT_EQ(b->open(), XA_OK);
  const std::string tag = GetParam().name + "-2pc";
  // Committed: both branches' work is there.
  std::string g = gtrid_for(GetParam().name, "2pc-commit");
  ASSERT_EQ(kortest::tm_begin({a.get(), b.get()}, g), XA_OK);
  ASSERT_EQ(a->exec(ins(tag, 1)), SQL_SUCCESS);
  ASSERT_EQ(b->exec(ins(tag, 2)), SQL_SUCCESS);
  EXPECT_EQ(rows(tag), "") << "nothing visible before the commit";
  ASSERT_EQ(kortest::tm_commit({a.get(), b.get()}, g), XA_OK);
  EXPECT_EQ(rows(tag), "1\n2");
  // Rolled back after both were prepared: neither branch's work is there.
  g = gtrid_for(GetParam().name, "2pc-rollback");
  ASSERT_EQ(kortest::tm_begin({a.get(), b.get()}, g), XA_OK);
  ASSERT_EQ(a->exec(ins(tag, 3)), SQL_SUCCESS);
  ASSERT_EQ(b->exec(ins(tag, 4)), SQL_SUCCESS);
  XID xa = kortest::branch_xid(*a, g), xb = kortest::branch_xid(*b, g);
  ASSERT_EQ(a->end(&xa), XA_OK);
  ASSERT_EQ(b->end(&xb), XA_OK);
  ASSERT_EQ(a->prepare(&xa), XA_OK);
  ASSERT_EQ(b->prepare(&xb), XA_OK);
  EXPECT_EQ(a->rollback(&xa), XA_OK);
  EXPECT_EQ(b->rollback(&xb), XA_OK);
  EXPECT_EQ(rows(tag), "1\n2");
  EXPECT_EQ(a->close(), XA_OK);
  EXPECT_EQ(b->close(), XA_OK);
}

TEST_P(XaSwitch, OnePhaseCommitAndRollback) {
  auto a = rm(7);
  ASSERT_EQ(a->open(), XA_OK);
  const std::string tag = GetParam().name + "-1pc";
  std::string g = gtrid_for(GetParam().name, "1pc");
  ASSERT_EQ(kortest::tm_begin({a.get()}, g), XA_OK);
  ASSERT_EQ(a->exec(ins(tag, 1)), SQL_SUCCESS);
  ASSERT_EQ(kortest::tm_commit({a.get()}, g), XA_OK);
  g = gtrid_for(GetParam().name, "1pc-rb");
  ASSERT_EQ(kortest::tm_begin({a.get()}, g), XA_OK);
  ASSERT_EQ(a->exec(ins(tag, 2)), SQL_SUCCESS);
  ASSERT_EQ(kortest::tm_rollback({a.get()}, g), XA_OK);
  EXPECT_EQ(rows(tag), "1");
  EXPECT_EQ(a->close(), XA_OK);
}

TEST_P(XaSwitch, APreparedBranchIsRecoveredAfterItsConnectionIsGone) {
  const std::string tag = GetParam().name + "-recover";
  const std::string g = gtrid_for(GetParam().name, "recover");
  {
    auto a = rm(3);
    ASSERT_EQ(a->open(), XA_OK);
    XID x = kortest::branch_xid(*a, g);
    ASSERT_EQ(a->start(&x), XA_OK);
    ASSERT_EQ(a->exec(ins(tag, 5)), SQL_SUCCESS);
    ASSERT_EQ(a->end(&x), XA_OK);
    ASSERT_EQ(a->prepare(&x), XA_OK);
    ASSERT_EQ(a->close(), XA_OK);  // the connection is closed; the branch stays prepared
  }
  EXPECT_EQ(rows(tag), "");
  auto b = rm(3);
  ASSERT_EQ(b->open(), XA_OK);
  const std::vector<XID> found = b->recover(1);  // one XID per call
  XID want = make_xid(g, "3");
  int matches = 0;
  for (const XID &x : found) matches += kortest::same_xid(x, want);
  ASSERT_EQ(matches, 1) << found.size() << " prepared branches";
  XID x = want;
  ASSERT_EQ(b->commit(&x), XA_OK);
  EXPECT_EQ(rows(tag), "5");
  EXPECT_EQ(b->commit(&x), XAER_NOTA) << "committed already";
  for (const XID &left : b->recover()) EXPECT_FALSE(kortest::same_xid(left, want));
  EXPECT_EQ(b->close(), XA_OK);
}

TEST_P(XaSwitch, EachThreadHasItsOwnAssociation) {
  auto a = rm(11), b = rm(12);
  ASSERT_EQ(a->open(), XA_OK);
  ASSERT_EQ(b->open(), XA_OK);
  SQLHDBC da = nullptr, db = nullptr;
  SQLHENV ea = nullptr, eb = nullptr;
  a->thread.run([&] {
    EXPECT_EQ(lib_->get_xa_connect(&da), SQL_SUCCESS);
    EXPECT_EQ(lib_->get_xa_env(&ea), SQL_SUCCESS);
  });
  b->thread.run([&] {
    EXPECT_EQ(lib_->get_xa_connect(&db), SQL_SUCCESS);
    EXPECT_EQ(lib_->get_xa_env(&eb), SQL_SUCCESS);
  });
  EXPECT_NE(da, nullptr);
  EXPECT_NE(da, db) << "a connection per thread";
  EXPECT_EQ(ea, eb) << "one shared environment";
  // The calling thread (the test's) has opened nothing.
  SQLHDBC none = nullptr;
  EXPECT_EQ(lib_->get_xa_connect(&none), SQL_ERROR);
  XID x = make_xid(gtrid_for(GetParam().name, "assoc"), "x");
  EXPECT_EQ(lib_->sw()->xa_start_entry(&x, 11, TMNOFLAGS), XAER_PROTO) << "not this thread's";
  EXPECT_EQ(a->call([&] { return lib_->sw()->xa_start_entry(&x, 12, TMNOFLAGS); }), XAER_PROTO)
      << "another rmid";
  // Closing with another information string leaves the association.
  EXPECT_EQ(a->call([&] {
    std::string other = lib_->open_string() + ";APP=x";
    return lib_->sw()->xa_close_entry(const_cast<char *>(other.c_str()), 11, TMNOFLAGS);
  }),
            XAER_RMERR);
  // A second open of the same resource manager on its thread changes
  // nothing.
  EXPECT_EQ(a->open(), XA_OK);
  SQLHDBC again = nullptr;
  a->thread.run([&] { lib_->get_xa_connect(&again); });
  EXPECT_EQ(again, da);
  EXPECT_EQ(a->close(), XA_OK);
  a->thread.run([&] {
    SQLHDBC gone = reinterpret_cast<SQLHDBC>(1);
    EXPECT_EQ(lib_->get_xa_connect(&gone), SQL_ERROR);
    EXPECT_EQ(gone, nullptr);
    EXPECT_EQ(lib_->sw()->xa_start_entry(&x, 11, TMNOFLAGS), XAER_PROTO);
  });
  EXPECT_EQ(a->close(), XA_OK) << "closing a closed resource manager has no effect";
  EXPECT_EQ(b->close(), XA_OK);
  // The shared environment went with the last connection.
  b->thread.run([&] {
    SQLHENV env = reinterpret_cast<SQLHENV>(1);
    EXPECT_EQ(lib_->get_xa_env(&env), SQL_ERROR);
    EXPECT_EQ(env, nullptr);
  });
}

TEST_P(XaSwitch, TheInformationStringIsReadKeyByKeyAndKeptWhole) {
  // "DSN=" inside another keyword's value is no data source; a string far
  // longer than 256 characters is the same string at close.
  const std::string decoy = "DESCRIPTION={DSN=nowhere};";
  const std::string info =
      decoy + lib_->open_string() + ";DESCRIPTION2={" + std::string(400, 'x') + "}";
  Rm a(lib_.get(), lib_->sw(), 51, info);
  ASSERT_EQ(a.open(), XA_OK);
  const std::string cut = info.substr(0, 255);
  EXPECT_EQ(
      a.call([&] { return lib_->sw()->xa_close_entry(const_cast<char *>(cut.c_str()), 51, 0); }),
      XAER_RMERR)
      << "only the whole string matches";
  EXPECT_EQ(a.close(), XA_OK);
}

// --- The return codes of every call ------------------------------------------

// Where a case starts: the case's resource manager not open on its thread,
// open without a branch, or with its branch x active, ended (with TMSUCCESS
// or TMFAIL) or prepared; the branch has done work.
enum class From { kClosed, kOpen, kActive, kEnded, kFailed, kPrepared };
enum class Call {
  kOpen,
  kClose,
  kStart,
  kEnd,
  kPrepare,
  kCommit,
  kRollback,
  kForget,
  kRecover,
  kComplete
};
// The XID a case's call names: the branch x, a branch y nobody started,
// or one outside the XA limits.
enum class Names { kX, kY, kBad };
constexpr int kACount = 1000;  // xa_recover: a number of XIDs, 0 or more

struct CodeCase {
  const char *what;
  From from;
  Call call;
  long flags;
  Names xid;
  int want;
};

const CodeCase kCodeCases[] = {
    // Before xa_open every call is out of sequence; closing has no effect.
    {"start before open", From::kClosed, Call::kStart, TMNOFLAGS, Names::kX, XAER_PROTO},
    {"end before open", From::kClosed, Call::kEnd, TMSUCCESS, Names::kX, XAER_PROTO},
    {"prepare before open", From::kClosed, Call::kPrepare, TMNOFLAGS, Names::kX, XAER_PROTO},
    {"commit before open", From::kClosed, Call::kCommit, TMNOFLAGS, Names::kX, XAER_PROTO},
    {"rollback before open", From::kClosed, Call::kRollback, TMNOFLAGS, Names::kX, XAER_PROTO},
    {"forget before open", From::kClosed, Call::kForget, TMNOFLAGS, Names::kX, XAER_PROTO},
    {"recover before open", From::kClosed, Call::kRecover, TMSTARTRSCAN | TMENDRSCAN, Names::kX,
     XAER_PROTO},
    {"complete before open", From::kClosed, Call::kComplete, TMNOFLAGS, Names::kX, XAER_PROTO},
    {"close before open", From::kClosed, Call::kClose, TMNOFLAGS, Names::kX, XA_OK},
    {"open with TMJOIN", From::kClosed, Call::kOpen, TMJOIN, Names::kX, XAER_INVAL},
    {"open asynchronously", From::kClosed, Call::kOpen, TMASYNC, Names::kX, XAER_ASYNC},
    {"open", From::kClosed, Call::kOpen, TMNOFLAGS, Names::kX, XA_OK},
    // Open, no branch.
    {"open again, the same string", From::kOpen, Call::kOpen, TMNOFLAGS, Names::kX, XA_OK},
    {"close with TMSUCCESS", From::kOpen, Call::kClose, TMSUCCESS, Names::kX, XAER_INVAL},
    {"close asynchronously", From::kOpen, Call::kClose, TMASYNC, Names::kX, XAER_ASYNC},
    {"start with TMSUCCESS", From::kOpen, Call::kStart, TMSUCCESS, Names::kX, XAER_INVAL},
    // Joining and resuming are not supported: an XID the resource manager
    // does not know is answered as such, a known one refused.
    {"start with TMJOIN of an unknown XID", From::kOpen, Call::kStart, TMJOIN, Names::kX,
     XAER_NOTA},
    {"start with TMRESUME of an unknown XID", From::kOpen, Call::kStart, TMRESUME, Names::kX,
     XAER_NOTA},
    {"start with TMJOIN and TMRESUME", From::kOpen, Call::kStart, TMJOIN | TMRESUME, Names::kX,
     XAER_INVAL},
    {"start with TMJOIN of an XID outside the limits", From::kOpen, Call::kStart, TMJOIN,
     Names::kBad, XAER_INVAL},
    {"start asynchronously", From::kOpen, Call::kStart, TMASYNC, Names::kX, XAER_ASYNC},
    {"start with a bit beyond the flags", From::kOpen, Call::kStart, 0x100000000L, Names::kX,
     XAER_INVAL},
    {"start of an XID outside the limits", From::kOpen, Call::kStart, TMNOFLAGS, Names::kBad,
     XAER_INVAL},
    {"start with TMNOWAIT", From::kOpen, Call::kStart, TMNOWAIT, Names::kX, XA_OK},
    {"end without a start", From::kOpen, Call::kEnd, TMSUCCESS, Names::kX, XAER_PROTO},
    {"prepare of an unknown XID", From::kOpen, Call::kPrepare, TMNOFLAGS, Names::kY, XAER_NOTA},
    {"commit of an unknown XID", From::kOpen, Call::kCommit, TMNOFLAGS, Names::kY, XAER_NOTA},
    {"one-phase commit of an unknown XID", From::kOpen, Call::kCommit, TMONEPHASE, Names::kY,
     XAER_NOTA},
    {"rollback of an unknown XID", From::kOpen, Call::kRollback, TMNOFLAGS, Names::kY, XAER_NOTA},
    {"forget of an unknown XID", From::kOpen, Call::kForget, TMNOFLAGS, Names::kY, XAER_NOTA},
    {"commit with TMSUCCESS", From::kOpen, Call::kCommit, TMSUCCESS, Names::kY, XAER_INVAL},
    {"rollback asynchronously", From::kOpen, Call::kRollback, TMASYNC, Names::kY, XAER_ASYNC},
    {"recover without a scan", From::kOpen, Call::kRecover, TMNOFLAGS, Names::kX, XAER_INVAL},
    {"recover with TMJOIN", From::kOpen, Call::kRecover, TMSTARTRSCAN | TMJOIN, Names::kX,
     XAER_INVAL},
    {"recover", From::kOpen, Call::kRecover, TMSTARTRSCAN | TMENDRSCAN, Names::kX, kACount},
    {"complete: no call is asynchronous", From::kOpen, Call::kComplete, TMNOFLAGS, Names::kX,
     XAER_INVAL},
    {"complete with TMASYNC", From::kOpen, Call::kComplete, TMASYNC, Names::kX, XAER_INVAL},
    // Active.
    {"start while active", From::kActive, Call::kStart, TMNOFLAGS, Names::kY, XAER_PROTO},
    {"start of the active XID", From::kActive, Call::kStart, TMNOFLAGS, Names::kX, XAER_PROTO},
    {"start with TMJOIN of the active XID", From::kActive, Call::kStart, TMJOIN, Names::kX,
     XAER_INVAL},
    {"start with TMJOIN of an unknown XID while active", From::kActive, Call::kStart, TMJOIN,
     Names::kY, XAER_NOTA},
    {"end without TMSUCCESS or TMFAIL", From::kActive, Call::kEnd, TMNOFLAGS, Names::kX,
     XAER_INVAL},
    {"end with TMSUCCESS and TMFAIL", From::kActive, Call::kEnd, TMSUCCESS | TMFAIL, Names::kX,
     XAER_INVAL},
    {"end with TMSUSPEND", From::kActive, Call::kEnd, TMSUSPEND, Names::kX, XAER_INVAL},
    {"end of an unknown XID", From::kActive, Call::kEnd, TMSUCCESS, Names::kY, XAER_NOTA},
    {"end", From::kActive, Call::kEnd, TMSUCCESS, Names::kX, XA_OK},
    {"end with TMFAIL", From::kActive, Call::kEnd, TMFAIL, Names::kX, XA_OK},
    {"prepare of an active branch", From::kActive, Call::kPrepare, TMNOFLAGS, Names::kX,
     XAER_PROTO},
    {"commit of an active branch", From::kActive, Call::kCommit, TMONEPHASE, Names::kX, XAER_PROTO},
    {"rollback of an active branch", From::kActive, Call::kRollback, TMNOFLAGS, Names::kX,
     XAER_PROTO},
    {"close with an active branch", From::kActive, Call::kClose, TMNOFLAGS, Names::kX, XAER_PROTO},
    // Ended.
    {"start of the ended XID", From::kEnded, Call::kStart, TMNOFLAGS, Names::kX, XAER_DUPID},
    {"start with TMRESUME of the ended XID", From::kEnded, Call::kStart, TMRESUME, Names::kX,
     XAER_INVAL},
    {"start while the session keeps the ended branch", From::kEnded, Call::kStart, TMNOFLAGS,
     Names::kY, XAER_RMERR},
    {"end again", From::kEnded, Call::kEnd, TMSUCCESS, Names::kX, XAER_PROTO},
    {"two-phase commit before prepare", From::kEnded, Call::kCommit, TMNOFLAGS, Names::kX,
     XAER_PROTO},
    {"one-phase commit", From::kEnded, Call::kCommit, TMONEPHASE, Names::kX, XA_OK},
    {"prepare", From::kEnded, Call::kPrepare, TMNOFLAGS, Names::kX, XA_OK},
    {"rollback of an ended branch", From::kEnded, Call::kRollback, TMNOFLAGS, Names::kX, XA_OK},
    {"close with an ended branch", From::kEnded, Call::kClose, TMNOFLAGS, Names::kX, XAER_PROTO},
    // Ended with TMFAIL: it can only roll back.
    {"prepare of a failed branch", From::kFailed, Call::kPrepare, TMNOFLAGS, Names::kX,
     XA_RBROLLBACK},
    {"one-phase commit of a failed branch", From::kFailed, Call::kCommit, TMONEPHASE, Names::kX,
     XA_RBROLLBACK},
    {"rollback of a failed branch", From::kFailed, Call::kRollback, TMNOFLAGS, Names::kX, XA_OK},
    // Prepared.
    {"prepare again", From::kPrepared, Call::kPrepare, TMNOFLAGS, Names::kX, XAER_PROTO},
    {"one-phase commit of a prepared branch", From::kPrepared, Call::kCommit, TMONEPHASE, Names::kX,
     XAER_PROTO},
    {"commit", From::kPrepared, Call::kCommit, TMNOFLAGS, Names::kX, XA_OK},
    {"commit with TMNOWAIT", From::kPrepared, Call::kCommit, TMNOWAIT, Names::kX, XA_OK},
    {"rollback of a prepared branch", From::kPrepared, Call::kRollback, TMNOFLAGS, Names::kX,
     XA_OK},
    {"forget: nothing completes heuristically", From::kPrepared, Call::kForget, TMNOFLAGS,
     Names::kX, XAER_NOTA},
    {"start of the prepared XID", From::kPrepared, Call::kStart, TMNOFLAGS, Names::kX, XAER_DUPID},
    {"start with TMJOIN of the prepared XID", From::kPrepared, Call::kStart, TMJOIN, Names::kX,
     XAER_INVAL},
    {"start of the next branch after prepare", From::kPrepared, Call::kStart, TMNOFLAGS, Names::kY,
     XA_OK},
    {"close with a prepared branch", From::kPrepared, Call::kClose, TMNOFLAGS, Names::kX, XA_OK},
};

int run_call(Rm &r, Call call, long flags, XID *xid) {
  return r.call([&] {
    xa_switch_t *sw = r.sw;
    char *info = const_cast<char *>(r.info.c_str());
    switch (call) {
      case Call::kOpen: return sw->xa_open_entry(info, r.rmid, flags);
      case Call::kClose: return sw->xa_close_entry(info, r.rmid, flags);
      case Call::kStart: return sw->xa_start_entry(xid, r.rmid, flags);
      case Call::kEnd: return sw->xa_end_entry(xid, r.rmid, flags);
      case Call::kPrepare: return sw->xa_prepare_entry(xid, r.rmid, flags);
      case Call::kCommit: return sw->xa_commit_entry(xid, r.rmid, flags);
      case Call::kRollback: return sw->xa_rollback_entry(xid, r.rmid, flags);
      case Call::kForget: return sw->xa_forget_entry(xid, r.rmid, flags);
      case Call::kRecover: {
        XID list[4];
        const int n = sw->xa_recover_entry(list, 4, r.rmid, flags);
        return n >= 0 ? kACount : n;
      }
      case Call::kComplete: {
        int handle = 1, retval = 0;
        return sw->xa_complete_entry(&handle, &retval, r.rmid, flags);
      }
    }
    return -100;
  });
}

TEST_P(XaSwitch, EveryCallAnswersTheXOpenCodeOfItsSituation) {
  const std::string tag = GetParam().name + "-codes";
  int rmid = 100;
  std::string committed;  // the work of the cases that commit, in order
  for (const CodeCase &c : kCodeCases) {
    SCOPED_TRACE(c.what);
    Rm r(lib_.get(), lib_->sw(), ++rmid, lib_->open_string());
    const std::string g = gtrid_for(GetParam().name, "codes-" + std::to_string(rmid));
    XID x = make_xid(g, "x"), y = make_xid(g, "y"), bad = make_xid(std::string(65, 'g'), "");
    if (c.from != From::kClosed) {
      ASSERT_EQ(r.open(), XA_OK);
      if (c.from != From::kOpen) {
        ASSERT_EQ(r.start(&x), XA_OK);
        ASSERT_EQ(r.exec(ins(tag, rmid)), SQL_SUCCESS);
        if (c.from != From::kActive) {
          ASSERT_EQ(r.end(&x, c.from == From::kFailed ? TMFAIL : TMSUCCESS), XA_OK);
        }
        if (c.from == From::kPrepared) {
          ASSERT_EQ(r.prepare(&x), XA_OK);
        }
      }
    }
    XID *named = c.xid == Names::kX ? &x : c.xid == Names::kY ? &y : &bad;
    EXPECT_EQ(run_call(r, c.call, c.flags, named), c.want);
    if (c.call == Call::kCommit && c.want == XA_OK)
      committed += (committed.empty() ? "" : "\n") + std::to_string(rmid);
    // Whatever is left: ended as failed, rolled back, closed.
    for (XID *b : {&x, &y}) {
      r.call([&] { return r.sw->xa_end_entry(b, r.rmid, TMFAIL); });
      r.call([&] { return r.sw->xa_rollback_entry(b, r.rmid, TMNOFLAGS); });
    }
    EXPECT_EQ(r.close(), XA_OK);
  }
  EXPECT_EQ(rows(tag), committed) << "the work of the cases that commit, and no other";
}

// xa_start with TMJOIN or TMRESUME names a branch another thread works on
// or holds, or one the server keeps prepared after its thread closed: it
// is refused (XAER_INVAL); before the branch exists and after it is
// finished the XID is unknown (XAER_NOTA).
TEST_P(XaSwitch, JoinOrResumeIsRefusedForAKnownBranchAndUnknownOtherwise) {
  auto a = rm(95), b = rm(95);
  ASSERT_EQ(a->open(), XA_OK);
  ASSERT_EQ(b->open(), XA_OK);
  const std::string tag = GetParam().name + "-join";
  XID x = make_xid(gtrid_for(GetParam().name, "join"), "x");
  const struct {
    const char *what;
    std::function<int()> step;  // on the first thread
    int want;                   // of the second thread's TMJOIN and TMRESUME
  } steps[] = {
      {"before the branch exists", [] { return XA_OK; }, XAER_NOTA},
      {"active on the first thread",
       [&] {
         const int rc = a->start(&x);
         return rc != XA_OK ? rc : a->exec(ins(tag, 1)) == SQL_SUCCESS ? XA_OK : -100;
       },
       XAER_INVAL},
      {"ended", [&] { return a->end(&x); }, XAER_INVAL},
      {"prepared", [&] { return a->prepare(&x); }, XAER_INVAL},
      {"prepared, its thread closed", [&] { return a->close(); }, XAER_INVAL},
      {"committed", [&] { return b->commit(&x); }, XAER_NOTA},
  };
  for (const auto &st : steps) {
    SCOPED_TRACE(st.what);
    ASSERT_EQ(st.step(), XA_OK);
    EXPECT_EQ(b->start(&x, TMJOIN), st.want);
    EXPECT_EQ(b->start(&x, TMRESUME), st.want);
  }
  EXPECT_EQ(rows(tag), "1") << "the refused calls changed nothing";
  EXPECT_EQ(b->close(), XA_OK);
}

// --- Branches finished from another thread --------------------------------------

// A transaction manager with two threads over two resource managers: each
// thread opens both (its own associations); the first runs the branches and
// prepares them, the second delivers the outcome.
class TwoThreads {
 public:
  TwoThreads(const XaLibrary *lib, int rm1, int rm2)
      : t1_(std::make_shared<kortest::RmThread>()),
        t2_(std::make_shared<kortest::RmThread>()),
        a1(lib, lib->sw(), rm1, lib->open_string(), t1_),
        b1(lib, lib->sw(), rm2, lib->open_string(), t1_),
        a2(lib, lib->sw(), rm1, lib->open_string(), t2_),
        b2(lib, lib->sw(), rm2, lib->open_string(), t2_) {}
  std::vector<Rm *> first() { return {&a1, &b1}; }
  std::vector<Rm *> second() { return {&a2, &b2}; }

 private:
  std::shared_ptr<kortest::RmThread> t1_, t2_;

 public:
  Rm a1, b1, a2, b2;
};

TEST_P(XaSwitch, APreparedBranchIsFinishedFromAnotherThread) {
  TwoThreads tm(lib_.get(), 81, 82);
  for (Rm *r : {&tm.a1, &tm.b1, &tm.a2, &tm.b2}) ASSERT_EQ(r->open(), XA_OK);
  const std::string tag = GetParam().name + "-2thr";
  struct Outcome {
    const char *what;
    int (*finish)(std::vector<Rm *>, const std::string &);
    int want;
    bool committed;
  } outcomes[] = {
      {"commit", kortest::tm_commit_prepared, XA_OK, true},
      {"rollback", kortest::tm_rollback_prepared, XA_OK, false},
      // Nothing completes heuristically: forget knows no such branch, and
      // the branch stays prepared until it is rolled back.
      {"forget", kortest::tm_forget, XAER_NOTA, false},
  };
  int v = 0;
  std::string want_rows;
  for (const Outcome &o : outcomes) {
    SCOPED_TRACE(o.what);
    const std::string g = gtrid_for(GetParam().name, std::string("2thr-") + o.what);
    ASSERT_EQ(kortest::tm_begin(tm.first(), g), XA_OK);
    ASSERT_EQ(tm.a1.exec(ins(tag, ++v)), SQL_SUCCESS);
    ASSERT_EQ(tm.b1.exec(ins(tag, ++v)), SQL_SUCCESS);
    ASSERT_EQ(kortest::tm_prepare(tm.first(), g), XA_OK);
    EXPECT_EQ(o.finish(tm.second(), g), o.want);
    if (o.committed)
      want_rows +=
          (want_rows.empty() ? "" : "\n") + std::to_string(v - 1) + "\n" + std::to_string(v);
    EXPECT_EQ(rows(tag), want_rows);
    if (o.want != XA_OK) {
      EXPECT_EQ(kortest::tm_rollback_prepared(tm.second(), g), XA_OK);
    }
    // Finished: no thread knows the branches any more, and their locks are
    // gone (the other thread writes the same rows' table at once).
    XID x = kortest::branch_xid(tm.a1, g);
    EXPECT_EQ(tm.a1.commit(&x), XAER_NOTA);
    EXPECT_EQ(tm.a2.rollback(&x), XAER_NOTA);
    EXPECT_FALSE(in_doubt(g));
  }
  for (Rm *r : {&tm.a1, &tm.b1, &tm.a2, &tm.b2}) EXPECT_EQ(r->close(), XA_OK);
}

TEST_P(XaSwitch, TheFirstThreadGoesOnOrClosesBeforeTheOutcome) {
  TwoThreads tm(lib_.get(), 83, 84);
  for (Rm *r : {&tm.a1, &tm.b1, &tm.a2, &tm.b2}) ASSERT_EQ(r->open(), XA_OK);
  const std::string tag = GetParam().name + "-goes-on";
  // The first thread starts its next transaction at once: the prepared
  // branches leave its sessions and the second thread still commits them.
  const std::string g1 = gtrid_for(GetParam().name, "goes-on-1");
  const std::string g2 = gtrid_for(GetParam().name, "goes-on-2");
  ASSERT_EQ(kortest::tm_begin(tm.first(), g1), XA_OK);
  ASSERT_EQ(tm.a1.exec(ins(tag, 1)), SQL_SUCCESS);
  ASSERT_EQ(tm.b1.exec(ins(tag, 2)), SQL_SUCCESS);
  ASSERT_EQ(kortest::tm_prepare(tm.first(), g1), XA_OK);
  ASSERT_EQ(kortest::tm_begin(tm.first(), g2), XA_OK);
  ASSERT_EQ(tm.a1.exec(ins(tag, 3)), SQL_SUCCESS);
  EXPECT_EQ(kortest::tm_commit_prepared(tm.second(), g1), XA_OK);
  EXPECT_EQ(rows(tag), "1\n2");
  // While the first thread's branch is active, the second commits the
  // first thread's prepared branches through a session of its own.
  ASSERT_EQ(kortest::tm_commit(tm.first(), g2), XA_OK);
  EXPECT_EQ(rows(tag), "1\n2\n3");
  // The first thread closes before the outcome arrives: its prepared
  // branches stay in doubt on the server, and the second thread commits
  // them there.
  const std::string g3 = gtrid_for(GetParam().name, "goes-on-3");
  ASSERT_EQ(kortest::tm_begin(tm.first(), g3), XA_OK);
  ASSERT_EQ(tm.a1.exec(ins(tag, 4)), SQL_SUCCESS);
  ASSERT_EQ(tm.b1.exec(ins(tag, 5)), SQL_SUCCESS);
  ASSERT_EQ(kortest::tm_prepare(tm.first(), g3), XA_OK);
  EXPECT_EQ(tm.a1.close(), XA_OK);
  EXPECT_EQ(tm.b1.close(), XA_OK);
  EXPECT_EQ(kortest::tm_commit_prepared(tm.second(), g3), XA_OK);
  EXPECT_EQ(rows(tag), "1\n2\n3\n4\n5");
  for (Rm *r : {&tm.a2, &tm.b2}) EXPECT_EQ(r->close(), XA_OK);
}

TEST_P(XaSwitch, TheOutcomeWaitsForABusyConnectionOfTheFirstThread) {
  TwoThreads tm(lib_.get(), 85, 86);
  for (Rm *r : {&tm.a1, &tm.a2}) ASSERT_EQ(r->open(), XA_OK);
  const std::string tag = GetParam().name + "-busy";
  const std::string g = gtrid_for(GetParam().name, "busy");
  ASSERT_EQ(tm.a1.exec("insert into kortest.xa_sw select '" + tag + "-session', connection_id()"),
            SQL_SUCCESS);
  const std::string session =
      root_sql("select v from kortest.xa_sw where tag='" + tag + "-session'");
  ASSERT_EQ(kortest::tm_begin({&tm.a1}, g), XA_OK);
  ASSERT_EQ(tm.a1.exec(ins(tag, 1)), SQL_SUCCESS);
  ASSERT_EQ(kortest::tm_prepare({&tm.a1}, g), XA_OK);
  kortest::Deadline deadline(60, "a commit through a busy connection");
  // The first thread's connection runs a slow statement while the second
  // thread commits the branch that connection's session holds: the commit
  // waits for the statement, then runs in that session.
  std::atomic<bool> slow_done{false};
  std::thread slow([&] {
    EXPECT_EQ(tm.a1.exec("select sleep(2)"), SQL_SUCCESS);
    slow_done = true;
  });
  // The commit comes once the server runs the statement.
  while (!slow_done && root_sql("select count(*) from information_schema.processlist where id=" +
                                session + " and info='select sleep(2)'") != "1")
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(slow_done) << "the statement ended before the server was seen running it";
  XID x = kortest::branch_xid(tm.a2, g);
  EXPECT_EQ(tm.a2.commit(&x), XA_OK);
  slow.join();
  EXPECT_EQ(rows(tag), "1");
  const std::string q = kortest::session_queries(session);
  const size_t sleep_at = q.find("select sleep(2)"), commit_at = q.find("XA COMMIT");
  ASSERT_NE(commit_at, std::string::npos) << "the commit ran in the first thread's session:\n" << q;
  EXPECT_LT(sleep_at, commit_at) << q;
  for (Rm *r : {&tm.a1, &tm.a2}) EXPECT_EQ(r->close(), XA_OK);
}

TEST_P(XaSwitch, ManyBranchesPreparedOnOneThreadAndFinishedOnTheOtherMeanwhile) {
  // The first thread prepares one transaction after the other while the
  // second commits (even ones) or rolls back (odd ones) each as soon as it
  // is prepared: every committed row is there exactly once.
  TwoThreads tm(lib_.get(), 87, 88);
  for (Rm *r : {&tm.a1, &tm.b1, &tm.a2, &tm.b2}) ASSERT_EQ(r->open(), XA_OK);
  const std::string tag = GetParam().name + "-many";
  kortest::Deadline deadline(120, "many branches on two threads");
  constexpr int kTransactions = 40;
  std::mutex mu;
  std::condition_variable cv;
  int prepared = 0;
  std::thread outcomes([&] {
    for (int i = 0; i < kTransactions; ++i) {
      {
        std::unique_lock<std::mutex> g(mu);
        cv.wait(g, [&] { return prepared > i; });
      }
      const std::string gt = gtrid_for(GetParam().name, "many-" + std::to_string(i));
      EXPECT_EQ(i % 2 ? kortest::tm_rollback_prepared(tm.second(), gt)
                      : kortest::tm_commit_prepared(tm.second(), gt),
                XA_OK)
          << i;
    }
  });
  std::string want;
  for (int i = 0; i < kTransactions; ++i) {
    const std::string gt = gtrid_for(GetParam().name, "many-" + std::to_string(i));
    ASSERT_EQ(kortest::tm_begin(tm.first(), gt), XA_OK) << i;
    ASSERT_EQ(tm.a1.exec(ins(tag, 2 * i)), SQL_SUCCESS);
    ASSERT_EQ(tm.b1.exec(ins(tag, 2 * i + 1)), SQL_SUCCESS);
    ASSERT_EQ(kortest::tm_prepare(tm.first(), gt), XA_OK) << i;
    if (i % 2 == 0)
      want += (want.empty() ? "" : "\n") + std::to_string(2 * i) + "\n" + std::to_string(2 * i + 1);
    {
      std::lock_guard<std::mutex> g(mu);
      ++prepared;
    }
    cv.notify_all();
  }
  outcomes.join();
  EXPECT_EQ(rows(tag), want);
  for (int i = 0; i < kTransactions; ++i)
    EXPECT_FALSE(in_doubt(gtrid_for(GetParam().name, "many-" + std::to_string(i)))) << i;
  // Nor is any left unfinished without a session and unlisted, holding its
  // locks: a branch finished while the server was still ending the session
  // that prepared it.
  EXPECT_EQ(root_sql("SET SESSION innodb_lock_wait_timeout=1; DELETE FROM kortest.xa_sw WHERE "
                     "tag='" +
                     tag + "'"),
            "");
  for (Rm *r : {&tm.a1, &tm.b1, &tm.a2, &tm.b2}) EXPECT_EQ(r->close(), XA_OK);
}

// --- xa_close and xa_open again ---------------------------------------------------

TEST_P(XaSwitch, CloseRefusesAnActiveBranchAndAFailedCloseKeepsTheResourceManager) {
  auto a = rm(91);
  ASSERT_EQ(a->open(), XA_OK);
  const std::string tag = GetParam().name + "-close";
  SQLHDBC first = nullptr;
  a->thread.run([&] { lib_->get_xa_connect(&first); });
  XID x = make_xid(gtrid_for(GetParam().name, "close"), "1");
  ASSERT_EQ(a->start(&x), XA_OK);
  ASSERT_EQ(a->exec(ins(tag, 1)), SQL_SUCCESS);
  EXPECT_EQ(a->close(), XAER_PROTO) << "a branch is active";
  // Nothing was rolled back and the association is as it was: the branch
  // goes on and commits.
  ASSERT_EQ(a->exec(ins(tag, 2)), SQL_SUCCESS);
  ASSERT_EQ(a->end(&x), XA_OK);
  EXPECT_EQ(a->close(), XAER_PROTO) << "an ended branch would be rolled back with the session";
  // Another open string for the open rmid is refused, the same one is
  // not; neither changes the connection.
  EXPECT_EQ(a->call([&] {
    std::string other = lib_->open_string() + ";APP=other";
    return lib_->sw()->xa_open_entry(const_cast<char *>(other.c_str()), 91, TMNOFLAGS);
  }),
            XAER_INVAL);
  EXPECT_EQ(a->open(), XA_OK);
  SQLHDBC now = nullptr;
  a->thread.run([&] { lib_->get_xa_connect(&now); });
  EXPECT_EQ(now, first);
  ASSERT_EQ(a->commit(&x, TMONEPHASE), XA_OK);
  EXPECT_EQ(rows(tag), "1\n2");
  EXPECT_EQ(a->close(), XA_OK);
  EXPECT_EQ(a->close(), XA_OK) << "closed already: no effect";
}

// The session under an active branch is killed: xa_end answers that the
// resource manager's session is gone, the branch went with it, and the
// association goes on in a new session. Statements the application runs on
// the connection in between answer as on any lost connection (08S01, or
// 08003 once the driver has closed it), each of them, never as a statement
// the server refused: a manager retries on the 08 class and gives up on
// others.
TEST_P(XaSwitch, ALostSessionAnswersRmfailOnceAndTheNextCallHasANewOne) {
  auto a = rm(93);
  ASSERT_EQ(a->open(), XA_OK);
  for (int statements : {0, 3}) {
    SCOPED_TRACE(std::to_string(statements) + " statements on the lost session");
    const std::string what = "lost" + std::to_string(statements);
    const std::string tag = GetParam().name + "-" + what;
    const std::string id = session_of(*a);
    XID x = make_xid(gtrid_for(GetParam().name, what), "1");
    ASSERT_EQ(a->start(&x), XA_OK);
    ASSERT_EQ(a->exec(ins(tag, 1)), SQL_SUCCESS);
    kill_session(id);
    for (int i = 0; i < statements; ++i) {
      std::string diag;
      EXPECT_EQ(a->exec(ins(tag, 1), &diag), SQL_ERROR);
      EXPECT_TRUE(diag.rfind("08S01 ", 0) == 0 || diag.rfind("08003 ", 0) == 0) << i << diag;
    }
    EXPECT_EQ(a->end(&x), XAER_RMFAIL) << "the resource manager's session is gone";
    EXPECT_EQ(rows(tag), "");
    // The branch went with the session; the association goes on.
    EXPECT_EQ(a->rollback(&x), XAER_NOTA);
    ASSERT_EQ(a->start(&x), XA_OK);
    ASSERT_EQ(a->exec(ins(tag, 2)), SQL_SUCCESS);
    ASSERT_EQ(a->end(&x), XA_OK);
    ASSERT_EQ(a->commit(&x, TMONEPHASE), XA_OK);
    EXPECT_EQ(rows(tag), "2");
  }
  EXPECT_EQ(a->close(), XA_OK);
}

TEST_P(XaSwitch, LocalTransactionControlIsRefusedWhileXaOpen) {
  auto a = rm(31);
  ASSERT_EQ(a->open(), XA_OK);
  std::string state;
  SQLRETURN rc = 0;
  a->thread.run([&] {
    SQLHDBC dbc = nullptr;
    lib_->get_xa_connect(&dbc);
    rc = lib_->end_tran(dbc, SQL_COMMIT);
    state = lib_->state(SQL_HANDLE_DBC, dbc);
  });
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(state, "25S01");
  // Work outside a branch commits by itself (the session keeps autocommit).
  const std::string tag = GetParam().name + "-outside";
  EXPECT_EQ(a->exec(ins(tag, 8)), SQL_SUCCESS);
  EXPECT_EQ(rows(tag), "8");
  EXPECT_EQ(a->close(), XA_OK);
}

TEST_P(XaSwitch, TheServerSeesTheBranchStatements) {
  auto a = rm(41);
  ASSERT_EQ(a->open(), XA_OK);
  const std::string tag = GetParam().name + "-log-session";
  std::string session;
  a->thread.run([&] {
    SQLHDBC dbc = nullptr;
    lib_->get_xa_connect(&dbc);
    lib_->exec(dbc, "insert into kortest.xa_sw select '" + tag + "', connection_id()");
  });
  session = root_sql("select v from kortest.xa_sw where tag='" + tag + "'");
  XID x = make_xid("log", std::string("\x01\xfe", 2), 0x12345);
  ASSERT_EQ(a->start(&x), XA_OK);
  ASSERT_EQ(a->end(&x), XA_OK);
  ASSERT_EQ(a->commit(&x, TMONEPHASE), XA_OK);
  const std::string q = kortest::session_queries(session);
  for (const char *want :
       {"XA START 0x6C6F67,0x01FE,0x00012345", "XA END 0x6C6F67,0x01FE,0x00012345",
        "XA COMMIT 0x6C6F67,0x01FE,0x00012345 ONE PHASE"})
    EXPECT_NE(q.find(want), std::string::npos) << want << " in\n" << q;
  EXPECT_EQ(a->close(), XA_OK);
}

INSTANTIATE_TEST_SUITE_P(Libs, XaSwitch, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

// --- The XA trace -------------------------------------------------------------
//
// The trace file is chosen when a library is loaded, so the traced run is a
// child process: this program again, running the disabled test below with
// BRW_DEBUGFILE set.

std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(XaTraceChild, DISABLED_Run) {
  const char *which = std::getenv("KOR_XA_TRACE_LIB");
  ASSERT_NE(which, nullptr);
  for (const auto &lib : kortest::drivers()) {
    if (lib.name != which) continue;
    XaLibrary l(lib);
    ASSERT_TRUE(l.ok());
    xa_switch_t *sw = nullptr;
    ASSERT_EQ(l.get_xa_switch(&sw), 0);
    std::string info = l.open_string();
    ASSERT_EQ(sw->xa_open_entry(const_cast<char *>(info.c_str()), 5, TMNOFLAGS), XA_OK);
    XID x = make_xid("trace", "b");
    EXPECT_EQ(sw->xa_start_entry(&x, 5, TMNOFLAGS), XA_OK);
    EXPECT_EQ(sw->xa_end_entry(&x, 5, TMSUCCESS), XA_OK);
    EXPECT_EQ(sw->xa_commit_entry(&x, 5, TMONEPHASE), XA_OK);
    EXPECT_EQ(sw->xa_commit_entry(&x, 6, TMNOFLAGS), XAER_PROTO) << "rmid 6 is not open";
    SQLHDBC dbc = nullptr;
    EXPECT_EQ(l.get_xa_connect(&dbc), SQL_SUCCESS);
    EXPECT_EQ(l.get_xa_env(nullptr), SQL_ERROR);
    char no_dsn[] = "UID=kordrv;PWD=hidden-secret";
    EXPECT_EQ(sw->xa_open_entry(no_dsn, 6, TMNOFLAGS), XAER_RMERR);
    // The data source is the DSN keyword's, not a "DSN=" inside a value.
    std::string decoy = "DESCRIPTION={DSN=nowhere};" + info;
    EXPECT_EQ(sw->xa_open_entry(const_cast<char *>(decoy.c_str()), 7, TMNOFLAGS), XA_OK);
    EXPECT_EQ(sw->xa_close_entry(const_cast<char *>(decoy.c_str()), 7, TMNOFLAGS), XA_OK);
    EXPECT_EQ(sw->xa_close_entry(const_cast<char *>(info.c_str()), 5, TMNOFLAGS), XA_OK);
  }
}

// One trace line with its thread prefix removed ("[123] text" -> "text").
std::vector<std::string> trace_lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 2 && line[0] == '[') {
      size_t close = line.find("] ");
      if (close != std::string::npos) line = line.substr(close + 2);
    }
    out.push_back(line);
  }
  return out;
}

class XaTrace : public ::testing::TestWithParam<kortest::DriverLib> {};

TEST_P(XaTrace, LinesOfEveryCallAndNoPassword) {
  kortest::setup_odbc_config();
  const std::string base = std::string(KOR_TEST_TMPDIR) + "/xa-trace-" + GetParam().name + "-" +
                           std::to_string(getpid());
  std::string out;
  const std::string cmd =
      "env BRW_DEBUGFILE='" + base + "' KOR_XA_TRACE_LIB=" + GetParam().name + " /proc/" +
      std::to_string(getpid()) +
      "/exe --gtest_also_run_disabled_tests --gtest_filter=XaTraceChild.DISABLED_Run";
  ASSERT_EQ(kortest::run_client(cmd, out), 0) << out;
  const std::string text = read_file(base + "-xa");
  const std::string odbc_text = read_file(base);
  std::remove((base + "-xa").c_str());
  std::remove(base.c_str());
  ASSERT_FALSE(text.empty()) << "no XA trace file";
  for (const std::string *t : {&text, &odbc_text}) {
    EXPECT_EQ(t->find(kortest::server().password), std::string::npos) << "a password in:\n" << *t;
    EXPECT_EQ(t->find("hidden-secret"), std::string::npos) << *t;
  }
  const std::vector<std::string> lines = trace_lines(text);
  auto has = [&](const std::string &want) {
    for (const auto &l : lines)
      if (l == want) return true;
    return false;
  };
  const std::string dsn = GetParam().dsn;
  for (const std::string &want :
       {std::string("** Brantlow OLE Transactions Interface: Trace file **"),
        std::string("GetXaSwitch()"),
        std::string("Call success    : Returned HRESULT: 00000000(S_OK)"),
        "xa_switch_open(" + dsn + ", 5, 0)", std::string("Call returned: XA_OK(0)"),
        std::string("xa_switch_commit(") /* prefix checked below */,
        std::string("Call returned: XAER_RMERR(-3)"), std::string("Call returned: XAER_PROTO(-6)"),
        std::string("SQLGetXaEnv((nil))"), std::string("xa_switch_open(***, 6, 0)"),
        std::string("xa_switch_open: invalid xaInfo string format"),
        "xa_switch_close(" + dsn + ", 5, 0)", "xa_switch_open(" + dsn + ", 7, 0)"}) {
    if (want == "xa_switch_commit(") continue;
    EXPECT_TRUE(has(want)) << want << "\nin:\n" << text;
  }
  int commits = 0;
  for (const auto &l : lines)
    if (l.rfind("xa_switch_commit(0x", 0) == 0 && l.find(", 5, 40000000)") != std::string::npos)
      ++commits;
  EXPECT_EQ(commits, 1) << text;
  // SQLGetXaEnv(NULL) writes its call line and nothing more.
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i] == "SQLGetXaEnv((nil))") {
      EXPECT_EQ(lines[i + 1].rfind("Call returned", 0), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Libs, XaTrace, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
