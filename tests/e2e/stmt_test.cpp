// Statement calls through the driver manager, both libraries, against the
// test server: execution, row counts, several results, server errors,
// prepare modes seen in the server's general log, cursor names, busy
// connections, native SQL and many statements.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;

using kortest::Diag;
using kortest::first_diag;

// The command types the session logged for statements whose text holds
// tag, read until they are `want` (a Prepare is logged after its answer).
std::string logged(const std::string &session, const std::string &tag, const std::string &want) {
  return kortest::session_log_until(session, "group_concat(command_type order by event_time)",
                                    "argument like '%" + tag + "%'", want);
}
std::string logged_text(const std::string &session, const std::string &tag) {
  return kortest::session_log(session, "argument", "argument like '%" + tag + "%'");
}

class Stmt : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::enable_general_log();
    for (const auto &lib : kortest::drivers())
      root_sql("CREATE TABLE IF NOT EXISTS kortest.st_" + lib.name + " (a INT, b VARCHAR(20))");
    root_sql("DROP PROCEDURE IF EXISTS kortest.two_results");
    root_sql(
        "DELIMITER //\nCREATE PROCEDURE kortest.two_results() BEGIN SELECT 1 AS x; "
        "SELECT 2 AS y, 3 AS z; END//\nDELIMITER ;");
  }
  // Connects; again on the same connection handle after the first time.
  // The tests run their statements on statements of their own.
  void Connect(const std::string &extra = "") { ASSERT_EQ(db_.Reconnect(GetParam(), extra), ""); }
  SQLHSTMT NewStmt() {
    SQLHSTMT s = db_.NewStmt();
    EXPECT_NE(s, nullptr);
    return s;
  }
  static SQLRETURN Exec(SQLHSTMT s, const std::string &sql) {
    return kortest::Session::Exec(s, sql);
  }
  // A tag unique to the library, for finding statements in the log.
  std::string Tag(const char *what) {
    static int counter = 0;
    return std::string(what) + "_" + GetParam().name + "_" + std::to_string(getpid()) + "_" +
           std::to_string(++counter);
  }

  kortest::Session db_;  // the handle below is its own
  SQLHDBC &dbc_ = db_.dbc;
};

TEST_P(Stmt, SelectDescribesItsColumnsAndRowCountsFollowChanges) {
  Connect();
  // A table per library: the two libraries' tests may run side by side.
  const std::string t = "kortest.st_" + GetParam().name;
  SQLHSTMT s = NewStmt();
  ASSERT_EQ(Exec(s, "DELETE FROM " + t), SQL_SUCCESS);
  ASSERT_EQ(Exec(s, "INSERT INTO " + t + " VALUES (1,'a'),(2,'b'),(3,'c')"), SQL_SUCCESS);
  SQLLEN rows = -5;
  ASSERT_EQ(SQLRowCount(s, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 3);
  ASSERT_EQ(Exec(s, "UPDATE " + t + " SET b = 'x' WHERE a >= 2"), SQL_SUCCESS);
  ASSERT_EQ(SQLRowCount(s, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 2);
  SQLSMALLINT cols = -1;
  ASSERT_EQ(SQLNumResultCols(s, &cols), SQL_SUCCESS);
  EXPECT_EQ(cols, 0);
  ASSERT_EQ(Exec(s, "DELETE FROM " + t + " WHERE a = 1"), SQL_SUCCESS);
  ASSERT_EQ(SQLRowCount(s, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 1);

  ASSERT_EQ(Exec(s, "SELECT a, b FROM " + t + " ORDER BY a"), SQL_SUCCESS);
  ASSERT_EQ(SQLNumResultCols(s, &cols), SQL_SUCCESS);
  EXPECT_EQ(cols, 2);
  // A prepared SELECT is described before it runs.
  SQLHSTMT p = NewStmt();
  ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(p, (SQLCHAR *)("SELECT a, b, a+1 FROM " + t).c_str(), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLNumResultCols(p, &cols), SQL_SUCCESS);
  EXPECT_EQ(cols, 3);
  ASSERT_EQ(SQLExecute(p), SQL_SUCCESS);
  ASSERT_EQ(SQLNumResultCols(p, &cols), SQL_SUCCESS);
  EXPECT_EQ(cols, 3);
  SQLFreeHandle(SQL_HANDLE_STMT, p);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// A result set has no row count, before and after its rows are read (in
// text and in binary rows, and for SQLGetTypeInfo); the row count of a
// change is kept until the next statement. SQL_ATTR_ROW_NUMBER of a
// forward-only cursor follows the rows fetched.
TEST_P(Stmt, ResultSetsHaveNoRowCountAndRowsHaveNumbers) {
  const std::string t = "kortest.st_" + GetParam().name;
  root_sql("DELETE FROM " + t + "; INSERT INTO " + t + " VALUES (1,'a'),(2,'b'),(3,'c')");
  for (const char *extra : {"", "PREPAREMODE=Full"}) {
    SCOPED_TRACE(extra);
    Connect(extra);
    SQLHSTMT s = NewStmt();
    SQLLEN rows = -5;
    ASSERT_EQ(Exec(s, "UPDATE " + t + " SET b = b WHERE a >= 2"), SQL_SUCCESS);
    ASSERT_EQ(SQLRowCount(s, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 2);  // the rows found
    ASSERT_EQ(Exec(s, "SELECT a, b FROM " + t + " ORDER BY a"), SQL_SUCCESS);
    ASSERT_EQ(SQLRowCount(s, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, -1);
    for (SQLULEN n = 1; n <= 3; ++n) {
      ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
      SQLULEN number = 0;
      ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s).state;
      EXPECT_EQ(number, n);
      rows = -5;
      ASSERT_EQ(SQLRowCount(s, &rows), SQL_SUCCESS);
      EXPECT_EQ(rows, -1);
    }
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA);
    ASSERT_EQ(SQLRowCount(s, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, -1);
    SQLLEN diag_rows = -5;
    ASSERT_EQ(
        SQLGetDiagField(SQL_HANDLE_STMT, s, 0, SQL_DIAG_CURSOR_ROW_COUNT, &diag_rows, 0, nullptr),
        SQL_SUCCESS);
    EXPECT_EQ(diag_rows, -1);
    SQLCloseCursor(s);
    // Rowsets of two: the current row is the rowset's first.
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0),
              SQL_SUCCESS);
    ASSERT_EQ(Exec(s, "SELECT a FROM " + t + " ORDER BY a"), SQL_SUCCESS);
    for (SQLULEN first : {1, 3}) {
      ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(s))) << first_diag(SQL_HANDLE_STMT, s).state;
      SQLULEN number = 0;
      ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(number, first);
    }
    SQLCloseCursor(s);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLGetTypeInfo(s, SQL_ALL_TYPES), SQL_SUCCESS);
    ASSERT_EQ(SQLRowCount(s, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, -1);
    SQLCloseCursor(s);
    ASSERT_EQ(Exec(s, "DELETE FROM " + t + " WHERE a = 3"), SQL_SUCCESS);
    ASSERT_EQ(SQLRowCount(s, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 1);
    ASSERT_EQ(Exec(s, "INSERT INTO " + t + " VALUES (3,'c')"), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
  }
}

TEST_P(Stmt, ServerErrorsReachTheApplication) {
  Connect();
  SQLHSTMT s = NewStmt();
  ASSERT_EQ(Exec(s, "SELECT * FROM kortest.no_such_table"), SQL_ERROR);
  Diag d = first_diag(SQL_HANDLE_STMT, s);
  EXPECT_EQ(d.state, "42S02") << d.text;
  EXPECT_EQ(d.native, 1146);
  EXPECT_NE(d.text.find("no_such_table"), std::string::npos) << d.text;
  // The statement and connection stay usable.
  EXPECT_EQ(Exec(s, "SELECT 1"), SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

TEST_P(Stmt, MoreResultsWalksTheResultsOfACall) {
  Connect();
  SQLHSTMT s = NewStmt();
  ASSERT_EQ(Exec(s, "{call kortest.two_results}"), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  SQLSMALLINT cols = 0;
  ASSERT_EQ(SQLNumResultCols(s, &cols), SQL_SUCCESS);
  EXPECT_EQ(cols, 1);
  ASSERT_EQ(SQLMoreResults(s), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
  ASSERT_EQ(SQLNumResultCols(s, &cols), SQL_SUCCESS);
  EXPECT_EQ(cols, 2);
  // The CALL's own status is no result set of its own.
  SQLRETURN rc = SQLMoreResults(s);
  if (rc == SQL_SUCCESS) {
    ASSERT_EQ(SQLNumResultCols(s, &cols), SQL_SUCCESS);
    EXPECT_EQ(cols, 0);
    rc = SQLMoreResults(s);
  }
  EXPECT_EQ(rc, SQL_NO_DATA);
  // The connection is free again.
  SQLHSTMT t = NewStmt();
  EXPECT_EQ(Exec(t, "SELECT 1"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, t).text;
  SQLFreeHandle(SQL_HANDLE_STMT, t);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

TEST_P(Stmt, CloseCursorAndCancelOnIdleStatements) {
  Connect();
  SQLHSTMT s = NewStmt();
  EXPECT_EQ(SQLCloseCursor(s), SQL_ERROR);
  Diag d = first_diag(SQL_HANDLE_STMT, s);
  EXPECT_EQ(d.state, "24000");
  // SQLCancel on an idle statement closes it. The driver says so
  // (SQL_SUCCESS_WITH_INFO, 01S05); unixODBC answers the application
  // SQL_SUCCESS and keeps no record of it.
  EXPECT_EQ(SQLCancel(s), SQL_SUCCESS);
  ASSERT_EQ(Exec(s, "SELECT 1"), SQL_SUCCESS);
  EXPECT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
  // Cancelling an idle statement with an unread result closes it: the
  // connection is free for another statement, and the cursor is gone.
  SQLHSTMT t = NewStmt();
  ASSERT_EQ(Exec(s, "SELECT seq FROM seq_1_to_1000"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  EXPECT_EQ(Exec(t, "SELECT 2"), SQL_ERROR);
  EXPECT_EQ(SQLCancel(s), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(s), SQL_ERROR);
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "HY010");
  EXPECT_EQ(Exec(t, "SELECT 2"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, t).text;
  ASSERT_EQ(SQLCloseCursor(t), SQL_SUCCESS);
  // The driver's own answer, called with its own handle.
  SQLHANDLE driver_stmt = s;
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_DRIVER_HSTMT, &driver_stmt, sizeof driver_stmt, nullptr),
            SQL_SUCCESS);
  void *lib = dlopen(GetParam().path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto cancel = reinterpret_cast<SQLRETURN (*)(SQLHSTMT)>(dlsym(lib, "SQLCancel"));
  ASSERT_NE(cancel, nullptr);
  ASSERT_EQ(Exec(s, "SELECT seq FROM seq_1_to_1000"), SQL_SUCCESS);
  EXPECT_EQ(cancel(driver_stmt), SQL_SUCCESS_WITH_INFO);
  dlclose(lib);
  EXPECT_EQ(SQLFetch(s), SQL_ERROR);
  EXPECT_EQ(Exec(t, "SELECT 2"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, t).text;
  SQLFreeHandle(SQL_HANDLE_STMT, t);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

TEST_P(Stmt, PrepareModesAsTheServerSawThem) {
  Connect("PREPAREMODE=Full");
  std::string session = db_.Value("SELECT CONNECTION_ID()");
  SQLHSTMT s = NewStmt();
  std::string full = Tag("pm_full");
  ASSERT_EQ(Exec(s, "SELECT 1 AS " + full), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
  EXPECT_EQ(logged(session, full, "Prepare,Execute"), "Prepare,Execute");
  SQLFreeHandle(SQL_HANDLE_STMT, s);

  Connect();
  session = db_.Value("SELECT CONNECTION_ID()");
  s = NewStmt();
  std::string plain = Tag("pm_default"), marker = Tag("pm_marker");
  ASSERT_EQ(Exec(s, "SELECT 1 AS " + plain), SQL_SUCCESS);
  EXPECT_EQ(logged(session, plain, "Query"), "Query");
  ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)("SELECT ? AS " + marker).c_str(), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(logged(session, marker, "Prepare"), "Prepare");
  SQLSMALLINT n = 0;
  ASSERT_EQ(SQLNumParams(s, &n), SQL_SUCCESS);
  EXPECT_EQ(n, 1);
  // Executing without a value for the marker is refused.
  EXPECT_EQ(SQLExecute(s), SQL_ERROR);
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "07002");
  SQLFreeHandle(SQL_HANDLE_STMT, s);

  Connect("PREPAREMODE=None");
  session = db_.Value("SELECT CONNECTION_ID()");
  s = NewStmt();
  std::string none = Tag("pm_none");
  ASSERT_EQ(SQLPrepare(s,
                       (SQLCHAR *)("SELECT a AS " + none + " FROM kortest.st_" + GetParam().name +
                                   " WHERE a = ? OR 1=1")
                           .c_str(),
                       SQL_NTS),
            SQL_SUCCESS);
  SQLSMALLINT cols = 0;
  ASSERT_EQ(SQLNumResultCols(s, &cols), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
  EXPECT_EQ(cols, 1);
  EXPECT_EQ(logged(session, none, "Query"), "Query");
  std::string text = logged_text(session, none);
  EXPECT_NE(text.find("WHERE 1=0"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x01'), std::string::npos);
  EXPECT_EQ(text.find('?'), std::string::npos) << text;
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

TEST_P(Stmt, CursorNames) {
  Connect();
  SQLHSTMT a = NewStmt(), b = NewStmt();
  SQLCHAR n1[64] = "", n2[64] = "";
  SQLSMALLINT len = 0;
  ASSERT_EQ(SQLGetCursorName(a, n1, sizeof n1, &len), SQL_SUCCESS);
  ASSERT_EQ(SQLGetCursorName(b, n2, sizeof n2, &len), SQL_SUCCESS);
  std::string s1 = reinterpret_cast<char *>(n1), s2 = reinterpret_cast<char *>(n2);
  ASSERT_GE(s1.size(), 3u);
  EXPECT_EQ(s1.substr(0, 2), "CN");
  EXPECT_EQ(s1.find_first_not_of("0123456789ABCDEF", 2), std::string::npos) << s1;
  EXPECT_NE(s1, s2);
  ASSERT_EQ(SQLSetCursorName(a, (SQLCHAR *)"orders_cursor", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLGetCursorName(a, n1, sizeof n1, &len), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(n1), "orders_cursor");
  EXPECT_EQ(len, 13);
  // The agent checks no uniqueness: a second statement may take the name.
  EXPECT_EQ(SQLSetCursorName(b, (SQLCHAR *)"orders_cursor", SQL_NTS), SQL_SUCCESS);
  SQLCHAR small[4];
  EXPECT_EQ(SQLGetCursorName(a, small, sizeof small, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, a).state, "01004");
  SQLFreeHandle(SQL_HANDLE_STMT, a);
  SQLFreeHandle(SQL_HANDLE_STMT, b);
}

TEST_P(Stmt, AnUnreadResultKeepsTheConnectionBusy) {
  Connect();
  SQLHSTMT a = NewStmt(), b = NewStmt();
  ASSERT_EQ(Exec(a, "SELECT seq FROM seq_1_to_1000"), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, a).text;
  EXPECT_EQ(Exec(b, "SELECT 1"), SQL_ERROR);
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, b).state, "IM921");
  // Preparing on the server meanwhile is refused the same way, not as a
  // syntax error.
  EXPECT_EQ(SQLPrepare(b, (SQLCHAR *)"SELECT ? + 1", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, b).state, "IM921");
  // Describing a text statement needs the connection too.
  ASSERT_EQ(SQLPrepare(b, (SQLCHAR *)"SELECT 1 AS one", SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT cols = -1;
  EXPECT_EQ(SQLNumResultCols(b, &cols), SQL_ERROR);
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, b).state, "IM921");
  ASSERT_EQ(SQLCloseCursor(a), SQL_SUCCESS);
  ASSERT_EQ(SQLNumResultCols(b, &cols), SQL_SUCCESS);
  EXPECT_EQ(cols, 1);
  EXPECT_EQ(Exec(b, "SELECT 1"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, b).text;
  SQLFreeHandle(SQL_HANDLE_STMT, a);
  SQLFreeHandle(SQL_HANDLE_STMT, b);
}

// Statements prepared on the server and freed while another statement's
// rows stream in cannot be closed then: they are closed on the server as
// soon as the stream ends, not left prepared until the disconnect.
TEST_P(Stmt, StatementsFreedDuringAStreamAreClosedWhenItEnds) {
  Connect();
  SQLHSTMT s = NewStmt();
  ASSERT_EQ(Exec(s, "SELECT CONNECTION_ID()"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  char id[32] = "";
  ASSERT_EQ(SQLGetData(s, 1, SQL_C_CHAR, id, sizeof id, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
  // How many commands of a type the session logged, read until `want`: a
  // Prepare is logged after its answer, and a close has no answer at all.
  auto logged_commands = [&](const char *type, const std::string &want) {
    return kortest::session_log_until(id, "count(*)", std::string("command_type='") + type + "'",
                                      want);
  };
  const int kStatements = 40;
  std::vector<SQLHSTMT> prepared;
  for (int i = 0; i < kStatements; ++i) {
    prepared.push_back(NewStmt());
    ASSERT_EQ(SQLPrepare(prepared.back(), (SQLCHAR *)"SELECT ? + 1", SQL_NTS), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, prepared.back()).text;
  }
  ASSERT_EQ(logged_commands("Prepare", std::to_string(kStatements)), std::to_string(kStatements));
  ASSERT_EQ(Exec(s, "SELECT seq FROM seq_1_to_1000"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  for (SQLHSTMT p : prepared) EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, p), SQL_SUCCESS);
  EXPECT_EQ(kortest::session_log(id, "count(*)", "command_type='Close stmt'"),
            "0");  // the rows are still coming
  int rows = 1;
  SQLRETURN rc;
  while ((rc = SQLFetch(s)) == SQL_SUCCESS) ++rows;
  EXPECT_EQ(rc, SQL_NO_DATA);
  EXPECT_EQ(rows, 1000);
  // Closed with the end of the rows, before any further command.
  EXPECT_EQ(logged_commands("Close stmt", std::to_string(kStatements)),
            std::to_string(kStatements));
  ASSERT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
  EXPECT_EQ(Exec(s, "SELECT 1"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

TEST_P(Stmt, NativeSqlTranslatesIntoLargeBuffers) {
  Connect();
  std::vector<SQLCHAR> out(65536 + 16);
  SQLINTEGER len = 0;
  const char *in = "SELECT {fn UCASE('a')}, {d '2020-01-02'}";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLNativeSql(dbc_, (SQLCHAR *)in, SQL_NTS, out.data(), 65536, &len)));
  std::string got = reinterpret_cast<char *>(out.data());
  EXPECT_FALSE(got.empty());
  EXPECT_EQ(got.find("{fn"), std::string::npos) << got;
  EXPECT_EQ(len, SQLINTEGER(got.size()));
}

TEST_P(Stmt, EscapesTranslatedThroughNativeSqlAndAcceptedByTheServer) {
  Connect();
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"SELECT {d '2020-01-02'}", "SELECT DATE '2020-01-02'"},
      {"SELECT {t '10:11:12'}", "SELECT TIME '10:11:12'"},
      {"SELECT {ts '2020-01-02 10:11:12.5'}", "SELECT TIMESTAMP '2020-01-02 10:11:12.5'"},
      {"SELECT {fn CONCAT('a','b')}", "SELECT  concat('a','b')"},
      {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.x=b.x}",
       "SELECT * FROM  (a LEFT JOIN b ON a.x=b.x) "},
      {"SELECT 'x_1' LIKE 'x\\_%' {escape '\\'}", "SELECT 'x_1' LIKE 'x\\_%' ESCAPE '\\\\'"},
      {"SELECT 'it\\'s ?' , ?", "SELECT 'it\\'s ?' , ?"},
  };
  SQLHSTMT s = NewStmt();
  for (const Case &c : cases) {
    SQLCHAR out[512] = "";
    SQLINTEGER len = 0;
    ASSERT_EQ(SQLNativeSql(dbc_, (SQLCHAR *)c.in, SQL_NTS, out, sizeof out, &len), SQL_SUCCESS)
        << c.in;
    EXPECT_STREQ(reinterpret_cast<char *>(out), c.out) << c.in;
  }
  // The translations run on the server.
  for (const char *sql :
       {"SELECT {fn CONCAT('a','b')}", "SELECT {d '2020-01-02'}, {ts '2020-01-02 10:11:12'}",
        "SELECT 'x_1' LIKE 'x\\_%' {escape '\\'}"}) {
    EXPECT_EQ(Exec(s, sql), SQL_SUCCESS) << sql << ": " << first_diag(SQL_HANDLE_STMT, s).text;
    SQLFreeStmt(s, SQL_CLOSE);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

TEST_P(Stmt, HundredStatementsOnOneConnection) {
  Connect();
  std::vector<SQLHSTMT> hs;
  for (int i = 0; i < 100; ++i) {
    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s), SQL_SUCCESS) << i;
    hs.push_back(s);
  }
  ASSERT_EQ(Exec(hs[57], "SELECT 1"), SQL_SUCCESS);
  for (SQLHSTMT s : hs) ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
  SQLHSTMT s = NewStmt();
  EXPECT_EQ(Exec(s, "SELECT 2"), SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// One thread runs a statement while another keeps cancelling it. The cancel
// of a running call only reaches the agent, which lets the statement finish
// (it does not interrupt the server); the statement is then freed while the
// canceller is still calling SQLCancel on it, and the connection serves the
// next statement.
TEST_P(Stmt, CancelFromAnotherThreadAndFreeWhileCancelling) {
  Connect();
  SQLHSTMT s = NewStmt();
  std::atomic<bool> running{false}, freed{false};
  std::thread canceller([&] {
    while (!running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 200 && !freed; ++i) {
      SQLCancel(s);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  auto start = std::chrono::steady_clock::now();
  running = true;
  SQLRETURN rc = Exec(s, "SELECT SLEEP(1)");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(30));
  // Either the statement ran, or a cancel that came between its calls
  // closed it; never a failure without a diagnostic.
  if (rc == SQL_ERROR) {
    EXPECT_FALSE(first_diag(SQL_HANDLE_STMT, s).state.empty());
  }
  SQLCloseCursor(s);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
  freed = true;
  canceller.join();
  SQLHSTMT t = NewStmt();
  EXPECT_EQ(Exec(t, "SELECT 1"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, t).text;
  SQLFreeHandle(SQL_HANDLE_STMT, t);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, Stmt, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
