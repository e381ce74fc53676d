// Real ODBC clients query through the driver: unixODBC's isql prints the
// header and the rows of a SELECT; pyodbc fetches rows, reads
// cursor.description and switches autocommit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <ostream>
#include <string>

#include "client_run.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::root_sql;

using kortest::run_client;

// Writes a client script into the build tree and runs it.
int run_script(const std::string &name, const std::string &interpreter, const std::string &text,
               std::string &out) {
  const std::string path = std::string(KOR_TEST_TMPDIR) + "/" + name;
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f) return -1;
  std::fputs(text.c_str(), f);
  std::fclose(f);
  int rc = run_client(interpreter + " " + path, out);
  std::remove(path.c_str());
  return rc;
}

class ClientQueries : public ::testing::TestWithParam<kortest::DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  // A table of the test's and the library's own (CTest runs the tests of
  // this program at the same time), with two rows.
  std::string Table(const std::string &tag) {
    const std::string t = "kortest.cq_" + tag + "_" + GetParam().name;
    root_sql("CREATE TABLE IF NOT EXISTS " + t + " (id INT, city VARCHAR(30))");
    root_sql("DELETE FROM " + t);
    root_sql("INSERT INTO " + t + " VALUES (1, 'Lisboa'), (2, 'Zürich')");
    return t;
  }
  // The start of a Python script that runs its body (indented by four)
  // once per prepare mode: `mode` ('prepared', 'text'), pyodbc connected
  // through the library's data source under autocommit (`c`), a cursor
  // (`cur`), the datetime module imported.
  std::string PyodbcInEachMode() const {
    return "import datetime, pyodbc\n"
           "for mode in ('prepared', 'text'):\n"
           "    c = pyodbc.connect('DSN=" +
           GetParam().dsn +
           "' + (';PREPAREMODE=None' if mode == 'text' else ''), autocommit=True)\n"
           "    cur = c.cursor()\n";
  }
  // The start of a Perl script: DBI connected through the library's data
  // source, dying on any error ($dbh).
  std::string PerlDbi() const {
    return "use strict; use DBI;\n"
           "my $dbh = DBI->connect('dbi:ODBC:" +
           GetParam().dsn + "', undef, undef, {RaiseError => 1, PrintError => 0});\n";
  }
};

TEST_P(ClientQueries, IsqlPrintsTheHeaderAndTheRows) {
  const std::string t = Table("isql");
  std::string out;
  int rc = run_client("sh -c 'echo \"SELECT id, city AS town FROM " + t +
                          " ORDER BY id\" | isql -v -b " + GetParam().dsn + "'",
                      out);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("town"), std::string::npos) << out;
  EXPECT_NE(out.find("Lisboa"), std::string::npos) << out;
  EXPECT_NE(out.find("Zürich"), std::string::npos) << out;
  EXPECT_NE(out.find("2 rows fetched"), std::string::npos) << out;
}

TEST_P(ClientQueries, PyodbcFetchesDescribesAndSwitchesAutocommit) {
  const std::string t = Table("py");
  std::string out;
  std::string script =
      "import pyodbc, subprocess\n"
      "c = pyodbc.connect('DSN=" +
      GetParam().dsn +
      "')\n"
      "cur = c.cursor()\n"
      "cur.execute('SELECT id, city FROM " +
      t +
      " ORDER BY id')\n"
      "print('desc', [d[0] for d in cur.description], cur.description[0][1].__name__, "
      "cur.description[1][1].__name__, cur.description[1][3] >= 30)\n"
      "print('rows', [tuple(r) for r in cur.fetchall()])\n"
      "print('autocommit', c.autocommit)\n"
      "cur.execute(\"INSERT INTO " +
      t +
      " VALUES (3, 'Oslo')\")\n"
      "c.rollback()\n"
      "cur.execute('SELECT COUNT(*) FROM " +
      t +
      "')\n"
      "print('after rollback', cur.fetchone()[0])\n"
      "c.autocommit = True\n"
      "cur.execute(\"INSERT INTO " +
      t +
      " VALUES (4, 'Bergen')\")\n"
      "c.rollback()\n"
      "cur.execute('SELECT COUNT(*) FROM " +
      t +
      "')\n"
      "print('after autocommit', cur.fetchone()[0], c.autocommit)\n"
      "c.close()\n";
  ASSERT_EQ(run_script("cq-" + GetParam().name + ".py", "/usr/bin/python3", script, out), 0) << out;
  EXPECT_NE(out.find("desc ['id', 'city'] int str True"), std::string::npos) << out;
  EXPECT_NE(out.find("rows [(1, 'Lisboa'), (2, 'Zürich')]"), std::string::npos) << out;
  EXPECT_NE(out.find("autocommit False"), std::string::npos) << out;
  EXPECT_NE(out.find("after rollback 2"), std::string::npos) << out;
  EXPECT_NE(out.find("after autocommit 3 True"), std::string::npos) << out;
  EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(id ORDER BY id) FROM " + t), "1,2,4");
}

TEST_P(ClientQueries, PyodbcReadsTheCatalog) {
  const std::string t = "cq_cat_py_" + GetParam().name;
  root_sql("CREATE TABLE IF NOT EXISTS kortest." + t +
           " (id INT NOT NULL, k VARCHAR(8) NOT NULL, v VARCHAR(20), PRIMARY KEY (k, id))");
  std::string out;
  const std::string script =
      "import pyodbc\n"
      "c = pyodbc.connect('DSN=" +
      GetParam().dsn +
      "')\n"
      "cur = c.cursor()\n"
      "print('tables', [(r.table_cat, r.table_name, r.table_type) for r in cur.tables(table='" +
      t +
      "')])\n"
      "print('columns', [(r.column_name, r.type_name, r.ordinal_position) for r in "
      "cur.columns(table='" +
      t +
      "')])\n"
      "print('keys', [(r.column_name, r.key_seq) for r in cur.primaryKeys('" +
      t +
      "')])\n"
      "c.close()\n";
  ASSERT_EQ(run_script("cat-" + GetParam().name + ".py", "/usr/bin/python3", script, out), 0)
      << out;
  EXPECT_NE(out.find("tables [('kortest', '" + t + "', 'TABLE')]"), std::string::npos) << out;
  EXPECT_NE(out.find("columns [('id', 'integer', 1), ('k', 'varchar', 2), ('v', 'varchar', 3)]"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("keys [('k', 1), ('id', 2)]"), std::string::npos) << out;
}

TEST_P(ClientQueries, PerlDbiPingsAndReadsTheCatalog) {
  const std::string t = "cq_cat_pl_" + GetParam().name;
  root_sql("CREATE TABLE IF NOT EXISTS kortest." + t + " (id INT PRIMARY KEY, name VARCHAR(20))");
  std::string out;
  const std::string script =
      PerlDbi() +
      "print 'ping ', ($dbh->ping ? 1 : 0), \"\\n\";\n"
      "my $t = $dbh->table_info(undef, undef, '" +
      t +
      "', 'TABLE');\n"
      "while (my $r = $t->fetchrow_hashref) { print \"table $r->{TABLE_CAT} $r->{TABLE_NAME} "
      "$r->{TABLE_TYPE}\\n\"; }\n"
      "my $c = $dbh->column_info(undef, undef, '" +
      t +
      "', '%');\n"
      "while (my $r = $c->fetchrow_hashref) { print \"column $r->{COLUMN_NAME} $r->{TYPE_NAME} "
      "$r->{ORDINAL_POSITION}\\n\"; }\n"
      "$dbh->disconnect;\n";
  ASSERT_EQ(run_script("cat-" + GetParam().name + ".pl", "perl", script, out), 0) << out;
  EXPECT_NE(out.find("ping 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("table kortest " + t + " TABLE\n"), std::string::npos) << out;
  EXPECT_NE(out.find("column id integer 1\ncolumn name varchar 2\n"), std::string::npos) << out;
}

// DBD::ODBC binds what SQLDescribeParam describes: a TIME(6) parameter as
// SQL_TYPE_TIME of column size 15 with decimal digits 0 (the size counts
// the fraction's six digits), a DATETIME(6) one as SQL_TYPE_TIMESTAMP.
// Values with fractions go in and come back exactly.
TEST_P(ClientQueries, PerlDbiExecutesTimeAndDatetimeFractions) {
  const std::string t = "cq_frac_pl_" + GetParam().name;
  root_sql("DROP TABLE IF EXISTS kortest." + t + "; CREATE TABLE kortest." + t +
           " (id INT, tm TIME(6), dt DATETIME(6))");
  std::string out;
  const std::string script =
      PerlDbi() + "my $ins = $dbh->prepare('INSERT INTO " + t +
      " (id, tm, dt) VALUES (?, ?, ?)');\n"
      "$ins->execute(1, '13:14:15.250000', '2024-01-02 03:04:05.123456');\n"
      "$ins->execute(2, '00:00:00.000001', '1999-12-31 23:59:59.999999');\n"
      "$ins->execute(3, '23:59:59', '2024-02-29 12:00:00');\n"
      "my $rows = $dbh->selectall_arrayref('SELECT id, CAST(tm AS CHAR), CAST(dt AS CHAR) FROM " +
      t +
      " ORDER BY id');\n"
      "print \"row @$_\\n\" for @$rows;\n"
      "$dbh->disconnect;\n";
  ASSERT_EQ(run_script("frac-" + GetParam().name + ".pl", "perl", script, out), 0) << out;
  EXPECT_NE(out.find("row 1 13:14:15.250000 2024-01-02 03:04:05.123456\n"
                     "row 2 00:00:00.000001 1999-12-31 23:59:59.999999\n"
                     "row 3 23:59:59.000000 2024-02-29 12:00:00.000000\n"),
            std::string::npos)
      << out;
  root_sql("DROP TABLE IF EXISTS kortest." + t);
}

// DBD::ODBC binds date-time text with the type SQLDescribeParam gives
// (SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP): escapes with more
// blanks than one and the keyword in any case go in as they read, a
// timestamp at midnight makes a date and one's time of day a time; a time
// for a date and a date for a time are refused (22018), a day that is none
// too (22007), and nothing of theirs is stored.
TEST_P(ClientQueries, PerlDbiBindsDateTimeTextByTheColumnsType) {
  const std::string t = "cq_dtext_pl_" + GetParam().name;
  root_sql("DROP TABLE IF EXISTS kortest." + t + "; CREATE TABLE kortest." + t +
           " (id INT, d DATE, tm TIME, dt DATETIME(6))");
  std::string out;
  const std::string script =
      PerlDbi() + "my $ins = $dbh->prepare('INSERT INTO " + t +
      " (id, d, tm, dt) VALUES (?, ?, ?, ?)');\n"
      "$ins->execute(1, \"{d  '2020-01-02'}\", \"{t  '13:14:15'}\", "
      "\"{ts  '2020-01-02 13:14:15.5'}\");\n"
      "$ins->execute(2, '2020-01-02 00:00:00', '2020-01-02 13:14:15', "
      "\"{ TS '2020-01-02 13:14:15.25' }\");\n"
      "for my $bad ([\"{t '13:14:15'}\", undef, undef], [undef, \"{d '2020-01-02'}\", undef],\n"
      "             [undef, undef, \"{ts '2020-02-30 00:00:00'}\"]) {\n"
      "  eval { $ins->execute(3, @$bad) };\n"
      "  print 'refused ', $ins->state, \"\\n\";\n"
      "}\n"
      "my $rows = $dbh->selectall_arrayref('SELECT id, CAST(d AS CHAR), CAST(tm AS CHAR), "
      "CAST(dt AS CHAR) FROM " +
      t +
      " ORDER BY id');\n"
      "print \"row @$_\\n\" for @$rows;\n"
      "$dbh->disconnect;\n";
  ASSERT_EQ(run_script("dtext-" + GetParam().name + ".pl", "perl", script, out), 0) << out;
  EXPECT_NE(out.find("refused 22018\nrefused 22018\nrefused 22007\n"
                     "row 1 2020-01-02 13:14:15 2020-01-02 13:14:15.500000\n"
                     "row 2 2020-01-02 13:14:15 2020-01-02 13:14:15.250000\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("row 3"), std::string::npos) << out;
  root_sql("DROP TABLE IF EXISTS kortest." + t);
}

// pyodbc binds a str with the SQL type setinputsizes names: escapes with
// more blanks than one are read whole, a time escape for a date is refused
// (22018, nothing stored), and a timestamp bound without a precision
// (column size 0) keeps its whole fraction.
TEST_P(ClientQueries, PyodbcBindsDateTimeTextForDateTimeTypes) {
  const std::string t = "kortest.cq_dtext_py_" + GetParam().name;
  root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
           " (id INT, d DATE, dt DATETIME(6))");
  std::string out;
  const std::string insert = "'INSERT INTO " + t + " (id, d, dt) VALUES (?, ?, ?)'";
  const std::string script =
      "import pyodbc\n"
      "c = pyodbc.connect('DSN=" +
      GetParam().dsn +
      "', autocommit=True)\n"
      "cur = c.cursor()\n"
      "def sizes(n):\n"
      "    cur.setinputsizes([(pyodbc.SQL_INTEGER, 0, 0), (pyodbc.SQL_TYPE_DATE, n and 10, 0),\n"
      "                       (pyodbc.SQL_TYPE_TIMESTAMP, n, n and 6)])\n"
      "sizes(26)\n"
      "cur.execute(" +
      insert +
      ", 1, \"{d  '2020-01-02'}\", \"{ts  '2020-01-02 13:14:15.5'}\")\n"
      "try:\n"
      "    sizes(26)\n"
      "    cur.execute(" +
      insert +
      ", 2, \"{t '13:14:15'}\", None)\n"
      "except pyodbc.Error as e:\n"
      "    print('refused', e.args[0])\n"
      "sizes(0)\n"
      "cur.execute(" +
      insert +
      ", 3, \"{ D '2020-01-03' }\", '2012-04-25 10:20:49.0194')\n"
      "cur.execute('SELECT id, CAST(d AS CHAR), CAST(dt AS CHAR) FROM " +
      t +
      " ORDER BY id')\n"
      "for r in cur.fetchall(): print('row', tuple(r))\n"
      "c.close()\n";
  ASSERT_EQ(run_script("dtext-" + GetParam().name + ".py", "/usr/bin/python3", script, out), 0)
      << out;
  EXPECT_NE(out.find("refused 22018\n"
                     "row (1, '2020-01-02', '2020-01-02 13:14:15.500000')\n"
                     "row (3, '2020-01-03', '2012-04-25 10:20:49.019400')\n"),
            std::string::npos)
      << out;
  root_sql("DROP TABLE IF EXISTS " + t);
}

// DBD::ODBC with a typed bind_param: a time bound as SQL_TYPE_TIME (a time
// of day whose digits would read as a date, a timestamp's time of day) is
// a time for the server, so a DATE column stores today's date and a
// DATETIME column today at that time, under strict date modes, in both
// prepare modes.
TEST_P(ClientQueries, PerlDbiBindsATimeAsATimeIntoADatetime) {
  const std::string t = "kortest.cq_ttime_pl_" + GetParam().name;
  root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
           " (id INT PRIMARY KEY, d DATE, dt DATETIME(6))");
  std::string out;
  const std::string script =
      "use strict; use DBI qw(:sql_types);\n"
      "for my $mode ('', ';PREPAREMODE=None') {\n"
      "  my $dbh = DBI->connect('dbi:ODBC:DSN=" +
      GetParam().dsn +
      "' . $mode, undef, undef, {RaiseError => 1, PrintError => 0});\n"
      "  $dbh->do(\"SET SESSION sql_mode = 'STRICT_TRANS_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE'\");\n"
      "  my ($today) = $dbh->selectrow_array('SELECT CURRENT_DATE');\n"
      "  my $ins = $dbh->prepare('INSERT INTO " +
      t +
      " (id, d, dt) VALUES (?, ?, ?)');\n"
      "  my $id = $mode ? 10 : 0;\n"
      "  for my $v ('10:11:12', '12:34:56', '2024-06-01 23:12:31') {\n"
      "    $ins->bind_param(1, ++$id, SQL_INTEGER);\n"
      "    $ins->bind_param(2, $v, SQL_TYPE_TIME);\n"
      "    $ins->bind_param(3, $v, SQL_TYPE_TIME);\n"
      "    $ins->execute;\n"
      "  }\n"
      "  my $rows = $dbh->selectall_arrayref('SELECT id, CAST(d AS CHAR), CAST(dt AS CHAR) FROM " +
      t +
      " WHERE id > ' . ($id - 3) . ' ORDER BY id');\n"
      "  for my $r (@$rows) {\n"
      "    s/^\\Q$today\\E/today/ for @$r;\n"
      "    print \"row$mode @$r\\n\";\n"
      "  }\n"
      "  $dbh->disconnect;\n"
      "}\n";
  ASSERT_EQ(run_script("ttime-" + GetParam().name + ".pl", "perl", script, out), 0) << out;
  EXPECT_NE(out.find("row 1 today today 10:11:12.000000\n"
                     "row 2 today today 12:34:56.000000\n"
                     "row 3 today today 23:12:31.000000\n"
                     "row;PREPAREMODE=None 11 today today 10:11:12.000000\n"
                     "row;PREPAREMODE=None 12 today today 12:34:56.000000\n"
                     "row;PREPAREMODE=None 13 today today 23:12:31.000000\n"),
            std::string::npos)
      << out;
  root_sql("DROP TABLE IF EXISTS " + t);
}

// DBD::ODBC binds a column's buffer from its display size and takes a
// value longer than that for an error: the server's TIME holds spans, and
// their text (a sign, hours beyond 99, the fraction) is read whole, from
// text rows (a query without parameters) and from binary rows (one with
// parameters, prepared on the server).
TEST_P(ClientQueries, PerlDbiReadsTimeSpansWhole) {
  std::string out;
  const std::string script =
      PerlDbi() +
      "my @text = $dbh->selectrow_array(\"SELECT TIMEDIFF('2020-01-01 00:00:00', "
      "'2020-01-01 01:00:00'), CAST('100:00:00' AS TIME), CAST('-01:00:00.25' AS TIME(2)), "
      "CAST('-838:59:59.999999' AS TIME(6))\");\n"
      "print 'text ', join('|', map { \"[$_]\" } @text), \"\\n\";\n"
      "my @bin = $dbh->selectrow_array('SELECT TIMEDIFF(?, ?), CAST(? AS TIME), "
      "CAST(? AS TIME(2)), CAST(? AS TIME(6))', undef, '2020-01-01 00:00:00', "
      "'2020-01-01 01:00:00', '100:00:00', '-01:00:00.25', '-838:59:59.999999');\n"
      "print 'binary ', join('|', map { \"[$_]\" } @bin), \"\\n\";\n"
      "$dbh->disconnect;\n";
  ASSERT_EQ(run_script("span-" + GetParam().name + ".pl", "perl", script, out), 0) << out;
  const std::string want = "[-01:00:00]|[100:00:00]|[-01:00:00.25]|[-838:59:59.999999]\n";
  EXPECT_NE(out.find("text " + want), std::string::npos) << out;
  EXPECT_NE(out.find("binary " + want), std::string::npos) << out;
}

// DBD::ODBC writes back what it reads of TIME and DATE columns: spans of
// time (a sign, hours beyond a day, a fraction) and dates with a zero month
// or day, bound with the types SQLDescribeParam gives (SQL_TYPE_TIME,
// SQL_TYPE_DATE), go to the server as written, in an UPDATE of the rows
// they came from and an INSERT of copies, in both prepare modes; every
// value reads back as it was.
TEST_P(ClientQueries, PerlDbiWritesBackTheTimesAndDatesItReads) {
  const std::string t = "kortest.cq_span_pl_" + GetParam().name;
  root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
           " (id INT PRIMARY KEY, tm TIME, tm2 TIME(2), d DATE); SET sql_mode = ''; INSERT INTO " +
           t +
           " VALUES (1, '100:00:00', '-01:00:00.25', '2020-00-00'), "
           "(2, '-838:59:59', '838:59:59.99', '2020-01-00'), "
           "(3, '-01:00:00', '-00:00:00.50', '2020-02-29')");
  std::string out;
  const std::string script =
      "use strict; use DBI;\n"
      "for my $mode ('', ';PREPAREMODE=None') {\n"
      "  my $dbh = DBI->connect('dbi:ODBC:DSN=" +
      GetParam().dsn +
      "' . $mode, undef, undef, {RaiseError => 1, PrintError => 0});\n"
      "  $dbh->do('DELETE FROM " +
      t +
      " WHERE id > 10');\n"
      "  my $rows = $dbh->selectall_arrayref('SELECT id, tm, tm2, d FROM " +
      t +
      " ORDER BY id');\n"
      "  my $upd = $dbh->prepare('UPDATE " +
      t +
      " SET tm = ?, tm2 = ?, d = ? WHERE id = ?');\n"
      "  my $ins = $dbh->prepare('INSERT INTO " +
      t +
      " (id, tm, tm2, d) VALUES (?, ?, ?, ?)');\n"
      "  for my $r (@$rows) {\n"
      "    my ($id, @v) = @$r;\n"
      "    print \"read$mode $id @v\\n\";\n"
      "    $upd->execute(@v, $id);\n"
      "    $ins->execute($id + 10, @v);\n"
      "  }\n"
      "  my $back = $dbh->selectall_arrayref('SELECT id, CAST(tm AS CHAR), CAST(tm2 AS CHAR), "
      "CAST(d AS CHAR) FROM " +
      t +
      " ORDER BY id');\n"
      "  print \"row$mode @$_\\n\" for @$back;\n"
      "  $dbh->disconnect;\n"
      "}\n";
  ASSERT_EQ(run_script("span-w-" + GetParam().name + ".pl", "perl", script, out), 0) << out;
  for (const std::string mode : {"", ";PREPAREMODE=None"}) {
    SCOPED_TRACE(mode);
    EXPECT_NE(out.find("read" + mode + " 1 100:00:00 -01:00:00.25 2020-00-00\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("row" + mode + " 1 100:00:00 -01:00:00.25 2020-00-00\n" + "row" + mode +
                       " 2 -838:59:59 838:59:59.99 2020-01-00\n" + "row" + mode +
                       " 3 -01:00:00 -00:00:00.50 2020-02-29\n" + "row" + mode +
                       " 11 100:00:00 -01:00:00.25 2020-00-00\n" + "row" + mode +
                       " 12 -838:59:59 838:59:59.99 2020-01-00\n" + "row" + mode +
                       " 13 -01:00:00 -00:00:00.50 2020-02-29\n"),
              std::string::npos)
        << out;
  }
  root_sql("DROP TABLE IF EXISTS " + t);
}

// pyodbc sizes its parameter buffers from SQLDescribeParam and its
// results from SQLDescribeCol: temporal columns with fractions, character
// sizes in characters, BIT(1) as a truth value, binary values whole; a
// SELECT has no row count.
TEST_P(ClientQueries, PyodbcTypesSizesAndFractions) {
  const std::string t = "kortest.cq_types_" + GetParam().name;
  root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
           " (id INT AUTO_INCREMENT PRIMARY KEY, tm TIME(6), dt DATETIME(3), vc VARCHAR(40) "
           "CHARACTER SET utf8mb4, b BIT(1), vb VARBINARY(8), bu BIGINT UNSIGNED, d6 DATETIME(6))");
  std::string out;
  std::string script =
      "import datetime, pyodbc\n"
      "c = pyodbc.connect('DSN=" +
      GetParam().dsn +
      "', autocommit=True)\n"
      "cur = c.cursor()\n"
      "cur.fast_executemany = True\n"
      "rows = [(datetime.time(1, 2, 3), datetime.datetime(2024, 1, 2, 3, 4, 5, 123000), "
      "'Gr\\u00f6\\u00dfe', True, b'\\x01\\x80\\x00', 7),\n"
      "        (datetime.time(23, 59, 59), datetime.datetime(2024, 1, 2, 3, 4, 5), 'x', False, "
      "b'', 0)]\n"
      "cur.executemany('INSERT INTO " +
      t +
      " (tm, dt, vc, b, vb, bu) VALUES (?, ?, ?, ?, ?, ?)', rows)\n"
      "cur.execute('SELECT tm, dt, vc, b, vb, bu FROM " +
      t +
      " ORDER BY id')\n"
      "print('desc', [(d[0], d[1].__name__, d[3], d[5]) for d in cur.description])\n"
      "print('rowcount', cur.rowcount)\n"
      "for r in cur.fetchall(): print('row', tuple(r))\n"
      "print('rowcount', cur.rowcount)\n"
      "cur.fast_executemany = False\n"
      "cur.execute('INSERT INTO " +
      t +
      " (d6) VALUES (?)', datetime.datetime(2024, 1, 2, 3, 4, 5, 654321))\n"
      "cur.execute('SELECT d6 FROM " +
      t +
      " WHERE d6 IS NOT NULL')\n"
      "print('micro', cur.fetchone()[0])\n"
      "cur.execute(\"SELECT CAST('838:59:59' AS TIME)\")\n"
      "try:\n"
      "    cur.fetchall()\n"
      "except pyodbc.Error as e:\n"
      "    print('span', type(e).__name__, e.args[0])\n"
      "cur.execute(\"SELECT CAST(CAST('-01:30:00.5' AS TIME(6)) AS CHAR), UNHEX('0180008001')\")\n"
      "print('text', tuple(cur.fetchone()))\n"
      "c.close()\n";
  ASSERT_EQ(run_script("types-" + GetParam().name + ".py", "/usr/bin/python3", script, out), 0)
      << out;
  EXPECT_NE(out.find("desc [('tm', 'time', 15, 6), ('dt', 'datetime', 23, 3), ('vc', 'str', 40, "
                     "0), ('b', 'bool', 1, 0), ('vb', 'bytearray', 8, 0), ('bu', 'int', 20, 0)]"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("row (datetime.time(1, 2, 3), datetime.datetime(2024, 1, 2, 3, 4, 5, 123000), "
                     "'Größe', True, b'\\x01\\x80\\x00', 7)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("row (datetime.time(23, 59, 59), datetime.datetime(2024, 1, 2, 3, 4, 5), "
                     "'x', False, b'', 0)"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("rowcount 0"), std::string::npos) << out;
  EXPECT_NE(out.find("rowcount -1\nrow"), std::string::npos) << out;
  // A datetime parameter keeps its microseconds (pyodbc sizes it from
  // SQLGetTypeInfo).
  EXPECT_NE(out.find("micro 2024-01-02 03:04:05.654321\n"), std::string::npos) << out;
  EXPECT_NE(out.find("span DataError 22008"), std::string::npos) << out;
  EXPECT_NE(out.find("text ('-01:30:00.500000', b'\\x01\\x80\\x00\\x80\\x01')"), std::string::npos)
      << out;
  root_sql("DROP TABLE IF EXISTS " + t);
}

// A Python date goes as a date in both prepare modes: stored in text as the
// date alone, and `SELECT ?` gives it back as a date.
TEST_P(ClientQueries, PyodbcDateParameterIsADateInBothModes) {
  const std::string t = "kortest.cq_date_py_" + GetParam().name;
  root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t + " (v VARCHAR(30), d DATE)");
  std::string out;
  const std::string script =
      PyodbcInEachMode() +
      "    day = datetime.date(2020, 1, 2)\n"
      "    cur.execute('DELETE FROM " +
      t +
      "')\n"
      "    cur.execute('INSERT INTO " +
      t +
      " (v, d) VALUES (?, ?)', day, day)\n"
      "    cur.execute('SELECT v, d FROM " +
      t +
      "')\n"
      "    print(mode, 'stored', tuple(cur.fetchone()))\n"
      "    cur.execute('SELECT ?', day)\n"
      "    print(mode, 'selected', cur.description[0][1].__name__, repr(cur.fetchone()[0]))\n"
      "    c.close()\n";
  ASSERT_EQ(run_script("date-" + GetParam().name + ".py", "/usr/bin/python3", script, out), 0)
      << out;
  for (const char *mode : {"prepared", "text"}) {
    SCOPED_TRACE(mode);
    EXPECT_NE(out.find(std::string(mode) + " stored ('2020-01-02', datetime.date(2020, 1, 2))\n" +
                       mode + " selected date datetime.date(2020, 1, 2)\n"),
              std::string::npos)
        << out;
  }
  root_sql("DROP TABLE IF EXISTS " + t);
}

// A Python time stores the same in both prepare modes: into a DATETIME
// column on today's date, into text and TIME as the time; a datetime into
// text with its fraction.
TEST_P(ClientQueries, PyodbcTimeParameterIsATimeInBothModes) {
  const std::string t = "kortest.cq_time_py_" + GetParam().name;
  root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
           " (dt DATETIME, tm TIME, v VARCHAR(30), w VARCHAR(30))");
  std::string out;
  const std::string script =
      PyodbcInEachMode() +
      "    at = datetime.time(13, 14, 15)\n"
      "    stamp = datetime.datetime(2020, 1, 2, 13, 14, 15, 250000)\n"
      "    cur.execute('DELETE FROM " +
      t +
      "')\n"
      "    cur.execute('INSERT INTO " +
      t +
      " VALUES (?, ?, ?, ?)', at, at, at, stamp)\n"
      "    cur.execute('SELECT dt = TIMESTAMP(CURDATE(), TIME(dt)), TIME(dt), tm, v, w FROM " +
      t +
      "')\n"
      "    print(mode, 'stored', tuple(str(x) for x in cur.fetchone()))\n"
      "    c.close()\n";
  ASSERT_EQ(run_script("time-" + GetParam().name + ".py", "/usr/bin/python3", script, out), 0)
      << out;
  for (const char *mode : {"prepared", "text"}) {
    SCOPED_TRACE(mode);
    EXPECT_NE(out.find(std::string(mode) + " stored ('1', '13:14:15', '13:14:15', '13:14:15', "
                                           "'2020-01-02 13:14:15.250000')\n"),
              std::string::npos)
        << out;
  }
  root_sql("DROP TABLE IF EXISTS " + t);
}

// pyodbc's fast_executemany sends its rows as one parameter array: under
// pyodbc's manual commit, an array whose third row is a duplicate key
// leaves its first two rows in the transaction, whatever the prepare mode.
// A rollback takes them back, so the later commit keeps only the row
// inserted after it; a commit keeps them.
TEST_P(ClientQueries, PyodbcEndsTheTransactionOfAFailedExecutemany) {
  const std::string t = "kortest.cq_fem_" + GetParam().name + "_";
  const char *modes[] = {"default", "full", "none"};
  for (const char *mode : modes)
    for (const char *end : {"rollback", "commit"})
      root_sql("DROP TABLE IF EXISTS " + t + mode + "_" + end + "; CREATE TABLE " + t + mode + "_" +
               end + " (id INT PRIMARY KEY) ENGINE=InnoDB; INSERT INTO " + t + mode + "_" + end +
               " VALUES (3)");
  std::string out;
  const std::string script =
      "import pyodbc\n"
      "extra = {'default': '', 'full': ';PREPAREMODE=Full', 'none': ';PREPAREMODE=None'}\n"
      "for mode in ('default', 'full', 'none'):\n"
      "    for end in ('rollback', 'commit'):\n"
      "        c = pyodbc.connect('DSN=" +
      GetParam().dsn +
      "' + extra[mode])\n"
      "        cur = c.cursor()\n"
      "        cur.fast_executemany = True\n"
      "        t = '" +
      t +
      "' + mode + '_' + end\n"
      "        try:\n"
      "            cur.executemany('INSERT INTO ' + t + ' VALUES (?)', [(1,), (2,), (3,), (4,)])\n"
      "            print(mode, end, 'stored all')\n"
      "        except pyodbc.Error as e:\n"
      "            print(mode, end, 'refused', e.args[0])\n"
      "        if end == 'rollback':\n"
      "            c.rollback()\n"
      "            cur.execute('INSERT INTO ' + t + ' VALUES (100)')\n"
      "        c.commit()\n"
      "        c.close()\n";
  ASSERT_EQ(run_script("fem-" + GetParam().name + ".py", "/usr/bin/python3", script, out), 0)
      << out;
  for (const char *mode : modes) {
    SCOPED_TRACE(mode);
    for (const char *end : {"rollback", "commit"}) {
      EXPECT_NE(out.find(std::string(mode) + " " + end + " refused 23000\n"), std::string::npos)
          << out;
      EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(id ORDER BY id) FROM " + t + mode + "_" + end),
                std::string(end) == "rollback" ? "3,100" : "1,2,3");
      root_sql("DROP TABLE IF EXISTS " + t + mode + "_" + end);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, ClientQueries, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
