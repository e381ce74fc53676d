// Column definitions: decoding a definition packet into a ColDesc and the
// map from MySQL field types to ODBC SQL types and dataset cell types.
#include <cstdlib>
#include <cstring>

#include "drv_mys/myint.h"
#include "platform/wintypes.h"
#include "util/coldesc.h"
#include "util/dataset.h"

namespace {

#ifdef UNICODE
bool wide(int unicode) { return unicode != 0; }
#else
bool wide(int) { return false; }
#endif

// Collation numbers of the multi-byte character sets, with the most bytes a
// character of each takes; every other collation is single-byte (63 is the
// binary character set). MariaDB's and MySQL 5.x's numbers, and those of
// MySQL 8 (gb18030, the utf8mb4 0900 collations).
struct CharsetRange {
  uint16_t first, last;
  uint8_t maxlen;
};
const CharsetRange kMultiByte[] = {
    {1, 1, 2},       {12, 12, 3},     {13, 13, 2},     {19, 19, 2},     {24, 24, 2},
    {28, 28, 2},     {33, 33, 3},     {35, 35, 2},     {45, 46, 4},     {54, 56, 4},
    {60, 62, 4},     {76, 76, 3},     {83, 83, 3},     {84, 88, 2},     {90, 90, 2},
    {91, 91, 3},     {95, 96, 2},     {97, 98, 3},     {101, 124, 4},   {128, 151, 2},
    {159, 159, 2},   {160, 183, 4},   {192, 215, 3},   {223, 223, 3},   {224, 247, 4},
    {248, 250, 4},   {255, 323, 4},   {576, 578, 3},   {608, 610, 4},   {640, 642, 2},
    {672, 674, 4},   {736, 738, 4},   {1025, 1025, 2}, {1036, 1036, 3}, {1037, 1037, 2},
    {1043, 1043, 2}, {1048, 1048, 2}, {1052, 1052, 2}, {1057, 1057, 3}, {1059, 1059, 2},
    {1069, 1070, 4}, {1078, 1080, 4}, {1084, 1086, 4}, {1107, 1107, 3}, {1108, 1112, 2},
    {1114, 1114, 2}, {1115, 1115, 3}, {1119, 1120, 2}, {1121, 1122, 3}, {1125, 1125, 4},
    {1147, 1147, 4}, {1152, 1152, 2}, {1174, 1174, 2}, {1184, 1184, 4}, {1206, 1206, 4},
    {1216, 1216, 3}, {1238, 1238, 3}, {1248, 1248, 4}, {1270, 1270, 4},
};

// Digits of the fraction of a temporal column: its decimals, 6 at most
// (a server that does not know them sends 31 or 39).
uint32_t fraction_digits(int decimals) {
  return decimals <= 0 ? 0 : decimals > 6 ? 6 : uint32_t(decimals);
}

// The fixed part of a 4.1 column definition whose six names are each
// shorter than 251 bytes (the names themselves skipped): character set,
// length, type, flags and decimals; the packet moved past them. False,
// with the packet untouched, for any other definition.
bool brief_fixed_part(io_pkt *in, int *charset, uint32_t *length, uint32_t *type, uint32_t *flags,
                      uint32_t *decimals) {
  if (!in->start || in->state != PKT_COMPLETE) return false;
  const unsigned char *p = in->cursor;
  int32_t left = in->remaining;
  for (int k = 0; k < 6; ++k) {
    if (left < 1 || p[0] > IO_LENC_1BYTE_MAX || int32_t(p[0]) >= left) return false;
    left -= int32_t(p[0]) + 1;
    p += p[0] + 1;
  }
  // The length of the fixed fields (0x0c), then character set (2 bytes),
  // length (4), type (1), flags (2) and decimals (1).
  constexpr int32_t kFixed = 11;
  if (left < kFixed) return false;
  *charset = p[1] | (p[2] << 8);
  *length =
      uint32_t(p[3]) | (uint32_t(p[4]) << 8) | (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 24);
  *type = p[7];
  *flags = uint32_t(p[8]) | (uint32_t(p[9]) << 8);
  *decimals = p[10];
  p += kFixed;
  left -= kFixed;
  in->cursor += p - in->cursor;
  in->remaining = left;
  return true;
}

}  // namespace

int io_charset_maxlen(int charset) {
  for (const CharsetRange &r : kMultiByte) {
    if (charset < r.first) break;
    if (charset <= r.last) return r.maxlen;
  }
  return 1;
}

int io_map_fieldtype(int type, uint32_t length, int decimals, uint32_t flags, uint32_t *ds_type,
                     int32_t *sql_type, uint32_t *precision, int16_t *scale, uint32_t *display,
                     uint32_t *cflags, int unicode, int32_t version, int charset, int binary_rows,
                     uint32_t *octets) {
  bool u = wide(unicode);
  bool uns = (flags & MYF_UNSIGNED) != 0;
  // A string or BLOB column holds bytes when its character set is the
  // binary one (the BINARY flag also marks _bin collations of text). A
  // definition without a character set (before protocol 4.1) has only the
  // flag to tell.
  bool bin = charset >= 0 ? charset == 63 : version < 4001000 && (flags & MYF_BINARY) != 0;
  // Character columns are sized in characters: the definition's length
  // counts bytes of the longest characters of the result's character set.
  const uint32_t maxlen = bin || charset < 0 ? 1 : uint32_t(io_charset_maxlen(charset));
  const uint32_t chars = length / maxlen;
  uint32_t W = u ? DS_LONGWCHAR : DS_LONGCHAR;
  uint32_t cell_text = DS_LONGCHAR, cell_bin = DS_LONGCHAR;
  int32_t st = SQL_VARCHAR;
  uint32_t prec = 255, disp = 255, oct = 0;
  int16_t sc = 0;
  // A character or binary column of size units (characters or bytes) and
  // at most bytes bytes from the server: its cells, and its bytes as the
  // application receives them (UTF-16 in the Unicode library).
  auto string_column = [&](int32_t binary_type, int32_t narrow_type, int32_t wide_type,
                           uint32_t size, uint32_t bytes) {
    st = bin ? binary_type : (u ? wide_type : narrow_type);
    prec = disp = size;
    cell_text = cell_bin = bin ? DS_LONGBINARY : W;
    const uint64_t o = bin ? size : u ? 2 * uint64_t(size) : bytes;
    oct = o > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(o);
    // A byte shows as two hexadecimal digits.
    if (bin) disp = 2 * uint64_t(size) > 0xFFFFFFFFu ? 0xFFFFFFFFu : 2 * size;
  };
  switch (type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: {
      st = SQL_DECIMAL;
      sc = static_cast<int16_t>(decimals);
      uint32_t p = length;
      if (decimals != 0 && p > 0) --p;
      if (!uns && p > 0) --p;
      prec = p;
      disp = length;
      break;
    }
    // Exact numerics: the column size is the SQL type's precision, the
    // display size its digits and, when signed, the sign.
    case MYSQL_TYPE_TINY:
      st = SQL_TINYINT, prec = 3, disp = uns ? 3 : 4;
      cell_bin = uns ? DS_UTINYINT : DS_TINYINT;
      break;
    case MYSQL_TYPE_SHORT:
      st = SQL_SMALLINT, prec = 5, disp = uns ? 5 : 6;
      cell_bin = uns ? DS_USMALLINT : DS_SMALLINT;
      break;
    case MYSQL_TYPE_LONG:
      st = SQL_INTEGER, prec = 10, disp = uns ? 10 : 11;
      cell_bin = uns ? DS_UINTEGER : DS_INTEGER;
      break;
    case MYSQL_TYPE_FLOAT:
      st = SQL_REAL, prec = 7, disp = 13;
      cell_bin = DS_REAL;
      break;
    case MYSQL_TYPE_DOUBLE:
      st = SQL_DOUBLE, prec = 15, disp = 24;
      cell_bin = DS_DOUBLE;
      break;
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_DATETIME: {
      // "YYYY-MM-DD hh:mm:ss" and the fraction's point and digits.
      const uint32_t n = fraction_digits(decimals);
      st = SQL_TIMESTAMP, prec = disp = 19 + (n ? n + 1 : 0);
      sc = int16_t(n);
      cell_text = cell_bin = DS_TIMESTAMP;
      break;
    }
    case MYSQL_TYPE_LONGLONG: st = SQL_BIGINT, prec = uns ? 20 : 19, disp = 20; break;
    case MYSQL_TYPE_INT24:
      st = SQL_INTEGER, prec = 10, disp = uns ? 10 : 11;
      cell_bin = uns ? DS_UINTEGER : DS_INTEGER;
      break;
    case MYSQL_TYPE_DATE:
      st = SQL_DATE, prec = 10, disp = 10;
      cell_text = cell_bin = DS_DATE;
      break;
    case MYSQL_TYPE_TIME: {
      // "hh:mm:ss" and the fraction's point and digits. The server's TIME
      // holds spans from -838:59:59 to 838:59:59: the text of one needs up
      // to two characters more than a time of day, which its display size
      // (the characters the value's text may take) counts.
      const uint32_t n = fraction_digits(decimals);
      st = SQL_TIME, prec = 8 + (n ? n + 1 : 0);
      disp = prec + 2;
      sc = int16_t(n);
      cell_text = cell_bin = DS_TIME;
      break;
    }
    case MYSQL_TYPE_YEAR:
      st = SQL_SMALLINT, prec = 5, disp = uns ? 5 : 6;
      cell_bin = uns ? DS_USMALLINT : DS_SMALLINT;
      break;
    case MYSQL_TYPE_BIT:
      if (length <= 1) {
        // BIT(1) is a truth value; wider ones are bit strings.
        st = SQL_BIT, prec = 1, disp = 1;
        cell_text = cell_bin = DS_BIT;
      } else {
        // BIT(n) holds (n + 7) / 8 bytes.
        st = SQL_BINARY, prec = oct = (length + 7) / 8, disp = 2 * prec;
        cell_text = cell_bin = DS_LONGBINARY;
      }
      break;
    case MYSQL_TYPE_TINY_BLOB:
      string_column(SQL_VARBINARY, SQL_VARCHAR, SQL_WVARCHAR, chars, length);
      break;
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      string_column(SQL_LONGVARBINARY, SQL_LONGVARCHAR, SQL_WLONGVARCHAR, chars, length);
      break;
    case MYSQL_TYPE_JSON:
      // JSON documents are text, whatever character set the definition
      // names.
      bin = false;
      string_column(SQL_LONGVARBINARY, SQL_LONGVARCHAR, SQL_WLONGVARCHAR, length, length);
      break;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
      string_column(SQL_VARBINARY, SQL_VARCHAR, SQL_WVARCHAR, length ? chars : 255,
                    length ? length : 255);
      break;
    case MYSQL_TYPE_STRING:
      string_column(SQL_BINARY, SQL_CHAR, SQL_WCHAR, length ? chars : 255, length ? length : 255);
      break;
    case MYSQL_TYPE_GEOMETRY:
      // Spatial values travel as their binary form (WKB after a 4-byte
      // SRID).
      bin = true;
      string_column(SQL_LONGVARBINARY, SQL_LONGVARBINARY, SQL_LONGVARBINARY, length, length);
      break;
    default: break;
  }
  // Sizes are answered in SQLINTEGER fields too (SQLColumns): the longest
  // ones (LONGBLOB, LONGTEXT) are capped at its largest value.
  constexpr uint32_t kMaxSize = 2147483647;
  if (prec > kMaxSize) prec = kMaxSize;
  if (disp > kMaxSize) disp = kMaxSize;
  if (oct > kMaxSize) oct = kMaxSize;
  // A TIMESTAMP column is data like any other: it is written as the
  // application binds it. It takes NULL whatever its definition says: a
  // server that gives TIMESTAMP its old defaults stores the current time
  // for a NULL in a NOT NULL column.
  uint32_t f = (flags & MYF_NOT_NULL) && type != MYSQL_TYPE_TIMESTAMP ? 0 : 1;
  f |= 3u << 4;
  // Unsignedness survives whatever cell the rows arrive in (text rows carry
  // every integer as text, and BIGINT has no unsigned cell type).
  if (uns && (st == SQL_TINYINT || st == SQL_SMALLINT || st == SQL_INTEGER || st == SQL_BIGINT ||
              st == SQL_DECIMAL || st == SQL_REAL || st == SQL_DOUBLE))
    f |= COLDESC_UNSIGNED;
  if (flags & MYF_AUTO_INCREMENT) f |= COLDESC_AUTO_INCREMENT;
  if (flags & MYF_ENUM) f |= COLDESC_ENUM;
  if (flags & MYF_SET) f |= COLDESC_SET;
  if (ds_type) *ds_type = binary_rows ? cell_bin : cell_text;
  if (sql_type) *sql_type = st;
  if (precision) *precision = prec;
  if (scale) *scale = sc;
  if (display) *display = disp;
  if (cflags) *cflags = f;
  if (octets) *octets = oct;
  return 0;
}

int io_read_field(io_conn *conn, ColDesc *desc, int binary_rows) {
  return io_read_field_flags(conn, desc, binary_rows, nullptr);
}

int io_read_field_flags(io_conn *conn, ColDesc *desc, int binary_rows, uint16_t *out_flags) {
  io_pkt *in = &conn->in;
  char *name = nullptr, *base = nullptr, *db = nullptr, *base_table = nullptr;
  uint32_t length = 0, type = 0, flags = 0, decimals = 0;
  int charset = -1;
  // Only the asked reply: the statements of a reconnection read in full.
  const bool brief =
      (conn->flags & (IOF_BRIEF_COLDEFS | IOF_RECONNECT | IOF_OPENING)) == IOF_BRIEF_COLDEFS;
  if (brief && conn->proto41 && conn->late41 && (conn->server_caps & CLIENT_LONG_FLAG) &&
      brief_fixed_part(in, &charset, &length, &type, &flags, &decimals)) {
    // The usual definition of a brief reading, taken in one step.
  } else if (conn->proto41) {
    if (conn->late41) io_skip_lenc_str(in);
    if (brief) {
      for (int k = 0; k < 5; ++k) io_skip_lenc_str(in);
    } else {
      io_get_lenc_str(in, &db);
      io_skip_lenc_str(in);              // table (or its alias)
      io_get_lenc_str(in, &base_table);  // the table's own name; empty for an expression
      io_get_lenc_str(in, &name);
      io_get_lenc_str(in, &base);  // the column's own name; empty for an expression
    }
    io_skip(in, 1);
    uint16_t cs;
    if (io_get_uint2(in, &cs) == 0) charset = cs;
    if (conn->late41) {
      int64_t l = io_get_int4(in);
      length = l < 0 ? 0 : static_cast<uint32_t>(l);
    } else {
      int32_t l = io_get_int3(in);
      length = l < 0 ? 0 : static_cast<uint32_t>(l);
    }
    int t = io_get_byte(in);
    type = t < 0 ? 0 : static_cast<uint32_t>(t);
    if (conn->server_caps & CLIENT_LONG_FLAG) {
      uint16_t fl = 0;
      io_get_uint2(in, &fl);
      flags = fl;
    } else {
      int fl = io_get_byte(in);
      flags = fl < 0 ? 0 : static_cast<uint32_t>(fl);
    }
    int d = io_get_byte(in);
    decimals = d < 0 ? 0 : static_cast<uint32_t>(d);
    io_skip_lenc_str(in);
  } else {
    io_skip_lenc_str(in);
    io_get_lenc_str(in, &name);
    uint32_t v = 0;
    io_get_lenbyte_int(in, &length);
    io_get_lenbyte_int(in, &type);
    io_get_lenbyte_int(in, &v);
    if (conn->server_caps & CLIENT_LONG_FLAG) {
      flags = v & 0xFFFF;
      decimals = v >> 16;
    } else {
      flags = v & 0xFF;
      decimals = v >> 8;
    }
    type &= 0xFF;
  }

  if (charset > 0 && charset != 63) conn->results_charset = uint16_t(charset);
  uint32_t ds_type = 0, precision = 0, display = 0, cflags = 0, octets = 0;
  int32_t sql_type = 0;
  int16_t scale = 0;
  io_map_fieldtype(static_cast<int>(type), length, static_cast<int>(decimals & 0xFF), flags,
                   &ds_type, &sql_type, &precision, &scale, &display, &cflags,
                   static_cast<int>(conn->unicode), conn->version, charset, binary_rows, &octets);
  desc->name[0] = 0;
  if (name) {
    size_t n = std::strlen(name);
    if (n > 40) n = 40;
    std::memcpy(desc->name, name, n);
    desc->name[n] = 0;
    free(desc->label);
    desc->label = name;
    name = nullptr;
  }
  desc->native_type = static_cast<int16_t>(type);
  desc->sql_type = sql_type;
  desc->flags = cflags;
  desc->precision = precision;
  desc->scale = scale;
  desc->display_size = display;
  desc->ds_type = ds_type;
  desc->octet_length = octets;
  // The original name: empty for an expression; none before protocol 4.1.
  free(desc->base_column);
  desc->base_column = conn->proto41 && !brief ? (base ? base : strdup("")) : nullptr;
  base = nullptr;
  // An expression has no column to write its value to.
  if (desc->base_column && !*desc->base_column)
    desc->flags = (desc->flags & ~uint32_t(COLDESC_UPDATABLE_MASK)) |
                  (uint32_t(SQL_ATTR_READONLY + 1) << COLDESC_UPDATABLE_SHIFT);
  // The base table and its database: none for an expression or a derived
  // table's column.
  free(desc->table);
  free(desc->catalog);
  desc->table = desc->catalog = nullptr;
  if (base_table && *base_table) {
    desc->table = base_table;
    base_table = nullptr;
    if (db && *db) {
      desc->catalog = db;
      db = nullptr;
    }
  }
  if (out_flags) *out_flags = static_cast<uint16_t>(flags);
  free(name);
  free(base);
  free(db);
  free(base_table);
  return 0;
}

int io_get_coldescs(io_conn *conn, int16_t *count, ColDesc **descs) {
  if (count) *count = 0;
  if (descs) *descs = nullptr;
  if (!conn) return io_error(nullptr, 0, "invalid handle");
  if (!(conn->flags & IOF_COLDESCS) || conn->ncols <= 0 || !conn->coldescs) return 0;
  ColDesc *copy = coldesc_alloc(static_cast<uint16_t>(conn->ncols));
  if (!copy) return io_error(conn, 0, "out of memory");
  for (int i = 0; i < conn->ncols; ++i) {
    copy[i] = conn->coldescs[i];
    copy[i].catalog = conn->coldescs[i].catalog ? strdup(conn->coldescs[i].catalog) : nullptr;
    copy[i].schema = nullptr;
    copy[i].table = conn->coldescs[i].table ? strdup(conn->coldescs[i].table) : nullptr;
    copy[i].label = conn->coldescs[i].label ? strdup(conn->coldescs[i].label) : nullptr;
    copy[i].base_column =
        conn->coldescs[i].base_column ? strdup(conn->coldescs[i].base_column) : nullptr;
  }
  if (count) *count = conn->ncols;
  if (descs) *descs = copy;
  return 0;
}
