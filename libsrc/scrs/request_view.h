// The cursor library's record of an agent request (ScsRequest), which the
// agent keeps in its own, and its view of the request, as ScsStmtCtx is its
// view of a core statement: all the library needs of the agent's request and
// its connection. The agent fills the view when the library asks
// (DRV_GetOption with DRV_OPT_CURSOR_VIEW on the request), so the library
// never reads the agent's own records; everything else it asks through the
// operation table.
#pragma once

#include <cstdint>

#include "drv_mys/drv_optable.h"
#include "scrs/cursor_state.h"

struct ScsCursorCtx;

// Bits of ScsRequest::flags.
enum : uint16_t {
  SCS_F_PARAMS_KEPT = 0x0008,    // a copy of the parameter values is kept
  SCS_F_RESULT_CACHED = 0x0080,  // the static cache holds the whole result
  SCS_F_ANALYSED = 0x0200,       // the statement was analysed
  SCS_F_CLOSED = 0x0400,         // the cursor was closed since the last execution
  SCS_F_BASE_COLUMNS = 0x1000,   // forward-only SELECT analysed for base columns
  SCS_F_PREPARED_HERE = 0x8000,  // prepared or executed through the cursor library
};

// Bits of ScsRequest::set_mask: which attributes the agent was given.
enum : uint16_t {
  SCS_SET_ROWSET_SIZE = 0x0001,
  SCS_SET_CURSOR_TYPE = 0x0040,
  SCS_SET_KEYSET_SIZE = 0x0100,
};

// The cursor library's record of an agent request: the statement
// attributes the agent was given (it reads and writes them as its
// options; a downgrade the library makes changes them through the agent's
// DRV_SetOption, and the statement above reads them back), where the
// library's cursor over the request's result stands, and what the library
// keeps beside (`cursor`: the analysed statement, keysets, caches). A core
// statement's cursor state is an SCS (scrs/cursor_state.h).
struct ScsRequest {
  int32_t rowset_size;        // rows per rowset
  int32_t keyset_size;        // 0: the whole result is the keyset
  int32_t row_count;          // rows in the result; -1 unknown
  int32_t cursor_type;        // SCS_FORWARD_ONLY ...
  int32_t concurrency;        // 1 read-only, 2 lock, 3 row versions, 4 values
  int32_t simulate_cursor;    // SQL_SIMULATE_CURSOR
  int32_t use_bookmarks;      // SQL_USE_BOOKMARKS
  int32_t retrieve_data;      // SQL_RETRIEVE_DATA
  int32_t coldesc_mode;       // KOR_ATTR_COLDESC_MODE, a KorColdescMode
  int32_t base_columns;       // KOR_ATTR_BASE_COLUMNS
  int32_t base_columns_keys;  // KOR_ATTR_BASE_COLUMNS_KEYS
  uint32_t agent_conn;        // agent connection handle
  uint32_t agent_stmt;        // agent request handle
  // The table the agent's negotiation of cursor options asks SQLGetInfo
  // questions through: the agent's own below the library, null for a
  // request the library did not make.
  DRV_OpTableRef *optable;
  int32_t position;      // SCS_POS_* or the row of the rowset (>= 1)
  int32_t first_row;     // absolute first row of the rowset, 0, -3, -1
  uint16_t flags;        // SCS_F_* of the request
  uint16_t set_mask;     // SCS_SET_*
  int32_t row_versions;  // the connection keeps row versions of dynamic cursors
  ScsCursorCtx *cursor;  // the library's state of the request, owned; null
                         // for a request the library did not make
};

// The initial values of a statement's cursor state (SCS_InitCursorState)
// with the request's handles and table. 0.
int SCS_InitRequest(ScsRequest *r, uint32_t agent_stmt, uint32_t agent_conn,
                    DRV_OpTableRef *optable);
// Position status, by the rules of a statement's (SCS_SetPosition).
int SCS_SetPosition(ScsRequest *r, int32_t n);
// Row count unknown and position before the start. 0.
int SCS_ResetPosition(ScsRequest *r);
// The agent's message list: the library only hands it back to the
// operations below.
struct ErrList;

// What the library does to the agent's message lists.
struct ScsErrorOps {
  // Frees every message of the list.
  void (*clear)(ErrList *list);
  // Files the message of a driver error code (its row of the error table)
  // after the list's messages, even when the list would otherwise start
  // anew with it.
  void (*append_code)(ErrList *list, int32_t code);
  // Moves every message of `from` to the end of `to`, in order.
  void (*move)(ErrList *to, ErrList *from);
  // Sets whether a new message is filed after the list's messages (non-zero)
  // or replaces them (0); the old setting.
  int32_t (*set_keep)(ErrList *list, int32_t keep);
  // True when the list holds a message.
  bool (*any)(const ErrList *list);
  // True when the list holds the server's error of this number.
  bool (*server_error)(const ErrList *list, int32_t number);
  // True when the list holds a message of this SQLSTATE (five characters).
  bool (*has_state)(const ErrList *list, const char *sqlstate);
  // Every message of the list that names no row yet becomes one of row
  // `row` (its number in the rowset, or in the operation's arrays).
  void (*name_rows)(ErrList *list, int32_t row);
  // The list's last message becomes one of row `row` and column `column`
  // (a column of the result, SQL_NO_COLUMN_NUMBER for none; 0 unknown).
  void (*name_last)(ErrList *list, int32_t row, int32_t column);
};

// Bits of ScsRequestView::flags.
enum : uint32_t {
  SCS_REQ_PREPARED = 0x0001,   // a statement is prepared on the request
  SCS_REQ_MARKERS = 0x0002,    // the statement has parameter markers
  SCS_REQ_DESCRIBED = 0x0004,  // the agent holds the statement's column descriptions
};

struct ScsRequestView {
  DRV_Handle req;   // the agent request
  DRV_Handle conn;  // its agent connection
  // The library's record of the request, which the agent keeps in its own.
  ScsRequest *scs;
  uint32_t flags;           // SCS_REQ_*
  const char *text;         // the statement as the application gave it, null none
  const char *translated;   // the statement as the agent sends it, null none
  const char *cursor_name;  // the request's cursor name, null none
  int32_t max_length;       // SQL_ATTR_MAX_LENGTH, 0 none
  // Every statement of the connection is made static (the connection
  // emulates several active statements).
  int32_t force_static;
  // The connection names databases as schemas (its catalog is empty).
  int32_t owner_is_schema;
  uint32_t server_id;      // the session's id on the server, 0 none
  ErrList *errors;         // the request's messages
  ErrList *conn_errors;    // its connection's messages
  const ScsErrorOps *err;  // the operations on both lists
};

// The view of an agent request through the table's DRV_GetOption: true
// when the agent knows the request (the view filled).
bool SCS_RequestView(const DRV_OpTableRef *optable, DRV_Handle req, ScsRequestView *out);
