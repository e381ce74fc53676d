// The type table of SQLGetTypeInfo and the rows of its result.
#include "drv_mys/m-typeinfo.h"

#include "drv_mys/m-cat.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-req.h"
#include "util/coldesc.h"
#include "util/errcodes.h"

#include <cstring>

#include <sql.h>
#include <sqlext.h>
#include "platform/wintypes.h"

namespace {

constexpr int16_t N = kTypeInfoNull;
const char *const Q = "'";

// Short names for the table's columns: the search kinds, case sensitivity
// and the SQL_DATA_TYPE of the date and time types.
constexpr int16_t BASIC = SQL_PRED_BASIC;  // searchable with all but LIKE
constexpr int16_t ALL = SQL_SEARCHABLE;    // searchable with every predicate
constexpr int16_t CASE = SQL_TRUE;         // compared case-sensitively
constexpr int16_t NOCASE = SQL_FALSE;
constexpr int16_t DT = SQL_DATETIME;
static_assert(SQL_DATETIME == SQL_DATE, "ODBC 2's date type is ODBC 3's datetime class");

// The rows, numbered as the listings below refer to them. The wide rows
// (2, 4, 6) exist only in the Unicode build. Every SQL type a column or a
// parameter is described with has its row; "double" also answers for
// SQL_FLOAT. DECIMAL's COLUMN_SIZE is the largest precision the server
// takes, DECIMAL(65). VARCHAR and VARBINARY say 255: applications create
// their columns with the size they read here, and the server's limit for
// these types is one of bytes per row, shared by every column of the table
// and divided by the bytes of a character of the table's character set (a
// utf8mb4 table holds no VARCHAR(65532), nor four VARCHAR(16383)); 255
// characters fit any table of a few columns in any character set.
// DECIMAL's largest scale is the server's (set per result).
// TIME(n), DATETIME(n) and TIMESTAMP(n) keep up to 6 fraction digits: the
// largest sizes are 8+1+6 and 19+1+6, the scale 0 to 6 (as a column of each
// is described). Approximate numbers count their size in decimal digits.
// Two types are timestamps: DATETIME, years 1 to 9999 with no time zone, as
// ODBC's timestamp is, and TIMESTAMP, years 1970 to 2038 converted by the
// session's time zone; DATETIME maps more closely and comes first.
// clang-format off
const TypeInfoRow kRows[] = {
  /*  0 */ {"decimal",   SQL_DECIMAL,        65, nullptr, nullptr, "precision,scale", NOCASE, BASIC, 0, 30, SQL_DECIMAL, N, 10},
  /*  1 */ {"char",      SQL_CHAR,          255, Q, Q, "maxlength", NOCASE, ALL, N, N, SQL_CHAR, N, 0},
  /*  2 */ {"char",      SQL_WCHAR,         255, Q, Q, "maxlength", NOCASE, ALL, N, N, SQL_WCHAR, N, 0},
  /*  3 */ {"varchar",   SQL_VARCHAR,       255, Q, Q, "maxlength", NOCASE, ALL, N, N, SQL_VARCHAR, N, 0},
  /*  4 */ {"varchar",   SQL_WVARCHAR,      255, Q, Q, "maxlength", NOCASE, ALL, N, N, SQL_WVARCHAR, N, 0},
  /*  5 */ {"longtext",  SQL_LONGVARCHAR,   2147483647, Q, Q, nullptr, NOCASE, BASIC, N, N, SQL_LONGVARCHAR, N, 0},
  /*  6 */ {"longtext",  SQL_WLONGVARCHAR,  2147483647, Q, Q, nullptr, NOCASE, BASIC, N, N, SQL_WLONGVARCHAR, N, 0},
  /*  7 */ {"varbinary", SQL_VARBINARY,     255, Q, Q, "maxlength", CASE, BASIC, N, N, SQL_VARBINARY, N, 0},
  /*  8 */ {"longblob",  SQL_LONGVARBINARY, 2147483647, Q, Q, nullptr, CASE, BASIC, N, N, SQL_LONGVARBINARY, N, 0},
  /*  9 */ {"tinyint",   SQL_TINYINT,         3, nullptr, nullptr, nullptr, NOCASE, BASIC, 0, 0, SQL_TINYINT, N, 10},
  /* 10 */ {"smallint",  SQL_SMALLINT,        5, nullptr, nullptr, nullptr, NOCASE, BASIC, 0, 0, SQL_SMALLINT, N, 10},
  /* 11 */ {"integer",   SQL_INTEGER,        10, nullptr, nullptr, nullptr, NOCASE, BASIC, 0, 0, SQL_INTEGER, N, 10},
  /* 12 */ {"bigint",    SQL_BIGINT,         19, nullptr, nullptr, nullptr, NOCASE, BASIC, 0, 0, SQL_BIGINT, N, 10},
  /* 13 */ {"real",      SQL_REAL,            7, nullptr, nullptr, nullptr, NOCASE, BASIC, N, N, SQL_REAL, N, 10},
  /* 14 */ {"double",    SQL_FLOAT,          15, nullptr, nullptr, nullptr, NOCASE, BASIC, N, N, SQL_FLOAT, N, 10},
  /* 15 */ {"date",      SQL_DATE,           10, Q, Q, nullptr, NOCASE, BASIC, 0, 0, DT, SQL_CODE_DATE, 0},
  /* 16 */ {"date",      SQL_TYPE_DATE,      10, Q, Q, nullptr, NOCASE, BASIC, 0, 0, DT, SQL_CODE_DATE, 0},
  /* 17 */ {"time",      SQL_TIME,           15, Q, Q, nullptr, NOCASE, BASIC, 0, 6, DT, SQL_CODE_TIME, 0},
  /* 18 */ {"time",      SQL_TYPE_TIME,      15, Q, Q, nullptr, NOCASE, BASIC, 0, 6, DT, SQL_CODE_TIME, 0},
  /* 19 */ {"datetime",  SQL_TIMESTAMP,      26, Q, Q, nullptr, NOCASE, BASIC, 0, 6, DT, SQL_CODE_TIMESTAMP, 0},
  /* 20 */ {"timestamp", SQL_TIMESTAMP,      26, Q, Q, nullptr, NOCASE, BASIC, 0, 6, DT, SQL_CODE_TIMESTAMP, 0},
  /* 21 */ {"timestamp", SQL_TYPE_TIMESTAMP, 26, Q, Q, nullptr, NOCASE, BASIC, 0, 6, DT, SQL_CODE_TIMESTAMP, 0},
  /* 22 */ {"datetime",  SQL_TYPE_TIMESTAMP, 26, Q, Q, nullptr, NOCASE, BASIC, 0, 6, DT, SQL_CODE_TIMESTAMP, 0},
  /* 23 */ {"bit",       SQL_BIT,             1, nullptr, nullptr, nullptr, NOCASE, BASIC, N, N, SQL_BIT, N, 0},
  /* 24 */ {"binary",    SQL_BINARY,        255, Q, Q, "length", CASE, BASIC, N, N, SQL_BINARY, N, 0},
  /* 25 */ {"double",    SQL_DOUBLE,         15, nullptr, nullptr, nullptr, NOCASE, BASIC, N, N, SQL_DOUBLE, N, 10},
};
// clang-format on

#ifdef UNICODE
constexpr bool kWideRows = true;
#else
constexpr bool kWideRows = false;
#endif

// The one row of an SQL type that has no more than one, or -1.
int row_of_type(int16_t type) {
  switch (type) {
    case SQL_WLONGVARCHAR: return kWideRows ? 6 : -1;
    case SQL_WVARCHAR: return kWideRows ? 4 : -1;
    case SQL_WCHAR: return kWideRows ? 2 : -1;
    case SQL_TINYINT: return 9;
    case SQL_BIGINT: return 12;
    case SQL_LONGVARBINARY: return 8;
    case SQL_VARBINARY: return 7;
    case SQL_BINARY: return 24;
    case SQL_BIT: return 23;
    case SQL_LONGVARCHAR: return 5;
    case SQL_CHAR: return 1;
    case SQL_NUMERIC:
    case SQL_DECIMAL: return 0;
    case SQL_INTEGER: return 11;
    case SQL_SMALLINT: return 10;
    case SQL_FLOAT: return 14;
    case SQL_DOUBLE: return 25;
    case SQL_REAL: return 13;
    case SQL_DATE: return 15;
    case SQL_TIME: return 17;
    case SQL_VARCHAR: return 3;
    case SQL_TYPE_DATE: return 16;
    case SQL_TYPE_TIME: return 18;
    default: return -1;
  }
}

// The rows of one SQL type, the one that maps most closely first: the
// timestamp types have two, the others one (or none).
struct TypeRows {
  int first, second;  // -1: none
};
TypeRows rows_of_type(int16_t type) {
  switch (type) {
    case SQL_TIMESTAMP: return {19, 20};
    case SQL_TYPE_TIMESTAMP: return {22, 21};
    default: return {row_of_type(type), -1};
  }
}

// The row at a position of the all-types listing, or -1. The listing is
// ordered by DATA_TYPE, as ODBC orders this result, which puts the three
// wide types first; the date and time rows carry the codes of the
// environment's ODBC version (SQL_DATE, SQL_TIME, SQL_TIMESTAMP or
// SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP). Rows of one DATA_TYPE
// stand in the order of the listing for that type.
int row_at(int32_t position, bool odbc3) {
  static const int kOdbc3[] = {6, 4,  2,  23, 9,  12, 8, 7,  24, 5,  1,
                               0, 11, 10, 14, 13, 25, 3, 16, 18, 22, 21};
  static const int kOdbc2[] = {6, 4,  2,  23, 9,  12, 8,  7,  24, 5,  1,
                               0, 11, 10, 14, 13, 25, 15, 17, 19, 20, 3};
  static_assert(sizeof kOdbc3 == sizeof kOdbc2, "one length");
  if (position < 0 || position >= int32_t(sizeof kOdbc3 / sizeof kOdbc3[0])) return -1;
  return odbc3 ? kOdbc3[position] : kOdbc2[position];
}

ColDesc text_col(const char *name, uint32_t size) {
  ColDesc c{};
  std::strncpy(c.name, name, sizeof c.name - 1);
  c.native_type = COLDESC_NATIVE_GENERATED;
  c.sql_type = SQL_VARCHAR;
  c.precision = size;
  c.display_size = size;
  c.ds_type = DS_CHARZ;
  c.ds_size = int32_t(size);
  return c;
}
ColDesc small_col(const char *name) {
  ColDesc c = text_col(name, 5);
  c.sql_type = SQL_SMALLINT;
  c.display_size = 6;
  c.ds_type = DS_SMALLINT;
  c.ds_size = 2;
  return c;
}
ColDesc int_col(const char *name) {
  ColDesc c = text_col(name, 10);
  c.sql_type = SQL_INTEGER;
  c.display_size = 11;
  c.ds_type = DS_INTEGER;
  c.ds_size = 4;
  return c;
}

const ColDesc *build_coldescs() {
  static ColDesc cols[kTypeInfoColumns] = {
      text_col("TYPE_NAME", 32),       small_col("DATA_TYPE"),
      int_col("COLUMN_SIZE"),          text_col("LITERAL_PREFIX", 4),
      text_col("LITERAL_SUFFIX", 4),   text_col("CREATE_PARAMS", 32),
      small_col("NULLABLE"),           small_col("CASE_SENSITIVE"),
      small_col("SEARCHABLE"),         small_col("UNSIGNED_ATTRIBUTE"),
      small_col("FIXED_PREC_SCALE"),   small_col("AUTO_UNIQUE_VALUE"),
      text_col("LOCAL_TYPE_NAME", 32), small_col("MINIMUM_SCALE"),
      small_col("MAXIMUM_SCALE"),      small_col("SQL_DATA_TYPE"),
      small_col("SQL_DATETIME_SUB"),   int_col("SQL_NUM_PREC_RADIX"),
      small_col("INTERVAL_PRECISION")};
  return cols;
}

void put_text(Dataset *ds, uint16_t col, int32_t row, const char *text) {
  DsColumn *c = &ds->column[col];
  if (!text) {
    c->indicators[row] = DS_NULL_IND;
    return;
  }
  char *cell = ds_cell(c, row);
  std::memset(cell, 0, c->width);
  std::strncpy(cell, text, c->width - 1);
  c->indicators[row] = 0;
}
void put_small(Dataset *ds, uint16_t col, int32_t row, int16_t v) {
  DsColumn *c = &ds->column[col];
  if (v == kTypeInfoNull) {
    c->indicators[row] = DS_NULL_IND;
    return;
  }
  std::memcpy(ds_cell(c, row), &v, sizeof v);
  c->indicators[row] = 0;
}
void put_int(Dataset *ds, uint16_t col, int32_t row, int32_t v, bool null) {
  DsColumn *c = &ds->column[col];
  if (null) {
    c->indicators[row] = DS_NULL_IND;
    return;
  }
  std::memcpy(ds_cell(c, row), &v, sizeof v);
  c->indicators[row] = 0;
}

void store_row(Dataset *ds, int32_t r, const TypeInfoRow &t, int16_t max_decimal_scale) {
  put_text(ds, 0, r, t.type_name);
  put_small(ds, 1, r, t.data_type);
  put_int(ds, 2, r, t.column_size, false);
  put_text(ds, 3, r, t.literal_prefix);
  put_text(ds, 4, r, t.literal_suffix);
  put_text(ds, 5, r, t.create_params);
  put_small(ds, 6, r, SQL_NULLABLE);
  put_small(ds, 7, r, t.case_sensitive);
  put_small(ds, 8, r, t.searchable);
  put_small(ds, 9, r, SQL_FALSE);   // UNSIGNED_ATTRIBUTE
  put_small(ds, 10, r, SQL_FALSE);  // FIXED_PREC_SCALE
  put_small(ds, 11, r, SQL_FALSE);  // AUTO_UNIQUE_VALUE
  put_text(ds, 12, r, t.type_name);
  put_small(ds, 13, r, t.minimum_scale);
  put_small(
      ds, 14, r,
      t.data_type == SQL_DECIMAL && max_decimal_scale > 0 ? max_decimal_scale : t.maximum_scale);
  put_small(ds, 15, r, t.sql_data_type);
  put_small(ds, 16, r, t.datetime_sub);
  put_int(ds, 17, r, t.radix, t.radix == 0);
  put_small(ds, 18, r, kTypeInfoNull);
}

}  // namespace

const ColDesc *mys_typeinfo_coldescs() {
  static const ColDesc *cols = build_coldescs();
  return cols;
}

ColDesc *mys_typeinfo_coldescs_copy() {
  ColDesc *copy = coldesc_alloc(kTypeInfoColumns);
  if (!copy) return nullptr;
  // The descriptions carry no texts beyond their names: a plain copy.
  std::memcpy(copy, mys_typeinfo_coldescs(), sizeof(ColDesc) * kTypeInfoColumns);
  return copy;
}

const TypeInfoRow *mys_typeinfo_next(TypeInfoCursor *cursor, bool unicode_client) {
  const int32_t position = cursor->position++;
  int row;
  if (cursor->sql_type != 0) {
    const TypeRows rows = rows_of_type(cursor->sql_type);
    row = position == 0 ? rows.first : position == 1 ? rows.second : -1;
  } else {
    int32_t p = position;
    if (!(unicode_client && kWideRows) && p < 3) {
      // Clients without wide types start at the first narrow row.
      cursor->position = 4;
      p = 3;
    }
    row = row_at(p, cursor->odbc_version >= int32_t(SQL_OV_ODBC3));
  }
  return row < 0 ? nullptr : &kRows[row];
}

int mys_typeinfo_fill(TypeInfoCursor *cursor, bool unicode_client, uint16_t n, Dataset *ds) {
  ds_release(ds);
  if (n == 0) return 0;
  int rc = ds_from_coldescs(mys_typeinfo_coldescs(), kTypeInfoColumns, n, ds);
  if (rc) return rc;
  ds->rows = 0;
  mys_typeinfo_store(cursor, unicode_client, n, ds);
  return 0;
}

void mys_typeinfo_store(TypeInfoCursor *cursor, bool unicode_client, int32_t n, Dataset *ds) {
  for (int32_t i = 0; i < n; ++i) {
    const TypeInfoRow *t = mys_typeinfo_next(cursor, unicode_client);
    if (!t) break;
    store_row(ds, ds->rows, *t, cursor->max_decimal_scale);
    ++ds->rows;
  }
}

namespace {

// The rows of a type-information result.
struct TypeInfoSource : MysRowSource {
  TypeInfoCursor cursor;
  int32_t Fill(MysRequest *r, Dataset *ds, int32_t n) override {
    mys_typeinfo_store(&cursor, r->h.conn && r->h.conn->unicode_client, n, ds);
    return 0;
  }
};

}  // namespace

int32_t DRV_GetTypeInfo(DRV_Handle h, int16_t sql_type) {
  MysRequest *r = mys_req_lookup(h);
  if (!r) return E_INVALID_ARG;
  ColDesc *cols = mys_typeinfo_coldescs_copy();
  if (!cols) return E_NO_MEMORY;
  TypeInfoSource *src = new TypeInfoSource;
  src->cursor.sql_type = sql_type;
  src->cursor.position = 0;
  src->cursor.odbc_version = r->h.conn ? r->h.conn->odbc_version : int32_t(SQL_OV_ODBC2);
  // DECIMAL's scale goes to 38 on MariaDB from 10.2.1, to 30 elsewhere.
  src->cursor.max_decimal_scale = int16_t(cat_mariadb_version(r->h.conn) >= 10002001 ? 38 : 30);
  return mys_define_result(r, cols, kTypeInfoColumns, src);
}
