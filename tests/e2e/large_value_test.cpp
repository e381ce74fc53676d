// Values of 16 MB and more, both libraries and both prepare modes: they go
// to the server in continued frames, as statement text, as a bound
// parameter and in pieces by SQLPutData, and come back whole; a value above
// the server's max_allowed_packet gets the server's own error, and the
// connection then serves the next statement.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "deadline.h"
#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;

struct Mode {
  const char *name;
  const char *extra;  // connect-string addition
};
const Mode kModes[] = {{"prepared", ""}, {"text", "PREPAREMODE=None"}};

constexpr size_t kBig = 17u << 20;            // 17 MB
constexpr uint64_t kNeededLimit = 24u << 20;  // what scripts/testdb.sh gives the server

// Printable characters without quotes or backslashes, in a sequence that
// does not repeat within a frame, so a misplaced or lost frame header shows.
std::string make_value(size_t n, unsigned seed) {
  std::string v(n, 'a');
  uint32_t x = 2463534242u ^ seed;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v[i] = static_cast<char>('0' + x % 75);  // '0'..'z'
    if (v[i] == '\\') v[i] = '/';
  }
  return v;
}

std::string md5_hex(const char *p, size_t n) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(p, n, d, &len, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string h;
  for (unsigned i = 0; i < len; ++i) {
    h += kHex[d[i] >> 4];
    h += kHex[d[i] & 15];
  }
  return h;
}

class LargeValue : public ::testing::TestWithParam<std::tuple<DriverLib, Mode>> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    // A server started before scripts/testdb.sh raised the limit: raise it
    // for the sessions these tests open.
    if (std::stoull("0" + root_sql("SELECT @@global.max_allowed_packet")) < kNeededLimit)
      root_sql("SET GLOBAL max_allowed_packet = " + std::to_string(kNeededLimit));
  }
  void SetUp() override {
    ASSERT_EQ(db_.Open(Lib(), M().extra), "");
    // Other tests turn the server's general log on: these values stay out
    // of it (every one would add its megabytes to the log table).
    ASSERT_EQ(Exec("SET SESSION sql_log_off = 1"), SQL_SUCCESS) << Diag();
  }
  void TearDown() override { db_.Close(); }
  const DriverLib &Lib() const { return std::get<0>(GetParam()); }
  const Mode &M() const { return std::get<1>(GetParam()); }
  std::string Diag() { return kortest::first_diag(SQL_HANDLE_STMT, s_).text; }
  // A table of this library and mode, made afresh.
  std::string Table(const std::string &what) {
    std::string t = "kortest.lv_" + what + "_" + Lib().name + "_" + M().name;
    root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
             " (id INT PRIMARY KEY, v LONGTEXT CHARACTER SET latin1)");
    return t;
  }
  SQLRETURN Exec(const std::string &sql) {
    return SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), static_cast<SQLINTEGER>(sql.size()));
  }
  // The server's length and digest of the stored value, then the value
  // itself read back through the driver: all three must match.
  void ExpectStored(const std::string &t, const std::string &value) {
    SQLFreeStmt(s_, SQL_CLOSE);
    SQLFreeStmt(s_, SQL_RESET_PARAMS);
    ASSERT_EQ(Exec("SELECT LENGTH(v), MD5(v) FROM " + t + " WHERE id = 1"), SQL_SUCCESS) << Diag();
    ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << Diag();
    SQLBIGINT len = 0;
    char md5[40] = "";
    SQLLEN ind = 0;
    ASSERT_EQ(SQLGetData(s_, 1, SQL_C_SBIGINT, &len, 0, &ind), SQL_SUCCESS) << Diag();
    ASSERT_EQ(SQLGetData(s_, 2, SQL_C_CHAR, md5, sizeof md5, &ind), SQL_SUCCESS) << Diag();
    EXPECT_EQ(len, static_cast<SQLBIGINT>(value.size()));
    EXPECT_EQ(std::string(md5), md5_hex(value.data(), value.size()));
    SQLFreeStmt(s_, SQL_CLOSE);

    ASSERT_EQ(Exec("SELECT v FROM " + t + " WHERE id = 1"), SQL_SUCCESS) << Diag();
    ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << Diag();
    std::vector<char> back(value.size() + 1);
    ind = 0;
    ASSERT_EQ(SQLGetData(s_, 1, SQL_C_CHAR, back.data(), static_cast<SQLLEN>(back.size()), &ind),
              SQL_SUCCESS)
        << Diag();
    ASSERT_EQ(ind, static_cast<SQLLEN>(value.size()));
    EXPECT_EQ(md5_hex(back.data(), value.size()), md5_hex(value.data(), value.size()));
    SQLFreeStmt(s_, SQL_CLOSE);
  }
  // Inserts the value under id 1 through a parameter: bound whole, or sent
  // in pieces by SQLPutData.
  SQLRETURN InsertParam(const std::string &t, const std::string &value, bool pieces) {
    std::string sql = "INSERT INTO " + t + " (id, v) VALUES (1, ?)";
    if (SQLPrepare(s_, (SQLCHAR *)sql.c_str(), SQL_NTS) != SQL_SUCCESS) return SQL_ERROR;
    len_ = pieces ? SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(value.size()))
                  : static_cast<SQLLEN>(value.size());
    SQLPOINTER data = pieces ? (SQLPOINTER)1 : (SQLPOINTER)value.data();
    if (SQLBindParameter(s_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, value.size(), 0, data,
                         0, &len_) != SQL_SUCCESS)
      return SQL_ERROR;
    SQLRETURN rc = SQLExecute(s_);
    if (!pieces) return rc;
    if (rc != SQL_NEED_DATA) return rc == SQL_SUCCESS ? SQL_ERROR : rc;
    SQLPOINTER token = nullptr;
    if (SQLParamData(s_, &token) != SQL_NEED_DATA) return SQL_ERROR;
    // Pieces of unequal sizes, none of them on a frame boundary.
    const size_t piece = 5000011;
    for (size_t off = 0; off < value.size(); off += piece) {
      size_t n = std::min(piece, value.size() - off);
      if (SQLPutData(s_, (SQLPOINTER)(value.data() + off), static_cast<SQLLEN>(n)) != SQL_SUCCESS)
        return SQL_ERROR;
    }
    return SQLParamData(s_, &token);
  }

  kortest::Session db_;  // the handles below are its own
  SQLHENV &env_ = db_.env;
  SQLHDBC &dbc_ = db_.dbc;
  SQLHSTMT &s_ = db_.stmt;
  SQLLEN len_ = 0;
};

// The statement text itself: one of 17 MB, and one whose command fills
// exactly one frame, which must be followed by an empty frame (without it
// the server waits for the rest of the command).
TEST_P(LargeValue, InTheStatementText) {
  kortest::Deadline deadline(120, "large statement text");
  const std::string t = Table("text");
  const std::string head = "INSERT INTO " + t + " (id, v) VALUES (1, '";
  const std::string tail = "')";
  // The command is its byte and the text: exactly 0xFFFFFF bytes.
  const size_t one_frame = 0xFFFFFF - 1 - head.size() - tail.size();
  for (size_t n : {one_frame, kBig}) {
    SCOPED_TRACE(n);
    const std::string value = make_value(n, unsigned(n));
    root_sql("DELETE FROM " + t);
    ASSERT_EQ(Exec(head + value + tail), SQL_SUCCESS) << Diag();
    ExpectStored(t, value);
  }
}

TEST_P(LargeValue, AsABoundParameter) {
  kortest::Deadline deadline(120, "large bound parameter");
  const std::string t = Table("param");
  const std::string value = make_value(kBig, 7);
  ASSERT_EQ(InsertParam(t, value, false), SQL_SUCCESS) << Diag();
  ExpectStored(t, value);
}

TEST_P(LargeValue, InPiecesBySQLPutData) {
  kortest::Deadline deadline(120, "large value in pieces");
  const std::string t = Table("pieces");
  const std::string value = make_value(kBig, 11);
  ASSERT_EQ(InsertParam(t, value, true), SQL_SUCCESS) << Diag();
  ExpectStored(t, value);
}

// A value above the server's limit: the server's error, not one of the
// driver's own; the connection serves the next statement, and nothing of
// the refused one was stored.
TEST_P(LargeValue, AboveTheServersLimitGetsTheServersError) {
  kortest::Deadline deadline(120, "value above max_allowed_packet");
  const std::string t = Table("limit");
  ASSERT_EQ(Exec("SELECT @@max_allowed_packet"), SQL_SUCCESS) << Diag();
  ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);
  SQLBIGINT limit = 0;
  ASSERT_EQ(SQLGetData(s_, 1, SQL_C_SBIGINT, &limit, 0, nullptr), SQL_SUCCESS);
  SQLFreeStmt(s_, SQL_CLOSE);
  ASSERT_GE(limit, SQLBIGINT(kBig + 1024));
  const std::string value = make_value(size_t(limit) + 4096, 13);
  ASSERT_EQ(InsertParam(t, value, false), SQL_ERROR);
  kortest::Diag d = kortest::first_diag(SQL_HANDLE_STMT, s_);
  EXPECT_EQ(d.state, "08S01") << d.text;
  EXPECT_EQ(d.native, 1153) << d.text;
  EXPECT_NE(d.text.find("[MySQL Server]"), std::string::npos) << d.text;
  EXPECT_NE(d.text.find("max_allowed_packet"), std::string::npos) << d.text;

  SQLFreeStmt(s_, SQL_RESET_PARAMS);
  SQLRETURN rc = Exec("SELECT COUNT(*) FROM " + t);
  ASSERT_EQ(rc, SQL_SUCCESS) << Diag();
  ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << Diag();
  SQLINTEGER rows = -1;
  ASSERT_EQ(SQLGetData(s_, 1, SQL_C_SLONG, &rows, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(rows, 0);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, LargeValue,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kModes)),
                         [](const ::testing::TestParamInfo<std::tuple<DriverLib, Mode>> &i) {
                           return std::get<0>(i.param).name + "_" + std::get<1>(i.param).name;
                         });

}  // namespace
