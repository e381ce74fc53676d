// Entry points of the connection calls: connect and disconnect,
// transactions, connection attributes and options, SQLGetInfo, SQLNativeSql.
#include "core/api_connattr.h"
#include "core/api_connect.h"
#include "core/api_getinfo.h"
#include "core/api_stmt.h"
#include "core/entry.h"
#include "util/utf.h"

namespace {

// The format and the argument list are kept side by side because they must stay in step: six
// conversions for the first six types. The closing char has no conversion; it is the 'A' or 'W'
// that tells API_Connect which form called. The texts appear here as pointers and lengths, so the
// format does not print the password itself.
#define CONNECT_FMT "szDSN=%lX cbDSN=%d szUID=%lX cbUID=%d szPWD=%lX cbPWD=%d"
#define CONNECT_ARGS SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, char
KOR_REC(rec_Connect, "Connect", CONNECT_FMT, 1, 1, HK_DBC, &API_Connect, Conn, CONNECT_ARGS);
KOR_REC(rec_ConnectW, "ConnectW", CONNECT_FMT, 1, 1, HK_DBC, &API_Connect, Conn, CONNECT_ARGS);

// The conversion for the window handle is a parameter, joined in by literal concatenation, because
// the narrow record prints it with %p and the wide one with %x. The other six conversions are
// common to both.
#define DRIVERCONNECT_FMT(h)                                             \
  "HWND=" h                                                              \
  " szConnStrIn=%lX cbConnStrIn=%d szConnStrOut=%lX cbConnStrOutMax=%d " \
  "pcbConnStrOutMax=%lX fDriverCompletion=%u"
#define DRIVERCONNECT_ARGS \
  SQLHWND, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLSMALLINT *, SQLUSMALLINT, char
KOR_REC(rec_DriverConnect, "DriverConnect", DRIVERCONNECT_FMT("%p"), 1, 1, HK_DBC,
        &API_DriverConnect, Conn, DRIVERCONNECT_ARGS);
KOR_REC(rec_DriverConnectW, "DriverConnectW", DRIVERCONNECT_FMT("%x"), 1, 1, HK_DBC,
        &API_DriverConnect, Conn, DRIVERCONNECT_ARGS);

KOR_REC(rec_Disconnect, "Disconnect", "", 0, 1, HK_DBC, &API_Disconnect, Conn);
// Two records carry the same name: the handle kind selects the object type and the body, one for
// an environment and one for a connection. SQLEndTran runs through them too, so its calls also go
// by the name "Transact".
KOR_REC(rec_TransactEnv, "Transact", "fType=%u", 0, 1, HK_ENV, &API_TransactEnv, Envr,
        SQLUSMALLINT);
KOR_REC(rec_TransactDbc, "Transact", "fType=%u", 0, 1, HK_DBC, &API_TransactDbc, Conn,
        SQLUSMALLINT);

// Both forms use one body and hand it the application's own buffer. Whether the value is text or a
// number depends on the attribute, so the conversion cannot be done out here; the closing char
// tells the body which form to serve.
#define GETCONNATTR_FMT "Attribute=%u ValuePtr=%lX BufferLength=%d StringLengthPtr=%lX"
#define GETCONNATTR_ARGS SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *, char
KOR_REC(rec_GetConnectAttr, "GetConnectAttr", GETCONNATTR_FMT, 0, 1, HK_DBC, &API_GetConnectAttr,
        Conn, GETCONNATTR_ARGS);
KOR_REC(rec_GetConnectAttrW, "GetConnectAttrW", GETCONNATTR_FMT, 0, 1, HK_DBC, &API_GetConnectAttr,
        Conn, GETCONNATTR_ARGS);
#define SETCONNATTR_FMT "Attribute=%u ValuePtr=%lX StringLength=%d"
#define SETCONNATTR_ARGS SQLINTEGER, SQLPOINTER, SQLINTEGER, char
KOR_REC(rec_SetConnectAttr, "SetConnectAttr", SETCONNATTR_FMT, 0, 1, HK_DBC, &API_SetConnectAttr,
        Conn, SETCONNATTR_ARGS);
KOR_REC(rec_SetConnectAttrW, "SetConnectAttrW", SETCONNATTR_FMT, 0, 1, HK_DBC, &API_SetConnectAttr,
        Conn, SETCONNATTR_ARGS);
// The option calls carry no buffer length, unlike the attribute calls above, so neither the format
// nor the argument list has one.
KOR_REC(rec_GetConnectOption, "GetConnectOption", "fOption=%u pvParam=%lX", 0, 1, HK_DBC,
        &API_GetConnectOption, Conn, SQLUSMALLINT, SQLPOINTER, char);
KOR_REC(rec_GetConnectOptionW, "GetConnectOptionW", "fOption=%u pvParam=%lX", 0, 1, HK_DBC,
        &API_GetConnectOption, Conn, SQLUSMALLINT, SQLPOINTER, char);
KOR_REC(rec_SetConnectOption, "SetConnectOption", "fOption=%u vParam=%lu", 0, 1, HK_DBC,
        &API_SetConnectOption, Conn, SQLUSMALLINT, SQLULEN, char);
KOR_REC(rec_SetConnectOptionW, "SetConnectOptionW", "fOption=%u vParam=%lu", 0, 1, HK_DBC,
        &API_SetConnectOption, Conn, SQLUSMALLINT, SQLULEN, char);

#define GETINFO_FMT "fInfoType=%u rgbInfoValue=%lX cbInfoValueMax=%d pcbInfoValue=%lX"
#define GETINFO_ARGS SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, char
KOR_REC(rec_GetInfo, "GetInfo", GETINFO_FMT, 0, 1, HK_DBC, &API_GetInfo, Conn, GETINFO_ARGS);
KOR_REC(rec_GetInfoW, "GetInfoW", GETINFO_FMT, 0, 1, HK_DBC, &API_GetInfo, Conn, GETINFO_ARGS);

// There is no closing char here: API_NativeSql is not told which form called. SQLNativeSqlW
// converts the text on the way in and out, and the two records differ just in their names.
#define NATIVESQL_FMT "szSqlIn=%lX cbSqlIn=%ld szSqlStr=%lX cbSqlStrMax=%ld pcbSqlStr=%lX"
#define NATIVESQL_ARGS SQLCHAR *, SQLINTEGER, SQLCHAR *, SQLINTEGER, SQLINTEGER *
KOR_REC(rec_NativeSql, "NativeSql", NATIVESQL_FMT, 0, 1, HK_DBC, &API_NativeSql, Conn,
        NATIVESQL_ARGS);
KOR_REC(rec_NativeSqlW, "NativeSqlW", NATIVESQL_FMT, 0, 1, HK_DBC, &API_NativeSql, Conn,
        NATIVESQL_ARGS);

// SQL_NO_DATA, SQL_NEED_DATA and SQL_STILL_EXECUTING do not count as success, so after them the
// wide forms below leave the application's output text alone.
bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

}  // namespace

// One row per ODBC identifier. The narrow records stand for both forms, since a W function has no
// identifier of its own. SQLTransact and SQLEndTran name the same two records, so they are
// reported alike. Slots of recs that a row leaves out are null.
const FunctionImpl kConnFunctions[] = {
    {SQL_API_SQLCONNECT, {&rec_Connect.d}, false},
    {SQL_API_SQLDRIVERCONNECT, {&rec_DriverConnect.d}, false},
    {SQL_API_SQLDISCONNECT, {&rec_Disconnect.d}, false},
    {SQL_API_SQLTRANSACT, {&rec_TransactEnv.d, &rec_TransactDbc.d}, false},
    {SQL_API_SQLENDTRAN, {&rec_TransactEnv.d, &rec_TransactDbc.d}, false},
    {SQL_API_SQLGETCONNECTATTR, {&rec_GetConnectAttr.d}, false},
    {SQL_API_SQLSETCONNECTATTR, {&rec_SetConnectAttr.d}, false},
    {SQL_API_SQLGETCONNECTOPTION, {&rec_GetConnectOption.d}, false},
    {SQL_API_SQLSETCONNECTOPTION, {&rec_SetConnectOption.d}, false},
    {SQL_API_SQLGETINFO, {&rec_GetInfo.d}, false},
    {SQL_API_SQLNATIVESQL, {&rec_NativeSql.d}, false},
};
// Taken from the array itself, so a new row needs no change here; with the present rows it is 11.
const int kConnFunctionCount = int(sizeof kConnFunctions / sizeof kConnFunctions[0]);

KOR_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR *dsn, SQLSMALLINT dsn_len,
                                        SQLCHAR *uid, SQLSMALLINT uid_len, SQLCHAR *pwd,
                                        SQLSMALLINT pwd_len) {
  return CallODBC(rec_Connect, dbc, dsn, dsn_len, uid, uid_len, pwd, pwd_len, 'A');
}

KOR_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC dbc, SQLWCHAR *dsn, SQLSMALLINT dsn_len,
                                         SQLWCHAR *uid, SQLSMALLINT uid_len, SQLWCHAR *pwd,
                                         SQLSMALLINT pwd_len) {
  // These objects own the converted copies and free them when the function returns, so they have
  // to stay in scope until the call below is over.
  WideIn d, u, p;
  // When memory runs out the function returns before any call record is used, so neither CallODBC
  // nor CallODBCRefused runs for this call. The test stops at the first text that fails.
  if (!d.Set(dsn, dsn_len) || !u.Set(uid, uid_len) || !p.Set(pwd, pwd_len)) return SQL_ERROR;
  // One ill-formed text among the three is enough to refuse the connect with E_CAST_VALUE. The
  // lengths passed on are those of the WideIn objects, not the caller's arguments, because they
  // have to match the converted texts.
  return CallODBCWide(WideRefusal(d, u, p), rec_ConnectW, dbc, d.text(), SQLSMALLINT(d.length()),
                      u.text(), SQLSMALLINT(u.length()), p.text(), SQLSMALLINT(p.length()), 'W');
}

KOR_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND hwnd, SQLCHAR *in,
                                              SQLSMALLINT in_len, SQLCHAR *out, SQLSMALLINT out_max,
                                              SQLSMALLINT *out_len, SQLUSMALLINT completion) {
  return CallODBC(rec_DriverConnect, dbc, hwnd, in, in_len, out, out_max, out_len, completion, 'A');
}

KOR_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND hwnd, SQLWCHAR *in,
                                               SQLSMALLINT in_len, SQLWCHAR *out,
                                               SQLSMALLINT out_max, SQLSMALLINT *out_len,
                                               SQLUSMALLINT completion) {
  WideIn text;
  WideOut buf;
  // The out connection string is produced whole (a few KiB at most), so the
  // full length in characters is known however small the caller's buffer is.
  SQLWCHAR probe = 0;
  // A null out is replaced by the address of probe so that Alloc is given a buffer pointer and the
  // length can still be worked out; probe is never delivered to. A negative out_max is passed on
  // unchanged, gets no buffer and is left for the body to refuse. Otherwise 8192 characters are
  // asked for, whatever the caller's size.
  if (!text.Set(in, in_len) || !buf.Alloc(out ? out : &probe, out_max < 0 ? out_max : 8192))
    return SQL_ERROR;
  // At 4 bytes per character the 8192 characters need 32768 bytes, one more than a SQLSMALLINT can
  // hold, hence the limit of 32767. The body is also given out_len, but works on the UTF-8 buffer;
  // after a success the value is replaced below by a count of characters.
  SQLRETURN rc = CallODBCWide(WideRefusal(text), rec_DriverConnectW, dbc, hwnd, text.text(),
                              SQLSMALLINT(text.length()), buf.buffer(),
                              SQLSMALLINT(buf.bytes(32767)), out_len, completion, 'W');
  if (succeeded(rc) && buf.buffer()) {
    int32_t chars = 0;
    // The cut is judged against the caller's out_max, not against the larger work buffer, so the
    // body itself may have seen no truncation. The warning therefore has to be added here, and
    // after CallODBC has returned, because MarkTruncated does nothing while a call runs on the
    // connection.
    if (buf.Deliver(out, out_max, &chars)) {
      MarkTruncated(HK_DBC, dbc);
      rc = SQL_SUCCESS_WITH_INFO;
    }
    // Stored whether or not the text was cut, so a caller with a short buffer learns the size it
    // needs. A null out_len is accepted.
    StoreLen16(out_len, chars);
  }
  return rc;
}

KOR_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) { return CallODBC(rec_Disconnect, dbc); }

KOR_EXPORT SQLRETURN SQL_API SQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT type) {
  // A live connection takes precedence over the environment. With a null dbc, or one that fails
  // the checks below, the call goes to the environment handle instead.
  if (dbc) {
    uint32_t h = 0;
    bool live = false;
    // DriverInitialised is tested before HandleLock is entered, so a driver that is not
    // initialised touches neither the lock nor the table.
    if (HandleFromApi(dbc, &h) && DriverInitialised) {
      EnterCriticalSection(&HandleLock);
      Conn *c = static_cast<Conn *>(htab_lookup(&ConnTable, h));
      // Both the table entry and its magic value must be right. The object is read under the lock
      // and the pointer is not used after it is released; CallODBC is given the handle and not
      // this pointer.
      live = c && c->magic == CONN_MAGIC;
      LeaveCriticalSection(&HandleLock);
    }
    if (live) return CallODBC(rec_TransactDbc, dbc, type);
  }
  return CallODBC(rec_TransactEnv, env, type);
}

KOR_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle,
                                        SQLSMALLINT completion) {
  // The handle type picks the record, and completion takes the place of SQLTransact's type:
  // SQL_COMMIT and SQL_ROLLBACK have the same values in both calls, so the cast changes just the
  // type. A null handle is refused before CallODBC is reached.
  switch (type) {
    case SQL_HANDLE_ENV:
      if (!handle) return SQL_INVALID_HANDLE;
      return CallODBC(rec_TransactEnv, handle, SQLUSMALLINT(completion));
    case SQL_HANDLE_DBC:
      if (!handle) return SQL_INVALID_HANDLE;
      return CallODBC(rec_TransactDbc, handle, SQLUSMALLINT(completion));
    default: return SQL_SUCCESS;
  }
}

KOR_EXPORT SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value,
                                               SQLINTEGER buflen, SQLINTEGER *len) {
  return CallODBC(rec_GetConnectAttr, dbc, attr, value, buflen, len, 'A');
}
KOR_EXPORT SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value,
                                                SQLINTEGER buflen, SQLINTEGER *len) {
  // The value and its length go through unconverted, with 'W' as the mark for the body.
  return CallODBC(rec_GetConnectAttrW, dbc, attr, value, buflen, len, 'W');
}
KOR_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value,
                                               SQLINTEGER len) {
  return CallODBC(rec_SetConnectAttr, dbc, attr, value, len, 'A');
}
KOR_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value,
                                                SQLINTEGER len) {
  return CallODBC(rec_SetConnectAttrW, dbc, attr, value, len, 'W');
}
KOR_EXPORT SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC dbc, SQLUSMALLINT option,
                                                 SQLPOINTER value) {
  return CallODBC(rec_GetConnectOption, dbc, option, value, 'A');
}
KOR_EXPORT SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option,
                                                  SQLPOINTER value) {
  return CallODBC(rec_GetConnectOptionW, dbc, option, value, 'W');
}
KOR_EXPORT SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
  // An ODBC 2 option value is either a number or a pointer to text carried in the same integer, so
  // it is passed on as it came.
  return CallODBC(rec_SetConnectOption, dbc, option, value, 'A');
}
KOR_EXPORT SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
  return CallODBC(rec_SetConnectOptionW, dbc, option, value, 'W');
}

KOR_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
                                        SQLSMALLINT buflen, SQLSMALLINT *len) {
  return CallODBC(rec_GetInfo, dbc, type, value, buflen, len, 'A');
}
KOR_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
                                         SQLSMALLINT buflen, SQLSMALLINT *len) {
  return CallODBC(rec_GetInfoW, dbc, type, value, buflen, len, 'W');
}

KOR_EXPORT SQLRETURN SQL_API SQLNativeSql(SQLHDBC dbc, SQLCHAR *in, SQLINTEGER in_len, SQLCHAR *out,
                                          SQLINTEGER out_max, SQLINTEGER *out_len) {
  return CallODBC(rec_NativeSql, dbc, in, in_len, out, out_max, out_len);
}

KOR_EXPORT SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC dbc, SQLWCHAR *in, SQLINTEGER in_len,
                                           SQLWCHAR *out, SQLINTEGER out_max, SQLINTEGER *out_len) {
  WideIn text;
  WideOut buf;
  // Unlike SQLDriverConnectW, this sizes the work buffer by the caller's own out_max, since a
  // statement's text can be far longer than a connection string.
  if (!text.Set(in, in_len) || !buf.Alloc(out, out_max)) return SQL_ERROR;
  // The lengths of this call are 32 bits wide, so INT32_MAX as the limit never reduces the size.
  SQLRETURN rc = CallODBCWide(WideRefusal(text), rec_NativeSqlW, dbc, text.text(), text.length(),
                              buf.buffer(), buf.bytes(INT32_MAX), out_len);
  // With no output buffer there is nothing to convert, and the block is skipped.
  if (succeeded(rc) && out && buf.buffer()) {
    int32_t chars = 0;
    if (buf.Deliver(out, out_max, &chars)) {
      MarkTruncated(HK_DBC, dbc);
      rc = SQL_SUCCESS_WITH_INFO;
    }
    // The argument is a 32-bit integer, so the count is stored without the clamping of StoreLen16,
    // and the null check has to be made here.
    if (out_len) *out_len = chars;
  }
  return rc;
}
