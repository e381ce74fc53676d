// Worker routing of the agent's operations (see tp_layer.h).
//
// The layer's table is a copy of the table below it with 22 slots replaced
// by wrappers. A wrapper finds the routing context of its first argument's
// agent connection (for a request through its connection) in the layer's
// own records, and either calls the same slot of the table below on the
// caller's thread or hands the call to the connection's worker and waits
// for it. A routed call travels as one record on the caller's stack: the
// table below, its arguments and the result.
//
// The layer knows the agent only through the table below: a handle it has
// no record of is asked about there (DRV_OPT_CONN_HANDLE,
// DRV_OPT_REQUEST_CONN), and the agent reaches the connections' XA-open
// marks and the layer's shutdown through the hooks TP_Init registers.
#include "xa/tp_layer.h"

#include <cstring>
#include <mutex>
#include <new>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "util/errcodes.h"
#include "xa/tp_thread.h"
#include "xa/xa.h"

namespace {

// Agent options that shape a connection's context: keep the context across
// XA opens, and stop the worker by asking its thread to end.
constexpr DRV_OptionId kOptTpKeep = DRV_OPT_TP_KEEP;
constexpr DRV_OptionId kOptTpStop = DRV_OPT_TP_STOP;

DRV_Layer g_layer;                                  // the layer's own table
std::atomic<const DRV_OpTable *> g_below{nullptr};  // the table it wraps
DRV_OpTable g_below_seen;                           // its slots when g_layer was built
std::mutex g_install;

const DRV_OpTable *below() { return g_below.load(std::memory_order_acquire); }

// --- The layer's records of the agent's handles ----------------------------
//
// A connection is recorded when the layer first meets it (the agent having
// said it is one), with its routing context from its first XA open on; a
// request when it is allocated through the layer, with its connection's
// record. A successful disconnect drops the connection and its requests, a
// successful release the request, and the agent's shutdown all of them
// (the agent's handles are then given out again from the start). One lock
// guards them, taken once per lookup: a wrapper's lookup costs what the
// agent's own handle tables cost.

struct ConnRecord {
  TP_Context *ctx = nullptr;  // null before the first XA open
};

struct Records {
  std::mutex lock;
  std::unordered_map<DRV_Handle, ConnRecord> conns;       // nodes stay put
  std::unordered_map<DRV_Handle, ConnRecord *> requests;  // into conns
};

// Never destroyed: a connection may still be released while the library
// unloads, after the destructors of its static objects have run.
Records &records() {
  static Records *r = new Records;
  return *r;
}

// The agent's answer to an option that names a handle: true when it
// answered 0 with a non-zero handle.
bool ask_handle(DRV_Handle h, DRV_OptionId id, DRV_Handle *out) {
  DRV_Handle v = 0;
  uint16_t len = 0;
  if (AgentPassOn(E_NOT_CAPABLE, below(), &DRV_OpTable::DRV_GetOption, h, id,
                  static_cast<void *>(&v), uint16_t(sizeof v), &len) != 0)
    return false;
  *out = v;
  return v != 0;
}

// A recorded connection's context (null: none); false when the layer has
// no record of the handle.
bool find_conn(DRV_Handle conn, TP_Context **ctx) {
  Records &rs = records();
  std::lock_guard<std::mutex> g(rs.lock);
  auto it = rs.conns.find(conn);
  if (it == rs.conns.end()) return false;
  *ctx = it->second.ctx;
  return true;
}

// The same, recording a connection the layer meets for the first time once
// the agent has said the handle is one: false for any other handle.
bool meet_conn(DRV_Handle conn, TP_Context **ctx) {
  if (find_conn(conn, ctx)) return true;
  DRV_Handle self = 0;
  if (!ask_handle(conn, DRV_OPT_CONN_HANDLE, &self) || self != conn) return false;
  Records &rs = records();
  std::lock_guard<std::mutex> g(rs.lock);
  *ctx = rs.conns[conn].ctx;
  return true;
}

// The context of a request's connection (null: none); false when the
// handle is no request. A request the layer did not allocate is not
// recorded: the agent names its connection at every call.
bool find_request(DRV_Handle req, TP_Context **ctx) {
  {
    Records &rs = records();
    std::lock_guard<std::mutex> g(rs.lock);
    auto it = rs.requests.find(req);
    if (it != rs.requests.end()) {
      *ctx = it->second->ctx;
      return true;
    }
  }
  DRV_Handle conn = 0;
  if (!ask_handle(req, DRV_OPT_REQUEST_CONN, &conn)) return false;
  Records &rs = records();
  std::lock_guard<std::mutex> g(rs.lock);
  auto it = rs.conns.find(conn);
  *ctx = it == rs.conns.end() ? nullptr : it->second.ctx;
  return true;
}

void set_context(DRV_Handle conn, TP_Context *ctx) {
  Records &rs = records();
  std::lock_guard<std::mutex> g(rs.lock);
  rs.conns[conn].ctx = ctx;
}

void remember_request(DRV_Handle req, DRV_Handle conn) {
  Records &rs = records();
  std::lock_guard<std::mutex> g(rs.lock);
  rs.requests[req] = &rs.conns[conn];
}

void forget_request(DRV_Handle req) {
  Records &rs = records();
  std::lock_guard<std::mutex> g(rs.lock);
  rs.requests.erase(req);
}

void forget_conn(DRV_Handle conn) {
  Records &rs = records();
  std::lock_guard<std::mutex> g(rs.lock);
  auto it = rs.conns.find(conn);
  if (it == rs.conns.end()) return;
  for (auto r = rs.requests.begin(); r != rs.requests.end();)
    r = r->second == &it->second ? rs.requests.erase(r) : std::next(r);
  rs.conns.erase(it);
}

// One routed call: the table below, its arguments, the answer of an empty
// slot and the slot's answer.
template <auto Slot, typename... A>
struct Call {
  const DRV_OpTable *lower;
  std::tuple<A...> args;
  int32_t empty;
  int32_t result;
  static uint64_t trampoline(void *p) {
    auto *c = static_cast<Call *>(p);
    c->result =
        std::apply([c](A... a) { return AgentPassOn(c->empty, c->lower, Slot, a...); }, c->args);
    return 0;
  }
};

template <auto Slot, typename... A>
bool run_on_worker(TP_Context *ctx, const DRV_OpTable *lower, int32_t empty, int32_t *result,
                   A... args) {
  Call<Slot, A...> call{lower, std::tuple<A...>(args...), empty, 0};
  if (!TP_Run(ctx, &Call<Slot, A...>::trampoline, &call)) return false;
  *result = call.result;
  return true;
}

bool routes_statements(const TP_Context *ctx) {
  return ctx && ctx->xa_open.load(std::memory_order_acquire) && ctx->enabled;
}

// Statement operations of a known handle (its connection's context in
// ctx): E_NOT_CAPABLE when the table below has no such operation,
// E_WORKER_TASK when the worker could not run the call.
template <auto Slot, typename... A>
int32_t stmt_call(TP_Context *ctx, DRV_Handle h, A... args) {
  const DRV_OpTable *lower = below();
  if (!AgentHas(lower, Slot)) return E_NOT_CAPABLE;
  if (!routes_statements(ctx)) return AgentPassOn(E_NOT_CAPABLE, lower, Slot, h, args...);
  int32_t rc = 0;
  return run_on_worker<Slot>(ctx, lower, E_NOT_CAPABLE, &rc, h, args...) ? rc : E_WORKER_TASK;
}

// E_INVALID_ARG for an unknown request.
template <auto Slot, typename... A>
int32_t on_request(DRV_Handle req, A... args) {
  TP_Context *ctx = nullptr;
  if (!find_request(req, &ctx)) return E_INVALID_ARG;
  return stmt_call<Slot>(ctx, req, args...);
}

// XA operations: XAER_INVAL for an unknown connection or one never opened
// for XA, XAER_RMERR when the table below has no such operation or the
// worker could not run the call.
template <auto Slot, typename... A>
int32_t xa_call(TP_Context *ctx, DRV_Handle conn, A... args) {
  const DRV_OpTable *lower = below();
  if (!AgentHas(lower, Slot)) return XAER_RMERR;
  if (!ctx->enabled) return AgentXaCall(XAER_RMERR, lower, Slot, conn, args...);
  int32_t rc = 0;
  return run_on_worker<Slot>(ctx, lower, XAER_RMERR, &rc, conn, args...) ? rc : XAER_RMERR;
}

template <auto Slot, typename... A>
int32_t on_xa(DRV_Handle conn, A... args) {
  TP_Context *ctx = nullptr;
  if (!find_conn(conn, &ctx) || !ctx) return XAER_INVAL;
  return xa_call<Slot>(ctx, conn, args...);
}

// --- The 22 wrappers --------------------------------------------------------

int32_t TP_Disconnect(DRV_Handle conn) {
  TP_Context *ctx = nullptr;
  if (!meet_conn(conn, &ctx)) return E_INVALID_ARG;
  const DRV_OpTable *lower = below();
  if (!AgentHas(lower, &DRV_OpTable::DRV_Disconnect)) return E_NOT_CAPABLE;
  // A successful disconnect frees the agent's connection, and its handle is
  // given out again: the connection's records go with it.
  const int32_t rc = AgentPassOn(E_NOT_CAPABLE, lower, &DRV_OpTable::DRV_Disconnect, conn);
  if (rc == 0) {
    forget_conn(conn);
    if (ctx) {
      TP_CtxDestroy(ctx);
      delete ctx;
    }
  }
  return rc;
}

int32_t TP_AllocStmt(DRV_Handle conn, DRV_Handle *req) {
  TP_Context *ctx = nullptr;
  if (!meet_conn(conn, &ctx)) return E_INVALID_ARG;
  const int32_t rc = stmt_call<&DRV_OpTable::DRV_AllocStmt>(ctx, conn, req);
  if (rc == 0 && req && *req) remember_request(*req, conn);
  return rc;
}
int32_t TP_FreeStmt(DRV_Handle req) {
  const int32_t rc = on_request<&DRV_OpTable::DRV_FreeStmt>(req);
  if (rc == 0) forget_request(req);
  return rc;
}
int32_t TP_Prepare(DRV_Handle req, const char *sql) {
  return on_request<&DRV_OpTable::DRV_Prepare>(req, sql);
}
int32_t TP_Execute(DRV_Handle req) { return on_request<&DRV_OpTable::DRV_Execute>(req); }
int32_t TP_FetchBlock(DRV_Handle req, uint16_t rows, Dataset *ds) {
  return on_request<&DRV_OpTable::DRV_FetchBlock>(req, rows, ds);
}
int32_t TP_CloseCursor(DRV_Handle req) { return on_request<&DRV_OpTable::DRV_CloseCursor>(req); }
int32_t TP_MoreResults(DRV_Handle req) { return on_request<&DRV_OpTable::DRV_MoreResults>(req); }
int32_t TP_ExecDirect(DRV_Handle req, const char *sql, Dataset *params, uint16_t count,
                      const DRV_ParamInfo *info) {
  return on_request<&DRV_OpTable::DRV_ExecDirect>(req, sql, params, count, info);
}

int32_t TP_ParamData(DRV_Handle req, int32_t *item, int32_t *row, uint16_t **statuses,
                     void **value) {
  return on_request<&DRV_OpTable::DRV_ParamData>(req, item, row, statuses, value);
}
int32_t TP_PutData(DRV_Handle req, uint32_t cell_type, int16_t null_flag, const void *buf,
                   uint32_t size) {
  return on_request<&DRV_OpTable::DRV_PutData>(req, cell_type, null_flag, buf, size);
}
int32_t TP_ExecDirectNamed(DRV_Handle req, const char *sql, Dataset *params, uint16_t count,
                           const DRV_NamedParamInfo *info) {
  return on_request<&DRV_OpTable::DRV_ExecDirectNamed>(req, sql, params, count, info);
}

int32_t TP_XaClose(DRV_Handle conn, const char *info, int32_t rmid, int32_t flags) {
  return on_xa<&DRV_OpTable::DRV_XaClose>(conn, info, rmid, flags);
}
int32_t TP_XaCommit(DRV_Handle conn, xid_t *xid, int32_t rmid, int32_t flags) {
  return on_xa<&DRV_OpTable::DRV_XaCommit>(conn, xid, rmid, flags);
}
int32_t TP_XaComplete(DRV_Handle conn, int32_t *handle, int32_t *retval, int32_t rmid,
                      int32_t flags) {
  return on_xa<&DRV_OpTable::DRV_XaComplete>(conn, handle, retval, rmid, flags);
}
int32_t TP_XaEnd(DRV_Handle conn, xid_t *xid, int32_t rmid, int32_t flags) {
  return on_xa<&DRV_OpTable::DRV_XaEnd>(conn, xid, rmid, flags);
}
int32_t TP_XaForget(DRV_Handle conn, xid_t *xid, int32_t rmid, int32_t flags) {
  return on_xa<&DRV_OpTable::DRV_XaForget>(conn, xid, rmid, flags);
}
int32_t TP_XaPrepare(DRV_Handle conn, xid_t *xid, int32_t rmid, int32_t flags) {
  return on_xa<&DRV_OpTable::DRV_XaPrepare>(conn, xid, rmid, flags);
}
int32_t TP_XaRecover(DRV_Handle conn, xid_t *xids, int32_t count, int32_t rmid, int32_t flags) {
  return on_xa<&DRV_OpTable::DRV_XaRecover>(conn, xids, count, rmid, flags);
}
int32_t TP_XaRollback(DRV_Handle conn, xid_t *xid, int32_t rmid, int32_t flags) {
  return on_xa<&DRV_OpTable::DRV_XaRollback>(conn, xid, rmid, flags);
}
int32_t TP_XaStart(DRV_Handle conn, xid_t *xid, int32_t rmid, int32_t flags) {
  return on_xa<&DRV_OpTable::DRV_XaStart>(conn, xid, rmid, flags);
}

// The agent's answer to a yes/no option: 1 only when it answered 0 with a
// non-zero value.
int32_t ask_flag(DRV_Handle conn, DRV_OptionId id) {
  int32_t v = 0;
  uint16_t len = 0;
  if (AgentPassOn(E_NOT_CAPABLE, below(), &DRV_OpTable::DRV_GetOption, conn, id, &v,
                  uint16_t(sizeof v), &len) != 0)
    return 0;
  return v ? 1 : 0;
}

int32_t TP_XaOpen(DRV_Handle conn, int32_t enable, const char *info, int32_t rmid, int32_t flags) {
  TP_Context *ctx = nullptr;
  if (!meet_conn(conn, &ctx)) return XAER_INVAL;
  const bool existed = ctx != nullptr;
  int32_t keep = 0, stop = 0;
  if (ctx) {
    // A branch is open on this connection: a second open would throw it
    // away (the agent starts every XA open from a fresh session).
    if (TP_IsXaOpen(ctx)) return XAER_INVAL;
    keep = ctx->keep;
    stop = ctx->worker ? ctx->worker->terminate_on_stop.load() : 0;
    if (!keep) {
      set_context(conn, nullptr);
      TP_CtxDestroy(ctx);
      delete ctx;
      ctx = nullptr;
    }
  }
  if (!ctx) {
    ctx = new (std::nothrow) TP_Context();
    if (!ctx) return XAER_RMERR;
    TP_CtxInit(ctx, enable);
    if (enable && !ctx->worker) {
      delete ctx;
      return XAER_RMERR;
    }
    if (!existed) {
      keep = ask_flag(conn, kOptTpKeep);
      stop = ask_flag(conn, kOptTpStop);
    }
    ctx->keep = keep;
    if (ctx->worker) ctx->worker->terminate_on_stop.store(stop);
    set_context(conn, ctx);
  }
  return xa_call<&DRV_OpTable::DRV_XaOpen>(ctx, conn, enable, info, rmid, flags);
}

// What the agent reaches through the hooks: the marks of the connections
// the layer has contexts for.
int32_t hook_is_xa_open(DRV_Handle conn) { return TP_IsXaOpen(TP_ContextOf(conn)); }
int32_t hook_set_xa_open(DRV_Handle conn, int32_t flag) {
  return TP_SetXaOpen(TP_ContextOf(conn), flag);
}

}  // namespace

const DRV_TxnLayerHooks TP_AgentHooks = {hook_is_xa_open, hook_set_xa_open, TP_Term};

int32_t TP_Init(DRV_OpTableRef *holder) {
  if (!holder || holder->type == 0) return E_NOT_CAPABLE;
  DRV_RegisterTxnLayer(&TP_AgentHooks);
  TP_HookDispatch(holder);
  return 0;
}

void TP_HookDispatch(DRV_OpTableRef *holder) {
  static const DRV_LayerSlot kSlots[] = {
      {&DRV_OpTable::DRV_Disconnect, TP_Disconnect},
      {&DRV_OpTable::DRV_AllocStmt, TP_AllocStmt},
      {&DRV_OpTable::DRV_FreeStmt, TP_FreeStmt},
      {&DRV_OpTable::DRV_Prepare, TP_Prepare},
      {&DRV_OpTable::DRV_Execute, TP_Execute},
      {&DRV_OpTable::DRV_FetchBlock, TP_FetchBlock},
      {&DRV_OpTable::DRV_CloseCursor, TP_CloseCursor},
      {&DRV_OpTable::DRV_MoreResults, TP_MoreResults},
      {&DRV_OpTable::DRV_ParamData, TP_ParamData},
      {&DRV_OpTable::DRV_PutData, TP_PutData},
      {&DRV_OpTable::DRV_ExecDirect, TP_ExecDirect},
      {&DRV_OpTable::DRV_ExecDirectNamed, TP_ExecDirectNamed},
      {&DRV_OpTable::DRV_XaClose, TP_XaClose},
      {&DRV_OpTable::DRV_XaCommit, TP_XaCommit},
      {&DRV_OpTable::DRV_XaComplete, TP_XaComplete},
      {&DRV_OpTable::DRV_XaEnd, TP_XaEnd},
      {&DRV_OpTable::DRV_XaForget, TP_XaForget},
      {&DRV_OpTable::DRV_XaOpen, TP_XaOpen},
      {&DRV_OpTable::DRV_XaPrepare, TP_XaPrepare},
      {&DRV_OpTable::DRV_XaRecover, TP_XaRecover},
      {&DRV_OpTable::DRV_XaRollback, TP_XaRollback},
      {&DRV_OpTable::DRV_XaStart, TP_XaStart},
  };
  static_assert(sizeof kSlots / sizeof kSlots[0] == 22, "the layer wraps 22 slots");
  const DRV_OpTable *lower = DRV_OpsOrNull(holder);
  if (!lower) return;
  std::lock_guard<std::mutex> g(g_install);
  if (lower == &g_layer.ops) return;
  // Built again only when the table below is another one or its slots
  // changed (the first run, at library attach, may come before the agent's
  // table is filled); the driver's is the same at every connection open, so
  // calls running through the layer's table never see it change.
  if (lower != below() || std::memcmp(lower, &g_below_seen, sizeof g_below_seen) != 0) {
    g_below_seen = *lower;
    DRV_LayerInit(&g_layer, holder, kSlots);
    g_below.store(lower, std::memory_order_release);
  }
  DRV_LayerInstall(&g_layer, holder);
}

void TP_Term() {
  // The agent's handles are gone: forget them all. A context still kept
  // belongs to a connection nobody can call any more; its worker is
  // stopped.
  std::vector<TP_Context *> left;
  {
    Records &rs = records();
    std::lock_guard<std::mutex> g(rs.lock);
    for (auto &c : rs.conns)
      if (c.second.ctx) left.push_back(c.second.ctx);
    rs.requests.clear();
    rs.conns.clear();
  }
  for (TP_Context *ctx : left) {
    TP_CtxDestroy(ctx);
    delete ctx;
  }
}

int32_t TP_IsXaOpen(const TP_Context *ctx) {
  return ctx ? ctx->xa_open.load(std::memory_order_acquire) : 0;
}

int32_t TP_SetXaOpen(TP_Context *ctx, int32_t flag) {
  if (!ctx) return E_INVALID_ARG;
  ctx->xa_open.store(flag ? 1 : 0, std::memory_order_release);
  return 0;
}

void TP_CtxInit(TP_Context *ctx, int32_t enabled) {
  ctx->enabled = enabled;
  ctx->xa_open.store(0);
  ctx->keep = 1;
  ctx->worker = enabled ? TP_WorkerNew() : nullptr;
}

void TP_CtxDestroy(TP_Context *ctx) {
  if (!ctx || !ctx->worker) return;
  TP_WorkerStop(ctx->worker);
  TP_WorkerFree(ctx->worker);
  ctx->worker = nullptr;
}

int TP_Run(TP_Context *ctx, uint64_t (*trampoline)(void *), void *record) {
  return ctx && TP_WorkerCall(ctx->worker, trampoline, record);
}

TP_Context *TP_ContextOf(DRV_Handle conn) {
  TP_Context *ctx = nullptr;
  return find_conn(conn, &ctx) ? ctx : nullptr;
}

uint32_t TP_WorkerThreadOf(DRV_Handle conn) {
  TP_Context *ctx = TP_ContextOf(conn);
  return ctx ? TP_WorkerThreadId(ctx->worker) : 0;
}
