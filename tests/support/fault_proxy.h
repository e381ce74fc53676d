// A fault-injecting TCP proxy on 127.0.0.1 between the driver and the test
// server. It forwards MySQL frames (4-byte header + payload) in both
// directions and, when armed, damages the traffic at a chosen frame:
// closes the connection part-way through it, truncates it, overwrites some
// of its bytes or gives it a wrong sequence number. It can also slow a
// direction down and deliver it in small pieces.
//
// Frames are counted per direction from the moment a fault is armed, over
// every connection through the proxy, so a test arms a fault just before
// the call whose reply it wants to damage. A fault fires once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kortest {

class FaultProxy {
 public:
  enum Dir { kUp = 0, kDown = 1 };  // client to server, server to client
  enum Action {
    kClose,     // send `keep` bytes of the frame (header included), then close both sides
    kTruncate,  // cut the payload to `keep` bytes and fix the header: well framed, short
    kCorrupt,   // overwrite payload bytes from `offset` with `bytes`
    kWrongSeq,  // add 1 to the frame's sequence number
  };
  struct Fault {
    Dir dir = kDown;
    int skip = 0;  // frames passed unharmed in that direction before the damaged one
    Action action = kClose;
    size_t keep = 0;
    size_t offset = 0;
    std::string bytes;
  };

  // Listens on the first free port of [first_port, last_port] and forwards
  // to host:port.
  FaultProxy(const std::string &host, uint16_t port, uint16_t first_port = 13440,
             uint16_t last_port = 13459);
  ~FaultProxy();  // closes every connection and joins the threads

  uint16_t port() const { return port_; }

  void arm(const Fault &f);
  void disarm();
  // True once the armed fault has been applied.
  bool fired() const { return fired_.load(); }
  // Each chunk of a direction is delayed by ms and, with piece > 0, sent in
  // pieces of at most that many bytes (each piece delayed).
  void set_delay(Dir d, int ms, size_t piece = 0);
  // Connections accepted so far.
  int accepted() const { return accepted_.load(); }
  // Closes every open connection at once (both sides).
  void drop_all();
  // The server goes away: every open connection closes, and connecting to
  // the proxy's port is refused (the port stays reserved for the proxy)
  // until come_up, which listens again (false when it could not).
  void go_down();
  bool come_up();

 private:
  struct Link;
  void accept_loop();
  void pump(std::shared_ptr<Link> link, Dir d);
  // Applies the armed fault to one whole frame when it is the one to
  // damage; returns false when the link must close after sending it.
  bool apply(Dir d, std::string &frame);

  std::string host_;
  uint16_t upstream_port_;
  uint16_t port_ = 0;
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> fired_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;

  std::mutex mu_;
  bool armed_ = false;
  Fault fault_;
  int seen_[2] = {0, 0};
  int delay_ms_[2] = {0, 0};
  size_t piece_[2] = {0, 0};
  std::vector<std::shared_ptr<Link>> links_;
  std::vector<std::thread> pumps_;
};

}  // namespace kortest
