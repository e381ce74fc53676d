// Changes of several rows through a keyset-driven cursor whose failure
// ends the application's transaction, through unixODBC, both libraries: a
// deadlock that a second connection stages (the server rolls the
// transaction back), and a connection killed while a row waits for a lock.
// No further row is sent; the call answers SQL_ERROR with that row's state
// first; no row is reported changed that the server undid; the rows-fetched
// buffer and SQLRowCount count the rows that stayed changed. The table is
// read back after the application's COMMIT, and its next transaction
// works. After a lost connection nothing logs in a new session behind the
// application (the server's general log).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::first_diag;
using kortest::has_state;
using kortest::root_sql;

constexpr int kRows = 3;

// How the rows are changed: rows 1 to 3 of the rowset (or their
// bookmarks); an add inserts rows 11 to 13.
enum class Call { kUpdate, kDelete, kBulkAdd, kBulkUpdate, kBulkDelete };
struct CallCase {
  const char *name;
  Call call;
  SQLUSMALLINT done;  // the status of a row changed
};
const CallCase kCalls[] = {
    {"SQLSetPos(0, SQL_UPDATE)", Call::kUpdate, SQL_ROW_UPDATED},
    {"SQLSetPos(0, SQL_DELETE)", Call::kDelete, SQL_ROW_DELETED},
    {"SQLBulkOperations(SQL_ADD)", Call::kBulkAdd, SQL_ROW_ADDED},
    {"SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK)", Call::kBulkUpdate, SQL_ROW_UPDATED},
    {"SQLBulkOperations(SQL_DELETE_BY_BOOKMARK)", Call::kBulkDelete, SQL_ROW_DELETED},
};

// The login the changing connection uses, of this process alone: the
// server's general log tells its sessions from everyone else's.
std::string user() { return "kor_txn_" + std::to_string(getpid()); }

class SetPosTxn : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::enable_general_log();
    for (const char *host : {"%", "localhost", "127.0.0.1"}) {
      const std::string account = "'" + user() + "'@'" + host + "'";
      root_sql("DROP USER IF EXISTS " + account + "; CREATE USER " + account +
               " IDENTIFIED BY 'txn-pw'; GRANT ALL ON kortest.* TO " + account);
    }
  }
  static void TearDownTestSuite() {
    for (const auto &lib : kortest::drivers())
      root_sql("DROP TABLE IF EXISTS " + Table(lib) + ", " + Table(lib) + "_side");
    for (const char *host : {"%", "localhost", "127.0.0.1"})
      root_sql("DROP USER IF EXISTS '" + user() + "'@'" + host + "'");
  }
  static std::string Table(const DriverLib &lib) {
    return "kortest.rc_" + lib.name + "_" + std::to_string(getpid());
  }
  std::string T() const { return Table(GetParam()); }
  void TearDown() override {
    other_.Close();
    db_.Close();
  }

  // Rows 1 to 4, and a table the other connection fills.
  void Fill() {
    ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + T() + ", " + T() + "_side; CREATE TABLE " + T() +
                       " (id INT PRIMARY KEY, v VARCHAR(20), u INT UNIQUE) ENGINE=InnoDB; "
                       "INSERT INTO " +
                       T() + " VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3), (4, 'd', 4); " +
                       "CREATE TABLE " + T() + "_side (n INT) ENGINE=InnoDB"),
              "");
  }
  // The changing connection: under manual commit two rows of its own first
  // (its earlier work); a keyset-driven cursor with concurrency by values,
  // rowsets of three rows with their statuses and the rows fetched,
  // bookmarks, on SELECT id, v, u ... WHERE id < 10, its first rowset
  // fetched.
  void Open(bool manual) {
    ASSERT_EQ(db_.Open(GetParam(), "UID=" + user() + ";PWD={txn-pw}"), "");
    manual_ = manual;
    ASSERT_EQ(db_.Exec("SET SESSION innodb_lock_wait_timeout = 30"), SQL_SUCCESS) << db_.Diag();
    session_ = db_.Value("SELECT CONNECTION_ID()");
    if (manual) {
      ASSERT_EQ(SQLSetConnectAttr(db_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
                SQL_SUCCESS);
      ASSERT_EQ(db_.ExecAfterClose("INSERT INTO " + T() + " VALUES (5, 'e', 5), (6, 'f', 6)"),
                SQL_SUCCESS)
          << db_.Diag();
    }
    SQLHSTMT s = db_.stmt;
    ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRows, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 0, SQL_C_VARBOOKMARK, marks_, sizeof marks_[0], mark_lens_),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, ids_, 0, id_lens_), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, values_, sizeof values_[0], value_lens_), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 3, SQL_C_SLONG, uniques_, 0, unique_lens_), SQL_SUCCESS);
    ASSERT_EQ(db_.Exec("SELECT id, v, u FROM " + T() + " WHERE id < 10 ORDER BY id"), SQL_SUCCESS)
        << db_.Diag();
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << db_.Diag();
    ASSERT_EQ(ids_[2], 3);
  }
  // Turns autocommit off on the open connection, does earlier work of the
  // application's in the transaction (an InnoDB insert into the side table)
  // and reads the first rowset again.
  void ManualWithEarlierWork() {
    ASSERT_EQ(SQLSetConnectAttr(db_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS);
    manual_ = true;
    ASSERT_EQ(db_.ExecAfterClose("INSERT INTO " + T() + "_side VALUES (7)"), SQL_SUCCESS)
        << db_.Diag();
    ASSERT_EQ(db_.ExecAfterClose("SELECT id, v, u FROM " + T() + " WHERE id < 10 ORDER BY id"),
              SQL_SUCCESS)
        << db_.Diag();
    ASSERT_EQ(SQLFetchScroll(db_.stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << db_.Diag();
  }
  // The other connection, a bigger transaction than the changing one's (so
  // that the server picks the changing one as a deadlock's victim), holds
  // row `held` (for an add: inserts row 12, which the add's second row
  // waits for).
  void Hold(Call call, int held) {
    ASSERT_EQ(other_.Open(GetParam(), "NRSSL=YES"), "");
    ASSERT_EQ(SQLSetConnectAttr(other_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS);
    ASSERT_EQ(other_.Exec("SET SESSION innodb_lock_wait_timeout = 30"), SQL_SUCCESS);
    ASSERT_EQ(
        other_.ExecAfterClose("INSERT INTO " + T() + "_side SELECT seq FROM kortest.seq_1_to_50"),
        SQL_SUCCESS)
        << other_.Diag();
    if (call == Call::kBulkAdd) {
      ASSERT_EQ(other_.ExecAfterClose("INSERT INTO " + T() + " VALUES (12, 'o', 112)"), SQL_SUCCESS)
          << other_.Diag();
    } else {
      ASSERT_EQ(other_.Value("SELECT id FROM " + T() + " WHERE id = " + std::to_string(held) +
                             " FOR UPDATE"),
                std::to_string(held));
    }
  }
  // New values for rows 1 to 3 (an add: rows 11 to 13); with `duplicate`
  // row 2's u is row 4's.
  void NewValues(Call call, bool duplicate) {
    for (int i = 0; i < kRows; i++) {
      const int id = call == Call::kBulkAdd ? 11 + i : 1 + i;
      ids_[i] = id;
      id_lens_[i] = call == Call::kBulkAdd ? 0 : SQL_COLUMN_IGNORE;
      std::snprintf(values_[i], sizeof values_[i], "x%d", id);
      value_lens_[i] = SQL_NTS;
      uniques_[i] = duplicate && i == 1 ? 4 : id;
      unique_lens_[i] = 0;
      marks_[i] = i + 1;
      mark_lens_[i] = sizeof marks_[i];
    }
  }
  SQLRETURN Change(Call call) {
    SQLHSTMT s = db_.stmt;
    switch (call) {
      case Call::kUpdate: return SQLSetPos(s, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
      case Call::kDelete: return SQLSetPos(s, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE);
      case Call::kBulkAdd: return SQLBulkOperations(s, SQL_ADD);
      case Call::kBulkUpdate: return SQLBulkOperations(s, SQL_UPDATE_BY_BOOKMARK);
      case Call::kBulkDelete: return SQLBulkOperations(s, SQL_DELETE_BY_BOOKMARK);
    }
    return SQL_ERROR;
  }
  // Waits until the changing connection waits for a lock: a statement of
  // the call's that runs on and on (the rows before the held one take
  // milliseconds; a lock wait read in the optimizer's statistics step is
  // not in the server's list of lock waits). `verb`: the statement that
  // waits when it is not the call's own (a trigger's).
  bool LockWait(Call call, const char *verb = nullptr) {
    if (!verb)
      verb = call == Call::kBulkAdd                               ? "INSERT"
             : call == Call::kDelete || call == Call::kBulkDelete ? "DELETE"
                                                                  : "UPDATE";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      if (root_sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + session_ +
                   " AND COMMAND <> 'Sleep' AND INFO LIKE '" + verb + "%' AND TIME_MS > 300") ==
          "1")
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // The call, while another thread waits for the changing connection's
  // lock wait and then runs `then`.
  template <typename Then>
  SQLRETURN ChangeWhileWaiting(Call call, Then then, const char *verb = nullptr) {
    bool waited = false;
    std::thread other([&] {
      waited = LockWait(call, verb);
      then();
    });
    const SQLRETURN rc = Change(call);
    other.join();
    EXPECT_TRUE(waited) << "the change never waited for the held row";
    return rc;
  }
  SQLLEN RowCount() {
    SQLLEN n = -1;
    EXPECT_EQ(SQLRowCount(db_.stmt, &n), SQL_SUCCESS);
    return n;
  }
  std::string Rows() {
    return root_sql("SELECT GROUP_CONCAT(id, ':', v, ':', u ORDER BY id SEPARATOR ' ') FROM " +
                    T());
  }
  // The sessions the changing login opened, as the general log shows them.
  std::string Logins() {
    return kortest::login_log(user(), "COUNT(*)",
                              "command_type = 'Connect' AND argument LIKE '" + user() + "@%'");
  }
  // The application's next transaction works.
  void NextTransactionWorks(const std::string &before) {
    ASSERT_EQ(db_.ExecAfterClose("INSERT INTO " + T() + " VALUES (20, 't', 20)"), SQL_SUCCESS)
        << db_.Diag();
    if (manual_) {
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS) << db_.ConnState();
    }
    EXPECT_EQ(Rows(), before + " 20:t:20");
  }

  kortest::Session db_, other_;
  bool manual_ = false;
  std::string session_;
  long long marks_[kRows] = {};
  SQLLEN mark_lens_[kRows] = {};
  SQLINTEGER ids_[kRows] = {}, uniques_[kRows] = {};
  SQLLEN id_lens_[kRows] = {}, unique_lens_[kRows] = {};
  char values_[kRows][24] = {};
  SQLLEN value_lens_[kRows] = {};
  SQLUSMALLINT status_[kRows] = {};
  SQLULEN fetched_ = 0;
};

// Under manual commit, after two inserts of the application's own, the
// change of rows 1 to 3 deadlocks at row 2 with the other connection (which
// holds row 2, then changes row 1, which the change holds): the server
// rolls the application's transaction back. The call answers SQL_ERROR with
// 40001 first, row 3 is never sent, every row is SQL_ROW_ERROR (row 1's
// change went with the transaction), nothing is counted. Also when row 2 is
// refused first (a duplicate of row 4's unique value, 23000) and row 3
// deadlocks: 40001 still comes first. After the application's COMMIT the
// table holds neither the call's changes nor the two inserts, and the
// next transaction works.
TEST_P(SetPosTxn, ADeadlockEndsTheCallAndItsChanges) {
  for (const CallCase &c : kCalls) {
    for (bool duplicate : {false, true}) {
      if (duplicate && c.call != Call::kUpdate && c.call != Call::kBulkUpdate) continue;
      SCOPED_TRACE(std::string(c.name) + (duplicate ? ", row 2 refused, row 3 deadlocks" : ""));
      ASSERT_NO_FATAL_FAILURE(Fill());
      ASSERT_NO_FATAL_FAILURE(Open(true));
      const int held = duplicate ? 3 : 2;
      ASSERT_NO_FATAL_FAILURE(Hold(c.call, held));
      NewValues(c.call, duplicate);
      fetched_ = 77;
      SQLRETURN closing = SQL_ERROR;
      const SQLRETURN rc = ChangeWhileWaiting(c.call, [&] {
        // The other connection now waits for the row the change holds.
        closing = c.call == Call::kBulkAdd
                      ? other_.ExecAfterClose("INSERT INTO " + T() + " VALUES (11, 'o', 111)")
                      : other_.ExecAfterClose("UPDATE " + T() + " SET v = 'o' WHERE id = 1");
      });
      EXPECT_EQ(closing, SQL_SUCCESS) << "the other connection was the victim: " << other_.Diag();
      EXPECT_EQ(rc, SQL_ERROR) << first_diag(SQL_HANDLE_STMT, db_.stmt);
      EXPECT_EQ(first_diag(SQL_HANDLE_STMT, db_.stmt).state, "40001")
          << first_diag(SQL_HANDLE_STMT, db_.stmt);
      if (duplicate) {
        EXPECT_TRUE(has_state(SQL_HANDLE_STMT, db_.stmt, "23000"));
      }
      for (int i = 0; i < kRows; i++) EXPECT_EQ(status_[i], SQL_ROW_ERROR) << "row " << i + 1;
      // No row added stayed: none has a bookmark.
      for (int i = 0; c.call == Call::kBulkAdd && i < kRows; i++)
        EXPECT_EQ(marks_[i], 0) << "row " << i + 1;
      EXPECT_EQ(fetched_, 0u);
      EXPECT_EQ(RowCount(), 0);
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other_.dbc, SQL_ROLLBACK), SQL_SUCCESS);
      other_.Close();
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS) << db_.ConnState();
      const std::string before = "1:a:1 2:b:2 3:c:3 4:d:4";
      EXPECT_EQ(Rows(), before);
      NextTransactionWorks(before);
      db_.Close();
    }
  }
}

// The changing connection killed while row 2 waits for the row the other
// connection holds: SQL_ERROR with 08S01 first, row 3 never sent. Under
// manual commit every row is SQL_ROW_ERROR (the server rolled row 1's
// change back with the session) and the application's COMMIT is refused;
// under autocommit the updates under concurrency by values run in one
// transaction of the call's own, which went with the session too (row 1
// SQL_ROW_ERROR, not counted), while a delete or an add, which keeps
// nothing of what it left, commits row by row: row 1 was committed and
// keeps its status, counted.
// After the loss the driver sends nothing more: no new session of the
// changing login appears in the server's general log.
TEST_P(SetPosTxn, ALostConnectionEndsTheCallAndNothingFollowsIt) {
  for (bool manual : {true, false}) {
    for (const CallCase &c : kCalls) {
      SCOPED_TRACE(std::string(manual ? "manual commit, " : "autocommit, ") + c.name);
      ASSERT_NO_FATAL_FAILURE(Fill());
      ASSERT_NO_FATAL_FAILURE(Open(manual));
      ASSERT_NO_FATAL_FAILURE(Hold(c.call, 2));
      NewValues(c.call, false);
      fetched_ = 77;
      const std::string logins = Logins();
      const SQLRETURN rc = ChangeWhileWaiting(c.call, [&] { kortest::kill_session(session_); });
      EXPECT_EQ(rc, SQL_ERROR) << first_diag(SQL_HANDLE_STMT, db_.stmt);
      EXPECT_EQ(first_diag(SQL_HANDLE_STMT, db_.stmt).state, "08S01")
          << first_diag(SQL_HANDLE_STMT, db_.stmt);
      const bool update = c.call == Call::kUpdate || c.call == Call::kBulkUpdate;
      const bool undone = manual || update;
      EXPECT_EQ(status_[0], undone ? SQL_ROW_ERROR : c.done);
      EXPECT_EQ(status_[1], SQL_ROW_ERROR);
      EXPECT_EQ(status_[2], SQL_ROW_ERROR);
      // Nothing is read back after the loss: no row added has a bookmark.
      for (int i = 0; c.call == Call::kBulkAdd && i < kRows; i++)
        EXPECT_EQ(marks_[i], 0) << "row " << i + 1;
      EXPECT_EQ(fetched_, undone ? 0u : 1u);
      EXPECT_EQ(RowCount(), undone ? 0 : 1);
      // Nothing logged in behind the application (a statement the driver
      // sent after the loss would be logged before its answer).
      EXPECT_EQ(Logins(), logins);
      EXPECT_EQ(root_sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" +
                         user() + "'"),
                "0");
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other_.dbc, SQL_ROLLBACK), SQL_SUCCESS);
      other_.Close();
      if (manual) {
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_ERROR);
        EXPECT_EQ(db_.ConnState(), "08S01");
      }
      std::string before = "1:a:1 2:b:2 3:c:3 4:d:4";
      if (!manual && c.call == Call::kBulkAdd) before += " 11:x11:11";
      if (!manual && (c.call == Call::kDelete || c.call == Call::kBulkDelete))
        before = "2:b:2 3:c:3 4:d:4";
      EXPECT_EQ(Rows(), before);
      NextTransactionWorks(before);
      db_.Close();
    }
  }
}

// The same loss on tables that cannot undo a change. Under manual commit,
// after an insert of the application's own into an InnoDB table, the call
// changes rows 1 to 3 of a table whose trigger holds row 2 (for an add: row
// 12) in a sleep, and the changing connection is killed there. The call
// answers SQL_ERROR with 08S01 first and row 3 is never sent. On InnoDB
// row 1's change went with the session (SQL_ROW_ERROR, nothing counted); on
// MyISAM, Aria and MEMORY it stays in the table, and the call says so: row
// 1 SQL_ROW_UPDATED, SQL_ROW_DELETED or SQL_ROW_ADDED, counted in the rows
// fetched and by SQLRowCount. The application's insert went with the
// session either way, and nothing logs in behind the application.
TEST_P(SetPosTxn, ALostConnectionLeavesTheChangesATableCannotUndo) {
  const CallCase calls[] = {kCalls[0], kCalls[1], kCalls[2], kCalls[3]};
  for (const char *engine : {"InnoDB", "MyISAM", "Aria", "MEMORY"}) {
    for (const CallCase &c : calls) {
      SCOPED_TRACE(std::string(engine) + ", " + c.name);
      const bool undoes = std::string(engine) == "InnoDB";
      ASSERT_NO_FATAL_FAILURE(Fill());
      const bool add = c.call == Call::kBulkAdd;
      const char *event = add ? "INSERT" : c.call == Call::kDelete ? "DELETE" : "UPDATE";
      const char *row = add ? "NEW.id = 12" : c.call == Call::kDelete ? "OLD.id = 2" : "NEW.id = 2";
      ASSERT_EQ(root_sql("ALTER TABLE " + T() + " ENGINE=" + engine + "; CREATE TRIGGER " + T() +
                         "_hold BEFORE " + event + " ON " + T() + " FOR EACH ROW DO IF(" + row +
                         ", SLEEP(60), 0)"),
                "");
      ASSERT_NO_FATAL_FAILURE(Open(false));
      ASSERT_NO_FATAL_FAILURE(ManualWithEarlierWork());
      NewValues(c.call, false);
      fetched_ = 77;
      const std::string logins = Logins();
      bool slept = false;
      std::thread killer([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!slept && std::chrono::steady_clock::now() < until) {
          slept = root_sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                           session_ + " AND STATE = 'User sleep'") == "1";
          if (!slept) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        root_sql("KILL CONNECTION " + session_);
      });
      const SQLRETURN rc = Change(c.call);
      killer.join();
      EXPECT_TRUE(slept) << "row 2 never reached the trigger's sleep";
      EXPECT_EQ(rc, SQL_ERROR) << first_diag(SQL_HANDLE_STMT, db_.stmt);
      EXPECT_EQ(first_diag(SQL_HANDLE_STMT, db_.stmt).state, "08S01")
          << first_diag(SQL_HANDLE_STMT, db_.stmt);
      EXPECT_EQ(status_[0], undoes ? SQL_ROW_ERROR : c.done);
      EXPECT_EQ(status_[1], SQL_ROW_ERROR);
      EXPECT_EQ(status_[2], SQL_ROW_ERROR);
      EXPECT_EQ(fetched_, undoes ? 0u : 1u);
      EXPECT_EQ(RowCount(), undoes ? 0 : 1);
      EXPECT_EQ(Logins(), logins);
      EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_ERROR);
      EXPECT_EQ(db_.ConnState(), "08S01");
      // What the table holds is what row 1's status said.
      std::string before = "1:a:1 2:b:2 3:c:3 4:d:4";
      if (!undoes && add) before += " 11:x11:11";
      if (!undoes && (c.call == Call::kUpdate || c.call == Call::kBulkUpdate))
        before = "1:x1:1 2:b:2 3:c:3 4:d:4";
      if (!undoes && c.call == Call::kDelete) before = "2:b:2 3:c:3 4:d:4";
      EXPECT_EQ(Rows(), before);
      EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + T() + "_side"), "0");
      root_sql("DROP TRIGGER " + T() + "_hold");
      NextTransactionWorks(before);
      db_.Close();
    }
  }
}

// The same deadlock on tables that cannot undo a change: each row's change
// locks a row of an InnoDB table of its own (a trigger updates it), and the
// other connection, a bigger transaction, holds row 2's lock and then asks
// for row 1's. (The server spares a transaction that changed a table which
// cannot undo; the other one changes such a table too, so that its size
// decides again.) The server rolls back the application's transaction (its
// InnoDB insert and locks) and the call answers SQL_ERROR with 40001 first,
// row 3 never sent; row 1's change of the MyISAM, Aria or MEMORY table
// stays, and the call says so: SQL_ROW_UPDATED (an add: SQL_ROW_ADDED),
// counted in the rows fetched and by SQLRowCount.
TEST_P(SetPosTxn, ADeadlockLeavesTheChangesATableCannotUndo) {
  const std::string locks = T() + "_locks";
  for (const char *engine : {"MyISAM", "Aria", "MEMORY"}) {
    for (const CallCase &c : {kCalls[0], kCalls[2]}) {
      SCOPED_TRACE(std::string(engine) + ", " + c.name);
      const bool add = c.call == Call::kBulkAdd;
      ASSERT_NO_FATAL_FAILURE(Fill());
      ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + locks + ", " + locks + "_kept; CREATE TABLE " +
                         locks + "_kept (n INT) ENGINE=MyISAM; CREATE TABLE " + locks +
                         " (id INT PRIMARY KEY) ENGINE=InnoDB; INSERT INTO " + locks +
                         " VALUES (1), (2), (3); ALTER TABLE " + T() + " ENGINE=" + engine +
                         "; CREATE TRIGGER " + T() + "_lock BEFORE " + (add ? "INSERT" : "UPDATE") +
                         " ON " + T() + " FOR EACH ROW UPDATE " + locks +
                         " SET id = id WHERE id = NEW.id" + (add ? " - 10" : "")),
                "");
      ASSERT_NO_FATAL_FAILURE(Open(false));
      ASSERT_NO_FATAL_FAILURE(ManualWithEarlierWork());
      ASSERT_EQ(other_.Open(GetParam()), "");
      ASSERT_EQ(
          SQLSetConnectAttr(other_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
          SQL_SUCCESS);
      ASSERT_EQ(
          other_.ExecAfterClose("INSERT INTO " + T() + "_side SELECT seq FROM kortest.seq_1_to_50"),
          SQL_SUCCESS)
          << other_.Diag();
      ASSERT_EQ(other_.ExecAfterClose("INSERT INTO " + locks + "_kept VALUES (1)"), SQL_SUCCESS)
          << other_.Diag();
      ASSERT_EQ(other_.Value("SELECT id FROM " + locks + " WHERE id = 2 FOR UPDATE"), "2");
      NewValues(c.call, false);
      fetched_ = 77;
      SQLRETURN closing = SQL_ERROR;
      const SQLRETURN rc = ChangeWhileWaiting(
          c.call,
          [&] { closing = other_.ExecAfterClose("UPDATE " + locks + " SET id = id WHERE id = 1"); },
          "UPDATE");  // the trigger's statement waits
      EXPECT_EQ(closing, SQL_SUCCESS) << "the other connection was the victim: " << other_.Diag();
      EXPECT_EQ(rc, SQL_ERROR) << first_diag(SQL_HANDLE_STMT, db_.stmt);
      EXPECT_EQ(first_diag(SQL_HANDLE_STMT, db_.stmt).state, "40001")
          << first_diag(SQL_HANDLE_STMT, db_.stmt);
      EXPECT_EQ(status_[0], c.done);
      EXPECT_EQ(status_[1], SQL_ROW_ERROR);
      EXPECT_EQ(status_[2], SQL_ROW_ERROR);
      EXPECT_EQ(fetched_, 1u);
      EXPECT_EQ(RowCount(), 1);
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other_.dbc, SQL_ROLLBACK), SQL_SUCCESS);
      other_.Close();
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS) << db_.ConnState();
      const std::string before =
          add ? "1:a:1 2:b:2 3:c:3 4:d:4 11:x11:11" : "1:x1:1 2:b:2 3:c:3 4:d:4";
      EXPECT_EQ(Rows(), before);
      EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + T() + "_side"), "0");
      root_sql("DROP TRIGGER " + T() + "_lock; DROP TABLE " + locks + ", " + locks + "_kept");
      NextTransactionWorks(before);
      db_.Close();
    }
  }
}

// On a table that cannot undo a change (MyISAM, Aria, MEMORY) the change of
// rows 1 to 3 under manual commit sets no savepoint and asks nothing about
// the table: row 2, refused (a duplicate of row 4's unique value), is in
// error by itself and the call goes on with row 3, whether the
// application's transaction holds earlier work of its own (an InnoDB
// insert) or has touched no table with transactions yet (its inserts went
// into the same table): SQL_SUCCESS_WITH_INFO with 01S01 first, rows 1 and
// 3 SQL_ROW_UPDATED and counted. The COMMIT keeps them and the
// application's earlier work; the session's log holds no SAVEPOINT and no
// SHOW CREATE TABLE of the call. (A transaction that holds an Aria table
// would refuse a savepoint anyway: the server's transaction state after
// the failure tells whether the call goes on.)
TEST_P(SetPosTxn, OnATableThatCannotUndoARefusedRowLeavesTheOthers) {
  for (const char *engine : {"MyISAM", "Aria", "MEMORY"}) {
    for (bool earlier_innodb : {false, true}) {
      SCOPED_TRACE(std::string(engine) +
                   (earlier_innodb ? ", after an InnoDB insert" : ", after inserts of its own"));
      ASSERT_NO_FATAL_FAILURE(Fill());
      ASSERT_EQ(root_sql("ALTER TABLE " + T() + " ENGINE=" + engine), "");
      // Under manual commit with rows 5 and 6 inserted into the table
      // itself, or an insert into the InnoDB side table.
      ASSERT_NO_FATAL_FAILURE(Open(!earlier_innodb));
      if (earlier_innodb) {
        ASSERT_NO_FATAL_FAILURE(ManualWithEarlierWork());
      }
      const std::string guard =
          "command_type = 'Query' AND (argument LIKE 'SAVEPOINT%' OR argument LIKE 'RELEASE "
          "SAVEPOINT%' OR argument LIKE 'SHOW CREATE TABLE%')";
      const std::string guarded = kortest::session_log(session_, "COUNT(*)", guard);
      NewValues(Call::kUpdate, true);
      fetched_ = 77;
      EXPECT_EQ(Change(Call::kUpdate), SQL_SUCCESS_WITH_INFO)
          << first_diag(SQL_HANDLE_STMT, db_.stmt);
      EXPECT_EQ(first_diag(SQL_HANDLE_STMT, db_.stmt).state, "01S01");
      EXPECT_TRUE(has_state(SQL_HANDLE_STMT, db_.stmt, "23000"));
      EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
      EXPECT_EQ(status_[1], SQL_ROW_ERROR);
      EXPECT_EQ(status_[2], SQL_ROW_UPDATED);
      EXPECT_EQ(fetched_, 2u);
      EXPECT_EQ(RowCount(), 2);
      EXPECT_EQ(kortest::session_log(session_, "COUNT(*)", guard), guarded);
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS) << db_.ConnState();
      const std::string before =
          std::string("1:x1:1 2:b:2 3:x3:3 4:d:4") + (earlier_innodb ? "" : " 5:e:5 6:f:6");
      EXPECT_EQ(Rows(), before);
      EXPECT_EQ(root_sql("SELECT COUNT(*), IFNULL(GROUP_CONCAT(n), '') FROM " + T() + "_side"),
                earlier_innodb ? "1\t7" : "0\t");
      NextTransactionWorks(before);
      db_.Close();
    }
  }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLibraries, SetPosTxn, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());
