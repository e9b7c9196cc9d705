// The screen rules without a terminal: the console's bytes go into a libvterm
// screen, whose cells and cursor are then read.
#include "console/console.h"
#include "console/screen_cells.h"
#include "platform/pc_keys.h"
#include "platform/run_failure.h"
#include "captured_screen.h"

#include <gtest/gtest.h>

namespace {

struct ScreenRules : ::testing::Test, CapturedScreen {};

TEST_F(ScreenRules, TextThatDoesNotFitStartsANewRow) {
  startAt(40, 25, 1, 36);
  write("1234567");  // 7 > 40 - 35
  EXPECT_EQ(cursorRow(), 2);
  EXPECT_EQ(cursorColumn(), 8);
  write(std::string(54, 'x'));  // 54 > 40 - 7: new row, then wraps after 40
  show();
  EXPECT_EQ(view->trimmedRow(2), "1234567");
  EXPECT_EQ(view->trimmedRow(3), std::string(40, 'x'));
  EXPECT_EQ(view->trimmedRow(4), std::string(14, 'x'));
  // From column 1 a long text is not preceded by a line end.
  startAt(40, 25, 5, 1);
  write(std::string(54, 'y'));
  show();
  EXPECT_EQ(view->trimmedRow(5), std::string(40, 'y'));
  EXPECT_EQ(view->trimmedRow(6), std::string(14, 'y'));
}

TEST_F(ScreenRules, TextEndingExactlyAtTheEdge) {
  startAt(80, 25, 3, 1);
  write(std::string(80, 'e'));
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(cursorRow(), 4);
  writeLine("");  // one row down only
  write("next");
  show();
  EXPECT_EQ(view->trimmedRow(4), "next");
  // In the window's last row the next row is that row (it will scroll).
  startAt(80, 25, 24, 1);
  write(std::string(80, 'e'));
  EXPECT_EQ(cursorRow(), 24);
  EXPECT_EQ(cursorColumn(), 1);
}

TEST_F(ScreenRules, LineEndInLastWindowRowScrollsOnlyTheWindow) {
  startAt(80, 25, 24, 1, true);
  setColor(colour::kBrightWhite, colour::kBlue);
  writeLine("last");
  show();
  EXPECT_EQ(view->trimmedRow(1), "row2");
  EXPECT_EQ(view->trimmedRow(23), "last4");  // only the cells written change
  EXPECT_EQ(view->trimmedRow(24), "");
  EXPECT_EQ(view->background(24, 40), ansi::kBlue);  // the new row is blank in the current attribute
  EXPECT_EQ(view->trimmedRow(25), "row25");
  EXPECT_EQ(cursorRow(), 24);
}

TEST_F(ScreenRules, StartInBottomRowScrollsAtTheFirstAction) {
  startAt(80, 25, 25, 1, true);
  EXPECT_EQ(cursorRow(), 24);
  write("first");
  show();
  EXPECT_EQ(view->trimmedRow(23), "row24");
  EXPECT_EQ(view->trimmedRow(24), "first");
  EXPECT_EQ(view->trimmedRow(25), "row25");
  // A line end in row H (reachable by moveCursor) goes to H - 1 and scrolls.
  moveCursor(25, 1);
  writeLine("");
  show();
  EXPECT_EQ(view->trimmedRow(23), "first");
  EXPECT_EQ(view->trimmedRow(25), "row25");
  EXPECT_EQ(cursorRow(), 24);
}

// With two rows the text window is row 1 alone: no scroll region (it would
// take in row 2), and row 2 is never written.
TEST_F(ScreenRules, TwoRowsScrollRowOneAlone) {
  startAt(20, 2, 2, 1, true);
  setColor(colour::kBrightWhite, colour::kBlue);
  writeLine("first");
  write("second and a wrap");
  write("!!!!");  // does not fit: a new row
  EXPECT_EQ(bytes.find("\x1b[1;2r"), std::string::npos);
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  show();
  EXPECT_EQ(view->trimmedRow(1), "!!!!");
  EXPECT_EQ(view->background(1, 10), ansi::kBlue);  // blanked in the current colours
  EXPECT_EQ(view->trimmedRow(2), "row2");
  EXPECT_EQ(cursorRow(), 1);
  moveCursor(2, 20);
  writeLine("x");  // row 2 is not written, and its line end scrolls the window
  show();
  EXPECT_EQ(view->trimmedRow(1), "");
  EXPECT_EQ(view->trimmedRow(2), "row2");
}

// One row is the bottom row alone: the screen is state only.
TEST_F(ScreenRules, OneRowShowsNothing) {
  startAt(80, 1, 1, 1, true);
  setColor(colour::kGreen, colour::kBlack);
  writeLine("text");
  write("more");
  EXPECT_EQ(cursorColumn(), 5);
  EXPECT_EQ(bytes.find("\x1b[2"), std::string::npos);  // no position in row 2, no blanking
  EXPECT_EQ(bytes.find("more"), std::string::npos);
  show();
  EXPECT_EQ(view->trimmedRow(1), "row1");
}

TEST_F(ScreenRules, Attributes) {
  startAt(80, 25, 1, 1);
  struct Case {
    int fg, bg;
    uint8_t attribute;
  } cases[] = {{26, 0, 0x8A}, {15, 9, 0x1F}, {7, 8, 0x07}, {2, 0, 0x02}, {10, 0, 0x0A}, {13, 0, 0x0D}, {15, 0, 0x0F}};
  for (const Case& c : cases) {
    setColor(c.fg, c.bg);
    EXPECT_EQ(currentAttribute(), c.attribute) << c.fg << " on " << c.bg;
  }
  setColor(26, 0);
  write("b");
  setColor(colour::kRed, colour::kBrown);
  write("r");
  show();
  EXPECT_EQ(view->foreground(1, 1), ansi::kBrightGreen);
  EXPECT_TRUE(view->blink(1, 1));
  EXPECT_EQ(view->foreground(1, 2), ansi::kRed);
  EXPECT_EQ(view->background(1, 2), ansi::kYellow);  // PC brown is ANSI yellow
  for (auto [fg, bg] : {std::pair{32, 0}, {15, 16}, {-1, 0}, {0, -1}}) {
    try {
      setColor(fg, bg);
      ADD_FAILURE() << fg << " on " << bg;
    } catch (const RunFailure& f) {
      EXPECT_EQ(f.code, 5);
    }
  }
  EXPECT_EQ(currentAttribute(), 0x64);  // unchanged by the failed calls
}

TEST_F(ScreenRules, MoveCursorBounds) {
  startAt(80, 25, 5, 5);
  for (auto [r, c] : {std::pair{5, 0}, {5, 81}, {0, 5}, {26, 5}, {-3, 5}}) {
    EXPECT_THROW(moveCursor(r, c), RunFailure) << r << "," << c;
    EXPECT_EQ(cursorRow(), 5);
    EXPECT_EQ(cursorColumn(), 5);
  }
  moveCursor(25, 80);
  EXPECT_EQ(cursorRow(), 25);
}

TEST_F(ScreenRules, RedirectedOutputDoesNotMoveTheCursor) {
  startScreenInMemory(bytes, 80, 25, 7, 1, true);
  write("some text");
  writeLine("more");
  EXPECT_EQ(cursorRow(), 7);
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(redirectedColumn(), 0);
}

TEST_F(ScreenRules, FirstActionHidesTheCursor) {
  startAt(80, 25, 1, 1);
  setColor(colour::kGreen, colour::kBlack);
  show();
  EXPECT_FALSE(view->cursorVisible());
}

}  // namespace

// What the cursor's answer after a resize says of the terminal's layout.
// Before each: the line "1>" and 150 characters, its cursor after the text.
TEST(ResizeAnswer, IsTrustedOnlyWhereItCanBeRight) {
  constexpr auto kNotKnown = Rewrapping::NotKnown, kCuts = Rewrapping::Cuts, kRewraps = Rewrapping::Rewraps;
  struct Case {
    const char* what;
    ResizeFacts facts;
    Relayout want;
    Rewrapping rewrappingAfter;
  } cases[] = {
      // widthBefore, heightBefore, rowBefore, columnBefore, offset, width, height, row, column, rewrapping, notFollowed
      {"re-wrapped: the column follows the offset", {80, 25, 24, 73, 152, 50, 25, 24, 3, kNotKnown}, Relayout::Rewrapped, kRewraps},
      {"cut: the column kept, or at the new edge", {80, 25, 24, 73, 152, 50, 25, 24, 50, kNotKnown}, Relayout::Cut, kCuts},
      {"a terminal known to re-wrap answers as one that cuts (Konsole, 50 to 80)", {50, 25, 24, 3, 152, 80, 25, 24, 3, kRewraps}, Relayout::Redrawn, kRewraps},
      {"the row moved though only the width changed (Konsole, 80 to 50)", {80, 25, 24, 73, 152, 50, 25, 25, 50, kNotKnown}, Relayout::Redrawn, kNotKnown},
      {"a column past the new width", {80, 25, 24, 73, 152, 50, 25, 24, 73, kNotKnown}, Relayout::Redrawn, kNotKnown},
      {"a row past the new height", {80, 25, 24, 73, 152, 80, 20, 24, 73, kNotKnown}, Relayout::Redrawn, kNotKnown},
      {"the same column either way: taken to cut when not known", {80, 25, 23, 20, 99, 40, 25, 23, 20, kNotKnown}, Relayout::Cut, kNotKnown},
      {"the same column either way: re-wrapped when known", {80, 25, 23, 20, 99, 40, 25, 23, 20, kRewraps}, Relayout::Rewrapped, kRewraps},
      {"a terminal whose re-wrap cannot be followed", {80, 25, 24, 73, 152, 50, 25, 24, 3, kRewraps, true}, Relayout::Redrawn, kRewraps},
      {"only the height changed", {80, 25, 24, 73, 152, 80, 30, 29, 73, kNotKnown}, Relayout::Kept, kNotKnown},
      {"the cursor before was not known", {80, 25, 0, 0, -1, 50, 25, 10, 99, kNotKnown}, Relayout::Kept, kNotKnown},
  };
  for (const Case& c : cases) {
    Rewrapping rewrapping = c.facts.rewrapping;
    EXPECT_EQ(judgeCursorAnswer(c.facts, rewrapping), c.want) << c.what;
    EXPECT_EQ(rewrapping, c.rewrappingAfter) << c.what;
  }
}
