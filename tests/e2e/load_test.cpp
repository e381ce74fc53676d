// Both libraries load, and the test server answers on its port.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "odbc_env.h"

// Loads each driver library directly with dlopen and checks its exported symbols, then opens a
// plain TCP connection to the test server; no ODBC call is involved.
TEST(Load, BothLibrariesLoadAndExportLibMain) {
  for (const auto &lib : kortest::drivers()) {
    // RTLD_NOW binds all undefined symbols at load, so a missing one fails here, not at first
    // call.
    void *h = dlopen(lib.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << lib.path << ": " << dlerror();
    EXPECT_NE(dlsym(h, "LibMain"), nullptr) << lib.name;
    EXPECT_NE(dlsym(h, "WEP"), nullptr) << lib.name;
    EXPECT_EQ(dlsym(h, "DllAttach"), nullptr) << lib.name << " leaks internal names";
    dlclose(h);
  }
}

TEST(Load, TestServerAcceptsConnections) {
  const auto &s = kortest::server();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(s.port)));
  // The host must be a dotted IPv4 address, since inet_pton resolves no names.
  inet_pton(AF_INET, s.host.c_str(), &a.sin_addr);
  // EXPECT, not ASSERT, so a refused connection still reaches close.
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0)
      << "no server on " << s.host << ":" << s.port << " (scripts/testdb.sh start)";
  close(fd);
}
