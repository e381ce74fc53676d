// Execution with parameters (see execparams.h and stmtdx.h).
#include "dataxchg/execparams.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/descr.h"
#include "core/errors.h"
#include "core/objects.h"
#include "core/stmt.h"
#include "dataxchg/appbuf.h"
#include "dataxchg/bindings.h"
#include "dataxchg/ctypes.h"
#include "dataxchg/dataatexec.h"
#include "dataxchg/getcolumn.h"
#include "dataxchg/paramds.h"
#include "dataxchg/stmtdx.h"
#include "platform/codepage.h"
#include "util/coldesc.h"

namespace {

uint16_t param_n(Stmt *stmt) {
  uint16_t cap = StmtParamCapacity(stmt);
  return stmt->param_count < cap ? stmt->param_count : cap;
}

ParamSetView view_of(Stmt *stmt) {
  ParamSetView v{};
  v.binds = StmtParamBinds(stmt);
  v.count = param_n(stmt);
  v.markers = stmt->param_count;
  v.capacity = StmtParamCapacity(stmt);
  v.info = StmtParamInfoRows(stmt);
  v.descs = stmt->param_descs;
  v.ndescs = stmt->param_descs ? stmt->param_count : 0;
  v.paramsetSize = stmt->paramset_size ? stmt->paramset_size : 1;
  const Descr *apd = stmt->apd;
  v.bindOffset = apd && apd->bind_offset ? LoadLen(apd->bind_offset) : 0;
  v.bindType = apd ? apd->bind_type : 0;
  v.operations = apd ? apd->array_status : nullptr;
  v.hasParamOp = stmt->conn->cn_hasParamOp != 0;
  v.utf8Text = NarrowTextIsUtf8();
  return v;
}

SQLUSMALLINT *status_of(Stmt *stmt) { return stmt->ipd ? stmt->ipd->array_status : nullptr; }

bool ignored_set(const ParamSetView &v, uint64_t p) {
  return v.operations && v.operations[p] == SQL_PARAM_IGNORE;
}

SQLULEN *processed_of(Stmt *stmt) {
  if (stmt->params_processed) return stmt->params_processed;
  return stmt->ipd ? stmt->ipd->rows_processed : nullptr;
}

// Writes the status of every set: `done` Dataset rows with `ok`, the row
// after them `fail` (when not 0), the rest unused. A set skipped by
// SQL_PARAM_IGNORE is unused too (SQL_PARAM_IGNORE is an operation value,
// as a status it would read SQL_PARAM_DIAG_UNAVAILABLE).
void write_status(Stmt *stmt, const ParamSetView &v, const uint32_t *setOf, uint32_t rows,
                  uint32_t done, SQLUSMALLINT ok, SQLUSMALLINT fail) {
  SQLUSMALLINT *st = status_of(stmt);
  if (!st) return;
  for (uint64_t p = 0; p < v.paramsetSize; ++p) st[p] = SQL_PARAM_UNUSED;
  for (uint32_t r = 0; r < rows && setOf; ++r) {
    if (r < done)
      st[setOf[r]] = ok;
    else if (r == done && fail)
      st[setOf[r]] = fail;
  }
}

// The processed count is the number of the last parameter set the driver
// dealt with, the ignored sets before it included: an application looks
// for SQL_PARAM_ERROR among the statuses below it.
// Dataset row r stopped the array (failed, or its result is the current
// one): its set's number.
SQLULEN set_number(const uint32_t *setOf, uint32_t r) {
  return setOf ? SQLULEN(setOf[r]) + 1 : r + 1;
}
// Every row ran: every set was dealt with, ignored ones after the last
// row too, unless a set the driver refused is still to be reported (the
// last row's set then).
SQLULEN all_sets(const Stmt *stmt, const ParamSetView &v, const uint32_t *setOf, uint32_t rows) {
  if (!setOf || !rows) return rows;
  return stmt->param_refused.set ? set_number(setOf, rows - 1) : SQLULEN(v.paramsetSize);
}

void keep_set_map(Stmt *stmt, uint32_t *setOf, uint32_t rows, uint32_t next) {
  std::free(stmt->param_set_of);
  stmt->param_set_of = setOf;
  stmt->param_set_rows = setOf ? rows : 0;
  stmt->param_set_next = next;
}

// Parameter rows the agent completed before a failure; -1 when unknown.
int32_t agent_rows_done(Stmt *stmt) {
  const DRV_OpTable *ops = DRV_OpsOrNull(stmt->optable);
  int32_t v = 0;
  uint16_t len = 0;
  if (AgentCall(ops, &DRV_OpTable::DRV_GetOption, stmt->agent_stmt, DRV_OPT_EXEC_ROWS, &v, sizeof v,
                &len) == 0)
    return v < 0 ? 0 : v;
  if (AgentCall(ops, &DRV_OpTable::DRV_GetOption, stmt->agent_stmt, DRV_OPT_ROW_COUNT, &v, sizeof v,
                &len) == 0)
    return v < 0 ? 0 : v;
  return -1;
}

// Parameter rows the agent's last execution completed, as the agent counts
// them; -1 when it does not.
int32_t agent_exec_rows(Stmt *stmt) {
  int32_t v = 0;
  uint16_t len = 0;
  if (AgentCall(DRV_OpsOrNull(stmt->optable), &DRV_OpTable::DRV_GetOption, stmt->agent_stmt,
                DRV_OPT_EXEC_ROWS, &v, sizeof v, &len) == 0)
    return v < 0 ? 0 : v;
  return -1;
}

// Whether the failure that ended the agent's last execution also ended the
// transaction the rows it completed ran in (their work is gone).
bool agent_rows_undone(Stmt *stmt) {
  int32_t v = 0;
  uint16_t len = 0;
  return AgentCall(DRV_OpsOrNull(stmt->optable), &DRV_OpTable::DRV_GetOption, stmt->agent_stmt,
                   DRV_OPT_EXEC_UNDONE, &v, sizeof v, &len) == 0 &&
         v != 0;
}

void recount_directions(Stmt *stmt, const ParamSetView &v) {
  stmt->n_in_params = stmt->n_out_params = stmt->n_inout_params = 0;
  for (uint16_t i = 0; i < stmt->param_count; ++i) {
    switch (ParamDirection(v, i)) {
      case PD_OUTPUT: ++stmt->n_out_params; break;
      case PD_INOUT: ++stmt->n_inout_params; break;
      default: ++stmt->n_in_params; break;
    }
  }
}

void free_col_descs(Stmt *stmt) {
  coldesc_free(stmt->col_descs, stmt->col_count);
  stmt->col_descs = nullptr;
  stmt->col_count = 0;
}

bool desc_rec(void *ctx, bool apd, uint16_t column, int16_t *type, int16_t *precision,
              int16_t *scale) {
  Stmt *stmt = static_cast<Stmt *>(ctx);
  const Descr *d = apd ? stmt->apd : stmt->ard;
  const DescrRec *r = d ? DescrGetRec(d, column) : nullptr;
  if (!r) return false;
  *type = r->concise_type;
  *precision = r->precision;
  *scale = r->scale;
  return true;
}

}  // namespace

bool StmtNarrowParams(const Stmt *stmt) {
#ifdef UNICODE
  return stmt->conn->cn_narrowParams != 0;
#else
  // Text of this build is narrow throughout: wide parameter values go to
  // the agent in the ANSI code page.
  (void)stmt;
  return true;
#endif
}

ParamBinding *StmtParamBinds(Stmt *stmt) { return stmt->params; }
uint16_t StmtParamCapacity(const Stmt *stmt) { return stmt->params ? stmt->param_capacity : 0; }
DRV_ParamInfo *StmtParamInfoRows(Stmt *stmt) { return stmt->param_info; }

int ExecFindDAE(Stmt *stmt) {
  const uint16_t n = param_n(stmt);
  if (n == 0) return 0;
  ParamSetView v = view_of(stmt);
  const ParamBinding *b = v.binds;
  for (uint64_t p = stmt->dae_row; p < v.paramsetSize; ++p) {
    if (ignored_set(v, p)) continue;  // nothing is asked for a set that does not run
    for (uint16_t i = (p == stmt->dae_row ? uint16_t(stmt->dae_next) : 0); i < n; ++i) {
      if (b[i].number != i + 1 || !b[i].length) continue;
      SQLLEN len =
          LoadLen(LenAt(b[i].length, SQLLEN(p) * (v.bindType ? v.bindType : 8) + v.bindOffset));
      if (len == SQL_DATA_AT_EXEC || len <= SQL_LEN_DATA_AT_EXEC_OFFSET) {
        stmt->dae_row = uint32_t(p);
        stmt->dae_next = int16_t(i);
        return 1;
      }
    }
  }
  stmt->dae_row = 0;
  stmt->dae_next = 0;
  return 0;
}

SQLRETURN ExecNeedData(Stmt *stmt) {
  if (stmt->dae_state != DAE_NONE) {
    stmt->error = E_SEQUENCE;
    return SQL_ERROR;
  }
  stmt->dae_next = 0;
  stmt->dae_cur = -1;  // no value current before the first SQLParamData
  stmt->dae_row = stmt->dae_piece_row = 0;
  if (!ExecFindDAE(stmt)) return SQL_SUCCESS;
  // Fresh piece arrays for every parameter set.
  int32_t rc = StmtAllocParamRows(stmt);
  if (rc) {
    stmt->error = rc;
    return SQL_ERROR;
  }
  stmt->dae_state = DAE_PARAMS;
  return SQL_NEED_DATA;
}

namespace {

bool core_frees(const Stmt *stmt) {
  return stmt->optable && (stmt->optable->type & DRV_OPTABLE_CORE_FREES_PARAMS);
}

// Whether the agent executes with parameter descriptions in one call: by
// DRV_ExecDirectNamed when it takes named parameters, else DRV_ExecDirect.
bool can_exec_direct(const Stmt *stmt, const DRV_OpTable *ops) {
  return stmt->conn->cn_hasNamedParams ? AgentHas(ops, &DRV_OpTable::DRV_ExecDirectNamed)
                                       : AgentHas(ops, &DRV_OpTable::DRV_ExecDirect);
}

// Executes with the Dataset (or null) and n descriptions. An agent that takes
// named parameters gets each description with the name of its IPD record.
// E_NO_MEMORY when the named descriptions cannot be made: the agent was not
// called then, and a Dataset the agent would have owned is freed here.
int32_t exec_direct(Stmt *stmt, const DRV_OpTable *ops, Dataset *ds, uint16_t n,
                    const DRV_ParamInfo *info) {
  if (!stmt->conn->cn_hasNamedParams)
    return AgentCall(ops, &DRV_OpTable::DRV_ExecDirect, stmt->agent_stmt, nullptr, ds, n,
                     n ? info : nullptr);
  ParamInfoNamed *items = nullptr;
  if (n) {
    items = ParamInfoWithNames(info, n, stmt->ipd);
    if (!items) {
      if (ds && !core_frees(stmt)) ds_free(&ds);
      return E_NO_MEMORY;
    }
  }
  const int32_t rc =
      AgentCall(ops, &DRV_OpTable::DRV_ExecDirectNamed, stmt->agent_stmt, nullptr, ds, n, items);
  if (items) {
    ParamInfoWithNamesFree(items, n);
    std::free(items);
  }
  return rc;
}

// Runs the statement without a parameter Dataset (no input values). The
// agent's answer.
int32_t run_without_values(Stmt *stmt, const DRV_OpTable *ops, uint16_t n) {
  DRV_ParamInfo *info = StmtParamInfoRows(stmt);
  const bool sendInfo = (stmt->flags & STMT_NEEDS_BIND) && info && n;
  const bool narrow = StmtNarrowParams(stmt);
  keep_set_map(stmt, nullptr, 0, 0);
  SCS_ResetPosition(&stmt->scs);
  int32_t rc;
  if (stmt->conn->cn_hasExecute2) {
    if (stmt->n_out_params && sendInfo && !(stmt->flags & STMT_DESC_SENT) &&
        can_exec_direct(stmt, ops)) {
      if (narrow) ParamInfoNarrow(info, n);
      rc = exec_direct(stmt, ops, nullptr, n, info);
      if (rc == E_NO_MEMORY) return rc;
      stmt->flags |= STMT_DESC_SENT;
    } else {
      rc = AgentCall(ops, &DRV_OpTable::DRV_Execute, stmt->agent_stmt);
    }
  } else {
    if (stmt->n_out_params && sendInfo && AgentHas(ops, &DRV_OpTable::DRV_SetParamInfo)) {
      if (narrow) ParamInfoNarrow(info, n);
      AgentCall(ops, &DRV_OpTable::DRV_SetParamInfo, stmt->agent_stmt, n, info);
    }
    rc = AgentCall(ops, &DRV_OpTable::DRV_Execute, stmt->agent_stmt);
  }
  return rc;
}

// Hands the parameter Dataset to the agent and runs the statement. The
// agent's answer; the Dataset is still to be freed or forgotten.
int32_t hand_over(Stmt *stmt, const DRV_OpTable *ops, uint16_t n, Dataset *ds) {
  DRV_ParamInfo *info = StmtParamInfoRows(stmt);
  const bool sendInfo = (stmt->flags & STMT_NEEDS_BIND) && info && n;
  const bool narrow = StmtNarrowParams(stmt);
  if (narrow) ds_wide_to_ansi(ds);
  SCS_ResetPosition(&stmt->scs);
  int32_t rc;
  if (stmt->conn->cn_hasExecute2 && can_exec_direct(stmt, ops)) {
    if (sendInfo && !(stmt->flags & STMT_DESC_SENT)) {
      if (narrow) ParamInfoNarrow(info, n);
      rc = exec_direct(stmt, ops, ds, n, info);
      if (rc != E_NO_MEMORY) stmt->flags |= STMT_DESC_SENT;
    } else {
      rc = exec_direct(stmt, ops, ds, 0, nullptr);
    }
  } else {
    rc = AgentCall(ops, &DRV_OpTable::DRV_SetParams, stmt->agent_stmt, ds);
    if (rc == 0) {
      if (sendInfo && AgentHas(ops, &DRV_OpTable::DRV_SetParamInfo)) {
        if (narrow) ParamInfoNarrow(info, n);
        AgentCall(ops, &DRV_OpTable::DRV_SetParamInfo, stmt->agent_stmt, n, info);
      }
      rc = AgentCall(ops, &DRV_OpTable::DRV_Execute, stmt->agent_stmt);
    }
  }
  return rc;
}

// The set whose value the driver refused (stmt->param_refused), once the
// sets before it ran: its status, the sets processed with it, the error and
// the diagnostics' row.
SQLRETURN report_refused(Stmt *stmt) {
  const auto r = stmt->param_refused;
  stmt->param_refused = {};
  if (SQLUSMALLINT *st = status_of(stmt)) st[r.set - 1] = SQL_PARAM_ERROR;
  if (SQLULEN *pp = processed_of(stmt)) *pp = r.processed;
  stmt->error = r.code;
  stmt->diag_row = SQLLEN(r.set);
  stmt->diag_column = r.param;
  return SQL_ERROR;
}

// Builds the parameter Dataset. A value the build refuses ends the array at
// its set, as the server's refusal of a set does: the sets before it run,
// and stmt->param_refused reports it after them. 0, or the code of a
// failure before any set runs (built->badSet names the refused set then).
int32_t build_sets(Stmt *stmt, const ParamSetView &v, bool agent_collects, ParamDatasetOut *built) {
  const int32_t code = BuildParamDataset(v, agent_collects, built);
  const int32_t bad = built->badSet, param = built->badParam;
  if (code == 0 || bad <= 0) return code;
  ParamSetView before = v;
  before.paramsetSize = uint64_t(bad);
  // The first set refused is `bad`: the sets before it build.
  if (int32_t rc = BuildParamDataset(before, agent_collects, built)) return rc;
  const uint32_t rows = built->ds ? uint32_t(built->ds->rows) : 0;
  if (rows == 0) {
    ParamDatasetFree(built);
    built->badSet = bad;
    built->badParam = param;
    return code;
  }
  stmt->param_refused = {uint32_t(bad) + 1, code, uint32_t(bad) + 1, param};
  return 0;
}

// A build that failed before any set ran: a refused set's status.
SQLRETURN build_failed(Stmt *stmt, const ParamSetView &v, const ParamDatasetOut &built,
                       int32_t rc) {
  stmt->error = rc;
  if (built.badSet < 0) return SQL_ERROR;
  write_status(stmt, v, nullptr, 0, 0, 0, 0);
  stmt->param_refused = {uint32_t(built.badSet) + 1, rc, uint32_t(built.badSet) + 1,
                         built.badParam};
  return report_refused(stmt);
}

// Every set ignored: nothing runs, and every set was dealt with.
SQLRETURN nothing_to_run(Stmt *stmt, const ParamSetView &v, ParamDatasetOut *built) {
  write_status(stmt, v, nullptr, 0, 0, SQL_PARAM_SUCCESS, 0);
  if (SQLULEN *pp = processed_of(stmt)) *pp = SQLULEN(v.paramsetSize);
  ParamDatasetFree(built);
  stmt->error = 0;
  return SQL_SUCCESS;
}

// The closing steps with the agent's answer rc for `rows` Dataset rows,
// setOf[r] the parameter set of row r (taken over and freed).
SQLRETURN close_execution(Stmt *stmt, const ParamSetView &v, int32_t rc, uint32_t rows,
                          uint32_t *setOf) {
  free_col_descs(stmt);
  SQLULEN *processed = processed_of(stmt);
  const bool ok = rc == 0 || rc == E_OUT_PARAMS;
  // The sets of a SELECT give a result each, read one by one; so do those
  // of another statement whose set opened a result (a procedure's result
  // set) that stopped the agent before the sets after it: they run as the
  // application reads on.
  uint32_t shown = 1;
  if (ok && !stmt->is_select && rows > 1) {
    const int32_t done = agent_exec_rows(stmt);
    shown = done > 0 && uint32_t(done) < rows ? uint32_t(done) : 0;
  }
  const bool oneByOne =
      stmt->is_select ? v.paramsetSize > 1 && rows > 1 : ok && rows > 1 && shown > 0;
  if (ok && stmt->param_refused.set && !(stmt->is_select && v.paramsetSize > 1) && !oneByOne) {
    // The sets before a refused one ran; the execution ends at it. (A
    // SELECT's sets give a result each: the refused one follows the last.)
    AgentCallOr(0, stmt->optable, &DRV_OpTable::DRV_CloseCursor, stmt->agent_stmt);
    write_status(stmt, v, setOf, rows, rows, SQL_PARAM_SUCCESS, 0);
    std::free(setOf);
    keep_set_map(stmt, nullptr, 0, 0);
    return report_refused(stmt);
  }
  if (ok) {
    if (processed)
      *processed = oneByOne ? set_number(setOf, shown - 1) : all_sets(stmt, v, setOf, rows);
    if (rows) write_status(stmt, v, setOf, rows, oneByOne ? shown : rows, SQL_PARAM_SUCCESS, 0);
    keep_set_map(stmt, oneByOne ? setOf : nullptr, rows, shown);
    if (!oneByOne) std::free(setOf);
    stmt->next_row = 0;
    stmt->state = STMT_ACTIVE;
    stmt->flags |= STMT_RESULT_OPEN;
    stmt->error = rc;
    StmtReadBackCursor(stmt);
    const SQLRETURN ret = stmt->error == E_OPTION_CHANGED ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    if (ret == SQL_SUCCESS) stmt->error = 0;
    if (stmt->conn->cn_spOutDeferFetch && rc != E_OUT_PARAMS) return ret;
    if (!stmt->n_out_params && !stmt->n_inout_params) return ret;
    SQLRETURN out = GetOutParams(stmt);
    return out == SQL_SUCCESS ? ret : out;
  }
  StmtGetServerErrors(stmt);
  StmtCursorAfterFailure(stmt);
  stmt->error = rc;
  stmt->param_refused = {};  // the server's refusal came first
  if (rows) {
    int32_t done = agent_rows_done(stmt);
    if (done < 0) done = 0;
    if (uint32_t(done) > rows) done = int32_t(rows);
    const bool warn = rc == E_DONE_WITH_WARNING;
    if (processed)
      *processed = warn || uint32_t(done) >= rows ? all_sets(stmt, v, setOf, rows)
                                                  : set_number(setOf, uint32_t(done));
    // The sets that ran before the failing one are no successes when the
    // failure ended the transaction they ran in (under autocommit each was
    // committed by itself).
    const bool undone = !warn && done > 0 && uint32_t(done) < rows && agent_rows_undone(stmt);
    if (warn)
      write_status(stmt, v, setOf, rows, rows, SQL_PARAM_SUCCESS_WITH_INFO, 0);
    else
      write_status(stmt, v, setOf, rows, uint32_t(done),
                   undone ? SQL_PARAM_ERROR : SQL_PARAM_SUCCESS, SQL_PARAM_ERROR);
    if (!warn && uint32_t(done) < rows && setOf) stmt->diag_row = SQLLEN(setOf[done]) + 1;
  } else if (processed) {
    int32_t done = agent_rows_done(stmt);
    *processed = done < 0 ? 0 : SQLULEN(done) + 1;
  }
  std::free(setOf);
  keep_set_map(stmt, nullptr, 0, 0);
  return rc == E_DONE_WITH_WARNING ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

// Runs a statement that takes no input values: once, whatever the
// parameter-set size. Its output parameters are the values of that one
// run, so an array of sets with output parameters is refused (HYC00), as
// the agent refuses one for a call with input values and output parameters.
SQLRETURN execute_without_input(Stmt *stmt, const DRV_OpTable *ops, uint16_t n,
                                const ParamSetView &v) {
  if (v.paramsetSize > 1 && stmt->n_out_params) {
    stmt->error = E_NOT_CAPABLE;
    return SQL_ERROR;
  }
  return close_execution(stmt, v, run_without_values(stmt, ops, n), 0, nullptr);
}

// Whether a prepared statement can run: 0, or E_NOT_CAPABLE for an agent
// that cannot execute, E_SEQUENCE for a statement not prepared.
int32_t runnable(const Stmt *stmt, const DRV_OpTable *ops) {
  if (!AgentHas(ops, &DRV_OpTable::DRV_Execute)) return E_NOT_CAPABLE;
  if (!(stmt->flags & STMT_PREPARED)) return E_SEQUENCE;
  return 0;
}

}  // namespace

SQLRETURN DoExecute(Stmt *stmt) {
  const DRV_OpTable *ops = DRV_OpsOrNull(stmt->optable);
  if (int32_t rc = runnable(stmt, ops)) {
    stmt->error = rc;
    return SQL_ERROR;
  }
  const uint16_t n = param_n(stmt);
  ParamBinding *binds = StmtParamBinds(stmt);
  for (uint16_t i = 0; i < n; ++i) {
    if (!binds[i].data && !binds[i].length) {
      stmt->error = E_PARAM_COUNT;
      return SQL_ERROR;
    }
  }
  stmt->dae_state = DAE_NONE;
  stmt->param_refused = {};
  ParamSetView v = view_of(stmt);
  if (stmt->param_kind_unknown) recount_directions(stmt, v);
  if (uint32_t(stmt->n_in_params) + stmt->n_inout_params == 0 && stmt->param_count <= n)
    return execute_without_input(stmt, ops, n, v);
  ParamDatasetOut built{nullptr, nullptr, -1};
  int32_t rc = build_sets(stmt, v, false, &built);
  if (rc != 0) return build_failed(stmt, v, built, rc);
  const uint32_t rows = built.ds ? uint32_t(built.ds->rows) : 0;
  if (rows == 0) return nothing_to_run(stmt, v, &built);
  rc = hand_over(stmt, ops, n, built.ds);
  if (core_frees(stmt)) ds_free(&built.ds);
  built.ds = nullptr;  // the agent's from here on, or freed
  return close_execution(stmt, v, rc, rows, built.setOf);
}

SQLRETURN DoExecuteAgentCollects(Stmt *stmt) {
  const DRV_OpTable *ops = DRV_OpsOrNull(stmt->optable);
  if (int32_t rc = runnable(stmt, ops)) {
    stmt->error = rc;
    return SQL_ERROR;
  }
  if (stmt->dae_state != DAE_NONE) {
    // An execution still waits for values.
    stmt->error = E_SEQUENCE;
    return SQL_ERROR;
  }
  const uint16_t n = param_n(stmt);
  ParamBinding *binds = StmtParamBinds(stmt);
  for (uint16_t i = 0; i < n; ++i) {
    if (!binds[i].data && !binds[i].length && binds[i].param_type != SQL_PARAM_OUTPUT) {
      stmt->error = E_INVALID_ARG;
      return SQL_ERROR;
    }
  }
  stmt->param_refused = {};
  ParamSetView v = view_of(stmt);
  // The agent reports no status of its own: every set reads "unavailable"
  // until the execution ends.
  if (SQLUSMALLINT *st = status_of(stmt))
    for (uint64_t p = 0; p < v.paramsetSize; ++p) st[p] = SQL_PARAM_DIAG_UNAVAILABLE;
  if (stmt->param_kind_unknown) recount_directions(stmt, v);
  if (uint32_t(stmt->n_in_params) + stmt->n_inout_params == 0 && stmt->param_count <= n)
    return execute_without_input(stmt, ops, n, v);
  ParamDatasetOut built{nullptr, nullptr, -1};
  int32_t rc = build_sets(stmt, v, true, &built);
  if (rc != 0) return build_failed(stmt, v, built, rc);
  const uint32_t rows = built.ds ? uint32_t(built.ds->rows) : 0;
  if (rows == 0) return nothing_to_run(stmt, v, &built);
  rc = hand_over(stmt, ops, n, built.ds);
  if (rc == E_NEED_DATA) {
    // The agent asks for the values sent at execution: the Dataset is kept
    // until the execution ends (it stays the agent's unless the core frees
    // parameter Datasets), and so is the parameter set of each row.
    if (core_frees(stmt) && stmt->param_data != built.ds) ds_free(&stmt->param_data);
    stmt->param_data = built.ds;
    keep_set_map(stmt, built.setOf, rows, 0);
    stmt->dae_rows = rows;
    stmt->dae_state = DAE_PARAMS;
    stmt->dae_asked_item = -1;
    stmt->dae_asked_row = 0;
    stmt->error = 0;
    return SQL_NEED_DATA;
  }
  if (core_frees(stmt)) ds_free(&built.ds);
  built.ds = nullptr;
  return close_execution(stmt, v, rc, rows, built.setOf);
}

SQLRETURN ExecFinish(Stmt *stmt, uint32_t rows) {
  if (core_frees(stmt)) ds_free(&stmt->param_data);
  stmt->param_data = nullptr;
  stmt->dae_state = DAE_NONE;
  // The parameter set of each row, kept when the agent asked for values.
  uint32_t *setOf = stmt->param_set_of;
  if (setOf && stmt->param_set_rows != rows) setOf = nullptr;
  if (setOf) {
    stmt->param_set_of = nullptr;
    stmt->param_set_rows = 0;
  }
  return close_execution(stmt, view_of(stmt), stmt->error, rows, setOf);
}

void ExecNextSetDone(Stmt *stmt, bool ok) {
  if (!stmt->param_set_of || stmt->param_set_next >= stmt->param_set_rows) return;
  SQLUSMALLINT *st = status_of(stmt);
  uint32_t r = stmt->param_set_next++;
  if (st) st[stmt->param_set_of[r]] = ok ? SQL_PARAM_SUCCESS : SQL_PARAM_ERROR;
  if (SQLULEN *pp = processed_of(stmt)) {
    const bool last = ok && r + 1 == stmt->param_set_rows && !stmt->param_refused.set;
    *pp = last ? SQLULEN(stmt->paramset_size ? stmt->paramset_size : 1)
               : set_number(stmt->param_set_of, r);
  }
  if (!ok) {
    stmt->diag_row = SQLLEN(stmt->param_set_of[r]) + 1;
    stmt->param_refused = {};  // the array ends at the server's refusal
    keep_set_map(stmt, nullptr, 0, 0);
  }
}

void ExecSetsRan(Stmt *stmt, int32_t rc) {
  if (!stmt->param_set_of || stmt->param_set_next >= stmt->param_set_rows) return;
  const uint32_t rows = stmt->param_set_rows;
  const uint32_t *setOf = stmt->param_set_of;
  const int32_t d = agent_exec_rows(stmt);
  uint32_t done = d < 0 ? stmt->param_set_next : uint32_t(d) > rows ? rows : uint32_t(d);
  if (done < stmt->param_set_next) done = stmt->param_set_next;
  const bool failed = rc != 0 && rc != E_NO_MORE_RESULTS && rc != E_OUT_PARAMS && done < rows;
  // The sets that ran before the failing one are no successes when the
  // failure ended the transaction they ran in.
  const bool undone = failed && done > 0 && agent_rows_undone(stmt);
  if (SQLUSMALLINT *st = status_of(stmt)) {
    for (uint32_t r = undone ? 0 : stmt->param_set_next; r < done; ++r)
      st[setOf[r]] = undone ? SQL_PARAM_ERROR : SQL_PARAM_SUCCESS;
    if (failed) st[setOf[done]] = SQL_PARAM_ERROR;
  }
  if (SQLULEN *pp = processed_of(stmt)) {
    if (failed)
      *pp = set_number(setOf, done);
    else if (done == rows && !stmt->param_refused.set)
      *pp = SQLULEN(stmt->paramset_size ? stmt->paramset_size : 1);
    else if (done > 0)
      *pp = set_number(setOf, done - 1);
  }
  if (failed) {
    stmt->diag_row = SQLLEN(setOf[done]) + 1;
    stmt->param_refused = {};  // the array ends at the server's refusal
    keep_set_map(stmt, nullptr, 0, 0);
    return;
  }
  stmt->param_set_next = done;
}

SQLULEN ExecSetOfRow(const Stmt *stmt, uint32_t row) {
  return stmt->param_set_of && row < stmt->param_set_rows ? SQLULEN(stmt->param_set_of[row]) + 1
                                                          : SQLULEN(row) + 1;
}

SQLRETURN ExecRefusedSet(Stmt *stmt) {
  return stmt->param_refused.set ? report_refused(stmt) : SQL_NO_DATA;
}

SQLRETURN GetOutParams(Stmt *stmt) {
  StmtFreeRowBlock(stmt);
  const DRV_OpTable *ops = DRV_OpsOrNull(stmt->optable);
  if (!AgentHas(ops, &DRV_OpTable::DRV_FetchBlock)) return SQL_SUCCESS;
  int32_t rc = AgentCall(ops, &DRV_OpTable::DRV_FetchBlock, stmt->agent_stmt, 0, &stmt->rows);
  if (rc) {
    StmtGetServerErrors(stmt);
    stmt->error = rc;
    return SQL_ERROR;
  }
  ParamSetView v = view_of(stmt);
  const uint16_t n = param_n(stmt);
  ParamBinding *binds = StmtParamBinds(stmt);
  GetDataState gds{};
  DxStmtView view{};
  view.err = &stmt->error;
  view.gds = &gds;
  view.odbcVersion = stmt->conn->envr ? stmt->conn->envr->odbc_version : 3;
  // The descriptions of the row's columns: those of the output and
  // input/output parameters, in order (shallow copies, nothing to free).
  std::vector<ColDesc> outCols;
  for (uint16_t i = 0; i < n; ++i) {
    if (ParamDirection(v, i) == PD_INPUT) continue;
    ColDesc d;
    if (stmt->param_descs && i < stmt->param_count) {
      d = stmt->param_descs[i];
    } else {
      std::memset(&d, 0, sizeof d);
      d.sql_type = binds[i].sql_type;
    }
    outCols.push_back(d);
  }
  view.cols = outCols.empty() ? nullptr : outCols.data();
  view.colCount = uint16_t(outCols.size());
  view.ctx = stmt;
  view.descRec = desc_rec;
  uint16_t k = 0;
  SQLRETURN ret = SQL_SUCCESS;
  for (uint16_t i = 0; i < n; ++i) {
    if (ParamDirection(v, i) == PD_INPUT) continue;
    ++k;
    const ParamBinding &pb = binds[i];
    if (!pb.data || k > stmt->rows.columns || stmt->rows.rows < 1) continue;
    ColBinding cb{};
    cb.column = k;
    cb.ctype = pb.ctype == SQL_C_DEFAULT ? DefaultCType(pb.sql_type, view.odbcVersion) : pb.ctype;
    cb.scale = pb.decimal_digits;
    cb.data = static_cast<char *>(pb.data) + v.bindOffset;
    const bool var = cb.ctype == SQL_C_CHAR || cb.ctype == SQL_C_BINARY || cb.ctype == SQL_C_WCHAR;
    cb.bufLen = var ? pb.buffer_len : (pb.default_len > 0 ? pb.default_len : CTypeSize(cb.ctype));
    cb.octetLen = pb.length ? LenAt(pb.length, v.bindOffset) : nullptr;
    cb.indicator = pb.indicator ? LenAt(pb.indicator, v.bindOffset) : nullptr;
    GetDataStateReset(&gds);
    stmt->error = E_OUT_PARAMS;
    int16_t r = GetColumnView(&view, 0, &cb, &stmt->rows);
    if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO && r != SQL_NO_DATA) return SQL_ERROR;
    if (r == SQL_SUCCESS_WITH_INFO) ret = SQL_SUCCESS_WITH_INFO;
  }
  if (ret == SQL_SUCCESS) stmt->error = 0;
  return ret;
}
