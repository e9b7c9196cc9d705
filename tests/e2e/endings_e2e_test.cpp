// How a run ends: failure report and key wait, break, signals, exit statuses.
#include "game_files.h"
#include "pty_harness.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct EndingTest : ::testing::Test {
  FreshGame game{1};
  const ScopedTempDir& dir = game.dir;
  PtyOptions options() const { return game.options(); }
};

// Every ending leaves the shell column 1 of a row of its own, also those
// whose last text has no line end: a break or input run out with the keys
// from redirected input, a signal at the reply prompt.
TEST_F(EndingTest, TheShellStartsOnARowOfItsOwn) {
  struct Case {
    const char* what;
    std::string input;  // redirected standard input; empty: keys from the terminal
    std::string lastText;
  } cases[] = {{"a break from redirected input", "abc\x03", "*Break*"},
               {"input run out at the reply", "abc\n\n", "Ask for replies? [Y]"},
               {"a signal at the reply prompt", "", "Ask for replies? [Y]"}};
  for (const Case& c : cases) {
    PtySession pty(24, 80);
    PtyOptions o = options();
    if (!c.input.empty()) {
      writeWholeFile(dir.file("in.txt"), c.input);
      o.stdinFile = dir.file("in.txt");
    }
    if (c.input.empty()) {
      ASSERT_TRUE(startAtFirstLine(pty, o)) << c.what;
      ASSERT_TRUE(typeUpToReplyPrompt(pty, "abc")) << c.what;
      pty.signal(SIGTERM);
    } else {
      pty.start(o);
    }
    ASSERT_TRUE(pty.waitExit()) << c.what;
    const VtermView& v = pty.view();
    int row = v.cursorRow();
    EXPECT_EQ(v.cursorCol(), 1) << c.what << "\n" << v.picture();
    EXPECT_EQ(v.trimmedRow(row), "") << c.what;
    EXPECT_NE(v.trimmedRow(row - 1).find(c.lastText), std::string::npos) << c.what << "\n" << v.picture();
  }
}

// The line of the documentation at `file` (from the source tree) that
// follows `anchor` and holds `text`; empty when there is none.
std::string documentedLine(const std::string& file, const std::string& anchor, const std::string& text) {
  std::string doc = readWholeFile(std::string(REZ_SOURCE_DIR) + "/" + file);
  size_t from = doc.find(anchor);
  size_t at = from == std::string::npos ? from : doc.find(text, from);
  if (at == std::string::npos) return "";
  size_t start = doc.rfind('\n', at) + 1;
  return doc.substr(start, doc.find('\n', at) - start);
}

TEST_F(EndingTest, FailureReportThenKeyWaitOnTheTerminal) {
  ASSERT_EQ(unlink(dir.file("PLAYER.DAT").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file("PLAYER.DAT").c_str(), 0777), 0);  // a directory of that name
  PtySession pty(24, 80);
  pty.start(options());
  ASSERT_TRUE(pty.waitForText("Hit any key to return to system"));
  const VtermView& v = pty.view();
  EXPECT_EQ(v.trimmedRow(1), "");
  EXPECT_TRUE(std::regex_match(v.trimmedRow(2),
                               std::regex("Path/File access error in module REZAREZ  at address [0-9A-F]{4}:[0-9A-F]{4}")))
      << v.trimmedRow(2);
  // The example of the documentation is this very case: it shows what the tool prints.
  EXPECT_EQ(documentedLine("README.md", "## Failure reports", " at address "), v.trimmedRow(2));
  EXPECT_EQ(documentedLine("doc/rezarezop.1", ".SH DIAGNOSTICS", " at address "), v.trimmedRow(2));
  EXPECT_EQ(v.trimmedRow(3), "");
  EXPECT_EQ(v.trimmedRow(4), "Hit any key to return to system");
  EXPECT_EQ(v.allText().find("RezaRezOp"), std::string::npos);  // before the banner
  ASSERT_TRUE(pty.pressUntilExit("\x1b[A"));  // a whole key sequence, taken as one key
  EXPECT_EQ(pty.exitCode(), 1);
  // What to fix follows on standard error, once the screen is given back.
  EXPECT_EQ(v.trimmedRow(5), "rezarezop: PLAYER.DAT: not a plain file (a directory, FIFO or device): move it o");
  EXPECT_EQ(v.cursorRow(), 7);
  EXPECT_TRUE(v.cursorVisible());
}

TEST_F(EndingTest, BreakOnLineFourWritesBreakAfterTheTextAndDeliversNothing) {
  writeWholeFile(dir.file("PLAYER.DAT"), playerFile({"VARN", "one", "two"}));
  PtySession pty(24, 80);
  ASSERT_TRUE(startAtFirstLine(pty, options()));
  pty.send("alpha\rbeta\rgamma\r");  // typed ahead: kept, in order
  ASSERT_TRUE(pty.waitForText("4>")) << pty.view().picture();
  pty.send("del");
  ASSERT_TRUE(pty.waitForText("4>del"));
  pty.send("\x1b[D\x1b[D\x03");  // two to the left, then Ctrl-C
  ASSERT_TRUE(pty.waitForText("Hit any key to return to system"));
  const VtermView& v = pty.view();
  EXPECT_EQ(v.trimmedRow(7), "4>del*Break*");
  EXPECT_EQ(v.trimmedRow(8), "Hit any key to return to system");
  ASSERT_TRUE(pty.pressUntilExit("\x03"));  // Ctrl-C ends the key wait like any key
  EXPECT_EQ(pty.exitCode(), 0);
  EXPECT_FALSE(fileExists(dir.file("MAIL1.DAT")));
}

TEST_F(EndingTest, CtrlBreakIsSigintDuringLineEntryAndIgnoredAtTheReplyPrompt) {
  {
    PtySession pty(24, 80);
    ASSERT_TRUE(startAtFirstLine(pty, options()));
    pty.send("hi");
    ASSERT_TRUE(pty.waitForText("1>hi"));
    pty.signal(SIGINT);
    ASSERT_TRUE(pty.waitForText("1>hi*Break*"));
    ASSERT_TRUE(pty.pressUntilExit("x"));
    EXPECT_EQ(pty.exitCode(), 0);
  }
  PtySession pty(24, 80);
  ASSERT_TRUE(startAtFirstLine(pty, options()));
  ASSERT_TRUE(typeUpToReplyPrompt(pty, "hi"));
  pty.signal(SIGINT);
  pty.send("\x03 q\x1bOP");  // Ctrl-C, space, a letter, F1: all ignored
  pty.waitQuiet(300);
  EXPECT_FALSE(pty.exited());
  pty.send("Y");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_EQ(pty.exitCode(), 0);
  EXPECT_TRUE(fileExists(dir.file("MAIL1.DAT")));
}

// Signals that end the tool, sent while a line is typed: deferred ones at
// the next safe point, crashes at once from the handler. Either way the
// terminal gets its modes and cursor back, and the tool dies of the signal.
TEST_F(EndingTest, EndingSignalsRestoreTheTerminalAndEndAsTheSignal) {
  writeWholeFile(dir.file("PLAYER.DAT"), "");
  std::vector<int> signals = {SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU,
                              SIGPWR,  SIGSTKFLT, SIGIO, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX,
                              SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGTRAP, SIGSYS};
  for (int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    PtySession pty(24, 80);
    ASSERT_TRUE(startAtFirstLine(pty, options()));
    termios before = pty.initialModes();
    pty.send("abc");
    ASSERT_TRUE(pty.waitForText("1>abc"));
    pty.signal(sig);
    ASSERT_TRUE(pty.waitExit());
    EXPECT_EQ(pty.exitSignal(), sig);
    EXPECT_TRUE(pty.view().cursorVisible());
    EXPECT_EQ(pty.bracketedPaste(), 'l');
    EXPECT_EQ(pty.output().find('\x18'), std::string::npos);  // CAN, which zutty draws
    termios after = pty.modes();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
  }
}

// Every ending of a scripted run: its exit status, what standard output holds
// from the first prompt on, and whether anything was delivered.
TEST_F(EndingTest, EndingsWithRedirectedInputAndOutput) {
  writeWholeFile(dir.file("PLAYER.DAT"), playerFile({"VARN", "one", "two"}));
  const std::string report = " in module REZAREZ  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n";
  struct Case {
    const char* input;
    int status;
    std::string output;  // a pattern for what follows the instruction line
    bool delivered;
  } cases[] = {
      {"\r", 0, "1>Aborted!\r\n", false},
      {"Hello\r\r", 1, "1>2>Ask for replies\\? \\[Y\\]", false},  // input ran out at the reply prompt
      {"Hello\n\nn", 0,
       "1>2>Ask for replies\\? \\[Y\\]N\r\n\r\n"
       "Sending message to player #1\\.\\.\\.\\.\\.done!\r\n"
       "Sending message to player #2\\.\\.\\.\\.\\.done!\r\n",
       true},
      {"Hello", 1, "1>\r\nInput past end of file" + report, false},  // input ran out inside a line
      {"Hel\x03", 0, "1>\\*Break\\*", false},                      // Ctrl-C in the input breaks off
  };
  const std::string head =
      "RezaRezOp v1.0 beta - Send message to all VARN Players\r\n"
      "\r\n"
      "Enter your message, up to 25 lines, press <enter> on a blank line to end.\r\n";
  for (const Case& c : cases) {
    ::unlink(dir.file("MAIL1.DAT").c_str());
    RunResult r = runRedirected(dir.path(), c.input);
    EXPECT_EQ(r.status, c.status) << c.input;
    ASSERT_EQ(r.output.substr(0, head.size()), head) << c.input;
    std::string rest = r.output.substr(head.size());
    EXPECT_TRUE(std::regex_match(rest, std::regex(c.output))) << c.input << ": " << rest;
    EXPECT_EQ(fileExists(dir.file("MAIL1.DAT")), c.delivered) << c.input;
  }
}

}  // namespace
