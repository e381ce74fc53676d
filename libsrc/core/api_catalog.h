// Bodies of the ten catalog calls: one shared body copies the name
// arguments into a CatalogArgs record and hands it to the agent's catalog
// slot, which leaves the statement with an open result.
#pragma once

#include <sql.h>

#include "core/objects.h"

// Which catalog function a call is.
enum CatalogFn : int {
  CATFN_TABLES,
  CATFN_COLUMNS,
  CATFN_STATISTICS,
  CATFN_PRIMARY_KEYS,
  CATFN_SPECIAL_COLUMNS,
  CATFN_FOREIGN_KEYS,
  CATFN_TABLE_PRIVILEGES,
  CATFN_COLUMN_PRIVILEGES,
  CATFN_PROCEDURES,
  CATFN_PROCEDURE_COLUMNS,
};

typedef SQLCHAR *CatText;

SQLRETURN API_Tables(Stmt *s, CatText c, SQLSMALLINT cl, CatText sc, SQLSMALLINT sl, CatText t,
                     SQLSMALLINT tl, CatText ty, SQLSMALLINT tyl);
SQLRETURN API_Columns(Stmt *s, CatText c, SQLSMALLINT cl, CatText sc, SQLSMALLINT sl, CatText t,
                      SQLSMALLINT tl, CatText col, SQLSMALLINT coll);
SQLRETURN API_ColumnPrivileges(Stmt *s, CatText c, SQLSMALLINT cl, CatText sc, SQLSMALLINT sl,
                               CatText t, SQLSMALLINT tl, CatText col, SQLSMALLINT coll);
SQLRETURN API_TablePrivileges(Stmt *s, CatText c, SQLSMALLINT cl, CatText sc, SQLSMALLINT sl,
                              CatText t, SQLSMALLINT tl);
SQLRETURN API_PrimaryKeys(Stmt *s, CatText c, SQLSMALLINT cl, CatText sc, SQLSMALLINT sl, CatText t,
                          SQLSMALLINT tl);
SQLRETURN API_Statistics(Stmt *s, CatText c, SQLSMALLINT cl, CatText sc, SQLSMALLINT sl, CatText t,
                         SQLSMALLINT tl, SQLUSMALLINT unique, SQLUSMALLINT accuracy);
SQLRETURN API_SpecialColumns(Stmt *s, SQLUSMALLINT type, CatText c, SQLSMALLINT cl, CatText sc,
                             SQLSMALLINT sl, CatText t, SQLSMALLINT tl, SQLUSMALLINT scope,
                             SQLUSMALLINT nullable);
SQLRETURN API_ForeignKeys(Stmt *s, CatText pc, SQLSMALLINT pcl, CatText ps, SQLSMALLINT psl,
                          CatText pt, SQLSMALLINT ptl, CatText fc, SQLSMALLINT fcl, CatText fs,
                          SQLSMALLINT fsl, CatText ft, SQLSMALLINT ftl);
SQLRETURN API_Procedures(Stmt *s, CatText c, SQLSMALLINT cl, CatText sc, SQLSMALLINT sl, CatText p,
                         SQLSMALLINT pl);
SQLRETURN API_ProcedureColumns(Stmt *s, CatText c, SQLSMALLINT cl, CatText sc, SQLSMALLINT sl,
                               CatText p, SQLSMALLINT pl, CatText col, SQLSMALLINT coll);

// The SQLTables type list normalised: each comma-separated item in single
// quotes ("TABLE, VIEW" becomes "'TABLE','VIEW'"); "%" when the list starts
// with "%"; an empty text stays empty. Null for a null text or when memory
// runs out.
char *TableTypeQuote(const char *list);
// The 1-based position of an item in a comma-separated list (leading blanks
// of each element skipped), 0 when absent.
int TableTypeFind(const char *list, const char *item);
