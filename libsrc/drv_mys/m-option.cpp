// The agent's answers to option and information queries (see m-option.h).
#include "drv_mys/m-option.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "drv_mys/m-conn.h"
#include "drv_mys/m-glob.h"
#include "drv_mys/m-req.h"
#include "drv_mys/myint.h"
#include "scrs/request_view.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/errcodes.h"

// Becomes 1 when an environment is asked for its agent type; DRV_GetOption never sets it back.
int mys_agent_type_asked = 0;
// Hooks for the request options that DRV_GetOption and DRV_SetOption do not handle themselves.
// While a hook is null, reading gives E_NOT_SUPPORTED and setting gives E_NOT_CAPABLE.
int32_t (*mys_request_get_option)(void *, DRV_OptionId, int32_t *) = nullptr;
int32_t (*mys_request_set_option)(void *, DRV_OptionId, int32_t) = nullptr;

namespace {

// The cursor answers of the layer that offers scrollable cursors (null
// before it installs).
std::atomic<DRV_CursorInfoFn> g_cursor_info{nullptr};

// The driver's own version (SQL_DRIVER_VER gives it in ODBC's form).
const char kDriverVersion[] = "1.8";

// K_NONE means that the item is not known and ends as E_NOT_SUPPORTED; K_ERROR means that the item
// is known but reading it failed, and carries that failure's own code.
enum Kind { K_NONE, K_TEXT, K_INT, K_ERROR };

// The result of a query before the caller's wanted form is considered. The functions below choose
// text or integer by the item, and deliver alone fits it to the value kind in the option id. A
// default Answer() is the way to say not supported.
struct Answer {
  Kind kind = K_NONE;
  std::string text;
  int32_t value = 0;  // the integer, or the error code of K_ERROR
};

Answer number(int32_t v) {
  Answer a;
  a.kind = K_INT;
  a.value = v;
  return a;
}

Answer text(const char *t) {
  Answer a;
  a.kind = K_TEXT;
  a.text = t ? t : "";
  return a;
}

Answer text(std::string t) {
  Answer a;
  a.kind = K_TEXT;
  a.text = std::move(t);
  return a;
}

Answer failure(int32_t code) {
  Answer a;
  a.kind = K_ERROR;
  a.value = code;
  return a;
}

// An integer that had to be read first: its answer or the read's failure.
Answer read_number(int32_t (*read)(MysConn *, int32_t *), MysConn *c) {
  int32_t v = 0;
  int32_t rc = read(c, &v);
  // A non-zero code from the read becomes a K_ERROR answer, so DRV_GetOption returns it unchanged,
  // for instance 98 while a request holds the row stream.
  return rc ? failure(rc) : number(v);
}

bool in(int item, std::initializer_list<int> items) {
  for (int i : items)
    if (i == item) return true;
  return false;
}

// Runs a query of the agent's own whose answer is one value, read as text
// into *out. 0; 15 when it failed (the server's message is in the
// connection's list); 98 while a request holds the connection's row stream,
// which a query would drop.
int32_t query_value(MysConn *c, const char *sql, std::string *out) {
  if (c->busy & MYSCONN_BUSY_STREAM) return E_CONN_BUSY_RESULTS;
  mys_conn_flush(c);
  if (io_exec_sql(c->io, sql) != 0) return E_GENERAL;
  Dataset ds;
  if (ds_init(&ds, 1) != 0) return E_NO_MEMORY;
  ds.column[0].type = DS_LONGCHAR;
  ds.column[0].width = ds_cell_width(DS_LONGCHAR, 0);
  ds.columns = 1;
  int32_t rc = ds_alloc_rows(&ds, 1) == 0 ? 0 : 16;
  if (rc == 0) rc = io_fetch_row(c->io, &ds, 0) == 0 ? 0 : 15;
  // An SQL NULL counts as success with an empty string. Otherwise the bytes are copied into out by
  // length now, since the cell belongs to the dataset that is released below.
  if (rc == 0 && ds.column[0].indicators[0] != DS_NULL_IND) {
    DsLongCell cell = ds_long_get(ds_cell(&ds.column[0], 0));
    out->assign(static_cast<const char *>(cell.value), size_t(cell.length));
  } else if (rc == 0) {
    out->clear();
  }
  // Runs after a failed fetch too, because leftover reply data would otherwise be taken for the
  // answer to the next query. An error already in rc is kept, so the caller sees the first cause.
  if (io_skip_result(c->io) != 0 && rc == 0) rc = E_GENERAL;  // the rest of the reply
  ds_release(&ds);
  return rc;
}

// The SQL_TXN_* mask of an isolation level as the server names it; 0 for
// any other text.
int32_t isolation_mask(const std::string &name) {
  // The server writes the levels with hyphens, and the comparison is exact, including case. The 0
  // for other text is also what the callers' caches use for not yet read.
  if (name == "READ-UNCOMMITTED") return SQL_TXN_READ_UNCOMMITTED;
  if (name == "READ-COMMITTED") return SQL_TXN_READ_COMMITTED;
  if (name == "REPEATABLE-READ") return SQL_TXN_REPEATABLE_READ;
  if (name == "SERIALIZABLE") return SQL_TXN_SERIALIZABLE;
  return 0;
}

// Reads an isolation variable ("session" or "global"); 0 with the mask.
int32_t read_isolation(MysConn *c, const char *scope, int32_t *mask) {
  // MySQL 5.7.20 renamed the variable; older servers (and MariaDB, which
  // announces 5.5.5) know only the old name.
  const char *name = c->io->version >= 5007020 ? "transaction_isolation" : "tx_isolation";
  // Versions pack in thousands: 5.7.20 is 5007020 and takes the new name, while 5.5.5 is 5005005
  // and takes the old one. The longest statement, SELECT @@session.transaction_isolation, has 38
  // characters and fits.
  char sql[64];
  std::snprintf(sql, sizeof sql, "SELECT @@%s.%s", scope, name);
  std::string text;
  int32_t rc = query_value(c, sql, &text);
  if (rc != 0) return rc;
  *mask = isolation_mask(text);
  return 0;
}

// The session's isolation: as set through the driver, else as read from
// the server the first time it is asked.
int32_t session_isolation(MysConn *c, int32_t *mask) {
  // A level set through the driver wins and needs no query, so it can be answered even while a
  // request holds the row stream.
  if (c->isolation != MYS_ISOLATION_UNKNOWN) {
    *mask = c->isolation;
    return 0;
  }
  // The mask doubles as the cache flag. A level name that isolation_mask does not know leaves 0,
  // so the server is asked again next time; a failed read caches nothing.
  if (!c->session_isolation) {
    int32_t rc = read_isolation(c, "session", &c->session_isolation);
    if (rc != 0) return rc;
  }
  *mask = c->session_isolation;
  return 0;
}

// The level a session starts with (SQL_DEFAULT_TXN_ISOLATION): the
// session's own while the driver has not changed it, else the server's
// global default; read once.
int32_t default_isolation(MysConn *c, int32_t *mask) {
  // Once the driver has changed the level, the session variable no longer tells the starting one,
  // so the global variable is read. With a global default of REPEATABLE-READ and SERIALIZABLE set
  // through the driver, a first query here caches SQL_TXN_REPEATABLE_READ (4). An answer cached
  // before the change is kept after it.
  if (!c->default_isolation) {
    int32_t rc = c->isolation == MYS_ISOLATION_UNKNOWN
                     ? session_isolation(c, &c->default_isolation)
                     : read_isolation(c, "global", &c->default_isolation);
    if (rc != 0) return rc;
  }
  *mask = c->default_isolation;
  return 0;
}

// SQL_OJ_CAPABILITIES has two numbers: ODBC 3's and the ODBC 2.01 one the
// driver manager's header still carries.
constexpr int kOjCapabilities = 115, kOjCapabilities201 = 65003;
static_assert(kOjCapabilities == SQL_OJ_CAPABILITIES, "ODBC 3's number");

// The bitmask answers of SQLGetInfo, each kept at its value.
constexpr int32_t kConvertTo = SQL_CVT_CHAR | SQL_CVT_INTEGER | SQL_CVT_SMALLINT | SQL_CVT_FLOAT |
                               SQL_CVT_REAL | SQL_CVT_DOUBLE | SQL_CVT_VARCHAR |
                               SQL_CVT_LONGVARCHAR | SQL_CVT_WCHAR | SQL_CVT_WLONGVARCHAR |
                               SQL_CVT_WVARCHAR;
// These asserts fix each mask at its number, so a header with other bit values stops the build
// instead of changing what applications are told. Here the low digits 3F9 lack the bits 2 and 4,
// SQL_CVT_NUMERIC and SQL_CVT_DECIMAL, and E00000 is the three wide character types.
static_assert(kConvertTo == 0xE003F9, "conversions");
constexpr int32_t kTxnLevels = SQL_TXN_READ_UNCOMMITTED | SQL_TXN_READ_COMMITTED |
                               SQL_TXN_REPEATABLE_READ | SQL_TXN_SERIALIZABLE;
static_assert(kTxnLevels == 15, "isolation levels");
constexpr int32_t kPosOperations =
    SQL_POS_POSITION | SQL_POS_REFRESH | SQL_POS_UPDATE | SQL_POS_DELETE | SQL_POS_ADD;
static_assert(kPosOperations == 31, "SQLSetPos operations");
// All seven bits would give 127; SQL_OJ_FULL (4) is left out, as MySQL has no full outer join,
// which makes 123.
constexpr int32_t kOuterJoins = SQL_OJ_LEFT | SQL_OJ_RIGHT | SQL_OJ_NESTED | SQL_OJ_NOT_ORDERED |
                                SQL_OJ_INNER | SQL_OJ_ALL_COMPARISON_OPS;
static_assert(kOuterJoins == 123, "outer joins");
constexpr int32_t kAggregates =
    SQL_AF_AVG | SQL_AF_COUNT | SQL_AF_MAX | SQL_AF_MIN | SQL_AF_SUM | SQL_AF_DISTINCT | SQL_AF_ALL;
static_assert(kAggregates == 127, "aggregate functions");
constexpr int32_t kFetchDirections = SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST |
                                     SQL_FD_FETCH_PRIOR | SQL_FD_FETCH_ABSOLUTE |
                                     SQL_FD_FETCH_RELATIVE | SQL_FD_FETCH_BOOKMARK;
static_assert(kFetchDirections == 191, "fetch directions");
constexpr int32_t kSql92Strings = SQL_SSF_CONVERT | SQL_SSF_LOWER | SQL_SSF_UPPER |
                                  SQL_SSF_SUBSTRING | SQL_SSF_TRANSLATE | SQL_SSF_TRIM_BOTH |
                                  SQL_SSF_TRIM_LEADING | SQL_SSF_TRIM_TRAILING;
static_assert(kSql92Strings == 255, "SQL-92 string functions");
constexpr int32_t kPredicates =
    SQL_SP_ISNOTNULL | SQL_SP_ISNULL | SQL_SP_LIKE | SQL_SP_BETWEEN | SQL_SP_COMPARISON;
static_assert(kPredicates == 6662, "predicates");
// Nine adjacent bits from 0x10 to 0x1000 make 0x1FF0, or 8176. The four USAGE bits below them are
// not claimed.
constexpr int32_t kGrant = SQL_SG_WITH_GRANT_OPTION | SQL_SG_DELETE_TABLE | SQL_SG_INSERT_TABLE |
                           SQL_SG_INSERT_COLUMN | SQL_SG_REFERENCES_TABLE |
                           SQL_SG_REFERENCES_COLUMN | SQL_SG_SELECT_TABLE | SQL_SG_UPDATE_TABLE |
                           SQL_SG_UPDATE_COLUMN;
static_assert(kGrant == 8176, "GRANT");
constexpr int32_t kRevoke = SQL_SR_DELETE_TABLE | SQL_SR_INSERT_TABLE | SQL_SR_INSERT_COLUMN |
                            SQL_SR_REFERENCES_TABLE | SQL_SR_REFERENCES_COLUMN |
                            SQL_SR_SELECT_TABLE | SQL_SR_UPDATE_TABLE | SQL_SR_UPDATE_COLUMN;
static_assert(kRevoke == 32640, "REVOKE");
// Cursor attributes: positioned operations on every cursor, scrolling and
// bookmarks as each cursor type offers them.
constexpr int32_t kPositioned = SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION | SQL_CA1_POS_UPDATE;
// kPositioned is 0x640 (1600), and delete with refresh adds 0x1800 (6144). So forward-only is 1 +
// 1600 + 6144 = 7745, static is 15 + 1600 = 1615, keyset is 1615 + 6144 = 7759, and dynamic is
// forward-only plus SQL_CA1_RELATIVE (4), 7749.
constexpr int32_t kForwardOnlyCa1 =
    SQL_CA1_NEXT | kPositioned | SQL_CA1_POS_DELETE | SQL_CA1_POS_REFRESH;
constexpr int32_t kStaticCa1 =
    SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK | kPositioned;
constexpr int32_t kKeysetCa1 = kStaticCa1 | SQL_CA1_POS_DELETE | SQL_CA1_POS_REFRESH;
constexpr int32_t kDynamicCa1 = kForwardOnlyCa1 | SQL_CA1_RELATIVE;
static_assert(kForwardOnlyCa1 == 7745 && kStaticCa1 == 1615 && kKeysetCa1 == 7759 &&
                  kDynamicCa1 == 7749,
              "cursor attributes 1");
// The common part is 1 + 2 + 128 + 16384 = 16515. Forward-only adds the exact row count (4096),
// static adds concurrency by comparing values (8), and keyset adds seeing deletions and updates
// (96).
constexpr int32_t kCa2Common = SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_LOCK_CONCURRENCY |
                               SQL_CA2_MAX_ROWS_SELECT | SQL_CA2_SIMULATE_NON_UNIQUE;
constexpr int32_t kForwardOnlyCa2 = kCa2Common | SQL_CA2_CRC_EXACT;
constexpr int32_t kStaticCa2 = kForwardOnlyCa2 | SQL_CA2_OPT_VALUES_CONCURRENCY;
constexpr int32_t kKeysetCa2 =
    kStaticCa2 | SQL_CA2_SENSITIVITY_DELETIONS | SQL_CA2_SENSITIVITY_UPDATES;
// Built from the common part and not from the keyset mask, because that one carries the exact row
// count bit and a dynamic cursor reports an approximate count: 16515 + 8 + 112 + 8192 = 24827.
constexpr int32_t kDynamicCa2 = kCa2Common | SQL_CA2_OPT_VALUES_CONCURRENCY |
                                SQL_CA2_SENSITIVITY_ADDITIONS | SQL_CA2_SENSITIVITY_DELETIONS |
                                SQL_CA2_SENSITIVITY_UPDATES | SQL_CA2_CRC_APPROXIMATE;
static_assert(kForwardOnlyCa2 == 20611 && kStaticCa2 == 20619 && kKeysetCa2 == 20715 &&
                  kDynamicCa2 == 24827,
              "cursor attributes 2");
// Scalar functions: every time and date function but TIMESTAMPADD and
// TIMESTAMPDIFF, every string function but DIFFERENCE, every numeric one.
constexpr int32_t kTimeDateFunctions =
    SQL_FN_TD_NOW | SQL_FN_TD_CURDATE | SQL_FN_TD_DAYOFMONTH | SQL_FN_TD_DAYOFWEEK |
    SQL_FN_TD_DAYOFYEAR | SQL_FN_TD_MONTH | SQL_FN_TD_QUARTER | SQL_FN_TD_WEEK | SQL_FN_TD_YEAR |
    SQL_FN_TD_CURTIME | SQL_FN_TD_HOUR | SQL_FN_TD_MINUTE | SQL_FN_TD_SECOND | SQL_FN_TD_DAYNAME |
    SQL_FN_TD_MONTHNAME | SQL_FN_TD_CURRENT_DATE | SQL_FN_TD_CURRENT_TIME |
    SQL_FN_TD_CURRENT_TIMESTAMP | SQL_FN_TD_EXTRACT;
static_assert(kTimeDateFunctions == 0x1F9FFF, "time and date functions");
constexpr int32_t kStringFunctions =
    SQL_FN_STR_CONCAT | SQL_FN_STR_INSERT | SQL_FN_STR_LEFT | SQL_FN_STR_LTRIM | SQL_FN_STR_LENGTH |
    SQL_FN_STR_LOCATE | SQL_FN_STR_LCASE | SQL_FN_STR_REPEAT | SQL_FN_STR_REPLACE |
    SQL_FN_STR_RIGHT | SQL_FN_STR_RTRIM | SQL_FN_STR_SUBSTRING | SQL_FN_STR_UCASE |
    SQL_FN_STR_ASCII | SQL_FN_STR_CHAR | SQL_FN_STR_LOCATE_2 | SQL_FN_STR_SOUNDEX |
    SQL_FN_STR_SPACE | SQL_FN_STR_BIT_LENGTH | SQL_FN_STR_CHAR_LENGTH |
    SQL_FN_STR_CHARACTER_LENGTH | SQL_FN_STR_OCTET_LENGTH | SQL_FN_STR_POSITION;
static_assert(kStringFunctions == 0xFF7FFF, "string functions");
constexpr int32_t kNumericFunctions =
    SQL_FN_NUM_ABS | SQL_FN_NUM_ACOS | SQL_FN_NUM_ASIN | SQL_FN_NUM_ATAN | SQL_FN_NUM_ATAN2 |
    SQL_FN_NUM_CEILING | SQL_FN_NUM_COS | SQL_FN_NUM_COT | SQL_FN_NUM_EXP | SQL_FN_NUM_FLOOR |
    SQL_FN_NUM_LOG | SQL_FN_NUM_MOD | SQL_FN_NUM_SIGN | SQL_FN_NUM_SIN | SQL_FN_NUM_SQRT |
    SQL_FN_NUM_TAN | SQL_FN_NUM_PI | SQL_FN_NUM_RAND | SQL_FN_NUM_DEGREES | SQL_FN_NUM_LOG10 |
    SQL_FN_NUM_POWER | SQL_FN_NUM_RADIANS | SQL_FN_NUM_ROUND | SQL_FN_NUM_TRUNCATE;
static_assert(kNumericFunctions == 0xFFFFFF, "numeric functions");

// The statements in which a database qualifies a name: db.table in DML,
// CALL db.proc, table and index definitions, GRANT ... ON db.table.
constexpr int32_t kDatabaseUsage = SQL_CU_DML_STATEMENTS | SQL_CU_PROCEDURE_INVOCATION |
                                   SQL_CU_TABLE_DEFINITION | SQL_CU_INDEX_DEFINITION |
                                   SQL_CU_PRIVILEGE_DEFINITION;

// SQLGetInfo items (group 4 of the connection class).
Answer info_item(MysConn *c, int item) {
  // Item numbers from 10000 up are answered only when listed here. The older outer join number
  // 65003 falls in this range, while 115 is answered in the long switch at the end.
  if (item >= SQL_XOPEN_CLI_YEAR) {
    switch (item) {
      case SQL_XOPEN_CLI_YEAR: return text("");
      case SQL_CURSOR_SENSITIVITY: return number(SQL_UNSPECIFIED);
      case SQL_DESCRIBE_PARAMETER: return text("Y");
      // Must agree with the catalog and schema answers below: under USEOWNER a database is
      // reported as a schema, so there are no catalog names.
      case SQL_CATALOG_NAME: return text(c->defaults.use_owner ? "N" : "Y");
      case SQL_COLLATION_SEQ: return text("");
      case SQL_MAX_IDENTIFIER_LEN: return number(64);
      case SQL_ASYNC_MODE: return number(SQL_AM_STATEMENT);
      case SQL_MAX_ASYNC_CONCURRENT_STATEMENTS: return number(0);
      case kOjCapabilities201: return number(kOuterJoins);
      default: return Answer();
    }
  }
  // SQL_INSERT_STATEMENT is 172. The test is needed because the final switch answers 0 for an
  // unlisted item: without it 173 would succeed with 0 instead of giving E_NOT_SUPPORTED.
  // SQL_DM_VER describes the driver manager, which answers it itself.
  if (item > SQL_INSERT_STATEMENT || item == SQL_DM_VER) return Answer();
  // A database is a catalog (TABLE_CAT and the catalog arguments of the
  // catalog functions), or under USEOWNER a schema; the driver has no
  // other schemas or catalogs.
  const bool owner = c->defaults.use_owner != 0;
  switch (item) {
    case SQL_CATALOG_NAME_SEPARATOR: return text(owner ? "" : ".");
    case SQL_CATALOG_TERM: return text(owner ? "" : "Database");
    case SQL_SCHEMA_TERM: return text(owner ? "Database" : "");
    case SQL_CATALOG_LOCATION: return number(owner ? 0 : SQL_CL_START);
    case SQL_CATALOG_USAGE: return number(owner ? 0 : kDatabaseUsage);
    case SQL_SCHEMA_USAGE:
      return number(
          owner ? SQL_SU_DML_STATEMENTS | SQL_SU_TABLE_DEFINITION | SQL_SU_INDEX_DEFINITION : 0);
    default: break;
  }
  // Scrollable cursors and positioned operations: what the cursor library
  // offers.
  int32_t offered = 0;
  // Loaded once, so the test and the call use the same pointer; the acquire pairs with the release
  // in DRV_RegisterCursorInfo.
  const DRV_CursorInfoFn cursor_info = g_cursor_info.load(std::memory_order_acquire);
  // When the cursor layer claims an item its answer wins, and the constants below for the same
  // item serve only when it is not installed or declines. SQL_ROW_UPDATES is a Y/N item, so its
  // number is turned into text.
  if (cursor_info &&
      cursor_info(item, c->defaults.sensitivity != MYS_SENSITIVITY_DISABLED, &offered))
    return item == SQL_ROW_UPDATES ? text(offered ? "Y" : "N") : number(offered);
  switch (item) {
    case SQL_MAX_CONCURRENT_ACTIVITIES:
      // The condition groups as (!multi_active || cursor_fetch) ? 1 : 0. In ODBC 0 means no limit
      // or an unknown one, so it is given only with multi_active set and cursor_fetch clear.
      return number(!c->multi_active || c->defaults.cursor_fetch ? 1 : 0);
    case SQL_DATABASE_NAME: {
      if (c->database && *c->database) return text(c->database);
      const char *user = std::getenv("USER");
      return text(user ? user : "");
    }
    case SQL_DBMS_NAME:
      return text(c->defaults.dbms_name && *c->defaults.dbms_name ? c->defaults.dbms_name
                                                                  : "MySQL");
    // With io null this gives 00.00.0000 and not a failure.
    case SQL_DBMS_VER: return text(mys_odbc_version(c->io ? c->io->server_version : nullptr));
    case SQL_DATA_SOURCE_READ_ONLY: return text(c->readonly_ds ? "Y" : "N");
    case SQL_SCROLL_OPTIONS: return number(mys_scroll_options_for(c->defaults.sensitivity));
    case SQL_USER_NAME: return text(c->user ? c->user : "");
    case SQL_DATA_SOURCE_NAME: return text(" ");
#ifdef UNICODE
    case SQL_DRIVER_NAME: return text("libkordrvw.so");
#else
    case SQL_DRIVER_NAME: return text("libkordrv.so");
#endif
    case SQL_DRIVER_VER: return text(mys_odbc_version(kDriverVersion));
    case SQL_ODBC_VER: return text("03.51.0000");
    case SQL_SERVER_NAME: return text("MySQL 5.x");
    case SQL_SEARCH_PATTERN_ESCAPE: return text("\\");
    case SQL_IDENTIFIER_QUOTE_CHAR: return text("`");
    case SQL_PROCEDURE_TERM: return text("Stored Procedures");
    case SQL_TABLE_TERM: return text("Table");
    case SQL_DRIVER_ODBC_VER: return text("03.51");
    case SQL_SPECIAL_CHARACTERS: return text("$");
    default: break;
  }
  if (in(item,
         {SQL_ROW_UPDATES, SQL_PROCEDURES, SQL_EXPRESSIONS_IN_ORDERBY, SQL_MULTIPLE_ACTIVE_TXN,
          SQL_OUTER_JOINS, SQL_COLUMN_ALIAS, SQL_ORDER_BY_COLUMNS_IN_SELECT,
          SQL_MAX_ROW_SIZE_INCLUDES_LONG, SQL_LIKE_ESCAPE_CLAUSE}))
    return text("Y");
  if (in(item, {SQL_ACCESSIBLE_TABLES, SQL_ACCESSIBLE_PROCEDURES, SQL_MULT_RESULT_SETS,
                SQL_INTEGRITY, SQL_NEED_LONG_DATA_LEN}))
    return text("N");
  if (item == SQL_KEYWORDS) return text("");
  // Unlike the constants around it, this may send a query, so it can fail, for instance while a
  // request holds the row stream.
  if (item == SQL_DEFAULT_TXN_ISOLATION) return read_number(default_isolation, c);
  if (in(item,
         {SQL_CONVERT_CHAR, SQL_CONVERT_DOUBLE, SQL_CONVERT_FLOAT, SQL_CONVERT_INTEGER,
          SQL_CONVERT_LONGVARCHAR, SQL_CONVERT_REAL, SQL_CONVERT_SMALLINT, SQL_CONVERT_VARCHAR}))
    return number(kConvertTo);
#ifdef UNICODE
  if (in(item, {SQL_CONVERT_WCHAR, SQL_CONVERT_WLONGVARCHAR, SQL_CONVERT_WVARCHAR}))
    return number(kConvertTo);
#else
  // Answered before the final switch, whose default would report a successful 0 for these items.
  if (in(item, {SQL_CONVERT_WCHAR, SQL_CONVERT_WLONGVARCHAR, SQL_CONVERT_WVARCHAR}))
    return Answer();
#endif
  switch (item) {
    // Kinds and levels.
    case SQL_ODBC_API_CONFORMANCE: return number(SQL_OAC_LEVEL1);
    case SQL_ODBC_SAG_CLI_CONFORMANCE: return number(SQL_OSCC_COMPLIANT);
    case SQL_ODBC_SQL_CONFORMANCE: return number(SQL_OSC_CORE);
    case SQL_ODBC_INTERFACE_CONFORMANCE: return number(SQL_OIC_CORE);
    case SQL_SQL_CONFORMANCE: return number(SQL_SC_SQL92_ENTRY);
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR: return number(SQL_CB_CLOSE);
    case SQL_NON_NULLABLE_COLUMNS: return number(SQL_NNC_NON_NULL);
    case SQL_NULL_COLLATION: return number(SQL_NC_LOW);
    case SQL_GROUP_BY: return number(SQL_GB_GROUP_BY_EQUALS_SELECT);
    case SQL_PARAM_ARRAY_SELECTS: return number(SQL_PAS_BATCH);
    case SQL_PARAM_ARRAY_ROW_COUNTS: return number(SQL_PARC_NO_BATCH);
    case SQL_TXN_CAPABLE: return number(c->no_transactions ? SQL_TC_NONE : SQL_TC_ALL);
    case SQL_CORRELATION_NAME: return number(SQL_CN_ANY);
    case SQL_IDENTIFIER_CASE:
    case SQL_QUOTED_IDENTIFIER_CASE: return number(SQL_IC_SENSITIVE);
    // Bitmasks.
    case SQL_CONVERT_FUNCTIONS: return number(SQL_FN_CVT_CONVERT);
    case SQL_CREATE_TABLE: return number(SQL_CT_CREATE_TABLE);
    case SQL_DROP_TABLE: return number(SQL_DT_DROP_TABLE);
    case SQL_ALTER_TABLE: return number(SQL_AT_ADD_COLUMN | SQL_AT_DROP_COLUMN);
    case SQL_DDL_INDEX: return number(SQL_DI_CREATE_INDEX | SQL_DI_DROP_INDEX);
    case SQL_SYSTEM_FUNCTIONS:
      return number(SQL_FN_SYS_USERNAME | SQL_FN_SYS_DBNAME | SQL_FN_SYS_IFNULL);
    case SQL_STATIC_SENSITIVITY:
      return number(SQL_SS_ADDITIONS | SQL_SS_DELETIONS | SQL_SS_UPDATES);
    case SQL_SQL92_DATETIME_FUNCTIONS:
      return number(SQL_SDF_CURRENT_DATE | SQL_SDF_CURRENT_TIME | SQL_SDF_CURRENT_TIMESTAMP);
    case SQL_SQL92_ROW_VALUE_CONSTRUCTOR:
      return number(SQL_SRVC_VALUE_EXPRESSION | SQL_SRVC_NULL | SQL_SRVC_DEFAULT);
    case SQL_INSERT_STATEMENT:
      return number(SQL_IS_INSERT_LITERALS | SQL_IS_INSERT_SEARCHED | SQL_IS_SELECT_INTO);
    case SQL_SQL92_VALUE_EXPRESSIONS:
      return number(SQL_SVE_CASE | SQL_SVE_COALESCE | SQL_SVE_NULLIF);
    case SQL_TXN_ISOLATION_OPTION: return number(kTxnLevels);
    case SQL_GETDATA_EXTENSIONS:
      return number(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BLOCK | SQL_GD_BOUND);
    case SQL_POS_OPERATIONS: return number(kPosOperations);
    case SQL_SCROLL_CONCURRENCY:
      return number(SQL_SCCO_READ_ONLY | SQL_SCCO_LOCK | SQL_SCCO_OPT_VALUES);
    case SQL_BOOKMARK_PERSISTENCE:
      return number(SQL_BP_DELETE | SQL_BP_TRANSACTION | SQL_BP_SCROLL);
    case kOjCapabilities: return number(kOuterJoins);
    case SQL_AGGREGATE_FUNCTIONS: return number(kAggregates);
    case SQL_FETCH_DIRECTION: return number(kFetchDirections);
    case SQL_SQL92_STRING_FUNCTIONS: return number(kSql92Strings);
    case SQL_SQL92_PREDICATES: return number(kPredicates);
    case SQL_SQL92_GRANT: return number(kGrant);
    case SQL_SQL92_REVOKE: return number(kRevoke);
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1: return number(kForwardOnlyCa1);
    case SQL_STATIC_CURSOR_ATTRIBUTES1: return number(kStaticCa1);
    case SQL_KEYSET_CURSOR_ATTRIBUTES1: return number(kKeysetCa1);
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES1: return number(kDynamicCa1);
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2: return number(kForwardOnlyCa2);
    case SQL_STATIC_CURSOR_ATTRIBUTES2: return number(kStaticCa2);
    case SQL_KEYSET_CURSOR_ATTRIBUTES2: return number(kKeysetCa2);
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES2: return number(kDynamicCa2);
    case SQL_TIMEDATE_FUNCTIONS: return number(kTimeDateFunctions);
    case SQL_STRING_FUNCTIONS: return number(kStringFunctions);
    case SQL_NUMERIC_FUNCTIONS: return number(kNumericFunctions);
    // Sizes and counts.
    case SQL_MAX_COLUMNS_IN_INDEX:
    case SQL_MAX_USER_NAME_LEN: return number(16);
    case SQL_MAX_COLUMN_NAME_LEN:
    case SQL_MAX_SCHEMA_NAME_LEN:
    case SQL_MAX_PROCEDURE_NAME_LEN:
    case SQL_MAX_CATALOG_NAME_LEN:
    case SQL_MAX_TABLE_NAME_LEN: return number(64);
    case SQL_MAX_TABLES_IN_SELECT: return number(31);
    case SQL_MAX_CURSOR_NAME_LEN: return number(18);
    case SQL_MAX_COLUMNS_IN_TABLE: return number(4096);
    case SQL_MAX_ROW_SIZE: return number(8192);
    // Unlisted items up to 172 succeed with 0, which for many of them means no limit or nothing
    // supported in ODBC; asked for as text they give an empty string.
    default: return number(0);
  }
}

// An option id with its value kind cleared.
constexpr uint32_t any_kind(DRV_OptionId id) { return id & 0xF0FFFFFFu; }

// Finds the answer by group: the agent's own items, the connection attributes, then the SQLGetInfo
// items. Some cases can send a query or change the connection, so this is more than a plain read.
Answer conn_option(MysConn *c, DRV_OptionId id) {
  const uint32_t group = DRV_OPTION_GROUP(id);
  const uint32_t item = DRV_OPTION_ITEM(id);
  if (group == DRV_OPT_GROUP_AGENT) {
    // The class and group with either value kind: the answer is delivered
    // in the kind asked for.
    switch (id & 0xF0FFFFFFu) {
      case any_kind(DRV_OPT_DATABASE): return text(c->database ? c->database : "");
      case any_kind(DRV_OPT_FEATURE_WORD): return number(0x20078F);
      case any_kind(DRV_OPT_NEEDBIND):
      case any_kind(DRV_OPT_MORE_RESULTS):
      case any_kind(DRV_OPT_PARAM_ARRAYS): return number(1);
      case any_kind(DRV_OPT_DEFER_OUT_FETCH): return number(0);
      case any_kind(DRV_OPT_SCROLL): return number(1);
      case any_kind(DRV_OPT_NO_FOR_UPDATE): return number(0);
      // Asking has a side effect: it marks the connection as allowing dynamic cursors, as the
      // DRV_OPT_CAPS query below does too. A caller that only wants to look at the value still
      // changes the connection.
      case any_kind(DRV_OPT_DYN_MIXED): c->dyn_cursors_allowed = 1; return number(1);
      case any_kind(DRV_OPT_MAX_PARAMS): return number(255);
      case any_kind(DRV_OPT_HAS_V2DAE): return number(0);
      case any_kind(DRV_OPT_ROW_VERSIONS):
        return number(c->defaults.sensitivity == MYS_SENSITIVITY_HIGH ? 1 : 0);
      case any_kind(DRV_OPT_HAS_EXECUTE2): return number(1);
      case any_kind(DRV_OPT_CAPS):
        c->dyn_cursors_allowed = 1;
        return number(int32_t(mys_feature_mask(c)));
#ifdef UNICODE
      case any_kind(DRV_OPT_UNICODE_CLIENT): return number(c->unicode_client);
#endif
      case any_kind(DRV_OPT_CAPTEXT_FLAG14): return number(1);
      case any_kind(DRV_OPT_TP_KEEP): return number(0);
      case any_kind(DRV_OPT_TP_STOP): return number(1);
      case any_kind(DRV_OPT_CONN_HANDLE): return number(int32_t(c->handle));
      case any_kind(DRV_OPT_IN_TRANSACTION):
        // As the server's last answer told it (an explicit BEGIN, manual
        // commit after a statement, an XA branch); nothing is asked.
        return number(c->io && (c->io->flags & IOF_CONNECTED) &&
                              (c->io->server_status & SERVER_STATUS_IN_TRANS)
                          ? 1
                          : 0);
      default: return Answer();
    }
  }
  if (group == DRV_OPT_GROUP_ATTR) {
    switch (item) {
      case DRV_OPTION_ITEM(DRV_OPT_AUTOCOMMIT): return number(c->autocommit ? 1 : 0);
      case DRV_OPTION_ITEM(DRV_OPT_READONLY): return number(c->readonly_access ? 1 : 0);
      case DRV_OPTION_ITEM(DRV_OPT_TXN_ISOLATION): return read_number(session_isolation, c);
      default: return Answer();
    }
  }
  if (group == DRV_OPT_GROUP_INFO) return info_item(c, int(item));
  return Answer();
}

// The kind in id decides the form, not the kind of the answer. A mismatch is no error: an integer
// asked for as text gives an empty string, and a text asked for as an integer gives 0.
int32_t deliver(const Answer &a, DRV_OptionId id, void *buf, uint16_t size, uint16_t *len) {
  if (a.kind == K_NONE) return E_NOT_SUPPORTED;
  if (a.kind == K_ERROR) return a.value;
  const uint32_t kind = DRV_OPTION_KIND(id);
  if (kind == DRV_OPT_KIND_TEXT) {
    const char *t = a.kind == K_TEXT ? a.text.c_str() : "";
    size_t n = std::strlen(t);
    if (buf && size > 0) {
      // Cut to leave room for the terminator, and len reports the bytes written, not the full
      // length. For "MySQL" into 4 bytes, n goes from 5 to 3, buf gets "MyS" and len is 3, so len
      // alone does not show the cut.
      if (n >= size) n = size - 1;
      std::memcpy(buf, t, n);
      static_cast<char *>(buf)[n] = 0;
    } else {
      // Without a buffer the length is 0, so such a call does not tell how large a buffer is
      // needed.
      n = 0;
    }
    if (len) *len = uint16_t(n);
    return 0;
  }
  if (kind == DRV_OPT_KIND_INT) {
    int32_t v = a.kind == K_INT ? a.value : 0;
    // size is not looked at for integers: buf must have room for four bytes. It may have any
    // alignment, because the value is copied with memcpy.
    if (len) *len = 4;
    if (buf) std::memcpy(buf, &v, 4);
    return 0;
  }
  return E_NOT_SUPPORTED;
}

}  // namespace

// Passing null takes the cursor layer's answers away again, and info_item falls back to its
// constants. The release makes whatever the caller set up before registering visible to a thread
// that loads the pointer.
void DRV_RegisterCursorInfo(DRV_CursorInfoFn fn) {
  g_cursor_info.store(fn, std::memory_order_release);
}

// Builds ODBC's ##.##.#### form from up to three leading numbers and ignores the rest:
// "5.7.20-log" gives 05.07.0020, "1.8" gives 01.08.0000, and null gives 00.00.0000.
// "5.5.5-10.4.12-MariaDB" gives 10.04.0012, because the prefix is skipped when a digit follows it;
// "5.5.5-log" has no digit there and stays 05.05.0005.
std::string mys_odbc_version(const char *text) {
  const char *p = text ? text : "";
  while (*p == ' ') ++p;
  // "5.5.5-" stands in front of the real version of a MariaDB server.
  if (std::strncmp(p, "5.5.5-", 6) == 0 && p[6] >= '0' && p[6] <= '9') p += 6;
  long part[3] = {0, 0, 0};
  // The largest values that fit the output widths 2, 2 and 4, which keeps the result at 10
  // characters.
  const long limit[3] = {99, 99, 9999};
  for (int i = 0; i < 3; ++i) {
    if (*p < '0' || *p > '9') break;
    long v = 0;
    // Digits are still consumed after v has passed the limit, but no longer added, so a long
    // number can neither overflow nor leave digits behind for the next part. With limit 99,
    // "12345" stops at v = 123 and becomes 99.
    for (; *p >= '0' && *p <= '9'; ++p)
      if (v <= limit[i]) v = v * 10 + (*p - '0');
    part[i] = v > limit[i] ? limit[i] : v;
    if (*p != '.') break;
    ++p;
  }
  char out[16];
  std::snprintf(out, sizeof out, "%02ld.%02ld.%04ld", part[0], part[1], part[2]);
  return out;
}

// The mask is fixed except for the autocommit bit, which follows the connection's present state,
// so a copy kept by a caller goes stale when autocommit is switched.
uint32_t mys_feature_mask(const MysConn *c) {
  constexpr uint32_t kFeatures = DRV_CAP_NEEDBIND | DRV_CAP_MORE_RESULTS | DRV_CAP_PARAM_ARRAYS |
                                 DRV_CAP_SCROLL | DRV_CAP_DYN_MIXED | DRV_CAP_EXECUTE2 |
                                 DRV_CAP_DESCRIBE_EX | DRV_CAP_MAX_LENGTH | DRV_CAP_DTC;
  static_assert(kFeatures == 0x349F, "the agent's capabilities");
  return kFeatures | (c->autocommit ? uint32_t(DRV_CAP_AUTOCOMMIT) : 0u);
}

// The class in id chooses the table in which the handle is looked up, so the two must belong
// together. Most answers pass through deliver; the cursor view and the insert id are written to
// buf directly, whatever value kind id carries.
int32_t DRV_GetOption(DRV_Handle handle, DRV_OptionId id, void *buf, uint16_t size, uint16_t *len) {
  const uint32_t kind = DRV_OPTION_KIND(id);
  switch (DRV_OPTION_CLASS(id)) {
    case DRV_OPT_CLASS_ENV: {
      if (!htab_lookup(&mys_env_table, handle)) return E_INVALID_ARG;
      if (id != DRV_OPT_AGENT_TYPE) return E_NOT_SUPPORTED;
      mys_agent_type_asked = 1;
      return deliver(text("mysql5"), id, buf, size, len);
    }
    case DRV_OPT_CLASS_CONN: {
      MysConn *c = mys_conn_lookup(handle);
      if (!c) return E_INVALID_ARG;
      // Refused before conn_option runs, so that a query whose answer cannot be delivered neither
      // reaches the server nor sets dyn_cursors_allowed.
      if (kind != DRV_OPT_KIND_TEXT && kind != DRV_OPT_KIND_INT) return E_NOT_SUPPORTED;
      return deliver(conn_option(c, id), id, buf, size, len);
    }
    case DRV_OPT_CLASS_REQUEST: {
      void *req = htab_lookup(&mys_req_table, handle);
      if (!req) return E_INVALID_ARG;
      if (id == DRV_OPT_CURSOR_VIEW) {
        if (!buf || size < sizeof(ScsRequestView)) return E_INVALID_ARG;
        mys_req_cursor_view(static_cast<MysRequest *>(req), static_cast<ScsRequestView *>(buf));
        if (len) *len = uint16_t(sizeof(ScsRequestView));
        return 0;
      }
      if (id == DRV_OPT_INSERT_ID) {
        const io_conn *io = static_cast<MysRequest *>(req)->io;
        // The id has 64 bits and would not fit deliver's 32-bit integer, so it is copied directly
        // and the buffer must have room for eight bytes.
        if (!buf || size < sizeof(uint64_t) || !io) return E_INVALID_ARG;
        std::memcpy(buf, &io->insert_id, sizeof(uint64_t));
        if (len) *len = uint16_t(sizeof(uint64_t));
        return 0;
      }
      if (id == DRV_OPT_REQUEST_CONN) {
        const MysConn *c = static_cast<MysRequestHead *>(req)->conn;
        return c ? deliver(number(int32_t(c->handle)), id, buf, size, len) : E_INVALID_ARG;
      }
      if (kind != DRV_OPT_KIND_INT || !mys_request_get_option) return E_NOT_SUPPORTED;
      int32_t v = 0;
      int32_t rc = mys_request_get_option(req, id, &v);
      if (rc) return rc;
      return deliver(number(v), id, buf, size, len);
    }
    default: return E_NOT_SUPPORTED;
  }
}

int32_t DRV_SetOption(DRV_Handle handle, DRV_OptionId id, const void *value) {
  switch (DRV_OPTION_CLASS(id)) {
    case DRV_OPT_CLASS_ENV:
      return htab_lookup(&mys_env_table, handle) ? E_NOT_CAPABLE : E_INVALID_ARG;
    case DRV_OPT_CLASS_CONN: {
      MysConn *c = mys_conn_lookup(handle);
      if (!c) return E_INVALID_ARG;
      // Handled before the other ids because value is the name itself here, while the code below
      // reads a 32-bit integer from it.
      if (id == DRV_OPT_SET_DATABASE) {
        const char *name = static_cast<const char *>(value);
        if (!name) return E_INVALID_ARG;
        // A real name goes through mys_use_database, whose result is returned. An empty name sends
        // nothing to the server; it only clears the stored name, after which SQL_DATABASE_NAME
        // falls back to the USER variable.
        if (*name) return mys_use_database(c, name);
        std::free(c->database);
        c->database = strdup("");
        return 0;
      }
      if (!value) return E_INVALID_ARG;
      int32_t v;
      std::memcpy(&v, value, sizeof v);
      // Autocommit and isolation go through functions that can fail, and their result is handed to
      // the caller; the other options listed are only stored in the connection and return 0.
      switch (id) {
        case DRV_OPT_ODBC_VERSION: c->odbc_version = v; return 0;
        case DRV_OPT_V2DAE: c->agent_collects_dae = v; return 0;
        case DRV_OPT_EXECUTE2: c->multi_active = v; return 0;
        case DRV_OPT_AUTOCOMMIT:
          return mys_txn_control(c, v ? MYS_TXN_AUTOCOMMIT_ON : MYS_TXN_AUTOCOMMIT_OFF);
        case DRV_OPT_READONLY: c->readonly_access = v ? 1 : 0; return 0;
        case DRV_OPT_TXN_ISOLATION: return mys_set_isolation(c, v);
        default: return E_NOT_CAPABLE;
      }
    }
    case DRV_OPT_CLASS_REQUEST: {
      void *req = htab_lookup(&mys_req_table, handle);
      if (!req) return E_INVALID_ARG;
      if (!mys_request_set_option || !value) return E_NOT_CAPABLE;
      int32_t v;
      std::memcpy(&v, value, sizeof v);
      return mys_request_set_option(req, id, v);
    }
    default: return E_NOT_SUPPORTED;
  }
}
