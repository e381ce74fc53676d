// The cursor library's installation over the agent's operation table and
// the services the agent asks of it.
#pragma once

#include <cstdint>

#include "drv_mys/drv_optable.h"
#include "scrs/cursor_scroll.h"  // SCS_GetDrvInfo

struct ScsRequest;
struct ColDesc;
struct AttrValue;

// Installs the cursor library's layer: points the holder at the table the
// core's calls go through. Returns 0.
int32_t SCS_Install(DRV_OpTableRef *holder);
// Fills a column's description from the cursor library's knowledge of a
// scrollable statement's select list. Returns 0.
int32_t SCS_FillColDescs(ScsRequest *scs, int column, ColDesc *desc, uint32_t name_mask, int stride,
                         int groups, AttrValue *rows);

// SQLGetInfo answers about scrollable cursors and positioned operations:
// what the cursor library offers. True when the item is one of them (its
// value in *value; SQL_ROW_UPDATES as 1 for "Y", 0 for "N"). Without
// `keysets` (a connection whose DYN_CURS_SENSITIVITY is DISABLED) only
// forward-only and static cursors are offered. The layer registers it with
// the agent as it installs (DRV_RegisterCursorInfo).
bool SCS_CursorInfo(int item, bool keysets, int32_t *value);

struct DRV_Layer;
// The cursor library's layer (null before its installation).
const DRV_Layer *SCS_Layer();
