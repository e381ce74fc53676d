// Table and column descriptors of an analysed SELECT: the identifier rules
// (folding, quoting and comparing names), the completion of table
// references through the catalog, the columns of the tables, the select
// list resolved into base columns, ORDER BY items, and the base-column
// answers of a result's column descriptions.
//
// Names in the library's column lists are kept the way the catalog spells
// them, without quote characters; table, alias, schema and catalog fields
// hold the table reference they came from. Generated statements quote every
// identifier when they are built (KS_QuoteIdent, KS_ColumnRef).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drv_mys/drv_catalog.h"
#include "drv_mys/drv_optable.h"
#include "scrs/sql_analyse.h"

struct AttrValue;
struct ColDesc;
struct Dataset;
struct ScsCursorCtx;
struct ScsRequest;

// Identifier case codes (SQL_IDENTIFIER_CASE, SQL_QUOTED_IDENTIFIER_CASE).
enum : int32_t { SCS_IC_UPPER = 1, SCS_IC_LOWER = 2, SCS_IC_SENSITIVE = 3, SCS_IC_MIXED = 4 };

// Rewrites a name of at most SCR_NAME_SIZE - 1 bytes in place: a name
// between quote characters loses them (doubled ones inside become single)
// and is folded by quoted_case, a bare one by ident_case (1 upper, 2
// lower); with `quoting` it is written back between quote characters
// (inner ones doubled) when it was quoted or when the two cases say the
// server would not find it bare. A name whose quoted form would not fit is
// left bare. No quote character (0): never quoted.
void scs_p_IdentNormalize(char *name, char quote, int32_t quoted_case, int32_t ident_case,
                          int32_t unicode, int quoting);
// Whether a column name may be quoted: not Oracle's ROWID and ROWNUM.
int scs_p_QuoteAllowed(const char *name, const char *dbms_name);
// Whether two names name the same object under the identifier cases: each
// unquoted and folded by its case (mixed folds to upper), then compared
// byte for byte. An empty or null name equals nothing.
int scs_p_IdentEqual(const char *a, const char *b, char quote, int32_t quoted_case,
                     int32_t ident_case, int32_t unicode);
// Column names as the server compares them: unquoted, without case.
bool scs_p_SameColumn(const char *a, const char *b, char quote);
// Table, alias, schema and catalog names: unquoted, byte for byte (an
// empty name matches only an empty one).
bool scs_p_SameName(const char *a, const char *b, char quote);

// Replaces an owned text by a copy of `value`; false (the old text kept)
// when memory runs out.
bool scs_p_ReplaceText(char **field, const std::string &value);
// The text of a catalog result cell in the driver's encoding (wide cells
// converted to UTF-8), at most SCR_NAME_SIZE - 1 bytes; 0, or E_GENERAL for
// a cell type that holds no text. A NULL cell gives "".
int32_t scs_p_CatalogText(const Dataset *ds, int32_t row, uint16_t col, std::string *out);
// An integer catalog cell (8, 16 or 32 bits, signed or not; an unsigned
// value above INT32_MAX reads as INT32_MAX); false for NULL or a cell type
// that holds no integer.
bool scs_p_CatalogInt(const Dataset *ds, int32_t row, uint16_t col, int32_t *out);
// A catalog pattern argument that matches exactly the name ('_', '%' and
// '\' escaped).
std::string scs_p_CatalogPattern(const std::string &name);
// Runs a catalog operation on the context's first auxiliary request and
// reads its whole answer into `rows` (an empty Dataset to start with);
// `what` names the caller in the log.
int32_t scs_p_CatalogRows(ScsRequest *scs, DRV_FnCatalog DRV_OpTable::*slot,
                          const CatalogArgs &args, Dataset *rows, const char *what);
// A column reference of the table reference: its four names, no column
// yet.
SCR_COLDESC scs_p_ColumnOfTable(const SCR_TABLEREF *t);
// Runs a statement on the context's first auxiliary request and reads its
// whole answer into `rows` (an empty Dataset to start with), every row of
// a result with long columns too.
int32_t scs_p_StatementRows(ScsRequest *scs, const std::string &sql, Dataset *rows);
// The columns of a query of table `t` (`list` its select list, "*" every
// column) as the server describes them, nothing read: names, SQL types,
// sizes and digits, the table reference's names; `skip_long` leaves long
// text and binary columns out. The server's SHOW statements and queries
// see the session's temporary tables, which the catalog does not.
int32_t scs_p_ShownColumns(ScsRequest *scs, const SCR_TABLEREF *t, const std::string &list,
                           bool skip_long, std::vector<SCR_COLDESC> *out);
// The database a table reference names (its catalog, else its schema),
// unquoted; empty for the connection's current one.
std::string scs_p_TableDatabase(const SCR_TABLEREF *t, char quote);

// Completes every table reference (a DA of SCR_TABLEREF) through the
// catalog's table list: the catalog's database and table name replace the
// ones written (quoted), the alias stays. E_TABLE_NOT_FOUND (also filed on
// the request) when the catalog does not know a table, E_AMBIGUOUS_TABLE
// when two tables answer, or the catalog's failure.
int32_t scs_p_GetTblDescs(ScsRequest *scs, DA *tables);
// Appends the columns of `count` tables from table `first` (SCR_TABLEREF
// entries of `tables`) to `target` as column references in the catalog's
// order (a temporary table of the context's statement: as a query of it
// describes them, scs_p_ShownColumns): the column name, SQL type, size and
// digits, the table reference's names. `skip_long` leaves long text and
// binary columns out. E_GENERAL for bad arguments or a table without
// columns.
int32_t scs_p_GetTblColDescs(ScsRequest *scs, const DA *tables, uint32_t first, uint32_t count,
                             bool skip_long, DA *target);
// The first entry of `cols` (SCR_COLDESC) whose column is the key's and,
// when the key names them, whose table and schema are the key's; -1 none.
int32_t scs_p_FindColDesc(const DA *cols, const SCR_COLDESC *key, char quote);

// Resolves the select list into `result`: "*" and "t.*" become the
// columns of their tables, column references and expressions stay as the
// analyser gives them. With `raw`, the analyser's own items are handed out
// (the caller frees them). E_GENERAL when a "t.*" names no table of the
// statement (the other items are still resolved).
int32_t scs_p_SelectColsGet(ScsRequest *scs, DA *result, DA **raw);
// Completes the context's select columns: each column reference takes the
// names of the table column it names (the first one, within its table when
// the statement has several); expressions stay as they are.
int32_t scs_p_SelectCol_ColDescComplete(ScsRequest *scs);

// The description of a marker that stands for the column.
void scs_p_ParamInfoFromColDesc(const SCR_COLDESC *col, DRV_ParamInfo *info);
// Appends one description per column (n consecutive ones) to the context's
// auxiliary parameter descriptions, then, with `with_kept`, the
// application's kept ones. E_NO_MEMORY leaves the old array.
int32_t scs_p_AddParamDescs(ScsCursorCtx *x, const SCR_COLDESC *cols, uint16_t n, bool with_kept);

// Reads the SELECT's ORDER BY items into the context: column numbers
// resolved against the select list (E_SYNTAX beyond it,
// E_ORDER_BY_EXPRESSION for an expression), names in the stored form, an
// item written with a table's alias carrying that table's names.
int32_t scs_p_OrderByColsGet(ScsRequest *scs);
// Marks every key column with the 1-based number of the first ORDER BY
// item that names it (0 none).
void scs_p_KeyOrderByMark(ScsRequest *scs);
// The seek order of a dynamic or mixed cursor: each ORDER BY item that
// names a key column is flagged with it (keycol, 1-based) and takes its
// type, any other item the type of its table column (text when the table
// columns do not list it); seek_cols becomes the number of positions that
// decide the order: up to the item that named the last key column when
// the items name them all, else every item and every key column.
// E_CURSOR_GROUP_BY for a GROUP BY, E_CURSOR_UNION for a UNION.
int32_t scs_p_OrderByKeyCols(ScsRequest *scs);
// For a forward-only SELECT asked for base-column information: the select
// list without "*" and "t.*" and, with KOR_ATTR_BASE_COLUMNS_KEYS, with
// every key column it lacks added at its end. *rewritten tells whether the
// statement's text (the analysed statement's tree text) changed.
int32_t scs_p_SelListAddKeysnXpandWC(ScsRequest *scs, const DA *raw, int *rewritten);
// Prepares a forward-only SELECT for base-column information
// (KOR_ATTR_BASE_COLUMNS, KOR_ATTR_BASE_COLUMNS_KEYS): tables, key columns,
// select columns, and the rewritten select list prepared on the request.
int32_t scs_p_PrepareBaseColumns(ScsRequest *scs);

// Resolves the select list of the context's SELECT once: its tables, their
// columns and the select columns completed. 0 (also for a statement that
// is not an analysed SELECT, which then has no select columns) or the
// first failure.
int32_t scs_p_SelectColumnsResolve(ScsRequest *scs);
// Describes read-only (ColDesc updatability SQL_ATTR_READONLY) the result
// columns that are generated columns of the cursor's table
// (KSD::generated), as the server computes their values: a change of the
// row never writes them (data exchange leaves read-only columns out of the
// values it hands over), but they are read and compared like any other.
// With an attribute list (`attrs`, *count entries, the agent's heap list
// of DRV_DescribeColumnsEx), their SQL_COLUMN_UPDATABLE answers say the
// same. 0, or E_NO_MEMORY (the list then unchanged).
int32_t scs_p_MarkGenerated(const ScsRequest *scs, ColDesc *descs, uint16_t n, uint16_t *count,
                            AttrValue **attrs);
// The base column behind result column `column` (1-based) of a SELECT the
// library resolved: table, alias, schema, catalog and column name as the
// catalog spells them; null for an expression, a column beyond the select
// list, or a statement not resolved (scs_p_SelectColumnsResolve).
const SCR_COLDESC *SCS_BaseColumn(const ScsRequest *scs, int column);
