// The driver's X/Open XA switch ("BRANTLOW"): for each thread of a
// transaction manager that opens it, an ODBC connection of the switch's own
// (through the driver's own entry points), on which each XA call runs as
// the agent's XA operation, routed to the connection's worker thread.
//
// The information string of xa_open is a connect string for this driver
// that names a data source (DSN=...); it may carry a password, so traces
// show only the data source name. An application under the transaction
// manager reaches the environment and connection of its thread through
// SQLGetXaEnv and SQLGetXaConnect.
#include <cstring>
#include <mutex>
#include <string>

#include "core/objects.h"
#include "core/trace.h"
#include "drv_mys/m-connstr.h"
#include "drv_mys/m-inst.h"
#include "platform/winthread.h"
#include "xa/oti.h"
#include "xa/xa.h"

namespace {

xa_switch_t g_switch;
std::once_flag g_switch_once;

// --- Information strings ----------------------------------------------------

// The data source the information string names (its DSN keyword, letter
// case aside), trailing blanks cut, at most size - 1 characters; false
// without one.
bool xa_parse_dsn(const char *xa_info, char *out, size_t size) {
  if (!xa_info || size == 0) return false;
  for (const ConnStrPair &p : connstr_split(xa_info, -1)) {
    if (!connstr_key_equal(p.key.c_str(), "DSN")) continue;
    std::string v = p.value;
    while (!v.empty() &&
           (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
      v.pop_back();
    if (v.size() > size - 1) v.resize(size - 1);
    std::memcpy(out, v.c_str(), v.size() + 1);
    return true;
  }
  return false;
}

// --- The shared environment and the switch's connections ----------------------

struct XA_ENV {
  SQLHENV henv = SQL_NULL_HENV;
  int32_t refcount = 0;
};
XA_ENV g_env;
std::mutex g_env_lock;

struct XA_CONN {
  SQLHDBC hdbc = SQL_NULL_HDBC;
  Conn *conn = nullptr;
};

bool xa_env_acquire() {
  std::lock_guard<std::mutex> g(g_env_lock);
  ++g_env.refcount;  // lowered by xa_conn_release, also after a failure
  if (g_env.henv) return true;
  if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &g_env.henv) != SQL_SUCCESS) {
    g_env.henv = SQL_NULL_HENV;
    return false;
  }
  if (SQLSetEnvAttr(g_env.henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                    0) != SQL_SUCCESS) {
    SQLFreeHandle(SQL_HANDLE_ENV, g_env.henv);
    g_env.henv = SQL_NULL_HENV;
    return false;
  }
  return true;
}

SQLHENV xa_env_handle() {
  std::lock_guard<std::mutex> g(g_env_lock);
  return g_env.henv;
}

// The core's connection behind an application handle.
Conn *conn_of(SQLHDBC hdbc) {
  uint32_t h = 0;
  if (!HandleFromApi(hdbc, &h)) return nullptr;
  HandleLockHold hold;
  Conn *c = static_cast<Conn *>(htab_lookup_unlocked(&ConnTable, h));
  return c && c->magic == CONN_MAGIC ? c : nullptr;
}

bool xa_conn_connect(XA_CONN *xc, const char *xa_info) {
  SQLHENV henv = xa_env_handle();
  if (!henv || SQLAllocHandle(SQL_HANDLE_DBC, henv, &xc->hdbc) != SQL_SUCCESS) {
    xc->hdbc = SQL_NULL_HDBC;
    return false;
  }
  SQLCHAR out[1024];
  SQLSMALLINT out_len = 0;
  const SQLRETURN rc =
      SQLDriverConnect(xc->hdbc, nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(xa_info)),
                       SQL_NTS, out, sizeof out, &out_len, SQL_DRIVER_NOPROMPT);
  // The completed connect string holds the password: wipe it.
  std::memset(out, 0, sizeof out);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    SQLFreeHandle(SQL_HANDLE_DBC, xc->hdbc);
    xc->hdbc = SQL_NULL_HDBC;
    return false;
  }
  xc->conn = conn_of(xc->hdbc);
  if (!xc->conn) return false;
  if (!xc->conn->cn_hasDTC) {
    TraceLogXA(0, "Agent does not support XA");
    return false;
  }
  return true;
}

void xa_conn_disconnect(XA_CONN *xc) {
  if (!xc->hdbc) return;
  SQLDisconnect(xc->hdbc);
  SQLFreeHandle(SQL_HANDLE_DBC, xc->hdbc);
  xc->hdbc = SQL_NULL_HDBC;
  xc->conn = nullptr;
}

void xa_conn_release(XA_CONN *xc) {
  xa_conn_disconnect(xc);
  {
    std::lock_guard<std::mutex> g(g_env_lock);
    if (--g_env.refcount == 0 && g_env.henv) {
      SQLFreeHandle(SQL_HANDLE_ENV, g_env.henv);
      g_env.henv = SQL_NULL_HENV;
    }
  }
  delete xc;
}

const DRV_OpTableRef *xa_conn_agent(const XA_CONN *xc) {
  return xc && xc->conn ? &xc->conn->optable : nullptr;
}
DRV_Handle xa_conn_handle(const XA_CONN *xc) { return xc && xc->conn ? xc->conn->agent_conn : 0; }

// --- Thread associations ------------------------------------------------------

// One per resource manager a thread has opened; a thread's associations
// form a list in its thread-local slot, the newest first. A thread may
// open several resource managers (different rmids) at once.
struct XA_THREAD_ASSOC {
  int32_t rmid;
  std::string xa_info;  // the open's information string, whole
  DWORD thread_id;
  XA_CONN *conn;
  XA_THREAD_ASSOC *next;
};

std::mutex g_assoc_lock;
DWORD g_tls = TLS_OUT_OF_INDEXES;
int32_t g_assoc_count = 0;

XA_THREAD_ASSOC *thread_list() {
  return g_assoc_count > 0 ? static_cast<XA_THREAD_ASSOC *>(TlsGetValue(g_tls)) : nullptr;
}

XA_THREAD_ASSOC *xa_assoc_bind(int32_t rmid, const char *xa_info, XA_CONN *conn) {
  std::lock_guard<std::mutex> g(g_assoc_lock);
  if (g_assoc_count == 0) {
    g_tls = TlsAlloc();
    if (g_tls == TLS_OUT_OF_INDEXES) return nullptr;
  }
  XA_THREAD_ASSOC *a = new XA_THREAD_ASSOC{rmid, xa_info, GetCurrentThreadId(), conn, nullptr};
  ++g_assoc_count;
  a->next = thread_list();
  if (!TlsSetValue(g_tls, a)) {
    delete a;
    if (--g_assoc_count == 0) {
      TlsFree(g_tls);
      g_tls = TLS_OUT_OF_INDEXES;
    }
    return nullptr;
  }
  return a;
}

void xa_assoc_unbind(XA_THREAD_ASSOC *assoc) {
  std::lock_guard<std::mutex> g(g_assoc_lock);
  XA_THREAD_ASSOC *head = thread_list();
  if (head == assoc) {
    TlsSetValue(g_tls, assoc->next);
  } else {
    for (XA_THREAD_ASSOC *p = head; p; p = p->next)
      if (p->next == assoc) p->next = assoc->next;
  }
  delete assoc;
  if (--g_assoc_count == 0) {
    TlsFree(g_tls);
    g_tls = TLS_OUT_OF_INDEXES;
  }
}

// The calling thread's newest association, null when it has none.
XA_THREAD_ASSOC *xa_assoc_current() {
  std::lock_guard<std::mutex> g(g_assoc_lock);
  XA_THREAD_ASSOC *a = thread_list();
  return a && a->thread_id == GetCurrentThreadId() ? a : nullptr;
}

// The calling thread's association with rmid (and, when given, the same
// information string).
XA_THREAD_ASSOC *xa_assoc_find(int32_t rmid, const char *xa_info) {
  std::lock_guard<std::mutex> g(g_assoc_lock);
  for (XA_THREAD_ASSOC *a = thread_list(); a; a = a->next) {
    if (a->thread_id != GetCurrentThreadId() || a->rmid != rmid) continue;
    if (xa_info && a->xa_info != xa_info) return nullptr;
    return a;
  }
  return nullptr;
}

// --- The entry points -------------------------------------------------------

int traced_result(int rc) {
  TraceLogXA(1, "Call returned: %s(%d)", xa_ret_name(rc), rc);
  return rc;
}

// Flags are X/Open bits within 32 bits; the agent's operations take them
// as a 32-bit word.
int32_t flags32(long flags) { return int32_t(uint32_t(static_cast<unsigned long>(flags))); }
bool flags_fit(long flags) { return (static_cast<unsigned long>(flags) >> 32) == 0; }

int xa_switch_open(char *xa_info, int rmid, long flags) {
  char dsn[256];
  if (!xa_parse_dsn(xa_info, dsn, sizeof dsn)) {
    TraceLogXA(1, "xa_switch_open(***, %d, %lX)", rmid, static_cast<unsigned long>(flags));
    TraceLogXA(1, "xa_switch_open: invalid xaInfo string format");
    return traced_result(XAER_RMERR);
  }
  TraceLogXA(1, "xa_switch_open(%s, %d, %lX)", dsn, rmid, static_cast<unsigned long>(flags));
  if (!flags_fit(flags)) return traced_result(XAER_INVAL);
  // Opening a resource manager this thread has open already changes
  // nothing.
  if (xa_assoc_find(rmid, nullptr)) return traced_result(XA_OK);
  XA_CONN *xc = new XA_CONN;
  char xainfo[256];
  int rc = XAER_RMERR;
  if (xa_env_acquire() && xa_conn_connect(xc, xa_info) &&
      xa_get_xainfo(dsn, xainfo, sizeof xainfo)) {
    rc = OTI_XaOpen(xa_conn_agent(xc), xa_conn_handle(xc), 1, xainfo, rmid, flags32(flags));
    if (rc == XA_OK && !xa_assoc_bind(rmid, xa_info, xc)) rc = XAER_RMERR;
  }
  if (rc != XA_OK) xa_conn_release(xc);
  return traced_result(rc);
}

int xa_switch_close(char *xa_info, int rmid, long flags) {
  char dsn[256];
  if (!xa_parse_dsn(xa_info, dsn, sizeof dsn)) {
    TraceLogXA(1, "xa_switch_close(***, %d, %lX)", rmid, static_cast<unsigned long>(flags));
    TraceLogXA(1, "xa_switch_close: invalid xaInfo string format");
    return traced_result(XAER_RMERR);
  }
  TraceLogXA(1, "xa_switch_close(%s, %d, %lX)", dsn, rmid, static_cast<unsigned long>(flags));
  if (!flags_fit(flags)) return traced_result(XAER_INVAL);
  XA_THREAD_ASSOC *a = xa_assoc_find(rmid, xa_info);
  if (!a) return traced_result(XAER_RMERR);
  XA_CONN *xc = a->conn;
  const int rc = OTI_XaClose(xa_conn_agent(xc), xa_conn_handle(xc), xa_info, rmid, flags32(flags));
  xa_assoc_unbind(a);
  xa_conn_release(xc);
  return traced_result(rc);
}

// The connection of the calling thread's association with rmid, or null.
XA_CONN *assoc_conn(int rmid) {
  XA_THREAD_ASSOC *a = xa_assoc_find(rmid, nullptr);
  return a ? a->conn : nullptr;
}

template <typename Op>
int xid_call(const char *name, XID *xid, int rmid, long flags, Op op) {
  TraceLogXA(1, "%s(%p, %d, %lX)", name, static_cast<void *>(xid), rmid,
             static_cast<unsigned long>(flags));
  XA_CONN *xc = assoc_conn(rmid);
  if (!xc) return traced_result(XAER_RMERR);
  if (!flags_fit(flags)) return traced_result(XAER_INVAL);
  return traced_result(op(xa_conn_agent(xc), xa_conn_handle(xc), xid, rmid, flags32(flags)));
}

int xa_switch_start(XID *xid, int rmid, long flags) {
  return xid_call("xa_switch_start", xid, rmid, flags, OTI_XaStart);
}
int xa_switch_end(XID *xid, int rmid, long flags) {
  return xid_call("xa_switch_end", xid, rmid, flags, OTI_XaEnd);
}
int xa_switch_rollback(XID *xid, int rmid, long flags) {
  return xid_call("xa_switch_rollback", xid, rmid, flags, OTI_XaRollback);
}
int xa_switch_prepare(XID *xid, int rmid, long flags) {
  return xid_call("xa_switch_prepare", xid, rmid, flags, OTI_XaPrepare);
}
int xa_switch_commit(XID *xid, int rmid, long flags) {
  return xid_call("xa_switch_commit", xid, rmid, flags, OTI_XaCommit);
}
int xa_switch_forget(XID *xid, int rmid, long flags) {
  return xid_call("xa_switch_forget", xid, rmid, flags, OTI_XaForget);
}

int xa_switch_recover(XID *xids, long count, int rmid, long flags) {
  TraceLogXA(1, "xa_switch_recover(%p, %ld, %d, %lX)", static_cast<void *>(xids), count, rmid,
             static_cast<unsigned long>(flags));
  XA_CONN *xc = assoc_conn(rmid);
  if (!xc) return traced_result(XAER_RMERR);
  if (!flags_fit(flags) || count < 0 || count > 0x7FFFFFFFL) return traced_result(XAER_INVAL);
  return traced_result(OTI_XaRecover(xa_conn_agent(xc), xa_conn_handle(xc), xids, int32_t(count),
                                     rmid, flags32(flags)));
}

int xa_switch_complete(int *handle, int *retval, int rmid, long flags) {
  TraceLogXA(1, "xa_switch_complete(%d,, %d, %lX)", handle ? *handle : 0, rmid,
             static_cast<unsigned long>(flags));
  XA_CONN *xc = assoc_conn(rmid);
  if (!xc) return traced_result(XAER_RMERR);
  if (!flags_fit(flags)) return traced_result(XAER_INVAL);
  return traced_result(
      OTI_XaComplete(xa_conn_agent(xc), xa_conn_handle(xc), handle, retval, rmid, flags32(flags)));
}

void xa_switch_setup() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!TraceStreamFile(TRACE_XA)) TraceOpen(TRACE_XA);
    xa_switch_fill();
  });
}

}  // namespace

bool xa_get_xainfo(const char *dsn, char *out, size_t size) {
  if (!out || size == 0) return false;
  std::memset(out, 0, size);
  char value[256] = {0};
  const int n =
      inst_GetPrivateProfileString(dsn, "XaInfo", "", value, int(sizeof value), "odbc.ini");
  const size_t len = n > 0 ? std::strlen(value) : 0;
  if (len >= size || size_t(n) >= sizeof value - 1) return false;
  std::memcpy(out, value, len);
  return true;
}

int xa_switch_fill() {
  std::call_once(g_switch_once, [] {
    std::memset(&g_switch, 0, sizeof g_switch);
    std::strncpy(g_switch.name, "BRANTLOW", sizeof g_switch.name - 1);
    g_switch.flags = TMNOFLAGS;
    g_switch.version = 0;
    g_switch.xa_open_entry = xa_switch_open;
    g_switch.xa_close_entry = xa_switch_close;
    g_switch.xa_start_entry = xa_switch_start;
    g_switch.xa_end_entry = xa_switch_end;
    g_switch.xa_rollback_entry = xa_switch_rollback;
    g_switch.xa_prepare_entry = xa_switch_prepare;
    g_switch.xa_commit_entry = xa_switch_commit;
    g_switch.xa_recover_entry = xa_switch_recover;
    g_switch.xa_forget_entry = xa_switch_forget;
    g_switch.xa_complete_entry = xa_switch_complete;
  });
  return 1;
}

KOR_EXPORT HRESULT GetXaSwitch(DWORD flags, xa_switch_t **out) {
  (void)flags;
  if (OTI_Initialize() != 0) return E_FAIL;
  OTI_Trace("GetXaSwitch()\n");
  if (!out) return OTI_TraceHResult(E_INVALIDARG);
  *out = &g_switch;
  return OTI_TraceHResult(S_OK);
}

KOR_EXPORT xa_switch_t *brw_xa_switch() {
  xa_switch_setup();
  return &g_switch;
}

KOR_EXPORT SQLRETURN SQL_API SQLGetXaEnv(SQLHENV *out) {
  TraceLogXA(1, "SQLGetXaEnv(%p)", static_cast<void *>(out));
  if (!out) return SQL_ERROR;
  *out = SQL_NULL_HENV;
  if (xa_assoc_current()) {
    *out = xa_env_handle();
    traced_result(XA_OK);
    return SQL_SUCCESS;
  }
  traced_result(-1);
  return SQL_ERROR;
}

KOR_EXPORT SQLRETURN SQL_API SQLGetXaConnect(SQLHDBC *out) {
  TraceLogXA(1, "SQLGetXaConnect(%p)", static_cast<void *>(out));
  if (!out) return SQL_ERROR;
  *out = SQL_NULL_HDBC;
  if (XA_THREAD_ASSOC *a = xa_assoc_current()) {
    *out = a->conn->hdbc;
    traced_result(XA_OK);
    return SQL_SUCCESS;
  }
  traced_result(-1);
  return SQL_ERROR;
}
