// Concurrency by values (see conc_values.h): which columns a change
// compares, how each is compared, and the values the cursor holds its rows
// to.
#include "scrs/conc_values.h"

#include <array>
#include <unordered_map>
#include <vector>

#include <cstdlib>

#include <sql.h>
#include <sqlext.h>

#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "scrs/positioned.h"
#include "scrs/row_versions.h"
#include "scrs/select_desc.h"
#include "util/colattr.h"
#include "util/dataset.h"
#include "util/utalloc.h"

namespace {

uint16_t key_count(const ScsCursorCtx *x) { return uint16_t(x->ksd->keycols->count); }

const SCR_COLDESC *key_col(const ScsCursorCtx *x, uint32_t i) {
  return static_cast<const SCR_COLDESC *>(DA_At(x->ksd->keycols, i));
}

DRV_ParamInfo param_info(int32_t sql_type, int32_t size, int16_t digits) {
  DRV_ParamInfo p{};
  p.sql_type = sql_type;
  p.column_size = size;
  p.decimal_digits = digits;
  p.io_type = SQL_PARAM_INPUT;
  return p;
}

}  // namespace

int32_t scs_p_ConcCondition(const ScsCursorCtx *x, const ScsConcRows &c, int32_t q,
                            std::string *cond, Dataset **params, std::vector<DRV_ParamInfo> *info) {
  *params = nullptr;
  if (x->tblcols && x->tblcols->count == 0) return 0;
  if (!x->tblcols || !c.vals || !c.place || q < 0 || q >= c.n) return E_ROW_ERROR;
  const int32_t r = c.place[q];
  if (r < 0 || r >= c.vals->rows) return E_ROW_ERROR;
  std::vector<uint16_t> cols;
  for (uint32_t i = 0; i < x->tblcols->count; i++) {
    const SCR_COLDESC *col = static_cast<const SCR_COLDESC *>(DA_At(x->tblcols, i));
    const std::string name = KS_QuoteIdent(col->column, x->quote);
    if (c.vals->column[i].indicators[r] != 0) {
      *cond += " AND " + name + " IS NULL";
      continue;
    }
    // The bytes of a BIT(n > 1) value, read as they are sent, are compared
    // as the number they spell: the server never matches a BIT column with
    // a string of bytes.
    *cond += " AND " + name + (col->bits ? " = CAST(CONV(HEX(?), 16, 10) AS UNSIGNED)" : " = ?");
    cols.push_back(uint16_t(i));
    info->push_back(param_info(col->sqltype, col->colsize, col->digits));
  }
  return KS_CellsToParams(c.vals, r, cols, params);
}

int32_t scs_p_OptConcColumns(ScsRequest *scs) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !x->table_cols) return E_GENERAL;
  DA_Free(&x->tblcols, nullptr);
  x->tblcols = DA_Create(sizeof(SCR_COLDESC));
  if (!x->tblcols) return E_NO_MEMORY;
  // With column-description mode KOR_COLDESC_SELECTED the columns the
  // statement selects are compared, each by its base column; else every
  // column of the table. A select column the table columns do not type (a
  // long column, an expression) is not compared.
  const bool selected = scs->coldesc_mode == KOR_COLDESC_SELECTED && x->selcols;
  const uint32_t n = selected ? x->selcols->count : x->table_cols->count;
  for (uint32_t i = 0; i < n; i++) {
    const SCR_COLDESC *c = selected ? SCS_BaseColumn(scs, int(i + 1))
                                    : static_cast<const SCR_COLDESC *>(DA_At(x->table_cols, i));
    if (!c || !c->column[0] || c->sqltype == 0 || c->sqltype == SQL_REAL ||
        c->sqltype == SQL_LONGVARCHAR || c->sqltype == SQL_WLONGVARCHAR ||
        c->sqltype == SQL_LONGVARBINARY)
      continue;
    // Key columns are compared by the key condition already.
    bool key = false;
    for (uint32_t j = 0; j < key_count(x) && !key; j++)
      key = scs_p_SameColumn(key_col(x, j)->column, c->column, x->quote);
    if (!key && !DA_Append(x->tblcols, c)) return E_NO_MEMORY;
  }
  return 0;
}

void scs_p_FreeOptConcVals(ScsCursorCtx *x) {
  if (!x) return;
  ds_free(&x->conc_vals);
  free(x->conc_place);
  x->conc_place = nullptr;
  x->conc_rows = 0;
}

// What a cursor whose rows have numbers remembers of the compared values
// of each row it read under concurrency by values, by bookmark: their
// digest, or (a static cursor) that the row no longer holds the values the
// application was shown.
struct ScsSeenValues {
  struct Seen {
    std::array<unsigned char, 16> digest;
    bool changed;
  };
  std::unordered_map<int32_t, Seen> rows;
};

void scs_p_ForgetSeenValues(ScsCursorCtx *x) {
  if (!x) return;
  delete x->seen_values;
  x->seen_values = nullptr;
}

namespace {

using Digest = std::array<unsigned char, 16>;

bool numbered(const ScsRequest *s) {
  return (s->cursor_type == SCS_KEYSET && s->keyset_size == 0) || s->cursor_type == SCS_STATIC;
}

// The digest of the compared values in row `row` of vals.
bool values_digest(const ScsCursorCtx *x, const Dataset *vals, int32_t row, Digest *d) {
  return x->tblcols && RVC_RowDigest(vals, row, uint16_t(x->tblcols->count), d->data()) == 0;
}

// Remembers the values of row `row` of vals as those the cursor last read
// the row of the bookmark with; `changed`: the application was shown
// others.
void remember(ScsCursorCtx *x, int32_t bookmark, const Dataset *vals, int32_t row,
              bool changed = false) {
  Digest d;
  if (bookmark < 1 || !values_digest(x, vals, row, &d)) return;
  if (!x->seen_values) x->seen_values = new ScsSeenValues;
  x->seen_values->rows[bookmark] = {d, changed};
}

// Remembers the values just read for the rowset rows in `which` (every
// row when null).
void remember_rowset(ScsRequest *scs, const std::vector<int32_t> *which) {
  ScsCursorCtx *x = scs->cursor;
  if (scs->concurrency != SQL_CONCUR_VALUES || !numbered(scs) || scs->first_row < 1 ||
      !x->conc_vals || !x->conc_place)
    return;
  auto one = [&](int32_t q) {
    if (q >= 0 && q < x->conc_rows && x->conc_place[q] >= 0)
      remember(x, scs->first_row + q, x->conc_vals, x->conc_place[q]);
  };
  if (which) {
    for (int32_t q : *which) one(q);
  } else {
    for (int32_t q = 0; q < x->conc_rows; q++) one(q);
  }
}

// The compared columns the application is shown: the result columns whose
// base column is a compared column (`shown`), beside the places of those
// columns in the values read (`read`).
struct ShownColumns {
  std::vector<uint16_t> shown, read;
};
ShownColumns shown_columns(const ScsCursorCtx *x, const Dataset *shown) {
  ShownColumns out;
  for (uint32_t i = 0; x->tblcols && i < x->tblcols->count; i++) {
    const SCR_COLDESC *col = static_cast<const SCR_COLDESC *>(DA_At(x->tblcols, i));
    for (uint16_t c = 0; c < x->ncols && c < shown->columns; c++) {
      const char *base = x->cols[c].base_column;
      if (base && *base && scs_p_SameColumn(base, col->column, x->quote)) {
        out.shown.push_back(c);
        out.read.push_back(uint16_t(i));
        break;
      }
    }
  }
  return out;
}

// Whether row j of `shown` shows the values of row r of vals (compared as
// the key lookups compare keys, so text and binary forms of one value are
// the same).
bool shows(const ShownColumns &c, const Dataset *shown, int32_t j, const Dataset *vals, int32_t r) {
  return KS_SameValues(shown, j, c.shown.data(), vals, r, c.read.data(), uint16_t(c.shown.size()));
}

// A static cursor shows every row as the result held it at execution, not
// as the values read with the rowset: each row of the rowset just fetched
// must hold the values the application last saw, else it changed since and
// is in conflict (its values dropped: a change of it fails). A row shown
// for the first time is compared with `shown` (the rows the fetch gave the
// application) and remembered; a row shown before, with what was
// remembered, which a change through the cursor renews. A row once found
// changed stays so: the cursor never shows it otherwise.
int32_t settle_static_rowset(ScsRequest *scs, const Dataset *shown) {
  ScsCursorCtx *x = scs->cursor;
  if (scs->first_row < 1 || !x->conc_vals || !x->conc_place || !x->static_cols) return 0;
  const ShownColumns cols = shown_columns(x, shown);
  if (!x->seen_values) x->seen_values = new ScsSeenValues;
  for (int32_t q = 0; q < x->conc_rows; q++) {
    const int32_t r = x->conc_place[q];
    if (r < 0) continue;
    Digest d;
    if (!values_digest(x, x->conc_vals, r, &d)) continue;
    const int32_t bookmark = scs->first_row + q;
    const auto it = x->seen_values->rows.find(bookmark);
    bool changed;
    if (it != x->seen_values->rows.end()) {
      changed = it->second.changed || it->second.digest != d;
    } else {
      changed = q >= shown->rows || !shows(cols, shown, q, x->conc_vals, r);
      x->seen_values->rows[bookmark] = {d, changed};
    }
    if (changed) x->conc_place[q] = -1;
  }
  return 0;
}

// A keyset-driven, mixed or dynamic cursor shows each row as the statement
// that read it found it, and reads the values a change compares with in a
// statement of its own after that: under autocommit, or at READ COMMITTED,
// each sees what was committed when it ran, so a change another
// connection committed in between would pass for what the application was
// shown, and be overwritten. Each rowset row q of `which` (every row when
// null) is held to row q - first of `shown`: a row whose values read
// differ from those it shows changed since it was shown and keeps none (a
// change of it is in conflict until the application is shown the row
// again); a cursor whose rows have numbers remembers either by bookmark,
// for the changes by bookmark.
void settle_shown_rows(ScsRequest *scs, const Dataset *shown, int32_t first,
                       const std::vector<int32_t> *which) {
  ScsCursorCtx *x = scs->cursor;
  if (!x->conc_vals || !x->conc_place) return;
  const ShownColumns cols = shown_columns(x, shown);
  const bool by_bookmark = numbered(scs) && scs->first_row >= 1;
  auto one = [&](int32_t q) {
    if (q < 0 || q >= x->conc_rows || x->conc_place[q] < 0) return;
    const int32_t r = x->conc_place[q];
    const int32_t j = q - first;
    const bool changed = j < 0 || j >= shown->rows || !shows(cols, shown, j, x->conc_vals, r);
    if (by_bookmark) remember(x, scs->first_row + q, x->conc_vals, r, changed);
    if (changed) x->conc_place[q] = -1;
  };
  if (which) {
    for (int32_t q : *which) one(q);
  } else {
    for (int32_t q = 0; q < x->conc_rows; q++) one(q);
  }
}

}  // namespace

bool scs_p_SameAsSeen(const ScsCursorCtx *x, int32_t bookmark, const Dataset *vals, int32_t row) {
  if (!x->seen_values) return true;
  const auto it = x->seen_values->rows.find(bookmark);
  if (it == x->seen_values->rows.end()) return true;
  Digest d;
  return !it->second.changed && values_digest(x, vals, row, &d) && d == it->second.digest;
}

int32_t scs_p_ReadConcValues(ScsRequest *scs, const ScsRowsetKeys &rk, Dataset **got,
                             std::vector<int32_t> *place) {
  ScsCursorCtx *x = scs->cursor;
  if (!x->tblcols || x->tblcols->count == 0) return 0;
  std::string list;
  for (uint32_t i = 0; i < x->tblcols->count; i++) {
    const SCR_COLDESC *c = static_cast<const SCR_COLDESC *>(DA_At(x->tblcols, i));
    list += (i ? ", " : "") + KS_QuoteIdent(c->column, x->quote);
  }
  *got = static_cast<Dataset *>(ut_calloc(1, sizeof(Dataset)));
  if (!*got) return E_NO_MEMORY;
  int32_t found = 0;
  return KS_LookupRows(scs, {x->aux2, &x->conc_batch, &list}, rk.keys, key_count(x), rk.first, rk.n,
                       *got, place, &found);
}

namespace {

// Reads the values of the current rowset's rows into *got / place.
int32_t read_values(ScsRequest *scs, int32_t rows, Dataset **got, std::vector<int32_t> *place) {
  ScsCursorCtx *x = scs->cursor;
  ScsRowsetKeys rk{};
  if (!x->tblcols || !scs_p_RowsetKeys(scs, rows, &rk)) return 0;
  return scs_p_ReadConcValues(scs, rk, got, place);
}

}  // namespace

void scs_p_RememberChanged(ScsRequest *scs, const ScsRowsetKeys &rk, const int32_t *bookmarks,
                           const std::vector<int32_t> &rows) {
  ScsCursorCtx *x = scs->cursor;
  std::vector<int32_t> in_rowset;
  for (int32_t q : rows) {
    const int64_t r = int64_t(bookmarks[q]) - scs->first_row;
    if (scs->first_row >= 1 && r >= 0 && r < x->fetched_rows) in_rowset.push_back(int32_t(r));
  }
  if (!in_rowset.empty()) scs_p_RefreshOptConcVals(scs, in_rowset);
  Dataset *now = nullptr;
  std::vector<int32_t> place;
  if (scs_p_ReadConcValues(scs, rk, &now, &place) == 0 && now) {
    for (int32_t q : rows)
      if (size_t(q) < place.size() && place[size_t(q)] >= 0)
        remember(x, bookmarks[q], now, place[size_t(q)]);
  }
  ds_free(&now);
}

void scs_p_RememberRows(ScsRequest *scs, const ScsRowsetKeys &rk, const int32_t *bookmarks,
                        const Dataset *shown) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || scs->concurrency != SQL_CONCUR_VALUES || !numbered(scs) || !bookmarks) return;
  Dataset *now = nullptr;
  std::vector<int32_t> place;
  if (scs_p_ReadConcValues(scs, rk, &now, &place) == 0 && now) {
    const ShownColumns cols = shown ? shown_columns(x, shown) : ShownColumns{};
    for (int32_t q = 0; q < rk.n && size_t(q) < place.size(); q++) {
      const int32_t r = place[size_t(q)];
      if (r < 0) continue;
      // Read after the rows shown: a row they show otherwise changed in
      // between.
      const bool changed = shown && (q >= shown->rows || !shows(cols, shown, q, now, r));
      remember(x, bookmarks[q], now, r, changed);
    }
  }
  ds_free(&now);
}

int32_t scs_p_GetOptConcColVals(ScsRequest *scs, int32_t rows, const Dataset *shown) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x) return E_GENERAL;
  scs_p_FreeOptConcVals(x);
  Dataset *got = nullptr;
  std::vector<int32_t> place;
  int32_t rc = read_values(scs, rows, &got, &place);
  if (rc || !got) {
    ds_free(&got);
    return rc;
  }
  x->conc_place = static_cast<int32_t *>(ut_calloc(place.size() + 1, sizeof(int32_t)));
  if (!x->conc_place) {
    ds_free(&got);
    return E_NO_MEMORY;
  }
  for (size_t i = 0; i < place.size(); i++) x->conc_place[i] = place[i];
  x->conc_rows = int32_t(place.size());
  x->conc_vals = got;
  if (shown && scs->concurrency == SQL_CONCUR_VALUES) {
    if (scs->cursor_type == SCS_STATIC) return settle_static_rowset(scs, shown);
    settle_shown_rows(scs, shown, 0, nullptr);
    return 0;
  }
  remember_rowset(scs, nullptr);
  return 0;
}

namespace {

// Row r of `fresh` becomes the values of rowset row q (a row of its own
// when q had none).
int32_t put_values(ScsCursorCtx *x, int32_t q, Dataset *fresh, int32_t r) {
  if (x->conc_place[q] >= 0) return ds_put_row(x->conc_vals, fresh, x->conc_place[q], r, 1);
  Dataset *one = nullptr;
  int32_t rc = ds_reshape(&one, fresh, 1);
  if (rc == 0) {
    one->rows = 0;
    rc = ds_put_row(one, fresh, 0, r, 1);
  }
  if (rc == 0 && x->conc_vals->columns == 0) {
    // Nothing was found before: the values begin with this row.
    ds_free(&x->conc_vals);
    x->conc_vals = one;
    one = nullptr;
  } else if (rc == 0) {
    rc = ds_append(x->conc_vals, one);
  }
  ds_free(&one);
  if (rc == 0) x->conc_place[q] = x->conc_vals->rows - 1;
  return rc;
}

}  // namespace

int32_t scs_p_RefreshOptConcVals(ScsRequest *scs, const std::vector<int32_t> &which,
                                 const Dataset *shown, int32_t first) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x) return E_GENERAL;
  Dataset *fresh = nullptr;
  std::vector<int32_t> place;
  int32_t rc = read_values(scs, x->fetched_rows, &fresh, &place);
  if (rc || !fresh) {
    ds_free(&fresh);
    return rc;
  }
  if (!x->conc_vals || !x->conc_place) {
    // None kept before: the rows in `which` take theirs, the others have
    // none still.
    scs_p_FreeOptConcVals(x);
    x->conc_place = static_cast<int32_t *>(ut_calloc(place.size() + 1, sizeof(int32_t)));
    if (!x->conc_place) {
      ds_free(&fresh);
      return E_NO_MEMORY;
    }
    x->conc_rows = int32_t(place.size());
    for (int32_t q = 0; q < x->conc_rows; q++) x->conc_place[q] = -1;
    for (int32_t q : which)
      if (q >= 0 && q < x->conc_rows) x->conc_place[q] = place[size_t(q)];
    x->conc_vals = fresh;
    fresh = nullptr;
  }
  for (size_t i = 0; rc == 0 && fresh && i < which.size(); i++) {
    const int32_t q = which[i];
    if (q < 0 || q >= x->conc_rows || size_t(q) >= place.size() || place[size_t(q)] < 0) continue;
    rc = put_values(x, q, fresh, place[size_t(q)]);
  }
  ds_free(&fresh);
  if (rc) return rc;
  if (shown && scs->concurrency == SQL_CONCUR_VALUES)
    settle_shown_rows(scs, shown, first, &which);
  else
    remember_rowset(scs, &which);
  return 0;
}
