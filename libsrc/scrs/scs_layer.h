// The cursor library's installation over the agent's operation table and
// the services the agent asks of it.
#pragma once

#include <cstdint>

#include "drv_mys/drv_optable.h"
#include "scrs/scs_fetch.h"  // SCS_GetDrvInfo

struct SCS;
struct ColDesc;
struct AttrValue;

// Installs the cursor library's layer: points the holder at the table the
// core's calls go through. Returns 0.
int32_t SCS_Install(DRV_OpTableRef *holder);
// Fills a column's description from the cursor library's knowledge of a
// scrollable statement's select list. Returns 0.
int32_t SCS_FillColDescs(SCS *scs, int column, ColDesc *desc, uint32_t name_mask, int stride,
                         int groups, AttrValue *rows);
