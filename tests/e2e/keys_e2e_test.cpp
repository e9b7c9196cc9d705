// Keys on a terminal beyond typing: bracketed pastes, Esc pressed again and
// again, Alt with ] and P, other terminals' keys, keys typed before the start.
#include "game_files.h"
#include "pty_harness.h"

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const std::string kPasteStart = "\x1b[200~", kPasteEnd = "\x1b[201~";

// The message lines of the one block in a mail file, in order.
std::vector<std::string> messageLines(const std::string& mail) {
  std::vector<std::string> lines;
  for (size_t at = 0; (at = mail.find("`%", at)) != std::string::npos;) {
    size_t end = mail.find("\r\n", at);
    lines.push_back(mail.substr(at + 2, end - at - 2));
    at = end;
  }
  return lines;
}

struct Keys : ::testing::Test {
  ScopedTempDir dir;
  PtySession pty{24, 80};
  void SetUp() override { writeWholeFile(dir.file("PLAYER.DAT"), playerFile({"VARN", "one"})); }
  void start(PtyOptions o = {}) {
    o.directory = dir.path();
    o.keepInputQueue = true;
    pty.start(o);
    ASSERT_TRUE(pty.waitForText("1>"));
  }
  std::string mail() { return readWholeFile(dir.file("MAIL1.DAT")); }
  // Answers the reply question once it is asked, and waits for the end.
  void answerReply(const std::string& key) {
    ASSERT_TRUE(pty.waitForText("Ask for replies?"));
    pty.send(key);
    ASSERT_TRUE(pty.waitExit());
  }
  bool replyAnswered() { return pty.exited() || pty.view().allText().find("[N") != std::string::npos; }
  // What comes in the same burst as a paste's end is pasted too: a key
  // pressed after a paste comes after a pause, as a hand makes one.
  void typeAfterPaste(const std::string& keys) {
    usleep(100000);
    pty.send(keys);
  }
};

// The paste is written with its markers in one write, as a terminal sends it.
TEST_F(Keys, PastedMessageKeepsItsEmptyLinesAndNeverAnswersTheReply) {
  start();
  pty.send(kPasteStart + "Hello all,\r\rThe server restarts at noon.\rBye\r" + kPasteEnd);
  ASSERT_TRUE(pty.waitForText("5>"));
  EXPECT_NE(pty.view().allText().find("1>Hello all,\n2>\n3>The server restarts at noon.\n4>Bye\n5>"), std::string::npos)
      << pty.view().picture();
  typeAfterPaste("\r");  // Enter on the empty line ends the message
  ASSERT_TRUE(pty.waitForText("Ask for replies? [Y]"));
  pty.send(kPasteStart + "no\r" + kPasteEnd);  // a paste at the question: no answer
  pty.waitQuiet(300);
  EXPECT_FALSE(replyAnswered());
  typeAfterPaste("y");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_EQ(messageLines(mail()),
            (std::vector<std::string>{"Hello all,", "", "The server restarts at noon.", "Bye", ""}));
  EXPECT_NE(mail().find("`-000"), std::string::npos);
  EXPECT_EQ(pty.view().bells(), 0);
  EXPECT_EQ(pty.unreadInput(), "");
}

// The selection began with an empty line: a message line, not "Aborted!".
TEST_F(Keys, PasteStartingWithAnEmptyLineIsNoAbort) {
  start();
  pty.send(kPasteStart + "\ntouch pasted\n" + kPasteEnd);
  ASSERT_TRUE(pty.waitForText("3>"));
  EXPECT_EQ(pty.view().allText().find("Aborted!"), std::string::npos);
  typeAfterPaste("\r");
  answerReply("n");
  EXPECT_EQ(messageLines(mail()), (std::vector<std::string>{"", "touch pasted", ""}));
}

// Empty pasted lines alone, then Enter: nothing to send.
TEST_F(Keys, PasteOfEmptyLinesAloneAborts) {
  start();
  pty.send(kPasteStart + "\r\n\r\n" + kPasteEnd);
  ASSERT_TRUE(pty.waitForText("3>"));
  typeAfterPaste("\r");
  ASSERT_TRUE(pty.waitForText("Aborted!"));
  ASSERT_TRUE(pty.waitExit());
  EXPECT_FALSE(fileExists(dir.file("MAIL1.DAT")));
}

// 40 lines, the first longer than a line may be: the first 255 characters of
// it and lines 1 to 25 are the message; the rest is dropped with one bell,
// answers nothing, and is read so that none of it is left for the shell.
TEST_F(Keys, OverlongPasteIsCutWithOneBellAndLeavesNothingBehind) {
  start();
  std::string longLine;
  for (int i = 0; i < 300; ++i) longLine += static_cast<char>('a' + i % 26);
  std::string paste = longLine + "\r";
  for (int n = 2; n <= 40; ++n) paste += "touch line" + std::to_string(n) + "\r";
  pty.send(kPasteStart + paste + kPasteEnd);
  ASSERT_TRUE(pty.waitForText("Ask for replies? [Y]"));
  pty.waitQuiet(300);
  EXPECT_FALSE(replyAnswered());
  EXPECT_EQ(pty.view().bells(), 1);
  pty.send("y");
  ASSERT_TRUE(pty.waitExit());
  std::vector<std::string> expected = {longLine.substr(0, 255)};
  for (int n = 2; n <= 25; ++n) expected.push_back("touch line" + std::to_string(n));
  expected.push_back("");  // line 26 reads as the empty text
  EXPECT_EQ(messageLines(mail()), expected);
  EXPECT_EQ(pty.unreadInput(), "");
}

// tmux's paste-buffer -p passes the text unfiltered: a pasted end marker
// and what follows it in the same write are pasted too, so the paste can end
// no message and answer no question.
TEST_F(Keys, PastedEndMarkerEndsNoMessageAndAnswersNothing) {
  start();
  pty.send(kPasteStart + "Hello" + kPasteEnd + "\r\rN" + kPasteEnd);
  ASSERT_TRUE(pty.waitForText("3>N"));
  pty.waitQuiet(300);
  EXPECT_EQ(pty.view().allText().find("Ask for replies?"), std::string::npos);
  typeAfterPaste("\r\r");
  answerReply("y");
  EXPECT_EQ(messageLines(mail()), (std::vector<std::string>{"Hello", "", "N", ""}));
  EXPECT_NE(mail().find("`-000"), std::string::npos);
}

// A cursor report after a resize that a slow link splits (its first byte,
// then the rest 200 ms later) is never typing: the line stays as it was.
TEST_F(Keys, SplitCursorReportAfterAResizeIsNoTyping) {
  PtyOptions o;
  o.answerRestAfterMs = 200;
  start(o);
  pty.send("abc");
  ASSERT_TRUE(pty.waitForText("1>abc"));
  pty.resize(20, 70);
  pty.waitQuiet(1000);
  EXPECT_NE(pty.view().allText().find("1>abc\n"), std::string::npos) << pty.view().picture();
  pty.send("\r\r");
  answerReply("y");
  EXPECT_EQ(messageLines(mail()), (std::vector<std::string>{"abc", ""}));
  EXPECT_EQ(pty.view().bells(), 0);
}

// A stop that comes while a paste arrives waits for the paste's end, so that
// none of it runs in the shell; the paste goes on into the line after the
// continue.
TEST_F(Keys, StopDuringAPasteWaitsForItsEnd) {
  PtyOptions o;
  o.asJob = true;
  start(o);
  pty.send(kPasteStart + "touch a\r");
  ASSERT_TRUE(pty.waitForText("2>"));
  pty.signal(SIGTSTP);
  usleep(200000);
  pty.send("touch b\r" + kPasteEnd);
  ASSERT_TRUE(pty.waitFor([&] { return processState(pty.toolPid()) == 'T'; }));
  EXPECT_EQ(pty.unreadInput(), "");
  pty.signal(SIGCONT);
  ASSERT_TRUE(pty.waitForText("3>"));
  typeAfterPaste("\r");
  answerReply("y");
  EXPECT_EQ(messageLines(mail()), (std::vector<std::string>{"touch a", "touch b", ""}));
}

// A paste that begins with the message's last Enter, in the same write, is
// read to its end while the question waits: it answers nothing, and none
// of it is left for the shell.
TEST_F(Keys, PasteArrivingAsTheMessageEndsIsReadNotLeftForTheShell) {
  start();
  pty.send("Hi\r\r" + kPasteStart + "rm -rf x\r");
  ASSERT_TRUE(pty.waitForText("Ask for replies?"));
  pty.waitQuiet(300);
  pty.send("touch more\r" + kPasteEnd + "y");
  pty.waitQuiet(300);
  EXPECT_FALSE(replyAnswered());
  typeAfterPaste("y");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_EQ(pty.unreadInput(), "");
  EXPECT_NE(mail().find("`-000"), std::string::npos);
  EXPECT_EQ(messageLines(mail()), (std::vector<std::string>{"Hi", ""}));
}

// The reply prompt reads no more than its key: what was typed after it, in
// the same write, stays in the terminal for the shell (or whatever reads it
// next). Keys that answer nothing before it are read and dropped.
TEST_F(Keys, ReplyKeyLeavesTheTypingAfterItForTheShell) {
  start();
  pty.send("Hi\r\r");
  ASSERT_TRUE(pty.waitForText("Ask for replies?"));
  pty.send("\x1b[Dq\x1b[1;5Anecho next\r\x1b[A");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_EQ(pty.exitCode(), 0);
  EXPECT_EQ(pty.unreadInput(), "echo next\r\x1b[A");
  EXPECT_EQ(mail().find("`-000"), std::string::npos);  // no replies asked for
}

// Once the reply is chosen no key is read but an ending's key wait: a paste
// made during the delivery is typing for the shell, as it was before the
// tool took pastes as text, never a paste with its markers that a shell
// without bracketed paste of its own would take as commands.
TEST_F(Keys, PastesAreTextOnlyWhileTheDialogueTakesKeys) {
  start();
  const std::string& out = pty.output();
  EXPECT_NE(out.find("\x1b[?2004h"), std::string::npos);
  pty.send("Hi\r\r");
  answerReply("y");
  size_t off = out.find("\x1b[?2004l"), delivery = out.find("Sending message to player #1");
  ASSERT_NE(off, std::string::npos);
  EXPECT_LT(off, delivery);
  EXPECT_EQ(out.find("\x1b[?2004h", off), std::string::npos) << "on again after the dialogue";
}

// Esc presses as a hand makes them: two presses, or Esc held (33 ms repeats),
// clear the line each time; the pause is part of the input.
TEST_F(Keys, EscPressedAgainClearsEachTime) {
  start();
  struct Case {
    int presses, gapMs;
  } cases[] = {{2, 33}, {2, 60}, {2, 120}, {3, 33}, {4, 33}};
  int line = 1;
  for (const Case& c : cases) {
    std::string prompt = std::to_string(line) + ">";
    pty.send("text");
    ASSERT_TRUE(pty.waitForText(prompt + "text"));
    for (int i = 0; i < c.presses; ++i) {
      if (i > 0) usleep(static_cast<useconds_t>(c.gapMs) * 1000);
      pty.send("\x1b");
    }
    ASSERT_TRUE(pty.waitFor([&] { return pty.view().allText().find(prompt + "text") == std::string::npos; }))
        << c.presses << " presses " << c.gapMs << " ms apart";
    pty.waitQuiet(300);  // past the last press's wait, so that x is no Alt-x
    pty.send("x\r");
    ASSERT_TRUE(pty.waitForText(std::to_string(++line) + ">"));
  }
  EXPECT_EQ(pty.view().bells(), 0);
  pty.send("\r");
  answerReply("y");
  EXPECT_EQ(messageLines(mail()), (std::vector<std::string>{"x", "x", "x", "x", "x", ""}));
}

// Alt-] and Alt-P, then typing at once: nothing typed is lost; only Alt-P,
// Alt with a letter, rings.
TEST_F(Keys, AltBracketAndAltPThenTypingLoseNothing) {
  start();
  pty.send("ab");
  ASSERT_TRUE(pty.waitForText("1>ab"));
  pty.send("\x1b]");
  usleep(40000);
  pty.send("cd");
  pty.send("\x1bP");
  usleep(40000);
  pty.send("ef\r");
  ASSERT_TRUE(pty.waitForText("2>"));
  EXPECT_NE(pty.view().allText().find("1>abcdef"), std::string::npos);
  EXPECT_EQ(pty.view().bells(), 1);
}

// st (keypad-transmit off), PuTTY (Ctrl-arrows in normal cursor mode) and a
// keypad left in application mode, one message line a row.
TEST_F(Keys, KeysOfStPuttyAndTheApplicationKeypad) {
  start();
  struct Row {
    const char* what;
    std::string keys;
    std::string line;
  } rows[] = {
      {"st Insert", "abc\x1b[H\x1b[4hx", "xabc"},
      {"st Shift-Insert", "abc\x1b[H\x1b[4lx", "xabc"},
      {"st Delete", "abc\x1b[D\x1b[P", "ab"},
      {"st Shift-Delete", "abc\x1b[H\x1b[2K", "bc"},
      {"st Ctrl-Delete, then Enter at once", "abc\x1b[M", "abc"},
      {"st Ctrl-End", "abcdef\x1b[D\x1b[D\x1b[J", "abcd"},
      {"st Shift-End", "abc\x1b[H\x1b[Kx", "abcx"},
      {"st Shift-Home", "abc\x1b[2Jx", "xbc"},
      {"PuTTY Ctrl-Left", "one two\x1bODx", "one xwo"},
      {"PuTTY Ctrl-Right at the end", "ab\x1bOC|", "ab|"},
      {"application keypad", "\x1bOq\x1bOk\x1bOr\x1bOX\x1bOs\x1bOn\x1bOp", "1+2=3.0"},
      {"a mouse report", "a\x1b[M !!b", "ab"},
  };
  int line = 1;
  for (const Row& r : rows) {
    pty.send(r.keys + "\r");
    ASSERT_TRUE(pty.waitForText(std::to_string(++line) + ">")) << r.what;
  }
  pty.send("\r");
  answerReply("y");
  std::vector<std::string> lines = messageLines(mail());
  ASSERT_EQ(lines.size(), std::size(rows) + 1);
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(lines[i], rows[i].line) << rows[i].what;
}

// A slow start: the sysop typed while the terminal still had the shell's
// modes, which turned each Enter into LF.
TEST_F(Keys, KeysTypedBeforeTheStartKeepTheirEnters) {
  PtyOptions o;
  o.typedBeforeStart = "Hello\rWorld\r\r";
  o.directory = dir.path();
  pty.start(o);
  answerReply("y");
  EXPECT_EQ(messageLines(mail()), (std::vector<std::string>{"Hello", "World", ""}));
}

// The run's modes are set at the start and given back at the end.
TEST_F(Keys, PasteModeIsOnWhileTheToolRuns) {
  start();
  EXPECT_EQ(pty.bracketedPaste(), 'h');
  pty.send("\r");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_EQ(pty.bracketedPaste(), 'l');
}

}  // namespace
