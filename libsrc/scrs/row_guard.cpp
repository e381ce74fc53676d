// The guard of a generated change of one row (see row_guard.h).
#include "scrs/row_guard.h"

#include <string>

#include "scrs/cursor_ctx.h"
#include "util/ulog.h"

namespace {

int32_t conn_int(DRV_Handle conn, DRV_OptionId id, int32_t fallback) {
  int32_t v = 0;
  uint16_t len = 0;
  return scs_call(&DRV_OpTable::DRV_GetOption, conn, id, static_cast<void *>(&v), uint16_t(4),
                  &len) == 0
             ? v
             : fallback;
}

// Runs one of the guard's own statements on the connection's request for
// them.
int32_t run(DRV_Handle control, const std::string &sql) {
  return scs_call(&DRV_OpTable::DRV_ExecDirect, control, sql.c_str(),
                  static_cast<Dataset *>(nullptr), uint16_t(0),
                  static_cast<const DRV_ParamInfo *>(nullptr));
}

// The messages of the guard's statements become those of `req`.
void hand_messages(DRV_Handle control, DRV_Handle req) {
  ScsRequestView from, to;
  if (!scs_view(control, &from)) return;
  if (scs_view(req, &to))
    to.err->move(to.errors, from.errors);
  else
    from.err->clear(from.errors);
}

}  // namespace

int32_t SCS_ExecuteOneRow(ScsRequest *scs, DRV_Handle req, int32_t *rows) {
  *rows = -1;
  const DRV_Handle conn = scs->agent_conn;
  const DRV_Handle control = scs_p_ControlRequest(conn);
  if (!control) return E_GENERAL;
  // START TRANSACTION would commit a transaction the application began
  // with a statement of its own: inside one (or under manual commit) the
  // guard is a savepoint.
  const bool own =
      conn_int(conn, DRV_OPT_AUTOCOMMIT, 1) != 0 && conn_int(conn, DRV_OPT_IN_TRANSACTION, 0) == 0;
  const std::string savepoint = std::string("`") + kScsRowGuardSavepoint + "`";
  int32_t rc = run(control, own ? std::string("START TRANSACTION") : "SAVEPOINT " + savepoint);
  if (rc) {
    hand_messages(control, req);
    return rc;
  }
  rc = scs_call(&DRV_OpTable::DRV_Execute, req);
  int32_t n = -1;
  uint16_t len = 0;
  if (rc == 0 && scs_call(&DRV_OpTable::DRV_GetOption, req, DRV_OPT_ROW_COUNT,
                          static_cast<void *>(&n), uint16_t(4), &len) != 0) {
    rc = E_GENERAL;
    n = -1;
  }
  if (rc == 0 && n <= 1) {
    if (own && (rc = run(control, "COMMIT")) != 0) {
      hand_messages(control, req);
      return rc;
    }
    *rows = n;
    return 0;
  }
  if (rc) {
    // The server undid the failed statement itself; a transaction of the
    // guard's own ends with it.
    if (own) run(control, "ROLLBACK");
    scs_clear_errors(control);
    return rc;
  }
  rc = run(control, own ? std::string("ROLLBACK") : "ROLLBACK TO SAVEPOINT " + savepoint);
  if (rc) {
    hand_messages(control, req);
    return rc;
  }
  ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "a change of one row reached %d rows: undone", int(n));
  *rows = n;
  return E_CURSOR_CONFLICT;
}
