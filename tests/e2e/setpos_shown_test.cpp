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
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// A cursor of the type (a rowset of one row) under the concurrency.
void cursor_attributes(SQLHSTMT s, const CursorCase &c, SQLULEN concurrency) {
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)c.type, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)c.keyset_size, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)concurrency, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_USE_BOOKMARKS,
                           (SQLPOINTER)(c.bookmarks ? SQL_UB_VARIABLE : SQL_UB_OFF), 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
}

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
    ASSERT_NO_FATAL_FAILURE(cursor_attributes(s, c, SQL_CONCUR_VALUES));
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

// ---------------------------------------------------------------------------
// Every column a change writes is compared with the value the application
// was shown, as the server stores it.

// The changes of rows through a cursor, each of its own form.
enum class Write {
  kSetPosUpdate,
  kSetPosDelete,
  kBookmarkUpdate,
  kBookmarkDelete,
  kCurrentUpdate,
  kCurrentDelete
};
struct WriteCase {
  const char *name;
  Write write;
};
const WriteCase kWrites[] = {
    {"SQLSetPos(1, SQL_UPDATE)", Write::kSetPosUpdate},
    {"SQLSetPos(1, SQL_DELETE)", Write::kSetPosDelete},
    {"SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK)", Write::kBookmarkUpdate},
    {"SQLBulkOperations(SQL_DELETE_BY_BOOKMARK)", Write::kBookmarkDelete},
    {"UPDATE ... WHERE CURRENT OF", Write::kCurrentUpdate},
    {"DELETE ... WHERE CURRENT OF", Write::kCurrentDelete},
};
bool removes(Write w) {
  return w == Write::kSetPosDelete || w == Write::kBookmarkDelete || w == Write::kCurrentDelete;
}
bool positioned(Write w) { return w == Write::kCurrentUpdate || w == Write::kCurrentDelete; }
bool bookmarked(Write w) { return w == Write::kBookmarkUpdate || w == Write::kBookmarkDelete; }

// A cursor over row 1 of a table of many column types, every column bound
// (bytes as SQL_C_BINARY, the rest as text unless the column says
// otherwise), its statement prepared once and executed for each case, and
// a statement beside it for the statements WHERE CURRENT OF it.
struct WideCursor {
  struct Column {
    std::string name;
    SQLSMALLINT ctype;
    SQLLEN size;  // of the buffer
  };
  // `columns` after the key column "id".
  void Open(kortest::Session *db, const std::string &table, const CursorCase &c,
            const std::vector<Column> &columns, const std::string &name) {
    db_ = db;
    cursor = c;
    s = db->KeptStmt();
    u = db->KeptStmt();
    ASSERT_TRUE(s && u);
    ASSERT_NO_FATAL_FAILURE(cursor_attributes(s, c, SQL_CONCUR_VALUES));
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetCursorName(s, (SQLCHAR *)name.c_str(), SQL_NTS), SQL_SUCCESS);
    cursor_name = name;
    if (c.bookmarks) {
      ASSERT_EQ(SQLBindCol(s, 0, SQL_C_VARBOOKMARK, &mark, sizeof mark, &mark_len), SQL_SUCCESS);
    }
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, &id, 0, &id_len), SQL_SUCCESS);
    cols = columns;
    data.assign(cols.size(), {});
    lens.assign(cols.size(), 0);
    std::string list = "id";
    for (size_t i = 0; i < cols.size(); i++) {
      data[i].assign(size_t(cols[i].size), 0);
      ASSERT_EQ(
          SQLBindCol(s, SQLUSMALLINT(i + 2), cols[i].ctype, data[i].data(), cols[i].size, &lens[i]),
          SQL_SUCCESS);
      list += ", " + cols[i].name;
    }
    t = table;
    const std::string sql = "SELECT " + list + " FROM " + t + " WHERE id = 1";
    ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS)
        << kortest::first_diag(SQL_HANDLE_STMT, s);
  }
  SQLRETURN Fetch() {
    SQLFreeStmt(s, SQL_CLOSE);
    SQLRETURN rc = SQLExecute(s);
    if (SQL_SUCCEEDED(rc)) rc = SQLFetchScroll(s, SQL_FETCH_FIRST, 0);
    return rc;
  }
  // Column i's buffer as text.
  std::string Text(size_t i) const { return std::string(data[i].data()); }
  // Sets the buffer of the column named `name` to a text (SQL_NTS).
  void Set(const std::string &name, const std::string &value) {
    for (size_t i = 0; i < cols.size(); i++) {
      if (cols[i].name != name) continue;
      snprintf(data[i].data(), data[i].size(), "%s", value.c_str());
      lens[i] = SQL_NTS;
    }
  }
  // The length or indicator of the column named `name`.
  SQLLEN Len(const std::string &name) const {
    for (size_t i = 0; i < cols.size(); i++)
      if (cols[i].name == name) return lens[i];
    return 0;
  }
  // Leaves the column named `name` out of an update.
  void Ignore(const std::string &name) {
    for (size_t i = 0; i < cols.size(); i++)
      if (cols[i].name == name) lens[i] = SQL_COLUMN_IGNORE;
  }
  // The change: an update sets the column "note" to `note` (every other
  // column bound is written back as it was shown, unless ignored); the
  // answer's SQLSTATE (or "none") in *state.
  SQLRETURN Make(Write w, const std::string &note, std::string *state) {
    SQLRETURN rc = SQL_ERROR;
    SQLHSTMT on = s;
    if (!removes(w)) Set("note", note);
    switch (w) {
      case Write::kSetPosUpdate: rc = SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE); break;
      case Write::kSetPosDelete: rc = SQLSetPos(s, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE); break;
      case Write::kBookmarkUpdate: rc = SQLBulkOperations(s, SQL_UPDATE_BY_BOOKMARK); break;
      case Write::kBookmarkDelete: rc = SQLBulkOperations(s, SQL_DELETE_BY_BOOKMARK); break;
      case Write::kCurrentUpdate:
        on = u;
        rc = kortest::Session::ExecAfterClose(
            u, "UPDATE " + t + " SET note = '" + note + "' WHERE CURRENT OF " + cursor_name);
        break;
      case Write::kCurrentDelete:
        on = u;
        rc = kortest::Session::ExecAfterClose(
            u, "DELETE FROM " + t + " WHERE CURRENT OF " + cursor_name);
        break;
    }
    *state = kortest::state_of(SQL_HANDLE_STMT, on);
    return rc;
  }
  void Close() {
    if (!db_) return;
    db_->FreeKept(s);
    db_->FreeKept(u);
    db_ = nullptr;
  }

  kortest::Session *db_ = nullptr;
  CursorCase cursor{};
  SQLHSTMT s = nullptr, u = nullptr;
  std::string t, cursor_name;
  std::vector<Column> cols;
  std::vector<std::vector<char>> data;
  std::vector<SQLLEN> lens;
  long long mark = 0;
  SQLLEN mark_len = 0;
  SQLINTEGER id = 0;
  SQLLEN id_len = 0;
  SQLUSMALLINT status = 0;
};

// The row printed as the server holds it, its fields joined by "|".
std::string joined(const std::vector<std::string> &fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); i++) out += (i ? "|" : "") + fields[i];
  return out;
}

const CursorCase *const kEveryCursor[] = {&kStatic, &kKeyset, &kMixed, &kDynamic};

// Runs `body` for every cursor type over table w (its columns bound as
// cols, the cursor named `name`) on *db as opened and, for the ANSI
// library, again on a connection whose character set is latin1 (`latin1`
// true). Each cursor is closed after its body; a fatal failure ends the
// runs.
void ForEveryCursorAndCharset(
    kortest::Session *db, const LibMode &p, const std::string &w,
    const std::vector<WideCursor::Column> &cols, const char *name,
    const std::function<void(bool latin1, const CursorCase &c, WideCursor *cur)> &body) {
  const kortest::DriverLib &lib = std::get<0>(p);
  for (const bool latin1 : {false, true}) {
    if (latin1 && lib.unicode) continue;
    if (latin1) {
      db->Close();
      ASSERT_EQ(db->Open(lib, std::string(std::get<1>(p).extra) + ";CHARSET=ISO-8859-1"), "");
    }
    for (const CursorCase *c : kEveryCursor) {
      WideCursor cur;
      ASSERT_NO_FATAL_FAILURE(cur.Open(db, w, *c, cols, name));
      body(latin1, *c, &cur);
      cur.Close();
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Another connection changes one column of the row between the fetch that
// showed it and the application's change (the types: FLOAT 1.1 to
// 1.2 and 100 to 100.5, TEXT, BLOB, the letter case of a CHAR, an accent of
// a utf8mb4 VARCHAR, trailing blanks of a VARCHAR), on every cursor type,
// by every form of change; every column is bound and an update writes them
// all back. Each change is a conflict (01001; SQL_ROW_ERROR, or SQL_ERROR
// for a statement WHERE CURRENT OF) and the other connection's change stays
// in the table as it made it.
TEST_P(SetPosShown, AnotherConnectionsChangeOfAnyColumnIsAConflict) {
  const std::string w = "kortest.shown_w_" + suffix_;
  ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + w + "; CREATE TABLE " + w +
                     " (id INT PRIMARY KEY, note VARCHAR(20), f FLOAT, g FLOAT, t TEXT, b BLOB, "
                     "c CHAR(10), u VARCHAR(20) CHARACTER SET utf8mb4, v VARCHAR(20) CHARACTER "
                     "SET latin1) ENGINE=InnoDB"),
            "");
  const std::string reset =
      "REPLACE INTO " + w +
      " VALUES (1, 'n', 1.1, 100, 'memo one', 0x0102, 'smith', 'Müller', 'ab')";
  const std::string row =
      "SELECT CONCAT_WS('|', note, f, g, t, HEX(b), c, u, HEX(v)) FROM " + w + " WHERE id = 1";
  const std::vector<std::string> before = {"n",    "1.1",   "100",    "memo one",
                                           "0102", "smith", "Müller", "6162"};
  struct TypeCase {
    const char *name;
    const char *set;  // the other connection's change
    size_t field;     // the field of the row it changes
    const char *after;
  } types[] = {
      {"FLOAT 1.1 to 1.2", "f = 1.2", 1, "1.2"},
      {"FLOAT 100 to 100.5", "g = 100.5", 2, "100.5"},
      {"TEXT", "t = 'memo two'", 3, "memo two"},
      {"BLOB", "b = 0x0103", 4, "0103"},
      {"CHAR(10), letter case", "c = 'Smith'", 5, "Smith"},
      {"VARCHAR utf8mb4, accent", "u = 'Muller'", 6, "Muller"},
      {"VARCHAR, trailing blanks", "v = 'ab  '", 7, "61622020"},
  };
  const std::vector<WideCursor::Column> cols = {{"note", SQL_C_CHAR, 24}, {"f", SQL_C_CHAR, 24},
                                                {"g", SQL_C_CHAR, 24},    {"t", SQL_C_CHAR, 64},
                                                {"b", SQL_C_BINARY, 16},  {"c", SQL_C_CHAR, 24},
                                                {"u", SQL_C_CHAR, 48},    {"v", SQL_C_CHAR, 24}};
  for (const CursorCase *c : kEveryCursor) {
    WideCursor cur;
    ASSERT_NO_FATAL_FAILURE(cur.Open(&db_, w, *c, cols, "wide_cur"));
    for (const WriteCase &wc : kWrites) {
      if (bookmarked(wc.write) && !c->bookmarks) continue;
      for (const TypeCase &ty : types) {
        SCOPED_TRACE(std::string(c->name) + ", " + wc.name + ", " + ty.name);
        ASSERT_EQ(root_sql(reset), "");
        ASSERT_EQ(cur.Fetch(), SQL_SUCCESS) << kortest::first_diag(SQL_HANDLE_STMT, cur.s);
        ASSERT_EQ(cur.Text(0), "n");
        ASSERT_EQ(root_sql("UPDATE " + w + " SET " + ty.set + " WHERE id = 1"), "");
        std::string state;
        const SQLRETURN rc = cur.Make(wc.write, "mine", &state);
        EXPECT_EQ(rc, positioned(wc.write) ? SQL_ERROR : SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(state, "01001");
        if (!positioned(wc.write)) {
          EXPECT_EQ(cur.status, SQL_ROW_ERROR);
        }
        std::vector<std::string> after = before;
        after[ty.field] = ty.after;
        EXPECT_EQ(root_sql(row), joined(after));
      }
    }
    cur.Close();
  }
  root_sql("DROP TABLE IF EXISTS " + w);
}

// A row nobody changed is changed by every form of change on every cursor
// type, whatever its columns hold: single-precision values whose text has
// six digits (1.2345678, 3.4e38, -0), a DOUBLE, a text of 1 MB, a BLOB with
// zero bytes, utf8mb4 text beyond the Basic Multilingual Plane, NULL, a
// CHAR written with trailing blanks, a latin1 column, a column bound
// shorter than its value (left out of the update). The ANSI library also
// with the connection's character set latin1 (CHARSET=ISO-8859-1), where
// the utf8mb4 text it cannot hold is read as '?' (and left out of the
// update).
TEST_P(SetPosShown, ARowNobodyChangedIsNoConflict) {
  const std::string w = "kortest.shown_nf_" + suffix_;
  ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + w + "; CREATE TABLE " + w +
                     " (id INT PRIMARY KEY, note VARCHAR(20), f1 FLOAT, f2 FLOAT, f3 FLOAT, d "
                     "DOUBLE, t MEDIUMTEXT, b BLOB, u VARCHAR(20) CHARACTER SET utf8mb4, n "
                     "VARCHAR(10), c CHAR(10), l VARCHAR(20) CHARACTER SET latin1, s "
                     "VARCHAR(60)) ENGINE=InnoDB"),
            "");
  const std::string reset =
      "REPLACE INTO " + w +
      " VALUES (1, 'n', 1.2345678, 3.4e38, -0e0, 1.2345678901234567, REPEAT('ä', 524288), "
      "0x00010200FF00, CONCAT('Grüße ', CONVERT(X'F09F9880' USING utf8mb4)), NULL, 'ab  ', "
      "'Müller', 'a value longer than its buffer')";
  const std::string row =
      "SELECT CONCAT_WS('|', note, f1, f2, f3, d, MD5(t), LENGTH(t), HEX(b), "
      "u, IFNULL(n, 'NULL'), HEX(c), l, s) FROM " +
      w + " WHERE id = 1";
  const std::vector<WideCursor::Column> cols = {
      {"note", SQL_C_CHAR, 24}, {"f1", SQL_C_FLOAT, 4}, {"f2", SQL_C_FLOAT, 4},
      {"f3", SQL_C_FLOAT, 4},   {"d", SQL_C_DOUBLE, 8}, {"t", SQL_C_CHAR, 1100000},
      {"b", SQL_C_BINARY, 16},  {"u", SQL_C_CHAR, 48},  {"n", SQL_C_CHAR, 16},
      {"c", SQL_C_CHAR, 24},    {"l", SQL_C_CHAR, 24},  {"s", SQL_C_CHAR, 8}};
  ForEveryCursorAndCharset(
      &db_, GetParam(), w, cols, "nf_cur", [&](bool latin1, const CursorCase &c, WideCursor *cur) {
        for (const WriteCase &wc : kWrites) {
          if (bookmarked(wc.write) && !c.bookmarks) continue;
          SCOPED_TRACE(std::string(c.name) + ", " + wc.name + (latin1 ? ", latin1" : ""));
          ASSERT_EQ(root_sql(reset), "");
          const std::string before = root_sql(row);
          const SQLRETURN read = cur->Fetch();
          ASSERT_TRUE(SQL_SUCCEEDED(read)) << kortest::first_diag(SQL_HANDLE_STMT, cur->s);
          ASSERT_EQ(cur->Text(0), "n");
          ASSERT_EQ(cur->Len("s"), SQLLEN(strlen("a value longer than its buffer")));
          cur->Ignore("s");
          if (latin1) cur->Ignore("u");
          std::string state;
          EXPECT_EQ(cur->Make(wc.write, "mine", &state), SQL_SUCCESS)
              << kortest::first_diag(SQL_HANDLE_STMT, positioned(wc.write) ? cur->u : cur->s);
          if (!positioned(wc.write)) {
            EXPECT_EQ(cur->status, removes(wc.write) ? SQL_ROW_DELETED : SQL_ROW_UPDATED);
          }
          EXPECT_EQ(root_sql(row), removes(wc.write) ? "" : "mine" + before.substr(1));
        }
      });
  root_sql("DROP TABLE IF EXISTS " + w);
}

// On MyISAM a row the cursor wrote back whole (every column bound, as it
// was shown, besides the one changed) is read back and held to what it
// wrote, whatever its columns hold: its next change without a fetch is no
// conflict. Single-precision values read as their six digits or in binary
// form, a DOUBLE as text or binary, a DECIMAL, a text of 1 MB, a BLOB with
// zero bytes, utf8mb4 text beyond the Basic Multilingual Plane, NULL, a
// CHAR written with trailing blanks, a latin1 column, a DATETIME(3), a
// TIME, a DATE, TINYINT and a BIGINT beyond a double's digits, an ENUM
// member and a SET's members written in another order and twice (stored
// as the column spells it); every cursor type, by
// SQLSetPos, by bookmark and WHERE CURRENT OF (which writes one column).
// The ANSI library also with the connection's character set latin1 (the
// utf8mb4 text left out).
TEST_P(SetPosShown, WithoutTransactionsARowWrittenBackWholeIsTheCursorsOwn) {
  const std::string w = "kortest.shown_wb_" + suffix_;
  ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + w + "; CREATE TABLE " + w +
                     " (id INT PRIMARY KEY, note VARCHAR(20), f1 FLOAT, f2 FLOAT, d DOUBLE, d2 "
                     "DOUBLE, m DECIMAL(10,2), t MEDIUMTEXT, b BLOB, u VARCHAR(20) CHARACTER SET "
                     "utf8mb4, n VARCHAR(10), c CHAR(10), l VARCHAR(20) CHARACTER SET latin1, e "
                     "ENUM('red','green'), st SET('a','b','c'), dt DATETIME(3), tm TIME, dd DATE, "
                     "i TINYINT, bi BIGINT, s VARCHAR(60)) ENGINE=MyISAM"),
            "");
  const std::string reset =
      "REPLACE INTO " + w +
      " VALUES (1, 'n', 1.2345678, 3.4e38, 1.2345678901234567, 0.1, 19.99, REPEAT('ä', 524288), "
      "0x00010200FF00, CONCAT('Grüße ', CONVERT(X'F09F9880' USING utf8mb4)), NULL, 'ab  ', "
      "'Müller', 'green', 'c,a', '2020-01-02 03:04:05.678', '-12:34:56', '2020-02-29', -5, "
      "9007199254740993, 'a value longer than its buffer')";
  const std::string row =
      "SELECT CONCAT_WS('|', note, f1, f2, d, d2, m, MD5(t), HEX(b), u, IFNULL(n, 'NULL'), "
      "HEX(c), l, e, st, dt, tm, dd, i, bi, s) FROM " +
      w + " WHERE id = 1";
  const std::vector<WideCursor::Column> cols = {
      {"note", SQL_C_CHAR, 24},   {"f1", SQL_C_FLOAT, 4},  {"f2", SQL_C_CHAR, 24},
      {"d", SQL_C_DOUBLE, 8},     {"d2", SQL_C_CHAR, 32},  {"m", SQL_C_CHAR, 16},
      {"t", SQL_C_CHAR, 1100000}, {"b", SQL_C_BINARY, 16}, {"u", SQL_C_CHAR, 48},
      {"n", SQL_C_CHAR, 16},      {"c", SQL_C_CHAR, 24},   {"l", SQL_C_CHAR, 24},
      {"e", SQL_C_CHAR, 16},      {"st", SQL_C_CHAR, 16},  {"dt", SQL_C_CHAR, 32},
      {"tm", SQL_C_CHAR, 16},     {"dd", SQL_C_CHAR, 16},  {"i", SQL_C_CHAR, 8},
      {"bi", SQL_C_CHAR, 24},     {"s", SQL_C_CHAR, 8}};
  ForEveryCursorAndCharset(
      &db_, GetParam(), w, cols, "wb_cur", [&](bool latin1, const CursorCase &c, WideCursor *cur) {
        for (const WriteCase &wc : kWrites) {
          if (removes(wc.write) || (bookmarked(wc.write) && !c.bookmarks)) continue;
          SCOPED_TRACE(std::string(c.name) + ", " + wc.name + (latin1 ? ", latin1" : ""));
          ASSERT_EQ(root_sql(reset), "");
          const std::string before = root_sql(row);
          ASSERT_TRUE(SQL_SUCCEEDED(cur->Fetch())) << kortest::first_diag(SQL_HANDLE_STMT, cur->s);
          ASSERT_EQ(cur->Text(0), "n");
          cur->Ignore("s");
          if (latin1) cur->Ignore("u");
          // The SET stores these members as it holds them already. (An
          // ENUM member written in other letter case is stored as the
          // column spells it, which is not the value written: the row
          // would keep nothing.)
          cur->Set("e", "green");
          cur->Set("st", "c,a,c");
          SQLHSTMT on = positioned(wc.write) ? cur->u : cur->s;
          std::string state;
          EXPECT_EQ(cur->Make(wc.write, "mine", &state), SQL_SUCCESS)
              << kortest::first_diag(SQL_HANDLE_STMT, on);
          EXPECT_EQ(root_sql(row), "mine" + before.substr(1));
          EXPECT_EQ(cur->Make(wc.write, "again", &state), SQL_SUCCESS)
              << kortest::first_diag(SQL_HANDLE_STMT, on);
          if (!positioned(wc.write)) {
            EXPECT_EQ(cur->status, SQL_ROW_UPDATED);
          }
          EXPECT_EQ(root_sql(row), "again" + before.substr(1));
        }
      });
  root_sql("DROP TABLE IF EXISTS " + w);
}

// ---------------------------------------------------------------------------
// A second change without a fetch compares with what the cursor's own first
// change left.

// The two changes of a case: the first updates the row (n = 1), the second
// updates it again (n = 2) or deletes it; by the rowset's row or by
// bookmark.
enum class Twice { kUpdateUpdate, kUpdateDelete, kBookmarkTwice };
struct TwiceCase {
  const char *name;
  Twice twice;
};
const TwiceCase kTwice[] = {
    {"UPDATE then UPDATE", Twice::kUpdateUpdate},
    {"UPDATE then DELETE", Twice::kUpdateDelete},
    {"UPDATE_BY_BOOKMARK twice", Twice::kBookmarkTwice},
};

// A cursor over row 1 of a table (id, n), the row's n bound; each change
// sets n.
struct TwiceCursor {
  // `extra`: a further column read and left out of the changes ("" none).
  void Open(kortest::Session *db, const std::string &table, const CursorCase &c,
            SQLULEN concurrency, const std::string &extra = "") {
    db_ = db;
    s = db->KeptStmt();
    ASSERT_TRUE(s);
    ASSERT_NO_FATAL_FAILURE(cursor_attributes(s, c, concurrency));
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
    if (c.bookmarks) {
      ASSERT_EQ(SQLBindCol(s, 0, SQL_C_VARBOOKMARK, &mark, sizeof mark, &mark_len), SQL_SUCCESS);
    }
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, &id, 0, &id_len), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_SLONG, &n, 0, &n_len), SQL_SUCCESS);
    if (!extra.empty()) {
      ASSERT_EQ(SQLBindCol(s, 3, SQL_C_CHAR, more, sizeof more, &more_len), SQL_SUCCESS);
    }
    const std::string sql =
        "SELECT id, n" + (extra.empty() ? "" : ", " + extra) + " FROM " + table + " WHERE id = 1";
    ASSERT_EQ(kortest::Session::Exec(s, sql), SQL_SUCCESS)
        << kortest::first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
        << kortest::first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(id, 1);
  }
  // Sets n to `value` and changes the row (`del`: deletes it).
  SQLRETURN Change(bool bookmark, bool del, int value) {
    n = value;
    n_len = 0;
    id_len = SQL_COLUMN_IGNORE;
    more_len = SQL_COLUMN_IGNORE;
    if (bookmark) return SQLBulkOperations(s, SQL_UPDATE_BY_BOOKMARK);
    return SQLSetPos(s, 1, del ? SQL_DELETE : SQL_UPDATE, SQL_LOCK_NO_CHANGE);
  }
  void Close() {
    if (db_) db_->FreeKept(s);
    db_ = nullptr;
  }
  ~TwiceCursor() { Close(); }

  kortest::Session *db_ = nullptr;
  SQLHSTMT s = nullptr;
  long long mark = 0;
  SQLLEN mark_len = 0;
  SQLINTEGER id = 0, n = 0;
  SQLLEN id_len = 0, n_len = 0;
  char more[64] = "";
  SQLLEN more_len = 0;
  SQLUSMALLINT status = 0;
};

// Another connection's UPDATE of row 1 staged between the cursor's change
// and what follows it in the same call: the change's UPDATE fires a trigger
// that waits at the gate (for the cursor's session only, @kordrv_gate); the
// other connection then asks for the table (LOCK TABLES ... WRITE, which
// waits for the change's statement or transaction), and once the server
// shows it waiting the gate opens. Whatever the cursor reads of the row
// after its change waits behind the other connection's change, unless it
// runs inside the change's own transaction. On InnoDB under autocommit the
// other connection's change is committed before the cursor's next call
// (Finish waits for it); under manual commit it waits for the
// application's commit. On a table without transactions it is made as
// soon as the change's statement is done, between that statement and the
// cursor's reading back of the row, in either mode.
class OtherChange {
 public:
  // `first`: the cursor's first change, run on a thread of its own; `set`:
  // the other connection's assignments.
  void Start(Gate *gate, const std::string &session, const std::string &table,
             std::function<SQLRETURN()> first, const std::string &set = "n = n + 100") {
    gate_ = gate;
    ASSERT_TRUE(gate->Hold()) << "the gate is held by another session";
    held_ = true;
    change_ = std::thread([this, first] { first_rc_ = first(); });
    waited_ = kortest::root_sql_until(
                  "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + session +
                      " AND STATE = 'User lock'",
                  "1") == "1";
    other_ = std::thread([this, table, set] {
      other_said_ = kortest::root_sql("LOCK TABLES " + table + " WRITE; UPDATE " + table + " SET " +
                                      set + " WHERE id = 1; UNLOCK TABLES");
    });
    queued_ = kortest::root_sql_until(
                  "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'LOCK "
                  "TABLES " +
                      table + " WRITE%' AND STATE = 'Waiting for table metadata lock'",
                  "1") == "1";
    gate->Release();
    held_ = false;
    change_.join();
  }
  // The other connection's change is done (under manual commit: after the
  // application's commit).
  void Finish() {
    if (held_) gate_->Release();
    held_ = false;
    if (change_.joinable()) change_.join();
    if (other_.joinable()) other_.join();
  }
  ~OtherChange() { Finish(); }

  SQLRETURN first_rc_ = SQL_ERROR;
  bool waited_ = false, queued_ = false;
  std::string other_said_;

 private:
  Gate *gate_ = nullptr;
  bool held_ = false;
  std::thread change_, other_;
};

// A table (id, n) of the engine, with the gate's trigger; `extra`, a
// further column definition ("" none). Row 1 is set by each case.
std::string TwiceTable(const std::string &table, const std::string &engine,
                       const std::string &extra, const Gate &gate) {
  std::string said = root_sql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                              " (id INT PRIMARY KEY, n INT NOT NULL" +
                              (extra.empty() ? "" : ", " + extra) + ") ENGINE=" + engine);
  if (said.empty())
    said = root_sql("DELIMITER //\nCREATE TRIGGER " + table + "_gate AFTER UPDATE ON " + table +
                    " FOR EACH ROW BEGIN IF @kordrv_gate = 1 THEN SET @kordrv_g = " + gate.Item() +
                    "; END IF; END//\nDELIMITER ;\n");
  return said;
}

// The answer to the cursor's second change: a conflict (01001, the row
// SQL_ROW_ERROR) or the change made (`done`, the row's status).
template <typename Cursor>
void expect_second_change(const Cursor &cur, SQLRETURN second, bool conflict,
                          SQLUSMALLINT done = SQL_ROW_UPDATED) {
  if (conflict) {
    EXPECT_EQ(second, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(kortest::state_of(SQL_HANDLE_STMT, cur.s), "01001");
    EXPECT_EQ(cur.status, SQL_ROW_ERROR);
  } else {
    EXPECT_EQ(second, SQL_SUCCESS) << kortest::first_diag(SQL_HANDLE_STMT, cur.s);
    EXPECT_EQ(cur.status, done);
  }
}

// Every cursor type that changes rows by key, under concurrency by values
// and by row versions (a static cursor has none), each change made through
// SQLSetPos and, where the cursor has bookmarks, by bookmark: f(cursor,
// concurrency, by_bookmark), the case traced.
template <typename F>
void each_keyed_change(F f) {
  for (const CursorCase *c : {&kKeyset, &kDynamic, &kStatic}) {
    for (SQLULEN concurrency : {SQLULEN(SQL_CONCUR_VALUES), SQLULEN(SQL_CONCUR_ROWVER)}) {
      if (c->type == SQL_CURSOR_STATIC && concurrency == SQL_CONCUR_ROWVER) continue;
      for (const bool bookmark : {false, true}) {
        if (bookmark && !c->bookmarks) continue;
        SCOPED_TRACE(std::string(c->name) +
                     (concurrency == SQL_CONCUR_VALUES ? ", values" : ", row versions") +
                     (bookmark ? ", by bookmark" : ""));
        f(*c, concurrency, bookmark);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// Every cursor type that changes rows by key, under concurrency by values
// and by row versions (a static cursor has none), for the cases of kTwice
// it takes (bookmarks: keyset-driven and static), under autocommit and
// (`manual`) manual commit.
template <typename F>
void each_twice(bool manual, F f) {
  for (const CursorCase *c : {&kKeyset, &kDynamic, &kStatic}) {
    for (SQLULEN concurrency : {SQLULEN(SQL_CONCUR_VALUES), SQLULEN(SQL_CONCUR_ROWVER)}) {
      if (c->type == SQL_CURSOR_STATIC && concurrency == SQL_CONCUR_ROWVER) continue;
      for (const TwiceCase &tw : kTwice) {
        if (tw.twice == Twice::kBookmarkTwice && !c->bookmarks) continue;
        for (const bool in_manual : {false, true}) {
          if (in_manual && !manual) continue;
          SCOPED_TRACE(std::string(c->name) +
                       (concurrency == SQL_CONCUR_VALUES ? ", values, " : ", row versions, ") +
                       tw.name + (in_manual ? ", manual commit" : ", autocommit"));
          f(*c, concurrency, tw.twice, in_manual);
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

// The cursor's first change, then another connection's (n + 100) committed
// before the cursor's second change of the row made without a fetch (the
// window between the change and the cursor's reading of what it left, kept
// open by the staging above), under autocommit: the second change is a
// conflict (01001, SQL_ROW_ERROR) and the other connection's change stays;
// under manual commit the other connection's change waits for the
// application's transaction: the second change is no conflict, and the
// other change lands on it after the commit. Keyset-driven, dynamic and
// static cursors, concurrency by values and by row versions, UPDATE then
// UPDATE, UPDATE then DELETE, UPDATE_BY_BOOKMARK twice; on InnoDB, and on
// MyISAM and MEMORY (no transactions: the other connection's change lands
// between the cursor's change and its reading back of the row, under
// either commit mode; the column the cursor wrote no longer holds what it
// wrote, so nothing read is taken for the cursor's own and the second
// change is a conflict).
TEST_P(SetPosShown, AChangeAfterTheCursorsOwnComparesWithWhatItLeft) {
  kortest::make_row_version_table();
  for (const char *engine : {"InnoDB", "MyISAM", "MEMORY"}) {
    const bool innodb = std::string(engine) == "InnoDB";
    const std::string t = "kortest.shown_2_" + suffix_;
    ASSERT_EQ(TwiceTable(t, engine, "", gate_), "");
    ASSERT_EQ(db_.Exec("SET @kordrv_gate = 1"), SQL_SUCCESS) << db_.Diag();
    each_twice(true, [&](const CursorCase &c, SQLULEN concurrency, Twice twice, bool manual) {
      SCOPED_TRACE(engine);
      ASSERT_EQ(root_sql("REPLACE INTO " + t + " VALUES (1, 0)"), "");
      ASSERT_NO_FATAL_FAILURE(Commit(manual ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON));
      TwiceCursor cur;
      ASSERT_NO_FATAL_FAILURE(cur.Open(&db_, t, c, concurrency));
      const bool bookmark = twice == Twice::kBookmarkTwice;
      OtherChange other;
      ASSERT_NO_FATAL_FAILURE(
          other.Start(&gate_, session_, t, [&] { return cur.Change(bookmark, false, 1); }));
      EXPECT_TRUE(other.waited_) << "the cursor's change never waited at the gate";
      EXPECT_TRUE(other.queued_) << "the other connection never waited for the change";
      EXPECT_EQ(other.first_rc_, SQL_SUCCESS) << kortest::first_diag(SQL_HANDLE_STMT, cur.s);
      EXPECT_EQ(cur.status, SQL_ROW_UPDATED);
      // The other connection's change waits for the application's commit
      // only on InnoDB under manual commit.
      const bool waits = innodb && manual;
      if (!waits) other.Finish();
      const bool del = twice == Twice::kUpdateDelete;
      const SQLRETURN second = cur.Change(bookmark, del, 2);
      if (waits) {
        EXPECT_EQ(second, SQL_SUCCESS) << kortest::first_diag(SQL_HANDLE_STMT, cur.s);
        EXPECT_EQ(cur.status, del ? SQL_ROW_DELETED : SQL_ROW_UPDATED);
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS);
        other.Finish();
        EXPECT_EQ(other.other_said_, "");
        EXPECT_EQ(root_sql("SELECT IFNULL((SELECT n FROM " + t + " WHERE id = 1), 'gone')"),
                  del ? "gone" : "102");
      } else {
        EXPECT_EQ(second, SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(kortest::state_of(SQL_HANDLE_STMT, cur.s), "01001");
        EXPECT_EQ(cur.status, SQL_ROW_ERROR);
        if (manual) {
          EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS);
        }
        EXPECT_EQ(other.other_said_, "");
        EXPECT_EQ(root_sql("SELECT n FROM " + t + " WHERE id = 1"), "101");
      }
    });
    ASSERT_NO_FATAL_FAILURE(Commit(SQL_AUTOCOMMIT_ON));
    root_sql("DROP TABLE IF EXISTS " + t);
  }
}

// The cursor's own change is no conflict for its next change made without
// a fetch, also when the server set a column of the row in it (a
// TIMESTAMP(6) the application leaves to the server, ON UPDATE
// CURRENT_TIMESTAMP(6): a new value at every change), under autocommit and
// manual commit, on every cursor type and form of the case table above.
TEST_P(SetPosShown, TheCursorsOwnChangeIsNoConflictForItsNext) {
  kortest::make_row_version_table();
  const std::string t = "kortest.shown_3_" + suffix_;
  ASSERT_EQ(TwiceTable(t, "InnoDB",
                       "ts TIMESTAMP(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6) ON UPDATE "
                       "CURRENT_TIMESTAMP(6)",
                       gate_),
            "");
  each_twice(true, [&](const CursorCase &c, SQLULEN concurrency, Twice twice, bool manual) {
    ASSERT_EQ(root_sql("REPLACE INTO " + t + " (id, n) VALUES (1, 0)"), "");
    ASSERT_NO_FATAL_FAILURE(Commit(manual ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON));
    TwiceCursor cur;
    ASSERT_NO_FATAL_FAILURE(cur.Open(&db_, t, c, concurrency, "ts"));
    const bool bookmark = twice == Twice::kBookmarkTwice;
    const bool del = twice == Twice::kUpdateDelete;
    EXPECT_EQ(cur.Change(bookmark, false, 1), SQL_SUCCESS)
        << kortest::first_diag(SQL_HANDLE_STMT, cur.s);
    EXPECT_EQ(cur.Change(bookmark, del, 2), SQL_SUCCESS)
        << kortest::first_diag(SQL_HANDLE_STMT, cur.s);
    EXPECT_EQ(cur.status, del ? SQL_ROW_DELETED : SQL_ROW_UPDATED);
    if (manual) {
      EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS);
    }
    EXPECT_EQ(root_sql("SELECT IFNULL((SELECT n FROM " + t + " WHERE id = 1), 'gone')"),
              del ? "gone" : "2");
  });
  ASSERT_NO_FATAL_FAILURE(Commit(SQL_AUTOCOMMIT_ON));
  root_sql("DROP TABLE IF EXISTS " + t);
}

// On a table without transactions (MyISAM, MEMORY) nothing keeps another
// connection out of the row between the cursor's change and its reading of
// what the change left: the row is read back at once and taken for what
// the change left, since the column the change wrote holds what it wrote;
// the cursor's own change is no conflict for its next change made without
// a fetch. Another connection's change committed between the two calls is
// a conflict (01001, SQL_ROW_ERROR) and stays. Every cursor type, by values
// and by row versions, every pair of changes of the case table, autocommit
// and manual commit.
TEST_P(SetPosShown, WithoutTransactionsTheCursorsOwnChangeIsNoConflictForItsNext) {
  kortest::make_row_version_table();
  const std::string t = "kortest.shown_4_" + suffix_;
  for (const char *engine : {"MyISAM", "MEMORY"}) {
    ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                       " (id INT PRIMARY KEY, n INT NOT NULL) ENGINE=" + engine),
              "");
    for (const bool other : {false, true}) {
      each_twice(true, [&](const CursorCase &c, SQLULEN concurrency, Twice twice, bool manual) {
        SCOPED_TRACE(std::string(engine) +
                     (other ? ", another connection's change between the calls" : ""));
        ASSERT_EQ(root_sql("REPLACE INTO " + t + " VALUES (1, 0)"), "");
        ASSERT_NO_FATAL_FAILURE(Commit(manual ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON));
        TwiceCursor cur;
        ASSERT_NO_FATAL_FAILURE(cur.Open(&db_, t, c, concurrency));
        const bool bookmark = twice == Twice::kBookmarkTwice;
        const bool del = twice == Twice::kUpdateDelete;
        EXPECT_EQ(cur.Change(bookmark, false, 1), SQL_SUCCESS)
            << kortest::first_diag(SQL_HANDLE_STMT, cur.s);
        EXPECT_EQ(cur.status, SQL_ROW_UPDATED);
        if (other) {
          ASSERT_EQ(root_sql("UPDATE " + t + " SET n = n + 100 WHERE id = 1"), "");
        }
        const SQLRETURN second = cur.Change(bookmark, del, 2);
        expect_second_change(cur, second, other, del ? SQL_ROW_DELETED : SQL_ROW_UPDATED);
        if (manual) {
          EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS);
        }
        EXPECT_EQ(root_sql("SELECT IFNULL((SELECT n FROM " + t + " WHERE id = 1), 'gone')"),
                  other ? "101"
                  : del ? "gone"
                        : "2");
      });
    }
  }
  ASSERT_NO_FATAL_FAILURE(Commit(SQL_AUTOCOMMIT_ON));
  root_sql("DROP TABLE IF EXISTS " + t);
}

// A static cursor on MyISAM shows, when it fetches its row again after its
// own change, the row as its execution read it (its cache; a change does
// not refresh it), and holds the row to what its change left: its next
// change is no conflict, another connection's change since is (01001, and
// it stays), by values as on a table with transactions.
TEST_P(SetPosShown, WithoutTransactionsAStaticCursorHoldsItsRowToWhatItsChangeLeft) {
  const std::string t = "kortest.shown_7_" + suffix_;
  ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                     " (id INT PRIMARY KEY, n INT NOT NULL) ENGINE=MyISAM"),
            "");
  for (const bool other : {false, true}) {
    SCOPED_TRACE(other ? "another connection's change" : "the cursor's own");
    ASSERT_EQ(root_sql("REPLACE INTO " + t + " VALUES (1, 0)"), "");
    TwiceCursor cur;
    ASSERT_NO_FATAL_FAILURE(cur.Open(&db_, t, kStatic, SQL_CONCUR_VALUES));
    EXPECT_EQ(cur.Change(false, false, 1), SQL_SUCCESS)
        << kortest::first_diag(SQL_HANDLE_STMT, cur.s);
    ASSERT_EQ(SQLFetchScroll(cur.s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
        << kortest::first_diag(SQL_HANDLE_STMT, cur.s);
    EXPECT_EQ(cur.n, 0) << "the row as the execution read it";
    EXPECT_EQ(cur.status, SQL_ROW_SUCCESS);
    if (other) {
      ASSERT_EQ(root_sql("UPDATE " + t + " SET n = n + 100 WHERE id = 1"), "");
    }
    const SQLRETURN second = cur.Change(false, false, 2);
    expect_second_change(cur, second, other);
    EXPECT_EQ(root_sql("SELECT n FROM " + t + " WHERE id = 1"), other ? "101" : "2");
  }
  root_sql("DROP TABLE IF EXISTS " + t);
}

// A cursor over row 1 of a table (id, n, v, w): the text columns v and w
// bound; each change sets the ones it names and leaves the others out.
struct TextCursor {
  void Open(kortest::Session *db, const std::string &table, const CursorCase &c,
            SQLULEN concurrency) {
    db_ = db;
    s = db->KeptStmt();
    ASSERT_TRUE(s);
    ASSERT_NO_FATAL_FAILURE(cursor_attributes(s, c, concurrency));
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
    if (c.bookmarks) {
      ASSERT_EQ(SQLBindCol(s, 0, SQL_C_VARBOOKMARK, &mark, sizeof mark, &mark_len), SQL_SUCCESS);
    }
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, &id, 0, &id_len), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, v, sizeof v, &v_len), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 3, SQL_C_CHAR, w, sizeof w, &w_len), SQL_SUCCESS);
    ASSERT_EQ(kortest::Session::Exec(s, "SELECT id, v, w FROM " + table + " WHERE id = 1"),
              SQL_SUCCESS)
        << kortest::first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
        << kortest::first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(id, 1);
  }
  // Sets v (`column` 'v') or w to `value` and updates the row.
  SQLRETURN Change(bool bookmark, char column, const std::string &value) {
    id_len = SQL_COLUMN_IGNORE;
    v_len = w_len = SQL_COLUMN_IGNORE;
    char *buf = column == 'v' ? v : w;
    snprintf(buf, sizeof v, "%s", value.c_str());
    (column == 'v' ? v_len : w_len) = SQL_NTS;
    if (bookmark) return SQLBulkOperations(s, SQL_UPDATE_BY_BOOKMARK);
    return SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
  }
  ~TextCursor() {
    if (db_) db_->FreeKept(s);
  }

  kortest::Session *db_ = nullptr;
  SQLHSTMT s = nullptr;
  long long mark = 0;
  SQLLEN mark_len = 0;
  SQLINTEGER id = 0;
  SQLLEN id_len = 0, v_len = 0, w_len = 0;
  char v[32] = "", w[32] = "";
  SQLUSMALLINT status = 0;
};

// On MyISAM another connection changes the row between the cursor's UPDATE
// and its reading back of the row (the staging above). A change of a
// column the cursor wrote is never taken for the cursor's own, even when
// it changes letter case or trailing blanks alone: the second change is a
// conflict (01001, SQL_ROW_ERROR) and the other connection's value stays.
// A change of a column the cursor did not write is a conflict at its next
// change too, whether that change writes the column or not (the row is
// held to the value it had when the cursor changed it). What is left: the
// other connection writes exactly the value the cursor wrote, and nothing
// is lost. Keyset-driven, dynamic and static cursors, by values and by row
// versions, SQLSetPos(SQL_UPDATE) and SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK).
TEST_P(SetPosShown, WithoutTransactionsAChangeBetweenTheUpdateAndItsReadingIsAnothers) {
  kortest::make_row_version_table();
  const std::string t = "kortest.shown_5_" + suffix_;
  ASSERT_EQ(TwiceTable(t, "MyISAM", "v VARCHAR(20) NOT NULL, w VARCHAR(20) NOT NULL", gate_), "");
  ASSERT_EQ(db_.Exec("SET @kordrv_gate = 1"), SQL_SUCCESS) << db_.Diag();
  struct Case {
    const char *what;
    const char *other;  // the other connection's assignment
    char second;        // the column the second change writes
    bool conflict;
    const char *row;  // v and w afterwards
  } cases[] = {
      {"letter case of the column written", "v = 'MINE'", 'v', true, "[MINE][b]"},
      {"trailing blank of the column written", "v = 'mine '", 'v', true, "[mine ][b]"},
      {"a column not written, then the column written", "w = 'theirs'", 'v', true,
       "[mine][theirs]"},
      {"a column not written, then that column", "w = 'theirs'", 'w', true, "[mine][theirs]"},
      {"the value written, written again", "v = 'mine'", 'v', false, "[again][b]"},
  };
  const std::string row = "SELECT CONCAT('[', v, '][', w, ']') FROM " + t + " WHERE id = 1";
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    each_keyed_change([&](const CursorCase &c, SQLULEN concurrency, bool bookmark) {
      ASSERT_EQ(root_sql("REPLACE INTO " + t + " VALUES (1, 0, 'a', 'b')"), "");
      TextCursor cur;
      ASSERT_NO_FATAL_FAILURE(cur.Open(&db_, t, c, concurrency));
      OtherChange other;
      ASSERT_NO_FATAL_FAILURE(other.Start(
          &gate_, session_, t, [&] { return cur.Change(bookmark, 'v', "mine"); }, k.other));
      EXPECT_TRUE(other.waited_) << "the cursor's change never waited at the gate";
      EXPECT_TRUE(other.queued_) << "the other connection never waited for the change";
      EXPECT_EQ(other.first_rc_, SQL_SUCCESS) << kortest::first_diag(SQL_HANDLE_STMT, cur.s);
      other.Finish();
      EXPECT_EQ(other.other_said_, "");
      const SQLRETURN second = cur.Change(bookmark, k.second, "again");
      expect_second_change(cur, second, k.conflict);
      EXPECT_EQ(root_sql(row), k.row);
    });
    if (HasFatalFailure()) break;
  }
  root_sql("DROP TABLE IF EXISTS " + t);
}

// On MyISAM another connection writes, between the cursor's UPDATE and its
// reading back of the row, a value the column stores otherwise than the
// cursor's but near it: a DOUBLE in fifteen digits beside the cursor's
// seventeen, a DATETIME(3) one thousandth of a second from the cursor's
// (a fraction beyond the column's digits is refused before it is sent), an
// ENUM member that differs from the cursor's by letter case alone under a
// collation that tells case apart. What the reading finds is not exactly
// what the cursor wrote: the row keeps nothing, so the cursor's next
// change of the column is a conflict (01001, SQL_ROW_ERROR) and the other
// connection's value stays. Without the other connection's change the
// cursor's own value is taken and its next change goes through.
// Keyset-driven, dynamic and static cursors, by values and by row
// versions, SQLSetPos(SQL_UPDATE) and
// SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK).
TEST_P(SetPosShown, WithoutTransactionsOnlyTheValueWrittenExactlyIsTheCursorsOwn) {
  kortest::make_row_version_table();
  const std::string t = "kortest.shown_8_" + suffix_;
  struct Case {
    const char *what;
    const char *column;  // v's definition
    const char *first;   // v before the changes
    const char *mine;    // the cursor's first change of v
    const char *other;   // the other connection's assignment
    const char *again;   // the cursor's second change of v
    const char *theirs;  // v as the other connection leaves it
    bool own_kept;       // the cursor's own value alone is taken
  } cases[] = {
      {"a DOUBLE in fifteen digits", "v DOUBLE NOT NULL", "0", "1.2345678901234567",
       "v = 1.23456789012346", "2", "1.23456789012346", true},
      {"a DATETIME(3) fraction", "v DATETIME(3) NOT NULL", "'2000-01-01'",
       "2020-01-02 03:04:05.678", "v = '2020-01-02 03:04:05.679'", "2021-01-01 00:00:00.000",
       "2020-01-02 03:04:05.679", true},
      {"an ENUM under a collation that tells case apart",
       "v ENUM('a', 'A', 'b') CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL", "'b'", "a",
       "v = 'A'", "b", "A", true},
  };
  ASSERT_EQ(db_.Exec("SET @kordrv_gate = 1"), SQL_SUCCESS) << db_.Diag();
  for (const Case &k : cases) {
    ASSERT_EQ(TwiceTable(t, "MyISAM", std::string(k.column) + ", w VARCHAR(20) NOT NULL", gate_),
              "");
    const std::string value = "SELECT v FROM " + t + " WHERE id = 1";
    for (const bool other : {true, false}) {
      SCOPED_TRACE(std::string(k.what) +
                   (other ? ", another connection's change between" : ", the cursor's own"));
      each_keyed_change([&](const CursorCase &c, SQLULEN concurrency, bool bookmark) {
        ASSERT_EQ(root_sql("REPLACE INTO " + t + " VALUES (1, 0, " + k.first + ", 'b')"), "");
        TextCursor cur;
        ASSERT_NO_FATAL_FAILURE(cur.Open(&db_, t, c, concurrency));
        if (other) {
          OtherChange change;
          ASSERT_NO_FATAL_FAILURE(change.Start(
              &gate_, session_, t, [&] { return cur.Change(bookmark, 'v', k.mine); }, k.other));
          EXPECT_TRUE(change.waited_) << "the cursor's change never waited at the gate";
          EXPECT_TRUE(change.queued_) << "the other connection never waited for the change";
          EXPECT_EQ(change.first_rc_, SQL_SUCCESS) << kortest::first_diag(SQL_HANDLE_STMT, cur.s);
          change.Finish();
          EXPECT_EQ(change.other_said_, "");
          ASSERT_EQ(root_sql(value), k.theirs);
        } else {
          ASSERT_EQ(db_.Exec("SET @kordrv_gate = 0"), SQL_SUCCESS) << db_.Diag();
          EXPECT_EQ(cur.Change(bookmark, 'v', k.mine), SQL_SUCCESS)
              << kortest::first_diag(SQL_HANDLE_STMT, cur.s);
          ASSERT_EQ(db_.Exec("SET @kordrv_gate = 1"), SQL_SUCCESS) << db_.Diag();
        }
        const SQLRETURN second = cur.Change(bookmark, 'v', k.again);
        expect_second_change(cur, second, other || !k.own_kept);
        if (other) {
          EXPECT_EQ(root_sql(value), k.theirs);
        } else if (k.own_kept) {
          EXPECT_EQ(root_sql(value), k.again);
        }
      });
      if (HasFatalFailure()) break;
    }
    if (HasFatalFailure()) break;
  }
  root_sql("DROP TABLE IF EXISTS " + t);
}

// UPDATE ... WHERE CURRENT OF twice without a fetch, on MyISAM: the row is
// read back after the first and held to what its assignments wrote (a
// literal, a parameter marker), so the second is no conflict; another
// connection's change between the two statements, or between the first
// one's UPDATE and its reading back (letter case alone), is a conflict
// (01001) and stays. An assignment of an expression writes what no reading
// can be held to: the next change is a conflict until the row is fetched
// again. Keyset-driven, dynamic and static cursors, by values and by row
// versions.
TEST_P(SetPosShown, WithoutTransactionsWhereCurrentOfTwice) {
  kortest::make_row_version_table();
  const std::string t = "kortest.shown_6_" + suffix_;
  ASSERT_EQ(TwiceTable(t, "MyISAM", "v VARCHAR(20)", gate_), "");
  ASSERT_EQ(db_.Exec("SET @kordrv_gate = 1"), SQL_SUCCESS) << db_.Diag();
  enum class Other { kNone, kBetween, kInside };
  struct Case {
    const char *what;
    const char *first, *second;  // the assignments (a marker takes 7)
    Other other;                 // the other connection sets v = 'MINE'
    bool conflict;
    const char *row;  // n and v afterwards
  } cases[] = {
      {"literals", "n = 1, v = 'it''s'", "n = 2", Other::kNone, false, "2 it's"},
      {"a parameter", "n = ?", "n = 2, v = ?", Other::kNone, false, "2 7"},
      {"a negative number, a string", "n = -3", "v = 'x'", Other::kNone, false, "-3 x"},
      {"NULL", "v = NULL, n = 4", "n = 5", Other::kNone, false, "5"},
      {"another connection's change between the two", "v = 'mine'", "n = 2", Other::kBetween, true,
       "0 MINE"},
      {"another connection's change inside the first", "v = 'mine'", "n = 2", Other::kInside, true,
       "0 MINE"},
      {"an expression", "n = n + 1", "n = 5", Other::kNone, true, "1 a"},
  };
  for (const Case &k : cases) {
    for (const CursorCase *c : {&kKeyset, &kDynamic, &kStatic}) {
      for (SQLULEN concurrency : {SQLULEN(SQL_CONCUR_VALUES), SQLULEN(SQL_CONCUR_ROWVER)}) {
        if (c->type == SQL_CURSOR_STATIC && concurrency == SQL_CONCUR_ROWVER) continue;
        SCOPED_TRACE(std::string(k.what) + ", " + c->name +
                     (concurrency == SQL_CONCUR_VALUES ? ", values" : ", row versions"));
        ASSERT_EQ(root_sql("REPLACE INTO " + t + " VALUES (1, 0, 'a')"), "");
        SQLHSTMT s = db_.KeptStmt(), u = db_.KeptStmt();
        ASSERT_TRUE(s && u);
        ASSERT_NO_FATAL_FAILURE(cursor_attributes(s, *c, concurrency));
        ASSERT_EQ(SQLSetCursorName(s, (SQLCHAR *)"cur_twice", SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(kortest::Session::Exec(s, "SELECT id, n, v FROM " + t + " WHERE id = 1"),
                  SQL_SUCCESS)
            << kortest::first_diag(SQL_HANDLE_STMT, s);
        ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
            << kortest::first_diag(SQL_HANDLE_STMT, s);
        SQLINTEGER seven = 7;
        char text[] = "7";
        SQLLEN text_len = SQL_NTS;
        auto update = [&](const char *set) {
          // A marker takes 7: an INTEGER for n, a text for v.
          SQLFreeStmt(u, SQL_RESET_PARAMS);
          if (strstr(set, "v = ?")) {
            SQLBindParameter(u, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text,
                             sizeof text, &text_len);
          } else if (strchr(set, '?')) {
            SQLBindParameter(u, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &seven, 0,
                             nullptr);
          }
          return kortest::Session::ExecAfterClose(
              u, "UPDATE " + t + " SET " + set + " WHERE CURRENT OF cur_twice");
        };
        OtherChange other;
        if (k.other == Other::kInside) {
          ASSERT_NO_FATAL_FAILURE(other.Start(
              &gate_, session_, t, [&] { return update(k.first); }, "v = 'MINE'"));
          EXPECT_TRUE(other.waited_) << "the cursor's change never waited at the gate";
          EXPECT_TRUE(other.queued_) << "the other connection never waited for the change";
          EXPECT_EQ(other.first_rc_, SQL_SUCCESS) << kortest::first_diag(SQL_HANDLE_STMT, u);
          other.Finish();
          EXPECT_EQ(other.other_said_, "");
        } else {
          EXPECT_EQ(update(k.first), SQL_SUCCESS) << kortest::first_diag(SQL_HANDLE_STMT, u);
        }
        if (k.other == Other::kBetween) {
          ASSERT_EQ(root_sql("UPDATE " + t + " SET v = 'MINE' WHERE id = 1"), "");
        }
        const SQLRETURN second = update(k.second);
        if (k.conflict) {
          EXPECT_EQ(second, SQL_ERROR);
          EXPECT_EQ(kortest::state_of(SQL_HANDLE_STMT, u), "01001");
        } else {
          EXPECT_EQ(second, SQL_SUCCESS) << kortest::first_diag(SQL_HANDLE_STMT, u);
        }
        EXPECT_EQ(root_sql("SELECT CONCAT_WS(' ', n, v) FROM " + t + " WHERE id = 1"), k.row);
        db_.FreeKept(u);
        db_.FreeKept(s);
      }
    }
  }
  root_sql("DROP TABLE IF EXISTS " + t);
}

// Under autocommit the cursor's change of a row and its reading of what the
// change left run in a transaction of their own, which reads the row
// changed alone: at SERIALIZABLE (every plain reading in a transaction a
// locking one) another connection's lock on the row beside it in the
// rowset is never waited for. The change answers at once and is committed
// when the call returns; its next change compares with what it left.
TEST_P(SetPosShown, AChangeReadsOnlyItsOwnRowAgain) {
  const std::string t = "kortest.shown_unread_" + suffix_;
  ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                     " (id INT PRIMARY KEY, n INT NOT NULL) ENGINE=InnoDB; INSERT INTO " + t +
                     " VALUES (1, 0), (2, 0)"),
            "");
  ASSERT_EQ(db_.Exec("SET SESSION TRANSACTION ISOLATION LEVEL SERIALIZABLE"), SQL_SUCCESS)
      << db_.Diag();
  ASSERT_EQ(db_.Exec("SET SESSION innodb_lock_wait_timeout = 1"), SQL_SUCCESS) << db_.Diag();
  SQLHSTMT s = db_.KeptStmt();
  ASSERT_TRUE(s);
  ASSERT_NO_FATAL_FAILURE(cursor_attributes(s, kKeyset, SQL_CONCUR_VALUES));
  SQLUSMALLINT status[2] = {0, 0};
  SQLINTEGER id[2] = {0, 0}, n[2] = {0, 0};
  SQLLEN id_len[2] = {0, 0}, n_len[2] = {0, 0};
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, id, 0, id_len), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(s, 2, SQL_C_SLONG, n, 0, n_len), SQL_SUCCESS);
  ASSERT_EQ(kortest::Session::Exec(s, "SELECT id, n FROM " + t), SQL_SUCCESS)
      << kortest::first_diag(SQL_HANDLE_STMT, s);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
      << kortest::first_diag(SQL_HANDLE_STMT, s);
  ASSERT_EQ(id[0], 1);
  ASSERT_EQ(id[1], 2);
  kortest::Session other;
  ASSERT_EQ(other.Open(std::get<0>(GetParam())), "");
  ASSERT_EQ(SQLSetConnectAttr(other.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  ASSERT_EQ(other.Value("SELECT n FROM " + t + " WHERE id = 2 FOR UPDATE"), "0");
  id_len[0] = id_len[1] = SQL_COLUMN_IGNORE;
  n[0] = 1;
  const SQLRETURN rc = SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
  EXPECT_EQ(rc, SQL_SUCCESS) << kortest::first_diag(SQL_HANDLE_STMT, s);
  EXPECT_EQ(status[0], SQL_ROW_UPDATED);
  EXPECT_EQ(root_sql("SELECT n FROM " + t + " WHERE id = 1"), "1");
  // A second change without a fetch compares with what the first left.
  n[0] = 2;
  EXPECT_EQ(SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
      << kortest::first_diag(SQL_HANDLE_STMT, s);
  EXPECT_EQ(root_sql("SELECT n FROM " + t + " WHERE id = 1"), "2");
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, other.dbc, SQL_ROLLBACK), SQL_SUCCESS);
  other.Close();
  db_.FreeKept(s);
  root_sql("DROP TABLE IF EXISTS " + t);
}

INSTANTIATE_TEST_SUITE_P(BothLibrariesEveryMode, SetPosShown,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kModes)),
                         kortest::ParamName());

}  // namespace
