// Updatable cursors over tables of few shapes, through unixODBC, both
// libraries: a key and a long text, binary or JSON body, a single-precision
// body, a key-only table and a composite-key link table. A long value is
// compared by the digest the server computes of it, a single-precision one
// as it was read; a table of key columns alone leaves nothing to compare:
// the rows are fetched, and a row changed through SQLSetPos is named by its
// key (and the values it was read with), never in conflict with itself,
// under concurrency by values and by row versions, on keyset-driven,
// static and dynamic cursors.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::first_diag;
using kortest::root_sql;

struct Shape {
  const char *name;
  const char *columns;  // of the table, %s its name
  const char *rows;     // three rows, inserted as they stand
  const char *select;   // the two columns the cursor reads ("k, ...")
  const char *before;   // the second column of the three rows, as read
  const char *value;    // row 2's second column set to
  const char *after;    // the table read back: both columns of each row
};
const Shape kShapes[] = {
    {"TEXT", "k INT PRIMARY KEY, b TEXT", "(1, 'b1'), (2, 'b2'), (3, 'b3')", "k, b", "b1 b2 b3",
     "new", "1:b1 2:new 3:b3"},
    {"MEDIUMTEXT", "k INT PRIMARY KEY, b MEDIUMTEXT", "(1, 'b1'), (2, 'b2'), (3, 'b3')", "k, b",
     "b1 b2 b3", "new", "1:b1 2:new 3:b3"},
    {"LONGTEXT", "k INT PRIMARY KEY, b LONGTEXT", "(1, 'b1'), (2, 'b2'), (3, 'b3')", "k, b",
     "b1 b2 b3", "new", "1:b1 2:new 3:b3"},
    // Bytes read and written as text are hexadecimal digits.
    {"BLOB", "k INT PRIMARY KEY, b BLOB", "(1, 'b1'), (2, 'b2'), (3, 'b3')", "k, b",
     "6231 6232 6233", "6E6577", "1:b1 2:new 3:b3"},
    {"LONGBLOB", "k INT PRIMARY KEY, b LONGBLOB", "(1, 'b1'), (2, 'b2'), (3, 'b3')", "k, b",
     "6231 6232 6233", "6E6577", "1:b1 2:new 3:b3"},
    {"JSON", "k INT PRIMARY KEY, b JSON", "(1, '[1]'), (2, '[2]'), (3, '[3]')", "k, b",
     "[1] [2] [3]", "[22]", "1:[1] 2:[22] 3:[3]"},
    {"FLOAT", "k INT PRIMARY KEY, b FLOAT", "(1, 1.5), (2, 2.5), (3, 3.5)", "k, b", "1.5 2.5 3.5",
     "4.5", "1:1.5 2:4.5 3:3.5"},
    {"key only", "k INT PRIMARY KEY", "(1), (2), (3)", "k, k", "1 2 3", "20", "1:1 3:3 20:20"},
    {"composite key only", "k INT, b INT, PRIMARY KEY (k, b)", "(1, 10), (2, 20), (3, 30)", "k, b",
     "10 20 30", "22", "1:10 2:22 3:30"},
};

struct Cursor {
  const char *name;
  SQLULEN type;
};
const Cursor kCursorTypes[] = {{"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN},
                               {"static", SQL_CURSOR_STATIC},
                               {"dynamic", SQL_CURSOR_DYNAMIC}};

class SetPosShapes : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::make_row_version_table();
  }
  static void TearDownTestSuite() {
    for (const auto &lib : kortest::drivers()) root_sql("DROP TABLE IF EXISTS " + Table(lib));
  }
  static std::string Table(const DriverLib &lib) {
    return "kortest.sps_" + lib.name + "_" + std::to_string(getpid());
  }
  void SetUp() override { ASSERT_EQ(db_.Open(GetParam(), "NRSSL=YES"), ""); }
  void TearDown() override { db_.Close(); }
  kortest::Session db_;
};

TEST_P(SetPosShapes, ARowOfEveryShapeIsNamedByItsKeyAndValues) {
  const std::string t = Table(GetParam());
  SQLHSTMT s = db_.stmt;
  for (const Shape &shape : kShapes) {
    for (const Cursor &c : kCursorTypes) {
      for (SQLULEN concurrency : {SQLULEN(SQL_CONCUR_VALUES), SQLULEN(SQL_CONCUR_ROWVER)}) {
        SCOPED_TRACE(std::string(shape.name) + ", " + c.name +
                     (concurrency == SQL_CONCUR_VALUES ? ", values" : ", row versions"));
        ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t + " (" +
                           shape.columns + "); INSERT INTO " + t + " VALUES " + shape.rows),
                  "");
        ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(s, SQL_UNBIND), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)c.type, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)concurrency, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
        SQLUSMALLINT status[3] = {};
        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        SQLINTEGER keys[3] = {};
        SQLLEN key_lens[3] = {};
        char values[3][32] = {};
        SQLLEN value_lens[3] = {};
        ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, keys, 0, key_lens), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, values, sizeof values[0], value_lens), SQL_SUCCESS);
        const SQLRETURN rc =
            db_.Exec("SELECT " + std::string(shape.select) + " FROM " + t + " ORDER BY 1");
        // A static cursor changes rows under values (or lock) concurrency
        // only: under row versions it is read-only, as on any table.
        const bool read_only = c.type == SQL_CURSOR_STATIC && concurrency == SQL_CONCUR_ROWVER;
        ASSERT_EQ(rc, read_only ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << db_.Diag();
        SQLULEN got = 0;
        ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &got, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(got, c.type);
        ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CONCURRENCY, &got, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(got, read_only ? SQLULEN(SQL_CONCUR_READ_ONLY) : concurrency);
        // Every row, then past the last one.
        ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << db_.Diag();
        std::string read;
        for (int i = 0; i < 3; i++) read += (i ? " " : "") + std::string(values[i]);
        EXPECT_EQ(read, shape.before);
        EXPECT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_NO_DATA) << db_.Diag();
        ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << db_.Diag();
        if (read_only) continue;
        // Row 2 changed: its second column (the key of a key-only table).
        std::strcpy(values[1], shape.value);
        value_lens[1] = SQL_NTS;
        if (std::string(shape.select) == "k, k") {
          keys[1] = std::atoi(shape.value);
        }
        EXPECT_EQ(SQLSetPos(s, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << db_.Diag();
        EXPECT_EQ(status[1], SQL_ROW_UPDATED);
        const std::string second = std::string(shape.select).substr(3);
        EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(k, ':', " + second + " ORDER BY k SEPARATOR ' ') " +
                           "FROM " + t),
                  shape.after);
      }
    }
  }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLibraries, SetPosShapes, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());
