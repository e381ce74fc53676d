// Entry points of the diagnostic calls: SQLError, SQLGetDiagRec and
// SQLGetDiagField, narrow and wide.
#include <cstring>

#include "core/api_handles.h"
#include "core/entry.h"
#include "util/utf.h"

namespace {

// Five conversions for the five types of ERROR_ARGS. No form mark follows, because the bodies of
// SQLError and SQLGetDiagRec deliver narrow text in either case, and wide_message converts it for
// the W forms.
#define ERROR_FMT \
  "szSqlState=%lX pfNativeError=%lX\nszErrorMsg=%lX cbErrorMsgMax=%d pcbErrorMsg=%lX"
#define DIAGREC_FMT                                                                    \
  "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, " \
  "TextLengthPtr=%lX"
#define DIAGFIELD_FMT \
  "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX"

// Sizes and lengths are 32 bits wide in the records although the ODBC arguments have 16: the work
// buffer of wide_message can be larger than 32767 bytes. The records in this group also pass 0 for
// clear, where the connection and descriptor calls pass 1, since a call that reads diagnostics
// must not discard them first.
#define ERROR_ARGS SQLCHAR *, SQLINTEGER *, SQLCHAR *, int32_t, int32_t *
KOR_REC(rec_ErrorEnv, "Error", ERROR_FMT, 1, 0, HK_ENV, &API_ErrorEnv, Envr, ERROR_ARGS);
KOR_REC(rec_ErrorDbc, "Error", ERROR_FMT, 1, 0, HK_DBC, &API_ErrorDbc, Conn, ERROR_ARGS);
KOR_REC(rec_ErrorStmt, "Error", ERROR_FMT, 1, 0, HK_STMT, &API_ErrorStmt, Stmt, ERROR_ARGS);
KOR_REC(rec_ErrorEnvW, "ErrorW", ERROR_FMT, 1, 0, HK_ENV, &API_ErrorEnv, Envr, ERROR_ARGS);
KOR_REC(rec_ErrorDbcW, "ErrorW", ERROR_FMT, 1, 0, HK_DBC, &API_ErrorDbc, Conn, ERROR_ARGS);
KOR_REC(rec_ErrorStmtW, "ErrorW", ERROR_FMT, 1, 0, HK_STMT, &API_ErrorStmt, Stmt, ERROR_ARGS);

// The same as ERROR_ARGS with the record number in front. SQLError has no such number; its bodies
// are a separate set.
#define DIAGREC_ARGS SQLSMALLINT, SQLCHAR *, SQLINTEGER *, SQLCHAR *, int32_t, int32_t *
KOR_REC(rec_DiagRecEnv, "GetDiagRec", DIAGREC_FMT, 0, 0, HK_ENV, &API_GetDiagRecEnv, Envr,
        DIAGREC_ARGS);
KOR_REC(rec_DiagRecDbc, "GetDiagRec", DIAGREC_FMT, 0, 0, HK_DBC, &API_GetDiagRecDbc, Conn,
        DIAGREC_ARGS);
KOR_REC(rec_DiagRecStmt, "GetDiagRec", DIAGREC_FMT, 0, 0, HK_STMT, &API_GetDiagRecStmt, Stmt,
        DIAGREC_ARGS);
KOR_REC(rec_DiagRecDesc, "GetDiagRec", DIAGREC_FMT, 0, 0, HK_DESC, &API_GetDiagRecDesc, Descr,
        DIAGREC_ARGS);
KOR_REC(rec_DiagRecEnvW, "GetDiagRecW", DIAGREC_FMT, 0, 0, HK_ENV, &API_GetDiagRecEnv, Envr,
        DIAGREC_ARGS);
KOR_REC(rec_DiagRecDbcW, "GetDiagRecW", DIAGREC_FMT, 0, 0, HK_DBC, &API_GetDiagRecDbc, Conn,
        DIAGREC_ARGS);
KOR_REC(rec_DiagRecStmtW, "GetDiagRecW", DIAGREC_FMT, 0, 0, HK_STMT, &API_GetDiagRecStmt, Stmt,
        DIAGREC_ARGS);
KOR_REC(rec_DiagRecDescW, "GetDiagRecW", DIAGREC_FMT, 0, 0, HK_DESC, &API_GetDiagRecDesc, Descr,
        DIAGREC_ARGS);

// Here the closing char is needed: a diagnostic field may be text or a number, so the body has to
// produce the wide form itself.
#define DIAGFIELD_ARGS SQLSMALLINT, SQLSMALLINT, SQLPOINTER, int32_t, int32_t *, char
KOR_REC(rec_DiagFieldEnv, "GetDiagField", DIAGFIELD_FMT, 0, 0, HK_ENV, &API_GetDiagFieldEnv, Envr,
        DIAGFIELD_ARGS);
KOR_REC(rec_DiagFieldDbc, "GetDiagField", DIAGFIELD_FMT, 0, 0, HK_DBC, &API_GetDiagFieldDbc, Conn,
        DIAGFIELD_ARGS);
KOR_REC(rec_DiagFieldStmt, "GetDiagField", DIAGFIELD_FMT, 0, 0, HK_STMT, &API_GetDiagFieldStmt,
        Stmt, DIAGFIELD_ARGS);
KOR_REC(rec_DiagFieldDesc, "GetDiagField", DIAGFIELD_FMT, 0, 0, HK_DESC, &API_GetDiagFieldDesc,
        Descr, DIAGFIELD_ARGS);
KOR_REC(rec_DiagFieldEnvW, "GetDiagFieldW", DIAGFIELD_FMT, 0, 0, HK_ENV, &API_GetDiagFieldEnv, Envr,
        DIAGFIELD_ARGS);
KOR_REC(rec_DiagFieldDbcW, "GetDiagFieldW", DIAGFIELD_FMT, 0, 0, HK_DBC, &API_GetDiagFieldDbc, Conn,
        DIAGFIELD_ARGS);
KOR_REC(rec_DiagFieldStmtW, "GetDiagFieldW", DIAGFIELD_FMT, 0, 0, HK_STMT, &API_GetDiagFieldStmt,
        Stmt, DIAGFIELD_ARGS);
KOR_REC(rec_DiagFieldDescW, "GetDiagFieldW", DIAGFIELD_FMT, 0, 0, HK_DESC, &API_GetDiagFieldDesc,
        Descr, DIAGFIELD_ARGS);

// Length sentinel: the body did not run.
constexpr int32_t kNoLength = INT32_MIN;

// Picks the most specific handle given: the statement, then the connection, then the environment.
// With a statement and a connection both set, the connection is ignored. The two records of a pair
// differ in name alone and have the same type, which the conditional expression relies on.
SQLRETURN run_error(bool wide, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR *state,
                    SQLINTEGER *native, SQLCHAR *msg, int32_t max, int32_t *len) {
  if (stmt)
    return CallODBC(wide ? rec_ErrorStmtW : rec_ErrorStmt, stmt, state, native, msg, max, len);
  if (dbc) return CallODBC(wide ? rec_ErrorDbcW : rec_ErrorDbc, dbc, state, native, msg, max, len);
  if (env) return CallODBC(wide ? rec_ErrorEnvW : rec_ErrorEnv, env, state, native, msg, max, len);
  return SQL_INVALID_HANDLE;
}

// The handle type decides which object type, and so which record, the call uses. The handle itself
// is not examined here; CallODBC receives it as it is. For an unknown type nothing runs, so *len
// keeps the caller's sentinel.
SQLRETURN run_diag_rec(bool wide, SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLCHAR *state,
                       SQLINTEGER *native, SQLCHAR *msg, int32_t buflen, int32_t *len) {
  switch (type) {
    case SQL_HANDLE_ENV:
      return CallODBC(wide ? rec_DiagRecEnvW : rec_DiagRecEnv, h, rec, state, native, msg, buflen,
                      len);
    case SQL_HANDLE_DBC:
      return CallODBC(wide ? rec_DiagRecDbcW : rec_DiagRecDbc, h, rec, state, native, msg, buflen,
                      len);
    case SQL_HANDLE_STMT:
      return CallODBC(wide ? rec_DiagRecStmtW : rec_DiagRecStmt, h, rec, state, native, msg, buflen,
                      len);
    case SQL_HANDLE_DESC:
      return CallODBC(wide ? rec_DiagRecDescW : rec_DiagRecDesc, h, rec, state, native, msg, buflen,
                      len);
    default: return SQL_INVALID_HANDLE;
  }
}

SQLRETURN run_diag_field(bool wide, SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT id,
                         SQLPOINTER info, int32_t buflen, int32_t *len) {
  // The form goes to the body as well as into the choice of record, because nothing converts the
  // field afterwards.
  const char m = wide ? 'W' : 'A';
  switch (type) {
    case SQL_HANDLE_ENV:
      return CallODBC(wide ? rec_DiagFieldEnvW : rec_DiagFieldEnv, h, rec, id, info, buflen, len,
                      m);
    case SQL_HANDLE_DBC:
      return CallODBC(wide ? rec_DiagFieldDbcW : rec_DiagFieldDbc, h, rec, id, info, buflen, len,
                      m);
    case SQL_HANDLE_STMT:
      return CallODBC(wide ? rec_DiagFieldStmtW : rec_DiagFieldStmt, h, rec, id, info, buflen, len,
                      m);
    case SQL_HANDLE_DESC:
      return CallODBC(wide ? rec_DiagFieldDescW : rec_DiagFieldDesc, h, rec, id, info, buflen, len,
                      m);
    default: return SQL_INVALID_HANDLE;
  }
}

// Widens a SQLSTATE of five characters and its terminator; out must have room for six units. For
// "01004" the loop copies the five digits, then writes the zero at index 5 and stops.
void put_state_w(const char *state, SQLWCHAR *out) {
  for (int i = 0; i < 6; ++i) {
    // Going through unsigned char keeps a byte above 127 from being sign-extended: 0xE9 becomes
    // 0x00E9 and not 0xFFE9.
    out[i] = SQLWCHAR(static_cast<unsigned char>(state[i]));
    if (!state[i]) break;
  }
  // Ends the text even if the source had no terminator among its six bytes. After a shorter state
  // the units between its zero and this one are not written.
  out[5] = 0;
}

bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The wide message path shared by SQLErrorW and SQLGetDiagRecW: runs the
// narrow body into a UTF-8 buffer and converts the text and SQLSTATE.
template <typename Run>
SQLRETURN wide_message(SQLWCHAR *state_w, SQLWCHAR *msg_w, SQLSMALLINT max_chars,
                       SQLSMALLINT *len_out, Run run) {
  // Sizes in 32 bits: 4 bytes per character of the application's buffer,
  // and never less than a work buffer that holds the whole text, so that
  // the length can always be given in characters.
  int32_t bytes = max_chars < 0 ? max_chars : int32_t(max_chars) * 4;
  // A buffer of 100 characters gives 400 bytes, which is raised to 8192; one of 3000 gives 12000
  // and stays. A size of 0 is raised too, so the length can be found. A negative size skips this
  // and reaches the body unchanged, to be judged there.
  if (bytes >= 0 && bytes < 8192) bytes = 8192;
  // For a negative size one zeroed byte is still allocated, so buf is a valid empty string.
  int32_t alloc = bytes > 0 ? bytes : 0;
  // The extra byte is not included in the size given to the body, and it is zero from the start,
  // so the text stays terminated even if the body fills all of its bytes.
  char *buf = static_cast<char *>(std::calloc(size_t(alloc) + 1, 1));
  if (!buf) return SQL_ERROR;
  char state[6] = {0};
  // The sentinel still being there after the call means that the body did not run, for example
  // because the handle was refused. The caller's length and state are then left alone.
  int32_t len = kNoLength;
  SQLRETURN rc =
      run(reinterpret_cast<SQLCHAR *>(state), reinterpret_cast<SQLCHAR *>(buf), bytes, &len);
  if (succeeded(rc)) {
    uint16_t chars = 0;
    // The capacity is 0 for a null msg_w or a size of 0 or less, so nothing is written to the
    // application; the conversion then serves to count the characters.
    int r = utf8_to_wide_out(buf, msg_w, uint16_t(msg_w && max_chars > 0 ? max_chars : 0), &chars);
    // A conversion that did not go through whole becomes a warning, but not when msg_w is null, as
    // the caller then asked for no text. No diagnostic is recorded for it here.
    if (msg_w && r != 0) rc = SQL_SUCCESS_WITH_INFO;
    // A text longer than the work buffer reports its byte length.
    StoreLen16(len_out, len != kNoLength && len > alloc ? len : chars);
  } else if (rc == SQL_NO_DATA && len != kNoLength) {
    // The body ran but found no record: the application gets a length of 0 and an empty text in
    // place of what an earlier call may have left in its buffer.
    StoreLen16(len_out, 0);
    if (msg_w && max_chars > 0) msg_w[0] = 0;
  }
  // This does not depend on rc, so the state is also delivered with SQL_NO_DATA. The local array
  // starts out zeroed; if the body wrote nothing to it, the application receives an empty string.
  if (state_w && len != kNoLength) put_state_w(state, state_w);
  std::free(buf);
  return rc;
}

}  // namespace

// SQLError has no descriptor record, as its arguments offer no descriptor handle. The other two
// rows use all four slots of recs, so a further handle kind would need a larger array in
// FunctionImpl.
const FunctionImpl kDiagFunctions[] = {
    {SQL_API_SQLERROR, {&rec_ErrorEnv.d, &rec_ErrorDbc.d, &rec_ErrorStmt.d}, false},
    {SQL_API_SQLGETDIAGREC,
     {&rec_DiagRecEnv.d, &rec_DiagRecDbc.d, &rec_DiagRecStmt.d, &rec_DiagRecDesc.d},
     false},
    {SQL_API_SQLGETDIAGFIELD,
     {&rec_DiagFieldEnv.d, &rec_DiagFieldDbc.d, &rec_DiagFieldStmt.d, &rec_DiagFieldDesc.d},
     false},
};
const int kDiagFunctionCount = int(sizeof kDiagFunctions / sizeof kDiagFunctions[0]);

KOR_EXPORT SQLRETURN SQL_API SQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR *state,
                                      SQLINTEGER *native, SQLCHAR *msg, SQLSMALLINT max,
                                      SQLSMALLINT *len) {
  // The record wants a 32-bit length, so the body writes to a local, which is then clamped to 16
  // bits. Setting it to the sentinel first shows whether there is a length to store.
  int32_t len32 = kNoLength;
  SQLRETURN rc = run_error(false, env, dbc, stmt, state, native, msg, max, &len32);
  if (len32 != kNoLength) StoreLen16(len, len32);
  return rc;
}

KOR_EXPORT SQLRETURN SQL_API SQLErrorW(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLWCHAR *state,
                                       SQLINTEGER *native, SQLWCHAR *msg, SQLSMALLINT max,
                                       SQLSMALLINT *len) {
  // run_error would give the same answer for three null handles; testing first spares the
  // allocation of the work buffer.
  if (!env && !dbc && !stmt) return SQL_INVALID_HANDLE;
  // The lambda binds the handles and native, so wide_message need not know which call it serves.
  // It replaces just the state, message, size and length; the native error goes straight to the
  // application's variable.
  return wide_message(state, msg, max, len,
                      [&](SQLCHAR *st, SQLCHAR *buf, int32_t bytes, int32_t *l) {
                        return run_error(true, env, dbc, stmt, st, native, buf, bytes, l);
                      });
}

KOR_EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec,
                                           SQLCHAR *state, SQLINTEGER *native, SQLCHAR *msg,
                                           SQLSMALLINT buflen, SQLSMALLINT *len) {
  int32_t len32 = kNoLength;
  SQLRETURN rc = run_diag_rec(false, type, h, rec, state, native, msg, buflen, &len32);
  // If the handle type was unknown or the body did not run, the caller's length keeps its old
  // value.
  if (len32 != kNoLength) StoreLen16(len, len32);
  return rc;
}

KOR_EXPORT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec,
                                            SQLWCHAR *state, SQLINTEGER *native, SQLWCHAR *msg,
                                            SQLSMALLINT buflen, SQLSMALLINT *len) {
  // The four handle types are the consecutive values 1 to 4, so this range admits exactly the
  // cases of run_diag_rec, and an unknown type is refused before memory is taken.
  if (type < SQL_HANDLE_ENV || type > SQL_HANDLE_DESC) return SQL_INVALID_HANDLE;
  return wide_message(state, msg, buflen, len,
                      [&](SQLCHAR *st, SQLCHAR *buf, int32_t bytes, int32_t *l) {
                        return run_diag_rec(true, type, h, rec, st, native, buf, bytes, l);
                      });
}

KOR_EXPORT SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec,
                                             SQLSMALLINT id, SQLPOINTER info, SQLSMALLINT buflen,
                                             SQLSMALLINT *len) {
  int32_t len32 = kNoLength;
  // buflen is widened to 32 bits on the way, so a negative size stays negative and reaches the
  // body as such.
  SQLRETURN rc = run_diag_field(false, type, h, rec, id, info, buflen, &len32);
  if (len32 != kNoLength) StoreLen16(len, len32);
  return rc;
}

KOR_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec,
                                              SQLSMALLINT id, SQLPOINTER info, SQLSMALLINT buflen,
                                              SQLSMALLINT *len) {
  int32_t len32 = kNoLength;
  // This call does not go through wide_message: info may point to a number, which a text
  // conversion would spoil. The application's buffer and size go directly to the body, and an
  // unknown type is refused by run_diag_field itself.
  SQLRETURN rc = run_diag_field(true, type, h, rec, id, info, buflen, &len32);
  if (len32 != kNoLength) StoreLen16(len, len32);
  return rc;
}
