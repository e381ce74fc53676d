// What an application sets on a connection and what the driver tells it
// about the session, through unixODBC with both libraries: autocommit set
// before connecting, user names beyond ASCII, repeated connect-string
// keywords, the isolation level, version texts and the connection time-out.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::first_diag;
using kortest::root_sql;

SQLPOINTER num(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

// UTF-16 of a UTF-8 text (characters of the Basic Multilingual Plane), with
// spare zero units behind it: the driver manager's conversion of a
// null-terminated wide argument reads past its terminator.
std::u16string utf16(const std::string &s) {
  std::u16string w;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      w += char16_t(c);
      i += 1;
    } else if (c < 0xE0) {
      w += char16_t(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
      i += 2;
    } else {
      w += char16_t(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
      i += 3;
    }
  }
  w.append(64, u'\0');
  return w;
}
SQLWCHAR *W(std::u16string &s) { return reinterpret_cast<SQLWCHAR *>(&s[0]); }

// UTF-8 of null-terminated UTF-16 (Basic Multilingual Plane).
std::string utf8(const SQLWCHAR *w) {
  std::string s;
  for (; *w; ++w) {
    unsigned c = *w;
    if (c < 0x80) {
      s += char(c);
    } else if (c < 0x800) {
      s += char(0xC0 | (c >> 6));
      s += char(0x80 | (c & 0x3F));
    } else {
      s += char(0xE0 | (c >> 12));
      s += char(0x80 | ((c >> 6) & 0x3F));
      s += char(0x80 | (c & 0x3F));
    }
  }
  return s;
}

std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class SessionAttr : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::enable_general_log();
  }
  // Not connected: each test connects its own way.
  void SetUp() override { ASSERT_EQ(db_.Alloc(), ""); }
  void TearDown() override { db_.Close(); }
  const DriverLib &Lib() const { return GetParam(); }
  // Connects with the library's own form of the call: SQLDriverConnectW
  // for the Unicode library, SQLDriverConnect for the ANSI one.
  SQLRETURN Connect(const std::string &cs) {
    if (Lib().unicode) {
      std::u16string w = utf16(cs);
      return SQLDriverConnectW(dbc_, nullptr, W(w), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT);
    }
    return SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                            SQL_DRIVER_NOPROMPT);
  }
  void Exec(const std::string &sql) {
    SQLHSTMT s = db_.NewStmt();
    ASSERT_NE(s, nullptr) << db_.ConnState();
    EXPECT_TRUE(SQL_SUCCEEDED(kortest::Session::Exec(s, sql)))
        << sql << ": " << first_diag(SQL_HANDLE_STMT, s).text;
    SQLFreeHandle(SQL_HANDLE_STMT, s);
  }
  // A text answer of SQLGetInfo in the library's own form.
  std::string InfoText(SQLUSMALLINT type) {
    SQLSMALLINT len = -1;
    if (Lib().unicode) {
      SQLWCHAR buf[128] = {0};
      EXPECT_EQ(SQLGetInfoW(dbc_, type, buf, sizeof buf, &len), SQL_SUCCESS) << type;
      size_t units = 0;
      while (buf[units]) ++units;
      EXPECT_EQ(len, SQLSMALLINT(2 * units));
      return utf8(buf);
    }
    char buf[128] = "";
    EXPECT_EQ(SQLGetInfo(dbc_, type, buf, sizeof buf, &len), SQL_SUCCESS) << type;
    EXPECT_EQ(len, SQLSMALLINT(std::strlen(buf)));
    return buf;
  }
  // A login of the test's own, so that its session is found in the log.
  std::string OwnUser(const std::string &tag) {
    std::string user = "ks" + tag + Lib().name;
    for (const char *host : {"%", "localhost", "127.0.0.1"}) {
      root_sql("CREATE USER IF NOT EXISTS '" + user + "'@'" + host + "' IDENTIFIED BY 'ks-pw'");
      root_sql("GRANT ALL ON *.* TO '" + user + "'@'" + host + "'");
    }
    return user;
  }

  kortest::Session db_;  // the handles below are its own
  SQLHENV &env_ = db_.env;
  SQLHDBC &dbc_ = db_.dbc;
};

TEST_P(SessionAttr, AutocommitSetBeforeConnectingDecidesTheSession) {
  // The attribute, when the application sets it, holds over the data
  // source's NOAC keyword; left alone, NOAC decides.
  struct Case {
    int before;  // -1: not set
    bool noac;
    const char *session;  // @@autocommit
  } cases[] = {{-1, false, "1"},
               {-1, true, "0"},
               {SQL_AUTOCOMMIT_OFF, false, "0"},
               {SQL_AUTOCOMMIT_OFF, true, "0"},
               {SQL_AUTOCOMMIT_ON, true, "1"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "before=" << c.before << " NOAC=" << c.noac);
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
    std::swap(dbc, dbc_);
    if (c.before >= 0) {
      ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, num(c.before), 0), SQL_SUCCESS);
    }
    ASSERT_TRUE(
        SQL_SUCCEEDED(Connect(kortest::connect_string(Lib(), c.noac ? "NOAC=yes" : "NOAC=no"))))
        << db_.ConnState();
    EXPECT_EQ(db_.Value("SELECT @@autocommit"), c.session);
    SQLUINTEGER v = 9;
    ASSERT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, std::string(c.session) == "1" ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF);
    SQLDisconnect(dbc_);
    std::swap(dbc, dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }

  // With autocommit off from the start a rollback undoes the change.
  const std::string table = "kortest.ks_ac_" + Lib().name;
  root_sql("CREATE TABLE IF NOT EXISTS " + table + " (a INT) ENGINE=InnoDB");
  root_sql("DELETE FROM " + table);
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, num(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(Connect(kortest::connect_string(Lib())))) << db_.ConnState();
  Exec("INSERT INTO " + table + " VALUES (1)");
  EXPECT_EQ(db_.Value("SELECT COUNT(*) FROM " + table), "1");
  EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + table), "0");
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(db_.Value("SELECT COUNT(*) FROM " + table), "0");
  // The setting outlives a disconnect: the next session starts without
  // autocommit too.
  SQLDisconnect(dbc_);
  ASSERT_TRUE(SQL_SUCCEEDED(Connect(kortest::connect_string(Lib()))));
  EXPECT_EQ(db_.Value("SELECT @@autocommit"), "0");
}

TEST_P(SessionAttr, UserNamesBeyondAsciiReachTheServerWhole) {
  // Latin-1, Cyrillic and a character outside Latin-1 whose low byte is
  // an ASCII letter (U+0161, low byte 'a').
  const std::string user = "k\xC3\xBCr\xD0\xB6\xC5\xA1" + Lib().name;
  const std::string pwd = "p\xC3\xA4ss";
  for (const char *host : {"%", "localhost", "127.0.0.1"}) {
    root_sql("CREATE USER IF NOT EXISTS '" + user + "'@'" + host + "' IDENTIFIED BY '" + pwd + "'");
    root_sql("GRANT SELECT ON kortest.* TO '" + user + "'@'" + host + "'");
  }
  const auto &s = kortest::server();
  ASSERT_TRUE(
      SQL_SUCCEEDED(Connect("DRIVER={" + Lib().driver + "};HOST=" + s.host + ";PORT=" + s.port +
                            ";UID=" + user + ";PWD=" + pwd + ";DATABASE=" + s.database)))
      << first_diag(SQL_HANDLE_DBC, dbc_).text;
  EXPECT_EQ(db_.Value("SELECT HEX(SUBSTRING_INDEX(CURRENT_USER(), '@', 1))"), hex(user));
  EXPECT_EQ(InfoText(SQL_USER_NAME), user);
  SQLDisconnect(dbc_);

  // SQLConnect with the data source and the name as arguments.
  SQLRETURN rc;
  if (Lib().unicode) {
    std::u16string d = utf16(Lib().dsn), u = utf16(user), p = utf16(pwd);
    rc = SQLConnectW(dbc_, W(d), SQL_NTS, W(u), SQL_NTS, W(p), SQL_NTS);
  } else {
    rc = SQLConnect(dbc_, (SQLCHAR *)Lib().dsn.c_str(), SQL_NTS, (SQLCHAR *)user.c_str(), SQL_NTS,
                    (SQLCHAR *)pwd.c_str(), SQL_NTS);
  }
  ASSERT_TRUE(SQL_SUCCEEDED(rc)) << first_diag(SQL_HANDLE_DBC, dbc_).text;
  EXPECT_EQ(db_.Value("SELECT HEX(SUBSTRING_INDEX(CURRENT_USER(), '@', 1))"), hex(user));
}

TEST_P(SessionAttr, ARepeatedKeywordCountsAtItsFirstOccurrence) {
  const auto &s = kortest::server();
  const std::string base = "DRIVER={" + Lib().driver + "};HOST=" + s.host + ";PORT=" + s.port;
  struct Case {
    std::string text;
    bool connects;
    const char *database;
  } cases[] = {
      {base + ";UID=" + s.user + ";PWD={" + s.password + "};DATABASE=kortest;DATABASE=mysql", true,
       "kortest"},
      {base + ";UID=" + s.user + ";PWD={" + s.password + "};database=mysql;DATABASE=kortest", true,
       "mysql"},
      {base + ";UID=" + s.user + ";PWD={" + s.password + "};PWD=wrong;DATABASE=kortest", true,
       "kortest"},
      {base + ";UID=" + s.user + ";PWD=wrong;PWD={" + s.password + "};DATABASE=kortest", false, ""},
      {base + ";UID=" + s.user + ";UID=no_such_user;PWD={" + s.password + "};DATABASE=mysql", true,
       "mysql"},
      // The later HOST and PORT would lead nowhere.
      {base + ";UID=" + s.user + ";PWD={" + s.password + "};PORT=1;HOST=192.0.2.1;DATABASE=mysql",
       true, "mysql"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    SQLRETURN rc = Connect(c.text);
    if (!c.connects) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(db_.ConnState(), "28000") << first_diag(SQL_HANDLE_DBC, dbc_).text;
      continue;
    }
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << first_diag(SQL_HANDLE_DBC, dbc_).text;
    EXPECT_EQ(db_.Value("SELECT DATABASE()"), c.database);
    SQLDisconnect(dbc_);
  }
}

// The SQL_TXN_* mask of an isolation name as the server writes it.
SQLUINTEGER isolation_mask(const std::string &name) {
  if (name == "READ-UNCOMMITTED") return SQL_TXN_READ_UNCOMMITTED;
  if (name == "READ-COMMITTED") return SQL_TXN_READ_COMMITTED;
  if (name == "REPEATABLE-READ") return SQL_TXN_REPEATABLE_READ;
  if (name == "SERIALIZABLE") return SQL_TXN_SERIALIZABLE;
  return 0;
}

TEST_P(SessionAttr, IsolationAnswersAreTheSessionsReadOnceWhenFirstAsked) {
  const std::string user = OwnUser("iso");
  const std::string cs = kortest::connect_string(Lib(), "UID=" + user + ";PWD=ks-pw");
  const SQLUINTEGER server_default = isolation_mask(root_sql("SELECT @@global.tx_isolation"));
  ASSERT_NE(server_default, 0u);
  auto attr = [&] {
    SQLUINTEGER v = 0;
    EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, &v, 0, nullptr), SQL_SUCCESS)
        << db_.ConnState();
    return v;
  };
  auto info = [&] {
    SQLUINTEGER v = 0;
    EXPECT_EQ(SQLGetInfo(dbc_, SQL_DEFAULT_TXN_ISOLATION, &v, sizeof v, nullptr), SQL_SUCCESS)
        << db_.ConnState();
    return v;
  };
  auto reads = [&] {
    std::string q = kortest::session_queries(kortest::newest_session(user));
    int n = 0;
    for (size_t at = q.find("tx_isolation"); at != std::string::npos;
         at = q.find("tx_isolation", at + 1))
      ++n;
    return n;
  };

  // A connection that never asks reads nothing.
  ASSERT_TRUE(SQL_SUCCEEDED(Connect(cs))) << db_.ConnState();
  EXPECT_EQ(db_.Value("SELECT 1"), "1");
  EXPECT_EQ(reads(), 0);
  // Asked twice each: the server's answer, read once.
  EXPECT_EQ(attr(), server_default);
  EXPECT_EQ(info(), server_default);
  EXPECT_EQ(attr(), server_default);
  EXPECT_EQ(info(), server_default);
  EXPECT_EQ(reads(), 1);
  SQLDisconnect(dbc_);

  // While a result's rows are still coming, the level is not read (that
  // would drop the rows): the question fails and the rows stay.
  ASSERT_TRUE(SQL_SUCCEEDED(Connect(cs + ";FBS=1")));
  SQLHSTMT s = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(s, (SQLCHAR *)"SELECT seq FROM seq_1_to_50", SQL_NTS)));
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  SQLUINTEGER v = 0;
  EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, &v, 0, nullptr), SQL_ERROR);
  EXPECT_NE(first_diag(SQL_HANDLE_DBC, dbc_).text.find("busy"), std::string::npos)
      << first_diag(SQL_HANDLE_DBC, dbc_).text;
  int rows = 1;
  while (SQLFetch(s) == SQL_SUCCESS) ++rows;
  EXPECT_EQ(rows, 50);
  EXPECT_EQ(attr(), server_default);  // the stream is read: now it is
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  SQLDisconnect(dbc_);

  // A session that the data source's initial SQL puts at another level
  // answers that level, both as its isolation and as its default.
  const SQLUINTEGER other =
      server_default == SQL_TXN_SERIALIZABLE ? SQL_TXN_READ_COMMITTED : SQL_TXN_SERIALIZABLE;
  const std::string path = std::string(KOR_TEST_TMPDIR) + "/ks-isolation-" + Lib().name + ".sql";
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "SET SESSION TRANSACTION ISOLATION LEVEL %s;\n",
               other == SQL_TXN_SERIALIZABLE ? "SERIALIZABLE" : "READ COMMITTED");
  std::fclose(f);
  ASSERT_TRUE(SQL_SUCCEEDED(Connect(cs + ";INITSQL=" + path)));
  EXPECT_EQ(info(), other);
  EXPECT_EQ(attr(), other);
  SQLDisconnect(dbc_);
  std::remove(path.c_str());

  // Set before asking: the attribute answers what was set, the default is
  // still the server's.
  ASSERT_TRUE(SQL_SUCCEEDED(Connect(cs)));
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, num(other), 0), SQL_SUCCESS);
  EXPECT_EQ(attr(), other);
  EXPECT_EQ(info(), server_default);
  EXPECT_EQ(isolation_mask(db_.Value("SELECT @@tx_isolation")), other);
  SQLDisconnect(dbc_);

  // Set before connecting: sent at connect and answered without a read.
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, num(SQL_TXN_READ_UNCOMMITTED), 0),
            SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(Connect(cs)));
  EXPECT_EQ(attr(), SQL_TXN_READ_UNCOMMITTED);
  EXPECT_EQ(isolation_mask(db_.Value("SELECT @@tx_isolation")), SQL_TXN_READ_UNCOMMITTED);
}

// The ##.##.#### form of a dotted version text: the "5.5.5-" marker of
// MariaDB servers skipped, each number zero-filled.
std::string odbc_version(std::string text) {
  if (text.rfind("5.5.5-", 0) == 0) text = text.substr(6);
  int a = 0, b = 0, c = 0;
  if (std::sscanf(text.c_str(), "%d.%d.%d", &a, &b, &c) != 3) return "?" + text;
  char out[16];
  std::snprintf(out, sizeof out, "%02d.%02d.%04d", a, b, c);
  return out;
}

TEST_P(SessionAttr, VersionTextsHaveTheOdbcForm) {
  ASSERT_TRUE(SQL_SUCCEEDED(Connect(kortest::connect_string(Lib()))));
  const std::regex form("[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}.*");
  const std::string dbms = InfoText(SQL_DBMS_VER);
  EXPECT_TRUE(std::regex_match(dbms, form)) << dbms;
  EXPECT_EQ(dbms, odbc_version(root_sql("SELECT VERSION()")));
  const std::string driver = InfoText(SQL_DRIVER_VER);
  EXPECT_TRUE(std::regex_match(driver, form)) << driver;
  // Asked again (from the cache), the same answers.
  EXPECT_EQ(InfoText(SQL_DBMS_VER), dbms);
  EXPECT_EQ(InfoText(SQL_DRIVER_VER), driver);
}

TEST_P(SessionAttr, ConnectionTimeoutOtherThanZeroBecomesZeroWithOptionChanged) {
  // Before connecting the driver manager keeps the attribute itself.
  ASSERT_TRUE(SQL_SUCCEEDED(Connect(kortest::connect_string(Lib()))));
  SQLUINTEGER v = 99;
  EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, &v, 0, nullptr), SQL_SUCCESS)
      << db_.ConnState();
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, num(0), 0), SQL_SUCCESS)
      << db_.ConnState();
  EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, num(30), 0),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(db_.ConnState(), "01S02");
  v = 99;
  EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 0u);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, SessionAttr, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
