// Standard handles that are closed, an output whose reader quits or that
// fills up, and a terminal that is only shown while the keys come from a pipe.
#include "game_files.h"
#include "pty_harness.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

const std::string kHelloBlock = helloBlock(true);

struct Streams : ::testing::Test {
  ScopedTempDir dir{memoryBackedFolder()};  // thousands of players: no disk syncs
  void players(int n) { writeWholeFile(dir.file("PLAYER.DAT"), playerFile(n)); }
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
    ToolOptions options;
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

// Output that is lost does not stop the delivery: every player gets the
// message, the loss is told once on standard error, the status is the run's.
TEST_F(Streams, LostStandardOutputIsToldOnceAtTheEnd) {
  players(2000);  // more progress lines than the tool and a pipe hold
  struct Case {
    const char* what;
    ToolOptions options;
    const char* message;
  } cases[] = {
      {"reader quits", {.outputLimit = 20}, "rezarezop: standard output: Broken pipe\n"},
      {"device full", {.outputFile = "/dev/full"}, "rezarezop: standard output: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int p = 1; p <= 2000; ++p) ::unlink(dir.file("MAIL" + std::to_string(p) + ".DAT").c_str());
    RunResult r = runRedirected(dir.path(), "Hello\n\ny", c.options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, c.message);
    EXPECT_EQ(delivered(2000), 2000);
  }
}

// An output pipe left non-blocking by whoever started the tool fills up
// faster than it is read: the tool waits for room instead of dropping bytes.
TEST_F(Streams, NonBlockingStandardOutputLosesNothing) {
  players(2000);
  RunResult r = runRedirected(dir.path(), "Hello\n\ny", {.nonBlockingOutput = true});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  size_t lines = 0;
  for (size_t at = 0; (at = r.output.find(".....done!\r\n", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 2000u);
}

// Keys from a pipe that never ends (`sleep 60 | rezarezop`): the terminal is
// not read for keys, so its Ctrl-C and Ctrl-\ stay signals.
TEST_F(Streams, TerminalSignalKeysWorkWhileInputIsAPipe) {
  players(1);
  struct Case {
    const char* key;
    int status;  // -1: ended by `signal`
    int signal;
    const char* text;
  } cases[] = {
      {"\x03", 0, 0, "1>*Break*"},
      {"\x1c", -1, SIGQUIT, "1>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string fifo = dir.file("in.fifo");
    ::unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    PtySession pty(24, 80);
    PtyOptions o;
    o.directory = dir.path();
    o.stdinFile = fifo;
    pty.start(o);
    int writer = open(fifo.c_str(), O_WRONLY);  // meets the tool's open; held until the end
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(pty.waitForText("1>"));
    pty.waitFor([&] { return (pty.modes().c_lflag & ICANON) == 0; });
    pty.send(c.key);
    bool ended = pty.waitExit(5000);
    close(writer);
    ASSERT_TRUE(ended) << pty.view().picture();
    EXPECT_EQ(pty.exitCode(), c.status);
    EXPECT_EQ(pty.exitSignal(), c.signal);
    EXPECT_NE(pty.view().allText().find(c.text), std::string::npos) << pty.view().picture();
    EXPECT_EQ(pty.modes().c_lflag, pty.initialModes().c_lflag);
    EXPECT_FALSE(fileExists(dir.file("MAIL1.DAT")));
  }
}

}  // namespace
