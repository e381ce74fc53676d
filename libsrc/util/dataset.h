// Datasets: the driver's column-wise row buffers.
//
// Every column holds cells of one DsType and one width side by side (the
// cell of row r lies at data + r * width) and one 16-bit indicator per row:
// DS_NULL_IND is NULL, any other value means a value is present (writers
// store 0; data exchange also uses the markers below, so never test ">= 0").
//
// Long cells (DS_LONGCHAR, DS_LONGBINARY, DS_LONGWCHAR) are 16 bytes
// {int32 length; pointer to a heap block owned by the column}. Cells of odd
// widths are unaligned: read and write them with memcpy (ds_long_get/set).
//
// Operations return 0, E_GENERAL for a bad argument or mismatched shapes,
// or E_NO_MEMORY when memory runs out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/coldesc.h"

enum DsType : uint32_t {
  DS_NONE = 0,
  DS_CHAR = 1,
  DS_BIT = 2,
  DS_TINYINT = 3,
  DS_SMALLINT = 4,
  DS_INTEGER = 5,
  DS_UTINYINT = 6,
  DS_USMALLINT = 7,
  DS_UINTEGER = 8,
  DS_REAL = 9,
  DS_DOUBLE = 10,
  DS_DATE = 11,
  DS_TIME = 12,
  DS_TIMESTAMP = 13,
  DS_BINARY = 14,
  DS_LONGCHAR = 15,
  DS_LONGBINARY = 16,
  DS_CHARZ = 17,
  DS_VARCHAR1 = 18,
  DS_VARCHAR2 = 19,
  DS_VARCHAR4 = 20,
  DS_VARBINARY1 = 21,
  DS_VARBINARY2 = 22,
  DS_VARBINARY4 = 23,
  DS_WCHAR = 24,
  DS_WCHARZ = 25,
  DS_LONGWCHAR = 26,
  DS_WVARCHAR4 = 27,
};

#define DS_TYPE_COUNT 28
// Indicator of a NULL cell.
#define DS_NULL_IND ((int16_t)-1)
// Markers data exchange and the agent put in a cell's indicator; the cell
// holds no value of its own. They are cell states, not ODBC lengths: some
// share a number with SQL_DATA_AT_EXEC, SQL_NTS or SQL_NO_TOTAL, so a cell
// indicator is never handed to an application as a length or the reverse.
// A parameter value sent at execution that the agent asks for itself.
constexpr int16_t DS_PENDING_IND = -2;
// A long value the agent keeps aside; it is read in pieces through the agent.
constexpr int16_t DS_KEPT_IND = -3;
// A row that a positioned or bulk operation leaves alone (SQL_ROW_IGNORE).
constexpr int16_t DS_IGNORE_IND = -4;
// A column that one row of a positioned update leaves as it is
// (SQL_COLUMN_IGNORE in that row's length): the row sets its other columns.
constexpr int16_t DS_SKIP_IND = -5;
// A value of a positioned or bulk operation's row that data exchange
// refused (it carries no value of its own): the row is in error with the
// refusal's driver error code, which the marker holds (ds_refused_ind), and
// nothing is sent for it.
constexpr int16_t DS_REFUSED_IND_BASE = -1000;
static_assert(DS_PENDING_IND != DS_NULL_IND && DS_KEPT_IND != DS_NULL_IND &&
                  DS_IGNORE_IND != DS_NULL_IND && DS_SKIP_IND != DS_NULL_IND,
              "the cell markers differ from NULL");
static_assert(DS_PENDING_IND != DS_KEPT_IND && DS_PENDING_IND != DS_IGNORE_IND &&
                  DS_KEPT_IND != DS_IGNORE_IND && DS_SKIP_IND != DS_PENDING_IND &&
                  DS_SKIP_IND != DS_KEPT_IND && DS_SKIP_IND != DS_IGNORE_IND,
              "the cell markers differ from each other");
static_assert(DS_PENDING_IND < 0 && DS_KEPT_IND < 0 && DS_IGNORE_IND < 0 && DS_SKIP_IND < 0,
              "a cell marker is never the 0 of a present value");
// The marker of a value refused with a driver error code (1 .. 999), and
// the code a marker holds (0 for any other indicator).
inline int16_t ds_refused_ind(int32_t code) { return int16_t(DS_REFUSED_IND_BASE - code); }
inline int32_t ds_refused_code(int16_t ind) {
  return ind < DS_REFUSED_IND_BASE && ind > DS_REFUSED_IND_BASE - 1000 ? DS_REFUSED_IND_BASE - ind
                                                                       : 0;
}
// Width that ds_cell_width answers for a negative or absurd size; no
// column can be allocated with it.
#define DS_WIDTH_INVALID 0xFFFFFFFFu
// Widest cell a column may have (bigger widths are refused with E_GENERAL).
#define DS_MAX_CELL_WIDTH 0x40000000u

struct DsColumn {
  uint32_t type;        // DsType
  uint32_t width;       // bytes per cell
  int16_t *indicators;  // one per allocated row
  char *data;           // rows allocated * width bytes of cells, plus one spare byte
};

struct Dataset {
  uint16_t columns_allocated;  // entries of the column array
  int32_t rows_allocated;      // cells allocated in every column in use
  uint16_t columns;            // columns in use
  int32_t rows;                // rows in use
  DsColumn *column;            // the column array
};

// The value of a long cell.
struct DsLongCell {
  int32_t length;  // bytes (DS_LONGCHAR, DS_LONGBINARY) or 16-bit units
  void *value;     // heap block owned by the column, or null
};
static_assert(sizeof(DsLongCell) == 16, "a long cell is 16 bytes");
static_assert(offsetof(DsLongCell, value) == 8, "long cell pointer at offset 8");

// The value of a DS_TIME cell. A cell of 12 bytes holds all of it; a cell
// of 6 bytes (a parameter's TIME_STRUCT) only the hour, minute and second.
// Hours may exceed 23: a MySQL TIME is a span of time, with a sign.
struct DsTime {
  uint16_t hour, minute, second;  // the layout of a TIME_STRUCT
  uint16_t negative;              // 1 for a span below zero
  uint32_t fraction;              // nanoseconds
};
static_assert(sizeof(DsTime) == 12, "a time cell is 12 bytes");
inline DsTime ds_time_get(const void *cell, uint32_t width) {
  DsTime t{};
  memcpy(&t, cell, width < sizeof t ? width : sizeof t);
  return t;
}
inline void ds_time_set(void *cell, uint32_t width, const DsTime &t) {
  memcpy(cell, &t, width < sizeof t ? width : sizeof t);
}

inline char *ds_cell(const DsColumn *column, int32_t row) {
  return column->data + (size_t)row * column->width;
}
inline DsLongCell ds_long_get(const void *cell) {
  DsLongCell c;
  memcpy(&c, cell, sizeof c);
  return c;
}
inline void ds_long_set(void *cell, int32_t length, void *value) {
  DsLongCell c{};
  c.length = length;
  c.value = value;
  memcpy(cell, &c, sizeof c);
}
inline bool ds_is_long(uint32_t type) {
  return type == DS_LONGCHAR || type == DS_LONGBINARY || type == DS_LONGWCHAR;
}
// Bytes of a long value of the given length (0 for a negative length).
inline size_t ds_long_bytes(uint32_t type, int32_t length) {
  if (length <= 0) return 0;
  return type == DS_LONGWCHAR ? (size_t)length * 2 : (size_t)length;
}

// Cell width for a declared size (in characters or bytes); for a code
// outside 0-27 the size itself. DS_WIDTH_INVALID for a negative size or a
// width beyond 32 bits.
uint32_t ds_cell_width(uint32_t type, int32_t size);
// Cell width of a type whose cells do not depend on a declared size
// (DS_NONE, the numbers, the date-time types and the long types); 0 for
// the sized types and for codes outside 0-27.
uint32_t ds_fixed_width(uint32_t type);
// Bytes of the length prefix of a counted type (DS_VARCHARn and
// DS_VARBINARYn: n; DS_WVARCHAR4: 4); 0 for every other type.
uint32_t ds_prefix_bytes(uint32_t type);
// The length a counted cell's prefix of `prefix` bytes (1, 2 or 4) holds,
// and storing one there (cut to the prefix's width).
inline uint32_t ds_prefix_get(const char *cell, size_t prefix) {
  if (prefix == 1) return (unsigned char)cell[0];
  if (prefix == 2) {
    uint16_t v;
    memcpy(&v, cell, 2);
    return v;
  }
  uint32_t v;
  memcpy(&v, cell, 4);
  return v;
}
inline void ds_prefix_set(char *cell, size_t prefix, uint32_t value) {
  if (prefix == 1) {
    cell[0] = (char)(unsigned char)value;
  } else if (prefix == 2) {
    uint16_t v = (uint16_t)value;
    memcpy(cell, &v, 2);
  } else {
    memcpy(cell, &value, 4);
  }
}
// Narrowest cell that holds a value of the type: the fixed width, except
// for DS_TIME, whose 6-byte cells (a parameter's TIME_STRUCT) hold the
// hour, minute and second alone; the length prefix of a counted type; 0 for
// DS_NONE and the other sized types.
uint32_t ds_min_cell_width(uint32_t type);
// The integer value of a cell of an integer type (DS_BIT, DS_TINYINT,
// DS_SMALLINT, DS_INTEGER and their unsigned forms), read with the type's
// own sign; false, and *value untouched, for every other type.
bool ds_int_get(uint32_t type, const void *cell, int64_t *value);
// The value of a cell of DS_REAL or DS_DOUBLE as a double; false, and
// *value untouched, for every other type.
bool ds_real_get(uint32_t type, const void *cell, double *value);
// Whether a date is a day of the calendar (years 0 to 9999, the leap days
// of leap years included).
bool ds_calendar_day(int32_t year, int32_t month, int32_t day);

// Record and column management.
int ds_init(Dataset *ds, uint16_t columns);
int ds_col_alloc(DsColumn *column, int32_t rows);
int ds_alloc_rows(Dataset *ds, int32_t rows);
void ds_col_free(DsColumn *column, int32_t rows);
void ds_release(Dataset *ds);
// Releases a Dataset allocated on the heap with its cells, and sets the
// pointer to null (a null pointer is ignored).
void ds_free(Dataset **ds);
// Blocks for long values. They are ordinary heap blocks, which free()
// releases wherever a value ends up, but a column that releases a small one
// keeps it for the next small value of the same thread: a fetch stores and
// releases several small values per row. Null when memory runs out.
void *ds_long_alloc(size_t bytes);
// Releases a long value's block (null is ignored).
void ds_long_free(void *block);
// For the tests: the threads that keep released blocks now, and the blocks
// the calling thread keeps.
int ds_kept_threads();
int ds_kept_blocks();
int ds_column_info(const Dataset *ds, uint16_t index, uint32_t *type, uint32_t *width);
int ds_from_coldescs(const ColDesc *descs, uint16_t count, int32_t rows, Dataset *ds);

// Whole datasets.
int ds_clone(Dataset **out, const Dataset *source);
int ds_reshape(Dataset **target, const Dataset *model, int32_t rows);
int ds_append(Dataset *target, Dataset *source);
int ds_reverse(Dataset **ds);
int ds_prepend_columns(Dataset *target, Dataset *source);
int ds_wide_to_ansi(Dataset *ds);
int ds_truncate(Dataset *ds, uint32_t max_length);

// Rows and cells.
int ds_put_row(Dataset *target, Dataset *source, int32_t target_row, int32_t source_row, int move);
int ds_insert_row(Dataset *ds, int32_t row);
int ds_rows_equal(const Dataset *a, int32_t row_a, const Dataset *b, int32_t row_b, int *equal);
int ds_get_cell(const Dataset *ds, int32_t row, uint16_t column, void *buffer, size_t *length);
// The bytes of a cell where they lie (as ds_get_cell would copy them): null
// and 0 for NULL or an empty value. Valid until the cell changes.
int ds_cell_view(const Dataset *ds, int32_t row, uint16_t column, const void **value,
                 size_t *length);

// The rows of a positioned or bulk operation's values (one column per
// column set): the code of the first value of row `row` data exchange
// refused (ds_refused_ind), 0 none; *cell (when given) its column.
int32_t ds_row_refusal(const Dataset *values, int32_t row, uint16_t *cell = nullptr);
// Whether row `row` of the values of an update or an add sets a column:
// 0, or E_DERIVED_COLUMNS when it sets none (the values have no column, or
// every cell of the row is DS_SKIP_IND).
int32_t ds_row_sets_columns(const Dataset *values, int32_t row);

// Columns.
int ds_insert_column(Dataset *ds, uint16_t index, uint32_t type, uint32_t width);
int ds_copy_column(Dataset *target, const Dataset *source, uint16_t target_index,
                   uint16_t source_index);
int ds_drop_column(Dataset *ds, uint16_t index);
int ds_widen_column(Dataset *ds, uint16_t index, int32_t size, int measure);
