// Data at execution (see dataatexec.h).
//
// The agent collects nothing itself: every piece is gathered in the
// binding's per-set piece buffer, and the SQLParamData after the last value
// runs the execution with the gathered values.
#include "dataxchg/dataatexec.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/objects.h"
#include "dataxchg/bindings.h"
#include "dataxchg/ctypes.h"
#include "dataxchg/execparams.h"
#include "dataxchg/paramds.h"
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
  if (stmt->dae_state == 7) return DoExecute(stmt);
  stmt->dae_cur = stmt->dae_next;
  stmt->dae_next = int16_t(stmt->dae_next + 1);
  ParamBinding *b = current_param(stmt);
  if (!b) {
    stmt->error = ERR_GENERAL;
    return SQL_ERROR;
  }
  // The value is supplied afresh after every SQLParamData.
  if (b->pieces && stmt->dae_piece_row < b->row_count) {
    std::free(b->pieces[stmt->dae_piece_row]);
    b->pieces[stmt->dae_piece_row] = nullptr;
    b->piece_lens[stmt->dae_piece_row] = 0;
  }
  if (token) *token = b->data;
  if (!ExecFindDAE(stmt)) stmt->dae_state = 7;
  return SQL_NEED_DATA;
}

}  // namespace

int32_t ParamPutPiece(ParamBinding *b, const void *data, SQLLEN length, uint64_t row) {
  if (!b || !b->pieces || !b->piece_lens || row >= b->row_count) return ERR_SEQUENCE;
  if (length == SQL_NULL_DATA) {
    std::free(b->pieces[row]);
    b->pieces[row] = nullptr;
    b->piece_lens[row] = SQL_NULL_DATA;
    return 0;
  }
  if (length < 0 && length != SQL_NTS) return ERR_INVALID_ARG;
  if (!data) return length == 0 ? 0 : ERR_INVALID_ARG;
  const int32_t fixed = CTypeSize(b->ctype);
  if (fixed > 0) {
    length = fixed;
  } else if (length == SQL_NTS) {
    if (b->ctype == SQL_C_WCHAR) {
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
  SQLLEN old = b->piece_lens[row] > 0 && b->pieces[row] ? b->piece_lens[row] : 0;
  void *grown = std::realloc(old ? b->pieces[row] : nullptr, size_t(old + length));
  if (!grown) return ERR_NO_MEMORY;
  if (!old && b->pieces[row]) std::free(b->pieces[row]);
  std::memcpy(static_cast<char *>(grown) + old, data, size_t(length));
  b->pieces[row] = grown;
  b->piece_lens[row] = old + length;
  return 0;
}

SQLRETURN API_ParamData(Stmt *stmt, SQLPOINTER *token) {
  if (stmt->conn->cn_hasV2DAE) {
    // Agents that collect pieces themselves are not served by this driver.
    stmt->error = ERR_NOT_CAPABLE;
    return SQL_ERROR;
  }
  switch (stmt->dae_state) {
    case 1:
    case 7: return param_data_exec(stmt, token);
    default: stmt->error = ERR_SEQUENCE; return SQL_ERROR;
  }
}

SQLRETURN API_PutData(Stmt *stmt, SQLPOINTER data, SQLLEN length) {
  if (stmt->conn->cn_hasV2DAE) {
    stmt->error = ERR_NOT_CAPABLE;
    return SQL_ERROR;
  }
  switch (stmt->dae_state) {
    case 1:
    case 7: {
      int32_t rc = ParamPutPiece(current_param(stmt), data, length, stmt->dae_piece_row);
      if (rc) {
        stmt->error = rc;
        return SQL_ERROR;
      }
      return SQL_SUCCESS;
    }
    default: stmt->error = ERR_SEQUENCE; return SQL_ERROR;
  }
}
