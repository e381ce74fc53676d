// Entry points of the statement calls: preparation and execution, results
// and fetching, parameters, statement attributes and options, catalog calls.
#include "core/api_catalog.h"
#include "core/api_descparam.h"
#include "core/api_stmt.h"
#include "core/api_stmtattr.h"
#include "core/api_typeinfo.h"
#include "core/entry.h"
#include "dataxchg/bindings.h"
#include "dataxchg/dataatexec.h"
#include "dataxchg/fetch.h"
#include "dataxchg/setpos.h"

namespace {

// The kind is HK_STMT in every record here, so each API_ function gets a Stmt first and then the
// listed types, in the order of the argument text. Where a call has a W twin, the twin has a
// record of its own that carries its own name, but both point at the same API_ function.
KOR_REC(rec_BindCol, "BindCol", "icol=%u fCType=%d rgbValue=%lX cbValueMax=%ld pcbValue=%lX", 0, 1,
        HK_STMT, &API_BindCol, Stmt, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN *);
// Nine conversions in the text stand against nine types after Stmt. Three of those types in a row
// are SQLSMALLINT, so the compiler does not notice if two of them change places; the order has to
// be kept by hand here and in SQLBindParameter.
KOR_REC(rec_BindParameter, "BindParameter",
        "ipar=%u fParamType=%d fCType=%d fSqlType=%d cbColDef=%lu ibScale=%d rgbValue=%lX "
        "cbValueMax=%lu pcbValue=%lX",
        0, 1, HK_STMT, &API_BindParameter, Stmt, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT,
        SQLSMALLINT, SQLULEN, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN *);
KOR_REC(rec_BulkOperations, "BulkOperations", "op=%u", 1, 1, HK_STMT, &API_BulkOperations, Stmt,
        SQLSMALLINT);
KOR_REC(rec_CloseCursor, "CloseCursor", "", 0, 1, HK_STMT, &API_CloseCursor, Stmt);
KOR_REC(rec_DescribeParam, "DescribeParam",
        "ipar=%u pfSqlType=%lX pcbColDef=%lX pibScale=%lX pfNullable=%lX", 1, 1, HK_STMT,
        &API_DescribeParam, Stmt, SQLUSMALLINT, SQLSMALLINT *, SQLULEN *, SQLSMALLINT *,
        SQLSMALLINT *);
KOR_REC(rec_ExecDirect, "ExecDirect", "szSqlStr=%lX cbSqlStr=%ld", 1, 1, HK_STMT, &API_ExecDirect,
        Stmt, SQLCHAR *, SQLINTEGER);
// The text parameter is SQLCHAR * even in the W record, because SQLExecDirectW converts the
// caller's text before the dispatch. The same holds for PrepareW, SetCursorNameW and the W catalog
// records.
KOR_REC(rec_ExecDirectW, "ExecDirectW", "szSqlStr=%lX cbSqlStr=%ld", 1, 1, HK_STMT, &API_ExecDirect,
        Stmt, SQLCHAR *, SQLINTEGER);
KOR_REC(rec_Execute, "Execute", "", 1, 1, HK_STMT, &API_Execute, Stmt);
KOR_REC(rec_ExtendedFetch, "ExtendedFetch", "fFetchType=%u irow=%ld pcrow=%lX rgfRowStatus=%lX", 1,
        1, HK_STMT, &API_ExtendedFetch, Stmt, SQLUSMALLINT, SQLLEN, SQLULEN *, SQLUSMALLINT *);
KOR_REC(rec_Fetch, "Fetch", "", 1, 1, HK_STMT, &API_Fetch, Stmt);
KOR_REC(rec_FetchScroll, "FetchScroll", "fOrient=%d, fOffset=%ld", 1, 1, HK_STMT, &API_FetchScroll,
        Stmt, SQLSMALLINT, SQLLEN);
// Both cursor name records share this list so that they cannot drift apart. The W record also
// takes a byte buffer: SQLGetCursorNameW hands over an intermediate one and converts the result
// afterwards.
#define CURSORNAME_ARGS SQLCHAR *, SQLSMALLINT, SQLSMALLINT *
KOR_REC(rec_GetCursorName, "GetCursorName", "szCursor=%lX cbCursorMax=%d pcbCursor=%lX", 0, 1,
        HK_STMT, &API_GetCursorName, Stmt, CURSORNAME_ARGS);
KOR_REC(rec_GetCursorNameW, "GetCursorNameW", "szCursor=%lX cbCursorMax=%d pcbCursor=%lX", 0, 1,
        HK_STMT, &API_GetCursorName, Stmt, CURSORNAME_ARGS);
KOR_REC(rec_GetData, "GetData", "icol=%u fCType=%d rgbValue=%lX cbValueMax=%ld pcbValue=%lX", 1, 1,
        HK_STMT, &API_GetData, Stmt, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN *);
// One text serves both attribute records, since the two take the same untyped pointer and the same
// lengths.
#define GETSTMTATTR_FMT "Attribute=%ld ValuePtr=%08lX BufferLength=%ld StringLengthPtr=%08lX"
KOR_REC(rec_GetStmtAttr, "GetStmtAttr", GETSTMTATTR_FMT, 0, 1, HK_STMT, &API_GetStmtAttr, Stmt,
        SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *);
KOR_REC(rec_GetStmtAttrW, "GetStmtAttrW", GETSTMTATTR_FMT, 0, 1, HK_STMT, &API_GetStmtAttr, Stmt,
        SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *);
KOR_REC(rec_GetStmtOption, "GetStmtOption", "fOption=%u pvParam=%08lX", 0, 1, HK_STMT,
        &API_GetStmtOption, Stmt, SQLUSMALLINT, SQLPOINTER);
KOR_REC(rec_GetTypeInfo, "GetTypeInfo", "fSqlType=%d", 1, 1, HK_STMT, &API_GetTypeInfo, Stmt,
        SQLSMALLINT);
KOR_REC(rec_GetTypeInfoW, "GetTypeInfoW", "fSqlType=%d", 1, 1, HK_STMT, &API_GetTypeInfo, Stmt,
        SQLSMALLINT);
KOR_REC(rec_MoreResults, "MoreResults", "", 1, 1, HK_STMT, &API_MoreResults, Stmt);
KOR_REC(rec_NumParams, "NumParams", "pcpar=%lX", 1, 1, HK_STMT, &API_NumParams, Stmt,
        SQLSMALLINT *);
KOR_REC(rec_NumResultCols, "NumResultCols", "pccol=%lX", 1, 1, HK_STMT, &API_NumResultCols, Stmt,
        SQLSMALLINT *);
KOR_REC(rec_ParamData, "ParamData", "prgbValue=%lX", 1, 1, HK_STMT, &API_ParamData, Stmt,
        SQLPOINTER *);
KOR_REC(rec_ParamOptions, "ParamOptions", "crow=%lu pirow=%lX", 0, 1, HK_STMT, &API_ParamOptions,
        Stmt, SQLULEN, SQLULEN *);
KOR_REC(rec_Prepare, "Prepare", "szSqlStr=%lX cbSqlStr=%ld", 1, 1, HK_STMT, &API_Prepare, Stmt,
        SQLCHAR *, SQLINTEGER);
KOR_REC(rec_PrepareW, "PrepareW", "szSqlStr=%lX cbSqlStr=%ld", 1, 1, HK_STMT, &API_Prepare, Stmt,
        SQLCHAR *, SQLINTEGER);
KOR_REC(rec_PutData, "PutData", "rgbValue=%lX cbValue=%ld", 1, 1, HK_STMT, &API_PutData, Stmt,
        SQLPOINTER, SQLLEN);
KOR_REC(rec_RowCount, "RowCount", "pcrow=%lX", 0, 1, HK_STMT, &API_RowCount, Stmt, SQLLEN *);
KOR_REC(rec_SetCursorName, "SetCursorName", "szCursor=%lX cbCursor=%d", 0, 1, HK_STMT,
        &API_SetCursorName, Stmt, SQLCHAR *, SQLSMALLINT);
KOR_REC(rec_SetCursorNameW, "SetCursorNameW", "szCursor=%lX cbCursor=%d", 0, 1, HK_STMT,
        &API_SetCursorName, Stmt, SQLCHAR *, SQLSMALLINT);
// This older form has neither a parameter direction nor a buffer length, so the text and the type
// list are two items shorter than those of BindParameter.
KOR_REC(rec_SetParam, "SetParam",
        "ipar=%u fCType=%d fSqlType=%d cbColDef=%lu ibScale=%d rgbValue=%lX pcbValue=%lX", 0, 1,
        HK_STMT, &API_SetParam, Stmt, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT,
        SQLPOINTER, SQLLEN *);
KOR_REC(rec_SetPos, "SetPos", "irow=%u fOption=%u fLock=%u", 1, 1, HK_STMT, &API_SetPos, Stmt,
        SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT);
// The text describes the three arguments of the ODBC call. The records below list a fourth type,
// char, which is added by the entry points and does not appear in the text.
#define SETSTMTATTR_FMT "Attribute=%ld ValuePtr=%08lX StringLength=%ld"
KOR_REC(rec_SetStmtAttr, "SetStmtAttr", SETSTMTATTR_FMT, 0, 1, HK_STMT, &API_SetStmtAttr, Stmt,
        SQLINTEGER, SQLPOINTER, SQLINTEGER, char);
KOR_REC(rec_SetStmtAttrW, "SetStmtAttrW", SETSTMTATTR_FMT, 0, 1, HK_STMT, &API_SetStmtAttr, Stmt,
        SQLINTEGER, SQLPOINTER, SQLINTEGER, char);
KOR_REC(rec_SetStmtOption, "SetStmtOption", "fOption=%u vParam=%08lX", 0, 1, HK_STMT,
        &API_SetStmtOption, Stmt, SQLUSMALLINT, SQLULEN);

// Catalog calls.
#define CAT4_FMT                                                                               \
  "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX " \
  "cbTableName=%d szColumnName=%lX cbColumnName=%d"
// The three-name form, for calls without a column name. STATS_FMT and TABLES_FMT are built by
// appending to it, so a change here shows in their texts as well.
#define CAT3_FMT                                                                               \
  "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX " \
  "cbTableName=%d"
// Stands for one name argument: the pointer and its length. Each use expands to two types, so S2
// four times gives the eight parameters that CAT4_FMT has conversions for, and three times gives
// the six of CAT3_FMT.
#define S2 SQLCHAR *, SQLSMALLINT
KOR_REC(rec_ColumnPrivileges, "ColumnPrivileges", CAT4_FMT, 1, 1, HK_STMT, &API_ColumnPrivileges,
        Stmt, S2, S2, S2, S2);
KOR_REC(rec_ColumnPrivilegesW, "ColumnPrivilegesW", CAT4_FMT, 1, 1, HK_STMT, &API_ColumnPrivileges,
        Stmt, S2, S2, S2, S2);
KOR_REC(rec_Columns, "Columns", CAT4_FMT, 1, 1, HK_STMT, &API_Columns, Stmt, S2, S2, S2, S2);
KOR_REC(rec_ColumnsW, "ColumnsW", CAT4_FMT, 1, 1, HK_STMT, &API_Columns, Stmt, S2, S2, S2, S2);
// Six pointer and length pairs, primary key table first and foreign key table second, which is the
// order of the arguments in SQLForeignKeys.
#define FK_FMT                                                                                    \
  "szPkTQual=%lX cbPkTQual=%d szPkTOwn=%lX cbPkTOwn=%d szPkTName=%lX cbPkTName=%d szFkTQual=%lX " \
  "cbFkTQual=%d szFkTOwn=%lX cbFkTOwn=%d szFkTName=%lX cbFkTName=%d"
KOR_REC(rec_ForeignKeys, "ForeignKeys", FK_FMT, 1, 1, HK_STMT, &API_ForeignKeys, Stmt, S2, S2, S2,
        S2, S2, S2);
KOR_REC(rec_ForeignKeysW, "ForeignKeysW", FK_FMT, 1, 1, HK_STMT, &API_ForeignKeys, Stmt, S2, S2, S2,
        S2, S2, S2);
KOR_REC(rec_PrimaryKeys, "PrimaryKeys", CAT3_FMT, 1, 1, HK_STMT, &API_PrimaryKeys, Stmt, S2, S2,
        S2);
KOR_REC(rec_PrimaryKeysW, "PrimaryKeysW", CAT3_FMT, 1, 1, HK_STMT, &API_PrimaryKeys, Stmt, S2, S2,
        S2);
// Has the same shape as CAT4_FMT, four pointer and length pairs, and differs only in naming the
// third pair after a procedure.
#define PROCCOL_FMT                                                                       \
  "szProcQualifier=%lX cbProcQualifier=%d szProcOwner=%lX cbProcOwner=%d szProcName=%lX " \
  "cbProcName=%d szColumnName=%lX cbColumnName=%d"
#define PROC_FMT                                                                          \
  "szProcQualifier=%lX cbProcQualifier=%d szProcOwner=%lX cbProcOwner=%d szProcName=%lX " \
  "cbProcName=%d"
KOR_REC(rec_ProcedureColumns, "ProcedureColumns", PROCCOL_FMT, 1, 1, HK_STMT, &API_ProcedureColumns,
        Stmt, S2, S2, S2, S2);
KOR_REC(rec_ProcedureColumnsW, "ProcedureColumnsW", PROCCOL_FMT, 1, 1, HK_STMT,
        &API_ProcedureColumns, Stmt, S2, S2, S2, S2);
KOR_REC(rec_Procedures, "Procedures", PROC_FMT, 1, 1, HK_STMT, &API_Procedures, Stmt, S2, S2, S2);
KOR_REC(rec_ProceduresW, "ProceduresW", PROC_FMT, 1, 1, HK_STMT, &API_Procedures, Stmt, S2, S2, S2);
// Nine conversions: the column type comes before the three name pairs, the scope and nullability
// after them. The records repeat that order with SQLUSMALLINT on either side of the S2 items.
#define SPECIAL_FMT                                                                              \
  "fColType=%u szTableQual=%lX cbTableQual=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX " \
  "cbTableName=%d fScope=%u fNullable==%u"
KOR_REC(rec_SpecialColumns, "SpecialColumns", SPECIAL_FMT, 1, 1, HK_STMT, &API_SpecialColumns, Stmt,
        SQLUSMALLINT, S2, S2, S2, SQLUSMALLINT, SQLUSMALLINT);
KOR_REC(rec_SpecialColumnsW, "SpecialColumnsW", SPECIAL_FMT, 1, 1, HK_STMT, &API_SpecialColumns,
        Stmt, SQLUSMALLINT, S2, S2, S2, SQLUSMALLINT, SQLUSMALLINT);
// Adjacent string literals are joined by the compiler, so this is the CAT3_FMT text with two more
// conversions. The leading blank keeps the last name length and fUnique apart.
#define STATS_FMT CAT3_FMT " fUnique=%u fAccuracy=%u"
KOR_REC(rec_Statistics, "Statistics", STATS_FMT, 1, 1, HK_STMT, &API_Statistics, Stmt, S2, S2, S2,
        SQLUSMALLINT, SQLUSMALLINT);
KOR_REC(rec_StatisticsW, "StatisticsW", STATS_FMT, 1, 1, HK_STMT, &API_Statistics, Stmt, S2, S2, S2,
        SQLUSMALLINT, SQLUSMALLINT);
KOR_REC(rec_TablePrivileges, "TablePrivileges", CAT3_FMT, 1, 1, HK_STMT, &API_TablePrivileges, Stmt,
        S2, S2, S2);
KOR_REC(rec_TablePrivilegesW, "TablePrivilegesW", CAT3_FMT, 1, 1, HK_STMT, &API_TablePrivileges,
        Stmt, S2, S2, S2);
// The fourth pair is the table type list and not a column name, which is why CAT4_FMT is not used
// although the parameter types are the same.
#define TABLES_FMT CAT3_FMT " szTableType=%lX cbTableType=%d"
KOR_REC(rec_Tables, "Tables", TABLES_FMT, 1, 1, HK_STMT, &API_Tables, Stmt, S2, S2, S2, S2);
KOR_REC(rec_TablesW, "TablesW", TABLES_FMT, 1, 1, HK_STMT, &API_Tables, Stmt, S2, S2, S2, S2);

// Counts SQL_SUCCESS_WITH_INFO as success, which SQLGetCursorNameW needs: a call that only raised
// a warning has still produced a name and a length. Any other code, SQL_NO_DATA included, counts
// as failure.
bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Name lengths are SQLSMALLINT in the cursor name and catalog functions, so the converted length
// is narrowed to the type in their records. Statement text has an SQLINTEGER length and is passed
// with length() directly.
SQLSMALLINT len16(const WideIn &w) { return SQLSMALLINT(w.length()); }

}  // namespace

// The W records are absent on purpose: ODBC gives the narrow and the wide form of a call one
// function id, and the row names the narrow record. The row for SQLCancel is the one without a
// record, and the only one whose last field is true.
const FunctionImpl kStmtFunctions[] = {
    {SQL_API_SQLBINDCOL, {&rec_BindCol.d}, false},
    {SQL_API_SQLBINDPARAMETER, {&rec_BindParameter.d}, false},
    {SQL_API_SQLBULKOPERATIONS, {&rec_BulkOperations.d}, false},
    // SQLCancel has no call record.
    {SQL_API_SQLCANCEL, {nullptr}, true},
    {SQL_API_SQLCLOSECURSOR, {&rec_CloseCursor.d}, false},
    {SQL_API_SQLCOLUMNPRIVILEGES, {&rec_ColumnPrivileges.d}, false},
    {SQL_API_SQLCOLUMNS, {&rec_Columns.d}, false},
    {SQL_API_SQLDESCRIBEPARAM, {&rec_DescribeParam.d}, false},
    {SQL_API_SQLEXECDIRECT, {&rec_ExecDirect.d}, false},
    {SQL_API_SQLEXECUTE, {&rec_Execute.d}, false},
    {SQL_API_SQLEXTENDEDFETCH, {&rec_ExtendedFetch.d}, false},
    {SQL_API_SQLFETCH, {&rec_Fetch.d}, false},
    {SQL_API_SQLFETCHSCROLL, {&rec_FetchScroll.d}, false},
    {SQL_API_SQLFOREIGNKEYS, {&rec_ForeignKeys.d}, false},
    {SQL_API_SQLGETCURSORNAME, {&rec_GetCursorName.d}, false},
    {SQL_API_SQLGETDATA, {&rec_GetData.d}, false},
    {SQL_API_SQLGETSTMTATTR, {&rec_GetStmtAttr.d}, false},
    {SQL_API_SQLGETSTMTOPTION, {&rec_GetStmtOption.d}, false},
    {SQL_API_SQLGETTYPEINFO, {&rec_GetTypeInfo.d}, false},
    {SQL_API_SQLMORERESULTS, {&rec_MoreResults.d}, false},
    {SQL_API_SQLNUMPARAMS, {&rec_NumParams.d}, false},
    {SQL_API_SQLNUMRESULTCOLS, {&rec_NumResultCols.d}, false},
    {SQL_API_SQLPARAMDATA, {&rec_ParamData.d}, false},
    {SQL_API_SQLPARAMOPTIONS, {&rec_ParamOptions.d}, false},
    {SQL_API_SQLPREPARE, {&rec_Prepare.d}, false},
    {SQL_API_SQLPRIMARYKEYS, {&rec_PrimaryKeys.d}, false},
    {SQL_API_SQLPROCEDURECOLUMNS, {&rec_ProcedureColumns.d}, false},
    {SQL_API_SQLPROCEDURES, {&rec_Procedures.d}, false},
    {SQL_API_SQLPUTDATA, {&rec_PutData.d}, false},
    {SQL_API_SQLROWCOUNT, {&rec_RowCount.d}, false},
    {SQL_API_SQLSETCURSORNAME, {&rec_SetCursorName.d}, false},
    {SQL_API_SQLSETPARAM, {&rec_SetParam.d}, false},
    {SQL_API_SQLSETPOS, {&rec_SetPos.d}, false},
    {SQL_API_SQLSETSTMTATTR, {&rec_SetStmtAttr.d}, false},
    {SQL_API_SQLSETSTMTOPTION, {&rec_SetStmtOption.d}, false},
    {SQL_API_SQLSPECIALCOLUMNS, {&rec_SpecialColumns.d}, false},
    {SQL_API_SQLSTATISTICS, {&rec_Statistics.d}, false},
    {SQL_API_SQLTABLEPRIVILEGES, {&rec_TablePrivileges.d}, false},
    {SQL_API_SQLTABLES, {&rec_Tables.d}, false},
};
// Taken from the array itself, so a new row needs no second edit. The SQLCancel row is counted
// too, so code that walks the table has to expect a null record.
const int kStmtFunctionCount = int(sizeof kStmtFunctions / sizeof kStmtFunctions[0]);

// The value and indicator pointers are deferred buffers in ODBC: they are filled by later fetches,
// so the caller's memory has to stay valid after this call returns.
KOR_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT type,
                                        SQLPOINTER value, SQLLEN buflen, SQLLEN *ind) {
  return CallODBC(rec_BindCol, stmt, col, type, value, buflen, ind);
}

KOR_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT par, SQLSMALLINT io,
                                              SQLSMALLINT ctype, SQLSMALLINT sqltype,
                                              SQLULEN colsize, SQLSMALLINT scale, SQLPOINTER value,
                                              SQLLEN buflen, SQLLEN *ind) {
  // The arguments follow the type list of rec_BindParameter exactly. As io, ctype and sqltype have
  // the same type, a swap here would compile and bind the parameter wrongly.
  return CallODBC(rec_BindParameter, stmt, par, io, ctype, sqltype, colsize, scale, value, buflen,
                  ind);
}

KOR_EXPORT SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT stmt, SQLSMALLINT op) {
  return CallODBC(rec_BulkOperations, stmt, op);
}

// SQLCancel reaches a statement whose call is still running, so it bypasses
// the dispatcher and takes HandleLock only.
KOR_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt) { return StmtCancel(stmt); }

KOR_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) {
  return CallODBC(rec_CloseCursor, stmt);
}

// The four outputs are passed on as they came. Any test for null pointers therefore belongs in
// API_DescribeParam, not here.
KOR_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT par, SQLSMALLINT *type,
                                              SQLULEN *size, SQLSMALLINT *scale,
                                              SQLSMALLINT *nullable) {
  return CallODBC(rec_DescribeParam, stmt, par, type, size, scale, nullable);
}

KOR_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR *sql, SQLINTEGER len) {
  return CallODBC(rec_ExecDirect, stmt, sql, len);
}
// Converts the statement text and then runs the same API_ function as the narrow call. The length
// passed on is that of the converted text, because len counts wide characters, or may be SQL_NTS,
// and need not equal the length after conversion.
KOR_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR *sql, SQLINTEGER len) {
  WideIn t;
  // A failed conversion ends the call here, before the dispatcher is entered, so API_ExecDirect
  // does not run with partial text.
  if (!t.Set(sql, len)) return SQL_ERROR;
  // WideRefusal(t) is evaluated before the dispatch and passed along with the record and the
  // statement, so its outcome is dealt with inside CallODBCWide. The local t has to live until
  // that call returns, since its text() is handed over.
  return CallODBCWide(WideRefusal(t), rec_ExecDirectW, stmt, t.text(), t.length());
}

// Carries no text: what is executed is the statement left by an earlier SQLPrepare or SQLPrepareW
// on the same handle.
KOR_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) { return CallODBC(rec_Execute, stmt); }

// The row count and the status array are arguments here. SQLFetch and SQLFetchScroll have no such
// parameters; in ODBC they report through pointers set beforehand as statement attributes.
KOR_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT type, SQLLEN row,
                                              SQLULEN *count, SQLUSMALLINT *status) {
  return CallODBC(rec_ExtendedFetch, stmt, type, row, count, status);
}

KOR_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) { return CallODBC(rec_Fetch, stmt); }

KOR_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orient, SQLLEN offset) {
  return CallODBC(rec_FetchScroll, stmt, orient, offset);
}

KOR_EXPORT SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT stmt, SQLCHAR *name, SQLSMALLINT max,
                                              SQLSMALLINT *len) {
  return CallODBC(rec_GetCursorName, stmt, name, max, len);
}
// Reads the name into an intermediate buffer, enlarges that buffer if needed, then converts into
// the caller's buffer. The size of the first read and the size of the caller's buffer are kept
// apart, so truncation is judged only in the last step, against max.
KOR_EXPORT SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT stmt, SQLWCHAR *name, SQLSMALLINT max,
                                               SQLSMALLINT *len) {
  // The name is read whole, so that its full length in characters is known
  // however small the caller's buffer is: a name too long for the first
  // buffer is read again into one that holds it.
  SQLWCHAR probe = 0;
  // The first buffer holds at least 64 characters: max of 0 or 10 gives 64, while 200 stays 200. A
  // negative max is kept as it is and not raised to 64, so that an invalid length is not turned
  // into a valid one.
  int32_t chars = max < 0 ? max : max > 64 ? max : 64;
  for (;;) {
    WideOut buf;
    // With a null name the address of probe stands in, so a caller that wants only the length
    // still gets a read. Deliver below is given the real name pointer, null or not.
    if (!buf.Alloc(name ? name : &probe, chars)) return SQL_ERROR;
    SQLSMALLINT bytes = 0;
    // The limit 32767 is the largest SQLSMALLINT, the type in which the record takes the buffer
    // size. The variable bytes is set to zero anew in each round, so a length from an earlier read
    // cannot be mistaken for this one.
    SQLRETURN rc =
        CallODBC(rec_GetCursorNameW, stmt, buf.buffer(), SQLSMALLINT(buf.bytes(32767)), &bytes);
    // Without a buffer there is nothing to convert, so a successful call passes the reported
    // length on as it is. After a failure the caller's length is left alone and the return code
    // goes back unchanged.
    if (!succeeded(rc) || !buf.buffer()) {
      if (succeeded(rc)) StoreLen16(len, bytes);
      return rc;
    }
    // A reported length equal to the capacity already means a retry, because the terminator needs
    // room too. Once chars has reached 32767 no larger buffer can be asked for, so the loop goes
    // on to deliver what it has; this test is what keeps it from repeating at the limit.
    if (bytes >= buf.bytes(32767) && chars < 32767) {
      // The byte length is used as a character count, which is enough because a character takes at
      // least one byte; the extra one is for the terminator. A reported 100 gives 101, and 32767
      // stays 32767 instead of passing the limit.
      chars = bytes < 32767 ? bytes + 1 : 32767;
      continue;
    }
    int32_t full = 0;
    // Deliver works with the caller's own buffer and size, and fills full whether or not the name
    // had to be cut. A true result means that it was cut.
    if (buf.Deliver(name, max, &full)) {
      // The statement call is already over at this point and knew only the intermediate buffer, so
      // the truncation has to be recorded on the statement separately. Return code and diagnostic
      // are set together, so that a caller who sees SQL_SUCCESS_WITH_INFO finds the reason.
      MarkTruncated(HK_STMT, stmt);
      rc = SQL_SUCCESS_WITH_INFO;
    }
    // Stores the full length, not the delivered one. A name of 20 characters read with max 10
    // reports 20, from which the caller can size a second call.
    StoreLen16(len, full);
    return rc;
  }
}

// Takes the same arguments as SQLBindCol, but the value and indicator are written during this call
// instead of by a later fetch.
KOR_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT type,
                                        SQLPOINTER value, SQLLEN buflen, SQLLEN *ind) {
  return CallODBC(rec_GetData, stmt, col, type, value, buflen, ind);
}

KOR_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value,
                                            SQLINTEGER buflen, SQLINTEGER *len) {
  return CallODBC(rec_GetStmtAttr, stmt, attr, value, buflen, len);
}
// Nothing is converted here: value may be a number, a pointer or a buffer depending on attr, and
// this layer does not look at it. Only the record differs from the narrow call.
KOR_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value,
                                             SQLINTEGER buflen, SQLINTEGER *len) {
  return CallODBC(rec_GetStmtAttrW, stmt, attr, value, buflen, len);
}

// No buffer length travels with value, so the caller must supply room for whatever the option
// returns.
KOR_EXPORT SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option,
                                              SQLPOINTER value) {
  return CallODBC(rec_GetStmtOption, stmt, option, value);
}

KOR_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT stmt, SQLSMALLINT type) {
  return CallODBC(rec_GetTypeInfo, stmt, type);
}
// The only argument besides the handle is a number, so there is no text to convert and CallODBC is
// used directly, without the wide path.
KOR_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT stmt, SQLSMALLINT type) {
  return CallODBC(rec_GetTypeInfoW, stmt, type);
}

KOR_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) {
  return CallODBC(rec_MoreResults, stmt);
}

KOR_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT *count) {
  return CallODBC(rec_NumParams, stmt, count);
}

KOR_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT *count) {
  return CallODBC(rec_NumResultCols, stmt, count);
}

// Works in turn with SQLPutData when parameter values are supplied at execution: this call hands
// back through value the pointer that identifies the parameter wanted, and SQLPutData then sends
// its data.
KOR_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT stmt, SQLPOINTER *value) {
  return CallODBC(rec_ParamData, stmt, value);
}

KOR_EXPORT SQLRETURN SQL_API SQLParamOptions(SQLHSTMT stmt, SQLULEN rows, SQLULEN *row) {
  return CallODBC(rec_ParamOptions, stmt, rows, row);
}

KOR_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR *sql, SQLINTEGER len) {
  return CallODBC(rec_Prepare, stmt, sql, len);
}
// The converted text belongs to this call and is gone when it returns, while SQLExecute comes
// later and brings no text. Whatever API_Prepare needs for the execution it therefore has to keep
// in a copy of its own.
KOR_EXPORT SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR *sql, SQLINTEGER len) {
  WideIn t;
  if (!t.Set(sql, len)) return SQL_ERROR;
  return CallODBCWide(WideRefusal(t), rec_PrepareW, stmt, t.text(), t.length());
}

// The length is passed through unchanged, so special values such as SQL_NTS and SQL_NULL_DATA
// reach API_PutData as the caller gave them.
KOR_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN len) {
  return CallODBC(rec_PutData, stmt, data, len);
}

KOR_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN *count) {
  return CallODBC(rec_RowCount, stmt, count);
}

KOR_EXPORT SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT stmt, SQLCHAR *name, SQLSMALLINT len) {
  return CallODBC(rec_SetCursorName, stmt, name, len);
}
// Follows the pattern of SQLPrepareW, but with a length of SQLSMALLINT. The conversion is done
// before the statement is touched, so a failure in it leaves the current cursor name as it was.
KOR_EXPORT SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT stmt, SQLWCHAR *name, SQLSMALLINT len) {
  WideIn t;
  if (!t.Set(name, len)) return SQL_ERROR;
  return CallODBCWide(WideRefusal(t), rec_SetCursorNameW, stmt, t.text(), len16(t));
}

// Has no direction and no buffer length to forward. API_SetParam receives only what is given here
// and has to settle both itself, which is why the call has its own function and does not go to
// API_BindParameter.
KOR_EXPORT SQLRETURN SQL_API SQLSetParam(SQLHSTMT stmt, SQLUSMALLINT par, SQLSMALLINT ctype,
                                         SQLSMALLINT sqltype, SQLULEN colsize, SQLSMALLINT scale,
                                         SQLPOINTER value, SQLLEN *ind) {
  return CallODBC(rec_SetParam, stmt, par, ctype, sqltype, colsize, scale, value, ind);
}

KOR_EXPORT SQLRETURN SQL_API SQLSetPos(SQLHSTMT stmt, SQLSETPOSIROW row, SQLUSMALLINT op,
                                       SQLUSMALLINT lock) {
  return CallODBC(rec_SetPos, stmt, row, op, lock);
}

KOR_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value,
                                            SQLINTEGER len) {
  // The letter tells API_SetStmtAttr which entry point was used. It is needed because value
  // arrives as an untyped pointer, from which narrow and wide text could not be told apart.
  return CallODBC(rec_SetStmtAttr, stmt, attr, value, len, 'A');
}
KOR_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value,
                                             SQLINTEGER len) {
  // Unlike the other W calls with input text, this one passes value on unconverted, since only
  // some attributes are text. The 'W' leaves that decision to API_SetStmtAttr, which knows the
  // attribute.
  return CallODBC(rec_SetStmtAttrW, stmt, attr, value, len, 'W');
}

// The value is an integer wide enough for a pointer, not an SQLPOINTER as in SQLSetStmtAttr, and
// there is no length beside it.
KOR_EXPORT SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLULEN value) {
  return CallODBC(rec_SetStmtOption, stmt, option, value);
}

// The narrow catalog calls forward their name pairs untouched, so null pointers and SQL_NTS
// lengths reach the API_ function as given.
KOR_EXPORT SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT stmt, SQLCHAR *c, SQLSMALLINT cl,
                                                 SQLCHAR *s, SQLSMALLINT sl, SQLCHAR *t,
                                                 SQLSMALLINT tl, SQLCHAR *col, SQLSMALLINT coll) {
  return CallODBC(rec_ColumnPrivileges, stmt, c, cl, s, sl, t, tl, col, coll);
}
KOR_EXPORT SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT stmt, SQLWCHAR *c, SQLSMALLINT cl,
                                                  SQLWCHAR *s, SQLSMALLINT sl, SQLWCHAR *t,
                                                  SQLSMALLINT tl, SQLWCHAR *col, SQLSMALLINT coll) {
  // There is no local called c in this and the similar catalog calls, because c is already a
  // parameter and a second declaration in the same block would not compile.
  WideIn a, b, d, e;
  // The conversions run from left to right and stop at the first that fails, so none of the later
  // names is converted and the statement is not reached. Names converted up to then are released
  // with their locals.
  if (!a.Set(c, cl) || !b.Set(s, sl) || !d.Set(t, tl) || !e.Set(col, coll)) return SQL_ERROR;
  // All four converted names are given to WideRefusal, so a new text argument has to be added in
  // three places: the Set chain, this list and the forwarded pairs. Each length has to come from
  // the same local as its text, since the caller's lengths no longer apply.
  return CallODBCWide(WideRefusal(a, b, d, e), rec_ColumnPrivilegesW, stmt, a.text(), len16(a),
                      b.text(), len16(b), d.text(), len16(d), e.text(), len16(e));
}

KOR_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT stmt, SQLCHAR *c, SQLSMALLINT cl, SQLCHAR *s,
                                        SQLSMALLINT sl, SQLCHAR *t, SQLSMALLINT tl, SQLCHAR *col,
                                        SQLSMALLINT coll) {
  return CallODBC(rec_Columns, stmt, c, cl, s, sl, t, tl, col, coll);
}
// Differs from SQLColumnPrivilegesW only in the record, and through it in the API_ function
// reached.
KOR_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT stmt, SQLWCHAR *c, SQLSMALLINT cl, SQLWCHAR *s,
                                         SQLSMALLINT sl, SQLWCHAR *t, SQLSMALLINT tl, SQLWCHAR *col,
                                         SQLSMALLINT coll) {
  WideIn a, b, d, e;
  if (!a.Set(c, cl) || !b.Set(s, sl) || !d.Set(t, tl) || !e.Set(col, coll)) return SQL_ERROR;
  return CallODBCWide(WideRefusal(a, b, d, e), rec_ColumnsW, stmt, a.text(), len16(a), b.text(),
                      len16(b), d.text(), len16(d), e.text(), len16(e));
}

KOR_EXPORT SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT stmt, SQLCHAR *pc, SQLSMALLINT pcl,
                                            SQLCHAR *ps, SQLSMALLINT psl, SQLCHAR *pt,
                                            SQLSMALLINT ptl, SQLCHAR *fc, SQLSMALLINT fcl,
                                            SQLCHAR *fs, SQLSMALLINT fsl, SQLCHAR *ft,
                                            SQLSMALLINT ftl) {
  // The primary key table comes first and the foreign key table second. The two halves have
  // identical types, so exchanging them would compile and ask for the opposite relation.
  return CallODBC(rec_ForeignKeys, stmt, pc, pcl, ps, psl, pt, ptl, fc, fcl, fs, fsl, ft, ftl);
}
KOR_EXPORT SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT stmt, SQLWCHAR *pc, SQLSMALLINT pcl,
                                             SQLWCHAR *ps, SQLSMALLINT psl, SQLWCHAR *pt,
                                             SQLSMALLINT ptl, SQLWCHAR *fc, SQLSMALLINT fcl,
                                             SQLWCHAR *fs, SQLSMALLINT fsl, SQLWCHAR *ft,
                                             SQLSMALLINT ftl) {
  // Here c is free for a local, as the parameters have longer names. The locals a to c hold the
  // primary key side and d to f the foreign key side.
  WideIn a, b, c, d, e, f;
  if (!a.Set(pc, pcl) || !b.Set(ps, psl) || !c.Set(pt, ptl) || !d.Set(fc, fcl) || !e.Set(fs, fsl) ||
      !f.Set(ft, ftl))
    return SQL_ERROR;
  // The six pairs keep the order of FK_FMT, primary key side first, so the logged labels and the
  // arguments stay in step.
  return CallODBCWide(WideRefusal(a, b, c, d, e, f), rec_ForeignKeysW, stmt, a.text(), len16(a),
                      b.text(), len16(b), c.text(), len16(c), d.text(), len16(d), e.text(),
                      len16(e), f.text(), len16(f));
}

KOR_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT stmt, SQLCHAR *c, SQLSMALLINT cl, SQLCHAR *s,
                                            SQLSMALLINT sl, SQLCHAR *t, SQLSMALLINT tl) {
  return CallODBC(rec_PrimaryKeys, stmt, c, cl, s, sl, t, tl);
}
KOR_EXPORT SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT stmt, SQLWCHAR *c, SQLSMALLINT cl,
                                             SQLWCHAR *s, SQLSMALLINT sl, SQLWCHAR *t,
                                             SQLSMALLINT tl) {
  // Three names are converted instead of four, as primary keys are looked up for a table and take
  // no column name.
  WideIn a, b, d;
  if (!a.Set(c, cl) || !b.Set(s, sl) || !d.Set(t, tl)) return SQL_ERROR;
  return CallODBCWide(WideRefusal(a, b, d), rec_PrimaryKeysW, stmt, a.text(), len16(a), b.text(),
                      len16(b), d.text(), len16(d));
}

KOR_EXPORT SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT stmt, SQLCHAR *c, SQLSMALLINT cl,
                                                 SQLCHAR *s, SQLSMALLINT sl, SQLCHAR *p,
                                                 SQLSMALLINT pl, SQLCHAR *col, SQLSMALLINT coll) {
  return CallODBC(rec_ProcedureColumns, stmt, c, cl, s, sl, p, pl, col, coll);
}
KOR_EXPORT SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT stmt, SQLWCHAR *c, SQLSMALLINT cl,
                                                  SQLWCHAR *s, SQLSMALLINT sl, SQLWCHAR *p,
                                                  SQLSMALLINT pl, SQLWCHAR *col, SQLSMALLINT coll) {
  WideIn a, b, d, e;
  if (!a.Set(c, cl) || !b.Set(s, sl) || !d.Set(p, pl) || !e.Set(col, coll)) return SQL_ERROR;
  // The third pair is a procedure name rather than a table name. The record behind it decides
  // this; the conversion treats all names alike.
  return CallODBCWide(WideRefusal(a, b, d, e), rec_ProcedureColumnsW, stmt, a.text(), len16(a),
                      b.text(), len16(b), d.text(), len16(d), e.text(), len16(e));
}

KOR_EXPORT SQLRETURN SQL_API SQLProcedures(SQLHSTMT stmt, SQLCHAR *c, SQLSMALLINT cl, SQLCHAR *s,
                                           SQLSMALLINT sl, SQLCHAR *p, SQLSMALLINT pl) {
  return CallODBC(rec_Procedures, stmt, c, cl, s, sl, p, pl);
}
KOR_EXPORT SQLRETURN SQL_API SQLProceduresW(SQLHSTMT stmt, SQLWCHAR *c, SQLSMALLINT cl, SQLWCHAR *s,
                                            SQLSMALLINT sl, SQLWCHAR *p, SQLSMALLINT pl) {
  // The three locals stand for the same positions as in SQLPrimaryKeysW, with d holding the
  // procedure name.
  WideIn a, b, d;
  if (!a.Set(c, cl) || !b.Set(s, sl) || !d.Set(p, pl)) return SQL_ERROR;
  return CallODBCWide(WideRefusal(a, b, d), rec_ProceduresW, stmt, a.text(), len16(a), b.text(),
                      len16(b), d.text(), len16(d));
}

KOR_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT type, SQLCHAR *c,
                                               SQLSMALLINT cl, SQLCHAR *s, SQLSMALLINT sl,
                                               SQLCHAR *t, SQLSMALLINT tl, SQLUSMALLINT scope,
                                               SQLUSMALLINT nullable) {
  return CallODBC(rec_SpecialColumns, stmt, type, c, cl, s, sl, t, tl, scope, nullable);
}
KOR_EXPORT SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT stmt, SQLUSMALLINT type, SQLWCHAR *c,
                                                SQLSMALLINT cl, SQLWCHAR *s, SQLSMALLINT sl,
                                                SQLWCHAR *t, SQLSMALLINT tl, SQLUSMALLINT scope,
                                                SQLUSMALLINT nullable) {
  WideIn a, b, d;
  if (!a.Set(c, cl) || !b.Set(s, sl) || !d.Set(t, tl)) return SQL_ERROR;
  // The column type goes before the names and scope and nullable after them, as the record
  // demands. These numbers need no conversion and take no part in WideRefusal.
  return CallODBCWide(WideRefusal(a, b, d), rec_SpecialColumnsW, stmt, type, a.text(), len16(a),
                      b.text(), len16(b), d.text(), len16(d), scope, nullable);
}

KOR_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT stmt, SQLCHAR *c, SQLSMALLINT cl, SQLCHAR *s,
                                           SQLSMALLINT sl, SQLCHAR *t, SQLSMALLINT tl,
                                           SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
  return CallODBC(rec_Statistics, stmt, c, cl, s, sl, t, tl, unique, accuracy);
}
KOR_EXPORT SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT stmt, SQLWCHAR *c, SQLSMALLINT cl, SQLWCHAR *s,
                                            SQLSMALLINT sl, SQLWCHAR *t, SQLSMALLINT tl,
                                            SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
  WideIn a, b, d;
  if (!a.Set(c, cl) || !b.Set(s, sl) || !d.Set(t, tl)) return SQL_ERROR;
  // The two numeric options follow the names unchanged. They share one type, so their order,
  // unique before accuracy, is not checked by the compiler.
  return CallODBCWide(WideRefusal(a, b, d), rec_StatisticsW, stmt, a.text(), len16(a), b.text(),
                      len16(b), d.text(), len16(d), unique, accuracy);
}

KOR_EXPORT SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT stmt, SQLCHAR *c, SQLSMALLINT cl,
                                                SQLCHAR *s, SQLSMALLINT sl, SQLCHAR *t,
                                                SQLSMALLINT tl) {
  return CallODBC(rec_TablePrivileges, stmt, c, cl, s, sl, t, tl);
}
KOR_EXPORT SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT stmt, SQLWCHAR *c, SQLSMALLINT cl,
                                                 SQLWCHAR *s, SQLSMALLINT sl, SQLWCHAR *t,
                                                 SQLSMALLINT tl) {
  // Has no column name to convert, unlike SQLColumnPrivilegesW, so the record takes three pairs.
  WideIn a, b, d;
  if (!a.Set(c, cl) || !b.Set(s, sl) || !d.Set(t, tl)) return SQL_ERROR;
  return CallODBCWide(WideRefusal(a, b, d), rec_TablePrivilegesW, stmt, a.text(), len16(a),
                      b.text(), len16(b), d.text(), len16(d));
}

KOR_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT stmt, SQLCHAR *c, SQLSMALLINT cl, SQLCHAR *s,
                                       SQLSMALLINT sl, SQLCHAR *t, SQLSMALLINT tl, SQLCHAR *ty,
                                       SQLSMALLINT tyl) {
  return CallODBC(rec_Tables, stmt, c, cl, s, sl, t, tl, ty, tyl);
}
KOR_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT stmt, SQLWCHAR *c, SQLSMALLINT cl, SQLWCHAR *s,
                                        SQLSMALLINT sl, SQLWCHAR *t, SQLSMALLINT tl, SQLWCHAR *ty,
                                        SQLSMALLINT tyl) {
  // The fourth local holds the table type list, which is converted as one string. Splitting it
  // into single types is not done at this level.
  WideIn a, b, d, e;
  if (!a.Set(c, cl) || !b.Set(s, sl) || !d.Set(t, tl) || !e.Set(ty, tyl)) return SQL_ERROR;
  return CallODBCWide(WideRefusal(a, b, d, e), rec_TablesW, stmt, a.text(), len16(a), b.text(),
                      len16(b), d.text(), len16(d), e.text(), len16(e));
}
