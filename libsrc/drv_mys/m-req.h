// Agent requests (the agent's statements): the record, cursor names,
// prepare, execute, block fetch, further results, cancel, and result and
// parameter descriptions.
#pragma once

#include <cstdint>

#include "drv_mys/drv_optable.h"
#include "drv_mys/m-glob.h"
#include "drv_mys/m-sql.h"
#include "drv_mys/m-typeinfo.h"
#include "scrs/cursor_state.h"
#include "scrs/request_view.h"
#include "util/errcodes.h"

struct io_conn;
struct ColDesc;
struct Dataset;

enum : uint16_t {
  MYSREQ_SERVER_CURSOR = 0x0080,
  MYSREQ_BINARY_ROWS = 0x0100,
};

struct MysRequest;
struct MysCallPlan;

// What a request operation answers when its exchange with the server
// failed: the server refused the statement, or the link broke before or
// during the reply. The protocol client has put the reason on the
// request's message list already (the server's error with its own
// SQLSTATE, 08S01 for the link), and the core makes the diagnostic from
// that message, not from this code; the code only says that the call
// failed. It keeps the value these operations have always answered (the
// syntax-error row, 37000), which is what a failure without a message
// would report and what callers above the agent have seen all along.
constexpr int32_t kMysExchangeFailed = E_SYNTAX;

// What the request's current result is and where its rows come from.
enum MysResultKind : uint32_t {
  MYS_RESULT_NONE = 0,
  MYS_RESULT_STATEMENT = 1,  // the statement's own result
  MYS_RESULT_FILTERED = 2,   // the statement's result, its rows passed through row_cb
  MYS_RESULT_CALLBACK = 3,   // rows made by row_cb
  MYS_RESULT_AGENT_ROWS = 4  // rows made by the agent (type information, empty catalogs)
};

// A result the agent makes itself (type information, catalog results): the
// request's column descriptions plus a producer of row blocks.
struct MysRowSource {
  virtual ~MysRowSource() = default;
  // Stores up to n further rows from row 0 of ds, which is laid out from
  // the result's descriptions with every cell NULL; ds->rows tells how many
  // were stored, fewer than n at the end. 0 or an error code.
  virtual int32_t Fill(MysRequest *req, Dataset *ds, int32_t n) = 0;
  // How many rows are left to deliver, or -1 when the source cannot tell:
  // a block is allocated for no more rows than that.
  virtual int32_t Left() const { return -1; }
};

struct MysRequest {
  MysRequestHead h;  // connection, messages, flags (MYSREQ_*)
  MysParsedSql ps;
  int32_t max_length;
  ScsRequest scs;  // the cursor library's record of the request
  uint32_t agent_collects_dae;
  uint32_t execute2;
  io_conn *io;
  char *cursor_name;
  char *subst_text;
  char *pending_db;
  Dataset *params;
  uint16_t ncols;
  ColDesc *cols;
  uint16_t nparams;
  ColDesc *pdescs;
  int32_t exec_rows;    // parameter rows run by the last execution
  int32_t exec_undone;  // ... and undone with the transaction its failure ended
  uint32_t server_id;
  uint32_t fetch_status;
  MysResultKind result_kind;
  int32_t (*row_cb)(MysRequest *req, int32_t rows, Dataset *ds);
  uint32_t noscan;
  int32_t row_count;
  uint32_t rows_fetched;
  uint32_t max_rows;
  DRV_ParamInfo *pinfo;
  int16_t npinfo;
  uint32_t descs_held;
  uint32_t params_described;
  uint32_t internal;
  Dataset *out_values;
  MysRowSource *source;  // rows of a result the agent makes, owned
  MysCallPlan *call;     // a {call} rewritten for output parameters, owned
  // Every statement of a connection that emulates several active
  // statements is made static (its result cached at execution).
  int32_t force_static;
};

MysRequest *mys_req_lookup(DRV_Handle handle);
// After a reconnection: the connection's requests keep nothing of the old
// session (open results, statement ids, server cursors, binary-row
// descriptions).
void mys_req_session_ended(MysConn *conn);
int32_t mys_stmt_close(MysRequest *req);
void mys_stmt_reset(MysRequest *req);
// Marks the connection's transaction while the request runs a statement
// of the application's (an execution, the next set of a parameter array):
// every statement that leaves for the server in that time marks it
// (io_mark_work), whatever the server answers; parameter sets or a routine
// may have written before a failure, and a failed statement that began
// the transaction leaves it open. Ending the transaction under manual
// commit then sends its COMMIT or ROLLBACK; nothing else would tell, since
// the server's error reply carries no transaction state. A statement
// refused before anything was sent marks nothing.
// Runs the parameter rows first .. n-1 of the request with `one` (0 or an
// error), up to a failure or a row whose statement opened a result;
// r->exec_rows counts the rows done, r->exec_undone tells whether a failure
// ended the transaction the rows before it ran in.
int32_t mys_run_rows(MysRequest *req, int32_t first, int32_t n,
                     int32_t (*one)(MysRequest *, int32_t));
class MysWorkScope {
 public:
  explicit MysWorkScope(MysRequest *req);
  ~MysWorkScope();
  MysWorkScope(const MysWorkScope &) = delete;
  MysWorkScope &operator=(const MysWorkScope &) = delete;

 private:
  MysRequest *r_;
  int32_t *before_;
};
// Turns the request into a result the agent makes: n descriptions (from
// coldesc_alloc) and the producer of its rows, both owned by the request
// from the call on, also when it fails. A result of this request that
// still streams is drained first. 0, or E_CONN_BUSY_RESULTS (IM921) when
// another request of the connection holds the row stream.
int32_t mys_define_result(MysRequest *req, ColDesc *cols, uint16_t n, MysRowSource *source);

int32_t DRV_AllocStmt(DRV_Handle conn, DRV_Handle *req);
int32_t DRV_FreeStmt(DRV_Handle req);
int32_t DRV_GetCursorName(DRV_Handle req, char *buf, uint16_t size, uint16_t *len);
int32_t DRV_SetCursorName(DRV_Handle req, const char *name);
int32_t DRV_CloseCursor(DRV_Handle req);
int32_t DRV_Prepare(DRV_Handle req, const char *text);
int32_t DRV_SetParams(DRV_Handle req, Dataset *params);
int32_t DRV_SetParamInfo(DRV_Handle req, uint16_t count, const DRV_ParamInfo *info);
int32_t DRV_Execute(DRV_Handle req);
int32_t DRV_ExecDirect(DRV_Handle req, const char *text, Dataset *params, uint16_t count,
                       const DRV_ParamInfo *info);
int32_t DRV_FetchBlock(DRV_Handle req, uint16_t rows, Dataset *ds);
int32_t DRV_MoreResults(DRV_Handle req);
int32_t DRV_Cancel(DRV_Handle req);
int32_t DRV_DescribeColumns(DRV_Handle req, uint16_t *count, ColDesc **descs);
int32_t DRV_DescribeColumnsEx(DRV_Handle req, uint16_t *cols, uint16_t *attr_rows, ColDesc **descs,
                              void **attrs);
int32_t DRV_DescribeParams(DRV_Handle req, uint16_t *count, ColDesc **descs);
int32_t DRV_NativeSql(DRV_Handle conn, const char *sql, char *buf, int32_t size, int32_t *len);
// Fills the cursor library's view of the request (DRV_OPT_CURSOR_VIEW).
void mys_req_cursor_view(MysRequest *r, ScsRequestView *out);
// Fills the request slots of an operation table.
void mys_req_fill_optable(DRV_OpTable *t);
