// The cursor library's record of a request (its making and freeing) and the
// preparation of a statement for its cursor type (see cursor_ctx.h).
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <sql.h>
#include <sqlext.h>

#include "scrs/added_rows.h"
#include "scrs/conc_values.h"
#include "scrs/cursor_ctx.h"
#include "scrs/cursor_scroll.h"
#include "scrs/keyset.h"
#include "scrs/layer.h"
#include "scrs/positioned.h"
#include "scrs/refresh.h"
#include "scrs/row_versions.h"
#include "scrs/select_desc.h"
#include "scrs/static_cursor.h"
#include "util/colattr.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/strutil.h"
#include "util/ulog.h"
#include "util/utalloc.h"

namespace {

// Agent connection options the record asks once.
constexpr DRV_OptionId kOptParamArrays = DRV_OPT_PARAM_ARRAYS;
constexpr DRV_OptionId kOptNeedsParamInfo = DRV_OPT_NEEDBIND;
constexpr DRV_OptionId kOptNoForUpdate = DRV_OPT_NO_FOR_UPDATE;
constexpr DRV_OptionId kOptRowVersions = DRV_OPT_ROW_VERSIONS;
constexpr DRV_OptionId kOptMaxParams = DRV_OPT_MAX_PARAMS;
constexpr DRV_OptionId kOptUnicodeClient = DRV_OPT_UNICODE_CLIENT;

int32_t conn_flag(DRV_Handle conn, DRV_OptionId id, int32_t *out) {
  int32_t v = 0;
  uint16_t len = 0;
  int32_t rc = scs_call(&DRV_OpTable::DRV_GetOption, conn, id, &v, 4, &len);
  if (rc == 0) *out = v;
  return rc;
}

char *info_text(DRV_Handle conn, uint16_t item) {
  char buf[509] = {0};
  if (SCS_GetDrvInfo(scs_agent_ref(), conn, item, buf, sizeof buf, nullptr) != 0) return nullptr;
  return ut_strdup(buf);
}

void info_int(DRV_Handle conn, uint16_t item, int32_t *out) {
  int32_t v = 0;
  if (SCS_GetDrvInfo(scs_agent_ref(), conn, item, &v, 4, nullptr) == 0) *out = v;
}

// What the library asks of the agent about its connection, once per
// request, at the request's first preparation for a scrollable cursor (a
// forward-only statement never needs it).
int32_t load_connection_facts(ScsRequest *scs) {
  ScsCursorCtx *x = scs->cursor;
  if (x->facts_loaded) return 0;
  const DRV_Handle conn = scs->agent_conn;
  int32_t v = 0;
  if (conn_flag(conn, kOptParamArrays, &v) == 0) x->param_arrays = v != 0;
  if (conn_flag(conn, kOptNeedsParamInfo, &v) == 0) x->needs_param_info = v != 0;
  if (conn_flag(conn, kOptNoForUpdate, &v) == 0) x->no_for_update = v != 0;
  if (conn_flag(conn, kOptRowVersions, &v) == 0) scs->row_versions = v != 0;
  if (conn_flag(conn, kOptMaxParams, &v) == 0 && v > 0) x->max_params = v;
  if (conn_flag(conn, kOptUnicodeClient, &v) == 0) x->unicode_client = v != 0;
  char quote[2] = {0, 0};
  if (SCS_GetDrvInfo(scs_agent_ref(), conn, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote,
                     nullptr) == 0)
    x->quote = quote[0] == ' ' ? 0 : quote[0];
  info_int(conn, SQL_IDENTIFIER_CASE, &x->ident_case);
  info_int(conn, SQL_QUOTED_IDENTIFIER_CASE, &x->quoted_case);
  int32_t n = x->null_collation;
  info_int(conn, SQL_NULL_COLLATION, &n);
  x->null_collation = int16_t(n);
  n = -1;
  info_int(conn, SQL_CATALOG_USAGE, &n);
  x->no_qualifier_usage = n == 0;
  x->user_name = info_text(conn, SQL_USER_NAME);
  x->dbms_name = info_text(conn, SQL_DBMS_NAME);
  n = 0;
  info_int(conn, SQL_MAX_COLUMNS_IN_ORDER_BY, &n);
  x->max_orderby_cols = int16_t(n);
  if (!x->ssd) {
    int32_t rc = SS_Alloc(&x->ssd);
    if (rc) return rc;
  }
  x->facts_loaded = 1;
  return 0;
}

int32_t alloc_aux(ScsRequest *scs, uint32_t *aux) {
  if (*aux) return 0;
  DRV_Handle h = 0;
  if ((scs_call(&DRV_OpTable::DRV_AllocStmt, scs->agent_conn, &h)) != 0) return E_GENERAL;
  *aux = h;
  return 0;
}

// The tables of the analysed SELECT and their key columns; E_NO_KEY_COLUMNS
// when a table has none.
int32_t find_keys(ScsRequest *scs) {
  ScsCursorCtx *x = scs->cursor;
  x->tables = DA_Create(sizeof(SCR_TABLEREF));
  if (!x->tables) return E_NO_MEMORY;
  int32_t rc = SCR_TablesGet(&x->sql, x->tables, x->no_qualifier_usage);
  if (rc) {
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "SCR_TablesGet failed");
    return rc;
  }
  if (x->tables->count == 0) return E_PREPARE_CURSOR_TYPE;
  if (!x->ksd && (rc = KS_Alloc(&x->ksd)) != 0) return rc;
  rc = KS_GetKeyColDescs(scs, x->tables);
  if (rc && rc != E_NO_KEY_COLUMNS)
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "KS_GetKeyColDescs failed");
  return rc;
}

// The columns of the statement's tables, read once per preparation: a
// dynamic or mixed cursor types the ORDER BY items its seek statements
// compare by them (a long column as text), and concurrency by values
// compares them.
int32_t table_columns(ScsRequest *scs) {
  ScsCursorCtx *x = scs->cursor;
  if (x->table_cols) return 0;
  if (!x->tables || !(x->table_cols = DA_Create(sizeof(SCR_COLDESC)))) return E_NO_MEMORY;
  int32_t rc = scs_p_GetTblColDescs(scs, x->tables, 0, x->tables->count, false, x->table_cols);
  if (rc) {
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "scs_p_GetTblColDescs failed");
    DA_Free(&x->table_cols, nullptr);
    return rc;
  }
  // Column-description mode KOR_COLDESC_SELECTED: the select list resolved
  // into the base columns it reads (typed by the table columns).
  if (scs->coldesc_mode == KOR_COLDESC_SELECTED && (rc = scs_p_SelectColumnsResolve(scs)) != 0)
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "scs_p_SelectColsGet failed");
  return rc;
}

// Concurrency by values: the columns compared (from the table columns).
int32_t values_columns(ScsRequest *scs) {
  int32_t rc = table_columns(scs);
  return rc ? rc : scs_p_OptConcColumns(scs);
}

// A static cursor with lock or values concurrency over one table whose key
// columns it selects changes rows by those keys; any other is made
// read-only (01S02).
int32_t prepare_static_updatable(ScsRequest *scs) {
  ScsCursorCtx *x = scs->cursor;
  if (scs->concurrency == SQL_CONCUR_ROWVER || scs_p_NotUpdatable(scs) != 0 ||
      (x->clause_flags & SCR_F_ORDERBYNUM))
    return scs_p_ChangeCursorType(scs);
  int32_t rc = find_keys(scs);
  if (rc == 0) rc = scs_p_StaticColumns(scs);
  if (rc == E_NO_KEY_COLUMNS || rc == E_PREPARE_CURSOR_TYPE) {
    KS_Close(x->ksd);
    return scs_p_ChangeCursorType(scs);
  }
  if (rc == 0 && scs->concurrency == SQL_CONCUR_VALUES) rc = values_columns(scs);
  return rc;
}

// The base-column analysis of a forward-only SELECT. What it cannot find
// (a table the catalog does not list, a failed catalog call) leaves the
// descriptions as the server gives them: the statement itself still runs.
int32_t base_columns(ScsRequest *scs) {
  int32_t rc = scs_p_PrepareBaseColumns(scs);
  if (rc == 0 || rc == E_NO_MEMORY) return rc;
  ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "base-column analysis failed (%d)", int(rc));
  ScsCursorCtx *x = scs->cursor;
  DA_Free(&x->selcols, nullptr);
  for (uint32_t aux : {x->aux1, x->aux2})
    if (aux) scs_clear_errors(aux);
  return 0;
}

}  // namespace

int32_t scs_p_CtxInit(ScsRequest *scs, DRV_Handle req, DRV_Handle conn) {
  SCS_InitRequest(scs, req, conn, scs_agent_ref());
  ScsCursorCtx *x = static_cast<ScsCursorCtx *>(ut_calloc(1, sizeof(ScsCursorCtx)));
  if (!x) return E_NO_MEMORY;
  scs_p_RecordAdd(scs, req);
  x->mixed_anchor = -6;
  SCR_Init(&x->sql);
  SCR_Init(&x->aux1_sql);
  SCR_Init(&x->aux2_sql);
  x->quoted_case = 4;
  x->ident_case = 1;
  x->null_collation = SQL_NC_LOW;
  x->max_params = 255;
  x->positioned_rows = -1;
  scs->cursor = x;
  return 0;
}

void scs_p_CtxFree(ScsRequest *scs) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x) return;
  scs_p_RecordRemove(scs);
  RVC_Free(scs);
  SS_Free(&x->ssd);
  KS_Free(&x->ksd);
  ds_free(&x->dyn_keys);
  DA_Free(&x->tables, SCR_TableRefFree);
  DA_Free(&x->table_cols, nullptr);
  DA_Free(&x->selcols, nullptr);
  DA_Free(&x->orderby, nullptr);
  ds_free(&x->kept_params);
  free(x->text);
  SCR_Free(&x->sql);
  SCR_Free(&x->aux1_sql);
  SCR_Free(&x->aux2_sql);
  if (x->aux1) scs_call(&DRV_OpTable::DRV_FreeStmt, x->aux1);
  if (x->aux2) scs_call(&DRV_OpTable::DRV_FreeStmt, x->aux2);
  coldesc_free(x->cols, x->ncols);
  free(x->kept_pinfo);
  free(x->aux_pinfo);
  free(x->user_name);
  free(x->dbms_name);
  ds_free(&x->long_rows);
  DA_Free(&x->tblcols, nullptr);
  scs_p_FreeOptConcVals(x);
  scs_p_ForgetChanges(x);
  scs_p_ForgetSeenValues(x);
  scs_p_ForgetAddedRows(x, AddedForget::kAll);
  scs_p_ForgetChangeStatement(x);
  free(x->static_cols);
  free(x);
  scs->cursor = nullptr;
}

void scs_p_CtxReset(ScsRequest *scs) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x) return;
  free(x->text);
  x->text = nullptr;
  SCR_Free(&x->sql);
  SCR_Free(&x->aux1_sql);
  SCR_Free(&x->aux2_sql);
  DA_Free(&x->tables, SCR_TableRefFree);
  DA_Free(&x->table_cols, nullptr);
  DA_Free(&x->selcols, nullptr);
  DA_Free(&x->orderby, nullptr);
  x->seek_cols = 0;
  ds_free(&x->dyn_keys);
  x->lookup_batch = 0;
  x->conc_batch = 0;
  DA_Free(&x->tblcols, nullptr);
  scs_p_FreeOptConcVals(x);
  scs_p_ForgetChanges(x);
  scs_p_ForgetSeenValues(x);
  scs_p_ForgetAddedRows(x, AddedForget::kStatement);
  scs_p_ForgetChangeStatement(x);
  free(x->static_cols);
  x->static_cols = nullptr;
  x->static_nkeys = 0;
  coldesc_free(x->cols, x->ncols);
  x->cols = nullptr;
  x->ncols = 0;
  free(x->aux_pinfo);
  x->aux_pinfo = nullptr;
  x->aux_pinfo_count = 0;
  free(x->kept_pinfo);
  x->kept_pinfo = nullptr;
  x->kept_pinfo_count = 0;
  // Only the library's own bits go; the agent's marks (set_mask) stay.
  scs->flags = 0;
  x->aux2_flags = 0;
}

int32_t scs_p_NotUpdatable(const ScsRequest *scs) {
  const ScsCursorCtx *x = scs->cursor;
  const uint16_t f = x ? x->clause_flags : 0;
  if (f & SCR_F_TABLES) return E_CURSOR_JOIN;
  if (f & SCR_F_GROUPBY) return E_CURSOR_GROUP_BY;
  if (f & SCR_F_UNION) return E_CURSOR_UNION;
  if (f & SCR_F_SETFUNC) return E_CURSOR_AGGREGATE;
  return 0;
}

int32_t scs_p_KeysetNotSupported(const ScsRequest *scs) {
  const ScsCursorCtx *x = scs->cursor;
  const uint16_t f = x ? x->clause_flags : 0;
  if (f == SCS_CLAUSE_NOT_SELECT) return E_CURSOR_NOT_SELECT;
  if (f & SCR_F_GROUPBY) return E_CURSOR_GROUP_BY;
  if (f & SCR_F_UNION) return E_CURSOR_UNION;
  return 0;
}

int32_t scs_p_KeyBatchSizes(const ScsRequest *scs, int32_t rows, int32_t *statements, int32_t *last,
                            int32_t *batch) {
  const ScsCursorCtx *x = scs ? scs->cursor : nullptr;
  if (!x || !x->ksd || !x->ksd->keycols || x->ksd->keycols->count == 0) return E_GENERAL;
  const int32_t k = int32_t(x->ksd->keycols->count);
  // The statement's own markers: the parameters kept, or their
  // descriptions when there are more of those.
  int32_t own = x->kept_params ? x->kept_params->columns : 0;
  if (x->kept_pinfo_count > own) own = x->kept_pinfo_count;
  int32_t b = (x->max_params - own) / k;
  if (b < 1) b = 1;
  if (rows < 1) rows = 1;
  *statements = rows / b + (rows % b ? 1 : 0);
  *last = rows % b ? rows % b : (b < rows ? b : rows);
  *batch = b < rows ? b : rows;
  return 0;
}

int32_t scs_p_ChangeCursorType(ScsRequest *scs) {
  int32_t rc = 0;
  if (scs->cursor_type != SCS_FORWARD_ONLY && scs->cursor_type != SCS_STATIC) {
    int32_t v = SCS_STATIC;
    rc = scs_call(&DRV_OpTable::DRV_SetOption, scs->agent_stmt, DRV_OPT_STMT_ATTR + SQL_CURSOR_TYPE,
                  &v);
    if (rc != 0 && rc != E_OPTION_CHANGED) {
      ulog_print(ULOG_DEBUG, __FILE__, __LINE__,
                 "scs_p_ChangeCursorType: Couldn't switch to static cursor");
      return E_NOT_CAPABLE;
    }
    rc = 0;
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "scs_p_ChangeCursorType: Switched to static cursor");
    scs->cursor_type = SCS_STATIC;
  }
  if (scs->concurrency != SQL_CONCUR_READ_ONLY) {
    int32_t v = SQL_CONCUR_READ_ONLY;
    rc = scs_call(&DRV_OpTable::DRV_SetOption, scs->agent_stmt, DRV_OPT_STMT_ATTR + SQL_CONCURRENCY,
                  &v);
    if (rc != 0 && rc != E_OPTION_CHANGED) {
      ulog_print(ULOG_DEBUG, __FILE__, __LINE__,
                 "scs_p_ChangeCursorType: Couldn't switch to read-only concurrency");
      return E_NOT_CAPABLE;
    }
    rc = 0;
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__,
               "scs_p_ChangeCursorType: Switched to read-only concurrency");
    scs->concurrency = SQL_CONCUR_READ_ONLY;
  }
  return rc;
}

int32_t scs_p_LockUnderAutocommit(ScsRequest *scs) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || scs->concurrency != SQL_CONCUR_LOCK || scs->cursor_type == SCS_FORWARD_ONLY) return 0;
  int32_t autocommit = 0;
  if (conn_flag(scs->agent_conn, DRV_OPT_AUTOCOMMIT, &autocommit) != 0 || !autocommit) return 0;
  ulog_print(ULOG_DEBUG, __FILE__, __LINE__,
             "scs_p_LockUnderAutocommit: autocommit, concurrency by values");
  int32_t rc = scs_p_ChangeConcurrency(scs, SQL_CONCUR_VALUES);
  // A statement prepared already (the mode changed since) compares the
  // columns of its table from here on.
  if (rc == 0 && (scs->flags & SCS_F_ANALYSED) && x->sql.type == SCS_KIND_SELECT && x->ksd &&
      x->ksd->keycols && x->ksd->keycols->count > 0 && scs_p_NotUpdatable(scs) == 0)
    rc = values_columns(scs);
  return rc;
}

int32_t scs_p_ChangeConcurrency(ScsRequest *scs, int32_t concurrency) {
  if (scs->concurrency == concurrency) return 0;
  int32_t v = concurrency;
  const int32_t rc = scs_call(&DRV_OpTable::DRV_SetOption, scs->agent_stmt,
                              DRV_OPT_STMT_ATTR + SQL_CONCURRENCY, &v);
  if ((rc != 0 && rc != E_OPTION_CHANGED) || scs->concurrency != concurrency) {
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__,
               "scs_p_ChangeConcurrency: Couldn't switch concurrency");
    return E_NOT_CAPABLE;
  }
  return 0;
}

bool scs_p_KeepsVersions(const ScsRequest *scs) {
  return scs->concurrency == SQL_CONCUR_ROWVER ||
         (scs->cursor_type == SCS_DYNAMIC && scs->row_versions);
}

void scs_p_CollectErrors(ScsRequest *scs) {
  ScsCursorCtx *x = scs_ctx(scs);
  ScsRequestView owner;
  if (!x || !scs_view(scs->agent_stmt, &owner)) return;
  for (uint32_t aux : {x->aux1, x->aux2}) {
    ScsRequestView v;
    if (aux && scs_view(aux, &v)) owner.err->move(owner.errors, v.errors);
  }
}

int32_t scs_p_LoadColumns(ScsRequest *scs) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x) return E_GENERAL;
  if (x->cols) return 0;
  uint16_t n = 0;
  ColDesc *d = nullptr;
  int32_t rc = scs_call(&DRV_OpTable::DRV_DescribeColumns, scs->agent_stmt, &n, &d);
  if (rc) return rc;
  x->cols = d;
  x->ncols = n;
  return 0;
}

int32_t scs_p_PrepareCursor(ScsRequest *scs, const char *text) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !text) return E_GENERAL;
  if (scs->flags & SCS_F_ANALYSED) scs_p_CtxReset(scs);
  // A forward-only cursor is analysed only for the base-column attributes
  // of a SELECT (KOR_ATTR_BASE_COLUMNS, KOR_ATTR_BASE_COLUMNS_KEYS).
  const bool forward = scs->cursor_type == SCS_FORWARD_ONLY;
  if (forward &&
      ((!scs->base_columns && !scs->base_columns_keys) || !str_keyword_i("SELECT", text)))
    return 0;
  if (!forward) scs->set_mask &= uint16_t(~SCS_SET_CURSOR_TYPE);

  int32_t rc = load_connection_facts(scs);
  if (rc) return rc;
  scs->flags |= SCS_F_ANALYSED;
  if ((rc = alloc_aux(scs, &x->aux1)) != 0 || (rc = alloc_aux(scs, &x->aux2)) != 0) return rc;

  x->text = ut_strdup(text);
  if (!x->text) return E_NO_MEMORY;
  rc = SCR_AnalyseSQL(&x->sql, x->text, SCR_ANALYSE_FULL, x->no_qualifier_usage);
  if (rc) {
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "SCR_AnalyseSQL failed: %s", x->text);
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "%s", x->sql.errmsg ? x->sql.errmsg : "");
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "%s", x->sql.errpos ? x->sql.errpos : "");
    // A statement the analyser does not know (LIMIT, FOR UPDATE, a
    // statement of the server's own dialect) still runs: unanalysed, on a
    // static read-only cursor, as an unclassified statement does.
    x->sql.type = SCS_KIND_OTHER;
    x->sql.flags = 0;
  }
  const int32_t kind = x->sql.type;
  if (forward) return kind == SCS_KIND_SELECT ? base_columns(scs) : 0;
  const bool positioned = kind == SCS_KIND_DELETE_POS || kind == SCS_KIND_UPDATE_POS;
  if (!positioned) {
    x->clause_flags = SCS_CLAUSE_NOT_SELECT;
    x->mixed_anchor = -6;
    if (x->ssd) SS_Close(x->ssd);
    KS_Close(x->ksd);
    SCS_ResetPosition(scs);
  }
  if (kind != SCS_KIND_SELECT) {
    if (positioned) return scs_p_NotUpdatable(scs);
    if (kind == SCS_KIND_OTHER || kind == SCS_KIND_BRACE) return scs_p_ChangeCursorType(scs);
    return 0;
  }
  x->clause_flags = x->sql.flags;
  if ((rc = scs_p_LockUnderAutocommit(scs)) != 0) return rc;
  if ((x->clause_flags & SCR_F_OUTERJOIN) &&
      (scs->cursor_type == SCS_KEYSET || scs->cursor_type == SCS_DYNAMIC))
    return E_OUTER_JOIN_CURSOR;
  if (scs->cursor_type == SCS_KEYSET && (rc = scs_p_KeysetNotSupported(scs)) != 0) return rc;
  // A static read-only cursor needs nothing of the tables: its rows come
  // from the cache.
  if (scs->cursor_type == SCS_STATIC && scs->concurrency == SQL_CONCUR_READ_ONLY) return 0;
  if (scs->cursor_type == SCS_STATIC) return prepare_static_updatable(scs);
  // Keyset-driven and dynamic cursors over a plain SELECT read their rows
  // by the key columns of its tables (a dynamic or mixed one needs its
  // ORDER BY to name columns). Every other cursor (a SELECT of aggregates,
  // updatable cursors) ends static and read-only.
  const bool keyset = scs->cursor_type == SCS_KEYSET && scs->keyset_size == 0;
  const bool dynamic =
      scs->cursor_type == SCS_DYNAMIC || (scs->cursor_type == SCS_KEYSET && scs->keyset_size > 0);
  if (dynamic && (x->clause_flags & SCR_F_GROUPBY)) return E_CURSOR_GROUP_BY;
  if (dynamic && (x->clause_flags & SCR_F_UNION)) return E_CURSOR_UNION;
  if ((!keyset && !dynamic) || (x->clause_flags & SCR_F_SETFUNC))
    return scs_p_ChangeCursorType(scs);
  rc = find_keys(scs);
  if (rc == E_NO_KEY_COLUMNS) return scs_p_ChangeCursorType(scs);
  if (rc) return rc;
  if (x->clause_flags & SCR_F_ORDERBY) {
    // ORDER BY column numbers become the select-list columns they name,
    // so that the generated statements (whose select lists differ) keep
    // the statement's order.
    rc = scs_p_OrderByColsGet(scs);
    const bool numbers = x->sql.flags & SCR_F_ORDERBYNUM;
    if (rc == E_ORDER_BY_EXPRESSION || (rc && !dynamic && numbers)) {
      KS_Close(x->ksd);
      return scs_p_ChangeCursorType(scs);
    }
    if (rc && dynamic) return rc;
    if (rc) {
      // A keyset-driven cursor keeps an ORDER BY of expressions as written.
      DA_Free(&x->orderby, nullptr);
      rc = 0;
    } else if (numbers) {
      if ((rc = SCR_OrderByNumsResolve(&x->sql, x->orderby)) != 0) return rc;
      char *resolved = x->sql.tree && x->sql.tree->text ? ut_strdup(x->sql.tree->text) : nullptr;
      if (!resolved) return E_NO_MEMORY;
      free(x->text);
      x->text = resolved;
      x->clause_flags &= uint16_t(~SCR_F_ORDERBYNUM);
    }
  }
  scs_p_KeyOrderByMark(scs);
  // A dynamic or mixed cursor seeks its rowsets in the order of its ORDER
  // BY items and keys.
  if (dynamic && (rc = table_columns(scs)) == 0) rc = scs_p_OrderByKeyCols(scs);
  // Concurrency by values compares the updated table's columns; so does a
  // change under row versions, with the values read as its versions are
  // checked.
  const bool compares =
      scs->concurrency == SQL_CONCUR_VALUES || scs->concurrency == SQL_CONCUR_ROWVER;
  if (rc == 0 && compares && scs_p_NotUpdatable(scs) == 0) rc = values_columns(scs);
  // Row versions of an earlier cursor of the statement go. Row-version
  // concurrency needs BRWRVC on the server: without it the cursor compares
  // values instead (01S02), unless the connection keeps versions of a
  // dynamic cursor's rows anyway.
  if (rc == 0 && scs_p_KeepsVersions(scs)) {
    const bool may_compare = scs->concurrency == SQL_CONCUR_ROWVER &&
                             !(scs->cursor_type == SCS_DYNAMIC && scs->row_versions);
    bool no_table = false;
    rc = RVC_Prepare(scs, may_compare ? &no_table : nullptr);
    if (no_table) {
      ulog_print(ULOG_DEBUG, __FILE__, __LINE__,
                 "scs_p_PrepareCursor: no BRWRVC, concurrency by values");
      rc = scs_p_ChangeConcurrency(scs, SQL_CONCUR_VALUES);
    }
  }
  return rc;
}

DRV_ParamInfo scs_param_info(int32_t sql_type, int32_t size, int16_t digits) {
  DRV_ParamInfo p{};
  p.sql_type = sql_type;
  p.column_size = size;
  p.decimal_digits = digits;
  p.io_type = SQL_PARAM_INPUT;
  return p;
}
