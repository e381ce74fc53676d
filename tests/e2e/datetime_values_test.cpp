// Date and time values as the server holds them, through the driver
// manager, both libraries: text of a TIME span (a sign, hours up to 838)
// and of a date with a zero month or day goes to the server as written,
// from a parameter (narrow and 16-bit text, both prepare modes), from the
// row buffers of SQLSetPos(SQL_UPDATE) that change another column of a row
// holding such a value, and from those of SQLBulkOperations(SQL_ADD); the
// server's sql_mode decides what it stores. Date-time escapes in statement
// text are read by the reader parameters use: a value it takes becomes the
// typed literal of that value, anything else is refused before anything is
// sent (SQLNativeSql, SQLPrepare, SQLExecDirect); escapes the driver does
// not translate reach the server as written.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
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
using kortest::state_of;

const char *const kPrepareModes[] = {"", "PREPAREMODE=None"};

// The server's date modes: one that refuses a date with a zero part (and
// the zero date), and one that takes them.
struct SqlMode {
  const char *name, *value;
};
const SqlMode kStrict = {"strict", "STRICT_TRANS_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE"};
const SqlMode kPermissive = {"permissive", ""};
const SqlMode kSqlModes[] = {kStrict, kPermissive};

// 16-bit text of an ASCII string, terminated.
std::vector<SQLWCHAR> Wide(const std::string &s) {
  std::vector<SQLWCHAR> w(s.begin(), s.end());
  w.push_back(0);
  return w;
}

class DateTimeValues : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  void TearDown() override {
    db_.Close();
    root_sql("DROP TABLE IF EXISTS " + T());
  }
  std::string T() const {
    return "kortest.dtv_" + GetParam().name + "_" + std::to_string(getpid());
  }
  // Connects with the prepare mode and sets the session's date modes.
  void Open(const char *mode, const SqlMode &sql_mode) {
    db_.Close();
    ASSERT_EQ(db_.Open(GetParam(), mode), "");
    ASSERT_EQ(db_.Exec(std::string("SET SESSION sql_mode = '") + sql_mode.value + "'"), SQL_SUCCESS)
        << db_.Diag().text;
  }
  // A column of row k as the server holds it, "none" for no row.
  std::string Stored(const char *column, int k) {
    const std::string v = root_sql("SELECT CONCAT_WS(' ', v, CAST(" + std::string(column) +
                                   " AS CHAR)) FROM " + T() + " WHERE k = " + std::to_string(k));
    return v.empty() ? "none" : v;
  }
  // What a call gave: "v value" as stored, or the SQLSTATE of its refusal.
  std::string Outcome(SQLRETURN rc, SQLHSTMT s, const char *column, int k) {
    if (rc == SQL_SUCCESS) return Stored(column, k);
    if (rc != SQL_ERROR)
      return "rc " + std::to_string(rc) + " " + first_diag(SQL_HANDLE_STMT, s).text;
    return state_of(SQL_HANDLE_STMT, s);
  }

  kortest::Session db_;
};

// The table's row k holding `value` in `column` beside v = 'old', written
// as root under the date modes that take it.
void RootRow(const std::string &t, int k, const char *column, const std::string &value) {
  ASSERT_EQ(root_sql("SET sql_mode = ''; INSERT INTO " + t + " (k, v, " + column + ") VALUES (" +
                     std::to_string(k) + ", 'old', '" + value + "')"),
            "");
}

// Text of TIME spans and of dates with a zero part goes as written, for the
// server's date modes to judge; a span beyond the server's TIME is 22008, a
// day the calendar lacks 22007, text that is no time or date 22018, nothing
// sent. As a parameter (narrow and 16-bit text, both prepare modes), in the
// row buffers of SQLSetPos(SQL_UPDATE) of a row that holds the value, every
// column bound and another one changed (a value the server cannot hold is
// written into the bound buffer of a row that holds another), and in those
// of SQLBulkOperations(SQL_ADD); the table read back.
TEST_P(DateTimeValues, TheServersTimesAndDatesGoAsWritten) {
  struct Case {
    const char *text;
    const char *column;
    bool held;           // a row holding it is read and written back
    const char *stored;  // the column read back (CAST AS CHAR), or the SQLSTATE
    const char *strict;  // the same under the strict date modes, when it differs
  } cases[] = {
      {"100:00:00", "tm", true, "100:00:00.00", nullptr},
      {"838:59:59", "tm", true, "838:59:59.00", nullptr},
      {"-01:00:00", "tm", true, "-01:00:00.00", nullptr},
      {"-01:00:00.25", "tm", true, "-01:00:00.25", nullptr},
      {"-838:59:59", "tm", true, "-838:59:59.00", nullptr},
      {"839:00:00", "tm", false, "22008", nullptr},
      {"-838:59:59.999", "tm", false, "22008", nullptr},
      {"abc", "tm", false, "22018", nullptr},
      {"{t '-01:00:00.25'}", "tm", false, "-01:00:00.25", nullptr},
      {"{t '839:00:00'}", "tm", false, "22008", nullptr},
      {"2020-00-00", "d", true, "2020-00-00", "22007"},
      {"{d '2020-00-00'}", "d", false, "2020-00-00", "22007"},
      {"2020-01-00", "d", true, "2020-01-00", "22007"},
      // The zero date reads as NULL: it goes into a row that holds another.
      {"0000-00-00", "d", false, "0000-00-00", "22007"},
      {"2020-02-30", "d", false, "22007", nullptr},
      {"abc", "d", false, "22018", nullptr},
  };
  ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + T() + "; CREATE TABLE " + T() +
                     " (k INT PRIMARY KEY, v VARCHAR(10), tm TIME(2), d DATE)"),
            "");
  int next = 0;
  for (const char *mode : kPrepareModes) {
    for (const SqlMode &sql_mode : kSqlModes) {
      ASSERT_NO_FATAL_FAILURE(Open(mode, sql_mode));
      for (const Case &c : cases) {
        SCOPED_TRACE(std::string(*mode ? mode : "default mode") + ", " + sql_mode.name + ", " +
                     c.column + " " + c.text);
        const bool time = c.column[0] == 't';
        const std::string stored =
            sql_mode.value == kStrict.value && c.strict ? c.strict : c.stored;
        const bool success = stored.size() > 5;
        auto expect = [&](const std::string &v) { return success ? v + " " + stored : stored; };

        // Parameters: narrow and 16-bit text of the column's SQL type.
        for (bool wide : {false, true}) {
          SCOPED_TRACE(wide ? "16-bit parameter" : "parameter");
          const int k = ++next;
          SQLHSTMT s = db_.KeptStmt();
          std::vector<SQLWCHAR> w = Wide(c.text);
          SQLLEN len = SQL_NTS;
          ASSERT_EQ(
              SQLBindParameter(s, 1, SQL_PARAM_INPUT, wide ? SQL_C_WCHAR : SQL_C_CHAR,
                               time ? SQL_TYPE_TIME : SQL_TYPE_DATE, time ? 11 : 10, time ? 2 : 0,
                               wide ? static_cast<SQLPOINTER>(w.data())
                                    : static_cast<SQLPOINTER>(const_cast<char *>(c.text)),
                               0, &len),
              SQL_SUCCESS);
          const SQLRETURN rc =
              kortest::Session::Exec(s, "INSERT INTO " + T() + " (k, v, " + c.column +
                                            ") VALUES (" + std::to_string(k) + ", 'p', ?)");
          EXPECT_EQ(Outcome(rc, s, c.column, k), expect("p"));
          if (!success) {
            EXPECT_EQ(Stored(c.column, k), "none");
          }
          EXPECT_EQ(db_.FreeKept(s), SQL_SUCCESS);
        }

        // Row buffers: every column bound as text, a keyset-driven cursor
        // that compares values.
        for (bool add : {false, true}) {
          SCOPED_TRACE(add ? "SQLBulkOperations(SQL_ADD)" : "SQLSetPos(SQL_UPDATE)");
          const int k = ++next;
          if (c.held) {
            ASSERT_NO_FATAL_FAILURE(RootRow(T(), k, c.column, c.text));
          } else {
            ASSERT_NO_FATAL_FAILURE(RootRow(T(), k, c.column, time ? "01:00:00" : "2020-01-01"));
          }
          const std::string before = Stored(c.column, k);
          SQLHSTMT s = db_.KeptStmt();
          ASSERT_EQ(
              SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
              SQL_SUCCESS);
          ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
                    SQL_SUCCESS);
          ASSERT_EQ(kortest::Session::Exec(
                        s, "SELECT k, v, tm, d FROM " + T() + " WHERE k = " + std::to_string(k)),
                    SQL_SUCCESS)
              << first_diag(SQL_HANDLE_STMT, s).text;
          SQLINTEGER key = 0;
          char v[16] = "", tm[32] = "", d[32] = "";
          SQLLEN key_len = 0, v_len = 0, tm_len = 0, d_len = 0;
          ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, &key, 0, &key_len), SQL_SUCCESS);
          ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, v, sizeof v, &v_len), SQL_SUCCESS);
          ASSERT_EQ(SQLBindCol(s, 3, SQL_C_CHAR, tm, sizeof tm, &tm_len), SQL_SUCCESS);
          ASSERT_EQ(SQLBindCol(s, 4, SQL_C_CHAR, d, sizeof d, &d_len), SQL_SUCCESS);
          ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS)
              << first_diag(SQL_HANDLE_STMT, s).text;
          char *mine = time ? tm : d;
          SQLLEN *mine_len = time ? &tm_len : &d_len;
          // The row as read holds the value (the server's text of it).
          if (c.held) {
            EXPECT_EQ(std::string("old ") + mine, before);
          }
          if (!c.held || add) {
            std::strcpy(mine, c.text);
            *mine_len = SQL_NTS;
          }
          if (add) {
            key = ++next;
            std::strcpy(v, "a");
            v_len = SQL_NTS;
            const SQLRETURN rc = SQLBulkOperations(s, SQL_ADD);
            EXPECT_EQ(Outcome(rc, s, c.column, key), expect("a"));
            if (!success) {
              EXPECT_EQ(Stored(c.column, key), "none");
            }
          } else {
            std::strcpy(v, "new");
            v_len = SQL_NTS;
            const SQLRETURN rc = SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
            EXPECT_EQ(Outcome(rc, s, c.column, k), expect("new"));
            if (!success) {
              EXPECT_EQ(Stored(c.column, k), before);
            }
          }
          EXPECT_EQ(db_.FreeKept(s), SQL_SUCCESS);
        }
      }
    }
  }
}

// A row holding a span and a date with a zero part, read through a cursor
// that compares values: written back as read (another column changed) it
// is updated; changed by another connection between the read and the
// write, in the span's fraction or the date's day alone, it is not
// overwritten (the row is in error, the other connection's value stays):
// the values compared hold the span and the date as read. Both prepare
// modes.
TEST_P(DateTimeValues, ARowChangedSinceItWasReadKeepsTheOtherChange) {
  struct Case {
    const char *what;
    const char *theirs;  // the other connection's change, or null
  } cases[] = {
      {"unchanged", nullptr},
      {"span changed", "tm = '-01:00:00.5'"},
      {"date changed", "d = '2020-01-00'"},
  };
  for (const char *mode : kPrepareModes) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(*mode ? mode : "default mode") + ", " + c.what);
      ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + T() + "; CREATE TABLE " + T() +
                         " (k INT PRIMARY KEY, v VARCHAR(10), tm TIME(2), d DATE); "
                         "SET sql_mode = ''; INSERT INTO " +
                         T() + " VALUES (1, 'old', '-01:00:00.25', '2020-00-00')"),
                "");
      ASSERT_NO_FATAL_FAILURE(Open(mode, kPermissive));
      SQLHSTMT s = db_.KeptStmt();
      SQLUSMALLINT status = 0;
      ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
      ASSERT_EQ(kortest::Session::Exec(s, "SELECT k, v, tm, d FROM " + T()), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s).text;
      SQLINTEGER key = 0;
      char v[16] = "", tm[32] = "", d[32] = "";
      SQLLEN lens[4] = {};
      ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, &key, 0, &lens[0]), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, v, sizeof v, &lens[1]), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s, 3, SQL_C_CHAR, tm, sizeof tm, &lens[2]), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s, 4, SQL_C_CHAR, d, sizeof d, &lens[3]), SQL_SUCCESS);
      ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_SUCCESS)
          << first_diag(SQL_HANDLE_STMT, s).text;
      EXPECT_STREQ(tm, "-01:00:00.25");
      EXPECT_STREQ(d, "2020-00-00");
      if (c.theirs) {
        ASSERT_EQ(root_sql("SET sql_mode = ''; UPDATE " + T() + " SET " + c.theirs), "");
      }
      const std::string before = root_sql("SELECT CONCAT_WS(' ', v, tm, d) FROM " + T());
      std::strcpy(v, "mine");
      lens[1] = SQL_NTS;
      const SQLRETURN rc = SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
      if (!c.theirs) {
        EXPECT_EQ(rc, SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
        EXPECT_EQ(status, SQL_ROW_UPDATED);
        EXPECT_EQ(root_sql("SELECT CONCAT_WS(' ', v, tm, d) FROM " + T()),
                  "mine -01:00:00.25 2020-00-00");
      } else {
        EXPECT_NE(rc, SQL_SUCCESS);
        EXPECT_EQ(status, SQL_ROW_ERROR);
        EXPECT_EQ(root_sql("SELECT CONCAT_WS(' ', v, tm, d) FROM " + T()), before);
      }
    }
  }
}

// Date-time escapes in statement text: the literal's text is read as the
// text of a parameter of the escape's type is, with the server's ranges
// (blanks inside the quotes ignored; a timestamp's date or time of day, a
// date at midnight and a time of day on the day it runs for a timestamp):
// a value it takes goes as the typed literal of the escape's type (the
// server's date modes judge a date with a zero part); anything else is
// refused with the state such a parameter gets (22018, 22007, 22008), or
// 42000 for a body that is no one literal (braces beside the literal
// too), by SQLNativeSql, SQLPrepare and SQLExecDirect alike, and nothing
// is sent: no field is made up and nothing written beside the literal is
// dropped. Under strict and permissive date modes; the table read back.
TEST_P(DateTimeValues, EscapesAreReadByTheParametersReader) {
  struct Case {
    const char *escape;
    const char *column;
    const char *native;  // the escape translated, or the SQLSTATE of its refusal
    const char *stored;  // read back (CAST AS CHAR), or the SQLSTATE
    const char *strict;  // the same under the strict date modes, when it differs
  } cases[] = {
      {"{d '2020-01-02'}", "d", "DATE '2020-01-02'", "2020-01-02", nullptr},
      {"{ d '2020-1-2' }", "d", "DATE '2020-01-02'", "2020-01-02", nullptr},
      {"{t '13:14:15.25'}", "tm", "TIME '13:14:15.25'", "13:14:15.25", nullptr},
      {"{t '-01:00:00'}", "tm", "TIME '-01:00:00'", "-01:00:00.00", nullptr},
      {"{t '838:59:59.99'}", "tm", "TIME '838:59:59.99'", "838:59:59.99", nullptr},
      {"{ts '2020-01-02 13:14:15.5'}", "dt", "TIMESTAMP '2020-01-02 13:14:15.5'",
       "2020-01-02 13:14:15.500000", nullptr},
      {"{d '2020-00-00'}", "d", "DATE '2020-00-00'", "2020-00-00", "HY000"},
      {"{d '2020-01-00'}", "d", "DATE '2020-01-00'", "2020-01-00", "HY000"},
      {"{d '0000-00-00'}", "d", "DATE '0000-00-00'", "0000-00-00", "HY000"},
      // The literal's text as a parameter's: blanks inside the quotes, other
      // kinds the escape's type takes.
      {"{ts '2020-01-02 03:04:05 '}", "dt", "TIMESTAMP '2020-01-02 03:04:05'",
       "2020-01-02 03:04:05.000000", nullptr},
      {"{d ' 2020-01-02 '}", "d", "DATE '2020-01-02'", "2020-01-02", nullptr},
      {"{t ' 10:20:30 '}", "tm", "TIME '10:20:30'", "10:20:30.00", nullptr},
      {"{d '2020-01-02 00:00:00'}", "d", "DATE '2020-01-02'", "2020-01-02", nullptr},
      {"{t '2020-01-02 13:14:15.5'}", "tm", "TIME '13:14:15.5'", "13:14:15.50", nullptr},
      {"{ts '2020-01-02'}", "dt", "TIMESTAMP '2020-01-02 00:00:00'", "2020-01-02 00:00:00.000000",
       nullptr},
      {"{ts '13:14:15'}", "dt", "TIMESTAMP(CURRENT_DATE, TIME '13:14:15')", "today 13:14:15.000000",
       nullptr},
      // Refused: no literal the escape's type takes, fields beyond their
      // range, a time of day a date would lose.
      {"{d '2020.01.02'}", "d", "22018", "22018", nullptr},
      {"{d '99-01-02'}", "d", "22018", "22018", nullptr},
      {"{d '20200102'}", "d", "22018", "22018", nullptr},
      {"{d ''}", "d", "22018", "22018", nullptr},
      {"{ts '13:14'}", "dt", "22018", "22018", nullptr},
      {"{d '13:14:15'}", "d", "22018", "22018", nullptr},
      {"{t '2020-01-02'}", "tm", "22018", "22018", nullptr},
      {"{d '2020-01-02 13:14:15'}", "d", "22008", "22008", nullptr},
      {"{d '2020-02-30'}", "d", "22007", "22007", nullptr},
      {"{ts '2020-01-02 24:00:00'}", "dt", "22007", "22007", nullptr},
      {"{t '839:00:00'}", "tm", "22008", "22008", nullptr},
      // Refused: a body that is no one literal.
      {"{d '2020-01-02' + INTERVAL 1 DAY}", "d", "42000", "42000", nullptr},
      {"{ts '2020-01-02 13:14:15', 7}", "dt", "42000", "42000", nullptr},
      {"{ts '2020-01-02 13:14:15' UNION SELECT 1}", "dt", "42000", "42000", nullptr},
      {"{d '2020-01-02'{ UNION SELECT 1 }}", "d", "42000", "42000", nullptr},
      {"{d '2020-01-02'{}}", "d", "42000", "42000", nullptr},
      {"{d {} '2020-01-02'}", "d", "42000", "42000", nullptr},
      {"{t '23:59:59'{oj x}}", "tm", "42000", "42000", nullptr},
  };
  ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + T() + "; CREATE TABLE " + T() +
                     " (k INT PRIMARY KEY, v VARCHAR(10), tm TIME(2), d DATE, dt DATETIME(6))"),
            "");
  int k = 0;
  for (const SqlMode &sql_mode : kSqlModes) {
    ASSERT_NO_FATAL_FAILURE(Open("", sql_mode));
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(sql_mode.name) + ", " + c.escape);
      const bool refused = std::strlen(c.native) == 5;
      // SQLNativeSql.
      const std::string select = std::string("SELECT ") + c.escape;
      char native[256] = "";
      SQLINTEGER len = 0;
      const SQLRETURN n = SQLNativeSql(db_.dbc, (SQLCHAR *)select.c_str(), SQL_NTS,
                                       (SQLCHAR *)native, sizeof native, &len);
      if (refused) {
        EXPECT_EQ(n, SQL_ERROR);
        EXPECT_EQ(state_of(SQL_HANDLE_DBC, db_.dbc), c.native);
      } else {
        EXPECT_EQ(n, SQL_SUCCESS) << first_diag(SQL_HANDLE_DBC, db_.dbc).text;
        EXPECT_EQ(std::string(native), std::string("SELECT ") + c.native);
      }
      // SQLPrepare refuses what SQLNativeSql refuses.
      const std::string insert = "INSERT INTO " + T() + " (k, v, " + c.column + ") VALUES (" +
                                 std::to_string(++k) + ", 'e', " + c.escape + ")";
      SQLHSTMT s = db_.KeptStmt();
      const SQLRETURN p = SQLPrepare(s, (SQLCHAR *)insert.c_str(), SQL_NTS);
      if (refused) {
        EXPECT_EQ(p, SQL_ERROR);
        EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), c.native);
      } else {
        EXPECT_EQ(p, SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
      }
      EXPECT_EQ(db_.FreeKept(s), SQL_SUCCESS);
      // SQLExecDirect, the row read back.
      std::string stored = sql_mode.value == kStrict.value && c.strict ? c.strict : c.stored;
      const std::string today = kortest::local_date();
      s = db_.KeptStmt();
      const SQLRETURN rc = kortest::Session::Exec(s, insert);
      if (stored.size() == 5) {
        EXPECT_EQ(rc, SQL_ERROR);
        const kortest::Diag d = first_diag(SQL_HANDLE_STMT, s);
        EXPECT_EQ(d.state, stored) << d.text;
        // The driver's own refusal has no server error number.
        if (refused) {
          EXPECT_EQ(d.native, 0) << d.text;
        }
        EXPECT_EQ(Stored(c.column, k), "none");
      } else {
        EXPECT_EQ(rc, SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
        // A time of day on the day the statement ran.
        if (stored.rfind("today", 0) == 0) {
          if (kortest::local_date() != today) continue;  // midnight passed
          stored.replace(0, 5, today);
        }
        EXPECT_EQ(Stored(c.column, k), "e " + stored);
      }
      EXPECT_EQ(db_.FreeKept(s), SQL_SUCCESS);
    }
  }
}

// An escape of a keyword the driver does not translate, a form it cannot
// translate and an escape left open reach the server as the application
// wrote them (their own escapes translated, their markers parameters), and
// SQLNativeSql shows them so: the server reads "{identifier expr}" as expr
// or refuses the text; nothing is cut. Both prepare modes.
TEST_P(DateTimeValues, EscapesTheDriverDoesNotTranslateGoAsWritten) {
  ASSERT_EQ(
      root_sql("DROP TABLE IF EXISTS " + T() + "; CREATE TABLE " + T() +
               " (k INT PRIMARY KEY, v VARCHAR(10)); INSERT INTO " + T() + " VALUES (1, 'axb')"),
      "");
  const std::string guid = "{guid '12345678-1234-1234-1234-123456789012'}";
  struct Case {
    std::string sql;
    const char *answer;  // the first column of the result, or the SQLSTATE
  } cases[] = {
      {"SELECT {date '2004-03-05'}", "2004-03-05"},
      {"SELECT {xyz 1 + 1}", "2"},
      {"SELECT {xyz {fn ucase('a')}}", "A"},
      {"SELECT " + guid, "12345678-1234-1234-1234-123456789012"},
      // Beside the condition it is no condition: the server refuses it.
      {"SELECT k FROM " + T() + " WHERE v = 'axb' " + guid, "42000"},
      {"SELECT {interval 1}", "42000"},
      {"SELECT k FROM " + T() + " {fn now()", "42000"},
  };
  for (const char *mode : kPrepareModes) {
    ASSERT_NO_FATAL_FAILURE(Open(mode, kPermissive));
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(*mode ? mode : "default mode") + ", " + c.sql);
      char native[256] = "";
      SQLINTEGER len = 0;
      EXPECT_EQ(SQLNativeSql(db_.dbc, (SQLCHAR *)c.sql.c_str(), SQL_NTS, (SQLCHAR *)native,
                             sizeof native, &len),
                SQL_SUCCESS)
          << first_diag(SQL_HANDLE_DBC, db_.dbc).text;
      const std::string shown =
          c.sql.find("{fn ucase") != std::string::npos ? "SELECT {xyz  ucase('a')}" : c.sql;
      EXPECT_EQ(native, shown);
      SQLHSTMT s = db_.KeptStmt();
      const SQLRETURN rc = kortest::Session::Exec(s, c.sql);
      if (std::strlen(c.answer) == 5 && c.answer[0] == '4') {
        EXPECT_EQ(rc, SQL_ERROR);
        const kortest::Diag d = first_diag(SQL_HANDLE_STMT, s);
        EXPECT_EQ(d.state, c.answer) << d.text;
        // The server's refusal.
        EXPECT_EQ(d.native, 1064) << d.text;
      } else {
        ASSERT_EQ(rc, SQL_SUCCESS) << first_diag(SQL_HANDLE_STMT, s).text;
        ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
        char got[64] = "";
        SQLLEN got_len = 0;
        ASSERT_EQ(SQLGetData(s, 1, SQL_C_CHAR, got, sizeof got, &got_len), SQL_SUCCESS);
        EXPECT_STREQ(got, c.answer);
      }
      EXPECT_EQ(db_.FreeKept(s), SQL_SUCCESS);
    }
    // A marker inside such an escape is a parameter.
    SQLHSTMT s = db_.KeptStmt();
    char value[] = "p1";
    SQLLEN value_len = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, value, 0,
                               &value_len),
              SQL_SUCCESS);
    ASSERT_EQ(kortest::Session::Exec(s, "SELECT {xyz ?}"), SQL_SUCCESS)
        << first_diag(SQL_HANDLE_STMT, s).text;
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    char got[16] = "";
    SQLLEN got_len = 0;
    ASSERT_EQ(SQLGetData(s, 1, SQL_C_CHAR, got, sizeof got, &got_len), SQL_SUCCESS);
    EXPECT_STREQ(got, "p1");
    EXPECT_EQ(db_.FreeKept(s), SQL_SUCCESS);
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, DateTimeValues, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
