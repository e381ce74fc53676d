// Fetching through the driver manager, both libraries, against the test
// server: a table with every kind of MySQL column read with bound columns
// (row-wise and column-wise, rowsets of 1 and 10) and with SQLGetData into
// the C types an application asks for; NULLs; long values in pieces;
// non-ASCII text; the SQLSTATEs of failed conversions.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "deadline.h"
#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;

// One column of the test table: its name, definition, the value of row i
// (1..12; row 13 is all NULL) as SQL, and whether it is read as binary.
struct Col {
  const char *name, *def, *expr;
  bool binary;
};
// The order here is the column order of the default SELECT, so entry c is result column c+1 and
// expected_[r][c]. The expr text is pasted into an INSERT ... SELECT that supplies i. No value may
// contain '~', which separates the rows when the expected cells are read back. ts says NULL
// explicitly because row 13 needs every column to be nullable.
const Col kCols[] = {
    {"ti", "TINYINT", "i-6", false},
    {"si", "SMALLINT", "i*1000-7000", false},
    {"mi", "MEDIUMINT", "-i*100000", false},
    {"ii", "INT", "i*100000000", false},
    {"bi", "BIGINT", "i*1000000000000", false},
    {"bu", "BIGINT UNSIGNED", "18446744073709551615 - i", false},
    {"fl", "FLOAT", "i+0.5", false},
    {"db", "DOUBLE", "i/4", false},
    {"de", "DECIMAL(10,2)", "i*1.25", false},
    {"ch", "CHAR(5)", "CONCAT('c',i)", false},
    {"vc", "VARCHAR(20)", "CONCAT('v',i)", false},
    {"tx", "TEXT", "REPEAT('t',i*100)", false},
    {"dt", "DATE", "DATE('2020-01-01') + INTERVAL i DAY", false},
    {"tm", "TIME", "SEC_TO_TIME(i*3661)", false},
    {"dtm", "DATETIME", "TIMESTAMP('2020-01-01 10:00:00') + INTERVAL i MINUTE", false},
    {"ts", "TIMESTAMP NULL", "TIMESTAMP('2020-01-01 11:00:00') + INTERVAL i MINUTE", false},
    {"yr", "YEAR", "2000+i", false},
    {"en", "ENUM('a','b','c')", "ELT(i%3+1,'a','b','c')", false},
    {"bl", "BLOB", "REPEAT('b',i)", true},
    {"vb", "VARBINARY(8)", "CONCAT('x',i)", true},
};
constexpr int kNCols = int(sizeof kCols / sizeof kCols[0]);
// Twelve generated rows and the row of NULLs.
constexpr int kRows = 13;
// 1200 characters and the terminator need 1201 bytes. 1304 is a multiple of 8, so in a row-wise
// record the length that follows the buffer stays aligned.
constexpr SQLLEN kCharLen = 1304;  // the longest TEXT value is 1200 characters; 8-byte aligned rows
// The longest binary value is the BLOB of row 12, 12 bytes, and binary data gets no terminator. 16
// is also a multiple of 8, which the row-wise record needs.
constexpr SQLLEN kBinLen = 16;

// Tables of this process: the test cases run as parallel processes.
std::string Table(const DriverLib &lib) {
  return "kortest.fx_" + lib.name + "_" + std::to_string(getpid());
}

// The value of a cell as the test compares it: text, "<NULL>" for NULL.
std::string Cell(const char *p, SQLLEN len) {
  // SQL_NULL_DATA is itself negative, so it must be tested before the general check. Other
  // negative lengths become visible text that cannot match an expected cell, and p is not read for
  // them. A length beyond the buffer would be read past its end, so callers accept only
  // SQL_SUCCESS, which excludes truncated values.
  if (len == SQL_NULL_DATA) return "<NULL>";
  if (len < 0) return "<len " + std::to_string(len) + ">";
  return std::string(p, size_t(len));
}

// The tables and expected_ are made once for the suite, while each test gets its own session from
// SetUp. A test opens a cursor with Select, reads it through s_ and compares the cells with
// expected_ or with values worked out from the expressions in kCols.
class Fetch : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    std::string defs, cols, exprs;
    for (const Col &c : kCols) {
      // Each list starts with a comma because id is written before it in the statements below.
      defs += std::string(", ") + c.name + " " + c.def;
      cols += std::string(", ") + c.name;
      exprs += std::string(", ") + c.expr;
    }
    // The suite is set up once for all its parameters, so the tables of both libraries are made
    // here and not per test.
    for (const auto &lib : kortest::drivers()) {
      const std::string t = Table(lib);
      root_sql("DROP TABLE IF EXISTS " + t);
      root_sql("CREATE TABLE " + t + " (id INT PRIMARY KEY" + defs + ")");
      // The cast makes i signed, so i-6 gives -5 in row 1 and -i*100000 is negative, where
      // unsigned arithmetic would go out of range.
      root_sql("INSERT INTO " + t + " (id" + cols + ") SELECT i" + exprs +
               " FROM (SELECT CAST(seq AS SIGNED) AS i FROM kortest.seq_1_to_12) AS s");
      // Only id is given, so every column of kCols takes its default, NULL.
      root_sql("INSERT INTO " + t + " (id) VALUES (13)");
    }
    // The expected cells, as the server writes them in text (binary columns
    // are compared byte for byte).
    expected_.assign(kRows, std::vector<std::string>(kNCols));
    // The tables were filled by the same statements, so the first one gives the expected cells for
    // both libraries.
    const std::string t = Table(kortest::drivers()[0]);
    for (int c = 0; c < kNCols; ++c) {
      // One query returns a whole column, with its rows in id order. GROUP_CONCAT leaves NULLs
      // out, which would shift the later rows, so IFNULL puts in the same "<NULL>" that Cell
      // returns. For tx the result has 7800 letters, 12 separators and "<NULL>", 7818 characters,
      // and the server's group_concat_max_len must allow that.
      std::string all = root_sql(std::string("SELECT GROUP_CONCAT(IFNULL(") + kCols[c].name +
                                 ",'<NULL>') ORDER BY id SEPARATOR '~') FROM " + t);
      size_t pos = 0;
      for (int r = 0; r < kRows; ++r) {
        // For "a~b" the first round finds the separator at 1, takes "a" and moves pos to 2; the
        // second finds none and takes the rest, "b".
        size_t end = all.find('~', pos);
        expected_[size_t(r)][size_t(c)] =
            all.substr(pos, end == std::string::npos ? end : end - pos);
        // After the last piece pos stays at the end of the text, where substr gives an empty
        // string. A short answer therefore yields cells that do not match instead of an
        // out_of_range exception.
        pos = end == std::string::npos ? all.size() : end + 1;
      }
    }
  }
  static void TearDownTestSuite() {
    for (const auto &lib : kortest::drivers()) {
      root_sql("DROP TABLE IF EXISTS " + Table(lib));
      root_sql("DROP TABLE IF EXISTS " + Table(lib) + "_text");
    }
  }
  // A fatal failure here makes gtest skip the test body, so no test runs on a session that did not
  // open.
  void SetUp() override { ASSERT_EQ(db_.Open(GetParam()), ""); }
  // Runs the query and leaves its cursor open on s_, so an earlier cursor must be closed first.
  // Sorting by id makes the n-th fetched row expected_[n-1]; id itself is not selected. A failed
  // ASSERT leaves only this helper: the calling test goes on, and its next ODBC call then fails.
  void Select(const std::string &what = "") {
    std::string cols;
    for (const Col &c : kCols) cols += std::string(cols.empty() ? "" : ", ") + c.name;
    std::string sql =
        "SELECT " + (what.empty() ? cols : what) + " FROM " + Table(GetParam()) + " ORDER BY id";
    ASSERT_EQ(db_.Exec(sql), SQL_SUCCESS) << db_.Diag().text;
  }
  std::string State() { return db_.State(); }
  static SQLLEN BufLen(int c) { return kCols[c].binary ? kBinLen : kCharLen; }
  // Binary columns are asked for as raw bytes, because ODBC converts binary data to SQL_C_CHAR as
  // hexadecimal digits: 'b' would arrive as "62".
  static SQLSMALLINT CType(int c) { return kCols[c].binary ? SQL_C_BINARY : SQL_C_CHAR; }
  // The binary columns' expected bytes are the server's text of them.
  static std::string Text(const char *p, SQLLEN len, int c) {
    (void)c;
    return Cell(p, len);
  }

  // Every row through bound columns with the given rowset and layout.
  std::vector<std::vector<std::string>> FetchBound(SQLULEN rowset, bool row_wise) {
    // Needs the open cursor of Select and closes it before returning. The checks are EXPECTs
    // because a fatal ASSERT cannot be used in a function that returns a value. The rowset size
    // and bind type stay set on the statement, so each call sets both anew.
    std::vector<std::vector<std::string>> got;
    EXPECT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rowset, 0), SQL_SUCCESS);
    SQLULEN fetched = 0;
    std::vector<SQLUSMALLINT> status(rowset);
    EXPECT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
    // Row-wise: one record of every column's buffer and length per row.
    std::vector<size_t> off(kNCols);
    size_t row_size = 0;
    for (int c = 0; c < kNCols; ++c) {
      // Each column takes its buffer and then its length. With an 8-byte SQLLEN, column 1 starts
      // at 1304 + 8 = 1312, and the 18 text and 2 binary columns give 18 * 1312 + 2 * 24 = 23664
      // bytes a row.
      off[size_t(c)] = row_size;
      row_size += size_t(BufLen(c)) + sizeof(SQLLEN);
    }
    std::vector<char> rows(row_size * rowset);
    std::vector<std::vector<char>> colbuf(kNCols);
    std::vector<std::vector<SQLLEN>> collen(kNCols, std::vector<SQLLEN>(rowset));
    if (row_wise) {
      // The record size as bind type makes the driver add r * row_size to both the data and the
      // length address for row r, so only the addresses of the first record are bound below.
      EXPECT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)row_size, 0), SQL_SUCCESS);
      for (int c = 0; c < kNCols; ++c) {
        char *p = rows.data() + off[size_t(c)];
        EXPECT_EQ(SQLBindCol(s_, SQLUSMALLINT(c + 1), CType(c), p, BufLen(c),
                             reinterpret_cast<SQLLEN *>(p + BufLen(c))),
                  SQL_SUCCESS);
      }
    } else {
      // This must be set even though it is the ODBC default, because a row-wise pass on the same
      // statement leaves its record size behind.
      EXPECT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0),
                SQL_SUCCESS);
      for (int c = 0; c < kNCols; ++c) {
        // Column-wise, the value of row r lies r * BufLen(c) bytes into this buffer and its length
        // in collen[c][r].
        colbuf[size_t(c)].assign(size_t(BufLen(c)) * rowset, 0);
        EXPECT_EQ(SQLBindCol(s_, SQLUSMALLINT(c + 1), CType(c), colbuf[size_t(c)].data(), BufLen(c),
                             collen[size_t(c)].data()),
                  SQL_SUCCESS);
      }
    }
    SQLRETURN rc;
    int guard = 0;
    // With a rowset of 10 the 13 rows come as 10, then 3, then SQL_NO_DATA. The guard ends the
    // loop if the end is never reported; rc is then still SQL_SUCCESS and the check after the loop
    // fails. Truncation returns SQL_SUCCESS_WITH_INFO and ends the loop too.
    while ((rc = SQLFetch(s_)) == SQL_SUCCESS && ++guard < 100) {
      EXPECT_LE(fetched, rowset);
      for (SQLULEN r = 0; r < fetched; ++r) {
        EXPECT_EQ(status[r], SQL_ROW_SUCCESS);
        std::vector<std::string> row;
        for (int c = 0; c < kNCols; ++c) {
          const char *p;
          SQLLEN len;
          if (row_wise) {
            p = rows.data() + r * row_size + off[size_t(c)];
            // The length is copied out of the char buffer rather than read through a cast pointer,
            // so neither alignment nor aliasing matters here.
            std::memcpy(&len, p + BufLen(c), sizeof len);
          } else {
            p = colbuf[size_t(c)].data() + r * size_t(BufLen(c));
            len = collen[size_t(c)][r];
          }
          row.push_back(Text(p, len, c));
        }
        got.push_back(row);
      }
      // The unused entries of a short rowset must be marked: after the fetch of the last 3 rows of
      // 13, entries 3 to 9.
      for (SQLULEN r = fetched; r < rowset; ++r) EXPECT_EQ(status[r], SQL_ROW_NOROW);
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << db_.Diag().text;
    EXPECT_EQ(fetched, 0u);
    // The bound buffers, the status array and the row counter are all locals. They must be
    // detached before the return, or the next fetch on this statement would write into freed
    // memory.
    EXPECT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(s_), SQL_SUCCESS);
    return got;
  }

  // Indexed by row, then column, both from 0. It is filled in SetUpTestSuite and only read by the
  // tests.
  static std::vector<std::vector<std::string>> expected_;
  kortest::Session db_;  // the handle below is its own
  // A reference, so it shows whatever handle db_.stmt holds once SetUp has opened the session. It
  // must stay declared after db_, since members are initialized in that order.
  SQLHSTMT &s_ = db_.stmt;
};
std::vector<std::vector<std::string>> Fetch::expected_;

TEST_P(Fetch, EveryColumnTypeThroughBoundColumnsInEveryLayout) {
  kortest::Deadline deadline(120, "bound fetch");
  SQLSMALLINT ncols = 0;
  // All four combinations run on one statement, so the test also shows that a pass is not
  // disturbed by the bindings and attributes of the one before.
  for (SQLULEN rowset : {1u, 10u}) {
    for (bool row_wise : {true, false}) {
      SCOPED_TRACE("rowset " + std::to_string(rowset) + (row_wise ? " row-wise" : " column-wise"));
      Select();
      ASSERT_EQ(SQLNumResultCols(s_, &ncols), SQL_SUCCESS);
      ASSERT_EQ(ncols, kNCols);
      auto got = FetchBound(rowset, row_wise);
      // Fatal, because the loops below index got by every expected row.
      ASSERT_EQ(got.size(), size_t(kRows));
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kNCols; ++c)
          EXPECT_EQ(got[size_t(r)][size_t(c)], expected_[size_t(r)][size_t(c)])
              << "row " << r + 1 << " column " << kCols[c].name;
    }
  }
}

TEST_P(Fetch, EveryColumnTypeThroughSQLGetDataAsText) {
  kortest::Deadline deadline(60, "get data");
  Select();
  std::vector<char> buf(kCharLen);
  for (int r = 0; r < kRows; ++r) {
    ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << r;
    for (int c = 0; c < kNCols; ++c) {
      SQLLEN len = 0;
      // Requiring plain SQL_SUCCESS means the value fitted, so the length given to Cell stays
      // within buf.
      ASSERT_EQ(SQLGetData(s_, SQLUSMALLINT(c + 1), CType(c), buf.data(), BufLen(c), &len),
                SQL_SUCCESS)
          << kCols[c].name << " " << State();
      EXPECT_EQ(Cell(buf.data(), len), expected_[size_t(r)][size_t(c)])
          << "row " << r + 1 << " column " << kCols[c].name;
    }
  }
  EXPECT_EQ(SQLFetch(s_), SQL_NO_DATA);
}

TEST_P(Fetch, SQLGetDataIntoTheCTypesApplicationsAsk) {
  kortest::Deadline deadline(60, "get data c types");
  // ii stands at 3 and again at 16, so that it can be read once as an integer and once as text.
  // The de at 8 is passed over and its second copy at 15 is read as a double.
  Select("ti, si, ii, bi, bu, fl, db, de, dt, tm, dtm, ts, yr, vc, de, ii");
  // Row 3.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);
  SQLSCHAR ti = 0;
  SQLSMALLINT si = 0;
  SQLINTEGER ii = 0;
  SQLBIGINT bi = 0;
  SQLUBIGINT bu = 0;
  SQLREAL fl = 0;
  SQLDOUBLE db = 0;
  SQL_DATE_STRUCT dt{};
  SQL_TIME_STRUCT tm{};
  SQL_TIMESTAMP_STRUCT dtm{}, ts{};
  SQLSMALLINT yr = 0;
  SQLWCHAR vc[8] = {};
  SQLDOUBLE de = 0;
  char ii_text[16] = "";
  SQLLEN len = 0;
  // The buffer length is 0 because ODBC ignores it for C types of fixed size. Row 3 holds 3 - 6 =
  // -3.
  ASSERT_EQ(SQLGetData(s_, 1, SQL_C_STINYINT, &ti, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(ti, -3);
  EXPECT_EQ(len, 1);
  ASSERT_EQ(SQLGetData(s_, 2, SQL_C_SSHORT, &si, 0, &len), SQL_SUCCESS);
  // 3 * 1000 - 7000.
  EXPECT_EQ(si, -4000);
  ASSERT_EQ(SQLGetData(s_, 3, SQL_C_SLONG, &ii, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(ii, 300000000);
  ASSERT_EQ(SQLGetData(s_, 4, SQL_C_SBIGINT, &bi, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(bi, 3000000000000LL);
  EXPECT_EQ(len, 8);
  ASSERT_EQ(SQLGetData(s_, 5, SQL_C_UBIGINT, &bu, 0, &len), SQL_SUCCESS);
  // 18446744073709551615 - 3, which is above the signed 64-bit range and so fits only the unsigned
  // C type.
  EXPECT_EQ(bu, 18446744073709551612ULL);
  ASSERT_EQ(SQLGetData(s_, 6, SQL_C_FLOAT, &fl, 0, &len), SQL_SUCCESS);
  EXPECT_FLOAT_EQ(fl, 3.5f);
  ASSERT_EQ(SQLGetData(s_, 7, SQL_C_DOUBLE, &db, 0, &len), SQL_SUCCESS);
  EXPECT_DOUBLE_EQ(db, 0.75);
  ASSERT_EQ(SQLGetData(s_, 9, SQL_C_TYPE_DATE, &dt, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(dt.year, 2020);
  EXPECT_EQ(dt.month, 1);
  EXPECT_EQ(dt.day, 4);
  ASSERT_EQ(SQLGetData(s_, 10, SQL_C_TYPE_TIME, &tm, 0, &len), SQL_SUCCESS);
  // 3 * 3661 = 10983 seconds, which is 3 hours, 3 minutes and 3 seconds.
  EXPECT_EQ(tm.hour, 3);
  EXPECT_EQ(tm.minute, 3);
  EXPECT_EQ(tm.second, 3);
  ASSERT_EQ(SQLGetData(s_, 11, SQL_C_TYPE_TIMESTAMP, &dtm, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(dtm.hour, 10);
  EXPECT_EQ(dtm.minute, 3);
  EXPECT_EQ(len, SQLLEN(sizeof dtm));
  ASSERT_EQ(SQLGetData(s_, 12, SQL_C_TYPE_TIMESTAMP, &ts, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(ts.hour, 11);
  EXPECT_EQ(ts.fraction, 0u);
  ASSERT_EQ(SQLGetData(s_, 13, SQL_C_SSHORT, &yr, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(yr, 2003);
  ASSERT_EQ(SQLGetData(s_, 14, SQL_C_WCHAR, vc, sizeof vc, &len), SQL_SUCCESS);
  // The length is in bytes and leaves out the terminator: "v3" is two 16-bit characters.
  EXPECT_EQ(len, 4);
  EXPECT_EQ(vc[0], 'v');
  EXPECT_EQ(vc[1], '3');
  EXPECT_EQ(vc[2], 0);
  ASSERT_EQ(SQLGetData(s_, 15, SQL_C_DOUBLE, &de, 0, &len), SQL_SUCCESS);
  EXPECT_DOUBLE_EQ(de, 3.75);
  ASSERT_EQ(SQLGetData(s_, 16, SQL_C_CHAR, ii_text, sizeof ii_text, &len), SQL_SUCCESS);
  EXPECT_STREQ(ii_text, "300000000");
}

TEST_P(Fetch, NullsNeedAnIndicator) {
  kortest::Deadline deadline(60, "nulls");
  Select();
  // Stops on row 13, where every column is NULL.
  for (int i = 0; i < kRows; ++i) ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);
  char buf[32];
  for (int c = 0; c < kNCols; ++c) {
    SQLLEN len = 0;
    // With no place to report the NULL the call must fail, yet it must not use the value up: the
    // second call, with an indicator, still gets SQL_NULL_DATA, and only the third finds nothing
    // left.
    EXPECT_EQ(SQLGetData(s_, SQLUSMALLINT(c + 1), SQL_C_CHAR, buf, sizeof buf, nullptr), SQL_ERROR)
        << kCols[c].name;
    EXPECT_EQ(State(), "22002") << kCols[c].name;
    EXPECT_EQ(SQLGetData(s_, SQLUSMALLINT(c + 1), SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS)
        << kCols[c].name;
    EXPECT_EQ(len, SQL_NULL_DATA) << kCols[c].name;
    EXPECT_EQ(SQLGetData(s_, SQLUSMALLINT(c + 1), SQL_C_CHAR, buf, sizeof buf, &len), SQL_NO_DATA)
        << kCols[c].name << ": a NULL is read once";
  }
  // A bound column without an indicator fails the fetch of a NULL.
  ASSERT_EQ(SQLCloseCursor(s_), SQL_SUCCESS);
  Select("vc");
  SQLINTEGER v = 0;
  // The integer serves as 4 bytes of storage. The longest value, "v12", fills it exactly with its
  // terminator, so no truncation ends the loop before the NULL.
  ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_CHAR, &v, 4, nullptr), SQL_SUCCESS);
  SQLRETURN rc;
  // Rows 1 to 12 pass and the thirteenth fetch ends the loop.
  while ((rc = SQLFetch(s_)) == SQL_SUCCESS) {
  }
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(State(), "22002");
}

TEST_P(Fetch, LongValuesInPiecesWithExactLengths) {
  kortest::Deadline deadline(60, "pieces");
  Select("tx");
  for (int i = 0; i < 10; ++i) ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);  // 1000 't'
  struct Piece {
    SQLRETURN rc;
    SQLLEN len;
    size_t chars;
  };
  // The 300-byte buffer holds 299 characters and a terminator. The length reported is what was
  // left before the call, so it falls by 299 each time: 1000, 701, 402, 103. Only the last piece
  // fits and returns SQL_SUCCESS.
  const Piece narrow[] = {{SQL_SUCCESS_WITH_INFO, 1000, 299},
                          {SQL_SUCCESS_WITH_INFO, 701, 299},
                          {SQL_SUCCESS_WITH_INFO, 402, 299},
                          {SQL_SUCCESS, 103, 103}};
  char buf[300];
  std::string all;
  for (const Piece &p : narrow) {
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(s_, 1, SQL_C_CHAR, buf, sizeof buf, &len), p.rc) << p.len;
    EXPECT_EQ(len, p.len);
    EXPECT_EQ(std::strlen(buf), p.chars);
    if (p.rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(State(), "01004");
    }
    all += buf;
  }
  EXPECT_EQ(all, std::string(1000, 't'));
  SQLLEN len = 0;
  EXPECT_EQ(SQLGetData(s_, 1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_NO_DATA);

  // The same value in 16-bit characters: lengths in bytes, 149 characters
  // a piece.
  ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);  // 1100 't'
  // 150 units are 149 characters and the terminator. The first call reports the whole value, 1100
  // * 2 = 2200 bytes.
  SQLWCHAR w[150];
  const Piece wide[] = {{SQL_SUCCESS_WITH_INFO, 2200, 149}};
  for (const Piece &p : wide) {
    ASSERT_EQ(SQLGetData(s_, 1, SQL_C_WCHAR, w, sizeof w, &len), p.rc);
    EXPECT_EQ(len, p.len);
    EXPECT_EQ(w[148], 't');
    EXPECT_EQ(w[149], 0);
  }
  // Starts with the piece already read. Six more full pieces bring it to 7 * 149 = 1043, and the
  // last call reports the remaining 57 characters as 114 bytes.
  size_t total = 149;
  SQLRETURN rc;
  while ((rc = SQLGetData(s_, 1, SQL_C_WCHAR, w, sizeof w, &len)) == SQL_SUCCESS_WITH_INFO)
    total += 149;
  ASSERT_EQ(rc, SQL_SUCCESS);
  EXPECT_EQ(len, SQLLEN(2 * (1100 - total)));
  total += size_t(len / 2);
  EXPECT_EQ(total, 1100u);
  EXPECT_EQ(SQLGetData(s_, 1, SQL_C_WCHAR, w, sizeof w, &len), SQL_NO_DATA);
  // A probe with no buffer room tells the whole length.
  ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);  // 1200 't'
  // The fetch moved to a new row, so reading starts at the beginning of its value. Nothing can be
  // stored in 0 bytes, hence SQL_SUCCESS_WITH_INFO with the full length.
  EXPECT_EQ(SQLGetData(s_, 1, SQL_C_CHAR, buf, 0, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(len, 1200);
}

TEST_P(Fetch, NonAsciiTextAsWideAndNarrowCharacters) {
  kortest::Deadline deadline(60, "non-ascii");
  const char *utf8 = "Z\xC3\xBCrich Krak\xC3\xB3w T\xC5\x8Dky\xC5\x8D \xE2\x82\xAC";
  // The same 21 characters as utf8. Each fits one 16-bit unit, so the expected length is 42 bytes
  // without the terminator, while the UTF-8 form takes 27 bytes.
  const SQLWCHAR utf16[] = {'Z',  0xFC, 'r', 'i', 'c',   'h', ' ', 'K',   'r', 'a',    'k',
                            0xF3, 'w',  ' ', 'T', 0x14D, 'k', 'y', 0x14D, ' ', 0x20AC, 0};
  // The text goes in through the server's own client, so only the driver's
  // conversions are between it and the application.
  const std::string t = Table(GetParam()) + "_text";
  // The table may already exist if the test is repeated in this process, so it is kept and
  // emptied; the SELECT must find exactly one row.
  root_sql("CREATE TABLE IF NOT EXISTS " + t +
           " (t VARCHAR(40) CHARACTER SET utf8mb4, l TEXT CHARACTER SET utf8mb4)");
  root_sql("DELETE FROM " + t);
  root_sql(std::string("INSERT INTO ") + t + " VALUES ('" + utf8 + "', '" + utf8 + "')");
  std::string sql = "SELECT t, l FROM " + t;
  ASSERT_EQ(db_.Exec(sql), SQL_SUCCESS) << State();
  SQLWCHAR w[64];
  SQLLEN wlen = 0;
  char n[64];
  SQLLEN nlen = 0;
  ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_WCHAR, w, sizeof w, &wlen), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << State();
  EXPECT_EQ(wlen, SQLLEN(2 * (sizeof utf16 / 2 - 1)));
  EXPECT_EQ(std::memcmp(w, utf16, sizeof utf16), 0);
  ASSERT_EQ(SQLGetData(s_, 2, SQL_C_CHAR, n, sizeof n, &nlen), SQL_SUCCESS) << State();
  EXPECT_STREQ(n, utf8);
  EXPECT_EQ(nlen, SQLLEN(std::strlen(utf8)));
  // Column 1 is bound and comes before the column just read. ODBC lets a driver refuse both, so
  // this also checks that the driver allows SQLGetData on any column in any order.
  ASSERT_EQ(SQLGetData(s_, 1, SQL_C_WCHAR, w, sizeof w, &wlen), SQL_SUCCESS) << State();
  EXPECT_EQ(std::memcmp(w, utf16, sizeof utf16), 0);
  // Cut inside a character: the narrow text ends before the character
  // that does not fit.
  char small[4];
  // Column 2 was already read to its end. Reading column 1 in between makes this call start again
  // at its first character.
  EXPECT_EQ(SQLGetData(s_, 2, SQL_C_CHAR, small, sizeof small, &nlen), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(small, "Z\xC3\xBC");
}

TEST_P(Fetch, ZeroCharacterInsideTextIsKept) {
  // A VARCHAR and a TEXT value with a zero character inside: the whole value
  // arrives, with its full length, as narrow and as wide text.
  kortest::Deadline deadline(60, "zero inside text");
  const std::string t = Table(GetParam()) + "_nul";
  root_sql("CREATE TABLE IF NOT EXISTS " + t +
           " (t VARCHAR(40) CHARACTER SET utf8mb4, l TEXT CHARACTER SET utf8mb4)");
  root_sql("DELETE FROM " + t);
  root_sql("INSERT INTO " + t + " VALUES (CONCAT('ab', CHAR(0), 'c\xC3\xA9'), " +
           "CONCAT('ab', CHAR(0), 'c\xC3\xA9'))");
  // The zero byte ends C string functions, so the contents are compared with memcmp and the size
  // comes from sizeof: 6 bytes without the terminator.
  const char want[] = "ab\0c\xC3\xA9";
  // Has no terminator, so sizeof is exactly the expected length, 10 bytes.
  const SQLWCHAR wide[] = {'a', 'b', 0, 'c', 0xE9};
  const std::string sql = "SELECT t, l FROM " + t;
  // Each value is read once as narrow and once as wide text, from a fresh
  // cursor each time.
  auto read = [&](int col, SQLSMALLINT ctype, void *buf, SQLLEN size, SQLLEN *len) {
    ASSERT_EQ(db_.Exec(sql), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLGetData(s_, SQLUSMALLINT(col), ctype, buf, size, len), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLCloseCursor(s_), SQL_SUCCESS);
  };
  for (int col = 1; col <= 2; ++col) {
    char n[32];
    SQLLEN nlen = 0;
    ASSERT_NO_FATAL_FAILURE(read(col, SQL_C_CHAR, n, sizeof n, &nlen));
    ASSERT_EQ(nlen, SQLLEN(sizeof want - 1)) << "column " << col;
    EXPECT_EQ(std::memcmp(n, want, sizeof want - 1), 0) << "column " << col;
    SQLWCHAR w[32];
    SQLLEN wlen = 0;
    ASSERT_NO_FATAL_FAILURE(read(col, SQL_C_WCHAR, w, sizeof w, &wlen));
    ASSERT_EQ(wlen, SQLLEN(sizeof wide)) << "column " << col;
    EXPECT_EQ(std::memcmp(w, wide, sizeof wide), 0) << "column " << col;
  }
}

TEST_P(Fetch, BigintDigitsOfBinaryRows) {
  // A statement with a marker is prepared on the server, whose binary rows
  // carry BIGINT values as 64-bit integers: their text must be the server's
  // text at every digit count and at both ends of the range.
  kortest::Deadline deadline(60, "bigint digits");
  // Values on both sides of a change in digit count, such as 99 and 100, and the two ends of the
  // signed range. The rows are matched to this list by position.
  const char *const values[] = {"0",
                                "1",
                                "9",
                                "10",
                                "99",
                                "100",
                                "101",
                                "999",
                                "1000",
                                "12345",
                                "-1",
                                "-10",
                                "-99",
                                "-100",
                                "-101",
                                "1000000000000000000",
                                "9223372036854775807",
                                "-9223372036854775808"};
  std::string rows;
  for (const char *v : values)
    rows += std::string(rows.empty() ? "" : " UNION ALL ") + "SELECT " + v + " AS v";
  // The second column adds 2^63, which moves the signed range onto the unsigned one: the smallest
  // value becomes 0 and the largest 18446744073709551615. The marker, bound to 1, makes the
  // condition true for every row.
  const std::string sql =
      "SELECT CAST(v AS SIGNED), CAST(v + 9223372036854775808 AS UNSIGNED) "
      "FROM (" +
      rows + ") t WHERE ? = 1";
  ASSERT_EQ(SQLPrepare(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
  // Bound by address and read when the statement is executed, so it must still be alive and hold 1
  // then.
  SQLINTEGER one = 1;
  ASSERT_EQ(
      SQLBindParameter(s_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &one, 0, nullptr),
      SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(s_), SQL_SUCCESS) << State();
  for (const char *v : values) {
    ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << State();
    // The longest text on either side has 20 characters, so 32 bytes hold it with its terminator.
    char text[32], utext[32];
    SQLLEN len = 0, ulen = 0;
    ASSERT_EQ(SQLGetData(s_, 1, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLGetData(s_, 2, SQL_C_CHAR, utext, sizeof utext, &ulen), SQL_SUCCESS);
    EXPECT_STREQ(text, v);
    EXPECT_EQ(len, SQLLEN(std::strlen(v)));
    // The unsigned column: the value shifted by 2^63, as the server prints it.
    const std::string want =
        root_sql(std::string("SELECT CAST(") + v + " + 9223372036854775808 AS UNSIGNED)");
    EXPECT_EQ(std::string(utext), want) << v;
  }
  EXPECT_EQ(SQLFetch(s_), SQL_NO_DATA);
}

TEST_P(Fetch, FailedConversionsGiveOdbc3States) {
  kortest::Deadline deadline(60, "states");
  Select("bi, vc, dt");
  ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);
  SQLINTEGER v = 0;
  SQLLEN len = 0;
  // Row 1 holds 1000000000000, beyond the 2147483647 a 32-bit integer can take.
  EXPECT_EQ(SQLGetData(s_, 1, SQL_C_SLONG, &v, 0, &len), SQL_ERROR);
  EXPECT_EQ(State(), "22003") << "numeric value out of range";
  EXPECT_EQ(SQLGetData(s_, 2, SQL_C_SLONG, &v, 0, &len), SQL_ERROR);
  EXPECT_EQ(State(), "22018") << "text that is no number";
  SQL_TIME_STRUCT t{};
  EXPECT_EQ(SQLGetData(s_, 3, SQL_C_TYPE_TIME, &t, 0, &len), SQL_ERROR);
  EXPECT_EQ(State(), "07006") << "a date has no time";
  // The result has three columns, so column 4 is an invalid descriptor index.
  EXPECT_EQ(SQLGetData(s_, 4, SQL_C_CHAR, &v, 4, &len), SQL_ERROR);
  EXPECT_EQ(State(), "07009");
  // Session's cursor is expected to be forward-only, where fetching the first row again is not a
  // permitted fetch type.
  EXPECT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_ERROR);
  EXPECT_EQ(State(), "HY106");
  // The failed calls above must have left the cursor open, or this close would fail.
  ASSERT_EQ(SQLCloseCursor(s_), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(s_), SQL_ERROR);
  EXPECT_EQ(State(), "HY010") << "the driver manager's own sequence check";
}

TEST_P(Fetch, DescribeColAgreesWithTheBoundValues) {
  kortest::Deadline deadline(60, "describe");
  Select("ii, vc, de");
  SQLSMALLINT n = 0;
  ASSERT_EQ(SQLNumResultCols(s_, &n), SQL_SUCCESS);
  ASSERT_EQ(n, 3);
  SQLCHAR name[32];
  SQLSMALLINT nlen = 0, type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  ASSERT_EQ(SQLDescribeCol(s_, 3, name, sizeof name, &nlen, &type, &size, &digits, &nullable),
            SQL_SUCCESS);
  EXPECT_EQ(type, SQL_DECIMAL);
  // The scale of DECIMAL(10,2).
  EXPECT_EQ(digits, 2);
  SQLDOUBLE d = 0;
  SQLINTEGER i = 0;
  char vc[32];
  SQLLEN l1 = 0, l2 = 0, l3 = 0;
  // SQL_C_DEFAULT leaves the C type to the column's SQL type. For INT that is a 4-byte integer,
  // which is why the length is checked to be 4.
  ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_DEFAULT, &i, 0, &l1), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_CHAR, vc, sizeof vc, &l2), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(s_, 3, SQL_C_DOUBLE, &d, 0, &l3), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);
  EXPECT_EQ(i, 100000000);
  EXPECT_EQ(l1, 4);
  EXPECT_STREQ(vc, "v1");
  EXPECT_DOUBLE_EQ(d, 1.25);
}

// The parameters come from the same list that SetUpTestSuite walks, so every library under test
// has its table.
INSTANTIATE_TEST_SUITE_P(BothLibraries, Fetch, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
