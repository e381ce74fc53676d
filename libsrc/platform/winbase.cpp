// POSIX implementation of the Win32 base services of winbase.h.
#include "platform/winbase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

void InitializeCriticalSection(CRITICAL_SECTION *cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

void DeleteCriticalSection(CRITICAL_SECTION *cs) { pthread_mutex_destroy(&cs->mutex); }

void EnterCriticalSection(CRITICAL_SECTION *cs) { pthread_mutex_lock(&cs->mutex); }

void LeaveCriticalSection(CRITICAL_SECTION *cs) { pthread_mutex_unlock(&cs->mutex); }

BOOL TryEnterCriticalSection(CRITICAL_SECTION *cs) {
  return pthread_mutex_trylock(&cs->mutex) == 0 ? 1 : 0;
}

namespace {

std::string read_command_line() {
  std::string raw;
  FILE *f = fopen("/proc/self/cmdline", "rb");
  if (f) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) raw.append(buf, n);
    fclose(f);
  }
  std::string line;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t end = raw.find('\0', pos);
    if (end == std::string::npos) end = raw.size();
    std::string arg = raw.substr(pos, end - pos);
    if (!line.empty()) line += ' ';
    if (arg.find_first_of(" \t") != std::string::npos)
      line += '"' + arg + '"';
    else
      line += arg;
    pos = end + 1;
  }
  return line;
}

}  // namespace

LPCSTR GetCommandLineA(void) {
  static std::once_flag once;
  static std::string *line;
  std::call_once(once, [] { line = new std::string(read_command_line()); });
  return line->c_str();
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  const char *dir = getenv("TMPDIR");
  std::string path = (dir && *dir) ? dir : "/tmp/";
  if (path.back() != '/') path += '/';
  if (!buffer || size < path.size() + 1) return (DWORD)(path.size() + 1);
  memcpy(buffer, path.c_str(), path.size() + 1);
  return (DWORD)path.size();
}

DWORD GetCurrentThreadId(void) { return (DWORD)syscall(SYS_gettid); }

DWORD GetCurrentProcessId(void) { return (DWORD)getpid(); }

DWORD GetTickCount(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
  return (DWORD)ms;
}

BOOL FreeConsole(void) { return 1; }
