// SQLDescribeParam through the driver manager, both libraries, against the
// test server: the markers of INSERT, UPDATE and SELECT statements are
// described with the types, sizes and nullability of the columns they stand
// for, found by probe queries that the server's general log shows; texts the
// analyser cannot read keep the default descriptions.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;
using kortest::state_of;

struct ParamDesc {
  SQLSMALLINT type = -99;
  SQLULEN size = 9999;
  SQLSMALLINT digits = -99;
  SQLSMALLINT nullable = -99;
  bool operator==(const ParamDesc &o) const {
    return type == o.type && size == o.size && digits == o.digits && nullable == o.nullable;
  }
};

std::ostream &operator<<(std::ostream &os, const ParamDesc &d) {
  return os << "{type " << d.type << ", size " << d.size << ", digits " << d.digits << ", nullable "
            << d.nullable << "}";
}

// How many probe queries selecting these columns of the table the session
// logged (prepared or run as a query, as the prepare mode has it).
// With `want`, read until it is that many (a prepared probe is logged after
// its answer).
int probes_logged(const std::string &session, const std::string &table, const std::string &columns,
                  int want = -1) {
  const std::string cond = "argument like 'SELECT " + columns + " FROM " + table + "%1=0%'";
  return std::atoi(
      (want < 0 ? kortest::session_log(session, "count(*)", cond)
                : kortest::session_log_until(session, "count(*)", cond, std::to_string(want)))
          .c_str());
}

class DescribeParam : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::enable_general_log();
  }
  void SetUp() override {
    // A table per library and process, so runs side by side never meet.
    static int counter = 0;
    table_ = "kortest.dp_" + GetParam().name + "_" + std::to_string(getpid()) + "_" +
             std::to_string(++counter);
    root_sql("DROP TABLE IF EXISTS " + table_);
    root_sql("CREATE TABLE " + table_ +
             " (a INT NOT NULL, b INT, c VARCHAR(30) NULL, d DECIMAL(10,2) NOT NULL, e DATETIME)");
  }
  void TearDown() override {
    db_.Close();
    root_sql("DROP TABLE IF EXISTS " + table_);
  }
  // Connects; again on the same connection handle after the first time.
  void Connect(const std::string &extra = "") { ASSERT_EQ(db_.Reconnect(GetParam(), extra), ""); }
  void Prepare(const std::string &sql) {
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << sql;
  }
  ParamDesc Param(SQLUSMALLINT n) {
    ParamDesc d;
    EXPECT_EQ(SQLDescribeParam(stmt_, n, &d.type, &d.size, &d.digits, &d.nullable), SQL_SUCCESS)
        << "parameter " << n << ": " << state_of(SQL_HANDLE_STMT, stmt_);
    return d;
  }
  // What SQLDescribeCol says of a column of the table: the reference.
  ParamDesc Column(const std::string &column) {
    SQLHSTMT s = db_.NewStmt();
    ParamDesc d;
    EXPECT_NE(s, nullptr);
    std::string sql = "SELECT " + column + " FROM " + table_;
    EXPECT_EQ(SQLPrepare(s, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS);
    SQLCHAR name[64];
    SQLSMALLINT nlen = 0;
    EXPECT_EQ(
        SQLDescribeCol(s, 1, name, sizeof name, &nlen, &d.type, &d.size, &d.digits, &d.nullable),
        SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return d;
  }

  kortest::Session db_;  // the handles below are its own
  SQLHSTMT &stmt_ = db_.stmt;
  std::string table_;
};

TEST_P(DescribeParam, MarkersTakeTheirColumnsDescriptions) {
  for (const char *mode : {"", "PREPAREMODE=Full"}) {
    SCOPED_TRACE(mode);
    Connect(mode);
    const ParamDesc a = Column("a"), b = Column("b"), c = Column("c"), d = Column("d"),
                    e = Column("e");
    // The reference itself is what the columns are.
    EXPECT_EQ(a.type, SQL_INTEGER);
    EXPECT_EQ(a.nullable, SQL_NO_NULLS);
    EXPECT_EQ(d.type, SQL_DECIMAL);
    EXPECT_EQ(d.size, 10u);
    EXPECT_EQ(d.digits, 2);
    EXPECT_EQ(c.nullable, SQL_NULLABLE);
    EXPECT_EQ(e.type, SQL_TYPE_TIMESTAMP);

    struct Case {
      std::string sql;
      std::vector<ParamDesc> want;
    } cases[] = {
        {"INSERT INTO " + table_ + " VALUES (?, 5, ?, ?, ?)", {a, c, d, e}},
        {"INSERT INTO " + table_ + " (a, b, c) VALUES (?, 5, ?)", {a, c}},
        {"UPDATE " + table_ + " SET c = ? WHERE d = ?", {c, d}},
        {"SELECT * FROM " + table_ + " WHERE e > ? AND b BETWEEN ? AND 10", {e, b}},
        {"DELETE FROM " + table_ + " WHERE a = ?", {a}},
        // Comments are white space to the analyser as to the server.
        {"/* tag */ SELECT * FROM " + table_ + " WHERE a = ? /* x */ AND c < ? -- y", {a, c}},
    };
    for (const Case &k : cases) {
      SCOPED_TRACE(k.sql);
      Prepare(k.sql);
      SQLSMALLINT n = -1;
      ASSERT_EQ(SQLNumParams(stmt_, &n), SQL_SUCCESS);
      ASSERT_EQ(size_t(n), k.want.size());
      for (size_t i = 0; i < k.want.size(); ++i)
        EXPECT_EQ(Param(SQLUSMALLINT(i + 1)), k.want[i]) << "parameter " << i + 1;
    }
  }
}

TEST_P(DescribeParam, ProbesRunOncePerPrepareAndAppearInTheLog) {
  for (const char *mode : {"", "PREPAREMODE=Full"}) {
    SCOPED_TRACE(mode);
    Connect(mode);
    const std::string session = db_.Value("SELECT CONNECTION_ID()");
    const ParamDesc c = Column("c");
    const int base = probes_logged(session, table_, "c");
    const std::string sql = "SELECT * FROM " + table_ + " WHERE c > ?";
    Prepare(sql);
    EXPECT_EQ(probes_logged(session, table_, "c"), base);
    EXPECT_EQ(Param(1), c);
    EXPECT_EQ(probes_logged(session, table_, "c", base + 1), base + 1);
    // Asked again: the descriptions are kept, nothing more is sent.
    EXPECT_EQ(Param(1), c);
    EXPECT_EQ(probes_logged(session, table_, "c", base + 1), base + 1);
    // A new prepare is described anew.
    Prepare(sql);
    EXPECT_EQ(Param(1), c);
    EXPECT_EQ(probes_logged(session, table_, "c", base + 2), base + 2);
  }
}

TEST_P(DescribeParam, UnreadableTextsKeepTheDefaults) {
  Connect();
  const std::string session = db_.Value("SELECT CONNECTION_ID()");
  // The analyser does not read LIMIT, nor a comment whose content only
  // some servers run: no probe, the default description of a text
  // parameter.
  for (std::string sql : {"SELECT * FROM " + table_ + " WHERE a = ? LIMIT 1",
                          "SELECT * FROM " + table_ + " WHERE a = ? /*!50100 AND b = 1 */",
                          "SELECT * FROM " + table_ + " WHERE ? = ?"}) {
    SCOPED_TRACE(sql);
    Prepare(sql);
    ParamDesc d = Param(1);
    EXPECT_EQ(d.type, SQL_VARCHAR);
    EXPECT_EQ(d.nullable, SQL_NULLABLE_UNKNOWN);
  }
  EXPECT_EQ(probes_logged(session, table_, "%"), 0);
}

TEST_P(DescribeParam, BadParameterNumbersAndNullPointers) {
  Connect();
  SQLSMALLINT type = 0;
  // Nothing prepared: the driver manager refuses the call itself.
  EXPECT_EQ(SQLDescribeParam(stmt_, 1, &type, nullptr, nullptr, nullptr), SQL_ERROR);
  Prepare("SELECT * FROM " + table_ + " WHERE a = ?");
  for (SQLUSMALLINT n : {0, 2}) {
    EXPECT_EQ(SQLDescribeParam(stmt_, n, &type, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(state_of(SQL_HANDLE_STMT, stmt_), "07009");
  }
  // Every output is optional.
  EXPECT_EQ(SQLDescribeParam(stmt_, 1, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLDescribeParam(stmt_, 1, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_INTEGER);
}

INSTANTIATE_TEST_SUITE_P(Libs, DescribeParam, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
