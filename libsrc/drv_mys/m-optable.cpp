// The agent's operation table and its registration with the core.
#include <cstring>

#include "drv_mys/drv_optable.h"
#include "drv_mys/m-cat.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-error.h"
#include "drv_mys/m-glob.h"
#include "drv_mys/m-option.h"
#include "drv_mys/m-req.h"
#include "drv_mys/m-xa.h"
#include "scrs/scs_layer.h"
#include "util/errcodes.h"
#include "xa/tp_layer.h"

namespace {

// The C-type conversion table that GetOpTable hands out.
const DRV_ConvRow kConvTable[9] = {
    {1, 0xFFFD, 0x2A31FE}, {-7, 0, 0x2821FE},      {-6, 0, 0x2821FE},
    {5, 0, 0x2821FE},      {4, 0, 0x2821FE},       {7, 0, 0x2821FE},
    {8, 0, 0x2821FE},      {-2, 0xFFFD, 0x2A3000}, {11, 0, 0x800},
};

}  // namespace

int32_t GetOpTable(DRV_Handle conn, DRV_OpTableRef *ref) {
  if (!ref || !mys_conn_lookup(conn)) return E_INVALID_ARG;
  if (ref->type != 1) return E_NOT_CAPABLE;
  ref->count = 9;
  ref->table = const_cast<DRV_ConvRow *>(kConvTable);
  return 0;
}

const DRV_OpTable mys_op_table = [] {
  DRV_OpTable t;
  std::memset(&t, 0, sizeof t);
  t.DRV_GetOption = DRV_GetOption;
  t.DRV_SetOption = DRV_SetOption;
  t.DRV_GetErrors = DRV_GetErrors;
  t.DRV_AllocEnv = DRV_AllocEnv;
  t.DRV_FreeEnv = DRV_FreeEnv;
  t.DRV_Connect = DRV_Connect;
  t.DRV_Disconnect = DRV_Disconnect;
  t.DRV_Commit = DRV_Commit;
  t.DRV_Rollback = DRV_Rollback;
  t.GetOpTable = GetOpTable;
  t.DRV_Savepoint = DRV_Savepoint;
  mys_req_fill_optable(&t);
  mys_cat_fill_optable(&t);
  mys_xa_fill_optable(&t);
  return t;
}();

int32_t DRV_InitOpTable(DRV_OpTableRef *ref) {
  if (!ref) return 0;
  ref->type = DRV_OPTABLE_THREAD_SAFE;
  ref->table = const_cast<DRV_OpTable *>(&mys_op_table);
  SCS_Install(ref);
  TP_Init(ref);
  return 0;
}

void DRV_LayerInit(DRV_Layer *layer, const DRV_OpTableRef *holder, const DRV_LayerSlot *slots,
                   int count) {
  layer->below = *holder;
  std::memcpy(&layer->ops, holder->table, sizeof layer->ops);
  layer->owned.reset();
  for (int i = 0; i < count; ++i) {
    std::memcpy(reinterpret_cast<char *>(&layer->ops) + slots[i].index * sizeof(void *),
                &slots[i].op, sizeof(void *));
    layer->owned.set(size_t(slots[i].index));  // 66 slots: more than a 64-bit word holds
  }
}
