// Standard handles that are closed.
#include "game_files.h"
#include "pty_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const std::string kHelloBlock =
    "\r\n `#** MESSAGE FROM THE SYSOP **\r\n"
    "`0-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-`2\r\n"
    "`%Hello\r\n`%\r\n`-000\r\n";

struct Streams : ::testing::Test {
  ScopedTempDir dir;
  void players(int n) {
    std::vector<std::string> names = {"VARN"};
    for (int i = 1; i <= n; ++i) names.push_back("P" + std::to_string(i));
    writeWholeFile(dir.file("PLAYER.DAT"), playerFile(names));
  }
  int delivered(int n) {
    int whole = 0;
    for (int p = 1; p <= n; ++p) whole += readWholeFile(dir.file("MAIL" + std::to_string(p) + ".DAT")) == kHelloBlock;
    return whole;
  }
};

// A closed handle is taken as /dev/null: a closed input has ended at once, a
// closed output takes everything. Neither may become a file of the tool's own.
TEST_F(Streams, ClosedStandardHandlesAreTheNullDevice) {
  players(2);
  struct Case {
    const char* what;
    RunOptions options;
    int status;
    const char* output;  // in standard output, when it is open
    bool delivered;
  } cases[] = {
      {"input closed", {.closeInput = true}, 1, "1>\r\nInput past end of file in module REZAREZ", false},
      {"input and output closed", {.closeInput = true, .closeOutput = true}, 1, "", false},
      {"output closed", {.closeOutput = true}, 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(dir.file("MAIL1.DAT").c_str());
    ::unlink(dir.file("MAIL2.DAT").c_str());
    RunResult r = runRedirected(dir.path(), c.options.closeInput ? "" : "Hello\n\ny", c.options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.output.find(c.output), std::string::npos) << r.output;
    EXPECT_EQ(delivered(2), c.delivered ? 2 : 0);
    EXPECT_EQ(r.errors, "");
  }
}

}  // namespace
