// Access to the application's length/indicator buffers. With row-wise
// binding a row size can leave a length or indicator at any address, so
// they are copied byte for byte: never loaded or stored as aligned SQLLEN
// objects.
#pragma once

#include <cstring>

#include "platform/wintypes.h"

inline SQLLEN LoadLen(const void *p) {
  SQLLEN v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void StoreLen(void *p, SQLLEN v) { std::memcpy(p, &v, sizeof v); }

// The address `bytes` after p, as the length pointer it stands for.
inline SQLLEN *LenAt(void *p, SQLLEN bytes) {
  return reinterpret_cast<SQLLEN *>(static_cast<char *>(p) + bytes);
}
