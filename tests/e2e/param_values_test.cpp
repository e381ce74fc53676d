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

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::first_diag;
using kortest::root_sql;

using Mode = kortest::ProtocolMode;
const Mode kModes[] = {{"prepared", ""}, {"text", "PREPAREMODE=None"}};

// 16-bit text of an ASCII string, terminated.
std::vector<SQLWCHAR> Wide(const char *s) {
  std::vector<SQLWCHAR> w;
  for (; *s; ++s) w.push_back(SQLWCHAR(static_cast<unsigned char>(*s)));
  w.push_back(0);
  return w;
}

class ParamValues : public ::testing::TestWithParam<kortest::LibMode> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  void SetUp() override { ASSERT_EQ(db_.Open(Lib(), std::get<1>(GetParam()).extra), ""); }
  void TearDown() override {
    db_.Close();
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
  std::string State() { return db_.State(); }
  // What an insert of one date-time value (row `id`, column `column` of
  // `t`) left: the column read back as `expect` ("today..." for the local
  // date the call ran on, `before` being the date before it), or for an
  // expected SQLSTATE, an error with that state and no row.
  void ExpectStored(SQLRETURN rc, const std::string &t, const char *column, int id,
                    const std::string &before, std::string expect);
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

  kortest::Session db_;  // the handles below are its own
  SQLHENV &env_ = db_.env;
  SQLHDBC &dbc_ = db_.dbc;
  SQLHSTMT &s_ = db_.stmt;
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

// Hexadecimal text for a binary type sent in pieces at execution: checked
// whole, as bound text is.
TEST_P(ParamValues, HexadecimalTextInPieces) {
  const std::string t = Table("hexdae", "n INT, b VARBINARY(16)");
  Prepare("INSERT INTO " + t + " VALUES (?, ?)");
  struct Case {
    const char *pieces[2];
    const char *stored;  // HEX() of the stored value, or null when refused
  } cases[] = {{{"0A0", "b1f"}, "0A0B1F"}, {{"0A", "zz"}, nullptr}, {{"0A", "b"}, nullptr}};
  SQLINTEGER n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.pieces[0]) + c.pieces[1]);
    ++n;
    SQLLEN dae = SQL_LEN_DATA_AT_EXEC(0);
    ASSERT_EQ(Bind(1, SQL_C_SLONG, SQL_INTEGER, &n, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(Bind(2, SQL_C_CHAR, SQL_VARBINARY, (SQLPOINTER)2, 0, &dae, 16), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s_), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(s_, &token), SQL_NEED_DATA);
    for (const char *piece : c.pieces)
      ASSERT_EQ(SQLPutData(s_, (SQLPOINTER)piece, SQLLEN(std::strlen(piece))), SQL_SUCCESS);
    SQLRETURN rc = SQLParamData(s_, &token);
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

// Values of every fixed-size C type and wide text in row-wise parameter
// sets whose row size leaves each value and its length at an odd address:
// stored as sent (the sanitizer build stops on an aligned load).
TEST_P(ParamValues, ValuesOfEveryTypeAtOddAddresses) {
  const std::string t = Table("oddtypes",
                              "r INT, a SMALLINT, b INT, c BIGINT, d BIGINT UNSIGNED, e FLOAT, "
                              "f DECIMAL(10,2), g DATE, h TIME, i DATETIME(6), j VARCHAR(10)");
  Prepare("INSERT INTO " + t + " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  struct Col {
    SQLSMALLINT ctype, sqltype, digits;
    std::vector<unsigned char> rows[2];  // each row's value
  };
  std::vector<Col> cols;
  // A column whose two rows hold v0 and v1.
  auto add = [&cols](SQLSMALLINT ctype, SQLSMALLINT sqltype, SQLSMALLINT digits, const auto &v0,
                     const auto &v1) {
    const auto *p0 = reinterpret_cast<const unsigned char *>(&v0);
    const auto *p1 = reinterpret_cast<const unsigned char *>(&v1);
    cols.push_back({ctype, sqltype, digits, {{p0, p0 + sizeof v0}, {p1, p1 + sizeof v1}}});
  };
  SQL_NUMERIC_STRUCT num[2];
  std::memset(num, 0, sizeof num);
  for (int r = 0; r < 2; ++r) {  // -123.45, 123.46
    num[r].precision = 10, num[r].scale = 2, num[r].sign = SQLCHAR(r);
    num[r].val[0] = SQLCHAR(0x39 + r), num[r].val[1] = 0x30;
  }
  const SQLWCHAR wide[2][5] = {{'w', 'i', 'd', 'e', 0}, {'W', 'I', 'D', 'E', 0}};
  add(SQL_C_SLONG, SQL_INTEGER, 0, SQLINTEGER(0), SQLINTEGER(1));
  add(SQL_C_SSHORT, SQL_SMALLINT, 0, SQLSMALLINT(-1234), SQLSMALLINT(1234));
  add(SQL_C_USHORT, SQL_INTEGER, 0, SQLUSMALLINT(65000), SQLUSMALLINT(7));
  add(SQL_C_SBIGINT, SQL_BIGINT, 0, SQLBIGINT(-9007199254740993LL), SQLBIGINT(1LL << 40));
  add(SQL_C_UBIGINT, SQL_BIGINT, 0, SQLUBIGINT(18446744073709551615ULL), SQLUBIGINT(3));
  add(SQL_C_FLOAT, SQL_REAL, 0, SQLREAL(0.5f), SQLREAL(-2.25f));
  add(SQL_C_NUMERIC, SQL_DECIMAL, 2, num[0], num[1]);
  add(SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, SQL_DATE_STRUCT{2020, 2, 29},
      SQL_DATE_STRUCT{1999, 12, 31});
  add(SQL_C_TYPE_TIME, SQL_TYPE_TIME, 0, SQL_TIME_STRUCT{10, 11, 12}, SQL_TIME_STRUCT{23, 59, 58});
  add(SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 6,
      SQL_TIMESTAMP_STRUCT{2020, 2, 29, 10, 11, 12, 500000000},
      SQL_TIMESTAMP_STRUCT{1999, 12, 31, 23, 59, 58, 1000});
  add(SQL_C_WCHAR, SQL_WVARCHAR, 0, wide[0], wide[1]);
  // Each value at an even offset of an odd row start, its length right
  // after the value; an odd row size.
  std::vector<size_t> off;
  size_t row = 0;
  for (const Col &c : cols) {
    off.push_back(row);
    row += c.rows[0].size() + 8;
    row += row % 2;
  }
  row += 1;
  std::vector<char> buf(row * 2 + 2, 0);
  char *base = buf.data() + 1;  // odd
  for (size_t r = 0; r < 2; ++r)
    for (size_t i = 0; i < cols.size(); ++i) {
      char *p = base + r * row + off[i];
      const std::vector<unsigned char> &v = cols[i].rows[r];
      std::memcpy(p, v.data(), v.size());
      SQLLEN len = cols[i].ctype == SQL_C_WCHAR ? SQL_NTS : SQLLEN(v.size());
      std::memcpy(p + v.size(), &len, sizeof len);
    }
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)row, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS);
  for (size_t i = 0; i < cols.size(); ++i) {
    char *p = base + off[i];
    const SQLLEN size = SQLLEN(cols[i].rows[0].size());
    ASSERT_EQ(Bind(SQLUSMALLINT(i + 1), cols[i].ctype, cols[i].sqltype, p, size,
                   (SQLLEN *)(p + size), 26, cols[i].digits),
              SQL_SUCCESS)
        << i;
  }
  ASSERT_EQ(SQLExecute(s_), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s_).text;
  EXPECT_EQ(
      root_sql("SELECT CONCAT_WS('|', r, a, b, c, d, e, f, g, h, i, j) FROM " + t + " ORDER BY r"),
      "0|-1234|65000|-9007199254740993|18446744073709551615|0.5|-123.45|2020-02-29|"
      "10:11:12|2020-02-29 10:11:12.500000|wide\n"
      "1|1234|7|1099511627776|3|-2.25|123.46|1999-12-31|23:59:58|"
      "1999-12-31 23:59:58.000001|WIDE");
}

// An SQL_NUMERIC_STRUCT of the given magnitude (decimal digits), scale and
// sign.
SQL_NUMERIC_STRUCT Numeric(const char *digits, int scale, int sign, int precision = 38) {
  SQL_NUMERIC_STRUCT n;
  std::memset(&n, 0, sizeof n);
  n.precision = SQLCHAR(precision);
  n.scale = SQLSCHAR(scale);
  n.sign = SQLCHAR(sign);
  for (const char *p = digits; *p; ++p) {  // val = val * 10 + digit, little-endian
    int carry = *p - '0';
    for (int i = 0; i < 16; ++i) {
      int v = n.val[i] * 10 + carry;
      n.val[i] = SQLCHAR(v & 0xFF);
      carry = v >> 8;
    }
  }
  return n;
}

// SQL_C_NUMERIC values, and numbers in text for exact numeric SQL types,
// reach the server as exact decimals: stored whole, and compared exactly
// (9007199254740993 is not 9007199254740992, as doubles would have it).
TEST_P(ParamValues, NumericValuesAreExact) {
  const std::string t = Table("num", "k INT, d DECIMAL(38,4), b BIGINT");
  root_sql("INSERT INTO " + t + " VALUES (0, 0, 9007199254740992)");
  struct Case {
    SQL_NUMERIC_STRUCT n;
    SQLSMALLINT sqltype;
    const char *column;
    const char *stored;
  } cases[] = {
      {Numeric("2147483648", 4, 1), SQL_DECIMAL, "d", "214748.3648"},
      {Numeric("12345", 3, 0), SQL_NUMERIC, "d", "-12.3450"},
      {Numeric("5", 4, 1), SQL_DECIMAL, "d", "0.0005"},
      {Numeric("99999999999999999999999999999999999999", 4, 1), SQL_DECIMAL, "d",
       "9999999999999999999999999999999999.9999"},
      {Numeric("9007199254740993", 0, 1), SQL_NUMERIC, "b", "9007199254740993"},
      {Numeric("9223372036854775807", 0, 0), SQL_BIGINT, "b", "-9223372036854775807"},
      {Numeric("9007199254740993", 0, 1), SQL_VARCHAR, "b", "9007199254740993"},
  };
  SQLINTEGER k = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored);
    ++k;
    SQL_NUMERIC_STRUCT n = c.n;
    SQLLEN len = sizeof n;
    Prepare("INSERT INTO " + t + " (k, " + c.column + ") VALUES (?, ?)");
    ASSERT_EQ(Bind(1, SQL_C_SLONG, SQL_INTEGER, &k, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(Bind(2, SQL_C_NUMERIC, c.sqltype, &n, 0, &len, 38, n.scale), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s_), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s_).text;
    EXPECT_EQ(root_sql(std::string("SELECT ") + c.column + " FROM " + t +
                       " WHERE k = " + std::to_string(k)),
              c.stored);
    SQLFreeStmt(s_, SQL_RESET_PARAMS);
  }

  // Compared on the server: exactly, from a structure and from text.
  Prepare("SELECT COUNT(*) FROM " + t + " WHERE b = ?");
  SQL_NUMERIC_STRUCT n = Numeric("9007199254740993", 0, 1);
  SQLLEN len = sizeof n;
  ASSERT_EQ(Bind(1, SQL_C_NUMERIC, SQL_NUMERIC, &n, 0, &len, 20, 0), SQL_SUCCESS);
  EXPECT_EQ(Echo(), "2");  // the rows of cases 5 and 7
  char text[] = "9007199254740993";
  SQLLEN nts = SQL_NTS;
  ASSERT_EQ(Bind(1, SQL_C_CHAR, SQL_DECIMAL, text, 0, &nts, 20, 0), SQL_SUCCESS);
  EXPECT_EQ(Echo(), "2");
  std::vector<SQLWCHAR> wide = Wide(text);
  ASSERT_EQ(Bind(1, SQL_C_WCHAR, SQL_BIGINT, wide.data(), 0, &nts, 20, 0), SQL_SUCCESS);
  EXPECT_EQ(Echo(), "2");

  // And back as they were sent.
  Prepare("SELECT ?");
  n = Numeric("2147483648", 4, 1);
  ASSERT_EQ(Bind(1, SQL_C_NUMERIC, SQL_DECIMAL, &n, 0, &len, 10, 4), SQL_SUCCESS);
  EXPECT_EQ(Echo(), "214748.3648");
}

// Date and time parameters are converted by their SQL type with ODBC's
// checks: a timestamp (structure or text) for a time type is its time (so
// it matches a TIME column; a fraction without digits for it is 22008),
// for a date type its date when the time part is zero and 22008
// otherwise; text with a time of day for a date type is 22008 too; a
// structure or literal that holds no date or time of day (hours 0 to 23)
// is 22007 (22008 for a character type, which would get text of no date or
// time), the zero date aside, and text of a time alone for a time type,
// which is a span of the server's TIME (22008 beyond it); a time's
// fraction a time type has no digits for is 22008; a date for a time type
// (or a time for a date type) is no conversion at all (07006).
TEST_P(ParamValues, DateAndTimeValuesByTheirSqlType) {
  const std::string t = Table("dt", "tm TIME, tm6 TIME(6), dt DATE, ts DATETIME(6)");
  root_sql("INSERT INTO " + t + " VALUES ('10:11:12', '10:11:12.5', '2017-07-28', " +
           "'2017-07-28 10:11:12.5')");
  struct Case {
    const char *what;
    SQLSMALLINT ctype, sqltype, digits;
    int f[7];          // the structure's fields in order, or:
    const char *text;  // text for SQL_C_CHAR
    const char *column;
    const char *expect;  // "=" and the matching rows' count, or the SQLSTATE
  } cases[] = {
      {"timestamp as time",
       SQL_C_TYPE_TIMESTAMP,
       SQL_TYPE_TIME,
       0,
       {2017, 7, 28, 10, 11, 12, 0},
       nullptr,
       "tm",
       "=1"},
      {"timestamp of another day as time",
       SQL_C_TIMESTAMP,
       SQL_TIME,
       0,
       {1999, 1, 2, 10, 11, 12, 0},
       nullptr,
       "tm",
       "=1"},
      {"timestamp's fraction kept by digits",
       SQL_C_TYPE_TIMESTAMP,
       SQL_TYPE_TIME,
       6,
       {2017, 7, 28, 10, 11, 12, 500000000},
       nullptr,
       "tm6",
       "=1"},
      {"timestamp's fraction without digits",
       SQL_C_TYPE_TIMESTAMP,
       SQL_TYPE_TIME,
       0,
       {2017, 7, 28, 10, 11, 12, 500000000},
       nullptr,
       "tm6",
       "22008"},
      {"timestamp at midnight as date",
       SQL_C_TYPE_TIMESTAMP,
       SQL_TYPE_DATE,
       0,
       {2017, 7, 28, 0, 0, 0, 0},
       nullptr,
       "dt",
       "=1"},
      {"timestamp with a time as date",
       SQL_C_TYPE_TIMESTAMP,
       SQL_TYPE_DATE,
       0,
       {2017, 7, 28, 10, 0, 0, 0},
       nullptr,
       "dt",
       "22008"},
      {"timestamp as timestamp",
       SQL_C_TYPE_TIMESTAMP,
       SQL_TYPE_TIMESTAMP,
       6,
       {2017, 7, 28, 10, 11, 12, 500000000},
       nullptr,
       "ts",
       "=1"},
      {"date as date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, {2017, 7, 28}, nullptr, "dt", "=1"},
      {"time as time", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 0, {10, 11, 12}, nullptr, "tm", "=1"},
      {"text at midnight as date",
       SQL_C_CHAR,
       SQL_TYPE_DATE,
       0,
       {},
       "2017-07-28 00:00:00",
       "dt",
       "=1"},
      {"text with a time as date",
       SQL_C_CHAR,
       SQL_TYPE_DATE,
       0,
       {},
       "2017-07-28 10:11:12",
       "dt",
       "22008"},
      {"escape with a time as date",
       SQL_C_CHAR,
       SQL_DATE,
       0,
       {},
       "{ts '2017-07-28 00:00:01'}",
       "dt",
       "22008"},
      {"date text as date", SQL_C_CHAR, SQL_TYPE_DATE, 0, {}, "2017-07-28", "dt", "=1"},
      {"timestamp text as time",
       SQL_C_CHAR,
       SQL_TYPE_TIME,
       0,
       {},
       "2017-07-28 10:11:12",
       "tm",
       "=1"},
      {"wide timestamp text as time",
       SQL_C_WCHAR,
       SQL_TYPE_TIME,
       0,
       {},
       "1999-01-02 10:11:12",
       "tm",
       "=1"},
      {"timestamp text's fraction kept by digits",
       SQL_C_CHAR,
       SQL_TYPE_TIME,
       6,
       {},
       "2017-07-28 10:11:12.5",
       "tm6",
       "=1"},
      {"timestamp text's fraction without digits",
       SQL_C_CHAR,
       SQL_TYPE_TIME,
       0,
       {},
       "2017-07-28 10:11:12.5",
       "tm",
       "22008"},
      {"timestamp escape as time",
       SQL_C_CHAR,
       SQL_TYPE_TIME,
       0,
       {},
       "{ts '1999-01-02 10:11:12'}",
       "tm",
       "=1"},
      {"month 13", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, {2017, 13, 1}, nullptr, "dt", "22007"},
      {"30 February", SQL_C_DATE, SQL_TYPE_TIMESTAMP, 0, {2017, 2, 30}, nullptr, "ts", "22007"},
      {"minute 60", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 0, {10, 60, 0}, nullptr, "tm", "22007"},
      {"hour 24",
       SQL_C_TYPE_TIMESTAMP,
       SQL_TYPE_TIMESTAMP,
       0,
       {2017, 7, 28, 24, 0, 0, 0},
       nullptr,
       "ts",
       "22007"},
      {"a whole second of fraction",
       SQL_C_TYPE_TIMESTAMP,
       SQL_TYPE_TIMESTAMP,
       6,
       {2017, 7, 28, 10, 11, 12, 1000000000},
       nullptr,
       "ts",
       "22007"},
      {"month 13 as text", SQL_C_TYPE_DATE, SQL_VARCHAR, 0, {2017, 13, 1}, nullptr, "dt", "22008"},
      {"hour 24 as text",
       SQL_C_TYPE_TIMESTAMP,
       SQL_CHAR,
       0,
       {2017, 7, 28, 24, 0, 0, 0},
       nullptr,
       "ts",
       "22008"},
      {"timestamp as text",
       SQL_C_TYPE_TIMESTAMP,
       SQL_VARCHAR,
       0,
       {2017, 7, 28, 10, 11, 12, 500000000},
       nullptr,
       "ts",
       "=1"},
      // A time of day has hours 0 to 23, as structure (22007; 22008 for a
      // character type); text or an escape of a time alone for a time type
      // is a span of the server's TIME, up to 838 hours (22008 beyond);
      // minutes and seconds stay below 60 (22007); a fraction a time type
      // has no digits for is lost (22008).
      {"hour 24", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 0, {24, 0, 0}, nullptr, "tm", "22007"},
      {"hour 25 of an ODBC 2 time", SQL_C_TIME, SQL_TIME, 0, {25, 0, 0}, nullptr, "tm", "22007"},
      {"hour 24 as timestamp",
       SQL_C_TYPE_TIME,
       SQL_TYPE_TIMESTAMP,
       0,
       {24, 0, 0},
       nullptr,
       "ts",
       "22007"},
      {"hour 24 as character", SQL_C_TYPE_TIME, SQL_VARCHAR, 0, {24, 0, 0}, nullptr, "tm", "22008"},
      {"text of hour 25", SQL_C_CHAR, SQL_TYPE_TIME, 0, {}, "25:00:00", "tm", "=0"},
      {"wide text of hour 24", SQL_C_WCHAR, SQL_TYPE_TIME, 0, {}, "24:00:00", "tm", "=0"},
      {"escape of hour 838", SQL_C_CHAR, SQL_TYPE_TIME, 0, {}, "{t '838:59:59'}", "tm", "=0"},
      {"text of hour 839", SQL_C_CHAR, SQL_TYPE_TIME, 0, {}, "839:00:00", "tm", "22008"},
      {"escape of hour 839", SQL_C_CHAR, SQL_TYPE_TIME, 0, {}, "{t '839:00:00'}", "tm", "22008"},
      {"text of minute 60", SQL_C_CHAR, SQL_TYPE_TIME, 0, {}, "10:60:00", "tm", "22007"},
      {"text of second 60", SQL_C_WCHAR, SQL_TYPE_TIME, 0, {}, "10:11:60", "tm", "22007"},
      {"timestamp text of hour 24",
       SQL_C_CHAR,
       SQL_TYPE_TIMESTAMP,
       6,
       {},
       "2017-07-28 24:00:00",
       "ts",
       "22007"},
      {"time text's fraction without digits",
       SQL_C_CHAR,
       SQL_TYPE_TIME,
       0,
       {},
       "10:11:12.5",
       "tm6",
       "22008"},
      {"wide time text's fraction without digits",
       SQL_C_WCHAR,
       SQL_TYPE_TIME,
       0,
       {},
       "10:11:12.5",
       "tm6",
       "22008"},
      {"time text's fraction kept by digits",
       SQL_C_CHAR,
       SQL_TYPE_TIME,
       6,
       {},
       "10:11:12.5",
       "tm6",
       "=1"},
      {"time text at a whole second", SQL_C_CHAR, SQL_TYPE_TIME, 0, {}, "10:11:12.000", "tm", "=1"},
      // The zero date stands, as structure and as text; a date text that
      // names no day is refused as the structure is.
      {"zero date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, {0, 0, 0}, nullptr, "dt", "=0"},
      {"zero date text", SQL_C_CHAR, SQL_TYPE_DATE, 0, {}, "0000-00-00", "dt", "=0"},
      {"30 February as text", SQL_C_CHAR, SQL_TYPE_DATE, 0, {}, "2017-02-30", "dt", "22007"},
      {"date as time", SQL_C_TYPE_DATE, SQL_TYPE_TIME, 0, {2017, 7, 28}, nullptr, "tm", "07006"},
      {"time as date", SQL_C_TYPE_TIME, SQL_TYPE_DATE, 0, {10, 11, 12}, nullptr, "dt", "07006"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Prepare("SELECT COUNT(*) FROM " + t + " WHERE " + c.column + " = ?");
    // The structure the C type names, made from the listed fields.
    unsigned char value[64] = {};
    SQLUSMALLINT u[6];
    for (int i = 0; i < 6; ++i) u[i] = SQLUSMALLINT(c.f[i]);
    SQL_DATE_STRUCT d = {SQLSMALLINT(c.f[0]), u[1], u[2]};
    SQL_TIME_STRUCT tm = {u[0], u[1], u[2]};
    SQL_TIMESTAMP_STRUCT ts = {SQLSMALLINT(c.f[0]), u[1], u[2], u[3], u[4], u[5],
                               SQLUINTEGER(c.f[6])};
    switch (c.ctype) {
      case SQL_C_CHAR: std::strcpy(reinterpret_cast<char *>(value), c.text); break;
      case SQL_C_WCHAR: {
        std::vector<SQLWCHAR> w = Wide(c.text);
        std::memcpy(value, w.data(), w.size() * sizeof(SQLWCHAR));
        break;
      }
      case SQL_C_DATE:
      case SQL_C_TYPE_DATE: std::memcpy(value, &d, sizeof d); break;
      case SQL_C_TIME:
      case SQL_C_TYPE_TIME: std::memcpy(value, &tm, sizeof tm); break;
      default: std::memcpy(value, &ts, sizeof ts); break;
    }
    SQLLEN ind = c.ctype == SQL_C_CHAR || c.ctype == SQL_C_WCHAR ? SQL_NTS : 0;
    // The column size of the SQL type without a fraction: the digits are
    // the decimal digits' alone.
    const SQLULEN size = c.sqltype == SQL_TYPE_DATE                            ? 10
                         : c.sqltype == SQL_TYPE_TIME || c.sqltype == SQL_TIME ? 8
                                                                               : 26;
    ASSERT_EQ(Bind(1, c.ctype, c.sqltype, value, 0, &ind, size, c.digits), SQL_SUCCESS);
    SQLRETURN rc = SQLExecute(s_);
    if (c.expect[0] == '=') {
      ASSERT_EQ(rc, SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s_).text;
      ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);
      SQLINTEGER count = -1;
      ASSERT_EQ(SQLGetData(s_, 1, SQL_C_SLONG, &count, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ("=" + std::to_string(count), c.expect);
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(State(), c.expect);
    }
    SQLFreeStmt(s_, SQL_CLOSE);
    SQLFreeStmt(s_, SQL_RESET_PARAMS);
  }
}

// The fraction digits of a time parameter: its decimal digits, or, where
// those are 0, its column size (8 for "hh:mm:ss", 9 plus the digits with a
// fraction; 19 and 20 plus the digits for a timestamp), as clients that
// pass SQLDescribeParam's size bind them. A fraction with non-zero digits
// beyond them is 22008; one within them is stored whole. A column size of
// 0 gives a time no fraction: its decimal digits alone give one.
TEST_P(ParamValues, TimeFractionDigitsFromDecimalDigitsOrColumnSize) {
  const std::string t = Table("frac", "id INT, tm TIME(6), dt DATETIME(6)");
  struct Case {
    const char *what;
    SQLSMALLINT ctype, sqltype;
    SQLULEN size;
    SQLSMALLINT digits;
    const char *text;  // SQL_C_CHAR or SQL_C_WCHAR text, or null:
    SQL_TIMESTAMP_STRUCT ts;
    const char *expect;  // the column read back as text, or the SQLSTATE
  } cases[] = {
      {"size 15", SQL_C_CHAR, SQL_TYPE_TIME, 15, 0, "13:14:15.250000", {}, "13:14:15.250000"},
      {"wide, size 15",
       SQL_C_WCHAR,
       SQL_TYPE_TIME,
       15,
       0,
       "13:14:15.654321",
       {},
       "13:14:15.654321"},
      {"size 12, three digits",
       SQL_C_CHAR,
       SQL_TYPE_TIME,
       12,
       0,
       "13:14:15.125",
       {},
       "13:14:15.125000"},
      {"size 12, zeros after three",
       SQL_C_CHAR,
       SQL_TYPE_TIME,
       12,
       0,
       "13:14:15.250000",
       {},
       "13:14:15.250000"},
      {"size 12, a fourth digit", SQL_C_CHAR, SQL_TYPE_TIME, 12, 0, "13:14:15.1256", {}, "22008"},
      {"size 8", SQL_C_CHAR, SQL_TYPE_TIME, 8, 0, "00:00:00.123", {}, "22008"},
      {"size 0", SQL_C_CHAR, SQL_TYPE_TIME, 0, 0, "00:00:00.123", {}, "22008"},
      {"size 0, digits 3", SQL_C_CHAR, SQL_TYPE_TIME, 0, 3, "00:00:00.123", {}, "00:00:00.123000"},
      {"size 8, no fraction", SQL_C_CHAR, SQL_TYPE_TIME, 8, 0, "13:14:15", {}, "13:14:15.000000"},
      {"digits 3 over size 15", SQL_C_CHAR, SQL_TYPE_TIME, 15, 3, "13:14:15.123456", {}, "22008"},
      {"timestamp text, size 12",
       SQL_C_CHAR,
       SQL_TYPE_TIME,
       12,
       0,
       "2017-07-28 10:11:12.25",
       {},
       "10:11:12.250000"},
      {"structure, digits 3",
       SQL_C_TYPE_TIMESTAMP,
       SQL_TYPE_TIME,
       0,
       3,
       nullptr,
       {2017, 7, 28, 10, 11, 12, 123000000},
       "10:11:12.123000"},
      {"structure, digits 3, longer fraction",
       SQL_C_TYPE_TIMESTAMP,
       SQL_TYPE_TIME,
       0,
       3,
       nullptr,
       {2017, 7, 28, 10, 11, 12, 123456789},
       "22008"},
      {"structure, size 15",
       SQL_C_TYPE_TIMESTAMP,
       SQL_TYPE_TIME,
       15,
       0,
       nullptr,
       {2017, 7, 28, 10, 11, 12, 123456000},
       "10:11:12.123456"},
      {"structure, size 8",
       SQL_C_TYPE_TIMESTAMP,
       SQL_TYPE_TIME,
       8,
       0,
       nullptr,
       {2017, 7, 28, 10, 11, 12, 500000000},
       "22008"},
      // Timestamps as clients bind them keep their microseconds.
      {"datetime text, size 26",
       SQL_C_CHAR,
       SQL_TYPE_TIMESTAMP,
       26,
       0,
       "2024-01-02 03:04:05.123456",
       {},
       "2024-01-02 03:04:05.123456"},
      {"datetime text, size 23 digits 6",
       SQL_C_CHAR,
       SQL_TYPE_TIMESTAMP,
       23,
       6,
       "1999-12-31 23:59:59.999999",
       {},
       "1999-12-31 23:59:59.999999"},
  };
  int id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    const bool time = c.sqltype == SQL_TYPE_TIME;
    Prepare("INSERT INTO " + t + " (id, " + (time ? "tm" : "dt") + ") VALUES (" +
            std::to_string(id) + ", ?)");
    std::vector<SQLWCHAR> wide = Wide(c.text ? c.text : "");
    SQL_TIMESTAMP_STRUCT ts = c.ts;
    void *value = c.ctype == SQL_C_WCHAR ? static_cast<void *>(wide.data())
                  : c.text               ? static_cast<void *>(const_cast<char *>(c.text))
                                         : static_cast<void *>(&ts);
    SQLLEN ind = c.text ? SQL_NTS : 0;
    ASSERT_EQ(Bind(1, c.ctype, c.sqltype, value, 0, &ind, c.size, c.digits), SQL_SUCCESS);
    SQLRETURN rc = SQLExecute(s_);
    if (c.expect[2] == ':' || c.expect[4] == '-') {
      ASSERT_EQ(rc, SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s_).text;
      EXPECT_EQ(db_.Value(std::string("SELECT CAST(") + (time ? "tm" : "dt") + " AS CHAR) FROM " +
                          t + " WHERE id = " + std::to_string(id)),
                c.expect);
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(State(), c.expect);
      EXPECT_EQ(db_.Value("SELECT COUNT(*) FROM " + t + " WHERE id = " + std::to_string(id)), "0");
    }
    SQLFreeStmt(s_, SQL_RESET_PARAMS);
  }
}

void ParamValues::ExpectStored(SQLRETURN rc, const std::string &t, const char *column, int id,
                               const std::string &before, std::string expect) {
  if (expect.rfind("today", 0) == 0) {
    // Midnight may pass during the call.
    const std::string stored =
        db_.Value("SELECT DATE(dt) FROM " + t + " WHERE id = " + std::to_string(id));
    expect.replace(0, 5, stored == kortest::local_date() ? kortest::local_date() : before);
  }
  if (expect.size() > 5) {
    ASSERT_EQ(rc, SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s_).text;
    EXPECT_EQ(db_.Value(std::string("SELECT CAST(") + column + " AS CHAR) FROM " + t +
                        " WHERE id = " + std::to_string(id)),
              expect);
  } else {
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(State(), expect);
    EXPECT_EQ(db_.Value("SELECT COUNT(*) FROM " + t + " WHERE id = " + std::to_string(id)), "0");
  }
}

// Date-time text for a time or timestamp parameter, in the ODBC escapes
// ({t '...'}, {ts '...'}, {d '...'}) and plain, narrow and wide: a fraction
// is stored whole when the parameter has digits for it (its decimal
// digits, or its column size), and refused with 22008 when its non-zero
// digits go beyond them, never cut. A time of day for a timestamp is one
// of today, as a time structure is.
TEST_P(ParamValues, DateTimeTextKeepsItsFractionWithinTheParametersDigits) {
  const std::string t = Table("esc", "id INT, tm TIME(6), dt DATETIME(6)");
  struct Case {
    SQLSMALLINT ctype, sqltype;
    SQLULEN size;
    SQLSMALLINT digits;
    const char *text;
    const char *expect;  // the column read back ("today" for the local date), or the SQLSTATE
  } cases[] = {
      // Time parameters.
      {SQL_C_CHAR, SQL_TYPE_TIME, 15, 6, "{t '13:14:15.5'}", "13:14:15.500000"},
      {SQL_C_CHAR, SQL_TYPE_TIME, 15, 6, "{ts '2020-01-02 13:14:15.5'}", "13:14:15.500000"},
      {SQL_C_WCHAR, SQL_TYPE_TIME, 15, 6, "{t '13:14:15.654321'}", "13:14:15.654321"},
      {SQL_C_CHAR, SQL_TYPE_TIME, 12, 0, "{t '13:14:15.25'}", "13:14:15.250000"},
      {SQL_C_CHAR, SQL_TYPE_TIME, 0, 3, "{ts '2020-01-02 13:14:15.125'}", "13:14:15.125000"},
      {SQL_C_CHAR, SQL_TYPE_TIME, 8, 0, "{t '13:14:15.000'}", "13:14:15.000000"},
      {SQL_C_CHAR, SQL_TYPE_TIME, 8, 0, "{t '13:14:15'}", "13:14:15.000000"},
      {SQL_C_CHAR, SQL_TYPE_TIME, 15, 6, "13:14:15.5", "13:14:15.500000"},
      {SQL_C_CHAR, SQL_TYPE_TIME, 8, 0, "{t '13:14:15.5'}", "22008"},
      {SQL_C_CHAR, SQL_TYPE_TIME, 8, 0, "{ts '2020-01-02 13:14:15.5'}", "22008"},
      {SQL_C_WCHAR, SQL_TYPE_TIME, 0, 0, "{t '13:14:15.5'}", "22008"},
      {SQL_C_CHAR, SQL_TYPE_TIME, 12, 0, "{t '13:14:15.1256'}", "22008"},
      {SQL_C_CHAR, SQL_TYPE_TIME, 8, 0, "13:14:15.5", "22008"},
      // Timestamp parameters.
      {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 26, 6, "{ts '2020-01-02 13:14:15.5'}",
       "2020-01-02 13:14:15.500000"},
      {SQL_C_WCHAR, SQL_TYPE_TIMESTAMP, 23, 3, "{ts '2020-01-02 13:14:15.123'}",
       "2020-01-02 13:14:15.123000"},
      {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 21, 0, "2020-01-02 13:14:15.5",
       "2020-01-02 13:14:15.500000"},
      {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 19, 0, "{d '2020-01-02'}", "2020-01-02 00:00:00.000000"},
      {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 19, 0, "{d '2020-1-2'}", "2020-01-02 00:00:00.000000"},
      {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 19, 0, "2020-01-02 13:14:15.000",
       "2020-01-02 13:14:15.000000"},
      {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 19, 0, "{ts '2020-01-02 13:14:15.5'}", "22008"},
      {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 23, 3, "{ts '2020-01-02 13:14:15.1234'}", "22008"},
      {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 19, 0, "2020-01-02 13:14:15.5", "22008"},
      {SQL_C_WCHAR, SQL_TYPE_TIMESTAMP, 26, 3, "2020-01-02 13:14:15.1234", "22008"},
      // A time of day for a timestamp parameter.
      {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 19, 0, "13:14:15", "today 13:14:15.000000"},
      {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 26, 6, "{t '13:14:15.5'}", "today 13:14:15.500000"},
      {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 19, 0, "{t '13:14:15'}", "today 13:14:15.000000"},
      {SQL_C_WCHAR, SQL_TYPE_TIMESTAMP, 22, 0, "13:14:15.25", "today 13:14:15.250000"},
      {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 19, 0, "{t '13:14:15.5'}", "22008"},
  };
  int id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << (c.ctype == SQL_C_WCHAR ? " wide" : "") << " size "
                                    << c.size << " digits " << c.digits);
    ++id;
    const bool time = c.sqltype == SQL_TYPE_TIME;
    const char *column = time ? "tm" : "dt";
    Prepare("INSERT INTO " + t + " (id, " + column + ") VALUES (" + std::to_string(id) + ", ?)");
    std::vector<SQLWCHAR> wide = Wide(c.text);
    void *value = c.ctype == SQL_C_WCHAR ? static_cast<void *>(wide.data())
                                         : static_cast<void *>(const_cast<char *>(c.text));
    SQLLEN ind = SQL_NTS;
    ASSERT_EQ(Bind(1, c.ctype, c.sqltype, value, 0, &ind, c.size, c.digits), SQL_SUCCESS);
    const std::string before = kortest::local_date();
    SQLRETURN rc = SQLExecute(s_);
    ExpectStored(rc, t, column, id, before, c.expect);
    SQLFreeStmt(s_, SQL_RESET_PARAMS);
  }

  // Escapes beside plain text in one parameter array keep theirs too.
  struct Pair {
    SQLSMALLINT sqltype;
    SQLULEN size;
    char text[2][32];
    const char *expect[2];
  } pairs[] = {
      {SQL_TYPE_TIME,
       15,
       {"{t '01:02:03.5'}", "04:05:06.25"},
       {"01:02:03.500000", "04:05:06.250000"}},
      {SQL_TYPE_TIMESTAMP,
       26,
       {"{t '01:02:03.5'}", "2020-01-02 04:05:06.25"},
       {"today 01:02:03.500000", "2020-01-02 04:05:06.250000"}},
  };
  for (Pair &p : pairs) {
    SCOPED_TRACE(p.text[0]);
    const bool time = p.sqltype == SQL_TYPE_TIME;
    const char *column = time ? "tm" : "dt";
    const int first = id + 1;
    Prepare("INSERT INTO " + t + " (id, " + column + ") VALUES (?, ?)");
    SQLINTEGER ids[2] = {first, first + 1};
    SQLLEN lens[2] = {SQL_NTS, SQL_NTS};
    id += 2;
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0),
              SQL_SUCCESS);
    ASSERT_EQ(Bind(1, SQL_C_SLONG, SQL_INTEGER, ids, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(Bind(2, SQL_C_CHAR, p.sqltype, p.text, 32, lens, p.size, 6), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s_), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s_).text;
    for (int k = 0; k < 2; ++k) {
      std::string expect = p.expect[k];
      if (expect.rfind("today", 0) == 0) expect.replace(0, 5, kortest::local_date());
      EXPECT_EQ(db_.Value(std::string("SELECT CAST(") + column + " AS CHAR) FROM " + t +
                          " WHERE id = " + std::to_string(first + k)),
                expect);
    }
    SQLFreeStmt(s_, SQL_RESET_PARAMS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0),
              SQL_SUCCESS);
  }
}

// A timestamp parameter bound without a precision (column size 0 and
// decimal digits 0) cuts nothing: the fraction goes whole, as text, as
// 16-bit text, sent in pieces by SQLPutData, as a timestamp structure's
// does. A time parameter has no fraction its decimal digits (or a column
// size that counts them) do not give: without a precision a fraction is
// 22008 (never cut), text and structure alike, and decimal digits keep
// theirs. An explicit precision refuses non-zero digits beyond it (22008).
TEST_P(ParamValues, NoPrecisionKeepsATimestampsFractionAndGivesATimeNone) {
  const std::string t = Table("noprec", "id INT, tm TIME(6), dt DATETIME(6)");
  struct Case {
    SQLSMALLINT sqltype;
    SQLULEN size;
    SQLSMALLINT digits;
    const char *text;      // or, when null, the structure below with:
    SQLUINTEGER fraction;  // the structure's fraction
    const char *expect;    // the column read back ("today" for the local date), or the SQLSTATE
  } cases[] = {
      {SQL_TYPE_TIMESTAMP, 0, 0, "2012-04-25 10:20:49.0194", 0, "2012-04-25 10:20:49.019400"},
      {SQL_TYPE_TIMESTAMP, 0, 0, "{ts '2012-04-25 10:20:49.654321'}", 0,
       "2012-04-25 10:20:49.654321"},
      {SQL_TYPE_TIMESTAMP, 0, 0, "10:20:49.25", 0, "today 10:20:49.250000"},
      {SQL_TYPE_TIMESTAMP, 0, 0, nullptr, 19400000, "2012-04-25 10:20:49.019400"},
      // A time: its decimal digits alone give a fraction.
      {SQL_TYPE_TIME, 0, 0, "10:20:49.0194", 0, "22008"},
      {SQL_TYPE_TIME, 0, 0, "{t '10:20:49.5'}", 0, "22008"},
      {SQL_TYPE_TIME, 0, 0, "2012-04-25 10:20:49.000001", 0, "22008"},
      {SQL_TYPE_TIME, 0, 0, "00:00:00.123", 0, "22008"},
      {SQL_TYPE_TIME, 0, 0, nullptr, 1000, "22008"},
      {SQL_TYPE_TIME, 0, 0, "10:20:49.000", 0, "10:20:49.000000"},
      {SQL_TYPE_TIME, 0, 0, nullptr, 0, "10:20:49.000000"},
      {SQL_TYPE_TIME, 0, 3, "00:00:00.123", 0, "00:00:00.123000"},
      {SQL_TYPE_TIME, 0, 3, "{t '10:20:49.5'}", 0, "10:20:49.500000"},
      {SQL_TYPE_TIME, 0, 3, nullptr, 125000000, "10:20:49.125000"},
      {SQL_TYPE_TIME, 0, 3, "00:00:00.1234", 0, "22008"},
      {SQL_TYPE_TIME, 0, 3, nullptr, 19400000, "22008"},
      // An explicit precision.
      {SQL_TYPE_TIMESTAMP, 19, 0, "2012-04-25 10:20:49.0194", 0, "22008"},
      {SQL_TYPE_TIMESTAMP, 23, 0, "2012-04-25 10:20:49.0194", 0, "22008"},
      {SQL_TYPE_TIMESTAMP, 0, 3, "2012-04-25 10:20:49.0194", 0, "22008"},
      {SQL_TYPE_TIME, 8, 0, "10:20:49.0194", 0, "22008"},
  };
  int id = 0;
  for (const Case &c : cases) {
    SQL_TIMESTAMP_STRUCT stamp = {2012, 4, 25, 10, 20, 49, c.fraction};
    for (bool wide : {false, true}) {
      for (bool pieces : {false, true}) {
        if (!c.text && (wide || pieces)) continue;
        SCOPED_TRACE(testing::Message() << (c.text ? c.text : "structure") << (wide ? " wide" : "")
                                        << (pieces ? " in pieces" : "") << " size " << c.size
                                        << " digits " << c.digits);
        ++id;
        const bool time = c.sqltype == SQL_TYPE_TIME;
        const char *column = time ? "tm" : "dt";
        Prepare("INSERT INTO " + t + " (id, " + column + ") VALUES (" + std::to_string(id) +
                ", ?)");
        const SQLSMALLINT ctype = !c.text ? SQL_C_TYPE_TIMESTAMP : wide ? SQL_C_WCHAR : SQL_C_CHAR;
        std::vector<SQLWCHAR> w = Wide(c.text ? c.text : "");
        const SQLLEN bytes = !c.text ? SQLLEN(sizeof stamp)
                             : wide  ? SQLLEN(2 * (w.size() - 1))
                                     : SQLLEN(std::strlen(c.text));
        const char *value = !c.text ? reinterpret_cast<const char *>(&stamp)
                            : wide  ? reinterpret_cast<const char *>(w.data())
                                    : c.text;
        SQLLEN ind = pieces ? SQL_DATA_AT_EXEC : c.text ? SQL_NTS : 0;
        ASSERT_EQ(Bind(1, ctype, c.sqltype, pieces ? (SQLPOINTER)1 : (SQLPOINTER)value, 0, &ind,
                       c.size, c.digits),
                  SQL_SUCCESS);
        const std::string before = kortest::local_date();
        SQLRETURN rc = SQLExecute(s_);
        if (pieces) {
          ASSERT_EQ(rc, SQL_NEED_DATA);
          SQLPOINTER token = nullptr;
          ASSERT_EQ(SQLParamData(s_, &token), SQL_NEED_DATA);
          // Two pieces, the second from the middle (whole 16-bit units).
          const SQLLEN half = (bytes / 2) & ~SQLLEN(1);
          ASSERT_EQ(SQLPutData(s_, (SQLPOINTER)value, half), SQL_SUCCESS);
          ASSERT_EQ(SQLPutData(s_, (SQLPOINTER)(value + half), bytes - half), SQL_SUCCESS);
          rc = SQLParamData(s_, &token);
        }
        ExpectStored(rc, t, column, id, before, c.expect);
        SQLFreeStmt(s_, SQL_RESET_PARAMS);
      }
    }
  }
}

// Date-time escapes in the statement's own text are literals of their
// types and keep what they write: a fraction goes with its time, the blanks
// between the brace, the keyword and the literal are any (or none), and a
// marker inside an escape stays a parameter.
TEST_P(ParamValues, EscapesInTheStatementTextKeepTheirValues) {
  const std::string t = Table("stmtesc", "id INT, d DATE, tm TIME(6), dt DATETIME(6)");
  struct Case {
    const char *column;
    const char *escape;
    const char *expect;  // the column read back
  } cases[] = {
      {"dt", "{ts '2020-01-02 13:14:15.5'}", "2020-01-02 13:14:15.500000"},
      {"dt", "{ts  '2020-01-02 13:14:15.123456'}", "2020-01-02 13:14:15.123456"},
      {"dt", "{TS'2020-1-2 3:4:5.000001' }", "2020-01-02 03:04:05.000001"},
      {"dt", "{ ts '2020-01-02 13:14:15' }", "2020-01-02 13:14:15.000000"},
      {"tm", "{t '13:14:15.25'}", "13:14:15.250000"},
      {"tm", "{t  '13:14:15'}", "13:14:15.000000"},
      {"d", "{d'2020-01-03'}", "2020-01-03"},
      {"d", "{ D\t '2020-01-04' }", "2020-01-04"},
  };
  int id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.escape);
    ++id;
    ASSERT_EQ(db_.Exec("INSERT INTO " + t + " (id, " + c.column + ") VALUES (" +
                       std::to_string(id) + ", " + c.escape + ")"),
              SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s_).text;
    EXPECT_EQ(db_.Value(std::string("SELECT CAST(") + c.column + " AS CHAR) FROM " + t +
                        " WHERE id = " + std::to_string(id)),
              c.expect);
  }
  // The escapes are values of their types: compared, joined to text and
  // described as such.
  EXPECT_EQ(db_.Value("SELECT CONCAT({d '2020-01-02'} = '2020-01-02', "
                      "{t '13:14:15'} BETWEEN '13:00:00' AND '14:00:00', "
                      "{ts '2020-01-02 13:14:15'} = '2020-01-02 13:14:15', ' due ', "
                      "{d '2020-01-02'})"),
            "111 due 2020-01-02");
  ASSERT_EQ(db_.Exec("SELECT {d '2020-01-02'}, {t '13:14:15'}, {ts '2020-01-02 13:14:15.5'}"),
            SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s_).text;
  for (SQLUSMALLINT col : {1, 2, 3}) {
    SQLSMALLINT type = 0;
    ASSERT_EQ(SQLDescribeCol(s_, col, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(type, col == 1   ? SQL_TYPE_DATE
                    : col == 2 ? SQL_TYPE_TIME
                               : SQL_TYPE_TIMESTAMP)
        << col;
  }
  SQLCloseCursor(s_);
  // A marker inside an escape is the parameter's place.
  Prepare("INSERT INTO " + t + " (id, dt) VALUES (99, {ts ?})");
  char value[] = "2020-01-02 03:04:05.75";
  SQLLEN ind = SQL_NTS;
  ASSERT_EQ(Bind(1, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, value, 0, &ind, 26, 6), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(s_), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s_).text;
  EXPECT_EQ(db_.Value("SELECT CAST(dt AS CHAR) FROM " + t + " WHERE id = 99"),
            "2020-01-02 03:04:05.750000");
}

// A date parameter is a date in both prepare modes: into text it is stored
// as the date alone (no time of midnight), into a DATE column as that day,
// and `SELECT ?` describes and returns a date. Whatever the application
// binds for a date (a date structure, a timestamp at midnight, ODBC 2's
// type names) goes the same way; a time of day likewise into text.
TEST_P(ParamValues, DateParameterIsADateInBothModes) {
  const std::string t = Table("date", "id INT, v VARCHAR(30), d DATE");
  SQL_DATE_STRUCT date{2020, 1, 2};
  SQL_TIMESTAMP_STRUCT midnight{2020, 1, 2, 0, 0, 0, 0};
  SQL_TIME_STRUCT time{3, 4, 5};
  struct Case {
    const char *what;
    SQLSMALLINT ctype, sqltype;
    void *value;
    const char *text;           // what the VARCHAR column stores
    SQLSMALLINT selected_type;  // what SELECT ? describes; 0: not asked
  } cases[] = {
      {"date structure as date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, &date, "2020-01-02",
       SQL_TYPE_DATE},
      {"ODBC 2 date", SQL_C_DATE, SQL_DATE, &date, "2020-01-02", SQL_TYPE_DATE},
      {"date structure for text", SQL_C_TYPE_DATE, SQL_VARCHAR, &date, "2020-01-02", 0},
      {"timestamp at midnight as date", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, &midnight,
       "2020-01-02", SQL_TYPE_DATE},
      {"time structure as time", SQL_C_TYPE_TIME, SQL_TYPE_TIME, &time, "03:04:05", 0},
  };
  int id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    const bool is_date = c.text[4] == '-';
    SQLFreeStmt(s_, SQL_RESET_PARAMS);
    Prepare("INSERT INTO " + t + (is_date ? " (id, v, d) VALUES (" : " (id, v) VALUES (") +
            std::to_string(id) + (is_date ? ", ?, ?)" : ", ?)"));
    ASSERT_EQ(Bind(1, c.ctype, c.sqltype, c.value, 0, nullptr), SQL_SUCCESS);
    if (is_date) {
      ASSERT_EQ(Bind(2, c.ctype, c.sqltype, c.value, 0, nullptr), SQL_SUCCESS);
    }
    ASSERT_EQ(SQLExecute(s_), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s_).text;
    EXPECT_EQ(root_sql("SELECT v FROM " + t + " WHERE id = " + std::to_string(id)), c.text);
    EXPECT_EQ(root_sql("SELECT IFNULL(d, 'NULL') FROM " + t + " WHERE id = " + std::to_string(id)),
              is_date ? c.text : "NULL");
    if (!c.selected_type) continue;
    SQLFreeStmt(s_, SQL_RESET_PARAMS);
    // The value twice: read as a date structure, and as text.
    Prepare("SELECT ?, ?");
    ASSERT_EQ(Bind(1, c.ctype, c.sqltype, c.value, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(Bind(2, c.ctype, c.sqltype, c.value, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s_), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s_).text;
    for (SQLUSMALLINT col : {1, 2}) {
      SQLCHAR name[64];
      SQLSMALLINT name_len = 0, type = 0, digits = -1, nullable = 0;
      SQLULEN size = 0;
      ASSERT_EQ(
          SQLDescribeCol(s_, col, name, sizeof name, &name_len, &type, &size, &digits, &nullable),
          SQL_SUCCESS);
      EXPECT_EQ(type, c.selected_type);
      EXPECT_EQ(size, 10u);
      EXPECT_EQ(digits, 0);
    }
    ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);
    SQL_DATE_STRUCT got{};
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(s_, 1, SQL_C_TYPE_DATE, &got, sizeof got, &len), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s_).text;
    EXPECT_EQ(len, SQLLEN(sizeof got));
    EXPECT_EQ(got.year, 2020);
    EXPECT_EQ(got.month, 1);
    EXPECT_EQ(got.day, 2);
    char text[32] = "";
    ASSERT_EQ(SQLGetData(s_, 2, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s_).text;
    EXPECT_STREQ(text, "2020-01-02");
    SQLCloseCursor(s_);
  }
}

// Interval SQL types take what ODBC converts to them: text and bytes to
// every interval, an exact number to an interval of one field. A date, a
// time, a timestamp, a floating number, a bit or a GUID has no conversion
// to any interval, nor an exact number to one of two fields or more: 07006
// at execution, nothing sent.
TEST_P(ParamValues, IntervalTypesTakeWhatOdbcConvertsToThem) {
  enum Accepts { ALL, ONE_FIELD, NONE };
  SQL_NUMERIC_STRUCT numeric{};
  numeric.precision = 1;
  numeric.sign = 1;
  numeric.val[0] = 5;
  SQL_DATE_STRUCT date{2024, 1, 2};
  SQL_TIME_STRUCT time{1, 2, 3};
  SQL_TIMESTAMP_STRUCT stamp{2024, 1, 2, 1, 2, 3, 0};
  SQLGUID guid{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
  char text[] = "5";
  std::vector<SQLWCHAR> wide = Wide("5");
  unsigned char byte[] = {'5'};
  int64_t five = 5;  // the low bytes serve every integer width
  float f = 5;
  double d = 5;
  struct CType {
    SQLSMALLINT ctype;
    void *value;
    SQLLEN len;
    Accepts accepts;
  } ctypes[] = {
      {SQL_C_CHAR, text, SQL_NTS, ALL},
      {SQL_C_WCHAR, wide.data(), SQL_NTS, ALL},
      {SQL_C_BINARY, byte, 1, ALL},
      {SQL_C_STINYINT, &five, 0, ONE_FIELD},
      {SQL_C_UTINYINT, &five, 0, ONE_FIELD},
      {SQL_C_TINYINT, &five, 0, ONE_FIELD},
      {SQL_C_SSHORT, &five, 0, ONE_FIELD},
      {SQL_C_USHORT, &five, 0, ONE_FIELD},
      {SQL_C_SHORT, &five, 0, ONE_FIELD},
      {SQL_C_SLONG, &five, 0, ONE_FIELD},
      {SQL_C_ULONG, &five, 0, ONE_FIELD},
      {SQL_C_LONG, &five, 0, ONE_FIELD},
      {SQL_C_SBIGINT, &five, 0, ONE_FIELD},
      {SQL_C_UBIGINT, &five, 0, ONE_FIELD},
      {SQL_C_NUMERIC, &numeric, 0, ONE_FIELD},
      {SQL_C_FLOAT, &f, 0, NONE},
      {SQL_C_DOUBLE, &d, 0, NONE},
      {SQL_C_BIT, &five, 0, NONE},
      {SQL_C_TYPE_DATE, &date, 0, NONE},
      {SQL_C_DATE, &date, 0, NONE},
      {SQL_C_TYPE_TIME, &time, 0, NONE},
      {SQL_C_TIME, &time, 0, NONE},
      {SQL_C_TYPE_TIMESTAMP, &stamp, 0, NONE},
      {SQL_C_TIMESTAMP, &stamp, 0, NONE},
      {SQL_C_GUID, &guid, 0, NONE},
  };
  const SQLSMALLINT one_field[] = {SQL_INTERVAL_YEAR, SQL_INTERVAL_MONTH,  SQL_INTERVAL_DAY,
                                   SQL_INTERVAL_HOUR, SQL_INTERVAL_MINUTE, SQL_INTERVAL_SECOND};
  const SQLSMALLINT fields[] = {SQL_INTERVAL_YEAR_TO_MONTH,   SQL_INTERVAL_DAY_TO_HOUR,
                                SQL_INTERVAL_DAY_TO_MINUTE,   SQL_INTERVAL_DAY_TO_SECOND,
                                SQL_INTERVAL_HOUR_TO_MINUTE,  SQL_INTERVAL_HOUR_TO_SECOND,
                                SQL_INTERVAL_MINUTE_TO_SECOND};
  const std::string t = Table("iv", "n INT");
  Prepare("INSERT INTO " + t + " SELECT ? IS NOT NULL");
  for (const CType &c : ctypes) {
    for (bool single : {true, false}) {
      for (SQLSMALLINT sqltype :
           single ? std::vector<SQLSMALLINT>(std::begin(one_field), std::end(one_field))
                  : std::vector<SQLSMALLINT>(std::begin(fields), std::end(fields))) {
        SCOPED_TRACE(testing::Message() << "C type " << c.ctype << " as SQL type " << sqltype);
        SQLLEN ind = c.len;
        ASSERT_EQ(Bind(1, c.ctype, sqltype, c.value, c.ctype == SQL_C_BINARY ? 1 : 0, &ind, 10, 0),
                  SQL_SUCCESS)
            << State();
        const bool ok = c.accepts == ALL || (c.accepts == ONE_FIELD && single);
        const SQLRETURN rc = SQLExecute(s_);
        if (ok) {
          EXPECT_TRUE(SQL_SUCCEEDED(rc)) << first_diag(SQL_HANDLE_STMT, s_).text;
        } else {
          EXPECT_EQ(rc, SQL_ERROR);
          EXPECT_EQ(State(), "07006");
        }
        SQLFreeStmt(s_, SQL_RESET_PARAMS);
      }
    }
  }
  // Every accepted value arrived; nothing refused did.
  const int accepted = 3 * 13 + 12 * 6;
  EXPECT_EQ(db_.Value("SELECT COUNT(*) FROM " + t), std::to_string(accepted));
}

// A time, a date and a timestamp parameter store the same in every prepare
// mode (statements prepared on the server as the default or every SELECT,
// and values written into the statement text): each value goes into a DATE,
// TIME, DATETIME, TIMESTAMP and VARCHAR column of one row, and `SELECT ?`
// describes and answers it. A time goes into a date column on today's
// date, as ODBC converts a time to a timestamp, and into text as the
// server writes a time; a timestamp into text with its fraction.
class ParamTimesInEveryMode : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  void TearDown() override { root_sql("DROP TABLE IF EXISTS " + table_); }
  const std::string table_ = "kortest.pv_times_" + GetParam().name + "_" + std::to_string(getpid());
};

TEST_P(ParamTimesInEveryMode, StoreTheSameAsEveryColumnType) {
  root_sql("DROP TABLE IF EXISTS " + table_ + "; CREATE TABLE " + table_ +
           " (mode VARCHAR(8), id INT, d DATE, t TIME(6), dt DATETIME(6), ts TIMESTAMP(6) NULL,"
           " v VARCHAR(40))");
  SQL_TIME_STRUCT time{13, 14, 15}, midnight{0, 0, 0};
  SQL_DATE_STRUCT date{2020, 1, 2};
  SQL_TIMESTAMP_STRUCT stamp{2020, 1, 2, 13, 14, 15, 250000000}, whole{2020, 1, 2, 13, 14, 15, 0};
  char time_text[] = "{t '13:14:15.25'}";
  struct Case {
    const char *what;
    SQLSMALLINT ctype, sqltype;
    SQLULEN size;
    SQLSMALLINT digits;
    void *value;
    // What each column holds ("today" for the local date) and the type
    // `SELECT ?` describes.
    const char *d, *t, *dt, *v;
    SQLSMALLINT selected;
  } cases[] = {
      {"time", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, &time, "today", "13:14:15.000000",
       "today 13:14:15.000000", "13:14:15", SQL_TYPE_TIME},
      {"time at midnight", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, &midnight, "today",
       "00:00:00.000000", "today 00:00:00.000000", "00:00:00", SQL_TYPE_TIME},
      // An escape's fraction goes in a time cell that holds it.
      {"time with a fraction", SQL_C_CHAR, SQL_TYPE_TIME, 11, 2, time_text, "today",
       "13:14:15.250000", "today 13:14:15.250000", "13:14:15.250000", SQL_TYPE_TIME},
      {"time for a timestamp", SQL_C_TYPE_TIME, SQL_TYPE_TIMESTAMP, 19, 0, &time, "today",
       "13:14:15.000000", "today 13:14:15.000000", "today 13:14:15", SQL_TYPE_TIMESTAMP},
      {"date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &date, "2020-01-02", "00:00:00.000000",
       "2020-01-02 00:00:00.000000", "2020-01-02", SQL_TYPE_DATE},
      {"timestamp", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, &stamp, "2020-01-02",
       "13:14:15.250000", "2020-01-02 13:14:15.250000", "2020-01-02 13:14:15.250000",
       SQL_TYPE_TIMESTAMP},
      {"timestamp of whole seconds", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, &whole,
       "2020-01-02", "13:14:15.000000", "2020-01-02 13:14:15.000000", "2020-01-02 13:14:15",
       SQL_TYPE_TIMESTAMP},
  };
  struct Seen {
    SQLRETURN insert_rc;
    SQLSMALLINT type;
    std::string echo;
  };
  const char *const modes[][2] = {
      {"default", ""}, {"full", "PREPAREMODE=Full"}, {"none", "PREPAREMODE=None"}};
  std::vector<Seen> first;
  const std::string today = kortest::local_date();
  for (const auto &mode : modes) {
    SCOPED_TRACE(mode[0]);
    kortest::Session db;
    ASSERT_EQ(db.Open(GetParam(), mode[1]), "");
    int id = 0;
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      SQLLEN ind = c.ctype == SQL_C_CHAR ? SQL_NTS : 0;
      const std::string sql = "INSERT INTO " + table_ + " VALUES ('" + mode[0] + "', " +
                              std::to_string(++id) + ", ?, ?, ?, ?, ?)";
      ASSERT_EQ(SQLPrepare(db.stmt, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS)
          << db.Diag().text;
      for (SQLUSMALLINT n = 1; n <= 5; ++n)
        ASSERT_EQ(SQLBindParameter(db.stmt, n, SQL_PARAM_INPUT, c.ctype, c.sqltype, c.size,
                                   c.digits, c.value, 0, &ind),
                  SQL_SUCCESS);
      Seen seen{SQLExecute(db.stmt), 0, ""};
      ASSERT_TRUE(SQL_SUCCEEDED(seen.insert_rc)) << db.Diag().text;
      ASSERT_EQ(SQLFreeStmt(db.stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
      ASSERT_EQ(SQLPrepare(db.stmt, (SQLCHAR *)"SELECT ?", SQL_NTS), SQL_SUCCESS) << db.Diag().text;
      ASSERT_EQ(SQLBindParameter(db.stmt, 1, SQL_PARAM_INPUT, c.ctype, c.sqltype, c.size, c.digits,
                                 c.value, 0, &ind),
                SQL_SUCCESS);
      ASSERT_EQ(SQLExecute(db.stmt), SQL_SUCCESS) << db.Diag().text;
      ASSERT_EQ(
          SQLDescribeCol(db.stmt, 1, nullptr, 0, nullptr, &seen.type, nullptr, nullptr, nullptr),
          SQL_SUCCESS);
      EXPECT_EQ(seen.type, c.selected);
      ASSERT_EQ(SQLFetch(db.stmt), SQL_SUCCESS);
      char buf[64] = "";
      SQLLEN len = 0;
      ASSERT_EQ(SQLGetData(db.stmt, 1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
      seen.echo = buf;
      SQLCloseCursor(db.stmt);
      ASSERT_EQ(SQLFreeStmt(db.stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
      // The first mode's answers are the others' too.
      if (first.size() < std::size(cases)) {
        first.push_back(seen);
      } else {
        EXPECT_EQ(seen.insert_rc, first[size_t(id - 1)].insert_rc);
        EXPECT_EQ(seen.type, first[size_t(id - 1)].type);
        EXPECT_EQ(seen.echo, first[size_t(id - 1)].echo);
      }
    }
  }
  // Every row as each mode stored it, the modes side by side.
  if (kortest::local_date() != today) GTEST_SKIP() << "midnight passed during the test";
  int id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    auto with_today = [&](std::string want) {
      if (want.rfind("today", 0) == 0) want.replace(0, 5, today);
      return want;
    };
    const std::string want = with_today(c.d) + "|" + c.t + "|" + with_today(c.dt) + "|" +
                             with_today(c.dt) + "|" + with_today(c.v);
    const std::string rows = root_sql(
        "SELECT GROUP_CONCAT(CONCAT_WS('|', mode, d, t, dt, ts, v) ORDER BY mode SEPARATOR ' / ')"
        " FROM " +
        table_ + " WHERE id = " + std::to_string(id));
    EXPECT_EQ(rows, "default|" + want + " / full|" + want + " / none|" + want);
  }
}

// A value bound as SQL_TYPE_TIME, SQL_TYPE_DATE or SQL_TYPE_TIMESTAMP
// reaches the server as that type whatever C type holds it: narrow text,
// 16-bit text, text sent in pieces by SQLPutData, and the structures
// ODBC converts (a timestamp's time of day for a time, its date at midnight
// for a date, a date at midnight and a time of day for a timestamp). So
// what a DATE, DATETIME, TIMESTAMP, TIME and VARCHAR column stores is what
// the same value bound as its own structure stores, in every prepare mode
// and under permissive and strict date modes; the times of day among the
// values have digits that would read as a date (10:11:12 as 2010-11-12).
// The DATETIME column also holds the value's own day and time (a time of
// day on today's date).
class ParamTypedInEveryMode : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  void TearDown() override { root_sql("DROP TABLE IF EXISTS " + table_); }
  const std::string table_ = "kortest.pv_typed_" + GetParam().name + "_" + std::to_string(getpid());
};

TEST_P(ParamTypedInEveryMode, ColumnsStoreWhatTheValuesStructureStores) {
  // One way of holding a value: a C type and its bytes (narrow text for the
  // text forms), sent whole or in two pieces.
  struct Form {
    std::string what;
    SQLSMALLINT ctype;
    std::string bytes;
    bool pieces = false;
  };
  auto text = [](const std::string &s) { return Form{"text", SQL_C_CHAR, s}; };
  auto wide = [](const std::string &s) {
    std::string b;
    for (unsigned char c : s) {
      const SQLWCHAR w = c;
      b.append(reinterpret_cast<const char *>(&w), sizeof w);
    }
    return Form{"wide text", SQL_C_WCHAR, b};
  };
  auto pieces = [](const std::string &s) { return Form{"pieces", SQL_C_CHAR, s, true}; };
  auto raw = [](const char *what, SQLSMALLINT ctype, const void *p, size_t n) {
    return Form{what, ctype, std::string(static_cast<const char *>(p), n)};
  };
  auto date = [&](int y, int m, int d) {
    const SQL_DATE_STRUCT v{SQLSMALLINT(y), SQLUSMALLINT(m), SQLUSMALLINT(d)};
    return raw("date structure", SQL_C_TYPE_DATE, &v, sizeof v);
  };
  auto time = [&](int h, int mi, int sec) {
    const SQL_TIME_STRUCT v{SQLUSMALLINT(h), SQLUSMALLINT(mi), SQLUSMALLINT(sec)};
    return raw("time structure", SQL_C_TYPE_TIME, &v, sizeof v);
  };
  auto stamp = [&](int y, int m, int d, int h, int mi, int sec, unsigned frac) {
    const SQL_TIMESTAMP_STRUCT v{SQLSMALLINT(y),
                                 SQLUSMALLINT(m),
                                 SQLUSMALLINT(d),
                                 SQLUSMALLINT(h),
                                 SQLUSMALLINT(mi),
                                 SQLUSMALLINT(sec),
                                 frac};
    return raw("timestamp structure", SQL_C_TYPE_TIMESTAMP, &v, sizeof v);
  };
  // A value of an SQL type: the structure that holds it (what every other
  // form must store alike), the other forms, and what a DATETIME(6) column
  // stores ("today" for the local date).
  struct Value {
    SQLSMALLINT sqltype;
    SQLULEN size;
    SQLSMALLINT digits;
    std::string text;
    Form structure;
    std::vector<Form> others;
    std::string datetime;
  };
  auto forms = [&](const std::string &s, std::vector<Form> more) {
    std::vector<Form> f{text(s), wide(s), pieces(s)};
    f.insert(f.end(), more.begin(), more.end());
    return f;
  };
  auto a_time = [&](int h, int mi, int sec) {
    char t[16];
    std::snprintf(t, sizeof t, "%02d:%02d:%02d", h, mi, sec);
    return Value{SQL_TYPE_TIME,
                 8,
                 0,
                 t,
                 time(h, mi, sec),
                 forms(t, {stamp(2024, 6, 1, h, mi, sec, 0), text(std::string("2024-06-01 ") + t)}),
                 std::string("today ") + t + ".000000"};
  };
  const std::vector<Value> values = {
      a_time(10, 11, 12),
      a_time(1, 2, 3),
      a_time(23, 12, 31),
      a_time(12, 34, 56),
      // A fraction within the parameter's digits: the time of day of a
      // timestamp structure holds it.
      {SQL_TYPE_TIME, 12, 3, "10:11:12.5", stamp(2024, 6, 1, 10, 11, 12, 500000000),
       forms("10:11:12.5", {text("2024-06-01 10:11:12.500")}), "today 10:11:12.500000"},
      {SQL_TYPE_DATE, 10, 0, "2020-01-15", date(2020, 1, 15),
       forms("2020-01-15", {stamp(2020, 1, 15, 0, 0, 0, 0), text("2020-01-15 00:00:00")}),
       "2020-01-15 00:00:00.000000"},
      {SQL_TYPE_DATE, 10, 0, "2024-02-29", date(2024, 2, 29), forms("2024-02-29", {}),
       "2024-02-29 00:00:00.000000"},
      {SQL_TYPE_TIMESTAMP, 26, 6, "2020-01-15 10:11:12", stamp(2020, 1, 15, 10, 11, 12, 0),
       forms("2020-01-15 10:11:12", {}), "2020-01-15 10:11:12.000000"},
      {SQL_TYPE_TIMESTAMP, 26, 6, "2024-06-01 10:11:12.5", stamp(2024, 6, 1, 10, 11, 12, 500000000),
       forms("2024-06-01 10:11:12.5", {}), "2024-06-01 10:11:12.500000"},
      // A date at midnight, a time of day on today's date.
      {SQL_TYPE_TIMESTAMP, 26, 6, "2020-01-15", date(2020, 1, 15),
       forms("2020-01-15", {stamp(2020, 1, 15, 0, 0, 0, 0)}), "2020-01-15 00:00:00.000000"},
      {SQL_TYPE_TIMESTAMP, 26, 6, "12:34:56", time(12, 34, 56), forms("12:34:56", {}),
       "today 12:34:56.000000"},
  };
  const char *const columns[] = {"d", "dt", "ts", "tm", "v"};
  const char *const modes[][2] = {
      {"default", ""}, {"full", "PREPAREMODE=Full"}, {"none", "PREPAREMODE=None"}};
  const char *const sql_modes[][2] = {
      {"permissive", ""}, {"strict", "STRICT_TRANS_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE"}};
  ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + table_ + "; CREATE TABLE " + table_ +
                     " (k INT PRIMARY KEY, d DATE, dt DATETIME(6), ts TIMESTAMP(6) NULL,"
                     " tm TIME(6), v VARCHAR(40))"),
            "");
  // Row k of each insert: what it stored, or "!" and the SQLSTATE; the row
  // of its value's structure; what it is.
  std::map<int, std::string> stored;
  struct Row {
    int k, structure;
    std::string what;
  };
  std::vector<Row> rows;
  std::map<int, std::string> datetime;  // the DATETIME rows of the structures
  const std::string today = kortest::local_date();
  int k = 0;
  for (const auto &mode : modes) {
    for (const auto &sql_mode : sql_modes) {
      kortest::Session db;
      ASSERT_EQ(db.Open(GetParam(), mode[1]), "");
      ASSERT_EQ(db.Exec(std::string("SET SESSION sql_mode = '") + sql_mode[1] + "'"), SQL_SUCCESS)
          << db.Diag().text;
      // One statement per column, prepared once.
      SQLHSTMT insert[5];
      for (int c = 0; c < 5; ++c) {
        insert[c] = db.KeptStmt();
        const std::string sql = "INSERT INTO " + table_ + " (k, " + columns[c] + ") VALUES (?, ?)";
        ASSERT_EQ(SQLPrepare(insert[c], (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS)
            << first_diag(SQL_HANDLE_STMT, insert[c]).text;
      }
      for (const Value &v : values) {
        std::vector<const Form *> all{&v.structure};
        for (const Form &f : v.others) all.push_back(&f);
        for (int c = 0; c < 5; ++c) {
          int structure = 0;
          for (const Form *f : all) {
            const std::string what = std::string(mode[0]) + ", " + sql_mode[0] + ": " + v.text +
                                     " as " + std::to_string(v.sqltype) + " from " + f->what +
                                     " into " + columns[c];
            SCOPED_TRACE(what);
            SQLHSTMT s = insert[c];
            SQLINTEGER key = ++k;
            if (!structure) structure = key;
            rows.push_back({key, structure, what});
            if (structure == key && columns[c] == std::string("dt")) datetime[key] = v.datetime;
            std::string value = f->bytes;
            SQLLEN key_len = 0;
            SQLLEN len = f->pieces                                           ? SQL_DATA_AT_EXEC
                         : f->ctype == SQL_C_CHAR || f->ctype == SQL_C_WCHAR ? SQLLEN(value.size())
                                                                             : 0;
            ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key,
                                       0, &key_len),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLBindParameter(s, 2, SQL_PARAM_INPUT, f->ctype, v.sqltype, v.size, v.digits,
                                       value.data(), 0, &len),
                      SQL_SUCCESS);
            SQLRETURN rc = SQLExecute(s);
            if (f->pieces) {
              ASSERT_EQ(rc, SQL_NEED_DATA) << first_diag(SQL_HANDLE_STMT, s).text;
              SQLPOINTER token = nullptr;
              ASSERT_EQ(SQLParamData(s, &token), SQL_NEED_DATA);
              const size_t half = value.size() / 2;
              ASSERT_EQ(SQLPutData(s, value.data(), SQLLEN(half)), SQL_SUCCESS);
              ASSERT_EQ(SQLPutData(s, value.data() + half, SQLLEN(value.size() - half)),
                        SQL_SUCCESS);
              rc = SQLParamData(s, &token);
            }
            if (rc != SQL_SUCCESS) {
              EXPECT_EQ(rc, SQL_ERROR);
              stored[key] = "!" + kortest::state_of(SQL_HANDLE_STMT, s);
            }
          }
        }
      }
      // The rows as stored, read in one SELECT.
      SQLHSTMT q = db.KeptStmt();
      ASSERT_EQ(kortest::Session::Exec(q,
                                       "SELECT k, COALESCE(CAST(d AS CHAR), CAST(dt AS CHAR), "
                                       "CAST(ts AS CHAR), CAST(tm AS CHAR), v) FROM " +
                                           table_),
                SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, q).text;
      SQLINTEGER key = 0;
      char got[64];
      SQLLEN key_len = 0, got_len = 0;
      ASSERT_EQ(SQLBindCol(q, 1, SQL_C_SLONG, &key, 0, &key_len), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(q, 2, SQL_C_CHAR, got, sizeof got, &got_len), SQL_SUCCESS);
      while (SQLFetch(q) == SQL_SUCCESS)
        if (!stored.count(key)) stored[key] = got_len == SQL_NULL_DATA ? "NULL" : got;
    }
  }
  if (kortest::local_date() != today) GTEST_SKIP() << "midnight passed during the test";
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(stored.count(r.k));
    if (r.k == r.structure) {
      // The structure's own row: stored, and in DATETIME the value's day and time.
      EXPECT_NE(stored[r.k][0], '!') << stored[r.k];
      if (datetime.count(r.k)) {
        std::string want = datetime[r.k];
        if (want.rfind("today", 0) == 0) want.replace(0, 5, today);
        EXPECT_EQ(stored[r.k], want);
      }
      continue;
    }
    EXPECT_EQ(stored[r.k], stored[r.structure]);
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, ParamTypedInEveryMode,
                         ::testing::ValuesIn(kortest::drivers()), kortest::ParamName());

INSTANTIATE_TEST_SUITE_P(BothLibraries, ParamTimesInEveryMode,
                         ::testing::ValuesIn(kortest::drivers()), kortest::ParamName());

INSTANTIATE_TEST_SUITE_P(BothLibrariesBothModes, ParamValues,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kModes)),
                         kortest::ParamName());

}  // namespace
