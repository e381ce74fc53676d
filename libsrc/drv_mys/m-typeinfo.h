// The MySQL agent's answer to SQLGetTypeInfo: a fixed table of the server's
// types, produced as a 19-column result without asking the server.
#pragma once

#include <cstdint>

#include "drv_mys/drv_optable.h"
#include "util/dataset.h"

// Where a type-information result stands: the SQL type asked for (0 for
// every type), the next row position, the connection's ODBC version and
// the server's largest DECIMAL scale (0: the table's own, 30).
struct TypeInfoCursor {
  int16_t sql_type;
  int32_t position;
  int32_t odbc_version;
  int16_t max_decimal_scale;
};

// One row of the type table; a null text is a NULL cell, as is a 16-bit
// field holding kTypeInfoNull or a radix of 0.
struct TypeInfoRow {
  const char *type_name;
  int16_t data_type;
  int32_t column_size;
  const char *literal_prefix;
  const char *literal_suffix;
  const char *create_params;
  int16_t case_sensitive;
  int16_t searchable;
  int16_t minimum_scale;
  int16_t maximum_scale;
  int16_t sql_data_type;
  int16_t datetime_sub;
  int32_t radix;
};
constexpr int16_t kTypeInfoNull = INT16_MIN;

// Number of result columns and their descriptions.
constexpr uint16_t kTypeInfoColumns = 19;
const ColDesc *mys_typeinfo_coldescs();
// A heap copy of the descriptions (coldesc_free releases it); null when
// memory runs out.
ColDesc *mys_typeinfo_coldescs_copy();

// The next row of the result (null when none is left); advances the
// position on every call. A Unicode client also gets the wide types.
const TypeInfoRow *mys_typeinfo_next(TypeInfoCursor *cursor, bool unicode_client);

// Lays the dataset out for n rows and stores up to n further rows of the
// result in it (ds->rows says how many); n = 0 empties the dataset. 0 or
// the dataset's error code.
int mys_typeinfo_fill(TypeInfoCursor *cursor, bool unicode_client, uint16_t n, Dataset *ds);

// Stores up to n further rows from row ds->rows of a dataset laid out from
// the descriptions, advancing ds->rows.
void mys_typeinfo_store(TypeInfoCursor *cursor, bool unicode_client, int32_t n, Dataset *ds);

// Slot DRV_GetTypeInfo: turns the request into the type-information result
// for one SQL type (0 for every type), without asking the server. 0,
// E_INVALID_ARG for an unknown request, E_NO_MEMORY when memory runs out.
int32_t DRV_GetTypeInfo(DRV_Handle req, int16_t sql_type);
