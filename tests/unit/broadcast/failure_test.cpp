#include "broadcast/broadcast.h"

#include <gtest/gtest.h>

TEST(FailureReport, LayoutAndMessages) {
  RunFailure f{75, 0x1, 0xAB};
  EXPECT_EQ(failureReport(f), "\r\nPath/File access error in module REZAREZ  at address 0001:00AB\r\n");
  EXPECT_EQ(failureMessage(200), "Unprintable error");
  EXPECT_EQ(failureMessage(62), "Input past end of file");
}

TEST(FailureReport, TwoRaisingPlacesNeverShareAnAddress) {
  RunFailure a = failureAt(5, std::source_location::current());
  RunFailure b = failureAt(5, std::source_location::current());
  EXPECT_NE(a.line, b.line);
}

TEST(NumberText, Digits) {
  EXPECT_EQ(NumberText(7), "7");
  EXPECT_EQ(NumberText(1200), "1200");
  EXPECT_EQ(NumberText(9099999), "9099999");
}
