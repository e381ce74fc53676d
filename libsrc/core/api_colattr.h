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
// The name goes out as bytes for form 'A', as UTF-16 for 'W' (max and the
// length in characters).
SQLRETURN API_DescribeCol(Stmt *stmt, SQLUSMALLINT col, SQLPOINTER name, SQLSMALLINT max,
                          SQLSMALLINT *len, SQLSMALLINT *type, SQLULEN *size, SQLSMALLINT *scale,
                          SQLSMALLINT *nullable, char form);
