// The agent's answers to option and information queries (slots 0 and 1).
#pragma once

#include <cstdint>

#include "drv_mys/drv_optable.h"

struct MysConn;

int32_t DRV_GetOption(DRV_Handle handle, DRV_OptionId id, void *buf, uint16_t size, uint16_t *len);
int32_t DRV_SetOption(DRV_Handle handle, DRV_OptionId id, const void *value);

// The capability mask of a connection (DRV_OPT_CAPS).
uint32_t mys_feature_mask(const MysConn *conn);
// Whether the agent type was asked (statement allocation requires it).
extern int mys_agent_type_asked;

// Request-class options are answered by the request code: these hooks are
// set when it is present (null: requests have no options yet).
extern int32_t (*mys_request_get_option)(void *request, DRV_OptionId id, int32_t *value);
extern int32_t (*mys_request_set_option)(void *request, DRV_OptionId id, int32_t value);
