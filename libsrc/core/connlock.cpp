#include "core/connlock.h"

#include <chrono>

void ConnCallLock::wait_and_take() {
  // Held by a transaction branch or a cursor being closed by a cancel: a
  // short spin for the latter, then polls a few times a millisecond.
  for (unsigned tries = 0;; ++tries) {
    bool expected = false;
    if (!held_.load(std::memory_order_relaxed) &&
        held_.compare_exchange_weak(expected, true, std::memory_order_acquire,
                                    std::memory_order_relaxed))
      return;
    if (tries < 64)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}
