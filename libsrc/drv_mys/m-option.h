// The agent's answers to option and information queries (slots 0 and 1).
#pragma once

#include <cstdint>
#include <string>

#include "drv_mys/drv_optable.h"

struct MysConn;

int32_t DRV_GetOption(DRV_Handle handle, DRV_OptionId id, void *buf, uint16_t size, uint16_t *len);
int32_t DRV_SetOption(DRV_Handle handle, DRV_OptionId id, const void *value);

// A version text in ODBC's "##.##.####" form: the first three dotted
// numbers, zero-filled ("5.1.73-log" gives "05.01.0073"). A MariaDB server's
// "5.5.5-" compatibility prefix is skipped ("5.5.5-10.11.19-MariaDB" gives
// "10.11.0019"); missing numbers are 0, larger ones are cut to the field.
std::string mys_odbc_version(const char *text);

// The capability mask of a connection (DRV_OPT_CAPS).
uint32_t mys_feature_mask(const MysConn *conn);
// Whether the agent type was asked (statement allocation requires it).
extern int mys_agent_type_asked;

// Request-class options are answered by the request code: these hooks are
// set when it is present (null: requests have no options yet).
extern int32_t (*mys_request_get_option)(void *request, DRV_OptionId id, int32_t *value);
extern int32_t (*mys_request_set_option)(void *request, DRV_OptionId id, int32_t value);
