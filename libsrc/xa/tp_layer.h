// The distributed-transaction layer's routing over the operation table and
// the XA-open mark of a connection.
#pragma once

#include <cstdint>

#include "drv_mys/drv_optable.h"

// Per-connection routing record of the layer.
struct TP_Context {
  int32_t xa_open;  // non-zero between XA open and XA close
};

// Installs the layer over the holder's table: 43 for a holder whose type
// word is 0, else 0.
int32_t TP_Init(DRV_OpTableRef *holder);
// Shutdown hook, called when the last agent environment goes.
void TP_Term();
// The XA-open mark; 0 for a null context.
int32_t TP_IsXaOpen(const TP_Context *ctx);
// Sets (flag non-zero) or clears the mark: 0, or 21 for a null context.
int32_t TP_SetXaOpen(TP_Context *ctx, int32_t flag);
// One-time set-up of the DTC support: 0, or -1 when it is not available.
int32_t OTI_Initialize();
