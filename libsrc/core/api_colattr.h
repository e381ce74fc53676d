// SQLDescribeCol, SQLColAttributes (ODBC 2 fields) and SQLColAttribute
// (ODBC 3 fields) over a statement's result-column descriptions.
#pragma once

#include "core/objects.h"

SQLRETURN StmtColAttribute(Stmt *stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER buf,
                           SQLSMALLINT buflen, SQLSMALLINT *len, SQLLEN *num, char form);
SQLRETURN API_ColAttributes(Stmt *stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER buf,
                            SQLSMALLINT buflen, SQLSMALLINT *len, SQLLEN *num, char form);
SQLRETURN API_ColAttribute(Stmt *stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER buf,
                           SQLSMALLINT buflen, SQLSMALLINT *len, SQLLEN *num, char form);
SQLRETURN API_DescribeCol(Stmt *stmt, SQLUSMALLINT col, SQLCHAR *name, SQLSMALLINT max,
                          SQLSMALLINT *len, SQLSMALLINT *type, SQLULEN *size, SQLSMALLINT *scale,
                          SQLSMALLINT *nullable);
