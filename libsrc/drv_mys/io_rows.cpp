// Text-protocol rows: one packet per row, each value a length-encoded
// string, decoded into the cells of a Dataset row.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "drv_mys/io_cells.h"
#include "drv_mys/myint.h"
#include "platform/wintypes.h"

namespace {

int digits(const char *p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

// Decimal value of the token starting at *p; moves *p past the digits.
int token(const char *&p, const char *end) {
  int v = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p)
    if (v < 100000000) v = v * 10 + (*p - '0');  // larger values fit no field anyway
  return v;
}

// Nanoseconds of a fraction ".123456" starting at p (the dot included).
uint32_t fraction_ns(const char *p, const char *end) {
  if (p >= end || *p != '.') return 0;
  ++p;
  uint32_t v = 0;
  int n = 0;
  for (; p < end && *p >= '0' && *p <= '9' && n < 9; ++p, ++n)
    v = v * 10 + static_cast<uint32_t>(*p - '0');
  for (; n < 9; ++n) v *= 10;
  return v;
}

}  // namespace

int io_hex_digit(int c) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i)
    if (kDigits[i] == c) return i;
  return 0;
}

int io_parse_datetime(const char *text, uint32_t len, void *cell, int16_t *ind, uint32_t ds_type,
                      int native_type) {
  if (len == 0 || len >= 50) return 1;
  char buf[64];
  std::memcpy(buf, text, len);
  buf[len] = 0;
  // The zero date stands for "no date".
  if ((native_type == MYSQL_TYPE_DATETIME && std::strncmp(buf, "0000-00-00 00:00:00", 19) == 0 &&
       (len == 19 || buf[19] == '.')) ||
      (native_type == MYSQL_TYPE_DATE && std::strcmp(buf, "0000-00-00") == 0)) {
    *ind = DS_NULL_IND;
    return 0;
  }
  const char *p = buf, *end = buf + len;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint32_t frac = 0;
  bool negative = false;
  if (native_type == MYSQL_TYPE_TIME) {
    // A span of time: hours may exceed 24 and the value may be negative.
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    hour = token(p, end);
    if (p < end && *p == ':') ++p, minute = token(p, end);
    if (p < end && *p == ':') ++p, second = token(p, end);
    frac = fraction_ns(p, end);
  } else {
    year = token(p, end);
    if (p < end && (*p == '-' || *p == '/')) ++p, month = token(p, end);
    if (p < end && (*p == '-' || *p == '/')) ++p, day = token(p, end);
    if (native_type == MYSQL_TYPE_DATETIME) {
      while (p < end && *p == ' ') ++p;
      hour = token(p, end);
      if (p < end && *p == ':') ++p, minute = token(p, end);
      if (p < end && *p == ':') ++p, second = token(p, end);
      frac = fraction_ns(p, end);
    }
  }
  switch (ds_type) {
    case DS_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT ts = {};
      ts.year = static_cast<SQLSMALLINT>(year);
      ts.month = static_cast<SQLUSMALLINT>(month);
      ts.day = static_cast<SQLUSMALLINT>(day);
      ts.hour = static_cast<SQLUSMALLINT>(hour);
      ts.minute = static_cast<SQLUSMALLINT>(minute);
      ts.second = static_cast<SQLUSMALLINT>(second);
      ts.fraction = frac;
      std::memcpy(cell, &ts, sizeof ts);
      break;
    }
    case DS_TIME: {
      DsTime t = {static_cast<uint16_t>(hour > 0xFFFF ? 0xFFFF : hour),
                  static_cast<uint16_t>(minute), static_cast<uint16_t>(second),
                  static_cast<uint16_t>(negative ? 1 : 0), frac};
      ds_time_set(cell, sizeof t, t);
      break;
    }
    case DS_DATE: {
      SQL_DATE_STRUCT d = {static_cast<SQLSMALLINT>(year), static_cast<SQLUSMALLINT>(month),
                           static_cast<SQLUSMALLINT>(day)};
      std::memcpy(cell, &d, sizeof d);
      break;
    }
    default: return 0;
  }
  *ind = 0;
  return 0;
}

int io_parse_timestamp(const char *text, uint32_t len, void *cell, int16_t *ind) {
  if (len == 0 || len >= 50) return 1;
  static const char kZeros[] = "00000000000000";
  if (len <= 14 && std::strncmp(text, kZeros, len) == 0) {
    *ind = DS_NULL_IND;
    return 0;
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint32_t frac = 0;
  bool two_digit_year = true;
  switch (len) {
    case 2: year = digits(text, 2); break;
    case 4: year = digits(text, 2), month = digits(text + 2, 2); break;
    case 6: year = digits(text, 2), month = digits(text + 2, 2), day = digits(text + 4, 2); break;
    case 8:
      year = digits(text, 4), month = digits(text + 4, 2), day = digits(text + 6, 2);
      two_digit_year = false;
      break;
    case 10:
      year = digits(text, 2), month = digits(text + 2, 2), day = digits(text + 4, 2);
      hour = digits(text + 6, 2), minute = digits(text + 8, 2);
      break;
    case 12:
      year = digits(text, 2), month = digits(text + 2, 2), day = digits(text + 4, 2);
      hour = digits(text + 6, 2), minute = digits(text + 8, 2), second = digits(text + 10, 2);
      break;
    case 14:
      year = digits(text, 4), month = digits(text + 4, 2), day = digits(text + 6, 2);
      hour = digits(text + 8, 2), minute = digits(text + 10, 2), second = digits(text + 12, 2);
      two_digit_year = false;
      break;
    default: {
      // The dashed form "YYYY-MM-DD hh:mm:ss[.ffffff]"; shorter values
      // are not read past their end.
      char buf[64] = {0};
      std::memcpy(buf, text, len);
      if (std::strncmp(buf, "0000-00-00 00:00:00", 19) == 0 && (len == 19 || buf[19] == '.')) {
        *ind = DS_NULL_IND;
        return 0;
      }
      const char *p = buf, *end = buf + len;
      year = token(p, end);
      if (p < end && *p == '-') ++p, month = token(p, end);
      if (p < end && *p == '-') ++p, day = token(p, end);
      while (p < end && *p == ' ') ++p;
      hour = token(p, end);
      if (p < end && *p == ':') ++p, minute = token(p, end);
      if (p < end && *p == ':') ++p, second = token(p, end);
      frac = fraction_ns(p, end);
      two_digit_year = false;
      break;
    }
  }
  if (two_digit_year) {
    if (year >= 0 && year <= 69)
      year += 2000;
    else if (year >= 70 && year <= 99)
      year += 1900;
  }
  SQL_TIMESTAMP_STRUCT ts = {};
  ts.year = static_cast<SQLSMALLINT>(year);
  ts.month = static_cast<SQLUSMALLINT>(month);
  ts.day = static_cast<SQLUSMALLINT>(day);
  ts.hour = static_cast<SQLUSMALLINT>(hour);
  ts.minute = static_cast<SQLUSMALLINT>(minute);
  ts.second = static_cast<SQLUSMALLINT>(second);
  ts.fraction = frac;
  std::memcpy(cell, &ts, sizeof ts);
  *ind = 0;
  return 0;
}

namespace {

// Reads the packet of the next row: 0 with it current, else what ends the
// rows (IO_NO_MORE at their end, the server's error, a lost connection).
int next_row(io_conn *conn) {
  if (conn->flags & IOF_STREAM_LOST) {
    // The look-ahead for this row failed: the rows did not end.
    conn->flags &= ~IOF_STREAM_LOST;
    return io_conn_lost(conn);
  }
  if (!(conn->flags & IOF_ROWS)) return IO_NO_MORE;
  io_pkt *in = &conn->in;
  errno = 0;
  if (io_next_packet(in) != 0) return io_conn_lost(conn);
  if (io_pkt_is_eof(in)) return io_end_of_rows(conn);
  if (io_pkt_first(in) == IO_PKT_ERR) {
    io_skip(in, 1);
    return io_server_error(conn);
  }
  return 0;
}

// The next value of the current row, the packet moved past it: 1 with its
// bytes (inside the packet), 0 for NULL or a row that ends early, -1 for a
// malformed row (the connection is then lost: *rc).
int next_value(io_conn *conn, const char **v, uint32_t *len, int *rc) {
  io_pkt *in = &conn->in;
  if (io_pkt_left(in) <= 0) return 0;
  const uint64_t n = io_get_lenc(in);
  if (n == IO_LENC_NULL) return 0;
  // 0xFF starts only an error packet (handled by next_row), never a value.
  if (n == IO_LENC_ERROR || n == IO_LENC_NONE || n > static_cast<uint64_t>(io_pkt_left(in))) {
    in->fail_text = "malformed row";
    *rc = io_conn_lost(conn);
    return -1;
  }
  *v = reinterpret_cast<const char *>(io_pkt_pos(in));
  *len = static_cast<uint32_t>(n);
  io_skip(in, static_cast<int32_t>(n));
  return 1;
}

}  // namespace

int io_fetch_row(io_conn *conn, Dataset *ds, int32_t row) {
  if (!conn) return io_error(nullptr, 0, "invalid handle");
  if (int rc = next_row(conn)) return rc;
  io_pkt *in = &conn->in;
  if (!ds) return 0;
  if (row < 0 || row >= ds->rows_allocated || !ds->column)
    return io_error(conn, 0, "row outside the dataset");
  int n = conn->ncols < ds->columns ? conn->ncols : ds->columns;
  for (int i = 0; i < n; ++i) {
    const ColDesc *cd = &conn->coldescs[i];
    DsColumn *col = &ds->column[i];
    int16_t *ind = &col->indicators[row];
    char *cell = ds_cell(col, row);
    *ind = DS_NULL_IND;
    if (ds_is_long(col->type)) io_cell_free_long(col, cell);
    const char *v = nullptr;
    uint32_t vlen = 0;
    int lost = 0;
    const int got = next_value(conn, &v, &vlen, &lost);
    if (got < 0) return lost;
    if (got == 0) continue;
    int nt = cd->native_type;
    if (nt == MYSQL_TYPE_DATETIME || nt == MYSQL_TYPE_DATE || nt == MYSQL_TYPE_TIME) {
      if (io_cell_fits(col, col->type)) {
        int rc = io_parse_datetime(v, vlen, cell, ind, col->type, nt);
        if (rc != 0) return rc;
      }
    } else if (nt == MYSQL_TYPE_TIMESTAMP && col->type == DS_TIMESTAMP) {
      if (io_cell_fits(col, DS_TIMESTAMP)) {
        int rc = io_parse_timestamp(v, vlen, cell, ind);
        if (rc != 0) return rc;
      }
    } else if (col->type == DS_BIT) {
      // BIT(1) comes as its one byte of bits.
      if (io_cell_fits(col, DS_BIT)) {
        cell[0] = vlen ? v[vlen - 1] : 0;
        *ind = 0;
      }
    } else {
      // Values are the server's bytes as sent: binary data is never
      // reinterpreted, whatever it begins with.
      if (io_cell_store_text(col, cell, ind, v, vlen) != 0) {
        io_skip(in, io_pkt_left(in));
        return io_oserror(conn, "out of memory");
      }
    }
  }
  ds->rows = row + 1;
  return 0;
}

int io_fetch_row_texts(io_conn *conn, const char **values, uint32_t *lengths, int count) {
  if (!conn) return io_error(nullptr, 0, "invalid handle");
  if (int rc = next_row(conn)) return rc;
  int i = 0;
  io_pkt *in = &conn->in;
  if (in->start && in->state == PKT_COMPLETE) {
    // The usual values, NULL or shorter than 251 bytes, are read straight
    // from the packet; the first other one (a longer value, a malformed
    // one, the row's end) and those after it go through next_value.
    const int n = count < conn->ncols ? count : conn->ncols;
    const unsigned char *p = in->cursor;
    int32_t left = in->remaining;
    for (; i < n && left > 0; ++i) {
      const unsigned b = *p;
      if (b <= IO_LENC_1BYTE_MAX) {
        if (int32_t(b) >= left) break;  // runs past the packet
        values[i] = reinterpret_cast<const char *>(p + 1);
        lengths[i] = b;
        p += b + 1;
        left -= int32_t(b) + 1;
      } else if (b == IO_LENC_NULL_BYTE) {
        values[i] = nullptr;
        lengths[i] = 0;
        ++p;
        --left;
      } else {
        break;
      }
    }
    in->cursor += p - in->cursor;
    in->remaining = left;
  }
  for (; i < count; ++i) {
    values[i] = nullptr;
    lengths[i] = 0;
    if (i >= conn->ncols) continue;
    int lost = 0;
    if (next_value(conn, &values[i], &lengths[i], &lost) < 0) return lost;
  }
  return 0;
}
