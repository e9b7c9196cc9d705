#include "platform/file_access.h"

#include "broadcast/failure_report.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>

namespace {

constexpr FileStep kSteps[] = {FileStep::Open, FileStep::Create, FileStep::Read, FileStep::Write, FileStep::Close};

}  // namespace

// No errno at any step reads as success (code 0 is "no failure" to every
// caller) or as a code the report has no message for.
TEST(FileAccess, EveryErrnoBecomesAFailureTheReportNames) {
  for (int err = 0; err < 256; ++err)
    for (FileStep step : kSteps) {
      int code = failureCodeFor(err, step);
      EXPECT_NE(code, 0) << "errno " << err << " at step " << static_cast<int>(step);
      EXPECT_NE(failureMessage(code), "Unprintable error") << "errno " << err << " gives code " << code;
    }
}

// README's table of what each message means on Linux is what the tool does:
// each row's message is its code's, and every errno the row names gives that
// code at one step or another (a row that says "never" names an errno that
// gives the code at no step).
TEST(FileAccess, ReadmeFailureTableHoldsForEveryErrnoItNames) {
  static const std::map<std::string, int> kErrnos = {
      {"EACCES", EACCES}, {"EPERM", EPERM},   {"EMFILE", EMFILE},   {"ENFILE", ENFILE},       {"ENOENT", ENOENT},
      {"ENOTDIR", ENOTDIR}, {"EROFS", EROFS}, {"EAGAIN", EAGAIN},   {"EBUSY", EBUSY},         {"ETXTBSY", ETXTBSY},
      {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},     {"EIO", EIO},             {"ENXIO", ENXIO},
      {"ENODEV", ENODEV}, {"ENOMEDIUM", ENOMEDIUM}, {"EMEDIUMTYPE", EMEDIUMTYPE}, {"ENOMEM", ENOMEM},
  };
  std::ifstream readme(REZ_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme) << "no README.md";
  std::string line;
  while (std::getline(readme, line) && line.rfind("What each message means on Linux", 0) != 0) {
  }
  ASSERT_TRUE(readme) << "README has no table of what each message means";
  const std::regex row(R"(^\| ([^|]+) \| ([0-9]+) \| (.*) \|$)");
  const std::regex errnoName("`(E[A-Z0-9]+)`");
  int rows = 0, named = 0;
  bool inTable = false;
  while (std::getline(readme, line)) {
    if (line.rfind("|", 0) != 0) {
      if (inTable) break;
      continue;
    }
    inTable = true;
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;  // the heading and its rule
    ++rows;
    const std::string message = m[1];
    const int code = std::stoi(m[2]);
    EXPECT_EQ(failureMessage(code), message) << line;
    const std::string cause = m[3];
    const bool never = cause.rfind("never", 0) == 0;
    for (std::sregex_iterator e(cause.begin(), cause.end(), errnoName), end; e != end; ++e) {
      const std::string name = (*e)[1];
      auto known = kErrnos.find(name);
      if (known == kErrnos.end()) {
        ADD_FAILURE() << "README names " << name << ", which this test does not know";
        continue;
      }
      ++named;
      bool gives = false;
      for (FileStep step : kSteps) gives = gives || failureCodeFor(known->second, step) == code;
      EXPECT_NE(gives, never) << name << (never ? " gives code " : " never gives code ") << code << " (" << message
                              << ")";
    }
  }
  EXPECT_GT(rows, 0) << "no row read from README's table";
  EXPECT_GT(named, 0) << "no errno read from README's table";
}
