// The guard of generated changes of rows (see row_guard.h).
#include "scrs/row_guard.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "scrs/rowset_keys.h"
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

// The messages of the guard's statements become those of `req`.
void hand_messages(DRV_Handle control, DRV_Handle req) {
  ScsRequestView from, to;
  if (!scs_view(control, &from)) return;
  if (scs_view(req, &to))
    to.err->move(to.errors, from.errors);
  else
    from.err->clear(from.errors);
}

// Whether the messages of agent request `req` say the connection to the
// server is gone.
bool connection_lost(DRV_Handle req) {
  ScsRequestView v;
  return scs_view(req, &v) && v.err->has_state(v.errors, "08S01");
}

// The rows of an answer to one of the guard's questions that are read.
constexpr uint16_t kQuestionRows = 64;

// Runs `sql` on the request `control` (the agent takes `params` over) and
// reads the first `max` rows of its answer into *rows.
int32_t ask(DRV_Handle control, const std::string &sql, uint16_t max, Dataset *rows,
            Dataset *params = nullptr, const std::vector<DRV_ParamInfo> &info = {}) {
  int32_t rc = scs_call(&DRV_OpTable::DRV_ExecDirect, control, sql.c_str(), params,
                        uint16_t(info.size()), info.empty() ? nullptr : info.data());
  if (rc == 0) {
    rc = scs_call(&DRV_OpTable::DRV_FetchBlock, control, max, rows);
    scs_call(&DRV_OpTable::DRV_CloseCursor, control);
  }
  return rc;
}

// The server's list of the engines that have transactions, asked on the
// connection's request for the guard's statements once per connection (a
// server without the list, MySQL 5.0, is not asked again either). A
// question the server does not answer leaves the engines unknown and fails
// nothing, unless the connection went with it: 0, or then its failure, its
// messages those of request `req`.
int32_t learn_undo_engines(DRV_Handle conn, DRV_Handle req) {
  if (scs_p_EnginesAsked(conn)) return 0;
  const DRV_Handle control = scs_p_ControlRequest(conn);
  if (!control) return 0;
  Dataset rows{};
  const int32_t rc =
      ask(control, "SELECT ENGINE FROM information_schema.ENGINES WHERE TRANSACTIONS = 'YES'",
          kQuestionRows, &rows);
  std::string names, name;
  bool read = rc == 0;
  for (int32_t i = 0; read && i < rows.rows; i++) {
    read = KS_CellText(&rows, i, 0, &name);
    names += (i ? "," : "") + name;
  }
  ds_release(&rows);
  if (rc && connection_lost(control)) {
    hand_messages(control, req);
    return rc;
  }
  scs_p_KeepUndoEngines(conn, read ? names.c_str() : nullptr);
  scs_clear_errors(control);
  return 0;
}

// Runs one of the guard's statements on the connection's request for them:
// 0, or its failure, whose messages are then those of request `to`.
int32_t run_control(ScsRequest *scs, const char *sql, DRV_Handle to) {
  const DRV_Handle control = scs_p_ControlRequest(scs->agent_conn);
  if (!control) return E_GENERAL;
  const int32_t rc =
      scs_call(&DRV_OpTable::DRV_ExecDirect, control, sql, static_cast<Dataset *>(nullptr),
               uint16_t(0), static_cast<const DRV_ParamInfo *>(nullptr));
  if (rc)
    hand_messages(control, to);
  else
    scs_clear_errors(control);
  return rc;
}

}  // namespace

bool SCS_StatementsCommitAlone(DRV_Handle conn, bool *alone) {
  int32_t autocommit = 0, open = 0;
  *alone = false;
  if (!conn_int(conn, DRV_OPT_AUTOCOMMIT, &autocommit) ||
      !conn_int(conn, DRV_OPT_IN_TRANSACTION, &open))
    return false;
  *alone = autocommit != 0 && open == 0;
  return true;
}

int32_t SCS_BeginOwnTransaction(ScsRequest *scs, DRV_Handle req) {
  return run_control(scs, "START TRANSACTION", req);
}

int32_t SCS_EndOwnTransaction(ScsRequest *scs, DRV_Handle req, bool lost) {
  // After a lost connection the next command would run in a new session.
  if (lost || connection_lost(req)) return 0;
  return run_control(scs, "COMMIT", req);
}

int32_t SCS_RollbackOwnTransaction(ScsRequest *scs, DRV_Handle req, bool lost) {
  if (lost || connection_lost(req)) return 0;
  return run_control(scs, "ROLLBACK", req);
}

int32_t SCS_TableUndoes(ScsRequest *scs, DRV_Handle req, bool *undoes, bool *known) {
  bool told = false;
  if (!known) known = &told;
  *undoes = false;
  *known = false;
  const ScsCursorCtx *x = scs->cursor;
  if (!x || !x->ksd || !x->ksd->engine[0]) return 0;
  const DRV_Handle conn = scs->agent_conn;
  // A data source declared without transactions gets no transaction
  // statement of ours either: its tables are taken as undoing nothing.
  int32_t capable = SQL_TC_ALL;
  if (conn_int(conn, DRV_OptionId(DRV_OPT_INFO_INT + SQL_TXN_CAPABLE), &capable) &&
      capable == SQL_TC_NONE) {
    *known = true;
    return 0;
  }
  if (scs_p_EngineUndoes(conn, x->ksd->engine) < 0) {
    if (const int32_t rc = learn_undo_engines(conn, req)) return rc;
  }
  const int32_t undo = scs_p_EngineUndoes(conn, x->ksd->engine);
  *undoes = undo > 0;
  *known = undo >= 0;
  return 0;
}

std::string SCS_OneRowBound(const std::string &table, const std::string &where) {
  return " AND (SELECT COUNT(*) FROM (SELECT 1 FROM " + table + where +
         " LIMIT 2 FOR UPDATE) AS kordrv_rows) = 1 LIMIT 1";
}

int32_t SCS_RowsNamed(ScsRequest *scs, DRV_Handle req, const std::string &table,
                      const std::string &where, Dataset *params,
                      const std::vector<DRV_ParamInfo> &info, int32_t *named) {
  *named = 0;
  const DRV_Handle control = scs_p_ControlRequest(scs->agent_conn);
  if (!control) {
    if (params) {
      ds_release(params);
      free(params);
    }
    return E_GENERAL;
  }
  Dataset found{};
  const int32_t rc =
      ask(control, "SELECT 1 FROM " + table + where + " LIMIT 2", 2, &found, params, info);
  if (rc == 0) *named = found.rows;
  ds_release(&found);
  if (rc)
    hand_messages(control, req);
  else
    scs_clear_errors(control);
  return rc;
}

int32_t ScsRowGuard::Run(const std::string &sql, DRV_Handle to, Dataset *rows) {
  const DRV_Handle control = scs_p_ControlRequest(scs_->agent_conn);
  if (!control) return E_GENERAL;
  const int32_t rc = rows ? ask(control, sql, kQuestionRows, rows)
                          : scs_call(&DRV_OpTable::DRV_ExecDirect, control, sql.c_str(),
                                     static_cast<Dataset *>(nullptr), uint16_t(0),
                                     static_cast<const DRV_ParamInfo *>(nullptr));
  ScsRequestView v;
  refused_ = false;
  const bool was_lost = lost_;
  if (rc && scs_view(control, &v)) {
    lost_ = lost_ || v.err->has_state(v.errors, "08S01");
    refused_ = v.err->server_error(v.errors, kNoSavepoints);
  }
  // A question the server does not answer is no failure of the row's,
  // unless the connection went with it.
  if (rc && to && !refused_ && (!rows || lost_ != was_lost))
    hand_messages(control, to);
  else
    scs_clear_errors(control);
  return rc;
}

std::string ScsRowGuard::Savepoint(const char *verb) {
  return std::string(verb) + " `" + kScsRowGuardSavepoint + "`";
}

void ScsRowGuard::File(DRV_Handle req, int32_t code) {
  ScsRequestView v;
  if (scs_view(req, &v) && !v.err->any(v.errors)) v.err->append_code(v.errors, code);
}

bool ScsRowGuard::End(int32_t failure, bool undone) {
  ending_ = failure ? failure : E_GENERAL;
  // A table that cannot undo a change keeps it whatever became of the
  // transaction.
  undone_ = undone && undoes_;
  set_ = false;
  return true;
}

int32_t ScsRowGuard::LearnUndo(DRV_Handle req) {
  const DRV_Handle conn = scs_->agent_conn;
  Dataset rows{};
  std::string engine;
  int32_t rc = Run("SHOW CREATE TABLE " + scs_p_TargetTable(scs_->cursor), req, &rows);
  const bool named = rc == 0 && KS_DefinitionEngine(&rows, &engine);
  ds_release(&rows);
  if (lost_) return rc;
  // The engines that have transactions, once per connection.
  if (named && (rc = learn_undo_engines(conn, req)) != 0) {
    lost_ = true;
    return rc;
  }
  const int32_t undoes = named ? scs_p_EngineUndoes(conn, engine.c_str()) : -1;
  if (undoes < 0)
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__,
               "the changed table's engine is not known: its changes go with the transaction");
  undoes_ = undoes != 0;
  return 0;
}

int32_t ScsRowGuard::Before(DRV_Handle req) {
  if (ending_) return ending_;
  if (!many_) return 0;
  if (txn_ == Txn::kUnasked) {
    // Whether a row's failure can take the application's work with it: only
    // inside a transaction (manual commit, or one the application began).
    bool alone = false;
    if (!SCS_StatementsCommitAlone(scs_->agent_conn, &alone)) {
      ulog_print(ULOG_ERROR, __FILE__, __LINE__,
                 "the transaction state is unknown: rows of a change are not sent");
      File(req, E_TXN_STATE);
      return E_TXN_STATE;
    }
    txn_ = alone ? Txn::kOwn : Txn::kApplication;
    // Whether rows changed before a failure that ends the transaction go
    // with it, learned while the server can still be asked: from the
    // engine the cursor's definitions named, else from the table's
    // definition now.
    if (txn_ == Txn::kApplication) {
      bool undoes = true;
      int32_t rc = SCS_TableUndoes(scs_, req, &undoes, &told_);
      if (rc)
        lost_ = true;
      else if (told_)
        undoes_ = undoes;
      else
        rc = LearnUndo(req);
      if (rc) {
        File(req, rc);
        End(rc, false);
        return rc;
      }
      // A table that cannot undo a change needs no savepoint.
      if (!undoes_) savepoints_ = false;
    }
  }
  if (txn_ == Txn::kOwn) return 0;
  if (!savepoints_) {
    // The transaction state the server reported last (nothing is sent):
    // whether a failure of this row can end a transaction.
    int32_t open = 0;
    was_open_ = conn_int(scs_->agent_conn, DRV_OPT_IN_TRANSACTION, &open) && open != 0;
    return 0;
  }
  if (set_) return 0;
  if (int32_t rc = Run(Savepoint("SAVEPOINT"), req)) {
    if (refused_) {
      // An engine of the transaction takes no savepoints (Aria): the
      // server's transaction state tells after a failure instead.
      savepoints_ = false;
      was_open_ = true;
      return 0;
    }
    File(req, rc);
    // Without its savepoint the call cannot tell what a failure does to
    // the transaction: it ends here (after a lost connection, with the
    // transaction).
    End(rc, lost_);
    return rc;
  }
  set_ = true;
  return 0;
}

bool ScsRowGuard::Failed(DRV_Handle req, int32_t failure) {
  if (ending_) return true;
  if (connection_lost(req)) {
    lost_ = true;
    return End(failure, txn_ == Txn::kApplication);
  }
  // In a transaction of its own the failure ended that row alone; a call
  // of one row has nothing after it.
  if (txn_ != Txn::kApplication) return false;
  if (set_) {
    // The savepoint is still there exactly when the transaction is.
    set_ = false;
    if (Run(Savepoint("RELEASE SAVEPOINT"), 0) == 0) return false;
  } else if (!savepoints_) {
    // Without one, the transaction state the server reports with a
    // statement that touches nothing; a failure ended none that was not
    // open before the row's statement (nothing is asked then).
    int32_t open = 0;
    if (!was_open_ || (Run("DO 0", 0) == 0 &&
                       conn_int(scs_->agent_conn, DRV_OPT_IN_TRANSACTION, &open) && open != 0))
      return false;
  } else {
    return false;
  }
  ulog_print(ULOG_DEBUG, __FILE__, __LINE__,
             "a row's failure ended the transaction: the call's changes are undone");
  // The engine the cursor's definitions named may have been altered since:
  // the table's definition now says whether its rows went.
  if (told_ && !lost_) LearnUndo(req);
  return End(failure, true);
}

void ScsRowGuard::OwnTransaction() {
  if (!many_) return;
  txn_ = Txn::kApplication;
  savepoints_ = false;
  undoes_ = true;
}

bool SCS_TransactionOpen(ScsRequest *scs) {
  const DRV_Handle control = scs_p_ControlRequest(scs->agent_conn);
  int32_t open = 0;
  const bool told = control && run_control(scs, "DO 0", 0) == 0 &&
                    conn_int(scs->agent_conn, DRV_OPT_IN_TRANSACTION, &open);
  return told && open != 0;
}

void ScsRowGuard::Finish() {
  if (set_ && !lost_) Run(Savepoint("RELEASE SAVEPOINT"), 0);
  set_ = false;
}
