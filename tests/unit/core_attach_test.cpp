// Start-up checks and the set-up strings of the library.
#include <gtest/gtest.h>

#include <cstring>

#include "core/dllmain.h"
#include "core/setup.h"
#include "dll/drventry.h"
#include "platform/winsock.h"

namespace {

// The low byte is the major version, and the top bit marks the platforms outside the NT family.
// With that bit set, 0x80000103 has major 3 and is refused while 0x80000104 has 4 and passes;
// 0x80000000 passes although its major is 0.
TEST(CheckWindowsVersion, RefusesOnlyOldNonNtPlatforms) {
  struct Case {
    DWORD version;
    int expected;
  } cases[] = {
      {0x80000000u, 0},   // exactly the top bit: accepted
      {0x80000103u, -1},  // top bit, a lower bit, major 3: refused
      {0x80000003u, -1}, {0x80000001u, -1}, {0x80000104u, 0},  // major 4
      {0x8000000Au, 0},  {0x00000003u, 0},  // NT family, whatever the major version
      {0x4A61000Au, 0},  {0xFFFFFF00u, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CheckWindowsVersionValue(c.version), c.expected) << std::hex << c.version;
  EXPECT_EQ(CheckWindowsVersion(), 0) << "this platform reports Windows NT 10";
}

TEST(SetupStrings, NameAndKeyCutToTheBuffer) {
  char buf[100];
  ASSERT_EQ(GetSetupDatabase(buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "Brantlow Solo for MySQL 5.x (Unicode)");
  ASSERT_EQ(GetSetupRegistry(buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "SOFTWARE\\Brantlow Software\\Brantlow Solo for MySQL 5.x (Unicode)");
  char small[20];
  // Being cut is no failure: 20 bytes take the first 19 characters and the terminator, and the
  // result is still 1, so it cannot tell a caller that the text was shortened.
  ASSERT_EQ(GetSetupRegistry(small, sizeof small), 1);
  EXPECT_STREQ(small, "SOFTWARE\\Brantlow S");
  ASSERT_EQ(GetSetupDatabase(small, 9), 1);
  EXPECT_STREQ(small, "Brantlow");
}

TEST(SetupStrings, NoBufferNoWrite) {
  char buf[8];
  std::memset(buf, 'q', sizeof buf);
  EXPECT_EQ(GetSetupDatabase(buf, 0), 0);
  EXPECT_EQ(GetSetupDatabase(buf, -5), 0);
  EXPECT_EQ(GetSetupRegistry(buf, 0), 0);
  for (char c : buf) EXPECT_EQ(c, 'q');
}

TEST(SetupRegGetValue, MissingValueGivesTheDefault) {
  char buf[16];
  EXPECT_EQ(SetupRegGetValue("ODBC", "NoSuchValueAnywhere", "dflt", buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "dflt");
  // The result counts the characters written, not the 19 of the default: 8 bytes hold 7 and the
  // terminator.
  EXPECT_EQ(SetupRegGetValue("Nowhere", "DebugFile", "a-long-default-text", buf, 8), 7);
  EXPECT_STREQ(buf, "a-long-");
}

TEST(SocketGlue, EachStartIsMatchedByOneCleanup) {
  // Other tests in the process may have left the count above 0, so the checks are relative to it.
  const int before = WSAStartupCount();
  ASSERT_EQ(drv_init_sockets(), 1);
  EXPECT_EQ(WSAStartupCount(), before + 1);
  EXPECT_EQ(drv_term_sockets(), 1);
  EXPECT_EQ(WSAStartupCount(), before);
}

}  // namespace
