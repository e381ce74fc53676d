// Bodies of the handle allocation and release calls, the environment
// attributes and the diagnostic calls (run by CallODBC).
#pragma once

#include "core/callodbc.h"

// Declares one function for each operation and handle type, so a caller picks the body by the type
// of handle it holds. Allocation calls take the parent object and give the new handle back through
// the last parameter. The diagnostic calls repeat one parameter list for the environment,
// connection, statement and, except in pop mode, descriptor.
SQLRETURN API_AllocEnv(NoHandle *, SQLHENV *out);
// Differs from API_AllocEnv only in the type of its output. An environment has no parent, so both
// take a NoHandle where the other allocations take the parent.
SQLRETURN API_AllocHandleEnv(NoHandle *, SQLHANDLE *out);
SQLRETURN API_AllocConnect(Envr *envr, SQLHDBC *out);
SQLRETURN API_FreeEnv(Envr *envr);
SQLRETURN API_FreeConnect(Conn *conn);
SQLRETURN API_SetEnvAttr(Envr *envr, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length);
// The length comes back through a separate pointer because a value may be text cut to buflen.
SQLRETURN API_GetEnvAttr(Envr *envr, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER buflen,
                         SQLINTEGER *length);
// In ODBC the ids that ask about all functions at once fill an array, so the caller must size the
// output by the id.
SQLRETURN API_GetFunctions(Conn *conn, SQLUSMALLINT id, SQLUSMALLINT *supported);

// SQLError: pop mode. Lengths are 32-bit inside the driver.
SQLRETURN API_ErrorEnv(Envr *, SQLCHAR *state, SQLINTEGER *native, SQLCHAR *msg, int32_t max,
                       int32_t *len);
SQLRETURN API_ErrorDbc(Conn *, SQLCHAR *state, SQLINTEGER *native, SQLCHAR *msg, int32_t max,
                       int32_t *len);
SQLRETURN API_ErrorStmt(Stmt *, SQLCHAR *state, SQLINTEGER *native, SQLCHAR *msg, int32_t max,
                        int32_t *len);
// SQLGetDiagRec: record mode.
SQLRETURN API_GetDiagRecEnv(Envr *, SQLSMALLINT rec, SQLCHAR *state, SQLINTEGER *native,
                            SQLCHAR *msg, int32_t buflen, int32_t *len);
SQLRETURN API_GetDiagRecDbc(Conn *, SQLSMALLINT rec, SQLCHAR *state, SQLINTEGER *native,
                            SQLCHAR *msg, int32_t buflen, int32_t *len);
SQLRETURN API_GetDiagRecStmt(Stmt *, SQLSMALLINT rec, SQLCHAR *state, SQLINTEGER *native,
                             SQLCHAR *msg, int32_t buflen, int32_t *len);
// Descriptors have record and field calls but no pop-mode call.
SQLRETURN API_GetDiagRecDesc(Descr *, SQLSMALLINT rec, SQLCHAR *state, SQLINTEGER *native,
                             SQLCHAR *msg, int32_t buflen, int32_t *len);
// SQLGetDiagField; marker 'A' or 'W' (strings as UTF-16, lengths in bytes).
SQLRETURN API_GetDiagFieldEnv(Envr *, SQLSMALLINT rec, SQLSMALLINT id, SQLPOINTER info,
                              int32_t buflen, int32_t *len, char marker);
SQLRETURN API_GetDiagFieldDbc(Conn *, SQLSMALLINT rec, SQLSMALLINT id, SQLPOINTER info,
                              int32_t buflen, int32_t *len, char marker);
SQLRETURN API_GetDiagFieldStmt(Stmt *, SQLSMALLINT rec, SQLSMALLINT id, SQLPOINTER info,
                               int32_t buflen, int32_t *len, char marker);
SQLRETURN API_GetDiagFieldDesc(Descr *, SQLSMALLINT rec, SQLSMALLINT id, SQLPOINTER info,
                               int32_t buflen, int32_t *len, char marker);
