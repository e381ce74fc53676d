// The catalog functions through unixODBC, both libraries, on a fixture of
// two databases (tests/e2e/catalog_fixture.sql): every result compared
// with its expected printout (tests/expected/catalog_<library>.out; set
// KOR_UPDATE_EXPECTED=1 to write them anew), the special enumerations of
// SQLTables, the connection switches, argument errors, names that must
// stay names (the server's general log shows what was sent), and the
// answers of SQLGetFunctions.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client_run.h"
#include "diag.h"
#include "odbc_env.h"
#include "printout.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;

// Streams the whole file into a string without changing line ends. A file that cannot be opened
// gives an empty string and no error, so a caller that needs the content must check for emptiness,
// as load_fixture does.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The environment variable KOR_TEST_DIR wins over the directory fixed at build time.
// KOR_BINARY_DIR is joined to "/testdb" by literal concatenation, so the macro has to be a string
// literal.
std::string socket_path() {
  const char *dir = std::getenv("KOR_TEST_DIR");
  return std::string(dir ? dir : KOR_BINARY_DIR "/testdb") + "/mysqld.sock";
}

// Loads the fixture once per version of its text (the tests of this
// program run one at a time: they share the server's general log).
void load_fixture() {
  // The ASSERT macros return from the function they stand in, which is why this helper returns
  // void. An empty text stops here, before it could be hashed and stamped as a loaded fixture.
  const std::string text = read_file(KOR_CATALOG_FIXTURE);
  ASSERT_FALSE(text.empty());
  // The stamp is the decimal text of a hash, so it can stand between apostrophes in SQL and be
  // compared with what the server prints. If another standard library hashes the same text
  // differently, the only cost is one more load.
  const std::string stamp = std::to_string(std::hash<std::string>()(text));
  // Only an exact match skips the load. Any other answer, such as an error text while the stamp
  // table does not exist yet, falls through and loads the fixture.
  if (root_sql("SELECT v FROM kortest.catalog_fixture") == stamp) return;
  // The mariadb client reads the fixture from its standard input through the shell, as root over
  // the server's socket. The apostrophes let both paths contain blanks, but the paths must not
  // contain an apostrophe themselves. The timeout turns a hanging client into a failed status.
  const std::string cmd = "timeout 60 mariadb --no-defaults -S '" + socket_path() + "' -uroot < '" +
                          KOR_CATALOG_FIXTURE + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The stamp is written last, after the client has ended with status 0. A load that fails halfway
  // therefore leaves no new stamp, and the next run loads again. The DELETE keeps the table at one
  // row, which the comparison above relies on.
  root_sql(
      "CREATE TABLE IF NOT EXISTS kortest.catalog_fixture (v VARCHAR(40)); DELETE FROM "
      "kortest.catalog_fixture; INSERT INTO kortest.catalog_fixture VALUES ('" +
      stamp + "')");
}

// The lines of a printed result after its header, each split at '|'.
std::vector<std::vector<std::string>> rows_of(const std::string &printout) {
  // "a||c" gives the three cells "a", "" and "c", and a line ending in '|' gives an empty last
  // cell, so cell positions always match column positions. A text of a single line gives no rows
  // at all. Values are not escaped, so a '|' inside a value would shift the cells after it.
  std::vector<std::vector<std::string>> rows;
  std::stringstream in(printout);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    size_t at = 0;
    // The cell is stored before the test for a missing bar, so the text after the last bar is kept
    // too, even when it is empty.
    for (;;) {
      const size_t bar = line.find('|', at);
      cells.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    rows.push_back(cells);
  }
  return rows;
}

// Column k (from 1) of each row, joined by ','.
std::string column_of(const std::string &printout, size_t k) {
  // With the rows "x|1" and "y|2", k = 2 gives "1,2". A row too short for column k contributes
  // "?", so a missing cell shows up in the comparison instead of being read out of range. No rows
  // give an empty string.
  std::string out;
  for (const auto &row : rows_of(printout))
    out += (out.empty() ? "" : ",") + (k - 1 < row.size() ? row[k - 1] : std::string("?"));
  return out;
}

// This text is pasted unescaped into a SQL literal, a connect string, and single-quoted Python and
// Perl strings. It must stay free of apostrophes, semicolons, braces and backslashes.
const char kUserPassword[] = "kor-acct-pw";

// GoogleTest builds a new object for each test and library, so every test starts with its own db_,
// while the server's databases and the list of accounts are shared by the whole suite. A test that
// changes a statement attribute or connects differently therefore does not disturb the next one.
class Catalog : public ::testing::TestWithParam<DriverLib> {
 protected:
  // This runs once, before the first test of either library. The ODBC configuration has to be in
  // place before anything connects, and the general log has to be on before
  // NamesStayNamesInWhatTheServerIsSent issues the statements it later looks up.
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::enable_general_log();
    load_fixture();
  }
  // The accounts are dropped here and not at the end of each test, so a test that leaves early
  // through an ASSERT still has its accounts removed. Clearing the list keeps a repeated run of
  // the suite from dropping them again.
  static void TearDownTestSuite() {
    for (const std::string &u : Users()) root_sql("DROP USER IF EXISTS '" + u + "'@'%'");
    Users().clear();
  }
  // A static inside the function gives one list for all test objects, built at first use. MakeUser
  // adds to it from a test object, and the static TearDownTestSuite reads it when no test object
  // exists any more.
  static std::vector<std::string> &Users() {
    static std::vector<std::string> users;
    return users;
  }
  // An account of the test's own, with the grants given ("%u" stands for
  // the account); dropped when the test program ends.
  std::string MakeUser(const std::string &tag, const std::vector<std::string> &grants) {
    // Tag, library name and process id together keep accounts apart between tests, between the two
    // libraries and between test programs running against the same server. The account is still
    // dropped before it is created, since process ids come round again.
    const std::string user = "kor_" + tag + "_" + GetParam().name + "_" + std::to_string(getpid());
    const std::string acct = "'" + user + "'@'%'";
    root_sql("DROP USER IF EXISTS " + acct + "; CREATE USER " + acct + " IDENTIFIED BY '" +
             kUserPassword + "'");
    // Recorded before the grants are run, so the account is cleaned up even when a grant fails.
    Users().push_back(user);
    // Each grant is copied because the placeholder is replaced in place. Only the first "%u" is
    // filled in: "GRANT SELECT ON kor_cat1.parent TO %u" ends in "TO 'kor_exec_...'@'%'". A '%'
    // followed by another character, as in the database pattern `kor\_cat%`, is left as it is.
    for (std::string g : grants) {
      const size_t at = g.find("%u");
      if (at != std::string::npos) g.replace(at, 2, acct);
      // root_sql hands back the client's text, so a refused grant is recognised by the word ERROR
      // in it. The check is an EXPECT: the remaining grants still run, and the failure names the
      // grant that caused it.
      const std::string out = root_sql(g);
      EXPECT_EQ(out.find("ERROR"), std::string::npos) << g << ": " << out;
    }
    return user;
  }
  // The connect-string keywords that log in as an account of MakeUser.
  static std::string Login(const std::string &user) {
    // The leading semicolon is needed because Connect appends this text directly to
    // "DATABASE=kor_cat1".
    return ";UID=" + user + ";PWD=" + kUserPassword;
  }
  // Connects to the fixture's first database; again on the same
  // connection handle after the first time.
  void Connect(const std::string &extra = "") {
    // Reconnect answers with an empty string on success, so any other text appears in the failure
    // message. The extra keywords must begin with their own semicolon: ";FBS=2" gives
    // "DATABASE=kor_cat1;FBS=2".
    ASSERT_EQ(db_.Reconnect(GetParam(), "DATABASE=kor_cat1" + extra), "");
  }
  // The open result as printed text (tests/support/printout.h).
  std::string Result(SQLRETURN rc) { return kortest::result_printout(stmt_, rc); }
  // A text argument: null for nullptr.
  static SQLCHAR *T(const char *t) { return (SQLCHAR *)t; }
  // Null and "" are passed on as different arguments: a null pointer means the argument was left
  // out, while "" is a given but empty text. The special enumerations of SQLTables depend on that
  // difference, so tests must not swap one for the other.
  std::string Tables(const char *c, const char *s, const char *t, const char *ty) {
    return Result(SQLTables(stmt_, T(c), SQL_NTS, T(s), SQL_NTS, T(t), SQL_NTS, T(ty), SQL_NTS));
  }
  // The wide call is taken only for a Unicode library and a table name with bytes above 0x7F. That
  // path passes a null schema and ignores s, so it suits only callers without a schema. Null
  // catalog and column arguments stay null there, although Wide turns a null into an empty text.
  std::string Columns(const char *c, const char *s, const char *t, const char *col) {
    if (GetParam().unicode && t && !IsAscii(t)) {
      // The driver manager widens narrow text byte by byte: pass UTF-16.
      std::vector<SQLWCHAR> c16 = Wide(c), t16 = Wide(t), col16 = Wide(col);
      return Result(SQLColumnsW(stmt_, c ? c16.data() : nullptr, SQL_NTS, nullptr, 0, t16.data(),
                                SQL_NTS, col ? col16.data() : nullptr, SQL_NTS));
    }
    return Result(SQLColumns(stmt_, T(c), SQL_NTS, T(s), SQL_NTS, T(t), SQL_NTS, T(col), SQL_NTS));
  }
  // A name that is not ASCII (a table of the fixture).
  static const char *NonAscii() { return "\xC3\xBCn\xC3\xAF"; }
  // The cast matters: where char is signed, a byte such as 0xC3 is negative and would never
  // compare as 0x80 or more.
  static bool IsAscii(const char *t) {
    for (; *t; ++t)
      if (static_cast<unsigned char>(*t) >= 0x80) return false;
    return true;
  }
  // UTF-8 (2-byte sequences at most) to UTF-16, terminated.
  static std::vector<SQLWCHAR> Wide(const char *t) {
    std::vector<SQLWCHAR> out;
    for (const unsigned char *p = (const unsigned char *)(t ? t : ""); *p; ++p) {
      // For the bytes C3 BC, 0xC3 & 0x1F is 3, shifted by 6 it is 0xC0, and with 0xBC & 0x3F =
      // 0x3C it makes 0xFC, the letter ü. The test of p[1] keeps a lead byte at the end of the
      // text from pulling in the terminator, and the extra step over p skips the byte already
      // used.
      if (*p >= 0xC0 && p[1]) {
        out.push_back(SQLWCHAR(((*p & 0x1F) << 6) | (p[1] & 0x3F)));
        ++p;
      } else {
        out.push_back(*p);
      }
    }
    out.push_back(0);
    return out;
  }
  // Makes the same choice for statement text that Columns makes for names, so that a query naming
  // the non-ASCII table reaches a Unicode library as UTF-16. The vector stays alive until the call
  // has returned.
  SQLRETURN ExecAny(const std::string &sql) {
    if (GetParam().unicode && !IsAscii(sql.c_str())) {
      std::vector<SQLWCHAR> w = Wide(sql.c_str());
      return SQLExecDirectW(stmt_, w.data(), SQL_NTS);
    }
    return SQLExecDirect(stmt_, T(sql.c_str()), SQL_NTS);
  }
  std::string Statistics(const char *c, const char *s, const char *t, SQLUSMALLINT unique) {
    return Result(
        SQLStatistics(stmt_, T(c), SQL_NTS, T(s), SQL_NTS, T(t), SQL_NTS, unique, SQL_QUICK));
  }
  std::string PrimaryKeys(const char *c, const char *s, const char *t) {
    return Result(SQLPrimaryKeys(stmt_, T(c), SQL_NTS, T(s), SQL_NTS, T(t), SQL_NTS));
  }
  // Scope and nullability are fixed here. Tests that need an invalid scope or SQL_NO_NULLS call
  // SQLSpecialColumns themselves.
  std::string Special(SQLUSMALLINT type, const char *c, const char *s, const char *t) {
    return Result(SQLSpecialColumns(stmt_, type, T(c), SQL_NTS, T(s), SQL_NTS, T(t), SQL_NTS,
                                    SQL_SCOPE_SESSION, SQL_NULLABLE));
  }
  // Both schema arguments are left null, so this helper cannot name a database under USEOWNER. The
  // test of that switch calls SQLForeignKeys directly.
  std::string ForeignKeys(const char *pc, const char *pt, const char *fc, const char *ft) {
    return Result(SQLForeignKeys(stmt_, T(pc), SQL_NTS, nullptr, 0, T(pt), SQL_NTS, T(fc), SQL_NTS,
                                 nullptr, 0, T(ft), SQL_NTS));
  }
  // The rows of SQLForeignKeys, each as PK database.table.column<FK
  // database.table.column, joined by ','.
  std::string Keys(const char *pc, const char *pt, const char *fc, const char *ft) {
    // Cells 0, 2 and 3 are the primary key's database, table and column, and cells 4, 6 and 7
    // those of the foreign key; the schema cells 1 and 5 are left out. Rows stay in the order the
    // driver gave them, so comparisons with this text check the sort order as well.
    std::string out;
    for (const auto &row : rows_of(ForeignKeys(pc, pt, fc, ft))) {
      if (row.size() < 8) return "bad row in " + ForeignKeys(pc, pt, fc, ft);
      out += (out.empty() ? "" : ",") + row[0] + "." + row[2] + "." + row[3] + "<" + row[4] + "." +
             row[6] + "." + row[7];
    }
    return out;
  }
  // A case's arguments as its trace shows them.
  static std::string Args(const char *pc, const char *pt, const char *fc, const char *ft) {
    // Quoting the given values keeps an empty name ('') and a name of blanks apart from null in
    // the trace.
    auto a = [](const char *t) { return t ? "'" + std::string(t) + "'" : std::string("null"); };
    return a(pc) + "." + a(pt) + " < " + a(fc) + "." + a(ft);
  }

  kortest::Session db_;  // the handles below are its own
  // These are references and not copies, so a handle that Reconnect replaces inside db_ is seen
  // here at once. Members are set up in the order of their declaration, so db_ has to stay above
  // them.
  SQLHDBC &dbc_ = db_.dbc;
  SQLHSTMT &stmt_ = db_.stmt;
};

TEST_P(Catalog, EveryResultMatchesItsExpectedPrintout) {
  Connect();
  std::string out;
  // All calls share one statement, so each result has to be read completely before the next call.
  // That holds because the result argument is already printed text when add is called. The call
  // label is typed by hand and becomes part of the expected file, so changing a label means
  // changing both files.
  auto add = [&](const std::string &call, const std::string &result) {
    out += "== " + call + "\n" + result;
  };
  add("SQLTables(null, null, null, null)", Tables(nullptr, nullptr, nullptr, nullptr));
  add("SQLTables('kor cat-2', '', '%', '')", Tables("kor cat-2", "", "%", ""));
  add("SQLTables('', '', '', '%')", Tables("", "", "", "%"));
  add("SQLTables('kor_cat1', '', '%', 'VIEW')", Tables("kor_cat1", "", "%", "VIEW"));
  add("SQLTables('kor_cat1', '', 'p%', 'TABLE')", Tables("kor_cat1", "", "p%", "TABLE"));
  add("SQLTables('kor_cat1', '', 'v%', \"'TABLE','VIEW'\")",
      Tables("kor_cat1", "", "v%", "'TABLE','VIEW'"));
  // An unescaped underscore in a pattern matches any one character, so this call also finds the
  // fixture's axb. The next call escapes it and finds a_b alone.
  add("SQLTables('kor_cat1', '', 'a_b', null)", Tables("kor_cat1", "", "a_b", nullptr));
  add("SQLTables('kor_cat1', '', 'a\\_b', null)", Tables("kor_cat1", "", "a\\_b", nullptr));
  add("SQLTables('kor_cat%', '', 'only%', null)", Tables("kor_cat%", "", "only%", nullptr));
  add("SQLColumns('kor_cat1', null, '%', '%')", Columns("kor_cat1", nullptr, "%", "%"));
  add("SQLColumns('kor cat-2', null, '%', '%')", Columns("kor cat-2", nullptr, "%", "%"));
  add("SQLColumns(null, null, 'parent', 'n%')", Columns(nullptr, nullptr, "parent", "n%"));
  add("SQLStatistics('kor_cat1', '', 'parent', SQL_INDEX_ALL)",
      Statistics("kor_cat1", "", "parent", SQL_INDEX_ALL));
  add("SQLStatistics('kor_cat1', '', 'parent', SQL_INDEX_UNIQUE)",
      Statistics("kor_cat1", "", "parent", SQL_INDEX_UNIQUE));
  add("SQLStatistics(null, null, 'back`tick', SQL_INDEX_ALL)",
      Statistics(nullptr, nullptr, "back`tick", SQL_INDEX_ALL));
  add("SQLPrimaryKeys(null, null, 'pk2')", PrimaryKeys(nullptr, nullptr, "pk2"));
  add("SQLPrimaryKeys('kor_cat1', null, \"it's\")", PrimaryKeys("kor_cat1", nullptr, "it's"));
  add("SQLPrimaryKeys(null, null, 'nokeys')", PrimaryKeys(nullptr, nullptr, "nokeys"));
  add("SQLPrimaryKeys('kor cat-2', null, 'other')", PrimaryKeys("kor cat-2", nullptr, "other"));
  add("SQLSpecialColumns(BEST_ROWID, null, null, 'parent')",
      Special(SQL_BEST_ROWID, nullptr, nullptr, "parent"));
  add("SQLSpecialColumns(ROWVER, null, null, 'child')",
      Special(SQL_ROWVER, nullptr, nullptr, "child"));
  add("SQLSpecialColumns(BEST_ROWID, null, null, 'nokeys')",
      Special(SQL_BEST_ROWID, nullptr, nullptr, "nokeys"));
  add("SQLForeignKeys(null, 'parent', null, null)",
      ForeignKeys(nullptr, "parent", nullptr, nullptr));
  add("SQLForeignKeys(null, null, null, 'child')", ForeignKeys(nullptr, nullptr, nullptr, "child"));
  add("SQLForeignKeys(null, 'pk2', null, 'child')", ForeignKeys(nullptr, "pk2", nullptr, "child"));
  add("SQLForeignKeys('kor_cat1', 'parent', 'kor cat-2', null)",
      ForeignKeys("kor_cat1", "parent", "kor cat-2", nullptr));
  // (The privileges, which hold every account of the server, are read
  // by an account of the test's own: PrivilegesAreTheServersGrants.)
  add("SQLSpecialColumns(ROWVER, 'kor_cat1', null, 'rowver')",
      Special(SQL_ROWVER, "kor_cat1", nullptr, "rowver"));
  // SQLPrimaryKeys takes a name and not a pattern, so here the backslash belongs to the name: the
  // fixture has a table that is really called a\_b.
  add("SQLPrimaryKeys('kor_cat1', null, 'a\\_b')", PrimaryKeys("kor_cat1", nullptr, "a\\_b"));
  add("SQLTables('kor_cat1', '', '%', 'SYSTEM TABLE')",
      Tables("kor_cat1", "", "%", "SYSTEM TABLE"));
  add("SQLTables('', '%', '', '')", Tables("", "%", "", ""));

  add("SQLProcedures(null, null, null)",
      Result(SQLProcedures(stmt_, nullptr, 0, nullptr, 0, nullptr, 0)));
  add("SQLProcedures('kor cat-2', null, 'p%')",
      Result(SQLProcedures(stmt_, T("kor cat-2"), SQL_NTS, nullptr, 0, T("p%"), SQL_NTS)));
  add("SQLProcedures(null, null, 'p\\_out')",
      Result(SQLProcedures(stmt_, nullptr, 0, nullptr, 0, T("p\\_out"), SQL_NTS)));
  add("SQLProcedureColumns('kor_cat1', null, '%', null)",
      Result(SQLProcedureColumns(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T("%"), SQL_NTS,
                                 nullptr, 0)));
  add("SQLProcedureColumns(null, null, 'p-2', null)",
      Result(SQLProcedureColumns(stmt_, nullptr, 0, nullptr, 0, T("p-2"), SQL_NTS, nullptr, 0)));
  // The column pattern "_" matches parameter names of exactly one character. The routine name is a
  // pattern as well, and p_out therefore also takes in pXout.
  add("SQLProcedureColumns('kor_cat1', null, 'p_out', '_')",
      Result(SQLProcedureColumns(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T("p_out"), SQL_NTS,
                                 T("_"), SQL_NTS)));

  // There is one expected file per library because the printouts differ: the header shows text
  // columns as type -9 for the Unicode library and as 12 for the other.
  kortest::expect_printout("catalog_" + GetParam().name, out);
}

// A catalog result is handed over in blocks of the connection's fetch
// size, each no larger than the rows left: blocks of 2 rows, rowsets of 3
// across them and single fetches all give the rows of one block.
TEST_P(Catalog, ResultsReadInBlocksOfAnySize) {
  // COLUMN_NAME of SQLColumns('kor_cat1', null, '%', '%') read by rowsets.
  auto names = [&](SQLULEN rowset) {
    // The rowset must not exceed 3, the number of rows that name and ind can hold. The driver
    // writes a whole rowset into them at each fetch.
    EXPECT_TRUE(
        SQL_SUCCEEDED(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rowset, 0)));
    EXPECT_TRUE(SQL_SUCCEEDED(
        SQLColumns(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T("%"), SQL_NTS, T("%"), SQL_NTS)));
    char name[3][130];
    SQLLEN ind[3];
    SQLULEN fetched = 0;
    // With column-wise binding the buffer length is also the distance between rows, so it has to
    // be the 130 bytes of one name and not the size of the whole array. Column 4 is COLUMN_NAME.
    EXPECT_TRUE(SQL_SUCCEEDED(SQLBindCol(stmt_, 4, SQL_C_CHAR, name, sizeof name[0], ind)));
    EXPECT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)));
    std::string got;
    SQLRETURN rc;
    // SQL_NO_DATA is the only regular way out. Any other failure is reported and leaves the loop,
    // since a fetch that keeps failing would otherwise be repeated for ever.
    while ((rc = SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0)) != SQL_NO_DATA) {
      if (!SQL_SUCCEEDED(rc)) {
        ADD_FAILURE() << kortest::first_diag(SQL_HANDLE_STMT, stmt_);
        break;
      }
      EXPECT_GE(fetched, 1u);
      EXPECT_LE(fetched, rowset);
      // The EXPECT above does not stop the loop, so the second bound keeps i inside the three-row
      // buffers even if the reported count were too large.
      for (SQLULEN i = 0; i < fetched && i < rowset; ++i)
        got += (got.empty() ? "" : ",") + std::string(name[i]);
    }
    // The bound buffers and the row counter are local to this lambda, so they have to be detached
    // before it returns, or a later fetch on the statement would write into memory that is gone.
    // The rowset goes back to 1 because the same statement is used again by Columns and Tables.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
    return got;
  };
  Connect();
  const std::string whole = Columns("kor_cat1", nullptr, "%", "%");
  const std::string one_by_one = names(1);
  // Blocks of 2 end after rows 2, 4 and 6, rowsets of 3 after rows 3 and 6. More than six rows are
  // needed to see rowsets that cross a block boundary, the first point where both end together,
  // and the step beyond it.
  ASSERT_GT(rows_of(whole).size(), 6u);
  // The names are joined by commas, so the number of commas plus one is the number of rows. This
  // ties the rowset reading to the printed result before both serve as the reference for the small
  // blocks.
  EXPECT_EQ(std::count(one_by_one.begin(), one_by_one.end(), ',') + 1, long(rows_of(whole).size()));
  Connect(";FBS=2");
  EXPECT_EQ(Columns("kor_cat1", nullptr, "%", "%"), whole);
  EXPECT_EQ(names(3), one_by_one);  // the last rowset short
  EXPECT_EQ(names(1), one_by_one);
  // An empty result, and one of a single row, in the same blocks.
  EXPECT_EQ(rows_of(Columns("kor_cat1", nullptr, "no_such_table", "%")).size(), 0u);
  EXPECT_EQ(rows_of(Tables("kor_cat1", "", "parent", nullptr)).size(), 1u);
}

// SQLForeignKeys with one side's table named lists that side's foreign
// keys wherever the other side's table lives; a named table whose database
// is not given is in the current database. The keys: child (kor_cat1) to
// parent and pk2, child2 (kor_cat1) to parent, other (kor cat-2) to
// kor_cat1's parent. pyodbc's foreignKeys is the same call.
TEST_P(Catalog, ForeignKeysOfOneSideReachOtherDatabases) {
  // The expected order is part of the check. Rows run by the foreign key's database and table:
  // "kor cat-2" comes before "kor_cat1" because a blank sorts before an underscore, and child
  // comes before child2.
  const std::string to_parent =
      "kor_cat1.parent.id<kor cat-2.other.pid,kor_cat1.parent.id<kor_cat1.child.pid,"
      "kor_cat1.parent.id<kor_cat1.child2.pid";
  // For the two-column key, b comes before a, because the rows follow the sequence of the columns
  // in the key and not their names.
  const std::string of_child =
      "kor_cat1.parent.id<kor_cat1.child.pid,kor_cat1.pk2.b<kor_cat1.child.pb,"
      "kor_cat1.pk2.a<kor_cat1.child.pa";
  const std::string of_other = "kor_cat1.parent.id<kor cat-2.other.pid";
  // Most cases connect to kor_catxx, which holds neither side of the keys. A lookup that silently
  // stayed in the current database would return nothing there, while the cases without a database
  // name have to return nothing.
  const struct {
    const char *current;  // the connection's database
    const char *pc, *pt, *fc, *ft;
    std::string want;
  } cases[] = {
      // The foreign-key side alone.
      {"kor_catxx", nullptr, nullptr, "kor cat-2", "other", of_other},
      {"kor_catxx", nullptr, nullptr, "kor_cat1", "child", of_child},
      {"kor cat-2", nullptr, nullptr, nullptr, "other", of_other},
      // The primary-key side alone.
      {"kor_catxx", "kor_cat1", "parent", nullptr, nullptr, to_parent},
      {"kor_cat1", nullptr, "parent", nullptr, nullptr, to_parent},
      {"kor cat-2", "kor_cat1", "pk2", nullptr, nullptr,
       "kor_cat1.pk2.b<kor_cat1.child.pb,kor_cat1.pk2.a<kor_cat1.child.pa"},
      // A named table without its database is in the current one.
      {"kor_catxx", nullptr, nullptr, nullptr, "other", ""},
      {"kor_catxx", nullptr, "parent", nullptr, nullptr, ""},
      // Both sides named.
      {"kor_catxx", "kor_cat1", "parent", "kor cat-2", "other", of_other},
      {"kor_catxx", "kor_cat1", "pk2", "kor cat-2", "other", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.current) + ": " + Args(c.pc, c.pt, c.fc, c.ft));
    // The braces quote the value in the connect string, as one of the databases has a blank in its
    // name. Connect is not used because it always names kor_cat1.
    ASSERT_EQ(db_.Reconnect(GetParam(), std::string("DATABASE={") + c.current + "}"), "");
    EXPECT_EQ(Keys(c.pc, c.pt, c.fc, c.ft), c.want);
  }

  std::string out;
  const std::string py = std::string(KOR_TEST_TMPDIR) + "/catfk-" + GetParam().name + ".py";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // script before Python is started. The library's name in the file name keeps the scripts of the
  // two parameters apart.
  std::ofstream(py) << "import pyodbc\n"
                       "c = pyodbc.connect('DSN="
                    << GetParam().dsn
                    << ";DATABASE=kor_catxx')\n"
                       "cur = c.cursor()\n"
                       "def show(label, rows):\n"
                       "  print(label, [(r.pktable_cat, r.pktable_name, r.fktable_cat, "
                       "r.fktable_name, r.fkcolumn_name) for r in rows])\n"
                       "show('fk', cur.foreignKeys(foreignTable='other', "
                       "foreignCatalog='kor cat-2').fetchall())\n"
                       "show('pk', cur.foreignKeys(table='pk2', catalog='kor_cat1').fetchall())\n"
                       "c.close()\n";
  const int rc = kortest::run_client("/usr/bin/python3 " + py, out);
  // Removed before the ASSERT below, so that a failing client leaves no script behind.
  std::remove(py.c_str());
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("fk [('kor_cat1', 'parent', 'kor cat-2', 'other', 'pid')]\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("pk [('kor_cat1', 'pk2', 'kor_cat1', 'child', 'pb'), ('kor_cat1', 'pk2', "
                     "'kor_cat1', 'child', 'pa')]\n"),
            std::string::npos)
      << out;
}

// The table names of SQLForeignKeys are names, never patterns, on both
// sides: "%" names the table called "%" (here a real one, which refers to p
// and which c refers to), and "_", "a%b", "a_b" or blanks name no table of
// this database, although as patterns they would match q and aXb. Only a
// missing (null) or empty name leaves a side open.
TEST_P(Catalog, ForeignKeyTableNamesAreNamesNeverPatterns) {
  // This test creates tables of its own, so it works in a database of its own, named by library
  // and process. The name goes into the SQL without backquotes and must therefore consist of plain
  // identifier characters.
  const std::string db = "kor_fkname_" + GetParam().name + "_" + std::to_string(getpid());
  // None of these statements prints anything on success, so an empty answer means that all of them
  // worked. The tables are created in the order their references need: p before `%`, and `%`
  // before c.
  ASSERT_EQ(root_sql("DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db +
                     " CHARACTER SET utf8mb4; USE " + db +
                     "; CREATE TABLE p (id INT PRIMARY KEY) ENGINE=InnoDB;"
                     " CREATE TABLE `%` (id INT PRIMARY KEY, pid INT, CONSTRAINT fk_pct"
                     " FOREIGN KEY (pid) REFERENCES p (id)) ENGINE=InnoDB;"
                     " CREATE TABLE c (id INT PRIMARY KEY, r INT, CONSTRAINT fk_c"
                     " FOREIGN KEY (r) REFERENCES `%` (id)) ENGINE=InnoDB;"
                     " CREATE TABLE q (id INT PRIMARY KEY, pid INT, CONSTRAINT fk_q"
                     " FOREIGN KEY (pid) REFERENCES p (id)) ENGINE=InnoDB;"
                     " CREATE TABLE aXb (id INT PRIMARY KEY, pid INT, CONSTRAINT fk_axb"
                     " FOREIGN KEY (pid) REFERENCES p (id)) ENGINE=InnoDB"),
            "");
  ASSERT_EQ(db_.Reconnect(GetParam(), "DATABASE=" + db), "");
  const std::string to_pct = db + ".%.id<" + db + ".c.r";
  const std::string of_pct = db + ".p.id<" + db + ".%.pid";
  // The referring tables come in name order: "%" sorts before the letters, then aXb, then q.
  const std::string to_p =
      of_pct + "," + db + ".p.id<" + db + ".aXb.pid," + db + ".p.id<" + db + ".q.pid";
  const char *d = db.c_str();
  // Several cases tell a name from a pattern by returning nothing. With "%" and "q", a pattern
  // would match p and list the key from q to p, but the table "%" is not what q refers to. With
  // "%" on both sides nothing is found, because that table does not refer to itself.
  const struct {
    const char *pc, *pt, *fc, *ft;
    std::string want;
  } cases[] = {
      // The table called "%", on either side, with and without its database.
      {nullptr, "%", nullptr, nullptr, to_pct},
      {d, "%", nullptr, nullptr, to_pct},
      {nullptr, nullptr, nullptr, "%", of_pct},
      {nullptr, nullptr, d, "%", of_pct},
      {nullptr, "%", nullptr, "c", to_pct},
      {nullptr, "%", nullptr, "q", ""},
      {nullptr, "p", nullptr, "%", of_pct},
      {nullptr, "%", nullptr, "%", ""},
      // Names no table has.
      {nullptr, "_", nullptr, nullptr, ""},
      {nullptr, nullptr, nullptr, "_", ""},
      {nullptr, "a%b", nullptr, nullptr, ""},
      {nullptr, nullptr, nullptr, "a%b", ""},
      {nullptr, nullptr, nullptr, "a_b", ""},
      {nullptr, "  ", nullptr, nullptr, ""},
      {nullptr, "p", nullptr, "  ", ""},
      // A side left open: by a null or an empty name.
      {nullptr, "p", nullptr, nullptr, to_p},
      {nullptr, "p", nullptr, "", to_p},
      {nullptr, nullptr, nullptr, "aXb", db + ".p.id<" + db + ".aXb.pid"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Args(c.pc, c.pt, c.fc, c.ft));
    EXPECT_EQ(Keys(c.pc, c.pt, c.fc, c.ft), c.want);
  }
  // The other calls whose table name is an ordinary argument find it too.
  EXPECT_EQ(column_of(PrimaryKeys(nullptr, nullptr, "%"), 3), "%");
  // SQL_INDEX_UNIQUE leaves out the index behind the foreign key on pid, which is not unique, so
  // the table name is expected once, for the primary key on id.
  EXPECT_EQ(column_of(Statistics(nullptr, nullptr, "%", SQL_INDEX_UNIQUE), 3), "%");
  EXPECT_EQ(column_of(Special(SQL_BEST_ROWID, nullptr, nullptr, "%"), 2), "id");
  root_sql("DROP DATABASE IF EXISTS " + db);
}

TEST_P(Catalog, SpecialEnumerationsAndUseOwner) {
  Connect();
  // The search texts below begin and end with a newline, so they match a whole row and not part of
  // another one. The header line ensures that even the first row has a newline before it.
  std::string all = Tables("%", "", "", "");
  EXPECT_NE(all.find("\nkor cat-2|NULL|NULL|NULL|NULL\n"), std::string::npos) << all;
  EXPECT_NE(all.find("\nkor_cat1|NULL|NULL|NULL|NULL\n"), std::string::npos) << all;
  // The driver has no schemas: their enumeration is empty.
  const std::string t = GetParam().unicode ? "-9" : "12";
  // -9 is SQL_WVARCHAR and 12 is SQL_VARCHAR, the types under which the two libraries describe
  // text columns. An empty result prints as this header alone, so comparing with it also proves
  // that there are no rows.
  const std::string header = "TABLE_CAT:" + t + " TABLE_SCHEM:" + t + " TABLE_NAME:" + t +
                             " TABLE_TYPE:" + t + " REMARKS:" + t + "\n";
  EXPECT_EQ(Tables("", "%", "", ""), header);
  // Under USEOWNER a database is a schema, and there are no catalogs.
  Connect(";USEOWNER=Yes");
  EXPECT_EQ(Tables("%", "", "", ""), header);
  all = Tables("", "%", "", "");
  EXPECT_NE(all.find("\nNULL|kor cat-2|NULL|NULL|NULL\n"), std::string::npos) << all;
  // The whole text is compared, so exactly one table may match. The database has moved from the
  // first cell to the second, and the first is NULL.
  EXPECT_EQ(Tables(nullptr, "kor cat-2", "oth%", nullptr),
            header + "NULL|kor cat-2|other|TABLE|NULL\n");
  const std::string pk = PrimaryKeys(nullptr, "kor cat-2", "other");
  EXPECT_NE(pk.find("\nNULL|kor cat-2|other|id|1|PRIMARY\n"), std::string::npos) << pk;
  const std::string fk =
      Result(SQLForeignKeys(stmt_, nullptr, 0, T("kor_cat1"), SQL_NTS, T("parent"), SQL_NTS,
                            nullptr, 0, T("kor cat-2"), SQL_NTS, T("other"), SQL_NTS));
  EXPECT_NE(fk.find("NULL|kor_cat1|parent|id|NULL|kor cat-2|other|pid|1"), std::string::npos)
      << "the schema arguments name both databases: " << fk;
}

// A view is looked for in a list of tables, and a table in a list of views; the row must appear
// only while the switch is on. Each case with a switch is followed by the same call without it on
// the reused handle, so a switch that outlived its connection would fail the second of the pair.
TEST_P(Catalog, ConnectionSwitchesWidenTheTypeList) {
  // One connection handle, reconnected: a switch holds for the connection
  // that named it only.
  const struct {
    const char *extra, *type, *pattern, *row;
    bool found;
  } cases[] = {
      {";IV=Yes", "TABLE", "v_%", "|v_parent|VIEW|", true},
      {"", "TABLE", "v_%", "|v_parent|VIEW|", false},
      {";IA=Yes", "VIEW", "p%", "|parent|TABLE|", true},
      {"", "VIEW", "p%", "|parent|TABLE|", false},
  };
  for (const auto &c : cases) {
    Connect(c.extra);
    const std::string r = Tables("kor_cat1", "", c.pattern, c.type);
    EXPECT_EQ(r.find(c.row) != std::string::npos, c.found) << c.extra << " " << c.type << ": " << r;
  }
}

TEST_P(Catalog, ArgumentErrorsAndStatementState) {
  Connect();
  // A failed call prints as "error" and its SQLSTATE, so each comparison checks both that the call
  // fails and why. The required table name is missing here; in the next call the name is there but
  // its length is negative without being SQL_NTS.
  EXPECT_EQ(Result(SQLPrimaryKeys(stmt_, nullptr, 0, nullptr, 0, nullptr, 0)), "error HY009\n");
  EXPECT_EQ(Result(SQLPrimaryKeys(stmt_, nullptr, 0, nullptr, 0, T("parent"), -5)),
            "error HY090\n");
  EXPECT_EQ(Result(SQLStatistics(stmt_, nullptr, 0, nullptr, 0, T("parent"), SQL_NTS, 7, 0)),
            "error HY100\n");
  // The first 0 after the table name is SQL_INDEX_UNIQUE, a valid choice, so only the final 7 can
  // cause the error. In the call above it is the other way round.
  EXPECT_EQ(Result(SQLStatistics(stmt_, nullptr, 0, nullptr, 0, T("parent"), SQL_NTS, 0, 7)),
            "error HY101\n");
  EXPECT_EQ(Result(SQLSpecialColumns(stmt_, 7, nullptr, 0, nullptr, 0, T("parent"), SQL_NTS,
                                     SQL_SCOPE_SESSION, SQL_NULLABLE)),
            "error HY097\n");
  EXPECT_EQ(Result(SQLSpecialColumns(stmt_, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, T("parent"),
                                     SQL_NTS, 9, SQL_NULLABLE)),
            "error HY098\n");
  // With neither table named there is nothing to list keys of. Either name alone is enough, as the
  // foreign key tests show.
  EXPECT_EQ(Result(SQLForeignKeys(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                  nullptr, 0)),
            "error HY009\n");
  // A catalog call on a statement whose result was read to its end.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, T("SELECT 1 UNION SELECT 2"), SQL_NTS)));
  while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
  }
  // Reading to the end does not close the cursor. It has to be closed before the statement can be
  // used for a catalog call, which opens a cursor of its own.
  SQLCloseCursor(stmt_);
  const std::string pk = PrimaryKeys(nullptr, nullptr, "pk2");
  EXPECT_NE(pk.find("|pk2|b|1|PRIMARY\n"), std::string::npos) << pk;
  // Unknown tables and databases give empty results, not errors.
  EXPECT_EQ(Columns("no_such_db", nullptr, "parent", nullptr).find('\n'),
            Columns("no_such_db", nullptr, "parent", nullptr).size() - 1);
  const std::string none = PrimaryKeys(nullptr, nullptr, "no_such_table");
  // When the first newline is also the last character, the printout is a single line and holds no
  // rows.
  EXPECT_EQ(none.find('\n'), none.size() - 1) << none;
  // The result of a catalog call reads in blocks like any other.
  SQLULEN rowset = 3, fetched = 0;
  // The rowset size is passed as a value inside the pointer argument, while the attribute set next
  // takes a real address that each fetch writes to.
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rowset, 0);
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  // Called directly and not through Columns, because Result would already have read the rows that
  // the bound fetches below are meant to read.
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLColumns(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T("parent"), SQL_NTS, nullptr, 0)));
  char names[3][64];
  SQLLEN ind[3];
  SQLBindCol(stmt_, 4, SQL_C_CHAR, names, 64, ind);
  std::string seen;
  // The five columns arrive as a rowset of 3 and one of 2. The inner loop has to stop at fetched,
  // since after the short rowset the third buffer still holds a name from the one before.
  while (SQL_SUCCEEDED(SQLFetch(stmt_)))
    for (SQLULEN i = 0; i < fetched; ++i) seen += std::string(names[i]) + ",";
  EXPECT_EQ(seen, "id,code,name,price,note,");
}

TEST_P(Catalog, NamesStayNamesInWhatTheServerIsSent) {
  Connect();
  // The general log records every connection of the server. This id, read on the connection under
  // test before the calls, later picks out the statements that this connection sent.
  const std::string session = db_.Value("SELECT CONNECTION_ID()");
  // Counted as root and compared again after the hostile names. If the DROP TABLE inside one of
  // them had been run, the number would be lower.
  const std::string before = root_sql(
      "SELECT COUNT(*) FROM information_schema.tables WHERE "
      "table_schema='kor_cat1'");
  // Awkward names are found whole.
  std::string r = Columns("kor_cat1", nullptr, "it's", "%");
  EXPECT_NE(r.find("|it's|col'q|"), std::string::npos) << r;
  r = Columns("kor_cat1", nullptr, "back`tick", nullptr);
  EXPECT_NE(r.find("|back`tick|c`1|"), std::string::npos) << r;
  // The C++ literal stands for back\\slash. In a pattern the first backslash escapes the second,
  // so the table found is back\slash with a single one.
  r = Columns("kor_cat1", nullptr, "back\\\\slash", nullptr);
  EXPECT_NE(r.find("|back\\slash|x\\y|"), std::string::npos) << r;
  // Columns sends this name as UTF-16 to the Unicode library and as plain bytes to the other. Both
  // have to give the same UTF-8 text in the printout.
  r = Columns("kor_cat1", nullptr, NonAscii(), nullptr);
  EXPECT_NE(r.find("|\xC3\xBCn\xC3\xAF|\xC3\xA7ol|"), std::string::npos) << r;
  r = PrimaryKeys("kor_cat1", nullptr, "pct%");
  EXPECT_EQ(r.find('\n'), r.size() - 1) << "pct% is a name here: " << r;
  // The two special characters need different treatment: the apostrophe has to be escaped as part
  // of the text, while the percent sign has to keep working as a pattern.
  r = Tables("kor cat-2", nullptr, "v'%", nullptr);
  EXPECT_NE(r.find("|v'2|VIEW|"), std::string::npos) << r;
  // Text that would change the statement if pasted stays a name.
  const char *attacks[] = {"parent` WHERE 1 -- ", "t' OR '1'='1", "x'; DROP TABLE parent; -- ",
                           "p\\' OR 1=1 -- "};
  for (const char *a : attacks) {
    SCOPED_TRACE(a);
    // The elements of a braced list are evaluated from left to right, and each is read completely
    // into a string before the next call, so all of them can share one statement. The hostile text
    // takes every role in turn: table, database, column and routine.
    for (const std::string &res :
         {Tables("kor_cat1", nullptr, a, nullptr), Columns("kor_cat1", nullptr, a, nullptr),
          PrimaryKeys("kor_cat1", nullptr, a), Statistics(nullptr, nullptr, a, SQL_INDEX_ALL),
          Special(SQL_BEST_ROWID, nullptr, nullptr, a), ForeignKeys(nullptr, a, nullptr, nullptr),
          ForeignKeys(a, nullptr, nullptr, "child"),
          Result(SQLTablePrivileges(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T(a), SQL_NTS)),
          Result(SQLTablePrivileges(stmt_, T(a), SQL_NTS, nullptr, 0, T("%"), SQL_NTS)),
          Result(SQLColumnPrivileges(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T("parent"),
                                     SQL_NTS, T(a), SQL_NTS)),
          Result(
              SQLProcedureColumns(stmt_, T(a), SQL_NTS, nullptr, 0, T("%"), SQL_NTS, nullptr, 0)),
          Result(SQLProcedures(stmt_, nullptr, 0, nullptr, 0, T(a), SQL_NTS))})
      EXPECT_EQ(res.find('\n'), res.size() - 1) << "no rows: " << res;
  }
  EXPECT_EQ(root_sql("SELECT COUNT(*) FROM information_schema.tables WHERE "
                     "table_schema='kor_cat1'"),
            before);
  // The table name stands between backquotes here, and the backquote inside it must arrive
  // doubled.
  const std::string sent = kortest::session_log(
      session, "argument", "argument LIKE 'SHOW INDEX FROM%parent`` WHERE 1%'");
  // Takes the last line of the log text. If there is no newline, rfind gives npos, and adding 1
  // wraps to 0, so the whole text is compared.
  EXPECT_EQ(sent.substr(sent.rfind('\n') + 1), "SHOW INDEX FROM `kor_cat1`.`parent`` WHERE 1 -- `");
  // Here the name stands in a literal, so it is the apostrophe that must arrive doubled; the DROP
  // TABLE then remains part of the text that LIKE compares.
  const std::string like = kortest::session_log(
      session, "argument", "argument LIKE 'SHOW FULL TABLES FROM `kor_cat1` LIKE %DROP%'");
  EXPECT_EQ(like.substr(like.rfind('\n') + 1),
            "SHOW FULL TABLES FROM `kor_cat1` LIKE 'x''; DROP TABLE parent; -- '");
}

TEST_P(Catalog, ColumnSizesAgreeWithResultDescriptions) {
  Connect();
  for (const char *table : {"parent", "pk2", "child", "nokeys", NonAscii()}) {
    SCOPED_TRACE(table);
    // One column as the driver describes it for a plain SELECT. The test collects these first and
    // then walks through the SQLColumns rows in step with them, so both lists have to be in column
    // order.
    struct Col {
      std::string name;
      SQLSMALLINT type, digits;
      SQLULEN size;
    };
    std::vector<Col> described;
    // Only the description of the result is wanted, so no row is fetched. The cursor is still open
    // afterwards and is closed before the catalog call.
    ASSERT_EQ(ExecAny(std::string("SELECT * FROM `") + table + "`"), SQL_SUCCESS);
    SQLSMALLINT n = 0;
    SQLNumResultCols(stmt_, &n);
    for (SQLSMALLINT i = 1; i <= n; ++i) {
      SQLCHAR name[64];
      SQLSMALLINT len = 0, nullable = 0;
      Col c;
      SQLDescribeCol(stmt_, SQLUSMALLINT(i), name, sizeof name, &len, &c.type, &c.size, &c.digits,
                     &nullable);
      c.name = (char *)name;
      described.push_back(c);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    // This first call only gives a readable message if the listing fails, since Columns uses up
    // the result. The call is then made again so that its values can be read with their C types.
    const std::string listed = Columns("kor_cat1", nullptr, table, nullptr);
    ASSERT_EQ(listed.find("error"), std::string::npos) << listed;
    // The choice between the wide and the narrow call follows Columns. The temporary vectors live
    // until the end of the full expression, so their data is valid throughout the call.
    ASSERT_TRUE(SQL_SUCCEEDED(GetParam().unicode && !IsAscii(table)
                                  ? SQLColumnsW(stmt_, Wide("kor_cat1").data(), SQL_NTS, nullptr, 0,
                                                Wide(table).data(), SQL_NTS, nullptr, 0)
                                  : SQLColumns(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T(table),
                                               SQL_NTS, nullptr, 0)));
    size_t k = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
      char name[64] = "";
      SQLSMALLINT type = 0;
      SQLINTEGER size = 0;
      SQLLEN ind = 0;
      // COLUMN_NAME, DATA_TYPE and COLUMN_SIZE are read in ascending column order, the only order
      // SQLGetData supports without a driver extension. The variables are reset for each row, so a
      // NULL shows as 0 and not as the previous row's value.
      SQLGetData(stmt_, 4, SQL_C_CHAR, name, sizeof name, &ind);
      SQLGetData(stmt_, 5, SQL_C_SSHORT, &type, 0, &ind);
      SQLGetData(stmt_, 7, SQL_C_SLONG, &size, 0, &ind);
      // Has to stop the test before described is indexed: a listing with more columns than the
      // SELECT would read past the end. The comparison after the loop catches a listing with
      // fewer.
      ASSERT_LT(k, described.size());
      // (The driver manager narrows a Unicode driver's column names byte
      // by byte.)
      if (IsAscii(name)) {
        EXPECT_EQ(name, described[k].name);
      }
      EXPECT_EQ(type, described[k].type) << name;
      EXPECT_EQ(SQLULEN(size), described[k].size) << name;
      ++k;
    }
    EXPECT_EQ(k, described.size());
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
}

TEST_P(Catalog, GetFunctionsReportsTheCatalogFunctions) {
  Connect();
  const SQLUSMALLINT ids[] = {SQL_API_SQLTABLES,          SQL_API_SQLCOLUMNS,
                              SQL_API_SQLSTATISTICS,      SQL_API_SQLPRIMARYKEYS,
                              SQL_API_SQLSPECIALCOLUMNS,  SQL_API_SQLFOREIGNKEYS,
                              SQL_API_SQLTABLEPRIVILEGES, SQL_API_SQLCOLUMNPRIVILEGES};
  // The answer for all functions is a bitmap of 16-bit words, and SQL_FUNC_EXISTS looks up one
  // bit. For SQL_API_SQLTABLES, which is 54, that is word 54 / 16 = 3 and bit 54 % 16 = 6. Each
  // function is also asked for singly, so the two forms of the answer have to agree.
  SQLUSMALLINT all[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
  ASSERT_EQ(SQLGetFunctions(dbc_, SQL_API_ODBC3_ALL_FUNCTIONS, all), SQL_SUCCESS);
  for (SQLUSMALLINT id : ids) {
    SQLUSMALLINT one = 0;
    ASSERT_EQ(SQLGetFunctions(dbc_, id, &one), SQL_SUCCESS);
    EXPECT_EQ(one, SQL_TRUE) << id;
    EXPECT_TRUE(SQL_FUNC_EXISTS(all, id)) << id;
  }
}

// A routine defined by another account (the fixture's routines are
// root's) whose definition the server hides: an account with EXECUTE alone
// learns its parameters, calls it with output parameters and lists it.
TEST_P(Catalog, RoutinesOfAnotherDefinerWithExecuteAlone) {
  auto columns = [&](const char *routine) {
    return Result(SQLProcedureColumns(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T(routine),
                                      SQL_NTS, nullptr, 0));
  };
  // The first connection uses the data source's own account, and its answers are the reference for
  // the restricted account. For f_add the three rows are the unnamed return value and the two
  // parameters.
  Connect();
  const std::string p_out = columns("p\\_out"), f_add = columns("f_add");
  ASSERT_EQ(rows_of(p_out).size(), 3u) << p_out;
  ASSERT_EQ(rows_of(f_add).size(), 3u) << f_add;
  const std::string user = MakeUser("exec", {"GRANT EXECUTE ON PROCEDURE kor_cat1.p_out TO %u",
                                             "GRANT EXECUTE ON FUNCTION kor_cat1.f_add TO %u",
                                             "GRANT SELECT ON kor_cat1.parent TO %u"});
  Connect(Login(user));
  // Makes sure that the login given in the extra keywords took effect. Otherwise the comparisons
  // below would be between two answers for the same account.
  ASSERT_EQ(db_.Value("SELECT CURRENT_USER()"), user + "@%");
  // COUNT of a column skips NULL, and the server shows a hidden definition as NULL, so 0 confirms
  // the condition this test is about. With a visible definition the later comparisons would prove
  // nothing.
  EXPECT_EQ(db_.Value("SELECT COUNT(ROUTINE_DEFINITION) FROM information_schema.ROUTINES WHERE "
                      "ROUTINE_SCHEMA = 'kor_cat1' AND ROUTINE_NAME = 'p_out'"),
            "0")
      << "the server shows this account the definition";
  // The same answers as for an account that may read the definitions.
  EXPECT_EQ(columns("p\\_out"), p_out);
  EXPECT_EQ(columns("f_add"), f_add);
  // The pattern "%" asks for every routine of the database, yet only the two granted ones may
  // appear. Others, such as pXout and p_like, are not visible to this account.
  EXPECT_EQ(
      column_of(Result(SQLProcedures(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T("%"), SQL_NTS)),
                3),
      "f_add,p_out");
  // Output and input-output parameters of a procedure.
  SQLINTEGER a = 4;
  double b = 0;
  char c[21] = "hi";
  SQLLEN la = 0, lb = 0, lc = SQL_NTS;
  // The buffers are read when the statement is executed, and the outputs are written into them.
  // The character buffer holds 20 characters and a terminator. Its indicator is SQL_NTS on input
  // and is there to take the length of the output.
  SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &la);
  SQLBindParameter(stmt_, 2, SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DECIMAL, 10, 2, &b, 0, &lb);
  SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, c, sizeof c,
                   &lc);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, T("{call kor_cat1.p_out(?, ?, ?)}"), SQL_NTS)))
      << db_.State() << " " << kortest::first_diag(SQL_HANDLE_STMT, stmt_).text;
  // The procedure turns the input 4 into 6.0 and adds "!" to the text. The Perl client below
  // passes 8 and gets 12.00, the same factor of 1.5.
  EXPECT_DOUBLE_EQ(b, 6.0);
  EXPECT_STREQ(c, "hi!");
  SQLFreeStmt(stmt_, SQL_CLOSE);
  // The bindings still point to a, b and c and would also apply to the next statement, where
  // parameter 1 is an output and not an input.
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  // A function's value.
  SQLINTEGER ret = 0, x = 2, y = 40;
  SQLLEN lr = 0, lx = 0, ly = 0;
  SQLBindParameter(stmt_, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &ret, 0, &lr);
  SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &x, 0, &lx);
  SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &y, 0, &ly);
  // The marker before "= call" is parameter 1, so the function's own arguments start at 2. The
  // function is named without a database and is found in kor_cat1, the connection's current one. 2
  // + 40 must replace the 0 that ret starts with.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, T("{? = call f_add(?, ?)}"), SQL_NTS)))
      << db_.State();
  EXPECT_EQ(ret, 42);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
}

// SQLProcedureColumns describes a parameter as SQLColumns describes a
// column of the same type; parameters take NULL and have no default; a
// function's value is unnamed, at position 0; the column name is a
// pattern.
TEST_P(Catalog, ProcedureColumnsDescribeParametersAsColumns) {
  Connect();
  const std::string cols = Columns("kor_cat1", nullptr, "t_like", nullptr);
  const std::string params = Result(SQLProcedureColumns(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0,
                                                        T("p_like"), SQL_NTS, nullptr, 0));
  // DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS,
  // NUM_PREC_RADIX, SQL_DATA_TYPE, SQL_DATETIME_SUB, CHAR_OCTET_LENGTH.
  const size_t col_fields[] = {5, 6, 7, 8, 9, 10, 14, 15, 16};
  // The same nine fields, each one position further on, because SQLProcedureColumns has
  // COLUMN_TYPE as its fifth column. The two lists must keep the same order, as the collected
  // values are compared one by one.
  const size_t param_fields[] = {6, 7, 8, 9, 10, 11, 15, 16, 17};
  // Maps a column name of t_like to its nine type fields. The parameters of p_like carry the same
  // names as those columns, so each parameter finds its counterpart by name, whatever the order of
  // the rows.
  std::map<std::string, std::vector<std::string>> by_name;
  for (const auto &row : rows_of(cols)) {
    ASSERT_EQ(row.size(), 18u);
    for (size_t f : col_fields) by_name[row[3]].push_back(row[f - 1]);
  }
  const auto prows = rows_of(params);
  ASSERT_EQ(prows.size(), 13u) << params;
  for (const auto &row : prows) {
    ASSERT_EQ(row.size(), 19u);
    SCOPED_TRACE(row[3]);
    std::vector<std::string> got;
    for (size_t f : param_fields) got.push_back(row[f - 1]);
    // Checked before the lookup, since operator[] on the map would add an empty entry for an
    // unknown name and the comparison would then hide the real cause.
    ASSERT_EQ(by_name.count(row[3]), 1u);
    EXPECT_EQ(got, by_name[row[3]]);
    EXPECT_EQ(row[11], "1") << "NULLABLE";
    EXPECT_EQ(row[13], "NULL") << "COLUMN_DEF";
    EXPECT_EQ(row[18], "YES") << "IS_NULLABLE";
  }
  struct Case {
    // An expected row such as "b/4/2" is an output parameter named b at position 2. Type 1 is
    // input, 2 input and output, 4 output and 5 a return value, so "/5/0" is the unnamed value of
    // a function. An empty column name matches just that row, and for the procedure p_out it
    // matches nothing.
    const char *routine, *column;
    const char *names;  // COLUMN_NAME, COLUMN_TYPE and ORDINAL_POSITION of each row
  } cases[] = {
      {"f_add", nullptr, "/5/0,a/1/1,b/1/2"},
      {"f_add", "", "/5/0"},
      {"f_add", "%", "/5/0,a/1/1,b/1/2"},
      {"p\\_out", "b", "b/4/2"},
      {"p\\_out", "_", "a/1/1,b/4/2,c/2/3"},
      {"p\\_out", "B%", "b/4/2"},
      {"p\\_out", "", ""},
      {"p_out", "%", "x/1/1,a/1/1,b/4/2,c/2/3"},  // p_out is a pattern: pXout too
      {"p_like", "b\\_", ""},
      {"p_like", "b_", "bu/4/3,b1/1/12,b9/1/13"},
      {"pXout", "%", "x/1/1"},
      {"p_two", "%", "n/1/1,total/4/2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.routine) + " " + (c.column ? c.column : "null"));
    const std::string r = Result(SQLProcedureColumns(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0,
                                                     T(c.routine), SQL_NTS, T(c.column), SQL_NTS));
    std::string names;
    for (const auto &row : rows_of(r))
      names += (names.empty() ? "" : ",") + row[3] + "/" + row[4] + "/" + row[17];
    EXPECT_EQ(names, c.names) << r;
  }
}

// SQL_ROWVER names the columns the server changes with every change of
// the row, not every TIMESTAMP.
TEST_P(Catalog, RowVersionsAreColumnsTheServerSets) {
  Connect();
  // The cases cover a table with two such columns, one with a single column, and tables with none.
  // The null catalog has to give the same answer as kor_cat1, which is the current database.
  const struct {
    const char *catalog, *table, *columns;
  } cases[] = {
      {"kor_cat1", "rowver", "changed,changed_dt"},
      {nullptr, "rowver", "changed,changed_dt"},
      {"kor_cat1", "child", "ts"},
      {"kor_cat1", "parent", ""},
      {"kor_cat1", "nokeys", ""},
      {"kor cat-2", "other", ""},
  };
  for (const auto &c : cases) {
    const std::string r = Special(SQL_ROWVER, c.catalog, nullptr, c.table);
    EXPECT_EQ(column_of(r, 2), c.columns) << c.table << ": " << r;
  }
  // The catalog argument names the database.
  EXPECT_EQ(column_of(Special(SQL_BEST_ROWID, "kor cat-2", nullptr, "other"), 2), "id");
  // DECIMAL_DIGITS are the fraction's digits, as SQLColumns gives them;
  // SQL_NO_NULLS leaves out a row version that can be NULL.
  const std::string all = Special(SQL_ROWVER, "kor_cat1", nullptr, "rowver");
  // The values stand in row order: changed has no fraction digits and changed_dt has three.
  EXPECT_EQ(column_of(all, 7), "0,3") << all;
  // Special always asks with SQL_NULLABLE, so this call is written out. The column changed_dt can
  // be NULL and must disappear.
  const std::string no_nulls =
      Result(SQLSpecialColumns(stmt_, SQL_ROWVER, T("kor_cat1"), SQL_NTS, nullptr, 0, T("rowver"),
                               SQL_NTS, SQL_SCOPE_SESSION, SQL_NO_NULLS));
  EXPECT_EQ(column_of(no_nulls, 2), "changed") << no_nulls;
}

// A type list names whole types; 'SYSTEM TABLE', 'ALIAS' and the like
// name none of the server's tables.
TEST_P(Catalog, TableTypesMatchWholeNames) {
  Connect();
  // TABLES and VIEWS begin with a valid type and must still match nothing. Upper or lower case,
  // single or double quotes, none at all and a blank after the comma make no difference. An empty
  // list, a null one and "%" all mean every type, and an unknown type in a list does not hide a
  // known one.
  const struct {
    const char *types, *found;
  } cases[] = {
      {"SYSTEM TABLE", ""},
      {"'SYSTEM TABLE'", ""},
      {"ALIAS", ""},
      {"'ALIAS','SYNONYM','GLOBAL TEMPORARY','LOCAL TEMPORARY'", ""},
      {"TABLES", ""},
      {"VIEWS", ""},
      {"TABLE", "parent"},
      {"table", "parent"},
      {"'TABLE'", "parent"},
      {"VIEW", "v_parent"},
      {"'SYSTEM TABLE','VIEW'", "v_parent"},
      {"VIEW, TABLE", "parent,v_parent"},
      {"\"TABLE\",\"VIEW\"", "parent,v_parent"},
      {"%", "parent,v_parent"},
      {"", "parent,v_parent"},
      {nullptr, "parent,v_parent"},
  };
  for (const auto &c : cases) {
    std::string found;
    // Each object is asked for by its own pattern, with the underscore escaped in the second, so
    // nothing else in the database can match. Two calls in a fixed order also make the expected
    // text independent of how the driver sorts tables and views.
    for (const char *pattern : {"parent", "v\\_parent"}) {
      const std::string r = Tables("kor_cat1", "", pattern, c.types);
      if (!rows_of(r).empty()) found += (found.empty() ? "" : ",") + column_of(r, 3);
    }
    EXPECT_EQ(found, c.found) << (c.types ? c.types : "null");
  }
}

// SQLGetInfo says where a database stands: the catalog (TABLE_CAT), or
// under USEOWNER the schema (TABLE_SCHEM).
TEST_P(Catalog, GetInfoPlacesTheDatabaseWhereTheResultsDo) {
  const struct {
    SQLUSMALLINT info;
    bool text;
    const char *plain, *owner;
  } cases[] = {
      {SQL_CATALOG_NAME, true, "Y", "N"},       {SQL_CATALOG_NAME_SEPARATOR, true, ".", ""},
      {SQL_CATALOG_TERM, true, "Database", ""}, {SQL_SCHEMA_TERM, true, "", "Database"},
      {SQL_CATALOG_LOCATION, false, "1", "0"},  {SQL_CATALOG_USAGE, false, "31", "0"},
      {SQL_SCHEMA_USAGE, false, "0", "13"},
  };
  for (bool owner : {false, true}) {
    Connect(owner ? ";USEOWNER=Yes" : "");
    for (const auto &c : cases) {
      char text[64] = "";
      // The numbers start with a value that no case expects, so a call that reports success
      // without writing anything is noticed.
      SQLUINTEGER n = 0xFFFF;
      SQLUSMALLINT n16 = 0xFFFF;
      SQLSMALLINT len = 0;
      std::string got;
      if (c.text) {
        ASSERT_EQ(SQLGetInfo(dbc_, c.info, text, sizeof text, &len), SQL_SUCCESS);
        got = text;
      } else if (c.info == SQL_CATALOG_LOCATION) {
        // SQL_CATALOG_LOCATION is a 16-bit value and the two usage masks are 32-bit values. Each
        // needs a variable of its own width; a 16-bit answer written into n would fill only half
        // of it.
        ASSERT_EQ(SQLGetInfo(dbc_, c.info, &n16, sizeof n16, &len), SQL_SUCCESS);
        got = std::to_string(n16);
      } else {
        ASSERT_EQ(SQLGetInfo(dbc_, c.info, &n, sizeof n, &len), SQL_SUCCESS);
        got = std::to_string(n);
      }
      EXPECT_EQ(got, owner ? c.owner : c.plain) << c.info << (owner ? " USEOWNER" : "");
    }
    // Compares the promise of SQLGetInfo with a real result: the database has to stand in cell 0
    // without USEOWNER and in cell 1 with it. The checked access by at() fails the test when there
    // is no row, instead of reading past the end.
    const std::string r =
        Tables(owner ? nullptr : "kor_cat1", owner ? "kor_cat1" : nullptr, "parent", nullptr);
    EXPECT_EQ(rows_of(r).at(0).at(owner ? 1 : 0), "kor_cat1") << r;
  }
}

// Ordinary arguments are names as written (no escapes); pattern arguments
// are patterns with \ as their escape; a name written as two apostrophes
// is the empty name, which no table has.
TEST_P(Catalog, OrdinaryArgumentsAreNamesAndPatternsArePatterns) {
  Connect();
  const char *ab = "a\\_b";          // the table a\_b, or the pattern for a_b
  const char *ab_lit = "a\\\\\\_b";  // the pattern for the table a\_b
  // Every call is made while this array is being initialised, one after the other on the shared
  // statement. The loop below only compares finished text, so a failure there has to be traced by
  // its label. The member k counts the result's columns from 1.
  const struct {
    std::string what, result, column;  // a result, the column read, the values expected
    size_t k;
  } cases[] = {
      {"SQLPrimaryKeys a\\_b", PrimaryKeys("kor_cat1", nullptr, ab), "k", 4},
      {"SQLStatistics a\\_b", Statistics("kor_cat1", nullptr, ab, SQL_INDEX_ALL), "k", 9},
      {"SQLSpecialColumns a\\_b", Special(SQL_BEST_ROWID, "kor_cat1", nullptr, ab), "k", 2},
      {"SQLPrimaryKeys a_b", PrimaryKeys("kor_cat1", nullptr, "a_b"), "", 4},
      {"SQLForeignKeys a\\_b", ForeignKeys("kor_cat1", ab, nullptr, nullptr), "", 4},
      {"SQLColumnPrivileges a\\_b",
       Result(SQLColumnPrivileges(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T(ab), SQL_NTS, T("%"),
                                  SQL_NTS)),
       "k", 4},
      {"SQLColumns pattern a\\_b", Columns("kor_cat1", nullptr, ab, nullptr), "a_b", 3},
      {"SQLColumns pattern a\\\\\\_b", Columns("kor_cat1", nullptr, ab_lit, nullptr), "a\\_b", 3},
      {"SQLColumns pattern a_b", Columns("kor_cat1", nullptr, "a_b", nullptr), "a_b,axb", 3},
      {"SQLTables pattern a\\_b", Tables("kor_cat1", "", ab, nullptr), "a_b", 3},
      {"SQLTablePrivileges pattern a\\\\\\_b",
       Result(SQLTablePrivileges(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T(ab_lit), SQL_NTS)),
       "a\\_b", 3},
      {"SQLProcedures pattern p\\_out",
       Result(SQLProcedures(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T("p\\_out"), SQL_NTS)),
       "p_out", 3},
      {"SQLProcedures catalog kor\\_cat1",
       Result(SQLProcedures(stmt_, T("kor\\_cat1"), SQL_NTS, nullptr, 0, T("p\\_out"), SQL_NTS)),
       "", 3},
      // Two apostrophes: the empty name; nothing is found.
      {"SQLTables ''", Tables("kor_cat1", "", "''", nullptr), "", 3},
      {"SQLTables empty", Tables("kor_cat1", "", "", nullptr), "", 3},
      {"SQLColumns ''", Columns("kor_cat1", nullptr, "''", nullptr), "", 3},
      {"SQLColumns column ''", Columns("kor_cat1", nullptr, "parent", "''"), "", 4},
      {"SQLPrimaryKeys ''", PrimaryKeys("kor_cat1", nullptr, "''"), "", 3},
      {"SQLStatistics ''", Statistics("kor_cat1", nullptr, "''", SQL_INDEX_ALL), "", 3},
      {"SQLProcedures ''",
       Result(SQLProcedures(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T("''"), SQL_NTS)), "", 3},
      {"SQLTablePrivileges ''",
       Result(SQLTablePrivileges(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T("''"), SQL_NTS)), "",
       3},
      // One pair of quotes around a name is taken off.
      {"SQLPrimaryKeys 'pk2'", PrimaryKeys("kor_cat1", nullptr, "'pk2'"), "b,a", 4},
  };
  for (const auto &c : cases) {
    std::string got = column_of(c.result, c.k);
    // Rows of one column value (privileges: one row per grantee) once.
    std::string uniq, last;
    // Collapses neighbouring equal values only: three privilege rows of column k give "k", while
    // "b" and "a" stay "b,a". The comparison starts from an empty text, so a leading empty value
    // adds nothing. Each row must have at least k cells, since the access is not checked.
    for (const auto &row : rows_of(c.result))
      if (row[c.k - 1] != last) uniq += (uniq.empty() ? "" : ",") + (last = row[c.k - 1]);
    EXPECT_EQ(uniq, c.column) << c.what << ": " << c.result;
  }
}

// SQL_ATTR_METADATA_ID true: name arguments are identifiers, quoted
// (backquotes or double quotes) or not, never patterns; a name must be
// given; the enumerations of SQLTables stay.
TEST_P(Catalog, MetadataIdTakesIdentifiers) {
  Connect();
  // Has to be set before the array below, because its initialisers already make the calls.
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_METADATA_ID, (SQLPOINTER)SQL_TRUE, 0), SQL_SUCCESS);
  // In a case with k above 0, that column is compared. With k = 0 the whole printout is compared,
  // as for the errors. Only the catalogs case has both k = 0 and no expected values, and it is
  // checked by a search.
  const struct {
    std::string what, result, values;
    size_t k;
  } cases[] = {
      {"a_b", Columns("kor_cat1", nullptr, "a_b", "id"), "a_b", 3},
      {"`a_b`", Columns("kor_cat1", nullptr, "`a_b`", "`id`"), "a_b", 3},
      {"\"it's\"", Columns("kor_cat1", nullptr, "\"it's\"", "col'q"), "col'q", 4},
      {"`back``tick`", Columns("kor_cat1", nullptr, "`back``tick`", "`c``1`"), "c`1", 4},
      {"ID", Columns("kor_cat1", nullptr, "a_b", "ID"), "id", 4},
      {"blanks", Columns(" kor_cat1 ", nullptr, " pct% ", " p% "), "p%", 4},
      {"n% is a name", Columns("kor_cat1", nullptr, "parent", "n%"), "", 4},
      {"`a\\_b`", PrimaryKeys("kor_cat1", nullptr, "`a\\_b`"), "k", 4},
      {"SQLTables a_b", Tables("kor_cat1", "", "a_b", ""), "a_b", 3},
      {"SQLTables %", Tables("kor_cat1", "", "%", ""), "", 3},
      {"SQLProcedures p_out",
       Result(SQLProcedures(stmt_, T("kor_cat1"), SQL_NTS, T(""), SQL_NTS, T("p_out"), SQL_NTS)),
       "p_out", 3},
      {"catalogs", Tables("%", "", "", ""), "", 0},
      {"types", Tables("", "", "", "%"), "TABLE,VIEW", 4},
      {"null table", Columns("kor_cat1", nullptr, nullptr, "id"), "error HY009\n", 0},
      {"null column", Columns("kor_cat1", nullptr, "a_b", nullptr), "error HY009\n", 0},
  };
  for (const auto &c : cases) {
    // The enumeration lists every database of the server, and others may exist beside the
    // fixture's. It is therefore enough to find the row of kor_cat1.
    if (c.k == 0 && c.values.empty()) {
      EXPECT_NE(c.result.find("\nkor_cat1|NULL|NULL|NULL|NULL\n"), std::string::npos) << c.what;
      continue;
    }
    EXPECT_EQ(c.k ? column_of(c.result, c.k) : c.result, c.values) << c.what << ": " << c.result;
  }
  // Back to patterns.
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_METADATA_ID, (SQLPOINTER)SQL_FALSE, 0), SQL_SUCCESS);
  // The same unquoted name that found one table above finds axb as well, which shows that the
  // attribute was really switched back.
  EXPECT_EQ(column_of(Columns("kor_cat1", nullptr, "a_b", nullptr), 3), "a_b,axb");
}

// SQLTablePrivileges and SQLColumnPrivileges: the grants the server lists
// that reach the table or column (its own, its table's, its database's,
// global ones), each privilege of a grantee once.
TEST_P(Catalog, PrivilegesAreTheServersGrants) {
  // In a grant on a database the name is a pattern. The escaped underscore and the "%" make it
  // reach kor_cat1 and kor_catxx but not "kor cat-2"; without the backslash the underscore would
  // match the blank there too.
  const std::string user =
      MakeUser("priv", {"GRANT SELECT ON `kor\\_cat%`.* TO %u",
                        "GRANT INSERT, DELETE ON kor_cat1.parent TO %u WITH GRANT OPTION",
                        "GRANT UPDATE (name), REFERENCES (id) ON kor_cat1.parent TO %u"});
  const std::string g = "'" + user + "'@'%'";
  // Connected as the new account, the test sees only that account's own grants, so whole results
  // can be compared whatever other accounts exist on the server.
  Connect(Login(user));
  auto tables = [&](const char *catalog, const char *table) {
    return Result(SQLTablePrivileges(stmt_, T(catalog), SQL_NTS, nullptr, 0, T(table), SQL_NTS));
  };
  auto columns = [&](const char *column) {
    return Result(SQLColumnPrivileges(stmt_, T("kor_cat1"), SQL_NTS, nullptr, 0, T("parent"),
                                      SQL_NTS, T(column), SQL_NTS));
  };
  const std::string t = GetParam().unicode ? "-9" : "12";
  // UPDATE and REFERENCES were granted on single columns and do not appear among the privileges of
  // the table. SELECT comes from the grant on the database, which has no grant option, hence NO.
  EXPECT_EQ(tables("kor_cat1", "parent"),
            "TABLE_CAT:" + t + " TABLE_SCHEM:" + t + " TABLE_NAME:" + t + " GRANTOR:" + t +
                " GRANTEE:" + t + " PRIVILEGE:" + t + " IS_GRANTABLE:" + t +
                "\nkor_cat1|NULL|parent|NULL|" + g + "|DELETE|YES\nkor_cat1|NULL|parent|NULL|" + g +
                "|INSERT|YES\nkor_cat1|NULL|parent|NULL|" + g + "|SELECT|NO\n");
  // parent appears three times, for DELETE, INSERT and SELECT. The other two tables are reached
  // only by the SELECT on the database, so each appears once.
  EXPECT_EQ(column_of(tables("kor_cat1", "p%"), 3), "parent,parent,parent,pct%,pk2");
  EXPECT_EQ(column_of(tables("kor_catxx", "%"), 6), "SELECT");
  EXPECT_EQ(tables("kor cat-2", "%").find('\n'), tables("kor cat-2", "%").size() - 1)
      << "no grant reaches kor cat-2";
  const std::string all = columns("%");
  std::string got;
  for (const auto &row : rows_of(all)) {
    ASSERT_EQ(row.size(), 8u);
    // The cells that are the same in every row are checked here, and the three that vary are
    // collected below: column name, privilege and whether it can be granted on.
    EXPECT_EQ(row[0] + "|" + row[1] + "|" + row[2] + "|" + row[4] + "|" + row[5],
              "kor_cat1|NULL|parent|NULL|" + g);
    got += row[3] + " " + row[6] + " " + row[7] + "\n";
  }
  // Grants of the table and of the database spread to each column, and the column grants add
  // REFERENCES on id and UPDATE on name. DELETE is missing because it does not apply to columns.
  // The two column privileges show YES because the grant option given with INSERT and DELETE
  // belongs to the account's grants on the table as a whole.
  EXPECT_EQ(got,
            "code INSERT YES\ncode SELECT NO\n"
            "id INSERT YES\nid REFERENCES YES\nid SELECT NO\n"
            "name INSERT YES\nname SELECT NO\nname UPDATE YES\n"
            "note INSERT YES\nnote SELECT NO\n"
            "price INSERT YES\nprice SELECT NO\n");
  EXPECT_EQ(column_of(columns("n%"), 4), "name,name,name,note,note");
  EXPECT_EQ(rows_of(columns("''")).size(), 0u);
  // An account with global grants sees every account's.
  Connect();
  const std::string everyone = tables("kor_cat1", "parent");
  EXPECT_NE(everyone.find("|parent|NULL|'kordrv'@'%'|SELECT|YES\n"), std::string::npos) << everyone;
  EXPECT_NE(everyone.find("|parent|NULL|" + g + "|INSERT|YES\n"), std::string::npos) << everyone;
}

// pyodbc and Perl DBI read routines and tables through the driver: the
// routines of another definer for an account with EXECUTE alone, and
// table_info in the forms DBI knows (catalogs, schemas, table types, type
// lists, patterns).
TEST_P(Catalog, ClientsReadRoutinesAndTables) {
  const std::string user = MakeUser("cli", {"GRANT EXECUTE ON PROCEDURE kor_cat1.p_out TO %u",
                                            "GRANT EXECUTE ON FUNCTION kor_cat1.f_add TO %u"});
  // Used by the Python script and by the first half of the Perl script, in both cases inside
  // single quotes.
  const std::string login =
      "DSN=" + GetParam().dsn + ";DATABASE=kor_cat1;UID=" + user + ";PWD=" + kUserPassword;
  std::string out;
  const std::string py = std::string(KOR_TEST_TMPDIR) + "/cat-" + GetParam().name + ".py";
  std::ofstream(py) << "import pyodbc\n"
                       "c = pyodbc.connect('"
                    << login
                    << "')\n"
                       "cur = c.cursor()\n"
                       "print('procs', sorted((r.procedure_name, r.procedure_type) for r in "
                       "cur.procedures(catalog='kor_cat1')))\n"
                       "print('cols', [(r.column_name, r.column_type, r.data_type, "
                       "r.ordinal_position, r.nullable, r.column_def, r.is_nullable) for r in "
                       "cur.procedureColumns(procedure='p_out')])\n"
                       "print('func', [(r.column_name, r.column_type, r.ordinal_position) for r "
                       "in cur.procedureColumns(procedure='f_add', catalog='kor_cat1')])\n"
                       "c.close()\n";
  int rc = kortest::run_client("/usr/bin/python3 " + py, out);
  std::remove(py.c_str());
  ASSERT_EQ(rc, 0) << out;
  const std::string vc = GetParam().unicode ? "-9" : "12";
  EXPECT_NE(out.find("procs [('f_add', 2), ('p_out', 1)]\n"), std::string::npos) << out;
  // The name p_out is a pattern and no database is given, yet pXout does not appear, because this
  // account has no grant on it. The type of c is the only value that differs between the
  // libraries.
  EXPECT_NE(out.find("cols [('a', 1, 4, 1, 1, None, 'YES'), ('b', 4, 3, 2, 1, None, 'YES'), "
                     "('c', 2, " +
                     vc + ", 3, 1, None, 'YES')]\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("func [('', 5, 0), ('a', 1, 1), ('b', 1, 2)]\n"), std::string::npos) << out;

  const std::string pl = std::string(KOR_TEST_TMPDIR) + "/cat-" + GetParam().name + ".pl";
  // The first half calls the procedure under the restricted account. The second half connects with
  // the data source's own account, since the restricted one has no grant on any table. The helper
  // show prints the first four cells of each row, sorts the rows and keeps only those of the
  // fixture's databases or with a NULL catalog, so other databases on the server do not change the
  // output.
  std::ofstream(pl)
      << "use strict; use DBI;\n"
         "my $dbh = DBI->connect('dbi:ODBC:"
      << login
      << "', undef, undef, {RaiseError => 1, PrintError => 0});\n"
         "my $sth = $dbh->prepare('{call kor_cat1.p_out(?, ?, ?)}');\n"
         "my ($b, $c) = (undef, 'ab');\n"
         "$sth->bind_param(1, 8);\n"
         "$sth->bind_param_inout(2, \\$b, 20);\n"
         "$sth->bind_param_inout(3, \\$c, 20);\n"
         "$sth->execute;\n"
         "print \"out $b $c\\n\";\n"
         "$dbh->disconnect;\n"
         "$dbh = DBI->connect('dbi:ODBC:DSN="
      << GetParam().dsn
      << ";DATABASE=kor_cat1', undef, undef, {RaiseError => 1, PrintError => 0});\n"
         "sub show { my ($label, @args) = @_; my $sth = $dbh->table_info(@args);\n"
         "  my $rows = $sth->fetchall_arrayref; my @names = sort map { join('/', map { defined "
         "$_ ? $_ : 'NULL' } @$_[0..3]) } @$rows;\n"
         "  print \"$label: \", join(' ', grep { /^(kor[ _]cat|NULL)/ } @names), \"\\n\"; }\n"
         "show('catalogs', '%', '', '');\n"
         "show('schemas', '', '%', '');\n"
         "show('types', '', '', '', '%');\n"
         "show('views', 'kor_cat1', undef, 'v%', 'VIEW');\n"
         "show('system', undef, undef, '%', 'SYSTEM TABLE');\n"
         "show('tables', undef, undef, 'p%', 'TABLE');\n"
         "show('quoted', 'kor_cat1', '', 'v%', \"'TABLE','VIEW'\");\n"
         "show('all', undef, undef, 'pk2', undef);\n"
         "print 'names ', join(',', $dbh->tables(undef, undef, 'parent', 'TABLE')), \"\\n\";\n"
         "$dbh->disconnect;\n";
  rc = kortest::run_client("perl " + pl, out);
  std::remove(pl.c_str());
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("out 12.00 ab!\n"), std::string::npos) << out;
  // Each expected text runs to the end of its line, so an additional table would break the match.
  // The lines for schemas and system tables have to be empty after the label.
  for (const char *line :
       {"catalogs: kor cat-2/NULL/NULL/NULL kor_cat1/NULL/NULL/NULL kor_catxx/NULL/NULL/NULL\n",
        "schemas: \n", "types: NULL/NULL/NULL/TABLE NULL/NULL/NULL/VIEW\n",
        "views: kor_cat1/NULL/v_parent/VIEW\n", "system: \n",
        "tables: kor_cat1/NULL/parent/TABLE kor_cat1/NULL/pct%/TABLE kor_cat1/NULL/pk2/TABLE\n",
        "quoted: kor_cat1/NULL/v_parent/VIEW\n", "all: kor_cat1/NULL/pk2/TABLE\n",
        "names `kor_cat1`.`parent`\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

// Runs every test above once for each entry of drivers(). ParamName supplies the part of the test
// name that tells the libraries apart.
INSTANTIATE_TEST_SUITE_P(BothLibraries, Catalog, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
