// The MD5 digest of RFC 1321.
#include "util/md5.h"

#include <cstring>

namespace {

// Computes a 16-byte digest from data fed in pieces of any length. After md5_init, md5_update
// gathers input in the 64-byte buffer and passes each full block through decode_block to
// md5_transform; md5_final pads, feeds the bit length and writes the state out. The buffer's fill
// level is not stored but derived from the bit count, so the two must stay in step.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

const uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Shifts put the low byte first whatever the host's byte order: bytes 01 02 03 04 give 0x04030201.
void decode_block(uint32_t words[16], const unsigned char *block) {
  for (int i = 0; i < 16; i++)
    words[i] = (uint32_t)block[4 * i] | ((uint32_t)block[4 * i + 1] << 8) |
               ((uint32_t)block[4 * i + 2] << 16) | ((uint32_t)block[4 * i + 3] << 24);
}

}  // namespace

void md5_init(Md5Context *ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->count[0] = ctx->count[1] = 0;
  memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void md5_transform(Md5Context *ctx, const uint32_t x[16]) {
  uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
  // Each round of 16 steps has its own mixing function and visits all 16 words once in its own
  // order: in the second, i = 16 takes word 81 % 16 = 1 and i = 17 takes word 6.
  for (int i = 0; i < 64; i++) {
    uint32_t f;
    int g, round = i / 16;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        g = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        g = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
        break;
    }
    uint32_t next = b + rotl(a + f + kT[i] + x[g], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  ctx->state[0] += a;
  ctx->state[1] += b;
  ctx->state[2] += c;
  ctx->state[3] += d;
}

void md5_update(Md5Context *ctx, const void *data, uint32_t length) {
  const unsigned char *in = (const unsigned char *)data;
  // Must be read before count grows: 560 bits are 70 bytes, so 70 & 63 = 6 bytes are waiting in
  // the buffer.
  uint32_t have = (ctx->count[0] >> 3) & 63;
  uint32_t bits_low = length << 3;
  ctx->count[0] += bits_low;
  // A sum smaller than its addend has wrapped, hence the carry; length >> 29 then adds the bits
  // that length << 3 pushed out.
  if (ctx->count[0] < bits_low) ctx->count[1]++;
  ctx->count[1] += length >> 29;
  uint32_t words[16];
  while (length > 0) {
    uint32_t take = 64 - have < length ? 64 - have : length;
    memcpy(ctx->buffer + have, in, take);
    have += take;
    in += take;
    length -= take;
    if (have == 64) {
      decode_block(words, ctx->buffer);
      md5_transform(ctx, words);
      have = 0;
    }
  }
}

void md5_final(unsigned char digest[16], Md5Context *ctx) {
  // The length is saved first because feeding the padding through md5_update raises count.
  unsigned char bits[8];
  for (int i = 0; i < 4; i++) {
    bits[i] = (unsigned char)(ctx->count[0] >> (8 * i));
    bits[4 + i] = (unsigned char)(ctx->count[1] >> (8 * i));
  }
  uint32_t have = (ctx->count[0] >> 3) & 63;
  // Pads to byte 56 of a block, leaving 8 for the length: 55 waiting bytes take 1 byte of padding,
  // while 56 take 64 and spill into a further block.
  uint32_t pad = have < 56 ? 56 - have : 120 - have;
  static const unsigned char kPadding[64] = {0x80};
  md5_update(ctx, kPadding, pad);
  md5_update(ctx, bits, 8);
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 4; k++) digest[4 * i + k] = (unsigned char)(ctx->state[i] >> (8 * k));
  memset(ctx, 0, sizeof *ctx);
}
