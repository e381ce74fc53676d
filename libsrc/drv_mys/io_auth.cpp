// The two password scrambles of the MySQL login: the 4.1 token built from
// SHA-1 digests, and the pre-4.1 scramble of the old password method.
#include <openssl/evp.h>
#include <cmath>
#include <cstring>

#include "drv_mys/myint.h"

namespace {

void sha1(const unsigned char *data, size_t len, unsigned char out[20]) {
  unsigned int n = 0;
  EVP_Digest(data, len, out, &n, EVP_sha1(), nullptr);
}

// The old password method's hash of a text: two 31-bit words; blanks and
// tabs do not count.
void old_hash(const char *text, size_t len, uint32_t out[2]) {
  uint32_t nr = 1345345333u, add = 7, nr2 = 0x12345671u;
  for (size_t i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t') continue;
    uint32_t tmp = c;
    // Unsigned wraparound is part of the hash, and so is the order: nr2 below takes in the nr just
    // updated here.
    nr ^= (((nr & 63) + add) * tmp) + (nr << 8);
    nr2 += (nr2 << 8) ^ nr;
    add += tmp;
  }
  out[0] = nr & 0x7FFFFFFFu;
  out[1] = nr2 & 0x7FFFFFFFu;
}

// Both seeds stay below max_value, so next() returns a value from 0 up to but not including 1.
// seed2 is computed from the new seed1, so the two steps can't be swapped.
struct OldRandom {
  uint32_t seed1, seed2, max_value;
  double max_double;
  double next() {
    seed1 = static_cast<uint32_t>((static_cast<uint64_t>(seed1) * 3 + seed2) % max_value);
    seed2 = static_cast<uint32_t>((static_cast<uint64_t>(seed1) + seed2 + 33) % max_value);
    return static_cast<double>(seed1) / max_double;
  }
};

}  // namespace

// Writes 20 raw bytes, SHA1(pw) XOR SHA1(scramble + SHA1(SHA1(pw))), with no terminator. The
// scramble must have 20 readable bytes; a null password is hashed as an empty one.
void io_scramble_sha1(unsigned char *out, const unsigned char *scramble, const char *password) {
  const char *pw = password ? password : "";
  unsigned char stage1[20], stage2[20], buf[40], mix[20];
  sha1(reinterpret_cast<const unsigned char *>(pw), std::strlen(pw), stage1);
  sha1(stage1, 20, stage2);
  std::memcpy(buf, scramble, 20);
  std::memcpy(buf + 20, stage2, 20);
  sha1(buf, 40, mix);
  for (int i = 0; i < 20; ++i) out[i] = static_cast<unsigned char>(stage1[i] ^ mix[i]);
}

// The caller's buffer needs strlen(message) + 1 bytes. A missing or empty password, or a null
// message, gives an empty string.
void io_scramble_old(char *out, const char *message, const char *password, int protocol_9) {
  if (!password || !*password || !message) {
    out[0] = 0;
    return;
  }
  size_t mlen = std::strlen(message);
  uint32_t hp[2], hm[2];
  old_hash(password, std::strlen(password), hp);
  old_hash(message, mlen, hm);
  OldRandom r;
  if (protocol_9) {
    r.max_value = 0x01FFFFFFu;
    r.max_double = r.max_value;
    r.seed1 = (hp[0] ^ hm[0]) % r.max_value;
    r.seed2 = r.seed1 / 2;
  } else {
    r.max_value = 0x3FFFFFFFu;
    r.max_double = r.max_value;
    r.seed1 = (hp[0] ^ hm[0]) % r.max_value;
    r.seed2 = (hp[1] ^ hm[1]) % r.max_value;
  }
  // Each draw becomes a character from 64 to 94: 0.5 gives floor(15.5) + 64 = 79, 'O'.
  for (size_t i = 0; i < mlen; ++i)
    out[i] = static_cast<char>(static_cast<int>(std::floor(r.next() * 31)) + 64);
  out[mlen] = 0;
  if (!protocol_9) {
    // One further draw, 0 to 30, taken after the loop. It changes only the low five bits, so no
    // character becomes zero and cuts the string short.
    char extra = static_cast<char>(static_cast<int>(std::floor(r.next() * 31)));
    for (size_t i = 0; i < mlen; ++i) out[i] = static_cast<char>(out[i] ^ extra);
  }
}
