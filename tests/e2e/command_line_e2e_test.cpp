// The command line: --help and --version alone, the players to serve, usage
// errors found before any file is touched, and a stopped run finished by the
// command it leaves on standard error.
#include "game_files.h"
#include "pty_harness.h"
#include "tool_process.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The last line of a text that ends in a line end.
std::string lastLine(const std::string& text) {
  size_t end = text.size() - (text.ends_with('\n') ? 1 : 0);
  size_t start = text.rfind('\n', end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

TEST(CommandLine, HelpAndVersionAloneTouchNoFile) {
  struct Case {
    std::string argument;
    std::string outputStart;
  } cases[] = {{"--help", "Usage: rezarezop"},
               {"-h", "Usage: rezarezop"},
               {"--version", "rezarezop " REZ_VERSION "\n"},
               {"-V", "rezarezop " REZ_VERSION "\n"}};
  for (const Case& c : cases) {
    ScopedTempDir dir;
    RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.arguments = {c.argument}});
    EXPECT_EQ(r.status, 0) << c.argument;
    EXPECT_EQ(r.output.substr(0, c.outputStart.size()), c.outputStart) << c.argument;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.argument;
  }
  ScopedTempDir dir;
  RunResult help = runRedirected(dir.path(), "", {.arguments = {"--help"}});
  for (const char* option : {"--players LIST", "--lock-wait SECONDS", "--version", "75", "64"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
}

// A mistyped command line never starts a run: no PLAYER.DAT is made, no mail
// file touched, and standard error says what was wrong.
TEST(CommandLine, UsageErrorsTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    bool players;  // the game has two players (else no PLAYER.DAT at all)
  } cases[] = {
      {{"-v"}, false}, {{"--version", "extra"}, false}, {{"--bogus"}, false}, {{"--help", "--version"}, false},
      {{"--players", "1"}, false},  // no game here: nobody to serve
      {{"--players", "0"}, true},   {{"--players", "3"}, true},  {{"--players", "2-3"}, true},
      {{"--players", "3-"}, true},  {{"--players", "x"}, true},  {{"--players", "2,"}, true},
      {{"--lock-wait", "-1"}, true}, {{"--lock-wait"}, true},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    if (c.players) writeWholeFile(dir.file("PLAYER.DAT"), playerFile(2));
    RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.arguments = c.args});
    std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.status, 64) << what;
    EXPECT_EQ(r.output.find("RezaRezOp"), std::string::npos) << what << "\n" << r.output;
    EXPECT_EQ(r.errors.rfind("rezarezop: ", 0), 0u) << what << "\n" << r.errors;
    EXPECT_NE(r.errors.find("rezarezop --help"), std::string::npos) << what;
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, c.players ? 1u : 0u) << what;
  }
}

TEST(CommandLine, PlayersServesOnlyThoseListedInOrder) {
  struct Case {
    const char* list;
    std::vector<int> served;
  } cases[] = {{"3", {3}}, {"2,4-5", {2, 4, 5}}, {"4-", {4, 5}}, {"5,1-2,2", {1, 2, 5}}, {"1-", {1, 2, 3, 4, 5}}};
  for (const Case& c : cases) {
    ScopedTempDir dir;
    writeWholeFile(dir.file("PLAYER.DAT"), playerFile(5));
    RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.arguments = {"--players", c.list}});
    EXPECT_EQ(r.status, 0) << c.list << "\n" << r.errors;
    std::string progress;
    for (int p : c.served) progress += "Sending message to player #" + std::to_string(p) + ".....done!\r\n";
    EXPECT_NE(r.output.find("[Y]\r\n" + progress), std::string::npos) << c.list << "\n" << r.output;
    for (int p = 1; p <= 5; ++p) {
      bool listed = std::find(c.served.begin(), c.served.end(), p) != c.served.end();
      std::string mail = dir.file("MAIL" + std::to_string(p) + ".DAT");
      EXPECT_EQ(fileExists(mail) ? readWholeFile(mail) : "", listed ? helloBlock(true) : "") << c.list << " " << p;
    }
  }
}

// A run that stops at player 3 keeps the message and ends standard error
// with the command that sends it to the rest; once the cause is gone, that
// command serves players 3 and on, and players 1 and 2 keep one block each.
// A message with an empty line within it (pasted) is kept so that it is
// replayed whole.
TEST(CommandLine, StoppedRunIsFinishedByTheCommandItLeaves) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;  // the message's lines
    bool reply;
  } cases[] = {{"Server down at noon\n'quoted' $HOME\n\nn", {"Server down at noon", "'quoted' $HOME", ""}, false},
               {"one\n\x1b[200~\r\x1b[201~three\n\ny", {"one", "", "three", ""}, true}};
  for (const Case& c : cases) {
    ScopedTempDir dir;
    writeWholeFile(dir.file("PLAYER.DAT"), playerFile(5));
    ASSERT_EQ(mkdir(dir.file("MAIL3.DAT").c_str(), 0755), 0);
    RunResult first = runRedirected(dir.path(), c.input);
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(reportLine(first.output), "Path/File access error");
    EXPECT_NE(first.errors.find("MAIL3.DAT (player 3): not a plain file"), std::string::npos) << first.errors;
    EXPECT_NE(first.errors.find("players 1-2; still without it: 3-5"), std::string::npos) << first.errors;
    std::string command = lastLine(first.errors);
    const std::string prefix = "rezarezop --players 3-5 < ";
    ASSERT_EQ(command.substr(0, prefix.size()), prefix) << first.errors;
    std::string kept = command.substr(prefix.size());
    ASSERT_EQ(kept.rfind(testHome() + "/", 0), 0u) << kept;  // the sysop's home, not the game directory
    struct stat st {};
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readWholeFile(kept), c.input);

    ASSERT_EQ(rmdir(dir.file("MAIL3.DAT").c_str()), 0);
    // As a shell runs it, with the tool found on the path.
    std::string bin = std::filesystem::path(toolPath()).parent_path();
    RunResult second = runRedirected(dir.path(), "", {.arguments = {"-c", command},
                                                      .environment = {"PATH=" + bin + ":/usr/bin:/bin"},
                                                      .program = "/bin/sh"});
    EXPECT_EQ(second.status, 0) << second.output << second.errors;
    EXPECT_EQ(second.errors, "");
    const std::string block = messageBlock(c.lines, c.reply);
    for (int p = 1; p <= 5; ++p) EXPECT_EQ(readWholeFile(dir.file("MAIL" + std::to_string(p) + ".DAT")), block) << p;
  }
}

TEST(CommandLine, NoPlayerIsToldAboveTheBanner) {
  ScopedTempDir dir;
  PtySession pty(24, 80);
  PtyOptions o;
  o.directory = dir.path();
  pty.start(o);
  ASSERT_TRUE(pty.waitForText("1>"));
  const VtermView& v = pty.view();
  EXPECT_EQ(v.trimmedRow(1).rfind("rezarezop: no player in " + dir.path() + "/PLAYER.DAT", 0), 0u) << v.picture();
  EXPECT_EQ(v.trimmedRow(3), "RezaRezOp v1.0 beta - Send message to all VARN Players") << v.picture();
  pty.send("Hello\r\r\r");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_EQ(pty.exitCode(), 0);
  // Redirected, it goes to standard error alone.
  RunResult r = runRedirected(dir.path(), "Hello\n\ny");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors.rfind("rezarezop: no player in ", 0), 0u) << r.errors;
  EXPECT_EQ(r.output.find("no player"), std::string::npos);
}

}  // namespace
