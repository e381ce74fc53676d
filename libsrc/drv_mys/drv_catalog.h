// The argument record of the catalog slots of the operation table (slots 25
// to 34), shared by the core, the cursor library and the agent.
#pragma once

#include <cstdint>

// The name arguments of a catalog function as terminated texts in the
// ODBC function's order (catalog, schema, table, column / table types; for
// SQLForeignKeys the three primary-key names, then the three foreign-key
// names), then the option words: SQLSpecialColumns identifier type, scope
// and nullable; SQLStatistics unique and accuracy.
//
// Texts are in the driver's internal encoding (UTF-8 in the Unicode
// library, the ANSI code page in the ANSI library). The core passes an
// empty text for an argument the application left null, or "%" where the
// function's pattern argument defaults to every name; other callers may
// pass null, which every catalog operation reads as an empty text.
struct CatalogArgs {
  const char *text[6];
  uint16_t option[3];
};

// The text positions of each function's arguments.
enum : int {
  CAT_ARG_CATALOG = 0,
  CAT_ARG_SCHEMA = 1,
  CAT_ARG_TABLE = 2,       // table or procedure name
  CAT_ARG_COLUMN = 3,      // column name; SQLTables: the table-type list
  CAT_ARG_FK_CATALOG = 3,  // SQLForeignKeys: the foreign-key side
  CAT_ARG_FK_SCHEMA = 4,
  CAT_ARG_FK_TABLE = 5,
};

// The option words of each function, in CatalogArgs::option.
enum : int {
  CAT_OPT_IDENTIFIER_TYPE = 0,  // SQLSpecialColumns: SQL_BEST_ROWID or SQL_ROWVER
  CAT_OPT_SCOPE = 1,            // SQLSpecialColumns: SQL_SCOPE_*
  CAT_OPT_NULLABLE = 2,         // SQLSpecialColumns: SQL_NO_NULLS or SQL_NULLABLE
  CAT_OPT_UNIQUE = 0,           // SQLStatistics: SQL_INDEX_UNIQUE or SQL_INDEX_ALL
  CAT_OPT_ACCURACY = 1,         // SQLStatistics: SQL_ENSURE or SQL_QUICK
};

// Column positions (from 0, the Dataset's column index) of the catalog
// results, in ODBC's order of the result columns.
// SQLTables.
enum : uint16_t {
  CAT_TAB_TABLE_CAT = 0,
  CAT_TAB_TABLE_SCHEM = 1,
  CAT_TAB_TABLE_NAME = 2,
  CAT_TAB_TABLE_TYPE = 3,
  CAT_TAB_REMARKS = 4,
};
// SQLColumns.
enum : uint16_t {
  CAT_COL_TABLE_CAT = 0,
  CAT_COL_TABLE_SCHEM = 1,
  CAT_COL_TABLE_NAME = 2,
  CAT_COL_COLUMN_NAME = 3,
  CAT_COL_DATA_TYPE = 4,
  CAT_COL_TYPE_NAME = 5,
  CAT_COL_COLUMN_SIZE = 6,
  CAT_COL_BUFFER_LENGTH = 7,
  CAT_COL_DECIMAL_DIGITS = 8,
  CAT_COL_NUM_PREC_RADIX = 9,
  CAT_COL_NULLABLE = 10,
  CAT_COL_REMARKS = 11,
  CAT_COL_COLUMN_DEF = 12,
  CAT_COL_SQL_DATA_TYPE = 13,
  CAT_COL_SQL_DATETIME_SUB = 14,
  CAT_COL_CHAR_OCTET_LENGTH = 15,
  CAT_COL_ORDINAL_POSITION = 16,
  CAT_COL_IS_NULLABLE = 17,
};
// SQLStatistics.
enum : uint16_t {
  CAT_STAT_TABLE_CAT = 0,
  CAT_STAT_TABLE_SCHEM = 1,
  CAT_STAT_TABLE_NAME = 2,
  CAT_STAT_NON_UNIQUE = 3,
  CAT_STAT_INDEX_QUALIFIER = 4,
  CAT_STAT_INDEX_NAME = 5,
  CAT_STAT_TYPE = 6,
  CAT_STAT_ORDINAL_POSITION = 7,
  CAT_STAT_COLUMN_NAME = 8,
  CAT_STAT_ASC_OR_DESC = 9,
  CAT_STAT_CARDINALITY = 10,
  CAT_STAT_PAGES = 11,
  CAT_STAT_FILTER_CONDITION = 12,
};
// SQLPrimaryKeys.
enum : uint16_t {
  CAT_PK_TABLE_CAT = 0,
  CAT_PK_TABLE_SCHEM = 1,
  CAT_PK_TABLE_NAME = 2,
  CAT_PK_COLUMN_NAME = 3,
  CAT_PK_KEY_SEQ = 4,
  CAT_PK_PK_NAME = 5,
};
// SQLSpecialColumns.
enum : uint16_t {
  CAT_SPC_SCOPE = 0,
  CAT_SPC_COLUMN_NAME = 1,
  CAT_SPC_DATA_TYPE = 2,
  CAT_SPC_TYPE_NAME = 3,
  CAT_SPC_COLUMN_SIZE = 4,
  CAT_SPC_BUFFER_LENGTH = 5,
  CAT_SPC_DECIMAL_DIGITS = 6,
  CAT_SPC_PSEUDO_COLUMN = 7,
};
