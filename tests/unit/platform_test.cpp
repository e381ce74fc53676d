#include <gtest/gtest.h>

#include "platform/wintypes.h"

TEST(PlatformTypes, WindowsWidthsHold) {
  EXPECT_EQ(sizeof(LONG32), 4u);
  EXPECT_EQ(sizeof(SQLWCHAR), 2u);
  EXPECT_EQ(sizeof(SQLLEN), 8u);
}
