// What a change through the cursor left (see change_left.h).
#include "scrs/change_left.h"

#include <cstdlib>
#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "scrs/added_rows.h"
#include "scrs/added_values.h"
#include "scrs/conc_values.h"
#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "scrs/row_guard.h"
#include "scrs/row_versions.h"
#include "scrs/select_desc.h"
#include "util/coldesc.h"
#include "util/dataset.h"

int32_t scs_p_HowChangesAreKept(ScsRequest *scs, bool del, DRV_Handle req, ScsKeepChanged *out) {
  const ScsCursorCtx *x = scs->cursor;
  *out = ScsKeepChanged::kNothing;
  const bool values = scs_p_ComparesValues(scs);
  const bool versions = scs_p_KeepsVersions(scs) && x->rvc;
  if (del || (!values && !versions)) return 0;
  bool undoes = false;
  if (int32_t rc = SCS_TableUndoes(scs, req, &undoes)) return rc;
  bool alone = false;
  if (!undoes || !SCS_StatementsCommitAlone(scs->agent_conn, &alone))
    *out = ScsKeepChanged::kReadBack;
  else if (alone)
    *out = ScsKeepChanged::kReadInOwnTransaction;
  else
    *out = ScsKeepChanged::kRead;
  return 0;
}

int32_t scs_p_KeysOfRows(const ScsRowsetKeys &rk, const std::vector<int32_t> &rows, Dataset **out) {
  *out = nullptr;
  if (!rk.keys || rows.empty()) return E_GENERAL;
  int32_t rc = ds_reshape(out, rk.keys, int32_t(rows.size()));
  if (rc) return rc;
  (*out)->rows = 0;
  for (size_t i = 0; rc == 0 && i < rows.size(); i++) {
    const int32_t at = rk.first + rows[i];
    rc = at >= 0 && at < rk.keys->rows
             ? ds_put_row(*out, const_cast<Dataset *>(rk.keys), int32_t(i), at, 0)
             : E_GENERAL;
  }
  if (rc) ds_free(out);
  return rc;
}

int32_t scs_p_KeepChanged(ScsRequest *scs, const ScsRowsetKeys &rk, const int32_t *bookmarks,
                          const std::vector<int32_t> &rows, bool forget) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || rows.empty()) return 0;
  const bool values = scs_p_ComparesValues(scs);
  if (forget) {
    for (int32_t q : rows) scs_p_ForgetValues(scs, bookmarks, q);
    return 0;
  }
  const bool versions = scs_p_KeepsVersions(scs) && x->rvc;
  if (!values && !versions) return 0;
  // Only the rows changed are read, by their keys, in one statement: a
  // reading of any other row (a locking one at SERIALIZABLE) would wait for
  // another connection's lock on a row the change never touched.
  Dataset *keys = nullptr;
  int32_t rc = scs_p_KeysOfRows(rk, rows, &keys);
  if (rc) return rc;
  const ScsRowsetKeys read{keys, 0, int32_t(rows.size()), nullptr};
  std::vector<int32_t> at;
  for (size_t i = 0; i < rows.size(); i++) at.push_back(int32_t(i));
  if (values) {
    Dataset *got = nullptr;
    std::vector<int32_t> place;
    rc = scs_p_ReadConcValues(scs, read, &got, &place);
    for (size_t i = 0; rc == 0 && got && i < rows.size(); i++) {
      const int32_t q = rows[i];
      const int32_t r = i < place.size() ? place[i] : -1;
      // The values its change left are the ones the row is held to next,
      // by bookmark and in the rowset.
      rc = scs_p_TakeChangedValues(scs, bookmarks, q, got, r);
    }
    ds_free(&got);
  }
  if (rc == 0 && versions) rc = RVC_StoreRows(scs, read, at);
  ds_free(&keys);
  return rc;
}

namespace {

// Cell (s, sc) of `from` copied into cell (t, tc) of `to`; false when the
// two columns' cells differ in shape (or memory runs out).
bool copy_cell(Dataset *to, int32_t t, uint16_t tc, const Dataset *from, int32_t s, uint16_t sc) {
  if (tc >= to->columns || sc >= from->columns || t < 0 || t >= to->rows || s < 0 ||
      s >= from->rows)
    return false;
  DsColumn &dst = to->column[tc];
  const DsColumn &src = from->column[sc];
  if (dst.type != src.type || dst.width != src.width) return false;
  char *dcell = ds_cell(&dst, t);
  const char *scell = ds_cell(&src, s);
  if (!ds_is_long(dst.type)) {
    memcpy(dcell, scell, dst.width);
    dst.indicators[t] = src.indicators[s];
    return true;
  }
  ds_long_free(ds_long_get(dcell).value);
  ds_long_set(dcell, 0, nullptr);
  dst.indicators[t] = DS_NULL_IND;
  const DsLongCell v = ds_long_get(scell);
  void *copy = nullptr;
  if (v.value) {
    const size_t n = ds_long_bytes(src.type, v.length);
    if (!(copy = ds_long_alloc(n ? n : 1))) return false;
    memcpy(copy, v.value, n);
  }
  ds_long_set(dcell, v.length, copy);
  dst.indicators[t] = src.indicators[s];
  return true;
}

// The base column a result column writes to, and its table.
bool same_base(const ColDesc &a, const ColDesc &b, char quote) {
  const char *an = a.base_column && *a.base_column ? a.base_column : a.name;
  const char *bn = b.base_column && *b.base_column ? b.base_column : b.name;
  if (!scs_p_SameColumn(an, bn, quote)) return false;
  return !a.table || !b.table || !*a.table || !*b.table || strcasecmp(a.table, b.table) == 0;
}

// What a write of each result column sets besides its own value, worked
// out once a call for the columns written (the names compared once, not
// for every row): the cells of the compared values that read its base
// column (each with the cell its condition compares, where that is
// another), and the result columns that read the same base column.
class WrittenTo {
 public:
  explicit WrittenTo(const ScsCursorCtx *x)
      : x_(x), learnt_(x->ncols, false), compared_(x->ncols), columns_(x->ncols) {}
  const std::vector<uint16_t> &Compared(uint16_t c) {
    Learn(c);
    return compared_[c];
  }
  const std::vector<uint16_t> &Columns(uint16_t c) {
    Learn(c);
    return columns_[c];
  }

 private:
  void Learn(uint16_t c) {
    if (learnt_[c]) return;
    learnt_[c] = true;
    const ColDesc &d = x_->cols[c];
    const char *base = d.base_column && *d.base_column ? d.base_column : d.name;
    for (uint32_t i = 0; x_->tblcols && i < x_->tblcols->count; i++) {
      if (!scs_p_SameColumn(base, static_cast<const SCR_COLDESC *>(DA_At(x_->tblcols, i))->column,
                            x_->quote))
        continue;
      compared_[c].push_back(uint16_t(i));
      const uint16_t own = scs_p_ConditionColumn(x_, i);
      if (own != i) compared_[c].push_back(own);
    }
    for (uint16_t o = 0; o < x_->ncols; o++)
      if (o == c || same_base(d, x_->cols[o], x_->quote)) columns_[c].push_back(o);
  }
  const ScsCursorCtx *x_;
  std::vector<bool> learnt_;
  std::vector<std::vector<uint16_t>> compared_, columns_;
};

// Row s of `from` appended to *to (made in from's shape for `rows` rows
// first): its row there, or -1 when it cannot be put.
int32_t put_row(Dataset **to, const Dataset *from, int32_t s, int32_t rows) {
  if (!from || s < 0 || s >= from->rows) return -1;
  if (!*to) {
    if (ds_reshape(to, from, rows) != 0) return -1;
    (*to)->rows = 0;
  }
  if (ds_put_row(*to, const_cast<Dataset *>(from), (*to)->rows, s, 0) != 0) return -1;
  return (*to)->rows - 1;
}

// Whether every value the change wrote to row r of `got` is held there
// exactly as its column stores it.
bool holds_written(const ScsCursorCtx *x, const ScsWritten &w, const Dataset &got, int32_t r) {
  bool held = w.complete && !w.values.empty() && r >= 0 && r < got.rows;
  for (size_t i = 0; held && i < w.values.size(); i++) {
    const ScsWritten::Value &v = w.values[i];
    held = v.column < x->ncols && SCS_HoldsWritten(x->cols[v.column], v.values, v.row, v.cell, &got,
                                                   r, v.column, x->unicode_client != 0);
  }
  return held;
}

}  // namespace

int32_t scs_p_KeepWritten(ScsRequest *scs, const ScsRowsetKeys &rk, const int32_t *bookmarks,
                          const std::vector<ScsWrittenRow> &rows, const ScsConcRows &before,
                          const Dataset *rows_before) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || rows.empty()) return 0;
  const bool values = scs_p_ComparesValues(scs);
  const bool versions = scs->concurrency == SQL_CONCUR_ROWVER && x->rvc;
  if (!values && !versions) return 0;
  // The rows whose change can be told from the row read back are read back
  // together, by their keys, in one statement.
  std::vector<int32_t> read;
  for (const ScsWrittenRow &w : rows)
    if (w.q >= 0 && w.q < rk.n && w.written.complete && !w.written.values.empty())
      read.push_back(w.q);
  Dataset got{};
  std::vector<int32_t> place;
  if (!read.empty()) {
    Dataset *keys = nullptr;
    int32_t found = 0;
    if (scs_p_KeysOfRows(rk, read, &keys) != 0 ||
        scs_p_ReadRowsBack(scs, keys, 0, int32_t(read.size()), &got, &place, &found) != 0)
      place.clear();
    ds_free(&keys);
  }
  const uint16_t m = values ? scs_p_ComparedWidth(x) : 0;
  const bool shaped = got.columns == x->ncols + m + KS_KeyCount(x);
  // What each row is held to next, a row each: under values the compared
  // values its change's condition held it to, those of the columns it
  // wrote as read back; under row versions the row as the versions' check
  // read it, the columns it wrote as read back.
  Dataset *kept = nullptr;
  WrittenTo to(x);
  const int32_t n = int32_t(rows.size());
  int32_t rc = 0;
  size_t i = 0;
  for (const ScsWrittenRow &w : rows) {
    const int32_t q = w.q;
    if (q < 0 || q >= rk.n) continue;
    int32_t r = -1;
    if (i < read.size() && read[i] == q) {
      r = i < place.size() ? place[i] : -1;
      i++;
    }
    bool held = shaped && holds_written(x, w.written, got, r);
    int32_t at = -1;
    if (held && values) {
      const int32_t b = before.place && q < before.n ? before.place[q] : -1;
      at = before.vals && before.vals->columns == m + KS_KeyCount(x)
               ? put_row(&kept, before.vals, b, n)
               : -1;
      held = at >= 0;
      for (const ScsWritten::Value &v : w.written.values)
        for (uint16_t c : to.Compared(v.column))
          held = held && copy_cell(kept, at, c, &got, r, uint16_t(x->ncols + c));
    } else if (held) {
      at = rows_before && rows_before->columns == x->ncols ? put_row(&kept, rows_before, q, n) : -1;
      held = at >= 0;
      for (const ScsWritten::Value &v : w.written.values)
        for (uint16_t c : to.Columns(v.column)) held = held && copy_cell(kept, at, c, &got, r, c);
    }
    int32_t one = 0;
    if (!held)
      scs_p_ForgetValues(scs, bookmarks, q);
    else if (values)
      one = scs_p_TakeChangedValues(scs, bookmarks, q, kept, at);
    else
      one = RVC_StoreVersion(scs, rk.keys, rk.first + q, kept, at);
    if (rc == 0) rc = one;
  }
  ds_free(&kept);
  ds_release(&got);
  return rc;
}

ScsChangeRun::~ScsChangeRun() {
  // A call abandoned with its transaction open leaves nothing of it.
  if (open_) SCS_RollbackOwnTransaction(scs_, 0, false);
}

int32_t ScsChangeRun::Begin(DRV_Handle req, ScsRowGuard *guard) {
  if (begun_) return 0;
  begun_ = true;
  if (int32_t rc = scs_p_HowChangesAreKept(scs_, del_, req, &keep_)) return rc;
  if (keep_ != ScsKeepChanged::kNothing) changed_.reserve(size_t(rk_.n > 0 ? rk_.n : 0));
  if (keep_ == ScsKeepChanged::kReadBack) written_.reserve(changed_.capacity());
  if (keep_ != ScsKeepChanged::kReadInOwnTransaction) return 0;
  if (int32_t rc = SCS_BeginOwnTransaction(scs_, req)) return rc;
  open_ = true;
  if (guard) guard->OwnTransaction();
  return 0;
}

int32_t ScsChangeRun::End(DRV_Handle req, bool ended, bool lost, const ScsConcRows &before,
                          const Dataset *rows_before, bool *gone) {
  *gone = false;
  if (ended) {
    // After a lost connection nothing is sent (see SCS_EndOwnTransaction).
    if (open_) SCS_RollbackOwnTransaction(scs_, req, lost);
    open_ = false;
    return 0;
  }
  int32_t rc = 0;
  if (keep_ == ScsKeepChanged::kReadBack)
    return scs_p_KeepWritten(scs_, rk_, bookmarks_, written_, before, rows_before);
  if (keep_ == ScsKeepChanged::kRead || keep_ == ScsKeepChanged::kReadInOwnTransaction)
    rc = scs_p_KeepChanged(scs_, rk_, bookmarks_, changed_, false);
  if (rc) {
    // The reading failed (a deadlock, a lost connection): the rows keep
    // nothing, and the changes went unless the transaction is still
    // there (the application's: they stay in it).
    scs_p_KeepChanged(scs_, rk_, bookmarks_, changed_, true);
    if (open_) {
      open_ = false;
      SCS_RollbackOwnTransaction(scs_, 0, false);
      *gone = true;
    } else {
      *gone = !SCS_TransactionOpen(scs_);
    }
    return *gone ? rc : 0;
  }
  if (open_) {
    open_ = false;
    if ((rc = SCS_EndOwnTransaction(scs_, req, false)) != 0) {
      // The changes went with the COMMIT's failure.
      scs_p_KeepChanged(scs_, rk_, bookmarks_, changed_, true);
      *gone = true;
    }
  }
  return rc;
}
