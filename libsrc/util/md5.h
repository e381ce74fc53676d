// The MD5 digest of RFC 1321.
#pragma once

#include <cstdint>

struct Md5Context {
  uint32_t state[4];  // A, B, C, D
  uint32_t count[2];  // bits fed so far, low word first
  unsigned char buffer[64];
};

void md5_init(Md5Context *ctx);
void md5_update(Md5Context *ctx, const void *data, uint32_t length);
// Pads, writes the 16-byte digest; the context needs md5_init to be reused.
void md5_final(unsigned char digest[16], Md5Context *ctx);
void md5_transform(Md5Context *ctx, const uint32_t words[16]);
