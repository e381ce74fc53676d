// Static cursors through unixODBC, both libraries: every scroll orientation
// on rowsets of 1, 3 and 1000 rows, binding layouts, the dataset cache's
// temporary files, downgrades of cursors the driver does not offer, and
// the results (several at once, further results, long values, catalog
// results) a static cursor serves from its cache.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "rowset.h"
#include "server_sql.h"
#include "session.h"
#include "temp_dir.h"

namespace {

using kortest::DriverLib;
using kortest::first_diag;
using kortest::root_sql;
using kortest::Rowset;

std::string Table(const DriverLib &lib, const std::string &what = "t") {
  return "kortest.sc_" + what + "_" + lib.name + "_" + std::to_string(getpid());
}

// Cache files this process holds open: their /proc/self/fd entries.
struct CacheFile {
  std::string target;
  mode_t mode;
  nlink_t links;
};
std::vector<CacheFile> cache_files() {
  std::vector<CacheFile> out;
  for (int fd = 0; fd < 4096; fd++) {
    char link[64], target[1024];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    if (!strstr(target, "/brwtmp")) continue;
    struct stat st;
    if (stat(link, &st) != 0) continue;
    out.push_back({target, st.st_mode & 0777, st.st_nlink});
  }
  return out;
}

class StaticCursor : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    for (const auto &lib : kortest::drivers()) {
      const std::string t = Table(lib);
      root_sql("DROP TABLE IF EXISTS " + t);
      root_sql("CREATE TABLE " + t + " (id INT PRIMARY KEY, name VARCHAR(20), grp INT)");
      root_sql("INSERT INTO " + t +
               " SELECT seq, CONCAT('row', seq), seq % 3 FROM kortest.seq_1_to_2500");
      const std::string l = Table(lib, "long");
      root_sql("DROP TABLE IF EXISTS " + l);
      root_sql("CREATE TABLE " + l + " (id INT PRIMARY KEY, body LONGTEXT)");
      root_sql("INSERT INTO " + l + " VALUES (1, REPEAT('x', 100000)), (2, 'short')");
      const std::string p = Table(lib, "two");
      root_sql("DROP PROCEDURE IF EXISTS " + p);
      root_sql("DELIMITER //\nCREATE PROCEDURE " + p +
               "() BEGIN SELECT 1 AS a; SELECT 2 AS b, 3 AS c UNION SELECT 4, 5; END//");
    }
  }
  static void TearDownTestSuite() {
    for (const auto &lib : kortest::drivers()) {
      root_sql("DROP TABLE IF EXISTS " + Table(lib));
      root_sql("DROP TABLE IF EXISTS " + Table(lib, "long"));
      root_sql("DROP PROCEDURE IF EXISTS " + Table(lib, "two"));
    }
  }
  // Each test connects with keywords of its own.
  void TearDown() override { db_.Close(); }
  void Connect(const std::string &extra = "NRSSL=YES") {
    ASSERT_EQ(db_.Open(GetParam(), extra), "");
  }
  // A statement of its own for each cursor the test opens; the session
  // frees them.
  SQLHSTMT NewStmt(SQLULEN cursor = SQL_CURSOR_STATIC) {
    SQLHSTMT s = db_.KeptStmt();
    EXPECT_NE(s, nullptr) << db_.ConnState();
    EXPECT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursor, 0)));
    return s;
  }
  void Exec(SQLHSTMT s, const std::string &sql) {
    ASSERT_TRUE(SQL_SUCCEEDED(kortest::Session::Exec(s, sql)))
        << sql << ": " << first_diag(SQL_HANDLE_STMT, s).text;
  }
  std::string T(const std::string &what = "t") { return Table(GetParam(), what); }

  kortest::Session db_;  // the handle below is its own
  SQLHDBC &dbc_ = db_.dbc;
};

struct Step {
  SQLSMALLINT orientation;
  SQLLEN offset;
  std::string rows;  // "first..last" or "none" (SQL_NO_DATA); " 01S06" after a range:
                     // SQL_SUCCESS_WITH_INFO with that state
};

// Every orientation on rowsets of 1, 3 and 1000 rows: NEXT before the
// start is FIRST, PRIOR after the end is LAST, ABSOLUTE 0 and targets
// wholly before the start or after the end give no data, targets
// overlapping the start give the first rowset (a step back that would
// begin before it with 01S06), a rowset over the end is
// fetched short, BOOKMARK is the row the bookmark names plus the offset.
TEST_P(StaticCursor, EveryOrientationOnRowsetsOfOneThreeAndAThousand) {
  Connect();
  struct Case {
    SQLULEN rowset;
    int rows;  // result rows (ids 1..rows)
    std::vector<Step> steps;
  } cases[] = {
      {3, 10, {{SQL_FETCH_NEXT, 0, "1..3"},       {SQL_FETCH_NEXT, 0, "4..6"},
               {SQL_FETCH_PRIOR, 0, "1..3"},      {SQL_FETCH_PRIOR, 0, "none"},
               {SQL_FETCH_NEXT, 0, "1..3"},       {SQL_FETCH_LAST, 0, "8..10"},
               {SQL_FETCH_NEXT, 0, "none"},       {SQL_FETCH_PRIOR, 0, "8..10"},
               {SQL_FETCH_ABSOLUTE, 5, "5..7"},   {SQL_FETCH_ABSOLUTE, -2, "9..10"},
               {SQL_FETCH_ABSOLUTE, -10, "1..3"}, {SQL_FETCH_ABSOLUTE, -11, "none"},
               {SQL_FETCH_NEXT, 0, "1..3"},       {SQL_FETCH_ABSOLUTE, 0, "none"},
               {SQL_FETCH_RELATIVE, 2, "2..4"},   {SQL_FETCH_RELATIVE, -1, "1..3"},
               {SQL_FETCH_RELATIVE, 4, "5..7"},   {SQL_FETCH_RELATIVE, -2, "3..5"},
               {SQL_FETCH_RELATIVE, 20, "none"},  {SQL_FETCH_RELATIVE, -3, "8..10"},
               {SQL_FETCH_ABSOLUTE, 11, "none"},  {SQL_FETCH_FIRST, 0, "1..3"},
               {SQL_FETCH_ABSOLUTE, 9, "9..10"},  {SQL_FETCH_NEXT, 0, "none"}}},
      {1,
       10,
       {{SQL_FETCH_LAST, 0, "10..10"},
        {SQL_FETCH_PRIOR, 0, "9..9"},
        {SQL_FETCH_ABSOLUTE, -10, "1..1"},
        {SQL_FETCH_PRIOR, 0, "none"},
        {SQL_FETCH_RELATIVE, 3, "3..3"},
        {SQL_FETCH_NEXT, 0, "4..4"},
        {SQL_FETCH_ABSOLUTE, -11, "none"}}},
      {1000,
       2500,
       {{SQL_FETCH_NEXT, 0, "1..1000"},
        {SQL_FETCH_NEXT, 0, "1001..2000"},
        {SQL_FETCH_NEXT, 0, "2001..2500"},
        {SQL_FETCH_NEXT, 0, "none"},
        {SQL_FETCH_PRIOR, 0, "1501..2500"},
        {SQL_FETCH_ABSOLUTE, 777, "777..1776"},
        {SQL_FETCH_RELATIVE, -500, "277..1276"},
        {SQL_FETCH_PRIOR, 0, "1..1000 01S06"},
        {SQL_FETCH_ABSOLUTE, -3000, "none"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("rowset " + std::to_string(c.rowset));
    SQLHSTMT s = NewStmt();
    Exec(s,
         "SELECT id, name FROM " + T() + " WHERE id <= " + std::to_string(c.rows) + " ORDER BY id");
    Rowset rs(s, c.rowset);
    for (const Step &st : c.steps) {
      SCOPED_TRACE(std::to_string(st.orientation) + " " + std::to_string(st.offset));
      SQLRETURN rc = SQLFetchScroll(s, st.orientation, st.offset);
      if (st.rows == "none") {
        EXPECT_EQ(rc, SQL_NO_DATA) << first_diag(SQL_HANDLE_STMT, s).text;
        EXPECT_EQ(rs.fetched, 0u);
      } else {
        const size_t mark = st.rows.find(" 01S06");
        const bool warns = mark != std::string::npos;
        ASSERT_EQ(rc, warns ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS)
            << first_diag(SQL_HANDLE_STMT, s).text;
        if (warns) {
          EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "01S06");
        }
        EXPECT_EQ(rs.Range(), st.rows.substr(0, mark));
      }
    }
    SQLFreeStmt(s, SQL_UNBIND);
  }
}

// SQL_ROW_NUMBER, bookmarks of column 0 and SQL_FETCH_BOOKMARK, and
// SQLExtendedFetch with its own row count and statuses.
TEST_P(StaticCursor, BookmarksRowNumbersAndExtendedFetch) {
  Connect();
  SQLHSTMT s = NewStmt();
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0), SQL_SUCCESS);
  Exec(s, "SELECT id FROM " + T() + " WHERE id <= 10 ORDER BY id");
  Rowset rs(s, 3);
  // Bookmarks are 8 bytes.
  SQLLEN marks[3] = {0, 0, 0};
  SQLLEN mark_lens[3];
  ASSERT_EQ(SQLBindCol(s, 0, SQL_C_VARBOOKMARK, marks, sizeof marks[0], mark_lens), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 6), SQL_SUCCESS);
  EXPECT_EQ(rs.Range(), "6..8");
  EXPECT_EQ(marks[0], 6) << marks[1] << " " << marks[2] << " " << mark_lens[0];
  EXPECT_EQ(marks[2], 8);
  SQLULEN number = 0;
  ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(number, 6u);
  // The bookmark of row 7, with offsets.
  SQLLEN mark = marks[1];
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_FETCH_BOOKMARK_PTR, &mark, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS);
  EXPECT_EQ(rs.Range(), "7..9");
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_BOOKMARK, -3), SQL_SUCCESS);
  EXPECT_EQ(rs.Range(), "4..6");
  EXPECT_EQ(SQLFetchScroll(s, SQL_FETCH_BOOKMARK, -7), SQL_NO_DATA);

  SQLHSTMT e = NewStmt();
  Exec(e, "SELECT id FROM " + T() + " WHERE id <= 10 ORDER BY id");
  SQLINTEGER ids[4];
  SQLLEN lens[4];
  ASSERT_EQ(SQLSetStmtAttr(e, SQL_ROWSET_SIZE, (SQLPOINTER)4, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(e, 1, SQL_C_SLONG, ids, 0, lens), SQL_SUCCESS);
  SQLULEN got = 0;
  SQLUSMALLINT st[4];
  ASSERT_EQ(SQLExtendedFetch(e, SQL_FETCH_ABSOLUTE, 8, &got, st), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, e).text;
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(ids[0], 8);
  EXPECT_EQ(ids[2], 10);
  EXPECT_EQ(st[2], SQL_ROW_SUCCESS);
  EXPECT_EQ(st[3], SQL_ROW_NOROW);
  ASSERT_EQ(SQLExtendedFetch(e, SQL_FETCH_PRIOR, 0, &got, st), SQL_SUCCESS);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(ids[0], 4);
  EXPECT_EQ(SQLExtendedFetch(e, SQL_FETCH_RELATIVE, 10, &got, st), SQL_NO_DATA);
}

// Row-wise and column-wise binding with a bind offset; a rowset size
// changed between fetches steps from the rowset fetched before.
TEST_P(StaticCursor, BindingLayoutsOffsetsAndAChangedRowsetSize) {
  Connect();
  SQLHSTMT s = NewStmt();
  Exec(s, "SELECT id, name FROM " + T() + " WHERE id <= 30 ORDER BY id");
  struct Row {
    SQLINTEGER id;
    SQLLEN id_len;
    char name[16];
    SQLLEN name_len;
  };
  // Two areas of 10 rows; the bind offset moves the binding to the second.
  std::vector<Row> rows(20);
  SQLULEN fetched = 0;
  SQLUSMALLINT status[10];
  SQLLEN offset = 0;
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)10, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].id_len), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, rows[0].name, sizeof rows[0].name, &rows[0].name_len),
            SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(fetched, 10u);
  EXPECT_EQ(rows[9].id, 10);
  EXPECT_STREQ(rows[9].name, "row10");
  offset = SQLLEN(10 * sizeof(Row));
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 25), SQL_SUCCESS);
  EXPECT_EQ(fetched, 6u);
  EXPECT_EQ(rows[9].id, 10) << "the first area is left alone";
  EXPECT_EQ(rows[10].id, 25);
  EXPECT_EQ(rows[15].id, 30);
  EXPECT_STREQ(rows[15].name, "row30");
  EXPECT_EQ(rows[15].name_len, 5);
  EXPECT_EQ(status[5], SQL_ROW_SUCCESS);
  EXPECT_EQ(status[6], SQL_ROW_NOROW);

  // Column-wise, rowset 10 then 5: NEXT moves by the rowset fetched last.
  SQLHSTMT c = NewStmt();
  Exec(c, "SELECT id FROM " + T() + " WHERE id <= 30 ORDER BY id");
  Rowset rs(c, 10);
  ASSERT_EQ(SQLFetchScroll(c, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(rs.Range(), "1..10");
  ASSERT_EQ(SQLSetStmtAttr(c, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)5, 0), SQL_SUCCESS);
  rs.status.resize(5);
  ASSERT_EQ(SQLFetchScroll(c, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(rs.Range(), "11..15");
  ASSERT_EQ(SQLFetchScroll(c, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(rs.Range(), "16..20");
  ASSERT_EQ(SQLFetchScroll(c, SQL_FETCH_PRIOR, 0), SQL_SUCCESS);
  EXPECT_EQ(rs.Range(), "11..15");
}

// A result beyond the cache's 5000 resident rows spills into two temporary
// files: owner-only, already unlinked, and closed with the cursor and with
// the statement; every row reads back from them.
TEST_P(StaticCursor, SpilledResultFilesAreUnlinkedAndGoWithTheCursor) {
  Connect();
  kortest::TempDir tmp("kor-sc");
  ASSERT_TRUE(tmp.ok());
  const char *dir = tmp.path().c_str();
  const char *old = getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", dir, 1);
  ASSERT_TRUE(cache_files().empty());
  SQLHSTMT s = NewStmt();
  const std::string sql = "SELECT seq, CONCAT('v', seq) FROM kortest.seq_1_to_20000 ORDER BY seq";
  Exec(s, sql);
  std::vector<CacheFile> files = cache_files();
  ASSERT_EQ(files.size(), 2u);
  for (const CacheFile &f : files) {
    EXPECT_EQ(f.mode, 0600u) << f.target;
    EXPECT_EQ(f.links, 0u) << f.target;
    // Each in a private directory of its own under TMPDIR, never under a
    // name that others could have foreseen in the shared directory.
    EXPECT_EQ(f.target.rfind(std::string(dir) + "/kordrv-", 0), 0u) << f.target;
    EXPECT_NE(f.target.find("/brwtmp"), std::string::npos) << f.target;
  }
  EXPECT_NE(files[0].target.substr(0, files[0].target.rfind('/')),
            files[1].target.substr(0, files[1].target.rfind('/')));
  EXPECT_EQ(rmdir(dir), 0) << "the directory holds no names";
  ASSERT_EQ(mkdir(dir, 0700), 0);
  Rowset rs(s, 1000);
  for (SQLLEN at : {19001, 1, 12345, 5001, 4001}) {
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, at), SQL_SUCCESS);
    EXPECT_EQ(rs.Range(), std::to_string(at) + ".." + std::to_string(at + 999));
  }
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_LAST, 0), SQL_SUCCESS);
  EXPECT_EQ(rs.Range(), "19001..20000");
  char text[16];
  SQLLEN len = 0;
  ASSERT_EQ(SQLGetData(s, 2, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS);
  EXPECT_STREQ(text, "v19001");
  ASSERT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
  EXPECT_TRUE(cache_files().empty()) << "closing the cursor deletes the files";
  Exec(s, sql);
  EXPECT_EQ(cache_files().size(), 2u);
  Exec(s, sql);
  EXPECT_EQ(cache_files().size(), 2u) << "a new execution replaces the files";
  ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
  EXPECT_TRUE(cache_files().empty()) << "freeing the statement deletes the files";
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// A spilled result of every kind of column (multi-byte and long text,
// binary bytes with zeros, empty values, NULLs, numbers, dates and times)
// reads back through the static cursor's cache files exactly as the
// forward-only statement reads it, forward and by jumps, in both prepare
// modes.
TEST_P(StaticCursor, SpilledRowsOfEveryTypeReadBackAsTheForwardOnlyRows) {
  const std::string t = T("types");
  root_sql("DROP TABLE IF EXISTS " + t);
  root_sql("CREATE TABLE " + t +
           " (id INT PRIMARY KEY, i BIGINT, d DOUBLE, n DECIMAL(20,6),"
           " v VARCHAR(40) CHARACTER SET utf8mb4, tx TEXT CHARACTER SET utf8mb4,"
           " b VARBINARY(40), bl BLOB, dt DATETIME(6), dd DATE, tm TIME(3), bt BIT(1),"
           " u INT UNSIGNED, e VARCHAR(10))");
  root_sql("INSERT INTO " + t +
           " SELECT seq, IF(seq % 7 = 1, NULL, CAST(seq AS SIGNED) * 1000003 - 3000000000),"
           " IF(seq % 11 = 0, -1e300, seq / 7), IF(seq % 7 = 2, NULL, seq * 1.000001),"
           " IF(seq % 5 = 0, '', CONCAT(_utf8mb4 0xC3A4E282ACF09F9880, seq)),"
           " IF(seq % 7 = 3, NULL, REPEAT(CONCAT(_utf8mb4 0xC3BC, seq), seq % 50)),"
           " UNHEX(CONCAT('00FF', HEX(seq))), IF(seq % 13 = 0, '', REPEAT(UNHEX('00'), seq % 9)),"
           " IF(seq % 7 = 4, NULL, TIMESTAMPADD(MICROSECOND, seq * 1234567, '2020-01-01')),"
           " DATE_ADD('1999-12-31', INTERVAL seq DAY), SEC_TO_TIME(seq * 37 - 100000.5),"
           " seq % 2, 4294967295 - seq, IF(seq % 3 = 0, '', 'e')"
           " FROM kortest.seq_1_to_20000 WHERE seq <= 6100");
  const std::string sql = "SELECT * FROM " + t + " ORDER BY id";
  // A row as the application sees it: per column the indicator and the
  // value as UTF-16 text (binary values as hexadecimal digits).
  auto row_of = [](SQLHSTMT s) {
    std::string row;
    for (SQLUSMALLINT c = 1; c <= 14; c++) {
      std::vector<char> buf(4096);
      SQLLEN len = 0;
      const SQLRETURN rc = SQLGetData(s, c, SQL_C_WCHAR, buf.data(), (SQLLEN)buf.size(), &len);
      EXPECT_EQ(rc, SQL_SUCCESS) << "column " << c << ": " << first_diag(SQL_HANDLE_STMT, s).text;
      row += std::to_string(len) + ":";
      if (len > 0) row.append(buf.data(), (size_t)len);
      row += "|";
    }
    return row;
  };
  for (const char *mode : {"NRSSL=YES", "NRSSL=YES;PREPAREMODE=Full"}) {
    SCOPED_TRACE(mode);
    Connect(mode);
    std::vector<std::string> want;
    {
      SQLHSTMT f = NewStmt(SQL_CURSOR_FORWARD_ONLY);
      Exec(f, sql);
      while (SQLFetch(f) == SQL_SUCCESS) want.push_back(row_of(f));
    }
    ASSERT_EQ(want.size(), 6100u);
    SQLHSTMT s = NewStmt();
    Exec(s, sql);
    EXPECT_EQ(cache_files().size(), 2u) << "the result spilled";
    for (size_t r = 0; r < want.size(); r++) {
      ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << r;
      ASSERT_EQ(row_of(s), want[r]) << "row " << r + 1;
    }
    EXPECT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    for (SQLLEN at : {6100, 1, 5001, 5000, 3333, 6001, 77}) {
      ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, at), SQL_SUCCESS) << at;
      EXPECT_EQ(row_of(s), want[(size_t)at - 1]) << "row " << at;
      ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_PRIOR, 0), at > 1 ? SQL_SUCCESS : SQL_NO_DATA);
      if (at > 1) {
        EXPECT_EQ(row_of(s), want[(size_t)at - 2]) << "row " << at - 1;
      }
    }
    db_.Close();
  }
  root_sql("DROP TABLE " + t);
}

// Concurrencies a static cursor cannot keep come back downgraded with
// 01S02 at execution (lock and values concurrency need the key columns
// among the columns selected, row versions a keyset-driven or dynamic
// cursor); every SELECT runs static and read-only, whatever the analyser
// makes of it.
TEST_P(StaticCursor, DowngradesAndStatementsOfEveryKind) {
  Connect();
  struct Attr {
    SQLULEN asked;
    SQLRETURN set;
    SQLULEN when_set;
  } attrs[] = {
      {SQL_CONCUR_LOCK, SQL_SUCCESS, SQL_CONCUR_LOCK},
      {SQL_CONCUR_ROWVER, SQL_SUCCESS, SQL_CONCUR_ROWVER},
      {SQL_CONCUR_VALUES, SQL_SUCCESS, SQL_CONCUR_VALUES},
  };
  for (const Attr &a : attrs) {
    SCOPED_TRACE(std::to_string(a.asked));
    SQLHSTMT s = NewStmt();
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)a.asked, 0), a.set);
    if (a.set != SQL_SUCCESS) {
      EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "01S02");
    }
    SQLULEN v = 0;
    ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CONCURRENCY, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, a.when_set);
    const std::string sql = "SELECT id + 0 FROM " + T() + " WHERE id <= 7 ORDER BY id";
    EXPECT_EQ(kortest::Session::Exec(s, sql), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "01S02");
    ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CONCURRENCY, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, SQLULEN(SQL_CONCUR_READ_ONLY));
    Rowset rs(s, 2);
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_LAST, 0), SQL_SUCCESS);
    EXPECT_EQ(rs.Range(), "6..7");
  }
  struct Query {
    std::string sql;
    std::string last;  // the last row's first column
  } queries[] = {
      {"SELECT grp, COUNT(*) FROM " + T() + " GROUP BY grp ORDER BY grp", "2"},
      {"SELECT id FROM " + T() + " WHERE id < 3 UNION SELECT id FROM " + T() +
           " WHERE id = 9 ORDER BY id",
       "9"},
      {"SELECT 40 + 2", "42"},
      {"SELECT id FROM " + T() + " ORDER BY id LIMIT 4", "4"},
      {"SELECT id FROM " + T() + " WHERE id = 5 FOR UPDATE", "5"},
      {"SELECT a.id FROM " + T() + " a LEFT JOIN " + T() + " b ON b.id = a.id + 1 WHERE a.id < 4",
       "3"},
      {"SHOW VARIABLES LIKE 'version'", "version"},
  };
  for (const Query &q : queries) {
    SCOPED_TRACE(q.sql);
    SQLHSTMT s = NewStmt();
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0)));
    Exec(s, q.sql);
    SQLULEN v = 0;
    ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, SQL_CURSOR_STATIC);
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_LAST, 0), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    char text[64];
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(s, 1, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS);
    EXPECT_EQ(std::string(text), q.last);
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  }
  // What SQLGetInfo answers is what works.
  SQLUINTEGER v = 0;
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_SCROLL_OPTIONS, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, SQLUINTEGER(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC | SQL_SO_KEYSET_DRIVEN |
                           SQL_SO_DYNAMIC | SQL_SO_MIXED));
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_SCROLL_CONCURRENCY, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, SQLUINTEGER(SQL_SCCO_READ_ONLY | SQL_SCCO_LOCK | SQL_SCCO_OPT_VALUES |
                           SQL_SCCO_OPT_ROWVER));
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_STATIC_CURSOR_ATTRIBUTES1, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v,
            SQLUINTEGER(SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK |
                        SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION | SQL_CA1_POS_REFRESH |
                        SQL_CA1_BULK_FETCH_BY_BOOKMARK | SQL_CA1_POS_UPDATE | SQL_CA1_POS_DELETE |
                        SQL_CA1_POSITIONED_UPDATE | SQL_CA1_POSITIONED_DELETE | SQL_CA1_BULK_ADD |
                        SQL_CA1_BULK_UPDATE_BY_BOOKMARK | SQL_CA1_BULK_DELETE_BY_BOOKMARK));
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_GETDATA_EXTENSIONS, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v & SQL_GD_BLOCK, 0u);
}

// Two static cursors on one connection are read in turns: each holds its
// result, so the connection's row stream is free.
// The base names of a scrollable SELECT are the table's, not the labels
// the statement gives them (an expression has no base column), and the
// library answers every name attribute as the forward-only result does.
TEST_P(StaticCursor, BaseColumnNamesOfAScrollableSelect) {
  Connect();
  const std::string sql = "SELECT id AS k, name, grp + 1 AS g FROM " + T() + " WHERE id < 3";
  SQLHSTMT fwd = NewStmt(SQL_CURSOR_FORWARD_ONLY), s = NewStmt();
  Exec(s, sql);  // first: a static cursor leaves the connection's row stream free
  Exec(fwd, sql);
  auto text = [](SQLHSTMT h, SQLUSMALLINT col, SQLUSMALLINT field) {
    char buf[256] = {0};
    SQLSMALLINT len = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLColAttribute(h, col, field, buf, sizeof buf, &len, nullptr)));
    return std::string(buf);
  };
  struct Case {
    SQLUSMALLINT col;
    const char *label, *base_column;
  } cases[] = {{1, "k", "id"}, {2, "name", "name"}, {3, "g", ""}};
  for (const Case &c : cases) {
    EXPECT_EQ(text(s, c.col, SQL_DESC_LABEL), c.label) << c.col;
    EXPECT_EQ(text(s, c.col, SQL_DESC_BASE_COLUMN_NAME), c.base_column) << c.col;
    for (SQLUSMALLINT field : {SQL_DESC_LABEL, SQL_DESC_NAME, SQL_DESC_BASE_COLUMN_NAME,
                               SQL_DESC_BASE_TABLE_NAME, SQL_DESC_TABLE_NAME})
      EXPECT_EQ(text(s, c.col, field), text(fwd, c.col, field)) << c.col << " " << field;
  }
  SQLINTEGER id = 0;
  SQLLEN len = 0;
  ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, &id, 0, &len), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_LAST, 0), SQL_SUCCESS);
  EXPECT_EQ(id, 2);
}

TEST_P(StaticCursor, TwoStaticCursorsOpenAtOnceAreReadInTurns) {
  Connect();
  SQLHSTMT a = NewStmt(), b = NewStmt();
  Exec(a, "SELECT id FROM " + T() + " WHERE id <= 500 ORDER BY id");
  Rowset ra(a, 100);
  ASSERT_EQ(SQLFetchScroll(a, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  Exec(b, "SELECT id FROM " + T() + " WHERE id > 2000 ORDER BY id DESC");
  SQLINTEGER id = 0;
  SQLLEN len = 0;
  ASSERT_EQ(SQLBindCol(b, 1, SQL_C_SLONG, &id, 0, &len), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(b), SQL_SUCCESS);
  EXPECT_EQ(id, 2500);
  ASSERT_EQ(SQLFetchScroll(a, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(ra.Range(), "101..200");
  ASSERT_EQ(SQLFetchScroll(b, SQL_FETCH_LAST, 0), SQL_SUCCESS);
  EXPECT_EQ(id, 2001);
  ASSERT_EQ(SQLFetchScroll(a, SQL_FETCH_LAST, 0), SQL_SUCCESS);
  EXPECT_EQ(ra.Range(), "401..500");
  // A forward-only statement runs between them.
  SQLHSTMT f = NewStmt(SQL_CURSOR_FORWARD_ONLY);
  Exec(f, "SELECT COUNT(*) FROM " + T());
  ASSERT_EQ(SQLFetch(f), SQL_SUCCESS);
  ASSERT_EQ(SQLCloseCursor(f), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(b, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  EXPECT_EQ(id, 2500);
}

// With several active statements emulated, forward-only statements hold
// their results like static ones and may be read in turns.
TEST_P(StaticCursor, EmulatedActiveStatementsAreReadInTurns) {
  Connect("MASE=YES");
  SQLUSMALLINT n = 99;
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_MAX_CONCURRENT_ACTIVITIES, &n, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(n, 0);
  SQLHSTMT a = NewStmt(SQL_CURSOR_FORWARD_ONLY), b = db_.KeptStmt();
  ASSERT_NE(b, nullptr) << db_.ConnState();
  Exec(a, "SELECT id FROM " + T() + " ORDER BY id");
  Exec(b, "SELECT id FROM " + T() + " ORDER BY id DESC");
  SQLINTEGER x = 0, y = 0;
  SQLLEN lx = 0, ly = 0;
  ASSERT_EQ(SQLBindCol(a, 1, SQL_C_SLONG, &x, 0, &lx), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(b, 1, SQL_C_SLONG, &y, 0, &ly), SQL_SUCCESS);
  int rows = 0;
  SQLRETURN fa;
  for (; (fa = SQLFetch(a)) == SQL_SUCCESS; rows++) {
    ASSERT_EQ(SQLFetch(b), SQL_SUCCESS);
    ASSERT_EQ(x + y, 2501) << rows;
  }
  EXPECT_EQ(fa, SQL_NO_DATA) << first_diag(SQL_HANDLE_STMT, a).text;
  EXPECT_EQ(rows, 2500);
  EXPECT_EQ(SQLFetch(b), SQL_NO_DATA);
}

// Further results of a procedure, long values in pieces and a catalog
// result, each through a static cursor.
TEST_P(StaticCursor, MoreResultsLongValuesAndCatalogResults) {
  Connect();
  SQLHSTMT s = NewStmt();
  Exec(s, "{call " + T("two") + "}");
  SQLINTEGER v = 0;
  SQLLEN len = 0;
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_LAST, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(s, 1, SQL_C_SLONG, &v, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(SQLMoreResults(s), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
  SQLSMALLINT cols = 0;
  ASSERT_EQ(SQLNumResultCols(s, &cols), SQL_SUCCESS);
  EXPECT_EQ(cols, 2);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_LAST, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(s, 2, SQL_C_SLONG, &v, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(v, 5);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(s, 2, SQL_C_SLONG, &v, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(v, 3);
  SQLRETURN rc;
  while ((rc = SQLMoreResults(s)) == SQL_SUCCESS) {
  }
  EXPECT_EQ(rc, SQL_NO_DATA);

  SQLHSTMT l = NewStmt();
  Exec(l, "SELECT id, body FROM " + T("long") + " ORDER BY id");
  ASSERT_EQ(SQLFetchScroll(l, SQL_FETCH_LAST, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(l, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  std::vector<char> piece(40001);
  std::vector<SQLLEN> reported;
  size_t total = 0;
  while ((rc = SQLGetData(l, 2, SQL_C_CHAR, piece.data(), SQLLEN(piece.size()), &len)) !=
         SQL_NO_DATA) {
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << first_diag(SQL_HANDLE_STMT, l).text;
    reported.push_back(len);
    total += strlen(piece.data());
  }
  EXPECT_EQ(total, 100000u);
  EXPECT_EQ(reported, (std::vector<SQLLEN>{100000, 60000, 20000}));

  SQLHSTMT c = NewStmt();
  SQLHSTMT f = NewStmt(SQL_CURSOR_FORWARD_ONLY);
  ASSERT_EQ(SQLGetTypeInfo(f, SQL_ALL_TYPES), SQL_SUCCESS);
  int types = 0;
  while (SQLFetch(f) == SQL_SUCCESS) types++;
  ASSERT_GT(types, 10);
  ASSERT_EQ(SQLGetTypeInfo(c, SQL_ALL_TYPES), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, c).text;
  ASSERT_EQ(SQLFetchScroll(c, SQL_FETCH_LAST, 0), SQL_SUCCESS);
  SQLULEN number = 0;
  ASSERT_EQ(SQLGetStmtAttr(c, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(number, SQLULEN(types));
  ASSERT_EQ(SQLFetchScroll(c, SQL_FETCH_ABSOLUTE, 1), SQL_SUCCESS);
  char name[64];
  ASSERT_EQ(SQLGetData(c, 1, SQL_C_CHAR, name, sizeof name, &len), SQL_SUCCESS);
  EXPECT_GT(len, 0);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, StaticCursor, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
