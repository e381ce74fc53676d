// Column attributes and SQLDescribeCol. Answers come from the statement's
// result-column descriptions; column 0 is the bookmark column while the
// statement uses bookmarks.
#include "core/api_colattr.h"

#include <cstring>

#include "core/api_desc.h"
#include "core/api_typeinfo.h"
#include "core/errors.h"
#include "core/trace.h"
#include "dataxchg/stmtdx.h"
#include "util/colattr.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/utf.h"

namespace {

// Lets a refused check store its code in the statement and hand back SQL_ERROR in a single return.
SQLRETURN fail(Stmt *stmt, int32_t code) {
  stmt->error = code;
  return SQL_ERROR;
}

// Column 0 is the bookmark only while the statement has bookmarks switched on. Otherwise it takes
// the ordinary path, where col_desc refuses it.
bool bookmark_column(const Stmt *stmt, SQLUSMALLINT col) {
  return col == 0 && stmt->scs.use_bookmarks;
}

// The description of a column; column 0 without bookmarks is out of range.
const ColDesc *col_desc(Stmt *stmt, SQLUSMALLINT col) {
  // Column 0 is refused even while bookmarks are on, so a caller that serves the bookmark column
  // must test bookmark_column first. Callers turn a null result into SQL_ERROR without setting a
  // code of their own.
  if (col == 0) {
    stmt->error = E_BAD_COLUMN_NUMBER;
    return nullptr;
  }
  return StmtGetColDesc(stmt, col);
}

// A null or empty label falls back to the name. SQL_DESC_UNNAMED reads the first character of the
// result, so the name must not be null when there is no label.
const char *name_of(const ColDesc *d) { return d->label && *d->label ? d->label : d->name; }
// Turns an absent table, schema or catalog into a text of length 0, so the copy routines get no
// null source.
const char *text_or_empty(const char *t) { return t ? t : ""; }

// A text answer into the application's buffer: bytes for 'A'; UTF-16 for
// 'W' with lengths in bytes. Lengths are the full ones; a cut text is 01004.
SQLRETURN put_text(Stmt *stmt, const char *text, SQLPOINTER buf, SQLSMALLINT buflen,
                   SQLSMALLINT *len, char form) {
  // This must come before the casts to uint16_t below, where -1 would turn into room for 65535
  // bytes.
  if (buflen < 0) return fail(stmt, E_INVALID_LENGTH);
  uint16_t full = 0;
  int cut;
  if (form == 'W') {
    // Fewer than 2 bytes cannot hold even a wide terminator, so such a buffer is passed on as null
    // and nothing is written to it.
    SQLWCHAR *w = buflen >= 2 ? static_cast<SQLWCHAR *>(buf) : nullptr;
    // The buffer length is halved from bytes to UTF-16 units, and an odd last byte is ignored: 11
    // bytes give room for 5 units.
    cut = utf8_to_wide_out(text, w, uint16_t(buflen / 2), &full);
    // The copy saw a null destination, but the application did give a buffer. Marking the text as
    // cut makes the call report truncation instead of plain success.
    if (!w && buf && full > 0) cut = -1;
    // Converts units back to bytes within the range of SQLSMALLINT: 16383 units give 32766 bytes,
    // while 16384 would give 32768, so anything larger is reported as 32767.
    full = uint16_t(full > 16383 ? 32767 : full * 2);
  } else {
    char *b = buflen > 0 ? static_cast<char *>(buf) : nullptr;
    cut = str_copy_out_len(text, b, uint16_t(buflen), &full);
    if (!b && buf && full > 0) cut = -1;
  }
  // The byte form can still exceed SQLSMALLINT here: a full length of 40000 would turn negative in
  // the cast, so 32767 is reported.
  if (len) *len = SQLSMALLINT(full > 32767 ? 32767 : full);
  if (cut != 0) {
    stmt->error = E_TRUNCATED;
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

// The type name or literal prefix or suffix of a column, from the agent's
// attributes or the type table.
SQLRETURN put_type_text(Stmt *stmt, SQLUSMALLINT col, const ColDesc *d, int field, SQLPOINTER buf,
                        SQLSMALLINT buflen, SQLSMALLINT *len, char form) {
  char text[256];
  if (ColumnTypeText(stmt, col, d->sql_type, field, text, sizeof text) != SQL_SUCCESS) {
    // Keeps a code already in the statement, then tries the connection's, and uses E_GENERAL only
    // when neither has one, so SQL_ERROR is not returned without a code.
    if (!stmt->error) stmt->error = stmt->conn->error ? stmt->conn->error : E_GENERAL;
    return SQL_ERROR;
  }
  return put_text(stmt, text, buf, buflen, len, form);
}

// The numeric result pointer is optional; with a null one the call still succeeds.
SQLRETURN put_num(SQLLEN *num, SQLLEN v) {
  if (num) *num = v;
  return SQL_SUCCESS;
}

// The agent's extended attribute of a column (its own value, else the
// default of every column); false when the agent gave none.
bool extended(const Stmt *stmt, SQLUSMALLINT col, int field, SQLLEN *out) {
  // The lookup runs only when the connection supports extended descriptions and the statement
  // holds attributes. On false, out is left untouched, so the caller must use its own default.
  int32_t v = 0;
  if (!stmt->conn->cn_hasDescribeEx || !stmt->attrs ||
      !attr_find(stmt->attrs, int16_t(field), int16_t(col), &v, nullptr, nullptr))
    return false;
  *out = v;
  return true;
}

// The column's own name in its table: the definition's original name
// (empty for an expression); descriptions the driver makes up have only
// their name.
const char *base_name_of(const ColDesc *d) { return d->base_column ? d->base_column : name_of(d); }

// SQL_COLUMN_LENGTH: bytes transferred for the column's default C type.
SQLLEN transfer_length(const ColDesc *d) { return SQLLEN(coldesc_transfer_octets(d)); }

// Long text can be searched by LIKE only, binary types not at all, and types not listed, such as
// numbers and dates, by everything except LIKE.
SQLLEN searchable(int32_t t) {
  switch (t) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR: return SQL_SEARCHABLE;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR: return SQL_LIKE_ONLY;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return SQL_UNSEARCHABLE;
    default: return SQL_ALL_EXCEPT_LIKE;
  }
}

// The implementation row descriptor's view of a column for the ODBC 3
// fields that live there.
SQLLEN ird_verbose_type(int32_t t) {
  // Folds concise types into their verbose class, so SQL_TYPE_DATE becomes SQL_DATETIME. SQL_TIME
  // has to be listed because its value, 10, is also that of SQL_INTERVAL and would be read as an
  // interval if it passed through unchanged.
  switch (t) {
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP: return SQL_DATETIME;
    default: return t >= SQL_INTERVAL_YEAR && t <= SQL_INTERVAL_MINUTE_TO_SECOND ? SQL_INTERVAL : t;
  }
}

}  // namespace

// Shared body of both attribute calls. It knows the ODBC 2 field identifiers and those ODBC 3 ones
// that have the same value; API_ColAttribute translates the rest before calling. Text answers go
// through buf and len, numeric ones through num.
SQLRETURN StmtColAttribute(Stmt *stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER buf,
                           SQLSMALLINT buflen, SQLSMALLINT *len, SQLLEN *num, char form) {
  if (stmt->state != STMT_ACTIVE) return fail(stmt, E_SEQUENCE);
  if (buflen < 0) return fail(stmt, E_INVALID_LENGTH);
  // The count belongs to the whole result, so it is answered before the column number is looked at
  // and any number is accepted.
  if (field == SQL_COLUMN_COUNT) {
    if (!StmtDescribeCols(stmt)) return SQL_ERROR;
    return put_num(num, stmt->col_count);
  }
  const ColDesc *d = col_desc(stmt, col);
  if (!d) return SQL_ERROR;
  SQLLEN ext = 0;
  // For these fields a value from the agent wins. Without one, control falls through to the second
  // switch, which supplies the driver's default.
  switch (field) {
    case SQL_COLUMN_UPDATABLE:
    case SQL_COLUMN_AUTO_INCREMENT:
    case SQL_COLUMN_CASE_SENSITIVE:
    case SQL_COLUMN_SEARCHABLE:
    case SQL_DESC_ROWVER:
    case KOR_COLATTR_KEY_COLUMN:
      if (extended(stmt, col, field, &ext)) return put_num(num, ext);
      break;
    default: break;
  }
  switch (field) {
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_LABEL: return put_text(stmt, name_of(d), buf, buflen, len, form);
    case SQL_COLUMN_TABLE_NAME:
      return put_text(stmt, text_or_empty(d->table), buf, buflen, len, form);
    case SQL_COLUMN_OWNER_NAME:
      return put_text(stmt, text_or_empty(d->schema), buf, buflen, len, form);
    case SQL_COLUMN_QUALIFIER_NAME:
      return put_text(stmt, text_or_empty(d->catalog), buf, buflen, len, form);
    case SQL_COLUMN_TYPE_NAME:
      return put_type_text(stmt, col, d, SQL_COLUMN_TYPE_NAME, buf, buflen, len, form);
    case SQL_COLUMN_TYPE: return put_num(num, d->sql_type);
    case SQL_COLUMN_LENGTH: return put_num(num, transfer_length(d));
    case SQL_COLUMN_PRECISION: return put_num(num, SQLLEN(d->precision));
    case SQL_COLUMN_SCALE: return put_num(num, d->scale);
    case SQL_COLUMN_DISPLAY_SIZE: return put_num(num, SQLLEN(d->display_size));
    case SQL_COLUMN_NULLABLE: return put_num(num, d->flags & COLDESC_NULLABLE_MASK);
    case SQL_COLUMN_UNSIGNED: return put_num(num, coldesc_is_unsigned(d) ? SQL_TRUE : SQL_FALSE);
    case SQL_COLUMN_MONEY: return put_num(num, 0);
    case SQL_COLUMN_UPDATABLE: {
      // The flag bits hold the ODBC value plus one, so that 0 can mean nothing was recorded. A
      // stored 1 gives 0 (read only), 2 gives 1 (writable), and 0 gives
      // SQL_ATTR_READWRITE_UNKNOWN.
      uint32_t u = (d->flags & COLDESC_UPDATABLE_MASK) >> COLDESC_UPDATABLE_SHIFT;
      return put_num(num, u ? SQLLEN(u) - 1 : SQL_ATTR_READWRITE_UNKNOWN);
    }
    case SQL_COLUMN_AUTO_INCREMENT:
    case SQL_COLUMN_CASE_SENSITIVE: return put_num(num, 0);
    case SQL_COLUMN_SEARCHABLE: return put_num(num, searchable(d->sql_type));
    // An unknown field succeeds with 0 here. API_ColAttribute refuses such fields itself before
    // they get this far.
    default: return put_num(num, 0);  // driver fields and fields without a meaning here
  }
}

SQLRETURN API_ColAttributes(Stmt *stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER buf,
                            SQLSMALLINT buflen, SQLSMALLINT *len, SQLLEN *num, char form) {
  return StmtColAttribute(stmt, col, field, buf, buflen, len, num, form);
}

// Fields take one of three routes: translated to the ODBC 2 identifier, passed on unchanged, or
// worked out here from the column description. The bookmark column has no description, so its
// answers are constants.
SQLRETURN API_ColAttribute(Stmt *stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER buf,
                           SQLSMALLINT buflen, SQLSMALLINT *len, SQLLEN *num, char form) {
  // A statement that is not active skips this branch even for column 0, so the other one can
  // report the sequence error.
  if (stmt->state == STMT_ACTIVE && bookmark_column(stmt, col)) {
    switch (field) {
      case SQL_DESC_TYPE: return put_num(num, SQL_CHAR);
      case SQL_DESC_OCTET_LENGTH: return put_num(num, 8);
      case SQL_DESC_COUNT:
      case SQL_DESC_LENGTH:
      case SQL_DESC_PRECISION:
      case SQL_DESC_SCALE:
      case SQL_DESC_NULLABLE:
      case SQL_DESC_UNNAMED:
      case KOR_COLATTR_KEY_COLUMN:
      case SQL_DESC_CONCISE_TYPE:
      case SQL_DESC_DISPLAY_SIZE:
      case SQL_DESC_UNSIGNED:
      case SQL_DESC_FIXED_PREC_SCALE:
      case SQL_DESC_UPDATABLE:
      case SQL_DESC_AUTO_UNIQUE_VALUE:
      case SQL_DESC_CASE_SENSITIVE:
      case SQL_DESC_SEARCHABLE:
      case SQL_DESC_NUM_PREC_RADIX:
      case SQL_DESC_ROWVER: return put_num(num, 0);
      case SQL_DESC_NAME:
      case SQL_DESC_TYPE_NAME:
      case SQL_DESC_TABLE_NAME:
      case SQL_DESC_SCHEMA_NAME:
      case SQL_DESC_CATALOG_NAME:
      case SQL_DESC_LABEL:
      case SQL_DESC_BASE_COLUMN_NAME:
      case SQL_DESC_BASE_TABLE_NAME:
      case SQL_DESC_LITERAL_PREFIX:
      case SQL_DESC_LITERAL_SUFFIX:
      case SQL_DESC_LOCAL_TYPE_NAME:
        if (buflen < 0) return fail(stmt, E_INVALID_LENGTH);
        // Only the terminator is written, and only if it fits: two bytes for the wide form, one
        // for the other.
        if (buf && form == 'W' && buflen >= 2) *static_cast<SQLWCHAR *>(buf) = 0;
        if (buf && form != 'W' && buflen >= 1) *static_cast<char *>(buf) = 0;
        if (len) *len = 0;
        return SQL_SUCCESS;
      default: break;
    }
  } else {
    // Count, name and nullable have different numbers in ODBC 2 and ODBC 3, so both forms are
    // mapped to the one the shared body tests for.
    switch (field) {
      case SQL_COLUMN_COUNT:
      case SQL_DESC_COUNT:
        return StmtColAttribute(stmt, col, SQL_COLUMN_COUNT, buf, buflen, len, num, form);
      case SQL_COLUMN_NAME:
      case SQL_DESC_NAME:
        return StmtColAttribute(stmt, col, SQL_COLUMN_NAME, buf, buflen, len, num, form);
      case SQL_COLUMN_NULLABLE:
      case SQL_DESC_NULLABLE:
        return StmtColAttribute(stmt, col, SQL_COLUMN_NULLABLE, buf, buflen, len, num, form);
      // SQL_COLUMN_LENGTH is not the same field as SQL_DESC_LENGTH: the first gives transferred
      // bytes, the second, handled further down, the description's precision.
      case SQL_DESC_CONCISE_TYPE:
      case SQL_COLUMN_LENGTH:
      case SQL_COLUMN_PRECISION:
      case SQL_COLUMN_SCALE:
      case SQL_DESC_DISPLAY_SIZE:
      case SQL_DESC_UNSIGNED:
      case SQL_DESC_FIXED_PREC_SCALE:
      case SQL_DESC_UPDATABLE:
      case SQL_DESC_AUTO_UNIQUE_VALUE:
      case SQL_DESC_CASE_SENSITIVE:
      case SQL_DESC_SEARCHABLE:
      case SQL_DESC_TYPE_NAME:
      case SQL_DESC_TABLE_NAME:
      case SQL_DESC_SCHEMA_NAME:
      case SQL_DESC_CATALOG_NAME:
      case SQL_DESC_LABEL:
      case SQL_DESC_ROWVER:
      case KOR_COLATTR_KEY_COLUMN:
        return StmtColAttribute(stmt, col, field, buf, buflen, len, num, form);
      case SQL_DESC_TYPE:
      case SQL_DESC_PRECISION:
      case SQL_DESC_SCALE:
      case SQL_DESC_UNNAMED:
      case SQL_DESC_LENGTH:
      case SQL_DESC_OCTET_LENGTH:
      case SQL_DESC_NUM_PREC_RADIX:
      case SQL_DESC_BASE_COLUMN_NAME:
      case SQL_DESC_BASE_TABLE_NAME:
      case SQL_DESC_LITERAL_PREFIX:
      case SQL_DESC_LITERAL_SUFFIX:
      case SQL_DESC_LOCAL_TYPE_NAME: {
        // These fields bypass StmtColAttribute, so its state and length checks are repeated here.
        if (stmt->state != STMT_ACTIVE) return fail(stmt, E_SEQUENCE);
        if (buflen < 0) return fail(stmt, E_INVALID_LENGTH);
        const ColDesc *d = col_desc(stmt, col);
        if (!d) return SQL_ERROR;
        switch (field) {
          case SQL_DESC_TYPE: return put_num(num, ird_verbose_type(d->sql_type));
          case SQL_DESC_PRECISION: return put_num(num, SQLLEN(DescTypePrecision(d->sql_type, d)));
          case SQL_DESC_SCALE: return put_num(num, d->scale);
          case SQL_DESC_UNNAMED: return put_num(num, *name_of(d) ? SQL_NAMED : SQL_UNNAMED);
          case SQL_DESC_LENGTH: return put_num(num, SQLLEN(d->precision));
          case SQL_DESC_OCTET_LENGTH: return put_num(num, SQLLEN(coldesc_octet_length(d)));
          case SQL_DESC_NUM_PREC_RADIX: return put_num(num, DescTypeRadix(d->sql_type));
          case SQL_DESC_BASE_COLUMN_NAME:
            // With neither a buffer nor a length pointer there is nowhere to put a text, so the
            // call succeeds without producing one.
            return buf || len ? put_text(stmt, base_name_of(d), buf, buflen, len, form)
                              : SQL_SUCCESS;
          case SQL_DESC_BASE_TABLE_NAME:
            return buf || len ? put_text(stmt, text_or_empty(d->table), buf, buflen, len, form)
                              : SQL_SUCCESS;
          case SQL_DESC_LITERAL_PREFIX:
          case SQL_DESC_LITERAL_SUFFIX:
            return buf || len ? put_type_text(stmt, col, d, field, buf, buflen, len, form)
                              : SQL_SUCCESS;
          default:  // local type name
            return buf || len ? put_text(stmt, "", buf, buflen, len, form) : SQL_SUCCESS;
        }
      }
      default: break;
    }
  }
  // Both switches end up here for a field they do not list.
  if (TraceLevel) TraceLog("SQLColAttribute - unknown field identifier\n");
  return fail(stmt, E_BAD_DESC_TYPE);
}

// Each output pointer except the statement may be null. Unlike put_text, max counts characters in
// the wide form: 10 means 10 UTF-16 units here, but 5 there.
SQLRETURN API_DescribeCol(Stmt *stmt, SQLUSMALLINT col, SQLPOINTER name, SQLSMALLINT max,
                          SQLSMALLINT *len, SQLSMALLINT *type, SQLULEN *size, SQLSMALLINT *scale,
                          SQLSMALLINT *nullable, char form) {
  if (max < 0) return fail(stmt, E_INVALID_LENGTH);
  const char *text;
  if (bookmark_column(stmt, col)) {
    if (type) *type = SQL_CHAR;
    // Matches the octet length that API_ColAttribute gives for the bookmark column.
    if (size) *size = 8;
    if (scale) *scale = 0;
    if (nullable) *nullable = SQL_NO_NULLS;
    text = "BOOKMARK";
  } else {
    const ColDesc *d = col_desc(stmt, col);
    if (!d) return SQL_ERROR;
    if (type) *type = SQLSMALLINT(d->sql_type);
    if (size) *size = SQLULEN(d->precision);
    if (scale) *scale = d->scale;
    if (nullable) *nullable = SQLSMALLINT(d->flags & COLDESC_NULLABLE_MASK);
    text = name_of(d);
  }
  // Lengths count what the buffer holds: bytes, or UTF-16 characters.
  uint16_t full = 0;
  int cut;
  if (form == 'W') {
    cut = utf8_to_wide_out(text, max > 0 ? static_cast<SQLWCHAR *>(name) : nullptr, uint16_t(max),
                           &full);
  } else {
    cut =
        str_copy_out_len(text, max > 0 ? static_cast<char *>(name) : nullptr, uint16_t(max), &full);
  }
  // A buffer of size 0 was passed to the copy as null, so a text that is not empty has to be
  // marked as cut here.
  if (name && max == 0 && full > 0) cut = -1;
  if (len) *len = SQLSMALLINT(full > 32767 ? 32767 : full);
  if (cut != 0) {
    stmt->error = E_TRUNCATED;
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}
