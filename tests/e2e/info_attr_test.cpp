// Column attributes, SQLGetInfo and connection attributes through the
// driver manager, both libraries, against the test server, in ODBC 2 and
// ODBC 3 environments.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <tuple>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;

using kortest::state_of;

// Checks what the driver reports about result columns, itself and its connection, each test
// running once per pair of library and declared ODBC version. The fixture's setup only allocates
// handles for that version, so a test must call Connect() before it runs a statement, and may ask
// things of the unconnected handle first. Query() then hands out statements, and Num() and Str()
// read one column attribute each and check the return code on the way. The column test reads only
// metadata from a table shared by the whole suite, while the transaction test writes to a table of
// its own. Effects on the server are confirmed through root_sql(), outside the tested connection.
SQLPOINTER num(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

class InfoAttr : public ::testing::TestWithParam<kortest::LibVersion> {
 protected:
  // The table outlives the run and IF NOT EXISTS keeps an old one, so a changed column list takes
  // effect only after the table is dropped or renamed. Column names, lengths and NOT NULL here are
  // what the expectations in the column test are built on.
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    root_sql(
        "CREATE TABLE IF NOT EXISTS kortest.ia_types (id INT UNSIGNED NOT NULL PRIMARY KEY, "
        "big BIGINT UNSIGNED, sb BIGINT, c CHAR(5), v VARCHAR(40), d DECIMAL(12,3), "
        "f DOUBLE, dt DATE, tm TIME, ts DATETIME, b VARBINARY(16), tx TEXT)");
  }
  const DriverLib &Lib() const { return std::get<0>(GetParam()); }
  int Version() const { return std::get<1>(GetParam()); }
  // Connected only when the test says so: some ask before connecting.
  void SetUp() override { ASSERT_EQ(db_.Alloc(Version()), ""); }
  // Runs after a test stopped by a failed ASSERT too, so the tests need not disconnect by
  // themselves.
  void TearDown() override { db_.Close(); }
  void Connect() { ASSERT_EQ(db_.Connect(Lib()), ""); }
  // Allocates a new statement for each call, which the caller frees. The checks are EXPECT because
  // ASSERT cannot be used in a function that returns a value. SQL_SUCCESS_WITH_INFO passes as
  // well.
  SQLHSTMT Query(const std::string &sql) {
    SQLHSTMT s = db_.NewStmt();
    EXPECT_NE(s, nullptr) << db_.ConnState();
    EXPECT_TRUE(SQL_SUCCEEDED(kortest::Session::Exec(s, sql))) << state_of(SQL_HANDLE_STMT, s);
    return s;
  }
  SQLLEN Num(SQLHSTMT s, SQLUSMALLINT col, SQLUSMALLINT field) {
    // An unlikely start value shows an answer that was never written, and one written too
    // narrowly: on a little-endian 64-bit machine a 32-bit write of 4 would leave
    // 0xFFFFFFFF00000004, not 4.
    SQLLEN v = -12345;
    EXPECT_EQ(SQLColAttribute(s, col, field, nullptr, 0, nullptr, &v), SQL_SUCCESS)
        << "column " << col << " field " << field << ": " << state_of(SQL_HANDLE_STMT, s);
    return v;
  }
  std::string Str(SQLHSTMT s, SQLUSMALLINT col, SQLUSMALLINT field) {
    char buf[256] = "";
    // Starts at -1 so that a length left unset cannot pass for that of an empty text. The reported
    // length excludes the terminator, and a text that does not fit the buffer fails the
    // SQL_SUCCESS check.
    SQLSMALLINT len = -1;
    EXPECT_EQ(SQLColAttribute(s, col, field, buf, sizeof buf, &len, nullptr), SQL_SUCCESS)
        << "column " << col << " field " << field << ": " << state_of(SQL_HANDLE_STMT, s);
    EXPECT_EQ(len, SQLSMALLINT(std::strlen(buf)));
    return buf;
  }

  kortest::Session db_;  // the handles below are its own
  // A reference, not a copy: the handle is allocated in SetUp, after the fixture has been
  // constructed.
  SQLHDBC &dbc_ = db_.dbc;
};

TEST_P(InfoAttr, ColumnAttributesOfEveryColumnType) {
  Connect();
  SQLHSTMT s =
      Query("SELECT id, big, sb, c, v AS v_label, d, f, dt, tm, ts, b, tx FROM kortest.ia_types");
  SQLLEN count = 0;
  ASSERT_EQ(SQLColAttribute(s, 1, SQL_DESC_COUNT, nullptr, 0, nullptr, &count), SQL_SUCCESS);
  // All twelve selected columns count, including tx, which has no row in the table of expectations
  // below.
  EXPECT_EQ(count, 12);
  const bool v3 = Version() == 3;
  const bool w = Lib().unicode;
  struct Col {
    SQLUSMALLINT col;
    const char *name;
    SQLLEN type;  // the ODBC 3 type; date and time types map for ODBC 2
    // A -1 in is_unsigned or precision skips that check for the column. nullable and scale are
    // compared for every row and need real values.
    SQLLEN is_unsigned, nullable, precision, scale;
    const char *type_name;  // compared without case
    const char *prefix;
  };
  // The Unicode library describes character columns with the wide types, so the expected codes of
  // c and v depend on the library under test.
  const SQLLEN vt = w ? SQL_WVARCHAR : SQL_VARCHAR, ct = w ? SQL_WCHAR : SQL_CHAR;
  const Col cols[] = {
      {1, "id", SQL_INTEGER, SQL_TRUE, SQL_NO_NULLS, -1, 0, "int", ""},
      {2, "big", SQL_BIGINT, SQL_TRUE, SQL_NULLABLE, -1, 0, "bigint", ""},
      {3, "sb", SQL_BIGINT, SQL_FALSE, SQL_NULLABLE, 19, 0, "bigint", ""},
      {4, "c", ct, -1, SQL_NULLABLE, -1, 0, "char", "'"},
      {5, "v_label", vt, -1, SQL_NULLABLE, -1, 0, "varchar", "'"},
      {6, "d", SQL_DECIMAL, SQL_FALSE, SQL_NULLABLE, 12, 3, "decimal", ""},
      {7, "f", SQL_DOUBLE, SQL_FALSE, SQL_NULLABLE, 15, 0, "double", ""},
      {8, "dt", SQL_TYPE_DATE, -1, SQL_NULLABLE, 10, 0, "date", "'"},
      {9, "tm", SQL_TYPE_TIME, -1, SQL_NULLABLE, 8, 0, "time", "'"},
      {10, "ts", SQL_TYPE_TIMESTAMP, -1, SQL_NULLABLE, 19, 0, "datetime", "'"},
      {11, "b", SQL_VARBINARY, -1, SQL_NULLABLE, 16, 0, "varbinary", "'"},
  };
  auto lower = [](std::string t) {
    // The cast matters: std::tolower is undefined for a negative char.
    for (char &c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  for (const Col &c : cols) {
    SCOPED_TRACE(testing::Message() << "column " << c.name << " ODBC " << Version());
    SQLLEN t = c.type;
    // The ODBC 3 codes 91 to 93 become the ODBC 2 codes 9 to 11: SQL_TYPE_DATE is 91, and 91 - 82
    // = 9 is SQL_DATE. Other types have the same code in both versions.
    if (!v3 && t >= 91 && t <= 93) t -= 82;
    EXPECT_EQ(Num(s, c.col, SQL_DESC_CONCISE_TYPE), t);
    if (c.is_unsigned >= 0) {
      EXPECT_EQ(Num(s, c.col, SQL_COLUMN_UNSIGNED), c.is_unsigned);
      EXPECT_EQ(Num(s, c.col, SQL_DESC_UNSIGNED), c.is_unsigned);
    }
    EXPECT_EQ(Num(s, c.col, SQL_DESC_NULLABLE), c.nullable);
    if (c.precision >= 0) {
      EXPECT_EQ(Num(s, c.col, SQL_COLUMN_PRECISION), c.precision);
    }
    EXPECT_EQ(Num(s, c.col, SQL_COLUMN_SCALE), c.scale);
    EXPECT_EQ(Str(s, c.col, SQL_DESC_NAME), c.name);
    EXPECT_EQ(Str(s, c.col, SQL_DESC_LABEL), c.name);
    // The query gives the table no alias, so the name used in the query and the base name must
    // agree.
    EXPECT_EQ(Str(s, c.col, SQL_DESC_TABLE_NAME), Str(s, c.col, SQL_DESC_BASE_TABLE_NAME));
    // rfind with position 0 matches only at the start, so "int unsigned" passes for "int" and
    // additions after the type's name do no harm.
    EXPECT_EQ(lower(Str(s, c.col, SQL_DESC_TYPE_NAME)).rfind(c.type_name, 0), 0u)
        << Str(s, c.col, SQL_DESC_TYPE_NAME);
    EXPECT_EQ(Str(s, c.col, SQL_DESC_LITERAL_PREFIX), c.prefix);
    // The same quote stands on either side of a literal, so prefix serves for both; it is empty
    // for numbers.
    EXPECT_EQ(Str(s, c.col, SQL_DESC_LITERAL_SUFFIX), c.prefix);
    EXPECT_GT(Num(s, c.col, SQL_DESC_DISPLAY_SIZE), 0);
    EXPECT_GT(Num(s, c.col, SQL_DESC_OCTET_LENGTH), 0);
    const SQLLEN upd = Num(s, c.col, SQL_DESC_UPDATABLE);
    EXPECT_TRUE(upd == SQL_ATTR_READONLY || upd == SQL_ATTR_WRITE ||
                upd == SQL_ATTR_READWRITE_UNKNOWN);
  }
  // The verbose type of the date and time columns.
  EXPECT_EQ(Num(s, 8, SQL_DESC_TYPE), v3 ? SQL_DATETIME : SQL_DATE);
  // DECIMAL(12,3) as text takes 12 digits, a sign and a decimal point: 14 bytes.
  EXPECT_EQ(Num(s, 6, SQL_DESC_OCTET_LENGTH), 14);
  EXPECT_EQ(Num(s, 6, SQL_DESC_NUM_PREC_RADIX), 10);
  EXPECT_EQ(Num(s, 7, SQL_DESC_NUM_PREC_RADIX), 2);
  EXPECT_EQ(Num(s, 1, SQL_DESC_OCTET_LENGTH), 4);
  // The base name is the column's, the label the alias.
  EXPECT_EQ(Str(s, 5, SQL_DESC_BASE_COLUMN_NAME), "v");

  // SQLDescribeCol with a name buffer too short: 01004 and the full length.
  char name[4] = "";
  SQLSMALLINT len = 0, type = 0, scale = 0, nullable = 0;
  SQLULEN size = 0;
  EXPECT_EQ(
      SQLDescribeCol(s, 5, (SQLCHAR *)name, sizeof name, &len, &type, &size, &scale, &nullable),
      SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "01004");
  // Four bytes hold three characters and the terminator, so "v_label" is cut to "v_l" while len
  // still gives all seven.
  EXPECT_STREQ(name, "v_l");
  EXPECT_EQ(len, 7);
  // A text attribute with a negative buffer length.
  EXPECT_EQ(SQLColAttribute(s, 1, SQL_DESC_NAME, name, -2, &len, nullptr), SQL_ERROR);
  // The same error has a different SQLSTATE for an application that declared ODBC 2.
  EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), v3 ? "HY090" : "S1090");
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

TEST_P(InfoAttr, GetInfoBeforeAndAfterConnecting) {
  char text[128] = "";
  SQLSMALLINT len = 0;
  // Unconnected: the driver manager answers (or refuses) itself.
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DRIVER_NAME, text, sizeof text, &len), SQL_ERROR);
  Connect();
  const std::string file = Lib().unicode ? "libkordrvw.so" : "libkordrv.so";
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_DRIVER_NAME, text, sizeof text, &len), SQL_SUCCESS);
  EXPECT_EQ(std::string(text), file);
  EXPECT_EQ(len, SQLSMALLINT(file.size()));
  // A cut text: 01004 and the full length (in bytes for the W form; the
  // driver manager converts narrow calls to a W driver itself).
  if (Lib().unicode) {
    SQLWCHAR small[4];
    // The buffer length is given in bytes, not characters: four SQLWCHAR are 8 bytes, room for
    // "lib" and the terminator.
    EXPECT_EQ(SQLGetInfoW(dbc_, SQL_DRIVER_NAME, small, sizeof small, &len), SQL_SUCCESS_WITH_INFO);
    // Two bytes per character without the terminator: "libkordrvw.so" has 13 characters, so len is
    // 26.
    EXPECT_EQ(len, SQLSMALLINT(2 * file.size()));
    EXPECT_EQ(small[2], 'b');
    EXPECT_EQ(small[3], 0);
  } else {
    char small[4];
    EXPECT_EQ(SQLGetInfo(dbc_, SQL_DRIVER_NAME, small, sizeof small, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, SQLSMALLINT(file.size()));
    EXPECT_EQ(std::string(small), file.substr(0, 3));
  }

  ASSERT_EQ(SQLGetInfo(dbc_, SQL_DBMS_NAME, text, sizeof text, &len), SQL_SUCCESS);
  EXPECT_NE(std::string(text), "");
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_DBMS_VER, text, sizeof text, &len), SQL_SUCCESS);
  // The length is tested first: 2 + 1 + 2 + 1 + 4 = 10 characters, with the dots at indexes 2 and
  // 5.
  EXPECT_TRUE(len == 10 && text[2] == '.' && text[5] == '.') << text;  // ##.##.####
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_DATABASE_NAME, text, sizeof text, &len), SQL_SUCCESS);
  EXPECT_EQ(std::string(text), kortest::server().database);
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_IDENTIFIER_QUOTE_CHAR, text, sizeof text, &len), SQL_SUCCESS);
  EXPECT_EQ(std::string(text), "`");

  // 16-bit, 32-bit and bitmask answers; asked twice, the cached answer is
  // the same.
  for (int round = 0; round < 2; ++round) {
    // Starts with all bits set, so an answer that was never written fails the check below.
    SQLUSMALLINT u16 = 0xFFFF;
    ASSERT_EQ(SQLGetInfo(dbc_, SQL_TXN_CAPABLE, &u16, sizeof u16, &len), SQL_SUCCESS);
    EXPECT_NE(u16, 0xFFFF);
    EXPECT_EQ(len, 2);
    // Starts at zero, since the check looks for a set bit and an unwritten mask must not contain
    // it.
    SQLUINTEGER mask = 0;
    ASSERT_EQ(SQLGetInfo(dbc_, SQL_CONVERT_INTEGER, &mask, sizeof mask, &len), SQL_SUCCESS);
    EXPECT_NE(mask & SQL_CVT_CHAR, 0u);
    EXPECT_EQ(len, 4);
    SQLUINTEGER getdata = 0;
    ASSERT_EQ(SQLGetInfo(dbc_, SQL_GETDATA_EXTENSIONS, &getdata, sizeof getdata, &len),
              SQL_SUCCESS);
    SQLUINTEGER iso = 0;
    ASSERT_EQ(SQLGetInfo(dbc_, SQL_TXN_ISOLATION_OPTION, &iso, sizeof iso, &len), SQL_SUCCESS);
    EXPECT_NE(iso & SQL_TXN_READ_COMMITTED, 0u);
  }
  SQLUINTEGER conformance = 0;
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_ODBC_INTERFACE_CONFORMANCE, &conformance, 4, &len), SQL_SUCCESS);
  // A type number the driver has no answer for must give an error, not a success with the buffer
  // untouched.
  EXPECT_EQ(SQLGetInfo(dbc_, 30000, text, sizeof text, &len), SQL_ERROR);
}

// Dates, times and timestamps convert to the character types and to each
// other whatever ODBC version the application declared; the W library adds
// the wide character types, as it does to every conversion answer.
TEST_P(InfoAttr, DateAndTimeConversionsInEitherVersion) {
  Connect();
  const SQLUINTEGER text = SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR;
  // Zero for the narrow library, so the comparison below also fails if that library claims a wide
  // type.
  const SQLUINTEGER wide =
      Lib().unicode ? SQL_CVT_WCHAR | SQL_CVT_WLONGVARCHAR | SQL_CVT_WVARCHAR : 0;
  const struct {
    SQLUSMALLINT type;
    SQLUINTEGER mask;
  } cases[] = {
      {SQL_CONVERT_DATE, text | SQL_CVT_DATE | SQL_CVT_TIMESTAMP},
      {SQL_CONVERT_TIME, text | SQL_CVT_TIME | SQL_CVT_TIMESTAMP},
      {SQL_CONVERT_TIMESTAMP, text | SQL_CVT_DATE | SQL_CVT_TIME | SQL_CVT_TIMESTAMP},
      {SQL_CONVERT_VARCHAR, SQL_CVT_CHAR | SQL_CVT_NUMERIC | SQL_CVT_DECIMAL | SQL_CVT_INTEGER |
                                SQL_CVT_SMALLINT | SQL_CVT_FLOAT | SQL_CVT_REAL | SQL_CVT_DOUBLE |
                                SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_BIT |
                                SQL_CVT_TINYINT | SQL_CVT_BIGINT},
  };
  for (const auto &c : cases) {
    SQLUINTEGER mask = 0;
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLGetInfo(dbc_, c.type, &mask, sizeof mask, &len), SQL_SUCCESS);
    // The whole mask is compared, so a surplus conversion fails like a missing one:
    // SQL_CONVERT_DATE must not offer SQL_CVT_TIME, nor SQL_CONVERT_TIME offer SQL_CVT_DATE.
    EXPECT_EQ(mask, c.mask | wide) << "information type " << c.type;
  }
}

// Answers in the width ODBC gives them: SQLULEN statement options and
// attributes in 64 bits, 32-bit and 16-bit information types in theirs;
// nothing is written beyond.
TEST_P(InfoAttr, AnswersTakeTheirDocumentedWidths) {
  Connect();
  // The session's own statement, with no option set on it here, so the values expected below are
  // the defaults. Closing the session is left to TearDown.
  SQLHSTMT s = db_.stmt;
  struct Width {
    SQLINTEGER attr;
    uint64_t want;
  } const stmt_attrs[] = {{SQL_ROWSET_SIZE, 1},        {SQL_MAX_LENGTH, 0},    {SQL_KEYSET_SIZE, 0},
                          {SQL_MAX_ROWS, 0},           {SQL_QUERY_TIMEOUT, 0}, {SQL_CURSOR_TYPE, 0},
                          {SQL_ATTR_ROW_ARRAY_SIZE, 1}};
  for (const Width &w : stmt_attrs) {
    SCOPED_TRACE(w.attr);
    uint64_t v = 0xAAAAAAAAAAAAAAAAu;  // a 32-bit write would leave the high half
    ASSERT_EQ(SQLGetStmtAttr(s, w.attr, &v, sizeof v, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, w.want);
    // The ODBC 2 options that are SQLULEN in 64 bits.
    if (w.attr == SQL_ROWSET_SIZE || w.attr == SQL_MAX_LENGTH || w.attr == SQL_KEYSET_SIZE ||
        w.attr == SQL_MAX_ROWS) {
      // The pattern is written again because v already holds the right answer, and a call that
      // wrote nothing would pass. SQLGetStmtOption takes no buffer length, so the option alone
      // decides how much is written.
      v = 0xAAAAAAAAAAAAAAAAu;
      ASSERT_EQ(SQLGetStmtOption(s, SQLUSMALLINT(w.attr), &v), SQL_SUCCESS);
      EXPECT_EQ(v, w.want);
    }
  }

  struct Info {
    SQLUSMALLINT type;
    // Both the length the driver must report and the index of the first byte it must leave alone.
    SQLSMALLINT bytes;
  } const infos[] = {{SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, 4},
                     {SQL_ASYNC_MODE, 4},
                     {SQL_MAX_IDENTIFIER_LEN, 2},
                     {SQL_TXN_CAPABLE, 2},
                     {SQL_MAX_STATEMENT_LEN, 4},
                     {SQL_CURSOR_SENSITIVITY, 4}};
  for (const Info &i : infos) {
    SCOPED_TRACE(i.type);
    unsigned char v[8];
    std::memset(v, 0xAA, sizeof v);
    SQLSMALLINT len = -1;
    // All eight bytes are offered even for a 2-byte answer, so the width must come from the
    // information type and not from the buffer length.
    ASSERT_EQ(SQLGetInfo(dbc_, i.type, v, sizeof v, &len), SQL_SUCCESS);
    EXPECT_EQ(len, i.bytes);
    // For SQL_TXN_CAPABLE bytes 2 to 7 must still hold the pattern, for a 4-byte answer bytes 4 to
    // 7.
    for (int b = i.bytes; b < 8; ++b) EXPECT_EQ(v[b], 0xAA) << "byte " << b;
  }
}

TEST_P(InfoAttr, ConnectionAttributesReachTheServer) {
  // Before connecting: kept and read back.
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, num(17), 0), SQL_SUCCESS);
  SQLUINTEGER v = 0;
  ASSERT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 17u);
  SQLRETURN rc = SQLSetConnectAttr(dbc_, SQL_ATTR_PACKET_SIZE, num(8192), 0);
  // A driver may settle on another packet size and say so with a warning, so both outcomes pass.
  EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << state_of(SQL_HANDLE_DBC, dbc_);
  Connect();
  v = 0;
  rc = SQLGetConnectAttr(dbc_, SQL_ATTR_PACKET_SIZE, &v, 0, nullptr);
  EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_ERROR) << state_of(SQL_HANDLE_DBC, dbc_);

  // Autocommit off: a change stays invisible to another session until it
  // is committed.
  // A table per library and version: the cases may run side by side.
  const std::string table = "kortest.ia_txn_" + Lib().name + std::to_string(Version());
  root_sql("CREATE TABLE IF NOT EXISTS " + table + " (a INT)");
  // The table stays from earlier runs, and the counts below are absolute: 0 before the commit, 1
  // after it, 2 after the autocommitted insert.
  root_sql("DELETE FROM " + table);
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, num(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
  // Neither of the two autocommit values. SQL_AUTOCOMMIT_OFF is 0, so starting from 0 would hide
  // an answer that was never written.
  v = 9;
  ASSERT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, SQL_AUTOCOMMIT_OFF);
  SQLHSTMT s = Query("INSERT INTO " + table + " VALUES (1)");
  // root_sql() looks from a session other than the tested one, which cannot see the uncommitted
  // row.
  EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + table), "0");
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + table), "1");
  // And on again: each statement commits at once.
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, num(SQL_AUTOCOMMIT_ON), 0), SQL_SUCCESS);
  // The statement from the first insert is used again; an INSERT leaves no cursor open that would
  // have to be closed first.
  ASSERT_EQ(SQLExecDirect(s, (SQLCHAR *)("INSERT INTO " + table + " VALUES (2)").c_str(), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + table), "2");

  // Read-only access refuses changes.
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_ACCESS_MODE, num(SQL_MODE_READ_ONLY), 0), SQL_SUCCESS);
  // SQL_MODE_READ_ONLY is 1, so zero shows an answer that was never written.
  v = 0;
  ASSERT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_ACCESS_MODE, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, SQL_MODE_READ_ONLY);
  EXPECT_EQ(SQLExecDirect(s, (SQLCHAR *)("INSERT INTO " + table + " VALUES (3)").c_str(), SQL_NTS),
            SQL_ERROR);
  // The error alone is not enough: the count must still be 2, so the refused row was not stored.
  EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + table), "2");
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_ACCESS_MODE, num(SQL_MODE_READ_WRITE), 0),
            SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_STMT, s);

  // The current catalog is the session's database.
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "mysql", SQL_NTS),
            SQL_SUCCESS)
      << state_of(SQL_HANDLE_DBC, dbc_);
  char cat[64] = "";
  SQLINTEGER len = 0;
  ASSERT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, cat, sizeof cat, &len), SQL_SUCCESS);
  EXPECT_STREQ(cat, "mysql");
  // The length in bytes without the terminator: "mysql" gives 5.
  EXPECT_EQ(len, 5);
  // A table of that database is found without its name.
  s = Query("SELECT COUNT(*) FROM user");
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "no_such_db_x", SQL_NTS),
            SQL_ERROR);
  // A refused change must leave the earlier catalog in force, so the name is read again after the
  // error.
  ASSERT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, cat, sizeof cat, &len), SQL_SUCCESS);
  EXPECT_STREQ(cat, "mysql");
}

// Combine pairs every library with versions 2 and 3 and yields the tuple that Lib() and Version()
// take apart. ParamName supplies the test name suffixes, which must differ for each pair.
INSTANTIATE_TEST_SUITE_P(BothLibraries, InfoAttr,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::Values(2, 3)),
                         kortest::ParamName());

}  // namespace
