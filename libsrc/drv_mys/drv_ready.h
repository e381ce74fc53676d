// The agent's gate for statement allocation: the driver's attach opens it
// once the process-wide set-up it needs (sockets) is done. While it is
// closed DRV_AllocStmt refuses with E_OLD_BROKER.
#pragma once

#include <cstdint>

extern int32_t AgentReady;
