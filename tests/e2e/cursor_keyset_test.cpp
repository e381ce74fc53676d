// Keyset-driven cursors through unixODBC, both libraries: the key columns
// found for tables with a primary key, a unique index or none (downgrade),
// the generated key statements as the server logged them (identifiers
// quoted, a name holding a backquote), the table's definition read once per
// execution, every scroll orientation, rows
// another connection updated, deleted or inserted, statement parameters,
// the keyset's cache files and the statements a keyset cannot serve.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <dirent.h>
#include <cstring>
#include <string>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "rowset.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::first_diag;
using kortest::root_sql;
using kortest::Rowset;
using kortest::Session;

std::string Table(const DriverLib &lib, const std::string &what) {
  return "kortest.ks_" + what + "_" + lib.name + "_" + std::to_string(getpid());
}

// Open cache files of this process (the keyset's cache spills into them).
int cache_files() {
  int n = 0;
  for (int fd = 0; fd < 4096; fd++) {
    char link[64], target[1024];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t len = readlink(link, target, sizeof target - 1);
    if (len <= 0) continue;
    target[len] = 0;
    if (strstr(target, "/brwtmp")) n++;
  }
  return n;
}

class KeysetCursor : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::enable_general_log();
    for (const auto &lib : kortest::drivers()) {
      const std::string pk = Table(lib, "pk");
      root_sql("DROP TABLE IF EXISTS " + pk);
      root_sql("CREATE TABLE " + pk + " (id INT PRIMARY KEY, name VARCHAR(20), grp INT)");
      root_sql("INSERT INTO " + pk +
               " SELECT seq, CONCAT('row', seq), seq % 3 FROM kortest.seq_1_to_2500");
      const std::string uq = Table(lib, "uq");
      root_sql("DROP TABLE IF EXISTS " + uq);
      root_sql("CREATE TABLE " + uq +
               " (a INT NOT NULL, b VARCHAR(5) NOT NULL, v INT, UNIQUE KEY (a, b))");
      root_sql("INSERT INTO " + uq + " SELECT seq DIV 2, IF(seq % 2, 'o''k', 'x'), seq FROM " +
               "kortest.seq_1_to_2500 WHERE seq <= 12");
      const std::string nk = Table(lib, "nokey");
      root_sql("DROP TABLE IF EXISTS " + nk);
      root_sql("CREATE TABLE " + nk + " (x INT, v INT)");
      root_sql("INSERT INTO " + nk + " VALUES (1, 1), (1, 1), (2, 2)");
      root_sql("DROP TABLE IF EXISTS " + Quoted(lib));
      root_sql("CREATE TABLE " + Quoted(lib) + " (`i``d` INT PRIMARY KEY, v INT)");
      root_sql("INSERT INTO " + Quoted(lib) + " VALUES (1, 10), (2, 20), (3, 30)");
      const std::string big = Table(lib, "big");
      root_sql("DROP TABLE IF EXISTS " + big);
      root_sql("CREATE TABLE " + big + " (id INT PRIMARY KEY)");
      for (int base : {0, 2500, 5000})
        root_sql("INSERT INTO " + big + " SELECT seq + " + std::to_string(base) +
                 " FROM kortest.seq_1_to_2500");
    }
  }
  static void TearDownTestSuite() {
    for (const auto &lib : kortest::drivers()) {
      for (const char *t : {"pk", "uq", "nokey", "big", "chg", "tm"})
        root_sql("DROP TABLE IF EXISTS " + Table(lib, t));
      root_sql("DROP TABLE IF EXISTS " + Quoted(lib));
    }
  }
  // A table whose name holds a backquote, as SQL writes it.
  static std::string Quoted(const DriverLib &lib) {
    return "kortest.`ks_q``t_" + lib.name + "_" + std::to_string(getpid()) + "`";
  }
  // Each test connects, some more than once, with keywords of its own.
  void TearDown() override { Disconnect(); }
  void Disconnect() { db_.Close(); }
  void Connect(const std::string &extra = "NRSSL=YES") {
    ASSERT_EQ(db_.Open(GetParam(), extra), "");
  }
  // A statement of its own for each cursor the test opens; the session
  // frees them.
  SQLHSTMT NewStmt(SQLULEN cursor = SQL_CURSOR_KEYSET_DRIVEN) {
    SQLHSTMT s = db_.KeptStmt();
    EXPECT_NE(s, nullptr) << db_.ConnState();
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursor, 0), SQL_SUCCESS);
    return s;
  }
  SQLULEN CursorType(SQLHSTMT s) {
    SQLULEN v = 0;
    EXPECT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &v, 0, nullptr), SQL_SUCCESS);
    return v;
  }
  std::string T(const std::string &what) { return Table(GetParam(), what); }
  // The test's own table, made anew with the given columns and rows.
  std::string Fresh(const std::string &columns, const std::string &rows) {
    const std::string t = T("chg");
    root_sql("DROP TABLE IF EXISTS " + t);
    root_sql("CREATE TABLE " + t + " " + columns);
    root_sql("INSERT INTO " + t + " " + rows);
    return t;
  }

  // The statements the session sent since the last look, one a line (the
  // server logs a statement before it answers it).
  std::string LogSince(const std::string &session) {
    const std::string log =
        kortest::session_log(session, "argument", "command_type in ('Query', 'Execute')");
    const std::string out = log.size() > seen_ ? log.substr(seen_) : "";
    seen_ = log.size();
    return out;
  }
  // Every Query, Prepare and Execute the server logged for the session
  // since the last look (*seen: how much of the log was looked at), one
  // statement a line.
  static std::vector<std::string> StatementsSince(const std::string &session, size_t *seen) {
    const std::string log = kortest::session_log(session, "argument",
                                                 "command_type in ('Query', 'Prepare', 'Execute')");
    std::vector<std::string> lines;
    for (size_t at = *seen; at < log.size();) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      if (end > at) lines.push_back(log.substr(at, end - at));
      at = end + 1;
    }
    *seen = log.size();
    return lines;
  }
  static int Count(const std::string &log, const std::string &what) {
    int n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
    return n;
  }

  Session db_;  // the handle below is its own
  SQLHDBC &dbc_ = db_.dbc;
  size_t seen_ = 0;  // of the general log, by LogSince
};

// Tables with a primary key or a unique index keep their keyset-driven
// cursor; a table without a key comes back static with 01S02. The key
// statements the server logged quote every identifier, a backquote inside
// a name doubled, and pass the key values as literals of their own.
TEST_P(KeysetCursor, KeysFoundOrCursorDowngradedAndKeyStatementsQuoted) {
  Connect();
  const std::string session = db_.Value("SELECT CONNECTION_ID()");
  struct Case {
    std::string sql;
    SQLRETURN rc;
    SQLULEN type;
    std::string last;  // the last row's first column
  } cases[] = {
      {"SELECT id, name FROM " + T("pk") + " WHERE id < 20 ORDER BY id", SQL_SUCCESS,
       SQL_CURSOR_KEYSET_DRIVEN, "19"},
      {"SELECT v, b FROM " + T("uq") + " ORDER BY v", SQL_SUCCESS, SQL_CURSOR_KEYSET_DRIVEN, "12"},
      {"SELECT x, v FROM " + T("nokey"), SQL_SUCCESS_WITH_INFO, SQL_CURSOR_STATIC, "2"},
      {"SELECT v FROM " + Quoted(GetParam()) + " ORDER BY v", SQL_SUCCESS, SQL_CURSOR_KEYSET_DRIVEN,
       "30"},
      {"select V from " + Quoted(GetParam()) + " order by `i``d` desc", SQL_SUCCESS,
       SQL_CURSOR_KEYSET_DRIVEN, "10"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    SQLHSTMT s = NewStmt();
    ASSERT_EQ(Session::Exec(s, c.sql), c.rc) << first_diag(SQL_HANDLE_STMT, s).text;
    if (c.rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "01S02");
    }
    EXPECT_EQ(CursorType(s), c.type);
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_LAST, 0), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    char text[32] = {0};
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(s, 1, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS);
    EXPECT_EQ(std::string(text), c.last);
  }
  // Statements run as text and as statements prepared on the server.
  const std::string log =
      kortest::session_log(session, "argument", "command_type in ('Query', 'Execute')");
  const std::string q = "`ks_q``t_" + GetParam().name;
  // The key query: the key columns in place of the select list, ordered by
  // the statement's own order and then the keys.
  EXPECT_NE(log.find("SELECT  `i``d` FROM kortest." + q), std::string::npos) << log;
  EXPECT_NE(log.find("ORDER BY v , `i``d`"), std::string::npos) << log;
  // A key the statement orders by already is not appended again.
  std::vector<std::string> key_queries;
  for (size_t at = log.find("SELECT  `i``d` FROM kortest." + q); at != std::string::npos;
       at = log.find("SELECT  `i``d` FROM kortest." + q, at + 1))
    key_queries.push_back(log.substr(at, log.find('\n', at) - at));
  ASSERT_EQ(key_queries.size(), 2u) << log;
  EXPECT_NE(key_queries[1].find("ORDER BY `i``d` DESC"), std::string::npos) << key_queries[1];
  EXPECT_EQ(key_queries[1].find("DESC,"), std::string::npos) << key_queries[1];
  // The lookup of the rowset's rows by key values: the statement's own
  // select list with the keys behind it.
  EXPECT_NE(log.find("SELECT  v, `i``d` FROM kortest." + q), std::string::npos) << log;
  EXPECT_NE(log.find("WHERE ( `i``d` = "), std::string::npos) << log;
  EXPECT_NE(log.find("AND `b` = 'x' )"), std::string::npos) << log;
  // A composite unique index is the key.
  EXPECT_NE(log.find("SELECT  `a`, `b` FROM"), std::string::npos) << log;
}

// An updatable keyset-driven, dynamic or static cursor reads its table's
// definition once per execution: the first SQLExecDirect on a connection
// finds the key columns and checks them by the one SHOW CREATE TABLE (its
// preparation's reading serves its execution, which follows in the same
// call), each later one reads it again. SQLPrepare reads it to find the
// keys, and every SQLExecute reads it again, the first one too: between
// the two calls another connection may change the table (and so may a
// statement of the connection's own, the application's change of the
// table, say).
TEST_P(KeysetCursor, EachExecutionReadsTheDefinitionOnce) {
  for (SQLULEN cursor : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC, SQL_CURSOR_STATIC}) {
    SCOPED_TRACE(cursor);
    Disconnect();
    Connect();
    const std::string session = db_.Value("SELECT CONNECTION_ID()");
    const std::string t = Fresh("(id INT PRIMARY KEY, v INT NOT NULL)", "VALUES (1, 10), (2, 20)");
    auto shown = [&] {
      return std::stoi(kortest::session_log(
          session, "count(*)",
          "argument like 'SHOW CREATE TABLE %" + t.substr(t.find('.') + 1) + "%'"));
    };
    SQLHSTMT s = NewStmt(cursor);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
              SQL_SUCCESS);
    const std::string select = "SELECT id, v FROM " + t + " ORDER BY id";
    auto fetch_and_close = [&] {
      ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s).text;
      ASSERT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
    };
    ASSERT_EQ(Session::Exec(s, select), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
    EXPECT_EQ(CursorType(s), cursor);
    EXPECT_EQ(shown(), 1);
    fetch_and_close();
    ASSERT_EQ(Session::Exec(s, select), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
    EXPECT_EQ(shown(), 2);
    fetch_and_close();
    ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)select.c_str(), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(shown(), 3);
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
    EXPECT_EQ(shown(), 4);
    fetch_and_close();
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
    EXPECT_EQ(shown(), 5);
    fetch_and_close();
    ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)select.c_str(), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(shown(), 6);
    ASSERT_EQ(db_.ExecAfterClose("UPDATE " + t + " SET v = v + 1"), SQL_SUCCESS) << db_.Diag();
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
    EXPECT_EQ(shown(), 7);
    fetch_and_close();
    // Once more by SQLExecDirect: one reading for its preparation and
    // execution.
    ASSERT_EQ(Session::Exec(s, select), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
    EXPECT_EQ(shown(), 8);
    fetch_and_close();
  }
}

// A change through an updatable cursor is one statement per row on every
// engine: SQLSetPos sends no SHOW CREATE TABLE of its own; the UPDATE
// counts the rows its key names and is bounded to one row, on InnoDB as on
// the MyISAM an engine altered between two executions of one prepared
// statement makes of the table, and back. What the change left is read
// again under concurrency by values (its next change compares with it):
// under autocommit on InnoDB inside a transaction of the change's own
// (START TRANSACTION, the UPDATE, the reading, COMMIT), where no other
// connection can change the row in between; on MyISAM, which has no
// transactions, not at all (the row keeps no values). The engine is the
// one the execution's reading of the definition named; whether it has
// transactions the server's list of engines says, asked once per
// connection.
TEST_P(KeysetCursor, AChangeIsOneStatementOnEveryEngine) {
  Connect();
  const std::string session = db_.Value("SELECT CONNECTION_ID()");
  const std::string t = Fresh("(id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB",
                              "VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  auto since = [&] { return LogSince(session); };
  auto count = &KeysetCursor::Count;
  SQLHSTMT s = NewStmt();
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0), SQL_SUCCESS);
  Rowset rs(s, 3, true);
  const std::string select = "SELECT id, v FROM " + t + " ORDER BY id";
  since();
  // The preparation reads the definition and so does every execution (the
  // first one too: it comes in a call of its own); an execution that finds
  // the definition changed reads it twice (the check, then the keys found
  // anew).
  struct Step {
    const char *what;
    const char *alter;  // run by another session before the execution, or null
    int shown;          // SHOW CREATE TABLE of the table for the execution and its change
    bool innodb;        // the engine the table has then
  } steps[] = {
      {"prepared and executed", nullptr, 2, true},          {"executed again", nullptr, 1, true},
      {"altered to MyISAM", "ENGINE=MyISAM", 2, false},     {"MyISAM again", nullptr, 1, false},
      {"altered back to InnoDB", "ENGINE=InnoDB", 2, true},
  };
  int row = 0;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    if (step.alter) {
      ASSERT_EQ(root_sql("ALTER TABLE " + t + " " + step.alter), "");
    }
    if (row == 0) {
      ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)select.c_str(), SQL_NTS), SQL_SUCCESS);
    }
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    const int i = row++ % 3;
    const std::string value = "v" + std::to_string(row);
    snprintf(&rs.names[size_t(i) * Rowset::kTextSize], Rowset::kTextSize, "%s", value.c_str());
    rs.name_lens[size_t(i)] = SQL_NTS;
    ASSERT_EQ(SQLSetPos(s, SQLSETPOSIROW(i + 1), SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    EXPECT_EQ(rs.status[size_t(i)], SQL_ROW_UPDATED);
    ASSERT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
    EXPECT_EQ(db_.Value("SELECT v FROM " + t + " WHERE id = " + std::to_string(i + 1)), value);
    const std::string log = since();
    EXPECT_EQ(count(log, "SHOW CREATE TABLE"), step.shown) << log;
    EXPECT_EQ(count(log, "information_schema.ENGINES"), row == 1 ? 1 : 0) << log;
    EXPECT_EQ(count(log, "START TRANSACTION"), step.innodb ? 1 : 0) << log;
    EXPECT_EQ(count(log, "COMMIT"), step.innodb ? 1 : 0) << log;
    EXPECT_EQ(count(log, "SAVEPOINT"), 0) << log;
    EXPECT_EQ(count(log, "UPDATE "), 1) << log;
    EXPECT_EQ(count(log, ") AS kordrv_rows) = 1 LIMIT 1"), 1) << log;
  }
}

// A call of one row sends what one row needs, whatever its form, also
// inside the application's transaction: the row's one statement, as
// SQLSetPos(n, ...) sends it; no read of the table's definition, no
// savepoint (a failed statement of one row is undone by the server alone).
// A call of several rows there still runs after a savepoint of its own.
// The server's list of the engines that have transactions is asked once per
// connection, at its first update under concurrency by values (whether what
// a change left can be read back as its own) or its first call of several
// rows. Counted in the server's general log, under manual commit.
TEST_P(KeysetCursor, ACallOfOneRowSendsOneRowsStatementWhateverItsForm) {
  Connect();
  const std::string session = db_.Value("SELECT CONNECTION_ID()");
  const std::string t = Fresh("(id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB",
                              "VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  enum class Form { kSetPos, kAdd, kByBookmark };
  struct Case {
    const char *what;
    Form form;
    SQLULEN rowset;
    SQLUSMALLINT op;                 // SQLSetPos's or SQLBulkOperations'
    SQLSETPOSIROW row;               // SQLSetPos's row
    std::vector<SQLUSMALLINT> skip;  // the row operation array, empty for none
    const char *change;              // what the change statement begins with
    int changes;                     // change statements sent
    bool guarded;                    // a savepoint
  } cases[] = {
      {"SQLSetPos(2, SQL_UPDATE)", Form::kSetPos, 3, SQL_UPDATE, 2, {}, "UPDATE ", 1, false},
      {"SQLSetPos(0, SQL_UPDATE) over a rowset of one row",
       Form::kSetPos,
       1,
       SQL_UPDATE,
       0,
       {},
       "UPDATE ",
       1,
       false},
      {"SQLSetPos(0, SQL_UPDATE), two rows ignored",
       Form::kSetPos,
       3,
       SQL_UPDATE,
       0,
       {SQL_ROW_IGNORE, SQL_ROW_PROCEED, SQL_ROW_IGNORE},
       "UPDATE ",
       1,
       false},
      {"SQLSetPos(0, SQL_DELETE) over a rowset of one row",
       Form::kSetPos,
       1,
       SQL_DELETE,
       0,
       {},
       "DELETE FROM",
       1,
       false},
      {"SQLBulkOperations(SQL_ADD) of one row",
       Form::kAdd,
       1,
       SQL_ADD,
       0,
       {},
       "INSERT INTO",
       1,
       false},
      {"SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK) of one row",
       Form::kByBookmark,
       1,
       SQL_UPDATE_BY_BOOKMARK,
       0,
       {},
       "UPDATE ",
       1,
       false},
      {"SQLBulkOperations(SQL_DELETE_BY_BOOKMARK) of one row",
       Form::kByBookmark,
       1,
       SQL_DELETE_BY_BOOKMARK,
       0,
       {},
       "DELETE FROM",
       1,
       false},
      {"SQLSetPos(0, SQL_UPDATE) of three rows",
       Form::kSetPos,
       3,
       SQL_UPDATE,
       0,
       {},
       "UPDATE ",
       3,
       true},
      {"SQLBulkOperations(SQL_ADD) of three rows",
       Form::kAdd,
       3,
       SQL_ADD,
       0,
       {},
       "INSERT INTO",
       3,
       true},
  };
  const std::string select = "SELECT id, v FROM " + t + " ORDER BY id";
  bool listed = false;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SQLHSTMT s = NewStmt();
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
              SQL_SUCCESS);
    Rowset rs(s, c.rowset, true);
    std::vector<long long> marks(c.rowset);
    std::vector<SQLLEN> mark_lens(c.rowset);
    ASSERT_EQ(SQLBindCol(s, 0, SQL_C_VARBOOKMARK, marks.data(), sizeof marks[0], mark_lens.data()),
              SQL_SUCCESS);
    std::vector<SQLUSMALLINT> skip = c.skip;
    if (!skip.empty()) {
      ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_OPERATION_PTR, skip.data(), 0), SQL_SUCCESS);
    }
    ASSERT_EQ(Session::Exec(s, select), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    for (SQLULEN i = 0; i < c.rowset; i++) {
      snprintf(&rs.names[i * Rowset::kTextSize], Rowset::kTextSize, "n%d", int(i));
      rs.name_lens[i] = SQL_NTS;
      if (c.form == Form::kAdd) {
        rs.ids[i] = 100 + int(i);
      } else {
        rs.lens[i] = SQL_COLUMN_IGNORE;
      }
    }
    LogSince(session);
    const SQLRETURN rc = c.form == Form::kSetPos ? SQLSetPos(s, c.row, c.op, SQL_LOCK_NO_CHANGE)
                                                 : SQLBulkOperations(s, c.op);
    EXPECT_EQ(rc, SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
    const std::string log = LogSince(session);
    EXPECT_EQ(Count(log, c.change), c.changes) << log;
    EXPECT_EQ(Count(log, "SAVEPOINT"), c.guarded ? 2 : 0) << log;
    // The table's engine is the one the cursor read with its definitions:
    // its definition is not asked again.
    EXPECT_EQ(Count(log, "SHOW CREATE TABLE"), 0) << log;
    // The engines' list, at the connection's first update or call of
    // several rows.
    const bool asks = c.guarded || c.op == SQL_UPDATE || c.op == SQL_UPDATE_BY_BOOKMARK;
    EXPECT_EQ(Count(log, "information_schema.ENGINES"), asks && !listed ? 1 : 0) << log;
    listed = listed || asks;
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS);
  }
  EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(id, v ORDER BY id) FROM " + t), "1a,2b,3c");
}

// SQLBulkOperations(SQL_ADD) with the bookmark column bound reads the rows
// it added back in one look-up, prepared once for the cursor: beside what
// the same add sends without bookmarks (the INSERTs), a call sends that
// look-up's one execution (its preparation too at the cursor's first add of
// that many rows, on a server-prepared connection), for one row and for a
// rowset of 100 alike; the result's first such call also asks, in one
// statement, whether the table keeps the keys an INSERT gives. Under autocommit counted whole;
// inside a transaction (where a call of several rows is guarded) the INSERTs and the look-up.
// Keyset-driven and static cursors, both prepare modes.
TEST_P(KeysetCursor, AddedRowsAreReadBackByOneLookup) {
  constexpr SQLULEN kMost = 100;
  for (const char *mode : {"NRSSL=YES", "NRSSL=YES;PREPAREMODE=None"}) {
    const bool prepared = std::string(mode).find("None") == std::string::npos;
    Connect(mode);
    const std::string session = db_.Value("SELECT CONNECTION_ID()");
    // The call's statements: every Query, Prepare and Execute the server
    // logged for the session since the last look.
    size_t seen = 0;
    auto since = [&] { return StatementsSince(session, &seen); };
    // The statements of the table that begin with `head` (a call of
    // several rows inside a transaction asks about the engines besides).
    auto count = [](const std::vector<std::string> &lines, const char *head) {
      int n = 0;
      for (const std::string &l : lines)
        n += l.compare(0, strlen(head), head) == 0 && l.find("ks_chg_") != std::string::npos;
      return n;
    };
    const std::string t = Fresh("(id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB",
                                "VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    SQLINTEGER next = 100;
    for (SQLULEN cursor : {SQLULEN(SQL_CURSOR_KEYSET_DRIVEN), SQLULEN(SQL_CURSOR_STATIC)}) {
      for (bool manual : {false, true}) {
        SCOPED_TRACE(std::string(cursor == SQL_CURSOR_STATIC ? "static" : "keyset") +
                     (manual ? ", manual commit" : ", autocommit") + (prepared ? "" : ", text"));
        ASSERT_EQ(
            SQLSetConnectAttr(db_.dbc, SQL_ATTR_AUTOCOMMIT,
                              (SQLPOINTER)(manual ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON), 0),
            SQL_SUCCESS);
        SQLHSTMT s = NewStmt(cursor);
        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
                  SQL_SUCCESS);
        Rowset rs(s, kMost, true);
        std::vector<long long> marks(kMost);
        std::vector<SQLLEN> mark_lens(kMost);
        ASSERT_EQ(Session::Exec(s, "SELECT id, v FROM " + t + " ORDER BY id"), SQL_SUCCESS)
            << first_diag(SQL_HANDLE_STMT, s).text;
        ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
            << first_diag(SQL_HANDLE_STMT, s).text;
        // An add of `rows` rows, with or without bookmarks: its statements.
        auto add = [&](SQLULEN rows, bool bookmarks) {
          EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rows, 0), SQL_SUCCESS);
          EXPECT_EQ(bookmarks ? SQLBindCol(s, 0, SQL_C_VARBOOKMARK, marks.data(), sizeof marks[0],
                                           mark_lens.data())
                              : SQLBindCol(s, 0, SQL_C_VARBOOKMARK, nullptr, 0, nullptr),
                    SQL_SUCCESS);
          for (SQLULEN i = 0; i < rows; i++) {
            rs.ids[i] = next++;
            rs.lens[i] = 0;
            snprintf(&rs.names[i * Rowset::kTextSize], Rowset::kTextSize, "n%d", int(rs.ids[i]));
            rs.name_lens[i] = SQL_NTS;
            marks[i] = 0;
          }
          since();
          EXPECT_EQ(SQLBulkOperations(s, SQL_ADD), SQL_SUCCESS)
              << first_diag(SQL_HANDLE_STMT, s).text;
          const std::vector<std::string> log = since();
          for (SQLULEN i = 0; i < rows; i++) {
            EXPECT_EQ(rs.status[i], SQL_ROW_ADDED) << i;
            if (bookmarks) {
              EXPECT_GT(marks[i], 3) << i;
            }
          }
          return log;
        };
        for (SQLULEN rows : {SQLULEN(1), kMost}) {
          SCOPED_TRACE(rows);
          const std::vector<std::string> plain = add(rows, false);
          const std::vector<std::string> first = add(rows, true);
          const std::vector<std::string> again = add(rows, true);
          // Without bookmarks nothing is read back. The INSERT is prepared
          // once for the cursor, at its first add; every add after runs it.
          EXPECT_EQ(count(plain, "SELECT"), 0);
          EXPECT_EQ(count(plain, "INSERT"), int(rows) + (prepared && rows == 1 ? 1 : 0));
          for (const auto *log : {&first, &again}) {
            EXPECT_EQ(count(*log, "INSERT"), int(rows));
            // The look-up, and its preparation at the first add of so many
            // rows (the one before named another number).
            // The result's first add that names its rows also asks the
            // server whether the table keeps the keys given (its triggers).
            const int lookups =
                (log == &first && prepared ? 2 : 1) + (log == &first && rows == 1 ? 1 : 0);
            EXPECT_EQ(count(*log, "SELECT"), lookups);
            if (!manual) {
              EXPECT_EQ(log->size(), size_t(rows) + size_t(lookups));
            }
          }
          if (rows == 1 && !manual) {
            // A one-row add: the INSERT's execution and the look-up.
            EXPECT_EQ(again.size(), 2u);
          }
        }
        if (manual) {
          ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS);
        }
      }
    }
    EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + t), std::to_string(3 + (next - 100)));
    Disconnect();
  }
}

// On a table without transactions (MyISAM) an update through the cursor
// under concurrency by values reads its rows back in one statement after
// its own: a call of one row sends the UPDATE (prepared once for the
// cursor, every call's rows having its shape) and the look-up that reads
// the row back (prepared once for the cursor and number of rows, on a
// server-prepared connection), no transaction of its own; a call of three
// rows the three UPDATEs and one look-up. The fetch reads no values: the
// first change after it reads those of the rowset, once. The second change
// of the row, made without a fetch, is no conflict. Autocommit, every
// prepare mode.
TEST_P(KeysetCursor, WithoutTransactionsAnUpdateReadsItsRowBackInOneStatement) {
  struct Mode {
    const char *extra;
    bool prepared;  // the library's statements are prepared by the server
    int asked;      // the statements of the question about the engines
  } modes[] = {
      {"NRSSL=YES", true, 1},
      {"NRSSL=YES;PREPAREMODE=Full", true, 2},
      {"NRSSL=YES;PREPAREMODE=None", false, 1},
  };
  for (const Mode &mode : modes) {
    SCOPED_TRACE(mode.extra);
    const bool prepared = mode.prepared;
    Connect(mode.extra);
    const std::string session = db_.Value("SELECT CONNECTION_ID()");
    // The call's statements: every Query, Prepare and Execute the server
    // logged for the session since the last look.
    size_t seen = 0;
    auto since = [&] { return StatementsSince(session, &seen); };
    auto count = [](const std::vector<std::string> &lines, const char *head) {
      int n = 0;
      for (const std::string &l : lines) n += l.compare(0, strlen(head), head) == 0;
      return n;
    };
    const std::string t = Fresh("(id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=MyISAM",
                                "VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    SQLHSTMT s = NewStmt();
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
              SQL_SUCCESS);
    Rowset rs(s, 3, true);
    ASSERT_EQ(Session::Exec(s, "SELECT id, v FROM " + t + " ORDER BY id"), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    for (SQLULEN i = 0; i < 3; i++) rs.lens[i] = SQL_COLUMN_IGNORE;
    // Row 2 changed (`row` 2) or every row (0), v set to `v`.
    auto change = [&](SQLSETPOSIROW row, const char *v) {
      for (SQLULEN i = 0; i < 3; i++) {
        snprintf(&rs.names[i * Rowset::kTextSize], Rowset::kTextSize, "%s%d", v, int(i));
        rs.name_lens[i] = SQL_NTS;
      }
      since();
      EXPECT_EQ(SQLSetPos(s, row, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s).text;
      return since();
    };
    struct Call {
      const char *what;
      SQLSETPOSIROW row;
      const char *v;
      int rows;      // changed
      bool first;    // the look-up is prepared (the first for that many rows)
      bool engines;  // the connection's first update asks the engines list
                     // (and the cursor's first UPDATE is prepared)
      bool values;   // the first change after the fetch reads the rowset's values
    } calls[] = {
        {"one row", 2, "x", 1, true, true, true},
        {"the same row again", 2, "y", 1, false, false, false},
        // The look-up of three rows is prepared for them; the UPDATE is
        // the one prepared before.
        {"three rows", 0, "z", 3, true, false, false},
    };
    for (const Call &c : calls) {
      SCOPED_TRACE(c.what);
      const std::vector<std::string> log = change(c.row, c.v);
      std::string all;
      for (const std::string &l : log) all += l + "\n";
      const int update_prepares = prepared && c.engines ? 1 : 0;
      const int lookup_prepares = prepared && c.first ? 1 : 0;
      const int engines = c.engines ? mode.asked : 0;
      const int values = c.values ? (prepared ? 2 : 1) : 0;
      EXPECT_EQ(count(log, "UPDATE "), c.rows + update_prepares) << all;
      EXPECT_EQ(count(log, "SELECT "), 1 + lookup_prepares + engines + values) << all;
      EXPECT_EQ(count(log, "START TRANSACTION") + count(log, "COMMIT"), 0) << all;
      EXPECT_EQ(log.size(),
                size_t(c.rows + 1 + update_prepares + lookup_prepares + engines + values))
          << all;
      for (SQLULEN i = 0; i < 3; i++) {
        EXPECT_EQ(rs.status[i], c.row == 0 || i + 1 == c.row ? SQL_ROW_UPDATED : SQL_ROW_SUCCESS)
            << i;
      }
    }
    EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(id, v ORDER BY id) FROM " + t), "1z0,2z1,3z2");
    Disconnect();
  }
}

// Under USEOWNER the databases are schemas. A table of the current
// database whose only unique index is over nullable columns (the catalog's
// row identifier names none; a column lookup in that table finds the index
// columns nullable) has no key: the cursor comes back static and read-only
// with 01S02, also when another database holds a table of the same name.
TEST_P(KeysetCursor, KeysOfTheCurrentDatabasesTableUnderOwnerMode) {
  const std::string other = "kortest_ks_" + std::to_string(getpid());
  const std::string name = "ks_un_" + GetParam().name + "_" + std::to_string(getpid());
  root_sql("CREATE DATABASE IF NOT EXISTS " + other);
  for (const std::string &db : {std::string("kortest"), other}) {
    root_sql("DROP TABLE IF EXISTS " + db + "." + name);
    root_sql("CREATE TABLE " + db + "." + name + " (a INT NULL, v INT, UNIQUE KEY (a, v))");
  }
  root_sql("INSERT INTO kortest." + name + " SELECT seq, seq FROM kortest.seq_1_to_2500 " +
           "WHERE seq <= 12");
  Connect("USEOWNER=Yes");
  SQLHSTMT s = NewStmt();
  EXPECT_EQ(Session::Exec(s, "SELECT a, v FROM " + name + " ORDER BY v"), SQL_SUCCESS_WITH_INFO)
      << first_diag(SQL_HANDLE_STMT, s).text;
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "01S02");
  EXPECT_EQ(CursorType(s), SQL_CURSOR_STATIC);
  Rowset rs(s, 12);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  EXPECT_EQ(rs.Range(), "1..12");
  Disconnect();
  root_sql("DROP TABLE kortest." + name);
  root_sql("DROP DATABASE " + other);
}

struct Step {
  SQLSMALLINT orientation;
  SQLLEN offset;
  std::string rows;  // "first..last" or "none" (SQL_NO_DATA); " 01S06" after a range:
                     // SQL_SUCCESS_WITH_INFO with that state
  SQLULEN number;    // SQL_ATTR_ROW_NUMBER after the fetch (0: not checked)
};

// Every orientation, on rowsets of 1 and 3 rows and on a rowset of 300
// keys (more than one lookup statement can carry), with row numbers.
TEST_P(KeysetCursor, EveryOrientationWithRowNumbers) {
  Connect();
  struct Case {
    SQLULEN rowset;
    int rows;
    std::vector<Step> steps;
  } cases[] = {
      {3,
       10,
       {{SQL_FETCH_NEXT, 0, "1..3", 1},
        {SQL_FETCH_NEXT, 0, "4..6", 4},
        {SQL_FETCH_PRIOR, 0, "1..3", 1},
        {SQL_FETCH_PRIOR, 0, "none", 0},
        {SQL_FETCH_LAST, 0, "8..10", 8},
        {SQL_FETCH_NEXT, 0, "none", 0},
        {SQL_FETCH_PRIOR, 0, "8..10", 8},
        {SQL_FETCH_ABSOLUTE, 5, "5..7", 5},
        {SQL_FETCH_ABSOLUTE, -2, "9..10", 9},
        {SQL_FETCH_ABSOLUTE, -11, "none", 0},
        {SQL_FETCH_FIRST, 0, "1..3", 1},
        {SQL_FETCH_RELATIVE, 2, "3..5", 3},
        {SQL_FETCH_RELATIVE, -1, "2..4", 2},
        {SQL_FETCH_RELATIVE, 20, "none", 0},
        {SQL_FETCH_ABSOLUTE, 11, "none", 0}}},
      {1,
       10,
       {{SQL_FETCH_LAST, 0, "10..10", 10},
        {SQL_FETCH_PRIOR, 0, "9..9", 9},
        {SQL_FETCH_ABSOLUTE, -10, "1..1", 1},
        {SQL_FETCH_RELATIVE, 3, "4..4", 4}}},
      {300,
       700,
       {{SQL_FETCH_NEXT, 0, "1..300", 1},
        {SQL_FETCH_NEXT, 0, "301..600", 301},
        {SQL_FETCH_NEXT, 0, "601..700", 601},
        {SQL_FETCH_ABSOLUTE, -350, "351..650", 351}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("rowset " + std::to_string(c.rowset));
    SQLHSTMT s = NewStmt();
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)c.rowset, 0), SQL_SUCCESS);
    ASSERT_EQ(Session::Exec(s, "SELECT id, name FROM " + T("pk") +
                                   " WHERE id <= " + std::to_string(c.rows) + " ORDER BY id"),
              SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    ASSERT_EQ(CursorType(s), SQL_CURSOR_KEYSET_DRIVEN);
    Rowset rs(s, c.rowset);
    for (const Step &st : c.steps) {
      SCOPED_TRACE(std::to_string(st.orientation) + " " + std::to_string(st.offset));
      SQLRETURN rc = SQLFetchScroll(s, st.orientation, st.offset);
      if (st.rows == "none") {
        EXPECT_EQ(rc, SQL_NO_DATA) << first_diag(SQL_HANDLE_STMT, s).text;
        continue;
      }
      ASSERT_EQ(rc, SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
      EXPECT_EQ(rs.Range(), st.rows);
      SQLULEN number = 0;
      ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(number, st.number);
    }
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(s, &count), SQL_SUCCESS);
    EXPECT_EQ(count, c.rows) << "the keyset's size";
    SQLFreeStmt(s, SQL_UNBIND);
  }
}

// Rows are read again by their keys at every fetch: another connection's
// update shows (SQL_ROW_UPDATED), its deletion leaves an empty row with SQL_ROW_DELETED in
// its place, its insert stays outside the keyset; a rowset refetched
// after the row came back reads it again.
TEST_P(KeysetCursor, OtherConnectionsChangesShowAtTheNextFetch) {
  Connect();
  const std::string t = Fresh("(id INT PRIMARY KEY, name VARCHAR(20), pos INT)",
                              "SELECT seq, CONCAT('r', seq), 100 - seq FROM "
                              "kortest.seq_1_to_2500 WHERE seq <= 8");
  SQLHSTMT s = NewStmt();
  ASSERT_EQ(Session::Exec(s, "SELECT id, name FROM " + t + " ORDER BY pos"), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  Rowset rs(s, 4, true);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  ASSERT_EQ(rs.fetched, 4u);
  EXPECT_EQ(rs.ids[0], 8);
  EXPECT_EQ(rs.Name(2), "r6");
  // Changed, deleted, moved to another place of the order, and a new row.
  root_sql("UPDATE " + t + " SET name = 'changed' WHERE id = 6");
  root_sql("DELETE FROM " + t + " WHERE id = 7");
  root_sql("UPDATE " + t + " SET pos = 1000 WHERE id = 8");
  root_sql("INSERT INTO " + t + " VALUES (0, 'new', 0)");
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  ASSERT_EQ(rs.fetched, 4u);
  EXPECT_EQ(rs.ids[0], 8) << "the keyset keeps its order";
  EXPECT_EQ(rs.status[0], SQL_ROW_SUCCESS);
  EXPECT_EQ(rs.status[1], SQL_ROW_DELETED);
  EXPECT_EQ(rs.Name(2), "changed");
  EXPECT_EQ(rs.status[2], SQL_ROW_UPDATED) << "changed since it was fetched";
  EXPECT_EQ(rs.ids[3], 5);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_LAST, 0), SQL_SUCCESS);
  EXPECT_EQ(rs.ids[3], 1) << "the new row is not in the keyset";
  // The deleted row stays deleted.
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS);
  EXPECT_EQ(rs.status[0], SQL_ROW_DELETED);
  EXPECT_EQ(rs.ids[1], 6);
  // A new execution reads the keyset again.
  ASSERT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
  ASSERT_EQ(Session::Exec(s, "SELECT id, name FROM " + t + " ORDER BY pos"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  EXPECT_EQ(rs.ids[0], 0) << "the new row is in the new keyset";
  EXPECT_EQ(rs.ids[1], 6) << "the deleted one is not";
  EXPECT_EQ(rs.status[1], SQL_ROW_SUCCESS);
}

// Key values go back to the server as they were read: a TIME key keeps its
// sign, its hours beyond 99 and its fraction, in text statements and in
// statements prepared on the server; a row found by another key would
// come back as deleted.
TEST_P(KeysetCursor, TimeKeysKeepSignHoursAndFraction) {
  for (const char *mode : {"PREPAREMODE=None", "PREPAREMODE=Full"}) {
    SCOPED_TRACE(mode);
    Disconnect();
    Connect(mode);
    const std::string t = T("tm");
    root_sql("DROP TABLE IF EXISTS " + t);
    root_sql("CREATE TABLE " + t + " (v INT, k TIME(6) PRIMARY KEY)");
    root_sql("INSERT INTO " + t +
             " VALUES (1, '-01:00:00'), (2, '01:00:00'), (3, '838:59:59'), (4, '00:00:00.5'), "
             "(5, '00:00:00')");
    SQLHSTMT s = NewStmt();
    ASSERT_EQ(Session::Exec(s, "SELECT v, k FROM " + t + " ORDER BY v"), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    Rowset rs(s, 5, true);
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    EXPECT_EQ(rs.Range(), "1..5");
    const char *want[] = {"-01:00:00.000000", "01:00:00.000000", "838:59:59.000000",
                          "00:00:00.500000", "00:00:00.000000"};
    for (size_t i = 0; i < 5; i++) EXPECT_EQ(rs.Name(i), want[i]) << i;
    root_sql("DROP TABLE IF EXISTS " + t);
  }
}

// The statement's own parameters follow the key values; a keyset too big
// to stay resident spills into cache files, which the cursor's close
// removes.
TEST_P(KeysetCursor, ParametersAndSpilledKeyset) {
  Connect();
  SQLHSTMT s = NewStmt();
  SQLINTEGER grp = 2, below = 50;
  ASSERT_EQ(
      SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &grp, 0, nullptr),
      SQL_SUCCESS);
  ASSERT_EQ(
      SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &below, 0, nullptr),
      SQL_SUCCESS);
  ASSERT_EQ(
      Session::Exec(s, "SELECT id, name FROM " + T("pk") + " WHERE grp = ? AND id < ? ORDER BY id"),
      SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  Rowset rs(s, 4, true);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_LAST, 0), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  EXPECT_EQ(rs.ids[3], 47);
  EXPECT_EQ(rs.Name(3), "row47");
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  EXPECT_EQ(rs.ids[0], 2);
  EXPECT_EQ(rs.ids[1], 5);
  ASSERT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeStmt(s, SQL_RESET_PARAMS), SQL_SUCCESS);
  SQLFreeStmt(s, SQL_UNBIND);

  ASSERT_EQ(cache_files(), 0);
  SQLHSTMT b = NewStmt();
  ASSERT_EQ(Session::Exec(b, "SELECT id FROM " + T("big") + " ORDER BY id DESC"), SQL_SUCCESS);
  EXPECT_EQ(cache_files(), 2) << "the 7500 keys spilled";
  Rowset big(b, 5);
  ASSERT_EQ(SQLFetchScroll(b, SQL_FETCH_ABSOLUTE, 7001), SQL_SUCCESS);
  EXPECT_EQ(big.ids[0], 500);
  EXPECT_EQ(big.ids[4], 496);
  ASSERT_EQ(SQLFetchScroll(b, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  EXPECT_EQ(big.ids[0], 7500);
  ASSERT_EQ(SQLCloseCursor(b), SQL_SUCCESS);
  EXPECT_EQ(cache_files(), 0);
}

// Statements a keyset cannot serve fail with the library's own states;
// what SQLGetInfo answers is what works.
TEST_P(KeysetCursor, RefusalsDowngradesAndInformation) {
  Connect();
  struct Refusal {
    std::string sql;
    std::string state;
  } refusals[] = {
      {"SELECT grp, COUNT(*) FROM " + T("pk") + " GROUP BY grp", "IM913"},
      {"SELECT id FROM " + T("pk") + " WHERE id = 1 UNION SELECT 2", "IM914"},
      {"SELECT 40 + 2", "IM934"},
      {"SELECT a.id FROM " + T("pk") + " a LEFT JOIN " + T("pk") + " b ON b.id = a.id + 1",
       "IM928"},
  };
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.sql);
    SQLHSTMT s = NewStmt();
    EXPECT_EQ(Session::Exec(s, r.sql), SQL_ERROR);
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, r.state);
  }
  SQLUINTEGER v = 0;
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_SCROLL_OPTIONS, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, SQLUINTEGER(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC | SQL_SO_KEYSET_DRIVEN |
                           SQL_SO_DYNAMIC | SQL_SO_MIXED));
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_KEYSET_CURSOR_ATTRIBUTES1, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, SQLUINTEGER(SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK |
                           SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION | SQL_CA1_POS_REFRESH |
                           SQL_CA1_POS_UPDATE | SQL_CA1_POS_DELETE | SQL_CA1_POSITIONED_UPDATE |
                           SQL_CA1_POSITIONED_DELETE | SQL_CA1_BULK_FETCH_BY_BOOKMARK |
                           SQL_CA1_BULK_UPDATE_BY_BOOKMARK | SQL_CA1_BULK_DELETE_BY_BOOKMARK |
                           SQL_CA1_BULK_ADD));
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_KEYSET_CURSOR_ATTRIBUTES2, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_NE(v & SQL_CA2_SENSITIVITY_DELETIONS, 0u);
  EXPECT_NE(v & SQL_CA2_SENSITIVITY_UPDATES, 0u);
  EXPECT_EQ(v & SQL_CA2_SENSITIVITY_ADDITIONS, 0u);
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_DYNAMIC_CURSOR_ATTRIBUTES1, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(
      v, SQLUINTEGER(SQL_CA1_NEXT | SQL_CA1_RELATIVE | SQL_CA1_LOCK_NO_CHANGE |
                     SQL_CA1_POS_POSITION | SQL_CA1_POS_REFRESH | SQL_CA1_POS_UPDATE |
                     SQL_CA1_POS_DELETE | SQL_CA1_POSITIONED_UPDATE | SQL_CA1_POSITIONED_DELETE));
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_POSITIONED_STATEMENTS, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, SQLUINTEGER(SQL_PS_POSITIONED_UPDATE | SQL_PS_POSITIONED_DELETE));
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_DYNAMIC_CURSOR_ATTRIBUTES2, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_NE(v & SQL_CA2_SENSITIVITY_ADDITIONS, 0u);
  // A dynamic cursor over a table without a key, or ordered by the number
  // of an expression, comes back static.
  for (const std::string &sql :
       {"SELECT x FROM " + T("nokey"),
        "SELECT id, CONCAT(name, 'x') FROM " + T("pk") + " WHERE id < 3 ORDER BY 2"}) {
    SCOPED_TRACE(sql);
    SQLHSTMT d = NewStmt(SQL_CURSOR_DYNAMIC);
    EXPECT_EQ(Session::Exec(d, sql), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(CursorType(d), SQL_CURSOR_STATIC);
    EXPECT_EQ(SQLFetchScroll(d, SQL_FETCH_LAST, 0), SQL_SUCCESS);
  }
}

// SQL_ATTR_CURSOR_SENSITIVITY says what each cursor type shows of other
// cursors' changes, and setting it chooses a cursor that does so.
TEST_P(KeysetCursor, CursorSensitivityFollowsTheCursorType) {
  Connect();
  const struct {
    SQLULEN type, keyset_size, concurrency, sensitivity;
  } types[] = {
      {SQL_CURSOR_FORWARD_ONLY, 0, SQL_CONCUR_READ_ONLY, SQL_UNSPECIFIED},
      {SQL_CURSOR_STATIC, 0, SQL_CONCUR_READ_ONLY, SQL_INSENSITIVE},
      {SQL_CURSOR_KEYSET_DRIVEN, 0, SQL_CONCUR_READ_ONLY, SQL_UNSPECIFIED},
      {SQL_CURSOR_KEYSET_DRIVEN, 0, SQL_CONCUR_VALUES, SQL_UNSPECIFIED},
      {SQL_CURSOR_KEYSET_DRIVEN, 5, SQL_CONCUR_READ_ONLY, SQL_UNSPECIFIED},
      {SQL_CURSOR_DYNAMIC, 0, SQL_CONCUR_READ_ONLY, SQL_SENSITIVE},
      {SQL_CURSOR_DYNAMIC, 0, SQL_CONCUR_LOCK, SQL_SENSITIVE},
  };
  for (const auto &t : types) {
    SCOPED_TRACE(std::to_string(t.type) + "/" + std::to_string(t.keyset_size) + "/" +
                 std::to_string(t.concurrency));
    SQLHSTMT s = NewStmt(t.type);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)t.keyset_size, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)t.concurrency, 0), SQL_SUCCESS);
    SQLULEN v = 0;
    ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CURSOR_SENSITIVITY, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, t.sensitivity);
    // Lock concurrency under autocommit compares values instead (01S02).
    ASSERT_EQ(Session::Exec(s, "SELECT id FROM " + T("pk") + " WHERE id < 4"),
              t.concurrency == SQL_CONCUR_LOCK ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CURSOR_SENSITIVITY, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, t.sensitivity);
    ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
  }
  // A dynamic cursor over a table without a key is executed static and
  // read-only: then it is insensitive.
  SQLHSTMT d = NewStmt(SQL_CURSOR_DYNAMIC);
  EXPECT_EQ(Session::Exec(d, "SELECT x FROM " + T("nokey")), SQL_SUCCESS_WITH_INFO);
  SQLULEN v = 0;
  ASSERT_EQ(SQLGetStmtAttr(d, SQL_ATTR_CURSOR_SENSITIVITY, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, SQLULEN(SQL_INSENSITIVE));
  // Setting it: insensitive makes a static read-only cursor, sensitive a
  // dynamic one.
  SQLHSTMT s = NewStmt(SQL_CURSOR_FORWARD_ONLY);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_SENSITIVITY, (SQLPOINTER)SQL_INSENSITIVE, 0),
            SQL_SUCCESS);
  EXPECT_EQ(CursorType(s), SQL_CURSOR_STATIC);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_SENSITIVITY, (SQLPOINTER)SQL_SENSITIVE, 0),
            SQL_SUCCESS);
  EXPECT_EQ(CursorType(s), SQL_CURSOR_DYNAMIC);
  ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CURSOR_SENSITIVITY, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, SQLULEN(SQL_SENSITIVE));
}

// A connection whose DYN_CURS_SENSITIVITY is DISABLED offers no keyset:
// the cursor comes back static.
TEST_P(KeysetCursor, SensitivityDisabledLeavesStaticCursors) {
  Connect("DYN_CURS_SENSITIVITY=DISABLED");
  SQLUINTEGER v = 0;
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_SCROLL_OPTIONS, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, SQLUINTEGER(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC));
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_KEYSET_CURSOR_ATTRIBUTES1, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 0u);
  // Static cursors still change rows.
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_STATIC_CURSOR_ATTRIBUTES1, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_NE(v & SQL_CA1_POS_UPDATE, 0u);
  SQLHSTMT s = db_.KeptStmt();
  ASSERT_NE(s, nullptr) << db_.ConnState();
  EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(CursorType(s), SQL_CURSOR_STATIC);
}

// Every orientation of a dynamic cursor: each rowset is found from the
// current one; PRIOR short of a rowset gives the first one with 01S06;
// RELATIVE back from the first rowset, or before the start by more than a
// rowset, gives no data; ABSOLUTE is not a dynamic cursor's.
TEST_P(KeysetCursor, DynamicCursorEveryOrientation) {
  Connect();
  SQLHSTMT s = NewStmt(SQL_CURSOR_DYNAMIC);
  ASSERT_EQ(Session::Exec(s, "SELECT id, name FROM " + T("pk") + " WHERE id <= 10 ORDER BY id"),
            SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  ASSERT_EQ(CursorType(s), SQL_CURSOR_DYNAMIC);
  Rowset rs(s, 3);
  const Step steps[] = {
      {SQL_FETCH_NEXT, 0, "1..3", 0},      {SQL_FETCH_NEXT, 0, "4..6", 0},
      {SQL_FETCH_NEXT, 0, "7..9", 0},      {SQL_FETCH_NEXT, 0, "10..10", 0},
      {SQL_FETCH_NEXT, 0, "none", 0},      {SQL_FETCH_PRIOR, 0, "8..10", 0},
      {SQL_FETCH_PRIOR, 0, "5..7", 0},     {SQL_FETCH_RELATIVE, 2, "7..9", 0},
      {SQL_FETCH_RELATIVE, -3, "4..6", 0}, {SQL_FETCH_RELATIVE, 0, "4..6", 0},
      {SQL_FETCH_RELATIVE, -2, "2..4", 0}, {SQL_FETCH_PRIOR, 0, "1..3 01S06", 0},
      {SQL_FETCH_PRIOR, 0, "none", 0},     {SQL_FETCH_NEXT, 0, "1..3", 0},
      {SQL_FETCH_RELATIVE, -2, "none", 0}, {SQL_FETCH_NEXT, 0, "1..3", 0},
      {SQL_FETCH_RELATIVE, 5, "6..8", 0},  {SQL_FETCH_RELATIVE, -9, "none", 0},
      {SQL_FETCH_LAST, 0, "8..10", 0},     {SQL_FETCH_RELATIVE, 3, "none", 0},
      {SQL_FETCH_FIRST, 0, "1..3", 0},
  };
  for (const Step &st : steps) {
    SCOPED_TRACE(std::to_string(st.orientation) + " " + std::to_string(st.offset));
    SQLRETURN rc = SQLFetchScroll(s, st.orientation, st.offset);
    if (st.rows == "none") {
      EXPECT_EQ(rc, SQL_NO_DATA) << first_diag(SQL_HANDLE_STMT, s).text;
      continue;
    }
    const size_t mark = st.rows.find(" 01S06");
    const bool warns = mark != std::string::npos;
    ASSERT_EQ(rc, warns ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    if (warns) {
      EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "01S06");
    }
    EXPECT_EQ(rs.Range(), st.rows.substr(0, mark));
  }
  EXPECT_EQ(SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 2), SQL_ERROR);
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "HY106");
}

// A dynamic cursor finds each rowset anew: another connection's insert,
// update and delete all show at the next fetch.
TEST_P(KeysetCursor, DynamicCursorSeesInsertsUpdatesAndDeletes) {
  Connect();
  const std::string t = Fresh("(id INT PRIMARY KEY, name VARCHAR(20), pos INT)",
                              "SELECT seq * 10, CONCAT('r', seq), seq FROM "
                              "kortest.seq_1_to_2500 WHERE seq <= 6");
  SQLHSTMT s = NewStmt(SQL_CURSOR_DYNAMIC);
  ASSERT_EQ(Session::Exec(s, "SELECT id, name FROM " + t + " ORDER BY id"), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  Rowset rs(s, 3, true);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(rs.ids[2], 30);
  root_sql("INSERT INTO " + t + " VALUES (35, 'new', 0)");
  root_sql("DELETE FROM " + t + " WHERE id = 40");
  root_sql("UPDATE " + t + " SET name = 'changed' WHERE id = 50");
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  ASSERT_EQ(rs.fetched, 3u);
  EXPECT_EQ(rs.ids[0], 35);
  EXPECT_EQ(rs.ids[1], 50);
  EXPECT_EQ(rs.Name(1), "changed");
  EXPECT_EQ(rs.ids[2], 60);
  for (SQLUSMALLINT st : rs.status) EXPECT_EQ(st, SQL_ROW_SUCCESS);
  root_sql("INSERT INTO " + t + " VALUES (5, 'first', 0)");
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_PRIOR, 0), SQL_SUCCESS);
  EXPECT_EQ(rs.ids[0], 10);
  EXPECT_EQ(rs.ids[2], 30);
  // Short of a rowset: the first one, with 01S06.
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_PRIOR, 0), SQL_SUCCESS_WITH_INFO) << "PRIOR short";
  EXPECT_EQ(rs.ids[0], 5);
  EXPECT_EQ(rs.ids[2], 20);
}

// A result ordered by a nullable column with repeated values and NULLs,
// ascending and descending, read forward and back by a dynamic cursor:
// every row once, in the server's own order, neither repeated nor skipped.
// The same for orders on a decimal column, on a long text column (which the
// seek compares as text) and on the key first (the order is total there).
TEST_P(KeysetCursor, DynamicCursorOverANullableOrderNeitherRepeatsNorSkips) {
  Connect();
  const std::string t = Fresh("(id INT PRIMARY KEY, v INT NULL, d DECIMAL(6,2), t TEXT)",
                              "SELECT seq, IF(seq % 4 = 0, NULL, seq % 3), (seq % 3) * 1.25, "
                              "CONCAT('t', seq % 5) FROM kortest.seq_1_to_2500 WHERE seq <= 12");
  for (const char *order : {"v", "v DESC", "d DESC, v", "t, v DESC", "id DESC, v"}) {
    SCOPED_TRACE(order);
    std::string want = root_sql("SELECT id FROM " + t + " ORDER BY " + std::string(order) + ", id");
    for (char &ch : want)
      if (ch == '\n') ch = ' ';
    SQLHSTMT s = NewStmt(SQL_CURSOR_DYNAMIC);
    ASSERT_EQ(Session::Exec(s, "SELECT id, v FROM " + t + " ORDER BY " + order), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    Rowset rs(s, 3);
    std::vector<int> forward, backward;
    SQLRETURN rc;
    while ((rc = SQLFetchScroll(s, SQL_FETCH_NEXT, 0)) == SQL_SUCCESS)
      for (SQLULEN i = 0; i < rs.fetched; i++) forward.push_back(rs.ids[i]);
    EXPECT_EQ(rc, SQL_NO_DATA) << first_diag(SQL_HANDLE_STMT, s).text;
    while ((rc = SQLFetchScroll(s, SQL_FETCH_PRIOR, 0)) == SQL_SUCCESS) {
      std::vector<int> rows(rs.ids.begin(), rs.ids.begin() + long(rs.fetched));
      backward.insert(backward.begin(), rows.begin(), rows.end());
      if (backward.size() > 20) break;
    }
    EXPECT_EQ(rc, SQL_NO_DATA);
    std::string got, back;
    for (int id : forward) got += (got.empty() ? "" : " ") + std::to_string(id);
    for (int id : backward) back += (back.empty() ? "" : " ") + std::to_string(id);
    EXPECT_EQ(got, want);
    EXPECT_EQ(back, want);
    SQLFreeStmt(s, SQL_UNBIND);
  }
}

// DYN_CURS_SENSITIVITY=HIGH: a dynamic cursor keeps the versions of the
// rows it delivers in BRWRVC (under the server's id of its connection) and
// tells a row another connection changed since by SQL_ROW_UPDATED, once;
// the versions go with the statement. Without BRWRVC the statement fails
// with IM926; other cursors keep no versions.
TEST_P(KeysetCursor, HighSensitivityDynamicCursorTellsRowsChangedSince) {
  root_sql(
      "CREATE TABLE IF NOT EXISTS kortest.BRWRVC (HCONN CHAR(8), HCURS CHAR(8), "
      "KEYVER CHAR(32), ROWVER CHAR(32), PRIMARY KEY (HCONN, HCURS, KEYVER))");
  Connect("NRSSL=YES;DYN_CURS_SENSITIVITY=HIGH");
  const std::string t = Fresh("(id INT PRIMARY KEY, name VARCHAR(20))",
                              "SELECT seq, CONCAT('r', seq) FROM kortest.seq_1_to_2500 "
                              "WHERE seq <= 6");
  char hex[16];
  snprintf(hex, sizeof hex, "%08X", unsigned(std::stoul(db_.Value("SELECT CONNECTION_ID()"))));
  const std::string mine =
      "SELECT COUNT(*) FROM kortest.BRWRVC WHERE HCONN = '" + std::string(hex) + "'";
  SQLHSTMT s = NewStmt(SQL_CURSOR_DYNAMIC);
  ASSERT_EQ(Session::Exec(s, "SELECT id, name FROM " + t + " ORDER BY id"), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  Rowset rs(s, 3, true);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  EXPECT_EQ(rs.Statuses(), "000");
  EXPECT_EQ(root_sql(mine), "3");
  root_sql("UPDATE " + t + " SET name = 'theirs' WHERE id = 2");
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  EXPECT_EQ(rs.Statuses(), "020");
  EXPECT_EQ(rs.Name(1), "theirs");
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  EXPECT_EQ(rs.Statuses(), "000") << "the change was told once";
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(root_sql(mine), "6");
  // A keyset-driven cursor of the same connection keeps none.
  SQLHSTMT k = NewStmt(SQL_CURSOR_KEYSET_DRIVEN);
  ASSERT_EQ(Session::Exec(k, "SELECT id, name FROM " + t + " ORDER BY id"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(k, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(root_sql(mine), "6");
  ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
  EXPECT_EQ(root_sql(mine), "0");
  // A row changed through a dynamic cursor is not told as another's change.
  SQLHSTMT u = NewStmt(SQL_CURSOR_DYNAMIC);
  ASSERT_EQ(SQLSetStmtAttr(u, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0), SQL_SUCCESS);
  // Under autocommit it compares values instead (01S02).
  ASSERT_EQ(Session::Exec(u, "SELECT id, name FROM " + t + " ORDER BY id"), SQL_SUCCESS_WITH_INFO)
      << first_diag(SQL_HANDLE_STMT, u).text;
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, u).state, "01S02");
  Rowset ru(u, 3, true);
  ASSERT_EQ(SQLFetchScroll(u, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  strcpy(&ru.names[0], "mine");
  ru.name_lens[0] = SQL_NTS;
  ASSERT_EQ(SQLSetPos(u, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, u).text;
  ASSERT_EQ(SQLFetchScroll(u, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  EXPECT_EQ(ru.Name(0), "mine");
  EXPECT_EQ(ru.status[0], SQL_ROW_SUCCESS);
  ASSERT_EQ(SQLFreeStmt(u, SQL_CLOSE), SQL_SUCCESS);
  Disconnect();
  EXPECT_EQ(root_sql(mine), "0");

  // A database without BRWRVC.
  const std::string db = "kortest_norvd_" + GetParam().name + "_" + std::to_string(getpid());
  root_sql("CREATE DATABASE IF NOT EXISTS " + db);
  root_sql("CREATE TABLE IF NOT EXISTS " + db + ".t (k INT PRIMARY KEY, v INT)");
  Connect("DATABASE=" + db + ";DYN_CURS_SENSITIVITY=HIGH");
  SQLHSTMT d = NewStmt(SQL_CURSOR_DYNAMIC);
  EXPECT_EQ(Session::Exec(d, "SELECT k, v FROM t"), SQL_ERROR);
  EXPECT_TRUE(kortest::has_state(SQL_HANDLE_STMT, d, "IM926"));
  Disconnect();
  root_sql("DROP DATABASE " + db);
}

// A mixed cursor (keyset size 6, rowsets of 2): inside its window of keys
// it reads rows by key (a deleted row comes back empty with
// SQL_ROW_DELETED, an inserted one does not show); a rowset that leaves
// the window finds a new window, which sees the insert.
TEST_P(KeysetCursor, MixedCursorKeepsItsWindowAndMovesIt) {
  Connect();
  const std::string t = Fresh("(id INT PRIMARY KEY, name VARCHAR(20))",
                              "SELECT seq * 10, CONCAT('r', seq) FROM "
                              "kortest.seq_1_to_2500 WHERE seq <= 12");
  SQLHSTMT s = NewStmt();
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)6, 0), SQL_SUCCESS);
  ASSERT_EQ(Session::Exec(s, "SELECT id, name FROM " + t + " ORDER BY id"), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  ASSERT_EQ(CursorType(s), SQL_CURSOR_KEYSET_DRIVEN);
  Rowset rs(s, 2, true);
  auto rows = [&]() {
    std::string out;
    for (SQLULEN i = 0; i < rs.fetched; i++) {
      out += i ? " " : "";
      out += rs.status[i] == SQL_ROW_DELETED ? "d" : std::to_string(rs.ids[i]);
    }
    return out;
  };
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(rows(), "10 20");
  root_sql("DELETE FROM " + t + " WHERE id = 30");
  root_sql("UPDATE " + t + " SET name = 'changed' WHERE id = 40");
  root_sql("INSERT INTO " + t + " VALUES (35, 'new'), (75, 'new')");
  struct Move {
    SQLSMALLINT orientation;
    SQLLEN offset;
    std::string rows;
  } moves[] = {
      {SQL_FETCH_NEXT, 0, "d 40"},                                      // inside the window: by key
      {SQL_FETCH_NEXT, 0, "50 60"},      {SQL_FETCH_NEXT, 0, "70 75"},  // a new window
      {SQL_FETCH_PRIOR, 0, "50 60"},  // a window before it, which has 35
      {SQL_FETCH_PRIOR, 0, "35 40"},     {SQL_FETCH_RELATIVE, 3, "60 70"},
      {SQL_FETCH_RELATIVE, -1, "50 60"}, {SQL_FETCH_LAST, 0, "110 120"},
      {SQL_FETCH_NEXT, 0, "none"},       {SQL_FETCH_FIRST, 0, "10 20"},
      {SQL_FETCH_PRIOR, 0, "none"},
  };
  for (const Move &m : moves) {
    SCOPED_TRACE(std::to_string(m.orientation) + " " + std::to_string(m.offset));
    SQLRETURN rc = SQLFetchScroll(s, m.orientation, m.offset);
    if (m.rows == "none") {
      EXPECT_EQ(rc, SQL_NO_DATA) << first_diag(SQL_HANDLE_STMT, s).text;
      continue;
    }
    ASSERT_EQ(rc, SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
    EXPECT_EQ(rows(), m.rows);
    if (m.rows == "d 40") {
      EXPECT_EQ(rs.Name(1), "changed");
    }
  }
}

// A catalog function on a statement set for a keyset-driven or dynamic
// cursor under lock concurrency answers with a static read-only cursor
// (01S02) that scrolls like any static one; SQLMoreResults then finds no
// further result, and the statement's next query gets the cursor asked for.
TEST_P(KeysetCursor, CatalogResultsComeAsStaticReadOnlyCursors) {
  Connect();
  const std::string table = T("pk").substr(strlen("kortest."));
  for (SQLULEN type : {SQLULEN(SQL_CURSOR_KEYSET_DRIVEN), SQLULEN(SQL_CURSOR_DYNAMIC)}) {
    SCOPED_TRACE(type);
    SQLHSTMT s = NewStmt(type);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLColumns(s, (SQLCHAR *)"kortest", SQL_NTS, nullptr, 0, (SQLCHAR *)table.c_str(),
                         SQL_NTS, nullptr, 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "01S02");
    EXPECT_EQ(CursorType(s), SQLULEN(SQL_CURSOR_STATIC));
    SQLULEN concurrency = 0;
    ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(concurrency, SQLULEN(SQL_CONCUR_READ_ONLY));
    // COLUMN_NAME of the rows (id, name, grp) in every direction.
    struct Step {
      SQLSMALLINT orientation;
      SQLLEN offset;
      const char *column;
    } steps[] = {{SQL_FETCH_LAST, 0, "grp"},
                 {SQL_FETCH_FIRST, 0, "id"},
                 {SQL_FETCH_ABSOLUTE, 2, "name"},
                 {SQL_FETCH_PRIOR, 0, "id"},
                 {SQL_FETCH_RELATIVE, 2, "grp"}};
    for (const Step &st : steps) {
      ASSERT_EQ(SQLFetchScroll(s, st.orientation, st.offset), SQL_SUCCESS) << st.orientation;
      char name[64] = {0};
      SQLLEN len = 0;
      ASSERT_EQ(SQLGetData(s, 4, SQL_C_CHAR, name, sizeof name, &len), SQL_SUCCESS);
      EXPECT_STREQ(name, st.column) << st.orientation;
    }
    EXPECT_EQ(SQLMoreResults(s), SQL_NO_DATA);
    ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
    // Its lock concurrency compares values under autocommit (01S02).
    ASSERT_EQ(Session::Exec(s, "SELECT id FROM " + T("pk") + " WHERE id <= 3"),
              SQL_SUCCESS_WITH_INFO)
        << first_diag(SQL_HANDLE_STMT, s).text;
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "01S02");
    EXPECT_EQ(CursorType(s), type);
  }
}

// A unique index over a nullable column is no key: several rows may hold
// NULL there, and a lookup by "= NULL" finds none of them. Rows whose
// unique column is NULL keep their place and values, whether the table has
// a primary key or only a NOT NULL unique index beside the nullable one,
// and the lookups name only the key that cannot be NULL.
TEST_P(KeysetCursor, NullableUniqueColumnsAreNoKey) {
  struct Case {
    const char *columns;
    const char *cond;  // how the lookup's condition on its key columns begins, as logged
  } cases[] = {
      {"(id INT PRIMARY KEY, code VARCHAR(5) NULL UNIQUE, v INT)", "`id` >= "},
      {"(code VARCHAR(5) NULL UNIQUE, id INT NOT NULL UNIQUE, v INT)", "`id` >= "},
      {"(code VARCHAR(5) NULL, id INT NOT NULL, v INT NOT NULL, UNIQUE KEY (code, v), "
       "UNIQUE KEY (id, v))",
       "(`id`, `v`) IN ("},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string t =
        Fresh(c.columns, "(code, id, v) VALUES (NULL, 1, 10), ('b', 2, 20), (NULL, 3, 30)");
    Connect();
    const std::string session = db_.Value("SELECT CONNECTION_ID()");
    SQLHSTMT s = NewStmt();
    ASSERT_EQ(Session::Exec(s, "SELECT id, code FROM " + t + " ORDER BY id"), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    EXPECT_EQ(CursorType(s), SQLULEN(SQL_CURSOR_KEYSET_DRIVEN));
    Rowset rs(s, 3, true);
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    EXPECT_EQ(rs.Range(), "1..3");
    EXPECT_EQ(rs.Name(0) + "," + rs.Name(1) + "," + rs.Name(2), "NULL,b,NULL");
    const std::string log =
        kortest::session_log(session, "argument", "command_type in ('Query', 'Execute')");
    EXPECT_NE(log.find(std::string("WHERE ( ") + c.cond), std::string::npos) << log;
    EXPECT_EQ(log.find("`code` = "), std::string::npos) << log;
    Disconnect();
  }
}

// Each rowset is read by one lookup of its keys, in every prepare mode: the
// range from the least to the greatest key for dense keys of one integer
// column, else an IN list for a key of one column, a row constructor for a
// key of several, and OR-ed equalities where an IN list would compare the
// values as doubles (a DECIMAL key, a BIGINT beside another key column) and
// fold keys that are one double into one, missing rows. Seven rows whose
// keys are pairwise one double where they can be, rowsets of five, the
// third row deleted after the execution: every row at its place, the
// deleted one told, two lookups in the server's log. Rows inserted after
// the execution inside a range of keys the lookup reads do not show. The
// statement itself never runs whole: its rows are read by their keys, its
// columns need none.
TEST_P(KeysetCursor, ARowsetIsReadByOneLookupOfItsKeys) {
  struct Case {
    const char *name;
    const char *columns;
    const char *keys;      // the key columns' values for row v = seq
    const char *cond;      // how the lookup's condition begins, as logged
    const char *inserted;  // rows inserted after the execution, null none
  } cases[] = {
      {"one sparse column", "(id INT PRIMARY KEY, v INT)", "seq * 10", "`id` IN (", "(15, 100)"},
      {"one dense column", "(id INT PRIMARY KEY, v INT)", "seq * 2 - 1",
       "`id` >= ", "(2, 100), (4, 101), (12, 102)"},
      {"one dense column, negative", "(id SMALLINT PRIMARY KEY, v INT)", "-2 * CAST(seq AS SIGNED)",
       "`id` >= ", "(-3, 100), (-13, 101)"},
      {"dense bigint", "(id BIGINT UNSIGNED PRIMARY KEY, v INT)", "9007199254740993 + 2 * seq",
       "`id` >= ", "(9007199254740996, 100), (9007199254741006, 101)"},
      {"two columns", "(a INT NOT NULL, b VARCHAR(3) NOT NULL, v INT, PRIMARY KEY (a, b))",
       "seq DIV 2, IF(seq % 2, 'o', 'e')", "(`a`, `b`) IN (", nullptr},
      {"bigint and int", "(a BIGINT NOT NULL, b INT NOT NULL, v INT, PRIMARY KEY (a, b))",
       "9007199254740992 + seq, 1", "`a` = ", nullptr},
      {"decimal", "(k DECIMAL(38,20) PRIMARY KEY, v INT)", "0.1 + seq * 0.00000000000000000001",
       "`k` = ", nullptr},
  };
  for (const char *mode :
       {"NRSSL=YES", "NRSSL=YES;PREPAREMODE=Full", "NRSSL=YES;PREPAREMODE=None"}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(mode) + ", " + c.name);
      const std::string t = Fresh(c.columns, std::string("SELECT ") + c.keys +
                                                 ", seq FROM kortest.seq_1_to_2500 WHERE seq <= 7");
      Connect(mode);
      const std::string session = db_.Value("SELECT CONNECTION_ID()");
      SQLHSTMT s = NewStmt();
      const std::string sql = "SELECT v FROM " + t + " ORDER BY v";
      ASSERT_EQ(Session::Exec(s, sql), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
      EXPECT_EQ(CursorType(s), SQLULEN(SQL_CURSOR_KEYSET_DRIVEN));
      SQLSMALLINT cols = 0;
      EXPECT_EQ(SQLNumResultCols(s, &cols), SQL_SUCCESS);
      EXPECT_EQ(cols, 1);
      root_sql("DELETE FROM " + t + " WHERE v = 3");
      if (c.inserted) root_sql("INSERT INTO " + t + " VALUES " + c.inserted);
      Rowset rs(s, 5);
      ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s).text;
      ASSERT_EQ(rs.fetched, 5u);
      std::string got;
      for (int i = 0; i < 5; i++)
        got += (i ? " " : "") +
               (rs.status[i] == SQL_ROW_DELETED ? std::string("d") : std::to_string(rs.ids[i]));
      EXPECT_EQ(got, "1 2 d 4 5");
      ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s).text;
      EXPECT_EQ(rs.Range(), "6..7");
      EXPECT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
      const std::string log =
          kortest::session_log(session, "argument", "command_type in ('Query', 'Execute')");
      int lookups = 0;
      for (size_t at = log.find(std::string("WHERE ( ") + c.cond); at != std::string::npos;
           at = log.find(std::string("WHERE ( ") + c.cond, at + 1))
        lookups++;
      EXPECT_EQ(lookups, 2) << log;
      EXPECT_EQ(("\n" + log).find("\n" + sql + "\n"), std::string::npos) << log;
      Disconnect();
    }
  }
}

// A rowset of dense keys is read as the range of its keys: a row inserted
// inside that range after the execution never shows, in a fetch or a
// refresh, and a row of the rowset deleted since is told deleted
// (SQL_ROW_DELETED) by SQLSetPos(SQL_REFRESH) and by the next fetch, in
// every prepare mode.
TEST_P(KeysetCursor, ADenseRowsetsRangeShowsNoNewRowAndTellsDeletedOnes) {
  for (const char *mode :
       {"NRSSL=YES", "NRSSL=YES;PREPAREMODE=Full", "NRSSL=YES;PREPAREMODE=None"}) {
    SCOPED_TRACE(mode);
    const std::string t = Fresh("(id INT PRIMARY KEY, name VARCHAR(20))",
                                "SELECT seq * 3, CONCAT('r', seq * 3) FROM kortest.seq_1_to_2500 "
                                "WHERE seq <= 8");
    Connect(mode);
    SQLHSTMT s = NewStmt();
    ASSERT_EQ(Session::Exec(s, "SELECT id, name FROM " + t + " ORDER BY id"), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    Rowset rs(s, 4, true);
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    EXPECT_EQ(rs.Rows(true), "3|r3 6|r6 9|r9 12|r12");
    root_sql("INSERT INTO " + t + " VALUES (4, 'new'), (10, 'new'), (11, 'new')");
    root_sql("DELETE FROM " + t + " WHERE id = 9");
    root_sql("UPDATE " + t + " SET name = 'changed' WHERE id = 12");
    ASSERT_EQ(SQLSetPos(s, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    EXPECT_EQ(rs.Rows(true), "3|r3 6|r6 deleted 12|changed");
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    EXPECT_EQ(rs.Rows(true), "15|r15 18|r18 21|r21 24|r24");
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    EXPECT_EQ(rs.Rows(true), "3|r3 6|r6 deleted 12|changed");
    Disconnect();
  }
}

// SQLSpecialColumns(SQL_BEST_ROWID) names one index a table: the primary
// key, else the first unique index whose columns cannot be NULL, else, only
// when the caller accepts nullable columns (SQL_NULLABLE), the first unique
// index.
TEST_P(KeysetCursor, BestRowIdIsOneIndexAndHonoursNullable) {
  struct Case {
    const char *columns;
    SQLUSMALLINT nullable;
    const char *names;
  } cases[] = {
      {"(code INT NULL, id INT NOT NULL, v INT NOT NULL, UNIQUE KEY (code, v), UNIQUE KEY (id, v))",
       SQL_NO_NULLS, "id,v"},
      {"(code INT NULL, id INT NOT NULL, v INT NOT NULL, UNIQUE KEY (code, v), UNIQUE KEY (id, v))",
       SQL_NULLABLE, "id,v"},
      {"(code INT NULL, v INT, UNIQUE KEY (code, v))", SQL_NO_NULLS, ""},
      {"(code INT NULL, v INT, UNIQUE KEY (code, v))", SQL_NULLABLE, "code,v"},
      {"(code INT NOT NULL UNIQUE, id INT PRIMARY KEY)", SQL_NULLABLE, "id"},
  };
  Connect();
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.columns) + (c.nullable == SQL_NULLABLE ? " nullable" : ""));
    const std::string t = Fresh(c.columns, "VALUES ()").substr(strlen("kortest."));
    SQLHSTMT s = NewStmt(SQL_CURSOR_FORWARD_ONLY);
    ASSERT_EQ(SQLSpecialColumns(s, SQL_BEST_ROWID, (SQLCHAR *)"kortest", SQL_NTS, nullptr, 0,
                                (SQLCHAR *)t.c_str(), SQL_NTS, SQL_SCOPE_CURROW, c.nullable),
              SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    std::string names;
    while (SQLFetch(s) == SQL_SUCCESS) {
      char name[64] = {0};
      SQLLEN len = 0;
      ASSERT_EQ(SQLGetData(s, 2, SQL_C_CHAR, name, sizeof name, &len), SQL_SUCCESS);
      names += (names.empty() ? "" : ",") + std::string(name);
    }
    EXPECT_EQ(names, c.names);
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, KeysetCursor, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
