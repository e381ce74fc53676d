// Failover notices: an agent that reports cn_hasFailover may signal a
// completed or aborted failover through a failed call; the dispatcher tells
// the connection's hook and adjusts the call's return code.
#pragma once

#include "core/objects.h"

enum { FAILOVER_EVENT_COMPLETED = 16, FAILOVER_EVENT_ABORTED = 17 };

// kind: HK_DBC, HK_STMT or HK_DESC (the object of the running call, recorded
// in the connection's BusyMarker). Returns the code to report.
SQLRETURN FailoverNotify(Conn *conn, int kind, SQLRETURN rc);
