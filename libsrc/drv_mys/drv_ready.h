// The agent's gate for statement allocation: the driver's attach opens it
// once the process-wide set-up it needs (sockets) is done. While it is
// closed DRV_AllocStmt refuses with E_OLD_BROKER.
#pragma once

#include <cstdint>

extern int32_t AgentReady;

// Called as the library unloads, before the handles the application left
// open are released: from then on the agent opens no session and sends
// nothing but the quit that ends one (the server rolls back a session's
// transaction and drops its statements as the session ends). Neither a
// login nor a wait for a reply is made at process exit.
void AgentUnloading();
