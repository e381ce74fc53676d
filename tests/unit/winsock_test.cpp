// Socket stand-ins: start-up counting, address parsing and look-up, and a
// send to a closed peer that must fail instead of raising SIGPIPE.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include "platform/winsock.h"

TEST(Winsock, StartupAndCleanupKeepACount) {
  int before = WSAStartupCount();
  WSADATA d;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &d), 0);
  EXPECT_EQ(d.wVersion, MAKEWORD(2, 2));
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), 0);
  EXPECT_EQ(WSAStartupCount(), before + 2);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSAStartupCount(), before);
  if (before == 0) {
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  }
}

TEST(Winsock, DottedAddressesAndLookup) {
  EXPECT_EQ(inet_addr_ipv4("127.0.0.1"), 0x0100007Fu);
  EXPECT_EQ(inet_addr_ipv4("localhost"), 0xFFFFFFFFu);
  EXPECT_EQ(inet_addr_ipv4("1.2.3"), 0xFFFFFFFFu);
  EXPECT_EQ(inet_addr_ipv4(nullptr), 0xFFFFFFFFu);
  uint32_t a = 0;
  ASSERT_EQ(ws_lookup_ipv4("localhost", &a), 0);
  EXPECT_EQ(a & 0xFFu, 127u);
  EXPECT_EQ(ws_lookup_ipv4("no-such-host.invalid", &a), -1);
}

TEST(Winsock, SendToClosedPeerFailsWithoutSignal) {
  // With the default action SIGPIPE would end this test program.
  void (*old)(int) = std::signal(SIGPIPE, SIG_DFL);
  SOCKET sv[2];
  ASSERT_EQ(ws_socketpair(sv), 0);
  closesocket(sv[1]);
  char buf[64] = {0};
  long n = ws_send(sv[0], buf, sizeof buf);
  EXPECT_EQ(n, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), EPIPE);
  EXPECT_EQ(ws_readable_now(sv[0]), 1);
  EXPECT_EQ(ws_recv(sv[0], buf, sizeof buf), 0);
  closesocket(sv[0]);
  std::signal(SIGPIPE, old);
}

TEST(Winsock, ConnectToClosedPortFails) {
  SOCKET s = ws_tcp_socket();
  ASSERT_NE(s, INVALID_SOCKET);
  // Port 1 on loopback: nothing listens there in the test environment.
  EXPECT_EQ(ws_connect_ipv4(s, inet_addr_ipv4("127.0.0.1"), 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), ECONNREFUSED);
  closesocket(s);
}
