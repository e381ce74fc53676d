// The agent's parameter describer against the test server, called through
// its option slot as the core does: sequence errors, described markers,
// texts the analyser cannot read, and probes that fail.
#include <gtest/gtest.h>

#include <sql.h>

#include <cstring>
#include <string>

#include "agent_session.h"
#include "drv_mys/drv_connparams.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-glob.h"
#include "drv_mys/m-option.h"
#include "drv_mys/m-req.h"
#include "drv_mys/myint.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "util/coldesc.h"

namespace {

constexpr DRV_OptionId kAutoIpd = DRV_OPT_STMT_ATTR + 15;

class AgentDescParam : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kortest::root_sql("CREATE TABLE IF NOT EXISTS kortest.adp (a INT NOT NULL, b VARCHAR(9))");
  }
  void SetUp() override { ASSERT_EQ(DRV_AllocEnv(nullptr, &env_), 0); }
  void TearDown() override {
    if (req_) DRV_FreeStmt(req_);
    if (conn_) DRV_Disconnect(conn_);
    DRV_FreeEnv(env_);
  }
  void Connect(int prepare_mode) {
    kortest::AgentConnect how;
    how.prepare_mode = prepare_mode;
    ASSERT_EQ(kortest::agent_connect(env_, &conn_, how), 0);
    ASSERT_EQ(DRV_AllocStmt(conn_, &req_), 0);
  }
  int32_t Describe() {
    const int32_t on = 1;
    return DRV_SetOption(req_, kAutoIpd, &on);
  }
  // SQL type and nullability of every parameter, as "type/nullable ...".
  std::string Params() {
    uint16_t n = 0;
    ColDesc *d = nullptr;
    EXPECT_EQ(DRV_DescribeParams(req_, &n, &d), 0);
    std::string out;
    for (uint16_t i = 0; i < n; ++i)
      out += (i ? " " : "") + std::to_string(d[i].sql_type) + "/" +
             std::to_string(d[i].flags & COLDESC_NULLABLE_MASK);
    coldesc_free(d, n);
    return out;
  }

  DRV_Handle env_ = 0, conn_ = 0, req_ = 0;
};

TEST_F(AgentDescParam, NotPreparedIsASequenceError) {
  Connect(1);
  EXPECT_EQ(Describe(), 22);
}

TEST_F(AgentDescParam, MarkersTakeTheColumnTypesInEveryPrepareMode) {
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    if (conn_) {
      DRV_FreeStmt(req_);
      DRV_Disconnect(conn_);
      req_ = conn_ = 0;
    }
    Connect(mode);
    ASSERT_EQ(DRV_Prepare(req_, "INSERT INTO adp VALUES (?, ?)"), 0);
    EXPECT_EQ(Params(), "12/2 12/2");
    ASSERT_EQ(Describe(), 0);
    EXPECT_EQ(Params(), std::to_string(SQL_INTEGER) + "/0 " + std::to_string(SQL_VARCHAR) + "/1");
    // A statement without markers has nothing to describe.
    ASSERT_EQ(DRV_Prepare(req_, "SELECT a FROM adp"), 0);
    EXPECT_EQ(Describe(), 0);
    EXPECT_EQ(Params(), "");
  }
}

TEST_F(AgentDescParam, UnreadableTextsKeepTheDefaultsAndCountAsDescribed) {
  Connect(1);
  ASSERT_EQ(DRV_Prepare(req_, "SELECT a FROM adp WHERE a = ? LIMIT 1"), 0);
  EXPECT_EQ(Describe(), 0);
  EXPECT_EQ(Params(), "12/2");
  MysRequest *r = mys_req_lookup(req_);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->params_described, 1u);
}

TEST_F(AgentDescParam, AFailedProbeIsReportedAndLeavesTheRequestUndescribed) {
  // Without server-side preparation the missing table shows only in the probe.
  Connect(0);
  ASSERT_EQ(DRV_Prepare(req_, "SELECT * FROM adp_missing WHERE a = ?"), 0);
  EXPECT_NE(Describe(), 0);
  EXPECT_EQ(Params(), "12/2");
  MysRequest *r = mys_req_lookup(req_);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->params_described, 0u);
  // The connection is still usable.
  ASSERT_EQ(DRV_Prepare(req_, "SELECT * FROM adp WHERE a = ?"), 0);
  EXPECT_EQ(Describe(), 0);
  EXPECT_EQ(Params(), std::to_string(SQL_INTEGER) + "/0");
}

}  // namespace
