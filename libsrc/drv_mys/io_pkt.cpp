// Packet framing of the MySQL protocol: the input and output buffers of a
// connection, frame headers and sequence numbers, and the readers and
// writers of the protocol's integers and strings.
//
// Every reader checks what it takes against the unread bytes of the
// current packet: a short or malformed packet makes the read fail, it is
// never read past its end.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "drv_mys/myint.h"
#include "platform/winsock.h"
#include "util/utalloc.h"

// Keeps one growable buffer per direction and turns it into framed packets and back. Writers
// append at the cursor behind four reserved header bytes until io_pkt_send fills in the headers
// and rewinds. On input, io_next_packet or io_read_packet drops what is left of the current
// packet, and io_fill receives until the next one is whole; the readers then consume it through
// the cursor and the remaining count. Readers work only on a complete packet, so one of those two
// calls has to succeed first. Headers of both directions are numbered through the counter that the
// sequence pointer names.
uint64_t io_in_bufsize = 65535;
uint64_t io_out_bufsize = 65535;

namespace {

uint64_t used(const io_pkt *pkt) { return static_cast<uint64_t>(pkt->cursor - pkt->start); }

// Makes room for n more bytes in the output buffer.
void reserve(io_pkt *pkt, size_t n) {
  // In an output buffer end marks the end of the space; in an input buffer it marks the end of the
  // received bytes.
  uint64_t free_bytes = static_cast<uint64_t>(pkt->end - pkt->cursor);
  if (free_bytes >= n) return;
  // The cursor is saved as an offset because reallocating may move the block. The extra 1024 bytes
  // keep a run of small writes from reallocating each time.
  uint64_t u = used(pkt);
  uint64_t cap = u + n + 1024;
  pkt->start = static_cast<unsigned char *>(s_realloc(pkt->start, cap + 1));
  pkt->capacity = cap;
  pkt->cursor = pkt->start + u;
  pkt->end = pkt->start + cap;
}

bool packet_ready(const io_pkt *pkt) { return pkt->start && pkt->state == PKT_COMPLETE; }

// The count is 64 bits wide so that a length sent by the server is compared before it is narrowed;
// one too large for int64_t turns negative and is refused.
bool have(const io_pkt *pkt, int64_t n) {
  return packet_ready(pkt) && n >= 0 && pkt->remaining >= n;
}

// Does no checking: the caller must have established with have() that n bytes are unread.
void take(io_pkt *pkt, int32_t n) {
  pkt->cursor += n;
  pkt->remaining -= n;
}

// Stores only the pointer, so text must outlive the packet; the callers here pass literals, or
// null when errno alone tells the cause.
int fail(io_pkt *pkt, const char *text, int err) {
  pkt->fail_text = text;
  pkt->fail_errno = err;
  return -1;
}

// Drops the unread rest of a complete current packet.
void drop_current(io_pkt *pkt) {
  // A packet still arriving is left alone, so the next io_fill goes on with it instead of taking
  // its payload for a header.
  if (pkt->state == PKT_COMPLETE) {
    pkt->cursor = pkt->start + pkt->pkt_off + pkt->pkt_len;
    pkt->remaining = 0;
    pkt->state = PKT_WANT_HEADER;
  }
}

// Grows the input buffer to hold need bytes from its start, keeping the
// read positions.
void grow_input(io_pkt *pkt, uint64_t need) {
  if (need <= pkt->capacity) return;
  uint64_t cur = static_cast<uint64_t>(pkt->cursor - pkt->start);
  uint64_t fill = static_cast<uint64_t>(pkt->end - pkt->start);
  // The byte beyond capacity has room for the zero io_fill writes at end, even when the buffer is
  // full.
  pkt->start = static_cast<unsigned char *>(s_realloc(pkt->start, need + 1));
  pkt->capacity = need;
  pkt->cursor = pkt->start + cur;
  pkt->end = pkt->start + fill;
}

}  // namespace

void io_pkt_init(io_pkt *pkt, uint64_t size, int32_t socket, int is_output) {
  if (size < 1024) size = 1024;
  // Clearing stops before sequence, so the caller's counter pointer survives and has to be set
  // separately.
  std::memset(pkt, 0, offsetof(io_pkt, sequence));
  // Not zero-filled: bytes are read only where the socket or the writer
  // put them (zeroing two 64 KiB buffers was a third of a connect's work).
  unsigned char *block = static_cast<unsigned char *>(ut_malloc(size + 1));
  if (!block) block = static_cast<unsigned char *>(s_alloc(size + 1, 1));
  std::memset(block, 0, 4);
  block[size] = 0;
  pkt->start = block;
  pkt->capacity = size;
  pkt->socket = socket;
  pkt->state = PKT_WANT_HEADER;
  pkt->remaining = 0;
  pkt->pushback = 0;
  pkt->pkt_off = 0;
  pkt->pkt_len = 0;
  pkt->frame_len = 0;
  pkt->fail_text = nullptr;
  pkt->fail_errno = 0;
  pkt->any_sequence = 0;
  if (is_output) {
    pkt->end = pkt->start + size;
    // The first four bytes are left for the frame header, whose length is known only when the
    // packet is sent.
    pkt->cursor = pkt->start + 4;
  } else {
    pkt->end = pkt->cursor = pkt->start;
  }
}

// Accepts null and repeated calls. With start null, io_fill and io_pkt_send report "not connected"
// and the readers fail.
void io_buf_free(io_pkt *pkt) {
  if (!pkt) return;
  free(pkt->start);
  pkt->start = pkt->end = pkt->cursor = nullptr;
  pkt->capacity = 0;
  pkt->state = PKT_WANT_HEADER;
  pkt->remaining = 0;
  pkt->pushback = 0;
}

// ---------------------------------------------------------------------------
// Writing

int io_put_byte(io_pkt *pkt, unsigned v) {
  reserve(pkt, 1);
  *pkt->cursor++ = static_cast<unsigned char>(v);
  return 0;
}

int io_put_int2(io_pkt *pkt, unsigned v) {
  reserve(pkt, 2);
  pkt->cursor[0] = static_cast<unsigned char>(v);
  pkt->cursor[1] = static_cast<unsigned char>(v >> 8);
  pkt->cursor += 2;
  return 0;
}

int io_put_int3(io_pkt *pkt, uint32_t v) {
  reserve(pkt, 3);
  for (int i = 0; i < 3; ++i) pkt->cursor[i] = static_cast<unsigned char>(v >> (8 * i));
  pkt->cursor += 3;
  return 0;
}

int io_put_int4(io_pkt *pkt, uint32_t v) {
  reserve(pkt, 4);
  for (int i = 0; i < 4; ++i) pkt->cursor[i] = static_cast<unsigned char>(v >> (8 * i));
  pkt->cursor += 4;
  return 0;
}

int io_put_bytes(io_pkt *pkt, const void *bytes, size_t n) {
  // Also keeps a null pointer away from memcpy: io_put_str and io_put_fixed pass null text with a
  // length of 0.
  if (n == 0) return 0;
  reserve(pkt, n);
  std::memcpy(pkt->cursor, bytes, n);
  pkt->cursor += n;
  return 0;
}

int io_put_str(io_pkt *pkt, const char *text, size_t max) {
  size_t n = text ? std::strlen(text) : 0;
  // Here max counts the terminator: with max 5, "abcdef" goes out as "abcd" and a zero byte. A max
  // of 0 means no limit.
  if (max != 0 && n >= max) n = max - 1;
  io_put_bytes(pkt, text, n);
  return io_put_byte(pkt, 0);
}

int io_put_fixed(io_pkt *pkt, const char *text, size_t max) {
  size_t n = text ? std::strlen(text) : 0;
  // No terminator is written, so all max bytes may be text.
  if (max != 0 && n > max) n = max;
  return io_put_bytes(pkt, text, n);
}

// Picks the shortest form: 250 is one byte, while 300 is the two-byte marker followed by 2C 01.
// Values just above IO_LENC_1BYTE_MAX need a marker because those first bytes have meanings of
// their own.
int io_put_lenc(io_pkt *pkt, uint64_t n) {
  if (n <= IO_LENC_1BYTE_MAX) return io_put_byte(pkt, static_cast<unsigned>(n));
  if (n <= 0xFFFF) {
    io_put_byte(pkt, IO_LENC_2BYTES);
    return io_put_int2(pkt, static_cast<unsigned>(n));
  }
  if (n <= 0xFFFFFF) {
    io_put_byte(pkt, IO_LENC_3BYTES);
    return io_put_int3(pkt, static_cast<uint32_t>(n));
  }
  io_put_byte(pkt, IO_LENC_8BYTES);
  io_put_int4(pkt, static_cast<uint32_t>(n));
  return io_put_int4(pkt, static_cast<uint32_t>(n >> 32));
}

uint64_t io_pkt_payload(const io_pkt *pkt) {
  return pkt->start ? static_cast<uint64_t>(pkt->cursor - pkt->start) - 4 : 0;
}

int io_pkt_send(io_pkt *pkt) {
  if (!pkt->start || pkt->socket < 0) return fail(pkt, "not connected", ENOTCONN);
  const uint64_t len = io_pkt_payload(pkt);
  // Rewound before sending, so the next packet starts afresh even if this send fails.
  pkt->cursor = pkt->start + 4;
  // The header has three length bytes: a longer payload goes in frames of
  // IO_MAX_FRAME bytes, each continued by the next, and ends with a shorter
  // frame (an empty one when the length is an exact multiple). Each frame's
  // header is written over the four bytes before its part of the payload,
  // which went out with the frame before.
  uint64_t off = 0;
  for (;;) {
    const uint64_t rest = len - off;
    const uint32_t n = rest >= IO_MAX_FRAME ? IO_MAX_FRAME : static_cast<uint32_t>(rest);
    unsigned char *p = pkt->start + off;
    p[0] = static_cast<unsigned char>(n);
    p[1] = static_cast<unsigned char>(n >> 8);
    p[2] = static_cast<unsigned char>(n >> 16);
    p[3] = *pkt->sequence;
    ++*pkt->sequence;
    // A send may accept only part of the frame; the loop advances by what was taken, and an
    // interrupted call is repeated with the same position.
    size_t left = static_cast<size_t>(n) + 4;
    while (left > 0) {
      long sent = ws_send(pkt->socket, p, left);
      if (sent < 0) {
        if (errno == EINTR) continue;
        return fail(pkt, nullptr, errno);
      }
      if (sent == 0) return fail(pkt, "send failed", EPIPE);
      p += sent;
      left -= static_cast<size_t>(sent);
    }
    off += n;
    // A full frame tells the receiver that another follows, so only a shorter one may end the
    // packet.
    if (n < IO_MAX_FRAME) return 0;
  }
}

// ---------------------------------------------------------------------------
// Reading

int io_fill(io_pkt *pkt, int32_t n) {
  // Returns 0 once the current packet is complete with at least n unread bytes. Each turn of the
  // loop parses what is buffered and receives more only if that is not enough, so packets that
  // arrived together are served without touching the socket.
  if (!pkt->start) return fail(pkt, "not connected", ENOTCONN);
  for (;;) {
    if (pkt->state == PKT_WANT_HEADER && pkt->end - pkt->cursor >= 4) {
      const unsigned char *h = pkt->cursor;
      uint32_t len = h[0] | (h[1] << 8) | (static_cast<uint32_t>(h[2]) << 16);
      uint8_t seq = h[3];
      // Adopts the sender's number, so the comparison below passes and counting goes on from
      // there.
      if (pkt->any_sequence) *pkt->sequence = seq;
      uint8_t expected = (*pkt->sequence)++;
      pkt->cursor += 4;
      if (seq != expected) return fail(pkt, "packets out of order", 0);
      pkt->pkt_off = static_cast<uint64_t>(pkt->cursor - pkt->start);
      pkt->pkt_len = len;
      pkt->frame_len = len;
      pkt->remaining = static_cast<int32_t>(len);
      pkt->state = PKT_PARTIAL;
    }
    if (pkt->state == PKT_PARTIAL) {
      uint64_t avail = static_cast<uint64_t>(pkt->end - pkt->start) - pkt->pkt_off;
      if (avail >= pkt->pkt_len) {
        // frame_len is the length of the last frame joined, pkt_len the total. A full frame
        // followed by one of 10 bytes gives pkt_len IO_MAX_FRAME + 10 and frame_len 10, which
        // completes the packet.
        if (pkt->frame_len != IO_MAX_FRAME) {
          *pkt->end = 0;
          pkt->state = PKT_COMPLETE;
        } else if (avail >= static_cast<uint64_t>(pkt->pkt_len) + 4) {
          // A frame of the maximum size goes on in the next frame: join
          // the next frame's payload to it, dropping its header.
          unsigned char *h = pkt->start + pkt->pkt_off + pkt->pkt_len;
          uint32_t len = h[0] | (h[1] << 8) | (static_cast<uint32_t>(h[2]) << 16);
          uint8_t seq = h[3];
          uint8_t expected = (*pkt->sequence)++;
          if (seq != expected) return fail(pkt, "packets out of order", 0);
          // Added in 64 bits so the sum cannot wrap, and checked before pkt_len changes.
          if (static_cast<uint64_t>(pkt->pkt_len) + len > IO_MAX_JOINED)
            return fail(pkt, "packet too large", EMSGSIZE);
          // Moves everything received after the header, which may include the start of later
          // packets.
          std::memmove(h, h + 4, static_cast<size_t>(pkt->end - (h + 4)));
          pkt->end -= 4;
          pkt->pkt_len += len;
          pkt->frame_len = len;
          pkt->remaining = static_cast<int32_t>(pkt->pkt_len);
          continue;
        }
      }
    }
    if (pkt->state == PKT_COMPLETE) {
      // Callers asking for one byte thereby refuse an empty packet.
      if (pkt->remaining < 0 || pkt->remaining < n) return fail(pkt, "malformed packet", 0);
      return 0;
    }
    // More bytes are needed: move the unread bytes to the buffer's start,
    // make room for the whole current packet, then receive.
    if (pkt->cursor > pkt->start) {
      uint64_t shift = static_cast<uint64_t>(pkt->cursor - pkt->start);
      size_t keep = static_cast<size_t>(pkt->end - pkt->cursor);
      std::memmove(pkt->start, pkt->cursor, keep);
      pkt->cursor = pkt->start;
      pkt->end = pkt->start + keep;
      // pkt_off is relative to the buffer's start and must follow the move; the cursor still
      // stands at the payload, so it becomes 0.
      if (pkt->state == PKT_PARTIAL) pkt->pkt_off -= shift;
    }
    if (pkt->state == PKT_PARTIAL) {
      uint64_t need = pkt->pkt_off + pkt->pkt_len + 5;
      // Room for the header of the continuing frame, without which the join above could never
      // happen.
      if (pkt->frame_len == IO_MAX_FRAME) need += 4;
      grow_input(pkt, need);
    }
    // Never zero here: either fewer than four bytes are buffered or the buffer was just grown past
    // the packet. A receive into no room would return 0 and pass for a closed connection.
    size_t room = static_cast<size_t>(pkt->start + pkt->capacity - pkt->end);
    long got;
    do {
      got = ws_recv(pkt->socket, pkt->end, room);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return fail(pkt, "server closed the connection", 0);
    if (got < 0) return fail(pkt, nullptr, errno);
    pkt->end += got;
  }
}

int io_next_packet(io_pkt *pkt) {
  // Hands out once more the packet io_read_packet fetched. The cursor is not rewound, so bytes
  // read in between stay consumed.
  if (pkt->pushback) {
    pkt->pushback = 0;
    return 0;
  }
  drop_current(pkt);
  return io_fill(pkt, 1);
}

int io_read_packet(io_pkt *pkt) {
  // Cleared first, so a second call in a row moves on to a new packet.
  pkt->pushback = 0;
  drop_current(pkt);
  if (io_fill(pkt, 1) != 0) return -1;
  pkt->pushback = 1;
  return 0;
}

int io_get_byte(io_pkt *pkt) {
  if (!have(pkt, 1)) return -1;
  int v = pkt->cursor[0];
  take(pkt, 1);
  return v;
}

int io_get_int2(io_pkt *pkt) {
  if (!have(pkt, 2)) return -1;
  // Sign-extends, so FF FF gives -1 just as a short packet does; io_get_uint2 returns its status
  // apart from the value.
  int v = static_cast<int16_t>(pkt->cursor[0] | (pkt->cursor[1] << 8));
  take(pkt, 2);
  return v;
}

int io_get_uint2(io_pkt *pkt, uint16_t *out) {
  if (!have(pkt, 2)) return -1;
  uint16_t v = static_cast<uint16_t>(pkt->cursor[0] | (pkt->cursor[1] << 8));
  take(pkt, 2);
  if (out) *out = v;
  return 0;
}

int32_t io_get_int3(io_pkt *pkt) {
  if (!have(pkt, 3)) return -1;
  const unsigned char *c = pkt->cursor;
  int32_t v = c[0] | (c[1] << 8) | (c[2] << 16);
  take(pkt, 3);
  return v;
}

// The 64-bit result holds every unsigned 32-bit value and still leaves -1 for failure.
int64_t io_get_int4(io_pkt *pkt) {
  if (!have(pkt, 4)) return -1;
  const unsigned char *c = pkt->cursor;
  uint32_t v = c[0] | (c[1] << 8) | (c[2] << 16) | (static_cast<uint32_t>(c[3]) << 24);
  take(pkt, 4);
  return v;
}

int io_get_int8(io_pkt *pkt, uint64_t *out) {
  if (!have(pkt, 8)) return -1;
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | pkt->cursor[i];
  take(pkt, 8);
  if (out) *out = v;
  return 0;
}

int io_skip(io_pkt *pkt, int32_t n) {
  if (!have(pkt, n)) return -1;
  take(pkt, n);
  return 0;
}

int io_get_cstr(io_pkt *pkt, char **out) {
  if (out) *out = nullptr;
  if (!packet_ready(pkt)) return -1;
  const void *z = std::memchr(pkt->cursor, 0, static_cast<size_t>(pkt->remaining));
  // Without a terminator inside the packet nothing is consumed.
  if (!z) return -1;
  int32_t len = static_cast<int32_t>(static_cast<const unsigned char *>(z) - pkt->cursor);
  if (out) {
    char *copy = static_cast<char *>(malloc(static_cast<size_t>(len) + 1));
    if (copy) {
      std::memcpy(copy, pkt->cursor, static_cast<size_t>(len) + 1);
      *out = copy;
    }
  }
  // The string is consumed even when the copy could not be allocated; *out is then null although
  // the length is returned.
  take(pkt, len + 1);
  return len;
}

int io_get_bytes(io_pkt *pkt, void *dst, int32_t n) {
  if (!have(pkt, n)) return -1;
  std::memcpy(dst, pkt->cursor, static_cast<size_t>(n));
  // dst needs n + 1 bytes, the last for this terminator.
  static_cast<unsigned char *>(dst)[n] = 0;
  take(pkt, n);
  return 0;
}

// Returns 0 with a value, 1 for the NULL or error marker, which is consumed, and -1 for a short
// packet, which consumes nothing.
int io_get_lenc_int(io_pkt *pkt, uint64_t *out) {
  *out = 0;
  if (!have(pkt, 1)) return -1;
  const unsigned char *c = pkt->cursor;
  const unsigned b = c[0];
  if (b <= IO_LENC_1BYTE_MAX) {
    take(pkt, 1);
    *out = b;
    return 0;
  }
  if (b == IO_LENC_NULL_BYTE || b == IO_LENC_ERR_BYTE) {
    take(pkt, 1);
    return 1;
  }
  const int32_t n = b == IO_LENC_2BYTES ? 2 : b == IO_LENC_3BYTES ? 3 : 8;
  if (!have(pkt, n + 1)) return -1;
  uint64_t v = 0;
  // The bytes are little-endian, so the highest is folded in first; c[0] is the marker and is left
  // out.
  for (int i = n; i >= 1; --i) v = (v << 8) | c[i];
  take(pkt, n + 1);
  *out = v;
  return 0;
}

uint64_t io_get_lenc(io_pkt *pkt) {
  // Peeked beforehand, since io_get_lenc_int consumes the byte and returns 1 for both markers.
  const unsigned char first = have(pkt, 1) ? pkt->cursor[0] : 0;
  uint64_t v = 0;
  const int rc = io_get_lenc_int(pkt, &v);
  if (rc < 0) return IO_LENC_NONE;
  if (rc > 0) return first == IO_LENC_NULL_BYTE ? IO_LENC_NULL : IO_LENC_ERROR;
  // Lengths this large never fit a packet; keep them clear of the markers.
  if (v == IO_LENC_NULL || v == IO_LENC_ERROR || v == IO_LENC_NONE) v = IO_LENC_ERROR - 1;
  return v;
}

int32_t io_get_lenc64(io_pkt *pkt) {
  uint64_t v = io_get_lenc(pkt);
  if (v == IO_LENC_NULL) return -1;
  if (v == IO_LENC_ERROR) return -2;
  if (v == IO_LENC_NONE) return -3;
  // Larger values are capped, which keeps the negative results for the markers and failure.
  return v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(v);
}

int io_get_lenbyte_int(io_pkt *pkt, uint32_t *out) {
  if (out) *out = 0;
  if (!have(pkt, 1)) return -1;
  unsigned n = pkt->cursor[0];
  if (n > 8 || !have(pkt, static_cast<int32_t>(n) + 1)) return -1;
  uint32_t v = 0;
  // Integers of up to 8 bytes are consumed whole but only the low four are kept: 03 10 27 00 gives
  // 10000, and a length of 0 gives 0.
  unsigned k = n < 4 ? n : 4;
  for (unsigned i = k; i >= 1; --i) v = (v << 8) | pkt->cursor[i];
  take(pkt, static_cast<int32_t>(n) + 1);
  if (out) *out = v;
  return 0;
}

int64_t io_skip_lenc_str(io_pkt *pkt) {
  int32_t before = pkt->remaining;
  unsigned char *pos = pkt->cursor;
  uint64_t len = io_get_lenc(pkt);
  if (len == IO_LENC_NULL) return 0;
  if (len == IO_LENC_ERROR || len == IO_LENC_NONE) return -1;
  if (!have(pkt, static_cast<int64_t>(len))) {
    // Puts the length prefix back, so a string running past the packet leaves the position as it
    // was.
    pkt->cursor = pos;
    pkt->remaining = before;
    return -1;
  }
  take(pkt, static_cast<int32_t>(len));
  return static_cast<int64_t>(len);
}

int64_t io_get_lenc_str(io_pkt *pkt, char **out) {
  *out = nullptr;
  int32_t before = pkt->remaining;
  unsigned char *pos = pkt->cursor;
  uint64_t len = io_get_lenc(pkt);
  // NULL and an empty string both return 0; only the empty one leaves an allocated "" in *out,
  // which the caller frees.
  if (len == IO_LENC_NULL) return 0;
  if (len == IO_LENC_ERROR || len == IO_LENC_NONE) return -1;
  if (!have(pkt, static_cast<int64_t>(len))) {
    pkt->cursor = pos;
    pkt->remaining = before;
    return -1;
  }
  char *copy = static_cast<char *>(malloc(static_cast<size_t>(len) + 1));
  if (copy) {
    std::memcpy(copy, pkt->cursor, static_cast<size_t>(len));
    copy[len] = 0;
    *out = copy;
  }
  take(pkt, static_cast<int32_t>(len));
  return static_cast<int64_t>(len);
}

uint32_t io_pkt_len(const io_pkt *pkt) { return packet_ready(pkt) ? pkt->pkt_len : 0; }

int io_pkt_first(const io_pkt *pkt) {
  if (!packet_ready(pkt) || pkt->pkt_len == 0) return -1;
  // Uses the packet's offset, not the cursor, so it gives the first byte however much has been
  // read.
  return pkt->start[pkt->pkt_off];
}

int io_pkt_is_eof(const io_pkt *pkt) {
  // The length matters because a row can also begin with this byte, as the prefix of an 8-byte
  // length; such a packet is longer than 5 bytes.
  return io_pkt_first(pkt) == IO_PKT_EOF && pkt->pkt_len <= 5;
}

int32_t io_pkt_left(const io_pkt *pkt) { return packet_ready(pkt) ? pkt->remaining : 0; }

// Points into the buffer itself, so it holds only until the next io_fill, which may move or
// reallocate the bytes.
const unsigned char *io_pkt_pos(const io_pkt *pkt) { return pkt->cursor; }
