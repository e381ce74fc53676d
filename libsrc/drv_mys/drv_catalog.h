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
