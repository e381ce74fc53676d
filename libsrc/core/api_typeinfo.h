// SQLGetTypeInfo, and the look-ups of one column of the type table that the
// column attributes and descriptor reads answer type names and literal
// prefixes and suffixes with.
#pragma once

#include <sql.h>

#include <cstdint>

#include "core/objects.h"

// Opens the type-information result of one SQL type (0 for every type) on
// the statement, closing any open cursor first.
SQLRETURN API_GetTypeInfo(Stmt *stmt, SQLSMALLINT sql_type);

// The text of column `column` (1 TYPE_NAME, 4 LITERAL_PREFIX, 5
// LITERAL_SUFFIX, ...) of the first type-information row of `sql_type`,
// read on a scratch statement of the connection. The text goes into buf
// (size bytes, always terminated when size > 0) and its length into *ind,
// -1 for NULL. SQL_NO_DATA when the type has no row (buf untouched);
// SQL_ERROR with 08003 on the connection when it is not connected.
SQLRETURN TypeInfoLookup(Conn *conn, uint16_t column, uint16_t sql_type, char *buf, int32_t size,
                         SQLLEN *ind);

// The type name (field 14), literal prefix (27) or literal suffix (28) of
// an SQL type from the type table (interval types are looked up as
// SQL_TIME's row). A NULL or a missing row is the empty string. SQL_ERROR
// only when the look-up itself failed.
SQLRETURN TypeTextOf(Conn *conn, int32_t sql_type, int field, char *buf, int32_t size);

// The same for result column `col` (from 1) of SQL type `sql_type`: the agent's own
// attribute value for the column when it described one, else TypeTextOf.
SQLRETURN ColumnTypeText(Stmt *stmt, int col, int32_t sql_type, int field, char *buf, int32_t size);
