// Scroll fetches and SQLGetInfo questions of the cursor state (see
// cursor_scroll.h).
#include "scrs/cursor_scroll.h"
#include "util/errcodes.h"

#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "dataxchg/rowblock.h"
#include "drv_mys/drv_optable.h"
#include "platform/winbase.h"

namespace {

// Carries out a scroll request on a statement's cursor in three stages: SCS_PlanScroll turns the
// orientation and offset into a row argument or an answer without a fetch, SCS_FetchRowset calls
// the operation table, and SCS_FetchScroll then records the new position and first row. The
// planner needs the fetch-direction mask, so the first scroll asks the agent for it through
// SCS_GetDrvInfo and keeps it in the cursor state.
constexpr uint16_t kNext = SQL_FETCH_NEXT;

// These items are answered in 4 bytes, including ones ODBC defines as 16-bit, such as
// SQL_IDENTIFIER_CASE, so callers must pass a 4-byte buffer for them too.
bool integer_info(uint16_t t) {
  switch (t) {
    case SQL_FETCH_DIRECTION:
    case SQL_DEFAULT_TXN_ISOLATION:
    case SQL_IDENTIFIER_CASE:
    case SQL_SCROLL_CONCURRENCY:
    case SQL_SCROLL_OPTIONS:
    case SQL_TXN_ISOLATION_OPTION:
    case SQL_LOCK_TYPES:
    case SQL_POS_OPERATIONS:
    case SQL_POSITIONED_STATEMENTS:
    case SQL_BOOKMARK_PERSISTENCE:
    case SQL_STATIC_SENSITIVITY:
    case SQL_QUOTED_IDENTIFIER_CASE:
    case SQL_MAX_COLUMNS_IN_ORDER_BY: return true;
    default: return false;
  }
}

bool text_info(uint16_t t) {
  return t == SQL_ROW_UPDATES || t == SQL_DBMS_NAME || t == SQL_IDENTIFIER_QUOTE_CHAR ||
         t == SQL_USER_NAME;
}

}  // namespace

// The view is kept by pointer, so it must outlive the record; without one the built-in initial
// values stay in force.
int SCS_InitFromConn(SCS *scs, uint32_t agent_stmt, uint32_t agent_conn, DRV_OpTableRef *optable,
                     ScsStmtCtx *ctx) {
  SCS_InitFromDefaults(scs, agent_stmt, agent_conn, optable, ctx ? ctx->conn_defaults : nullptr);
  scs->ctx = ctx;
  return 0;
}

int32_t SCS_GetDrvInfo(const DRV_OpTableRef *optable, uint32_t agent_conn, uint16_t info_type,
                       void *buf, int16_t buflen, int16_t *outlen) {
  bool is_int = integer_info(info_type), is_text = text_info(info_type);
  if (!is_int && !is_text) return E_BAD_OPTION;
  if (!AgentHas(optable, &DRV_OpTable::DRV_GetOption)) return E_INVALID_ARG;

  if (is_int) {
    uint32_t value = 0;
    uint16_t len = 0;
    int rc = AgentCall(optable, &DRV_OpTable::DRV_GetOption, agent_conn,
                       DRV_OPT_INFO_INT + info_type, &value, 4, &len);
    if (rc != 0) return rc;
    // Tested after the agent call, so an agent failure is reported ahead of a short buffer, and a
    // null buffer needs the length too.
    if (buflen < 4) return E_INVALID_ARG;
    if (buf) memcpy(buf, &value, 4);
    if (outlen) *outlen = 4;
    return 0;
  }

  char text[256] = {0};
  uint16_t len = 0;
  int rc = AgentCall(optable, &DRV_OpTable::DRV_GetOption, agent_conn,
                     DRV_OPT_INFO_TEXT + info_type, text, sizeof text, &len);
  if (rc != 0) return rc;
  // Guarantees that strlen stops inside the array, which limits the reported length to 255.
  text[sizeof text - 1] = 0;
  int16_t full = static_cast<int16_t>(strlen(text));
  if (outlen) *outlen = full;
  if (!buf) return 0;
  // The terminator must fit as well: a 5-character text needs a length of 6, while a length of 5
  // yields 4 characters, E_TRUNCATED and *outlen 5.
  if (full < buflen) {
    memcpy(buf, text, static_cast<size_t>(full) + 1);
    return 0;
  }
  // Cut to the buffer, terminated like every text the driver hands out.
  if (buflen > 0) {
    memcpy(buf, text, static_cast<size_t>(buflen) - 1);
    static_cast<char *>(buf)[buflen - 1] = 0;
  }
  return E_TRUNCATED;
}

int SCS_FetchRowset(SCS *scs, uint16_t orientation, int32_t row, uint32_t *rows_fetched) {
  const ScsStmtCtx *ctx = scs->ctx;
  const DRV_OpTable *ops = DRV_OpsOrNull(scs->optable);
  bool scroll = ctx && ctx->scroll_fetch && *ctx->scroll_fetch;
  int rc;
  if (!ops) {
    // Neither slot stands in for the other: a scrolling connection whose table lacks the scrolling
    // slot gets E_NOT_SUPPORTED even if the plain one exists.
    rc = E_INVALID_ARG;
  } else if (scroll && AgentHas(ops, &DRV_OpTable::DRV_FetchRowsetScroll)) {
    rc = AgentCall(ops, &DRV_OpTable::DRV_FetchRowsetScroll, scs->agent_stmt, &scs->rowset, row,
                   rows_fetched, &scs->row_count, orientation);
  } else if (!scroll && AgentHas(ops, &DRV_OpTable::DRV_FetchRowset)) {
    // The plain slot gets no orientation, so the row alone names the target: 1 for the first
    // rowset, 0 for the last while the count is unknown.
    rc = AgentCall(ops, &DRV_OpTable::DRV_FetchRowset, scs->agent_stmt, &scs->rowset, row,
                   rows_fetched, &scs->row_count);
  } else {
    rc = E_NOT_SUPPORTED;  // the table has no rowset fetch
  }
  if (rc != 0 && rc != E_BEFORE_FIRST_ROWSET && ctx && ctx->take_errors)
    ctx->take_errors(ctx->stmt);
  return rc;
}

int SCS_FetchScroll(SCS *scs, uint16_t orientation, int32_t offset, uint32_t *rows_fetched) {
  uint32_t ignored = 0;
  if (!rows_fetched) rows_fetched = &ignored;
  SCS_FreeRowBlock(scs);
  // NEXT steps over the rowset last fetched, not the new size: after rows 1 to 10, raising the
  // size to 20 still makes NEXT start at row 11.
  if (!(scs->flags & SCS_F_ROWSET_CHANGED)) scs->saved_rowset_size = scs->rowset_size;

  if (scs->cursor_type == SCS_FORWARD_ONLY && orientation != kNext) return E_BAD_FETCH_TYPE;

  if (scs->fetch_dir_mask == 0) {
    uint32_t mask = 0;
    CRITICAL_SECTION *lock = scs->ctx ? scs->ctx->info_lock : nullptr;
    if (lock) EnterCriticalSection(lock);
    int rc = SCS_GetDrvInfo(scs->optable, scs->agent_conn, SQL_FETCH_DIRECTION, &mask, 4, nullptr);
    if (lock) LeaveCriticalSection(lock);
    // A failed question leaves the mask 0, so the planner refuses the orientation with
    // E_BAD_FETCH_TYPE and the next scroll asks again.
    if (rc == 0) scs->fetch_dir_mask = mask;
  }

  ScsScrollPlan plan = SCS_PlanScroll(scs, orientation, offset);
  if (plan.rc != 0) {
    if (plan.rc == E_NO_DATA_FOUND) *rows_fetched = 0;
    return plan.rc;
  }

  // Cleared only once a fetch is due; a scroll answered by the plan alone keeps the old step size
  // for the next NEXT.
  scs->flags &= static_cast<uint16_t>(~SCS_F_ROWSET_CHANGED);
  int rc = SCS_FetchRowset(scs, plan.orientation, plan.row, rows_fetched);
  // ABSOLUTE -n before the row count was known: n past the first row but
  // not more than a rowset gives the first rowset.
  if (rc == E_BEFORE_START && plan.orientation == SQL_FETCH_ABSOLUTE && plan.row < 0 &&
      -static_cast<int64_t>(plan.row) <= scs->rowset_size) {
    plan.orientation = SQL_FETCH_FIRST;
    plan.row = 1;
    rc = SCS_FetchRowset(scs, plan.orientation, plan.row, rows_fetched);
  }
  // The fetch found fewer rows before the rowset than a step back wanted
  // and gave the first rowset in its place.
  if (rc == E_BEFORE_FIRST_ROWSET) {
    plan.warning = rc;
    rc = 0;
  }
  if (rc == E_BEFORE_START || rc == E_AFTER_END) {
    // Also sets first_row to the same marker, from which the planner works out the next scroll.
    SCS_SetPosition(scs, rc == E_BEFORE_START ? SCS_POS_BEFORE : SCS_POS_AFTER);
    *rows_fetched = 0;
    return E_NO_DATA_FOUND;
  }
  if (rc != 0) return rc;

  SCS_SetPosition(scs, 1);
  bool dynmix =
      scs->cursor_type == SCS_DYNAMIC || (scs->cursor_type == SCS_KEYSET && scs->keyset_size > 0);
  int32_t first = plan.row;
  // LAST and ABSOLUTE -n before the row count was known name the rowset
  // from the end: its absolute first row follows from the count the fetch
  // brought.
  if (!dynmix && first <= 0 && scs->cursor_type != SCS_FORWARD_ONLY && scs->row_count >= 0) {
    // With 25 rows and a rowset of 10, LAST (0) gives first row 16 and ABSOLUTE -5 gives 21.
    SCS_RowsetStart(first, scs->row_count, scs->rowset_size, &first);
    if (first < 1) first = 1;
  }
  // Rows of dynamic and mixed cursors have no absolute numbers, so the planner passes their offset
  // on unchanged instead of computing from this field.
  scs->first_row = dynmix ? SCS_FIRST_UNKNOWN : first;
  return plan.warning;
}
