// The protocol client's lowest layer and pure functions: framing over a
// socket pair, length-encoded integers at every size boundary, the two
// password scrambles, the version parser, the type map and the text-row
// date parsers.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "drv_mys/myint.h"
#include "platform/winsock.h"
#include "platform/wintypes.h"

namespace {

// An input and an output packet on the two ends of a socket pair.
struct Pipe {
  // End 0 belongs to the reader `in`, end 1 to the writer `out` and to the raw bytes of write().
  // An sv[1] of -1 means that close_peer() has already closed it.
  SOCKET sv[2];
  // The packets hold pointers to these counters, so a test can preset a number before any traffic.
  // Two counters are needed because sending and receiving on one Pipe must not disturb each other.
  // The pointers lead into this object, so a Pipe must stay where it was built and not be copied.
  uint8_t seq_in = 0, seq_out = 0;
  io_pkt in{}, out{};
  Pipe() {
    // A constructor can't use the ASSERT_ macros, which return from the function, so this failure
    // is only recorded.
    EXPECT_EQ(ws_socketpair(sv), 0);
    in.sequence = &seq_in;
    out.sequence = &seq_out;
    io_pkt_init(&in, 1024, sv[0], 0);
    io_pkt_init(&out, 1024, sv[1], 1);
  }
  // close_peer() may have closed sv[1] before; a second close could hit a descriptor that has been
  // given out again since.
  ~Pipe() {
    io_buf_free(&in);
    io_buf_free(&out);
    closesocket(sv[0]);
    if (sv[1] >= 0) closesocket(sv[1]);
  }
  // Sends raw bytes past `out`, so a test can put malformed or cut frames on the wire. The ASSERT_
  // leaves only this helper, not the calling test. All the bytes must go in one call, so frames
  // too large for the socket buffers need a reader running at the same time.
  void write(const std::string &bytes) {
    ASSERT_EQ(ws_send(sv[1], bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  }
  void close_peer() {
    closesocket(sv[1]);
    sv[1] = -1;
  }
};

// Builds one wire frame by hand, independent of the sending code under test: three length bytes,
// lowest first, then the sequence number, then the payload. frame(1, "de") gives 02 00 00 01 'd'
// 'e'. Only 24 bits of the length are written, so a longer payload would carry a wrong length.
std::string frame(uint8_t seq, const std::string &payload) {
  uint32_t n = static_cast<uint32_t>(payload.size());
  std::string f;
  f.push_back(static_cast<char>(n & 0xFF));
  f.push_back(static_cast<char>((n >> 8) & 0xFF));
  f.push_back(static_cast<char>((n >> 16) & 0xFF));
  f.push_back(static_cast<char>(seq));
  return f + payload;
}

// Takes ints so that values above 127, such as 0xFB, can stand in a braced list without a
// narrowing error. Zero bytes are kept, which a plain string literal would end at.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

}  // namespace

TEST(ProtoFrame, PacketsArriveInOrderAndShareTheSequence) {
  Pipe p;
  // Both frames go in one write, so the reader must find the packet border from the length and not
  // from how the bytes arrive.
  p.write(frame(0, "abc") + frame(1, "de"));
  ASSERT_EQ(io_next_packet(&p.in), 0);
  EXPECT_EQ(io_pkt_len(&p.in), 3u);
  EXPECT_EQ(io_get_byte(&p.in), 'a');
  ASSERT_EQ(io_next_packet(&p.in), 0);  // drops "bc"
  EXPECT_EQ(io_get_byte(&p.in), 'd');
  // One step for each accepted frame: 0 before the first, 2 after the second.
  EXPECT_EQ(p.seq_in, 2);
}

TEST(ProtoFrame, WrongSequenceNumberFailsTheRead) {
  Pipe p;
  // The counter starts at 0, so number 5 is refused although the frame's length and payload agree.
  p.write(frame(5, "x") + frame(1, "y"));
  EXPECT_EQ(io_next_packet(&p.in), -1);
  EXPECT_STREQ(p.in.fail_text, "packets out of order");
}

// A complete header with the right number still fails when it announces no bytes. An empty frame
// has a use only after a full one, as the end of a continued payload.
TEST(ProtoFrame, EmptyPayloadCannotBeDeliveredAsAPacket) {
  Pipe p;
  p.write(frame(0, ""));
  EXPECT_EQ(io_next_packet(&p.in), -1);
}

TEST(ProtoFrame, PeerCloseAndTruncatedFrameFail) {
  {
    Pipe p;
    // The literal is split because a hex escape takes in every hex digit that follows, and "abc"
    // are hex digits. The explicit length 7 (4 header bytes and 3 of payload) keeps the zero
    // bytes.
    p.write(
        std::string("\x0a\x00\x00\x00"
                    "abc",
                    7));  // announces 10 bytes, sends 3
    // Without the close the reader would go on waiting for the seven bytes still due.
    p.close_peer();
    EXPECT_EQ(io_next_packet(&p.in), -1);
    EXPECT_STREQ(p.in.fail_text, "server closed the connection");
  }
  {
    Pipe p;
    p.write(std::string("\x0a\x00", 2));  // half a header
    p.close_peer();
    EXPECT_EQ(io_next_packet(&p.in), -1);
  }
}

TEST(ProtoFrame, LargePacketGrowsTheInputBuffer) {
  Pipe p;
  std::string big(5000, 'q');
  p.write(frame(0, big));
  ASSERT_EQ(io_next_packet(&p.in), 0);
  // The fixture asks for 1024 bytes, so the buffer has to grow during the read to hold the 5000 of
  // payload and a few more.
  EXPECT_GE(p.in.capacity, 5005u);
  EXPECT_EQ(io_pkt_left(&p.in), 5000);
}

TEST(ProtoFrame, ReadAheadDeliversTheSamePacketOnce) {
  Pipe p;
  p.write(frame(0, "one") + frame(1, "two"));
  // Reading ahead lets a caller look at the first byte before taking the packet. The next
  // io_next_packet must then hand out this same packet; only the call after it moves on to "two".
  ASSERT_EQ(io_read_packet(&p.in), 0);
  EXPECT_EQ(io_pkt_first(&p.in), 'o');
  ASSERT_EQ(io_next_packet(&p.in), 0);
  EXPECT_EQ(io_get_byte(&p.in), 'o');
  ASSERT_EQ(io_next_packet(&p.in), 0);
  EXPECT_EQ(io_get_byte(&p.in), 't');
}

TEST(ProtoFrame, MaximumFrameIsJoinedWithItsContinuation) {
  Pipe p;
  std::string first(IO_MAX_FRAME, 'a');
  std::string rest = "tail";
  // A frame of this size doesn't fit the socket buffers, so the write blocks until the reader
  // drains it. On one thread the test would hang.
  std::thread writer([&] { p.write(frame(0, first) + frame(1, rest) + frame(2, "next")); });
  ASSERT_EQ(io_next_packet(&p.in), 0);
  writer.join();
  // The lengths of both frames without the second header. The continuation is shorter than a full
  // frame, which ends the packet, so frame 2 stays separate.
  EXPECT_EQ(io_pkt_len(&p.in), IO_MAX_FRAME + 4u);
  ASSERT_EQ(io_skip(&p.in, static_cast<int32_t>(IO_MAX_FRAME)), 0);
  // Four bytes are asked for; the fifth place is for the terminator that EXPECT_STREQ below needs
  // after them.
  char buf[5];
  ASSERT_EQ(io_get_bytes(&p.in, buf, 4), 0);
  EXPECT_STREQ(buf, "tail");
  ASSERT_EQ(io_next_packet(&p.in), 0);
  EXPECT_EQ(io_get_byte(&p.in), 'n');
}

TEST(ProtoFrame, SendWritesHeaderAndSequence) {
  Pipe p;
  io_put_byte(&p.out, 3);
  // A maximum of 0 means no cut. The payload is 1 byte, 8 characters and the terminator, 10 in
  // all, and the 4 header bytes make 14 on the wire.
  io_put_str(&p.out, "select 1", 0);
  ASSERT_EQ(io_pkt_send(&p.out), 0);
  char buf[64];
  long n = ws_recv(p.sv[0], buf, sizeof buf);
  ASSERT_EQ(n, 4 + 10);
  EXPECT_EQ(std::string(buf, 4), bytes({10, 0, 0, 0}));
  // The explicit length 10 brings the closing zero byte into the comparison.
  EXPECT_EQ(std::string(buf + 4, 10), std::string("\x03select 1\0", 10));
  EXPECT_EQ(p.seq_out, 1);
  EXPECT_EQ(io_pkt_payload(&p.out), 0u);  // the buffer is ready for the next packet
}

// A payload of the maximum frame size or more goes in continued frames: full
// frames, then a shorter one, which is empty for an exact multiple (else the
// peer waits for more). The reader joins them back into one packet.
TEST(ProtoFrame, LongPayloadsGoInContinuedFrames) {
  // One below, exactly at and 5 above the limit: by len / IO_MAX_FRAME + 1 these take 1, 2 and 2
  // frames. The last frame holds IO_MAX_FRAME - 1, 0 and 5 bytes.
  for (uint32_t len : {IO_MAX_FRAME - 1, IO_MAX_FRAME, IO_MAX_FRAME + 5}) {
    SCOPED_TRACE(len);
    std::string payload(len, '\0');
    // i * 7 alone repeats every 256 bytes; adding i / 251 shifts the pattern along the way, so
    // that a lost or displaced stretch shows in the comparison.
    for (uint32_t i = 0; i < len; ++i) payload[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    Pipe p;
    // Starting at 5 shows that the frames continue from the shared counter and don't begin again
    // at 0.
    p.seq_out = 5;
    io_put_bytes(&p.out, payload.data(), payload.size());
    int sent = -1;
    // The send blocks until this thread has read most of the data. `sent` is looked at only after
    // the join, so the two threads don't race for it.
    std::thread sender([&] { sent = io_pkt_send(&p.out); });
    const uint32_t frames = len / IO_MAX_FRAME + 1;
    // Each frame adds a header of 4 bytes. The loop below reads exactly this many, since one
    // receive may return any part of them.
    std::string wire(len + 4u * frames, '\0');
    size_t got = 0;
    while (got < wire.size()) {
      long n = ws_recv(p.sv[0], &wire[got], wire.size() - got);
      ASSERT_GT(n, 0);
      got += static_cast<size_t>(n);
    }
    sender.join();
    ASSERT_EQ(sent, 0);
    EXPECT_EQ(ws_readable_now(p.sv[0]), 0);  // nothing beyond the frames
    EXPECT_EQ(p.seq_out, 5 + frames);
    std::string joined;
    size_t pos = 0;
    for (uint32_t f = 0; f < frames; ++f) {
      const unsigned char *h = reinterpret_cast<const unsigned char *>(&wire[pos]);
      const uint32_t n = h[0] | (h[1] << 8) | (static_cast<uint32_t>(h[2]) << 16);
      // Every frame but the last is full; the last holds the remainder, which is 0 for an exact
      // multiple.
      EXPECT_EQ(n, f + 1 < frames ? IO_MAX_FRAME : len % IO_MAX_FRAME) << "frame " << f;
      EXPECT_EQ(h[3], 5 + f) << "frame " << f;
      joined.append(wire, pos + 4, n);
      pos += 4 + n;
    }
    EXPECT_EQ(pos, wire.size());
    // EXPECT_TRUE and not EXPECT_EQ, so a mismatch doesn't print megabytes of payload.
    EXPECT_TRUE(joined == payload);

    // The reader gets the same payload as one packet, and the next packet
    // after it.
    Pipe q;
    // The recorded bytes begin with number 5, so the reader has to expect 5 or it would refuse the
    // first frame.
    q.seq_in = 5;
    // The extra frame takes the number after the last one, 6 or 7. It shows that the reader ended
    // the joined packet at the right place.
    std::thread writer([&] { q.write(wire + frame(uint8_t(5 + frames), "next")); });
    ASSERT_EQ(io_next_packet(&q.in), 0);
    EXPECT_EQ(io_pkt_len(&q.in), len);
    // One comparison over the whole length proves that the payload lies in one piece, with no
    // header left between the parts.
    EXPECT_EQ(std::memcmp(io_pkt_pos(&q.in), payload.data(), len), 0);
    ASSERT_EQ(io_next_packet(&q.in), 0);
    writer.join();
    EXPECT_EQ(io_get_byte(&q.in), 'n');
  }
}

TEST(ProtoFrame, PutLencSizes) {
  // The last and first value of each form. Up to 250 the byte is the number itself; 251 (0xFB) and
  // above are taken by markers, so 251 needs a marker and 2 bytes. 65536 takes a marker and 3
  // bytes, 16777216 a marker and 8.
  struct Case {
    uint64_t n;
    size_t size;
  } cases[] = {{0, 1},     {250, 1},      {251, 3},      {65535, 3},
               {65536, 4}, {16777215, 4}, {16777216, 9}, {0x100000000ull, 9}};
  for (const Case &c : cases) {
    Pipe p;
    io_put_lenc(&p.out, c.n);
    // Has to be checked before the send, which empties the output buffer.
    EXPECT_EQ(io_pkt_payload(&p.out), c.size) << c.n;
    // Read it back through the wire.
    ASSERT_EQ(io_pkt_send(&p.out), 0);
    // Both counters start at 0, so `in` accepts what `out` has just sent.
    ASSERT_EQ(io_next_packet(&p.in), 0);
    EXPECT_EQ(io_get_lenc(&p.in), c.n) << c.n;
    EXPECT_EQ(io_pkt_left(&p.in), 0);
  }
}

TEST(ProtoFrame, LencReadersMarkersAndTruncation) {
  // The integer bytes come lowest first: FC 34 12 is 0x1234 and takes 3 bytes with its marker. The
  // NULL and error markers take only their own byte and leave what follows for the next getter.
  struct Case {
    std::string payload;
    uint64_t value;
    int32_t consumed;
  } cases[] = {
      {bytes({0xFB}), IO_LENC_NULL, 1},
      {bytes({0xFF, 1, 2}), IO_LENC_ERROR, 1},
      {bytes({0xFC, 0x34, 0x12}), 0x1234, 3},
      {bytes({0xFD, 1, 2, 3}), 0x030201, 4},
      {bytes({0xFE, 1, 0, 0, 0, 0, 0, 0, 0}), 1, 9},
      // Truncated forms consume nothing.
      {bytes({0xFC, 1}), IO_LENC_NONE, 0},
      {bytes({0xFD, 1, 2}), IO_LENC_NONE, 0},
      {bytes({0xFE, 1, 2, 3}), IO_LENC_NONE, 0},
  };
  for (const Case &c : cases) {
    Pipe p;
    p.write(frame(0, c.payload));
    ASSERT_EQ(io_next_packet(&p.in), 0);
    int32_t before = io_pkt_left(&p.in);
    EXPECT_EQ(io_get_lenc(&p.in), c.value);
    EXPECT_EQ(before - io_pkt_left(&p.in), c.consumed);
  }
  Pipe p;
  p.write(frame(0, bytes({0xFB, 0xFF, 5, 'a', 'b'})));
  ASSERT_EQ(io_next_packet(&p.in), 0);
  // The signed reader turns the markers into negative results: -1 for NULL, -2 for an error.
  EXPECT_EQ(io_get_lenc64(&p.in), -1);
  EXPECT_EQ(io_get_lenc64(&p.in), -2);
  char *s = nullptr;
  EXPECT_EQ(io_get_lenc_str(&p.in, &s), -1);  // announces 5, holds 2
  EXPECT_EQ(s, nullptr);
  // The failed string read gives back its length byte too: the 5, 'a' and 'b' are all still there.
  EXPECT_EQ(io_pkt_left(&p.in), 3);
}

// The exact reader of a length-encoded integer (the insert id of an OK
// packet): every 64-bit value as it is, those io_get_lenc keeps clear of
// its markers among them; the NULL and error bytes are no integer (taken);
// a truncated form is none (nothing taken).
TEST(ProtoFrame, LencIntegersComeWhole) {
  // rc is 0 for an integer, 1 for a NULL or error byte, -1 for a truncated form. FE 04 00 00 00 01
  // 00 00 00 must come out as 0x100000004, with its upper half intact.
  struct Case {
    std::string payload;
    int rc;
    uint64_t value;
    int32_t consumed;
  } cases[] = {
      {bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), 0, 0xFFFFFFFFull, 9},
      {bytes({0xFE, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), 0, 0xFFFFFFFEull, 9},
      {bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0, ~0ull, 9},
      {bytes({0xFE, 4, 0, 0, 0, 1, 0, 0, 0}), 0, 0x100000004ull, 9},
      {bytes({0xFA}), 0, 250, 1},
      {bytes({0xFB}), 1, 0, 1},
      {bytes({0xFF, 1}), 1, 0, 1},
      {bytes({0xFE, 1, 2}), -1, 0, 0},
  };
  for (const Case &c : cases) {
    Pipe p;
    p.write(frame(0, c.payload));
    ASSERT_EQ(io_next_packet(&p.in), 0);
    const int32_t before = io_pkt_left(&p.in);
    // No row expects 77, so the reader must store a value in every case, a 0 when there is no
    // integer.
    uint64_t v = 77;
    EXPECT_EQ(io_get_lenc_int(&p.in, &v), c.rc) << c.value;
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(before - io_pkt_left(&p.in), c.consumed) << c.value;
  }
}

TEST(ProtoFrame, StringsAndIntegersStopAtThePacketEnd) {
  Pipe p;
  // The second frame is already on the wire, so a getter that ran past the packet end would find
  // bytes there and be noticed.
  p.write(frame(0, std::string("ab\0cd", 5)) + frame(1, "xyz"));
  ASSERT_EQ(io_next_packet(&p.in), 0);
  char *s = nullptr;
  EXPECT_EQ(io_get_cstr(&p.in, &s), 2);
  EXPECT_STREQ(s, "ab");
  // io_get_cstr hands out a string of its own, which the caller must free.
  free(s);
  EXPECT_EQ(io_get_cstr(&p.in, &s), -1);  // no terminator before the end
  // Only "cd" is left, too short for 4 bytes. Neither this failure nor the one before takes
  // anything, so the 2-byte read below still gets both characters.
  EXPECT_EQ(io_get_int4(&p.in), -1);
  EXPECT_EQ(io_get_int2(&p.in), 'c' | ('d' << 8));
  EXPECT_EQ(io_get_byte(&p.in), -1);  // the next packet is not read into
  uint32_t v = 7;
  EXPECT_EQ(io_get_lenbyte_int(&p.in, &v), -1);
}

TEST(ProtoFrame, LengthByteIntegers) {
  Pipe p;
  // Four integers, each after its length byte: 0 with no bytes at all, 2 with 34 12, 5 with 1 to
  // 5, and a lone 9.
  p.write(frame(0, bytes({0, 2, 0x34, 0x12, 5, 1, 2, 3, 4, 5, 9})));
  ASSERT_EQ(io_next_packet(&p.in), 0);
  // Starts at 1 so that the 0 from an empty integer is seen to be written.
  uint32_t v = 1;
  EXPECT_EQ(io_get_lenbyte_int(&p.in, &v), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(io_get_lenbyte_int(&p.in, &v), 0);
  EXPECT_EQ(v, 0x1234u);
  EXPECT_EQ(io_get_lenbyte_int(&p.in, &v), 0);
  // All five bytes are taken but only the lowest four fit the result. The 9 is next in line, which
  // shows that the fifth byte was skipped.
  EXPECT_EQ(v, 0x04030201u);
  EXPECT_EQ(io_get_lenbyte_int(&p.in, &v), -1);  // 9 is not a length
  EXPECT_EQ(io_pkt_left(&p.in), 1);
}

TEST(ProtoFrame, PutStrCutsAtMax) {
  Pipe p;
  // The maximum counts the terminator: 128 characters and a zero byte make 129. The cursor stands
  // behind the last byte written, so the checks below look back from it.
  io_put_str(&p.out, std::string(200, 'u').c_str(), 129);
  EXPECT_EQ(io_pkt_payload(&p.out), 129u);
  EXPECT_EQ(p.out.cursor[-1], 0);
  EXPECT_EQ(p.out.cursor[-2], 'u');
}

// ---------------------------------------------------------------------------

namespace {
// Reads two digits a byte: "2470" gives 0x24, 0x70. The input must be hex digits, as std::stoi
// throws on a pair it can't read; an odd last digit is dropped.
std::vector<unsigned char> unhex(const char *h) {
  std::vector<unsigned char> v;
  for (size_t i = 0; h[i] && h[i + 1]; i += 2)
    v.push_back(static_cast<unsigned char>(std::stoi(std::string(h + i, 2), nullptr, 16)));
  return v;
}
}  // namespace

TEST(ProtoScramble, TokenPassesTheServersCheck) {
  // The server stores SHA1(SHA1(password)); for "password" that is the
  // well-known 2470C0C0... It accepts a token when SHA1 of (token XOR
  // SHA1(scramble + stored)) equals the stored hash.
  std::vector<unsigned char> stored = unhex("2470C0C06DEE42FD1618BB99005ADCA2EC9D1E19");
  // 20 characters and the literal's terminator. Only the 20 go into the hash below.
  const unsigned char scramble[21] = "0123456789abcdefghij";
  unsigned char token[20];
  io_scramble_sha1(token, scramble, "password");
  unsigned char buf[40], mix[20], stage1[20], check[20];
  std::memcpy(buf, scramble, 20);
  std::memcpy(buf + 20, stored.data(), 20);
  unsigned int n;
  EVP_Digest(buf, 40, mix, &n, EVP_sha1(), nullptr);
  // XOR undoes itself: the token is SHA1(password) XOR mix, so this leaves SHA1(password). Hashing
  // that once more must give the stored value.
  for (int i = 0; i < 20; ++i) stage1[i] = token[i] ^ mix[i];
  EVP_Digest(stage1, 20, check, &n, EVP_sha1(), nullptr);
  EXPECT_EQ(0, std::memcmp(check, stored.data(), 20));
}

TEST(ProtoScramble, OldScrambleShapeAndDeterminism) {
  // Eight characters and the terminator.
  char a[9], b[9], c[9];
  io_scramble_old(a, "ABCDEFGH", "secret", 0);
  io_scramble_old(b, "ABCDEFGH", "secret", 0);
  // Differs only in the case of the last letter, which must change the result.
  io_scramble_old(c, "ABCDEFGH", "secreT", 0);
  EXPECT_EQ(std::strlen(a), 8u);
  EXPECT_STREQ(a, b);
  EXPECT_STRNE(a, c);
  for (int i = 0; i < 8; ++i) {
    EXPECT_GE(a[i], 64);
    EXPECT_LT(a[i], 96);
  }
  // Blanks and tabs of the password do not count.
  io_scramble_old(b, "ABCDEFGH", "se cr\tet", 0);
  EXPECT_STREQ(a, b);
  char p9[9];
  // The last argument picks another variant of the scramble, for which only the length is checked.
  io_scramble_old(p9, "ABCDEFGH", "secret", 1);
  EXPECT_EQ(std::strlen(p9), 8u);
  // Filled beforehand so that the terminator at the front is seen to be written: an empty password
  // gives an empty scramble.
  char empty[9] = "xxxxxxxx";
  io_scramble_old(empty, "ABCDEFGH", "", 0);
  EXPECT_EQ(empty[0], 0);
}

TEST(ProtoVersion, Parse) {
  // The result is major * 1000000 + minor * 1000 + patch, so 10.11.6 is 10011006 and a missing
  // patch counts as 0. Parsing ends at the first dash, so "5.5.5-10.11.6-MariaDB" is 5005005. Of
  // the patch number only two digits count: 5.0.123 gives 12.
  struct Case {
    const char *text;
    int32_t v;
  } cases[] = {{"5.0.45-community", 5000045}, {"4.1.22", 4001022},
               {"5.0.123", 5000012},          {"5.5.5-10.11.6-MariaDB", 5005005},
               {"  5.1.7 beta", 5001007},     {"5.1", 5001000},
               {"1.2.3.4", 1002004},          {"", 0},
               {"10.11.6-MariaDB", 10011006}};
  for (const Case &c : cases) EXPECT_EQ(io_parse_version(c.text), c.v) << c.text;
}

TEST(ProtoTypes, MapTable) {
  // One row for each mapping: the first seven fields go into io_map_fieldtype, the rest are what
  // it must return.
  struct Case {
    int type;
    // For a decimal this counts the sign and the point: 12 with 2 decimals leaves a precision of
    // 12 - 1 - 1 = 10, and an unsigned 11 leaves the same 10. For character columns it counts
    // bytes.
    uint32_t length;
    // Fractions of temporal types are capped at 6 digits, so 39 gives scale 6. A DOUBLE's 31 gives
    // scale 0.
    int decimals;
    uint32_t flags;
    // Decides between characters and bytes ahead of MYF_BINARY: with that flag set, a VAR_STRING
    // is SQL_VARBINARY under 63 but SQL_WVARCHAR under 45.
    int charset;
    // 1 for binary rows. There a TINY is delivered as a native integer, while in text rows the
    // same column comes as characters (DS_LONGCHAR).
    int binary;
    int unicode;
    int32_t sql;
    uint32_t prec;
    int16_t scale;
    // An unsigned TINY shows 3 digits, a signed one 4 places. A TIME with 3 decimals has precision
    // 8 + 1 + 3 = 12 and two more on display, 14.
    uint32_t disp;
    uint32_t ds;
    // Bytes as delivered, 0 for numbers and temporal types. 160 bytes of charset 45 are 40
    // characters, at 4 bytes each, and so 80 bytes in UTF-16.
    uint32_t octets;
  } cases[] = {
      {MYSQL_TYPE_NEWDECIMAL, 12, 2, 0, 63, 0, 0, SQL_DECIMAL, 10, 2, 12, DS_LONGCHAR, 0},
      {MYSQL_TYPE_NEWDECIMAL, 11, 2, MYF_UNSIGNED, 63, 0, 0, SQL_DECIMAL, 10, 2, 11, DS_LONGCHAR,
       0},
      // Exact numbers: the SQL type's precision; the display the digits
      // and, when signed, the sign.
      {MYSQL_TYPE_TINY, 3, 0, MYF_UNSIGNED, 63, 1, 0, SQL_TINYINT, 3, 0, 3, DS_UTINYINT, 0},
      {MYSQL_TYPE_TINY, 3, 0, MYF_UNSIGNED, 63, 0, 0, SQL_TINYINT, 3, 0, 3, DS_LONGCHAR, 0},
      {MYSQL_TYPE_TINY, 4, 0, 0, 63, 1, 0, SQL_TINYINT, 3, 0, 4, DS_TINYINT, 0},
      {MYSQL_TYPE_SHORT, 6, 0, 0, 63, 1, 0, SQL_SMALLINT, 5, 0, 6, DS_SMALLINT, 0},
      {MYSQL_TYPE_INT24, 9, 0, 0, 63, 1, 0, SQL_INTEGER, 10, 0, 11, DS_INTEGER, 0},
      {MYSQL_TYPE_LONG, 11, 0, 0, 63, 1, 0, SQL_INTEGER, 10, 0, 11, DS_INTEGER, 0},
      {MYSQL_TYPE_LONG, 10, 0, MYF_UNSIGNED, 63, 0, 0, SQL_INTEGER, 10, 0, 10, DS_LONGCHAR, 0},
      {MYSQL_TYPE_YEAR, 4, 0, MYF_UNSIGNED, 63, 1, 0, SQL_SMALLINT, 5, 0, 5, DS_USMALLINT, 0},
      {MYSQL_TYPE_LONGLONG, 20, 0, 0, 63, 1, 0, SQL_BIGINT, 19, 0, 20, DS_LONGCHAR, 0},
      {MYSQL_TYPE_LONGLONG, 20, 0, MYF_UNSIGNED, 63, 1, 0, SQL_BIGINT, 20, 0, 20, DS_LONGCHAR, 0},
      {MYSQL_TYPE_DOUBLE, 22, 31, 0, 63, 1, 0, SQL_DOUBLE, 15, 0, 24, DS_DOUBLE, 0},
      {MYSQL_TYPE_DATE, 10, 0, 0, 63, 0, 0, SQL_DATE, 10, 0, 10, DS_DATE, 0},
      // Temporal columns: the fraction's digits from the decimals; size
      // and display count the point and those digits. A TIME's display
      // also counts a span's sign and third digit of hours ("-838:59:59").
      {MYSQL_TYPE_TIME, 10, 0, 0, 63, 1, 0, SQL_TIME, 8, 0, 10, DS_TIME, 0},
      {MYSQL_TYPE_TIME, 14, 3, 0, 63, 1, 0, SQL_TIME, 12, 3, 14, DS_TIME, 0},
      {MYSQL_TYPE_TIME, 17, 6, 0, 63, 0, 0, SQL_TIME, 15, 6, 17, DS_TIME, 0},
      {MYSQL_TYPE_DATETIME, 19, 0, 0, 63, 0, 0, SQL_TIMESTAMP, 19, 0, 19, DS_TIMESTAMP, 0},
      {MYSQL_TYPE_DATETIME, 23, 3, 0, 63, 1, 0, SQL_TIMESTAMP, 23, 3, 23, DS_TIMESTAMP, 0},
      {MYSQL_TYPE_TIMESTAMP, 26, 6, 0, 63, 0, 0, SQL_TIMESTAMP, 26, 6, 26, DS_TIMESTAMP, 0},
      {MYSQL_TYPE_DATETIME, 26, 39, 0, 63, 0, 0, SQL_TIMESTAMP, 26, 6, 26, DS_TIMESTAMP, 0},
      // Character columns count characters (33: utf8mb3, 45: utf8mb4, 8:
      // latin1); their bytes as delivered are UTF-16 in the Unicode library.
      {MYSQL_TYPE_VAR_STRING, 0, 0, 0, 33, 0, 0, SQL_VARCHAR, 255, 0, 255, DS_LONGCHAR, 255},
      {MYSQL_TYPE_VAR_STRING, 160, 0, 0, 45, 0, 0, SQL_VARCHAR, 40, 0, 40, DS_LONGCHAR, 160},
      {MYSQL_TYPE_VAR_STRING, 160, 0, 0, 45, 1, 1, SQL_WVARCHAR, 40, 0, 40, DS_LONGWCHAR, 80},
      {MYSQL_TYPE_VAR_STRING, 40, 0, 0, 8, 0, 0, SQL_VARCHAR, 40, 0, 40, DS_LONGCHAR, 40},
      {MYSQL_TYPE_STRING, 12, 0, 0, 33, 0, 1, SQL_WCHAR, 4, 0, 4, DS_LONGWCHAR, 8},
      {MYSQL_TYPE_BLOB, 262140, 0, MYF_BINARY, 224, 0, 1, SQL_WLONGVARCHAR, 65535, 0, 65535,
       DS_LONGWCHAR, 131070},
      {MYSQL_TYPE_BLOB, 65535, 0, 0, 33, 1, 1, SQL_WLONGVARCHAR, 21845, 0, 21845, DS_LONGWCHAR,
       43690},
      {MYSQL_TYPE_LONG_BLOB, 0xFFFFFFFFu, 0, MYF_BINARY, 45, 0, 1, SQL_WLONGVARCHAR, 1073741823, 0,
       1073741823, DS_LONGWCHAR, 2147483646},
      // Sizes above SQLINTEGER's largest value are capped there.
      {MYSQL_TYPE_JSON, 0xFFFFFFFFu, 0, MYF_BINARY, 63, 1, 0, SQL_LONGVARCHAR, 2147483647, 0,
       2147483647, DS_LONGCHAR, 2147483647},
      {MYSQL_TYPE_BLOB, 0xFFFFFFFFu, 0, MYF_BINARY, 8, 0, 0, SQL_LONGVARCHAR, 2147483647, 0,
       2147483647, DS_LONGCHAR, 2147483647},
      // Binary columns: those of the binary character set, with or
      // without a table behind them, in text and binary rows alike; two
      // hexadecimal digits a byte on display.
      {MYSQL_TYPE_VAR_STRING, 10, 0, MYF_BINARY, 63, 0, 0, SQL_VARBINARY, 10, 0, 20, DS_LONGBINARY,
       10},
      {MYSQL_TYPE_VAR_STRING, 10, 0, MYF_BINARY, 63, 1, 1, SQL_VARBINARY, 10, 0, 20, DS_LONGBINARY,
       10},
      {MYSQL_TYPE_VAR_STRING, 40, 0, MYF_BINARY, 45, 1, 1, SQL_WVARCHAR, 10, 0, 10, DS_LONGWCHAR,
       20},
      {MYSQL_TYPE_STRING, 5, 0, MYF_BINARY, 63, 0, 1, SQL_BINARY, 5, 0, 10, DS_LONGBINARY, 5},
      {MYSQL_TYPE_BLOB, 65535, 0, MYF_BINARY, 63, 0, 1, SQL_LONGVARBINARY, 65535, 0, 131070,
       DS_LONGBINARY, 65535},
      {MYSQL_TYPE_TINY_BLOB, 255, 0, MYF_BINARY, 63, 1, 0, SQL_VARBINARY, 255, 0, 510,
       DS_LONGBINARY, 255},
      {MYSQL_TYPE_LONG_BLOB, 0xFFFFFFFFu, 0, MYF_BINARY, 63, 1, 0, SQL_LONGVARBINARY, 2147483647, 0,
       2147483647, DS_LONGBINARY, 2147483647},
      {MYSQL_TYPE_BIT, 1, 0, 0, 63, 0, 0, SQL_BIT, 1, 0, 1, DS_BIT, 0},
      {MYSQL_TYPE_BIT, 1, 0, 0, 63, 1, 0, SQL_BIT, 1, 0, 1, DS_BIT, 0},
      // BIT(n) for n > 1: (n + 7) / 8 bytes.
      {MYSQL_TYPE_BIT, 8, 0, 0, 63, 0, 0, SQL_BINARY, 1, 0, 2, DS_LONGBINARY, 1},
      {MYSQL_TYPE_BIT, 8, 0, 0, 63, 1, 0, SQL_BINARY, 1, 0, 2, DS_LONGBINARY, 1},
      {MYSQL_TYPE_BIT, 12, 0, MYF_UNSIGNED, 63, 0, 0, SQL_BINARY, 2, 0, 4, DS_LONGBINARY, 2},
      {MYSQL_TYPE_BIT, 64, 0, MYF_UNSIGNED, 63, 1, 0, SQL_BINARY, 8, 0, 16, DS_LONGBINARY, 8},
      // Spatial values are bytes, in both row forms and both libraries.
      {MYSQL_TYPE_GEOMETRY, 0xFFFFFFFFu, 0, MYF_BINARY, 63, 1, 1, SQL_LONGVARBINARY, 2147483647, 0,
       2147483647, DS_LONGBINARY, 2147483647},
      {MYSQL_TYPE_GEOMETRY, 0xFFFFFFFFu, 0, MYF_BINARY, 63, 0, 0, SQL_LONGVARBINARY, 2147483647, 0,
       2147483647, DS_LONGBINARY, 2147483647},
  };
  for (const Case &c : cases) {
    // No row expects these starting values, so an output that the call leaves untouched fails the
    // test.
    uint32_t ds = 99, prec = 0, disp = 0, cflags = 0, octets = 7;
    int32_t sql = 0;
    int16_t scale = -1;
    io_map_fieldtype(c.type, c.length, c.decimals, c.flags, &ds, &sql, &prec, &scale, &disp,
                     &cflags, c.unicode, 5005005, c.charset, c.binary, &octets);
    SCOPED_TRACE(testing::Message() << "type " << c.type << " length " << c.length << " charset "
                                    << c.charset << " binary " << c.binary);
    EXPECT_EQ(sql, c.sql);
    EXPECT_EQ(prec, c.prec);
    EXPECT_EQ(scale, c.scale);
    EXPECT_EQ(disp, c.disp);
    EXPECT_EQ(ds, c.ds);
    EXPECT_EQ(octets, c.octets);
  }
  uint32_t cflags = 0;
  // Null pointers stand for results that aren't wanted, and the last parameter may be left out
  // altogether.
  io_map_fieldtype(MYSQL_TYPE_TIMESTAMP, 19, 0, MYF_NOT_NULL, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &cflags, 0, 5005005, 63, 0);
  EXPECT_EQ(cflags, 0x31u);  // nullable (NULL stores the current time), written as any other
  // Going from 0x31 to 0x30 also shows that the call sets the whole flag word and doesn't add to
  // the old one. The lowest bit is the one for nullable.
  io_map_fieldtype(MYSQL_TYPE_LONG, 11, 0, MYF_NOT_NULL, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &cflags, 0, 5005005, 63, 0);
  EXPECT_EQ(cflags, 0x30u);
  io_map_fieldtype(MYSQL_TYPE_LONG, 11, 0, MYF_NOT_NULL | MYF_AUTO_INCREMENT, nullptr, nullptr,
                   nullptr, nullptr, nullptr, &cflags, 0, 5005005, 63, 0);
  EXPECT_EQ(cflags, 0x30u | COLDESC_AUTO_INCREMENT);
  // An ENUM or SET column arrives as a string marked so.
  io_map_fieldtype(MYSQL_TYPE_STRING, 20, 0, MYF_NOT_NULL | MYF_ENUM, nullptr, nullptr, nullptr,
                   nullptr, nullptr, &cflags, 0, 5005005, 8, 0);
  EXPECT_EQ(cflags, 0x30u | COLDESC_ENUM);
  io_map_fieldtype(MYSQL_TYPE_STRING, 20, 0, MYF_SET, nullptr, nullptr, nullptr, nullptr, nullptr,
                   &cflags, 0, 5005005, 8, 0);
  EXPECT_EQ(cflags, 0x31u | COLDESC_SET);
  // Without a character set (a definition before protocol 4.1) the BINARY
  // flag tells.
  int32_t sql = 0;
  // 4000000 is 4.0.0 in the form io_parse_version returns; the charset of -1 stands for none.
  io_map_fieldtype(MYSQL_TYPE_BLOB, 10, 0, MYF_BINARY, nullptr, &sql, nullptr, nullptr, nullptr,
                   nullptr, 0, 4000000, -1, 0);
  EXPECT_EQ(sql, SQL_LONGVARBINARY);
  io_map_fieldtype(MYSQL_TYPE_BLOB, 10, 0, 0, nullptr, &sql, nullptr, nullptr, nullptr, nullptr, 0,
                   4000000, -1, 0);
  EXPECT_EQ(sql, SQL_LONGVARCHAR);
}

TEST(ProtoTextRows, DateTimeParsing) {
  // Fractions are kept in billionths of a second: ".123" is 123000000, ".5" is 500000000 and
  // ".000001" is 1000. A date read into a timestamp cell gets a time of zero.
  struct Case {
    const char *text;
    uint32_t ds;
    int native;
    bool null;
    SQL_TIMESTAMP_STRUCT want;  // fields that apply to the cell type (a time's sign as its year)
  } cases[] = {
      {"0000-00-00 00:00:00", DS_TIMESTAMP, MYSQL_TYPE_DATETIME, true, {}},
      {"0000-00-00", DS_DATE, MYSQL_TYPE_DATE, true, {}},
      {"2007-03-04 05:06:07.123",
       DS_TIMESTAMP,
       MYSQL_TYPE_DATETIME,
       false,
       {2007, 3, 4, 5, 6, 7, 123000000}},
      {"2007-03-04", DS_TIMESTAMP, MYSQL_TYPE_DATE, false, {2007, 3, 4, 0, 0, 0, 0}},
      {"00:00:00", DS_TIME, MYSQL_TYPE_TIME, false, {0, 0, 0, 0, 0, 0, 0}},
      {"838:59:59", DS_TIME, MYSQL_TYPE_TIME, false, {0, 0, 0, 838, 59, 59, 0}},
      {"-12:30:01", DS_TIME, MYSQL_TYPE_TIME, false, {1, 0, 0, 12, 30, 1, 0}},
      {"-00:00:01.5", DS_TIME, MYSQL_TYPE_TIME, false, {1, 0, 0, 0, 0, 1, 500000000}},
      {"12:00:00.000001", DS_TIME, MYSQL_TYPE_TIME, false, {0, 0, 0, 12, 0, 0, 1000}},
  };
  for (const Case &c : cases) {
    unsigned char cell[16];
    // The pattern shows up any field the parser forgets to set, such as the time of day of a plain
    // date.
    std::memset(cell, 0xAA, sizeof cell);
    // Neither 0 nor -1, so the parser must set the indicator itself.
    int16_t ind = 5;
    ASSERT_EQ(io_parse_datetime(c.text, static_cast<uint32_t>(std::strlen(c.text)), cell, &ind,
                                c.ds, c.native),
              0)
        << c.text;
    if (c.null) {
      EXPECT_EQ(ind, -1) << c.text;
      // For a NULL only the indicator counts; the cell's content is not looked at.
      continue;
    }
    EXPECT_EQ(ind, 0) << c.text;
    if (c.ds == DS_TIMESTAMP) {
      SQL_TIMESTAMP_STRUCT ts;
      // Copied out because a byte array need not be aligned for the struct. The struct's 16 bytes
      // have no padding, so memcmp compares just the fields.
      std::memcpy(&ts, cell, sizeof ts);
      EXPECT_EQ(0, std::memcmp(&ts, &c.want, sizeof ts)) << c.text;
    } else if (c.ds == DS_TIME) {
      DsTime t = ds_time_get(cell, sizeof(DsTime));
      EXPECT_EQ(t.hour, c.want.hour) << c.text;
      EXPECT_EQ(t.minute, c.want.minute);
      EXPECT_EQ(t.second, c.want.second);
      // The sign is kept apart from the hours, since "-00:00:01.5" has zero hours and is still
      // negative.
      EXPECT_EQ(t.negative, c.want.year);
      EXPECT_EQ(t.fraction, c.want.fraction);
    }
  }
  unsigned char cell[16];
  int16_t ind = 0;
  // Empty text and text of 50 characters are refused with 1, which is different from a NULL, where
  // the call returns 0 and the indicator is -1.
  EXPECT_EQ(io_parse_datetime("", 0, cell, &ind, DS_DATE, MYSQL_TYPE_DATE), 1);
  std::string long50(50, '1');
  EXPECT_EQ(io_parse_datetime(long50.c_str(), 50, cell, &ind, DS_DATE, MYSQL_TYPE_DATE), 1);
}

TEST(ProtoTextRows, TimestampForms) {
  // Undelimited text is told apart by its length: 6 or 8 digits are a date, 12 or 14 have a time
  // as well. With 6 and 12 the year has two digits: 07 becomes 2007, 99 becomes 1999. Parts left
  // out stay 0, as the day of "2007-03".
  struct Case {
    const char *text;
    bool null;
    SQL_TIMESTAMP_STRUCT want;
  } cases[] = {
      {"070304050607", false, {2007, 3, 4, 5, 6, 7, 0}},
      {"991231", false, {1999, 12, 31, 0, 0, 0, 0}},
      {"20070304", false, {2007, 3, 4, 0, 0, 0, 0}},
      {"20070304050607", false, {2007, 3, 4, 5, 6, 7, 0}},
      {"000000", true, {}},
      {"00000000000000", true, {}},
      {"2007-03-04 05:06:07", false, {2007, 3, 4, 5, 6, 7, 0}},
      {"2007-03-04 05:06:07.000250", false, {2007, 3, 4, 5, 6, 7, 250000}},
      // The zero timestamp is no date, as for DATETIME; a four-digit year
      // is never moved into another century.
      {"0000-00-00 00:00:00", true, {}},
      {"0069-01-01 00:00:00", false, {69, 1, 1, 0, 0, 0, 0}},
      {"2007-03", false, {2007, 3, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    unsigned char cell[16] = {0};
    int16_t ind = 5;
    ASSERT_EQ(io_parse_timestamp(c.text, static_cast<uint32_t>(std::strlen(c.text)), cell, &ind), 0)
        << c.text;
    // The zero timestamp is NULL in each written form, with or without delimiters, and the call
    // still returns 0.
    EXPECT_EQ(ind, c.null ? -1 : 0) << c.text;
    if (!c.null) {
      EXPECT_EQ(0, std::memcmp(cell, &c.want, sizeof c.want)) << c.text;
    }
  }
}

// Only lower-case letters count as digits. 'F' gives 0 just as 'g' does, so the result alone
// doesn't tell a zero from a character that isn't accepted.
TEST(ProtoTextRows, HexDigit) {
  EXPECT_EQ(io_hex_digit('0'), 0);
  EXPECT_EQ(io_hex_digit('9'), 9);
  EXPECT_EQ(io_hex_digit('f'), 15);
  EXPECT_EQ(io_hex_digit('F'), 0);
  EXPECT_EQ(io_hex_digit('g'), 0);
}
