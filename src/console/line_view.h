#pragma once
// How the edited line is shown: its cells from where it started, wrapping at
// the right edge and scrolling the text window. Of the tool's layers only
// the console includes this.
#include "console/line_editor.h"

#include <cstddef>
#include <string>
#include <vector>

struct LineView {
  int startRow = 1;      // row of the text's first cell (may scroll above row 1)
  int startColumn = 1;   // its column; after a narrowing it may lie past the right edge
  size_t shown = 0;      // cells that show text now
  // The cells written before the text on its first row (the prompt), shown
  // again with it after a screen change: code + 256 * attribute, -1 for a cell
  // that the console did not write. The first is in column promptColumn.
  int promptColumn = 1;
  std::vector<int> prompt;
  bool hiddenBelow = false;  // cells below the window were left undrawn (the line was shown again)
};

// Starts the view at the console's cursor (column 1 of the next row when the
// row was just filled) and shows the cursor there.
LineView startLineView(const LineEdit& edit);

// Shows the text again from index `from` up to `to` (npos: to its end),
// blanking the cells that a shortened text no longer covers.
void showText(LineView& view, const LineEdit& edit, size_t from, size_t to = std::string::npos);

// After a screen change (lastScreenChange): the text and its prompt, moved
// with the terminal's rows or re-wrapped by it, are shown again, laid out in
// the screen's width now, and the cells of the old layout that the new one
// does not cover are blanked.
void showLineAgain(LineView& view, const LineEdit& edit);

// Shows the cursor at the edit position, shaped by the mode.
void placeCursor(LineView& view, const LineEdit& edit);

// The console's cursor after the text typed so far (where "*Break*" goes).
void cursorAfterText(LineView& view, const LineEdit& edit);

// The console's cursor at column 1 of the row after the text, the window
// scrolled when the text ends in its last row: where an ending by a signal
// leaves the terminal's cursor, so that the shell writes below the text, on
// an empty row, and the bottom row keeps what it shows.
void cursorBelowText(const LineView& view, const LineEdit& edit);

// Enter: the console's cursor goes to column 1 of the row below the edit position.
void lineEndBelowPosition(LineView& view, const LineEdit& edit);
