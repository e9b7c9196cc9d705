// The screen on a real terminal: where output starts, what it leaves alone,
// colours, and what the terminal is given back.
#include "game_files.h"
#include "pty_harness.h"

#include <gtest/gtest.h>
#include <csignal>
#include <vector>

namespace {

constexpr const char* kBanner = "RezaRezOp v1.0 beta - Send message to all VARN Players";
constexpr const char* kInstructions = "Enter your message, up to 25 lines, press <enter> on a blank line to end.";

// PC colours as libvterm's palette indices (ANSI order, bright = +8).

struct ScreenTest : ::testing::Test {
  ScopedTempDir dir;
  void SetUp() override { writeWholeFile(dir.file("PLAYER.DAT"), playerFile(1)); }
  PtyOptions options() const {
    PtyOptions o;
    o.directory = dir.path();
    return o;
  }
};

TEST_F(ScreenTest, ContinuesUnderWhatTheTerminalShowsAndRestoresIt) {
  PtySession pty(24, 80);
  pty.preload("first line\r\nsecond\r\n");
  pty.start(options());
  termios before = pty.initialModes();
  // The prompt and the cursor of line entry come in two writes.
  ASSERT_TRUE(pty.waitFor([&] { return pty.view().trimmedRow(6) == "1>" && pty.view().cursorVisible(); }));
  const VtermView& v = pty.view();
  EXPECT_EQ(v.trimmedRow(1), "first line");
  EXPECT_EQ(v.trimmedRow(2), "second");
  EXPECT_EQ(v.trimmedRow(3), kBanner);
  EXPECT_EQ(v.trimmedRow(4), "");
  EXPECT_EQ(v.trimmedRow(5), kInstructions);
  EXPECT_EQ(v.trimmedRow(6), "1>");
  EXPECT_EQ(v.foreground(3, 1), ansi::kBrightGreen);
  EXPECT_EQ(v.background(3, 1), 0);
  EXPECT_EQ(v.foreground(5, 1), ansi::kGreen);
  EXPECT_EQ(v.foreground(6, 2), ansi::kGreen);
  EXPECT_EQ(v.cursorRow(), 6);
  EXPECT_EQ(v.cursorCol(), 3);
  EXPECT_TRUE(v.cursorVisible());

  pty.send("\r");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_EQ(pty.exitCode(), 0);
  EXPECT_EQ(v.trimmedRow(7), "Aborted!");
  EXPECT_EQ(v.foreground(7, 1), ansi::kBrightMagenta);
  // The cursor is back, after the last output, and the terminal modes are as found.
  EXPECT_TRUE(v.cursorVisible());
  EXPECT_EQ(v.cursorRow(), 8);
  EXPECT_EQ(v.cursorCol(), 1);
  termios after = pty.modes();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST_F(ScreenTest, StartInBottomRowScrollsTheWindowAndNeverTouchesTheBottomRow) {
  PtySession pty(24, 80);
  std::string shell;
  for (int i = 1; i <= 23; ++i) shell += "line " + std::to_string(i) + "\r\n";
  shell += "BOTTOM\x1b[24;1H";
  pty.preload(shell);
  pty.start(options());
  ASSERT_TRUE(pty.waitForText("1>"));
  const VtermView& v = pty.view();
  // Rows 1 to 23 moved up one row before the banner; row 24 kept its text.
  EXPECT_EQ(v.trimmedRow(1), "line 5");
  EXPECT_EQ(v.trimmedRow(19), "line 23");
  EXPECT_EQ(v.trimmedRow(20), kBanner);
  EXPECT_EQ(v.trimmedRow(23), "1>");
  EXPECT_EQ(v.trimmedRow(24), "BOTTOM");
  // Lines typed past the window's end scroll it, and only it.
  for (int i = 1; i <= 8; ++i) {
    pty.send("text " + std::to_string(i) + "\r");
    ASSERT_TRUE(pty.waitForText(std::to_string(i + 1) + ">"));
  }
  EXPECT_EQ(v.trimmedRow(22), "8>text 8");
  EXPECT_EQ(v.trimmedRow(23), "9>");
  EXPECT_EQ(v.trimmedRow(24), "BOTTOM");
  pty.send("\r");
  ASSERT_TRUE(pty.waitForText("Ask for replies? [Y]"));
  EXPECT_EQ(v.trimmedRow(24), "BOTTOM");
  EXPECT_FALSE(v.cursorVisible());
  pty.send("y");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_EQ(v.trimmedRow(24), "BOTTOM");
  // Autowrap and the full scroll region are back: the shell's text after
  // the tool wraps and scrolls the whole screen.
  pty.view().input("\r\n" + std::string(85, 'w'));
  EXPECT_EQ(v.trimmedRow(23), std::string(80, 'w'));
  EXPECT_EQ(v.trimmedRow(24), "wwwww");
}

TEST_F(ScreenTest, TerminalThatDoesNotAnswerIsTakenToBeAtTheBottomRow) {
  PtySession pty(24, 80);
  pty.preload("hello\r\n");
  PtyOptions o = options();
  o.answerCursorQuery = false;
  pty.start(o);
  ASSERT_TRUE(pty.waitForText("1>"));
  const VtermView& v = pty.view();
  EXPECT_EQ(v.trimmedRow(20), kBanner);
  EXPECT_EQ(v.trimmedRow(23), "1>");
  EXPECT_EQ(v.trimmedRow(24), "");
}

TEST_F(ScreenTest, ColoursOfTheDialogueAndTheDeliveryAfterNo) {
  writeWholeFile(dir.file("PLAYER.DAT"), playerFile({"VARN", "one", "two"}));
  PtySession pty(24, 80);
  pty.start(options());
  ASSERT_TRUE(pty.waitForText("1>"));
  pty.send("Hello\r");
  ASSERT_TRUE(pty.waitForText("2>"));
  const VtermView& v = pty.view();
  EXPECT_EQ(v.foreground(4, 3), ansi::kBrightWhite);  // the typed text
  pty.send("\r");
  ASSERT_TRUE(pty.waitForText("Ask for replies? [Y]"));
  pty.send("n");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_EQ(v.trimmedRow(6), "Ask for replies? [N]");
  EXPECT_EQ(v.foreground(6, 1), ansi::kGreen);
  EXPECT_EQ(v.foreground(6, 19), ansi::kBrightWhite);
  EXPECT_EQ(v.foreground(6, 20), ansi::kGreen);
  EXPECT_EQ(v.trimmedRow(7), "");
  EXPECT_EQ(v.trimmedRow(8), "Sending message to player #1.....done!");
  EXPECT_EQ(v.trimmedRow(9), "Sending message to player #2.....done!");
  EXPECT_EQ(v.foreground(8, 1), ansi::kBrightWhite);
  EXPECT_EQ(pty.exitCode(), 0);
}

TEST_F(ScreenTest, SizeIsTheTerminalsOwnAndAResizeTakesEffect) {
  writeWholeFile(dir.file("PLAYER.DAT"), playerFile({"VARN", "one"}));
  PtySession pty(10, 40);
  pty.start(options());
  ASSERT_TRUE(pty.waitForText("1>"));
  const VtermView& v = pty.view();
  // "Enter your message, ..." is longer than 40 columns: it wraps at 40.
  EXPECT_EQ(v.trimmedRow(1), "RezaRezOp v1.0 beta - Send message to al");
  EXPECT_EQ(v.trimmedRow(2), "l VARN Players");
  EXPECT_EQ(v.trimmedRow(4), "Enter your message, up to 25 lines, pres");
  EXPECT_EQ(v.trimmedRow(5), "s <enter> on a blank line to end.");
  pty.resize(12, 60);
  pty.send("x\r");
  ASSERT_TRUE(pty.waitForText("2>"));
  pty.send("\r");
  ASSERT_TRUE(pty.waitForText("Ask for replies?"));
  pty.send("\r");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_NE(v.allText().find("Sending message to player #1.....done!"), std::string::npos);
  // The bottom row of the new size is left alone.
  EXPECT_EQ(v.trimmedRow(12), "");
}

TEST_F(ScreenTest, CodePage437GlyphsForTypedCharacters) {
  PtySession pty(24, 80);
  pty.start(options());
  ASSERT_TRUE(pty.waitForText("1>"));
  pty.send("\x01\xc3\xa9\x19");  // Ctrl-A, é, Ctrl-Y
  ASSERT_TRUE(pty.waitForText("1>☺é↓"));
}

// Where the prompt reaches the right edge, "N" still replaces the "Y" and the
// run goes on to the delivery.
TEST_F(ScreenTest, AnswerNoOnScreensAsNarrowAsThePrompt) {
  writeWholeFile(dir.file("PLAYER.DAT"), playerFile({"VARN", "one"}));
  for (int width : {19, 20}) {
    ::unlink(dir.file("MAIL1.DAT").c_str());
    PtySession pty(24, width);
    pty.start(options());
    ASSERT_TRUE(pty.waitForText("1>"));
    pty.send("hi\r\r");
    ASSERT_TRUE(pty.waitForText("Y"));
    pty.send("n");
    ASSERT_TRUE(pty.waitExit());
    EXPECT_EQ(pty.exitCode(), 0) << width;
    std::string text = pty.view().allText();
    EXPECT_NE(text.find("Ask for replies? [N"), std::string::npos) << width << "\n" << text;
    EXPECT_EQ(text.find("Y"), std::string::npos) << width << "\n" << text;
    EXPECT_TRUE(fileExists(dir.file("MAIL1.DAT"))) << width;
  }
}

// The cells that the tool's sequences address, checked against the screen:
// cursor positions inside it, scroll regions of two rows or more above the
// bottom row. Returns what is wrong, or "".
std::string outsideTheScreen(const std::string& bytes, int rows, int cols) {
  for (size_t at = 0; (at = bytes.find("\x1b[", at)) != std::string::npos; ++at) {
    size_t i = at + 2;
    while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;  // up to the final byte
    if (i >= bytes.size()) break;
    std::string sequence = bytes.substr(at + 1, i - at);
    std::vector<long> ps(1, 0);
    bool given = false, wellFormed = true;
    for (size_t j = at + 2; j < i; ++j) {
      if (bytes[j] == ';') ps.push_back(0);
      else if (bytes[j] >= '0' && bytes[j] <= '9') ps.back() = ps.back() * 10 + (bytes[j] - '0'), given = true;
      else if (bytes[j] != '?' && bytes[j] != '>' && bytes[j] != ' ' && bytes[j] != '$') wellFormed = false;  // a sign, say
    }
    if (!wellFormed) return "malformed " + sequence;
    if (bytes[i] == 'H') {
      long row = ps[0] ? ps[0] : 1, col = ps.size() > 1 && ps[1] ? ps[1] : 1;
      if (row > rows || col > cols) return "position " + sequence;
    } else if (bytes[i] == 'r' && given) {
      if (ps.size() != 2 || ps[0] >= ps[1] || ps[1] >= rows) return "region " + sequence;
    }
  }
  return "";
}

// A whole run at each size: a line longer than the limit, a second line, no
// replies. The bottom row keeps what the shell showed there.
TEST_F(ScreenTest, NoSequenceAddressesACellOutsideTheScreen) {
  writeWholeFile(dir.file("PLAYER.DAT"), playerFile({"VARN", "one"}));
  std::string longLine;
  for (int i = 0; i < 300; ++i) longLine += static_cast<char>('a' + i % 26);
  for (int rows : {1, 2, 3, 100}) {
    for (int cols : {1, 2, 19, 20, 80, 300}) {
      std::string size = std::to_string(cols) + "x" + std::to_string(rows);
      ::unlink(dir.file("MAIL1.DAT").c_str());
      PtySession pty(rows, cols);
      pty.preload("\x1b[" + std::to_string(rows) + ";1HB\r");
      pty.start(options());
      ASSERT_TRUE(pty.waitFor([&] { return pty.output().find("\x1b[?25l") != std::string::npos; })) << size;
      for (size_t i = 0; i < longLine.size(); i += 16) pty.send(longLine.substr(i, 16));
      pty.send("\x1b[H\x1b[2~ins\x7f\x1b[F\rsecond\r\r");
      pty.waitQuiet(100);
      pty.send("n");
      ASSERT_TRUE(pty.waitExit()) << size;
      EXPECT_EQ(pty.exitCode(), 0) << size;
      EXPECT_EQ(outsideTheScreen(pty.output(), rows, cols), "") << size;
      EXPECT_EQ(pty.view().trimmedRow(rows), "B") << size << "\n" << pty.view().picture();
      EXPECT_NE(readWholeFile(dir.file("MAIL1.DAT")).find("second"), std::string::npos) << size;
    }
  }
}

// The row of the screen that shows `text` from column 1; 0 when none does.
int rowShowing(const VtermView& v, const std::string& text) {
  for (int r = 1; r <= v.rows(); ++r)
    if (v.trimmedRow(r) == text) return r;
  return 0;
}

// After a resize the line being typed is shown again, prompt included, where
// the terminal now has its cursor, laid out in the new width; the editor's
// cursor and what is typed next land on it.
TEST_F(ScreenTest, ResizeWhileTypingShowsTheLineAgain) {
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += static_cast<char>('a' + i % 26);
  struct Case {
    const char* what;
    int rows, cols, newRows, newCols;
    bool scrollback;
    std::string text;
    std::vector<std::string> shown;  // rows from the prompt's on, after the resize
    bool reflows = false;  // the terminal moves the line's old cells on the resize, as tmux and VTE do
  } cases[] = {
      {"shrink 80x25 to 80x12", 25, 80, 12, 80, false, "hello world", {"1>hello world"}},
      {"grow 80x12 to 80x25 with scrollback", 12, 80, 25, 80, true, "hello world", {"1>hello world"}},
      {"narrow 80 to 40", 24, 80, 24, 40, false, sixty, {"1>" + sixty.substr(0, 38), sixty.substr(38)}},
      {"widen 40 to 80", 24, 40, 24, 80, false, sixty, {"1>" + sixty, ""}},
      {"widen 40 to 80 on a terminal that reflows", 24, 40, 24, 80, false, sixty, {"1>" + sixty, ""}, true},
  };
  for (const Case& c : cases) {
    PtySession pty(c.rows, c.cols);
    if (c.scrollback) pty.view().keepScrollback();
    std::string shell;
    for (int i = 1; i <= 30; ++i) shell += "old output " + std::to_string(i) + "\r\n";
    pty.preload(shell);
    pty.start(options());
    ASSERT_TRUE(pty.waitForText("1>")) << c.what;
    pty.send(c.text);
    ASSERT_TRUE(pty.waitFor([&] { return pty.view().cursorVisible() && pty.view().allText().find(c.text.substr(50 < c.text.size() ? 50 : 0)) != std::string::npos; }))
        << c.what;
    pty.waitQuiet(100);
    int lineRow = rowShowing(pty.view(), c.shown[0].substr(0, std::min<size_t>(c.shown[0].size(), c.cols)));
    pty.resize(c.newRows, c.newCols);
    if (c.reflows) {
      // Old cells where the old layout had none: right of the text's new end
      // on its first row, and along its second row.
      pty.view().input("\x1b" "7\x1b[" + std::to_string(lineRow) + ";70Hold\x1b[" + std::to_string(lineRow + 1) +
                       ";30Hold\x1b" "8");
    }
    const VtermView& v = pty.view();
    int row = 0;
    ASSERT_TRUE(pty.waitFor([&] {
      row = rowShowing(v, c.shown[0]);
      if (row == 0 || row + static_cast<int>(c.shown.size()) - 1 >= c.newRows) return false;
      for (size_t i = 1; i < c.shown.size(); ++i)
        if (v.trimmedRow(row + static_cast<int>(i)) != c.shown[i]) return false;
      return v.cursorVisible();
    })) << c.what << "\n" << v.picture();
    EXPECT_EQ(v.trimmedRow(c.newRows), "") << c.what << "\n" << v.picture();  // nothing of the tool's in the bottom row
    // The row above is the tool's own (the end of the instruction line), as before the resize.
    std::string above = v.trimmedRow(row - 1);
    EXPECT_TRUE(!above.empty() && std::string(kInstructions).find(above) != std::string::npos) << c.what << "\n" << v.picture();
    // Home goes to the text's first cell, and what is typed shows there.
    pty.send("\x1b[HX");
    std::string changed = c.shown[0];
    changed[2] = 'X';
    ASSERT_TRUE(pty.waitFor([&] { return v.trimmedRow(row) == changed && v.cursorRow() == row && v.cursorCol() == 4; }))
        << c.what << "\n" << v.picture();
  }
}

// A terminal that re-wraps its rows but leaves its cursor behind (Konsole):
// after each change of width the tool cannot know where its text went, and
// draws the whole text window again, laid out in the new width, with the
// cursor's row kept; whatever the terminal left anywhere (here: old cells
// written over the window and into the bottom row) is gone, the bottom row
// included, and the line is shown once. Started on the bottom row; a line
// taller than the window keeps its rows above it, so that a wider window
// shows it whole again (what scrolled out above it is not known: blank).
TEST_F(ScreenTest, ResizeWithAnAnswerThatCannotBeRightDrawsTheWindowAgain) {
  writeWholeFile(dir.file("PLAYER.DAT"), playerFile({"VARN", "one"}));
  struct Case {
    int rows;
    size_t length;
    std::vector<int> widths;
    bool tall;  // the line is taller than the window at the first width: only the line is known after it
  } cases[] = {{24, 150, {50, 120, 80}, false}, {10, 250, {20, 30, 80}, true}};
  for (const Case& c : cases) {
    ::unlink(dir.file("MAIL1.DAT").c_str());
    std::string text;
    for (int i = 0; text.size() < c.length; ++i) text += static_cast<char>('a' + i % 20) + std::string("123456789");
    text.resize(c.length);
    PtySession pty(c.rows, 80);
    std::string shell;
    for (int i = 1; i <= 30; ++i) shell += "old output " + std::to_string(i) + "\r\n";
    pty.preload(shell);
    PtyOptions o = options();
    o.environment = {"KONSOLE_VERSION=221201"};
    pty.start(o);
    ASSERT_TRUE(pty.waitForText("1>"));
    for (size_t i = 0; i < text.size(); i += 10) pty.send(text.substr(i, 10));
    ASSERT_TRUE(pty.waitForText(text.substr(c.length - 10)));
    pty.waitQuiet(100);
    // The rows from the banner's first on (or the line's), as the window shows them at a width.
    auto laidOut = [&](int width) {
      std::vector<std::string> rows;
      auto add = [&](const std::string& line) {
        for (size_t at = 0; at == 0 || at < line.size(); at += static_cast<size_t>(width)) {
          std::string row = line.substr(at, static_cast<size_t>(width));
          rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
        }
      };
      if (!c.tall) {
        add(kBanner);
        add("");
        add(kInstructions);
      }
      add("1>" + text);
      return rows;
    };
    const VtermView& v = pty.view();
    int last = c.rows - 1;  // the cursor's row, kept
    for (int width : c.widths) {
      pty.resize(c.rows, width);
      pty.view().input("\x1b" "7\x1b[2;3Hold\x1b[" + std::to_string(last - 1) + ";1Hold old\x1b[" + std::to_string(c.rows) +
                       ";1Hold\x1b" "8");
      std::vector<std::string> want = laidOut(width);
      int first = last + 1 - static_cast<int>(want.size());
      std::string what = std::to_string(c.rows) + " rows, " + std::to_string(width) + " columns";
      ASSERT_TRUE(pty.waitFor([&] {
        for (int r = 1; r <= last; ++r)
          if (v.trimmedRow(r) != (r >= first ? want[static_cast<size_t>(r - first)] : "")) return false;
        return v.cursorVisible() && v.cursorRow() == last;
      })) << what << "\n" << v.picture();
      EXPECT_EQ(v.trimmedRow(c.rows), "") << what << "\n" << v.picture();
      EXPECT_EQ(v.allText().find("old"), std::string::npos) << what << "\n" << v.picture();
    }
    pty.send("\r\rn");
    ASSERT_TRUE(pty.waitExit());
    EXPECT_EQ(pty.exitCode(), 0);
    EXPECT_NE(readWholeFile(dir.file("MAIL1.DAT")).find(text), std::string::npos);
  }
}

// A resize at the reply prompt: the "N" still replaces the "Y", wherever the
// terminal moved the prompt; a "Y" cut off by a narrower screen is not looked for.
TEST_F(ScreenTest, ResizeAtTheReplyPrompt) {
  writeWholeFile(dir.file("PLAYER.DAT"), playerFile({"VARN", "one"}));
  struct Case {
    std::vector<std::pair<int, int>> sizes;  // rows, columns, one resize each
    std::string shown;  // the prompt's row after the answer
  } cases[] = {{{{12, 80}}, "Ask for replies? [N]"},
               {{{25, 80}}, "Ask for replies? [N]"},
               {{{25, 15}}, "Ask for replies"},
               // A second resize must find the cursor where the first left it.
               {{{20, 80}, {25, 80}}, "Ask for replies? [N]"},
               {{{25, 70}, {25, 80}}, "Ask for replies? [N]"}};
  for (const Case& c : cases) {
    ::unlink(dir.file("MAIL1.DAT").c_str());
    PtySession pty(25, 80);
    pty.preload("\x1b[20;1H");
    pty.start(options());
    ASSERT_TRUE(pty.waitForText("1>"));
    pty.send("hi\r\r");
    ASSERT_TRUE(pty.waitForText("Ask for replies? [Y]"));
    for (auto [rows, cols] : c.sizes) {
      pty.waitQuiet(100);
      pty.resize(rows, cols);
    }
    pty.waitQuiet(300);
    pty.send("n");
    ASSERT_TRUE(pty.waitExit());
    EXPECT_EQ(pty.exitCode(), 0);
    const VtermView& v = pty.view();
    std::string what = std::to_string(c.sizes.back().first) + "x" + std::to_string(c.sizes.back().second);
    int row = rowShowing(v, c.shown);
    ASSERT_NE(row, 0) << what << "\n" << v.picture();
    EXPECT_EQ(v.allText().find('Y'), std::string::npos) << v.picture();
    EXPECT_EQ(v.trimmedRow(row + 1).rfind("N", 0) == 0, c.sizes.back().second < 20) << v.picture();  // the N after the prompt
    EXPECT_NE(rowShowing(v, "1>hi"), 0) << what << "\n" << v.picture();  // nothing written over the dialogue
    EXPECT_TRUE(fileExists(dir.file("MAIL1.DAT")));
  }
}

// Resizes during line entry down to one row and one column and back: what the
// tool sends after each stays inside the screen it then has.
// Also where every change of width draws the whole window again (Konsole).
TEST_F(ScreenTest, ResizesToTinySizesStayInsideTheScreen) {
  for (const char* konsole : {"", "KONSOLE_VERSION=221201"}) {
    PtySession pty(24, 80);
    PtyOptions o = options();
    if (*konsole) o.environment = {konsole};
    pty.start(o);
    ASSERT_TRUE(pty.waitForText("1>")) << konsole;
    std::string text(100, 'w');
    pty.send(text);
    ASSERT_TRUE(pty.waitFor([&] { return pty.view().trimmedRow(5) == std::string(22, 'w'); })) << konsole;
    for (auto [rows, cols] : {std::pair{2, 80}, {1, 80}, {24, 1}, {3, 19}, {1, 1}, {2, 2}, {24, 80}}) {
      pty.waitQuiet(100);
      size_t from = pty.output().size();
      pty.resize(rows, cols);
      pty.send("\x1b[D");  // a key after the redraw
      pty.waitQuiet(200);
      std::string size = std::to_string(cols) + "x" + std::to_string(rows) + " " + konsole;
      EXPECT_EQ(outsideTheScreen(pty.output().substr(from), rows, cols), "") << size;
      EXPECT_FALSE(pty.exited()) << size;
    }
    // Back at 80 columns: the cursor on the text, inside the window.
    const VtermView& v = pty.view();
    EXPECT_TRUE(v.cursorVisible() && v.cursorRow() < 24 && v.rowText(v.cursorRow()).find('w') != std::string::npos)
        << konsole << "\n" << v.picture();
    pty.send("\r\ry");
    ASSERT_TRUE(pty.waitExit()) << konsole;
    EXPECT_EQ(pty.exitCode(), 0) << konsole;
  }
}

// The cursor gets back the shape it had at start when the terminal tells it,
// and the default shape when it does not.
TEST_F(ScreenTest, CursorShapeAtTheEndIsTheOneFoundAtStart) {
  struct Case {
    const char* set;  // what the shell left
    bool answered;
    int shape;
    bool blink;
  } cases[] = {
      {"\x1b[6 q", true, VTERM_PROP_CURSORSHAPE_BAR_LEFT, false},
      {"\x1b[3 q", true, VTERM_PROP_CURSORSHAPE_UNDERLINE, true},
      {"\x1b[2 q", true, VTERM_PROP_CURSORSHAPE_BLOCK, false},
      {"\x1b[6 q", false, VTERM_PROP_CURSORSHAPE_BLOCK, true},
  };
  for (const Case& c : cases) {
    PtySession pty(24, 80);
    pty.preload(c.set);
    PtyOptions o = options();
    o.answerShapeQuery = c.answered;
    pty.start(o);
    ASSERT_TRUE(pty.waitFor([&] { return pty.view().trimmedRow(4) == "1>" && pty.view().cursorVisible(); }));
    EXPECT_EQ(pty.view().trimmedRow(1), kBanner);  // no answer shows as text
    pty.send("\r");
    ASSERT_TRUE(pty.waitExit());
    EXPECT_EQ(pty.view().cursorShape(), c.shape) << c.set << c.answered;
    EXPECT_EQ(pty.view().cursorBlink(), c.blink) << c.set << c.answered;
  }
}

}  // namespace

namespace {

// Every ending leaves the shell column 1 of an empty row in the terminal's
// own colours, above the bottom row, which keeps what it showed: also when
// the run ends on the window's last row, where a scroll brought in a row
// blanked in the tool's black, and when a signal ends it there mid-line.
TEST_F(ScreenTest, TheShellGetsAnEmptyRowInItsOwnColoursAtEveryEnding) {
  writeWholeFile(dir.file("PLAYER.DAT"), playerFile({"VARN", "one"}));
  struct Case {
    const char* what;
    std::string keys;      // typed once the first prompt shows
    std::string lastText;  // the tool's text on the row above the shell's
    int signal = 0;        // sent once that text shows
    bool keyWait = false;  // the ending waits for a key
  } cases[] = {
      {"abort", "\r", "Aborted!"},
      {"delivery", "hi\r\ry", "Sending message to player #1.....done!"},
      {"break", "hi\x03", "Hit any key to return to system", 0, true},
      {"termination mid-line", "hi", "1>hi", SIGTERM},
      {"hangup mid-line", std::string(148, 'h'), std::string(70, 'h'), SIGHUP},  // 78 on the row above
  };
  for (const Case& c : cases) {
    ::unlink(dir.file("MAIL1.DAT").c_str());
    PtySession pty(24, 80);
    std::string shell;
    for (int i = 1; i <= 23; ++i) shell += "line " + std::to_string(i) + "\r\n";
    pty.preload(shell + "BOTTOM\x1b[24;1H");
    pty.start(options());
    ASSERT_TRUE(pty.waitForText("1>")) << c.what;
    pty.send(c.keys);
    const VtermView& v = pty.view();
    ASSERT_TRUE(pty.waitFor([&] { return rowShowing(v, c.lastText) != 0; })) << c.what << "\n" << v.picture();
    if (c.signal) {
      pty.waitQuiet(100);
      pty.signal(c.signal);
    }
    if (c.keyWait) {
      ASSERT_TRUE(pty.pressUntilExit("x")) << c.what;
    }
    ASSERT_TRUE(pty.waitExit()) << c.what;
    int row = v.cursorRow();
    EXPECT_EQ(v.cursorCol(), 1) << c.what;
    EXPECT_EQ(row, 23) << c.what << "\n" << v.picture();
    EXPECT_EQ(v.trimmedRow(row - 1), c.lastText) << c.what << "\n" << v.picture();
    EXPECT_EQ(v.trimmedRow(row), "") << c.what;
    for (int col = 1; col <= 80; ++col) {
      EXPECT_EQ(v.background(row, col), -1) << c.what << " column " << col;
    }
    EXPECT_EQ(v.trimmedRow(24), "BOTTOM") << c.what;
  }
}

// A line shown again wider leaves its old rows blank in the tool's black; a
// signal then gives the shell one of them, which it gets in its own colours.
TEST_F(ScreenTest, TheShellsRowIsItsOwnAfterALineShownAgainWider) {
  writeWholeFile(dir.file("PLAYER.DAT"), playerFile({"VARN", "one"}));
  PtySession pty(24, 80);
  pty.start(options());
  ASSERT_TRUE(pty.waitForText("1>"));
  pty.send(std::string(149, 'w'));
  const VtermView& v = pty.view();
  ASSERT_TRUE(pty.waitFor([&] { return rowShowing(v, std::string(71, 'w')) != 0; })) << v.picture();
  pty.resize(24, 180);
  ASSERT_TRUE(pty.waitFor([&] { return rowShowing(v, "1>" + std::string(149, 'w')) != 0; })) << v.picture();
  pty.waitQuiet(100);
  pty.signal(SIGTERM);
  ASSERT_TRUE(pty.waitExit());
  int row = v.cursorRow();
  EXPECT_EQ(v.cursorCol(), 1);
  EXPECT_EQ(v.trimmedRow(row), "") << v.picture();
  for (int col = 1; col <= 180; ++col) EXPECT_EQ(v.background(row, col), -1) << "column " << col;
}

// urxvt and mlterm draw the cursor in the text's colour, black on the tool's
// cells in their default black-on-white: the run gives it a colour of its
// own before it is first shown, and the end puts the terminal's own back.
TEST_F(ScreenTest, CursorColourForTheRunAndTheTerminalsOwnAtTheEnd) {
  const std::string set = "\x1b]12;rgb:00/aa/00\a";
  struct Case {
    std::vector<std::string> environment;
    std::string restore;  // "": the colour is left alone
  } cases[] = {
      {{"TERM=xterm-256color"}, "\x1b]112\a"},
      {{"TERM=rxvt-unicode-256color", "COLORFGBG=0;default;15"}, "\x1b]12;0\a"},
      {{"TERM=rxvt-unicode-256color"}, ""},
      {{"TERM=linux"}, ""},
  };
  for (const Case& c : cases) {
    PtySession pty(24, 80);
    PtyOptions o = options();
    o.environment = c.environment;
    pty.start(o);
    ASSERT_TRUE(pty.waitFor([&] { return pty.view().trimmedRow(4) == "1>" && pty.view().cursorVisible(); }));
    pty.send("\r");
    ASSERT_TRUE(pty.waitExit());
    const std::string& out = pty.output();
    size_t setAt = out.find(set), shownAt = out.find("\x1b[?25h");
    if (c.restore.empty()) {
      EXPECT_EQ(setAt, std::string::npos) << c.environment[0];
      continue;
    }
    ASSERT_NE(setAt, std::string::npos) << c.environment[0];
    EXPECT_LT(setAt, shownAt) << c.environment[0];
    size_t restoreAt = out.rfind(c.restore);
    ASSERT_NE(restoreAt, std::string::npos) << c.environment[0];
    EXPECT_GT(restoreAt, out.rfind(set)) << c.environment[0];
  }
}

// mlterm draws its underline cursor in black, which the tool's black cells
// hide: the two modes there are a blinking block (overwrite) and a steady one.
TEST_F(ScreenTest, ModesShowAsBlocksOnMlterm) {
  PtySession pty(24, 80);
  PtyOptions o = options();
  o.environment = {"TERM=mlterm"};
  pty.start(o);
  const VtermView& v = pty.view();
  ASSERT_TRUE(pty.waitFor([&] { return v.trimmedRow(4) == "1>" && v.cursorVisible(); }));
  EXPECT_EQ(v.cursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_TRUE(v.cursorBlink());
  pty.send("\x1b[2~");  // Ins
  ASSERT_TRUE(pty.waitFor([&] { return !v.cursorBlink(); }));
  EXPECT_EQ(v.cursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
  pty.send("\r");
  ASSERT_TRUE(pty.waitExit());
}

// The start asks the terminal who it is, and only one known to take them gets
// the other queries: PuTTY would print the shape query, and a terminal that
// does not answer gets nothing that could show, not even the UTF-8 probe or
// the cursor colour.
TEST_F(ScreenTest, StartQueriesOnlyWhereTheAnswerAllowsThem) {
  const std::string libvterm = "\x1b[>0;100;0c";
  struct Case {
    const char* terminal;
    std::string identity;  // its answer in place of libvterm's
    bool asked;
  } cases[] = {{"libvterm", libvterm, true}, {"PuTTY", "\x1b[>0;136;0c", false}, {"none", "", false}};
  for (const Case& c : cases) {
    PtySession pty(24, 80);
    PtyOptions o = options();
    o.otherAnswers = {{libvterm, c.identity}};
    o.environment = {"LC_ALL=C"};  // a locale that leaves the characters to the probe
    pty.start(o);
    ASSERT_TRUE(pty.waitFor([&] { return pty.view().trimmedRow(4) == "1>" && pty.view().cursorVisible(); })) << c.terminal;
    pty.send("\r");
    ASSERT_TRUE(pty.waitExit()) << c.terminal;
    const std::string& out = pty.output();
    EXPECT_LT(out.find("\x1b[>c"), out.find("\x1b[6n")) << c.terminal;  // asked first
    EXPECT_EQ(out.find("\x1bP$q q") != std::string::npos, c.asked) << c.terminal;
    EXPECT_EQ(out.find("$p") != std::string::npos, c.asked) << c.terminal;
    EXPECT_EQ(out.find("\xc3\xa9") != std::string::npos, c.identity != "") << c.terminal;  // the probe
    EXPECT_EQ(out.find("\x1b]12;") != std::string::npos, c.identity != "") << c.terminal;  // the cursor colour
  }
}

// Alt sends ESC for the run where the terminal has the mode and it was off
// (xterm's default), and the mode is given back at every ending; a terminal
// that has it on already, or lacks it, is left alone.
TEST_F(ScreenTest, AltSendsEscapeForTheRunAndIsGivenBack) {
  struct Case {
    const char* state;  // the terminal's answer for the mode
    int signal;         // the signal that ends the run during line entry; 0: it ends as usual
    bool set;
  } cases[] = {{"2", 0, true}, {"2", SIGTERM, true}, {"2", SIGSEGV, true}, {"1", 0, false}, {"0", 0, false}};
  for (const Case& c : cases) {
    PtySession pty(24, 80);
    PtyOptions o = options();
    o.otherAnswers = {{"\x1b[?1036;0$y", std::string("\x1b[?1036;") + c.state + "$y"}};
    pty.start(o);
    ASSERT_TRUE(pty.waitFor([&] { return pty.view().trimmedRow(4) == "1>" && pty.view().cursorVisible(); }));
    pty.send("\x1b" "a");  // Alt-a: no character
    pty.send("x");
    ASSERT_TRUE(pty.waitFor([&] { return pty.view().trimmedRow(4) == "1>x"; })) << c.state;
    if (c.signal != 0) kill(pty.pid(), c.signal);
    else pty.send("\r\rn");
    ASSERT_TRUE(pty.waitExit()) << c.state;
    const std::string& out = pty.output();
    size_t on = out.rfind("\x1b[?1036h"), off = out.rfind("\x1b[?1036l");
    EXPECT_EQ(on != std::string::npos, c.set) << c.state;
    EXPECT_EQ(off != std::string::npos, c.set) << c.state;
    if (c.set) {
      EXPECT_GT(off, on) << c.state << " " << c.signal;
    }
  }
}

// st answers no identity query and has no reset for the cursor colour: its
// colour is asked, and set again at the end after the run's green.
TEST_F(ScreenTest, StCursorColourIsSetBackAsFound) {
  PtySession pty(24, 80);
  PtyOptions o = options();
  o.environment = {"TERM=st-256color"};
  // libvterm does not answer the colour query: its identity answer, which
  // st would not give, is this answer instead.
  o.otherAnswers = {{"\x1b[>0;100;0c", "\x1b]12;rgb:ffff/0000/0000\x1b\\"}};
  pty.start(o);
  ASSERT_TRUE(pty.waitFor([&] { return pty.view().trimmedRow(4) == "1>" && pty.view().cursorVisible(); }));
  pty.send("\r");
  ASSERT_TRUE(pty.waitExit());
  const std::string& out = pty.output();
  EXPECT_NE(out.find("\x1b]12;?\a"), std::string::npos);
  size_t green = out.find("\x1b]12;rgb:00/aa/00\a"), back = out.rfind("\x1b]12;rgb:ffff/0000/0000\a");
  ASSERT_NE(green, std::string::npos);
  ASSERT_NE(back, std::string::npos);
  EXPECT_GT(back, green);
  EXPECT_EQ(out.rfind("\x1b]12;"), back);  // the last colour sent
  EXPECT_EQ(out.find("\x1b]112"), std::string::npos);  // st has no reset
}

}  // namespace

namespace {

const std::pair<std::string, std::string> kAsZutty{"\x1b[>0;100;0c", "\x1b[>64;0;0c"};

// Every reversed cell on the screen, as (row, column).
std::vector<std::pair<int, int>> reversedCells(const VtermView& v) {
  std::vector<std::pair<int, int>> cells;
  for (int r = 1; r <= v.rows(); ++r)
    for (int c = 1; c <= v.cols(); ++c)
      if (v.reverse(r, c)) cells.emplace_back(r, c);
  return cells;
}

// zutty takes no cursor colour or shape and draws its cursor in the text's
// colour, unseen on the tool's black cells in a light scheme: the typing
// position on a cell the tool painted is that cell reversed (underlined too
// in insert mode), in the cell's own colours, with the terminal's cursor
// hidden; on a cell of the terminal's own (mid-screen, after the text) the
// terminal's cursor shows. The cell is put back whenever the position moves
// and when the line ends. From the bottom row every row of the tool's is
// scrolled in in its colours.
TEST_F(ScreenTest, ZuttyShowsTheTypingPositionAsAReversedCell) {
  struct Start {
    const char* what;
    int shellRows;  // rows the shell wrote before the start
  } starts[] = {{"mid-screen", 0}, {"from the bottom row", 23}};
  for (const Start& start : starts) {
    PtySession pty(24, 80);
    for (int i = 0; i < start.shellRows; ++i) pty.preload("$\r\n");
    PtyOptions o = options();
    o.otherAnswers = {kAsZutty};
    pty.start(o);
    const VtermView& v = pty.view();
    bool bottom = start.shellRows > 0;
    int row = bottom ? 23 : 4;  // the first line's
    // The position at `column`: its cell reversed alone, or the terminal's
    // cursor on a cell of its own.
    auto shownAt = [&](int at, int column, bool ownCell) {
      if (ownCell) return reversedCells(v).empty() && v.cursorVisible() && v.cursorRow() == at && v.cursorCol() == column;
      return reversedCells(v) == std::vector<std::pair<int, int>>{{at, column}} && !v.cursorVisible();
    };
    ASSERT_TRUE(pty.waitFor([&] { return v.trimmedRow(row) == "1>" && shownAt(row, 3, !bottom); })) << start.what;
    struct Step {
      const char* what;
      std::string keys;
      const char* text;  // the line's row then
      int column;        // the position
      uint32_t glyph;    // what it shows
      bool insert;
    } steps[] = {
        {"typing at the end", "abc", "1>abc", 6, ' ', false},
        {"Left", "\x1b[D", "1>abc", 5, 'c', false},
        {"Home", "\x1b[H", "1>abc", 3, 'a', false},
        {"Right", "\x1b[C", "1>abc", 4, 'b', false},
        {"typing over in the middle", "X", "1>aXc", 5, 'c', false},
        {"Ins", "\x1b[2~", "1>aXc", 5, 'c', true},
        {"inserting in the middle", "Y", "1>aXYc", 6, 'c', true},
        {"End, which ends insert mode", "\x1b[F", "1>aXYc", 7, ' ', false},
        {"Ins at the end", "\x1b[2~", "1>aXYc", 7, ' ', true},
        {"inserting at the end", "Z", "1>aXYcZ", 8, ' ', true},
    };
    for (const Step& s : steps) {
      pty.send(s.keys);
      bool own = !bottom && s.glyph == ' ';  // after the text, mid-screen
      ASSERT_TRUE(pty.waitFor([&] {
        return v.trimmedRow(row) == s.text && shownAt(row, s.column, own) && (own || v.underline(row, s.column) == s.insert);
      })) << start.what << ": " << s.what << "\n"
          << v.picture();
      if (own) continue;
      EXPECT_EQ(v.glyph(row, s.column) == 0 ? ' ' : v.glyph(row, s.column), s.glyph) << s.what;
      // The reverse of the cell's own colours: the text's, or a blank's
      // background under the text's colour.
      int text = s.column == 3 ? 4 : 3, background = s.glyph == ' ' ? 79 : text;
      EXPECT_EQ(v.foreground(row, s.column), v.foreground(row, text)) << start.what << ": " << s.what;
      EXPECT_EQ(v.background(row, s.column), v.background(row, background)) << start.what << ": " << s.what;
    }
    pty.send("\r");
    int next = bottom ? row : row + 1;  // the second line's row
    ASSERT_TRUE(pty.waitFor([&] { return v.trimmedRow(next) == "2>" && shownAt(next, 3, !bottom); })) << start.what;
    EXPECT_TRUE(bottom || reversedCells(v).empty());
    pty.send("\r");  // the message ends: the reply prompt
    ASSERT_TRUE(pty.waitForText("Ask for replies?"));
    pty.waitQuiet(200);
    EXPECT_TRUE(reversedCells(v).empty()) << start.what << "\n" << v.picture();
    pty.send("n");
    ASSERT_TRUE(pty.waitExit());
    EXPECT_EQ(pty.exitCode(), 0);
    EXPECT_TRUE(reversedCells(v).empty()) << start.what << "\n" << v.picture();
    EXPECT_TRUE(v.cursorVisible());
  }
}

// The reversed cell follows the position into the last column and the next
// row, and through resizes (narrower, which moves the line, and back), one
// cell at a time.
TEST_F(ScreenTest, ZuttyReversedCellAtTheEdgeAndThroughResizes) {
  PtySession pty(24, 80);
  for (int i = 0; i < 23; ++i) pty.preload("$\r\n");  // rows the tool scrolls in: its own cells
  PtyOptions o = options();
  o.otherAnswers = {kAsZutty};
  pty.start(o);
  const VtermView& v = pty.view();
  auto onlyOn = [&](uint32_t glyph) {
    auto cells = reversedCells(v);
    if (cells.size() != 1 || v.cursorVisible()) return false;
    uint32_t shown = v.glyph(cells[0].first, cells[0].second);
    return (shown == 0 ? ' ' : shown) == glyph && v.cursorRow() == cells[0].first && v.cursorCol() == cells[0].second;
  };
  ASSERT_TRUE(pty.waitFor([&] { return v.trimmedRow(23) == "1>" && onlyOn(' '); }));
  std::string text(77, 'a');
  text += 'b';  // in column 80
  pty.send(text + "\x1b[D");
  ASSERT_TRUE(pty.waitFor([&] { return onlyOn('b') && v.cursorCol() == 80; })) << v.picture();
  pty.send("\x1b[C");  // the position after the row's last cell: the next row's first
  ASSERT_TRUE(pty.waitFor([&] { return onlyOn(' ') && v.cursorCol() == 1; })) << v.picture();
  pty.send("c\x1b[D\x1b[D");
  ASSERT_TRUE(pty.waitFor([&] { return onlyOn('b') && v.cursorCol() == 80; })) << v.picture();
  struct Size {
    int rows, cols;
  } sizes[] = {{24, 60}, {24, 80}, {20, 80}};
  for (const Size& size : sizes) {
    pty.waitQuiet(100);
    pty.resize(size.rows, size.cols);
    // The line shown again: the cell after the position holds the "c".
    auto followedByC = [&] {
      int r = v.cursorRow(), c = v.cursorCol() + 1;
      if (c > v.cols()) ++r, c = 1;
      return v.glyph(r, c) == 'c';
    };
    ASSERT_TRUE(pty.waitFor([&] { return onlyOn('b') && followedByC(); })) << size.rows << "x" << size.cols << "\n"
                                                                          << v.picture();
  }
  pty.send("\r\rn");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_TRUE(reversedCells(v).empty()) << v.picture();
}

// Every other ending while a key is awaited puts the reversed cell back too:
// a break, a termination, a crash's restore, a stop.
TEST_F(ScreenTest, ZuttyReversedCellIsPutBackAtEveryEnding) {
  struct Case {
    const char* what;
    int signal;       // sent to the tool; 0: Ctrl-C typed
  } cases[] = {{"Ctrl-C", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGSEGV", SIGSEGV}};
  for (const Case& c : cases) {
    PtySession pty(24, 80);
    PtyOptions o = options();
    o.otherAnswers = {kAsZutty};
    pty.start(o);
    const VtermView& v = pty.view();
    pty.send("abc\x1b[D");
    ASSERT_TRUE(pty.waitFor([&] { return v.trimmedRow(4) == "1>abc" && v.reverse(4, 5); })) << c.what;
    if (c.signal != 0) kill(pty.pid(), c.signal);
    bool ended = c.signal != 0 ? pty.waitExit() : pty.pressUntilExit("\x03");  // a break waits for a key
    ASSERT_TRUE(ended) << c.what;
    EXPECT_TRUE(reversedCells(v).empty()) << c.what << "\n" << v.picture();
    EXPECT_EQ(v.trimmedRow(4).substr(0, 5), "1>abc") << c.what;
    EXPECT_EQ(v.glyph(4, 5), static_cast<uint32_t>('c')) << c.what;
    EXPECT_TRUE(v.cursorVisible()) << c.what;
  }
}

}  // namespace

namespace {

// A stop gives the shell the terminal with the reversed cell put back; the
// continue shows it again at the position.
TEST_F(ScreenTest, ZuttyReversedCellIsPutBackForAStop) {
  PtySession pty(24, 80);
  PtyOptions o = options();
  o.otherAnswers = {kAsZutty};
  o.asJob = true;
  pty.start(o);
  const VtermView& v = pty.view();
  pty.send("abc\x1b[D");
  ASSERT_TRUE(pty.waitFor([&] { return v.trimmedRow(4) == "1>abc" && v.reverse(4, 5); }));
  pty.signal(SIGTSTP);
  ASSERT_TRUE(pty.waitFor([&] { return processState(pty.toolPid()) == 'T'; }));
  ASSERT_TRUE(pty.waitFor([&] { return v.cursorVisible(); }));
  EXPECT_TRUE(reversedCells(v).empty()) << v.picture();
  pty.signal(SIGCONT);
  ASSERT_TRUE(pty.waitFor([&] {
    auto cells = reversedCells(v);
    return cells.size() == 1 && v.glyph(cells[0].first, cells[0].second) == 'c' && !v.cursorVisible();
  })) << v.picture();
  pty.send("\r\rn");
  ASSERT_TRUE(pty.waitExit());
  EXPECT_TRUE(reversedCells(v).empty());
}

}  // namespace
