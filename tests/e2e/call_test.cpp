// Procedure calls with output parameters through unixODBC, both libraries,
// on routines root makes in a database of their own: OUT and INOUT
// parameters and a function's value into buffers of several C types, NULL,
// a procedure's own result sets before its output values, routines looked
// up by their exact names, literal arguments, unknown routines, calls whose
// parameters are all output ones and a procedure and a function of one
// name (by an account that may only execute them, in both prepare modes),
// and the clients (Perl DBI's bind_param_inout, pyodbc's {CALL ...}).
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client_run.h"
#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;
using kortest::state_of;

// The routines the tests call, in a database of their own (the tests run
// in parallel processes: nothing is dropped), made by root.
void create_routines() {
  kortest::setup_odbc_config();
  root_sql("CREATE DATABASE IF NOT EXISTS kor_call");
  root_sql(
      "DELIMITER //\n"
      "CREATE PROCEDURE IF NOT EXISTS kor_call.p_out(IN a INT, OUT b DECIMAL(10,2), INOUT c "
      "VARCHAR(20)) "
      "BEGIN SET b = a * 1.5; SET c = CONCAT(c, '!'); END//\n"
      "CREATE PROCEDURE IF NOT EXISTS kor_call.pXout(x INT) BEGIN SELECT x * 2 AS twice; END//\n"
      "CREATE PROCEDURE IF NOT EXISTS kor_call.p_two(IN n INT, OUT total INT) BEGIN SELECT n AS "
      "first; "
      "SELECT n + 1 AS second; SET total = n * 10; END//\n"
      "CREATE FUNCTION IF NOT EXISTS kor_call.f_add(a INT, b INT) RETURNS INT DETERMINISTIC "
      "RETURN a + b//\n"
      "CREATE FUNCTION IF NOT EXISTS kor_call.f_day(d DATE) RETURNS DATE DETERMINISTIC RETURN d "
      "+ INTERVAL 1 "
      "DAY//\n"
      // Output parameters only; a function without arguments.
      "CREATE PROCEDURE IF NOT EXISTS kor_call.p_outs(OUT a INT, OUT b VARCHAR(10)) "
      "BEGIN SET a = 7; SET b = 'seven'; END//\n"
      "CREATE FUNCTION IF NOT EXISTS kor_call.f_none() RETURNS INT DETERMINISTIC RETURN 42//\n"
      // A procedure and a function of one name, with different parameters.
      "CREATE PROCEDURE IF NOT EXISTS kor_call.twin(OUT o INT) BEGIN SET o = 5; END//\n"
      "CREATE FUNCTION IF NOT EXISTS kor_call.twin(a INT) RETURNS INT DETERMINISTIC "
      "RETURN a + 1//\n"
      "DELIMITER ;");
}

class Call : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { create_routines(); }
  void SetUp() override { ASSERT_EQ(db_.Open(GetParam(), "DATABASE=kor_call"), ""); }
  void TearDown() override { db_.Close(); }
  SQLRETURN Exec(const char *sql) { return SQLExecDirect(s_, (SQLCHAR *)sql, SQL_NTS); }
  std::string State() { return db_.State(); }

  kortest::Session db_;  // the handles below are its own
  SQLHENV &env_ = db_.env;
  SQLHDBC &dbc_ = db_.dbc;
  SQLHSTMT &s_ = db_.stmt;
};

TEST_P(Call, OutAndInoutParametersReachTheirBuffers) {
  SQLINTEGER a = 4;
  double b = 0;
  char c[21] = "hi";
  SQLLEN la = 0, lb = 0, lc = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(s_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &la),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(s_, 2, SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DECIMAL, 10, 2, &b, 0, &lb),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(s_, 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, c,
                             sizeof c, &lc),
            SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(Exec("{call p_out(?, ?, ?)}"))) << State();
  EXPECT_DOUBLE_EQ(b, 6.0);
  EXPECT_STREQ(c, "hi!");
  EXPECT_EQ(lc, 3);
  // Again with other values and a NULL input: NULL comes back.
  SQLFreeStmt(s_, SQL_CLOSE);
  la = SQL_NULL_DATA;
  std::strcpy(c, "x'y");
  lc = SQL_NTS;
  ASSERT_TRUE(SQL_SUCCEEDED(Exec("{call p_out(?, ?, ?)}"))) << State();
  EXPECT_EQ(lb, SQL_NULL_DATA);
  EXPECT_STREQ(c, "x'y!");
  // A literal argument counts: the markers are the second and third.
  SQLFreeStmt(s_, SQL_CLOSE);
  SQLFreeStmt(s_, SQL_RESET_PARAMS);
  std::strcpy(c, "z");
  lc = SQL_NTS;
  SQLBindParameter(s_, 1, SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DECIMAL, 10, 2, &b, 0, &lb);
  SQLBindParameter(s_, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, c, sizeof c, &lc);
  ASSERT_TRUE(SQL_SUCCEEDED(Exec("{call kor_call.p_out(10, ?, ?)}"))) << State();
  EXPECT_DOUBLE_EQ(b, 15.0);
  EXPECT_STREQ(c, "z!");
}

TEST_P(Call, AFunctionsValueComesBackInTheFirstParameter) {
  SQLINTEGER ret = 0, x = 2, y = 40;
  SQLLEN lr = 0, lx = 0, ly = 0;
  SQLBindParameter(s_, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &ret, 0, &lr);
  SQLBindParameter(s_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &x, 0, &lx);
  SQLBindParameter(s_, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &y, 0, &ly);
  ASSERT_TRUE(SQL_SUCCEEDED(Exec("{? = call f_add(?, ?)}"))) << State();
  EXPECT_EQ(ret, 42);
  SQLSMALLINT n = 0;
  EXPECT_EQ(SQLNumParams(s_, &n), SQL_SUCCESS);
  EXPECT_EQ(n, 3);
  // A date in, a date out.
  SQLFreeStmt(s_, SQL_CLOSE);
  SQLFreeStmt(s_, SQL_RESET_PARAMS);
  SQL_DATE_STRUCT in = {2024, 2, 28}, out = {0, 0, 0};
  SQLLEN li = 0, lo = 0;
  SQLBindParameter(s_, 1, SQL_PARAM_OUTPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &out, 0, &lo);
  SQLBindParameter(s_, 2, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &in, 0, &li);
  ASSERT_TRUE(SQL_SUCCEEDED(Exec("{? = call f_day(?)}"))) << State();
  EXPECT_EQ(out.year, 2024);
  EXPECT_EQ(out.month, 2);
  EXPECT_EQ(out.day, 29);
}

TEST_P(Call, ResultSetsFirstThenTheOutputValues) {
  SQLINTEGER n = 3, total = -1;
  SQLLEN ln = 0, lt = 0;
  SQLBindParameter(s_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, &ln);
  SQLBindParameter(s_, 2, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &total, 0, &lt);
  ASSERT_TRUE(SQL_SUCCEEDED(Exec("{call p_two(?, ?)}"))) << State();
  SQLINTEGER v = 0;
  SQLLEN lv = 0;
  ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << State();
  SQLGetData(s_, 1, SQL_C_SLONG, &v, 0, &lv);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(total, -1) << "the output value waits for the last result";
  ASSERT_EQ(SQLMoreResults(s_), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS) << State();
  SQLGetData(s_, 1, SQL_C_SLONG, &v, 0, &lv);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(SQLMoreResults(s_), SQL_NO_DATA) << State();
  EXPECT_EQ(total, 30);
}

TEST_P(Call, RoutinesAreFoundByTheirExactNames) {
  // pXout matches p_out as a pattern; the call must reach p_out's
  // parameters, not pXout's.
  SQLINTEGER x = 5;
  SQLLEN lx = 0;
  SQLBindParameter(s_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &x, 0, &lx);
  ASSERT_TRUE(SQL_SUCCEEDED(Exec("{call pXout(?)}"))) << State();
  SQLINTEGER v = 0;
  SQLLEN lv = 0;
  ASSERT_EQ(SQLFetch(s_), SQL_SUCCESS);
  SQLGetData(s_, 1, SQL_C_SLONG, &v, 0, &lv);
  EXPECT_EQ(v, 10);
  SQLFreeStmt(s_, SQL_CLOSE);
  // A routine that does not exist: the server's answer.
  EXPECT_EQ(Exec("{call no_such_proc(?)}"), SQL_ERROR);
  const std::string text = kortest::first_diag(SQL_HANDLE_STMT, s_).text;
  EXPECT_NE(text.find("does not exist"), std::string::npos) << text;
  // {?=call} of a procedure has no value to return.
  SQLFreeStmt(s_, SQL_RESET_PARAMS);
  EXPECT_EQ(SQLPrepare(s_, (SQLCHAR *)"{? = call pXout(?)}", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(State(), "07002");
}

TEST_P(Call, ParameterArraysWithOutputValuesAreRefused) {
  SQLINTEGER a[2] = {1, 2};
  double b[2] = {0, 0};
  char c[2][8] = {"p", "q"};
  SQLLEN la[2] = {0, 0}, lb[2] = {0, 0}, lc[2] = {SQL_NTS, SQL_NTS};
  SQLSetStmtAttr(s_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)2, 0);
  SQLBindParameter(s_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, a, 0, la);
  SQLBindParameter(s_, 2, SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DECIMAL, 10, 2, b, 0, lb);
  SQLBindParameter(s_, 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, c, 8, lc);
  EXPECT_EQ(Exec("{call p_out(?, ?, ?)}"), SQL_ERROR);
  EXPECT_EQ(State(), "HYC00");
}

// A call without input markers runs once: an array of sets that would each
// want its output values is refused too, not answered for the first set alone.
TEST_P(Call, ParameterArraysOfOutputOnlyCallsAreRefused) {
  SQLINTEGER a[2] = {0, 0};
  SQLLEN la[2] = {0, 0};
  SQLSetStmtAttr(s_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)2, 0);
  SQLBindParameter(s_, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, a, 0, la);
  for (const char *sql : {"{? = call f_none()}", "{? = call f_add(1, 2)}"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(Exec(sql), SQL_ERROR);
    EXPECT_EQ(State(), "HYC00");
    EXPECT_EQ(a[0], 0);
  }
  // One set is a plain call.
  SQLSetStmtAttr(s_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0);
  ASSERT_TRUE(SQL_SUCCEEDED(Exec("{? = call f_add(1, 2)}"))) << State();
  EXPECT_EQ(a[0], 3);
}

TEST_P(Call, PerlBindParamInoutAndPyodbcCalls) {
  std::string out;
  const std::string pl = std::string(KOR_TEST_TMPDIR) + "/call-" + GetParam().name + ".pl";
  FILE *f = std::fopen(pl.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(("use strict; use DBI;\n"
              "my $dbh = DBI->connect('dbi:ODBC:DSN=" +
              GetParam().dsn +
              ";DATABASE=kor_call', undef, undef, {RaiseError => 1, PrintError => 0});\n"
              "my $sth = $dbh->prepare('{call kor_call.p_out(?, ?, ?)}');\n"
              "my ($b, $c) = (undef, 'ab');\n"
              "$sth->bind_param(1, 8);\n"
              "$sth->bind_param_inout(2, \\$b, 20);\n"
              "$sth->bind_param_inout(3, \\$c, 20);\n"
              "$sth->execute;\n"
              "print \"out $b $c\\n\";\n"
              "$dbh->disconnect;\n")
                 .c_str(),
             f);
  std::fclose(f);
  int rc = kortest::run_client("perl " + pl, out);
  std::remove(pl.c_str());
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("out 12.00 ab!"), std::string::npos) << out;

  const std::string py = std::string(KOR_TEST_TMPDIR) + "/call-" + GetParam().name + ".py";
  f = std::fopen(py.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(("import pyodbc\n"
              "c = pyodbc.connect('DSN=" +
              GetParam().dsn +
              ";DATABASE=kor_call')\n"
              "cur = c.cursor()\n"
              "cur.execute('{CALL kor_call.pXout(?)}', 21)\n"
              "print('rows', [tuple(r) for r in cur.fetchall()])\n"
              "c.close()\n")
                 .c_str(),
             f);
  std::fclose(f);
  rc = kortest::run_client("/usr/bin/python3 " + py, out);
  std::remove(py.c_str());
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("rows [(42,)]"), std::string::npos) << out;
}

// pyodbc's fast_executemany and Perl DBI's execute_array (with DBD::ODBC's
// parameter arrays) of a call run every row, in the three prepare modes: an
// array of four stores four rows; one whose second row is a duplicate key
// stores its first row alone and is reported refused.
TEST_P(Call, ClientsRunEveryRowOfACallsArray) {
  const std::string t = "kor_call.ca_clients_" + GetParam().name + "_" + std::to_string(getpid());
  ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                     " (k INT PRIMARY KEY) ENGINE=InnoDB;\nDELIMITER //\nCREATE OR REPLACE "
                     "PROCEDURE " +
                     t + "_w(IN x INT) INSERT INTO " + t + " VALUES (x)//\nDELIMITER ;"),
            "");
  const std::string py = std::string(KOR_TEST_TMPDIR) + "/callarr-" + GetParam().name + ".py";
  FILE *f = std::fopen(py.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(("import pyodbc\n"
              "t = '" +
              t +
              "'\n"
              "for mode in ('', ';PREPAREMODE=Full', ';PREPAREMODE=None'):\n"
              "    for form in ('{CALL ' + t + '_w(?)}', 'CALL ' + t + '_w(?)'):\n"
              "        c = pyodbc.connect('DSN=" +
              GetParam().dsn +
              "' + mode)\n"
              "        cur = c.cursor()\n"
              "        cur.fast_executemany = True\n"
              "        cur.execute('DELETE FROM ' + t)\n"
              "        cur.executemany(form, [(11,), (14,), (12,), (13,)])\n"
              "        c.commit()\n"
              "        cur.execute('SELECT GROUP_CONCAT(k ORDER BY k) FROM ' + t)\n"
              "        print('py', mode, form[0], 'all', cur.fetchone()[0])\n"
              "        cur.execute('DELETE FROM ' + t + ' WHERE k <> 11')\n"
              "        try:\n"
              "            cur.executemany(form, [(21,), (11,), (22,), (23,)])\n"
              "            print('py', mode, form[0], 'stored all')\n"
              "        except pyodbc.Error as e:\n"
              "            print('py', mode, form[0], 'refused', e.args[0])\n"
              "        c.commit()\n"
              "        cur.execute('SELECT GROUP_CONCAT(k ORDER BY k) FROM ' + t)\n"
              "        print('py', mode, form[0], 'kept', cur.fetchone()[0])\n"
              "        c.close()\n")
                 .c_str(),
             f);
  std::fclose(f);
  std::string out;
  int rc = kortest::run_client("/usr/bin/python3 " + py, out);
  std::remove(py.c_str());
  ASSERT_EQ(rc, 0) << out;
  for (const char *mode : {"", ";PREPAREMODE=Full", ";PREPAREMODE=None"}) {
    for (const char *form : {"{", "C"}) {
      const std::string head = std::string("py ") + mode + " " + form + " ";
      EXPECT_NE(out.find(head + "all 11,12,13,14\n"), std::string::npos) << head << "\n" << out;
      EXPECT_NE(out.find(head + "refused 23000\n"), std::string::npos) << head << "\n" << out;
      EXPECT_NE(out.find(head + "kept 11,21\n"), std::string::npos) << head << "\n" << out;
    }
  }

  const std::string pl = std::string(KOR_TEST_TMPDIR) + "/callarr-" + GetParam().name + ".pl";
  f = std::fopen(pl.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(("use strict; use DBI;\n"
              "my $t = '" +
              t +
              "';\n"
              "for my $mode ('', ';PREPAREMODE=Full', ';PREPAREMODE=None') {\n"
              "  my $dbh = DBI->connect('dbi:ODBC:DSN=" +
              GetParam().dsn +
              "' . $mode, undef, undef, {RaiseError => 0, PrintError => 0, AutoCommit => 1, "
              "odbc_array_operations => 1});\n"
              "  $dbh->do(\"DELETE FROM $t\");\n"
              "  my $sth = $dbh->prepare(\"{call ${t}_w(?)}\");\n"
              "  my @st;\n"
              "  my $n = $sth->execute_array({ArrayTupleStatus => \\@st}, [11, 14, 12, 13]);\n"
              "  my $rows = $dbh->selectrow_array(\"SELECT GROUP_CONCAT(k ORDER BY k) FROM $t\");\n"
              "  print \"pl$mode all \", (defined $n ? $n : 'undef'), \" $rows\\n\";\n"
              "  $dbh->do(\"DELETE FROM $t WHERE k <> 11\");\n"
              "  @st = ();\n"
              "  $n = $sth->execute_array({ArrayTupleStatus => \\@st}, [21, 11, 22, 23]);\n"
              "  $rows = $dbh->selectrow_array(\"SELECT GROUP_CONCAT(k ORDER BY k) FROM $t\");\n"
              "  print \"pl$mode failed \", (defined $n ? $n : 'undef'), ' ',\n"
              "    join(',', map { ref $_ ? 'E' . $_->[1] : $_ } @st), \" $rows\\n\";\n"
              "  $dbh->disconnect;\n"
              "}\n")
                 .c_str(),
             f);
  std::fclose(f);
  rc = kortest::run_client("perl " + pl, out);
  std::remove(pl.c_str());
  root_sql("DROP TABLE IF EXISTS " + t + "; DROP PROCEDURE IF EXISTS " + t + "_w");
  ASSERT_EQ(rc, 0) << out;
  for (const char *mode : {"", ";PREPAREMODE=Full", ";PREPAREMODE=None"}) {
    const std::string head = std::string("pl") + mode + " ";
    EXPECT_NE(out.find(head + "all 4 11,12,13,14\n"), std::string::npos) << head << "\n" << out;
    // DBD::ODBC writes -1 for every tuple it read a status of (it knows no
    // row count of a tuple); the error is the execution's.
    EXPECT_NE(out.find(head + "failed undef -1,-1,-1,-1 11,21\n"), std::string::npos)
        << head << "\n"
        << out;
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, Call, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

// Calls by an account that may only execute the routines (root defined
// them), in the default prepare mode and with every statement prepared on
// the server.
class CallWithExecuteAlone : public ::testing::TestWithParam<kortest::LibMode> {
 protected:
  static void SetUpTestSuite() {
    create_routines();
    root_sql("DROP USER IF EXISTS " + Account() + "; CREATE USER " + Account() +
             " IDENTIFIED BY '" + kPassword + "'");
    for (const char *routine :
         {"PROCEDURE kor_call.p_outs", "FUNCTION kor_call.f_none", "FUNCTION kor_call.f_add",
          "PROCEDURE kor_call.twin", "FUNCTION kor_call.twin"}) {
      const std::string out =
          root_sql(std::string("GRANT EXECUTE ON ") + routine + " TO " + Account());
      ASSERT_EQ(out.find("ERROR"), std::string::npos) << out;
    }
  }
  static void TearDownTestSuite() { root_sql("DROP USER IF EXISTS " + Account()); }
  static std::string User() { return "kor_callx_" + std::to_string(getpid()); }
  static std::string Account() { return "'" + User() + "'@'%'"; }
  // The connect-string keywords of the account, its database and the mode.
  static std::string Login() {
    return "DATABASE=kor_call;UID=" + User() + ";PWD=" + kPassword + ";" +
           std::get<1>(GetParam()).extra;
  }
  void SetUp() override { ASSERT_EQ(db_.Open(std::get<0>(GetParam()), Login()), ""); }
  void TearDown() override { db_.Close(); }

  static constexpr const char *kPassword = "kor-callx-pw";
  kortest::Session db_;
};

const kortest::ProtocolMode kPrepareModes[] = {{"default", ""}, {"full", "PREPAREMODE=Full"}};

// Runs a call whose markers are bound in order: "out" an output parameter
// (text), anything else an input value. The output values joined by "|"
// ("NULL" for NULL), or what failed.
std::string run_call(SQLHSTMT s, const char *sql, const std::vector<std::string> &params) {
  char out[4][32];
  SQLLEN ind[4];
  for (size_t i = 0; i < params.size() && i < 4; ++i) {
    const bool output = params[i] == "out";
    std::memset(out[i], 0, sizeof out[i]);
    if (!output) std::snprintf(out[i], sizeof out[i], "%s", params[i].c_str());
    ind[i] = output ? 0 : SQL_NTS;
    if (!SQL_SUCCEEDED(SQLBindParameter(s, SQLUSMALLINT(i + 1),
                                        output ? SQL_PARAM_OUTPUT : SQL_PARAM_INPUT, SQL_C_CHAR,
                                        SQL_VARCHAR, 31, 0, out[i], sizeof out[i], &ind[i])))
      return "bind " + state_of(SQL_HANDLE_STMT, s);
  }
  if (!SQL_SUCCEEDED(SQLPrepare(s, (SQLCHAR *)sql, SQL_NTS)))
    return "prepare " + kortest::first_diag(SQL_HANDLE_STMT, s).text;
  std::string got;
  // Twice: the second execution of the prepared call returns the values
  // again.
  for (int run = 0; run < 2; ++run) {
    for (size_t i = 0; i < params.size(); ++i)
      if (params[i] == "out") std::strcpy(out[i], "unset");
    if (!SQL_SUCCEEDED(SQLExecute(s)))
      return "execute " + kortest::first_diag(SQL_HANDLE_STMT, s).text;
    std::string values;
    for (size_t i = 0; i < params.size(); ++i) {
      if (params[i] != "out") continue;
      values += (values.empty() ? "" : "|") +
                (ind[i] == SQL_NULL_DATA ? std::string("NULL") : std::string(out[i]));
    }
    while (SQLMoreResults(s) == SQL_SUCCESS) {
    }
    SQLFreeStmt(s, SQL_CLOSE);
    if (run > 0 && values != got) return "again: " + values + " after " + got;
    got = values;
  }
  SQLFreeStmt(s, SQL_RESET_PARAMS);
  return got;
}

// A call whose parameters are all output ones, and a function's value
// with no input marker (its arguments literals, or none), return their
// values like the calls that have input markers; {call} of a name that a
// procedure and a function share reaches the procedure, {?=call} the
// function.
TEST_P(CallWithExecuteAlone, OutputOnlyCallsAndRoutinesSharingAName) {
  const struct {
    const char *sql;
    std::vector<std::string> params;
    const char *want;
  } cases[] = {
      {"{call p_outs(?, ?)}", {"out", "out"}, "7|seven"},
      {"{call kor_call.p_outs(?, ?)}", {"out", "out"}, "7|seven"},
      {"{? = call f_none()}", {"out"}, "42"},
      {"{? = call f_add(40, 2)}", {"out"}, "42"},
      {"{?=call kor_call.f_add(1,2)}", {"out"}, "3"},
      {"{? = call f_add(?, 2)}", {"out", "40"}, "42"},
      {"{call twin(?)}", {"out"}, "5"},
      {"{call kor_call.twin(?)}", {"out"}, "5"},
      {"{? = call twin(?)}", {"out", "20"}, "21"},
      {"{? = call kor_call.twin(?)}", {"out", "1"}, "2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(run_call(db_.stmt, c.sql, c.params), c.want);
  }
}

// Perl DBI binds every output parameter with bind_param_inout.
TEST_P(CallWithExecuteAlone, PerlDbiOutputOnlyCalls) {
  const std::string pl = std::string(KOR_TEST_TMPDIR) + "/callx-" + std::get<0>(GetParam()).name +
                         "-" + std::get<1>(GetParam()).name + ".pl";
  std::ofstream(pl) << "use strict; use DBI;\n"
                       "my $dbh = DBI->connect('dbi:ODBC:DSN="
                    << std::get<0>(GetParam()).dsn << ";" << Login()
                    << "', undef, undef, {RaiseError => 1, PrintError => 0});\n"
                       "my ($a, $b, $r, $s) = (undef, undef, undef, undef);\n"
                       "my $sth = $dbh->prepare('{call p_outs(?, ?)}');\n"
                       "$sth->bind_param_inout(1, \\$a, 20);\n"
                       "$sth->bind_param_inout(2, \\$b, 20);\n"
                       "$sth->execute;\n"
                       "$sth = $dbh->prepare('{? = call f_none()}');\n"
                       "$sth->bind_param_inout(1, \\$r, 20);\n"
                       "$sth->execute;\n"
                       "$sth = $dbh->prepare('{? = call f_add(6, 7)}');\n"
                       "$sth->bind_param_inout(1, \\$s, 20);\n"
                       "$sth->execute;\n"
                       "print \"out $a $b $r $s\\n\";\n"
                       "$dbh->disconnect;\n";
  std::string out;
  const int rc = kortest::run_client("perl " + pl, out);
  std::remove(pl.c_str());
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("out 7 seven 42 13\n"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(BothLibrariesBothModes, CallWithExecuteAlone,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kPrepareModes)),
                         kortest::ParamName());

}  // namespace

const kortest::ProtocolMode kCallArrayModes[] = {
    {"default", ""}, {"full", "PREPAREMODE=Full"}, {"none", "PREPAREMODE=None"}};

// Parameter arrays of procedure calls, both libraries, the three prepare
// modes: each form of call (the escape, a CALL written as such, a routine
// that writes, one that also returns a result set, one with an OUT
// parameter, a function's value) with arrays of four sets that all
// succeed, whose set 1, 2 or 4 is refused (a duplicate key), or whose set
// 2 is ignored, under autocommit and manual commit. The calls run once per
// set, in order, up to the first refused set: the statuses, the processed
// count and the row count say exactly that, another connection reads the
// rows of the sets that ran (after the commit), and the session's general
// log holds one CALL per set run. An array of a call with output values is
// refused before anything is sent.
class CallArray : public ::testing::TestWithParam<kortest::LibMode> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::enable_general_log();
  }
  void SetUp() override {
    const std::string t = T();
    ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                       " (k INT PRIMARY KEY) ENGINE=InnoDB; INSERT INTO " + t + " VALUES (3)"),
              "");
    ASSERT_EQ(root_sql("DELIMITER //\n"
                       "CREATE OR REPLACE PROCEDURE " +
                       t + "_w(IN x INT) INSERT INTO " + t +
                       " VALUES (x)//\n"
                       "CREATE OR REPLACE PROCEDURE " +
                       t + "_r(IN x INT) BEGIN INSERT INTO " + t +
                       " VALUES (x); SELECT x AS v; END//\n"
                       "CREATE OR REPLACE PROCEDURE " +
                       t + "_o(IN x INT, OUT y INT) BEGIN INSERT INTO " + t +
                       " VALUES (x); SET y = x; END//\n"
                       "CREATE OR REPLACE FUNCTION " +
                       t +
                       "_f(x INT) RETURNS INT DETERMINISTIC MODIFIES SQL DATA BEGIN "
                       "INSERT INTO " +
                       t + " VALUES (x); RETURN x; END//\nDELIMITER ;"),
              "");
    ASSERT_EQ(db_.Open(std::get<0>(GetParam()), std::get<1>(GetParam()).extra), "");
    session_ = db_.Value("SELECT CONNECTION_ID()");
  }
  void TearDown() override {
    db_.Close();
    const std::string t = T();
    root_sql("DROP TABLE IF EXISTS " + t + "; DROP PROCEDURE IF EXISTS " + t +
             "_w; DROP PROCEDURE IF EXISTS " + t + "_r; DROP PROCEDURE IF EXISTS " + t +
             "_o; DROP FUNCTION IF EXISTS " + t + "_f");
  }
  std::string T() const {
    return "kortest.ca_" + std::get<0>(GetParam()).name + "_" + std::get<1>(GetParam()).name + "_" +
           std::to_string(getpid());
  }
  std::string Rows() const { return root_sql("SELECT GROUP_CONCAT(k ORDER BY k) FROM " + T()); }
  // The CALLs (and SELECTs of the function) the session sent since the
  // last look.
  std::vector<std::string> Calls() {
    std::istringstream lines(kortest::session_queries(session_));
    std::vector<std::string> all, calls;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    for (size_t i = seen_; i < all.size(); ++i)
      if (all[i].rfind("CALL ", 0) == 0 || all[i].rfind("SELECT " + T() + "_f", 0) == 0)
        calls.push_back(all[i]);
    seen_ = all.size();
    return calls;
  }

  kortest::Session db_;
  std::string session_;
  size_t seen_ = 0;
};

TEST_P(CallArray, EverySetRunsInOrderUpToTheFirstRefused) {
  enum class Kind { kWrites, kResultSet, kRefused };
  struct Form {
    const char *what;
    const char *sql;  // "T" stands for the table's name
    Kind kind;
  };
  const Form forms[] = {
      {"{call} of a procedure that writes", "{call T_w(?)}", Kind::kWrites},
      {"CALL of a procedure that writes", "CALL T_w(?)", Kind::kWrites},
      {"{call} of a procedure with a result set", "{call T_r(?)}", Kind::kResultSet},
      {"CALL of a procedure with a result set", "CALL T_r(?)", Kind::kResultSet},
      {"{call} of a procedure with an OUT parameter", "{call T_o(?, ?)}", Kind::kRefused},
      {"{?=call} of a function", "{? = call T_f(?)}", Kind::kRefused},
  };
  struct Array {
    const char *what;
    SQLINTEGER k[4];
    int ignored;  // the set (1-based) the application ignores, 0 none
    int refused;  // the first set refused (a duplicate of row 3), 0 none
  };
  const Array arrays[] = {
      {"no failure", {11, 14, 12, 13}, 0, 0},    {"set 1 refused", {3, 14, 12, 13}, 0, 1},
      {"set 2 refused", {11, 3, 12, 13}, 0, 2},  {"set 4 refused", {11, 14, 12, 3}, 0, 4},
      {"set 2 ignored", {11, 14, 12, 13}, 2, 0},
  };
  const std::string t = T();
  for (const Form &form : forms) {
    std::string sql = form.sql;
    sql.replace(sql.find('T'), 1, t);
    for (const Array &a : arrays) {
      for (bool autocommit : {true, false}) {
        SCOPED_TRACE(std::string(form.what) + ", " + a.what +
                     (autocommit ? ", autocommit" : ", manual commit"));
        ASSERT_EQ(root_sql("DELETE FROM " + t + " WHERE k <> 3"), "");
        Calls();
        ASSERT_EQ(
            SQLSetConnectAttr(db_.dbc, SQL_ATTR_AUTOCOMMIT,
                              (SQLPOINTER)(autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
            SQL_SUCCESS);
        SQLHSTMT s = db_.NewStmt();
        ASSERT_NE(s, nullptr);
        SQLINTEGER k[4], out[4] = {0, 0, 0, 0};
        SQLLEN outInd[4] = {0, 0, 0, 0};
        std::memcpy(k, a.k, sizeof k);
        SQLUSMALLINT status[4] = {99, 99, 99, 99};
        SQLUSMALLINT ops[4] = {SQL_PARAM_PROCEED, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED,
                               SQL_PARAM_PROCEED};
        if (a.ignored) ops[a.ignored - 1] = SQL_PARAM_IGNORE;
        SQLULEN processed = 99;
        SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)4, 0);
        SQLSetStmtAttr(s, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
        SQLSetStmtAttr(s, SQL_ATTR_PARAM_OPERATION_PTR, ops, 0);
        SQLSetStmtAttr(s, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
        const bool retcall = sql[1] == '?';
        SQLUSMALLINT n = 1;
        if (retcall)
          SQLBindParameter(s, n++, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, out, 0,
                           outInd);
        SQLBindParameter(s, n++, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, k, 0, nullptr);
        if (form.kind == Kind::kRefused && !retcall)
          SQLBindParameter(s, n++, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, out, 0,
                           outInd);
        SQLRETURN rc = SQLExecDirect(s, (SQLCHAR *)sql.c_str(), SQL_NTS);

        if (form.kind == Kind::kRefused) {
          EXPECT_EQ(rc, SQL_ERROR);
          EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "HYC00");
          for (SQLUSMALLINT st : status) EXPECT_NE(st, SQL_PARAM_SUCCESS);
          EXPECT_TRUE(Calls().empty());
          SQLFreeHandle(SQL_HANDLE_STMT, s);
          if (!autocommit) {
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS);
          }
          EXPECT_EQ(Rows(), "3");
          continue;
        }
        // What the sets left: the sets before the refused one (or all).
        std::vector<SQLINTEGER> ran;
        for (int i = 0; i < 4; ++i) {
          if (a.refused && i + 1 >= a.refused) break;
          if (a.ignored != i + 1) ran.push_back(a.k[i]);
        }
        std::vector<SQLINTEGER> results;
        if (form.kind == Kind::kResultSet) {
          // Each set's result in turn, through SQLMoreResults; the set
          // refused ends the results with its error.
          SQLRETURN more = rc;
          while (more == SQL_SUCCESS) {
            SQLINTEGER v = 0;
            SQLLEN ind = 0;
            while (SQLFetch(s) == SQL_SUCCESS) {
              EXPECT_EQ(SQLGetData(s, 1, SQL_C_SLONG, &v, 0, &ind), SQL_SUCCESS);
              results.push_back(v);
            }
            more = SQLMoreResults(s);
          }
          rc = more == SQL_NO_DATA ? SQL_SUCCESS : more;
          EXPECT_EQ(results, ran);
        }
        if (a.refused) {
          EXPECT_EQ(rc, SQL_ERROR);
          EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "23000");
          EXPECT_EQ(processed, SQLULEN(a.refused));
        } else {
          EXPECT_EQ(rc, SQL_SUCCESS) << kortest::first_diag(SQL_HANDLE_STMT, s);
          EXPECT_EQ(processed, 4u);
          if (form.kind == Kind::kWrites) {
            SQLLEN count = -2;
            EXPECT_EQ(SQLRowCount(s, &count), SQL_SUCCESS);
            EXPECT_EQ(count, SQLLEN(ran.size()));
          }
        }
        for (int i = 0; i < 4; ++i) {
          SQLUSMALLINT want = SQL_PARAM_SUCCESS;
          if (a.ignored == i + 1 || (a.refused && i + 1 > a.refused)) want = SQL_PARAM_UNUSED;
          if (a.refused == i + 1) want = SQL_PARAM_ERROR;
          EXPECT_EQ(status[i], want) << "set " << i + 1;
        }
        // One CALL per set run, the refused one included, in order.
        std::vector<std::string> want;
        for (int i = 0; i < 4; ++i) {
          if (a.ignored == i + 1) continue;
          want.push_back("CALL " + t + (form.kind == Kind::kWrites ? "_w(" : "_r(") +
                         std::to_string(a.k[i]) + ")");
          if (a.refused == i + 1) break;
        }
        EXPECT_EQ(Calls(), want);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        std::string rows = "3";
        std::vector<SQLINTEGER> sorted = ran;
        std::sort(sorted.begin(), sorted.end());
        for (SQLINTEGER v : sorted) rows += "," + std::to_string(v);
        if (!autocommit) {
          EXPECT_EQ(Rows(), "3");  // nothing is seen before the commit
          ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS)
              << db_.ConnState();
        }
        EXPECT_EQ(Rows(), rows);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LibsModes, CallArray,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kCallArrayModes)),
                         kortest::ParamName());
