/*
 * Looks for a failover notice in the error word or messages of the object in the running call,
 * passes it to the connection's hook and returns the adjusted code; without a hook or a notice, rc
 * comes back unchanged.
 */
#include "core/failover.h"

#include "core/callodbc.h"
#include "core/errors.h"

SQLRETURN FailoverNotify(Conn *conn, int kind, SQLRETURN rc) {
  if (!conn || !conn->failover_hook || kind < HK_DBC || kind > HK_DESC) return rc;
  int32_t code;
  ErrMsg *msgs;
  if (kind == HK_DBC) {
    code = conn->error;
    msgs = conn->msgs;
  } else if (!ConnBusy(conn)) {
    return rc;
  } else if (kind == HK_STMT) {
    // The busy object is cast by kind alone, so kind must match what the connection recorded.
    Stmt *s = static_cast<Stmt *>(ConnBusy(conn));
    code = s->error;
    msgs = s->msgs;
  } else {
    Descr *d = static_cast<Descr *>(ConnBusy(conn));
    code = d->error;
    msgs = d->msgs;
  }
  int event = 0;
  SQLRETURN result = rc;
  if (code == E_FAILOVER_DONE) {
    event = FAILOVER_EVENT_COMPLETED;
    result = SQL_SUCCESS_WITH_INFO;
  } else if (code == E_FAILOVER_ABORTED) {
    event = FAILOVER_EVENT_ABORTED;
    result = SQL_ERROR;
  } else if (msgs && msgs->next) {
    // Searched only with two or more messages; either notice found here gives SQL_ERROR.
    int found = FindFailoverText(msgs);
    if (found == E_FAILOVER_DONE)
      event = FAILOVER_EVENT_COMPLETED;
    else if (found == E_FAILOVER_ABORTED)
      event = FAILOVER_EVENT_ABORTED;
    if (event) result = SQL_ERROR;
  }
  if (!event) return rc;
  conn->failover_hook(event, conn->failover_context, 0);
  return result;
}
