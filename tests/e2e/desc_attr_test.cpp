// Statement attributes, descriptors and type information through the driver
// manager, both libraries, against the test server: attributes the agent
// changes (01S02), the descriptor handles, implicit descriptors as views of
// a result, descriptor writes and their refusals, records, copies, and the
// type-information result.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;

using kortest::state_of;

// SQLSetStmtAttr and SQLSetDescField carry integers in the pointer argument itself. The cast goes
// through intptr_t, so on a 64-bit platform negative codes and values such as 2^40 arrive whole.
SQLPOINTER num(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

// The parameter names the driver library under test. GoogleTest builds a new fixture object for
// each test, so a test starts with its own session and statement defaults, while the server tables
// outlive it. Statements and explicit descriptors made by a test are freed by that test.
class DescAttr : public ::testing::TestWithParam<DriverLib> {
 protected:
  // Runs once before the first test of the suite. No test here puts rows into da_types: it serves
  // to be described, one column per kind of type. IF NOT EXISTS keeps a table left by an earlier
  // run, so after a change to the column list the old table has to be dropped before the change
  // shows.
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    root_sql(
        "CREATE TABLE IF NOT EXISTS kortest.da_types (v VARCHAR(30), d DECIMAL(10,2), "
        "ts TIMESTAMP NULL, dt DATE, ub BIGINT UNSIGNED, i INT NOT NULL, "
        "t TEXT, w VARCHAR(20) CHARACTER SET utf8)");
  }
  // The tests run their statements on statements of their own.
  void SetUp() override { ASSERT_EQ(db_.Open(GetParam()), ""); }
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
  // function that returns a handle. After a failed allocation the test therefore goes on with a
  // null handle. The caller frees the statement.
  SQLHSTMT NewStmt() {
    SQLHSTMT s = db_.NewStmt();
    EXPECT_NE(s, nullptr);
    return s;
  }
  // Gives the descriptor in force at the moment of the call. After an application descriptor is
  // replaced or an explicit one is freed, the handle must be asked for again.
  SQLHDESC Desc(SQLHSTMT s, SQLINTEGER which) {
    SQLHDESC d = nullptr;
    EXPECT_EQ(SQLGetStmtAttr(s, which, &d, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    return d;
  }
  // An integer field read into a word filled with ones, so that a value
  // written narrower than the caller's variable shows.
  int64_t Field(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field, SQLRETURN want = SQL_SUCCESS) {
    // For SQLLEN and SQLULEN fields. When `want` is SQL_NO_DATA or SQL_ERROR, a result that is
    // still -1 also proves that the failed call wrote nothing into the caller's variable.
    int64_t v = -1;
    EXPECT_EQ(SQLGetDescField(d, rec, field, &v, 0, nullptr), want)
        << "field " << field << " record " << rec << ": " << state_of(SQL_HANDLE_DESC, d);
    return v;
  }
  // For SQLSMALLINT fields. Read through Field, a count of 3 would fill just the low two bytes and
  // come out as -65533 on a little-endian machine, so the helper has to match the width that ODBC
  // gives the field.
  int16_t Field16(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field) {
    int16_t v = -1;
    EXPECT_EQ(SQLGetDescField(d, rec, field, &v, 0, nullptr), SQL_SUCCESS)
        << "field " << field << " record " << rec << ": " << state_of(SQL_HANDLE_DESC, d);
    return v;
  }
  // For the SQLINTEGER fields, here SQL_DESC_BIND_TYPE, SQL_DESC_CASE_SENSITIVE and
  // SQL_DESC_NUM_PREC_RADIX.
  int32_t Field32(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field) {
    int32_t v = -1;
    EXPECT_EQ(SQLGetDescField(d, rec, field, &v, 0, nullptr), SQL_SUCCESS)
        << "field " << field << " record " << rec << ": " << state_of(SQL_HANDLE_DESC, d);
    return v;
  }
  // For character fields. The reported length must be the length of the text without its
  // terminator. A text of 300 bytes or more would be cut, answer SQL_SUCCESS_WITH_INFO and fail
  // the first check.
  std::string Text(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field) {
    char buf[300] = "";
    SQLINTEGER len = -1;
    EXPECT_EQ(SQLGetDescField(d, rec, field, buf, sizeof buf, &len), SQL_SUCCESS)
        << "field " << field << " record " << rec << ": " << state_of(SQL_HANDLE_DESC, d);
    EXPECT_EQ(len, SQLINTEGER(std::strlen(buf)));
    return buf;
  }

  kortest::Session db_;  // the handles below are its own
  // References, not copies: they are bound while the fixture is constructed, before SetUp opens
  // the session, and so show whatever handles the session holds when a test uses them. Keep them
  // below db_, as members are initialised in the order of their declaration.
  SQLHENV &env_ = db_.env;
  SQLHDBC &dbc_ = db_.dbc;
};

TEST_P(DescAttr, StatementAttributesTheAgentChangesOrRefuses) {
  SQLHSTMT s = NewStmt();
  // The agent has no query timeout: 01S02 and 0 in force.
  EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_QUERY_TIMEOUT, num(30), 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "01S02");
  SQLULEN v = ~SQLULEN(0);
  EXPECT_EQ(SQLGetStmtAttr(s, SQL_ATTR_QUERY_TIMEOUT, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 0u);  // written as 64 bits: no upper half left over

  // A maximum length below 8192 is raised to it.
  EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_MAX_LENGTH, num(100), 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "01S02");
  v = ~SQLULEN(0);
  EXPECT_EQ(SQLGetStmtAttr(s, SQL_ATTR_MAX_LENGTH, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 8192u);
  // 0 means no limit in ODBC, so it is not raised to 8192 like the 100 above, and the call gives
  // no warning.
  EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_MAX_LENGTH, num(0), 0), SQL_SUCCESS);

  // The rows run in order on one statement, so `read` can depend on the rows before it. The row
  // array size goes 10, then 500 lowered to 100, then 0, which leaves 100; the refused
  // SQL_ATTR_METADATA_ID of 2 leaves the SQL_TRUE of the row above. Moving a row can change what
  // the next ones must expect, and also the descriptor checks after the loop.
  struct Case {
    SQLINTEGER attr;
    intptr_t value;
    SQLRETURN rc;
    const char *state;
    SQLULEN read;  // what SQLGetStmtAttr answers afterwards
  };
  const Case cases[] = {
      {SQL_ATTR_ROW_ARRAY_SIZE, 10, SQL_SUCCESS, "none", 10},
      {SQL_ATTR_ROW_ARRAY_SIZE, 500, SQL_SUCCESS_WITH_INFO, "01S02", 100},
      {SQL_ATTR_ROW_ARRAY_SIZE, 0, SQL_SUCCESS, "none", 100},  // 0 keeps the size
      {SQL_ATTR_MAX_ROWS, 7, SQL_SUCCESS, "none", 7},
      {SQL_ATTR_ENABLE_AUTO_IPD, 1, SQL_SUCCESS_WITH_INFO, "01S02", 0},
      // A forward-only cursor is neither wholly sensitive nor insensitive.
      {SQL_ATTR_CURSOR_SENSITIVITY, SQL_UNSPECIFIED, SQL_SUCCESS, "none", SQL_UNSPECIFIED},
      {SQL_ATTR_CURSOR_SENSITIVITY, 3, SQL_ERROR, "HY024", SQL_UNSPECIFIED},
      {SQL_ATTR_PARAMSET_SIZE, 4, SQL_SUCCESS, "none", 4},
      {SQL_ATTR_ROW_BIND_TYPE, 24, SQL_SUCCESS, "none", 24},
      {SQL_ATTR_PARAM_BIND_TYPE, 16, SQL_SUCCESS, "none", 16},
      {SQL_ATTR_NOSCAN, SQL_NOSCAN_ON, SQL_SUCCESS, "none", SQL_NOSCAN_ON},
      {SQL_ATTR_METADATA_ID, SQL_TRUE, SQL_SUCCESS, "none", SQL_TRUE},
      {SQL_ATTR_METADATA_ID, 2, SQL_ERROR, "HY024", SQL_TRUE},
      {SQL_ATTR_METADATA_ID, SQL_FALSE, SQL_SUCCESS, "none", SQL_FALSE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "attribute " << c.attr << " value " << c.value);
    EXPECT_EQ(SQLSetStmtAttr(s, c.attr, num(c.value), 0), c.rc);
    // The state is read before the next call on the statement, since an ODBC call clears the
    // diagnostics left by the previous one. "none" stands for no diagnostic record.
    EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), c.state);
    v = ~SQLULEN(0);
    EXPECT_EQ(SQLGetStmtAttr(s, c.attr, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, c.read);
  }
  // The row array size is the ARD's array size.
  EXPECT_EQ(Field(Desc(s, SQL_ATTR_APP_ROW_DESC), 0, SQL_DESC_ARRAY_SIZE), 100);
  // The APD keeps the parameter set size in the same header field. The 4 here and the 24 below
  // were left by the SQL_ATTR_PARAMSET_SIZE and SQL_ATTR_ROW_BIND_TYPE rows of the table.
  EXPECT_EQ(Field(Desc(s, SQL_ATTR_APP_PARAM_DESC), 0, SQL_DESC_ARRAY_SIZE), 4);
  EXPECT_EQ(Field32(Desc(s, SQL_ATTR_APP_ROW_DESC), 0, SQL_DESC_BIND_TYPE), 24);

  // SQL_ATTR_METADATA_ID set on the connection holds for its statements,
  // those it has and those allocated later.
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_METADATA_ID, num(SQL_TRUE), 0), SQL_SUCCESS);
  SQLHSTMT later = NewStmt();
  // `s` had the attribute set to SQL_FALSE by the last row of the table, so reading SQL_TRUE from
  // it shows that the connection's value replaces one the statement had been given itself.
  for (SQLHSTMT h : {s, later}) {
    v = 0;
    EXPECT_EQ(SQLGetStmtAttr(h, SQL_ATTR_METADATA_ID, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, SQLULEN(SQL_TRUE));
  }
  // The connection attribute is read into 32 bits, the statement attribute above into a 64-bit
  // SQLULEN.
  SQLUINTEGER cv = 0;
  EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_METADATA_ID, &cv, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(cv, SQLUINTEGER(SQL_TRUE));
  EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_METADATA_ID, num(5), 0), SQL_ERROR);
  EXPECT_EQ(state_of(SQL_HANDLE_DBC, dbc_), "HY024");
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_METADATA_ID, num(SQL_FALSE), 0), SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_STMT, later);
  EXPECT_EQ(SQLSetStmtAttr(s, 1225, num(1), 0), SQL_ERROR);
  // HY092 refuses the attribute number itself, whereas HY024 above refuses a value for an
  // attribute that is known.
  EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "HY092");
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// SQLULEN values beyond what a statement holds (its words are 32-bit, its
// rowsets and parameter arrays count rows in 32 bits): a size of an array
// or a code is refused (HY024) and the value in force stays; a limit is
// lowered to the largest one held (01S02) and reads back as lowered. None
// is cut to its low bits (2^40 read back as 0, 2^32 + 2 as 2).
TEST_P(DescAttr, ValuesBeyondWhatAStatementHoldsAreRefusedOrLowered) {
  // The low 32 bits of `big` are 0 and those of `wrap2` are 2, a believable size, so a value cut
  // to 32 bits would pass as a legal one. The shifts need a 64-bit intptr_t.
  const intptr_t big = intptr_t(1) << 40, wrap2 = (intptr_t(1) << 32) + 2;
  const SQLULEN kMax = 2147483647;
  // A marker rather than an expected value: the loop compares `read` with it and then checks just
  // that v is at most kMax. The all-ones start value of v would fail that check, so a call that
  // writes nothing is noticed too.
  const SQLULEN kAny = ~SQLULEN(0) - 1;  // read back: any value the agent keeps, held whole
  struct Case {
    SQLINTEGER attr;
    intptr_t value;
    SQLRETURN rc;
    const char *state;
    SQLULEN read;
  };
  // For the refused rows `read` is the default of a new statement. The codes are a legal code plus
  // 2^32, and that legal code differs from the default: cut to its low word, the cursor type would
  // become SQL_CURSOR_STATIC instead of staying SQL_CURSOR_FORWARD_ONLY.
  const Case cases[] = {
      {SQL_ATTR_ROW_ARRAY_SIZE, big, SQL_ERROR, "HY024", 1},
      {SQL_ATTR_ROW_ARRAY_SIZE, wrap2, SQL_ERROR, "HY024", 1},
      {SQL_ATTR_PARAMSET_SIZE, big, SQL_ERROR, "HY024", 1},
      {SQL_ATTR_PARAMSET_SIZE, wrap2, SQL_ERROR, "HY024", 1},
      {SQL_ATTR_ROW_BIND_TYPE, big, SQL_ERROR, "HY024", SQL_BIND_BY_COLUMN},
      {SQL_ATTR_PARAM_BIND_TYPE, wrap2, SQL_ERROR, "HY024", SQL_PARAM_BIND_BY_COLUMN},
      {SQL_ATTR_CURSOR_TYPE, (intptr_t(1) << 32) + SQL_CURSOR_STATIC, SQL_ERROR, "HY024",
       SQL_CURSOR_FORWARD_ONLY},
      {SQL_ATTR_CONCURRENCY, (intptr_t(1) << 32) + SQL_CONCUR_LOCK, SQL_ERROR, "HY024",
       SQL_CONCUR_READ_ONLY},
      {SQL_ATTR_RETRIEVE_DATA, (intptr_t(1) << 32) + SQL_RD_OFF, SQL_ERROR, "HY024", SQL_RD_ON},
      {SQL_ATTR_MAX_ROWS, big, SQL_SUCCESS_WITH_INFO, "01S02", kMax},
      {SQL_ATTR_MAX_ROWS, wrap2, SQL_SUCCESS_WITH_INFO, "01S02", kMax},
      {SQL_ATTR_MAX_LENGTH, big, SQL_SUCCESS_WITH_INFO, "01S02", kMax},
      {SQL_ATTR_KEYSET_SIZE, big, SQL_SUCCESS_WITH_INFO, "01S02", kAny},
      {SQL_ATTR_QUERY_TIMEOUT, big, SQL_SUCCESS_WITH_INFO, "01S02", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "attribute " << c.attr << " value " << c.value);
    // A new statement per row, so unlike in the test above the rows do not depend on one another
    // and the defaults hold for each.
    SQLHSTMT s = NewStmt();
    EXPECT_EQ(SQLSetStmtAttr(s, c.attr, num(c.value), 0), c.rc);
    EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), c.state);
    SQLULEN v = ~SQLULEN(0);
    EXPECT_EQ(SQLGetStmtAttr(s, c.attr, &v, 0, nullptr), SQL_SUCCESS);
    if (c.read == kAny)
      EXPECT_LE(v, kMax);
    else
      EXPECT_EQ(v, c.read);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
  }

  // A maximum of 2^32 + 2 rows limits nothing: all three rows come.
  SQLHSTMT s = NewStmt();
  // Cut to its low word the limit would be 2, and the loop below would count two rows instead of
  // three.
  EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_MAX_ROWS, num(wrap2), 0), SQL_SUCCESS_WITH_INFO);
  const char *three = "SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3";
  ASSERT_EQ(SQLExecDirect(s, (SQLCHAR *)three, SQL_NTS), SQL_SUCCESS);
  int rows = 0;
  while (SQLFetch(s) == SQL_SUCCESS) ++rows;
  EXPECT_EQ(rows, 3);
  SQLFreeStmt(s, SQL_CLOSE);

  // The ODBC 2 forms and the descriptors' array size take the same rule.
  EXPECT_EQ(SQLSetStmtOption(s, SQL_ROWSET_SIZE, SQLULEN(big)), SQL_ERROR);
  EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "HY024");
  SQLULEN v = 0;
  // The row array size must still be the default of 1 after the refusal; a cut value would have
  // been 0.
  EXPECT_EQ(SQLGetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 1u);
  SQLULEN processed = 0;
  // SQLParamOptions passes the parameter count and the address for the processed count in one
  // call. Refusing the count must leave the parameter set size at 1.
  EXPECT_EQ(SQLParamOptions(s, SQLULEN(big), &processed), SQL_ERROR);
  EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "HY024");
  EXPECT_EQ(SQLGetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 1u);
  // Writing the header field of an implicit descriptor is another way to set the two array sizes,
  // so it must not get around the check made on the statement attributes.
  for (SQLINTEGER which : {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC}) {
    SQLHDESC d = Desc(s, which);
    EXPECT_EQ(SQLSetDescField(d, 0, SQL_DESC_ARRAY_SIZE, num(big), 0), SQL_ERROR);
    EXPECT_EQ(state_of(SQL_HANDLE_DESC, d), "HY024");
    EXPECT_EQ(Field(d, 0, SQL_DESC_ARRAY_SIZE), 1);
  }
  // This descriptor serves no statement, so the limit has to be held by the descriptor itself.
  // `wrap2` would read back as 2 if it were cut.
  SQLHDESC user = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &user), SQL_SUCCESS);
  EXPECT_EQ(SQLSetDescField(user, 0, SQL_DESC_ARRAY_SIZE, num(wrap2), 0), SQL_ERROR);
  EXPECT_EQ(state_of(SQL_HANDLE_DESC, user), "HY024");
  EXPECT_EQ(Field(user, 0, SQL_DESC_ARRAY_SIZE), 1);
  SQLFreeHandle(SQL_HANDLE_DESC, user);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// Follows three output addresses from the statement attributes to the descriptor headers that hold
// them: row status and rows fetched belong to the IRD, the bind offset to the ARD. Nothing is
// executed here, so the addresses are compared but not written through. The statement is freed
// while the variables still exist.
TEST_P(DescAttr, PointerAttributesLandInTheDescriptors) {
  SQLHSTMT s = NewStmt();
  SQLUSMALLINT status[4];
  SQLULEN fetched = 0;
  SQLLEN offset = 0;
  EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
  void *p = nullptr;
  EXPECT_EQ(SQLGetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, &p, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(p, status);
  EXPECT_EQ(SQLGetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &p, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(p, &fetched);
  // The IRD handle is taken before the prepare and read after it: preparing fills this same
  // descriptor, and the handle stays good.
  SQLHDESC ird = Desc(s, SQL_ATTR_IMP_ROW_DESC), ard = Desc(s, SQL_ATTR_APP_ROW_DESC);
  // The driver manager answers the IRD only once the statement is prepared.
  ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)"SELECT 1", SQL_NTS), SQL_SUCCESS);
  // p still holds &fetched from the reads above. It is cleared so that the next comparison cannot
  // rest on an old value.
  p = nullptr;
  EXPECT_EQ(SQLGetDescField(ird, 0, SQL_DESC_ARRAY_STATUS_PTR, &p, SQL_IS_POINTER, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(p, status);
  EXPECT_EQ(SQLGetDescField(ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, &p, SQL_IS_POINTER, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(p, &fetched);
  EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_BIND_OFFSET_PTR, &p, SQL_IS_POINTER, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(p, &offset);
  // A pointer field needs room for a pointer.
  EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_BIND_OFFSET_PTR, &p, 4, nullptr), SQL_ERROR);
  // The 4 is a byte count, unlike the code SQL_IS_POINTER, and falls short of the 8 bytes a
  // pointer takes on a 64-bit platform.
  EXPECT_EQ(state_of(SQL_HANDLE_DESC, ard), "HY009");
  // A null pointer switches the output off.
  EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLGetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &p, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(p, nullptr);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// Takes one explicit descriptor through its life: allocated on the connection, set as the ARD of
// two statements, written, and freed. In between it tries two descriptors that cannot serve, one
// implicit and one of another connection.
TEST_P(DescAttr, DescriptorHandlesAndExplicitDescriptors) {
  SQLHSTMT s = NewStmt(), other = NewStmt();
  // The prepare is needed for the loop below, which reads a field of the IRD too; before it the
  // driver manager refuses such a read with HY007.
  ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)"SELECT 1", SQL_NTS), SQL_SUCCESS);
  SQLHDESC descs[4] = {Desc(s, SQL_ATTR_APP_ROW_DESC), Desc(s, SQL_ATTR_APP_PARAM_DESC),
                       Desc(s, SQL_ATTR_IMP_ROW_DESC), Desc(s, SQL_ATTR_IMP_PARAM_DESC)};
  for (SQLHDESC d : descs) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Field16(d, 0, SQL_DESC_ALLOC_TYPE), SQL_DESC_ALLOC_AUTO);
  }
  EXPECT_EQ(Field16(descs[0], 0, SQL_DESC_COUNT), 0);
  EXPECT_EQ(Field(descs[0], 0, SQL_DESC_ARRAY_SIZE), 1);

  // Another statement's implicit ARD cannot serve.
  EXPECT_EQ(SQLSetStmtAttr(other, SQL_ATTR_APP_ROW_DESC, descs[0], 0), SQL_ERROR);
  // HY017 is the state for misusing an implicit descriptor. The explicit one from another
  // connection further down gets HY024 instead.
  EXPECT_EQ(state_of(SQL_HANDLE_STMT, other), "HY017");

  SQLHDESC user = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &user), SQL_SUCCESS);
  EXPECT_EQ(Field16(user, 0, SQL_DESC_ALLOC_TYPE), SQL_DESC_ALLOC_USER);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(other, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS);
  // The application must get back the very handle it set, though the driver manager stands between
  // it and the driver.
  SQLHDESC now = Desc(s, SQL_ATTR_APP_ROW_DESC);
  EXPECT_EQ(now, user);
  // A write on it reaches both statements.
  EXPECT_EQ(SQLSetDescField(user, 0, SQL_DESC_BIND_TYPE, num(40), 0), SQL_SUCCESS);
  // `other` was not touched after the write, yet reads 40: the row bind type lives in the header
  // of the shared descriptor and not in the statement.
  SQLULEN bt = 0;
  EXPECT_EQ(SQLGetStmtAttr(other, SQL_ATTR_ROW_BIND_TYPE, &bt, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(bt, 40u);
  // Records of an explicit descriptor start all zero.
  EXPECT_EQ(SQLSetDescField(user, 0, SQL_DESC_COUNT, num(2), 0), SQL_SUCCESS);
  // Setting the count to 2 creates the records. Their type is 0, while records that come into
  // being unset in an implicit ARD read SQL_C_DEFAULT, as the tests of descriptor writes and of
  // binding check.
  EXPECT_EQ(Field16(user, 2, SQL_DESC_CONCISE_TYPE), 0);
  EXPECT_EQ(Field16(user, 0, SQL_DESC_COUNT), 2);

  // A descriptor of another connection is refused.
  SQLHDBC dbc2 = nullptr;
  // A descriptor can be allocated only on an open connection, so the second connection has to be
  // made in full before there is a foreign descriptor to offer.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc2)));
  std::string cs = kortest::connect_string(GetParam());
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc2, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr,
                                             0, nullptr, SQL_DRIVER_NOPROMPT)));
  SQLHDESC foreign = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc2, &foreign), SQL_SUCCESS);
  EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_APP_PARAM_DESC, foreign, 0), SQL_ERROR);
  EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "HY024");
  // The order is fixed: disconnecting frees the explicit descriptors of a connection, which would
  // leave `foreign` dangling, and a connection handle cannot be freed while it is connected.
  SQLFreeHandle(SQL_HANDLE_DESC, foreign);
  SQLDisconnect(dbc2);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc2);

  // Freeing the explicit descriptor hands both statements their own back.
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_SUCCESS);
  // The descriptor is asked for again, as `user` is no longer a handle. The type
  // SQL_DESC_ALLOC_AUTO shows that the statement's own ARD is back in force.
  EXPECT_EQ(Field16(Desc(s, SQL_ATTR_APP_ROW_DESC), 0, SQL_DESC_ALLOC_TYPE), SQL_DESC_ALLOC_AUTO);
  EXPECT_EQ(Field16(Desc(other, SQL_ATTR_APP_ROW_DESC), 0, SQL_DESC_ALLOC_TYPE),
            SQL_DESC_ALLOC_AUTO);
  SQLFreeHandle(SQL_HANDLE_STMT, other);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// Reads the IRD as a view of a prepared result. A loop compares it with SQLDescribeCol and
// SQLColAttribute, so no type code that depends on the library is written down; after that, fixed
// values are checked column by column. Preparing is enough, the SELECT is not executed.
TEST_P(DescAttr, ImplementationRowDescriptorDescribesTheResult) {
  SQLHSTMT s = NewStmt();
  SQLHDESC ird = Desc(s, SQL_ATTR_IMP_ROW_DESC);
  // Nothing prepared yet (the driver manager says so itself).
  int16_t count = 0;
  // Called directly, because Field16 expects success.
  EXPECT_EQ(SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(state_of(SQL_HANDLE_DESC, ird), "HY007");

  // The record numbers used below follow this list: 1 v, 2 d, 3 ts, 4 dt, 5 ub, 6 i, 7 t, 8 w. A
  // column added in the middle would shift the checks after it.
  ASSERT_EQ(
      SQLPrepare(s, (SQLCHAR *)"SELECT v, d, ts, dt, ub, i, t, w AS a_label FROM kortest.da_types",
                 SQL_NTS),
      SQL_SUCCESS);
  EXPECT_EQ(Field16(ird, 0, SQL_DESC_COUNT), 8);
  // Every column agrees with SQLDescribeCol and SQLColAttribute, by the
  // rules of each type.
  for (SQLSMALLINT c = 1; c <= 8; ++c) {
    SCOPED_TRACE(testing::Message() << "column " << c);
    char name[64] = "";
    SQLSMALLINT nlen = 0, type = 0, scale = 0, nullable = -1;
    SQLULEN size = 0;
    ASSERT_EQ(
        SQLDescribeCol(s, c, (SQLCHAR *)name, sizeof name, &nlen, &type, &size, &scale, &nullable),
        SQL_SUCCESS);
    EXPECT_EQ(Field16(ird, c, SQL_DESC_CONCISE_TYPE), type);
    EXPECT_EQ(Field16(ird, c, SQL_DESC_NULLABLE), nullable);
    EXPECT_EQ(Text(ird, c, SQL_DESC_NAME), name);
    char tn[64] = "";
    SQLSMALLINT tl = 0;
    ASSERT_EQ(SQLColAttribute(s, c, SQL_DESC_TYPE_NAME, tn, sizeof tn, &tl, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Text(ird, c, SQL_DESC_TYPE_NAME), tn);
    EXPECT_NE(std::string(tn), "");
    const bool wide = type == SQL_WCHAR || type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
    if (type == SQL_VARCHAR || type == SQL_WVARCHAR || type == SQL_LONGVARCHAR ||
        type == SQL_WLONGVARCHAR) {
      EXPECT_EQ(Field(ird, c, SQL_DESC_LENGTH), int64_t(size));
      // Bytes as delivered: UTF-16, or the connection's character set.
      const int64_t octets = Field(ird, c, SQL_DESC_OCTET_LENGTH);
      // A wide column is delivered as UTF-16, two octets for each character of its size.
      if (wide) {
        EXPECT_EQ(octets, 2 * int64_t(size));
      } else {
        // The octets are the character count times the bytes one character may need in the
        // connection's character set, hence a whole multiple: a VARCHAR(30) gives 30, 90 or 120 at
        // 1, 3 or 4 bytes. The remainder needs a size other than 0.
        EXPECT_GE(octets, int64_t(size));
        EXPECT_EQ(octets % int64_t(size), 0);
      }
      EXPECT_EQ(Field32(ird, c, SQL_DESC_CASE_SENSITIVE), 1);
      // ODBC reports a type that is not numeric as unsigned, and gives it a precision radix of 0.
      EXPECT_EQ(Field16(ird, c, SQL_DESC_UNSIGNED), SQL_TRUE);
      EXPECT_EQ(Field32(ird, c, SQL_DESC_NUM_PREC_RADIX), 0);
      EXPECT_EQ(Text(ird, c, SQL_DESC_LITERAL_PREFIX), "'");
    }
    if (type == SQL_VARCHAR || type == SQL_WVARCHAR) {
      EXPECT_EQ(Field16(ird, c, SQL_DESC_SEARCHABLE), SQL_PRED_SEARCHABLE);
    }
  }
  // A TEXT column reports its full length, not 0.
  EXPECT_GT(Field(ird, 7, SQL_DESC_LENGTH), 60000);
  // DECIMAL(10,2).
  EXPECT_EQ(Field16(ird, 2, SQL_DESC_TYPE), SQL_DECIMAL);
  EXPECT_EQ(Field16(ird, 2, SQL_DESC_PRECISION), 10);
  EXPECT_EQ(Field16(ird, 2, SQL_DESC_SCALE), 2);
  // Ten digits, a sign and a decimal point make 12, the size of the number as text.
  EXPECT_EQ(Field(ird, 2, SQL_DESC_OCTET_LENGTH), 12);
  EXPECT_EQ(Field16(ird, 2, SQL_DESC_FIXED_PREC_SCALE), 1);
  EXPECT_EQ(Field32(ird, 2, SQL_DESC_NUM_PREC_RADIX), 10);
  EXPECT_EQ(Text(ird, 2, SQL_DESC_LITERAL_PREFIX), "");
  // TIMESTAMP and DATE: the verbose type and the interval code.
  EXPECT_EQ(Field16(ird, 3, SQL_DESC_TYPE), SQL_DATETIME);
  EXPECT_EQ(Field16(ird, 3, SQL_DESC_DATETIME_INTERVAL_CODE), SQL_CODE_TIMESTAMP);
  // The size of SQL_TIMESTAMP_STRUCT: six 2-byte fields and a 4-byte fraction. The 6 expected for
  // the DATE below is the three 2-byte fields of its structure.
  EXPECT_EQ(Field(ird, 3, SQL_DESC_OCTET_LENGTH), 16);
  EXPECT_EQ(Field16(ird, 4, SQL_DESC_TYPE), SQL_DATETIME);
  EXPECT_EQ(Field16(ird, 4, SQL_DESC_DATETIME_INTERVAL_CODE), SQL_CODE_DATE);
  EXPECT_EQ(Field(ird, 4, SQL_DESC_OCTET_LENGTH), 6);
  // BIGINT UNSIGNED is unsigned; INT is signed and NOT NULL.
  EXPECT_EQ(Field16(ird, 5, SQL_DESC_UNSIGNED), SQL_TRUE);
  EXPECT_EQ(Field(ird, 5, SQL_DESC_OCTET_LENGTH), 8);
  EXPECT_EQ(Field16(ird, 6, SQL_DESC_UNSIGNED), SQL_FALSE);
  EXPECT_EQ(Field16(ird, 6, SQL_DESC_NULLABLE), SQL_NO_NULLS);
  EXPECT_EQ(Field(ird, 6, SQL_DESC_OCTET_LENGTH), 4);
  EXPECT_EQ(Field16(ird, 6, SQL_DESC_FIXED_PREC_SCALE), 0);
  // Names and labels.
  EXPECT_EQ(Text(ird, 1, SQL_DESC_NAME), "v");
  EXPECT_EQ(Text(ird, 8, SQL_DESC_NAME), "a_label");
  EXPECT_EQ(Text(ird, 8, SQL_DESC_LABEL), "a_label");
  EXPECT_EQ(Field16(ird, 8, SQL_DESC_UNNAMED), SQL_NAMED);
  // A text field without a value is read with success and gives an empty string, not an error.
  EXPECT_EQ(Text(ird, 1, SQL_DESC_LOCAL_TYPE_NAME), "");
  // A name longer than the description's short name comes whole.
  const std::string long_name(52, 'n');
  SQLHSTMT l = NewStmt();
  ASSERT_EQ(SQLPrepare(l, (SQLCHAR *)("SELECT 1 AS " + long_name).c_str(), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(Text(Desc(l, SQL_ATTR_IMP_ROW_DESC), 1, SQL_DESC_NAME), long_name);
  SQLFreeHandle(SQL_HANDLE_STMT, l);
  // The bookmark record.
  EXPECT_EQ(Text(ird, 0, SQL_DESC_NAME), "BOOKMARK");
  // Record 0 can be read although it is no column of the SELECT; the count stays at 8 without it.
  EXPECT_EQ(Field16(ird, 0, SQL_DESC_CONCISE_TYPE), SQL_CHAR);
  EXPECT_EQ(Field(ird, 0, SQL_DESC_LENGTH), 8);
  EXPECT_EQ(Field16(ird, 0, SQL_DESC_NULLABLE), 0);
  // Past the last column; fields that are not the IRD's.
  EXPECT_EQ(Field(ird, 9, SQL_DESC_TYPE, SQL_NO_DATA), -1);
  // A record past the end is an answer, SQL_NO_DATA without a diagnostic. The negative record
  // number below is an error, 07009.
  EXPECT_EQ(state_of(SQL_HANDLE_DESC, ird), "none");
  EXPECT_EQ(Field(ird, 1, SQL_DESC_PARAMETER_TYPE, SQL_ERROR), -1);
  EXPECT_EQ(state_of(SQL_HANDLE_DESC, ird), "HY091");
  EXPECT_EQ(Field(ird, 1, SQL_DESC_DATA_PTR, SQL_ERROR), -1);
  EXPECT_EQ(Field(ird, -1, SQL_DESC_TYPE, SQL_ERROR), -1);
  EXPECT_EQ(state_of(SQL_HANDLE_DESC, ird), "07009");
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// Uses the name of an IPD record, since an ARD refuses SQL_DESC_NAME. Lengths in the W call are
// bytes, so the two libraries need branches of their own with different numbers for the same text.
TEST_P(DescAttr, TextFieldsCutCountAndRefuseNegativeLengths) {
  SQLHSTMT s = NewStmt();
  SQLHDESC ipd = Desc(s, SQL_ATTR_IMP_PARAM_DESC);
  // Nothing is prepared: the write itself creates record 1, and giving it a name turns
  // SQL_DESC_UNNAMED to SQL_NAMED.
  ASSERT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_NAME, (SQLPOINTER) "abc", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(Field16(ipd, 1, SQL_DESC_UNNAMED), SQL_NAMED);
  char buf[8];
  SQLINTEGER len = 0;
  SQLWCHAR w[8];
  if (GetParam().unicode) {
    // The driver manager converts narrow calls itself: the cut is the W
    // call's, in bytes.
    std::memset(w, 0xFF, sizeof w);
    // The two sixes mean different things. The buffer has 6 bytes, room for 'a', 'b' and the
    // terminator; the length reported is that of the whole name, three characters of 2 bytes
    // without a terminator.
    EXPECT_EQ(SQLGetDescFieldW(ipd, 1, SQL_DESC_NAME, w, 6, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(state_of(SQL_HANDLE_DESC, ipd), "01004");
    EXPECT_EQ(len, 6);
    EXPECT_EQ(w[1], 'b');
    EXPECT_EQ(w[2], 0);
    std::memset(w, 0xFF, sizeof w);
    // With no room at all not even a terminator is written, so the first unit keeps its 0xFFFF,
    // and the full length still comes back.
    EXPECT_EQ(SQLGetDescFieldW(ipd, 1, SQL_DESC_NAME, w, 0, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(w[0], 0xFFFF);
    EXPECT_EQ(len, 6);
    // -2 is even, so the refusal is for the sign and not for a length that would split a
    // character.
    EXPECT_EQ(SQLGetDescFieldW(ipd, 1, SQL_DESC_NAME, w, -2, &len), SQL_ERROR);
    EXPECT_EQ(state_of(SQL_HANDLE_DESC, ipd), "HY090");
    // 8 bytes fit the three characters and the terminator exactly, so there is no warning.
    EXPECT_EQ(SQLGetDescFieldW(ipd, 1, SQL_DESC_NAME, w, 8, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(w[2], 'c');
    EXPECT_EQ(w[3], 0);
  }
  if (!GetParam().unicode) {
    std::memset(buf, 'x', sizeof buf);
    // Three bytes hold "ab" and the terminator, while the length counts the whole "abc". Four
    // bytes, tried next, are just enough.
    EXPECT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_NAME, buf, 3, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(state_of(SQL_HANDLE_DESC, ipd), "01004");
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(len, 3);
    EXPECT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_NAME, buf, 4, &len), SQL_SUCCESS);
    EXPECT_STREQ(buf, "abc");
    // Buffer length 0: nothing written, the full length reported.
    std::memset(buf, 'x', sizeof buf);
    len = 0;
    EXPECT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_NAME, buf, 0, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(len, 3);
    EXPECT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_NAME, buf, -5, &len), SQL_ERROR);
    EXPECT_EQ(state_of(SQL_HANDLE_DESC, ipd), "HY090");
  }
  // The flag that the name write had turned to SQL_NAMED can be turned back by a write of its own.
  EXPECT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_UNNAMED, num(SQL_UNNAMED), 0), SQL_SUCCESS);
  EXPECT_EQ(Field16(ipd, 1, SQL_DESC_UNNAMED), SQL_UNNAMED);
  // The IPD's type names come from the type table.
  ASSERT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_CONCISE_TYPE, num(SQL_INTEGER), 0), SQL_SUCCESS);
  EXPECT_EQ(Text(ipd, 1, SQL_DESC_TYPE_NAME), "integer");
  // A second write on the same record: the type name must follow the new concise type and not stay
  // "integer".
  ASSERT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_CONCISE_TYPE, num(SQL_BIT), 0), SQL_SUCCESS);
  EXPECT_EQ(Text(ipd, 1, SQL_DESC_TYPE_NAME), "bit");
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

TEST_P(DescAttr, DescriptorWritesDeriveTheirFieldsAndRefuseWhatIsNotTheirs) {
  SQLHSTMT s = NewStmt();
  SQLHDESC ard = Desc(s, SQL_ATTR_APP_ROW_DESC), apd = Desc(s, SQL_ATTR_APP_PARAM_DESC),
           ird = Desc(s, SQL_ATTR_IMP_ROW_DESC), ipd = Desc(s, SQL_ATTR_IMP_PARAM_DESC);
  // This has to run while the ARD is still empty. One write to record 3 raises the count to 3,
  // brings records 1 and 2 into being as SQL_C_DEFAULT, and derives the verbose type, the interval
  // code and a precision of 6.
  ASSERT_EQ(SQLSetDescField(ard, 3, SQL_DESC_CONCISE_TYPE, num(SQL_TYPE_TIMESTAMP), 0),
            SQL_SUCCESS);
  EXPECT_EQ(Field16(ard, 0, SQL_DESC_COUNT), 3);
  EXPECT_EQ(Field16(ard, 3, SQL_DESC_TYPE), SQL_DATETIME);
  EXPECT_EQ(Field16(ard, 3, SQL_DESC_DATETIME_INTERVAL_CODE), SQL_CODE_TIMESTAMP);
  EXPECT_EQ(Field16(ard, 3, SQL_DESC_PRECISION), 6);
  EXPECT_EQ(Field16(ard, 2, SQL_DESC_CONCISE_TYPE), SQL_C_DEFAULT);
  // The same link in the other direction: the verbose type and then the code together give the
  // concise type. The type goes first, because the code has a meaning only next to a date/time or
  // interval type.
  ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_TYPE, num(SQL_DATETIME), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_DATETIME_INTERVAL_CODE, num(SQL_CODE_DATE), 0),
            SQL_SUCCESS);
  EXPECT_EQ(Field16(ard, 2, SQL_DESC_CONCISE_TYPE), SQL_TYPE_DATE);
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_CONCISE_TYPE, num(SQL_C_NUMERIC), 0), SQL_SUCCESS);
  // The scale is written after the type. Setting the type puts defaults into the fields that
  // depend on it, here the precision of 38, and could overwrite a scale set earlier.
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_SCALE, num(2), 0), SQL_SUCCESS);
  EXPECT_EQ(Field16(ard, 1, SQL_DESC_PRECISION), 38);
  EXPECT_EQ(Field16(ard, 1, SQL_DESC_SCALE), 2);

  struct Refusal {
    SQLHDESC d;
    SQLSMALLINT rec, field;
    intptr_t value;
    const char *state;
  };
  // The states tell the reasons apart: HY092 for a type value that does not fit, such as the
  // concise SQL_TYPE_DATE in the verbose field, HY091 for a field or value the descriptor does not
  // take, HY016 for writing an IRD record, 07009 for record 0 of the APD. The refused writes must
  // not change the ARD's count, which is expected to be 3 further down.
  const Refusal refusals[] = {
      {ard, 1, SQL_DESC_CONCISE_TYPE, -11, "HY092"},
      {ard, 1, SQL_DESC_TYPE, SQL_TYPE_DATE, "HY092"},
      {ard, 1, SQL_DESC_NAME, 0, "HY091"},
      {ard, 1, SQL_DESC_NULLABLE, 1, "HY091"},
      {ard, 1, SQL_DESC_PARAMETER_TYPE, 1, "HY091"},
      {ird, 1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER, "HY016"},
      {ird, 0, SQL_DESC_COUNT, 3, "HY091"},
      {apd, 0, SQL_DESC_CONCISE_TYPE, SQL_C_LONG, "07009"},
      {ipd, 1, SQL_DESC_UNNAMED, 2, "HY091"},
      {ipd, 1, SQL_DESC_DATA_PTR + 2000, 0, "HY091"},
  };
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(testing::Message() << "field " << r.field << " record " << r.rec);
    // SQL_DESC_NAME is a character field, so its value must point to a string whose length SQL_NTS
    // leaves to the terminator. For the integer fields the value is the pointer itself and the
    // length has no meaning.
    SQLPOINTER value = r.field == SQL_DESC_NAME ? (SQLPOINTER) "x" : num(r.value);
    EXPECT_EQ(SQLSetDescField(r.d, r.rec, r.field, value, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state_of(SQL_HANDLE_DESC, r.d), r.state);
  }
  // The IRD's pointer fields can be set; record 0 of the ARD too.
  SQLUSMALLINT status[2];
  // These two are header fields that tell the driver where to write, so they are exempt from the
  // rule that makes the IRD's records read-only.
  EXPECT_EQ(SQLSetDescField(ird, 0, SQL_DESC_ARRAY_STATUS_PTR, status, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLSetDescField(ard, 0, SQL_DESC_CONCISE_TYPE, num(SQL_C_VARBOOKMARK), 0), SQL_SUCCESS);
  // Count: 0 keeps it, a smaller one drops records.
  EXPECT_EQ(SQLSetDescField(ard, 0, SQL_DESC_COUNT, num(0), 0), SQL_SUCCESS);
  EXPECT_EQ(Field16(ard, 0, SQL_DESC_COUNT), 3);
  EXPECT_EQ(SQLSetDescField(ard, 0, SQL_DESC_COUNT, num(1), 0), SQL_SUCCESS);
  EXPECT_EQ(Field16(ard, 0, SQL_DESC_COUNT), 1);
  // Lowering the count from 3 to 1 dropped record 2, which now answers like one that never
  // existed.
  EXPECT_EQ(Field(ard, 2, SQL_DESC_TYPE, SQL_NO_DATA), -1);
  // The APD grows the IPD with it.
  EXPECT_EQ(SQLSetDescField(apd, 2, SQL_DESC_CONCISE_TYPE, num(SQL_C_LONG), 0), SQL_SUCCESS);
  EXPECT_EQ(Field16(ipd, 0, SQL_DESC_COUNT), 2);
  // The record grown along with the APD has no SQL type yet; the application still has to set one.
  EXPECT_EQ(Field16(ipd, 2, SQL_DESC_CONCISE_TYPE), 0);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// Goes from refused copies, through reading whole records and a copy that works, to writing a
// record. Reading, copying and writing records are each tried on the IRD first, where the writes
// are refused.
TEST_P(DescAttr, RecordsReadWrittenAndCopied) {
  SQLHSTMT s = NewStmt();
  SQLHDESC ird = Desc(s, SQL_ATTR_IMP_ROW_DESC), ard = Desc(s, SQL_ATTR_APP_ROW_DESC);
  SQLHDESC user = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &user), SQL_SUCCESS);
  // Nothing prepared: the IRD cannot be copied.
  EXPECT_EQ(SQLCopyDesc(ird, user), SQL_ERROR);
  // The diagnostics are read from the target of the copy, though in this case the source is at
  // fault. In the next copy the IRD is itself the target and is refused because it is read-only.
  EXPECT_EQ(state_of(SQL_HANDLE_DESC, user), "HY010");
  EXPECT_EQ(SQLCopyDesc(ard, ird), SQL_ERROR);
  EXPECT_EQ(state_of(SQL_HANDLE_DESC, ird), "HY016");

  ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)"SELECT dt, d, v FROM kortest.da_types", SQL_NTS),
            SQL_SUCCESS);
  char name[32] = "";
  // The start values differ from the expected answers, so that an output the driver does not write
  // shows. The -1 in `length` does the same for an upper half left over.
  SQLSMALLINT name_len = 0, type = 0, sub = -1, prec = 0, scale = 0, nullable = -1;
  SQLLEN length = -1;
  ASSERT_EQ(SQLGetDescRec(ird, 1, (SQLCHAR *)name, sizeof name, &name_len, &type, &sub, &length,
                          &prec, &scale, &nullable),
            SQL_SUCCESS);
  EXPECT_STREQ(name, "dt");
  EXPECT_EQ(name_len, 2);
  EXPECT_EQ(type, SQL_DATETIME);
  EXPECT_EQ(sub, SQL_CODE_DATE);
  EXPECT_EQ(length, 6);  // the whole SQLLEN
  EXPECT_EQ(nullable, SQL_NULLABLE);
  if (GetParam().unicode) {
    // The wide form counts characters in both directions.
    SQLWCHAR wname[8];
    std::memset(wname, 0xFF, sizeof wname);
    EXPECT_EQ(
        SQLGetDescRecW(ird, 1, wname, 2, &name_len, &type, &sub, &length, &prec, &scale, &nullable),
        SQL_SUCCESS_WITH_INFO);
    // Room for two characters holds 'd' and the terminator, and the length is that of the whole
    // "dt". If the 2 were taken as bytes, as SQLGetDescFieldW would take it, there would be room
    // for the terminator alone.
    EXPECT_EQ(name_len, 2);
    EXPECT_EQ(wname[0], 'd');
    EXPECT_EQ(wname[1], 0);
    EXPECT_EQ(wname[2], 0xFFFF);
    EXPECT_EQ(
        SQLGetDescRecW(ird, 1, wname, 8, &name_len, &type, &sub, &length, &prec, &scale, &nullable),
        SQL_SUCCESS);
    EXPECT_EQ(name_len, 2);
    EXPECT_EQ(wname[1], 't');
  }
  EXPECT_EQ(SQLGetDescRec(ird, 4, (SQLCHAR *)name, sizeof name, &name_len, &type, &sub, &length,
                          &prec, &scale, &nullable),
            SQL_NO_DATA);
  EXPECT_EQ(SQLSetDescRec(ird, 1, SQL_INTEGER, 0, 4, 0, 0, nullptr, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(state_of(SQL_HANDLE_DESC, ird), "HY016");

  // The copy gives the explicit descriptor the IRD's records.
  ASSERT_EQ(SQLCopyDesc(ird, user), SQL_SUCCESS) << state_of(SQL_HANDLE_DESC, user);
  EXPECT_EQ(Field16(user, 0, SQL_DESC_COUNT), 3);
  EXPECT_EQ(Field16(user, 1, SQL_DESC_CONCISE_TYPE), SQL_TYPE_DATE);
  EXPECT_EQ(Field16(user, 2, SQL_DESC_CONCISE_TYPE), SQL_DECIMAL);
  EXPECT_EQ(Field16(user, 2, SQL_DESC_PRECISION), 10);
  EXPECT_EQ(Field16(user, 2, SQL_DESC_SCALE), 2);
  EXPECT_EQ(Field(user, 2, SQL_DESC_OCTET_LENGTH), 12);
  // The type code and length of v depend on the library and its character set, so the copy is
  // compared with the IRD instead of with fixed values.
  EXPECT_EQ(Field16(user, 3, SQL_DESC_CONCISE_TYPE), Field16(ird, 3, SQL_DESC_CONCISE_TYPE));
  EXPECT_EQ(Field(user, 3, SQL_DESC_LENGTH), Field(ird, 3, SQL_DESC_LENGTH));

  // Records of the ARD: SQLSetDescRec, then SQLGetDescRec of an
  // application descriptor leaves name and nullability alone.
  SQLLEN ind = 0;
  int32_t value = 0;
  // One call sets the type, the octet length and the three pointers. The same variable serves as
  // length and as indicator.
  ASSERT_EQ(SQLSetDescRec(ard, 1, SQL_C_SLONG, 0, 4, 0, 0, &value, &ind, &ind), SQL_SUCCESS);
  std::strcpy(name, "keep");
  // 77 is no nullability code, so finding it again means the output was not written.
  nullable = 77;
  ASSERT_EQ(SQLGetDescRec(ard, 1, (SQLCHAR *)name, sizeof name, &name_len, &type, &sub, &length,
                          &prec, &scale, &nullable),
            SQL_SUCCESS);
  EXPECT_EQ(type, SQL_C_SLONG);
  EXPECT_EQ(sub, 0);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(nullable, 77);
  if (!GetParam().unicode) {
    EXPECT_STREQ(name, "keep");  // the manager copies its own buffer back
  }
  void *p = nullptr;
  EXPECT_EQ(SQLGetDescField(ard, 1, SQL_DESC_DATA_PTR, &p, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
  EXPECT_EQ(p, &value);
  SQLFreeHandle(SQL_HANDLE_DESC, user);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

TEST_P(DescAttr, TypeInfoResultsAndLookups) {
  SQLHSTMT s = NewStmt();
  ASSERT_EQ(SQLGetTypeInfo(s, SQL_ALL_TYPES), SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, s);
  SQLSMALLINT cols = 0;
  ASSERT_EQ(SQLNumResultCols(s, &cols), SQL_SUCCESS);
  EXPECT_EQ(cols, 19);
  // The ODBC 3 column names in the order of the result; ODBC 2 called the third one PRECISION, for
  // example. They are compared by position, with columns counted from 1 and the array from 0.
  const char *names[] = {
      "TYPE_NAME",        "DATA_TYPE",          "COLUMN_SIZE",       "LITERAL_PREFIX",
      "LITERAL_SUFFIX",   "CREATE_PARAMS",      "NULLABLE",          "CASE_SENSITIVE",
      "SEARCHABLE",       "UNSIGNED_ATTRIBUTE", "FIXED_PREC_SCALE",  "AUTO_UNIQUE_VALUE",
      "LOCAL_TYPE_NAME",  "MINIMUM_SCALE",      "MAXIMUM_SCALE",     "SQL_DATA_TYPE",
      "SQL_DATETIME_SUB", "SQL_NUM_PREC_RADIX", "INTERVAL_PRECISION"};
  for (SQLUSMALLINT i = 1; i <= 19; ++i) {
    char name[64] = "";
    SQLSMALLINT len = 0, type = 0, scale = 0, nullable = -1;
    SQLULEN size = 0;
    ASSERT_EQ(
        SQLDescribeCol(s, i, (SQLCHAR *)name, sizeof name, &len, &type, &size, &scale, &nullable),
        SQL_SUCCESS);
    EXPECT_EQ(std::string(name), names[i - 1]);
    EXPECT_EQ(nullable, SQL_NO_NULLS);
  }
  // A new type-information result replaces the open one.
  ASSERT_EQ(SQLGetTypeInfo(s, SQL_VARCHAR), SQL_SUCCESS);
  ASSERT_EQ(SQLNumResultCols(s, &cols), SQL_SUCCESS);
  EXPECT_EQ(cols, 19);
  ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
  // A statement whose text is prepared still gets its type information.
  ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)"SELECT 1", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLGetTypeInfo(s, SQL_BIT), SQL_SUCCESS);
  // A number that is no SQL type is refused.
  EXPECT_EQ(SQLGetTypeInfo(s, 4711), SQL_ERROR);
  EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "HY004");
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// Looks at the ARD from both sides: what SQLBindCol and SQLBindParameter leave in the descriptors,
// and how writes to descriptor fields bind and unbind a column. Nothing is executed, so the
// buffers matter just for their addresses and sizes.
TEST_P(DescAttr, ApplicationDescriptorsBeforeAndAfterBinding) {
  SQLHSTMT s = NewStmt();
  SQLHDESC ard = Desc(s, SQL_ATTR_APP_ROW_DESC);
  EXPECT_EQ(Field16(ard, 0, SQL_DESC_COUNT), 0);
  char buf[21];
  SQLWCHAR wbuf[21];
  SQLLEN ind = 0, wind = 0;
  // Column 1 is left out on purpose. The count is the highest record, 3, and record 1 exists
  // without a binding: SQL_C_DEFAULT with a null data pointer.
  ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(s, 3, SQL_C_WCHAR, wbuf, sizeof wbuf, &wind), SQL_SUCCESS);
  EXPECT_EQ(Field16(ard, 0, SQL_DESC_COUNT), 3);
  EXPECT_EQ(Field16(ard, 2, SQL_DESC_CONCISE_TYPE), SQL_C_CHAR);
  // The length counts characters without the terminator, the octet length counts the whole buffer:
  // 21 bytes give 20 and 21. The wide buffer of column 3 has 42 bytes, and (42 - 2) / 2 gives 20
  // again.
  EXPECT_EQ(Field(ard, 2, SQL_DESC_LENGTH), 20);
  EXPECT_EQ(Field(ard, 2, SQL_DESC_OCTET_LENGTH), 21);
  EXPECT_EQ(Field(ard, 3, SQL_DESC_LENGTH), 20);
  EXPECT_EQ(Field16(ard, 1, SQL_DESC_CONCISE_TYPE), SQL_C_DEFAULT);
  // A fixed-size buffer's length is its type's size, whatever buffer length
  // the application passed (fixed types ignore it); a binary buffer's
  // length is its whole buffer length, as binary data has no terminator.
  {
    SQLHSTMT f = NewStmt();
    SQLHDESC fard = Desc(f, SQL_ATTR_APP_ROW_DESC);
    char raw[32];
    SQLLEN ind2 = 0;
    const struct {
      SQLSMALLINT c_type;
      SQLLEN buflen;
      int64_t length;
    } fixed[] = {{SQL_C_SLONG, 4, 4},   {SQL_C_SLONG, 0, 4},  {SQL_C_SSHORT, 2, 2},
                 {SQL_C_SBIGINT, 8, 8}, {SQL_C_DOUBLE, 8, 8}, {SQL_C_TYPE_TIMESTAMP, 16, 16},
                 {SQL_C_BINARY, 10, 10}};
    // A column of its own for each row, so a check cannot read what an earlier binding left.
    SQLUSMALLINT col = 1;
    for (const auto &c : fixed) {
      ASSERT_EQ(SQLBindCol(f, col, c.c_type, raw, c.buflen, &ind2), SQL_SUCCESS);
      EXPECT_EQ(Field(fard, col, SQL_DESC_LENGTH), c.length)
          << "C type " << c.c_type << " buffer length " << c.buflen;
      ++col;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, f);
  }
  // The octets of a bound fixed-size buffer are its structure's size, as a
  // bound column and as a bound parameter.
  {
    SQLHSTMT f = NewStmt();
    SQLHDESC fard = Desc(f, SQL_ATTR_APP_ROW_DESC), fapd = Desc(f, SQL_ATTR_APP_PARAM_DESC);
    char raw[64];
    SQLLEN ind2 = 0;
    // `raw` is passed with its 64 bytes, more than any of these structures takes, so the expected
    // octets cannot come from the buffer length. The row that is no parameter stands last, which
    // keeps the parameter numbers without a gap.
    const struct {
      SQLSMALLINT c_type, sql_type;
      SQLLEN octets;
      bool param;  // a parameter may have the C type (intervals: 07006)
    } fixed[] = {
        {SQL_C_SLONG, SQL_INTEGER, 4, true},
        {SQL_C_TYPE_TIME, SQL_TYPE_TIME, SQLLEN(sizeof(SQL_TIME_STRUCT)), true},
        {SQL_C_GUID, SQL_GUID, SQLLEN(sizeof(SQLGUID)), true},
        {SQL_C_INTERVAL_DAY, SQL_INTERVAL_DAY, SQLLEN(sizeof(SQL_INTERVAL_STRUCT)), false}};
    SQLUSMALLINT n = 1;
    for (const auto &c : fixed) {
      SCOPED_TRACE(c.c_type);
      ASSERT_EQ(SQLBindCol(f, n, c.c_type, raw, sizeof raw, &ind2), SQL_SUCCESS);
      EXPECT_EQ(Field(fard, n, SQL_DESC_OCTET_LENGTH), c.octets);
      if (c.param) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(f, n, SQL_PARAM_INPUT, c.c_type, c.sql_type, 0,
                                                   0, raw, sizeof raw, &ind2)))
            << kortest::first_diag(SQL_HANDLE_STMT, f).text;
        EXPECT_EQ(Field(fapd, n, SQL_DESC_OCTET_LENGTH), c.octets);
      }
      ++n;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, f);
  }
  // p starts as a pointer that is not null, so the null found afterwards must have been written by
  // the call.
  void *p = &p;
  EXPECT_EQ(SQLGetDescField(ard, 1, SQL_DESC_DATA_PTR, &p, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(SQLGetDescField(ard, 2, SQL_DESC_DATA_PTR, &p, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
  EXPECT_EQ(p, buf);
  EXPECT_EQ(SQLGetDescField(ard, 2, SQL_DESC_INDICATOR_PTR, &p, SQL_IS_POINTER, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(p, &ind);
  // A field other than the pointers takes the column out of its binding.
  ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_PRECISION, num(5), 0), SQL_SUCCESS);
  // By the ODBC rules a change to the description of a record unbinds it, as the buffer may no
  // longer fit what the record says. The driver shows this as a null data pointer.
  EXPECT_EQ(SQLGetDescField(ard, 2, SQL_DESC_DATA_PTR, &p, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
  EXPECT_EQ(p, nullptr);
  // Binding through the descriptor: type, length, then the data pointer.
  int32_t value = 0;
  // Record 4 is new and is created by this write. The data pointer has to be the last of the
  // three, since a later write of the type or the length would unbind the column again.
  ASSERT_EQ(SQLSetDescField(ard, 4, SQL_DESC_CONCISE_TYPE, num(SQL_C_SLONG), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 4, SQL_DESC_OCTET_LENGTH, num(4), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 4, SQL_DESC_DATA_PTR, &value, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLGetDescField(ard, 4, SQL_DESC_DATA_PTR, &p, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
  EXPECT_EQ(p, &value);
  EXPECT_EQ(Field16(ard, 4, SQL_DESC_CONCISE_TYPE), SQL_C_SLONG);
  // A null data pointer unbinds.
  ASSERT_EQ(SQLSetDescField(ard, 4, SQL_DESC_DATA_PTR, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLGetDescField(ard, 4, SQL_DESC_DATA_PTR, &p, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
  EXPECT_EQ(p, nullptr);
  // SQL_UNBIND empties the ARD.
  ASSERT_EQ(SQLFreeStmt(s, SQL_UNBIND), SQL_SUCCESS);
  EXPECT_EQ(Field16(ard, 0, SQL_DESC_COUNT), 0);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// Follows bindings made through descriptors to the data: first two columns in the statement's
// implicit ARD, one set field by field and one in a single call, then an explicit descriptor made
// from the IRD and used for rowsets.
TEST_P(DescAttr, ColumnsBoundThroughDescriptorsAreFetched) {
  // The table name carries the library's name, so the two runs of this test do not touch each
  // other's rows. The DELETE clears what an earlier run left behind.
  const std::string t = "kortest.da_fetch_" + GetParam().name;
  root_sql("CREATE TABLE IF NOT EXISTS " + t + " (a INT, b VARCHAR(10))");
  root_sql("DELETE FROM " + t);
  root_sql("INSERT INTO " + t + " VALUES (1, 'one'), (2, 'two'), (3, 'three')");
  SQLHSTMT s = NewStmt();
  SQLHDESC ard = Desc(s, SQL_ATTR_APP_ROW_DESC);
  // Column 1 through SQLSetDescField: type, length, indicator, then data.
  int32_t a = 0;
  // -7 is no value a fetch would store, so the 0 expected later must have been written.
  SQLLEN a_ind = -7;
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_CONCISE_TYPE, num(SQL_C_SLONG), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_OCTET_LENGTH, num(sizeof a), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_INDICATOR_PTR, &a_ind, 0), SQL_SUCCESS);
  // Written last, because the type and length writes above would undo a binding made before them.
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_DATA_PTR, &a, 0), SQL_SUCCESS);
  // Column 2 through SQLSetDescRec.
  char b[11] = "";
  SQLLEN b_len = 0;
  ASSERT_EQ(SQLSetDescRec(ard, 2, SQL_C_CHAR, 0, sizeof b, 0, 0, b, &b_len, &b_len), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(s, (SQLCHAR *)("SELECT a, b FROM " + t + " ORDER BY a").c_str(), SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, s);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(a_ind, 0);  // an indicator apart from the length: 0 for a value
  EXPECT_STREQ(b, "one");
  EXPECT_EQ(b_len, 3);
  // Unbound through the descriptor: the buffer keeps its value.
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_DATA_PTR, nullptr, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  // The second row has a = 2, so the 1 shows that nothing was delivered, although the column was
  // unbound with the cursor open. Column 2 keeps its binding and goes on receiving.
  EXPECT_EQ(a, 1);
  EXPECT_STREQ(b, "two");
  // The cursor must be closed before the statement can be prepared again. The row array size is
  // still 1 at this point.
  SQLFreeStmt(s, SQL_CLOSE);

  // The IRD copied into an explicit descriptor, which then serves as ARD
  // with buffers of its own; a rowset of two rows with rows fetched.
  SQLHDESC user = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &user), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)("SELECT a, b FROM " + t + " ORDER BY a").c_str(), SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLCopyDesc(Desc(s, SQL_ATTR_IMP_ROW_DESC), user), SQL_SUCCESS)
      << state_of(SQL_HANDLE_DESC, user);
  EXPECT_EQ(Field16(user, 0, SQL_DESC_COUNT), 2);
  int32_t as[2] = {0, 0};
  SQLLEN a_inds[2] = {0, 0};
  // The copied record describes the server's column, so it needs the C type and buffers of the
  // application, with the data pointer last again. Record 2 is given no data pointer, so column b
  // is not delivered.
  ASSERT_EQ(SQLSetDescField(user, 1, SQL_DESC_CONCISE_TYPE, num(SQL_C_SLONG), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(user, 1, SQL_DESC_INDICATOR_PTR, a_inds, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(user, 1, SQL_DESC_OCTET_LENGTH_PTR, a_inds, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(user, 1, SQL_DESC_DATA_PTR, as, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS)
      << state_of(SQL_HANDLE_STMT, s);
  SQLULEN fetched = 0;
  // Set after `user` became the ARD, so the size lands in the header of `user`, as the check below
  // shows. Set earlier it would have gone to the implicit ARD.
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, num(2), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  EXPECT_EQ(Field(user, 0, SQL_DESC_ARRAY_SIZE), 2);
  ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, s);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(as[0], 1);
  EXPECT_EQ(as[1], 2);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  // Three rows in rowsets of two: the second fetch succeeds with one row. as[1] lies beyond the
  // fetched count and is not looked at.
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(as[0], 3);
  EXPECT_EQ(SQLFetch(s), SQL_NO_DATA);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  SQLFreeHandle(SQL_HANDLE_DESC, user);
}

// Reads the rows of the type information: first the list of type codes for SQL_ALL_TYPES, then the
// lookups of single types by name, literal prefix and number of rows.
TEST_P(DescAttr, TypeInfoRowsForEveryTypeAndAllTypes) {
  SQLHSTMT s = NewStmt();
  ASSERT_EQ(SQLGetTypeInfo(s, SQL_ALL_TYPES), SQL_SUCCESS);
  std::vector<int> types;
  char name[40] = "";
  SQLLEN len = 0;
  while (SQLFetch(s) == SQL_SUCCESS) {
    SQLSMALLINT t = 0;
    // Column 2 is DATA_TYPE. The buffer length of 0 does no harm, as it is ignored for a C type of
    // fixed size.
    ASSERT_EQ(SQLGetData(s, 2, SQL_C_SSHORT, &t, 0, nullptr), SQL_SUCCESS);
    types.push_back(t);
  }
  // ODBC 3 environment: ordered by DATA_TYPE, the ODBC 3 date and time
  // types; the wide types only for the Unicode library.
  std::vector<int> narrow = {-7, -6, -5, -4, -3, -2, -1, 1, 3, 4, 5, 6, 7, 8, 12, 91, 92, 93, 93};
  // The codes of the three wide types are below -7, so putting them in front keeps the list in
  // ascending order. 93 stands twice because two server types, datetime and timestamp, share it.
  if (GetParam().unicode) narrow.insert(narrow.begin(), {-10, -9, -8});
  EXPECT_EQ(types, narrow);
  // One type: every row of its DATA_TYPE, the closest first.
  struct One {
    SQLSMALLINT type;
    const char *name;  // null: no row
    const char *prefix;
    const char *second = nullptr;  // the name of a second row
  };
  // A null prefix means that the column must be NULL. SQL_NUMERIC has no code in the list above
  // and is answered with the decimal row. SQL_GUID is a valid type without a counterpart here: it
  // gives an empty result, not the HY004 that a number outside the SQL types gets.
  const One ones[] = {
      {SQL_INTEGER, "integer", nullptr}, {SQL_VARCHAR, "varchar", "'"},
      {SQL_NUMERIC, "decimal", nullptr}, {SQL_TYPE_TIMESTAMP, "datetime", "'", "timestamp"},
      {SQL_BIT, "bit", nullptr},         {SQL_BINARY, "binary", "'"},
      {SQL_DOUBLE, "double", nullptr},   {SQL_GUID, nullptr, nullptr}};
  for (const One &o : ones) {
    SCOPED_TRACE(testing::Message() << "type " << o.type);
    ASSERT_EQ(SQLGetTypeInfo(s, o.type), SQL_SUCCESS);
    if (!o.name) {
      EXPECT_EQ(SQLFetch(s), SQL_NO_DATA);
      continue;
    }
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(s, 1, SQL_C_CHAR, name, sizeof name, &len), SQL_SUCCESS);
    EXPECT_STREQ(name, o.name);
    // Column 4, LITERAL_PREFIX, is read after column 1: SQLGetData takes the columns of a row in
    // ascending order unless a driver offers more.
    ASSERT_EQ(SQLGetData(s, 4, SQL_C_CHAR, name, sizeof name, &len), SQL_SUCCESS);
    if (o.prefix) {
      EXPECT_STREQ(name, o.prefix);
    } else {
      // For NULL just the length tells; the buffer may still hold the type name read before, so it
      // is not compared.
      EXPECT_EQ(len, SQL_NULL_DATA);
    }
    if (o.second) {
      ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
      ASSERT_EQ(SQLGetData(s, 1, SQL_C_CHAR, name, sizeof name, &len), SQL_SUCCESS);
      EXPECT_STREQ(name, o.second);
    }
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// Parameter 1 is bound by SQLBindParameter and parameter 2 by descriptor writes alone, and one
// INSERT sends both. Then parameter 1 is bound again through the APD and the same prepared
// statement runs a second time.
TEST_P(DescAttr, ParametersBoundThroughTheDescriptorsReachTheServer) {
  const std::string t = "kortest.da_par_" + GetParam().name;
  root_sql("CREATE TABLE IF NOT EXISTS " + t + " (a INT, b VARCHAR(10))");
  root_sql("DELETE FROM " + t);
  SQLHSTMT s = NewStmt();
  SQLHDESC apd = Desc(s, SQL_ATTR_APP_PARAM_DESC), ipd = Desc(s, SQL_ATTR_IMP_PARAM_DESC);
  ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)("INSERT INTO " + t + " VALUES (?, ?)").c_str(), SQL_NTS),
            SQL_SUCCESS);
  int32_t a = 42;
  SQLLEN a_ind = 0;
  // One call fills both descriptors: the C type and the addresses go to the APD, the SQL type and
  // the direction to the IPD.
  ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &a_ind),
            SQL_SUCCESS);
  EXPECT_EQ(Field16(apd, 1, SQL_DESC_CONCISE_TYPE), SQL_C_SLONG);
  EXPECT_EQ(Field16(ipd, 1, SQL_DESC_CONCISE_TYPE), SQL_INTEGER);
  EXPECT_EQ(Field16(ipd, 1, SQL_DESC_PARAMETER_TYPE), SQL_PARAM_INPUT);
  // SQL_DESC_ROWVER belongs to both implementation descriptors: a parameter
  // is no row-version column.
  EXPECT_EQ(Field16(ipd, 1, SQL_DESC_ROWVER), SQL_FALSE);
  EXPECT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_ROWVER, num(1), 0), SQL_ERROR);
  EXPECT_EQ(state_of(SQL_HANDLE_DESC, ipd), "HY091");
  // Parameter 2 through the descriptors: the IPD's type and length, the
  // APD's type, length pointer and data pointer (which binds it).
  char b[11] = "via desc";
  // Read when the statement is executed: SQL_NTS makes the driver send the text up to its
  // terminator, and not the 11 bytes of the buffer.
  SQLLEN b_len = SQL_NTS;
  // The IPD is completed before the APD's data pointer is set, because that last write binds the
  // parameter and ODBC checks the record for consistency at that moment.
  ASSERT_EQ(SQLSetDescField(ipd, 2, SQL_DESC_CONCISE_TYPE, num(SQL_VARCHAR), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ipd, 2, SQL_DESC_LENGTH, num(10), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_CONCISE_TYPE, num(SQL_C_CHAR), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_OCTET_LENGTH, num(sizeof b), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_OCTET_LENGTH_PTR, &b_len, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_INDICATOR_PTR, &b_len, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_DATA_PTR, b, 0), SQL_SUCCESS)
      << state_of(SQL_HANDLE_DESC, apd);
  // The test did not set the direction of parameter 2; an IPD record starts as an input parameter.
  EXPECT_EQ(Field16(ipd, 2, SQL_DESC_PARAMETER_TYPE), SQL_PARAM_INPUT);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s))) << state_of(SQL_HANDLE_STMT, s);
  EXPECT_EQ(root_sql("SELECT CONCAT(a, ':', b) FROM " + t), "42:via desc");
  // SQLSetDescRec on the APD rebinds parameter 1 with a new buffer.
  int32_t a2 = 7;
  // Nothing is prepared again and parameter 2 stays bound, so the second execution adds a row with
  // 7. The rows are then ordered as numbers, with 7 before 42.
  ASSERT_EQ(SQLSetDescRec(apd, 1, SQL_C_SLONG, 0, 4, 0, 0, &a2, &a_ind, &a_ind), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s))) << state_of(SQL_HANDLE_STMT, s);
  EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(a ORDER BY a) FROM " + t), "7,42");
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// Runs the whole suite once for each library that drivers() returns; ParamName gives the suffix
// that tells the runs apart in the test names.
INSTANTIATE_TEST_SUITE_P(BothLibraries, DescAttr, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
