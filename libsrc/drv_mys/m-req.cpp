// Agent requests: record and cursor names, prepare, execute, block fetch,
// further results, cancel, descriptions (see m-req.h).
#include "drv_mys/m-req.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "drv_mys/drv_ready.h"
#include "drv_mys/m-call.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-desc.h"
#include "drv_mys/m-descparam.h"
#include "drv_mys/m-error.h"
#include "drv_mys/m-option.h"
#include "drv_mys/m-subst.h"
#include "drv_mys/myint.h"
#include "scrs/layer.h"
#include "util/colattr.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/errcodes.h"
#include "util/ulog.h"
#include "util/utalloc.h"

namespace {

// Routes the protocol client's messages to the request while it works.
struct OwnerScope {
  MysRequest *r;
  explicit OwnerScope(MysRequest *req) : r(req) {
    if (r->io) io_set_owner(r->io, &r->h.errors);
  }
  ~OwnerScope() {
    if (r->io) io_set_owner(r->io, &r->h.conn->errors);
  }
};

bool stream_held(const MysConn *c) { return (c->busy & MYSCONN_BUSY_STREAM) != 0; }
void hold_stream(MysRequest *r) {
  r->h.flags |= MYSREQ_HOLDS_STREAM;
  r->h.conn->busy = uint16_t(r->h.conn->busy | MYSCONN_BUSY_STREAM);
}
void release_stream(MysRequest *r) {
  r->h.flags = uint16_t(r->h.flags & ~MYSREQ_HOLDS_STREAM);
  r->h.conn->busy = uint16_t(r->h.conn->busy & ~MYSCONN_BUSY_STREAM);
  // Statements released while the stream was held are closed now.
  if (r->io) io_flush_closes(r->io);
}

void clear_result_flags(MysConn *c) {
  HandleTable *t = &mys_req_table;
  htab_lock(t);
  for (uint16_t i = 0; i < t->capacity && t->slots; ++i) {
    if (!t->slots[i].tag || !t->slots[i].object) continue;
    MysRequest *r = static_cast<MysRequest *>(t->slots[i].object);
    if (r->h.conn == c)
      r->h.flags = uint16_t(r->h.flags & ~(MYSREQ_RESULT_OPEN | MYSREQ_HOLDS_STREAM));
  }
  htab_unlock(t);
}

// Takes the current result's column descriptions from the protocol client.
int32_t get_coldescs(MysRequest *r) {
  int16_t n = 0;
  ColDesc *d = nullptr;
  if (io_get_coldescs(r->io, &n, &d) != 0) return E_GENERAL;
  // The database of a column's table is its catalog, or its schema when
  // the connection shows databases as schemas (as the catalog calls do).
  for (int16_t i = 0; r->h.conn->defaults.use_owner && i < n; ++i) {
    d[i].schema = d[i].catalog;
    d[i].catalog = nullptr;
  }
  coldesc_free(r->cols, r->ncols);
  r->cols = d;
  r->ncols = uint16_t(n < 0 ? 0 : n);
  r->descs_held = 1;
  return 0;
}

int32_t init_params(MysRequest *r) {
  coldesc_free(r->pdescs, r->nparams);
  r->pdescs = nullptr;
  r->nparams = 0;
  uint16_t n = r->ps.marker_pos_count;
  if (!n) return 0;
  ColDesc *d = coldesc_alloc(n);
  if (!d) return E_NO_MEMORY;
  for (uint16_t i = 0; i < n; ++i) {
    d[i].native_type = COLDESC_NATIVE_GENERATED;
    d[i].sql_type = SQL_VARCHAR;
    d[i].ds_type = DS_CHARZ;
    d[i].ds_size = 0;
    d[i].flags = SQL_NULLABLE_UNKNOWN;
  }
  r->pdescs = d;
  r->nparams = n;
  return 0;
}

ColDesc *copy_descs(const ColDesc *src, uint16_t n) {
  ColDesc *d = coldesc_alloc(n);
  if (!d) return nullptr;
  for (uint16_t i = 0; i < n; ++i) {
    d[i] = src[i];
    d[i].catalog = src[i].catalog ? strdup(src[i].catalog) : nullptr;
    d[i].schema = src[i].schema ? strdup(src[i].schema) : nullptr;
    d[i].table = src[i].table ? strdup(src[i].table) : nullptr;
    d[i].label = src[i].label ? strdup(src[i].label) : nullptr;
    d[i].base_column = src[i].base_column ? strdup(src[i].base_column) : nullptr;
  }
  return d;
}

// The SQL types of the request's parameters (at most 256); their count.
int param_sql_types(const MysRequest *r, int32_t types[256]) {
  int nt = 0;
  for (int i = 0; i < r->npinfo && i < 256; ++i) types[nt++] = r->pinfo[i].sql_type;
  return nt;
}

// Runs one parameter row of a text statement as a query.
int32_t exec_row(MysRequest *r, int32_t row) {
  char *sql = nullptr;
  int32_t types[256];
  int nt = param_sql_types(r, types);
  int rc = mys_sql_substitute(&r->ps, r->params, row, nt ? types : nullptr, nt,
                              mys_conn_literal_opts(r->h.conn), &sql);
  if (rc != 0) return rc;
  std::free(r->subst_text);
  r->subst_text = sql;
  if (io_exec_sql(r->io, r->subst_text) != 0) return kMysExchangeFailed;
  if (io_has_result(r->io) == IO_FAILED) return kMysExchangeFailed;
  if (r->ps.kind != MYS_KIND_SELECT) r->row_count += r->io->affected_rows;
  if (!r->descs_held) return get_coldescs(r);
  return 0;
}

// Runs one parameter row of a statement prepared on the server, with binary
// parameter values; a SELECT's rows are then read in binary form too.
int32_t exec_server_row(MysRequest *r, int32_t row) {
  MysConn *c = r->h.conn;
  int cursor = c->defaults.cursor_fetch ? 1 : 0;
  int32_t types[256];
  int nt = param_sql_types(r, types);
  if (io_stmt_execute(r->io, r->server_id, r->params, row, &cursor, &r->h.errors,
                      nt ? types : nullptr, nt) != 0)
    return kMysExchangeFailed;
  if (r->ps.kind != MYS_KIND_SELECT) r->row_count += r->io->affected_rows;
  const bool rows = cursor || (r->io->flags & IOF_ROWS);
  if (cursor) {
    r->h.flags |= MYSREQ_SERVER_CURSOR;
  } else if (rows) {
    hold_stream(r);
  }
  r->h.flags |= MYSREQ_BINARY_ROWS;
  // The binary rows follow the column types of this execution, which may
  // differ from what the prepare reply announced (an expression over a
  // parameter takes its type from the value): read them with these.
  if (rows) return get_coldescs(r);
  return 0;
}

}  // namespace

// Runs the parameter rows first .. n-1 with `one`, counting those done. When
// a row fails after others ran in a transaction the server held (its
// answer to the row before said one is open), whether the failure ended
// that transaction, taking their work with it: a lost session does (the
// server rolls back what it held; nothing more is sent), else the server
// says, in its answer to a statement that touches nothing. A deadlock rolls
// the transaction back, so does a lock wait timeout on a server set to;
// most failures undo their own statement alone. Rows that ran with no
// transaction open (autocommit) were committed each by itself. A row whose
// statement opened a result (a routine's result set) stops the run there:
// its results are the current ones, and the rows after it run once they
// have been read (DRV_MoreResults).
int32_t mys_run_rows(MysRequest *r, int32_t first, int32_t n,
                     int32_t (*one)(MysRequest *, int32_t)) {
  for (int32_t row = first; row < n; ++row) {
    io_conn *io = r->io;
    const bool held =
        row > 0 && (io->flags & IOF_CONNECTED) && (io->server_status & SERVER_STATUS_IN_TRANS);
    if (int32_t rc = one(r, row)) {
      if (held) {
        const bool lost = !(io->flags & IOF_CONNECTED) ||
                          (io_exec_sql(io, "DO 0") != 0 && !(io->flags & IOF_CONNECTED));
        r->exec_undone = lost || !(io->server_status & SERVER_STATUS_IN_TRANS);
      }
      return rc;
    }
    r->exec_rows = row + 1;
    if (row + 1 < n && (r->io->flags & IOF_ROWS)) break;
  }
  return 0;
}

namespace {

int32_t describe_only(MysRequest *r) {
  const char *t = r->ps.translated;
  if (!t) return 0;
  size_t pos = 0, len = 0;
  const bool plain_bs = (r->ps.flags & MYS_PS_PLAIN_BACKSLASH) != 0;
  long s = mys_sql_token(t, std::strlen(t), &pos, &len, plain_bs);
  if (s < 0 || len != 6) return 0;
  for (int i = 0; i < 6; ++i) {
    char ch = t[s + i];
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    if (ch != "SELECT"[i]) return 0;
  }
  MysConn *c = r->h.conn;
  if (stream_held(c)) {
    err_list_add(&r->h.errors, E_CONN_BUSY_RESULTS);
    return E_CONN_BUSY_RESULTS;
  }
  char *q = mys_sql_nodata(t, r->ps.marker_pos, r->ps.marker_pos_count, plain_bs);
  if (!q) return E_NO_MEMORY;
  int rc = io_exec_sql(r->io, q);
  std::free(q);
  if (rc == 0 && io_has_result(r->io) != IO_FAILED) {
    int32_t g = get_coldescs(r);
    if (g) return g;
    if (io_cancel_result(r->io) != 0) return kMysExchangeFailed;
    return 0;
  }
  err_list_add(&r->h.errors, E_PREPARE_FAILED);
  return kMysExchangeFailed;
}

int32_t req_get_option(void *req, DRV_OptionId id, int32_t *value) {
  MysRequest *r = static_cast<MysRequest *>(req);
  if (id == DRV_OPT_ROW_COUNT) {
    // Rows changed by a data-changing statement; a result set (fetched or
    // not) and any other statement have no row count.
    // A procedure call's count is the server's, summed over its sets.
    const bool call =
        (r->ps.flags & (MYS_PS_CALL | MYS_PS_CALL_TEXT)) && !(r->ps.flags & MYS_PS_RETCALL);
    *value = (r->ps.kind == MYS_KIND_DML || call) && r->ncols == 0 ? r->row_count : -1;
    return 0;
  }
  if (id == DRV_OPT_EXEC_ROWS) {
    *value = r->exec_rows;
    return 0;
  }
  if (id == DRV_OPT_EXEC_UNDONE) {
    *value = r->exec_undone;
    return 0;
  }
  switch (id) {
    case DRV_OPT_STMT_ATTR + SQL_MAX_ROWS: *value = int32_t(r->max_rows); return 0;
    case DRV_OPT_STMT_ATTR + SQL_NOSCAN:
      *value = r->noscan ? SQL_NOSCAN_ON : SQL_NOSCAN_OFF;
      return 0;
    case DRV_OPT_STMT_ATTR + SQL_MAX_LENGTH: *value = r->max_length; return 0;
    case DRV_OPT_STMT_ATTR + SQL_CURSOR_TYPE: *value = r->scs.cursor_type; return 0;
    case DRV_OPT_STMT_ATTR + SQL_CONCURRENCY: *value = r->scs.concurrency; return 0;
    case DRV_OPT_STMT_ATTR + SQL_KEYSET_SIZE: *value = r->scs.keyset_size; return 0;
    case DRV_OPT_STMT_ATTR + SQL_ROWSET_SIZE: *value = r->scs.rowset_size; return 0;
    case DRV_OPT_STMT_ATTR + SQL_SIMULATE_CURSOR: *value = r->scs.simulate_cursor; return 0;
    case DRV_OPT_STMT_ATTR + SQL_RETRIEVE_DATA: *value = r->scs.retrieve_data; return 0;
    case DRV_OPT_STMT_ATTR + SQL_USE_BOOKMARKS: *value = r->scs.use_bookmarks; return 0;
    case DRV_OPT_STMT_ATTR + SQL_GET_BOOKMARK:
    case DRV_OPT_STMT_ATTR + SQL_ROW_NUMBER: *value = 0; return 0;
    case DRV_OPT_STMT_ATTR + KOR_ATTR_COLDESC_MODE: *value = r->scs.coldesc_mode; return 0;
    case DRV_OPT_STMT_ATTR + KOR_ATTR_BASE_COLUMNS: *value = r->scs.base_columns; return 0;
    case DRV_OPT_STMT_ATTR + KOR_ATTR_BASE_COLUMNS_KEYS:
      *value = r->scs.base_columns_keys;
      return 0;
    default: return E_NOT_SUPPORTED;
  }
}

// Request options written through DRV_SetOption (DRV_OPT_STMT_ATTR plus the ODBC
// statement option); 75 when another value was put in force.
int32_t req_set_option(void *req, DRV_OptionId id, int32_t value) {
  MysRequest *r = static_cast<MysRequest *>(req);
  if ((id & 0xFFFF0000u) != DRV_OPT_STMT_ATTR) return E_NOT_CAPABLE;
  switch (DRV_OPTION_ITEM(id)) {
    case SQL_MAX_ROWS: {
      const int32_t limit = r->h.conn->defaults.max_rows;
      if (limit > 0 && (value <= 0 || value > limit)) {
        r->max_rows = uint32_t(limit);
        return E_OPTION_CHANGED;
      }
      r->max_rows = uint32_t(value < 0 ? 0 : value);
      return 0;
    }
    case SQL_NOSCAN: r->noscan = value != SQL_NOSCAN_OFF; return 0;
    case SQL_MAX_LENGTH: r->max_length = value; return 0;
    case SQL_ASYNC_ENABLE: return value != SQL_ASYNC_ENABLE_OFF ? E_OPTION_CHANGED : 0;
    case SQL_CURSOR_TYPE:
    case SQL_CONCURRENCY: {
      // Cursor type and concurrency: what the driver's own information
      // answers say it supports.
      const int option = int(DRV_OPTION_ITEM(id));
      int32_t v = value;
      int32_t rc = mys_negotiate_option(r->scs.optable, r->scs.agent_conn, option, &v);
      if (rc == E_NOT_CAPABLE) return E_NOT_CAPABLE;
      if (option == SQL_CURSOR_TYPE && v == SQL_CURSOR_DYNAMIC && !r->h.conn->dyn_cursors_allowed) {
        v = SQL_CURSOR_KEYSET_DRIVEN;
        rc = E_OPTION_CHANGED;
      }
      if (option == SQL_CURSOR_TYPE) {
        r->scs.cursor_type = v;
        r->scs.set_mask |= SCS_SET_CURSOR_TYPE;
      } else {
        r->scs.concurrency = v;
      }
      return rc;
    }
    case SQL_KEYSET_SIZE:
      if (!r->h.conn->dyn_cursors_allowed) return value != 0 ? E_OPTION_CHANGED : 0;
      r->scs.set_mask |= SCS_SET_KEYSET_SIZE;
      if (value > 5000) {
        r->scs.keyset_size = 5000;
        return E_OPTION_CHANGED;
      }
      r->scs.keyset_size = value;
      return 0;
    case SQL_ROWSET_SIZE: {
      int32_t rc = 0;
      if (!r->h.conn->defaults.no_rowset_limit && value > 100) {
        value = 100;
        rc = E_OPTION_CHANGED;
      }
      r->scs.rowset_size = value;
      r->scs.set_mask |= SCS_SET_ROWSET_SIZE;
      return rc;
    }
    case SQL_SIMULATE_CURSOR: r->scs.simulate_cursor = value; return 0;
    case SQL_RETRIEVE_DATA: r->scs.retrieve_data = value; return 0;
    case SQL_USE_BOOKMARKS: r->scs.use_bookmarks = value; return 0;
    case SQL_ATTR_ENABLE_AUTO_IPD:
      // Automatic parameter description: run the describer once per
      // preparation.
      return value && !r->params_described ? mys_describe_params(r) : 0;
    case KOR_ATTR_COLDESC_MODE:
      if (value != KOR_COLDESC_TABLE && value != KOR_COLDESC_SELECTED) return E_INVALID_ARG;
      r->scs.coldesc_mode = value;
      return 0;
    case KOR_ATTR_BASE_COLUMNS: r->scs.base_columns = value; return 0;
    case KOR_ATTR_BASE_COLUMNS_KEYS: r->scs.base_columns_keys = value; return 0;
    default: return E_NOT_CAPABLE;
  }
}

}  // namespace

MysWorkScope::MysWorkScope(MysRequest *req)
    : r_(req), before_(req->io ? io_mark_work(req->io, &req->h.conn->work_pending) : nullptr) {}

MysWorkScope::~MysWorkScope() {
  if (r_->io) io_mark_work(r_->io, before_);
}

void mys_req_session_ended(MysConn *c) {
  HandleTable *t = &mys_req_table;
  htab_lock(t);
  for (uint16_t i = 0; i < t->capacity && t->slots; ++i) {
    if (!t->slots[i].tag || !t->slots[i].object) continue;
    MysRequest *r = static_cast<MysRequest *>(t->slots[i].object);
    if (r->h.conn != c) continue;
    if (r->h.flags & MYSREQ_SERVER_PREPARED) {
      // The statement id and the binary-row descriptions of the old
      // session: the next execution runs as text and takes the
      // descriptions of its own reply.
      coldesc_free(r->cols, r->ncols);
      r->cols = nullptr;
      r->ncols = 0;
      r->descs_held = 0;
      r->server_id = 0;
    }
    r->h.flags =
        uint16_t(r->h.flags & ~(MYSREQ_RESULT_OPEN | MYSREQ_HOLDS_STREAM | MYSREQ_SERVER_PREPARED |
                                MYSREQ_SERVER_CURSOR | MYSREQ_BINARY_ROWS));
  }
  htab_unlock(t);
}

MysRequest *mys_req_lookup(DRV_Handle handle) {
  return static_cast<MysRequest *>(htab_lookup(&mys_req_table, handle));
}

int32_t DRV_AllocStmt(DRV_Handle conn, DRV_Handle *out) {
  if (!out) return E_INVALID_ARG;
  *out = 0;
  MysConn *c = mys_conn_lookup(conn);
  if (!c) return E_INVALID_ARG;
  if (!AgentReady) {
    err_list_add(&c->errors, E_OLD_BROKER);
    return E_OLD_BROKER;
  }
  MysRequest *r = static_cast<MysRequest *>(std::calloc(1, sizeof(MysRequest)));
  if (!r) return E_NO_MEMORY;
  char name[24];
  std::snprintf(name, sizeof name, "CN%lX",
                static_cast<unsigned long>(uint32_t(reinterpret_cast<uintptr_t>(r))));
  r->cursor_name = strdup(name);
  if (!r->cursor_name) {
    std::free(r);
    return E_NO_MEMORY;
  }
  r->h.conn = c;
  r->io = c->io;
  r->agent_collects_dae = uint32_t(c->agent_collects_dae);
  r->max_rows = uint32_t(c->defaults.max_rows < 0 ? 0 : c->defaults.max_rows);
  r->execute2 = 1;
  r->force_static = c->multi_active ? 1 : 0;
  SCS_InitRequest(&r->scs, 0, conn, nullptr);
  uint32_t h = 0;
  int rc = htab_alloc(&mys_req_table, &h, r);
  if (rc) {
    std::free(r->cursor_name);
    std::free(r);
    return rc;
  }
  r->scs.agent_stmt = h;
  if (!mys_request_get_option) mys_request_get_option = req_get_option;
  if (!mys_request_set_option) mys_request_set_option = req_set_option;
  *out = h;
  return 0;
}

int32_t mys_stmt_close(MysRequest *r) {
  MysConn *c = r->h.conn;
  int32_t rc = 0;
  if ((r->h.flags & MYSREQ_RESULT_OPEN) && stream_held(c) &&
      r->result_kind != MYS_RESULT_AGENT_ROWS && (r->h.flags & MYSREQ_HOLDS_STREAM)) {
    OwnerScope os(r);
    // Drained or not, the stream is over: a failed drain has closed the
    // socket (the next command reconnects), so the connection must not
    // stay marked busy with it. The failure is reported.
    if (io_cancel_result(r->io) != 0) rc = E_GENERAL;
    c->busy = uint16_t(c->busy & ~MYSCONN_BUSY_STREAM);
    clear_result_flags(c);
    io_flush_closes(r->io);
  }
  r->h.flags =
      uint16_t(r->h.flags & ~(MYSREQ_RESULT_OPEN | MYSREQ_END_OF_ROWS | MYSREQ_HOLDS_STREAM));
  r->row_count = 0;
  r->rows_fetched = 0;
  r->result_kind = MYS_RESULT_NONE;
  delete r->source;
  r->source = nullptr;
  return rc;
}

namespace {

// The row callback of a result the agent makes.
int32_t source_fetch(MysRequest *r, int32_t n, Dataset *ds) {
  ds_release(ds);
  // The block holds the rows asked for or the rows left, whichever is
  // fewer: a short catalog result does not pay for a block of the fetch
  // size, nor its end for a block at all.
  const int32_t left = r->source ? r->source->Left() : 0;
  if (left >= 0 && left < n) n = left;
  if (n <= 0 || !r->source) return ds_init(ds, 0) ? E_NO_MEMORY : 0;
  // Every cell starts NULL (ds_col_alloc's indicators).
  int rc = ds_from_coldescs(r->cols, r->ncols, n, ds);
  if (rc) return rc;
  ds->rows = 0;
  int32_t f = r->source->Fill(r, ds, n);
  r->row_count = ds->rows;
  return f;
}

}  // namespace

int32_t mys_define_result(MysRequest *r, ColDesc *cols, uint16_t n, MysRowSource *source) {
  MysConn *c = r->h.conn;
  if (stream_held(c) &&
      !((r->h.flags & MYSREQ_RESULT_OPEN) && (r->h.flags & MYSREQ_HOLDS_STREAM))) {
    coldesc_free(cols, n);
    delete source;
    err_list_add(&r->h.errors, E_CONN_BUSY_RESULTS);
    return E_CONN_BUSY_RESULTS;
  }
  mys_stmt_reset(r);
  r->cols = cols;
  r->ncols = n;
  r->descs_held = 1;
  r->result_kind = MYS_RESULT_AGENT_ROWS;
  r->row_cb = source_fetch;
  r->source = source;
  r->h.flags |= MYSREQ_RESULT_OPEN;
  return 0;
}

void mys_stmt_reset(MysRequest *r) {
  if ((r->h.flags & MYSREQ_SERVER_PREPARED) && r->io) {
    // The statement can be closed only while no row stream is pending;
    // while another request's is, the close waits on the connection until
    // that stream ends (the server's number of prepared statements is
    // limited for all sessions together).
    mys_stmt_close(r);
    OwnerScope os(r);
    if (!stream_held(r->h.conn)) {
      io_stmt_close(r->io, r->server_id);
    } else if (io_stmt_close_later(r->io, r->server_id) != 0) {
      err_list_add(&r->h.errors, E_NO_MEMORY);
    }
  }
  mys_stmt_close(r);
  r->h.flags = uint16_t(r->h.flags & ~(MYSREQ_PREPARED | MYSREQ_SERVER_PREPARED |
                                       MYSREQ_SERVER_CURSOR | MYSREQ_BINARY_ROWS));
  r->exec_rows = 0;
  r->exec_undone = 0;
  std::free(r->pending_db);
  r->pending_db = nullptr;
  coldesc_free(r->cols, r->ncols);
  r->cols = nullptr;
  r->ncols = 0;
  r->descs_held = 0;
  coldesc_free(r->pdescs, r->nparams);
  r->pdescs = nullptr;
  r->nparams = 0;
  r->params_described = 0;
  std::free(r->subst_text);
  r->subst_text = nullptr;
  mys_sql_free(&r->ps);
  ds_free(&r->out_values);
  // Only a procedure call has a plan: any other statement leaves the call
  // module alone.
  if (r->call) {
    mys_call_free(r->call);
    r->call = nullptr;
  }
}

int32_t DRV_FreeStmt(DRV_Handle h) {
  MysRequest *r = mys_req_lookup(h);
  if (!r) return E_INVALID_ARG;
  mys_stmt_reset(r);
  std::free(r->cursor_name);
  ds_free(&r->params);
  std::free(r->pinfo);
  err_list_clear(&r->h.errors);
  htab_free(&mys_req_table, h);
  std::free(r);
  return 0;
}

int32_t DRV_GetCursorName(DRV_Handle h, char *buf, uint16_t size, uint16_t *len) {
  MysRequest *r = mys_req_lookup(h);
  if (!r) return E_INVALID_ARG;
  return str_copy_out_len(r->cursor_name, buf, size, len) ? E_TRUNCATED : 0;
}

int32_t DRV_SetCursorName(DRV_Handle h, const char *name) {
  MysRequest *r = mys_req_lookup(h);
  if (!r || !name) return E_INVALID_ARG;
  char *copy = strdup(name);
  if (!copy) return E_NO_MEMORY;
  std::free(r->cursor_name);
  r->cursor_name = copy;
  return 0;
}

int32_t DRV_CloseCursor(DRV_Handle h) {
  MysRequest *r = mys_req_lookup(h);
  if (!r) return E_INVALID_ARG;
  return mys_stmt_close(r);
}

int32_t DRV_Prepare(DRV_Handle h, const char *text) {
  MysRequest *r = mys_req_lookup(h);
  if (!r) return E_INVALID_ARG;
  if (!text) return E_INVALID_ARG;
  MysConn *c = r->h.conn;
  const bool connected = r->io && (r->io->flags & IOF_CONNECTED);
  mys_stmt_reset(r);
  // Closing the statement prepared before found the session ended (and
  // reported it): the next command would reconnect, and the statement must
  // not be prepared in a new session as if nothing had happened.
  if (connected && !(r->io->flags & IOF_CONNECTED)) return kMysExchangeFailed;
  int rc = r->noscan ? mys_sql_noscan(&r->ps, text, &r->pending_db, mys_conn_plain_backslash(c))
                     : mys_sql_translate(&r->ps, text, mys_mbcs_from_name(c->client_charset),
                                         &r->pending_db, mys_conn_plain_backslash(c));
  if (rc != 0) {
    err_list_add(&r->h.errors, rc);
    return rc;
  }
  if (r->ps.kind != MYS_KIND_SELECT && c->readonly_access && !r->internal) {
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "Non SELECT in r/o connection");
    err_list_add(&r->h.errors, E_READ_ONLY);
    mys_stmt_reset(r);
    return E_READ_ONLY;
  }
  if ((r->ps.flags & MYS_PS_CALL) && (r->ps.flags & MYS_PS_MARKERS)) {
    // A call with parameter markers may have output parameters: its
    // routine decides how it runs.
    int32_t p = init_params(r);
    if (p == 0) {
      OwnerScope os(r);
      p = mys_call_prepare(r);
    }
    if (p != 0) {
      mys_stmt_reset(r);
      return p;
    }
    if (r->call) {
      r->result_kind = MYS_RESULT_STATEMENT;
      r->row_cb = nullptr;
      r->h.flags |= MYSREQ_PREPARED;
      return 0;
    }
  }
  if (r->ps.flags & MYS_PS_CALL) {
    std::string call = std::string("CALL ") + r->ps.translated;
    char *t = strdup(call.c_str());
    if (!t) return E_NO_MEMORY;
    std::free(r->ps.translated);
    r->ps.translated = t;
    // The markers moved with the text.
    for (uint16_t i = 0; i < r->ps.marker_pos_count; ++i) r->ps.marker_pos[i] += 5;
  }
  const bool markers = (r->ps.flags & MYS_PS_MARKERS) != 0;
  const int kind = r->ps.kind;
  bool server = false;
  switch (c->defaults.prepare_mode) {
    case MYS_PREPARE_FULL:
      server = kind == MYS_KIND_SELECT || (kind == MYS_KIND_DML && markers);
      break;
    case MYS_PREPARE_DEFAULT:
      server = (kind == MYS_KIND_SELECT || kind == MYS_KIND_DML) && markers;
      break;
    default: server = false; break;
  }
  if (server && c->server_prepare) {
    if (stream_held(c)) {
      // The connection's result stream belongs to another request.
      err_list_add(&r->h.errors, E_CONN_BUSY_RESULTS);
      mys_stmt_reset(r);
      return E_CONN_BUSY_RESULTS;
    }
    char *q = mys_sql_text_with_qmarks(&r->ps);
    if (!q) return E_NO_MEMORY;
    OwnerScope os(r);
    rc = io_stmt_prepare(r->io, q);
    std::free(q);
    if (rc != 0) {
      mys_stmt_reset(r);
      return kMysExchangeFailed;
    }
    r->h.flags |= MYSREQ_SERVER_PREPARED;
    r->server_id = r->io->stmt_id;
    if (!r->descs_held) {
      int32_t g = get_coldescs(r);
      if (g) return g;
    }
  }
  r->result_kind = MYS_RESULT_STATEMENT;
  r->row_cb = nullptr;
  int32_t p = init_params(r);
  if (p) return p;
  r->h.flags |= MYSREQ_PREPARED;
  return 0;
}

int32_t DRV_SetParams(DRV_Handle h, Dataset *params) {
  MysRequest *r = mys_req_lookup(h);
  if (!r) return E_INVALID_ARG;
  if (r->params != params) ds_free(&r->params);
  r->params = params;
  return 0;
}

int32_t DRV_SetParamInfo(DRV_Handle h, uint16_t count, const DRV_ParamInfo *info) {
  MysRequest *r = mys_req_lookup(h);
  if (!r) return E_INVALID_ARG;
  std::free(r->pinfo);
  r->pinfo = nullptr;
  r->npinfo = 0;
  if (count == 0 || !info) return 0;
  r->pinfo = static_cast<DRV_ParamInfo *>(std::malloc(sizeof(DRV_ParamInfo) * count));
  if (!r->pinfo) return E_NO_MEMORY;
  std::memcpy(r->pinfo, info, sizeof(DRV_ParamInfo) * count);
  r->npinfo = int16_t(count);
  return 0;
}

int32_t DRV_Execute(DRV_Handle h) {
  MysRequest *r = mys_req_lookup(h);
  if (!r) return E_INVALID_ARG;
  if (!(r->h.flags & MYSREQ_PREPARED)) {
    ulog_print(ULOG_WARNING, __FILE__, __LINE__, "execute without prior prepare");
    return E_SEQUENCE;
  }
  MysConn *c = r->h.conn;
  OwnerScope os(r);
  MysWorkScope work(r);
  // A connection whose session was lost reconnects before a statement
  // prepared on the server is run: the new session does not know its id,
  // and the statement then runs as text.
  if ((r->h.flags & MYSREQ_SERVER_PREPARED) && !(r->io->flags & IOF_CONNECTED) &&
      io_reconnect(r->io) != 0)
    return kMysExchangeFailed;
  if (stream_held(c)) {
    if (r->h.flags & MYSREQ_RESULT_OPEN) {
      mys_stmt_close(r);
    } else {
      err_list_add(&r->h.errors, E_CONN_BUSY_RESULTS);
      return E_CONN_BUSY_RESULTS;
    }
  }
  const int32_t n = (r->nparams && r->params && r->params->rows > 0) ? r->params->rows : 1;
  r->h.flags = uint16_t(r->h.flags & ~(MYSREQ_END_OF_ROWS | MYSREQ_HOLDS_STREAM |
                                       MYSREQ_SERVER_CURSOR | MYSREQ_BINARY_ROWS));
  r->exec_rows = 0;
  r->exec_undone = 0;
  r->row_count = 0;
  r->rows_fetched = 0;
  const bool markers = (r->ps.flags & MYS_PS_MARKERS) != 0;
  const bool select = r->ps.kind == MYS_KIND_SELECT;
  if (r->call) {
    if (!r->params && mys_call_takes_values(r)) {
      ulog_print(ULOG_WARNING, __FILE__, __LINE__, "execute without prior parameters set");
      err_list_add(&r->h.errors, E_PARAM_COUNT);
      return E_PARAM_COUNT;
    }
    if (int32_t rc = mys_call_execute(r)) return rc;
    if (r->io->flags & IOF_ROWS) hold_stream(r);
    r->h.flags |= MYSREQ_RESULT_OPEN;
    return 0;
  }
  if (r->h.flags & MYSREQ_SERVER_PREPARED) {
    if (markers && !r->params) {
      ulog_print(ULOG_WARNING, __FILE__, __LINE__, "execute without prior parameters set");
      err_list_add(&r->h.errors, E_PARAM_COUNT);
      return E_PARAM_COUNT;
    }
    if (int32_t rc = mys_run_rows(r, 0, select ? 1 : n, exec_server_row)) return rc;
    if (!r->descs_held) {
      int32_t g = get_coldescs(r);
      if (g) return g;
    }
    r->h.flags |= MYSREQ_BINARY_ROWS;
  } else {
    if (markers) {
      if (!r->params) {
        ulog_print(ULOG_WARNING, __FILE__, __LINE__, "execute without prior parameters set");
        err_list_add(&r->h.errors, E_PARAM_COUNT);
        return E_PARAM_COUNT;
      }
      if (int32_t rc = mys_run_rows(r, 0, select ? 1 : n, exec_row)) return rc;
    } else if (r->subst_text) {
      if (io_exec_sql(r->io, r->subst_text) != 0) return kMysExchangeFailed;
      if (io_has_result(r->io) == IO_FAILED) return kMysExchangeFailed;
      if (!r->descs_held) {
        int32_t g = get_coldescs(r);
        if (g) return g;
      }
      if (!select) r->row_count += r->io->affected_rows;
    } else {
      int32_t rc = exec_row(r, 0);
      if (rc) return rc;
    }
    if (r->ps.kind == MYS_KIND_USE && r->pending_db) {
      std::free(c->database);
      c->database = r->pending_db;
      r->pending_db = nullptr;
      std::free(r->io->database);
      r->io->database = strdup(c->database);
    }
    if (r->io->flags & IOF_ROWS) hold_stream(r);
  }
  r->h.flags |= MYSREQ_RESULT_OPEN;
  return 0;
}

int32_t DRV_ExecDirect(DRV_Handle h, const char *text, Dataset *params, uint16_t count,
                       const DRV_ParamInfo *info) {
  int32_t rc;
  if (text && (rc = DRV_Prepare(h, text)) != 0) return rc;
  if (params && (rc = DRV_SetParams(h, params)) != 0) return rc;
  if (count && (rc = DRV_SetParamInfo(h, count, info)) != 0) return rc;
  return DRV_Execute(h);
}

// A row read failed. When it took the connection down, or the server's
// error packet ended the rows this request streams (KILL QUERY, a failure
// met while the server sent them), the row stream is over: the connection
// is free for the next statement, a further block fetch finds the end, and
// closing the cursor afterwards drains nothing (not a closed socket, which
// would report the loss a second time, nor the reply of a statement run
// since).
static int32_t rows_failed(MysRequest *r) {
  const bool ended_by_server = (r->h.flags & MYSREQ_HOLDS_STREAM) && !(r->io->flags & IOF_ROWS);
  if (!(r->io->flags & IOF_CONNECTED) || ended_by_server) {
    r->h.flags |= MYSREQ_END_OF_ROWS;
    if (r->h.flags & MYSREQ_HOLDS_STREAM) release_stream(r);
  }
  return kMysExchangeFailed;
}

int32_t DRV_FetchBlock(DRV_Handle h, uint16_t n16, Dataset *ds) {
  MysRequest *r = mys_req_lookup(h);
  if (!r || !ds) return E_INVALID_ARG;
  r->row_count = 0;
  if ((r->result_kind == MYS_RESULT_CALLBACK || r->result_kind == MYS_RESULT_AGENT_ROWS) &&
      r->row_cb) {
    if (!(r->h.flags & MYSREQ_RESULT_OPEN)) return E_SEQUENCE;
    return r->row_cb(r, n16, ds);
  }
  MysConn *c = r->h.conn;
  if (!(r->h.flags & MYSREQ_RESULT_OPEN)) {
    if (stream_held(c)) {
      err_list_add(&r->h.errors, E_CONN_BUSY_RESULTS);
      return E_CONN_BUSY_RESULTS;
    }
    return E_SEQUENCE;
  }
  int32_t n = n16;
  if (n == 0 && r->out_values) {
    *ds = *r->out_values;
    std::free(r->out_values);
    r->out_values = nullptr;
    r->h.flags |= MYSREQ_END_OF_ROWS;
    return 0;
  }
  if (r->max_rows && n > int32_t(r->max_rows) - int32_t(r->rows_fetched))
    n = int32_t(r->max_rows) - int32_t(r->rows_fetched);
  if (n <= 0 || (r->h.flags & MYSREQ_END_OF_ROWS)) {
    ds_init(ds, 0);
    return 0;
  }
  for (uint16_t i = 0; i < r->ncols; ++i)
    if (r->cols[i].native_type >= MYSQL_TYPE_MEDIUM_BLOB &&
        r->cols[i].native_type <= MYSQL_TYPE_BLOB)
      n = 1;
  int rc = ds_from_coldescs(r->cols, r->ncols, n, ds);
  if (rc) return rc;
  n = ds->rows_allocated;
  OwnerScope os(r);
  int32_t got = 0;
  if ((r->h.flags & MYSREQ_SERVER_CURSOR) && stream_held(c)) {
    // The server cursor's next block waits until another request's row
    // stream has ended; nothing of the cursor is lost meanwhile.
    ds_release(ds);
    ds_init(ds, 0);
    err_list_add(&r->h.errors, E_CONN_BUSY_RESULTS);
    return E_CONN_BUSY_RESULTS;
  }
  if (r->h.flags & MYSREQ_BINARY_ROWS) {
    uint16_t status = 0;
    int f = io_stmt_fetch(r->io, n, r->server_id, ds, r->cols,
                          (r->h.flags & MYSREQ_SERVER_CURSOR) ? 1 : 0, &status);
    r->fetch_status = status;
    got = ds->rows;
    if (f == 1 || f == -1) return rows_failed(r);
    // A server cursor's block ends with an end packet each time: its rows
    // end only when the server says the last row was sent.
    const bool ended = (r->h.flags & MYSREQ_SERVER_CURSOR)
                           ? (status & SERVER_STATUS_LAST_ROW_SENT) || got == 0
                           : (status & SERVER_STATUS_LAST_ROW_SENT) || f == IO_NO_MORE;
    if (ended) {
      r->h.flags |= MYSREQ_END_OF_ROWS;
      r->h.flags = uint16_t(r->h.flags & ~MYSREQ_SERVER_CURSOR);
      // A binary result read to its end leaves the connection free.
      if (!(r->io->flags & IOF_ROWS) && (r->h.flags & MYSREQ_HOLDS_STREAM)) release_stream(r);
    }
  } else {
    for (; got < n; ++got) {
      int f = io_fetch_row(r->io, ds, got);
      if (f == IO_NO_MORE) {
        r->h.flags |= MYSREQ_END_OF_ROWS;
        release_stream(r);
        break;
      }
      if (f != 0) {
        ds->rows = got;
        return rows_failed(r);
      }
    }
    ds->rows = got;
    if (got == n && io_more_rows(r->io) == 0) {
      r->h.flags |= MYSREQ_END_OF_ROWS;
      release_stream(r);
    }
  }
  r->rows_fetched += uint32_t(got);
  r->row_count = got;
  if (r->row_cb && r->result_kind == MYS_RESULT_FILTERED) return r->row_cb(r, got, ds);
  return 0;
}

int32_t DRV_MoreResults(DRV_Handle h) {
  MysRequest *r = mys_req_lookup(h);
  if (!r) return E_INVALID_ARG;
  MysConn *c = r->h.conn;
  if (!(r->h.flags & MYSREQ_RESULT_OPEN))
    return stream_held(c) ? E_CONN_BUSY_RESULTS : E_NO_MORE_RESULTS;
  OwnerScope os(r);
  MysWorkScope work(r);
  r->h.flags = uint16_t(r->h.flags & ~MYSREQ_END_OF_ROWS);
  if (io_cancel_result(r->io) != 0) return kMysExchangeFailed;
  const int32_t n = (r->nparams && r->params) ? r->params->rows : 1;
  if (r->ps.kind == MYS_KIND_SELECT && r->exec_rows >= 1 && r->exec_rows < n) {
    // The next parameter row of a SELECT: executed in the form the first
    // row took (binary for a statement prepared on the server).
    release_stream(r);
    r->h.flags = uint16_t(r->h.flags & ~MYSREQ_SERVER_CURSOR);
    r->rows_fetched = 0;
    int32_t rc = (r->h.flags & MYSREQ_SERVER_PREPARED) ? exec_server_row(r, r->exec_rows)
                                                       : exec_row(r, r->exec_rows);
    if (rc) return rc;
    ++r->exec_rows;
    r->h.flags |= MYSREQ_RESULT_OPEN;
    if (r->io->flags & IOF_ROWS) hold_stream(r);
    return 0;
  }
  coldesc_free(r->cols, r->ncols);
  r->cols = nullptr;
  r->ncols = 0;
  r->descs_held = 0;
  int hr = io_has_result(r->io);
  if (hr == IO_FAILED) return kMysExchangeFailed;
  r->rows_fetched = 0;
  r->row_count = r->io->affected_rows;
  if (hr == IO_NO_MORE && r->ps.kind != MYS_KIND_SELECT && r->exec_rows >= 1 && r->exec_rows < n) {
    // The results of a set of a parameter array were read: the sets after
    // it run, up to the next one that opens a result.
    release_stream(r);
    const bool server = (r->h.flags & MYSREQ_SERVER_PREPARED) != 0;
    int32_t rc = r->call ? mys_call_next_sets(r)
                         : mys_run_rows(r, r->exec_rows, n, server ? exec_server_row : exec_row);
    if (rc) return rc;
    r->h.flags |= MYSREQ_RESULT_OPEN;
    if (r->io->flags & IOF_ROWS) {
      hold_stream(r);
      if (!r->descs_held) return get_coldescs(r);
      return 0;
    }
    hr = IO_NO_MORE;
  }
  if (hr == IO_NO_MORE) {
    // No further result with rows: results without rows (the status of a
    // CALL) were passed over by io_has_result.
    r->h.flags |= MYSREQ_END_OF_ROWS;
    release_stream(r);
    // A call's output values follow its last result.
    return mys_call_results_done(r) ? E_OUT_PARAMS : E_NO_MORE_RESULTS;
  }
  if (hr == 0) hold_stream(r);
  r->h.flags = uint16_t(r->h.flags & ~MYSREQ_BINARY_ROWS);
  return get_coldescs(r);
}

int32_t DRV_Cancel(DRV_Handle h) { return mys_req_lookup(h) ? 0 : E_INVALID_ARG; }

void mys_req_cursor_view(MysRequest *r, ScsRequestView *out) {
  MysConn *c = r->h.conn;
  *out = ScsRequestView{};
  out->req = r->scs.agent_stmt;
  out->conn = r->scs.agent_conn;
  out->scs = &r->scs;
  if (r->h.flags & MYSREQ_PREPARED) out->flags |= SCS_REQ_PREPARED;
  if (r->ps.flags & MYS_PS_MARKERS) out->flags |= SCS_REQ_MARKERS;
  if (r->descs_held) out->flags |= SCS_REQ_DESCRIBED;
  out->text = r->ps.source;
  out->translated = r->ps.translated;
  out->cursor_name = r->cursor_name;
  out->max_length = r->max_length;
  out->force_static = r->force_static;
  out->owner_is_schema = c && c->defaults.use_owner ? 1 : 0;
  out->server_id = c && c->io ? c->io->thread_id : 0;  // as mys_conn_server_id
  out->errors = &r->h.errors;
  out->conn_errors = c ? &c->errors : nullptr;
  out->err = &mys_error_ops;
}

int32_t DRV_DescribeColumns(DRV_Handle h, uint16_t *count, ColDesc **descs) {
  if (count) *count = 0;
  if (descs) *descs = nullptr;
  MysRequest *r = mys_req_lookup(h);
  if (!r) return E_INVALID_ARG;
  if (!r->descs_held && !(r->ps.flags & MYS_PS_CALL)) {
    OwnerScope os(r);
    int32_t rc = describe_only(r);
    if (rc) return rc;
  }
  if (r->ncols) {
    if (descs) {
      *descs = copy_descs(r->cols, r->ncols);
      if (!*descs) return E_NO_MEMORY;
    }
    if (count) *count = r->ncols;
  } else if ((r->ps.flags & MYS_PS_CALL) && r->nparams && !r->call) {
    return DRV_DescribeParams(h, count, descs);
  }
  return 0;
}

namespace {

// The attribute lists made lately, each with what its values were made of
// (per column: the server type, the SQL type, whether the server counts it
// up and whether it is an expression, which no change can write): a catalog
// function, or a statement run again, describes the same columns on every
// call. Only lists without a column's base names are kept; their texts are
// constants.
struct AttrMemoEntry {
  std::vector<uint64_t> key;
  std::vector<AttrValue> list;
};
struct AttrMemo {
  std::mutex lock;
  AttrMemoEntry entries[8];
  unsigned next = 0;
};

AttrMemo &attr_memo() {
  static AttrMemo *memo = new AttrMemo;  // outlives the statements freed at unload
  return *memo;
}

uint64_t attr_memo_key(const ColDesc &d) {
  const bool expression = d.base_column && !*d.base_column;
  return uint64_t(uint16_t(d.native_type)) << 48 | uint64_t(uint32_t(d.sql_type)) << 16 |
         (expression ? 2u : 0u) | ((d.flags & COLDESC_AUTO_INCREMENT) ? 1u : 0u);
}

bool attr_memo_matches(const AttrMemoEntry &e, const ColDesc *descs, uint16_t n) {
  if (e.key.size() != n || (n && e.list.empty())) return false;
  for (uint16_t j = 0; j < n; ++j)
    if (e.key[j] != attr_memo_key(descs[j])) return false;
  return true;
}

// A heap copy of the kept list for these descriptions: true when one was
// kept (*out null for an empty list, or when memory ran out: *failed).
bool attr_memo_find(const ColDesc *descs, uint16_t n, uint16_t *out_n, AttrValue **out,
                    bool *failed) {
  AttrMemo &m = attr_memo();
  std::lock_guard<std::mutex> hold(m.lock);
  for (const AttrMemoEntry &e : m.entries) {
    if (e.key.empty() || !attr_memo_matches(e, descs, n)) continue;
    *out_n = uint16_t(e.list.size());
    *out = nullptr;
    if (e.list.empty()) return true;
    *out = static_cast<AttrValue *>(ut_malloc(e.list.size() * sizeof(AttrValue)));
    if (!*out) {
      *failed = true;
      return true;
    }
    std::memcpy(*out, e.list.data(), e.list.size() * sizeof(AttrValue));
    return true;
  }
  return false;
}

void attr_memo_keep(const ColDesc *descs, uint16_t n, const AttrValue *list, uint16_t count) {
  if (n == 0) return;
  AttrMemo &m = attr_memo();
  std::lock_guard<std::mutex> hold(m.lock);
  AttrMemoEntry &e = m.entries[m.next++ % 8];
  e.key.resize(n);
  for (uint16_t j = 0; j < n; ++j) e.key[j] = attr_memo_key(descs[j]);
  e.list.assign(list, list + count);
}

}  // namespace

int32_t DRV_DescribeColumnsEx(DRV_Handle h, uint16_t *cols, uint16_t *attr_rows, ColDesc **descs,
                              void **attrs) {
  if (!cols || !attr_rows || !descs || !attrs) return E_INVALID_ARG;
  *cols = 0;
  *attr_rows = 0;
  *descs = nullptr;
  *attrs = nullptr;
  MysRequest *r = mys_req_lookup(h);
  if (!r) return E_INVALID_ARG;
  int32_t rc = DRV_DescribeColumns(h, cols, descs);
  if (rc) return rc;
  const uint16_t n = *cols;
  const bool base_columns = (r->scs.flags & SCS_F_BASE_COLUMNS) != 0;
  if (!base_columns) {
    uint16_t kept_n = 0;
    AttrValue *kept = nullptr;
    bool failed = false;
    if (attr_memo_find(*descs, n, &kept_n, &kept, &failed)) {
      if (failed) {
        coldesc_free(*descs, n);
        *descs = nullptr;
        *cols = 0;
        return E_NO_MEMORY;
      }
      *attr_rows = kept_n;
      *attrs = kept;
      return 0;
    }
  }
  const int stride = n + 1;
  // One group of rows per attribute, in the order of their numbers (the
  // list is then in the order the core's table keeps); 35 is a driver
  // field this agent answers 0.
  static const int16_t kIds[10] = {SQL_COLUMN_UPDATABLE,      SQL_COLUMN_AUTO_INCREMENT,
                                   SQL_COLUMN_CASE_SENSITIVE, SQL_COLUMN_SEARCHABLE,
                                   SQL_COLUMN_TYPE_NAME,      SQL_DESC_LITERAL_PREFIX,
                                   SQL_DESC_LITERAL_SUFFIX,   35,
                                   KOR_COLATTR_KEY_COLUMN,    KOR_COLATTR_EXPRESSION};
  static_assert(SQL_COLUMN_UPDATABLE < SQL_COLUMN_AUTO_INCREMENT &&
                    SQL_COLUMN_AUTO_INCREMENT < SQL_COLUMN_CASE_SENSITIVE &&
                    SQL_COLUMN_CASE_SENSITIVE < SQL_COLUMN_SEARCHABLE &&
                    SQL_COLUMN_SEARCHABLE < SQL_COLUMN_TYPE_NAME &&
                    SQL_COLUMN_TYPE_NAME < SQL_DESC_LITERAL_PREFIX &&
                    SQL_DESC_LITERAL_PREFIX < SQL_DESC_LITERAL_SUFFIX &&
                    SQL_DESC_LITERAL_SUFFIX < 35 && 35 < KOR_COLATTR_KEY_COLUMN &&
                    KOR_COLATTR_KEY_COLUMN < KOR_COLATTR_EXPRESSION,
                "attribute groups in key order");
  AttrValue *rows = static_cast<AttrValue *>(std::calloc(size_t(10) * stride, sizeof(AttrValue)));
  if (!rows) return E_NO_MEMORY;
  for (int g = 0; g < 10; ++g) {
    for (int j = 0; j <= n; ++j) {
      AttrValue &v = rows[g * stride + j];
      v.column = int16_t(j);
      v.id = kIds[g];
      v.type = ATTR_INT;
      const ColDesc *d = j ? &(*descs)[j - 1] : nullptr;
      switch (kIds[g]) {
        case SQL_COLUMN_AUTO_INCREMENT:
          v.value.integer = d && (d->flags & COLDESC_AUTO_INCREMENT) ? SQL_TRUE : SQL_FALSE;
          break;
        case SQL_COLUMN_CASE_SENSITIVE:
          v.value.integer = d ? mys_case_sensitive(d->native_type, d->sql_type) : 0;
          break;
        case SQL_COLUMN_SEARCHABLE: v.id = -SQL_COLUMN_SEARCHABLE; break;
        case SQL_COLUMN_UPDATABLE:
          // An expression (no base column).
          v.value.integer = d && d->base_column && !*d->base_column ? SQL_ATTR_READONLY
                                                                    : SQL_ATTR_READWRITE_UNKNOWN;
          break;
        case SQL_COLUMN_TYPE_NAME:
        case SQL_DESC_LITERAL_PREFIX:
        case SQL_DESC_LITERAL_SUFFIX:
          if (!d) {
            v.id = int16_t(-kIds[g]);
          } else {
            // The names are the agent's constants, shared by every copy of
            // the list: nothing to duplicate or free.
            v.type = ATTR_TEXT;
            v.flags = ATTR_CONST_TEXT;
            v.value.text = const_cast<char *>(kIds[g] == SQL_COLUMN_TYPE_NAME
                                                  ? mys_type_name(d->native_type, d->sql_type)
                                                  : mys_literal_prefix(d->native_type));
          }
          break;
        case KOR_COLATTR_KEY_COLUMN:
        case KOR_COLATTR_EXPRESSION:
          if (d) v.id = int16_t(-kIds[g]);
          break;
        default: v.value.integer = 0; break;
      }
    }
  }
  if (base_columns) {
    for (int j = 1; j <= n; ++j)
      SCS_FillColDescs(&r->scs, j, &(*descs)[j - 1], 15, stride, 10, rows);
  }
  uint16_t out_n = 0;
  AttrValue *out = nullptr;
  rc = attr_list_compact(uint16_t(10 * stride), rows, &out_n, &out, ATTR_DUP_TEXTS);
  std::free(rows);
  if (rc) {
    coldesc_free(*descs, n);
    *descs = nullptr;
    *cols = 0;
    return E_NO_MEMORY;
  }
  if (!base_columns) attr_memo_keep(*descs, n, out, out_n);
  *attr_rows = out_n;
  *attrs = out;
  return 0;
}

int32_t DRV_DescribeParams(DRV_Handle h, uint16_t *count, ColDesc **descs) {
  if (count) *count = 0;
  if (descs) *descs = nullptr;
  MysRequest *r = mys_req_lookup(h);
  if (!r) return E_INVALID_ARG;
  if (descs && r->nparams) {
    *descs = copy_descs(r->pdescs, r->nparams);
    if (!*descs) return E_NO_MEMORY;
  }
  if (count) *count = r->nparams;
  return 0;
}

int32_t DRV_NativeSql(DRV_Handle conn, const char *sql, char *buf, int32_t size, int32_t *len) {
  MysConn *c = mys_conn_lookup(conn);
  if (!c) return E_INVALID_ARG;
  if (size > 65535) size = 65535;
  int32_t full = 0;
  int rc = mys_sql_native(sql, mys_mbcs_from_name(c->client_charset), buf, size, &full,
                          mys_conn_plain_backslash(c));
  if (len) *len = full > 65535 ? 65535 : full;
  return rc;
}

void mys_req_fill_optable(DRV_OpTable *t) {
  t->DRV_AllocStmt = DRV_AllocStmt;
  t->DRV_FreeStmt = DRV_FreeStmt;
  t->DRV_GetCursorName = DRV_GetCursorName;
  t->DRV_SetCursorName = DRV_SetCursorName;
  t->DRV_Prepare = DRV_Prepare;
  t->DRV_SetParams = DRV_SetParams;
  t->DRV_Execute = DRV_Execute;
  t->DRV_DescribeColumns = DRV_DescribeColumns;
  t->DRV_DescribeParams = DRV_DescribeParams;
  t->DRV_NativeSql = DRV_NativeSql;
  t->DRV_SetParamInfo = DRV_SetParamInfo;
  t->DRV_FetchBlock = DRV_FetchBlock;
  t->DRV_CloseCursor = DRV_CloseCursor;
  t->DRV_MoreResults = DRV_MoreResults;
  t->DRV_ExecDirect = DRV_ExecDirect;
  t->DRV_DescribeColumnsEx = DRV_DescribeColumnsEx;
  t->DRV_Cancel = DRV_Cancel;
  t->DRV_GetTypeInfo = DRV_GetTypeInfo;
}
