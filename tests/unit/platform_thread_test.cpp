// Win32 threads, events, semaphores and thread-local storage on POSIX.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/winsys.h"
#include "platform/winthread.h"

namespace {

// Bounds the waits that are meant to succeed: a lost wake-up fails the test after 20 seconds
// instead of hanging it.
constexpr DWORD kDeadlineMs = 20000;

// Gives 7 only if the event was signalled and 99 for any other end of the wait, so the exit code
// carries the wait's outcome back to the test.
unsigned worker(void *arg) {
  HANDLE ev = static_cast<HANDLE>(arg);
  return WaitForSingleObject(ev, kDeadlineMs) == WAIT_OBJECT_0 ? 7u : 99u;
}

TEST(WinThread, ExitCodeAfterTheThreadEnds) {
  // Manual reset and initially unset: the thread cannot finish before SetEvent, so the
  // STILL_ACTIVE and WAIT_TIMEOUT checks do not race with it.
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, worker, go, 0, nullptr));
  ASSERT_NE(t, nullptr);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  SetEvent(go);
  ASSERT_EQ(WaitForSingleObject(t, kDeadlineMs), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(CloseHandle(t));
  EXPECT_TRUE(CloseHandle(go));
}

// Polls without ever waiting, so it ends only by seeing the stop request. Its own result of 5
// differs from the 3 the test passes to TerminateThread, which shows whose code is kept.
unsigned until_stopped(void *) {
  while (!ThreadStopRequested()) {
  }
  return 5;
}

TEST(WinThread, TerminateAsksTheThreadToStopAndWaits) {
  HANDLE t =
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, until_stopped, nullptr, 0, nullptr));
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(TerminateThread(t, 3));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 3u) << "the exit code given to TerminateThread wins";
  CloseHandle(t);
}

// Shared by the test and its thread. It lives on the test's stack, so the thread must have ended
// before the test returns.
struct Blocked {
  HANDLE sem;
  // The initial 0 equals WAIT_OBJECT_0, so the expected WAIT_FAILED can come only from the
  // thread's own store.
  std::atomic<DWORD> result{0};
};

// Nothing releases the semaphore, so only termination can end this wait. The store after it shows
// that the thread ran on past the failed wait instead of being cut off inside it.
unsigned wait_forever(void *arg) {
  Blocked *b = static_cast<Blocked *>(arg);
  b->result = WaitForSingleObject(b->sem, INFINITE);
  return 0;
}

TEST(WinThread, TerminateEndsAThreadBlockedInAWait) {
  Blocked b;
  b.sem = CreateSemaphoreA(nullptr, 0, 1, nullptr);
  HANDLE t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, wait_forever, &b, 0, nullptr));
  ASSERT_NE(t, nullptr);
  // The thread may not have reached its wait yet; the outcome must be the same in either order.
  EXPECT_TRUE(TerminateThread(t, 0));  // returns once the thread has ended
  EXPECT_EQ(b.result.load(), WAIT_FAILED) << "the blocked wait fails";
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
  // Other threads' waits are not affected.
  EXPECT_EQ(WaitForSingleObject(b.sem, 0), WAIT_TIMEOUT);
  CloseHandle(t);
  CloseHandle(b.sem);
}

TEST(WinEvent, AutoResetReleasesOneWaitManualResetStays) {
  // The second argument selects manual reset and the third the initial state, so this event resets
  // itself and starts signalled.
  HANDLE aut = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(aut, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(aut, 0), WAIT_TIMEOUT) << "reset by the first wait";
  HANDLE man = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(man, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(man, 0), WAIT_OBJECT_0);
  ResetEvent(man);
  EXPECT_EQ(WaitForSingleObject(man, 0), WAIT_TIMEOUT);
  HANDLE both[2] = {aut, man};
  SetEvent(man);
  // Only the manual event is set, so waiting for either one answers with its index 1, and waiting
  // for both times out until the other is set too.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(aut);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  // An empty list is an error, not a wait that is satisfied at once.
  EXPECT_EQ(WaitForMultipleObjects(0, both, TRUE, 0), WAIT_FAILED);
  CloseHandle(aut);
  CloseHandle(man);
}

TEST(WinSemaphore, CountsAndLimits) {
  // An initial count of 2 above a maximum of 1 yields no handle.
  EXPECT_EQ(CreateSemaphoreA(nullptr, 2, 1, nullptr), nullptr);
  HANDLE s = CreateSemaphoreA(nullptr, 1, 2, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  int32_t prev = -1;
  // The successful wait took the count from 1 to 0, so releasing 2 fills it to the maximum and
  // reports the earlier 0. One more would make 3 and is refused.
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &prev));
  EXPECT_EQ(prev, 0);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr)) << "beyond the maximum";
  CloseHandle(s);
}

std::atomic<void *> g_seen{nullptr};
// The slot index travels in the pointer value itself, so no storage has to outlive the call.
unsigned tls_reader(void *arg) {
  DWORD idx = DWORD(reinterpret_cast<uintptr_t>(arg));
  g_seen = TlsGetValue(idx);
  return 0;
}

TEST(WinTls, ValuesArePerThread) {
  DWORD idx = TlsAlloc();
  ASSERT_NE(idx, TLS_OUT_OF_INDEXES);
  int x = 0;
  ASSERT_TRUE(TlsSetValue(idx, &x));
  EXPECT_EQ(TlsGetValue(idx), &x);
  // Preset to a non-null address, so that the null expected below must have been stored by the
  // thread.
  g_seen = &x;
  HANDLE t = reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, 0, tls_reader, reinterpret_cast<void *>(uintptr_t(idx)), 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(t, kDeadlineMs), WAIT_OBJECT_0);
  EXPECT_EQ(g_seen.load(), nullptr);
  CloseHandle(t);
  EXPECT_TRUE(TlsFree(idx));
}

TEST(WinSys, ProcessFacts) {
  // In the Win32 version number a clear top bit marks the NT family and the low byte is the major
  // version.
  EXPECT_EQ(GetVersion() & 0x80000000u, 0u);
  EXPECT_EQ(GetVersion() & 0xFFu, 10u);
  char name[256];
  DWORD size = sizeof name;
  // The size goes in as the buffer's capacity and comes back as the length with the terminator.
  ASSERT_TRUE(GetUserNameA(name, &size));
  EXPECT_EQ(size, DWORD(std::strlen(name) + 1));
  DWORD tiny = 1;
  EXPECT_FALSE(GetUserNameA(name, &tiny));
  EXPECT_EQ(tiny, size) << "the size needed";
  char path[4096];
  EXPECT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
  EXPECT_GT(GetModuleFileNameA(KorThisModule(), path, sizeof path), 0u);
  char buf[8];
  // Seven letters and the terminator exactly fill the buffer; the returned length leaves the
  // terminator out.
  EXPECT_EQ(LoadStringA(nullptr, 1, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "Brantlo");
  // An unknown identifier must also empty the buffer, or the text of the call before would remain.
  EXPECT_EQ(LoadStringA(nullptr, 9999, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

}  // namespace
