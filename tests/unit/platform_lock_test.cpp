// Critical sections under contention: exclusion, nesting, and waiters that
// sleep on a lock held for longer than they spin.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/winbase.h"

namespace {

using namespace std::chrono_literals;

// Waits for a flag without ever hanging the test run.
bool wait_for(const std::atomic<bool> &flag,
              std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(CriticalSection, ExcludesAndNestsUnderContention) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  long counter = 0;  // plain: only the lock keeps the increments apart
  long inside = 0;
  long overlaps = 0;
  const int kThreads = 8, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        EnterCriticalSection(&cs);
        if (++inside != 1) ++overlaps;
        if (i % 3 == 0) {
          EnterCriticalSection(&cs);  // the holder enters again
          ++counter;
          LeaveCriticalSection(&cs);
        } else {
          ++counter;
        }
        // Now and then a long hold sends the others to sleep on the lock.
        if (t == 0 && i % 2000 == 0) std::this_thread::sleep_for(2ms);
        --inside;
        LeaveCriticalSection(&cs);
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(counter, long(kThreads) * kRounds);
  EXPECT_EQ(overlaps, 0);
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, OnlyTheLastLeaveFreesIt) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  bool other = true;
  std::thread([&] { other = TryEnterCriticalSection(&cs) != 0; }).join();
  EXPECT_FALSE(other) << "still held once";
  LeaveCriticalSection(&cs);
  std::thread([&] {
    other = TryEnterCriticalSection(&cs) != 0;
    if (other) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(other);
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, SleepingWaitersGetTheLock) {
  // Several threads wait far longer than they spin; every one of them must
  // get the lock once it is left, one after the other.
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  std::atomic<int> entered{0};
  std::atomic<bool> all_in{false};
  std::vector<std::thread> waiters;
  for (int t = 0; t < 4; ++t) {
    waiters.emplace_back([&] {
      EnterCriticalSection(&cs);
      if (++entered == 4) all_in = true;
      LeaveCriticalSection(&cs);
    });
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(entered.load(), 0);
  LeaveCriticalSection(&cs);
  EXPECT_TRUE(wait_for(all_in));
  for (auto &th : waiters) th.join();
  DeleteCriticalSection(&cs);
}

}  // namespace
