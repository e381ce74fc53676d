// Concurrency by values (see conc_values.h): which columns a change
// compares, how each is compared, and the values the cursor holds its rows
// to.
#include "scrs/conc_values.h"

#include <strings.h>

#include <array>
#include <unordered_map>
#include <vector>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "scrs/row_guard.h"
#include "scrs/row_versions.h"
#include "scrs/rowset_keys.h"
#include "scrs/select_desc.h"
#include "util/colattr.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/md5.h"
#include "util/utalloc.h"
#include "util/utf.h"

namespace {

// Compared column i.
const SCR_COLDESC *compared(const ScsCursorCtx *x, uint32_t i) {
  return static_cast<const SCR_COLDESC *>(DA_At(x->tblcols, i));
}

// How the value of a compared column is compared. The values read for
// the comparison hold, per compared column, the item the application's
// rows are held to (what it was shown: the value as the connection's
// character set holds it), and for some columns a second item that the
// change's condition compares, read in the column's own character set: a
// statement that changes rows may not convert the column's text to the
// connection's set (under a strict sql_mode a character that set cannot
// hold fails the statement, where a query reads it as '?').
enum class Compare : uint8_t {
  kValue,       // as the server compares the column's values: numbers, dates
                // and times, binary strings (byte for byte already)
  kText,        // text byte for byte: the column's collation takes letter
                // case, accents and trailing blanks as equal; the condition
                // compares its bytes (HEX)
  kSingle,      // a single-precision number: exactly where it was read in
                // binary form, else as the server writes it as text (its
                // six digits name no single value)
  kLongText,    // a long text by the digest the server computes of it (MD5,
                // read in place of the value): of its text as the
                // connection's set holds it (held to what was shown), and
                // of its bytes (the condition)
  kLongBinary,  // a long binary value by the digest of its bytes
  kBits,        // BIT(n > 1): the number its bytes spell
};

Compare compare_of(const SCR_COLDESC *c) {
  if (c->bits) return Compare::kBits;
  switch (c->sqltype) {
    case SQL_REAL: return Compare::kSingle;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR: return Compare::kLongText;
    case SQL_LONGVARBINARY: return Compare::kLongBinary;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR: return Compare::kText;
    default: return Compare::kValue;
  }
}

// Whether the condition of compared column c compares an item of its own.
bool own_condition_item(const SCR_COLDESC *c) {
  const Compare k = compare_of(c);
  return k == Compare::kText || k == Compare::kLongText;
}

// What the values read select for compared column c to hold the rows to
// what the application was shown: its value, or for a long one the digest
// of it (32 lower-case hexadecimal digits), which keeps the values read
// small; a text digested as the connection's character set holds it
// (converted to CHAR), the form the application was shown it in. (The list
// goes through the analyser, which reads CONVERT(x, CHAR) as a function
// call; CAST(x AS CHAR) is no expression of its grammar.)
std::string shown_item(const SCR_COLDESC *c, char quote) {
  const std::string name = KS_QuoteIdent(c->column, quote);
  switch (compare_of(c)) {
    case Compare::kLongText: return "MD5(CONVERT(" + name + ", CHAR))";
    case Compare::kLongBinary: return "MD5(" + name + ")";
    default: return name;
  }
}

// The item the condition of compared column c compares, for a column that
// has one of its own: the bytes of a text (HEX), the digest of a long
// text's bytes.
std::string condition_item(const SCR_COLDESC *c, char quote) {
  const std::string name = KS_QuoteIdent(c->column, quote);
  return compare_of(c) == Compare::kText ? "HEX(" + name + ")" : "MD5(" + name + ")";
}

// The column of the values read that the condition of compared column i
// compares: its own item, or for a column that has one of its own the
// item read behind the shown ones.
uint16_t condition_column(const ScsCursorCtx *x, uint32_t i) {
  if (!own_condition_item(compared(x, i))) return uint16_t(i);
  uint32_t at = x->tblcols->count;
  for (uint32_t j = 0; j < i; j++)
    if (own_condition_item(compared(x, j))) at++;
  return uint16_t(at);
}

// The select list of the values read: the shown items of the compared
// columns, then the condition items of those that have one.
std::string values_list(const ScsCursorCtx *x) {
  std::string list;
  for (uint32_t i = 0; i < x->tblcols->count; i++)
    list += (i ? ", " : "") + shown_item(compared(x, i), x->quote);
  for (uint32_t i = 0; i < x->tblcols->count; i++)
    if (own_condition_item(compared(x, i))) list += ", " + condition_item(compared(x, i), x->quote);
  return list;
}

// Whether cells of the type hold a number in binary form (read from
// binary rows), rather than its text.
bool binary_number(uint32_t type) { return type == DS_REAL || type == DS_DOUBLE; }

// The condition that compared column c holds the value read in a cell of
// type `read` (not NULL), and the description of its parameter.
std::string condition_of(const SCR_COLDESC *c, uint32_t read, char quote, DRV_ParamInfo *info) {
  const std::string name = KS_QuoteIdent(c->column, quote);
  *info = scs_param_info(c->sqltype, c->colsize, c->digits);
  switch (compare_of(c)) {
    case Compare::kBits:
      // The bytes of a BIT(n > 1) value, read as they are sent, are compared
      // as the number they spell: the server never matches a BIT column with
      // a string of bytes.
      return name + " = CAST(CONV(HEX(?), 16, 10) AS UNSIGNED)";
    case Compare::kText:
      *info = scs_param_info(SQL_VARCHAR,
                             c->colsize > 0 && c->colsize < 0x10000000 ? 8 * c->colsize : 0, 0);
      return condition_item(c, quote) + " = ?";
    case Compare::kLongText:
    case Compare::kLongBinary:
      *info = scs_param_info(SQL_VARCHAR, 32, 0);
      return "MD5(" + name + ") = ?";
    case Compare::kSingle:
      if (binary_number(read)) {
        // The value read, widened to a double (exactly): the server
        // compares a single-precision column with any number as a double,
        // whether the number travels in binary form or as text (the
        // shortest text of a double names it alone).
        *info = scs_param_info(SQL_DOUBLE, 15, 0);
        return name + " = ?";
      }
      // Read as text: the server's text of the stored value (no character
      // of it is outside any character set).
      *info = scs_param_info(SQL_VARCHAR, 24, 0);
      return "CAST(" + name + " AS CHAR) = ?";
    case Compare::kValue: break;
  }
  return name + " = ?";
}

// The cells of a single-precision number in the parameters become doubles
// of the same value (see condition_item).
int32_t widen_singles(Dataset *params) {
  for (uint16_t k = 0; params && k < params->columns; k++) {
    DsColumn &pc = params->column[k];
    if (pc.type != DS_REAL) continue;
    float f = 0;
    memcpy(&f, pc.data, sizeof f);
    const int16_t ind = pc.indicators[0];
    ds_col_free(&pc, 1);
    pc.type = DS_DOUBLE;
    pc.width = sizeof(double);
    if (int32_t rc = ds_col_alloc(&pc, 1)) return rc;
    const double d = f;
    memcpy(pc.data, &d, sizeof d);
    pc.indicators[0] = ind;
  }
  return 0;
}

bool wide_type(uint32_t type) {
  return type == DS_WCHAR || type == DS_WCHARZ || type == DS_LONGWCHAR || type == DS_WVARCHAR4;
}

// The bytes of a text or binary cell (not NULL) as the server sent them: a
// wide cell (the Unicode library's text) as UTF-8, the connection's
// character set there.
std::string cell_bytes(const Dataset *ds, int32_t row, uint16_t col) {
  const void *p = nullptr;
  size_t n = 0;
  std::string out;
  if (ds_cell_view(ds, row, col, &p, &n) != 0 || !p || n == 0) return out;
  if (!wide_type(ds->column[col].type)) return std::string(static_cast<const char *>(p), n);
  std::vector<SQLWCHAR> units(n / 2);
  memcpy(units.data(), p, units.size() * sizeof(SQLWCHAR));
  if (!utf_convert_runs(units.data(), units.size(), wide_to_utf8_ndup, out)) out.clear();
  return out;
}

// The digest of bytes as MD5() gives it: 32 lower-case hexadecimal digits.
std::string md5_text(const std::string &bytes) {
  Md5Context ctx;
  md5_init(&ctx);
  constexpr size_t kPiece = size_t(1) << 30;
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    const size_t n = bytes.size() - at < kPiece ? bytes.size() - at : kPiece;
    md5_update(&ctx, bytes.data() + at, uint32_t(n));
  }
  unsigned char d[16];
  md5_final(d, &ctx);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : d) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

// A number as the server writes a single-precision value as text, six
// significant digits (the value of that text).
double six_digits(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.5e", v);
  return strtod(buf, nullptr);
}

// The value of a number cell (not NULL) in binary form or as text.
double number_of(const Dataset *ds, int32_t row, uint16_t col) {
  const DsColumn &c = ds->column[col];
  double d = 0;
  if (ds_real_get(c.type, ds_cell(&c, row), &d)) return d;
  return strtod(cell_bytes(ds, row, col).c_str(), nullptr);
}

// Whether cell (j, sc) of `shown`, a value the application was shown, and
// cell (r, rc) of `vals`, the value of compared column c read for it, are
// one value.
bool same_shown(const SCR_COLDESC *c, const Dataset *shown, int32_t j, uint16_t sc,
                const Dataset *vals, int32_t r, uint16_t rc) {
  if (j < 0 || j >= shown->rows || sc >= shown->columns || r < 0 || r >= vals->rows ||
      rc >= vals->columns)
    return false;
  const bool shown_null = shown->column[sc].indicators[j] != 0;
  const bool read_null = vals->column[rc].indicators[r] != 0;
  if (shown_null || read_null) return shown_null == read_null;
  switch (compare_of(c)) {
    case Compare::kLongText:
    case Compare::kLongBinary: {
      // The digest read against the digest of what was shown.
      std::string read = cell_bytes(vals, r, rc);
      for (char &ch : read) ch = char(tolower(static_cast<unsigned char>(ch)));
      return read == md5_text(cell_bytes(shown, j, sc));
    }
    case Compare::kSingle:
      // The one as text (six digits), the other in binary form: the same
      // when the binary value has that text.
      if (binary_number(shown->column[sc].type) != binary_number(vals->column[rc].type))
        return six_digits(number_of(shown, j, sc)) == six_digits(number_of(vals, r, rc));
      break;
    default: break;
  }
  return KS_SameValues(shown, j, &sc, vals, r, &rc, 1);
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
    const SCR_COLDESC *col = compared(x, i);
    if (c.vals->column[i].indicators[r] != 0) {
      *cond += " AND " + KS_QuoteIdent(col->column, x->quote) + " IS NULL";
      continue;
    }
    const uint16_t at = condition_column(x, i);
    if (at >= c.vals->columns) return E_ROW_ERROR;
    DRV_ParamInfo p{};
    *cond += " AND " + condition_of(col, c.vals->column[at].type, x->quote, &p);
    cols.push_back(at);
    info->push_back(p);
  }
  int32_t rc = KS_CellsToParams(c.vals, r, cols, params);
  if (rc == 0) rc = widen_singles(*params);
  if (rc) ds_free(params);
  return rc;
}

int32_t scs_p_OptConcColumns(ScsRequest *scs) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !x->table_cols) return E_GENERAL;
  DA_Free(&x->tblcols, nullptr);
  x->tblcols = DA_Create(sizeof(SCR_COLDESC));
  if (!x->tblcols) return E_NO_MEMORY;
  // With column-description mode KOR_COLDESC_SELECTED the columns the
  // statement selects are compared, each by its base column; else every
  // column of the table, of every type (a change writes back every column
  // the application bound: one another user changed meanwhile must not be
  // overwritten). A select column the table columns do not type (an
  // expression) is not compared.
  const bool selected = scs->coldesc_mode == KOR_COLDESC_SELECTED && x->selcols;
  const uint32_t n = selected ? x->selcols->count : x->table_cols->count;
  for (uint32_t i = 0; i < n; i++) {
    const SCR_COLDESC *c = selected ? SCS_BaseColumn(scs, int(i + 1))
                                    : static_cast<const SCR_COLDESC *>(DA_At(x->table_cols, i));
    if (!c || !c->column[0] || c->sqltype == 0) continue;
    // Key columns are compared by the key condition already, by value;
    // a text key is compared byte for byte here too (the key condition
    // takes a change of letter case or trailing blanks for the same key).
    bool key = false;
    for (uint32_t j = 0; j < KS_KeyCount(x) && !key; j++)
      key = scs_p_SameColumn(KS_KeyColumn(x, j)->column, c->column, x->quote);
    if (key && compare_of(c) != Compare::kText) continue;
    if (!DA_Append(x->tblcols, c)) return E_NO_MEMORY;
  }
  return 0;
}

void scs_p_FreeOptConcVals(ScsCursorCtx *x) {
  if (!x) return;
  ds_free(&x->conc_vals);
  ds_free(&x->conc_shown);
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
  // Rows of the result were fetched while bookmarks were off, their values
  // never read (pending, see scs_p_SettleValues): one of them that has no
  // entry cannot be told from a row changed since.
  bool unread = false;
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

// Whether the cursor's changes compare values: concurrency by values, with
// a column to compare (else the key alone names a row).
bool compares_values(const ScsRequest *s) {
  const ScsCursorCtx *x = s->cursor;
  return s->concurrency == SQL_CONCUR_VALUES && x && x->tblcols && x->tblcols->count > 0;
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

// Whether row j of `shown` shows the values of row r of vals (see
// same_shown: text and binary forms of one value are the same, a long value
// matches its digest).
bool shows(const ScsCursorCtx *x, const ShownColumns &c, const Dataset *shown, int32_t j,
           const Dataset *vals, int32_t r) {
  for (size_t k = 0; k < c.shown.size(); k++)
    if (!same_shown(compared(x, c.read[k]), shown, j, c.shown[k], vals, r, c.read[k])) return false;
  return true;
}

// A static cursor shows every row as the result held it at execution, not
// as the values read with the rowset: each row of the rowset just fetched
// must hold the values the application last saw, else it changed since and
// is in conflict (its values dropped: a change of it fails). A row shown
// for the first time is compared with `shown` (the rows the fetch gave the
// application) and remembered; a row shown before, with what was
// remembered, which a change through the cursor renews. A row once found
// changed stays so: the cursor never shows it otherwise.
int32_t settle_static_rowset(ScsRequest *scs, const Dataset *shown,
                             const std::vector<int32_t> *which = nullptr) {
  ScsCursorCtx *x = scs->cursor;
  if (scs->first_row < 1 || !x->conc_vals || !x->conc_place || !x->static_cols) return 0;
  const ShownColumns cols = shown_columns(x, shown);
  if (!x->seen_values) x->seen_values = new ScsSeenValues;
  for (size_t k = 0; k < (which ? which->size() : size_t(x->conc_rows)); k++) {
    const int32_t q = which ? (*which)[k] : int32_t(k);
    if (q < 0 || q >= x->conc_rows) continue;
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
      changed = q >= shown->rows || !shows(x, cols, shown, q, x->conc_vals, r);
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
    const bool changed = j < 0 || j >= shown->rows || !shows(x, cols, shown, j, x->conc_vals, r);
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

bool scs_p_SameAsSeen(const ScsCursorCtx *x, int32_t bookmark, bool added, const Dataset *vals,
                      int32_t row) {
  if (!x->seen_values) return true;
  const auto it = x->seen_values->rows.find(bookmark);
  if (it == x->seen_values->rows.end()) return added || !x->seen_values->unread;
  Digest d;
  return !it->second.changed && values_digest(x, vals, row, &d) && d == it->second.digest;
}

std::string scs_p_ComparedList(const ScsCursorCtx *x) {
  return x->tblcols && x->tblcols->count > 0 ? values_list(x) : std::string();
}

uint16_t scs_p_ComparedWidth(const ScsCursorCtx *x) {
  if (!x->tblcols || x->tblcols->count == 0) return 0;
  uint32_t n = x->tblcols->count;
  for (uint32_t i = 0; i < x->tblcols->count; i++)
    if (own_condition_item(compared(x, i))) n++;
  return uint16_t(n);
}

void scs_p_RememberValues(ScsRequest *scs, const int32_t *bookmarks, const Dataset *vals,
                          const std::vector<int32_t> &rows) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || scs->concurrency != SQL_CONCUR_VALUES || !numbered(scs) || !bookmarks || !vals) return;
  for (size_t q = 0; q < rows.size(); q++)
    if (rows[q] >= 0 && rows[q] < vals->rows) remember(x, bookmarks[q], vals, rows[q]);
}

int32_t scs_p_ReadConcValues(ScsRequest *scs, const ScsRowsetKeys &rk, Dataset **got,
                             std::vector<int32_t> *place) {
  ScsCursorCtx *x = scs->cursor;
  if (!x->tblcols || x->tblcols->count == 0) return 0;
  const std::string list = values_list(x);
  *got = static_cast<Dataset *>(ut_calloc(1, sizeof(Dataset)));
  if (!*got) return E_NO_MEMORY;
  int32_t found = 0;
  KS_Lookup lookup{x->aux2, &x->conc_batch, &list};
  lookup.session = &x->conc_session;
  return KS_LookupRows(scs, lookup, rk.keys, KS_KeyCount(x), rk.first, rk.n, *got, place, &found);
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
      const bool changed = shown && (q >= shown->rows || !shows(x, cols, shown, q, now, r));
      remember(x, bookmarks[q], now, r, changed);
    }
  }
  ds_free(&now);
}

namespace {

// Whether the values of the rowset just fetched (`shown`) may wait for a
// change that needs them (see scs_p_GetOptConcColVals): concurrency by
// values, every compared column shown (a column the application is not
// shown is held to what was read with the rowset), and no change by
// bookmark that needs each row's values as it was read (a cursor whose
// rows have numbers, with bookmarks on).
bool values_may_wait(const ScsRequest *scs, const Dataset *shown) {
  const ScsCursorCtx *x = scs->cursor;
  if (!shown || !compares_values(scs) || (numbered(scs) && scs->use_bookmarks != SQL_UB_OFF))
    return false;
  return shown_columns(x, shown).shown.size() == x->tblcols->count;
}

// The rowset's values wait (see values_may_wait): the rows shown are kept,
// every row's values pending.
int32_t values_wait(ScsRequest *scs, int32_t rows, const Dataset *shown) {
  ScsCursorCtx *x = scs->cursor;
  const int32_t n = rows < shown->rows ? rows : shown->rows;
  x->conc_place = static_cast<int32_t *>(ut_calloc(size_t(n > 0 ? n : 0) + 1, sizeof(int32_t)));
  x->conc_vals = static_cast<Dataset *>(ut_calloc(1, sizeof(Dataset)));
  int32_t rc = x->conc_place && x->conc_vals ? ds_init(x->conc_vals, 0) : E_NO_MEMORY;
  if (rc == 0) rc = ds_clone(&x->conc_shown, shown);
  if (rc) {
    scs_p_FreeOptConcVals(x);
    return rc;
  }
  x->conc_rows = n;
  for (int32_t q = 0; q < n; q++) x->conc_place[q] = kScsValuesPending;
  if (numbered(scs)) {
    if (!x->seen_values) x->seen_values = new ScsSeenValues;
    x->seen_values->unread = true;
  }
  return 0;
}

}  // namespace

int32_t scs_p_GetOptConcColVals(ScsRequest *scs, int32_t rows, const Dataset *shown) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x) return E_GENERAL;
  scs_p_FreeOptConcVals(x);
  if (values_may_wait(scs, shown)) return values_wait(scs, rows, shown);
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

namespace {

// The rowset row that shows the row of a bookmark, -1 when none does.
int32_t rowset_row_of(const ScsRequest *scs, int32_t bookmark) {
  const int64_t q = int64_t(bookmark) - scs->first_row;
  return scs->first_row >= 1 && q >= 0 && q < scs->cursor->fetched_rows ? int32_t(q) : -1;
}

// Rowset row q has no values: a change of it is in conflict until it is
// read again.
void drop_values(ScsCursorCtx *x, int32_t q) {
  if (q >= 0 && q < x->conc_rows && x->conc_place) x->conc_place[q] = -1;
}

// Row `row` of `got` (-1: the row is gone) becomes the values of rowset row
// q, its values moved out of `got`.
int32_t take_values(ScsCursorCtx *x, int32_t q, Dataset *got, int32_t row) {
  if (q < 0 || q >= x->fetched_rows) return 0;
  if (!x->conc_vals || !x->conc_place) {
    // None kept before: the other rows have none still.
    scs_p_FreeOptConcVals(x);
    x->conc_place = static_cast<int32_t *>(ut_calloc(size_t(x->fetched_rows) + 1, sizeof(int32_t)));
    x->conc_vals = static_cast<Dataset *>(ut_calloc(1, sizeof(Dataset)));
    if (!x->conc_place || !x->conc_vals || ds_init(x->conc_vals, 0) != 0) {
      scs_p_FreeOptConcVals(x);
      return E_NO_MEMORY;
    }
    x->conc_rows = x->fetched_rows;
    for (int32_t i = 0; i < x->conc_rows; i++) x->conc_place[i] = -1;
  }
  if (row < 0 || q >= x->conc_rows) {
    drop_values(x, q);
    return 0;
  }
  return put_values(x, q, got, row);
}

// Row q of a change (named by bookmark: bookmarks[q]; else a rowset row)
// keeps no values: its next change is in conflict until it is read again,
// by bookmark too.
void forget_row(ScsRequest *scs, const int32_t *bookmarks, int32_t q) {
  ScsCursorCtx *x = scs->cursor;
  const bool values = compares_values(scs);
  const int32_t bookmark = bookmarks ? bookmarks[q] : scs->first_row + q;
  drop_values(x, bookmarks ? rowset_row_of(scs, bookmark) : q);
  if (values && numbered(scs) && bookmark >= 1) {
    if (!x->seen_values) x->seen_values = new ScsSeenValues;
    x->seen_values->rows[bookmark] = {Digest{}, true};
  }
}

}  // namespace

bool scs_p_ComparesValues(const ScsRequest *scs) { return compares_values(scs); }

int32_t scs_p_TakeChangedValues(ScsRequest *scs, const int32_t *bookmarks, int32_t q, Dataset *got,
                                int32_t r) {
  ScsCursorCtx *x = scs->cursor;
  const int32_t bookmark = bookmarks ? bookmarks[q] : scs->first_row + q;
  if (r >= 0 && (bookmarks || numbered(scs))) remember(x, bookmark, got, r);
  return take_values(x, bookmarks ? rowset_row_of(scs, bookmark) : q, got, r);
}

void scs_p_ForgetValues(ScsRequest *scs, const int32_t *bookmarks, int32_t q) {
  forget_row(scs, bookmarks, q);
}

uint16_t scs_p_ConditionColumn(const ScsCursorCtx *x, uint32_t i) { return condition_column(x, i); }

int32_t scs_p_SettleValues(ScsRequest *scs, int32_t q0, int32_t n) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !x->conc_shown || !x->conc_place || !x->conc_vals) return 0;
  bool alone = false;
  const bool all = SCS_StatementsCommitAlone(scs->agent_conn, &alone) && alone;
  std::vector<int32_t> pending;
  for (int32_t q = 0; q < x->conc_rows; q++)
    if (x->conc_place[q] == kScsValuesPending && (all || (q >= q0 && q < q0 + n)))
      pending.push_back(q);
  if (pending.empty()) return 0;
  ScsRowsetKeys rk{};
  if (!scs_p_RowsetKeys(scs, x->fetched_rows, &rk)) return E_CURSOR_STATE;
  // A row without a key row keeps no values: its change is a conflict.
  std::vector<int32_t> keyed;
  for (int32_t q : pending) {
    if (q < rk.n)
      keyed.push_back(q);
    else
      x->conc_place[q] = -1;
  }
  pending.swap(keyed);
  if (pending.empty()) return 0;
  Dataset *keys = nullptr;
  int32_t rc = scs_p_KeysOfRows(rk, pending, &keys);
  Dataset *got = nullptr;
  std::vector<int32_t> place;
  if (rc == 0)
    rc = scs_p_ReadConcValues(scs, {keys, 0, int32_t(pending.size()), nullptr}, &got, &place);
  for (size_t i = 0; rc == 0 && got && i < pending.size(); i++) {
    const int32_t q = pending[i];
    if (i < place.size() && place[i] >= 0)
      rc = put_values(x, q, got, place[i]);
    else
      x->conc_place[q] = -1;
  }
  ds_free(&got);
  ds_free(&keys);
  if (rc) return rc;
  // Held to the rows shown, as the fetch would have held them.
  if (scs->cursor_type == SCS_STATIC) return settle_static_rowset(scs, x->conc_shown, &pending);
  settle_shown_rows(scs, x->conc_shown, 0, &pending);
  return 0;
}
