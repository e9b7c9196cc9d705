// --help and --version answer without touching the game directory; any other
// arguments are ignored.
#include "game_files.h"
#include "pty_harness.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Each case runs in a fresh, empty directory with a whole dialogue as input, so a run that went on
// into the game would have keys to act on. The directory must still be empty afterwards.
TEST(ToolInfo, HelpAndVersionAloneTouchNoFile) {
  struct Case {
    std::string argument;
    std::string outputStart;
  } cases[] = {{"--help", "Usage: rezarezop\n"},
               {"-h", "Usage: rezarezop\n"},
               {"--version", "rezarezop " REZ_VERSION "\n"},
               {"-V", "rezarezop " REZ_VERSION "\n"}};
  for (const Case& c : cases) {
    ScopedTempDir dir;
    RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.arguments = {c.argument}});
    EXPECT_EQ(r.status, 0) << c.argument;
    // Only the start is compared, so the usage text may go on. substr stops at the end of a
    // shorter output, which then fails the comparison instead of throwing.
    EXPECT_EQ(r.output.substr(0, c.outputStart.size()), c.outputStart) << c.argument;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.argument;
  }
  ScopedTempDir dir;
  RunResult help = runRedirected(dir.path(), "", {.arguments = {"--help"}});
  EXPECT_NE(help.output.find("--version"), std::string::npos);
  EXPECT_EQ(help.output.back(), '\n');
  // Here the whole output must match: nothing may follow the version line.
  EXPECT_EQ(runRedirected(dir.path(), "", {.arguments = {"--version"}}).output, "rezarezop " REZ_VERSION "\n");
}

TEST(ToolInfo, OtherArgumentsAreIgnored) {
  // An option counts only as the sole argument: two known ones together, or "-hV" in one word,
  // start a normal delivery.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help", "--version"}, {"--bogus"}, {"-hV"}}) {
    ScopedTempDir dir;
    writeWholeFile(dir.file("PLAYER.DAT"), playerFile({"VARN", "one"}));
    RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.arguments = args});
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_NE(r.output.find("Sending message to player #1.....done!"), std::string::npos) << r.output;
    EXPECT_TRUE(fileExists(dir.file("MAIL1.DAT"))) << args[0];
  }
}

}  // namespace
