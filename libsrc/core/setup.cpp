/*
 * Reads driver settings from the registry, below a key whose last part is a string resource of the
 * driver itself. SetupRegGetValue builds its path on GetSetupRegistry, looks under
 * HKEY_LOCAL_MACHINE and falls back to the caller's default text.
 */
#include "core/setup.h"

#include <cstdio>
#include <cstring>

#include "core/dllmain.h"
#include "platform/winreg.h"
#include "platform/winsys.h"

KOR_EXPORT int GetSetupDatabase(char *buffer, int size) {
  if (!buffer || size <= 0) return 0;
  LoadStringA(DriverInstance, 204, buffer, size);
  return 1;
}

KOR_EXPORT int GetSetupRegistry(char *buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  char name[128];
  LoadStringA(DriverInstance, 204, name, int(sizeof name));
  snprintf(buffer, size, "SOFTWARE\\Brantlow Software\\%s", name);
  return 1;
}

int SetupRegGetValue(const char *subkey, const char *name, const char *dflt, char *buffer,
                     int size) {
  if (!buffer || size <= 0) return 0;
  char key[512], path[1024];
  GetSetupRegistry(key, sizeof key);
  snprintf(path, sizeof path, "%s\\%s", key, subkey ? subkey : "");
  HKEY hkey = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &hkey) == ERROR_SUCCESS) {
    DWORD type = REG_NONE;
    // One byte is held back so that the terminator written below fits even when the stored string
    // has none.
    DWORD bytes = DWORD(size - 1);
    LSTATUS st = RegQueryValueExA(hkey, name, nullptr, &type,
                                  reinterpret_cast<unsigned char *>(buffer), &bytes);
    RegCloseKey(hkey);
    // A failed query or a value of another type falls through to the default, which then
    // overwrites whatever the query left in buffer.
    if (st == ERROR_SUCCESS && type == REG_SZ) {
      buffer[bytes < DWORD(size) ? bytes : DWORD(size - 1)] = '\0';
      return int(bytes);
    }
  }
  size_t n = dflt ? std::strlen(dflt) : 0;
  if (n > size_t(size - 1)) n = size_t(size - 1);
  if (n) std::memcpy(buffer, dflt, n);
  buffer[n] = '\0';
  return int(n);
}
