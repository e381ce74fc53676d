// Column and parameter bindings (see bindings.h).
#include "dataxchg/bindings.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/api_stmtattr.h"
#include "core/descr.h"
#include "core/errors.h"
#include "core/objects.h"
#include "core/trace.h"
#include "dataxchg/stmtdx.h"
#include "scrs/cursor_scroll.h"

namespace {

// The C type codes ODBC defines (SQL_C_DEFAULT included); anything else is
// a program type out of range.
bool known_ctype(int16_t t) {
  switch (t) {
    case SQL_C_CHAR:
    case SQL_C_NUMERIC:
    case SQL_C_LONG:
    case SQL_C_SHORT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_BINARY:
    case SQL_C_TINYINT:
    case SQL_C_BIT:
    case SQL_C_WCHAR:
    case SQL_C_GUID:
    case SQL_C_SSHORT:
    case SQL_C_SLONG:
    case SQL_C_USHORT:
    case SQL_C_ULONG:
    case SQL_C_SBIGINT:
    case SQL_C_STINYINT:
    case SQL_C_UBIGINT:
    case SQL_C_UTINYINT:
    case SQL_C_DEFAULT: return true;
    default: return t >= SQL_C_INTERVAL_YEAR && t <= SQL_C_INTERVAL_MINUTE_TO_SECOND;
  }
}

// The SQL type codes ODBC defines.
bool known_sql_type(int16_t t) {
  if (t >= SQL_INTERVAL_YEAR && t <= SQL_INTERVAL_MINUTE_TO_SECOND) return true;
  if (t >= SQL_GUID && t <= SQL_CHAR) return t != 0;  // -11 .. 1
  switch (t) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_VARCHAR:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP: return true;
    default: return false;
  }
}

// A concise type written into a descriptor record keeps SQL_DESC_TYPE and
// the date-time subcode in step, as ODBC defines them.
void set_concise(DescrRec *rec, int16_t concise) {
  rec->concise_type = concise;
  rec->datetime_interval_code = 0;
  switch (concise) {
    case SQL_TYPE_DATE:
    case SQL_DATE:
      rec->type = SQL_DATETIME;
      rec->datetime_interval_code = SQL_CODE_DATE;
      break;
    case SQL_TYPE_TIME:
    case SQL_TIME:
      rec->type = SQL_DATETIME;
      rec->datetime_interval_code = SQL_CODE_TIME;
      break;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      rec->type = SQL_DATETIME;
      rec->datetime_interval_code = SQL_CODE_TIMESTAMP;
      break;
    default: rec->type = concise; break;
  }
}

// Piece arrays exist only where data exchange gathered values sent at
// execution; whatever the agent's kind, none outlives its binding.
void free_col_rows(Stmt *, ColBinding *b) {
  FreeRowValues(&b->pieces, b->rowCount, &b->pieceLens);
  b->rowCount = 0;
}

// Drops every node of the bound-column list (the descriptor is not
// touched).
void free_bound_list(Stmt *stmt) {
  BoundCol *n = stmt->bound_cols;
  while (n) {
    BoundCol *next = n->next;
    free_col_rows(stmt, &n->b);
    std::free(n);
    n = next;
  }
  stmt->bound_cols = nullptr;
}

int32_t odbc_version(const Stmt *stmt) {
  return stmt->conn && stmt->conn->envr ? stmt->conn->envr->odbc_version : SQL_OV_ODBC3;
}

// Column 0: the agent must keep bookmarks, and a bookmark is a 4-byte
// unsigned integer (the fixed bookmark), an 8-byte one, or binary (the
// variable bookmark). 0 or the code that refuses it.
int32_t check_bookmark(Stmt *stmt, int16_t ctype) {
  uint32_t persistence = 0;
  EnterCriticalSection(&ConnectLock);
  int32_t rc = SCS_GetDrvInfo(stmt->scs.optable, stmt->scs.agent_conn, SQL_BOOKMARK_PERSISTENCE,
                              &persistence, 4, nullptr);
  LeaveCriticalSection(&ConnectLock);
  if (rc) return rc;
  if (persistence == 0) return E_NOT_CAPABLE;
  if (ctype != SQL_C_BINARY && ctype != SQL_C_UBIGINT && ctype != SQL_C_ULONG) return E_BAD_C_TYPE;
  return 0;
}

// SQLBindCol with a null buffer, in the ARD: the record of a column it
// has loses its buffer, and when that was the highest bound column the
// count drops to the highest one still bound (records beyond it go).
int32_t unbind_ard_rec(Descr *ard, uint16_t column, int16_t ctype, SQLLEN *octet_len) {
  DescrRec *rec = column <= ard->count ? DescrGetRec(ard, column) : nullptr;
  if (!rec) return 0;
  set_concise(rec, ctype);
  rec->data_ptr = nullptr;
  rec->indicator_ptr = octet_len;
  rec->octet_length_ptr = octet_len;
  if (column != ard->count) return 0;
  // One walk along the list, whatever its length.
  int highest = 0, n = 0;
  for (const DescrRec *r = ard->recs ? ard->recs->next : nullptr; r; r = r->next) {
    ++n;
    if (r->data_ptr) highest = n;
  }
  DescrTruncateRecs(ard, highest);
  ard->count = int16_t(highest);
  return 0;
}

// Binds or unbinds one column; `mirror` writes the ARD record too (a
// binding made from the descriptor leaves it alone).
int32_t bind_col(Stmt *stmt, uint16_t column, int16_t ctype, SQLPOINTER data, SQLLEN buflen,
                 SQLLEN *octet_len, SQLLEN *indicator, bool mirror) {
  stmt->error = 0;
  int32_t rc = 0;
  // A column number the descriptor's 16-bit count cannot reach.
  if (column > DESC_MAX_RECS) return E_BAD_DESC_INDEX;
  if (!known_ctype(ctype)) return E_BAD_C_TYPE;
  if (buflen < 0) rc = E_INVALID_LENGTH;
  if (buflen == 0 && column != 0 && ctype != SQL_C_DEFAULT) buflen = CTypeSize(ctype);
  if (column == 0) {
    int32_t bm = check_bookmark(stmt, ctype);
    if (bm) rc = bm;
    // The application's length is the stride of a column-wise bookmark
    // array: kept as given for binary bookmarks (the bookmark's own 8 bytes
    // when none is given), the C type's size for the fixed ones.
    if (!rc) buflen = BookmarkWidth(ctype, buflen);
  }
  if (rc) return rc;

  if (data) {
    ColBinding b{};
    b.column = column;
    b.ctype = ctype;
    b.scale = 0;
    b.data = data;
    b.bufLen = buflen;
    b.octetLen = octet_len;
    b.indicator = indicator;
    rc = StmtBindColAdd(stmt, &b);
    if (rc) return rc;
  } else {
    StmtBindColRemove(stmt, column);
  }

  if (mirror && stmt->ard) {
    if (!data) return unbind_ard_rec(stmt->ard, column, ctype, octet_len);
    if (DescrRecCount(stmt->ard) < column) {
      rc = DescrExtendRecs(stmt->ard, column);
      if (rc) return rc;
    }
    DescrRec *rec = DescrGetRec(stmt->ard, column);
    if (rec) {
      set_concise(rec, ctype);
      rec->data_ptr = data;
      // The buffer length too: a statement that takes this ARD back into
      // use rebuilds its bindings from the records.
      rec->octet_length = int32_t(buflen);
      rec->indicator_ptr = octet_len;
      rec->octet_length_ptr = octet_len;
    }
  }
  return 0;
}

// Default length of a parameter's C type for SQLBindParameter; -1 for a
// type it refuses.
SQLLEN param_default_len(int16_t ctype) {
  switch (ctype) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY: return SQL_NTS;
    case SQL_C_NUMERIC:
    case SQL_C_LONG:
    case SQL_C_SHORT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_TINYINT:
    case SQL_C_BIT:
    case SQL_C_GUID:
    case SQL_C_SSHORT:
    case SQL_C_SLONG:
    case SQL_C_USHORT:
    case SQL_C_ULONG:
    case SQL_C_SBIGINT:
    case SQL_C_STINYINT:
    case SQL_C_UBIGINT:
    case SQL_C_UTINYINT: return CTypeSize(ctype);
    default: return -1;
  }
}

// Writes a parameter binding into the APD and IPD records of its number.
int32_t mirror_param(Stmt *stmt, const ParamBinding &pb) {
  if (!stmt->apd || !stmt->ipd) return 0;
  int32_t rc = 0;
  if (DescrRecCount(stmt->apd) < pb.number) {
    rc = DescrExtendRecs(stmt->apd, pb.number);
    if (rc == 0) rc = DescrExtendRecs(stmt->ipd, pb.number);
  } else if (DescrRecCount(stmt->ipd) < pb.number) {
    rc = DescrExtendRecs(stmt->ipd, pb.number);
  }
  if (rc) return rc;
  DescrRec *a = DescrGetRec(stmt->apd, pb.number);
  if (a) {
    set_concise(a, pb.ctype);
    a->data_ptr = pb.data;
    a->octet_length = int32_t(pb.buffer_len);
    a->indicator_ptr = pb.length;
    a->octet_length_ptr = pb.length;
  }
  DescrRec *i = DescrGetRec(stmt->ipd, pb.number);
  if (!i) return 0;
  set_concise(i, pb.sql_type);
  i->parameter_type = pb.param_type;
  switch (pb.sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_TYPE_DATE:
    case SQL_INTERVAL_YEAR:
    case SQL_INTERVAL_MONTH:
    case SQL_INTERVAL_DAY:
    case SQL_INTERVAL_HOUR:
    case SQL_INTERVAL_MINUTE:
    case SQL_INTERVAL_YEAR_TO_MONTH:
    case SQL_INTERVAL_DAY_TO_HOUR:
    case SQL_INTERVAL_DAY_TO_MINUTE:
    case SQL_INTERVAL_HOUR_TO_MINUTE:
    case SQL_LONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_GUID: i->length = pb.column_size; break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      i->precision = int16_t(pb.column_size);
      i->scale = pb.decimal_digits;
      break;
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_INTERVAL_SECOND:
    case SQL_INTERVAL_DAY_TO_SECOND:
    case SQL_INTERVAL_HOUR_TO_SECOND:
    case SQL_INTERVAL_MINUTE_TO_SECOND:
      i->length = pb.column_size;
      i->precision = pb.decimal_digits;
      break;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE: i->precision = int16_t(pb.column_size); break;
    default: break;
  }
  return 0;
}

// A binding of a call's arguments (its per-row pieces none), traced and
// stored in its slot (StmtStoreParam). SQLBindParameter's trace line names
// its buffer length too; SQLSetParam has none.
SQLRETURN store_binding(Stmt *stmt, uint16_t number, int16_t ctype, SQLLEN deflen, int16_t sql_type,
                        SQLULEN column_size, int16_t decimal_digits, SQLPOINTER data,
                        SQLLEN *length, SQLLEN *indicator, SQLLEN buflen, int16_t param_type,
                        bool trace_buflen, ParamBinding *out) {
  ParamBinding &pb = *out;
  pb = ParamBinding{};
  pb.number = number;
  pb.ctype = ctype;
  pb.default_len = deflen;
  pb.sql_type = sql_type;
  pb.column_size = column_size;
  pb.decimal_digits = decimal_digits;
  pb.data = data;
  pb.length = length;
  pb.indicator = indicator;
  pb.buffer_len = buflen;
  pb.param_type = param_type;
  if (TraceLevel && trace_buflen)
    TraceLog("Par#%d c_type=%d sql_type=%d prec=%ld scale=%d size=%d cbValueMax=%d", int(number),
             int(ctype), int(sql_type), long(column_size), int(decimal_digits), int(deflen),
             int(buflen));
  else if (TraceLevel)
    TraceLog("Par#%d c_type=%d sql_type=%d prec=%ld scale=%d size=%d", int(number), int(ctype),
             int(sql_type), long(column_size), int(decimal_digits), int(deflen));
  return StmtStoreParam(stmt, &pb);
}

SQLRETURN bind_parameter(Stmt *stmt, uint16_t number, int16_t param_type, int16_t ctype,
                         int16_t sql_type, SQLULEN column_size, int16_t decimal_digits,
                         SQLPOINTER data, SQLLEN buflen, SQLLEN *length, SQLLEN *indicator,
                         bool mirror) {
  stmt->error = 0;
  // Codes outside ODBC's own are refused before anything else.
  int32_t bad = 0;
  if (param_type != SQL_PARAM_INPUT && param_type != SQL_PARAM_INPUT_OUTPUT &&
      param_type != SQL_PARAM_OUTPUT)
    bad = E_BAD_PARAM_TYPE;
  else if (!known_ctype(ctype))
    bad = E_BAD_C_TYPE;
  else if (!known_sql_type(sql_type))
    bad = E_BAD_SQL_TYPE;
  if (bad) {
    stmt->error = bad;
    return SQL_ERROR;
  }
  if (!data && !indicator && param_type != SQL_PARAM_OUTPUT) {
    stmt->error = E_INVALID_ARG;
    return SQL_ERROR;
  }
  if (decimal_digits < 0) {
    switch (sql_type) {
      case SQL_TYPE_TIME:
      case SQL_TYPE_TIMESTAMP:
      case SQL_INTERVAL_SECOND:
      case SQL_INTERVAL_DAY_TO_SECOND:
      case SQL_INTERVAL_HOUR_TO_SECOND:
      case SQL_INTERVAL_MINUTE_TO_SECOND: stmt->error = E_BAD_SCALE; return SQL_ERROR;
      default: break;
    }
  }
  if (ctype == SQL_C_DEFAULT) {
    if (odbc_version(stmt) == SQL_OV_ODBC2 &&
        (sql_type == SQL_WLONGVARCHAR || sql_type == SQL_WVARCHAR || sql_type == SQL_WCHAR))
      ctype = SQL_C_CHAR;
    else
      ctype = DefaultCType(sql_type, odbc_version(stmt) == SQL_OV_ODBC2 ? 2 : 3);
  }
  SQLLEN deflen = param_default_len(ctype);
  if (deflen == -1) {
    stmt->error = E_RESTRICTED_TYPE;
    return SQL_ERROR;
  }
  ParamBinding pb;
  if (store_binding(stmt, number, ctype, deflen, sql_type, column_size, decimal_digits, data,
                    length, indicator, buflen,
                    buflen == SQL_SETPARAM_VALUE_MAX ? int16_t(SQL_PARAM_INPUT) : param_type, true,
                    &pb) != SQL_SUCCESS)
    return SQL_ERROR;
  if (mirror) {
    int32_t rc = mirror_param(stmt, pb);
    if (rc) {
      stmt->error = rc;
      return SQL_ERROR;
    }
  }
  return SQL_SUCCESS;
}

// The SQL type a value of a C type is sent as when nothing else says; 0
// for SQL_C_DEFAULT and types without one.
int16_t sql_type_of_ctype(int16_t ctype, int32_t version) {
  const bool v2 = version == SQL_OV_ODBC2;
  switch (ctype) {
    case SQL_C_CHAR: return SQL_VARCHAR;
    case SQL_C_WCHAR: return SQL_WVARCHAR;
    case SQL_C_BINARY: return SQL_VARBINARY;
    case SQL_C_BIT: return SQL_BIT;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT: return SQL_TINYINT;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT: return SQL_SMALLINT;
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG: return SQL_INTEGER;
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: return SQL_BIGINT;
    case SQL_C_FLOAT: return SQL_REAL;
    case SQL_C_DOUBLE: return SQL_DOUBLE;
    case SQL_C_NUMERIC: return SQL_NUMERIC;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: return v2 ? SQL_DATE : SQL_TYPE_DATE;
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: return v2 ? SQL_TIME : SQL_TYPE_TIME;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: return v2 ? SQL_TIMESTAMP : SQL_TYPE_TIMESTAMP;
    case SQL_C_GUID: return SQL_GUID;
    default: return 0;
  }
}

// Binding of APD record n from the APD and the IPD; `bound` false when the
// record carries no binding.
SQLRETURN apply_apd_rec(Stmt *stmt, Descr *apd, uint16_t n) {
  DescrRec *a = DescrGetRec(apd, n);
  ParamBinding *slot = StmtGetParam(n, stmt);
  if (!a || (!a->data_ptr && !a->indicator_ptr && !a->octet_length_ptr)) {
    // Nothing bound here any more: the slot is cleared.
    if (slot && slot->number) {
      FreeRowValues(&slot->pieces, slot->row_count, &slot->piece_lens);
      std::memset(slot, 0, sizeof *slot);
      std::memset(&stmt->param_info[n - 1], 0, sizeof stmt->param_info[n - 1]);
      stmt->flags &= uint16_t(~STMT_DESC_SENT);
    }
    return SQL_SUCCESS;
  }
  DescrRec *i = stmt->ipd ? DescrGetRec(stmt->ipd, n) : nullptr;
  int16_t ipd_type = i ? i->concise_type : 0;
  if (ipd_type == 0 && i) ipd_type = i->type;
  // An IPD that says nothing of the parameter (an explicit APD bound
  // through another statement, or written field by field): the SQL type
  // that matches the C type.
  if (ipd_type == 0) ipd_type = sql_type_of_ctype(a->concise_type, odbc_version(stmt));
  SQLULEN column_size = 0;
  int16_t digits = 0;
  if (i) {
    switch (ipd_type) {
      case SQL_CHAR:
      case SQL_DATE:
      case SQL_TIME:
      case SQL_VARCHAR:
      case SQL_LONGVARCHAR:
      case SQL_BINARY:
      case SQL_VARBINARY:
      case SQL_LONGVARBINARY:
      case SQL_WCHAR:
      case SQL_WVARCHAR:
      case SQL_WLONGVARCHAR: column_size = i->length; break;
      default: column_size = SQLULEN(i->precision < 0 ? 0 : i->precision); break;
    }
    switch (ipd_type) {
      case SQL_NUMERIC:
      case SQL_DECIMAL: digits = i->scale; break;
      case SQL_DATE:
      case SQL_TIME: digits = i->precision; break;
      default: break;
    }
  }
  return bind_parameter(stmt, n, i ? i->parameter_type : int16_t(SQL_PARAM_INPUT), a->concise_type,
                        ipd_type, column_size, digits, a->data_ptr, SQLLEN(a->octet_length),
                        a->octet_length_ptr, a->indicator_ptr, false);
}

}  // namespace

SQLLEN BookmarkWidth(int16_t ctype, SQLLEN buflen) {
  switch (ctype) {
    case SQL_C_ULONG: return 4;
    case SQL_C_UBIGINT: return 8;
    default: return buflen > 0 ? buflen : 8;
  }
}

int32_t StmtBindCol(Stmt *stmt, uint16_t column, int16_t ctype, SQLPOINTER data, SQLLEN buflen,
                    SQLLEN *len_ind) {
  return bind_col(stmt, column, ctype, data, buflen, len_ind, len_ind, true);
}

int32_t StmtBindColAdd(Stmt *stmt, const ColBinding *b) {
  BoundCol *node = static_cast<BoundCol *>(std::calloc(1, sizeof(BoundCol)));
  if (!node) {
    stmt->error = E_NO_MEMORY;
    return E_NO_MEMORY;
  }
  node->b = *b;
  node->b.rowCount = 0;
  node->b.pieces = nullptr;
  node->b.pieceLens = nullptr;
  BoundCol **link = &stmt->bound_cols;
  while (*link) {
    if ((*link)->b.column == b->column) {
      free_col_rows(stmt, &(*link)->b);
      BoundCol *keep_next = (*link)->next;
      (*link)->b = node->b;
      (*link)->next = keep_next;
      std::free(node);
      return 0;
    }
    link = &(*link)->next;
  }
  *link = node;
  return 0;
}

void StmtBindColRemove(Stmt *stmt, uint16_t column) {
  for (BoundCol **link = &stmt->bound_cols; *link; link = &(*link)->next) {
    if ((*link)->b.column != column) continue;
    BoundCol *n = *link;
    *link = n->next;
    free_col_rows(stmt, &n->b);
    std::free(n);
    return;
  }
}

ColBinding *StmtFindBoundCol(uint16_t column, Stmt *stmt) {
  for (BoundCol *n = stmt->bound_cols; n; n = n->next)
    if (n->b.column == column) return &n->b;
  return nullptr;
}

int32_t StmtUnbindCols(Stmt *stmt) {
  free_bound_list(stmt);
  if (stmt->ard && stmt->ard->count > 0) {
    DescrTruncateRecs(stmt->ard, 0);
    stmt->ard->count = 0;
  }
  return 0;
}

SQLRETURN StmtBindParameter(Stmt *stmt, uint16_t number, int16_t param_type, int16_t ctype,
                            int16_t sql_type, SQLULEN column_size, int16_t decimal_digits,
                            SQLPOINTER data, SQLLEN buflen, SQLLEN *length, SQLLEN *indicator) {
  return bind_parameter(stmt, number, param_type, ctype, sql_type, column_size, decimal_digits,
                        data, buflen, length, indicator, true);
}

SQLRETURN StmtStoreParam(Stmt *stmt, const ParamBinding *pb) {
  uint16_t number = pb->number;
  if (number == 0 || number > MAX_PARAM_NUMBER) {
    stmt->error = E_BAD_PARAM_NUMBER;
    return SQL_ERROR;
  }
  if (number - 1 >= stmt->param_capacity) {
    uint16_t cap =
        number > MAX_PARAM_NUMBER - 9 ? uint16_t(MAX_PARAM_NUMBER) : uint16_t(number + 9);
    auto *params = static_cast<ParamBinding *>(std::calloc(cap, sizeof(ParamBinding)));
    auto *info = static_cast<DRV_ParamInfo *>(std::calloc(cap, sizeof(DRV_ParamInfo)));
    if (!params || !info) {
      std::free(params);
      std::free(info);
      stmt->error = E_NO_MEMORY;
      return SQL_ERROR;
    }
    if (stmt->param_capacity) {
      std::memcpy(params, stmt->params, stmt->param_capacity * sizeof(ParamBinding));
      std::memcpy(info, stmt->param_info, stmt->param_capacity * sizeof(DRV_ParamInfo));
    }
    std::free(stmt->params);
    std::free(stmt->param_info);
    stmt->params = params;
    stmt->param_info = info;
    stmt->param_capacity = cap;
  }
  ParamBinding &slot = stmt->params[number - 1];
  ParamBinding incoming = *pb;
  incoming.row_count = 0;
  incoming.pieces = nullptr;
  incoming.piece_lens = nullptr;
  FreeRowValues(&slot.pieces, slot.row_count, &slot.piece_lens);
  slot = incoming;
  DRV_ParamInfo row;
  std::memset(&row, 0, sizeof row);
  row.sql_type = pb->sql_type;
  row.c_type = pb->ctype;
  row.column_size = int32_t(uint32_t(pb->column_size));
  row.decimal_digits = pb->decimal_digits;
  row.io_type = pb->param_type;
  if (std::memcmp(&row, &stmt->param_info[number - 1], sizeof row) != 0) {
    stmt->param_info[number - 1] = row;
    stmt->flags &= uint16_t(~STMT_DESC_SENT);
  }
  return SQL_SUCCESS;
}

ParamBinding *StmtGetParam(uint16_t number, Stmt *stmt) {
  if (number < 1 || number > stmt->param_capacity || !stmt->params) return nullptr;
  return &stmt->params[number - 1];
}

int32_t StmtResetParams(Stmt *stmt) {
  if (stmt->params)
    for (uint16_t i = 0; i < stmt->param_capacity; ++i)
      FreeRowValues(&stmt->params[i].pieces, stmt->params[i].row_count,
                    &stmt->params[i].piece_lens);
  std::free(stmt->params);
  std::free(stmt->param_info);
  stmt->params = nullptr;
  stmt->param_info = nullptr;
  stmt->param_capacity = 0;
  if (stmt->optable && (stmt->optable->type & DRV_OPTABLE_CORE_FREES_PARAMS) && stmt->param_data) {
    ds_release(stmt->param_data);
    std::free(stmt->param_data);
  }
  stmt->param_data = nullptr;
  stmt->flags &= uint16_t(~STMT_DESC_SENT);
  return 0;
}

void FreeRowValues(void ***pieces, uint64_t count, SQLLEN **lens) {
  if (pieces && *pieces) {
    for (uint64_t i = 0; i < count; ++i) std::free((*pieces)[i]);
    std::free(*pieces);
    *pieces = nullptr;
  }
  if (lens && *lens) {
    std::free(*lens);
    *lens = nullptr;
  }
}

int32_t StmtAllocParamRows(Stmt *stmt) {
  uint64_t n = stmt->paramset_size ? stmt->paramset_size : 1;
  for (uint16_t i = 0; i < stmt->param_capacity; ++i) {
    ParamBinding &p = stmt->params[i];
    FreeRowValues(&p.pieces, p.row_count, &p.piece_lens);
    p.row_count = 0;
    p.pieces = static_cast<void **>(std::calloc(n, sizeof(void *)));
    p.piece_lens = static_cast<SQLLEN *>(std::calloc(n, sizeof(SQLLEN)));
    if (!p.pieces || !p.piece_lens) {
      FreeRowValues(&p.pieces, 0, &p.piece_lens);
      return E_NO_MEMORY;
    }
    p.row_count = n;
  }
  return 0;
}

int32_t StmtAllocColRows(Stmt *stmt) {
  int64_t rows = stmt->scs.rowset_size;
  if (stmt->scs.setpos_row > rows) rows = stmt->scs.setpos_row;
  uint64_t n = rows > 0 ? uint64_t(rows) : 1;
  for (BoundCol *c = stmt->bound_cols; c; c = c->next) {
    ColBinding &b = c->b;
    FreeRowValues(&b.pieces, b.rowCount, &b.pieceLens);
    b.rowCount = 0;
    b.pieces = static_cast<void **>(std::calloc(n, sizeof(void *)));
    b.pieceLens = static_cast<SQLLEN *>(std::calloc(n, sizeof(SQLLEN)));
    if (!b.pieces || !b.pieceLens) {
      FreeRowValues(&b.pieces, 0, &b.pieceLens);
      return E_NO_MEMORY;
    }
    b.rowCount = n;
  }
  return 0;
}

int32_t StmtApplyARDRec(Stmt *stmt, Descr *ard, uint16_t column) {
  DescrRec *r = DescrGetRec(ard, column);
  if (!r || !r->data_ptr) {
    StmtBindColRemove(stmt, column);
    return 0;
  }
  return bind_col(stmt, column, r->concise_type, r->data_ptr, SQLLEN(r->octet_length),
                  r->octet_length_ptr, r->indicator_ptr, false);
}

int32_t StmtApplyARD(Stmt *stmt, Descr *ard) {
  if (!ard) return E_GENERAL;
  stmt->error = 0;
  // The header: bind type and rowset size are kept on the statement; the
  // offset and row-operation pointers are read from the ARD at each fetch.
  if (StmtSetOption(stmt, SQL_BIND_TYPE, SQLULEN(uint32_t(ard->bind_type))) == SQL_ERROR ||
      StmtSetOption(stmt, SQL_ROWSET_SIZE, SQLULEN(ard->array_size ? ard->array_size : 1)) ==
          SQL_ERROR)
    return E_GENERAL;
  stmt->error = 0;
  // The descriptor's records replace every binding: a column bound before
  // but not in this descriptor must no longer receive values.
  free_bound_list(stmt);
  int32_t first = 0;
  int i = 0;
  for (const DescrRec *r = ard->recs; r; r = r->next, ++i) {
    if (!r->data_ptr) continue;
    int32_t rc = bind_col(stmt, uint16_t(i), r->concise_type, r->data_ptr, SQLLEN(r->octet_length),
                          r->octet_length_ptr, r->indicator_ptr, false);
    if (rc && !first) first = rc;
  }
  return first;
}

int32_t StmtApplyAPDRec(Stmt *stmt, Descr *apd, uint16_t number) {
  if (number == 0) return E_BAD_PARAM_NUMBER;
  if (apply_apd_rec(stmt, apd, number) != SQL_SUCCESS) return stmt->error;
  return 0;
}

int32_t StmtApplyAPD(Stmt *stmt, Descr *apd) {
  if (!apd) return E_GENERAL;
  stmt->error = 0;
  if (StmtSetParamsetSize(stmt, apd->array_size ? apd->array_size : 1, stmt->params_processed) != 0)
    return E_GENERAL;
  int count = DescrRecCount(apd);
  if (stmt->ipd && DescrRecCount(stmt->ipd) < count) {
    if (DescrExtendRecs(stmt->ipd, count)) return E_GENERAL;
  }
  // Slots beyond the descriptor's records carry nothing any more.
  for (uint16_t n = uint16_t(count + 1); n <= stmt->param_capacity; ++n)
    apply_apd_rec(stmt, apd, n);
  for (int n = 1; n <= count && n <= MAX_PARAM_NUMBER; ++n)
    if (apply_apd_rec(stmt, apd, uint16_t(n)) != SQL_SUCCESS) return stmt->error;
  return 0;
}

namespace {

// The other statements of the connection whose ARD (row) or APD in use is
// the same explicit descriptor as the statement's: a binding made through
// one of them is a binding of the descriptor, which they all use.
std::vector<Stmt *> sharing(Stmt *stmt, bool row) {
  std::vector<Stmt *> out;
  const Descr *d = row ? stmt->ard : stmt->apd;
  if (!d || d->alloc != DESC_ALLOC_USER || !stmt->conn) return out;
  for (Stmt *s = stmt->conn->stmts; s; s = s->next)
    if (s != stmt && (row ? s->ard : s->apd) == d) out.push_back(s);
  return out;
}

}  // namespace

SQLRETURN API_BindCol(Stmt *stmt, SQLUSMALLINT column, SQLSMALLINT ctype, SQLPOINTER data,
                      SQLLEN buflen, SQLLEN *len_ind) {
  // A column beyond those of the result the statement has open names no
  // column (the bookmark column 0 aside). A statement that left no result
  // (an INSERT, say) has no columns to count: a binding made now waits for
  // the next result, as any binding made before executing does. Unbinding
  // is always allowed.
  if (data && column > 0 && column <= DESC_MAX_RECS && stmt->state == STMT_ACTIVE &&
      (stmt->flags & STMT_RESULT_OPEN)) {
    SQLSMALLINT n = 0;
    if (StmtNumResultCols(stmt, &n) == 0 && n > 0 && column > n) {
      stmt->error = E_BAD_DESC_INDEX;
      return SQL_ERROR;
    }
  }
  int32_t rc = StmtBindCol(stmt, column, ctype, data, buflen, len_ind);
  if (rc == 0) {
    for (Stmt *s : sharing(stmt, true))
      if ((rc = StmtBindCol(s, column, ctype, data, buflen, len_ind)) != 0) break;
  }
  if (rc) {
    stmt->error = rc;
    return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

SQLRETURN API_BindParameter(Stmt *stmt, SQLUSMALLINT number, SQLSMALLINT param_type,
                            SQLSMALLINT ctype, SQLSMALLINT sql_type, SQLULEN column_size,
                            SQLSMALLINT decimal_digits, SQLPOINTER data, SQLLEN buflen,
                            SQLLEN *len_ind) {
  SQLRETURN rc = StmtBindParameter(stmt, number, param_type, ctype, sql_type, column_size,
                                   decimal_digits, data, buflen, len_ind, len_ind);
  if (rc != SQL_SUCCESS) return rc;
  for (Stmt *s : sharing(stmt, false)) {
    if (StmtBindParameter(s, number, param_type, ctype, sql_type, column_size, decimal_digits, data,
                          buflen, len_ind, len_ind) != SQL_SUCCESS) {
      stmt->error = s->error;
      return SQL_ERROR;
    }
  }
  return SQL_SUCCESS;
}

SQLRETURN API_SetParam(Stmt *stmt, SQLUSMALLINT number, SQLSMALLINT ctype, SQLSMALLINT sql_type,
                       SQLULEN column_size, SQLSMALLINT decimal_digits, SQLPOINTER data,
                       SQLLEN *len_ind) {
  stmt->error = 0;
  if (!known_ctype(ctype) || !known_sql_type(sql_type)) {
    stmt->error = known_ctype(ctype) ? E_BAD_SQL_TYPE : E_BAD_C_TYPE;
    return SQL_ERROR;
  }
  if (!data && !len_ind) {
    stmt->error = E_INVALID_ARG;
    return SQL_ERROR;
  }
  if (decimal_digits < 0) {
    stmt->error = E_BAD_SCALE;
    return SQL_ERROR;
  }
  if (ctype == SQL_C_DEFAULT)
    ctype = DefaultCType(sql_type, odbc_version(stmt) == SQL_OV_ODBC2 ? 2 : 3);
  SQLLEN deflen;
  switch (ctype) {
    case SQL_C_NUMERIC: deflen = -1; break;
    default: deflen = param_default_len(ctype); break;
  }
  if (deflen == -1) {
    stmt->error = E_RESTRICTED_TYPE;
    return SQL_ERROR;
  }
  ParamBinding pb;
  return store_binding(stmt, number, ctype, deflen, sql_type, column_size, decimal_digits, data,
                       len_ind, len_ind, 0, SQL_PARAM_INPUT, false, &pb);
}
