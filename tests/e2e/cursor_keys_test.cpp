// The keys of keyset-driven, mixed, dynamic and updatable static cursors
// through unixODBC, both libraries: key columns of every kind of value
// (single and double precision, 64-bit integers signed and unsigned, exact
// decimals, date-times with a fraction, bytes, text with trailing spaces
// and mixed case, bit strings) find their rows again in every prepare mode, SQLSetPos
// changes exactly the row it names, and another connection's changes are
// seen and told; a unique index over nullable columns is no key (several rows
// may hold NULL in it), so a table whose only unique index is nullable
// gets a static read-only cursor; a BIT column that is no key orders the
// rows of a seeking cursor as the server orders them; comments and
// back-quoted names of any characters leave a cursor updatable; a
// temporary table, also one that hides a base table, is keyed by the keys
// the server shows the session.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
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
using kortest::Session;

struct CursorKind {
  const char *name;
  SQLULEN type;
  SQLULEN keyset_size;
};
const CursorKind kCursors[] = {
    {"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0},
    {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 6},
    {"dynamic", SQL_CURSOR_DYNAMIC, 0},
    // Its rows are named by the key columns it selects, as it read them.
    {"static", SQL_CURSOR_STATIC, 0},
};

const char *const kPrepareModes[] = {"", "PREPAREMODE=Full", "PREPAREMODE=None"};

// The table of row versions that concurrency by row versions keeps.
const char *const kVersionTable =
    "CREATE TABLE IF NOT EXISTS kortest.BRWRVC (HCONN CHAR(8), HCURS CHAR(8), "
    "KEYVER CHAR(32), ROWVER CHAR(32), PRIMARY KEY (HCONN, HCURS, KEYVER))";

struct KeyType;

class CursorKeys : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  static void TearDownTestSuite() {
    std::string names;
    for (const std::string &t : tables_) names += (names.empty() ? "" : ", ") + t;
    if (!names.empty()) root_sql("DROP TABLE IF EXISTS " + names);
  }
  // The test's table of a kind. A connection keeps the key columns it
  // found for a table: every kind of table has a name of its own.
  std::string T(const std::string &kind) {
    const std::string t =
        "kortest.ck_" + kind + "_" + GetParam().name + "_" + std::to_string(getpid());
    if (std::find(tables_.begin(), tables_.end(), t) == tables_.end()) tables_.push_back(t);
    return t;
  }
  void TearDown() override {
    db_.Close();
    other_.Close();
  }
  // Text keys travel in UTF-8 in both libraries.
  void Connect(const std::string &extra) {
    ASSERT_EQ(db_.Open(GetParam(), "NRSSL=YES;CHARSET=UTF-8;" + extra), "");
  }
  // A table of the kind made anew; the server's complaint, if any.
  std::string Fill(const std::string &kind, const std::string &columns, const std::string &rows) {
    const std::string t = T(kind);
    return root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t + " " + columns +
                    "; SET NAMES utf8mb4; INSERT INTO " + t + " " + rows);
  }
  // A statement for a cursor of the kind under the concurrency.
  SQLHSTMT Cursor(const CursorKind &c, SQLULEN concurrency) {
    SQLHSTMT s = db_.KeptStmt();
    EXPECT_NE(s, nullptr) << db_.ConnState();
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)c.type, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)concurrency, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)c.keyset_size, 0), SQL_SUCCESS);
    return s;
  }
  SQLULEN Attr(SQLHSTMT s, SQLINTEGER attr) {
    SQLULEN v = 0;
    EXPECT_EQ(SQLGetStmtAttr(s, attr, &v, 0, nullptr), SQL_SUCCESS);
    return v;
  }

  // Fills the table with a key of the type, opens the cursor and changes
  // rows through it (or, when it is to come back read-only, reads them).
  void ChangeRowsByKey(const KeyType &k, const CursorKind &c, bool read_only);
  // Fills the table with a key of the type, opens the cursor and reads the
  // rows again after another connection changed them.
  void SeeOtherChanges(const KeyType &k, const CursorKind &c, SQLULEN concurrency);

  Session db_;
  Session other_;  // another connection changing rows
  static std::vector<std::string> tables_;
};

std::vector<std::string> CursorKeys::tables_;

// A rowset of up to 8 rows with one column bound as an integer.
struct Rows {
  Rows(SQLHSTMT s, SQLULEN size, SQLUSMALLINT column) {
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)size, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLBindCol(s, column, SQL_C_SLONG, v, 0, len), SQL_SUCCESS);
  }
  // The rows fetched: each value ("NULL" for none), "d" for a deleted row,
  // "!" behind a row whose status is not SQL_ROW_SUCCESS (or
  // SQL_ROW_DELETED).
  std::string Text() const {
    std::string out;
    for (SQLULEN i = 0; i < fetched; i++) {
      out += i ? " " : "";
      if (status[i] == SQL_ROW_DELETED) {
        out += "d";
        continue;
      }
      out += len[i] == SQL_NULL_DATA ? "NULL" : std::to_string(v[i]);
      if (status[i] != SQL_ROW_SUCCESS) out += "!" + std::to_string(status[i]);
    }
    return out;
  }
  SQLINTEGER v[8] = {};
  SQLLEN len[8] = {};
  SQLUSMALLINT status[8] = {};
  SQLULEN fetched = 0;
};

struct KeyType {
  const char *name;
  const char *column;
  std::vector<std::string> values;  // SQL literals, rows v = 1, 2, ...
  bool text_inexact;                // its values read as text name no row
  bool bytes_inexact;               // its values read as bytes name no row
};

// Key values that only an exact round trip finds again: single-precision
// values whose text (six digits) names another value (16777217 is stored
// as 16777216, whose text "16777200" is the next row's key), double-precision
// values that need all seventeen digits, 64-bit integers beyond 2^31 and
// beyond a double's precision (9007199254740993 and 9007199254740992 are
// one double), signed and unsigned, decimals beyond a double's
// precision, fractions of a second, bytes with zeros, text that differs
// only in case or in trailing spaces (binary collation without padding) or
// that a case-blind collation compares padded, and characters outside
// ASCII and outside the basic plane.
const KeyType kKeyTypes[] = {
    {"float", "FLOAT", {"0.1", "16777217", "16777200", "1.2345678", "1.2345677"}, true, false},
    {"double", "DOUBLE", {"0.3e0", "0.1e0 + 0.2e0", "1e300", "-2.5", "0.1"}, false, false},
    {"bigint",
     "BIGINT",
     {"9007199254740993", "9007199254740992", "-9223372036854775808", "2147483648",
      "9223372036854775807"},
     false,
     false},
    {"ubigint",
     "BIGINT UNSIGNED",
     {"18446744073709551615", "18446744073709551614", "9223372036854775808", "4294967296", "0"},
     false,
     false},
    {"decimal",
     "DECIMAL(38,20)",
     {"0.10000000000000000001", "0.10000000000000000002", "12345678901234567.5", "-1", "0"},
     false,
     false},
    {"datetime6",
     "DATETIME(6)",
     {"'2024-02-29 12:00:00.000001'", "'2024-02-29 12:00:00'", "'1999-12-31 23:59:59.999999'",
      "'2024-02-29 12:00:00.5'", "'1000-01-01 00:00:00'"},
     false,
     false},
    {"binary",
     "BINARY(4)",
     {"0x00000000", "0x41000000", "0x00000041", "0xFFFFFF00", "0x20202020"},
     false,
     false},
    {"text_bin",
     "VARCHAR(12) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin",
     {"'ab'", "'ab '", "'AB'", "'\xC3\x9Cn\xC3\xAF  '", "'\xF0\x9F\x98\x80 '"},
     false,
     false},
    {"text_ci",
     "VARCHAR(12) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci",
     {"'Mixed Case  '", "'lower'", "'UPPER '",
      "'\xC3\xA7"
      "a'",
      "' lead'"},
     false,
     false},
    // The server compares bits with numbers only, never with the bytes it
    // sends for them: a static cursor, which names its rows by the values
    // it read, cannot name them by these.
    {"bit8", "BIT(8)", {"b'00000000'", "b'11111111'", "b'10000000'", "1", "0x7F"}, false, true},
};

// Every key type in every prepare mode on keyset-driven, mixed, dynamic
// and static cursors: the first rowset comes back whole (values,
// SQL_ROW_SUCCESS); SQLSetPos(SQL_UPDATE) of row 2 and
// SQLSetPos(SQL_DELETE) of row 3 change exactly those rows, as another
// statement sees; the next fetch shows both. A static cursor that reads
// its single-precision key as text (every prepare mode but Full), or its
// BIT key as bytes (every mode), can name no row by it: it comes back
// read-only (01S02).
TEST_P(CursorKeys, EveryKeyTypeFindsItsRowsInEveryPrepareMode) {
  for (const char *mode : kPrepareModes) {
    SCOPED_TRACE(std::string("mode '") + mode + "'");
    db_.Close();
    Connect(mode);
    for (const KeyType &k : kKeyTypes) {
      SCOPED_TRACE(k.name);
      for (const CursorKind &c : kCursors) {
        SCOPED_TRACE(c.name);
        const bool binary_rows = std::string(mode) == "PREPAREMODE=Full";
        ChangeRowsByKey(
            k, c,
            c.type == SQL_CURSOR_STATIC && ((k.text_inexact && !binary_rows) || k.bytes_inexact));
      }
    }
  }
}

void CursorKeys::ChangeRowsByKey(const KeyType &k, const CursorKind &c, bool read_only) {
  std::string rows;
  for (size_t i = 0; i < k.values.size(); i++)
    rows += (i ? ", (" : "VALUES (") + k.values[i] + ", " + std::to_string(i + 1) + ")";
  ASSERT_EQ(Fill(k.name, "(k " + std::string(k.column) + " PRIMARY KEY, v INT NOT NULL)", rows),
            "");
  const std::string t = T(k.name);
  SQLHSTMT s = Cursor(c, SQL_CONCUR_VALUES);
  Rows r(s, k.values.size(), 2);
  const SQLRETURN rc = Session::Exec(s, "SELECT k, v FROM " + t + " ORDER BY v");
  ASSERT_EQ(rc, read_only ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  if (read_only) {
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "01S02");
    EXPECT_EQ(Attr(s, SQL_ATTR_CONCURRENCY), SQLULEN(SQL_CONCUR_READ_ONLY));
  }
  ASSERT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE), c.type);
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  EXPECT_EQ(r.Text(), "1 2 3 4 5");
  if (read_only) {
    ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
    return;
  }
  r.v[1] = 20;
  ASSERT_EQ(SQLSetPos(s, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  EXPECT_EQ(r.status[1], SQL_ROW_UPDATED);
  ASSERT_EQ(SQLSetPos(s, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  EXPECT_EQ(r.status[2], SQL_ROW_DELETED);
  EXPECT_EQ(db_.Value("SELECT GROUP_CONCAT(v ORDER BY v) FROM " + t), "1,4,5,20");
  // A keyset-driven cursor reads its rows by the keys it holds; mixed and
  // dynamic ones find their first rowset anew (a static one shows its
  // cache). Keyset-driven and mixed ones tell the row changed since it
  // was fetched.
  if (c.type != SQL_CURSOR_STATIC) {
    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    const char *expected = c.type == SQL_CURSOR_DYNAMIC ? "1 4 5 20"
                           : c.keyset_size == 0         ? "1 20!2 d 4 5"
                                                        : "1 4 5 20!2";
    EXPECT_EQ(r.Text(), expected);
  }
  ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
}

// Another connection's changes seen through keys of every type in every
// prepare mode, under concurrency by values (the values kept tell the
// changes) and by row versions (the versions kept, named by the keys'
// digests): rowsets of two over the five rows, a mixed cursor's windows of
// two keys. Rows another connection updated while the cursor was at the
// end come back changed when it goes back rowset by rowset (a mixed cursor
// reads its windows again backwards), told by keyset-driven and mixed
// cursors, and by a dynamic one under row versions; a refresh after
// another update and a delete shows both; SQLSetPos(SQL_UPDATE) of the
// row then changes it, with no complaint about a change it has seen.
TEST_P(CursorKeys, OtherConnectionsChangesAreSeenByEveryKeyType) {
  root_sql(kVersionTable);
  ASSERT_EQ(other_.Open(GetParam(), "NRSSL=YES"), "");
  // The rows of each key type are made once; every cursor starts from a
  // copy.
  for (const KeyType &k : kKeyTypes) {
    std::string rows;
    for (size_t i = 0; i < k.values.size(); i++)
      rows += (i ? ", (" : "VALUES (") + k.values[i] + ", " + std::to_string(i + 1) + ", " +
              std::to_string(i + 1) + ")";
    // v changes, o keeps the order.
    ASSERT_EQ(
        Fill(std::string(k.name) + "_rows",
             "(k " + std::string(k.column) + " PRIMARY KEY, v INT NOT NULL, o INT NOT NULL)", rows),
        "");
    const std::string t = T(std::string(k.name) + "_seen");
    ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t + " LIKE " +
                       T(std::string(k.name) + "_rows")),
              "");
  }
  for (const char *mode : kPrepareModes) {
    SCOPED_TRACE(std::string("mode '") + mode + "'");
    db_.Close();
    Connect(mode);
    for (const KeyType &k : kKeyTypes) {
      SCOPED_TRACE(k.name);
      for (const CursorKind &kind : kCursors) {
        if (kind.type == SQL_CURSOR_STATIC) continue;
        const CursorKind c{kind.name, kind.type, kind.keyset_size ? 2u : 0u};
        for (SQLULEN concurrency : {SQL_CONCUR_VALUES, SQL_CONCUR_ROWVER}) {
          SCOPED_TRACE(std::string(c.name) + " " + std::to_string(concurrency));
          SeeOtherChanges(k, c, concurrency);
        }
      }
    }
  }
}

void CursorKeys::SeeOtherChanges(const KeyType &k, const CursorKind &c, SQLULEN concurrency) {
  const std::string t = T(std::string(k.name) + "_seen");
  for (const std::string &sql : {"DELETE FROM " + t, "INSERT INTO " + t + " SELECT * FROM " +
                                                         T(std::string(k.name) + "_rows")})
    ASSERT_EQ(other_.ExecAfterClose(sql), SQL_SUCCESS) << other_.State();
  SQLHSTMT s = Cursor(c, concurrency);
  Rows r(s, 2, 2);
  ASSERT_EQ(Session::Exec(s, "SELECT k, v, o FROM " + t + " ORDER BY o"), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  ASSERT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE), c.type);
  ASSERT_EQ(Attr(s, SQL_ATTR_CONCURRENCY), concurrency);
  auto fetch = [&](SQLSMALLINT how) {
    EXPECT_EQ(SQLFetchScroll(s, how, 0), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
    return r.Text();
  };
  auto other = [&](const std::string &change) {
    EXPECT_EQ(other_.ExecAfterClose(change), SQL_SUCCESS) << other_.State();
  };
  EXPECT_EQ(fetch(SQL_FETCH_FIRST), "1 2");
  EXPECT_EQ(fetch(SQL_FETCH_NEXT), "3 4");
  EXPECT_EQ(fetch(SQL_FETCH_NEXT), "5");
  other("UPDATE " + t + " SET v = 101 WHERE o = 1");
  other("UPDATE " + t + " SET v = 104 WHERE o = 4");
  // A dynamic cursor tells a change by the row versions it keeps.
  const bool tells = c.type == SQL_CURSOR_KEYSET_DRIVEN || concurrency == SQL_CONCUR_ROWVER;
  // Back by rowsets: a mixed cursor reads its windows again backwards.
  EXPECT_EQ(fetch(SQL_FETCH_PRIOR), tells ? "3 104!2" : "3 104");
  EXPECT_EQ(fetch(SQL_FETCH_PRIOR), tells ? "101!2 2" : "101 2");
  other("UPDATE " + t + " SET v = 201 WHERE o = 1");
  other("DELETE FROM " + t + " WHERE o = 2");
  ASSERT_EQ(SQLSetPos(s, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  EXPECT_EQ(r.Text(), tells ? "201!2 d" : "201 d");
  r.v[0] = 301;
  ASSERT_EQ(SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
      << first_diag(SQL_HANDLE_STMT, s).text;
  EXPECT_EQ(db_.Value("SELECT GROUP_CONCAT(v ORDER BY o) FROM " + t), "301,3,104,5");
  ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
}

// Tables with a unique index over nullable columns, two of whose rows hold
// NULL there, on keyset-driven, mixed and dynamic cursors: with a key that
// cannot be NULL beside it (a primary key, a unique index) the cursor keeps
// its type, every row comes back with its values and SQL_ROW_SUCCESS, and
// SQLSetPos(SQL_UPDATE) of a row whose unique column is NULL changes that
// row alone; a table whose only unique index is nullable (one column or
// two) has no key: the cursor comes back static and read-only with 01S02,
// and its rows are all there.
TEST_P(CursorKeys, AUniqueIndexOverNullableColumnsIsNoKey) {
  struct Table {
    const char *what;
    const char *columns;
    bool keyed;
  } tables[] = {
      {"primary key", "(id INT PRIMARY KEY, code VARCHAR(5) NULL UNIQUE, v INT NOT NULL)", true},
      {"nullable unique only", "(id INT NOT NULL, code VARCHAR(5) NULL UNIQUE, v INT NOT NULL)",
       false},
      {"composite nullable unique only",
       "(id INT NOT NULL, code VARCHAR(5) NULL, v INT NOT NULL, UNIQUE KEY (code, v))", false},
      {"composite, a unique index that cannot be NULL beside it",
       "(code VARCHAR(5) NULL, id INT NOT NULL, v INT NOT NULL, UNIQUE KEY (code, v), "
       "UNIQUE KEY (id, v))",
       true},
  };
  Connect("");
  for (const Table &t : tables) {
    SCOPED_TRACE(t.what);
    for (const CursorKind &c : kCursors) {
      SCOPED_TRACE(c.name);
      // (NULL, 10) twice: a unique index lets both rows hold it.
      const std::string kind = "nul" + std::to_string(&t - tables);
      ASSERT_EQ(
          Fill(kind, t.columns, "(id, code, v) VALUES (1, NULL, 10), (2, 'b', 20), (3, NULL, 10)"),
          "");
      const std::string name = T(kind);
      SQLHSTMT s = Cursor(c, SQL_CONCUR_VALUES);
      Rows r(s, 3, 3);
      const SQLRETURN rc = Session::Exec(s, "SELECT id, code, v FROM " + name + " ORDER BY id");
      if (t.keyed) {
        ASSERT_EQ(rc, SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
        EXPECT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE), c.type);
        EXPECT_EQ(Attr(s, SQL_ATTR_CONCURRENCY), SQLULEN(SQL_CONCUR_VALUES));
      } else {
        ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO) << first_diag(SQL_HANDLE_STMT, s).text;
        EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "01S02");
        EXPECT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE), SQLULEN(SQL_CURSOR_STATIC));
        EXPECT_EQ(Attr(s, SQL_ATTR_CONCURRENCY), SQLULEN(SQL_CONCUR_READ_ONLY));
      }
      char codes[3][8] = {};
      SQLLEN code_lens[3] = {};
      ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, codes, sizeof codes[0], code_lens), SQL_SUCCESS);
      ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s).text;
      EXPECT_EQ(r.Text(), "10 20 10");
      std::string got;
      for (int i = 0; i < 3; i++)
        got += (i ? "," : "") + std::string(code_lens[i] == SQL_NULL_DATA ? "NULL" : codes[i]);
      EXPECT_EQ(got, "NULL,b,NULL");
      if (t.keyed) {
        // Row 3 alone, though row 1 holds the same NULL code and value.
        ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
        r.v[2] = 30;
        ASSERT_EQ(SQLSetPos(s, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
            << first_diag(SQL_HANDLE_STMT, s).text;
        EXPECT_EQ(db_.Value("SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM " + name),
                  "1:10,2:20,3:30");
      }
      ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
    }
  }
}

// A BIT(8) primary key that the statement orders by but does not select,
// in the default and the Full prepare mode, on keyset-driven, mixed and
// dynamic cursors read by rowsets of two: every row is found, in the
// key's order, forward and back; SQLSetPos(SQL_UPDATE) of the second row
// and SQLSetPos(SQL_DELETE) of the first reach exactly the rows with those
// bits.
TEST_P(CursorKeys, BitKeysOrderTheRowsAndNameThem) {
  for (const char *mode : {"", "PREPAREMODE=Full"}) {
    SCOPED_TRACE(std::string("mode '") + mode + "'");
    db_.Close();
    Connect(mode);
    for (const CursorKind &kind : kCursors) {
      if (kind.type == SQL_CURSOR_STATIC) continue;
      const CursorKind c{kind.name, kind.type, kind.keyset_size ? 2u : 0u};
      SCOPED_TRACE(c.name);
      ASSERT_EQ(Fill("bits", "(id BIT(8) PRIMARY KEY, n INT)",
                     "VALUES (b'00000100', 4), (1, 1), (b'00000011', 3), (2, 2)"),
                "");
      const std::string t = T("bits");
      SQLHSTMT s = Cursor(c, SQL_CONCUR_VALUES);
      Rows r(s, 2, 1);
      ASSERT_EQ(Session::Exec(s, "SELECT n FROM " + t + " ORDER BY id"), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s).text;
      ASSERT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE), c.type);
      auto fetch = [&](SQLSMALLINT how) {
        EXPECT_EQ(SQLFetchScroll(s, how, 0), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
        return r.Text();
      };
      EXPECT_EQ(fetch(SQL_FETCH_FIRST), "1 2");
      EXPECT_EQ(fetch(SQL_FETCH_NEXT), "3 4");
      EXPECT_EQ(fetch(SQL_FETCH_PRIOR), "1 2");
      r.v[1] = 20;
      ASSERT_EQ(SQLSetPos(s, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s).text;
      EXPECT_EQ(r.status[1], SQL_ROW_UPDATED);
      ASSERT_EQ(SQLSetPos(s, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s).text;
      EXPECT_EQ(r.status[0], SQL_ROW_DELETED);
      EXPECT_EQ(db_.Value("SELECT GROUP_CONCAT(id + 0, ':', n ORDER BY id) FROM " + t),
                "2:20,3:3,4:4");
      ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
    }
  }
}

// A statement ordered by a BIT(8) column that is no key, rising and
// falling, in the default and the Full prepare mode, on keyset-driven,
// mixed and dynamic cursors read by rowsets of two: the rows come in the
// column's order (ties by the key, NULL first when rising), forward, back
// and from the end, as the server orders them.
TEST_P(CursorKeys, ANonKeyBitColumnOrdersTheRows) {
  for (const char *mode : {"", "PREPAREMODE=Full"}) {
    SCOPED_TRACE(std::string("mode '") + mode + "'");
    db_.Close();
    Connect(mode);
    for (const CursorKind &kind : kCursors) {
      if (kind.type == SQL_CURSOR_STATIC) continue;
      const CursorKind c{kind.name, kind.type, kind.keyset_size ? 2u : 0u};
      for (const char *order : {"b, id", "b DESC, id"}) {
        SCOPED_TRACE(std::string(c.name) + ", ORDER BY " + order);
        ASSERT_EQ(Fill("bitorder", "(id INT PRIMARY KEY, b BIT(8))",
                       "VALUES (1, 5), (2, 1), (3, NULL), (4, 200), (5, 1), (6, 128)"),
                  "");
        const std::string t = T("bitorder");
        const std::string sql = "SELECT id FROM " + t + " ORDER BY " + order;
        SQLHSTMT s = Cursor(c, SQL_CONCUR_READ_ONLY);
        Rows r(s, 2, 1);
        ASSERT_EQ(Session::Exec(s, sql), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
        ASSERT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE), c.type);
        auto fetch = [&](SQLSMALLINT how) {
          const SQLRETURN rc = SQLFetchScroll(s, how, 0);
          EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_NO_DATA)
              << first_diag(SQL_HANDLE_STMT, s).text;
          return rc == SQL_NO_DATA ? std::string("no data") : r.Text();
        };
        // The server's own order, in pairs.
        const std::string all = db_.Value(std::string("SELECT GROUP_CONCAT(id ORDER BY ") + order +
                                          " SEPARATOR ' ') FROM " + t);
        ASSERT_EQ(all, std::string(order) == "b, id" ? "3 2 5 1 6 4" : "4 6 1 2 5 3");
        const std::string first = all.substr(0, 3), second = all.substr(4, 3),
                          third = all.substr(8, 3);
        EXPECT_EQ(fetch(SQL_FETCH_FIRST), first);
        EXPECT_EQ(fetch(SQL_FETCH_NEXT), second);
        EXPECT_EQ(fetch(SQL_FETCH_NEXT), third);
        EXPECT_EQ(fetch(SQL_FETCH_NEXT), "no data");
        EXPECT_EQ(fetch(SQL_FETCH_PRIOR), third);
        EXPECT_EQ(fetch(SQL_FETCH_PRIOR), second);
        EXPECT_EQ(fetch(SQL_FETCH_LAST), third);
        ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
      }
    }
  }
}

// A temporary table of the session, over every cursor type and
// concurrency (the connection in autocommit, where lock concurrency
// becomes concurrency by values with 01S02, and in manual commit): its
// keys are found as the server shows them to the session, the statement
// runs, every row is fetched, and an updatable cursor's
// SQLSetPos(SQL_UPDATE) changes the row it names. A temporary table
// without a key, or whose only unique index may hold NULL, gives a static
// read-only cursor (01S02) with every row. Never a general error.
TEST_P(CursorKeys, TemporaryTablesInEveryCursorAndConcurrency) {
  root_sql(kVersionTable);
  struct Shape {
    const char *name;
    const char *columns;
    bool keyed;
  } shapes[] = {
      {"primary key", "(id INT PRIMARY KEY, v INT NOT NULL)", true},
      {"unique index, not NULL", "(id INT NOT NULL, v INT NOT NULL, UNIQUE KEY (id))", true},
      {"unique index over a nullable column", "(id INT NULL, v INT NOT NULL, UNIQUE KEY (id))",
       false},
      {"no key", "(id INT NOT NULL, v INT NOT NULL)", false},
  };
  const CursorKind kForward = {"forward-only", SQL_CURSOR_FORWARD_ONLY, 0};
  const SQLULEN concurrencies[] = {SQL_CONCUR_READ_ONLY, SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER,
                                   SQL_CONCUR_VALUES};
  const std::string tt = "kortest.ck_temp_" + GetParam().name + "_" + std::to_string(getpid());
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual commit" : "autocommit");
    db_.Close();
    Connect("");
    if (manual) {
      ASSERT_EQ(SQLSetConnectAttr(db_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
                SQL_SUCCESS);
    }
    for (const Shape &shape : shapes) {
      SCOPED_TRACE(shape.name);
      ASSERT_EQ(db_.ExecAfterClose("DROP TEMPORARY TABLE IF EXISTS " + tt), SQL_SUCCESS);
      ASSERT_EQ(db_.ExecAfterClose("CREATE TEMPORARY TABLE " + tt + " " + shape.columns),
                SQL_SUCCESS)
          << db_.Diag();
      ASSERT_EQ(
          db_.ExecAfterClose("INSERT INTO " + tt + " VALUES (1, 10), (2, 20), (3, 30), (4, 40)"),
          SQL_SUCCESS)
          << db_.Diag();
      for (const CursorKind &c : {kForward, kCursors[0], kCursors[1], kCursors[2], kCursors[3]}) {
        for (SQLULEN concurrency : concurrencies) {
          if (c.type == SQL_CURSOR_FORWARD_ONLY && concurrency != SQL_CONCUR_READ_ONLY) continue;
          SCOPED_TRACE(std::string(c.name) + ", concurrency " + std::to_string(concurrency));
          SQLHSTMT s = Cursor(c, concurrency);
          Rows r(s, 4, 2);
          const SQLRETURN rc = Session::Exec(s, "SELECT id, v FROM " + tt + " ORDER BY id");
          ASSERT_TRUE(SQL_SUCCEEDED(rc)) << first_diag(SQL_HANDLE_STMT, s);
          // What the cursor became: downgraded without a key (unless it
          // reads only), a static one under row versions always (it keeps
          // none); lock concurrency under autocommit compares values.
          const bool is_static = c.type == SQL_CURSOR_STATIC;
          const bool needs_keys = c.type != SQL_CURSOR_FORWARD_ONLY &&
                                  !(is_static && concurrency == SQL_CONCUR_READ_ONLY);
          const bool downgraded =
              (needs_keys && !shape.keyed) || (is_static && concurrency == SQL_CONCUR_ROWVER);
          const bool compares = !manual && concurrency == SQL_CONCUR_LOCK && !downgraded;
          EXPECT_EQ(rc, downgraded || compares ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
          if (rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "01S02");
          }
          EXPECT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE),
                    downgraded ? SQLULEN(SQL_CURSOR_STATIC) : c.type);
          const SQLULEN now = downgraded ? SQL_CONCUR_READ_ONLY
                              : compares ? SQL_CONCUR_VALUES
                                         : concurrency;
          EXPECT_EQ(Attr(s, SQL_ATTR_CONCURRENCY), now);
          ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS)
              << first_diag(SQL_HANDLE_STMT, s);
          EXPECT_EQ(r.Text(), "10 20 30 40");
          if (now != SQL_CONCUR_READ_ONLY) {
            r.v[1] += 1;
            ASSERT_EQ(SQLSetPos(s, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
                << first_diag(SQL_HANDLE_STMT, s);
            EXPECT_EQ(r.status[1], SQL_ROW_UPDATED);
          }
          ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
          const std::string want =
              now != SQL_CONCUR_READ_ONLY ? "1:10,2:21,3:30,4:40" : "1:10,2:20,3:30,4:40";
          EXPECT_EQ(db_.Value("SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM " + tt), want);
          ASSERT_EQ(db_.ExecAfterClose("UPDATE " + tt + " SET v = 20 WHERE id = 2"), SQL_SUCCESS);
        }
      }
    }
  }
}

// A temporary table that hides a base table of the same name: the cursors
// of the session read and change the temporary table by its own key (n, a
// column the base table does not have; the base table's key is v, and its
// other column repeats), the base table is left alone; once the temporary
// table is dropped the same SELECT reaches the base table by its key again.
TEST_P(CursorKeys, ATemporaryTableHidingABaseTableIsKeyedByItsOwnKey) {
  const std::string t = T("hidden");
  ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                     " (id INT NOT NULL, v INT PRIMARY KEY); INSERT INTO " + t +
                     " VALUES (7, 70), (7, 71)"),
            "");
  Connect("");
  const std::string select = "SELECT * FROM " + t + " ORDER BY v";
  // A cursor of the kind on the SELECT: its rows' v, then SQLSetPos sets
  // the first row's v to `v`.
  auto change_first = [&](const CursorKind &c, SQLINTEGER v) {
    SQLHSTMT s = Cursor(c, SQL_CONCUR_VALUES);
    Rows r(s, 2, 2);
    EXPECT_EQ(Session::Exec(s, select), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE), c.type);
    EXPECT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    const std::string read = r.Text();
    r.v[0] = v;
    EXPECT_EQ(SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(r.status[0], SQL_ROW_UPDATED);
    EXPECT_EQ(db_.FreeKept(s), SQL_SUCCESS);
    return read;
  };
  const std::string base = "SELECT GROUP_CONCAT(id, ':', v ORDER BY v) FROM " + t;
  for (const CursorKind &c : kCursors) {
    SCOPED_TRACE(c.name);
    // The base table, its key v found (and kept by the connection).
    EXPECT_EQ(change_first(c, 69), "70 71");
    EXPECT_EQ(root_sql(base), "7:69,7:71");
    ASSERT_EQ(root_sql("UPDATE " + t + " SET v = 70 WHERE v = 69"), "");
    ASSERT_EQ(
        db_.ExecAfterClose("CREATE TEMPORARY TABLE " + t + " (n INT PRIMARY KEY, v INT NOT NULL)"),
        SQL_SUCCESS)
        << db_.Diag();
    ASSERT_EQ(db_.ExecAfterClose("INSERT INTO " + t + " VALUES (1, 10), (2, 20)"), SQL_SUCCESS);
    EXPECT_EQ(change_first(c, 11), "10 20");
    EXPECT_EQ(db_.Value("SELECT GROUP_CONCAT(n, ':', v ORDER BY n) FROM " + t), "1:11,2:20");
    EXPECT_EQ(root_sql(base), "7:70,7:71");
    ASSERT_EQ(db_.ExecAfterClose("DROP TEMPORARY TABLE " + t), SQL_SUCCESS);
    EXPECT_EQ(change_first(c, 69), "70 71");
    EXPECT_EQ(root_sql(base), "7:69,7:71");
    ASSERT_EQ(root_sql("UPDATE " + t + " SET v = 70 WHERE v = 69"), "");
  }
}

// A statement as applications tag and name them: comments (the server's
// three forms, before the statement, between its items, at its end), a
// comment whose content the server runs, back-quoted names that hold a dot,
// a colon, an "@" or a doubled back-quote (a table, a column, an alias). On
// a keyset-driven and a dynamic cursor with concurrency by values each is
// analysed as the server reads it: no downgrade, the rows the server
// selects, and SQLSetPos(SQL_UPDATE) of the first row changes that row.
TEST_P(CursorKeys, CommentsAndBackQuotedNamesKeepTheCursorUpdatable) {
  struct Form {
    const char *name;
    const char *table;  // the table's name in kortest, %n its suffix
    const char *key;    // the key column and the column changed
    const char *value;
    const char *select;  // %t the table
    const char *rows;    // keys fetched
  };
  const Form forms[] = {
      {"comment at the end", "ck_cm_%n", "k", "v", "SELECT k, v FROM %t ORDER BY k /* x */",
       "1 2 3"},
      {"dashes at the end", "ck_cm_%n", "k", "v", "SELECT k, v FROM %t ORDER BY k -- x", "1 2 3"},
      {"dashes ending the text", "ck_cm_%n", "k", "v", "SELECT k, v FROM %t ORDER BY k --",
       "1 2 3"},
      {"hash at the end", "ck_cm_%n", "k", "v", "SELECT k, v FROM %t ORDER BY k # x", "1 2 3"},
      {"comment first", "ck_cm_%n", "k", "v", "/* app:list */ SELECT k, v FROM %t ORDER BY k",
       "1 2 3"},
      {"comments between items", "ck_cm_%n", "k", "v",
       "SELECT k, -- the key\n v # the value\n FROM/**/%t/* t */ORDER BY k", "1 2 3"},
      {"content the server runs", "ck_cm_%n", "k", "v",
       "SELECT k, v FROM %t /*! WHERE k > 1 */ ORDER BY k", "2 3"},
      {"a clause the server runs, no blank", "ck_cm_%n", "k", "v",
       "SELECT k, v FROM %t /*!WHERE k >= 2 */ ORDER BY k", "2 3"},
      {"a clause the server runs, no blank either side", "ck_cm_%n", "k", "v",
       "SELECT k, v FROM %t/*!WHERE k >= 2*/ORDER BY k", "2 3"},
      {"SQL_NO_CACHE the server runs", "ck_cm_%n", "k", "v",
       "SELECT /*! SQL_NO_CACHE */ k, v FROM %t ORDER BY k", "1 2 3"},
      {"STRAIGHT_JOIN the server runs", "ck_cm_%n", "k", "v",
       "SELECT /*!STRAIGHT_JOIN*/ k, v FROM %t ORDER BY k", "1 2 3"},
      {"SQL_NO_CACHE the server runs, ordered by number", "ck_cm_%n", "k", "v",
       "SELECT /*! SQL_NO_CACHE */ k, v FROM %t ORDER BY 1", "1 2 3"},
      {"head options written out", "ck_cm_%n", "k", "v",
       "SELECT DISTINCT SQL_NO_CACHE STRAIGHT_JOIN k, v FROM %t WHERE k > 1 ORDER BY k", "2 3"},
      {"table with a dot", "`ck_t.x_%n`", "k", "v", "SELECT k, v FROM %t ORDER BY k", "1 2 3"},
      {"table with a colon", "`ck_t:x_%n`", "k", "v", "SELECT k, v FROM %t ORDER BY k", "1 2 3"},
      {"table with an at sign", "`ck_t@x_%n`", "k", "v", "SELECT k, v FROM %t ORDER BY k", "1 2 3"},
      {"column with a dot", "ck_cd_%n", "`k.y`", "`c.y`",
       "SELECT `k.y`, `c.y` FROM %t ORDER BY `k.y`", "1 2 3"},
      {"doubled back-quotes", "`ck_q``t_%n`", "`k``1`", "`v``.`",
       "SELECT `k``1`, `v``.` FROM %t ORDER BY 1", "1 2 3"},
      {"alias with a dot", "ck_cm_%n", "k", "v",
       "SELECT `a.b`.k, `a.b`.v FROM %t `a.b` ORDER BY `a.b`.k", "1 2 3"},
  };
  Connect("");
  const std::string suffix = GetParam().name + "_" + std::to_string(getpid());
  auto with = [](std::string text, const char *mark, const std::string &what) {
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 2, what);
    return text;
  };
  for (const Form &f : forms) {
    SCOPED_TRACE(f.name);
    const std::string t = "kortest." + with(f.table, "%n", suffix);
    if (std::find(tables_.begin(), tables_.end(), t) == tables_.end()) tables_.push_back(t);
    for (const CursorKind &c : {kCursors[0], kCursors[2]}) {
      SCOPED_TRACE(c.name);
      ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t + " (" + f.key +
                         " INT PRIMARY KEY, " + f.value + " INT NOT NULL); INSERT INTO " + t +
                         " VALUES (1, 10), (2, 20), (3, 30)"),
                "");
      SQLHSTMT s = Cursor(c, SQL_CONCUR_VALUES);
      Rows keys(s, 3, 1);
      SQLINTEGER v[3] = {};
      SQLLEN v_len[3] = {};
      ASSERT_EQ(SQLBindCol(s, 2, SQL_C_SLONG, v, 0, v_len), SQL_SUCCESS);
      ASSERT_EQ(Session::Exec(s, with(f.select, "%t", t)), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s);
      EXPECT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE), c.type);
      EXPECT_EQ(Attr(s, SQL_ATTR_CONCURRENCY), SQLULEN(SQL_CONCUR_VALUES));
      ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s);
      EXPECT_EQ(keys.Text(), f.rows);
      v[0] += 5;
      ASSERT_EQ(SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s);
      EXPECT_EQ(keys.status[0], SQL_ROW_UPDATED);
      ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
      EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(" + std::string(f.key) + ", ':', " + f.value +
                         " ORDER BY 1) FROM " + t),
                std::string(f.rows) == "1 2 3" ? "1:15,2:20,3:30" : "1:10,2:25,3:30");
    }
  }
}

// What the analyser cannot regenerate as the server reads it runs as the
// server runs it, on a static read-only cursor (01S02), never as an error
// the server would not give: a comment the server runs by its version or
// as MariaDB, the options that are more than a way of running the
// statement (SQL_CALC_FOUND_ROWS, DISTINCTROW), an option in a subquery's
// head. A keyset-driven and a dynamic cursor give the server's rows, and
// SQLSetPos(SQL_UPDATE) is refused (HY092), the table left as it was. A
// forward-only statement with a clause in a comment the server runs is
// described before it runs (SQLPrepare, SQLNumResultCols) as the server
// reads it.
TEST_P(CursorKeys, CommentsTheAnalyserCannotRegenerateDowngradeTheCursor) {
  struct Form {
    const char *name;
    const char *select;  // %t the table
    const char *rows;    // keys fetched
  };
  const Form forms[] = {
      {"a clause run by version", "SELECT k, v FROM %t /*!50000 WHERE k >= 2 */ ORDER BY k", "2 3"},
      {"a clause MariaDB runs", "SELECT k, v FROM %t /*M! WHERE k >= 2 */ ORDER BY k", "2 3"},
      {"SQL_CALC_FOUND_ROWS the server runs",
       "SELECT /*!SQL_CALC_FOUND_ROWS*/ k, v FROM %t ORDER BY k", "1 2 3"},
      {"DISTINCTROW", "SELECT DISTINCTROW k, v FROM %t ORDER BY k", "1 2 3"},
      {"an option in a subquery",
       "SELECT k, v FROM %t WHERE k IN (SELECT /*!STRAIGHT_JOIN*/ k FROM %t WHERE k > 1) ORDER "
       "BY k",
       "2 3"},
  };
  Connect("");
  const std::string t = T("cmd");
  auto with_table = [&t](std::string text) {
    for (size_t at; (at = text.find("%t")) != std::string::npos;) text.replace(at, 2, t);
    return text;
  };
  ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                     " (k INT PRIMARY KEY, v INT NOT NULL); INSERT INTO " + t +
                     " VALUES (1, 10), (2, 20), (3, 30)"),
            "");
  for (const Form &f : forms) {
    SCOPED_TRACE(f.name);
    for (const CursorKind &c : {kCursors[0], kCursors[2]}) {
      SCOPED_TRACE(c.name);
      SQLHSTMT s = Cursor(c, SQL_CONCUR_VALUES);
      Rows keys(s, 3, 1);
      SQLINTEGER v[3] = {};
      SQLLEN v_len[3] = {};
      ASSERT_EQ(SQLBindCol(s, 2, SQL_C_SLONG, v, 0, v_len), SQL_SUCCESS);
      ASSERT_EQ(Session::Exec(s, with_table(f.select)), SQL_SUCCESS_WITH_INFO)
          << first_diag(SQL_HANDLE_STMT, s);
      EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "01S02");
      EXPECT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE), SQLULEN(SQL_CURSOR_STATIC));
      EXPECT_EQ(Attr(s, SQL_ATTR_CONCURRENCY), SQLULEN(SQL_CONCUR_READ_ONLY));
      ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s);
      EXPECT_EQ(keys.Text(), f.rows);
      v[0] += 5;
      EXPECT_EQ(SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
      EXPECT_EQ(first_diag(SQL_HANDLE_STMT, s).state, "HY092");
      ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
      EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(k, ':', v ORDER BY k) FROM " + t), "1:10,2:20,3:30");
    }
  }
  const CursorKind forward = {"forward-only", SQL_CURSOR_FORWARD_ONLY, 0};
  for (const char *select : {"SELECT k, v FROM %t /*!WHERE k >= 2 */ ORDER BY k",
                             "SELECT k, v FROM %t /*!WHERE k >= 2 */"}) {
    SCOPED_TRACE(select);
    SQLHSTMT s = Cursor(forward, SQL_CONCUR_READ_ONLY);
    Rows keys(s, 3, 1);
    const std::string text = with_table(select);
    ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)text.c_str(), SQL_NTS), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s);
    SQLSMALLINT n = 0;
    ASSERT_EQ(SQLNumResultCols(s, &n), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(keys.Text(), "2 3");
    ASSERT_EQ(db_.FreeKept(s), SQL_SUCCESS);
  }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLibraries, CursorKeys, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());
