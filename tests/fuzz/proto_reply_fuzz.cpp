// Feeds arbitrary server bytes to the protocol client's decoders: the
// handshake and login replies, query replies with column definitions and
// text rows, more results, prepare replies and binary rows. Whatever the
// bytes, the client must end in a result code, never read outside a
// buffer, leak or hang.
#include <sys/socket.h>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "drv_mys/myint.h"
#include "platform/winsock.h"
#include "util/dataset.h"

namespace {

int quiet(io_conn *, int, int, int, const char *, const char *) { return 0; }

// Reads the rows of the current result into a small dataset until the
// rows end or fail.
void read_rows(io_conn *c, bool binary) {
  ColDesc *descs = nullptr;
  int16_t n = 0;
  if (io_get_coldescs(c, &n, &descs) != 0) return;
  Dataset ds{};
  if (n > 0 && ds_from_coldescs(descs, static_cast<uint16_t>(n), 3, &ds) == 0) {
    for (int guard = 0; guard < 64; ++guard) {
      int rc;
      if (binary) {
        rc = io_stmt_fetch(c, 3, 1, &ds, descs, 0, nullptr);
      } else {
        rc = io_fetch_row(c, &ds, guard % 3);
        if (rc == 0 && guard % 3 == 2 && !io_more_rows(c)) rc = 2;
      }
      if (rc != 0) break;
    }
  }
  ds_release(&ds);
  coldesc_free(descs, static_cast<uint16_t>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  io_set_msg_callback(quiet);
  SOCKET sv[2];
  if (ws_socketpair(sv) != 0) return 0;
  // The client end gets everything at once; the peer then stops sending,
  // so every read ends.
  uint8_t mode = data[0];
  if (ws_send(sv[1], data + 1, size - 1) != static_cast<long>(size - 1)) {
    closesocket(sv[0]);
    closesocket(sv[1]);
    return 0;
  }
  shutdown(sv[1], SHUT_WR);

  io_conn *c = io_conn_new(nullptr);
  io_pkt_init(&c->in, 1024, sv[0], 0);
  io_pkt_init(&c->out, 1024, sv[0], 1);
  c->flags = IOF_CONNECTED;
  c->host = nullptr;
  c->password = strdup("pw");
  c->server_caps =
      CLIENT_LONG_FLAG | CLIENT_PROTOCOL_41 | CLIENT_TRANSACTIONS | CLIENT_SECURE_CONNECTION;
  c->version = 5005005;
  c->proto41 = c->late41 = 1;
  c->unicode = (mode & 0x10) ? 1 : 0;
  // Never reconnect: there is no server behind this socket.
  c->flags |= IOF_RECONNECT;

  if ((mode & 3) != 0) c->sequence = 1;
  switch (mode & 3) {
    case 0:  // handshake, then the login reply
      if (io_next_packet(&c->in) == 0 && io_read_handshake(c) == 0) {
        c->sequence = 2;
        io_read_reply(c, IO_REPLY_LOGIN, 0, IO_ERRORS_REPORT, IO_ROWS_TEXT);
      }
      break;
    case 1:  // a query reply, its rows and further results
      if (io_read_reply(c, IO_REPLY_COMMAND, 0, IO_ERRORS_REPORT, IO_ROWS_TEXT) == 0) {
        for (int guard = 0; guard < 8 && (c->flags & IOF_CONNECTED); ++guard) {
          read_rows(c, false);
          if (io_has_result(c) != 0) break;
        }
      }
      break;
    case 2:  // a prepare reply, then an execute reply and binary rows
      if (io_read_reply(c, IO_REPLY_COMMAND, COM_STMT_PREPARE, IO_ERRORS_REPORT, IO_ROWS_BINARY) ==
          0) {
        c->flags &= ~IOF_IDLE;
        c->sequence = 1;  // the execute command's reply
        if (io_read_reply(c, IO_REPLY_COMMAND, COM_STMT_EXECUTE, IO_ERRORS_REPORT,
                          IO_ROWS_BINARY) == 0)
          read_rows(c, true);
      }
      break;
    default:  // a reply drained without being read
      if (io_read_reply(c, IO_REPLY_COMMAND, 0, IO_ERRORS_REPORT,
                        (mode & 4) ? IO_ROWS_BINARY : IO_ROWS_TEXT) == 0)
        io_skip_result(c);
      break;
  }
  io_conn_free(c);
  closesocket(sv[1]);
  return 0;
}
