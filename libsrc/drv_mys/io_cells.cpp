// Helpers of the row decoders: see io_cells.h.
#include "drv_mys/io_cells.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/utf.h"

void io_cell_free_long(DsColumn *col, char *cell) {
  if (!ds_is_long(col->type) || col->width < sizeof(DsLongCell)) return;
  DsLongCell c = ds_long_get(cell);
  if (c.value) free(c.value);
  ds_long_set(cell, 0, nullptr);
}

bool io_cell_fits(const DsColumn *col, uint32_t type) {
  // Only the types of a fixed width are decoded in place; a time cell is
  // whole (sign and fraction included).
  const uint32_t need = type == DS_NONE ? 0 : ds_fixed_width(type);
  if (need == 0) return false;
  return col->type == type && col->width >= need && col->data && col->indicators;
}

int io_cell_store_text(DsColumn *col, char *cell, int16_t *ind, const char *v, uint32_t len) {
  if (col->type == DS_LONGCHAR || col->type == DS_LONGBINARY) {
    if (!io_cell_fits(col, col->type)) return 0;
    char *copy = static_cast<char *>(ds_long_alloc(static_cast<size_t>(len) + 1));
    if (!copy) {
      errno = ENOMEM;
      return -1;
    }
    if (len) std::memcpy(copy, v, len);
    copy[len] = 0;
    ds_long_set(cell, static_cast<int32_t>(len), copy);
    *ind = 0;
    return 0;
  }
#ifdef UNICODE
  if (col->type == DS_LONGWCHAR) {
    if (!io_cell_fits(col, col->type)) return 0;
    // Counted: a zero byte inside the value is a character of it.
    SQLWCHAR *w =
        static_cast<SQLWCHAR *>(ds_long_alloc((static_cast<size_t>(len) + 1) * sizeof(SQLWCHAR)));
    if (!w) {
      errno = ENOMEM;
      return -1;
    }
    ds_long_set(cell, utf8_to_wide_counted_into(v, len, w), w);
    *ind = 0;
    return 0;
  }
#endif
  return 0;
}

void io_eof_status(io_conn *conn) {
  io_pkt *in = &conn->in;
  if (io_pkt_len(in) >= 5) {
    const unsigned char *p = in->start + in->pkt_off;
    conn->server_status = static_cast<uint16_t>(p[3] | (p[4] << 8));
  }
  io_skip(in, io_pkt_left(in));
}

int io_end_of_rows(io_conn *conn) {
  io_eof_status(conn);
  conn->flags &= ~(IOF_ROWS | IOF_ROW_PENDING);
  if (conn->server_status & SERVER_MORE_RESULTS_EXISTS) {
    // Another result follows: the connection is not idle until it has
    // been read (io_has_result) or drained.
    conn->flags |= IOF_MORE;
  } else {
    conn->flags |= IOF_IDLE;
    conn->flags &= ~(IOF_MORE | IOF_BINARY);
  }
  return IO_NO_MORE;
}
