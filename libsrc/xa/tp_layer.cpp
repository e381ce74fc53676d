// Worker routing of the agent's operations (see tp_layer.h).
//
// The layer's table is a copy of the table below it with 22 slots replaced
// by wrappers. A wrapper finds the agent connection of its first argument
// (for a request through its connection), and either calls the same slot of
// the table below on the caller's thread or hands the call to the
// connection's worker and waits for it. A routed call travels as one record
// on the caller's stack: the table below, its arguments and the result.
#include "xa/tp_layer.h"

#include <cstring>
#include <mutex>
#include <new>
#include <tuple>

#include "drv_mys/m-conn.h"
#include "drv_mys/m-glob.h"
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

// MysConn::tp is written when a connection's context is made or dropped
// (XA open, disconnect) and read by every wrapper, possibly on other threads.
TP_Context *ctx_get(MysConn *c) { return __atomic_load_n(&c->tp, __ATOMIC_ACQUIRE); }
void ctx_set(MysConn *c, TP_Context *ctx) { __atomic_store_n(&c->tp, ctx, __ATOMIC_RELEASE); }

MysConn *conn_of_request(DRV_Handle h) {
  auto *r = static_cast<MysRequestHead *>(htab_lookup(&mys_req_table, h));
  return r ? r->conn : nullptr;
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

// Statement operations: E_INVALID_ARG for an unknown handle, E_NOT_CAPABLE
// when the table below has no such operation, E_WORKER_TASK when the worker
// could not run the call.
template <auto Slot, typename... A>
int32_t stmt_call(MysConn *c, DRV_Handle h, A... args) {
  if (!c) return E_INVALID_ARG;
  const DRV_OpTable *lower = below();
  if (!AgentHas(lower, Slot)) return E_NOT_CAPABLE;
  TP_Context *ctx = ctx_get(c);
  if (!routes_statements(ctx)) return AgentPassOn(E_NOT_CAPABLE, lower, Slot, h, args...);
  int32_t rc = 0;
  return run_on_worker<Slot>(ctx, lower, E_NOT_CAPABLE, &rc, h, args...) ? rc : E_WORKER_TASK;
}

template <auto Slot, typename... A>
int32_t on_request(DRV_Handle req, A... args) {
  return stmt_call<Slot>(conn_of_request(req), req, args...);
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
  MysConn *c = mys_conn_lookup(conn);
  TP_Context *ctx = c ? ctx_get(c) : nullptr;
  if (!ctx) return XAER_INVAL;
  return xa_call<Slot>(ctx, conn, args...);
}

// --- The 22 wrappers --------------------------------------------------------

int32_t TP_Disconnect(DRV_Handle conn) {
  MysConn *c = mys_conn_lookup(conn);
  if (!c) return E_INVALID_ARG;
  const DRV_OpTable *lower = below();
  if (!AgentHas(lower, &DRV_OpTable::DRV_Disconnect)) return E_NOT_CAPABLE;
  // A successful disconnect frees the connection record: take the context
  // first.
  TP_Context *ctx = ctx_get(c);
  const int32_t rc = AgentPassOn(E_NOT_CAPABLE, lower, &DRV_OpTable::DRV_Disconnect, conn);
  if (rc == 0 && ctx) {
    TP_CtxDestroy(ctx);
    delete ctx;
  }
  return rc;
}

int32_t TP_AllocStmt(DRV_Handle conn, DRV_Handle *req) {
  return stmt_call<&DRV_OpTable::DRV_AllocStmt>(mys_conn_lookup(conn), conn, req);
}
int32_t TP_FreeStmt(DRV_Handle req) { return on_request<&DRV_OpTable::DRV_FreeStmt>(req); }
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
  MysConn *c = mys_conn_lookup(conn);
  if (!c) return XAER_INVAL;
  TP_Context *ctx = ctx_get(c);
  const bool existed = ctx != nullptr;
  int32_t keep = 0, stop = 0;
  if (ctx) {
    // A branch is open on this connection: a second open would throw it
    // away (the agent starts every XA open from a fresh session).
    if (TP_IsXaOpen(ctx)) return XAER_INVAL;
    keep = ctx->keep;
    stop = ctx->worker ? ctx->worker->terminate_on_stop.load() : 0;
    if (!keep) {
      ctx_set(c, nullptr);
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
    ctx_set(c, ctx);
  }
  return xa_call<&DRV_OpTable::DRV_XaOpen>(ctx, conn, enable, info, rmid, flags);
}

}  // namespace

int32_t TP_Init(DRV_OpTableRef *holder) {
  if (!holder || holder->type == 0) return E_NOT_CAPABLE;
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

void TP_Term() {}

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
  MysConn *c = mys_conn_lookup(conn);
  return c ? ctx_get(c) : nullptr;
}

uint32_t TP_WorkerThreadOf(DRV_Handle conn) {
  TP_Context *ctx = TP_ContextOf(conn);
  return ctx ? TP_WorkerThreadId(ctx->worker) : 0;
}
