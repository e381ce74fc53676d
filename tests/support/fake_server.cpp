/*
 * Plays a script against one client over a loopback socket and builds the MySQL packets that the
 * script sends. The step calls append to steps_ and return the object for chaining; start() hands
 * the list to a thread, and run() walks it until a step fails or the list ends. The thread reads
 * steps_ without a lock, so the script has to be complete before start(). mu_ guards the received
 * frames and done_, which the test's thread reads.
 */
#include "fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace kortest {

const char kFakeScramble[21] = "abcdefghijklmnopqrst";

namespace {

// EINTR starts the full wait again. A hangup or socket error also counts as readable, and the
// accept or recv that follows reports it.
bool wait_readable(int fd, int ms) {
  struct pollfd p = {fd, POLLIN, 0};
  int rc;
  do {
    rc = poll(&p, 1, ms);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

bool read_exact(int fd, char *buf, size_t n) {
  while (n > 0) {
    // The 10 s limit applies to each piece that arrives, not to the whole read.
    if (!wait_readable(fd, 10000)) return false;
    ssize_t got = recv(fd, buf, n, 0);
    if (got <= 0) return false;
    buf += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

FakeServer::FakeServer() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in sin;
  std::memset(&sin, 0, sizeof sin);
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back after the bind.
  sin.sin_port = 0;
  bind(listen_fd_, reinterpret_cast<struct sockaddr *>(&sin), sizeof sin);
  socklen_t len = sizeof sin;
  getsockname(listen_fd_, reinterpret_cast<struct sockaddr *>(&sin), &len);
  port_ = ntohs(sin.sin_port);
  // Listening already here lets a client connect before start(): the connection waits in the
  // backlog until run() accepts it.
  listen(listen_fd_, 4);
}

FakeServer::~FakeServer() {
  // The thread uses both descriptors, so it has to end before they are closed.
  if (thread_.joinable()) thread_.join();
  if (conn_fd_ >= 0) ::close(conn_fd_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

// The header is the payload length in three bytes, low byte first, then the sequence number: 300
// bytes with seq 1 give 2C 01 00 01.
FakeServer &FakeServer::packet(uint8_t seq, const std::string &payload) {
  std::string f;
  uint32_t n = static_cast<uint32_t>(payload.size());
  f.push_back(static_cast<char>(n & 0xFF));
  f.push_back(static_cast<char>((n >> 8) & 0xFF));
  f.push_back(static_cast<char>((n >> 16) & 0xFF));
  f.push_back(static_cast<char>(seq));
  f += payload;
  steps_.push_back({0, f});
  return *this;
}

FakeServer &FakeServer::raw(const std::string &bytes) {
  steps_.push_back({0, bytes});
  return *this;
}

FakeServer &FakeServer::expect() {
  steps_.push_back({1, ""});
  return *this;
}

FakeServer &FakeServer::close() {
  steps_.push_back({2, ""});
  return *this;
}

void FakeServer::start() {
  thread_ = std::thread([this] { run(); });
}

void FakeServer::run() {
  if (wait_readable(listen_fd_, 10000))
    conn_fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (conn_fd_ >= 0) {
    for (const Step &s : steps_) {
      if (s.kind == 0) {
        // MSG_NOSIGNAL turns a client that has hung up into an error here instead of a SIGPIPE
        // that kills the test program.
        if (send(conn_fd_, s.bytes.data(), s.bytes.size(), MSG_NOSIGNAL) < 0) break;
      } else if (s.kind == 1) {
        char h[4];
        if (!read_exact(conn_fd_, h, 4)) break;
        // Plain char may be signed, so without the casts a length byte of 0x80 or more would turn
        // negative and spoil the sum.
        uint32_t n = static_cast<unsigned char>(h[0]) | (static_cast<unsigned char>(h[1]) << 8) |
                     (static_cast<unsigned char>(h[2]) << 16);
        std::string body(n, '\0');
        if (n && !read_exact(conn_fd_, &body[0], n)) break;
        // Locked only after the frame is complete, so received() does not block while the client
        // is slow.
        std::lock_guard<std::mutex> g(mu_);
        received_.push_back(body);
        received_seq_.push_back(static_cast<unsigned char>(h[3]));
      } else {
        break;
      }
    }
    ::shutdown(conn_fd_, SHUT_RDWR);
    ::close(conn_fd_);
    // Keeps the destructor from closing the same number again, which may belong to another
    // descriptor by then.
    conn_fd_ = -1;
  }
  std::lock_guard<std::mutex> g(mu_);
  done_ = true;
}

bool FakeServer::wait() {
  // Joined before mu_ is taken, because run() needs mu_ to finish.
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> g(mu_);
  return done_;
}

std::vector<std::string> FakeServer::received() {
  std::lock_guard<std::mutex> g(mu_);
  return received_;
}

std::vector<int> FakeServer::received_seq() {
  std::lock_guard<std::mutex> g(mu_);
  return received_seq_;
}

// One byte holds values up to 250; above that a marker byte gives the width. So 250 is FA, 251 is
// FC FB 00 and 300 is FC 2C 01.
std::string FakeServer::lenc(uint64_t n) {
  std::string s;
  if (n <= 250) {
    s.push_back(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    s.push_back(static_cast<char>(0xFC));
    for (int i = 0; i < 2; ++i) s.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  } else if (n <= 0xFFFFFF) {
    s.push_back(static_cast<char>(0xFD));
    for (int i = 0; i < 3; ++i) s.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  } else {
    s.push_back(static_cast<char>(0xFE));
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  }
  return s;
}

std::string FakeServer::lenc_str(const std::string &v) { return lenc(v.size()) + v; }

// The scramble is sent in two parts, 8 bytes early and 12 after the filler, so scramble20 needs
// all 20 bytes.
std::string FakeServer::handshake(const std::string &version, uint16_t caps,
                                  const std::string &scramble20, uint8_t protocol) {
  std::string p;
  p.push_back(static_cast<char>(protocol));
  p += version;
  p.push_back('\0');
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  p += std::string("\x07\x00\x00\x00", 4);  // thread id 7
  p += scramble20.substr(0, 8);
  p.push_back('\0');
  p.push_back(static_cast<char>(caps & 0xFF));
  p.push_back(static_cast<char>(caps >> 8));
  if (protocol == 9) return p;
  p.push_back(8);                   // character set
  p += std::string("\x02\x00", 2);  // status
  p += std::string(13, '\0');       // capability high bytes, length, filler
  p += scramble20.substr(8, 12);
  p.push_back('\0');
  return p;
}

// The defaults give 00 00 00 02 00 00 00: marker, two counts, status, warnings.
std::string FakeServer::ok(uint64_t affected, uint64_t insert_id, uint16_t status) {
  std::string p(1, '\0');
  p += lenc(affected) + lenc(insert_id);
  p.push_back(static_cast<char>(status & 0xFF));
  p.push_back(static_cast<char>(status >> 8));
  p += std::string(2, '\0');
  return p;
}

// The text follows the code directly, with no SQLSTATE added. Code 1045 (0x0415) is sent as FF 15
// 04.
std::string FakeServer::err(uint16_t code, const std::string &text) {
  std::string p(1, static_cast<char>(0xFF));
  p.push_back(static_cast<char>(code & 0xFF));
  p.push_back(static_cast<char>(code >> 8));
  return p + text;
}

// Warnings come before the status here, the reverse of ok().
std::string FakeServer::eof(uint16_t status) {
  std::string p(1, static_cast<char>(0xFE));
  p += std::string(2, '\0');
  p.push_back(static_cast<char>(status & 0xFF));
  p.push_back(static_cast<char>(status >> 8));
  return p;
}

std::string FakeServer::column(const std::string &name, uint8_t type, uint16_t flags,
                               uint32_t length, uint8_t decimals, uint16_t charset,
                               const std::string &table) {
  std::string p = lenc_str("def") + lenc_str("db") + lenc_str(table) + lenc_str(table) +
                  lenc_str(name) + lenc_str(name);
  // Byte count of the fixed part that follows: charset 2, length 4, type 1, flags 2, decimals 1,
  // filler 2.
  p.push_back(0x0c);
  p.push_back(static_cast<char>(charset & 0xFF));
  p.push_back(static_cast<char>(charset >> 8));
  for (int i = 0; i < 4; ++i) p.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  p.push_back(static_cast<char>(type));
  p.push_back(static_cast<char>(flags & 0xFF));
  p.push_back(static_cast<char>(flags >> 8));
  p.push_back(static_cast<char>(decimals));
  p += std::string(2, '\0');
  return p;
}

}  // namespace kortest
