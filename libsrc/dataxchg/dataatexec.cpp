// Data at execution (see dataatexec.h).
//
// The agent collects nothing itself: every piece is gathered in the
// binding's per-set (per-row for bound columns) piece buffer, and the
// SQLParamData after the last value runs the execution, the positioned
// operation or the bulk update with the gathered values.
#include "dataxchg/dataatexec.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/objects.h"
#include "dataxchg/bindings.h"
#include "dataxchg/ctypes.h"
#include "dataxchg/execparams.h"
#include "dataxchg/paramds.h"
#include "dataxchg/setpos.h"
#include "dataxchg/stmtdx.h"

namespace {

ParamBinding *current_param(Stmt *stmt) {
  if (stmt->dae_cur < 0 || stmt->dae_cur >= StmtParamCapacity(stmt)) return nullptr;
  return &StmtParamBinds(stmt)[stmt->dae_cur];
}

SQLRETURN param_data_exec(Stmt *stmt, SQLPOINTER *token) {
  stmt->dae_piece_row = stmt->dae_row;
  SQLULEN *processed = stmt->params_processed;
  if (processed) *processed = SQLULEN(stmt->dae_row) + 1;
  if (stmt->dae_state == DAE_PARAMS_DONE) return DoExecute(stmt);
  stmt->dae_cur = stmt->dae_next;
  stmt->dae_next = int16_t(stmt->dae_next + 1);
  ParamBinding *b = current_param(stmt);
  if (!b) {
    stmt->error = E_GENERAL;
    return SQL_ERROR;
  }
  // The value is supplied afresh after every SQLParamData.
  if (b->pieces && stmt->dae_piece_row < b->row_count) {
    std::free(b->pieces[stmt->dae_piece_row]);
    b->pieces[stmt->dae_piece_row] = nullptr;
    b->piece_lens[stmt->dae_piece_row] = 0;
  }
  if (token) *token = b->data;
  if (!ExecFindDAE(stmt)) stmt->dae_state = DAE_PARAMS_DONE;
  return SQL_NEED_DATA;
}

}  // namespace

namespace {

// Appends a piece to row `row` of per-row piece arrays of `count` entries.
int32_t put_piece(void **pieces, SQLLEN *lens, uint64_t count, int16_t ctype, const void *data,
                  SQLLEN length, uint64_t row) {
  if (!pieces || !lens || row >= count) return E_SEQUENCE;
  if (length == SQL_NULL_DATA) {
    std::free(pieces[row]);
    pieces[row] = nullptr;
    lens[row] = SQL_NULL_DATA;
    return 0;
  }
  if (length < 0 && length != SQL_NTS) return E_INVALID_ARG;
  if (!data) return length == 0 ? 0 : E_INVALID_ARG;
  const int32_t fixed = CTypeSize(ctype);
  if (fixed > 0) {
    length = fixed;
  } else if (length == SQL_NTS) {
    if (ctype == SQL_C_WCHAR) {
      // Unit by unit: the buffer need not be aligned.
      const char *w = static_cast<const char *>(data);
      SQLLEN n = 0;
      for (SQLWCHAR c;; ++n) {
        std::memcpy(&c, w + 2 * n, sizeof c);
        if (!c) break;
      }
      length = 2 * n;
    } else {
      length = SQLLEN(std::strlen(static_cast<const char *>(data)));
    }
  }
  if (length == 0) return 0;
  SQLLEN old = lens[row] > 0 && pieces[row] ? lens[row] : 0;
  void *grown = std::realloc(old ? pieces[row] : nullptr, size_t(old + length));
  if (!grown) return E_NO_MEMORY;
  if (!old && pieces[row]) std::free(pieces[row]);
  std::memcpy(static_cast<char *>(grown) + old, data, size_t(length));
  pieces[row] = grown;
  lens[row] = old + length;
  return 0;
}

// The k-th node of the bound-column list (0-based), or null.
ColBinding *nth_bound_col(Stmt *stmt, int k) {
  BoundCol *c = stmt->bound_cols;
  for (int i = 0; c && i < k; ++i) c = c->next;
  return c && k >= 0 ? &c->b : nullptr;
}

SQLRETURN param_data_setpos(Stmt *stmt, SQLPOINTER *token) {
  stmt->dae_piece_row = stmt->dae_row;
  if (stmt->dae_state == DAE_SETPOS_DONE)
    return SetPosClassic(stmt, uint64_t(stmt->scs.setpos_row), stmt->scs.setpos_op);
  if (stmt->dae_state == DAE_BULK_DONE) return DoBulkOperations(stmt, stmt->bulk_op);
  stmt->dae_cur = stmt->dae_next;
  stmt->dae_next = int16_t(stmt->dae_next + 1);
  ColBinding *b = nth_bound_col(stmt, stmt->dae_cur);
  if (!b) {
    stmt->error = E_GENERAL;
    return SQL_ERROR;
  }
  // The value is supplied afresh after every SQLParamData.
  const uint32_t row = stmt->dae_piece_row;
  if (b->pieces && row < b->rowCount) {
    std::free(b->pieces[row]);
    b->pieces[row] = nullptr;
    b->pieceLens[row] = 0;
  }
  if (token) {
    const SQLLEN step = stmt->bind_type != SQL_BIND_BY_COLUMN ? stmt->bind_type : b->bufLen;
    *token = b->data ? static_cast<char *>(b->data) + SQLLEN(row) * step : nullptr;
  }
  const bool bulk = stmt->dae_state == DAE_BULK;
  if (!SetPosFindDAE(stmt, bulk ? stmt->setpos_cols : nullptr, bulk ? stmt->setpos_col_count : 0))
    stmt->dae_state = bulk ? DAE_BULK_DONE : DAE_SETPOS_DONE;
  return SQL_NEED_DATA;
}

}  // namespace

int32_t ParamPutPiece(ParamBinding *b, const void *data, SQLLEN length, uint64_t row) {
  if (!b) return E_SEQUENCE;
  return put_piece(b->pieces, b->piece_lens, b->row_count, b->ctype, data, length, row);
}

int32_t ColPutPiece(ColBinding *b, const void *data, SQLLEN length, uint64_t row) {
  if (!b) return E_SEQUENCE;
  return put_piece(b->pieces, b->pieceLens, b->rowCount, b->ctype, data, length, row);
}

SQLRETURN API_ParamData(Stmt *stmt, SQLPOINTER *token) {
  if (stmt->conn->cn_hasV2DAE) {
    // Agents that collect pieces themselves are not served by this driver.
    stmt->error = E_NOT_CAPABLE;
    return SQL_ERROR;
  }
  switch (stmt->dae_state) {
    case DAE_PARAMS:
    case DAE_PARAMS_DONE: return param_data_exec(stmt, token);
    case DAE_SETPOS:
    case DAE_BULK:
    case DAE_SETPOS_DONE:
    case DAE_BULK_DONE: return param_data_setpos(stmt, token);
    default: stmt->error = E_SEQUENCE; return SQL_ERROR;
  }
}

SQLRETURN API_PutData(Stmt *stmt, SQLPOINTER data, SQLLEN length) {
  if (stmt->conn->cn_hasV2DAE) {
    stmt->error = E_NOT_CAPABLE;
    return SQL_ERROR;
  }
  switch (stmt->dae_state) {
    case DAE_PARAMS:
    case DAE_PARAMS_DONE: {
      int32_t rc = ParamPutPiece(current_param(stmt), data, length, stmt->dae_piece_row);
      if (rc) {
        stmt->error = rc;
        return SQL_ERROR;
      }
      return SQL_SUCCESS;
    }
    case DAE_SETPOS:
    case DAE_BULK:
    case DAE_SETPOS_DONE:
    case DAE_BULK_DONE: {
      int32_t rc =
          ColPutPiece(nth_bound_col(stmt, stmt->dae_cur), data, length, stmt->dae_piece_row);
      if (rc) {
        stmt->error = rc;
        return SQL_ERROR;
      }
      return SQL_SUCCESS;
    }
    default: stmt->error = E_SEQUENCE; return SQL_ERROR;
  }
}
