// The cursor library's statement operations: request allocation and
// release, preparation, parameters, execution, the rowset and block
// fetches and cursor close. Every operation works on the ScsRequest the agent keeps
// for its request (found through the request's view) and reaches the agent
// through the saved agent table.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "dataxchg/rowblock.h"
#include "scrs/added_rows.h"
#include "scrs/conc_values.h"
#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "scrs/positioned.h"
#include "scrs/refresh.h"
#include "scrs/row_versions.h"
#include "scrs/select_desc.h"
#include "scrs/static_cursor.h"
#include "util/colattr.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/ulog.h"
#include "util/utalloc.h"

namespace {

bool scrollable(const ScsRequest *s) { return s->cursor_type != SCS_FORWARD_ONLY; }

bool static_read_only(const ScsRequest *s) {
  return s->cursor_type == SCS_STATIC && s->concurrency == SQL_CONCUR_READ_ONLY;
}

// A cursor whose keys were found at preparation.
bool keyed(const ScsRequest *s) {
  const ScsCursorCtx *x = s->cursor;
  return x && x->sql.type == SCS_KIND_SELECT && x->ksd && x->ksd->keycols;
}

bool keyset_driven(const ScsRequest *s) {
  return s->cursor_type == SCS_KEYSET && s->keyset_size == 0 && keyed(s);
}

bool dynamic(const ScsRequest *s) { return s->cursor_type == SCS_DYNAMIC && keyed(s); }

bool mixed(const ScsRequest *s) {
  return s->cursor_type == SCS_KEYSET && s->keyset_size > 0 && keyed(s);
}

// The request's statement produces rows: the agent describes columns.
bool has_result(DRV_Handle req) {
  uint16_t n = 0;
  ColDesc *d = nullptr;
  if ((scs_call(&DRV_OpTable::DRV_DescribeColumns, req, &n, &d)) != 0) return false;
  coldesc_free(d, n);
  return n > 0;
}

int32_t fail_collect(ScsRequest *scs, int32_t rc) {
  scs_p_CollectErrors(scs);
  return rc;
}

// Sends the kept parameter copy and descriptions again after the kept
// statement text was prepared anew.
int32_t resend_params(ScsRequest *scs) {
  ScsCursorCtx *x = scs->cursor;
  int32_t rc = 0;
  if ((scs->flags & SCS_F_PARAMS_KEPT) && x->kept_params) {
    Dataset *copy = nullptr;
    if ((rc = ds_clone(&copy, x->kept_params)) != 0) return rc;
    if ((rc = scs_call(&DRV_OpTable::DRV_SetParams, scs->agent_stmt, copy)) != 0) return rc;
  }
  if (x->needs_param_info && x->kept_pinfo_count)
    rc = scs_call(&DRV_OpTable::DRV_SetParamInfo, scs->agent_stmt, x->kept_pinfo_count,
                  x->kept_pinfo);
  return rc;
}

// A scrollable cursor that changes rows or reads them by the key columns
// an earlier preparation found (or took from the connection's cache).
bool keys_to_check(const ScsRequest *s) {
  const ScsCursorCtx *x = s->cursor;
  return scrollable(s) && !static_read_only(s) && keyed(s) && x->ksd->keycols->count > 0 &&
         x->tables && x->text;
}

// Prepares the statement for its cursor again (the key columns found
// anew), keeping what was given since its preparation: the parameters and
// their descriptions.
int32_t prepare_again(ScsRequest *scs) {
  ScsCursorCtx *x = scs->cursor;
  const std::string text = x->text;
  const uint16_t kept = uint16_t(scs->flags & (SCS_F_PARAMS_KEPT | SCS_F_PREPARED_HERE));
  const std::vector<DRV_ParamInfo> info(x->kept_pinfo, x->kept_pinfo + x->kept_pinfo_count);
  const int32_t rc = scs_p_PrepareCursor(scs, text.c_str());
  scs->flags |= kept;
  scs_p_KeepParamInfo(x, uint16_t(info.size()), info.empty() ? nullptr : info.data(),
                      sizeof(DRV_ParamInfo));
  return rc;
}

// Forward-only rowset: the agent's block fetch until the rowset is full or
// the result ends (the agent hands out long values one row at a time).
int32_t fetch_forward(ScsRequest *scs, RowBlock *rb) {
  Dataset *rows = rb->rows;
  while (rows->rows < rb->n) {
    uint16_t want = uint16_t(rb->n - rows->rows > 0xFFFF ? 0xFFFF : rb->n - rows->rows);
    if (rows->rows_allocated == 0) {
      ds_release(rows);
      int32_t rc = scs_call(&DRV_OpTable::DRV_FetchBlock, scs->agent_stmt, want, rows);
      if (rc) return rc;
      if (rows->rows <= 0) break;
      continue;
    }
    Dataset more{};
    int32_t rc = scs_call(&DRV_OpTable::DRV_FetchBlock, scs->agent_stmt, want, &more);
    if (rc == 0 && more.rows > 0) rc = ds_append(rows, &more);
    const bool done = more.rows <= 0;
    ds_release(&more);
    if (rc) return rc;
    if (done) break;
  }
  for (int32_t i = 0; i < rows->rows && i < rb->n; i++) rb->status[i] = 0;
  return 0;
}

}  // namespace

int32_t scs_AllocStmt(DRV_Handle conn, DRV_Handle *out) {
  int32_t rc = scs_call(&DRV_OpTable::DRV_AllocStmt, conn, out);
  if (rc) return rc;
  ScsRequestView r;
  if (!scs_view(*out, &r)) return E_GENERAL;
  rc = scs_p_CtxInit(r.scs, *out, conn);
  if (rc) return fail_collect(r.scs, rc);
  if (r.force_static) {
    int32_t v = SCS_STATIC;
    return scs_call(&DRV_OpTable::DRV_SetOption, *out, DRV_OPT_STMT_ATTR + SQL_CURSOR_TYPE, &v);
  }
  return 0;
}

int32_t scs_FreeStmt(DRV_Handle req) {
  ScsRequestView r;
  if (!scs_view(req, &r)) return E_INVALID_ARG;
  scs_p_CtxFree(r.scs);
  return scs_call(&DRV_OpTable::DRV_FreeStmt, req);
}

int32_t scs_Prepare(DRV_Handle req, const char *text) {
  ScsRequestView r;
  if (!scs_view(req, &r) || !r.scs->cursor) return E_INVALID_ARG;
  ScsRequest *scs = r.scs;
  scs->cursor->positioned_rows = -1;
  // UPDATE or DELETE ... WHERE CURRENT OF a cursor of another statement.
  bool positioned = false;
  int32_t rc = scs_p_PreparePositioned(scs, text, &positioned);
  if (rc) return fail_collect(scs, rc);
  if (positioned) {
    scs->flags &= uint16_t(~SCS_F_CLOSED);
    scs->flags |= SCS_F_PREPARED_HERE;
    return 0;
  }
  // What a positioned statement left goes before the next statement.
  if (scs_p_IsPositioned(scs)) scs_p_CtxReset(scs);
  rc = scs_call(&DRV_OpTable::DRV_Prepare, req, text);
  if (rc) return rc;
  // A statement prepared anew needs no second preparation at execution.
  scs->flags &= uint16_t(~SCS_F_CLOSED);
  rc = scs_p_PrepareCursor(scs, text);
  if (rc) return fail_collect(scs, rc);
  // The markers of the statement the agent prepared now.
  if (scs_view(req, &r) && (r.flags & SCS_REQ_MARKERS) && scs->cursor_type == SCS_KEYSET)
    scs->flags |= SCS_F_PARAMS_KEPT;
  scs->flags |= SCS_F_PREPARED_HERE;
  return 0;
}

void scs_p_KeepParamInfo(ScsCursorCtx *x, uint16_t count, const void *rows, size_t stride) {
  free(x->kept_pinfo);
  x->kept_pinfo = nullptr;
  x->kept_pinfo_count = 0;
  if (!count || !rows) return;
  x->kept_pinfo = static_cast<DRV_ParamInfo *>(s_alloc(count, sizeof(DRV_ParamInfo)));
  for (uint16_t i = 0; i < count; i++)
    memcpy(&x->kept_pinfo[i], static_cast<const char *>(rows) + i * stride, sizeof(DRV_ParamInfo));
  x->kept_pinfo_count = count;
}

int32_t scs_SetParamInfo(DRV_Handle req, uint16_t count, const DRV_ParamInfo *info) {
  ScsRequestView r;
  if (!scs_view(req, &r) || !r.scs->cursor) return E_INVALID_ARG;
  scs_p_KeepParamInfo(r.scs->cursor, count, info, sizeof(DRV_ParamInfo));
  return scs_call(&DRV_OpTable::DRV_SetParamInfo, req, count, info);
}

int32_t scs_SetParams(DRV_Handle req, Dataset *params) {
  ScsRequestView r;
  if (!scs_view(req, &r) || !r.scs->cursor) return E_INVALID_ARG;
  ScsRequest *scs = r.scs;
  if ((scrollable(scs) || scs_p_IsPositioned(scs)) && params) {
    ds_free(&scs->cursor->kept_params);
    int32_t rc = ds_clone(&scs->cursor->kept_params, params);
    if (rc) return rc;
    scs->flags |= SCS_F_PARAMS_KEPT;
  }
  return scs_call(&DRV_OpTable::DRV_SetParams, req, params);
}

int32_t scs_p_CacheResult(ScsRequest *scs) {
  ScsCursorCtx *x = scs->cursor;
  int32_t rc = 0;
  if (!x->ssd && (rc = SS_Alloc(&x->ssd)) != 0) return rc;
  rc = SS_GetRsltSet(x->ssd, scs_agent_ref(), scs->agent_stmt, &scs->row_count);
  if (rc) return rc;
  // A statement that may bring further results keeps its result open for
  // them; the cache holds this one's rows whatever happens next.
  const int32_t kind = x->sql.type;
  if (kind != SCS_KIND_BRACE && kind != SCS_KIND_OTHER && scs->concurrency != SQL_CONCUR_LOCK) {
    rc = scs_call(&DRV_OpTable::DRV_CloseCursor, scs->agent_stmt);
    if (rc) return rc;
  }
  scs->flags |= SCS_F_RESULT_CACHED;
  return 0;
}

int32_t scs_Execute(DRV_Handle req) {
  ScsRequestView r;
  if (!scs_view(req, &r) || !r.scs->cursor) return E_INVALID_ARG;
  if (!(r.flags & SCS_REQ_PREPARED)) {
    ulog_print(ULOG_WARNING, __FILE__, __LINE__, "execute without prior prepare");
    return E_SEQUENCE;
  }
  ScsRequest *scs = r.scs;
  ScsCursorCtx *x = scs->cursor;
  if (scs_p_IsPositioned(scs)) {
    int32_t rc = scs_p_ExecutePositioned(scs);
    return rc ? fail_collect(scs, rc) : 0;
  }
  x->positioned_rows = -1;
  x->fetched_rows = 0;
  scs_p_ForgetChanges(x);
  scs_p_ForgetSeenValues(x);
  scs_p_ForgetAddedRows(x);
  const uint16_t old = scs->flags;
  scs->flags |= SCS_F_PREPARED_HERE;
  int32_t rc = 0;
  if (scrollable(scs)) {
    if ((old & SCS_F_CLOSED) && x->text) {
      if ((rc = scs_call(&DRV_OpTable::DRV_Prepare, req, x->text)) != 0) return rc;
      scs->flags &= uint16_t(~SCS_F_CLOSED);
      if ((rc = resend_params(scs)) != 0) return rc;
    }
    if (x->sql.type == SCS_KIND_NONE) {
      const char *text = x->text ? x->text : r.text;
      if (text && (rc = scs_p_PrepareCursor(scs, text)) != 0) return fail_collect(scs, rc);
    }
    // The connection may have turned to autocommit since the preparation.
    if ((rc = scs_p_LockUnderAutocommit(scs)) != 0) return fail_collect(scs, rc);
  }
  // The key columns must still be those of the tables: a table made again
  // or re-keyed since they were found (on this connection or another) has
  // them found anew, and the cursor prepared for them (or downgraded, 01S02,
  // when the table has none now). The preparation read the definitions
  // itself: when it made this execution's call (SQLExecDirect), with no
  // statement run on the connection since, its reading is this
  // execution's. A preparation in a call of its own (SQLPrepare) is not:
  // another connection may have changed the tables since.
  const bool in_call = x->execute_in_call;
  x->execute_in_call = false;
  const bool fresh =
      KS_TakeFreshDefinitions(x->ksd, scs_p_ConnStatements(scs->agent_conn)) && in_call;
  if (keys_to_check(scs) && !fresh) {
    bool changed = false;
    if ((rc = KS_CheckKeyColDescs(scs, &changed)) != 0) return fail_collect(scs, rc);
    if (changed && (rc = prepare_again(scs)) != 0) return fail_collect(scs, rc);
    // The reading of that preparation served this execution: the next one
    // reads again.
    KS_TakeFreshDefinitions(x->ksd, 0);
  }
  scs_p_CountStatement(scs->agent_conn);
  scs->flags &= uint16_t(~SCS_F_CLOSED);
  const bool keyset = keyset_driven(scs);
  if (keyset) {
    SCS_ResetPosition(scs);
    if ((rc = KS_GetKeySet_KSD(scs)) != 0) return fail_collect(scs, rc);
  }
  if (x->static_cols) {
    ds_free(&x->dyn_keys);
    // Under lock concurrency the rows are locked as they are read (on a
    // line of its own: the text may end in a comment).
    if (scs->concurrency == SQL_CONCUR_LOCK && !x->no_for_update && x->text) {
      const std::string locked = std::string(x->text) + "\nFOR UPDATE";
      if ((rc = scs_call(&DRV_OpTable::DRV_Prepare, req, locked.c_str())) != 0 ||
          (rc = resend_params(scs)) != 0)
        return fail_collect(scs, rc);
    }
  }
  const bool by_keys = keyset || dynamic(scs) || mixed(scs);
  if (by_keys) {
    ds_free(&x->dyn_keys);
    if (!keyset) SCS_ResetPosition(scs);
  }
  // A keyset-driven cursor reads every row by its key: of the statement
  // itself it needs only the column list, which the agent holds from the
  // statement's preparation on the server or reads from the statement's
  // describe form, where no row travels. A statement run as text whose
  // markers that form could only describe as NULLs runs whole, as does one
  // the agent cannot describe.
  bool described = false;
  if (keyset && x->sql.type == SCS_KIND_SELECT &&
      ((r.flags & SCS_REQ_DESCRIBED) || !(r.flags & SCS_REQ_MARKERS))) {
    if ((rc = scs_p_LoadColumns(scs)) != 0) return fail_collect(scs, rc);
    described = x->ncols > 0;
  }
  if (!described) {
    rc = scs_call(&DRV_OpTable::DRV_Execute, req);
    if (rc) return rc;
    if (scrollable(scs) && x->sql.type == SCS_KIND_SELECT && (rc = scs_p_LoadColumns(scs)) != 0)
      return fail_collect(scs, rc);
  }
  // The rows of a keyset-driven or dynamic cursor are read by their keys:
  // the connection's row stream is free again for them.
  if (by_keys) {
    if (keyset) scs->row_count = x->ksd->nstatus;
    if (!described && (rc = scs_call(&DRV_OpTable::DRV_CloseCursor, req)) != 0)
      return fail_collect(scs, rc);
  }
  // A static read-only cursor (or every statement of a connection that
  // emulates several active statements) holds its whole result from here
  // on, so the connection's row stream is free for the next statement.
  // An updatable static cursor holds it too: its rows are named by the
  // key columns they carry.
  if ((static_read_only(scs) || x->static_cols || r.force_static) &&
      !(scs->flags & SCS_F_RESULT_CACHED) && has_result(req)) {
    if (x->ssd) SS_Close(x->ssd);
    SCS_ResetPosition(scs);
    if ((rc = scs_p_CacheResult(scs)) != 0) return fail_collect(scs, rc);
  }
  return 0;
}

int32_t scs_FetchRowsetScroll(DRV_Handle req, RowBlock **block, int32_t row, uint32_t *rows,
                              int32_t *row_count, uint16_t orientation) {
  ScsRequest *scs = scs_record(req);
  if (!scs || !scs->cursor || !block || !rows || !row_count) return E_INVALID_ARG;
  ScsCursorCtx *x = scs->cursor;
  if (!(scs->flags & SCS_F_PREPARED_HERE) && scrollable(scs) && !static_read_only(scs))
    return E_CURSOR_STATE;
  x->positioned_rows = -1;
  x->fetched_rows = 0;
  *rows = 0;
  *block = nullptr;
  RowBlock *rb = nullptr;
  int32_t n = scs->rowset_size > 0 ? scs->rowset_size : 1;
  int32_t rc = RowBlockNew(&rb, n);
  if (rc) return rc;
  bool from_block_fetch = false;
  switch (scs->cursor_type) {
    case SCS_FORWARD_ONLY:
      rc = fetch_forward(scs, rb);
      from_block_fetch = true;
      break;
    case SCS_STATIC: rc = scs_p_FetchStatic(scs, rb, row); break;
    case SCS_KEYSET:
      if (keyset_driven(scs))
        rc = scs_p_FetchByKeys(scs, rb, row);
      else
        rc =
            orientation && mixed(scs) ? scs_p_FetchMixed(scs, rb, orientation, row) : E_NOT_CAPABLE;
      break;
    case SCS_DYNAMIC:
      rc = orientation && dynamic(scs) ? scs_p_FetchDynamic(scs, rb, orientation, row)
                                       : E_NOT_CAPABLE;
      break;
    default: rc = E_NOT_CAPABLE; break;
  }
  // The first rowset in place of one that would begin before it is a
  // rowset with a warning.
  const int32_t warning = rc == E_BEFORE_FIRST_ROWSET ? rc : 0;
  if (warning) rc = 0;
  if (rc) {
    RowBlockFree(&rb);
    return from_block_fetch ? rc : fail_collect(scs, rc);
  }
  x->fetched_rows = rb->n;
  // Under concurrency by values the rows' compared columns are read again
  // with every rowset (a static cursor holds them to the rows it shows).
  if (x->static_cols) rc = scs_p_StaticRowset(scs, rb->rows);
  if (rc == 0 && scs->concurrency == SQL_CONCUR_VALUES && x->tblcols)
    rc = scs_p_GetOptConcColVals(scs, rb->n, rb->rows);
  // Under lock concurrency an agent that cannot lock rows with " FOR
  // UPDATE" locks the rowset's rows as they are delivered.
  if (rc == 0 && scs->concurrency == SQL_CONCUR_LOCK && x->no_for_update &&
      scs_p_NotUpdatable(scs) == 0)
    rc = scs_p_LockRows(scs, rb->n);
  if (rc) {
    RowBlockFree(&rb);
    return fail_collect(scs, rc);
  }
  // Under row versions the rowset's versions are stored (a row changed
  // since it was last delivered says so).
  ScsRowsetKeys rk{};
  if (scs_p_KeepsVersions(scs) && x->rvc && scs_p_RowsetKeys(scs, rb->n, &rk) &&
      (rc = RVC_CheckVersions(scs, rk.keys, rk.first, rb->rows, rb->status, rk.n)) != 0) {
    RowBlockFree(&rb);
    return fail_collect(scs, rc);
  }
  // Without them a keyset-driven or mixed cursor compares the rows with the
  // values it delivered before.
  if (scs_p_TellsChanges(scs) && scs_p_RowsetKeys(scs, rb->n, &rk) &&
      (rc = scs_p_CheckChanges(scs, rk, 0, rb->rows, rb->status, rk.n)) != 0) {
    RowBlockFree(&rb);
    return fail_collect(scs, rc);
  }
  *row_count = scs->row_count;
  *rows = uint32_t(rb->rows->rows);
  if (scs->retrieve_data == 0) ds_release(rb->rows);
  *block = rb;
  if (*rows == 0) return E_NO_DATA_FOUND;
  SCS_SetPosition(scs, 1);
  return warning;
}

int32_t scs_FetchRowset(DRV_Handle req, RowBlock **block, int32_t row, uint32_t *rows,
                        int32_t *row_count) {
  return scs_FetchRowsetScroll(req, block, row, rows, row_count, 0);
}

int32_t scs_FetchBlock(DRV_Handle req, uint16_t n, Dataset *ds) {
  ScsRequestView r;
  if (!scs_view(req, &r) || !r.scs->cursor || !ds) return E_INVALID_ARG;
  ScsRequest *scs = r.scs;
  int32_t rc;
  if ((scs->cursor_type == SCS_STATIC || (r.force_static && (scs->flags & SCS_F_RESULT_CACHED))) &&
      n != 0) {
    ScsCursorCtx *x = scs->cursor;
    rc = 0;
    if (!(scs->flags & SCS_F_RESULT_CACHED)) rc = scs_p_CacheResult(scs);
    if (rc == 0) rc = SS_GetRows(x->ssd, -1, n, &ds);
    if (rc) return fail_collect(scs, rc);
  } else {
    rc = scs_call(&DRV_OpTable::DRV_FetchBlock, req, n, ds);
    if (rc) return fail_collect(scs, rc);
  }
  if (r.max_length > 0) ds_truncate(ds, uint32_t(r.max_length));
  return 0;
}

int32_t scs_SetPos(DRV_Handle req, int32_t row, uint16_t op, uint16_t lock, uint16_t **statuses,
                   int32_t *row_count, Dataset *values, const uint16_t *columns,
                   uint16_t column_count) {
  (void)lock;
  if (statuses) *statuses = nullptr;
  if (row_count) *row_count = 0;
  // The values and the column list are the library's from the call on.
  struct Owned {
    Dataset *values;
    uint16_t *columns;
    ~Owned() {
      ds_free(&values);
      free(columns);
    }
  } owned{op == SQL_REFRESH ? nullptr : values, const_cast<uint16_t *>(columns)};
  // A refresh hands the rows read back in `values`, which stay the caller's.
  ScsRequest *scs = scs_record(req);
  if (!scs || !scs->cursor) return E_INVALID_ARG;
  if (!(scs->flags & SCS_F_PREPARED_HERE) && scrollable(scs) && !static_read_only(scs))
    return E_CURSOR_STATE;
  scs->cursor->positioned_rows = 0;
  if (op != SQL_ADD) {
    if (int rc = SCS_SetPosition(scs, row)) return rc;
  }
  if (!scrollable(scs)) return E_NOT_CAPABLE;
  if (op == SQL_POSITION) return 0;
  uint16_t *st = nullptr;
  int32_t n = 0;
  int32_t rc = op == SQL_REFRESH
                   ? scs_p_RefreshRows(scs, row, &st, &n, values)
                   : scs_p_SetPosRows(scs, row, op, &st, &n, values, columns, column_count);
  if (statuses) {
    *statuses = st;
    if (row_count) *row_count = n;
  } else {
    free(st);
  }
  return rc;
}

int32_t scs_CloseCursor(DRV_Handle req) {
  ScsRequest *scs = scs_record(req);
  if (!scs) return E_INVALID_ARG;
  scs->flags |= SCS_F_CLOSED;
  scs->flags &= uint16_t(~(SCS_F_PREPARED_HERE | SCS_F_RESULT_CACHED));
  // The cache and its files go with the cursor, not only with the
  // statement.
  if (scs->cursor && scs->cursor->ssd) SS_Close(scs->cursor->ssd);
  if (scs->cursor) {
    scs->cursor->fetched_rows = 0;
    scs_p_ForgetChanges(scs->cursor);
    scs_p_ForgetSeenValues(scs->cursor);
    scs_p_ForgetAddedRows(scs->cursor);
    scs_p_ForgetChangeStatement(scs->cursor);
    KS_ClearKeys(scs->cursor->ksd);
    ds_free(&scs->cursor->dyn_keys);
  }
  int32_t rc = scs_call(&DRV_OpTable::DRV_CloseCursor, req);
  if (rc) return fail_collect(scs, rc);
  return 0;
}

int32_t scs_DescribeColumns(DRV_Handle req, uint16_t *count, ColDesc **descs) {
  int32_t rc = scs_call(&DRV_OpTable::DRV_DescribeColumns, req, count, descs);
  if (rc || !count || !descs) return rc;
  // The descriptions the application reads: the table's generated columns
  // read-only.
  return scs_p_MarkGenerated(scs_record(req), *descs, *count, nullptr, nullptr);
}

int32_t scs_DescribeColumnsEx(DRV_Handle req, uint16_t *cols, uint16_t *attr_rows, ColDesc **descs,
                              void **attrs) {
  int32_t rc = scs_call(&DRV_OpTable::DRV_DescribeColumnsEx, req, cols, attr_rows, descs, attrs);
  if (rc || !cols || !attr_rows || !descs || !attrs) return rc;
  AttrValue *list = static_cast<AttrValue *>(*attrs);
  rc = scs_p_MarkGenerated(scs_record(req), *descs, *cols, attr_rows, &list);
  *attrs = list;
  if (rc) {
    // Handed back as the agent hands back a failure: nothing.
    coldesc_free(*descs, *cols);
    attr_table_free(attr_table_take(list, *attr_rows));
    *descs = nullptr;
    *attrs = nullptr;
    *cols = *attr_rows = 0;
  }
  return rc;
}
