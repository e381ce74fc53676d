// The driver's X/Open XA switch ("BRANTLOW"): for each thread of a
// transaction manager that opens it, an ODBC connection of the switch's own
// (through the driver's own entry points), on which each XA call runs as
// the agent's XA operation, routed to the connection's worker thread.
//
// The server ties a branch to the session that started it until the branch
// is finished, so the switch keeps what each association's session holds:
// calls out of sequence are answered by that state, and a branch that a
// thread prepares is prepared, committed, rolled back or forgotten from any
// other thread through the connection of the association that holds it.
// A branch no association holds any more is the server's (recovery).
//
// The information string of xa_open is a connect string for this driver
// that names a data source (DSN=...); it may carry a password, so traces
// show only the data source name. An application under the transaction
// manager reaches the environment and connection of its thread through
// SQLGetXaEnv and SQLGetXaConnect.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/connview.h"
#include "core/trace.h"
#include "drv_mys/m-connstr.h"
#include "drv_mys/m-inst.h"
#include "drv_mys/m-xa.h"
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
  ConnAgentView agent{nullptr, 0, false};  // optable null: not connected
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
  if (!ConnAgentOf(xc->hdbc, &xc->agent)) return false;
  if (!xc->agent.has_dtc) {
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
  xc->agent = ConnAgentView{nullptr, 0, false};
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

const DRV_OpTableRef *xa_conn_agent(const XA_CONN *xc) { return xc ? xc->agent.optable : nullptr; }
DRV_Handle xa_conn_handle(const XA_CONN *xc) {
  return xc && xc->agent.optable ? xc->agent.agent_conn : 0;
}

// --- Thread associations ------------------------------------------------------

// Where the branch held by an association's server session stands. The
// server ties a branch to the session that started it until the branch is
// finished (a prepared one until then, or until the session ends), and a
// session holds one branch at a time.
enum class Branch { kNone, kActive, kIdle, kPrepared };

// One per resource manager a thread has opened. A thread's associations
// form a list in its thread-local slot, the newest first (a thread may open
// several resource managers, with different rmids); every live association
// is also in the process-wide list, where a thread that finishes a branch
// finds the association whose session holds it.
struct XA_THREAD_ASSOC {
  int32_t rmid = 0;
  std::string xa_info;  // the open's information string, whole
  std::string xainfo;   // the data source's XaInfo, for a new XA session
  DWORD thread_id = 0;
  XA_CONN *conn = nullptr;
  XA_THREAD_ASSOC *next = nullptr;  // the thread's list
  // Held through every switch call on the association's connection: its
  // own thread's, and those of the threads that finish its branch through
  // it. A thread holds one association's at a time, never two.
  std::mutex op;
  // Written under op and g_assoc_lock together, read under either.
  bool open = true;        // false once closed
  bool session_ok = true;  // false after the XA session was lost, until a new one
  Branch state = Branch::kNone;
  int rollback_code = 0;  // the XA_RB* code of a branch that can only roll back
  XID xid{};
};
using AssocRef = std::shared_ptr<XA_THREAD_ASSOC>;

std::mutex g_assoc_lock;
DWORD g_tls = TLS_OUT_OF_INDEXES;
int32_t g_assoc_count = 0;

// Every live association (under g_assoc_lock); lives with the process.
std::vector<AssocRef> &all_assocs() {
  static auto *v = new std::vector<AssocRef>;
  return *v;
}

XA_THREAD_ASSOC *thread_list() {
  return g_assoc_count > 0 ? static_cast<XA_THREAD_ASSOC *>(TlsGetValue(g_tls)) : nullptr;
}

AssocRef xa_assoc_bind(int32_t rmid, const char *xa_info, const char *xainfo, XA_CONN *conn) {
  std::lock_guard<std::mutex> g(g_assoc_lock);
  if (g_assoc_count == 0) {
    g_tls = TlsAlloc();
    if (g_tls == TLS_OUT_OF_INDEXES) return nullptr;
  }
  AssocRef a = std::make_shared<XA_THREAD_ASSOC>();
  a->rmid = rmid;
  a->xa_info = xa_info;
  a->xainfo = xainfo;
  a->thread_id = GetCurrentThreadId();
  a->conn = conn;
  ++g_assoc_count;
  a->next = thread_list();
  if (!TlsSetValue(g_tls, a.get())) {
    if (--g_assoc_count == 0) {
      TlsFree(g_tls);
      g_tls = TLS_OUT_OF_INDEXES;
    }
    return nullptr;
  }
  all_assocs().push_back(a);
  return a;
}

// Ends the calling thread's association (its caller holds a reference and
// the association's op lock): no thread finds it from here on.
void xa_assoc_unbind(XA_THREAD_ASSOC *assoc) {
  std::lock_guard<std::mutex> g(g_assoc_lock);
  assoc->open = false;
  XA_THREAD_ASSOC *head = thread_list();
  if (head == assoc) {
    TlsSetValue(g_tls, assoc->next);
  } else {
    for (XA_THREAD_ASSOC *p = head; p; p = p->next)
      if (p->next == assoc) p->next = assoc->next;
  }
  auto &v = all_assocs();
  v.erase(
      std::remove_if(v.begin(), v.end(), [assoc](const AssocRef &r) { return r.get() == assoc; }),
      v.end());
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

// The calling thread's association with rmid, or null.
AssocRef xa_assoc_find(int32_t rmid) {
  std::lock_guard<std::mutex> g(g_assoc_lock);
  for (XA_THREAD_ASSOC *a = thread_list(); a; a = a->next) {
    if (a->thread_id != GetCurrentThreadId() || a->rmid != rmid) continue;
    for (const AssocRef &r : all_assocs())
      if (r.get() == a) return r;
  }
  return nullptr;
}

bool same_xid(const XID &a, const XID &b) {
  return a.formatID == b.formatID && a.gtrid_length == b.gtrid_length &&
         a.bqual_length == b.bqual_length &&
         std::memcmp(a.data, b.data, size_t(a.gtrid_length + a.bqual_length)) == 0;
}

// Whether the association's session holds the branch (under either lock).
bool holds(const XA_THREAD_ASSOC &a, int32_t rmid, const XID &xid) {
  return a.open && a.rmid == rmid && a.state != Branch::kNone && same_xid(a.xid, xid);
}

// The live association of the resource manager whose session holds the
// branch, the caller's own first; null when none does.
AssocRef holder_of(int32_t rmid, const XID &xid, const AssocRef &own) {
  std::lock_guard<std::mutex> g(g_assoc_lock);
  if (own && holds(*own, rmid, xid)) return own;
  for (const AssocRef &a : all_assocs())
    if (holds(*a, rmid, xid)) return a;
  return nullptr;
}

// State changes: the caller holds the association's op lock.
void set_branch(XA_THREAD_ASSOC *a, Branch state, const XID *xid = nullptr, int rollback_code = 0) {
  std::lock_guard<std::mutex> g(g_assoc_lock);
  a->state = state;
  if (xid) a->xid = *xid;
  a->rollback_code = rollback_code;
}

void set_session(XA_THREAD_ASSOC *a, bool ok) {
  std::lock_guard<std::mutex> g(g_assoc_lock);
  a->session_ok = ok;
  if (!ok) a->state = Branch::kNone;  // a branch attached to a lost session stays with the server
}

bool rolled_back(int rc) { return rc >= XA_RBBASE && rc <= XA_RBEND; }

const DRV_OpTableRef *agent(const XA_THREAD_ASSOC *a) { return xa_conn_agent(a->conn); }
DRV_Handle agent_conn(const XA_THREAD_ASSOC *a) { return xa_conn_handle(a->conn); }

// An agent call's answer: XAER_RMFAIL says the session is gone, and with it
// whatever branch it held (a prepared one stays in doubt on the server).
int after_call(XA_THREAD_ASSOC *a, int rc) {
  if (rc == XAER_RMFAIL) set_session(a, false);
  return rc;
}

// A new XA session on the association's connection (XA close, then XA
// open). A branch the old session held stays with the server: a prepared
// one in doubt, finished later through any session. False when no session
// could be opened; the next call on the association tries again.
bool new_session(XA_THREAD_ASSOC *a) {
  // Closed first, then told: a thread that finds no holder of the branch
  // from here on finds the old session among the ended ones (which the
  // agent waits for before it calls a branch unknown).
  OTI_XaClose(agent(a), agent_conn(a), a->xa_info.c_str(), a->rmid, 0);
  set_session(a, false);
  if (OTI_XaOpen(agent(a), agent_conn(a), 1, a->xainfo.c_str(), a->rmid, 0) != XA_OK) return false;
  set_session(a, true);
  return true;
}

bool session_ready(XA_THREAD_ASSOC *a) { return a->session_ok || new_session(a); }

// --- The entry points -------------------------------------------------------

int traced_result(int rc) {
  TraceLogXA(1, "Call returned: %s(%d)", xa_ret_name(rc), rc);
  return rc;
}

// Flags are X/Open bits within 32 bits; the agent's operations take them
// as a 32-bit word.
int32_t flags32(long flags) { return int32_t(uint32_t(static_cast<unsigned long>(flags))); }

// A call's flags: XAER_INVAL for a bit the call does not take (any bit
// beyond the 32-bit word among them), XAER_ASYNC for TMASYNC (the switch
// makes no asynchronous calls: its flags lack TMUSEASYNC), else XA_OK.
int check_flags(long flags, unsigned long takes) {
  const unsigned long f = static_cast<unsigned long>(flags);
  if (f & ~takes) return XAER_INVAL;
  if (f & static_cast<unsigned long>(TMASYNC)) return XAER_ASYNC;
  return XA_OK;
}

void trace_xid_call(const char *name, const XID *xid, int rmid, long flags) {
  TraceLogXA(1, "%s(%p, %d, %lX)", name, static_cast<const void *>(xid), rmid,
             static_cast<unsigned long>(flags));
}

// Whether the server lists the branch among its prepared ones (*found):
// XA_OK, or the code of the failure that kept it from answering. Read in a
// short session of its own: a recovery scan the transaction manager has
// in progress on the association's connection is left as it is.
int server_prepared(const AssocRef &a, const XID &xid, int rmid, bool *found) {
  *found = false;
  XA_CONN *xc = new XA_CONN;
  int rc = XAER_RMFAIL;
  if (xa_env_acquire() && xa_conn_connect(xc, a->xa_info.c_str()) &&
      OTI_XaOpen(xa_conn_agent(xc), xa_conn_handle(xc), 1, a->xainfo.c_str(), rmid, 0) == XA_OK) {
    constexpr int32_t kPortion = 32;
    XID list[kPortion];
    int32_t scan = int32_t(TMSTARTRSCAN);
    for (;;) {
      const int n =
          OTI_XaRecover(xa_conn_agent(xc), xa_conn_handle(xc), list, kPortion, rmid, scan);
      if (n < 0) {
        rc = n;
        break;
      }
      rc = XA_OK;
      for (int i = 0; i < n && !*found; ++i) *found = same_xid(list[i], xid);
      if (*found || n < kPortion) break;
      scan = TMNOFLAGS;
    }
    OTI_XaClose(xa_conn_agent(xc), xa_conn_handle(xc), a->xa_info.c_str(), rmid, 0);
  }
  xa_conn_release(xc);
  return rc;
}

// The answer to joining or resuming a branch, which the switch does not
// support: XAER_INVAL for a branch the resource manager knows (one an
// association of the process works on or holds, active, ended or
// prepared, or one the server has prepared), XAER_NOTA for any other XID.
int join_refused(const AssocRef &a, int rmid, const XID &xid) {
  if (holder_of(rmid, xid, a)) return XAER_INVAL;
  bool found = false;
  const int rc = server_prepared(a, xid, rmid, &found);
  if (rc != XA_OK) return rc;
  return found ? XAER_INVAL : XAER_NOTA;
}

int xa_switch_open(char *xa_info, int rmid, long flags) {
  char dsn[256];
  if (!xa_parse_dsn(xa_info, dsn, sizeof dsn)) {
    TraceLogXA(1, "xa_switch_open(***, %d, %lX)", rmid, static_cast<unsigned long>(flags));
    TraceLogXA(1, "xa_switch_open: invalid xaInfo string format");
    return traced_result(XAER_RMERR);
  }
  TraceLogXA(1, "xa_switch_open(%s, %d, %lX)", dsn, rmid, static_cast<unsigned long>(flags));
  if (const int rc = check_flags(flags, TMASYNC)) return traced_result(rc);
  // A resource manager this thread has open already: opened again with the
  // same information string nothing changes; another string is refused and
  // the open connection kept.
  if (AssocRef a = xa_assoc_find(rmid))
    return traced_result(a->xa_info == xa_info ? XA_OK : XAER_INVAL);
  XA_CONN *xc = new XA_CONN;
  char xainfo[256];
  int rc = XAER_RMERR;
  if (xa_env_acquire() && xa_conn_connect(xc, xa_info) &&
      xa_get_xainfo(dsn, xainfo, sizeof xainfo)) {
    rc = OTI_XaOpen(xa_conn_agent(xc), xa_conn_handle(xc), 1, xainfo, rmid, flags32(flags));
    if (rc == XA_OK && !xa_assoc_bind(rmid, xa_info, xainfo, xc)) rc = XAER_RMERR;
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
  if (const int rc = check_flags(flags, TMASYNC)) return traced_result(rc);
  AssocRef a = xa_assoc_find(rmid);
  // Closing a resource manager this thread has not open has no effect.
  if (!a) return traced_result(XA_OK);
  if (a->xa_info != xa_info) return traced_result(XAER_RMERR);
  {
    std::lock_guard<std::mutex> op(a->op);
    // A branch in progress on the association (active, or ended and not
    // yet prepared) would be rolled back with its session: the close is
    // refused and nothing changes. A prepared branch stays in doubt on the
    // server, to be finished through any session.
    if (a->state == Branch::kActive || a->state == Branch::kIdle) return traced_result(XAER_PROTO);
    const int rc = OTI_XaClose(agent(a.get()), agent_conn(a.get()), xa_info, rmid, flags32(flags));
    if (rc != XA_OK) return traced_result(rc);  // still open
    xa_assoc_unbind(a.get());
  }
  xa_conn_release(a->conn);
  return traced_result(XA_OK);
}

int xa_switch_start(XID *xid, int rmid, long flags) {
  trace_xid_call("xa_switch_start", xid, rmid, flags);
  AssocRef a = xa_assoc_find(rmid);
  if (!a) return traced_result(XAER_PROTO);
  if (const int rc = check_flags(flags, TMJOIN | TMRESUME | TMNOWAIT | TMASYNC))
    return traced_result(rc);
  const unsigned long f = static_cast<unsigned long>(flags);
  if (f & (TMJOIN | TMRESUME)) {
    // Joining a branch and resuming a suspended one are not supported (the
    // switch's flags say so).
    if ((f & TMJOIN) && (f & TMRESUME)) return traced_result(XAER_INVAL);
    if (!mys_xid_valid(xid)) return traced_result(XAER_INVAL);
    return traced_result(join_refused(a, rmid, *xid));
  }
  if (!mys_xid_valid(xid)) return traced_result(XAER_INVAL);
  std::lock_guard<std::mutex> op(a->op);
  if (!session_ready(a.get())) return traced_result(XAER_RMFAIL);
  // The thread is associated with a branch already.
  if (a->state == Branch::kActive) return traced_result(XAER_PROTO);
  if (holder_of(rmid, *xid, a)) return traced_result(XAER_DUPID);
  // The session keeps an ended branch until it is prepared or finished.
  if (a->state == Branch::kIdle) return traced_result(XAER_RMERR);
  // A prepared branch leaves with the session, for any session to finish.
  if (a->state == Branch::kPrepared && !new_session(a.get())) return traced_result(XAER_RMFAIL);
  const int rc = after_call(
      a.get(), OTI_XaStart(agent(a.get()), agent_conn(a.get()), xid, rmid, flags32(flags)));
  if (rc == XA_OK) set_branch(a.get(), Branch::kActive, xid);
  return traced_result(rc);
}

int xa_switch_end(XID *xid, int rmid, long flags) {
  trace_xid_call("xa_switch_end", xid, rmid, flags);
  AssocRef a = xa_assoc_find(rmid);
  if (!a) return traced_result(XAER_PROTO);
  if (const int rc = check_flags(flags, TMSUCCESS | TMFAIL | TMSUSPEND | TMMIGRATE | TMASYNC))
    return traced_result(rc);
  const unsigned long f = static_cast<unsigned long>(flags);
  // Exactly one of success, failure and suspension; suspending (and with it
  // migration) is not supported.
  const int kinds = ((f & TMSUCCESS) != 0) + ((f & TMFAIL) != 0) + ((f & TMSUSPEND) != 0);
  if (kinds != 1 || (f & (TMSUSPEND | TMMIGRATE))) return traced_result(XAER_INVAL);
  if (!mys_xid_valid(xid)) return traced_result(XAER_INVAL);
  std::lock_guard<std::mutex> op(a->op);
  // No branch was started on this association.
  if (a->state != Branch::kActive) return traced_result(XAER_PROTO);
  // Another branch than the one the thread works on: one it does not know
  // at all, or one that is not its own.
  if (!same_xid(a->xid, *xid))
    return traced_result(holder_of(rmid, *xid, nullptr) ? XAER_PROTO : XAER_NOTA);
  const int rc = after_call(
      a.get(), OTI_XaEnd(agent(a.get()), agent_conn(a.get()), xid, rmid, flags32(flags)));
  if (rc == XA_OK)
    set_branch(a.get(), Branch::kIdle, nullptr, (f & TMFAIL) ? XA_RBROLLBACK : 0);
  else if (rolled_back(rc))
    set_branch(a.get(), Branch::kIdle, nullptr, rc);  // it can only be rolled back now
  return traced_result(rc);
}

// Runs fn(holder) under the op lock of the association whose session holds
// the branch (the caller's own or another thread's), its state checked
// again under that lock: it may have finished the branch or closed
// meanwhile. fn(nullptr), with no lock held, when no association holds it.
template <typename Fn>
int with_holder(const AssocRef &own, int rmid, const XID &xid, Fn fn) {
  for (;;) {
    AssocRef h = holder_of(rmid, xid, own);
    if (!h) return fn(nullptr);
    std::lock_guard<std::mutex> op(h->op);
    if (holds(*h, rmid, xid)) return fn(h.get());
  }
}

// The branch can only roll back (ended with TMFAIL, or the server rolled it
// back): roll it back and answer why.
int roll_back_only(XA_THREAD_ASSOC *h, XID *xid, int rmid) {
  const int why = h->rollback_code;
  const int rc = after_call(h, OTI_XaRollback(agent(h), agent_conn(h), xid, rmid, TMNOFLAGS));
  if (rc != XA_OK && !rolled_back(rc) && rc != XAER_NOTA) return rc;
  set_branch(h, Branch::kNone);
  return why;
}

// A branch no association of this process holds is the server's (a
// prepared branch whose session has ended: recovery): the call runs in the
// calling association's session when that holds no branch, else in a
// short session of its own.
template <typename Op>
int on_server(const AssocRef &a, XID *xid, int rmid, long flags, Op op) {
  {
    std::lock_guard<std::mutex> g(a->op);
    if (!session_ready(a.get())) return XAER_RMFAIL;
    if (a->state == Branch::kNone)
      return after_call(a.get(),
                        op(agent(a.get()), agent_conn(a.get()), xid, rmid, flags32(flags)));
  }
  XA_CONN *xc = new XA_CONN;
  int rc = XAER_RMFAIL;
  if (xa_env_acquire() && xa_conn_connect(xc, a->xa_info.c_str()) &&
      OTI_XaOpen(xa_conn_agent(xc), xa_conn_handle(xc), 1, a->xainfo.c_str(), rmid, 0) == XA_OK) {
    rc = op(xa_conn_agent(xc), xa_conn_handle(xc), xid, rmid, flags32(flags));
    OTI_XaClose(xa_conn_agent(xc), xa_conn_handle(xc), a->xa_info.c_str(), rmid, 0);
  }
  xa_conn_release(xc);
  return rc;
}

// The calls that prepare or finish a branch: the calling thread's
// association, its flags and the XID, checked in that order.
int finishing_call(const char *name, XID *xid, int rmid, long flags, unsigned long takes,
                   AssocRef *a) {
  trace_xid_call(name, xid, rmid, flags);
  *a = xa_assoc_find(rmid);
  if (!*a) return XAER_PROTO;
  if (const int rc = check_flags(flags, takes)) return rc;
  if (!mys_xid_valid(xid)) return XAER_INVAL;
  return XA_OK;
}

int xa_switch_prepare(XID *xid, int rmid, long flags) {
  AssocRef a;
  if (const int rc = finishing_call("xa_switch_prepare", xid, rmid, flags, TMASYNC, &a))
    return traced_result(rc);
  return traced_result(with_holder(a, rmid, *xid, [&](XA_THREAD_ASSOC *h) {
    // An ended branch lives only in the session that ran it.
    if (!h) return XAER_NOTA;
    if (h->state != Branch::kIdle) return XAER_PROTO;  // not ended, or prepared already
    if (h->rollback_code) return roll_back_only(h, xid, rmid);
    const int rc = after_call(h, OTI_XaPrepare(agent(h), agent_conn(h), xid, rmid, flags32(flags)));
    if (rc == XA_OK)
      set_branch(h, Branch::kPrepared, xid);
    else if (rc == XA_RDONLY || rolled_back(rc))
      set_branch(h, Branch::kNone);
    return rc;
  }));
}

int xa_switch_commit(XID *xid, int rmid, long flags) {
  AssocRef a;
  if (const int rc =
          finishing_call("xa_switch_commit", xid, rmid, flags, TMNOWAIT | TMASYNC | TMONEPHASE, &a))
    return traced_result(rc);
  const bool one_phase = (static_cast<unsigned long>(flags) & TMONEPHASE) != 0;
  return traced_result(with_holder(a, rmid, *xid, [&](XA_THREAD_ASSOC *h) {
    if (!h) {
      // A branch that is not prepared lives only in the session that ran it.
      if (one_phase) return XAER_NOTA;
      return on_server(a, xid, rmid, flags, OTI_XaCommit);
    }
    if (h->state == Branch::kActive) return XAER_PROTO;  // not ended
    // One phase for an ended branch, two for a prepared one.
    if ((h->state == Branch::kIdle) != one_phase) return XAER_PROTO;
    if (h->rollback_code) return roll_back_only(h, xid, rmid);
    const int rc = after_call(h, OTI_XaCommit(agent(h), agent_conn(h), xid, rmid, flags32(flags)));
    if (rc == XA_OK || rolled_back(rc) || rc == XAER_NOTA) set_branch(h, Branch::kNone);
    return rc;
  }));
}

int xa_switch_rollback(XID *xid, int rmid, long flags) {
  AssocRef a;
  if (const int rc = finishing_call("xa_switch_rollback", xid, rmid, flags, TMASYNC, &a))
    return traced_result(rc);
  return traced_result(with_holder(a, rmid, *xid, [&](XA_THREAD_ASSOC *h) {
    if (!h) return on_server(a, xid, rmid, flags, OTI_XaRollback);
    // An active branch is ended first, by the thread that works on it.
    if (h->state == Branch::kActive) return XAER_PROTO;
    const int rc =
        after_call(h, OTI_XaRollback(agent(h), agent_conn(h), xid, rmid, flags32(flags)));
    if (rc == XA_OK || rolled_back(rc) || rc == XAER_NOTA) set_branch(h, Branch::kNone);
    return rc;
  }));
}

int xa_switch_forget(XID *xid, int rmid, long flags) {
  AssocRef a;
  if (const int rc = finishing_call("xa_switch_forget", xid, rmid, flags, TMASYNC, &a))
    return traced_result(rc);
  return traced_result(with_holder(a, rmid, *xid, [&](XA_THREAD_ASSOC *h) {
    XA_THREAD_ASSOC *on = h;
    std::unique_lock<std::mutex> own;
    if (!on) {
      own = std::unique_lock<std::mutex>(a->op);
      on = a.get();
    }
    return after_call(on, OTI_XaForget(agent(on), agent_conn(on), xid, rmid, flags32(flags)));
  }));
}

int xa_switch_recover(XID *xids, long count, int rmid, long flags) {
  TraceLogXA(1, "xa_switch_recover(%p, %ld, %d, %lX)", static_cast<void *>(xids), count, rmid,
             static_cast<unsigned long>(flags));
  AssocRef a = xa_assoc_find(rmid);
  if (!a) return traced_result(XAER_PROTO);
  if (const int rc = check_flags(flags, TMSTARTRSCAN | TMENDRSCAN)) return traced_result(rc);
  if (count < 0 || count > 0x7FFFFFFFL) return traced_result(XAER_INVAL);
  std::lock_guard<std::mutex> op(a->op);
  if (!session_ready(a.get())) return traced_result(XAER_RMFAIL);
  return traced_result(after_call(a.get(), OTI_XaRecover(agent(a.get()), agent_conn(a.get()), xids,
                                                         int32_t(count), rmid, flags32(flags))));
}

int xa_switch_complete(int *handle, int *retval, int rmid, long flags) {
  TraceLogXA(1, "xa_switch_complete(%d,, %d, %lX)", handle ? *handle : 0, rmid,
             static_cast<unsigned long>(flags));
  AssocRef a = xa_assoc_find(rmid);
  if (!a) return traced_result(XAER_PROTO);
  if (const int rc = check_flags(flags, TMMULTIPLE | TMNOWAIT)) return traced_result(rc);
  // No call is ever asynchronous: no handle names one.
  return traced_result(
      OTI_XaComplete(agent(a.get()), agent_conn(a.get()), handle, retval, rmid, flags32(flags)));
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
    // Threads of control cannot migrate: a branch is never suspended,
    // resumed or joined.
    g_switch.flags = TMNOMIGRATE;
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
