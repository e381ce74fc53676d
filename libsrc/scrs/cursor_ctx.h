// The cursor library's record of an agent request and the routines its
// operations share: the context made with every request, the preparation of
// a statement for its cursor type, downgrades, and the message moves from
// the library's own requests to the application's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drv_mys/drv_optable.h"
#include "scrs/cursor_state.h"
#include "scrs/request_view.h"
#include "scrs/sql_analyse.h"
#include "scrs/static_cache.h"

struct ColDesc;
struct Dataset;
struct DRV_ParamInfo;
struct DRV_ConnectParams;
struct HashTable;
struct RVC;
struct ScsAddedRows;
struct ScsSeenRows;
struct ScsSeenValues;
struct SSD;
struct KSD;

// Statement kinds of the analysed statement that the library tells apart.
enum : int32_t {
  SCS_KIND_NONE = SCR_STMT_NONE,
  SCS_KIND_OTHER = SCR_STMT_OTHER,
  SCS_KIND_BRACE = SCR_STMT_BRACE,
  SCS_KIND_SELECT = SCR_STMT_SELECT,
  SCS_KIND_DELETE_POS = SCR_STMT_DELETE_POS,
  SCS_KIND_UPDATE_POS = SCR_STMT_UPDATE_POS,
};

// Clause flags beyond the analyser's: the statement is neither a SELECT
// nor a positioned UPDATE or DELETE.
constexpr uint16_t SCS_CLAUSE_NOT_SELECT = 512;

struct ScsCursorCtx {
  int32_t facts_loaded;  // the connection facts below were asked
  int32_t param_arrays;  // the agent runs parameter arrays
  int32_t mixed_anchor;  // keyset-window anchor of a mixed cursor (-6 none)
  uint16_t clause_flags;
  char *text;        // the statement as prepared
  SCR_SQL sql;       // the statement analysed
  uint32_t aux1;     // agent request for catalog calls and generated statements
  SCR_SQL aux1_sql;  // the statement analysed for aux1
  uint32_t aux2;     // agent request for the values query and key re-checks
  SCR_SQL aux2_sql;  // the statement prepared on aux2
  uint16_t aux2_flags;
  uint16_t ncols;  // result columns, loaded once after execution
  ColDesc *cols;
  Dataset *kept_params;  // deep copy of the application's parameter values
  uint16_t kept_pinfo_count;
  DRV_ParamInfo *kept_pinfo;  // copy of the application's parameter descriptions
  uint16_t aux_pinfo_count;
  DRV_ParamInfo *aux_pinfo;  // descriptions of a generated statement's markers
  int32_t needs_param_info;  // generated statements are followed by DRV_SetParamInfo
  int32_t no_for_update;     // lock concurrency locks rows without " FOR UPDATE"
  char quote;                // identifier quote character, 0 for none
  int32_t quoted_case;       // SQL_QUOTED_IDENTIFIER_CASE
  int32_t ident_case;        // SQL_IDENTIFIER_CASE
  int32_t max_params;        // markers one statement may carry
  int32_t unicode_client;
  int32_t no_qualifier_usage;
  int16_t null_collation;
  int16_t max_orderby_cols;
  char *user_name;
  char *dbms_name;
  SSD *ssd;                 // the static cursor's record
  KSD *ksd;                 // the keyset of a keyset-driven cursor
  DA *tables;               // SCR_TABLEREF of the analysed SELECT
  DA *table_cols;           // SCR_COLDESC of every column of the tables
  DA *selcols;              // SCR_COLDESC of the select list, resolved
  DA *orderby;              // SCR_ORDERBYCOL of the ORDER BY items
  uint16_t seek_cols;       // positions of a dynamic cursor's seek order, 0 none
  int32_t lookup_batch;     // form of the lookup prepared on aux1 (see KS_Lookup), 0 none
  uint32_t lookup_session;  // the server session it was prepared in
  Dataset *dyn_keys;        // seek rows of a dynamic cursor's rowset, a mixed one's window
  int32_t mixed_first;      // index in dyn_keys of a mixed cursor's rowset
  int32_t positioned_rows;  // rows of the last positioned operation, -1 none
  int32_t fetched_rows;     // size of the rowset fetched last, 0 none
  // The request the cursor's generated changes of rows run on (made at the
  // first one), the statement prepared there (null none) and the server
  // session it was prepared in: a change of the same text in that session
  // sends only its execution (see positioned.h).
  uint32_t change_req;
  char *change_text;
  uint32_t change_session;
  // The execution to come follows the preparation in the call that made it
  // (DRV_OPT_EXECUTE_IN_CALL): the preparation's reading of the tables'
  // definitions may stand for its own.
  bool execute_in_call;
  // Optimistic concurrency by values (see conc_values.h).
  RVC *rvc;                    // row versions: the cursor's auxiliary connection
  DA *tblcols;                 // SCR_COLDESC of the compared columns of the updated table
  Dataset *conc_vals;          // their values in the rows of the current rowset, keys behind
  int32_t *conc_place;         // for each rowset row its row in conc_vals, -1 none,
                               // kScsValuesPending not read yet (see conc_values.h)
  Dataset *conc_shown;         // the rows the rowset showed, while values are pending
  int32_t conc_rows;           // entries of conc_place
  int32_t conc_batch;          // key groups of the values query prepared on aux2, 0 none
  uint32_t conc_session;       // the server session it was prepared in
  ScsSeenRows *seen;           // the values delivered, for telling changes (see refresh.h)
  ScsSeenValues *seen_values;  // what each row's values were when last read (see conc_values.h)
  ScsAddedRows *added;         // the rows SQL_ADD added and named (see added_rows.h)
  // An updatable static cursor: the result columns (0-based) of its key
  // columns.
  uint16_t *static_cols;
  uint16_t static_nkeys;
  Dataset *long_rows;  // long values set aside by the long-data rowset fetch
  uint16_t long_col, long_row;
  int32_t long_offset, long_remaining;
};

// The description of an input parameter of the library's own statements.
DRV_ParamInfo scs_param_info(int32_t sql_type, int32_t size, int16_t digits);

// The request's cursor-library record, null when the request has none.
inline ScsCursorCtx *scs_ctx(ScsRequest *scs) { return scs ? scs->cursor : nullptr; }

// The saved agent reference (the table the library's own calls go through).
DRV_OpTableRef *scs_agent_ref();
// Calls the agent's operation in a slot: its driver error code (E_NOT_CAPABLE
// for an empty slot).
template <typename Fn, typename... Args>
inline int32_t scs_call(Fn DRV_OpTable::*slot, Args &&...args) {
  return AgentCall(scs_agent_ref(), slot, static_cast<Args &&>(args)...);
}

// Keeps what the library needs of an agent connection opened in `env` with
// `params` (see scs_p_AuxConnect, scs_p_KeyCache); 0 or E_NO_MEMORY.
int32_t scs_p_TrackConnection(DRV_Handle env, DRV_Handle conn, const DRV_ConnectParams *params);
// Forgets it (its key-column cache freed); an unknown handle does nothing.
void scs_p_ForgetConnection(DRV_Handle conn);
// The key-column cache of a connection (table digest to KS_CachedKeys),
// null for a connection the library does not keep.
HashTable *scs_p_KeyCache(DRV_Handle conn);
// How many statements the connection's requests have executed through the
// library (scs_p_CountStatement; it only grows): a table may have changed
// since a reading when it changed. 0 for a connection the library does not
// keep.
uint32_t scs_p_ConnStatements(DRV_Handle conn);
void scs_p_CountStatement(DRV_Handle conn);
// The agent request of a connection that the library runs its transaction
// statements on (made at the first call, freed with the connection's
// entry); 0 for a connection the library does not keep, or when the agent
// could not make it.
DRV_Handle scs_p_ControlRequest(DRV_Handle conn);
// What the library learns once of a connection's session (row_guard.h):
// whether the storage engine `engine` (a name as the server shows it) has
// transactions, from the names of those that do, kept as the server listed
// them (`names`, separated by commas; null: the server would not list
// them): 1, 0; -1 not learned, or a connection the library does not keep.
// Whether the list was asked for on the connection (answered or refused:
// it is not asked again).
int32_t scs_p_EngineUndoes(DRV_Handle conn, const char *engine);
void scs_p_KeepUndoEngines(DRV_Handle conn, const char *names);
bool scs_p_EnginesAsked(DRV_Handle conn);

// Opens a second agent connection with the parameters the connection
// `conn` was opened with (the library's row-version statements run on
// it). 0, E_GENERAL when the library did not open `conn`, or the agent's
// failure.
int32_t scs_p_AuxConnect(DRV_Handle conn, DRV_Handle *out);

// The library's requests (requests.cpp).
// Enters a request record the library made in its table, under the
// request's handle; scs_p_CtxInit does.
void scs_p_RecordAdd(ScsRequest *scs, DRV_Handle req);
// Takes it out again (scs_p_CtxFree); a record not in the table is left.
void scs_p_RecordRemove(ScsRequest *scs);
// The view of an agent request (see request_view.h); false when the agent
// does not know the handle.
bool scs_view(DRV_Handle req, ScsRequestView *out);
// The cursor record of an agent request, null when unknown: the library
// finds the records it made itself (the agent is not asked).
ScsRequest *scs_record(DRV_Handle req);
// Frees the messages of an agent request.
void scs_clear_errors(DRV_Handle req);
// The request record of the same connection as `self` whose cursor has the
// name (compared without case), null when none.
ScsRequest *scs_p_CursorNamed(const ScsRequest *self, const char *name);

// Makes the record of a new request (its attributes started with the
// saved agent reference); 0, E_NO_MEMORY, or the first agent failure.
int32_t scs_p_CtxInit(ScsRequest *scs, DRV_Handle req, DRV_Handle conn);
// Frees everything the record holds, the two auxiliary requests included.
void scs_p_CtxFree(ScsRequest *scs);
// Drops what an analysis left (before the next one).
void scs_p_CtxReset(ScsRequest *scs);
// Prepares the request's statement for its cursor type (after the agent
// prepared the text).
int32_t scs_p_PrepareCursor(ScsRequest *scs, const char *text);
// Why a SELECT cannot be updated through the cursor: E_CURSOR_JOIN,
// E_CURSOR_GROUP_BY, E_CURSOR_UNION, E_CURSOR_AGGREGATE or 0.
int32_t scs_p_NotUpdatable(const ScsRequest *scs);
// Why a SELECT cannot have a keyset: E_CURSOR_NOT_SELECT,
// E_CURSOR_GROUP_BY, E_CURSOR_UNION or 0.
int32_t scs_p_KeysetNotSupported(const ScsRequest *scs);
// How `rows` keys are looked up: each statement carries as many key groups
// (*batch, at most `rows`) as the agent's markers allow beside the
// statement's own parameters, at least one; *statements of them, the last
// one with *last real keys. 0, or E_GENERAL without key columns.
int32_t scs_p_KeyBatchSizes(const ScsRequest *scs, int32_t rows, int32_t *statements, int32_t *last,
                            int32_t *batch);
// Downgrades. The library only puts the cursor it can serve in force on
// the agent; the statement above keeps what the application asked for,
// reads the cursor back after the call (01S02 when it changed) and offers
// the asked cursor again at its next preparation.
//
// Makes the cursor static and read-only on the agent; 0 or E_NOT_CAPABLE.
int32_t scs_p_ChangeCursorType(ScsRequest *scs);
// Puts another concurrency in force on the agent; 0 or E_NOT_CAPABLE.
int32_t scs_p_ChangeConcurrency(ScsRequest *scs, int32_t concurrency);
// Lock concurrency of a scrollable cursor under autocommit: the locks of a
// locking read end with its statement, so none would hold by the time the
// application changes a row. The cursor compares values instead (a
// statement analysed already also gets the columns it compares). 0, or the
// failure of the downgrade or of the catalog read.
int32_t scs_p_LockUnderAutocommit(ScsRequest *scs);
// Whether the cursor keeps the versions of the rows it delivers in BRWRVC:
// under row-version concurrency, and on a dynamic cursor of a connection
// whose agent asks for them (DRV_OPT_ROW_VERSIONS, DYN_CURS_SENSITIVITY=HIGH),
// which then tells the rows another user changed by SQL_ROW_UPDATED.
bool scs_p_KeepsVersions(const ScsRequest *scs);
// Moves the messages of the two auxiliary requests onto the request's.
void scs_p_CollectErrors(ScsRequest *scs);
// Replaces the kept copy of the application's parameter descriptions by
// the DRV_ParamInfo at the head of each of count rows of `stride` bytes.
void scs_p_KeepParamInfo(ScsCursorCtx *x, uint16_t count, const void *rows, size_t stride);
// Loads the result-column descriptions once after execution.
int32_t scs_p_LoadColumns(ScsRequest *scs);

// Places a rowset in a result of `count` rows: start > 0 is the 1-based
// first row, 0 the last rowset, < 0 counts from the end. Sets the first
// row and *first (0-based); before the start E_BEFORE_START, after the
// end E_AFTER_END (the position set so).
int32_t scs_p_PlaceRowset(ScsRequest *scs, int32_t start, int32_t count, int32_t *first);
// Reads the rows of a static cursor's rowset into the block (see the static
// fetch); start > 0 is the 1-based first row, 0 the last rowset, < 0 counts
// from the end.
int32_t scs_p_FetchStatic(ScsRequest *scs, RowBlock *rb, int32_t start);
// Fills the static cache with the whole result and closes the agent's
// cursor where the statement allows it.
int32_t scs_p_CacheResult(ScsRequest *scs);
// Fills the block with the rowset of a keyset-driven cursor that starts at
// `start` (as for the static fetch), each row fetched again by its key.
int32_t scs_p_FetchByKeys(ScsRequest *scs, RowBlock *rb, int32_t start);
// Fills the block with the rowset of a dynamic cursor that the orientation
// (FIRST, LAST, NEXT, PRIOR, RELATIVE with its offset) names, found anew
// from the current rowset.
int32_t scs_p_FetchDynamic(ScsRequest *scs, RowBlock *rb, uint16_t orientation, int32_t offset);
// The same for a mixed cursor, which keeps a window of keyset-size keys.
int32_t scs_p_FetchMixed(ScsRequest *scs, RowBlock *rb, uint16_t orientation, int32_t offset);

// The library's statement operations that other operations call directly.
int32_t scs_AllocStmt(DRV_Handle conn, DRV_Handle *req);
int32_t scs_FreeStmt(DRV_Handle req);
int32_t scs_Prepare(DRV_Handle req, const char *text);
int32_t scs_SetParams(DRV_Handle req, Dataset *params);
int32_t scs_SetParamInfo(DRV_Handle req, uint16_t count, const DRV_ParamInfo *info);
int32_t scs_Execute(DRV_Handle req);
int32_t scs_FetchBlock(DRV_Handle req, uint16_t rows, Dataset *ds);
int32_t scs_CloseCursor(DRV_Handle req);
// The agent's descriptions of the result's columns, the cursor's table's
// generated columns made read-only (scs_p_MarkGenerated).
int32_t scs_DescribeColumns(DRV_Handle req, uint16_t *count, ColDesc **descs);
int32_t scs_DescribeColumnsEx(DRV_Handle req, uint16_t *cols, uint16_t *attr_rows, ColDesc **descs,
                              void **attrs);
int32_t scs_SetPos(DRV_Handle req, int32_t row, uint16_t op, uint16_t lock, uint16_t **statuses,
                   int32_t *row_count, Dataset *values, const uint16_t *columns,
                   uint16_t column_count);
int32_t scs_FetchRowsetScroll(DRV_Handle req, RowBlock **block, int32_t row, uint32_t *rows,
                              int32_t *row_count, uint16_t orientation);
int32_t scs_FetchRowset(DRV_Handle req, RowBlock **block, int32_t row, uint32_t *rows,
                        int32_t *row_count);
int32_t scs_GetOption(DRV_Handle h, DRV_OptionId id, void *buf, uint16_t size, uint16_t *len);
// Takes DRV_OPT_EXECUTE_IN_CALL itself (the cursor's execute_in_call); every
// other option goes to the agent.
int32_t scs_SetOption(DRV_Handle h, DRV_OptionId id, const void *value);

// Puts the combined, batch and catalog operations into the layer's slots.
void scs_fill_combined(DRV_Layer *layer);
