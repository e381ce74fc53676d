// Changes through a keyset-driven cursor that the server refuses, through
// unixODBC, both libraries: a duplicate key, a value too long, a foreign
// key, a lock wait ended by KILL QUERY, a connection the server killed;
// each for SQLSetPos on one row and on every row of the rowset, and for
// SQLBulkOperations by one bookmark and by three. One row that fails is
// SQL_ERROR with the server's own SQLSTATE first and SQL_ROW_ERROR; a row
// of several that fails is SQL_ROW_ERROR beside the rows that changed, and
// the call SQL_SUCCESS_WITH_INFO with 01S01 first; every row failing is
// SQL_ERROR. The table is read back after each.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// What makes row 2's change fail.
enum class Cause { kDuplicateKey, kTooLong, kForeignKey, kKillQuery, kLostConnection };
struct Failure {
  const char *name;
  Cause cause;
  bool update, del;   // the operations it makes fail
  const char *state;  // the first SQLSTATE of one row
};
const Failure kFailures[] = {
    {"duplicate key", Cause::kDuplicateKey, true, false, "23000"},
    {"value too long", Cause::kTooLong, true, false, "22001"},
    {"foreign key", Cause::kForeignKey, true, true, "23000"},
    // The server's 70100, which unixODBC names HY018 to an ODBC 3
    // application.
    {"KILL QUERY in a lock wait", Cause::kKillQuery, true, true, "HY018"},
    {"lost connection", Cause::kLostConnection, true, true, "08S01"},
};

// How the rows are named: SQLSetPos on row 2 or on every row (0),
// SQLBulkOperations by bookmark 2 alone or by bookmarks 1, 2, 3.
struct Call {
  const char *name;
  bool bulk;
  bool several;
};
const Call kCalls[] = {
    {"SQLSetPos(2)", false, false},
    {"SQLSetPos(0)", false, true},
    {"SQLBulkOperations, one bookmark", true, false},
    {"SQLBulkOperations, three bookmarks", true, true},
};

// A keyset-driven cursor with concurrency by values on the statement,
// rowsets of kRows rows with their statuses.
void keyset_by_values(SQLHSTMT s, SQLUSMALLINT *status) {
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRows, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
}

class SetPosFailure : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  static void TearDownTestSuite() {
    for (const auto &lib : kortest::drivers())
      root_sql("DROP TABLE IF EXISTS " + Child(lib) + ", " + Table(lib));
  }
  static std::string Table(const DriverLib &lib) {
    return "kortest.spf_" + lib.name + "_" + std::to_string(getpid());
  }
  static std::string Child(const DriverLib &lib) {
    return "kortest.spf_child_" + lib.name + "_" + std::to_string(getpid());
  }
  std::string T() const { return Table(GetParam()); }
  void TearDown() override {
    holder_.Close();
    db_.Close();
  }

  // (1,a), (2,b), (3,c); a row of another table refers to row 2.
  void Fill() {
    ASSERT_EQ(
        root_sql("DROP TABLE IF EXISTS " + Child(GetParam()) + ", " + T() + "; CREATE TABLE " +
                 T() + " (k INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB; INSERT INTO " + T() +
                 " VALUES (1, 'a'), (2, 'b'), (3, 'c'); CREATE TABLE " + Child(GetParam()) +
                 " (k INT, FOREIGN KEY (k) REFERENCES " + T() +
                 " (k)) ENGINE=InnoDB; INSERT INTO " + Child(GetParam()) + " VALUES (2)"),
        "");
  }
  // The statement's cursor: keyset-driven, concurrency by values, rowsets
  // of three rows with their statuses and the rows fetched.
  void KeysetByValues() {
    ASSERT_EQ(SQLFreeStmt(db_.stmt, SQL_CLOSE), SQL_SUCCESS);
    keyset_by_values(db_.stmt, status_);
    ASSERT_EQ(SQLSetStmtAttr(db_.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_SUCCESS);
  }
  // A keyset-driven cursor with concurrency by values, bookmarks, k and v
  // bound, the rowset of the three rows fetched.
  void Open() {
    ASSERT_EQ(db_.Open(GetParam(), "NRSSL=YES"), "");
    // A lock wait the test fails to end ends on its own.
    ASSERT_EQ(db_.Exec("SET SESSION innodb_lock_wait_timeout = 30"), SQL_SUCCESS) << db_.Diag();
    SQLHSTMT s = db_.stmt;
    ASSERT_NO_FATAL_FAILURE(KeysetByValues());
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 0, SQL_C_VARBOOKMARK, marks_, sizeof marks_[0], mark_lens_),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, keys_, 0, key_lens_), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, values_, sizeof values_[0], value_lens_), SQL_SUCCESS);
    // Named for changes WHERE CURRENT OF it.
    ASSERT_EQ(SQLSetCursorName(s, (SQLCHAR *)"spf_cur", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(db_.Exec("SELECT k, v FROM " + T() + " ORDER BY k"), SQL_SUCCESS) << db_.Diag();
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << db_.Diag();
    ASSERT_EQ(keys_[1], 2);
    session_ = db_.Value("SELECT CONNECTION_ID()");
  }
  // Row i's buffers: its key and value.
  void Set(int i, int key, const char *value) {
    keys_[i] = key;
    key_lens_[i] = 0;
    std::strcpy(values_[i], value);
    value_lens_[i] = SQL_NTS;
  }
  // Another connection holds row 2 (an uncommitted update).
  void HoldRowTwo() {
    ASSERT_EQ(holder_.Open(GetParam(), "NRSSL=YES"), "");
    ASSERT_EQ(
        SQLSetConnectAttr(holder_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
        SQL_SUCCESS);
    ASSERT_EQ(holder_.Exec("UPDATE " + T() + " SET v = v WHERE k = 2"), SQL_SUCCESS)
        << holder_.Diag();
  }
  // Runs the call; with a lock held, another thread ends the driver's wait
  // for it with KILL QUERY once the server shows the wait.
  SQLRETURN Run(const Call &call, bool del, bool kill_wait) {
    std::thread killer;
    if (kill_wait) {
      killer = std::thread([this] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
          // The driver's statements take a few milliseconds; the one that
          // waits for the lock, until it is killed.
          if (root_sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                       session_ + " AND COMMAND <> 'Sleep' AND TIME_MS > 200") == "1") {
            root_sql("KILL QUERY " + session_);
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
    }
    SQLRETURN rc;
    if (!call.bulk) {
      rc = SQLSetPos(db_.stmt, call.several ? 0 : 2, del ? SQL_DELETE : SQL_UPDATE,
                     SQL_LOCK_NO_CHANGE);
    } else {
      for (int i = 0; i < kRows; i++) {
        marks_[i] = i + 1;
        mark_lens_[i] = sizeof marks_[i];
      }
      if (!call.several) {
        // Bookmark 2 alone, its values in the first row of the buffers.
        SQLSetStmtAttr(db_.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
        marks_[0] = 2;
        keys_[0] = keys_[1];
        key_lens_[0] = key_lens_[1];
        std::strcpy(values_[0], values_[1]);
        value_lens_[0] = value_lens_[1];
      }
      rc = SQLBulkOperations(db_.stmt, del ? SQL_DELETE_BY_BOOKMARK : SQL_UPDATE_BY_BOOKMARK);
    }
    if (killer.joinable()) killer.join();
    return rc;
  }
  std::string Rows() {
    return root_sql("SELECT GROUP_CONCAT(k, ':', v ORDER BY k SEPARATOR ' ') FROM " + T());
  }

  kortest::Session db_, holder_;
  std::string session_;
  long long marks_[kRows] = {};
  SQLLEN mark_lens_[kRows] = {};
  SQLINTEGER keys_[kRows] = {};
  SQLLEN key_lens_[kRows] = {};
  char values_[kRows][32] = {};
  SQLLEN value_lens_[kRows] = {};
  SQLUSMALLINT status_[kRows] = {};
  SQLULEN fetched_ = 0;
};

TEST_P(SetPosFailure, ARowTheServerRefusesIsAnErrorOfThatRow) {
  for (const Failure &f : kFailures) {
    for (bool del : {false, true}) {
      if (del ? !f.del : !f.update) continue;
      for (const Call &call : kCalls) {
        SCOPED_TRACE(std::string(f.name) + ", " + (del ? "delete, " : "update, ") + call.name);
        ASSERT_NO_FATAL_FAILURE(Fill());
        ASSERT_NO_FATAL_FAILURE(Open());
        // Rows 1 and 3 take new values; row 2 the one that fails.
        Set(0, 1, "x1");
        Set(1, 2, "x2");
        Set(2, 3, "x3");
        if (f.cause == Cause::kDuplicateKey) Set(1, 1, "x2");
        if (f.cause == Cause::kTooLong) Set(1, 2, "far too long a value");
        if (f.cause == Cause::kForeignKey) Set(1, 20, "x2");
        if (f.cause == Cause::kKillQuery) {
          ASSERT_NO_FATAL_FAILURE(HoldRowTwo());
        }
        if (f.cause == Cause::kLostConnection) kortest::kill_session(session_);
        fetched_ = 77;
        const SQLRETURN rc = Run(call, del, f.cause == Cause::kKillQuery);
        const kortest::Diag first = first_diag(SQL_HANDLE_STMT, db_.stmt);
        holder_.Close();
        // Every row fails when the connection is gone.
        const bool all = f.cause == Cause::kLostConnection;
        if (call.several && !all) {
          EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << first;
          EXPECT_EQ(first.state, "01S01") << first;
          EXPECT_TRUE(has_state(SQL_HANDLE_STMT, db_.stmt, f.state)) << first;
          const SQLUSMALLINT done = del ? SQL_ROW_DELETED : SQL_ROW_UPDATED;
          EXPECT_EQ(status_[0], done);
          EXPECT_EQ(status_[1], SQL_ROW_ERROR);
          EXPECT_EQ(status_[2], done);
          // The rows-fetched buffer holds the rows changed.
          EXPECT_EQ(fetched_, 2u);
          EXPECT_EQ(Rows(), del ? "2:b" : "1:x1 2:b 3:x3");
          continue;
        }
        EXPECT_EQ(fetched_, 0u);
        EXPECT_EQ(rc, SQL_ERROR) << first;
        EXPECT_EQ(first.state, f.state) << first;
        for (int i = 0; i < (call.several ? kRows : 1); i++) {
          EXPECT_EQ(status_[call.bulk || call.several ? i : 1], SQL_ROW_ERROR) << i;
        }
        EXPECT_EQ(Rows(), "1:a 2:b 3:c");
      }
    }
  }
}

// A row whose change failed, however it failed, stays a row of the cursor:
// SQL_ROW_ERROR says so for the call that failed, and the row takes the next
// change once its cause is gone (a value mended, the other connection's
// lock released), by SQLSetPos on the row as on every row and WHERE CURRENT
// OF the cursor, updating or deleting; never HY109, which is a row deleted
// or not fetched. The failures: a duplicate key, a value too long, a lock
// wait that timed out (1205) behind another connection's lock on the row,
// a row value the driver refuses before anything is sent (a length that is
// none); each made by SQLSetPos(2), by SQLSetPos(0) (rows 1 and 3 change
// beside) and by an UPDATE WHERE CURRENT OF. The table is read back.
TEST_P(SetPosFailure, ARowWhoseChangeFailedTakesTheNextChange) {
  enum class Why { kDuplicateKey, kTooLong, kLockTimeout, kRefusedValue };
  const struct {
    const char *name;
    Why why;
    const char *state;
  } causes[] = {
      {"duplicate key", Why::kDuplicateKey, "23000"},
      {"value too long", Why::kTooLong, "22001"},
      {"lock wait timeout", Why::kLockTimeout, "HY000"},
      {"refused row value", Why::kRefusedValue, "HY090"},
  };
  enum class Way { kSetPosRow, kSetPosAll, kCurrentOf };
  const struct {
    const char *name;
    Way way;
  } fails[] = {
      {"SQLSetPos(2, SQL_UPDATE)", Way::kSetPosRow},
      {"SQLSetPos(0, SQL_UPDATE)", Way::kSetPosAll},
      {"UPDATE WHERE CURRENT OF", Way::kCurrentOf},
  };
  const struct {
    const char *name;
    bool current_of, del;
  } retries[] = {
      {"SQLSetPos(2, SQL_UPDATE)", false, false},
      {"SQLSetPos(2, SQL_DELETE)", false, true},
      {"UPDATE WHERE CURRENT OF", true, false},
      {"DELETE WHERE CURRENT OF", true, true},
  };
  for (const auto &cause : causes) {
    for (const auto &fail : fails) {
      // A parameter is not a row buffer.
      if (cause.why == Why::kRefusedValue && fail.way == Way::kCurrentOf) continue;
      for (const auto &retry : retries) {
        SCOPED_TRACE(std::string(cause.name) + ", " + fail.name + ", retried by " + retry.name);
        ASSERT_NO_FATAL_FAILURE(Fill());
        // Row 2 is one to delete.
        ASSERT_EQ(root_sql("DELETE FROM " + Child(GetParam())), "");
        ASSERT_NO_FATAL_FAILURE(Open());
        SQLHSTMT u = db_.KeptStmt();
        ASSERT_NE(u, nullptr);
        ASSERT_EQ(SQLSetStmtAttr(u, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
                  SQL_SUCCESS);
        auto ustate = [&] { return first_diag(SQL_HANDLE_STMT, u); };
        if (cause.why == Why::kLockTimeout) {
          ASSERT_TRUE(
              SQL_SUCCEEDED(kortest::Session::Exec(u, "SET SESSION innodb_lock_wait_timeout = 1")))
              << ustate();
          ASSERT_NO_FATAL_FAILURE(HoldRowTwo());
        }
        Set(0, 1, "x1");
        Set(1, 2, "x2");
        Set(2, 3, "x3");
        if (cause.why == Why::kDuplicateKey) keys_[1] = 1;
        if (cause.why == Why::kTooLong) std::strcpy(values_[1], "far too long a value");
        if (cause.why == Why::kRefusedValue) value_lens_[1] = -7;
        SQLRETURN rc;
        if (fail.way == Way::kCurrentOf) {
          ASSERT_EQ(SQLSetPos(db_.stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
              << db_.Diag();
          const std::string set = cause.why == Why::kDuplicateKey ? "k = 1"
                                  : cause.why == Why::kTooLong    ? "v = 'far too long a value'"
                                                                  : "v = 'x2'";
          rc = kortest::Session::Exec(
              u, "UPDATE " + T() + " SET " + set + " WHERE CURRENT OF spf_cur");
          EXPECT_EQ(rc, SQL_ERROR);
          EXPECT_EQ(ustate().state, cause.state) << ustate();
          SQLFreeStmt(u, SQL_CLOSE);
        } else {
          const bool all = fail.way == Way::kSetPosAll;
          rc = SQLSetPos(db_.stmt, all ? 0 : 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
          EXPECT_EQ(rc, all ? SQL_SUCCESS_WITH_INFO : SQL_ERROR) << db_.Diag();
          EXPECT_TRUE(has_state(SQL_HANDLE_STMT, db_.stmt, cause.state)) << db_.Diag();
          EXPECT_EQ(status_[1], SQL_ROW_ERROR);
          if (all) {
            EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
            EXPECT_EQ(status_[2], SQL_ROW_UPDATED);
          }
        }
        // The table with row 2 as given.
        auto table = [&](const std::string &two) {
          const bool all = fail.way == Way::kSetPosAll;
          return std::string(all ? "1:x1 " : "1:a ") + two + (all ? "3:x3" : "3:c");
        };
        EXPECT_EQ(Rows(), table("2:b "));
        // The cause gone, the row takes the change.
        holder_.Close();
        Set(1, 2, "y2");
        if (retry.current_of) {
          ASSERT_EQ(SQLSetPos(db_.stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
              << db_.Diag();
          rc = kortest::Session::Exec(
              u, retry.del ? "DELETE FROM " + T() + " WHERE CURRENT OF spf_cur"
                           : "UPDATE " + T() + " SET v = 'y2' WHERE CURRENT OF spf_cur");
          EXPECT_EQ(rc, SQL_SUCCESS) << ustate();
          SQLLEN count = -1;
          EXPECT_EQ(SQLRowCount(u, &count), SQL_SUCCESS);
          EXPECT_EQ(count, 1);
        } else {
          rc = SQLSetPos(db_.stmt, 2, retry.del ? SQL_DELETE : SQL_UPDATE, SQL_LOCK_NO_CHANGE);
          EXPECT_EQ(rc, SQL_SUCCESS) << db_.Diag();
          EXPECT_EQ(status_[1], retry.del ? SQL_ROW_DELETED : SQL_ROW_UPDATED);
          EXPECT_EQ(fetched_, 1u);
        }
        EXPECT_EQ(Rows(), table(retry.del ? "" : "2:y2 "));
        // A row deleted is no row to change: HY109.
        if (retry.del) {
          if (!retry.current_of) {
            EXPECT_EQ(SQLSetPos(db_.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
            EXPECT_EQ(db_.State(), "HY109");
          }
          EXPECT_EQ(kortest::Session::Exec(u, "DELETE FROM " + T() + " WHERE CURRENT OF spf_cur"),
                    SQL_ERROR);
          EXPECT_EQ(ustate().state, "HY109");
        }
      }
    }
  }
}

// After a change of row 2 failed, the rowset reads as it did: SQLGetData
// and the bookmark reach the row as fetched, a refresh and a fetch give
// its status as the cursor knows it (SQL_ROW_SUCCESS, not an error of the
// refresh), and it takes a change (by its bookmark where the cursor has
// bookmarks); keyset-driven (the whole result and a keyset of four rows),
// dynamic and static cursors.
TEST_P(SetPosFailure, AfterAFailedChangeTheRowReadsAsBefore) {
  const struct {
    const char *name;
    SQLULEN type, keyset;
  } cursors[] = {
      {"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0},
      {"keyset of four rows", SQL_CURSOR_KEYSET_DRIVEN, 4},
      {"dynamic", SQL_CURSOR_DYNAMIC, 0},
      {"static", SQL_CURSOR_STATIC, 0},
  };
  for (const auto &c : cursors) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Fill());
    ASSERT_EQ(db_.Open(GetParam(), "NRSSL=YES"), "");
    SQLHSTMT s = db_.stmt;
    ASSERT_NO_FATAL_FAILURE(KeysetByValues());
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)c.type, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)c.keyset, 0), SQL_SUCCESS);
    const bool marks = c.type != SQL_CURSOR_DYNAMIC && c.keyset == 0;
    if (marks) {
      ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
                SQL_SUCCESS);
    }
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, keys_, 0, key_lens_), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, values_, sizeof values_[0], value_lens_), SQL_SUCCESS);
    ASSERT_EQ(db_.Exec("SELECT k, v FROM " + T() + " ORDER BY k"), SQL_SUCCESS) << db_.Diag();
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << db_.Diag();
    Set(0, 1, "x1");
    Set(1, 1, "x2");  // row 1's key: a duplicate
    Set(2, 3, "x3");
    ASSERT_EQ(SQLSetPos(s, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO) << db_.Diag();
    EXPECT_EQ(status_[1], SQL_ROW_ERROR);
    // The row as fetched, and its bookmark.
    ASSERT_EQ(SQLSetPos(s, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << db_.Diag();
    char v[16] = "";
    SQLLEN len = 0;
    EXPECT_EQ(SQLGetData(s, 2, SQL_C_CHAR, v, sizeof v, &len), SQL_SUCCESS) << db_.Diag();
    EXPECT_STREQ(v, "b");
    if (marks) {
      long long mark = 0;
      EXPECT_EQ(SQLGetData(s, 0, SQL_C_VARBOOKMARK, &mark, sizeof mark, &len), SQL_SUCCESS)
          << db_.Diag();
      EXPECT_EQ(mark, 2);
    }
    // A refresh gives the row as the cursor knows it.
    EXPECT_EQ(SQLSetPos(s, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << db_.Diag();
    EXPECT_EQ(status_[1], SQL_ROW_SUCCESS);
    EXPECT_STREQ(values_[1], "b");
    // So does a fetch of the rowset.
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << db_.Diag();
    EXPECT_EQ(status_[1], SQL_ROW_SUCCESS);
    EXPECT_EQ(keys_[1], 2);
    // The row takes a change by its bookmark too.
    if (marks) {
      ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s, 0, SQL_C_VARBOOKMARK, marks_, sizeof marks_[0], mark_lens_),
                SQL_SUCCESS);
      marks_[0] = 2;
      mark_lens_[0] = sizeof marks_[0];
      Set(0, 2, "z2");
      EXPECT_EQ(SQLBulkOperations(s, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << db_.Diag();
      EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
    } else {
      Set(1, 2, "z2");
      EXPECT_EQ(SQLSetPos(s, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << db_.Diag();
      EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
    }
    EXPECT_EQ(Rows(), "1:x1 2:z2 3:x3");
    db_.Close();
  }
}

// A value bound for a row: narrow or 16-bit text, its bytes as bound and
// the octet length given; or, for a date or time column, a date, time or
// timestamp structure, and a value sent at execution in the pieces given.
struct Bytes {
  const char *name;
  bool wide;
  std::string bytes;
  SQLLEN length;
  bool binary;                      // for a VARBINARY column (else a utf8mb4 VARCHAR one)
  const char *column;               // a column of kTargets instead (null: v, or c when binary)
  SQLSMALLINT ctype;                // a structure's C type (0: text)
  std::vector<std::string> pieces;  // sent with SQLPutData for a length at execution
  const char *expect;  // the parameter's SQLSTATE, or the text it stores (null: its own)
};
// The columns a value goes to, with the SQL type, size and digits of the
// parameter bound for each (SQL type 0: by the C type).
struct Target {
  const char *name;
  SQLSMALLINT sqltype;
  SQLULEN size;
  SQLSMALLINT digits;
};
const Target kTargets[] = {{"v", 0, 40, 0},
                           {"c", SQL_VARBINARY, 40, 0},
                           {"d", SQL_TYPE_DATE, 10, 0},
                           {"tm", SQL_TYPE_TIME, 8, 0},
                           {"tm6", SQL_TYPE_TIME, 15, 6},
                           {"dt", SQL_TYPE_TIMESTAMP, 19, 0},
                           {"dt6", SQL_TYPE_TIMESTAMP, 26, 6}};
const char kTargetColumns[] =
    "v VARCHAR(40) CHARACTER SET utf8mb4, c VARBINARY(40), d DATE, tm TIME, tm6 TIME(6), dt "
    "DATETIME, dt6 DATETIME(6)";

template <typename T>
std::string raw(const T &v) {
  return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}
std::string utf16(const std::string &text) {
  std::string out;
  for (char c : text) out += std::string{c, '\0'};
  return out;
}
// A structure bound for a column (its length ignored).
template <typename T>
Bytes structure(const char *name, const char *column, SQLSMALLINT ctype, const T &v,
                const char *expect) {
  return {name, false, raw(v), SQLLEN(sizeof v), false, column, ctype, {}, expect};
}
// A value sent at execution (length `at`), in `pieces`.
Bytes at_exec(const char *name, const char *column, SQLSMALLINT ctype, SQLLEN at,
              std::vector<std::string> pieces, const char *expect) {
  const bool wide = ctype == SQL_C_WCHAR;
  if (wide)
    for (std::string &p : pieces) p = utf16(p);
  const bool text = wide || ctype == SQL_C_CHAR;
  return {name, wide, "", at, false, column, text ? SQLSMALLINT(0) : ctype, pieces, expect};
}

const char *const k22007 = "22007", *const k22008 = "22008", *const k22018 = "22018";
const Bytes kBytes[] = {
    {"no UTF-8 at all", false, "\xff\xfe", 2, false, nullptr, 0, {}, nullptr},
    {"a sequence cut short", false, "a\xc3", 2, false, nullptr, 0, {}, nullptr},
    {"an encoded surrogate", false, "\xed\xa0\x80", 3, false, nullptr, 0, {}, nullptr},
    {"a zero byte inside, length given",
     false,
     std::string("a\0b", 3),
     3,
     false,
     nullptr,
     0,
     {},
     nullptr},
    {"UTF-8",
     false,
     "Gr\xc3\xb6\xc3\x9f"
     "e",
     7,
     false,
     nullptr,
     0,
     {},
     nullptr},
    {"16-bit text of an odd length",
     true,
     std::string("a\0b\0", 4),
     3,
     false,
     nullptr,
     0,
     {},
     nullptr},
    {"16-bit text with a zero inside",
     true,
     std::string("a\0\0\0b\0", 6),
     6,
     false,
     nullptr,
     0,
     {},
     nullptr},
    {"16-bit text with a lone surrogate",
     true,
     std::string("a\0\x3d\xd8", 4),
     4,
     false,
     nullptr,
     0,
     {},
     nullptr},
    {"hexadecimal digits for a binary column", false, "6e6577", 6, true, nullptr, 0, {}, nullptr},
    {"16-bit hexadecimal digits for a binary column",
     true,
     std::string("6\0"
                 "1\0",
                 4),
     4,
     true,
     nullptr,
     0,
     {},
     nullptr},
    {"no hexadecimal digits for a binary column", false, "6x", 2, true, nullptr, 0, {}, nullptr},
    // Structures whose fields make no date or time of day (22007), whose
    // time of day or fraction the column would lose (22008), or of a kind
    // the column's type takes no conversion from (07006); and ones stored.
    structure("a time of hour 25", "tm", SQL_C_TYPE_TIME, TIME_STRUCT{25, 0, 0}, k22007),
    structure("a time of minute 60", "tm", SQL_C_TYPE_TIME, TIME_STRUCT{1, 60, 0}, k22007),
    structure("a time of second 60", "tm6", SQL_C_TYPE_TIME, TIME_STRUCT{1, 2, 60}, k22007),
    structure("an ODBC 2 time of hour 24", "tm", SQL_C_TIME, TIME_STRUCT{24, 0, 0}, k22007),
    structure("a time of hour 25 for text", "v", SQL_C_TYPE_TIME, TIME_STRUCT{25, 0, 0}, k22008),
    structure("a date of month 13", "d", SQL_C_TYPE_DATE, DATE_STRUCT{2020, 13, 1}, k22007),
    structure("a 31st of a month of 30 days", "d", SQL_C_TYPE_DATE, DATE_STRUCT{2021, 4, 31},
              k22007),
    structure("a 29th of February of a common year", "dt", SQL_C_TYPE_TIMESTAMP,
              TIMESTAMP_STRUCT{2021, 2, 29, 0, 0, 0, 0}, k22007),
    structure("a timestamp of hour 24", "dt6", SQL_C_TYPE_TIMESTAMP,
              TIMESTAMP_STRUCT{2021, 1, 2, 24, 0, 0, 0}, k22007),
    structure("a timestamp of second 60", "d", SQL_C_TYPE_TIMESTAMP,
              TIMESTAMP_STRUCT{2021, 1, 2, 0, 0, 60, 0}, k22007),
    structure("a fraction of a whole second", "dt6", SQL_C_TYPE_TIMESTAMP,
              TIMESTAMP_STRUCT{2021, 1, 2, 3, 4, 5, 1000000000}, k22007),
    structure("a fraction beyond the column's digits", "dt", SQL_C_TYPE_TIMESTAMP,
              TIMESTAMP_STRUCT{2021, 1, 2, 3, 4, 5, 500000000}, k22008),
    structure("a fraction beyond six digits", "dt6", SQL_C_TYPE_TIMESTAMP,
              TIMESTAMP_STRUCT{2021, 1, 2, 3, 4, 5, 123456789}, k22008),
    structure("a timestamp's fraction beyond a time's digits", "tm", SQL_C_TYPE_TIMESTAMP,
              TIMESTAMP_STRUCT{2021, 1, 2, 3, 4, 5, 500000000}, k22008),
    structure("a timestamp's time of day for a date", "d", SQL_C_TYPE_TIMESTAMP,
              TIMESTAMP_STRUCT{2021, 1, 2, 3, 4, 5, 0}, k22008),
    structure("a date for a time", "tm", SQL_C_TYPE_DATE, DATE_STRUCT{2021, 1, 2}, "07006"),
    structure("a time for a date", "d", SQL_C_TYPE_TIME, TIME_STRUCT{1, 2, 3}, "07006"),
    structure("a date", "d", SQL_C_TYPE_DATE, DATE_STRUCT{2021, 1, 2}, "2021-01-02"),
    structure("a timestamp at midnight for a date", "d", SQL_C_TYPE_TIMESTAMP,
              TIMESTAMP_STRUCT{2021, 1, 2, 0, 0, 0, 0}, "2021-01-02"),
    structure("a timestamp's time and fraction for TIME(6)", "tm6", SQL_C_TYPE_TIMESTAMP,
              TIMESTAMP_STRUCT{2021, 1, 2, 3, 4, 5, 250000000}, "03:04:05.250000"),
    structure("a timestamp with its fraction", "dt6", SQL_C_TYPE_TIMESTAMP,
              TIMESTAMP_STRUCT{2021, 1, 2, 3, 4, 5, 123456000}, "2021-01-02 03:04:05.123456"),
    structure("a time", "tm", SQL_C_TYPE_TIME, TIME_STRUCT{23, 59, 59}, "23:59:59"),
    structure("the zero date", "d", SQL_C_TYPE_DATE, DATE_STRUCT{0, 0, 0}, "0000-00-00"),
    structure("a date for a timestamp", "dt6", SQL_C_TYPE_DATE, DATE_STRUCT{2021, 1, 2},
              "2021-01-02 00:00:00.000000"),
    structure("a time for a timestamp", "dt", SQL_C_TYPE_TIME, TIME_STRUCT{1, 2, 3},
              "today 01:02:03"),
    // Values sent at execution in pieces that make an empty text (a driver
    // manager asks for one SQLPutData at least), or no date-time text,
    // beside rows of escapes; structures in a piece.
    at_exec("text sent at execution, an empty piece", "d", SQL_C_CHAR, SQL_DATA_AT_EXEC, {""},
            k22018),
    at_exec("text sent at execution as 0 bytes, empty pieces", "d", SQL_C_CHAR,
            SQL_LEN_DATA_AT_EXEC(0), {"", ""}, k22018),
    at_exec("16-bit text sent at execution, an empty piece", "dt6", SQL_C_WCHAR, SQL_DATA_AT_EXEC,
            {""}, k22018),
    at_exec("text sent at execution as 100 bytes, an empty piece", "tm", SQL_C_CHAR,
            SQL_LEN_DATA_AT_EXEC(100), {""}, "NULL"),
    at_exec("text sent at execution, a time of minute 60", "tm", SQL_C_CHAR, SQL_DATA_AT_EXEC,
            {"{t '25:", "60:00'}"}, k22007),
    at_exec("text sent at execution, no literal", "dt", SQL_C_CHAR, SQL_DATA_AT_EXEC,
            {"2021-01-02", " 03"}, k22018),
    at_exec("16-bit text sent at execution, a timestamp", "dt6", SQL_C_WCHAR, SQL_DATA_AT_EXEC,
            {"{ts '2021-01-02 ", "03:04:05.5'}"}, "2021-01-02 03:04:05.500000"),
    at_exec("a time of hour 25 sent at execution", "tm", SQL_C_TYPE_TIME, SQL_DATA_AT_EXEC,
            {raw(TIME_STRUCT{25, 0, 0})}, k22007),
    at_exec("a timestamp sent at execution as 100 bytes", "dt6", SQL_C_TYPE_TIMESTAMP,
            SQL_LEN_DATA_AT_EXEC(100), {raw(TIMESTAMP_STRUCT{2021, 1, 2, 3, 4, 5, 0})},
            "2021-01-02 03:04:05.000000"),
};
// The bytes of the stored value, as HEX() writes them: those of the text,
// or for a binary column the bytes the text spells in hexadecimal digits.
std::string hex_of(const Bytes &b) {
  std::string out;
  for (SQLLEN i = 0; i < b.length; i += b.wide ? 2 : 1) {
    const unsigned char c = static_cast<unsigned char>(b.bytes[size_t(i)]);
    if (b.binary) {
      out += char(std::toupper(c));
      continue;
    }
    out += "0123456789ABCDEF"[c >> 4];
    out += "0123456789ABCDEF"[c & 15];
  }
  return out;
}
// The values of rows 1 and 3 (i 0 and 2) beside a value of the table:
// "x1" and "x3" for text (in hexadecimal digits for a binary column); for
// a date or time column, escapes of its kind, or structures of the value's
// C type (a timestamp at midnight for a date).
std::string good_value(const Bytes &b, const std::string &column, int i) {
  const SQLUSMALLINT n = SQLUSMALLINT(i + 1);
  switch (b.ctype) {
    case SQL_C_TYPE_DATE:
    case SQL_C_DATE: return raw(DATE_STRUCT{2001, 1, n});
    case SQL_C_TYPE_TIME:
    case SQL_C_TIME: return raw(TIME_STRUCT{1, 1, n});
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_TIMESTAMP: {
      const SQLUSMALLINT h = column == "d" ? 0 : 1;
      return raw(TIMESTAMP_STRUCT{2001, 1, n, h, h, h, 0});
    }
    default: break;
  }
  std::string text = b.binary ? "783" + std::to_string(n) : "x" + std::to_string(n);
  if (column == "d") text = "{d '2001-01-0" + std::to_string(n) + "'}";
  if (column[0] == 't') text = "{t '01:01:0" + std::to_string(n) + "'}";
  if (column[0] == 'd' && column.size() > 1)
    text = "{ts '2001-01-01 01:01:0" + std::to_string(n) + "'}";
  return b.wide ? utf16(text) : text;
}

// Ends a call that asks for values sent at execution: each value asked
// for gets the pieces. The call's answer.
SQLRETURN with_pieces(SQLHSTMT s, SQLRETURN rc, const std::vector<std::string> &pieces) {
  while (rc == SQL_NEED_DATA) {
    SQLPOINTER token = nullptr;
    rc = SQLParamData(s, &token);
    if (rc != SQL_NEED_DATA) break;
    for (const std::string &p : pieces) {
      EXPECT_EQ(SQLPutData(s, (SQLPOINTER)p.data(), SQLLEN(p.size())), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s);
    }
  }
  return rc;
}

// The rows of a table: key and HEX() of a column ("NULL" for NULL).
std::map<int, std::string> cells(const std::string &table, const std::string &column) {
  std::map<int, std::string> out;
  std::istringstream in(root_sql("SELECT GROUP_CONCAT(k, ':', IFNULL(HEX(" + column +
                                 "), 'NULL') ORDER BY k SEPARATOR ' ') FROM " + table));
  for (std::string item; in >> item;) {
    const size_t colon = item.find(':');
    if (colon != std::string::npos) out[std::stoi(item.substr(0, colon))] = item.substr(colon + 1);
  }
  return out;
}

// The column (SQL_DIAG_COLUMN_NUMBER) of the statement's first record with
// the SQLSTATE and row number; -99 when there is none.
SQLINTEGER column_of(SQLHSTMT s, const std::string &state, SQLLEN row) {
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR st[6] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, s, i, st, &native, nullptr, 0, &len)))
      return -99;
    SQLLEN r = -99;
    SQLINTEGER column = -99;
    SQLGetDiagField(SQL_HANDLE_STMT, s, i, SQL_DIAG_ROW_NUMBER, &r, 0, nullptr);
    SQLGetDiagField(SQL_HANDLE_STMT, s, i, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr);
    if (state == reinterpret_cast<char *>(st) && r == row) return column;
  }
}

bool is_state(const char *text) {
  return std::strlen(text) == 5 && std::strspn(text, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") == 5;
}

// Row buffers go through the checks parameters go through, in both prepare
// modes: the bytes a parameter is refused for (22018 in the Unicode
// library for narrow text that is no UTF-8, HY090 for 16-bit text of an odd
// octet length; 22007 for a date, time or timestamp structure whose fields
// make none, 22008 for one whose time of day or fraction the column would
// lose, 07006 for a date for a time column or a time for a date one; 22018
// for date-time text sent at execution in no piece, empty pieces or pieces
// that make no literal) are refused in a row of SQLSetPos(SQL_UPDATE),
// SQLBulkOperations(SQL_ADD) and SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK),
// nothing sent for that row (SQL_ERROR alone,
// SQL_ROW_ERROR beside the rows that went, 01S01 first), and the record
// names the row and the column as the parameter's names the parameter;
// the bytes a parameter keeps (a zero byte inside text of a given length)
// are stored as they are; text for a binary column is the bytes its
// hexadecimal digits spell, and text that is none is 22018. Each row's
// bytes are run as a parameter first, and the row answers as they did.
TEST_P(SetPosFailure, RowValuesAreCheckedAsParametersAre) {
  const std::string t = T() + "_v", tp = t + "_p";
  auto initial = [](int k) {
    const std::string n = std::to_string(k);
    const std::string v(1, char('a' + k - 1));
    return "(" + n + ", '" + v + "', '" + v + "', '2000-01-0" + n + "', '00:00:0" + n +
           "', '00:00:0" + n + "', '2000-01-01 00:00:0" + n + "', '2000-01-01 00:00:0" + n + "')";
  };
  const char *hows[] = {"SQLSetPos(2)", "SQLSetPos(0)", "SQLBulkOperations(SQL_ADD)",
                        "SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK)"};
  for (const char *mode : {"", "PREPAREMODE=None"}) {
    for (const Bytes &b : kBytes) {
      const std::string column = b.column ? b.column : b.binary ? "c" : "v";
      const Target *target = kTargets;
      while (column != target->name) target++;
      const SQLSMALLINT ctype = b.ctype ? b.ctype : b.wide ? SQL_C_WCHAR : SQL_C_CHAR;
      const SQLSMALLINT sqltype = target->sqltype ? target->sqltype
                                  : b.wide        ? SQL_WVARCHAR
                                                  : SQL_VARCHAR;
      // The three rows' values: this one in row 2, good ones around it.
      std::string values[kRows];
      SQLLEN lengths[kRows];
      for (int i = 0; i < kRows; i++) {
        values[i] = i == 1 ? b.bytes : good_value(b, column, i);
        lengths[i] = i == 1 ? b.length : b.ctype ? SQLLEN(values[i].size()) : SQL_NTS;
      }
      for (int how = 0; how < 4; how++) {
        SCOPED_TRACE(std::string(*mode ? mode : "default mode") + ", " + b.name + ", " + hows[how]);
        ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + ", " + tp + "; CREATE TABLE " + t +
                           " (k INT PRIMARY KEY, " + kTargetColumns + "); INSERT INTO " + t +
                           " VALUES " + initial(1) + ", " + initial(2) + ", " + initial(3) +
                           "; CREATE TABLE " + tp + " (k INT PRIMARY KEY, " + kTargetColumns + ")"),
                  "");
        db_.Close();
        ASSERT_EQ(db_.Open(GetParam(), std::string("NRSSL=YES;") + mode), "");
        SQLHSTMT s = db_.stmt;
        char buf[kRows][64] = {};
        SQLLEN lens[kRows] = {};
        auto put = [&](int i) {
          std::memset(buf[i], 0, sizeof buf[i]);
          std::memcpy(buf[i], values[i].data(), values[i].size());
          lens[i] = lengths[i];
        };
        // Each row's bytes as a parameter (rows 1, 2, 3 of a table of their
        // own).
        const std::string before = kortest::local_date();
        bool ok[kRows] = {};
        std::string param_state;
        SQLINTEGER param_native = -99, param_column = -99;
        for (int i = 0; i < kRows; i++) {
          put(i);
          SQLHSTMT p = db_.KeptStmt();
          ASSERT_EQ(SQLBindParameter(p, 1, SQL_PARAM_INPUT, ctype, sqltype, target->size,
                                     target->digits, buf[i], sizeof buf[i], &lens[i]),
                    SQL_SUCCESS);
          const SQLRETURN rc = with_pieces(
              p,
              kortest::Session::Exec(p, "INSERT INTO " + tp + " (k, " + column + ") VALUES (" +
                                            std::to_string(i + 1) + ", ?)"),
              i == 1 ? b.pieces : std::vector<std::string>{});
          ok[i] = rc == SQL_SUCCESS;
          if (!ok[i] && param_state.empty()) {
            param_state = kortest::state_of(SQL_HANDLE_STMT, p);
            SQLGetDiagField(SQL_HANDLE_STMT, p, 1, SQL_DIAG_NATIVE, &param_native, 0, nullptr);
            SQLGetDiagField(SQL_HANDLE_STMT, p, 1, SQL_DIAG_COLUMN_NUMBER, &param_column, 0,
                            nullptr);
          }
          ASSERT_EQ(db_.FreeKept(p), SQL_SUCCESS);
        }
        const std::map<int, std::string> param_cells = cells(tp, column);
        // Only a binding refused whatever its values refuses rows 1 and 3.
        if (param_state != "07006") {
          EXPECT_TRUE(ok[0] && ok[2]) << param_state;
        }
        if (b.expect && is_state(b.expect)) {
          EXPECT_EQ(param_state, b.expect);
        } else if (b.expect) {
          EXPECT_TRUE(ok[1]) << param_state;
          const std::string got = root_sql("SELECT IFNULL(CAST(" + column +
                                           " AS CHAR), 'NULL') FROM " + tp + " WHERE k = 2");
          std::string expect = b.expect;
          if (expect.rfind("today", 0) == 0) {
            // Midnight may pass during the calls.
            expect.replace(
                0, 5, got.rfind(kortest::local_date(), 0) == 0 ? kortest::local_date() : before);
          }
          EXPECT_EQ(got, expect);
        } else if (ok[1]) {
          EXPECT_EQ(param_cells.at(2), hex_of(b));
        } else if (!GetParam().unicode && !b.wide && !b.binary) {
          // The ANSI library sends its text as it stands: the server judges it.
          EXPECT_NE(param_state, "22018");
        }
        if (!ok[1] && param_native == 0) {
          // The driver's refusal names the parameter.
          EXPECT_EQ(param_column, 1);
        }
        // The same bytes in the rows' buffers.
        SQLINTEGER keys[kRows] = {};
        SQLLEN key_lens[kRows] = {};
        ASSERT_NO_FATAL_FAILURE(KeysetByValues());
        if (how == 3) {
          // The fetch fills the bookmarks of rows 1, 2, 3.
          ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
                    SQL_SUCCESS);
          ASSERT_EQ(SQLBindCol(s, 0, SQL_C_VARBOOKMARK, marks_, sizeof marks_[0], mark_lens_),
                    SQL_SUCCESS);
        }
        ASSERT_EQ(db_.Exec("SELECT k, " + column + " FROM " + t + " ORDER BY k"), SQL_SUCCESS)
            << db_.Diag();
        ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << db_.Diag();
        ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, keys, 0, key_lens), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(s, 2, ctype, buf, sizeof buf[0], lens), SQL_SUCCESS);
        for (int i = 0; i < kRows; i++) {
          keys[i] = how == 2 ? 11 + i : 1 + i;
          put(i);
        }
        std::map<int, std::string> want = cells(t, column);
        fetched_ = 77;
        SQLRETURN rc;
        if (how == 2) {
          rc = SQLBulkOperations(s, SQL_ADD);
        } else if (how == 3) {
          rc = SQLBulkOperations(s, SQL_UPDATE_BY_BOOKMARK);
        } else {
          rc = SQLSetPos(s, how == 0 ? 2 : 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
        }
        rc = with_pieces(s, rc, b.pieces);
        const kortest::Diag first = first_diag(SQL_HANDLE_STMT, s);
        // Each row of the operation as its parameter went: stored as the
        // parameter stored it, or refused with its state.
        const SQLUSMALLINT done = how == 2 ? SQL_ROW_ADDED : SQL_ROW_UPDATED;
        SQLULEN went = 0, failed = 0;
        for (int i = 0; i < kRows; i++) {
          if (how == 0 && i != 1) continue;
          EXPECT_EQ(status_[i], ok[i] ? done : SQL_ROW_ERROR) << i;
          if (!ok[i]) {
            failed++;
            continue;
          }
          went++;
          want[how == 2 ? 11 + i : 1 + i] = param_cells.at(1 + i);
        }
        EXPECT_EQ(cells(t, column), want);
        // The rows-fetched buffer holds the rows changed or added.
        EXPECT_EQ(fetched_, went);
        if (!failed) {
          EXPECT_EQ(rc, SQL_SUCCESS) << first;
          continue;
        }
        if (went) {
          EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << first;
          EXPECT_EQ(first.state, "01S01") << first;
          EXPECT_TRUE(has_state(SQL_HANDLE_STMT, s, param_state)) << param_state;
        } else {
          EXPECT_EQ(rc, SQL_ERROR) << first;
          EXPECT_EQ(first.state, param_state) << first;
        }
        if (!ok[1] && param_native == 0) {
          // The driver's refusal names the row and the column.
          EXPECT_EQ(column_of(s, param_state, 2), 2);
        }
      }
    }
  }
  db_.Close();
  root_sql("DROP TABLE IF EXISTS " + t + ", " + tp);
}

// A row buffer's length is read as a parameter's is: a negative length
// that is neither a length nor an indicator (SQL_DEFAULT_PARAM, which only
// a parameter takes, and -7, -50, -99), and a length beyond the buffer
// SQLBindCol bound, are refused for that row (HY090), nothing of the
// buffer read and nothing sent for the row; SQL_NTS, SQL_NULL_DATA,
// SQL_COLUMN_IGNORE and the buffer's whole length stay what they are, a C
// type of fixed size ignores the length, and a value sent at execution is
// the one sent, however long its length says it is. For text, 16-bit text
// and binary bound column-wise in a buffer of the exact size (so that a
// read past it is one past the application's memory), in row 3 of
// SQLSetPos(3, SQL_UPDATE), SQLSetPos(0, SQL_UPDATE) and
// SQLBulkOperations(SQL_ADD); the table is read back after each.
TEST_P(SetPosFailure, RowLengthsThatAreNoLengthAreRefused) {
  constexpr SQLLEN kLen = 8;  // bytes of each row's buffer
  struct Length {
    const char *name;
    SQLLEN value;     // row 3's length of the value column (kBeyond: kLen + 2)
    bool key_too;     // row 3's key column (SQL_C_SLONG) takes the length, the value SQL_NTS
    bool refused;     // HY090
    const char *hex;  // row 3's value as stored, for text, 16-bit text, binary
  };
  constexpr SQLLEN kBeyond = -1000;
  const Length lengths[] = {
      {"SQL_DEFAULT_PARAM", SQL_DEFAULT_PARAM, false, true, nullptr},
      {"-7", -7, false, true, nullptr},
      {"-50", -50, false, true, nullptr},
      {"-99", -99, false, true, nullptr},
      {"SQL_NO_TOTAL", SQL_NO_TOTAL, false, true, nullptr},
      {"beyond the bound buffer", kBeyond, false, true, nullptr},
      {"far beyond the bound buffer", SQLLEN(1) << 30, false, true, nullptr},
      {"SQL_NTS", SQL_NTS, false, false, "7833"},
      {"the whole buffer", kLen, false, false, nullptr},
      {"SQL_NULL_DATA", SQL_NULL_DATA, false, false, "NULL"},
      {"SQL_COLUMN_IGNORE", SQL_COLUMN_IGNORE, false, false, nullptr},
      // Sent at execution ("x3" with SQLPutData), however long it says.
      {"SQL_DATA_AT_EXEC", SQL_DATA_AT_EXEC, false, false, "7833"},
      {"SQL_LEN_DATA_AT_EXEC(100)", SQL_LEN_DATA_AT_EXEC(100), false, false, "7833"},
      {"-7 for a C type of fixed size", -7, true, false, "7833"},
  };
  struct Type {
    const char *name;
    SQLSMALLINT ctype;
    const char *column;
    const char *whole;  // the whole buffer of "x3" as stored
  };
  const Type types[] = {
      {"SQL_C_CHAR", SQL_C_CHAR, "v", "7833000000000000"},
      {"SQL_C_WCHAR", SQL_C_WCHAR, "v", "78330000"},
      {"SQL_C_BINARY", SQL_C_BINARY, "c", "7833000000000000"},
  };
  const char *calls[] = {"SQLSetPos(3, SQL_UPDATE)", "SQLSetPos(0, SQL_UPDATE)",
                         "SQLBulkOperations(SQL_ADD)"};
  const std::string t = T() + "_len";
  ASSERT_EQ(db_.Open(GetParam(), "NRSSL=YES"), "");
  SQLHSTMT s = db_.stmt;
  for (const Type &type : types) {
    for (const Length &l : lengths) {
      for (int how = 0; how < 3; how++) {
        SCOPED_TRACE(std::string(type.name) + ", " + l.name + ", " + calls[how]);
        ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                           " (k INT PRIMARY KEY, v VARCHAR(40) CHARACTER SET utf8mb4, c "
                           "VARBINARY(40)); INSERT INTO " +
                           t + " VALUES (1, 'a', 'a'), (2, 'b', 'b'), (3, 'c', 'c')"),
                  "");
        ASSERT_EQ(SQLFreeStmt(s, SQL_UNBIND), SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(KeysetByValues());
        ASSERT_EQ(db_.Exec(std::string("SELECT k, ") + type.column + " FROM " + t + " ORDER BY k"),
                  SQL_SUCCESS)
            << db_.Diag();
        ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << db_.Diag();
        // The buffers of the three rows, "x1", "x2", "x3" in each, and not a
        // byte more than SQLBindCol is told of.
        std::unique_ptr<unsigned char[]> buf(new unsigned char[kRows * kLen]());
        for (int i = 0; i < kRows; i++) {
          const char text[] = {'x', char('1' + i)};
          for (int j = 0; j < 2; j++)
            buf[size_t(i * kLen + (type.ctype == SQL_C_WCHAR ? 2 * j : j))] =
                static_cast<unsigned char>(text[j]);
        }
        SQLLEN lens[kRows] = {SQL_NTS, SQL_NTS, SQL_NTS};
        SQLINTEGER keys[kRows] = {};
        SQLLEN key_lens[kRows] = {};
        for (int i = 0; i < kRows; i++) keys[i] = how == 2 ? 11 + i : 1 + i;
        if (type.ctype == SQL_C_BINARY) lens[0] = lens[1] = 2;
        if (l.key_too) {
          key_lens[2] = l.value;
        } else {
          lens[2] = l.value == kBeyond ? kLen + 2 : l.value;
        }
        ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, keys, 0, key_lens), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(s, 2, type.ctype, buf.get(), kLen, lens), SQL_SUCCESS);
        SQLRETURN rc = how == 2 ? SQLBulkOperations(s, SQL_ADD)
                                : SQLSetPos(s, how == 0 ? 3 : 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
        if (rc == SQL_NEED_DATA) {
          SQLPOINTER token = nullptr;
          ASSERT_EQ(SQLParamData(s, &token), SQL_NEED_DATA) << first_diag(SQL_HANDLE_STMT, s);
          const bool wide = type.ctype == SQL_C_WCHAR;
          ASSERT_EQ(SQLPutData(s, (SQLPOINTER)(wide ? "x\0003\0" : "x3"), wide ? 4 : 2),
                    SQL_SUCCESS)
              << first_diag(SQL_HANDLE_STMT, s);
          rc = SQLParamData(s, &token);
        }
        const kortest::Diag first = first_diag(SQL_HANDLE_STMT, s);
        const std::string rows =
            root_sql("SELECT GROUP_CONCAT(k, ':', IFNULL(HEX(" + std::string(type.column) +
                     "), 'NULL') ORDER BY k SEPARATOR ' ') FROM " + t);
        // Row 3 as stored: left as it was when refused.
        std::string third = l.hex ? l.hex : type.whole;
        if (l.value == SQL_COLUMN_IGNORE) third = how == 2 ? "NULL" : "63";
        if (l.refused) third = how == 2 ? "" : "63";
        const std::string row3 = third.empty() ? "" : (how == 2 ? " 13:" : " 3:") + third;
        const SQLUSMALLINT done = how == 2 ? SQL_ROW_ADDED : SQL_ROW_UPDATED;
        if (how == 0) {
          EXPECT_EQ(rc, l.refused ? SQL_ERROR : SQL_SUCCESS) << first;
          EXPECT_EQ(first.state, l.refused ? "HY090" : "") << first;
          EXPECT_EQ(status_[2], l.refused ? SQL_ROW_ERROR : SQL_ROW_UPDATED);
          EXPECT_EQ(rows, "1:61 2:62" + row3);
          continue;
        }
        EXPECT_EQ(rc, l.refused ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << first;
        EXPECT_EQ(first.state, l.refused ? "01S01" : "") << first;
        if (l.refused) {
          EXPECT_TRUE(has_state(SQL_HANDLE_STMT, s, "HY090"));
        }
        EXPECT_EQ(status_[0], done);
        EXPECT_EQ(status_[1], done);
        EXPECT_EQ(status_[2], l.refused ? SQL_ROW_ERROR : done);
        if (how == 1) {
          EXPECT_EQ(rows, "1:7831 2:7832" + row3);
        } else {
          EXPECT_EQ(rows, "1:61 2:62 3:63 11:7831 12:7832" + row3);
        }
      }
    }
  }
  db_.Close();
  root_sql("DROP TABLE IF EXISTS " + t);
}

// What a value bound as a parameter and in a row buffer became: the text
// the server stored (CAST AS CHAR), or the SQLSTATE that refused it.
struct Outcome {
  std::string param, setpos, add;
};

// One value of C type ctype (length bytes at value, SQL_NTS for text)
// bound for `column` of a table with the columns `columns` (besides its key
// k), connected with `mode`: as a parameter of the column's SQL type, size
// and digits (an INSERT of row 4), in row 2 of SQLSetPos(2, SQL_UPDATE) and
// in the one row of SQLBulkOperations(SQL_ADD) (row 5), each on the rows
// (1, 2, 3) of `initial` values. The cursor is keyset-driven with
// concurrency by values; its rowset is fetched before the value's buffer
// is bound.
Outcome BindEachWay(const DriverLib &lib, kortest::Session &db, const std::string &t,
                    const std::string &columns, const std::string &initial, const char *mode,
                    const char *column, SQLSMALLINT ctype, const void *value, SQLLEN length,
                    SQLSMALLINT sqltype, SQLULEN size, SQLSMALLINT digits) {
  Outcome out;
  EXPECT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t + " (k INT PRIMARY KEY, " +
                     columns + "); INSERT INTO " + t + " (k, " + column + ") VALUES (1, " +
                     initial + "), (2, " + initial + "), (3, " + initial + ")"),
            "");
  db.Close();
  EXPECT_EQ(db.Open(lib, std::string("NRSSL=YES;") + mode), "");
  auto stored = [&](SQLRETURN rc, SQLHSTMT h, int k) {
    if (rc != SQL_SUCCESS) return kortest::state_of(SQL_HANDLE_STMT, h);
    return root_sql("SELECT IFNULL(CAST(" + std::string(column) + " AS CHAR), 'NULL') FROM " + t +
                    " WHERE k = " + std::to_string(k));
  };
  unsigned char buf[kRows][64] = {};
  SQLLEN lens[kRows] = {SQL_NTS, SQL_NTS, SQL_NTS};
  // The bytes to copy: the value, and its terminator for SQL_NTS.
  size_t bytes = size_t(length);
  if (length == SQL_NTS && ctype == SQL_C_WCHAR) {
    const SQLWCHAR *w = static_cast<const SQLWCHAR *>(value);
    for (bytes = 2; *w; w++) bytes += 2;
  } else if (length == SQL_NTS) {
    bytes = std::strlen(static_cast<const char *>(value)) + 1;
  }
  std::memcpy(buf[1], value, bytes);
  lens[1] = length;
  SQLHSTMT p = db.KeptStmt();
  EXPECT_EQ(SQLBindParameter(p, 1, SQL_PARAM_INPUT, ctype, sqltype, size, digits, buf[1],
                             sizeof buf[1], &lens[1]),
            SQL_SUCCESS);
  out.param = stored(
      kortest::Session::Exec(p, "INSERT INTO " + t + " (k, " + column + ") VALUES (4, ?)"), p, 4);
  EXPECT_EQ(db.FreeKept(p), SQL_SUCCESS);
  for (bool add : {false, true}) {
    SQLHSTMT s = db.KeptStmt();
    SQLUSMALLINT status[kRows] = {};
    keyset_by_values(s, status);
    EXPECT_EQ(kortest::Session::Exec(s, "SELECT k, " + std::string(column) + " FROM " + t +
                                            " WHERE k <= 3 ORDER BY k"),
              SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    SQLINTEGER keys[kRows] = {1, 2, 3};
    SQLLEN key_lens[kRows] = {};
    EXPECT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, keys, 0, key_lens), SQL_SUCCESS);
    EXPECT_EQ(SQLBindCol(s, 2, ctype, buf, sizeof buf[0], lens), SQL_SUCCESS);
    std::memcpy(buf[0], value, bytes);
    lens[0] = length;
    if (add) {
      EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
      keys[0] = 5;
      out.add = stored(SQLBulkOperations(s, SQL_ADD), s, 5);
    } else {
      out.setpos = stored(SQLSetPos(s, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), s, 2);
    }
    EXPECT_EQ(db.FreeKept(s), SQL_SUCCESS);
  }
  return out;
}

// Date-time text in a row buffer of SQLSetPos(SQL_UPDATE) and
// SQLBulkOperations(SQL_ADD) is read as a parameter's is, with the digits
// of the column's fraction (TIME(6) and TIME(0), DATETIME(6) and DATETIME,
// DATE) from its description: an escape keeps its fraction where the
// column has digits for it and is refused with 22008 where a non-zero
// digit would be lost, a time of day for a timestamp is one of today, a
// date whose fields make none is 22007; in both prepare modes, narrow and
// 16-bit text, one row and every row of a rowset. The stored values are
// read back, the parameter's beside.
TEST_P(SetPosFailure, RowDateTimeTextIsReadAsAParametersIs) {
  const std::string t = T() + "_dt";
  struct Case {
    const char *column;
    bool wide;
    const char *text;
    const char *expect;  // stored ("today" for the local date), or the SQLSTATE
  } cases[] = {
      {"tm6", false, "{t '13:14:15.5'}", "13:14:15.500000"},
      {"tm6", true, "{t '13:14:15.654321'}", "13:14:15.654321"},
      {"tm6", false, "{t '13:14:15'}", "13:14:15.000000"},
      {"tm6", false, "{t '1:2:3'}", "01:02:03.000000"},
      {"tm6", false, "{ts '2020-01-02 13:14:15.25'}", "13:14:15.250000"},
      {"tm0", false, "{t '13:14:15'}", "13:14:15"},
      {"tm0", false, "{t '13:14:15.000'}", "13:14:15"},
      {"tm0", false, "{t '13:14:15.5'}", "22008"},
      {"tm0", true, "{t '13:14:15.5'}", "22008"},
      {"tm0", false, "13:14:15.5", "22008"},
      {"ts6", false, "{ts '2020-01-02 13:14:15.5'}", "2020-01-02 13:14:15.500000"},
      {"ts6", true, "{ts '2020-01-02 13:14:15.123'}", "2020-01-02 13:14:15.123000"},
      {"ts6", false, "{d '2020-01-02'}", "2020-01-02 00:00:00.000000"},
      {"ts6", false, "{t '13:14:15.5'}", "today 13:14:15.500000"},
      {"ts0", false, "{ts '2020-01-02 13:14:15'}", "2020-01-02 13:14:15"},
      {"ts0", false, "{ts '2020-01-02 13:14:15.5'}", "22008"},
      {"d", false, "{d '2020-01-02'}", "2020-01-02"},
      {"d", false, "{d '2020-02-30'}", "22007"},
      {"d", false, "{ts '2020-01-02 13:14:15'}", "22008"},
  };
  struct Column {
    const char *name;
    SQLSMALLINT sqltype;
    SQLULEN size;
    SQLSMALLINT digits;
  } const columns[] = {{"tm6", SQL_TYPE_TIME, 15, 6},
                       {"tm0", SQL_TYPE_TIME, 8, 0},
                       {"ts6", SQL_TYPE_TIMESTAMP, 26, 6},
                       {"ts0", SQL_TYPE_TIMESTAMP, 19, 0},
                       {"d", SQL_TYPE_DATE, 10, 0}};
  for (const char *mode : {"", "PREPAREMODE=None"}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(*mode ? mode : "default mode") + ", " + c.column + ", " + c.text +
                   (c.wide ? " (16-bit)" : ""));
      const Column *col = columns;
      while (std::strcmp(col->name, c.column) != 0) col++;
      std::vector<SQLWCHAR> wide;
      for (const char *q = c.text; *q; q++) wide.push_back(SQLWCHAR(*q));
      wide.push_back(0);
      const std::string before = kortest::local_date();
      const Outcome got = BindEachWay(
          GetParam(), db_, t, "tm6 TIME(6), tm0 TIME, ts6 DATETIME(6), ts0 DATETIME, d DATE",
          col->sqltype == SQL_TYPE_DATE ? "'2000-01-01'" : "'2000-01-01 00:00:00'", mode, c.column,
          c.wide ? SQL_C_WCHAR : SQL_C_CHAR,
          c.wide ? static_cast<const void *>(wide.data()) : static_cast<const void *>(c.text),
          SQL_NTS, col->sqltype, col->size, col->digits);
      std::string expect = c.expect;
      if (expect.rfind("today", 0) == 0) {
        // Midnight may pass during the calls.
        expect.replace(
            0, 5, got.add.rfind(kortest::local_date(), 0) == 0 ? kortest::local_date() : before);
      }
      EXPECT_EQ(got.param, expect);
      EXPECT_EQ(got.setpos, expect);
      EXPECT_EQ(got.add, expect);
    }
  }

  // Every row of a rowset at once: escapes of one kind (one with a
  // fraction, one without), and escapes beside plain text, each row stored
  // whole.
  const char *rowsets[][kRows] = {
      {"{t '01:02:03.5'}", "{t '04:05:06'}", "{t '07:08:09.125'}"},
      {"{t '01:02:03.5'}", "04:05:06.25", "{t '07:08:09'}"},
  };
  for (const char *mode : {"", "PREPAREMODE=None"}) {
    for (const auto &texts : rowsets) {
      for (bool add : {false, true}) {
        SCOPED_TRACE(std::string(*mode ? mode : "default mode") + ", " + texts[1] +
                     (add ? ", SQLBulkOperations(SQL_ADD)" : ", SQLSetPos(0)"));
        ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                           " (k INT PRIMARY KEY, tm6 TIME(6)); INSERT INTO " + t +
                           " VALUES (1, 0), (2, 0), (3, 0)"),
                  "");
        db_.Close();
        ASSERT_EQ(db_.Open(GetParam(), std::string("NRSSL=YES;") + mode), "");
        ASSERT_NO_FATAL_FAILURE(KeysetByValues());
        SQLHSTMT s = db_.stmt;
        ASSERT_EQ(db_.Exec("SELECT k, tm6 FROM " + t + " ORDER BY k"), SQL_SUCCESS) << db_.Diag();
        ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << db_.Diag();
        SQLINTEGER keys[kRows] = {};
        SQLLEN key_lens[kRows] = {}, lens[kRows] = {};
        char buf[kRows][32] = {};
        ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, keys, 0, key_lens), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, buf, sizeof buf[0], lens), SQL_SUCCESS);
        for (int i = 0; i < kRows; i++) {
          keys[i] = add ? 11 + i : 1 + i;
          std::snprintf(buf[i], sizeof buf[i], "%s", texts[i]);
          lens[i] = SQL_NTS;
        }
        ASSERT_EQ(
            add ? SQLBulkOperations(s, SQL_ADD) : SQLSetPos(s, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE),
            SQL_SUCCESS)
            << db_.Diag();
        const bool fractions = std::strchr(texts[1], '{') != nullptr;
        EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(CAST(tm6 AS CHAR) ORDER BY k) FROM " + t +
                           " WHERE k " + (add ? "> 10" : "< 10")),
                  fractions ? "01:02:03.500000,04:05:06.000000,07:08:09.125000"
                            : "01:02:03.500000,04:05:06.250000,07:08:09.000000");
      }
    }
  }
  db_.Close();
  root_sql("DROP TABLE IF EXISTS " + t);
}

// Date-time text of every kind for every date and time column (DATE,
// TIME, TIME(6), DATETIME, DATETIME(6), TIMESTAMP), as a parameter of the
// column's type and in a row buffer of SQLSetPos and SQLBulkOperations,
// both prepare modes, narrow and 16-bit, as ODBC's rules for character
// data into a date, a time and a timestamp have it: a literal of the
// column's kind or a timestamp, plain or in its escape read with any
// blanks and the keyword in any case (a date or a time for a timestamp
// too), is stored; a time for a date, a date for a time and any text that
// is no such literal (an escape that is none among them) is refused with
// 22018, a date that is none with 22007 for every column, a time of day
// or a fraction a column would lose with 22008. Nothing refused is stored.
TEST_P(SetPosFailure, DateTimeTextOfEveryKindForEveryDateTimeColumn) {
  const std::string t = T() + "_kinds";
  struct Column {
    const char *name;
    SQLSMALLINT sqltype;
    SQLULEN size;
    SQLSMALLINT digits;
  } const columns[] = {{"d", SQL_TYPE_DATE, 10, 0},        {"tm0", SQL_TYPE_TIME, 8, 0},
                       {"tm6", SQL_TYPE_TIME, 15, 6},      {"dt0", SQL_TYPE_TIMESTAMP, 19, 0},
                       {"dt6", SQL_TYPE_TIMESTAMP, 26, 6}, {"ts", SQL_TYPE_TIMESTAMP, 19, 0}};
  const char *const definition =
      "d DATE, tm0 TIME, tm6 TIME(6), dt0 DATETIME, dt6 DATETIME(6), ts TIMESTAMP NULL DEFAULT "
      "NULL";
  const char *X = "22018", *F = "22007", *O = "22008";
  struct Case {
    const char *text;
    bool wide;
    const char *expect[6];  // per column: stored ("today" for the local date), or the SQLSTATE
  } cases[] = {
      // Escapes with more blanks than one, in any case.
      {"{ts  '2020-01-02 13:14:15'}",
       false,
       {O, "13:14:15", "13:14:15.000000", "2020-01-02 13:14:15", "2020-01-02 13:14:15.000000",
        "2020-01-02 13:14:15"}},
      {"{d  '2020-01-02'}",
       false,
       {"2020-01-02", X, X, "2020-01-02 00:00:00", "2020-01-02 00:00:00.000000",
        "2020-01-02 00:00:00"}},
      {"{t  '13:14:15.5'}", true, {X, O, "13:14:15.500000", O, "today 13:14:15.500000", O}},
      {"{ T '13:14:15' }",
       false,
       {X, "13:14:15", "13:14:15.000000", "today 13:14:15", "today 13:14:15.000000",
        "today 13:14:15"}},
      {"{Ts\t'2020-01-02 00:00:00.25'\n}",
       true,
       {O, O, "00:00:00.250000", O, "2020-01-02 00:00:00.250000", O}},
      {"{d'2020-1-2'}",
       false,
       {"2020-01-02", X, X, "2020-01-02 00:00:00", "2020-01-02 00:00:00.000000",
        "2020-01-02 00:00:00"}},
      {"{ts '2020-01-02 00:00:00'}",
       false,
       {"2020-01-02", "00:00:00", "00:00:00.000000", "2020-01-02 00:00:00",
        "2020-01-02 00:00:00.000000", "2020-01-02 00:00:00"}},
      // Fields that make no date or time of day, whatever the column keeps;
      // a time alone for a time is a span of the server's TIME.
      {"{ts '2020-02-30 13:14:15'}", false, {F, F, F, F, F, F}},
      {"{d '2020-02-30'}", false, {F, X, X, F, F, F}},
      {"{t '24:00:00'}", false, {X, "24:00:00", "24:00:00.000000", F, F, F}},
      {"{t '24:60:00'}", false, {X, F, F, F, F, F}},
      // Plain literals.
      {"2020-01-02T13:14:15.5",
       true,
       {O, O, "13:14:15.500000", O, "2020-01-02 13:14:15.500000", O}},
      {"13:14:15",
       false,
       {X, "13:14:15", "13:14:15.000000", "today 13:14:15", "today 13:14:15.000000",
        "today 13:14:15"}},
      {" 2020-1-2 ",
       false,
       {"2020-01-02", X, X, "2020-01-02 00:00:00", "2020-01-02 00:00:00.000000",
        "2020-01-02 00:00:00"}},
      // No literal: escapes that are none, and other text.
      {"{ts '2020-01-02'}", false, {X, X, X, X, X, X}},
      {"{d '2020-01-02' ", false, {X, X, X, X, X, X}},
      {"{fn CURDATE()}", true, {X, X, X, X, X, X}},
      {"20200102", false, {X, X, X, X, X, X}},
      {"2020-01-02 13:14", true, {X, X, X, X, X, X}},
  };
  for (const char *mode : {"", "PREPAREMODE=None"}) {
    for (const Case &c : cases) {
      std::vector<SQLWCHAR> wide;
      for (const char *q = c.text; *q; q++) wide.push_back(SQLWCHAR(*q));
      wide.push_back(0);
      for (int k = 0; k < 6; ++k) {
        const Column &col = columns[k];
        SCOPED_TRACE(std::string(*mode ? mode : "default mode") + ", " + col.name + ", " + c.text +
                     (c.wide ? " (16-bit)" : ""));
        const std::string before = kortest::local_date();
        const Outcome got = BindEachWay(
            GetParam(), db_, t, definition,
            col.sqltype == SQL_TYPE_DATE ? "'2000-01-01'" : "'2000-01-01 00:00:00'", mode, col.name,
            c.wide ? SQL_C_WCHAR : SQL_C_CHAR,
            c.wide ? static_cast<const void *>(wide.data()) : static_cast<const void *>(c.text),
            SQL_NTS, col.sqltype, col.size, col.digits);
        std::string expect = c.expect[k];
        if (expect.rfind("today", 0) == 0) {
          // Midnight may pass during the calls.
          expect.replace(
              0, 5, got.add.rfind(kortest::local_date(), 0) == 0 ? kortest::local_date() : before);
        }
        EXPECT_EQ(got.param, expect);
        EXPECT_EQ(got.setpos, expect);
        EXPECT_EQ(got.add, expect);
        // Nothing refused is stored: no row added, row 2 as it was.
        if (expect.size() == 5) {
          static const char *const kInitial[6] = {"2000-01-01",
                                                  "00:00:00",
                                                  "00:00:00.000000",
                                                  "2000-01-01 00:00:00",
                                                  "2000-01-01 00:00:00.000000",
                                                  "2000-01-01 00:00:00"};
          EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + t + " WHERE k > 3"), "0");
          EXPECT_EQ(root_sql("SELECT CAST(" + std::string(col.name) + " AS CHAR) FROM " + t +
                             " WHERE k = 2"),
                    kInitial[k]);
        }
      }
    }
  }
  db_.Close();
  root_sql("DROP TABLE IF EXISTS " + t);
}

// A value of each C type of fixed size in a row buffer of
// SQLSetPos(SQL_UPDATE) and SQLBulkOperations(SQL_ADD) reaches the server
// as the same binding's parameter does, in both prepare modes: into a
// VARCHAR column exactly its characters (a 64-bit integer's digits with
// nothing after them), into a DECIMAL column its value. The stored values
// are read back, the parameter's beside.
TEST_P(SetPosFailure, RowNumbersAreSentAsParametersAre) {
  const std::string t = T() + "_fx";
  struct Value {
    const char *name;
    SQLSMALLINT ctype;
    unsigned char bytes[20];
    const char *text, *number;  // as a VARCHAR and a DECIMAL(30,6) column store it
  };
  auto value = [](const char *name, SQLSMALLINT ctype, const void *v, size_t n, const char *text,
                  const char *number) {
    Value out{name, ctype, {}, text, number};
    std::memcpy(out.bytes, v, n);
    return out;
  };
  const unsigned char bit = 1, utiny = 200;
  const signed char tiny = -5;
  const SQLSMALLINT small = -300;
  const SQLUSMALLINT usmall = 60000;
  const SQLINTEGER integer = -100000;
  const SQLUINTEGER uinteger = 4000000000u;
  const SQLBIGINT big = 1000004, negative = -9000000000000000001LL;
  const SQLUBIGINT ubig = 18446744073709551615ULL;
  const float real = 1.5f;
  const double dbl = 2.25;
  SQL_NUMERIC_STRUCT num{};
  num.precision = 5;
  num.scale = 2;
  num.sign = 1;
  num.val[0] = 0x39;  // 12345: 123.45
  num.val[1] = 0x30;
  const SQLGUID guid{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
  const Value values[] = {
      value("BIT", SQL_C_BIT, &bit, 1, "1", "1.000000"),
      value("STINYINT", SQL_C_STINYINT, &tiny, 1, "-5", "-5.000000"),
      value("UTINYINT", SQL_C_UTINYINT, &utiny, 1, "200", "200.000000"),
      value("SSHORT", SQL_C_SSHORT, &small, 2, "-300", "-300.000000"),
      value("USHORT", SQL_C_USHORT, &usmall, 2, "60000", "60000.000000"),
      value("SLONG", SQL_C_SLONG, &integer, 4, "-100000", "-100000.000000"),
      value("ULONG", SQL_C_ULONG, &uinteger, 4, "4000000000", "4000000000.000000"),
      value("SBIGINT", SQL_C_SBIGINT, &big, 8, "1000004", "1000004.000000"),
      value("SBIGINT below zero", SQL_C_SBIGINT, &negative, 8, "-9000000000000000001",
            "-9000000000000000001.000000"),
      value("UBIGINT", SQL_C_UBIGINT, &ubig, 8, "18446744073709551615",
            "18446744073709551615.000000"),
      value("FLOAT", SQL_C_FLOAT, &real, 4, "1.5", "1.500000"),
      value("DOUBLE", SQL_C_DOUBLE, &dbl, 8, "2.25", "2.250000"),
      value("NUMERIC", SQL_C_NUMERIC, &num, sizeof num, "123.45", "123.450000"),
      value("GUID", SQL_C_GUID, &guid, sizeof guid, "01234567-89AB-CDEF-0102-030405060708",
            nullptr),
  };
  for (const char *mode : {"", "PREPAREMODE=None"}) {
    for (const Value &v : values) {
      for (bool text : {true, false}) {
        const char *expect = text ? v.text : v.number;
        if (!expect) continue;
        SCOPED_TRACE(std::string(*mode ? mode : "default mode") + ", " + v.name +
                     (text ? " into VARCHAR" : " into DECIMAL"));
        const Outcome got =
            BindEachWay(GetParam(), db_, t, "s VARCHAR(64), n DECIMAL(30,6)", "0", mode,
                        text ? "s" : "n", v.ctype, v.bytes, SQLLEN(sizeof v.bytes),
                        text ? SQL_VARCHAR : SQL_DECIMAL, text ? 64 : 30, text ? 0 : 6);
        EXPECT_EQ(got.param, expect);
        EXPECT_EQ(got.setpos, expect);
        EXPECT_EQ(got.add, expect);
      }
    }
  }
  db_.Close();
  root_sql("DROP TABLE IF EXISTS " + t);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLibraries, SetPosFailure, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());
