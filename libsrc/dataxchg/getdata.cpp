// SQLGetData: values of the current row, long ones in pieces (see
// fetch.h).
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/objects.h"
#include "core/stmt.h"
#include "dataxchg/fetch.h"
#include "dataxchg/rowblock.h"
#include "dataxchg/stmtdx.h"
#include "scrs/cursor_state.h"
#include "util/errcodes.h"

// Reads columns of the current row: StmtGetData checks the cursor, finds the row's block and index
// and leaves delivery to GetColumn, while StmtGetLongData asks the agent for the next piece of a
// value. The piece lives in the statement's GetDataState, whose column and row must be set before
// the agent is asked. Its owned flag settles who frees: LongDataClear releases an owned piece and
// leaves any other pointer as it is.
void LongDataClear(GetDataState *gds) {
  if (gds->owned && gds->value) std::free(const_cast<void *>(gds->value));
  if (gds->owned) gds->value = nullptr;
  gds->owned = 0;
}

int32_t StmtGetLongData(Stmt *stmt, SQLLEN request) {
  GetDataState *gds = &stmt->gds;
  LongDataClear(gds);
  if (!AgentHas(stmt->optable, &DRV_OpTable::DRV_GetData)) return E_NOT_CAPABLE;
  // Clamped, not just cast: 4294967296 would wrap to 0 and turn a large request into one for no
  // bytes.
  uint32_t want = request < 0 ? 0 : request > SQLLEN(UINT32_MAX) ? UINT32_MAX : uint32_t(request);
  void *value = nullptr;
  uint32_t remaining = 0, cell_type = 0;
  int32_t total = 0;
  int32_t rc = AgentCall(stmt->optable, &DRV_OpTable::DRV_GetData, stmt->agent_stmt, gds->column,
                         gds->row, want, &value, &remaining, &cell_type, &total);
  if (rc) {
    StmtGetServerErrors(stmt);
    return rc;
  }
  gds->cellType = cell_type;
  gds->total = total;
  gds->remaining = remaining;
  if (value && ds_is_long(cell_type)) {
    // A long cell {length; bytes}: the bytes are the piece, the cell goes.
    DsLongCell c = ds_long_get(value);
    std::free(value);
    value = c.value;
    if (!value) remaining = gds->remaining = 0;
  }
  gds->value = value;
  if (remaining != 0) {
    gds->owned = 1;
    return 0;
  }
  std::free(value);
  gds->value = nullptr;
  // With nothing remaining, a request for 0 bytes still succeeds if total is nonzero, so the
  // caller can read total (SQL_NULL_DATA included); a request for 100 bytes ends the value.
  if (total == 0 || want != 0) return E_NO_DATA_FOUND;
  return 0;
}

SQLRETURN StmtGetData(Stmt *stmt, uint16_t column, int16_t ctype, SQLPOINTER data, SQLLEN buflen,
                      SQLLEN *len_ind) {
  if (int32_t rc = StmtCursorOpen(stmt, E_SEQUENCE)) {
    stmt->error = rc;
    return SQL_ERROR;
  }
  if (buflen < 0) {
    stmt->error = E_INVALID_LENGTH;
    return SQL_ERROR;
  }
  ColBinding b{};
  b.column = column;
  b.ctype = ctype;
  b.data = data;
  b.bufLen = buflen;
  b.octetLen = len_ind;
  b.indicator = len_ind;
  stmt->error = 0;
  if (!stmt->col_descs) StmtDescribeCols(stmt);
  // Clears what describing left, so its failure alone does not fail the call; delivery also reads
  // this word on entry, where 80 means an output parameter.
  stmt->error = 0;
  RowBlock *rb = stmt->scs.rowset;
  if (!rb) {
    if (stmt->next_row == 0) {
      stmt->error = E_CURSOR_STATE;  // no row handed out yet
      return SQL_ERROR;
    }
    // The row the last single-row fetch handed out.
    return GetColumn(stmt, uint32_t(int32_t(stmt->next_row) - 1), &b, &stmt->rows);
  }
  // Counts from 1: position 3 checks the status of row 3 and delivers index 2.
  int32_t pos = stmt->scs.position;
  int16_t s = SCS_RowStatusGet(rb, pos);
  if (s == SQL_ROW_ERROR || s == SQL_ROW_DELETED) {
    stmt->error = E_CURSOR_POSITION;
    return SQL_ERROR;
  }
  return GetColumn(stmt, uint32_t(pos - 1), &b, rb->rows);
}

SQLRETURN API_GetData(Stmt *stmt, SQLUSMALLINT column, SQLSMALLINT ctype, SQLPOINTER data,
                      SQLLEN buflen, SQLLEN *len_ind) {
  return StmtGetData(stmt, column, ctype, data, buflen, len_ind);
}
