// Win32 threads, events, semaphores, waits and thread-local storage on
// POSIX threads. Objects are reached through HANDLEs and released with
// CloseHandle; waits follow Win32's auto/manual-reset and time-out rules.
#pragma once

#include "platform/wintypes.h"

typedef void *HANDLE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u
#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u

// Events: manual-reset events stay signalled until reset; auto-reset events
// release one waiter and reset themselves. Security and name are ignored.
HANDLE CreateEventA(void *security, BOOL manual_reset, BOOL initial_state, const char *name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Counting semaphores.
HANDLE CreateSemaphoreA(void *security, int32_t initial_count, int32_t maximum_count,
                        const char *name);
BOOL ReleaseSemaphore(HANDLE semaphore, int32_t release_count, int32_t *previous_count);

// Threads. The start routine's result becomes the thread's exit code; a
// thread handle is signalled when the thread has ended.
typedef unsigned (*KOR_THREAD_START)(void *arg);
// Returns a thread handle (as _beginthreadex's uintptr_t), 0 on failure.
uintptr_t _beginthreadex(void *security, unsigned stack_size, KOR_THREAD_START start, void *arg,
                         unsigned init_flag, unsigned *thread_id);
// STILL_ACTIVE while the thread runs.
BOOL GetExitCodeThread(HANDLE thread, DWORD *exit_code);
// Threads are never killed from outside: this asks the thread to stop (see
// ThreadStopRequested; every wait of that thread, running or later, then
// fails with WAIT_FAILED) and waits for it to end; the exit code given is
// used when the thread did not set one.
BOOL TerminateThread(HANDLE thread, DWORD exit_code);
// True in a thread started by _beginthreadex once TerminateThread asked it
// to stop.
bool ThreadStopRequested();

// Waits for one object (event, semaphore or thread). Returns WAIT_OBJECT_0,
// WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// Waits for any (wait_all false) or all objects. Returns WAIT_OBJECT_0 + the
// index of the object that satisfied the wait, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE *objects, BOOL wait_all, DWORD milliseconds);
// Releases the handle; the object lives on while a thread still runs on it.
BOOL CloseHandle(HANDLE object);

// Thread-local storage.
DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
void *TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, void *value);
