#include "broadcast/failure_report.h"
#include "console/console.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#ifndef REZ_SOURCE_DIR
#error "REZ_SOURCE_DIR must name the source tree"
#endif

namespace {

TEST(FailureReport, LayoutAndMessages) {
  RunFailure f{75, 0x1, 0xAB};
  EXPECT_EQ(failureReport(f), "\r\nPath/File access error in module REZAREZ  at address 0001:00AB\r\n");
  EXPECT_EQ(failureMessage(200), "Unprintable error");
  EXPECT_EQ(failureMessage(62), "Input past end of file");
}

TEST(FailureReport, AddressOfARealRaisingPlace) {
  try {
    moveCursor(0, 1);
    FAIL() << "moveCursor(0, 1) did not raise";
  } catch (const RunFailure& f) {
    EXPECT_EQ(f.code, failure::kIllegalFunctionCall);
    EXPECT_EQ(f.file, sourceFileNumber("src/console/screen.cpp"));
    EXPECT_NE(f.file, 0xFFFF);
    EXPECT_GT(f.line, 0);
  }
}

// Every source file that raises has a number of its own in the report's address.
TEST(FailureReport, EveryRaisingFileHasANumber) {
  namespace fs = std::filesystem;
  int raising = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(REZ_SOURCE_DIR) / "src")) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    if (s.find("raiseFailure(") == std::string::npos && s.find("failureAt(") == std::string::npos) continue;
    ++raising;
    EXPECT_NE(sourceFileNumber(entry.path().c_str()), 0xFFFF) << entry.path() << " raises but has no number";
  }
  EXPECT_GT(raising, 0);
}

}  // namespace
