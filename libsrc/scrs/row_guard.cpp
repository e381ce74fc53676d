// The guard of a generated change of one row (see row_guard.h).
#include "scrs/row_guard.h"

#include <cstdlib>
#include <string>

#include "scrs/bulk.h"
#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "scrs/select_desc.h"
#include "util/dataset.h"
#include "util/ulog.h"

namespace {

// An integer the connection answers; false when it cannot.
bool conn_int(DRV_Handle conn, DRV_OptionId id, int32_t *v) {
  uint16_t len = 0;
  *v = 0;
  return scs_call(&DRV_OpTable::DRV_GetOption, conn, id, static_cast<void *>(v), uint16_t(4),
                  &len) == 0;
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

// Whether the server's engines list gives the named engine transactions.
int32_t engine_has_transactions(ScsRequest *scs, const char *engine, bool *yes) {
  // The name is letters, digits and underscores (KSD::engine): it goes
  // into the text as it is.
  Dataset rows{};
  const int32_t rc = scs_p_StatementRows(
      scs,
      std::string("SELECT TRANSACTIONS FROM information_schema.ENGINES WHERE ENGINE = '") + engine +
          "'",
      &rows);
  std::string answer;
  *yes = rc == 0 && rows.rows == 1 && KS_CellText(&rows, 0, 0, &answer) && answer == "YES";
  ds_release(&rows);
  return rc;
}

}  // namespace

int32_t SCS_TableCanUndo(ScsRequest *scs, bool *undo) {
  *undo = false;
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x) return E_GENERAL;
  if (x->table_undo != SCS_UNDO_UNASKED) {
    *undo = x->table_undo == SCS_UNDO_YES;
    return 0;
  }
  if (!x->ksd) return E_GENERAL;
  // The engine the execution's reading of the table's definition showed
  // (none for a view: the rows are checked first). What the server says
  // of an engine holds for the session: asked once per connection.
  const char *engine = x->ksd->engine;
  if (*engine && !scs_p_EngineUndoes(scs->agent_conn, engine, undo)) {
    if (!x->aux1) return E_GENERAL;
    if (int32_t rc = engine_has_transactions(scs, engine, undo)) return rc;
    scs_p_KeepEngineUndo(scs->agent_conn, engine, *undo);
  }
  x->table_undo = *undo ? SCS_UNDO_YES : SCS_UNDO_NO;
  return 0;
}

void SCS_ForgetTableUndo(ScsRequest *scs) {
  if (ScsCursorCtx *x = scs_ctx(scs)) x->table_undo = SCS_UNDO_UNASKED;
}

std::string SCS_RowCheckText(const std::string &table, const std::string &where) {
  return "SELECT 1 FROM " + table + where + " LIMIT 2";
}

namespace {

// The guard of a table that cannot undo a change: the check, then the
// statement bounded to one row.
int32_t checked_change(DRV_Handle control, DRV_Handle req, const ScsRowCheck &check,
                       int32_t *rows) {
  Dataset *params = nullptr;
  int32_t rc = check.params ? ds_clone(&params, check.params) : 0;
  if (rc) return rc;
  const std::vector<DRV_ParamInfo> *info = check.info;
  // The agent takes the parameters over.
  rc = scs_call(&DRV_OpTable::DRV_ExecDirect, control, check.text.c_str(), params,
                uint16_t(info ? info->size() : 0), info && !info->empty() ? info->data() : nullptr);
  Dataset found{};
  if (rc == 0) rc = scs_call(&DRV_OpTable::DRV_FetchBlock, control, uint16_t(2), &found);
  scs_call(&DRV_OpTable::DRV_CloseCursor, control);
  const int32_t named = found.rows;
  ds_release(&found);
  if (rc) {
    hand_messages(control, req);
    return rc;
  }
  if (named != 1) {
    // None: the row is gone or changed since it was read. Several: its
    // key no longer names one row. Nothing is changed either way.
    *rows = named == 0 ? 0 : named;
    return named == 0 ? 0 : E_CURSOR_CONFLICT;
  }
  rc = scs_call(&DRV_OpTable::DRV_Execute, req);
  int32_t n = -1;
  uint16_t len = 0;
  if (rc == 0 && scs_call(&DRV_OpTable::DRV_GetOption, req, DRV_OPT_ROW_COUNT,
                          static_cast<void *>(&n), uint16_t(4), &len) != 0)
    rc = E_GENERAL;
  if (rc == 0) *rows = n;
  return rc;
}

}  // namespace

void SCS_ReleaseRowGuard(ScsRequest *scs) {
  const DRV_Handle control = scs_p_ControlRequest(scs->agent_conn);
  if (!control) return;
  run(control, std::string("RELEASE SAVEPOINT `") + kScsRowGuardSavepoint + "`");
  scs_clear_errors(control);
}

int32_t SCS_ExecuteOneRow(ScsRequest *scs, DRV_Handle req, int32_t *rows, const ScsRowCheck *check,
                          bool *kept) {
  *rows = -1;
  // A savepoint a row before this one left is replaced by this row's, or
  // released with it.
  bool left = false;
  if (!kept) kept = &left;
  const bool was_kept = *kept;
  *kept = false;
  const DRV_Handle conn = scs->agent_conn;
  const DRV_Handle control = scs_p_ControlRequest(conn);
  if (!control) return E_GENERAL;
  if (check) {
    *kept = was_kept;
    return checked_change(control, req, *check, rows);
  }
  // START TRANSACTION would commit a transaction the application began
  // with a statement of its own: inside one (or under manual commit) the
  // guard is a savepoint. Where the connection cannot tell, nothing runs.
  int32_t autocommit = 0, open = 0;
  if (!conn_int(conn, DRV_OPT_AUTOCOMMIT, &autocommit) ||
      !conn_int(conn, DRV_OPT_IN_TRANSACTION, &open)) {
    ulog_print(ULOG_ERROR, __FILE__, __LINE__,
               "the transaction state is unknown: a change of one row is not made");
    *kept = was_kept;
    return E_TXN_STATE;
  }
  const bool own = autocommit != 0 && open == 0;
  const std::string savepoint = std::string("`") + kScsRowGuardSavepoint + "`";
  int32_t rc = run(control, own ? std::string("START TRANSACTION") : "SAVEPOINT " + savepoint);
  if (rc) {
    // A savepoint left before stays where this one failed to replace it.
    *kept = was_kept && !own;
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
  if (rc == 0 && n <= 1 && !own && kept != &left) {
    // Released once the call's rows are done.
    *kept = true;
    *rows = n;
    return 0;
  }
  if (rc == 0 && n <= 1) {
    rc = run(control, own ? std::string("COMMIT") : "RELEASE SAVEPOINT " + savepoint);
    if (rc) {
      // A COMMIT that failed leaves the transaction open under autocommit:
      // it ends here, undone.
      hand_messages(control, req);
      if (own) run(control, "ROLLBACK");
      scs_clear_errors(control);
      return rc;
    }
    *rows = n;
    return 0;
  }
  if (rc) {
    // The server undid the failed statement itself; a transaction of the
    // guard's own ends with it, a savepoint goes.
    run(control, own ? std::string("ROLLBACK") : "RELEASE SAVEPOINT " + savepoint);
    scs_clear_errors(control);
    return rc;
  }
  rc = run(control, own ? std::string("ROLLBACK") : "ROLLBACK TO SAVEPOINT " + savepoint);
  if (rc) {
    hand_messages(control, req);
    return rc;
  }
  if (!own) run(control, "RELEASE SAVEPOINT " + savepoint);
  scs_clear_errors(control);
  ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "a change of one row reached %d rows: undone", int(n));
  *rows = n;
  return E_CURSOR_CONFLICT;
}
