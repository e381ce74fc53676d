// Bulk operations by bookmark (see scs_bulk.h). A bookmark is the 1-based
// number of a row in the cursor's result; a keyset-driven cursor turns it
// into the row's key values from its keyset, and every change is one
// generated statement per row on the context's first auxiliary request:
//   UPDATE `db`.`t` SET `c1` = ?, `c2` = ? WHERE `k1` = ? AND `k2` = ?
//   DELETE FROM `db`.`t` WHERE `k1` = ? AND `k2` = ?
// with the new values and the keys as parameters. A fetch reads the rows
// again by their keys (a static cursor copies them from its cache).
#include "scrs/scs_bulk.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "dataxchg/rowblock.h"
#include "drv_mys/m-req.h"
#include "scrs/scs_ctx.h"
#include "scrs/scs_ks.h"
#include "scrs/scs_ss.h"
#include "util/dataset.h"
#include "util/utalloc.h"

namespace {

constexpr int32_t kReadOnly = 1;

void free_dataset(Dataset **ds) {
  if (!*ds) return;
  ds_release(*ds);
  free(*ds);
  *ds = nullptr;
}

const SCR_COLDESC *key_col(const ScsCursorCtx *x, uint32_t i) {
  return static_cast<const SCR_COLDESC *>(DA_At(x->ksd->keycols, i));
}

uint16_t key_count(const ScsCursorCtx *x) {
  return x->ksd && x->ksd->keycols ? uint16_t(x->ksd->keycols->count) : 0;
}

bool has_keyset(const SCS *scs) {
  const ScsCursorCtx *x = scs->cursor;
  return x && x->ksd && x->ksd->keycols && x->ksd->status && key_count(x) > 0;
}

// The name a result column has in its table: updates name base columns,
// never labels. Empty for a column no table holds.
std::string base_name(const ColDesc &c) {
  if (c.base_column && *c.base_column) return c.base_column;
  return std::string();
}

// The parameter descriptions of a statement's markers: the set columns
// (result columns) and then the key columns.
std::vector<DRV_ParamInfo> marker_info(const ScsCursorCtx *x, const uint16_t *columns,
                                       uint16_t ncols) {
  std::vector<DRV_ParamInfo> info;
  for (uint16_t i = 0; i < ncols; i++) {
    const ColDesc &c = x->cols[columns[i] - 1];
    DRV_ParamInfo p{};
    p.sql_type = c.sql_type;
    p.column_size = int32_t(c.precision);
    p.decimal_digits = c.scale;
    p.io_type = SQL_PARAM_INPUT;
    info.push_back(p);
  }
  for (uint16_t i = 0; i < key_count(x); i++) {
    const SCR_COLDESC *k = key_col(x, i);
    DRV_ParamInfo p{};
    p.sql_type = k->sqltype;
    p.column_size = k->colsize;
    p.decimal_digits = k->digits;
    p.io_type = SQL_PARAM_INPUT;
    info.push_back(p);
  }
  return info;
}

// One row of `values` (the first ncols columns) in front of one row of
// keys, as a one-row parameter Dataset.
int32_t row_params(const Dataset *values, uint16_t ncols, int32_t row, const Dataset *keys,
                   uint16_t k, Dataset **out) {
  *out = nullptr;
  Dataset *kp = nullptr, *vp = nullptr;
  int32_t rc = KS_CopyRowsToParams(keys, k, row, 1, 1, &kp);
  if (rc == 0 && values && ncols) {
    rc = KS_CopyRowsToParams(values, ncols, row, 1, 1, &vp);
    if (rc == 0) rc = ds_prepend_columns(kp, vp);
    free_dataset(&vp);
  }
  if (rc) {
    free_dataset(&kp);
    return rc;
  }
  *out = kp;
  return 0;
}

// Runs the statement prepared on the first auxiliary request once per
// bookmarked row; a row counts when the server changed it. Rows outside the
// keyset or already deleted are not touched and keep SQL_ROW_ERROR.
int32_t change_rows(SCS *scs, const std::string &text, const Dataset *keys, const bool *valid,
                    uint16_t count, const Dataset *values, const uint16_t *columns, uint16_t ncols,
                    const int32_t *bookmarks, uint16_t done_status, uint16_t *statuses) {
  ScsCursorCtx *x = scs->cursor;
  KSD *ksd = x->ksd;
  const uint16_t k = key_count(x);
  x->lookup_batch = 0;  // the request runs another statement now
  int32_t rc = scs_call(&DRV_OpTable::DRV_Prepare, x->aux1, text.c_str());
  if (rc) return rc;
  const std::vector<DRV_ParamInfo> info = marker_info(x, columns, ncols);
  MysRequest *aux = scs_request(x->aux1);
  if (aux) aux->h.errors.keep = 1;
  int32_t changed = 0;
  for (uint16_t i = 0; i < count; i++) {
    const int32_t idx = bookmarks[i] - 1;
    if (!valid[i] || ksd->status[idx] == SQL_ROW_DELETED) continue;
    Dataset *params = nullptr;
    rc = row_params(values, ncols, i, keys, k, &params);
    if (rc) break;
    int32_t step = scs_call(&DRV_OpTable::DRV_SetParams, x->aux1, params);
    if (step == 0 && x->needs_param_info)
      step = scs_call(&DRV_OpTable::DRV_SetParamInfo, x->aux1, uint16_t(info.size()), info.data());
    if (step == 0) step = scs_call(&DRV_OpTable::DRV_Execute, x->aux1);
    int32_t affected = 0;
    uint16_t len = 0;
    if (step == 0)
      step = scs_call(&DRV_OpTable::DRV_GetOption, x->aux1, DRV_OPT_ROW_COUNT, &affected, 4, &len);
    if (step != 0 || affected < 1) continue;
    statuses[i] = done_status;
    ksd->status[idx] = int16_t(done_status);
    changed++;
  }
  if (aux) aux->h.errors.keep = 0;
  x->positioned_rows = changed;
  if (rc) return rc;
  if (changed == 0) return E_NO_ROWS_UPDATED;
  return changed < count ? E_MANY_ROWS_UPDATED : 0;
}

int32_t bulk_change(SCS *scs, uint16_t op, const int32_t *bookmarks, uint16_t count,
                    const Dataset *values, const uint16_t *columns, uint16_t ncols,
                    uint16_t *statuses) {
  ScsCursorCtx *x = scs->cursor;
  x->positioned_rows = 0;
  if (int32_t rc = scs_p_NotUpdatable(scs)) return rc;
  if (scs->concurrency == kReadOnly || !has_keyset(scs)) return E_INVALID_ARG;
  std::string text;
  if (op == SQL_UPDATE_BY_BOOKMARK) {
    if (!values || !columns || ncols == 0 || values->columns < ncols || values->rows < count)
      return E_GENERAL;
    text = "UPDATE " + scs_p_TargetTable(x) + " SET ";
    for (uint16_t i = 0; i < ncols; i++) {
      if (columns[i] < 1 || columns[i] > x->ncols) return E_BAD_COLUMN_NUMBER;
      const std::string name = base_name(x->cols[columns[i] - 1]);
      if (name.empty()) return E_GENERAL;
      if (i) text += ", ";
      text += KS_QuoteIdent(name.c_str(), x->quote) + " = ?";
    }
    text += " WHERE " + scs_p_KeyCondition(x);
  } else {
    text = "DELETE FROM " + scs_p_TargetTable(x) + " WHERE " + scs_p_KeyCondition(x);
  }
  Dataset *keys = nullptr;
  std::unique_ptr<bool[]> valid(new bool[count]());
  bool *ok = valid.get();
  int32_t rc = scs_p_KeyRowsByBookmark(scs, bookmarks, count, &keys, ok);
  if (rc == 0) {
    const bool update = op == SQL_UPDATE_BY_BOOKMARK;
    rc = change_rows(scs, text, keys, ok, count, update ? values : nullptr, columns,
                     update ? ncols : 0, bookmarks, update ? SQL_ROW_UPDATED : SQL_ROW_DELETED,
                     statuses);
  }
  free_dataset(&keys);
  return rc;
}

// SQL_FETCH_BY_BOOKMARK of a keyset-driven cursor: the rows read again by
// their keys, each at the place of its bookmark; a row gone since is an
// empty row with SQL_ROW_DELETED.
int32_t bulk_fetch_keys(SCS *scs, const int32_t *bookmarks, uint16_t count, uint16_t *statuses,
                        RowBlock *rb) {
  ScsCursorCtx *x = scs->cursor;
  Dataset *keys = nullptr;
  std::unique_ptr<bool[]> valid(new bool[count]());
  bool *ok = valid.get();
  int32_t rc = scs_p_KeyRowsByBookmark(scs, bookmarks, count, &keys, ok);
  for (uint16_t i = 0; rc == 0 && i < count; i++)
    if (!ok[i]) rc = E_BOOKMARK_OUTSIDE_ROWSET;
  int32_t found = 0;
  if (rc == 0) rc = KS_ReadRowsByKeys(scs, keys, key_count(x), 0, count, rb, &found);
  free_dataset(&keys);
  if (rc) return rc;
  for (uint16_t i = 0; i < count; i++) {
    int16_t &key = x->ksd->status[bookmarks[i] - 1];
    if (rb->status[i] == SQL_ROW_DELETED) key = SQL_ROW_DELETED;
    // An updated row keeps saying so; the row as read now is the rowset's.
    if (rb->status[i] == SQL_ROW_SUCCESS && key == SQL_ROW_UPDATED) rb->status[i] = key;
    statuses[i] = uint16_t(rb->status[i]);
  }
  return 0;
}

// SQL_FETCH_BY_BOOKMARK of a static cursor: its rows never change, so they
// come from the cursor's cache.
int32_t bulk_fetch_static(SCS *scs, const int32_t *bookmarks, uint16_t count, uint16_t *statuses,
                          RowBlock *rb) {
  ScsCursorCtx *x = scs->cursor;
  if (!x->ssd || !(scs->flags & SCS_F_RESULT_CACHED)) return E_CURSOR_STATE;
  int32_t rc = 0;
  for (uint16_t i = 0; rc == 0 && i < count; i++) {
    const int32_t b = bookmarks[i];
    if (b < 1 || (scs->row_count >= 0 && b > scs->row_count)) {
      rc = E_BOOKMARK_OUTSIDE_ROWSET;
      break;
    }
    Dataset *one = nullptr;
    rc = SS_GetRows(x->ssd, b - 1, 1, &one);
    if (rc == 0 && one->rows != 1) rc = E_BOOKMARK_OUTSIDE_ROWSET;
    if (rc == 0 && i == 0) rc = ds_reshape(&rb->rows, one, count);
    if (rc == 0) rc = ds_put_row(rb->rows, one, i, 0, 1);
    free_dataset(&one);
    if (rc == 0) {
      rb->status[i] = SQL_ROW_SUCCESS;
      statuses[i] = SQL_ROW_SUCCESS;
    }
  }
  return rc;
}

}  // namespace

std::string scs_p_TargetTable(const ScsCursorCtx *x) {
  if (!x || !x->tables || x->tables->count == 0) return std::string();
  const SCR_TABLEREF *t = static_cast<const SCR_TABLEREF *>(DA_At(x->tables, 0));
  const char *db = t->catalog && *t->catalog ? t->catalog : t->schema;
  std::string out;
  if (db && *db) out = KS_QuoteIdent(KS_UnquoteIdent(db, x->quote).c_str(), x->quote) + ".";
  return out + KS_QuoteIdent(KS_UnquoteIdent(t->table, x->quote).c_str(), x->quote);
}

std::string scs_p_KeyCondition(const ScsCursorCtx *x) {
  std::string cond;
  for (uint16_t i = 0; i < key_count(x); i++) {
    if (i) cond += " AND ";
    cond += KS_QuoteIdent(key_col(x, i)->column, x->quote) + " = ?";
  }
  return cond;
}

int32_t scs_p_KeyRowsByBookmark(SCS *scs, const int32_t *bookmarks, uint16_t count, Dataset **out,
                                bool *valid) {
  *out = nullptr;
  if (!bookmarks || count == 0 || !has_keyset(scs)) return E_GENERAL;
  KSD *ksd = scs->cursor->ksd;
  int32_t lo = INT32_MAX, hi = -1;
  for (uint16_t i = 0; i < count; i++) {
    const int32_t idx = bookmarks[i] - 1;
    valid[i] = idx >= 0 && idx < ksd->nstatus;
    if (!valid[i]) continue;
    lo = idx < lo ? idx : lo;
    hi = idx > hi ? idx : hi;
  }
  if (hi < 0) return E_BOOKMARK_OUTSIDE_ROWSET;
  int32_t rc = DSC_GetWindow(&ksd->cache, lo, hi - lo + 1, &ksd->window_start, ksd->keys);
  if (rc) return rc;
  if (ksd->window_start < 0 || ksd->window_start > lo || hi - ksd->window_start >= ksd->keys->rows)
    return E_GENERAL;
  Dataset *rows = nullptr;
  if ((rc = ds_reshape(&rows, ksd->keys, count)) != 0) return rc;
  for (uint16_t i = 0; rc == 0 && i < count; i++)
    rc = valid[i] ? ds_put_row(rows, ksd->keys, i, bookmarks[i] - 1 - ksd->window_start, 0)
                  : ds_insert_row(rows, i);
  if (rc) {
    free_dataset(&rows);
    return rc;
  }
  *out = rows;
  return 0;
}

int32_t scs_BulkOperations(DRV_Handle req, uint16_t op, const int32_t *bookmarks, uint16_t count,
                           Dataset *values, const uint16_t *columns, uint16_t column_count,
                           uint16_t **statuses, uint16_t *status_count, RowBlock **rowset) {
  // The values and the column list are the library's from the call on.
  struct Owned {
    Dataset *values;
    const uint16_t *columns;
    ~Owned() {
      free_dataset(&values);
      free(const_cast<uint16_t *>(columns));
    }
  } owned{values, columns};
  if (rowset) *rowset = nullptr;
  if (statuses) *statuses = nullptr;
  if (status_count) *status_count = 0;
  MysRequest *r = scs_request(req);
  if (!r || !r->scs.cursor) return E_INVALID_ARG;
  if (op == SQL_ADD || !bookmarks || count == 0 || !statuses ||
      (op == SQL_UPDATE_BY_BOOKMARK && !values))
    return E_GENERAL;
  SCS *scs = &r->scs;
  ScsCursorCtx *x = scs->cursor;
  uint16_t *st = static_cast<uint16_t *>(malloc(sizeof(uint16_t) * count));
  if (!st) return E_NO_MEMORY;
  for (uint16_t i = 0; i < count; i++) st[i] = SQL_ROW_ERROR;
  *statuses = st;
  if (status_count) *status_count = count;
  int32_t rc = 0;
  switch (op) {
    case SQL_UPDATE_BY_BOOKMARK:
    case SQL_DELETE_BY_BOOKMARK:
      rc = bulk_change(scs, op, bookmarks, count, values, columns, column_count, st);
      break;
    case SQL_FETCH_BY_BOOKMARK: {
      if (!rowset) return E_GENERAL;
      RowBlock *rb = nullptr;
      if ((rc = RowBlockNew(&rb, count)) != 0) return rc;
      if (has_keyset(scs) && scs->cursor_type == SCS_KEYSET)
        rc = bulk_fetch_keys(scs, bookmarks, count, st, rb);
      else if (scs->cursor_type == SCS_STATIC)
        rc = bulk_fetch_static(scs, bookmarks, count, st, rb);
      else
        rc = E_BULK_NOT_SUPPORTED;
      if (rc == 0)
        *rowset = rb;
      else
        RowBlockFree(&rb);
      break;
    }
    default: return 0;
  }
  // The messages of the generated statements are the request's.
  if (MysRequest *aux = scs_request(x->aux1)) {
    ErrList *mine = scs_request_errors(r);
    err_list_clear(mine);
    while (ErrNode *n = aux->h.errors.head) {
      aux->h.errors.head = n->next;
      n->next = nullptr;
      err_list_append(mine, n);
    }
  }
  return rc;
}
