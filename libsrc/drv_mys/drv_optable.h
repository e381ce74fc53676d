// The agent's operation table: the only way the core and the layers above
// the agent (cursor library, distributed transactions) reach the agent.
//
// Every slot takes agent handles (32-bit values from the agent's handle
// tables) and returns a driver error code in the low 16 bits of its 32-bit
// result (0 = success); the XA slots return X/Open XA codes. An empty slot is
// a null pointer.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstring>

#include "util/errcodes.h"

struct ColDesc;
struct Dataset;
struct DRV_ErrorSet;
struct DRV_ConnectParams;
struct DRV_ParamInfo;
struct CatalogArgs;
struct RowBlock;
struct xid_t;

// Agent handles (environment, connection, request).
typedef uint32_t DRV_Handle;

// Code of an option item of DRV_GetOption / DRV_SetOption:
// class in bits 28-31 (1 environment, 2 connection, 3 request), value kind in
// bits 24-27 (1 text, 2 32-bit integer), group in bits 16-23, item in 0-15.
typedef uint32_t DRV_OptionId;

#define DRV_OPTION_ID(cls, kind, group, item)                                      \
  ((DRV_OptionId)((((uint32_t)(cls)&0xF) << 28) | (((uint32_t)(kind)&0xF) << 24) | \
                  (((uint32_t)(group)&0xFF) << 16) | ((uint32_t)(item)&0xFFFF)))
#define DRV_OPTION_CLASS(id) (((uint32_t)(id) >> 28) & 0xF)
#define DRV_OPTION_KIND(id) (((uint32_t)(id) >> 24) & 0xF)
#define DRV_OPTION_GROUP(id) (((uint32_t)(id) >> 16) & 0xFF)
#define DRV_OPTION_ITEM(id) ((uint32_t)(id)&0xFFFF)

// Classes and value kinds of option items.
enum : uint32_t {
  DRV_OPT_CLASS_ENV = 1,
  DRV_OPT_CLASS_CONN = 2,
  DRV_OPT_CLASS_REQUEST = 3,
  DRV_OPT_KIND_TEXT = 1,
  DRV_OPT_KIND_INT = 2,
};
// Groups of the connection class.
enum : uint32_t {
  DRV_OPT_GROUP_AGENT = 1,  // capabilities and settings of the agent
  DRV_OPT_GROUP_ATTR = 3,   // connection attributes
  DRV_OPT_GROUP_INFO = 4,   // SQLGetInfo answers
};

// Items the core and the layers ask or set by name.
enum : DRV_OptionId {
  DRV_OPT_AGENT_TYPE = 0x11010000,  // the agent's type text
  // Connection, group 1: what the agent can do, one item each (the core
  // asks them when the agent has no DRV_OPT_CAPS mask), and its settings.
  DRV_OPT_FEATURE_WORD = 0x22010001,     // a feature word no layer asks
  DRV_OPT_NEEDBIND = 0x22010002,         // parameters are bound before execution
  DRV_OPT_MORE_RESULTS = 0x22010003,     // a statement may have several results
  DRV_OPT_PARAM_ARRAYS = 0x22010004,     // arrays of parameter rows
  DRV_OPT_DEFER_OUT_FETCH = 0x22010005,  // output parameters after the results
  DRV_OPT_SCROLL = 0x22010006,           // scrollable cursors
  DRV_OPT_NO_FOR_UPDATE = 0x22010007,    // no SELECT ... FOR UPDATE row locks
  DRV_OPT_DYN_MIXED = 0x22010008,        // dynamic and mixed cursors
  DRV_OPT_MAX_PARAMS = 0x22010009,       // most parameter markers of a statement
  DRV_OPT_HAS_V2DAE = 0x2201000A,        // the agent collects values at execution
  DRV_OPT_ROW_VERSIONS = 0x2201000B,     // row versions kept for dynamic cursors
  DRV_OPT_ODBC_VERSION = 0x2201000C,     // the environment's ODBC version
  DRV_OPT_DATABASE = 0x2101000D,         // the current database
  DRV_OPT_HAS_EXECUTE2 = 0x2201000E,     // statements run with DRV_OPT_EXECUTE2
  DRV_OPT_V2DAE = 0x2201000F,            // the agent collects them on this connection
  DRV_OPT_CURSOR_CAPS = 0x21010010,      // the capability text (cursor library)
  DRV_OPT_CAPS = 0x22010011,             // capability mask (DRV_CAP_*)
  DRV_OPT_CAPTEXT_PROBE = 0x22010012,    // asked for the capability text only
  DRV_OPT_UNICODE_CLIENT = 0x22010013,   // the connection serves a Unicode client
  DRV_OPT_CAPTEXT_FLAG14 = 0x22010014,   // a flag of the capability text
  DRV_OPT_CAPTEXT_FLAG15 = 0x22010015,   // a flag of the capability text
  DRV_OPT_EXECUTE2 = 0x22010016,         // several active statements (MASE)
  DRV_OPT_TP_KEEP = 0x22010017,          // transaction layer: keep the context
  DRV_OPT_TP_STOP = 0x22010018,          // transaction layer: stop the worker
  DRV_OPT_CONN_HANDLE = 0x22010019,      // the connection's own handle (E_INVALID_ARG: none)
  DRV_OPT_IN_TRANSACTION = 0x2201001A,   // the server's last answer: a transaction is open
  // Connection, group 3: attributes (plus the SQL_ATTR_ number).
  DRV_OPT_AUTOCOMMIT = 0x22030000,
  DRV_OPT_READONLY = 0x22030001,
  DRV_OPT_TXN_ISOLATION = 0x2203006C,
  DRV_OPT_SET_DATABASE = 0x2103006D,  // the text of the database to make current
  DRV_OPT_FAILOVER = 0x22030500,
  DRV_OPT_CONN_ATTR = 0x22030000,  // base of connection attributes (integer)
  DRV_OPT_CONN_TEXT = 0x21030000,  // base of connection attributes (text)
  // Connection, group 4: SQLGetInfo answers (plus the information type).
  DRV_OPT_INFO_INT = 0x22040000,
  DRV_OPT_INFO_TEXT = 0x21040000,
  // Requests.
  DRV_OPT_STMT_ATTR = 0x32030000,  // base of statement attributes (integer)
  DRV_OPT_STMT_INT = DRV_OPT_STMT_ATTR,
  DRV_OPT_STMT_TEXT = 0x31030000,  // base of statement attributes (text)
  DRV_OPT_ROW_COUNT = 0x32010000,  // rows affected by the last statement
  DRV_OPT_EXEC_ROWS = 0x32010001,  // parameter rows the last execution completed
  // 1 when the failure that ended the last execution also ended the
  // transaction the rows it completed ran in: their work is gone.
  DRV_OPT_EXEC_UNDONE = 0x32010005,
  // The cursor library's view of a request (a ScsRequestView record,
  // scrs/request_view.h), filled whole into the buffer.
  DRV_OPT_CURSOR_VIEW = 0x30010002,
  DRV_OPT_REQUEST_CONN = 0x32010003,  // the handle of the request's connection
  // Set by the core around an execution that follows the statement's
  // preparation in the same call (SQLExecDirect): 1 before it, 0 after. What
  // the preparation read of the statement's tables holds for that execution
  // alone: between two calls another connection may change them. An agent
  // (or layer) that keeps nothing of the kind ignores it.
  DRV_OPT_EXECUTE_IN_CALL = 0x32010004,
  // The value the server gave the AUTO_INCREMENT column in the row the
  // request's last statement inserted (0 none), as the 8 bytes of an
  // unsigned integer: the insert id of the server's answer.
  DRV_OPT_INSERT_ID = 0x30010006,
  // Set by the core before the SQL_ADD of SQLBulkOperations whose
  // application bound the bookmark column (1; 0 before any other SQL_ADD):
  // the rows added are given bookmarks, which DRV_OPT_ADDED_BOOKMARKS then
  // hands out. An agent (or layer) without bookmarks of added rows
  // ignores it.
  DRV_OPT_NAME_ADDED_ROWS = 0x32010007,
  // The bookmarks the request's last SQL_ADD gave its rows: a
  // DRV_AddedBookmarks record, filled whole into the buffer.
  DRV_OPT_ADDED_BOOKMARKS = 0x30010008
};

// The answer of DRV_OPT_ADDED_BOOKMARKS: one entry per row of the values
// of the last SQL_ADD, in their order: the row's bookmark, 0 for a row that
// has none (its add failed, or nothing names it afterwards), -1 for a row
// that was not sent (ignored). The entries stay the answering layer's and
// hold until the request's next operation. `last`: the greatest bookmark
// the SQL_ADDs since the request's execution gave (0 none); the rows added
// are numbered past the result's rows without a gap, so every bookmark past
// them up to it names one.
struct DRV_AddedBookmarks {
  const int32_t *bookmarks;
  int32_t count;
  int32_t last;
};
static_assert(DRV_OPT_CAPS ==
                  DRV_OPTION_ID(DRV_OPT_CLASS_CONN, DRV_OPT_KIND_INT, DRV_OPT_GROUP_AGENT, 0x11),
              "option ids are built by DRV_OPTION_ID");
static_assert(DRV_OPT_INFO_TEXT ==
                  DRV_OPTION_ID(DRV_OPT_CLASS_CONN, DRV_OPT_KIND_TEXT, DRV_OPT_GROUP_INFO, 0),
              "option ids are built by DRV_OPTION_ID");

// Bits of the DRV_OPT_CAPS mask.
enum : uint32_t {
  DRV_CAP_NEEDBIND = 0x1,
  DRV_CAP_MORE_RESULTS = 0x2,
  DRV_CAP_PARAM_ARRAYS = 0x4,
  DRV_CAP_SCROLL = 0x8,
  DRV_CAP_DYN_MIXED = 0x10,
  DRV_CAP_V2DAE = 0x20,
  DRV_CAP_DEFER_OUT_FETCH = 0x40,
  DRV_CAP_EXECUTE2 = 0x80,
  DRV_CAP_AUTOCOMMIT = 0x100,  // the connection starts in autocommit mode
  DRV_CAP_CONV_INFO = 0x200,
  DRV_CAP_DESCRIBE_EX = 0x400,
  DRV_CAP_NAMED_PARAMS = 0x800,
  DRV_CAP_MAX_LENGTH = 0x1000,
  DRV_CAP_DTC = 0x2000,
  DRV_CAP_FAILOVER = 0x4000,
};

// Bits of DRV_OpTableRef::type for an operation table.
enum : uint16_t {
  DRV_OPTABLE_CORE_FREES_PARAMS = 0x1,  // core skips DRV_Cancel, frees parameter datasets
  DRV_OPTABLE_THREAD_SAFE = 0x2         // no AgentLock around agent calls
};

// Operations of DRV_Savepoint (its `op` argument).
enum DRV_SavepointOp : int32_t {
  DRV_SAVEPOINT_SET = 0,       // sets a savepoint of the name
  DRV_SAVEPOINT_ROLLBACK = 1,  // rolls back to it
  DRV_SAVEPOINT_RELEASE = 2,   // releases it
};

// One parameter's SQL and C types, size and direction, as data exchange
// keeps it beside the parameter bindings and hands it to the agent.
struct DRV_ParamInfo {
  int32_t sql_type;
  int32_t c_type;
  int32_t column_size;
  int16_t decimal_digits;
  int16_t io_type;
};
static_assert(sizeof(DRV_ParamInfo) == 16, "16-byte parameter record");

// A parameter record with the name of its IPD record (null when unnamed).
struct DRV_NamedParamInfo {
  DRV_ParamInfo info;
  char *name;
};

// One statement of DRV_ExecBatch: its text (null: the prepared one), its
// parameter records and its parameter Dataset (null: none).
struct DRV_BatchItem {
  const char *sql;
  uint16_t info_count;
  const DRV_ParamInfo *info;
  Dataset *params;
};

// The slots' argument lists. Every slot answers 0 or a driver error code
// (util/errcodes.h) in the low 16 bits; the XA slots answer X/Open XA codes.
typedef int32_t (*DRV_FnGetOption)(DRV_Handle h, DRV_OptionId id, void *buf, uint16_t size,
                                   uint16_t *len);
typedef int32_t (*DRV_FnSetOption)(DRV_Handle h, DRV_OptionId id, const void *value);
typedef int32_t (*DRV_FnGetErrors)(DRV_Handle h, DRV_ErrorSet *out);
typedef int32_t (*DRV_FnAllocEnv)(const void *params, DRV_Handle *env);
typedef int32_t (*DRV_FnHandle)(DRV_Handle h);
typedef int32_t (*DRV_FnConnect)(DRV_Handle env, const DRV_ConnectParams *params, DRV_Handle *conn);
typedef int32_t (*DRV_FnAllocStmt)(DRV_Handle conn, DRV_Handle *req);
typedef int32_t (*DRV_FnGetCursorName)(DRV_Handle req, char *buf, uint16_t size, uint16_t *len);
typedef int32_t (*DRV_FnText)(DRV_Handle h, const char *text);
typedef int32_t (*DRV_FnSetParams)(DRV_Handle req, Dataset *params);
typedef int32_t (*DRV_FnReserved)();
typedef int32_t (*DRV_FnDescribe)(DRV_Handle req, uint16_t *count, ColDesc **descs);
typedef int32_t (*DRV_FnNativeSql)(DRV_Handle conn, const char *sql, char *buf, int32_t size,
                                   int32_t *len);
typedef int32_t (*DRV_FnSetParamInfo)(DRV_Handle req, uint16_t count, const DRV_ParamInfo *info);
typedef int32_t (*DRV_FnFetchBlock)(DRV_Handle req, uint16_t rows, Dataset *ds);
struct DRV_OpTableRef;
typedef int32_t (*DRV_FnGetOpTable)(DRV_Handle conn, DRV_OpTableRef *ref);
typedef int32_t (*DRV_FnCatalog)(DRV_Handle req, const CatalogArgs *args);
typedef int32_t (*DRV_FnGetTypeInfo)(DRV_Handle req, int16_t sql_type);
typedef int32_t (*DRV_FnExecDirect)(DRV_Handle req, const char *sql, Dataset *params,
                                    uint16_t info_count, const DRV_ParamInfo *info);
// op: a DRV_SavepointOp.
typedef int32_t (*DRV_FnSavepoint)(DRV_Handle conn, int32_t op, const char *name);
typedef int32_t (*DRV_FnDescribeEx)(DRV_Handle req, uint16_t *cols, uint16_t *attr_rows,
                                    ColDesc **descs, void **attr_rows_out);
typedef int32_t (*DRV_FnXa)(DRV_Handle conn, xid_t *xid, int32_t rmid, int32_t flags);
typedef int32_t (*DRV_FnXaInfo)(DRV_Handle conn, const char *info, int32_t rmid, int32_t flags);
typedef int32_t (*DRV_FnXaComplete)(DRV_Handle conn, int32_t *handle, int32_t *retval, int32_t rmid,
                                    int32_t flags);
typedef int32_t (*DRV_FnXaOpen)(DRV_Handle conn, int32_t enable, const char *info, int32_t rmid,
                                int32_t flags);
typedef int32_t (*DRV_FnXaRecover)(DRV_Handle conn, xid_t *xids, int32_t count, int32_t rmid,
                                   int32_t flags);

// Slots the MySQL agent leaves empty and the layers above it fill.

// 36, and with an orientation 41 and 47: the next rowset into a new
// RowBlock (*rowset; the caller owns it), the rows in it and the result's
// row count (-1 unknown). E_BEFORE_FIRST_ROWSET (01S06) is a rowset too:
// the first one, in place of a step back that would begin before it.
typedef int32_t (*DRV_FnFetchRowset)(DRV_Handle req, RowBlock **rowset, int32_t row,
                                     uint32_t *rows_fetched, int32_t *row_count);
typedef int32_t (*DRV_FnFetchRowsetScroll)(DRV_Handle req, RowBlock **rowset, int32_t row,
                                           uint32_t *rows_fetched, int32_t *row_count,
                                           uint16_t orientation);
// 37: a positioned operation (SQLSetPos) on rowset row `row` (0: all);
// *statuses receives a malloc'ed status array (one per row) the caller
// frees; values and columns (count entries) name the new values. For
// SQL_REFRESH `values` stays the caller's: it brings one flag row per row
// (DS_IGNORE_IND: leave the row alone) and comes back holding the rows
// read again.
typedef int32_t (*DRV_FnSetPos)(DRV_Handle req, int32_t row, uint16_t op, uint16_t lock,
                                uint16_t **statuses, int32_t *row_count, Dataset *values,
                                const uint16_t *columns, uint16_t column_count);
// 38 and 39: data at execution collected by the agent.
typedef int32_t (*DRV_FnParamData)(DRV_Handle req, int32_t *item, int32_t *row, uint16_t **statuses,
                                   void **value);
typedef int32_t (*DRV_FnPutData)(DRV_Handle req, uint32_t cell_type, int16_t null_flag,
                                 const void *buf, uint32_t size);
// 40 and 48: the next piece (at most `request` bytes) of a value the agent
// keeps; the piece is malloc'ed and owned by the caller.
typedef int32_t (*DRV_FnGetData)(DRV_Handle req, uint16_t column, uint16_t row, uint32_t request,
                                 void **value, uint32_t *remaining, uint32_t *cell_type,
                                 int32_t *total);
// 42: SQLBulkOperations on the rows named by bookmarks; *statuses as for
// SetPos; *rowset receives the fetched rows of SQL_FETCH_BY_BOOKMARK.
typedef int32_t (*DRV_FnBulkOperations)(DRV_Handle req, uint16_t op, const int32_t *bookmarks,
                                        uint16_t rows, Dataset *values, const uint16_t *columns,
                                        uint16_t column_count, uint16_t **statuses,
                                        uint16_t *status_count, RowBlock **rowset);
// 44 and 52: execute with the result's and the parameters' descriptions;
// 52 also hands out the column attribute rows.
typedef int32_t (*DRV_FnExecute2)(DRV_Handle req, const char *sql, Dataset *params,
                                  uint16_t info_count, const DRV_ParamInfo *info,
                                  uint32_t *rowset_size, uint16_t *col_count, ColDesc **cols,
                                  uint16_t *param_count, ColDesc **param_descs, int32_t *row_count);
typedef int32_t (*DRV_FnExecute2Ex)(DRV_Handle req, const char *sql, Dataset *params,
                                    uint16_t info_count, const DRV_ParamInfo *info,
                                    uint32_t *rowset_size, uint16_t *col_count, ColDesc **cols,
                                    uint16_t *param_count, ColDesc **param_descs,
                                    uint16_t *attr_count, void **attr_rows, int32_t *row_count);
// 45: a new request on a connection, with cursor type and concurrency set
// and the text prepared (text null: none).
typedef int32_t (*DRV_FnAllocPrepare)(DRV_Handle conn, const char *sql, int32_t concurrency,
                                      int32_t cursor_type, DRV_Handle *req);
// 46: the cell types of the result held since execution.
typedef int32_t (*DRV_FnDescribeColumnTypes)(DRV_Handle req, uint16_t *count, ColDesc **descs,
                                             Dataset *ds);
// 49: several statements in one call; *row_counts is malloc'ed, one per
// statement run.
typedef int32_t (*DRV_FnExecBatch)(DRV_Handle req, uint16_t count, const DRV_BatchItem *items,
                                   uint16_t *ran, int32_t **row_counts);
// 54 and 65: as 43 and 18, with named parameter records.
typedef int32_t (*DRV_FnExecDirectNamed)(DRV_Handle req, const char *sql, Dataset *params,
                                         uint16_t info_count, const DRV_NamedParamInfo *info);
typedef int32_t (*DRV_FnSetParamInfoNamed)(DRV_Handle req, uint16_t count,
                                           const DRV_NamedParamInfo *info);

// The 66 slots, in their fixed order.
struct DRV_OpTable {
  DRV_FnGetOption DRV_GetOption;                      // 0
  DRV_FnSetOption DRV_SetOption;                      // 1
  DRV_FnGetErrors DRV_GetErrors;                      // 2
  DRV_FnAllocEnv DRV_AllocEnv;                        // 3
  DRV_FnHandle DRV_FreeEnv;                           // 4
  DRV_FnConnect DRV_Connect;                          // 5
  DRV_FnHandle DRV_Disconnect;                        // 6
  DRV_FnAllocStmt DRV_AllocStmt;                      // 7
  DRV_FnHandle DRV_FreeStmt;                          // 8
  DRV_FnGetCursorName DRV_GetCursorName;              // 9
  DRV_FnText DRV_SetCursorName;                       // 10
  DRV_FnText DRV_Prepare;                             // 11
  DRV_FnSetParams DRV_SetParams;                      // 12
  DRV_FnHandle DRV_Execute;                           // 13
  DRV_FnReserved DRV_Reserved14;                      // 14
  DRV_FnDescribe DRV_DescribeColumns;                 // 15
  DRV_FnDescribe DRV_DescribeParams;                  // 16
  DRV_FnNativeSql DRV_NativeSql;                      // 17
  DRV_FnSetParamInfo DRV_SetParamInfo;                // 18
  DRV_FnFetchBlock DRV_FetchBlock;                    // 19
  DRV_FnHandle DRV_CloseCursor;                       // 20
  DRV_FnHandle DRV_Commit;                            // 21
  DRV_FnHandle DRV_Rollback;                          // 22
  DRV_FnGetOpTable GetOpTable;                        // 23
  DRV_FnHandle DRV_MoreResults;                       // 24
  DRV_FnCatalog DRV_DDColumnPrivileges;               // 25
  DRV_FnCatalog DRV_DDColumns;                        // 26
  DRV_FnCatalog DRV_DDForeignKeys;                    // 27
  DRV_FnCatalog DRV_DDPrimaryKeys;                    // 28
  DRV_FnCatalog DRV_DDProcedureColumns;               // 29
  DRV_FnCatalog DRV_DDProcedures;                     // 30
  DRV_FnCatalog DRV_DDSpecialColumns;                 // 31
  DRV_FnCatalog DRV_DDStatistics;                     // 32
  DRV_FnCatalog DRV_DDTablePrivileges;                // 33
  DRV_FnCatalog DRV_DDTables;                         // 34
  DRV_FnGetTypeInfo DRV_GetTypeInfo;                  // 35
  DRV_FnFetchRowset DRV_FetchRowset;                  // 36
  DRV_FnSetPos DRV_SetPos;                            // 37
  DRV_FnParamData DRV_ParamData;                      // 38
  DRV_FnPutData DRV_PutData;                          // 39
  DRV_FnGetData DRV_GetData;                          // 40
  DRV_FnFetchRowsetScroll DRV_FetchRowsetScroll;      // 41
  DRV_FnBulkOperations DRV_BulkOperations;            // 42
  DRV_FnExecDirect DRV_ExecDirect;                    // 43
  DRV_FnExecute2 DRV_Execute2;                        // 44
  DRV_FnAllocPrepare DRV_AllocPrepare;                // 45
  DRV_FnDescribeColumnTypes DRV_DescribeColumnTypes;  // 46
  DRV_FnFetchRowsetScroll DRV_FetchRowsetLong;        // 47
  DRV_FnGetData DRV_GetLongData;                      // 48
  DRV_FnExecBatch DRV_ExecBatch;                      // 49
  DRV_FnSavepoint DRV_Savepoint;                      // 50
  DRV_FnDescribeEx DRV_DescribeColumnsEx;             // 51
  DRV_FnExecute2Ex DRV_Execute2Ex;                    // 52
  DRV_FnHandle DRV_Cancel;                            // 53
  DRV_FnExecDirectNamed DRV_ExecDirectNamed;          // 54
  DRV_FnXaInfo DRV_XaClose;                           // 55
  DRV_FnXa DRV_XaCommit;                              // 56
  DRV_FnXaComplete DRV_XaComplete;                    // 57
  DRV_FnXa DRV_XaEnd;                                 // 58
  DRV_FnXa DRV_XaForget;                              // 59
  DRV_FnXaOpen DRV_XaOpen;                            // 60
  DRV_FnXa DRV_XaPrepare;                             // 61
  DRV_FnXaRecover DRV_XaRecover;                      // 62
  DRV_FnXa DRV_XaRollback;                            // 63
  DRV_FnXa DRV_XaStart;                               // 64
  DRV_FnSetParamInfoNamed DRV_SetParamInfoNamed;      // 65
};

static_assert(sizeof(DRV_OpTable) == 66 * sizeof(void *), "66 pointer-sized slots");

// Holder of a table: for the operation table the type word carries the
// agent's property bits (2 for the MySQL agent); for the conversion table
// that GetOpTable answers it is 1 and count holds its row count.
struct DRV_OpTableRef {
  uint16_t type;
  int32_t count;
  void *table;
};

// One row of the conversion table (type 1): C type, length code, mask of the
// SQL_CVT_* bits of the SQL types that C type converts to.
struct DRV_ConvRow {
  int32_t c_type;
  int32_t length_code;
  int32_t cvt_mask;
};

inline DRV_OpTable *DRV_Ops(const DRV_OpTableRef *ref) {
  return static_cast<DRV_OpTable *>(ref->table);
}

// The table a holder points at, or null for a missing holder or an empty one.
inline DRV_OpTable *DRV_OpsOrNull(const DRV_OpTableRef *ref) {
  return ref ? static_cast<DRV_OpTable *>(ref->table) : nullptr;
}

// Calling a slot. Every caller above the agent reaches the table through
// these: the slot's argument list is checked by the compiler, and the answer
// is the low 16 bits of the slot's result (the driver error code).
//
//   rc = AgentCall(stmt->optable, &DRV_OpTable::DRV_Prepare, stmt->agent_stmt, sql);

// Whether the slot is filled.
template <typename Fn>
inline bool AgentHas(const DRV_OpTable *ops, Fn DRV_OpTable::*slot) {
  return ops && ops->*slot;
}
template <typename Fn>
inline bool AgentHas(const DRV_OpTableRef *ref, Fn DRV_OpTable::*slot) {
  return AgentHas(DRV_OpsOrNull(ref), slot);
}

// The slot's answer, or `empty` when there is no table or the slot is empty.
template <typename Fn, typename... Args>
inline int32_t AgentCallOr(int32_t empty, const DRV_OpTable *ops, Fn DRV_OpTable::*slot,
                           Args &&...args) {
  Fn fn = ops ? ops->*slot : nullptr;
  return fn ? fn(static_cast<Args &&>(args)...) & 0xFFFF : empty;
}
template <typename Fn, typename... Args>
inline int32_t AgentCallOr(int32_t empty, const DRV_OpTableRef *ref, Fn DRV_OpTable::*slot,
                           Args &&...args) {
  return AgentCallOr(empty, DRV_OpsOrNull(ref), slot, static_cast<Args &&>(args)...);
}

// The slot's answer, or E_NOT_CAPABLE for an empty slot.
template <typename Table, typename Fn, typename... Args>
inline int32_t AgentCall(const Table *ops, Fn DRV_OpTable::*slot, Args &&...args) {
  return AgentCallOr(E_NOT_CAPABLE, ops, slot, static_cast<Args &&>(args)...);
}

// The slot's whole 32-bit answer as it is, or `empty` when there is no table
// or the slot is empty. For a layer calling the table below it, which hands
// the answer up unchanged (its own callers take the low 16 bits).
template <typename Fn, typename... Args>
inline int32_t AgentPassOn(int32_t empty, const DRV_OpTable *ops, Fn DRV_OpTable::*slot,
                           Args &&...args) {
  Fn fn = ops ? ops->*slot : nullptr;
  return fn ? fn(static_cast<Args &&>(args)...) : empty;
}

// An XA slot: its X/Open XA code as it is (negative codes included), or
// `empty` for an empty slot.
template <typename Fn, typename... Args>
inline int32_t AgentXaCall(int32_t empty, const DRV_OpTable *ops, Fn DRV_OpTable::*slot,
                           Args &&...args) {
  return AgentPassOn(empty, ops, slot, static_cast<Args &&>(args)...);
}
template <typename Fn, typename... Args>
inline int32_t AgentXaCall(int32_t empty, const DRV_OpTableRef *ref, Fn DRV_OpTable::*slot,
                           Args &&...args) {
  return AgentPassOn(empty, DRV_OpsOrNull(ref), slot, static_cast<Args &&>(args)...);
}

// Layers over the table. A layer (the cursor library, the transaction
// layer) keeps a copy of the table below it in which it replaces or fills
// the slots it owns; every other slot passes straight through to the layer
// below. Its own operations call on through `below`.
constexpr int kDrvSlotCount = 66;

// The number of a slot (0 to 65).
template <typename Fn>
inline int DRV_SlotIndex(Fn DRV_OpTable::*slot) {
  static const DRV_OpTable probe{};
  return int(
      (reinterpret_cast<const char *>(&(probe.*slot)) - reinterpret_cast<const char *>(&probe)) /
      sizeof(void *));
}

// A slot's content as an untyped value (for comparing tables slot by slot).
inline const void *DRV_SlotValue(const DRV_OpTable *ops, int index) {
  const void *v;
  std::memcpy(&v, reinterpret_cast<const char *>(ops) + index * sizeof(void *), sizeof v);
  return v;
}

// One slot a layer owns and the layer's operation for it. The operation must
// have the slot's exact argument list:
//   {&DRV_OpTable::DRV_Prepare, scs_Prepare}
struct DRV_LayerSlot {
  template <typename Fn>
  DRV_LayerSlot(Fn DRV_OpTable::*slot, Fn op)
      : index(DRV_SlotIndex(slot)), op(reinterpret_cast<void (*)()>(op)) {}
  int index;
  void (*op)();
};

struct DRV_Layer {
  DRV_OpTable ops;                   // the layer's table: what a holder points at
  DRV_OpTableRef below;              // the holder's record as it was: the way down
  std::bitset<kDrvSlotCount> owned;  // bit n set: slot n holds the layer's operation
};

// Makes `layer` a copy of the table the holder points at, keeps the holder's
// record as the way down and puts the layer's operations into their slots.
void DRV_LayerInit(DRV_Layer *layer, const DRV_OpTableRef *holder, const DRV_LayerSlot *slots,
                   int count);
template <int N>
inline void DRV_LayerInit(DRV_Layer *layer, const DRV_OpTableRef *holder,
                          const DRV_LayerSlot (&slots)[N]) {
  DRV_LayerInit(layer, holder, slots, N);
}

// Points a holder at the layer's table (its type word and count stay).
inline void DRV_LayerInstall(DRV_Layer *layer, DRV_OpTableRef *holder) {
  holder->table = &layer->ops;
}

// Fills the holder with the agent's operation table and type word 2, then
// lets the cursor library and the distributed-transaction layer install
// their layers over it. Returns 0.
int32_t DRV_InitOpTable(DRV_OpTableRef *ref);

// The SQLGetInfo answers about scrollable cursors and positioned operations
// that a layer over the agent offers: true when the item is one of them (its
// value in *value; SQL_ROW_UPDATES as 1 for "Y", 0 for "N"). `keysets` is
// false on a connection without keyset-driven, mixed and dynamic cursors.
typedef bool (*DRV_CursorInfoFn)(int item, bool keysets, int32_t *value);
// The layer that offers the cursors registers its answers as it installs;
// the agent's SQLGetInfo asks them first. A null function takes them back.
void DRV_RegisterCursorInfo(DRV_CursorInfoFn fn);

// What the distributed-transaction layer keeps for the agent: the XA-open
// mark of every agent connection it routes (the agent sets it from a
// successful XA open to the XA close and refuses local transaction control
// while it is set) and the layer's shutdown.
struct DRV_TxnLayerHooks {
  // The connection's mark: 0 for a connection the layer keeps none for.
  int32_t (*is_xa_open)(DRV_Handle conn);
  // Sets (flag non-zero) or clears the mark: 0, or E_INVALID_ARG for a
  // connection the layer keeps none for.
  int32_t (*set_xa_open)(DRV_Handle conn, int32_t flag);
  // Called when the agent's last environment goes, and every handle the
  // agent gave out with it.
  void (*term)();
};
// The transaction layer registers its hooks as it installs; the agent
// reaches the marks and the shutdown only through them. A null record takes
// them back (no connection is XA-open then).
void DRV_RegisterTxnLayer(const DRV_TxnLayerHooks *hooks);
