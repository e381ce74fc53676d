// Statement and descriptor handle calls and the statement calls (see
// api_stmt.h).
#include "core/api_stmt.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/callodbc.h"
#include "core/descr.h"
#include "core/errors.h"
#include "core/stmt.h"
#include "core/trace.h"
#include "dataxchg/execparams.h"
#include "dataxchg/rowcount.h"
#include "dataxchg/stmtdx.h"
#include "util/coldesc.h"
#include "util/strutil.h"

namespace {

SQLRETURN from_code(Stmt *stmt, int32_t rc) {
  if (rc == 0) return SQL_SUCCESS;
  stmt->error = rc;
  return SQL_ERROR;
}

// The text argument of Prepare and ExecDirect copied and terminated; null
// with the error set on the statement when it is refused.
char *copy_statement_text(Stmt *stmt, const SQLCHAR *text, SQLINTEGER length) {
  if (!text || (length < 0 && length != SQL_NTS)) {
    stmt->error = E_INVALID_LENGTH;
    return nullptr;
  }
  char *copy = nullptr;
  str_ndup(&copy, reinterpret_cast<const char *>(text), length);
  if (!copy) stmt->error = E_NO_MEMORY;
  return copy;
}

// Tells the layers whether the execution that comes follows the
// statement's preparation in this call (1) or no longer (0).
void execute_in_call(Stmt *stmt, int32_t on) {
  AgentCall(stmt->optable, &DRV_OpTable::DRV_SetOption, stmt->agent_stmt, DRV_OPT_EXECUTE_IN_CALL,
            &on);
}

}  // namespace

SQLRETURN API_AllocStmt(Conn *conn, SQLHANDLE *out) {
  if (!out) {
    conn->error = E_INVALID_ARG;
    return SQL_ERROR;
  }
  *out = nullptr;
  if (conn->state != CONN_CONNECTED) {
    conn->error = E_CONN_NOT_OPEN;
    return SQL_ERROR;
  }
  Stmt *s = StmtAlloc(conn);
  if (!s) return SQL_ERROR;
  uint32_t h = 0;
  int rc = HandleRegister(&StmtTable, &h, s);
  if (rc != 0) {
    StmtFree(s);
    conn->error = rc;
    return SQL_ERROR;
  }
  s->handle = h;
  *out = HandleToApi(h);
  return SQL_SUCCESS;
}

SQLRETURN API_AllocHandleDesc(Conn *conn, SQLHANDLE *out) {
  if (!out) {
    conn->error = E_INVALID_ARG;
    return SQL_ERROR;
  }
  *out = nullptr;
  if (conn->state != CONN_CONNECTED) {
    conn->error = E_CONN_NOT_OPEN;
    return SQL_ERROR;
  }
  Descr *d = DescrAlloc(DESC_EXPLICIT, DESC_ALLOC_USER, nullptr, conn);
  if (!d) return SQL_ERROR;
  uint32_t h = 0;
  int rc = HandleRegister(&DescrTable, &h, d);
  if (rc != 0) {
    DescrFree(d);
    conn->error = rc;
    return SQL_ERROR;
  }
  d->handle = h;
  *out = HandleToApi(h);
  return SQL_SUCCESS;
}

SQLRETURN API_FreeStmt(Stmt *stmt, SQLUSMALLINT option) {
  switch (option) {
    case SQL_CLOSE: StmtClose(stmt); break;
    case SQL_DROP:
      StmtClose(stmt);
      StmtFree(stmt);
      return SQL_SUCCESS;
    case SQL_UNBIND: StmtUnbindCols(stmt); break;
    case SQL_RESET_PARAMS: StmtResetParams(stmt); break;
    default: stmt->error = E_BAD_OPTION; return SQL_ERROR;
  }
  return stmt->error ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN API_FreeHandleStmt(Stmt *stmt) {
  StmtClose(stmt);
  StmtFree(stmt);
  return SQL_SUCCESS;
}

SQLRETURN API_FreeHandleDesc(Descr *descr) {
  if (descr->alloc == DESC_ALLOC_AUTO) {
    descr->error = E_IMPLICIT_DESC;
    return SQL_ERROR;
  }
  DescrFree(descr);
  return SQL_SUCCESS;
}

SQLRETURN API_Prepare(Stmt *stmt, SQLCHAR *text, SQLINTEGER length) {
  char *copy = copy_statement_text(stmt, text, length);
  if (!copy) return SQL_ERROR;
  if (TraceLevel) TraceLog("  [%s]", copy);
  SQLRETURN rc = StmtPrepare(stmt, copy);
  std::free(copy);
  return rc;
}

SQLRETURN API_ExecDirect(Stmt *stmt, SQLCHAR *text, SQLINTEGER length) {
  char *copy = copy_statement_text(stmt, text, length);
  if (!copy) return SQL_ERROR;
  if (TraceLevel) TraceLog("  [%s]", copy);
  SQLRETURN rc = StmtPrepare(stmt, copy);
  std::free(copy);
  if (rc == SQL_ERROR) return SQL_ERROR;
  stmt->flags |= STMT_EXEC_DIRECT;
  SQLRETURN ex;
  if (stmt->conn->cn_hasV2DAE) {
    // The agent asks for values sent at execution itself.
    execute_in_call(stmt, 1);
    ex = DoExecuteAgentCollects(stmt);
  } else {
    // Values sent at execution come in calls of their own: the execution
    // is not this call's then.
    SQLRETURN need = ExecNeedData(stmt);
    if (need != 0) return need;
    execute_in_call(stmt, 1);
    ex = DoExecute(stmt);
  }
  execute_in_call(stmt, 0);
  // An option change reported by the prepare step stays a warning.
  if (ex == SQL_SUCCESS && rc == SQL_SUCCESS_WITH_INFO) {
    stmt->error = E_OPTION_CHANGED;
    return SQL_SUCCESS_WITH_INFO;
  }
  return ex;
}

SQLRETURN API_Execute(Stmt *stmt) {
  if (!(stmt->flags & STMT_PREPARED)) {
    stmt->error = E_SEQUENCE;
    return SQL_ERROR;
  }
  stmt->flags &= uint16_t(~STMT_TXN_CLOSED);
  // A result still open from the previous execution is dropped first.
  if (stmt->flags & STMT_RESULT_OPEN) {
    StmtFreeRowBlock(stmt);
    AgentCall(stmt->optable, &DRV_OpTable::DRV_CloseCursor, stmt->agent_stmt);
    stmt->flags &= uint16_t(~STMT_RESULT_OPEN);
    SCS_ResetPosition(&stmt->scs);
  }
  stmt->row_number = 0;  // rows are counted per result
  if (stmt->conn->cn_hasV2DAE) return DoExecuteAgentCollects(stmt);
  SQLRETURN need = ExecNeedData(stmt);
  if (need != 0) return need;
  return DoExecute(stmt);
}

SQLRETURN API_NativeSql(Conn *conn, SQLCHAR *in, SQLINTEGER in_len, SQLCHAR *out,
                        SQLINTEGER out_max, SQLINTEGER *out_len) {
  if (!in || (in_len < 0 && in_len != SQL_NTS)) {
    conn->error = E_INVALID_LENGTH;
    return SQL_ERROR;
  }
  // A negative size is refused with or without a buffer (the wide entry
  // point passes no buffer on when the application's size is negative).
  if (out_max < 0) {
    conn->error = E_INVALID_LENGTH;
    return SQL_ERROR;
  }
  if (conn->state != CONN_CONNECTED) {
    conn->error = E_CONN_NOT_OPEN;
    return SQL_ERROR;
  }
  char *copy = nullptr;
  str_ndup(&copy, reinterpret_cast<const char *>(in), in_len);
  if (!copy) {
    conn->error = E_NO_MEMORY;
    return SQL_ERROR;
  }
  int32_t len = 0;
  int32_t rc = AgentCall(&conn->optable, &DRV_OpTable::DRV_NativeSql, conn->agent_conn, copy,
                         reinterpret_cast<char *>(out), out ? ClampSize16(out_max) : 0, &len);
  std::free(copy);
  conn->error = rc;
  if (rc != 0 && rc != E_TRUNCATED) {
    ConnGetServerErrors(conn, nullptr);
    return SQL_ERROR;
  }
  if (out_len) *out_len = len;
  return rc ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN API_NumParams(Stmt *stmt, SQLSMALLINT *count) {
  return from_code(stmt, StmtNumParams(stmt, count));
}

SQLRETURN API_NumResultCols(Stmt *stmt, SQLSMALLINT *count) {
  return from_code(stmt, StmtNumResultCols(stmt, count));
}

SQLRETURN API_RowCount(Stmt *stmt, SQLLEN *count) {
  int32_t rc = StmtGetRowCount(stmt, count);
  if (rc != 0) StmtGetServerErrors(stmt);
  return from_code(stmt, rc);
}

SQLRETURN API_ParamOptions(Stmt *stmt, SQLULEN rows, SQLULEN *processed) {
  return from_code(stmt, StmtSetParamsetSize(stmt, rows, processed));
}

SQLRETURN API_MoreResults(Stmt *stmt) {
  // No more results without an executed statement (prepared only, or its
  // cursor closed).
  if (stmt->state != STMT_ACTIVE || !(stmt->flags & STMT_RESULT_OPEN)) return SQL_NO_DATA;
  if (!stmt->conn->cn_hasMoreRes) {
    stmt->error = 0;
    return SQL_NO_DATA;
  }
  const DRV_OpTable *ops = DRV_OpsOrNull(stmt->optable);
  if (!AgentHas(ops, &DRV_OpTable::DRV_MoreResults)) {
    stmt->error = 0;
    return SQL_NO_DATA;
  }
  StmtFreeRowBlock(stmt);
  coldesc_free(stmt->col_descs, stmt->col_count);
  stmt->col_descs = nullptr;
  stmt->col_count = 0;
  // The next result has rows of its own: its count is not known yet.
  SCS_ResetPosition(&stmt->scs);
  stmt->row_number = 0;
  int32_t rc = AgentCall(ops, &DRV_OpTable::DRV_MoreResults, stmt->agent_stmt);
  stmt->error = rc;
  if (rc == E_OUT_PARAMS) {
    if (stmt->n_out_params || stmt->n_inout_params) {
      SQLRETURN r = GetOutParams(stmt);
      if (r != SQL_SUCCESS) return r;
    }
    rc = AgentCall(ops, &DRV_OpTable::DRV_MoreResults, stmt->agent_stmt);
    stmt->error = rc;
  }
  // Further sets of a parameter array whose sets stop at their results ran
  // (or one failed).
  if (!stmt->is_select) ExecSetsRan(stmt, rc);
  if (rc == E_NO_MORE_RESULTS) {
    stmt->error = 0;
    // A set of a SELECT's parameter array whose value was refused follows
    // the results of the sets before it.
    return ExecRefusedSet(stmt);
  }
  // The next set of a parameter array of a SELECT ran (or failed).
  const bool next_set =
      stmt->is_select && stmt->param_set_of && stmt->param_set_next < stmt->param_set_rows;
  if (next_set) ExecNextSetDone(stmt, rc == 0);
  if (rc != 0) {
    StmtGetServerErrors(stmt);
    return SQL_ERROR;
  }
  if (!next_set && stmt->params_processed && stmt->is_select &&
      *stmt->params_processed < stmt->paramset_size)
    ++*stmt->params_processed;
  stmt->flags |= STMT_RESULT_OPEN;
  // A following result without columns (the status of a CALL) has no
  // description: that is no failure.
  if (!StmtDescribeCols(stmt) && stmt->error != 0) return SQL_ERROR;
  return SQL_SUCCESS;
}

SQLRETURN API_CloseCursor(Stmt *stmt) {
  // A cursor a transaction's end closed is one the application may not
  // know closed (the driver manager does not after SQLEndTran on the
  // environment): its close succeeds, so that the statement can be
  // executed again.
  if (stmt->flags & (STMT_RESULT_OPEN | STMT_TXN_CLOSED)) {
    StmtClose(stmt);
    return stmt->error ? SQL_ERROR : SQL_SUCCESS;
  }
  stmt->error = E_CURSOR_STATE;
  return SQL_ERROR;
}

SQLRETURN API_GetCursorName(Stmt *stmt, SQLCHAR *buf, SQLSMALLINT size, SQLSMALLINT *len) {
  if (size < 0) {
    stmt->error = E_INVALID_LENGTH;
    return SQL_ERROR;
  }
  uint16_t n = 0;
  int32_t rc = AgentCall(stmt->optable, &DRV_OpTable::DRV_GetCursorName, stmt->agent_stmt,
                         reinterpret_cast<char *>(buf), uint16_t(size), &n);
  stmt->error = rc;
  if (rc != 0 && rc != E_TRUNCATED) {
    StmtGetServerErrors(stmt);
    return SQL_ERROR;
  }
  if (len) *len = SQLSMALLINT(n > 32767 ? 32767 : n);
  return rc ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN API_SetCursorName(Stmt *stmt, SQLCHAR *name, SQLSMALLINT len) {
  if (!name || (len < 0 && len != SQL_NTS)) {
    stmt->error = E_INVALID_LENGTH;
    return SQL_ERROR;
  }
  char *copy = nullptr;
  str_ndup(&copy, reinterpret_cast<const char *>(name), len);
  if (TraceLevel) TraceLog("SetCursorName [%s]\n", copy ? copy : "");
  if (!copy) {
    stmt->error = E_NO_MEMORY;
    return SQL_ERROR;
  }
  int32_t rc = AgentCall(stmt->optable, &DRV_OpTable::DRV_SetCursorName, stmt->agent_stmt, copy);
  std::free(copy);
  stmt->error = rc;
  if (rc != 0) {
    StmtGetServerErrors(stmt);
    return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

SQLRETURN StmtCancel(SQLHSTMT api_stmt) {
  if (!DriverInitialised) return SQL_ERROR;
  uint32_t h = 0;
  const bool valid = HandleFromApi(api_stmt, &h);
  if (TraceLevel) TraceLog("\nSQLCancel hStmt=%lX", static_cast<unsigned long>(h));
  for (;;) {
    EnterCriticalSection(&HandleLock);
    Stmt *s = valid ? static_cast<Stmt *>(htab_lookup(&StmtTable, h)) : nullptr;
    if (!s || s->magic != STMT_MAGIC || !s->conn) {
      LeaveCriticalSection(&HandleLock);
      if (TraceLevel) TraceLog("SQLCancel: returning SQL_INVALID_HANDLE");
      return SQL_INVALID_HANDLE;
    }
    Conn *c = s->conn;
    const CallBusy busy = CallBusyRule(c, s);
    if (busy == CallBusy::SameObject) {
      // The statement's own call is running: the agent may interrupt it.
      // That call owns the statement's fields (its state, error word and
      // data-at-execution state) until it returns, so nothing of them is
      // read or written from this thread: the agent's request, fixed since
      // the statement was allocated, is all the cancel needs; an agent
      // cancel that fails is answered with SQL_ERROR alone.
      SQLRETURN rc = SQL_SUCCESS;
      if (s->optable && !(s->optable->type & DRV_OPTABLE_CORE_FREES_PARAMS) &&
          AgentCallOr(0, s->optable, &DRV_OpTable::DRV_Cancel, s->agent_stmt) != 0)
        rc = SQL_ERROR;
      LeaveCriticalSection(&HandleLock);
      if (TraceLevel) TraceLog("SQLCancel: returning %d", int(rc));
      return rc;
    }
    if (busy != CallBusy::Free) {
      // A call of another handle runs on the connection (or another cancel
      // closes a cursor): the close waits for it rather than reaching the
      // agent beside it.
      LeaveCriticalSection(&HandleLock);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    // The statement is idle: close its cursor as a call of its own, with
    // the steps and lock order of every call (callodbc.h), so that no other
    // call (a release of the statement included) starts on the connection
    // meanwhile and an agent that is not thread-safe is reached under
    // AgentLock. The marker is not the statement itself: a call that its
    // own thread starts on it meanwhile must wait, not be told that it is
    // still executing.
    CallHold hold = CallBeginHeld(c, &CancelCloseMarker);
    LeaveCriticalSection(&HandleLock);
    CallLock(&hold);
    s->dae_state = 0;
    StmtClose(s);
    ErrMsgListFree(&s->msgs);
    s->diag_row = 0;
    s->diag_column = 0;
    s->error = E_CANCEL_CLOSED;
    CallUnlock(hold);
    CallEnd(hold, HK_STMT, false, SQL_SUCCESS_WITH_INFO);
    if (TraceLevel) TraceLog("SQLCancel: returning SQL_SUCCESS_WITH_INFO");
    return SQL_SUCCESS_WITH_INFO;
  }
}
