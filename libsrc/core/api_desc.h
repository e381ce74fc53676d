// Descriptor fields, records and copies: SQLGetDescField, SQLSetDescField,
// SQLGetDescRec, SQLSetDescRec and SQLCopyDesc.
//
// The implicit descriptors of a statement are views: their reads answer from
// the statement's bindings, result descriptions, parameter descriptions and
// attributes, and their writes are carried into them. Explicit descriptors
// hold their values in their records; a write on one reaches every
// statement that uses it as its ARD or APD.
#pragma once

#include <sql.h>

#include <cstdint>

#include "core/objects.h"

// Reads one field into value (integers in their width, 64-bit lengths in
// full, pointers, or text in the form 'A' or 'W' with buflen bytes). The
// full length goes to *len_out (bytes). Failures leave a driver error code
// on the descriptor.
SQLRETURN DescrGetField(Descr *descr, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                        SQLLEN buflen, SQLLEN *len_out, char form);
// Writes one field (value is the integer or the pointer as ODBC passes it;
// buflen is the text length of SQL_DESC_NAME in the form 'A' or 'W').
SQLRETURN DescrSetField(Descr *descr, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                        SQLINTEGER buflen, char form);

SQLRETURN API_GetDescField(Descr *descr, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                           SQLINTEGER buflen, SQLINTEGER *len, char form);
SQLRETURN API_SetDescField(Descr *descr, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                           SQLINTEGER buflen, char form);
SQLRETURN API_GetDescRec(Descr *descr, SQLSMALLINT rec, SQLPOINTER name, SQLSMALLINT buflen,
                         SQLSMALLINT *len, SQLSMALLINT *type, SQLSMALLINT *subtype, SQLLEN *length,
                         SQLSMALLINT *precision, SQLSMALLINT *scale, SQLSMALLINT *nullable,
                         char form);
SQLRETURN API_SetDescRec(Descr *descr, SQLSMALLINT rec, SQLSMALLINT type, SQLSMALLINT subtype,
                         SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                         SQLLEN *octet_len, SQLLEN *indicator);
SQLRETURN API_CopyDesc(Descr *source, SQLHDESC target);

// What the implementation descriptors report of an SQL type (SQLColAttribute
// answers the same): the radix of its precision (0 when it has none), and
// the precision a result column of that type reports. The octet length is
// coldesc_octet_length's.
int32_t DescTypeRadix(int32_t t);
int64_t DescTypePrecision(int32_t t, const ColDesc *cd);
