#include "broadcast/broadcast.h"

#include <gtest/gtest.h>

TEST(FailureReport, LayoutAndMessages) {
  RunFailure f{75, 0x1, 0xAB};
  EXPECT_EQ(failureReport(f), "\r\nPath/File access error in module REZAREZ  at address 0001:00AB\r\n");
  EXPECT_EQ(failureMessage(200), "Unprintable error");
}
