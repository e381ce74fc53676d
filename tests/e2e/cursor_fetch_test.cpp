// Server cursors (CURSORFETCH=Yes), both libraries: a result is read block by
// block to its last row, each block decoded with the statement's own column
// descriptions (BIGINT UNSIGNED values above the signed range), and other
// statements run on the connection between the blocks.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <utility>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;

class CursorFetch : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  void SetUp() override { ASSERT_EQ(db_.Open(GetParam(), "CURSORFETCH=Yes"), ""); }
  void TearDown() override { db_.Close(); }
  std::string Diag(SQLHSTMT s) { return kortest::first_diag(SQL_HANDLE_STMT, s).text; }

  kortest::Session db_;  // the handles below are its own
  SQLHENV &env_ = db_.env;
  SQLHDBC &dbc_ = db_.dbc;
  SQLHSTMT &s_ = db_.stmt;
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

// A server cursor leaves the connection free between its blocks, as the
// server does: other statements run and read their rows in between (a
// plain query, and a second server cursor read in turn with the first), and
// the first cursor then goes on to its last row unchanged. (CURSORFETCH
// takes "Yes" or "True": "1" leaves it off, and results then stream.)
TEST_P(CursorFetch, OtherStatementsRunBetweenBlocks) {
  const std::string t = "kortest.cf_between_" + GetParam().name;
  root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
           " (id INT PRIMARY KEY, big BIGINT UNSIGNED); INSERT INTO " + t +
           " SELECT seq, 18446744073709551615 - seq FROM kortest.seq_1_to_1000");
  SQLHSTMT other = nullptr, second = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &other), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &second), SQL_SUCCESS);
  const std::string sql = "SELECT id, big FROM " + t + " WHERE id >= ? ORDER BY id";
  SQLINTEGER from = 1, second_from = 501;
  for (auto [s, arg] : {std::pair<SQLHSTMT, SQLINTEGER *>{s_, &from}, {second, &second_from}}) {
    ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << Diag(s);
    ASSERT_EQ(
        SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, arg, 0, nullptr),
        SQL_SUCCESS);
  }
  ASSERT_EQ(SQLExecute(s_), SQL_SUCCESS) << Diag(s_);
  // The next row of a statement, checked against the table's contents.
  auto next_row = [&](SQLHSTMT s, int want) {
    SQLRETURN rc = SQLFetch(s);
    if (rc != SQL_SUCCESS) return "fetch: " + std::to_string(rc) + " " + Diag(s);
    SQLINTEGER id = 0;
    char big[32] = "";
    SQLLEN len = 0;
    if (!SQL_SUCCEEDED(SQLGetData(s, 1, SQL_C_SLONG, &id, 0, &len)) ||
        !SQL_SUCCEEDED(SQLGetData(s, 2, SQL_C_CHAR, big, sizeof big, &len)))
      return "get data: " + Diag(s);
    if (id != want) return "id " + std::to_string(id) + " for " + std::to_string(want);
    if (std::string(big) != std::to_string(18446744073709551615ull - uint64_t(want)))
      return std::string("big ") + big + " for " + std::to_string(want);
    return std::string();
  };
  int second_rows = 0;
  for (int row = 1; row <= 1000; ++row) {
    ASSERT_EQ(next_row(s_, row), "") << "row " << row;
    if (row % 250 == 0) {
      // A plain query, executed and read to its end.
      const std::string count = "SELECT COUNT(*), SUM(id) FROM " + t;
      ASSERT_EQ(SQLExecDirect(other, (SQLCHAR *)count.c_str(), SQL_NTS), SQL_SUCCESS)
          << "after row " << row << ": " << Diag(other);
      ASSERT_EQ(SQLFetch(other), SQL_SUCCESS) << Diag(other);
      SQLINTEGER n = 0, sum = 0;
      ASSERT_EQ(SQLGetData(other, 1, SQL_C_SLONG, &n, 0, nullptr), SQL_SUCCESS);
      ASSERT_EQ(SQLGetData(other, 2, SQL_C_SLONG, &sum, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(n, 1000);
      EXPECT_EQ(sum, 500500);
      ASSERT_EQ(SQLCloseCursor(other), SQL_SUCCESS);
    }
    if (row == 100) {
      ASSERT_EQ(SQLExecute(second), SQL_SUCCESS) << Diag(second);
    }
    // The second cursor is read in turn with the first, one row each.
    if (row > 100 && second_rows < 500) {
      ASSERT_EQ(next_row(second, second_from + second_rows), "") << "second, row " << row;
      ++second_rows;
    }
  }
  EXPECT_EQ(SQLFetch(s_), SQL_NO_DATA) << Diag(s_);
  EXPECT_EQ(SQLFetch(second), SQL_NO_DATA) << Diag(second);
  EXPECT_EQ(second_rows, 500);
  SQLFreeHandle(SQL_HANDLE_STMT, other);
  SQLFreeHandle(SQL_HANDLE_STMT, second);
}

// A plain streaming result does hold the connection: a server cursor's
// next block is refused as busy (IM921, not a failure of the connection)
// until that result is closed; the cursor then runs again whole.
TEST_P(CursorFetch, AStreamingResultHoldsTheConnectionAgainstTheNextBlock) {
  ASSERT_EQ(
      SQLPrepare(s_, (SQLCHAR *)"SELECT seq FROM kortest.seq_1_to_1000 WHERE seq >= ?", SQL_NTS),
      SQL_SUCCESS)
      << Diag(s_);
  SQLINTEGER from = 1;
  ASSERT_EQ(
      SQLBindParameter(s_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &from, 0, nullptr),
      SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(s_), SQL_SUCCESS) << Diag(s_);
  SQLHSTMT other = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &other), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(other, (SQLCHAR *)"SELECT seq FROM kortest.seq_1_to_1000", SQL_NTS),
            SQL_SUCCESS)
      << Diag(other);
  ASSERT_EQ(SQLFetch(other), SQL_SUCCESS) << Diag(other);
  // The rows of the block in hand come, then the next block is refused.
  int rows = 0;
  SQLRETURN rc;
  while ((rc = SQLFetch(s_)) == SQL_SUCCESS && rows < 1000) ++rows;
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_LT(rows, 1000);
  EXPECT_EQ(kortest::first_diag(SQL_HANDLE_STMT, s_).state, "IM921");
  ASSERT_EQ(SQLCloseCursor(other), SQL_SUCCESS);
  SQLFreeStmt(s_, SQL_CLOSE);
  ASSERT_EQ(SQLExecute(s_), SQL_SUCCESS) << Diag(s_);
  rows = 0;
  while ((rc = SQLFetch(s_)) == SQL_SUCCESS) ++rows;
  EXPECT_EQ(rc, SQL_NO_DATA) << Diag(s_);
  EXPECT_EQ(rows, 1000);
  SQLFreeHandle(SQL_HANDLE_STMT, other);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, CursorFetch, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
