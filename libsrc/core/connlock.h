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
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class ConnCallLock {
 public:
  void Enter();
  void Leave();
  void Acquire();
  void Release();
  // True while some thread or an anonymous hold has the lock.
  bool IsHeld();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  std::thread::id owner_{};  // the Enter holder; no thread for an anonymous hold
  uint32_t depth_ = 0;
};
