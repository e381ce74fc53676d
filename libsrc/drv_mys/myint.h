// The MySQL protocol client: one TCP session to a MySQL 5.x server per
// io_conn. Packet framing, login with the 4.1 or the pre-4.1 password
// scramble, commands and their replies, column definitions, text and
// binary rows, prepared statements, draining and reconnection.
//
// Results of the operations: 0 success; 1 failure whose text went through
// the message callback; 2 end of rows or no result (where stated); -1 a
// packet could not be built or sent (no message).
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/coldesc.h"
#include "util/dataset.h"

struct ErrList;  // the agent's list of diagnostic messages

// ---------------------------------------------------------------------------
// Protocol constants

// Client and server capability bits.
enum : uint32_t {
  CLIENT_LONG_PASSWORD = 0x1,
  CLIENT_FOUND_ROWS = 0x2,
  CLIENT_LONG_FLAG = 0x4,
  CLIENT_CONNECT_WITH_DB = 0x8,
  CLIENT_COMPRESS = 0x20,
  CLIENT_LOCAL_FILES = 0x80,
  CLIENT_PROTOCOL_41 = 0x200,
  CLIENT_TRANSACTIONS = 0x2000,
  CLIENT_SECURE_CONNECTION = 0x8000,
  CLIENT_MULTI_STATEMENTS = 0x10000,
  CLIENT_MULTI_RESULTS = 0x20000,
};

// Server status bits of OK and end packets.
enum : uint16_t {
  SERVER_STATUS_IN_TRANS = 0x01,
  SERVER_STATUS_AUTOCOMMIT = 0x02,
  SERVER_MORE_RESULTS_EXISTS = 0x08,
  SERVER_STATUS_CURSOR_EXISTS = 0x40,
  SERVER_STATUS_LAST_ROW_SENT = 0x80,
  SERVER_STATUS_NO_BACKSLASH_ESCAPES = 0x200,
};

// Command bytes.
enum : uint8_t {
  COM_QUIT = 1,
  COM_INIT_DB = 2,
  COM_QUERY = 3,
  COM_STMT_PREPARE = 22,
  COM_STMT_EXECUTE = 23,
  COM_STMT_SEND_LONG_DATA = 24,
  COM_STMT_CLOSE = 25,
  COM_STMT_RESET = 26,
  COM_STMT_FETCH = 28,
};

// First bytes of reply packets.
enum : uint8_t {
  IO_PKT_OK = 0x00,            // OK packet; also the header of a binary row
  IO_PKT_LOCAL_INFILE = 0xFB,  // the server asks for a local file
  IO_PKT_EOF = 0xFE,           // end packet (short), or an authentication switch
  IO_PKT_ERR = 0xFF,           // error packet
};

// First bytes of length-encoded integers: values up to IO_LENC_1BYTE_MAX
// are the byte itself, the others announce a NULL or the integer's width.
enum : uint8_t {
  IO_LENC_1BYTE_MAX = 250,
  IO_LENC_NULL_BYTE = 0xFB,
  IO_LENC_2BYTES = 0xFC,
  IO_LENC_3BYTES = 0xFD,
  IO_LENC_8BYTES = 0xFE,
  IO_LENC_ERR_BYTE = 0xFF,  // an error packet's first byte, never a value
};

// Server error numbers the agent tells apart (server errors start at
// ER_ERROR_FIRST; lower numbers are system errors).
enum : uint32_t {
  ER_ERROR_FIRST = 1000,
  ER_ACCESS_DENIED_ERROR = 1045,
  ER_TABLE_EXISTS_ERROR = 1050,
  ER_BAD_FIELD_ERROR = 1054,
  ER_DUP_FIELDNAME = 1060,
  ER_DUP_KEYNAME = 1061,
  ER_PARSE_ERROR = 1064,
  ER_NO_SUCH_TABLE = 1146,
  ER_XAER_NOTA = 1397,
  ER_XAER_INVAL = 1398,
  ER_XAER_RMFAIL = 1399,
  ER_XAER_OUTSIDE = 1400,
  ER_XAER_RMERR = 1401,
  ER_XA_RBROLLBACK = 1402,
};

// MySQL column types.
enum : uint8_t {
  MYSQL_TYPE_DECIMAL = 0,
  MYSQL_TYPE_TINY = 1,
  MYSQL_TYPE_SHORT = 2,
  MYSQL_TYPE_LONG = 3,
  MYSQL_TYPE_FLOAT = 4,
  MYSQL_TYPE_DOUBLE = 5,
  MYSQL_TYPE_NULL = 6,
  MYSQL_TYPE_TIMESTAMP = 7,
  MYSQL_TYPE_LONGLONG = 8,
  MYSQL_TYPE_INT24 = 9,
  MYSQL_TYPE_DATE = 10,
  MYSQL_TYPE_TIME = 11,
  MYSQL_TYPE_DATETIME = 12,
  MYSQL_TYPE_YEAR = 13,
  MYSQL_TYPE_NEWDATE = 14,
  MYSQL_TYPE_VARCHAR = 15,
  MYSQL_TYPE_BIT = 16,
  MYSQL_TYPE_JSON = 245,
  MYSQL_TYPE_NEWDECIMAL = 246,
  MYSQL_TYPE_ENUM = 247,
  MYSQL_TYPE_SET = 248,
  MYSQL_TYPE_TINY_BLOB = 249,
  MYSQL_TYPE_MEDIUM_BLOB = 250,
  MYSQL_TYPE_LONG_BLOB = 251,
  MYSQL_TYPE_BLOB = 252,
  MYSQL_TYPE_VAR_STRING = 253,
  MYSQL_TYPE_STRING = 254,
  MYSQL_TYPE_GEOMETRY = 255,
};

// Column-definition flag bits.
enum : uint16_t {
  MYF_NOT_NULL = 0x01,
  MYF_UNSIGNED = 0x20,
  MYF_BINARY = 0x80,
  MYF_ENUM = 0x100,
  MYF_AUTO_INCREMENT = 0x200,
  MYF_SET = 0x800,
};

// io_conn state flags.
enum : uint32_t {
  IOF_CONNECTED = 0x01,     // socket connected
  IOF_COLDESCS = 0x02,      // column descriptions of the current reply held
  IOF_ROWS = 0x04,          // a row stream is open
  IOF_IDLE = 0x08,          // the reply is complete: a command may be sent
  IOF_RECONNECT = 0x10,     // io_reconnect is running
  IOF_MORE = 0x20,          // a result ended and the server announced another
  IOF_BINARY = 0x40,        // the current reply carries binary rows
  IOF_ROW_PENDING = 0x80,   // a binary row was read ahead by io_stmt_fetch
  IOF_STREAM_LOST = 0x100,  // the connection broke while looking ahead in a row stream
  // Commands run in the current session or not at all: one that finds the
  // session gone fails instead of opening a new one (XA statements, whose
  // branch belongs to the session).
  IOF_KEEP_SESSION = 0x200,
  IOF_OPENING = 0x400,  // io_open is reaching the server (look-up, socket, connect)
  // The next reply's column definitions are read for their count, types and
  // character set alone, without their names (a catalog query that reads
  // its columns by position).
  IOF_BRIEF_COLDEFS = 0x800,
};

// Largest payload of one frame; a frame of exactly this size is continued
// by the next one.
constexpr uint32_t IO_MAX_FRAME = 0xFFFFFF;
// Largest payload the reader joins from continued frames.
constexpr uint32_t IO_MAX_JOINED = 0x40000000;
// Largest number of column descriptions kept for one result.
constexpr int IO_MAX_COLDESCS = 4096;

// Results of the readers that can find nothing further: the row readers
// (io_fetch_row, io_stmt_fetch), io_has_result and io_end_of_rows. IO_FAILED
// has been reported through the message callback.
enum : int { IO_OK = 0, IO_FAILED = 1, IO_NO_MORE = 2 };

// Length-encoded integer markers as io_get_lenc reports them.
constexpr uint64_t IO_LENC_NULL = 0xFFFFFFFFu;
constexpr uint64_t IO_LENC_ERROR = 0xFFFFFFFEu;
constexpr uint64_t IO_LENC_NONE = ~0ull;

// ---------------------------------------------------------------------------
// Packet buffers and framing

// Where the reader of an input buffer stands in the current packet.
enum IoPktState : uint32_t {
  PKT_WANT_HEADER = 0,  // the next frame's header is wanted
  PKT_PARTIAL = 1,      // the payload has not all arrived
  PKT_COMPLETE = 2      // the packet is complete and current
};

struct io_pkt {
  unsigned char *start;   // buffer (capacity + 1 bytes), owned
  unsigned char *end;     // input: end of received bytes; output: limit
  unsigned char *cursor;  // input: next unread byte; output: next free byte
  uint64_t capacity;      // usable bytes of the buffer
  int32_t socket;         // -1 when none
  IoPktState state;       // input only
  uint8_t *sequence;      // the owning io_conn's sequence byte
  int32_t remaining;      // input: unread payload bytes of the current packet
  uint32_t pushback;      // input: current packet read ahead, to be delivered again
  // Input: offset of the current packet's payload from start and its
  // length (after joining continued frames).
  uint64_t pkt_off;
  uint32_t pkt_len;
  uint32_t frame_len;  // length of the last frame read into the current packet
  // The reason of the last failed read or send, for the report.
  const char *fail_text;
  int fail_errno;
  // Input: the next packet's sequence number is taken as it comes (a reply
  // to a command the server refused part way through).
  uint32_t any_sequence;
};

void io_pkt_init(io_pkt *pkt, uint64_t size, int32_t socket, int is_output);
void io_buf_free(io_pkt *pkt);

int io_put_byte(io_pkt *pkt, unsigned v);
int io_put_int2(io_pkt *pkt, unsigned v);
int io_put_int3(io_pkt *pkt, uint32_t v);
int io_put_int4(io_pkt *pkt, uint32_t v);
int io_put_bytes(io_pkt *pkt, const void *bytes, size_t n);
int io_put_str(io_pkt *pkt, const char *text, size_t max);
int io_put_fixed(io_pkt *pkt, const char *text, size_t max);
int io_put_lenc(io_pkt *pkt, uint64_t n);
// Payload bytes written so far.
uint64_t io_pkt_payload(const io_pkt *pkt);
int io_pkt_send(io_pkt *pkt);

int io_fill(io_pkt *pkt, int32_t n);
int io_next_packet(io_pkt *pkt);
int io_read_packet(io_pkt *pkt);

int io_get_byte(io_pkt *pkt);
int io_get_int2(io_pkt *pkt);
// 2 bytes, unsigned, into *out; 0, or -1 (nothing consumed) when fewer are left.
int io_get_uint2(io_pkt *pkt, uint16_t *out);
int32_t io_get_int3(io_pkt *pkt);
int64_t io_get_int4(io_pkt *pkt);
// 8 bytes into *out; 0, or -1 when fewer are left.
int io_get_int8(io_pkt *pkt, uint64_t *out);
int io_skip(io_pkt *pkt, int32_t n);
int io_get_cstr(io_pkt *pkt, char **out);
int io_get_bytes(io_pkt *pkt, void *dst, int32_t n);
uint64_t io_get_lenc(io_pkt *pkt);
// A length-encoded integer as it is, every value of 64 bits (the markers
// of io_get_lenc stand for none): 0, 1 for the NULL or error byte (taken),
// -1 when the packet ends first.
int io_get_lenc_int(io_pkt *pkt, uint64_t *out);
int32_t io_get_lenc64(io_pkt *pkt);
int io_get_lenbyte_int(io_pkt *pkt, uint32_t *out);
int64_t io_skip_lenc_str(io_pkt *pkt);
int64_t io_get_lenc_str(io_pkt *pkt, char **out);

// The current packet's payload length, its first byte (-1 when empty), and
// whether it is an end packet (first byte 0xFE, at most 5 bytes).
uint32_t io_pkt_len(const io_pkt *pkt);
int io_pkt_first(const io_pkt *pkt);
int io_pkt_is_eof(const io_pkt *pkt);
// Unread bytes of the current packet.
int32_t io_pkt_left(const io_pkt *pkt);
// Read position of the current packet, for decoders that parse in place.
const unsigned char *io_pkt_pos(const io_pkt *pkt);

// ---------------------------------------------------------------------------
// The protocol connection

struct io_conn {
  uint32_t owner_handle;      // agent connection handle; 0 none
  uint32_t cancel_reconnect;  // -D: cancel by reconnecting
  uint32_t flags;             // IOF_*
  io_pkt in;
  io_pkt out;
  int16_t ncols;  // held column descriptions
  ColDesc *coldescs;
  void *owner;  // record whose first member is an ErrList
  uint32_t heap_owned;
  const char *query;  // text of the next io_send_query (not owned)
  uint8_t sequence;
  char *host;
  char *user;
  char *password;
  char *database;
  uint16_t port;
  uint8_t protocol;
  uint16_t server_caps;
  uint32_t thread_id;
  uint16_t server_status;
  char *server_version;
  uint32_t server_charset;
  int32_t version;  // major * 1000000 + minor * 1000 + patch
  unsigned char scramble[21];
  uint32_t last_error;
  uint64_t insert_id;  // the last OK packet's: the value of the AUTO_INCREMENT column
  int32_t affected_rows;
  uint32_t stmt_id;
  uint32_t unicode;
  uint32_t proto41;
  uint32_t late41;
  // Columns announced by the current result header (all of them, also
  // those beyond the kept descriptions).
  int32_t reply_cols;
  // The column-definition flags of the kept descriptions (the UNSIGNED
  // flag decides how a binary BIGINT value is written).
  uint16_t *field_flags;
  // Character set announced in the login packet, which is the one the
  // server reads the user and database names in; 0 is latin1 (8). Kept
  // when the record is reset for a new connect.
  uint8_t login_charset;
  // Collation number of the text columns of the last result read (the
  // session's character set for results); 0 until one was read.
  uint16_t results_charset;
  // Prepared statements to close once the connection is idle (their close
  // could not be sent while a row stream was pending): ids, how many, room.
  uint32_t *close_ids;
  uint32_t close_count;
  uint32_t close_room;
  // Set while a statement of the application's runs (io_mark_work): the
  // mark a statement that left for the server sets (a transaction's
  // "work sent" flag); null otherwise.
  int32_t *work_mark;
};

// Process-wide message callback.
typedef int (*io_msg_callback)(io_conn *conn, int level, int code, int syserr, const char *text,
                               const char *text2);
int io_set_msg_callback(io_msg_callback cb);
int io_default_msg(io_conn *conn, int level, int code, int syserr, const char *text,
                   const char *text2);

// Default sizes of new input and output buffers (65535 each).
extern uint64_t io_in_bufsize;
extern uint64_t io_out_bufsize;

io_conn *io_conn_new(io_conn *conn);
void io_conn_free(io_conn *conn);
int io_conn_close(io_conn *conn);
// Ends the session the protocol's way: COM_QUIT on a connected, idle
// connection, then the socket is closed (the server then counts no aborted
// client). Nothing is read; a failed send only closes. Returns 0.
int io_quit(io_conn *conn);
// As the library unloads (at process exit, with handles the application
// left open): from then on no session is opened and no command is sent but
// the quit; a result still arriving is left unread and its socket closed.
// The server ends a session's transaction and statements with the session.
void io_set_unloading();
int io_unloading();
void io_set_owner(io_conn *conn, void *owner);
void *io_get_owner(io_conn *conn);
// Whether the failure being reported is a server that could not be reached
// while the connection is first made (not a reconnection): 1 or 0.
int io_first_connect_failed(const io_conn *conn);
void io_set_handle(io_conn *conn, uint32_t handle);
void io_set_cancel_reconnect(io_conn *conn, uint32_t flag);
void io_set_login_charset(io_conn *conn, uint8_t charset);
int io_connect(io_conn *conn, const char *host, uint16_t port, const char *database,
               const char *user, const char *password);
int io_open(io_conn *conn);
// Reads the handshake packet that is current: 0, or 1 when it is malformed
// (reported as a lost connection).
int io_read_handshake(io_conn *conn);
int32_t io_parse_version(const char *text);
void io_scramble_sha1(unsigned char *out, const unsigned char *scramble, const char *password);
void io_scramble_old(char *out, const char *message, const char *password, int protocol_9);

// Messages.
int io_error(io_conn *conn, int code, const char *text);
int io_oserror(io_conn *conn, const char *text);
int io_server_error(io_conn *conn);
int io_conn_lost(io_conn *conn);
// After a send that failed because the server closed the connection: reads
// the error the server sent before it closed (a packet larger than its
// max_allowed_packet), reports it and closes; 1. 0 when there is none.
int io_send_refused(io_conn *conn);

// Commands and replies.
int io_begin_command(io_conn *conn);
int io_send_command(io_conn *conn, int command, const void *argument);
// While `mark` is set, every statement (COM_QUERY, COM_STMT_EXECUTE) that
// leaves for the server sets *mark to 1: the one place that tells what
// reached the server, so that a statement refused before anything was sent
// (the session found ended while idle, a value that cannot be sent) marks
// nothing. The statements of a reconnection's set-up never mark. Returns
// the mark set before, to be put back.
int32_t *io_mark_work(io_conn *conn, int32_t *mark);
// A statement left for the server: sets the mark io_mark_work gave.
void io_statement_left(io_conn *conn);
int io_command(io_conn *conn, int command, const void *argument);
int io_set_query(io_conn *conn, const char *text);
int io_send_query(io_conn *conn);
int io_query(io_conn *conn);
int io_exec_sql(io_conn *conn, const char *text);
// Two small statements of the agent's own in one round trip: both are sent,
// then their replies are read in order (each is one packet). 0 when both
// succeeded; otherwise non-zero with *failed 1 or 2, the first that failed
// (the other's reply is still read, so the stream stays in step).
int io_exec_sql_pair(io_conn *conn, const char *first, const char *second, int *failed);
// What io_read_reply reads: the reply to a command, or the server's last
// answer to the login (after an authentication switch), whether a server
// error is reported or only ends the reply, and which rows a result of the
// reply carries.
enum IoReplyTo : int { IO_REPLY_COMMAND = 0, IO_REPLY_LOGIN = 1 };
enum IoErrorMode : int { IO_ERRORS_DROP = 0, IO_ERRORS_REPORT = 1 };
enum IoRowFormat : int { IO_ROWS_TEXT = 0, IO_ROWS_BINARY = 1 };
int io_read_reply(io_conn *conn, IoReplyTo what, int command, IoErrorMode errors, IoRowFormat rows);
int io_read_result(io_conn *conn);
int io_reconnect(io_conn *conn);
// Reads the column definitions of a result announcing n columns (the end
// packet of the definitions stays current).
int io_read_coldefs(io_conn *conn, uint64_t n, int binary_rows);
// Gets the connection ready for a new command (reconnects a closed one,
// finishes pending results, refuses a busy one): 0 or 1.
int io_ready_for_command(io_conn *conn);
// Clears what the previous reply left (counts, descriptions, stream flags).
void io_clear_reply(io_conn *conn);

// Column definitions.
// The most bytes one character takes in the character set of a collation
// number (1 for single-byte and unknown ones).
int io_charset_maxlen(int charset);
// The type map of a column definition: cell type for text or binary rows,
// SQL type, size, decimal digits, display size, ColDesc flags and the bytes
// of the longest value as delivered (0 where the SQL type tells it);
// charset -1 stands for a definition without one.
int io_map_fieldtype(int type, uint32_t length, int decimals, uint32_t flags, uint32_t *ds_type,
                     int32_t *sql_type, uint32_t *precision, int16_t *scale, uint32_t *display,
                     uint32_t *cflags, int unicode, int32_t version, int charset, int binary_rows,
                     uint32_t *octets = nullptr);
int io_read_field(io_conn *conn, ColDesc *desc, int binary_rows);
// As io_read_field, also giving the definition's flag bits.
int io_read_field_flags(io_conn *conn, ColDesc *desc, int binary_rows, uint16_t *flags);
int io_get_coldescs(io_conn *conn, int16_t *count, ColDesc **descs);

// Text rows.
int io_fetch_row(io_conn *conn, Dataset *ds, int32_t row);
// Reads the next text row without decoding it: each of the first count
// values as a pointer into the row's packet (null for NULL) and its length,
// valid until the connection reads again. 0, IO_NO_MORE at the end of the
// rows, or the failure's code as io_fetch_row.
int io_fetch_row_texts(io_conn *conn, const char **values, uint32_t *lengths, int count);
// Parses a DATE, TIME or DATETIME text into a cell of the type (a DS_TIME
// cell takes a whole DsTime: sign, hours beyond 24, fraction).
int io_parse_datetime(const char *text, uint32_t len, void *cell, int16_t *ind, uint32_t ds_type,
                      int native_type);
int io_parse_timestamp(const char *text, uint32_t len, void *cell, int16_t *ind);
int io_hex_digit(int c);

// Prepared statements and binary rows.
int io_stmt_prepare(io_conn *conn, const char *sql);
// sql_types: the parameters' SQL types (ntypes of them), or null; an exact
// numeric type makes a number in text a DECIMAL value.
int io_stmt_execute(io_conn *conn, uint32_t stmt_id, Dataset *params, int32_t row, int *cursor,
                    ErrList *errors, const int32_t *sql_types = nullptr, int ntypes = 0);
int io_stmt_fetch(io_conn *conn, int32_t rows, uint32_t stmt_id, Dataset *ds, ColDesc *descs,
                  int cursor_mode, uint16_t *status);
int io_stmt_close(io_conn *conn, uint32_t stmt_id);
// Closes a prepared statement now when the connection is idle, else as soon
// as it is: before the next command goes out, or at io_flush_closes. Ids of
// a session that has ended are dropped. 0, or -1 when out of memory.
int io_stmt_close_later(io_conn *conn, uint32_t stmt_id);
// Sends the queued closes when the connection is idle (none has a reply).
void io_flush_closes(io_conn *conn);

// Draining, cancelling and probing.
int io_has_result(io_conn *conn);
int io_more_rows(io_conn *conn);
int io_skip_result(io_conn *conn);
int io_cancel_result(io_conn *conn);

// ---------------------------------------------------------------------------
// Services of the agent that the protocol client calls.

// Brings a reconnected session back to the agent connection's state:
// 1 done, 0 unknown handle.
int mys_conn_restore(uint32_t handle);
// The agent connection's autocommit flag; 0 for an unknown handle.
int mys_conn_autocommit(uint32_t handle);
// Files a text with the SQLSTATE of the agent's error-table row.
void err_list_add_text(ErrList *list, const char *text, int index);
// ANSI code-page text to a malloc'ed UTF-8 copy; null on failure.
char *mys_ansi_to_utf8(const char *text, int length);
