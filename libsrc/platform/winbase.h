// Win32 base services the driver uses, with their Windows names and meaning,
// implemented on POSIX: critical sections, process and thread facts, the
// temporary directory, the tick counter and the console.
#pragma once

#include <pthread.h>

#include "platform/wintypes.h"

// A recursive lock owned by the thread that entered it. Plain data, so it
// may live in records that are zero-filled before InitializeCriticalSection.
struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};
typedef CRITICAL_SECTION *LPCRITICAL_SECTION;

void InitializeCriticalSection(CRITICAL_SECTION *cs);
void DeleteCriticalSection(CRITICAL_SECTION *cs);
void EnterCriticalSection(CRITICAL_SECTION *cs);
void LeaveCriticalSection(CRITICAL_SECTION *cs);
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
