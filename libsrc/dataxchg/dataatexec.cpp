// Data at execution (see dataatexec.h).
//
// Classic: the agent collects nothing itself; every piece is gathered in
// the binding's per-set (per-row for bound columns) piece buffer, and the
// SQLParamData after the last value runs the execution, the positioned
// operation or the bulk update with the gathered values.
//
// An agent that collects them itself (cn_hasV2DAE): the agent keeps the
// operation open and names the value it wants next; every piece goes to it
// as it arrives.
#include "dataxchg/dataatexec.h"

#include <sqlext.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/objects.h"
#include "core/stmt.h"
#include "dataxchg/bindings.h"
#include "dataxchg/ctypes.h"
#include "dataxchg/execparams.h"
#include "dataxchg/paramds.h"
#include "dataxchg/paramvals.h"
#include "dataxchg/parsers.h"
#include "dataxchg/rowds.h"
#include "dataxchg/setpos.h"
#include "dataxchg/stmtdx.h"
#include "platform/codepage.h"

namespace {

ParamBinding *current_param(Stmt *stmt) {
  if (stmt->dae_cur < 0 || stmt->dae_cur >= StmtParamCapacity(stmt)) return nullptr;
  return &StmtParamBinds(stmt)[stmt->dae_cur];
}

SQLRETURN ParamDataExec(Stmt *stmt, SQLPOINTER *token) {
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

SQLRETURN ParamDataSetPos(Stmt *stmt, SQLPOINTER *token) {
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

SQLRETURN ParamDataClassic(Stmt *stmt, SQLPOINTER *token) {
  switch (stmt->dae_state) {
    case DAE_PARAMS:
    case DAE_PARAMS_DONE: return ParamDataExec(stmt, token);
    case DAE_SETPOS:
    case DAE_BULK:
    case DAE_SETPOS_DONE:
    case DAE_BULK_DONE: return ParamDataSetPos(stmt, token);
    default: stmt->error = E_SEQUENCE; return SQL_ERROR;
  }
}

SQLRETURN PutDataClassic(Stmt *stmt, SQLPOINTER data, SQLLEN length) {
  int32_t rc;
  switch (stmt->dae_state) {
    case DAE_PARAMS:
    case DAE_PARAMS_DONE:
      rc = ParamPutPiece(current_param(stmt), data, length, stmt->dae_piece_row);
      break;
    case DAE_SETPOS:
    case DAE_BULK:
    case DAE_SETPOS_DONE:
    case DAE_BULK_DONE:
      rc = ColPutPiece(nth_bound_col(stmt, stmt->dae_cur), data, length, stmt->dae_piece_row);
      break;
    default: stmt->error = E_SEQUENCE; return SQL_ERROR;
  }
  if (rc) {
    stmt->error = rc;
    return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

namespace {

// The parameter the collecting agent asked for last, or null.
ParamBinding *asked_param(Stmt *stmt) {
  const int32_t i = stmt->dae_asked_item;
  if (i < 0 || i >= StmtParamCapacity(stmt)) return nullptr;
  ParamBinding *b = &StmtParamBinds(stmt)[i];
  return b->number == i + 1 ? b : nullptr;
}

// The bound column the collecting agent asked for last: dae_asked_item is its
// column number - 1.
ColBinding *asked_column(Stmt *stmt) {
  const int32_t i = stmt->dae_asked_item;
  if (i < 0 || i >= 0xFFFF) return nullptr;
  return StmtFindBoundCol(uint16_t(i + 1), stmt);
}

// The C type a bound column takes its values in.
int16_t column_ctype(Stmt *stmt, const ColBinding *b) {
  if (b->ctype != SQL_C_DEFAULT) return b->ctype;
  const ColDesc *d = StmtGetColDesc(stmt, b->column);
  const int32_t version = stmt->conn->envr ? stmt->conn->envr->odbc_version : SQL_OV_ODBC3;
  return d ? DefaultCType(d->sql_type, version) : SQL_C_CHAR;
}

bool date_time_sql(int16_t t) {
  return t == SQL_TYPE_TIMESTAMP || t == SQL_TIMESTAMP || t == SQL_TYPE_TIME || t == SQL_TIME ||
         t == SQL_TYPE_DATE || t == SQL_DATE;
}
bool binary_sql(int16_t t) {
  return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

// Bytes of terminated text: 16-bit units read one by one (the buffer need
// not be aligned), 2 bytes each.
SQLLEN terminated_bytes(const void *data, int16_t ctype) {
  if (ctype != SQL_C_WCHAR) return SQLLEN(std::strlen(static_cast<const char *>(data)));
  const char *w = static_cast<const char *>(data);
  SQLLEN n = 0;
  for (SQLWCHAR c;; ++n) {
    std::memcpy(&c, w + 2 * n, sizeof c);
    if (!c) break;
  }
  return 2 * n;
}

// One piece as the agent receives it.
struct Piece {
  uint32_t type = DS_CHAR;
  uint32_t size = 0;
  void *buf = nullptr;  // malloc'ed; null for NULL or an empty piece
  int16_t null_flag = 0;
};

// Makes the piece of `length` bytes at `data` for a value of C type ctype
// and SQL type sql_type (0: none). 0 or a driver error code.
int32_t make_piece(const void *data, SQLLEN length, int16_t ctype, int16_t sql_type, Piece *p) {
  if (length == SQL_NULL_DATA) {
    p->null_flag = -1;
    p->type = CTypeToDsType(ctype, nullptr);
    return 0;
  }
  uint32_t width = 0;
  p->type = CTypeToDsType(ctype, &width);
  const bool var = ctype == SQL_C_CHAR || ctype == SQL_C_BINARY || ctype == SQL_C_WCHAR;
  if (var) {
    if (length == SQL_NTS) length = terminated_bytes(data, ctype);
    if (length > SQLLEN(UINT32_MAX) / 2) return E_INVALID_LENGTH;
    if (ctype == SQL_C_CHAR && date_time_sql(sql_type)) {
      // A date-time escape (or literal) becomes its structure; other text
      // goes as it is.
      unsigned char st[16];
      const uint32_t t = EscapeParseDateTime(static_cast<const char *>(data), length, sql_type, st);
      if (t != DS_NONE) {
        p->type = t;
        p->size = t == DS_TIMESTAMP ? 16 : 6;
        if (!(p->buf = std::malloc(p->size))) return E_NO_MEMORY;
        std::memcpy(p->buf, st, p->size);
        return 0;
      }
    } else if (ctype == SQL_C_CHAR && binary_sql(sql_type)) {
      // Pairs of hexadecimal digits.
      p->type = DS_BINARY;
      p->size = uint32_t(length / 2);
      if (p->size && !(p->buf = std::malloc(p->size))) return E_NO_MEMORY;
      if (p->size)
        HexToBytes(static_cast<unsigned char *>(p->buf), static_cast<const char *>(data), length);
      return 0;
    }
    p->size = uint32_t(length);
    if (p->size && !(p->buf = std::malloc(p->size))) return E_NO_MEMORY;
    if (p->size) std::memcpy(p->buf, data, p->size);
    return 0;
  }
  p->size = width;
  if (!(p->buf = std::calloc(1, width ? width : 1))) return E_NO_MEMORY;
  char *cell = static_cast<char *>(p->buf);
  switch (ctype) {
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: {
      // Left-aligned and padded with blanks to width - 1, then the
      // terminator.
      int64_t x;
      std::memcpy(&x, data, sizeof x);
      char text[40];
      if (ctype == SQL_C_SBIGINT)
        std::snprintf(text, sizeof text, "%-*" PRId64, int(width - 1), x);
      else
        std::snprintf(text, sizeof text, "%-*" PRIu64, int(width - 1), uint64_t(x));
      std::memcpy(cell, text, width - 1);
      break;
    }
    case SQL_C_NUMERIC: {
      // Exact decimal text, as every other path sends a numeric value.
      SQL_NUMERIC_STRUCT num;
      std::memcpy(&num, data, sizeof num);
      char text[kNumericTextMax];
      const int n = NumericToText(&num, text);
      std::memcpy(cell, text, size_t(n) < width ? size_t(n) : width - 1);
      break;
    }
    case SQL_C_GUID: GuidToChar(cell, static_cast<const SQLGUID *>(data)); break;
    default: std::memcpy(cell, data, width); break;
  }
  return 0;
}

}  // namespace

int32_t NarrowPiece(void **buffer, uint32_t *size, uint32_t *cell_type) {
  if (*cell_type != DS_WCHAR) return 0;
  if (*size > 1 && *buffer) {
    const int units = int(*size / 2);
    const SQLWCHAR *w = static_cast<const SQLWCHAR *>(*buffer);
    const int need = WideCharToMultiByte(CP_ACP, 0, w, units, nullptr, 0, nullptr, nullptr);
    char *narrow = static_cast<char *>(std::malloc(size_t(need > 0 ? need : 1)));
    if (!narrow) return E_NO_MEMORY;
    const int got =
        need > 0 ? WideCharToMultiByte(CP_ACP, 0, w, units, narrow, need, nullptr, nullptr) : 0;
    std::free(*buffer);
    *buffer = narrow;
    *size = uint32_t(got > 0 ? got : 0);
  }
  *cell_type = DS_CHAR;
  return 0;
}

SQLRETURN PutDataAgentCollects(Stmt *stmt, SQLPOINTER data, SQLLEN length) {
  if (stmt->dae_state == DAE_NONE) {
    stmt->error = E_SEQUENCE;
    return SQL_ERROR;
  }
  if (stmt->dae_state != DAE_PARAMS && stmt->dae_state != DAE_SETPOS) return SQL_SUCCESS;
  if (length == SQL_DEFAULT_PARAM) {
    stmt->error = E_NOT_CAPABLE;
    return SQL_ERROR;
  }
  if (length < 0 && length != SQL_NULL_DATA && length != SQL_NTS) {
    stmt->error = E_INVALID_ARG;
    return SQL_ERROR;
  }
  int16_t ctype, sql_type = 0;
  if (stmt->dae_state == DAE_PARAMS) {
    const ParamBinding *b = asked_param(stmt);
    if (!b) {
      stmt->error = E_GENERAL;
      return SQL_ERROR;
    }
    ctype = b->ctype;
    sql_type = b->sql_type;
  } else {
    const ColBinding *b = asked_column(stmt);
    if (!b) {
      stmt->error = E_GENERAL;
      return SQL_ERROR;
    }
    ctype = column_ctype(stmt, b);
  }
  // No data pointer: only for NULL, or an empty piece of text or bytes.
  const bool var = ctype == SQL_C_CHAR || ctype == SQL_C_BINARY || ctype == SQL_C_WCHAR;
  if (!data && length != SQL_NULL_DATA && !(length == 0 && var)) {
    stmt->error = E_INVALID_ARG;
    return SQL_ERROR;
  }
  Piece p;
  int32_t rc = make_piece(data, length, ctype, sql_type, &p);
  if (!rc && !p.null_flag && StmtNarrowParams(stmt)) rc = NarrowPiece(&p.buf, &p.size, &p.type);
  const DRV_OpTable *ops = DRV_OpsOrNull(stmt->optable);
  if (!rc && !AgentHas(ops, &DRV_OpTable::DRV_PutData)) rc = E_NOT_CAPABLE;
  if (rc) {
    std::free(p.buf);
    stmt->error = rc;
    return SQL_ERROR;
  }
  rc = AgentCall(ops, &DRV_OpTable::DRV_PutData, stmt->agent_stmt, p.type, p.null_flag, p.buf,
                 p.size);
  std::free(p.buf);
  if (rc) {
    StmtGetServerErrors(stmt);
    stmt->error = rc;
    return SQL_ERROR;
  }
  stmt->error = 0;
  return SQL_SUCCESS;
}

SQLRETURN ParamDataAgentCollects(Stmt *stmt, SQLPOINTER *token) {
  const int16_t state = stmt->dae_state;
  if (state != DAE_PARAMS && state != DAE_SETPOS) {
    stmt->error = E_SEQUENCE;
    return SQL_ERROR;
  }
  int32_t item = -1, row = 0;
  void *scratch = nullptr;
  // The agent names the value it wants next, or ends the operation with
  // its outcome (an agent without the slot ends it as not capable).
  int32_t rc = AgentCall(stmt->optable, &DRV_OpTable::DRV_ParamData, stmt->agent_stmt, &item, &row,
                         &stmt->setpos_statuses, &scratch);
  stmt->error = rc;
  // The agent counts the rows it was given: the processed count is the
  // number of the row's set.
  if (state == DAE_PARAMS && stmt->params_processed)
    *stmt->params_processed = ExecSetOfRow(stmt, uint32_t(row < 0 ? 0 : row));
  if (rc == E_NEED_DATA) {
    stmt->error = 0;
    if (state == DAE_PARAMS) {
      stmt->dae_asked_item = item;
      stmt->dae_asked_row = row;
      const ParamBinding *b = asked_param(stmt);
      if (!b) {
        stmt->error = E_GENERAL;
        return SQL_ERROR;
      }
      if (token) *token = b->data;
      return SQL_NEED_DATA;
    }
    // Rows count from the operation's row; items index its column list.
    if (stmt->scs.setpos_row > 0) row = stmt->scs.setpos_row + row - 1;
    if (item < 0 || item >= stmt->setpos_col_count || !stmt->setpos_cols) {
      stmt->error = E_GENERAL;
      return SQL_ERROR;
    }
    stmt->dae_asked_row = row;
    stmt->dae_asked_item = int32_t(stmt->setpos_cols[item]) - 1;
    const ColBinding *b = asked_column(stmt);
    if (!b || row < 0) {
      stmt->error = E_GENERAL;
      return SQL_ERROR;
    }
    if (token) {
      const SQLLEN step = stmt->bind_type != SQL_BIND_BY_COLUMN ? stmt->bind_type : b->bufLen;
      *token = b->data ? static_cast<char *>(b->data) + SQLLEN(row) * step : nullptr;
    }
    return SQL_NEED_DATA;
  }
  // The agent wants no more values: the operation ends with its answer.
  stmt->dae_state = DAE_NONE;
  if (state == DAE_PARAMS) return ExecFinish(stmt, stmt->dae_rows);
  return SetPosFinish(stmt);
}

bool AgentCollectsDAE(const Stmt *stmt) {
  return stmt->conn->cn_hasV2DAE && stmt->dae_state != DAE_BULK && stmt->dae_state != DAE_BULK_DONE;
}

SQLRETURN API_ParamData(Stmt *stmt, SQLPOINTER *token) {
  return AgentCollectsDAE(stmt) ? ParamDataAgentCollects(stmt, token)
                                : ParamDataClassic(stmt, token);
}

SQLRETURN API_PutData(Stmt *stmt, SQLPOINTER data, SQLLEN length) {
  return AgentCollectsDAE(stmt) ? PutDataAgentCollects(stmt, data, length)
                                : PutDataClassic(stmt, data, length);
}
