// The agent's connection operations against the test server, called
// directly (below the driver manager): isolation, transactions seen from a
// second connection, current database, session restore.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "agent_session.h"
#include "drv_mys/drv_connparams.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-glob.h"
#include "drv_mys/m-option.h"
#include "drv_mys/myint.h"
#include "odbc_env.h"
#include "server_sql.h"

namespace {

using kortest::root_sql;

class AgentLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kortest::enable_general_log();
    root_sql("CREATE TABLE IF NOT EXISTS kortest.txn_t (v INT) ENGINE=InnoDB");
    root_sql("CREATE TABLE IF NOT EXISTS kortest.iso_t (v VARCHAR(64))");
  }
  void SetUp() override { ASSERT_EQ(DRV_AllocEnv(nullptr, &env_), 0); }
  void TearDown() override {
    if (conn_) DRV_Disconnect(conn_);
    DRV_FreeEnv(env_);
  }
  // Connects with the test server's settings and the given defaults.
  int32_t connect(bool no_autocommit = false, const char *extra_switches = "") {
    kortest::AgentConnect how;
    how.no_autocommit = no_autocommit;
    how.switches = extra_switches;
    return kortest::agent_connect(env_, &conn_, how);
  }
  MysConn *c() { return mys_conn_lookup(conn_); }
  std::string my_queries() { return kortest::session_queries(std::to_string(c()->io->thread_id)); }
  int32_t set_int(uint32_t id, int32_t v) { return DRV_SetOption(conn_, id, &v); }

  DRV_Handle env_ = 0, conn_ = 0;
};

TEST_F(AgentLive, FirstIsolationRequestIsAlwaysSent) {
  ASSERT_EQ(connect(), 0);
  int32_t iso = -1;
  uint16_t len = 0;
  ASSERT_EQ(DRV_GetOption(conn_, DRV_OPT_TXN_ISOLATION, &iso, 4, &len), 0);
  EXPECT_EQ(iso, 4);  // read from the session: the server's default, REPEATABLE READ
  struct Case {
    int32_t mask;
    const char *server_value;
  } cases[] = {
      {2, "READ-COMMITTED"}, {1, "READ-UNCOMMITTED"}, {8, "SERIALIZABLE"}, {4, "REPEATABLE-READ"}};
  for (const auto &cs : cases) {
    ASSERT_EQ(set_int(DRV_OPT_TXN_ISOLATION, cs.mask), 0) << cs.mask;
    ASSERT_EQ(DRV_GetOption(conn_, DRV_OPT_TXN_ISOLATION, &iso, 4, &len), 0);
    EXPECT_EQ(iso, cs.mask);
    // The session's own variable, written where root can read it.
    root_sql("DELETE FROM kortest.iso_t");
    ASSERT_EQ(io_exec_sql(c()->io, "insert into kortest.iso_t select @@session.tx_isolation"), 0);
    EXPECT_EQ(root_sql("select v from kortest.iso_t"), cs.server_value);
  }
  // Setting the recorded level again sends nothing.
  std::string before = my_queries();
  ASSERT_EQ(set_int(DRV_OPT_TXN_ISOLATION, 4), 0);
  EXPECT_EQ(my_queries(), before);
  EXPECT_EQ(set_int(DRV_OPT_TXN_ISOLATION, 16), 43);
}

TEST_F(AgentLive, CommitAndRollbackAreVisibleFromAnotherConnection) {
  root_sql("DELETE FROM kortest.txn_t");
  ASSERT_EQ(connect(true), 0);
  EXPECT_EQ(c()->autocommit, 0);
  EXPECT_EQ(mys_conn_autocommit(conn_), 0);
  ASSERT_EQ(io_exec_sql(c()->io, "insert into kortest.txn_t values (1)"), 0);
  c()->work_pending = 1;  // what statement execution records
  EXPECT_EQ(root_sql("select count(*) from kortest.txn_t"), "0");
  ASSERT_EQ(DRV_Rollback(conn_), 0);
  EXPECT_EQ(c()->work_pending, 0);
  ASSERT_EQ(io_exec_sql(c()->io, "insert into kortest.txn_t values (2)"), 0);
  c()->work_pending = 1;
  ASSERT_EQ(DRV_Commit(conn_), 0);
  EXPECT_EQ(root_sql("select group_concat(v) from kortest.txn_t"), "2");
  // Autocommit on through the attribute: once, then nothing more to send.
  ASSERT_EQ(set_int(DRV_OPT_AUTOCOMMIT, 1), 0);
  ASSERT_EQ(set_int(DRV_OPT_AUTOCOMMIT, 1), 0);
  std::string q = my_queries();
  EXPECT_NE(q.find("set autocommit=0"), std::string::npos) << q;
  EXPECT_NE(q.find("rollback"), std::string::npos) << q;
  EXPECT_NE(q.find("commit"), std::string::npos) << q;
  size_t first = q.find("set autocommit=1");
  ASSERT_NE(first, std::string::npos) << q;
  EXPECT_EQ(q.find("set autocommit=1", first + 1), std::string::npos) << q;
}

TEST_F(AgentLive, CurrentDatabaseIsQuotedAndRecordedOnlyOnSuccess) {
  root_sql("CREATE DATABASE IF NOT EXISTS `kor``db`");
  ASSERT_EQ(connect(), 0);
  ASSERT_EQ(DRV_SetOption(conn_, 0x2103006Du, "kor`db"), 0);
  char buf[64];
  uint16_t len = 0;
  ASSERT_EQ(DRV_GetOption(conn_, 0x2101000Du, buf, sizeof buf, &len), 0);
  EXPECT_STREQ(buf, "kor`db");
  EXPECT_STREQ(c()->io->database, "kor`db");  // a reconnect returns there
  EXPECT_EQ(DRV_SetOption(conn_, 0x2103006Du, "no_such_db`; drop table x"), 6);
  ASSERT_EQ(DRV_GetOption(conn_, 0x2101000Du, buf, sizeof buf, &len), 0);
  EXPECT_STREQ(buf, "kor`db");
  std::string q = my_queries();
  EXPECT_NE(q.find("USE `kor``db`"), std::string::npos) << q;
  EXPECT_NE(q.find("USE `no_such_db``; drop table x`"), std::string::npos) << q;
}

TEST_F(AgentLive, RestoreReappliesTheRecordedSessionState) {
  // An unknown character-set name refuses the connect; no handle survives.
  ASSERT_EQ(connect(true, "-C NO-SUCH-SET"), 15);
  EXPECT_EQ(conn_, 0u);
  ASSERT_EQ(connect(true, "-C ISO-8859-1"), 0);
  EXPECT_STREQ(c()->client_charset, "latin1");
  ASSERT_EQ(set_int(DRV_OPT_TXN_ISOLATION, 8), 0);
  const std::string before = my_queries();
  ASSERT_EQ(mys_conn_restore(conn_), 1);
  std::string q = my_queries().substr(before.size());
  EXPECT_NE(q.find("set names 'latin1'"), std::string::npos) << q;
  EXPECT_NE(q.find("set autocommit=0"), std::string::npos) << q;
  EXPECT_NE(q.find("set session transaction isolation level serializable"), std::string::npos) << q;
  EXPECT_EQ(mys_conn_restore(0x12345678u), 0);
}

TEST_F(AgentLive, OptionTextSwitches) {
  // -O out of range gives prepare mode 0; an unknown switch is skipped.
  ASSERT_EQ(connect(false, "-O 5 -X -T"), 0);
  EXPECT_EQ(c()->defaults.prepare_mode, 0);
  EXPECT_EQ(c()->no_transactions, 1);
  // A data source without transactions is in autocommit mode; nothing is
  // sent to make it so.
  EXPECT_EQ(c()->autocommit, 1);
  std::string q = my_queries();
  EXPECT_EQ(q.find("autocommit"), std::string::npos) << q;
}

}  // namespace
