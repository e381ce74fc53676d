// Connecting through unixODBC with both libraries: DSN, DSN-less string and
// file DSN; login failures; session set-up seen in the server's general log;
// out connection strings; disconnect.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;

// Wide text for the W calls. The driver manager's conversion of a
// null-terminated wide argument reads past its terminator, so the text
// carries spare zero units behind it.
std::u16string wide(const std::string &s) {
  // Each char becomes one UTF-16 unit without any decoding, so the text has to be ASCII. The 64
  // zero units count in w.size(), which is therefore not the length of the text; callers pass
  // SQL_NTS.
  std::u16string w(s.begin(), s.end());
  w.append(64, u'\0');
  return w;
}
// Stops at the first zero unit or after n units, whichever comes first, and keeps only the low
// byte of each unit, so it suits ASCII text alone.
std::string narrow(const SQLWCHAR *w, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && w[i]; ++i) s += char(w[i]);
  return s;
}
// The pointer leads into the string's own buffer, so s must be a named string that outlives the
// call and isn't resized meanwhile. The cast relies on SQLWCHAR being 16 bits wide.
SQLWCHAR *W(std::u16string &s) { return reinterpret_cast<SQLWCHAR *>(&s[0]); }

struct Diag {
  std::string state, text;
};
// Reads the records from number 1 until SQLGetDiagRec has no more, nine at most. Reading doesn't
// consume them, so a test can call this again for its failure message, but the next other ODBC
// call on the handle discards them: call it straight after the call that failed.
std::vector<Diag> diags(SQLSMALLINT type, SQLHANDLE h) {
  std::vector<Diag> out;
  for (SQLSMALLINT i = 1; i < 10; ++i) {
    SQLCHAR state[6] = {0}, text[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    // A text longer than the buffer gives SQL_SUCCESS_WITH_INFO, which still counts as success, so
    // the record is kept with its text cut to 1023 bytes.
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &len))) break;
    out.push_back({reinterpret_cast<char *>(state), reinterpret_cast<char *>(text)});
  }
  return out;
}
// Looks through the whole list, because the wanted state need not be in the first record.
bool has_state(const std::vector<Diag> &d, const std::string &state) {
  for (const auto &x : d)
    if (x.state == state) return true;
  return false;
}
std::string dump(const std::vector<Diag> &d) {
  std::string s;
  for (const auto &x : d) s += x.state + ": " + x.text + "\n";
  return s;
}

// Fixture that runs each test once per driver library. It holds one environment, one connection
// handle that starts unconnected, and a login name. A handle carries one connection at a time, so
// a test that connects again has to disconnect first.
class Connect : public ::testing::TestWithParam<DriverLib> {
 protected:
  // Runs once before the first test of a suite. The general log has to be on before any test
  // connects, as queries_of looks for the statements sent during connecting.
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::enable_general_log();
  }
  void SetUp() override {
    // A login of this test's own, so that the server's session list names
    // its connection alone while other tests run.
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name includes the parameter's suffix, so the two libraries get different logins for
    // the same test. The remainder keeps the name to ten characters at most, well within MySQL's
    // limit for user names. The hash gives the same name within a run, and IF NOT EXISTS below
    // accepts an account that is already there.
    user_ = "kt" + std::to_string(std::hash<std::string>{}(std::string(info->test_suite_name()) +
                                                           info->name()) %
                                  100000000);
    // MySQL prefers the account with the most specific host, so a '%' account alone could lose to
    // an anonymous one for localhost. Naming all three hosts makes this login match however the
    // server sees the client.
    for (const char *host : {"%", "localhost", "127.0.0.1"}) {
      root_sql("CREATE USER IF NOT EXISTS '" + user_ + "'@'" + host + "' IDENTIFIED BY 'kt-pw'");
      root_sql("GRANT ALL ON *.* TO '" + user_ + "'@'" + host + "'");
    }
    // A fatal failure here skips the test body, but TearDown still runs, possibly with null
    // handles.
    ASSERT_TRUE(kortest::alloc_odbc3(&env_, &dbc_));
  }
  void TearDown() override {
    // The order matters: a connected handle can't be freed, nor an environment that still owns a
    // connection. For a test that has already disconnected, the call merely returns an error,
    // which is ignored.
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  // Connects dbc_ without any dialog, so a keyword that is missing leads to an error and not to a
  // prompt. When out is given it receives the completed connection string; it is written after a
  // failure too, and is empty if the buffer was left untouched.
  SQLRETURN driver_connect(const std::string &cs, std::string *out = nullptr) {
    SQLCHAR buf[2048] = {0};
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, buf, sizeof buf,
                                    &len, SQL_DRIVER_NOPROMPT);
    if (out) *out = reinterpret_cast<char *>(buf);
    return rc;
  }
  // The server's id of the one session of user (the test's connection).
  std::string session_id(const std::string &user) { return kortest::newest_session(user); }
  // Takes an id from session_id, which the tests fetch while the connection is still open.
  std::string queries_of(const std::string &id) { return kortest::session_queries(id); }
  // A DSN-less connect string that logs in as this test's own user.
  std::string own(const std::string &extra = "") {
    // The separator is added only when there is something to append: own("NOAC=yes") hands on the
    // login, then ";NOAC=yes", while own() ends with the password.
    return kortest::connect_string(
        GetParam(), "UID=" + user_ + ";PWD=kt-pw" + (extra.empty() ? "" : ";" + extra));
  }
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  std::string user_;
};

TEST_P(Connect, ThroughDsnWithEmptyUserAndPasswordTakingTheDsnValues) {
  const auto &lib = GetParam();
  // isql passes an empty user and password when none is typed.
  SQLRETURN rc = SQLConnect(dbc_, (SQLCHAR *)lib.dsn.c_str(), SQL_NTS, (SQLCHAR *)"", SQL_NTS,
                            (SQLCHAR *)"", SQL_NTS);
  ASSERT_TRUE(SQL_SUCCEEDED(rc)) << dump(diags(SQL_HANDLE_DBC, dbc_));
  // Needed before the next connect, which uses the same handle.
  ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  // The W call with explicit values.
  auto dsn = wide(lib.dsn), user = wide(kortest::server().user),
       pwd = wide(kortest::server().password);
  // The three texts are kept in variables because W takes a reference to a string that must live
  // through the call.
  rc = SQLConnectW(dbc_, W(dsn), SQL_NTS, W(user), SQL_NTS, W(pwd), SQL_NTS);
  ASSERT_TRUE(SQL_SUCCEEDED(rc)) << dump(diags(SQL_HANDLE_DBC, dbc_));
  // A second connect on a connected handle is refused.
  rc = SQLConnect(dbc_, (SQLCHAR *)lib.dsn.c_str(), SQL_NTS, nullptr, 0, nullptr, 0);
  // The connection opened just above is still up, which is what makes this call fail.
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_TRUE(has_state(diags(SQL_HANDLE_DBC, dbc_), "08002")) << dump(diags(SQL_HANDLE_DBC, dbc_));
}

TEST_P(Connect, DsnLessStringAndDisconnectTwice) {
  std::string out;
  ASSERT_TRUE(SQL_SUCCEEDED(driver_connect(kortest::connect_string(GetParam()), &out)))
      << dump(diags(SQL_HANDLE_DBC, dbc_));
  // rfind with position 0 can match only at the start, so a result of 0 means that the string
  // begins with exactly these keywords in this order.
  EXPECT_EQ(out.rfind("DRIVER={" + GetParam().driver + "};UID=" + kortest::server().user +
                          ";PWD=" + kortest::server().password + ";FBS=60;",
                      0),
            0u)
      << out;
  // The semicolons on both sides force whole values: with port 3306, a string holding PORT=33060
  // would not match. HOST and PORT must be neighbours but may stand anywhere after the first
  // keyword.
  EXPECT_NE(out.find(";HOST=" + kortest::server().host + ";PORT=" + kortest::server().port + ";"),
            std::string::npos)
      << out;
  EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  // The first call closed the connection but left the handle allocated, so this one fails with a
  // state that can be read from the handle, and TearDown can still free it.
  EXPECT_EQ(SQLDisconnect(dbc_), SQL_ERROR);
  EXPECT_TRUE(has_state(diags(SQL_HANDLE_DBC, dbc_), "08003")) << dump(diags(SQL_HANDLE_DBC, dbc_));
}

TEST_P(Connect, FileDsn) {
  const auto &s = kortest::server();
  // The library's name is part of the path, so the two instances of this test don't overwrite each
  // other's file.
  std::string path = std::string(KOR_TEST_TMPDIR) + "/kor-" + GetParam().name + ".dsn";
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "[ODBC]\nDRIVER=%s\nHOST=%s\nPORT=%s\nUID=%s\nPWD=%s\nDATABASE=%s\n",
               GetParam().driver.c_str(), s.host.c_str(), s.port.c_str(), s.user.c_str(),
               s.password.c_str(), s.database.c_str());
  // Closing flushes the text to disk, which must happen before the driver manager opens the file.
  std::fclose(f);
  // EXPECT and not ASSERT, so that the file is removed below even when the connect fails.
  EXPECT_TRUE(SQL_SUCCEEDED(driver_connect("FILEDSN=" + path)))
      << dump(diags(SQL_HANDLE_DBC, dbc_));
  std::remove(path.c_str());
}

TEST_P(Connect, WrongPasswordGives28000WithTheServersText) {
  // The extra keyword has to win over the password that the connect string would otherwise carry.
  std::string cs = kortest::connect_string(GetParam(), "PWD=wrong");
  EXPECT_EQ(driver_connect(cs), SQL_ERROR);
  // Kept in a variable, since all the checks below look at the records of this one failure.
  auto d = diags(SQL_HANDLE_DBC, dbc_);
  ASSERT_TRUE(has_state(d, "28000")) << dump(d);
  EXPECT_NE(dump(d).find("Access denied"), std::string::npos) << dump(d);
  // The password is not echoed in any message.
  EXPECT_EQ(dump(d).find("wrong"), std::string::npos) << dump(d);
}

TEST_P(Connect, UnreachablePortFailsWithAClearError) {
  // A port nobody listens on: bind one, then close it.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which asks the kernel for a free one; getsockname
  // then tells which it chose.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t alen = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &alen), 0);
  int port = ntohs(a.sin_port);
  // The socket never listened, and once it is closed a connect to its port on the loopback address
  // is refused at once.
  close(fd);
  // The connect runs in a thread of its own so that the test can tell one that fails promptly from
  // one that takes more than 30 seconds. The test doesn't touch dbc_ again until get() has
  // returned.
  auto done = std::async(std::launch::async, [&] {
    return driver_connect("DRIVER={" + GetParam().driver +
                          "};HOST=127.0.0.1;PORT=" + std::to_string(port) + ";UID=x;PWD=y");
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(done.get(), SQL_ERROR);
  auto d = diags(SQL_HANDLE_DBC, dbc_);
  EXPECT_NE(dump(d).find("refused"), std::string::npos) << dump(d);
}

TEST_P(Connect, UserNameWithSemicolonDoesNotAddKeywords) {
  // A user whose name would, unquoted, move the connection to port 1.
  const std::string user = "kor;PORT=1";
  // Both values need quoting in a connection string. Unquoted, UID=kor;PORT=1 splits into two
  // keywords, and the password splits at its semicolon. Braces alone are not enough for the
  // password either, since its own } would end the braced value early.
  root_sql("CREATE USER IF NOT EXISTS 'kor;PORT=1'@'%' IDENTIFIED BY 'p;w}d'");
  root_sql("CREATE USER IF NOT EXISTS 'kor;PORT=1'@'localhost' IDENTIFIED BY 'p;w}d'");
  root_sql("CREATE USER IF NOT EXISTS 'kor;PORT=1'@'127.0.0.1' IDENTIFIED BY 'p;w}d'");
  for (const char *host : {"%", "localhost", "127.0.0.1"})
    root_sql(std::string("GRANT ALL ON kortest.* TO 'kor;PORT=1'@'") + host + "'");
  SQLRETURN rc = SQLConnect(dbc_, (SQLCHAR *)GetParam().dsn.c_str(), SQL_NTS,
                            (SQLCHAR *)user.c_str(), SQL_NTS, (SQLCHAR *)"p;w}d", SQL_NTS);
  ASSERT_TRUE(SQL_SUCCEEDED(rc)) << dump(diags(SQL_HANDLE_DBC, dbc_));
  // Finding a session under the full name shows that the text after the semicolon stayed part of
  // the user name.
  EXPECT_NE(session_id(user), "NULL");
}

TEST_P(Connect, NoAutocommitAndReadOnlyReachTheSession) {
  ASSERT_TRUE(SQL_SUCCEEDED(driver_connect(own("NOAC=yes")))) << dump(diags(SQL_HANDLE_DBC, dbc_));
  std::string q = queries_of(session_id(user_));
  EXPECT_NE(q.find("set autocommit=0"), std::string::npos) << q;
  // The next connect reuses the handle and opens a new session, so its id is looked up afresh each
  // time.
  SQLDisconnect(dbc_);
  ASSERT_TRUE(SQL_SUCCEEDED(driver_connect(own())));
  q = queries_of(session_id(user_));
  EXPECT_NE(q.find("set autocommit=1"), std::string::npos) << q;
  SQLDisconnect(dbc_);
  // A read-only data source sends no transaction statement at all.
  ASSERT_TRUE(SQL_SUCCEEDED(driver_connect(own("READONLY=TRUE"))));
  q = queries_of(session_id(user_));
  // Searches for the bare word, so neither autocommit=0 nor autocommit=1 may appear.
  EXPECT_EQ(q.find("autocommit"), std::string::npos) << q;
}

// Yes/no settings take a number as odbc.ini files write them (1, 0) as well
// as the words, in any letter case.
TEST_P(Connect, YesNoSettingsTakeNumbersAndWords) {
  // The flag tells whether the value switches a setting on. The same list serves NOAC and
  // READONLY; "-1" checks that a number other than 1 can mean yes.
  const struct {
    const char *value;
    bool set;
  } cases[] = {{"1", true},    {"0", false},     {"yes", true}, {"No", false},
               {"TRUE", true}, {"false", false}, {"-1", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(SQL_SUCCEEDED(driver_connect(own(std::string("NOAC=") + c.value))))
        << dump(diags(SQL_HANDLE_DBC, dbc_));
    // 99 is neither SQL_AUTOCOMMIT_OFF (0) nor SQL_AUTOCOMMIT_ON (1), so a call that reports
    // success without writing the value is noticed.
    SQLUINTEGER autocommit = 99;
    ASSERT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
    // NOAC is a negative setting, so the sense turns round: "1" gives autocommit off, "0" gives it
    // on.
    EXPECT_EQ(autocommit, c.set ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON);
    ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(driver_connect(own(std::string("READONLY=") + c.value))));
    char ro[8] = "";
    ASSERT_EQ(SQLGetInfo(dbc_, SQL_DATA_SOURCE_READ_ONLY, ro, sizeof ro, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(ro, c.set ? "Y" : "N");
    ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  }

  // The same through a data source of odbc.ini, as isql users connect.
  const auto &s = kortest::server();
  const std::string dsn = GetParam().dsn + "-numbers";
  // Append mode keeps the data sources already in the file. ODBCINI must be set by now, as its
  // value goes straight to fopen.
  FILE *f = std::fopen(std::getenv("ODBCINI"), "a");
  ASSERT_NE(f, nullptr);
  // The section uses the long keyword names, unlike the connect strings above, and holds no user
  // or password; SQLConnect supplies those.
  std::fprintf(f,
               "[%s]\nDriver = %s\nMySQLHost = %s\nMySQLPort = %s\nMySQLDatabase = %s\n"
               "NoAutoCommit = 1\nReadOnly = 0\n\n",
               dsn.c_str(), GetParam().driver.c_str(), s.host.c_str(), s.port.c_str(),
               s.database.c_str());
  std::fclose(f);
  ASSERT_TRUE(
      SQL_SUCCEEDED(SQLConnect(dbc_, (SQLCHAR *)dsn.c_str(), SQL_NTS, (SQLCHAR *)user_.c_str(),
                               SQL_NTS, (SQLCHAR *)"kt-pw", SQL_NTS)))
      << dump(diags(SQL_HANDLE_DBC, dbc_));
  SQLUINTEGER autocommit = 99;
  ASSERT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(autocommit, SQL_AUTOCOMMIT_OFF);
  // The attribute above is the driver's answer; the log shows that the statement also reached the
  // server.
  EXPECT_NE(queries_of(session_id(user_)).find("set autocommit=0"), std::string::npos);
}

TEST_P(Connect, CharsetSetsTheSessionCharacterSet) {
  const bool unicode = GetParam().unicode;
  struct Case {
    const char *charset;
    const char *ansi_sent;  // what the ANSI library sends
  } cases[] = {{"UTF-8", "set names 'utf8mb4'"},
               {"ISO-8859-1", "set names 'latin1'"},
               {"", "set names 'utf8mb4'"}};  // no CHARSET: the locale's code page (UTF-8)
  for (const auto &c : cases) {
    std::string extra = *c.charset ? std::string("CHARSET=") + c.charset : "";
    ASSERT_TRUE(SQL_SUCCEEDED(driver_connect(own(extra))))
        << c.charset << dump(diags(SQL_HANDLE_DBC, dbc_));
    std::string q = queries_of(session_id(user_));
    // The Unicode library always talks UTF-8 to the server.
    EXPECT_NE(q.find(unicode ? "set names 'utf8mb4'" : c.ansi_sent), std::string::npos)
        << c.charset << "\n"
        << q;
    SQLDisconnect(dbc_);
  }
  // The Unicode library must return plain SQL_SUCCESS, so the unknown name doesn't even cause a
  // warning there. The ANSI library needs the name to choose its character set and so has to fail.
  EXPECT_EQ(driver_connect(kortest::connect_string(GetParam(), "CHARSET=NO-SUCH-SET")),
            unicode ? SQL_SUCCESS : SQL_ERROR);
}

TEST_P(Connect, InitialSqlFileRunsEveryStatement) {
  const std::string table = "kortest.initsql_" + GetParam().name;
  root_sql("CREATE TABLE IF NOT EXISTS " + table + " (v INT)");
  // The table outlives the test, so rows from an earlier run must go or the count below would be
  // too high.
  root_sql("DELETE FROM " + table);
  std::string path = std::string(KOR_TEST_TMPDIR) + "/kor-init-" + GetParam().name;
  FILE *f = std::fopen((path + ".sql").c_str(), "w");
  ASSERT_NE(f, nullptr);
  // The semicolon inside the comment line is deliberate test data: a reader that cut the text at
  // every semicolon would split the comment and send " one file" in front of the first insert.
  std::fputs(("-- two statements; one file\ninsert into " + table + " values (1);\n" +
              "insert into " + table + " values (2);\n")
                 .c_str(),
             f);
  std::fclose(f);
  // Named without its extension: ".sql" is added.
  ASSERT_TRUE(SQL_SUCCEEDED(driver_connect(kortest::connect_string(GetParam(), "INITSQL=" + path))))
      << dump(diags(SQL_HANDLE_DBC, dbc_));
  // One row from each insert gives 2; a driver that ran only the first statement would give 1.
  EXPECT_EQ(root_sql("select count(*) from " + table), "2");
  SQLDisconnect(dbc_);
  // A missing file fails softly: the connection still opens.
  EXPECT_TRUE(SQL_SUCCEEDED(
      driver_connect(kortest::connect_string(GetParam(), "INITSQL=/nonexistent/init.sql"))));
  std::remove((path + ".sql").c_str());
}

TEST_P(Connect, OutConnectionStringAnsiTruncatedAndWhole) {
  std::string cs = kortest::connect_string(GetParam());
  SQLCHAR big[2048];
  SQLSMALLINT full = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, big,
                                             sizeof big, &full, SQL_DRIVER_NOPROMPT)));
  // The reported length leaves out the terminating zero.
  EXPECT_EQ(size_t(full), std::strlen(reinterpret_cast<char *>(big)));
  SQLDisconnect(dbc_);
  SQLCHAR small[10];
  SQLSMALLINT len = 0;
  SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, small,
                                  sizeof small, &len, SQL_DRIVER_NOPROMPT);
  // Truncating the out string is only a warning: the connection is open, and TearDown closes it.
  EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_TRUE(has_state(diags(SQL_HANDLE_DBC, dbc_), "01004")) << dump(diags(SQL_HANDLE_DBC, dbc_));
  // Ten bytes hold nine characters and the terminator, so the expected text is "DRIVER={" and the
  // first letter of the driver's name.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(small)),
            std::string(reinterpret_cast<char *>(big), 9));
  EXPECT_EQ(len, full);  // the full length, not the length written
}

TEST_P(Connect, OutConnectionStringWideTruncatedAndWhole) {
  auto cs = wide(kortest::connect_string(GetParam()));
  SQLWCHAR big[2048];
  SQLSMALLINT full = 0;
  // The W call counts its buffer in characters and not bytes, so 2048 is passed where the ANSI
  // test uses sizeof. The returned length is in characters too.
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLDriverConnectW(dbc_, nullptr, W(cs), SQL_NTS, big, 2048, &full, SQL_DRIVER_NOPROMPT)));
  std::string whole = narrow(big, 2048);
  EXPECT_EQ(size_t(full), whole.size());
  SQLDisconnect(dbc_);
  SQLWCHAR small[10];
  SQLSMALLINT len = 0;
  SQLRETURN rc =
      SQLDriverConnectW(dbc_, nullptr, W(cs), SQL_NTS, small, 10, &len, SQL_DRIVER_NOPROMPT);
  EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_TRUE(has_state(diags(SQL_HANDLE_DBC, dbc_), "01004"));
  // As in the ANSI test, ten units leave room for nine characters and the zero.
  EXPECT_EQ(narrow(small, 10), whole.substr(0, 9));
  EXPECT_EQ(len, full);
}

TEST_P(Connect, IsolationLevelsAreSentAndReadBack) {
  ASSERT_TRUE(SQL_SUCCEEDED(driver_connect(own()))) << dump(diags(SQL_HANDLE_DBC, dbc_));
  // READ COMMITTED first: the server's default is REPEATABLE READ, so this
  // request must reach the session.
  const std::pair<SQLULEN, const char *> levels[] = {{SQL_TXN_READ_COMMITTED, "read committed"},
                                                     {SQL_TXN_SERIALIZABLE, "serializable"},
                                                     {SQL_TXN_READ_UNCOMMITTED, "read uncommitted"},
                                                     {SQL_TXN_REPEATABLE_READ, "repeatable read"}};
  for (const auto &l : levels) {
    // An integer attribute travels in the pointer argument itself; nothing is dereferenced.
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(l.first), 0)))
        << l.second << dump(diags(SQL_HANDLE_DBC, dbc_));
    SQLUINTEGER got = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, &got, 0, nullptr)));
    EXPECT_EQ(got, l.first) << l.second;
  }
  // One look at the log is enough after the loop, because all four levels were set on the same
  // connection and so in the same session.
  std::string q = queries_of(session_id(user_));
  for (const auto &l : levels)
    EXPECT_NE(q.find(std::string("set session transaction isolation level ") + l.second),
              std::string::npos)
        << l.second << "\n"
        << q;
}

TEST_P(Connect, EndTranOnConnectionAndEnvironment) {
  ASSERT_TRUE(SQL_SUCCEEDED(driver_connect(kortest::connect_string(GetParam(), "NOAC=yes"))));
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS);
  // Ending a transaction on the environment covers its connections, here only dbc_.
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env_, SQL_COMMIT), SQL_SUCCESS);
  // The older ODBC 2 call, with a null environment so that it applies to the connection alone.
  EXPECT_EQ(SQLTransact(SQL_NULL_HENV, dbc_, SQL_ROLLBACK), SQL_SUCCESS);
}

// ParamName supplies the suffix of each test's name, which SetUp then hashes into the login.
INSTANTIATE_TEST_SUITE_P(BothLibraries, Connect, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

// The ANSI library's character sets: the Unicode library always talks UTF-8
// to the server and sets no other.
class AnsiConnect : public Connect {};

TEST_P(AnsiConnect, EveryCharsetNameIsOneTheServerAccepts) {
  const char *names[] = {
      "US-ASCII",    "BIG5",       "GBK",        "SJIS",       "EUC-CN",     "EUC-JP",
      "EUC-KR",      "ISO-8859-1", "ISO-8859-2", "ISO-8859-7", "ISO-8859-8", "ISO-8859-9",
      "ISO-8859-13", "CP850",      "CP852",      "LATIN2",     "CP866",      "KOI8-R",
      "TIS620",      "CP1250",     "CP1251",     "CP1257",     "MacRoman",   "MacCentralEurope",
      "UTF-8"};
  for (const char *n : names) {
    // Success needs two things: the ANSI library knows the name, and the server accepts the
    // character set it is turned into. EXPECT lets the loop go on, so one run reports every name
    // that fails.
    EXPECT_TRUE(SQL_SUCCEEDED(
        driver_connect(kortest::connect_string(GetParam(), std::string("CHARSET=") + n))))
        << n << "\n"
        << dump(diags(SQL_HANDLE_DBC, dbc_));
    // After a failed connect this only returns an error, and the handle is ready for the next
    // name.
    SQLDisconnect(dbc_);
  }
}

INSTANTIATE_TEST_SUITE_P(AnsiLibrary, AnsiConnect, ::testing::ValuesIn(kortest::drivers_of(false)),
                         kortest::ParamName());

// A server that announces version 4.1.22 and accepts any login: the driver
// refuses it after logging in.
class OldServer {
 public:
  // The kernel picks the port, as the bind is to port 0. The socket listens before the thread
  // starts and before the constructor returns, so a client that connects right after reading
  // port() is queued even if accept has not yet been reached.
  OldServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  // The flag is set first, then shutdown wakes an accept that is blocked, which on Linux close
  // alone would not do. The join comes last, as serve uses the members and a thread must be joined
  // before its object is destroyed.
  ~OldServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  // Frames a payload the MySQL way: three length bytes, lowest first, then the sequence number.
  // The 52-byte greeting with sequence 0 starts with 34 00 00 00 in hex.
  static void send_packet(int c, uint8_t seq, const std::string &payload) {
    std::string p;
    p += char(payload.size() & 0xFF);
    p += char((payload.size() >> 8) & 0xFF);
    p += char((payload.size() >> 16) & 0xFF);
    p += char(seq);
    p += payload;
    (void)!write(c, p.data(), p.size());
  }
  // Reads one packet, drops its body and passes back only the sequence number. End of stream, an
  // error or a timeout gives false. A packet with an empty body is valid and gives true.
  static bool read_packet(int c, uint8_t *seq) {
    unsigned char h[4];
    if (read(c, h, 4) != 4) return false;
    size_t n = h[0] | (h[1] << 8) | (h[2] << 16);
    *seq = h[3];
    std::string body(n, '\0');
    size_t got = 0;
    // A stream socket may deliver the body in pieces, so reading goes on until all n bytes have
    // arrived; stopping early would make the rest look like the next header.
    while (got < n) {
      ssize_t r = read(c, &body[got], n - got);
      if (r <= 0) return false;
      got += size_t(r);
    }
    return true;
  }
  // Handles one client at a time on the server's thread, until accept fails because the destructor
  // has shut the socket down.
  void serve() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      // Limits each read to ten seconds, so that a client which stays silent can't hold up this
      // thread, and the destructor's join, for good.
      timeval tv{10, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string hs;
      hs += char(10);
      hs += "4.1.22";
      hs += '\0';
      // The length is given because the bytes include zeros, at which a string built from the bare
      // literal would end.
      hs += std::string("\x01\x00\x00\x00", 4);  // thread id
      hs += "abcdefgh";                          // scramble, first part
      hs += '\0';
      hs += std::string("\x00\xA2", 2);  // capabilities: 4.1, secure
      hs += char(8);                     // latin1
      hs += std::string("\x02\x00", 2);  // status
      hs += std::string(13, '\0');
      hs += "ijklmnopqrst";  // scramble, second part
      hs += '\0';
      send_packet(c, 0, hs);
      uint8_t seq = 0;
      // A MySQL OK packet: the leading zero marks success, then no affected rows, no insert id,
      // status 2 and no warnings, with two-byte values lowest byte first.
      const std::string ok("\x00\x00\x00\x02\x00\x00\x00", 7);
      // The first packet is the login reply, accepted whatever it contains. A reply must carry the
      // client's sequence number plus one: the login comes as 1 and is answered with 2, while a
      // command starts again at 0 and is answered with 1. The loop then says OK to each command
      // until the client leaves.
      if (read_packet(c, &seq)) send_packet(c, uint8_t(seq + 1), ok);
      while (read_packet(c, &seq)) send_packet(c, uint8_t(seq + 1), ok);
      close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor sets it while the server's thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(OldServerVersion, IsRefusedAfterLogin) {
  kortest::setup_odbc_config();
  // One server serves both libraries in turn and is taken down when the test ends.
  OldServer server;
  for (const auto &lib : kortest::drivers()) {
    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string cs = "DRIVER={" + lib.driver +
                     "};HOST=127.0.0.1;PORT=" + std::to_string(server.port()) + ";UID=old;PWD=x";
    // The lambda uses dbc and cs by reference, so both must stay alive until the call is over. No
    // out buffer is passed, since only the result and the diagnostics matter.
    auto done = std::async(std::launch::async, [&] {
      return SQLDriverConnect(dbc, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                              SQL_DRIVER_NOPROMPT);
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(done.get(), SQL_ERROR) << lib.name;
    auto d = diags(SQL_HANDLE_DBC, dbc);
    EXPECT_NE(dump(d).find("Can connect only to MySQL server version 5.x.x"), std::string::npos)
        << lib.name << "\n"
        << dump(d);
    // The connect failed, so there is nothing to disconnect and the handle can be freed directly,
    // before its environment.
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
}

}  // namespace
