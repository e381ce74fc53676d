// Delivery of fetched values into application buffers through the driver
// manager, both libraries: the length/indicator of a bound column is an
// output of every fetch, buffers at odd addresses (row-wise binding),
// SQLGetData on bound columns, length probes and switching C types, text
// read into date and time structures, and decimals into SQL_C_NUMERIC.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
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

// Three rows: (1, 'one', 1.5), (2, 'two', 2.5), (3, 'three', 3.5).
std::string Table(const DriverLib &lib) {
  return "kortest.dl_" + lib.name + "_" + std::to_string(getpid());
}

template <typename T>
T Load(const char *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

class Delivery : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    for (const auto &lib : kortest::drivers()) {
      const std::string t = Table(lib);
      root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
               " (id INT PRIMARY KEY, name VARCHAR(10), d DOUBLE); INSERT INTO " + t +
               " VALUES (1,'one',1.5),(2,'two',2.5),(3,'three',3.5)");
    }
  }
  static void TearDownTestSuite() {
    for (const auto &lib : kortest::drivers()) root_sql("DROP TABLE IF EXISTS " + Table(lib));
  }
  void SetUp() override { ASSERT_EQ(db_.Open(GetParam(), ""), ""); }
  void TearDown() override { db_.Close(); }
  void Exec(const std::string &sql) {
    ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS)
        << sql << ": " << first_diag(SQL_HANDLE_STMT, s_).text;
  }
  void SelectAll() { Exec("SELECT id, name, d FROM " + Table(GetParam()) + " ORDER BY id"); }
  void Cursor(SQLULEN type) {
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0), SQL_SUCCESS);
  }
  void Rowset(SQLULEN n) {
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)n, 0), SQL_SUCCESS);
  }
  std::string State() { return db_.State(); }
  void Close() { EXPECT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS); }

  kortest::Session db_;  // the handles below are its own
  SQLHENV &env_ = db_.env;
  SQLHDBC &dbc_ = db_.dbc;
  SQLHSTMT &s_ = db_.stmt;
};

// An SQL_COLUMN_IGNORE left in a bound column's length/indicator (it is an
// input of SQLSetPos and SQLBulkOperations only) never keeps a fetch from
// writing the column: single-row fetches and rowsets alike, forward-only
// and static cursors (whose rows come from the driver's own cache).
TEST_P(Delivery, LengthIndicatorIsAnOutputOfEveryFetch) {
  const SQLULEN runs[][2] = {{SQL_CURSOR_FORWARD_ONLY, 1},
                             {SQL_CURSOR_FORWARD_ONLY, 3},
                             {SQL_CURSOR_STATIC, 1},
                             {SQL_CURSOR_STATIC, 3}};
  for (const auto &run : runs) {
    const SQLULEN cursor = run[0], rowset = run[1];
    SCOPED_TRACE("cursor " + std::to_string(cursor) + " rowset " + std::to_string(rowset));
    Cursor(cursor);
    Rowset(rowset);
    SelectAll();
    SQLINTEGER ids[3] = {-7, -7, -7};
    char names[3][12];
    std::memset(names, 'x', sizeof names);
    SQLLEN idInd[3], nameLen[3];
    for (int r = 0; r < 3; ++r) idInd[r] = nameLen[r] = SQL_COLUMN_IGNORE;
    ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_SLONG, ids, 0, idInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_CHAR, names, 12, nameLen), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << State();
    const char *want[3] = {"one", "two", "three"};
    for (SQLULEN r = 0; r < rowset; ++r) {
      EXPECT_EQ(ids[r], SQLINTEGER(r + 1));
      EXPECT_EQ(idInd[r], SQLLEN(sizeof(SQLINTEGER)));
      EXPECT_EQ(std::string(names[r], strnlen(names[r], 12)), want[r]);
      EXPECT_EQ(nameLen[r], SQLLEN(std::strlen(want[r])));
    }
    // Set again before the next fetch: still written.
    idInd[0] = nameLen[0] = SQL_COLUMN_IGNORE;
    if (rowset == 1) {
      ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << State();
      EXPECT_EQ(ids[0], 2);
      EXPECT_EQ(idInd[0], SQLLEN(sizeof(SQLINTEGER)));
      EXPECT_EQ(std::string(names[0], strnlen(names[0], 12)), "two");
      EXPECT_EQ(nameLen[0], 3);
    }
    if (cursor == SQL_CURSOR_STATIC) {
      idInd[0] = nameLen[0] = SQL_COLUMN_IGNORE;
      ids[0] = -7;
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
      EXPECT_EQ(ids[0], 1);
      EXPECT_EQ(idInd[0], SQLLEN(sizeof(SQLINTEGER)));
      EXPECT_EQ(nameLen[0], 3);
    }
    EXPECT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
    Close();
  }
  Cursor(SQL_CURSOR_FORWARD_ONLY);
}

// Row-wise binding whose row size leaves every length/indicator and value
// at an odd address, with a bind offset on top: the driver copies into
// them (the sanitizer build stops on an aligned load or store).
TEST_P(Delivery, RowWiseBuffersAtOddAddresses) {
  // Layout of one 43-byte row (offsets from the row's start, which is odd
  // itself): id length, id, name length, name, d length, d.
  constexpr size_t kRow = 43, kIdLen = 0, kId = 8, kNameLen = 12, kName = 20, kDLen = 26, kD = 34;
  constexpr SQLLEN kOffset = 2;
  for (SQLULEN rowset : {1u, 3u}) {
    SCOPED_TRACE("rowset " + std::to_string(rowset));
    std::vector<char> buf(kRow * 3 + kOffset + 1, '\x55');
    char *base = buf.data() + 1;  // odd
    SQLLEN offset = kOffset;
    Rowset(rowset);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)kRow, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    SelectAll();
    ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_SLONG, base + kId, 0, (SQLLEN *)(base + kIdLen)),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_CHAR, base + kName, 5, (SQLLEN *)(base + kNameLen)),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s_, 3, SQL_C_DOUBLE, base + kD, 0, (SQLLEN *)(base + kDLen)), SQL_SUCCESS);
    const char *want[3] = {"one", "two", "thre"};
    for (SQLULEN r = 0; r < 3;) {
      SQLRETURN rc = SQLFetch(s_);
      // The third name is cut to fit its 5-byte buffer.
      ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << State();
      for (SQLULEN k = 0; k < rowset; ++k, ++r) {
        const char *row = base + kOffset + (rowset == 1 ? 0 : k * kRow);
        EXPECT_EQ(Load<SQLINTEGER>(row + kId), SQLINTEGER(r + 1));
        EXPECT_EQ(Load<SQLLEN>(row + kIdLen), 4);
        EXPECT_EQ(std::string(row + kName, strnlen(row + kName, 5)), want[r]);
        EXPECT_EQ(Load<SQLLEN>(row + kNameLen), r == 2 ? 5 : 3);
        EXPECT_EQ(Load<double>(row + kD), double(r) + 1.5);
        EXPECT_EQ(Load<SQLLEN>(row + kDLen), 8);
      }
    }
    EXPECT_EQ(SQLFetch(s_), SQL_NO_DATA);
    EXPECT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0),
              SQL_SUCCESS);
    Close();
  }
}

// Values of every fixed-size C type and wide text, bound row-wise with a
// row size that leaves them and their lengths at odd addresses (forward-
// only and static cursors), and read by SQLGetData into odd addresses:
// each arrives as SQLGetData delivers it into an aligned buffer (the
// sanitizer build stops on an aligned load or store).
TEST_P(Delivery, ValuesOfEveryTypeAtOddAddresses) {
  struct Col {
    const char *expr;
    SQLSMALLINT ctype;
    size_t size;  // buffer bytes
  } cols[] = {
      {"CAST(-1234 - r AS SIGNED)", SQL_C_SSHORT, 2},
      {"65000 + r", SQL_C_USHORT, 2},
      {"-9007199254740993 - r", SQL_C_SBIGINT, 8},
      {"CAST(18446744073709551615 - r AS UNSIGNED)", SQL_C_UBIGINT, 8},
      {"-123456 - r", SQL_C_SLONG, 4},
      {"0.5 + r", SQL_C_FLOAT, 4},
      {"CAST(1234.5 + r AS DOUBLE)", SQL_C_DOUBLE, 8},
      {"CAST(12345 + r AS DECIMAL(10,0))", SQL_C_NUMERIC, sizeof(SQL_NUMERIC_STRUCT)},
      {"DATE'2020-02-28' + INTERVAL r DAY", SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT)},
      {"TIME'10:11:12' + INTERVAL r SECOND", SQL_C_TYPE_TIME, sizeof(SQL_TIME_STRUCT)},
      {"CAST(TIMESTAMP'2020-02-29 10:11:12.5' + INTERVAL r DAY AS DATETIME(6))",
       SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT)},
      {"CONCAT('wide', r)", SQL_C_WCHAR, 16},
  };
  constexpr size_t n = sizeof cols / sizeof cols[0];
  // The bytes a value fills: text to its terminator, others whole.
  auto Written = [](SQLSMALLINT ctype, const char *p, size_t size) {
    size_t used = size;
    if (ctype == SQL_C_WCHAR) {
      used = 0;
      while (used + 2 <= size && (p[used] || p[used + 1])) used += 2;
      used = std::min(used + 2, size);
    }
    return std::vector<unsigned char>(p, p + used);
  };
  std::string sql = "SELECT ";
  for (size_t i = 0; i < n; ++i) sql += std::string(i ? ", " : "") + cols[i].expr;
  sql += " FROM (SELECT 0 AS r UNION ALL SELECT 1) AS rows_ ORDER BY r";
  // Each column's length at an even offset of an odd row start, its value
  // 8 bytes after it: both at odd addresses in the first row.
  size_t off[n], row = 0;
  for (size_t i = 0; i < n; ++i) {
    off[i] = row;
    row += 8 + cols[i].size;
    row += row % 2;
  }
  row += 1;  // an odd row size
  // What SQLGetData delivers into aligned buffers, row by row.
  std::vector<std::vector<std::vector<unsigned char>>> want(2);
  std::vector<std::vector<SQLLEN>> wantLen(2);
  Exec(sql);
  for (int r = 0; r < 2; ++r) {
    ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << State();
    for (size_t i = 0; i < n; ++i) {
      alignas(16) unsigned char v[32] = {};
      SQLLEN len = 0;
      ASSERT_EQ(SQLGetData(s_, SQLUSMALLINT(i + 1), cols[i].ctype, v, SQLLEN(cols[i].size), &len),
                SQL_SUCCESS)
          << cols[i].expr << ": " << State();
      want[r].push_back(Written(cols[i].ctype, reinterpret_cast<char *>(v), cols[i].size));
      wantLen[r].push_back(len);
    }
  }
  Close();
  // Spot checks that the aligned values are the values.
  EXPECT_EQ(Load<SQLBIGINT>(reinterpret_cast<const char *>(want[1][2].data())),
            -9007199254740994LL);
  EXPECT_EQ(Load<SQL_TIMESTAMP_STRUCT>(reinterpret_cast<const char *>(want[0][10].data())).fraction,
            500000000u);
  EXPECT_EQ(wantLen[1][11], SQLLEN(5 * sizeof(SQLWCHAR)));

  std::vector<char> buf(row * 2 + 16, '\x55');
  char *base = buf.data() + 1;  // odd
  for (SQLULEN cursor : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC}) {
    SCOPED_TRACE("cursor " + std::to_string(cursor));
    std::memset(buf.data(), 0x55, buf.size());
    Cursor(cursor);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)row, 0), SQL_SUCCESS);
    Rowset(2);
    Exec(sql);
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(SQLBindCol(s_, SQLUSMALLINT(i + 1), cols[i].ctype, base + off[i] + 8,
                           SQLLEN(cols[i].size), (SQLLEN *)(base + off[i])),
                SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << State();
    for (int r = 0; r < 2; ++r)
      for (size_t i = 0; i < n; ++i) {
        const char *p = base + size_t(r) * row + off[i];
        EXPECT_EQ(Load<SQLLEN>(p), wantLen[r][i]) << r << " " << cols[i].expr;
        EXPECT_EQ(Written(cols[i].ctype, p + 8, cols[i].size), want[r][i])
            << r << " " << cols[i].expr;
      }
    EXPECT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
    Close();
  }
  Cursor(SQL_CURSOR_FORWARD_ONLY);
  Rowset(1);
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0),
            SQL_SUCCESS);

  // SQLGetData into odd addresses.
  Exec(sql);
  for (int r = 0; r < 2; ++r) {
    ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << State();
    for (size_t i = 0; i < n; ++i) {
      std::memset(buf.data(), 0x55, buf.size());
      char *p = base + off[i];
      ASSERT_EQ(SQLGetData(s_, SQLUSMALLINT(i + 1), cols[i].ctype, p + 8, SQLLEN(cols[i].size),
                           (SQLLEN *)p),
                SQL_SUCCESS)
          << cols[i].expr << ": " << State();
      EXPECT_EQ(Load<SQLLEN>(p), wantLen[r][i]) << r << " " << cols[i].expr;
      EXPECT_EQ(Written(cols[i].ctype, p + 8, cols[i].size), want[r][i])
          << r << " " << cols[i].expr;
    }
  }
  Close();
}

// SQLGetData reads bound columns too, as SQL_GETDATA_EXTENSIONS promises
// (SQL_GD_BOUND), and each value once.
TEST_P(Delivery, SQLGetDataOnBoundColumns) {
  SQLUINTEGER ext = 0;
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_GETDATA_EXTENSIONS, &ext, sizeof ext, nullptr), SQL_SUCCESS);
  ASSERT_TRUE(ext & SQL_GD_BOUND);
  SelectAll();
  SQLINTEGER id = 0;
  SQLLEN idInd = 0;
  char name[12];
  SQLLEN nameLen = 0;
  ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_SLONG, &id, 0, &idInd), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_CHAR, name, sizeof name, &nameLen), SQL_SUCCESS);
  for (SQLINTEGER r = 1; r <= 2; ++r) {
    ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << State();
    EXPECT_EQ(id, r);
    // The column delivered last, in its bound type, then once more.
    char again[12] = "";
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(s_, 2, SQL_C_CHAR, again, sizeof again, &len), SQL_SUCCESS) << State();
    EXPECT_STREQ(again, name);
    EXPECT_EQ(len, nameLen);
    EXPECT_EQ(SQLGetData(s_, 2, SQL_C_CHAR, again, sizeof again, &len), SQL_NO_DATA);
    // The other bound column in another C type, and the unbound one.
    char idText[8] = "";
    ASSERT_EQ(SQLGetData(s_, 1, SQL_C_CHAR, idText, sizeof idText, &len), SQL_SUCCESS) << State();
    EXPECT_EQ(std::string(idText), std::to_string(r));
    double d = 0;
    ASSERT_EQ(SQLGetData(s_, 3, SQL_C_DOUBLE, &d, 0, &len), SQL_SUCCESS) << State();
    EXPECT_EQ(d, r + 0.5);
  }
  Close();
}

// A call with buffer length 0 asks for the length only: the next call
// still delivers the whole value, an empty one included, in the same or
// the other character type; a value started in one character type goes
// on in the other.
TEST_P(Delivery, LengthProbesConsumeNothing) {
  struct Case {
    const char *value;
    SQLSMALLINT probe, read;
  } cases[] = {
      {"abc", SQL_C_CHAR, SQL_C_CHAR},  {"abc", SQL_C_WCHAR, SQL_C_WCHAR},
      {"abc", SQL_C_CHAR, SQL_C_WCHAR}, {"abc", SQL_C_WCHAR, SQL_C_CHAR},
      {"", SQL_C_CHAR, SQL_C_CHAR},     {"", SQL_C_WCHAR, SQL_C_WCHAR},
      {"", SQL_C_CHAR, SQL_C_WCHAR},    {"", SQL_C_WCHAR, SQL_C_CHAR},
      {"12", SQL_C_CHAR, SQL_C_SLONG},  {"12", SQL_C_WCHAR, SQL_C_DOUBLE},
  };
  auto unit = [](SQLSMALLINT t) { return t == SQL_C_WCHAR ? 2 : 1; };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("'") + c.value + "' probed as " + std::to_string(c.probe) +
                 ", read as " + std::to_string(c.read));
    Exec(std::string("SELECT '") + c.value + "'");
    ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);
    const SQLLEN n = SQLLEN(std::strlen(c.value));
    char buf[32];
    SQLLEN len = -99;
    for (int probe = 0; probe < 2; ++probe) {  // probing twice changes nothing either
      EXPECT_EQ(SQLGetData(s_, 1, c.probe, buf, 0, &len), SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(State(), "01004");
      EXPECT_EQ(len, n * unit(c.probe));
    }
    std::memset(buf, 0x7f, sizeof buf);
    ASSERT_EQ(SQLGetData(s_, 1, c.read, buf, sizeof buf, &len), SQL_SUCCESS) << State();
    if (c.read == SQL_C_SLONG) {
      EXPECT_EQ(Load<SQLINTEGER>(buf), 12);
    } else if (c.read == SQL_C_DOUBLE) {
      EXPECT_EQ(Load<double>(buf), 12.0);
    } else {
      EXPECT_EQ(len, n * unit(c.read));
      for (SQLLEN i = 0; i < n; ++i) {
        EXPECT_EQ(c.read == SQL_C_WCHAR ? int(Load<SQLWCHAR>(buf + 2 * i)) : int(buf[i]),
                  int(c.value[i]));
      }
      if (c.read != SQL_C_BINARY) {
        EXPECT_EQ(buf[n * unit(c.read)], 0);  // terminated
      }
    }
    EXPECT_EQ(SQLGetData(s_, 1, c.read, buf, sizeof buf, &len), SQL_NO_DATA);
    Close();
  }

  // Started as narrow text, finished as wide: the rest of the value.
  Exec("SELECT 'abcdefgh'");
  ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);
  char part[4];
  SQLLEN len = 0;
  ASSERT_EQ(SQLGetData(s_, 1, SQL_C_CHAR, part, sizeof part, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(part, "abc");
  EXPECT_EQ(len, 8);
  SQLWCHAR rest[8];
  ASSERT_EQ(SQLGetData(s_, 1, SQL_C_WCHAR, rest, sizeof rest, &len), SQL_SUCCESS) << State();
  EXPECT_EQ(len, 10);
  const char *tail = "defgh";
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(rest[i], SQLWCHAR(tail[i]));
  EXPECT_EQ(SQLGetData(s_, 1, SQL_C_CHAR, part, sizeof part, &len), SQL_NO_DATA);
  Close();

  // A failed conversion delivers nothing: the value is still there.
  Exec("SELECT 'abc'");
  ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);
  SQLINTEGER num = 0;
  EXPECT_EQ(SQLGetData(s_, 1, SQL_C_SLONG, &num, 0, &len), SQL_ERROR);
  EXPECT_EQ(State(), "22018");
  ASSERT_EQ(SQLGetData(s_, 1, SQL_C_CHAR, part, sizeof part, &len), SQL_SUCCESS) << State();
  EXPECT_STREQ(part, "abc");
  Close();
}

// Character data read into date, time and timestamp structures (and
// their ODBC 2 forms) is parsed: the literal's structure, 01S07 for what a
// timestamp drops, 22018 for text that is no literal the C type takes,
// 22007 for fields out of range.
TEST_P(Delivery, TextIntoDateAndTimeStructures) {
  struct Case {
    const char *expr;
    SQLSMALLINT ctype;
    SQLRETURN rc;
    const char *state;  // "none" without a diagnostic
    int f[7];           // year, month, day, hour, minute, second, fraction
  } cases[] = {
      {"'2017-07-28'", SQL_C_TYPE_DATE, SQL_SUCCESS, "none", {2017, 7, 28}},
      {"CONCAT('2017-', '7-8')", SQL_C_DATE, SQL_SUCCESS, "none", {2017, 7, 8}},
      {"'2017-07-28 10:11:12'", SQL_C_TYPE_DATE, SQL_SUCCESS_WITH_INFO, "01S07", {2017, 7, 28}},
      {"'10:11:12'", SQL_C_TYPE_TIME, SQL_SUCCESS, "none", {0, 0, 0, 10, 11, 12}},
      {"'2017-07-28 10:11:12'", SQL_C_TIME, SQL_SUCCESS, "none", {0, 0, 0, 10, 11, 12}},
      {"'2017-07-28 10:11:12.25'",
       SQL_C_TYPE_TIMESTAMP,
       SQL_SUCCESS,
       "none",
       {2017, 7, 28, 10, 11, 12, 250000000}},
      {"'2017-07-28'", SQL_C_TIMESTAMP, SQL_SUCCESS, "none", {2017, 7, 28, 0, 0, 0, 0}},
      {"'abc'", SQL_C_TYPE_DATE, SQL_ERROR, "22018", {}},
      {"''", SQL_C_TYPE_DATE, SQL_ERROR, "22018", {}},
      {"'10:11:12'", SQL_C_TYPE_DATE, SQL_ERROR, "22018", {}},
      {"'2017-07-28'", SQL_C_TYPE_TIME, SQL_ERROR, "22018", {}},
      {"'2017-02-30'", SQL_C_TYPE_DATE, SQL_ERROR, "22007", {}},
      {"'25:00:00'", SQL_C_TYPE_TIME, SQL_ERROR, "22007", {}},
      {"'2017-13-01 00:00:00'", SQL_C_TYPE_TIMESTAMP, SQL_ERROR, "22007", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.expr) + " as " + std::to_string(c.ctype));
    Exec(std::string("SELECT ") + c.expr);
    ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);
    char buf[16];
    std::memset(buf, 0x55, sizeof buf);
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(s_, 1, c.ctype, buf, 0, &len), c.rc);
    EXPECT_EQ(State(), c.state);
    if (c.rc != SQL_ERROR) {
      if (c.ctype == SQL_C_DATE || c.ctype == SQL_C_TYPE_DATE) {
        SQL_DATE_STRUCT d = Load<SQL_DATE_STRUCT>(buf);
        EXPECT_EQ(len, 6);
        EXPECT_EQ(std::vector<int>({d.year, d.month, d.day}), std::vector<int>(c.f, c.f + 3));
      } else if (c.ctype == SQL_C_TIME || c.ctype == SQL_C_TYPE_TIME) {
        SQL_TIME_STRUCT t = Load<SQL_TIME_STRUCT>(buf);
        EXPECT_EQ(len, 6);
        EXPECT_EQ(std::vector<int>({t.hour, t.minute, t.second}),
                  std::vector<int>(c.f + 3, c.f + 6));
      } else {
        SQL_TIMESTAMP_STRUCT ts = Load<SQL_TIMESTAMP_STRUCT>(buf);
        EXPECT_EQ(len, 16);
        EXPECT_EQ(std::vector<int>(
                      {ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, int(ts.fraction)}),
                  std::vector<int>(c.f, c.f + 7));
      }
    }
    Close();
  }

  // A date column made text by IFNULL: its dates, and 22018 for the ''
  // that stands for NULL, in bound columns as well.
  const std::string t = Table(GetParam()) + "_dates";
  root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
           " (id INT, dt DATE); INSERT INTO " + t + " VALUES (1, '2020-02-29'), (2, NULL)");
  Exec("SELECT IFNULL(dt, '') FROM " + t + " ORDER BY id");
  SQL_DATE_STRUCT d{};
  SQLLEN len = 0;
  ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_TYPE_DATE, &d, 0, &len), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << State();
  EXPECT_EQ(std::vector<int>({d.year, d.month, d.day}), std::vector<int>({2020, 2, 29}));
  EXPECT_EQ(SQLFetch(s_), SQL_ERROR);
  EXPECT_EQ(State(), "22018");
  EXPECT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
  Close();
  root_sql("DROP TABLE " + t);
}

// Decimals into SQL_C_NUMERIC at the ARD's precision and scale: exact to
// the last digit; a value whose integer part needs more than precision -
// scale digits is 22003, never a value with other digits; dropped fraction
// digits are 01S07.
TEST_P(Delivery, DecimalsIntoNumericStructures) {
  struct Case {
    const char *value;  // SQL of the DECIMAL value
    int precision, scale;
    const char *state;  // "none", "01S07" or an error
    unsigned long long val;
    int sign;
  } cases[] = {
      {"CAST('2.5212' AS DECIMAL(6,4))", 4, 3, "01S07", 2521, 1},
      {"CAST('25.212' AS DECIMAL(6,3))", 4, 3, "22003", 0, 0},
      {"CAST('-9.999' AS DECIMAL(6,3))", 4, 3, "none", 9999, 0},
      {"CAST('214748.3648' AS DECIMAL(10,4))", 10, 4, "none", 2147483648ull, 1},
      {"CAST('9007199254740993' AS DECIMAL(20,0))", 20, 0, "none", 9007199254740993ull, 1},
      {"CAST('123456789012345.678' AS DECIMAL(20,3))", 18, 3, "none", 123456789012345678ull, 1},
      {"CAST('123456789012345.678' AS DECIMAL(20,3))", 17, 3, "22003", 0, 0},
  };
  SQLHDESC ard = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.value) + " precision " + std::to_string(c.precision) + " scale " +
                 std::to_string(c.scale));
    Exec(std::string("SELECT ") + c.value);
    ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_TYPE, (SQLPOINTER)SQL_C_NUMERIC, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_PRECISION, (SQLPOINTER)(SQLLEN)c.precision, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_SCALE, (SQLPOINTER)(SQLLEN)c.scale, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);
    SQL_NUMERIC_STRUCT ns;
    std::memset(&ns, 0xAA, sizeof ns);
    SQLLEN len = 0;
    SQLRETURN rc = SQLGetData(s_, 1, SQL_ARD_TYPE, &ns, sizeof ns, &len);
    EXPECT_EQ(State(), c.state);
    if (std::string(c.state) == "22003") {
      EXPECT_EQ(rc, SQL_ERROR);
    } else {
      EXPECT_EQ(rc, std::string(c.state) == "none" ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(ns.precision, c.precision);
      EXPECT_EQ(ns.scale, c.scale);
      EXPECT_EQ(ns.sign, c.sign);
      unsigned long long v = 0;
      for (int i = 7; i >= 0; --i) v = v << 8 | ns.val[i];
      EXPECT_EQ(v, c.val);
      for (int i = 8; i < 16; ++i) EXPECT_EQ(ns.val[i], 0) << i;
    }
    Close();
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, Delivery, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
