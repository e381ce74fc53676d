// Rows read again, through unixODBC, both libraries: SQLSetPos(SQL_REFRESH)
// on keyset-driven, mixed and dynamic cursors reads the rows from the
// server (another connection's update and delete show, with the statuses
// the cursor can tell, and the values and versions kept for concurrency
// follow), a static cursor's from its cache; RowNumber 0 on a short last
// rowset and on a rowset with a deleted row; SQL_ROW_UPDATES against what
// keyset-driven and mixed cursors report under each concurrency; row-version
// concurrency without its table, which becomes concurrency by values.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;

struct CursorCase {
  const char *name;
  SQLULEN type;
  SQLULEN keyset_size;
};
const CursorCase kKeyset{"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0};
const CursorCase kMixed{"mixed", SQL_CURSOR_KEYSET_DRIVEN, 4};
const CursorCase kDynamic{"dynamic", SQL_CURSOR_DYNAMIC, 0};
const CursorCase kStatic{"static", SQL_CURSOR_STATIC, 0};

const char *const kVersionTable =
    "CREATE TABLE IF NOT EXISTS kortest.BRWRVC (HCONN CHAR(8), HCURS CHAR(8), "
    "KEYVER CHAR(32), ROWVER CHAR(32), PRIMARY KEY (HCONN, HCURS, KEYVER))";

class CursorRefresh : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  static void TearDownTestSuite() {
    for (const auto &lib : kortest::drivers()) root_sql("DROP TABLE IF EXISTS " + Table(lib));
  }
  static std::string Table(const DriverLib &lib) {
    return "kortest.refresh_" + lib.name + "_" + std::to_string(getpid());
  }
  std::string T() const { return Table(GetParam()); }
  // Ten rows: id, name, amount, a column the cursor does not select.
  void Fill() {
    root_sql("DROP TABLE IF EXISTS " + T());
    root_sql("CREATE TABLE " + T() +
             " (id INT PRIMARY KEY, name VARCHAR(20), amount INT, hidden INT DEFAULT 0)");
    root_sql("INSERT INTO " + T() +
             " (id, name, amount) SELECT seq, CONCAT('row', seq), seq * 10 FROM "
             "kortest.seq_1_to_10");
  }
  void SetUp() override {
    Fill();
    ASSERT_EQ(db_.Open(GetParam(), "NRSSL=YES"), "");
  }
  void TearDown() override { db_.Close(); }

  // A cursor over the table, rowsets of three, id, name and amount bound
  // column-wise; the cursor type and concurrency must stay as asked (but
  // lock concurrency, which under autocommit compares values, 01S02).
  void Open(const CursorCase &c, SQLULEN concurrency, const std::string &where = "") {
    ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)c.type, 0)));
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)concurrency, 0), SQL_SUCCESS)
        << State();
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)c.keyset_size, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_SLONG, ids_, 0, id_lens_), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_CHAR, names_, sizeof names_[0], name_lens_), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s_, 3, SQL_C_SLONG, amounts_, 0, amount_lens_), SQL_SUCCESS);
    const std::string sql = "SELECT id, name, amount FROM " + T() + where + " ORDER BY id";
    const bool by_values = concurrency == SQL_CONCUR_LOCK;
    ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS),
              by_values ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS)
        << State();
    if (by_values) {
      EXPECT_EQ(State(), "01S02");
    }
    SQLULEN type = 0, conc = 0;
    SQLGetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
    SQLGetStmtAttr(s_, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr);
    ASSERT_EQ(type, c.type) << c.name;
    ASSERT_EQ(conc, by_values ? SQLULEN(SQL_CONCUR_VALUES) : concurrency) << c.name;
  }
  std::string State() { return db_.State(); }
  std::string Name(int row) { return names_[row]; }
  void SetName(int row, const char *text) {
    std::strcpy(names_[row], text);
    name_lens_[row] = SQL_NTS;
    amount_lens_[row] = SQL_COLUMN_IGNORE;
  }
  // The statuses of the rowset as digits ("023": success, updated, no row).
  std::string Statuses() {
    std::string s;
    for (SQLUSMALLINT st : status_) s += std::to_string(st);
    return s;
  }
  // The buffers as the application leaves them for a refresh to fill.
  void Scribble() {
    for (int i = 0; i < 3; ++i) {
      ids_[i] = -1;
      std::strcpy(names_[i], "x");
      status_[i] = 0xE;
    }
  }
  // The row's name and amount as the server has them ("" when gone).
  std::string Row(int id) {
    return root_sql("SELECT CONCAT_WS('|', name, IFNULL(amount, 'NULL')) FROM " + T() +
                    " WHERE id = " + std::to_string(id));
  }
  std::string Count() { return root_sql("SELECT COUNT(*) FROM " + T()); }

  kortest::Session db_;  // the handles below are its own
  SQLHSTMT &s_ = db_.stmt;
  SQLINTEGER ids_[3] = {};
  SQLLEN id_lens_[3] = {};
  char names_[3][24] = {};
  SQLLEN name_lens_[3] = {};
  SQLINTEGER amounts_[3] = {};
  SQLLEN amount_lens_[3] = {};
  SQLUSMALLINT status_[3] = {};
};

// After another connection updated row 2 and deleted row 3, a refresh of
// every row shows the new name and the row gone; keyset-driven and mixed
// cursors tell the change (SQL_ROW_UPDATED, once), a dynamic one shows it.
// A refresh of one row reads that row alone; a row known deleted cannot be
// refreshed by its number. A static cursor refreshes from its cache.
TEST_P(CursorRefresh, RefreshReadsOtherConnectionsChanges) {
  const struct {
    CursorCase c;
    bool reads, tells;
  } cases[] = {
      {kKeyset, true, true},
      {kMixed, true, true},
      {kDynamic, true, false},
      {kStatic, false, false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.c.name);
    Fill();
    Open(k.c, SQL_CONCUR_READ_ONLY);
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    root_sql("UPDATE " + T() + " SET name = 'theirs' WHERE id = 2");
    root_sql("DELETE FROM " + T() + " WHERE id = 3");
    Scribble();
    ASSERT_EQ(SQLSetPos(s_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(ids_[0], 1);
    EXPECT_EQ(ids_[1], 2);
    if (k.reads) {
      EXPECT_EQ(Name(1), "theirs");
      EXPECT_EQ(Statuses(), k.tells ? "021" : "001");
      EXPECT_EQ(ids_[2], -1) << "a row gone is not delivered";
    } else {
      EXPECT_EQ(Name(1), "row2");
      EXPECT_EQ(Statuses(), "000");
      EXPECT_EQ(ids_[2], 3);
    }
    // Told once; the deleted row stays deleted.
    ASSERT_EQ(SQLSetPos(s_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(Statuses(), k.reads ? "001" : "000");

    // One row: only it is read and delivered.
    root_sql("UPDATE " + T() + " SET name = 'again', amount = 11 WHERE id = 1");
    Scribble();
    ASSERT_EQ(SQLSetPos(s_, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(Name(0), k.reads ? "again" : "row1");
    EXPECT_EQ(amounts_[0], k.reads ? 11 : 10);
    EXPECT_EQ(status_[0], k.tells ? SQL_ROW_UPDATED : SQL_ROW_SUCCESS);
    EXPECT_EQ(Name(1), "x");
    EXPECT_EQ(status_[1], 0xE);
    if (k.reads) {
      EXPECT_EQ(SQLSetPos(s_, 3, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_ERROR);
      EXPECT_EQ(State(), "HY109");
    } else {
      EXPECT_EQ(SQLSetPos(s_, 3, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    }
    // What the refresh delivered is what the next fetch compares with.
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    EXPECT_EQ(Name(0), k.reads ? "again" : "row1");
    EXPECT_EQ(status_[0], SQL_ROW_SUCCESS);
  }
}

// A refresh also renews what the cursor keeps for optimistic concurrency:
// a row another connection changed is refused by an update until the
// cursor has read it again, and then changed.
TEST_P(CursorRefresh, RefreshRenewsTheValuesAndVersionsKept) {
  root_sql(kVersionTable);
  for (SQLULEN concurrency : {SQL_CONCUR_VALUES, SQL_CONCUR_ROWVER}) {
    for (const CursorCase &c : {kKeyset, kMixed, kDynamic}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(concurrency));
      Fill();
      Open(c, concurrency);
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
      root_sql("UPDATE " + T() + " SET amount = 99 WHERE id = 2");
      SetName(1, "mine");
      EXPECT_EQ(SQLSetPos(s_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(State(), "01001");
      EXPECT_EQ(Row(2), "row2|99");
      ASSERT_EQ(SQLSetPos(s_, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
      EXPECT_EQ(amounts_[1], 99);
      EXPECT_EQ(Name(1), "row2");
      SetName(1, "mine");
      ASSERT_EQ(SQLSetPos(s_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
      EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
      EXPECT_EQ(Row(2), "mine|99");
      // The same with every row at once.
      root_sql("UPDATE " + T() + " SET amount = 33 WHERE id = 3");
      ASSERT_EQ(SQLSetPos(s_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
      EXPECT_EQ(amounts_[2], 33);
      SetName(2, "mine3");
      ASSERT_EQ(SQLSetPos(s_, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
      EXPECT_EQ(Row(3), "mine3|33");
    }
  }
}

// SQL_ROW_UPDATES says whether keyset-driven cursors tell rows other
// connections changed since they were fetched: they do, under every
// concurrency, keyset-driven and mixed alike, once per change. A change
// of a column the cursor does not select is no change of its rows.
TEST_P(CursorRefresh, RowUpdatesInfoMatchesWhatKeysetCursorsReport) {
  char answer[4] = "";
  ASSERT_EQ(SQLGetInfo(db_.dbc, SQL_ROW_UPDATES, answer, sizeof answer, nullptr), SQL_SUCCESS);
  ASSERT_STREQ(answer, "Y");
  root_sql(kVersionTable);
  for (SQLULEN concurrency :
       {SQL_CONCUR_READ_ONLY, SQL_CONCUR_LOCK, SQL_CONCUR_VALUES, SQL_CONCUR_ROWVER}) {
    for (const CursorCase &c : {kKeyset, kMixed}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(concurrency));
      Fill();
      Open(c, concurrency);
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
      EXPECT_EQ(Statuses(), "000");
      root_sql("UPDATE " + T() + " SET name = 'theirs' WHERE id = 2");
      root_sql("UPDATE " + T() + " SET hidden = 1 WHERE id = 3");
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
      EXPECT_EQ(Statuses(), "020");
      EXPECT_EQ(Name(1), "theirs");
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
      EXPECT_EQ(Statuses(), "000") << "told once";
      // Rows come back after other rowsets (a mixed cursor reads other
      // windows of keys for them) and are compared with what they showed.
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
      EXPECT_EQ(ids_[0], 4);
      root_sql("UPDATE " + T() + " SET amount = 11 WHERE id = 1");
      root_sql("UPDATE " + T() + " SET amount = 41 WHERE id = 4");
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_PRIOR, 0), SQL_SUCCESS) << State();
      EXPECT_EQ(ids_[0], 1);
      EXPECT_EQ(Statuses(), "200");
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
      EXPECT_EQ(ids_[0], 4);
      EXPECT_EQ(amounts_[0], 41);
      EXPECT_EQ(Statuses(), "200");
    }
  }
}

// RowNumber 0 works on the rows the last, short rowset has: they are
// updated, deleted or refreshed, the place past its end stays
// SQL_ROW_NOROW, and the row past the end in the buffers is not written.
TEST_P(CursorRefresh, RowNumberZeroOnTheLastShortRowset) {
  for (const CursorCase &c : {kKeyset, kMixed, kDynamic, kStatic}) {
    for (SQLUSMALLINT op : {SQL_UPDATE, SQL_DELETE, SQL_REFRESH}) {
      SCOPED_TRACE(std::string(c.name) + " op " + std::to_string(op));
      Fill();
      Open(c, SQL_CONCUR_LOCK, " WHERE id <= 8");
      for (int i = 0; i < 3; ++i) ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
      ASSERT_EQ(ids_[0], 7);
      ASSERT_EQ(ids_[1], 8);
      ASSERT_EQ(Statuses(), "003");
      // What the buffers still hold past the end names another row.
      ids_[2] = 9;
      SetName(2, "stale");
      amount_lens_[2] = 0;
      if (op == SQL_UPDATE) {
        SetName(0, "last7");
        SetName(1, "last8");
        ASSERT_EQ(SQLSetPos(s_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
        EXPECT_EQ(Statuses(), "223");
        EXPECT_EQ(Row(7), "last7|70");
        EXPECT_EQ(Row(8), "last8|80");
        EXPECT_EQ(Row(9), "row9|90");
      } else if (op == SQL_DELETE) {
        ASSERT_EQ(SQLSetPos(s_, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
        EXPECT_EQ(Statuses(), "113");
        EXPECT_EQ(Row(7), "");
        EXPECT_EQ(Row(8), "");
        EXPECT_EQ(Count(), "8");
      } else {
        root_sql("UPDATE " + T() + " SET name = 'theirs' WHERE id = 8");
        ASSERT_EQ(SQLSetPos(s_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
        EXPECT_EQ(Name(1), c.type == SQL_CURSOR_STATIC ? "row8" : "theirs");
        EXPECT_EQ(status_[2], SQL_ROW_NOROW);
        EXPECT_EQ(ids_[2], 9);
      }
      // A row past the end named by its number is still no row.
      EXPECT_EQ(SQLSetPos(s_, 3, op, SQL_LOCK_NO_CHANGE), SQL_ERROR);
      EXPECT_EQ(State(), "HY109");
    }
  }
}

// A rowset holding a deleted row (deleted through the cursor, or by another
// connection and seen by a refresh): RowNumber 0 refreshes, updates and
// deletes the other rows, the deleted one keeps SQL_ROW_DELETED; naming
// the deleted row is HY109.
TEST_P(CursorRefresh, RowNumberZeroOverDeletedRows) {
  for (const CursorCase &c : {kKeyset, kMixed, kDynamic, kStatic}) {
    SCOPED_TRACE(c.name);
    const bool reads = c.type != SQL_CURSOR_STATIC;
    Fill();
    Open(c, SQL_CONCUR_LOCK);
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLSetPos(s_, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    ASSERT_EQ(Statuses(), "010");
    if (reads) {
      root_sql("DELETE FROM " + T() + " WHERE id = 3");
      ASSERT_EQ(SQLSetPos(s_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
      EXPECT_EQ(Statuses(), "011");
    } else {
      ASSERT_EQ(SQLSetPos(s_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
      EXPECT_EQ(Statuses(), "010");
    }
    const std::string deleted = reads ? "011" : "010";
    for (SQLUSMALLINT op : {SQL_UPDATE, SQL_REFRESH, SQL_DELETE}) {
      EXPECT_EQ(SQLSetPos(s_, 2, op, SQL_LOCK_NO_CHANGE), SQL_ERROR) << op;
      EXPECT_EQ(State(), "HY109") << op;
    }
    SetName(0, "one");
    SetName(1, "two");
    SetName(2, "three");
    ASSERT_EQ(SQLSetPos(s_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(Statuses(), reads ? "211" : "212");
    EXPECT_EQ(Row(1), "one|10");
    EXPECT_EQ(Row(3), reads ? "" : "three|30");
    EXPECT_EQ(Count(), reads ? "8" : "9");
    ASSERT_EQ(SQLSetPos(s_, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(Statuses(), "111");
    EXPECT_EQ(Count(), "7");
  }
}

// Row-version concurrency needs the table BRWRVC: in a database without
// it, a keyset-driven, mixed or dynamic cursor asked for row versions
// compares values instead, says so (01S02) when it is opened, and then
// works as such: it refuses a row another connection changed and changes
// the others. Each preparation asks for row versions again.
TEST_P(CursorRefresh, RowVersionsWithoutTheirTableBecomeValues) {
  const std::string db = "kortest_rvvalues_" + GetParam().name + "_" + std::to_string(getpid());
  root_sql("CREATE DATABASE IF NOT EXISTS " + db);
  root_sql("DROP TABLE IF EXISTS " + db + ".t");
  root_sql("CREATE TABLE " + db + ".t (id INT PRIMARY KEY, name VARCHAR(20), amount INT)");
  kortest::Session other;
  ASSERT_EQ(other.Open(GetParam(), "NRSSL=YES;DATABASE=" + db), "");
  SQLINTEGER ids[3] = {};
  char names[3][24] = {};
  SQLLEN id_lens[3] = {}, name_lens[3] = {};
  SQLUSMALLINT status[3] = {};
  const std::string sql = "SELECT id, name FROM t ORDER BY id";
  for (const CursorCase &c : {kKeyset, kMixed, kDynamic}) {
    for (bool prepared : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (prepared ? " prepared" : " direct"));
      root_sql("DELETE FROM " + db + ".t");
      root_sql("INSERT INTO " + db + ".t VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3)");
      SQLHSTMT s = other.stmt;
      ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &other.stmt), SQL_SUCCESS);
      s = other.stmt;
      ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, ids, 0, id_lens), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, names, sizeof names[0], name_lens), SQL_SUCCESS);
      ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)c.type, 0)));
      ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)c.keyset_size, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_ROWVER, 0),
                SQL_SUCCESS)
          << other.State();
      if (prepared) {
        ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS_WITH_INFO)
            << other.Diag();
        EXPECT_EQ(other.State(), "01S02");
        ASSERT_EQ(SQLExecute(s), SQL_SUCCESS) << other.Diag();
      } else {
        ASSERT_EQ(other.Exec(sql), SQL_SUCCESS_WITH_INFO) << other.Diag();
        EXPECT_EQ(other.State(), "01S02");
      }
      SQLULEN conc = 0, type = 0;
      ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(conc, SQLULEN(SQL_CONCUR_VALUES));
      ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(type, c.type);
      ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << other.Diag();
      EXPECT_EQ(ids[2], 3);
      root_sql("UPDATE " + db + ".t SET amount = 20 WHERE id = 2");
      std::strcpy(names[1], "mine");
      std::strcpy(names[2], "mine");
      name_lens[1] = name_lens[2] = SQL_NTS;
      EXPECT_EQ(SQLSetPos(s, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(other.State(), "01001");
      EXPECT_EQ(SQLSetPos(s, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << other.Diag();
      EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(name ORDER BY id) FROM " + db + ".t"), "a,b,mine");
      // The statement run again asks for row versions again.
      ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
      EXPECT_EQ(prepared ? SQLExecute(s) : other.Exec(sql),
                prepared ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO)
          << other.Diag();
      ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(conc, SQLULEN(SQL_CONCUR_VALUES));
      ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << other.Diag();
      EXPECT_EQ(std::string(names[2]), "mine");
    }
  }
  other.Close();
  root_sql("DROP DATABASE " + db);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, CursorRefresh, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
