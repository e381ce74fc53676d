#include "core/connlock.h"

#include <chrono>

#include "platform/winbase.h"

extern CRITICAL_SECTION HandleLock;

namespace {

// Runs try_once under HandleLock until it succeeds: a short while yielding
// (a cancel closing a cursor), then a few times a millisecond (a
// transaction branch held until its commit).
template <typename F>
void take_under_handle_lock(F try_once) {
  for (unsigned tries = 0;; ++tries) {
    EnterCriticalSection(&HandleLock);
    const bool taken = try_once();
    LeaveCriticalSection(&HandleLock);
    if (taken) return;
    if (tries < 64)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

void ConnCallLock::Enter() {
  take_under_handle_lock([this] { return TryEnterHeld(); });
}

bool ConnCallLock::try_acquire_held() {
  if (held_.load(std::memory_order_acquire)) return false;
  held_.store(true, std::memory_order_relaxed);
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  depth_.store(1, std::memory_order_relaxed);
  return true;
}

void ConnCallLock::Acquire() {
  take_under_handle_lock([this] { return try_acquire_held(); });
}
