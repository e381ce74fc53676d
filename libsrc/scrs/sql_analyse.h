// Analysed statements: SCR_AnalyseSQL parses a statement into an SCR_SQL
// record, which then answers its clause flags, table references, select-list
// and ORDER BY items, and is marked and edited for the cursor library's
// generated statements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "scrs/sql_tree.h"
#include "util/errcodes.h"

struct MplPool;

// The analyser returns E_GENERAL for a missing record, tree or clause or an
// empty list, E_NO_MEMORY when memory runs out and E_SYNTAX when the
// statement does not parse.

// Statement types (node type of the root).
enum {
  SCR_STMT_NONE = -1,
  SCR_STMT_OTHER = 0,
  SCR_STMT_DELETE_POS = 18,
  SCR_STMT_DELETE = 19,
  SCR_STMT_INSERT = 28,
  SCR_STMT_BRACE = 61,
  SCR_STMT_SELECT = 74,
  SCR_STMT_UPDATE_POS = 96,
  SCR_STMT_UPDATE = 97,
};

// Clause flags.
#define SCR_F_WHERE 0x2
#define SCR_F_ORDERBY 0x4
#define SCR_F_GROUPBY 0x8
#define SCR_F_UNION 0x10
#define SCR_F_TABLES 0x20
#define SCR_F_ORDERBYNUM 0x40
#define SCR_F_SETFUNC 0x80
#define SCR_F_OUTERJOIN 0x100

struct SCR_SQL {
  char *statement;  // the analysed text from its first non-blank character
  char *errpos;     // echo of the tokens read and "^" after a syntax error
  char *errmsg;     // "syntax error", "memory exhausted", ...
  SCR_NODE *tree;
  int32_t type;  // root's node type, -1 when nothing was analysed
  uint16_t flags;
};

// A table reference: four owned texts, an absent part is "".
struct SCR_TABLEREF {
  char *catalog;
  char *schema;
  char *table;
  char *alias;
};

#define SCR_NAME_SIZE 509
#define SCR_ITEM_TEXT_SIZE 2036

// Item kinds of SCR_COLDESC.
enum { SCR_COL_STAR = 1, SCR_COL_TABLESTAR = 2, SCR_COL_EXPR = 3, SCR_COL_REF = 4 };

struct SCR_COLDESC {
  char column[SCR_NAME_SIZE];
  char table[SCR_NAME_SIZE];
  char alias[SCR_NAME_SIZE];
  char schema[SCR_NAME_SIZE];
  char catalog[SCR_NAME_SIZE];
  int16_t sqltype;
  int32_t colsize;
  int16_t digits;
  uint8_t orderby;
  // A column of type BIT(n > 1). A key column's values are selected and
  // sent as numbers, its sqltype is then SQL_BIGINT (see KS_KeyValueRef);
  // a column of the table keeps its type, and concurrency by values
  // compares its bits with the bytes read as a number.
  uint8_t bits;
  int32_t kind;
};

struct SCR_ORDERBYCOL {
  char text[SCR_ITEM_TEXT_SIZE];
  char column[SCR_NAME_SIZE];
  char table[SCR_NAME_SIZE];
  char alias[SCR_NAME_SIZE];
  char schema[SCR_NAME_SIZE];
  char catalog[SCR_NAME_SIZE];
  int32_t desc;
  int32_t colnum;  // users compare only the low byte
  int32_t keycol;
  int16_t sqltype;
  int32_t colsize;
  int16_t digits;
  // A column of type BIT(n > 1) that names no key: a seek reads its
  // values as numbers (SCR_COLDESC::bits).
  uint8_t bits;
};

// Parses a statement under the parse lock. 0 with the tree in *root, or 1
// (syntax error) or 2 (memory exhausted) with *root none; the error texts
// (owned, or none) go to errpos and errmsg when they are given.
int SCR_ParseTree(const char *text, SCR_NODE **root, char **errpos, char **errmsg);

void SCR_Init(SCR_SQL *sql);
void SCR_Free(SCR_SQL *sql);
// The skip_flags argument of SCR_AnalyseSQL: after parsing, a SELECT's
// clauses and tables are read into its flags and table list
// (SCR_ANALYSE_FULL), or the parse alone is kept (SCR_ANALYSE_PARSE_ONLY).
enum ScrAnalyseDepth : int { SCR_ANALYSE_FULL = 0, SCR_ANALYSE_PARSE_ONLY = 1 };
// keep_catalog: table names keep their catalog part.
int SCR_AnalyseSQL(SCR_SQL *sql, const char *text, int skip_flags, int keep_catalog);

int SCR_OrderByTest(SCR_SQL *sql, SCR_NODE **holder);
int SCR_GroupByTest(SCR_SQL *sql);
int SCR_UnionTest(SCR_SQL *sql);
int SCR_TablesTest(SCR_SQL *sql, int keep_catalog);
int SCR_SetFuncTest(SCR_SQL *sql);
int SCR_OuterJoinTest(SCR_SQL *sql);

// The first `sep` of a name's text (a table name, a column reference) that
// stands outside back-quotes, at or after `from`, or with `last` the last
// one; std::string::npos none. A back-quoted part is one name whatever it
// holds, a doubled back-quote inside it included.
size_t SCR_NameSep(const std::string &text, char sep, size_t from = 0, bool last = false);

void SCR_TableRefFree(void *element);
int SCR_TablesGet(SCR_SQL *sql, DA *tables, int keep_catalog);
int SCR_TableRefGet(SCR_NODE *ref, DA *tables, int keep_catalog);
int SCR_SelectColsGet(SCR_SQL *sql, DA *cols);
void SCR_ColRefSplit(SCR_NODE *colref, char column[SCR_NAME_SIZE], char table[SCR_NAME_SIZE],
                     char alias[SCR_NAME_SIZE], char schema[SCR_NAME_SIZE],
                     char catalog[SCR_NAME_SIZE]);
int SCR_OrderByColsGet(SCR_SQL *sql, DA *cols);
int SCR_OrderByNumsResolve(SCR_SQL *sql, DA *cols);
int SCR_OrderByReverse(SCR_SQL *sql);

int SCR_SelListMark(SCR_SQL *sql);
// Puts the marker behind the select list, which stays as it is.
int SCR_SelListEndMark(SCR_SQL *sql);
int SCR_WhereMark(SCR_SQL *sql);
int SCR_OrderByMark(SCR_SQL *sql);

// Builds generated SQL from a marked, regenerated text: copies the text into
// the pool's open object and inserts clause k in place of the k-th
// SCR_MARKER, as plain bytes; ends the object with a zero byte (the caller
// closes it with mpl_finish). The text itself is never expanded as a
// template, and a marker is only recognised outside quoted literals and
// names, so nothing in the user's own text can change what is generated.
// 0, or E_GENERAL when the number of markers differs from the number of clauses.
int SCR_MarkerExpand(MplPool *pool, const char *text, const char *const *clauses, uint32_t count);
