// A change through a cursor under concurrency by values compares with the
// values the application was shown, through unixODBC, both libraries, the
// three prepare modes: another connection commits a change of the row while
// the read that shows it runs (the read waits at a gate the test holds
// after it has read the row; the other connection changes the row once the
// server shows the session waiting there, then the gate opens), and the
// application then changes the row it was shown. Keyset-driven, mixed,
// dynamic and static cursors; SQLSetPos UPDATE and DELETE,
// SQLBulkOperations UPDATE_BY_BOOKMARK and DELETE_BY_BOOKMARK (keyset-driven
// and static cursors, the ones that take them); under autocommit and under
// manual commit at READ COMMITTED, where every statement reads what was
// committed when it ran. The change is a conflict (01001, SQL_ROW_ERROR)
// and the other connection's change stays; the application that reads the
// row again changes it, and changes it once more without reading it (its
// own change is no conflict). The same when the row was shown by
// SQLSetPos(SQL_REFRESH) or SQLBulkOperations(SQL_FETCH_BY_BOOKMARK).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::LibMode;
using kortest::root_sql;

const kortest::ProtocolMode kModes[] = {
    {"prepared", ""}, {"full", "PREPAREMODE=Full"}, {"text", "PREPAREMODE=None"}};

// A gate the test holds: a user lock of the server on a session of its own.
// A read whose select list names Item() stops at the gate, after it has
// read its row, while the test holds it; it goes on once the gate opens
// (at once when nobody holds it); Release opens it.
class Gate {
 public:
  std::string Connect(const kortest::DriverLib &lib, const std::string &name) {
    name_ = name;
    return db_.Open(lib);
  }
  void Close() { db_.Close(); }
  std::string Item() const {
    return "GET_LOCK('" + name_ + "', 30) + RELEASE_LOCK('" + name_ + "')";
  }
  bool Hold() { return db_.Value("SELECT GET_LOCK('" + name_ + "', 5)") == "1"; }
  void Release() { db_.Value("SELECT RELEASE_LOCK('" + name_ + "')"); }

 private:
  kortest::Session db_;
  std::string name_;
};

struct CursorCase {
  const char *name;
  SQLULEN type;
  SQLULEN keyset_size;
  bool bookmarks;  // takes SQLBulkOperations
};
const CursorCase kKeyset{"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0, true};
const CursorCase kMixed{"mixed", SQL_CURSOR_KEYSET_DRIVEN, 4, false};
const CursorCase kDynamic{"dynamic", SQL_CURSOR_DYNAMIC, 0, false};
const CursorCase kStatic{"static", SQL_CURSOR_STATIC, 0, true};

enum class Change { kUpdate, kDelete, kUpdateByBookmark, kDeleteByBookmark };
struct ChangeCase {
  const char *name;
  Change change;
};
const ChangeCase kChanges[] = {
    {"SQLSetPos(1, SQL_UPDATE)", Change::kUpdate},
    {"SQLSetPos(1, SQL_DELETE)", Change::kDelete},
    {"SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK)", Change::kUpdateByBookmark},
    {"SQLBulkOperations(SQL_DELETE_BY_BOOKMARK)", Change::kDeleteByBookmark},
};
bool by_bookmark(Change c) {
  return c == Change::kUpdateByBookmark || c == Change::kDeleteByBookmark;
}
bool deletes(Change c) { return c == Change::kDelete || c == Change::kDeleteByBookmark; }

class SetPosShown : public ::testing::TestWithParam<LibMode> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  void SetUp() override {
    const LibMode &p = GetParam();
    suffix_ = std::get<0>(p).name + "_" + std::get<1>(p).name + "_" + std::to_string(getpid());
    table_ = "kortest.shown_" + suffix_;
    root_sql("DROP TABLE IF EXISTS " + table_);
    ASSERT_EQ(root_sql("CREATE TABLE " + table_ +
                       " (k INT PRIMARY KEY, cnt INT NOT NULL) ENGINE=InnoDB; INSERT INTO " +
                       table_ + " SELECT seq, 0 FROM kortest.seq_1_to_20"),
              "");
    ASSERT_EQ(db_.Open(std::get<0>(p), std::get<1>(p).extra), "");
    session_ = db_.Value("SELECT CONNECTION_ID()");
    ASSERT_EQ(gate_.Connect(std::get<0>(p), "kortest_gate_" + suffix_), "");
  }
  void TearDown() override {
    db_.Close();
    gate_.Close();
    root_sql("DROP TABLE IF EXISTS " + table_);
  }

  // Row 5 as the table holds it: its count, or "gone".
  std::string Row5() {
    return root_sql("SELECT IFNULL((SELECT cnt FROM " + table_ + " WHERE k = 5), 'gone')");
  }
  // A cursor of the type under concurrency by values over row 5, a rowset
  // of one row (bookmark, k, cnt bound), its statement prepared; under
  // `manual` commit at READ COMMITTED. Row 5 holds 0 again.
  void Open(const CursorCase &c, bool manual) {
    ASSERT_EQ(root_sql("REPLACE INTO " + table_ + " VALUES (5, 0)"), "");
    // A prepared statement keeps its cursor: a new one.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, db_.stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, db_.dbc, &db_.stmt), SQL_SUCCESS);
    SQLHSTMT s = db_.stmt;
    ASSERT_NO_FATAL_FAILURE(Commit(manual ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON));
    if (manual) {
      ASSERT_EQ(
          SQLSetConnectAttr(db_.dbc, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)SQL_TXN_READ_COMMITTED, 0),
          SQL_SUCCESS)
          << kortest::first_diag(SQL_HANDLE_DBC, db_.dbc);
    }
    ASSERT_NO_FATAL_FAILURE(Attributes(s, c, SQL_CONCUR_VALUES));
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, &status_, 0), SQL_SUCCESS);
    if (c.bookmarks) {
      ASSERT_EQ(SQLBindCol(s, 0, SQL_C_VARBOOKMARK, &mark_, sizeof mark_, &mark_len_), SQL_SUCCESS);
    }
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, &k_, 0, &k_len_), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_SLONG, &cnt_, 0, &cnt_len_), SQL_SUCCESS);
    const std::string sql =
        "SELECT k, cnt, " + gate_.Item() + " AS z FROM " + table_ + " WHERE k = 5";
    ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << db_.Diag();
  }
  // The connection's commit mode.
  void Commit(SQLULEN mode) {
    ASSERT_EQ(SQLSetConnectAttr(db_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)mode, 0), SQL_SUCCESS)
        << kortest::first_diag(SQL_HANDLE_DBC, db_.dbc);
  }
  // A cursor of the type (a rowset of one row) under the concurrency.
  static void Attributes(SQLHSTMT s, const CursorCase &c, SQLULEN concurrency) {
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)c.type, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)c.keyset_size, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)concurrency, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_USE_BOOKMARKS,
                             (SQLPOINTER)(c.bookmarks ? SQL_UB_VARIABLE : SQL_UB_OFF), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
  }
  // Runs `read`, the calls that read the row the application is shown,
  // while another connection commits `change` inside them: the read waits
  // at the gate once it has read the row; when the server shows the session
  // waiting there, the change is made and the gate opens.
  SQLRETURN ChangedInside(const std::function<SQLRETURN()> &read, const std::string &change) {
    EXPECT_TRUE(gate_.Hold()) << "the gate is held by another session";
    std::atomic<bool> done{false};
    bool changed = false;
    std::thread other([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!done && std::chrono::steady_clock::now() < until) {
        if (root_sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + session_ +
                     " AND STATE = 'User lock'") == "1") {
          changed = root_sql(change).empty();
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      gate_.Release();
    });
    const SQLRETURN rc = read();
    done = true;
    other.join();
    EXPECT_TRUE(changed) << "the other connection's change was not made inside the read";
    return rc;
  }
  // Executes and fetches the rowset of row 5.
  SQLRETURN ExecuteAndFetch() {
    SQLFreeStmt(db_.stmt, SQL_CLOSE);
    SQLRETURN rc = SQLExecute(db_.stmt);
    if (SQL_SUCCEEDED(rc)) rc = SQLFetchScroll(db_.stmt, SQL_FETCH_FIRST, 0);
    return rc;
  }
  // Sets cnt to `cnt` and changes row 5 (rowset row 1, or by its bookmark).
  SQLRETURN Make(Change c, int cnt) {
    cnt_ = cnt;
    cnt_len_ = 0;
    k_len_ = SQL_COLUMN_IGNORE;
    switch (c) {
      case Change::kUpdate: return SQLSetPos(db_.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
      case Change::kDelete: return SQLSetPos(db_.stmt, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE);
      case Change::kUpdateByBookmark: return SQLBulkOperations(db_.stmt, SQL_UPDATE_BY_BOOKMARK);
      case Change::kDeleteByBookmark: return SQLBulkOperations(db_.stmt, SQL_DELETE_BY_BOOKMARK);
    }
    return SQL_ERROR;
  }
  // The change of a row another connection changed since it was shown: a
  // conflict, the other connection's change (+100) kept.
  void ExpectConflict(SQLRETURN rc) {
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << db_.Diag();
    EXPECT_EQ(db_.State(), "01001");
    EXPECT_EQ(status_, SQL_ROW_ERROR);
    EXPECT_EQ(Row5(), "100");
  }
  void Commit(bool manual) {
    if (manual) {
      EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS)
          << kortest::first_diag(SQL_HANDLE_DBC, db_.dbc);
    }
  }

  // Every change the cursor takes, under autocommit and under manual commit
  // at READ COMMITTED: another connection's change inside the read that
  // showed the row is a conflict; the row read again changes (an update
  // twice: a change of its own is no conflict).
  void ChangesAfterAnotherConnectionsChange(const CursorCase &c) {
    for (const bool manual : {false, true}) {
      for (const ChangeCase &ch : kChanges) {
        if (by_bookmark(ch.change) && !c.bookmarks) continue;
        SCOPED_TRACE(std::string(c.name) + ", " + ch.name +
                     (manual ? ", manual commit at READ COMMITTED" : ", autocommit"));
        ASSERT_NO_FATAL_FAILURE(Open(c, manual));
        // A static cursor shows the rows its execution read; the others
        // read the rowset's rows at the fetch.
        const bool at_execution = c.type == SQL_CURSOR_STATIC;
        if (!at_execution) {
          ASSERT_EQ(SQLExecute(db_.stmt), SQL_SUCCESS) << db_.Diag();
        }
        const SQLRETURN read = ChangedInside(
            [&] {
              return at_execution ? ExecuteAndFetch()
                                  : SQLFetchScroll(db_.stmt, SQL_FETCH_FIRST, 0);
            },
            "UPDATE " + table_ + " SET cnt = cnt + 100 WHERE k = 5");
        ASSERT_EQ(read, SQL_SUCCESS) << db_.Diag();
        ASSERT_EQ(k_, 5);
        ASSERT_EQ(cnt_, 0) << "the row as it was read";
        ExpectConflict(Make(ch.change, 1));
        Commit(manual);
        // Read again, the row shows the other connection's change and takes
        // the application's.
        ASSERT_EQ(ExecuteAndFetch(), SQL_SUCCESS) << db_.Diag();
        ASSERT_EQ(cnt_, 100);
        EXPECT_EQ(Make(ch.change, cnt_ + 1), SQL_SUCCESS) << db_.Diag();
        EXPECT_EQ(status_, deletes(ch.change) ? SQL_ROW_DELETED : SQL_ROW_UPDATED);
        if (!deletes(ch.change)) {
          EXPECT_EQ(Make(ch.change, 102), SQL_SUCCESS) << db_.Diag();
          EXPECT_EQ(status_, SQL_ROW_UPDATED);
        }
        Commit(manual);
        EXPECT_EQ(Row5(), deletes(ch.change) ? "gone" : "102");
      }
    }
    SQLSetConnectAttr(db_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
  }

  std::string suffix_, table_, session_;
  kortest::Session db_;
  Gate gate_;
  long long mark_ = 0;
  SQLLEN mark_len_ = 0;
  SQLINTEGER k_ = 0, cnt_ = 0;
  SQLLEN k_len_ = 0, cnt_len_ = 0;
  SQLUSMALLINT status_ = 0;
};

TEST_P(SetPosShown, KeysetDrivenCursorKeepsAnotherConnectionsChange) {
  ChangesAfterAnotherConnectionsChange(kKeyset);
}
TEST_P(SetPosShown, MixedCursorKeepsAnotherConnectionsChange) {
  ChangesAfterAnotherConnectionsChange(kMixed);
}
TEST_P(SetPosShown, DynamicCursorKeepsAnotherConnectionsChange) {
  ChangesAfterAnotherConnectionsChange(kDynamic);
}
TEST_P(SetPosShown, StaticCursorKeepsAnotherConnectionsChange) {
  ChangesAfterAnotherConnectionsChange(kStatic);
}

// The row shown again by SQLSetPos(SQL_REFRESH) (keyset-driven, mixed and
// dynamic cursors) or by SQLBulkOperations(SQL_FETCH_BY_BOOKMARK)
// (keyset-driven), another connection's change committed inside that
// read: the change that follows is a conflict; a refresh without another
// change lets it through.
TEST_P(SetPosShown, RowsShownAgainKeepAnotherConnectionsChange) {
  struct Case {
    const CursorCase &cursor;
    bool refresh;  // else a fetch by bookmark
    Change change;
  } cases[] = {
      {kKeyset, true, Change::kUpdate},
      {kMixed, true, Change::kUpdate},
      {kDynamic, true, Change::kDelete},
      {kKeyset, false, Change::kUpdateByBookmark},
      {kKeyset, false, Change::kDeleteByBookmark},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cursor.name) +
                 (c.refresh ? ", SQL_REFRESH" : ", SQL_FETCH_BY_BOOKMARK"));
    ASSERT_NO_FATAL_FAILURE(Open(c.cursor, false));
    ASSERT_EQ(ExecuteAndFetch(), SQL_SUCCESS) << db_.Diag();
    ASSERT_EQ(cnt_, 0);
    const SQLRETURN read = ChangedInside(
        [&] {
          return c.refresh ? SQLSetPos(db_.stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE)
                           : SQLBulkOperations(db_.stmt, SQL_FETCH_BY_BOOKMARK);
        },
        "UPDATE " + table_ + " SET cnt = cnt + 100 WHERE k = 5");
    ASSERT_EQ(read, SQL_SUCCESS) << db_.Diag();
    ASSERT_EQ(cnt_, 0) << "the row as it was read";
    ExpectConflict(Make(c.change, 1));
    if (c.refresh) {
      ASSERT_EQ(SQLSetPos(db_.stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << db_.Diag();
    } else {
      ASSERT_EQ(SQLBulkOperations(db_.stmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << db_.Diag();
    }
    ASSERT_EQ(cnt_, 100);
    EXPECT_EQ(Make(c.change, cnt_ + 1), SQL_SUCCESS) << db_.Diag();
    EXPECT_EQ(Row5(), deletes(c.change) ? "gone" : "101");
  }
}

// UPDATE and DELETE ... WHERE CURRENT OF a keyset-driven or dynamic cursor
// whose row another connection changed inside the fetch that showed it: a
// conflict (01001), as under row versions; the other connection's change
// stays. After a fetch that shows the change, the statement changes the
// row.
TEST_P(SetPosShown, PositionedStatementsKeepAnotherConnectionsChange) {
  for (const CursorCase *c : {&kKeyset, &kDynamic}) {
    for (const bool del : {false, true}) {
      SCOPED_TRACE(std::string(c->name) + (del ? ", DELETE" : ", UPDATE"));
      ASSERT_NO_FATAL_FAILURE(Open(*c, false));
      ASSERT_EQ(SQLSetCursorName(db_.stmt, (SQLCHAR *)"shown_cur", SQL_NTS), SQL_SUCCESS);
      ASSERT_EQ(SQLExecute(db_.stmt), SQL_SUCCESS) << db_.Diag();
      const SQLRETURN read =
          ChangedInside([&] { return SQLFetchScroll(db_.stmt, SQL_FETCH_FIRST, 0); },
                        "UPDATE " + table_ + " SET cnt = cnt + 100 WHERE k = 5");
      ASSERT_EQ(read, SQL_SUCCESS) << db_.Diag();
      ASSERT_EQ(cnt_, 0);
      SQLHSTMT u = db_.KeptStmt();
      const std::string sql = del ? "DELETE FROM " + table_ + " WHERE CURRENT OF shown_cur"
                                  : "UPDATE " + table_ + " SET cnt = 1 WHERE CURRENT OF shown_cur";
      EXPECT_EQ(kortest::Session::Exec(u, sql), SQL_ERROR);
      EXPECT_EQ(kortest::state_of(SQL_HANDLE_STMT, u), "01001");
      EXPECT_EQ(Row5(), "100");
      ASSERT_EQ(SQLFetchScroll(db_.stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << db_.Diag();
      ASSERT_EQ(cnt_, 100);
      EXPECT_EQ(kortest::Session::ExecAfterClose(u, sql), SQL_SUCCESS)
          << kortest::first_diag(SQL_HANDLE_STMT, u);
      EXPECT_EQ(Row5(), del ? "gone" : "1");
      // A change the other connection commits after the read is a conflict
      // too (the statement names the row by the values it was read with).
      if (!del) {
        ASSERT_EQ(SQLFetchScroll(db_.stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << db_.Diag();
        ASSERT_EQ(cnt_, 1);
        ASSERT_EQ(root_sql("UPDATE " + table_ + " SET cnt = cnt + 100 WHERE k = 5"), "");
        EXPECT_EQ(kortest::Session::ExecAfterClose(u, sql), SQL_ERROR);
        EXPECT_EQ(kortest::state_of(SQL_HANDLE_STMT, u), "01001");
        EXPECT_EQ(Row5(), "101");
      }
      db_.FreeKept(u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibrariesEveryMode, SetPosShown,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kModes)),
                         kortest::ParamName());

}  // namespace
