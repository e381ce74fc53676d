/*
 * Answers Win32 system queries from the password database, dladdr and /proc, and sends message
 * boxes to a log hook instead of a screen. Strings and module paths are cut to fit the buffer,
 * whereas a user name that does not fit is left unwritten and its size reported.
 */
#include "platform/winsys.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

void (*MessageBoxLogHook)(const char *line) = nullptr;

// The low byte is the major version, the next the minor, the high word the build: 0x4A61000A.
DWORD GetVersion() {
  // Build 19041, version 10.0.
  return (DWORD(19041) << 16) | (0u << 8) | 10u;
}

int MessageBoxA(HWND, const char *text, const char *caption, unsigned) {
  // The host application's standard error is its own: the line goes to the
  // driver's log only.
  std::string line = std::string(caption ? caption : "") + ": " + (text ? text : "");
  if (MessageBoxLogHook) MessageBoxLogHook(line.c_str());
  return IDOK;
}

int LoadStringA(HINSTANCE, unsigned id, char *buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const char *s = KorStringResource(id);
  if (!s) {
    buffer[0] = '\0';
    return 0;
  }
  size_t n = std::strlen(s);
  if (n > size_t(size - 1)) n = size_t(size - 1);
  std::memcpy(buffer, s, n);
  buffer[n] = '\0';
  return int(n);
}

BOOL GetUserNameA(char *buffer, DWORD *size) {
  if (!size) return 0;
  long bufsize = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit.
  if (bufsize < 1024) bufsize = 16384;
  std::vector<char> work(static_cast<size_t>(bufsize));
  passwd pw{};
  passwd *res = nullptr;
  if (getpwuid_r(geteuid(), &pw, work.data(), work.size(), &res) != 0 || !res || !pw.pw_name)
    return 0;
  size_t need = std::strlen(pw.pw_name) + 1;
  if (!buffer || *size < need) {
    *size = DWORD(need);
    return 0;
  }
  std::memcpy(buffer, pw.pw_name, need);
  *size = DWORD(need);
  return 1;
}

// This is an address inside the library, which GetModuleFileNameA resolves through dladdr; it is
// no dlopen handle and must not go to GetProcAddress or FreeLibrary.
HMODULE KorThisModule() { return reinterpret_cast<HMODULE>(&KorThisModule); }

DWORD GetModuleFileNameA(HMODULE module, char *buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  std::string path;
  if (!module) {
    char tmp[4096];
    ssize_t n = readlink("/proc/self/exe", tmp, sizeof tmp - 1);
    if (n <= 0) return 0;
    path.assign(tmp, size_t(n));
  } else {
    Dl_info info{};
    if (!dladdr(module, &info) || !info.dli_fname) return 0;
    path = info.dli_fname;
  }
  size_t n = path.size();
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
  return DWORD(n);
}
