// Rows changed, deleted and added through SQLSetPos on keyset-driven, mixed
// and dynamic cursors, through unixODBC, both libraries: the row statuses
// and warnings, ignored rows and columns, values sent at execution,
// optimistic concurrency by values against another connection's changes
// (BIT columns among the values compared),
// lock concurrency, the generated statements as the server logged them
// (base column names, a table whose name holds a backquote) and the
// refusals of rows outside the rowset or already deleted.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstring>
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
using kortest::state_of;

struct CursorCase {
  const char *name;
  SQLULEN type;
  SQLULEN keyset_size;
};
const CursorCase kKeyedCursors[] = {
    {"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0},
    {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 4},
    {"dynamic", SQL_CURSOR_DYNAMIC, 0},
    // Its rows are named by the key columns it selects.
    {"static", SQL_CURSOR_STATIC, 0},
};

class SetPosWrite : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::enable_general_log();
  }
  static void TearDownTestSuite() {
    for (const auto &lib : kortest::drivers()) {
      root_sql("DROP TABLE IF EXISTS " + Table(lib));
      root_sql("DROP TABLE IF EXISTS " + Quoted(lib));
      root_sql("DROP TABLE IF EXISTS " + Bits(lib));
      root_sql("DROP TABLE IF EXISTS " + Stamps(lib));
    }
  }
  static std::string Table(const DriverLib &lib) {
    return "kortest.spw_" + lib.name + "_" + std::to_string(getpid());
  }
  // A table whose name holds a backquote, as SQL writes it.
  static std::string Quoted(const DriverLib &lib) {
    return "kortest.`spw_q``t_" + lib.name + "_" + std::to_string(getpid()) + "`";
  }
  // A table of BIT columns (see BitColumnsUnderValuesConcurrency).
  static std::string Bits(const DriverLib &lib) {
    return "kortest.spw_bits_" + lib.name + "_" + std::to_string(getpid());
  }
  // A table of TIMESTAMP columns (see TimestampColumnsAreWrittenAsBound).
  static std::string Stamps(const DriverLib &lib) {
    return "kortest.spw_ts_" + lib.name + "_" + std::to_string(getpid());
  }
  std::string T() const { return Table(GetParam()); }
  // Ten rows: id, name, amount (NULL in rows 1 and 4), a column the
  // cursor does not select.
  void Fill() {
    root_sql("DROP TABLE IF EXISTS " + T());
    root_sql("CREATE TABLE " + T() +
             " (id INT PRIMARY KEY, name VARCHAR(20), amount INT, hidden INT DEFAULT 0)");
    root_sql("INSERT INTO " + T() +
             " (id, name, amount) SELECT seq, CONCAT('row', seq), IF(seq IN (1, 4), NULL, "
             "seq * 10) FROM kortest.seq_1_to_10");
  }
  void SetUp() override {
    Fill();
    ASSERT_EQ(db_.Open(GetParam(), "NRSSL=YES"), "");
  }
  void TearDown() override { db_.Close(); }

  // A cursor over the table, rowsets of three, id, name (under a label)
  // and amount bound column-wise.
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
    const std::string sql = "SELECT id, name AS label, amount FROM " + T() + where + " ORDER BY id";
    // Under autocommit no lock would outlast the statement that took it:
    // lock concurrency becomes concurrency by values (01S02).
    const bool by_values = concurrency == SQL_CONCUR_LOCK && Autocommit();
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
  bool Autocommit() {
    SQLULEN on = 0;
    EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, &on, 0, nullptr), SQL_SUCCESS);
    return on == SQL_AUTOCOMMIT_ON;
  }
  void SetAutocommit(bool on) {
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                (SQLPOINTER)(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS)
        << db_.ConnState();
  }
  // Every diagnostic record's SQLSTATE, joined by ' '.
  std::string States() {
    std::string out;
    for (SQLSMALLINT i = 1;; ++i) {
      SQLCHAR state[6] = "";
      SQLINTEGER native = 0;
      SQLSMALLINT len = 0;
      if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, s_, i, state, &native, nullptr, 0, &len)))
        return out;
      out += (out.empty() ? "" : " ") + std::string(reinterpret_cast<char *>(state));
    }
  }
  // Rows first .. last as the server has them: "id:name|amount" each, NULL
  // for a null, joined by ' '.
  std::string Rows(int first, int last) {
    return root_sql(
        "SELECT GROUP_CONCAT(id, ':', IFNULL(name, 'NULL'), '|', "
        "IFNULL(amount, 'NULL') ORDER BY id SEPARATOR ' ') FROM " +
        T() + " WHERE id BETWEEN " + std::to_string(first) + " AND " + std::to_string(last));
  }
  // What another connection's UPDATE of row `id` answers when it may wait
  // for a lock one second at most: "" when it went through.
  std::string OtherUpdate(int id, const std::string &set) {
    return root_sql("SET SESSION innodb_lock_wait_timeout = 1; UPDATE " + T() + " SET " + set +
                    " WHERE id = " + std::to_string(id));
  }
  void Name(int row, const char *text) {
    std::strcpy(names_[row], text);
    name_lens_[row] = SQL_NTS;
  }
  std::string State() { return db_.State(); }
  // The row's name and amount as the server has them ("" when gone).
  std::string Row(int id) {
    return root_sql("SELECT CONCAT_WS('|', name, IFNULL(amount, 'NULL')) FROM " + T() +
                    " WHERE id = " + std::to_string(id));
  }
  std::string Count() { return root_sql("SELECT COUNT(*) FROM " + T()); }
  void ValuesConcurrency(const CursorCase &c);

  kortest::Session db_;  // the handles below are its own
  SQLHENV &env_ = db_.env;
  SQLHDBC &dbc_ = db_.dbc;
  SQLHSTMT &s_ = db_.stmt;
  SQLINTEGER ids_[3] = {};
  SQLLEN id_lens_[3] = {};
  char names_[3][24] = {};
  SQLLEN name_lens_[3] = {};
  SQLINTEGER amounts_[3] = {};
  SQLLEN amount_lens_[3] = {};
  SQLUSMALLINT status_[3] = {};
};

TEST_P(SetPosWrite, UpdateDeleteAndAddOnEachKeyedCursor) {
  int next_id = 100;
  for (const CursorCase &c : kKeyedCursors) {
    SCOPED_TRACE(c.name);
    Fill();
    Open(c, SQL_CONCUR_LOCK);
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(ids_[0], 4);
    // The label's base column is changed; the NULL amount is set.
    Name(1, "changed");
    amounts_[1] = 77;
    amount_lens_[1] = 0;
    ASSERT_EQ(SQLSetPos(s_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
    EXPECT_EQ(status_[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(Row(5), "changed|77");
    ASSERT_EQ(SQLSetPos(s_, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(status_[2], SQL_ROW_DELETED);
    EXPECT_EQ(Row(6), "");
    // A deleted row and a row beyond the rowset are refused and change
    // nothing.
    EXPECT_EQ(SQLSetPos(s_, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(State(), "HY109");
    EXPECT_EQ(SQLSetPos(s_, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(SQLSetPos(s_, 4, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(State(), "HY107");
    EXPECT_EQ(Count(), "9");
    // A new row from the first row's buffers.
    ids_[0] = ++next_id;
    Name(0, "added");
    amount_lens_[0] = SQL_NULL_DATA;
    ASSERT_EQ(SQLSetPos(s_, 1, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(Row(next_id), "added|NULL");
    EXPECT_EQ(Count(), "10");
    // Scrolling on reads the rows as they now are (a static cursor shows
    // them as they were read).
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    EXPECT_EQ(ids_[1], 5);
    if (c.type == SQL_CURSOR_STATIC) {
      EXPECT_STREQ(names_[1], "row5");
      EXPECT_EQ(ids_[2], 6);
      EXPECT_EQ(status_[2], SQL_ROW_SUCCESS);
      continue;
    }
    EXPECT_STREQ(names_[1], "changed");
    if (c.type == SQL_CURSOR_DYNAMIC || c.keyset_size > 0) {
      // A dynamic cursor, and a mixed one reading its window anew, no
      // longer find the deleted row at all.
      EXPECT_EQ(ids_[2], 7);
    } else {
      EXPECT_EQ(status_[2], SQL_ROW_DELETED);
    }
  }
}

TEST_P(SetPosWrite, EveryRowAtOnceWithIgnoredRowsAndColumns) {
  Open(kKeyedCursors[0], SQL_CONCUR_VALUES);
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS) << State();
  SQLUSMALLINT ops[3] = {SQL_ROW_PROCEED, SQL_ROW_IGNORE, SQL_ROW_PROCEED};
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_OPERATION_PTR, ops, 0), SQL_SUCCESS);
  for (int i = 0; i < 3; ++i) {
    Name(i, ("all" + std::to_string(i)).c_str());
    amount_lens_[i] = SQL_COLUMN_IGNORE;  // amount stays as it is
  }
  ASSERT_EQ(SQLSetPos(s_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
  EXPECT_EQ(status_[1], SQL_ROW_SUCCESS);
  EXPECT_EQ(status_[2], SQL_ROW_UPDATED);
  EXPECT_EQ(Row(2), "all0|20");
  EXPECT_EQ(Row(3), "row3|30");
  EXPECT_EQ(Row(4), "all2|NULL");
  SQLLEN rows = 0;
  ASSERT_EQ(SQLRowCount(s_, &rows), SQL_SUCCESS);
  // Every row at once deletes the rows not ignored.
  ASSERT_EQ(SQLSetPos(s_, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  EXPECT_EQ(status_[0], SQL_ROW_DELETED);
  EXPECT_EQ(status_[1], SQL_ROW_SUCCESS);
  EXPECT_EQ(status_[2], SQL_ROW_DELETED);
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(Row(3), "row3|30");
  EXPECT_EQ(Count(), "8");
}

TEST_P(SetPosWrite, ValuesConcurrencyRefusesRowsAnotherConnectionChanged) {
  for (const CursorCase &c : {kKeyedCursors[0], kKeyedCursors[3]}) {
    SCOPED_TRACE(c.name);
    Fill();
    ValuesConcurrency(c);
  }
}

void SetPosWrite::ValuesConcurrency(const CursorCase &c) {
  Open(c, SQL_CONCUR_VALUES);
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
  // Another connection changes a column the cursor does not even select.
  root_sql("UPDATE " + T() + " SET hidden = 1 WHERE id = 2");
  Name(1, "mine");
  EXPECT_EQ(SQLSetPos(s_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01001");  // no row updated, as ODBC 3 names it
  EXPECT_EQ(status_[1], SQL_ROW_ERROR);
  EXPECT_EQ(Row(2), "row2|20");
  // An unchanged row (its amount NULL) is updated, and again once more.
  Name(0, "first");
  ASSERT_EQ(SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  Name(0, "second");
  ASSERT_EQ(SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  EXPECT_EQ(Row(1), "second|NULL");
  // Deleting every row: the changed one stays, a row in error (01S01,
  // then its own 01001).
  // Fetched again, a keyset-driven cursor shows row 2 as it now is; a
  // static cursor still shows it as it was before the other connection's
  // change, which keeps it in conflict.
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
  root_sql("UPDATE " + T() + " SET amount = 31 WHERE id = 3");
  EXPECT_EQ(SQLSetPos(s_, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
  const bool shows_as_it_was = c.type == SQL_CURSOR_STATIC;
  EXPECT_EQ(States(), shows_as_it_was ? "01S01 01001 01001" : "01S01 01001");
  EXPECT_EQ(status_[0], SQL_ROW_DELETED);
  EXPECT_EQ(status_[1], shows_as_it_was ? SQL_ROW_ERROR : SQL_ROW_DELETED);
  EXPECT_EQ(status_[2], SQL_ROW_ERROR);
  EXPECT_EQ(Row(2), shows_as_it_was ? "row2|20" : "");
  EXPECT_EQ(Row(3), "row3|31");
  EXPECT_EQ(Count(), shows_as_it_was ? "9" : "8");
}

// With column-description mode 2 (driver statement attribute 1050),
// concurrency by values compares only the columns the cursor selects, each
// by its base column (name, selected under the label "label").
TEST_P(SetPosWrite, ValuesConcurrencyByTheSelectedColumns) {
  for (const CursorCase &c : {kKeyedCursors[0], kKeyedCursors[3]}) {
    SCOPED_TRACE(c.name);
    Fill();
    ASSERT_EQ(SQLSetStmtAttr(s_, 1050, (SQLPOINTER)2, 0), SQL_SUCCESS) << State();
    SQLULEN mode = 0;
    ASSERT_EQ(SQLGetStmtAttr(s_, 1050, &mode, 0, nullptr), SQL_SUCCESS) << State();
    EXPECT_EQ(mode, 2u);
    Open(c, SQL_CONCUR_VALUES);
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    // A column the cursor does not select changed: the row is still the
    // one it read.
    root_sql("UPDATE " + T() + " SET hidden = 1 WHERE id = 2");
    Name(1, "mine");
    EXPECT_EQ(SQLSetPos(s_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(Row(2), "mine|20");
    // A selected one changed: refused, the row left as the other user made it.
    root_sql("UPDATE " + T() + " SET name = 'theirs' WHERE id = 3");
    Name(2, "mine");
    EXPECT_EQ(SQLSetPos(s_, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01001");
    EXPECT_EQ(status_[2], SQL_ROW_ERROR);
    EXPECT_EQ(Row(3), "theirs|30");
    ASSERT_EQ(SQLSetStmtAttr(s_, 1050, (SQLPOINTER)1, 0), SQL_SUCCESS) << State();
  }
}

// An ODBC 2 application is told 01S03 (a row left as it was, changed since
// it was read) by its own name, behind 01S01 when other rows changed.
TEST_P(SetPosWrite, OdbcTwoApplicationsGetTheirOwnStates) {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT s = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC2, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  ASSERT_EQ(kortest::connect_with_statement(dbc, GetParam(), "NRSSL=YES", &s), "");
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ROWSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, names_, sizeof names_[0], name_lens_), SQL_SUCCESS);
  const std::string sql = "SELECT id, name FROM " + T() + " ORDER BY id";
  ASSERT_EQ(SQLExecDirect(s, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS);
  SQLULEN fetched = 0;
  ASSERT_EQ(SQLExtendedFetch(s, SQL_FETCH_FIRST, 0, &fetched, status_), SQL_SUCCESS);
  root_sql("UPDATE " + T() + " SET amount = 0 WHERE id IN (1, 2)");
  EXPECT_EQ(SQLSetPos(s, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
  std::string states;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, s, i, state, &native, nullptr, 0, &len)))
      break;
    states += (states.empty() ? "" : " ") + std::string(reinterpret_cast<char *>(state));
  }
  EXPECT_EQ(states, "01S01 01S03 01S03");
  EXPECT_EQ(status_[0], SQL_ROW_ERROR);
  EXPECT_EQ(status_[2], SQL_ROW_DELETED);
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(Row(2), "row2|0");
  // Fetched again, the rows hold their new values; one changed once more
  // is not deleted.
  ASSERT_EQ(SQLExtendedFetch(s, SQL_FETCH_FIRST, 0, &fetched, status_), SQL_SUCCESS);
  root_sql("UPDATE " + T() + " SET amount = 5 WHERE id = 1");
  EXPECT_EQ(SQLSetPos(s, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "01S03");
  EXPECT_EQ(Row(1), "row1|5");
  kortest::free_session(env, dbc, s);
}

TEST_P(SetPosWrite, AddingSeveralRowsReportsTheOnesThatFailed) {
  Open(kKeyedCursors[2], SQL_CONCUR_LOCK);
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
  const int ids[3] = {50, 3, 51};  // 3 exists already
  for (int i = 0; i < 3; ++i) {
    ids_[i] = ids[i];
    Name(i, "new");
    amounts_[i] = i;
    amount_lens_[i] = 0;
  }
  EXPECT_EQ(SQLSetPos(s_, 0, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01S01");
  EXPECT_EQ(status_[0], SQL_ROW_ADDED);
  EXPECT_EQ(status_[1], SQL_ROW_ERROR);
  EXPECT_EQ(status_[2], SQL_ROW_ADDED);
  EXPECT_EQ(Row(50), "new|0");
  EXPECT_EQ(Row(3), "row3|30");
  EXPECT_EQ(Row(51), "new|2");
  // The dynamic cursor sees the rows added.
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_LAST, 0), SQL_SUCCESS) << State();
  EXPECT_EQ(ids_[1], 50);
  EXPECT_EQ(ids_[2], 51);
}

TEST_P(SetPosWrite, ValuesSentAtExecution) {
  Open(kKeyedCursors[0], SQL_CONCUR_VALUES);
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
  name_lens_[2] = SQL_LEN_DATA_AT_EXEC(0);
  amount_lens_[2] = SQL_COLUMN_IGNORE;
  ASSERT_EQ(SQLSetPos(s_, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << State();
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(s_, &token), SQL_NEED_DATA) << State();
  EXPECT_EQ(token, (SQLPOINTER)names_[2]);
  ASSERT_EQ(SQLPutData(s_, (SQLPOINTER) "in ", SQL_NTS), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLPutData(s_, (SQLPOINTER) "pieces", SQL_NTS), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLParamData(s_, &token), SQL_SUCCESS) << State();
  EXPECT_EQ(status_[2], SQL_ROW_UPDATED);
  EXPECT_EQ(Row(3), "in pieces|30");
}

TEST_P(SetPosWrite, LockConcurrencyLocksTheRowsetsRows) {
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  Open(kKeyedCursors[0], SQL_CONCUR_LOCK);
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS) << State();
  const std::string probe = "SELECT id FROM " + T() + " WHERE id = 5 FOR UPDATE NOWAIT";
  const std::string other = "SELECT id FROM " + T() + " WHERE id = 8 FOR UPDATE NOWAIT";
  EXPECT_NE(root_sql(probe), "5");  // locked by the cursor's transaction
  EXPECT_EQ(root_sql(other), "8");  // outside the rowset
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(root_sql(probe), "5");
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0),
            SQL_SUCCESS);
}

TEST_P(SetPosWrite, GeneratedStatementsQuoteNamesAndNameBaseColumns) {
  const std::string q = Quoted(GetParam());
  root_sql("DROP TABLE IF EXISTS " + q);
  root_sql("CREATE TABLE " + q + " (`i``d` INT PRIMARY KEY, `v``al` VARCHAR(10))");
  root_sql("INSERT INTO " + q + " VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_SLONG, ids_, 0, id_lens_), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_CHAR, names_, sizeof names_[0], name_lens_), SQL_SUCCESS);
  const std::string sql = "SELECT `i``d` AS k, `v``al` AS label FROM " + q + " ORDER BY 1";
  ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
  Name(1, "it's");
  ASSERT_EQ(SQLSetPos(s_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLSetPos(s_, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  ids_[0] = 9;
  Name(0, "`x`");
  ASSERT_EQ(SQLSetPos(s_, 1, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(`i``d`, '=', `v``al` ORDER BY 1) FROM " + q),
            "1=a,2=it's,9=`x`");
  SQLHSTMT id = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &id), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(id, (SQLCHAR *)"SELECT CONNECTION_ID()", SQL_NTS), SQL_SUCCESS);
  char session[32] = "";
  ASSERT_EQ(SQLFetch(id), SQL_SUCCESS);
  SQLGetData(id, 1, SQL_C_CHAR, session, sizeof session, nullptr);
  SQLFreeHandle(SQL_HANDLE_STMT, id);
  // Statements run as text and statements prepared on the server, with
  // the values they were executed with.
  const std::string log =
      kortest::session_log(session, "argument", "command_type in ('Query', 'Execute')");
  const std::string table =
      "`kortest`.`spw_q``t_" + GetParam().name + "_" + std::to_string(getpid()) + "`";
  // Every bound column is set by its base column; the row is named by its
  // key and, under concurrency by values, by the values it was read with
  // (a text byte for byte, by its bytes in hexadecimal).
  EXPECT_NE(log.find("UPDATE " + table + " SET `i``d` = 2, `v``al` = 'it"), std::string::npos)
      << log;
  EXPECT_NE(log.find("' WHERE `i``d` = '2' AND HEX(`v``al`) = '62'"), std::string::npos) << log;
  EXPECT_NE(log.find("DELETE FROM " + table + " WHERE `i``d` = '3' AND HEX(`v``al`) = '63'"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("INSERT INTO " + table + " ( `i``d`, `v``al` ) VALUES ( 9, '`x`' )"),
            std::string::npos)
      << log;
  root_sql("DROP TABLE IF EXISTS " + q);
}

// Row versions on every cursor that keeps them: a row another connection
// changed after the fetch is refused and left as that connection made it,
// an unchanged one is updated.
TEST_P(SetPosWrite, RowVersionsOnEachKeysetCursor) {
  root_sql(
      "CREATE TABLE IF NOT EXISTS kortest.BRWRVC (HCONN CHAR(8), HCURS CHAR(8), "
      "KEYVER CHAR(32), ROWVER CHAR(32), PRIMARY KEY (HCONN, HCURS, KEYVER))");
  for (const CursorCase &c : {kKeyedCursors[0], kKeyedCursors[1], kKeyedCursors[2]}) {
    SCOPED_TRACE(c.name);
    Fill();
    Open(c, SQL_CONCUR_ROWVER);
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    root_sql("UPDATE " + T() + " SET amount = 99 WHERE id = 2");
    Name(1, "mine");
    EXPECT_EQ(SQLSetPos(s_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01001");
    EXPECT_EQ(status_[1], SQL_ROW_ERROR);
    EXPECT_EQ(Row(2), "row2|99");
    Name(2, "mine");
    amounts_[2] = 33;
    amount_lens_[2] = 0;
    ASSERT_EQ(SQLSetPos(s_, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(status_[2], SQL_ROW_UPDATED);
    EXPECT_EQ(Row(3), "mine|33");
    ASSERT_EQ(SQLSetPos(s_, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(Row(3), "");
  }
}

// Under row versions a row is changed only when it is still as the cursor
// delivered it, and the statement that changes it names it by the values
// read for that check as well as by its key: a change another user makes
// after the check finds no row to overwrite. A WHERE CURRENT OF statement
// is held to the same rule.
TEST_P(SetPosWrite, RowVersionsNameTheRowByTheValuesChecked) {
  root_sql(
      "CREATE TABLE IF NOT EXISTS kortest.BRWRVC (HCONN CHAR(8), HCURS CHAR(8), "
      "KEYVER CHAR(32), ROWVER CHAR(32), PRIMARY KEY (HCONN, HCURS, KEYVER))");
  ASSERT_EQ(SQLSetCursorName(s_, (SQLCHAR *)"rv_cur", SQL_NTS), SQL_SUCCESS);
  Open(kKeyedCursors[0], SQL_CONCUR_ROWVER);
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS) << State();
  Name(1, "mine");
  amount_lens_[1] = SQL_COLUMN_IGNORE;
  ASSERT_EQ(SQLSetPos(s_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  EXPECT_EQ(Row(5), "mine|50");

  SQLHSTMT u = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &u), SQL_SUCCESS);
  const std::string current = "UPDATE " + T() + " SET amount = 1 WHERE CURRENT OF rv_cur";
  // Row 6 changed by another user since the fetch: refused, as it was.
  root_sql("UPDATE " + T() + " SET name = 'theirs' WHERE id = 6");
  ASSERT_EQ(SQLSetPos(s_, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  EXPECT_EQ(SQLExecDirect(u, (SQLCHAR *)current.c_str(), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(state_of(SQL_HANDLE_STMT, u), "01001");  // cursor operation conflict
  EXPECT_EQ(Row(6), "theirs|60");
  // Row 4 unchanged: changed.
  ASSERT_EQ(SQLSetPos(s_, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
  EXPECT_EQ(SQLExecDirect(u, (SQLCHAR *)current.c_str(), SQL_NTS), SQL_SUCCESS)
      << state_of(SQL_HANDLE_STMT, u);
  EXPECT_EQ(Row(4), "row4|1");
  SQLFreeHandle(SQL_HANDLE_STMT, u);

  SQLHSTMT id = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &id), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(id, (SQLCHAR *)"SELECT CONNECTION_ID()", SQL_NTS), SQL_SUCCESS);
  char session[32] = "";
  ASSERT_EQ(SQLFetch(id), SQL_SUCCESS);
  SQLGetData(id, 1, SQL_C_CHAR, session, sizeof session, nullptr);
  SQLFreeHandle(SQL_HANDLE_STMT, id);
  const std::string log = kortest::session_log(
      session, "argument", "command_type in ('Query', 'Execute') and argument like 'UPDATE %'");
  const std::string table =
      "`kortest`.`spw_" + GetParam().name + "_" + std::to_string(getpid()) + "`";
  EXPECT_NE(log.find("UPDATE " + table +
                     " SET `id` = 5, `name` = 'mine' WHERE `id` = '5' AND HEX(`name`) = "
                     "'726F7735' AND `amount` = 50 AND `hidden` = 0"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("UPDATE " + table +
                     " SET amount = 1 WHERE `id` = '4' AND HEX(`name`) = '726F7734' AND "
                     "`amount` IS NULL AND `hidden` = 0"),
            std::string::npos)
      << log;
}

TEST_P(SetPosWrite, UpdateAndDeleteWhereCurrentOfThroughASecondStatement) {
  SQLHSTMT u = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &u), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(u, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
            SQL_SUCCESS);
  auto exec = [&](const std::string &sql) {
    return SQLExecDirect(u, (SQLCHAR *)sql.c_str(), SQL_NTS);
  };
  auto ustate = [&] { return state_of(SQL_HANDLE_STMT, u); };
  for (const CursorCase &c : {kKeyedCursors[0], kKeyedCursors[2], kKeyedCursors[3]}) {
    SCOPED_TRACE(c.name);
    Fill();
    ASSERT_EQ(SQLSetCursorName(s_, (SQLCHAR *)"pw_cur", SQL_NTS), SQL_SUCCESS);
    Open(c, SQL_CONCUR_VALUES);
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLSetPos(s_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    // A prepared UPDATE with a parameter of its own, executed on two rows.
    const std::string update =
        "UPDATE " + T() + " SET name = ?, amount = amount + 1 " + "WHERE CURRENT OF pw_cur";
    ASSERT_EQ(SQLPrepare(u, (SQLCHAR *)update.c_str(), SQL_NTS), SQL_SUCCESS) << ustate();
    SQLSMALLINT markers = 0;
    ASSERT_EQ(SQLNumParams(u, &markers), SQL_SUCCESS);
    EXPECT_EQ(markers, 1);
    char value[16] = "via cursor";
    SQLLEN value_len = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(u, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, value,
                               sizeof value, &value_len),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(u), SQL_SUCCESS) << ustate();
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(u, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Row(5), "via cursor|51");
    ASSERT_EQ(SQLSetPos(s_, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    std::strcpy(value, "again");
    ASSERT_EQ(SQLExecute(u), SQL_SUCCESS) << ustate();
    EXPECT_EQ(Row(6), "again|61");
    EXPECT_EQ(Row(5), "via cursor|51");
    ASSERT_EQ(SQLFreeStmt(u, SQL_RESET_PARAMS), SQL_SUCCESS);
    // A DELETE of the current row; the row then is gone for the cursor.
    ASSERT_EQ(SQLSetPos(s_, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    ASSERT_EQ(exec("DELETE FROM " + T() + " WHERE CURRENT OF pw_cur"), SQL_SUCCESS) << ustate();
    EXPECT_EQ(Row(4), "");
    if (c.type == SQL_CURSOR_KEYSET_DRIVEN) {
      EXPECT_EQ(exec("DELETE FROM " + T() + " WHERE CURRENT OF pw_cur"), SQL_ERROR);
      EXPECT_EQ(ustate(), "HY109");
    }
    // Refusals: an unknown cursor, a cursor over another table, a closed
    // cursor. Nothing changes.
    const struct {
      std::string sql, state;
    } refusals[] = {
        {"DELETE FROM " + T() + " WHERE CURRENT OF no_such_cursor", "34000"},
        {"DELETE FROM kortest.other_table WHERE CURRENT OF pw_cur", "34000"},
    };
    for (const auto &r : refusals) {
      EXPECT_EQ(exec(r.sql), SQL_ERROR) << r.sql;
      EXPECT_EQ(ustate(), r.state) << r.sql;
    }
    ASSERT_EQ(SQLCloseCursor(s_), SQL_SUCCESS);
    EXPECT_EQ(exec("DELETE FROM " + T() + " WHERE CURRENT OF pw_cur"), SQL_ERROR);
    EXPECT_EQ(ustate(), "24000");
    EXPECT_EQ(Count(), "9");
  }
  // The statement (its cursor type chosen at the start) serves a cursor of
  // its own afterwards.
  ASSERT_EQ(exec("SELECT id FROM " + T() + " ORDER BY id"), SQL_SUCCESS) << ustate();
  ASSERT_EQ(SQLFetchScroll(u, SQL_FETCH_LAST, 0), SQL_SUCCESS) << ustate();
  SQLINTEGER last = 0;
  ASSERT_EQ(SQLGetData(u, 1, SQL_C_SLONG, &last, 0, nullptr), SQL_SUCCESS) << ustate();
  EXPECT_EQ(last, 10);
  SQLFreeHandle(SQL_HANDLE_STMT, u);
}

// A commit or rollback closes the connection's cursors (SQL_CB_CLOSE), for
// UPDATE and DELETE ... WHERE CURRENT OF too: after SQLEndTran on the
// connection or on the environment, under manual commit and under
// autocommit (the driver manager holds the cursor closed then too), a
// positioned statement naming the cursor answers 24000 and changes
// nothing, as after SQLCloseCursor; the cursor executed again serves it
// again. A forward-only cursor serves no positioned statement at all.
TEST_P(SetPosWrite, WhereCurrentOfACursorTheTransactionClosed) {
  SQLHSTMT u = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &u), SQL_SUCCESS);
  auto positioned = [&](const std::string &what) {
    const std::string sql =
        what == "delete" ? "DELETE FROM " + T() + " WHERE CURRENT OF pw_txn"
                         : "UPDATE " + T() + " SET name = '" + what + "' WHERE CURRENT OF pw_txn";
    SQLFreeStmt(u, SQL_CLOSE);
    return SQLExecDirect(u, (SQLCHAR *)sql.c_str(), SQL_NTS);
  };
  auto changed = [&] {
    SQLLEN n = -1;
    EXPECT_EQ(SQLRowCount(u, &n), SQL_SUCCESS);
    return n;
  };
  struct End {
    const char *what;
    SQLSMALLINT handle_type;
    SQLSMALLINT op;
    bool manual;  // under manual commit
  } ends[] = {
      {"commit", SQL_HANDLE_DBC, SQL_COMMIT, true},
      {"rollback", SQL_HANDLE_DBC, SQL_ROLLBACK, true},
      {"commit of the environment", SQL_HANDLE_ENV, SQL_COMMIT, true},
      {"rollback of the environment", SQL_HANDLE_ENV, SQL_ROLLBACK, true},
      {"commit under autocommit", SQL_HANDLE_DBC, SQL_COMMIT, false},
  };
  for (const CursorCase &c : {kKeyedCursors[0], kKeyedCursors[2], kKeyedCursors[3]}) {
    for (const End &e : ends) {
      SCOPED_TRACE(std::string(c.name) + ", " + e.what);
      Fill();
      SetAutocommit(!e.manual);
      ASSERT_EQ(SQLSetCursorName(s_, (SQLCHAR *)"pw_txn", SQL_NTS), SQL_SUCCESS);
      Open(c, SQL_CONCUR_VALUES);
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLSetPos(s_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
      // The cursor serves the statement before the transaction ends.
      ASSERT_EQ(positioned("before"), SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, u);
      EXPECT_EQ(changed(), 1);
      ASSERT_EQ(SQLEndTran(e.handle_type, e.handle_type == SQL_HANDLE_ENV ? env_ : dbc_, e.op),
                SQL_SUCCESS);
      const std::string kept = e.op == SQL_COMMIT ? "before|20" : "row2|20";
      EXPECT_EQ(Row(2), kept);
      for (const char *what : {"after", "delete"}) {
        EXPECT_EQ(positioned(what), SQL_ERROR) << what;
        EXPECT_EQ(state_of(SQL_HANDLE_STMT, u), "24000") << what;
      }
      EXPECT_EQ(Row(2), kept);
      EXPECT_EQ(Count(), "10");
      // Executed again, the cursor serves it again.
      ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
      Open(c, SQL_CONCUR_VALUES);
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLSetPos(s_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
      ASSERT_EQ(positioned("after"), SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, u);
      EXPECT_EQ(changed(), 1);
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
      EXPECT_EQ(Row(2), "after|20");
      ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
    }
  }
  // A forward-only cursor, before and after a commit.
  Fill();
  SetAutocommit(false);
  ASSERT_EQ(SQLSetCursorName(s_, (SQLCHAR *)"pw_txn", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_FORWARD_ONLY, 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_READ_ONLY, 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
  const std::string sql = "SELECT id, name AS label, amount FROM " + T() + " ORDER BY id";
  ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << State();
  for (bool ended : {false, true}) {
    SCOPED_TRACE(ended ? "forward-only, after a commit" : "forward-only");
    if (ended) {
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
    }
    EXPECT_EQ(positioned("after"), SQL_ERROR);
    EXPECT_EQ(state_of(SQL_HANDLE_STMT, u), "24000");
  }
  EXPECT_EQ(Row(1), "row1|NULL");
  SQLFreeStmt(s_, SQL_CLOSE);
  SetAutocommit(true);
  SQLFreeHandle(SQL_HANDLE_STMT, u);
}

// A commit or rollback closes every cursor of the connection (SQL_CB_CLOSE),
// whichever handle SQLEndTran names: each later call that reads or changes
// the cursor's rows answers as a closed cursor does and changes nothing
// (24000 from the driver after SQLEndTran on the environment, which the
// driver manager lets through; HY010 from the driver manager itself after
// SQLEndTran on the connection), until the statement is executed again.
// SQLCloseCursor of such a cursor succeeds: the driver manager still holds
// it open after SQLEndTran on the environment, and would refuse the next
// execution. Turning autocommit on with work open commits it and leaves
// the cursor open: the fetch, SQLSetPos and WHERE CURRENT OF go on.
TEST_P(SetPosWrite, EveryCallFindsACursorTheTransactionClosed) {
  struct End {
    const char *what;
    SQLSMALLINT handle_type;
    SQLSMALLINT op;
  } ends[] = {
      {"commit", SQL_HANDLE_DBC, SQL_COMMIT},
      {"rollback", SQL_HANDLE_DBC, SQL_ROLLBACK},
      {"commit of the environment", SQL_HANDLE_ENV, SQL_COMMIT},
      {"rollback of the environment", SQL_HANDLE_ENV, SQL_ROLLBACK},
  };
  const std::string all = Rows(1, 10);
  for (const CursorCase &c : {kKeyedCursors[0], kKeyedCursors[2], kKeyedCursors[3]}) {
    const bool bulk = c.type != SQL_CURSOR_DYNAMIC;
    for (const End &e : ends) {
      SCOPED_TRACE(std::string(c.name) + ", " + e.what);
      const bool env = e.handle_type == SQL_HANDLE_ENV;
      // The driver's answer, or the driver manager's.
      const char *closed = env ? "24000" : "HY010";
      Fill();
      SetAutocommit(false);
      Open(c, SQL_CONCUR_VALUES);
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLEndTran(e.handle_type, env ? env_ : dbc_, e.op), SQL_SUCCESS);
      EXPECT_EQ(SQLFetch(s_), SQL_ERROR);
      EXPECT_EQ(State(), closed) << "SQLFetch";
      for (SQLSMALLINT o : {SQL_FETCH_NEXT, SQL_FETCH_FIRST, SQL_FETCH_PRIOR}) {
        EXPECT_EQ(SQLFetchScroll(s_, o, 0), SQL_ERROR) << o;
        EXPECT_EQ(State(), closed) << "SQLFetchScroll " << o;
      }
      SQLINTEGER id = 0;
      SQLLEN len = 0;
      EXPECT_EQ(SQLGetData(s_, 1, SQL_C_SLONG, &id, 0, &len), SQL_ERROR);
      EXPECT_EQ(State(), closed) << "SQLGetData";
      Name(0, "after");
      for (SQLUSMALLINT op : {SQL_POSITION, SQL_REFRESH, SQL_UPDATE, SQL_DELETE}) {
        EXPECT_EQ(SQLSetPos(s_, 1, op, SQL_LOCK_NO_CHANGE), SQL_ERROR) << op;
        EXPECT_EQ(State(), closed) << "SQLSetPos " << op;
      }
      if (bulk) {
        ids_[0] = 50;
        EXPECT_EQ(SQLBulkOperations(s_, SQL_ADD), SQL_ERROR);
        EXPECT_EQ(State(), closed) << "SQLBulkOperations";
      }
      // Closed (the application may believe it open), executed again, the
      // cursor serves every call again.
      if (env) {
        EXPECT_EQ(SQLCloseCursor(s_), SQL_SUCCESS) << State();
        EXPECT_EQ(SQLCloseCursor(s_), SQL_ERROR);
        EXPECT_EQ(State(), "24000");
      }
      // Nothing was changed: the next commit finds the rows as they were.
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
      EXPECT_EQ(Rows(1, 100), all);
      Open(c, SQL_CONCUR_VALUES);
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLGetData(s_, 1, SQL_C_SLONG, &id, 0, &len), SQL_SUCCESS) << State();
      EXPECT_EQ(id, 1);
      Name(0, "again");
      ASSERT_EQ(SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
      EXPECT_EQ(Row(1), "again|NULL");
      ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
    }
    // Autocommit turned on with a change open commits it; the cursor
    // stays open for every call.
    SCOPED_TRACE(std::string(c.name) + ", autocommit turned on");
    Fill();
    SetAutocommit(false);
    ASSERT_EQ(SQLSetCursorName(s_, (SQLCHAR *)"pw_on", SQL_NTS), SQL_SUCCESS);
    Open(c, SQL_CONCUR_VALUES);
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    Name(0, "open");
    ASSERT_EQ(SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    SetAutocommit(true);
    EXPECT_EQ(Row(1), "open|NULL");
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    EXPECT_EQ(ids_[0], 4);
    Name(1, "on");
    ASSERT_EQ(SQLSetPos(s_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(Row(5), "on|50");
    SQLHSTMT u = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &u), SQL_SUCCESS);
    const std::string sql = "UPDATE " + T() + " SET amount = 7 WHERE CURRENT OF pw_on";
    EXPECT_EQ(SQLExecDirect(u, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS)
        << state_of(SQL_HANDLE_STMT, u);
    EXPECT_EQ(Row(5), "on|7");
    SQLFreeHandle(SQL_HANDLE_STMT, u);
    ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
  }
}

TEST_P(SetPosWrite, CursorsThatCannotChangeRowsRefuseWrites) {
  // A join: positioned writes would not know which table to change.
  Open(kKeyedCursors[0], SQL_CONCUR_LOCK);
  ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
  const std::string join = "SELECT a.id, a.name, b.amount FROM " + T() + " a, " + T() +
                           " b WHERE a.id = b.id ORDER BY a.id";
  // Under autocommit it runs with concurrency by values (01S02).
  ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)join.c_str(), SQL_NTS), SQL_SUCCESS_WITH_INFO) << State();
  EXPECT_EQ(State(), "01S02");
  ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
  Name(0, "joined");
  EXPECT_EQ(SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(State(), "IM912");
  EXPECT_EQ(Row(1), "row1|NULL");
}

// The cursors the tests below change rows through, with the concurrency
// each is opened with; lock concurrency runs in a transaction (under
// autocommit it compares values instead).
struct ChangeCase {
  const char *name;
  SQLULEN type;
  SQLULEN concurrency;
};
const ChangeCase kChangeCursors[] = {
    {"keyset-driven, lock", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK},
    {"keyset-driven, values", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES},
    {"dynamic, lock", SQL_CURSOR_DYNAMIC, SQL_CONCUR_LOCK},
    {"dynamic, values", SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES},
    {"static, lock", SQL_CURSOR_STATIC, SQL_CONCUR_LOCK},
    {"static, values", SQL_CURSOR_STATIC, SQL_CONCUR_VALUES},
};

// What one rowset row of an update of every row asks: a name and an amount
// to set, to set NULL, or to leave alone (SQL_COLUMN_IGNORE, whatever the
// buffer holds), or the whole row left alone (SQL_ROW_IGNORE); and the
// row as the server then has it.
enum CellAsk { kSet, kNull, kIgnore };
struct RowAsk {
  CellAsk name_ask;
  const char *name;
  CellAsk amount_ask;
  SQLINTEGER amount;
  bool row_ignored;
  const char *after;
};
struct RowPattern {
  const char *name;
  RowAsk rows[4];
};
// Rowset rows 5 .. 8 (names row5 .., amounts 50 ..).
const RowPattern kRowPatterns[] = {
    {"rows of their own choice",
     {{kSet, "a1", kIgnore, 11, false, "5:a1|50"},
      {kNull, "b2", kSet, 66, false, "6:NULL|66"},
      {kSet, "zz", kSet, 99, true, "7:row7|70"},
      {kIgnore, "zz", kNull, 99, false, "8:row8|NULL"}}},
    // The first row's choices (a row left alone whose name is ignored)
    // decide nothing for the others.
    {"first row left alone",
     {{kIgnore, "zz", kSet, 99, true, "5:row5|50"},
      {kSet, "b2", kIgnore, 99, false, "6:b2|60"},
      {kIgnore, "zz", kSet, 77, false, "7:row7|77"},
      {kSet, "d4", kSet, 88, false, "8:d4|88"}}},
};

// A rowset of four rows of (id, name, amount) bound column-wise (an array
// per column) or row-wise (a struct per row, bound one struct before the
// buffers and moved by the bind offset); row i's buffers by its number.
struct Rowset4 {
  struct Bound {
    SQLINTEGER id;
    SQLLEN id_len;
    char name[16];
    SQLLEN name_len;
    SQLINTEGER amount;
    SQLLEN amount_len;
  };
  Bound rows[5] = {};
  SQLINTEGER ids[4] = {}, amounts[4] = {};
  char names[4][16] = {};
  SQLLEN id_lens[4] = {}, name_lens[4] = {}, amount_lens[4] = {};
  SQLLEN offset = sizeof(Bound);
  bool row_wise = false;

  void Bind(SQLHSTMT s, bool by_row) {
    row_wise = by_row;
    if (row_wise) {
      ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(Bound), 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].id_len), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, rows[0].name, 16, &rows[0].name_len), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s, 3, SQL_C_SLONG, &rows[0].amount, 0, &rows[0].amount_len),
                SQL_SUCCESS);
    } else {
      ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, ids, 0, id_lens), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, names, 16, name_lens), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s, 3, SQL_C_SLONG, amounts, 0, amount_lens), SQL_SUCCESS);
    }
  }
  SQLINTEGER &Id(int i) { return row_wise ? rows[i + 1].id : ids[i]; }
  SQLLEN &IdLen(int i) { return row_wise ? rows[i + 1].id_len : id_lens[i]; }
  char *Name(int i) { return row_wise ? rows[i + 1].name : names[i]; }
  SQLLEN &NameLen(int i) { return row_wise ? rows[i + 1].name_len : name_lens[i]; }
  SQLINTEGER &Amount(int i) { return row_wise ? rows[i + 1].amount : amounts[i]; }
  SQLLEN &AmountLen(int i) { return row_wise ? rows[i + 1].amount_len : amount_lens[i]; }
};

// SQLSetPos(0, SQL_UPDATE): every row of the rowset sets the columns of its
// own choice, whatever the other rows choose; a column a row ignores keeps
// its value in that row, and a row left alone stays whole. Each cursor,
// bound column-wise and row-wise with a bind offset.
TEST_P(SetPosWrite, EveryRowOfAnUpdateSetsItsOwnColumns) {
  for (const ChangeCase &c : kChangeCursors) {
    for (bool row_wise : {false, true}) {
      for (const RowPattern &p : kRowPatterns) {
        SCOPED_TRACE(std::string(c.name) + (row_wise ? ", row-wise, " : ", column-wise, ") +
                     p.name);
        Fill();
        const bool lock = c.concurrency == SQL_CONCUR_LOCK;
        SetAutocommit(!lock);
        ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)c.type, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)c.concurrency, 0),
                  SQL_SUCCESS);
        SQLUSMALLINT status[4] = {}, ops[4] = {};
        ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)4, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        Rowset4 b;
        ASSERT_NO_FATAL_FAILURE(b.Bind(s_, row_wise));
        const std::string sql = "SELECT id, name, amount FROM " + T() + " ORDER BY id";
        ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
        ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
        ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
        for (int i = 0; i < 4; ++i) {
          const RowAsk &a = p.rows[i];
          ASSERT_EQ(b.Id(i), 5 + i);
          std::strcpy(b.Name(i), a.name);
          b.NameLen(i) = a.name_ask == kSet    ? SQL_NTS
                         : a.name_ask == kNull ? SQL_NULL_DATA
                                               : SQL_COLUMN_IGNORE;
          b.Amount(i) = a.amount;
          b.AmountLen(i) = a.amount_ask == kSet    ? 0
                           : a.amount_ask == kNull ? SQL_NULL_DATA
                                                   : SQL_COLUMN_IGNORE;
          ops[i] = a.row_ignored ? SQL_ROW_IGNORE : SQL_ROW_PROCEED;
        }
        ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_OPERATION_PTR, ops, 0), SQL_SUCCESS);
        EXPECT_EQ(SQLSetPos(s_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << States();
        for (int i = 0; i < 4; ++i)
          EXPECT_EQ(status[i], p.rows[i].row_ignored ? SQL_ROW_SUCCESS : SQL_ROW_UPDATED) << i;
        ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
        if (lock) {
          ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
        }
        std::string want;
        for (const RowAsk &a : p.rows) want += (want.empty() ? "" : " ") + std::string(a.after);
        EXPECT_EQ(Rows(5, 8), want);
      }
    }
  }
  SetAutocommit(true);
  ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, 0), SQL_SUCCESS);
}

// An update with nothing to set: every bound column of the row is
// SQL_COLUMN_IGNORE. One row alone is refused (21S02); among rows of the
// rowset that set columns, that row is in error (SQL_ROW_ERROR, 01S01 with
// a 21S02) and left as it is while the others are updated; every row so is
// refused whole.
TEST_P(SetPosWrite, ARowThatSetsNoColumnIsRefused) {
  for (const CursorCase &c : {kKeyedCursors[0], kKeyedCursors[2], kKeyedCursors[3]}) {
    SCOPED_TRACE(c.name);
    Fill();
    Open(c, SQL_CONCUR_VALUES);
    auto rows_4_to_6 = [&] {
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
      ASSERT_EQ(ids_[0], 4);
    };
    rows_4_to_6();
    auto ignore_row = [&](int i) {
      id_lens_[i] = name_lens_[i] = amount_lens_[i] = SQL_COLUMN_IGNORE;
    };
    for (int i = 0; i < 3; ++i) Name(i, ("set" + std::to_string(i)).c_str());
    ignore_row(1);
    EXPECT_EQ(SQLSetPos(s_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(States(), "21S02");
    EXPECT_EQ(Rows(4, 6), "4:row4|NULL 5:row5|50 6:row6|60");
    EXPECT_EQ(SQLSetPos(s_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(States(), "01S01 21S02");
    EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
    EXPECT_EQ(status_[1], SQL_ROW_ERROR);
    EXPECT_EQ(status_[2], SQL_ROW_UPDATED);
    EXPECT_EQ(Rows(4, 6), "4:set0|NULL 5:row5|50 6:set2|60");
    rows_4_to_6();
    for (int i = 0; i < 3; ++i) ignore_row(i);
    EXPECT_EQ(SQLSetPos(s_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(States(), "21S02");
    EXPECT_EQ(Rows(4, 6), "4:set0|NULL 5:row5|50 6:set2|60");
  }
}

// A static cursor shows its rows as its result held them at execution.
// Under concurrency by values a change through it is held to what the
// application last saw of the row: a row another connection changed since
// is in conflict (01001, SQL_ROW_ERROR, nothing written), however the
// cursor came back to it; a row nobody else changed, or one the cursor
// itself changed before, is changed.
TEST_P(SetPosWrite, StaticCursorHoldsChangesToTheRowsItShowed) {
  const struct {
    const char *name;
    const char *other;  // another connection's change of row 5, "" none
    bool before;        // made before the rowset was first fetched
    SQLSMALLINT back;   // how the cursor comes back to rows 4 .. 6
    bool mine_first;    // the cursor updates row 5 itself before
    SQLUSMALLINT op;
    bool conflict;
  } cases[] = {
      {"first", "name = 'other'", false, SQL_FETCH_FIRST, false, SQL_UPDATE, true},
      {"prior", "name = 'other'", false, SQL_FETCH_PRIOR, false, SQL_UPDATE, true},
      {"absolute", "name = 'other'", false, SQL_FETCH_ABSOLUTE, false, SQL_UPDATE, true},
      {"a column it does not select", "hidden = 7", false, SQL_FETCH_FIRST, false, SQL_UPDATE,
       true},
      {"delete", "amount = 1", false, SQL_FETCH_PRIOR, false, SQL_DELETE, true},
      {"changed before its first fetch", "name = 'other'", true, SQL_FETCH_FIRST, false, SQL_UPDATE,
       true},
      {"after its own change", "", false, SQL_FETCH_PRIOR, true, SQL_UPDATE, false},
      {"after its own change, then another's", "amount = 1", false, SQL_FETCH_FIRST, true,
       SQL_UPDATE, true},
      {"nobody else", "", false, SQL_FETCH_ABSOLUTE, false, SQL_UPDATE, false},
      {"nobody else, delete", "", false, SQL_FETCH_FIRST, false, SQL_DELETE, false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Fill();
    Open(kKeyedCursors[3], SQL_CONCUR_VALUES, " WHERE id >= 4");
    const std::string other = *k.other ? "UPDATE " + T() + " SET " + k.other + " WHERE id = 5" : "";
    if (k.before && !other.empty()) root_sql(other);
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(ids_[1], 5);
    EXPECT_STREQ(names_[1], "row5");
    if (k.mine_first) {
      Name(1, "mine");
      ASSERT_EQ(SQLSetPos(s_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    }
    if (!k.before && !other.empty()) root_sql(other);
    const std::string was = Row(5);
    // Away and back.
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLFetchScroll(s_, k.back, 1), SQL_SUCCESS) << State();
    ASSERT_EQ(ids_[1], 5);
    EXPECT_STREQ(names_[1], "row5") << "a static cursor shows the row as it was";
    Name(1, "again");
    const SQLRETURN rc = SQLSetPos(s_, 2, k.op, SQL_LOCK_NO_CHANGE);
    if (k.conflict) {
      EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(State(), "01001");
      EXPECT_EQ(status_[1], SQL_ROW_ERROR);
      EXPECT_EQ(Row(5), was);
    } else {
      EXPECT_EQ(rc, SQL_SUCCESS) << State();
      EXPECT_EQ(Row(5), k.op == SQL_DELETE ? "" : "again|50");
    }
  }
}

// Lock concurrency under autocommit: the locks of a locking read end with
// its statement, so the cursor compares values instead, says so (01S02)
// and reads back SQL_CONCUR_VALUES; another connection's change of a
// fetched row is then found, not overwritten. A statement prepared in a
// transaction and executed under autocommit is downgraded at execution;
// the next preparation in a transaction has lock concurrency again.
TEST_P(SetPosWrite, LockConcurrencyUnderAutocommitComparesValues) {
  const std::string sql = "SELECT id, name AS label, amount FROM " + T() + " ORDER BY id";
  for (const CursorCase &c : kKeyedCursors) {
    for (bool prepared : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (prepared ? ", prepared in a transaction" : ""));
      Fill();
      ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)c.type, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)c.keyset_size, 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0),
                SQL_SUCCESS);
      SQLULEN conc = 0;
      ASSERT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(conc, SQLULEN(SQL_CONCUR_LOCK));
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_SLONG, ids_, 0, id_lens_), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_CHAR, names_, sizeof names_[0], name_lens_), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s_, 3, SQL_C_SLONG, amounts_, 0, amount_lens_), SQL_SUCCESS);
      SQLRETURN rc;
      if (prepared) {
        SetAutocommit(false);
        ASSERT_EQ(SQLPrepare(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
        ASSERT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(conc, SQLULEN(SQL_CONCUR_LOCK));
        SetAutocommit(true);
        rc = SQLExecute(s_);
      } else {
        rc = SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS);
      }
      EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(State(), "01S02");
      ASSERT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(conc, SQLULEN(SQL_CONCUR_VALUES));
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
      // Nothing holds the fetched rows: another connection changes one.
      EXPECT_EQ(OtherUpdate(2, "amount = 21"), "");
      Name(1, "mine");
      EXPECT_EQ(SQLSetPos(s_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(State(), "01001");
      EXPECT_EQ(status_[1], SQL_ROW_ERROR);
      EXPECT_EQ(Row(2), "row2|21");
      Name(2, "mine");
      EXPECT_EQ(SQLSetPos(s_, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
      EXPECT_EQ(Row(3), "mine|30");
      if (prepared) {
        // A prepared statement takes no other cursor type: a new one.
        ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s_), SQL_SUCCESS);
      } else {
        // In a transaction the statement has lock concurrency again.
        SetAutocommit(false);
        ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
        ASSERT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(conc, SQLULEN(SQL_CONCUR_LOCK));
        ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS);
        SetAutocommit(true);
      }
    }
  }
}

// Lock concurrency in a transaction keeps it: the fetched rows stay locked
// (another connection's change of one waits, here until its one-second
// lock wait ends), also after SQL_REFRESH, while the cursor changes them;
// the commit lets the other connection through.
TEST_P(SetPosWrite, LockConcurrencyInATransactionHoldsTheRows) {
  for (const CursorCase &c : kKeyedCursors) {
    SCOPED_TRACE(c.name);
    Fill();
    SetAutocommit(false);
    Open(c, SQL_CONCUR_LOCK);
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    EXPECT_NE(OtherUpdate(2, "amount = 21").find("Lock wait timeout"), std::string::npos);
    // A row outside the rowset is free, but for a static cursor, which
    // locked its whole result as it read it.
    const std::string outside = OtherUpdate(9, "amount = 91");
    if (c.type == SQL_CURSOR_STATIC) {
      EXPECT_NE(outside.find("Lock wait timeout"), std::string::npos);
    } else {
      EXPECT_EQ(outside, "");
    }
    ASSERT_EQ(SQLSetPos(s_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_NE(OtherUpdate(3, "amount = 31").find("Lock wait timeout"), std::string::npos);
    Name(1, "mine");
    ASSERT_EQ(SQLSetPos(s_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
    ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Row(2), "mine|20");
    EXPECT_EQ(OtherUpdate(2, "amount = 21"), "");
    EXPECT_EQ(Row(2), "mine|21");
    SetAutocommit(true);
  }
}

// A dynamic cursor with lock concurrency in a transaction shows the rows as
// they are now: a row another connection deleted, or whose key it changed,
// after the execution is simply not in the rowset (the keyset-driven
// cursor, whose keys were read at execution, shows it deleted).
TEST_P(SetPosWrite, DynamicLockCursorInATransactionShowsTheRowsAsTheyAreNow) {
  const struct {
    const char *name;
    const char *other;
    const char *dynamic_next, *dynamic_more;
  } cases[] = {
      {"deleted", "DELETE FROM %T WHERE id = 2", "1 3 4 5", "6 norow norow norow"},
      {"key changed", "UPDATE %T SET id = 20 WHERE id = 2", "1 3 4 5", "6 20 norow norow"},
  };
  for (const auto &k : cases) {
    for (SQLULEN type : {SQL_CURSOR_DYNAMIC, SQL_CURSOR_KEYSET_DRIVEN}) {
      const bool dynamic = type == SQL_CURSOR_DYNAMIC;
      SCOPED_TRACE(std::string(k.name) + (dynamic ? ", dynamic" : ", keyset-driven"));
      Fill();
      root_sql("DELETE FROM " + T() + " WHERE id > 6");
      SetAutocommit(false);
      ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0),
                SQL_SUCCESS);
      kortest::Rowset rs(s_, 4);
      const std::string sql = "SELECT id FROM " + T() + " ORDER BY id";
      ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
      std::string other = k.other;
      other.replace(other.find("%T"), 2, T());
      EXPECT_EQ(root_sql(other), "");
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
      EXPECT_EQ(rs.Rows(), dynamic ? k.dynamic_next : "1 deleted 3 4");
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
      EXPECT_EQ(rs.Rows(), dynamic ? k.dynamic_more : "5 6 norow norow");
      ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS);
      SetAutocommit(true);
      ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0), SQL_SUCCESS);
    }
  }
}

// Rows added through the cursor insert the columns of their own choice: a
// column a row marks SQL_COLUMN_IGNORE takes the table's default in that
// row (never what its buffer holds), whatever the other rows choose; a row
// left alone (SQL_ROW_IGNORE) adds nothing. A row that sets no column is
// in error (21S02; among other rows SQL_ROW_ERROR with 01S01, the others
// added). SQLSetPos(0, SQL_ADD), SQLSetPos(row, SQL_ADD) row by row and
// SQLBulkOperations(SQL_ADD), bound column-wise and row-wise.
TEST_P(SetPosWrite, EveryRowAddedInsertsItsOwnColumns) {
  enum Way { kAllRows, kRowByRow, kBulk };
  struct AddAsk {
    CellAsk id_ask, name_ask;
    const char *name;
    CellAsk amount_ask;
    SQLINTEGER amount;
    bool row_ignored;
    const char *after;  // "id:name|amount" of the row added, "" for none
  };
  struct AddPattern {
    const char *what;
    AddAsk rows[4];
  };
  // Rows 101 .. 104; name defaults to 'dflt', amount to 7.
  const AddPattern patterns[] = {
      {"rows of their own choice",
       {{kSet, kSet, "a1", kIgnore, 99, false, "101:a1|7"},
        {kSet, kNull, "zz", kSet, 22, false, "102:NULL|22"},
        {kSet, kSet, "zz", kSet, 99, true, ""},
        {kSet, kIgnore, "zz", kNull, 99, false, "104:dflt|NULL"}}},
      {"first row ignores a column the others set",
       {{kSet, kIgnore, "zz", kSet, 11, false, "101:dflt|11"},
        {kSet, kSet, "b2", kSet, 22, false, "102:b2|22"},
        {kSet, kSet, "c3", kIgnore, 99, false, "103:c3|7"},
        {kSet, kIgnore, "zz", kIgnore, 99, false, "104:dflt|7"}}},
      {"a row that sets nothing",
       {{kSet, kSet, "a1", kSet, 11, false, "101:a1|11"},
        {kIgnore, kIgnore, "zz", kIgnore, 99, false, ""},
        {kSet, kIgnore, "zz", kSet, 33, false, "103:dflt|33"},
        {kSet, kSet, "d4", kNull, 99, false, "104:d4|NULL"}}},
      {"no row sets anything",
       {{kIgnore, kIgnore, "zz", kIgnore, 99, false, ""},
        {kIgnore, kIgnore, "zz", kIgnore, 99, false, ""},
        {kIgnore, kIgnore, "zz", kIgnore, 99, false, ""},
        {kIgnore, kIgnore, "zz", kIgnore, 99, false, ""}}},
  };
  const CursorCase cursors[] = {kKeyedCursors[0], kKeyedCursors[2], kKeyedCursors[3]};
  for (const CursorCase &c : cursors) {
    for (Way way : {kAllRows, kRowByRow, kBulk}) {
      // Bulk operations belong to keyset-driven and static cursors.
      if (way == kBulk && c.type == SQL_CURSOR_DYNAMIC) continue;
      for (bool row_wise : {false, true}) {
        for (const AddPattern &p : patterns) {
          // SQLBulkOperations has no rows to leave alone.
          bool ignores = false;
          for (const AddAsk &a : p.rows) ignores = ignores || a.row_ignored;
          if (way == kBulk && ignores) continue;
          SCOPED_TRACE(std::string(c.name) +
                       (way == kAllRows    ? ", every row"
                        : way == kRowByRow ? ", row by row"
                                           : ", bulk") +
                       (row_wise ? ", row-wise, " : ", column-wise, ") + p.what);
          Fill();
          root_sql("ALTER TABLE " + T() +
                   " ALTER name SET DEFAULT 'dflt', ALTER amount SET DEFAULT 7");
          ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
          ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
          ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)c.type, 0), SQL_SUCCESS);
          ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
                    SQL_SUCCESS);
          ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)0, 0), SQL_SUCCESS);
          SQLUSMALLINT status[4] = {}, ops[4] = {};
          ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)4, 0), SQL_SUCCESS);
          ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
          Rowset4 b;
          ASSERT_NO_FATAL_FAILURE(b.Bind(s_, row_wise));
          const std::string sql = "SELECT id, name, amount FROM " + T() + " ORDER BY id";
          ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
          ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
          int unset = 0, added = 0;
          for (int i = 0; i < 4; ++i) {
            const AddAsk &a = p.rows[i];
            auto len = [](CellAsk ask, SQLLEN set) {
              return ask == kSet ? set : ask == kNull ? SQL_NULL_DATA : SQL_COLUMN_IGNORE;
            };
            b.Id(i) = 101 + i;
            b.IdLen(i) = len(a.id_ask, 0);
            std::strcpy(b.Name(i), a.name);
            b.NameLen(i) = len(a.name_ask, SQL_NTS);
            b.Amount(i) = a.amount;
            b.AmountLen(i) = len(a.amount_ask, 0);
            ops[i] = a.row_ignored ? SQL_ROW_IGNORE : SQL_ROW_PROCEED;
            const bool none =
                a.id_ask == kIgnore && a.name_ask == kIgnore && a.amount_ask == kIgnore;
            if (!a.row_ignored) (none ? unset : added)++;
          }
          // Nothing to add in any row is refused whole, as one row is.
          const SQLRETURN want_rc = added == 0 ? SQL_ERROR
                                    : unset    ? SQL_SUCCESS_WITH_INFO
                                               : SQL_SUCCESS;
          const char *want_states = added == 0 ? "21S02" : unset ? "01S01 21S02" : "";
          if (way == kAllRows) {
            ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_OPERATION_PTR, ops, 0), SQL_SUCCESS);
            EXPECT_EQ(SQLSetPos(s_, 0, SQL_ADD, SQL_LOCK_NO_CHANGE), want_rc) << States();
            EXPECT_EQ(States(), want_states);
          } else if (way == kBulk) {
            EXPECT_EQ(SQLBulkOperations(s_, SQL_ADD), want_rc) << States();
            EXPECT_EQ(States(), want_states);
          } else {
            for (int i = 0; i < 4; ++i) {
              const AddAsk &a = p.rows[i];
              if (a.row_ignored) continue;
              const bool none =
                  a.id_ask == kIgnore && a.name_ask == kIgnore && a.amount_ask == kIgnore;
              EXPECT_EQ(SQLSetPos(s_, SQLSETPOSIROW(i + 1), SQL_ADD, SQL_LOCK_NO_CHANGE),
                        none ? SQL_ERROR : SQL_SUCCESS)
                  << i << " " << States();
              if (none) {
                EXPECT_EQ(States(), "21S02");
              }
            }
          }
          if (way != kRowByRow && added > 0) {
            for (int i = 0; i < 4; ++i) {
              const AddAsk &a = p.rows[i];
              const bool none =
                  a.id_ask == kIgnore && a.name_ask == kIgnore && a.amount_ask == kIgnore;
              if (a.row_ignored) continue;
              EXPECT_EQ(status[i], none ? SQL_ROW_ERROR : SQL_ROW_ADDED) << i;
            }
            SQLLEN count = -1;
            ASSERT_EQ(SQLRowCount(s_, &count), SQL_SUCCESS);
            EXPECT_EQ(count, added);
          }
          ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0), SQL_SUCCESS);
          ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
          std::string want;
          for (const AddAsk &a : p.rows)
            if (*a.after) want += (want.empty() ? "" : " ") + std::string(a.after);
          EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(id, ':', IFNULL(name, 'NULL'), '|', "
                             "IFNULL(amount, 'NULL') ORDER BY id SEPARATOR ' ') FROM " +
                             T() + " WHERE id > 10"),
                    want.empty() ? "NULL" : want);
        }
      }
    }
  }
  ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, 0), SQL_SUCCESS);
}

// A BIT column under concurrency by values: the values compared are the
// column's bits, so an update of a row whose BIT columns (selected or not,
// NULL or not, BIT(1) or BIT(8)) nobody changed goes through, on every
// keyed cursor, one row or every row at once; a row whose BIT column
// another connection changed is a conflict (01001) and keeps what that
// connection wrote.
TEST_P(SetPosWrite, BitColumnsUnderValuesConcurrency) {
  const std::string t = Bits(GetParam());
  struct Width {
    int bits;
    const char *one, *zero, *theirs;  // values as the server writes them, as numbers
  };
  for (const Width w : {Width{1, "1", "0", "0"}, Width{8, "165", "0", "7"}}) {
    for (const CursorCase &c : kKeyedCursors) {
      SCOPED_TRACE(std::string(c.name) + ", BIT(" + std::to_string(w.bits) + ")");
      const std::string type = "BIT(" + std::to_string(w.bits) + ")";
      root_sql("DROP TABLE IF EXISTS " + t);
      // b is selected, h is not; a value, NULL and zero in each.
      root_sql("CREATE TABLE " + t + " (id INT PRIMARY KEY, name VARCHAR(20), b " + type + ", h " +
               type + ")");
      root_sql("INSERT INTO " + t + " VALUES (1, 'row1', " + w.one + ", NULL), (2, 'row2', NULL, " +
               w.one + "), (3, 'row3', " + w.zero + ", " + w.zero + ")");
      auto rows = [&] {
        return root_sql(
            "SELECT GROUP_CONCAT(id, ':', name, '|', IFNULL(b + 0, 'NULL'), '|', "
            "IFNULL(h + 0, 'NULL') ORDER BY id SEPARATOR ' ') FROM " +
            t);
      };
      ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
      ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)c.type, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)c.keyset_size, 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_SLONG, ids_, 0, id_lens_), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_CHAR, names_, sizeof names_[0], name_lens_), SQL_SUCCESS);
      const std::string sql = "SELECT id, name, b FROM " + t + " ORDER BY id";
      ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
      ASSERT_EQ(ids_[2], 3);
      // One row, then every row.
      Name(1, "one");
      EXPECT_EQ(SQLSetPos(s_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << States();
      EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
      for (int i = 0; i < 3; ++i) Name(i, ("all" + std::to_string(i)).c_str());
      EXPECT_EQ(SQLSetPos(s_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << States();
      for (int i = 0; i < 3; ++i) EXPECT_EQ(status_[i], SQL_ROW_UPDATED) << i;
      const std::string one = w.one, zero = w.zero;
      EXPECT_EQ(rows(),
                "1:all0|" + one + "|NULL 2:all1|NULL|" + one + " 3:all2|" + zero + "|" + zero);
      // Another connection changes the BIT columns of rows 1 and 2: both
      // are conflicts, row 3 is updated.
      root_sql("UPDATE " + t + " SET b = " + w.theirs + " WHERE id = 1");
      root_sql("UPDATE " + t + " SET h = " + w.theirs + " WHERE id = 2");
      for (int i = 0; i < 3; ++i) Name(i, ("late" + std::to_string(i)).c_str());
      EXPECT_EQ(SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(States(), "01001");
      EXPECT_EQ(status_[0], SQL_ROW_ERROR);
      EXPECT_EQ(SQLSetPos(s_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(States(), "01S01 01001 01001");
      EXPECT_EQ(status_[0], SQL_ROW_ERROR);
      EXPECT_EQ(status_[1], SQL_ROW_ERROR);
      EXPECT_EQ(status_[2], SQL_ROW_UPDATED);
      const std::string theirs = w.theirs;
      EXPECT_EQ(rows(), "1:all0|" + theirs + "|NULL 2:all1|NULL|" + theirs + " 3:late2|" + zero +
                            "|" + zero);
    }
  }
  ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
}

// A TIMESTAMP column is data as any other column is: described as
// updatable, and the value bound for it is stored by SQLSetPos(SQL_UPDATE),
// SQLBulkOperations(SQL_ADD) and SQL_UPDATE_BY_BOOKMARK, also when it is the
// only column set, and a value written back as it was read keeps the
// server from setting it (ON UPDATE); SQL_COLUMN_IGNORE leaves it to the
// server (its DEFAULT and ON UPDATE CURRENT_TIMESTAMP). The cursor's own
// change, the server setting the TIMESTAMP as it runs, is no conflict for
// the next change of the row without a fetch between; another
// connection's change of the row is (01001). In both prepare modes.
TEST_P(SetPosWrite, TimestampColumnsAreWrittenAsBound) {
  const std::string t = Stamps(GetParam());
  struct Row {
    SQLINTEGER k, v;
    SQL_TIMESTAMP_STRUCT tn, tu;
  };
  Row rows[1] = {};
  SQLLEN lens[4] = {}, mark_len = 0;
  unsigned char mark[16] = {};
  const SQL_TIMESTAMP_STRUCT first{2001, 2, 3, 4, 5, 6, 0}, second{2002, 3, 4, 5, 6, 7, 123456000},
      third{2003, 4, 5, 6, 7, 8, 500000000};
  // The row as the server has it: "k|v|tn|tu", the tu the server set as
  // "now" when it is no earlier than `since`.
  auto stored = [&](int k, const std::string &since = "") {
    const std::string tu =
        since.empty() ? "tu" : "IF(tu >= '" + since + "', 'now', CAST(tu AS CHAR))";
    return root_sql("SELECT CONCAT_WS('|', k, v, IFNULL(tn, 'NULL'), " + tu + ") FROM " + t +
                    " WHERE k = " + std::to_string(k));
  };
  auto set = [&](SQLINTEGER v, const SQL_TIMESTAMP_STRUCT *tn, const SQL_TIMESTAMP_STRUCT *tu) {
    rows[0].v = v;
    lens[1] = 0;
    if (tn) rows[0].tn = *tn;
    lens[2] = tn ? 0 : SQL_NULL_DATA;
    if (tu) rows[0].tu = *tu;
    lens[3] = tu ? 0 : SQL_COLUMN_IGNORE;
  };
  for (const char *mode : {"NRSSL=YES", "NRSSL=YES;PREPAREMODE=None"})
    for (const CursorCase &c : {kKeyedCursors[0], kKeyedCursors[3]}) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode);
      ASSERT_EQ(db_.Reconnect(GetParam(), mode), "");
      root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
               " (k INT PRIMARY KEY, v INT, tn TIMESTAMP(6) NULL DEFAULT NULL,"
               " tu TIMESTAMP(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6)"
               " ON UPDATE CURRENT_TIMESTAMP(6)); INSERT INTO " +
               t + " VALUES (1, 10, NULL, '2000-01-01 00:00:00'), (2, 20, NULL, '2000-01-01')");
      ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
      ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)c.type, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s_, 0, SQL_C_VARBOOKMARK, mark, sizeof mark, &mark_len), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_SLONG, &rows[0].k, 0, &lens[0]), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_SLONG, &rows[0].v, 0, &lens[1]), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s_, 3, SQL_C_TYPE_TIMESTAMP, &rows[0].tn, 0, &lens[2]), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s_, 4, SQL_C_TYPE_TIMESTAMP, &rows[0].tu, 0, &lens[3]), SQL_SUCCESS);
      const std::string sql = "SELECT k, v, tn, tu FROM " + t + " ORDER BY k";
      ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
      SQLULEN type = 0;
      ASSERT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
      ASSERT_EQ(type, c.type);
      // Described as the other columns are, through every path.
      SQLHDESC ird = nullptr;
      ASSERT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
      for (SQLUSMALLINT col = 2; col <= 4; ++col) {
        SCOPED_TRACE(col);
        SQLLEN attr = -1, odbc2 = -1;
        ASSERT_EQ(SQLColAttribute(s_, col, SQL_DESC_UPDATABLE, nullptr, 0, nullptr, &attr),
                  SQL_SUCCESS);
        EXPECT_EQ(attr, SQL_ATTR_READWRITE_UNKNOWN);
        ASSERT_EQ(SQLColAttributes(s_, col, SQL_COLUMN_UPDATABLE, nullptr, 0, nullptr, &odbc2),
                  SQL_SUCCESS);
        EXPECT_EQ(odbc2, SQL_ATTR_READWRITE_UNKNOWN);
        SQLSMALLINT field = -1;
        ASSERT_EQ(SQLGetDescField(ird, col, SQL_DESC_UPDATABLE, &field, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(field, SQL_ATTR_READWRITE_UNKNOWN);
      }
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
      ASSERT_EQ(rows[0].k, 1);
      // The values read written back, another column changed: the server
      // does not set tu, the value bound is stored.
      rows[0].v = 11;
      ASSERT_EQ(lens[2], SQL_NULL_DATA);
      ASSERT_EQ(SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << States();
      EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
      EXPECT_EQ(stored(1), "1|11|NULL|2000-01-01 00:00:00.000000");
      // Both TIMESTAMP columns bound: the values are stored.
      set(11, &first, &second);
      ASSERT_EQ(SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << States();
      EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
      EXPECT_EQ(stored(1), "1|11|2001-02-03 04:05:06.000000|2002-03-04 05:06:07.123456");
      // No fetch between: tn set to NULL, tu left to the server, twice.
      const std::string since = root_sql("SELECT NOW(6)");
      set(12, nullptr, nullptr);
      ASSERT_EQ(SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << States();
      EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
      EXPECT_EQ(stored(1, since), "1|12|NULL|now");
      set(13, nullptr, nullptr);
      ASSERT_EQ(SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << States();
      EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
      EXPECT_EQ(stored(1, since), "1|13|NULL|now");
      // The TIMESTAMP alone.
      set(0, &third, nullptr);
      lens[0] = lens[1] = SQL_COLUMN_IGNORE;
      ASSERT_EQ(SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << States();
      EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
      EXPECT_EQ(stored(1, since), "1|13|2003-04-05 06:07:08.500000|now");
      lens[0] = 0;
      // Rows added: the values bound, then the column's default.
      rows[0].k = 101;
      set(1010, &first, &second);
      ASSERT_EQ(SQLBulkOperations(s_, SQL_ADD), SQL_SUCCESS) << States();
      EXPECT_EQ(stored(101), "101|1010|2001-02-03 04:05:06.000000|2002-03-04 05:06:07.123456");
      rows[0].k = 102;
      set(1020, nullptr, nullptr);
      ASSERT_EQ(SQLBulkOperations(s_, SQL_ADD), SQL_SUCCESS) << States();
      EXPECT_EQ(stored(102, since), "102|1020|NULL|now");
      // A row named by its bookmark: the second row.
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS) << State();
      ASSERT_EQ(rows[0].k, 2);
      set(21, &third, &first);
      ASSERT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << States();
      EXPECT_EQ(stored(2), "2|21|2003-04-05 06:07:08.500000|2001-02-03 04:05:06.000000");
      set(22, &second, nullptr);
      ASSERT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << States();
      EXPECT_EQ(stored(2, since), "2|22|2002-03-04 05:06:07.123456|now");
      // Another connection sets row 2's tn: the next change is a conflict
      // and leaves that value.
      root_sql("UPDATE " + t + " SET tn = '1999-12-31 23:59:59' WHERE k = 2");
      const std::string theirs = stored(2);
      set(23, &first, &first);
      EXPECT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(States(), "01001");
      EXPECT_EQ(stored(2), theirs);
    }
  ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0),
            SQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, SetPosWrite, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
