// Windows Sockets 2 on BSD sockets: see winsock.h.
#include "platform/winsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
std::atomic<int> g_startups{0};
}

int WSAStartup(WORD version, WSADATA *data) {
  (void)version;
  if (data) {
    std::memset(data, 0, sizeof *data);
    data->wVersion = MAKEWORD(2, 2);
    data->wHighVersion = MAKEWORD(2, 2);
    std::strcpy(data->szDescription, "BSD sockets");
    std::strcpy(data->szSystemStatus, "Running");
  }
  ++g_startups;
  return 0;
}

int WSACleanup() {
  int n = g_startups.load();
  // A failed swap reloads n, so the count cannot drop below zero: of two threads cleaning up a
  // single start-up, one gets 0 and the other SOCKET_ERROR.
  while (n > 0) {
    if (g_startups.compare_exchange_weak(n, n - 1)) return 0;
  }
  return SOCKET_ERROR;
}

int WSAStartupCount() { return g_startups.load(); }

// Any later call that changes errno replaces this value, so read it right after the failure.
int WSAGetLastError() { return errno; }
void WSASetLastError(int err) { errno = err; }

uint32_t inet_addr_ipv4(const char *text) {
  struct in_addr a;
  if (!text || inet_pton(AF_INET, text, &a) != 1) return 0xFFFFFFFFu;
  return a.s_addr;
}

int ws_lookup_ipv4(const char *host, uint32_t *out) {
  if (!host || !out) {
    errno = EINVAL;
    return -1;
  }
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *res = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &res);
  if (rc != 0 || !res) {
    // getaddrinfo has its own error codes and sets errno only with EAI_SYSTEM; other failures get
    // one errno value here so that WSAGetLastError has something to report.
    if (rc != EAI_SYSTEM || errno == 0) errno = EHOSTUNREACH;
    return -1;
  }
  int result = -1;
  for (struct addrinfo *p = res; p; p = p->ai_next) {
    if (p->ai_family == AF_INET && p->ai_addrlen >= sizeof(struct sockaddr_in)) {
      struct sockaddr_in sin;
      std::memcpy(&sin, p->ai_addr, sizeof sin);
      *out = sin.sin_addr.s_addr;
      result = 0;
      break;
    }
  }
  freeaddrinfo(res);
  // Set after freeaddrinfo, which might disturb errno.
  if (result != 0) errno = EHOSTUNREACH;
  return result;
}

SOCKET ws_tcp_socket() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) return INVALID_SOCKET;
  int one = 1;
  // Commands are single small packets answered by the server: don't let
  // Nagle's algorithm hold them back.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

int ws_connect_ipv4(SOCKET s, uint32_t addr, uint16_t port) {
  struct sockaddr_in sin;
  std::memset(&sin, 0, sizeof sin);
  sin.sin_family = AF_INET;
  // Only the port is converted, since addr already arrives in network order.
  sin.sin_port = htons(port);
  sin.sin_addr.s_addr = addr;
  if (connect(s, reinterpret_cast<struct sockaddr *>(&sin), sizeof sin) == 0) return 0;
  if (errno != EINTR) return SOCKET_ERROR;
  // An interrupted connect goes on in the background: wait for it.
  struct pollfd pfd = {s, POLLOUT, 0};
  int rc;
  do {
    rc = poll(&pfd, 1, -1);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return SOCKET_ERROR;
  int err = 0;
  socklen_t len = sizeof err;
  // Becoming writable shows only that the attempt has ended. SO_ERROR tells how: 0 means
  // connected, while a value such as ECONNREFUSED is moved to errno like a direct failure.
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return SOCKET_ERROR;
  if (err != 0) {
    errno = err;
    return SOCKET_ERROR;
  }
  return 0;
}

long ws_send(SOCKET s, const void *buf, size_t len) {
  // One send call, which may take fewer than len bytes; an interruption comes back as SOCKET_ERROR
  // with EINTR.
  return static_cast<long>(send(s, buf, len, MSG_NOSIGNAL));
}

long ws_recv(SOCKET s, void *buf, size_t len) { return static_cast<long>(recv(s, buf, len, 0)); }

int ws_readable_now(SOCKET s) {
  struct pollfd pfd = {s, POLLIN, 0};
  int rc;
  do {
    rc = poll(&pfd, 1, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return SOCKET_ERROR;
  // A hang-up or error counts as readable because the next ws_recv then returns without blocking.
  return (rc > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR))) ? 1 : 0;
}

// Not retried on EINTR: Linux has released the descriptor by then, and a second close could hit
// one just opened by another thread.
int closesocket(SOCKET s) { return close(s) == 0 ? 0 : SOCKET_ERROR; }

int ws_socketpair(SOCKET out[2]) {
  int fds[2];
  // These are Unix-domain sockets, so TCP options do not apply to them. out is written only on
  // success.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return SOCKET_ERROR;
  out[0] = fds[0];
  out[1] = fds[1];
  return 0;
}

int ws_shutdown(SOCKET s) { return shutdown(s, SHUT_RDWR) == 0 ? 0 : SOCKET_ERROR; }
