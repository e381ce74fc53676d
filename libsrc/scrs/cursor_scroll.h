// Scroll fetches of a statement's cursor state and the SQLGetInfo questions
// the cursor state asks through an operation table.
#pragma once

#include <cstdint>

#include "scrs/cursor_state.h"

// A statement's cursor state: SCS_InitCursorState, no rowset bookkeeping,
// then the seven statement defaults of the statement's connection. The
// record keeps the statement's view (null: none). 0.
int SCS_InitFromConn(SCS *scs, uint32_t agent_stmt, uint32_t agent_conn, DRV_OpTableRef *optable,
                     ScsStmtCtx *ctx);

// An SQLGetInfo answer asked of the table's DRV_GetOption: the integer items
// (SQL_FETCH_DIRECTION, SQL_SCROLL_OPTIONS, ...) as 4 bytes (E_INVALID_ARG when the
// buffer length is below 4), the text items (SQL_DBMS_NAME, SQL_USER_NAME,
// SQL_IDENTIFIER_QUOTE_CHAR, SQL_ROW_UPDATES) as terminated text (E_TRUNCATED when it
// was cut; *outlen is then the full length). E_BAD_OPTION for any other item; the
// agent's failure code as it is.
int32_t SCS_GetDrvInfo(const DRV_OpTableRef *optable, uint32_t agent_conn, uint16_t info_type,
                       void *buf, int16_t buflen, int16_t *outlen);

// Positions and fetches the next rowset of a statement's cursor (SQLFetch
// with a rowset, SQLFetchScroll, SQLExtendedFetch) through the record's
// statement view. 0 when a rowset was fetched; E_BEFORE_FIRST_ROWSET (a
// warning) when a step back (PRIOR, RELATIVE -n) would have begun before
// the first row and the first rowset was fetched in its place (the fetch
// may answer so too); E_NO_DATA_FOUND when the target lies
// before the start or after the end; E_BAD_FETCH_TYPE for an orientation that is not
// allowed; the fetch's own failure code otherwise (its messages moved to
// the statement).
int SCS_FetchScroll(SCS *scs, uint16_t orientation, int32_t offset, uint32_t *rows_fetched);

// The fetch itself, through the record's operation table: the scrolling
// slot when the connection has dynamic and mixed cursors, else the plain
// rowset slot. A failure's messages go to the view's error sink; its
// E_BEFORE_FIRST_ROWSET is a fetched rowset.
int SCS_FetchRowset(SCS *scs, uint16_t orientation, int32_t row, uint32_t *rows_fetched);
