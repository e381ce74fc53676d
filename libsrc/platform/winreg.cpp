/*
 * Answers registry-style reads from odbcinst.ini. RegOpenKeyExA turns a key path into a section
 * name held in a heap-allocated key, RegQueryValueExA hands that section to the profile reader,
 * and RegCloseKey frees the key. Opening never touches the reader, so a missing libodbcinst shows
 * only at the query, as a value not found.
 */
#include "platform/winreg.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstring>
#include <mutex>
#include <string>

struct KorRegKey {
  std::string section;  // odbcinst.ini section
};

namespace {

typedef int (*GetProfileFn)(const char *section, const char *entry, const char *dflt, char *buffer,
                            int size, const char *file);

GetProfileFn profile_reader() {
  static GetProfileFn fn = nullptr;
  static std::once_flag once;
  // A failed look-up is final as well: later calls get null without another attempt.
  std::call_once(once, [] {
    void *lib = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) lib = dlopen("libodbcinst.so", RTLD_NOW | RTLD_LOCAL);
    if (lib) fn = reinterpret_cast<GetProfileFn>(dlsym(lib, "SQLGetPrivateProfileString"));
    // The library stays loaded for the life of the process.
  });
  return fn;
}

const char kSetupPrefix[] = "SOFTWARE\\Brantlow Software\\";
const char kOdbcSuffix[] = "\\ODBC";

}  // namespace

LSTATUS RegOpenKeyExA(HKEY root, const char *sub_key, DWORD, DWORD, HKEY *result) {
  if (!result || !sub_key) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (root != HKEY_LOCAL_MACHINE) return ERROR_FILE_NOT_FOUND;
  const size_t plen = sizeof kSetupPrefix - 1, slen = sizeof kOdbcSuffix - 1;
  size_t n = std::strlen(sub_key);
  // The length test comes first: it demands a non-empty name and keeps prefix and suffix from
  // overlapping. The prefix has 27 characters and the suffix 5, so a 36-character path leaves a
  // 4-character section.
  if (n <= plen + slen || strncasecmp(sub_key, kSetupPrefix, plen) != 0 ||
      strcasecmp(sub_key + n - slen, kOdbcSuffix) != 0)
    return ERROR_FILE_NOT_FOUND;
  std::string section(sub_key + plen, n - plen - slen);
  // A backslash would mean a deeper key, and ']' would end a section header early.
  if (section.find('\\') != std::string::npos || section.find(']') != std::string::npos)
    return ERROR_FILE_NOT_FOUND;
  *result = new KorRegKey{section};
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, const char *value_name, DWORD *, DWORD *type,
                         unsigned char *data, DWORD *size) {
  if (!key || !value_name || !*value_name) return ERROR_INVALID_PARAMETER;
  GetProfileFn fn = profile_reader();
  if (!fn) return ERROR_FILE_NOT_FOUND;
  // A default that no configuration value can equal tells "absent" apart
  // from an empty value.
  static const char kAbsent[] = "\x01kor-absent\x01";
  char buf[4096];
  buf[0] = '\0';
  fn(key->section.c_str(), value_name, kAbsent, buf, int(sizeof buf), "odbcinst.ini");
  buf[sizeof buf - 1] = '\0';
  if (std::strcmp(buf, kAbsent) == 0) return ERROR_FILE_NOT_FOUND;
  DWORD need = DWORD(std::strlen(buf) + 1);
  if (type) *type = REG_SZ;
  if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  // With null data the call only reports the size. The value abc needs 4 bytes, so a *size of 3
  // becomes 4 with ERROR_MORE_DATA.
  if (data && *size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  if (data) std::memcpy(data, buf, need);
  *size = need;
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  // The root keys are fixed numbers, not allocations, and must not reach delete.
  if (!key || key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  delete key;
  return ERROR_SUCCESS;
}
