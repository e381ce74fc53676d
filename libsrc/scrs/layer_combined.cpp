// Operations of the cursor library's table that combine its statement
// operations into one call (direct execution, execution with descriptions,
// allocation with preparation, batches), serve long values piecewise, move
// to further results, and make catalog results static before the agent
// runs them.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "dataxchg/rowblock.h"
#include "scrs/cursor_ctx.h"
#include "scrs/static_cursor.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/paramkind.h"
#include "util/utalloc.h"

namespace {

// Long values above this many bytes are set aside for piecewise reads.
constexpr int32_t kLongAside = 60000;

// Catalog results are read like static ones: a keyset-driven or dynamic
// cursor becomes static and read-only for them.
void make_static(ScsRequest *scs) {
  // The change lasts beyond the call: nothing here puts the old type back, so later statements on
  // the request also see a static, read-only cursor. Other cursor types keep both their type and
  // their concurrency.
  if (scs->cursor_type == SCS_KEYSET || scs->cursor_type == SCS_DYNAMIC) {
    scs->cursor_type = SCS_STATIC;
    scs->concurrency = SQL_CONCUR_READ_ONLY;
  }
}

// The slot is a template argument, so each catalog operation gets a function of its own with the
// signature its table entry needs. The cursor type is settled before the agent runs the operation,
// since what is fetched afterwards goes by it.
template <DRV_FnCatalog DRV_OpTable::*Slot>
int32_t scs_DDCatalog(DRV_Handle req, const CatalogArgs *args) {
  ScsRequest *scs = scs_record(req);
  if (!scs) return E_INVALID_ARG;
  make_static(scs);
  return scs_call(Slot, req, args);
}

// Does the same as scs_DDCatalog, but stands apart because its operation takes a type number in
// place of CatalogArgs.
int32_t scs_GetTypeInfo(DRV_Handle req, int16_t sql_type) {
  ScsRequest *scs = scs_record(req);
  if (!scs) return E_INVALID_ARG;
  make_static(scs);
  return scs_call(&DRV_OpTable::DRV_GetTypeInfo, req, sql_type);
}

// Runs the library's own steps in the order prepare, bind values, describe parameters, execute. A
// step whose argument is null or zero is skipped, so a call without text executes the statement
// the request already has. The first failure is returned and nothing is executed.
int32_t scs_ExecDirect(DRV_Handle req, const char *text, Dataset *params, uint16_t count,
                       const DRV_ParamInfo *info) {
  if (!scs_record(req)) return E_INVALID_ARG;
  int32_t rc;
  if (text && (rc = scs_Prepare(req, text)) != 0) return rc;
  if (params && (rc = scs_SetParams(req, params)) != 0) return rc;
  if (count && (rc = scs_SetParamInfo(req, count, info)) != 0) return rc;
  return scs_Execute(req);
}

int32_t scs_SetParamInfoNamed(DRV_Handle req, uint16_t count, const DRV_NamedParamInfo *info) {
  ScsRequestView r;
  if (!scs_view(req, &r) || !r.scs->cursor) return E_INVALID_ARG;
  // The element size goes along because named descriptions differ in type from the plain ones.
  // They are kept before the agent is asked, so they stay kept even when the agent refuses them.
  scs_p_KeepParamInfo(r.scs->cursor, count, info, sizeof *info);
  return scs_call(&DRV_OpTable::DRV_SetParamInfoNamed, req, count, info);
}

// Differs from scs_ExecDirect in one step: the descriptions go through scs_SetParamInfoNamed.
int32_t scs_ExecDirectNamed(DRV_Handle req, const char *text, Dataset *params, uint16_t count,
                            const DRV_NamedParamInfo *info) {
  if (!scs_record(req)) return E_INVALID_ARG;
  int32_t rc;
  if (text && (rc = scs_Prepare(req, text)) != 0) return rc;
  if (params && (rc = scs_SetParams(req, params)) != 0) return rc;
  if (count && (rc = scs_SetParamInfoNamed(req, count, info)) != 0) return rc;
  return scs_Execute(req);
}

int32_t scs_MoreResults(DRV_Handle req) {
  ScsRequestView r;
  if (!scs_view(req, &r) || !r.scs->cursor) return E_INVALID_ARG;
  ScsRequest *scs = r.scs;
  ScsCursorCtx *x = scs->cursor;
  const int32_t kind = x->sql.type;
  // Keyset-driven and dynamic cursors, and cursors of any type that are not read-only, have one
  // result as far as the caller can see: they end with E_NO_MORE_RESULTS without the agent being
  // asked.
  bool allowed = (scs->cursor_type == SCS_FORWARD_ONLY || scs->cursor_type == SCS_STATIC) &&
                 scs->concurrency == SQL_CONCUR_READ_ONLY;
  // A cached SELECT has no further result; a statement that may bring
  // several kept its result open when it was cached.
  if (allowed && scs->cursor_type == SCS_STATIC && (scs->flags & SCS_F_RESULT_CACHED))
    allowed = kind == SCS_KIND_BRACE || kind == SCS_KIND_OTHER;
  // The old result is given up whether or not another follows: its position, its cached rows and
  // the cached flag go together, since a flag left set would announce rows that SS_Close has
  // dropped.
  SCS_ResetPosition(scs);
  if (x->ssd) SS_Close(x->ssd);
  scs->flags &= uint16_t(~SCS_F_RESULT_CACHED);
  if (!allowed) return E_NO_MORE_RESULTS;
  return scs_call(&DRV_OpTable::DRV_MoreResults, req);
}

// Makes a request, gives it its cursor attributes and prepares the text on it. A failure after the
// allocation frees the request again, so *out is written on success alone.
int32_t scs_AllocPrepare(DRV_Handle conn, const char *text, int32_t concurrency,
                         int32_t cursor_type, DRV_Handle *out) {
  DRV_Handle req = 0;
  int32_t rc = scs_AllocStmt(conn, &req);
  if (rc) return rc;
  // For a forward-only cursor neither attribute is sent, so the concurrency argument has no effect
  // there. Both must be set before the prepare below, which works on the cursor as it is then.
  if (cursor_type != SCS_FORWARD_ONLY) {
    rc = scs_call(&DRV_OpTable::DRV_SetOption, req, DRV_OPT_STMT_ATTR + SQL_CURSOR_TYPE,
                  &cursor_type);
    if (rc == 0)
      rc = scs_call(&DRV_OpTable::DRV_SetOption, req, DRV_OPT_STMT_ATTR + SQL_CONCURRENCY,
                    &concurrency);
    if (rc) {
      scs_FreeStmt(req);
      return rc;
    }
  }
  // The caller never gets the handle of a request whose prepare failed, so its errors would be
  // lost with it. They are moved to the connection's list, emptied first of older ones, and this
  // must happen before scs_FreeStmt.
  if (text && (rc = scs_Prepare(req, text)) != 0) {
    ScsRequestView r;
    if (scs_view(req, &r) && r.conn_errors) {
      r.err->clear(r.conn_errors);
      r.err->move(r.conn_errors, r.errors);
    }
    scs_FreeStmt(req);
    return rc;
  }
  if (out) *out = req;
  return 0;
}

// Forgets which value was being read piecewise. Columns and rows count from 1, so 0 matches no
// cell and the next scs_GetLongData starts its value from the beginning.
void reset_long_data(ScsCursorCtx *x) {
  x->long_col = x->long_row = 0;
  x->long_offset = x->long_remaining = 0;
}

// Shared body of scs_Execute2 and scs_Execute2Ex: prepares, binds and executes as scs_ExecDirect
// does, then describes columns and parameters and reports the row count, all in one call.
int32_t execute2(DRV_Handle req, const char *text, Dataset *params, uint16_t count,
                 const DRV_ParamInfo *info, uint32_t *rowset_size, uint16_t *ncols, ColDesc **cols,
                 uint16_t *nparams, ColDesc **pdescs, uint16_t *nattrs, void **attrs,
                 int32_t *row_count) {
  ScsRequestView r;
  if (!scs_view(req, &r) || !r.scs->cursor) return E_INVALID_ARG;
  int32_t rc;
  // The rowset size goes both ways: when the agent answers that it took another size, the size in
  // force is read back into the caller's variable and the call goes on. A forward-only cursor is
  // not sent one.
  if (r.scs->cursor_type != SCS_FORWARD_ONLY && rowset_size) {
    rc = scs_call(&DRV_OpTable::DRV_SetOption, req, DRV_OPT_STMT_ATTR + SQL_ROWSET_SIZE,
                  rowset_size);
    if (rc == E_OPTION_CHANGED) {
      uint16_t len = 0;
      scs_GetOption(req, DRV_OPT_STMT_ATTR + SQL_ROWSET_SIZE, rowset_size, 4, &len);
    } else if (rc) {
      return rc;
    }
  }
  if (text && (rc = scs_Prepare(req, text)) != 0) return rc;
  if (params && (rc = scs_SetParams(req, params)) != 0) return rc;
  if (count && (rc = scs_SetParamInfo(req, count, info)) != 0) return rc;
  ScsCursorCtx *x = r.scs->cursor;
  // Values set aside from the previous execution must not be served for the new one, so the
  // reading position and the rows kept are dropped before executing.
  reset_long_data(x);
  if (x->long_rows && x->long_rows->columns) ds_release(x->long_rows);
  rc = scs_Execute(req);
  // E_OUT_PARAMS is not treated as a failure: the descriptions and the row count are still
  // delivered, and the code is returned at the end unless a later step fails.
  const bool out_pending = rc == E_OUT_PARAMS;
  if (rc && !out_pending) return rc;
  // The extended description is used when the caller gave room for attributes; scs_Execute2 passes
  // null for both and gets the plain one.
  if (nattrs && attrs)
    rc = scs_DescribeColumnsEx(req, ncols, nattrs, cols, attrs);
  else
    rc = scs_DescribeColumns(req, ncols, cols);
  if (rc) return rc;
  if ((rc = scs_call(&DRV_OpTable::DRV_DescribeParams, req, nparams, pdescs)) != 0) return rc;
  int32_t n = 0;
  uint16_t len = 0;
  // Asked through the library's own scs_GetOption, which knows the counts of scrollable and
  // positioned statements. A refused or negative count is told as 0, so -1 becomes 0.
  if (scs_GetOption(req, DRV_OPT_ROW_COUNT, &n, 4, &len) != 0) n = 0;
  if (row_count) *row_count = n < 0 ? 0 : n;
  return out_pending ? E_OUT_PARAMS : 0;
}

int32_t scs_Execute2(DRV_Handle req, const char *text, Dataset *params, uint16_t count,
                     const DRV_ParamInfo *info, uint32_t *rowset_size, uint16_t *ncols,
                     ColDesc **cols, uint16_t *nparams, ColDesc **pdescs, int32_t *row_count) {
  return execute2(req, text, params, count, info, rowset_size, ncols, cols, nparams, pdescs,
                  nullptr, nullptr, row_count);
}

int32_t scs_Execute2Ex(DRV_Handle req, const char *text, Dataset *params, uint16_t count,
                       const DRV_ParamInfo *info, uint32_t *rowset_size, uint16_t *ncols,
                       ColDesc **cols, uint16_t *nparams, ColDesc **pdescs, uint16_t *nattrs,
                       void **attrs, int32_t *row_count) {
  return execute2(req, text, params, count, info, rowset_size, ncols, cols, nparams, pdescs, nattrs,
                  attrs, row_count);
}

// Learns the result's columns from a block fetched with a count of 0 and turns their types and
// widths into descriptions. The dataset is the caller's and stays filled; *descs stays null when
// there are no columns.
int32_t scs_DescribeColumnTypes(DRV_Handle req, uint16_t *count, ColDesc **descs, Dataset *ds) {
  if (!scs_record(req) || !count || !ds) return E_INVALID_ARG;
  int32_t rc = scs_call(&DRV_OpTable::DRV_FetchBlock, req, 0, ds);
  if (rc) return rc;
  *count = ds->columns;
  if (descs) *descs = nullptr;
  if (ds->columns && descs) {
    ColDesc *d = coldesc_alloc(ds->columns);
    if (!d) return E_NO_MEMORY;
    for (uint16_t i = 0; i < ds->columns; i++) {
      const DsColumn &c = ds->column[i];
      d[i].ds_type = c.type;
      uint32_t size = c.width;
      // Widths are in bytes while sizes of wide text are in characters of two bytes: a DS_WCHAR
      // width of 40 gives 20.
      if (c.type == DS_WCHAR || c.type == DS_WCHARZ) size = c.width / 2;
      // This type has 4 bytes ahead of its text: a width of 44 gives (44 - 4) / 2 = 20. A width
      // under 4 gives 0, as the subtraction would wrap around.
      if (c.type == DS_WVARCHAR4) size = c.width >= 4 ? (c.width - 4) / 2 : 0;
      d[i].ds_size = int32_t(size);
    }
    *descs = d;
  }
  return 0;
}

// Moves long values above 60000 bytes out of the rowset into the record's
// long-data rows, which then serve them piecewise.
int32_t long_data_set_aside(ScsCursorCtx *x, Dataset *rows) {
  if (!rows || rows->rows <= 0) return 0;
  bool any = false;
  // A rowset without a long column needs no second dataset. This return comes before the release
  // below, so the caller must have emptied the old rows itself.
  for (uint16_t c = 0; c < rows->columns; c++) any = any || ds_is_long(rows->column[c].type);
  if (!any) return 0;
  Dataset *aside = x->long_rows;
  ds_release(aside);
  if (ds_init(aside, rows->columns) != 0) return E_NO_MEMORY;
  aside->columns = rows->columns;
  aside->rows_allocated = rows->rows;
  aside->rows = rows->rows;
  for (uint16_t c = 0; c < rows->columns; c++) {
    DsColumn &src = rows->column[c];
    DsColumn &dst = aside->column[c];
    const bool is_long = ds_is_long(src.type);
    dst.type = src.type;
    // Columns that are not long are still present, without cells and with every row marked null.
    // This keeps the column numbers equal to the rowset's, so scs_GetLongData can index by the
    // caller's number and finds no data in them.
    dst.width = is_long ? src.width : 0;
    int rc = is_long ? ds_col_alloc(&dst, rows->rows) : 0;
    if (rc == 0 && !is_long) {
      dst.indicators = static_cast<int16_t *>(ut_malloc(size_t(rows->rows) * sizeof(int16_t)));
      if (!dst.indicators) rc = E_NO_MEMORY;
      for (int32_t r = 0; dst.indicators && r < rows->rows; r++) dst.indicators[r] = DS_NULL_IND;
    }
    if (rc) {
      ds_release(aside);
      return E_NO_MEMORY;
    }
    if (!is_long) continue;
    for (int32_t r = 0; r < rows->rows; r++) {
      char *cell = ds_cell(&src, r);
      DsLongCell v = ds_long_get(cell);
      // Nulls and values of up to 60000 bytes stay in the rowset; one of 60001 bytes moves.
      if (src.indicators[r] != 0 || int64_t(ds_long_bytes(src.type, v.length)) <= kLongAside)
        continue;
      // The pointer moves, not the bytes. The rowset's cell is then emptied, so that the value has
      // one owner and is not released twice, and DS_KEPT_IND tells readers of the rowset that it
      // is held elsewhere.
      ds_long_set(ds_cell(&dst, r), v.length, v.value);
      dst.indicators[r] = 0;
      src.indicators[r] = DS_KEPT_IND;
      ds_long_set(cell, 0, nullptr);
    }
  }
  return 0;
}

int32_t scs_FetchRowsetLong(DRV_Handle req, RowBlock **block, int32_t row, uint32_t *rows,
                            int32_t *row_count, uint16_t orientation) {
  ScsRequestView r;
  if (!scs_view(req, &r) || !r.scs->cursor) return E_INVALID_ARG;
  ScsCursorCtx *x = r.scs->cursor;
  reset_long_data(x);
  // The fetch puts the whole rowset in the block first; long values are taken out of it
  // afterwards.
  int32_t rc = scs_FetchRowsetScroll(req, block, row, rows, row_count, orientation);
  // The first rowset in place of one before it is still a rowset.
  const int32_t warning = rc == E_BEFORE_FIRST_ROWSET ? rc : 0;
  if (rc && !warning) return rc;
  // Made at the first fetch and used again by later ones. It is zeroed, so its column count of 0
  // reads as nothing set aside.
  if (!x->long_rows) {
    x->long_rows = static_cast<Dataset *>(ut_calloc(1, sizeof(Dataset)));
    if (!x->long_rows) return E_NO_MEMORY;
  }
  // Needed here because long_data_set_aside returns early for an empty rowset or one without long
  // columns, which would leave the previous rowset's values readable.
  if (x->long_rows->columns) ds_release(x->long_rows);
  rc = long_data_set_aside(x, block && *block ? (*block)->rows : nullptr);
  return rc ? rc : warning;
}

// The next piece of a value set aside: *piece (malloc'ed, the caller's) of
// *piece_len bytes, of cell type *piece_type; *remaining is the count of
// bytes left before this piece (SQL_NO_TOTAL when none is known).
int32_t scs_GetLongData(DRV_Handle req, uint16_t column, uint16_t row, uint32_t max, void **piece,
                        uint32_t *piece_len, uint32_t *piece_type, int32_t *remaining) {
  ScsRequestView r;
  if (!scs_view(req, &r) || !r.scs->cursor || !piece || !piece_len || !piece_type || !remaining)
    return E_INVALID_ARG;
  // A forward-only cursor's long data comes straight from the agent, not from the rows set aside.
  if (r.scs->cursor_type == SCS_FORWARD_ONLY)
    return scs_call(&DRV_OpTable::DRV_GetData, req, column, row, max, piece, piece_len, piece_type,
                    remaining);
  ScsCursorCtx *x = r.scs->cursor;
  *piece = nullptr;
  *piece_len = 0;
  *remaining = SQL_NO_TOTAL;
  Dataset *aside = x->long_rows;
  if (!aside || aside->columns == 0) return E_NO_DATA_FOUND;
  if (column < 1 || column > aside->columns || row < 1 || int32_t(row) > aside->rows)
    return E_INVALID_ARG;
  DsColumn &c = aside->column[column - 1];
  if (!c.indicators || c.indicators[row - 1] != 0) return E_NO_DATA_FOUND;
  DsLongCell v = ds_long_get(ds_cell(&c, row - 1));
  const int32_t bytes = int32_t(ds_long_bytes(c.type, v.length));
  // One reading position is kept per request. Asking for another column or row starts that value
  // from its beginning, and so does coming back to an earlier one.
  if (column != x->long_col || row != x->long_row) {
    x->long_col = column;
    x->long_row = row;
    x->long_offset = 0;
    x->long_remaining = bytes;
  }
  *remaining = x->long_remaining;
  // A value read to its end gives success with a null piece and 0 remaining; asking again does not
  // start it over.
  if (x->long_remaining == 0) return 0;
  // For wide text max counts characters, so 1000 allows 2000 bytes; 64 bits keep the doubling from
  // overflowing. With max at 65536, a DS_LONGCHAR value of 150000 bytes comes as 65536, 65536 and
  // 18928 bytes, with *remaining at 150000, 84464 and 18928. A max of 0 gives no piece and leaves
  // the position where it was.
  int64_t cap = c.type == DS_LONGWCHAR ? 2 * int64_t(max) : int64_t(max);
  int32_t n = x->long_remaining;
  if (n > cap) n = int32_t(cap);
  if (n <= 0) return 0;
  void *buf = ut_malloc(size_t(n));
  if (!buf) return E_NO_MEMORY;
  memcpy(buf, static_cast<char *>(v.value) + x->long_offset, size_t(n));
  x->long_offset += n;
  x->long_remaining -= n;
  *piece = buf;
  *piece_len = uint32_t(n);
  *piece_type = c.type == DS_LONGCHAR ? DS_CHAR : c.type == DS_LONGWCHAR ? DS_WCHAR : DS_BINARY;
  return 0;
}

// The first token of a text, split at the given separators, compared
// without regard to case.
bool first_token_is(const char *text, const char *separators, const char *word) {
  // A null text matches no word, so callers need not test for it. In the loops the terminator is
  // tested before strchr, which would otherwise find it in the separators too.
  if (!text) return false;
  const char *p = text;
  while (*p && strchr(separators, *p)) p++;
  size_t n = 0;
  while (p[n] && !strchr(separators, p[n])) n++;
  // The lengths must agree as well, or "selection" would pass for "select".
  return n == strlen(word) && strncasecmp(p, word, n) == 0;
}

// The opening parenthesis is a separator here, so "(SELECT 1)" counts as a select.
bool scs_p_IsSelect(const char *text) { return first_token_is(text, " \t\n\r\f(", "select"); }
// Skips the ODBC escape's opening, so in "{?=call p(1)}" the first token is "call".
bool scs_p_IsCall(const char *text) { return first_token_is(text, " {?=\t\n\r\f", "call"); }

int32_t scs_ExecBatch(DRV_Handle req, uint16_t count, const DRV_BatchItem *items, uint16_t *done,
                      int32_t **row_counts) {
  ScsRequestView r;
  if (!scs_view(req, &r)) return E_INVALID_ARG;
  // Room for at least one count, so an empty batch does not ask for zero bytes, where a null
  // answer would look like lack of memory.
  int32_t *counts = static_cast<int32_t *>(ut_calloc(count ? count : 1, sizeof(int32_t)));
  if (!counts) return E_NO_MEMORY;
  int32_t rc = 0;
  uint16_t i = 0;
  for (; i < count; i++) {
    const DRV_BatchItem &it = items[i];
    const char *text = it.sql;
    // An item without text runs the statement prepared last (perhaps by
    // the item before it).
    if (!text && scs_view(req, &r)) text = r.text ? r.text : r.translated;
    // A select is refused before it runs; the items ahead of it have already taken effect and are
    // not undone here.
    if (scs_p_IsSelect(text)) {
      rc = E_ONLY_DDL_DML;
      break;
    }
    const bool call = scs_p_IsCall(text);
    rc = scs_ExecDirect(req, it.sql, it.params, it.info_count, it.info);
    if (rc) break;
    int32_t n = 0;
    uint16_t len = 0;
    // -2 stands for a count that could not be had, and a negative count becomes 0.
    counts[i] = scs_GetOption(req, DRV_OPT_ROW_COUNT, &n, 4, &len) != 0 ? -2 : (n < 0 ? 0 : n);
    if (call) {
      uint16_t ncols = 0;
      ColDesc *d = nullptr;
      // Whether a procedure returns rows shows only after it has run. No columns, or a first
      // column that is a parameter, is accepted; any other result ends the batch, although the
      // call itself has been executed.
      if ((rc = scs_call(&DRV_OpTable::DRV_DescribeColumns, req, &ncols, &d)) != 0) break;
      const bool ok = ncols == 0 || coldesc_param_kind(&d[0]) != PARAM_KIND_NONE;
      coldesc_free(d, ncols);
      if (!ok) {
        rc = E_ONLY_DDL_DML;
        break;
      }
    }
  }
  // On a failure this is the index of the item that stopped the batch, which equals the number of
  // items completed before it. The counts are handed over even then, and the caller owns them.
  if (done) *done = i;
  if (row_counts)
    *row_counts = counts;
  else
    free(counts);
  return rc;
}

}  // namespace

// Puts one operation of the layer into its slot.
static void put_slot(DRV_Layer *layer, const DRV_LayerSlot &slot) {
  // The table is addressed as a row of pointer-sized entries, slot.index being the entry's number.
  // The owned bit must be set with it, to record that the entry is the layer's own.
  memcpy(reinterpret_cast<char *>(&layer->ops) + slot.index * sizeof(void *), &slot.op,
         sizeof(void *));
  layer->owned.set(size_t(slot.index));
}

// Must run after the layer knows the agent's table, because the second list is checked against
// layer->below; SCS_Install calls it right after DRV_LayerInit.
void scs_fill_combined(DRV_Layer *layer) {
  static const DRV_LayerSlot kSlots[] = {
      {&DRV_OpTable::DRV_MoreResults, scs_MoreResults},
      {&DRV_OpTable::DRV_ExecDirect, scs_ExecDirect},
      {&DRV_OpTable::DRV_Execute2, scs_Execute2},
      {&DRV_OpTable::DRV_AllocPrepare, scs_AllocPrepare},
      {&DRV_OpTable::DRV_DescribeColumnTypes, scs_DescribeColumnTypes},
      {&DRV_OpTable::DRV_FetchRowsetLong, scs_FetchRowsetLong},
      {&DRV_OpTable::DRV_GetLongData, scs_GetLongData},
      {&DRV_OpTable::DRV_ExecBatch, scs_ExecBatch},
      {&DRV_OpTable::DRV_Execute2Ex, scs_Execute2Ex},
      {&DRV_OpTable::DRV_ExecDirectNamed, scs_ExecDirectNamed},
      {&DRV_OpTable::DRV_SetParamInfoNamed, scs_SetParamInfoNamed},
  };
  // The extended column descriptions, catalog operations and type
  // information are wrapped only where the agent has them: an empty slot
  // stays empty.
  static const DRV_LayerSlot kCatalog[] = {
      {&DRV_OpTable::DRV_DescribeColumnsEx, scs_DescribeColumnsEx},
      {&DRV_OpTable::DRV_DDColumnPrivileges, scs_DDCatalog<&DRV_OpTable::DRV_DDColumnPrivileges>},
      {&DRV_OpTable::DRV_DDColumns, scs_DDCatalog<&DRV_OpTable::DRV_DDColumns>},
      {&DRV_OpTable::DRV_DDForeignKeys, scs_DDCatalog<&DRV_OpTable::DRV_DDForeignKeys>},
      {&DRV_OpTable::DRV_DDPrimaryKeys, scs_DDCatalog<&DRV_OpTable::DRV_DDPrimaryKeys>},
      {&DRV_OpTable::DRV_DDProcedureColumns, scs_DDCatalog<&DRV_OpTable::DRV_DDProcedureColumns>},
      {&DRV_OpTable::DRV_DDProcedures, scs_DDCatalog<&DRV_OpTable::DRV_DDProcedures>},
      {&DRV_OpTable::DRV_DDSpecialColumns, scs_DDCatalog<&DRV_OpTable::DRV_DDSpecialColumns>},
      {&DRV_OpTable::DRV_DDStatistics, scs_DDCatalog<&DRV_OpTable::DRV_DDStatistics>},
      {&DRV_OpTable::DRV_DDTablePrivileges, scs_DDCatalog<&DRV_OpTable::DRV_DDTablePrivileges>},
      {&DRV_OpTable::DRV_DDTables, scs_DDCatalog<&DRV_OpTable::DRV_DDTables>},
      {&DRV_OpTable::DRV_GetTypeInfo, scs_GetTypeInfo},
  };
  // These go in whether or not the agent has the operation.
  for (const DRV_LayerSlot &slot : kSlots) put_slot(layer, slot);
  for (const DRV_LayerSlot &slot : kCatalog)
    if (DRV_SlotValue(DRV_Ops(&layer->below), slot.index)) put_slot(layer, slot);
}
