#include "broadcast/failure_report.h"
#include "console/console.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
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
    EXPECT_GT(f.point, 0);
  }
}

// The tool's source files that name a failure point, with their text.
std::map<std::string, std::string> raisingSources() {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(REZ_SOURCE_DIR) / "src")) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    if (s.find("raiseFailure(") != std::string::npos || s.find("failureAt(") != std::string::npos ||
        s.find("FailurePoint{") != std::string::npos)
      files[entry.path().string()] = std::move(s);
  }
  return files;
}

// Every source file that raises has a number of its own in the report's address.
TEST(FailureReport, EveryRaisingFileHasANumber) {
  const auto files = raisingSources();
  EXPECT_FALSE(files.empty());
  for (const auto& [path, text] : files)
    EXPECT_NE(sourceFileNumber(path.c_str()), 0xFFFF) << path << " raises but has no number";
}

// Within a file, no two places share a failure point, and none is 0: an
// address names one place.
TEST(FailureReport, FailurePointsAreDistinctWithinTheirFile) {
  const std::regex point(R"(FailurePoint\{(\d+)\})");
  for (const auto& [path, text] : raisingSources()) {
    std::set<int> seen;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), point); it != std::sregex_iterator(); ++it) {
      int n = std::stoi((*it)[1]);
      EXPECT_GT(n, 0) << path;
      EXPECT_TRUE(seen.insert(n).second) << path << ": failure point " << n << " stands twice";
    }
  }
}

}  // namespace
