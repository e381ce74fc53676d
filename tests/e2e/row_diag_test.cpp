// The diagnostic records of changes of rows through a cursor, and of values
// the driver refuses, through unixODBC, both libraries. Every record of a
// row's failure names that row (SQL_DIAG_ROW_NUMBER: its place in the
// rowset for SQLSetPos, in the operation's arrays for SQLBulkOperations),
// "Error in row" (01S01) the first row that failed; each carries the
// server's own code (SQL_DIAG_NATIVE), whatever the records before it
// carry. A value the driver refuses names its column (row buffers) or its
// parameter (SQL_DIAG_COLUMN_NUMBER). SQLGetDiagRec, SQLGetDiagField, their
// wide forms and SQLError read the same records.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;

constexpr int kRows = 3;

// One diagnostic record as an application reads it.
struct Rec {
  std::string state;
  SQLINTEGER native;
  SQLLEN row;
  SQLINTEGER column;
  bool operator==(const Rec &o) const {
    return state == o.state && native == o.native && row == o.row && column == o.column;
  }
};
std::ostream &operator<<(std::ostream &os, const Rec &r) {
  return os << "{" << r.state << ", native " << r.native << ", row " << r.row << ", column "
            << r.column << "}";
}
void PrintTo(const Rec &r, std::ostream *os) { *os << r; }

std::string narrow(const SQLWCHAR *w) {
  std::string s;
  for (; *w; ++w) s += char(*w);
  return s;
}

// Every record of the statement, read with SQLGetDiagRec and
// SQLGetDiagField; the wide forms must read the same, and SQLError
// (called last: it consumes the records) the same states and codes.
std::vector<Rec> records(SQLHENV env, SQLHDBC dbc, SQLHSTMT s) {
  std::vector<Rec> out;

  SQLINTEGER count = -1;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, s, 0, SQL_DIAG_NUMBER, &count, 0, nullptr),
            SQL_SUCCESS);
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = "", msg[1024] = "";
    SQLINTEGER native = -99;
    SQLSMALLINT len = 0;
    const SQLRETURN rc =
        SQLGetDiagRec(SQL_HANDLE_STMT, s, i, state, &native, msg, sizeof msg, &len);
    if (rc == SQL_NO_DATA) break;
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << i;
    if (!SQL_SUCCEEDED(rc)) break;
    Rec r{reinterpret_cast<char *>(state), native, -99, -99};
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, s, i, SQL_DIAG_ROW_NUMBER, &r.row, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, s, i, SQL_DIAG_COLUMN_NUMBER, &r.column, 0, nullptr),
              SQL_SUCCESS);
    SQLCHAR field_state[6] = "";
    SQLINTEGER field_native = -99;
    SQLSMALLINT field_len = 0;
    SQLGetDiagField(SQL_HANDLE_STMT, s, i, SQL_DIAG_SQLSTATE, field_state, sizeof field_state,
                    &field_len);
    SQLGetDiagField(SQL_HANDLE_STMT, s, i, SQL_DIAG_NATIVE, &field_native, 0, nullptr);
    EXPECT_EQ(reinterpret_cast<char *>(field_state), r.state) << i;
    EXPECT_EQ(field_native, r.native) << i;
    SQLWCHAR wstate[6] = {}, wmsg[1024] = {};
    SQLINTEGER wnative = -99;
    SQLLEN wrow = -99;
    SQLINTEGER wcolumn = -99;
    EXPECT_TRUE(
        SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_STMT, s, i, wstate, &wnative, wmsg, 1024, &len)));
    SQLGetDiagFieldW(SQL_HANDLE_STMT, s, i, SQL_DIAG_ROW_NUMBER, &wrow, 0, nullptr);
    SQLGetDiagFieldW(SQL_HANDLE_STMT, s, i, SQL_DIAG_COLUMN_NUMBER, &wcolumn, 0, nullptr);
    EXPECT_EQ(Rec({narrow(wstate), wnative, wrow, wcolumn}), r) << "wide forms, record " << i;
    out.push_back(r);
  }
  EXPECT_EQ(size_t(count), out.size());
  // SQLError hands the same records (the driver manager chooses their
  // order), each with its state and code.
  std::multiset<std::pair<std::string, SQLINTEGER>> read, popped;
  for (const Rec &r : out) read.insert({r.state, r.native});
  for (size_t i = 0; i <= out.size(); ++i) {
    SQLCHAR state[6] = "", msg[1024] = "";
    SQLINTEGER native = -99;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLError(env, dbc, s, state, &native, msg, sizeof msg, &len))) break;
    popped.insert({reinterpret_cast<char *>(state), native});
  }
  EXPECT_EQ(popped, read) << "SQLError";
  return out;
}

// Whether the server shows the session waiting for a row lock. The
// server refreshes what it shows of transactions only when nobody read it
// for a tenth of a second: it is read less often than that.
bool lock_wait(const std::string &session) {
  return root_sql(
             "SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE trx_mysql_thread_id = " +
             session + " AND trx_state = 'LOCK WAIT'") == "1";
}

// Runs `then` once the session waits for a row lock (30 s at most).
std::thread when_waiting(const std::string &session, std::function<void()> then) {
  return std::thread([session, then] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      if (lock_wait(session)) {
        then();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  });
}

// What makes the change of a row fail.
enum class Cause { kNone, kDuplicateKey, kTooLong, kLockTimeout, kKillQuery, kDeadlock };

// The record of a row that failed for the cause: the server's SQLSTATE
// (70100, which unixODBC names HY018 to an ODBC 3 application) and code.
Rec record_of(Cause c, int row) {
  switch (c) {
    case Cause::kDuplicateKey: return {"23000", 1062, row, SQL_COLUMN_NUMBER_UNKNOWN};
    case Cause::kTooLong: return {"22001", 1406, row, SQL_COLUMN_NUMBER_UNKNOWN};
    case Cause::kLockTimeout: return {"HY000", 1205, row, SQL_COLUMN_NUMBER_UNKNOWN};
    case Cause::kKillQuery: return {"HY018", 1317, row, SQL_COLUMN_NUMBER_UNKNOWN};
    case Cause::kDeadlock: return {"40001", 1213, row, SQL_COLUMN_NUMBER_UNKNOWN};
    default: return {};
  }
}

bool held(Cause c) {
  return c == Cause::kLockTimeout || c == Cause::kKillQuery || c == Cause::kDeadlock;
}

enum class Call { kSetPosOne, kSetPosAll, kBulkUpdate, kBulkDelete, kBulkAdd };
struct CallCase {
  const char *name;
  Call call;
};
const CallCase kCalls[] = {
    {"SQLSetPos(2, SQL_UPDATE)", Call::kSetPosOne},
    {"SQLSetPos(0, SQL_UPDATE)", Call::kSetPosAll},
    {"SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK)", Call::kBulkUpdate},
    {"SQLBulkOperations(SQL_DELETE_BY_BOOKMARK)", Call::kBulkDelete},
    {"SQLBulkOperations(SQL_ADD)", Call::kBulkAdd},
};

// The bookmarks of the operations by bookmark, in this order: the row in
// the arrays is not the bookmark.
const int kMarks[kRows] = {1, 3, 2};

// The key of the row at place p (1-based) of the call: rowset row p, the
// row of bookmark kMarks[p - 1], or the row added.
int key_at(Call call, int p) {
  switch (call) {
    case Call::kBulkUpdate:
    case Call::kBulkDelete: return kMarks[p - 1];
    case Call::kBulkAdd: return 10 + p;
    default: return p;
  }
}

// A failure of the rows of one call: the cause at each place.
struct Failure {
  const char *name;
  Cause at[kRows];
};
const Failure kFailures[] = {
    {"duplicate key", {Cause::kNone, Cause::kDuplicateKey, Cause::kNone}},
    {"value too long", {Cause::kNone, Cause::kTooLong, Cause::kNone}},
    {"lock wait ended by KILL QUERY", {Cause::kNone, Cause::kKillQuery, Cause::kNone}},
    {"deadlock", {Cause::kNone, Cause::kDeadlock, Cause::kNone}},
    // Two rows of the call fail, each with its own code and row.
    {"duplicate key, then a lock wait timeout",
     {Cause::kNone, Cause::kDuplicateKey, Cause::kLockTimeout}},
    // Every row fails: no 01S01 in front, the first record a server's.
    {"every row", {Cause::kDuplicateKey, Cause::kTooLong, Cause::kLockTimeout}},
    {"two lock wait timeouts", {Cause::kNone, Cause::kLockTimeout, Cause::kLockTimeout}},
};

// Whether the failure can befall the call: a delete fails only for a
// lock; one row alone (SQLSetPos(2)) is row 2's, and only once.
bool applies(const Failure &f, Call call) {
  for (int p = 0; p < kRows; p++) {
    if (call == Call::kBulkDelete && f.at[p] != Cause::kNone && !held(f.at[p])) return false;
    if (call == Call::kSetPosOne && p != 1 && f.at[p] != Cause::kNone) return false;
  }
  if (call != Call::kBulkDelete && f.at[1] == Cause::kLockTimeout && f.at[2] == Cause::kLockTimeout)
    return false;  // the delete's case; the others have theirs
  return true;
}

class RowDiagnostics : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  static void TearDownTestSuite() {
    for (const auto &lib : kortest::drivers())
      root_sql("DROP TABLE IF EXISTS " + Table(lib) + ", " + Table(lib) + "_side, " + Table(lib) +
               "_big");
  }
  static std::string Table(const DriverLib &lib) {
    return "kortest.rd_" + lib.name + "_" + std::to_string(getpid());
  }
  std::string T() const { return Table(GetParam()); }
  void TearDown() override {
    CloseHolder();
    db_.Close();
  }
  // Ends the other connection's transaction and the connection.
  void CloseHolder() {
    if (holder_.dbc) SQLEndTran(SQL_HANDLE_DBC, holder_.dbc, SQL_ROLLBACK);
    holder_.Close();
  }

  // (1,a), (2,b), (3,c); a row of a side table and a table for a big
  // transaction's rows.
  void Fill() {
    ASSERT_EQ(
        root_sql("DROP TABLE IF EXISTS " + T() + ", " + T() + "_side, " + T() +
                 "_big; CREATE TABLE " + T() +
                 " (k INT PRIMARY KEY, v VARCHAR(10), d TIME) ENGINE=InnoDB; INSERT INTO " + T() +
                 " VALUES (1, 'a', '10:00:00'), (2, 'b', '10:00:00'), (3, 'c', "
                 "'10:00:00'); CREATE TABLE " +
                 T() + "_side (id INT PRIMARY KEY, n INT) ENGINE=InnoDB; INSERT INTO " + T() +
                 "_side VALUES (1, 0); CREATE TABLE " + T() + "_big (n INT) ENGINE=InnoDB"),
        "");
  }
  // A keyset-driven cursor with concurrency by values and bookmarks over
  // the three rows, rowsets of three, the rowset fetched; k and v bound
  // (and d, as text, when `time` is set).
  void Open(bool manual_commit, int lock_wait_timeout, bool time = false) {
    ASSERT_EQ(db_.Open(GetParam()), "");
    if (manual_commit) {
      ASSERT_EQ(SQLSetConnectAttr(db_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
                SQL_SUCCESS);
    }
    ASSERT_EQ(
        db_.Exec("SET SESSION innodb_lock_wait_timeout = " + std::to_string(lock_wait_timeout)),
        SQL_SUCCESS)
        << db_.Diag();
    ASSERT_EQ(SQLFreeStmt(db_.stmt, SQL_CLOSE), SQL_SUCCESS);
    session_ = db_.Value("SELECT CONNECTION_ID()");
    SQLHSTMT s = db_.stmt;
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRows, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 0, SQL_C_VARBOOKMARK, marks_, sizeof marks_[0], mark_lens_),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, keys_, 0, key_lens_), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, values_, sizeof values_[0], value_lens_), SQL_SUCCESS);
    if (time) {
      ASSERT_EQ(SQLBindCol(s, 3, SQL_C_CHAR, times_, sizeof times_[0], time_lens_), SQL_SUCCESS);
    }
    ASSERT_EQ(
        db_.Exec(std::string("SELECT k, v") + (time ? ", d" : "") + " FROM " + T() + " ORDER BY k"),
        SQL_SUCCESS)
        << db_.Diag();
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << db_.Diag();
    ASSERT_EQ(keys_[1], 2);
  }
  // Place p's buffers (1-based): its key, its value, its time.
  void Set(int p, int key, const char *value) {
    keys_[p - 1] = key;
    key_lens_[p - 1] = 0;
    std::strcpy(values_[p - 1], value);
    value_lens_[p - 1] = SQL_NTS;
    std::strcpy(times_[p - 1], "11:12:13");
    time_lens_[p - 1] = SQL_NTS;
  }
  // Another connection, under manual commit, holds the rows of `keys`: it
  // changes them (or, for rows the call adds, inserts them) and commits
  // nothing. With `big` it has changed many rows first, so the server
  // takes the other side of a deadlock as its victim.
  void Hold(const std::vector<int> &keys, bool insert, bool big) {
    ASSERT_EQ(holder_.Open(GetParam()), "");
    ASSERT_EQ(
        SQLSetConnectAttr(holder_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
        SQL_SUCCESS);
    if (big) {
      ASSERT_EQ(holder_.Exec("INSERT INTO " + T() + "_big SELECT seq FROM seq_1_to_200"),
                SQL_SUCCESS)
          << holder_.Diag();
    }
    for (int k : keys) {
      const std::string key = std::to_string(k);
      ASSERT_EQ(holder_.ExecAfterClose(insert ? "INSERT INTO " + T() + " VALUES (" + key +
                                                    ", 'held', NULL)"
                                              : "UPDATE " + T() + " SET v = v WHERE k = " + key),
                SQL_SUCCESS)
          << holder_.Diag();
    }
  }
  SQLRETURN Run(Call call) {
    switch (call) {
      case Call::kSetPosOne: return SQLSetPos(db_.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
      case Call::kSetPosAll: return SQLSetPos(db_.stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
      case Call::kBulkAdd: return SQLBulkOperations(db_.stmt, SQL_ADD);
      default:
        for (int i = 0; i < kRows; i++) {
          marks_[i] = kMarks[i];
          mark_lens_[i] = sizeof marks_[i];
        }
        return SQLBulkOperations(
            db_.stmt, call == Call::kBulkDelete ? SQL_DELETE_BY_BOOKMARK : SQL_UPDATE_BY_BOOKMARK);
    }
  }
  std::vector<Rec> Records() { return records(db_.env, db_.dbc, db_.stmt); }

  kortest::Session db_, holder_;
  std::string session_;
  long long marks_[kRows] = {};
  SQLLEN mark_lens_[kRows] = {};
  SQLINTEGER keys_[kRows] = {};
  SQLLEN key_lens_[kRows] = {};
  char values_[kRows][32] = {};
  SQLLEN value_lens_[kRows] = {};
  char times_[kRows][32] = {};
  SQLLEN time_lens_[kRows] = {};
  SQLUSMALLINT status_[kRows] = {};
};

// Causes x calls: every record of the call, in order, with its SQLSTATE,
// native code, row and column. A row of several that fails is named by
// its place (in the rowset, or in the arrays: its bookmark differs); the
// 01S01 in front names the first row that failed and no column; the
// server's records carry the server's codes, not the first record's.
TEST_P(RowDiagnostics, EachRecordNamesItsRowAndCarriesTheServersCode) {
  for (const CallCase &c : kCalls) {
    for (const Failure &f : kFailures) {
      if (!applies(f, c.call)) continue;
      SCOPED_TRACE(std::string(c.name) + ", " + f.name);
      const bool deadlock = f.at[1] == Cause::kDeadlock;
      bool timeout = false, kill = false;
      std::vector<int> keys;
      for (int p = 1; p <= kRows; p++) {
        timeout = timeout || f.at[p - 1] == Cause::kLockTimeout;
        kill = kill || f.at[p - 1] == Cause::kKillQuery;
        if (held(f.at[p - 1])) keys.push_back(key_at(c.call, p));
      }
      ASSERT_NO_FATAL_FAILURE(Fill());
      // A deadlock needs the call's transaction to hold a lock the other
      // side then asks for.
      ASSERT_NO_FATAL_FAILURE(Open(deadlock, timeout ? 1 : 30));
      SQLHSTMT side = db_.KeptStmt();
      if (deadlock) {
        ASSERT_EQ(
            kortest::Session::Exec(side, "UPDATE " + T() + "_side SET n = n + 1 WHERE id = 1"),
            SQL_SUCCESS);
      }
      for (int p = 1; p <= kRows; p++) {
        const Cause cause = f.at[p - 1];
        const int key = key_at(c.call, p);
        Set(p, key, ("x" + std::to_string(p)).c_str());
        if (cause == Cause::kDuplicateKey)
          keys_[p - 1] = c.call == Call::kBulkAdd ? 1 : key_at(c.call, p == 1 ? 2 : 1);
        if (cause == Cause::kTooLong) std::strcpy(values_[p - 1], "far too long a value");
      }
      if (!keys.empty()) {
        ASSERT_NO_FATAL_FAILURE(Hold(keys, c.call == Call::kBulkAdd, deadlock));
      }
      std::thread helper;
      if (kill) {
        helper = when_waiting(session_, [this] { root_sql("KILL QUERY " + session_); });
      } else if (deadlock) {
        // The other side asks for the call's lock: the server ends the
        // smaller transaction, the call's.
        helper = when_waiting(session_, [this] {
          holder_.ExecAfterClose("UPDATE " + T() + "_side SET n = n + 1 WHERE id = 1");
        });
      }
      const SQLRETURN rc = Run(c.call);
      if (helper.joinable()) helper.join();
      const std::vector<Rec> got = Records();
      if (deadlock) {
        SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_ROLLBACK);
      }
      CloseHolder();

      // What the records must be.
      const bool one = c.call == Call::kSetPosOne;
      std::vector<Rec> want;
      int failed = 0, first = 0;
      for (int p = 1; p <= kRows; p++) {
        if (f.at[p - 1] == Cause::kNone || (one && p != 2)) continue;
        failed++;
        if (!first) first = p;
      }
      if (!one && failed < kRows) want.push_back({"01S01", 0, first, SQL_NO_COLUMN_NUMBER});
      for (int p = 1; p <= kRows; p++) {
        if (f.at[p - 1] == Cause::kNone || (one && p != 2)) continue;
        want.push_back(record_of(f.at[p - 1], p));
      }
      if (deadlock) {
        // How a call goes on past a deadlock, and what it answers, is not
        // this test's: the records of the failed row are.
        std::vector<Rec> rows;
        for (const Rec &r : got) {
          if (r.state == "01S01") {
            EXPECT_EQ(r, want.front());
          } else {
            rows.push_back(r);
          }
        }
        EXPECT_EQ(rows, std::vector<Rec>({record_of(Cause::kDeadlock, 2)}));
        continue;
      }
      EXPECT_EQ(rc, one || failed == kRows ? SQL_ERROR : SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(got, want);
    }
  }
}

// The message texts of the statement's records, without the driver's
// prefix (read before records(), whose SQLError consumes them).
std::vector<std::string> texts(SQLHSTMT s) {
  std::vector<std::string> out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = "", msg[1024] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, s, i, state, &native, msg, sizeof msg, &len)))
      return out;
    const std::string text = reinterpret_cast<char *>(msg);
    const size_t end = text.rfind(']');
    out.push_back(end == std::string::npos ? text : text.substr(end + 1));
  }
}

// What happened to a row between the fetch and the change, done by another
// connection ("%t" the table, "%k" the row's key), and the text of the
// row's record.
enum class Left { kChanged, kGone, kTwice };
struct Meanwhile {
  const char *name;
  const char *other;
  const char *text;
  Left left;  // what the table holds of the row then
};
const Meanwhile kMeanwhile[] = {
    {"changed by another", "UPDATE %t SET v = 'other' WHERE k = %k", "No rows updated or deleted.",
     Left::kChanged},
    {"deleted by another", "DELETE FROM %t WHERE k = %k", "No rows updated or deleted.",
     Left::kGone},
    {"whose key names two rows now",
     "SET SESSION lock_wait_timeout = 20; ALTER TABLE %t DROP PRIMARY KEY; INSERT INTO %t SELECT "
     "* FROM %t WHERE k = %k",
     "Cursor operation conflict", Left::kTwice},
};

std::string with(std::string sql, const std::string &table, int key) {
  for (size_t at; (at = sql.find("%t")) != std::string::npos;) sql.replace(at, 2, table);
  for (size_t at; (at = sql.find("%k")) != std::string::npos;)
    sql.replace(at, 2, std::to_string(key));
  return sql;
}

// A change of rows one of which another connection changed, deleted or
// doubled since the cursor (keyset-driven, concurrency by values) read it:
// that row is left as it is, SQL_ROW_ERROR, with a record of its own
// (01001, which an ODBC 2 application reads as 01S03 or 01001) naming its
// row: its place in the rowset (SQLSetPos(n): n) or in the operation's
// arrays (not its bookmark). When other rows of the call changed, 01S01
// in front names it too. Either way the call answers
// SQL_SUCCESS_WITH_INFO; the rows fetched and SQLRowCount count the rows
// changed, and the table holds what the statuses say.
TEST_P(RowDiagnostics, ARowChangedSinceItWasReadIsInErrorWithItsOwnRecord) {
  struct Way {
    const char *name;
    bool bulk;    // by bookmark (else SQLSetPos)
    bool del;     // deleting (else updating)
    int row;      // SQLSetPos's row
    int size;     // the rowset, or the bookmarks
    int changed;  // the place of the row another connection changed
  } const ways[] = {
      {"SQLSetPos(0, SQL_UPDATE)", false, false, 0, 3, 2},
      {"SQLSetPos(0, SQL_DELETE)", false, true, 0, 3, 2},
      {"SQLSetPos(0, SQL_UPDATE), row 1 changed", false, false, 0, 3, 1},
      {"SQLSetPos(2, SQL_UPDATE)", false, false, 2, 3, 2},
      {"SQLSetPos(2, SQL_DELETE)", false, true, 2, 3, 2},
      {"SQLSetPos(0, SQL_UPDATE), a rowset of one row", false, false, 0, 1, 1},
      {"SQLSetPos(0, SQL_DELETE), a rowset of one row", false, true, 0, 1, 1},
      {"SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK)", true, false, 0, 3, 2},
      {"SQLBulkOperations(SQL_DELETE_BY_BOOKMARK)", true, true, 0, 3, 2},
      {"SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK), one bookmark", true, false, 0, 1, 1},
  };
  const char *const first[kRows] = {"a", "b", "c"};
  for (const Meanwhile &m : kMeanwhile) {
    for (const Way &w : ways) {
      // A change by bookmark reads the rows' values by their keys first,
      // as many rows as keys: which rows a doubled key leaves unread is
      // the server's choice (see CursorTableChange).
      if (m.left == Left::kTwice && w.bulk) continue;
      SCOPED_TRACE(std::string(w.name) + ", a row " + m.name);
      ASSERT_NO_FATAL_FAILURE(Fill());
      ASSERT_NO_FATAL_FAILURE(Open(false, 30));
      SQLULEN fetched = 77;
      ASSERT_EQ(SQLSetStmtAttr(db_.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
      if (w.size != kRows) {
        ASSERT_EQ(SQLSetStmtAttr(db_.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)SQLULEN(w.size), 0),
                  SQL_SUCCESS);
        if (!w.bulk) {
          ASSERT_EQ(SQLFetchScroll(db_.stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << db_.Diag();
        }
      }
      // The places the call tries, and the key at each.
      std::vector<int> places, keys(kRows + 1, 0);
      for (int p = 1; p <= w.size; p++) {
        if (w.row && p != w.row) continue;
        places.push_back(p);
        keys[p] = w.bulk ? (w.size == 1 ? 3 : kMarks[p - 1]) : p;
        Set(p, keys[p], ("x" + std::to_string(p)).c_str());
        marks_[p - 1] = keys[p];
        mark_lens_[p - 1] = sizeof marks_[p - 1];
      }
      const int target = keys[w.changed];
      ASSERT_EQ(root_sql(with(m.other, T(), target)), "");
      fetched = 77;
      const SQLRETURN rc = w.bulk ? SQLBulkOperations(db_.stmt, w.del ? SQL_DELETE_BY_BOOKMARK
                                                                      : SQL_UPDATE_BY_BOOKMARK)
                                  : SQLSetPos(db_.stmt, SQLSETPOSIROW(w.row),
                                              w.del ? SQL_DELETE : SQL_UPDATE, SQL_LOCK_NO_CHANGE);
      const std::vector<std::string> got_texts = texts(db_.stmt);
      const std::vector<Rec> got = Records();

      const bool many = places.size() > 1;
      std::vector<Rec> want;
      std::vector<std::string> want_texts;
      if (many) {
        want.push_back({"01S01", 0, w.changed, SQL_NO_COLUMN_NUMBER});
        want_texts.push_back("Error in row");
      }
      want.push_back({"01001", 0, w.changed, SQL_NO_COLUMN_NUMBER});
      want_texts.push_back(m.text);
      EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(got, want);
      EXPECT_EQ(got_texts, want_texts);
      const SQLUSMALLINT done = w.del ? SQL_ROW_DELETED : SQL_ROW_UPDATED;
      for (int p = 1; p <= w.size; p++) {
        const bool tried = std::find(places.begin(), places.end(), p) != places.end();
        EXPECT_EQ(status_[p - 1], !tried           ? SQL_ROW_SUCCESS
                                  : p == w.changed ? SQL_ROW_ERROR
                                                   : done)
            << "row " << p;
      }
      EXPECT_EQ(fetched, SQLULEN(places.size() - 1));
      SQLLEN count = -1;
      ASSERT_EQ(SQLRowCount(db_.stmt, &count), SQL_SUCCESS);
      EXPECT_EQ(count, SQLLEN(places.size() - 1));
      // The table holds the other connection's row and the rows changed.
      std::string table;
      for (int k = 1; k <= kRows; k++) {
        int place = 0;
        for (int p : places) place = keys[p] == k ? p : place;
        const std::string as_read = std::to_string(k) + ":" + first[k - 1];
        std::string row = as_read;
        if (k == target) {
          row = m.left == Left::kGone      ? ""
                : m.left == Left::kChanged ? std::to_string(k) + ":other"
                                           : as_read + "," + as_read;
        } else if (place) {
          row = w.del ? "" : std::to_string(k) + ":x" + std::to_string(place);
        }
        if (!row.empty()) table += (table.empty() ? "" : ",") + row;
      }
      if (table.empty()) table = "NULL";
      EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(k, ':', v ORDER BY k, v) FROM " + T()), table);
      ASSERT_EQ(SQLSetStmtAttr(db_.stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0), SQL_SUCCESS);
      db_.Close();
    }
  }
}

// A value the driver refuses before anything is sent, and the column it
// was bound for: row buffers name the result column, parameters the
// parameter.
struct Refused {
  const char *name;
  bool unicode_only;  // the ANSI library sends narrow text as it stands
  int column;         // 2: v, 3: d (TIME), both bound as narrow text
  const char *state;
};
const Refused kRefused[] = {
    {"narrow text that is no UTF-8", true, 2, "22018"},
    {"a time whose fraction the column would lose", false, 3, "22008"},
};

// Puts the refused value into place i (0-based) of the buffers.
void refuse_at(const Refused &r, int i, char (*values)[32], SQLLEN *value_lens, char (*times)[32]) {
  if (r.column == 2) {
    std::memcpy(values[i], "\xff\xfe", 2);
    value_lens[i] = 2;
  } else {
    std::strcpy(times[i], "{t '13:14:15.5'}");
  }
}

// A refused value in a row buffer, in row 2 of the call (row 1 of the
// arrays of an update by one bookmark): its record names the row and the
// column; 01S01 in front when other rows went.
TEST_P(RowDiagnostics, ARefusedRowValueNamesItsColumn) {
  struct Way {
    const char *name;
    Call call;
    bool one_bookmark;
  } const ways[] = {
      {"SQLSetPos(2, SQL_UPDATE)", Call::kSetPosOne, false},
      {"SQLSetPos(0, SQL_UPDATE)", Call::kSetPosAll, false},
      {"SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK)", Call::kBulkUpdate, false},
      {"SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK), one bookmark", Call::kBulkUpdate, true},
      {"SQLBulkOperations(SQL_ADD)", Call::kBulkAdd, false},
  };
  for (const Refused &r : kRefused) {
    if (r.unicode_only && !GetParam().unicode) continue;
    for (const Way &w : ways) {
      SCOPED_TRACE(std::string(w.name) + ", " + r.name);
      ASSERT_NO_FATAL_FAILURE(Fill());
      ASSERT_NO_FATAL_FAILURE(Open(false, 30, true));
      for (int p = 1; p <= kRows; p++) Set(p, key_at(w.call, p), ("x" + std::to_string(p)).c_str());
      SQLRETURN rc;
      int row = 2;
      if (w.one_bookmark) {
        // Bookmark 2 alone, its values in the first row of the buffers.
        ASSERT_EQ(SQLSetStmtAttr(db_.stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
        marks_[0] = 2;
        mark_lens_[0] = sizeof marks_[0];
        Set(1, 2, "x2");
        refuse_at(r, 0, values_, value_lens_, times_);
        rc = SQLBulkOperations(db_.stmt, SQL_UPDATE_BY_BOOKMARK);
        row = 1;
      } else {
        refuse_at(r, 1, values_, value_lens_, times_);
        rc = Run(w.call);
      }
      const bool alone = w.call == Call::kSetPosOne || w.one_bookmark;
      std::vector<Rec> want;
      if (!alone) want.push_back({"01S01", 0, 2, SQL_NO_COLUMN_NUMBER});
      want.push_back({r.state, 0, row, r.column});
      EXPECT_EQ(rc, alone ? SQL_ERROR : SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(Records(), want);
      EXPECT_EQ(status_[alone ? row - 1 : 1], SQL_ROW_ERROR);
    }
  }
  // One row that sets no column fails before anything is sent, too.
  ASSERT_NO_FATAL_FAILURE(Fill());
  ASSERT_NO_FATAL_FAILURE(Open(false, 30, true));
  key_lens_[1] = value_lens_[1] = time_lens_[1] = SQL_COLUMN_IGNORE;
  EXPECT_EQ(SQLSetPos(db_.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(Records(), std::vector<Rec>({{"21S02", 0, 2, SQL_COLUMN_NUMBER_UNKNOWN}}));
}

// A refused value in a parameter array (set 3) and in a single execution:
// its record names the set and the parameter. A set the server refuses
// names its set, with the server's code.
TEST_P(RowDiagnostics, ARefusedParameterNamesItsSetAndParameter) {
  SQLUSMALLINT statuses[kRows] = {};
  for (const Refused &r : kRefused) {
    if (r.unicode_only && !GetParam().unicode) continue;
    for (SQLULEN sets : {SQLULEN(kRows), SQLULEN(1)}) {
      SCOPED_TRACE(std::string(r.name) + (sets == 1 ? ", one set" : ", three sets"));
      ASSERT_NO_FATAL_FAILURE(Fill());
      ASSERT_EQ(db_.Open(GetParam()), "");
      SQLHSTMT s = db_.stmt;
      ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)sets, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
      for (int p = 1; p <= kRows; p++) Set(p, 20 + p, ("x" + std::to_string(p)).c_str());
      // The last set's value is refused.
      const int bad = int(sets);
      refuse_at(r, bad - 1, values_, value_lens_, times_);
      ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys_, 0,
                                 key_lens_),
                SQL_SUCCESS);
      ASSERT_EQ(SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, values_,
                                 sizeof values_[0], value_lens_),
                SQL_SUCCESS);
      ASSERT_EQ(SQLBindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_TIME, 8, 0, times_,
                                 sizeof times_[0], time_lens_),
                SQL_SUCCESS);
      const SQLRETURN rc = db_.Exec("INSERT INTO " + T() + " (k, v, d) VALUES (?, ?, ?)");
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(Records(), std::vector<Rec>({{r.state, 0, bad, r.column}}));
      EXPECT_EQ(statuses[bad - 1], SQL_PARAM_ERROR);
      if (sets > 1) {
        EXPECT_EQ(statuses[0], SQL_PARAM_SUCCESS);
      }
    }
  }
  // Set 2 repeats set 1's key.
  ASSERT_NO_FATAL_FAILURE(Fill());
  SQLHSTMT s = db_.stmt;
  SQLFreeStmt(s, SQL_RESET_PARAMS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)kRows, 0), SQL_SUCCESS);
  for (int p = 1; p <= kRows; p++) Set(p, p == 2 ? 21 : 20 + p, ("x" + std::to_string(p)).c_str());
  ASSERT_EQ(
      SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys_, 0, key_lens_),
      SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, values_,
                             sizeof values_[0], value_lens_),
            SQL_SUCCESS);
  EXPECT_EQ(db_.Exec("INSERT INTO " + T() + " (k, v) VALUES (?, ?)"), SQL_ERROR);
  EXPECT_EQ(Records(), std::vector<Rec>({{"23000", 1062, 2, SQL_COLUMN_NUMBER_UNKNOWN}}));
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, RowDiagnostics, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
