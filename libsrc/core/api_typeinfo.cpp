// SQLGetTypeInfo and the type-table look-ups (see api_typeinfo.h).
#include "core/api_typeinfo.h"

#include <cstring>

#include "core/errors.h"
#include "core/stmt.h"
#include "dataxchg/stmtdx.h"
#include "util/colattr.h"
#include "util/coldesc.h"
#include "util/dataset.h"

namespace {

// Column `column` of the first row of an open type-information result.
SQLRETURN first_row_text(Stmt *s, uint16_t column, char *buf, int32_t size, SQLLEN *ind) {
  const DRV_OpTable *ops = DRV_OpsOrNull(s->optable);
  if (!AgentHas(ops, &DRV_OpTable::DRV_FetchBlock)) return SQL_ERROR;
  Dataset ds;
  // ds_release runs on every path below, a failed fetch included, so the dataset has to start out
  // zeroed.
  std::memset(&ds, 0, sizeof ds);
  SQLRETURN rc;
  if (AgentCall(ops, &DRV_OpTable::DRV_FetchBlock, s->agent_stmt, 1, &ds) != 0) {
    rc = SQL_ERROR;
  } else if (ds.rows < 1) {
    // Neither buf nor *ind is written here, so a caller must have set both beforehand, as
    // TypeTextOf does.
    rc = SQL_NO_DATA;
  } else if (column < 1 || column > ds.columns) {
    rc = SQL_ERROR;
  } else {
    const DsColumn &c = ds.column[column - 1];
    if (c.indicators[0] == DS_NULL_IND) {
      if (ind) *ind = SQL_NULL_DATA;
      if (buf && size > 0) buf[0] = 0;
      rc = SQL_SUCCESS;
    } else {
      // Text cells are terminated within their width; never read past it.
      const char *cell = ds_cell(&c, 0);
      size_t n = strnlen(cell, c.width);
      if (ind) *ind = SQLLEN(n);
      rc = SQL_SUCCESS;
      if (buf && size > 0) {
        // One byte is kept for the terminator. With "VARCHAR" and size 4, n is 7 and k is 3: buf
        // gets "VAR", *ind still reports the full 7, and the result is SQL_SUCCESS_WITH_INFO.
        size_t k = n < size_t(size) ? n : size_t(size) - 1;
        std::memcpy(buf, cell, k);
        buf[k] = 0;
        if (k < n) rc = SQL_SUCCESS_WITH_INFO;
      }
    }
  }
  ds_release(&ds);
  return rc;
}

}  // namespace

// The ranges of SQL types API_GetTypeInfo accepts.
static_assert(SQL_VARCHAR == 12 && SQL_GUID == -11 && SQL_LONGVARCHAR == -1, "ODBC's type numbers");
static_assert(SQL_INTERVAL_YEAR == 101 && SQL_INTERVAL_MINUTE_TO_SECOND == 113,
              "ODBC 3's interval type numbers");

SQLRETURN API_GetTypeInfo(Stmt *stmt, SQLSMALLINT sql_type) {
  // A number that is no SQL data type at all is refused before anything
  // changes; a real type the server lacks gives an empty result.
  const int t = sql_type;
  // Accepts 0, 1 to 12, -11 to -1, 91 to 93 and 101 to 113; 50, for example, falls in a gap and is
  // refused.
  if (!(t == SQL_ALL_TYPES || (t >= SQL_CHAR && t <= SQL_VARCHAR) ||
        (t >= SQL_GUID && t <= SQL_LONGVARCHAR) ||
        (t >= SQL_TYPE_DATE && t <= SQL_TYPE_TIMESTAMP) ||
        (t >= SQL_INTERVAL_YEAR && t <= SQL_INTERVAL_MINUTE_TO_SECOND))) {
    stmt->error = E_BAD_SQL_TYPE;
    return SQL_ERROR;
  }
  // The earlier statement and its results go before the agent is asked, so a failure below does
  // not bring them back.
  StmtUnprepare(stmt);
  StmtFreeResults(stmt);
  int32_t rc = AgentCall(stmt->optable, &DRV_OpTable::DRV_GetTypeInfo, stmt->agent_stmt, sql_type);
  if (rc != 0) {
    stmt->error = rc;
    return SQL_ERROR;
  }
  // Reached only once the agent has succeeded; a failed call never marks a result open.
  stmt->state = STMT_ACTIVE;
  stmt->flags |= STMT_RESULT_OPEN;
  stmt->row_number = 0;
  return StmtCatalogResult(stmt);
}

SQLRETURN TypeInfoLookup(Conn *conn, uint16_t column, uint16_t sql_type, char *buf, int32_t size,
                         SQLLEN *ind) {
  if (conn->state != CONN_CONNECTED) {
    conn->error = E_CONN_NOT_OPEN;
    return SQL_ERROR;
  }
  // A statement of its own keeps the look-up from disturbing a cursor the application has open on
  // the connection.
  Stmt *s = StmtAlloc(conn);
  if (!s) return SQL_ERROR;
  SQLRETURN rc;
  // The cast brings back the sign lost in the unsigned parameter: 65535 becomes -1,
  // SQL_LONGVARCHAR.
  if (AgentCall(s->optable, &DRV_OpTable::DRV_GetTypeInfo, s->agent_stmt, int16_t(sql_type)) != 0) {
    rc = SQL_ERROR;
  } else {
    s->state = STMT_ACTIVE;
    s->flags |= STMT_RESULT_OPEN;
    rc = first_row_text(s, column, buf, size, ind);
  }
  // Both the failed and the successful look-up come through here, so the scratch statement never
  // outlives the call.
  StmtClose(s);
  StmtFree(s);
  return rc;
}

SQLRETURN ColumnTypeText(Stmt *stmt, int col, int32_t sql_type, int field, char *buf,
                         int32_t size) {
  if (size <= 0) return SQL_ERROR;
  buf[0] = 0;
  char *text = nullptr;
  if (stmt->attrs &&
      attr_find(stmt->attrs, int16_t(field), int16_t(col), nullptr, &text, nullptr) && text) {
    // The size argument is 16 bits wide: without the cap, a size of 65536 would wrap to 0.
    str_copy_out(text, buf, uint16_t(size > 0xFFFF ? 0xFFFF : size), nullptr);
    return SQL_SUCCESS;
  }
  return TypeTextOf(stmt->conn, sql_type, field, buf, size);
}

SQLRETURN TypeTextOf(Conn *conn, int32_t sql_type, int field, char *buf, int32_t size) {
  if (size <= 0) return SQL_ERROR;
  buf[0] = 0;
  if (sql_type >= SQL_INTERVAL_YEAR && sql_type <= SQL_INTERVAL_MINUTE_TO_SECOND)
    sql_type = SQL_TIME;
  // TYPE_NAME, LITERAL_PREFIX or LITERAL_SUFFIX of the SQLGetTypeInfo result.
  const uint16_t column = field == SQL_DESC_TYPE_NAME        ? 1
                          : field == SQL_DESC_LITERAL_PREFIX ? 4
                                                             : 5;
  SQLLEN ind = 0;
  SQLRETURN rc = TypeInfoLookup(conn, column, uint16_t(sql_type), buf, size, &ind);
  if (rc == SQL_ERROR) return SQL_ERROR;
  // SQL_NO_DATA ends up here and becomes an empty string with SQL_SUCCESS; truncated text is kept
  // and also reported as plain SQL_SUCCESS.
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) buf[0] = 0;
  if (ind == SQL_NULL_DATA) buf[0] = 0;
  return SQL_SUCCESS;
}
