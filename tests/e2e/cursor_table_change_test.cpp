// Keyed cursors over tables that change their definition while the
// connection lives, through unixODBC, both libraries: a table dropped and
// made again, or re-keyed by ALTER TABLE, on the connection itself (its own
// migration) has its key columns found anew, so that keyset-driven, mixed
// and dynamic cursors read the right rows and SQLSetPos changes exactly the
// row it names, in every prepare mode, under autocommit and manual commit,
// for a statement prepared before the change and executed again as for a
// new one; a table that comes back without a key the cursor can use
// downgrades it (01S02). A change whose key values reach several rows (a
// table re-keyed behind an open cursor) changes nothing: the row gets
// SQL_ROW_ERROR and 01001, and the application's own uncommitted work stays.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <string>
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

struct CursorKind {
  const char *name;
  SQLULEN type;
  SQLULEN keyset_size;
};
const CursorKind kCursors[] = {
    {"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0},
    {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 4},
    {"dynamic", SQL_CURSOR_DYNAMIC, 0},
};

// How the connection runs its statements and ends its transactions.
struct Setting {
  const char *name;
  const char *connect;
  bool manual;  // manual commit
};
const Setting kSettings[] = {
    {"default mode, autocommit", "", false},
    {"default mode, manual commit", "", true},
    {"PREPAREMODE=Full, autocommit", "PREPAREMODE=Full", false},
    {"PREPAREMODE=Full, manual commit", "PREPAREMODE=Full", true},
};

// A rowset of three rows with id and v bound as integers.
struct Rows {
  explicit Rows(SQLHSTMT s) {
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, id, 0, id_len), SQL_SUCCESS);
    EXPECT_EQ(SQLBindCol(s, 2, SQL_C_SLONG, v, 0, v_len), SQL_SUCCESS);
  }
  // "id:v" per row fetched, "d" for a deleted row, "!status" behind a row
  // whose status is neither SQL_ROW_SUCCESS nor SQL_ROW_DELETED.
  std::string Text() const {
    std::string out;
    for (SQLULEN i = 0; i < fetched; i++) {
      out += i ? " " : "";
      if (status[i] == SQL_ROW_DELETED) {
        out += "d";
        continue;
      }
      auto num = [](SQLLEN len, SQLINTEGER x) {
        return len == SQL_NULL_DATA ? std::string("NULL") : std::to_string(x);
      };
      out += num(id_len[i], id[i]) + ":" + num(v_len[i], v[i]);
      if (status[i] != SQL_ROW_SUCCESS) out += "!" + std::to_string(status[i]);
    }
    return out;
  }
  SQLINTEGER id[3] = {}, v[3] = {};
  SQLLEN id_len[3] = {}, v_len[3] = {};
  SQLUSMALLINT status[3] = {};
  SQLULEN fetched = 0;
};

class CursorTableChange : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  static void TearDownTestSuite() {
    std::string names;
    for (const std::string &t : tables_) names += (names.empty() ? "" : ", ") + t;
    if (!names.empty()) root_sql("DROP TABLE IF EXISTS " + names);
  }
  void TearDown() override { db_.Close(); }

  // A table of the test, the library and the process.
  std::string T(const std::string &kind) {
    const std::string t =
        "kortest.tc_" + kind + "_" + GetParam().name + "_" + std::to_string(getpid());
    if (std::find(tables_.begin(), tables_.end(), t) == tables_.end()) tables_.push_back(t);
    return t;
  }
  void Connect(const Setting &s) {
    db_.Close();
    manual_ = s.manual;
    ASSERT_EQ(db_.Open(GetParam(), std::string("NRSSL=YES;") + s.connect), "");
    if (manual_) {
      ASSERT_EQ(SQLSetConnectAttr(db_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
                SQL_SUCCESS);
    }
  }
  // A statement on the connection itself, its cursor closed first.
  void Run(const std::string &sql) {
    ASSERT_EQ(db_.ExecAfterClose(sql), SQL_SUCCESS) << sql << ": " << db_.Diag();
  }
  void Commit() {
    if (manual_) {
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS) << db_.ConnState();
    }
  }
  // A statement for a cursor of the kind: by default under lock
  // concurrency in a transaction, by values under autocommit (where lock
  // concurrency would become values concurrency, with 01S02).
  SQLHSTMT Cursor(const CursorKind &c, SQLULEN concurrency = 0) {
    if (!concurrency) concurrency = manual_ ? SQL_CONCUR_LOCK : SQL_CONCUR_VALUES;
    SQLHSTMT s = db_.KeptStmt();
    EXPECT_NE(s, nullptr) << db_.ConnState();
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)c.type, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)concurrency, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)c.keyset_size, 0), SQL_SUCCESS);
    return s;
  }
  // Variable-length bookmarks, bound as column 0 into marks (a rowset's
  // worth).
  static void UseBookmarks(SQLHSTMT s, long long *marks, SQLLEN *lens) {
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
              SQL_SUCCESS);
    EXPECT_EQ(SQLBindCol(s, 0, SQL_C_VARBOOKMARK, marks, sizeof marks[0], lens), SQL_SUCCESS);
  }
  static SQLULEN Attr(SQLHSTMT s, SQLINTEGER attr) {
    SQLULEN v = 0;
    EXPECT_EQ(SQLGetStmtAttr(s, attr, &v, 0, nullptr), SQL_SUCCESS);
    return v;
  }
  // The table's rows as the server has them: "k:id:v" in k order.
  static std::string Table(const std::string &t) {
    return root_sql("SELECT GROUP_CONCAT(k, ':', id, ':', v ORDER BY k) FROM " + t);
  }

  kortest::Session db_;
  bool manual_ = false;
  static std::vector<std::string> tables_;
};

std::vector<std::string> CursorTableChange::tables_;

// How a table keyed by id becomes one keyed by k, with id repeating (1, 2,
// 1, 2, ...), through the connection itself.
struct Remake {
  const char *name;
  const char *before;               // the columns of the table keyed by id
  std::vector<const char *> steps;  // "%t" stands for the table
};
const Remake kRemakes[] = {
    {"dropped and made again",
     "(id INT PRIMARY KEY, v INT NOT NULL, k INT NOT NULL)",
     {"DROP TABLE %t", "CREATE TABLE %t (k INT PRIMARY KEY, id INT NOT NULL, v INT NOT NULL)",
      "INSERT INTO %t VALUES (1, 1, 10), (2, 2, 20), (3, 1, 30), (4, 2, 40), (5, 1, 50), "
      "(6, 2, 60)"}},
    {"re-keyed by ALTER TABLE",
     "(k INT NOT NULL, id INT PRIMARY KEY, v INT NOT NULL)",
     {"ALTER TABLE %t DROP PRIMARY KEY, ADD PRIMARY KEY (k)", "UPDATE %t SET id = 2 - k % 2"}},
};

// Every diagnostic record of a handle, "STATE text" one a line.
std::string records(SQLSMALLINT type, SQLHANDLE h) { return kortest::all_records(type, h); }

std::string with_table(std::string sql, const std::string &t) {
  for (size_t at; (at = sql.find("%t")) != std::string::npos;) sql.replace(at, 2, t);
  return sql;
}

// Every remake, cursor kind and setting: a statement prepared and executed
// before the change (its keys found then), executed again after it, and a
// new statement on the same SELECT, read the rows the table holds now;
// SQLSetPos(SQL_UPDATE) of the first row and SQLSetPos(SQL_DELETE) of the
// second change exactly those rows.
TEST_P(CursorTableChange, KeysFollowATableMadeAgainOrRekeyed) {
  for (const Setting &setting : kSettings) {
    SCOPED_TRACE(setting.name);
    Connect(setting);
    for (const Remake &remake : kRemakes) {
      SCOPED_TRACE(remake.name);
      for (const CursorKind &c : kCursors) {
        SCOPED_TRACE(c.name);
        const std::string t = T("remake" + std::to_string(&remake - kRemakes));
        ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t + " " +
                           remake.before + "; INSERT INTO " + t +
                           " (id, v, k) SELECT seq, seq * 10, seq FROM kortest.seq_1_to_6"),
                  "");
        const std::string select = "SELECT id, v FROM " + t + " WHERE v > ? ORDER BY v";
        SQLHSTMT before = Cursor(c);
        Rows r(before);
        SQLINTEGER above = 0;
        ASSERT_EQ(SQLBindParameter(before, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                   &above, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLPrepare(before, (SQLCHAR *)select.c_str(), SQL_NTS), SQL_SUCCESS)
            << first_diag(SQL_HANDLE_STMT, before);
        ASSERT_EQ(SQLExecute(before), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, before);
        ASSERT_EQ(SQLFetchScroll(before, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
            << first_diag(SQL_HANDLE_STMT, before);
        EXPECT_EQ(r.Text(), "1:10 2:20 3:30");
        ASSERT_EQ(SQLCloseCursor(before), SQL_SUCCESS);
        Commit();
        for (const char *step : remake.steps) Run(with_table(step, t));
        Commit();

        // The statement prepared before: its keys are found again.
        ASSERT_EQ(SQLExecute(before), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, before);
        ASSERT_EQ(Attr(before, SQL_ATTR_CURSOR_TYPE), c.type);
        ASSERT_EQ(SQLFetchScroll(before, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
            << first_diag(SQL_HANDLE_STMT, before);
        EXPECT_EQ(r.Text(), "1:10 2:20 1:30");
        r.v[0] = 11;
        ASSERT_EQ(SQLSetPos(before, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
            << first_diag(SQL_HANDLE_STMT, before);
        EXPECT_EQ(r.status[0], SQL_ROW_UPDATED);
        ASSERT_EQ(db_.FreeKept(before), SQL_SUCCESS);

        // A new statement on the same SELECT.
        SQLHSTMT after = Cursor(c);
        Rows n(after);
        ASSERT_EQ(SQLBindParameter(after, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                   &above, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(after, (SQLCHAR *)select.c_str(), SQL_NTS), SQL_SUCCESS)
            << first_diag(SQL_HANDLE_STMT, after);
        ASSERT_EQ(Attr(after, SQL_ATTR_CURSOR_TYPE), c.type);
        ASSERT_EQ(SQLFetchScroll(after, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
            << first_diag(SQL_HANDLE_STMT, after);
        EXPECT_EQ(n.Text(), "1:11 2:20 1:30");
        ASSERT_EQ(SQLSetPos(after, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
            << first_diag(SQL_HANDLE_STMT, after);
        EXPECT_EQ(n.status[1], SQL_ROW_DELETED);
        ASSERT_EQ(db_.FreeKept(after), SQL_SUCCESS);
        Commit();
        EXPECT_EQ(Table(t), "1:1:11,3:1:30,4:2:40,5:1:50,6:2:60");
      }
    }
  }
}

// A table made again with a unique index over a nullable column as its
// only key: every cursor kind comes back static and read-only (01S02), for
// the statement prepared before as for a new one, and shows every row, the
// rows whose unique column is NULL too.
TEST_P(CursorTableChange, ATableThatComesBackWithoutAKeyDowngradesTheCursor) {
  Connect(kSettings[0]);
  const std::string t = T("nokey");
  for (const CursorKind &c : kCursors) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                       " (id INT PRIMARY KEY, v INT NOT NULL); INSERT INTO " + t +
                       " VALUES (1, 10), (2, 20), (3, 30)"),
              "");
    const std::string select = "SELECT id, v FROM " + t + " ORDER BY v";
    SQLHSTMT before = Cursor(c);
    Rows r(before);
    ASSERT_EQ(SQLPrepare(before, (SQLCHAR *)select.c_str(), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(before), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, before);
    ASSERT_EQ(SQLCloseCursor(before), SQL_SUCCESS);
    Run("DROP TABLE " + t);
    Run("CREATE TABLE " + t + " (id INT NULL UNIQUE, v INT NOT NULL)");
    Run("INSERT INTO " + t + " VALUES (NULL, 10), (2, 20), (NULL, 30)");
    SQLHSTMT after = Cursor(c);
    Rows n(after);
    for (SQLHSTMT s : {before, after}) {
      const SQLRETURN rc = s == before ? SQLExecute(s) : kortest::Session::Exec(s, select);
      ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO) << first_diag(SQL_HANDLE_STMT, s);
      EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "01S02");
      EXPECT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE), SQLULEN(SQL_CURSOR_STATIC));
      EXPECT_EQ(Attr(s, SQL_ATTR_CONCURRENCY), SQLULEN(SQL_CONCUR_READ_ONLY));
      ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s);
      EXPECT_EQ((s == before ? r : n).Text(), "NULL:10 2:20 NULL:30");
    }
    ASSERT_EQ(db_.FreeKept(before), SQL_SUCCESS);
    ASSERT_EQ(db_.FreeKept(after), SQL_SUCCESS);
  }
}

// A static cursor with concurrency by values changes rows by the key
// columns it selects, found in the table's definition as it is now: after
// `t` is re-keyed to a column the query does not select (the cursor comes
// back read-only, 01S02, and SQLSetPos answers HY092) and then re-keyed
// back, a new static cursor on the same SELECT is updatable again and
// changes the row it names; the same when the table is dropped and made
// again with another key, then with the old one. The connection makes the
// changes itself (its own migration) or another session does.
TEST_P(CursorTableChange, StaticCursorsDecideFromTheTablesDefinitionAsItIsNow) {
  Connect(kSettings[0]);
  const CursorKind kStatic = {"static", SQL_CURSOR_STATIC, 0};
  struct Rekey {
    const char *name;
    std::vector<const char *> to_w, back;  // "%t" stands for the table
    bool own;                              // run on the connection itself
  } rekeys[] = {
      {"ALTER TABLE on the connection",
       {"ALTER TABLE %t DROP PRIMARY KEY, ADD PRIMARY KEY (w)"},
       {"ALTER TABLE %t DROP PRIMARY KEY, ADD PRIMARY KEY (id)"},
       true},
      {"DROP and CREATE by another session",
       {"DROP TABLE %t", "CREATE TABLE %t (id INT NOT NULL, v INT NOT NULL, w INT PRIMARY KEY)",
        "INSERT INTO %t VALUES (1, 10, 100), (2, 20, 200), (3, 30, 300)"},
       {"DROP TABLE %t", "CREATE TABLE %t (id INT PRIMARY KEY, v INT NOT NULL, w INT NOT NULL)",
        "INSERT INTO %t VALUES (1, 10, 100), (2, 20, 200), (3, 30, 300)"},
       false},
  };
  for (const Rekey &rekey : rekeys) {
    SCOPED_TRACE(rekey.name);
    const std::string t = T("static_rekey");
    ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                       " (id INT PRIMARY KEY, v INT NOT NULL, w INT NOT NULL); INSERT INTO " + t +
                       " VALUES (1, 10, 100), (2, 20, 200), (3, 30, 300)"),
              "");
    const std::string select = "SELECT id, v FROM " + t + " ORDER BY id";
    // A new static cursor: updatable or read-only, as the table is now;
    // SQLSetPos(SQL_UPDATE) of its first row sets v, or is refused.
    auto open = [&](bool updatable, SQLINTEGER set_v) {
      SQLHSTMT s = Cursor(kStatic, SQL_CONCUR_VALUES);
      Rows r(s);
      const SQLRETURN rc = kortest::Session::Exec(s, select);
      ASSERT_EQ(rc, updatable ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO)
          << first_diag(SQL_HANDLE_STMT, s);
      if (!updatable) {
        EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "01S02");
      }
      EXPECT_EQ(Attr(s, SQL_ATTR_CONCURRENCY),
                SQLULEN(updatable ? SQL_CONCUR_VALUES : SQL_CONCUR_READ_ONLY));
      ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s);
      EXPECT_EQ(r.Text().substr(0, 2), "1:");
      r.v[0] = set_v;
      const SQLRETURN set = SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
      if (updatable) {
        EXPECT_EQ(set, SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
        EXPECT_EQ(r.status[0], SQL_ROW_UPDATED);
      } else {
        EXPECT_EQ(set, SQL_ERROR);
        EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "HY092");
      }
      ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
    };
    // The rows as the server has them.
    auto rows = [&] { return root_sql("SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM " + t); };
    auto apply = [&](const std::vector<const char *> &steps) {
      for (const char *step : steps) {
        if (rekey.own)
          Run(with_table(step, t));
        else
          ASSERT_EQ(root_sql(with_table(step, t)), "");
      }
    };
    open(true, 11);
    EXPECT_EQ(rows(), "1:11,2:20,3:30");
    apply(rekey.to_w);
    open(false, 12);
    const std::string unchanged = rows();
    EXPECT_EQ(unchanged.substr(unchanged.find(",")), ",2:20,3:30");
    apply(rekey.back);
    open(true, 13);
    EXPECT_EQ(rows(), "1:13,2:20,3:30");
    // And so on: every later static cursor, as long as the table stays.
    open(true, 14);
    EXPECT_EQ(rows(), "1:14,2:20,3:30");
  }
}

// A statement prepared while the table is keyed by id, then re-keyed by
// another connection (ALTER TABLE ... DROP PRIMARY KEY, ADD PRIMARY KEY on
// another column, and ids made to repeat) before SQLExecute, with nothing
// run on the application's connection in between: the execution decides
// from the table as it is, not from what the preparation read. A keyset-
// driven, mixed or dynamic cursor reads its rows by the new key, and
// SQLSetPos(SQL_UPDATE) of the first row changes that row alone; a static
// cursor, whose statement selects no column of the new key, comes back
// read-only (01S02) and changes nothing. Under autocommit (values
// concurrency) and manual commit (lock concurrency); the table is read back
// after each (under manual commit the application commits after
// SQLPrepare: its transaction would hold the table's definition).
TEST_P(CursorTableChange, AnotherConnectionsRekeyBetweenPrepareAndExecuteIsSeen) {
  const CursorKind kStatic = {"static", SQL_CURSOR_STATIC, 0};
  for (const Setting &setting : {kSettings[0], kSettings[1]}) {
    SCOPED_TRACE(setting.name);
    Connect(setting);
    for (const CursorKind &c : {kCursors[0], kCursors[1], kCursors[2], kStatic}) {
      SCOPED_TRACE(c.name);
      const bool keyed = c.type != SQL_CURSOR_STATIC;
      const std::string t = T("prep_rekey");
      ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                         " (k INT NOT NULL, id INT PRIMARY KEY, v INT NOT NULL); INSERT INTO " + t +
                         " (id, v, k) SELECT seq, seq * 10, seq FROM kortest.seq_1_to_6"),
                "");
      const std::string select = "SELECT id, v FROM " + t + " ORDER BY v";
      SQLHSTMT s = Cursor(c, keyed ? 0 : SQL_CONCUR_VALUES);
      Rows r(s);
      ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)select.c_str(), SQL_NTS), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s);
      // What the preparation read in a transaction holds the table's
      // definition until the transaction ends.
      Commit();
      ASSERT_EQ(root_sql("ALTER TABLE " + t + " DROP PRIMARY KEY, ADD PRIMARY KEY (k); UPDATE " +
                         t + " SET id = 2 - k % 2"),
                "");
      const SQLRETURN rc = SQLExecute(s);
      ASSERT_EQ(rc, keyed ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO) << first_diag(SQL_HANDLE_STMT, s);
      EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, keyed ? "" : "01S02");
      EXPECT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE), c.type);
      ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s);
      EXPECT_EQ(r.Text(), "1:10 2:20 1:30");
      r.v[0] = 11;
      const SQLRETURN set = SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
      if (keyed) {
        EXPECT_EQ(set, SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
        EXPECT_EQ(r.status[0], SQL_ROW_UPDATED);
      } else {
        EXPECT_EQ(set, SQL_ERROR);
        EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "HY092");
      }
      ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
      Commit();
      EXPECT_EQ(Table(t),
                std::string(keyed ? "1:1:11" : "1:1:10") + ",2:2:20,3:1:30,4:2:40,5:1:50,6:2:60");
    }
  }
}

// How the application holds its transaction when a change through the
// cursor runs.
struct Holding {
  const char *name;
  const char *connect;
  enum { kNone, kManualCommit, kBegin } how;
};
const Holding kHoldings[] = {
    {"autocommit", "", Holding::kNone},
    {"manual commit", "", Holding::kManualCommit},
    {"BEGIN under autocommit", "", Holding::kBegin},
    {"PREPAREMODE=Full, autocommit", "PREPAREMODE=Full", Holding::kNone},
    {"PREPAREMODE=Full, manual commit", "PREPAREMODE=Full", Holding::kManualCommit},
};

// A table whose key was dropped behind an open keyset-driven cursor (by
// another connection), and a second row made the same as the first: the
// key and the values the cursor holds for its first row (it was opened
// under autocommit, so it compares values) name two rows now. UPDATE ... WHERE CURRENT OF the row,
// SQLSetPos(SQL_UPDATE) and SQLSetPos(SQL_DELETE) of it, and
// SQLBulkOperations(SQL_DELETE_BY_BOOKMARK) of its bookmark change nothing: SQL_SUCCESS_WITH_INFO
// with 01001, the row SQL_ROW_ERROR, no row counted; the third row, whose key still names one row,
// is updated. Inside a transaction of the application's (manual commit, or BEGIN under autocommit)
// its earlier insert into another table is still there afterwards, uncommitted: the application's
// rollback takes it away with the update of the third row.
TEST_P(CursorTableChange, AChangeWhoseKeyReachesSeveralRowsChangesNothing) {
  for (const Holding &holding : kHoldings) {
    SCOPED_TRACE(holding.name);
    db_.Close();
    ASSERT_EQ(db_.Open(GetParam(), std::string("NRSSL=YES;") + holding.connect), "");
    const std::string t = T("guard"), side = T("guard_side");
    ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + ", " + side + "; CREATE TABLE " + t +
                       " (k INT NOT NULL, id INT PRIMARY KEY, v INT NOT NULL); INSERT INTO " + t +
                       " SELECT seq, seq, seq * 10 FROM kortest.seq_1_to_4; CREATE TABLE " + side +
                       " (n INT)"),
              "");
    SQLHSTMT s = Cursor(kCursors[0]);
    Rows r(s);
    long long marks[3] = {};
    SQLLEN mark_lens[3] = {};
    UseBookmarks(s, marks, mark_lens);
    ASSERT_EQ(SQLSetCursorName(s, (SQLCHAR *)"guarded", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(kortest::Session::Exec(s, "SELECT id, v FROM " + t + " ORDER BY v"), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(r.Text(), "1:10 2:20 3:30");
    ASSERT_EQ(root_sql("SET SESSION lock_wait_timeout = 20; ALTER TABLE " + t +
                       " DROP PRIMARY KEY; UPDATE " + t + " SET k = 1, id = 1, v = 10 WHERE k = 2"),
              "");
    if (holding.how == Holding::kManualCommit) {
      ASSERT_EQ(SQLSetConnectAttr(db_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
                SQL_SUCCESS);
    }
    if (holding.how == Holding::kBegin) Run("BEGIN");
    Run("INSERT INTO " + side + " VALUES (7)");
    // The two rows and the insert as the connection sees them, its
    // uncommitted work included.
    auto conflict = [&](SQLRETURN rc, SQLHSTMT h) {
      EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << first_diag(SQL_HANDLE_STMT, h);
      EXPECT_TRUE(has_state(SQL_HANDLE_STMT, h, "01001")) << first_diag(SQL_HANDLE_STMT, h);
      EXPECT_EQ(db_.Value("SELECT GROUP_CONCAT(k, ':', id, ':', v ORDER BY k) FROM " + t +
                          " WHERE k <= 2"),
                "1:1:10,1:1:10");
      EXPECT_EQ(db_.Value("SELECT GROUP_CONCAT(n) FROM " + side), "7");
    };

    ASSERT_EQ(SQLSetPos(s, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    SQLHSTMT u = db_.KeptStmt();
    conflict(kortest::Session::Exec(u, "UPDATE " + t + " SET v = 0 WHERE CURRENT OF guarded"), u);
    SQLLEN count = -1;
    ASSERT_EQ(SQLRowCount(u, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);

    // A row in error takes no change until it is read again.
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    r.v[0] = 99;
    conflict(SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), s);
    EXPECT_EQ(r.status[0], SQL_ROW_ERROR);
    ASSERT_EQ(SQLRowCount(s, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    conflict(SQLSetPos(s, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), s);
    EXPECT_EQ(r.status[0], SQL_ROW_ERROR);

    r.v[2] = 33;
    ASSERT_EQ(SQLSetPos(s, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(r.status[2], SQL_ROW_UPDATED);
    EXPECT_EQ(db_.Value("SELECT v FROM " + t + " WHERE k = 3"), "33");

    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
    marks[0] = 1;
    mark_lens[0] = sizeof marks[0];
    conflict(SQLBulkOperations(s, SQL_DELETE_BY_BOOKMARK), s);
    EXPECT_EQ(r.status[0], SQL_ROW_ERROR);
    ASSERT_EQ(db_.FreeKept(u), SQL_SUCCESS);
    ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);

    // The application ends its transaction: its own work goes, and only
    // its own.
    switch (holding.how) {
      case Holding::kNone:
        EXPECT_EQ(Table(t), "1:1:10,1:1:10,3:3:33,4:4:40");
        EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(n) FROM " + side), "7");
        break;
      case Holding::kManualCommit:
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_ROLLBACK), SQL_SUCCESS);
        [[fallthrough]];
      case Holding::kBegin:
        if (holding.how == Holding::kBegin) Run("ROLLBACK");
        EXPECT_EQ(Table(t), "1:1:10,1:1:10,3:3:30,4:4:40");
        EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + side), "0");
        break;
    }
  }
}

// Inside the application's transaction the guard of a change through the
// cursor is a savepoint of its own, released once the change stays: the
// application's savepoint of the name the guard once used (kor_one_row)
// still undoes all the work after it, the cursor's change included, and no
// savepoint of the guard's is left behind.
TEST_P(CursorTableChange, TheGuardLeavesTheApplicationsSavepointsAlone) {
  Connect(kSettings[1]);
  const std::string t = T("savepoint"), side = T("savepoint_side");
  ASSERT_EQ(
      root_sql("DROP TABLE IF EXISTS " + t + ", " + side + "; CREATE TABLE " + t +
               " (id INT PRIMARY KEY, v INT NOT NULL); INSERT INTO " + t +
               " SELECT seq, seq * 10 FROM kortest.seq_1_to_4; CREATE TABLE " + side + " (n INT)"),
      "");
  SQLHSTMT s = Cursor(kCursors[0]);
  Rows r(s);
  ASSERT_EQ(kortest::Session::Exec(s, "SELECT id, v FROM " + t + " ORDER BY id"), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
  Run("INSERT INTO " + side + " VALUES (7)");
  Run("SAVEPOINT kor_one_row");
  Run("INSERT INTO " + side + " VALUES (8)");
  r.v[0] = 11;
  ASSERT_EQ(SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s);
  EXPECT_EQ(db_.Value("SELECT v FROM " + t + " WHERE id = 1"), "11");
  EXPECT_EQ(db_.ExecAfterClose("ROLLBACK TO SAVEPOINT `kordrv one-row guard`"), SQL_ERROR);
  // A change of the whole rowset leaves none behind either.
  r.v[1] = 21;
  r.v[2] = 31;
  ASSERT_EQ(SQLSetPos(s, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s);
  EXPECT_EQ(db_.Value("SELECT GROUP_CONCAT(v ORDER BY id) FROM " + t), "11,21,31,40");
  EXPECT_EQ(db_.ExecAfterClose("ROLLBACK TO SAVEPOINT `kordrv one-row guard`"), SQL_ERROR);
  Run("ROLLBACK TO SAVEPOINT kor_one_row");
  EXPECT_EQ(db_.Value("SELECT GROUP_CONCAT(n ORDER BY n) FROM " + side), "7");
  EXPECT_EQ(db_.Value("SELECT GROUP_CONCAT(v ORDER BY id) FROM " + t), "10,20,30,40");
  EXPECT_EQ(db_.Value("SELECT v FROM " + t + " WHERE id = 1"), "10");
  Commit();
  ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
  EXPECT_EQ(Table("(SELECT id AS k, id, v FROM " + t + ") AS x"), "1:1:10,2:2:20,3:3:30,4:4:40");
  EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(n) FROM " + side), "7");
}

// The same stale key on every kind of engine: a table keyed by id, re-keyed
// behind an open cursor by another connection (a new key column k) and
// given second rows with the ids and values of rows 1 and 2. A change of row
// 1 or 2 through the cursor (SQLSetPos, or SQLBulkOperations by bookmark on
// the cursors that take it) would reach two rows: on an engine that cannot
// undo a change (MyISAM, MEMORY) as on InnoDB, it changes nothing (01001,
// SQL_ROW_ERROR); the change of row 3, whose key still names one row,
// changes that row. Also when the table's engine was altered since the
// statement's earlier execution, whose change ran on the old engine.
TEST_P(CursorTableChange, NoChangeReachesASecondRowOnAnyEngine) {
  Connect(kSettings[0]);
  struct Engine {
    const char *made;     // the engine the table is made with
    const char *altered;  // the engine it has at the statement's second execution, or null
  } engines[] = {
      {"InnoDB", nullptr}, {"MyISAM", nullptr}, {"MEMORY", nullptr}, {"InnoDB", "MyISAM"}};
  const CursorKind cursors[] = {kCursors[0], kCursors[2], {"static", SQL_CURSOR_STATIC, 0}};
  for (const Engine &engine : engines) {
    for (const CursorKind &c : cursors) {
      for (bool bulk : {false, true}) {
        if (bulk && c.type == SQL_CURSOR_DYNAMIC) continue;  // no bookmarks to name rows by
        SCOPED_TRACE(std::string(engine.made) +
                     (engine.altered ? std::string(" altered to ") + engine.altered : "") + ", " +
                     c.name + (bulk ? ", by bookmark" : ", SetPos"));
        const std::string t = T("engine");
        ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                           " (id INT PRIMARY KEY, v INT NOT NULL) ENGINE=" + engine.made +
                           "; INSERT INTO " + t + " SELECT seq, seq * 10 FROM kortest.seq_1_to_6"),
                  "");
        SQLHSTMT s = Cursor(c);
        Rows r(s);
        long long marks[3] = {};
        SQLLEN mark_lens[3] = {};
        if (bulk) {
          UseBookmarks(s, marks, mark_lens);
        }
        const std::string select = "SELECT id, v FROM " + t + " ORDER BY v";
        ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)select.c_str(), SQL_NTS), SQL_SUCCESS);
        if (engine.altered) {
          // An execution whose change runs on the engine the table was
          // made with; the engine altered before the next one.
          ASSERT_EQ(SQLExecute(s), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
          ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
              << first_diag(SQL_HANDLE_STMT, s);
          r.v[2] = 31;
          ASSERT_EQ(SQLSetPos(s, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
              << first_diag(SQL_HANDLE_STMT, s);
          ASSERT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
          ASSERT_EQ(root_sql("ALTER TABLE " + t + " ENGINE=" + engine.altered), "");
        }
        ASSERT_EQ(SQLExecute(s), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
        ASSERT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE), c.type);
        ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
            << first_diag(SQL_HANDLE_STMT, s);
        EXPECT_EQ(r.Text(), engine.altered ? "1:10 2:20 3:31" : "1:10 2:20 3:30");
        ASSERT_EQ(root_sql("ALTER TABLE " + t +
                           " DROP PRIMARY KEY, ADD COLUMN k INT AUTO_INCREMENT PRIMARY KEY FIRST; "
                           "INSERT INTO " +
                           t + " (id, v) VALUES (1, 10), (2, 20)"),
                  "");
        // Row i (1-based) updated to v, or deleted.
        auto change = [&](int i, bool del, SQLINTEGER v) {
          r.v[i - 1] = v;
          if (!bulk)
            return SQLSetPos(s, SQLSETPOSIROW(i), del ? SQL_DELETE : SQL_UPDATE,
                             SQL_LOCK_NO_CHANGE);
          EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
          marks[0] = i;
          mark_lens[0] = sizeof marks[0];
          r.id[0] = r.id[i - 1];
          r.v[0] = v;
          const SQLRETURN rc =
              SQLBulkOperations(s, del ? SQL_DELETE_BY_BOOKMARK : SQL_UPDATE_BY_BOOKMARK);
          r.status[i - 1] = r.status[0];
          return rc;
        };
        for (int i : {1, 2}) {
          SCOPED_TRACE(i);
          const SQLRETURN rc = change(i, i == 2, 99);
          EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << first_diag(SQL_HANDLE_STMT, s);
          EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "01001");
          EXPECT_EQ(r.status[i - 1], SQL_ROW_ERROR);
        }
        EXPECT_EQ(change(3, false, 33), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
        EXPECT_EQ(r.status[2], SQL_ROW_UPDATED);
        ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
        EXPECT_EQ(Table(t), "1:1:10,2:2:20,3:3:33,4:4:40,5:5:50,6:6:60,7:1:10,8:2:20");
      }
    }
  }
}

// What the table behind an open cursor becomes between the fetch and the
// change: another connection alters its engine, drops its key and adds a
// copy of row 1; or the connection itself hides it behind a keyless MyISAM
// temporary table of the same name holding two copies of row 1.
struct Becomes {
  const char *name;
  const char *other;  // run by another connection ("%t" the table), or null
  bool temporary;     // the same connection's temporary table
};
const Becomes kBecomes[] = {
    {"MyISAM without its key", "ALTER TABLE %t ENGINE=MyISAM, DROP PRIMARY KEY", false},
    {"MEMORY without its key", "ALTER TABLE %t ENGINE=MEMORY, DROP PRIMARY KEY", false},
    {"Aria without its key", "ALTER TABLE %t ENGINE=Aria, DROP PRIMARY KEY", false},
    {"InnoDB without its key", "ALTER TABLE %t DROP PRIMARY KEY", false},
    {"hidden by a MyISAM temporary table", nullptr, true},
};

// The change of rows 1 to 3 of a keyset-driven cursor (concurrency by
// values, opened under autocommit) after the table became another between
// the fetch and the change: whatever the engine is when the change runs, no
// change reaches a second row. Row 1, whose key and values name two rows
// now, is left as it is (SQL_ROW_ERROR, 01001); rows 2 and 3 change, one
// row each, and the answer says so (01S01 first: a row of several in
// error; SQL_ROW_UPDATED or SQL_ROW_DELETED; the rows fetched and
// SQLRowCount count two). SQLSetPos(0) updating and deleting, and
// SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK) of the three bookmarks; under
// autocommit and inside the application's transaction (manual commit, an
// insert of its own before), whose COMMIT keeps the two changes and its
// insert. The rows are counted on the table the change ran on.
TEST_P(CursorTableChange, AChangeReachesOneRowWhateverTheTableBecameAfterTheFetch) {
  enum class Call { kUpdate, kDelete, kBulkUpdate };
  for (const Becomes &becomes : kBecomes) {
    for (bool manual : {false, true}) {
      for (Call call : {Call::kUpdate, Call::kDelete, Call::kBulkUpdate}) {
        SCOPED_TRACE(std::string(becomes.name) + (manual ? ", manual commit" : ", autocommit") +
                     (call == Call::kUpdate   ? ", SQLSetPos(0, SQL_UPDATE)"
                      : call == Call::kDelete ? ", SQLSetPos(0, SQL_DELETE)"
                                              : ", SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK)"));
        Connect(kSettings[0]);
        const std::string t = T("becomes"), side = T("becomes_side");
        ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + ", " + side + "; CREATE TABLE " + t +
                           " (id INT PRIMARY KEY, v INT NOT NULL) ENGINE=InnoDB; INSERT INTO " + t +
                           " SELECT seq, seq * 10 FROM kortest.seq_1_to_4; CREATE TABLE " + side +
                           " (n INT) ENGINE=InnoDB"),
                  "");
        SQLHSTMT s = Cursor(kCursors[0]);
        Rows r(s);
        long long marks[3] = {};
        SQLLEN mark_lens[3] = {};
        UseBookmarks(s, marks, mark_lens);
        ASSERT_EQ(kortest::Session::Exec(s, "SELECT id, v FROM " + t + " ORDER BY id"), SQL_SUCCESS)
            << first_diag(SQL_HANDLE_STMT, s);
        ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
            << first_diag(SQL_HANDLE_STMT, s);
        ASSERT_EQ(r.Text(), "1:10 2:20 3:30");
        if (becomes.other) {
          ASSERT_EQ(root_sql("SET SESSION lock_wait_timeout = 20; " + with_table(becomes.other, t) +
                             "; INSERT INTO " + t + " VALUES (1, 10)"),
                    "");
        } else {
          Run("CREATE TEMPORARY TABLE " + t + " (id INT NOT NULL, v INT NOT NULL) ENGINE=MyISAM");
          Run("INSERT INTO " + t + " VALUES (1, 10), (1, 10), (2, 20), (3, 30), (4, 40)");
        }
        if (manual) {
          ASSERT_EQ(
              SQLSetConnectAttr(db_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS);
          manual_ = true;
          Run("INSERT INTO " + side + " VALUES (7)");
        }
        for (int i = 0; i < 3; i++) {
          r.v[i] = 10 * (i + 1) + 1;
          marks[i] = i + 1;
          mark_lens[i] = sizeof marks[i];
        }
        r.fetched = 77;
        const SQLRETURN rc = call == Call::kBulkUpdate
                                 ? SQLBulkOperations(s, SQL_UPDATE_BY_BOOKMARK)
                                 : SQLSetPos(s, 0, call == Call::kDelete ? SQL_DELETE : SQL_UPDATE,
                                             SQL_LOCK_NO_CHANGE);
        EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << first_diag(SQL_HANDLE_STMT, s);
        // A row of several in error (01S01), its key named several rows
        // (01001).
        EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "01S01") << records(SQL_HANDLE_STMT, s);
        EXPECT_TRUE(kortest::has_state(SQL_HANDLE_STMT, s, "01001")) << records(SQL_HANDLE_STMT, s);
        const SQLUSMALLINT done = call == Call::kDelete ? SQL_ROW_DELETED : SQL_ROW_UPDATED;
        EXPECT_EQ(r.status[0], SQL_ROW_ERROR);
        // Rows 2 and 3 change. (A change by bookmark reads the rows' values
        // by their keys first, as many rows as keys: a key that names two
        // rows may leave a later row unread, which is then left as it is,
        // in error.)
        if (call != Call::kBulkUpdate) {
          EXPECT_EQ(r.status[1], done) << records(SQL_HANDLE_STMT, s);
          EXPECT_EQ(r.status[2], done) << records(SQL_HANDLE_STMT, s);
        }
        // What each row's status says is what the table holds.
        std::string want = "1:10,1:10";
        SQLULEN changed = 0;
        for (int i = 1; i < 3; i++) {
          EXPECT_TRUE(r.status[i] == done || r.status[i] == SQL_ROW_ERROR) << i;
          const bool went = r.status[i] == done;
          changed += went ? 1 : 0;
          const std::string id = std::to_string(i + 1);
          if (!went || call != Call::kDelete) want += "," + id + ":" + id + (went ? "1" : "0");
        }
        want += ",4:40";
        EXPECT_EQ(r.fetched, changed);
        SQLLEN count = -1;
        ASSERT_EQ(SQLRowCount(s, &count), SQL_SUCCESS);
        EXPECT_EQ(count, SQLLEN(changed));
        ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
        Commit();
        // The table the change ran on, as the connection sees it.
        EXPECT_EQ(db_.Value("SELECT GROUP_CONCAT(id, ':', v ORDER BY id, v) FROM " + t), want);
        if (becomes.temporary) {
          Run("DROP TEMPORARY TABLE " + t);
          EXPECT_EQ(Table("(SELECT id AS k, id, v FROM " + t + ") AS x"),
                    "1:1:10,2:2:20,3:3:30,4:4:40");
        }
        EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(n) FROM " + side), manual ? "7" : "NULL");
        // The application's next transaction works.
        if (manual) {
          Run("INSERT INTO " + side + " VALUES (8)");
          Commit();
          EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(n ORDER BY n) FROM " + side), "7,8");
        }
        db_.Close();
      }
    }
  }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLibraries, CursorTableChange, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());
