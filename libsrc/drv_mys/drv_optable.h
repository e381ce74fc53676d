// The agent's operation table: the only way the core and the layers above
// the agent (cursor library, distributed transactions) reach the agent.
//
// Every slot takes agent handles (32-bit values from the agent's handle
// tables) and returns a driver error code in the low 16 bits of its 32-bit
// result (0 = success); the XA slots return X/Open XA codes. An empty slot is
// a null pointer.
#pragma once

#include <cstdint>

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

// Items the core asks or sets by name.
enum : DRV_OptionId {
  DRV_OPT_CAPS = 0x22010011,            // capability mask of the connection
  DRV_OPT_UNICODE_CLIENT = 0x22010013,  // the connection serves a Unicode client
  DRV_OPT_EXECUTE2 = 0x22010016,
  DRV_OPT_ODBC_VERSION = 0x2201000C,
  DRV_OPT_AUTOCOMMIT = 0x22030000,
  DRV_OPT_TXN_ISOLATION = 0x2203006C,
  DRV_OPT_CONN_ATTR = 0x22030000,  // base of connection attributes (integer)
  DRV_OPT_STMT_ATTR = 0x32030000,  // base of statement attributes (integer)
  DRV_OPT_ROW_COUNT = 0x32010000,  // rows affected by the last statement
  DRV_OPT_EXEC_ROWS = 0x32010001   // parameter rows the last execution completed
};

// Bits of DRV_OpTableRef::type for an operation table.
enum : uint16_t {
  DRV_OPTABLE_CORE_FREES_PARAMS = 0x1,  // core skips DRV_Cancel, frees parameter datasets
  DRV_OPTABLE_THREAD_SAFE = 0x2         // no AgentLock around agent calls
};

// XA switch callbacks' argument record of DRV_XaComplete etc. use xid_t.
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
// Slots that only the cursor library fills: their argument lists belong to
// that layer; callers cast to the exact type they agree on.
typedef int32_t (*DRV_FnLayer)(DRV_Handle h, ...);
typedef int32_t (*DRV_FnExecDirect)(DRV_Handle req, const char *sql, Dataset *params,
                                    uint16_t info_count, const DRV_ParamInfo *info);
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

// The 66 slots, in their fixed order.
struct DRV_OpTable {
  DRV_FnGetOption DRV_GetOption;           // 0
  DRV_FnSetOption DRV_SetOption;           // 1
  DRV_FnGetErrors DRV_GetErrors;           // 2
  DRV_FnAllocEnv DRV_AllocEnv;             // 3
  DRV_FnHandle DRV_FreeEnv;                // 4
  DRV_FnConnect DRV_Connect;               // 5
  DRV_FnHandle DRV_Disconnect;             // 6
  DRV_FnAllocStmt DRV_AllocStmt;           // 7
  DRV_FnHandle DRV_FreeStmt;               // 8
  DRV_FnGetCursorName DRV_GetCursorName;   // 9
  DRV_FnText DRV_SetCursorName;            // 10
  DRV_FnText DRV_Prepare;                  // 11
  DRV_FnSetParams DRV_SetParams;           // 12
  DRV_FnHandle DRV_Execute;                // 13
  DRV_FnReserved DRV_Reserved14;           // 14
  DRV_FnDescribe DRV_DescribeColumns;      // 15
  DRV_FnDescribe DRV_DescribeParams;       // 16
  DRV_FnNativeSql DRV_NativeSql;           // 17
  DRV_FnSetParamInfo DRV_SetParamInfo;     // 18
  DRV_FnFetchBlock DRV_FetchBlock;         // 19
  DRV_FnHandle DRV_CloseCursor;            // 20
  DRV_FnHandle DRV_Commit;                 // 21
  DRV_FnHandle DRV_Rollback;               // 22
  DRV_FnGetOpTable GetOpTable;             // 23
  DRV_FnHandle DRV_MoreResults;            // 24
  DRV_FnCatalog DRV_DDColumnPrivileges;    // 25
  DRV_FnCatalog DRV_DDColumns;             // 26
  DRV_FnCatalog DRV_DDForeignKeys;         // 27
  DRV_FnCatalog DRV_DDPrimaryKeys;         // 28
  DRV_FnCatalog DRV_DDProcedureColumns;    // 29
  DRV_FnCatalog DRV_DDProcedures;          // 30
  DRV_FnCatalog DRV_DDSpecialColumns;      // 31
  DRV_FnCatalog DRV_DDStatistics;          // 32
  DRV_FnCatalog DRV_DDTablePrivileges;     // 33
  DRV_FnCatalog DRV_DDTables;              // 34
  DRV_FnGetTypeInfo DRV_GetTypeInfo;       // 35
  DRV_FnLayer DRV_FetchRowset;             // 36
  DRV_FnLayer DRV_SetPos;                  // 37
  DRV_FnLayer DRV_ParamData;               // 38
  DRV_FnLayer DRV_PutData;                 // 39
  DRV_FnLayer DRV_GetData;                 // 40
  DRV_FnLayer DRV_FetchRowsetScroll;       // 41
  DRV_FnLayer DRV_BulkOperations;          // 42
  DRV_FnExecDirect DRV_ExecDirect;         // 43
  DRV_FnLayer DRV_Execute2;                // 44
  DRV_FnLayer DRV_AllocPrepare;            // 45
  DRV_FnLayer DRV_DescribeColumnTypes;     // 46
  DRV_FnLayer DRV_FetchRowsetLong;         // 47
  DRV_FnLayer DRV_GetLongData;             // 48
  DRV_FnLayer DRV_ExecBatch;               // 49
  DRV_FnSavepoint DRV_Savepoint;           // 50
  DRV_FnDescribeEx DRV_DescribeColumnsEx;  // 51
  DRV_FnLayer DRV_Execute2Ex;              // 52
  DRV_FnHandle DRV_Cancel;                 // 53
  DRV_FnLayer DRV_ExecDirectNamed;         // 54
  DRV_FnXaInfo DRV_XaClose;                // 55
  DRV_FnXa DRV_XaCommit;                   // 56
  DRV_FnXaComplete DRV_XaComplete;         // 57
  DRV_FnXa DRV_XaEnd;                      // 58
  DRV_FnXa DRV_XaForget;                   // 59
  DRV_FnXaOpen DRV_XaOpen;                 // 60
  DRV_FnXa DRV_XaPrepare;                  // 61
  DRV_FnXaRecover DRV_XaRecover;           // 62
  DRV_FnXa DRV_XaRollback;                 // 63
  DRV_FnXa DRV_XaStart;                    // 64
  DRV_FnLayer DRV_SetParamInfoNamed;       // 65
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

// Fills the holder with the agent's operation table and type word 2, then
// lets the cursor library and the distributed-transaction layer install
// their layers over it. Returns 0.
int32_t DRV_InitOpTable(DRV_OpTableRef *ref);
