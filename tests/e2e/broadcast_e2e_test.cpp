// The whole job: the typical run on a terminal, and what every failure leaves.
#include "game_files.h"
#include "pty_harness.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Broadcast : ::testing::Test {
  ScopedTempDir dir;
  void players(int n) { writeWholeFile(dir.file("PLAYER.DAT"), playerFile(n)); }
  PtyOptions options() const {
    PtyOptions o;
    o.directory = dir.path();
    return o;
  }
  std::string mail(int p) { return readWholeFile(dir.file("MAIL" + std::to_string(p) + ".DAT")); }
};

TEST_F(Broadcast, TypicalRunOnTheTerminal) {
  writeWholeFile(dir.file("PLAYER.DAT"), playerFile({"VARN", "one", "two", "X", "four", "five"}));
  writeWholeFile(dir.file("MAIL2.DAT"), "old\r\n\x1a");
  PtySession pty(24, 80);
  pty.start(options());
  ASSERT_TRUE(typeHelloAtEachPrompt(pty, "\r"));
  ASSERT_TRUE(pty.waitExit());
  EXPECT_EQ(pty.exitCode(), 0);
  const VtermView& v = pty.view();
  const char* expected[] = {"RezaRezOp v1.0 beta - Send message to all VARN Players",
                            "",
                            "Enter your message, up to 25 lines, press <enter> on a blank line to end.",
                            "1>Hello",
                            "2>",
                            "Ask for replies? [Y]",
                            "Sending message to player #1.....done!",
                            "Sending message to player #2.....done!",
                            "Sending message to player #3.....done!",
                            "Sending message to player #4.....done!",
                            ""};
  for (int r = 0; r < 11; ++r) EXPECT_EQ(v.trimmedRow(r + 1), expected[r]) << "row " << r + 1;
  EXPECT_EQ(v.foreground(7, 1), ansi::kGreen);
  EXPECT_EQ(v.foreground(6, 19), ansi::kBrightWhite);
  EXPECT_EQ(mail(1), helloBlock(true));
  EXPECT_EQ(mail(2), "old\r\n" + helloBlock(true));
  EXPECT_EQ(mail(4), helloBlock(true));
  EXPECT_FALSE(fileExists(dir.file("MAIL5.DAT")));
}

// Scripted runs: the line ends a script may use and the keys that answer the
// reply prompt. Player 1's file is new each time; player 2's gathers the blocks.
TEST_F(Broadcast, ScriptedRunsLineEndsAndReplyKeys) {
  players(2);
  using namespace std::string_literals;
  struct Case {
    std::string input;
    bool reply;
  } cases[] = {
      {"Hello\r\rY", true},       {"Hello\n\ny", true},       {"Hello\r\n\r\n\r", true},
      {"Hello\n\n\n", true},      {"Hello\r\n\r\nn", false},  {"Hello\r\rN", false},
      {"Hello\r\rq 7\x1b\x03Y", true},  // ignored: letters, space, digits, Esc, Ctrl-C
      {"Hello\r\r\0;xN"s, false},      // ignored: a NUL byte, then ; and x
      {"Hel\x1alo\r\rY", true},          // 1Ah, the end-of-file mark, is never stored
      {"Helo\x7flo\r\rY", true},         // 7Fh is Backspace, as keys captured from a terminal have it
  };
  std::string gathered;
  for (const Case& c : cases) {
    ::unlink(dir.file("MAIL1.DAT").c_str());
    RunResult r = runRedirected(dir.path(), c.input);
    EXPECT_EQ(r.status, 0) << c.input;
    EXPECT_EQ(mail(1), helloBlock(c.reply)) << c.input;
    EXPECT_NE(r.output.find(c.reply ? "[Y]\r\nSending" : "[Y]N\r\n\r\nSending"), std::string::npos) << r.output;
    gathered += helloBlock(c.reply);
  }
  EXPECT_EQ(mail(2), gathered);
}

// Redirected bytes are keys one at a time: a line longer than 255 keeps its
// first 255 characters, not the groups of 16 that happened to fit.
TEST_F(Broadcast, PipedLineLongerThan255KeepsItsFirst255) {
  players(1);
  std::string line;
  for (int i = 0; i < 300; ++i) line += static_cast<char>('a' + i % 26);
  RunResult r = runRedirected(dir.path(), line + "\n\ny");
  EXPECT_EQ(r.status, 0);
  std::string m = mail(1);
  EXPECT_NE(m.find("`%" + line.substr(0, 255) + "\r\n"), std::string::npos) << m;
}

// What a reader after the tool gets of the tool's standard input, with no
// terminal: `(rezarezop >log; cat) <in`, or the same with `in` piped in.
std::string leftForTheNextReader(const std::string& directory, const std::string& input, bool piped) {
  writeWholeFile(directory + "/in.txt", input);
  const char* script = piped ? "cat in.txt | (\"$0\" >log.txt; cat >rest.txt)" : "(\"$0\" >log.txt; cat >rest.txt) <in.txt";
  int status = 0;
  EXPECT_TRUE(reap(startTool({.directory = directory, .shellScript = script}), status, 60000));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return readWholeFile(directory + "/rest.txt");
}

// The tool takes only the bytes it uses; the rest stays for the next reader,
// whether the input is a file or a pipe, after a delivery or an abort.
TEST_F(Broadcast, InputTheToolDidNotUseStaysForTheNextReader) {
  players(1);
  const std::string rest = "REST of the input\nand more\n";
  for (bool piped : {false, true}) {
    for (const std::string& used : {std::string("Hello\n\ny"), std::string("Hello\r\n\r\nn"), std::string("\n")}) {
      EXPECT_EQ(leftForTheNextReader(dir.path(), used + rest, piped), rest) << (piped ? "piped " : "file ") << used;
    }
  }
}

// A signal ending gives the unused input back too.
TEST_F(Broadcast, InputOfATerminatedRunStaysForTheNextReader) {
  players(9999);
  const std::string rest = "REST of the input\n";
  writeWholeFile(dir.file("in.txt"), "Hello\n\ny" + rest);
  int fd = ::open(dir.file("in.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  PtySession pty(24, 80);
  PtyOptions o = options();
  o.stdinFd = fd;
  pty.start(o);
  // Not reading the terminal holds the tool up in its progress output.
  for (int i = 0; i < 2000 && !fileExists(dir.file("MAIL50.DAT")); ++i) usleep(10000);
  pty.signal(SIGTERM);
  ASSERT_TRUE(pty.waitExit(60000));
  EXPECT_EQ(pty.exitSignal(), SIGTERM);
  char buf[256];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), rest);
}

TEST_F(Broadcast, TerminationDuringDeliveryLeavesEveryFileWholeOrUntouched) {
  players(9999);
  PtySession pty(24, 80);
  pty.start(options());
  ASSERT_TRUE(pty.waitForText("1>"));
  pty.send("Hello\r\r\r");
  // Not reading the terminal holds the tool up in its progress output.
  for (int i = 0; i < 2000 && !fileExists(dir.file("MAIL50.DAT")); ++i) usleep(10000);
  pty.signal(SIGTERM);
  ASSERT_TRUE(pty.waitExit(60000));
  EXPECT_EQ(pty.exitSignal(), SIGTERM);
  int delivered = 0;
  for (int p = 1; p <= 9999; ++p) {
    std::string path = dir.file("MAIL" + std::to_string(p) + ".DAT");
    if (!fileExists(path)) continue;
    ++delivered;
    ASSERT_EQ(readWholeFile(path), helloBlock(true)) << p;
  }
  EXPECT_GE(delivered, 50);
  EXPECT_LT(delivered, 9999);
  EXPECT_TRUE(pty.view().cursorVisible());
  // The progress output that never reached the screen was dropped: the shell
  // after the tool writes on a row of its own, not over a progress line.
  EXPECT_EQ(pty.view().cursorCol(), 1);
  EXPECT_EQ(pty.view().trimmedRow(pty.view().cursorRow()), "") << pty.view().picture();
}

TEST_F(Broadcast, MarkSearchAndTheMarkAfterAShortBlock) {
  players(4);
  std::string early(1000, 'a');
  early[10] = '\x1a';
  std::string late(1000, 'b');
  late[1000 - 128] = '\x1a';
  std::string two(1000, 'c');
  two[950] = two[990] = '\x1a';
  std::string last(999, 'd');
  last += '\x1a';
  writeWholeFile(dir.file("MAIL1.DAT"), early);
  writeWholeFile(dir.file("MAIL2.DAT"), late);
  writeWholeFile(dir.file("MAIL3.DAT"), two);
  writeWholeFile(dir.file("MAIL4.DAT"), last);
  RunResult r = runRedirected(dir.path(), "x\n\nn");
  ASSERT_EQ(r.status, 0);
  const std::string block = messageBlock({"x", ""}, false);
  ASSERT_EQ(block.size(), 125u);
  EXPECT_EQ(mail(1), early + block);
  // 125 bytes over a mark with 127 old bytes after it: a mark keeps the last two behind it.
  EXPECT_EQ(mail(2), late.substr(0, 872) + block + "\x1a" + late.substr(872 + 126));
  EXPECT_EQ(mail(3), two.substr(0, 950) + block);
  EXPECT_EQ(mail(4), last.substr(0, 999) + block);
}

TEST_F(Broadcast, CaseBlindMailFileNames) {
  players(4);
  writeWholeFile(dir.file("mail1.dat"), "lower\r\n");
  writeWholeFile(dir.file("Mail2.Dat"), "mixed\r\n");
  writeWholeFile(dir.file("MAIL2.DAT"), "exact\r\n");
  writeWholeFile(dir.file("mail4.dat"), "four\r\n");
  ASSERT_EQ(runRedirected(dir.path(), "Hello\n\ny").status, 0);
  EXPECT_EQ(readWholeFile(dir.file("mail1.dat")), "lower\r\n" + helloBlock(true));
  EXPECT_FALSE(fileExists(dir.file("MAIL1.DAT")));
  EXPECT_EQ(readWholeFile(dir.file("MAIL2.DAT")), "exact\r\n" + helloBlock(true));
  EXPECT_EQ(readWholeFile(dir.file("Mail2.Dat")), "mixed\r\n");
  EXPECT_EQ(mail(3), helloBlock(true));
  EXPECT_EQ(readWholeFile(dir.file("mail4.dat")), "four\r\n" + helloBlock(true));
  EXPECT_FALSE(fileExists(dir.file("MAIL4.DAT")));
}

// A mail file the game could not use as it is (no write bit, or no read
// bit) is refused untouched, and the run stops at its player.
TEST_F(Broadcast, ReadOnlyOrWriteOnlyMailFileStopsAtThatPlayer) {
  struct Case {
    const char* what;
    mode_t mode;
  } cases[] = {{"read-only", 0444}, {"write-only", 0222}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int p = 1; p <= 4; ++p) ::unlink(dir.file("MAIL" + std::to_string(p) + ".DAT").c_str());
    players(4);
    writeWholeFile(dir.file("MAIL3.DAT"), "keep\r\n");
    chmod(dir.file("MAIL3.DAT").c_str(), c.mode);
    RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.unprivileged = true});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(reportLine(r.output), "Path/File access error");
    EXPECT_NE(r.output.find("#2.....done!\r\nSending message to player #3...\r\nPath/File"), std::string::npos)
        << r.output;
    chmod(dir.file("MAIL3.DAT").c_str(), 0644);
    EXPECT_EQ(mail(1), helloBlock(true));
    EXPECT_EQ(mail(2), helloBlock(true));
    EXPECT_EQ(mail(3), "keep\r\n");
    EXPECT_FALSE(fileExists(dir.file("MAIL4.DAT")));
  }
}

TEST_F(Broadcast, PlayerFileFailuresComeBeforeTheBanner) {
  struct Case {
    const char* what;
    int mode;  // -1: a directory named PLAYER.DAT, -2: a FIFO, -3: a link to /dev/zero
    const char* message;
  } cases[] = {{"unreadable", 0, "Path/File access error"},
               {"a directory", -1, "Path/File access error"},
               {"a FIFO", -2, "Path/File access error"},  // no player file: no count of 0
               {"a link to /dev/zero", -3, "Path/File access error"}};
  for (const Case& c : cases) {
    ScopedTempDir d;
    if (c.mode == -1) {
      mkdir(d.file("PLAYER.DAT").c_str(), 0777);
    } else if (c.mode == -2) {
      mkfifo(d.file("PLAYER.DAT").c_str(), 0666);
    } else if (c.mode == -3) {
      ASSERT_EQ(symlink("/dev/zero", d.file("PLAYER.DAT").c_str()), 0);
    } else {
      writeWholeFile(d.file("PLAYER.DAT"), playerFile({"VARN", "one"}));
      chmod(d.file("PLAYER.DAT").c_str(), static_cast<mode_t>(c.mode));
    }
    RunResult r = runRedirected(d.path(), "Hello\n\ny", {.unprivileged = true});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(reportLine(r.output), c.message) << c.what;
    EXPECT_EQ(r.output.substr(0, 2), "\r\n") << c.what;
    EXPECT_EQ(r.output.find("RezaRezOp"), std::string::npos) << c.what;
  }
}

TEST_F(Broadcast, LockHeldByAnotherProcessAllTheWaitPassesThePlayerOver) {
  players(2);
  // Locks held by this test process are another process's to the tool. Any
  // lock on a mail file is in the way of the tool's, wherever it lies.
  struct Case {
    const char* what;
    int command;
    short type;
    off_t start, length;
  } cases[] = {{"a process write lock on the whole file", F_SETLK, F_WRLCK, 0, 0},
               {"a process write lock on the first bytes", F_SETLK, F_WRLCK, 0, 4},
               {"a read lock on the whole file", F_OFD_SETLK, F_RDLCK, 0, 0}};
  const ToolOptions noWait{.arguments = {"--lock-wait", "0"}};
  for (const Case& c : cases) {
    writeWholeFile(dir.file("MAIL1.DAT"), "");
    writeWholeFile(dir.file("MAIL2.DAT"), std::string(1000, 'o'));
    int fd = open(dir.file("MAIL2.DAT").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = c.type;
    fl.l_whence = SEEK_SET;
    fl.l_start = c.start;
    fl.l_len = c.length;
    ASSERT_EQ(fcntl(fd, c.command, &fl), 0) << c.what;
    RunResult r = runRedirected(dir.path(), "Hello\n\ny", noWait);
    EXPECT_EQ(r.status, 75) << c.what;
    EXPECT_NE(r.errors.find("MAIL2.DAT (player 2)"), std::string::npos) << c.what << r.errors;
    EXPECT_EQ(mail(1), helloBlock(true)) << c.what;
    EXPECT_EQ(mail(2), std::string(1000, 'o')) << c.what;
    close(fd);  // released
    EXPECT_EQ(runRedirected(dir.path(), "Hello\n\ny", noWait).status, 0) << c.what;
    EXPECT_EQ(mail(2), std::string(1000, 'o') + helloBlock(true)) << c.what;
  }

  int pfd = open(dir.file("PLAYER.DAT").c_str(), O_RDWR);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 236;
  fl.l_len = 236;
  ASSERT_EQ(fcntl(pfd, F_SETLK, &fl), 0);
  RunResult counted = runRedirected(dir.path(), "Hello\n\ny", noWait);
  EXPECT_EQ(counted.status, 75);
  EXPECT_EQ(reportLine(counted.output), "Permission denied");
  EXPECT_EQ(counted.output.find("RezaRezOp"), std::string::npos);
  close(pfd);
}

// Two runs at once wait for each other's locks: every player gets both
// blocks, whole, in either order.
TEST_F(Broadcast, TwoRunsAtOnceLeaveOnlyWholeBlocks) {
  constexpr int kPlayers = 3000;
  ScopedTempDir memory(memoryBackedFolder());
  writeWholeFile(memory.file("PLAYER.DAT"), playerFile(kPlayers));
  ScopedTempDir io;
  writeWholeFile(io.file("a"), "first\n\ny");
  writeWholeFile(io.file("b"), "second\n\nn");
  const std::string a = messageBlock({"first", ""}, true), b = messageBlock({"second", ""}, false);
  for (int trial = 0; trial < 4; ++trial) {
    // Half the trials create every mail file, racing for each.
    const std::string old = trial % 2 ? "old\r\n\x1a" : "";
    for (int p = 1; p <= kPlayers; ++p) {
      std::string path = memory.file("MAIL" + std::to_string(p) + ".DAT");
      if (old.empty()) ::unlink(path.c_str());
      else writeWholeFile(path, old);
    }
    pid_t runs[2] = {startTool({.directory = memory.path(), .inputPath = io.file("a"), .outputPath = io.file("a.out")}),
                     startTool({.directory = memory.path(), .inputPath = io.file("b"), .outputPath = io.file("b.out")})};
    for (pid_t run : runs) {
      int status = 0;
      ASSERT_EQ(waitpid(run, &status, 0), run);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << trial << readWholeFile(io.file("a.out")) << readWholeFile(io.file("b.out"));
    }
    const std::string kept = old.substr(0, old.empty() ? 0 : old.size() - 1);
    for (int p = 1; p <= kPlayers; ++p) {
      std::string got = readWholeFile(memory.file("MAIL" + std::to_string(p) + ".DAT"));
      ASSERT_TRUE(got == kept + a + b || got == kept + b + a) << "trial " << trial << ", player " << p << ": " << got;
    }
  }
}

TEST_F(Broadcast, LinksAndSpecialFilesAreNotMailFiles) {
  players(2);
  ScopedTempDir outside;
  writeWholeFile(outside.file("elsewhere"), "theirs\r\n");
  std::string hostname = readWholeFile("/proc/sys/kernel/hostname");
  struct Case {
    const char* what;
    std::function<bool(const std::string& mail1)> make;
    std::string watched;  // a file that must keep its bytes; empty: none
  } cases[] = {
      {"a link to PLAYER.DAT", [&](const std::string& m) { return symlink("PLAYER.DAT", m.c_str()) == 0; },
       dir.file("PLAYER.DAT")},
      {"a hard link to PLAYER.DAT", [&](const std::string& m) { return link(dir.file("PLAYER.DAT").c_str(), m.c_str()) == 0; },
       dir.file("PLAYER.DAT")},
      {"a link out of the directory",
       [&](const std::string& m) { return symlink(outside.file("elsewhere").c_str(), m.c_str()) == 0; },
       outside.file("elsewhere")},
      {"a link to the host name", [](const std::string& m) { return symlink("/proc/sys/kernel/hostname", m.c_str()) == 0; },
       "/proc/sys/kernel/hostname"},
      {"a link to /dev/null", [](const std::string& m) { return symlink("/dev/null", m.c_str()) == 0; }, ""},
      {"a link to /dev/zero", [](const std::string& m) { return symlink("/dev/zero", m.c_str()) == 0; }, ""},
      {"a dangling link", [](const std::string& m) { return symlink("nothere", m.c_str()) == 0; }, ""},
      {"a FIFO", [](const std::string& m) { return mkfifo(m.c_str(), 0666) == 0; }, ""},
      {"a directory", [](const std::string& m) { return mkdir(m.c_str(), 0777) == 0; }, ""},
  };
  const std::string before = readWholeFile(dir.file("PLAYER.DAT"));
  for (const Case& c : cases) {
    std::string mail1 = dir.file("MAIL1.DAT");
    std::filesystem::remove_all(mail1);
    ASSERT_TRUE(c.make(mail1)) << c.what;
    std::string watchedBefore = c.watched.empty() ? "" : readWholeFile(c.watched);
    RunResult r = runRedirected(dir.path(), "Hello\n\ny");
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(reportLine(r.output), "Path/File access error") << c.what;
    EXPECT_NE(r.output.find("Sending message to player #1...\r\nPath/File"), std::string::npos) << c.what;
    if (!c.watched.empty()) {
      EXPECT_EQ(readWholeFile(c.watched), watchedBefore) << c.what;
    }
    EXPECT_EQ(readWholeFile(dir.file("PLAYER.DAT")), before) << c.what;
    EXPECT_FALSE(fileExists(dir.file("nothere"))) << c.what;
    EXPECT_FALSE(fileExists(dir.file("MAIL2.DAT"))) << c.what;
  }
  EXPECT_EQ(readWholeFile("/proc/sys/kernel/hostname"), hostname);
}

TEST_F(Broadcast, DeviceNodeIsNotAMailFile) {
  players(1);
  if (mknod(dir.file("MAIL1.DAT").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "making a device node needs root";
  RunResult r = runRedirected(dir.path(), "Hello\n\ny");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(reportLine(r.output), "Path/File access error");
  EXPECT_EQ(r.output.find("..done!"), std::string::npos);
}

TEST_F(Broadcast, PlayerFileMayBeALink) {
  ScopedTempDir elsewhere;
  writeWholeFile(elsewhere.file("players"), playerFile({"VARN", "one"}));
  ASSERT_EQ(symlink(elsewhere.file("players").c_str(), dir.file("PLAYER.DAT").c_str()), 0);
  ASSERT_EQ(runRedirected(dir.path(), "Hello\n\ny").status, 0);
  EXPECT_EQ(mail(1), helloBlock(true));
  EXPECT_EQ(readWholeFile(elsewhere.file("players")), playerFile({"VARN", "one"}));
}

TEST_F(Broadcast, DirectoryThatCannotBeListedCreatesNothingThatMayExistInAnotherCase) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  // Only the game directory's owner may list it; the tool runs as nobody.
  writeWholeFile(dir.file("player.dat"), playerFile({"VARN", "one"}));
  chmod(dir.path().c_str(), 0773);
  RunResult count = runRedirected(dir.path(), "Hello\n\ny", {.unprivileged = true});
  EXPECT_EQ(count.status, 1);
  EXPECT_EQ(reportLine(count.output), "Path/File access error");
  EXPECT_EQ(count.output.find("RezaRezOp"), std::string::npos);
  EXPECT_FALSE(fileExists(dir.file("PLAYER.DAT")));

  ::rename(dir.file("player.dat").c_str(), dir.file("PLAYER.DAT").c_str());
  players(2);
  writeWholeFile(dir.file("MAIL1.DAT"), "exact\r\n");
  writeWholeFile(dir.file("mail2.dat"), "lower\r\n");
  chmod(dir.file("MAIL1.DAT").c_str(), 0666);
  chmod(dir.file("mail2.dat").c_str(), 0666);
  RunResult mails = runRedirected(dir.path(), "Hello\n\ny", {.unprivileged = true});
  EXPECT_EQ(reportLine(mails.output), "Path/File access error");
  EXPECT_NE(mails.output.find("#1.....done!\r\nSending message to player #2...\r\n"), std::string::npos) << mails.output;
  EXPECT_EQ(mail(1), "exact\r\n" + helloBlock(true));
  EXPECT_EQ(readWholeFile(dir.file("mail2.dat")), "lower\r\n");
  EXPECT_FALSE(fileExists(dir.file("MAIL2.DAT")));
}

TEST_F(Broadcast, DiskFullPartWayThroughABlockLeavesTheFileAsItWas) {
  players(2);
  std::string old(1000, 'o');
  old[999] = '\x1a';
  writeWholeFile(dir.file("MAIL2.DAT"), old);
  // Room for player 1's new file, not for the end of player 2's block.
  RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.fileSizeLimit = 1050});
  EXPECT_EQ(r.status, 75);
  EXPECT_EQ(reportLine(r.output), "Disk full");
  EXPECT_EQ(mail(1), helloBlock(true));
  EXPECT_EQ(mail(2), old);
}

TEST_F(Broadcast, RemovedCurrentDirectory) {
  std::string gone = dir.file("gone");
  mkdir(gone.c_str(), 0777);
  RunResult r = runRedirected(gone, "Hello\n\ny", {.removeDirectory = true});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(reportLine(r.output), "Path not found");
  EXPECT_EQ(r.output.find("RezaRezOp"), std::string::npos);
}

TEST_F(Broadcast, PlayerTenThousandHasABadFileName) {
  // 9,999 files synced one by one: in memory, where a sync costs nothing.
  ScopedTempDir game(memoryBackedFolder());
  writeWholeFile(game.file("PLAYER.DAT"), playerFile(10000));
  RunResult r = runRedirected(game.path(), "Hi\n\nn");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(reportLine(r.output), "Bad file name");
  EXPECT_NE(r.output.find("#9999.....done!\r\nSending message to player #10000...\r\nBad file name"),
            std::string::npos);
  EXPECT_TRUE(fileExists(game.file("MAIL9999.DAT")));
  EXPECT_FALSE(fileExists(game.file("MAIL10000.DAT")));
}

}  // namespace
