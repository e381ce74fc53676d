// Positioned and bulk operations (see setpos.h).
//
// Values sent at execution are gathered here (the agent collects none):
// the operation stops with SQL_NEED_DATA, SQLParamData and SQLPutData fill
// the bound columns' piece buffers, and the SQLParamData after the last
// value runs the operation again from its Dataset step.
#include "dataxchg/setpos.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/descr.h"
#include "core/errors.h"
#include "core/objects.h"
#include "core/stmt.h"
#include "dataxchg/appbuf.h"
#include "dataxchg/bindings.h"
#include "dataxchg/dataatexec.h"
#include "dataxchg/execparams.h"
#include "dataxchg/fetch.h"
#include "dataxchg/rowblock.h"
#include "dataxchg/rowcount.h"
#include "dataxchg/rowds.h"
#include "dataxchg/stmtdx.h"
#include "scrs/cursor_state.h"
#include "util/errcodes.h"

namespace {

bool core_frees(const Stmt *stmt) {
  return stmt->optable && (stmt->optable->type & DRV_OPTABLE_CORE_FREES_PARAMS);
}

SQLRETURN fail(Stmt *stmt, int32_t code) {
  stmt->error = code;
  return SQL_ERROR;
}

// The return code of the agent's answer to a change of rows, whose row
// statuses tell what became of each row: 0 SQL_SUCCESS; rows left as they
// were because they changed since they were read or their key named none
// or several rows (01S03, 01S04, 01001), and some rows of several in error
// (01S01), SQL_SUCCESS_WITH_INFO; anything else, among it the error of the
// only row of the operation or of every row, SQL_ERROR.
SQLRETURN change_result(int32_t rc) {
  if (!rc) return SQL_SUCCESS;
  const bool warning = rc == E_NO_ROWS_UPDATED || rc == E_MANY_ROWS_UPDATED ||
                       rc == E_CURSOR_CONFLICT || rc == E_ROW_ERROR;
  return warning ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

// What the values of an update or an add answer before anything is sent:
// 21S02 when they set no column (one row alone; or every row, when the
// values have no column at all); for one row alone (`row`, its number; 0
// for rows of several) the code of a value refused (*refused set: the row
// is in error). 0: the values go to the agent, which answers for rows of
// several, refused ones among them. The diagnostics of one row alone name
// its row and, for a refused value, the value's column (list[i] for
// column i of the values).
int32_t values_check(Stmt *stmt, const Dataset *ds, SQLLEN row, const uint16_t *list,
                     uint16_t count, bool *refused) {
  *refused = false;
  if (row > 0 || ds->columns == 0) {
    if (int32_t rc = ds_row_sets_columns(ds, 0)) {
      stmt->diag_row = row;
      return rc;
    }
  }
  uint16_t cell = 0;
  const int32_t code = row > 0 ? ds_row_refusal(ds, 0, &cell) : 0;
  *refused = code != 0;
  if (*refused) {
    stmt->diag_row = row;
    stmt->diag_column = list && cell < count ? list[cell] : 0;
  }
  return code;
}

bool at_exec(SQLLEN len) { return len == SQL_DATA_AT_EXEC || len <= SQL_LEN_DATA_AT_EXEC_OFFSET; }

// Rows of the current rowset: as fetched, whatever the rowset size is now.
int32_t rowset_rows(const Stmt *stmt) {
  return stmt->scs.rowset ? SCS_RowsetRows(&stmt->scs) : stmt->scs.rowset_size;
}

// The application's row-status array of the last fetch.
SQLUSMALLINT *app_statuses(const Stmt *stmt) {
  if (stmt->ird && stmt->ird->array_status) return stmt->ird->array_status;
  return stmt->scs.row_status;
}

// The rows-fetched buffer after a change of rows: the rows the operation
// affected (the agent's count when it answered for rows, none when a row
// was refused before anything was sent).
void report_affected(Stmt *stmt, bool answered) {
  SQLLEN n = 0;
  if (answered && StmtGetRowCount(stmt, &n) != 0) return;
  const SQLULEN affected = n > 0 ? SQLULEN(n) : 0;
  if (stmt->rows_fetched) *stmt->rows_fetched = affected;
  if (stmt->ird && stmt->ird->rows_processed) *stmt->ird->rows_processed = affected;
}

// The agent's answer: its messages become the statement's, its code the
// statement's error code.
void take_answer(Stmt *stmt, int32_t rc) {
  StmtGetServerErrors(stmt);
  stmt->error = rc;
}

// The statuses of an answer holding `answered` of them that belong to the
// operation on row n: one for a row named by its number (none for a row
// past the rowset, which only SQL_ADD names), one per row of the rowset
// that was fetched for a change of every row, one per row sent for rows
// added (the rowset size now, which may differ from the rows fetched).
// Never more than the answer holds.
int32_t status_rows(const Stmt *stmt, int64_t n, uint16_t op, int32_t answered) {
  const int32_t rows = rowset_rows(stmt);
  int32_t c;
  if (n >= 1)
    c = op != SQL_DELETE && n > rows ? 0 : 1;
  else
    c = op == SQL_ADD ? answered : rows;
  return std::max(0, std::min(c, answered));
}

// Spreads c statuses of the agent over the rowset from row n (1 for 0).
void spread_statuses(Stmt *stmt, int64_t n, int32_t c, const uint16_t *statuses) {
  if (!statuses) return;
  RowBlock *rb = stmt->scs.rowset;
  const SQLUSMALLINT *ops = stmt->ard ? stmt->ard->array_status : nullptr;
  SQLUSMALLINT *app = app_statuses(stmt);
  const int32_t rows = rowset_rows(stmt);
  const bool adds = stmt->scs.setpos_op == SQL_ADD;
  // The application's row-status array has a place for every row of the
  // rowset that was fetched; the one of SQL_ATTR_ROW_STATUS_PTR also for
  // every row of the rowset size now, which rows added to every row fill.
  const int32_t app_rows = n == 0 && adds && app == (stmt->ird ? stmt->ird->array_status : nullptr)
                               ? (c > rows ? c : rows)
                               : rows;
  int32_t i = n > 0 ? int32_t(n) : 1;
  for (int32_t j = 0; j < c; ++j, ++i) {
    const uint16_t s = statuses[j];
    // A change of every row leaves the rows the rowset does not have, and
    // the rows deleted, as they are (rows added take the rowset's places).
    const int16_t was = SCS_RowStatusGet(rb, i);
    const bool stays =
        n == 0 && !adds && i <= rows && (was == SQL_ROW_NOROW || was == SQL_ROW_DELETED);
    // A row whose change failed is in error for this operation alone: the
    // rowset keeps it as it was (fetched, updated), a row a later change,
    // SQLGetData or its bookmark still reaches. SQL_ROW_ERROR in the
    // rowset is a row the fetch could not read.
    if (!stays && s != SQL_ROW_ERROR) SCS_RowStatusSet(rb, i, int16_t(s));
    if (i > app_rows) continue;  // never past the application's array
    if (n == 0 && ops && ops[i - 1] == SQL_ROW_IGNORE) continue;
    if (app) app[i - 1] = stays ? SQLUSMALLINT(was) : s;
  }
}

// One row alone whose values were refused before anything was sent: its
// status in the application's array says it is in error (a row past the
// rowset, which only SQL_ADD names, has none).
void refuse_row(Stmt *stmt, int64_t n, uint16_t op) {
  const uint16_t error = SQL_ROW_ERROR;
  spread_statuses(stmt, n, status_rows(stmt, n, op, 1), &error);
  report_affected(stmt, false);
}

// SQLBulkOperations(SQL_ADD) of an application that bound the bookmark
// column: the rows added are given bookmarks, which it receives there.
bool bookmarks_asked(Stmt *stmt) {
  return stmt->bulk_op == SQL_ADD && stmt->scs.setpos_op == SQL_ADD &&
         stmt->scs.use_bookmarks != SQL_UB_OFF && StmtFindBoundCol(0, stmt);
}

// Before an operation: whether the agent names the rows a SQL_ADD adds.
void ask_bookmarks(Stmt *stmt, uint16_t op) {
  if (op != SQL_ADD) return;
  const int32_t on = bookmarks_asked(stmt) ? 1 : 0;
  AgentCall(DRV_OpsOrNull(stmt->optable), &DRV_OpTable::DRV_SetOption, stmt->agent_stmt,
            DRV_OptionId(DRV_OPT_NAME_ADDED_ROWS), static_cast<const void *>(&on));
}

// After the agent answered a SQL_ADD's rows (`result`): the bookmarks of
// the rows added go into the bound bookmark column, a bookmark that names
// no row (0) for each row whose add failed or that nothing names; rows not
// sent keep what they held. A bookmark cut by its buffer is a warning
// (01004) of an answer that had none.
SQLRETURN take_bookmarks(Stmt *stmt, SQLRETURN result) {
  if (!bookmarks_asked(stmt)) return result;
  DRV_AddedBookmarks marks{};
  if (!StmtAddedBookmarks(stmt, &marks) || marks.count < 1) return result;
  const int32_t error = stmt->error;
  const SQLRETURN put = StmtPutBookmarks(stmt, marks.bookmarks, marks.count);
  if (put != SQL_SUCCESS && result == SQL_SUCCESS) return put;
  stmt->error = error;
  return result;
}

// Frees the Dataset and the column list an operation built, unless the
// agent took them over.
void release_values(Stmt *stmt, Dataset **ds, uint16_t **list, bool called) {
  if (called && !core_frees(stmt)) {
    *ds = nullptr;
    *list = nullptr;
    return;
  }
  DatasetFree(ds);
  std::free(*list);
  *list = nullptr;
}

// Starts data at execution over the bound columns (the listed ones for a
// bulk update): SQL_NEED_DATA with DAE_SETPOS (DAE_BULK with a list), SQL_SUCCESS
// when no value asks for it, SQL_ERROR.
SQLRETURN setpos_need_data(Stmt *stmt, int64_t n, const uint16_t *list, uint16_t count,
                           uint32_t rows) {
  if (stmt->dae_state != DAE_NONE) return fail(stmt, E_SEQUENCE);
  if (int32_t rc = StmtAllocColRows(stmt)) return fail(stmt, rc);
  stmt->dae_next = 0;
  stmt->dae_row = n > 0 ? uint32_t(n - 1) : 0;
  stmt->dae_rows = n > 0 ? uint32_t(n) : rows;
  if (!SetPosFindDAE(stmt, list, count)) return SQL_SUCCESS;
  // Data exchange gathers the values of a bulk update itself, also for an
  // agent that would collect them (AgentCollectsDAE).
  stmt->dae_state = list ? DAE_BULK : DAE_SETPOS;
  return SQL_NEED_DATA;
}

// A read-only cursor changes no rows: an operation of SQLSetPos or
// SQLBulkOperations that would is not one it has (HY092), whether or not a
// result is open. The rule is the statement's alone: the cursor library
// is only asked for changes that passed it.
bool read_only_refuses(const SCS &s, uint16_t op) {
  if (s.concurrency != SQL_CONCUR_READ_ONLY) return false;
  switch (op) {
    case SQL_UPDATE:
    case SQL_DELETE:
    case SQL_ADD:
    case SQL_UPDATE_BY_BOOKMARK:
    case SQL_DELETE_BY_BOOKMARK: return true;
    default: return false;
  }
}

// The checks of a positioned operation, before anything changes.
int32_t setpos_checks(Stmt *stmt, int64_t n, uint16_t op) {
  const SCS &s = stmt->scs;
  if (s.cursor_type == SCS_FORWARD_ONLY) return E_CURSOR_POSITION;
  if (read_only_refuses(s, op)) return E_BAD_OPTION;
  if (int32_t rc = StmtCursorOpen(stmt, E_CURSOR_STATE)) return rc;
  const int32_t rows = rowset_rows(stmt);
  if (op != SQL_ADD) {
    if (s.position == SCS_POS_BEFORE || s.position == SCS_POS_AFTER) return E_CURSOR_STATE;
    if (n > rows) return E_BAD_ROW;
  }
  const bool changes = op == SQL_DELETE || op == SQL_UPDATE || op == SQL_REFRESH;
  // Row 0 of SQL_UPDATE, SQL_DELETE and SQL_REFRESH is every row the
  // rowset has: the rows past the end of a short rowset and the rows
  // deleted are left as they are. Only a row named by its number must be
  // there to act on.
  if (n == 0 && changes) return 0;
  // A row the fetch could not read (SQL_ROW_ERROR in the rowset; a row
  // whose change failed is not one) is not there to change, but a refresh
  // of a cursor that reads rows from the server reads it again.
  const bool rereads =
      op == SQL_REFRESH && (s.cursor_type == SCS_KEYSET || s.cursor_type == SCS_DYNAMIC);
  int16_t last = SQL_ROW_NOROW;
  for (int64_t i = n > 0 ? n : 1; i <= rows; ++i) {
    last = SCS_RowStatusGet(s.rowset, int32_t(i));
    if (changes && (last == SQL_ROW_DELETED || (last == SQL_ROW_ERROR && !rereads)))
      return E_CURSOR_POSITION;
    if (n > 0) break;
  }
  if (last == SQL_ROW_NOROW && op != SQL_ADD) return E_CURSOR_POSITION;
  return 0;
}

// Sends SQL_UPDATE or SQL_ADD (once every value is at hand) or SQL_DELETE
// to the agent and spreads the statuses it answers.
SQLRETURN setpos_send(Stmt *stmt, int64_t n, uint16_t op) {
  const DRV_OpTable *ops = DRV_OpsOrNull(stmt->optable);
  const int32_t a = n == 0 ? SCS_POS_ALL : int32_t(n);
  const bool del = op == SQL_DELETE;
  Dataset *ds = nullptr;
  uint16_t *list = nullptr, count = 0;
  int32_t rc;
  bool refused = false;
  if (del) {
    rc = DeleteRowsDataset(stmt, a, &ds);
  } else {
    ds = static_cast<Dataset *>(std::calloc(1, sizeof(Dataset)));
    rc = ds ? BoundColsToDataset(stmt, a, ds, &list, &count) : E_NO_MEMORY;
    if (!rc) rc = values_check(stmt, ds, SQLLEN(n), list, count, &refused);
  }
  if (!rc && StmtNarrowParams(stmt)) rc = ds_wide_to_ansi(ds);
  if (!rc && !AgentHas(ops, &DRV_OpTable::DRV_SetPos)) rc = E_NOT_SUPPORTED;
  if (rc) {
    release_values(stmt, &ds, &list, false);
    if (refused) refuse_row(stmt, n, op);
    return fail(stmt, rc);
  }
  uint16_t *statuses = nullptr;
  int32_t answered = 0;
  ask_bookmarks(stmt, op);
  rc = AgentCall(ops, &DRV_OpTable::DRV_SetPos, stmt->agent_stmt, del ? stmt->scs.position : a, op,
                 0, &statuses, &answered, ds, list, count);
  release_values(stmt, &ds, &list, true);
  stmt->error = 0;
  if (rc) take_answer(stmt, rc);
  // The statuses come with every answer about the rows, whatever it is;
  // a failure of the whole operation comes without.
  spread_statuses(stmt, n, status_rows(stmt, n, op, answered), statuses);
  if (statuses) report_affected(stmt, true);
  std::free(statuses);
  return take_bookmarks(stmt, change_result(rc));
}

// The statuses of a positioned SQL_UPDATE or SQL_ADD whose answer rc is in
// the statement's error code (agents that collect values at execution):
// SQL_SUCCESS, or a warning or SQL_ERROR by the answer, with the statuses
// spread as setpos_send does.
SQLRETURN setpos_agent_outcome(Stmt *stmt) {
  const int32_t rc = stmt->error;
  const int64_t n = stmt->scs.setpos_row;
  if (rc) take_answer(stmt, rc);
  const int32_t c = status_rows(stmt, n, stmt->scs.setpos_op, stmt->setpos_status_count);
  spread_statuses(stmt, n, c, stmt->setpos_statuses);
  if (stmt->setpos_statuses) report_affected(stmt, true);
  return take_bookmarks(stmt, change_result(rc));
}

// SQL_UPDATE and SQL_ADD for an agent that collects values sent at
// execution itself: the row values go with empty cells for them, and the
// agent may answer that it wants them (SQL_NEED_DATA; SQLParamData then
// talks to it and ends the operation with SetPosFinish).
SQLRETURN setpos_agent_send(Stmt *stmt, int64_t n, uint16_t op) {
  const DRV_OpTable *ops = DRV_OpsOrNull(stmt->optable);
  const int32_t a = n == 0 ? SCS_POS_ALL : int32_t(n);
  StmtFreeSetPosState(stmt);
  Dataset *ds = static_cast<Dataset *>(std::calloc(1, sizeof(Dataset)));
  uint16_t *list = nullptr, count = 0;
  int32_t rc = ds ? BoundColsToDataset2(stmt, a, ds, &list, &count) : E_NO_MEMORY;
  bool refused = false;
  if (!rc) rc = values_check(stmt, ds, SQLLEN(n), list, count, &refused);
  if (!rc && StmtNarrowParams(stmt)) rc = ds_wide_to_ansi(ds);
  if (!rc && !AgentHas(ops, &DRV_OpTable::DRV_SetPos)) rc = E_NOT_SUPPORTED;
  // The column list stays at hand while the agent asks for values: the
  // statement keeps its own copy when the agent takes the list over.
  uint16_t *mine = list;
  if (!rc && !core_frees(stmt)) {
    mine = static_cast<uint16_t *>(std::malloc((count + 1u) * sizeof(uint16_t)));
    if (!mine)
      rc = E_NO_MEMORY;
    else if (count)
      std::memcpy(mine, list, count * sizeof(uint16_t));
  }
  if (rc) {
    if (mine != list) std::free(mine);
    release_values(stmt, &ds, &list, false);
    if (refused) refuse_row(stmt, n, op);
    return fail(stmt, rc);
  }
  stmt->setpos_cols = mine;
  stmt->setpos_col_count = count;
  stmt->setpos_ds = core_frees(stmt) ? ds : nullptr;  // else the agent's from the call on
  // Statuses that SQLParamData brings are one per row sent.
  stmt->setpos_status_count = ds->rows;
  int32_t answered = 0;
  ask_bookmarks(stmt, op);
  rc = AgentCall(ops, &DRV_OpTable::DRV_SetPos, stmt->agent_stmt, a, op, 0, &stmt->setpos_statuses,
                 &answered, ds, list, count);
  if (stmt->setpos_statuses) stmt->setpos_status_count = answered;
  if (rc == E_NEED_DATA) {
    stmt->dae_state = DAE_SETPOS;
    stmt->dae_asked_item = -1;
    stmt->dae_asked_row = 0;
    stmt->error = 0;
    return SQL_NEED_DATA;
  }
  stmt->error = rc;
  return SetPosFinish(stmt);
}

// The bookmark at p as the application bound it: a 4-byte unsigned
// integer, an 8-byte one, or the first (at most 8) bytes of a binary one.
int64_t load_bookmark(const char *p, int16_t ctype, SQLLEN width) {
  if (ctype == SQL_C_ULONG) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  int64_t v = 0;
  std::memcpy(&v, p, size_t(width < 8 ? width : 8));
  return v;
}

// The bookmarks of the ARD's rows, read as the bookmark column is bound, at
// the row bind type's stride (the bookmark's width column-wise). Whether
// each names a row of the result is the agent's to tell; a value no
// bookmark can have goes as 0, which names none.
int32_t bulk_bookmark_rows(Stmt *stmt, uint16_t rows) {
  std::free(stmt->bulk_bookmarks);
  stmt->bulk_bookmarks = static_cast<int32_t *>(std::calloc(rows ? rows : 1, sizeof(int32_t)));
  if (!stmt->bulk_bookmarks) return E_NO_MEMORY;
  const DescrRec *r0 = stmt->ard ? DescrGetRec(stmt->ard, 0) : nullptr;
  const ColBinding *bound = StmtFindBoundCol(0, stmt);
  if (!r0 || !r0->data_ptr || !bound) return E_GENERAL;
  const SQLLEN width = BookmarkWidth(bound->ctype, bound->bufLen);
  const SQLLEN step = stmt->bind_type != SQL_BIND_BY_COLUMN ? stmt->bind_type : width;
  const SQLLEN offset = stmt->ard->bind_offset ? LoadLen(stmt->ard->bind_offset) : 0;
  const char *base = static_cast<const char *>(r0->data_ptr) + offset;
  for (uint16_t i = 0; i < rows; ++i) {
    const int64_t v = load_bookmark(base + SQLLEN(i) * step, bound->ctype, width);
    stmt->bulk_bookmarks[i] = v >= 1 && v <= INT32_MAX ? int32_t(v) : 0;
  }
  return 0;
}

bool known_bulk_op(uint16_t op) {
  return op == SQL_ADD || op == SQL_UPDATE_BY_BOOKMARK || op == SQL_DELETE_BY_BOOKMARK ||
         op == SQL_FETCH_BY_BOOKMARK;
}

}  // namespace

void StmtFreeSetPosState(Stmt *stmt) {
  std::free(stmt->bulk_bookmarks);
  stmt->bulk_bookmarks = nullptr;
  std::free(stmt->setpos_cols);
  stmt->setpos_cols = nullptr;
  stmt->setpos_col_count = 0;
  DatasetFree(&stmt->setpos_ds);
  std::free(stmt->setpos_statuses);
  stmt->setpos_statuses = nullptr;
  stmt->setpos_status_count = 0;
}

SQLRETURN SetPosFinish(Stmt *stmt) {
  stmt->dae_state = DAE_NONE;
  const SQLRETURN result = setpos_agent_outcome(stmt);
  StmtFreeSetPosState(stmt);
  return result;
}

namespace {

// SQLSetPos's own arguments, in either form of data at execution: 0 or the
// error code.
int32_t setpos_arguments(const Stmt *stmt, uint64_t row, uint16_t op) {
  if (!stmt->conn->cn_hasScrlCurs) return E_NOT_SUPPORTED;
  if (op > SQL_ADD) return E_NOT_CAPABLE;
  if (row > uint64_t(INT32_MAX)) return E_BAD_ROW;
  return 0;
}

// The agent's row argument: SCS_POS_ALL for row 0 (every row of the rowset).
int32_t agent_row(int64_t n) { return n == 0 ? SCS_POS_ALL : int32_t(n); }

// Checks the operation against the cursor, positions the cursor on the row
// (but for SQL_ADD) and records the operation: 0 or the error code.
int32_t setpos_start(Stmt *stmt, int64_t n, uint16_t op) {
  if (int32_t rc = setpos_checks(stmt, n, op)) return rc;
  const int32_t a = agent_row(n);
  if (op != SQL_ADD) {
    if (int rc = SCS_SetPosition(&stmt->scs, a)) return rc;
  }
  stmt->scs.setpos_row = a == SCS_POS_ALL ? 0 : a;
  stmt->scs.setpos_op = op;
  stmt->error = 0;
  return 0;
}

// SQL_POSITION: the agent moves its cursor to row a.
SQLRETURN setpos_position(Stmt *stmt, int32_t a) {
  const DRV_OpTable *ops = DRV_OpsOrNull(stmt->optable);
  if (!AgentHas(ops, &DRV_OpTable::DRV_SetPos)) return fail(stmt, E_NOT_SUPPORTED);
  int32_t rc = AgentCall(ops, &DRV_OpTable::DRV_SetPos, stmt->agent_stmt, a, SQL_POSITION, 0,
                         nullptr, nullptr, nullptr, nullptr, 0);
  if (rc) {
    take_answer(stmt, rc);
    return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

// Puts the rows a refresh read (row j of `fresh` is rowset row n, or row
// j + 1 for n 0) and their statuses into the current rowset. A row the
// rowset does not have, a row deleted and (for n 0) a row whose row
// operation is SQL_ROW_IGNORE stay as they are; so do the values of a row
// found gone.
int32_t refreshed_into_rowset(Stmt *stmt, int64_t n, Dataset *fresh, const uint16_t *statuses,
                              int32_t count) {
  RowBlock *rb = stmt->scs.rowset;
  const SQLUSMALLINT *ops = stmt->ard ? stmt->ard->array_status : nullptr;
  const int32_t rows = rowset_rows(stmt);
  const int32_t first = n > 0 ? int32_t(n) : 1, last = n > 0 ? int32_t(n) : rows;
  const bool values = rb->rows && rb->rows->columns > 0;
  for (int32_t i = first, j = 0; i <= last && j < count; ++i, ++j) {
    if (n == 0 && ops && ops[i - 1] == SQL_ROW_IGNORE) continue;
    const int16_t was = SCS_RowStatusGet(rb, i);
    if (was == SQL_ROW_NOROW || was == SQL_ROW_DELETED) continue;
    const int16_t s = int16_t(statuses[j]);
    if (s != SQL_ROW_DELETED && s != SQL_ROW_NOROW && values && fresh && j < fresh->rows) {
      if (int32_t rc = ds_put_row(rb->rows, fresh, i - 1, j, 1)) return rc;
    }
    SCS_RowStatusSet(rb, i, s);
  }
  return 0;
}

// SQL_REFRESH: a keyset-driven, mixed or dynamic cursor reads the rows
// from the server again (the agent also refreshes what it keeps of them
// for concurrency), so the buffers show other users' changes and the
// statuses the rows that changed or are gone. A static cursor's rows come
// from its cache as they were fetched.
SQLRETURN setpos_refresh(Stmt *stmt, int64_t n) {
  const DRV_OpTable *ops = DRV_OpsOrNull(stmt->optable);
  const int32_t type = stmt->scs.cursor_type;
  if ((type == SCS_KEYSET || type == SCS_DYNAMIC) && stmt->scs.rowset &&
      AgentHas(ops, &DRV_OpTable::DRV_SetPos)) {
    Dataset *ds = nullptr;
    uint16_t *statuses = nullptr;
    int32_t count = 0;
    const int32_t a = agent_row(n);
    // The rows to leave alone go as flags; the rows read come back in the
    // same Dataset, which stays data exchange's.
    int32_t rc = DeleteRowsDataset(stmt, a, &ds);
    if (!rc)
      rc = AgentCall(ops, &DRV_OpTable::DRV_SetPos, stmt->agent_stmt, a, SQL_REFRESH, 0, &statuses,
                     &count, ds, nullptr, 0);
    if (!rc) rc = refreshed_into_rowset(stmt, n, ds, statuses, count);
    std::free(statuses);
    DatasetFree(&ds);
    if (rc) {
      take_answer(stmt, rc);
      return SQL_ERROR;
    }
    const SQLRETURN ret = RowsetToBoundCols(stmt, app_statuses(stmt), uint32_t(n), SQL_REFRESH);
    // The statuses are the ones the rows were read with (a row changed
    // since it was fetched stays SQL_ROW_UPDATED).
    SQLUSMALLINT *app = app_statuses(stmt);
    const SQLUSMALLINT *row_ops = stmt->ard ? stmt->ard->array_status : nullptr;
    const int32_t first = n > 0 ? int32_t(n) : 1, last = n > 0 ? int32_t(n) : rowset_rows(stmt);
    for (int32_t i = first; app && i <= last; ++i)
      if (!(n == 0 && row_ops && row_ops[i - 1] == SQL_ROW_IGNORE))
        app[i - 1] = SQLUSMALLINT(SCS_RowStatusGet(stmt->scs.rowset, i));
    return ret;
  }
  return RowsetToBoundCols(stmt, app_statuses(stmt), uint32_t(n), SQL_REFRESH);
}

}  // namespace

bool StmtAddedBookmarks(const Stmt *stmt, DRV_AddedBookmarks *marks) {
  *marks = DRV_AddedBookmarks{};
  uint16_t len = 0;
  if (AgentCall(DRV_OpsOrNull(stmt->optable), &DRV_OpTable::DRV_GetOption, stmt->agent_stmt,
                DRV_OptionId(DRV_OPT_ADDED_BOOKMARKS), static_cast<void *>(marks),
                uint16_t(sizeof *marks), &len) == 0 &&
      len == sizeof *marks)
    return true;
  *marks = DRV_AddedBookmarks{};
  return false;
}

SQLRETURN SetPosAgentCollects(Stmt *stmt, uint64_t row, uint16_t op) {
  if (int32_t rc = setpos_arguments(stmt, row, op)) return fail(stmt, rc);
  // The agent still waits for values of an operation under way.
  if (stmt->dae_state != DAE_NONE) return fail(stmt, E_SEQUENCE);
  const int64_t n = int64_t(row);
  const int32_t a = agent_row(n);
  StmtRebaseBoundCols(stmt);
  if (int32_t rc = setpos_start(stmt, n, op)) return fail(stmt, rc);
  switch (op) {
    case SQL_POSITION: {
      const SQLRETURN ret = setpos_position(stmt, a);
      if (ret == SQL_SUCCESS) StmtFreeSetPosState(stmt);
      return ret;
    }
    case SQL_REFRESH: return setpos_refresh(stmt, n);
    case SQL_UPDATE:
    case SQL_ADD: return setpos_agent_send(stmt, n, op);
    case SQL_DELETE: return setpos_send(stmt, n, SQL_DELETE);
    default: return fail(stmt, E_NOT_CAPABLE);
  }
}

int SetPosFindDAE(Stmt *stmt, const uint16_t *list, uint16_t count) {
  int nodes = 0;
  for (BoundCol *c = stmt->bound_cols; c; c = c->next) ++nodes;
  const SQLUSMALLINT *ops = stmt->ard ? stmt->ard->array_status : nullptr;
  const bool all_rows = stmt->dae_rows > 1 || list;
  const SQLLEN step = stmt->bind_type != SQL_BIND_BY_COLUMN ? stmt->bind_type : 8;
  if ((list ? count : nodes) > 0) {
    for (uint32_t row = stmt->dae_row; row < stmt->dae_rows; ++row) {
      if (all_rows && !list && ops && ops[row] == SQL_ROW_IGNORE) continue;
      int idx = 0;
      for (BoundCol *c = stmt->bound_cols; c; c = c->next, ++idx) {
        if (row == stmt->dae_row && idx < stmt->dae_next) continue;
        const ColBinding &b = c->b;
        if (b.column == 0 || !b.octetLen) continue;
        if (list) {
          bool listed = false;
          for (uint16_t k = 0; k < count && !listed; ++k) listed = list[k] == b.column;
          if (!listed) continue;
        }
        if (at_exec(LoadLen(LenAt(b.octetLen, SQLLEN(row) * step)))) {
          stmt->dae_row = row;
          stmt->dae_next = int16_t(idx);
          return 1;
        }
      }
    }
  }
  stmt->dae_next = 0;
  stmt->dae_row = 0;
  return 0;
}

SQLRETURN SetPosClassic(Stmt *stmt, uint64_t row, uint16_t op) {
  if (int32_t rc = setpos_arguments(stmt, row, op)) return fail(stmt, rc);
  const int64_t n = int64_t(row);
  const int32_t a = agent_row(n);
  StmtRebaseBoundCols(stmt);
  if (stmt->dae_state == DAE_SETPOS_DONE) return setpos_send(stmt, n, op);
  if (int32_t rc = setpos_start(stmt, n, op)) return fail(stmt, rc);
  switch (op) {
    case SQL_POSITION: return setpos_position(stmt, a);
    case SQL_REFRESH: return setpos_refresh(stmt, n);
    case SQL_UPDATE:
    case SQL_ADD: {
      int32_t rows = stmt->scs.rowset_size > 0 ? stmt->scs.rowset_size : 1;
      SQLRETURN rc = setpos_need_data(stmt, n, nullptr, 0, uint32_t(rows));
      if (rc != SQL_SUCCESS) return rc;
      return setpos_send(stmt, n, op);
    }
    case SQL_DELETE: return setpos_send(stmt, n, SQL_DELETE);
    default: return fail(stmt, E_NOT_CAPABLE);
  }
}

SQLRETURN DoSetPos(Stmt *stmt, uint64_t row, uint16_t op, uint16_t lock) {
  if (lock != SQL_LOCK_NO_CHANGE) return fail(stmt, E_NOT_CAPABLE);
  if (stmt->conn->cn_hasV2DAE) return SetPosAgentCollects(stmt, row, op);
  return SetPosClassic(stmt, row, op);
}

SQLRETURN API_SetPos(Stmt *stmt, SQLSETPOSIROW row, SQLUSMALLINT op, SQLUSMALLINT lock) {
  // SQLSetPos's own operation, not one SQLBulkOperations carries out.
  if (stmt->dae_state == DAE_NONE) stmt->bulk_op = 0;
  return DoSetPos(stmt, uint64_t(row), op, lock);
}

SQLRETURN DoBulkOperations(Stmt *stmt, uint16_t op) {
  const uint64_t size = stmt->ard ? stmt->ard->array_size : 1;
  const uint16_t rows = uint16_t(size > 0xFFFF ? 0xFFFF : size);
  const DRV_OpTable *ops = DRV_OpsOrNull(stmt->optable);
  Dataset *ds = nullptr;
  uint16_t *statuses = nullptr, status_count = 0;
  SQLRETURN result = SQL_SUCCESS;
  bool failed = false;
  if (stmt->dae_state != DAE_BULK_DONE) {
    if (!known_bulk_op(op)) return fail(stmt, E_BAD_OPTION);
    const SCS &s = stmt->scs;
    if (!((s.cursor_type == SCS_KEYSET && s.keyset_size == 0) || s.cursor_type == SCS_STATIC))
      return fail(stmt, E_BULK_NOT_SUPPORTED);
    if (read_only_refuses(s, op)) return fail(stmt, E_BAD_OPTION);
    if (int32_t rc = StmtCursorOpen(stmt, E_CURSOR_STATE)) return fail(stmt, rc);
    if (rows == 0) return SQL_SUCCESS;
    const DescrRec *r0 = stmt->ard ? DescrGetRec(stmt->ard, 0) : nullptr;
    if (op != SQL_ADD && (s.use_bookmarks == SQL_UB_OFF || !r0 || !r0->data_ptr))
      return fail(stmt, E_BAD_OPTION);
    stmt->bulk_op = op;
    StmtFreeSetPosState(stmt);
    if (op == SQL_ADD) {
      // Carried out as SQLSetPos on row 0, which spreads the statuses and
      // reports the rows added.
      result = DoSetPos(stmt, 0, SQL_ADD, 0);
      if (result == SQL_NEED_DATA) return result;
      stmt->scs.first_row = SCS_FIRST_UNKNOWN;
      return result;
    }
    StmtRebaseBoundCols(stmt);
    int32_t rc = 0;
    if (op == SQL_UPDATE_BY_BOOKMARK)
      rc = UpdatableBoundCols(stmt, &stmt->setpos_cols, &stmt->setpos_col_count);
    if (!rc) rc = bulk_bookmark_rows(stmt, rows);
    if (rc) {
      StmtFreeSetPosState(stmt);
      return fail(stmt, rc);
    }
    if (!AgentHas(ops, &DRV_OpTable::DRV_BulkOperations)) {
      StmtFreeSetPosState(stmt);
      return fail(stmt, E_NOT_SUPPORTED);
    }
    switch (op) {
      case SQL_UPDATE_BY_BOOKMARK:
        result = setpos_need_data(stmt, 0, stmt->setpos_cols, stmt->setpos_col_count, rows);
        if (result == SQL_NEED_DATA) return result;
        if (result == SQL_ERROR) {
          StmtFreeSetPosState(stmt);
          return result;
        }
        break;
      case SQL_DELETE_BY_BOOKMARK:
        rc = AgentCall(ops, &DRV_OpTable::DRV_BulkOperations, stmt->agent_stmt,
                       SQL_DELETE_BY_BOOKMARK, stmt->bulk_bookmarks, rows, nullptr, nullptr, 0,
                       &statuses, &status_count, nullptr);
        break;
      case SQL_FETCH_BY_BOOKMARK: {
        RowBlock *rb = nullptr;
        rc = AgentCall(ops, &DRV_OpTable::DRV_BulkOperations, stmt->agent_stmt,
                       SQL_FETCH_BY_BOOKMARK, stmt->bulk_bookmarks, rows, nullptr, nullptr, 0,
                       &statuses, &status_count, &rb);
        // Rows in error (bookmarks that name no row) still come with the
        // others.
        if (rc && !(rc == E_ROW_ERROR && rb)) {
          RowBlockFree(&rb);
          break;
        }
        StmtFreeRowBlock(stmt);
        stmt->scs.rowset = rb;
        result = RowsetToBoundCols(stmt, nullptr, 0, DX_OP_BOOKMARK_FETCH);
        if (rc && result != SQL_ERROR) {
          take_answer(stmt, rc);
          result = SQL_SUCCESS_WITH_INFO;
          rc = 0;
        }
        // The buffers now hold rows in bookmark order, not a rowset of the
        // cursor: SQLSetPos has no row to act on until the next fetch
        // (24000), rather than changing the row of the rowset it replaced.
        stmt->scs.position = SCS_POS_BEFORE;
        break;
      }
      default: break;
    }
    if (op != SQL_UPDATE_BY_BOOKMARK) {
      if (rc) {
        take_answer(stmt, rc);
        result = change_result(rc);
      }
      goto results;
    }
  }
  {
    // The update, also its resumption once the values sent at execution
    // have arrived.
    ds = static_cast<Dataset *>(std::calloc(1, sizeof(Dataset)));
    if (!ds) {
      stmt->error = E_NO_MEMORY;
      failed = true;
      goto done;
    }
    int32_t rc = BulkAddDataset(stmt, stmt->setpos_cols, stmt->setpos_col_count, ds);
    bool refused = false;
    if (!rc)
      rc = values_check(stmt, ds, rows == 1 ? 1 : 0, stmt->setpos_cols, stmt->setpos_col_count,
                        &refused);
    if (!rc && StmtNarrowParams(stmt)) rc = ds_wide_to_ansi(ds);
    if (rc) {
      // A refused value of the only row leaves that row in error.
      stmt->error = rc;
      if (refused) {
        result = SQL_ERROR;
        goto results;
      }
      failed = true;
      goto done;
    }
    if (!AgentHas(ops, &DRV_OpTable::DRV_BulkOperations)) {
      stmt->error = E_NOT_SUPPORTED;
      failed = true;
      goto done;
    }
    rc = AgentCall(ops, &DRV_OpTable::DRV_BulkOperations, stmt->agent_stmt, SQL_UPDATE_BY_BOOKMARK,
                   stmt->bulk_bookmarks, rows, ds, stmt->setpos_cols, stmt->setpos_col_count,
                   &statuses, &status_count, nullptr);
    if (!core_frees(stmt)) {
      ds = nullptr;  // the agent's now
      stmt->setpos_cols = nullptr;
      stmt->setpos_col_count = 0;
    }
    stmt->error = 0;
    if (rc) take_answer(stmt, rc);
    result = change_result(rc);
  }
results:
  if (stmt->ird && stmt->ird->array_status) {
    for (uint16_t i = 0; i < rows; ++i)
      stmt->ird->array_status[i] =
          statuses && i < status_count ? statuses[i] : SQLUSMALLINT(SQL_ROW_ERROR);
  }
  if (op == SQL_FETCH_BY_BOOKMARK) {
    if (stmt->ird && stmt->ird->rows_processed) *stmt->ird->rows_processed = rows;
    if (stmt->rows_fetched) *stmt->rows_fetched = rows;
  } else {
    // The rows changed (none when the only row was refused).
    report_affected(stmt, statuses != nullptr);
  }
done:
  DatasetFree(&ds);
  std::free(statuses);
  StmtFreeSetPosState(stmt);
  stmt->scs.first_row = SCS_FIRST_UNKNOWN;
  return failed ? SQL_ERROR : result;
}

SQLRETURN API_BulkOperations(Stmt *stmt, SQLSMALLINT op) {
  return DoBulkOperations(stmt, uint16_t(op));
}
