// The driver's log lines while the object lives: a log channel of every
// level and category that keeps what it receives (the driver writes its
// log nowhere else unless a trace asks for it). One at a time.
//
//   kortest::LogCapture log;
//   ... a call that logs ...
//   EXPECT_NE(log.text().find("unknown escape"), std::string::npos);
#pragma once

#include <cstdlib>
#include <mutex>
#include <string>

#include "util/ulog.h"

namespace kortest {

class LogCapture {
 public:
  LogCapture() {
    {
      std::lock_guard<std::mutex> g(mu());
      lines().clear();
    }
    channel_ = ulog_open_callback(emit, nullptr, ULOG_DEBUG, 0xFFFFFFFFu, 0);
  }
  ~LogCapture() {
    if (!channel_) return;
    ulog_close(channel_);
    std::free(channel_);
  }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  // Every line received so far, each with its newline.
  std::string text() const {
    std::lock_guard<std::mutex> g(mu());
    return lines();
  }

 private:
  static std::mutex &mu() {
    static std::mutex m;
    return m;
  }
  static std::string &lines() {
    static std::string s;
    return s;
  }
  static void emit(LogChannel *, int, const char *line) {
    std::lock_guard<std::mutex> g(mu());
    lines() += line;
  }
  LogChannel *channel_ = nullptr;
};

}  // namespace kortest
