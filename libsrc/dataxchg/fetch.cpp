// Fetching rows and rowsets into bound buffers (see fetch.h).
//
// The bound-column path is the hot path: per fetch the delivery view and
// the bind offset are set up once; per cell only the addresses of the row
// are computed and the value converted.
#include "dataxchg/fetch.h"

#include <cstdlib>
#include <cstring>

#include "core/descr.h"
#include "core/errors.h"
#include "core/objects.h"
#include "core/stmt.h"
#include "dataxchg/appbuf.h"
#include "dataxchg/bindings.h"
#include "dataxchg/ctypes.h"
#include "dataxchg/rowblock.h"
#include "dataxchg/setpos.h"
#include "dataxchg/stmtdx.h"
#include "scrs/cursor_scroll.h"
#include "scrs/cursor_state.h"
#include "util/errcodes.h"

namespace {

int32_t odbc_version(const Stmt *stmt) {
  return stmt->conn && stmt->conn->envr ? stmt->conn->envr->odbc_version : 3;
}

bool forward_only(const Stmt *stmt) { return stmt->scs.cursor_type == SCS_FORWARD_ONLY; }

// Keyset-driven over the whole result, or static: the cursors whose rows
// have numbers, which bookmarks are.
bool numbered(const Stmt *stmt) {
  const SCS &s = stmt->scs;
  return (s.cursor_type == SCS_KEYSET && s.keyset_size == 0) || s.cursor_type == SCS_STATIC;
}

// The greatest bookmark of a row SQLBulkOperations(SQL_ADD) added past the
// result's rows (0 none): the layer that keeps the rows added is asked.
int64_t added_last(const Stmt *stmt) {
  DRV_AddedBookmarks marks{};
  return StmtAddedBookmarks(stmt, &marks) ? marks.last : 0;
}

// Whether a bookmark names a row of the result (while the row count is not
// known yet, any row number), or one SQLBulkOperations(SQL_ADD) added past
// them.
bool names_row(const Stmt *stmt, int64_t bookmark) {
  if (bookmark < 1) return false;
  if (stmt->scs.row_count < 0 || bookmark <= stmt->scs.row_count) return true;
  return bookmark <= added_last(stmt);
}

int32_t view_bookmark(void *ctx, uint32_t row, int32_t *bookmark) {
  return SCS_BookmarkGet(&static_cast<Stmt *>(ctx)->scs, row, bookmark);
}

bool view_desc_rec(void *ctx, bool apd, uint16_t column, int16_t *type, int16_t *precision,
                   int16_t *scale) {
  Stmt *stmt = static_cast<Stmt *>(ctx);
  Descr *d = apd ? stmt->apd : stmt->ard;
  DescrRec *r = d ? DescrGetRec(d, column) : nullptr;
  if (!r) return false;
  *type = r->concise_type;
  *precision = r->precision;
  *scale = r->scale;
  return true;
}

int32_t view_long_get(void *ctx, SQLLEN request, int32_t) {
  return StmtGetLongData(static_cast<Stmt *>(ctx), request);
}

void view_long_clear(void *, GetDataState *gds) { LongDataClear(gds); }

// Moves the bound columns' addresses by the ARD's bind offset, when one is
// set: the binding's pointers become the record's pointers + the offset.
void apply_bind_offset(Stmt *stmt) {
  Descr *ard = stmt->ard;
  if (!ard || !ard->bind_offset) return;
  const SQLLEN off = LoadLen(ard->bind_offset);
  for (BoundCol *n = stmt->bound_cols; n; n = n->next) {
    DescrRec *r = DescrGetRec(ard, n->b.column);
    if (!r) continue;
    if (r->data_ptr) n->b.data = static_cast<char *>(r->data_ptr) + off;
    if (r->indicator_ptr) n->b.indicator = LenAt(r->indicator_ptr, off);
    if (r->octet_length_ptr) n->b.octetLen = LenAt(r->octet_length_ptr, off);
  }
}

// Combines the results of the columns of one fetch: any non-zero result
// becomes the fetch's; the first warning's code is what the statement
// reports, so a later clean column does not lose it and an earlier
// column's warning does not taint a later one.
struct Outcome {
  SQLRETURN rc = SQL_SUCCESS;
  int32_t warning = 0;

  // False when the fetch must stop (an error).
  bool Add(Stmt *stmt, int16_t r) {
    if (r == SQL_SUCCESS) return true;
    if (r == SQL_ERROR) {
      rc = SQL_ERROR;
      return false;
    }
    if (r == SQL_SUCCESS_WITH_INFO && !warning) warning = stmt->error;
    if (rc != SQL_SUCCESS_WITH_INFO || r != SQL_NO_DATA) rc = r;
    return true;
  }
  SQLRETURN Finish(Stmt *stmt) const {
    if (rc == SQL_SUCCESS)
      stmt->error = 0;
    else if (rc == SQL_SUCCESS_WITH_INFO)
      stmt->error = warning;
    return rc;
  }
};

// Delivers the bound columns of row `row` of the row storage.
SQLRETURN deliver_stored_row(Stmt *stmt, bool skip_bookmark) {
  DxStmtView view;
  DxViewInit(stmt, &view);
  Outcome out;
  DxRow row;
  DxRowBegin(&view, &stmt->rows, stmt->next_row, &row);
  for (BoundCol *n = stmt->bound_cols; n; n = n->next) {
    const ColBinding &b = n->b;
    if (skip_bookmark && b.column == 0) continue;
    stmt->error = 0;
    if (!out.Add(stmt, GetColumnInRow(&view, row, b))) break;
  }
  // Bound columns are delivered whole: SQLGetData on one of them starts
  // its value anew.
  GetDataStateReset(&stmt->gds);
  return out.Finish(stmt);
}

// Refills the row storage when its rows are used up: SQL_SUCCESS with a
// row to hand out, SQL_NO_DATA at the end, SQL_ERROR.
SQLRETURN ensure_stored_row(Stmt *stmt) {
  if (stmt->next_row < stmt->rows.rows) return SQL_SUCCESS;
  if (StmtFetchBlock(stmt) != 0) {
    StmtGetServerErrors(stmt);
    return SQL_ERROR;
  }
  return stmt->next_row < stmt->rows.rows ? SQL_SUCCESS : SQL_NO_DATA;
}

// A forward-only rowset made from the row storage's remaining rows and the
// agent's next blocks, when the operation table has no rowset fetch of its
// own: the rows go into a new RowBlock that becomes the current rowset.
// 0, 82 at the end of the result, or a driver error code.
int32_t fetch_forward_rowset(Stmt *stmt, uint32_t *fetched) {
  *fetched = 0;
  const DRV_OpTable *ops = DRV_OpsOrNull(stmt->optable);
  if (!AgentHas(ops, &DRV_OpTable::DRV_FetchBlock)) return E_NOT_CAPABLE;
  int32_t n = stmt->scs.rowset_size;
  if (n < 1) n = 1;
  if (n > 0xFFFF) n = 0xFFFF;
  SCS_FreeRowBlock(&stmt->scs);
  RowBlock *rb = nullptr;
  int32_t rc = RowBlockNew(&rb, n);
  if (rc) return rc;
  Dataset *rows = rb->rows;

  // Rows left in the row storage by earlier single-row fetches come first.
  int32_t left = stmt->rows.rows - int32_t(stmt->next_row);
  if (left > 0) {
    int32_t take = left < n ? left : n;
    rc = ds_reshape(&rows, &stmt->rows, take);
    for (int32_t k = 0; rc == 0 && k < take; ++k)
      rc = ds_put_row(rows, &stmt->rows, k, int32_t(stmt->next_row) + k, 1);
    if (rc) {
      RowBlockFree(&rb);
      return rc;
    }
    stmt->next_row = uint16_t(stmt->next_row + take);
  }
  if (stmt->next_row >= stmt->rows.rows) {
    ds_release(&stmt->rows);
    stmt->next_row = 0;
  }
  // The agent may deliver fewer rows than asked (one at a time for long
  // columns): ask until the rowset is full or the result ends.
  while (rows->rows < n) {
    Dataset more;
    std::memset(&more, 0, sizeof more);
    rc = AgentCall(ops, &DRV_OpTable::DRV_FetchBlock, stmt->agent_stmt, uint16_t(n - rows->rows),
                   &more);
    if (rc == 0 && more.rows <= 0) {
      ds_release(&more);
      break;
    }
    if (rc == 0) {
      if (rows->columns == 0) {
        ds_release(rows);
        *rows = more;  // takes the block over
        std::memset(&more, 0, sizeof more);
      } else {
        rc = ds_append(rows, &more);
      }
    }
    ds_release(&more);
    if (rc) {
      StmtGetServerErrors(stmt);
      RowBlockFree(&rb);
      return rc;
    }
  }
  int32_t count = rows->rows;
  if (count <= 0) {
    RowBlockFree(&rb);
    SCS_SetPosition(&stmt->scs, SCS_POS_AFTER);
    return E_NO_DATA_FOUND;
  }
  for (int32_t i = 0; i < count && i < rb->n; ++i) rb->status[i] = SQL_ROW_SUCCESS;
  stmt->scs.rowset = rb;
  SCS_SetPosition(&stmt->scs, 1);
  *fetched = uint32_t(count);
  return 0;
}

// The column-wise stride of a value: the buffer length, or the size of the
// C type a default binding resolves to.
SQLLEN value_stride(const Stmt *stmt, const ColBinding &b) {
  if (b.column == 0) return BookmarkWidth(b.ctype, b.bufLen);
  if (b.bufLen > 0 || b.ctype != SQL_C_DEFAULT) return b.bufLen;
  const ColDesc *d =
      b.column <= stmt->col_count && stmt->col_descs ? &stmt->col_descs[b.column - 1] : nullptr;
  return d ? CTypeSize(DefaultCType(d->sql_type, odbc_version(stmt))) : 0;
}

// The binding of row i of the application's buffers: b's addresses moved
// by the row bind type (or, column-wise, by the value's stride and one
// length each); false when no rowset of this size fits the addresses.
bool row_binding(const Stmt *stmt, const ColBinding &b, uint32_t i, ColBinding *c) {
  const SQLLEN bind_type = stmt->bind_type;
  SQLLEN vstep, lstep;
  bool overflow;
  if (bind_type != SQL_BIND_BY_COLUMN) {
    overflow = __builtin_mul_overflow(SQLLEN(i), bind_type, &vstep);
    lstep = vstep;
  } else {
    overflow = __builtin_mul_overflow(SQLLEN(i), value_stride(stmt, b), &vstep);
    lstep = SQLLEN(i) * SQLLEN(sizeof(SQLLEN));
  }
  if (overflow) return false;
  *c = b;
  if (c->data) c->data = static_cast<char *>(c->data) + vstep;
  if (c->octetLen) c->octetLen = LenAt(c->octetLen, lstep);
  if (c->indicator) c->indicator = LenAt(c->indicator, lstep);
  return true;
}

// The bookmarks StmtPutBookmarks delivers, row by row.
struct GivenBookmarks {
  const int32_t *marks;
  int32_t count;
};

int32_t given_bookmark(void *ctx, uint32_t row, int32_t *bookmark) {
  const GivenBookmarks *g = static_cast<const GivenBookmarks *>(ctx);
  if (int64_t(row) >= g->count) return E_INVALID_ARG;
  *bookmark = g->marks[row];
  return 0;
}

}  // namespace

void StmtRebaseBoundCols(Stmt *stmt) { apply_bind_offset(stmt); }

SQLRETURN StmtPutBookmarks(Stmt *stmt, const int32_t *marks, int32_t count) {
  BoundCol *mark = stmt->bound_cols;
  while (mark && mark->b.column != 0) mark = mark->next;
  if (!mark || !marks || count < 1) return SQL_SUCCESS;
  apply_bind_offset(stmt);
  // The bookmark column's delivery, as a fetch makes it, of the bookmarks
  // given (no other column is read).
  DxStmtView view;
  DxViewInit(stmt, &view);
  GivenBookmarks given{marks, count};
  view.ctx = &given;
  view.bookmarkGet = given_bookmark;
  view.descRec = nullptr;
  view.longDataGet = nullptr;
  view.longDataClear = nullptr;
  Outcome out;
  for (int32_t i = 0; i < count; ++i) {
    if (marks[i] < 0) continue;
    ColBinding c;
    if (!row_binding(stmt, mark->b, uint32_t(i), &c)) {
      stmt->error = E_INVALID_LENGTH;
      out.Add(stmt, SQL_ERROR);
      break;
    }
    stmt->error = 0;
    if (!out.Add(stmt, GetColumnView(&view, uint32_t(i), &c, nullptr))) break;
  }
  return out.Finish(stmt);
}

void DxViewInit(Stmt *stmt, DxStmtView *view) {
  view->err = &stmt->error;
  view->gds = &stmt->gds;
  view->odbcVersion = odbc_version(stmt);
  view->useBookmarks = stmt->scs.use_bookmarks != SQL_UB_OFF;
  view->cols = stmt->col_descs;
  view->colCount = stmt->col_count;
  view->ctx = stmt;
  view->bookmarkGet = view_bookmark;
  view->descRec = view_desc_rec;
  view->longDataGet = view_long_get;
  view->longDataClear = view_long_clear;
}

int16_t GetColumn(Stmt *stmt, uint32_t row, ColBinding *b, const Dataset *ds) {
  DxStmtView view;
  DxViewInit(stmt, &view);
  return GetColumnView(&view, row, b, ds);
}

int16_t StmtFetchBlock(Stmt *stmt) {
  stmt->error = 0;
  if (!StmtDescribeCols(stmt)) {
    // A statement without result columns has no cursor to fetch from.
    if (stmt->error == 0) stmt->error = E_CURSOR_STATE;
    return -1;
  }
  StmtFreeRowBlock(stmt);
  uint16_t n = stmt->block_rows ? stmt->block_rows : 1;
  int32_t rc =
      AgentCall(stmt->optable, &DRV_OpTable::DRV_FetchBlock, stmt->agent_stmt, n, &stmt->rows);
  if (rc) {
    stmt->error = rc;
    return -1;
  }
  return 0;
}

SQLRETURN StmtFetchV2(Stmt *stmt) {
  if (int32_t rc = StmtCursorOpen(stmt, E_SEQUENCE)) {
    stmt->error = rc;
    return SQL_ERROR;
  }
  apply_bind_offset(stmt);
  SQLRETURN rc = ensure_stored_row(stmt);
  if (rc != SQL_SUCCESS) return rc;
  SCS_FreeRowBlock(&stmt->scs);  // SQLGetData now reads the stored row
  GetDataStateReset(&stmt->gds);
  stmt->row_number++;
  rc = deliver_stored_row(stmt, false);
  stmt->next_row++;
  return rc;
}

SQLRETURN StmtFetchOne(Stmt *stmt) {
  apply_bind_offset(stmt);
  SQLUSMALLINT *status = stmt->ird ? stmt->ird->array_status : nullptr;
  SQLULEN *fetched = stmt->rows_fetched;
  if (status) status[0] = SQL_ROW_NOROW;
  if (fetched) *fetched = 0;
  SQLRETURN rc = ensure_stored_row(stmt);
  if (rc != SQL_SUCCESS) return rc;
  SCS_FreeRowBlock(&stmt->scs);
  GetDataStateReset(&stmt->gds);
  if (status) status[0] = SQL_ROW_SUCCESS;
  if (fetched) *fetched = 1;
  stmt->row_number++;
  rc = SQL_SUCCESS;
  stmt->error = 0;
  if (stmt->scs.retrieve_data != SQL_RD_OFF) rc = deliver_stored_row(stmt, true);
  stmt->next_row++;
  return rc;
}

SQLRETURN DoFetchScroll(Stmt *stmt, int16_t orientation, SQLLEN offset) {
  if (int32_t rc = StmtCursorOpen(stmt, E_SEQUENCE)) {
    stmt->error = rc;
    return SQL_ERROR;
  }
  if (forward_only(stmt) && orientation != SQL_FETCH_NEXT) {
    stmt->error = E_BAD_FETCH_TYPE;
    return SQL_ERROR;
  }
  int32_t size = stmt->scs.rowset_size;
  if (forward_only(stmt) && size <= 1) return StmtFetchOne(stmt);
  if (size < 1) size = 1;

  SQLULEN fetched = 0;
  // Without an application status array the statuses go to a scratch one.
  SQLUSMALLINT scratch[64];
  SQLUSMALLINT *statuses = stmt->ird ? stmt->ird->array_status : nullptr;
  SQLUSMALLINT *temp = nullptr;
  if (!statuses) {
    if (size <= 64) {
      statuses = scratch;
    } else {
      temp = static_cast<SQLUSMALLINT *>(std::malloc(size_t(size) * sizeof(SQLUSMALLINT)));
      if (!temp) {
        stmt->error = E_NO_MEMORY;
        return SQL_ERROR;
      }
      statuses = temp;
    }
  }
  if (orientation == SQL_FETCH_BOOKMARK && numbered(stmt)) {
    // The rowset counts from the bookmark's row, which must be one of the
    // result's.
    int32_t bookmark = 0;
    if (stmt->fetch_bookmark) std::memcpy(&bookmark, stmt->fetch_bookmark, sizeof bookmark);
    if (!stmt->fetch_bookmark || !names_row(stmt, bookmark)) {
      std::free(temp);
      stmt->error = E_BAD_BOOKMARK;
      return SQL_ERROR;
    }
    offset += bookmark;
  }
  SQLRETURN rc = DoExtendedFetch(stmt, uint16_t(orientation), offset, &fetched, statuses);
  std::free(temp);
  stmt->scs.row_status = nullptr;
  if (stmt->rows_fetched) *stmt->rows_fetched = rc == SQL_ERROR ? 0 : fetched;
  if (forward_only(stmt) && (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO))
    stmt->row_number += fetched;
  return rc;
}

SQLRETURN DoExtendedFetch(Stmt *stmt, uint16_t orientation, SQLLEN row, SQLULEN *rows_fetched,
                          SQLUSMALLINT *statuses) {
  auto fail = [stmt](int32_t code) {
    stmt->error = code;
    return SQLRETURN(SQL_ERROR);
  };
  if (!stmt->conn->cn_hasScrlCurs) return fail(E_NOT_SUPPORTED);
  apply_bind_offset(stmt);
  stmt->scs.row_status = statuses;
  const SCS &s = stmt->scs;
  const bool dynmix =
      s.cursor_type == SCS_DYNAMIC || (s.cursor_type == SCS_KEYSET && s.keyset_size > 0);
  if (stmt->paramset_size > 1 && orientation != SQL_FETCH_NEXT && !forward_only(stmt))
    return fail(E_POSITIONED_PARAM_ARRAY);
  if (forward_only(stmt) && orientation != SQL_FETCH_NEXT) return fail(E_BAD_FETCH_TYPE);
  if (dynmix && (orientation == SQL_FETCH_BOOKMARK || orientation == SQL_FETCH_ABSOLUTE))
    return fail(E_BAD_FETCH_TYPE);
  if (s.cursor_type == SCS_KEYSET && s.keyset_size > 0 && s.keyset_size < s.rowset_size)
    return fail(E_BAD_ROW);
  if (orientation == SQL_FETCH_ABSOLUTE && row == 0) {
    SCS_SetPosition(&stmt->scs, SCS_POS_BEFORE);
    if (rows_fetched) *rows_fetched = 0;
    return SQL_NO_DATA;
  }
  // Without a result: 24000 (as SQLExtendedFetch answers before any
  // execution), HY010 for a statement prepared and not executed.
  if (int32_t rc = StmtCursorOpen(stmt, stmt->state != STMT_ACTIVE ? E_CURSOR_STATE : E_SEQUENCE))
    return fail(rc);
  stmt->error = 0;
  if (!StmtDescribeCols(stmt)) return fail(stmt->error ? stmt->error : E_CURSOR_STATE);

  uint32_t count = 0;
  int32_t rc;
  // Forward-only rowsets take the rows single-row fetches left in the row
  // storage first: they are made here, from the agent's block fetch.
  if (forward_only(stmt)) {
    rc = fetch_forward_rowset(stmt, &count);
  } else {
    StmtFreeRowBlock(stmt);
    int32_t offset = row > INT32_MAX ? INT32_MAX : row < INT32_MIN ? INT32_MIN : int32_t(row);
    rc = SCS_FetchScroll(&stmt->scs, orientation, offset, &count);
    // What the server said of a failure (a lost connection, a refused
    // lookup) is the fetch's answer.
    if (rc && rc != E_NO_DATA_FOUND && rc != E_BEFORE_FIRST_ROWSET) StmtGetServerErrors(stmt);
  }
  if (rc == E_NO_DATA_FOUND) {
    if (rows_fetched) *rows_fetched = 0;
    return SQL_NO_DATA;
  }
  // The first rowset in place of one that would begin before it: a
  // warning (01S06) unless the rows bring one of their own, or fail.
  const int32_t warning = rc == E_BEFORE_FIRST_ROWSET ? rc : 0;
  if (warning) rc = 0;
  if (rc) return fail(rc);
  if (rows_fetched) *rows_fetched = count;
  const SQLRETURN result = RowsetToBoundCols(stmt, statuses, 0, DX_OP_FETCH);
  if (warning && result == SQL_SUCCESS) {
    stmt->error = warning;
    return SQL_SUCCESS_WITH_INFO;
  }
  return result;
}

SQLRETURN RowsetToBoundCols(Stmt *stmt, SQLUSMALLINT *statuses, uint32_t row, int32_t operation) {
  RowBlock *rb = stmt->scs.rowset;
  if (!rb) {
    stmt->error = E_GENERAL;
    return SQL_ERROR;
  }
  // Never past the rows the block was made for, whatever the rowset size
  // is now.
  int32_t size = stmt->scs.rowset_size;
  if (size > 0xFFFF) size = 0xFFFF;
  if (size > rb->n) size = rb->n;
  uint32_t first = 0, last = size > 0 ? uint32_t(size) : 0;
  if (row) {
    if (row > last) {
      stmt->error = E_BAD_ROW;
      return SQL_ERROR;
    }
    first = row - 1;
    last = row;
  }
  const SQLUSMALLINT *ops = stmt->ard ? stmt->ard->array_status : nullptr;
  const bool retrieve = stmt->scs.retrieve_data != SQL_RD_OFF;
  DxStmtView view;
  DxViewInit(stmt, &view);
  Outcome out;
  uint32_t counted = 0, error_rows = 0;
  bool stop = false;
  for (uint32_t i = first; i < last && !stop; ++i) {
    // The row operation array concerns operations on every row only.
    if (operation >= 0 && !row && ops && ops[i] == SQL_ROW_IGNORE) continue;
    GetDataStateReset(&stmt->gds);
    int16_t st = SCS_RowStatusGet(rb, int32_t(i + 1));
    if (statuses) statuses[i] = SQLUSMALLINT(st);
    if (st == SQL_ROW_NOROW) continue;
    ++counted;
    if (st == SQL_ROW_ERROR) {
      ++error_rows;
      stmt->error = E_GENERAL;
      out.Add(stmt, SQL_SUCCESS_WITH_INFO);
      continue;
    }
    for (BoundCol *n = stmt->bound_cols; n; n = n->next) {
      const ColBinding &b = n->b;
      if (b.column != 0 && (st == SQL_ROW_DELETED || !retrieve)) continue;
      if (b.column == 0 && operation == DX_OP_BOOKMARK_FETCH) continue;
      // The length/indicator is an output here: an SQL_COLUMN_IGNORE left
      // in it by an earlier SQLSetPos or SQLBulkOperations skips nothing.
      ColBinding c;
      if (!row_binding(stmt, b, i, &c)) {
        // A buffer length no rowset of this size can have.
        stmt->error = E_INVALID_LENGTH;
        out.Add(stmt, SQL_ERROR);
        stop = true;
        break;
      }
      stmt->error = 0;
      if (!out.Add(stmt, GetColumnView(&view, i, &c, rb->rows))) {
        stop = true;
        break;
      }
    }
    if (operation == SQL_REFRESH && statuses && (st == SQL_ROW_UPDATED || st == SQL_ROW_ADDED))
      statuses[i] = SQL_ROW_SUCCESS;
  }
  GetDataStateReset(&stmt->gds);
  if (!stop && counted > 0 && counted == error_rows) {
    stmt->error = E_GENERAL;
    return SQL_ERROR;
  }
  return out.Finish(stmt);
}

SQLRETURN API_Fetch(Stmt *stmt) {
  if (odbc_version(stmt) == SQL_OV_ODBC2) return StmtFetchV2(stmt);
  return DoFetchScroll(stmt, SQL_FETCH_NEXT, 0);
}

SQLRETURN API_FetchScroll(Stmt *stmt, SQLSMALLINT orientation, SQLLEN offset) {
  return DoFetchScroll(stmt, orientation, offset);
}

SQLRETURN API_ExtendedFetch(Stmt *stmt, SQLUSMALLINT orientation, SQLLEN row, SQLULEN *rows_fetched,
                            SQLUSMALLINT *statuses) {
  // The row of SQL_FETCH_BOOKMARK is the bookmark: one of the result's rows.
  if (orientation == SQL_FETCH_BOOKMARK && numbered(stmt) &&
      StmtCursorOpen(stmt, E_CURSOR_STATE) == 0 && !names_row(stmt, row)) {
    stmt->error = E_BAD_BOOKMARK;
    return SQL_ERROR;
  }
  return DoExtendedFetch(stmt, orientation, row, rows_fetched, statuses);
}
