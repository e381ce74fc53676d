// Allocation and release of environments and connections, environment
// attributes and SQLGetFunctions.
#include "core/api_handles.h"

#include <cstring>

#include "core/errors.h"

namespace {

// An environment attribute of the driver's own that reads 2 whatever was set.
constexpr SQLINTEGER kConstantEnvAttr = 1056;

// There is no object yet to hold an error code, so failures give a bare SQL_ERROR. The out handle
// is cleared first and set only after registration succeeds.
SQLRETURN alloc_env(SQLHANDLE *out, int32_t version) {
  if (!out) return SQL_ERROR;
  *out = nullptr;
  Envr *e = EnvrAlloc();
  if (!e) return SQL_ERROR;
  e->odbc_version = version;
  EnvrOpen(e);
  uint32_t h = 0;
  if (HandleRegister(&EnvrTable, &h, e) != 0) {
    EnvrFree(e);
    return SQL_ERROR;
  }
  e->handle = h;
  *out = HandleToApi(h);
  return SQL_SUCCESS;
}

}  // namespace

// The entry point used sets the starting version, ODBC 2 here and ODBC 3 in API_AllocHandleEnv.
// SQL_ATTR_ODBC_VERSION can change it later, and ConnTypeSupported numbers the date types by it.
SQLRETURN API_AllocEnv(NoHandle *, SQLHENV *out) { return alloc_env(out, int32_t(SQL_OV_ODBC2)); }

SQLRETURN API_AllocHandleEnv(NoHandle *, SQLHANDLE *out) {
  return alloc_env(out, int32_t(SQL_OV_ODBC3));
}

SQLRETURN API_AllocConnect(Envr *envr, SQLHDBC *out) {
  if (!out) {
    envr->error = E_INVALID_ARG;
    return SQL_ERROR;
  }
  *out = nullptr;
  Conn *c = ConnAlloc(envr);
  if (!c) return SQL_ERROR;
  uint32_t h = 0;
  int rc = HandleRegister(&ConnTable, &h, c);
  if (rc != 0) {
    // The connection has no handle at this point, so the application could never release it; both
    // release steps are done here, and the error goes to the environment.
    ConnFree(c);
    ConnFinishRelease(c);
    envr->error = rc;
    return SQL_ERROR;
  }
  c->handle = h;
  *out = HandleToApi(h);
  return SQL_SUCCESS;
}

SQLRETURN API_FreeEnv(Envr *envr) {
  // A refused call leaves the environment and its handle in use, so the E_SEQUENCE error can still
  // be read from it.
  if (EnvrHasBusyConn(envr)) {
    envr->error = E_SEQUENCE;
    return SQL_ERROR;
  }
  EnvrClose(envr);
  EnvrFree(envr);
  return SQL_SUCCESS;
}

SQLRETURN API_FreeConnect(Conn *conn) {
  // Closing can fail. The connection then stays allocated with the code in conn->error, and the
  // application can read it and try again.
  int32_t rc = ConnClose(conn);
  if (rc != 0) {
    conn->error = rc;
    return SQL_ERROR;
  }
  // ConnFree runs under the handle lock, so code that takes the same lock cannot meet a
  // half-released connection.
  EnterCriticalSection(&HandleLock);
  ConnFree(conn);
  LeaveCriticalSection(&HandleLock);
  return SQL_SUCCESS;
}

SQLRETURN API_SetEnvAttr(Envr *envr, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  // Integer attributes arrive in the pointer argument itself; it must not be dereferenced.
  const int32_t v = int32_t(reinterpret_cast<intptr_t>(value));
  switch (attr) {
    case SQL_ATTR_ODBC_VERSION:
      if (v == SQL_OV_ODBC2 || v == SQL_OV_ODBC3) envr->odbc_version = v;
      break;
    case SQL_ATTR_CONNECTION_POOLING:
      if (v >= int32_t(SQL_CP_OFF) && v <= int32_t(SQL_CP_ONE_PER_HENV)) envr->pooling = v;
      break;
    case SQL_ATTR_CP_MATCH:
      if (v == int32_t(SQL_CP_STRICT_MATCH) || v == int32_t(SQL_CP_RELAXED_MATCH))
        envr->cp_match = v;
      break;
    case SQL_ATTR_OUTPUT_NTS:
      if (v == SQL_FALSE || v == SQL_TRUE) envr->output_nts = v;
      break;
    default:
      // An attribute the driver does not know is ignored, as values out of
      // range are: the driver manager and applications set attributes of
      // their own on the environment.
      break;
  }
  return SQL_SUCCESS;
}

SQLRETURN API_GetEnvAttr(Envr *envr, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, SQLINTEGER *) {
  int32_t v;
  switch (attr) {
    case SQL_ATTR_ODBC_VERSION: v = envr->odbc_version; break;
    case SQL_ATTR_CONNECTION_POOLING: v = envr->pooling; break;
    case SQL_ATTR_CP_MATCH: v = envr->cp_match; break;
    case kConstantEnvAttr: v = 2; break;
    case SQL_ATTR_OUTPUT_NTS: v = envr->output_nts ? SQL_TRUE : SQL_FALSE; break;
    // Reading an unknown attribute is an error, although API_SetEnvAttr accepts and ignores the
    // same number.
    default: envr->error = E_BAD_OPTION; return SQL_ERROR;
  }
  if (value) *static_cast<int32_t *>(value) = v;
  return SQL_SUCCESS;
}
