// The core's handle objects (environment, connection, statement, descriptor),
// the four handle tables and the process-wide locks of the dispatcher.
//
// Every object starts with its magic number (set to -1 when released) and
// keeps its own diagnostic list and error word. Objects are looked up and
// their lists of children changed only under HandleLock.
#pragma once

#include <cstdint>

#include "core/connlock.h"
#include "core/errmsg.h"
#include "dataxchg/getcolumn.h"
#include "drv_mys/drv_optable.h"
#include "platform/winbase.h"
#include "platform/wintypes.h"
#include "scrs/cursor_state.h"
#include "util/dataset.h"
#include "util/handletab.h"

struct ColDesc;
struct AttrTable;
struct BoundCol;
struct ParamBinding;
struct DRV_ParamInfo;

struct Envr;
struct Conn;
struct Stmt;
struct Descr;

enum : int32_t {
  ENVR_MAGIC = 0x3144,
  CONN_MAGIC = 0x3244,
  STMT_MAGIC = 0x3344,
  DESCR_MAGIC = 0x3444,
  RELEASED_MAGIC = -1
};

// Handle table tags.
enum : int32_t { TAG_ENVR = 1, TAG_CONN = 2, TAG_STMT = 3, TAG_DESCR = 4 };

// Life states of the handle objects (their `state` fields). A statement is
// active from its preparation or execution until its cursor is closed and
// it is no longer prepared.
enum : int32_t { ENVR_RELEASED = 0, ENVR_ALLOCATED = 1, ENVR_OPEN = 2 };
enum : int32_t { CONN_RELEASED = 0, CONN_ALLOCATED = 1, CONN_CONNECTED = 2 };
enum : int32_t { STMT_RELEASED = 0, STMT_IDLE = 1, STMT_ACTIVE = 2 };

struct Envr {
  int32_t magic;
  uint32_t handle;
  int32_t error;
  int32_t state;  // ENVR_RELEASED, ENVR_ALLOCATED or ENVR_OPEN
  Envr *next;     // EnvrList, newest first
  Conn *conns;    // newest first
  ErrMsg *msgs;
  int32_t seq;
  int32_t conn_counter;
  int16_t DiagRecNo;
  // Environment attributes.
  int32_t pooling;
  int32_t cp_match;
  int32_t odbc_version;  // 2 or 3
  int32_t output_nts;
};

// Connection flag word. CONN_ASYNC_ENABLE: SQL_ASYNC_ENABLE as an ODBC 2
// connection option set it. CONN_AUTOCOMMIT_SET: the application has set
// SQL_ATTR_AUTOCOMMIT, whose value then holds over the data source's NOAC at
// the next connect. CONN_INCLUDE_VIEWS and CONN_INCLUDE_ALL: the connect
// string's IV and IA switches of SQLTables, set afresh at every connect.
enum : uint16_t {
  CONN_READONLY = 0x2,
  CONN_AUTOCOMMIT = 0x4,
  CONN_ASYNC_ENABLE = 0x8,
  CONN_WANT_EXECUTE2 = 0x80,
  CONN_INCLUDE_VIEWS = 0x100,
  CONN_INCLUDE_ALL = 0x200,
  CONN_AUTOCOMMIT_SET = 0x400
};

enum { INFO_INT_SLOTS = 120, INFO_SHORT_SLOTS = 40, INFO_TEXT_SLOTS = 40 };

typedef void (*FailoverHook)(int32_t event, void *context, int32_t reserved);

struct Conn {
  int32_t magic;
  uint32_t handle;
  int32_t error;
  int32_t state;  // CONN_RELEASED, CONN_ALLOCATED or CONN_CONNECTED
  Conn *next;     // next connection of the environment
  Stmt *stmts;    // newest first
  ErrMsg *msgs;   // oldest first
  Envr *envr;
  char *dsn, *uid, *pwd;
  char *cn_dbpath, *cn_dbopts, *cn_dbhost, *port_text, *cn_svtype, *agent_options, *extra_param;
  uint16_t flags;
  char *app_name;
  char *strings[5];  // [0] freed by ConnFree, [1..4] by ConnFreeStrings
  int32_t login_timeout;
  // Statement defaults every new statement copies.
  int32_t def_bind_type;
  int64_t def_max_length;
  int64_t def_max_rows;
  int32_t def_noscan;
  int32_t def_query_timeout;
  SCS cursor_defaults;  // the cursor state new statements start from
  char *translate_lib;
  int32_t translate_option;
  int32_t isolation;
  int32_t cn_fetchSize;
  DRV_OpTableRef optable;
  DRV_Handle agent_env;
  DRV_Handle agent_conn;
  int32_t number;
  int32_t stmt_counter;
  DRV_OpTableRef type_table;
  // The Conn, Stmt or Descr whose call runs: set under HandleLock, read
  // and cleared through ConnBusy/SetConnBusy.
  void *BusyMarker;
  int32_t cn_needbind, cn_hasMoreRes, cn_hasParamOp, cn_spOutDeferFetch, cn_hasScrlCurs,
      cn_hasDynMixCurs, cn_hasV2DAE, cn_narrowParams;
  int32_t AsyncDefault;
  int16_t DiagRecNo;
  int32_t cn_hasExecute2, cn_hasConvInfo, cn_hasDescribeEx, cn_hasNamedParams, cn_hasMaxLength,
      cn_hasFailover, cn_hasDTC;
  void *DtcDispenser;
  int32_t DtcEnlisted;
  CRITICAL_SECTION ConnXaLock;
  ConnCallLock *call_lock;  // deleted by whoever finishes the release
  int32_t InfoIntCache[INFO_INT_SLOTS];
  uint16_t InfoShortCache[INFO_SHORT_SLOTS];
  char *InfoTextCache[INFO_TEXT_SLOTS];
  FailoverHook failover_hook;
  void *failover_context;
  // SQL_ATTR_METADATA_ID set on the connection: what new statements start
  // with (SQL_FALSE or SQL_TRUE).
  int32_t metadata_id;
};

// Statement flag word.
enum : uint16_t {
  STMT_PREPARED = 0x1,
  STMT_RESULT_OPEN = 0x2,
  STMT_NEEDS_BIND = 0x4,
  STMT_DESC_SENT = 0x8,
  // The text came with SQLExecDirect: closing its cursor leaves no prepared
  // statement (without it a closed statement stays prepared and described).
  STMT_EXEC_DIRECT = 0x10,
  // The end of a transaction closed the statement's cursor (SQL_CB_CLOSE)
  // since its execution: see StmtCursorOpen.
  STMT_TXN_CLOSED = 0x20
};

struct Stmt {
  int32_t magic;
  uint32_t handle;
  int32_t error;
  int32_t state;  // STMT_RELEASED, STMT_IDLE or STMT_ACTIVE
  ErrMsg *msgs;
  Stmt *next;
  Conn *conn;
  int32_t number;
  DRV_OpTableRef *optable;
  DRV_Handle agent_stmt;
  int32_t query_timeout;
  int64_t max_length;
  int64_t max_rows;
  int32_t bind_type;
  int32_t noscan;
  int32_t async;
  uint16_t flags;
  int32_t is_select;
  SCS scs;              // the statement's cursor state
  ScsStmtCtx scs_view;  // what the cursor library sees of the statement
  Descr *imp_ard, *imp_apd, *ard, *apd, *ird, *ipd;
  int16_t DiagRecNo;
  // Parameter descriptions of the prepared statement and the kinds counted
  // from their names ("*I", "*O", "*B", "*U").
  uint16_t param_count;
  ColDesc *param_descs;
  int32_t params_described;
  uint16_t n_in_params, n_out_params, n_inout_params;
  int32_t param_kind_unknown;
  // Data exchange: result descriptions, the fetched block of rows, the
  // data-at-execution state, the parameter-set size.
  uint16_t col_count;
  ColDesc *col_descs;
  Dataset rows;
  uint16_t block_rows;  // rows asked per fetch block
  uint16_t next_row;    // next row of `rows` to deliver
  int16_t dae_state;
  uint64_t paramset_size;
  SQLULEN *params_processed;
  uint64_t row_number;    // forward-only row number, 0 after every prepare
  Dataset *param_data;    // kept only when the core frees parameter data
  AttrTable *attrs;       // extended column attributes, or null
  void *fetch_bookmark;   // SQL_ATTR_FETCH_BOOKMARK_PTR
  SQLULEN *rows_fetched;  // SQL_ATTR_ROWS_FETCHED_PTR (also the IRD's rows processed)
  // Bindings (data exchange): result columns in order of first binding,
  // parameter slots (slot n-1 is parameter n) with the agent's row for each,
  // and the value SQLGetData reads in pieces.
  BoundCol *bound_cols;
  ParamBinding *params;
  DRV_ParamInfo *param_info;
  uint16_t param_capacity;
  GetDataState gds;
  // Data at execution: the next item and row the search examines, and the
  // item and row SQLPutData appends to.
  int16_t dae_next, dae_cur;
  uint32_t dae_row, dae_piece_row;
  // The parameter set of each row of the last parameter Dataset, for the
  // status array of a parameter array whose rows run one by one (SELECT).
  uint32_t *param_set_of;
  uint32_t param_set_rows, param_set_next;
  // A parameter set whose value the driver refused, reported once the sets
  // before it ran: its number (1-based; 0 when none), the code, the sets
  // processed with it, and the parameter of the value (1-based; 0 unknown).
  struct {
    uint32_t set;
    int32_t code;
    uint32_t processed;
    int32_t param;
  } param_refused;
  // SQL_DIAG_ROW_NUMBER of the statement's records that do not say their
  // own (ErrMsg::row): the parameter set (1-based) a failed execution
  // stopped at, or the one row whose value was refused; 0 when not known.
  // SQL_DIAG_COLUMN_NUMBER of the record of the error code (no message):
  // the parameter or the column of the value refused, 0 when not known.
  SQLLEN diag_row;
  int32_t diag_column;
  // Positioned and bulk operations: the rows a data-at-execution pass over
  // bound columns covers, the SQLBulkOperations operation to resume after
  // it, the bookmark rows and the column list of the operation under way.
  uint32_t dae_rows;
  uint16_t bulk_op;
  int32_t *bulk_bookmarks;
  uint16_t *setpos_cols;
  uint16_t setpos_col_count;
  // An agent that collects values at execution itself (cn_hasV2DAE): the
  // row values of a positioned operation while the agent asks for them
  // (null once they are the agent's), the row statuses it answers and how
  // many it answered, and the item and row its last request for a value
  // named.
  Dataset *setpos_ds;
  uint16_t *setpos_statuses;
  int32_t setpos_status_count;
  int32_t dae_asked_item, dae_asked_row;
  // SQL_ATTR_METADATA_ID: SQL_TRUE when the catalog functions read their
  // name arguments as identifiers.
  int32_t metadata_id;
};

enum : int16_t { DESC_EXPLICIT = 0, DESC_IRD = 1, DESC_ARD = 2, DESC_IPD = 3, DESC_APD = 4 };
enum : int16_t { DESC_ALLOC_AUTO = 1, DESC_ALLOC_USER = 2 };

struct DescrRec;

struct Descr {
  int32_t magic;
  ErrMsg *msgs;  // nothing files messages here; diagnostics come from the error word
  int32_t error;
  uint32_t handle;
  Conn *owner_conn;  // explicit descriptors
  Stmt *owner_stmt;  // implicit descriptors
  int16_t type;
  int16_t alloc;
  uint64_t array_size;
  uint16_t *array_status;
  SQLLEN *bind_offset;
  int32_t bind_type;
  int16_t count;
  SQLULEN *rows_processed;
  DescrRec *recs;
  int16_t DiagRecNo;
};

// Process-wide state of the dispatcher.
extern int32_t DriverInitialised;
extern CRITICAL_SECTION HandleLock;
extern CRITICAL_SECTION ConnectLock;
extern CRITICAL_SECTION AgentLock;
extern int32_t AgentThreadSafe;
extern HandleTable EnvrTable, ConnTable, StmtTable, DescrTable;
extern Envr *EnvrList;
extern int32_t EnvrCounter;

// The call running on a connection (see Conn::BusyMarker). A call clears
// its own mark without HandleLock: whoever reads the mark under HandleLock
// sees either value, and an object is only released by a call that passes
// through HandleLock first.
inline void *ConnBusy(const Conn *c) { return __atomic_load_n(&c->BusyMarker, __ATOMIC_ACQUIRE); }
inline void SetConnBusy(Conn *c, void *marker) {
  __atomic_store_n(&c->BusyMarker, marker, __ATOMIC_RELEASE);
}

// Creates the locks and the four tables (nothing when already done); 0 or -1.
int HandlesInit();
// Adds an object to (removes it from) one of the four tables. The tables
// change only under HandleLock, which these take, so the dispatcher, which
// holds HandleLock, looks handles up without the tables' own locks.
int HandleRegister(HandleTable *table, uint32_t *handle, void *object);
void HandleUnregister(HandleTable *table, uint32_t handle);
// Holds HandleLock for a scope, e.g. a walk over a table's slots.
struct HandleLockHold {
  HandleLockHold() { EnterCriticalSection(&HandleLock); }
  ~HandleLockHold() { LeaveCriticalSection(&HandleLock); }
  HandleLockHold(const HandleLockHold &) = delete;
  HandleLockHold &operator=(const HandleLockHold &) = delete;
};
// Releases the environments up to the first with a busy connection, then
// (when initialised) deletes the locks and tables. Returns 0.
int HandlesDone();

Envr *EnvrAlloc();
void EnvrOpen(Envr *envr);
void EnvrClose(Envr *envr);
int EnvrFree(Envr *envr);
void EnvrPushMsg(Envr *envr, const char *text, int32_t native);
char *EnvrPopMsg(Envr *envr, int32_t *native);
// True when a connection of the environment has a call running.
bool EnvrHasBusyConn(const Envr *envr);

Conn *ConnAlloc(Envr *envr);
// Closes an open connection (its statements and the agent connection) and
// frees what a close releases; 0 or a driver error code.
int32_t ConnClose(Conn *conn);
// Drops the connection's reference to its DTC resource dispenser (when it
// holds one) and answers the references left: above 0 while the
// coordinator still holds the dispenser, which then keeps referring to the
// connection (the handle stays, DtcEnlisted is 0); 0 when it is gone or
// there was none (the handle is cleared).
int32_t ConnDropDispenser(Conn *conn);
// Releases the connection but the record and its call lock (see
// ConnFinishRelease).
void ConnFree(Conn *conn);
// Deletes the call lock and frees the record of a released connection.
void ConnFinishRelease(Conn *conn);
void ConnFreeStrings(Conn *conn);
void ConnResetInfoCache(Conn *conn);
void ConnPushMsg(Conn *conn, const char *text, int32_t native);
char *ConnPopMsg(Conn *conn, int32_t *native);
// Moves the agent's messages of the agent connection handle (into the
// statement's list when one is given) or of the agent environment handle
// into the connection's list; the number of texts moved.
int ConnGetServerErrors(Conn *conn, Stmt *stmt);
int ConnGetEnvErrors(Conn *conn);

void StmtPushMsg(Stmt *stmt, const char *text, int32_t native);
char *StmtPopMsg(Stmt *stmt, int32_t *native);
char *DescrPopMsg(Descr *descr, int32_t *native);

// The connection a descriptor's calls run on: its owner for an explicit
// descriptor, its statement's connection for an implicit one.
Conn *DescrConn(const Descr *descr);

// Application handles are the tables' 32-bit values carried in SQLHANDLE;
// false for a value with a non-zero upper half.
inline bool HandleFromApi(SQLHANDLE h, uint32_t *out) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if ((v >> 32) != 0) return false;
  *out = uint32_t(v);
  return true;
}
inline SQLHANDLE HandleToApi(uint32_t h) { return reinterpret_cast<SQLHANDLE>(uintptr_t(h)); }
