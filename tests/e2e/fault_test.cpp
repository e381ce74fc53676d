// Lost and damaged connections, through unixODBC, for both libraries: a
// proxy between the driver and the test server closes, truncates or
// corrupts the traffic at chosen frames. The call in flight must fail with
// a diagnostic (08S01 with a text for a lost connection), never hang or
// crash; the handles must free afterwards and a later connection must work.
// Where the driver reconnects, the new session must look like the old one
// (autocommit, character set, database, isolation) and a transaction that
// was open must never be half-committed.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "deadline.h"
#include "diag.h"
#include "fault_proxy.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::FaultProxy;
using kortest::root_sql;

using kortest::Diag;
using kortest::first_diag;
using kortest::Session;

// The cases of a test table print their names in failures.
struct FaultCase {
  const char *name;
  FaultProxy::Fault fault;
};

FaultProxy::Fault make(FaultProxy::Dir dir, int skip, FaultProxy::Action a, size_t keep = 0,
                       size_t offset = 0, std::string bytes = "") {
  FaultProxy::Fault f;
  f.dir = dir;
  f.skip = skip;
  f.action = a;
  f.keep = keep;
  f.offset = offset;
  f.bytes = std::move(bytes);
  return f;
}

constexpr auto kUp = FaultProxy::kUp;
constexpr auto kDown = FaultProxy::kDown;

class Fault : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    const auto &s = kortest::server();
    // State rows written from the driver's sessions: a non-transactional
    // table, so a row is visible at once whatever the session's autocommit.
    root_sql(
        "CREATE TABLE IF NOT EXISTS kortest.rely_state (tag VARCHAR(64), conn BIGINT, "
        "cs_client VARCHAR(32), cs_results VARCHAR(32), autocommit INT, db VARCHAR(64), "
        "iso VARCHAR(32)) ENGINE=MyISAM");
    root_sql("CREATE TABLE IF NOT EXISTS kortest.rely_txn (tag VARCHAR(64), n INT) ENGINE=InnoDB");
    root_sql("CREATE DATABASE IF NOT EXISTS kortest_rely");
    root_sql("CREATE TABLE IF NOT EXISTS kortest_rely.only_here (a INT)");
    for (const char *host : {"%", "localhost", "127.0.0.1"})
      root_sql("GRANT ALL ON kortest_rely.* TO '" + s.user + "'@'" + host + "'");
  }
  void SetUp() override {
    proxy_ = std::make_unique<FaultProxy>(kortest::server().host,
                                          static_cast<uint16_t>(std::stoi(kortest::server().port)));
    ASSERT_EQ(db_.Alloc(), "");
  }
  void TearDown() override {
    // Whatever the fault did, the handles free (checked here, so the
    // session has nothing left to free).
    if (dbc_) {
      SQLDisconnect(dbc_);
      EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc_), SQL_SUCCESS);
      dbc_ = nullptr;
    }
    if (env_) {
      EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env_), SQL_SUCCESS);
      env_ = nullptr;
    }
    proxy_.reset();
  }

  // The connect string through the proxy (or straight to the server).
  std::string ConnStr(bool via_proxy, const std::string &extra = "") {
    const auto &s = kortest::server();
    std::string cs = "DRIVER={" + GetParam().driver + "};HOST=127.0.0.1;PORT=" +
                     (via_proxy ? std::to_string(proxy_->port()) : s.port) + ";UID=" + s.user +
                     ";PWD={" + s.password + "};DATABASE=" + s.database;
    if (!extra.empty()) cs += ";" + extra;
    return cs;
  }
  SQLRETURN DriverConnect(SQLHDBC dbc, const std::string &cs) {
    SQLCHAR out[1024];
    SQLSMALLINT len = 0;
    return SQLDriverConnect(dbc, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, out, sizeof out, &len,
                            SQL_DRIVER_NOPROMPT);
  }
  void Connect(const std::string &extra = "") {
    ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect(dbc_, ConnStr(true, extra))))
        << first_diag(SQL_HANDLE_DBC, dbc_);
  }
  SQLHSTMT NewStmt() {
    SQLHSTMT s = db_.NewStmt();
    EXPECT_NE(s, nullptr) << first_diag(SQL_HANDLE_DBC, dbc_);
    return s;
  }
  // A lost connection: SQL_ERROR, 08S01 and a text that says so.
  static void ExpectLost(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char *what) {
    EXPECT_EQ(rc, SQL_ERROR) << what;
    Diag d = first_diag(type, h);
    EXPECT_EQ(d.state, "08S01") << what << ": " << d;
    EXPECT_GT(d.text.size(), 20u) << what << ": " << d;
  }
  // A fresh connection straight to the server works, and so does one
  // through the (now harmless) proxy.
  void ExpectLaterConnectionsWork() {
    proxy_->disarm();
    for (bool via : {false, true}) {
      SQLHDBC d = nullptr;
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &d), SQL_SUCCESS);
      ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect(d, ConnStr(via)))) << first_diag(SQL_HANDLE_DBC, d);
      SQLHSTMT s = nullptr;
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, d, &s), SQL_SUCCESS);
      EXPECT_EQ(Session::Exec(s, "SELECT 1"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
      EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
      EXPECT_EQ(SQLDisconnect(d), SQL_SUCCESS);
      EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, d), SQL_SUCCESS);
    }
  }
  // Writes the session's state under tag into kortest.rely_state.
  SQLRETURN RecordState(SQLHSTMT s, const std::string &tag) {
    return Session::Exec(s,
                         "INSERT INTO kortest.rely_state VALUES ('" + tag +
                             "', CONNECTION_ID(), @@character_set_client, @@character_set_results, "
                             "@@autocommit, DATABASE(), @@tx_isolation)");
  }
  std::string Tag(const char *what) {
    static int counter = 0;
    return std::string(what) + "_" + GetParam().name + "_" + std::to_string(getpid()) + "_" +
           std::to_string(++counter);
  }

  std::unique_ptr<FaultProxy> proxy_;
  Session db_;  // the handles below are its own; connected through the proxy
  SQLHENV &env_ = db_.env;
  SQLHDBC &dbc_ = db_.dbc;
};

// Faults while the connection is being made: the greeting, the login
// packet, the login reply and the session set-up that follows.
TEST_P(Fault, ConnectFailsCleanlyWhateverBreaksDuringLogin) {
  const std::vector<FaultCase> cases = {
      {"greeting cut short", make(kDown, 0, FaultProxy::kClose, 12)},
      {"greeting before its first byte", make(kDown, 0, FaultProxy::kClose, 0)},
      {"greeting truncated", make(kDown, 0, FaultProxy::kTruncate, 20)},
      {"greeting with a wrong sequence number", make(kDown, 0, FaultProxy::kWrongSeq)},
      {"login packet cut short", make(kUp, 0, FaultProxy::kClose, 30)},
      {"login reply cut short", make(kDown, 1, FaultProxy::kClose, 5)},
      {"login reply with a wrong sequence number", make(kDown, 1, FaultProxy::kWrongSeq)},
      {"login reply turned into a column count",
       make(kDown, 1, FaultProxy::kCorrupt, 0, 0, "\x05")},
      {"first set-up reply lost", make(kDown, 2, FaultProxy::kClose, 0)},
      {"second set-up reply cut short", make(kDown, 3, FaultProxy::kClose, 6)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    kortest::Deadline deadline(60, c.name);
    proxy_->arm(c.fault);
    SQLRETURN rc = DriverConnect(dbc_, ConnStr(true));
    if (!proxy_->fired()) {
      // The session set-up sent fewer commands than this case counts on.
      if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc_);
      continue;
    }
    EXPECT_EQ(rc, SQL_ERROR);
    Diag d = first_diag(SQL_HANDLE_DBC, dbc_);
    EXPECT_TRUE(d.state == "08S01" || d.state == "08001") << d;
    EXPECT_FALSE(d.text.empty());
    if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc_);
  }
  ExpectLaterConnectionsWork();
}

// Faults in the reply to a query: column count, column definitions, rows.
TEST_P(Fault, QueryFailsWithLostConnectionAndTheNextCommandReconnects) {
  // Reply frames of the query below: 0 column count, 1-3 definitions, 4 end
  // of definitions, 5 the row, 6 end of rows.
  const std::vector<FaultCase> lost = {
      {"closed before the reply", make(kDown, 0, FaultProxy::kClose, 0)},
      {"column count cut short", make(kDown, 0, FaultProxy::kClose, 4)},
      {"closed between definitions", make(kDown, 2, FaultProxy::kClose, 0)},
      {"definition cut short", make(kDown, 2, FaultProxy::kClose, 9)},
      {"definition with a wrong sequence number", make(kDown, 2, FaultProxy::kWrongSeq)},
      {"end of definitions lost", make(kDown, 4, FaultProxy::kClose, 2)},
      {"query packet cut short", make(kUp, 0, FaultProxy::kClose, 6)},
      // Five columns announced, three definitions follow.
      {"column count too high", make(kDown, 0, FaultProxy::kCorrupt, 0, 0, "\x05")},
  };
  Connect();
  SQLHSTMT s = NewStmt();
  for (const auto &c : lost) {
    SCOPED_TRACE(c.name);
    kortest::Deadline deadline(60, c.name);
    proxy_->arm(c.fault);
    ExpectLost(Session::Exec(s, "SELECT 1 AS a, 'x' AS b, 3 AS c"), SQL_HANDLE_STMT, s, c.name);
    EXPECT_TRUE(proxy_->fired());
    proxy_->disarm();
    // Not in a transaction: the next command reconnects and runs.
    EXPECT_EQ(Session::Exec(s, "SELECT 2"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
  }
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
  ExpectLaterConnectionsWork();
}

// Damaged but well-framed replies: the driver may take the reply or refuse
// it, but never crashes, and whatever it answers leaves the handles usable.
TEST_P(Fault, DamagedRepliesNeverCrash) {
  const std::vector<FaultCase> damaged = {
      {"definition truncated to 5 bytes", make(kDown, 1, FaultProxy::kTruncate, 5)},
      {"definition truncated to 1 byte", make(kDown, 2, FaultProxy::kTruncate, 1)},
      {"definition with a huge name length",
       make(kDown, 1, FaultProxy::kCorrupt, 4, 4, "\xfc\xff\xff")},
      {"definition with an 8-byte length",
       make(kDown, 3, FaultProxy::kCorrupt, 0, 0, "\xfe\xff\xff\xff\xff")},
      {"column count as an 8-byte integer", make(kDown, 0, FaultProxy::kCorrupt, 0, 0, "\xfe")},
      {"column count as a NULL marker", make(kDown, 0, FaultProxy::kCorrupt, 0, 0, "\xfb")},
      {"empty column count", make(kDown, 0, FaultProxy::kTruncate, 0)},
      {"end of definitions truncated", make(kDown, 4, FaultProxy::kTruncate, 1)},
      {"row truncated", make(kDown, 5, FaultProxy::kTruncate, 2)},
      {"error packet without text", make(kDown, 0, FaultProxy::kCorrupt, 0, 0, "\xff\x01")},
  };
  Connect();
  for (const auto &c : damaged) {
    SCOPED_TRACE(c.name);
    kortest::Deadline deadline(60, c.name);
    SQLHSTMT s = NewStmt();
    proxy_->arm(c.fault);
    SQLRETURN rc = Session::Exec(s, "SELECT 1 AS a, 'x' AS b, 3 AS c");
    if (rc == SQL_ERROR) {
      Diag d = first_diag(SQL_HANDLE_STMT, s);
      EXPECT_FALSE(d.state.empty()) << c.name;
      EXPECT_FALSE(d.text.empty()) << c.name;
    }
    SQLSMALLINT cols = 0;
    SQLNumResultCols(s, &cols);
    SQLFreeStmt(s, SQL_CLOSE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
    proxy_->disarm();
    // The connection recovers: at worst one more failure, then a reconnect.
    SQLHSTMT t = NewStmt();
    if (Session::Exec(t, "SELECT 3") != SQL_SUCCESS) {
      EXPECT_EQ(Session::Exec(t, "SELECT 3"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, t);
    }
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, t), SQL_SUCCESS);
  }
  ExpectLaterConnectionsWork();
}

// A connection lost in the middle of a large result's rows: reading on
// must report the loss, never end the rows quietly.
TEST_P(Fault, LostInTheMiddleOfTheRows) {
  kortest::Deadline deadline(120, "lost mid-row");
  Connect();
  SQLHSTMT s = NewStmt();
  // Reply frames: count, 2 definitions, end, then the rows: 3000 rows pass
  // whole and the fault cuts row 3001 in half.
  proxy_->arm(make(kDown, 4 + 3000, FaultProxy::kClose, 8));
  ASSERT_EQ(Session::Exec(s, "SELECT seq, REPEAT('r', 200) AS pad FROM seq_1_to_20000"),
            SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s);
  SQLRETURN rc = SQLFetch(s);
  long rows = 0;
  while (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
    ++rows;
    rc = SQLFetch(s);
  }
  EXPECT_LE(rows, 3000);
  ExpectLost(rc, SQL_HANDLE_STMT, s, "fetch over lost rows");
  EXPECT_TRUE(proxy_->fired());
  proxy_->disarm();
  SQLFreeStmt(s, SQL_CLOSE);
  EXPECT_EQ(Session::Exec(s, "SELECT 4"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
  ExpectLaterConnectionsWork();
}

// Server-side prepared statements: the prepare reply and the execute reply.
TEST_P(Fault, LostDuringPrepareOrExecuteOfAServerPreparedStatement) {
  struct Case {
    const char *name;
    bool at_execute;
    FaultProxy::Fault fault;
  };
  // Prepare reply: 0 the statement's OK, 1-2 the column definitions, 3 end.
  // Execute reply: 0 count, 1-2 definitions, 3 end, 4 the row, 5 end.
  const std::vector<Case> cases = {
      {"prepare reply cut short", false, make(kDown, 0, FaultProxy::kClose, 7)},
      {"prepare reply: definition cut short", false, make(kDown, 1, FaultProxy::kClose, 10)},
      {"prepare reply: wrong sequence number", false, make(kDown, 2, FaultProxy::kWrongSeq)},
      {"prepare packet cut short", false, make(kUp, 0, FaultProxy::kClose, 5)},
      {"execute reply: definition cut short", true, make(kDown, 2, FaultProxy::kClose, 10)},
      {"execute reply: wrong sequence number", true, make(kDown, 1, FaultProxy::kWrongSeq)},
      {"execute packet cut short", true, make(kUp, 0, FaultProxy::kClose, 6)},
  };
  Connect("PREPAREMODE=Full");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    kortest::Deadline deadline(60, c.name);
    SQLHSTMT s = NewStmt();
    const SQLCHAR *sql = (const SQLCHAR *)"SELECT 1 AS a, 'two' AS b";
    if (!c.at_execute) {
      proxy_->arm(c.fault);
      ExpectLost(SQLPrepare(s, (SQLCHAR *)sql, SQL_NTS), SQL_HANDLE_STMT, s, c.name);
    } else {
      ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)sql, SQL_NTS), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s);
      proxy_->arm(c.fault);
      ExpectLost(SQLExecute(s), SQL_HANDLE_STMT, s, c.name);
    }
    EXPECT_TRUE(proxy_->fired());
    proxy_->disarm();
    // The statement prepares and runs again on a new session.
    EXPECT_EQ(SQLPrepare(s, (SQLCHAR *)sql, SQL_NTS), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(SQLExecute(s), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    SQLFreeStmt(s, SQL_CLOSE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
  }
  ExpectLaterConnectionsWork();
}

// A session the server ends while the connection is idle: the command
// that finds it fails, and the one after it runs in a new session set up
// like the old one.
TEST_P(Fault, ReconnectRestoresTheSession) {
  kortest::Deadline deadline(60, "reconnect restores the session");
  Connect();
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)SQL_TXN_SERIALIZABLE, 0),
            SQL_SUCCESS)
      << first_diag(SQL_HANDLE_DBC, dbc_);
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "kortest_rely", SQL_NTS),
            SQL_SUCCESS)
      << first_diag(SQL_HANDLE_DBC, dbc_);
  SQLHSTMT s = NewStmt();
  const std::string before = Tag("before"), after = Tag("after");
  ASSERT_EQ(RecordState(s, before), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);

  proxy_->drop_all();
  usleep(100 * 1000);  // let the close reach the driver's socket
  ExpectLost(RecordState(s, after), SQL_HANDLE_STMT, s, "the command that finds the loss");
  ASSERT_EQ(RecordState(s, after), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
  EXPECT_EQ(proxy_->accepted(), 2);
  // The database chosen through the attribute is the current one again.
  EXPECT_EQ(Session::Exec(s, "SELECT a FROM only_here"), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s);
  SQLFreeStmt(s, SQL_CLOSE);
  SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);

  const std::string cols = "cs_client, cs_results, autocommit, db, iso";
  std::string was =
      root_sql("SELECT " + cols + " FROM kortest.rely_state WHERE tag='" + before + "'");
  std::string now =
      root_sql("SELECT " + cols + " FROM kortest.rely_state WHERE tag='" + after + "'");
  EXPECT_EQ(was, now);
  EXPECT_NE(was.find("kortest_rely"), std::string::npos) << was;
  EXPECT_NE(was.find("SERIALIZABLE"), std::string::npos) << was;
  EXPECT_NE(root_sql("SELECT conn FROM kortest.rely_state WHERE tag='" + before + "'"),
            root_sql("SELECT conn FROM kortest.rely_state WHERE tag='" + after + "'"));
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
}

// With autocommit off and work pending, a lost session is reported, not
// replaced silently: the rest of the transaction must not be committed on
// its own in a new session, so the commit that ends it fails.
TEST_P(Fault, LostTransactionIsNeverHalfCommitted) {
  kortest::Deadline deadline(60, "lost transaction");
  Connect();
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  SQLHSTMT s = NewStmt();
  const std::string tag = Tag("txn");
  auto insert = [&](int n) {
    return Session::Exec(
        s, "INSERT INTO kortest.rely_txn VALUES ('" + tag + "', " + std::to_string(n) + ")");
  };
  ASSERT_EQ(insert(1), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);

  // Lost while idle between two statements of the transaction.
  proxy_->drop_all();
  usleep(100 * 1000);
  ExpectLost(insert(2), SQL_HANDLE_STMT, s, "insert after the session was lost");
  // The next statement runs in a new session; the commit fails and takes it
  // back, since the transaction it belongs to has lost row 1.
  ASSERT_EQ(insert(3), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
  ExpectLost(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_HANDLE_DBC, dbc_, "commit");
  EXPECT_EQ(root_sql("SELECT COUNT(*) FROM kortest.rely_txn WHERE tag='" + tag + "'"), "0");
  // A transaction begun afresh commits.
  ASSERT_EQ(insert(4), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);

  // Lost in the middle of a reply inside a transaction: the same.
  ASSERT_EQ(insert(5), SQL_SUCCESS);
  proxy_->arm(make(kDown, 0, FaultProxy::kClose, 3));
  ExpectLost(insert(6), SQL_HANDLE_STMT, s, "insert whose reply was lost");
  proxy_->disarm();
  ASSERT_EQ(insert(7), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
  ExpectLost(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_HANDLE_DBC, dbc_, "commit");
  ASSERT_EQ(insert(8), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  // Row 6 may have reached the server before its reply was lost, but it was
  // never committed: only the rows of transactions that committed remain.
  EXPECT_EQ(
      root_sql("SELECT GROUP_CONCAT(n ORDER BY n) FROM kortest.rely_txn WHERE tag='" + tag + "'"),
      "4,8");
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
}

// A call of a routine with an output value whose reply is damaged after
// the CALL reached the server (its result's column description cut short),
// first in a transaction under manual commit: the routine's INSERT ran, so
// the commit that follows either commits it or fails; it never answers
// success while the row is gone.
TEST_P(Fault, ARoutineWhoseReplyIsDamagedBelongsToTheTransaction) {
  kortest::Deadline deadline(60, "damaged call reply");
  ASSERT_EQ(root_sql("DELIMITER //\nCREATE PROCEDURE IF NOT EXISTS kortest.rely_proc(IN t "
                     "VARCHAR(64), OUT o INT) BEGIN INSERT INTO kortest.rely_txn VALUES (t, 1); "
                     "SELECT 1 AS a; SET o = 2; END //\nDELIMITER ;"),
            "");
  struct Case {
    const char *name;
    FaultProxy::Fault fault;
  } cases[] = {
      // The column count passes; the column's description is damaged.
      {"description cut short", make(kDown, 1, FaultProxy::kTruncate, 2)},
      {"description out of sequence", make(kDown, 1, FaultProxy::kWrongSeq)},
      {"link lost in the description", make(kDown, 1, FaultProxy::kClose, 8)},
      {"column count out of sequence", make(kDown, 0, FaultProxy::kWrongSeq)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS);
    SQLHSTMT s = NewStmt();
    const std::string tag = Tag("call");
    SQLLEN tag_len = SQLLEN(tag.size()), out_len = 0;
    SQLINTEGER out = 0;
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 64, 0,
                               (SQLPOINTER)tag.c_str(), 0, &tag_len),
              SQL_SUCCESS);
    ASSERT_EQ(
        SQLBindParameter(s, 2, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &out, 0, &out_len),
        SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)"{CALL kortest.rely_proc(?, ?)}", SQL_NTS), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s);
    proxy_->arm(c.fault);
    const SQLRETURN exec = SQLExecute(s);
    const Diag why = first_diag(SQL_HANDLE_STMT, s);
    EXPECT_TRUE(proxy_->fired());
    proxy_->disarm();
    SQLFreeStmt(s, SQL_CLOSE);
    const SQLRETURN commit = SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
    const std::string rows =
        root_sql("SELECT COUNT(*) FROM kortest.rely_txn WHERE tag='" + tag + "'");
    EXPECT_EQ(SQL_SUCCEEDED(commit), rows == "1")
        << "execute " << exec << " (" << why << "), commit " << commit << " ("
        << first_diag(SQL_HANDLE_DBC, dbc_) << "), rows " << rows;
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
    SQLDisconnect(dbc_);
  }
}

// A slow server, and one whose bytes arrive a few at a time: framing holds.
TEST_P(Fault, SlowAndFragmentedRepliesAreReadWhole) {
  kortest::Deadline deadline(120, "slow and fragmented");
  proxy_->set_delay(kDown, 1, 3);
  Connect();
  SQLHSTMT s = NewStmt();
  ASSERT_EQ(Session::Exec(s, "SELECT 'abcdefghijklmnopqrstuvwxyz' AS a, 2 AS b, NULL AS c"),
            SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s);
  SQLSMALLINT cols = 0;
  ASSERT_EQ(SQLNumResultCols(s, &cols), SQL_SUCCESS);
  EXPECT_EQ(cols, 3);
  SQLCHAR name[64];
  SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  ASSERT_EQ(SQLDescribeCol(s, 1, name, sizeof name, &len, &type, &size, &digits, &nullable),
            SQL_SUCCESS);
  EXPECT_STREQ((const char *)name, "a");
  SQLFreeStmt(s, SQL_CLOSE);
  proxy_->set_delay(kDown, 0, 0);
  proxy_->set_delay(kUp, 20, 0);
  EXPECT_EQ(Session::Exec(s, "SELECT 5"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Libs, Fault, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
