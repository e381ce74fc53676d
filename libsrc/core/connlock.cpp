#include "core/connlock.h"


void ConnCallLock::Enter() {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lk(m_);
  if (held_ && owner_ == me) {
    ++depth_;
    return;
  }
  cv_.wait(lk, [this] { return !held_; });
  held_ = true;
  owner_ = me;
  depth_ = 1;
}

void ConnCallLock::Leave() {
  {
    std::lock_guard<std::mutex> g(m_);
    if (!held_ || depth_ == 0) return;
    if (--depth_ > 0) return;
    held_ = false;
    owner_ = std::thread::id();
  }
  cv_.notify_one();
}

void ConnCallLock::Acquire() {
  std::unique_lock<std::mutex> lk(m_);
  cv_.wait(lk, [this] { return !held_; });
  held_ = true;
  owner_ = std::thread::id();
  depth_ = 1;
}

void ConnCallLock::Release() {
  {
    std::lock_guard<std::mutex> g(m_);
    held_ = false;
    owner_ = std::thread::id();
    depth_ = 0;
  }
  cv_.notify_one();
}

bool ConnCallLock::IsHeld() {
  std::lock_guard<std::mutex> g(m_);
  return held_;
}
