// The distributed-transaction layer's routing over the operation table
// (TP): the top layer of the chain the core calls through. From a
// connection's first XA open on, its ten XA operations run on the
// connection's own worker thread; while the agent reports the connection
// XA-open, its statement operations (allocation and release, prepare,
// execute, direct execution, block fetch, cursor close, more results, data
// at execution) run there too. Everything else, disconnection included,
// stays on the caller's thread.
//
// The layer reaches the agent only through the table below it, and the
// agent reaches the layer's XA-open marks and shutdown only through the
// hooks TP_Init registers (DRV_RegisterTxnLayer).
#pragma once

#include <atomic>
#include <cstdint>

#include "drv_mys/drv_optable.h"

struct TP_Worker;

// Per agent connection that has been opened for XA (kept in the layer's
// record of the connection; none before the first XA open).
struct TP_Context {
  int32_t enabled;               // set by the XA open that made it; only then is there a worker
  std::atomic<int32_t> xa_open;  // set by the agent from XA open to XA close (on the worker)
  int32_t keep;                  // 1 keeps the context and worker across later XA opens
  TP_Worker *worker;             // null when not enabled
};

// Installs the layer over the holder's table: E_NOT_CAPABLE for a holder
// whose type word is 0 (left unchanged), else 0 with the hooks registered
// with the agent (TP_AgentHooks) and the holder pointing at the layer's
// table, which wraps 22 slots of the table it pointed at.
int32_t TP_Init(DRV_OpTableRef *holder);
void TP_HookDispatch(DRV_OpTableRef *holder);
// What TP_Init registers with the agent: the XA-open marks of the
// connections by handle (TP_IsXaOpen and TP_SetXaOpen on the connection's
// context) and TP_Term.
extern const DRV_TxnLayerHooks TP_AgentHooks;
// Shutdown hook, called when the last agent environment goes: the layer
// forgets every handle, and stops the workers of contexts still kept.
void TP_Term();
// The XA-open mark; 0 for a null context.
int32_t TP_IsXaOpen(const TP_Context *ctx);
// Sets (flag non-zero) or clears the mark: 0, or E_INVALID_ARG for a null
// context.
int32_t TP_SetXaOpen(TP_Context *ctx, int32_t flag);

// Context records (TP_CtxInit starts a worker when enabled; TP_CtxDestroy
// stops and frees it, the record itself is the caller's).
void TP_CtxInit(TP_Context *ctx, int32_t enabled);
void TP_CtxDestroy(TP_Context *ctx);
// Runs trampoline(record) on the context's worker: non-zero when it ran.
int TP_Run(TP_Context *ctx, uint64_t (*trampoline)(void *), void *record);

// The routing context of an agent connection handle (null when the layer
// keeps none for it: never opened for XA through the layer, or gone), and
// the id of its worker thread (0 when none): for tests and traces.
TP_Context *TP_ContextOf(DRV_Handle conn);
uint32_t TP_WorkerThreadOf(DRV_Handle conn);
