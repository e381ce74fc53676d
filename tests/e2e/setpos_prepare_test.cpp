// The statements a cursor's changes of rows send, as the server's general
// log shows them (the session's own lines), through unixODBC, both
// libraries, in the prepare modes that prepare on the server (default and
// Full; the statements' text in None too): under concurrency by values every value the change
// compares (a text's bytes by HEX, a long value's digest by MD5) is computed once per statement,
// the one-row bound counting the rows the key names; a key that names several rows (its index
// dropped behind the cursor) still lets the change reach the one row its values name alone, never
// another. A cursor's change statement is prepared once per shape and executed for every row and
// call after, until its text changes, it fails, the session it was prepared in ends or the cursor
// closes.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "rowset.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::first_diag;
using kortest::root_sql;
using kortest::Rowset;

struct Mode {
  const char *name;
  const char *connect;
};
const Mode kModes[] = {{"default", ""}, {"Full", "PREPAREMODE=Full"}};
// The statements' text is the same when nothing is prepared on the server.
const Mode kEveryMode[] = {
    {"default", ""}, {"Full", "PREPAREMODE=Full"}, {"None", "PREPAREMODE=None"}};

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

class SetPosPrepare : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::enable_general_log();
  }
  void TearDown() override {
    db_.Close();
    root_sql("DROP TABLE IF EXISTS " + T());
  }
  std::string T() const {
    return "kortest.sp_prep_" + std::string(GetParam().name) + "_" + std::to_string(getpid());
  }
  void Open(const Mode &m) {
    db_.Close();
    ASSERT_EQ(db_.Open(GetParam(), m.connect), "");
    session_ = db_.Value("SELECT CONNECTION_ID()");
  }
  // A keyset-driven cursor under concurrency by values over `select`, its
  // rowset fetched: id and the second column bound.
  SQLHSTMT Cursor(const std::string &select, Rowset **rs, SQLULEN rows = 3,
                  const char *name = nullptr) {
    SQLHSTMT s = db_.KeptStmt();
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
              SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
              SQL_SUCCESS);
    *rs = new Rowset(s, rows, true);
    if (name) {
      EXPECT_EQ(SQLSetCursorName(s, (SQLCHAR *)name, SQL_NTS), SQL_SUCCESS);
    }
    EXPECT_EQ(kortest::Session::Exec(s, select), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    return s;
  }
  static void Set(Rowset *rs, size_t i, const std::string &text) {
    snprintf(&rs->names[i * Rowset::kTextSize], Rowset::kTextSize, "%s", text.c_str());
    rs->name_lens[i] = SQL_NTS;
  }
  // The session's log lines of `kind` ('Prepare', 'Execute') whose
  // statement begins with `verb`, `n` of them expected (the server logs a
  // Prepare after its answer: read again for a while).
  std::string Logged(const char *kind, const char *verb, int n, const std::string &session = "") {
    return kortest::session_log_until(
        session.empty() ? session_ : session, "COUNT(*)",
        std::string("command_type = '") + kind + "' AND argument LIKE '" + verb + "%'",
        std::to_string(n));
  }

  kortest::Session db_;
  std::string session_;
};

// A table whose compared values are a text (HEX), a long text and a long
// binary value (MD5): the UPDATE and the DELETE of a row, by SQLSetPos and
// WHERE CURRENT OF, each compute every one of them once (the bound counts
// by the key alone), and change the row they name.
TEST_P(SetPosPrepare, EachComparedValueIsComputedOnceInAChange) {
  for (const Mode &m : kEveryMode) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + T() + "; CREATE TABLE " + T() +
                       " (id INT PRIMARY KEY, s VARCHAR(20), x TEXT, b BLOB) ENGINE=InnoDB; "
                       "INSERT INTO " +
                       T() + " VALUES (1, 'a', REPEAT('x', 300), 'b1'), (2, 'b', 'y', 'b2'), " +
                       "(3, 'c', 'z', 'b3'), (4, 'd', 'w', 'b4')"),
              "");
    ASSERT_NO_FATAL_FAILURE(Open(m));
    Rowset *raw = nullptr;
    SQLHSTMT s = Cursor("SELECT id, s FROM " + T() + " ORDER BY id", &raw, 4, "digests");
    std::unique_ptr<Rowset> rs(raw);
    Set(rs.get(), 0, "one");
    ASSERT_EQ(SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(SQLSetPos(s, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(SQLSetPos(s, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    SQLHSTMT u = db_.KeptStmt();
    ASSERT_EQ(
        kortest::Session::Exec(u, "UPDATE " + T() + " SET s = 'three' WHERE CURRENT OF digests"),
        SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, u);
    ASSERT_EQ(SQLSetPos(s, 4, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    ASSERT_EQ(kortest::Session::Exec(u, "DELETE FROM " + T() + " WHERE CURRENT OF digests"),
              SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, u);
    ASSERT_EQ(db_.FreeKept(u), SQL_SUCCESS);
    ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
    EXPECT_EQ(db_.Value("SELECT GROUP_CONCAT(id, ':', s ORDER BY id) FROM " + T()),
              "1:one,3:three");
    // The changes as the server ran them (a statement prepared on the
    // server is logged at its execution with its values).
    const std::string log = kortest::session_log(
        session_, "argument",
        "command_type IN ('Execute', 'Query') AND (argument LIKE 'UPDATE %' OR argument LIKE "
        "'DELETE %')");
    const std::vector<std::string> changes = lines_of(log);
    ASSERT_EQ(changes.size(), 4u) << log;
    for (const std::string &c : changes) {
      SCOPED_TRACE(c);
      EXPECT_EQ(count_of(c, "HEX(`s`)"), 1);
      EXPECT_EQ(count_of(c, "MD5(`x`)"), 1);
      EXPECT_EQ(count_of(c, "MD5(`b`)"), 1);
      EXPECT_EQ(count_of(c, "kordrv_rows) = 1 LIMIT 1"), 1);
      // The bound counts the rows the key names.
      EXPECT_NE(c.find("(SELECT 1 FROM " + std::string("`kortest`.`sp_prep_")), std::string::npos);
      EXPECT_EQ(count_of(c, "WHERE `id` = "), 2);
    }
  }
}

// A table keyed by a text, whose key another connection drops behind the
// open cursor before adding a row that differs from row 'a' in letter case
// alone and a copy of row 'b': the key names two rows for each (every
// other column alike). Row 'a' is
// still named alone by its values (its text compared byte for byte): its
// changes by SQLSetPos and WHERE CURRENT OF reach it, never 'A'. Row 'b',
// whose values name two rows, changes nothing (01001, SQL_ROW_ERROR); row
// 'c' changes as ever.
TEST_P(SetPosPrepare, AKeyThatNamesSeveralRowsStillChangesTheRowItsValuesNameAlone) {
  for (const Mode &m : kModes) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + T() + "; CREATE TABLE " + T() +
                       " (k VARCHAR(10) NOT NULL PRIMARY KEY, v INT NOT NULL, n INT NOT NULL) "
                       "ENGINE=InnoDB; INSERT INTO " +
                       T() + " VALUES ('a', 1, 0), ('b', 2, 0), ('c', 3, 0)"),
              "");
    ASSERT_NO_FATAL_FAILURE(Open(m));
    SQLHSTMT s = db_.KeptStmt();
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    SQLUSMALLINT status[3] = {};
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    char k[3][8] = {};
    SQLLEN k_len[3] = {}, v_len[3] = {};
    SQLINTEGER v[3] = {};
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_CHAR, k, sizeof k[0], k_len), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_SLONG, v, 0, v_len), SQL_SUCCESS);
    ASSERT_EQ(SQLSetCursorName(s, (SQLCHAR *)"cased", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(kortest::Session::Exec(s, "SELECT k, v FROM " + T() + " ORDER BY k"), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(std::string(k[0]) + k[1] + k[2], "abc");
    ASSERT_EQ(
        root_sql("SET SESSION lock_wait_timeout = 20; ALTER TABLE " + T() +
                 " DROP PRIMARY KEY; INSERT INTO " + T() + " VALUES ('A', 1, 0), ('b', 2, 0)"),
        "");
    auto table = [&] {
      return root_sql("SELECT GROUP_CONCAT(BINARY k, ':', v, ':', n ORDER BY BINARY k, n) FROM " +
                      T());
    };
    v[0] = 10;
    EXPECT_EQ(SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(status[0], SQL_ROW_UPDATED);
    EXPECT_EQ(table(), "A:1:0,a:10:0,b:2:0,b:2:0,c:3:0");
    // A second change without a fetch, WHERE CURRENT OF the cursor, held
    // to what the first left.
    ASSERT_EQ(SQLSetPos(s, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    SQLHSTMT u = db_.KeptStmt();
    EXPECT_EQ(kortest::Session::Exec(u, "UPDATE " + T() + " SET v = 20 WHERE CURRENT OF cased"),
              SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, u);
    EXPECT_EQ(table(), "A:1:0,a:20:0,b:2:0,b:2:0,c:3:0");
    v[1] = 99;
    EXPECT_EQ(SQLSetPos(s, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO)
        << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "01001");
    EXPECT_EQ(status[1], SQL_ROW_ERROR);
    ASSERT_EQ(SQLSetPos(s, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    EXPECT_EQ(kortest::Session::Exec(u, "DELETE FROM " + T() + " WHERE CURRENT OF cased"),
              SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, u);
    EXPECT_EQ(table(), "A:1:0,a:20:0,b:2:0,b:2:0");
    ASSERT_EQ(db_.FreeKept(u), SQL_SUCCESS);
    ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
  }
}

// The UPDATE of one shape is prepared once for the cursor and executed for
// every row and call after it, across fetches; another shape (a DELETE)
// takes its place, and a failure, a session that ended or the cursor's
// close has it prepared anew. Each change reaches its row.
TEST_P(SetPosPrepare, AChangeStatementIsPreparedOncePerShape) {
  for (const Mode &m : kModes) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + T() + "; CREATE TABLE " + T() +
                       " (id INT PRIMARY KEY, s VARCHAR(20) NOT NULL) ENGINE=InnoDB; INSERT INTO " +
                       T() + " SELECT seq, CONCAT('r', seq) FROM kortest.seq_1_to_6"),
              "");
    ASSERT_NO_FATAL_FAILURE(Open(m));
    Rowset *raw = nullptr;
    const std::string select = "SELECT id, s FROM " + T() + " ORDER BY id";
    SQLHSTMT s = Cursor(select, &raw, 3);
    std::unique_ptr<Rowset> rs(raw);
    auto update = [&](SQLSETPOSIROW row, const std::string &text) {
      Set(rs.get(), row - 1, text);
      return SQLSetPos(s, row, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
    };
    auto table = [&] {
      return root_sql("SELECT GROUP_CONCAT(id, ':', s ORDER BY id) FROM " + T());
    };
    // Rows 1 and 2 by SQLSetPos(n), then the rowset by SQLSetPos(0): one
    // preparation.
    ASSERT_EQ(update(1, "a1"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(update(2, "a2"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    Set(rs.get(), 2, "a3");
    ASSERT_EQ(SQLSetPos(s, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(Logged("Prepare", "UPDATE", 1), "1");
    EXPECT_EQ(Logged("Execute", "UPDATE", 5), "5");
    // The next rowset: still the same statement.
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(update(1, "b4"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(Logged("Prepare", "UPDATE", 1), "1");
    EXPECT_EQ(Logged("Execute", "UPDATE", 6), "6");
    // A DELETE takes its place; the UPDATE after it is prepared again.
    ASSERT_EQ(SQLSetPos(s, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(update(2, "b5"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(Logged("Prepare", "DELETE", 1), "1");
    EXPECT_EQ(Logged("Prepare", "UPDATE", 2), "2");
    EXPECT_EQ(table(), "1:a1,2:a2,3:a3,4:b4,5:b5");
    // A change the server refuses (a duplicate key): the next one is
    // prepared anew, and reaches its row.
    rs->ids[0] = 5;
    EXPECT_EQ(update(1, "dup"), SQL_ERROR);
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "23000");
    rs->ids[0] = 4;
    ASSERT_EQ(update(1, "c4"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(Logged("Prepare", "UPDATE", 3), "3");
    // The session ends: the change fails (08S01), and the next one is
    // prepared in the new session, once.
    kortest::kill_session(session_);
    EXPECT_EQ(update(2, "lost"), SQL_ERROR);
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "08S01");
    // (The rowset read again in the new session: the values its changes
    // compare.)
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(update(2, "c5"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(update(1, "d4"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    const std::string old = session_;
    session_ = db_.Value("SELECT CONNECTION_ID()");
    ASSERT_NE(session_, old);
    EXPECT_EQ(Logged("Prepare", "UPDATE", 1), "1");
    EXPECT_EQ(Logged("Execute", "UPDATE", 2), "2");
    EXPECT_EQ(table(), "1:a1,2:a2,3:a3,4:d4,5:c5");
    // The cursor closes: its next life prepares its own.
    ASSERT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
    ASSERT_EQ(kortest::Session::Exec(s, select), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(update(1, "e1"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(update(2, "e2"), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(Logged("Prepare", "UPDATE", 2), "2");
    EXPECT_EQ(Logged("Execute", "UPDATE", 4), "4");
    EXPECT_EQ(table(), "1:e1,2:e2,3:a3,4:d4,5:c5");
    ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
  }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLibraries, SetPosPrepare, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());
