// Parameters through the driver manager, both libraries and both prepare
// modes (statements prepared on the server, and PREPAREMODE=None where the
// values are written into the SQL text): values of every type in and back
// out of the server, parameter arrays with ignored and failing sets, data
// at execution, and a GBK connection whose values can't end a literal.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;

using Mode = kortest::ProtocolMode;
const Mode kModes[] = {{"prepared", ""}, {"text", "PREPAREMODE=None"}};

std::string diag(SQLSMALLINT type, SQLHANDLE h, std::string *state = nullptr) {
  SQLCHAR st[6] = "", msg[1024] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, st, &native, msg, sizeof msg, &len))) return "";
  if (state) *state = reinterpret_cast<char *>(st);
  return std::string(reinterpret_cast<char *>(st)) + " " + reinterpret_cast<char *>(msg);
}

// The first diagnostic record of `stmt` has the SQLSTATE `state` and names
// the parameter set `row`.
void ExpectFirstRecord(SQLHSTMT stmt, const std::string &state, SQLLEN row) {
  std::string got;
  diag(SQL_HANDLE_STMT, stmt, &got);
  EXPECT_EQ(got, state);
  SQLLEN named = 0;
  ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_ROW_NUMBER, &named, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(named, row);
}

class Params : public ::testing::TestWithParam<kortest::LibMode> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::enable_general_log();
  }
  void SetUp() override { ASSERT_TRUE(kortest::alloc_odbc3(&env_, &dbc_)); }
  void TearDown() override {
    if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  const DriverLib &Lib() const { return std::get<0>(GetParam()); }
  const Mode &M() const { return std::get<1>(GetParam()); }
  bool Prepared() const { return M().extra[0] == 0; }
  void Connect(const std::string &more = "") {
    std::string extra = M().extra;
    if (!more.empty()) extra += (extra.empty() ? "" : ";") + more;
    std::string cs = kortest::connect_string(Lib(), extra);
    SQLCHAR buf[1024];
    SQLSMALLINT len = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, buf,
                                               sizeof buf, &len, SQL_DRIVER_NOPROMPT)))
        << diag(SQL_HANDLE_DBC, dbc_);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
  }
  // The connection's session id, read on a statement of its own.
  std::string SessionId() {
    SQLHSTMT s = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s), SQL_SUCCESS);
    char id[32] = "";
    SQLLEN len = 0;
    EXPECT_EQ(SQLExecDirect(s, (SQLCHAR *)"SELECT CONNECTION_ID()", SQL_NTS), SQL_SUCCESS)
        << diag(SQL_HANDLE_STMT, s);
    EXPECT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(s, 1, SQL_C_CHAR, id, sizeof id, &len), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return id;
  }
  // A table of this library and mode, made afresh.
  std::string Table(const std::string &what, const std::string &columns) {
    std::string t = "kortest.p_" + what + "_" + Lib().name + "_" + M().name;
    root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t + " (" + columns + ")");
    return t;
  }
  void Prepare(const std::string &sql) {
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS)
        << diag(SQL_HANDLE_STMT, stmt_);
  }
  SQLRETURN Bind(SQLUSMALLINT n, SQLSMALLINT ctype, SQLSMALLINT sqltype, void *value, SQLLEN buflen,
                 SQLLEN *ind, SQLULEN size = 0, SQLSMALLINT digits = 0) {
    return SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, ctype, sqltype, size, digits, value, buflen,
                            ind);
  }
  // A statement attribute of parameter arrays.
  bool SetAttr(SQLINTEGER attr, SQLPOINTER value) {
    return SQL_SUCCEEDED(SQLSetStmtAttr(stmt_, attr, value, 0));
  }
  // Opens `other` as the bigger of two transactions (the server makes the
  // smaller the victim of a deadlock): under manual commit, 50 rows
  // inserted into `heavy`.
  void OpenBigger(kortest::Session &other, const std::string &heavy) {
    ASSERT_EQ(other.Open(Lib(), M().extra), "");
    ASSERT_EQ(SQLSetConnectAttr(other.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS);
    ASSERT_EQ(other.Exec("SET SESSION innodb_lock_wait_timeout = 30"), SQL_SUCCESS);
    std::string many;
    for (int k = 1; k <= 50; ++k) many += (k > 1 ? ",(" : "(") + std::to_string(k) + ")";
    ASSERT_EQ(other.ExecAfterClose("INSERT INTO " + heavy + " VALUES " + many), SQL_SUCCESS)
        << other.Diag();
  }
  // Prepares `insert` on `s` for an array of `n` sets whose first
  // parameter is `ids`, its processed count and statuses at the given places.
  static void PrepareIdSets(SQLHSTMT s, const std::string &insert, SQLINTEGER *ids, SQLULEN n,
                            SQLULEN *processed, SQLUSMALLINT *status) {
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(n), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_PARAMS_PROCESSED_PTR, processed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)insert.c_str(), SQL_NTS), SQL_SUCCESS)
        << kortest::first_diag(SQL_HANDLE_STMT, s);
    ASSERT_EQ(
        SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
        SQL_SUCCESS);
  }
  // Whether the server's session `session` comes to wait for a lock within
  // 30 seconds (the server refreshes what INNODB_TRX shows only when it was
  // not read for a tenth of a second: it is read less often than that).
  static bool WaitsForALock(const std::string &session) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      if (root_sql("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE "
                   "trx_state = 'LOCK WAIT' AND trx_mysql_thread_id = " +
                   session) == "1")
        return true;
    }
    return false;
  }

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
};

TEST_P(Params, ValuesOfEveryTypeAreStoredIntact) {
  Connect();
  const std::string t =
      Table("types",
            "i INT, si SMALLINT, ti TINYINT, bi BIGINT, ubi BIGINT UNSIGNED, f FLOAT, d DOUBLE, "
            "dmax DOUBLE, dec1 DECIMAL(10,3), dt DATE, tm TIME, ts DATETIME(6), "
            "c VARCHAR(100) CHARACTER SET utf8mb4, w VARCHAR(100) CHARACTER SET utf8mb4, "
            "cz VARBINARY(20), b VARBINARY(20), eb VARBINARY(20), n INT, g CHAR(36), "
            "esc DATE, hx VARBINARY(10)");
  Prepare("INSERT INTO " + t + " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  SQLINTEGER i = -2147483647 - 1;
  SQLSMALLINT si = -32768;
  SQLSCHAR ti = -128;
  SQLBIGINT bi = -9223372036854775807LL - 1;
  SQLUBIGINT ubi = 18446744073709551615ULL;
  SQLREAL f = 1.5f;
  SQLDOUBLE d = 3.141592653589793, dmax = DBL_MAX;
  SQL_NUMERIC_STRUCT num{};
  num.precision = 10;
  num.scale = 3;
  num.sign = 0;
  num.val[0] = 0x39;  // 12345 -> -12.345
  num.val[1] = 0x30;
  SQL_DATE_STRUCT dt{2024, 2, 29};
  SQL_TIME_STRUCT tm{23, 59, 58};
  SQL_TIMESTAMP_STRUCT ts{1999, 12, 31, 23, 59, 59, 123456000};
  char c[] = "O'Brien \\ \"x\" caf\xc3\xa9";
  SQLWCHAR w[] = {'h', 0xE9, 'l', 0x20AC, '\'', '\\', 0};
  char cz[] = {'a', 0, 'b', '\'', 0};
  unsigned char b[] = {0x00, 0xFF, 0x27, 0x5C, 0x00};
  unsigned char eb[1] = {0};
  SQLINTEGER n = 5;
  SQLGUID g{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  char esc[] = "{d '2001-02-03'}";
  char hx[] = "00ff10";
  SQLLEN nts = SQL_NTS, zero = 0, czl = 4, bl = 5, nul = SQL_NULL_DATA;
  SQLLEN fixed[12] = {0};
  struct B {
    SQLSMALLINT ctype, sqltype;
    void *v;
    SQLLEN buflen;
    SQLLEN *ind;
    SQLULEN size;
    SQLSMALLINT digits;
  } binds[] = {
      {SQL_C_SLONG, SQL_INTEGER, &i, 0, &fixed[0], 0, 0},
      {SQL_C_SSHORT, SQL_SMALLINT, &si, 0, &fixed[1], 0, 0},
      {SQL_C_STINYINT, SQL_TINYINT, &ti, 0, &fixed[2], 0, 0},
      {SQL_C_SBIGINT, SQL_BIGINT, &bi, 0, &fixed[3], 0, 0},
      {SQL_C_UBIGINT, SQL_BIGINT, &ubi, 0, &fixed[4], 0, 0},
      {SQL_C_FLOAT, SQL_REAL, &f, 0, &fixed[5], 0, 0},
      {SQL_C_DOUBLE, SQL_DOUBLE, &d, 0, &fixed[6], 0, 0},
      {SQL_C_DOUBLE, SQL_DOUBLE, &dmax, 0, &fixed[7], 0, 0},
      {SQL_C_NUMERIC, SQL_DECIMAL, &num, 0, &fixed[8], 10, 3},
      {SQL_C_TYPE_DATE, SQL_TYPE_DATE, &dt, 0, &fixed[9], 10, 0},
      {SQL_C_TYPE_TIME, SQL_TYPE_TIME, &tm, 0, &fixed[10], 8, 0},
      {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, &ts, 0, &fixed[11], 26, 6},
      {SQL_C_CHAR, SQL_VARCHAR, c, sizeof c, &nts, 100, 0},
      {SQL_C_WCHAR, SQL_WVARCHAR, w, sizeof w, &nts, 100, 0},
      {SQL_C_CHAR, SQL_VARCHAR, cz, sizeof cz, &czl, 20, 0},
      {SQL_C_BINARY, SQL_VARBINARY, b, sizeof b, &bl, 20, 0},
      {SQL_C_BINARY, SQL_VARBINARY, eb, 1, &zero, 20, 0},
      {SQL_C_SLONG, SQL_INTEGER, &n, 0, &nul, 0, 0},
      {SQL_C_GUID, SQL_GUID, &g, 0, &fixed[0], 36, 0},
      {SQL_C_CHAR, SQL_TYPE_DATE, esc, sizeof esc, &nts, 10, 0},
      {SQL_C_CHAR, SQL_VARBINARY, hx, sizeof hx, &nts, 10, 0},
  };
  for (SQLUSMALLINT k = 0; k < sizeof binds / sizeof binds[0]; ++k) {
    const B &x = binds[k];
    ASSERT_EQ(Bind(k + 1, x.ctype, x.sqltype, x.v, x.buflen, x.ind, x.size, x.digits), SQL_SUCCESS)
        << k << " " << diag(SQL_HANDLE_STMT, stmt_);
  }
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(root_sql("SELECT CONCAT_WS('|', i, si, ti, bi, ubi, f, d = 3.141592653589793, "
                     "dmax = 1.7976931348623157e308, dec1, dt, tm, ts, HEX(c), HEX(w), HEX(cz), "
                     "HEX(b), HEX(eb), ISNULL(n), g, esc, HEX(hx)) FROM " +
                     t),
            "-2147483648|-32768|-128|-9223372036854775808|18446744073709551615|1.5|1|1|-12.345|"
            "2024-02-29|23:59:58|1999-12-31 23:59:59.123456|"
            "4F27427269656E205C2022782220636166C3A9|68C3A96CE282AC275C|61006227|00FF275C00||1|"
            "01234567-89AB-CDEF-0123-456789ABCDEF|2001-02-03|00FF10");
  // The same statement runs again with other values in the same buffers.
  i = 7;
  std::strcpy(c, "second");
  nul = 0;
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(root_sql("SELECT CONCAT_WS('|', i, c, n) FROM " + t + " WHERE i = 7"), "7|second|5");
}

TEST_P(Params, ArrayOfAThousandSetsWithOneIgnored) {
  Connect();
  const std::string t = Table("arr", "id INT PRIMARY KEY, name VARCHAR(20), ts DATE");
  constexpr int N = 1000;
  std::vector<SQLINTEGER> ids(N);
  std::vector<char> names(N * 16);
  std::vector<SQLLEN> nameLen(N), idInd(N, 0), dateInd(N);
  std::vector<SQL_DATE_STRUCT> dates(N);
  for (int k = 0; k < N; ++k) {
    ids[k] = k;
    std::snprintf(&names[k * 16], 16, "n%d'", k);
    nameLen[k] = SQL_NTS;
    dates[k] = SQL_DATE_STRUCT{SQLSMALLINT(2000 + k % 20), SQLUSMALLINT(1 + k % 12), 1};
    dateInd[k] = k % 7 == 3 ? SQL_NULL_DATA : 0;  // a NULL among the dates
  }
  SQLULEN processed = 0;
  ASSERT_EQ(SQLParamOptions(stmt_, N, &processed), SQL_SUCCESS);
  std::vector<SQLUSMALLINT> status(N, 9999), ops(N, SQL_PARAM_PROCEED);
  ops[500] = SQL_PARAM_IGNORE;
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAM_STATUS_PTR, status.data()));
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAM_OPERATION_PTR, ops.data()));
  Prepare("INSERT INTO " + t + " VALUES (?, ?, ?)");
  ASSERT_EQ(Bind(1, SQL_C_SLONG, SQL_INTEGER, ids.data(), 0, idInd.data()), SQL_SUCCESS);
  ASSERT_EQ(Bind(2, SQL_C_CHAR, SQL_VARCHAR, names.data(), 16, nameLen.data(), 20), SQL_SUCCESS);
  ASSERT_EQ(Bind(3, SQL_C_TYPE_DATE, SQL_TYPE_DATE, dates.data(), 0, dateInd.data()), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(processed, SQLULEN(N));  // every set was dealt with, the ignored one too
  for (int k = 0; k < N; ++k)
    ASSERT_EQ(status[k], k == 500 ? SQL_PARAM_UNUSED : SQL_PARAM_SUCCESS) << k;
  EXPECT_EQ(root_sql("SELECT COUNT(*), SUM(id = 500), SUM(ts IS NULL), MAX(name) FROM " + t),
            "999\t0\t142\tn999'");
  EXPECT_EQ(root_sql("SELECT CONCAT(name, ' ', ts) FROM " + t + " WHERE id = 999"),
            "n999' 2019-04-01");
}

TEST_P(Params, RowWiseSetsAndAFailingSet) {
  Connect();
  const std::string t = Table("fail", "id INT PRIMARY KEY, v VARCHAR(10)");
  struct Row {
    SQLINTEGER id;
    SQLLEN idInd;
    char v[10];
    SQLLEN vLen;
  } rows[5] = {{1, 0, "a", SQL_NTS},
               {2, 0, "b", SQL_NTS},
               {1, 0, "dup", SQL_NTS},
               {4, 0, "d", SQL_NTS},
               {5, 0, "e", SQL_NTS}};
  // The ODBC 3 attributes this time (the other tests use SQLParamOptions).
  SQLULEN processed = 0;
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(5)));
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed));
  SQLUSMALLINT status[5] = {9, 9, 9, 9, 9};
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAM_STATUS_PTR, status));
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row))));
  Prepare("INSERT INTO " + t + " VALUES (?, ?)");
  ASSERT_EQ(Bind(1, SQL_C_SLONG, SQL_INTEGER, &rows[0].id, 0, &rows[0].idInd), SQL_SUCCESS);
  ASSERT_EQ(Bind(2, SQL_C_CHAR, SQL_VARCHAR, rows[0].v, 10, &rows[0].vLen, 10), SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
  std::string state;
  diag(SQL_HANDLE_STMT, stmt_, &state);
  EXPECT_EQ(state, "23000");
  EXPECT_EQ(processed, 3u);
  EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
  EXPECT_EQ(status[1], SQL_PARAM_SUCCESS);
  EXPECT_EQ(status[2], SQL_PARAM_ERROR);
  EXPECT_EQ(status[3], SQL_PARAM_UNUSED);
  EXPECT_EQ(status[4], SQL_PARAM_UNUSED);
  EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(v ORDER BY id) FROM " + t), "a,b");
}

// A parameter array with a set that fails, in the middle or at the end,
// by the driver's refusal of a value (a time that is none; bytes that are
// no UTF-8 where narrow text is UTF-8, the Unicode library) or by the
// server's (a duplicate key): either way the sets before it run, the count
// of processed sets includes it (an application looks for
// SQL_PARAM_ERROR below that count), its status is SQL_PARAM_ERROR, the
// sets after it are unused, and its diagnostic names its number.
TEST_P(Params, AFailingSetIsCountedAndNamedWhoeverRefusesIt) {
  Connect();
  const std::string t = Table("badset", "id INT PRIMARY KEY, tm TIME, v VARCHAR(20)");
  struct Case {
    const char *what;
    const char *state;
    bool unicode_only;
  } cases[] = {
      {"time of hour 25", "22007", false},
      {"Latin-1 byte in UTF-8 text", "22018", true},
      {"duplicate key", "23000", false},
  };
  constexpr int N = 3;
  int next_id = 1;
  for (const Case &c : cases) {
    if (c.unicode_only && !Lib().unicode) continue;
    for (int bad : {1, N - 1}) {
      SCOPED_TRACE(testing::Message() << c.what << ", set " << bad + 1 << " of " << N);
      root_sql("DELETE FROM " + t + "; INSERT INTO " + t + " VALUES (1000, NULL, 'taken')");
      SQLINTEGER ids[N];
      char tm[N][16], v[N][16];
      SQLLEN tmLen[N], vLen[N];
      for (int k = 0; k < N; ++k) {
        ids[k] = next_id++;
        std::snprintf(tm[k], sizeof tm[k], "01:02:0%d", k);
        std::snprintf(v[k], sizeof v[k], "caf%s", "e");
        tmLen[k] = vLen[k] = SQL_NTS;
      }
      if (c.state == std::string("22007")) std::strcpy(tm[bad], "25:99:99");
      if (c.state == std::string("22018")) std::strcpy(v[bad], "caf\xE9");
      if (c.state == std::string("23000")) ids[bad] = 1000;
      SQLULEN processed = 99;
      SQLUSMALLINT status[N] = {99, 99, 99};
      ASSERT_TRUE(SetAttr(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(N)));
      ASSERT_TRUE(SetAttr(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed));
      ASSERT_TRUE(SetAttr(SQL_ATTR_PARAM_STATUS_PTR, status));
      Prepare("INSERT INTO " + t + " (id, tm, v) VALUES (?, ?, ?)");
      ASSERT_EQ(Bind(1, SQL_C_SLONG, SQL_INTEGER, ids, 0, nullptr), SQL_SUCCESS);
      ASSERT_EQ(Bind(2, SQL_C_CHAR, SQL_TYPE_TIME, tm, 16, tmLen, 8), SQL_SUCCESS);
      ASSERT_EQ(Bind(3, SQL_C_CHAR, SQL_VARCHAR, v, 16, vLen, 20), SQL_SUCCESS);
      EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
      ExpectFirstRecord(stmt_, c.state, bad + 1);
      EXPECT_EQ(processed, SQLULEN(bad + 1));
      for (int k = 0; k < N; ++k)
        EXPECT_EQ(status[k], k < bad    ? SQL_PARAM_SUCCESS
                             : k == bad ? SQL_PARAM_ERROR
                                        : SQL_PARAM_UNUSED)
            << k;
      std::string stored;
      for (int k = 0; k < bad; ++k) stored += (k ? "," : "") + std::to_string(ids[k]);
      EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(id ORDER BY id) FROM " + t + " WHERE id <> 1000"),
                bad ? stored : "NULL");
      SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    }
  }
  // A SELECT's sets give a result each: the refused set's error follows
  // the result of the set before it.
  SQLULEN processed = 99;
  SQLUSMALLINT status[N] = {99, 99, 99};
  char tm[N][16] = {"01:02:03", "25:99:99", "01:02:04"};
  SQLLEN tmLen[N] = {SQL_NTS, SQL_NTS, SQL_NTS};
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(N)));
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed));
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAM_STATUS_PTR, status));
  Prepare("SELECT CAST(? AS CHAR)");
  ASSERT_EQ(Bind(1, SQL_C_CHAR, SQL_TYPE_TIME, tm, 16, tmLen, 8), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(processed, 1u);
  EXPECT_EQ(SQLMoreResults(stmt_), SQL_ERROR);
  ExpectFirstRecord(stmt_, "22007", 2);
  EXPECT_EQ(processed, 2u);
  EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
  EXPECT_EQ(status[1], SQL_PARAM_ERROR);
  EXPECT_EQ(status[2], SQL_PARAM_UNUSED);
  EXPECT_EQ(SQLMoreResults(stmt_), SQL_NO_DATA);
}

// An ignored set is never read: a value the driver would refuse in it
// (a time of hour 25, a length that is none, 16-bit text with a lone
// surrogate, bytes that are no UTF-8 where narrow text is UTF-8) neither
// fails the call nor stops the sets after it; its status is
// SQL_PARAM_UNUSED. The processed count is the number of the last set the
// driver dealt with, the ignored one included: a server refusal after it
// is found among the statuses below the count.
TEST_P(Params, AnIgnoredSetIsNeverRead) {
  Connect();
  const std::string t = Table("ign", "id INT PRIMARY KEY, tm TIME, v VARCHAR(20), w VARCHAR(20)");
  struct Bad {
    const char *what;
    bool unicode_only;
  } bads[] = {{"time of hour 25", false},
              {"length -7", false},
              {"lone surrogate", false},
              {"Latin-1 byte in UTF-8 text", true}};
  constexpr int N = 4;
  int next_id = 1;
  for (const Bad &bad : bads) {
    if (bad.unicode_only && !Lib().unicode) continue;
    // Set 2 is ignored; set 3 is refused by the server (a duplicate key)
    // or not.
    for (bool server_refuses : {false, true}) {
      SCOPED_TRACE(testing::Message() << bad.what << (server_refuses ? ", set 3 refused" : ""));
      root_sql("DELETE FROM " + t + "; INSERT INTO " + t + " (id) VALUES (1000)");
      SQLINTEGER ids[N];
      char tm[N][16], v[N][16];
      SQLWCHAR w[N][8];
      SQLLEN vLen[N], wLen[N];
      for (int k = 0; k < N; ++k) {
        ids[k] = next_id++;
        std::snprintf(tm[k], sizeof tm[k], "01:02:0%d", k);
        std::snprintf(v[k], sizeof v[k], "v%d", k);
        w[k][0] = 'w';
        w[k][1] = SQLWCHAR('0' + k);
        w[k][2] = 0;
        vLen[k] = wLen[k] = SQL_NTS;
      }
      const std::string what = bad.what;
      if (what == "time of hour 25") std::strcpy(tm[1], "25:99:99");
      if (what == "length -7") vLen[1] = -7;
      if (what == "lone surrogate") w[1][1] = 0xD800;
      if (what == "Latin-1 byte in UTF-8 text") std::strcpy(v[1], "caf\xE9");
      if (server_refuses) ids[2] = 1000;
      SQLULEN processed = 99;
      SQLUSMALLINT status[N] = {99, 99, 99, 99};
      SQLUSMALLINT ops[N] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED,
                             SQL_PARAM_PROCEED};
      ASSERT_TRUE(SetAttr(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(N)));
      ASSERT_TRUE(SetAttr(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed));
      ASSERT_TRUE(SetAttr(SQL_ATTR_PARAM_STATUS_PTR, status));
      ASSERT_TRUE(SetAttr(SQL_ATTR_PARAM_OPERATION_PTR, ops));
      Prepare("INSERT INTO " + t + " (id, tm, v, w) VALUES (?, ?, ?, ?)");
      ASSERT_EQ(Bind(1, SQL_C_SLONG, SQL_INTEGER, ids, 0, nullptr), SQL_SUCCESS);
      ASSERT_EQ(Bind(2, SQL_C_CHAR, SQL_TYPE_TIME, tm, 16, nullptr, 8), SQL_SUCCESS);
      ASSERT_EQ(Bind(3, SQL_C_CHAR, SQL_VARCHAR, v, 16, vLen, 20), SQL_SUCCESS);
      ASSERT_EQ(Bind(4, SQL_C_WCHAR, SQL_WVARCHAR, w, sizeof w[0], wLen, 20), SQL_SUCCESS);
      const SQLRETURN rc = SQLExecute(stmt_);
      if (server_refuses) {
        EXPECT_EQ(rc, SQL_ERROR);
        ExpectFirstRecord(stmt_, "23000", 3);
        EXPECT_EQ(processed, 3u);
        const SQLUSMALLINT want[N] = {SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_ERROR,
                                      SQL_PARAM_UNUSED};
        for (int k = 0; k < N; ++k) EXPECT_EQ(status[k], want[k]) << k;
        // An application scanning the statuses below the count finds it.
        int errors = 0;
        for (SQLULEN k = 0; k < processed; ++k) errors += status[k] == SQL_PARAM_ERROR;
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(CONCAT_WS(' ', id, tm, v, w) ORDER BY id) FROM " +
                           t + " WHERE id <> 1000"),
                  std::to_string(ids[0]) + " 01:02:00 v0 w0");
      } else {
        EXPECT_EQ(rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
        EXPECT_EQ(processed, SQLULEN(N));
        const SQLUSMALLINT want[N] = {SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS,
                                      SQL_PARAM_SUCCESS};
        for (int k = 0; k < N; ++k) EXPECT_EQ(status[k], want[k]) << k;
        EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(CONCAT_WS(' ', id, tm, v, w) ORDER BY id) FROM " +
                           t + " WHERE id <> 1000"),
                  std::to_string(ids[0]) + " 01:02:00 v0 w0," + std::to_string(ids[2]) +
                      " 01:02:02 v2 w2," + std::to_string(ids[3]) + " 01:02:03 v3 w3");
      }
      SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    }
  }
  SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_OPERATION_PTR, nullptr, 0);
}

// The sets of a SELECT give a result each: an ignored set none, and the
// value the driver would refuse in it is never read; a later set whose
// value the driver refuses fails the SQLMoreResults after the result before
// it. The processed count is the number of the set whose result is current
// (or that failed), the ignored one counted.
TEST_P(Params, AnIgnoredSetOfASelectGivesNoResult) {
  Connect();
  constexpr int N = 4;
  char tm[N][16] = {"01:02:03", "25:99:99", "04:05:06", "26:60:00"};
  SQLULEN processed = 99;
  SQLUSMALLINT status[N] = {99, 99, 99, 99};
  SQLUSMALLINT ops[N] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED};
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(N)));
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed));
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAM_STATUS_PTR, status));
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAM_OPERATION_PTR, ops));
  Prepare("SELECT CAST(? AS CHAR)");
  SQLLEN nts[N] = {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS};
  ASSERT_EQ(Bind(1, SQL_C_CHAR, SQL_TYPE_TIME, tm, 16, nts, 8), SQL_SUCCESS);
  auto value = [&]() {
    char text[32] = "";
    SQLLEN ind = 0;
    EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 1, SQL_C_CHAR, text, sizeof text, &ind)))
        << diag(SQL_HANDLE_STMT, stmt_);
    return std::string(text);
  };
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(processed, 1u);
  EXPECT_EQ(value(), "01:02:03");
  ASSERT_EQ(SQLMoreResults(stmt_), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(processed, 3u);
  EXPECT_EQ(value(), "04:05:06");
  EXPECT_EQ(SQLMoreResults(stmt_), SQL_ERROR);
  std::string state;
  diag(SQL_HANDLE_STMT, stmt_, &state);
  EXPECT_EQ(state, "22007");
  EXPECT_EQ(processed, 4u);
  const SQLUSMALLINT want[N] = {SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS,
                                SQL_PARAM_ERROR};
  for (int k = 0; k < N; ++k) EXPECT_EQ(status[k], want[k]) << k;
  EXPECT_EQ(SQLMoreResults(stmt_), SQL_NO_DATA);

  // Without the refusal, the last result's count is every set.
  std::strcpy(tm[3], "07:08:09");
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
  ASSERT_EQ(SQLMoreResults(stmt_), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
  ASSERT_EQ(SQLMoreResults(stmt_), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(value(), "07:08:09");
  EXPECT_EQ(processed, SQLULEN(N));
  EXPECT_EQ(status[3], SQL_PARAM_SUCCESS);
  EXPECT_EQ(SQLMoreResults(stmt_), SQL_NO_DATA);
  SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_OPERATION_PTR, nullptr, 0);
}

// No data is asked for an ignored set: SQLParamData names the values of
// the sets that run (the processed count says whose), and the ignored
// set's value is never looked at.
TEST_P(Params, NoDataIsAskedForAnIgnoredSet) {
  Connect();
  const std::string t = Table("ign_dae", "id INT, c TEXT");
  constexpr int N = 3;
  SQLINTEGER ids[N] = {1, 2, 3};
  char token = 0;
  SQLLEN dae[N] = {SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(5), SQL_DATA_AT_EXEC};
  SQLULEN processed = 99;
  SQLUSMALLINT status[N] = {99, 99, 99};
  SQLUSMALLINT ops[N] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(N)));
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed));
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAM_STATUS_PTR, status));
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAM_OPERATION_PTR, ops));
  Prepare("INSERT INTO " + t + " VALUES (?, ?)");
  ASSERT_EQ(Bind(1, SQL_C_SLONG, SQL_INTEGER, ids, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(Bind(2, SQL_C_CHAR, SQL_LONGVARCHAR, &token, 0, dae, 1000), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt_), SQL_NEED_DATA) << diag(SQL_HANDLE_STMT, stmt_);
  SQLPOINTER got = nullptr;
  const char *values[] = {"first", "third"};
  const SQLULEN sets[] = {1, 3};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(SQLParamData(stmt_, &got), SQL_NEED_DATA) << diag(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(processed, sets[k]);
    ASSERT_EQ(SQLPutData(stmt_, (SQLPOINTER)values[k], SQL_NTS), SQL_SUCCESS);
  }
  ASSERT_EQ(SQLParamData(stmt_, &got), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(processed, SQLULEN(N));
  EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
  EXPECT_EQ(status[1], SQL_PARAM_UNUSED);
  EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);
  EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(id, ':', c ORDER BY id) FROM " + t), "1:first,3:third");
  SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_OPERATION_PTR, nullptr, 0);
}

// Under manual commit, a set of an array that the server makes the victim
// of a deadlock (staged by a second connection) ends the array there: the
// transaction is gone with it, SQL_ERROR with 40001 first, the set before
// it is SQL_PARAM_ERROR too (its work went with the transaction), the sets
// after it never run (SQL_PARAM_UNUSED), and the count is that set's
// number. The application's earlier work was undone by the server; its
// next transaction works.
TEST_P(Params, ADeadlockedSetEndsTheArray) {
  Connect();
  const std::string t = Table("dl", "id INT PRIMARY KEY, v INT");
  const std::string heavy = Table("dlh", "id INT PRIMARY KEY");
  root_sql("INSERT INTO " + t + " VALUES (1, 0), (2, 0), (3, 0)");
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  auto exec = [this](const std::string &sql) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return SQLExecDirect(stmt_, (SQLCHAR *)sql.c_str(), SQL_NTS);
  };
  ASSERT_EQ(exec("SET SESSION innodb_lock_wait_timeout = 30"), SQL_SUCCESS);
  ASSERT_EQ(exec("SELECT CONNECTION_ID()"), SQL_SUCCESS);
  char session[32] = "";
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, session, sizeof session, nullptr), SQL_SUCCESS);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  // The application's earlier work in the transaction.
  ASSERT_EQ(exec("INSERT INTO " + t + " VALUES (10, 10)"), SQL_SUCCESS)
      << diag(SQL_HANDLE_STMT, stmt_);

  // The other connection's transaction is the bigger one (the server
  // undoes the smaller): it holds row 2.
  kortest::Session other;
  ASSERT_NO_FATAL_FAILURE(OpenBigger(other, heavy));
  ASSERT_EQ(other.ExecAfterClose("SELECT v FROM " + t + " WHERE id = 2 FOR UPDATE"), SQL_SUCCESS)
      << other.Diag();
  SQLFreeStmt(other.stmt, SQL_CLOSE);

  constexpr int N = 3;
  SQLINTEGER vs[N] = {11, 12, 13}, ids[N] = {1, 2, 3};
  SQLULEN processed = 99;
  SQLUSMALLINT status[N] = {99, 99, 99};
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(N)));
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed));
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAM_STATUS_PTR, status));
  Prepare("UPDATE " + t + " SET v = ? WHERE id = ?");
  ASSERT_EQ(Bind(1, SQL_C_SLONG, SQL_INTEGER, vs, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(Bind(2, SQL_C_SLONG, SQL_INTEGER, ids, 0, nullptr), SQL_SUCCESS);
  // Set 1 takes row 1, set 2 waits for row 2; the other connection then
  // asks for row 1: a deadlock.
  SQLRETURN rc = SQL_SUCCESS;
  std::thread array([&] { rc = SQLExecute(stmt_); });
  EXPECT_TRUE(WaitsForALock(session));
  EXPECT_EQ(other.ExecAfterClose("UPDATE " + t + " SET v = 21 WHERE id = 1"), SQL_SUCCESS)
      << other.Diag();
  array.join();
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other.dbc, SQL_COMMIT), SQL_SUCCESS);

  EXPECT_EQ(rc, SQL_ERROR);
  SQLCHAR state[6] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  ASSERT_TRUE(
      SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt_, 1, state, &native, nullptr, 0, &len)));
  EXPECT_STREQ(reinterpret_cast<char *>(state), "40001");
  EXPECT_EQ(native, 1213);
  SQLLEN row = 0;
  ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(processed, 2u);
  EXPECT_EQ(status[0], SQL_PARAM_ERROR);
  EXPECT_EQ(status[1], SQL_PARAM_ERROR);
  EXPECT_EQ(status[2], SQL_PARAM_UNUSED);

  // The server undid the transaction: the earlier insert and set 1 are
  // gone, set 3 never ran; the application's commit commits nothing.
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM " + t), "1:21,2:0,3:0");
  // The next transaction works.
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  ASSERT_TRUE(SetAttr(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1)));
  ASSERT_EQ(exec("UPDATE " + t + " SET v = 33 WHERE id = 3"), SQL_SUCCESS)
      << diag(SQL_HANDLE_STMT, stmt_);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM " + t), "1:21,2:0,3:33");
}

// The sets of an array that ran before a failing one are no successes when
// the failure ended the transaction they ran in: after the application's
// own insert, `INSERT INTO t VALUES (?, ?)` with ids 101, 102 and 103
// fails at set 2, and the table after the application's COMMIT is what the
// statuses said. A deadlock (another, bigger transaction holds 102 and
// then inserts 101) and a lost connection (killed while set 2 waits for
// 102) end the transaction: set 1 is SQL_PARAM_ERROR beside set 2, under
// manual commit and in a transaction begun under autocommit. A duplicate
// key, and a lock wait that times out on a server that then keeps the
// transaction, end set 2 alone; under autocommit each set was committed by
// itself. Set 3 never runs.
TEST_P(Params, SetsTheServerUndidAreNotSuccesses) {
  const std::string t = Table("undone", "id INT PRIMARY KEY, v VARCHAR(8)");
  const std::string heavy = Table("undoneh", "id INT PRIMARY KEY");
  const bool timeout_ends = root_sql("SELECT @@innodb_rollback_on_timeout") == "1";
  enum class Txn { kManual, kAutocommit, kBegun };
  enum class Fault { kDeadlock, kDuplicate, kTimeout, kLost };
  struct Case {
    const char *what;
    Txn txn;
    Fault fault;
    bool undone;        // set 1's work went with the transaction
    const char *state;  // the first record's SQLSTATE
    SQLINTEGER native;  // ... and server error (0: not asked)
    const char *after;  // the table once both connections ended their transactions
  } cases[] = {
      {"manual commit, deadlock", Txn::kManual, Fault::kDeadlock, true, "40001", 1213,
       "101:other,102:other"},
      {"begun under autocommit, deadlock", Txn::kBegun, Fault::kDeadlock, true, "40001", 1213,
       "101:other,102:other"},
      {"manual commit, duplicate key", Txn::kManual, Fault::kDuplicate, false, "23000", 1062,
       "1:own,101:app"},
      {"manual commit, lock wait timeout", Txn::kManual, Fault::kTimeout, timeout_ends, "HY000",
       1205, timeout_ends ? "" : "1:own,101:app"},
      {"autocommit, lock wait timeout", Txn::kAutocommit, Fault::kTimeout, false, "HY000", 1205,
       "1:own,101:app"},
      {"manual commit, lost connection", Txn::kManual, Fault::kLost, true, "08S01", 0, ""},
      {"begun under autocommit, lost connection", Txn::kBegun, Fault::kLost, true, "08S01", 0, ""},
      {"autocommit, lost connection", Txn::kAutocommit, Fault::kLost, false, "08S01", 0,
       "1:own,101:app"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    root_sql("DELETE FROM " + t + "; DELETE FROM " + heavy);
    kortest::Session app;
    ASSERT_EQ(app.Open(Lib(), M().extra), "");
    if (c.txn == Txn::kManual) {
      ASSERT_EQ(SQLSetConnectAttr(app.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
                SQL_SUCCESS);
    }
    const std::string wait = c.fault == Fault::kTimeout ? "1" : "30";
    ASSERT_EQ(app.Exec("SET SESSION innodb_lock_wait_timeout = " + wait), SQL_SUCCESS)
        << app.Diag();
    const std::string session = app.Value("SELECT CONNECTION_ID()");
    if (c.txn == Txn::kBegun) {
      ASSERT_EQ(app.ExecAfterClose("START TRANSACTION"), SQL_SUCCESS);
    }
    ASSERT_EQ(app.ExecAfterClose("INSERT INTO " + t + " VALUES (1, 'own')"), SQL_SUCCESS)
        << app.Diag();

    // The other connection's transaction, the bigger one, holds 102.
    kortest::Session other;
    if (c.fault != Fault::kDuplicate) {
      ASSERT_NO_FATAL_FAILURE(OpenBigger(other, heavy));
      ASSERT_EQ(other.ExecAfterClose("INSERT INTO " + t + " VALUES (102, 'other')"), SQL_SUCCESS)
          << other.Diag();
    }

    constexpr int N = 3;
    SQLINTEGER ids[N] = {101, c.fault == Fault::kDuplicate ? 1 : 102, 103};
    char vs[N][8] = {"app", "app", "app"};
    SQLLEN lens[N] = {SQL_NTS, SQL_NTS, SQL_NTS};
    SQLULEN processed = 99;
    SQLUSMALLINT status[N] = {99, 99, 99};
    SQLHSTMT s = app.stmt;
    SQLFreeStmt(s, SQL_CLOSE);
    ASSERT_NO_FATAL_FAILURE(
        PrepareIdSets(s, "INSERT INTO " + t + " VALUES (?, ?)", ids, N, &processed, status));
    ASSERT_EQ(SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, vs, 8, lens),
              SQL_SUCCESS);
    SQLRETURN rc = SQL_SUCCESS;
    std::thread array([&] { rc = SQLExecute(s); });
    if (c.fault == Fault::kDeadlock || c.fault == Fault::kLost) {
      // Set 2 waits for 102.
      EXPECT_TRUE(WaitsForALock(session));
      if (c.fault == Fault::kDeadlock) {
        EXPECT_EQ(other.ExecAfterClose("INSERT INTO " + t + " VALUES (101, 'other')"), SQL_SUCCESS)
            << other.Diag();
      } else {
        root_sql("KILL CONNECTION " + session);
      }
    }
    array.join();

    EXPECT_EQ(rc, SQL_ERROR);
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, s, 1, state, &native, nullptr, 0, &len)));
    EXPECT_STREQ(reinterpret_cast<char *>(state), c.state);
    if (c.native) {
      EXPECT_EQ(native, c.native);
    }
    SQLLEN row = 0;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, s, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(processed, 2u);
    EXPECT_EQ(status[0], c.undone ? SQL_PARAM_ERROR : SQL_PARAM_SUCCESS);
    EXPECT_EQ(status[1], SQL_PARAM_ERROR);
    EXPECT_EQ(status[2], SQL_PARAM_UNUSED);

    // Each connection ends its transaction: the other commits what it holds
    // after a deadlock (it won), else takes it back.
    if (other.dbc) {
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other.dbc,
                           c.fault == Fault::kDeadlock ? SQL_COMMIT : SQL_ROLLBACK),
                SQL_SUCCESS);
    }
    if (c.fault != Fault::kLost) {
      if (c.txn == Txn::kManual) {
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, app.dbc, SQL_COMMIT), SQL_SUCCESS) << app.ConnState();
      } else if (c.txn == Txn::kBegun) {
        ASSERT_EQ(app.ExecAfterClose("COMMIT"), SQL_SUCCESS) << app.Diag();
      }
    }
    EXPECT_EQ(root_sql("SELECT IFNULL(GROUP_CONCAT(id, ':', v ORDER BY id), '') FROM " + t),
              c.after);
  }
  root_sql("DROP TABLE IF EXISTS " + t + "; DROP TABLE IF EXISTS " + heavy);
}

// A table that cannot undo a change keeps what the sets before a lost
// connection wrote, and their statuses say so: under manual commit, with
// no transaction of an engine that can undo open, set 2 of an array into a
// MyISAM table sleeps in a trigger and the connection is killed there.
// SQL_ERROR with 08S01 first; set 1 SQL_PARAM_SUCCESS, its row in the table.
TEST_P(Params, SetsATableCannotUndoStaySuccesses) {
  const std::string t = Table("myisam", "id INT PRIMARY KEY, v VARCHAR(8)");
  ASSERT_EQ(
      root_sql("ALTER TABLE " + t + " ENGINE=MyISAM; CREATE TRIGGER " + t +
               "_hold BEFORE INSERT ON " + t + " FOR EACH ROW DO IF(NEW.id = 102, SLEEP(60), 0)"),
      "");
  kortest::Session app;
  ASSERT_EQ(app.Open(Lib(), M().extra), "");
  ASSERT_EQ(SQLSetConnectAttr(app.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  const std::string session = app.Value("SELECT CONNECTION_ID()");
  constexpr int N = 3;
  SQLINTEGER ids[N] = {101, 102, 103};
  SQLULEN processed = 99;
  SQLUSMALLINT status[N] = {99, 99, 99};
  SQLHSTMT s = app.stmt;
  ASSERT_NO_FATAL_FAILURE(
      PrepareIdSets(s, "INSERT INTO " + t + " VALUES (?, 'app')", ids, N, &processed, status));
  bool slept = false;
  std::thread killer([&] {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !slept && std::chrono::steady_clock::now() < until;) {
      slept = root_sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + session +
                       " AND STATE = 'User sleep'") == "1";
      if (!slept) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    root_sql("KILL CONNECTION " + session);
  });
  const SQLRETURN rc = SQLExecute(s);
  killer.join();
  EXPECT_TRUE(slept) << "set 2 never reached the trigger's sleep";
  EXPECT_EQ(rc, SQL_ERROR);
  std::string state;
  diag(SQL_HANDLE_STMT, s, &state);
  EXPECT_EQ(state, "08S01");
  EXPECT_EQ(processed, 2u);
  EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
  EXPECT_EQ(status[1], SQL_PARAM_ERROR);
  EXPECT_EQ(status[2], SQL_PARAM_UNUSED);
  EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM " + t), "101:app");
  root_sql("DROP TABLE IF EXISTS " + t);
}

TEST_P(Params, DataAtExecutionInPiecesAndNull) {
  Connect();
  const std::string t =
      Table("dae", "id INT, c TEXT, w TEXT CHARACTER SET utf8mb4, b BLOB, n TEXT");
  Prepare("INSERT INTO " + t + " VALUES (?, ?, ?, ?, ?)");
  SQLINTEGER id = 1;
  SQLLEN idInd = 0;
  SQLLEN dae[4] = {SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(10), SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
  char tokens[4];
  ASSERT_EQ(Bind(1, SQL_C_SLONG, SQL_INTEGER, &id, 0, &idInd), SQL_SUCCESS);
  ASSERT_EQ(Bind(2, SQL_C_CHAR, SQL_LONGVARCHAR, &tokens[0], 0, &dae[0], 1000), SQL_SUCCESS);
  ASSERT_EQ(Bind(3, SQL_C_WCHAR, SQL_WLONGVARCHAR, &tokens[1], 0, &dae[1], 1000), SQL_SUCCESS);
  ASSERT_EQ(Bind(4, SQL_C_BINARY, SQL_LONGVARBINARY, &tokens[2], 0, &dae[2], 1000), SQL_SUCCESS);
  ASSERT_EQ(Bind(5, SQL_C_CHAR, SQL_LONGVARCHAR, &tokens[3], 0, &dae[3], 1000), SQL_SUCCESS);
  // Nothing waits for data yet.
  EXPECT_EQ(SQLPutData(stmt_, (SQLPOINTER) "x", 1), SQL_ERROR);
  std::string state;
  diag(SQL_HANDLE_STMT, stmt_, &state);
  EXPECT_EQ(state, "HY010");

  ASSERT_EQ(SQLExecute(stmt_), SQL_NEED_DATA);
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, &tokens[0]);
  std::string big(5000, 'q');
  ASSERT_EQ(SQLPutData(stmt_, (SQLPOINTER) "it's ", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLPutData(stmt_, (SQLPOINTER) "a\\b", 3), SQL_SUCCESS);
  ASSERT_EQ(SQLPutData(stmt_, (SQLPOINTER) "", 0), SQL_SUCCESS);  // changes nothing
  ASSERT_EQ(SQLPutData(stmt_, (SQLPOINTER)big.data(), SQLLEN(big.size())), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, &tokens[1]);
  SQLWCHAR w1[] = {'z', 0xE9, 0}, w2[] = {0x20AC, 0};
  ASSERT_EQ(SQLPutData(stmt_, w1, SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLPutData(stmt_, w2, 2), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, &tokens[2]);
  unsigned char b1[] = {0, 1}, b2[] = {0xFF};
  ASSERT_EQ(SQLPutData(stmt_, b1, 2), SQL_SUCCESS);
  ASSERT_EQ(SQLPutData(stmt_, b2, 1), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, &tokens[3]);
  // NULL without a data pointer.
  ASSERT_EQ(SQLPutData(stmt_, nullptr, SQL_NULL_DATA), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
  ASSERT_EQ(SQLParamData(stmt_, &token), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(root_sql("SELECT CONCAT_WS('|', id, HEX(LEFT(c, 9)), LENGTH(c), HEX(w), HEX(b), "
                     "ISNULL(n)) FROM " +
                     t),
            "1|6974277320615C6271|5008|7AC3A9E282AC|0001FF|1");

  // A NULL with a data pointer: NULL, not an empty value.
  id = 2;
  ASSERT_EQ(SQLExecute(stmt_), SQL_NEED_DATA);
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(stmt_, (SQLPOINTER) "y", SQL_NULL_DATA), SQL_SUCCESS)
        << k << " " << diag(SQL_HANDLE_STMT, stmt_);
  }
  ASSERT_EQ(SQLParamData(stmt_, &token), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(root_sql("SELECT CONCAT_WS('|', ISNULL(c), ISNULL(w), ISNULL(b), ISNULL(n)) FROM " + t +
                     " WHERE id = 2"),
            "1|1|1|1");
}

TEST_P(Params, SelectArrayRunsEverySetInOneForm) {
  Connect();
  const std::string session = SessionId();
  const std::string tag = "sel_" + Lib().name + "_" + M().name + "_" + std::to_string(getpid());
  SQLINTEGER v[3] = {10, 20, 30};
  SQLLEN ind[3] = {0, 0, 0};
  SQLULEN processed = 0;
  ASSERT_EQ(SQLParamOptions(stmt_, 3, &processed), SQL_SUCCESS);
  Prepare("SELECT ? + 1 AS " + tag);
  ASSERT_EQ(Bind(1, SQL_C_SLONG, SQL_INTEGER, v, 0, ind), SQL_SUCCESS);
  // Each set's result reads back through the driver.
  auto value = [&]() {
    SQLBIGINT x = -1;
    SQLLEN n = 0;
    EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 1, SQL_C_SBIGINT, &x, 0, &n)))
        << diag(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
    return x;
  };
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(processed, 1u);
  EXPECT_EQ(value(), 11);
  ASSERT_EQ(SQLMoreResults(stmt_), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(processed, 2u);
  EXPECT_EQ(value(), 21);
  ASSERT_EQ(SQLMoreResults(stmt_), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(processed, 3u);
  EXPECT_EQ(value(), 31);
  EXPECT_EQ(SQLMoreResults(stmt_), SQL_NO_DATA);
  const std::string want = Prepared() ? "Prepare,Execute,Execute,Execute" : "Query,Query,Query";
  EXPECT_EQ(kortest::session_log_until(session, "group_concat(command_type order by event_time)",
                                       "argument like '%" + tag + "%'", want),
            want);
  if (!Prepared()) {
    EXPECT_EQ(kortest::session_log(session,
                                   "group_concat(replace(argument, char(0), '') order by "
                                   "event_time separator ';')",
                                   "argument like '%" + tag + "%'"),
              "SELECT 10 + 1 AS " + tag + ";SELECT 20 + 1 AS " + tag + ";SELECT 30 + 1 AS " + tag);
  }
}

TEST_P(Params, MissingParametersAreRefused) {
  Connect();
  Prepare("SELECT ? + ?");
  SQLINTEGER a = 1;
  SQLLEN ind = 0;
  ASSERT_EQ(Bind(1, SQL_C_SLONG, SQL_INTEGER, &a, 0, &ind), SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
  std::string state;
  diag(SQL_HANDLE_STMT, stmt_, &state);
  EXPECT_EQ(state, "07002");  // ODBC 3: COUNT field incorrect
}

INSTANTIATE_TEST_SUITE_P(BothLibrariesBothModes, Params,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kModes)),
                         kortest::ParamName());

// Parameters in a session of another character set than UTF-8: only an
// ANSI client has one (a Unicode client's session is always UTF-8).
class AnsiParams : public Params {};

TEST_P(AnsiParams, GbkValueEndingInBackslashTrailByteStaysInsideItsLiteral) {
  Connect("CHARSET=gbk");
  const std::string session = SessionId();
  const std::string t = Table("gbk", "a VARBINARY(10), b VARCHAR(40) CHARACTER SET gbk");
  const std::string tag = "gbk_" + Lib().name + "_" + M().name + "_" + std::to_string(getpid());
  Prepare("INSERT INTO " + t + " /* " + tag + " */ VALUES (?, ?)");
  // 0xBF 0x5C is one GBK character whose trail byte is a backslash.
  char a[] = "\xBF\x5C";
  // Were the trail byte taken for a backslash and doubled, the first
  // literal would swallow the quote that ends it and this value would
  // add a row of its own.
  char b[] = ", 0x41), (0x42, 0x43) -- ";
  SQLLEN nts = SQL_NTS;
  ASSERT_EQ(Bind(1, SQL_C_CHAR, SQL_VARCHAR, a, sizeof a, &nts, 10), SQL_SUCCESS);
  ASSERT_EQ(Bind(2, SQL_C_CHAR, SQL_VARCHAR, b, sizeof b, &nts, 40), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(
      root_sql("SELECT CONCAT(HEX(a), '|', HEX(b)) FROM " + t), "BF5C|" + [&] {
        std::string h;
        char x[3];
        for (const char *p = b; *p; ++p) {
          std::snprintf(x, sizeof x, "%02X", static_cast<unsigned char>(*p));
          h += x;
        }
        return h;
      }());
  // The session ran the one statement and nothing else touched the table.
  EXPECT_EQ(kortest::session_log(session, "count(*)",
                                 "argument like '%" + t.substr(8) +
                                     "%' and command_type in ('Query','Execute','Prepare')"),
            Prepared() ? "2" : "1");
}

INSTANTIATE_TEST_SUITE_P(AnsiLibraryBothModes, AnsiParams,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers_of(false)),
                                            ::testing::ValuesIn(kModes)),
                         kortest::ParamName());

}  // namespace
