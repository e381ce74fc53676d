// Probing, draining and cancelling results: whether a row stream is open,
// looking ahead for more rows, and getting rid of rows nobody will read.
//
// The phase of the reply is kept in the flags: IOF_ROWS while the rows of
// a result are being read, IOF_MORE between results when the server
// announced another one, IOF_IDLE once the final packet has been read.
#include <cerrno>

#include "drv_mys/io_cells.h"
#include "drv_mys/myint.h"

namespace {

// Reads and drops the rest of the current result's rows, up to its end
// packet. 0, or 1 when the connection was lost (reported).
int drain_rows(io_conn *conn) {
  io_pkt *in = &conn->in;
  if (conn->flags & IOF_STREAM_LOST) {
    conn->flags &= ~IOF_STREAM_LOST;
    return io_conn_lost(conn);
  }
  conn->flags &= ~IOF_ROW_PENDING;
  for (;;) {
    errno = 0;
    if (io_next_packet(in) != 0) return io_conn_lost(conn);
    if (io_pkt_is_eof(in)) {
      io_end_of_rows(conn);
      return 0;
    }
    if (io_pkt_first(in) == IO_PKT_ERR) {
      // The server ended the result with an error: nobody reads it.
      io_skip(in, 1);
      uint16_t code = 0;
      io_get_uint2(in, &code);
      conn->last_error = code;
      io_skip(in, io_pkt_left(in));
      conn->flags &= ~(IOF_ROWS | IOF_MORE);
      conn->flags |= IOF_IDLE;
      return 0;
    }
  }
}

// Reads the header of the next result after one that announced more.
int next_result(io_conn *conn, IoErrorMode errors) {
  IoRowFormat rows = (conn->flags & IOF_BINARY) ? IO_ROWS_BINARY : IO_ROWS_TEXT;
  conn->flags &= ~IOF_MORE;
  conn->affected_rows = 0;
  conn->insert_id = 0;
  return io_read_reply(conn, IO_REPLY_COMMAND, 0, errors, rows);
}

}  // namespace

int io_drain_pending(io_conn *conn) {
  while ((conn->flags & IOF_CONNECTED) && !(conn->flags & IOF_IDLE)) {
    if (conn->flags & IOF_ROWS) {
      if (drain_rows(conn) != 0) return 1;
    } else if (conn->flags & IOF_MORE) {
      if (next_result(conn, IO_ERRORS_DROP) != 0) return 1;
    } else {
      break;
    }
  }
  return (conn->flags & IOF_CONNECTED) ? 0 : 1;
}

int io_has_result(io_conn *conn) {
  if (!conn) return io_error(nullptr, 0, "invalid handle");
  if (conn->flags & IOF_ROWS) return 0;
  while ((conn->flags & IOF_MORE) && (conn->flags & IOF_CONNECTED)) {
    if (next_result(conn, IO_ERRORS_REPORT) != 0) return 1;
    if (conn->flags & IOF_ROWS) return 0;
  }
  return IO_NO_MORE;
}

int io_more_rows(io_conn *conn) {
  if (!conn || !(conn->flags & IOF_ROWS)) return 0;
  io_pkt *in = &conn->in;
  errno = 0;
  if (io_read_packet(in) != 0) {
    // Not the end of the rows: the next fetch reports the lost connection.
    int err = errno;
    io_conn_close(conn);
    errno = err;
    conn->flags |= IOF_STREAM_LOST;
    return 1;
  }
  if (io_pkt_is_eof(in)) {
    in->pushback = 0;
    io_end_of_rows(conn);
    return 0;
  }
  return 1;
}

namespace {

int skip_or_cancel(io_conn *conn, bool cancel) {
  if (!conn) return io_error(nullptr, 0, "invalid handle");
  if (conn->flags & IOF_STREAM_LOST) {
    conn->flags &= ~IOF_STREAM_LOST;
    return io_conn_lost(conn);
  }
  // A closed connection has nothing left to drop: its result went with it
  // (a loss was reported when it happened; the next command reconnects).
  if (!(conn->flags & IOF_CONNECTED)) return 0;
  if (conn->flags & IOF_IDLE) return 0;
  // As the library unloads, rows still arriving are not read: the session
  // ends with its socket.
  if (io_unloading()) {
    io_conn_close(conn);
    return 0;
  }
  if (conn->flags & IOF_ROWS) {
    if (cancel && conn->cancel_reconnect && conn->owner_handle &&
        !(conn->flags & IOF_KEEP_SESSION) && mys_conn_autocommit(conn->owner_handle))
      return io_reconnect(conn);
    // Only the current result is dropped: a further result the server
    // announced stays for io_has_result (or the next command drains it).
    return drain_rows(conn);
  }
  if (conn->flags & IOF_MORE) return 0;
  // A reply that will never be read: start afresh on the next command.
  io_conn_close(conn);
  return 0;
}

}  // namespace

int io_skip_result(io_conn *conn) { return skip_or_cancel(conn, false); }

int io_cancel_result(io_conn *conn) { return skip_or_cancel(conn, true); }
