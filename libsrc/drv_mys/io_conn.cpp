// The protocol connection: connecting, the handshake and login, messages,
// commands and their replies, and reconnection.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_mys/myint.h"
#include "platform/winsock.h"
#include "util/coldesc.h"
#include "util/ulog.h"
#include "util/utalloc.h"

namespace {

io_msg_callback g_msg = io_default_msg;

// Set once as the library unloads: no session is opened from then on and
// no command but the quit is sent.
std::atomic<bool> g_unloading{false};

const char kLostText[] = "connection terminated or invalid response from backend";

void free_text(char *&p) {
  free(p);
  p = nullptr;
}

void free_coldescs(io_conn *conn) {
  if (conn->coldescs) coldesc_free(conn->coldescs, static_cast<uint16_t>(conn->ncols));
  conn->coldescs = nullptr;
  free(conn->field_flags);
  conn->field_flags = nullptr;
  conn->ncols = 0;
  conn->reply_cols = 0;
  conn->flags &= ~IOF_COLDESCS;
}

// Everything of the record but its identity (owner object, heap flag).
void reset_record(io_conn *conn) {
  free_coldescs(conn);
  free(conn->close_ids);
  conn->close_ids = nullptr;
  conn->close_count = conn->close_room = 0;
  free_text(conn->user);
  free_text(conn->password);
  free_text(conn->database);
  free_text(conn->host);
  free_text(conn->server_version);
  io_buf_free(&conn->in);
  io_buf_free(&conn->out);
  if (conn->in.socket >= 0) closesocket(conn->in.socket);
  conn->in.socket = conn->out.socket = -1;
  conn->owner_handle = 0;
  conn->cancel_reconnect = 0;
  conn->flags = 0;
}

int report(io_conn *conn, int level, int code, int syserr, const char *text, const char *text2) {
  io_msg_callback cb = g_msg ? g_msg : io_default_msg;
  cb(conn, level, code, syserr, text, text2);
  return 1;
}

// Reads the OK packet whose 0x00 byte is current and unread.
void read_ok(io_conn *conn) {
  io_pkt *in = &conn->in;
  io_skip(in, 1);
  int32_t v = io_get_lenc64(in);
  conn->affected_rows = v < 0 ? 0 : v;
  // The insert id whole: an AUTO_INCREMENT value beyond 32 bits names its
  // row only as it is.
  uint64_t id = 0;
  conn->insert_id = io_get_lenc_int(in, &id) == 0 ? id : 0;
  if (conn->server_caps & CLIENT_TRANSACTIONS) {
    uint16_t st;
    if (io_get_uint2(in, &st) == 0) conn->server_status = st;
  }
}

// Status word of the end packet that is current (0xFE, warnings, status).
void read_eof_status(io_conn *conn) {
  io_pkt *in = &conn->in;
  if (io_pkt_len(in) >= 5) {
    const unsigned char *p = in->start + in->pkt_off;
    conn->server_status = static_cast<uint16_t>(p[3] | (p[4] << 8));
  }
}

// The pre-4.1 answer to a scramble: its first 8 bytes scrambled with the
// password, then a zero byte.
void put_old_answer(io_conn *conn, const unsigned char *scramble) {
  char msg[9], ans[9];
  std::memcpy(msg, scramble, 8);
  msg[8] = 0;
  io_scramble_old(ans, msg, conn->password, conn->protocol == 9);
  io_put_str(&conn->out, ans, 0);
}

// Sends one packet of the login exchange (no new command: the sequence
// goes on). 0, or 1 with the connection-lost report.
int send_login_packet(io_conn *conn) {
  if (io_pkt_send(&conn->out) != 0) return io_conn_lost(conn);
  return 0;
}

// Reads the server's answers to the client authentication packet until
// the login is decided: OK, an error, or a request to answer again with
// the pre-4.1 scramble or with another authentication method.
int read_login_reply(io_conn *conn) {
  io_pkt *in = &conn->in;
  bool switched = false;
  for (;;) {
    errno = 0;
    if (io_next_packet(in) != 0) return io_conn_lost(conn);
    int first = io_pkt_first(in);
    if (first == IO_PKT_OK) {
      read_ok(conn);
      conn->flags |= IOF_IDLE;
      return 0;
    }
    if (first == IO_PKT_ERR) {
      io_skip(in, 1);
      return io_server_error(conn);
    }
    if (first == IO_PKT_EOF && !switched) {
      switched = true;
      conn->flags &= ~IOF_IDLE;
      if (io_pkt_len(in) <= 5) {
        // Old servers ask for the pre-4.1 scramble this way.
        if (!(conn->server_caps & CLIENT_SECURE_CONNECTION)) break;
        conn->scramble[8] = 0;
        put_old_answer(conn, conn->scramble);
        if (send_login_packet(conn)) return 1;
        continue;
      }
      // Authentication switch: method name, then the new scramble data.
      io_skip(in, 1);
      char *method = nullptr;
      if (io_get_cstr(in, &method) < 0) break;
      unsigned char data[21];
      std::memset(data, 0, sizeof data);
      int32_t n = io_pkt_left(in);
      if (n > 0 && in->cursor[n - 1] == 0) --n;  // the data's terminator
      if (n > 20) n = 20;
      if (n > 0) std::memcpy(data, in->cursor, static_cast<size_t>(n));
      io_skip(in, io_pkt_left(in));
      bool native = std::strcmp(method, "mysql_native_password") == 0;
      bool old = std::strcmp(method, "mysql_old_password") == 0;
      if (!native && !old) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Authentication method '%.64s' requested by the server is not supported",
                      method);
        free(method);
        io_conn_close(conn);
        return report(conn, 3, 2059, 0, text, nullptr);
      }
      free(method);
      if (native) {
        if (conn->password && *conn->password) {
          unsigned char token[20];
          io_scramble_sha1(token, data, conn->password);
          io_put_bytes(&conn->out, token, 20);
        }
      } else {
        put_old_answer(conn, data);
      }
      if (send_login_packet(conn)) return 1;
      continue;
    }
    break;
  }
  // Anything else is not a login reply.
  in->fail_text = "unexpected reply to the login";
  in->fail_errno = 0;
  return io_conn_lost(conn);
}

}  // namespace

// Reads the column definitions of a result-set header announcing n
// columns; the end packet of the definitions stays current.
int io_read_coldefs(io_conn *conn, uint64_t n, int binary_rows) {
  io_pkt *in = &conn->in;
  if (n > 0xFFFF) {
    in->fail_text = "malformed result-set header";
    in->fail_errno = 0;
    return io_conn_lost(conn);
  }
  free_coldescs(conn);
  int kept = n > static_cast<uint64_t>(IO_MAX_COLDESCS) ? IO_MAX_COLDESCS : static_cast<int>(n);
  conn->coldescs = coldesc_alloc(static_cast<uint16_t>(kept));
  conn->field_flags =
      static_cast<uint16_t *>(calloc(static_cast<size_t>(kept) + 1, sizeof(uint16_t)));
  if (!conn->coldescs || !conn->field_flags) {
    io_conn_close(conn);
    return io_error(conn, 0, "out of memory");
  }
  conn->ncols = static_cast<int16_t>(kept);
  conn->reply_cols = static_cast<int32_t>(n);
  conn->flags |= IOF_COLDESCS;
  if (binary_rows) conn->flags |= IOF_BINARY;
  uint64_t i = 0;
  for (;;) {
    errno = 0;
    if (io_next_packet(in) != 0) return io_conn_lost(conn);
    if (io_pkt_is_eof(in)) break;
    if (io_pkt_first(in) == IO_PKT_ERR) {
      io_skip(in, 1);
      return io_server_error(conn);
    }
    if (i >= n) break;  // more definitions than announced
    if (i < static_cast<uint64_t>(kept))
      io_read_field_flags(conn, &conn->coldescs[i], binary_rows, &conn->field_flags[i]);
    ++i;
  }
  if (i != n) {
    in->fail_text = "column definitions do not match the result-set header";
    in->fail_errno = 0;
    return io_conn_lost(conn);
  }
  read_eof_status(conn);
  return 0;
}

namespace {

// The server may end a session on its own (KILL, time-out, shut-down);
// on an idle connection nothing else can be waiting on the socket.
bool dropped_while_idle(io_conn *conn) {
  if (conn->in.socket < 0) return true;
  return ws_readable_now(conn->in.socket) != 0;
}

}  // namespace

void io_clear_reply(io_conn *conn) {
  conn->affected_rows = 0;
  conn->insert_id = 0;
  conn->stmt_id = 0;
  free_coldescs(conn);
  conn->flags &= ~(IOF_COLDESCS | IOF_ROWS | IOF_IDLE | IOF_MORE | IOF_BINARY | IOF_ROW_PENDING |
                   IOF_STREAM_LOST);
}

namespace {

// Whether a command whose send failed may be sent again in a new session:
// only in autocommit mode with no transaction open. In manual-commit mode,
// or inside a transaction, the new session would run it outside the
// transaction the application began (whose earlier work the server has
// rolled back), so it is reported instead.
bool resend_allowed(io_conn *conn) {
  if (conn->server_status & SERVER_STATUS_IN_TRANS) return false;
  if (!(conn->server_status & SERVER_STATUS_AUTOCOMMIT)) return false;
  return conn->owner_handle == 0 || mys_conn_autocommit(conn->owner_handle) != 0;
}

// Reports a command that is not sent again after its session was lost.
// The next command reconnects.
int lost_not_resent(io_conn *conn) {
  io_conn_close(conn);
  return report(conn, 3, 0, EPIPE, kLostText,
                "the connection to the server was lost; the command was not sent again, since a "
                "transaction may have been open (the server rolled it back)");
}

// Reports a command that finds the session it must run in gone
// (IOF_KEEP_SESSION): a lost connection, and no new session is opened.
int session_not_kept(io_conn *conn) {
  io_conn_close(conn);
  return report(conn, 3, 0, EPIPE, kLostText, "the session has ended");
}

// Reports a session that the server ended while the connection was idle
// (KILL, a time-out, a shut-down). Nothing is sent: a command of the
// application never runs unannounced in a session other than the one whose
// state (transaction, variables, temporary tables) it may rely on. The
// server may have said why before it closed; that text goes with the
// report. The next command reconnects.
int session_ended(io_conn *conn) {
  io_pkt *in = &conn->in;
  std::string why = "the server ended the session while the connection was idle";
  io_begin_command(conn);
  errno = 0;
  if (io_next_packet(in) == 0 && io_pkt_first(in) == IO_PKT_ERR) {
    io_skip(in, 1);
    uint16_t code = 0;
    io_get_uint2(in, &code);
    int32_t n = io_pkt_left(in);
    const char *t = reinterpret_cast<const char *>(io_pkt_pos(in));
    if (n > 6 && t[0] == '#') {  // the SQLSTATE marker of the 4.1 protocol
      t += 6;
      n -= 6;
    }
    if (n > 0) why += ": " + std::string(t, static_cast<size_t>(n));
    conn->last_error = code;
  }
  io_conn_close(conn);
  return report(conn, 3, 0, EPIPE, kLostText, why.c_str());
}

// Refuses a login or a command as the library unloads. Nothing is sent:
// what the server holds for the session (its transaction, its prepared
// statements) ends with the session at the quit.
int unloading(io_conn *conn) { return io_error(conn, 0, "the driver is being unloaded"); }

}  // namespace

// Finishes the results that the server still has to send after a result
// that announced more; used before a new command. Defined in io_drain.cpp.
int io_drain_pending(io_conn *conn);

// ---------------------------------------------------------------------------
// Messages

int io_default_msg(io_conn *conn, int level, int code, int syserr, const char *text,
                   const char *text2) {
  (void)conn;
  (void)code;
  (void)syserr;
  const char *t = text ? text : text2;
  ulog_print(level, nullptr, 0, "** %s", t ? t : "");
  return 0;
}

void io_set_unloading() { g_unloading.store(true, std::memory_order_release); }

int io_unloading() { return g_unloading.load(std::memory_order_acquire) ? 1 : 0; }

int io_set_msg_callback(io_msg_callback cb) {
  g_msg = cb ? cb : io_default_msg;
  return 0;
}

int io_error(io_conn *conn, int code, const char *text) {
  return report(conn, 3, code, 0, text, nullptr);
}

int io_oserror(io_conn *conn, const char *text) {
  int err = errno;
  return report(conn, 3, 0, err, text, sys_errtext(err));
}

int io_server_error(io_conn *conn) {
  io_pkt *in = &conn->in;
  uint16_t ucode = 0;
  io_get_uint2(in, &ucode);
  int code = static_cast<int16_t>(ucode);
  conn->last_error = static_cast<uint32_t>(code);
  conn->flags |= IOF_IDLE;
  conn->flags &= ~(IOF_ROWS | IOF_MORE | IOF_ROW_PENDING);
  int32_t n = io_pkt_left(in);
  char *text = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
  if (text) {
    if (n > 0) std::memcpy(text, in->cursor, static_cast<size_t>(n));
    text[n] = 0;
  }
  io_skip(in, n);
  // The server ends the session after these: shutting down (1053), and a
  // packet above its max_allowed_packet (1153), whose rest it does not read.
  if (code == 1053 || code == 1153) io_conn_close(conn);
  report(conn, 3, code, 0, text ? text : "server error", nullptr);
  free(text);
  return 1;
}

int io_send_refused(io_conn *conn) {
  const int err = conn->out.fail_errno;
  if (err != EPIPE && err != ECONNRESET) return 0;
  io_pkt *in = &conn->in;
  // The server answers after the frame it refused, not after the last one
  // the client sent.
  in->any_sequence = 1;
  errno = 0;
  const int rc = io_next_packet(in);
  in->any_sequence = 0;
  if (rc != 0 || io_pkt_first(in) != IO_PKT_ERR) return 0;
  io_skip(in, 1);
  io_server_error(conn);
  io_conn_close(conn);
  return 1;
}

int io_conn_lost(io_conn *conn) {
  if (!conn) return 1;
  const io_pkt *p = conn->out.fail_text || conn->out.fail_errno ? &conn->out : &conn->in;
  int err = p->fail_errno ? p->fail_errno : errno;
  const char *why = p->fail_text;
  int syserr = err;
  // A closed or reset peer is a lost connection, reported like a broken
  // pipe; so is a reply that makes no sense, after which the stream
  // cannot be trusted.
  if (err == 0 || err == ECONNRESET || err == EPIPE || err == ECONNABORTED || err == ENOTCONN)
    syserr = EPIPE;
  char text2[256];
  if (why && err) {
    std::snprintf(text2, sizeof text2, "%s: %s", why, sys_errtext(err));
  } else if (why) {
    std::snprintf(text2, sizeof text2, "%s", why);
  } else {
    std::snprintf(text2, sizeof text2, "%s", sys_errtext(err ? err : EPIPE));
  }
  io_conn_close(conn);
  return report(conn, 3, 0, syserr, kLostText, text2);
}

// ---------------------------------------------------------------------------
// The record

io_conn *io_conn_new(io_conn *conn) {
  bool heap = false;
  if (!conn) {
    conn = static_cast<io_conn *>(calloc(1, sizeof(io_conn)));
    if (!conn) return nullptr;
    heap = true;
  } else {
    std::memset(conn, 0, sizeof *conn);
  }
  conn->heap_owned = heap ? 1 : 0;
  conn->in.socket = conn->out.socket = -1;
  conn->in.sequence = conn->out.sequence = &conn->sequence;
  return conn;
}

void io_conn_free(io_conn *conn) {
  if (!conn) return;
  reset_record(conn);
  if (conn->heap_owned) {
    free(conn);
    return;
  }
  conn->in.sequence = conn->out.sequence = &conn->sequence;
}

int io_conn_close(io_conn *conn) {
  if (!conn) return 1;
  conn->close_count = 0;  // the session's statements end with it
  conn->flags &= ~(IOF_CONNECTED | IOF_ROWS | IOF_IDLE | IOF_MORE | IOF_ROW_PENDING);
  if (conn->in.socket >= 0) closesocket(conn->in.socket);
  conn->in.socket = conn->out.socket = -1;
  return 1;
}

int io_quit(io_conn *conn) {
  if (!conn) return 0;
  // Only between commands: a server still sending a reply reads no command
  // before it has sent the whole of it.
  const uint32_t ready = IOF_CONNECTED | IOF_IDLE;
  if ((conn->flags & ready) == ready && conn->out.socket >= 0 && conn->out.start)
    io_send_command(conn, COM_QUIT, nullptr);
  io_conn_close(conn);
  return 0;
}

void io_set_owner(io_conn *conn, void *owner) {
  if (conn) conn->owner = owner;
}

void *io_get_owner(io_conn *conn) { return conn ? conn->owner : nullptr; }

int io_first_connect_failed(const io_conn *conn) {
  return conn && (conn->flags & IOF_OPENING) && !(conn->flags & IOF_RECONNECT) ? 1 : 0;
}

void io_set_handle(io_conn *conn, uint32_t handle) {
  if (conn) conn->owner_handle = handle;
}

void io_set_cancel_reconnect(io_conn *conn, uint32_t flag) {
  if (conn) conn->cancel_reconnect = flag;
}

void io_set_login_charset(io_conn *conn, uint8_t charset) {
  if (conn) conn->login_charset = charset;
}

int io_connect(io_conn *conn, const char *host, uint16_t port, const char *database,
               const char *user, const char *password) {
  if (!conn) return io_error(nullptr, 0, "invalid handle");
  reset_record(conn);
  conn->in.sequence = conn->out.sequence = &conn->sequence;
  conn->host = s_strdup(host ? host : "localhost");
  conn->user = s_strdup(user ? user : "nobody");
  conn->password = s_strdup(password ? password : "");
  conn->database = s_strdup(database ? database : "");
  conn->port = port ? port : 3306;
  return io_open(conn);
}

int32_t io_parse_version(const char *text) {
  char digits[10] = "000000000";
  char part[3][3] = {"", "", ""};
  int pi = 0, len = 0;
  const char *p = text ? text : "";
  while (*p == ' ') ++p;
  // The number ends at a space, a letter or a '-': "5.5.5-10.11.6-MariaDB"
  // is 5.5.5, the version MariaDB announces for compatibility.
  for (; *p && *p != ' ' && *p != '-'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) break;
    if (c == '.') {
      if (pi < 2) ++pi;
      part[pi][0] = 0;  // a fourth part overwrites the third
      len = 0;
      continue;
    }
    if (c >= '0' && c <= '9' && len < 2) {
      part[pi][len++] = static_cast<char>(c);
      part[pi][len] = 0;
    }
  }
  for (int i = 0; i < 3; ++i) {
    const char *s = part[i][0] ? part[i] : "0";
    size_t n = std::strlen(s);
    std::memcpy(digits + i * 3 + (3 - n), s, n);
  }
  return static_cast<int32_t>(std::strtol(digits, nullptr, 10));
}

// Reads the handshake packet that is current into the record.
int io_read_handshake(io_conn *conn) {
  io_pkt *in = &conn->in;
  int proto = io_get_byte(in);
  char *version = nullptr;
  if (proto < 0 || io_get_cstr(in, &version) < 0) {
    free(version);
    in->fail_text = "malformed handshake";
    return io_conn_lost(conn);
  }
  conn->protocol = static_cast<uint8_t>(proto);
  free(conn->server_version);
  conn->server_version = version;
  int64_t tid = io_get_int4(in);
  std::memset(conn->scramble, 0, sizeof conn->scramble);
  if (tid < 0 || io_get_bytes(in, conn->scramble, 9) != 0) {
    in->fail_text = "malformed handshake";
    return io_conn_lost(conn);
  }
  conn->thread_id = static_cast<uint32_t>(tid);
  uint16_t caps = 0;
  io_get_uint2(in, &caps);
  conn->server_caps = caps;
  if (io_pkt_left(in) >= 16) {
    conn->server_charset = static_cast<uint32_t>(io_get_byte(in));
    io_get_uint2(in, &conn->server_status);
    io_skip(in, 13);
    if (io_pkt_left(in) >= 13) {
      io_get_bytes(in, conn->scramble + 8, 12);
    } else {
      conn->server_caps &= ~CLIENT_SECURE_CONNECTION;
    }
  }
  conn->scramble[20] = 0;
  conn->version = io_parse_version(conn->server_version);

  return 0;
}

namespace {

// Reports a server that could not be reached (with the system error).
int not_reached(io_conn *conn, const char *text) {
  io_oserror(conn, text);
  conn->flags &= ~IOF_OPENING;
  return 1;
}

}  // namespace

int io_open(io_conn *conn) {
  if (!conn) return io_error(nullptr, 0, "invalid handle");
  if (io_unloading()) return unloading(conn);
  conn->in.sequence = conn->out.sequence = &conn->sequence;
  const char *host = conn->host ? conn->host : "localhost";
  // Failures of this step are reported while the flag is set: the server
  // could not be reached at all.
  conn->flags |= IOF_OPENING;
  uint32_t addr = inet_addr_ipv4(host);
  if (addr == 0xFFFFFFFFu && ws_lookup_ipv4(host, &addr) != 0)
    return not_reached(conn, "server name lookup failure");
  SOCKET s = ws_tcp_socket();
  if (s == INVALID_SOCKET) return not_reached(conn, "unable to create a socket");
  if (ws_connect_ipv4(s, addr, conn->port ? conn->port : 3306) != 0) {
    int err = errno;
    closesocket(s);
    errno = err;
    return not_reached(conn, "unable to connect to the database server");
  }
  conn->flags &= ~IOF_OPENING;
  io_buf_free(&conn->in);
  io_buf_free(&conn->out);
  io_pkt_init(&conn->in, io_in_bufsize, s, 0);
  io_pkt_init(&conn->out, io_out_bufsize, s, 1);
  conn->flags = (conn->flags & IOF_RECONNECT) | IOF_CONNECTED;
  free_coldescs(conn);
  io_begin_command(conn);

  io_pkt *in = &conn->in;
  errno = 0;
  if (io_next_packet(in) != 0) return io_conn_lost(conn);
  if (io_pkt_first(in) == IO_PKT_ERR) {
    io_skip(in, 1);
    io_server_error(conn);
    io_conn_close(conn);
    return 1;
  }

  if (io_read_handshake(conn) != 0) return 1;

  // The client authentication packet.
  uint32_t cflags = CLIENT_LONG_FLAG | CLIENT_TRANSACTIONS;
  if (conn->protocol > 9) cflags |= CLIENT_LONG_PASSWORD;
  bool secure = (conn->server_caps & CLIENT_SECURE_CONNECTION) != 0;
  if (secure) cflags |= CLIENT_SECURE_CONNECTION;
  bool db_in_login = false, db_after = false;
  if (conn->database && *conn->database) {
    if (conn->server_caps & CLIENT_CONNECT_WITH_DB) {
      cflags |= CLIENT_CONNECT_WITH_DB;
      db_in_login = true;
    } else {
      db_after = true;
    }
  }
  cflags |= CLIENT_FOUND_ROWS;
  cflags &= ~CLIENT_COMPRESS;
  conn->proto41 = conn->version >= 4001000;
  conn->late41 = conn->version >= 4001001;
  if (conn->proto41) cflags |= CLIENT_PROTOCOL_41;
  if (conn->late41) cflags |= CLIENT_MULTI_RESULTS | CLIENT_SECURE_CONNECTION;

  io_pkt *out = &conn->out;
  if (conn->proto41) {
    io_put_int4(out, cflags);
    io_put_int4(out, 0);
    io_put_byte(out, conn->login_charset ? conn->login_charset : 8);
    for (int i = 0; i < 23; ++i) io_put_byte(out, 0);
  } else {
    io_put_int2(out, cflags & 0xFFFF);
    io_put_int3(out, 0);
  }
  io_put_str(out, conn->user, 129);
  if (!conn->password || !*conn->password) {
    io_put_byte(out, 0);
  } else if (secure) {
    unsigned char token[20];
    io_scramble_sha1(token, conn->scramble, conn->password);
    io_put_byte(out, 20);
    io_put_bytes(out, token, 20);
  } else {
    conn->scramble[8] = 0;
    put_old_answer(conn, conn->scramble);
  }
  if (db_in_login) io_put_str(out, conn->database, 64);
  if (send_login_packet(conn)) return 1;

  if (io_read_reply(conn, IO_REPLY_LOGIN, 0, IO_ERRORS_REPORT, IO_ROWS_TEXT) != 0) {
    io_conn_close(conn);
    return 1;
  }
  if (db_after) {
    conn->flags &= ~IOF_IDLE;
    if (io_send_command(conn, COM_INIT_DB, conn->database) != 0) return io_conn_lost(conn);
    if (io_read_result(conn) != 0) {
      io_conn_close(conn);
      return 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Commands

int io_begin_command(io_conn *conn) {
  io_pkt *out = &conn->out, *in = &conn->in;
  if (out->start) {
    out->end = out->start + out->capacity;
    out->cursor = out->start + 4;
  }
  out->fail_text = nullptr;
  out->fail_errno = 0;
  if (in->start) in->cursor = in->end = in->start;
  in->state = PKT_WANT_HEADER;
  in->remaining = 0;
  in->pushback = 0;
  in->fail_text = nullptr;
  in->fail_errno = 0;
  conn->sequence = 0;
  return 0;
}

int32_t *io_mark_work(io_conn *conn, int32_t *mark) {
  if (!conn) return nullptr;
  int32_t *before = conn->work_mark;
  conn->work_mark = mark;
  return before;
}

void io_statement_left(io_conn *conn) {
  if (conn->work_mark && !(conn->flags & IOF_RECONNECT)) *conn->work_mark = 1;
}

int io_send_command(io_conn *conn, int command, const void *argument) {
  io_begin_command(conn);
  io_pkt *out = &conn->out;
  if (!out->start) return -1;
  io_put_byte(out, static_cast<unsigned>(command));
  if (command == COM_STMT_CLOSE || command == COM_STMT_FETCH) {
    uint32_t id = argument ? *static_cast<const uint32_t *>(argument) : 0;
    io_put_int4(out, id);
  } else if (command == COM_QUERY || command == COM_STMT_PREPARE) {
    // The statement text is the rest of the packet: no terminating zero,
    // which the server would keep as part of the statement.
    if (argument) io_put_fixed(out, static_cast<const char *>(argument), 0);
  } else if (argument) {
    io_put_str(out, static_cast<const char *>(argument), 0);
  }
  if (io_pkt_send(out) != 0) return -1;
  if (command == COM_QUERY) io_statement_left(conn);
  return 0;
}

// Gets the connection ready for a new command: reconnects a closed one,
// finishes results the server still sends, refuses a busy one, and reports
// a session that the server ended while it was idle.
int io_ready_for_command(io_conn *conn) {
  if (io_unloading()) return unloading(conn);
  if (!(conn->flags & IOF_CONNECTED) && io_reconnect(conn) != 0) return 1;
  if ((conn->flags & IOF_MORE) && !(conn->flags & IOF_ROWS)) {
    if (io_drain_pending(conn) != 0) return 1;
  }
  if (!(conn->flags & IOF_IDLE)) return io_error(conn, 0, "invalid state");
  if (dropped_while_idle(conn)) return session_ended(conn);
  return 0;
}

int io_command(io_conn *conn, int command, const void *argument) {
  if (!conn) return io_error(nullptr, 0, "invalid handle");
  if (io_ready_for_command(conn) != 0) return 1;
  io_flush_closes(conn);
  io_clear_reply(conn);
  if (io_send_command(conn, command, argument) == 0) return 0;
  if (io_send_refused(conn)) return 1;
  if (!resend_allowed(conn) || (conn->flags & IOF_KEEP_SESSION)) return lost_not_resent(conn);
  if (io_reconnect(conn) != 0) return 1;
  io_clear_reply(conn);
  if (io_send_command(conn, command, argument) == 0) return 0;
  // The new session failed at once too: a lost connection, reported.
  return io_conn_lost(conn);
}

int io_set_query(io_conn *conn, const char *text) {
  if (conn) conn->query = text;
  return 0;
}

int io_send_query(io_conn *conn) {
  return io_command(conn, COM_QUERY, conn ? (conn->query ? conn->query : "") : nullptr);
}

int io_query(io_conn *conn) {
  int rc = io_send_query(conn);
  if (rc != 0) return rc;
  return io_read_result(conn);
}

int io_exec_sql(io_conn *conn, const char *text) {
  io_set_query(conn, text);
  return io_query(conn);
}

int io_exec_sql_pair(io_conn *conn, const char *first, const char *second, int *failed) {
  *failed = 1;
  io_set_query(conn, first);
  int rc = io_send_query(conn);
  if (rc != 0) return rc;
  // The second command starts its own sequence at 0, as every command does;
  // the input buffer holds nothing yet, so starting it loses no reply byte.
  const bool second_sent = io_send_command(conn, COM_QUERY, second) == 0;
  conn->sequence = 1;  // the first reply
  const int first_rc = io_read_result(conn);
  if (!second_sent || !(conn->flags & IOF_CONNECTED)) {
    if (first_rc != 0) return first_rc;
    // The second did not go out: the ordinary way, with its reconnect.
    *failed = 2;
    rc = io_exec_sql(conn, second);
    if (rc == 0) *failed = 0;
    return rc;
  }
  io_clear_reply(conn);
  conn->sequence = 1;  // the second reply
  const int second_rc = io_read_result(conn);
  if (first_rc != 0) return first_rc;
  if (second_rc != 0) {
    *failed = 2;
    return second_rc;
  }
  *failed = 0;
  return 0;
}

int io_read_result(io_conn *conn) {
  return io_read_reply(conn, IO_REPLY_COMMAND, 0, IO_ERRORS_REPORT, IO_ROWS_TEXT);
}

// Reads the prepare reply whose packet is current. Defined in io_stmt.cpp.
int io_read_prepare_reply(io_conn *conn);

int io_read_reply(io_conn *conn, IoReplyTo what, int command, IoErrorMode errors,
                  IoRowFormat rows) {
  if (!conn) return io_error(nullptr, 0, "invalid handle");
  if (!(conn->flags & IOF_CONNECTED)) return io_error(conn, 0, "connection is dead");
  if (conn->flags & IOF_IDLE) return 0;
  if ((command == COM_STMT_CLOSE || command == COM_STMT_RESET) && errors == IO_ERRORS_DROP) {
    conn->flags |= IOF_IDLE;
    return 0;
  }
  io_pkt *in = &conn->in;
  if (what != IO_REPLY_COMMAND) return read_login_reply(conn);
  errno = 0;
  if (io_next_packet(in) != 0) return io_conn_lost(conn);
  if (command == COM_STMT_PREPARE) return io_read_prepare_reply(conn);
  int first = io_pkt_first(in);
  if (command == COM_STMT_CLOSE || command == COM_STMT_RESET || command == COM_STMT_FETCH) {
    if (io_pkt_is_eof(in)) {
      read_eof_status(conn);
      conn->flags |= IOF_IDLE;
      return IO_NO_MORE;
    }
    if (first == IO_PKT_ERR) {
      io_skip(in, 1);
      return io_server_error(conn);
    }
    io_skip(in, 1);
    return 0;
  }
  if (first == IO_PKT_OK) {
    read_ok(conn);
    if (conn->server_status & SERVER_MORE_RESULTS_EXISTS) {
      conn->flags |= IOF_MORE;
      if (rows != IO_ROWS_TEXT) conn->flags |= IOF_BINARY;
    } else {
      conn->flags |= IOF_IDLE;
    }
    return 0;
  }
  if (first == IO_PKT_ERR) {
    io_skip(in, 1);
    if (errors != IO_ERRORS_DROP) return io_server_error(conn);
    conn->flags |= IOF_IDLE;
    return 0;
  }
  if (first == IO_PKT_LOCAL_INFILE) {
    // A request for a local file, which is never sent: answer with an
    // empty file so the server finishes the statement, and read its reply.
    io_pkt *out = &conn->out;
    out->cursor = out->start + 4;
    if (io_pkt_send(out) != 0) return io_conn_lost(conn);
    errno = 0;
    if (io_next_packet(in) != 0) return io_conn_lost(conn);
    int f = io_pkt_first(in);
    if (f == IO_PKT_OK) {
      read_ok(conn);
      conn->flags |= IOF_IDLE;
    } else if (f == IO_PKT_ERR) {
      io_skip(in, 1);
      io_server_error(conn);
    } else {
      in->fail_text = "unexpected reply after a file request";
      return io_conn_lost(conn);
    }
    return io_error(conn, 0, "file upload request ignored");
  }
  uint64_t n = io_get_lenc(in);
  if (n == IO_LENC_NONE || n == IO_LENC_NULL || n == IO_LENC_ERROR || n == 0) {
    in->fail_text = "malformed reply";
    in->fail_errno = 0;
    return io_conn_lost(conn);
  }
  int rc = io_read_coldefs(conn, n, rows);
  if (rc != 0) return rc;
  conn->flags |= IOF_ROWS;
  return 0;
}

int io_reconnect(io_conn *conn) {
  if (!conn) return 1;
  if (conn->flags & IOF_RECONNECT) return 1;
  if (conn->flags & IOF_KEEP_SESSION) return session_not_kept(conn);
  io_conn_close(conn);
  free_text(conn->server_version);
  io_buf_free(&conn->in);
  io_buf_free(&conn->out);
  conn->flags |= IOF_RECONNECT;
  int rc = io_open(conn);
  if (rc == 0 && conn->owner_handle != 0) {
    if (mys_conn_restore(conn->owner_handle) == 0) {
      // A session that is not set up as the agent connection expects
      // must not run the command: fail it, and try again next time.
      rc = 1;
      io_conn_close(conn);
    }
  }
  conn->flags &= ~IOF_RECONNECT;
  return rc;
}
