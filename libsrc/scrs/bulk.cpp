// Bulk operations by bookmark (see bulk.h). A bookmark is the 1-based
// number of a row in the cursor's result; a keyset-driven cursor turns it
// into the row's key values from its keyset, and every change is one
// generated statement per row on the context's first auxiliary request:
//   UPDATE `db`.`t` SET `c1` = ?, `c2` = ? WHERE `k1` = ? AND `k2` = ?
//   DELETE FROM `db`.`t` WHERE `k1` = ? AND `k2` = ?
// with the new values and the keys as parameters. A fetch reads the rows
// again by their keys (a static cursor copies them from its cache).
#include "scrs/bulk.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "dataxchg/rowblock.h"
#include "scrs/added_rows.h"
#include "scrs/conc_values.h"
#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "scrs/positioned.h"
#include "scrs/row_versions.h"
#include "scrs/static_cursor.h"
#include "util/dataset.h"
#include "util/utalloc.h"

namespace {

bool has_keyset(const ScsRequest *scs) {
  const ScsCursorCtx *x = scs->cursor;
  return x && x->ksd && x->ksd->keycols && x->ksd->status && KS_KeyCount(x) > 0;
}

// Whether bookmark b names a row of the cursor's result.
bool names_result_row(const ScsRequest *scs, int32_t b) {
  if (b < 1) return false;
  if (scs->cursor_type == SCS_STATIC) return scs->row_count >= 0 && b <= scs->row_count;
  return has_keyset(scs) && b <= scs->cursor->ksd->nstatus;
}

// ... or a row SQL_ADD added.
bool names_row(const ScsRequest *scs, int32_t b) {
  return names_result_row(scs, b) || scs_p_NamesAddedRow(scs, b);
}

// The key status of the row a keyset's bookmark names.
int16_t *key_status(ScsRequest *scs, int32_t b) {
  return names_result_row(scs, b) ? &scs->cursor->ksd->status[b - 1] : scs_p_AddedStatus(scs, b);
}

// The rows the bookmarks name, each once: rows[j] is the bookmark of row
// j, at[i] the row of bookmark i (-1: it names no row of the result).
struct NamedRows {
  std::vector<int32_t> rows;
  std::vector<int32_t> at;
  int32_t unnamed = 0;
};

NamedRows named_rows(const ScsRequest *scs, const int32_t *bookmarks, uint16_t count) {
  NamedRows n;
  n.at.assign(count, -1);
  std::unordered_map<int32_t, int32_t> seen;
  for (uint16_t i = 0; i < count; i++) {
    const int32_t b = bookmarks[i];
    if (!names_row(scs, b)) {
      n.unnamed++;
      continue;
    }
    const auto it = seen.emplace(b, int32_t(n.rows.size())).first;
    if (it->second == int32_t(n.rows.size())) n.rows.push_back(b);
    n.at[i] = it->second;
  }
  return n;
}

// The key rows of the named rows, one per entry in order: from the keyset,
// or from the rows a static cursor holds.
int32_t named_keys(ScsRequest *scs, const std::vector<int32_t> &rows, Dataset **keys) {
  *keys = nullptr;
  ScsCursorCtx *x = scs->cursor;
  if (scs->cursor_type != SCS_STATIC) {
    std::unique_ptr<bool[]> valid(new bool[rows.size()]());
    return scs_p_KeyRowsByBookmark(scs, rows.data(), uint16_t(rows.size()), keys, valid.get());
  }
  if (!x->ssd || !x->static_cols || !(scs->flags & SCS_F_RESULT_CACHED)) return E_CURSOR_STATE;
  Dataset *all = nullptr;
  int32_t rc = 0;
  const int32_t n = int32_t(rows.size());
  for (int32_t j = 0; rc == 0 && j < n; j++) {
    // A row added is as it was read back after its add.
    if (!names_result_row(scs, rows[j])) {
      rc = scs_p_AddedRow(scs, rows[j], &all, j, n);
      continue;
    }
    Dataset *one = nullptr;
    rc = SS_GetRows(x->ssd, rows[j] - 1, 1, &one);
    if (rc == 0 && one->rows != 1) rc = E_GENERAL;
    if (rc == 0 && !all && (rc = ds_reshape(&all, one, n)) == 0) all->rows = 0;
    if (rc == 0) rc = ds_put_row(all, one, j, 0, 1);
    ds_free(&one);
  }
  if (rc == 0) rc = scs_p_StaticKeyRows(scs, all, keys);
  ds_free(&all);
  return rc;
}

// Updates or deletes the named rows, wherever they are in the result, as
// a positioned operation does the rows of its rowset; bookmark i takes the
// values of row i of `values`. A bookmark that names no row is a row in
// error (S1111).
int32_t bulk_change(ScsRequest *scs, uint16_t op, const NamedRows &named, uint16_t count,
                    const Dataset *values, const uint16_t *columns, uint16_t ncols,
                    uint16_t *statuses) {
  ScsCursorCtx *x = scs->cursor;
  x->positioned_rows = 0;
  if (int32_t rc = scs_p_NotUpdatable(scs)) return rc;
  const bool update = op == SQL_UPDATE_BY_BOOKMARK;
  if (update && (!values || !columns || ncols == 0 || values->rows < count)) return E_GENERAL;
  Dataset *keys = nullptr;
  int32_t rc = named_keys(scs, named.rows, &keys);
  if (rc) {
    ds_free(&keys);
    return rc;
  }
  // The key statuses of a keyset's rows go with the change and come back.
  const int32_t n = int32_t(named.rows.size());
  const bool keyset = scs->cursor_type == SCS_KEYSET && has_keyset(scs);
  std::vector<int16_t> kst;
  for (int32_t j = 0; keyset && j < n; j++) kst.push_back(*key_status(scs, named.rows[j]));
  const ScsRowsetKeys rk{keys, 0, n, keyset ? kst.data() : nullptr};
  // A bookmark that names no row is a row in error (q outside rk).
  std::vector<ScsRowChange> rows;
  for (uint16_t i = 0; i < count; i++) rows.push_back({named.at[i], i, i});
  rc = scs_p_ChangeBookmarkedRows(scs, !update, rk, named.rows.data(), rows, count > 1, statuses,
                                  update ? values : nullptr, columns, update ? ncols : 0);
  for (int32_t j = 0; keyset && j < n; j++) *key_status(scs, named.rows[j]) = kst[j];
  ds_free(&keys);
  return rc;
}

// SQL_FETCH_BY_BOOKMARK of a keyset-driven cursor: the rows read again by
// their keys, each at the place of its bookmark; a row gone since is an
// empty row with SQL_ROW_DELETED.
int32_t bulk_fetch_keys(ScsRequest *scs, const int32_t *bookmarks, uint16_t count,
                        uint16_t *statuses, RowBlock *rb) {
  ScsCursorCtx *x = scs->cursor;
  Dataset *keys = nullptr;
  std::unique_ptr<bool[]> valid(new bool[count]());
  bool *ok = valid.get();
  int32_t rc = scs_p_KeyRowsByBookmark(scs, bookmarks, count, &keys, ok);
  for (uint16_t i = 0; rc == 0 && i < count; i++)
    if (!ok[i]) rc = E_BAD_BOOKMARK;
  int32_t found = 0;
  if (rc == 0) rc = KS_ReadRowsByKeys(scs, keys, KS_KeyCount(x), 0, count, rb, &found);
  if (rc == 0 && scs->concurrency == SQL_CONCUR_ROWVER && x->rvc)
    rc = RVC_CheckVersions(scs, keys, 0, rb->rows, rb->status, count);
  // Under concurrency by values the rows' values as read now are the ones
  // a change compares with, held to the rows read.
  if (rc == 0) scs_p_RememberRows(scs, {keys, 0, count, nullptr}, bookmarks, rb->rows);
  ds_free(&keys);
  if (rc) return rc;
  for (uint16_t i = 0; i < count; i++) {
    int16_t &key = *key_status(scs, bookmarks[i]);
    if (rb->status[i] == SQL_ROW_DELETED) key = SQL_ROW_DELETED;
    // An updated row keeps saying so; the row as read now is the rowset's.
    if (rb->status[i] == SQL_ROW_SUCCESS && key == SQL_ROW_UPDATED) rb->status[i] = key;
    statuses[i] = uint16_t(rb->status[i]);
  }
  return 0;
}

// SQL_FETCH_BY_BOOKMARK of a static cursor: its rows never change, so they
// come from the cursor's cache.
int32_t bulk_fetch_static(ScsRequest *scs, const int32_t *bookmarks, uint16_t count,
                          uint16_t *statuses, RowBlock *rb) {
  ScsCursorCtx *x = scs->cursor;
  if (!x->ssd || !(scs->flags & SCS_F_RESULT_CACHED)) return E_CURSOR_STATE;
  int32_t rc = 0;
  bool shaped = false;
  for (uint16_t i = 0; rc == 0 && i < count; i++) {
    const int32_t b = bookmarks[i];
    if (!names_result_row(scs, b)) {
      // A row added is as it was read back after its add.
      Dataset *rows = shaped ? rb->rows : nullptr;
      rc = scs_p_AddedRow(scs, b, &rows, i, count);
      if (rc == 0 && !shaped) {
        ds_release(rb->rows);
        free(rb->rows);
        rb->rows = rows;
        shaped = true;
      }
      if (rc == 0) rb->status[i] = statuses[i] = SQL_ROW_SUCCESS;
      continue;
    }
    Dataset *one = nullptr;
    rc = SS_GetRows(x->ssd, b - 1, 1, &one);
    if (rc == 0 && one->rows != 1) rc = E_BAD_BOOKMARK;
    if (rc == 0 && !shaped && (rc = ds_reshape(&rb->rows, one, count)) == 0) {
      rb->rows->rows = 0;
      shaped = true;
    }
    if (rc == 0) rc = ds_put_row(rb->rows, one, i, 0, 1);
    ds_free(&one);
    if (rc == 0) {
      rb->status[i] = SQL_ROW_SUCCESS;
      statuses[i] = SQL_ROW_SUCCESS;
    }
  }
  return rc;
}

// SQL_FETCH_BY_BOOKMARK: the named rows read into *out (count rows, in the
// order of the bookmarks); a bookmark that names no row has an empty row
// with SQL_ROW_ERROR.
int32_t bulk_fetch(ScsRequest *scs, const NamedRows &named, uint16_t count, uint16_t *statuses,
                   RowBlock **out) {
  const uint16_t n = uint16_t(named.rows.size());
  RowBlock *part = nullptr, *rb = nullptr;
  std::vector<uint16_t> st(n ? n : 1, SQL_ROW_ERROR);
  int32_t rc = RowBlockNew(&part, n);
  if (rc == 0) {
    if (scs->cursor_type == SCS_KEYSET && has_keyset(scs))
      rc = bulk_fetch_keys(scs, named.rows.data(), n, st.data(), part);
    else if (scs->cursor_type == SCS_STATIC)
      rc = bulk_fetch_static(scs, named.rows.data(), n, st.data(), part);
    else
      rc = E_BULK_NOT_SUPPORTED;
  }
  if (rc == 0) rc = RowBlockNew(&rb, count);
  if (rc == 0 && (rc = ds_reshape(&rb->rows, part->rows, count)) == 0) rb->rows->rows = 0;
  for (uint16_t i = 0; rc == 0 && i < count; i++) {
    const int32_t j = named.at[i];
    if (j >= 0) {
      rc = ds_put_row(rb->rows, part->rows, i, j, 0);
      rb->status[i] = part->status[j];
      statuses[i] = st[size_t(j)];
    } else {
      rc = ds_insert_row(rb->rows, i);
      rb->status[i] = SQL_ROW_ERROR;
      statuses[i] = SQL_ROW_ERROR;
    }
  }
  RowBlockFree(&part);
  if (rc) {
    RowBlockFree(&rb);
    for (uint16_t i = 0; i < count; i++) statuses[i] = SQL_ROW_ERROR;
    return rc;
  }
  *out = rb;
  return 0;
}

// Files HY111 for each bookmark that names no row of the result, naming
// its row of the arrays.
void file_unnamed(ScsRequest *scs, const NamedRows &named) {
  ScsRequestView r;
  if (!scs_view(scs->agent_stmt, &r)) return;
  for (size_t i = 0; i < named.at.size(); i++) {
    if (named.at[i] >= 0) continue;
    r.err->append_code(r.errors, E_BAD_BOOKMARK);
    r.err->name_last(r.errors, int32_t(i + 1), 0);
  }
}

// The answer of a fetch some of whose bookmarks named no row: one HY111
// for each, after the fetch's own answer; E_ROW_ERROR (the other rows
// were read).
int32_t refuse_unnamed(ScsRequest *scs, const NamedRows &named, int32_t rc) {
  if (named.unnamed == 0 || rc) return rc;
  file_unnamed(scs, named);
  return E_ROW_ERROR;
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
  for (uint16_t i = 0; i < KS_KeyCount(x); i++) {
    if (i) cond += " AND ";
    cond += KS_QuoteIdent(KS_KeyColumn(x, i)->column, x->quote) + " = " +
            KS_KeyMarker(KS_KeyColumn(x, i));
  }
  return cond;
}

int32_t scs_p_KeyRowsByBookmark(ScsRequest *scs, const int32_t *bookmarks, uint16_t count,
                                Dataset **out, bool *valid) {
  *out = nullptr;
  if (!bookmarks || count == 0 || !has_keyset(scs)) return E_GENERAL;
  KSD *ksd = scs->cursor->ksd;
  int32_t lo = INT32_MAX, hi = -1;
  bool added = false;
  for (uint16_t i = 0; i < count; i++) {
    const int32_t idx = bookmarks[i] - 1;
    valid[i] = idx >= 0 && idx < ksd->nstatus;
    if (!valid[i]) {
      // A row SQL_ADD added has its key past the keyset's.
      valid[i] = scs_p_NamesAddedRow(scs, bookmarks[i]);
      added = added || valid[i];
      continue;
    }
    lo = idx < lo ? idx : lo;
    hi = idx > hi ? idx : hi;
  }
  if (hi < 0 && !added) return E_BAD_BOOKMARK;
  int32_t rc = 0;
  if (hi >= 0) {
    rc = DSC_GetWindow(&ksd->cache, lo, hi - lo + 1, &ksd->window_start, ksd->keys);
    if (rc) return rc;
    if (ksd->window_start < 0 || ksd->window_start > lo ||
        hi - ksd->window_start >= ksd->keys->rows)
      return E_GENERAL;
  }
  Dataset *rows = nullptr;
  for (uint16_t i = 0; rc == 0 && !rows && i < count; i++)
    if (valid[i] && bookmarks[i] > ksd->nstatus)
      rc = scs_p_AddedRow(scs, bookmarks[i], &rows, -1, count);
  if (rc == 0 && !rows) rc = ds_reshape(&rows, ksd->keys, count);
  if (rc == 0) rows->rows = 0;
  for (uint16_t i = 0; rc == 0 && i < count; i++) {
    if (!valid[i])
      rc = ds_insert_row(rows, i);
    else if (bookmarks[i] > ksd->nstatus)
      rc = scs_p_AddedRow(scs, bookmarks[i], &rows, i, count);
    else
      rc = ds_put_row(rows, ksd->keys, i, bookmarks[i] - 1 - ksd->window_start, 0);
  }
  if (rc) {
    ds_free(&rows);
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
      ds_free(&values);
      free(const_cast<uint16_t *>(columns));
    }
  } owned{values, columns};
  if (rowset) *rowset = nullptr;
  if (statuses) *statuses = nullptr;
  if (status_count) *status_count = 0;
  ScsRequest *scs = scs_record(req);
  if (!scs || !scs->cursor) return E_INVALID_ARG;
  if (op == SQL_ADD || !bookmarks || count == 0 || !statuses ||
      (op == SQL_UPDATE_BY_BOOKMARK && !values))
    return E_GENERAL;
  uint16_t *st = static_cast<uint16_t *>(malloc(sizeof(uint16_t) * count));
  if (!st) return E_NO_MEMORY;
  for (uint16_t i = 0; i < count; i++) st[i] = SQL_ROW_ERROR;
  *statuses = st;
  if (status_count) *status_count = count;
  if (op != SQL_UPDATE_BY_BOOKMARK && op != SQL_DELETE_BY_BOOKMARK && op != SQL_FETCH_BY_BOOKMARK)
    return 0;
  if (op == SQL_FETCH_BY_BOOKMARK && !rowset) return E_GENERAL;
  // A change counts the rows it changes from none, also when no bookmark
  // names a row.
  if (op != SQL_FETCH_BY_BOOKMARK) scs->cursor->positioned_rows = 0;
  // A bookmark of any row of the result is good, whether or not that row
  // is in the rowset; one that names no row is refused on its own.
  const NamedRows named = named_rows(scs, bookmarks, count);
  if (named.rows.empty()) {
    file_unnamed(scs, named);
    return E_BAD_BOOKMARK;
  }
  if (op != SQL_FETCH_BY_BOOKMARK)
    return bulk_change(scs, op, named, count, values, columns, column_count, st);
  const int32_t rc = bulk_fetch(scs, named, count, st, rowset);
  // The messages of the statements that read the rows are the request's.
  scs_p_CollectErrors(scs);
  return refuse_unnamed(scs, named, rc);
}
