// A change through a keyset-driven cursor under concurrency by values locks,
// changes and reads again only the rows it changes, at every isolation
// level (at SERIALIZABLE every plain reading in a transaction is a locking
// one), through unixODBC, both libraries, every prepare mode. Another
// connection holds another row of the rowset (never waited for), holds the
// changed row and commits a change of it (a conflict, never overwritten),
// or deadlocks against the change (the change is the victim: SQL_ERROR,
// 40001, every row in error, nothing of it stored). SQLSetPos of one row and
// of every row of rowsets of 2 and 100, SQL_UPDATE_BY_BOOKMARK and UPDATE
// ... WHERE CURRENT OF, under autocommit and manual commit. Waits are staged
// by the server's process list, never by sleeps; a lock wait lasts 2 s at
// most (set per session), so a wait that should not happen fails the case.
// The statements of a 100-row SQLSetPos(0) are counted in the general log.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::first_diag;
using kortest::LibMode;
using kortest::root_sql;

constexpr int kMaxRows = 100;

enum class Call { kSetPosOne, kSetPosAll, kByBookmark, kWhereCurrentOf };
enum class Other { kHoldsAnotherRow, kHoldsChangedRow, kDeadlock };

struct Case {
  const char *name;
  Call call;
  int rowset;
};
const Case kCases[] = {
    {"SQLSetPos(1) in a rowset of 100", Call::kSetPosOne, 100},
    {"SQLSetPos(0) over 2 rows", Call::kSetPosAll, 2},
    {"SQLSetPos(0) over 100 rows", Call::kSetPosAll, 100},
    {"SQL_UPDATE_BY_BOOKMARK of 2 rows", Call::kByBookmark, 2},
    {"UPDATE ... WHERE CURRENT OF", Call::kWhereCurrentOf, 2},
};
const kortest::ProtocolMode kModes[] = {
    {"prepared", ""},
    {"full", "PREPAREMODE=Full"},
};
const char *const kLevels[] = {"READ COMMITTED", "REPEATABLE READ", "SERIALIZABLE"};

bool changes_every_row(Call c) { return c == Call::kSetPosAll || c == Call::kByBookmark; }

class SetPosIsolation : public ::testing::TestWithParam<LibMode> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::enable_general_log();
  }
  std::string T() const {
    return "kortest.iso_" + std::get<0>(GetParam()).name + "_" + std::to_string(getpid());
  }
  void TearDown() override {
    other_.Close();
    db_.Close();
    root_sql("DROP TABLE IF EXISTS " + T() + ", " + T() + "_side");
  }
  void Fill() {
    std::string rows;
    for (int i = 1; i <= kMaxRows + 2; i++)
      rows += (i > 1 ? ", (" : "(") + std::to_string(i) + ", 'r" + std::to_string(i) + "', 0)";
    ASSERT_EQ(
        root_sql("DROP TABLE IF EXISTS " + T() + ", " + T() + "_side; CREATE TABLE " + T() +
                 " (id INT PRIMARY KEY, v VARCHAR(40), n INT) ENGINE=InnoDB; INSERT INTO " + T() +
                 " VALUES " + rows + "; CREATE TABLE " + T() + "_side (n INT) ENGINE=InnoDB"),
        "");
  }
  // The changing connection at `level`, its cursor's first rowset fetched
  // (`bookmarks` off: the fetch leaves the values compared to the change).
  void Open(const char *level, bool manual, int rowset, bool bookmarks = true) {
    ASSERT_EQ(db_.Open(std::get<0>(GetParam()), std::get<1>(GetParam()).extra), "");
    ASSERT_EQ(db_.Exec(std::string("SET SESSION TRANSACTION ISOLATION LEVEL ") + level),
              SQL_SUCCESS)
        << db_.Diag();
    ASSERT_EQ(db_.ExecAfterClose("SET SESSION innodb_lock_wait_timeout = 2"), SQL_SUCCESS);
    session_ = db_.Value("SELECT CONNECTION_ID()");
    manual_ = manual;
    if (manual) {
      ASSERT_EQ(SQLSetConnectAttr(db_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
                SQL_SUCCESS);
    }
    SQLHSTMT s = db_.stmt;
    ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(SQLULEN)rowset, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_USE_BOOKMARKS,
                             (SQLPOINTER)(bookmarks ? SQL_UB_VARIABLE : SQL_UB_OFF), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetCursorName(s, (SQLCHAR *)"c", SQL_NTS), SQL_SUCCESS);
    if (bookmarks) {
      ASSERT_EQ(SQLBindCol(s, 0, SQL_C_VARBOOKMARK, marks_, sizeof marks_[0], mark_lens_),
                SQL_SUCCESS);
    }
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, ids_, 0, id_lens_), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, values_, sizeof values_[0], value_lens_), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 3, SQL_C_SLONG, ns_, 0, n_lens_), SQL_SUCCESS);
    ASSERT_EQ(db_.Exec("SELECT id, v, n FROM " + T() + " ORDER BY id"), SQL_SUCCESS) << db_.Diag();
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << db_.Diag();
    ASSERT_EQ(ids_[rowset - 1], rowset);
    // Every row writes v alone: 'w' and its id.
    for (int i = 0; i < rowset; i++) {
      id_lens_[i] = SQL_COLUMN_IGNORE;
      n_lens_[i] = SQL_COLUMN_IGNORE;
      std::snprintf(values_[i], sizeof values_[i], "w%d", i + 1);
      value_lens_[i] = SQL_NTS;
    }
  }
  // The other connection: a transaction bigger than the changing one's (the
  // server then picks the changing one as a deadlock's victim) that holds
  // row `row` by a change of its n.
  void Hold(int row) {
    ASSERT_EQ(other_.Open(std::get<0>(GetParam())), "");
    ASSERT_EQ(SQLSetConnectAttr(other_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS);
    ASSERT_EQ(other_.Exec("SET SESSION innodb_lock_wait_timeout = 30"), SQL_SUCCESS);
    ASSERT_EQ(
        other_.ExecAfterClose("INSERT INTO " + T() + "_side SELECT seq FROM kortest.seq_1_to_50"),
        SQL_SUCCESS)
        << other_.Diag();
    ASSERT_EQ(
        other_.ExecAfterClose("UPDATE " + T() + " SET n = n + 1 WHERE id = " + std::to_string(row)),
        SQL_SUCCESS)
        << other_.Diag();
  }
  SQLRETURN Change(Call call) {
    SQLHSTMT s = db_.stmt;
    switch (call) {
      case Call::kSetPosOne: return SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
      case Call::kSetPosAll: return SQLSetPos(s, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
      case Call::kByBookmark: return SQLBulkOperations(s, SQL_UPDATE_BY_BOOKMARK);
      case Call::kWhereCurrentOf: {
        SQLRETURN rc = SQLSetPos(s, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE);
        if (!SQL_SUCCEEDED(rc)) return rc;
        SQLHSTMT u = db_.KeptStmt();
        wco_ = u;
        return kortest::Session::ExecAfterClose(
            u, "UPDATE " + T() + " SET v = 'w1' WHERE CURRENT OF c");
      }
    }
    return SQL_ERROR;
  }
  // Waits until the changing connection's statement runs on and on (a lock
  // wait).
  bool LockWait() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      if (root_sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + session_ +
                   " AND COMMAND <> 'Sleep' AND INFO LIKE 'UPDATE%' AND TIME_MS > 300") == "1")
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // The call, while another thread waits for its lock wait and runs `then`.
  template <typename Then>
  SQLRETURN ChangeWhileWaiting(Call call, Then then) {
    bool waited = false;
    std::thread other([&] {
      waited = LockWait();
      then();
    });
    const SQLRETURN rc = Change(call);
    other.join();
    EXPECT_TRUE(waited) << "the change never waited for the held row";
    return rc;
  }
  // The diagnostic of the statement the change ran on.
  kortest::Diag Said(Call call) {
    return first_diag(SQL_HANDLE_STMT, call == Call::kWhereCurrentOf ? wco_ : db_.stmt);
  }
  // "id:v:n" of rows 1 to `rows`, as another connection reads them.
  std::string Rows(int rows) {
    return root_sql("SELECT GROUP_CONCAT(id, ':', v, ':', n ORDER BY id SEPARATOR ' ') FROM " +
                    T() + " WHERE id <= " + std::to_string(rows));
  }
  static std::string Expect(int rows, int w_from, int w_to, int bumped) {
    std::string out;
    for (int i = 1; i <= rows; i++) {
      out += (i > 1 ? " " : "") + std::to_string(i) + ":" + (i >= w_from && i <= w_to ? "w" : "r") +
             std::to_string(i) + ":" + (i == bumped ? "1" : "0");
    }
    return out;
  }

  // The statements the server logged for the changing session so far.
  int Statements() {
    return std::stoi(kortest::session_log(session_, "COUNT(*)",
                                          "command_type IN ('Query', 'Execute', 'Prepare')"));
  }

  kortest::Session db_, other_;
  SQLHSTMT wco_ = nullptr;
  bool manual_ = false;
  std::string session_;
  long long marks_[kMaxRows] = {};
  SQLLEN mark_lens_[kMaxRows] = {};
  SQLINTEGER ids_[kMaxRows] = {}, ns_[kMaxRows] = {};
  SQLLEN id_lens_[kMaxRows] = {}, n_lens_[kMaxRows] = {};
  char values_[kMaxRows][40] = {};
  SQLLEN value_lens_[kMaxRows] = {};
  SQLUSMALLINT status_[kMaxRows] = {};
};

TEST_P(SetPosIsolation, AChangeLocksAndReadsOnlyItsOwnRows) {
  for (const char *level : kLevels) {
    for (bool manual : {false, true}) {
      for (const Case &c : kCases) {
        for (Other other : {Other::kHoldsAnotherRow, Other::kHoldsChangedRow, Other::kDeadlock}) {
          for (bool bookmarks : {true, false}) {
            // Without bookmarks the fetch reads no values: the change reads
            // them (changes by bookmark need bookmarks).
            if (!bookmarks && c.call == Call::kByBookmark) continue;
            // At SERIALIZABLE under manual commit the application's own fetch
            // holds every row of its rowset until it commits: no other
            // connection can hold one.
            if (manual && std::string(level) == "SERIALIZABLE") continue;
            // Another row of the rowset is one the call does not change.
            if (other == Other::kHoldsAnotherRow && changes_every_row(c.call)) continue;
            // A change of one row under autocommit holds no other lock to
            // deadlock with.
            if (other == Other::kDeadlock && !changes_every_row(c.call) && !manual) continue;
            const char *what = other == Other::kHoldsAnotherRow   ? "holds another row"
                               : other == Other::kHoldsChangedRow ? "holds the changed row"
                                                                  : "deadlocks";
            SCOPED_TRACE(std::string(level) + (manual ? ", manual commit, " : ", autocommit, ") +
                         c.name + ", the other connection " + what +
                         (bookmarks ? "" : ", bookmarks off"));
            ASSERT_NO_FATAL_FAILURE(Fill());
            ASSERT_NO_FATAL_FAILURE(Open(level, manual, c.rowset, bookmarks));
            const int last = changes_every_row(c.call) ? c.rowset : 1;
            SQLRETURN rc = SQL_ERROR;
            std::string want;
            if (other == Other::kHoldsAnotherRow) {
              // Row 2 held: the change of row 1 never waits for it.
              ASSERT_NO_FATAL_FAILURE(Hold(2));
              rc = Change(c.call);
              EXPECT_EQ(rc, SQL_SUCCESS) << Said(c.call);
              if (c.call != Call::kWhereCurrentOf) {
                EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
              }
              if (manual) {
                EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS);
              }
              EXPECT_EQ(Rows(1), "1:w1:0");
              ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other_.dbc, SQL_COMMIT), SQL_SUCCESS);
              want = Expect(c.rowset, 1, 1, 2);
            } else if (other == Other::kHoldsChangedRow) {
              // Row 1 changed by the other connection: the change waits for it
              // and then finds the row changed since it was read; it is left
              // as the other connection made it.
              ASSERT_NO_FATAL_FAILURE(Hold(1));
              rc = ChangeWhileWaiting(c.call, [&] {
                EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, other_.dbc, SQL_COMMIT), SQL_SUCCESS);
              });
              EXPECT_NE(rc, SQL_SUCCESS) << "a change not stored answered success";
              if (c.call != Call::kWhereCurrentOf) {
                EXPECT_EQ(status_[0], SQL_ROW_ERROR);
                for (int i = 1; i < last; i++)
                  EXPECT_EQ(status_[i], SQL_ROW_UPDATED) << "row " << i + 1;
              }
              if (changes_every_row(c.call)) {
                EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << Said(c.call);
              }
              if (manual) {
                EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS);
              }
              want = Expect(c.rowset, 2, last, 1);
            } else {
              // The other connection holds row 2 and then changes row 1,
              // which the change holds (rows of every row), or the changing
              // application holds row 2 by work of its own and the other
              // connection row 1, which the change waits for: a deadlock whose
              // victim is the change. Nothing of the call is stored.
              if (!changes_every_row(c.call)) {
                ASSERT_EQ(db_.ExecAfterClose("UPDATE " + T() + " SET v = v WHERE id = 2"),
                          SQL_SUCCESS);
                ASSERT_EQ(db_.ExecAfterClose("SELECT id, v, n FROM " + T() + " ORDER BY id"),
                          SQL_SUCCESS);
                ASSERT_EQ(SQLFetchScroll(db_.stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << db_.Diag();
                for (int i = 0; i < c.rowset; i++) {
                  std::snprintf(values_[i], sizeof values_[i], "w%d", i + 1);
                  value_lens_[i] = SQL_NTS;
                }
              }
              const int held = changes_every_row(c.call) ? 2 : 1;
              ASSERT_NO_FATAL_FAILURE(Hold(held));
              SQLRETURN closing = SQL_ERROR;
              rc = ChangeWhileWaiting(c.call, [&] {
                closing = other_.ExecAfterClose(
                    "UPDATE " + T() + " SET n = n + 1 WHERE id = " + std::to_string(3 - held));
              });
              EXPECT_EQ(closing, SQL_SUCCESS) << "the other connection was the victim";
              EXPECT_EQ(rc, SQL_ERROR) << Said(c.call);
              EXPECT_EQ(Said(c.call).state, "40001") << Said(c.call);
              if (c.call != Call::kWhereCurrentOf) {
                for (int i = 0; i < last; i++)
                  EXPECT_EQ(status_[i], SQL_ROW_ERROR) << "row " << i + 1;
              }
              ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other_.dbc, SQL_COMMIT), SQL_SUCCESS);
              if (manual) {
                EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS);
              }
              // Rows 1 and 2 each changed once by the other connection.
              std::string rows = Expect(c.rowset, 0, 0, 0);
              rows.replace(rows.find("1:r1:0"), 6, "1:r1:1");
              rows.replace(rows.find("2:r2:0"), 6, "2:r2:1");
              want = rows;
            }
            EXPECT_EQ(Rows(c.rowset), want);
            other_.Close();
            db_.Close();
            wco_ = nullptr;
          }
        }
      }
    }
  }
}

// The statements of a 100-row SQLSetPos(0, SQL_UPDATE) as the server logs
// them for the session: under autocommit on InnoDB the call's transaction,
// its 100 UPDATEs and one reading of the rows changed; under manual commit
// the UPDATEs and that reading; on MyISAM under either the UPDATEs and one
// reading back. A second call without a fetch compares with what the first
// left (every row changed).
TEST_P(SetPosIsolation, AHundredRowChangeSendsAStatementPerRowAndOneReading) {
  for (const char *engine : {"InnoDB", "MyISAM"}) {
    for (bool manual : {false, true}) {
      SCOPED_TRACE(std::string(engine) + (manual ? ", manual commit" : ", autocommit"));
      ASSERT_NO_FATAL_FAILURE(Fill());
      ASSERT_EQ(root_sql("ALTER TABLE " + T() + " ENGINE=" + engine), "");
      ASSERT_NO_FATAL_FAILURE(Open("REPEATABLE READ", manual, kMaxRows));
      for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round ? "second call" : "first call");
        for (int i = 0; i < kMaxRows; i++) {
          std::snprintf(values_[i], sizeof values_[i], "%c%d", round ? 'y' : 'w', i + 1);
          value_lens_[i] = SQL_NTS;
        }
        const int before = Statements();
        EXPECT_EQ(Change(Call::kSetPosAll), SQL_SUCCESS) << Said(Call::kSetPosAll);
        for (int i = 0; i < kMaxRows; i++) EXPECT_EQ(status_[i], SQL_ROW_UPDATED) << i + 1;
        const int sent = Statements() - before;
        // At most: 100 UPDATEs and their prepare, a reading, the call's
        // transaction (under autocommit) or the guard's savepoint and the
        // question about the table's engine (under manual commit); the
        // first call also prepares the reading and asks the engines list.
        std::printf("%s %s call %d: %d statements\n", engine, manual ? "manual" : "autocommit",
                    round + 1, sent);
        EXPECT_LE(sent, round ? 105 : 108);
        EXPECT_GE(sent, 101);
      }
      if (manual) {
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS);
      }
      EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + T() + " WHERE v LIKE 'y%'"),
                std::to_string(kMaxRows));
      db_.Close();
    }
  }
}

// What a 100-row SQLSetPos(0, SQL_UPDATE) sends beside its rows' UPDATEs
// and its reading, counted in the session's own log lines of the call
// (the cursor's second, so that nothing of the cursor's first is counted):
// a transaction of the call's own only under autocommit on a table that
// undoes a change (InnoDB); the guard's savepoint only inside the
// application's transaction on such a table, where a row's failure could
// end the transaction; never the table's definition, which the cursor read
// when it was opened; and on a table that cannot undo a change (MyISAM)
// none of them under either commit mode.
TEST_P(SetPosIsolation, AHundredRowChangeSendsOnlyTheTransactionStatementsItsTableUses) {
  struct Expected {
    const char *engine;
    bool manual;
    int own_transaction;  // START TRANSACTION and COMMIT, each
    int savepoint;        // SAVEPOINT and RELEASE SAVEPOINT, each
  };
  const Expected cases[] = {
      {"InnoDB", false, 1, 0},
      {"InnoDB", true, 0, 1},
      {"MyISAM", false, 0, 0},
      {"MyISAM", true, 0, 0},
  };
  for (const Expected &e : cases) {
    SCOPED_TRACE(std::string(e.engine) + (e.manual ? ", manual commit" : ", autocommit"));
    ASSERT_NO_FATAL_FAILURE(Fill());
    ASSERT_EQ(root_sql("ALTER TABLE " + T() + " ENGINE=" + e.engine), "");
    ASSERT_NO_FATAL_FAILURE(Open("REPEATABLE READ", e.manual, kMaxRows));
    ASSERT_EQ(Change(Call::kSetPosAll), SQL_SUCCESS) << Said(Call::kSetPosAll);
    // Each kind of statement the session logged so far.
    const char *const kinds[] = {"START TRANSACTION%", "COMMIT%", "SAVEPOINT%",
                                 "RELEASE SAVEPOINT%", "SHOW CREATE TABLE%"};
    auto logged = [&] {
      std::vector<int> n;
      for (const char *like : kinds)
        n.push_back(std::stoi(kortest::session_log(
            session_, "COUNT(*)",
            std::string("command_type = 'Query' AND argument LIKE '") + like + "'")));
      return n;
    };
    const std::vector<int> before = logged();
    for (int i = 0; i < kMaxRows; i++) {
      std::snprintf(values_[i], sizeof values_[i], "y%d", i + 1);
      value_lens_[i] = SQL_NTS;
    }
    ASSERT_EQ(Change(Call::kSetPosAll), SQL_SUCCESS) << Said(Call::kSetPosAll);
    for (int i = 0; i < kMaxRows; i++) EXPECT_EQ(status_[i], SQL_ROW_UPDATED) << i + 1;
    const std::vector<int> after = logged();
    // What the call sent of each kind.
    auto sent = [&](size_t kind) { return after[kind] - before[kind]; };
    EXPECT_EQ(sent(0), e.own_transaction) << "START TRANSACTION";
    EXPECT_EQ(sent(1), e.own_transaction) << "COMMIT";
    EXPECT_EQ(sent(2), e.savepoint) << "SAVEPOINT";
    EXPECT_EQ(sent(3), e.savepoint) << "RELEASE SAVEPOINT";
    EXPECT_EQ(sent(4), 0) << "SHOW CREATE TABLE";
    if (e.manual) {
      EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS);
    }
    EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + T() + " WHERE v LIKE 'y%'"),
              std::to_string(kMaxRows));
    db_.Close();
  }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLibrariesEveryMode, SetPosIsolation,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kModes)),
                         kortest::ParamName());
