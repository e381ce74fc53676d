// Column types as the catalog answers them, both libraries: SQLColumns over
// many tables in a bounded number of statements (the server's general log
// counts them), nothing written to the application's standard error by
// catalog and type questions, SQLGetTypeInfo's rows for every type a
// column is described with, and what pyodbc's columns() and getTypeInfo()
// and Perl DBI's column_info read.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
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

// A database of many tables of a few columns each, made once.
constexpr int kTables = 40, kColumns = 6;
void make_many_tables() {
  if (root_sql("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'kor_many'") ==
      std::to_string(kTables * kColumns))
    return;
  std::string sql =
      "DROP DATABASE IF EXISTS kor_many; CREATE DATABASE kor_many CHARACTER SET "
      "utf8mb4; USE kor_many;";
  for (int i = 0; i < kTables; ++i)
    sql += " CREATE TABLE t" + std::to_string(i) +
           " (id INT PRIMARY KEY, a VARCHAR(20), b DECIMAL(8,3), c DATETIME(3), d BLOB, e "
           "GEOMETRY);";
  root_sql(sql);
}

// The table the clients read, one per library.
std::string client_table(const DriverLib &lib) { return "kct_" + lib.name; }
void make_client_table(const DriverLib &lib) {
  const std::string t = "kortest." + client_table(lib);
  root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
           " (i INT NOT NULL DEFAULT 5, v VARCHAR(10) DEFAULT 'a''b', d DECIMAL(6,2), f DOUBLE, "
           "g GEOMETRY, b BIT(9), t TIME(3), o BIT(1)) CHARACTER SET utf8mb4");
}

// Writes a client script into the build tree and runs it.
int run_script(const std::string &name, const std::string &interpreter, const std::string &text,
               std::string &out) {
  const std::string path = std::string(KOR_TEST_TMPDIR) + "/" + name;
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f) return -1;
  std::fputs(text.c_str(), f);
  std::fclose(f);
  int rc = kortest::run_client(interpreter + " " + path, out);
  std::remove(path.c_str());
  return rc;
}

class CatalogTypes : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::enable_general_log();
  }
  void SetUp() override { ASSERT_EQ(db_.Open(GetParam()), ""); }
  // The statements the server logged for this session so far.
  std::vector<std::string> Logged() {
    SQLFreeStmt(db_.stmt, SQL_CLOSE);
    if (id_.empty()) id_ = Value("SELECT CONNECTION_ID()");
    std::vector<std::string> out;
    const std::string all = kortest::session_queries(id_);
    size_t at = 0;
    while (at < all.size()) {
      size_t nl = all.find('\n', at);
      if (nl == std::string::npos) nl = all.size();
      out.push_back(all.substr(at, nl - at));
      at = nl + 1;
    }
    return out;
  }
  std::string Value(const std::string &sql) {
    EXPECT_TRUE(SQL_SUCCEEDED(db_.ExecAfterClose(sql))) << sql << ": " << db_.State();
    char buf[256] = "";
    SQLLEN ind = 0;
    if (SQLFetch(db_.stmt) == SQL_SUCCESS)
      SQLGetData(db_.stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind);
    SQLFreeStmt(db_.stmt, SQL_CLOSE);
    return buf;
  }
  // Rows of the open result, which is closed afterwards.
  int Rows() {
    int n = 0;
    while (SQLFetch(db_.stmt) == SQL_SUCCESS) ++n;
    SQLFreeStmt(db_.stmt, SQL_CLOSE);
    return n;
  }
  static SQLCHAR *T(const char *t) { return (SQLCHAR *)t; }

  kortest::Session db_;
  std::string id_;
};

// SQLColumns reads the columns of every table in one statement, however
// many tables match: not one or two a table.
TEST_P(CatalogTypes, ColumnsOfManyTablesInABoundedNumberOfStatements) {
  make_many_tables();
  struct Case {
    const char *catalog, *table, *column;
    int rows;
  } cases[] = {
      {"kor_many", "%", nullptr, kTables * kColumns},
      {"kor_many", "t1%", "%", 11 * kColumns},
      {"kor_many", "t7", nullptr, kColumns},
      {"kor_many", "%", "e", kTables},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + (c.column ? c.column : "null"));
    const size_t before = Logged().size();
    ASSERT_EQ(SQLColumns(db_.stmt, T(c.catalog), SQL_NTS, nullptr, 0, T(c.table), SQL_NTS,
                         T(c.column), c.column ? SQL_NTS : 0),
              SQL_SUCCESS)
        << db_.State();
    EXPECT_EQ(Rows(), c.rows);
    const std::vector<std::string> log = Logged();
    std::string sent;
    for (size_t i = before; i < log.size(); ++i) sent += log[i] + "\n";
    // The statements between the two looks at the log: the catalog's and
    // the CONNECTION_ID() of the second look.
    EXPECT_LE(log.size() - before, 2u) << sent;
    EXPECT_NE(sent.find("INFORMATION_SCHEMA.COLUMNS"), std::string::npos) << sent;
  }
}

// Catalog and type questions keep out of the application's standard error,
// whatever types the columns and parameters have.
// A column's type is described by the connection that asks: in one
// process, ODBC 3 and ODBC 2 connections asking in turn about the same
// DATETIME column each get their own version's codes.
TEST_P(CatalogTypes, EachConnectionGetsItsOwnVersionsTypeCodes) {
  make_many_tables();
  struct Case {
    intptr_t version;
    SQLSMALLINT data_type, sql_data_type, sub;  // sub -1: NULL
  } cases[] = {
      {SQL_OV_ODBC3, SQL_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP},
      {SQL_OV_ODBC2, SQL_TIMESTAMP, SQL_TIMESTAMP, -1},
      {SQL_OV_ODBC3, SQL_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP},
      {SQL_OV_ODBC2, SQL_TIMESTAMP, SQL_TIMESTAMP, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version == SQL_OV_ODBC3 ? "ODBC 3" : "ODBC 2");
    kortest::Session s;
    ASSERT_EQ(s.Open(GetParam(), "", c.version), "");
    ASSERT_EQ(
        SQLColumns(s.stmt, T("kor_many"), SQL_NTS, nullptr, 0, T("t7"), SQL_NTS, T("c"), SQL_NTS),
        SQL_SUCCESS)
        << s.State();
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.State();
    SQLSMALLINT v[3] = {0, 0, 0};
    SQLLEN ind[3] = {0, 0, 0};
    const SQLUSMALLINT at[3] = {5, 14, 15};  // DATA_TYPE, SQL_DATA_TYPE, SQL_DATETIME_SUB
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(s.stmt, at[i], SQL_C_SSHORT, &v[i], 0, &ind[i])));
    EXPECT_EQ(v[0], c.data_type);
    EXPECT_EQ(v[1], c.sql_data_type);
    if (c.sub < 0)
      EXPECT_EQ(ind[2], SQL_NULL_DATA);
    else
      EXPECT_EQ(v[2], c.sub);
    EXPECT_EQ(SQLFetch(s.stmt), SQL_NO_DATA);
  }
}

TEST_P(CatalogTypes, NothingGoesToStandardError) {
  make_client_table(GetParam());
  root_sql(
      "DROP PROCEDURE IF EXISTS kortest.kct_geo; CREATE PROCEDURE kortest.kct_geo(IN g "
      "GEOMETRY, OUT p POINT, INOUT s SET('a','b')) SET p = POINT(1, 2)");
  const std::string table = client_table(GetParam());
  char path[] = "/tmp/kct-stderr-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::fflush(stderr);
  const int saved = dup(2);
  ASSERT_GE(saved, 0);
  dup2(fd, 2);
  SQLHSTMT s = db_.stmt;
  const SQLRETURN rcs[] = {
      SQLColumns(s, nullptr, 0, nullptr, 0, T(table.c_str()), SQL_NTS, nullptr, 0),
      SQLFreeStmt(s, SQL_CLOSE),
      SQLSpecialColumns(s, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, T(table.c_str()), SQL_NTS,
                        SQL_SCOPE_SESSION, SQL_NULLABLE),
      SQLFreeStmt(s, SQL_CLOSE),
      SQLProcedureColumns(s, nullptr, 0, nullptr, 0, T("kct_geo"), SQL_NTS, nullptr, 0),
      SQLFreeStmt(s, SQL_CLOSE),
      SQLGetTypeInfo(s, SQL_ALL_TYPES),
      SQLFreeStmt(s, SQL_CLOSE),
      SQLPrepare(s, T("{call kct_geo(?, ?, ?)}"), SQL_NTS),
      SQLFreeStmt(s, SQL_CLOSE),
      SQLExecDirect(s, T(("SELECT * FROM " + table).c_str()), SQL_NTS),
  };
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  char buf[512] = "";
  const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  close(fd);
  std::remove(path);
  for (SQLRETURN rc : rcs) EXPECT_TRUE(SQL_SUCCEEDED(rc)) << db_.State();
  EXPECT_EQ(n, 0) << buf;
  root_sql("DROP PROCEDURE IF EXISTS kortest.kct_geo");
}

// Every SQL type a column is described with has its row in SQLGetTypeInfo,
// asked by that type; DECIMAL's scales are the server's.
TEST_P(CatalogTypes, TypeInfoHasARowForEveryDescribedType) {
  make_client_table(GetParam());
  ASSERT_EQ(
      db_.ExecAfterClose("SELECT i, v, d, f, g, b, t, o, CAST(1 AS SIGNED), CAST(1.5 AS FLOAT), "
                         "CAST('x' AS BINARY(2)), CURRENT_DATE, NOW(), 'c', TRUE, "
                         "CAST(1 AS UNSIGNED), b'1', 1e0, YEAR(NOW()) FROM " +
                         client_table(GetParam())),
      SQL_SUCCESS)
      << db_.State();
  SQLSMALLINT n = 0;
  ASSERT_EQ(SQLNumResultCols(db_.stmt, &n), SQL_SUCCESS);
  std::set<int> types;
  for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(n); ++i) {
    SQLSMALLINT t = 0;
    ASSERT_EQ(SQLDescribeCol(db_.stmt, i, nullptr, 0, nullptr, &t, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    types.insert(t);
  }
  SQLFreeStmt(db_.stmt, SQL_CLOSE);
  for (int want : {SQL_BIT, SQL_BINARY, SQL_DOUBLE, SQL_LONGVARBINARY, SQL_TYPE_TIME})
    EXPECT_TRUE(types.count(want)) << "the select list describes type " << want;
  for (int t : types) {
    SCOPED_TRACE(t);
    ASSERT_EQ(SQLGetTypeInfo(db_.stmt, SQLSMALLINT(t)), SQL_SUCCESS) << db_.State();
    int rows = 0;
    while (SQLFetch(db_.stmt) == SQL_SUCCESS) {
      SQLSMALLINT data_type = 0;
      ASSERT_EQ(SQLGetData(db_.stmt, 2, SQL_C_SSHORT, &data_type, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(data_type, t);
      ++rows;
    }
    EXPECT_GE(rows, 1);
    SQLFreeStmt(db_.stmt, SQL_CLOSE);
  }
  ASSERT_EQ(SQLGetTypeInfo(db_.stmt, SQL_DECIMAL), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(db_.stmt), SQL_SUCCESS);
  SQLSMALLINT min_scale = -1, max_scale = -1;
  SQLGetData(db_.stmt, 14, SQL_C_SSHORT, &min_scale, 0, nullptr);
  SQLGetData(db_.stmt, 15, SQL_C_SSHORT, &max_scale, 0, nullptr);
  SQLFreeStmt(db_.stmt, SQL_CLOSE);
  EXPECT_EQ(min_scale, 0);
  EXPECT_EQ(max_scale, 38);  // MariaDB's DECIMAL takes 38 digits after the point
}

// A tool that sizes a column from SQLGetTypeInfo (TYPE_NAME, CREATE_PARAMS
// and COLUMN_SIZE, the largest scale for "precision,scale") makes a column
// the server takes, which SQLColumns reports with that type name and size:
// every row with create parameters, each in a table of its own (a row holds
// at most 65535 bytes), character types in a one-byte character set.
TEST_P(CatalogTypes, TypeInfoSizesAreWhatAColumnOfThatSizeReports) {
  struct Row {
    std::string name, params;
    int type = 0, size = 0, max_scale = 0;
  };
  std::vector<Row> rows;
  ASSERT_EQ(SQLGetTypeInfo(db_.stmt, SQL_ALL_TYPES), SQL_SUCCESS) << db_.State();
  while (SQLFetch(db_.stmt) == SQL_SUCCESS) {
    char name[64] = "", params[64] = "";
    SQLLEN name_ind = 0, params_ind = 0, scale_ind = 0;
    SQLSMALLINT type = 0, max_scale = 0;
    SQLINTEGER size = 0;
    SQLGetData(db_.stmt, 1, SQL_C_CHAR, name, sizeof name, &name_ind);
    SQLGetData(db_.stmt, 2, SQL_C_SSHORT, &type, 0, nullptr);
    SQLGetData(db_.stmt, 3, SQL_C_SLONG, &size, 0, nullptr);
    SQLGetData(db_.stmt, 6, SQL_C_CHAR, params, sizeof params, &params_ind);
    SQLGetData(db_.stmt, 15, SQL_C_SSHORT, &max_scale, 0, &scale_ind);
    if (params_ind == SQL_NULL_DATA) continue;
    rows.push_back({name, params, type, size, scale_ind == SQL_NULL_DATA ? 0 : max_scale});
  }
  SQLFreeStmt(db_.stmt, SQL_CLOSE);
  std::set<std::string> names;
  for (const Row &r : rows) names.insert(r.name);
  EXPECT_EQ(names, (std::set<std::string>{"binary", "char", "decimal", "varbinary", "varchar"}));
  const std::string table = "kti_" + GetParam().name + "_" + std::to_string(getpid());
  for (const Row &r : rows) {
    const bool chars = r.type == SQL_CHAR || r.type == SQL_VARCHAR || r.type == SQL_WCHAR ||
                       r.type == SQL_WVARCHAR;
    std::string def = r.name + "(" + std::to_string(r.size);
    if (r.params == "precision,scale") def += "," + std::to_string(r.max_scale);
    def += ")";
    if (chars) def += " CHARACTER SET latin1";
    SCOPED_TRACE(def);
    const std::string made = root_sql("DROP TABLE IF EXISTS kortest." + table +
                                      "; CREATE TABLE kortest." + table + " (c " + def + ")");
    ASSERT_EQ(made.find("ERROR"), std::string::npos) << made;
    ASSERT_EQ(SQLColumns(db_.stmt, T("kortest"), SQL_NTS, nullptr, 0, T(table.c_str()), SQL_NTS,
                         nullptr, 0),
              SQL_SUCCESS)
        << db_.State();
    ASSERT_EQ(SQLFetch(db_.stmt), SQL_SUCCESS);
    char name[64] = "";
    SQLSMALLINT type = 0, digits = 0;
    SQLINTEGER size = 0;
    SQLLEN ind = 0;
    SQLGetData(db_.stmt, 5, SQL_C_SSHORT, &type, 0, nullptr);
    SQLGetData(db_.stmt, 6, SQL_C_CHAR, name, sizeof name, &ind);
    SQLGetData(db_.stmt, 7, SQL_C_SLONG, &size, 0, nullptr);
    SQLGetData(db_.stmt, 9, SQL_C_SSHORT, &digits, 0, &ind);
    SQLFreeStmt(db_.stmt, SQL_CLOSE);
    // The Unicode library reports character columns as wide ones.
    int want_type = r.type;
    if (GetParam().unicode && r.type == SQL_CHAR) want_type = SQL_WCHAR;
    if (GetParam().unicode && r.type == SQL_VARCHAR) want_type = SQL_WVARCHAR;
    EXPECT_EQ(type, want_type);
    EXPECT_EQ(name, r.name);
    EXPECT_EQ(size, r.size);
    if (r.params == "precision,scale") {
      EXPECT_EQ(digits, r.max_scale);
    }
  }
  root_sql("DROP TABLE IF EXISTS kortest." + table);
}

// The database of the tables sized from SQLGetTypeInfo: utf8mb4, four
// bytes a character, as a server's default character set is.
const char kUtf8Db[] = "kor_ti_utf8mb4";
void make_utf8_db() {
  root_sql(std::string("CREATE DATABASE IF NOT EXISTS ") + kUtf8Db + " CHARACTER SET utf8mb4");
}

// An application sizes the columns it creates from SQLGetTypeInfo: the
// VARCHAR, WVARCHAR and VARBINARY rows give a size that a table of a
// utf8mb4 database takes, for one column and for four of them in a row,
// and the columns hold values of that size in full.
TEST_P(CatalogTypes, VariableTypeSizesMakeTablesInAUtf8mb4Database) {
  make_utf8_db();
  const std::string table =
      std::string(kUtf8Db) + ".kti_" + GetParam().name + "_" + std::to_string(getpid());
  std::vector<SQLSMALLINT> types = {SQL_VARCHAR, SQL_VARBINARY};
  if (GetParam().unicode) types.push_back(SQL_WVARCHAR);
  for (SQLSMALLINT type : types) {
    ASSERT_EQ(SQLGetTypeInfo(db_.stmt, type), SQL_SUCCESS) << db_.State();
    ASSERT_EQ(SQLFetch(db_.stmt), SQL_SUCCESS);
    char name[64] = "", params[64] = "";
    SQLINTEGER size = 0;
    SQLLEN ind = 0;
    SQLGetData(db_.stmt, 1, SQL_C_CHAR, name, sizeof name, &ind);
    SQLGetData(db_.stmt, 3, SQL_C_SLONG, &size, 0, nullptr);
    SQLGetData(db_.stmt, 6, SQL_C_CHAR, params, sizeof params, &ind);
    SQLFreeStmt(db_.stmt, SQL_CLOSE);
    EXPECT_EQ(size, 255) << name;
    EXPECT_STREQ(params, "maxlength");
    const std::string def = std::string(name) + "(" + std::to_string(size) + ")";
    // A value of the full size: two-byte characters for text, every byte
    // value 0xFF for binary.
    const bool binary = type == SQL_VARBINARY;
    const std::string value = binary ? "UNHEX(REPEAT('FF', " + std::to_string(size) + "))"
                                     : "REPEAT(_utf8mb4 0xC3A9, " + std::to_string(size) + ")";
    for (int columns : {1, 4}) {
      SCOPED_TRACE(def + " x " + std::to_string(columns));
      std::string defs, names, values;
      for (int c = 0; c < columns; ++c) {
        const std::string col = "c" + std::to_string(c);
        defs += (c ? ", " : "") + col + " " + def;
        names += (c ? ", " : "") + col;
        values += (c ? ", " : "") + value;
      }
      db_.ExecAfterClose("DROP TABLE IF EXISTS " + table);
      ASSERT_EQ(db_.ExecAfterClose("CREATE TABLE " + table + " (" + defs + ")"), SQL_SUCCESS)
          << db_.Diag().text;
      ASSERT_EQ(
          db_.ExecAfterClose("INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")"),
          SQL_SUCCESS)
          << db_.Diag().text;
      const std::string last = "c" + std::to_string(columns - 1);
      EXPECT_EQ(Value("SELECT CONCAT(CHAR_LENGTH(" + last + "), ' ', LENGTH(" + last + ")) FROM " +
                      table),
                std::to_string(size) + " " + std::to_string(binary ? size : 2 * size));
    }
  }
  db_.ExecAfterClose("DROP TABLE IF EXISTS " + table);
}

// Perl DBI's applications (DBD::ODBC's own test helper among them) make
// their tables from type_info: the first type a column can take among a
// list, with "(COLUMN_SIZE)" for a type with a length; then insert and
// read back a row. In a utf8mb4 database the table is made and the text
// column holds its full size; the timestamp column is a DATETIME, which
// holds a date of 1960 (a TIMESTAMP holds none before 1970).
TEST_P(CatalogTypes, PerlMakesATableFromTypeInfo) {
  make_utf8_db();
  const std::string table =
      std::string(kUtf8Db) + ".kti_pl_" + GetParam().name + "_" + std::to_string(getpid());
  std::string out;
  const std::string script =
      "use strict; use DBI qw(:sql_types);\n"
      "my $dbh = DBI->connect('dbi:ODBC:" +
      GetParam().dsn +
      "', undef, undef, {RaiseError => 1, PrintError => 0});\n"
      "my @cols = (['COL_A', SQL_SMALLINT, SQL_INTEGER], ['COL_B', SQL_WVARCHAR, SQL_VARCHAR],\n"
      "            ['COL_C', SQL_WLONGVARCHAR, SQL_LONGVARCHAR],\n"
      "            ['COL_D', SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP]);\n"
      "my @defs;\n"
      "for my $c (@cols) {\n"
      "  my ($name, @types) = @$c;\n"
      "  my $ti;\n"
      "  for my $t (@types) { my @r = $dbh->type_info($t); if (@r) { $ti = $r[0]; last } }\n"
      "  die \"no type for $name\\n\" unless $ti;\n"
      "  my $def = \"$name $ti->{TYPE_NAME}\";\n"
      "  my $p = $ti->{CREATE_PARAMS};\n"
      "  if (defined $p && $p =~ /length/i) { $def .= \"($ti->{COLUMN_SIZE})\" }\n"
      "  elsif (defined $p && $p =~ /precision/i) { $def .= \"($ti->{COLUMN_SIZE},0)\" }\n"
      "  push @defs, $def;\n"
      "}\n"
      "print \"create @defs\\n\";\n"
      "$dbh->do('DROP TABLE IF EXISTS " +
      table +
      "');\n"
      "$dbh->do('CREATE TABLE " +
      table +
      " (' . join(', ', @defs) . ')');\n"
      "my $ins = $dbh->prepare('INSERT INTO " +
      table +
      " (COL_A, COL_B, COL_C, COL_D) VALUES (?, ?, ?, ?)');\n"
      "$ins->execute(1, 'b' x 255, 'long text', '1960-01-02 03:04:05');\n"
      "my @row = $dbh->selectrow_array('SELECT COL_A, LENGTH(COL_B), COL_C, COL_D FROM " +
      table +
      "');\n"
      "print \"row @row\\n\";\n"
      "$dbh->do('DROP TABLE " +
      table +
      "');\n"
      "$dbh->disconnect;\n";
  ASSERT_EQ(run_script("kti-" + GetParam().name + ".pl", "perl", script, out), 0) << out;
  EXPECT_NE(out.find("create COL_A smallint COL_B varchar(255) COL_C longtext COL_D "
                     "datetime\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("row 1 255 long text 1960-01-02 03:04:05\n"), std::string::npos) << out;
}

// The bytes of a character of the session's results (the ANSI library's
// octets count them).
int BytesPerChar(kortest::Session &db) {
  db.ExecAfterClose(
      "SELECT MAXLEN FROM information_schema.CHARACTER_SETS WHERE CHARACTER_SET_NAME = "
      "@@character_set_results");
  SQLINTEGER mb = 1;
  if (SQLFetch(db.stmt) == SQL_SUCCESS) SQLGetData(db.stmt, 1, SQL_C_SLONG, &mb, 0, nullptr);
  SQLFreeStmt(db.stmt, SQL_CLOSE);
  return mb;
}

// pyodbc reads the catalog's columns and the type table; the timestamp
// types list DATETIME first (years 1 to 9999, no time zone), then
// TIMESTAMP, both of size 26 with scales 0 to 6, from which pyodbc sizes
// its datetime parameters: a table made from the first row keeps a 1960
// datetime with its microseconds.
TEST_P(CatalogTypes, PyodbcReadsColumnsAndTypeInfo) {
  make_client_table(GetParam());
  const std::string vb = std::to_string(GetParam().unicode ? 20 : 10 * BytesPerChar(db_));
  const std::string stamps = "kortest.kct_ts_" + GetParam().name + "_" + std::to_string(getpid());
  std::string out;
  const std::string script =
      "import pyodbc\n"
      "c = pyodbc.connect('DSN=" +
      GetParam().dsn +
      "')\n"
      "cur = c.cursor()\n"
      "for r in cur.columns(table='" +
      client_table(GetParam()) +
      "'):\n"
      "    print('col', r.column_name, r.column_size, r.buffer_length, r.decimal_digits, "
      "r.num_prec_radix, r.char_octet_length, r.column_def)\n"
      "for t in (-7, -2, 8, 6, 3, 93):\n"
      "    for r in cur.getTypeInfo(t).fetchall():\n"
      "        print('type', t, r.type_name, r.data_type, r.column_size, r.minimum_scale, "
      "r.maximum_scale)\n"
      "import datetime\n"
      "first = cur.getTypeInfo(93).fetchone().type_name\n"
      "cur.execute('DROP TABLE IF EXISTS " +
      stamps +
      "')\n"
      "cur.execute('CREATE TABLE " +
      stamps +
      " (d ' + first + '(6))')\n"
      "cur.execute('INSERT INTO " +
      stamps +
      " VALUES (?)', datetime.datetime(1960, 1, 2, 3, 4, 5, 654321))\n"
      "print('stamp', cur.execute('SELECT d FROM " +
      stamps +
      "').fetchone()[0])\n"
      "cur.execute('DROP TABLE " +
      stamps +
      "')\n"
      "c.commit()\n"
      "c.close()\n";
  ASSERT_EQ(run_script("kct-" + GetParam().name + ".py", "/usr/bin/python3", script, out), 0)
      << out;
  EXPECT_NE(out.find("col i 10 4 0 10 None 5\n"
                     "col v 10 " +
                     vb + " None None " + vb +
                     " 'a''b'\n"
                     "col d 6 8 2 10 None NULL\n"
                     "col f 15 8 None 10 None NULL\n"
                     "col g 2147483647 2147483647 None None 2147483647 NULL\n"
                     "col b 2 2 None None 2 NULL\n"
                     "col t 12 6 3 None None NULL\n"
                     "col o 1 1 0 None None NULL\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("type -7 bit -7 1 None None\n"
                     "type -2 binary -2 255 None None\n"
                     "type 8 double 8 15 None None\n"
                     "type 6 double 6 15 None None\n"
                     "type 3 decimal 3 65 0 38\n"
                     "type 93 datetime 93 26 0 6\n"
                     "type 93 timestamp 93 26 0 6\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("stamp 1960-01-02 03:04:05.654321\n"), std::string::npos) << out;
}

TEST_P(CatalogTypes, PerlColumnInfo) {
  make_client_table(GetParam());
  std::string out;
  const std::string script =
      "use strict; use DBI;\n"
      "my $dbh = DBI->connect('dbi:ODBC:" +
      GetParam().dsn +
      "', undef, undef, {RaiseError => 1, PrintError => 0});\n"
      "my $c = $dbh->column_info(undef, undef, '" +
      client_table(GetParam()) +
      "', '%');\n"
      "while (my $r = $c->fetchrow_hashref) {\n"
      "  print join(' ', map { defined $_ ? $_ : 'undef' } @$r{qw(COLUMN_NAME DATA_TYPE "
      "COLUMN_SIZE BUFFER_LENGTH DECIMAL_DIGITS NUM_PREC_RADIX COLUMN_DEF)}), \"\\n\";\n"
      "}\n"
      "$dbh->disconnect;\n";
  ASSERT_EQ(run_script("kct-" + GetParam().name + ".pl", "perl", script, out), 0) << out;
  EXPECT_NE(out.find("i 4 10 4 0 10 5\n"), std::string::npos) << out;
  EXPECT_NE(out.find("d 3 6 8 2 10 NULL\n"), std::string::npos) << out;
  EXPECT_NE(out.find("f 8 15 8 undef 10 NULL\n"), std::string::npos) << out;
  EXPECT_NE(out.find("g -4 2147483647 2147483647 undef undef NULL\n"), std::string::npos) << out;
  EXPECT_NE(out.find("b -2 2 2 undef undef NULL\n"), std::string::npos) << out;
  EXPECT_NE(out.find("t 92 12 6 3 undef NULL\n"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, CatalogTypes, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
