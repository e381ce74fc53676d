// SQLBulkOperations through unixODBC, both libraries: rows named by 8-byte
// bookmarks fetched again, updated and deleted, on keyset-driven and static
// cursors; the refusals of read-only cursors; SQL_ADD answered as SQLSetPos
// answers it.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"

namespace {

using kortest::DriverLib;
using kortest::first_diag;
using kortest::root_sql;
using kortest::state_of;

constexpr int kRows = 3;

// root_sql runs its text through the shell inside double quotes: a
// backquote there must be escaped.
std::string root(const std::string &sql) {
  std::string out;
  for (char ch : sql) {
    if (ch == '`') out += '\\';
    out += ch;
  }
  return root_sql(out);
}

class Bulk : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  // Ten rows (id, name 'rowN') in a table of this test and library.
  void SetUp() override {
    table_ = "kortest.`bulk_" + GetParam().name + "_" + std::to_string(getpid()) + "`";
    root("DROP TABLE IF EXISTS " + table_);
    root("CREATE TABLE " + table_ + " (id INT PRIMARY KEY, name VARCHAR(20))");
    root("INSERT INTO " + table_ + " SELECT seq, CONCAT('row', seq) FROM kortest.seq_1_to_10");
    ASSERT_TRUE(kortest::alloc_odbc3(&env_, &dbc_));
    ASSERT_EQ(kortest::connect_with_statement(dbc_, GetParam(), "", &s_), "");
  }
  void TearDown() override {
    kortest::free_session(env_, dbc_, s_);
    root("DROP TABLE IF EXISTS " + table_);
  }
  // A cursor over the ten rows in id order, rowsets of three, bookmarks
  // (8 bytes), ids and names bound column-wise; the rowset of rows 4-6
  // fetched.
  void Open(SQLULEN cursor, SQLULEN concurrency = SQL_CONCUR_READ_ONLY) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursor, 0)));
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)concurrency, 0)));
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRows, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s_, 0, SQL_C_VARBOOKMARK, marks_, sizeof marks_[0], mark_lens_),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_SLONG, ids_, 0, id_lens_), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_CHAR, names_, sizeof names_[0], name_lens_), SQL_SUCCESS);
    const std::string sql = "SELECT id, name FROM " + table_ + " ORDER BY id";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS)))
        << first_diag(SQL_HANDLE_STMT, s_).text;
    SQLULEN got = 0;
    ASSERT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, &got, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(got, cursor);
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS) << State();
    for (int i = 0; i < kRows; i++) ASSERT_EQ(marks_[i], 4 + i);
  }
  // The bookmarks to operate on, in the bound bookmark column.
  void Mark(long long a, long long b, long long c) {
    const long long m[kRows] = {a, b, c};
    for (int i = 0; i < kRows; i++) {
      marks_[i] = m[i];
      mark_lens_[i] = sizeof marks_[i];
    }
  }
  std::string State() { return state_of(SQL_HANDLE_STMT, s_); }
  std::string Names() { return root("SELECT GROUP_CONCAT(name ORDER BY id) FROM " + table_); }

  std::string table_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT s_ = nullptr;
  long long marks_[kRows] = {};
  SQLLEN mark_lens_[kRows] = {};
  SQLINTEGER ids_[kRows] = {};
  SQLLEN id_lens_[kRows] = {};
  char names_[kRows][24] = {};
  SQLLEN name_lens_[kRows] = {};
  SQLUSMALLINT status_[kRows] = {};
};

// Rows named out of order come back in the order of their bookmarks, read
// again from the server: another user's change shows, a row deleted since
// is SQL_ROW_DELETED.
TEST_P(Bulk, FetchByBookmarkReadsTheNamedRowsAgainInTheirOrder) {
  Open(SQL_CURSOR_KEYSET_DRIVEN);
  root("UPDATE " + table_ + " SET name = 'changed' WHERE id = 6");
  root("DELETE FROM " + table_ + " WHERE id = 5");
  Mark(6, 4, 5);
  SQLULEN processed = 0;
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROWS_FETCHED_PTR, &processed, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBulkOperations(s_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(processed, SQLULEN(kRows));
  EXPECT_EQ(ids_[0], 6);
  EXPECT_STREQ(names_[0], "changed");
  EXPECT_EQ(ids_[1], 4);
  EXPECT_STREQ(names_[1], "row4");
  const SQLUSMALLINT want[kRows] = {SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_DELETED};
  for (int i = 0; i < kRows; i++) EXPECT_EQ(status_[i], want[i]) << "row " << i;
  // The cursor scrolls on by its keyset: the deleted row stays deleted.
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS) << State();
  EXPECT_EQ(status_[1], SQL_ROW_DELETED);
  EXPECT_STREQ(names_[2], "changed");
}

// A static cursor's rows never change: they come from its snapshot.
TEST_P(Bulk, FetchByBookmarkOfAStaticCursorReadsItsSnapshot) {
  Open(SQL_CURSOR_STATIC);
  root("UPDATE " + table_ + " SET name = 'changed' WHERE id = 6");
  Mark(6, 4, 5);
  ASSERT_EQ(SQLBulkOperations(s_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
  const int ids[kRows] = {6, 4, 5};
  for (int i = 0; i < kRows; i++) {
    EXPECT_EQ(ids_[i], ids[i]);
    EXPECT_EQ(names_[i], "row" + std::to_string(ids[i]));
    EXPECT_EQ(status_[i], SQL_ROW_SUCCESS);
  }
}

// Read-only cursors change nothing: updates and deletes by bookmark are
// refused, and SQL_ADD gets the answer SQLSetPos gives it.
TEST_P(Bulk, ReadOnlyCursorsRefuseChanges) {
  for (SQLULEN cursor : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
    SCOPED_TRACE(cursor);
    Open(cursor);
    Mark(4, 5, 6);
    strcpy(names_[0], "new");
    name_lens_[0] = SQL_NTS;
    EXPECT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_ERROR);
    EXPECT_EQ(State(), "HY009");
    // A bulk operation leaves the cursor's place unknown until the next
    // fetch: bookmarks are then outside the rowset.
    EXPECT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
    EXPECT_EQ(State(), "IM925");
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS) << State();
    EXPECT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
    EXPECT_EQ(State(), "HY009");
    const SQLRETURN set_pos = SQLSetPos(s_, 0, SQL_ADD, SQL_LOCK_NO_CHANGE);
    const std::string set_pos_state = State();
    EXPECT_EQ(SQLBulkOperations(s_, SQL_ADD), set_pos);
    EXPECT_EQ(State(), set_pos_state);
    EXPECT_EQ(Names(), "row1,row2,row3,row4,row5,row6,row7,row8,row9,row10");
    ASSERT_EQ(SQLCloseCursor(s_), SQL_SUCCESS);
  }
}

INSTANTIATE_TEST_SUITE_P(Libs, Bulk, ::testing::ValuesIn(kortest::drivers()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
