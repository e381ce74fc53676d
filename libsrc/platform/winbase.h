// Win32 base services the driver uses, with their Windows names and meaning,
// implemented on POSIX: critical sections, process and thread facts, the
// temporary directory, the tick counter and the console.
#pragma once

#include <pthread.h>

#include "platform/wintypes.h"

// A recursive lock owned by the thread that entered it. Plain data, so it
// may live in records that are zero-filled before InitializeCriticalSection
// (all zero is a free lock).
//
// The dispatcher enters and leaves a critical section on every ODBC call, so
// the free case is inline and costs one compare-and-swap to enter and plain
// stores to leave. A thread that finds the lock held spins briefly, then
// sleeps on the lock word; the leaving thread wakes a sleeper it sees
// registered. Leaving does not fence its store against that check, so in a
// narrow window a sleeper may go unseen: sleeps are therefore bounded (a
// millisecond) and a sleeper always looks again.
struct CRITICAL_SECTION {
  int state;            // 0 free, 1 held
  int sleepers;         // threads asleep (or about to sleep) on state
  unsigned long owner;  // pthread_self() of the holder, 0 when free
  unsigned int count;   // the holder's nesting depth
};
typedef CRITICAL_SECTION *LPCRITICAL_SECTION;

void InitializeCriticalSection(CRITICAL_SECTION *cs);
void DeleteCriticalSection(CRITICAL_SECTION *cs);
// The contended halves of entering and leaving.
void CriticalSectionWait(CRITICAL_SECTION *cs);
void CriticalSectionWake(CRITICAL_SECTION *cs);

KOR_ALWAYS_INLINE void EnterCriticalSection(CRITICAL_SECTION *cs) {
  const unsigned long me = (unsigned long)pthread_self();
  if (__atomic_load_n(&cs->owner, __ATOMIC_RELAXED) == me) {
    cs->count++;
    return;
  }
  int expected = 0;
  if (!__atomic_compare_exchange_n(&cs->state, &expected, 1, false, __ATOMIC_ACQUIRE,
                                   __ATOMIC_RELAXED))
    CriticalSectionWait(cs);
  __atomic_store_n(&cs->owner, me, __ATOMIC_RELAXED);
  cs->count = 1;
}

KOR_ALWAYS_INLINE void LeaveCriticalSection(CRITICAL_SECTION *cs) {
  if (--cs->count > 0) return;
  __atomic_store_n(&cs->owner, 0UL, __ATOMIC_RELAXED);
  __atomic_store_n(&cs->state, 0, __ATOMIC_RELEASE);
  if (__atomic_load_n(&cs->sleepers, __ATOMIC_RELAXED) != 0) CriticalSectionWake(cs);
}

// Enters when the lock is free or already held by this thread: non-zero.
BOOL TryEnterCriticalSection(CRITICAL_SECTION *cs);

// The process's command line: the arguments of /proc/self/cmdline joined
// with blanks (an argument holding a blank is put in double quotes). Read
// once; the text stays valid for the life of the process.
LPCSTR GetCommandLineA(void);

// Writes the temporary directory ($TMPDIR or "/tmp/", always ending in '/')
// into the buffer of the given size. Returns its length without the
// terminator, or, when the buffer is too small (nothing written), the size
// the buffer needs including the terminator.
DWORD GetTempPathA(DWORD size, LPSTR buffer);

// The kernel's id of the calling thread.
DWORD GetCurrentThreadId(void);
// The process id.
DWORD GetCurrentProcessId(void);
// Milliseconds of a monotonic clock, wrapping at 2^32.
DWORD GetTickCount(void);

// Detaches from the console: nothing to do on this platform. Non-zero.
BOOL FreeConsole(void);
