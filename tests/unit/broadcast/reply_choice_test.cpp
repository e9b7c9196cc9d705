// The "N" of the reply prompt replaces its "Y" at every screen width, also
// where the prompt wraps or scrolls the window.
#include "broadcast/phases.h"
#include "captured_screen.h"

#include <gtest/gtest.h>

namespace {

// Where a glyph shows on the screen; row 0 when nowhere.
std::pair<int, int> find(const VtermView& v, uint32_t glyph) {
  for (int r = 1; r <= v.rows(); ++r)
    for (int c = 1; c <= v.cols(); ++c)
      if (v.glyph(r, c) == glyph) return {r, c};
  return {0, 0};
}

TEST(ReplyPrompt, NoReplacesTheYAtEveryWidth) {
  for (int height : {3, 25}) {
    for (int width = 1; width <= 300; ++width) {
      for (int row : {1, height - 1}) {
        CapturedScreen screen;
        screen.startAt(width, height, row, 1);
        screen.view->input("\x1b[" + std::to_string(height) + ";1HB\x1b[" + std::to_string(row) + ";1H");
        ReplyPrompt prompt = writeReplyPrompt();
        screen.show();
        auto [yRow, yColumn] = find(*screen.view, 'Y');
        std::string where = std::to_string(width) + "x" + std::to_string(height) + " from row " + std::to_string(row);
        ASSERT_NE(yRow, 0) << where;
        ASSERT_NO_THROW(writeNoOverY(prompt)) << where;
        screen.show();
        // The line end after the "N" may scroll the window: the "N" is found
        // between the brackets, where the "Y" was, and the "Y" is gone.
        EXPECT_EQ(find(*screen.view, 'Y').first, 0) << where;
        auto [nRow, nColumn] = find(*screen.view, 'N');
        ASSERT_NE(nRow, 0) << where;
        EXPECT_EQ(nColumn, yColumn) << where;
        if (nColumn > 1 || nRow > 1) {  // else the "[" has scrolled away
          EXPECT_EQ(nColumn > 1 ? screen.view->glyph(nRow, nColumn - 1) : screen.view->glyph(nRow - 1, width), uint32_t{'['})
              << where;
        }
        EXPECT_EQ(nColumn < width ? screen.view->glyph(nRow, nColumn + 1) : screen.view->glyph(nRow + 1, 1), uint32_t{']'})
            << where;
        EXPECT_EQ(screen.view->trimmedRow(height), "B") << where;  // the bottom row is left alone
      }
    }
  }
}

}  // namespace
