// ODBC's conversion rules for fetched values that the application asks for
// in another C type, through the driver manager, both libraries, for rows
// of a text query and for rows of a server-prepared statement (binary
// rows): numbers and date-time values into character buffers lose only
// fraction digits (01004) or fail whole (22003); a timestamp as a date or a
// time of day reports what it drops (01S07); a time of day as a timestamp
// is one of today; structures into a short binary buffer are 22003; a
// double into SQL_C_NUMERIC keeps the digits its scale holds; numbers into
// integer and bit buffers lose only fractions (01S07) or fail whole
// (22003), alike in text and binary rows.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <unistd.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;

std::string Table(const DriverLib &lib) {
  return "kortest.cr_" + lib.name + "_" + std::to_string(getpid());
}

// Columns of the one row: 1 i INT, 2 num DECIMAL(6,3), 3 dbl DOUBLE,
// 4 ts DATETIME(3), 5 tm TIME(3), 6 d DATE, 7 midnight DATETIME.
const char *kColumns = "i, num, dbl, ts, tm, d, midnight";

enum Col { I = 1, DEC, DBL, TS, TM, D, MIDNIGHT };

class ConversionRules : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    for (const auto &lib : kortest::drivers()) {
      const std::string t = Table(lib);
      root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
               " (id INT PRIMARY KEY, i INT, num DECIMAL(6,3), dbl DOUBLE, ts DATETIME(3),"
               " tm TIME(3), d DATE, midnight DATETIME); INSERT INTO " +
               t +
               " VALUES (1, 12345, -123.456, 0.29, '2024-01-02 03:04:05.120',"
               " '10:11:12.500', '2024-02-29', '2024-01-02 00:00:00')");
    }
  }
  static void TearDownTestSuite() {
    for (const auto &lib : kortest::drivers()) root_sql("DROP TABLE IF EXISTS " + Table(lib));
  }
  void SetUp() override {
    ASSERT_TRUE(kortest::alloc_odbc3(&env_, &dbc_));
    ASSERT_EQ(kortest::connect_with_statement(dbc_, GetParam(), "", &s_), "");
  }
  void TearDown() override { kortest::free_session(env_, dbc_, s_); }

  // Opens the row: as a text query, or prepared with a parameter (which
  // the server runs as a prepared statement with binary rows).
  void Open(bool prepared) {
    const std::string sql = std::string("SELECT ") + kColumns + " FROM " + Table(GetParam()) +
                            " WHERE id = " + (prepared ? "?" : "1");
    if (prepared) {
      ASSERT_EQ(SQLPrepare(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLBindParameter(s_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &one_, 0,
                                 nullptr),
                SQL_SUCCESS);
      ASSERT_EQ(SQLExecute(s_), SQL_SUCCESS) << State();
    } else {
      ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
    }
    ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << State();
  }
  void Close() {
    EXPECT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(s_, SQL_RESET_PARAMS), SQL_SUCCESS);
  }
  std::string State() { return kortest::state_of(SQL_HANDLE_STMT, s_); }

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT s_ = nullptr;
  SQLINTEGER one_ = 1;
};

// Character buffers: a value keeps every digit before its point (and its
// date and time of day) or fails with 22003 and nothing written; fraction
// digits are cut with 01004 and the length reports the whole text. A
// number's bytes in a binary buffer are whole or 22003.
TEST_P(ConversionRules, CharacterBuffersLoseOnlyFractionDigits) {
  struct Case {
    int column;
    SQLSMALLINT ctype;
    SQLLEN bufLen;
    SQLRETURN rc;
    const char *state;  // "none" without a diagnostic
    const char *text;   // delivered (narrow); null when nothing may be written
    SQLLEN length;      // in characters
  } cases[] = {
      {I, SQL_C_CHAR, 6, SQL_SUCCESS, "none", "12345", 5},
      {I, SQL_C_CHAR, 5, SQL_ERROR, "22003", nullptr, 0},
      {I, SQL_C_WCHAR, 8, SQL_ERROR, "22003", nullptr, 0},
      {I, SQL_C_BINARY, 2, SQL_ERROR, "22003", nullptr, 0},
      {DEC, SQL_C_CHAR, 7, SQL_SUCCESS_WITH_INFO, "01004", "-123.4", 8},
      {DEC, SQL_C_CHAR, 5, SQL_SUCCESS_WITH_INFO, "01004", "-123", 8},
      {DEC, SQL_C_CHAR, 4, SQL_ERROR, "22003", nullptr, 0},
      {DEC, SQL_C_WCHAR, 14, SQL_SUCCESS_WITH_INFO, "01004", "-123.4", 8},
      {DBL, SQL_C_CHAR, 1, SQL_ERROR, "22003", nullptr, 0},
      {TS, SQL_C_CHAR, 24, SQL_SUCCESS, "none", "2024-01-02 03:04:05.120", 23},
      {TS, SQL_C_CHAR, 22, SQL_SUCCESS_WITH_INFO, "01004", "2024-01-02 03:04:05.1", 23},
      {TS, SQL_C_CHAR, 20, SQL_SUCCESS_WITH_INFO, "01004", "2024-01-02 03:04:05", 23},
      {TS, SQL_C_CHAR, 19, SQL_ERROR, "22003", nullptr, 0},
      {TS, SQL_C_CHAR, 10, SQL_ERROR, "22003", nullptr, 0},
      {TS, SQL_C_WCHAR, 38, SQL_ERROR, "22003", nullptr, 0},
      {TM, SQL_C_CHAR, 11, SQL_SUCCESS_WITH_INFO, "01004", "10:11:12.5", 12},
      {TM, SQL_C_CHAR, 8, SQL_ERROR, "22003", nullptr, 0},
      {D, SQL_C_CHAR, 10, SQL_ERROR, "22003", nullptr, 0},
      {D, SQL_C_CHAR, 11, SQL_SUCCESS, "none", "2024-02-29", 10},
  };
  for (bool prepared : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(prepared ? "prepared" : "text") + " column " +
                   std::to_string(c.column) + " len " + std::to_string(c.bufLen));
      Open(prepared);
      unsigned char buf[64];
      std::memset(buf, 0x55, sizeof buf);
      SQLLEN len = 0;
      EXPECT_EQ(SQLGetData(s_, SQLUSMALLINT(c.column), c.ctype, buf, c.bufLen, &len), c.rc);
      EXPECT_EQ(State(), c.state);
      if (c.text) {
        const SQLLEN unit = c.ctype == SQL_C_WCHAR ? 2 : 1;
        std::string got;
        for (size_t k = 0; k < sizeof buf / size_t(unit); ++k) {
          unsigned v = buf[k * unit] | (unit == 2 ? buf[k * unit + 1] << 8 : 0);
          if (!v) break;
          got += char(v);
        }
        EXPECT_EQ(got, c.text);
        EXPECT_EQ(len, c.length * unit);
      } else {
        EXPECT_EQ(buf[0], 0x55);
      }
      Close();
    }
  }
}

// Structures: a timestamp as a date or a time of day reports a non-zero
// part it drops (01S07); a time of day as a timestamp is one of today; a
// date into a binary buffer shorter than its structure is 22003.
TEST_P(ConversionRules, DateTimeStructures) {
  time_t now = time(nullptr);
  struct tm today;
  localtime_r(&now, &today);
  for (bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared" : "text");
    Open(prepared);
    SQL_DATE_STRUCT d{};
    SQLLEN len = 0;
    EXPECT_EQ(SQLGetData(s_, TS, SQL_C_TYPE_DATE, &d, 0, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01S07");
    EXPECT_EQ(std::vector<int>({d.year, d.month, d.day}), std::vector<int>({2024, 1, 2}));
    EXPECT_EQ(SQLGetData(s_, MIDNIGHT, SQL_C_TYPE_DATE, &d, 0, &len), SQL_SUCCESS);
    SQL_TIME_STRUCT t{};
    EXPECT_EQ(SQLGetData(s_, TS, SQL_C_TYPE_TIME, &t, 0, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01S07");
    EXPECT_EQ(std::vector<int>({t.hour, t.minute, t.second}), std::vector<int>({3, 4, 5}));
    SQL_TIMESTAMP_STRUCT ts{};
    EXPECT_EQ(SQLGetData(s_, TM, SQL_C_TYPE_TIMESTAMP, &ts, 0, &len), SQL_SUCCESS) << State();
    if (ts.day != today.tm_mday) {  // midnight passed in between
      now = time(nullptr);
      localtime_r(&now, &today);
    }
    EXPECT_EQ(
        std::vector<int>({ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second}),
        std::vector<int>({today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, 10, 11, 12}));
    unsigned char raw[16];
    std::memset(raw, 0x55, sizeof raw);
    EXPECT_EQ(SQLGetData(s_, D, SQL_C_BINARY, raw, 4, &len), SQL_ERROR);
    EXPECT_EQ(State(), "22003");
    EXPECT_EQ(raw[0], 0x55);
    EXPECT_EQ(SQLGetData(s_, D, SQL_C_BINARY, raw, 6, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 6);
    Close();
  }
}

// A double into SQL_C_NUMERIC at the ARD's scale: the digits the scale
// holds are exact (0.29 at scale 2 is 29, not 28); digits it drops are
// 01S07.
TEST_P(ConversionRules, DoubleIntoNumericKeepsItsDigits) {
  SQLHDESC ard = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
  const struct {
    int scale;
    SQLRETURN rc;
    unsigned val;
  } cases[] = {{2, SQL_SUCCESS, 29}, {1, SQL_SUCCESS_WITH_INFO, 2}};
  for (bool prepared : {false, true}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(prepared ? "prepared" : "text") + " scale " +
                   std::to_string(c.scale));
      Open(prepared);
      ASSERT_EQ(SQLSetDescField(ard, DBL, SQL_DESC_TYPE, (SQLPOINTER)SQL_C_NUMERIC, 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetDescField(ard, DBL, SQL_DESC_PRECISION, (SQLPOINTER)10, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetDescField(ard, DBL, SQL_DESC_SCALE, (SQLPOINTER)(SQLLEN)c.scale, 0),
                SQL_SUCCESS);
      SQL_NUMERIC_STRUCT ns;
      std::memset(&ns, 0, sizeof ns);
      SQLLEN len = 0;
      EXPECT_EQ(SQLGetData(s_, DBL, SQL_ARD_TYPE, &ns, sizeof ns, &len), c.rc) << State();
      EXPECT_EQ(ns.scale, c.scale);
      EXPECT_EQ(ns.sign, 1);
      EXPECT_EQ(ns.val[0], c.val);
      EXPECT_EQ(ns.val[1], 0);
      EXPECT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
      Close();
    }
  }
}

// Numbers into integer and bit buffers, in text rows (PREPAREMODE=None)
// and binary rows (PREPAREMODE=Full) side by side, from DOUBLE, FLOAT and
// DECIMAL columns: both give the same answer, ODBC's. A fraction lost is
// the value cut toward zero with 01S07; whole digits lost are 22003 (a bit
// takes 0 <= x < 2).
TEST_P(ConversionRules, NumbersIntoIntegersAgreeInTextAndBinaryRows) {
  const std::string t = "kortest.cn_" + GetParam().name + "_" + std::to_string(getpid());
  enum : int { DB = 1, FL = 2, DE = 4, ALL = DB | FL | DE };
  struct Case {
    const char *value;  // as stored in each column named
    int columns;
    SQLSMALLINT ctype;
    const char *state;     // "none", "01S07" or "22003"
    const char *expected;  // the number delivered (none for 22003)
  } cases[] = {
      {"127.9", ALL, SQL_C_STINYINT, "01S07", "127"},
      {"126.9", ALL, SQL_C_TINYINT, "01S07", "126"},
      {"-128.9", ALL, SQL_C_STINYINT, "01S07", "-128"},
      {"128", ALL, SQL_C_STINYINT, "22003", nullptr},
      {"255.5", ALL, SQL_C_UTINYINT, "01S07", "255"},
      {"-0.5", ALL, SQL_C_UTINYINT, "01S07", "0"},
      {"-1", ALL, SQL_C_UTINYINT, "22003", nullptr},
      {"0.5", ALL, SQL_C_BIT, "01S07", "0"},
      {"1.5", ALL, SQL_C_BIT, "01S07", "1"},
      {"1", ALL, SQL_C_BIT, "none", "1"},
      {"2", ALL, SQL_C_BIT, "22003", nullptr},
      {"-0.5", ALL, SQL_C_BIT, "22003", nullptr},
      {"32767.5", ALL, SQL_C_SSHORT, "01S07", "32767"},
      {"-32769", ALL, SQL_C_SHORT, "22003", nullptr},
      {"65535.75", ALL, SQL_C_USHORT, "01S07", "65535"},
      {"12345.678", ALL, SQL_C_SLONG, "01S07", "12345"},
      {"2147483647.5", DB | DE, SQL_C_LONG, "01S07", "2147483647"},
      {"-2147483648.5", DB | DE, SQL_C_SLONG, "01S07", "-2147483648"},
      {"4294967295.5", DB | DE, SQL_C_ULONG, "01S07", "4294967295"},
      {"4294967296", DB | DE, SQL_C_ULONG, "22003", nullptr},
      {"1e18", DB | DE, SQL_C_SBIGINT, "none", "1000000000000000000"},
      {"1e19", DB | DE, SQL_C_SBIGINT, "22003", nullptr},
      {"1e19", DB | DE, SQL_C_UBIGINT, "none", "10000000000000000000"},
      {"-0.75", ALL, SQL_C_UBIGINT, "01S07", "0"},
      {"-1234.5", ALL, SQL_C_SBIGINT, "01S07", "-1234"},
  };
  std::string fill = "DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                     " (id INT PRIMARY KEY, dbl DOUBLE, flt FLOAT, dec_ DECIMAL(24,4))";
  int id = 0;
  for (const Case &c : cases)
    fill += "; INSERT INTO " + t + " VALUES (" + std::to_string(++id) + ", " + c.value + ", " +
            c.value + ", " + c.value + ")";
  root_sql(fill);

  kortest::Session text, binary;
  ASSERT_EQ(text.Open(GetParam(), "PREPAREMODE=None"), "");
  ASSERT_EQ(binary.Open(GetParam(), "PREPAREMODE=Full"), "");
  id = 0;
  for (const Case &c : cases) {
    ++id;
    for (int col : {DB, FL, DE}) {
      if (!(c.columns & col)) continue;
      const std::string sql = "SELECT " +
                              std::string(col == DB   ? "dbl"
                                          : col == FL ? "flt"
                                                      : "dec_") +
                              " FROM " + t + " WHERE id = " + std::to_string(id);
      std::string answers[2];
      for (int m = 0; m < 2; ++m) {
        kortest::Session &db = m ? binary : text;
        SCOPED_TRACE(std::string(m ? "binary rows, " : "text rows, ") + sql);
        ASSERT_EQ(db.ExecAfterClose(sql), SQL_SUCCESS) << db.Diag();
        ASSERT_EQ(SQLFetch(db.stmt), SQL_SUCCESS) << db.Diag();
        unsigned char buf[8];
        std::memset(buf, 0, sizeof buf);
        SQLLEN len = 0;
        SQLRETURN rc = SQLGetData(db.stmt, 1, c.ctype, buf, sizeof buf, &len);
        std::string got = db.State();
        if (SQL_SUCCEEDED(rc)) {
          int64_t sv = 0;
          uint64_t uv = 0;
          std::memcpy(&uv, buf, sizeof uv);
          switch (c.ctype) {
            case SQL_C_BIT:
            case SQL_C_UTINYINT: uv &= 0xFF; break;
            case SQL_C_TINYINT:
            case SQL_C_STINYINT: sv = int8_t(buf[0]); break;
            case SQL_C_SHORT:
            case SQL_C_SSHORT: sv = int16_t(uv); break;
            case SQL_C_USHORT: uv &= 0xFFFF; break;
            case SQL_C_LONG:
            case SQL_C_SLONG: sv = int32_t(uv); break;
            case SQL_C_ULONG: uv &= 0xFFFFFFFF; break;
            case SQL_C_SBIGINT: sv = int64_t(uv); break;
            default: break;
          }
          const bool is_signed = c.ctype == SQL_C_TINYINT || c.ctype == SQL_C_STINYINT ||
                                 c.ctype == SQL_C_SHORT || c.ctype == SQL_C_SSHORT ||
                                 c.ctype == SQL_C_LONG || c.ctype == SQL_C_SLONG ||
                                 c.ctype == SQL_C_SBIGINT;
          got += " " + (is_signed ? std::to_string(sv) : std::to_string(uv));
        } else {
          EXPECT_EQ(rc, SQL_ERROR);
        }
        EXPECT_EQ(got, std::string(c.state) + (c.expected ? std::string(" ") + c.expected : ""));
        answers[m] = got;
      }
      EXPECT_EQ(answers[0], answers[1]) << sql;
    }
  }
  root_sql("DROP TABLE IF EXISTS " + t);
}

// The integer an unsigned buffer of `size` bytes holds, or a signed one.
std::string IntegerIn(const unsigned char *buf, size_t size, bool is_signed) {
  uint64_t u = 0;
  std::memcpy(&u, buf, size);
  if (!is_signed) return std::to_string(u);
  const int shift = int(64 - 8 * size);
  return std::to_string(int64_t(u << shift) >> shift);
}

// Integer columns into unsigned buffers of every width: a negative value
// has no unsigned form (22003, nothing written), in text rows, in binary
// rows (a server-prepared statement) and in the driver's own catalog rows
// alike, whether the buffer is narrower, as wide as or wider than the
// column; the signed buffer and the values from 0 up are delivered.
TEST_P(ConversionRules, NegativeIntegersHaveNoUnsignedForm) {
  const std::string t = "kortest.cu_" + GetParam().name + "_" + std::to_string(getpid());
  root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
           " (id INT PRIMARY KEY, ti TINYINT, si SMALLINT, i INT, bi BIGINT);"
           " INSERT INTO " +
           t + " VALUES (1, -6, -6, -6, -6), (2, 6, 6, 6, 6), (3, 0, 0, 0, 0)");
  struct Target {
    SQLSMALLINT ctype;
    size_t size;
    bool is_signed;
  } targets[] = {{SQL_C_UTINYINT, 1, false}, {SQL_C_USHORT, 2, false},  {SQL_C_ULONG, 4, false},
                 {SQL_C_UBIGINT, 8, false},  {SQL_C_STINYINT, 1, true}, {SQL_C_SBIGINT, 8, true}};
  // Reads column `col` of a row `open` fetches afresh into each target:
  // the state or the value, with the buffer untouched on failure.
  auto deliveries = [&](SQLHSTMT s, SQLUSMALLINT col, const std::function<void()> &open) {
    std::string out;
    for (const Target &tg : targets) {
      open();
      unsigned char buf[8];
      std::memset(buf, 0x55, sizeof buf);
      SQLLEN len = 0;
      const SQLRETURN rc = SQLGetData(s, col, tg.ctype, buf, sizeof buf, &len);
      if (rc == SQL_ERROR) {
        const std::string st = kortest::state_of(SQL_HANDLE_STMT, s);
        out += " " + st + (buf[0] == 0x55 ? "" : "(written)");
      } else {
        out += " " + IntegerIn(buf, tg.size, tg.is_signed) + (rc == SQL_SUCCESS ? "" : "(warned)");
      }
    }
    return out;
  };
  const std::string negative = " 22003 22003 22003 22003 -6 -6";
  kortest::Session text, binary;
  ASSERT_EQ(text.Open(GetParam(), "PREPAREMODE=None"), "");
  ASSERT_EQ(binary.Open(GetParam(), "PREPAREMODE=Full"), "");
  for (const char *col : {"ti", "si", "i", "bi"}) {
    for (const auto &row :
         {std::make_pair(1, negative), std::make_pair(2, std::string(" 6 6 6 6 6 6")),
          std::make_pair(3, std::string(" 0 0 0 0 0 0"))}) {
      const std::string sql =
          std::string("SELECT ") + col + " FROM " + t + " WHERE id = " + std::to_string(row.first);
      for (kortest::Session *db : {&text, &binary}) {
        SCOPED_TRACE((db == &text ? "text rows: " : "binary rows: ") + sql);
        EXPECT_EQ(deliveries(db->stmt, 1,
                             [&] {
                               ASSERT_EQ(db->ExecAfterClose(sql), SQL_SUCCESS) << db->Diag();
                               ASSERT_EQ(SQLFetch(db->stmt), SQL_SUCCESS) << db->Diag();
                             }),
                  row.second);
      }
    }
  }
  // A statement with a marker runs prepared on the server in the default
  // mode too: binary rows.
  {
    kortest::Session db;
    ASSERT_EQ(db.Open(GetParam()), "");
    const std::string sql = "SELECT ti FROM " + t + " WHERE id = ?";
    ASSERT_EQ(SQLPrepare(db.stmt, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << db.Diag();
    ASSERT_EQ(SQLBindParameter(db.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &one_,
                               0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(deliveries(db.stmt, 1,
                         [&] {
                           SQLFreeStmt(db.stmt, SQL_CLOSE);
                           ASSERT_EQ(SQLExecute(db.stmt), SQL_SUCCESS) << db.Diag();
                           ASSERT_EQ(SQLFetch(db.stmt), SQL_SUCCESS) << db.Diag();
                         }),
              negative);
  }
  // Catalog rows: DATA_TYPE of SQLGetTypeInfo is a SMALLINT cell.
  for (const auto &type :
       {std::make_pair(SQLSMALLINT(SQL_TINYINT), negative),
        std::make_pair(SQLSMALLINT(SQL_BIGINT), std::string(" 22003 22003 22003 22003 -5 -5")),
        std::make_pair(SQLSMALLINT(SQL_INTEGER), std::string(" 4 4 4 4 4 4"))}) {
    SCOPED_TRACE(type.first);
    EXPECT_EQ(deliveries(s_, 2,
                         [&] {
                           SQLFreeStmt(s_, SQL_CLOSE);
                           ASSERT_EQ(SQLGetTypeInfo(s_, type.first), SQL_SUCCESS) << State();
                           ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << State();
                         }),
              type.second);
    // Bound, the fetch reports the same.
    SQLFreeStmt(s_, SQL_CLOSE);
    ASSERT_EQ(SQLGetTypeInfo(s_, type.first), SQL_SUCCESS) << State();
    SQLUSMALLINT u = 0x5555;
    SQLLEN len = 0;
    ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_USHORT, &u, 0, &len), SQL_SUCCESS);
    const SQLRETURN rc = SQLFetch(s_);
    if (type.first == SQL_INTEGER) {
      EXPECT_EQ(rc, SQL_SUCCESS) << State();
      EXPECT_EQ(u, 4);
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(State(), "22003");
    }
    SQLFreeStmt(s_, SQL_UNBIND);
  }
  SQLFreeStmt(s_, SQL_CLOSE);
  root_sql("DROP TABLE IF EXISTS " + t);
}

// A time's fraction has no place in a TIME_STRUCT: 12:00:00.5 of a TIME(1)
// column arrives as 12:00:00 with 01S07, in text and binary rows; a time
// without a fraction arrives whole; as a timestamp the fraction stays.
TEST_P(ConversionRules, TimeFractionIntoTimeStructureIsReported) {
  const std::string sql =
      "SELECT CAST('12:00:00.5' AS TIME(1)), CAST('12:00:00' AS TIME(1)), "
      "CAST('23:59:59.000001' AS TIME(6)), CAST('01:02:03' AS TIME)";
  kortest::Session text, binary;
  ASSERT_EQ(text.Open(GetParam(), "PREPAREMODE=None"), "");
  ASSERT_EQ(binary.Open(GetParam(), "PREPAREMODE=Full"), "");
  const struct {
    SQLUSMALLINT col;
    int hms;
    SQLRETURN rc;
    const char *state;
    SQLUINTEGER fraction;  // as SQL_C_TYPE_TIMESTAMP
  } cases[] = {{1, 120000, SQL_SUCCESS_WITH_INFO, "01S07", 500000000},
               {2, 120000, SQL_SUCCESS, "none", 0},
               {3, 235959, SQL_SUCCESS_WITH_INFO, "01S07", 1000},
               {4, 10203, SQL_SUCCESS, "none", 0}};
  for (kortest::Session *db : {&text, &binary}) {
    for (SQLSMALLINT ctype : {SQL_C_TYPE_TIME, SQL_C_TIME}) {
      SCOPED_TRACE(testing::Message()
                   << (db == &text ? "text rows" : "binary rows") << ", C type " << ctype);
      ASSERT_EQ(db->ExecAfterClose(sql), SQL_SUCCESS) << db->Diag();
      ASSERT_EQ(SQLFetch(db->stmt), SQL_SUCCESS) << db->Diag();
      for (const auto &c : cases) {
        SCOPED_TRACE(c.col);
        SQL_TIME_STRUCT tm{};
        SQLLEN len = 0;
        EXPECT_EQ(SQLGetData(db->stmt, c.col, ctype, &tm, sizeof tm, &len), c.rc);
        EXPECT_EQ(db->State(), c.state);
        EXPECT_EQ(tm.hour * 10000 + tm.minute * 100 + tm.second, c.hms);
        EXPECT_EQ(len, SQLLEN(sizeof tm));
      }
      // Bound, the fetch reports it too.
      SQLFreeStmt(db->stmt, SQL_CLOSE);
      ASSERT_EQ(db->Exec(sql), SQL_SUCCESS) << db->Diag();
      SQL_TIME_STRUCT bound{};
      SQLLEN ind = 0;
      ASSERT_EQ(SQLBindCol(db->stmt, 1, ctype, &bound, sizeof bound, &ind), SQL_SUCCESS);
      EXPECT_EQ(SQLFetch(db->stmt), SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(db->State(), "01S07");
      EXPECT_EQ(bound.hour, 12);
      SQLFreeStmt(db->stmt, SQL_UNBIND);
    }
    ASSERT_EQ(db->ExecAfterClose(sql), SQL_SUCCESS) << db->Diag();
    ASSERT_EQ(SQLFetch(db->stmt), SQL_SUCCESS) << db->Diag();
    for (const auto &c : cases) {
      SQL_TIMESTAMP_STRUCT ts{};
      EXPECT_EQ(SQLGetData(db->stmt, c.col, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, nullptr),
                SQL_SUCCESS)
          << db->Diag();
      EXPECT_EQ(ts.fraction, c.fraction) << c.col;
    }
    SQLFreeStmt(db->stmt, SQL_CLOSE);
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, ConversionRules, ::testing::ValuesIn(kortest::drivers()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
