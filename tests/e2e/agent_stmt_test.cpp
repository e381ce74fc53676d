// The agent's statement operations against the test server, called
// directly: block fetches into datasets, the end of a result releasing the
// connection, maximum rows, long columns and prepare modes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "agent_session.h"
#include "drv_mys/drv_connparams.h"
#include "drv_mys/drv_ready.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-glob.h"
#include "drv_mys/m-req.h"
#include "drv_mys/myint.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "util/coldesc.h"
#include "util/dataset.h"

namespace {

// Drives the agent's statement calls through one connection carrying two requests, so that a test
// can leave rows waiting on one and watch the other be refused or let through. SetUp makes only
// the environment; a test calls Connect before it uses a request. Run and Fetch then wrap the
// prepare, execute and fetch calls, and TearDown releases requests, connection and environment in
// that order, skipping request and connection handles still 0.
class AgentStmt : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(DRV_AllocEnv(nullptr, &env_), 0); }
  void TearDown() override {
    for (DRV_Handle r : {a_, b_})
      if (r) DRV_FreeStmt(r);
    if (conn_) DRV_Disconnect(conn_);
    DRV_FreeEnv(env_);
  }
  void Connect(int prepare_mode = 1) {
    kortest::AgentConnect how;
    how.prepare_mode = prepare_mode;
    // A failed ASSERT returns from Connect only, so the test body would go on with the remaining
    // handles at 0.
    ASSERT_EQ(kortest::agent_connect(env_, &conn_, how), 0);
    ASSERT_EQ(DRV_AllocStmt(conn_, &a_), 0);
    ASSERT_EQ(DRV_AllocStmt(conn_, &b_), 0);
  }
  // Returns the first non-zero code, so a refusal may come from either step; after a failed
  // prepare nothing is executed.
  int32_t Run(DRV_Handle r, const char *sql) {
    int32_t rc = DRV_Prepare(r, sql);
    return rc ? rc : DRV_Execute(r);
  }
  // Fetches one block; the dataset's rows, -1 on failure.
  int32_t Fetch(DRV_Handle r, uint16_t n, int32_t *first = nullptr) {
    Dataset ds;
    // ds_release also runs after a failed fetch, so the dataset must start zeroed.
    std::memset(&ds, 0, sizeof ds);
    int32_t rc = DRV_FetchBlock(r, n, &ds);
    int32_t rows = rc ? -1 : ds.rows;
    // An empty or failed block leaves the caller's value untouched.
    if (first && rows > 0) {
      char buf[64] = "";
      size_t len = sizeof buf;
      ds_get_cell(&ds, 0, 0, buf, &len);
      *first = std::atoi(buf);
    }
    ds_release(&ds);
    return rows;
  }

  DRV_Handle env_ = 0, conn_ = 0, a_ = 0, b_ = 0;
};

TEST_F(AgentStmt, TextResultInBlocksAndItsEndFreesTheConnection) {
  Connect();
  ASSERT_EQ(Run(a_, "SELECT seq FROM seq_1_to_10"), 0);
  uint16_t ncols = 0;
  ColDesc *d = nullptr;
  ASSERT_EQ(DRV_DescribeColumns(a_, &ncols, &d), 0);
  EXPECT_EQ(ncols, 1);
  coldesc_free(d, ncols);
  // While rows wait, another request of the connection cannot run.
  EXPECT_EQ(Run(b_, "SELECT 1"), 98);
  int32_t first = 0;
  // Takes rows 1 to 4, so the next block of 6 starts at 5 and ends on row 10.
  EXPECT_EQ(Fetch(a_, 4), 4);
  EXPECT_EQ(Fetch(a_, 6, &first), 6);
  EXPECT_EQ(first, 5);
  // Exactly the remaining rows: the end is noticed in the same call.
  EXPECT_EQ(Run(b_, "SELECT 1"), 0);
  // Reading past the end gives an empty block, not the -1 of a failure, even while b_ holds a
  // result.
  EXPECT_EQ(Fetch(a_, 5), 0);
  EXPECT_EQ(DRV_MoreResults(b_), 73);
}

TEST_F(AgentStmt, BinaryResultReadToItsEndLeavesTheConnectionIdle) {
  Connect(2);
  ASSERT_EQ(Run(a_, "SELECT seq FROM seq_1_to_3"), 0);
  // Asking for 10 of 3 rows runs into the end, so b_ can run without a DRV_CloseCursor on a_.
  EXPECT_EQ(Fetch(a_, 10), 3);
  EXPECT_EQ(Run(b_, "SELECT 2"), 0);
  EXPECT_EQ(Fetch(b_, 10), 1);
  // A new prepare of a fully read request also passes.
  EXPECT_EQ(Run(a_, "SELECT 3"), 0);
  EXPECT_EQ(Fetch(a_, 1), 1);
}

TEST_F(AgentStmt, FetchWithoutResultAndMaximumRows) {
  Connect();
  EXPECT_EQ(DRV_Prepare(a_, "SELECT 1"), 0);
  Dataset ds;
  std::memset(&ds, 0, sizeof ds);
  EXPECT_EQ(DRV_FetchBlock(a_, 1, &ds), 22);
  EXPECT_EQ(DRV_Execute(0xCCCCFFFF), 21);
  MysRequest *r = mys_req_lookup(a_);
  ASSERT_NE(r, nullptr);
  // Set before Run, and has to outlast its prepare: of 20 rows, blocks of 8 and 5 give 8, then 2,
  // then none.
  r->max_rows = 10;
  ASSERT_EQ(Run(a_, "SELECT seq FROM seq_1_to_20"), 0);
  EXPECT_EQ(Fetch(a_, 8), 8);
  EXPECT_EQ(Fetch(a_, 5), 2);
  EXPECT_EQ(Fetch(a_, 5), 0);
  ASSERT_EQ(DRV_CloseCursor(a_), 0);
  EXPECT_EQ(Run(b_, "SELECT 1"), 0);
}

TEST_F(AgentStmt, LongColumnsComeOneRowPerBlock) {
  Connect();
  ASSERT_EQ(Run(a_, "SELECT CAST(seq AS CHAR) AS v, REPEAT('x', 70000) AS big FROM seq_1_to_3"), 0);
  EXPECT_EQ(Fetch(a_, 50), 1);
  EXPECT_EQ(Fetch(a_, 50), 1);
  EXPECT_EQ(Fetch(a_, 50), 1);
  EXPECT_EQ(Fetch(a_, 50), 0);
}

TEST_F(AgentStmt, PrepareModesAndDefaultParameterDescriptions) {
  Connect(1);
  ASSERT_EQ(DRV_Prepare(a_, "SELECT seq FROM seq_1_to_3 WHERE seq = ? OR seq = ? OR seq = ?"), 0);
  // The same pointer is read again after later prepares, so the record must stay in place while
  // the request lives.
  MysRequest *r = mys_req_lookup(a_);
  EXPECT_TRUE(r->h.flags & MYSREQ_SERVER_PREPARED);
  uint16_t n = 0;
  ColDesc *d = nullptr;
  ASSERT_EQ(DRV_DescribeParams(a_, &n, &d), 0);
  ASSERT_EQ(n, 3);
  // The default is 12 (SQL_VARCHAR) for each marker, although seq is a number.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d[i].sql_type, 12);
  coldesc_free(d, n);
  EXPECT_EQ(DRV_Execute(a_), 48);  // markers without values
  // In mode 1 a text without markers is not prepared on the server.
  ASSERT_EQ(DRV_Prepare(a_, "SELECT 1"), 0);
  EXPECT_FALSE(r->h.flags & MYSREQ_SERVER_PREPARED);
  ASSERT_EQ(DRV_Prepare(a_, "SHOW TABLES"), 0);
  EXPECT_FALSE(r->h.flags & MYSREQ_SERVER_PREPARED);
  // The server refuses a prepare: 68 with its message on the request.
  EXPECT_EQ(DRV_Prepare(a_, "SELECT * FROM no_such_table WHERE a = ?"), 68);
  DRV_ErrorSet set = {0, 0, nullptr, nullptr};
  ASSERT_EQ(DRV_GetErrors(a_, &set), 0);
  ASSERT_GE(set.count, 1u);
  EXPECT_NE(std::string(set.texts[0]).find("no_such_table"), std::string::npos);
  strvec_free(&set);
  EXPECT_EQ(DRV_Execute(a_), 22);
}

TEST_F(AgentStmt, NoRequestWhileTheAgentGateIsClosed) {
  Connect();
  // The gate is shared by the whole process. The checks before it is restored are EXPECTs, since a
  // failing ASSERT would leave the test early with the gate closed.
  const int32_t saved = AgentReady;
  AgentReady = 0;
  // Starts non-zero to show that the refused call itself clears the handle.
  DRV_Handle r = 0xFFFF;
  EXPECT_EQ(DRV_AllocStmt(conn_, &r), 152);
  EXPECT_EQ(r, 0u);
  AgentReady = saved;
  EXPECT_EQ(DRV_FreeStmt(0xCCCC7777), 21);
}

}  // namespace
