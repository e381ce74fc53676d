// ConnCallLock: the per-connection lock held around every call body that runs
// on a connection.
//
// It is a binary semaphore, not a mutex, because the distributed-transaction
// layer takes it on one thread (a prepared branch) and may release it on
// another (commit or abort). Enter/Leave are the dispatcher's re-entrant use:
// the thread that holds it through Enter may enter again, counted by an owner
// count. Acquire/Release are the anonymous use: an Acquire holds the lock for
// nobody in particular, so every Enter, from any thread, waits until some
// thread calls Release.
//
// Every ODBC call on a connection takes it, and it is almost always free:
// the busy rule already keeps the calls of one connection apart, so only a
// transaction branch's hold or a cancel closing a cursor ever makes a call
// wait. Every taking of the lock happens with HandleLock held, so takers
// never race each other and need no atomic read-modify-write; giving it back
// is a plain store. The dispatcher tries it while it holds HandleLock for the
// handle look-up anyway; a thread that finds it held leaves HandleLock and
// tries again at short intervals (HandleLock is never held while waiting).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/wintypes.h"

class ConnCallLock {
 public:
  // With HandleLock held: enters when the lock is free or this thread's
  // Enter holds it. False when somebody else holds it.
  KOR_ALWAYS_INLINE bool TryEnterHeld() {
    const std::thread::id me = std::this_thread::get_id();
    // Only this thread stores its own id, so reading it back means it holds
    // the lock.
    if (owner_.load(std::memory_order_relaxed) == me) {
      depth_.store(depth_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      return true;
    }
    if (held_.load(std::memory_order_acquire)) return false;
    held_.store(true, std::memory_order_relaxed);
    owner_.store(me, std::memory_order_relaxed);
    depth_.store(1, std::memory_order_relaxed);
    return true;
  }
  // Without HandleLock: enters, waiting while somebody else holds the lock.
  void Enter();
  KOR_ALWAYS_INLINE void Leave() {
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
    const uint32_t depth = depth_.load(std::memory_order_relaxed);
    if (depth > 1) {
      depth_.store(depth - 1, std::memory_order_relaxed);
      return;
    }
    depth_.store(0, std::memory_order_relaxed);
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    held_.store(false, std::memory_order_release);
  }
  // The anonymous hold; waits like Enter.
  void Acquire();
  void Release() {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    depth_.store(0, std::memory_order_relaxed);
    held_.store(false, std::memory_order_release);
  }
  // True while some thread or an anonymous hold has the lock.
  bool IsHeld() { return held_.load(std::memory_order_acquire); }

 private:
  bool try_acquire_held();

  std::atomic<bool> held_{false};
  // The Enter holder; no thread for an anonymous hold or a free lock.
  std::atomic<std::thread::id> owner_{};
  std::atomic<uint32_t> depth_{0};  // written by the holder only
};
