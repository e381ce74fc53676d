// The distributed-transaction layer in its least form: no calls are
// routed to worker threads (the holder keeps its table), and DTC
// enlistment is not available.
#include "xa/tp_layer.h"

int32_t TP_Init(DRV_OpTableRef *holder) {
  if (!holder || holder->type == 0) return 43;
  return 0;
}

void TP_Term() {}

int32_t TP_IsXaOpen(const TP_Context *ctx) { return ctx ? ctx->xa_open : 0; }

int32_t TP_SetXaOpen(TP_Context *ctx, int32_t flag) {
  if (!ctx) return 21;
  ctx->xa_open = flag ? 1 : 0;
  return 0;
}

int32_t OTI_Initialize() { return -1; }
