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

// Columns of types 253 and 254 hold bytes rather than characters when the
// server marks them binary with the binary character set, and they come
// from a real table (internal temporary tables keep character columns).
bool binary_string(uint32_t flags, int32_t version, int charset, const char *phys_table,
                   const char *table) {
  if (version < 4001000 || !(flags & MYF_BINARY) || charset != 63) return false;
  if (!phys_table || !*phys_table) return false;
  if (table && std::strlen(table) >= 6 && std::strncmp(table, "#sql_", 5) == 0) return false;
  return true;
}

}  // namespace

int io_map_fieldtype(int type, uint32_t length, int decimals, uint32_t flags, uint32_t *ds_type,
                     int32_t *sql_type, uint32_t *precision, int16_t *scale, uint32_t *display,
                     uint32_t *cflags, int unicode, int32_t version, int charset,
                     const char *phys_table, const char *table, int binary_rows) {
  bool u = wide(unicode);
  bool uns = (flags & MYF_UNSIGNED) != 0;
  bool bin = (flags & MYF_BINARY) != 0;
  uint32_t W = u ? DS_LONGWCHAR : DS_LONGCHAR;
  uint32_t cell_text = DS_LONGCHAR, cell_bin = DS_LONGCHAR;
  int32_t st = SQL_VARCHAR;
  uint32_t prec = 255, disp = 255;
  int16_t sc = 0;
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
    case MYSQL_TYPE_TINY:
      st = SQL_TINYINT, prec = 4, disp = 5;
      cell_bin = uns ? DS_UTINYINT : DS_TINYINT;
      break;
    case MYSQL_TYPE_SHORT:
      st = SQL_SMALLINT, prec = 5, disp = 6;
      cell_bin = uns ? DS_USMALLINT : DS_SMALLINT;
      break;
    case MYSQL_TYPE_LONG:
      st = SQL_INTEGER, prec = 11, disp = 12;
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
    case MYSQL_TYPE_DATETIME:
      st = SQL_TIMESTAMP, prec = 19, disp = 19;
      cell_text = cell_bin = DS_TIMESTAMP;
      break;
    case MYSQL_TYPE_LONGLONG: st = SQL_BIGINT, prec = 19, disp = 20; break;
    case MYSQL_TYPE_INT24:
      st = SQL_INTEGER, prec = 8, disp = 9;
      cell_bin = uns ? DS_UINTEGER : DS_INTEGER;
      break;
    case MYSQL_TYPE_DATE:
      st = SQL_DATE, prec = 10, disp = 10;
      cell_text = cell_bin = DS_DATE;
      break;
    case MYSQL_TYPE_TIME:
      st = SQL_TIME, prec = 8, disp = 8;
      cell_text = cell_bin = DS_TIME;
      break;
    case MYSQL_TYPE_YEAR:
      st = SQL_SMALLINT, prec = 4, disp = 4;
      cell_bin = uns ? DS_USMALLINT : DS_SMALLINT;
      break;
    case MYSQL_TYPE_VARCHAR:
      st = u ? SQL_WVARCHAR : SQL_VARCHAR;
      prec = disp = length ? length : 255;
      cell_text = cell_bin = W;
      break;
    case MYSQL_TYPE_BIT:
      if (length == 0) {
        st = SQL_BIT, prec = 2, disp = 3;
        cell_bin = DS_BIT;
      } else {
        st = SQL_BINARY, prec = disp = length;
        cell_bin = DS_LONGBINARY;
      }
      break;
    case MYSQL_TYPE_TINY_BLOB:
      st = bin ? SQL_VARBINARY : (u ? SQL_WVARCHAR : SQL_VARCHAR);
      prec = disp = length;
      cell_text = bin ? DS_LONGCHAR : W;
      cell_bin = bin ? DS_LONGBINARY : W;
      break;
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      st = bin ? SQL_LONGVARBINARY : (u ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR);
      prec = disp = length;
      cell_text = bin ? DS_LONGCHAR : W;
      cell_bin = bin ? DS_LONGBINARY : W;
      break;
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING: {
      bool b = binary_string(flags, version, charset, phys_table, table);
      if (type == MYSQL_TYPE_VAR_STRING)
        st = b ? SQL_VARBINARY : (u ? SQL_WVARCHAR : SQL_VARCHAR);
      else
        st = b ? SQL_BINARY : (u ? SQL_WCHAR : SQL_CHAR);
      prec = disp = length ? length : 255;
      cell_text = b ? DS_LONGCHAR : W;
      cell_bin = b ? DS_LONGBINARY : W;
      break;
    }
    default: break;
  }
  uint32_t f = (flags & MYF_NOT_NULL) ? 0 : 1;
  f |= 3u << 4;
  if (type == MYSQL_TYPE_TIMESTAMP) f = 1 | (1u << 4);
  // Unsignedness survives whatever cell the rows arrive in (text rows carry
  // every integer as text, and BIGINT has no unsigned cell type).
  if (uns && (st == SQL_TINYINT || st == SQL_SMALLINT || st == SQL_INTEGER || st == SQL_BIGINT ||
              st == SQL_DECIMAL || st == SQL_REAL || st == SQL_DOUBLE))
    f |= COLDESC_UNSIGNED;
  if (ds_type) *ds_type = binary_rows ? cell_bin : cell_text;
  if (sql_type) *sql_type = st;
  if (precision) *precision = prec;
  if (scale) *scale = sc;
  if (display) *display = disp;
  if (cflags) *cflags = f;
  return 0;
}

int io_read_field(io_conn *conn, ColDesc *desc, int binary_rows) {
  return io_read_field_flags(conn, desc, binary_rows, nullptr);
}

int io_read_field_flags(io_conn *conn, ColDesc *desc, int binary_rows, uint16_t *out_flags) {
  io_pkt *in = &conn->in;
  char *table = nullptr, *phys_table = nullptr, *name = nullptr;
  uint32_t length = 0, type = 0, flags = 0, decimals = 0;
  int charset = -1;
  if (conn->proto41) {
    if (conn->late41) io_skip_lenc_str(in);
    io_skip_lenc_str(in);
    io_get_lenc_str(in, &table);
    io_get_lenc_str(in, &phys_table);
    io_get_lenc_str(in, &name);
    io_skip_lenc_str(in);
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
    io_get_lenc_str(in, &table);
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

  uint32_t ds_type = 0, precision = 0, display = 0, cflags = 0;
  int32_t sql_type = 0;
  int16_t scale = 0;
  io_map_fieldtype(static_cast<int>(type), length, static_cast<int>(decimals & 0xFF), flags,
                   &ds_type, &sql_type, &precision, &scale, &display, &cflags,
                   static_cast<int>(conn->unicode), conn->version, charset, phys_table, table,
                   binary_rows);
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
  if (out_flags) *out_flags = static_cast<uint16_t>(flags);
  free(table);
  free(phys_table);
  free(name);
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
    copy[i].catalog = copy[i].schema = copy[i].table = nullptr;
    copy[i].label = conn->coldescs[i].label ? strdup(conn->coldescs[i].label) : nullptr;
  }
  if (count) *count = conn->ncols;
  if (descs) *descs = copy;
  return 0;
}
