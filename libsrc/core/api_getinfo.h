// SQLGetInfo: the answers the core gives itself, the conversion masks it
// computes from the agent's type table, and the agent's answers kept in the
// connection's three information caches.
#pragma once

#include <cstdint>

#include "core/objects.h"

// The body of SQLGetInfo ('A') and SQLGetInfoW ('W'); the W form writes
// UTF-16 text itself, with buffer and lengths in bytes.
SQLRETURN API_GetInfo(Conn *conn, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT buflen,
                      SQLSMALLINT *len, char form);

// Writers of one answer. The text writers refuse a negative buffer length
// (S1090), write nothing for a length of 0 and always report the full length
// in bytes; a cut text records 01004 and answers SQL_SUCCESS_WITH_INFO.
SQLRETURN InfoPutShort(Conn *conn, uint16_t v, SQLPOINTER value, SQLSMALLINT buflen,
                       SQLSMALLINT *len);
SQLRETURN InfoPutInt(Conn *conn, uint32_t v, SQLPOINTER value, SQLSMALLINT buflen,
                     SQLSMALLINT *len);
SQLRETURN InfoPutString(Conn *conn, const char *text, SQLPOINTER value, SQLSMALLINT buflen,
                        SQLSMALLINT *len);
SQLRETURN InfoPutWideFromAnsi(Conn *conn, const char *text, SQLPOINTER value, SQLSMALLINT buflen,
                              SQLSMALLINT *len);
SQLRETURN InfoPutWide(Conn *conn, const char *utf8, SQLPOINTER value, SQLSMALLINT buflen,
                      SQLSMALLINT *len);

// 1 when the connection's SQL-type table has a row for the SQL type (numbered
// for the environment's ODBC version) whose flags share a bit with the mask.
int ConnTypeSupported(const Conn *conn, int32_t sql_type, int32_t mask);
