// The agent's operation table and its registration with the core.
#include <sqlext.h>

#include <cstring>

#include "drv_mys/drv_optable.h"
#include "drv_mys/m-cat.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-error.h"
#include "drv_mys/m-glob.h"
#include "drv_mys/m-option.h"
#include "drv_mys/m-req.h"
#include "drv_mys/m-xa.h"
#include "scrs/layer.h"
#include "util/errcodes.h"
#include "xa/tp_layer.h"

namespace {

// The C-type conversion table that GetOpTable hands out. The core looks a
// date or time type up under the number of the application's ODBC version
// (SQL_C_DATE in ODBC 2, SQL_C_TYPE_DATE in ODBC 3), so those types have a
// row under both; the server converts dates, times and timestamps alike.
const DRV_ConvRow kConvTable[] = {
    {SQL_C_CHAR, 0xFFFD, 0x2A31FE}, {SQL_C_BIT, 0, 0x2821FE},         {SQL_C_TINYINT, 0, 0x2821FE},
    {SQL_C_SHORT, 0, 0x2821FE},     {SQL_C_LONG, 0, 0x2821FE},        {SQL_C_FLOAT, 0, 0x2821FE},
    {SQL_C_DOUBLE, 0, 0x2821FE},    {SQL_C_BINARY, 0xFFFD, 0x2A3000}, {SQL_C_TIMESTAMP, 0, 0x800},
    {SQL_C_DATE, 0, 0x200},         {SQL_C_TIME, 0, 0x400},           {SQL_C_TYPE_DATE, 0, 0x200},
    {SQL_C_TYPE_TIME, 0, 0x400},    {SQL_C_TYPE_TIMESTAMP, 0, 0x800},
};

}  // namespace

int32_t GetOpTable(DRV_Handle conn, DRV_OpTableRef *ref) {
  if (!ref || !mys_conn_lookup(conn)) return E_INVALID_ARG;
  if (ref->type != 1) return E_NOT_CAPABLE;
  ref->count = int32_t(sizeof kConvTable / sizeof kConvTable[0]);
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
