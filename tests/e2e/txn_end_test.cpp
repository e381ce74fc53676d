// SQLEndTran ends the transaction the server holds after a statement that
// failed part-way, through unixODBC, both libraries and the three prepare
// modes: a parameter array whose third set is refused (a duplicate key, a
// NULL for a NOT NULL column, a text too long, a lock wait that times out),
// a routine that wrote and then signalled, and a rowset change through a
// keyset-driven cursor whose second row is refused. Each is the first
// statement of the transaction or follows earlier work of the
// application's; the transaction then ends by a commit, or by a rollback,
// other work and a commit (on the connection or on the environment), or by
// turning autocommit on. Another connection then reads exactly the rows the
// answers and the end promised; the server's general log shows the
// session's COMMIT and ROLLBACK.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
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
using kortest::root_sql;

const kortest::ProtocolMode kModes[] = {
    {"default", ""}, {"full", "PREPAREMODE=Full"}, {"none", "PREPAREMODE=None"}};

enum class Failure { kDuplicate, kNotNull, kTooLong, kLockWait, kCall, kRowset };
enum class End { kCommit, kRollbackWorkCommit, kEnvCommit, kEnvRollbackWorkCommit, kAutocommitOn };

struct FailureCase {
  const char *what;
  Failure failure;
  const char *state;  // the first diagnostic's SQLSTATE
};
const FailureCase kFailures[] = {
    {"array, set 3 a duplicate key", Failure::kDuplicate, "23000"},
    {"array, set 3 NULL for NOT NULL", Failure::kNotNull, "23000"},
    {"array, set 3 too long", Failure::kTooLong, "22001"},
    {"array, set 3 a lock wait timeout", Failure::kLockWait, "HY000"},
    {"a routine that wrote, then signalled", Failure::kCall, "45000"},
    {"SQLSetPos(0, SQL_UPDATE), row 2 refused", Failure::kRowset, "01S01"},
};

struct EndCase {
  const char *what;
  End end;
  bool every_failure;  // else with the duplicate key and the routine alone
};
const EndCase kEnds[] = {
    {"COMMIT", End::kCommit, true},
    {"ROLLBACK, other work, COMMIT", End::kRollbackWorkCommit, true},
    {"COMMIT on the environment", End::kEnvCommit, false},
    {"ROLLBACK, other work, COMMIT on the environment", End::kEnvRollbackWorkCommit, false},
    {"autocommit turned on", End::kAutocommitOn, false},
};

class EndTran : public ::testing::TestWithParam<kortest::LibMode> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::enable_general_log();
  }
  void TearDown() override {
    other_.Close();
    app_.Close();
    root_sql("DROP TABLE IF EXISTS " + T() + "; DROP PROCEDURE IF EXISTS " + T() + "_p");
  }
  const DriverLib &Lib() const { return std::get<0>(GetParam()); }
  const char *Extra() const { return std::get<1>(GetParam()).extra; }
  std::string T() const {
    return "kortest.te_" + Lib().name + "_" + std::get<1>(GetParam()).name + "_" +
           std::to_string(getpid());
  }
  // Rows 3, 4 and 5 committed; a routine that inserts its argument's row,
  // then fails.
  void Fill() {
    ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + T() + "; CREATE TABLE " + T() +
                       " (k INT PRIMARY KEY, v VARCHAR(5) NOT NULL) ENGINE=InnoDB; INSERT INTO " +
                       T() + " VALUES (3, 'c'), (4, 'd'), (5, 'e')"),
              "");
  }
  void MakeRoutine() {
    ASSERT_EQ(root_sql("DROP PROCEDURE IF EXISTS " + T() + "_p;\nDELIMITER //\nCREATE PROCEDURE " +
                       T() + "_p(IN n INT) BEGIN INSERT INTO " + T() +
                       " VALUES (n, 'p'); SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; "
                       "END//\nDELIMITER ;"),
              "");
  }
  std::string Rows() const {
    return root_sql("SELECT GROUP_CONCAT(k, ':', v ORDER BY k SEPARATOR ' ') FROM " + T());
  }
  // How often the session sent `sql` as a query of its own.
  static int Sent(const std::string &session, const std::string &sql) {
    std::istringstream lines(kortest::session_queries(session));
    int n = 0;
    for (std::string line; std::getline(lines, line);) n += line == sql;
    return n;
  }

  // The failing statement on app_'s statement; what it answered (its first
  // diagnostic's SQLSTATE in fail_state_). `kept` receives the rows its
  // answer says it changed, as k -> v.
  SQLRETURN Fail(const FailureCase &f, std::map<int, std::string> *kept, bool undone_on_timeout) {
    SQLHSTMT s = app_.stmt;
    SQLFreeStmt(s, SQL_CLOSE);
    if (f.failure == Failure::kCall) {
      SQLINTEGER n = 21;
      EXPECT_EQ(
          SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, nullptr),
          SQL_SUCCESS);
      const SQLRETURN rc = app_.Exec("{CALL " + T() + "_p(?)}");
      fail_state_ = app_.State();
      SQLFreeStmt(s, SQL_RESET_PARAMS);
      // The routine's insert ran before its signal; the failed CALL leaves
      // it in the transaction.
      (*kept)[21] = "p";
      return rc;
    }
    if (f.failure == Failure::kRowset) return ChangeRowset(kept);

    constexpr int N = 5;
    SQLINTEGER ks[N] = {11, 12, 13, 14, 15};
    char vs[N][12] = {"a", "b", "c", "d", "e"};
    SQLLEN lens[N] = {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS};
    if (f.failure == Failure::kDuplicate) ks[2] = 3;
    if (f.failure == Failure::kNotNull) lens[2] = SQL_NULL_DATA;
    if (f.failure == Failure::kTooLong) std::strcpy(vs[2], "toolong");
    SQLULEN processed = 99;
    SQLUSMALLINT status[N] = {99, 99, 99, 99, 99};
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(N), 0),
              SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLPrepare(s, (SQLCHAR *)("INSERT INTO " + T() + " VALUES (?, ?)").c_str(), SQL_NTS),
              SQL_SUCCESS)
        << app_.Diag();
    EXPECT_EQ(
        SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ks, 0, nullptr),
        SQL_SUCCESS);
    EXPECT_EQ(SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 11, 0, vs,
                               sizeof vs[0], lens),
              SQL_SUCCESS);
    const SQLRETURN rc = SQLExecute(s);
    fail_state_ = app_.State();
    const bool undone = f.failure == Failure::kLockWait && undone_on_timeout;
    EXPECT_EQ(processed, 3u);
    const SQLUSMALLINT before = undone ? SQL_PARAM_ERROR : SQL_PARAM_SUCCESS;
    EXPECT_EQ(status[0], before);
    EXPECT_EQ(status[1], before);
    EXPECT_EQ(status[2], SQL_PARAM_ERROR);
    EXPECT_EQ(status[3], SQL_PARAM_UNUSED);
    EXPECT_EQ(status[4], SQL_PARAM_UNUSED);
    if (undone) {
      kept->clear();  // the server rolled the whole transaction back
    } else {
      (*kept)[11] = "a";
      (*kept)[12] = "b";
    }
    SQLFreeStmt(s, SQL_RESET_PARAMS);
    SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(s, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
    SQLSetStmtAttr(s, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    return rc;
  }

  // Rows 3 to 5 through a keyset-driven cursor, their v set to x3, NULL and
  // x5: row 2 is refused (23000), rows 1 and 3 are changed.
  SQLRETURN ChangeRowset(std::map<int, std::string> *kept) {
    constexpr int R = 3;
    SQLHSTMT s = app_.NewStmt();
    EXPECT_NE(s, nullptr);
    if (!s) return SQL_ERROR;
    SQLINTEGER ks[R] = {};
    char vs[R][12] = {};
    SQLLEN klens[R] = {}, vlens[R] = {};
    SQLUSMALLINT status[R] = {};
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
              SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
              SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)R, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, ks, 0, klens), SQL_SUCCESS);
    EXPECT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, vs, sizeof vs[0], vlens), SQL_SUCCESS);
    EXPECT_EQ(kortest::Session::Exec(
                  s, "SELECT k, v FROM " + T() + " WHERE k BETWEEN 3 AND 5 ORDER BY k"),
              SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(ks[2], 5);
    for (int i = 0; i < R; ++i) {
      klens[i] = SQL_COLUMN_IGNORE;
      std::snprintf(vs[i], sizeof vs[i], "x%d", ks[i]);
      vlens[i] = i == 1 ? SQL_NULL_DATA : SQL_NTS;
    }
    const SQLRETURN rc = SQLSetPos(s, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
    EXPECT_TRUE(kortest::has_state(SQL_HANDLE_STMT, s, "23000"));
    // The first record is the one of the call: 01S01 (of the rowset) comes
    // first, the row's 23000 after it.
    fail_state_ = first_diag(SQL_HANDLE_STMT, s).state;
    EXPECT_EQ(status[0], SQL_ROW_UPDATED);
    EXPECT_EQ(status[1], SQL_ROW_ERROR);
    EXPECT_EQ(status[2], SQL_ROW_UPDATED);
    (*kept)[3] = "x3";
    (*kept)[5] = "x5";
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return rc;
  }

  // Ends app_'s transaction as the case says.
  void EndTransaction(End end) {
    const bool env = end == End::kEnvCommit || end == End::kEnvRollbackWorkCommit;
    const SQLSMALLINT type = env ? SQL_HANDLE_ENV : SQL_HANDLE_DBC;
    const SQLHANDLE h = env ? SQLHANDLE(app_.env) : SQLHANDLE(app_.dbc);
    switch (end) {
      case End::kCommit:
      case End::kEnvCommit:
        ASSERT_EQ(SQLEndTran(type, h, SQL_COMMIT), SQL_SUCCESS) << app_.ConnState();
        break;
      case End::kRollbackWorkCommit:
      case End::kEnvRollbackWorkCommit:
        ASSERT_EQ(SQLEndTran(type, h, SQL_ROLLBACK), SQL_SUCCESS) << app_.ConnState();
        ASSERT_EQ(app_.ExecAfterClose("INSERT INTO " + T() + " VALUES (100, 'z')"), SQL_SUCCESS)
            << app_.Diag();
        ASSERT_EQ(SQLEndTran(type, h, SQL_COMMIT), SQL_SUCCESS) << app_.ConnState();
        break;
      case End::kAutocommitOn:
        ASSERT_EQ(
            SQLSetConnectAttr(app_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0),
            SQL_SUCCESS)
            << app_.ConnState();
        break;
    }
  }

  kortest::Session app_, other_;
  std::string fail_state_;
};

// Every failure x end x (first statement of the transaction, after earlier
// work): the failing call answers as its failure says, the other
// connection reads the rows that answer and the end promise (a commit keeps
// what the answers reported done, and the earlier work; a rollback takes
// both back and the later commit keeps only the work after it), and the
// session sent its COMMIT (and ROLLBACK) each time. The lock waits are
// made by another connection holding row 13 for the session's 1-second
// wait.
TEST_P(EndTran, AFailedStatementsWorkEndsWithTheTransaction) {
  const bool undone_on_timeout = root_sql("SELECT @@innodb_rollback_on_timeout") == "1";
  ASSERT_EQ(root_sql("SELECT @@sql_mode LIKE '%STRICT_TRANS_TABLES%'"), "1")
      << "a text too long is refused only in a strict mode";
  ASSERT_NO_FATAL_FAILURE(MakeRoutine());
  for (const FailureCase &f : kFailures) {
    for (const EndCase &e : kEnds) {
      if (!e.every_failure && f.failure != Failure::kDuplicate && f.failure != Failure::kCall)
        continue;
      for (bool earlier : {false, true}) {
        SCOPED_TRACE(std::string(f.what) + "; " + e.what +
                     (earlier ? "; after earlier work" : "; first in the transaction"));
        ASSERT_NO_FATAL_FAILURE(Fill());
        ASSERT_EQ(app_.Open(Lib(), Extra()), "");
        ASSERT_EQ(app_.Exec("SET SESSION innodb_lock_wait_timeout = 1"), SQL_SUCCESS)
            << app_.Diag();
        const std::string session = app_.Value("SELECT CONNECTION_ID()");
        if (f.failure == Failure::kLockWait) {
          // Another transaction holds the row set 3 inserts.
          ASSERT_EQ(other_.Open(Lib(), Extra()), "");
          ASSERT_EQ(
              SQLSetConnectAttr(other_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS);
          ASSERT_EQ(other_.Exec("INSERT INTO " + T() + " VALUES (13, 'o')"), SQL_SUCCESS)
              << other_.Diag();
        }
        ASSERT_EQ(
            SQLSetConnectAttr(app_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
        std::map<int, std::string> rows = {{3, "c"}, {4, "d"}, {5, "e"}};
        std::map<int, std::string> work;
        if (earlier) {
          ASSERT_EQ(app_.ExecAfterClose("INSERT INTO " + T() + " VALUES (1, 'w')"), SQL_SUCCESS)
              << app_.Diag();
          work[1] = "w";
        }

        fail_state_.clear();
        const SQLRETURN rc = Fail(f, &work, undone_on_timeout);
        EXPECT_EQ(rc, f.failure == Failure::kRowset ? SQL_SUCCESS_WITH_INFO : SQL_ERROR);
        EXPECT_EQ(fail_state_, f.state);

        ASSERT_NO_FATAL_FAILURE(EndTransaction(e.end));
        if (other_.dbc) {
          ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other_.dbc, SQL_ROLLBACK), SQL_SUCCESS);
        }
        const bool rolled_back =
            e.end == End::kRollbackWorkCommit || e.end == End::kEnvRollbackWorkCommit;
        if (rolled_back) {
          rows[100] = "z";
        } else {
          for (const auto &kv : work) rows[kv.first] = kv.second;
        }
        std::string want;
        for (const auto &kv : rows)
          want += (want.empty() ? "" : " ") + std::to_string(kv.first) + ":" + kv.second;
        EXPECT_EQ(Rows(), want);
        if (e.end == End::kAutocommitOn) {
          EXPECT_EQ(Sent(session, "commit"), 0);
          EXPECT_EQ(Sent(session, "set autocommit=0"), 1);
        } else {
          EXPECT_EQ(Sent(session, "commit"), 1);
          EXPECT_EQ(Sent(session, "rollback"), rolled_back ? 1 : 0);
        }
        other_.Close();
        app_.Close();
      }
    }
  }
}

// A transaction whose only statement was a SELECT, or one whose statement
// was refused before anything reached the server (a parameter left
// unbound), ends as before: a commit answers SQL_SUCCESS (the one after
// the SELECT is sent and changes nothing); the next work commits.
TEST_P(EndTran, ATransactionOfAReadOrOfNothingSentEnds) {
  ASSERT_NO_FATAL_FAILURE(Fill());
  ASSERT_EQ(app_.Open(Lib(), Extra()), "");
  const std::string session = app_.Value("SELECT CONNECTION_ID()");
  ASSERT_EQ(SQLSetConnectAttr(app_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  ASSERT_EQ(app_.Exec("SELECT k FROM " + T() + " WHERE k = 3"), SQL_SUCCESS) << app_.Diag();
  ASSERT_EQ(SQLFetch(app_.stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, app_.dbc, SQL_COMMIT), SQL_SUCCESS) << app_.ConnState();
  EXPECT_EQ(Sent(session, "commit"), 1);

  SQLFreeStmt(app_.stmt, SQL_CLOSE);
  EXPECT_EQ(app_.Exec("INSERT INTO " + T() + " VALUES (?, 'u')"), SQL_ERROR);
  EXPECT_EQ(app_.State(), "07002");
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, app_.dbc, SQL_ROLLBACK), SQL_SUCCESS) << app_.ConnState();
  EXPECT_EQ(Sent(session, "rollback"), 0);

  ASSERT_EQ(app_.ExecAfterClose("INSERT INTO " + T() + " VALUES (6, 'f')"), SQL_SUCCESS)
      << app_.Diag();
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, app_.dbc, SQL_COMMIT), SQL_SUCCESS) << app_.ConnState();
  EXPECT_EQ(Rows(), "3:c 4:d 5:e 6:f");
  EXPECT_EQ(Sent(session, "commit"), 2);
}

// A transaction begun by SQL text under autocommit stays open when the
// application turns autocommit off: its work is the application's to end.
// START TRANSACTION, an insert, autocommit off, then SQLEndTran: a commit
// keeps the row, a rollback takes it back (and the next work commits).
TEST_P(EndTran, ATransactionBegunBySqlTextEndsOnceAutocommitIsOff) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "COMMIT" : "ROLLBACK");
    ASSERT_NO_FATAL_FAILURE(Fill());
    ASSERT_EQ(app_.Open(Lib(), Extra()), "");
    const std::string session = app_.Value("SELECT CONNECTION_ID()");
    ASSERT_EQ(app_.Exec("START TRANSACTION"), SQL_SUCCESS) << app_.Diag();
    ASSERT_EQ(app_.ExecAfterClose("INSERT INTO " + T() + " VALUES (6, 'f')"), SQL_SUCCESS)
        << app_.Diag();
    ASSERT_EQ(SQLSetConnectAttr(app_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, app_.dbc, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_SUCCESS)
        << app_.ConnState();
    EXPECT_EQ(Sent(session, commit ? "commit" : "rollback"), 1);
    EXPECT_EQ(Rows(), commit ? "3:c 4:d 5:e 6:f" : "3:c 4:d 5:e");
    ASSERT_EQ(app_.ExecAfterClose("INSERT INTO " + T() + " VALUES (7, 'g')"), SQL_SUCCESS)
        << app_.Diag();
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, app_.dbc, SQL_COMMIT), SQL_SUCCESS) << app_.ConnState();
    EXPECT_EQ(Rows(), commit ? "3:c 4:d 5:e 6:f 7:g" : "3:c 4:d 5:e 7:g");
    app_.Close();
  }
}

// The session lost in the first statement of the transaction: under manual
// commit, set 1 of an array runs, set 2 waits for a row another
// transaction holds, and the session is killed there (SQL_ERROR, 08S01
// first; set 1's work went with the session). Ending the transaction sends
// nothing to the lost session: a commit answers SQL_ERROR with 08S01 (what
// ran was not committed), a rollback SQL_SUCCESS. The next work runs in a
// new session and its commit keeps it alone.
TEST_P(EndTran, ALostSessionsTransactionEndsWithoutAStatement) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "COMMIT" : "ROLLBACK");
    ASSERT_NO_FATAL_FAILURE(Fill());
    ASSERT_EQ(app_.Open(Lib(), Extra()), "");
    ASSERT_EQ(app_.Exec("SET SESSION innodb_lock_wait_timeout = 30"), SQL_SUCCESS) << app_.Diag();
    const std::string session = app_.Value("SELECT CONNECTION_ID()");
    ASSERT_EQ(other_.Open(Lib(), Extra()), "");
    ASSERT_EQ(SQLSetConnectAttr(other_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS);
    ASSERT_EQ(other_.Exec("INSERT INTO " + T() + " VALUES (12, 'o')"), SQL_SUCCESS)
        << other_.Diag();
    ASSERT_EQ(SQLSetConnectAttr(app_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS);

    constexpr int N = 3;
    SQLINTEGER ks[N] = {11, 12, 13};
    SQLULEN processed = 99;
    SQLUSMALLINT status[N] = {99, 99, 99};
    SQLHSTMT s = app_.stmt;
    SQLFreeStmt(s, SQL_CLOSE);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(N), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(
        SQLPrepare(s, (SQLCHAR *)("INSERT INTO " + T() + " VALUES (?, 'a')").c_str(), SQL_NTS),
        SQL_SUCCESS)
        << app_.Diag();
    ASSERT_EQ(
        SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ks, 0, nullptr),
        SQL_SUCCESS);
    SQLRETURN rc = SQL_SUCCESS;
    std::thread array([&] { rc = SQLExecute(s); });
    // The server refreshes what INNODB_TRX shows only when it was not read
    // for a tenth of a second: it is read less often than that.
    bool waited = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !waited && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      waited = root_sql(
                   "SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE trx_state = "
                   "'LOCK WAIT' AND trx_mysql_thread_id = " +
                   session) == "1";
    }
    EXPECT_TRUE(waited) << "set 2 never waited for row 12";
    kortest::kill_session(session);
    array.join();
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(app_.State(), "08S01") << app_.Diag();
    EXPECT_EQ(processed, 2u);
    EXPECT_EQ(status[0], SQL_PARAM_ERROR);
    EXPECT_EQ(status[1], SQL_PARAM_ERROR);
    EXPECT_EQ(status[2], SQL_PARAM_UNUSED);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other_.dbc, SQL_ROLLBACK), SQL_SUCCESS);

    if (commit) {
      EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, app_.dbc, SQL_COMMIT), SQL_ERROR);
      EXPECT_EQ(app_.ConnState(), "08S01");
    } else {
      EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, app_.dbc, SQL_ROLLBACK), SQL_SUCCESS)
          << app_.ConnState();
    }
    EXPECT_EQ(Sent(session, "commit"), 0);
    EXPECT_EQ(Sent(session, "rollback"), 0);
    EXPECT_EQ(Rows(), "3:c 4:d 5:e");

    SQLFreeStmt(s, SQL_RESET_PARAMS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0),
              SQL_SUCCESS);
    ASSERT_EQ(app_.ExecAfterClose("INSERT INTO " + T() + " VALUES (100, 'z')"), SQL_SUCCESS)
        << app_.Diag();
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, app_.dbc, SQL_COMMIT), SQL_SUCCESS) << app_.ConnState();
    EXPECT_EQ(Rows(), "3:c 4:d 5:e 100:z");
    other_.Close();
    app_.Close();
  }
}

}  // namespace

// A session the server ends (KILL from another connection) ends only its
// own transaction, and a lost transaction is reported once. Where the
// session ends: idle before the transaction's first statement, after a
// statement that worked, after one that failed; what comes first after
// it: a statement without and with markers (it meets the loss: 08S01,
// nothing sent), a COMMIT (08S01 with nothing committed when the session
// held work, else nothing to do), a ROLLBACK (the server undid the work:
// success), turning autocommit on (it would commit: 08S01 when work was
// lost, the mode kept; else success, the mode taking effect in the new
// session); then the next transaction, ended by a COMMIT or a ROLLBACK.
// Work done entirely in the new session after the application was told
// commits and rolls back as any other; work done after a statement met the
// loss belongs to the lost transaction as far as the application knows, so
// its commit fails (the loss is told there) and keeps nothing. Another
// connection reads exactly the rows promised.
TEST_P(EndTran, ALostSessionEndsOnlyItsOwnTransaction) {
  enum class Where { kIdle, kAfterWork, kAfterFailure };
  enum class First { kStatement, kStatementWithMarkers, kCommit, kRollback, kAutocommitOn };
  const struct {
    const char *what;
    Where where;
  } wheres[] = {{"idle before the first statement", Where::kIdle},
                {"after work", Where::kAfterWork},
                {"after a failed statement", Where::kAfterFailure}};
  const struct {
    const char *what;
    First first;
  } firsts[] = {{"a statement", First::kStatement},
                {"a statement with markers", First::kStatementWithMarkers},
                {"COMMIT", First::kCommit},
                {"ROLLBACK", First::kRollback},
                {"autocommit on", First::kAutocommitOn}};
  ASSERT_NO_FATAL_FAILURE(Fill());
  for (const auto &where : wheres) {
    for (const auto &first : firsts) {
      for (bool commit : {true, false}) {
        SCOPED_TRACE(std::string(where.what) + ", then " + first.what + ", then " +
                     (commit ? "COMMIT" : "ROLLBACK"));
        ASSERT_EQ(root_sql("DELETE FROM " + T() + " WHERE k > 5"), "");
        ASSERT_EQ(app_.Open(Lib(), Extra()), "");
        ASSERT_EQ(
            SQLSetConnectAttr(app_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
        const std::string session = app_.Value("SELECT CONNECTION_ID()");
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, app_.dbc, SQL_COMMIT), SQL_SUCCESS);
        const bool work = where.where != Where::kIdle;
        if (where.where == Where::kAfterWork) {
          ASSERT_EQ(app_.ExecAfterClose("INSERT INTO " + T() + " VALUES (6, 'w')"), SQL_SUCCESS)
              << app_.Diag();
        } else if (where.where == Where::kAfterFailure) {
          ASSERT_EQ(app_.ExecAfterClose("INSERT INTO " + T() + " VALUES (3, 'f')"), SQL_ERROR);
          ASSERT_EQ(app_.State(), "23000");
        }
        kortest::kill_session(session);

        // The first call after the loss.
        SQLRETURN rc = SQL_SUCCESS;
        SQLINTEGER seven = 7;
        SQLFreeStmt(app_.stmt, SQL_CLOSE);
        switch (first.first) {
          case First::kStatement: rc = app_.Exec("INSERT INTO " + T() + " VALUES (7, 'x')"); break;
          case First::kStatementWithMarkers:
            SQLBindParameter(app_.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &seven,
                             0, nullptr);
            rc = app_.Exec("INSERT INTO " + T() + " VALUES (?, 'x')");
            break;
          case First::kCommit: rc = SQLEndTran(SQL_HANDLE_DBC, app_.dbc, SQL_COMMIT); break;
          case First::kRollback: rc = SQLEndTran(SQL_HANDLE_DBC, app_.dbc, SQL_ROLLBACK); break;
          case First::kAutocommitOn:
            rc = SQLSetConnectAttr(app_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
            break;
        }
        const bool statement =
            first.first == First::kStatement || first.first == First::kStatementWithMarkers;
        const bool ends_lost =
            work && (first.first == First::kCommit || first.first == First::kAutocommitOn);
        if (statement) {
          EXPECT_EQ(rc, SQL_ERROR);
          const kortest::Diag d = app_.Diag();
          EXPECT_EQ(d.state, "08S01") << d;
          EXPECT_NE(d.text.find("the server ended the session"), std::string::npos) << d;
        } else if (ends_lost) {
          EXPECT_EQ(rc, SQL_ERROR);
          const kortest::Diag d = first_diag(SQL_HANDLE_DBC, app_.dbc);
          EXPECT_EQ(d.state, "08S01") << d;
          EXPECT_NE(d.text.find("nothing was committed"), std::string::npos) << d;
        } else {
          EXPECT_EQ(rc, SQL_SUCCESS) << app_.ConnState();
        }
        SQLFreeStmt(app_.stmt, SQL_RESET_PARAMS);
        SQLUINTEGER mode = 99;
        SQLGetConnectAttr(app_.dbc, SQL_ATTR_AUTOCOMMIT, &mode, 0, nullptr);
        const bool turned_on = first.first == First::kAutocommitOn && !ends_lost;
        EXPECT_EQ(mode, turned_on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF);
        EXPECT_EQ(Rows(), "3:c 4:d 5:e");
        if (turned_on) {
          ASSERT_EQ(
              SQLSetConnectAttr(app_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS)
              << app_.ConnState();
        }

        // The next transaction. A COMMIT or ROLLBACK with nothing to end
        // did not meet the loss: its first statement does.
        const std::string eight = "INSERT INTO " + T() + " VALUES (8, 'n')";
        rc = app_.ExecAfterClose(eight);
        if (!work && (first.first == First::kCommit || first.first == First::kRollback)) {
          EXPECT_EQ(rc, SQL_ERROR);
          EXPECT_EQ(app_.State(), "08S01");
          rc = app_.ExecAfterClose(eight);
        }
        ASSERT_EQ(rc, SQL_SUCCESS) << app_.Diag();
        // After a statement met the loss, the application has not ended the
        // lost transaction yet: this commit is where it is told.
        const bool told_now = work && statement && commit;
        rc = SQLEndTran(SQL_HANDLE_DBC, app_.dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
        if (told_now) {
          EXPECT_EQ(rc, SQL_ERROR);
          EXPECT_EQ(app_.ConnState(), "08S01");
        } else {
          EXPECT_EQ(rc, SQL_SUCCESS) << app_.ConnState();
        }
        const bool stored = commit && !told_now;
        EXPECT_EQ(Rows(), stored ? "3:c 4:d 5:e 8:n" : "3:c 4:d 5:e");
        // And the one after it is an ordinary transaction in any case.
        ASSERT_EQ(app_.ExecAfterClose("INSERT INTO " + T() + " VALUES (9, 'm')"), SQL_SUCCESS)
            << app_.Diag();
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, app_.dbc, SQL_COMMIT), SQL_SUCCESS)
            << app_.ConnState();
        EXPECT_EQ(Rows(), stored ? "3:c 4:d 5:e 8:n 9:m" : "3:c 4:d 5:e 9:m");
        app_.Close();
      }
    }
  }
}

// A data source without transactions (NOTRANSACT, also with NOAC asking
// for manual commit) says so and stays in autocommit mode: SQL_TXN_CAPABLE
// is SQL_TC_NONE, autocommit reads on and a request to turn it off is
// answered 01S02 with autocommit kept on, a commit succeeds with nothing to
// do and a rollback, which could undo nothing, is refused (HYC00). Each
// statement was committed by itself; no transaction statement is sent.
TEST_P(EndTran, ADataSourceWithoutTransactionsSaysSo) {
  for (const char *more : {"NOTRANSACT=1", "NOTRANSACT=1;NOAC=1"}) {
    SCOPED_TRACE(more);
    ASSERT_NO_FATAL_FAILURE(Fill());
    std::string extra = Extra();
    extra += (extra.empty() ? "" : ";") + std::string(more);
    ASSERT_EQ(app_.Open(Lib(), extra), "");
    const std::string session = app_.Value("SELECT CONNECTION_ID()");
    SQLUSMALLINT capable = 99;
    ASSERT_EQ(SQLGetInfo(app_.dbc, SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(capable, SQL_TC_NONE);
    SQLUINTEGER mode = 99;
    ASSERT_EQ(SQLGetConnectAttr(app_.dbc, SQL_ATTR_AUTOCOMMIT, &mode, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(mode, SQL_AUTOCOMMIT_ON);
    EXPECT_EQ(SQLSetConnectAttr(app_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(app_.ConnState(), "01S02");
    ASSERT_EQ(SQLGetConnectAttr(app_.dbc, SQL_ATTR_AUTOCOMMIT, &mode, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(mode, SQL_AUTOCOMMIT_ON);
    EXPECT_EQ(SQLSetConnectAttr(app_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0),
              SQL_SUCCESS);

    ASSERT_EQ(app_.ExecAfterClose("INSERT INTO " + T() + " VALUES (6, 'n')"), SQL_SUCCESS)
        << app_.Diag();
    EXPECT_EQ(Rows(), "3:c 4:d 5:e 6:n");  // committed by itself
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, app_.dbc, SQL_ROLLBACK), SQL_ERROR);
    EXPECT_EQ(app_.ConnState(), "HYC00");
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, app_.dbc, SQL_COMMIT), SQL_SUCCESS) << app_.ConnState();
    EXPECT_EQ(Rows(), "3:c 4:d 5:e 6:n");

    // The cursor library's changes of several rows on a table whose engine
    // has transactions send none of their own either.
    SQLHSTMT cur = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, app_.dbc, &cur), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(cur, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(cur, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(cur, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS);
    SQLINTEGER k[2] = {0, 0};
    char v[2][8] = {};
    SQLLEN kn[2] = {0, 0}, vn[2] = {0, 0};
    ASSERT_EQ(SQLBindCol(cur, 1, SQL_C_SLONG, k, 0, kn), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(cur, 2, SQL_C_CHAR, v, sizeof v[0], vn), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
        cur, (SQLCHAR *)("SELECT k, v FROM " + T() + " ORDER BY k").c_str(), SQL_NTS)))
        << kortest::first_diag(SQL_HANDLE_STMT, cur).text;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(cur, SQL_FETCH_NEXT, 0)));
    std::strcpy(v[0], "x");
    std::strcpy(v[1], "y");
    vn[0] = vn[1] = SQL_NTS;
    EXPECT_EQ(SQLSetPos(cur, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
        << kortest::first_diag(SQL_HANDLE_STMT, cur).text;
    SQLFreeHandle(SQL_HANDLE_STMT, cur);
    EXPECT_EQ(Rows(), "3:x 4:y 5:e 6:n");

    std::istringstream lines(kortest::session_queries(session));
    for (std::string line; std::getline(lines, line);) {
      std::string upper = line;
      for (char &ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      for (const char *sent :
           {"COMMIT", "ROLLBACK", "AUTOCOMMIT", "START TRANSACTION", "SAVEPOINT"})
        EXPECT_EQ(upper.find(sent), std::string::npos) << line;
    }
    app_.Close();
  }
}

INSTANTIATE_TEST_SUITE_P(LibsModes, EndTran,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kModes)),
                         kortest::ParamName());
