// The cursor library's layer over the operation table, in its least form:
// the holder keeps pointing at the agent's table, so every call goes
// straight to the agent, and column descriptions are left as the agent
// made them. (SCS_GetDrvInfo lives with the cursor state's fetch code.)
#include "scrs/scs_layer.h"

int32_t SCS_Install(DRV_OpTableRef *holder) {
  (void)holder;
  return 0;
}

int32_t SCS_FillColDescs(SCS *scs, int column, ColDesc *desc, uint32_t name_mask, int stride,
                         int groups, AttrValue *rows) {
  (void)scs;
  (void)column;
  (void)desc;
  (void)name_mask;
  (void)stride;
  (void)groups;
  (void)rows;
  return 0;
}
