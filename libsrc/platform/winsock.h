// Windows Sockets 2 as the driver uses it, on BSD sockets.
//
// The protocol client and the library glue include this header instead of
// any POSIX socket header. Start-up and clean-up only keep a count; name
// look-up goes through getaddrinfo (thread-safe); every send is made with
// MSG_NOSIGNAL so a dead peer never raises SIGPIPE in the host process.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int SOCKET;
typedef uint16_t WORD;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)
#ifndef MAKEWORD
#define MAKEWORD(lo, hi) ((WORD)(((uint8_t)(lo)) | ((WORD)((uint8_t)(hi))) << 8))
#endif

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
};

// Counts the start-ups; always succeeds (0) and reports version 2.2.
int WSAStartup(WORD version, WSADATA *data);
// Counts the clean-ups down; 0, or SOCKET_ERROR without a matching start-up.
int WSACleanup();
// Number of start-ups not yet cleaned up.
int WSAStartupCount();
// The error of the last failed socket call of this thread (errno).
int WSAGetLastError();
void WSASetLastError(int err);

// An IPv4 address in network byte order, from dotted text ("a.b.c.d");
// INADDR_NONE (0xFFFFFFFF) when the text is not one.
uint32_t inet_addr_ipv4(const char *text);
// Looks the host name up and returns its first IPv4 address in network
// byte order through out; 0, or -1 when there is none (errno set).
int ws_lookup_ipv4(const char *host, uint32_t *out);

// A TCP stream socket (close-on-exec), or INVALID_SOCKET.
SOCKET ws_tcp_socket();
// Connects to the IPv4 address (network order) and port (host order);
// 0 or SOCKET_ERROR with errno set. Retried on EINTR.
int ws_connect_ipv4(SOCKET s, uint32_t addr, uint16_t port);
// send with MSG_NOSIGNAL; the number of bytes sent or SOCKET_ERROR.
long ws_send(SOCKET s, const void *buf, size_t len);
// recv; the number of bytes read, 0 when the peer closed, SOCKET_ERROR.
long ws_recv(SOCKET s, void *buf, size_t len);
// 1 when the socket has data or an end of stream waiting, 0 when nothing
// is waiting, SOCKET_ERROR on failure; never blocks.
int ws_readable_now(SOCKET s);
// Closes the socket; 0 or SOCKET_ERROR.
int closesocket(SOCKET s);
// Creates a connected pair of stream sockets (for tests and in-process
// peers); 0 or SOCKET_ERROR.
int ws_socketpair(SOCKET out[2]);
// Shuts down both directions without closing the descriptor.
int ws_shutdown(SOCKET s);
