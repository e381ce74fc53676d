// LoadLibraryA and friends on top of dlopen (see winlib.h).
#include "platform/winlib.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#include <cstring>

HMODULE LoadLibraryA(const char *name) {
  if (!name || !*name) return nullptr;
  // RTLD_NOW makes an unresolved function fail the load here instead of at its first call;
  // RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
  return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, const char *name) {
  if (!module || !name) return nullptr;
  void *p = dlsym(module, name);
  FARPROC f;
  static_assert(sizeof f == sizeof p, "function and data pointers differ");
  // The bytes are copied because C++ does not guarantee a cast from an object pointer to a
  // function pointer.
  std::memcpy(&f, &p, sizeof f);
  return f;
}

int FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

unsigned kor_module_file_name(HMODULE module, const void *address_in_module, char *buf,
                              unsigned size) {
  if (!buf || size == 0) return 0;
  buf[0] = 0;
  const char *path = nullptr;
  if (module) {
    struct link_map *map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map) path = map->l_name;
  } else if (!address_in_module) {
    // readlink adds no terminator, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", buf, size - 1);
    if (n <= 0) return 0;
    buf[n] = 0;
    return unsigned(n);
  } else {
    Dl_info info;
    if (dladdr(address_in_module, &info) && info.dli_fname) path = info.dli_fname;
  }
  if (!path || !*path) return 0;
  size_t n = std::strlen(path);
  // A 12-character path in a buffer of 8 keeps 7 characters and returns 7.
  if (n >= size) n = size - 1;
  std::memcpy(buf, path, n);
  buf[n] = 0;
  return unsigned(n);
}
