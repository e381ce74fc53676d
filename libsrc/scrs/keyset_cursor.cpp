// Keyset-driven and dynamic cursors: the key query run at execution, the
// rowset fetch that reads every row of a rowset again by its key, so that
// rows other users changed show their new values and rows they deleted
// come back empty with SQL_ROW_DELETED, and the seek statements that find
// each rowset of a dynamic cursor anew.
//
// Generated statements are the application's SELECT rewritten by the
// analyser (select list, ORDER BY and WHERE marked and filled in); they run
// on the context's first auxiliary request, so the application's request
// keeps its own statement.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "dataxchg/rowblock.h"
#include "scrs/added_rows.h"
#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "util/dataset.h"
#include "util/mpl.h"
#include "util/ulog.h"
#include "util/utalloc.h"

namespace {

constexpr int16_t kRowSuccess = SQL_ROW_SUCCESS;
constexpr int16_t kRowDeleted = SQL_ROW_DELETED;
constexpr int16_t kRowError = SQL_ROW_ERROR;

// Analyses `text`, lets `mark` put the analyser's marker into it and puts
// the clause that `clause` builds (it sees the marked statement's flags)
// in the marker's place.
template <typename Mark, typename Clause>
int32_t rewrite(const ScsCursorCtx *x, const std::string &text, Mark mark, Clause clause,
                std::string *out) {
  SCR_SQL q;
  SCR_Init(&q);
  int32_t rc = SCR_AnalyseSQL(&q, text.c_str(), SCR_ANALYSE_FULL, x->no_qualifier_usage);
  if (rc) {
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "SCR_AnalyseSQL failed: %s", text.c_str());
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "%s", q.errmsg ? q.errmsg : "");
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "%s", q.errpos ? q.errpos : "");
  }
  if (rc == 0) rc = mark(&q);
  if (rc == 0 && (!q.tree || !q.tree->text)) rc = E_GENERAL;
  if (rc == 0) {
    const std::string c = clause(q);
    const char *clauses[] = {c.c_str()};
    MplPool pool;
    mpl_init(&pool);
    rc = SCR_MarkerExpand(&pool, q.tree->text, clauses, 1);
    const char *t = mpl_finish(&pool);
    if (rc == 0) *out = t ? t : "";
    mpl_free(&pool);
  }
  SCR_Free(&q);
  return rc;
}

// The key values a generated statement selects (key query, lookups,
// seeks), in key order.
std::string key_list(const ScsCursorCtx *x) {
  std::string list;
  const DA *keys = x->ksd->keycols;
  for (uint32_t i = 0; i < keys->count; i++) {
    if (i) list += ", ";
    list +=
        KS_KeyValueRef(static_cast<const SCR_COLDESC *>(DA_At(keys, i)), x->ksd->ntables, x->quote);
  }
  return list;
}

}  // namespace

int32_t KS_OrderByKeysBuild(const ScsCursorCtx *x, std::string *out) {
  if (!x || !x->text || !x->ksd || !x->ksd->keycols || !out) return E_GENERAL;
  return rewrite(
      x, x->text, SCR_OrderByMark,
      [&](const SCR_SQL &q) {
        // The key columns no ORDER BY item names, in key order, as far as
        // the server's limit of ORDER BY columns allows.
        const bool ordered = (q.flags & SCR_F_ORDERBY) != 0;
        int32_t count = ordered && x->orderby ? int32_t(x->orderby->count) : 0;
        std::string clause = ordered ? "" : " ORDER BY ";
        bool first = !ordered;
        const DA *kc = x->ksd->keycols;
        for (uint32_t i = 0; i < kc->count; i++) {
          const SCR_COLDESC *k = static_cast<const SCR_COLDESC *>(DA_At(kc, i));
          if (k->orderby) continue;
          if (x->max_orderby_cols > 0 && count >= x->max_orderby_cols) break;
          if (!first) clause += ", ";
          clause += KS_ColumnRef(k, x->ksd->ntables, x->quote);
          first = false;
          count++;
        }
        return first ? std::string() : clause;
      },
      out);
}

namespace {

// Whether the server matches a key column of this type in an IN list
// exactly as by an equality, whatever form the values travel in (as text
// in the default prepare mode). Not so for DECIMAL and NUMERIC: an IN list
// compares them with text values as doubles, and keys equal as doubles
// fold into one, so rows would be missed; nor for a BIGINT inside a row
// constructor (`composite`), which compares with text as a double too (a
// lone integer column takes the values as integers); nor for a type not
// named here.
bool in_list_exact(int16_t sqltype, bool composite) {
  switch (sqltype) {
    case SQL_BIGINT: return !composite;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP: return true;
    default: return false;
  }
}

// The form a lookup is prepared in (KS_Lookup::prepared): a number of key
// groups, or the range between two values of a lone integer key column.
constexpr int32_t kRangeForm = -1;

// The key lookup for `groups` keys (kRangeForm: a range of keys): the
// select list (the statement's own when `list` is null, the statement's own
// and `list` behind it with `after_own`) with the key columns behind it
// (they place each row at its key), and a condition that matches any of the
// groups of key values, or every key from a first to a last value; under
// lock concurrency the rows found are locked.
int32_t lookup_text(const ScsRequest *scs, const std::string *list, bool after_own, int32_t groups,
                    std::string *out) {
  const ScsCursorCtx *x = scs->cursor;
  const std::string keys = key_list(x);
  const std::string behind = after_own && list && !list->empty() ? ", " + *list : "";
  std::string listed;
  int32_t rc = list && !after_own
                   ? rewrite(
                         x, x->text, SCR_SelListMark,
                         [&](const SCR_SQL &) { return *list + ", " + keys; }, &listed)
                   : rewrite(
                         x, x->text, SCR_SelListEndMark,
                         [&](const SCR_SQL &) { return behind + ", " + keys; }, &listed);
  if (rc) return rc;
  // One group is an equality per key column; several are one IN list
  // (a row constructor for a key of several columns), which the server
  // answers by index lookups far cheaper than as many OR-ed equalities,
  // where every key column's type compares with the values as they travel
  // (see in_list_exact); else the groups are OR-ed. A NULL value matches
  // nothing either way.
  std::string cond;
  const DA *kc = x->ksd->keycols;
  const uint32_t k = kc->count;
  auto col = [&](uint32_t i) { return static_cast<const SCR_COLDESC *>(DA_At(kc, i)); };
  auto ref = [&](uint32_t i) { return KS_ColumnRef(col(i), x->ksd->ntables, x->quote); };
  auto mark = [&](uint32_t i) { return KS_KeyMarker(col(i)); };
  bool in_list = groups > 1;
  for (uint32_t i = 0; in_list && i < k; i++) in_list = in_list_exact(col(i)->sqltype, k > 1);
  if (groups == kRangeForm) {
    cond = ref(0) + " >= " + mark(0) + " AND " + ref(0) + " <= " + mark(0);
  } else if (!in_list) {
    for (int32_t g = 0; g < groups; g++) {
      if (g) cond += " OR ";
      for (uint32_t i = 0; i < k; i++) cond += (i ? " AND " : "") + ref(i) + " = " + mark(i);
    }
  } else {
    std::string group = k > 1 ? "(" : "";
    for (uint32_t i = 0; i < k; i++) group += (i ? ", " : "") + mark(i);
    if (k > 1) group += ")";
    if (k > 1) cond += "(";
    for (uint32_t i = 0; i < k; i++) cond += (i ? ", " : "") + ref(i);
    cond += k > 1 ? ") IN (" : " IN (";
    cond.reserve(cond.size() + size_t(groups) * (group.size() + 2) + 1);
    for (int32_t g = 0; g < groups; g++) {
      if (g) cond += ", ";
      cond += group;
    }
    cond += ")";
  }
  rc = rewrite(
      x, listed, SCR_WhereMark,
      [&](const SCR_SQL &q) {
        return std::string((q.flags & SCR_F_WHERE) ? "( " : " WHERE ( ") + cond + " )";
      },
      out);
  if (rc == 0 && scs->concurrency == SQL_CONCUR_LOCK && !x->no_for_update) *out += " FOR UPDATE";
  return rc;
}

// Parameter descriptions of `groups` key groups followed by the
// application's own.
int32_t send_param_info(ScsRequest *scs, uint32_t req, int32_t groups) {
  ScsCursorCtx *x = scs->cursor;
  if (!x->needs_param_info) return 0;
  const DA *kc = x->ksd->keycols;
  std::vector<DRV_ParamInfo> info;
  for (int32_t g = 0; g < groups; g++)
    for (uint32_t i = 0; i < kc->count; i++) {
      const SCR_COLDESC *k = static_cast<const SCR_COLDESC *>(DA_At(kc, i));
      DRV_ParamInfo p{};
      p.sql_type = k->sqltype;
      p.column_size = k->colsize;
      p.decimal_digits = k->digits;
      p.io_type = SQL_PARAM_INPUT;
      info.push_back(p);
    }
  for (uint16_t i = 0; i < x->kept_pinfo_count; i++) info.push_back(x->kept_pinfo[i]);
  if (info.size() > 0xFFFF) return E_GENERAL;
  return scs_call(&DRV_OpTable::DRV_SetParamInfo, req, uint16_t(info.size()),
                  info.empty() ? nullptr : info.data());
}

// The parameters of a generated statement: `own` (the key values, or
// none) in front of a copy of the application's kept parameters. The agent
// takes the set over.
int32_t send_params(ScsRequest *scs, Dataset *own, uint32_t req) {
  ScsCursorCtx *x = scs->cursor;
  Dataset *set = own;
  if ((scs->flags & SCS_F_PARAMS_KEPT) && x->kept_params) {
    Dataset *copy = nullptr;
    int32_t rc = ds_clone(&copy, x->kept_params);
    if (rc == 0 && own) {
      rc = ds_prepend_columns(copy, own);
      ds_free(&own);
    }
    if (rc) {
      ds_free(&copy);
      ds_free(&own);
      return rc;
    }
    set = copy;
  }
  return scs_call(&DRV_OpTable::DRV_SetParams, req, set);
}

// Appends up to `want` rows of the request's result to *got (`to_end`:
// every row it has, `want` the rows expected). The agent may hand rows with
// long values out one at a time: read until the rows are in or the result
// ends.
int32_t fetch_rows(uint32_t req, int32_t want, Dataset *got, bool to_end = false) {
  for (int32_t have = 0; to_end || have < want;) {
    Dataset block{};
    const int32_t left = want - have > 0 ? want - have : 16;
    const int32_t ask = left < 0xFFFF ? left : 0xFFFF;
    int32_t rc = scs_call(&DRV_OpTable::DRV_FetchBlock, req, uint16_t(ask), &block);
    const int32_t rows = block.rows;
    if (rc == 0 && rows > 0) {
      if (got->columns == 0) {
        *got = block;
        block = Dataset{};
      } else {
        rc = ds_append(got, &block);
      }
    }
    ds_release(&block);
    if (rc) return rc;
    if (rows <= 0) break;
    have += rows;
  }
  return 0;
}

// Key groups one lookup statement carries: as many as the markers allow
// beside the application's own, at most `rows`.
int32_t batch_size(const ScsRequest *scs, int32_t rows) {
  if (rows < 1) return 0;
  int32_t statements = 0, last = 0, b = 1;
  scs_p_KeyBatchSizes(scs, rows, &statements, &last, &b);
  return b;
}

// A key value of a lone integer key column as a number: an integer cell,
// or a text cell that holds a decimal integer and nothing else (a value
// beyond 64 bits does not count).
bool key_number(const Dataset *keys, int32_t row, int64_t *v) {
  const DsColumn &c = keys->column[0];
  if (c.indicators[row] != 0) return false;
  if (ds_int_get(c.type, ds_cell(&c, row), v)) return c.type != DS_BIT;
  switch (c.type) {
    case DS_CHAR:
    case DS_CHARZ:
    case DS_LONGCHAR:
    case DS_VARCHAR1:
    case DS_VARCHAR2:
    case DS_VARCHAR4: break;
    default: return false;
  }
  const void *p = nullptr;
  size_t n = 0;
  char text[24];
  if (ds_cell_view(keys, row, 0, &p, &n) != 0 || !p || n == 0 || n >= sizeof text) return false;
  memcpy(text, p, n);
  text[n] = 0;
  const bool negative = text[0] == '-';
  if (!(text[negative ? 1 : 0] >= '0' && text[negative ? 1 : 0] <= '9')) return false;
  errno = 0;
  char *end = nullptr;
  *v = strtoll(text, &end, 10);
  return errno == 0 && *end == 0;
}

// Whether the n keys from row `first` of `keys` are better looked up as
// one range than by their values: a lone key column of an integer type,
// every key a number, and the range from the least to the greatest holding
// at most twice as many values as there are keys (rows of the range that
// are no key of the rowset, inserted since the keyset was read, are passed
// over when the rows are matched to their keys). The rows of the least and
// greatest keys go to *lo and *hi, the values the range holds to *span. Not
// under lock concurrency, which would lock the rows of the whole range.
bool dense_keys(const ScsRequest *scs, const Dataset *keys, uint16_t k, int32_t first, int32_t n,
                int32_t *lo, int32_t *hi, int64_t *span) {
  const ScsCursorCtx *x = scs->cursor;
  if (n < 2 || k != 1 || !x->ksd || !x->ksd->keycols || x->ksd->keycols->count != 1 ||
      scs->concurrency == SQL_CONCUR_LOCK)
    return false;
  switch (static_cast<const SCR_COLDESC *>(DA_At(x->ksd->keycols, 0))->sqltype) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: break;
    default: return false;
  }
  int64_t least = 0, greatest = 0;
  for (int32_t j = 0; j < n; j++) {
    int64_t v;
    if (!key_number(keys, first + j, &v)) return false;
    if (j == 0 || v < least) {
      least = v;
      *lo = first + j;
    }
    if (j == 0 || v > greatest) {
      greatest = v;
      *hi = first + j;
    }
  }
  const uint64_t width = uint64_t(greatest) - uint64_t(least);
  if (width >= uint64_t(2) * uint64_t(n)) return false;
  *span = int64_t(width) + 1;
  return true;
}

// The parameters of a range lookup: the least and the greatest key.
int32_t range_params(const Dataset *keys, int32_t lo, int32_t hi, Dataset **out) {
  Dataset *from = nullptr, *to = nullptr;
  int32_t rc = KS_CopyRowsToParams(keys, 1, lo, 1, 1, &from);
  if (rc == 0) rc = KS_CopyRowsToParams(keys, 1, hi, 1, 1, &to);
  if (rc == 0) rc = ds_prepend_columns(to, from);
  ds_free(&from);
  if (rc) {
    ds_free(&to);
    return rc;
  }
  *out = to;
  return 0;
}

}  // namespace

int32_t KS_GetKeySet_KSD(ScsRequest *scs) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !x->ksd || !x->ksd->keycols || !x->text) return E_GENERAL;
  KSD *ksd = x->ksd;
  std::string ordered, keyq;
  int32_t rc = KS_OrderByKeysBuild(x, &ordered);
  if (rc == 0) {
    const std::string keys = key_list(x);
    rc = rewrite(
        x, ordered, SCR_SelListMark, [&](const SCR_SQL &) { return keys; }, &keyq);
  }
  if (rc) return rc;
  if ((rc = scs_call(&DRV_OpTable::DRV_Prepare, x->aux1, keyq.c_str())) != 0) return rc;
  if ((rc = send_params(scs, nullptr, x->aux1)) != 0) return rc;
  if (x->needs_param_info && (rc = scs_call(&DRV_OpTable::DRV_SetParamInfo, x->aux1,
                                            x->kept_pinfo_count, x->kept_pinfo)) != 0)
    return rc;
  if ((rc = scs_call(&DRV_OpTable::DRV_Execute, x->aux1)) != 0) return rc;
  KS_ClearKeys(ksd);
  int32_t total = 0;
  rc = DSC_Fill(&ksd->cache, scs_agent_ref(), x->aux1, ksd->keys, &total);
  scs_call(&DRV_OpTable::DRV_CloseCursor, x->aux1);
  if (rc) {
    ulog_print(ULOG_ERROR, __FILE__, __LINE__, "KS_GetKeySet_KSD: Could not fill dataset cache");
    KS_ClearKeys(ksd);
    return rc;
  }
  ksd->window_start = ksd->cache.state == DSC_RESIDENT ? 0 : -1;
  ksd->status = static_cast<int16_t *>(ut_calloc(size_t(total) + 1, sizeof(int16_t)));
  if (!ksd->status) return E_NO_MEMORY;
  ksd->nstatus = total;
  scs->row_count = total;
  // The lookup is prepared again at the next fetch: the key query took
  // the request.
  x->lookup_batch = 0;
  return 0;
}

int32_t KS_LookupRows(ScsRequest *scs, const KS_Lookup &lk, const Dataset *keys, uint16_t k,
                      int32_t first, int32_t n, Dataset *got, std::vector<int32_t> *place,
                      int32_t *found) {
  int32_t rc = 0;
  int32_t lo = 0, hi = 0;
  int64_t span = 0;
  const bool range = dense_keys(scs, keys, k, first, n, &lo, &hi, &span);
  const int32_t b = range ? kRangeForm : batch_size(scs, n);
  // The lookup is prepared once per form (other statements of the library
  // on the same request make it prepare again), and again in a new session
  // when the server ended the one it was prepared in.
  ScsRequestView v;
  const uint32_t session = scs_view(lk.req, &v) ? v.server_id : 0;
  if (lk.session && *lk.session != session) *lk.prepared = 0;
  if (*lk.prepared != b) {
    std::string text;
    if ((rc = lookup_text(scs, lk.list, lk.after_own, b, &text)) != 0) return rc;
    *lk.prepared = 0;
    if ((rc = scs_call(&DRV_OpTable::DRV_Prepare, lk.req, text.c_str())) != 0) return rc;
    *lk.prepared = b;
    if (lk.session) *lk.session = session;
  }
  if (range) {
    Dataset *params = nullptr;
    rc = range_params(keys, lo, hi, &params);
    if (rc == 0) rc = send_params(scs, params, lk.req);
    if (rc == 0) rc = send_param_info(scs, lk.req, 2);
    if (rc == 0) rc = scs_call(&DRV_OpTable::DRV_Execute, lk.req);
    // A key the table no longer keeps unique may find several rows: the
    // whole answer is read, so that no key after them goes unfound.
    if (rc == 0) rc = fetch_rows(lk.req, int32_t(span), got, true);
    scs_call(&DRV_OpTable::DRV_CloseCursor, lk.req);
  }
  for (int32_t done = 0; !range && rc == 0 && done < n; done += b) {
    const int32_t real = n - done < b ? n - done : b;
    Dataset *params = nullptr;
    rc = KS_CopyRowsToParams(keys, k, first + done, b, real, &params);
    if (rc == 0) rc = send_params(scs, params, lk.req);
    if (rc == 0 && done == 0) rc = send_param_info(scs, lk.req, b);
    if (rc == 0) rc = scs_call(&DRV_OpTable::DRV_Execute, lk.req);
    if (rc == 0) rc = fetch_rows(lk.req, real, got, true);
    scs_call(&DRV_OpTable::DRV_CloseCursor, lk.req);
  }
  // Each row goes to the place of its key; a key that found no row has
  // none.
  place->assign(size_t(n), -1);
  *found = 0;
  if (rc == 0) rc = KS_MatchKeys(keys, k, first, n, got, place, found);
  return rc;
}

int32_t KS_ReadRowsByKeys(ScsRequest *scs, const Dataset *keys, uint16_t k, int32_t first,
                          int32_t n, RowBlock *rb, int32_t *found) {
  ScsCursorCtx *x = scs->cursor;
  Dataset got{};
  std::vector<int32_t> place;
  KS_Lookup lookup{x->aux1, &x->lookup_batch, nullptr};
  lookup.session = &x->lookup_session;
  int32_t rc = KS_LookupRows(scs, lookup, keys, k, first, n, &got, &place, found);
  if (rc == 0 && got.rows > 0)
    for (uint16_t c = 0; c < k && rc == 0; c++)
      rc = ds_drop_column(&got, uint16_t(got.columns - 1));
  // The answer holds the rowset's rows in its keys' order, none missing
  // and none besides (the usual case): it becomes the rowset as it is.
  bool in_order = rc == 0 && got.rows == n && n > 0 && rb->rows;
  for (int32_t j = 0; in_order && j < n; j++) in_order = place[size_t(j)] == j;
  if (in_order) {
    ds_release(rb->rows);
    *rb->rows = got;
    got = Dataset{};
    for (int32_t j = 0; j < n; j++) rb->status[j] = kRowSuccess;
    return 0;
  }
  if (rc == 0) {
    if (got.rows > 0) {
      rc = ds_reshape(&rb->rows, &got, n);
    } else {
      ds_release(rb->rows);
      rc = ds_from_coldescs(x->cols, x->ncols, n, rb->rows);
    }
    if (rc == 0) rb->rows->rows = 0;
  }
  for (int32_t j = 0; rc == 0 && j < n; j++) {
    if (place[size_t(j)] >= 0) {
      rc = ds_put_row(rb->rows, &got, j, place[size_t(j)], 1);
      rb->status[j] = kRowSuccess;
    } else {
      rc = ds_insert_row(rb->rows, j);
      rb->status[j] = kRowDeleted;
    }
  }
  ds_release(&got);
  return rc;
}

int32_t scs_p_FetchByKeys(ScsRequest *scs, RowBlock *rb, int32_t start) {
  ScsCursorCtx *x = scs->cursor;
  KSD *ksd = x->ksd;
  if (!ksd || !ksd->status) return E_CURSOR_STATE;
  const int32_t count = ksd->nstatus;
  // A rowset past the result's rows is one of rows added (SQL_FETCH_BOOKMARK).
  if (start > count && scs_p_NamesAddedRow(scs, start)) return scs_p_FetchAdded(scs, rb, start);
  int32_t first = 0;
  int32_t rc = scs_p_PlaceRowset(scs, start, count, &first);
  if (rc) return rc;
  const int32_t n = count - first < rb->n ? count - first : rb->n;
  rc = DSC_GetWindow(&ksd->cache, first, n, &ksd->window_start, ksd->keys);
  if (rc) return rc;
  if (ksd->window_start < 0 || first - ksd->window_start + n > ksd->keys->rows) return E_GENERAL;
  int32_t found = 0;
  rc = KS_ReadRowsByKeys(scs, ksd->keys, ksd->keys->columns, first - ksd->window_start, n, rb,
                         &found);
  // A key whose row is gone was deleted since the keyset was read, and
  // stays so; a row found again clears an error.
  for (int32_t j = 0; rc == 0 && j < n; j++) {
    int16_t &status = ksd->status[first + j];
    if (rb->status[j] == kRowDeleted)
      status = kRowDeleted;
    else if (status == kRowError)
      status = kRowSuccess;
    rb->status[j] = status;
  }
  return rc;
}

// ---------------------------------------------------------------------------
// Dynamic cursors: every rowset is found anew by a seek statement (the keys
// of the rows that follow or precede a boundary row of the current rowset
// in the statement's order, made total by the keys), and its rows are then
// read by those keys.

namespace {

// One position of the seek order: the user's ORDER BY items, then the key
// columns no item names; `col` is the column of the seek rows that holds
// its value.
struct SeekPos {
  std::string ref;
  bool desc;
  uint16_t col;
  int16_t sqltype;
  int32_t colsize;
  int16_t digits;
  std::string mark;  // the parameter marker of its values (KS_KeyMarker)
};

struct SeekPlan {
  std::vector<SeekPos> pos;
  std::vector<std::string> extras;  // ORDER BY items that name no key
  std::vector<std::string> tails;   // references of the keys no item names
};

// The seek order the preparation found (scs_p_OrderByKeyCols): the
// ORDER BY items, then the key columns no item names, as far as they decide
// the order.
int32_t seek_plan(const ScsCursorCtx *x, SeekPlan *plan) {
  const DA *kc = x->ksd->keycols;
  const uint16_t k = uint16_t(kc->count);
  const size_t positions = x->seek_cols ? x->seek_cols : SIZE_MAX;
  std::vector<bool> named(k, false);
  for (uint32_t i = 0; x->orderby && i < x->orderby->count; i++) {
    const SCR_ORDERBYCOL *o = static_cast<const SCR_ORDERBYCOL *>(DA_At(x->orderby, i));
    if (o->keycol > 0 && o->keycol <= k) named[size_t(o->keycol - 1)] = true;
    if (plan->pos.size() >= positions) continue;
    SeekPos p{o->text,    o->desc != 0, 0,  o->sqltype ? o->sqltype : int16_t(SQL_VARCHAR),
              o->colsize, o->digits,    "?"};
    if (o->keycol > 0 && o->keycol <= k) {
      p.col = uint16_t(o->keycol - 1);
      p.mark = KS_KeyMarker(static_cast<const SCR_COLDESC *>(DA_At(kc, p.col)));
    } else if (o->bits) {
      // A BIT(n > 1) column: the server compares its bits with numbers,
      // never with the bytes it sends, so its values are read and sent as
      // numbers.
      plan->extras.push_back(std::string(o->text) + " + 0");
      p.col = uint16_t(k + plan->extras.size() - 1);
      p.sqltype = SQL_BIGINT;
      p.colsize = 20;
      p.digits = 0;
      p.mark = "CONVERT(?, UNSIGNED)";
    } else {
      plan->extras.push_back(o->text);
      p.col = uint16_t(k + plan->extras.size() - 1);
    }
    plan->pos.push_back(p);
  }
  for (uint16_t j = 0; j < k; j++) {
    if (named[j]) continue;
    const SCR_COLDESC *c = static_cast<const SCR_COLDESC *>(DA_At(kc, j));
    std::string ref = KS_ColumnRef(c, x->ksd->ntables, x->quote);
    plan->tails.push_back(ref);
    if (plan->pos.size() < positions)
      plan->pos.push_back({ref, false, j, c->sqltype, c->colsize, c->digits, KS_KeyMarker(c)});
  }
  return plan->pos.empty() ? E_GENERAL : 0;
}

// A one-row Dataset of the given cells of row `row` of `src`.
int32_t cells_to_params(const Dataset *src, int32_t row, const std::vector<uint16_t> &cols,
                        Dataset **out) {
  *out = nullptr;
  if (cols.empty()) return 0;
  Dataset *p = static_cast<Dataset *>(ut_calloc(1, sizeof(Dataset)));
  if (!p) return E_NO_MEMORY;
  int32_t rc = ds_init(p, uint16_t(cols.size()));
  for (size_t i = 0; rc == 0 && i < cols.size(); i++) {
    Dataset *one = nullptr;
    rc = KS_CopyRowsToParams(src, uint16_t(cols[i] + 1), row, 1, 1, &one);
    if (rc) break;
    // Keep the last column of the copy (the cell asked for); the copy no
    // longer owns its buffers.
    p->column[p->columns++] = one->column[one->columns - 1];
    one->column[one->columns - 1] = DsColumn{};
    one->columns--;
    p->rows_allocated = 1;
    ds_free(&one);
  }
  if (rc) {
    ds_free(&p);
    return rc;
  }
  p->rows = 1;
  *out = p;
  return 0;
}

// Where a seek starts.
struct SeekFrom {
  const Dataset *rows;  // boundary rows (seek layout), null: from the start
  int32_t row;          // the boundary row
  bool backward;        // against the statement's order
  bool inclusive;       // the boundary row itself too
  int64_t skip;         // rows passed over first
  int32_t limit;        // rows read
};

// Whether the NULLs of a seek position come before its values in the
// direction read: by the NULL collation the server reports (SQLGetInfo
// SQL_NULL_COLLATION) and the position's direction, swapped when reading
// backwards.
bool nulls_come_first(int16_t collation, bool desc, bool backward) {
  bool before;
  switch (collation) {
    case SQL_NC_HIGH: before = desc; break;
    case SQL_NC_LOW: before = !desc; break;
    case SQL_NC_START: before = true; break;
    default: before = false; break;  // SQL_NC_END, and any other answer
  }
  return before != backward;
}

// The seek statement and its parameter values (with their descriptions).
int32_t seek_text(const ScsCursorCtx *x, const SeekPlan &plan, const SeekFrom &from,
                  std::string *out, std::vector<uint16_t> *param_cols,
                  std::vector<DRV_ParamInfo> *info) {
  std::string tails;
  for (const std::string &t : plan.tails) tails += (tails.empty() ? "" : ", ") + t;
  std::string text = x->text;
  int32_t rc = 0;
  if (!tails.empty())
    rc = rewrite(
        x, text, SCR_OrderByMark,
        [&](const SCR_SQL &q) {
          return (q.flags & SCR_F_ORDERBY) ? ", " + tails : " ORDER BY " + tails;
        },
        &text);
  std::string list = key_list(x);
  for (const std::string &e : plan.extras) list += ", " + e;
  if (rc == 0)
    rc = rewrite(
        x, text, SCR_SelListMark, [&](const SCR_SQL &) { return list; }, &text);
  if (rc == 0 && from.rows) {
    // Term e: positions before e equal to the boundary, position e past
    // it in the direction read. Where NULLs lie is the server's NULL
    // collation (before or after the values, in the statement's order).
    std::string cond;
    auto value_null = [&](const SeekPos &p) {
      return from.rows->column[p.col].indicators[from.row] != 0;
    };
    auto add_param = [&](const SeekPos &p) {
      param_cols->push_back(p.col);
      DRV_ParamInfo i{};
      i.sql_type = p.sqltype;
      i.column_size = p.colsize;
      i.decimal_digits = p.digits;
      i.io_type = SQL_PARAM_INPUT;
      info->push_back(i);
    };
    auto equal = [&](const SeekPos &p) {
      if (value_null(p)) return p.ref + " IS NULL";
      add_param(p);
      return p.ref + " = " + p.mark;
    };
    const size_t n = plan.pos.size();
    for (size_t e = 0; e < n; e++) {
      const SeekPos &p = plan.pos[e];
      const bool rising = p.desc == from.backward;  // values grow in the direction read
      const bool nulls_first = nulls_come_first(x->null_collation, p.desc, from.backward);
      std::string past;
      if (value_null(p)) {
        if (!nulls_first) continue;  // NULLs come last: nothing lies past one
        past = p.ref + " IS NOT NULL";
      }
      std::string term;
      for (size_t q = 0; q < e; q++) term += equal(plan.pos[q]) + " AND ";
      if (past.empty()) {
        add_param(p);
        const std::string beyond = p.ref + (rising ? " > " : " < ") + p.mark;
        past = nulls_first ? beyond : "(" + beyond + " OR " + p.ref + " IS NULL)";
      }
      cond += (cond.empty() ? "" : " OR ") + term + past;
    }
    if (from.inclusive) {
      std::string term;
      for (size_t q = 0; q < n; q++) term += (q ? " AND " : "") + equal(plan.pos[q]);
      cond += (cond.empty() ? "" : " OR ") + term;
    }
    if (cond.empty()) cond = "1 = 0";
    rc = rewrite(
        x, text, SCR_WhereMark,
        [&](const SCR_SQL &q) {
          return std::string((q.flags & SCR_F_WHERE) ? "( " : " WHERE ( ") + cond + " )";
        },
        &text);
  }
  if (rc == 0 && from.backward) {
    SCR_SQL q;
    SCR_Init(&q);
    rc = SCR_AnalyseSQL(&q, text.c_str(), SCR_ANALYSE_FULL, x->no_qualifier_usage);
    if (rc == 0) rc = SCR_OrderByReverse(&q);
    if (rc == 0) text = q.tree->text;
    SCR_Free(&q);
  }
  if (rc) return rc;
  // Only the rows needed travel.
  *out = text + " LIMIT " + std::to_string(from.skip) + ", " + std::to_string(from.limit);
  return 0;
}

// Runs a seek into *keys (rows in the statement's order).
int32_t seek(ScsRequest *scs, const SeekPlan &plan, const SeekFrom &from, Dataset **keys) {
  ScsCursorCtx *x = scs->cursor;
  std::string text;
  std::vector<uint16_t> cols;
  std::vector<DRV_ParamInfo> info;
  int32_t rc = seek_text(x, plan, from, &text, &cols, &info);
  if (rc) return rc;
  // Under lock concurrency a dynamic cursor reads its rows with a locking
  // read, which sees them as they are now; its keys are found the same
  // way. A plain read would find them in the transaction's snapshot, whose
  // rows another user may have deleted or re-keyed since: the rows read by
  // those keys would never match them.
  if (scs->cursor_type == SCS_DYNAMIC && scs->concurrency == SQL_CONCUR_LOCK && !x->no_for_update)
    text += " FOR UPDATE";
  x->lookup_batch = 0;  // the request runs another statement
  if ((rc = scs_call(&DRV_OpTable::DRV_Prepare, x->aux1, text.c_str())) != 0) return rc;
  Dataset *params = nullptr;
  if ((rc = cells_to_params(from.rows, from.row, cols, &params)) != 0) return rc;
  if ((rc = send_params(scs, params, x->aux1)) != 0) return rc;
  if (x->needs_param_info) {
    for (uint16_t i = 0; i < x->kept_pinfo_count; i++) info.push_back(x->kept_pinfo[i]);
    rc = scs_call(&DRV_OpTable::DRV_SetParamInfo, x->aux1, uint16_t(info.size()),
                  info.empty() ? nullptr : info.data());
    if (rc) return rc;
  }
  if ((rc = scs_call(&DRV_OpTable::DRV_Execute, x->aux1)) != 0) return rc;
  Dataset *got = static_cast<Dataset *>(ut_calloc(1, sizeof(Dataset)));
  if (!got) rc = E_NO_MEMORY;
  if (rc == 0) rc = fetch_rows(x->aux1, from.limit, got);
  scs_call(&DRV_OpTable::DRV_CloseCursor, x->aux1);
  if (rc == 0 && from.backward && got->rows > 1) rc = ds_reverse(&got);
  if (rc) {
    ds_free(&got);
    return rc;
  }
  *keys = got;
  return 0;
}

// Whether any row comes before boundary row `row` of `rows` in the
// statement's order (*before); 0 or the seek's failure.
int32_t rows_before(ScsRequest *scs, const SeekPlan &plan, const Dataset *rows, int32_t row,
                    bool *before) {
  Dataset *b = nullptr;
  int32_t rc = seek(scs, plan, {rows, row, true, false, 0, 1}, &b);
  *before = rc == 0 && b->rows > 0;
  ds_free(&b);
  return rc;
}

}  // namespace

int32_t KS_CellsToParams(const Dataset *src, int32_t row, const std::vector<uint16_t> &cols,
                         Dataset **out) {
  return cells_to_params(src, row, cols, out);
}

int32_t scs_p_FetchDynamic(ScsRequest *scs, RowBlock *rb, uint16_t orientation, int32_t offset) {
  ScsCursorCtx *x = scs->cursor;
  if (!x->ksd || !x->ksd->keycols) return E_CURSOR_STATE;
  SeekPlan plan;
  int32_t rc = seek_plan(x, &plan);
  if (rc) return rc;
  const uint16_t k = uint16_t(x->ksd->keycols->count);
  const int32_t r = rb->n;
  Dataset *cur = x->dyn_keys && x->dyn_keys->rows > 0 ? x->dyn_keys : nullptr;
  // A step back that would begin before the first row gives the first
  // rowset and says so.
  bool overlap = false;
  // Rows that vanish between the seek and the read make both run again.
  for (int attempt = 0; attempt < 3; attempt++) {
    SeekFrom from{nullptr, 0, false, false, 0, r};
    bool reverse_fill = false;  // PRIOR short of a rowset: read FIRST
    switch (orientation) {
      case SQL_FETCH_FIRST: break;
      case SQL_FETCH_LAST: from.backward = true; break;
      case SQL_FETCH_NEXT:
        if (cur) from = {cur, cur->rows - 1, false, false, 0, r};
        break;
      case SQL_FETCH_PRIOR:
        if (!cur) return E_BEFORE_START;
        from = {cur, 0, true, false, 0, r};
        reverse_fill = true;
        break;
      case SQL_FETCH_RELATIVE:
        if (!cur) return E_CURSOR_STATE;
        if (offset == 0) {
          from = {cur, 0, false, true, 0, r};
        } else if (offset > 0) {
          from = {cur, 0, false, false, int64_t(offset) - 1, r};
        } else {
          // The new first row lies |offset| rows before the current one.
          Dataset *b = nullptr;
          if ((rc = seek(scs, plan, {cur, 0, true, false, -int64_t(offset) - 1, 1}, &b)) != 0)
            return rc;
          const bool none = b->rows == 0;
          if (none) {
            ds_free(&b);
            // From the first rowset, or by more than a rowset, the step
            // leaves the result; else it overlaps the start: the first
            // rowset.
            bool before = false;
            if (-int64_t(offset) <= r && (rc = rows_before(scs, plan, cur, 0, &before)) != 0)
              return rc;
            if (!before) {
              SCS_SetPosition(scs, SCS_POS_BEFORE);
              return E_BEFORE_START;
            }
            overlap = true;
            break;
          }
          Dataset *keys = nullptr;
          rc = seek(scs, plan, {b, 0, false, true, 0, r}, &keys);
          ds_free(&b);
          if (rc) return rc;
          ds_free(&x->dyn_keys);
          x->dyn_keys = keys;
          from.rows = nullptr;
          from.limit = 0;  // already read
        }
        break;
      default: return E_BAD_FETCH_TYPE;
    }
    Dataset *keys = nullptr;
    if (from.limit > 0) {
      if ((rc = seek(scs, plan, from, &keys)) != 0) return rc;
      if (keys->rows == 0) {
        ds_free(&keys);
        const bool before = from.backward && from.rows;
        SCS_SetPosition(scs, before ? SCS_POS_BEFORE : SCS_POS_AFTER);
        ds_free(&x->dyn_keys);
        return before ? E_BEFORE_START : E_AFTER_END;
      }
      if (reverse_fill && keys->rows < r) {
        ds_free(&keys);
        if ((rc = seek(scs, plan, {nullptr, 0, false, false, 0, r}, &keys)) != 0) return rc;
        overlap = true;
      }
      ds_free(&x->dyn_keys);
      x->dyn_keys = keys;
    } else if (!x->dyn_keys || x->dyn_keys->rows == 0) {
      // RELATIVE before the start: the first rowset.
      if ((rc = seek(scs, plan, {nullptr, 0, false, false, 0, r}, &keys)) != 0) return rc;
      ds_free(&x->dyn_keys);
      x->dyn_keys = keys;
    }
    int32_t found = 0;
    const int32_t n = x->dyn_keys->rows;
    if (n == 0) return E_NO_DATA_FOUND;
    if ((rc = KS_ReadRowsByKeys(scs, x->dyn_keys, k, 0, n, rb, &found)) != 0) return rc;
    if (found == n) return overlap ? E_BEFORE_FIRST_ROWSET : 0;
    // Read the rowset again from its first row (FIRST and LAST again as
    // they are).
    cur = x->dyn_keys;
    if (orientation != SQL_FETCH_FIRST && orientation != SQL_FETCH_LAST) {
      orientation = SQL_FETCH_RELATIVE;
      offset = 0;
    }
  }
  return E_KEYSET_CHANGED;
}

// ---------------------------------------------------------------------------
// Mixed cursors: a window of keyset-size keys found by a seek statement;
// rowsets inside the window are read by their keys (rows deleted since the
// window was read come back empty with SQL_ROW_DELETED, rows added inside
// it do not show), and the window is found anew when a rowset leaves it.

int32_t scs_p_FetchMixed(ScsRequest *scs, RowBlock *rb, uint16_t orientation, int32_t offset) {
  ScsCursorCtx *x = scs->cursor;
  KSD *ksd = x->ksd;
  if (!ksd || !ksd->keycols) return E_CURSOR_STATE;
  SeekPlan plan;
  int32_t rc = seek_plan(x, &plan);
  if (rc) return rc;
  const uint16_t k = uint16_t(ksd->keycols->count);
  const int32_t r = rb->n;
  const int32_t size = scs->keyset_size > r ? scs->keyset_size : r;
  Dataset *win = x->dyn_keys && x->dyn_keys->rows > 0 ? x->dyn_keys : nullptr;
  const int32_t w = win ? win->rows : 0;
  const int32_t i = x->mixed_first;
  Dataset *fresh = nullptr;
  bool read = false, backward = false, forward_end = true;
  bool overlap = false;  // the first rowset for a step back that would begin before it
  int32_t ni = 0;        // first row of the rowset in the window; -1 the last rowset
  auto seek_into = [&](const SeekFrom &f) {
    read = true;
    backward = f.backward;
    return seek(scs, plan, f, &fresh);
  };
  switch (orientation) {
    case SQL_FETCH_FIRST: rc = seek_into({nullptr, 0, false, false, 0, size}); break;
    case SQL_FETCH_LAST:
      rc = seek_into({nullptr, 0, true, false, 0, size});
      ni = -1;
      break;
    case SQL_FETCH_NEXT:
      if (!win)
        rc = seek_into({nullptr, 0, false, false, 0, size});
      else if (i + 2 * r <= w)
        ni = i + r;
      else if (i + r < w)
        rc = seek_into({win, i + r, false, true, 0, size});
      else
        rc = seek_into({win, w - 1, false, false, 0, size});
      break;
    case SQL_FETCH_PRIOR:
      if (!win) return E_BEFORE_START;
      if (i - r >= 0) {
        ni = i - r;
      } else {
        rc = seek_into({win, i, true, false, 0, size});
        ni = -1;
        forward_end = false;
      }
      break;
    case SQL_FETCH_RELATIVE: {
      if (!win) return E_CURSOR_STATE;
      const int64_t target = int64_t(i) + offset;
      if (target >= 0 && target + r <= w) {
        ni = int32_t(target);
      } else if (offset >= 0) {
        rc = seek_into({win, i, false, offset == 0, offset > 0 ? int64_t(offset) - 1 : 0, size});
      } else {
        // The new first row lies |offset| rows before the current one.
        Dataset *b = nullptr;
        if ((rc = seek(scs, plan, {win, i, true, false, -int64_t(offset) - 1, 1}, &b)) != 0)
          return rc;
        if (b->rows == 0) {
          ds_free(&b);
          // From the first rowset, or by more than a rowset, the step
          // leaves the result; else it overlaps the start: the first
          // rowset.
          bool before = i > 0;
          if (-int64_t(offset) <= r && !before &&
              (rc = rows_before(scs, plan, win, i, &before)) != 0)
            return rc;
          if (-int64_t(offset) > r || !before) {
            SCS_SetPosition(scs, SCS_POS_BEFORE);
            ds_free(&x->dyn_keys);
            return E_BEFORE_START;
          }
          overlap = true;
          rc = seek_into({nullptr, 0, false, false, 0, size});
        } else {
          rc = seek_into({b, 0, false, true, 0, size});
          ds_free(&b);
        }
        forward_end = false;
      }
      break;
    }
    default: return E_BAD_FETCH_TYPE;
  }
  if (rc) return rc;
  if (read) {
    if (fresh->rows == 0) {
      ds_free(&fresh);
      ds_free(&x->dyn_keys);
      if (orientation == SQL_FETCH_FIRST || orientation == SQL_FETCH_LAST) return E_NO_DATA_FOUND;
      const bool before = !forward_end || backward;
      SCS_SetPosition(scs, before ? SCS_POS_BEFORE : SCS_POS_AFTER);
      return before ? E_BEFORE_START : E_AFTER_END;
    }
    if (orientation == SQL_FETCH_PRIOR && fresh->rows < r) {
      // Fewer rows than a rowset before the current one: the first rowset.
      ds_free(&fresh);
      if ((rc = seek(scs, plan, {nullptr, 0, false, false, 0, size}, &fresh)) != 0) return rc;
      ni = 0;
      overlap = true;
    }
    ds_free(&x->dyn_keys);
    x->dyn_keys = fresh;
    // The window's rows are all present until a read finds one gone.
    free(ksd->status);
    ksd->status = static_cast<int16_t *>(ut_calloc(size_t(fresh->rows) + 1, sizeof(int16_t)));
    if (!ksd->status) return E_NO_MEMORY;
    ksd->nstatus = fresh->rows;
  }
  Dataset *cur = x->dyn_keys;
  if (ni < 0) ni = cur->rows - r > 0 ? cur->rows - r : 0;
  x->mixed_first = ni;
  const int32_t n = cur->rows - ni < r ? cur->rows - ni : r;
  int32_t found = 0;
  if ((rc = KS_ReadRowsByKeys(scs, cur, k, ni, n, rb, &found)) != 0) return rc;
  for (int32_t j = 0; j < n && ni + j < ksd->nstatus; j++) {
    int16_t &status = ksd->status[ni + j];
    if (rb->status[j] == kRowDeleted) status = kRowDeleted;
    rb->status[j] = status;
  }
  return overlap ? E_BEFORE_FIRST_ROWSET : 0;
}
