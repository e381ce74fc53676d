// Cursors on connections that unixODBC keeps in its pool (Pooling = Yes in
// the program's own odbcinst.ini), both libraries: a connection taken from
// the pool again is the same server session and keeps the driver's state,
// the key columns it found for its tables among it. A static cursor with
// concurrency by values decides from the table's definition as it is now:
// re-keyed to a column the cursor does not select while the connection was
// in the pool and back again, the table gets an updatable cursor after the
// reconnect as before the disconnect.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <string>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::first_diag;
using kortest::root_sql;

class CursorPooled : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(true); }
  void TearDown() override { db_.Close(); }
  std::string Table() const {
    return "kortest.cp_" + GetParam().name + "_" + std::to_string(getpid());
  }
  // A static cursor with concurrency by values on the table's rows: what
  // SQLExecDirect answered (and its first SQLSTATE), and whether
  // SQLSetPos(SQL_UPDATE) of the first row set v to `v`.
  std::string StaticCursor(SQLINTEGER v) {
    SQLHSTMT s = db_.KeptStmt();
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0),
              SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
              SQL_SUCCESS);
    SQLINTEGER id = 0, value = 0;
    SQLLEN id_len = 0, value_len = 0;
    EXPECT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, &id, 0, &id_len), SQL_SUCCESS);
    EXPECT_EQ(SQLBindCol(s, 2, SQL_C_SLONG, &value, 0, &value_len), SQL_SUCCESS);
    const SQLRETURN rc = kortest::Session::Exec(s, "SELECT id, v FROM " + Table() + " ORDER BY id");
    std::string out = rc == SQL_SUCCESS ? "success" : first_diag(SQL_HANDLE_STMT, s).state;
    if (SQL_SUCCEEDED(rc) && SQLFetchScroll(s, SQL_FETCH_FIRST, 0) == SQL_SUCCESS) {
      value = v;
      const SQLRETURN set = SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
      out += set == SQL_SUCCESS ? ", updated" : ", " + first_diag(SQL_HANDLE_STMT, s).state;
    }
    EXPECT_EQ(db_.FreeKept(s), SQL_SUCCESS);
    return out;
  }
  kortest::Session db_;
};

TEST_P(CursorPooled, StaticCursorDecidesFromTheDefinitionAfterAPooledReconnect) {
  const std::string t = Table();
  ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                     " (id INT PRIMARY KEY, v INT NOT NULL, w INT NOT NULL); INSERT INTO " + t +
                     " VALUES (1, 10, 100), (2, 20, 200)"),
            "");
  ASSERT_EQ(db_.Open(GetParam()), "");
  const std::string session = db_.Value("SELECT CONNECTION_ID()");
  EXPECT_EQ(StaticCursor(11), "success, updated");
  ASSERT_EQ(root_sql("ALTER TABLE " + t + " DROP PRIMARY KEY, ADD PRIMARY KEY (w)"), "");
  // Its key is no column the cursor selects: read-only.
  EXPECT_EQ(StaticCursor(12), "01S02, HY092");
  ASSERT_EQ(db_.Reconnect(GetParam()), "");
  ASSERT_EQ(root_sql("ALTER TABLE " + t + " DROP PRIMARY KEY, ADD PRIMARY KEY (id)"), "");
  ASSERT_EQ(db_.Reconnect(GetParam()), "");
  // The pool gave the same connection back.
  ASSERT_EQ(db_.Value("SELECT CONNECTION_ID()"), session);
  EXPECT_EQ(StaticCursor(13), "success, updated");
  EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM " + t), "1:13,2:20");
  db_.Close();
  root_sql("DROP TABLE IF EXISTS " + t);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, CursorPooled, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
