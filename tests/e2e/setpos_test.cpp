// SQLSetPos and SQLBulkOperations through unixODBC, both libraries:
// positioning inside a static cursor's rowset (SQLGetData and the row
// number follow it), refreshing the bound buffers from the rowset, the
// refusals of rows without data and of writes on read-only cursors, and
// what SQLGetInfo and SQLGetFunctions say of them.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::first_diag;
using kortest::root_sql;
using kortest::state_of;

std::string Table(const DriverLib &lib) {
  return "kortest.setpos_" + lib.name + "_" + std::to_string(getpid());
}

class SetPos : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    for (const auto &lib : kortest::drivers()) {
      const std::string t = Table(lib);
      root_sql("DROP TABLE IF EXISTS " + t);
      root_sql("CREATE TABLE " + t + " (id INT PRIMARY KEY, name VARCHAR(20))");
      root_sql("INSERT INTO " + t + " SELECT seq, CONCAT('row', seq) FROM kortest.seq_1_to_10");
    }
  }
  static void TearDownTestSuite() {
    for (const auto &lib : kortest::drivers()) root_sql("DROP TABLE IF EXISTS " + Table(lib));
  }
  void SetUp() override { ASSERT_EQ(db_.Open(GetParam(), "NRSSL=YES"), ""); }
  void TearDown() override { db_.Close(); }
  // A cursor of the given type over the ten rows, rowsets of three, ids
  // and names bound column-wise.
  void Open(SQLULEN cursor = SQL_CURSOR_STATIC) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursor, 0)));
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_SLONG, ids_, 0, lens_), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_CHAR, names_, sizeof names_[0], name_lens_), SQL_SUCCESS);
    const std::string sql = "SELECT id, name FROM " + Table(GetParam()) + " ORDER BY id";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS)))
        << first_diag(SQL_HANDLE_STMT, s_).text;
  }
  std::string State() { return db_.State(); }
  std::string Name(int row) { return names_[row]; }

  kortest::Session db_;  // the handles below are its own
  SQLHENV &env_ = db_.env;
  SQLHDBC &dbc_ = db_.dbc;
  SQLHSTMT &s_ = db_.stmt;
  SQLINTEGER ids_[3] = {};
  SQLLEN lens_[3] = {};
  char names_[3][24] = {};
  SQLLEN name_lens_[3] = {};
  SQLUSMALLINT status_[3] = {};
};

TEST_P(SetPos, PositionMovesTheCurrentRowInsideTheRowset) {
  Open();
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLSetPos(s_, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  char name[24] = "";
  SQLLEN len = 0;
  ASSERT_EQ(SQLGetData(s_, 2, SQL_C_CHAR, name, sizeof name, &len), SQL_SUCCESS) << State();
  EXPECT_STREQ(name, "row6");
  SQLULEN number = 0;
  ASSERT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(number, 6u);
  ASSERT_EQ(SQLSetPos(s_, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLGetData(s_, 2, SQL_C_CHAR, name, sizeof name, &len), SQL_SUCCESS) << State();
  EXPECT_STREQ(name, "row4");
  // Scrolling on goes from the rowset, not from the positioned row.
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
  EXPECT_EQ(ids_[0], 7);

  // Refusals: a row beyond the rowset, a row of the last rowset that has
  // no data, a lock the driver cannot take.
  EXPECT_EQ(SQLSetPos(s_, 4, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(State(), "HY107");
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_ABSOLUTE, 10), SQL_SUCCESS) << State();
  EXPECT_EQ(ids_[0], 10);
  EXPECT_EQ(status_[1], SQL_ROW_NOROW);
  EXPECT_EQ(SQLSetPos(s_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(State(), "HY109");
  EXPECT_EQ(SQLSetPos(s_, 1, SQL_POSITION, SQL_LOCK_EXCLUSIVE), SQL_ERROR);
  EXPECT_EQ(State(), "HYC00");
  EXPECT_EQ(SQLSetPos(s_, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
}

// Keyset-driven and dynamic cursors position inside their rowset and
// refresh the bound buffers from it as a static one does.
TEST_P(SetPos, KeysetDrivenAndDynamicCursorsPositionAndRefreshToo) {
  for (SQLULEN cursor : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC}) {
    SCOPED_TRACE(cursor);
    Open(cursor);
    SQLULEN type = 0;
    ASSERT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, cursor);
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLSetPos(s_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    char name[24] = "";
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(s_, 2, SQL_C_CHAR, name, sizeof name, &len), SQL_SUCCESS) << State();
    EXPECT_STREQ(name, "row5");
    ids_[2] = -1;
    status_[2] = 0xEEEE;
    ASSERT_EQ(SQLSetPos(s_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(ids_[2], 6);
    EXPECT_EQ(status_[2], SQL_ROW_SUCCESS);
    EXPECT_EQ(SQLSetPos(s_, 4, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(State(), "HY107");
    ASSERT_EQ(SQLCloseCursor(s_), SQL_SUCCESS);
  }
}

TEST_P(SetPos, RefreshCopiesTheRowsetIntoTheBuffersAgain) {
  Open();
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
  // The application scribbles over its buffers; a refresh of one row
  // restores that row, a refresh of every row restores them all.
  for (int i = 0; i < 3; ++i) {
    ids_[i] = -1;
    std::strcpy(names_[i], "scribbled");
    status_[i] = 0xEEEE;
  }
  ASSERT_EQ(SQLSetPos(s_, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  EXPECT_EQ(ids_[1], 2);
  EXPECT_EQ(Name(1), "row2");
  EXPECT_EQ(ids_[0], -1);
  EXPECT_EQ(Name(2), "scribbled");
  ASSERT_EQ(SQLSetPos(s_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ids_[i], i + 1);
    EXPECT_EQ(Name(i), "row" + std::to_string(i + 1));
    EXPECT_EQ(status_[i], SQL_ROW_SUCCESS);
  }
  // SQLExtendedFetch's status array is the one a refresh writes to.
  ASSERT_EQ(SQLCloseCursor(s_), SQL_SUCCESS);
  Open();
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ROWSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
  SQLULEN fetched = 0;
  SQLUSMALLINT ext[3] = {0xEEEE, 0xEEEE, 0xEEEE};
  ASSERT_EQ(SQLExtendedFetch(s_, SQL_FETCH_ABSOLUTE, 4, &fetched, ext), SQL_SUCCESS) << State();
  EXPECT_EQ(ids_[0], 4);
  ext[0] = 0xEEEE;
  ids_[0] = -1;
  ASSERT_EQ(SQLSetPos(s_, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  EXPECT_EQ(ids_[0], 4);
  EXPECT_EQ(ext[0], SQL_ROW_SUCCESS);
}

TEST_P(SetPos, WritesAndBulkOperationsOnCursorsThatCannotTakeThem) {
  // A read-only cursor: writes are refused before the server is asked,
  // and the rows stay as they are.
  Open(SQL_CURSOR_STATIC);
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
  ids_[0] = 100;
  for (SQLUSMALLINT op : {SQL_UPDATE, SQL_DELETE, SQL_ADD}) {
    EXPECT_EQ(SQLSetPos(s_, 1, op, SQL_LOCK_NO_CHANGE), SQL_ERROR) << op;
    EXPECT_EQ(State(), "HY092") << op;
  }
  // Bulk operations need bookmarks.
  EXPECT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
  EXPECT_EQ(State(), "HY092");
  ASSERT_EQ(SQLCloseCursor(s_), SQL_SUCCESS);
  SQLHSTMT check = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &check), SQL_SUCCESS);
  const std::string sql = "SELECT COUNT(*), SUM(id) FROM " + Table(GetParam());
  ASSERT_EQ(SQLExecDirect(check, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS);
  SQLINTEGER count = 0, sum = 0;
  ASSERT_EQ(SQLFetch(check), SQL_SUCCESS);
  SQLGetData(check, 1, SQL_C_SLONG, &count, 0, nullptr);
  SQLGetData(check, 2, SQL_C_SLONG, &sum, 0, nullptr);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(sum, 55);
  SQLFreeHandle(SQL_HANDLE_STMT, check);
  // A forward-only cursor has no rowset to position in.
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_READ_ONLY, 0),
            SQL_SUCCESS);
  Open(SQL_CURSOR_FORWARD_ONLY);
  ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);
  EXPECT_EQ(SQLSetPos(s_, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(State(), "HY109");
  EXPECT_EQ(SQLBulkOperations(s_, SQL_ADD), SQL_ERROR);
  EXPECT_EQ(State(), "IM924");
}

TEST_P(SetPos, InfoAndFunctionsSayWhatWorks) {
  SQLUINTEGER v = 0;
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_POS_OPERATIONS, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, SQLUINTEGER(SQL_POS_POSITION | SQL_POS_REFRESH | SQL_POS_UPDATE | SQL_POS_DELETE |
                           SQL_POS_ADD));
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_STATIC_CURSOR_ATTRIBUTES1, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v & (SQL_CA1_POS_POSITION | SQL_CA1_POS_REFRESH),
            SQLUINTEGER(SQL_CA1_POS_POSITION | SQL_CA1_POS_REFRESH));
  EXPECT_EQ(v & (SQL_CA1_POS_UPDATE | SQL_CA1_POS_DELETE),
            SQLUINTEGER(SQL_CA1_POS_UPDATE | SQL_CA1_POS_DELETE));
  // Static and keyset-driven cursors take every bulk operation.
  const SQLUINTEGER bulk = SQL_CA1_BULK_ADD | SQL_CA1_BULK_UPDATE_BY_BOOKMARK |
                           SQL_CA1_BULK_DELETE_BY_BOOKMARK | SQL_CA1_BULK_FETCH_BY_BOOKMARK;
  EXPECT_EQ(v & bulk, bulk);
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_KEYSET_CURSOR_ATTRIBUTES1, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v & bulk, bulk);
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_DYNAMIC_CURSOR_ATTRIBUTES1, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v & bulk, 0u);
  // Keyset-driven cursors report rows others changed (SQL_ROW_UPDATED);
  // without keyset-driven cursors nothing does.
  char yes[4] = "";
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_ROW_UPDATES, yes, sizeof yes, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(yes, "Y");
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT s = nullptr;
  ASSERT_TRUE(kortest::alloc_odbc3(&env, &dbc));
  ASSERT_EQ(kortest::connect_with_statement(dbc, GetParam(), "DYN_CURS_SENSITIVITY=DISABLED", &s),
            "");
  ASSERT_EQ(SQLGetInfo(dbc, SQL_ROW_UPDATES, yes, sizeof yes, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(yes, "N");
  ASSERT_EQ(SQLGetInfo(dbc, SQL_KEYSET_CURSOR_ATTRIBUTES1, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 0u);
  kortest::free_session(env, dbc, s);
  for (SQLUSMALLINT id : {SQL_API_SQLSETPOS, SQL_API_SQLBULKOPERATIONS}) {
    SQLUSMALLINT yes = 0;
    ASSERT_EQ(SQLGetFunctions(dbc_, id, &yes), SQL_SUCCESS);
    EXPECT_EQ(yes, SQL_TRUE) << id;
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, SetPos, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
