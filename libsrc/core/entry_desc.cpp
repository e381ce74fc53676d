// Entry points of the descriptor calls and of the column descriptions.
#include "core/api_colattr.h"
#include "core/api_desc.h"
#include "core/entry.h"

namespace {

// Four records share this format and argument list: six conversions, then the 'A' or 'W' mark,
// which is not printed. ColAttribute and ColAttributes take the same arguments but run different
// bodies, so a change to the list has to suit both API_ColAttribute and API_ColAttributes.
#define COLATTR_FMT "icol=%u fDescType=%u rgbDesc=%08lX cbDescMax=%u pcbDesc=%08lX pfDesc=%08lX"
#define COLATTR_ARGS \
  SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, SQLLEN *, char
KOR_REC(rec_ColAttribute, "ColAttribute", COLATTR_FMT, 1, 1, HK_STMT, &API_ColAttribute, Stmt,
        COLATTR_ARGS);
KOR_REC(rec_ColAttributeW, "ColAttributeW", COLATTR_FMT, 1, 1, HK_STMT, &API_ColAttribute, Stmt,
        COLATTR_ARGS);
KOR_REC(rec_ColAttributes, "ColAttributes", COLATTR_FMT, 1, 1, HK_STMT, &API_ColAttributes, Stmt,
        COLATTR_ARGS);
KOR_REC(rec_ColAttributesW, "ColAttributesW", COLATTR_FMT, 1, 1, HK_STMT, &API_ColAttributes, Stmt,
        COLATTR_ARGS);
// The source descriptor is the object the call runs on. The target is an ordinary argument, which
// reaches the body as a handle and not as a Descr, and it is the one value the format prints.
KOR_REC(rec_CopyDesc, "CopyDesc", "TargetDescHandle=%lX", 0, 1, HK_DESC, &API_CopyDesc, Descr,
        SQLHDESC);
// The eight conversions follow the order of DESCRIBECOL_ARGS. The name is an untyped pointer there
// because the same body writes it for both the narrow and the wide form; the closing char says
// which one.
#define DESCRIBECOL_FMT                                                                            \
  "icol=%u szColName=%lX cbColNameMax=%d pcbColName=%lX pfSqlType=%lX pcbColDef=%lX pibScale=%lX " \
  "pfNullable=%lX"
#define DESCRIBECOL_ARGS                                                                         \
  SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, SQLSMALLINT *, SQLULEN *, SQLSMALLINT *, \
      SQLSMALLINT *, char
KOR_REC(rec_DescribeCol, "DescribeCol", DESCRIBECOL_FMT, 1, 1, HK_STMT, &API_DescribeCol, Stmt,
        DESCRIBECOL_ARGS);
KOR_REC(rec_DescribeColW, "DescribeColW", DESCRIBECOL_FMT, 1, 1, HK_STMT, &API_DescribeCol, Stmt,
        DESCRIBECOL_ARGS);
// The line break inside the format splits the record and field numbers from the buffer arguments.
// The buffer length and the returned length are 32 bits wide here, while GetDescRec below uses 16
// bits for them.
#define GETDESCFIELD_FMT \
  "RecNumber=%d FieldIdentifier=%d\nValuePtr=%lX BufferLength=%d StringLengthPtr=%lX"
#define GETDESCFIELD_ARGS SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER *, char
KOR_REC(rec_GetDescField, "GetDescField", GETDESCFIELD_FMT, 0, 1, HK_DESC, &API_GetDescField, Descr,
        GETDESCFIELD_ARGS);
KOR_REC(rec_GetDescFieldW, "GetDescFieldW", GETDESCFIELD_FMT, 0, 1, HK_DESC, &API_GetDescField,
        Descr, GETDESCFIELD_ARGS);
// Ten conversions for ten arguments, with the form mark left out. Six of the arguments are
// SQLSMALLINT pointers, so two of them swapped would still compile; the order of names in this
// format is the one to check against: string length, type, subtype, then after the length
// precision, scale and nullable.
#define GETDESCREC_FMT                                                                      \
  "RecNumber=%d\nName=%lX BufferLength=%d StringLengthPtr=%lX\nTypePtr=%lX SubTypePtr=%lX " \
  "LengthPtr=%lX\nPrecisionPtr=%lX ScalePtr=%lX NullablePtr=%lX"
#define GETDESCREC_ARGS                                                                        \
  SQLSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, SQLSMALLINT *, SQLSMALLINT *, SQLLEN *, \
      SQLSMALLINT *, SQLSMALLINT *, SQLSMALLINT *, char
KOR_REC(rec_GetDescRec, "GetDescRec", GETDESCREC_FMT, 0, 1, HK_DESC, &API_GetDescRec, Descr,
        GETDESCREC_ARGS);
KOR_REC(rec_GetDescRecW, "GetDescRecW", GETDESCREC_FMT, 0, 1, HK_DESC, &API_GetDescRec, Descr,
        GETDESCREC_ARGS);
// The value is a bare pointer, since a descriptor field may be a number, an address or text, and
// the body can tell which from the field identifier. That is also why the record takes a form mark
// and no conversion is done in the entry points.
#define SETDESCFIELD_FMT "RecNumber=%d FieldIdentifier=%d\nValuePtr=%lX StringLength=%d"
#define SETDESCFIELD_ARGS SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, char
KOR_REC(rec_SetDescField, "SetDescField", SETDESCFIELD_FMT, 0, 1, HK_DESC, &API_SetDescField, Descr,
        SETDESCFIELD_ARGS);
KOR_REC(rec_SetDescFieldW, "SetDescFieldW", SETDESCFIELD_FMT, 0, 1, HK_DESC, &API_SetDescField,
        Descr, SETDESCFIELD_ARGS);
// This call has no text argument, so it needs no form mark and no wide record. The nine
// conversions match the nine types that follow the object type; the length is a SQLLEN between
// SQLSMALLINT neighbours.
KOR_REC(rec_SetDescRec, "SetDescRec",
        "RecNumber=%d\nType=%d SubType=%d Length=%d Precision=%d Scale=%d\nDataPtr=%lX "
        "StringLengthPtr=%lX IndicatorPtr=%lX",
        0, 1, HK_DESC, &API_SetDescRec, Descr, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLLEN,
        SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN *, SQLLEN *);

}  // namespace

// The narrow records answer for the wide forms too, as these share the identifier. The first row
// lists both column attribute records, so one of them having a body is enough for the function to
// be reported.
const FunctionImpl kDescFunctions[] = {
    // SQLColAttribute is reported under the identifier both forms share (6).
    {SQL_API_SQLCOLATTRIBUTE, {&rec_ColAttribute.d, &rec_ColAttributes.d}, false},
    {SQL_API_SQLCOPYDESC, {&rec_CopyDesc.d}, false},
    {SQL_API_SQLDESCRIBECOL, {&rec_DescribeCol.d}, false},
    {SQL_API_SQLGETDESCFIELD, {&rec_GetDescField.d}, false},
    {SQL_API_SQLGETDESCREC, {&rec_GetDescRec.d}, false},
    {SQL_API_SQLSETDESCFIELD, {&rec_SetDescField.d}, false},
    {SQL_API_SQLSETDESCREC, {&rec_SetDescRec.d}, false},
};
// Follows the table by itself; at present 7.
const int kDescFunctionCount = int(sizeof kDescFunctions / sizeof kDescFunctions[0]);

KOR_EXPORT SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field,
                                             SQLPOINTER chars, SQLSMALLINT buflen, SQLSMALLINT *len,
                                             SQLLEN *num) {
  // The two outputs are separate: chars, buflen and len serve attributes that are text, num those
  // that are numbers. Passing them all on leaves the choice to the body, which knows the
  // attribute.
  return CallODBC(rec_ColAttribute, stmt, col, field, chars, buflen, len, num, 'A');
}
KOR_EXPORT SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field,
                                              SQLPOINTER chars, SQLSMALLINT buflen,
                                              SQLSMALLINT *len, SQLLEN *num) {
  // buflen goes through as the application gave it, neither scaled nor converted, so its unit for
  // the wide form is settled in the body.
  return CallODBC(rec_ColAttributeW, stmt, col, field, chars, buflen, len, num, 'W');
}
// Present in both libraries but exported by neither: the driver manager maps
// SQLColAttributes onto SQLColAttribute.
extern "C" SQLRETURN SQL_API SQLColAttributes(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field,
                                              SQLPOINTER chars, SQLSMALLINT buflen,
                                              SQLSMALLINT *len, SQLLEN *num) {
  // Runs through its own record and API_ColAttributes, not through SQLColAttribute, so the two
  // bodies can treat the field identifiers differently. In ODBC 2 some of them have other values
  // or meanings than in ODBC 3.
  return CallODBC(rec_ColAttributes, stmt, col, field, chars, buflen, len, num, 'A');
}
extern "C" SQLRETURN SQL_API SQLColAttributesW(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field,
                                               SQLPOINTER chars, SQLSMALLINT buflen,
                                               SQLSMALLINT *len, SQLLEN *num) {
  // Same body as the narrow form above, with the wide record and mark.
  return CallODBC(rec_ColAttributesW, stmt, col, field, chars, buflen, len, num, 'W');
}

KOR_EXPORT SQLRETURN SQL_API SQLCopyDesc(SQLHDESC source, SQLHDESC target) {
  // The order matters: the first handle is the one CallODBC works on, as rec_CopyDesc is a record
  // for descriptor handles, and the second is just passed along.
  return CallODBC(rec_CopyDesc, source, target);
}

KOR_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT col, SQLCHAR *name,
                                            SQLSMALLINT max, SQLSMALLINT *len, SQLSMALLINT *type,
                                            SQLULEN *size, SQLSMALLINT *scale,
                                            SQLSMALLINT *nullable) {
  // The column name is the one text among the results; type, size, scale and nullable are plain
  // numbers and do not depend on the form mark.
  return CallODBC(rec_DescribeCol, stmt, col, name, max, len, type, size, scale, nullable, 'A');
}
KOR_EXPORT SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT col, SQLWCHAR *name,
                                             SQLSMALLINT max, SQLSMALLINT *len, SQLSMALLINT *type,
                                             SQLULEN *size, SQLSMALLINT *scale,
                                             SQLSMALLINT *nullable) {
  // The body writes UTF-16 and counts characters, so that a length asked
  // for without a buffer is the one the name needs.
  return CallODBC(rec_DescribeColW, stmt, col, name, max, len, type, size, scale, nullable, 'W');
}

KOR_EXPORT SQLRETURN SQL_API SQLGetDescField(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT field,
                                             SQLPOINTER value, SQLINTEGER buflen, SQLINTEGER *len) {
  // What is written through value depends on the field, so the pointer is not interpreted here.
  return CallODBC(rec_GetDescField, desc, rec, field, value, buflen, len, 'A');
}
KOR_EXPORT SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT field,
                                              SQLPOINTER value, SQLINTEGER buflen,
                                              SQLINTEGER *len) {
  // There is no WideOut step here, as the body is told the form by 'W' and fills the application's
  // buffer directly.
  return CallODBC(rec_GetDescFieldW, desc, rec, field, value, buflen, len, 'W');
}

KOR_EXPORT SQLRETURN SQL_API SQLGetDescRec(SQLHDESC desc, SQLSMALLINT rec, SQLCHAR *name,
                                           SQLSMALLINT buflen, SQLSMALLINT *len, SQLSMALLINT *type,
                                           SQLSMALLINT *subtype, SQLLEN *length,
                                           SQLSMALLINT *precision, SQLSMALLINT *scale,
                                           SQLSMALLINT *nullable) {
  // The name is turned into an untyped pointer to fit the record, which both forms share; from
  // here on just the 'A' says that it points to narrow characters.
  return CallODBC(rec_GetDescRec, desc, rec, static_cast<SQLPOINTER>(name), buflen, len, type,
                  subtype, length, precision, scale, nullable, 'A');
}
KOR_EXPORT SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC desc, SQLSMALLINT rec, SQLWCHAR *name,
                                            SQLSMALLINT buflen, SQLSMALLINT *len, SQLSMALLINT *type,
                                            SQLSMALLINT *subtype, SQLLEN *length,
                                            SQLSMALLINT *precision, SQLSMALLINT *scale,
                                            SQLSMALLINT *nullable) {
  // Here the same untyped pointer leads to SQLWCHAR units. The mark and the pointer type must
  // agree: 'A' with this buffer would have the body treat it as narrow text.
  return CallODBC(rec_GetDescRecW, desc, rec, static_cast<SQLPOINTER>(name), buflen, len, type,
                  subtype, length, precision, scale, nullable, 'W');
}

KOR_EXPORT SQLRETURN SQL_API SQLSetDescField(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT field,
                                             SQLPOINTER value, SQLINTEGER len) {
  // For a number the value is carried in the pointer itself, as ODBC lays down for integer fields,
  // so the pointer must not be read through before the field is known.
  return CallODBC(rec_SetDescField, desc, rec, field, value, len, 'A');
}
KOR_EXPORT SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT field,
                                              SQLPOINTER value, SQLINTEGER len) {
  // A wide text is handed over as it is, without a WideIn copy, because it cannot be told here
  // whether value is text at all.
  return CallODBC(rec_SetDescFieldW, desc, rec, field, value, len, 'W');
}

KOR_EXPORT SQLRETURN SQL_API SQLSetDescRec(SQLHDESC desc, SQLSMALLINT rec, SQLSMALLINT type,
                                           SQLSMALLINT subtype, SQLLEN length,
                                           SQLSMALLINT precision, SQLSMALLINT scale,
                                           SQLPOINTER data, SQLLEN *strlen, SQLLEN *ind) {
  // The data, length and indicator pointers are deferred buffers in ODBC: the application keeps
  // them valid for later fetches or executions, not just for this call. The parameter named strlen
  // hides the C library function inside this function.
  return CallODBC(rec_SetDescRec, desc, rec, type, subtype, length, precision, scale, data, strlen,
                  ind);
}
