#include "core/callodbc.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/failover.h"
#include "platform/winbase.h"

char CancelCloseMarker;

const char *ReturnCodeName(SQLRETURN rc) {
  switch (rc) {
    case SQL_SUCCESS: return "SUCCESS";
    case SQL_SUCCESS_WITH_INFO: return "SUCCESS_WITH_INFO";
    case SQL_STILL_EXECUTING: return "STILL_EXECUTING";
    case SQL_NEED_DATA: return "NEED_DATA";
    case SQL_NO_DATA: return "NO_DATA_FOUND";
    case SQL_INVALID_HANDLE: return "INVALID_HANDLE";
    case SQL_ERROR: return "ERROR";
    default: return "UNKNOWN_ERROR";
  }
}

namespace {

unsigned long thread_id() { return static_cast<unsigned long>(GetCurrentThreadId()); }

void trace_head(const CallDesc &d, uint32_t handle, const TraceArg *args, int nargs) {
  static const char *const kHandleNames[] = {"", "", "hEnv", "hDbc", "hStmt", "hDesc"};
  if (d.kind == HK_NONE || d.kind < HK_NONE || d.kind > HK_DESC)
    TraceLog("\n[%lX] SQL%s", thread_id(), d.name);
  else
    TraceLog("\n[%lX] SQL%s %s=%lX", thread_id(), d.name, kHandleNames[d.kind],
             static_cast<unsigned long>(handle));
  if (d.format && *d.format) {
    char buf[250];
    TraceFormatArgs(buf, sizeof buf, d.format, args, nargs);
    TraceLog("%s", buf);
  }
}

void trace_return(const CallDesc &d, SQLRETURN rc) {
  if (TraceLevel)
    TraceLog("[%lX] SQL%s: returning SQL_%s", thread_id(), d.name, ReturnCodeName(rc));
}

// The diagnostics of an object of the given kind.
void clear_diagnostics(int kind, void *obj) {
  switch (kind) {
    case HK_ENV: {
      Envr *e = static_cast<Envr *>(obj);
      if (e->msgs) ErrMsgListFree(&e->msgs);
      e->error = 0;
      break;
    }
    case HK_DBC: {
      Conn *c = static_cast<Conn *>(obj);
      if (c->msgs) ErrMsgListFree(&c->msgs);
      c->error = 0;
      break;
    }
    case HK_STMT: {
      Stmt *s = static_cast<Stmt *>(obj);
      if (s->msgs) ErrMsgListFree(&s->msgs);
      s->error = 0;
      s->diag_row = 0;
      s->diag_column = 0;
      break;
    }
    case HK_DESC: {
      Descr *d = static_cast<Descr *>(obj);
      if (d->msgs) ErrMsgListFree(&d->msgs);
      d->error = 0;
      break;
    }
    default: break;
  }
}

void set_error(int kind, void *obj, int32_t code) {
  switch (kind) {
    case HK_DBC: static_cast<Conn *>(obj)->error = code; break;
    case HK_STMT: static_cast<Stmt *>(obj)->error = code; break;
    case HK_DESC: static_cast<Descr *>(obj)->error = code; break;
    default: break;
  }
}

}  // namespace

SQLRETURN CallDispatch(const CallDesc &d, SQLHANDLE api_handle, const TraceArg *args, int nargs,
                       CallThunk thunk, void *ctx) {
  if (!DriverInitialised) return SQL_ERROR;
  uint32_t handle = 0;
  const bool handle_ok = HandleFromApi(api_handle, &handle);
  if (TraceLevel) trace_head(d, handle, args, nargs);

  SQLRETURN rc;
  switch (d.kind) {
    case HK_NONE:
      EnterCriticalSection(&HandleLock);
      rc = thunk(nullptr, ctx);
      LeaveCriticalSection(&HandleLock);
      trace_return(d, rc);
      return rc;

    case HK_ENV: {
      EnterCriticalSection(&HandleLock);
      Envr *e = handle_ok ? static_cast<Envr *>(htab_lookup_unlocked(&EnvrTable, handle)) : nullptr;
      if (!e || e->magic != ENVR_MAGIC) {
        rc = SQL_INVALID_HANDLE;
      } else {
        if (d.clear) clear_diagnostics(HK_ENV, e);
        rc = thunk(e, ctx);
      }
      LeaveCriticalSection(&HandleLock);
      trace_return(d, rc);
      return rc;
    }

    case HK_DBC:
    case HK_STMT:
    case HK_DESC: break;

    default:
      if (TraceLevel) TraceLog("CallODBC: internal error");
      return SQL_ERROR;
  }

  // Connection, statement and descriptor calls. The tables change only
  // under HandleLock, so the lookups below need no lock of their own.
lookup:
  EnterCriticalSection(&HandleLock);
  void *obj = nullptr;
  Conn *conn = nullptr;
  if (handle_ok) {
    if (d.kind == HK_DBC) {
      Conn *c = static_cast<Conn *>(htab_lookup_unlocked(&ConnTable, handle));
      if (c && c->magic == CONN_MAGIC) obj = conn = c;
    } else if (d.kind == HK_STMT) {
      Stmt *s = static_cast<Stmt *>(htab_lookup_unlocked(&StmtTable, handle));
      if (s && s->magic == STMT_MAGIC && s->conn) {
        obj = s;
        conn = s->conn;
      }
    } else {
      Descr *ds = static_cast<Descr *>(htab_lookup_unlocked(&DescrTable, handle));
      if (ds && ds->magic == DESCR_MAGIC && DescrConn(ds)) {
        obj = ds;
        conn = DescrConn(ds);
      }
    }
  }
  if (!obj) {
    LeaveCriticalSection(&HandleLock);
    trace_return(d, SQL_INVALID_HANDLE);
    return SQL_INVALID_HANDLE;
  }

  switch (CallBusyRule(conn, obj)) {
    case CallBusy::Free: break;
    case CallBusy::CancelClosing:
      // Another thread's SQLCancel is closing an idle statement of this
      // connection, a short step: wait for it, as SQLCancel waits for calls.
      LeaveCriticalSection(&HandleLock);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      goto lookup;
    case CallBusy::SameObject:
      // The same object's call is still running: its diagnostics and error
      // word belong to that call and are left alone.
      rc = d.kind == HK_DBC ? SQL_ERROR : SQL_STILL_EXECUTING;
      LeaveCriticalSection(&HandleLock);
      trace_return(d, rc);
      return rc;
    case CallBusy::OtherObject:
      // The refused object is idle: it reports the sequence error, without
      // the messages of its earlier calls when this call would have cleared
      // them.
      if (d.clear) clear_diagnostics(d.kind, obj);
      set_error(d.kind, obj, E_SEQUENCE);
      LeaveCriticalSection(&HandleLock);
      trace_return(d, SQL_ERROR);
      return SQL_ERROR;
  }

  // The steps of the call protocol (see callodbc.h).
  CallHold hold = CallBeginHeld(conn, obj);
  LeaveCriticalSection(&HandleLock);
  if (d.clear) clear_diagnostics(d.kind, obj);
  CallLock(&hold);
  rc = thunk(obj, ctx);
  CallUnlock(hold);

  if (d.kind == HK_DBC && conn->magic == RELEASED_MAGIC) {
    // The body released its own connection: finish the release.
    ConnFinishRelease(conn);
    trace_return(d, rc);
    return rc;
  }
  rc = CallEnd(hold, d.kind, d.clear != 0, rc);
  trace_return(d, rc);
  return rc;
}
