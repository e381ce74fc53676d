/*
 * Relays client connections to an upstream server and damages one chosen protocol frame on the
 * way. accept_loop() pairs each client with its own upstream socket in a Link and starts two
 * pumps, one for each direction. A pump cuts the byte stream into frames and passes them through
 * apply(), which fires the armed fault once. mu_ guards the fault, the delays and the lists of
 * links and threads. The port can also be taken down with go_down() and brought back with
 * come_up().
 */
#include "fault_proxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace kortest {

// Shared by both pumps and links_. shut() only wakes threads blocked on the sockets; the
// descriptors are closed when the last owner lets go, so no pump can use a number that has been
// given out again.
struct FaultProxy::Link {
  int fd[2] = {-1, -1};  // [kUp] reads from the client, [kDown] reads from the server
  std::atomic<bool> closed{false};
  void shut() {
    // Both pumps and drop_all() may get here; only the first call acts.
    if (closed.exchange(true)) return;
    for (int f : fd)
      if (f >= 0) ::shutdown(f, SHUT_RDWR);
  }
  ~Link() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
};

namespace {

int connect_upstream(const std::string &host, uint16_t port) {
  addrinfo hints{}, *res = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return -1;
  int fd = -1;
  // Tries each resolved address in turn, so a name with an IPv6 and an IPv4 address works when
  // just one of them answers.
  for (addrinfo *a = res; a; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    ::close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd >= 0) {
    int one = 1;
    // Sends small pieces at once instead of letting the kernel gather them, which would blur the
    // delays set by set_delay().
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

bool send_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

}  // namespace

namespace {

// A socket listening on the loopback port; -1 when that failed.
int listen_on(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  // With SO_REUSEADDR a bind can succeed on a port that another socket has bound but does not
  // listen on yet, so the port counts as won only after listen.
  if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(fd, 16) == 0)
    return fd;
  ::close(fd);
  return -1;
}

}  // namespace

FaultProxy::FaultProxy(const std::string &host, uint16_t port, uint16_t first_port,
                       uint16_t last_port)
    : host_(host), upstream_port_(port) {
  // The counter is wider than a port: with last_port 65535 a 16-bit one would wrap to 0 and never
  // end the loop.
  for (uint32_t p = first_port; p <= last_port && port_ == 0; ++p) {
    int fd = listen_on(static_cast<uint16_t>(p));
    if (fd >= 0) {
      listen_fd_ = fd;
      port_ = static_cast<uint16_t>(p);
    }
  }
  if (listen_fd_ < 0) throw std::runtime_error("fault proxy: no free port");
  acceptor_ = std::thread([this] { accept_loop(); });
}

void FaultProxy::go_down() {
  stopping_ = true;
  // The acceptor ends first, so no new link can appear after drop_all().
  if (acceptor_.joinable()) acceptor_.join();
  drop_all();
  // The port stays this proxy's: the socket stops listening (a connect is
  // refused) but keeps its binding, and without SO_REUSEADDR no other
  // process (a proxy of a test running beside this one) can take the port
  // meanwhile. Closing and binding again would leave a moment when it could.
  int zero = 0;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &zero, sizeof zero);
  ::shutdown(listen_fd_, SHUT_RDWR);
}

bool FaultProxy::come_up() {
  if (acceptor_.joinable()) return true;  // not down
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::listen(listen_fd_, 16) != 0) return false;
  // Cleared before the thread starts, or accept_loop() would return at once.
  stopping_ = false;
  acceptor_ = std::thread([this] { accept_loop(); });
  return true;
}

FaultProxy::~FaultProxy() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  drop_all();
  std::vector<std::thread> pumps;
  {
    std::lock_guard<std::mutex> g(mu_);
    // The threads are moved out and joined without the lock, since a pump takes mu_ for each frame
    // and would never finish otherwise.
    pumps.swap(pumps_);
  }
  for (auto &t : pumps) t.join();
}

void FaultProxy::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The short timeout is what lets the loop notice stopping_ when no client comes.
    int r = ::poll(&p, 1, 50);
    if (r <= 0) continue;
    int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int s = connect_upstream(host_, upstream_port_);
    if (s < 0) {
      ::close(c);
      continue;
    }
    auto link = std::make_shared<Link>();
    link->fd[kUp] = c;
    link->fd[kDown] = s;
    ++accepted_;
    std::lock_guard<std::mutex> g(mu_);
    links_.push_back(link);
    // The captured pointer keeps the link alive for as long as the pump runs.
    pumps_.emplace_back([this, link] { pump(link, kUp); });
    pumps_.emplace_back([this, link] { pump(link, kDown); });
  }
}

void FaultProxy::arm(const Fault &f) {
  std::lock_guard<std::mutex> g(mu_);
  fault_ = f;
  armed_ = true;
  fired_ = false;
  // Restarts the count, so skip is measured from this call and not from the start of a connection.
  seen_[kUp] = seen_[kDown] = 0;
}

void FaultProxy::disarm() {
  std::lock_guard<std::mutex> g(mu_);
  armed_ = false;
}

void FaultProxy::set_delay(Dir d, int ms, size_t piece) {
  std::lock_guard<std::mutex> g(mu_);
  delay_ms_[d] = ms;
  piece_[d] = piece;
}

void FaultProxy::drop_all() {
  std::lock_guard<std::mutex> g(mu_);
  for (auto &l : links_) l->shut();
}

// Returns false when the connection has to end after what is left of the frame has been sent.
bool FaultProxy::apply(Dir d, std::string &frame) {
  std::lock_guard<std::mutex> g(mu_);
  if (!armed_ || fault_.dir != d) return true;
  // Counts frames in the fault's direction over all links: with skip 2, the counts 0 and 1 pass
  // and the third frame is hit.
  if (seen_[d]++ < fault_.skip) return true;
  armed_ = false;
  fired_ = true;
  switch (fault_.action) {
    case kClose:
      // Here keep includes the 4 header bytes: 6 leaves the header and two bytes of payload, under
      // a length that promises more.
      if (frame.size() > fault_.keep) frame.resize(fault_.keep);
      return false;
    case kTruncate: {
      // Here keep counts payload only and the header is rewritten to match, so the frame is short
      // but well formed: 300 bytes with keep 10 become 14 bytes starting 0A 00 00.
      size_t len = frame.size() - 4;
      if (fault_.keep < len) len = fault_.keep;
      frame.resize(4 + len);
      frame[0] = static_cast<char>(len & 0xFF);
      frame[1] = static_cast<char>((len >> 8) & 0xFF);
      frame[2] = static_cast<char>((len >> 16) & 0xFF);
      return true;
    }
    case kCorrupt:
      // The offset starts after the header, and bytes past the end of the frame are dropped, so
      // its size stays the same.
      for (size_t i = 0; i < fault_.bytes.size() && 4 + fault_.offset + i < frame.size(); ++i)
        frame[4 + fault_.offset + i] = fault_.bytes[i];
      return true;
    case kWrongSeq:
      // Wraps from 255 to 0, as the number is one byte.
      frame[3] = static_cast<char>(static_cast<unsigned char>(frame[3]) + 1);
      return true;
  }
  return true;
}

void FaultProxy::pump(std::shared_ptr<Link> link, Dir d) {
  const int from = link->fd[d], to = link->fd[d == kUp ? kDown : kUp];
  std::string buf;
  char chunk[65536];
  bool go_on = true;
  while (go_on && !link->closed) {
    ssize_t n = ::recv(from, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buf.append(chunk, static_cast<size_t>(n));
    // Forward every whole frame; a partial one waits for its remaining bytes.
    std::string out;
    size_t pos = 0;
    while (go_on && buf.size() - pos >= 4) {
      const unsigned char *h = reinterpret_cast<const unsigned char *>(buf.data() + pos);
      size_t len = h[0] | (h[1] << 8) | (static_cast<size_t>(h[2]) << 16);
      if (buf.size() - pos < 4 + len) break;
      std::string frame = buf.substr(pos, 4 + len);
      pos += 4 + len;
      // On false the loop stops, but out is still sent below, with the cut frame last.
      go_on = apply(d, frame);
      out += frame;
    }
    buf.erase(0, pos);
    int delay;
    size_t piece;
    {
      // Copied under the lock, so the sleeps and sends below do not hold up other threads.
      std::lock_guard<std::mutex> g(mu_);
      delay = delay_ms_[d];
      piece = piece_[d];
    }
    // A piece of 0 sends everything at once; 10 bytes with piece 4 go as 4, 4 and 2, with the
    // delay before each.
    size_t step = piece ? piece : out.size();
    for (size_t off = 0; off < out.size(); off += step) {
      if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      size_t k = std::min(step, out.size() - off);
      if (!send_all(to, out.data() + off, k)) {
        go_on = false;
        break;
      }
    }
  }
  // Ends the other direction too, by waking the pump that is blocked on the same link.
  link->shut();
}

}  // namespace kortest
