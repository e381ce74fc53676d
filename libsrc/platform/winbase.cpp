// POSIX implementation of the Win32 base services of winbase.h.
#include "platform/winbase.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

void InitializeCriticalSection(CRITICAL_SECTION *cs) { memset((void *)cs, 0, sizeof *cs); }

// The lock is a plain word and the futex keeps no kernel object between sleeps, so there is
// nothing to free.
void DeleteCriticalSection(CRITICAL_SECTION *) {}

// Returns with state set to 1 but owner and count untouched: EnterCriticalSection fills them in
// afterwards.
void CriticalSectionWait(CRITICAL_SECTION *cs) {
  for (unsigned spins = 0;; ++spins) {
    // The plain read comes first so that spinning threads do not fight over the cache line with
    // failing swaps.
    if (__atomic_load_n(&cs->state, __ATOMIC_RELAXED) == 0) {
      int expected = 0;
      if (__atomic_compare_exchange_n(&cs->state, &expected, 1, false, __ATOMIC_ACQUIRE,
                                      __ATOMIC_RELAXED))
        return;
    }
    if (spins < 100) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#elif defined(__aarch64__)
      __asm__ __volatile__("yield");
#endif
      continue;
    }
    // Sleep while the lock stays held; a wake or the bound ends the sleep.
    __atomic_add_fetch(&cs->sleepers, 1, __ATOMIC_SEQ_CST);
    // Registering as a sleeper precedes this second look, so a release in between is noticed. The
    // futex call also compares state with 1 and returns at once if it differs. After a sleep spins
    // is already past 100, so each further round looks once and sleeps again.
    if (__atomic_load_n(&cs->state, __ATOMIC_SEQ_CST) != 0) {
      struct timespec bound = {0, 1000000};
      syscall(SYS_futex, &cs->state, FUTEX_WAIT_PRIVATE, 1, &bound, nullptr, 0);
    }
    __atomic_sub_fetch(&cs->sleepers, 1, __ATOMIC_SEQ_CST);
  }
}

// Wakes at most one sleeper, which must still win the swap against newcomers: there is no queue
// order.
void CriticalSectionWake(CRITICAL_SECTION *cs) {
  syscall(SYS_futex, &cs->state, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION *cs) {
  const unsigned long me = (unsigned long)pthread_self();
  // A relaxed read is enough, since only this thread ever stores its own id here.
  if (__atomic_load_n(&cs->owner, __ATOMIC_RELAXED) == me) {
    cs->count++;
    return 1;
  }
  int expected = 0;
  if (!__atomic_compare_exchange_n(&cs->state, &expected, 1, false, __ATOMIC_ACQUIRE,
                                   __ATOMIC_RELAXED))
    return 0;
  __atomic_store_n(&cs->owner, me, __ATOMIC_RELAXED);
  cs->count = 1;
  return 1;
}

namespace {

// The raw bytes app\0-f\0a b\0 become app -f "a b".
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
  // The string is never freed, so the pointer outlives static destructors too.
  std::call_once(once, [] { line = new std::string(read_command_line()); });
  return line->c_str();
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  const char *dir = getenv("TMPDIR");
  std::string path = (dir && *dir) ? dir : "/tmp/";
  if (path.back() != '/') path += '/';
  // For TMPDIR=/var/tmp the path is "/var/tmp/", 9 characters: a size of 9 returns 10 and writes
  // nothing, a size of 10 returns 9.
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
