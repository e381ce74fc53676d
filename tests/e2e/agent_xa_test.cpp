// The agent's XA branch operations against the test server, called through
// the operation table the core uses (the routing layer over the agent):
// the statements and XIDs the server sees, the error mapping, recovery in
// portions, and what XA open and close do to the session.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "agent_session.h"
#include "drv_mys/drv_connparams.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-glob.h"
#include "drv_mys/m-xa.h"
#include "drv_mys/myint.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "xa/tp_layer.h"
#include "xa/xa.h"
#include "xa_tm.h"

namespace {

using kortest::root_sql;

using kortest::same_xid;

// The XIDs of these tests have format 1 unless they say otherwise.
xid_t make_xid(const std::string &gtrid, const std::string &bqual, long format = 1) {
  return kortest::make_xid(gtrid, bqual, format);
}

class AgentXa : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kortest::enable_general_log();
    kortest::rollback_prepared_xids();
    root_sql("CREATE TABLE IF NOT EXISTS kortest.xa_t (v INT) ENGINE=InnoDB");
  }
  void SetUp() override {
    kortest::rollback_prepared_xids();
    ASSERT_EQ(root_sql("SET SESSION innodb_lock_wait_timeout=10; DELETE FROM kortest.xa_t"), "")
        << "prepared branches: " << kortest::prepared_xids().size();
    ASSERT_EQ(DRV_AllocEnv(nullptr, &env_), 0);
    DRV_InitOpTable(&ref_);
    ops_ = DRV_Ops(&ref_);
  }
  void TearDown() override {
    for (DRV_Handle h : conns_) ops_->DRV_Disconnect(h);
    DRV_FreeEnv(env_);
    kortest::rollback_prepared_xids();
  }
  DRV_Handle connect(bool no_autocommit = false) {
    kortest::AgentConnect how;
    how.no_autocommit = no_autocommit;
    DRV_Handle h = 0;
    EXPECT_EQ(kortest::agent_connect(env_, &h, how, ops_->DRV_Connect), 0);
    if (h) conns_.push_back(h);
    return h;
  }
  MysConn *c(DRV_Handle h) { return mys_conn_lookup(h); }
  std::string queries(DRV_Handle h) {
    return kortest::session_queries(std::to_string(c(h)->io->thread_id));
  }
  int32_t exec(DRV_Handle h, const char *sql) { return io_exec_sql(c(h)->io, sql); }
  void disconnect(DRV_Handle h) {
    ASSERT_EQ(ops_->DRV_Disconnect(h), 0);
    conns_.erase(std::find(conns_.begin(), conns_.end(), h));
  }

  DRV_Handle env_ = 0;
  DRV_OpTableRef ref_{};
  DRV_OpTable *ops_ = nullptr;
  std::vector<DRV_Handle> conns_;
};

TEST(XidText, HexLiteralsEmptyBranchAndFormat) {
  xid_t x = make_xid("ab", "c");
  EXPECT_EQ(mys_xid_to_sql(&x), "0x6162,0x63,0x00000001");
  EXPECT_EQ(mys_xa_statement(MYS_XA_START, &x, int32_t(TMJOIN)),
            "XA START 0x6162,0x63,0x00000001 JOIN");
  xid_t empty_bqual = make_xid(std::string("\x00\xff", 2), "", 0x7FFFFFFF);
  EXPECT_EQ(mys_xid_to_sql(&empty_bqual), "0x00FF,'',0x7FFFFFFF");
  struct Case {
    MysXaVerb verb;
    long flags;
    const char *want;
  } cases[] = {
      {MYS_XA_START, TMJOIN | TMRESUME, "XA START 0x6162,0x63,0x00000001 JOIN"},
      {MYS_XA_START, TMRESUME, "XA START 0x6162,0x63,0x00000001 RESUME"},
      {MYS_XA_START, TMNOFLAGS, "XA START 0x6162,0x63,0x00000001"},
      {MYS_XA_END, TMSUSPEND, "XA END 0x6162,0x63,0x00000001 SUSPEND"},
      {MYS_XA_END, TMSUCCESS, "XA END 0x6162,0x63,0x00000001"},
      {MYS_XA_PREPARE, TMNOFLAGS, "XA PREPARE 0x6162,0x63,0x00000001"},
      {MYS_XA_COMMIT, TMONEPHASE, "XA COMMIT 0x6162,0x63,0x00000001 ONE PHASE"},
      {MYS_XA_COMMIT, TMNOFLAGS, "XA COMMIT 0x6162,0x63,0x00000001"},
      {MYS_XA_ROLLBACK, TMNOFLAGS, "XA ROLLBACK 0x6162,0x63,0x00000001"},
  };
  for (const auto &cs : cases)
    EXPECT_EQ(mys_xa_statement(cs.verb, &x, int32_t(cs.flags)), cs.want) << cs.want;
}

TEST(XidText, OutOfRangeXidsAreRefused) {
  std::string g64(64, 'g'), b64(64, 'b');
  xid_t longest = make_xid(g64, b64, 0);
  EXPECT_TRUE(mys_xid_valid(&longest));
  struct Case {
    long format, gtrid, bqual;
  } bad[] = {{1, 0, 0},  {1, 65, 0}, {1, 1, 65},          {1, -1, 0},
             {1, 1, -1}, {-1, 1, 0}, {0x80000000L, 1, 0}, {0x100000001L, 1, 0}};
  for (const auto &b : bad) {
    xid_t x = make_xid("a", "");
    x.formatID = b.format;
    x.gtrid_length = b.gtrid;
    x.bqual_length = b.bqual;
    EXPECT_FALSE(mys_xid_valid(&x)) << b.format << " " << b.gtrid << " " << b.bqual;
    EXPECT_EQ(mys_xid_to_sql(&x), "");
  }
  EXPECT_FALSE(mys_xid_valid(nullptr));
}

TEST(XidText, ServerErrorsMapToXaCodes) {
  struct Case {
    uint32_t error;
    int32_t code;
  } cases[] = {
      {1397, XAER_NOTA},
      {1398, XAER_INVAL},
      // The server's "XAER_RMFAIL" names a statement out of sequence for its
      // session's branch, not a resource manager that is gone.
      {1399, XAER_PROTO},
      {1400, XAER_OUTSIDE},
      {1401, XAER_RMERR},
      {1402, XA_RBROLLBACK},
      {1440, XAER_DUPID},
      {1613, XA_RBTIMEOUT},
      {1614, XA_RBDEADLOCK},
      // Any other refusal is the resource manager's error, not an invalid
      // argument.
      {1213, XAER_RMERR},
      {1290, XAER_RMERR},
      {0, XAER_RMERR},
  };
  for (const auto &cs : cases) EXPECT_EQ(mys_xa_error(cs.error), cs.code) << cs.error;
}

TEST_F(AgentXa, BranchStatementsReachTheServerAsWritten) {
  DRV_Handle h = connect();
  ASSERT_NE(h, 0u);
  xid_t x = make_xid("ab", "c");
  xid_t y = make_xid("yz", "");
  ASSERT_EQ(ops_->DRV_XaOpen(h, 1, "", 7, 0), XA_OK);
  EXPECT_EQ(ops_->DRV_XaStart(h, &x, 7, int32_t(TMJOIN)), XAER_INVAL) << "the server has no JOIN";
  ASSERT_EQ(ops_->DRV_XaStart(h, &x, 7, 0), XA_OK);
  ASSERT_EQ(exec(h, "insert into kortest.xa_t values (1)"), 0);
  EXPECT_EQ(ops_->DRV_XaStart(h, &y, 7, 0), XAER_PROTO) << "a branch is active";
  ASSERT_EQ(ops_->DRV_XaEnd(h, &x, 7, int32_t(TMSUCCESS)), XA_OK);
  ASSERT_EQ(ops_->DRV_XaPrepare(h, &x, 7, 0), XA_OK);
  ASSERT_EQ(ops_->DRV_XaCommit(h, &x, 7, 0), XA_OK);
  EXPECT_EQ(ops_->DRV_XaCommit(h, &x, 7, 0), XAER_NOTA);
  ASSERT_EQ(ops_->DRV_XaStart(h, &y, 7, 0), XA_OK);
  ASSERT_EQ(ops_->DRV_XaEnd(h, &y, 7, 0), XA_OK);
  ASSERT_EQ(ops_->DRV_XaCommit(h, &y, 7, int32_t(TMONEPHASE)), XA_OK);
  EXPECT_EQ(root_sql("select count(*) from kortest.xa_t"), "1");
  const std::string q = queries(h);
  // One statement per line, as written (no terminating zero byte).
  EXPECT_EQ(q,
            "set autocommit=1\n"
            "XA START 0x6162,0x63,0x00000001 JOIN\n"
            "XA START 0x6162,0x63,0x00000001\n"
            "insert into kortest.xa_t values (1)\n"
            "XA START 0x797A,'',0x00000001\n"
            "XA END 0x6162,0x63,0x00000001\n"
            "XA PREPARE 0x6162,0x63,0x00000001\n"
            "XA COMMIT 0x6162,0x63,0x00000001\n"
            "XA COMMIT 0x6162,0x63,0x00000001\n"
            "XA START 0x797A,'',0x00000001\n"
            "XA END 0x797A,'',0x00000001\n"
            "XA COMMIT 0x797A,'',0x00000001 ONE PHASE");
  EXPECT_EQ(ops_->DRV_XaClose(h, "", 7, 0), XA_OK);
}

TEST_F(AgentXa, BadXidsAndAsyncFlagsAreRefusedWithoutSql) {
  DRV_Handle h = connect();
  ASSERT_NE(h, 0u);
  ASSERT_EQ(ops_->DRV_XaOpen(h, 1, "", 1, 0), XA_OK);
  const std::string before = queries(h);
  xid_t good = make_xid("g", "b");
  xid_t bad = make_xid("g", "b");
  bad.formatID = -1;
  const int32_t async = int32_t(uint32_t(TMASYNC));
  for (auto slot : {&DRV_OpTable::DRV_XaStart, &DRV_OpTable::DRV_XaEnd, &DRV_OpTable::DRV_XaPrepare,
                    &DRV_OpTable::DRV_XaCommit, &DRV_OpTable::DRV_XaRollback}) {
    EXPECT_EQ((ops_->*slot)(h, &bad, 1, 0), XAER_INVAL);
    EXPECT_EQ((ops_->*slot)(h, nullptr, 1, 0), XAER_INVAL);
    EXPECT_EQ((ops_->*slot)(h, &good, 1, async), XAER_INVAL);
    EXPECT_EQ((ops_->*slot)(h, &good, 1, async | int32_t(TMNOFLAGS)), XAER_INVAL);
  }
  xid_t list[4];
  EXPECT_EQ(ops_->DRV_XaRecover(h, list, 4, 1, int32_t(TMSTARTRSCAN) | async), XAER_INVAL);
  EXPECT_EQ(ops_->DRV_XaRecover(h, list, -1, 1, int32_t(TMSTARTRSCAN)), XAER_INVAL);
  EXPECT_EQ(ops_->DRV_XaRecover(h, nullptr, 1, 1, int32_t(TMSTARTRSCAN)), XAER_INVAL);
  EXPECT_EQ(ops_->DRV_XaClose(h, "", 1, async), XAER_INVAL);
  EXPECT_EQ(ops_->DRV_XaForget(h, &good, 1, 0), XAER_NOTA);
  int32_t handle = 5, ret = 0;
  EXPECT_EQ(ops_->DRV_XaComplete(h, &handle, &ret, 1, 0), XAER_INVAL);
  EXPECT_EQ(queries(h), before) << "nothing was sent";
  EXPECT_EQ(ops_->DRV_XaClose(h, "", 1, 0), XA_OK);
}

TEST_F(AgentXa, RecoveryHandsOutTheListInPortions) {
  DRV_Handle h = connect();
  ASSERT_NE(h, 0u);
  ASSERT_EQ(ops_->DRV_XaOpen(h, 1, "", 1, 0), XA_OK);
  xid_t list[64];
  EXPECT_EQ(ops_->DRV_XaRecover(h, list, 10, 1, int32_t(TMSTARTRSCAN)), 0) << "nothing prepared";
  // 40 prepared branches, some with bytes no text can hold and the longest
  // parts the standard allows.
  std::vector<xid_t> made;
  for (int i = 0; i < 40; ++i) {
    std::string g = "g" + std::to_string(i), b = "b";
    if (i == 1) g = std::string("\x00\xff\x7f", 3);
    if (i == 2) g = std::string(64, 'G'), b = std::string(64, '\xee');
    if (i == 3) b = "";
    made.push_back(make_xid(g, b, i == 4 ? 0x7FFFFFFF : 1));
  }
  // The server keeps a prepared branch attached to its session until the
  // session ends: each is prepared in a session of its own (XA close starts
  // a new one).
  for (auto &x : made) {
    ASSERT_EQ(ops_->DRV_XaStart(h, &x, 1, 0), XA_OK);
    // A branch without changes is read-only: the server rolls it back at
    // its end whatever the outcome asked.
    ASSERT_EQ(exec(h, "insert into kortest.xa_t values (1)"), 0);
    ASSERT_EQ(ops_->DRV_XaEnd(h, &x, 1, 0), XA_OK);
    ASSERT_EQ(ops_->DRV_XaPrepare(h, &x, 1, 0), XA_OK);
    ASSERT_EQ(ops_->DRV_XaClose(h, "", 1, 0), XA_OK);
    ASSERT_EQ(ops_->DRV_XaOpen(h, 1, "", 1, 0), XA_OK);
  }
  std::vector<xid_t> got;
  EXPECT_EQ(ops_->DRV_XaRecover(h, list, 10, 1, int32_t(TMSTARTRSCAN)), 10);
  got.insert(got.end(), list, list + 10);
  for (int want : {10, 10, 10, 0}) {
    const int32_t n = ops_->DRV_XaRecover(h, list, 10, 1, 0);
    ASSERT_EQ(n, want);
    got.insert(got.end(), list, list + n);
  }
  EXPECT_EQ(ops_->DRV_XaRecover(h, list, 10, 1, int32_t(TMENDRSCAN)), 0);
  EXPECT_EQ(ops_->DRV_XaRecover(h, list, 10, 1, 0), XAER_INVAL) << "the list is gone";
  ASSERT_EQ(got.size(), made.size());
  for (const auto &m : made) {
    bool found = false;
    for (const auto &g : got) found = found || same_xid(m, g);
    EXPECT_TRUE(found) << std::string(m.data, size_t(m.gtrid_length));
  }
  // One call with room for all of them, start and end together.
  EXPECT_EQ(ops_->DRV_XaRecover(h, list, 64, 1, int32_t(TMSTARTRSCAN | TMENDRSCAN)), 40);
  for (auto &x : made) EXPECT_EQ(ops_->DRV_XaRollback(h, &x, 1, 0), XA_OK);
  EXPECT_EQ(ops_->DRV_XaClose(h, "", 1, 0), XA_OK);
}

TEST_F(AgentXa, OpenGivesACleanSessionAndCloseRestoresAutocommit) {
  DRV_Handle h = connect();
  ASSERT_NE(h, 0u);
  const uint32_t session = c(h)->io->thread_id;
  ASSERT_EQ(ops_->DRV_XaOpen(h, 1, "", 1, 0), XA_OK);
  EXPECT_NE(c(h)->io->thread_id, session) << "a new server session";
  EXPECT_EQ(c(h)->autocommit, 1) << "a session without autocommit could not recover";
  EXPECT_TRUE(TP_IsXaOpen(TP_ContextOf(h)));
  EXPECT_EQ(ops_->DRV_Commit(h), 124) << "local transaction control refused";
  EXPECT_EQ(ops_->DRV_XaOpen(h, 1, "", 1, 0), XAER_INVAL) << "already open";
  const uint32_t xa_session = c(h)->io->thread_id;
  ASSERT_EQ(ops_->DRV_XaClose(h, "", 1, 0), XA_OK);
  EXPECT_FALSE(TP_IsXaOpen(TP_ContextOf(h)));
  EXPECT_EQ(c(h)->autocommit, 1);
  // The XA session is over, and no other was opened: closing never
  // connects. The next statement opens one.
  EXPECT_EQ(c(h)->io->flags & IOF_CONNECTED, 0u);
  EXPECT_EQ(c(h)->io->thread_id, xa_session);
  EXPECT_EQ(ops_->DRV_Commit(h), 0);
  ASSERT_EQ(exec(h, "select 1"), 0);
  EXPECT_NE(c(h)->io->thread_id, xa_session);

  // The mode before the XA open comes back at XA close: the data source's
  // NOAC, or the application's own choice since the connect.
  DRV_Handle noac = connect(true);
  ASSERT_NE(noac, 0u);
  ASSERT_EQ(ops_->DRV_XaOpen(noac, 1, "", 1, 0), XA_OK);
  EXPECT_EQ(c(noac)->autocommit, 1);
  ASSERT_EQ(ops_->DRV_XaClose(noac, "", 1, 0), XA_OK);
  EXPECT_EQ(c(noac)->autocommit, 0) << "a NOAC connection stays without autocommit";
  int32_t off = 0;
  ASSERT_EQ(ops_->DRV_SetOption(h, DRV_OPT_AUTOCOMMIT, &off), 0);
  ASSERT_EQ(ops_->DRV_XaOpen(h, 1, "", 1, 0), XA_OK);
  ASSERT_EQ(ops_->DRV_XaClose(h, "", 1, 0), XA_OK);
  EXPECT_EQ(c(h)->autocommit, 0) << "the application's manual-commit mode";
  root_sql("DELETE FROM kortest.xa_t");
  ASSERT_EQ(exec(h, "insert into kortest.xa_t values (9)"), 0);
  EXPECT_EQ(root_sql("select count(*) from kortest.xa_t"), "0") << "not committed by itself";
}

TEST_F(AgentXa, ASecondOpenKeepsTheLiveBranch) {
  DRV_Handle h = connect();
  ASSERT_NE(h, 0u);
  xid_t x = make_xid("live", "1");
  ASSERT_EQ(ops_->DRV_XaOpen(h, 1, "", 1, 0), XA_OK);
  ASSERT_EQ(ops_->DRV_XaStart(h, &x, 1, 0), XA_OK);
  ASSERT_EQ(exec(h, "insert into kortest.xa_t values (5)"), 0);
  const uint32_t session = c(h)->io->thread_id;
  EXPECT_EQ(ops_->DRV_XaOpen(h, 1, "", 1, 0), XAER_INVAL);
  EXPECT_EQ(c(h)->io->thread_id, session) << "the session with the branch is kept";
  ASSERT_EQ(ops_->DRV_XaEnd(h, &x, 1, 0), XA_OK);
  ASSERT_EQ(ops_->DRV_XaCommit(h, &x, 1, int32_t(TMONEPHASE)), XA_OK);
  EXPECT_EQ(root_sql("select v from kortest.xa_t"), "5");
  ASSERT_EQ(ops_->DRV_XaClose(h, "", 1, 0), XA_OK);
}

TEST_F(AgentXa, ABranchOfAnEndedSessionIsFinishedOnceTheServerHasEndedThatSession) {
  // The server hands a prepared branch over only once it has finished
  // ending the session that prepared it; a commit or rollback sent in the
  // middle of that can be answered as done while the branch stays behind.
  // The other session asks after the ended one before it sends either.
  struct Case {
    const char *bqual;
    bool commit;
    const char *rows;
  } cases[] = {{"c", true, "7"}, {"r", false, ""}};
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.bqual);
    root_sql("DELETE FROM kortest.xa_t");
    DRV_Handle a = connect(), b = connect();
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    xid_t x = make_xid("handover", cs.bqual);
    ASSERT_EQ(ops_->DRV_XaOpen(a, 1, "", 1, 0), XA_OK);
    ASSERT_EQ(ops_->DRV_XaStart(a, &x, 1, 0), XA_OK);
    ASSERT_EQ(exec(a, "insert into kortest.xa_t values (7)"), 0);
    ASSERT_EQ(ops_->DRV_XaEnd(a, &x, 1, 0), XA_OK);
    ASSERT_EQ(ops_->DRV_XaPrepare(a, &x, 1, 0), XA_OK);
    const std::string ended = std::to_string(c(a)->io->thread_id);
    ASSERT_EQ(ops_->DRV_XaClose(a, "", 1, 0), XA_OK);
    ASSERT_EQ(ops_->DRV_XaOpen(b, 1, "", 1, 0), XA_OK);
    EXPECT_EQ(cs.commit ? ops_->DRV_XaCommit(b, &x, 1, 0) : ops_->DRV_XaRollback(b, &x, 1, 0),
              XA_OK);
    EXPECT_EQ(root_sql("select v from kortest.xa_t"), cs.rows);
    EXPECT_TRUE(kortest::prepared_xids().empty());
    // The question about the ended session came first, and its answer was
    // that the server no longer had it.
    const std::string q = queries(b);
    const size_t finish = q.find(cs.commit ? "XA COMMIT" : "XA ROLLBACK");
    size_t asked = std::string::npos;
    for (size_t at = q.find("PROCESSLIST WHERE ID IN ("); at != std::string::npos;
         at = q.find("PROCESSLIST WHERE ID IN (", at + 1)) {
      const std::string line = q.substr(at, q.find('\n', at) - at);
      if (line.find("(" + ended + ")") != std::string::npos ||
          line.find("(" + ended + ",") != std::string::npos ||
          line.find("," + ended + ",") != std::string::npos ||
          line.find("," + ended + ")") != std::string::npos) {
        asked = at;
        break;
      }
    }
    ASSERT_NE(finish, std::string::npos) << q;
    ASSERT_NE(asked, std::string::npos) << q;
    EXPECT_LT(asked, finish) << q;
    EXPECT_EQ(root_sql("select count(*) from information_schema.processlist where id=" + ended),
              "0");
    ASSERT_EQ(ops_->DRV_XaClose(b, "", 1, 0), XA_OK);
  }
}

TEST_F(AgentXa, ALostSessionIsNotReplacedWhileXaOpen) {
  DRV_Handle h = connect();
  ASSERT_NE(h, 0u);
  xid_t x = make_xid("lost", "1");
  ASSERT_EQ(ops_->DRV_XaOpen(h, 1, "", 1, 0), XA_OK);
  ASSERT_EQ(ops_->DRV_XaStart(h, &x, 1, 0), XA_OK);
  ASSERT_EQ(exec(h, "insert into kortest.xa_t values (1)"), 0);
  root_sql("KILL CONNECTION " + std::to_string(c(h)->io->thread_id));
  // No statement may run in a new session, outside the branch and with
  // the server's autocommit: every one fails until the XA close.
  EXPECT_NE(exec(h, "insert into kortest.xa_t values (2)"), 0);
  EXPECT_NE(exec(h, "insert into kortest.xa_t values (3)"), 0);
  // The XA statements fail at once: none logs in to a new session (as the
  // library's unload may send them, when a login can no longer work).
  const uint32_t last_login = c(h)->io->thread_id;
  EXPECT_EQ(ops_->DRV_XaEnd(h, &x, 1, 0), XAER_RMFAIL) << "the resource manager is gone";
  EXPECT_EQ(ops_->DRV_XaRollback(h, &x, 1, 0), XAER_RMFAIL);
  xid_t found[4];
  EXPECT_EQ(ops_->DRV_XaRecover(h, found, 4, 1, int32_t(TMSTARTRSCAN | TMENDRSCAN)), XAER_RMFAIL);
  EXPECT_EQ(c(h)->io->thread_id, last_login) << "no session was opened";
  EXPECT_EQ(root_sql("select count(*) from kortest.xa_t"), "0");
  // XA close gives a new session, in which the connection works again.
  ASSERT_EQ(ops_->DRV_XaClose(h, "", 1, 0), XA_OK);
  EXPECT_EQ(exec(h, "insert into kortest.xa_t values (4)"), 0);
  EXPECT_EQ(root_sql("select v from kortest.xa_t"), "4");
}

}  // namespace
