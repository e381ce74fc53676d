// The connection and its end, through unixODBC, for both libraries:
// - every call that needs the server fails with 08S01 and the cause when
//   the connection is gone (the session killed from another connection,
//   the server stopped), never with a syntax error or a general error;
// - a statement the server interrupts keeps the server's own state and text;
// - SQLDisconnect ends the session the protocol's way (COM_QUIT), so the
//   server counts no aborted client and logs no aborted connection;
// - the driver writes nothing to the application's standard error unless a
//   trace asks for it: what the application must know is in diagnostics;
// - an unknown CHARSET of the ANSI library is named in the diagnostic.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "child_run.h"
#include "deadline.h"
#include "diag.h"
#include "fault_proxy.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::Diag;
using kortest::DriverLib;
using kortest::first_diag;
using kortest::root_sql;
using kortest::Session;

const kortest::ProtocolMode kModes[] = {{"prepared", ""}, {"text", "PREPAREMODE=None"}};

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// The session id of a connection, through a statement of its own.
std::string session_id(Session &db) { return db.Value("SELECT CONNECTION_ID()"); }

// Waits until the server has let a session go; false after 10 s.
bool session_gone(const std::string &id) {
  for (int i = 0; i < 2000; ++i) {
    if (root_sql("SELECT COUNT(*) FROM information_schema.processlist WHERE id=" + id) == "0")
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Runs call while another connection sends kill (e.g. "KILL QUERY 12") as
// soon as the session runs a statement whose text is like running (a LIKE
// pattern; by default one with SLEEP); the call's result.
SQLRETURN run_killed(const std::string &id, const std::string &kill,
                     const std::function<SQLRETURN()> &call,
                     const std::string &running = "%SLEEP(%") {
  std::thread killer([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      if (root_sql("SELECT COUNT(*) FROM information_schema.processlist WHERE id=" + id +
                   " AND info LIKE '" + running + "'") == "1") {
        root_sql(kill);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  SQLRETURN rc = call();
  killer.join();
  return rc;
}

// ---------------------------------------------------------------------------
// A gone server: every call that needs it is a communication link failure.

class LostLink : public ::testing::TestWithParam<kortest::LibMode> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    root_sql(
        "CREATE TABLE IF NOT EXISTS kortest.link_t (id INT PRIMARY KEY, v VARCHAR(20)) "
        "ENGINE=InnoDB");
  }
  void SetUp() override {
    const auto &s = kortest::server();
    proxy_ =
        std::make_unique<kortest::FaultProxy>(s.host, static_cast<uint16_t>(std::stoi(s.port)));
    std::string extra = std::get<1>(GetParam()).extra;
    extra += std::string(extra.empty() ? "" : ";") +
             "HOST=127.0.0.1;PORT=" + std::to_string(proxy_->port());
    ASSERT_EQ(db_.Open(std::get<0>(GetParam()), extra), "");
  }
  void TearDown() override {
    db_.Close();
    proxy_.reset();
  }

  std::unique_ptr<kortest::FaultProxy> proxy_;
  Session db_;
};

// The server stops while the connection is idle. The first command finds
// the session ended; every later call that needs the server tries to
// reconnect, finds no server and says so. Each fails with 08S01 and its
// cause, whatever part of the driver runs it; once the server is back the
// connection works again.
TEST_P(LostLink, EveryCallOnAStoppedServerIs08S01WithItsCause) {
  kortest::Deadline deadline(120, "calls on a stopped server");
  SQLHSTMT s = db_.stmt;
  ASSERT_EQ(Session::Exec(s, "SELECT 1"), SQL_SUCCESS) << db_.Diag();
  SQLFreeStmt(s, SQL_CLOSE);

  // A statement prepared while the server ran (on the server, in the
  // prepared mode), and one with a parameter bound.
  SQLHSTMT prepared = db_.KeptStmt();
  ASSERT_NE(prepared, nullptr);
  ASSERT_EQ(SQLPrepare(prepared, (SQLCHAR *)"SELECT id FROM kortest.link_t WHERE id > ?", SQL_NTS),
            SQL_SUCCESS);
  SQLINTEGER low = 0;
  SQLLEN low_ind = 0;
  ASSERT_EQ(SQLBindParameter(prepared, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &low, 0,
                             &low_ind),
            SQL_SUCCESS);
  SQLHSTMT p = db_.KeptStmt();
  ASSERT_NE(p, nullptr);
  SQLINTEGER param = 7;
  SQLLEN param_ind = 0;
  ASSERT_EQ(SQLBindParameter(p, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &param, 0,
                             &param_ind),
            SQL_SUCCESS);
  proxy_->go_down();

  struct Call {
    const char *name;
    std::function<SQLRETURN()> run;
    SQLSMALLINT type;  // the handle that holds the diagnostic: the connection,
    SQLHSTMT stmt;     // or this statement
    const char *cause;
  };
  const char *kRefused = "Connection refused";
  const std::vector<Call> calls = {
      {"statement prepared before", [&] { return SQLExecute(prepared); }, SQL_HANDLE_STMT, prepared,
       "the server ended the session"},
      {"statement", [&] { return Session::Exec(s, "SELECT 2"); }, SQL_HANDLE_STMT, s, kRefused},
      {"statement with a parameter", [&] { return Session::Exec(p, "SELECT ? + 1"); },
       SQL_HANDLE_STMT, p, kRefused},
      {"prepare and execute",
       [&] {
         SQLRETURN rc = SQLPrepare(s, (SQLCHAR *)"SELECT v FROM kortest.link_t", SQL_NTS);
         return rc == SQL_SUCCESS ? SQLExecute(s) : rc;
       },
       SQL_HANDLE_STMT, s, kRefused},
      {"data change", [&] { return Session::Exec(s, "DELETE FROM kortest.link_t WHERE id = -1"); },
       SQL_HANDLE_STMT, s, kRefused},
      {"SQLTables",
       [&] {
         return SQLTables(s, nullptr, 0, nullptr, 0, (SQLCHAR *)"link_t", SQL_NTS, nullptr, 0);
       },
       SQL_HANDLE_STMT, s, kRefused},
      {"SQLColumns",
       [&] {
         return SQLColumns(s, (SQLCHAR *)"kortest", SQL_NTS, nullptr, 0, (SQLCHAR *)"link_t",
                           SQL_NTS, nullptr, 0);
       },
       SQL_HANDLE_STMT, s, kRefused},
      {"SQLPrimaryKeys",
       [&] {
         return SQLPrimaryKeys(s, (SQLCHAR *)"kortest", SQL_NTS, nullptr, 0, (SQLCHAR *)"link_t",
                               SQL_NTS);
       },
       SQL_HANDLE_STMT, s, kRefused},
      {"autocommit off",
       [&] {
         return SQLSetConnectAttr(db_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
       },
       SQL_HANDLE_DBC, nullptr, kRefused},
      {"isolation level",
       [&] {
         return SQLSetConnectAttr(db_.dbc, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)SQL_TXN_SERIALIZABLE,
                                  0);
       },
       SQL_HANDLE_DBC, nullptr, kRefused},
      {"statement again", [&] { return Session::Exec(s, "SELECT 3"); }, SQL_HANDLE_STMT, s,
       kRefused},
  };
  for (const Call &c : calls) {
    SCOPED_TRACE(c.name);
    SQLRETURN rc = c.run();
    SQLHANDLE h = c.type == SQL_HANDLE_STMT ? SQLHANDLE(c.stmt) : SQLHANDLE(db_.dbc);
    const Diag d = first_diag(c.type, h);
    EXPECT_EQ(rc, SQL_ERROR) << d;
    EXPECT_EQ(d.state, "08S01") << d;
    EXPECT_TRUE(contains(d.text, c.cause)) << d;
    EXPECT_FALSE(contains(d.text, "[MySQL Server]")) << "the driver's own finding: " << d;
    if (c.stmt) SQLFreeStmt(c.stmt, SQL_CLOSE);
  }
  // The server is back: the next statement reconnects and runs.
  ASSERT_TRUE(proxy_->come_up());
  EXPECT_EQ(Session::Exec(s, "SELECT 4"), SQL_SUCCESS) << db_.Diag();
}

// The connection is lost in the middle of a result: the fetch that finds
// it reports it (08S01); what follows on that statement has nothing left
// to read, and no call turns the loss into another error: there are no
// more results, the statement closes, and the next statement reconnects.
TEST_P(LostLink, CallsAfterALossInTheMiddleOfAResult) {
  kortest::Deadline deadline(120, "after a lost result");
  SQLHSTMT s = db_.stmt;
  // Reply frames: column count, one definition, end of definitions, rows.
  kortest::FaultProxy::Fault f;
  f.dir = kortest::FaultProxy::kDown;
  f.skip = 3 + 2000;
  f.action = kortest::FaultProxy::kClose;
  f.keep = 6;
  proxy_->arm(f);
  ASSERT_EQ(Session::Exec(s, "SELECT seq FROM seq_1_to_20000"), SQL_SUCCESS) << db_.Diag();
  SQLRETURN rc = SQLFetch(s);
  while (rc == SQL_SUCCESS) rc = SQLFetch(s);
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(db_.State(), "08S01") << db_.Diag();
  ASSERT_TRUE(proxy_->fired());
  proxy_->disarm();
  EXPECT_EQ(SQLMoreResults(s), SQL_NO_DATA) << db_.Diag();
  EXPECT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS) << db_.Diag();
  EXPECT_EQ(Session::Exec(s, "SELECT 1"), SQL_SUCCESS) << db_.Diag();
}

// A statement killed from another connection while it runs. Killing only
// the query is the server's answer: the statement fails with the server's
// 70100 and text, and the session stays. Killing the session closes the
// connection under the statement (the server sends no reply): 08S01 with
// the cause; in autocommit mode the next statement runs in a new session.
//
// The environment is ODBC 2: unixODBC rewrites the driver's 70100 into
// HY018 for ODBC 3 applications (its table of ODBC 2 states), which hides
// the driver's answer; below the driver manager the ODBC 3 state is 70100
// too (e2e_diag_states).
TEST_P(LostLink, StatementKilledFromAnotherConnection) {
  kortest::Deadline deadline(120, "killed statements");
  struct Case {
    const char *name;
    const char *kill;  // followed by the session id
    const char *state;
    const char *text;  // in the message
    bool from_server;  // the server's message, not the driver's own
    bool same_session;
  };
  const Case cases[] = {
      {"KILL QUERY", "KILL QUERY ", "70100", "Query execution was interrupted (1317)", true, true},
      {"KILL", "KILL ", "08S01", "server closed the connection", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(db_.Open(std::get<0>(GetParam()), std::get<1>(GetParam()).extra, SQL_OV_ODBC2), "");
    const std::string id = session_id(db_);
    SQLRETURN rc = run_killed(id, c.kill + id, [&] {
      // The server may end the SLEEP early and send its row: the error
      // then comes with the rows.
      SQLRETURN r = Session::Exec(db_.stmt, "SELECT SLEEP(20) FROM seq_1_to_2");
      while (r == SQL_SUCCESS) r = SQLFetch(db_.stmt);
      return r;
    });
    EXPECT_EQ(rc, SQL_ERROR);
    const Diag d = first_diag(SQL_HANDLE_STMT, db_.stmt);
    EXPECT_EQ(d.state, c.state) << d;
    EXPECT_TRUE(contains(d.text, c.text)) << d;
    EXPECT_EQ(contains(d.text, "[MySQL Server]"), c.from_server) << d;
    SQLFreeStmt(db_.stmt, SQL_CLOSE);
    EXPECT_EQ(session_id(db_) == id, c.same_session);
    db_.Close();
  }
}

// A scrollable cursor whose session the server ended between two fetches:
// the next fetch, which reads its rows by their keys (or seeks them), fails
// with 08S01 and the cause, as any other call on a lost connection does.
TEST_P(LostLink, ScrollableCursorFetchAfterTheSessionEnded) {
  kortest::Deadline deadline(120, "scrollable cursors after a KILL");
  const std::string t =
      "kortest.link_scroll_" + std::get<0>(GetParam()).name + "_" + std::get<1>(GetParam()).name;
  ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                     " (id INT PRIMARY KEY, v INT); INSERT INTO " + t +
                     " SELECT seq, seq FROM kortest.seq_1_to_6"),
            "");
  struct Kind {
    const char *name;
    SQLULEN type;
    SQLULEN keyset_size;
  } kinds[] = {{"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0},
               {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 2},
               {"dynamic", SQL_CURSOR_DYNAMIC, 0}};
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    db_.Close();
    ASSERT_EQ(db_.Open(std::get<0>(GetParam()), std::get<1>(GetParam()).extra), "");
    SQLHSTMT s = db_.stmt;
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)k.type, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)k.keyset_size, 0), SQL_SUCCESS);
    ASSERT_EQ(Session::Exec(s, "SELECT id, v FROM " + t + " ORDER BY id"), SQL_SUCCESS)
        << db_.Diag();
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << db_.Diag();
    // The session's id, through a statement of its own (the cursor's is open).
    SQLHSTMT own = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, db_.dbc, &own), SQL_SUCCESS);
    ASSERT_EQ(Session::Exec(own, "SELECT CONNECTION_ID()"), SQL_SUCCESS) << db_.Diag();
    char sid[32] = "";
    ASSERT_EQ(SQLFetch(own), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(own, 1, SQL_C_CHAR, sid, sizeof sid, nullptr), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, own);
    root_sql(std::string("KILL ") + sid);
    ASSERT_TRUE(session_gone(sid));
    EXPECT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_ERROR);
    const Diag d = first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(d.state, "08S01") << d;
    EXPECT_TRUE(contains(d.text, "ended the session")) << d;
    SQLFreeStmt(s, SQL_CLOSE);
  }
  db_.Close();
  root_sql("DROP TABLE IF EXISTS " + t);
}

INSTANTIATE_TEST_SUITE_P(BothLibrariesBothModes, LostLink,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kModes)),
                         kortest::ParamName());

// ---------------------------------------------------------------------------
// A result the server ends with an error.

class KilledQuery : public ::testing::TestWithParam<kortest::LibMode> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
};

// KILL QUERY while the application fetches: the server ends the result
// with an error packet (the fetch fails with 70100, which unixODBC shows
// an ODBC 3 application as HY018), and nothing is left pending on the
// link: the next statement on another handle of the same connection runs,
// in the same session, while the first handle's cursor stays open until
// SQLCloseCursor. Once before the first row (a SLEEP), once in the middle
// of a scan whose rows the connection still streams.
TEST_P(KilledQuery, TheConnectionIsFreeOnceTheServerHasEndedTheResult) {
  kortest::Deadline deadline(120, "killed queries");
  const struct {
    const char *name, *sql, *running;
    long rows_first;  // fetched before the kill
  } cases[] = {
      {"a SLEEP", "SELECT SLEEP(3)", "SELECT SLEEP(3)", 0},
      {"a long scan", "SELECT seq, REPEAT('x', 4000) FROM seq_1_to_100000000",
       "SELECT seq, REPEAT(%", 2000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Session db;
    ASSERT_EQ(db.Open(std::get<0>(GetParam()), std::get<1>(GetParam()).extra), "");
    const std::string id = session_id(db);
    SQLHSTMT other = db.KeptStmt();
    ASSERT_NE(other, nullptr);
    // The server runs a SLEEP before it sends the result's header, and the
    // kill then comes while SQLExecDirect waits; the scan is under way first.
    bool executed = false;
    auto execute = [&] { return executed = Session::Exec(db.stmt, c.sql) == SQL_SUCCESS; };
    if (c.rows_first > 0) {
      ASSERT_TRUE(execute()) << first_diag(SQL_HANDLE_STMT, db.stmt);
      for (long i = 0; i < c.rows_first; ++i)
        ASSERT_EQ(SQLFetch(db.stmt), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, db.stmt);
    }
    long rows = 0;
    const SQLRETURN rc = run_killed(
        id, "KILL QUERY " + id,
        [&] {
          if (!executed && !execute()) return SQLRETURN(SQL_ERROR);
          SQLRETURN r;
          while ((r = SQLFetch(db.stmt)) == SQL_SUCCESS) ++rows;
          return r;
        },
        c.running);
    ASSERT_TRUE(executed) << "the result opens: " << first_diag(SQL_HANDLE_STMT, db.stmt);
    EXPECT_EQ(rc, SQL_ERROR) << "after " << rows << " more rows";
    const Diag d = first_diag(SQL_HANDLE_STMT, db.stmt);
    EXPECT_TRUE(d.state == "HY018" || d.state == "70100") << d;
    EXPECT_TRUE(contains(d.text, "Query execution was interrupted")) << d;
    // The connection is free: another statement runs, in the same session.
    ASSERT_EQ(Session::Exec(other, "SELECT CONNECTION_ID()"), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, other);
    // The ended result reads nothing more from the link (at most rows that
    // had arrived before the error), and its cursor closes.
    SQLRETURN more = SQL_SUCCESS;
    for (long left = 100000; more == SQL_SUCCESS && left > 0; --left) more = SQLFetch(db.stmt);
    EXPECT_EQ(more, SQL_NO_DATA) << first_diag(SQL_HANDLE_STMT, db.stmt);
    EXPECT_EQ(SQLCloseCursor(db.stmt), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, db.stmt);
    char got[32] = "";
    SQLLEN ind = 0;
    ASSERT_EQ(SQLFetch(other), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, other);
    ASSERT_EQ(SQLGetData(other, 1, SQL_C_CHAR, got, sizeof got, &ind), SQL_SUCCESS);
    EXPECT_EQ(got, id);
    EXPECT_EQ(SQLFetch(other), SQL_NO_DATA);
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibrariesBothModes, KilledQuery,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kModes)),
                         kortest::ParamName());

// ---------------------------------------------------------------------------
// Disconnect: COM_QUIT, then the socket.

std::string aborted_clients() {
  return root_sql("SHOW GLOBAL STATUS LIKE 'Aborted_clients'").substr(16);
}

// The server's error log from byte offset on.
std::string error_log_from(std::streamoff offset) {
  std::ifstream f(root_sql("SELECT @@log_error"));
  f.seekg(offset);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
std::streamoff error_log_size() {
  std::ifstream f(root_sql("SELECT @@log_error"), std::ios::ate);
  return f ? std::streamoff(f.tellg()) : 0;
}

class OrderlyClose : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    root_sql("CREATE TABLE IF NOT EXISTS kortest.close_t (id INT) ENGINE=InnoDB");
  }
};

// Sessions in several states, each disconnected: none is an aborted client,
// none is logged as an aborted connection. (Other tests running at the same
// time may abort connections of their own: the counter may grow by theirs,
// which the log names; the sessions of this test are never among them.)
TEST_P(OrderlyClose, DisconnectCountsNoAbortedClient) {
  kortest::Deadline deadline(120, "disconnect cycles");
  struct Case {
    const char *name;
    const char *extra;
    std::function<void(Session &)> work;
  };
  const std::vector<Case> cases = {
      {"idle", "", [](Session &) {}},
      {"after a statement", "", [](Session &db) { Session::Exec(db.stmt, "SELECT 1"); }},
      {"with rows still unread", "",
       [](Session &db) {
         Session::Exec(db.stmt, "SELECT seq FROM seq_1_to_50000");
         SQLFetch(db.stmt);
       }},
      {"with a statement prepared on the server", "",
       [](Session &db) { SQLPrepare(db.stmt, (SQLCHAR *)"SELECT ? + 1", SQL_NTS); }},
      {"after a failed statement", "", [](Session &db) { Session::Exec(db.stmt, "SELEC 1"); }},
      {"in a transaction", "NOAC=Yes",
       [](Session &db) { Session::Exec(db.stmt, "INSERT INTO kortest.close_t VALUES (1)"); }},
  };
  const int kRounds = 2;
  const std::streamoff log_start = error_log_size();
  const long before = std::stol(aborted_clients());
  std::set<std::string> ids;
  for (int round = 0; round < kRounds; ++round) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      Session db;
      ASSERT_EQ(db.Open(GetParam(), c.extra), "");
      const std::string id = session_id(db);
      ids.insert(id);
      c.work(db);
      db.Close();  // frees the statement, disconnects, frees the handles
      EXPECT_TRUE(session_gone(id)) << id;
    }
  }
  const long after = std::stol(aborted_clients());
  const std::string log = error_log_from(log_start);
  long others = 0;
  std::regex aborted("Aborted connection ([0-9]+) ");
  for (std::sregex_iterator m(log.begin(), log.end(), aborted), end; m != end; ++m) {
    const std::string id = (*m)[1];
    EXPECT_EQ(ids.count(id), 0u) << "session " << id << " was aborted:\n" << log;
    if (!ids.count(id)) ++others;
  }
  EXPECT_LT(after - before - others, long(ids.size()))
      << "Aborted_clients went from " << before << " to " << after << "; " << others
      << " aborted by other tests";
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, OrderlyClose, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

// ---------------------------------------------------------------------------
// The application's standard error.

// A loopback port where nothing listens, reserved while the object lives
// (bound without listening: a connect to it is refused).
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&a), len) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

using kortest::ChildRun;
using kortest::run_child;

class QuietStderr : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  // The calls of an application that meets every failure the driver used
  // to report on standard error; each diagnostic is printed on standard
  // output as "<what>: <state> <text>".
  static void NoisyCalls(const DriverLib &lib) {
    RefusingPort nowhere;
    ASSERT_NE(nowhere.port(), 0);
    Session db;
    ASSERT_EQ(db.Alloc(), "");
    auto report = [](const char *what, SQLSMALLINT type, SQLHANDLE h) {
      const Diag d = first_diag(type, h);
      std::printf("%s: %s %s\n", what, d.state.c_str(), d.text.c_str());
    };
    // A connect to a port where no server listens.
    const std::string refused = "PORT=" + std::to_string(nowhere.port());
    EXPECT_EQ(db.Connect(lib, refused).empty(), false);
    report("refused", SQL_HANDLE_DBC, db.dbc);
    // Switches the driver does not know, and (ANSI) a character set it
    // does not know.
    if (!lib.unicode) {
      EXPECT_NE(db.Connect(lib, "CHARSET=NO-SUCH-SET"), "");
      report("charset", SQL_HANDLE_DBC, db.dbc);
    }
    ASSERT_EQ(db.Connect(lib, "DBOPTIONS=-X -Q"), "");
    // A failing statement, then the session ended from outside.
    EXPECT_EQ(Session::Exec(db.stmt, "SELEC 1"), SQL_ERROR);
    report("syntax", SQL_HANDLE_STMT, db.stmt);
    const std::string id = session_id(db);
    root_sql("KILL " + id);
    EXPECT_TRUE(session_gone(id));
    EXPECT_EQ(Session::Exec(db.stmt, "SELECT 1"), SQL_ERROR);
    report("killed", SQL_HANDLE_STMT, db.stmt);
    db.Close();
    std::printf("calls done\n");
  }
};

// Run alone in a process of its own by the test below (KOR_LINK_CHILD
// names the library); otherwise nothing to do.
TEST_P(QuietStderr, ChildCalls) {
  const char *child = std::getenv("KOR_LINK_CHILD");
  if (!child) GTEST_SKIP() << "run by NothingOnStandardErrorWithoutATrace";
  if (GetParam().name == child) NoisyCalls(GetParam());
}

TEST_P(QuietStderr, NothingOnStandardErrorWithoutATrace) {
  kortest::Deadline deadline(120, "child process");
  const std::string child =
      std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
      ".ChildCalls/" + GetParam().name;
  struct Case {
    const char *name;
    std::vector<std::string> env;
    bool quiet;  // nothing on standard error
  };
  const Case cases[] = {
      {"no trace", {"BRW_DEBUGFILE="}, true},
      // The user asks for the trace on standard error: it gets it, with
      // the driver's log lines.
      {"trace on stderr", {"BRW_DEBUGFILE=stderr"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = c.env;
    env.push_back("KOR_LINK_CHILD=" + GetParam().name);
    const ChildRun r = run_child(child, env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(contains(r.out, "calls done")) << r.out;
    if (c.quiet) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(contains(r.err, "** Brantlow ODBC Trace file")) << r.err;
      EXPECT_TRUE(contains(r.err, "Connection refused")) << r.err;
    }
    // What the application must know is in the diagnostics.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("refused: 08001 .*Connection refused")))
        << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("syntax: 42000 .*SQL syntax"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("killed: 08S01 .*ended the session"))) << r.out;
    if (!GetParam().unicode) {
      EXPECT_TRUE(std::regex_search(r.out, std::regex("charset: HY000 .*NO-SUCH-SET"))) << r.out;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, QuietStderr, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

// ---------------------------------------------------------------------------
// CHARSET of the ANSI library.

TEST(AnsiCharset, UnknownNameIsNamedInTheDiagnostic) {
  kortest::setup_odbc_config();
  const DriverLib lib = kortest::drivers_of(false).at(0);
  struct Case {
    const char *charset;
    bool connects;
  };
  const Case cases[] = {
      {"NO-SUCH-SET", false},
      {"latin1", false},  // the server's name, not a converter name
      {"ISO-8859-1", true},
      {"utf-8", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.charset);
    Session db;
    const std::string failed = db.Open(lib, std::string("CHARSET=") + c.charset);
    if (c.connects) {
      EXPECT_EQ(failed, "");
      continue;
    }
    EXPECT_NE(failed, "");
    const Diag d = first_diag(SQL_HANDLE_DBC, db.dbc);
    EXPECT_EQ(d.state, "HY000") << d;
    EXPECT_TRUE(contains(d.text, std::string("Unsupported encoding [") + c.charset + "]")) << d;
  }
}

}  // namespace
