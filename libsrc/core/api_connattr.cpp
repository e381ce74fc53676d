// Connection options and attributes. The ODBC 3 forms are filters in front
// of the ODBC 2 bodies. While the connection is open the agent decides on
// access mode, autocommit, isolation, the current catalog and the failover
// switch first; the connection keeps a value only once the agent took it.
#include "core/api_connattr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/api_stmtattr.h"
#include "core/dllmain.h"
#include "core/errors.h"
#include "platform/dtc.h"
#include "util/ansi.h"
#include "util/utf.h"
#include "xa/oti.h"
#include "xa/rd_dispenser.h"

namespace {

constexpr int kOptionChars = 256;  // ODBC 2 option strings, terminator included

// The driver's own connection options.
constexpr SQLUSMALLINT kAppNameOption = 1051;          // application name, sent at connect time
constexpr SQLUSMALLINT kFailoverHookOption = 1280;     // failover hook
constexpr SQLUSMALLINT kFailoverContextOption = 1281;  // its context

bool connected(const Conn *conn) { return conn->state == CONN_CONNECTED; }

SQLRETURN fail(Conn *conn, int32_t code) {
  conn->error = code;
  return SQL_ERROR;
}

// Hands an option to the agent; with_messages copies the agent's messages
// on failure. Returns the agent's code (0 accepted).
int32_t agent_set(Conn *conn, uint32_t id, const void *value, bool with_messages) {
  const DRV_OpTable *ops = DRV_OpsOrNull(&conn->optable);
  if (!AgentHas(ops, &DRV_OpTable::DRV_SetOption)) return E_NOT_CAPABLE;
  int32_t rc = AgentCall(ops, &DRV_OpTable::DRV_SetOption, conn->agent_conn, id, value);
  if (rc != 0 && with_messages) ConnGetServerErrors(conn, nullptr);
  return rc;
}

int32_t agent_set_int(Conn *conn, uint32_t id, int32_t v, bool with_messages) {
  return agent_set(conn, id, &v, with_messages);
}

int32_t agent_get(Conn *conn, uint32_t id, void *buf, uint16_t size) {
  uint16_t len = 0;
  return AgentCall(&conn->optable, &DRV_OpTable::DRV_GetOption, conn->agent_conn, id, buf, size,
                   &len);
}

bool is_passthrough_int(unsigned o) {
  switch (o) {
    case 1201:
    case 1202:
    case 1203:
    case 1204:
    case 1205:
    case 1206:
    case 1208:
    case 1210:
    case 1211:
    case 1213:
    case 1215:
    case 1216:
    case 1217:
    case 1218:
    case 1219:
    case 1252:
    case 1253:
    case 1255:
    case 1256:
    case 1257:
    case 1258:
    case 1259:
    case 1262: return true;
    default: return false;
  }
}
bool is_passthrough_text(unsigned o) { return o == 1212 || o == 1214 || o == 1254; }
bool is_stmt_option(unsigned o) { return o <= SQL_USE_BOOKMARKS && o != SQL_ASYNC_ENABLE; }

// A kept copy of an application text: ANSI, from UTF-16 for 'W'.
char *kept_copy(const void *text, char form) {
  if (!text) return nullptr;
  if (form == 'W') return wide_to_ansi_dup(static_cast<const SQLWCHAR *>(text));
  return strdup(static_cast<const char *>(text));
}

// The text the agent gets: UTF-8 from UTF-16 for 'W', else as given. *owned
// is set when the caller frees the result.
const char *agent_text(const void *text, char form, char **owned) {
  *owned = nullptr;
  if (!text) return nullptr;
  if (form == 'W') {
    *owned = wide_to_utf8_ndup(static_cast<const SQLWCHAR *>(text), SQL_NTS);
    return *owned;
  }
  return static_cast<const char *>(text);
}

// Writes a kept ANSI text as an ODBC 2 option string (256 characters with
// the terminator).
void put_kept_text(const char *text, SQLPOINTER value, char form) {
  if (!value) return;
  char cut[kOptionChars];
  std::snprintf(cut, sizeof cut, "%s", text ? text : "");
  if (form == 'W') {
    ansi_to_wide_copy(static_cast<SQLWCHAR *>(value), cut);
  } else {
    std::memcpy(value, cut, std::strlen(cut) + 1);
  }
}

// Writes an agent text (UTF-8 in the Unicode build) as an option string.
void put_agent_text(const char *text, SQLPOINTER value, char form) {
  if (!value) return;
  if (form == 'W') {
    utf8_to_wide_copy(static_cast<SQLWCHAR *>(value), text);
  } else {
    std::memcpy(value, text, std::strlen(text) + 1);
  }
}

void put32(SQLPOINTER value, uint32_t v) {
  if (value) std::memcpy(value, &v, sizeof v);
}

SQLRETURN set_current_catalog(Conn *conn, const void *text, char form) {
  if (!connected(conn)) return SQL_SUCCESS;
  for (Stmt *s = conn->stmts; s; s = s->next)
    if (s->flags & STMT_RESULT_OPEN) return fail(conn, E_CURSOR_STATE);
  if (!text) return fail(conn, E_INVALID_ARG);
  char *owned;
  const char *name = agent_text(text, form, &owned);
  if (!name) return fail(conn, E_NO_MEMORY);
  int32_t rc = agent_set(conn, DRV_OPT_SET_DATABASE, name, true);
  std::free(owned);
  if (rc != 0) return fail(conn, rc);
  char *copy = kept_copy(text, form);
  if (!copy) return fail(conn, E_NO_MEMORY);
  std::free(conn->cn_dbpath);
  conn->cn_dbpath = copy;
  return SQL_SUCCESS;
}

SQLRETURN enlist_in_dtc(Conn *conn, SQLULEN value) {
  if (!conn->envr || conn->envr->odbc_version < int32_t(SQL_OV_ODBC3) || !conn->cn_hasDTC)
    return fail(conn, E_NOT_SUPPORTED);
  if (!connected(conn)) return fail(conn, E_CONN_NOT_OPEN);
  if (value == SQL_DTC_DONE) {
    if (!conn->DtcEnlisted) return fail(conn, E_INVALID_TXN_STATE);
    ConnDropDispenser(conn);
    return SQL_SUCCESS;
  }
  ITransaction *transaction = reinterpret_cast<ITransaction *>(value);
  if (conn->DtcEnlisted && RD_InProgress(conn->DtcDispenser)) {
    // The branch of the current transaction runs: the same transaction
    // changes nothing, another one is refused (not reported as done). Once
    // the branch has finished, even the same pointer is a new enlistment:
    // a finished transaction's object may have been freed and its address
    // reused by the next one.
    if (RD_SameTransaction(conn->DtcDispenser, transaction)) return SQL_SUCCESS;
    return fail(conn, E_INVALID_TXN_STATE);
  }
  if (OTI_Initialize() != 0) return fail(conn, E_DTC_ENLIST);
  // The dispenser of an earlier transaction goes first; while the
  // coordinator still holds it, the connection cannot take another.
  if (ConnDropDispenser(conn) > 0) return fail(conn, E_INVALID_TXN_STATE);
  std::string open = RD_OpenString(conn->dsn, conn->uid, conn->pwd);
  void *d = RD_Create(transaction, conn->agent_env, conn->agent_conn, &conn->optable,
                      &conn->ConnXaLock, conn->call_lock, open.c_str());
  std::fill(open.begin(), open.end(), '\0');  // it holds the password
  if (!d) return fail(conn, E_DTC_ENLIST);
  if (RD_RMConnect(d) != 0 || RD_RMEnlist(d) != 0) {
    conn->DtcDispenser = d;
    conn->DtcEnlisted = 1;
    ConnDropDispenser(conn);
    return fail(conn, E_DTC_ENLIST);
  }
  conn->DtcDispenser = d;
  conn->DtcEnlisted = 1;
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN ConnSetStmtDefault(Conn *conn, SQLUSMALLINT option, SQLULEN value) {
  SCS &d = conn->cursor_defaults;
  bool lowered = false;
  if (StmtOptionValue(option, &value, &lowered) != 0) return fail(conn, E_BAD_ATTR_VALUE);
  const int32_t v32 = int32_t(value);
  switch (option) {
    case SQL_QUERY_TIMEOUT: conn->def_query_timeout = v32; break;
    case SQL_MAX_ROWS: conn->def_max_rows = int64_t(value); break;
    case SQL_NOSCAN: conn->def_noscan = v32; break;
    case SQL_MAX_LENGTH: conn->def_max_length = int64_t(value); break;
    case SQL_BIND_TYPE: conn->def_bind_type = v32; break;
    case SQL_CURSOR_TYPE: d.cursor_type = v32; break;
    case SQL_CONCURRENCY: d.concurrency = v32; break;
    case SQL_KEYSET_SIZE: d.keyset_size = v32; break;
    case SQL_ROWSET_SIZE: d.rowset_size = v32; break;
    case SQL_SIMULATE_CURSOR: d.simulate_cursor = v32; break;
    case SQL_RETRIEVE_DATA: d.retrieve_data = v32; break;
    case SQL_USE_BOOKMARKS: d.use_bookmarks = v32; break;
    default: return fail(conn, E_BAD_OPTION);
  }
  for (Stmt *s = conn->stmts; s; s = s->next) {
    SQLRETURN rc = StmtSetOption(s, option, value);
    if (rc != SQL_SUCCESS) {
      if (rc == SQL_ERROR) conn->error = s->error;
      return rc;
    }
  }
  if (lowered) {
    conn->error = E_OPTION_CHANGED;
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

SQLRETURN API_SetConnectOption(Conn *conn, SQLUSMALLINT option, SQLULEN value, char form) {
  const bool odbc3 = conn->envr && conn->envr->odbc_version >= int32_t(SQL_OV_ODBC3);
  const void *ptr = reinterpret_cast<const void *>(value);
  // A text no UTF-8 can carry (a surrogate that is not half of a pair) is
  // refused as the W entry points refuse theirs.
  if (form == 'W' && ptr &&
      (option == SQL_TRANSLATE_DLL || option == SQL_CURRENT_QUALIFIER || option == kAppNameOption ||
       is_passthrough_text(option)) &&
      !wide_well_formed(static_cast<const SQLWCHAR *>(ptr), -1))
    return fail(conn, E_CAST_VALUE);
  if (is_stmt_option(option)) {
    if (odbc3) return fail(conn, E_NOT_SUPPORTED);
    return ConnSetStmtDefault(conn, option, value);
  }
  switch (option) {
    case SQL_ASYNC_ENABLE:
      if (odbc3) return fail(conn, E_NOT_SUPPORTED);
      conn->flags =
          uint16_t(value ? conn->flags | CONN_ASYNC_ENABLE : conn->flags & ~CONN_ASYNC_ENABLE);
      return SQL_SUCCESS;
    case SQL_ACCESS_MODE: {
      if (connected(conn)) {
        int32_t rc = agent_set_int(conn, DRV_OPT_READONLY, value != 0, true);
        if (rc != 0) return fail(conn, rc);
      }
      if (value == SQL_MODE_READ_ONLY) conn->flags |= CONN_READONLY;
      if (value == SQL_MODE_READ_WRITE) conn->flags &= uint16_t(~CONN_READONLY);
      return SQL_SUCCESS;
    }
    case SQL_AUTOCOMMIT: {
      if (connected(conn)) {
        int32_t rc = agent_set_int(conn, DRV_OPT_AUTOCOMMIT, value != 0, true);
        if (rc == E_OPTION_CHANGED) {
          // The agent kept another mode (a data source without
          // transactions stays in autocommit mode): the one it keeps.
          int32_t kept = 1;
          agent_get(conn, DRV_OPT_AUTOCOMMIT, &kept, sizeof kept);
          conn->flags =
              uint16_t(kept ? conn->flags | CONN_AUTOCOMMIT : conn->flags & ~CONN_AUTOCOMMIT);
          conn->flags |= CONN_AUTOCOMMIT_SET;
          conn->error = E_OPTION_CHANGED;
          return SQL_SUCCESS_WITH_INFO;
        }
        if (rc != 0) return fail(conn, rc);
      }
      conn->flags =
          uint16_t(value ? conn->flags | CONN_AUTOCOMMIT : conn->flags & ~CONN_AUTOCOMMIT);
      conn->flags |= CONN_AUTOCOMMIT_SET;
      return SQL_SUCCESS;
    }
    case SQL_LOGIN_TIMEOUT: conn->login_timeout = int32_t(value); return SQL_SUCCESS;
    case SQL_OPT_TRACE:
    case SQL_OPT_TRACEFILE:
    case SQL_PACKET_SIZE: return SQL_SUCCESS;
    case SQL_TRANSLATE_DLL: {
      char *copy = kept_copy(ptr, form);
      if (ptr && !copy) return fail(conn, E_NO_MEMORY);
      std::free(conn->translate_lib);
      conn->translate_lib = copy;
      return SQL_SUCCESS;
    }
    case SQL_TRANSLATE_OPTION: conn->translate_option = int32_t(value); return SQL_SUCCESS;
    case SQL_TXN_ISOLATION: {
      if (connected(conn)) {
        int32_t rc = agent_set_int(conn, DRV_OPT_TXN_ISOLATION, int32_t(value), true);
        if (rc != 0) return fail(conn, rc);
      }
      conn->isolation = int32_t(value);
      return SQL_SUCCESS;
    }
    case SQL_CURRENT_QUALIFIER: return set_current_catalog(conn, ptr, form);
    case SQL_QUIET_MODE: MessageOwnerWindow = reinterpret_cast<HWND>(value); return SQL_SUCCESS;
    case kAppNameOption: {
      if (connected(conn)) return fail(conn, E_SEQUENCE);
      char *copy = kept_copy(ptr, form);
      if (ptr && !copy) return fail(conn, E_NO_MEMORY);
      std::free(conn->app_name);
      conn->app_name = copy;
      return SQL_SUCCESS;
    }
    case SQL_ATTR_ENLIST_IN_DTC: return enlist_in_dtc(conn, value);
    case kFailoverHookOption:
    case kFailoverContextOption: {
      if (!connected(conn)) return fail(conn, E_SEQUENCE);
      if (!conn->cn_hasFailover) return fail(conn, E_NOT_CAPABLE);
      if (option == kFailoverContextOption) {
        conn->failover_context = reinterpret_cast<void *>(value);
        return SQL_SUCCESS;
      }
      int32_t rc = agent_set_int(conn, DRV_OPT_FAILOVER, value != 0, true);
      if (rc != 0) return fail(conn, rc);
      conn->failover_hook = reinterpret_cast<FailoverHook>(value);
      return SQL_SUCCESS;
    }
    default: break;
  }
  if (is_passthrough_int(option)) {
    if (!connected(conn)) return SQL_SUCCESS;
    int32_t rc = agent_set_int(conn, DRV_OPT_CONN_ATTR + option, int32_t(value), false);
    if (rc == E_NOT_CAPABLE) rc = E_BAD_OPTION;
    return rc ? fail(conn, rc) : SQL_SUCCESS;
  }
  if (is_passthrough_text(option)) {
    if (!connected(conn)) return SQL_SUCCESS;
    char *owned;
    const char *text = agent_text(ptr, form, &owned);
    if (ptr && !text) return fail(conn, E_NO_MEMORY);
    int32_t rc = agent_set(conn, DRV_OPT_CONN_TEXT + option, text, true);
    std::free(owned);
    if (rc == E_NOT_CAPABLE) rc = E_BAD_OPTION;
    return rc ? fail(conn, rc) : SQL_SUCCESS;
  }
  return fail(conn, E_BAD_OPTION);
}

SQLRETURN API_GetConnectOption(Conn *conn, SQLUSMALLINT option, SQLPOINTER value, char form) {
  switch (option) {
    case SQL_ASYNC_ENABLE:
      put32(value, (conn->flags & CONN_ASYNC_ENABLE) ? SQL_ASYNC_ENABLE_ON : SQL_ASYNC_ENABLE_OFF);
      return SQL_SUCCESS;
    case SQL_ACCESS_MODE:
      put32(value, (conn->flags & CONN_READONLY) ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE);
      return SQL_SUCCESS;
    case SQL_AUTOCOMMIT:
      put32(value, (conn->flags & CONN_AUTOCOMMIT) ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF);
      return SQL_SUCCESS;
    case SQL_LOGIN_TIMEOUT: put32(value, uint32_t(conn->login_timeout)); return SQL_SUCCESS;
    case SQL_OPT_TRACE: put32(value, SQL_OPT_TRACE_OFF); return SQL_SUCCESS;
    case SQL_OPT_TRACEFILE: put_kept_text("", value, form); return SQL_SUCCESS;
    case SQL_TRANSLATE_DLL:
      if (!conn->translate_lib) return SQL_NO_DATA;
      put_kept_text(conn->translate_lib, value, form);
      return SQL_SUCCESS;
    case SQL_TRANSLATE_OPTION: put32(value, uint32_t(conn->translate_option)); return SQL_SUCCESS;
    case SQL_TXN_ISOLATION: {
      // Not set by the application: the session's level, which the agent
      // reads from the server once.
      int32_t iso = conn->isolation;
      if (iso == 0 && connected(conn)) {
        int32_t rc = agent_get(conn, DRV_OPT_TXN_ISOLATION, &iso, sizeof iso);
        if (rc != 0) {
          ConnGetServerErrors(conn, nullptr);
          return fail(conn, rc == E_NOT_SUPPORTED ? E_BAD_OPTION : rc);
        }
      }
      put32(value, uint32_t(iso));
      return SQL_SUCCESS;
    }
    case SQL_CURRENT_QUALIFIER: {
      if (!connected(conn) || !conn->agent_conn) {
        put_kept_text("", value, form);
        return SQL_SUCCESS;
      }
      char buf[kOptionChars + 1] = {0};
      int32_t rc = agent_get(conn, DRV_OPT_DATABASE, buf, kOptionChars);
      if (rc != 0) return fail(conn, rc == E_NOT_SUPPORTED ? E_BAD_OPTION : rc);
      buf[kOptionChars - 1] = 0;
      put_agent_text(buf, value, form);
      return SQL_SUCCESS;
    }
    case SQL_ODBC_CURSORS: put32(value, SQL_CUR_USE_IF_NEEDED); return SQL_SUCCESS;
    case SQL_QUIET_MODE:
      if (value) {
        HWND w = MessageOwnerWindow == kNoOwnerWindow ? nullptr : MessageOwnerWindow;
        std::memcpy(value, &w, sizeof w);
      }
      return SQL_SUCCESS;
    case SQL_PACKET_SIZE: put32(value, 4096); return SQL_SUCCESS;
    default: break;
  }
  if (is_passthrough_int(option) || is_passthrough_text(option)) {
    if (!connected(conn)) return SQL_SUCCESS;
    const bool text = is_passthrough_text(option);
    char buf[kOptionChars + 1] = {0};
    int32_t rc =
        agent_get(conn, (text ? uint32_t(DRV_OPT_CONN_TEXT) : uint32_t(DRV_OPT_CONN_ATTR)) + option,
                  buf, text ? kOptionChars : 4);
    if (rc != 0) return fail(conn, rc == E_NOT_SUPPORTED ? E_BAD_OPTION : rc);
    if (text) {
      buf[kOptionChars - 1] = 0;
      put_agent_text(buf, value, form);
    } else if (value) {
      std::memcpy(value, buf, 4);
    }
    return SQL_SUCCESS;
  }
  return fail(conn, E_BAD_OPTION);
}

SQLRETURN API_SetConnectAttr(Conn *conn, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER len,
                             char form) {
  const SQLULEN v = reinterpret_cast<SQLULEN>(value);
  switch (attr) {
    case SQL_ATTR_ASYNC_ENABLE:
      conn->AsyncDefault = int32_t(v);
      for (Stmt *s = conn->stmts; s; s = s->next) s->async = conn->AsyncDefault;
      return SQL_SUCCESS;
    case SQL_ATTR_CURRENT_CATALOG: {
      if (len == SQL_NTS || !value)
        return API_SetConnectOption(conn, SQL_CURRENT_QUALIFIER, v, form);
      if (len < 0) return fail(conn, E_INVALID_LENGTH);
      // A counted text: a terminated copy for the call's length.
      if (form == 'W') {
        size_t units = size_t(len) / 2;
        SQLWCHAR *copy = static_cast<SQLWCHAR *>(std::calloc(units + 1, sizeof(SQLWCHAR)));
        if (!copy) return fail(conn, E_NO_MEMORY);
        std::memcpy(copy, value, units * sizeof(SQLWCHAR));
        SQLRETURN rc = API_SetConnectOption(conn, SQL_CURRENT_QUALIFIER,
                                            reinterpret_cast<SQLULEN>(copy), form);
        std::free(copy);
        return rc;
      }
      char *copy = static_cast<char *>(std::calloc(size_t(len) + 1, 1));
      if (!copy) return fail(conn, E_NO_MEMORY);
      std::memcpy(copy, value, size_t(len));
      SQLRETURN rc =
          API_SetConnectOption(conn, SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(copy), form);
      std::free(copy);
      return rc;
    }
    case SQL_ATTR_CONNECTION_TIMEOUT:
      // Requests wait for the server without a time limit: any other value
      // is replaced by 0 with 01S02, as ODBC asks of a value a driver cannot
      // keep (applications such as pyodbc set it along with their query
      // timeout and give up on an error).
      if (v == 0) return SQL_SUCCESS;
      conn->error = E_OPTION_CHANGED;
      return SQL_SUCCESS_WITH_INFO;
    case SQL_ATTR_METADATA_ID:
      // The statements' attribute: for the connection's statements and
      // those allocated later.
      if (v != SQL_FALSE && v != SQL_TRUE) return fail(conn, E_BAD_ATTR_VALUE);
      conn->metadata_id = int32_t(v);
      for (Stmt *s = conn->stmts; s; s = s->next) s->metadata_id = conn->metadata_id;
      return SQL_SUCCESS;
    case SQL_ATTR_AUTO_IPD: return fail(conn, E_NOT_SUPPORTED);
    default: break;
  }
  // The ODBC 2 statement and connection options under their ODBC 3
  // numbers, less the ones answered above or never set on a connection.
  const bool forwarded =
      (attr >= SQL_QUERY_TIMEOUT && attr <= SQL_ROW_NUMBER && attr != SQL_ASYNC_ENABLE &&
       attr != SQL_ROWSET_SIZE && attr != SQL_GET_BOOKMARK) ||
      (attr >= SQL_ACCESS_MODE && attr <= SQL_PACKET_SIZE && attr != SQL_CURRENT_QUALIFIER) ||
      attr == kAppNameOption || attr == SQL_ATTR_ENLIST_IN_DTC || attr == kFailoverHookOption ||
      attr == kFailoverContextOption;
  if (forwarded) return API_SetConnectOption(conn, SQLUSMALLINT(attr), v, form);
  return fail(conn, E_BAD_OPTION);
}

SQLRETURN API_GetConnectAttr(Conn *conn, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER buflen,
                             SQLINTEGER *len, char form) {
  switch (attr) {
    case SQL_QUERY_TIMEOUT:  // the statements' default, ODBC 2 applications only
      if (conn->envr && conn->envr->odbc_version >= int32_t(SQL_OV_ODBC3))
        return fail(conn, E_NOT_SUPPORTED);
      put32(value, uint32_t(conn->def_query_timeout));
      return SQL_SUCCESS;
    case SQL_ATTR_ASYNC_ENABLE: {
      if (value) {
        SQLULEN a = SQLULEN(uint32_t(conn->AsyncDefault));
        std::memcpy(value, &a, sizeof a);
      }
      return SQL_SUCCESS;
    }
    case SQL_ATTR_CONNECTION_DEAD:
    case SQL_ATTR_AUTO_IPD:
    case SQL_ATTR_CONNECTION_TIMEOUT: put32(value, 0); return SQL_SUCCESS;
    case SQL_ATTR_METADATA_ID: put32(value, uint32_t(conn->metadata_id)); return SQL_SUCCESS;
    case SQL_ATTR_QUIET_MODE: {
      // A window handle: pointer-sized.
      return API_GetConnectOption(conn, SQLUSMALLINT(attr), value, form);
    }
    case SQL_ATTR_ACCESS_MODE:
    case SQL_ATTR_AUTOCOMMIT:
    case SQL_ATTR_LOGIN_TIMEOUT:
    case SQL_ATTR_TRACE:
    case SQL_ATTR_TRANSLATE_OPTION:
    case SQL_ATTR_TXN_ISOLATION:
    case SQL_ATTR_ODBC_CURSORS:
    case SQL_ATTR_PACKET_SIZE: return API_GetConnectOption(conn, SQLUSMALLINT(attr), value, form);
    case SQL_ATTR_TRACEFILE:
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_CURRENT_CATALOG: {
      if (buflen < 0 && value) return fail(conn, E_INVALID_LENGTH);
      SQLWCHAR wide[kOptionChars + 1] = {0};
      char narrow[kOptionChars + 1] = {0};
      void *tmp = form == 'W' ? static_cast<void *>(wide) : static_cast<void *>(narrow);
      SQLRETURN rc = API_GetConnectOption(conn, SQLUSMALLINT(attr), tmp, form);
      if (rc != SQL_SUCCESS) return rc;
      size_t units = form == 'W' ? wide_len(wide) : std::strlen(narrow);
      size_t unit_size = form == 'W' ? sizeof(SQLWCHAR) : 1;
      bool cut = false;
      if (value) {
        size_t room = size_t(buflen) / unit_size;  // characters, terminator included
        if (room >= 1) {
          size_t n = units < room ? units : room - 1;
          std::memcpy(value, tmp, n * unit_size);
          std::memset(static_cast<char *>(value) + n * unit_size, 0, unit_size);
          cut = n < units;
        } else {
          cut = units > 0;  // nothing written, the full length still reported
        }
      }
      if (len && *len != SQL_NTS) *len = SQLINTEGER(units * unit_size);
      if (cut) {
        conn->error = E_TRUNCATED;
        return SQL_SUCCESS_WITH_INFO;
      }
      return SQL_SUCCESS;
    }
    default: return fail(conn, E_BAD_OPTION);
  }
}
