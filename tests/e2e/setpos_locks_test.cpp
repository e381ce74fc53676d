// Two connections changing the same row, through unixODBC, both libraries:
// a change through the cursor (SQLSetPos) locks its row as a plain UPDATE
// of one row does, so that of two changes of one row the second waits for
// the first and then goes on; neither is ever chosen as a deadlock's victim
// (40001, 1213), under autocommit as under manual commit, SQLSetPos against
// SQLSetPos and against a plain UPDATE. The order is staged: a third
// connection holds the row, each change is seen waiting for it in the
// server's process list before the next one starts, and then the
// holder lets go, so that both changes wait at once as they do in a race.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::first_diag;
using kortest::root_sql;

// What a connection does to row 1.
enum class Change { kSetPosUpdate, kSetPosDelete, kUpdate };

const char *name_of(Change c) {
  switch (c) {
    case Change::kSetPosUpdate: return "SQLSetPos(SQL_UPDATE)";
    case Change::kSetPosDelete: return "SQLSetPos(SQL_DELETE)";
    case Change::kUpdate: return "UPDATE";
  }
  return "?";
}

// Every record of a handle, "STATE (native) text" one a line.
std::string records(SQLSMALLINT type, SQLHANDLE h) { return kortest::all_records(type, h, true); }

// One of the changing connections: a keyset-driven cursor under
// concurrency by values over row 1's id and `column` (its rowset of one row
// fetched before the row is held), or a plain UPDATE; value: what it sets
// the column to. A cursor over another column than n compares only the
// columns it selects (column-description mode 2, driver statement
// attribute 1050).
struct Changer {
  void Open(const DriverLib &lib, const std::string &table, Change c, bool manual, int value,
            const std::string &column = "n") {
    change = c;
    n_new = value;
    manual_ = manual;
    t = table;
    ASSERT_EQ(db.Open(lib), "");
    id = db.Value("SELECT CONNECTION_ID()");
    if (manual) {
      ASSERT_EQ(SQLSetConnectAttr(db.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
                SQL_SUCCESS);
    }
    if (c == Change::kUpdate) return;
    SQLHSTMT s = db.stmt;
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
    if (column != "n") {
      ASSERT_EQ(SQLSetStmtAttr(s, 1050, (SQLPOINTER)2, 0), SQL_SUCCESS);
    }
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, &row_id, 0, &row_id_len), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_SLONG, &n, 0, &n_len), SQL_SUCCESS);
    ASSERT_EQ(db.Exec("SELECT id, " + column + " FROM " + t + " WHERE id = 1"), SQL_SUCCESS)
        << db.Diag();
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << db.Diag();
    ASSERT_EQ(row_id, 1);
  }
  // The change, and the application's COMMIT after it under manual commit.
  void Run() {
    Make();
    if (manual_) committed = SQLEndTran(SQL_HANDLE_DBC, db.dbc, SQL_COMMIT);
  }
  // The change alone.
  void Make() {
    if (change == Change::kUpdate) {
      rc = db.Exec("UPDATE " + t + " SET n = " + std::to_string(n_new) + " WHERE id = 1");
    } else {
      n = n_new;
      n_len = 0;
      row_id_len = SQL_COLUMN_IGNORE;
      rc = SQLSetPos(db.stmt, 1, change == Change::kSetPosDelete ? SQL_DELETE : SQL_UPDATE,
                     SQL_LOCK_NO_CHANGE);
    }
    said = records(SQL_HANDLE_STMT, db.stmt);
  }
  // Whether the change changed row 1 (a plain UPDATE always does).
  bool Changed() const {
    return change == Change::kUpdate || status == SQL_ROW_UPDATED || status == SQL_ROW_DELETED;
  }

  kortest::Session db;
  Change change = Change::kUpdate;
  bool manual_ = false;
  std::string t, id, said;
  int n_new = 0;
  SQLINTEGER row_id = 0, n = 0;
  SQLLEN row_id_len = 0, n_len = 0;
  SQLUSMALLINT status = 0;
  SQLRETURN rc = SQL_ERROR, committed = SQL_SUCCESS;
};

class SetPosLocks : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  static void TearDownTestSuite() {
    for (const auto &lib : kortest::drivers()) root_sql("DROP TABLE IF EXISTS " + Table(lib));
  }
  static std::string Table(const DriverLib &lib) {
    return "kortest.sl_" + lib.name + "_" + std::to_string(getpid());
  }
  std::string T() const { return Table(GetParam()); }

  // Waits until the connection `id` waits for a row lock: its change runs
  // on and on in the server's process list (the change itself takes
  // milliseconds). The server's list of transactions would tell the wait
  // itself, but it is read afresh only when no one read it for 100 ms,
  // which tests polling it side by side never leave it.
  static bool WaitsForLock(const std::string &id) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      if (root_sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id +
                   " AND COMMAND <> 'Sleep' AND (INFO LIKE 'UPDATE%' OR INFO LIKE 'DELETE%') AND "
                   "TIME_MS > 300") == "1")
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

// A third connection holds row 1 (SELECT ... FOR UPDATE); the first change
// starts and waits for it, then the second starts and waits too; the holder
// rolls back. Both changes answer without an error: the one that comes
// second waits for the first (under manual commit until the first one's
// COMMIT) and then finds the row as the first left it (under concurrency
// by values a SQLSetPos then leaves it alone, SQL_ROW_ERROR with a
// warning). No record of either says 40001. The row holds what the changes
// said they did.
TEST_P(SetPosLocks, TwoChangesOfOneRowWaitForEachOther) {
  struct Case {
    Change first, second;
  } cases[] = {
      {Change::kSetPosUpdate, Change::kSetPosUpdate},
      {Change::kSetPosUpdate, Change::kSetPosDelete},
      {Change::kSetPosUpdate, Change::kUpdate},
      {Change::kUpdate, Change::kSetPosUpdate},
  };
  for (bool manual : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(manual ? "manual commit, " : "autocommit, ") + name_of(c.first) +
                   " then " + name_of(c.second));
      ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + T() + "; CREATE TABLE " + T() +
                         " (id INT PRIMARY KEY, n INT NOT NULL) ENGINE=InnoDB; INSERT INTO " + T() +
                         " VALUES (1, 0), (2, 0)"),
                "");
      Changer a, b;
      ASSERT_NO_FATAL_FAILURE(a.Open(GetParam(), T(), c.first, manual, 11));
      ASSERT_NO_FATAL_FAILURE(b.Open(GetParam(), T(), c.second, manual, 22));
      kortest::Session holder;
      ASSERT_EQ(holder.Open(GetParam()), "");
      ASSERT_EQ(
          SQLSetConnectAttr(holder.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
          SQL_SUCCESS);
      ASSERT_EQ(holder.Value("SELECT id FROM " + T() + " WHERE id = 1 FOR UPDATE"), "1");
      std::thread first([&] { a.Run(); });
      const bool a_waited = WaitsForLock(a.id);
      std::thread second([&] { b.Run(); });
      const bool b_waited = WaitsForLock(b.id);
      EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, holder.dbc, SQL_ROLLBACK), SQL_SUCCESS);
      first.join();
      second.join();
      EXPECT_TRUE(a_waited) << "the first change never waited for the held row";
      EXPECT_TRUE(b_waited) << "the second change never waited";
      for (const Changer *x : {&a, &b}) {
        SCOPED_TRACE(x == &a ? "first" : "second");
        EXPECT_TRUE(x->rc == SQL_SUCCESS || x->rc == SQL_SUCCESS_WITH_INFO) << x->said;
        EXPECT_EQ(x->said.find("40001"), std::string::npos) << x->said;
        EXPECT_EQ(x->committed, SQL_SUCCESS) << first_diag(SQL_HANDLE_DBC, x->db.dbc);
      }
      // What the row holds: a plain UPDATE's value, which comes after the
      // change through the cursor or leaves it nothing to change; else the
      // value of the one change through the cursor that found the row.
      const std::string row = root_sql("SELECT n FROM " + T() + " WHERE id = 1");
      if (c.first == Change::kUpdate || c.second == Change::kUpdate) {
        EXPECT_EQ(row, c.first == Change::kUpdate ? "11" : "22");
      } else {
        ASSERT_NE(a.Changed(), b.Changed()) << a.said << b.said;
        const Changer &by = a.Changed() ? a : b;
        EXPECT_EQ(row, by.change == Change::kSetPosDelete ? "" : std::to_string(by.n_new));
      }
    }
  }
}

// A change through the cursor inside the application's transaction holds
// its row until the application commits: two changes of the row through
// cursors of other connections under autocommit both wait for it, then one
// behind the other, and both change the row; neither is a deadlock's
// victim. Each sets a column of its own and compares only that one (the
// columns it selects), so that no change finds the row changed since it
// was read.
TEST_P(SetPosLocks, AChangeInsideATransactionHoldsItsRowUntilTheCommit) {
  ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + T() + "; CREATE TABLE " + T() +
                     " (id INT PRIMARY KEY, a TEXT, b TEXT, c TEXT) ENGINE=InnoDB; INSERT INTO " +
                     T() + " VALUES (1, '0', '0', '0'), (2, '0', '0', '0')"),
            "");
  Changer a, b, c;
  ASSERT_NO_FATAL_FAILURE(a.Open(GetParam(), T(), Change::kSetPosUpdate, true, 11, "a"));
  ASSERT_NO_FATAL_FAILURE(b.Open(GetParam(), T(), Change::kSetPosUpdate, false, 22, "b"));
  ASSERT_NO_FATAL_FAILURE(c.Open(GetParam(), T(), Change::kSetPosUpdate, false, 33, "c"));
  a.Make();
  ASSERT_EQ(a.rc, SQL_SUCCESS) << a.said;
  ASSERT_EQ(a.status, SQL_ROW_UPDATED);
  std::thread second([&] { b.Run(); });
  const bool b_waited = WaitsForLock(b.id);
  std::thread third([&] { c.Run(); });
  const bool c_waited = WaitsForLock(c.id);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, a.db.dbc, SQL_COMMIT), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_DBC, a.db.dbc);
  second.join();
  third.join();
  EXPECT_TRUE(b_waited) << "the second change never waited for the first";
  EXPECT_TRUE(c_waited) << "the third change never waited";
  for (const Changer *x : {&b, &c}) {
    SCOPED_TRACE(x == &b ? "second" : "third");
    EXPECT_EQ(x->rc, SQL_SUCCESS) << x->said;
    EXPECT_EQ(x->status, SQL_ROW_UPDATED);
  }
  EXPECT_EQ(root_sql("SELECT CONCAT_WS(' ', a, b, c) FROM " + T() + " WHERE id = 1"), "11 22 33");
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLibraries, SetPosLocks, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());
