// SQLBulkOperations through unixODBC, both libraries: rows named by 8-byte
// bookmarks fetched again, updated and deleted, on keyset-driven and static
// cursors under each concurrency; the refusals of read-only cursors; SQL_ADD
// answered as SQLSetPos answers it; each row of an update by bookmark
// setting the columns of its own choice; concurrency by row versions (a row
// another connection changed meanwhile is refused, versions kept per server
// connection, a missing version table). The table's name holds a backquote
// and its key is text. Generated columns are never written, and still
// compared.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::first_diag;
using kortest::root_sql;
using kortest::state_of;

constexpr int kRows = 3;

class Bulk : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    // The row-version table; test programs run side by side share it (its
    // rows are kept apart by connection).
    root_sql(
        "CREATE TABLE IF NOT EXISTS kortest.BRWRVC (HCONN CHAR(8), HCURS CHAR(8), "
        "KEYVER CHAR(32), ROWVER CHAR(32), PRIMARY KEY (HCONN, HCURS, KEYVER))");
  }
  // Ten rows (id, name 'rowN', the text key code 'kN') in a table of this
  // test and library whose name holds a backquote.
  void SetUp() override {
    table_ = "kortest.`bulk``q_" + GetParam().name + "_" + std::to_string(getpid()) + "`";
    root_sql("DROP TABLE IF EXISTS " + table_);
    root_sql("CREATE TABLE " + table_ +
             " (id INT NOT NULL, name VARCHAR(20), code VARCHAR(10) PRIMARY KEY)");
    root_sql("INSERT INTO " + table_ +
             " SELECT seq, CONCAT('row', seq), CONCAT('k', seq) FROM kortest.seq_1_to_10");
    ASSERT_EQ(db_.Open(GetParam(), ""), "");
  }
  void TearDown() override {
    db_.Close();
    root_sql("DROP TABLE IF EXISTS " + table_);
  }
  // A cursor over the ten rows in id order, rowsets of three, bookmarks
  // (8 bytes), ids and names bound column-wise; the rowset of rows 4-6
  // fetched. A static cursor changes rows only when it selects the key.
  void Open(SQLULEN cursor, SQLULEN concurrency = SQL_CONCUR_READ_ONLY,
            const std::string &columns = "id, name") {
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
    const std::string sql = "SELECT " + columns + " FROM " + table_ + " ORDER BY id";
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
  // New names for the three rows; the ids are left out of the update (each
  // row sets the columns of its own choice).
  void NewNames(const char *a, const char *b, const char *c) {
    const char *n[kRows] = {a, b, c};
    for (int i = 0; i < kRows; i++) {
      strcpy(names_[i], n[i]);
      name_lens_[i] = SQL_NTS;
      id_lens_[i] = SQL_COLUMN_IGNORE;
    }
  }
  std::string State() { return db_.State(); }
  std::string Names() { return root_sql("SELECT GROUP_CONCAT(name ORDER BY id) FROM " + table_); }

  std::string table_;
  kortest::Session db_;  // the handles below are its own
  SQLHENV &env_ = db_.env;
  SQLHDBC &dbc_ = db_.dbc;
  SQLHSTMT &s_ = db_.stmt;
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
  root_sql("UPDATE " + table_ + " SET name = 'changed' WHERE id = 6");
  root_sql("DELETE FROM " + table_ + " WHERE id = 5");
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
  root_sql("UPDATE " + table_ + " SET name = 'changed' WHERE id = 6");
  Mark(6, 4, 5);
  ASSERT_EQ(SQLBulkOperations(s_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
  const int ids[kRows] = {6, 4, 5};
  for (int i = 0; i < kRows; i++) {
    EXPECT_EQ(ids_[i], ids[i]);
    EXPECT_EQ(names_[i], "row" + std::to_string(ids[i]));
    EXPECT_EQ(status_[i], SQL_ROW_SUCCESS);
  }
}

// Read-only cursors change nothing: updates, deletes and additions are
// operations they do not have (HY092), also right after a fetch, and
// SQL_ADD gets the answer SQLSetPos gives it.
TEST_P(Bulk, ReadOnlyCursorsRefuseChanges) {
  for (SQLULEN cursor : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
    SCOPED_TRACE(cursor);
    Open(cursor);
    Mark(4, 5, 6);
    strcpy(names_[0], "new");
    name_lens_[0] = SQL_NTS;
    EXPECT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_ERROR);
    EXPECT_EQ(State(), "HY092");
    // The next operation is refused for the same reason, with or without a
    // fetch between them.
    EXPECT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
    EXPECT_EQ(State(), "HY092");
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS) << State();
    EXPECT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
    EXPECT_EQ(State(), "HY092");
    EXPECT_EQ(SQLSetPos(s_, 0, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(State(), "HY092");
    EXPECT_EQ(SQLBulkOperations(s_, SQL_ADD), SQL_ERROR);
    EXPECT_EQ(State(), "HY092");
    // Fetching again by bookmark is no change: it works.
    EXPECT_EQ(SQLBulkOperations(s_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ(Names(), "row1,row2,row3,row4,row5,row6,row7,row8,row9,row10");
    ASSERT_EQ(SQLCloseCursor(s_), SQL_SUCCESS);
  }
}

// Updates and deletes by bookmark change exactly the named rows under
// every concurrency that allows changes; a row another user deleted since
// is not there to delete (its status SQL_ROW_ERROR, its own 01001 behind
// 01S01).
TEST_P(Bulk, UpdateAndDeleteByBookmarkChangeTheNamedRows) {
  for (SQLULEN concurrency : {SQL_CONCUR_LOCK, SQL_CONCUR_VALUES, SQL_CONCUR_ROWVER}) {
    SCOPED_TRACE(concurrency);
    root_sql("UPDATE " + table_ + " SET name = CONCAT('row', id)");
    Open(SQL_CURSOR_KEYSET_DRIVEN, concurrency);
    SQLULEN got = 0;
    ASSERT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_CONCURRENCY, &got, 0, nullptr), SQL_SUCCESS);
    // Lock concurrency under autocommit compares values instead.
    ASSERT_EQ(got, concurrency == SQL_CONCUR_LOCK ? SQLULEN(SQL_CONCUR_VALUES) : concurrency);
    Mark(6, 4, 5);
    NewNames("six", "four", "five");
    ASSERT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
    for (int i = 0; i < kRows; i++) EXPECT_EQ(status_[i], SQL_ROW_UPDATED) << "row " << i;
    EXPECT_EQ(Names(), "row1,row2,row3,four,five,six,row7,row8,row9,row10");
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(s_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 3);

    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_ABSOLUTE, 7), SQL_SUCCESS) << State();
    root_sql("DELETE FROM " + table_ + " WHERE id = 8");
    Mark(9, 8, 7);
    ASSERT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << State();
    EXPECT_EQ(State(), "01S01");
    EXPECT_TRUE(kortest::has_state(SQL_HANDLE_STMT, s_, "01001"));
    const SQLUSMALLINT want[kRows] = {SQL_ROW_DELETED, SQL_ROW_ERROR, SQL_ROW_DELETED};
    for (int i = 0; i < kRows; i++) EXPECT_EQ(status_[i], want[i]) << "row " << i;
    EXPECT_EQ(Names(), "row1,row2,row3,four,five,six,row10");
    ASSERT_EQ(SQLCloseCursor(s_), SQL_SUCCESS);
    root_sql("INSERT INTO " + table_ +
             " SELECT seq, CONCAT('row', seq), CONCAT('k', seq) FROM kortest.seq_7_to_9");
  }
}

// One named row that another user deleted meanwhile: there is no row to
// update or delete (01S03, 01001 in ODBC 3) and its status is SQL_ROW_ERROR.
TEST_P(Bulk, OneNamedRowGoneIsACursorOperationConflict) {
  for (SQLUSMALLINT op : {SQL_UPDATE_BY_BOOKMARK, SQL_DELETE_BY_BOOKMARK}) {
    SCOPED_TRACE(op);
    Open(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK);
    root_sql("DELETE FROM " + table_ + " WHERE id = 5");
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
    Mark(5, 0, 0);
    NewNames("gone", "", "");
    status_[0] = 0xEEEE;
    EXPECT_EQ(SQLBulkOperations(s_, op), SQL_SUCCESS_WITH_INFO) << State();
    EXPECT_EQ(State(), "01001");
    EXPECT_EQ(status_[0], SQL_ROW_ERROR);
    EXPECT_EQ(Names(), "row1,row2,row3,row4,row6,row7,row8,row9,row10");
    ASSERT_EQ(SQLCloseCursor(s_), SQL_SUCCESS);
    root_sql("INSERT INTO " + table_ + " VALUES (5, 'row5', 'k5')");
  }
}

// A new value may be sent at execution: the update waits for it and then
// changes every named row.
TEST_P(Bulk, UpdateByBookmarkTakesValuesSentAtExecution) {
  Open(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK);
  Mark(4, 5, 6);
  NewNames("x", "", "z");
  name_lens_[1] = SQL_LEN_DATA_AT_EXEC(0);
  ASSERT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_NEED_DATA) << State();
  EXPECT_EQ(Names(), "row1,row2,row3,row4,row5,row6,row7,row8,row9,row10");
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(s_, &token), SQL_NEED_DATA) << State();
  EXPECT_EQ(token, (SQLPOINTER)names_[1]);
  ASSERT_EQ(SQLPutData(s_, (SQLPOINTER) "sent ", SQL_NTS), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLPutData(s_, (SQLPOINTER) "late", SQL_NTS), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLParamData(s_, &token), SQL_SUCCESS) << State();
  for (int i = 0; i < kRows; i++) EXPECT_EQ(status_[i], SQL_ROW_UPDATED) << "row " << i;
  EXPECT_EQ(Names(), "row1,row2,row3,x,sent late,z,row7,row8,row9,row10");
  // The statement is free again: the next operation runs at once.
  NewNames("p", "q", "r");
  ASSERT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(Names(), "row1,row2,row3,p,q,r,row7,row8,row9,row10");
}

// Bulk operations follow one another without a fetch between them, on
// keyset-driven and on updatable static cursors (which select the key):
// each works on the rows its bookmarks name, in the rowset last fetched or
// not.
TEST_P(Bulk, ConsecutiveOperationsEachWork) {
  for (SQLULEN cursor : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
    SCOPED_TRACE(cursor);
    root_sql("DELETE FROM " + table_ + " WHERE id > 10");
    root_sql("UPDATE " + table_ + " SET name = CONCAT('row', id)");
    Open(cursor, SQL_CONCUR_LOCK, "id, name, code");
    SQLULEN concurrency = 0;
    ASSERT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr), SQL_SUCCESS);
    // Under autocommit lock concurrency compares values instead: the cursor
    // can still change rows.
    ASSERT_EQ(concurrency, SQLULEN(SQL_CONCUR_VALUES));
    char codes[kRows][12] = {};
    // The key stays as it is in every row.
    SQLLEN code_lens[kRows] = {SQL_COLUMN_IGNORE, SQL_COLUMN_IGNORE, SQL_COLUMN_IGNORE};
    ASSERT_EQ(SQLBindCol(s_, 3, SQL_C_CHAR, codes, sizeof codes[0], code_lens), SQL_SUCCESS);
    Mark(4, 5, 6);
    NewNames("a4", "a5", "a6");
    ASSERT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
    NewNames("b4", "b5", "b6");
    ASSERT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
    for (int i = 0; i < kRows; i++) EXPECT_EQ(status_[i], SQL_ROW_UPDATED) << "row " << i;
    EXPECT_EQ(Names(), "row1,row2,row3,b4,b5,b6,row7,row8,row9,row10");

    Mark(6, 5, 4);
    ASSERT_EQ(SQLBulkOperations(s_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ(ids_[0], 6);
    EXPECT_EQ(ids_[2], 4);
    EXPECT_STREQ(codes[0], "k6");
    // The buffers hold the named rows, not a rowset: SQLSetPos waits for
    // the next fetch instead of changing a row of the rowset they replaced.
    NewNames("c6", "c5", "c4");
    EXPECT_EQ(SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(State(), "24000");
    EXPECT_EQ(Names(), "row1,row2,row3,b4,b5,b6,row7,row8,row9,row10");

    for (int i = 0; i < kRows; i++) {
      ids_[i] = 11 + i;
      id_lens_[i] = 0;
      snprintf(names_[i], sizeof names_[i], "n%d", 11 + i);
      name_lens_[i] = SQL_NTS;
      snprintf(codes[i], sizeof codes[i], "k%d", 11 + i);
      code_lens[i] = SQL_NTS;
    }
    ASSERT_EQ(SQLBulkOperations(s_, SQL_ADD), SQL_SUCCESS) << State();
    for (int i = 0; i < kRows; i++) EXPECT_EQ(status_[i], SQL_ROW_ADDED) << "row " << i;

    Mark(4, 5, 6);
    ASSERT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
    for (int i = 0; i < kRows; i++) EXPECT_EQ(status_[i], SQL_ROW_DELETED) << "row " << i;
    EXPECT_EQ(Names(), "row1,row2,row3,row7,row8,row9,row10,n11,n12,n13");
    // A bookmark of a row outside that rowset names its row as well.
    Mark(4, 7, 5);
    ASSERT_EQ(SQLBulkOperations(s_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ(ids_[1], 7);
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_ABSOLUTE, 7), SQL_SUCCESS) << State();
    Mark(9, 7, 8);
    ASSERT_EQ(SQLBulkOperations(s_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ(ids_[0], 9);
    ASSERT_EQ(SQLCloseCursor(s_), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
    root_sql("INSERT INTO " + table_ +
             " SELECT seq, CONCAT('row', seq), CONCAT('k', seq) FROM kortest.seq_4_to_6");
  }
}

// SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK): every named row sets the
// columns of its own choice, whatever the first row chooses: a column a row
// marks SQL_COLUMN_IGNORE keeps its value in that row. A row that sets no
// column is in error (SQL_ROW_ERROR, 01S01 with a 21S02) and left as it
// is while the others are updated; when no row sets a column the update
// is refused (21S02). Keyset-driven and static cursors, bound column-wise
// and row-wise.
TEST_P(Bulk, EveryRowOfAnUpdateByBookmarkSetsItsOwnColumns) {
  enum Ask { kSet, kNull, kIgnore };
  struct RowAsk {
    Ask id_ask;
    SQLINTEGER id;
    Ask name_ask;
    const char *name;
    const char *after;  // "id:name" of the row as the server then has it
  };
  struct Pattern {
    const char *what;
    RowAsk rows[kRows];
    SQLRETURN rc;
    const char *states;
  };
  // Bookmarks 4, 5, 6; the ids and names the buffers hold where a row
  // ignores a column would change the rows if they were sent.
  const Pattern patterns[] = {
      {"rows of their own choice",
       {{kIgnore, 99, kSet, "a4", "4:a4"},
        {kSet, 50, kNull, "zz", "50:NULL"},
        {kSet, 60, kIgnore, "zz", "60:row6"}},
       SQL_SUCCESS,
       ""},
      {"first row sets nothing",
       {{kIgnore, 99, kIgnore, "zz", "4:row4"},
        {kIgnore, 99, kSet, "b5", "5:b5"},
        {kSet, 60, kIgnore, "zz", "60:row6"}},
       SQL_SUCCESS_WITH_INFO,
       "01S01 21S02"},
      {"no row sets anything",
       {{kIgnore, 99, kIgnore, "zz", "4:row4"},
        {kIgnore, 99, kIgnore, "zz", "5:row5"},
        {kIgnore, 99, kIgnore, "zz", "6:row6"}},
       SQL_ERROR,
       "21S02"},
  };
  struct Bound {
    long long mark;
    SQLLEN mark_len;
    SQLINTEGER id;
    SQLLEN id_len;
    char name[16];
    SQLLEN name_len;
  };
  auto states = [&] {
    std::string out;
    for (SQLSMALLINT i = 1;; ++i) {
      SQLCHAR state[6] = "";
      SQLINTEGER native = 0;
      SQLSMALLINT len = 0;
      if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, s_, i, state, &native, nullptr, 0, &len)))
        return out;
      out += (out.empty() ? "" : " ") + std::string(reinterpret_cast<char *>(state));
    }
  };
  for (SQLULEN cursor : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
    for (bool row_wise : {false, true}) {
      for (const Pattern &p : patterns) {
        SCOPED_TRACE(std::string(cursor == SQL_CURSOR_STATIC ? "static" : "keyset-driven") +
                     (row_wise ? ", row-wise, " : ", column-wise, ") + p.what);
        root_sql("UPDATE " + table_ +
                 " SET id = SUBSTRING(code, 2) + 0, name = CONCAT('row', SUBSTRING(code, 2))");
        ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursor, 0)));
        ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRows, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
        // Row-wise: a struct per row, bound one struct before the buffers
        // and moved by the offset.
        Bound rows[kRows + 1] = {};
        SQLLEN offset = sizeof(Bound);
        if (row_wise) {
          ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(Bound), 0),
                    SQL_SUCCESS);
          ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
          ASSERT_EQ(SQLBindCol(s_, 0, SQL_C_VARBOOKMARK, &rows[0].mark, sizeof rows[0].mark,
                               &rows[0].mark_len),
                    SQL_SUCCESS);
          ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].id_len), SQL_SUCCESS);
          ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_CHAR, rows[0].name, 16, &rows[0].name_len),
                    SQL_SUCCESS);
        } else {
          ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0),
                    SQL_SUCCESS);
          ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, 0), SQL_SUCCESS);
          ASSERT_EQ(SQLBindCol(s_, 0, SQL_C_VARBOOKMARK, marks_, sizeof marks_[0], mark_lens_),
                    SQL_SUCCESS);
          ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_SLONG, ids_, 0, id_lens_), SQL_SUCCESS);
          ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_CHAR, names_, sizeof names_[0], name_lens_),
                    SQL_SUCCESS);
        }
        const std::string sql = "SELECT id, name, code FROM " + table_ + " ORDER BY id";
        ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
        ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS) << State();
        for (int i = 0; i < kRows; i++) {
          const RowAsk &a = p.rows[i];
          long long &mark = row_wise ? rows[i + 1].mark : marks_[i];
          SQLINTEGER &id = row_wise ? rows[i + 1].id : ids_[i];
          SQLLEN &id_len = row_wise ? rows[i + 1].id_len : id_lens_[i];
          char *name = row_wise ? rows[i + 1].name : names_[i];
          SQLLEN &name_len = row_wise ? rows[i + 1].name_len : name_lens_[i];
          ASSERT_EQ(mark, 4 + i);
          id = a.id;
          id_len = a.id_ask == kSet ? 0 : a.id_ask == kNull ? SQL_NULL_DATA : SQL_COLUMN_IGNORE;
          strcpy(name, a.name);
          name_len = a.name_ask == kSet    ? SQL_NTS
                     : a.name_ask == kNull ? SQL_NULL_DATA
                                           : SQL_COLUMN_IGNORE;
        }
        EXPECT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), p.rc) << states();
        EXPECT_EQ(states(), p.states);
        std::string want;
        for (int i = 0; i < kRows; i++) {
          want += (i ? " " : "") + std::string(p.rows[i].after);
          if (p.rc == SQL_ERROR) continue;
          const bool unset = p.rows[i].id_ask == kIgnore && p.rows[i].name_ask == kIgnore;
          EXPECT_EQ(status_[i], unset ? SQL_ROW_ERROR : SQL_ROW_UPDATED) << i;
        }
        EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(id, ':', IFNULL(name, 'NULL') ORDER BY code "
                           "SEPARATOR ' ') FROM " +
                           table_ + " WHERE code IN ('k4', 'k5', 'k6')"),
                  want);
      }
    }
  }
  ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, 0), SQL_SUCCESS);
}

// SQL_ADD adds the rows of the rowset size at the time of the call, fewer
// or more than the last fetch gave (a short last rowset among them): each
// row added has its status, the places past them keep what they held.
TEST_P(Bulk, AddTakesTheRowsetSizeOfTheCall) {
  struct Case {
    SQLULEN fetch_size;
    SQLLEN fetch_at;
    SQLULEN add;
  };
  const Case cases[] = {{3, 4, 1}, {3, 10, 3}, {2, 1, 4}};
  constexpr SQLUSMALLINT kUntouched = 0xBEEF;
  int next = 11;
  for (SQLULEN cursor : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
    for (const Case &c : cases) {
      SCOPED_TRACE("cursor " + std::to_string(cursor) + ", rowset of " +
                   std::to_string(c.fetch_size) + " at " + std::to_string(c.fetch_at) +
                   ", adding " + std::to_string(c.add));
      constexpr int kMax = 4;
      SQLINTEGER ids[kMax] = {};
      char names[kMax][12] = {}, codes[kMax][12] = {};
      SQLLEN id_lens[kMax] = {}, name_lens[kMax] = {}, code_lens[kMax] = {};
      SQLUSMALLINT st[kMax] = {};
      SQLULEN processed = 0;
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursor, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)c.fetch_size, 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, st, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROWS_FETCHED_PTR, &processed, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_SLONG, ids, 0, id_lens), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_CHAR, names, sizeof names[0], name_lens), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s_, 3, SQL_C_CHAR, codes, sizeof codes[0], code_lens), SQL_SUCCESS);
      const std::string sql =
          "SELECT id, name, code FROM " + table_ + " WHERE id <= 10 ORDER BY id";
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS))) << State();
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_ABSOLUTE, c.fetch_at), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)c.add, 0), SQL_SUCCESS);
      for (int i = 0; i < kMax; i++) {
        ids[i] = next + i;
        snprintf(names[i], sizeof names[i], "n%d", next + i);
        snprintf(codes[i], sizeof codes[i], "k%d", next + i);
        id_lens[i] = 0;
        name_lens[i] = code_lens[i] = SQL_NTS;
        st[i] = kUntouched;
      }
      EXPECT_EQ(SQLBulkOperations(s_, SQL_ADD), SQL_SUCCESS) << State();
      for (int i = 0; i < kMax; i++)
        EXPECT_EQ(st[i], SQLULEN(i) < c.add ? SQL_ROW_ADDED : kUntouched) << "row " << i;
      EXPECT_EQ(processed, c.add);
      next += int(c.add);
      ASSERT_EQ(SQLCloseCursor(s_), SQL_SUCCESS);
      ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0), SQL_SUCCESS);
    }
  }
  EXPECT_EQ(root_sql("SELECT COUNT(*), MIN(id), MAX(id), SUM(name = CONCAT('n', id)) FROM " +
                     table_ + " WHERE id > 10"),
            "16\t11\t26\t16");
}

// Row versions: the cursor refuses to change a row another connection
// changed after the cursor delivered it, and changes it once the cursor
// has delivered the new version. The versions are kept under the server's
// id of the cursor's connection and go with the statement.
TEST_P(Bulk, RowVersionsRefuseRowsChangedMeanwhile) {
  Open(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_ROWVER);
  root_sql("UPDATE " + table_ + " SET name = 'other' WHERE id = 5");
  Mark(4, 5, 6);
  NewNames("n4", "n5", "n6");
  ASSERT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << State();
  const SQLUSMALLINT want[kRows] = {SQL_ROW_UPDATED, SQL_ROW_ERROR, SQL_ROW_UPDATED};
  for (int i = 0; i < kRows; i++) EXPECT_EQ(status_[i], want[i]) << "row " << i;
  EXPECT_EQ(Names(), "row1,row2,row3,n4,other,n6,row7,row8,row9,row10");

  // Fetched again, the change shows and the row may be changed.
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS) << State();
  EXPECT_STREQ(names_[1], "other");
  EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
  ASSERT_EQ(SQLSetPos(s_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  Mark(4, 5, 6);
  NewNames("m4", "m5", "m6");
  ASSERT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(Names(), "row1,row2,row3,m4,m5,m6,row7,row8,row9,row10");

  // A positioned update is refused the same way.
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS) << State();
  root_sql("UPDATE " + table_ + " SET name = 'again' WHERE id = 4");
  NewNames("p4", "p5", "p6");
  EXPECT_EQ(SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01001");
  EXPECT_EQ(SQLSetPos(s_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  EXPECT_EQ(Names(), "row1,row2,row3,again,p5,m6,row7,row8,row9,row10");

  // The versions stand under the server's id of this connection.
  SQLHSTMT id_stmt = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &id_stmt), SQL_SUCCESS);
  char id[16] = "";
  SQLLEN len = 0;
  ASSERT_EQ(SQLExecDirect(id_stmt, (SQLCHAR *)"SELECT LPAD(HEX(CONNECTION_ID()), 8, '0')", SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(id_stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(id_stmt, 1, SQL_C_CHAR, id, sizeof id, &len), SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_STMT, id_stmt);
  const std::string mine =
      "SELECT COUNT(*) FROM kortest.BRWRVC WHERE HCONN = '" + std::string(id) + "'";
  EXPECT_EQ(root_sql(mine), "3");
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s_), SQL_SUCCESS);
  s_ = nullptr;
  EXPECT_EQ(root_sql(mine), "0");
}

// Digests cover text key cells: rows whose keys differ only in text have
// versions of their own (else a fetch would find two rows of one version).
TEST_P(Bulk, RowVersionsTellTextKeysApart) {
  root_sql("UPDATE " + table_ + " SET id = 1");
  Open(SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_ROWVER);
  for (int i = 0; i < kRows; i++) EXPECT_EQ(status_[i], SQL_ROW_SUCCESS) << "row " << i;
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS) << State();
  for (int i = 0; i < kRows; i++) EXPECT_EQ(status_[i], SQL_ROW_SUCCESS) << "row " << i;
}

// Without the version table the cursor compares values instead (01S02)
// and its bulk operations run under that concurrency.
TEST_P(Bulk, MissingVersionTableComparesValues) {
  const std::string db = "kortest_norv_" + GetParam().name + "_" + std::to_string(getpid());
  root_sql("CREATE DATABASE IF NOT EXISTS " + db);
  root_sql("CREATE TABLE " + db + ".t (k INT PRIMARY KEY, v INT)");
  root_sql("INSERT INTO " + db + ".t VALUES (1, 1), (2, 2)");
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT s = nullptr;
  ASSERT_TRUE(kortest::alloc_odbc3(&env, &dbc));
  ASSERT_EQ(kortest::connect_with_statement(dbc, GetParam(), "DATABASE=" + db, &s), "");
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_ROWVER, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLExecDirect(s, (SQLCHAR *)"SELECT k, v FROM t", SQL_NTS), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(kortest::state_of(SQL_HANDLE_STMT, s), "01S02");
  SQLULEN concurrency = 0;
  ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(concurrency, SQLULEN(SQL_CONCUR_VALUES));
  SQLINTEGER k[2] = {}, v[2] = {};
  SQLLEN lk[2] = {}, lv[2] = {};
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, k, 0, lk), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(s, 2, SQL_C_SLONG, v, 0, lv), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  k[0] = 3;
  v[0] = 3;
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLBulkOperations(s, SQL_ADD), SQL_SUCCESS)
      << kortest::first_diag(SQL_HANDLE_STMT, s).text;
  EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(v ORDER BY k) FROM " + db + ".t"), "1,2,3");
  kortest::free_session(env, dbc, s);
  root_sql("DROP DATABASE " + db);
}

INSTANTIATE_TEST_SUITE_P(Libs, Bulk, ::testing::ValuesIn(kortest::drivers()), kortest::ParamName());

// Generated columns (VIRTUAL and STORED) are the server's to compute: a
// cursor over a table that has them describes them read-only
// (SQL_DESC_UPDATABLE in SQLColAttribute and in the IRD) and leaves them
// out of the rows it writes, whatever the bound buffers hold, while it
// still compares them under concurrency by values where it selects them.
// Keyset-driven and static cursors, default and PREPAREMODE=Full.
class GeneratedColumns : public ::testing::TestWithParam<kortest::LibMode> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  const DriverLib &Lib() const { return std::get<0>(GetParam()); }
  // Three rows: a = 10 * id, note 'nN'; gv = 2 * a (VIRTUAL), gs = note
  // with '!' (STORED).
  void SetUp() override {
    table_ = "kortest.gen_" + Lib().name + "_" + std::get<1>(GetParam()).name + "_" +
             std::to_string(getpid());
    ASSERT_EQ(db_.Open(Lib(), std::get<1>(GetParam()).extra), "");
  }
  void Fresh() {
    root_sql("DROP TABLE IF EXISTS " + table_);
    root_sql("CREATE TABLE " + table_ +
             " (id INT PRIMARY KEY, a INT, note VARCHAR(20), gv INT AS (a * 2) VIRTUAL, "
             "gs VARCHAR(30) AS (CONCAT(note, '!')) STORED) ENGINE=InnoDB");
    root_sql("INSERT INTO " + table_ +
             " (id, a, note) SELECT seq, seq * 10, CONCAT('n', seq) FROM kortest.seq_1_to_3");
  }
  void TearDown() override {
    db_.Close();
    root_sql("DROP TABLE IF EXISTS " + table_);
  }
  // A cursor under concurrency by values over `columns` (every bound), rows
  // of one, bookmarks bound; the first row fetched.
  void Open(SQLULEN cursor, const std::string &columns) {
    SQLFreeStmt(s_, SQL_CLOSE);
    SQLFreeStmt(s_, SQL_UNBIND);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursor, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, &status_, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s_, 0, SQL_C_VARBOOKMARK, &mark_, sizeof mark_, &mark_len_), SQL_SUCCESS);
    const std::string sql = "SELECT " + columns + " FROM " + table_ + " ORDER BY id";
    ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
    SQLULEN got = 0;
    ASSERT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, &got, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(got, cursor);
    SQLSMALLINT n = 0;
    ASSERT_EQ(SQLNumResultCols(s_, &n), SQL_SUCCESS);
    for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(n); i++) {
      ASSERT_EQ(SQLBindCol(s_, i, SQL_C_CHAR, cells_[i - 1], sizeof cells_[0], &lens_[i - 1]),
                SQL_SUCCESS);
    }
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
  }
  // SQL_DESC_UPDATABLE of each result column as SQLColAttribute and the IRD
  // tell it: "w" SQL_ATTR_READWRITE_UNKNOWN or SQL_ATTR_WRITE, "r"
  // SQL_ATTR_READONLY, "?" where the two disagree or fail.
  std::string Updatable() {
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLNumResultCols(s_, &n), SQL_SUCCESS);
    SQLHDESC ird = nullptr;
    EXPECT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
    std::string out;
    for (SQLSMALLINT i = 1; i <= n; i++) {
      SQLLEN attr = -1;
      SQLSMALLINT desc = -1;
      const bool ok = SQLColAttribute(s_, SQLUSMALLINT(i), SQL_DESC_UPDATABLE, nullptr, 0, nullptr,
                                      &attr) == SQL_SUCCESS &&
                      SQLGetDescField(ird, i, SQL_DESC_UPDATABLE, &desc, 0, nullptr) == SQL_SUCCESS;
      out += !ok || attr != desc ? "?" : attr == SQL_ATTR_READONLY ? "r" : "w";
    }
    return out;
  }
  void Set(int column, const char *value) {
    strcpy(cells_[column], value);
    lens_[column] = SQL_NTS;
  }
  // The stored row: a|note|gv|gs.
  std::string Row(int id) {
    return root_sql("SELECT CONCAT_WS('|', a, note, gv, gs) FROM " + table_ +
                    " WHERE id = " + std::to_string(id));
  }
  std::string State() { return db_.State(); }

  std::string table_;
  kortest::Session db_;  // the handles below are its own
  SQLHSTMT &s_ = db_.stmt;
  long long mark_ = 0;
  SQLLEN mark_len_ = 0;
  char cells_[5][32] = {};
  SQLLEN lens_[5] = {};
  SQLUSMALLINT status_ = 0;
};

struct GeneratedCursor {
  const char *name;
  SQLULEN type;
};
const GeneratedCursor kGeneratedCursors[] = {{"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN},
                                             {"static", SQL_CURSOR_STATIC}};

// Every change writes the columns it may and the server computes the rest:
// the bound buffers of the generated columns hold values the server would
// refuse (HY000/1906 were they written). A change is compared with what the
// change before it left (the generated values the server computed), and
// another connection's change of the base column is a conflict.
TEST_P(GeneratedColumns, AreReadOnlyAndNeverWritten) {
  enum Op { kSetPosUpdate, kUpdateByBookmark, kSetPosAdd, kBulkAdd };
  struct Case {
    const char *name;
    Op op;
  } cases[] = {{"SQLSetPos(SQL_UPDATE)", kSetPosUpdate},
               {"SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK)", kUpdateByBookmark},
               {"SQLSetPos(SQL_ADD)", kSetPosAdd},
               {"SQLBulkOperations(SQL_ADD)", kBulkAdd}};
  for (const GeneratedCursor &cursor : kGeneratedCursors) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(cursor.name) + ", " + c.name);
      Fresh();
      Open(cursor.type, "id, a, note, gv, gs");
      EXPECT_EQ(Updatable(), "wwwrr");
      auto run = [&]() {
        switch (c.op) {
          case kSetPosUpdate: return SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
          case kUpdateByBookmark: return SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK);
          case kSetPosAdd: return SQLSetPos(s_, 1, SQL_ADD, SQL_LOCK_NO_CHANGE);
          case kBulkAdd: return SQLBulkOperations(s_, SQL_ADD);
        }
        return SQLRETURN(SQL_ERROR);
      };
      Set(3, "-1");
      Set(4, "written back");
      if (c.op == kSetPosAdd || c.op == kBulkAdd) {
        Set(0, "50");
        Set(1, "5");
        Set(2, "added");
        ASSERT_EQ(run(), SQL_SUCCESS) << State();
        EXPECT_EQ(Row(50), "5|added|10|added!");
        EXPECT_EQ(Row(1), "10|n1|20|n1!");
        continue;
      }
      Set(1, "7");
      Set(2, "x");
      ASSERT_EQ(run(), SQL_SUCCESS) << State();
      EXPECT_EQ(Row(1), "7|x|14|x!");
      // Again without a fetch: compared with what the change left.
      Set(1, "8");
      ASSERT_EQ(run(), SQL_SUCCESS) << State();
      EXPECT_EQ(Row(1), "8|x|16|x!");
      // Another connection's change: a conflict, its row left as it made it.
      root_sql("UPDATE " + table_ + " SET a = 100 WHERE id = 1");
      Set(2, "y");
      EXPECT_EQ(run(), SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(State(), "01001");
      EXPECT_EQ(Row(1), "100|x|200|x!");
    }
  }
}

// Where the cursor compares only the columns it selects (column-description
// mode 2, driver statement attribute 1050), a generated column selected
// without its base column is compared: another connection's change of the
// base column changes it, and the change is a conflict.
TEST_P(GeneratedColumns, AreComparedWhereSelected) {
  for (const GeneratedCursor &cursor : kGeneratedCursors) {
    SCOPED_TRACE(cursor.name);
    Fresh();
    ASSERT_EQ(SQLSetStmtAttr(s_, 1050, (SQLPOINTER)2, 0), SQL_SUCCESS) << State();
    Open(cursor.type, "id, note, gv, gs");
    EXPECT_EQ(Updatable(), "wwrr");
    Set(1, "mine");
    ASSERT_EQ(SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(Row(1), "10|mine|20|mine!");
    root_sql("UPDATE " + table_ + " SET a = 11 WHERE id = 1");
    Set(1, "again");
    EXPECT_EQ(SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01001");
    EXPECT_EQ(status_, SQL_ROW_ERROR);
    EXPECT_EQ(Row(1), "11|mine|22|mine!");
    ASSERT_EQ(SQLSetStmtAttr(s_, 1050, (SQLPOINTER)1, 0), SQL_SUCCESS) << State();
  }
}

// A temporary table of the session is asked about the same way (the
// server's SHOW statements see it).
TEST_P(GeneratedColumns, OfATemporaryTableAreNeverWritten) {
  const std::string t = "kortest.gen_tmp_" + Lib().name + "_" + std::to_string(getpid());
  ASSERT_EQ(db_.Exec("CREATE TEMPORARY TABLE " + t +
                     " (id INT PRIMARY KEY, a INT, note VARCHAR(20), gv INT AS (a * 2) VIRTUAL, "
                     "gs VARCHAR(30) AS (CONCAT(note, '!')) STORED)"),
            SQL_SUCCESS)
      << State();
  ASSERT_EQ(db_.ExecAfterClose("INSERT INTO " + t + " (id, a, note) VALUES (1, 10, 'n1')"),
            SQL_SUCCESS)
      << State();
  SQLFreeStmt(s_, SQL_CLOSE);
  table_ = t;
  Open(SQL_CURSOR_KEYSET_DRIVEN, "id, a, note, gv, gs");
  EXPECT_EQ(Updatable(), "wwwrr");
  Set(1, "7");
  Set(2, "x");
  Set(3, "-1");
  Set(4, "written back");
  ASSERT_EQ(SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  Set(0, "2");
  ASSERT_EQ(SQLSetPos(s_, 1, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  SQLFreeStmt(s_, SQL_CLOSE);
  EXPECT_EQ(
      db_.Value("SELECT GROUP_CONCAT(CONCAT_WS('|', id, a, note, gv, gs) ORDER BY id) FROM " + t),
      "1|7|x|14|x!,2|7|x|14|x!");
  db_.Exec("DROP TEMPORARY TABLE " + t);
  table_ = "kortest.gen_none";
}

const kortest::ProtocolMode kGeneratedModes[] = {{"prepared", ""}, {"full", "PREPAREMODE=Full"}};
INSTANTIATE_TEST_SUITE_P(BothLibrariesBothModes, GeneratedColumns,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kGeneratedModes)),
                         kortest::ParamName());

}  // namespace
