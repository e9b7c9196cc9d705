// Line entry on a terminal: editing, wrapping, the right edge, the limit.
#include "game_files.h"
#include "pty_harness.h"

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct LineEntry : ::testing::Test {
  ScopedTempDir dir;
  PtySession pty{24, 80};
  void SetUp() override {
    writeWholeFile(dir.file("PLAYER.DAT"), playerFile({"VARN", "one"}));
    PtyOptions o;
    o.directory = dir.path();
    pty.start(o);
    ASSERT_TRUE(pty.waitForText("1>"));
  }
  // The first message row of player 1's mail file.
  std::string deliveredLine(int n) {
    std::string mail = readWholeFile(dir.file("MAIL1.DAT"));
    size_t at = mail.find("`2\r\n");
    for (int i = 1; i < n && at != std::string::npos; ++i) at = mail.find("\r\n", at + 4);
    if (at == std::string::npos) return "?";
    size_t from = mail.find("`%", at) + 2;
    return mail.substr(from, mail.find("\r\n", from) - from);
  }
  void finish() {
    pty.send("\r");
    ASSERT_TRUE(pty.waitForText("Ask for replies?"));
    pty.send("y");
    ASSERT_TRUE(pty.waitExit());
  }
  bool cursorAt(int row, int col) { return pty.view().cursorRow() == row && pty.view().cursorCol() == col; }
};

TEST_F(LineEntry, EditingKeysShowAndStore) {
  pty.send("abc");
  ASSERT_TRUE(pty.waitForText("1>abc"));
  EXPECT_EQ(pty.view().cursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  pty.send("\x1b[H\x1b[2~");  // Home, Ins
  ASSERT_TRUE(pty.waitFor([&] { return pty.view().cursorShape() == VTERM_PROP_CURSORSHAPE_BLOCK; }));
  EXPECT_TRUE(cursorAt(4, 3));
  pty.send("x");
  ASSERT_TRUE(pty.waitForText("1>xabc"));
  pty.send("\x1b[Dy");  // Left sets overwrite mode: y replaces x
  ASSERT_TRUE(pty.waitForText("1>yabc"));
  pty.send("\x1b[F one two\x1b[1;5D\x1b[1;5D\x1b[3~");  // End, words, Ctrl-Left twice, Del
  ASSERT_TRUE(pty.waitForText("1>yabc ne two"));
  pty.send("\x7f\x08");  // Backspace arrives as 7F or 08
  ASSERT_TRUE(pty.waitForText("1>yabne two"));
  pty.send("\x1b");  // a lone Esc clears the line
  ASSERT_TRUE(pty.waitFor([&] { return pty.view().trimmedRow(4) == "1>"; }));
  pty.send("kept\x1b[D\x1b[D\r");  // Enter in the middle returns the whole text
  ASSERT_TRUE(pty.waitForText("2>"));
  pty.send("\t|\x1b[A");  // Tab to 8; Up only rings
  ASSERT_TRUE(pty.waitForText("2>        |"));
  ASSERT_TRUE(pty.waitFor([&] { return pty.view().bells() == 1; }));
  pty.send("\r");
  finish();
  EXPECT_EQ(deliveredLine(1), "kept");
  EXPECT_EQ(deliveredLine(2), "        |");
}

// Every row of the key table as an xterm sends it, one message line a row.
TEST_F(LineEntry, KeyTableFromXterm) {
  using namespace std::string_literals;
  const std::string kInsertAtStart = "\x0b\x12";  // Ctrl-K, Ctrl-R: position 0, insert mode
  struct Row {
    const char* what;
    std::string keys;
    std::string line;
    int bells = 0;
  } rows[] = {
      {"control characters typed", "a\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19",
       "a\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19"},
      {"Ctrl-Z, the end-of-file mark, refused", "a\x1a" "b", "ab", 1},
      {"Backspace, Ctrl-H", "abcd\x7f\x08", "ab"},
      {"Del", "abc\x1b[D\x1b[3~", "ab"},
      {"Left, Ctrl-]", "abc\x1b[D\x1dx", "axc"},
      {"Right, Ctrl-backslash at the end", "abc\x1b[C\x1c|", "abc  |"},
      {"Home, app-mode Home", "abc\x1b[Hx\x1bOHy", "ybc"},
      {"Ctrl-K, End, Ctrl-N", "abc\x0bx\x1b[Fy\x0b\x0ez", "xbcyz"},
      {"Ctrl-Left, Ctrl-B", "one two three\x1b[1;5D\x02x", "one xwo three"},
      {"Ctrl-Right, Ctrl-F", "one two three\x1b[H\x1b[1;5C\x06x", "one two xhree"},
      {"Ctrl-End, Ctrl-E", "abcdef\x1b[D\x1b[D\x1b[1;5F\x1b[D\x05", "abc"},
      {"Ctrl-U", "abc\x15x", "x"},
      {"Tab", "ab\t|", "ab      |"},
      {"Ins, Ctrl-R", "abc\x1b[H\x1b[2~x\x12\x12y", "xyabc"},
      {"Ctrl-J sets overwrite", "abc" + kInsertAtStart + "\nx", "xbc"},
      {"Ctrl-T keeps the mode", "abc" + kInsertAtStart + "\x14x", "xabc"},
      {"F1, F5, F12 keep the mode", "abc" + kInsertAtStart + "\x1bOP\x1b[15~\x1b[24~x", "xabc"},
      {"bell keys", "abc\x1b[A\x1b[B\x1b[5~\x1b[6~\x1b[1;5H\x1b[5;5~\x1b[Z\x1bx\x1b" "1\x1b[1;2P\x1b[1;5P\x07\x0c\x1e\x1f"s + '\0',
       "abc", 16},
      {"keys that do nothing", "abc" + kInsertAtStart + "\x1b[1;5A\x1b\x7f\x1b[1;3D\x1b[99~x", "xabc"},
  };
  int line = 1;
  for (const Row& r : rows) {
    int bells = pty.view().bells();
    pty.send(r.keys + "\r");
    ASSERT_TRUE(pty.waitForText(std::to_string(line + 1) + ">")) << r.what;
    EXPECT_EQ(pty.view().bells() - bells, r.bells) << r.what;
    ++line;
  }
  // A lone Esc clears the line once the wait for a sequence has passed.
  pty.send("abc");
  ASSERT_TRUE(pty.waitForText(std::to_string(line) + ">abc"));
  pty.send("\x1b");
  ASSERT_TRUE(pty.waitFor([&] { return pty.view().allText().find(std::to_string(line) + ">abc") == std::string::npos; }));
  pty.send("x\r");
  finish();
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(deliveredLine(static_cast<int>(i) + 1), rows[i].line) << rows[i].what;
  EXPECT_EQ(deliveredLine(line), "x");
}

// Typed as UTF-8, a glyph of a control code is no key: ♥ would break off the
// run, ♪ end the line, § and ← clear it, → store the end-of-file mark.
TEST_F(LineEntry, GlyphsOfControlCodesAreRefusedNotTakenAsKeys) {
  pty.send("a");
  ASSERT_TRUE(pty.waitForText("1>a"));
  for (const char* glyph : {"§", "♥", "♪", "←", "→", "⌂", "◘", "○"}) pty.send(glyph);
  pty.send("b");
  ASSERT_TRUE(pty.waitFor([&] { return pty.view().bells() == 8 && pty.view().trimmedRow(4) == "1>ab"; }));
  pty.send("\r");
  finish();
  EXPECT_EQ(pty.exitCode(), 0);
  EXPECT_EQ(deliveredLine(1), "ab");
}

// A link that splits a key sequence or a character: the pause is part of the
// input, as SSH delivers it, so the test sleeps to make it.
// Keys that come 100 ms apart are keys of their own, whatever sequence
// their bytes would make together: Esc clears the line, and what follows is
// typed. Within the lone Esc's wait, urxvt's Alt-Left (ESC, then ESC [ D)
// split after its first ESC is still Alt-Left, which leaves the line alone.
TEST_F(LineEntry, KeysThatArriveApartAreKeysOfTheirOwn) {
  struct Case {
    std::vector<std::string> apart;
    std::string line;
  } cases[] = {
      {{"\x1b", "x"}, "1>x"},
      {{"\x1b", "O", "K"}, "1>OK"},
      {{"\x1b", "[", "n"}, "1>[n"},
      {{"\x1b", "O", "M", "G"}, "1>OMG"},
      {{"\x1b", "\x1b[D"}, "1>abc"},
  };
  for (const Case& c : cases) {
    pty.send("\x1b");  // clears what the case before left
    pty.waitQuiet(300);
    pty.send("abc");
    ASSERT_TRUE(pty.waitFor([&] { return pty.view().trimmedRow(4) == "1>abc"; }));
    for (const std::string& bytes : c.apart) {
      pty.send(bytes);
      usleep(100000);
    }
    ASSERT_TRUE(pty.waitFor([&] { return pty.view().trimmedRow(4) == c.line; })) << c.line << "\n" << pty.view().picture();
    pty.waitQuiet(300);
    EXPECT_EQ(pty.view().trimmedRow(4), c.line);
  }
  EXPECT_EQ(pty.view().bells(), 0);
  pty.send("\r");
  finish();
  EXPECT_EQ(deliveredLine(1), "abc");
}

TEST_F(LineEntry, LongLineWrapsAndEnterGoesBelowTheCursorRow) {
  std::string text(100, 'w');
  pty.send(text);
  ASSERT_TRUE(pty.waitFor([&] { return pty.view().trimmedRow(5) == std::string(22, 'w'); }));
  EXPECT_EQ(pty.view().trimmedRow(4), "1>" + std::string(78, 'w'));
  // Back onto the first row: after Enter the next output starts on the text's second row.
  pty.send("\x1b[H\r");
  ASSERT_TRUE(pty.waitForText("2>"));
  EXPECT_EQ(pty.view().trimmedRow(5), "2>" + std::string(20, 'w'));
  finish();
  EXPECT_EQ(deliveredLine(1), text);
}

TEST_F(LineEntry, TextEndingExactlyAtTheRightEdge) {
  pty.send(std::string(78, 'e'));
  ASSERT_TRUE(pty.waitFor([&] { return cursorAt(5, 1); }));
  EXPECT_EQ(pty.view().trimmedRow(4), "1>" + std::string(78, 'e'));
  pty.send("\r");
  ASSERT_TRUE(pty.waitForText("2>"));
  EXPECT_EQ(pty.view().trimmedRow(5), "");
  EXPECT_EQ(pty.view().trimmedRow(6), "2>");
}

TEST_F(LineEntry, LengthLimitRingsAndAPasteArrivesWhole) {
  std::string paste;
  for (int i = 0; i < 255; ++i) paste += static_cast<char>('a' + i % 26);
  pty.send(paste);
  // All 255 shown: the cursor waits after them, on the fourth row of the text.
  ASSERT_TRUE(pty.waitFor([&] { return cursorAt(7, 18) && pty.view().cursorVisible(); }));
  int bells = pty.view().bells();
  pty.send("Z");
  ASSERT_TRUE(pty.waitFor([&] { return pty.view().bells() == bells + 1; }));
  EXPECT_EQ(pty.view().allText().find('Z'), std::string::npos);
  pty.send("\r");
  finish();
  EXPECT_EQ(deliveredLine(1), paste);
}

// The shell writes after the tool's ending ("Terminated", its prompt): below
// the text typed so far, not over it.
TEST(LineEntrySignal, TerminationLeavesTheCursorBelowTheText) {
  struct Case {
    int signal;
    size_t length;  // characters typed after the prompt "1>"
    int row;        // where the cursor ends, in column 1
  } cases[] = {{SIGTERM, 100, 6}, {SIGHUP, 100, 6}, {SIGTERM, 78, 5}, {SIGTERM, 0, 5}};
  for (const Case& c : cases) {
    ScopedTempDir dir;
    writeWholeFile(dir.file("PLAYER.DAT"), playerFile(1));
    PtySession pty(24, 80);
    PtyOptions o;
    o.directory = dir.path();
    pty.start(o);
    ASSERT_TRUE(pty.waitForText("1>"));
    pty.send(std::string(c.length, 't') + "\x1b[H");  // the cursor back at the start
    ASSERT_TRUE(pty.waitFor([&] { return pty.view().cursorRow() == 4 && pty.view().cursorCol() == 3; }));
    pty.waitQuiet(100);
    pty.signal(c.signal);
    ASSERT_TRUE(pty.waitExit());
    EXPECT_EQ(pty.exitSignal(), c.signal);
    EXPECT_EQ(pty.view().cursorRow(), c.row) << c.length;
    EXPECT_EQ(pty.view().cursorCol(), 1) << c.length;
  }
}

TEST_F(LineEntry, TypingAndMovingInARowCostFewBytes) {
  pty.send("start");
  ASSERT_TRUE(pty.waitForText("1>start"));
  pty.waitQuiet(100);
  struct Step {
    const char* what;
    std::string key;
    size_t bytes;
  } steps[] = {
      {"a character at the end", "x", 1},  // the character alone: the cursor moves on with it
      {"Left", "\x1b[D", 1},               // a backspace
      {"Right", "\x1b[C", 1},             // the character under the cursor written again
      {"a key that only rings", "\x1b[A", 1},
      {"Left again", "\x1b[D", 1},
      {"Left once more", "\x1b[D", 1},
      {"typing over a character inside the text", "y", 1},  // that cell alone, not the rest of the line
  };
  for (const Step& step : steps) {
    size_t before = pty.bytesReceived();
    pty.send(step.key);
    ASSERT_TRUE(pty.waitFor([&] { return pty.bytesReceived() > before; })) << step.what;
    pty.waitQuiet(100);
    EXPECT_EQ(pty.bytesReceived() - before, step.bytes) << step.what;
  }
  EXPECT_TRUE(pty.waitForText("1>staryx"));
  EXPECT_TRUE(cursorAt(4, 8));
  pty.send("\r");
  finish();
  EXPECT_EQ(deliveredLine(1), "staryx");
}

}  // namespace
