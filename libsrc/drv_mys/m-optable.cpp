// Registration of the agent's operation table. The table stays empty until
// the agent's operations are in place; every connect then fails cleanly.
#include "drv_mys/drv_optable.h"

namespace {
DRV_OpTable g_agent_table = {};
}  // namespace

int32_t DRV_InitOpTable(DRV_OpTableRef *ref) {
  if (!ref) return 0;
  ref->type = DRV_OPTABLE_THREAD_SAFE;
  ref->count = 0;
  ref->table = &g_agent_table;
  return 0;
}
