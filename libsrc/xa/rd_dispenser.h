// The DTC resource dispenser: enlists a connection in a coordinator's
// transaction as an X/Open XA resource manager and carries the
// coordinator's prepare, commit, abort and failure to the agent's XA
// operations on that connection (which run on its worker thread).
//
// The core reaches a dispenser only through these functions and an opaque
// handle; a handle that names no live dispenser is refused, never followed.
#pragma once

#include <cstdint>
#include <string>

#include "drv_mys/drv_optable.h"
#include "platform/winbase.h"

class ITransaction;
class ConnCallLock;

// A new dispenser holding one reference (the core's), or null. The open
// string is copied.
void *RD_Create(ITransaction *transaction, DRV_Handle agent_env, DRV_Handle agent_conn,
                DRV_OpTableRef *ops, CRITICAL_SECTION *conn_lock, ConnCallLock *call_lock,
                const char *open);
// Registers the resource manager with the coordinator (XA open on the
// connection) / enlists it in the transaction (XA start): 0, or -1 on
// failure and for an unknown handle.
int16_t RD_RMConnect(void *handle);
int16_t RD_RMEnlist(void *handle);
// Drops one reference: the references left (0: the dispenser is gone), -1
// for an unknown handle.
int32_t RD_Release(void *handle);
// The references a live dispenser holds, -1 when the handle names none
// (it is gone).
int32_t RD_RefCount(void *handle);
// Whether the dispenser enlisted the connection in this transaction.
bool RD_SameTransaction(void *handle, const ITransaction *transaction);
// Whether its branch is started and not yet finished (active, ended or
// prepared).
bool RD_InProgress(void *handle);
// The open string of a connection: "DSN={dsn};UID={user};PWD={password};"
// (missing values empty, every value in braces with '}' doubled).
std::string RD_OpenString(const char *dsn, const char *user, const char *password);
