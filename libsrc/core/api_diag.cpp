// SQLError, SQLGetDiagRec and SQLGetDiagField bodies.
#include <cstring>

#include "core/api_handles.h"
#include "core/errors.h"
#include "dataxchg/rowcount.h"
#include "util/coldesc.h"
#include "util/utf.h"

namespace {

// Picks the message list by a fixed precedence: statement, connection, environment, then
// descriptor. Callers pass one object and null for the rest, so the order matters only if that
// rule is broken; with four nulls the result is null.
ErrMsg *list_of(Envr *e, Conn *c, Stmt *s, Descr *d) {
  if (s) return s->msgs;
  if (c) return c->msgs;
  if (e) return e->msgs;
  return d ? d->msgs : nullptr;
}

// Body shared by the three SQLError entry points. It has no descriptor parameter, and it reads
// with ERRREC_POP, so no record number is passed or stored, unlike diag_rec_body.
SQLRETURN error_body(Envr *e, Conn *c, Stmt *s, SQLCHAR *state, SQLINTEGER *native, SQLCHAR *msg,
                     int32_t max, int32_t *len) {
  // One of s, c and e must be non-null here, because the last choice dereferences e without a
  // test.
  if (max < 0) {
    // Nothing is taken; the length error is what the next call reads.
    int32_t *word = s ? &s->error : c ? &c->error : &e->error;
    *word = E_INVALID_LENGTH;
    return SQL_ERROR;
  }
  return GetErrorRecord(e, c, s, nullptr, reinterpret_cast<char *>(state), native,
                        reinterpret_cast<char *>(msg), max, len, ERRREC_POP);
}

SQLRETURN diag_rec_body(Envr *e, Conn *c, Stmt *s, Descr *d, int16_t *rec_no, SQLSMALLINT rec,
                        SQLCHAR *state, SQLINTEGER *native, SQLCHAR *msg, int32_t buflen,
                        int32_t *len) {
  // The count is compared before the buffer length. With two records, asking for record 3 with a
  // negative length gives SQL_NO_DATA, not the length error.
  if (DiagRecCount(list_of(e, c, s, d)) < rec) {
    // The outputs are filled even though there is no record, so a caller that ignores the return
    // code reads state 00000 and an empty text. Six bytes cover the five digits and the
    // terminator.
    if (state) std::memcpy(state, "00000", 6);
    if (native) *native = 0;
    // buflen has not been checked for a negative value yet at this point, so the test must be for
    // more than 0.
    if (msg && buflen > 0) msg[0] = '\0';
    if (len) *len = 0;
    return SQL_NO_DATA;
  }
  if (buflen < 0) {
    int32_t *word = s ? &s->error : c ? &c->error : e ? &e->error : &d->error;
    *word = E_INVALID_LENGTH;
    return SQL_ERROR;
  }
  *rec_no = rec;
  // The record number is not among the arguments. It has just been stored through rec_no in the
  // handle's own DiagRecNo, so that store has to stay ahead of this call.
  return GetErrorRecord(e, c, s, d, reinterpret_cast<char *>(state), native,
                        reinterpret_cast<char *>(msg), buflen, len, ERRREC_RECORD);
}

// Writes a string field: narrow as it stands, wide as UTF-16 into buflen / 2
// characters; *len counts bytes in both forms.
void diag_put_string(const char *text, SQLPOINTER info, int32_t buflen, int32_t *len, char marker) {
  // A negative length counts as no room here, so a string field never raises the length error that
  // diag_rec_body gives.
  if (buflen < 0) buflen = 0;
  if (marker == 'W') {
    // An odd last byte is dropped: 511 bytes give 255 characters. The cap is needed because the
    // writer takes a 16-bit size; 131072 bytes would make 65536 units, which the cast would turn
    // into 0.
    int32_t units = buflen / 2;
    if (units > 0xFFFF) units = 0xFFFF;
    uint16_t out = 0;
    utf8_to_wide_out(text, static_cast<SQLWCHAR *>(info), uint16_t(units), &out);
    // The writer counts characters and the caller expects bytes, so "ISO 9075" with its 8
    // characters is reported as 16.
    if (len) *len = int32_t(out) * 2;
  } else {
    int32_t size = buflen > 0xFFFF ? 0xFFFF : buflen;
    uint16_t out = 0;
    str_copy_out_len(text, static_cast<char *>(info), uint16_t(size), &out);
    if (len) *len = out;
  }
}

// The kind of object whose diagnostics are read.
enum DiagOwner : int { kDiagEnv = 1, kDiagConn = 2, kDiagStmt = 3, kDiagDesc = 4 };

// The cast trusts kind to name the real type of obj. An environment has no single connection
// behind it and gives null, which the caller must handle.
Conn *conn_behind(int kind, void *obj) {
  switch (kind) {
    case kDiagConn: return static_cast<Conn *>(obj);
    case kDiagStmt: return static_cast<Stmt *>(obj)->conn;
    case kDiagDesc: return DescrConn(static_cast<Descr *>(obj));
    default: return nullptr;
  }
}

// kind: a DiagOwner.
SQLRETURN diag_get_field(int kind, void *obj, SQLSMALLINT rec, SQLSMALLINT id, SQLPOINTER info,
                         int32_t buflen, int32_t *len, char marker) {
  // Both tests come before the casts below. Once they pass, exactly one of e, c, s and d is
  // non-null, which is why the last choice for rec_no can use d unchecked.
  if (!obj || kind < kDiagEnv || kind > kDiagDesc) return SQL_INVALID_HANDLE;
  Envr *e = kind == kDiagEnv ? static_cast<Envr *>(obj) : nullptr;
  Conn *c = kind == kDiagConn ? static_cast<Conn *>(obj) : nullptr;
  Stmt *s = kind == kDiagStmt ? static_cast<Stmt *>(obj) : nullptr;
  Descr *d = kind == kDiagDesc ? static_cast<Descr *>(obj) : nullptr;
  int16_t *rec_no = e ? &e->DiagRecNo : c ? &c->DiagRecNo : s ? &s->DiagRecNo : &d->DiagRecNo;
  const int count = DiagRecCount(list_of(e, c, s, d));
  if (rec > count) return SQL_NO_DATA;

  // Record 0 stands for the header fields, which describe the whole call and not one message. They
  // are answered without touching DiagRecNo or reading a record.
  if (rec == 0) {
    switch (id) {
      // The driver manager supplies the return code field itself, so nothing is written to info.
      case SQL_DIAG_RETURNCODE: return SQL_SUCCESS;
      case SQL_DIAG_NUMBER:
        if (info) *static_cast<SQLINTEGER *>(info) = count;
        return SQL_SUCCESS;
      case SQL_DIAG_ROW_COUNT:
      // Both row count fields get the same number from StmtGetRowCount, and only a statement has
      // one. Without an info pointer the count is not requested, so such a call cannot fail on it.
      case SQL_DIAG_CURSOR_ROW_COUNT: {
        if (!s) return SQL_ERROR;
        if (!info) return SQL_SUCCESS;
        SQLLEN rows = 0;
        int32_t rc = StmtGetRowCount(s, &rows);
        if (rc != 0) {
          s->error = rc;
          return SQL_ERROR;
        }
        *static_cast<SQLLEN *>(info) = rows;
        return SQL_SUCCESS;
      }
      case SQL_DIAG_DYNAMIC_FUNCTION:
        if (!s) return SQL_ERROR;
        diag_put_string(s->is_select ? "SELECT CURSOR" : "", info, buflen, len, marker);
        return SQL_SUCCESS;
      // Goes in step with the text field above: SQL_DIAG_SELECT_CURSOR pairs with "SELECT CURSOR",
      // and 0 with the empty text for other statements.
      case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
        if (!s) return SQL_ERROR;
        if (info) *static_cast<SQLINTEGER *>(info) = s->is_select ? SQL_DIAG_SELECT_CURSOR : 0;
        return SQL_SUCCESS;
      default: return SQL_ERROR;
    }
  }

  if (rec < 0) rec = 1;  // negative numbers read the first record
  *rec_no = rec;
  char work[511];
  char state[6] = "";
  int32_t native = 0, textlen = 0;
  SQLRETURN grc = GetErrorRecord(e, c, s, d, state, &native, work, int32_t(sizeof work), &textlen,
                                 ERRREC_RECORD);
  // A negative record number passes the count check even when the list is empty, and is then read
  // as record 1. With no such record the state field answers 00000, the native code stays 0, and
  // the message and origin fields answer SQL_NO_DATA.
  const bool none = grc == SQL_NO_DATA;
  switch (id) {
    case SQL_DIAG_SQLSTATE:
      diag_put_string(none ? "00000" : state, info, buflen, len, marker);
      return SQL_SUCCESS;
    case SQL_DIAG_NATIVE:
      if (info) *static_cast<SQLINTEGER *>(info) = native;
      return SQL_SUCCESS;
    case SQL_DIAG_MESSAGE_TEXT:
      if (none) return SQL_NO_DATA;
      diag_put_string(work, info, buflen, len, marker);
      return SQL_SUCCESS;
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
      if (none) return SQL_NO_DATA;
      // States of class IM belong to ODBC itself: IM001 gives "ODBC 3.0", while 01004 gives "ISO
      // 9075". The class and subclass origins share this one test.
      diag_put_string(std::strncmp(state, "IM", 2) == 0 ? "ODBC 3.0" : "ISO 9075", info, buflen,
                      len, marker);
      return SQL_SUCCESS;
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME: {
      // Both names are answered with the connection's data source name. An environment, or a
      // connection without a dsn, gives an empty string and still succeeds.
      Conn *cn = conn_behind(kind, obj);
      diag_put_string(cn && cn->dsn ? cn->dsn : "", info, buflen, len, marker);
      return SQL_SUCCESS;
    }
    case SQL_DIAG_ROW_NUMBER: {
      if (!s) return SQL_ERROR;
      // The record's own row, else the statement's answer for its records.
      const ErrMsg *m = ErrMsgNth(s->msgs, rec);
      // A row of 0 means not known at both levels. A record row of 0 with diag_row 7 answers 7; if
      // both are 0 the caller gets SQL_ROW_NUMBER_UNKNOWN.
      const SQLLEN row = m && m->row ? SQLLEN(m->row) : s->diag_row;
      if (info) *static_cast<SQLLEN *>(info) = row ? row : SQL_ROW_NUMBER_UNKNOWN;
      return SQL_SUCCESS;
    }
    case SQL_DIAG_COLUMN_NUMBER: {
      if (!s) return SQL_ERROR;
      // The record's own column; the statement's is that of the value the
      // driver refused, whose record is the error code's (no message).
      const ErrMsg *m = ErrMsgNth(s->msgs, rec);
      // Unlike the row, a record's column is final even when it is 0: with m->column 0 and
      // diag_column 3 the answer is SQL_COLUMN_NUMBER_UNKNOWN. The statement's column counts only
      // when there is no record.
      const int32_t column = m ? m->column : s->diag_column;
      if (info) *static_cast<SQLINTEGER *>(info) = column ? column : SQL_COLUMN_NUMBER_UNKNOWN;
      return SQL_SUCCESS;
    }
    // An unknown record field succeeds and leaves info untouched, whereas an unknown header field
    // is an error.
    default: return SQL_SUCCESS;
  }
}

}  // namespace

SQLRETURN API_ErrorEnv(Envr *e, SQLCHAR *state, SQLINTEGER *native, SQLCHAR *msg, int32_t max,
                       int32_t *len) {
  return error_body(e, nullptr, nullptr, state, native, msg, max, len);
}
SQLRETURN API_ErrorDbc(Conn *c, SQLCHAR *state, SQLINTEGER *native, SQLCHAR *msg, int32_t max,
                       int32_t *len) {
  return error_body(nullptr, c, nullptr, state, native, msg, max, len);
}
SQLRETURN API_ErrorStmt(Stmt *s, SQLCHAR *state, SQLINTEGER *native, SQLCHAR *msg, int32_t max,
                        int32_t *len) {
  return error_body(nullptr, nullptr, s, state, native, msg, max, len);
}

SQLRETURN API_GetDiagRecEnv(Envr *e, SQLSMALLINT rec, SQLCHAR *state, SQLINTEGER *native,
                            SQLCHAR *msg, int32_t buflen, int32_t *len) {
  return diag_rec_body(e, nullptr, nullptr, nullptr, &e->DiagRecNo, rec, state, native, msg, buflen,
                       len);
}
SQLRETURN API_GetDiagRecDbc(Conn *c, SQLSMALLINT rec, SQLCHAR *state, SQLINTEGER *native,
                            SQLCHAR *msg, int32_t buflen, int32_t *len) {
  return diag_rec_body(nullptr, c, nullptr, nullptr, &c->DiagRecNo, rec, state, native, msg, buflen,
                       len);
}
SQLRETURN API_GetDiagRecStmt(Stmt *s, SQLSMALLINT rec, SQLCHAR *state, SQLINTEGER *native,
                             SQLCHAR *msg, int32_t buflen, int32_t *len) {
  return diag_rec_body(nullptr, nullptr, s, nullptr, &s->DiagRecNo, rec, state, native, msg, buflen,
                       len);
}
SQLRETURN API_GetDiagRecDesc(Descr *d, SQLSMALLINT rec, SQLCHAR *state, SQLINTEGER *native,
                             SQLCHAR *msg, int32_t buflen, int32_t *len) {
  return diag_rec_body(nullptr, nullptr, nullptr, d, &d->DiagRecNo, rec, state, native, msg, buflen,
                       len);
}

// In these four wrappers the kind must match the handle's type, since the object travels as void *
// and is cast back by kind alone.
SQLRETURN API_GetDiagFieldEnv(Envr *e, SQLSMALLINT rec, SQLSMALLINT id, SQLPOINTER info,
                              int32_t buflen, int32_t *len, char marker) {
  return diag_get_field(kDiagEnv, e, rec, id, info, buflen, len, marker);
}
SQLRETURN API_GetDiagFieldDbc(Conn *c, SQLSMALLINT rec, SQLSMALLINT id, SQLPOINTER info,
                              int32_t buflen, int32_t *len, char marker) {
  return diag_get_field(kDiagConn, c, rec, id, info, buflen, len, marker);
}
SQLRETURN API_GetDiagFieldStmt(Stmt *s, SQLSMALLINT rec, SQLSMALLINT id, SQLPOINTER info,
                               int32_t buflen, int32_t *len, char marker) {
  return diag_get_field(kDiagStmt, s, rec, id, info, buflen, len, marker);
}
SQLRETURN API_GetDiagFieldDesc(Descr *d, SQLSMALLINT rec, SQLSMALLINT id, SQLPOINTER info,
                               int32_t buflen, int32_t *len, char marker) {
  return diag_get_field(kDiagDesc, d, rec, id, info, buflen, len, marker);
}
