// The call dispatcher: every exported ODBC function (but SQLCancel) hands
// its call record, the application's handle and its other arguments to
// CallODBC, which validates the handle, applies the busy rule, serialises the
// call on its connection, runs the body and traces call and result.
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>

#include "core/errors.h"
#include "core/failover.h"
#include "core/objects.h"
#include "core/trace.h"

enum HandleKind : int32_t { HK_NONE = 1, HK_ENV = 2, HK_DBC = 3, HK_STMT = 4, HK_DESC = 5 };

// Placeholder object of calls without a handle (their bodies get null).
struct NoHandle;

// The fixed part of a call record.
struct CallDesc {
  const char *name;    // the ODBC name without "SQL" ("ExecDirectW")
  const char *format;  // trace format of the arguments after the handle
  int32_t async;       // informational
  int32_t clear;       // clear the handle's diagnostics before the body
  int32_t kind;        // HandleKind
  bool stub;           // the body only answers "not capable" so far
};

// A call record with its body: SQLRETURN body(Obj *, arguments after the
// handle...) where Obj is NoHandle, Envr, Conn, Stmt or Descr.
template <typename Fn>
struct CallRec {
  CallDesc d;
  Fn body;
};

// The BusyMarker of a connection while SQLCancel closes one of its idle
// statements for another thread: calls on the connection wait for it
// rather than taking it for a call of their own handle.
extern char CancelCloseMarker;

// Trace name of a return code ("SUCCESS", "INVALID_HANDLE", ...).
const char *ReturnCodeName(SQLRETURN rc);

// The untyped dispatcher. thunk(obj, ctx) runs the body.
typedef SQLRETURN (*CallThunk)(void *obj, void *ctx);
SQLRETURN CallDispatch(const CallDesc &d, SQLHANDLE handle, const TraceArg *args, int nargs,
                       CallThunk thunk, void *ctx);

namespace kor_detail {
template <typename T>
TraceArg trace_arg(T v) {
  TraceArg a;
  if constexpr (std::is_pointer<T>::value || std::is_null_pointer<T>::value) {
    a.kind = TraceArg::Pointer;
    a.p = reinterpret_cast<const void *>(v);
  } else if constexpr (std::is_signed<T>::value) {
    a.kind = TraceArg::Signed;
    a.s = static_cast<int64_t>(v);
  } else {
    a.kind = TraceArg::Unsigned;
    a.u = static_cast<uint64_t>(v);
  }
  return a;
}

template <typename Obj, typename... P>
struct Pack {
  SQLRETURN (*body)(Obj *, P...);
  std::tuple<P...> args;
  static SQLRETURN run(void *obj, void *ctx) {
    Pack *self = static_cast<Pack *>(ctx);
    return std::apply([&](P... a) { return self->body(static_cast<Obj *>(obj), a...); },
                      self->args);
  }
};
}  // namespace kor_detail

namespace kor_detail {

// The statement calls' common case, inline: SQLFetch and SQLGetData run once
// per row and column. It takes the steps of CallDispatch for a valid handle
// of an idle connection while nothing is traced; any other case returns null
// before touching anything, and CallDispatch then looks the handle up again
// and answers as it does for every call.
inline Conn *enter_stmt_call(const CallDesc &d, SQLHANDLE api_handle, Stmt **out,
                             bool *agent_safe) {
  uint32_t handle = 0;
  if (!DriverInitialised || TraceLevel || d.kind != HK_STMT || !HandleFromApi(api_handle, &handle))
    return nullptr;
  EnterCriticalSection(&HandleLock);
  Stmt *s = static_cast<Stmt *>(htab_lookup_unlocked(&StmtTable, handle));
  if (!s || s->magic != STMT_MAGIC || !s->conn || ConnBusy(s->conn)) {
    LeaveCriticalSection(&HandleLock);
    return nullptr;
  }
  Conn *conn = s->conn;
  SetConnBusy(conn, s);
  *agent_safe = __atomic_load_n(&AgentThreadSafe, __ATOMIC_ACQUIRE) != 0;
  const bool entered = conn->call_lock->TryEnterHeld();
  LeaveCriticalSection(&HandleLock);
  if (d.clear) {
    if (s->msgs) ErrMsgListFree(&s->msgs);
    s->error = 0;
  }
  if (!entered) conn->call_lock->Enter();
  if (!*agent_safe) EnterCriticalSection(&AgentLock);
  *out = s;
  return conn;
}

inline SQLRETURN leave_stmt_call(const CallDesc &d, Conn *conn, bool agent_safe, SQLRETURN rc) {
  if (!agent_safe) LeaveCriticalSection(&AgentLock);
  conn->call_lock->Leave();
  if (rc != SQL_SUCCESS && conn->failover_hook && d.clear) rc = FailoverNotify(conn, HK_STMT, rc);
  SetConnBusy(conn, nullptr);
  return rc;
}

}  // namespace kor_detail

// Calls on a handle (kinds 2 to 5) and, with a null handle, calls without one.
template <typename Obj, typename... P, typename... A>
SQLRETURN CallODBC(const CallRec<SQLRETURN (*)(Obj *, P...)> &rec, SQLHANDLE handle, A... args) {
  static_assert(sizeof...(P) == sizeof...(A), "argument count of the call record");
  if constexpr (std::is_same<Obj, Stmt>::value) {
    Stmt *s = nullptr;
    bool agent_safe = true;
    if (Conn *conn = kor_detail::enter_stmt_call(rec.d, handle, &s, &agent_safe))
      return kor_detail::leave_stmt_call(rec.d, conn, agent_safe,
                                         rec.body(s, static_cast<P>(args)...));
  }
  kor_detail::Pack<Obj, P...> pack{rec.body, std::tuple<P...>(static_cast<P>(args)...)};
  if (TraceLevel) {
    TraceArg targs[sizeof...(P) + 1] = {kor_detail::trace_arg(static_cast<P>(args))...};
    return CallDispatch(rec.d, handle, targs, int(sizeof...(P)), &kor_detail::Pack<Obj, P...>::run,
                        &pack);
  }
  // The arguments are only formatted for the trace.
  return CallDispatch(rec.d, handle, nullptr, 0, &kor_detail::Pack<Obj, P...>::run, &pack);
}

// The body of a function whose implementation comes with a later part of the
// driver: records "Driver not capable" (S1C00) on the handle.
template <typename Obj, typename... P>
SQLRETURN NotCapable(Obj *obj, P...) {
  if constexpr (!std::is_same<Obj, NoHandle>::value) {
    if (obj) obj->error = E_NOT_CAPABLE;
  }
  return SQL_ERROR;
}

// Builds a call record: name, trace format, async flag, clear flag, kind, body.
#define KOR_CALL(name, fmt, async, clear, kind, body) \
  { {name, fmt, async, clear, kind, false}, body }
// A record whose body is not written yet.
#define KOR_CALL_STUB(name, fmt, async, clear, kind, obj, ...) \
  { {name, fmt, async, clear, kind, true}, &NotCapable<obj, ##__VA_ARGS__> }
