// Bookmarks of the rows SQL_ADD adds (see added_rows.h).
#include "scrs/added_rows.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <string>

#include <sql.h>
#include <sqlext.h>

#include "dataxchg/rowblock.h"
#include "drv_mys/drv_optable.h"
#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "scrs/positioned.h"
#include "scrs/row_versions.h"
#include "scrs/select_desc.h"
#include "scrs/static_cursor.h"
#include "util/ansi.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/utalloc.h"
#include "util/utf.h"

// The rows a result's SQL_ADDs named: row j has bookmark base + 1 + j.
// With them, the look-up that reads added rows back, kept for the cursor.
struct ScsAddedRows {
  int32_t base = 0;
  // A keyset-driven cursor: each row's key, in the keyset's layout; a
  // static one: each row as its statement selected it when read back.
  Dataset *rows = nullptr;
  std::vector<int16_t> status;  // keyset-driven: each row's key status
  std::vector<int32_t> last;    // the bookmarks of the last SQL_ADD's rows
  bool naming = false;          // SQL_ADD names its rows
  // The agent request the look-up runs on (0 until the first), the form
  // it is prepared in there (see KS_Lookup) and the concurrency it was
  // prepared for (what it reads and locks follows it).
  uint32_t lookup = 0;
  int32_t form = 0;
  uint32_t session = 0;  // the server session the form was prepared in
  int32_t concurrency = 0;
  // Whether a row added holds at its key the key values the INSERT gave:
  // the table has no trigger that runs before an insert, no key column the
  // server computes, and is a table (see keys_kept). -1 not asked yet
  // (asked once per result).
  int8_t keys_kept = -1;
};

namespace {

bool keyset_driven(const ScsRequest *scs) {
  return scs->cursor_type == SCS_KEYSET && scs->keyset_size == 0;
}

ScsAddedRows *record(ScsCursorCtx *x) {
  if (!x->added) x->added = new (std::nothrow) ScsAddedRows;
  return x->added;
}

// The rows of the result, past which the added rows are numbered.
int32_t result_rows(const ScsRequest *scs) {
  if (keyset_driven(scs)) return scs->cursor->ksd ? scs->cursor->ksd->nstatus : 0;
  return scs->row_count < 0 ? 0 : scs->row_count;
}

int32_t added_count(const ScsAddedRows *rec) { return rec && rec->rows ? rec->rows->rows : 0; }

// The added row bookmark b names (0-based), -1 for none.
int32_t index_of(const ScsRequest *scs, int32_t b) {
  const ScsCursorCtx *x = scs->cursor;
  const ScsAddedRows *rec = x ? x->added : nullptr;
  if (!rec || b <= rec->base) return -1;
  const int64_t j = int64_t(b) - rec->base - 1;
  return j < added_count(rec) ? int32_t(j) : -1;
}

bool same_shape(const Dataset *a, const Dataset *b) {
  if (a->columns != b->columns) return false;
  for (uint16_t c = 0; c < a->columns; c++)
    if (a->column[c].type != b->column[c].type || a->column[c].width != b->column[c].width)
      return false;
  return true;
}

// Where each key column's value of an added row comes from: its cell among
// the values (-1 none), and whether the server generates it
// (AUTO_INCREMENT) when the row leaves it out.
struct KeySource {
  int32_t cell;
  bool generated;
  bool wide;       // the column's text is read back wide (the Unicode driver's)
  bool unsigned_;  // an UNSIGNED column (the insert id's text)
};

std::vector<KeySource> key_sources(const ScsCursorCtx *x, const uint16_t *columns, uint16_t ncols) {
  std::vector<KeySource> out;
  for (uint16_t j = 0; j < KS_KeyCount(x); j++) {
    KeySource s{-1, false, false, false};
    const char *name = static_cast<const SCR_COLDESC *>(DA_At(x->ksd->keycols, j))->column;
    for (uint16_t c = 0; c < x->ncols; c++) {
      const char *base = x->cols[c].base_column;
      if (!base || !*base || !scs_p_SameColumn(base, name, x->quote)) continue;
      if (x->cols[c].flags & COLDESC_AUTO_INCREMENT) s.generated = true;
      s.unsigned_ = coldesc_is_unsigned(&x->cols[c]);
      const uint32_t t = x->cols[c].ds_type;
      s.wide = t == DS_LONGWCHAR || t == DS_WCHAR || t == DS_WCHARZ || t == DS_WVARCHAR4;
      for (uint16_t i = 0; i < ncols && s.cell < 0; i++)
        if (columns[i] == c + 1) s.cell = i;
    }
    out.push_back(s);
  }
  return out;
}

// An empty Dataset of one row.
int32_t one_row(Dataset **out) {
  *out = static_cast<Dataset *>(ut_calloc(1, sizeof(Dataset)));
  if (!*out) return E_NO_MEMORY;
  int32_t rc = ds_init(*out, 0);
  if (rc == 0) rc = ds_alloc_rows(*out, 1);
  if (rc) {
    ds_free(out);
    return rc;
  }
  (*out)->rows = 1;
  return 0;
}

// Column c of the one-row Dataset made a long cell of type t holding the
// n bytes at p (of a wide cell: n / 2 units).
int32_t long_cell(Dataset *ds, uint16_t c, uint32_t t, const void *p, size_t n) {
  void *block = ds_long_alloc(n ? n : 1);
  if (!block) return E_NO_MEMORY;
  if (n) memcpy(block, p, n);
  int32_t rc = ds_insert_column(ds, c, t, uint32_t(sizeof(DsLongCell)));
  if (rc) {
    ds_long_free(block);
    return rc;
  }
  ds_long_set(ds_cell(&ds->column[c], 0), int32_t(t == DS_LONGWCHAR ? n / 2 : n), block);
  ds->column[c].indicators[0] = 0;
  return 0;
}

// A text value in column c of the one-row Dataset as the server reads it
// back (the lookups match text byte for byte): the text the agent sends of
// it (a fixed cell up to its terminator), wide where the column's text
// comes back wide (ANSI text of the Unicode driver's application widened as
// the agent widens it), else narrow (wide text as the UTF-8 the agent sends).
int32_t text_as_sent(Dataset *ds, uint16_t c, bool wide_back, bool unicode_client) {
  const DsColumn &col = ds->column[c];
  const uint32_t t = col.type;
  const bool wide = t == DS_WCHAR || t == DS_WCHARZ || t == DS_WVARCHAR4 || t == DS_LONGWCHAR;
  const bool narrow = t == DS_CHAR || t == DS_CHARZ || t == DS_VARCHAR4 || t == DS_LONGCHAR;
  if ((!wide && !narrow) || col.indicators[0] != 0) return 0;
  const char *cell = ds_cell(&col, 0);
  const void *p = cell;
  size_t bytes = 0;
  if (t == DS_CHAR) {
    bytes = strnlen(cell, col.width);
  } else if (t == DS_WCHAR) {
    while (bytes + 1 < col.width && (cell[bytes] || cell[bytes + 1])) bytes += 2;
  } else if (int32_t rc = ds_cell_view(ds, 0, c, &p, &bytes)) {
    return rc;
  }
  std::vector<SQLWCHAR> units;
  std::string text;
  if (wide) {
    units.assign(bytes / sizeof(SQLWCHAR), 0);
    if (!units.empty()) memcpy(units.data(), p, units.size() * sizeof(SQLWCHAR));
  } else {
    text.assign(static_cast<const char *>(p), bytes);
  }
  if (wide && !wide_back) {
    units.push_back(0);
    char *utf8 = wide_to_utf8_ndup(units.data(), int(units.size() - 1));
    if (!utf8) return E_NO_MEMORY;
    text.assign(utf8, units.size() > 1 ? strlen(utf8) : 0);
    free(utf8);
  } else if (!wide && wide_back && unicode_client) {
    SQLWCHAR *w = ansi_to_wide_ndup(text.data(), int(text.size()));
    if (!w) return E_NO_MEMORY;
    units.assign(w, w + wide_len(w));
    free(w);
  }
  int32_t rc = ds_drop_column(ds, c);
  if (rc) return rc;
  if (wide_back && (wide || unicode_client))
    return long_cell(ds, c, DS_LONGWCHAR, units.data(), units.size() * sizeof(SQLWCHAR));
  return long_cell(ds, c, DS_LONGCHAR, text.data(), text.size());
}

// The key of row l of the values as it is stored: a key column the server
// generates (AUTO_INCREMENT) by the insert id the server reported for the
// row (the value it stored there, generated or given), any other by the
// value the application gave (its text as read back) where the table keeps
// the values given for its keys (`kept`). *mask tells which key columns
// took the insert id. *out stays null when a key column has neither:
// nothing names the row.
int32_t row_key(const ScsCursorCtx *x, const Dataset *values, int32_t l,
                const std::vector<KeySource> &src, uint64_t id, bool kept, Dataset **out,
                uint32_t *mask) {
  *out = nullptr;
  *mask = 0;
  std::vector<uint16_t> given;
  for (size_t j = 0; j < src.size(); j++) {
    if (src[j].generated && id != 0 && j < 32)
      *mask |= 1u << j;
    else if (kept && src[j].cell >= 0 && values->column[src[j].cell].indicators[l] == 0)
      given.push_back(uint16_t(src[j].cell));
    else
      return 0;
  }
  Dataset *key = nullptr;
  int32_t rc = given.empty() ? one_row(&key) : KS_CellsToParams(values, l, given, &key);
  for (size_t j = 0; rc == 0 && j < src.size(); j++) {
    if (*mask & (1u << j)) {
      char text[24];
      const int len = src[j].unsigned_
                          ? snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(id))
                          : snprintf(text, sizeof text, "%lld", static_cast<long long>(id));
      rc = long_cell(key, uint16_t(j), DS_LONGCHAR, text, size_t(len));
    } else {
      rc = text_as_sent(key, uint16_t(j), src[j].wide, x->unicode_client != 0);
    }
  }
  if (rc) {
    ds_free(&key);
    return rc;
  }
  *out = key;
  return 0;
}

// A name in a string literal of generated SQL, in quotes; false for a name
// whose backslash reads one way or another as the server's sql_mode has it
// (its table is then not known).
bool quoted_name(const std::string &name, std::string *out) {
  if (name.empty() || name.find('\\') != std::string::npos) return false;
  *out = "'";
  for (char c : name) *out += c == '\'' ? std::string("''") : std::string(1, c);
  *out += "'";
  return true;
}

// Whether the rows SQL_ADD adds to the cursor's table hold at their keys
// the key values the INSERT gave them: asked of the server once per result
// (at its first add that names its rows).
// Not so (false) for a table with a trigger that runs before an insert
// (it may set any value of the row, its key among them), for a key column
// the server computes (a generated column takes no value given), for a
// view (the table under it may have such triggers) and for a table the
// server does not answer about: its added rows are named only by the
// insert id the server reports for an AUTO_INCREMENT key.
bool keys_kept(ScsRequest *scs) {
  ScsCursorCtx *x = scs->cursor;
  ScsAddedRows *rec = x->added;
  if (rec->keys_kept >= 0) return rec->keys_kept != 0;
  rec->keys_kept = 0;
  if (!x->ksd || !x->ksd->engine[0] || !x->tables || x->tables->count == 0) return false;
  const SCR_TABLEREF *t = static_cast<const SCR_TABLEREF *>(DA_At(x->tables, 0));
  std::string db = "DATABASE()", table;
  const std::string named_db = KS_DatabaseOf(t, x->quote);
  if ((!named_db.empty() && !quoted_name(named_db, &db)) ||
      !quoted_name(KS_UnquoteIdent(t->table, x->quote), &table))
    return false;
  std::string keys;
  for (uint16_t j = 0; j < KS_KeyCount(x); j++) {
    std::string name;
    if (!quoted_name(KS_UnquoteIdent(KS_KeyColumn(x, j)->column, x->quote), &name)) return false;
    keys += (j ? ", " : "") + name;
  }
  if (keys.empty()) return false;
  const std::string sql =
      "SELECT CONCAT((SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA "
      "= " +
      db + " AND EVENT_OBJECT_TABLE = " + table +
      " AND ACTION_TIMING = 'BEFORE' AND EVENT_MANIPULATION = 'INSERT') + (SELECT COUNT(*) FROM "
      "information_schema.COLUMNS WHERE TABLE_SCHEMA = " +
      db + " AND TABLE_NAME = " + table + " AND COLUMN_NAME IN (" + keys +
      ") AND (EXTRA LIKE '%GENERATED%' OR EXTRA LIKE '%VIRTUAL%' OR EXTRA LIKE '%PERSISTENT%' OR "
      "EXTRA LIKE '%STORED%')))";
  // One statement on the connection's request for the library's own
  // questions; a question the server does not answer names by insert id.
  const DRV_Handle control = scs_p_ControlRequest(scs->agent_conn);
  if (!control) return false;
  Dataset rows{};
  std::string count;
  int32_t rc =
      scs_call(&DRV_OpTable::DRV_ExecDirect, control, sql.c_str(), static_cast<Dataset *>(nullptr),
               uint16_t(0), static_cast<const DRV_ParamInfo *>(nullptr));
  if (rc == 0) {
    rc = scs_call(&DRV_OpTable::DRV_FetchBlock, control, uint16_t(1), &rows);
    scs_call(&DRV_OpTable::DRV_CloseCursor, control);
  }
  const bool none = rc == 0 && rows.rows == 1 && KS_CellText(&rows, 0, 0, &count) && count == "0";
  ds_release(&rows);
  scs_clear_errors(control);
  rec->keys_kept = none ? 1 : 0;
  return none;
}

// The rows of `got` at the places found (place[j] >= 0), in order.
int32_t rows_found(Dataset *got, const std::vector<int32_t> &place, Dataset **out) {
  int32_t m = 0;
  for (int32_t p : place) m += p >= 0 ? 1 : 0;
  int32_t rc = ds_reshape(out, got, m);
  if (rc) return rc;
  (*out)->rows = 0;
  for (size_t j = 0, at = 0; rc == 0 && j < place.size(); j++)
    if (place[j] >= 0) rc = ds_put_row(*out, got, int32_t(at++), place[j], 0);
  return rc;
}

// Keeps the first `keep` columns of ds (front) or its last `keep` (back).
int32_t keep_columns(Dataset *ds, uint16_t keep, bool front) {
  int32_t rc = 0;
  while (rc == 0 && ds->columns > keep)
    rc = ds_drop_column(ds, front ? uint16_t(ds->columns - 1) : uint16_t(0));
  return rc;
}

bool int_cell(uint32_t t) {
  return t == DS_TINYINT || t == DS_UTINYINT || t == DS_SMALLINT || t == DS_USMALLINT ||
         t == DS_INTEGER || t == DS_UINTEGER;
}

// A number cell as the text a result read as text holds it (a float or
// double as the shortest decimal that reads back as it).
bool number_text(const DsColumn &c, int32_t r, std::string *out) {
  const char *cell = ds_cell(&c, r);
  char text[64];
  std::to_chars_result res{};
  if (int_cell(c.type)) {
    int64_t v = 0;
    ds_int_get(c.type, cell, &v);
    res = std::to_chars(text, text + sizeof text, v);
  } else if (c.type == DS_REAL) {
    float f;
    memcpy(&f, cell, sizeof f);
    res = std::to_chars(text, text + sizeof text, f);
  } else if (c.type == DS_DOUBLE) {
    double d;
    memcpy(&d, cell, sizeof d);
    res = std::to_chars(text, text + sizeof text, d);
  } else {
    return false;
  }
  if (res.ec != std::errc()) return false;
  out->assign(text, res.ptr);
  return true;
}

// The number text spells, whole, as a T.
template <typename T>
bool parse_whole(const char *p, const char *end, T *v) {
  const std::from_chars_result res = std::from_chars(p, end, *v);
  return res.ec == std::errc() && res.ptr == end;
}

// A T of v into the cell, when T holds v.
template <typename T>
bool put_int(int64_t v, char *cell) {
  if (v < int64_t(std::numeric_limits<T>::min()) || v > int64_t(std::numeric_limits<T>::max()))
    return false;
  const T x = T(v);
  memcpy(cell, &x, sizeof x);
  return true;
}

template <typename T>
bool put_real(const char *p, const char *end, char *cell) {
  T v = 0;
  if (!parse_whole(p, end, &v)) return false;
  memcpy(cell, &v, sizeof v);
  return true;
}

// The number text spells, whole, into a cell of type t; false when it
// spells none, or one the type does not hold.
bool text_number(const char *p, size_t n, uint32_t t, char *cell) {
  const char *end = p + n;
  if (t == DS_REAL) return put_real<float>(p, end, cell);
  if (t == DS_DOUBLE) return put_real<double>(p, end, cell);
  int64_t v = 0;
  if (!int_cell(t) || !parse_whole(p, end, &v)) return false;
  switch (t) {
    case DS_TINYINT: return put_int<int8_t>(v, cell);
    case DS_UTINYINT: return put_int<uint8_t>(v, cell);
    case DS_SMALLINT: return put_int<int16_t>(v, cell);
    case DS_USMALLINT: return put_int<uint16_t>(v, cell);
    case DS_INTEGER: return put_int<int32_t>(v, cell);
    default: return put_int<uint32_t>(v, cell);
  }
}

// Cell r of `from` into cell r of `to`, of the same shape or the other
// form of a number (its text as a result read as text holds it, or the
// number that text spells): false when it is neither.
bool copy_cell(const DsColumn &from, DsColumn &to, int32_t r) {
  to.indicators[r] = from.indicators[r];
  if (from.indicators[r] != 0) return true;
  const char *src = ds_cell(&from, r);
  char *dst = ds_cell(&to, r);
  if (from.type == to.type && from.width == to.width) {
    if (!ds_is_long(from.type)) {
      memcpy(dst, src, to.width);
      return true;
    }
    const DsLongCell v = ds_long_get(src);
    const size_t n = v.value ? ds_long_bytes(from.type, v.length) : 0;
    void *block = v.value ? ds_long_alloc(n ? n : 1) : nullptr;
    if (v.value && !block) return false;
    if (n) memcpy(block, v.value, n);
    ds_long_set(dst, v.length, block);
    return true;
  }
  if (to.type == DS_LONGCHAR) {
    std::string text;
    if (!number_text(from, r, &text)) return false;
    void *block = ds_long_alloc(text.size() + 1);
    if (!block) return false;
    memcpy(block, text.data(), text.size());
    ds_long_set(dst, int32_t(text.size()), block);
    return true;
  }
  if (from.type != DS_LONGCHAR) return false;
  const DsLongCell v = ds_long_get(src);
  return v.value && text_number(static_cast<const char *>(v.value),
                                ds_long_bytes(DS_LONGCHAR, v.length), to.type, dst);
}

// The rows in the shape of `model`, column by column (copy_cell); *fits
// false when a cell takes neither (the rows then stay as they are).
int32_t conform(Dataset **rows, const Dataset *model, bool *fits) {
  *fits = false;
  Dataset *in = *rows;
  if (in->columns != model->columns) return 0;
  if (same_shape(in, model)) {
    *fits = true;
    return 0;
  }
  Dataset *out = nullptr;
  if (int32_t rc = ds_reshape(&out, model, in->rows)) return rc;
  out->rows = in->rows;
  bool ok = true;
  for (uint16_t c = 0; ok && c < in->columns; c++)
    for (int32_t r = 0; ok && r < in->rows; r++) ok = copy_cell(in->column[c], out->column[c], r);
  if (!ok) {
    ds_free(&out);
    return 0;
  }
  ds_free(rows);
  *rows = out;
  *fits = true;
  return 0;
}

// Rows read back in the form the cursor holds its own: a keyset's key
// rows, a static cursor's cached rows (a number read in binary form is
// held as text when the cursor read its rows as text, and the other way
// round). *fits false for rows that cannot stand beside them.
int32_t fit_cursor(ScsRequest *scs, Dataset **rows, bool *fits) {
  ScsCursorCtx *x = scs->cursor;
  *fits = true;
  if (keyset_driven(scs)) {
    const Dataset *model = x->ksd ? x->ksd->keys : nullptr;
    return model && model->columns > 0 ? conform(rows, model, fits) : 0;
  }
  if (scs->row_count < 1 || !x->ssd) return 0;
  Dataset *one = nullptr;
  int32_t rc = SS_GetRows(x->ssd, 0, 1, &one);
  if (rc == 0 && one) rc = conform(rows, one, fits);
  ds_free(&one);
  return rc;
}

// What the look-up read of the rows it named, each in the order named.
struct ReadBack {
  Dataset *keys = nullptr;  // their keys
  Dataset *rows = nullptr;  // the rows as the cursor's statement selects them
  Dataset *vals = nullptr;  // their compared values (keys behind), under values concurrency
  ~ReadBack() {
    ds_free(&keys);
    ds_free(&rows);
    ds_free(&vals);
  }
};

// Reads back the rows of one pattern of keys (`keys`, row i the key of
// values row rows[i]) in one look-up, on the record's request and
// prepared there once for the cursor: the cursor's own select list, under
// concurrency by values the compared values, and the keys. A row found at
// its key is the row added: the key is the one the server stored it at
// (keys_kept, the insert id), and the look-up places a row only where the
// key read back is the key sought. *named receives the values rows named,
// *out what was read of them.
int32_t read_back(ScsRequest *scs, Dataset *keys, const std::vector<int32_t> &rows,
                  std::vector<int32_t> *named, ReadBack *out) {
  ScsCursorCtx *x = scs->cursor;
  const uint16_t k = KS_KeyCount(x);
  const uint16_t m = scs->concurrency == SQL_CONCUR_VALUES ? scs_p_ComparedWidth(x) : 0;
  Dataset got{};
  std::vector<int32_t> place;
  int32_t found = 0;
  int32_t rc = scs_p_ReadRowsBack(scs, keys, 0, keys->rows, &got, &place, &found);
  if (rc == 0 && got.columns != x->ncols + m + k) found = 0;
  for (size_t j = 0; rc == 0 && found > 0 && j < place.size(); j++)
    if (place[j] >= 0) named->push_back(rows[j]);
  if (rc == 0 && !named->empty()) {
    rc = rows_found(&got, place, &out->keys);
    if (rc == 0) rc = ds_clone(&out->rows, out->keys);
    if (rc == 0 && m > 0) rc = ds_clone(&out->vals, out->keys);
    if (rc == 0) rc = keep_columns(out->keys, k, false);
    if (rc == 0) rc = keep_columns(out->rows, x->ncols, true);
    if (rc == 0 && m > 0) rc = keep_columns(out->vals, uint16_t(m + k), false);
  }
  ds_release(&got);
  return rc;
}

}  // namespace

int32_t scs_p_ReadRowsBack(ScsRequest *scs, const Dataset *keys, int32_t first, int32_t n,
                           Dataset *got, std::vector<int32_t> *place, int32_t *found) {
  ScsCursorCtx *x = scs->cursor;
  ScsAddedRows *rec = record(x);
  *found = 0;
  if (!rec) return E_NO_MEMORY;
  if (!rec->lookup && scs_call(&DRV_OpTable::DRV_AllocStmt, scs->agent_conn, &rec->lookup) != 0) {
    rec->lookup = 0;
    return E_GENERAL;
  }
  const std::string compared =
      scs->concurrency == SQL_CONCUR_VALUES ? scs_p_ComparedList(x) : std::string();
  if (rec->concurrency != scs->concurrency) rec->form = 0;
  rec->concurrency = scs->concurrency;
  KS_Lookup lookup{rec->lookup, &rec->form, &compared};
  lookup.after_own = true;
  lookup.session = &rec->session;
  const int32_t rc = KS_LookupRows(scs, lookup, keys, KS_KeyCount(x), first, n, got, place, found);
  scs_clear_errors(rec->lookup);
  return rc;
}

namespace {

// Appends the rows read back to the record and gives them their
// bookmarks; the cursor remembers them as read (see added_rows.h).
int32_t keep_named(ScsRequest *scs, const std::vector<int32_t> &named, ReadBack &read) {
  Dataset *&keys = read.keys;
  Dataset *&rows = read.rows;
  ScsCursorCtx *x = scs->cursor;
  ScsAddedRows *rec = x->added;
  const bool keyset = keyset_driven(scs);
  bool fits = false;
  int32_t rc = fit_cursor(scs, keyset ? &keys : &rows, &fits);
  if (rc || !fits) return rc;
  Dataset *own = nullptr;
  if ((rc = ds_clone(&own, keyset ? keys : rows)) != 0) return rc;
  const int32_t before = added_count(rec);
  if (!rec->rows) {
    rec->base = result_rows(scs);
    rec->rows = own;
    own = nullptr;
  } else if ((rc = ds_append(rec->rows, own)) != 0) {
    ds_free(&own);
    return rc;
  }
  ds_free(&own);
  const int32_t m = int32_t(named.size());
  std::vector<int32_t> bookmarks(size_t(m), 0);
  for (int32_t i = 0; i < m; i++) {
    bookmarks[size_t(i)] = rec->base + 1 + before + i;
    rec->last[size_t(named[size_t(i)])] = bookmarks[size_t(i)];
    if (keyset) rec->status.push_back(SQL_ROW_SUCCESS);
  }
  // Under concurrency by values what was read is what a change by these
  // bookmarks compares with.
  if (read.vals) {
    std::vector<int32_t> at(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; i++) at[size_t(i)] = i;
    scs_p_RememberValues(scs, bookmarks.data(), read.vals, at);
  }
  if (keyset && scs_p_KeepsVersions(scs) && x->rvc) {
    std::vector<int16_t> st(size_t(m), SQL_ROW_SUCCESS);
    rc = RVC_CheckVersions(scs, keys, 0, rows, st.data(), m);
  }
  return rc;
}

}  // namespace

void scs_p_NameAdds(ScsRequest *scs, bool on) {
  ScsCursorCtx *x = scs_ctx(scs);
  ScsAddedRows *rec = x ? record(x) : nullptr;
  if (!rec) return;
  rec->naming = on;
  rec->last.clear();
}

bool scs_p_NamesAdds(const ScsRequest *scs) {
  const ScsCursorCtx *x = scs ? scs->cursor : nullptr;
  return x && x->added && x->added->naming &&
         (keyset_driven(scs) || scs->cursor_type == SCS_STATIC);
}

void scs_p_NameAddedRows(ScsRequest *scs, const Dataset *values, const uint16_t *columns,
                         uint16_t ncols, const uint16_t *st, int32_t n,
                         const std::vector<uint64_t> &ids, bool read) {
  ScsCursorCtx *x = scs->cursor;
  ScsAddedRows *rec = x->added;
  if (!rec || !values || n < 1 || values->rows < n || int32_t(ids.size()) < n) return;
  rec->last.assign(size_t(n), 0);
  for (int32_t l = 0; l < n; l++)
    if (st[l] == SQL_ROW_NOROW) rec->last[size_t(l)] = -1;
  if (!read) return;
  // The rows' keys, grouped by the columns that took the insert id (rows
  // of one group share the shape of their keys, and one lookup).
  const std::vector<KeySource> src = key_sources(x, columns, ncols);
  struct Group {
    Dataset *keys = nullptr;
    std::vector<int32_t> rows;
  };
  std::map<uint32_t, Group> groups;
  int32_t rc = src.empty() ? E_GENERAL : 0;
  bool any = false;
  for (int32_t l = 0; l < n; l++) any = any || st[l] == SQL_ROW_ADDED;
  const bool given_keys = rc == 0 && any && keys_kept(scs);
  for (int32_t l = 0; rc == 0 && l < n; l++) {
    if (st[l] != SQL_ROW_ADDED) continue;
    Dataset *key = nullptr;
    uint32_t mask = 0;
    if ((rc = row_key(x, values, l, src, ids[size_t(l)], given_keys, &key, &mask)) != 0 || !key)
      continue;
    Group &g = groups[mask];
    const bool kept = !g.keys ? (g.keys = key) != nullptr : ds_append(g.keys, key) == 0;
    if (g.keys != key) ds_free(&key);
    if (kept) g.rows.push_back(l);
  }
  for (auto &entry : groups) {
    Group &g = entry.second;
    std::vector<int32_t> named;
    ReadBack read;
    if (rc == 0) rc = read_back(scs, g.keys, g.rows, &named, &read);
    if (rc == 0 && !named.empty()) rc = keep_named(scs, named, read);
    ds_free(&g.keys);
  }
  // Reading back answers nothing of the call: its messages go.
  if (rec->lookup) scs_clear_errors(rec->lookup);
  scs_clear_errors(x->aux1);
  scs_clear_errors(x->aux2);
}

void scs_p_AddedBookmarks(ScsRequest *scs, DRV_AddedBookmarks *out) {
  const ScsCursorCtx *x = scs_ctx(scs);
  const ScsAddedRows *rec = x ? x->added : nullptr;
  *out = DRV_AddedBookmarks{};
  if (!rec) return;
  if (added_count(rec) > 0) out->last = rec->base + added_count(rec);
  if (rec->last.empty()) return;
  out->bookmarks = rec->last.data();
  out->count = int32_t(rec->last.size());
}

void scs_p_ForgetAddedRows(ScsCursorCtx *x, AddedForget what) {
  ScsAddedRows *rec = x ? x->added : nullptr;
  if (!rec) return;
  ds_free(&rec->rows);
  rec->base = 0;
  rec->status.clear();
  rec->last.clear();
  rec->naming = false;
  // The next result's table is asked again.
  rec->keys_kept = -1;
  if (what == AddedForget::kRows) return;
  // Another statement's look-up is another text.
  rec->form = 0;
  if (what == AddedForget::kStatement) return;
  if (rec->lookup) scs_call(&DRV_OpTable::DRV_FreeStmt, rec->lookup);
  delete rec;
  x->added = nullptr;
}

bool scs_p_NamesAddedRow(const ScsRequest *scs, int32_t b) { return index_of(scs, b) >= 0; }

int16_t *scs_p_AddedStatus(ScsRequest *scs, int32_t b) {
  const int32_t j = index_of(scs, b);
  ScsAddedRows *rec = scs->cursor->added;
  return j >= 0 && size_t(j) < rec->status.size() ? &rec->status[size_t(j)] : nullptr;
}

int32_t scs_p_AddedRow(ScsRequest *scs, int32_t b, Dataset **out, int32_t at, int32_t rows) {
  const int32_t j = index_of(scs, b);
  if (j < 0) return E_BAD_BOOKMARK;
  Dataset *from = scs->cursor->added->rows;
  if (!*out) {
    if (int32_t rc = ds_reshape(out, from, rows)) return rc;
    (*out)->rows = 0;
  }
  return at < 0 ? 0 : ds_put_row(*out, from, at, j, 0);
}

int32_t scs_p_FetchAdded(ScsRequest *scs, RowBlock *rb, int32_t start) {
  const int32_t first = index_of(scs, start);
  if (first < 0) return E_AFTER_END;
  ScsCursorCtx *x = scs->cursor;
  ScsAddedRows *rec = x->added;
  const int32_t left = added_count(rec) - first;
  const int32_t n = left < rb->n ? left : rb->n;
  int32_t rc = 0;
  if (keyset_driven(scs)) {
    int32_t found = 0;
    rc = KS_ReadRowsByKeys(scs, rec->rows, KS_KeyCount(x), first, n, rb, &found);
    // As a keyset's rows: a row gone since stays so.
    for (int32_t j = 0; rc == 0 && j < n; j++) {
      int16_t &status = rec->status[size_t(first + j)];
      if (rb->status[j] == SQL_ROW_DELETED)
        status = SQL_ROW_DELETED;
      else if (status == SQL_ROW_ERROR)
        status = SQL_ROW_SUCCESS;
      rb->status[j] = status;
    }
  } else {
    rc = ds_reshape(&rb->rows, rec->rows, n);
    if (rc == 0) rb->rows->rows = 0;
    for (int32_t j = 0; rc == 0 && j < n; j++) {
      rc = ds_put_row(rb->rows, rec->rows, j, first + j, 0);
      rb->status[j] = SQL_ROW_SUCCESS;
    }
  }
  if (rc) return rc;
  scs->first_row = start;
  return 0;
}

bool scs_p_AddedRowsetKeys(ScsRequest *scs, int32_t rows, ScsRowsetKeys *out) {
  if (!keyset_driven(scs)) return false;
  const int32_t first = index_of(scs, scs->first_row);
  if (first < 0) return false;
  ScsAddedRows *rec = scs->cursor->added;
  const int32_t left = added_count(rec) - first;
  *out = ScsRowsetKeys{rec->rows, first, left < rows ? left : rows, rec->status.data() + first};
  return out->n > 0;
}
