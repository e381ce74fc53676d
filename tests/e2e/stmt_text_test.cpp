// Statement text as the server reads it, both libraries and both prepare
// modes: comments and backquoted names hide quotes and markers, a
// describe-only query stays describe-only behind a line comment, a session
// with NO_BACKSLASH_ESCAPES gets its values stored as written, and the text
// goes out without a terminating zero byte.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <unistd.h>

#include <string>
#include <tuple>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;

using Mode = kortest::ProtocolMode;
const Mode kModes[] = {{"prepared", ""}, {"text", "PREPAREMODE=None"}};

std::string hex(const std::string &s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) {
    h += kHex[c >> 4];
    h += kHex[c & 15];
  }
  return h;
}

class StmtText : public ::testing::TestWithParam<kortest::LibMode> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::enable_general_log();
  }
  void SetUp() override { ASSERT_EQ(db_.Open(Lib(), M().extra), ""); }
  const DriverLib &Lib() const { return std::get<0>(GetParam()); }
  const Mode &M() const { return std::get<1>(GetParam()); }
  std::string Name(const std::string &what) const {
    return "st_" + what + "_" + Lib().name + "_" + M().name;
  }
  // A table of this library and mode, made afresh.
  std::string Table(const std::string &what, const std::string &columns) {
    std::string t = "kortest." + Name(what);
    root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t + " (" + columns + ")");
    return t;
  }
  SQLRETURN Exec(const std::string &sql) { return db_.Exec(sql); }
  std::string Diag() { return db_.Diag().text; }
  // The first column of the only row of the current result, as text.
  std::string OneValue() {
    char buf[256] = "";
    SQLLEN len = 0;
    if (SQLFetch(s_) != SQL_SUCCESS) return "(no row: " + Diag() + ")";
    if (!SQL_SUCCEEDED(SQLGetData(s_, 1, SQL_C_CHAR, buf, sizeof buf, &len))) return "(error)";
    std::string v = len == SQL_NULL_DATA ? "NULL" : buf;
    if (SQLFetch(s_) != SQL_NO_DATA) v += " (more rows)";
    SQLFreeStmt(s_, SQL_CLOSE);
    return v;
  }

  kortest::Session db_;  // the handles below are its own
  SQLHENV &env_ = db_.env;
  SQLHDBC &dbc_ = db_.dbc;
  SQLHSTMT &s_ = db_.stmt;
};

TEST_P(StmtText, CommentsAndQuotedNamesHideQuotesAndMarkers) {
  const std::string t = "kortest." + Name("cmt");
  ASSERT_EQ(Exec("DROP TABLE IF EXISTS " + t), SQL_SUCCESS) << Diag();
  ASSERT_EQ(Exec("CREATE TABLE " + t + " (id INT, `o'clock` INT)"), SQL_SUCCESS) << Diag();
  ASSERT_EQ(Exec("INSERT INTO " + t + " VALUES (1, 10), (2, 20), (3, 30)"), SQL_SUCCESS) << Diag();
  struct Case {
    std::string sql, want;
  } cases[] = {
      {"SELECT id FROM " + t + " /* isn't */ WHERE id = ?", "2"},
      {"SELECT id FROM " + t + " WHERE id = ? -- really?", "2"},
      {"SELECT `o'clock` FROM " + t + " WHERE id = ? # what's this?", "20"},
      {"SELECT /* ? */ id FROM " + t + " WHERE `o'clock` = ? * 10", "2"},
      {"/* {fn x} ' */ SELECT id FROM " + t + " WHERE id = ?", "2"},
  };
  for (const Case &c : cases) {
    SQLINTEGER v = 2;
    SQLLEN ind = 0;
    SQLFreeStmt(s_, SQL_RESET_PARAMS);
    ASSERT_EQ(SQLPrepare(s_, (SQLCHAR *)c.sql.c_str(), SQL_NTS), SQL_SUCCESS) << c.sql << Diag();
    SQLSMALLINT n = -1;
    ASSERT_EQ(SQLNumParams(s_, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 1) << c.sql;
    ASSERT_EQ(SQLBindParameter(s_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, &ind),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s_), SQL_SUCCESS) << c.sql << " " << Diag();
    EXPECT_EQ(OneValue(), c.want) << c.sql;
  }
}

// Describing a prepared SELECT before it runs reads no rows: the
// describe-only query's WHERE 1=0 is not swallowed by a line comment.
TEST_P(StmtText, DescribeBeforeExecutionBehindALineCommentRunsNothing) {
  const std::string t = Table("dsc", "id INT");
  root_sql("INSERT INTO " + t + " VALUES (1), (2), (3)");
  ASSERT_EQ(Exec("SET @k = 0"), SQL_SUCCESS) << Diag();
  for (const char *tail : {" -- every row", " # every row", " WHERE id > 0 -- every row"}) {
    const std::string sql = "SELECT id, (@k := @k + 1) AS k FROM " + t + tail;
    ASSERT_EQ(SQLPrepare(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << Diag();
    SQLCHAR name[64] = "";
    SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(s_, 2, name, sizeof name, &len, &type, &size, &digits, &nullable),
              SQL_SUCCESS)
        << sql << " " << Diag();
    EXPECT_STREQ(reinterpret_cast<char *>(name), "k");
    SQLFreeStmt(s_, SQL_CLOSE);
    ASSERT_EQ(Exec("SELECT @k"), SQL_SUCCESS) << Diag();
    EXPECT_EQ(OneValue(), "0") << sql;
  }
}

// NO_BACKSLASH_ESCAPES, set in the session: values written into the text
// double only their quotes, and the scanner reads 'C:\' as a whole literal
// (the marker after it stays a marker).
TEST_P(StmtText, NoBackslashEscapesSessionStoresValuesAsWritten) {
  const std::string t = Table("nbe", "id INT, s VARCHAR(40)");
  ASSERT_EQ(Exec("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"), SQL_SUCCESS)
      << Diag();
  const std::string values[] = {"a\\b",       "tab\there", "C:\\",
                                "it's \\' x", "\\n\\0\\Z", std::string("nul\0in", 6)};
  ASSERT_EQ(SQLPrepare(s_, (SQLCHAR *)("INSERT INTO " + t + " VALUES (?, ?)").c_str(), SQL_NTS),
            SQL_SUCCESS)
      << Diag();
  for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
    SQLINTEGER id = SQLINTEGER(i + 1);
    SQLLEN idind = 0, len = SQLLEN(values[i].size());
    SQLBindParameter(s_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &idind);
    SQLBindParameter(s_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                     (SQLPOINTER)values[i].data(), len, &len);
    ASSERT_EQ(SQLExecute(s_), SQL_SUCCESS) << i << " " << Diag();
  }
  for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i)
    EXPECT_EQ(root_sql("SELECT HEX(s) FROM " + t + " WHERE id = " + std::to_string(i + 1)),
              hex(values[i]))
        << i;
  SQLFreeStmt(s_, SQL_RESET_PARAMS);
  SQLINTEGER id = 3;
  SQLLEN ind = 0;
  const std::string sql = "SELECT id FROM " + t + " WHERE s = 'C:\\' AND id = ?";
  ASSERT_EQ(SQLPrepare(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << Diag();
  ASSERT_EQ(SQLBindParameter(s_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &ind),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(s_), SQL_SUCCESS) << Diag();
  EXPECT_EQ(OneValue(), "3");
  // The escape clause's backslash is written once.
  ASSERT_EQ(Exec("SELECT id FROM " + t + " WHERE s LIKE 'a\\_b' {escape '\\'}"), SQL_SUCCESS)
      << Diag();
  EXPECT_EQ(OneValue(), "(no row: )");
  ASSERT_EQ(Exec("SELECT id FROM " + t + " WHERE s LIKE 'a\\\\b' {escape '\\'}"), SQL_SUCCESS)
      << Diag();
  EXPECT_EQ(OneValue(), "1");
}

// COM_QUERY and COM_STMT_PREPARE carry the text as the rest of the packet:
// the server's log holds no zero byte at its end.
TEST_P(StmtText, StatementTextHasNoTerminatingZero) {
  const std::string tag = Name("nul") + "_" + std::to_string(getpid());
  const std::string session = db_.Value("SELECT CONNECTION_ID()");
  ASSERT_EQ(Exec("SELECT 1 AS " + tag), SQL_SUCCESS) << Diag();
  EXPECT_EQ(OneValue(), "1");
  const std::string where = "argument LIKE '%" + tag + "%'";
  EXPECT_EQ(kortest::session_log(session, "COUNT(*) > 0", where), "1");
  EXPECT_EQ(
      kortest::session_log(session, "COUNT(*)", where + " AND argument LIKE CONCAT('%', CHAR(0))"),
      "0");
  EXPECT_EQ(kortest::session_log(session, "argument", where), "SELECT 1 AS " + tag);
}

// The tests' root client (the server's side of these checks) hands its
// text to the server as written: no shell reads quotes, backquotes,
// dollar signs or backslashes in it.
TEST(RootClient, TextReachesTheServerAsWritten) {
  EXPECT_EQ(root_sql("SELECT CONCAT('`', '$HOME', '\"', '$(echo x)', \"'\")"),
            "`$HOME\"$(echo x)'");
  EXPECT_EQ(root_sql("SELECT HEX('\\\\'), HEX('\\'')"), "5C\t27");
  const std::string t = "kortest.`root``client_" + std::to_string(getpid()) + "`";
  EXPECT_EQ(root_sql("CREATE TABLE " + t + " (`a``b` INT)"), "");
  EXPECT_EQ(root_sql("SELECT COUNT(*) FROM information_schema.columns WHERE table_name = "
                     "'root`client_" +
                     std::to_string(getpid()) + "' AND column_name = 'a`b'"),
            "1");
  EXPECT_EQ(root_sql("DROP TABLE " + t), "");
}

INSTANTIATE_TEST_SUITE_P(BothLibrariesBothModes, StmtText,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kModes)),
                         kortest::ParamName());

}  // namespace
