// Catalog: columns and type names, primary keys, special columns and
// statistics (see m-cat.h).
#include <algorithm>
#include <cstring>

#include "drv_mys/m-cat.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-req.h"
#include "drv_mys/myint.h"
#include "util/coldesc.h"
#include "util/errcodes.h"
#include "util/ulog.h"

#include <sql.h>
#include <sqlext.h>

namespace {

bool iequal(const std::string &a, const char *b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

int32_t parse_digits(const char *&p) {
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v < 100000000) v = v * 10 + (*p - '0');
    ++p;
  }
  return int32_t(v);
}

}  // namespace

CatTypeInfo cat_parse_typename(const char *type_text, bool wide) {
  CatTypeInfo t;
  const std::string text = type_text ? type_text : "";
  // The type word runs to "(" or a blank; a suffix ("unsigned", ...)
  // follows the closing ")" or, without a size, the word.
  size_t end = 0;
  while (end < text.size() && text[end] != '(' && text[end] != ' ') ++end;
  const std::string word = text.substr(0, end);
  int32_t n = 0, s = 0;
  std::string suffix;
  size_t rest = end;
  if (end < text.size() && text[end] == '(') {
    const char *p = text.c_str() + end + 1;
    n = parse_digits(p);
    if (*p == ',') {
      ++p;
      s = parse_digits(p);
    }
    const size_t close = text.find(')', end);
    rest = close == std::string::npos ? text.size() : close + 1;
  }
  while (rest < text.size() && text[rest] == ' ') ++rest;
  suffix = text.substr(rest);
  const bool uns = iequal(suffix, "unsigned");
  const int32_t scale = s == 0 ? kCatNone : s;
#ifndef UNICODE
  wide = false;
#endif
  t.type_name = word;
  t.column_size = n;
  t.buffer_length = n;
  t.sql_type = SQL_VARCHAR;
  t.sql_data_type = 0;
  t.ds_type = DS_LONGCHAR;
  t.display_size = n;
  // A type name with its values: name, SQL type (wide), size, buffer,
  // digits (-1 parsed, else fixed), cell type (wide), display.
  struct Row {
    const char *name;
    const char *type_name;
    int32_t sql, wsql, size, buffer, digits, sql_data, sub;
    uint32_t cell, wcell;
    int32_t display;
  };
  constexpr int32_t P = -1;   // parsed value (N, or the scale for digits)
  constexpr int32_t P2 = -2;  // N + 2
  constexpr int32_t NONE = kCatNone;
  constexpr int32_t DT = SQL_DATETIME;     // SQL_DATA_TYPE of the date and time types
  constexpr uint32_t TXT = DS_LONGCHAR;    // text cell
  constexpr uint32_t WTXT = DS_LONGWCHAR;  // wide text cell
  // clang-format off
  static const Row kRows[] = {
      {"bigint",     "bigint",    SQL_BIGINT,         SQL_BIGINT,         19,       20,       0, 0,  NONE,               TXT,          TXT,          20},
      {"blob",       "blob",      SQL_VARBINARY,      SQL_VARBINARY,      65535,    65535,    P, 0,  NONE,               TXT,          TXT,          65535},
      {"char",       "char",      SQL_CHAR,           SQL_WCHAR,          P,        P,        P, 0,  NONE,               TXT,          WTXT,         P},
      {"date",       "date",      SQL_TYPE_DATE,      SQL_TYPE_DATE,      10,       10,       P, DT, SQL_CODE_DATE,      DS_DATE,      DS_DATE,      10},
      {"datetime",   "datetime",  SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19,       19,       P, DT, SQL_CODE_TIMESTAMP, DS_TIMESTAMP, DS_TIMESTAMP, 19},
      {"decimal",    "decimal",   SQL_DECIMAL,        SQL_DECIMAL,        P,        P2,       P, 0,  NONE,               TXT,          TXT,          P2},
      {"double",     "double",    SQL_DOUBLE,         SQL_DOUBLE,         15,       8,        0, 0,  NONE,               TXT,          TXT,          24},
      {"enum",       "enum",      SQL_VARCHAR,        SQL_VARCHAR,        255,      255,      P, 0,  NONE,               TXT,          TXT,          255},
      {"float",      "float",     SQL_REAL,           SQL_REAL,           15,       4,        0, 0,  NONE,               TXT,          TXT,          13},
      {"int",        "integer",   SQL_INTEGER,        SQL_INTEGER,        P,        4,        0, 0,  NONE,               TXT,          TXT,          12},
      {"longblob",   "blob",      SQL_LONGVARBINARY,  SQL_LONGVARBINARY,  16777215, 16777215, P, 0,  NONE,               TXT,          TXT,          16777215},
      {"longtext",   "text",      SQL_LONGVARCHAR,    SQL_WLONGVARCHAR,   16777215, 16777215, P, 0,  NONE,               TXT,          WTXT,         16777215},
      {"mediumblob", "blob",      SQL_LONGVARBINARY,  SQL_LONGVARBINARY,  16777215, 16777215, P, 0,  NONE,               TXT,          TXT,          16777215},
      {"mediumint",  "mediumint", SQL_INTEGER,        SQL_INTEGER,        9,        4,        0, 0,  NONE,               TXT,          TXT,          12},
      {"mediumtext", "text",      SQL_LONGVARCHAR,    SQL_WLONGVARCHAR,   16777215, 16777215, P, 0,  NONE,               TXT,          WTXT,         16777215},
      {"set",        "set",       SQL_VARCHAR,        SQL_VARCHAR,        255,      255,      P, 0,  NONE,               TXT,          TXT,          255},
      {"smallint",   "smallint",  SQL_SMALLINT,       SQL_SMALLINT,       5,        2,        0, 0,  NONE,               TXT,          TXT,          6},
      {"text",       "text",      SQL_LONGVARCHAR,    SQL_WLONGVARCHAR,   65535,    65535,    P, 0,  NONE,               TXT,          WTXT,         65535},
      {"time",       "time",      SQL_TYPE_TIME,      SQL_TYPE_TIME,      8,        8,        P, DT, SQL_CODE_TIME,      DS_TIME,      DS_TIME,      8},
      {"timestamp",  "timestamp", SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19,       16,       0, DT, SQL_CODE_TIMESTAMP, DS_TIMESTAMP, DS_TIMESTAMP, 19},
      {"tinyblob",   "blob",      SQL_VARBINARY,      SQL_VARBINARY,      255,      255,      P, 0,  NONE,               TXT,          TXT,          255},
      {"tinyint",    "tinyint",   SQL_TINYINT,        SQL_TINYINT,        P,        1,        0, 0,  NONE,               TXT,          TXT,          5},
      {"tinytext",   "text",      SQL_VARCHAR,        SQL_WVARCHAR,       255,      255,      P, 0,  NONE,               TXT,          TXT,          255},
      {"varchar",    "varchar",   SQL_VARCHAR,        SQL_WVARCHAR,       P,        P,        P, 0,  NONE,               TXT,          WTXT,         P},
      {"year",       "year",      SQL_SMALLINT,       SQL_SMALLINT,       4,        2,        P, 0,  NONE,               TXT,          TXT,          4},
  };
  // clang-format on
  const Row *row = nullptr;
  for (const Row &r : kRows)
    if (iequal(word, r.name)) row = &r;
  if (!row) {
    // A type the table does not know keeps its own word.
    if (word.empty() || !std::strchr("BCDEFILMSTVYbcdefilmstvy", word[0]))
      ulog_print(ULOG_ERROR, "m-cat00", 2457, "Unhandled type [%s]", text.c_str());
    t.decimal_digits = scale;
    t.sql_data_type = t.sql_type;
    return t;
  }
  if (std::strcmp(row->name, "varchar") == 0 && iequal(suffix, "binary")) {
    t.type_name = "varbinary";
    t.sql_type = t.sql_data_type = SQL_VARBINARY;
    t.decimal_digits = scale;
    return t;
  }
  t.type_name = row->type_name;
  if (std::strcmp(row->name, "bigint") == 0 && uns) {
    t.type_name = "bigint unsigned";
    t.column_size = 20;
  } else {
    t.column_size = row->size == P ? n : row->size;
  }
  if (std::strcmp(row->name, "int") == 0 && n == 0) t.column_size = 11;
  if (std::strcmp(row->name, "tinyint") == 0 && n == 0) t.column_size = 3;
  t.sql_type = wide ? row->wsql : row->sql;
  t.buffer_length = row->buffer == P ? n : row->buffer == P2 ? n + 2 : row->buffer;
  t.decimal_digits = row->digits == P ? scale : row->digits;
  t.sql_data_type = row->sql_data ? row->sql_data : t.sql_type;
  t.datetime_sub = row->sub;
  t.ds_type = wide ? row->wcell : row->cell;
  t.display_size = row->display == P ? n : row->display == P2 ? n + 2 : row->display;
  return t;
}

namespace {

// One column found by SHOW COLUMNS, with the description its table's
// result gives it (the one SQLDescribeCol reports).
struct ColumnEntry {
  std::string db, table, name, type_text, key, comment;
  bool has_default = false;
  std::string def;
  bool nullable = false;
  int32_t ordinal = 0;
  bool described = false;
  ColDesc desc{};
};

enum ColumnMode { kAllColumns = 0, kRowVersion = 2 };

const std::string *cell(const std::vector<CatQueryCell> &row, size_t i) {
  return i < row.size() && !row[i].null ? &row[i].text : nullptr;
}

// The columns of the tables (SHOW FULL COLUMNS), kept by mode, each with
// the description a query of its table gives it and its position there.
int32_t gather_columns(MysRequest *r, const std::vector<CatTableEntry> &tables,
                       const std::string &col_pattern, ColumnMode mode,
                       std::vector<ColumnEntry> *out) {
  MysConn *c = r->h.conn;
  for (const CatTableEntry &t : tables) {
    const std::string from = cat_ident(t.db) + "." + cat_ident(t.name);
    std::string sql = "SHOW FULL COLUMNS FROM " + from;
    if (!col_pattern.empty() && col_pattern != "%") sql += " LIKE " + cat_literal(c, col_pattern);
    CatQueryResult q;
    if (cat_query(r, sql, &q, true) != 0) {
      if (!(r->io->flags & IOF_CONNECTED)) return E_GENERAL;
      continue;
    }
    const bool full = q.names.size() > 6;
    const size_t kNull = full ? 3 : 2, kKey = full ? 4 : 3, kDef = full ? 5 : 4, kComment = 8;
    std::vector<ColumnEntry> found;
    for (const auto &row : q.rows) {
      const std::string *field = cell(row, 0), *type = cell(row, 1), *key = cell(row, kKey);
      if (!field) continue;
      if (mode == kRowVersion && type && type->compare(0, 9, "timestamp") != 0) continue;
      ColumnEntry e;
      e.db = t.db;
      e.table = t.name;
      e.name = *field;
      e.type_text = type ? *type : std::string();
      e.key = key ? *key : std::string();
      const std::string *nul = cell(row, kNull), *def = cell(row, kDef);
      e.nullable = nul && !nul->empty() && (*nul)[0] == 'Y';
      e.has_default = def != nullptr;
      if (def) e.def = *def;
      if (full && cell(row, kComment)) e.comment = *cell(row, kComment);
      e.ordinal = int32_t(found.size() + 1);
      found.push_back(std::move(e));
    }
    if (found.empty()) continue;
    // The table's own result description: sizes and types agree with what
    // SQLDescribeCol reports for the same column.
    CatQueryResult d;
    if (cat_query(r, "SELECT * FROM " + from + " LIMIT 0", &d, true) == 0 && d.descs) {
      for (ColumnEntry &e : found) {
        for (uint16_t i = 0; i < d.ndescs; ++i) {
          const ColDesc &cd = d.descs[i];
          const char *name = cd.label && *cd.label ? cd.label : cd.name;
          if (e.name != name) continue;
          e.described = true;
          e.desc = cd;
          e.desc.catalog = e.desc.schema = e.desc.table = e.desc.label = nullptr;
          e.ordinal = int32_t(i + 1);
          break;
        }
      }
    } else if (!(r->io->flags & IOF_CONNECTED)) {
      return E_GENERAL;
    }
    for (ColumnEntry &e : found) out->push_back(std::move(e));
  }
  return 0;
}

bool is_char_type(int32_t t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR ||
         t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR;
}
bool is_binary_type(int32_t t) {
  return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}
bool is_wide_type(int32_t t) {
  return t == SQL_WCHAR || t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR;
}

// The ODBC description of one column: from its table's result description
// when there is one, else from its type text.
struct ColumnType {
  CatTypeInfo info;
  int32_t sql_type, size, buffer, digits, sql_data_type, sub;
};

ColumnType describe_column(const MysRequest *r, const ColumnEntry &e) {
  ColumnType ct;
  ct.info = cat_parse_typename(e.type_text.c_str(), r->h.conn->unicode_client != 0);
  const bool odbc3 = r->h.conn->odbc_version >= 3;
  if (e.described) {
    ct.sql_type = e.desc.sql_type;
    ct.size = int32_t(e.desc.precision);
    ct.digits = e.desc.scale;
  } else {
    ct.sql_type = ct.info.sql_type;
    ct.size = ct.info.column_size;
    ct.digits = ct.info.decimal_digits;
  }
  // Date and time types by the application's ODBC version.
  int32_t sub = kCatNone;
  switch (ct.sql_type) {
    case SQL_DATE:
    case SQL_TYPE_DATE: sub = SQL_CODE_DATE; break;
    case SQL_TIME:
    case SQL_TYPE_TIME: sub = SQL_CODE_TIME; break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: sub = SQL_CODE_TIMESTAMP; break;
    default: break;
  }
  if (sub != kCatNone) {
    ct.sql_type = odbc3 ? SQL_TYPE_DATE + sub - 1 : SQL_DATE + sub - 1;
    ct.sql_data_type = odbc3 ? SQL_DATETIME : ct.sql_type;
    ct.sub = odbc3 ? sub : kCatNone;
  } else {
    ct.sql_data_type = ct.sql_type;
    ct.sub = kCatNone;
  }
  if (is_char_type(ct.sql_type) || is_binary_type(ct.sql_type) || sub == SQL_CODE_DATE)
    ct.digits = kCatNone;
  if (is_char_type(ct.sql_type) || is_binary_type(ct.sql_type))
    ct.buffer = is_wide_type(ct.sql_type) ? ct.size * 2 : ct.size;
  else
    ct.buffer = ct.info.buffer_length;
  return ct;
}

CatValue num_or_null(int32_t v) { return v == kCatNone ? CatValue::Null() : CatValue::Int(v); }

// The tables of a call whose table argument is a pattern (SQLColumns).
int32_t pattern_tables(MysRequest *r, const std::string &db, bool db_pattern,
                       const std::string &table, std::vector<CatTableEntry> *out) {
  if (!table.empty() && cat_pattern_kind(table.c_str()) == 0 &&
      (!db_pattern || cat_pattern_kind(db.c_str()) == 0)) {
    *out = cat_named_table(r, db, table);
    return 0;
  }
  return cat_list_tables(r, db, db_pattern, table, true, 0, out);
}

}  // namespace

int32_t DRV_DDColumns(DRV_Handle h, const CatalogArgs *a) {
  MysRequest *r = mys_req_lookup(h);
  if (!r || !a) return E_INVALID_ARG;
  int32_t rc = cat_begin(r);
  if (rc) return rc;
  const bool owner = cat_use_owner(r);
  const std::string db = cat_arg(a, owner ? CAT_ARG_SCHEMA : CAT_ARG_CATALOG);
  std::vector<CatTableEntry> tables;
  // The catalog is a plain name; the schema (USEOWNER) is a pattern.
  rc = pattern_tables(r, db, owner, cat_arg(a, CAT_ARG_TABLE), &tables);
  if (rc) return rc;
  std::vector<ColumnEntry> cols;
  rc = gather_columns(r, tables, cat_arg(a, CAT_ARG_COLUMN), kAllColumns, &cols);
  if (rc) return rc;
  std::stable_sort(cols.begin(), cols.end(), [](const ColumnEntry &x, const ColumnEntry &y) {
    if (x.db != y.db) return x.db < y.db;
    if (x.table != y.table) return x.table < y.table;
    return x.ordinal < y.ordinal;
  });
  std::vector<CatRow> rows;
  for (const ColumnEntry &e : cols) {
    const ColumnType ct = describe_column(r, e);
    CatRow row;
    cat_push_db(row, r, e.db);
    row.push_back(CatValue::Text(e.table));
    row.push_back(CatValue::Text(e.name));
    row.push_back(CatValue::Int(ct.sql_type));
    row.push_back(CatValue::Text(ct.info.type_name));
    row.push_back(CatValue::Int(ct.size));
    row.push_back(CatValue::Int(ct.buffer));
    row.push_back(num_or_null(ct.digits));
    row.push_back(CatValue::Int(10));
    row.push_back(CatValue::Int(e.nullable ? SQL_NULLABLE : SQL_NO_NULLS));
    row.push_back(CatValue::Text(e.comment));
    row.push_back(e.has_default ? CatValue::Text(e.def) : CatValue::Null());
    row.push_back(CatValue::Int(ct.sql_data_type));
    row.push_back(num_or_null(ct.sub));
    row.push_back(CatValue::Null());
    row.push_back(CatValue::Int(e.ordinal));
    row.push_back(CatValue::Text(e.nullable ? "YES" : "NO"));
    rows.push_back(std::move(row));
  }
  return cat_define_result(r, kCatColumnsCols, std::move(rows));
}

namespace {

// One column of an index (SHOW INDEX).
struct IndexEntry {
  std::string db, table, index, column;
  int non_unique = 0;
  int32_t seq = 0;
  char collation = 0;
  int64_t cardinality = 0;
  bool nullable = false;  // the column may hold NULL
};

int32_t gather_index(MysRequest *r, const std::vector<CatTableEntry> &tables, bool unique_only,
                     bool primary_only, std::vector<IndexEntry> *out) {
  for (const CatTableEntry &t : tables) {
    CatQueryResult q;
    if (cat_query(r, "SHOW INDEX FROM " + cat_ident(t.db) + "." + cat_ident(t.name), &q, true) !=
        0) {
      if (!(r->io->flags & IOF_CONNECTED)) return E_GENERAL;
      continue;
    }
    if (q.names.size() < 7) continue;
    for (const auto &row : q.rows) {
      const std::string *nu = cell(row, 1), *key = cell(row, 2), *seq = cell(row, 3),
                        *col = cell(row, 4), *coll = cell(row, 5), *card = cell(row, 6);
      if (!key || !col) continue;
      IndexEntry e;
      e.non_unique = nu && !nu->empty() && (*nu)[0] != '0' ? 1 : 0;
      if (unique_only && e.non_unique) continue;
      if (primary_only && *key != "PRIMARY") continue;
      e.db = t.db;
      e.table = t.name;
      e.index = *key;
      e.column = *col;
      e.seq = seq ? int32_t(std::strtol(seq->c_str(), nullptr, 10)) : 0;
      e.collation = coll && !coll->empty() ? (*coll)[0] : 0;
      e.cardinality = card ? std::strtoll(card->c_str(), nullptr, 10) : 0;
      const std::string *nul = cell(row, 9);
      e.nullable = nul && !nul->empty() && (*nul)[0] == 'Y';
      out->push_back(std::move(e));
    }
  }
  return 0;
}

// The columns that identify a row of each table best: its primary key, else
// the first unique index whose columns cannot be NULL (a unique index lets
// several rows hold NULL, so a nullable one identifies no row by its
// value), or, when the caller accepts nullable columns, the first unique
// index at all. One index per table, its columns in the index's order.
std::vector<IndexEntry> best_row_id(const std::vector<IndexEntry> &unique, bool nulls_allowed) {
  std::vector<IndexEntry> out;
  size_t i = 0;
  while (i < unique.size()) {
    size_t end = i + 1;
    while (end < unique.size() && unique[end].db == unique[i].db &&
           unique[end].table == unique[i].table && unique[end].index == unique[i].index)
      ++end;
    const bool table_done = std::any_of(out.begin(), out.end(), [&](const IndexEntry &o) {
      return o.db == unique[i].db && o.table == unique[i].table;
    });
    const bool has_null = std::any_of(unique.begin() + long(i), unique.begin() + long(end),
                                      [](const IndexEntry &e) { return e.nullable; });
    if (!table_done && (nulls_allowed || !has_null)) {
      std::vector<IndexEntry> cols(unique.begin() + long(i), unique.begin() + long(end));
      std::stable_sort(cols.begin(), cols.end(),
                       [](const IndexEntry &x, const IndexEntry &y) { return x.seq < y.seq; });
      out.insert(out.end(), cols.begin(), cols.end());
    }
    i = end;
  }
  return out;
}

}  // namespace

int32_t DRV_DDSpecialColumns(DRV_Handle h, const CatalogArgs *a) {
  MysRequest *r = mys_req_lookup(h);
  if (!r || !a) return E_INVALID_ARG;
  int32_t rc = cat_begin(r);
  if (rc) return rc;
  const uint16_t type = a->option[CAT_OPT_IDENTIFIER_TYPE];
  if (type != SQL_BEST_ROWID && type != SQL_ROWVER)
    return cat_define_result(r, kCatSpecialColumnsCols, {});
  // The database: the schema argument, or the current one.
  std::vector<CatTableEntry> tables =
      cat_named_table(r, cat_arg(a, CAT_ARG_SCHEMA), cat_arg(a, CAT_ARG_TABLE));
  std::vector<ColumnEntry> cols;
  rc = gather_columns(r, tables, "", type == SQL_BEST_ROWID ? kAllColumns : kRowVersion, &cols);
  if (rc) return rc;
  if (type == SQL_BEST_ROWID) {
    std::vector<IndexEntry> unique;
    rc = gather_index(r, tables, true, false, &unique);
    if (rc) return rc;
    std::vector<ColumnEntry> best;
    for (const IndexEntry &k : best_row_id(unique, a->option[CAT_OPT_NULLABLE] == SQL_NULLABLE)) {
      for (const ColumnEntry &e : cols)
        if (e.db == k.db && e.table == k.table && e.name == k.column) best.push_back(e);
    }
    cols.swap(best);
  }
  std::vector<CatRow> rows;
  for (const ColumnEntry &e : cols) {
    const ColumnType ct = describe_column(r, e);
    CatRow row;
    row.push_back(type == SQL_BEST_ROWID ? CatValue::Int(SQL_SCOPE_SESSION) : CatValue::Null());
    row.push_back(CatValue::Text(e.name));
    row.push_back(CatValue::Int(ct.sql_type));
    row.push_back(CatValue::Text(ct.info.type_name));
    row.push_back(CatValue::Int(ct.size));
    row.push_back(CatValue::Int(ct.buffer));
    row.push_back(type == SQL_BEST_ROWID ? num_or_null(ct.digits) : CatValue::Null());
    row.push_back(CatValue::Int(SQL_PC_NOT_PSEUDO));
    rows.push_back(std::move(row));
  }
  return cat_define_result(r, kCatSpecialColumnsCols, std::move(rows));
}

int32_t DRV_DDStatistics(DRV_Handle h, const CatalogArgs *a) {
  MysRequest *r = mys_req_lookup(h);
  if (!r || !a) return E_INVALID_ARG;
  int32_t rc = cat_begin(r);
  if (rc) return rc;
  const bool owner = cat_use_owner(r);
  std::vector<CatTableEntry> tables = cat_named_table(
      r, cat_arg(a, owner ? CAT_ARG_SCHEMA : CAT_ARG_CATALOG), cat_arg(a, CAT_ARG_TABLE));
  std::vector<IndexEntry> idx;
  rc = gather_index(r, tables, a->option[CAT_OPT_UNIQUE] == SQL_INDEX_UNIQUE, false, &idx);
  if (rc) return rc;
  std::stable_sort(idx.begin(), idx.end(), [](const IndexEntry &x, const IndexEntry &y) {
    if (x.non_unique != y.non_unique) return x.non_unique < y.non_unique;
    if (x.db != y.db) return x.db < y.db;
    if (x.table != y.table) return x.table < y.table;
    if (x.index != y.index) return x.index < y.index;
    return x.seq < y.seq;
  });
  std::vector<CatRow> rows;
  for (const IndexEntry &e : idx) {
    CatRow row;
    cat_push_db(row, r, e.db);
    row.push_back(CatValue::Text(e.table));
    row.push_back(CatValue::Int(e.non_unique));
    row.push_back(CatValue::Text(e.db));
    row.push_back(CatValue::Text(e.index));
    row.push_back(CatValue::Int(SQL_INDEX_OTHER));
    row.push_back(CatValue::Int(e.seq));
    row.push_back(CatValue::Text(e.column));
    row.push_back(CatValue::Text(e.collation == 'A' ? "A" : "D"));
    row.push_back(e.cardinality ? CatValue::Int(e.cardinality) : CatValue::Null());
    row.push_back(CatValue::Null());
    row.push_back(CatValue::Null());
    rows.push_back(std::move(row));
  }
  return cat_define_result(r, kCatStatisticsCols, std::move(rows));
}

int32_t DRV_DDPrimaryKeys(DRV_Handle h, const CatalogArgs *a) {
  MysRequest *r = mys_req_lookup(h);
  if (!r || !a) return E_INVALID_ARG;
  int32_t rc = cat_begin(r);
  if (rc) return rc;
  const bool owner = cat_use_owner(r);
  std::vector<CatTableEntry> tables = cat_named_table(
      r, cat_arg(a, owner ? CAT_ARG_SCHEMA : CAT_ARG_CATALOG), cat_arg(a, CAT_ARG_TABLE));
  std::vector<IndexEntry> idx;
  rc = gather_index(r, tables, true, true, &idx);
  if (rc) return rc;
  std::stable_sort(idx.begin(), idx.end(),
                   [](const IndexEntry &x, const IndexEntry &y) { return x.seq < y.seq; });
  std::vector<CatRow> rows;
  for (const IndexEntry &e : idx) {
    CatRow row;
    cat_push_db(row, r, e.db);
    row.push_back(CatValue::Text(e.table));
    row.push_back(CatValue::Text(e.column));
    row.push_back(CatValue::Int(e.seq));
    row.push_back(CatValue::Text("PRIMARY"));
    rows.push_back(std::move(row));
  }
  return cat_define_result(r, kCatPrimaryKeysCols, std::move(rows));
}
