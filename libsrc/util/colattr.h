// Column attribute values supplied by the agent beside the ColDesc fields:
// for each attribute one default entry (column 0) and per-column entries
// where a column differs. The core keeps them in a HashTable with 4-byte
// keys (attribute id << 16 | column) and answers with attr_find.
#pragma once

#include <cstdint>

#include "util/htab.h"

// The driver's own statement attributes (SQLSetStmtAttr, SQLSetStmtOption)
// and column attributes (SQLColAttribute, the IRD).
enum : int16_t {
  KOR_ATTR_COLDESC_MODE = 1050,       // column-description mode, a KorColdescMode
  KOR_ATTR_BASE_COLUMNS = 1052,       // a forward-only SELECT answers its base columns
  KOR_ATTR_BASE_COLUMNS_KEYS = 1054,  // the same, the key columns it lacks added
  KOR_COLATTR_KEY_COLUMN = 1053,      // the column belongs to the key the cursor library uses
  KOR_COLATTR_EXPRESSION = 1055       // the column is an expression, not a table column
};

// Values of KOR_ATTR_COLDESC_MODE: which columns the cursor library
// describes and compares for a scrollable statement over one table.
enum KorColdescMode : int32_t {
  KOR_COLDESC_TABLE = 1,     // every column of the table (the default)
  KOR_COLDESC_SELECTED = 2,  // the columns the statement selects, by their base columns
};

enum {
  ATTR_TEXT = 0,
  ATTR_INT = 1,
  ATTR_INT2 = 2,
  ATTR_DOUBLE = 3,
};

// Bits of AttrValue::flags.
enum {
  ATTR_CONST_TEXT = 1,  // the text is a constant of the library: never copied or freed
};

struct AttrValue {
  int16_t column;  // from 1; 0 = the default for every column
  int16_t id;      // attribute number; negative = no value (dropped)
  int16_t type;    // ATTR_TEXT, ATTR_INT, ATTR_INT2, ATTR_DOUBLE
  int16_t flags;   // ATTR_CONST_TEXT
  union {
    char *text;  // owned, unless ATTR_CONST_TEXT
    int32_t integer;
    double dbl;
  } value;
};
static_assert(sizeof(AttrValue) == 16, "AttrValue is 16 bytes");

// The key of an attribute of a column: attribute id << 16 | column.
uint32_t attr_key(int16_t id, int16_t column);

// The attribute values of a result, kept as one list in key order (a
// binary search finds an entry; no block per entry).
struct AttrTable {
  AttrValue *list;  // owned, with its texts
  uint16_t count;
};

// A table that takes over a heap list and its texts (the list is sorted in
// place; of entries with the same key the last one counts). Null when
// memory runs out, the list then freed.
AttrTable *attr_table_take(AttrValue *list, uint16_t count);
// Frees the table, its list and its texts (null is allowed).
void attr_table_free(AttrTable *table);

// 1 when a value of the asked kind was delivered (the column's own entry,
// else the default), else 0. A text stays owned by the table.
int attr_find(const AttrTable *table, int16_t id, int16_t column, int32_t *integer, char **text,
              double *dbl);
// How a copy of a list treats its texts.
enum AttrCopyMode : int {
  ATTR_TAKE_TEXTS = 1,  // the copy takes over the text blocks
  ATTR_DUP_TEXTS = 2    // the copy gets its own duplicates (a constant text is shared)
};

// A compacted heap copy of the list: negative ids dropped, and per-column
// entries equal to their group's default dropped. 0, or E_NO_MEMORY when memory
// runs out; *new_count 0 and *new_array null when nothing remains. `mode` is
// an AttrCopyMode.
int attr_list_compact(uint16_t count, const AttrValue *list, uint16_t *new_count,
                      AttrValue **new_array, int mode);
uint16_t attr_list_scan(uint16_t count, const AttrValue *list, uint16_t capacity, AttrValue *out,
                        int mode);
void attr_copy(AttrValue *target, const AttrValue *source, int mode);
// Same type and value (texts by pointer).
int attr_equal(const AttrValue *a, const AttrValue *b);
void attr_clear(AttrValue *value);
