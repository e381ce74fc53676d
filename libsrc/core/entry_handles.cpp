// Entry points of handle allocation and release, environment attributes and
// SQLGetFunctions.
#include <cstring>

#include "core/api_handles.h"
#include "core/api_stmt.h"
#include "core/entry.h"

namespace {

// Each record ties a call's name and printf-style argument text to a handle kind, the API_
// function that does the work, the object type it receives and its remaining parameter types. The
// exported functions below only choose a record and forward to CallODBC, so a changed API_
// signature has to be matched in both the type list and the argument text. For allocation the kind
// is that of the parent: a connection is allocated from an HK_ENV handle.
KOR_REC(rec_AllocConnect, "AllocConnect", "phdbc=%08lX", 0, 1, HK_ENV, &API_AllocConnect, Envr,
        SQLHDBC *);
KOR_REC(rec_AllocEnv, "AllocEnv", "phenv=%lX", 0, 1, HK_NONE, &API_AllocEnv, NoHandle, SQLHENV *);
// SQLAllocHandle has one record per handle type, because the parent kind and the API_ function
// depend on the type. The type is not passed on as an argument; it stands as fixed text in the
// format.
KOR_REC(rec_AllocHandleEnv, "AllocHandle", "handleType=1", 0, 0, HK_NONE, &API_AllocHandleEnv,
        NoHandle, SQLHANDLE *);
KOR_REC(rec_AllocHandleDbc, "AllocHandle", "handleType=2", 0, 1, HK_ENV, &API_AllocConnect, Envr,
        SQLHANDLE *);
KOR_REC(rec_AllocHandleStmt, "AllocHandle", "handleType=3", 0, 1, HK_DBC, &API_AllocStmt, Conn,
        SQLHANDLE *);
KOR_REC(rec_AllocHandleDesc, "AllocHandle", "handleType=4", 0, 1, HK_DBC, &API_AllocHandleDesc,
        Conn, SQLHANDLE *);
KOR_REC(rec_AllocStmt, "AllocStmt", "phstmt=%lX", 0, 1, HK_DBC, &API_AllocStmt, Conn, SQLHANDLE *);
KOR_REC(rec_FreeConnect, "FreeConnect", "", 0, 1, HK_DBC, &API_FreeConnect, Conn);
KOR_REC(rec_FreeEnv, "FreeEnv", "", 0, 1, HK_ENV, &API_FreeEnv, Envr);
// In the release records the kind is that of the handle being freed, not of its parent.
// Environments and connections end in the same API_ functions as SQLFreeEnv and SQLFreeConnect.
KOR_REC(rec_FreeHandleEnv, "FreeHandle", "handleType=1", 0, 1, HK_ENV, &API_FreeEnv, Envr);
KOR_REC(rec_FreeHandleDbc, "FreeHandle", "handleType=2", 0, 1, HK_DBC, &API_FreeConnect, Conn);
KOR_REC(rec_FreeHandleStmt, "FreeHandle", "handleType=3", 0, 1, HK_STMT, &API_FreeHandleStmt, Stmt);
KOR_REC(rec_FreeHandleDesc, "FreeHandle", "handleType=4", 0, 1, HK_DESC, &API_FreeHandleDesc,
        Descr);
KOR_REC(rec_FreeStmt, "FreeStmt", "fOption=%u", 0, 1, HK_STMT, &API_FreeStmt, Stmt, SQLUSMALLINT);
KOR_REC(rec_GetEnvAttr, "GetEnvAttr",
        "Attribute=%ld ValuePtr=%lX BufferLength=%ld, StringLengthPtr=%lX", 0, 1, HK_ENV,
        &API_GetEnvAttr, Envr, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *);
KOR_REC(rec_SetEnvAttr, "SetEnvAttr", "Attribute=%ld ValuePtr=%lX StringLength=%ld", 0, 1, HK_ENV,
        &API_SetEnvAttr, Envr, SQLINTEGER, SQLPOINTER, SQLINTEGER);
KOR_REC(rec_GetFunctions, "GetFunctions", "fFunction=%u pfExists=%lX", 0, 1, HK_DBC,
        &API_GetFunctions, Conn, SQLUSMALLINT, SQLUSMALLINT *);

}  // namespace

// A row pairs an ODBC function id with the records behind it. SQLAllocHandle and SQLFreeHandle
// list four because one id covers all four handle types.
const FunctionImpl kHandleFunctions[] = {
    {SQL_API_SQLALLOCCONNECT, {&rec_AllocConnect.d}, false},
    {SQL_API_SQLALLOCENV, {&rec_AllocEnv.d}, false},
    {SQL_API_SQLALLOCSTMT, {&rec_AllocStmt.d}, false},
    {SQL_API_SQLALLOCHANDLE,
     {&rec_AllocHandleEnv.d, &rec_AllocHandleDbc.d, &rec_AllocHandleStmt.d, &rec_AllocHandleDesc.d},
     false},
    {SQL_API_SQLFREECONNECT, {&rec_FreeConnect.d}, false},
    {SQL_API_SQLFREEENV, {&rec_FreeEnv.d}, false},
    {SQL_API_SQLFREESTMT, {&rec_FreeStmt.d}, false},
    {SQL_API_SQLFREEHANDLE,
     {&rec_FreeHandleEnv.d, &rec_FreeHandleDbc.d, &rec_FreeHandleStmt.d, &rec_FreeHandleDesc.d},
     false},
    {SQL_API_SQLGETENVATTR, {&rec_GetEnvAttr.d}, false},
    {SQL_API_SQLSETENVATTR, {&rec_SetEnvAttr.d}, false},
    {SQL_API_SQLGETFUNCTIONS, {&rec_GetFunctions.d}, false},
};
const int kHandleFunctionCount = int(sizeof kHandleFunctions / sizeof kHandleFunctions[0]);

// The connection is unnamed because the answer rests on FunctionReported alone and is the same for
// every connection. The room needed at supported depends on id: one element for a single function,
// a whole array for the two "all" requests. The caller must provide it, as no size is passed.
SQLRETURN API_GetFunctions(Conn *, SQLUSMALLINT id, SQLUSMALLINT *supported) {
  if (!supported) return SQL_SUCCESS;
  // The driver manager asks for the whole set after every connect: both
  // answers are built once.
  static const struct AllFunctions {
    // Holds one SQL_TRUE or SQL_FALSE per id below 100. A higher id, such as 1001 for
    // SQLAllocHandle, shows up only in v3 or in a single query.
    SQLUSMALLINT v2[100];
    SQLUSMALLINT v3[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
    // Both arrays start zeroed, which the |= below relies on. The loops begin at 1 because id 0 is
    // SQL_API_ALL_FUNCTIONS, a request and not a function.
    AllFunctions() : v2(), v3() {
      for (int i = 1; i < 100; ++i) v2[i] = FunctionReported(i) ? SQL_TRUE : SQL_FALSE;
      // Sixteen ids share a word: i >> 4 picks the word and i & 15 the bit, the layout that
      // SQL_FUNC_EXISTS reads. Id 1001 lands in word 62, bit 9, since 62 * 16 + 9 = 1001.
      for (int i = 1; i < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++i)
        if (FunctionReported(i)) v3[i >> 4] |= SQLUSMALLINT(1u << (i & 15));
    }
  } all;
  if (id == SQL_API_ALL_FUNCTIONS) {
    std::memcpy(supported, all.v2, sizeof all.v2);
    return SQL_SUCCESS;
  }
  if (id == SQL_API_ODBC3_ALL_FUNCTIONS) {
    std::memcpy(supported, all.v3, sizeof all.v3);
    return SQL_SUCCESS;
  }
  *supported =
      (id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16 && FunctionReported(id)) ? SQL_TRUE : SQL_FALSE;
  // An id past the bitmap's range has been answered with SQL_FALSE, not refused; the range test
  // comes first, so FunctionReported is not asked about it.
  return SQL_SUCCESS;
}

KOR_EXPORT SQLRETURN SQL_API SQLAllocConnect(SQLHENV env, SQLHDBC *out) {
  return CallODBC(rec_AllocConnect, env, out);
}

KOR_EXPORT SQLRETURN SQL_API SQLAllocEnv(SQLHENV *out) {
  // There is no parent to look up, so the handle is null, matching HK_NONE and NoHandle in the
  // record.
  return CallODBC(rec_AllocEnv, nullptr, out);
}

// For an environment the input handle is ignored. An unknown type returns before any record is
// used and leaves *out untouched.
KOR_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *out) {
  switch (type) {
    case SQL_HANDLE_ENV: return CallODBC(rec_AllocHandleEnv, nullptr, out);
    case SQL_HANDLE_DBC: return CallODBC(rec_AllocHandleDbc, input, out);
    case SQL_HANDLE_STMT: return CallODBC(rec_AllocHandleStmt, input, out);
    case SQL_HANDLE_DESC: return CallODBC(rec_AllocHandleDesc, input, out);
    default: return SQL_INVALID_HANDLE;
  }
}

KOR_EXPORT SQLRETURN SQL_API SQLAllocStmt(SQLHDBC dbc, SQLHSTMT *out) {
  return CallODBC(rec_AllocStmt, dbc, out);
}

KOR_EXPORT SQLRETURN SQL_API SQLFreeConnect(SQLHDBC dbc) { return CallODBC(rec_FreeConnect, dbc); }

KOR_EXPORT SQLRETURN SQL_API SQLFreeEnv(SQLHENV env) { return CallODBC(rec_FreeEnv, env); }

KOR_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  switch (type) {
    case SQL_HANDLE_ENV: return CallODBC(rec_FreeHandleEnv, handle);
    case SQL_HANDLE_DBC: return CallODBC(rec_FreeHandleDbc, handle);
    case SQL_HANDLE_STMT: return CallODBC(rec_FreeHandleStmt, handle);
    case SQL_HANDLE_DESC: return CallODBC(rec_FreeHandleDesc, handle);
    default: return SQL_INVALID_HANDLE;
  }
}

KOR_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  return CallODBC(rec_FreeStmt, stmt, option);
}

KOR_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value,
                                           SQLINTEGER buflen, SQLINTEGER *length) {
  return CallODBC(rec_GetEnvAttr, env, attr, value, buflen, length);
}

KOR_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value,
                                           SQLINTEGER length) {
  return CallODBC(rec_SetEnvAttr, env, attr, value, length);
}

KOR_EXPORT SQLRETURN SQL_API SQLGetFunctions(SQLHDBC dbc, SQLUSMALLINT id,
                                             SQLUSMALLINT *supported) {
  return CallODBC(rec_GetFunctions, dbc, id, supported);
}
