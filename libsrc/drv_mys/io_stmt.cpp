// Server-side prepared statements: prepare, execute with binary parameter
// values, binary result rows (streamed or through a server cursor), close.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_mys/io_cells.h"
#include "drv_mys/myint.h"
#include "platform/wintypes.h"
#include "util/ansi.h"
#include "util/dataset.h"
#include "util/errcodes.h"
#include "util/ulog.h"
#include "util/utf.h"

namespace {

int malformed(io_conn *conn, const char *why) {
  conn->in.fail_text = why;
  conn->in.fail_errno = 0;
  return io_conn_lost(conn);
}

// Reports a prepared statement (or its cursor) whose session has ended;
// nothing is sent. 1.
int statement_session_ended(io_conn *conn) {
  errno = 0;
  conn->in.fail_text = "the session of the prepared statement has ended";
  conn->in.fail_errno = 0;
  return io_conn_lost(conn);
}

// Row of the agent's error table for general errors ("S1000").

// Type word of a parameter cell type; 0 when the type cannot be sent.
unsigned param_type(uint32_t t, int32_t version) {
  unsigned text = version >= 4001002 ? MYSQL_TYPE_VAR_STRING : MYSQL_TYPE_STRING;
  switch (t) {
    case DS_BIT:
    case DS_TINYINT: return MYSQL_TYPE_TINY;
    case DS_SMALLINT: return MYSQL_TYPE_SHORT;
    case DS_UTINYINT: return MYSQL_TYPE_SHORT | 0x8000;
    case DS_INTEGER: return MYSQL_TYPE_LONG;
    case DS_USMALLINT:
    case DS_UINTEGER: return MYSQL_TYPE_LONG | 0x8000;
    case DS_REAL: return MYSQL_TYPE_FLOAT;
    case DS_DOUBLE: return MYSQL_TYPE_DOUBLE;
    // Each value goes as its own type: a date is no timestamp of midnight
    // (text and the result's type would carry the time of day).
    case DS_DATE: return MYSQL_TYPE_DATE;
    case DS_TIMESTAMP: return MYSQL_TYPE_DATETIME;
    case DS_TIME: return MYSQL_TYPE_TIME;
    case DS_BINARY:
    case DS_LONGBINARY:
    case DS_VARBINARY1:
    case DS_VARBINARY2:
    case DS_VARBINARY4:
      // The server takes a BLOB value as bytes (binary character set); a
      // VAR_STRING value would be text of the client's character set.
      return MYSQL_TYPE_BLOB;
    case DS_CHAR:
    case DS_LONGCHAR:
    case DS_CHARZ:
    case DS_VARCHAR1:
    case DS_VARCHAR2:
    case DS_VARCHAR4: return text;
#ifdef UNICODE
    case DS_WCHAR:
    case DS_WCHARZ:
    case DS_LONGWCHAR:
    case DS_WVARCHAR4: return text;
#endif
    default: return 0;
  }
}

// True for the SQL types of exact numbers.
bool exact_numeric(int32_t sql_type) {
  switch (sql_type) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_BIGINT:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT: return true;
    default: return false;
  }
}

// True when a text cell holds a plain decimal number ([-+]digits with at
// most one point and a digit), which the server reads exactly as a DECIMAL
// value. Compared as a string, a number goes through a double.
bool plain_decimal(const DsColumn *col, int32_t row) {
  const char *cell = ds_cell(col, row);
  const bool wide = col->type == DS_WCHAR || col->type == DS_WCHARZ;
  if (!wide && col->type != DS_CHAR && col->type != DS_CHARZ) return false;
  const size_t units = wide ? col->width / 2 : col->width;
  auto unit = [&](size_t i) -> unsigned {
    if (!wide) return static_cast<unsigned char>(cell[i]);
    uint16_t u;
    std::memcpy(&u, cell + 2 * i, 2);
    return u;
  };
  size_t i = 0, digits = 0;
  bool point = false;
  if (i < units && (unit(i) == '-' || unit(i) == '+')) ++i;
  for (; i < units && unit(i) != 0; ++i) {
    const unsigned c = unit(i);
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits > 0;
}

// Length prefix of a variable-length cell, limited to what the cell holds.
uint32_t var_length(const char *cell, uint32_t width, int prefix) {
  const uint32_t n = ds_prefix_get(cell, static_cast<size_t>(prefix));
  uint32_t room = width > static_cast<uint32_t>(prefix) ? width - static_cast<uint32_t>(prefix) : 0;
  return n > room ? room : n;
}

#ifdef UNICODE
uint32_t wide_units(const SQLWCHAR *w, uint32_t max) {
  uint32_t n = 0;
  while (n < max && w[n]) ++n;
  return n;
}
#endif

// Appends narrow text as a length-encoded string, converted to UTF-8 on a
// Unicode connection. 0, or -1 when the conversion failed.

int put_narrow(io_conn *conn, const char *text, uint32_t len) {
#ifdef UNICODE
  if (conn->unicode) {
    std::string u;
    if (!utf_convert_runs(
            text, len, [](const char *t, int n) { return mys_ansi_to_utf8(t, n); }, u))
      return -1;
    io_put_lenc(&conn->out, u.size());
    io_put_bytes(&conn->out, u.data(), u.size());
    return 0;
  }
#endif
  io_put_lenc(&conn->out, len);
  io_put_bytes(&conn->out, text, len);
  return 0;
}

#ifdef UNICODE
int put_wide(io_conn *conn, const SQLWCHAR *w, uint32_t units) {
  std::string t;
  bool ok =
      conn->unicode
          ? utf_convert_runs(
                w, units, [](const SQLWCHAR *p, int n) { return wide_to_utf8_ndup(p, n); }, t)
          : utf_convert_runs(
                w, units, [](const SQLWCHAR *p, int n) { return wide_to_ansi_ndup(p, n); }, t);
  if (!ok) return -1;
  io_put_lenc(&conn->out, t.size());
  io_put_bytes(&conn->out, t.data(), t.size());
  return 0;
}
#endif

// Appends the value of one parameter cell. 0, -1 on a failed conversion.
int put_param_value(io_conn *conn, const DsColumn *col, int32_t row) {
  io_pkt *out = &conn->out;
  const char *cell = ds_cell(col, row);
  uint32_t w = col->width;
  switch (col->type) {
    case DS_BIT:
    case DS_TINYINT: io_put_byte(out, static_cast<unsigned char>(cell[0])); return 0;
    case DS_SMALLINT: {
      uint16_t v;
      std::memcpy(&v, cell, 2);
      io_put_int2(out, v);
      return 0;
    }
    case DS_UTINYINT: io_put_int2(out, static_cast<unsigned char>(cell[0])); return 0;
    case DS_INTEGER:
    case DS_UINTEGER:
    case DS_REAL: {
      uint32_t v;
      std::memcpy(&v, cell, 4);
      io_put_int4(out, v);
      return 0;
    }
    case DS_USMALLINT: {
      uint16_t v;
      std::memcpy(&v, cell, 2);
      io_put_int4(out, v);
      return 0;
    }
    case DS_DOUBLE: {
      uint64_t v;
      std::memcpy(&v, cell, 8);
      io_put_int4(out, static_cast<uint32_t>(v));
      io_put_int4(out, static_cast<uint32_t>(v >> 32));
      return 0;
    }
    case DS_DATE: {
      SQL_DATE_STRUCT d;
      std::memcpy(&d, cell, sizeof d);
      io_put_byte(out, 4);  // year, month, day
      io_put_int2(out, static_cast<uint16_t>(d.year));
      io_put_byte(out, d.month);
      io_put_byte(out, d.day);
      return 0;
    }
    case DS_TIME: {
      // Hours beyond a day go into the days count; a whole time cell (a key
      // value read from a result) also has a sign and a fraction.
      const DsTime t = ds_time_get(cell, col->width);
      const uint32_t micro = t.fraction / 1000 % 1000000;
      io_put_byte(out, micro ? 12 : 8);
      io_put_byte(out, t.negative ? 1 : 0);
      io_put_int4(out, t.hour / 24u);
      io_put_byte(out, t.hour % 24u);
      io_put_byte(out, t.minute);
      io_put_byte(out, t.second);
      if (micro) io_put_int4(out, micro);
      return 0;
    }
    case DS_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT ts;
      std::memcpy(&ts, cell, sizeof ts);
      bool frac = conn->version >= 4001003;
      io_put_byte(out, frac ? 11 : 7);
      io_put_int2(out, static_cast<uint16_t>(ts.year));
      io_put_byte(out, ts.month);
      io_put_byte(out, ts.day);
      io_put_byte(out, ts.hour);
      io_put_byte(out, ts.minute);
      io_put_byte(out, ts.second);
      // The cell holds nanoseconds, the server takes microseconds.
      if (frac) io_put_int4(out, ts.fraction / 1000u);
      return 0;
    }
    case DS_BINARY:
      io_put_lenc(out, w);
      io_put_bytes(out, cell, w);
      return 0;
    case DS_LONGBINARY: {
      DsLongCell c = ds_long_get(cell);
      uint32_t n = c.value && c.length > 0 ? static_cast<uint32_t>(c.length) : 0;
      io_put_lenc(out, n);
      io_put_bytes(out, c.value, n);
      return 0;
    }
    case DS_VARBINARY1:
    case DS_VARBINARY2:
    case DS_VARBINARY4: {
      int prefix = col->type == DS_VARBINARY1 ? 1 : col->type == DS_VARBINARY2 ? 2 : 4;
      uint32_t n = var_length(cell, w, prefix);
      io_put_lenc(out, n);
      io_put_bytes(out, cell + prefix, n);
      return 0;
    }
    case DS_CHAR: return put_narrow(conn, cell, static_cast<uint32_t>(strnlen(cell, w)));
    case DS_CHARZ: return put_narrow(conn, cell, static_cast<uint32_t>(strnlen(cell, w)));
    case DS_LONGCHAR: {
      DsLongCell c = ds_long_get(cell);
      uint32_t n = c.value && c.length > 0 ? static_cast<uint32_t>(c.length) : 0;
      return put_narrow(conn, n ? static_cast<const char *>(c.value) : "", n);
    }
    case DS_VARCHAR1:
    case DS_VARCHAR2:
    case DS_VARCHAR4: {
      int prefix = col->type == DS_VARCHAR1 ? 1 : col->type == DS_VARCHAR2 ? 2 : 4;
      return put_narrow(conn, cell + prefix, var_length(cell, w, prefix));
    }
#ifdef UNICODE
    case DS_WCHAR:
    case DS_WCHARZ: {
      const SQLWCHAR *p = reinterpret_cast<const SQLWCHAR *>(cell);
      return put_wide(conn, p, wide_units(p, w / 2));
    }
    case DS_LONGWCHAR: {
      DsLongCell c = ds_long_get(cell);
      if (!c.value || c.length <= 0) {
        static const SQLWCHAR kEmpty[1] = {0};
        return put_wide(conn, kEmpty, 0);
      }
      const SQLWCHAR *p = static_cast<const SQLWCHAR *>(c.value);
      return put_wide(conn, p, wide_units(p, static_cast<uint32_t>(c.length)));
    }
    case DS_WVARCHAR4: {
      // The prefix counts 16-bit characters.
      uint32_t n;
      std::memcpy(&n, cell, 4);
      uint32_t room = w > 4 ? (w - 4) / 2 : 0;
      if (n > room) n = room;
      // A counted value: a zero unit inside it is part of the value.
      return put_wide(conn, reinterpret_cast<const SQLWCHAR *>(cell + 4), n);
    }
#endif
    default: return -1;
  }
}

// Reads a binary-row value of fixed size into a cell of one of the given
// types. 0, 1 on a short packet (reported), -1 on a column type that does
// not fit.
int get_fixed(io_conn *conn, DsColumn *col, int32_t row, int32_t size, uint32_t t1, uint32_t t2) {
  io_pkt *in = &conn->in;
  if (io_pkt_left(in) < size) return malformed(conn, "malformed row");
  if ((col->type == t1 || col->type == t2) && io_cell_fits(col, col->type) &&
      col->width >= static_cast<uint32_t>(size)) {
    std::memcpy(ds_cell(col, row), io_pkt_pos(in), static_cast<size_t>(size));
  } else if (col->type != DS_NONE) {
    return -1;
  }
  io_skip(in, size);
  return 0;
}

// Reads a length-encoded string value into a long cell.
int get_string(io_conn *conn, DsColumn *col, int32_t row) {
  io_pkt *in = &conn->in;
  uint64_t len = io_get_lenc(in);
  if (len == IO_LENC_NONE || len == IO_LENC_ERROR || len == IO_LENC_NULL ||
      len > static_cast<uint64_t>(io_pkt_left(in)))
    return malformed(conn, "malformed row");
  int16_t *ind = &col->indicators[row];
  *ind = DS_NULL_IND;
  if (!ds_is_long(col->type)) return -1;
  if (io_cell_store_text(col, ds_cell(col, row), ind,
                         reinterpret_cast<const char *>(io_pkt_pos(in)),
                         static_cast<uint32_t>(len)) != 0) {
    io_skip(in, io_pkt_left(in));
    return io_oserror(conn, "out of memory");
  }
  io_skip(in, static_cast<int32_t>(len));
  return 0;
}

// Reads the length byte of a temporal value and checks that its bytes are
// in the packet.
int temporal_length(io_conn *conn, int *n) {
  io_pkt *in = &conn->in;
  int len = io_get_byte(in);
  if (len < 0 || len > io_pkt_left(in)) return malformed(conn, "malformed row");
  *n = len;
  return 0;
}

// The decimal text of a 64-bit value (signed or not) and its length: a
// BIGINT of every binary row takes this way, so no formatted output here.
uint32_t format_int64(char out[24], uint64_t v, bool is_signed) {
  // Two digits per division, written from the end of a scratch buffer.
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char digits[24];
  char *p = digits + sizeof digits;
  const bool negative = is_signed && static_cast<int64_t>(v) < 0;
  uint64_t m = negative ? ~v + 1 : v;  // the magnitude, also of INT64_MIN
  while (m >= 100) {
    const unsigned pair = static_cast<unsigned>(m % 100) * 2;
    m /= 100;
    *--p = kPairs[pair + 1];
    *--p = kPairs[pair];
  }
  if (m >= 10) {
    const unsigned pair = static_cast<unsigned>(m) * 2;
    *--p = kPairs[pair + 1];
    *--p = kPairs[pair];
  } else {
    *--p = static_cast<char>('0' + m);
  }
  uint32_t len = 0;
  if (negative) out[len++] = '-';
  const size_t n = static_cast<size_t>(digits + sizeof digits - p);
  std::memcpy(out + len, p, n);
  len += static_cast<uint32_t>(n);
  out[len] = 0;
  return len;
}

int decode_value(io_conn *conn, DsColumn *col, int32_t row, int type, uint16_t fflags) {
  io_pkt *in = &conn->in;
  char *cell = ds_cell(col, row);
  int16_t *ind = &col->indicators[row];
  switch (type) {
    case MYSQL_TYPE_TINY: return get_fixed(conn, col, row, 1, DS_TINYINT, DS_UTINYINT);
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_YEAR: return get_fixed(conn, col, row, 2, DS_SMALLINT, DS_USMALLINT);
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24: return get_fixed(conn, col, row, 4, DS_INTEGER, DS_UINTEGER);
    case MYSQL_TYPE_FLOAT: return get_fixed(conn, col, row, 4, DS_REAL, DS_REAL);
    case MYSQL_TYPE_DOUBLE: return get_fixed(conn, col, row, 8, DS_DOUBLE, DS_DOUBLE);
    case MYSQL_TYPE_NULL: *ind = DS_NULL_IND; return 0;
    case MYSQL_TYPE_LONGLONG: {
      uint64_t v = 0;
      if (io_get_int8(in, &v) != 0) return malformed(conn, "malformed row");
      char text[24];
      const uint32_t len = format_int64(text, v, !(fflags & MYF_UNSIGNED));
      if (!ds_is_long(col->type)) return -1;
      *ind = DS_NULL_IND;
      if (io_cell_store_text(col, cell, ind, text, len) != 0)
        return io_oserror(conn, "out of memory");
      return 0;
    }
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATE: {
      int n = 0;
      if (temporal_length(conn, &n)) return 1;
      SQL_TIMESTAMP_STRUCT ts = {};
      if (n >= 4) {
        uint16_t year = 0;
        io_get_uint2(in, &year);
        ts.year = static_cast<SQLSMALLINT>(year);
        ts.month = static_cast<SQLUSMALLINT>(io_get_byte(in));
        ts.day = static_cast<SQLUSMALLINT>(io_get_byte(in));
      }
      if (n >= 7) {
        ts.hour = static_cast<SQLUSMALLINT>(io_get_byte(in));
        ts.minute = static_cast<SQLUSMALLINT>(io_get_byte(in));
        ts.second = static_cast<SQLUSMALLINT>(io_get_byte(in));
      }
      if (n >= 11) {
        // Microseconds on the wire, nanoseconds in the cell.
        ts.fraction = static_cast<SQLUINTEGER>(io_get_int4(in)) * 1000u;
      }
      int used = n >= 11 ? 11 : n >= 7 ? 7 : n >= 4 ? 4 : 0;
      io_skip(in, n - used);
      // The zero date stands for "no date", as in text rows.
      if (ts.year == 0 && ts.month == 0 && ts.day == 0 && ts.hour == 0 && ts.minute == 0 &&
          ts.second == 0 && ts.fraction == 0) {
        *ind = DS_NULL_IND;
        return 0;
      }
      if (col->type == DS_TIMESTAMP && io_cell_fits(col, DS_TIMESTAMP)) {
        std::memcpy(cell, &ts, sizeof ts);
      } else if (col->type == DS_DATE && io_cell_fits(col, DS_DATE)) {
        SQL_DATE_STRUCT d = {ts.year, ts.month, ts.day};
        std::memcpy(cell, &d, sizeof d);
      } else {
        return -1;
      }
      return 0;
    }
    case MYSQL_TYPE_TIME: {
      int n = 0;
      if (temporal_length(conn, &n)) return 1;
      // A span of time: sign, days, hours, minutes, seconds and, with 12
      // bytes, microseconds.
      DsTime t = {};
      if (n >= 8) {
        t.negative = io_get_byte(in) == 1 ? 1 : 0;
        uint64_t days = static_cast<uint32_t>(io_get_int4(in));
        uint64_t hours = days * 24 + static_cast<uint64_t>(io_get_byte(in));
        t.hour = static_cast<uint16_t>(hours > 0xFFFF ? 0xFFFF : hours);
        t.minute = static_cast<uint16_t>(io_get_byte(in));
        t.second = static_cast<uint16_t>(io_get_byte(in));
        int used = 8;
        if (n >= 12) {
          t.fraction = static_cast<uint32_t>(io_get_int4(in)) * 1000u;
          used = 12;
        }
        io_skip(in, n - used);
      } else {
        io_skip(in, n);
      }
      if (col->type != DS_TIME || !io_cell_fits(col, DS_TIME)) return -1;
      ds_time_set(cell, col->width, t);
      return 0;
    }
    case MYSQL_TYPE_BIT:
      if (col->type == DS_BIT) {
        int n = 0;
        if (temporal_length(conn, &n)) return 1;
        if (n < 1) return malformed(conn, "malformed row");
        if (!io_cell_fits(col, DS_BIT)) return -1;
        cell[0] = static_cast<char>(io_get_byte(in));
        io_skip(in, n - 1);
        return 0;
      }
      return get_string(conn, col, row);
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_JSON:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_GEOMETRY:
    case MYSQL_TYPE_NEWDATE: return get_string(conn, col, row);
    default: return -1;
  }
}

// Decodes the binary row whose header byte has been consumed into row r.
int decode_row(io_conn *conn, Dataset *ds, const ColDesc *descs, int32_t r) {
  io_pkt *in = &conn->in;
  int n = ds->columns;
  int32_t nbitmap = (n + 9) / 8;
  if (io_pkt_left(in) < nbitmap) return malformed(conn, "malformed row");
  unsigned char bitmap[(65535 + 9) / 8 + 1];
  io_get_bytes(in, bitmap, nbitmap);
  for (int j = 0; j < n; ++j) {
    DsColumn *col = &ds->column[j];
    int16_t *ind = &col->indicators[r];
    if (ds_is_long(col->type)) io_cell_free_long(col, ds_cell(col, r));
    if (bitmap[(j + 2) / 8] & (1u << ((j + 2) % 8))) {
      *ind = DS_NULL_IND;
      continue;
    }
    *ind = 0;
    // The statement's own description: a cursor's rows may come after
    // other statements' replies on the connection.
    uint16_t ff = (descs[j].flags & COLDESC_UNSIGNED) ? MYF_UNSIGNED : 0;
    int rc = decode_value(conn, col, r, descs[j].native_type & 0xFF, ff);
    if (rc == -1) {
      ulog_print(ULOG_ERROR, __FILE__, __LINE__, "Can't encode for column[%d] datatype[%d]", j,
                 descs[j].native_type);
      *ind = DS_NULL_IND;
      return -1;
    }
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

// The prepare reply whose first packet is current.
int io_read_prepare_reply(io_conn *conn) {
  io_pkt *in = &conn->in;
  if (conn->version >= 4001001) {
    int b = io_get_byte(in);
    if (b == IO_PKT_ERR) return io_server_error(conn);
    if (b != IO_PKT_OK) return malformed(conn, "malformed prepare reply");
  }
  int64_t id = io_get_int4(in);
  uint16_t cols = 0, params = 0;
  if (id < 0 || io_get_uint2(in, &cols) != 0 || io_get_uint2(in, &params) != 0)
    return malformed(conn, "malformed prepare reply");
  conn->stmt_id = static_cast<uint32_t>(id);
  io_clear_reply(conn);
  conn->stmt_id = static_cast<uint32_t>(id);
  if (params > 0 && conn->version >= 4001002 && conn->version != 5000000) {
    for (int i = 0;; ++i) {
      errno = 0;
      if (io_next_packet(in) != 0) return io_conn_lost(conn);
      if (io_pkt_is_eof(in)) break;
      if (i >= params) return malformed(conn, "malformed parameter definitions");
    }
  }
  if (cols > 0) {
    int rc = io_read_coldefs(conn, static_cast<uint64_t>(cols), 1);
    if (rc != 0) return rc;
  }
  conn->flags &= ~IOF_BINARY;
  conn->flags |= IOF_IDLE;
  return 0;
}

int io_stmt_prepare(io_conn *conn, const char *sql) {
  io_set_query(conn, sql);
  int rc = io_command(conn, COM_STMT_PREPARE, sql ? sql : "");
  if (rc != 0) return rc;
  return io_read_reply(conn, IO_REPLY_COMMAND, COM_STMT_PREPARE, IO_ERRORS_REPORT, IO_ROWS_BINARY);
}

int io_stmt_execute(io_conn *conn, uint32_t stmt_id, Dataset *params, int32_t row, int *cursor,
                    ErrList *errors, const int32_t *sql_types, int ntypes) {
  if (!conn) return io_error(nullptr, 0, "invalid handle");
  // A statement id belongs to the session that prepared it: after that
  // session is gone it names nothing, or another statement.
  if (!(conn->flags & IOF_CONNECTED)) return statement_session_ended(conn);
  if (io_ready_for_command(conn) != 0) return 1;
  io_flush_closes(conn);
  if (params && params->columns > 0 &&
      (row < 0 || row >= params->rows_allocated || !params->column))
    return io_error(conn, 0, "parameter row outside the dataset");
  io_clear_reply(conn);
  io_begin_command(conn);
  io_pkt *out = &conn->out;
  io_put_byte(out, COM_STMT_EXECUTE);
  io_put_int4(out, stmt_id);
  bool asked = cursor && *cursor;
  if (conn->version >= 4001002) {
    int c = asked && conn->version >= 5000002 ? 1 : 0;
    io_put_byte(out, static_cast<unsigned>(c));
    io_put_int4(out, 1);
    if (cursor) *cursor = c;
  }
  if (params && params->columns > 0) {
    int n = params->columns;
    for (int i = 0; i < (n + 7) / 8; ++i) {
      unsigned byte = 0;
      for (int b = 0; b < 8 && i * 8 + b < n; ++b)
        if (params->column[i * 8 + b].indicators[row] == DS_NULL_IND) byte |= 1u << b;
      io_put_byte(out, byte);
    }
    io_put_byte(out, 1);
    for (int i = 0; i < n; ++i) {
      unsigned t = param_type(params->column[i].type, conn->version);
      // A number for an exact numeric SQL type goes as a DECIMAL value, so
      // that the server compares it exactly too.
      if (sql_types && i < ntypes && exact_numeric(sql_types[i]) &&
          params->column[i].indicators[row] != DS_NULL_IND &&
          plain_decimal(&params->column[i], row))
        t = MYSQL_TYPE_NEWDECIMAL;
      if (t == 0) {
        err_list_add_text(errors, "Unsupported parameter type", E_GENERAL);
        conn->flags |= IOF_IDLE;  // nothing was sent
        return -1;
      }
      io_put_byte(out, t & 0xFF);
      io_put_byte(out, (t & 0x8000) ? 0x80 : 0);
    }
    for (int i = 0; i < n; ++i) {
      const DsColumn *col = &params->column[i];
      if (col->indicators[row] == DS_NULL_IND) continue;
      if (put_param_value(conn, col, row) != 0) {
        conn->flags |= IOF_IDLE;
        return -1;
      }
    }
  }
  if (io_pkt_send(out) != 0) return io_send_refused(conn) ? 1 : io_conn_lost(conn);
  io_statement_left(conn);
  int rc =
      io_read_reply(conn, IO_REPLY_COMMAND, COM_STMT_EXECUTE, IO_ERRORS_REPORT, IO_ROWS_BINARY);
  bool columns = rc == 0 && (conn->flags & IOF_ROWS);
  if (columns && cursor && *cursor == 1) {
    if (conn->version >= 5000005 && !(conn->server_status & SERVER_STATUS_CURSOR_EXISTS))
      *cursor = 0;
  }
  if (columns && cursor && *cursor == 1) {
    conn->flags &= ~IOF_ROWS;
    conn->flags |= IOF_IDLE;
  }
  return rc;
}

int io_stmt_fetch(io_conn *conn, int32_t rows, uint32_t stmt_id, Dataset *ds, ColDesc *descs,
                  int cursor_mode, uint16_t *status) {
  if (!conn) return io_error(nullptr, 0, "invalid handle");
  conn->affected_rows = 0;
  conn->insert_id = 0;
  conn->stmt_id = 0;
  if (!ds || !descs || !ds->column) return io_error(conn, 0, "invalid argument");
  ds->rows = 0;
  if (rows > ds->rows_allocated) rows = ds->rows_allocated;
  if (rows <= 0) return io_error(conn, 0, "invalid argument");
  io_pkt *in = &conn->in;
  if (cursor_mode) {
    // The rows of a server cursor live in the session that opened it.
    if (!(conn->flags & IOF_CONNECTED)) return statement_session_ended(conn);
    if (!(conn->flags & IOF_IDLE)) return io_error(conn, 0, "invalid state");
    io_flush_closes(conn);
    conn->flags &= ~IOF_IDLE;
    io_begin_command(conn);
    io_put_byte(&conn->out, COM_STMT_FETCH);
    io_put_int4(&conn->out, stmt_id);
    io_put_int4(&conn->out, static_cast<uint32_t>(rows));
    if (io_pkt_send(&conn->out) != 0) return io_conn_lost(conn);
    errno = 0;
    if (io_next_packet(in) != 0) return io_conn_lost(conn);
    if (io_pkt_is_eof(in)) {
      io_eof_status(conn);
      if (status && conn->proto41) *status = conn->server_status;
      conn->flags |= IOF_IDLE;
      return IO_NO_MORE;
    }
    if (io_pkt_first(in) == IO_PKT_ERR) {
      io_skip(in, 1);
      return io_server_error(conn);
    }
    if (io_pkt_first(in) != IO_PKT_OK) return malformed(conn, "malformed row");
    io_skip(in, 1);
  } else {
    if (conn->flags & IOF_STREAM_LOST) {
      conn->flags &= ~IOF_STREAM_LOST;
      return io_conn_lost(conn);
    }
    if (!(conn->flags & IOF_ROWS)) return IO_NO_MORE;
    if (conn->flags & IOF_ROW_PENDING) {
      conn->flags &= ~IOF_ROW_PENDING;
    } else {
      errno = 0;
      if (io_next_packet(in) != 0) return io_conn_lost(conn);
      if (io_pkt_is_eof(in)) {
        io_end_of_rows(conn);
        if (status && conn->proto41) *status = conn->server_status;
        return IO_NO_MORE;
      }
      if (io_pkt_first(in) == IO_PKT_ERR) {
        io_skip(in, 1);
        return io_server_error(conn);
      }
      if (io_pkt_first(in) != IO_PKT_OK) return malformed(conn, "malformed row");
      io_skip(in, 1);
    }
  }
  if (!cursor_mode && conn->reply_cols > 0 && ds->columns != conn->reply_cols)
    return io_error(conn, 0, "the dataset does not match the result columns");

  int32_t stored = 0;
  int result = 0;
  for (;;) {
    int rc = decode_row(conn, ds, descs, stored);
    if (rc != 0) {
      ds->rows = stored;
      return rc;
    }
    ++stored;
    errno = 0;
    if (io_next_packet(in) != 0) {
      ds->rows = stored;
      return io_conn_lost(conn);
    }
    if (io_pkt_is_eof(in)) {
      result = IO_NO_MORE;
      break;
    }
    if (io_pkt_first(in) == IO_PKT_ERR) {
      ds->rows = stored;
      io_skip(in, 1);
      return io_server_error(conn);
    }
    if (io_pkt_first(in) != IO_PKT_OK) {
      ds->rows = stored;
      return malformed(conn, "malformed row");
    }
    io_skip(in, 1);
    if (stored >= rows) {
      // The row just read belongs to the next call.
      if (!cursor_mode) conn->flags |= IOF_ROW_PENDING;
      break;
    }
  }
  ds->rows = stored;
  if (result == IO_NO_MORE) {
    if (cursor_mode) {
      io_eof_status(conn);
    } else {
      io_end_of_rows(conn);
    }
    if (status && conn->proto41) *status = conn->server_status;
  }
  if (cursor_mode) conn->flags |= IOF_IDLE;
  return result;
}

int io_stmt_close(io_conn *conn, uint32_t stmt_id) {
  // A statement ends with the session that prepared it: once that session
  // is gone there is nothing to close, and no session is opened for it (in
  // a new one the id names nothing, or another statement). The close goes
  // to the current session or nowhere.
  if (!conn || !(conn->flags & IOF_CONNECTED)) return 0;
  const uint32_t kept = conn->flags & IOF_KEEP_SESSION;
  conn->flags |= IOF_KEEP_SESSION;
  int rc = io_command(conn, COM_STMT_CLOSE, &stmt_id);
  if (!kept) conn->flags &= ~uint32_t(IOF_KEEP_SESSION);
  if (rc == 0) conn->flags |= IOF_IDLE;
  return rc;
}

int io_stmt_close_later(io_conn *conn, uint32_t stmt_id) {
  if (!conn || !(conn->flags & IOF_CONNECTED)) return 0;
  if (conn->close_count == conn->close_room) {
    const uint32_t room = conn->close_room ? conn->close_room * 2 : 16;
    void *grown = realloc(conn->close_ids, room * sizeof(uint32_t));
    if (!grown) return -1;
    conn->close_ids = static_cast<uint32_t *>(grown);
    conn->close_room = room;
  }
  conn->close_ids[conn->close_count++] = stmt_id;
  io_flush_closes(conn);
  return 0;
}

void io_flush_closes(io_conn *conn) {
  if (!conn || !conn->close_count || io_unloading()) return;
  if ((conn->flags & (IOF_CONNECTED | IOF_IDLE)) != (IOF_CONNECTED | IOF_IDLE)) return;
  if (conn->flags & (IOF_ROWS | IOF_MORE)) return;
  const uint32_t n = conn->close_count;
  conn->close_count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // A send that fails here fails the next command too, which reports it.
    if (io_send_command(conn, COM_STMT_CLOSE, &conn->close_ids[i]) != 0) break;
  }
  conn->flags |= IOF_IDLE;
}
