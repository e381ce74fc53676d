// Server cursors (CURSORFETCH=1), both libraries: a result is read block by
// block to its last row, each block decoded with the statement's own column
// descriptions (BIGINT UNSIGNED values above the signed range).
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <string>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;

class CursorFetch : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  void SetUp() override {
    ASSERT_TRUE(kortest::alloc_odbc3(&env_, &dbc_));
    ASSERT_EQ(kortest::connect_with_statement(dbc_, GetParam(), "CURSORFETCH=1", &s_), "");
  }
  void TearDown() override { kortest::free_session(env_, dbc_, s_); }
  std::string Diag(SQLHSTMT s) { return kortest::first_diag(SQL_HANDLE_STMT, s).text; }

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT s_ = nullptr;
};

TEST_P(CursorFetch, EveryRowIsReadWithItsOwnColumns) {
  const std::string t = "kortest.cf_rows_" + GetParam().name;
  root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
           " (id INT PRIMARY KEY, big BIGINT UNSIGNED); INSERT INTO " + t +
           " SELECT seq, 18446744073709551615 - seq FROM kortest.seq_1_to_1000");
  const std::string sql = "SELECT id, big FROM " + t + " WHERE id >= ? ORDER BY id";
  ASSERT_EQ(SQLPrepare(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << Diag(s_);
  SQLINTEGER from = 1;
  ASSERT_EQ(
      SQLBindParameter(s_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &from, 0, nullptr),
      SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(s_), SQL_SUCCESS) << Diag(s_);
  int rows = 0;
  SQLRETURN rc;
  while ((rc = SQLFetch(s_)) == SQL_SUCCESS) {
    ++rows;
    SQLINTEGER id = 0;
    char big[32] = "";
    SQLLEN len = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(s_, 1, SQL_C_SLONG, &id, 0, &len))) << Diag(s_);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(s_, 2, SQL_C_CHAR, big, sizeof big, &len))) << Diag(s_);
    ASSERT_EQ(id, rows);
    ASSERT_EQ(std::string(big), std::to_string(18446744073709551615ull - uint64_t(rows))) << id;
  }
  EXPECT_EQ(rc, SQL_NO_DATA) << Diag(s_);
  EXPECT_EQ(rows, 1000);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, CursorFetch, ::testing::ValuesIn(kortest::drivers()),
                         [](const ::testing::TestParamInfo<DriverLib> &i) { return i.param.name; });

}  // namespace
