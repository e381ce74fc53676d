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

// --- The call protocol ------------------------------------------------------
//
// Every call on a connection, statement or descriptor takes the same steps,
// whether CallDispatch runs it or the inline statement path of CallODBC;
// SQLCancel's close of an idle statement takes them too, under
// CancelCloseMarker instead of the statement:
//
//  1. Under HandleLock: look the handle up and apply the busy rule
//     (CallBusyRule). Only a call on a free connection goes on; the
//     dispatcher answers the others (a refusal, or a wait while a cancel
//     closes a cursor).
//  2. Still under HandleLock: mark the connection busy with the call's
//     object and try its ConnCallLock (CallBeginHeld). From here until step
//     6 no other call starts on the connection: the mark refuses or delays
//     it.
//  3. Leave HandleLock; clear the object's diagnostics if the call does.
//  4. Outside HandleLock, in this order (CallLock): wait for the
//     ConnCallLock if step 2 did not get it, then take AgentLock when the
//     agent is not thread-safe.
//  5. Run the body; give AgentLock, then the ConnCallLock back (CallUnlock).
//  6. Tell the failover hook of a failed call that clears diagnostics, then
//     clear the mark (CallEnd). A connection call whose body released its
//     own connection finishes the release instead.
//
// Why the order is safe:
// - HandleLock is only held for a try, never while waiting for anything,
//   so a thread holding it waits for no other lock.
// - The ConnCallLock comes before AgentLock. The transaction layer holds a
//   prepared branch's call lock without a thread (ConnCallLock::Acquire,
//   taken under HandleLock like every other taking) until the
//   coordinator's commit or abort, which arrives on another thread and
//   gives it back there (ConnCallLock::Release) without taking AgentLock or
//   the mark. A call waiting for that connection therefore holds only its
//   own connection's mark: taking the process-wide AgentLock first would
//   stall every other connection until the commit, and deadlock against a
//   call that holds its call lock and waits for AgentLock.
// - The transaction layer releases only the hold it acquired itself: while
//   that hold lasts no call holds the lock, so its Release cannot end a
//   call's hold; and Leave does nothing on a thread that does not own the
//   lock, so a call cannot end the branch's hold.
// - The mark is set before the call lock is taken and cleared after it is
//   given back, so a call that finds the connection free finds its call
//   lock free too, unless a prepared branch holds it.

// What the busy rule says of a call on `obj`, whose connection is `conn`.
enum class CallBusy {
  Free,           // the call may run
  CancelClosing,  // SQLCancel closes an idle statement: wait and look again
  SameObject,     // the object's own call still runs
  OtherObject     // another object's call runs on the connection
};

// Under HandleLock.
KOR_ALWAYS_INLINE CallBusy CallBusyRule(const Conn *conn, const void *obj) {
  const void *const busy = ConnBusy(conn);
  if (!busy) return CallBusy::Free;
  if (busy == &CancelCloseMarker) return CallBusy::CancelClosing;
  return busy == obj ? CallBusy::SameObject : CallBusy::OtherObject;
}

// A call that passed the busy rule, from CallBeginHeld to CallEnd.
struct CallHold {
  Conn *conn;
  ConnCallLock *lock;  // kept: a connection call may release its connection
  bool entered;        // the call lock was taken under HandleLock
  bool agent_safe;     // the agent needs no AgentLock
};

// Under HandleLock, on a free connection: marks it busy with `marker` (the
// call's object) and tries its call lock.
KOR_ALWAYS_INLINE CallHold CallBeginHeld(Conn *conn, void *marker) {
  SetConnBusy(conn, marker);
  CallHold h;
  h.conn = conn;
  h.lock = conn->call_lock;
  // The first connect sets the flag while other calls may read it.
  h.agent_safe = __atomic_load_n(&AgentThreadSafe, __ATOMIC_ACQUIRE) != 0;
  h.entered = h.lock->TryEnterHeld();
  return h;
}

// Outside HandleLock: the call lock (waiting for it if need be), then
// AgentLock.
KOR_ALWAYS_INLINE void CallLock(CallHold *h) {
  if (!h->entered) h->lock->Enter();
  h->entered = true;
  if (!h->agent_safe) EnterCriticalSection(&AgentLock);
}

// The reverse of CallLock.
KOR_ALWAYS_INLINE void CallUnlock(const CallHold &h) {
  if (!h.agent_safe) LeaveCriticalSection(&AgentLock);
  h.lock->Leave();
}

// After CallUnlock: the failover notice of a call of the given kind that
// cleared diagnostics and failed, then the connection is free again.
KOR_ALWAYS_INLINE SQLRETURN CallEnd(const CallHold &h, int kind, bool notify, SQLRETURN rc) {
  if (notify && rc != SQL_SUCCESS && h.conn->failover_hook) rc = FailoverNotify(h.conn, kind, rc);
  // The object stays until a later call, which passes through HandleLock,
  // releases it; this call is done with it.
  SetConnBusy(h.conn, nullptr);
  return rc;
}

namespace kor_detail {

// The statement calls' common case, inline: SQLFetch and SQLGetData run once
// per row and column. It takes the protocol's steps for a valid handle of
// an idle connection while nothing is traced; any other case returns false
// before touching anything, and CallDispatch then looks the handle up again
// and answers as it does for every call.
KOR_ALWAYS_INLINE bool enter_stmt_call(const CallDesc &d, SQLHANDLE api_handle, Stmt **out,
                                       CallHold *hold) {
  uint32_t handle = 0;
  if (!DriverInitialised || TraceLevel || d.kind != HK_STMT || !HandleFromApi(api_handle, &handle))
    return false;
  EnterCriticalSection(&HandleLock);
  Stmt *s = static_cast<Stmt *>(htab_lookup_unlocked(&StmtTable, handle));
  if (!s || s->magic != STMT_MAGIC || !s->conn || CallBusyRule(s->conn, s) != CallBusy::Free) {
    LeaveCriticalSection(&HandleLock);
    return false;
  }
  *hold = CallBeginHeld(s->conn, s);
  LeaveCriticalSection(&HandleLock);
  if (d.clear) {
    if (s->msgs) ErrMsgListFree(&s->msgs);
    s->error = 0;
    s->diag_row = 0;
    s->diag_column = 0;
  }
  CallLock(hold);
  *out = s;
  return true;
}

KOR_ALWAYS_INLINE SQLRETURN leave_stmt_call(const CallDesc &d, const CallHold &hold, SQLRETURN rc) {
  CallUnlock(hold);
  return CallEnd(hold, HK_STMT, d.clear != 0, rc);
}

}  // namespace kor_detail

// Calls on a handle (kinds 2 to 5) and, with a null handle, calls without one.
template <typename Obj, typename... P, typename... A>
SQLRETURN CallODBC(const CallRec<SQLRETURN (*)(Obj *, P...)> &rec, SQLHANDLE handle, A... args) {
  static_assert(sizeof...(P) == sizeof...(A), "argument count of the call record");
  if constexpr (std::is_same<Obj, Stmt>::value) {
    Stmt *s = nullptr;
    CallHold hold{};
    if (kor_detail::enter_stmt_call(rec.d, handle, &s, &hold))
      return kor_detail::leave_stmt_call(rec.d, hold, rec.body(s, static_cast<P>(args)...));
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

// A call of the record whose arguments are refused before its body: the
// call protocol runs as for CallODBC (handle checks, busy rule, cleared
// diagnostics, trace of the arguments), and in place of the body the
// handle's object records `code` and the call fails. For a W entry point
// whose text could not be converted (WideRefusal).
template <typename Obj, typename... P, typename... A>
SQLRETURN CallODBCRefused(const CallRec<SQLRETURN (*)(Obj *, P...)> &rec, int32_t code,
                          SQLHANDLE handle, A... args) {
  static_assert(sizeof...(P) == sizeof...(A), "argument count of the call record");
  struct Refusal {
    int32_t code;
    static SQLRETURN run(void *obj, void *ctx) {
      if constexpr (!std::is_same<Obj, NoHandle>::value) {
        if (obj) static_cast<Obj *>(obj)->error = static_cast<Refusal *>(ctx)->code;
      }
      return SQL_ERROR;
    }
  };
  Refusal refusal{code};
  if (TraceLevel) {
    TraceArg targs[sizeof...(P) + 1] = {kor_detail::trace_arg(static_cast<P>(args))...};
    return CallDispatch(rec.d, handle, targs, int(sizeof...(P)), &Refusal::run, &refusal);
  }
  return CallDispatch(rec.d, handle, nullptr, 0, &Refusal::run, &refusal);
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
