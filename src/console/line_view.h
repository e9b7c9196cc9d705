#pragma once
// How the edited line is shown: its cells from where it started, wrapping at
// the right edge and scrolling the text window. Only console files include this.
#include "console/line_editor.h"

#include <cstddef>

struct LineView {
  int startRow = 1;      // row of the text's first cell (may scroll above row 1)
  int startColumn = 1;
  size_t shown = 0;      // cells that show text now
};

// Starts the view at the console's cursor (column 1 of the next row when the
// row was just filled) and shows the cursor there.
LineView startLineView(const LineEdit& edit);

// Shows the text again from index `from` on, blanking the cells that a
// shortened text no longer covers.
void showText(LineView& view, const LineEdit& edit, size_t from);

// Shows the cursor at the edit position, shaped by the mode.
void placeCursor(LineView& view, const LineEdit& edit);

// The console's cursor after the text typed so far (where "*Break*" goes).
void cursorAfterText(const LineView& view, const LineEdit& edit);

// The console's cursor at column 1 of the row after the text (the bottom row
// when the text ends in the window's last row): where an ending by a signal
// leaves the terminal's cursor, so that the shell writes below the text.
void cursorBelowText(const LineView& view, const LineEdit& edit);

// Enter: the console's cursor goes to column 1 of the row below the edit position.
void lineEndBelowPosition(LineView& view, const LineEdit& edit);
