// A scripted MySQL peer on 127.0.0.1 for the protocol client's tests: it
// accepts one connection and plays a list of steps (send a packet, read
// one, close). Only for what a real server can't be made to do: malformed
// or truncated packets, wrong sequence numbers, old handshakes, a close in
// the middle of a row.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kortest {

class FakeServer {
 public:
  FakeServer();   // listens on an ephemeral loopback port
  ~FakeServer();  // closes and joins

  uint16_t port() const { return port_; }

  // Script steps, played in order once a client connects (start()).
  FakeServer &packet(uint8_t seq, const std::string &payload);  // one frame
  FakeServer &raw(const std::string &bytes);                    // bytes as given
  FakeServer &expect();  // reads one frame; its payload goes to received()
  FakeServer &close();   // closes the connection (also done after the last step)

  void start();
  // Waits for the script to finish (at most a few seconds); false when it
  // did not.
  bool wait();
  std::vector<std::string> received();
  std::vector<int> received_seq();

  // Payload builders.
  static std::string handshake(const std::string &version, uint16_t caps,
                               const std::string &scramble20, uint8_t protocol = 10);
  static std::string ok(uint64_t affected = 0, uint64_t insert_id = 0, uint16_t status = 2);
  static std::string err(uint16_t code, const std::string &text);
  static std::string eof(uint16_t status = 2);
  static std::string lenc(uint64_t n);
  static std::string lenc_str(const std::string &s);
  // A 4.1 column definition.
  static std::string column(const std::string &name, uint8_t type, uint16_t flags = 0,
                            uint32_t length = 11, uint8_t decimals = 0, uint16_t charset = 8,
                            const std::string &table = "t");

 private:
  struct Step {
    int kind;  // 0 send, 1 expect, 2 close
    std::string bytes;
  };
  void run();

  int listen_fd_ = -1;
  int conn_fd_ = -1;
  uint16_t port_ = 0;
  std::vector<Step> steps_;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> received_;
  std::vector<int> received_seq_;
  bool done_ = false;
};

// The 20-byte scramble used by the fake handshakes.
extern const char kFakeScramble[21];

}  // namespace kortest
