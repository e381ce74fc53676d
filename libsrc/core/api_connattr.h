// Connection options (ODBC 2) and attributes (ODBC 3), and the statement
// defaults a connection hands to its statements.
#pragma once

#include <cstdint>

#include "core/objects.h"

SQLRETURN API_SetConnectOption(Conn *conn, SQLUSMALLINT option, SQLULEN value, char form);
SQLRETURN API_GetConnectOption(Conn *conn, SQLUSMALLINT option, SQLPOINTER value, char form);
SQLRETURN API_SetConnectAttr(Conn *conn, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER len,
                             char form);
SQLRETURN API_GetConnectAttr(Conn *conn, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER buflen,
                             SQLINTEGER *len, char form);

// Stores the default of a statement option (0-3, 5-12) and applies it to
// every statement of the connection in list order; the first result other
// than SQL_SUCCESS stops and is returned.
SQLRETURN ConnSetStmtDefault(Conn *conn, SQLUSMALLINT option, SQLULEN value);
