// The cursor state (SCS) every statement and connection (as the defaults of
// its statements) carries: the attributes that shape a cursor, the position
// of the cursor in its result, the rowset last fetched, and the handles and
// operation table through which rowsets are fetched; with the position
// arithmetic of scrolling, row numbers, bookmarks and row statuses. The
// cursor library keeps its own record of an agent request (ScsRequest,
// scrs/request_view.h).
#pragma once

#include <cstdint>

struct RowBlock;
struct DRV_OpTableRef;
struct CRITICAL_SECTION;
struct SCS;

// The cursor library's view of the core statement that owns a cursor state:
// all the library sees of it. The core fills it when it makes the statement;
// it lives as long as the statement. The rowset is the cursor state's own;
// the positioned operations get the row values the core builds from the
// statement's bindings (ARD) through DRV_SetPos and never read the ARD.
struct ScsStmtCtx {
  void *stmt;                   // the statement, handed back to the error sink
  const SCS *conn_defaults;     // the cursor defaults of its connection
  const int32_t *scroll_fetch;  // non-zero: the connection has dynamic and mixed
                                // cursors, so rowsets come through the scrolling slot
  CRITICAL_SECTION *info_lock;  // held while the agent is asked an SQLGetInfo question
  // Error sink: moves the agent's messages of a failed call onto the statement.
  void (*take_errors)(void *stmt);
};

// Cursor types (SCS::cursor_type).
enum : int32_t {
  SCS_FORWARD_ONLY = 0,
  SCS_KEYSET = 1,  // mixed when keyset_size > 0
  SCS_DYNAMIC = 2,
  SCS_STATIC = 3,
};

// Position status values besides a row of the rowset (n >= 1).
enum : int32_t {
  SCS_POS_BEFORE = 0,      // before the start
  SCS_POS_ALL = -2,        // all rows of the rowset (SQLSetPos with row 0)
  SCS_POS_AFTER = -3,      // after the end
  SCS_FIRST_UNKNOWN = -1,  // first_row of dynamic and mixed cursors
};

// Bits of SCS::flags.
enum : uint16_t {
  SCS_F_ROWSET_CHANGED = 0x0001,  // rowset size changed since the last fetch
  // The cursor in force is not the one the application asked for (a
  // downgrade): req_cursor_type and req_concurrency hold what it asked, and
  // the next preparation offers them again.
  SCS_F_TYPE_CHANGED = 0x0800,
};

// Placement of a target rowset (SCS_PlaceRowset, SCS_ComputeFirstRow).
enum : int {
  SCS_PLACE_UNKNOWN_END = 0,  // the end is not known: go on
  SCS_PLACE_BEFORE = 1,       // the whole rowset lies before the start
  SCS_PLACE_OVER_START = 2,   // overlaps the start: fetch the first rowset
  SCS_PLACE_INSIDE = 3,
  SCS_PLACE_OVER_END = 4,  // runs over the end (fetched)
  SCS_PLACE_AFTER = 5,     // starts after the end
};

struct SCS {
  int32_t rowset_size;        // rows per rowset
  int32_t keyset_size;        // 0: the whole result is the keyset
  int32_t row_count;          // rows in the result; -1 unknown
  int32_t cursor_type;        // SCS_FORWARD_ONLY ...
  int32_t req_cursor_type;    // as asked, kept while a downgrade is in force
                              // (SCS_F_TYPE_CHANGED)
  int32_t concurrency;        // 1 read-only, 2 lock, 3 row versions, 4 values
  int32_t req_concurrency;    // as asked, kept with req_cursor_type
  int32_t simulate_cursor;    // SQL_SIMULATE_CURSOR
  int32_t use_bookmarks;      // SQL_USE_BOOKMARKS
  int32_t retrieve_data;      // SQL_RETRIEVE_DATA
  uint32_t agent_conn;        // agent connection handle
  uint32_t agent_stmt;        // agent request handle
  int32_t position;           // SCS_POS_* or the row of the rowset (>= 1)
  int32_t first_row;          // absolute first row of the rowset, 0, -3, -1
  DRV_OpTableRef *optable;    // the table fetches and info queries go through
  int32_t coldesc_mode;       // KOR_ATTR_COLDESC_MODE, a KorColdescMode
  uint16_t flags;             // SCS_F_*
  RowBlock *rowset;           // current rowset, owned
  uint16_t *row_status;       // application's row-status array, not owned
  int32_t setpos_row;         // row of the pending positioned operation
  uint16_t setpos_op;         // SQL_POSITION ... SQL_ADD
  uint32_t fetch_dir_mask;    // SQL_FETCH_DIRECTION answer; 0 not asked yet
  int32_t saved_rowset_size;  // size of the rowset that NEXT steps from
  int32_t base_columns;       // KOR_ATTR_BASE_COLUMNS
  int32_t base_columns_keys;  // KOR_ATTR_BASE_COLUMNS_KEYS
  ScsStmtCtx *ctx;            // a core statement's view, null otherwise
};

// Fills the initial values and stores the handles and table. 0.
int SCS_InitCursorState(SCS *scs, uint32_t agent_stmt, uint32_t agent_conn,
                        DRV_OpTableRef *optable);

// SCS_InitCursorState, then no rowset bookkeeping, then the seven statement
// defaults (concurrency, cursor type, keyset size, retrieve data, rowset
// size, simulate cursor, use bookmarks) copied from `defaults` when given
// (the connection's record). 0.
int SCS_InitFromDefaults(SCS *scs, uint32_t agent_stmt, uint32_t agent_conn,
                         DRV_OpTableRef *optable, const SCS *defaults);

// Position status: 0 and -3 set the first row too, -2 only the status; any
// other negative n and, with a known row count, n above it give E_BAD_ROW.
int SCS_SetPosition(SCS *scs, int32_t n);

// Row count unknown and position before the start. 0.
int SCS_ResetPosition(SCS *scs);

// Frees the current rowset.
void SCS_FreeRowBlock(SCS *scs);

// Rows of the current rowset as fetched (0 without one): the bound for every
// loop over row statuses and rows, whatever the rowset size is now.
int32_t SCS_RowsetRows(const SCS *scs);

// Status of row i (1-based) of a block: SQL_ROW_ERROR without a block or for
// i < 1; SQL_ROW_NOROW for a row beyond the rows the block was made for.
int16_t SCS_RowStatusGet(const RowBlock *rb, int32_t i);
// Stores the status of row i (1-based); nothing outside the block.
void SCS_RowStatusSet(RowBlock *rb, int32_t i, int16_t status);

// SQL_ROW_NUMBER of row i (0-based) of the rowset: 0 for a row added past
// the result's rows, which has no number in it.
int SCS_RowNumberGet(const SCS *scs, uint32_t i, int32_t *out);
// The bookmark of row i (0-based) of the rowset.
int SCS_BookmarkGet(const SCS *scs, uint32_t i, int32_t *out);

// Placement of a rowset of `rowset_size` rows starting at `target`.
int SCS_PlaceRowset(int32_t cur_first, int32_t target, int32_t rowset_size, int32_t row_count);

// Where a rowset of `size` rows (at least 1) that starts at `start` lies in
// a result of `count` rows: start > 0 is its 1-based first row, 0 the last
// rowset (from row 1 when the result is shorter than a rowset), < 0 counts
// from the end. *first is its 1-based first row (below 1 or above the count
// when it lies outside). 0 when it starts at a row of the result;
// E_BEFORE_START or E_AFTER_END.
int32_t SCS_RowsetStart(int32_t start, int32_t count, int32_t size, int32_t *first);

// Target first row and placement for a scroll of a keyset-driven (whole
// keyset) or static cursor.
int SCS_ComputeFirstRow(uint16_t orientation, int32_t offset, int32_t first_row, int32_t row_count,
                        int32_t rowset_size, int32_t saved_rowset_size, int32_t *target);

// The decision part of a scroll fetch, before anything is fetched: the
// orientation and row argument to fetch with, or the answer without a fetch.
struct ScsScrollPlan {
  int rc;                // 0 fetch; otherwise the answer (E_BAD_FETCH_TYPE, E_NO_DATA_FOUND)
  uint16_t orientation;  // orientation to fetch with
  int32_t row;           // row argument of the fetch
  int32_t warning;       // E_BEFORE_FIRST_ROWSET when the fetch gives the first rowset in
                         // place of one that would overlap the start; else 0
};
// Applies the orientation rules to `scs` (the fetch-direction mask must be
// known): steps 2 and 4 to 7 of a scroll fetch. Positions the cursor where
// an answer without fetch says so.
ScsScrollPlan SCS_PlanScroll(SCS *scs, uint16_t orientation, int32_t offset);
