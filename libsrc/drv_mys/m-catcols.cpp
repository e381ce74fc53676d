// Catalog: columns and type names, primary keys, special columns and
// statistics (see m-cat.h).
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "drv_mys/m-cat.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-req.h"
#include "drv_mys/myint.h"
#include "util/coldesc.h"
#include "util/errcodes.h"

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

std::string lower(std::string t) {
  for (char &c : t)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return t;
}

int64_t parse_digits(const char *&p) {
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v < 100000000000LL) v = v * 10 + (*p - '0');
    ++p;
  }
  return v;
}

// The parts of a type as the server prints it: its word, the numbers in
// its parentheses, what follows them, and for ENUM and SET the longest
// value a column of it holds (in characters).
struct TypeText {
  std::string word, suffix;
  int64_t n = -1, s = -1;
  int64_t longest = 0;
};

TypeText split_type(const std::string &text) {
  TypeText t;
  size_t end = 0;
  while (end < text.size() && text[end] != '(' && text[end] != ' ') ++end;
  t.word = lower(text.substr(0, end));
  size_t rest = end;
  if (end < text.size() && text[end] == '(') {
    if (t.word == "enum" || t.word == "set") {
      // 'a','b''c': the values, quotes doubled inside them.
      int64_t len = 0, sum = 0, count = 0;
      size_t i = end + 1;
      bool in = false;
      for (; i < text.size(); ++i) {
        const char c = text[i];
        if (in) {
          if (c == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
            ++len, ++i;
          } else if (c == '\'') {
            in = false;
            t.longest = std::max(t.longest, len);
            sum += len, ++count;
          } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++len;  // a character (UTF-8 continuation bytes are not)
          }
        } else if (c == '\'') {
          in = true, len = 0;
        } else if (c == ')') {
          break;
        }
      }
      // A SET value may hold every member, separated by commas.
      if (t.word == "set") t.longest = count ? sum + count - 1 : 0;
      rest = i < text.size() ? i + 1 : text.size();
    } else {
      const char *p = text.c_str() + end + 1;
      t.n = parse_digits(p);
      if (*p == ',') {
        ++p;
        t.s = parse_digits(p);
      }
      const size_t close = text.find(')', end);
      rest = close == std::string::npos ? text.size() : close + 1;
    }
  }
  while (rest < text.size() && text[rest] == ' ') ++rest;
  t.suffix = text.substr(rest);
  return t;
}

// The result column type the server sends for a column of a type, and
// how its length is made: from the character count (text), from the byte
// count (binary), fixed, or not at all.
enum LengthKind { kNoLength, kChars, kBytes, kFixed };
struct NativeType {
  const char *word;
  int native;
  LengthKind length;
  int64_t fixed;  // kFixed: the length; kChars/kBytes: the length without a count
};
// clang-format off
const NativeType kNativeTypes[] = {
    {"tinyint", MYSQL_TYPE_TINY, kNoLength, 0},
    {"bool", MYSQL_TYPE_TINY, kNoLength, 0},
    {"boolean", MYSQL_TYPE_TINY, kNoLength, 0},
    {"smallint", MYSQL_TYPE_SHORT, kNoLength, 0},
    {"mediumint", MYSQL_TYPE_INT24, kNoLength, 0},
    {"int", MYSQL_TYPE_LONG, kNoLength, 0},
    {"integer", MYSQL_TYPE_LONG, kNoLength, 0},
    {"bigint", MYSQL_TYPE_LONGLONG, kNoLength, 0},
    {"decimal", MYSQL_TYPE_NEWDECIMAL, kNoLength, 0},
    {"numeric", MYSQL_TYPE_NEWDECIMAL, kNoLength, 0},
    {"dec", MYSQL_TYPE_NEWDECIMAL, kNoLength, 0},
    {"fixed", MYSQL_TYPE_NEWDECIMAL, kNoLength, 0},
    {"float", MYSQL_TYPE_FLOAT, kNoLength, 0},
    {"double", MYSQL_TYPE_DOUBLE, kNoLength, 0},
    {"real", MYSQL_TYPE_DOUBLE, kNoLength, 0},
    {"bit", MYSQL_TYPE_BIT, kNoLength, 0},
    {"date", MYSQL_TYPE_DATE, kNoLength, 0},
    {"time", MYSQL_TYPE_TIME, kNoLength, 0},
    {"datetime", MYSQL_TYPE_DATETIME, kNoLength, 0},
    {"timestamp", MYSQL_TYPE_TIMESTAMP, kNoLength, 0},
    {"year", MYSQL_TYPE_YEAR, kNoLength, 0},
    {"char", MYSQL_TYPE_STRING, kChars, 1},
    {"varchar", MYSQL_TYPE_VAR_STRING, kChars, 0},
    {"enum", MYSQL_TYPE_STRING, kChars, 0},
    {"set", MYSQL_TYPE_STRING, kChars, 0},
    {"tinytext", MYSQL_TYPE_BLOB, kChars, 255},
    {"text", MYSQL_TYPE_BLOB, kChars, 65535},
    {"mediumtext", MYSQL_TYPE_BLOB, kChars, 16777215},
    {"long", MYSQL_TYPE_BLOB, kChars, 16777215},
    {"longtext", MYSQL_TYPE_BLOB, kChars, 4294967295LL},
    {"json", MYSQL_TYPE_JSON, kFixed, 4294967295LL},
    {"binary", MYSQL_TYPE_STRING, kBytes, 1},
    {"varbinary", MYSQL_TYPE_VAR_STRING, kBytes, 0},
    {"tinyblob", MYSQL_TYPE_BLOB, kBytes, 255},
    {"blob", MYSQL_TYPE_BLOB, kBytes, 65535},
    {"mediumblob", MYSQL_TYPE_BLOB, kBytes, 16777215},
    {"longblob", MYSQL_TYPE_BLOB, kBytes, 4294967295LL},
    {"geometry", MYSQL_TYPE_GEOMETRY, kFixed, 4294967295LL},
    {"point", MYSQL_TYPE_GEOMETRY, kFixed, 4294967295LL},
    {"linestring", MYSQL_TYPE_GEOMETRY, kFixed, 4294967295LL},
    {"polygon", MYSQL_TYPE_GEOMETRY, kFixed, 4294967295LL},
    {"multipoint", MYSQL_TYPE_GEOMETRY, kFixed, 4294967295LL},
    {"multilinestring", MYSQL_TYPE_GEOMETRY, kFixed, 4294967295LL},
    {"multipolygon", MYSQL_TYPE_GEOMETRY, kFixed, 4294967295LL},
    {"geometrycollection", MYSQL_TYPE_GEOMETRY, kFixed, 4294967295LL},
    {"geomcollection", MYSQL_TYPE_GEOMETRY, kFixed, 4294967295LL},
    // MariaDB's own types, sent as character columns of their text's size.
    {"inet6", MYSQL_TYPE_STRING, kChars, 39},
    {"inet4", MYSQL_TYPE_STRING, kChars, 15},
    {"uuid", MYSQL_TYPE_STRING, kChars, 36},
};
// clang-format on

const NativeType *native_type_of(const std::string &word) {
  static const std::unordered_map<std::string, const NativeType *> kByWord = [] {
    std::unordered_map<std::string, const NativeType *> m;
    for (const NativeType &n : kNativeTypes) m.emplace(n.word, &n);
    return m;
  }();
  const auto it = kByWord.find(word);
  return it == kByWord.end() ? nullptr : it->second;
}

// The collation of the session's results: what the last result said, else
// UTF-8 for the Unicode library and the login's for the ANSI one.
int results_charset(const MysConn *c) {
  const io_conn *io = c ? c->io : nullptr;
  if (io && io->results_charset) return io->results_charset;
  if (c && c->unicode_client) return 45;  // utf8mb4_general_ci
  return io && io->login_charset ? io->login_charset : 8;
}

bool is_char_type(int32_t t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR ||
         t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR;
}
bool is_binary_type(int32_t t) {
  return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

// The name TYPE_NAME gives a column of a type: the server's word, with
// its own spellings folded ("integer", every TEXT kind "text", every BLOB
// kind "blob", "bigint unsigned").
std::string type_name_of(const TypeText &t) {
  const bool uns = iequal(t.suffix, "unsigned");
  const std::string &w = t.word;
  if (w == "int") return "integer";
  if (w == "bigint") return uns ? "bigint unsigned" : "bigint";
  if (w == "tinytext" || w == "mediumtext" || w == "longtext") return "text";
  if (w == "tinyblob" || w == "mediumblob" || w == "longblob") return "blob";
  if (w == "varchar" && iequal(t.suffix, "binary")) return "varbinary";
  return w;
}

}  // namespace

namespace {

// The description for a client kind, a server version and the collation
// of the session's results.
// `tt`: the parts of the column's type text.
ColDesc describe_type(const CatColumnType &ct, const TypeText &tt, bool unicode, int32_t version,
                      int results) {
  std::string word = lower(ct.data_type.empty() ? tt.word : ct.data_type);
  // An old server's "varchar(n) binary" is a byte string.
  if (word == "varchar" && iequal(tt.suffix, "binary")) word = "varbinary";
  const NativeType *nt = native_type_of(word);
  int native = nt ? nt->native : MYSQL_TYPE_VAR_STRING;
  const LengthKind kind = nt ? nt->length : kChars;
  const bool uns = tt.suffix.find("unsigned") != std::string::npos ||
                   tt.suffix.find("UNSIGNED") != std::string::npos;
  uint32_t flags = 0;
  // The server marks YEAR columns UNSIGNED whatever their type text says.
  if (uns || native == MYSQL_TYPE_YEAR) flags |= MYF_UNSIGNED;
  if (!ct.nullable) flags |= MYF_NOT_NULL;
  if (ct.auto_increment) flags |= MYF_AUTO_INCREMENT;
  int charset = 63;
  uint64_t length = 0;
  int decimals = 0;
  const int64_t n = tt.n;
  switch (kind) {
    case kChars: {
      // Characters as the result's character set sends them: its longest
      // character's bytes each.
      int64_t chars = ct.char_length >= 0 ? ct.char_length
                      : n >= 0            ? n
                      : tt.longest > 0    ? tt.longest
                      : nt                ? nt->fixed
                                          : 0;
      if (chars < 0) chars = 0;
      charset = results;
      length = uint64_t(chars) * uint64_t(io_charset_maxlen(charset));
      break;
    }
    case kBytes:
      length = ct.octet_length >= 0 ? uint64_t(ct.octet_length)
               : n >= 0             ? uint64_t(n)
                                    : uint64_t(nt->fixed);
      break;
    case kFixed:
      length = uint64_t(nt->fixed);
      if (native == MYSQL_TYPE_JSON) charset = results;
      break;
    case kNoLength: break;
  }
  switch (native) {
    case MYSQL_TYPE_NEWDECIMAL: {
      const int64_t p = ct.precision >= 0 ? ct.precision : n >= 0 ? n : 10;
      const int64_t s = ct.scale >= 0 ? ct.scale : tt.s >= 0 ? tt.s : 0;
      length = uint64_t(p + (s > 0 ? 1 : 0) + (uns ? 0 : 1));
      decimals = int(s);
      break;
    }
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      decimals = ct.scale >= 0 ? int(ct.scale) : tt.s >= 0 ? int(tt.s) : 31;
      break;
    case MYSQL_TYPE_BIT:
      length = uint64_t(ct.precision >= 0 ? ct.precision : n >= 0 ? n : 1);
      break;
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: decimals = n > 0 ? int(n) : 0; break;
    default: break;
  }
  if (length > 0xFFFFFFFFu) length = 0xFFFFFFFFu;
  ColDesc d{};
  uint32_t ds_type = 0, precision = 0, display = 0, cflags = 0, octets = 0;
  int32_t sql_type = 0;
  int16_t scale = 0;
  io_map_fieldtype(native, uint32_t(length), decimals, flags, &ds_type, &sql_type, &precision,
                   &scale, &display, &cflags, unicode ? 1 : 0, version, charset, 0, &octets);
  d.native_type = int16_t(native);
  d.sql_type = sql_type;
  d.precision = precision;
  d.scale = scale;
  d.display_size = display;
  d.ds_type = ds_type;
  d.flags = cflags;
  d.octet_length = octets;
  return d;
}

int32_t server_version(const MysConn *c) { return c && c->io ? c->io->version : 5000000; }

}  // namespace

ColDesc cat_describe_type(const MysConn *c, const CatColumnType &ct) {
  return describe_type(ct, split_type(ct.column_type.empty() ? ct.data_type : ct.column_type),
                       c && c->unicode_client, server_version(c), results_charset(c));
}

CatTypeInfo cat_type_info(const ColDesc &d, bool odbc3) {
  CatTypeInfo t;
  t.sql_type = d.sql_type;
  t.column_size = int32_t(d.precision > 2147483647u ? 2147483647u : d.precision);
  const int64_t octets = coldesc_transfer_octets(&d);
  t.buffer_length = int32_t(octets > 2147483647 ? 2147483647 : octets);
  t.display_size = int32_t(d.display_size > 2147483647u ? 2147483647u : d.display_size);
  t.ds_type = d.ds_type;
  t.datetime_sub = kCatNone;
  int32_t sub = kCatNone;
  switch (d.sql_type) {
    case SQL_DATE:
    case SQL_TYPE_DATE: sub = SQL_CODE_DATE; break;
    case SQL_TIME:
    case SQL_TYPE_TIME: sub = SQL_CODE_TIME; break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: sub = SQL_CODE_TIMESTAMP; break;
    default: break;
  }
  if (sub != kCatNone) {
    t.sql_type = odbc3 ? SQL_TYPE_DATE + sub - 1 : SQL_DATE + sub - 1;
    t.sql_data_type = odbc3 ? SQL_DATETIME : t.sql_type;
    t.datetime_sub = odbc3 ? sub : kCatNone;
  } else {
    t.sql_data_type = t.sql_type;
  }
  // Decimal digits: the scale of DECIMAL, the fraction digits of times
  // and timestamps, 0 for the integers and BIT; the other types have none.
  switch (d.sql_type) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_TIME:
    case SQL_TYPE_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: t.decimal_digits = d.scale; break;
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: t.decimal_digits = 0; break;
    default: t.decimal_digits = kCatNone; break;
  }
  switch (d.sql_type) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: t.radix = 10; break;
    default: t.radix = kCatNone; break;
  }
  if (is_char_type(d.sql_type) || is_binary_type(d.sql_type)) t.char_octet_length = t.buffer_length;
  return t;
}

ColDesc cat_describe_type_text(const char *type_text, bool wide, const MysConn *conn) {
  CatColumnType ct;
  ct.column_type = type_text ? type_text : "";
#ifndef UNICODE
  wide = false;
#endif
  // Without the connection: the session's results in UTF-8 for a Unicode
  // client, in a single-byte set otherwise.
  return describe_type(ct, split_type(ct.column_type), wide, server_version(conn),
                       conn   ? results_charset(conn)
                       : wide ? 45
                              : 8);
}

CatTypeInfo cat_parse_typename(const char *type_text, bool wide, const MysConn *conn) {
  CatTypeInfo t = cat_type_info(cat_describe_type_text(type_text, wide, conn), true);
  t.type_name = type_name_of(split_type(type_text ? type_text : ""));
  return t;
}

bool cat_column_default(const std::string *server_default, bool nullable, const std::string &extra,
                        const ColDesc &desc, bool server_quotes, std::string *out) {
  out->clear();
  // The server's form: literals quoted, NULL for a NULL default, SQL NULL
  // for none.
  if (server_quotes) {
    if (!server_default) return false;
    *out = *server_default;
    return true;
  }
  // The plain value (MySQL, older MariaDB): NULL stands for both a NULL
  // default and none; a column that takes NULL has it as its default.
  if (!server_default) {
    if (!nullable) return false;
    *out = "NULL";
    return true;
  }
  const std::string &v = *server_default;
  const int32_t t = desc.sql_type;
  const bool temporal = t == SQL_DATE || t == SQL_TIME || t == SQL_TIMESTAMP ||
                        t == SQL_TYPE_DATE || t == SQL_TYPE_TIME || t == SQL_TYPE_TIMESTAMP;
  const std::string lv = lower(v), lx = lower(extra);
  // An expression (MySQL 8 marks them), or the current time of a temporal
  // column, stays as the server gives it; so do numbers and BIT literals.
  const bool expression =
      lx.find("default_generated") != std::string::npos ||
      (temporal && (lv.compare(0, 17, "current_timestamp") == 0 || lv.compare(0, 4, "now(") == 0));
  const bool number =
      (!is_char_type(t) && !is_binary_type(t) && !temporal) || desc.native_type == MYSQL_TYPE_BIT;
  if (expression || number) {
    *out = v;
    return true;
  }
  *out = "'";
  for (char ch : v) {
    if (ch == '\'') *out += '\'';
    *out += ch;
  }
  *out += '\'';
  return true;
}

namespace {

// One column of a table, as INFORMATION_SCHEMA.COLUMNS describes it, with
// the description its table's result gives it (the one SQLDescribeCol
// reports) and the name TYPE_NAME gives its type.
struct ColumnEntry {
  std::string db, table, name, type_text, comment, extra;
  bool has_default = false;
  std::string def;
  bool nullable = false;
  int32_t ordinal = 0;
  ColDesc desc{};
  std::string type_name;
};

enum ColumnMode { kAllColumns = 0, kRowVersion = 2 };

const std::string *cell(const std::vector<CatQueryCell> &row, size_t i) {
  return i < row.size() && !row[i].null ? &row[i].text : nullptr;
}

int64_t cell_number(const CatQueryRow &row, size_t i) {
  if (row.null(i) || row.length[i] == 0) return -1;
  int64_t v = 0;
  for (uint32_t k = 0; k < row.length[i]; ++k) {
    const char c = row.value[i][k];
    if (c < '0' || c > '9') break;
    if (v < 100000000000LL) v = v * 10 + (c - '0');
  }
  return v;
}

// The columns of INFORMATION_SCHEMA.COLUMNS the catalog reads, and their
// positions in its rows.
const std::string kColumnsSelect =
    "SELECT TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, COLUMN_DEFAULT, "
    "IS_NULLABLE, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, CHARACTER_OCTET_LENGTH, "
    "NUMERIC_PRECISION, NUMERIC_SCALE, COLUMN_TYPE, EXTRA, COLUMN_COMMENT FROM "
    "INFORMATION_SCHEMA.COLUMNS WHERE ";
enum : size_t {
  kIsDb,
  kIsTable,
  kIsName,
  kIsOrdinal,
  kIsDefault,
  kIsNullable,
  kIsDataType,
  kIsCharLength,
  kIsOctetLength,
  kIsPrecision,
  kIsScale,
  kIsColumnType,
  kIsExtra,
  kIsComment,
  kIsColumns  // the count of the columns asked for
};

// Whether a value holds a word (lower-case ASCII), letter case aside.
bool has_word(const CatQueryRow &row, size_t i, const char *word) {
  if (row.null(i)) return false;
  const size_t n = std::strlen(word), len = row.length[i];
  const char *v = row.value[i];
  for (size_t at = 0; at + n <= len; ++at) {
    size_t k = 0;
    while (k < n) {
      char x = v[at + k];
      if (x >= 'A' && x <= 'Z') x = char(x + 32);
      if (x != word[k]) break;
      ++k;
    }
    if (k == n) return true;
  }
  return false;
}

bool is_nullable(const CatQueryRow &row) {
  return !row.null(kIsNullable) && row.length[kIsNullable] > 0 && row.value[kIsNullable][0] == 'Y';
}

// The type of the column a row describes.
CatColumnType column_type_of(const CatQueryRow &row) {
  CatColumnType ct;
  ct.data_type = row.text(kIsDataType);
  ct.char_length = cell_number(row, kIsCharLength);
  ct.octet_length = cell_number(row, kIsOctetLength);
  ct.precision = cell_number(row, kIsPrecision);
  ct.scale = cell_number(row, kIsScale);
  ct.nullable = is_nullable(row);
  ct.auto_increment = has_word(row, kIsExtra, "auto_increment");
  return ct;
}

// The columns INFORMATION_SCHEMA.COLUMNS gives for a condition on it, in
// one statement, kept by mode.
int32_t query_columns(MysRequest *r, const std::string &where, ColumnMode mode,
                      std::vector<ColumnEntry> *out) {
  MysConn *c = r->h.conn;
  const std::string sql = kColumnsSelect + where;
  // Described once the result is read: its character set is the session's.
  std::vector<CatColumnType> types;
  const size_t first = out->size();
  const auto each = [&](const CatQueryRow &row) {
    if (row.null(0) || row.null(1) || row.null(2)) return;
    // A row version is a column the server sets on every change of its row
    // (ON UPDATE CURRENT_TIMESTAMP); a TIMESTAMP column without it changes
    // only when a statement sets it.
    if (mode == kRowVersion && !has_word(row, kIsExtra, "on update")) return;
    out->emplace_back();
    ColumnEntry &e = out->back();
    e.db.assign(row.value[kIsDb], row.length[kIsDb]);
    e.table.assign(row.value[kIsTable], row.length[kIsTable]);
    e.name.assign(row.value[kIsName], row.length[kIsName]);
    e.ordinal = int32_t(cell_number(row, kIsOrdinal));
    e.has_default = !row.null(kIsDefault);
    if (e.has_default) e.def.assign(row.value[kIsDefault], row.length[kIsDefault]);
    e.nullable = is_nullable(row);
    e.type_text = row.text(kIsColumnType);
    e.extra = row.text(kIsExtra);
    e.comment = row.text(kIsComment);
    types.push_back(column_type_of(row));
  };
  int32_t rc = cat_query_rows(r, sql, false, each, nullptr, kIsColumns);
  if (rc) {
    out->resize(first);
    return rc;
  }
  const bool unicode = c->unicode_client != 0;
  const int32_t version = server_version(c);
  const int results = results_charset(c);
  for (size_t i = 0; i < types.size(); ++i) {
    ColumnEntry &e = (*out)[first + i];
    const TypeText tt = split_type(e.type_text);
    e.desc = describe_type(types[i], tt, unicode, version, results);
    e.type_name = type_name_of(tt);
  }
  return 0;
}

// Where a column stands in the catalog's order: its database, table and
// position.
struct ColumnKey {
  std::string_view db, table;
  int32_t ordinal;
};

bool column_before(const ColumnKey &x, const ColumnKey &y) {
  const int d = x.db.compare(y.db);
  if (d) return d < 0;
  const int t = x.table.compare(y.table);
  if (t) return t < 0;
  return x.ordinal < y.ordinal;
}

// The entries' positions in the catalog's order. The server gives each
// table's columns together and in order, the tables in an order of its
// own: the tables are sorted, each one's columns only when they need it.
std::vector<uint32_t> catalog_order(const std::vector<ColumnKey> &cols) {
  struct Run {
    uint32_t begin, end;
  };
  std::vector<Run> runs;
  for (uint32_t i = 0; i < cols.size(); ++i) {
    if (runs.empty() || cols[i].table != cols[runs.back().begin].table ||
        cols[i].db != cols[runs.back().begin].db)
      runs.push_back({i, i + 1});
    else
      runs.back().end = i + 1;
  }
  auto run_before = [&cols](const Run &x, const Run &y) {
    const ColumnKey &a = cols[x.begin], &b = cols[y.begin];
    const int d = a.db.compare(b.db);
    return d ? d < 0 : a.table < b.table;
  };
  if (!std::is_sorted(runs.begin(), runs.end(), run_before))
    std::stable_sort(runs.begin(), runs.end(), run_before);
  std::vector<uint32_t> order;
  order.reserve(cols.size());
  for (const Run &run : runs) {
    const size_t at = order.size();
    bool sorted = true;
    for (uint32_t i = run.begin; i < run.end; ++i) {
      if (i > run.begin && cols[i].ordinal < cols[i - 1].ordinal) sorted = false;
      order.push_back(i);
    }
    if (!sorted)
      std::stable_sort(order.begin() + long(at), order.end(), [&cols](uint32_t x, uint32_t y) {
        return cols[x].ordinal < cols[y].ordinal;
      });
  }
  // A table the server split into several runs comes together by the
  // stable sort of the runs; its columns then need their order.
  for (size_t i = 1; i < runs.size(); ++i) {
    const ColumnKey &a = cols[runs[i - 1].begin], &b = cols[runs[i].begin];
    if (a.db == b.db && a.table == b.table) {
      std::stable_sort(order.begin(), order.end(),
                       [&cols](uint32_t x, uint32_t y) { return column_before(cols[x], cols[y]); });
      break;
    }
  }
  return order;
}

std::vector<uint32_t> catalog_order(const std::vector<ColumnEntry> &cols) {
  std::vector<ColumnKey> keys;
  keys.reserve(cols.size());
  for (const ColumnEntry &e : cols) keys.push_back({e.db, e.table, e.ordinal});
  return catalog_order(keys);
}

// A condition on a name column: equal to a name, or LIKE a pattern ("%"
// and an empty pattern match every name).
std::string name_condition(const MysConn *c, const char *column, const std::string &value,
                           bool pattern) {
  if (!pattern) return std::string(column) + " = " + cat_literal(c, value);
  if (value.empty() || value == "%") return std::string();
  return std::string(column) + " LIKE " + cat_literal(c, value) + " ESCAPE " + cat_literal(c, "\\");
}

// The columns of the tables named (SQLSpecialColumns), kept by mode.
int32_t gather_columns(MysRequest *r, const std::vector<CatTableEntry> &tables,
                       const std::string &col_pattern, ColumnMode mode,
                       std::vector<ColumnEntry> *out) {
  MysConn *c = r->h.conn;
  for (const CatTableEntry &t : tables) {
    std::vector<ColumnEntry> found;
    std::string where = name_condition(c, "TABLE_SCHEMA", t.db, false) + " AND " +
                        name_condition(c, "TABLE_NAME", t.name, false);
    const std::string col = name_condition(c, "COLUMN_NAME", col_pattern, true);
    if (!col.empty()) where += " AND " + col;
    int32_t rc = query_columns(r, where, mode, &found);
    if (rc) return rc;
    for (uint32_t i : catalog_order(found)) out->push_back(std::move(found[i]));
  }
  return 0;
}

// The ODBC description of one column.
struct ColumnType {
  CatTypeInfo info;
  int32_t sql_type, size, buffer, digits, sql_data_type, sub;
};

ColumnType describe_column(const MysRequest *r, const ColumnEntry &e) {
  ColumnType ct;
  ct.info = cat_type_info(e.desc, r->h.conn->odbc_version >= 3);
  ct.info.type_name = e.type_name;
  ct.sql_type = ct.info.sql_type;
  ct.size = ct.info.column_size;
  ct.buffer = ct.info.buffer_length;
  ct.digits = ct.info.decimal_digits;
  ct.sql_data_type = ct.info.sql_data_type;
  ct.sub = ct.info.datetime_sub;
  return ct;
}

CatValue num_or_null(int32_t v) { return v == kCatNone ? CatValue::Null() : CatValue::Int(v); }

}  // namespace

namespace {

// What a column type gives SQLColumns' row: the description and the name
// of the type.
struct Described {
  ColDesc desc;
  CatTypeInfo info;
};

// Column types described so far in the process, by the values of
// INFORMATION_SCHEMA.COLUMNS that describe them and what else the
// description depends on (the client kind, the server's version, the
// result's character set, the ODBC version): the columns of a database
// repeat a few types, and every call of an application asks about the
// same ones. An entry stays for the life of the process; past kMax
// entries further types are described for each use.
class TypeCache {
 public:
  static constexpr size_t kMax = 4096;
  // The description of a key, or null.
  const Described *find(const std::string &key) {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }
  // Keeps a description; null when the cache is full.
  const Described *add(const std::string &key, const Described &d) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (map_.size() >= kMax) return nullptr;
    return &map_.emplace(key, d).first->second;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, Described> map_;
};

// Never destroyed: a catalog call made while the library unloads still
// finds it.
TypeCache &type_cache() {
  static TypeCache *cache = new TypeCache;
  return *cache;
}

// The rows of SQLColumns for a condition on INFORMATION_SCHEMA.COLUMNS,
// built as the server's rows arrive, in the catalog's order.
int32_t columns_table(MysRequest *r, const std::string &where, CatTable *out) {
  MysConn *c = r->h.conn;
  const bool owner = cat_use_owner(r);
  const bool quoted = cat_mariadb_version(c) >= 10002007;
  const bool odbc3 = c->odbc_version >= 3;
  const bool unicode = c->unicode_client != 0;
  const int32_t version = server_version(c);
  TypeCache &types = type_cache();
  Described own;
  std::string key, def;
  std::vector<ColumnKey> keys;
  int results = -1;
  const uint16_t db_col = owner ? 1 : 0;
  bool in_order = true;  // the rows so far are in the catalog's order
  // Room for a table's columns before the first growth.
  out->reserve(64, 64 * 160);
  const auto each = [&](const CatQueryRow &row) {
    if (row.null(kIsDb) || row.null(kIsTable) || row.null(kIsName)) return;
    // The result's character set is known once its columns are described.
    if (results < 0) results = results_charset(c);
    const bool nullable = is_nullable(row);
    const bool auto_increment = has_word(row, kIsExtra, "auto_increment");
    // The key: each describing value's length (all ones for NULL) and
    // bytes, then the context, written into the key in one pass.
    const int32_t context[3] = {int32_t((nullable ? 1 : 0) | (auto_increment ? 2 : 0) |
                                        (unicode ? 4 : 0) | (odbc3 ? 8 : 0)),
                                version, results};
    size_t key_bytes = sizeof context;
    for (size_t i = kIsDataType; i <= kIsColumnType; ++i)
      key_bytes += sizeof(uint32_t) + (row.null(i) ? 0 : row.length[i]);
    key.resize(key_bytes);
    char *k = &key[0];
    for (size_t i = kIsDataType; i <= kIsColumnType; ++i) {
      const bool null = row.null(i);
      const uint32_t len = null ? 0xFFFFFFFFu : row.length[i];
      std::memcpy(k, &len, sizeof len);
      k += sizeof len;
      if (!null && len) {
        std::memcpy(k, row.value[i], len);
        k += len;
      }
    }
    std::memcpy(k, context, sizeof context);
    const Described *found = types.find(key);
    if (!found) {
      const TypeText tt = split_type(row.text(kIsColumnType));
      own.desc = describe_type(column_type_of(row), tt, unicode, version, results);
      own.info = cat_type_info(own.desc, odbc3);
      own.info.type_name = type_name_of(tt);
      found = types.add(key, own);
      if (!found) found = &own;
    }
    const ColDesc &desc = found->desc;
    const CatTypeInfo &t = found->info;
    const char *db = row.value[kIsDb];
    const uint32_t db_len = row.length[kIsDb];
    const int32_t ordinal = int32_t(cell_number(row, kIsOrdinal));
    if (in_order && out->rows() > 0) {
      // Still in the catalog's order when this row follows the last one.
      const size_t last = out->rows() - 1;
      uint32_t dl = 0, tl = 0;
      const char *d = out->text(last, db_col, &dl);
      const char *tb = out->text(last, 2, &tl);
      int cmp = std::string_view(d, dl).compare(std::string_view(db, db_len));
      if (!cmp)
        cmp = std::string_view(tb, tl).compare(
            std::string_view(row.value[kIsTable], row.length[kIsTable]));
      in_order = cmp < 0 || (cmp == 0 && out->num(last, 16) <= ordinal);
    }
    if (owner) out->Null();
    out->Text(db, db_len);
    if (!owner) out->Null();
    out->Text(row.value[kIsTable], row.length[kIsTable]);
    out->Text(row.value[kIsName], row.length[kIsName]);
    out->Int(t.sql_type);
    out->Text(t.type_name);
    out->Int(t.column_size);
    out->Int(t.buffer_length);
    out->IntOr(t.decimal_digits, kCatNone);
    out->IntOr(t.radix, kCatNone);
    out->Int(nullable ? SQL_NULLABLE : SQL_NO_NULLS);
    if (row.null(kIsComment))
      out->Text("", 0);
    else
      out->Text(row.value[kIsComment], row.length[kIsComment]);
    // COLUMN_DEF: the server's own form when it writes defaults as ODBC
    // does, else made from the plain value.
    if (quoted) {
      if (row.null(kIsDefault))
        out->Null();
      else
        out->Text(row.value[kIsDefault], row.length[kIsDefault]);
    } else {
      const std::string server = row.text(kIsDefault);
      if (cat_column_default(row.null(kIsDefault) ? nullptr : &server, nullable, row.text(kIsExtra),
                             desc, false, &def))
        out->Text(def);
      else
        out->Null();
    }
    out->Int(t.sql_data_type);
    out->IntOr(t.datetime_sub, kCatNone);
    out->IntOr(t.char_octet_length, kCatNone);
    out->Int(ordinal);
    out->Text(nullable ? "YES" : "NO");
  };
  int32_t rc = cat_query_rows(r, kColumnsSelect + where, false, each, nullptr, kIsColumns);
  if (rc) return rc;
  // The order: the rows' own database, table and position; the server's
  // order mostly is the catalog's already.
  if (in_order) return 0;
  const size_t n = out->rows();
  keys.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t dl = 0, tl = 0;
    const char *d = out->text(i, db_col, &dl);
    const char *tb = out->text(i, 2, &tl);
    keys.push_back({std::string_view(d, dl), std::string_view(tb, tl), int32_t(out->num(i, 16))});
  }
  std::vector<uint32_t> order = catalog_order(keys);
  bool as_built = true;
  for (size_t i = 0; i < order.size() && as_built; ++i) as_built = order[i] == i;
  if (!as_built) out->order = std::move(order);
  return 0;
}

}  // namespace

int32_t DRV_DDColumns(DRV_Handle h, const CatalogArgs *a) {
  CatCall call;
  int32_t rc = cat_open(h, a, &call);
  if (rc) return rc;
  MysRequest *r = call.req;
  MysConn *c = r->h.conn;
  const bool owner = call.owner;
  // The catalog is a plain name; the schema (USEOWNER) is a pattern. An
  // empty one is the current database.
  const std::string &db = call.db;
  const std::string table = cat_arg(a, CAT_ARG_TABLE);
  // An empty pattern matches the empty name only: no table or column has
  // it.
  if (table.empty() || cat_arg(a, CAT_ARG_COLUMN).empty())
    return cat_define_result(r, kCatColumnsCols, {});
  std::string where;
  if (db.empty())
    where = "TABLE_SCHEMA = DATABASE()";
  else if (owner && cat_pattern_kind(db.c_str()) != 0)
    where = name_condition(c, "TABLE_SCHEMA", db, true);
  else
    where = name_condition(c, "TABLE_SCHEMA", cat_unescape(db), false);
  const bool table_pattern = table.empty() || cat_pattern_kind(table.c_str()) != 0;
  std::string more =
      name_condition(c, "TABLE_NAME", table_pattern ? table : cat_unescape(table), table_pattern);
  if (!more.empty()) where += (where.empty() ? "" : " AND ") + more;
  more = name_condition(c, "COLUMN_NAME", cat_arg(a, CAT_ARG_COLUMN), true);
  if (!more.empty()) where += (where.empty() ? "" : " AND ") + more;
  if (where.empty()) where = "1";
  CatTable rows(18);
  rc = columns_table(r, where, &rows);
  if (rc) return rc;
  return cat_define_table(r, kCatColumnsCols, std::move(rows));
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
  CatCall call;
  int32_t rc = cat_open(h, a, &call);
  if (rc) return rc;
  MysRequest *r = call.req;
  const uint16_t type = a->option[CAT_OPT_IDENTIFIER_TYPE];
  if (type != SQL_BEST_ROWID && type != SQL_ROWVER)
    return cat_define_result(r, kCatSpecialColumnsCols, {});
  // The database: the schema argument, else the catalog argument (where
  // the database is a catalog), else the current one.
  std::string db = cat_arg(a, CAT_ARG_SCHEMA);
  if (db.empty()) db = cat_arg(a, CAT_ARG_CATALOG);
  std::vector<CatTableEntry> tables = cat_named_table(r, db, cat_arg(a, CAT_ARG_TABLE));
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
  // SQL_NO_NULLS leaves out the row versions that can be NULL (the choice
  // of the best row identifier's index has heeded it already).
  const bool no_nulls = a->option[CAT_OPT_NULLABLE] == SQL_NO_NULLS;
  std::vector<CatRow> rows;
  for (const ColumnEntry &e : cols) {
    if (type == SQL_ROWVER && no_nulls && e.nullable) continue;
    const ColumnType ct = describe_column(r, e);
    CatRow row;
    row.push_back(type == SQL_BEST_ROWID ? CatValue::Int(SQL_SCOPE_SESSION) : CatValue::Null());
    row.push_back(CatValue::Text(e.name));
    row.push_back(CatValue::Int(ct.sql_type));
    row.push_back(CatValue::Text(ct.info.type_name));
    row.push_back(CatValue::Int(ct.size));
    row.push_back(CatValue::Int(ct.buffer));
    row.push_back(num_or_null(ct.digits));
    row.push_back(CatValue::Int(SQL_PC_NOT_PSEUDO));
    rows.push_back(std::move(row));
  }
  return cat_define_result(r, kCatSpecialColumnsCols, std::move(rows));
}

int32_t DRV_DDStatistics(DRV_Handle h, const CatalogArgs *a) {
  CatCall call;
  int32_t rc = cat_open(h, a, &call);
  if (rc) return rc;
  MysRequest *r = call.req;
  std::vector<CatTableEntry> tables = call.named_table();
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
  CatCall call;
  int32_t rc = cat_open(h, a, &call);
  if (rc) return rc;
  MysRequest *r = call.req;
  std::vector<CatTableEntry> tables = call.named_table();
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
