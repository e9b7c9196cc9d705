// One standard handle redirected, the other the terminal; and a locale that
// is not UTF-8.
#include "game_files.h"
#include "pty_harness.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

struct Redirection : ::testing::Test {
  ScopedTempDir dir;
  PtySession pty{24, 80};
  void SetUp() override { writeWholeFile(dir.file("PLAYER.DAT"), playerFile({"VARN", "one"})); }
  // Runs the tool on the terminal with standard input read from a file holding `input`.
  void runWithInput(const std::string& input) {
    writeWholeFile(dir.file("in.txt"), input);
    PtyOptions o;
    o.directory = dir.path();
    o.stdinFile = dir.file("in.txt");
    pty.start(o);
    ASSERT_TRUE(pty.waitExit());
  }
};

TEST_F(Redirection, OutputToAFileEchoesLineEntryOnTheTerminal) {
  PtyOptions o;
  o.directory = dir.path();
  o.stdoutFile = dir.file("log.txt");
  pty.start(o);
  ASSERT_TRUE(pty.waitFor([&] { return pty.view().cursorVisible() && pty.bytesReceived() > 0; }));
  pty.send("typed here");
  ASSERT_TRUE(pty.waitForText("typed here"));
  pty.send("\r\r");
  pty.send("n");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_EQ(pty.exitCode(), 0);
  // No key wait and no prompt on the terminal: the prompts went to the file.
  EXPECT_EQ(pty.view().allText().find("1>"), std::string::npos);
  std::string log = readWholeFile(dir.file("log.txt"));
  EXPECT_NE(log.find("1>2>Ask for replies? [Y]N\r\n\r\nSending message to player #1.....done!\r\n"), std::string::npos)
      << log;
  EXPECT_NE(readWholeFile(dir.file("MAIL1.DAT")).find("`%typed here\r\n"), std::string::npos);
}

TEST_F(Redirection, InputFromAFileEchoesOnTheScreen) {
  runWithInput("from a file\x01\n\ny");  // a redirected control byte is a key and shows its glyph
  EXPECT_EQ(pty.exitCode(), 0);
  EXPECT_EQ(pty.view().trimmedRow(4), "1>from a file☺");
  EXPECT_EQ(pty.view().trimmedRow(6), "Ask for replies? [Y]");
  EXPECT_EQ(pty.view().trimmedRow(7), "Sending message to player #1.....done!");
}

TEST_F(Redirection, InputRunningOutInALineOnTheTerminalHasNoKeyWait) {
  runWithInput("unended");
  EXPECT_EQ(pty.exitCode(), 1);
  EXPECT_NE(pty.view().allText().find("Input past end of file in module REZAREZ"), std::string::npos);
  EXPECT_EQ(pty.view().allText().find("Hit any key"), std::string::npos);
}

TEST_F(Redirection, LocaleWithoutUtf8ShowsQuestionMarks) {
  PtyOptions o;
  o.directory = dir.path();
  o.environment = {"LC_ALL=C", "LANG=C"};
  pty.view().speakEightBit();  // the locale names no codeset: the terminal is asked, and says no
  pty.start(o);
  ASSERT_TRUE(pty.waitForText("1>"));
  pty.send("a\x01\x82z");  // in this locale the byte 82h is the code itself
  ASSERT_TRUE(pty.waitForText("1>a??z"));
  pty.send("\r\r\r");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_NE(readWholeFile(dir.file("MAIL1.DAT")).find("`%a\x01\x82z\r\n"), std::string::npos);
}

// A dumb terminal (an editor's shell buffer) shows escape sequences as text:
// it gets none, the dialogue comes as plain lines, and the keys come as lines
// from the terminal's own line editing and echo.
TEST_F(Redirection, DumbTerminalGetsPlainTextAndGivesLines) {
  PtyOptions o;
  o.directory = dir.path();
  o.environment = {"TERM=dumb"};
  pty.start(o);
  ASSERT_TRUE(pty.waitForText("1>"));
  pty.send("Hello\x7fo there\r");  // the terminal's own erase edits the line before the tool reads it
  ASSERT_TRUE(pty.waitForText("2>"));
  pty.send("Gr\xc3\xbc\xc3\x9f" "e caf\xc3\xa9 \xe2\x82\xac\r");  // in a UTF-8 locale: code page 437, and no euro there
  ASSERT_TRUE(pty.waitForText("3>"));
  pty.send("\r");
  ASSERT_TRUE(pty.waitForText("Ask for replies? [Y]"));
  pty.send("n\r");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_EQ(pty.exitCode(), 0);
  EXPECT_EQ(pty.output().find('\x1b'), std::string::npos) << pty.output();
  const VtermView& v = pty.view();
  EXPECT_EQ(v.trimmedRow(1), "RezaRezOp v1.0 beta - Send message to all VARN Players");
  EXPECT_EQ(v.trimmedRow(4), "1>Hello there");  // the terminal's echo
  EXPECT_NE(v.allText().find("Sending message to player #1.....done!"), std::string::npos) << v.picture();
  std::string mail = readWholeFile(dir.file("MAIL1.DAT"));
  EXPECT_NE(mail.find("`%Hello there\r\n`%Gr\x81\xe1" "e caf\x82 \r\n`%\r\n"), std::string::npos) << mail;
  EXPECT_EQ(mail.find("`-000"), std::string::npos);
}

// On a dumb terminal a line is text: the sequences its cursor and function
// keys send do nothing (an arrow's ESC is no Esc that clears the line); the
// reply takes its answer from its line and leaves nothing of it for the
// shell; and every ending leaves the shell a row of its own.
TEST_F(Redirection, DumbTerminalLinesAreTextAndEndingsEndTheirRow) {
  PtyOptions o;
  o.directory = dir.path();
  o.environment = {"TERM=dumb"};
  o.keepInputQueue = true;
  pty.start(o);
  ASSERT_TRUE(pty.waitForText("1>"));
  pty.send("ab\x1b[DX\x1bOPc\x1b[1;5Cd\x1bxe\r");  // Left, F1, Ctrl-Right, Alt-x
  ASSERT_TRUE(pty.waitForText("2>"));
  pty.send("\r");
  ASSERT_TRUE(pty.waitForText("Ask for replies? [Y]"));
  pty.send("yes\r");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_EQ(pty.exitCode(), 0);
  EXPECT_EQ(pty.unreadInput(), "");
  std::string mail = readWholeFile(dir.file("MAIL1.DAT"));
  EXPECT_NE(mail.find("`%abXcde\r\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("`-000"), std::string::npos) << mail;

  struct Case {
    const char* what;
    std::string typed;  // then, at the reply prompt, kill -TERM
    bool terminate;
    const char* lastText;
  } cases[] = {{"Ctrl-C during line entry", "abc\x03", false, "*Break*"},
               {"kill -TERM at the reply prompt", "abc\r\r", true, "[Y]"}};
  for (const Case& c : cases) {
    PtySession run(24, 80);
    run.start(o);
    ASSERT_TRUE(run.waitForText("1>")) << c.what;
    run.send(c.typed);
    if (c.terminate) {
      ASSERT_TRUE(run.waitForText("Ask for replies? [Y]")) << c.what;
      run.signal(SIGTERM);
    }
    ASSERT_TRUE(run.waitExit()) << c.what;
    const VtermView& v = run.view();
    EXPECT_EQ(v.cursorCol(), 1) << c.what << "\n" << v.picture();
    EXPECT_NE(v.trimmedRow(v.cursorRow() - 1).find(c.lastText), std::string::npos) << c.what << "\n" << v.picture();
  }
}

}  // namespace
