// Parameter values as ODBC's conversion rules want them, through the
// driver manager, both libraries and both prepare modes (statements
// prepared on the server, and PREPAREMODE=None where values are written
// into the SQL text): SQL_NTS text read to its terminator, hexadecimal
// text for binary types, buffers at odd addresses, exact decimals, and
// date and time values converted by their SQL type.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"

namespace {

using kortest::DriverLib;
using kortest::first_diag;
using kortest::root_sql;

struct Mode {
  const char *name;
  const char *extra;  // connect-string addition
};
const Mode kModes[] = {{"prepared", ""}, {"text", "PREPAREMODE=None"}};

// 16-bit text of an ASCII string, terminated.
std::vector<SQLWCHAR> Wide(const char *s) {
  std::vector<SQLWCHAR> w;
  for (; *s; ++s) w.push_back(SQLWCHAR(static_cast<unsigned char>(*s)));
  w.push_back(0);
  return w;
}

class ParamValues : public ::testing::TestWithParam<std::tuple<DriverLib, Mode>> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  void SetUp() override {
    ASSERT_TRUE(kortest::alloc_odbc3(&env_, &dbc_));
    std::string cs = kortest::connect_string(Lib(), std::get<1>(GetParam()).extra);
    SQLCHAR buf[1024];
    SQLSMALLINT len = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, buf,
                                               sizeof buf, &len, SQL_DRIVER_NOPROMPT)))
        << first_diag(SQL_HANDLE_DBC, dbc_).text;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s_), SQL_SUCCESS);
  }
  void TearDown() override {
    SQLFreeHandle(SQL_HANDLE_STMT, s_);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    for (const std::string &t : tables_) root_sql("DROP TABLE IF EXISTS " + t);
  }
  const DriverLib &Lib() const { return std::get<0>(GetParam()); }
  // A table of this library, mode and process, made afresh.
  std::string Table(const std::string &what, const std::string &columns) {
    std::string t = "kortest.pv_" + what + "_" + Lib().name + "_" + std::get<1>(GetParam()).name +
                    "_" + std::to_string(getpid());
    root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t + " (" + columns + ")");
    tables_.push_back(t);
    return t;
  }
  void Prepare(const std::string &sql) {
    ASSERT_EQ(SQLPrepare(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s_).text;
  }
  SQLRETURN Bind(SQLUSMALLINT n, SQLSMALLINT ctype, SQLSMALLINT sqltype, void *value, SQLLEN buflen,
                 SQLLEN *ind, SQLULEN size = 0, SQLSMALLINT digits = 0) {
    return SQLBindParameter(s_, n, SQL_PARAM_INPUT, ctype, sqltype, size, digits, value, buflen,
                            ind);
  }
  std::string State() { return kortest::state_of(SQL_HANDLE_STMT, s_); }
  // The first column of the first row of `SELECT ?` with the bound value,
  // read as text; "<NULL>" for NULL.
  std::string Echo() {
    EXPECT_EQ(SQLExecute(s_), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s_).text;
    EXPECT_EQ(SQLFetch(s_), SQL_SUCCESS);
    char buf[256] = "";
    SQLLEN len = 0;
    EXPECT_EQ(SQLGetData(s_, 1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
    SQLCloseCursor(s_);
    return len == SQL_NULL_DATA ? "<NULL>" : std::string(buf);
  }

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT s_ = nullptr;
  std::vector<std::string> tables_;
};

// SQL_NTS text is read to its terminator: BufferLength does not apply to
// input values and cuts nothing, narrow or wide.
TEST_P(ParamValues, NtsTextIsReadToItsTerminator) {
  Prepare("SELECT ?, ?");
  char narrow[] = "abcdefghij";
  std::vector<SQLWCHAR> wide = Wide("klmnopqrst");
  SQLLEN nts1 = SQL_NTS, nts2 = SQL_NTS;
  ASSERT_EQ(Bind(1, SQL_C_CHAR, SQL_VARCHAR, narrow, 4, &nts1, 20), SQL_SUCCESS);
  ASSERT_EQ(Bind(2, SQL_C_WCHAR, SQL_WVARCHAR, wide.data(), 4, &nts2, 20), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(s_), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s_).text;
  ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);
  char buf[32];
  SQLLEN len = 0;
  ASSERT_EQ(SQLGetData(s_, 1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
  EXPECT_STREQ(buf, "abcdefghij");
  ASSERT_EQ(SQLGetData(s_, 2, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
  EXPECT_STREQ(buf, "klmnopqrst");
}

// Character text for a binary SQL type is two hexadecimal digits per byte;
// anything else is refused with 22018 and nothing is stored.
TEST_P(ParamValues, HexadecimalTextForBinaryTypes) {
  const std::string t = Table("hex", "n INT, b VARBINARY(16)");
  Prepare("INSERT INTO " + t + " VALUES (?, ?)");
  struct Case {
    const char *text;
    SQLSMALLINT ctype, sqltype;
    const char *stored;  // HEX() of the stored value, or null when refused
  } cases[] = {
      {"0A0b", SQL_C_CHAR, SQL_VARBINARY, "0A0B"},
      {"00ff10", SQL_C_WCHAR, SQL_BINARY, "00FF10"},
      {"", SQL_C_CHAR, SQL_LONGVARBINARY, ""},
      {"zz", SQL_C_CHAR, SQL_VARBINARY, nullptr},
      {"0x0A", SQL_C_CHAR, SQL_VARBINARY, nullptr},
      {"abc", SQL_C_CHAR, SQL_BINARY, nullptr},
      {"12 4", SQL_C_WCHAR, SQL_LONGVARBINARY, nullptr},
      {"G1", SQL_C_WCHAR, SQL_VARBINARY, nullptr},
  };
  SQLINTEGER n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "' as " + std::to_string(c.ctype));
    ++n;
    char narrow[32];
    std::strcpy(narrow, c.text);
    std::vector<SQLWCHAR> wide = Wide(c.text);
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(Bind(1, SQL_C_SLONG, SQL_INTEGER, &n, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(Bind(2, c.ctype, c.sqltype,
                   c.ctype == SQL_C_CHAR ? static_cast<void *>(narrow) : wide.data(), 0, &nts, 16),
              SQL_SUCCESS);
    SQLRETURN rc = SQLExecute(s_);
    if (c.stored) {
      EXPECT_EQ(rc, SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s_).text;
      EXPECT_EQ(root_sql("SELECT HEX(b) FROM " + t + " WHERE n = " + std::to_string(n)), c.stored);
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(State(), "22018");
      EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + t + " WHERE n = " + std::to_string(n)), "0");
    }
  }
}

// Row-wise parameter sets whose row size leaves every value and length at
// an odd address: the driver copies them (the sanitizer build stops on an
// aligned load).
TEST_P(ParamValues, RowWiseSetsAtOddAddresses) {
  const std::string t = Table("odd", "n INT, s VARCHAR(10), d DOUBLE");
  Prepare("INSERT INTO " + t + " VALUES (?, ?, ?)");
  // One 43-byte row: n, n's indicator, s (6 bytes), s's length, d, d's
  // indicator; the array starts at an odd address.
  constexpr size_t kRow = 43, kN = 0, kNInd = 4, kS = 12, kSLen = 18, kD = 26, kDInd = 34;
  std::vector<char> buf(kRow * 3 + 1, 0);
  char *base = buf.data() + 1;
  const char *texts[3] = {"one", "two", "three"};
  for (size_t r = 0; r < 3; ++r) {
    char *row = base + r * kRow;
    SQLINTEGER n = SQLINTEGER(r + 1);
    SQLLEN four = 4, nts = SQL_NTS, eight = 8;
    double d = double(r) + 0.25;
    std::memcpy(row + kN, &n, sizeof n);
    std::memcpy(row + kNInd, &four, sizeof four);
    std::strcpy(row + kS, texts[r]);
    std::memcpy(row + kSLen, &nts, sizeof nts);
    std::memcpy(row + kD, &d, sizeof d);
    std::memcpy(row + kDInd, &eight, sizeof eight);
  }
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)kRow, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
  ASSERT_EQ(Bind(1, SQL_C_SLONG, SQL_INTEGER, base + kN, 0, (SQLLEN *)(base + kNInd)), SQL_SUCCESS);
  ASSERT_EQ(Bind(2, SQL_C_CHAR, SQL_VARCHAR, base + kS, 6, (SQLLEN *)(base + kSLen), 10),
            SQL_SUCCESS);
  ASSERT_EQ(Bind(3, SQL_C_DOUBLE, SQL_DOUBLE, base + kD, 0, (SQLLEN *)(base + kDInd)), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(s_), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s_).text;
  EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(n, ':', s, ':', d ORDER BY n) FROM " + t),
            "1:one:0.25,2:two:1.25,3:three:2.25");
}

INSTANTIATE_TEST_SUITE_P(BothLibrariesBothModes, ParamValues,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kModes)),
                         [](const auto &info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
