// Sessions the server ends (KILL from a second connection), through
// unixODBC, for both libraries: the command that finds the session gone
// fails with 08S01 and a text that says so; nothing of it is sent again in
// a new session while the application works in manual-commit mode; a
// commit never reports success for a transaction the server rolled back;
// a statement prepared in the old session keeps nothing of it; releasing
// what the old session held (statements, the transaction, the connection)
// logs in nowhere; and a process that ends with its handles open, after a
// loss or with a live session, ends cleanly without a login.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "child_run.h"
#include "deadline.h"
#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::Diag;
using kortest::DriverLib;
using kortest::first_diag;
using kortest::root_sql;

std::string describe(const Diag &d) { return d.state + " " + d.text; }

// How the statements of a case reach the server.
using Mode = kortest::ProtocolMode;
const Mode kModes[] = {{"prepared", ""}, {"text", "PREPAREMODE=None"}};

// A login of this process alone, whose sessions the general log tells from
// everyone else's (the programs of the suite log in as the test user side
// by side); a child process is given it in KOR_LOGIN.
std::string Login() {
  static const std::string name = [] {
    const char *given = std::getenv("KOR_LOGIN");
    return given && *given ? std::string(given) : "kor_lost_" + std::to_string(getpid());
  }();
  return name;
}
const char kLoginPassword[] = "lost-pw";
std::string LoginKeywords() { return "UID=" + Login() + ";PWD={" + kLoginPassword + "}"; }
void MakeLogin() {
  for (const char *host : {"%", "localhost", "127.0.0.1"}) {
    const std::string account = "'" + Login() + "'@'" + host + "'";
    root_sql("DROP USER IF EXISTS " + account + "; CREATE USER " + account + " IDENTIFIED BY '" +
             kLoginPassword + "'; GRANT ALL ON kortest.* TO " + account);
  }
}
void DropLogin() {
  for (const char *host : {"%", "localhost", "127.0.0.1"})
    root_sql("DROP USER IF EXISTS '" + Login() + "'@'" + host + "'");
}
// The sessions the login opened, as the general log shows them.
int Logins() {
  return std::stoi(kortest::login_log(
      Login(), "COUNT(*)", "command_type = 'Connect' AND argument LIKE '" + Login() + "@%'"));
}
// How many commands of a kind ('Close stmt', 'Quit', ...) the login's
// sessions sent.
int Sent(const std::string &command) {
  return std::stoi(kortest::login_log(
      Login(), "COUNT(*)",
      "command_type = '" + command + "' AND user_host LIKE '" + Login() + "[%'"));
}

class Session : public ::testing::TestWithParam<kortest::LibMode> {
 public:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    // A child process reads the log and uses the login of its parent.
    if (Child()) return;
    kortest::enable_general_log();
    MakeLogin();
  }
  static void TearDownTestSuite() {
    if (!Child()) DropLogin();
  }
  static bool Child() { return std::getenv("KOR_LOGIN") != nullptr; }
  void SetUp() override { ASSERT_TRUE(kortest::alloc_odbc3(&env_, &dbc_)); }
  void TearDown() override {
    if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  const DriverLib &Lib() const { return std::get<0>(GetParam()); }
  const Mode &M() const { return std::get<1>(GetParam()); }

  void Connect(const std::string &more = "") {
    std::string extra = M().extra;
    if (!more.empty()) extra += (extra.empty() ? "" : ";") + more;
    std::string cs = kortest::connect_string(Lib(), extra);
    SQLCHAR buf[1024];
    SQLSMALLINT len = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, buf,
                                               sizeof buf, &len, SQL_DRIVER_NOPROMPT)))
        << describe(first_diag(SQL_HANDLE_DBC, dbc_));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
  }
  SQLRETURN Exec(const std::string &sql, SQLHSTMT s = nullptr) {
    return SQLExecDirect(s ? s : stmt_, (SQLCHAR *)sql.c_str(), SQL_NTS);
  }
  // The first column of the first row of a query, "NULL" for a null.
  std::string Value(const std::string &sql) {
    SQLHSTMT s = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s), SQL_SUCCESS);
    std::string v = "(failed)";
    if (Exec(sql, s) == SQL_SUCCESS && SQLFetch(s) == SQL_SUCCESS) {
      SQLCHAR buf[256];
      SQLLEN ind = 0;
      if (SQL_SUCCEEDED(SQLGetData(s, 1, SQL_C_CHAR, buf, sizeof buf, &ind)))
        v = ind == SQL_NULL_DATA ? "NULL" : reinterpret_cast<char *>(buf);
    } else {
      v += " " + describe(first_diag(SQL_HANDLE_STMT, s));
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return v;
  }
  // A table of this library and mode, made afresh.
  std::string TableName(const std::string &what) const {
    return "kortest.s_" + what + "_" + Lib().name + "_" + M().name;
  }
  std::string Table(const std::string &what, const std::string &columns) {
    const std::string t = TableName(what);
    root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t + " (" + columns +
             ") ENGINE=InnoDB");
    return t;
  }
  // Ends the connection's session from a second connection and waits until
  // the server has let it go.
  void KillSession() {
    const std::string id = Value("SELECT CONNECTION_ID()");
    ASSERT_NE(id.find_first_not_of("0123456789"), 0u) << id;
    killed_ = id;
    root_sql("KILL " + id);
    for (int i = 0; i < 2000; ++i) {
      if (root_sql("SELECT COUNT(*) FROM information_schema.processlist WHERE id=" + id) == "0")
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "session " << id << " outlived its KILL";
  }
  // The failure of a command that found its session ended.
  static void ExpectEnded(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const std::string &what) {
    EXPECT_EQ(rc, SQL_ERROR) << what;
    Diag d = first_diag(type, h);
    EXPECT_EQ(d.state, "08S01") << what << ": " << describe(d);
    EXPECT_NE(d.text.find("the server ended the session"), std::string::npos)
        << what << ": " << describe(d);
    // The driver's own finding, with no number that is not one.
    EXPECT_EQ(d.text.rfind("[Brantlow][ODBC][Driver]", 0), 0u) << what << ": " << describe(d);
    EXPECT_EQ(d.text.find("(32)"), std::string::npos) << what << ": " << describe(d);
  }
  // How often a text reached the server in the sessions from `first` to
  // `last`.
  static std::string TimesSent(const std::string &text, const std::string &first,
                               const std::string &last) {
    return kortest::sessions_log(first, last, "COUNT(*)", "argument LIKE '%" + text + "%'");
  }
  std::string Tag(const char *what) {
    static int counter = 0;
    return std::string(what) + "_" + Lib().name + "_" + M().name + "_" + std::to_string(getpid()) +
           "_" + std::to_string(++counter);
  }

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
  std::string killed_;  // the session KillSession ended last
};

// The sequence that lost committed data: autocommit off, a first insert,
// the session killed from another connection, a second insert through a
// prepared statement, then a commit. Every step after the kill must fail;
// the table must not end up holding the second row alone.
TEST_P(Session, KilledSessionInManualCommitModeLosesNothingSilently) {
  kortest::Deadline deadline(60, "data-loss sequence");
  Connect();
  const std::string t = Table("loss", "n INT");
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  ASSERT_EQ(Exec("INSERT INTO " + t + " VALUES (1)"), SQL_SUCCESS)
      << describe(first_diag(SQL_HANDLE_STMT, stmt_));
  SQLHSTMT ins = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &ins), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(ins, (SQLCHAR *)("INSERT INTO " + t + " VALUES (?)").c_str(), SQL_NTS),
            SQL_SUCCESS);
  SQLINTEGER n = 2;
  ASSERT_EQ(
      SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, nullptr),
      SQL_SUCCESS);
  KillSession();

  ExpectEnded(SQLExecute(ins), SQL_HANDLE_STMT, ins, "insert 2 in the ended session");
  // The transaction is gone: its commit fails, and says why.
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_ERROR);
  Diag d = first_diag(SQL_HANDLE_DBC, dbc_);
  EXPECT_EQ(d.state, "08S01") << describe(d);
  EXPECT_NE(d.text.find("nothing was committed"), std::string::npos) << describe(d);
  EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + t), "0");

  // The application starts again: a new session, and the prepared
  // statement runs in it.
  ASSERT_EQ(SQLExecute(ins), SQL_SUCCESS) << describe(first_diag(SQL_HANDLE_STMT, ins));
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS)
      << describe(first_diag(SQL_HANDLE_DBC, dbc_));
  EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(n) FROM " + t), "2");
  SQLFreeHandle(SQL_HANDLE_STMT, ins);
}

// Every way a statement reaches the server, in manual-commit mode with a
// transaction open when the session is killed: the statement fails with
// 08S01 and none of its values is ever sent, neither to the ended session
// nor to a new one. Work done after the reconnection belongs to the same
// transaction as far as the application knows: the commit fails and rolls
// it back too.
TEST_P(Session, NothingOfALostTransactionIsSentAgain) {
  kortest::Deadline deadline(120, "lost transaction paths");
  Connect();
  const std::string t = Table("paths", "v VARCHAR(64)");
  struct Path {
    const char *name;
    // Runs the statement with the value(s) on the connection's statement.
    std::function<SQLRETURN(Session *, const std::string &, const std::vector<std::string> &)> run;
    int values;
  };
  const std::vector<Path> paths = {
      {"direct",
       [](Session *s, const std::string &table, const std::vector<std::string> &v) {
         return s->Exec("INSERT INTO " + table + " VALUES ('" + v[0] + "')");
       },
       1},
      {"prepared",
       [](Session *s, const std::string &table, const std::vector<std::string> &v) {
         static char buf[64];
         static SQLLEN ind;
         snprintf(buf, sizeof buf, "%s", v[0].c_str());
         ind = SQL_NTS;
         SQLBindParameter(s->stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 64, 0, buf,
                          sizeof buf, &ind);
         return SQLExecDirect(s->stmt_, (SQLCHAR *)("INSERT INTO " + table + " VALUES (?)").c_str(),
                              SQL_NTS);
       },
       1},
      {"parameter array",
       [](Session *s, const std::string &table, const std::vector<std::string> &v) {
         static char buf[3][64];
         static SQLLEN ind[3];
         static SQLUSMALLINT status[3];
         for (int i = 0; i < 3; ++i) {
           snprintf(buf[i], sizeof buf[i], "%s", v[size_t(i)].c_str());
           ind[i] = SQL_NTS;
           status[i] = 0xFFFF;
         }
         SQLSetStmtAttr(s->stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0);
         SQLSetStmtAttr(s->stmt_, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
         SQLBindParameter(s->stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 64, 0, buf, 64,
                          ind);
         SQLRETURN rc = SQLExecDirect(
             s->stmt_, (SQLCHAR *)("INSERT INTO " + table + " VALUES (?)").c_str(), SQL_NTS);
         // No set ran (a statement prepared on the server fails in its
         // prepare, before any set is looked at).
         for (SQLUSMALLINT st : status) {
           EXPECT_NE(st, SQL_PARAM_SUCCESS);
           EXPECT_NE(st, SQL_PARAM_SUCCESS_WITH_INFO);
         }
         if (s->M().extra[0]) {  // text: the first set failed, the others never ran
           EXPECT_EQ(status[0], SQL_PARAM_ERROR);
           EXPECT_EQ(status[1], SQL_PARAM_UNUSED);
           EXPECT_EQ(status[2], SQL_PARAM_UNUSED);
         }
         return rc;
       },
       3},
      {"data at execution",
       [](Session *s, const std::string &table, const std::vector<std::string> &v) {
         static SQLLEN ind;
         ind = SQL_LEN_DATA_AT_EXEC(0);
         SQLBindParameter(s->stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 64, 0,
                          (SQLPOINTER)1, 0, &ind);
         SQLRETURN rc = SQLExecDirect(
             s->stmt_, (SQLCHAR *)("INSERT INTO " + table + " VALUES (?)").c_str(), SQL_NTS);
         if (rc != SQL_NEED_DATA) return rc;
         SQLPOINTER token = nullptr;
         if (SQLParamData(s->stmt_, &token) != SQL_NEED_DATA) return SQLRETURN(-99);
         const std::string half = v[0].substr(0, 5);
         SQLPutData(s->stmt_, (SQLPOINTER)half.c_str(), SQLLEN(half.size()));
         const std::string rest = v[0].substr(5);
         SQLPutData(s->stmt_, (SQLPOINTER)rest.c_str(), SQLLEN(rest.size()));
         return SQLParamData(s->stmt_, &token);
       },
       1},
  };
  for (const Path &p : paths) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS)
        << describe(first_diag(SQL_HANDLE_DBC, dbc_));
    const std::string first = Tag("first");
    ASSERT_EQ(Exec("INSERT INTO " + t + " VALUES ('" + first + "')"), SQL_SUCCESS)
        << describe(first_diag(SQL_HANDLE_STMT, stmt_));
    KillSession();
    std::vector<std::string> values;
    for (int i = 0; i < p.values; ++i) values.push_back(Tag("lost"));
    ExpectEnded(p.run(this, t, values), SQL_HANDLE_STMT, stmt_, p.name);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    const std::string ended = killed_;

    // Work after the reconnection, then a commit: nothing is committed.
    const std::string after = Tag("after");
    ASSERT_EQ(Exec("INSERT INTO " + t + " VALUES ('" + after + "')"), SQL_SUCCESS)
        << describe(first_diag(SQL_HANDLE_STMT, stmt_));
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc_).state, "08S01");
    EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + t), "0");
    // The next transaction is an ordinary one again.
    const std::string kept = Tag("kept");
    ASSERT_EQ(Exec("INSERT INTO " + t + " VALUES ('" + kept + "')"), SQL_SUCCESS)
        << describe(first_diag(SQL_HANDLE_STMT, stmt_));
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS)
        << describe(first_diag(SQL_HANDLE_DBC, dbc_));
    EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(v) FROM " + t), kept);
    // Neither the ended session nor one that followed it got a value.
    const std::string now = Value("SELECT CONNECTION_ID()");
    for (const std::string &v : values) EXPECT_EQ(TimesSent(v, ended, now), "0") << v;
    root_sql("DELETE FROM " + t);
  }
}

// A transaction the server lost is reported once, by the call that ends
// it: a rollback succeeds (the server already rolled the work back); a
// commit fails with 08S01, and so does turning autocommit on, which would
// commit (the mode stays off). Told once, the same call succeeds, and the
// connection works on.
TEST_P(Session, EndingALostTransaction) {
  kortest::Deadline deadline(60, "ending a lost transaction");
  Connect();
  const std::string t = Table("end", "n INT");
  struct Case {
    const char *name;
    std::function<SQLRETURN(SQLHDBC)> end;
    SQLRETURN first;  // the answer of the call that finds the loss
  };
  const std::vector<Case> cases = {
      {"rollback", [](SQLHDBC d) { return SQLEndTran(SQL_HANDLE_DBC, d, SQL_ROLLBACK); },
       SQL_SUCCESS},
      {"autocommit on",
       [](SQLHDBC d) {
         return SQLSetConnectAttr(d, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
       },
       SQL_ERROR},
      {"commit", [](SQLHDBC d) { return SQLEndTran(SQL_HANDLE_DBC, d, SQL_COMMIT); }, SQL_ERROR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS);
    ASSERT_EQ(Exec("INSERT INTO " + t + " VALUES (1)"), SQL_SUCCESS);
    KillSession();
    // Ended before anything else is sent: the end call is the one that
    // finds it.
    EXPECT_EQ(c.end(dbc_), c.first) << describe(first_diag(SQL_HANDLE_DBC, dbc_));
    if (c.first == SQL_ERROR) {
      const Diag d = first_diag(SQL_HANDLE_DBC, dbc_);
      EXPECT_EQ(d.state, "08S01");
      EXPECT_NE(d.text.find("nothing was committed"), std::string::npos) << describe(d);
    }
    EXPECT_EQ(c.end(dbc_), SQL_SUCCESS) << describe(first_diag(SQL_HANDLE_DBC, dbc_));
    EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + t), "0");
    // Whatever ended it, the connection works on.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS)
        << describe(first_diag(SQL_HANDLE_DBC, dbc_));
    EXPECT_EQ(Value("SELECT 7"), "7");
  }
}

// In autocommit mode too the session's loss is announced, not hidden: the
// command that finds it fails, and the next one runs in a new session
// (whose variables start empty).
TEST_P(Session, KilledSessionInAutocommitModeIsReportedOnce) {
  kortest::Deadline deadline(60, "autocommit mode");
  Connect();
  ASSERT_EQ(Exec("SET @kept = 5"), SQL_SUCCESS);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  const std::string before = Value("SELECT CONNECTION_ID()");
  KillSession();
  ExpectEnded(Exec("SELECT @kept"), SQL_HANDLE_STMT, stmt_, "select in the ended session");
  EXPECT_EQ(Value("SELECT @kept"), "NULL");
  EXPECT_NE(Value("SELECT CONNECTION_ID()"), before);
}

// A statement prepared on the server, executed once with binary rows, then
// its session killed: once the loss has been reported, the statement runs
// again in the new session with the right values, never with the old
// session's statement id or its binary-row descriptions.
TEST_P(Session, PreparedStatementKeepsNothingOfTheOldSession) {
  kortest::Deadline deadline(60, "prepared after reconnect");
  for (const char *more : {"", "CURSORFETCH=Yes"}) {
    SCOPED_TRACE(*more ? more : "streamed rows");
    Connect(more);
    const std::string t = Table("prep", "id INT, name VARCHAR(20), d DATETIME");
    root_sql("INSERT INTO " + t +
             " VALUES (7, 'seven', '2024-01-02 03:04:05'), (8, 'eight', NULL)");
    ASSERT_EQ(
        SQLPrepare(
            stmt_,
            (SQLCHAR *)("SELECT id, name, d FROM " + t + " WHERE id >= ? ORDER BY id").c_str(),
            SQL_NTS),
        SQL_SUCCESS);
    SQLINTEGER from = 7;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &from, 0,
                               nullptr),
              SQL_SUCCESS);
    auto rows = [&]() {
      std::string out;
      SQLRETURN rc = SQLExecute(stmt_);
      if (rc != SQL_SUCCESS) return "execute: " + describe(first_diag(SQL_HANDLE_STMT, stmt_));
      SQLINTEGER id = 0;
      SQLCHAR name[32], d[32];
      SQLLEN ind[3];
      SQLBindCol(stmt_, 1, SQL_C_SLONG, &id, 0, &ind[0]);
      SQLBindCol(stmt_, 2, SQL_C_CHAR, name, sizeof name, &ind[1]);
      SQLBindCol(stmt_, 3, SQL_C_CHAR, d, sizeof d, &ind[2]);
      while ((rc = SQLFetch(stmt_)) == SQL_SUCCESS) {
        out += (ind[0] == SQL_NULL_DATA ? std::string("NULL") : std::to_string(id)) + "," +
               (ind[1] == SQL_NULL_DATA ? "NULL" : reinterpret_cast<char *>(name)) + "," +
               (ind[2] == SQL_NULL_DATA ? "NULL" : reinterpret_cast<char *>(d)) + ";";
      }
      if (rc != SQL_NO_DATA) out += "fetch: " + describe(first_diag(SQL_HANDLE_STMT, stmt_));
      SQLFreeStmt(stmt_, SQL_CLOSE);
      SQLFreeStmt(stmt_, SQL_UNBIND);
      return out;
    };
    const std::string expected = "7,seven,2024-01-02 03:04:05;8,eight,NULL;";
    EXPECT_EQ(rows(), expected);
    KillSession();
    ExpectEnded(SQLExecute(stmt_), SQL_HANDLE_STMT, stmt_, "execute in the ended session");
    SQLFreeStmt(stmt_, SQL_CLOSE);
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(rows(), expected);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = nullptr;
    SQLDisconnect(dbc_);
  }
}

// What a session that has ended held is released without a login: its
// statements (freed, closed or prepared anew) ended with it, and so did its
// transaction, which the server rolled back; a new session would hold none
// of it (a statement id there names nothing, or another statement). Whether
// the application has learnt of the loss already or not, the release sends
// nothing to a new session; only the application's next statement logs in
// again, once, and its session is asked to close nothing.
TEST_P(Session, ReleasingWhatAnEndedSessionHeldLogsInNowhere) {
  kortest::Deadline deadline(240, "releases after a loss");
  const std::string t = Table("release", "n INT");
  struct Way {
    const char *name;
    // Releases the two statements (and the connection, for the last way).
    std::function<void(Session *, SQLHSTMT sel, SQLHSTMT ins)> release;
    bool frees;        // the statements are gone afterwards
    bool disconnects;  // and the connection
  };
  auto done = [](SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char *what) {
    EXPECT_EQ(rc, SQL_SUCCESS) << what << ": " << describe(first_diag(type, h));
  };
  // A preparation may be the call that finds the session ended (closing
  // the statement prepared before): it fails with 08S01 then, nothing else.
  auto prepared_or_ended = [](SQLRETURN rc, SQLHSTMT h) {
    if (rc == SQL_SUCCESS) return;
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, h).state, "08S01")
        << describe(first_diag(SQL_HANDLE_STMT, h));
  };
  const std::vector<Way> ways = {
      {"SQLFreeHandle",
       [&](Session *, SQLHSTMT sel, SQLHSTMT ins) {
         done(SQLFreeHandle(SQL_HANDLE_STMT, sel), SQL_HANDLE_STMT, sel, "select");
         done(SQLFreeHandle(SQL_HANDLE_STMT, ins), SQL_HANDLE_STMT, ins, "insert");
       },
       true, false},
      {"SQLFreeStmt(SQL_DROP)",
       [&](Session *, SQLHSTMT sel, SQLHSTMT ins) {
         done(SQLFreeStmt(sel, SQL_DROP), SQL_HANDLE_STMT, sel, "select");
         done(SQLFreeStmt(ins, SQL_DROP), SQL_HANDLE_STMT, ins, "insert");
       },
       true, false},
      {"SQLCloseCursor, SQLFreeStmt(SQL_CLOSE)",
       [&](Session *, SQLHSTMT sel, SQLHSTMT ins) {
         done(SQLCloseCursor(sel), SQL_HANDLE_STMT, sel, "select");
         done(SQLFreeStmt(ins, SQL_CLOSE), SQL_HANDLE_STMT, ins, "insert");
       },
       false, false},
      {"SQLFreeStmt(SQL_CLOSE), SQLPrepare anew",
       [&](Session *, SQLHSTMT sel, SQLHSTMT ins) {
         done(SQLFreeStmt(sel, SQL_CLOSE), SQL_HANDLE_STMT, sel, "select");
         prepared_or_ended(SQLPrepare(sel, (SQLCHAR *)"SELECT 'again'", SQL_NTS), sel);
         prepared_or_ended(SQLPrepare(ins, (SQLCHAR *)"SELECT 'again'", SQL_NTS), ins);
       },
       false, false},
      {"SQLDisconnect",
       [&](Session *self, SQLHSTMT, SQLHSTMT) {
         done(SQLDisconnect(self->dbc_), SQL_HANDLE_DBC, self->dbc_, "disconnect");
       },
       true, true},
  };
  for (const Way &w : ways) {
    for (bool known : {true, false}) {
      SCOPED_TRACE(std::string(w.name) + (known ? ", the loss reported" : ", the loss unseen"));
      Connect(LoginKeywords());
      ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
                SQL_SUCCESS);
      // A row inserted through a prepared statement (the transaction's
      // work), and a prepared query whose cursor is open, read to its end.
      SQLHSTMT sel = nullptr, ins = nullptr;
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &sel), SQL_SUCCESS);
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &ins), SQL_SUCCESS);
      SQLINTEGER n = 5;
      ASSERT_EQ(SQLPrepare(ins, (SQLCHAR *)("INSERT INTO " + t + " VALUES (?)").c_str(), SQL_NTS),
                SQL_SUCCESS);
      ASSERT_EQ(
          SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, nullptr),
          SQL_SUCCESS);
      ASSERT_EQ(SQLExecute(ins), SQL_SUCCESS) << describe(first_diag(SQL_HANDLE_STMT, ins));
      ASSERT_EQ(
          SQLPrepare(sel, (SQLCHAR *)("SELECT n FROM " + t + " WHERE n > ?").c_str(), SQL_NTS),
          SQL_SUCCESS);
      ASSERT_EQ(
          SQLBindParameter(sel, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, nullptr),
          SQL_SUCCESS);
      n = 0;
      ASSERT_EQ(SQLExecute(sel), SQL_SUCCESS) << describe(first_diag(SQL_HANDLE_STMT, sel));
      ASSERT_EQ(SQLFetch(sel), SQL_SUCCESS);
      ASSERT_EQ(SQLFetch(sel), SQL_NO_DATA);
      const int logins = Logins(), closes = Sent("Close stmt");
      KillSession();
      if (known) ExpectEnded(Exec("SELECT 2"), SQL_HANDLE_STMT, stmt_, "the loss found");
      SQLFreeStmt(stmt_, SQL_CLOSE);

      w.release(this, sel, ins);
      EXPECT_EQ(Logins(), logins) << "a login to release what the ended session held";
      if (w.disconnects) {
        stmt_ = nullptr;  // freed with the connection
      } else {
        // The application's next statement logs in, once (or, when nothing
        // found the loss yet, reports it first); the new session is asked
        // to close nothing before the statement's reply.
        SQLRETURN rc = Exec("SELECT 7");
        if (rc != SQL_SUCCESS) {
          ExpectEnded(rc, SQL_HANDLE_STMT, stmt_, "the next statement");
          SQLFreeStmt(stmt_, SQL_CLOSE);
          rc = Exec("SELECT 7");
        }
        ASSERT_EQ(rc, SQL_SUCCESS) << describe(first_diag(SQL_HANDLE_STMT, stmt_));
        SQLFreeStmt(stmt_, SQL_CLOSE);
        EXPECT_EQ(Logins(), logins + 1);
        EXPECT_EQ(Sent("Close stmt"), closes);
        if (!w.frees) {
          // Still the application's statements: they run in the new session.
          if (std::string(w.name) == "SQLFreeStmt(SQL_CLOSE), SQLPrepare anew") {
            // (Prepared again where the preparation was the call that found
            // the loss.)
            for (SQLHSTMT h : {sel, ins}) {
              if (SQLExecute(h) != SQL_SUCCESS) {
                ASSERT_EQ(SQLPrepare(h, (SQLCHAR *)"SELECT 'again'", SQL_NTS), SQL_SUCCESS);
                EXPECT_EQ(SQLExecute(h), SQL_SUCCESS) << describe(first_diag(SQL_HANDLE_STMT, h));
              }
              SQLFreeStmt(h, SQL_CLOSE);
            }
          } else {
            n = 6;
            EXPECT_EQ(SQLExecute(ins), SQL_SUCCESS) << describe(first_diag(SQL_HANDLE_STMT, ins));
            n = 0;
            EXPECT_EQ(SQLExecute(sel), SQL_SUCCESS) << describe(first_diag(SQL_HANDLE_STMT, sel));
            EXPECT_EQ(SQLFetch(sel), SQL_SUCCESS);
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS);
          }
          SQLFreeHandle(SQL_HANDLE_STMT, sel);
          SQLFreeHandle(SQL_HANDLE_STMT, ins);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        stmt_ = nullptr;
        SQLDisconnect(dbc_);
      }
      // The server rolled the transaction back with the session.
      EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + t), "0");
    }
  }
}

// A keyset-driven cursor holds statements of its own on the server (the
// reads of its rows by key): freed after its session ended, they are
// released with the cursor and no session is opened for them.
TEST_P(Session, KeysetCursorOfAnEndedSessionIsFreedWithoutALogin) {
  kortest::Deadline deadline(60, "keyset cursor after a loss");
  const std::string t = Table("keyset", "id INT PRIMARY KEY, v INT");
  root_sql("INSERT INTO " + t + " VALUES (1, 10), (2, 20), (3, 30)");
  for (bool known : {true, false}) {
    SCOPED_TRACE(known ? "the loss reported" : "the loss unseen");
    Connect(LoginKeywords());
    SQLHSTMT ks = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &ks), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLSetStmtAttr(ks, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0)));
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLSetStmtAttr(ks, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0)));
    ASSERT_EQ(Exec("SELECT id, v FROM " + t, ks), SQL_SUCCESS)
        << describe(first_diag(SQL_HANDLE_STMT, ks));
    ASSERT_EQ(SQLFetchScroll(ks, SQL_FETCH_NEXT, 0), SQL_SUCCESS)
        << describe(first_diag(SQL_HANDLE_STMT, ks));
    const int logins = Logins();
    KillSession();
    if (known) ExpectEnded(Exec("SELECT 2"), SQL_HANDLE_STMT, stmt_, "the loss found");
    SQLFreeStmt(stmt_, SQL_CLOSE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, ks), SQL_SUCCESS);
    EXPECT_EQ(Logins(), logins) << "a login to free the cursor";
    // The application's next statement logs in, once.
    SQLRETURN rc = Exec("SELECT 7");
    if (rc != SQL_SUCCESS) {
      ExpectEnded(rc, SQL_HANDLE_STMT, stmt_, "the next statement");
      SQLFreeStmt(stmt_, SQL_CLOSE);
      rc = Exec("SELECT 7");
    }
    EXPECT_EQ(rc, SQL_SUCCESS) << describe(first_diag(SQL_HANDLE_STMT, stmt_));
    SQLFreeStmt(stmt_, SQL_CLOSE);
    EXPECT_EQ(Logins(), logins + 1);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = nullptr;
    SQLDisconnect(dbc_);
  }
}

// A statement prepared anew with a marker after the loss is the
// application's own and may log in (in the prepared mode it needs the
// server at once); the new session is not asked to close the statement
// the handle held in the old one.
TEST_P(Session, PreparingAnewAfterALossClosesNothingInTheNewSession) {
  kortest::Deadline deadline(60, "prepare after a loss");
  Connect(LoginKeywords());
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"SELECT ? + 10", SQL_NTS), SQL_SUCCESS);
  SQLINTEGER n = 1;
  ASSERT_EQ(
      SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, nullptr),
      SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << describe(first_diag(SQL_HANDLE_STMT, stmt_));
  SQLFreeStmt(stmt_, SQL_CLOSE);
  const int logins = Logins(), closes = Sent("Close stmt");
  KillSession();
  ExpectEnded(SQLExecute(stmt_), SQL_HANDLE_STMT, stmt_, "execute in the ended session");
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"SELECT ? + 20", SQL_NTS), SQL_SUCCESS)
      << describe(first_diag(SQL_HANDLE_STMT, stmt_));
  EXPECT_EQ(Logins(), logins + (M().extra[0] ? 0 : 1));
  n = 2;
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << describe(first_diag(SQL_HANDLE_STMT, stmt_));
  SQLINTEGER v = 0;
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 22);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  EXPECT_EQ(Logins(), logins + 1);
  EXPECT_EQ(Sent("Close stmt"), closes);
}

// How a child process leaves its handles open at exit.
enum class AtExit { kLossReported, kLossUnseen, kLiveSession };
const struct ExitCase {
  const char *name;
  AtExit how;
} kExitCases[] = {
    {"the loss reported", AtExit::kLossReported},
    {"the loss unseen", AtExit::kLossUnseen},
    {"a live session with rows still arriving", AtExit::kLiveSession},
};

// Run alone in a process of its own by the test below (KOR_EXIT_CASE names
// the case); otherwise nothing to do. Leaves a transaction's work and
// prepared statements open, in a session ended from outside or in a live
// one, and exits with every handle still allocated.
TEST_P(Session, ChildExitsWithHandlesOpen) {
  const char *which = std::getenv("KOR_EXIT_CASE");
  if (!which || !Child()) GTEST_SKIP() << "run by ExitingWithHandlesOpenLogsInNowhere";
  const ExitCase &c = kExitCases[std::atoi(which)];
  Connect(LoginKeywords());
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  SQLHSTMT ins = nullptr, sel = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &ins), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &sel), SQL_SUCCESS);
  SQLINTEGER n = 5;
  ASSERT_EQ(SQLPrepare(ins, (SQLCHAR *)("INSERT INTO " + TableName("exit") + " VALUES (?)").c_str(),
                       SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(
      SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, nullptr),
      SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(ins), SQL_SUCCESS) << describe(first_diag(SQL_HANDLE_STMT, ins));
  ASSERT_EQ(SQLPrepare(sel, (SQLCHAR *)"SELECT seq FROM seq_1_to_100000 WHERE seq > ?", SQL_NTS),
            SQL_SUCCESS);
  SQLINTEGER from = 0;
  ASSERT_EQ(
      SQLBindParameter(sel, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &from, 0, nullptr),
      SQL_SUCCESS);
  if (c.how == AtExit::kLiveSession) {
    // One row read of many: the rest is still on its way at exit.
    ASSERT_EQ(SQLExecute(sel), SQL_SUCCESS) << describe(first_diag(SQL_HANDLE_STMT, sel));
    ASSERT_EQ(SQLFetch(sel), SQL_SUCCESS);
  } else {
    KillSession();
    if (c.how == AtExit::kLossReported)
      ExpectEnded(SQLExecute(ins), SQL_HANDLE_STMT, ins, "insert in the ended session");
  }
  std::printf("exiting with the handles open\n");
  std::fflush(stdout);
  std::exit(0);
}

// A process that ends with its handles open ends cleanly: the library's
// unload releases them without opening a session (after a loss there is
// none to open; with a live session, the session just ends, and the server
// rolls its transaction back).
TEST_P(Session, ExitingWithHandlesOpenLogsInNowhere) {
  kortest::Deadline deadline(180, "child processes");
  const std::string me = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string param = me.substr(me.find('/') + 1);
  for (size_t i = 0; i < std::size(kExitCases); ++i) {
    SCOPED_TRACE(kExitCases[i].name);
    const std::string t = Table("exit", "n INT");
    const int logins = Logins();
    const kortest::ChildRun r =
        kortest::run_child("BothLibrariesBothModes/Session.ChildExitsWithHandlesOpen/" + param,
                           {"KOR_LOGIN=" + Login(), "KOR_EXIT_CASE=" + std::to_string(i)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("exiting with the handles open"), std::string::npos) << r.out << r.err;
    // The child's own login, and no other.
    EXPECT_EQ(Logins(), logins + 1);
    // The child's session is gone, and its transaction with it.
    bool gone = false;
    for (int k = 0; k < 2000 && !gone; ++k) {
      gone = root_sql("SELECT COUNT(*) FROM information_schema.processlist WHERE user = '" +
                      Login() + "'") == "0";
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone) << "a session of the child outlived it";
    EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + t), "0");
    EXPECT_EQ(Logins(), logins + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibrariesBothModes, Session,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kModes)),
                         kortest::ParamName());

}  // namespace
