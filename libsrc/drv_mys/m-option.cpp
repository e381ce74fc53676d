// The agent's answers to option and information queries (see m-option.h).
#include "drv_mys/m-option.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "drv_mys/m-conn.h"
#include "drv_mys/m-glob.h"
#include "drv_mys/myint.h"
#include "scrs/scs_layer.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/errcodes.h"

int mys_agent_type_asked = 0;
int32_t (*mys_request_get_option)(void *, DRV_OptionId, int32_t *) = nullptr;
int32_t (*mys_request_set_option)(void *, DRV_OptionId, int32_t) = nullptr;

namespace {

// The driver's own version (SQL_DRIVER_VER gives it in ODBC's form).
const char kDriverVersion[] = "1.8";

enum Kind { K_NONE, K_TEXT, K_INT, K_ERROR };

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
  if (rc == 0 && ds.column[0].indicators[0] != DS_NULL_IND) {
    DsLongCell cell = ds_long_get(ds_cell(&ds.column[0], 0));
    out->assign(static_cast<const char *>(cell.value), size_t(cell.length));
  } else if (rc == 0) {
    out->clear();
  }
  if (io_skip_result(c->io) != 0 && rc == 0) rc = E_GENERAL;  // the rest of the reply
  ds_release(&ds);
  return rc;
}

// The SQL_TXN_* mask of an isolation level as the server names it; 0 for
// any other text.
int32_t isolation_mask(const std::string &name) {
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
  if (c->isolation != MYS_ISOLATION_UNKNOWN) {
    *mask = c->isolation;
    return 0;
  }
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

// SQLGetInfo items (group 4 of the connection class).
Answer info_item(MysConn *c, int item) {
  if (item >= SQL_XOPEN_CLI_YEAR) {
    switch (item) {
      case SQL_XOPEN_CLI_YEAR: return text("");
      case SQL_CURSOR_SENSITIVITY: return number(0);
      case SQL_DESCRIBE_PARAMETER: return text("Y");
      case SQL_CATALOG_NAME: return text("N");
      case SQL_COLLATION_SEQ: return text("");
      case SQL_MAX_IDENTIFIER_LEN: return number(64);
      case SQL_ASYNC_MODE: return number(2);
      case SQL_MAX_ASYNC_CONCURRENT_STATEMENTS: return number(0);
      case kOjCapabilities201: return number(123);
      default: return Answer();
    }
  }
  if (item > SQL_INSERT_STATEMENT || item == SQL_DM_VER) return Answer();
  // Scrollable cursors and positioned operations: what the cursor library
  // offers.
  int32_t offered = 0;
  if (SCS_CursorInfo(item, c->defaults.sensitivity, &offered))
    return item == SQL_ROW_UPDATES ? text(offered ? "Y" : "N") : number(offered);
  switch (item) {
    case SQL_MAX_CONCURRENT_ACTIVITIES:
      return number(!c->multi_active || c->defaults.cursor_fetch ? 1 : 0);
    case SQL_DATABASE_NAME: {
      if (c->database && *c->database) return text(c->database);
      const char *user = std::getenv("USER");
      return text(user ? user : "");
    }
    case SQL_DBMS_NAME:
      return text(c->defaults.dbms_name && *c->defaults.dbms_name ? c->defaults.dbms_name
                                                                  : "MySQL");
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
    case SQL_SCHEMA_TERM: return text("Database");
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
  if (in(item, {SQL_CATALOG_NAME_SEPARATOR, SQL_CATALOG_TERM, SQL_KEYWORDS})) return text("");
  if (in(item, {SQL_ODBC_API_CONFORMANCE, SQL_ODBC_SAG_CLI_CONFORMANCE, SQL_ODBC_SQL_CONFORMANCE,
                SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CURSOR_ROLLBACK_BEHAVIOR, SQL_CONVERT_FUNCTIONS,
                SQL_NON_NULLABLE_COLUMNS, SQL_NULL_COLLATION, SQL_GROUP_BY, SQL_CATALOG_LOCATION,
                SQL_SQL_CONFORMANCE, SQL_CREATE_TABLE, SQL_DROP_TABLE,
                SQL_ODBC_INTERFACE_CONFORMANCE, SQL_PARAM_ARRAY_SELECTS}))
    return number(1);
  if (item == SQL_DEFAULT_TXN_ISOLATION) return read_number(default_isolation, c);
  if (in(item, {SQL_TXN_CAPABLE, SQL_CORRELATION_NAME, SQL_PARAM_ARRAY_ROW_COUNTS}))
    return number(2);
  if (in(item, {SQL_IDENTIFIER_CASE, SQL_ALTER_TABLE, SQL_QUOTED_IDENTIFIER_CASE, SQL_DDL_INDEX}))
    return number(3);
  if (in(item, {SQL_SYSTEM_FUNCTIONS, SQL_STATIC_SENSITIVITY, SQL_SQL92_DATETIME_FUNCTIONS,
                SQL_SQL92_ROW_VALUE_CONSTRUCTOR, SQL_INSERT_STATEMENT}))
    return number(7);
  if (in(item, {SQL_SCHEMA_USAGE, SQL_SQL92_VALUE_EXPRESSIONS})) return number(13);
  if (in(item, {SQL_TXN_ISOLATION_OPTION, SQL_GETDATA_EXTENSIONS})) return number(15);
  if (in(item, {SQL_MAX_COLUMNS_IN_INDEX, SQL_MAX_USER_NAME_LEN})) return number(16);
  if (in(item, {SQL_MAX_COLUMN_NAME_LEN, SQL_MAX_SCHEMA_NAME_LEN, SQL_MAX_PROCEDURE_NAME_LEN,
                SQL_MAX_CATALOG_NAME_LEN, SQL_MAX_TABLE_NAME_LEN}))
    return number(64);
  if (in(item, {SQL_POS_OPERATIONS, SQL_MAX_TABLES_IN_SELECT})) return number(31);
  if (in(item,
         {SQL_CONVERT_CHAR, SQL_CONVERT_DOUBLE, SQL_CONVERT_FLOAT, SQL_CONVERT_INTEGER,
          SQL_CONVERT_LONGVARCHAR, SQL_CONVERT_REAL, SQL_CONVERT_SMALLINT, SQL_CONVERT_VARCHAR}))
    return number(0xE003F9);
#ifdef UNICODE
  if (in(item, {SQL_CONVERT_WCHAR, SQL_CONVERT_WLONGVARCHAR, SQL_CONVERT_WVARCHAR}))
    return number(0xE003F9);
#else
  if (in(item, {SQL_CONVERT_WCHAR, SQL_CONVERT_WLONGVARCHAR, SQL_CONVERT_WVARCHAR}))
    return Answer();
#endif
  switch (item) {
    case SQL_MAX_CURSOR_NAME_LEN: return number(18);
    case SQL_SCROLL_CONCURRENCY: return number(11);
    case SQL_BOOKMARK_PERSISTENCE: return number(74);
    case kOjCapabilities: return number(123);
    case SQL_AGGREGATE_FUNCTIONS: return number(127);
    case SQL_FETCH_DIRECTION: return number(191);
    case SQL_SQL92_STRING_FUNCTIONS: return number(255);
    case SQL_STATIC_CURSOR_ATTRIBUTES1: return number(1615);
    case SQL_MAX_COLUMNS_IN_TABLE: return number(4096);
    case SQL_SQL92_PREDICATES: return number(6662);
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1: return number(7745);
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES1: return number(7749);
    case SQL_KEYSET_CURSOR_ATTRIBUTES1: return number(7759);
    case SQL_SQL92_GRANT: return number(8176);
    case SQL_MAX_ROW_SIZE: return number(8192);
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2: return number(20611);
    case SQL_STATIC_CURSOR_ATTRIBUTES2: return number(20619);
    case SQL_KEYSET_CURSOR_ATTRIBUTES2: return number(20715);
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES2: return number(24827);
    case SQL_SQL92_REVOKE: return number(32640);
    case SQL_TIMEDATE_FUNCTIONS: return number(0x1F9FFF);
    case SQL_STRING_FUNCTIONS: return number(0xFF7FFF);
    case SQL_NUMERIC_FUNCTIONS: return number(0xFFFFFF);
    default: return number(0);
  }
}

Answer conn_option(MysConn *c, DRV_OptionId id) {
  const uint32_t group = DRV_OPTION_GROUP(id);
  const uint32_t item = DRV_OPTION_ITEM(id);
  if (group == 1) {
    switch (id & 0xF0FFFFFFu) {
      case 0x2001000D: return text(c->database ? c->database : "");
      case 0x20010001: return number(0x20078F);
      case 0x20010002:
      case 0x20010003:
      case 0x20010004: return number(1);
      case 0x20010005: return number(0);
      case 0x20010006: return number(1);
      case 0x20010007: return number(0);
      case 0x20010008: c->dyn_cursors_allowed = 1; return number(1);
      case 0x20010009: return number(255);
      case 0x2001000A: return number(0);
      case 0x2001000B: return number(c->defaults.sensitivity == 1 ? 1 : 0);
      case 0x2001000E: return number(1);
      case 0x20010011: c->dyn_cursors_allowed = 1; return number(int32_t(mys_feature_mask(c)));
#ifdef UNICODE
      case 0x20010013: return number(c->unicode_client);
#endif
      case 0x20010014: return number(1);
      case 0x20010017: return number(0);
      case 0x20010018: return number(1);
      default: return Answer();
    }
  }
  if (group == 3) {
    switch (item) {
      case 0x0000: return number(c->autocommit ? 1 : 0);
      case 0x0001: return number(c->readonly_access ? 1 : 0);
      case 0x006C: return read_number(session_isolation, c);
      default: return Answer();
    }
  }
  if (group == 4) return info_item(c, int(item));
  return Answer();
}

int32_t deliver(const Answer &a, DRV_OptionId id, void *buf, uint16_t size, uint16_t *len) {
  if (a.kind == K_NONE) return E_NOT_SUPPORTED;
  if (a.kind == K_ERROR) return a.value;
  const uint32_t kind = DRV_OPTION_KIND(id);
  if (kind == 1) {
    const char *t = a.kind == K_TEXT ? a.text.c_str() : "";
    size_t n = std::strlen(t);
    if (buf && size > 0) {
      if (n >= size) n = size - 1;
      std::memcpy(buf, t, n);
      static_cast<char *>(buf)[n] = 0;
    } else {
      n = 0;
    }
    if (len) *len = uint16_t(n);
    return 0;
  }
  if (kind == 2) {
    int32_t v = a.kind == K_INT ? a.value : 0;
    if (len) *len = 4;
    if (buf) std::memcpy(buf, &v, 4);
    return 0;
  }
  return E_NOT_SUPPORTED;
}

}  // namespace

std::string mys_odbc_version(const char *text) {
  const char *p = text ? text : "";
  while (*p == ' ') ++p;
  // "5.5.5-" stands in front of the real version of a MariaDB server.
  if (std::strncmp(p, "5.5.5-", 6) == 0 && p[6] >= '0' && p[6] <= '9') p += 6;
  long part[3] = {0, 0, 0};
  const long limit[3] = {99, 99, 9999};
  for (int i = 0; i < 3; ++i) {
    if (*p < '0' || *p > '9') break;
    long v = 0;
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

uint32_t mys_feature_mask(const MysConn *c) { return 0x349Fu | (c->autocommit ? 0x100u : 0u); }

int32_t DRV_GetOption(DRV_Handle handle, DRV_OptionId id, void *buf, uint16_t size, uint16_t *len) {
  const uint32_t kind = DRV_OPTION_KIND(id);
  switch (DRV_OPTION_CLASS(id)) {
    case 1: {
      if (!htab_lookup(&mys_env_table, handle)) return E_INVALID_ARG;
      if (id != 0x11010000u) return E_NOT_SUPPORTED;
      mys_agent_type_asked = 1;
      return deliver(text("mysql5"), id, buf, size, len);
    }
    case 2: {
      MysConn *c = mys_conn_lookup(handle);
      if (!c) return E_INVALID_ARG;
      if (kind != 1 && kind != 2) return E_NOT_SUPPORTED;
      return deliver(conn_option(c, id), id, buf, size, len);
    }
    case 3: {
      void *req = htab_lookup(&mys_req_table, handle);
      if (!req) return E_INVALID_ARG;
      if (kind != 2 || !mys_request_get_option) return E_NOT_SUPPORTED;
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
    case 1: return htab_lookup(&mys_env_table, handle) ? E_NOT_CAPABLE : E_INVALID_ARG;
    case 2: {
      MysConn *c = mys_conn_lookup(handle);
      if (!c) return E_INVALID_ARG;
      if (id == 0x2103006Du) {
        const char *name = static_cast<const char *>(value);
        if (!name) return E_INVALID_ARG;
        if (*name) return mys_use_database(c, name);
        std::free(c->database);
        c->database = strdup("");
        return 0;
      }
      if (!value) return E_INVALID_ARG;
      int32_t v;
      std::memcpy(&v, value, sizeof v);
      switch (id) {
        case 0x2201000Cu: c->odbc_version = v; return 0;
        case 0x2201000Fu: c->v2dae = v; return 0;
        case 0x22010016u: c->multi_active = v; return 0;
        case 0x22030000u:
          return mys_txn_control(c, v ? MYS_TXN_AUTOCOMMIT_ON : MYS_TXN_AUTOCOMMIT_OFF);
        case 0x22030001u: c->readonly_access = v ? 1 : 0; return 0;
        case 0x2203006Cu: return mys_set_isolation(c, v);
        default: return E_NOT_CAPABLE;
      }
    }
    case 3: {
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
