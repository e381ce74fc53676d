// Positioned operations and optimistic concurrency by values (see
// positioned.h).
#include "scrs/positioned.h"

#include <strings.h>

#include <cctype>
#include <new>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "dataxchg/rowblock.h"
#include "scrs/added_rows.h"
#include "scrs/bulk.h"
#include "scrs/change_left.h"
#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "scrs/row_guard.h"
#include "scrs/row_versions.h"
#include "scrs/select_desc.h"
#include "util/ansi.h"
#include "util/colattr.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/ulog.h"
#include "util/utalloc.h"
#include "util/utf.h"

namespace {

bool keyed(const ScsRequest *s) {
  const ScsCursorCtx *x = s->cursor;
  return x && x->sql.type == SCS_KIND_SELECT && x->ksd && x->ksd->keycols &&
         x->ksd->keycols->count > 0;
}

// "col = ?" for every key column, joined by " AND ", with the keys'
// descriptions.
std::string key_condition(const ScsCursorCtx *x, std::vector<DRV_ParamInfo> *info) {
  for (uint32_t i = 0; i < KS_KeyCount(x); i++) {
    const SCR_COLDESC *k = KS_KeyColumn(x, i);
    info->push_back(scs_param_info(k->sqltype, k->colsize, k->digits));
  }
  return scs_p_KeyCondition(x);
}

// The name of result column c (1-based) in its table: its base column,
// never its label.
std::string base_column(const ScsCursorCtx *x, uint16_t c) {
  const ColDesc &d = x->cols[c - 1];
  const char *name = d.base_column && *d.base_column ? d.base_column : d.name;
  return KS_QuoteIdent(name, x->quote);
}

// Puts `front`'s columns in front of *set (either may be null); frees
// front.
int32_t join_params(Dataset **set, Dataset *front) {
  if (!front) return 0;
  if (!*set) {
    *set = front;
    return 0;
  }
  int32_t rc = ds_prepend_columns(*set, front);
  ds_free(&front);
  return rc;
}

// Runs the statement prepared on agent request `req` (the first auxiliary
// request, or the application's own for a positioned statement) with the
// parameters (taken over) and their descriptions: the rows it changed, or
// -1 when it failed (*failure, when given, the agent's code; E_GENERAL
// when the count of the rows changed could not be read).
int32_t run_aux(ScsRequest *scs, DRV_Handle req, Dataset *params,
                const std::vector<DRV_ParamInfo> &info, int32_t *failure = nullptr) {
  ScsCursorCtx *x = scs->cursor;
  int32_t rc = scs_call(&DRV_OpTable::DRV_SetParams, req, params);
  if (rc == 0 && x->needs_param_info && !info.empty())
    rc = scs_call(&DRV_OpTable::DRV_SetParamInfo, req, uint16_t(info.size()), info.data());
  if (rc == 0) rc = scs_call(&DRV_OpTable::DRV_Execute, req);
  int32_t changed = 0;
  uint16_t len = 0;
  if (rc == 0 && scs_call(&DRV_OpTable::DRV_GetOption, req, DRV_OPT_ROW_COUNT,
                          static_cast<void *>(&changed), uint16_t(4), &len) != 0)
    rc = E_GENERAL;
  if (rc) {
    if (failure) *failure = rc;
    return -1;
  }
  return changed;
}

// Prepares `text` on the first auxiliary request unless it is prepared
// there already.
int32_t prepare_aux(ScsCursorCtx *x, const std::string &text, std::string *prepared) {
  if (*prepared == text) return 0;
  // The key lookup prepared there is gone.
  x->lookup_batch = 0;
  prepared->clear();
  int32_t rc = scs_call(&DRV_OpTable::DRV_Prepare, x->aux1, text.c_str());
  if (rc == 0) *prepared = text;
  return rc;
}

// What became of the rows of one change through the cursor, and the one
// answer they make. While the rows are changed their messages gather on
// the first auxiliary request: a row that fails files its own there as it
// fails (the server's, or the code of a refusal); at the next row they join
// those of the rows before (held on the request's own list until the
// answer), so they stand in the order of the rows. The answer:
// - every row tried changed: 0;
// - a row left as it was because it changed since it was read (or is gone),
//   or because its key named several rows, is in error too, with a message
//   of its own that says which (E_NO_ROWS_UPDATED, E_CURSOR_CONFLICT; both
//   01001 to an ODBC 3 application), a warning;
// - the only row of the call (one row named, or a rowset of one) in error:
//   the row's own code (a failure the caller answers with SQL_ERROR, a row
//   left as it was with a warning), no 01S01 in front; rows of several
//   that failed, every one of them: the first one's code, SQL_ERROR; other
//   rows of several in error: E_ROW_ERROR, a warning, 01S01 (naming the
//   first row in error) in front of the rows' messages;
// - nothing tried (every row deleted before, or ignored): E_NO_ROWS_UPDATED;
// - a failure that ended the call (the transaction or the connection went
//   with it): that failure, its row's messages first, then the other
//   rows'; the caller answers SQL_ERROR.
// Either way every row's status tells what became of it. A failure of the
// whole operation (memory, a statement that cannot be made) is answered
// with Abandon: its code, no status (a status array the answer would hand
// out is taken back).
//
// The rows' statements are sent under the call's guard (ScsRowGuard), which
// the outcome holds: whether the call ended, and whether what it changed
// before went with the transaction, is the guard's to say.
class Outcome {
 public:
  // `many`: the call may change several rows (SQLSetPos(0, ...), several
  // bookmarks); `rows`: the rows it names (a rowset may hold one); `sent`:
  // the rows whose statements it may send (a call that sends one needs no
  // savepoint: nothing of it comes before or after that row). `statuses`,
  // `count`: the caller's status array that the answer hands out (freed,
  // and zero, when the whole operation fails); null when the caller's
  // array stays its own.
  Outcome(ScsRequest *scs, bool many, int32_t rows, int32_t sent, uint16_t **statuses = nullptr,
          int32_t *count = nullptr)
      : scs_(scs),
        guard_(scs, sent > 1),
        one_(!many || rows < 2),
        statuses_(statuses),
        count_(count) {
    scs_clear_errors(scs->agent_stmt);
    ScsRequestView a;
    if (scs_view(scs->cursor->aux1, &a)) {
      a.err->clear(a.errors);
      a.err->set_keep(a.errors, 1);
    }
  }
  // A row begins: the messages of the rows before, each naming its row,
  // are held (those of the row that ended the call stay in front).
  void NextRow() {
    if (guard_.ending()) return;
    NameRow();
    ScsRequestView a, r;
    if (scs_view(scs_->cursor->aux1, &a) && scs_view(scs_->agent_stmt, &r))
      r.err->move(r.errors, a.errors);
  }
  // The row whose change starts (its number in the rowset, or in the
  // operation's arrays): the messages filed from here on are its own.
  void Row(int32_t number) {
    NameRow();
    row_ = number;
  }
  // After the call ended no row is sent: true for a row so left, in error
  // with the failure that ended the call.
  bool Skip() {
    if (!guard_.ending()) return false;
    Failed(guard_.ending(), false);
    return true;
  }
  // Before the row's statement is sent on `req` (see ScsRowGuard::Before).
  int32_t Before(DRV_Handle req) { return guard_.Before(req); }
  void Changed() { done_++; }
  // Left as it is: changed or gone since the cursor read it.
  void Stale() {
    stale_++;
    InError(E_NO_ROWS_UPDATED, true, SQL_NO_COLUMN_NUMBER);
  }
  // Left as it is: its key named several rows.
  void Ambiguous() {
    several_++;
    InError(E_CURSOR_CONFLICT, true, SQL_NO_COLUMN_NUMBER);
  }
  // In error with `code`; `file`: no message says so yet (a refusal of the
  // row's values), the code's own is filed, naming `column` (the result
  // column of the value refused; 0 unknown).
  void Failed(int32_t code, bool file, int32_t column = 0) {
    if (!failed_++) first_failure_ = code;
    InError(code, file, column);
  }
  // The row's statement was not sent, or failed on `req`, with `failure`:
  // in error, and the call may end there.
  void SendFailed(DRV_Handle req, int32_t failure) {
    Failed(failure ? failure : E_GENERAL, false);
    guard_.Failed(req, failure);
  }
  // The rows are done: the guard's savepoint is released.
  void Finish() { guard_.Finish(); }
  // The call's guard (ChangeRun tells it of the call's own transaction).
  ScsRowGuard *guard() { return &guard_; }
  // After the rows were sent, the call's changes went with its transaction
  // (`failure`): the call ends with it, every row it changed in error. Its
  // messages, filed since, name no row.
  void EndCall(int32_t failure) {
    NextRow();
    Row(0);
    guard_.EndCall(failure);
  }
  // Whether a row's failure ended the call (the transaction or the
  // connection went with it); then whether what it changed before went
  // with the application's transaction, and whether the connection is gone.
  bool ended() const { return guard_.ending() != 0; }
  bool undone() const { return guard_.undone(); }
  bool lost() const { return guard_.lost(); }
  // The rows changed (none when the transaction took them back).
  int32_t done() const { return guard_.undone() ? 0 : done_; }
  int32_t tried() const { return done_ + stale_ + several_ + failed_; }

  int32_t Answer() {
    std::vector<int32_t> head;
    int32_t code = 0;
    const int32_t ending = guard_.ending();
    const int32_t in_error = failed_ + stale_ + several_;
    if (ending) {
      code = ending;
    } else if (tried() == 0) {
      head.push_back(code = E_NO_ROWS_UPDATED);
    } else if (in_error == 0) {
      code = 0;
    } else if (one_) {
      code = first_error_;
    } else if (failed_ == tried()) {
      code = first_failure_;
    } else {
      head.push_back(code = E_ROW_ERROR);
    }
    // The messages held go behind those of the row that ended the call;
    // else every row's stand in their order, behind the head.
    NameRow();
    if (!ending) NextRow();
    ScsRequestView a, r;
    if (scs_view(scs_->cursor->aux1, &a) && scs_view(scs_->agent_stmt, &r))
      a.err->move(a.errors, r.errors);
    if (scs_view(scs_->agent_stmt, &r)) {
      for (int32_t h : head) {
        r.err->append_code(r.errors, h);
        // "Error in row" is the first row's in error, and of no column.
        if (h == E_ROW_ERROR) r.err->name_last(r.errors, first_error_row_, SQL_NO_COLUMN_NUMBER);
      }
    }
    Gather();
    return code;
  }
  int32_t Abandon(int32_t rc) {
    guard_.Finish();
    if (statuses_) {
      free(*statuses_);
      *statuses_ = nullptr;
      *count_ = 0;
    }
    Gather();
    return rc;
  }

 private:
  // The current row is in error with `code`; `file`, `column`: as Failed.
  void InError(int32_t code, bool file, int32_t column) {
    if (!first_error_) {
      first_error_ = code;
      first_error_row_ = row_;
    }
    ScsRequestView a;
    if (file && scs_view(scs_->cursor->aux1, &a)) {
      a.err->append_code(a.errors, code);
      a.err->name_last(a.errors, row_, column);
    }
  }
  // The messages of the current row filed so far name it; those filed
  // before the first row (a failure every row then shares) name none.
  void NameRow() {
    ScsRequestView a;
    if (scs_view(scs_->cursor->aux1, &a))
      a.err->name_rows(a.errors, row_ > 0 ? row_ : SQL_ROW_NUMBER_UNKNOWN);
  }
  // The messages of the library's requests become the request's.
  void Gather() {
    ScsRequestView a;
    if (scs_view(scs_->cursor->aux1, &a)) a.err->set_keep(a.errors, 0);
    scs_p_CollectErrors(scs_);
  }
  ScsRequest *scs_;
  ScsRowGuard guard_;
  bool one_;  // one row named: its answer is its own
  uint16_t **statuses_;
  int32_t *count_;
  int32_t done_ = 0, stale_ = 0, several_ = 0, failed_ = 0, first_failure_ = 0;
  int32_t row_ = 0, first_error_ = 0, first_error_row_ = 0;
};

// The tally of a row whose statement was sent on `req` (send_row): the
// rows it changed, or -1 with the code in `failure` (E_CURSOR_CONFLICT: its
// key named several rows).
void tally(Outcome *o, DRV_Handle req, int32_t changed, int32_t failure) {
  if (changed > 0)
    o->Changed();
  else if (failure == E_CURSOR_CONFLICT)
    o->Ambiguous();
  else if (changed == 0)
    o->Stale();
  else
    o->SendFailed(req, failure);
}

uint16_t *new_statuses(int32_t n) {
  uint16_t *s = static_cast<uint16_t *>(ut_calloc(size_t(n > 0 ? n : 1), sizeof(uint16_t)));
  for (int32_t i = 0; s && i < n; i++) s[i] = SQL_ROW_NOROW;
  return s;
}

bool ignored(const Dataset *values, int32_t row) {
  return values && values->columns > 0 && row < values->rows &&
         values->column[0].indicators[row] == DS_IGNORE_IND;
}

// Whether row `row` of `values` may send a statement: not ignored, none of
// its values refused and, for an update or an add (`sets`), some column
// set.
bool may_send(const Dataset *values, int32_t row, bool sets) {
  return !ignored(values, row) && ds_row_refusal(values, row) == 0 &&
         (!sets || ds_row_sets_columns(values, row) == 0);
}

// The columns row `vrow` of `values` sets in an update or an add: the
// cells that are not DS_SKIP_IND (a row of an update leaves such a column
// as it is, a row added takes its default), each with the base column of
// result column columns[cell] and its parameter description.
// E_DERIVED_COLUMNS for a row that sets none; the code of a value data
// exchange refused, *column its result column.
struct RowColumns {
  std::vector<uint16_t> cells;
  std::vector<std::string> names;
  std::vector<DRV_ParamInfo> info;
};
int32_t row_columns(const ScsCursorCtx *x, const Dataset *values, int32_t vrow,
                    const uint16_t *columns, uint16_t ncols, RowColumns *out, int32_t *column) {
  *out = RowColumns{};
  uint16_t cell = 0;
  *column = 0;
  if (int32_t rc = ds_row_refusal(values, vrow, &cell)) {
    *column = columns[cell];
    return rc;
  }
  if (int32_t rc = ds_row_sets_columns(values, vrow)) return rc;
  for (uint16_t i = 0; i < ncols && i < values->columns; i++) {
    if (values->column[i].indicators[vrow] == DS_SKIP_IND) continue;
    const ColDesc &d = x->cols[columns[i] - 1];
    out->cells.push_back(i);
    out->names.push_back(base_column(x, columns[i]));
    out->info.push_back(scs_param_info(d.sql_type, int32_t(d.precision), d.scale));
  }
  return 0;
}

// The values and column list an update or an add takes: 0, or why not.
int32_t check_values(const ScsCursorCtx *x, const Dataset *values, const uint16_t *columns,
                     uint16_t ncols) {
  if (!values || !columns || ncols == 0 || values->columns != ncols) return E_INVALID_ARG;
  for (uint16_t i = 0; i < ncols; i++)
    if (columns[i] < 1 || columns[i] > x->ncols) return E_BAD_COLUMN_NUMBER;
  return 0;
}

// The condition that names row q of rk as the cursor read it: " WHERE"
// its key values and, under concurrency by values (or row versions), the
// values it was read with; its parameters in *params (null when none),
// their descriptions appended to *info. E_ROW_ERROR for a row without
// values (gone, or changed since it was shown).
int32_t row_condition(ScsRequest *scs, const ScsRowsetKeys &rk, const ScsConcRows &conc, int32_t q,
                      std::string *where, std::vector<DRV_ParamInfo> *info, Dataset **params) {
  ScsCursorCtx *x = scs->cursor;
  Dataset *vals = nullptr, *keys = nullptr;
  *params = nullptr;
  *where = " WHERE " + key_condition(x, info);
  int32_t rc = 0;
  // Under row versions the values were read just before the versions were
  // compared (change_rows).
  if (scs->concurrency == SQL_CONCUR_VALUES || scs->concurrency == SQL_CONCUR_ROWVER)
    rc = scs_p_ConcCondition(x, conc, q, where, &vals, info);
  if (rc == 0) rc = KS_CopyRowsToParams(rk.keys, KS_KeyCount(x), rk.first + q, 1, 1, &keys);
  if (rc == 0) rc = join_params(&vals, keys);
  if (rc) {
    ds_free(&vals);
    return rc;
  }
  *params = vals;
  return 0;
}

// The statement that changes row q of rk alone, whatever the table is when
// it runs: `head` ("UPDATE t SET a = ?, ..." or "DELETE FROM t") with its
// parameters (`head_params`, taken over; `head_info`), the row's condition
// (row_condition), and the bound that keeps it to one row
// (SCS_OneRowBound). The bound counts the rows the key names: under a unique
// key at most the one row, and never fewer than the condition names, so
// that every value the condition compares (a text's bytes, a long value's
// digest) is computed once per statement. Where the key names several rows
// (its index dropped behind the cursor) that form changes nothing; `exact`
// bounds by the whole condition instead (its parameters again), for the one
// row such a key's condition still names alone (see none_reached).
// `by_key`: the bound is the key's and the condition compares more.
struct OneRow {
  std::string text;
  Dataset *params = nullptr;
  std::vector<DRV_ParamInfo> info;
  bool by_key = false;
};
int32_t one_row_statement(ScsRequest *scs, const ScsRowsetKeys &rk, const ScsConcRows &conc,
                          int32_t q, const std::string &head, Dataset *head_params,
                          const std::vector<DRV_ParamInfo> &head_info, OneRow *out,
                          bool exact = false) {
  ScsCursorCtx *x = scs->cursor;
  out->info = head_info;
  std::string where;
  Dataset *params = nullptr;
  int32_t rc = row_condition(scs, rk, conc, q, &where, &out->info, &params);
  std::vector<DRV_ParamInfo> key_info;
  std::string bound = " WHERE " + key_condition(x, &key_info);
  out->by_key = bound != where;
  Dataset *again = nullptr;
  if (rc == 0 && exact && out->by_key) {
    // The condition's markers a second time: its descriptions and values.
    const std::vector<DRV_ParamInfo> cond(out->info.begin() + std::ptrdiff_t(head_info.size()),
                                          out->info.end());
    out->info.insert(out->info.end(), cond.begin(), cond.end());
    bound = where;
    out->by_key = false;
    if (params) rc = ds_clone(&again, params);
  } else if (rc == 0) {
    out->info.insert(out->info.end(), key_info.begin(), key_info.end());
    rc = KS_CopyRowsToParams(rk.keys, KS_KeyCount(x), rk.first + q, 1, 1, &again);
  }
  // The bound's parameters behind the condition's, the head's in front.
  if (rc == 0 && again) {
    rc = join_params(&again, params);
    params = again;
    again = nullptr;
  }
  ds_free(&again);
  if (rc == 0) {
    rc = join_params(&params, head_params);
    head_params = nullptr;
  }
  ds_free(&head_params);
  if (rc) {
    ds_free(&params);
    return rc;
  }
  out->text = head + where + SCS_OneRowBound(scs_p_TargetTable(x), bound);
  out->params = params;
  return 0;
}

// After the change of row q (of rk, under `conc`) reached no row: 0 when its
// condition names none now (the row is gone or changed since it was read),
// E_CURSOR_CONFLICT when it names several; or the failure of the read, its
// messages then those of `req`, the request the change ran on. `by_key`:
// the change was bounded by the key alone (OneRow::by_key); *again is then
// set when the condition names the one row while the change reached none
// (its key names several rows now): the change is to be sent again bounded
// by its whole condition.
int32_t none_reached(ScsRequest *scs, DRV_Handle req, const ScsRowsetKeys &rk,
                     const ScsConcRows &conc, int32_t q, bool by_key, bool *again) {
  *again = false;
  std::vector<DRV_ParamInfo> info;
  std::string where;
  Dataset *params = nullptr;
  int32_t rc = row_condition(scs, rk, conc, q, &where, &info, &params);
  int32_t named = 0;
  if (rc == 0)
    rc = SCS_RowsNamed(scs, req, scs_p_TargetTable(scs->cursor), where, params, info, &named);
  if (rc) return rc == E_ROW_ERROR ? 0 : rc;
  *again = by_key && named == 1;
  return named > 1 ? E_CURSOR_CONFLICT : 0;
}

// The request the cursor's changes of rows run on, made at the first; 0
// when the agent cannot make one.
DRV_Handle change_request(ScsRequest *scs) {
  ScsCursorCtx *x = scs->cursor;
  if (!x->change_req) {
    DRV_Handle h = 0;
    if (scs_call(&DRV_OpTable::DRV_AllocStmt, scs->agent_conn, &h) != 0) return 0;
    x->change_req = h;
  }
  return x->change_req;
}

void forget_change_text(ScsCursorCtx *x) {
  free(x->change_text);
  x->change_text = nullptr;
}

// The messages of the change request join those the call gathers on the
// first auxiliary request (see Outcome).
void gather_change_messages(ScsCursorCtx *x) {
  ScsRequestView c, a;
  if (!scs_view(x->change_req, &c)) return;
  if (scs_view(x->aux1, &a))
    a.err->move(a.errors, c.errors);
  else
    c.err->clear(c.errors);
}

// Sends a row's statement on the change request (prepared there unless it
// is already) under the call's guard, the parameters taken over: the rows
// it changed, or -1 when it was not sent or failed (*failure the code; its
// messages on the first auxiliary request). A statement that failed is
// prepared again for the next row.
int32_t send_row(ScsRequest *scs, Outcome *outcome, const OneRow &stmt, int32_t *failure) {
  ScsCursorCtx *x = scs->cursor;
  Dataset *params = stmt.params;
  const DRV_Handle req = change_request(scs);
  *failure = req ? 0 : E_GENERAL;
  // The statement kept is this one while the request still holds it in the
  // session it was prepared in (a session that ended took it along).
  ScsRequestView v;
  const bool kept =
      req && x->change_text && stmt.text == x->change_text &&
      (!scs_view(req, &v) || ((v.flags & SCS_REQ_PREPARED) && v.server_id == x->change_session));
  if (*failure == 0 && !kept) {
    forget_change_text(x);
    *failure = scs_call(&DRV_OpTable::DRV_Prepare, req, stmt.text.c_str());
    // Without memory for the text it is prepared again next time.
    if (*failure == 0) {
      x->change_text = ut_strdup(stmt.text.c_str());
      x->change_session = scs_view(req, &v) ? v.server_id : 0;
    }
  }
  if (*failure == 0) *failure = outcome->Before(x->aux1);
  int32_t changed = -1;
  if (*failure == 0) {
    changed = run_aux(scs, req, params, stmt.info, failure);
  } else {
    ds_free(&params);
  }
  if (changed < 0) forget_change_text(x);
  if (req) gather_change_messages(x);
  return changed;
}

// Whether the cursor's current rowset can be changed row by row: its keys
// in *rk, or why not.
int32_t change_checks(ScsRequest *scs, ScsRowsetKeys *rk) {
  ScsCursorCtx *x = scs->cursor;
  if (int32_t rc = scs_p_NotUpdatable(scs)) return rc;
  if (!keyed(scs) || !x->cols) return E_NOT_CAPABLE;
  if (!scs_p_RowsetKeys(scs, x->fetched_rows, rk)) return E_CURSOR_STATE;
  return 0;
}

// One call's update or delete of rows by their keys (see
// scs_p_ChangeBookmarkedRows): the rows, how they are named, the values an
// update sets, where their statuses go.
struct RowsChange {
  bool del = false;
  ScsRowsetKeys rk{};
  // The rows' compared values; `bookmarks` null: the rows are the current
  // rowset's and the values the cursor's; else they are rows named by
  // bookmark (bookmarks[q] of key row q) whose values the caller read.
  ScsConcRows conc{};
  const int32_t *bookmarks = nullptr;
  const std::vector<ScsRowChange> *rows = nullptr;
  bool many = false;  // the call may change several rows (its answer's form)
  uint16_t *st = nullptr;
  // The status array the answer hands out (null: the caller's own).
  uint16_t **statuses = nullptr;
  int32_t *count = nullptr;
  const Dataset *values = nullptr;
  const uint16_t *columns = nullptr;
  uint16_t ncols = 0;
};
int32_t change_rows(ScsRequest *scs, RowsChange c);

int32_t update_or_delete(ScsRequest *scs, int32_t row, bool del, uint16_t **statuses,
                         int32_t *count, const Dataset *values, const uint16_t *columns,
                         uint16_t ncols) {
  ScsCursorCtx *x = scs->cursor;
  ScsRowsetKeys rk{};
  if (int32_t rc = change_checks(scs, &rk)) return rc;
  const bool all = row == SCS_POS_ALL;
  // Only rows of the rowset that was fetched.
  if (!all && (row < 1 || row > rk.n)) return E_BAD_ROW;
  const int32_t q0 = all ? 0 : row - 1;
  const int32_t n = all ? rk.n : 1;
  // The values the rows are compared with, where the fetch left them to
  // the change: a reading that fails (the connection lost) fails the call
  // before any row is touched, the rowset's statuses as they were.
  if (int32_t rc = scs_p_SettleValues(scs, q0, n)) {
    scs_p_CollectErrors(scs);
    return rc;
  }
  const int32_t len = all ? (scs->rowset_size > n ? scs->rowset_size : n) : 1;
  uint16_t *st = new_statuses(len);
  if (!st) return E_NO_MEMORY;
  *statuses = st;
  *count = len;
  std::vector<ScsRowChange> rows;
  for (int32_t j = 0; j < n; j++) rows.push_back({q0 + j, all ? q0 + j : 0, all ? q0 + j : 0});
  RowsChange c;
  c.del = del;
  c.rk = rk;
  c.conc = {x->conc_vals, x->conc_place, x->conc_rows};
  c.rows = &rows;
  c.many = all;
  c.st = st;
  c.statuses = statuses;
  c.count = count;
  c.values = values;
  c.columns = columns;
  c.ncols = ncols;
  return change_rows(scs, c);
}

int32_t insert_rows(ScsRequest *scs, int32_t row, uint16_t **statuses, int32_t *count,
                    const Dataset *values, const uint16_t *columns, uint16_t ncols) {
  ScsCursorCtx *x = scs->cursor;
  if (int32_t rc = scs_p_NotUpdatable(scs)) return rc;
  if (!keyed(scs) || !x->cols) return E_NOT_CAPABLE;
  if (int32_t rc = check_values(x, values, columns, ncols)) return rc;
  const bool all = row == SCS_POS_ALL;
  const int32_t n = all ? values->rows : 1;
  if (n < 1 || values->rows < n) return E_INVALID_ARG;
  uint16_t *st = new_statuses(n);
  if (!st) return E_NO_MEMORY;
  *statuses = st;
  *count = n;
  const std::string table = scs_p_TargetTable(scs->cursor);
  int32_t sent = 0;
  for (int32_t l = 0; l < n; l++) sent += may_send(values, l, true) ? 1 : 0;
  Outcome outcome(scs, all, n, sent, statuses, count);
  // Rows given bookmarks are named by their keys, or by the value the
  // server gave an AUTO_INCREMENT key (each row's insert id).
  const bool naming = scs_p_NamesAdds(scs);
  std::vector<uint64_t> ids(naming ? size_t(n) : 0, 0);
  for (int32_t l = 0; l < n; l++) {
    outcome.NextRow();
    if (ignored(values, l)) continue;
    outcome.Row(all ? l + 1 : row);
    st[l] = SQL_ROW_ERROR;
    if (outcome.Skip()) continue;
    // Each row inserts the columns of its own choice, so rows of one
    // pattern share one prepared statement. A row that sets none, or whose
    // values were refused, is in error and nothing is added for it.
    RowColumns rc_cols;
    int32_t column = 0;
    int32_t rc = row_columns(x, values, l, columns, ncols, &rc_cols, &column);
    if (rc) {
      outcome.Failed(rc, true, column);
      continue;
    }
    std::string names, marks;
    for (size_t i = 0; i < rc_cols.names.size(); i++) {
      names += (i ? ", " : "") + rc_cols.names[i];
      marks += i ? ", ?" : "?";
    }
    OneRow stmt;
    stmt.text = "INSERT INTO " + table + " ( " + names + " ) VALUES ( " + marks + " )";
    stmt.info = rc_cols.info;
    if ((rc = KS_CellsToParams(values, l, rc_cols.cells, &stmt.params)) != 0)
      return outcome.Abandon(rc);
    int32_t failure = 0;
    if (send_row(scs, &outcome, stmt, &failure) >= 0) {
      st[l] = SQL_ROW_ADDED;
      uint16_t len = 0;
      if (naming)
        scs_call(&DRV_OpTable::DRV_GetOption, x->change_req, DRV_OPT_INSERT_ID,
                 static_cast<void *>(&ids[size_t(l)]), uint16_t(sizeof(uint64_t)), &len);
      outcome.Changed();
      continue;
    }
    outcome.SendFailed(x->aux1, failure);
  }
  outcome.Finish();
  // Rows added before the call's end went with the transaction.
  for (int32_t l = 0; outcome.undone() && l < n; l++)
    if (st[l] == SQL_ROW_ADDED) st[l] = SQL_ROW_ERROR;
  x->positioned_rows = outcome.done();
  const int32_t answer = outcome.Answer();
  // A call that ended (the transaction or the connection gone) reads
  // nothing back: its rows have no bookmarks.
  if (naming) scs_p_NameAddedRows(scs, values, columns, ncols, st, n, ids, !outcome.ended());
  return answer;
}

}  // namespace

bool scs_p_RowsetKeys(ScsRequest *scs, int32_t r, ScsRowsetKeys *out) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !keyed(scs) || r < 1) return false;
  KSD *ksd = x->ksd;
  *out = ScsRowsetKeys{};
  if (scs->cursor_type == SCS_DYNAMIC || scs->cursor_type == SCS_STATIC) {
    if (!x->dyn_keys) return false;
    out->keys = x->dyn_keys;
    out->n = x->dyn_keys->rows < r ? x->dyn_keys->rows : r;
    return true;
  }
  if (scs->cursor_type == SCS_KEYSET && scs->keyset_size > 0) {
    if (!x->dyn_keys || x->mixed_first < 0) return false;
    out->keys = x->dyn_keys;
    out->first = x->mixed_first;
    const int32_t left = x->dyn_keys->rows - x->mixed_first;
    out->n = left < r ? left : r;
    out->status =
        ksd->status && x->mixed_first < ksd->nstatus ? ksd->status + x->mixed_first : nullptr;
    return out->n > 0;
  }
  if (scs->cursor_type != SCS_KEYSET || !ksd->status || scs->first_row < 1) return false;
  // A rowset fetched by the bookmark of a row SQL_ADD added.
  if (scs->first_row > ksd->nstatus) return scs_p_AddedRowsetKeys(scs, r, out);
  const int32_t first = scs->first_row - 1;
  if (ksd->window_start < 0 || first < ksd->window_start) return false;
  out->keys = ksd->keys;
  out->first = first - ksd->window_start;
  const int32_t left = ksd->keys->rows - out->first;
  const int32_t in_result = ksd->nstatus - first;
  out->n = left < r ? left : r;
  if (in_result < out->n) out->n = in_result;
  out->status = ksd->status + first;
  return out->n > 0;
}

namespace {

// Under row versions each row is read again first: only rows still as
// the cursor delivered them are changed (same[q]). The values of the
// compared columns are read before that check, and each statement names its
// row by them too: a row another user changes after the check (before the
// statement runs) is not found, never overwritten. *rows: the rows the
// check read (see RVC_Unchanged), the caller's to free.
int32_t versions_unchanged(ScsRequest *scs, RowsChange *c, std::vector<bool> *same,
                           Dataset **rows) {
  ScsCursorCtx *x = scs->cursor;
  if (scs->concurrency != SQL_CONCUR_ROWVER) return 0;
  if (!x->tblcols) return E_NOT_CAPABLE;
  if (!c->bookmarks) {
    if (int32_t rc = scs_p_GetOptConcColVals(scs, x->fetched_rows)) return rc;
    c->conc = {x->conc_vals, x->conc_place, x->conc_rows};
  }
  return RVC_Unchanged(scs, c->rk, same, rows);
}

// A Dataset freed when it goes out of scope.
struct HeldRows {
  Dataset *p = nullptr;
  HeldRows() = default;
  HeldRows(const HeldRows &) = delete;
  HeldRows &operator=(const HeldRows &) = delete;
  ~HeldRows() { ds_free(&p); }
};

// The rows of the call whose statements may be sent: rows of the result,
// not deleted, whose values may be sent.
int32_t rows_to_send(const RowsChange &c) {
  int32_t n = 0;
  for (const ScsRowChange &r : *c.rows)
    if (r.q >= 0 && r.q < c.rk.n && may_send(c.values, r.vrow, !c.del) &&
        !(c.rk.status && c.rk.status[r.q] == SQL_ROW_DELETED))
      n++;
  return n;
}

// The statement that updates or deletes row r of the call (see
// one_row_statement, `exact` its bound), an update setting the columns of
// `set`.
int32_t change_statement(ScsRequest *scs, const RowsChange &c, const ScsRowChange &r,
                         const RowColumns &set, OneRow *out, bool exact = false) {
  const std::string table = scs_p_TargetTable(scs->cursor);
  if (c.del)
    return one_row_statement(scs, c.rk, c.conc, r.q, "DELETE FROM " + table, nullptr, {}, out,
                             exact);
  std::string list;
  for (size_t i = 0; i < set.names.size(); i++) list += (i ? ", " : "") + set.names[i] + " = ?";
  Dataset *values_set = nullptr;
  if (int32_t rc = KS_CellsToParams(c.values, r.vrow, set.cells, &values_set)) return rc;
  return one_row_statement(scs, c.rk, c.conc, r.q, "UPDATE " + table + " SET " + list, values_set,
                           set.info, out, exact);
}

// The rows the call changed (`changed`; `known`: the key statuses before
// the call) whose change went with the transaction (unless the table
// cannot undo it) are in error for this call, and to the cursor the rows
// they were before it; what a row read back kept of its change is
// forgotten.
void undo_changed(ScsRequest *scs, const RowsChange &c, const Outcome &outcome, ScsKeepChanged keep,
                  const std::vector<const ScsRowChange *> &changed,
                  const std::vector<int16_t> &known) {
  if (!outcome.undone() || changed.empty()) return;
  std::vector<int32_t> rows;
  for (const ScsRowChange *r : changed) {
    if (c.rk.status) c.rk.status[r->q] = known[size_t(r->q)];
    c.st[r->slot] = SQL_ROW_ERROR;
    rows.push_back(r->q);
  }
  if (keep == ScsKeepChanged::kReadBack) scs_p_KeepChanged(scs, c.rk, c.bookmarks, rows, true);
}

// What row r of the call wrote (the columns of `set`), as a change read
// back checks it (scs_p_KeepWritten).
ScsWritten written_of(const RowsChange &c, const ScsRowChange &r, const RowColumns &set) {
  ScsWritten w;
  for (uint16_t cell : set.cells)
    w.values.push_back({c.values, r.vrow, cell, uint16_t(c.columns[cell] - 1)});
  return w;
}

int32_t change_rows(ScsRequest *scs, RowsChange c) {
  ScsCursorCtx *x = scs->cursor;
  Outcome outcome(scs, c.many, int32_t(c.rows->size()), rows_to_send(c), c.statuses, c.count);
  if (!c.del) {
    if (int32_t rc = check_values(x, c.values, c.columns, c.ncols)) return outcome.Abandon(rc);
  }
  std::vector<bool> same;
  HeldRows before;
  if (int32_t rc = versions_unchanged(scs, &c, &same, &before.p)) return outcome.Abandon(rc);
  // The key statuses before the call, for the rows whose change the server
  // undoes.
  const ScsRowsetKeys &rk = c.rk;
  std::vector<int16_t> known;
  if (rk.status) known.assign(rk.status, rk.status + rk.n);
  std::vector<const ScsRowChange *> changed_rows;
  ScsChangeRun run(scs, rk, c.bookmarks, c.del);
  for (const ScsRowChange &r : *c.rows) {
    outcome.NextRow();
    // A row of the rowset by its place there; a row named by bookmark by
    // its place in the operation's arrays.
    outcome.Row(c.bookmarks ? r.slot + 1 : r.q + 1);
    if (r.q < 0 || r.q >= rk.n) {
      // A bookmark that names no row of the result.
      c.st[r.slot] = SQL_ROW_ERROR;
      outcome.Failed(E_BAD_BOOKMARK, true);
      continue;
    }
    int16_t *kst = rk.status ? &rk.status[r.q] : nullptr;
    c.st[r.slot] = uint16_t(kst ? *kst : SQL_ROW_SUCCESS);
    // A row ignored, or deleted (here or by another user), is left alone.
    if (ignored(c.values, r.vrow) || (kst && *kst == SQL_ROW_DELETED)) continue;
    // From here on the row is changed, or in error for this call alone: its
    // key status stays what the cursor knows of the row (read, updated)
    // until a change reaches it, so that a row whose change failed takes
    // the next one.
    c.st[r.slot] = SQL_ROW_ERROR;
    if (outcome.Skip()) continue;
    // An update sets the columns the row does not leave alone, so every
    // row has its own SET list; a row that sets none, or whose values were
    // refused, is in error and left as it is.
    RowColumns set;
    int32_t column = 0;
    if (int32_t rc =
            c.del ? 0 : row_columns(x, c.values, r.vrow, c.columns, c.ncols, &set, &column)) {
      outcome.Failed(rc, true, column);
      continue;
    }
    OneRow stmt;
    const int32_t rc =
        !same.empty() && !same[size_t(r.q)] ? E_ROW_ERROR : change_statement(scs, c, r, set, &stmt);
    if (rc == E_ROW_ERROR) {
      // Changed (or gone) since the cursor delivered it, or read it.
      outcome.Stale();
      continue;
    }
    if (rc) return outcome.Abandon(rc);
    int32_t failure = run.Begin(x->aux1, outcome.guard());
    if (failure) {
      // The connection went with the question, or the call's transaction
      // could not begin.
      ds_free(&stmt.params);
      outcome.SendFailed(x->aux1, failure);
      continue;
    }
    int32_t changed = send_row(scs, &outcome, stmt, &failure);
    // A change that reached no row: gone since it was read, or its key
    // names several rows now. Where its condition still names the row
    // alone, the change goes again, bounded by that condition.
    bool again = false;
    if (changed == 0 &&
        (failure = none_reached(scs, x->aux1, rk, c.conc, r.q, stmt.by_key, &again)) != 0)
      changed = -1;
    if (again) {
      OneRow exact;
      if (int32_t rc2 = change_statement(scs, c, r, set, &exact, true)) return outcome.Abandon(rc2);
      changed = send_row(scs, &outcome, exact, &failure);
    }
    tally(&outcome, x->aux1, changed, failure);
    if (changed > 0) {
      const int16_t s = c.del ? SQL_ROW_DELETED : SQL_ROW_UPDATED;
      if (kst) *kst = s;
      c.st[r.slot] = uint16_t(s);
      changed_rows.push_back(&r);
      const bool read_back = run.keep() == ScsKeepChanged::kReadBack && !c.del;
      run.Changed(r.q, read_back ? written_of(c, r, set) : ScsWritten{});
    }
  }
  outcome.Finish();
  // What the rows' changes left, read after the last.
  bool gone = false;
  const int32_t kept = run.End(x->aux1, outcome.ended(), outcome.lost(), c.conc, before.p, &gone);
  if (gone) outcome.EndCall(kept);
  x->positioned_rows = outcome.done();
  if (kept && !gone) return outcome.Abandon(kept);
  undo_changed(scs, c, outcome, run.keep(), changed_rows, known);
  return outcome.Answer();
}

}  // namespace

int32_t scs_p_ChangeBookmarkedRows(ScsRequest *scs, bool del, const ScsRowsetKeys &rk,
                                   const int32_t *bookmarks, const std::vector<ScsRowChange> &rows,
                                   bool many, uint16_t *st, const Dataset *values,
                                   const uint16_t *columns, uint16_t ncols) {
  ScsCursorCtx *x = scs->cursor;
  if (int32_t rc = scs_p_NotUpdatable(scs)) return rc;
  if (!keyed(scs) || !x->cols || !bookmarks) return E_NOT_CAPABLE;
  // The compared values of the rows as they are now; under concurrency by
  // values a row whose values differ from those the cursor last read it
  // with has changed since (no values: SQL_ROW_ERROR).
  Dataset *now = nullptr;
  std::vector<int32_t> place;
  const bool by_values = scs->concurrency == SQL_CONCUR_VALUES;
  if ((by_values || scs->concurrency == SQL_CONCUR_ROWVER) && x->tblcols) {
    if (int32_t rc = scs_p_ReadConcValues(scs, rk, &now, &place)) {
      ds_free(&now);
      scs_p_CollectErrors(scs);
      return rc;
    }
    for (int32_t q = 0; by_values && now && q < rk.n && size_t(q) < place.size(); q++)
      if (place[size_t(q)] >= 0 &&
          !scs_p_SameAsSeen(x, bookmarks[q], scs_p_NamesAddedRow(scs, bookmarks[q]), now,
                            place[size_t(q)]))
        place[size_t(q)] = -1;
  }
  RowsChange c;
  c.del = del;
  c.rk = rk;
  c.conc = {now, place.data(), int32_t(place.size())};
  c.bookmarks = bookmarks;
  c.rows = &rows;
  c.many = many;
  c.st = st;
  c.values = values;
  c.columns = columns;
  c.ncols = ncols;
  const int32_t rc = change_rows(scs, c);
  ds_free(&now);
  return rc;
}

namespace {

// A Dataset of the given columns of `rows`, in that order.
int32_t columns_of(const Dataset *rows, const uint16_t *cols, uint16_t n, Dataset **out) {
  *out = static_cast<Dataset *>(ut_calloc(1, sizeof(Dataset)));
  if (!*out) return E_NO_MEMORY;
  int32_t rc = ds_init(*out, n);
  for (uint16_t i = 0; rc == 0 && i < n; i++) {
    if (cols[i] >= rows->columns) {
      rc = E_GENERAL;
      break;
    }
    DsColumn &c = (*out)->column[(*out)->columns++];
    c.type = rows->column[cols[i]].type;
    c.width = rows->column[cols[i]].width;
    rc = ds_copy_column(*out, rows, i, cols[i]);
  }
  if (rc) ds_free(out);
  return rc;
}

}  // namespace

int32_t scs_p_StaticColumns(ScsRequest *scs) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !keyed(scs)) return E_NO_KEY_COLUMNS;
  uint16_t n = 0;
  ColDesc *d = nullptr;
  int32_t rc = scs_call(&DRV_OpTable::DRV_DescribeColumns, scs->agent_stmt, &n, &d);
  if (rc) return rc;
  std::vector<uint16_t> cols;
  for (uint32_t k = 0; k < KS_KeyCount(x); k++) {
    int found = -1;
    for (uint16_t c = 0; c < n && found < 0; c++)
      if (d[c].base_column && strcasecmp(d[c].base_column, KS_KeyColumn(x, k)->column) == 0)
        found = c;
    if (found < 0) break;
    // A single-precision value read as text has six digits, which may name
    // another row's value: such a key names no row (read in binary form it
    // does).
    const ColDesc &kd = d[found];
    if ((kd.sql_type == SQL_REAL || kd.sql_type == SQL_FLOAT) && kd.ds_type != DS_REAL &&
        kd.ds_type != DS_DOUBLE)
      break;
    // Nor does a BIT(n > 1) key read as its bytes: the server compares
    // its bits with numbers only.
    if (KS_KeyColumn(x, k)->bits) break;
    cols.push_back(uint16_t(found));
  }
  coldesc_free(d, n);
  if (cols.size() != KS_KeyCount(x)) return E_NO_KEY_COLUMNS;
  free(x->static_cols);
  x->static_cols = static_cast<uint16_t *>(ut_calloc(cols.size() + 1, sizeof(uint16_t)));
  if (!x->static_cols) return E_NO_MEMORY;
  for (size_t i = 0; i < cols.size(); i++) x->static_cols[i] = cols[i];
  x->static_nkeys = uint16_t(cols.size());
  return 0;
}

int32_t scs_p_StaticRowset(ScsRequest *scs, const Dataset *rows) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !x->static_cols) return 0;
  ds_free(&x->dyn_keys);
  return columns_of(rows, x->static_cols, x->static_nkeys, &x->dyn_keys);
}

int32_t scs_p_StaticKeyRows(ScsRequest *scs, const Dataset *rows, Dataset **out) {
  ScsCursorCtx *x = scs_ctx(scs);
  *out = nullptr;
  if (!x || !x->static_cols || !rows) return E_CURSOR_STATE;
  return columns_of(rows, x->static_cols, x->static_nkeys, out);
}

int32_t scs_p_LockRows(ScsRequest *scs, int32_t rows) {
  ScsCursorCtx *x = scs_ctx(scs);
  ScsRowsetKeys rk{};
  if (!x || !keyed(scs) || !scs_p_RowsetKeys(scs, rows, &rk)) return 0;
  // Rows present (read, or updated through the cursor); deleted rows and
  // rows in error have nothing to lock.
  std::vector<int32_t> present;
  for (int32_t q = 0; q < rk.n; q++) {
    const int16_t s = rk.status ? rk.status[q] : int16_t(SQL_ROW_SUCCESS);
    if (s == SQL_ROW_SUCCESS || s == SQL_ROW_UPDATED) present.push_back(q);
  }
  if (present.empty()) return 0;
  // Every key column set to itself: the server locks the row it changes.
  const uint16_t k = KS_KeyCount(x);
  std::vector<DRV_ParamInfo> info;
  std::string set;
  for (uint16_t i = 0; i < k; i++) {
    const SCR_COLDESC *c = KS_KeyColumn(x, i);
    set += (i ? ", " : "") + KS_QuoteIdent(c->column, x->quote) + " = " + KS_KeyMarker(c);
    info.push_back(scs_param_info(c->sqltype, c->colsize, c->digits));
  }
  const std::string text =
      "UPDATE " + scs_p_TargetTable(x) + " SET " + set + " WHERE " + key_condition(x, &info);
  std::string prepared;
  int32_t rc = prepare_aux(x, text, &prepared);
  if (rc) return rc;
  size_t locked = 0;
  for (int32_t q : present) {
    // The row's key values twice: SET, then WHERE.
    Dataset *params = nullptr;
    if ((rc = KS_CopyRowsToParams(rk.keys, k, rk.first + q, 2, 1, &params)) != 0) return rc;
    if (run_aux(scs, x->aux1, params, info) < 1) break;
    locked++;
  }
  if (locked == present.size()) return 0;
  ulog_print(ULOG_ERROR, __FILE__, __LINE__, "scs_p_LockRows: Couldn't acquire row lock(s).");
  return E_ROW_ERROR;
}

int32_t scs_p_SetPosRows(ScsRequest *scs, int32_t row, uint16_t op, uint16_t **statuses,
                         int32_t *count, const Dataset *values, const uint16_t *columns,
                         uint16_t column_count) {
  if (!statuses || !count) return E_INVALID_ARG;
  // The statuses are handed out with an answer of the rows; a failure of
  // the whole operation hands out none.
  *statuses = nullptr;
  *count = 0;
  switch (op) {
    case SQL_POSITION: return 0;
    case SQL_UPDATE:
      return update_or_delete(scs, row, false, statuses, count, values, columns, column_count);
    case SQL_DELETE: return update_or_delete(scs, row, true, statuses, count, values, nullptr, 0);
    case SQL_ADD: return insert_rows(scs, row, statuses, count, values, columns, column_count);
    default: return E_NOT_CAPABLE;
  }
}

// ---------------------------------------------------------------------------
// UPDATE and DELETE ... WHERE CURRENT OF a cursor of another statement.

namespace {

bool positioned_kind(int32_t kind) {
  return kind == SCS_KIND_UPDATE_POS || kind == SCS_KIND_DELETE_POS;
}

// Whether the text may end in WHERE CURRENT OF (a cheap test before the
// analyser is asked).
bool looks_positioned(const char *text) {
  for (const char *p = text; (p = strcasestr(p, "current")) != nullptr; p += 7) {
    const char *q = p + 7;
    if (!isspace(static_cast<unsigned char>(*q))) continue;
    while (isspace(static_cast<unsigned char>(*q))) q++;
    if (strncasecmp(q, "of", 2) == 0 && isspace(static_cast<unsigned char>(q[2]))) return true;
  }
  return false;
}

// The parts of a positioned statement: the table, the assignments (none
// for DELETE) and the cursor's name.
struct PositionedParts {
  const SCR_NODE *table, *assignments, *cursor;
};
bool parts_of(const SCR_SQL &q, PositionedParts *out) {
  const SCR_NODE *root = q.tree;
  if (!root || !positioned_kind(q.type)) return false;
  out->table = root->child;
  const SCR_NODE *second = out->table ? out->table->next : nullptr;
  out->assignments = q.type == SCS_KIND_UPDATE_POS ? second : nullptr;
  out->cursor = q.type == SCS_KIND_UPDATE_POS ? (second ? second->next : nullptr) : second;
  return out->table && out->table->text && out->cursor && out->cursor->text &&
         (q.type == SCS_KIND_DELETE_POS || (out->assignments && out->assignments->text));
}

// A name as written, without its quotes.
std::string bare_name(const char *name) {
  std::string s = KS_UnquoteIdent(name, '`');
  return KS_UnquoteIdent(s.c_str(), '"');
}

// The last part of a dotted table name as written, without its quotes.
std::string table_name_of(const char *text) {
  std::string s = text ? text : "";
  // A dot outside backquotes ends the database part.
  size_t cut = std::string::npos;
  bool quoted = false;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '`') quoted = !quoted;
    if (s[i] == '.' && !quoted) cut = i;
  }
  if (cut != std::string::npos) s = s.substr(cut + 1);
  while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  while (!s.empty() && isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
  return bare_name(s.c_str());
}

// Node types of the analyser's grammar (sql_grammar.y) that make an
// assignment of a positioned UPDATE.
enum : int32_t {
  kAssignment = 4,
  kColumnName = 10,
  kMarker = 20,
  kExpression = 23,
  kFactor = 24,
  kLiteral = 32,
  kPrimary = 60,
  kTerm = 91,
  kInteger = 95,
};
// The template of a node that is its one child's text.
constexpr const char kChildAlone[] = "\xff\x01\x01";

bool alone(const SCR_NODE *n, int32_t type) {
  return n && n->type == type && n->nchild == 1 && n->child && n->tmpl &&
         strcmp(n->tmpl, kChildAlone) == 0;
}

// What an assignment's expression sets its column to, when it is a value
// the change's reading back can be held to: a parameter marker, or a
// literal string, number or NULL.
struct Assigned {
  enum Kind { kUnknown, kMarker, kText, kNull } kind = kUnknown;
  std::string text;  // a literal's text (a string without its quotes)
};
Assigned assigned_value(const SCR_NODE *a) {
  Assigned out;
  const SCR_NODE *name = a->child;
  const SCR_NODE *e = name ? name->next : nullptr;
  if (!e) {
    // "col = NULL".
    if (a->nchild == 1) out.kind = Assigned::kNull;
    return out;
  }
  if (!alone(e, kExpression) || !alone(e->child, kTerm)) return out;
  const SCR_NODE *f = e->child->child;
  if (!f || f->type != kFactor || f->nchild != 1 || !f->tmpl) return out;
  const char sign = f->tmpl[0] == '-' || f->tmpl[0] == '+' ? f->tmpl[0] : 0;
  if (!sign && strcmp(f->tmpl, kChildAlone) != 0) return out;
  if (!alone(f->child, kPrimary)) return out;
  const SCR_NODE *v = f->child->child;
  if (v->type == kMarker && !sign) {
    out.kind = Assigned::kMarker;
    return out;
  }
  if (v->type != kLiteral) return out;
  if (v->nchild == 1 && v->child->type == kInteger && v->child->text) {
    out.text = v->child->text;
  } else if (v->nchild == 0 && v->text && v->text[0] == '\'') {
    // A string: quotes doubled inside (the analyser takes no backslash in
    // one), no sign.
    const std::string t = v->text;
    if (sign || t.size() < 2 || t.back() != '\'') return out;
    for (size_t i = 1; i + 1 < t.size(); i++) {
      out.text += t[i];
      if (t[i] == '\'') i++;
    }
    out.kind = Assigned::kText;
    return out;
  } else if (v->nchild == 0 && v->text &&
             (isdigit(static_cast<unsigned char>(v->text[0])) || v->text[0] == '.')) {
    out.text = v->text;
  } else {
    return out;
  }
  if (sign == '-') out.text = "-" + out.text;
  out.kind = Assigned::kText;
  return out;
}

// Appends to the one-row Dataset a column of 16-bit text holding the
// literal text (the driver's narrow text: UTF-8 for the Unicode driver,
// else the code page's), or NULL.
int32_t literal_column(Dataset *ds, const Assigned &a, bool unicode_client) {
  const uint16_t c = ds->columns;
  int32_t rc = ds_insert_column(ds, c, DS_LONGWCHAR, uint32_t(sizeof(DsLongCell)));
  if (rc) return rc;
  char *cell = ds_cell(&ds->column[c], 0);
  ds_long_set(cell, 0, nullptr);
  ds->column[c].indicators[0] = DS_NULL_IND;
  if (a.kind == Assigned::kNull) return 0;
  SQLWCHAR *w = unicode_client ? utf8_to_wide_ndup(a.text.data(), int(a.text.size()))
                               : ansi_to_wide_ndup(a.text.data(), int(a.text.size()));
  if (!w) return E_NO_MEMORY;
  const size_t units = wide_len(w);
  void *block = ds_long_alloc(units ? units * sizeof(SQLWCHAR) : 1);
  if (!block) {
    free(w);
    return E_NO_MEMORY;
  }
  memcpy(block, w, units * sizeof(SQLWCHAR));
  free(w);
  ds_long_set(cell, int32_t(units), block);
  ds->column[c].indicators[0] = 0;
  return 0;
}

// What the assignments of a positioned UPDATE through cursor tx write (see
// ScsWritten): each column set to one of the statement's parameter markers
// (its value in row 0 of `params`, the statement's own parameters) or to a
// literal (its value in *literals, made here, the caller's to free), read
// in the cursor's result column of that base column. An assignment of
// anything else, of a column the cursor does not read or of one column
// twice leaves the outcome incomplete.
int32_t assigned_columns(const ScsCursorCtx *tx, const SCR_NODE *assignments, const Dataset *params,
                         Dataset **literals, ScsWritten *out) {
  *out = ScsWritten{};
  *literals = static_cast<Dataset *>(ut_calloc(1, sizeof(Dataset)));
  if (!*literals) return E_NO_MEMORY;
  int32_t rc = ds_init(*literals, 0);
  if (rc == 0) rc = ds_alloc_rows(*literals, 1);
  if (rc) return rc;
  (*literals)->rows = 1;
  // The nodes in the order of their text: the markers counted before each
  // assignment are its value's place among the parameters.
  std::vector<const SCR_NODE *> pending{assignments};
  int32_t markers = 0;
  while (rc == 0 && !pending.empty()) {
    const SCR_NODE *n = pending.back();
    pending.pop_back();
    if (n->type == kMarker) markers++;
    std::vector<const SCR_NODE *> kids;
    for (const SCR_NODE *k = n->child; k; k = k->next) kids.push_back(k);
    pending.insert(pending.end(), kids.rbegin(), kids.rend());
    if (n->type != kAssignment) continue;
    const SCR_NODE *name = n->child;
    int32_t column = -1;
    for (uint16_t c = 0; name && name->type == kColumnName && c < tx->ncols && column < 0; c++) {
      const char *base = tx->cols[c].base_column;
      if (base && *base && scs_p_SameColumn(base, name->text, tx->quote)) column = c;
    }
    const Assigned a = assigned_value(n);
    bool twice = false;
    for (const ScsWritten::Value &v : out->values) twice = twice || v.column == column;
    if (column < 0 || twice || a.kind == Assigned::kUnknown ||
        (a.kind == Assigned::kMarker &&
         (!params || params->rows < 1 || markers >= params->columns))) {
      out->complete = false;
      continue;
    }
    if (a.kind == Assigned::kMarker) {
      out->values.push_back({params, 0, uint16_t(markers), uint16_t(column)});
      continue;
    }
    const uint16_t cell = (*literals)->columns;
    rc = literal_column(*literals, a, tx->unicode_client != 0);
    if (rc == 0) out->values.push_back({*literals, 0, cell, uint16_t(column)});
  }
  return rc;
}

}  // namespace

int32_t scs_p_PreparePositioned(ScsRequest *scs, const char *text, bool *positioned) {
  *positioned = false;
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !text || !looks_positioned(text)) return 0;
  SCR_SQL q;
  SCR_Init(&q);
  PositionedParts parts{};
  if (SCR_AnalyseSQL(&q, text, SCR_ANALYSE_FULL, x->no_qualifier_usage) != 0 ||
      !parts_of(q, &parts)) {
    SCR_Free(&q);
    return 0;
  }
  *positioned = true;
  // The agent learns the statement's own parameter markers from a
  // statement that changes nothing; the row is named at execution.
  const std::string stand_in =
      q.type == SCS_KIND_UPDATE_POS
          ? std::string("UPDATE ") + parts.table->text + " SET " + parts.assignments->text +
                " WHERE 1 = 0"
          : std::string("DELETE FROM ") + parts.table->text + " WHERE 1 = 0";
  int32_t rc = scs_call(&DRV_OpTable::DRV_Prepare, scs->agent_stmt, stand_in.c_str());
  char *copy = rc == 0 ? ut_strdup(text) : nullptr;
  if (rc == 0 && !copy) rc = E_NO_MEMORY;
  if (rc) {
    SCR_Free(&q);
    return rc;
  }
  if (scs->flags & SCS_F_ANALYSED) scs_p_CtxReset(scs);
  // The parameters of an earlier statement are not this one's.
  ds_free(&x->kept_params);
  scs->flags &= uint16_t(~SCS_F_PARAMS_KEPT);
  scs_p_KeepParamInfo(x, 0, nullptr, 0);
  SCR_Free(&x->sql);
  x->sql = q;
  free(x->text);
  x->text = copy;
  x->positioned_rows = -1;
  return 0;
}

bool scs_p_IsPositioned(const ScsRequest *scs) {
  const ScsCursorCtx *x = scs ? scs->cursor : nullptr;
  return x && positioned_kind(x->sql.type);
}

int32_t scs_p_ExecutePositioned(ScsRequest *scs) {
  ScsCursorCtx *x = scs_ctx(scs);
  PositionedParts parts{};
  if (!x || !parts_of(x->sql, &parts)) return E_GENERAL;
  const bool del = x->sql.type == SCS_KIND_DELETE_POS;
  ScsRequest *t = scs_p_CursorNamed(scs, bare_name(parts.cursor->text).c_str());
  if (!t) return E_CURSOR_NAME;
  ScsCursorCtx *tx = t->cursor;
  // The cursor must read the table the statement changes, and be one
  // whose rows the library can name by their keys.
  if (!keyed(t) || !tx->tables || tx->tables->count == 0) return E_CURSOR_STATE;
  if (int32_t rc = scs_p_NotUpdatable(t)) return rc;
  const SCR_TABLEREF *first = static_cast<const SCR_TABLEREF *>(DA_At(tx->tables, 0));
  if (strcasecmp(table_name_of(parts.table->text).c_str(),
                 KS_UnquoteIdent(first->table, tx->quote).c_str()) != 0)
    return E_CURSOR_NAME;
  ScsRowsetKeys rk{};
  if (t->position < 1 || !scs_p_RowsetKeys(t, tx->fetched_rows, &rk) || t->position > rk.n)
    return E_CURSOR_STATE;
  const int32_t q = t->position - 1;
  // A row deleted is not there to change (one whose last change failed
  // is).
  if (rk.status && (rk.status[q] == SQL_ROW_DELETED || rk.status[q] == SQL_ROW_ERROR))
    return E_CURSOR_POSITION;
  const bool kept = (scs->flags & SCS_F_PARAMS_KEPT) && x->kept_params;
  if (kept && x->kept_params->rows > 1) return E_POSITIONED_PARAM_ARRAY;
  // Under row versions the row must still be as the cursor delivered it;
  // its values, read just before, name it (see change_rows).
  HeldRows before;
  if (t->concurrency == SQL_CONCUR_ROWVER) {
    std::vector<bool> same;
    int32_t rc = tx->tblcols ? scs_p_GetOptConcColVals(t, tx->fetched_rows) : E_NOT_CAPABLE;
    if (rc == 0) rc = RVC_Unchanged(t, rk, &same, &before.p);
    if (rc == 0 && !same[size_t(q)]) rc = E_NO_ROWS_UPDATED;
    if (rc) return rc;
  }
  // The statement's own assignments and parameters, the row named as the
  // cursor's own changes name it (`exact`: see one_row_statement), prepared
  // on the application's request.
  const std::string table = scs_p_TargetTable(tx);
  const std::string head =
      del ? "DELETE FROM " + table : "UPDATE " + table + " SET " + parts.assignments->text;
  if (int32_t rc = scs_p_SettleValues(t, q, 1)) {
    // The reading's messages are the statement's.
    ScsRequestView from, to;
    if (scs_view(tx->aux2, &from) && scs_view(scs->agent_stmt, &to))
      to.err->move(to.errors, from.errors);
    return rc;
  }
  const ScsConcRows conc{tx->conc_vals, tx->conc_place, tx->conc_rows};
  auto statement = [&](bool exact, OneRow *out) {
    Dataset *own = nullptr;
    if (kept) {
      if (int32_t rc = ds_clone(&own, x->kept_params)) return rc;
    }
    int32_t rc = one_row_statement(
        t, rk, conc, q, head, own,
        std::vector<DRV_ParamInfo>(x->kept_pinfo, x->kept_pinfo + x->kept_pinfo_count), out, exact);
    if (rc == 0) rc = scs_call(&DRV_OpTable::DRV_Prepare, scs->agent_stmt, out->text.c_str());
    if (rc) ds_free(&out->params);
    return rc;
  };
  OneRow stmt;
  int32_t rc = statement(false, &stmt);
  // A row without values changed since it was shown (or was gone): a
  // conflict, as under row versions.
  if (rc == E_ROW_ERROR) return E_NO_ROWS_UPDATED;
  Dataset *params = stmt.params;
  // What the change left is kept as the cursor's own changes keep it (see
  // ScsChangeRun): under autocommit the change and the reading of it run in a
  // transaction of their own.
  ScsChangeRun run(t, rk, nullptr, del);
  if (rc == 0) rc = run.Begin(scs->agent_stmt, nullptr);
  if (rc) {
    ds_free(&params);
    return rc;
  }
  // The statement runs on the application's request, described as the
  // cursor describes its generated statements.
  int32_t changed = run_aux(t, scs->agent_stmt, params, stmt.info, &rc);
  // No row reached: gone since it was read, or its key names several rows
  // (where the condition still names the row alone, it runs again bounded
  // by that condition).
  bool again = false;
  if (rc == 0 && changed == 0)
    rc = none_reached(t, scs->agent_stmt, rk, conc, q, stmt.by_key, &again);
  if (again) {
    OneRow exact;
    rc = statement(true, &exact);
    if (rc == 0) changed = run_aux(t, scs->agent_stmt, exact.params, exact.info, &rc);
  }
  if (rc == 0 && changed > 0) {
    // On a table without transactions the row is read back and held to
    // the values the assignments wrote.
    ScsWritten written;
    Dataset *literals = nullptr;
    if (run.keep() == ScsKeepChanged::kReadBack &&
        assigned_columns(tx, parts.assignments, kept ? x->kept_params : nullptr, &literals,
                         &written) != 0)
      written.complete = false;
    run.Changed(q, std::move(written));
    bool gone = false;
    // A reading that failed, or a COMMIT, took the change with the
    // transaction: the statement failed (nothing of it is stored).
    const int32_t end = run.End(scs->agent_stmt, false, false, conc, before.p, &gone);
    ds_free(&literals);
    if (gone) {
      x->positioned_rows = 0;
      return end;
    }
  } else {
    bool gone = false;
    run.End(scs->agent_stmt, rc != 0, false, conc, before.p, &gone);
  }
  if (rc == E_CURSOR_CONFLICT) {
    // The row's keys name several rows: nothing was changed (the row
    // stays as the cursor knows it).
    x->positioned_rows = 0;
    ScsRequestView r;
    if (scs_view(scs->agent_stmt, &r)) r.err->append_code(r.errors, E_CURSOR_CONFLICT);
    return E_DONE_WITH_WARNING;
  }
  if (rc) return rc;
  x->positioned_rows = changed > 0 ? changed : 0;
  // No row reached, its key naming none now: the row changed (or went)
  // since its values were read, a conflict as when it changed before.
  if (changed <= 0) return E_NO_ROWS_UPDATED;
  if (rk.status) rk.status[q] = del ? SQL_ROW_DELETED : SQL_ROW_UPDATED;
  return 0;
}

void scs_p_ForgetChangeStatement(ScsCursorCtx *x) {
  if (!x) return;
  forget_change_text(x);
  if (x->change_req) scs_call(&DRV_OpTable::DRV_FreeStmt, x->change_req);
  x->change_req = 0;
}
