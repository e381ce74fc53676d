// The agent's type-information result on a live connection, called
// directly: rows come in blocks in the listing's order, one type gives one
// row, and a new statement text replaces the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "agent_session.h"
#include "drv_mys/drv_connparams.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-glob.h"
#include "drv_mys/m-req.h"
#include "drv_mys/m-typeinfo.h"
#include "drv_mys/myint.h"
#include "odbc_env.h"
#include "util/dataset.h"

namespace {

class AgentTypeInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DRV_AllocEnv(nullptr, &env_), 0);
    ASSERT_EQ(kortest::agent_connect(env_, &conn_), 0);
    ASSERT_EQ(DRV_AllocStmt(conn_, &req_), 0);
  }
  void TearDown() override {
    if (req_) DRV_FreeStmt(req_);
    if (conn_) DRV_Disconnect(conn_);
    DRV_FreeEnv(env_);
  }
  // The DATA_TYPE of each row of the next block of n rows.
  std::vector<int> Block(uint16_t n) {
    Dataset ds;
    std::memset(&ds, 0, sizeof ds);
    std::vector<int> types;
    EXPECT_EQ(DRV_FetchBlock(req_, n, &ds), 0);
    for (int32_t r = 0; r < ds.rows; ++r) {
      int16_t t = 0;
      if (ds.columns > 1) std::memcpy(&t, ds_cell(&ds.column[1], r), sizeof t);
      types.push_back(t);
    }
    ds_release(&ds);
    return types;
  }

  DRV_Handle env_ = 0, conn_ = 0, req_ = 0;
};

TEST_F(AgentTypeInfo, AllTypesComeInBlocksAndOneTypeGivesItsRows) {
  EXPECT_EQ(DRV_GetTypeInfo(0xCCCC0777u, 0), 21);
  MysConn *c = mys_conn_lookup(conn_);
  ASSERT_NE(c, nullptr);
  c->odbc_version = 2;
  const bool wide = c->unicode_client != 0;
  ASSERT_EQ(DRV_GetTypeInfo(req_, 0), 0);
  uint16_t ncols = 0;
  ColDesc *d = nullptr;
  ASSERT_EQ(DRV_DescribeColumns(req_, &ncols, &d), 0);
  EXPECT_EQ(ncols, kTypeInfoColumns);
  coldesc_free(d, ncols);
  std::vector<int> first = Block(5);
  if (wide) {
    EXPECT_EQ(first, (std::vector<int>{-10, -9, -8, -7, -6}));
  } else {
    EXPECT_EQ(first, (std::vector<int>{-7, -6, -5, -4, -3}));
  }
  std::vector<int> rest = Block(40);
  EXPECT_EQ(first.size() + rest.size(), wide ? 22u : 19u);
  EXPECT_EQ(Block(5).size(), 0u);  // the end stays the end

  // ODBC 3 types for an ODBC 3 connection; every row of one type.
  c->odbc_version = 3;
  ASSERT_EQ(DRV_GetTypeInfo(req_, 0), 0);
  std::vector<int> all = Block(40);
  EXPECT_NE(std::find(all.begin(), all.end(), 93), all.end());
  EXPECT_EQ(std::find(all.begin(), all.end(), 11), all.end());
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  ASSERT_EQ(DRV_GetTypeInfo(req_, 2), 0);
  EXPECT_EQ(Block(10), (std::vector<int>{3}));
  ASSERT_EQ(DRV_GetTypeInfo(req_, -7), 0);
  EXPECT_EQ(Block(10), (std::vector<int>{-7}));
  ASSERT_EQ(DRV_GetTypeInfo(req_, 93), 0);
  EXPECT_EQ(Block(10), (std::vector<int>{93, 93}));  // DATETIME, then TIMESTAMP
  ASSERT_EQ(DRV_GetTypeInfo(req_, -11), 0);
  EXPECT_EQ(Block(10).size(), 0u);

  // A statement replaces the type information.
  ASSERT_EQ(DRV_Prepare(req_, "SELECT 1"), 0);
  ASSERT_EQ(DRV_Execute(req_), 0);
  EXPECT_EQ(Block(10).size(), 1u);
}

}  // namespace
