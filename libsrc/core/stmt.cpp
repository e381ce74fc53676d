// The statement object and the prepare engine (see stmt.h).
#include "core/stmt.h"

#include <cstdlib>
#include <cstring>

#include "core/descr.h"
#include "core/errors.h"
#include "core/trace.h"
#include "dataxchg/dataatexec.h"
#include "dataxchg/setpos.h"
#include "dataxchg/stmtdx.h"
#include "scrs/cursor_scroll.h"
#include "util/colattr.h"
#include "util/coldesc.h"
#include "util/htab.h"
#include "util/paramkind.h"
#include "util/strutil.h"

namespace {

// Walks by the address of each link, so removing the head of the connection's list needs no case
// of its own.
void unlink_stmt(Stmt *stmt) {
  if (!stmt->conn) return;
  for (Stmt **pp = &stmt->conn->stmts; *pp; pp = &(*pp)->next) {
    if (*pp == stmt) {
      *pp = stmt->next;
      break;
    }
  }
  stmt->next = nullptr;
}

// Clearing the pointer matters because StmtUnprepare can get here twice, once through StmtClose
// and once directly; the second call must not see the freed table.
void drop_attrs(Stmt *stmt) {
  attr_table_free(stmt->attrs);
  stmt->attrs = nullptr;
}

int32_t get_stmt_option(Stmt *stmt, uint32_t id, int32_t *value) {
  uint16_t len = 0;
  return AgentCall(stmt->optable, &DRV_OpTable::DRV_GetOption, stmt->agent_stmt, id, value, 4,
                   &len);
}

int32_t set_stmt_option(Stmt *stmt, uint32_t id, int32_t value) {
  return AgentCall(stmt->optable, &DRV_OpTable::DRV_SetOption, stmt->agent_stmt, id, &value);
}

// The first five characters of SELECT, compared without regard to case.
bool starts_with_select(const char *text) {
  static const char kSelect[] = "SELECT";
  // A text shorter than five characters stops at its terminator, which matches no letter, so
  // nothing past it is read. Leading blanks are not skipped: "select 1" gives true, " select 1"
  // false.
  for (int i = 0; i < 5; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != kSelect[i]) return false;
  }
  return true;
}

// The cursor library's error sink of a statement.
void take_agent_errors(void *stmt) {
  Stmt *s = static_cast<Stmt *>(stmt);
  if (s->conn) ConnGetServerErrors(s->conn, s);
}

// ODBC's own attribute numbers, moved up by DRV_OPT_STMT_ATTR to form the agent's option ids.
constexpr uint32_t kOptCursorType = DRV_OPT_STMT_ATTR + SQL_ATTR_CURSOR_TYPE;
constexpr uint32_t kOptConcurrency = DRV_OPT_STMT_ATTR + SQL_ATTR_CONCURRENCY;

}  // namespace

// Works in stages: zeroed record, agent request, link into the connection, cursor state, four
// registered descriptors. A failure undoes the stages already done. Fields not set here rely on
// calloc's zeros, among them the handle, which StmtFree takes as "not registered" while it is 0.
Stmt *StmtAlloc(Conn *conn) {
  Stmt *s = static_cast<Stmt *>(std::calloc(1, sizeof(Stmt)));
  if (!s) {
    conn->error = E_NO_MEMORY;
    return nullptr;
  }
  const DRV_OpTable *ops = DRV_OpsOrNull(&conn->optable);
  DRV_Handle req = 0;
  int32_t rc = AgentCall(ops, &DRV_OpTable::DRV_AllocStmt, conn->agent_conn, &req);
  if (rc != 0) {
    if (TraceLevel) TraceLog("Unable to allocate statement handle");
    ConnGetServerErrors(conn, nullptr);
    // The record is not linked yet, so freeing it is enough here, unlike in the descriptor failure
    // below.
    std::free(s);
    conn->error = rc;
    return nullptr;
  }
  s->magic = STMT_MAGIC;
  s->conn = conn;
  // Points into the connection's record instead of holding a reference of its own, so the
  // statement has to be released before that record is freed.
  s->optable = &conn->optable;
  s->agent_stmt = req;
  s->next = conn->stmts;
  conn->stmts = s;
  s->state = STMT_IDLE;
  s->error = 0;
  s->number = ++conn->stmt_counter;
  s->query_timeout = conn->def_query_timeout;
  s->max_length = conn->def_max_length;
  s->max_rows = conn->def_max_rows;
  s->bind_type = conn->def_bind_type;
  s->noscan = conn->def_noscan;
  s->paramset_size = 1;
  s->params_processed = nullptr;
  if (conn->cn_needbind) s->flags |= STMT_NEEDS_BIND;

  // The view is filled in before SCS_InitFromConn receives it. It holds pointers into the
  // statement and the connection, so it follows later changes of cn_hasDynMixCurs and the cursor
  // defaults.
  s->scs_view.stmt = s;
  s->scs_view.conn_defaults = &conn->cursor_defaults;
  s->scs_view.scroll_fetch = &conn->cn_hasDynMixCurs;
  s->scs_view.info_lock = &ConnectLock;
  s->scs_view.take_errors = take_agent_errors;
  SCS_InitFromConn(&s->scs, req, conn->agent_conn, &conn->optable, &s->scs_view);
  static const int16_t kTypes[4] = {DESC_ARD, DESC_APD, DESC_IRD, DESC_IPD};
  Descr *made[4] = {nullptr, nullptr, nullptr, nullptr};
  rc = 0;
  for (int i = 0; i < 4 && rc == 0; ++i) {
    made[i] = DescrAlloc(kTypes[i], DESC_ALLOC_AUTO, s, conn);
    if (!made[i]) {
      rc = E_NO_MEMORY;
      break;
    }
    uint32_t h = 0;
    rc = HandleRegister(&DescrTable, &h, made[i]);
    if (rc == 0) made[i]->handle = h;
  }
  if (rc != 0) {
    // Frees just the descriptors that exist. If registering the third one fails, made[0] to
    // made[2] are freed, the last of them with no handle stored; if allocating it fails, only
    // made[0] and made[1] are.
    for (int i = 3; i >= 0; --i)
      if (made[i]) DescrFree(made[i]);
    SCS_FreeRowBlock(&s->scs);
    AgentCall(ops, &DRV_OpTable::DRV_FreeStmt, req);
    unlink_stmt(s);
    std::free(s);
    conn->error = rc;
    return nullptr;
  }
  s->async = conn->AsyncDefault;
  s->metadata_id = conn->metadata_id;
  s->row_number = 0;
  return s;
}

// The position and the data-at-execution state are reset whatever the state, but the agent's
// cursor is closed only for an active statement. The statement is returned in every case, so a
// failed close shows only in its error word, which is not cleared here.
Stmt *StmtClose(Stmt *stmt) {
  stmt->flags &= uint16_t(~STMT_TXN_CLOSED);
  stmt->dae_state = DAE_NONE;
  StmtFreeSetPosState(stmt);
  SCS_ResetPosition(&stmt->scs);
  stmt->row_number = 0;
  if (stmt->state == STMT_ACTIVE) {
    StmtFreeRowBlock(stmt);
    // The cursor is closed whatever the agent answers; a failure (the
    // connection lost while the rest of the rows was read) is reported.
    int32_t rc = AgentCallOr(0, stmt->optable, &DRV_OpTable::DRV_CloseCursor, stmt->agent_stmt);
    if (rc != 0) {
      StmtGetServerErrors(stmt);
      stmt->error = rc;
    }
    stmt->flags &= uint16_t(~STMT_RESULT_OPEN);
    // A prepared statement goes back to prepared and keeps its column
    // descriptions (ODBC's state S3); anything else goes back to allocated.
    if ((stmt->flags & STMT_PREPARED) && !(stmt->flags & STMT_EXEC_DIRECT)) return stmt;
    stmt->state = STMT_IDLE;
  }
  drop_attrs(stmt);
  return stmt;
}

// The state alone is not enough: StmtPrepare leaves a statement active with STMT_RESULT_OPEN
// clear, and such a statement must get `none`.
int32_t StmtCursorOpen(const Stmt *stmt, int32_t none) {
  if (stmt->state == STMT_ACTIVE && (stmt->flags & STMT_RESULT_OPEN)) return 0;
  return (stmt->flags & STMT_TXN_CLOSED) ? E_CURSOR_STATE : none;
}

void ConnTransactionClosedCursors(Conn *conn) {
  for (Stmt *s = conn->stmts; s; s = s->next) {
    if (!(s->flags & STMT_RESULT_OPEN)) continue;
    // A statement without a result set (an UPDATE, say) has no cursor: its
    // row count stays. What the description or the close reports (the
    // rest of a result could not be read) is no failure of the commit or
    // rollback.
    const int32_t error = s->error;
    if (StmtDescribeCols(s) && s->col_count > 0) {
      StmtClose(s);
      // Set after StmtClose, which clears this flag; the other way round StmtCursorOpen would
      // answer `none` instead of E_CURSOR_STATE.
      s->flags |= STMT_TXN_CLOSED;
    }
    s->error = error;
  }
}

// The flags go first: with STMT_PREPARED still set, StmtClose could return early and keep the
// statement active with its attributes.
void StmtUnprepare(Stmt *stmt) {
  stmt->flags &= uint16_t(~(STMT_PREPARED | STMT_EXEC_DIRECT));
  StmtClose(stmt);
  stmt->state = STMT_IDLE;
  drop_attrs(stmt);
}

int StmtFree(Stmt *stmt) {
  StmtFreeResults(stmt);
  // An explicit descriptor outlives the statement: unbinding works on the
  // implicit ones.
  stmt->ard = stmt->imp_ard;
  stmt->apd = stmt->imp_apd;
  StmtUnbindCols(stmt);
  StmtResetParams(stmt);
  StmtFreeSetPosState(stmt);
  // Implicit descriptors only: an attached explicit descriptor stays with
  // its connection.
  Descr *d[4] = {stmt->imp_ard, stmt->ird, stmt->imp_apd, stmt->ipd};
  for (Descr *x : d)
    if (x) DescrFree(x);
  stmt->imp_ard = stmt->ard = stmt->ird = stmt->imp_apd = stmt->apd = stmt->ipd = nullptr;
  // The implicit descriptors are gone by now, but the connection is still linked, and its
  // operation table is needed for this call.
  AgentCall(stmt->optable, &DRV_OpTable::DRV_FreeStmt, stmt->agent_stmt);
  SCS_FreeRowBlock(&stmt->scs);
  drop_attrs(stmt);
  // Parameter data is released here only for an agent whose table carries this bit; otherwise the
  // pointer is left alone.
  if (stmt->optable && (stmt->optable->type & DRV_OPTABLE_CORE_FREES_PARAMS)) {
    if (stmt->param_data) {
      ds_release(stmt->param_data);
      std::free(stmt->param_data);
      stmt->param_data = nullptr;
    }
  }
  unlink_stmt(stmt);
  ErrMsgListFree(&stmt->msgs);
  // The handle goes first: a dispatcher that found it under HandleLock is
  // done with the object before the handle can go.
  if (stmt->handle) HandleUnregister(&StmtTable, stmt->handle);
  stmt->magic = RELEASED_MAGIC;
  stmt->state = STMT_RELEASED;
  std::free(stmt);
  return 0;
}

int StmtGetServerErrors(Stmt *stmt) {
  int n = 0;
  DRV_ErrorSet set = {0, 0, nullptr, nullptr};
  if (AgentCall(stmt->optable, &DRV_OpTable::DRV_GetErrors, stmt->agent_stmt, &set) == 0) {
    n += ErrMsgAppendTexts(&stmt->msgs, set.texts, set.count, set.native, set.details);
    strvec_free(&set);
  }
  n += ConnGetServerErrors(stmt->conn, stmt);
  return n > 0 ? 1 : 0;
}

// A forward-only type and a read-only concurrency are not queried, and a query the agent refuses
// counts as unchanged. Since the statement's values are overwritten, callers save them in
// req_cursor_type and req_concurrency first. Example: dynamic was asked and the agent answers
// static, so cursor_type becomes static while req_cursor_type stays dynamic.
bool StmtReadBackCursor(Stmt *stmt) {
  bool changed = false;
  int32_t v = 0;
  if (stmt->scs.cursor_type != SCS_FORWARD_ONLY && get_stmt_option(stmt, kOptCursorType, &v) == 0 &&
      v != stmt->scs.cursor_type) {
    stmt->scs.cursor_type = v;
    changed = true;
  }
  if (stmt->scs.concurrency != SQL_CONCUR_READ_ONLY &&
      get_stmt_option(stmt, kOptConcurrency, &v) == 0 && v != stmt->scs.concurrency) {
    stmt->scs.concurrency = v;
    changed = true;
  }
  if (changed) {
    stmt->scs.flags |= SCS_F_TYPE_CHANGED;
    stmt->error = E_OPTION_CHANGED;
  }
  return changed;
}

void StmtCursorAfterFailure(Stmt *stmt) {
  // A forward-only cursor is never downgraded; one already marked is
  // offered again anyway.
  if (stmt->scs.cursor_type == SCS_FORWARD_ONLY || (stmt->scs.flags & SCS_F_TYPE_CHANGED)) return;
  int32_t type = 0, concurrency = 0;
  // An option the agent cannot report is taken as unchanged, so a failed query never marks the
  // cursor as downgraded.
  if (get_stmt_option(stmt, kOptCursorType, &type) != 0) type = stmt->scs.cursor_type;
  if (get_stmt_option(stmt, kOptConcurrency, &concurrency) != 0)
    concurrency = stmt->scs.concurrency;
  if (type == stmt->scs.cursor_type && concurrency == stmt->scs.concurrency) return;
  // cursor_type and concurrency were not overwritten, so they still hold the asked values;
  // StmtPrepare offers these copies again when it finds the flag set.
  stmt->scs.req_cursor_type = stmt->scs.cursor_type;
  stmt->scs.req_concurrency = stmt->scs.concurrency;
  stmt->scs.flags |= SCS_F_TYPE_CHANGED;
}

SQLRETURN StmtCatalogResult(Stmt *stmt) {
  // With the flag set, the req_ fields already hold the application's choice and cursor_type may
  // hold a downgraded one. Copying then would lose the choice: after dynamic became static, a
  // second catalog call would record static as asked.
  if (!(stmt->scs.flags & SCS_F_TYPE_CHANGED)) {
    stmt->scs.req_cursor_type = stmt->scs.cursor_type;
    stmt->scs.req_concurrency = stmt->scs.concurrency;
  }
  return StmtReadBackCursor(stmt) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// Drops the old statement, offers the asked cursor again, prepares, reads the cursor back and
// describes the parameters. STMT_PREPARED and the active state are set only after all of that
// succeeded, so the error returns do not leave the new text marked as prepared.
SQLRETURN StmtPrepare(Stmt *stmt, const char *text) {
  StmtUnprepare(stmt);
  StmtFreeResults(stmt);
  const DRV_OpTable *ops = DRV_OpsOrNull(stmt->optable);
  if (!AgentHas(ops, &DRV_OpTable::DRV_Prepare)) {
    stmt->error = E_NOT_CAPABLE;
    return SQL_ERROR;
  }
  // The agent downgraded the cursor at the last prepare: offer it the
  // values the application asked for again.
  if (stmt->scs.flags & SCS_F_TYPE_CHANGED) {
    // A value the agent refuses leaves the one in force. The flag is cleared either way, and
    // StmtReadBackCursor sets it anew if the agent downgrades again.
    if (set_stmt_option(stmt, kOptCursorType, stmt->scs.req_cursor_type) == 0)
      stmt->scs.cursor_type = stmt->scs.req_cursor_type;
    if (set_stmt_option(stmt, kOptConcurrency, stmt->scs.req_concurrency) == 0)
      stmt->scs.concurrency = stmt->scs.req_concurrency;
    stmt->scs.flags &= uint16_t(~SCS_F_TYPE_CHANGED);
  }
  int32_t rc = AgentCall(ops, &DRV_OpTable::DRV_Prepare, stmt->agent_stmt, text);
  if (rc != 0) {
    StmtGetServerErrors(stmt);
    StmtCursorAfterFailure(stmt);
    stmt->error = rc;
    return SQL_ERROR;
  }
  // Must come before the read-back, which replaces these values with the agent's.
  stmt->scs.req_cursor_type = stmt->scs.cursor_type;
  stmt->scs.req_concurrency = stmt->scs.concurrency;
  bool changed = StmtReadBackCursor(stmt);

  // Both start out empty, so an answer that fills in neither yields a statement without
  // parameters.
  uint16_t count = 0;
  ColDesc *descs = nullptr;
  rc = AgentCallOr(0, ops, &DRV_OpTable::DRV_DescribeParams, stmt->agent_stmt, &count, &descs);
  if (rc != 0) {
    StmtGetServerErrors(stmt);
    stmt->error = rc;
    // The agent has already accepted the text at this point, so its cursor is closed before the
    // call reports failure.
    AgentCall(ops, &DRV_OpTable::DRV_CloseCursor, stmt->agent_stmt);
    return SQL_ERROR;
  }
  // After a downgrade the error word holds E_OPTION_CHANGED, which has to survive to explain
  // SQL_SUCCESS_WITH_INFO.
  if (!changed) stmt->error = 0;
  stmt->param_descs = descs;
  stmt->param_count = count;
  stmt->n_in_params = stmt->n_out_params = stmt->n_inout_params = 0;
  stmt->param_kind_unknown = 0;
  // Counting stops at the first unknown kind, so the counts are complete only while
  // param_kind_unknown is 0. Example: in, out, unknown, in gives one input, one output and the
  // mark; the fourth parameter is not counted.
  for (uint16_t i = 0; i < count; ++i) {
    const ParamKind kind = coldesc_param_kind(&descs[i]);
    if (kind == PARAM_KIND_OUT) {
      ++stmt->n_out_params;
    } else if (kind == PARAM_KIND_INOUT) {
      ++stmt->n_inout_params;
    } else if (kind == PARAM_KIND_UNKNOWN) {
      stmt->param_kind_unknown = 1;
      break;
    } else {
      ++stmt->n_in_params;
    }
  }
  stmt->dae_state = DAE_NONE;
  if (stmt->conn->cn_needbind) stmt->flags &= uint16_t(~STMT_DESC_SENT);
  stmt->flags |= STMT_PREPARED;
  // Active but without an open result: fetch calls are refused through StmtCursorOpen until an
  // execution opens one.
  stmt->flags &= uint16_t(~STMT_RESULT_OPEN);
  stmt->state = STMT_ACTIVE;
  stmt->is_select = starts_with_select(text) ? 1 : 0;
  stmt->row_number = 0;
  return changed ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}
