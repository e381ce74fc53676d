// Connect, DriverConnect, Disconnect and the transaction calls (see
// api_connect.h).
#include "core/api_connect.h"

#include <cstring>
#include <string>

#include "core/connopen.h"
#include "core/errors.h"
#include "core/stmt.h"
#include "core/trace.h"
#include "drv_mys/drv_optable.h"
#include "drv_mys/m-connopt.h"
#include "drv_mys/m-connstr.h"

namespace {

// A text argument of SQLConnect: null is empty; SQL_NTS up to the
// terminator.
std::string arg_text(const SQLCHAR *text, SQLSMALLINT len) {
  // ConnectStringOf leaves an empty user or password out, so for those two a null argument means
  // the data source's own value.
  if (!text) return "";
  const char *p = reinterpret_cast<const char *>(text);
  if (len == SQL_NTS) return p;
  // The stated length is an upper bound: 8 over the text "abc" still gives "abc". API_Connect has
  // refused negative lengths other than SQL_NTS by now, so the cast cannot produce a huge count.
  return std::string(p, strnlen(p, size_t(len)));
}

void wipe(std::string &s) {
  if (!s.empty()) std::memset(&s[0], 0, s.size());
}

// The connect step's open hook: the connection takes the settings read
// from the connect string and the data source, then opens.
bool store_and_open(DrvConnectRecord *rec, char mode) {
  Conn *conn = static_cast<Conn *>(rec->conn);
  // Done before the assignments, which overwrite the connection's string pointers.
  ConnFreeStrings(conn);
  conn->cn_dbpath = rec->dbpath;
  conn->uid = rec->uid;
  conn->pwd = rec->pwd;
  conn->cn_dbopts = rec->dbopts;
  conn->dsn = rec->dsn;
  if (rec->app_name) conn->app_name = rec->app_name;
  // Ownership has moved to the connection; with the record's pointers null, nothing can release
  // the same strings through the record.
  rec->dbpath = rec->uid = rec->pwd = rec->dbopts = rec->dsn = rec->app_name = nullptr;
  // Settings of an earlier connect are cleared first, so the record alone decides them. Flags
  // outside the mask keep their values.
  conn->flags =
      uint16_t(conn->flags & ~(0x1 | CONN_ASYNC_ENABLE | 0x10 | CONN_READONLY | CONN_WANT_EXECUTE2 |
                               CONN_INCLUDE_VIEWS | CONN_INCLUDE_ALL));
  if (rec->readonly) conn->flags |= CONN_READONLY;
  if (rec->want_execute2) conn->flags |= CONN_WANT_EXECUTE2;
  if (rec->include_views) conn->flags |= CONN_INCLUDE_VIEWS;
  if (rec->include_all) conn->flags |= CONN_INCLUDE_ALL;
  conn->cn_fetchSize = rec->fetch_size;
  ConnOpen(conn, mode);
  // The result is read from the state, so the hook reports success just when ConnOpen left the
  // connection in CONN_CONNECTED.
  return conn->state == CONN_CONNECTED;
}

}  // namespace

std::string ConnectStringOf(const std::string &dsn, const std::string &user,
                            const std::string &password) {
  std::string cs;
  // DSN goes in even when the name is empty, unlike the two keywords below.
  connstr_append(cs, "DSN", dsn.c_str());
  if (!user.empty()) connstr_append(cs, "UID", user.c_str());
  if (!password.empty()) connstr_append(cs, "PWD", password.c_str());
  return cs;
}

// Checks the arguments, describes the connection in a DrvConnectRecord and lets drv_connect_opts
// do the work; that step opens the connection through the store_and_open hook.
SQLRETURN API_DriverConnect(Conn *conn, SQLHWND window, SQLCHAR *in, SQLSMALLINT in_len,
                            SQLCHAR *out, SQLSMALLINT out_size, SQLSMALLINT *out_len,
                            SQLUSMALLINT completion, char mode) {
  if (in_len < 0 && in_len != SQL_NTS) {
    conn->error = E_INVALID_LENGTH;
    return SQL_ERROR;
  }
  if (out_size < 0) {
    conn->error = E_INVALID_LENGTH;
    return SQL_ERROR;
  }
  if (completion != SQL_DRIVER_NOPROMPT && completion != SQL_DRIVER_COMPLETE &&
      completion != SQL_DRIVER_PROMPT && completion != SQL_DRIVER_COMPLETE_REQUIRED) {
    conn->error = E_BAD_COMPLETION;
    return SQL_ERROR;
  }
  // Value initialisation matters: message and error are tested after the call, and must read as
  // unset unless the call fills them.
  DrvConnectRecord rec{};
  rec.conn = conn;
  rec.connected = conn->state == CONN_CONNECTED;
  rec.autocommit_set = (conn->flags & CONN_AUTOCOMMIT_SET) != 0;
  rec.autocommit = (conn->flags & CONN_AUTOCOMMIT) != 0;
  rec.has_app_name = conn->app_name != nullptr;
  rec.open = store_and_open;
  // The lock covers the connect and the transfer of its message and error. There is no return
  // before LeaveCriticalSection, and one added here would leave the lock held.
  EnterCriticalSection(&ConnectLock);
  int rc = drv_connect_opts(&rec, window, reinterpret_cast<const char *>(in), in_len,
                            reinterpret_cast<char *>(out), out_size, out_len, completion, mode);
  if (rec.message) ConnPushMsg(conn, rec.message, 0);
  // A zero leaves in place whatever error the open step has put on the connection.
  if (rec.error) conn->error = rec.error;
  LeaveCriticalSection(&ConnectLock);
  return SQLRETURN(rc);
}

SQLRETURN API_Connect(Conn *conn, SQLCHAR *dsn, SQLSMALLINT dsn_len, SQLCHAR *user,
                      SQLSMALLINT user_len, SQLCHAR *password, SQLSMALLINT password_len,
                      char mode) {
  if (conn->state == CONN_CONNECTED) {
    conn->error = E_CONN_IN_USE;
    return SQL_ERROR;
  }
  // The three lengths are checked before any text is read, because arg_text relies on it.
  for (SQLSMALLINT l : {dsn_len, user_len, password_len}) {
    if (l < 0 && l != SQL_NTS) {
      conn->error = E_INVALID_LENGTH;
      return SQL_ERROR;
    }
  }
  std::string d = arg_text(dsn, dsn_len), u = arg_text(user, user_len);
  std::string p = arg_text(password, password_len);
  std::string cs = ConnectStringOf(d, u, p);
  if (TraceLevel) TraceLog("DSN=%s;UID=%s;PWD=***", d.c_str(), u.c_str());
  wipe(p);
  SQLCHAR buf[4096];
  SQLSMALLINT len = 0;
  // There is no window to prompt in, so the connect must succeed from the string alone. cs is
  // terminated, which makes SQL_NTS valid.
  SQLRETURN rc = API_DriverConnect(conn, nullptr, reinterpret_cast<SQLCHAR *>(&cs[0]), SQL_NTS, buf,
                                   SQLSMALLINT(sizeof buf), &len, SQL_DRIVER_NOPROMPT, mode);
  wipe(cs);
  std::memset(buf, 0, sizeof buf);
  // The out string is not the application's business here.
  if (rc == SQL_SUCCESS_WITH_INFO && conn->error == E_TRUNCATED) {
    // Just the cut out string is forgiven; other warnings still return SQL_SUCCESS_WITH_INFO.
    conn->error = 0;
    rc = SQL_SUCCESS;
  }
  return rc;
}

SQLRETURN API_Disconnect(Conn *conn) {
  if (conn->state != CONN_CONNECTED) {
    conn->error = E_CONN_NOT_OPEN;
    return SQL_ERROR;
  }
  int32_t rc = ConnClose(conn);
  if (rc != 0) {
    conn->error = rc;
    return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

SQLRETURN ConnTransact(Conn *conn, int type) {
  if (TraceLevel) TraceLog("%s", type == SQL_COMMIT ? "[Commit]" : "[Rollback]");
  if (conn->state != CONN_CONNECTED) {
    conn->error = E_CONN_NOT_OPEN;
    return SQL_ERROR;
  }
  // The state is tested first, so a closed connection reports E_CONN_NOT_OPEN even for a bad type.
  if (type != SQL_COMMIT && type != SQL_ROLLBACK) {
    conn->error = E_BAD_TXN_OP;
    return SQL_ERROR;
  }
  // Commit and rollback differ just in the table entry chosen here; the call and its error
  // handling are shared.
  const auto slot = type == SQL_COMMIT ? &DRV_OpTable::DRV_Commit : &DRV_OpTable::DRV_Rollback;
  int32_t rc = AgentCall(&conn->optable, slot, conn->agent_conn);
  conn->error = rc;
  if (rc != 0) {
    ConnGetServerErrors(conn, nullptr);
    return SQL_ERROR;
  }
  // The transaction's end closed the connection's cursors, also when the
  // environment named it (the driver manager, which holds the statements
  // closed after SQLEndTran on a connection, does not after SQLEndTran on
  // an environment).
  ConnTransactionClosedCursors(conn);
  return SQL_SUCCESS;
}

SQLRETURN API_TransactDbc(Conn *conn, SQLUSMALLINT type) { return ConnTransact(conn, type); }

// A failing connection does not stop the loop. With two failures, codes 5 and then 7, the
// environment ends with 7.
SQLRETURN API_TransactEnv(Envr *envr, SQLUSMALLINT type) {
  if (EnvrHasBusyConn(envr)) {
    envr->error = E_SEQUENCE;
    return SQL_ERROR;
  }
  bool failed = false;
  for (Conn *c = envr->conns; c; c = c->next) {
    // The failure is reported on the environment, so the connection gets its earlier error back
    // afterwards.
    int32_t saved = c->error;
    c->error = 0;
    if (ConnTransact(c, type) == SQL_ERROR) {
      envr->error = c->error;
      failed = true;
    }
    c->error = saved;
  }
  return failed ? SQL_ERROR : SQL_SUCCESS;
}
