#include "console/line_view.h"

#include "console/screen_cells.h"
#include "platform/glyphs.h"
#include "platform/terminal.h"

#include <algorithm>

namespace {

// The cell `offset` cells on from column 1 of startRow, the row where the
// text begins, counting on into the rows below in the screen's width. The
// prompt stands on that row before the text: its cells are at offsets
// promptColumn - 1 on, the text's at startColumn - 1 on.
void cellAt(const LineView& v, size_t offset, int& row, int& column) {
  auto width = static_cast<size_t>(screenWidth());
  row = v.startRow + static_cast<int>(offset / width);
  column = static_cast<int>(offset % width) + 1;
}

void cellOf(const LineView& v, size_t index, int& row, int& column) {
  cellAt(v, static_cast<size_t>(v.startColumn - 1) + index, row, column);
}

// Scrolls the text window until the cell of `index` is inside it; true when it scrolled.
bool bringIntoWindow(LineView& v, size_t index) {
  int row = 0, column = 0;
  cellOf(v, index, row, column);
  bool scrolled = false;
  while (row > screenHeight() - 1) {
    scrollUnderText();  // the line goes on into the row it brings in
    --v.startRow;
    --row;
    scrolled = true;
  }
  return scrolled;
}

// Every cell of the line inside the window drawn again (prompt and text), after
// the cells that it showed before (laid out from `oldStartRow`, `oldWidth`
// columns wide) and no longer covers are blanked. Cells below the window are
// left out, and drawn once the window scrolls to them.
void drawWholeLine(LineView& v, const LineEdit& e, int oldStartRow, int oldWidth) {
  const int width = screenWidth();
  auto first = static_cast<long>(v.promptColumn - 1), textAt = static_cast<long>(v.startColumn - 1);
  auto textEnd = textAt + static_cast<long>(e.text.size());
  auto promptCell = [&](long offset) { return offset >= first && offset < textAt && v.prompt[static_cast<size_t>(offset - first)] >= 0; };
  for (long o = first; o < textAt + static_cast<long>(v.shown); ++o) {
    if (o < textAt && !promptCell(o)) continue;  // not the console's
    int row = oldStartRow + static_cast<int>(o / oldWidth), column = static_cast<int>(o % oldWidth) + 1;
    if (column > width) continue;  // cut off with the old right edge
    long now = static_cast<long>(row - v.startRow) * width + (column - 1);
    if (!promptCell(now) && (now < textAt || now >= textEnd)) putBlank(row, column);
  }
  int row = 0, column = 0;
  for (long o = first; o < textAt; ++o) {
    if (!promptCell(o)) continue;
    int cell = v.prompt[static_cast<size_t>(o - first)];
    cellAt(v, static_cast<size_t>(o), row, column);
    putCellAs(row, column, static_cast<uint8_t>(cell & 0xFF), static_cast<uint8_t>(cell >> 8));
  }
  for (size_t i = 0; i < e.text.size(); ++i) {
    cellOf(v, i, row, column);
    putCell(row, column, static_cast<uint8_t>(e.text[i]));
  }
  v.shown = e.text.size();
  cellAt(v, static_cast<size_t>(std::max(textEnd, first + 1) - 1), row, column);
  v.hiddenBelow = row > screenHeight() - 1;
  // The line's rows above the window, which a later resize lays out with it.
  if (v.startRow < 1 && row >= 1) setCellsAboveWindow(static_cast<long>(1 - v.startRow) * width);
}

// A terminal that reflows its rows on a resize (tmux, VTE) may have moved
// the line's old cells anywhere within the rows they then took up: after the
// line's new end, every cell of those rows is blanked, not only the cells the
// old layout names. Nothing but the line stands there: it is the last output.
void blankReflowedCells(const LineView& v, const LineEdit& e, size_t shownBefore, int oldWidth) {
  const int width = screenWidth();
  auto first = static_cast<long>(v.promptColumn - 1), textAt = static_cast<long>(v.startColumn - 1);
  long oldCells = textAt + static_cast<long>(shownBefore);
  long oldRows = std::max(1L, (oldCells + oldWidth - 1) / oldWidth);
  long stretch = (oldWidth + width - 1) / width;  // rows one old row takes when reflowed narrower
  long lastOld = v.startRow + oldRows * stretch - 1;
  int row = 0, column = 0;
  cellAt(v, static_cast<size_t>(std::max(textAt + static_cast<long>(e.text.size()), first + 1) - 1), row, column);
  if (row < 1) return;
  for (int c = column + 1; c <= width; ++c) putBlank(row, c);
  for (long r = row + 1; r <= std::min<long>(lastOld, screenHeight() - 1); ++r)
    for (int c = 1; c <= width; ++c) putBlank(static_cast<int>(r), c);
}

// The terminal's cursor left of (row, column) in that row, on cells of the
// text that it shows in the colours in use: writing those cells again moves it
// there in a byte a cell, where a relative move takes three.
void moveRightOverText(const LineView& v, const LineEdit& e, int row, int column) {
  int termRow = 0, termColumn = 0;
  terminalCursor(termRow, termColumn);
  if (termRow != row || termColumn < 1 || termColumn >= column || !terminalColoursCurrent()) return;
  long first = static_cast<long>(row - v.startRow) * screenWidth() + (termColumn - 1) - (v.startColumn - 1);
  if (first < 0 || v.hiddenBelow || v.shown != e.text.size()) return;
  auto from = static_cast<size_t>(first);
  if (from >= e.position) return;
  std::string glyphs;
  for (size_t i = from; i < e.position; ++i) appendGlyph(glyphs, static_cast<uint8_t>(e.text[i]), terminalSpeaksUtf8());
  if (glyphs.size() >= movementCost(termRow, termColumn, row, column)) return;
  for (size_t i = from; i < e.position; ++i) putCell(row, termColumn++, static_cast<uint8_t>(e.text[i]));
}

}  // namespace

LineView startLineView(const LineEdit& e) {
  leaveFilledRow();
  LineView v;
  consoleCursor(v.startRow, v.startColumn);
  v.promptColumn = v.startColumn;
  if (std::vector<int> written; writtenBeforeCursor(written)) {
    size_t first = 0;
    while (first < written.size() && written[first] < 0) ++first;
    v.promptColumn = static_cast<int>(first) + 1;
    v.prompt.assign(written.begin() + static_cast<long>(first), written.end());
    v.prompt.resize(static_cast<size_t>(v.startColumn - v.promptColumn), -1);
  }
  placeCursor(v, e);
  return v;
}

void showLineAgain(LineView& v, const LineEdit& e) {
  const ScreenChange change = lastScreenChange();
  int widthBefore = change.widthBefore;
  int reflowedRow = 0;
  bool reflowed = rewrappedLineStart(v.startRow, widthBefore, reflowedRow);
  if (reflowed) {
    // The terminal shows the line laid out in the new width already: the
    // old layout to blank is the new one.
    v.startRow = reflowedRow;
    widthBefore = screenWidth();
  } else {
    v.startRow += change.rowShift;
  }
  int oldStartRow = v.startRow;
  int row = 0, column = 0;
  cellOf(v, e.position, row, column);
  for (; row > screenHeight() - 1; --row) {  // the edit position into the window
    scrollTextWindow();
    --v.startRow;
    --oldStartRow;
  }
  if (row < 1) v.startRow += 1 - row;
  size_t shownBefore = v.shown;
  drawWholeLine(v, e, oldStartRow, widthBefore);
  if (!reflowed) {
    blankReflowedCells(v, e, shownBefore, widthBefore);
    return;
  }
  // The terminal's line holds the old blanks after the text too: its rows
  // down to the text's last may go on into the next row.
  int lastRow = 0, lastColumn = 0;
  cellAt(v, static_cast<size_t>(std::max(v.startColumn - 1 + static_cast<int>(e.text.size()), v.promptColumn) - 1), lastRow,
         lastColumn);
  for (int r = std::max(v.startRow, 1); r <= lastRow; ++r) markRowJoined(r, r < lastRow);
}

void showText(LineView& v, const LineEdit& e, size_t from, size_t to) {
  const int width = screenWidth();
  size_t end = std::max(e.text.size(), v.shown);  // cells to write: the text, then blanks
  if (from >= end) return;
  // Cells after `to` show what they showed: the text kept its length there.
  if (to < end && !v.hiddenBelow) end = to;
  // Scroll first, so that the cells keep their rows while they are written.
  bringIntoWindow(v, end - 1);
  if (v.hiddenBelow) {  // cells that came into the window were never drawn
    drawWholeLine(v, e, v.startRow, width);
    return;
  }
  // When the edit position is among the cells, the way back to it after the
  // last one may cost more than a saved cursor.
  int row = 0, column = 0, lastRow = 0, lastColumn = 0, atRow = 0, atColumn = 0;
  cellOf(v, end - 1, lastRow, lastColumn);
  cellOf(v, e.position, atRow, atColumn);
  bool mark = e.position >= from && e.position < end && atRow >= 1 &&
              movementCost(lastRow, lastColumn < width ? lastColumn + 1 : lastColumn, atRow, atColumn) > 4;
  for (size_t i = from; i < end; ++i) {
    cellOf(v, i, row, column);
    if (mark && i == e.position) markCursorAt(row, column);
    if (i < e.text.size()) putCell(row, column, static_cast<uint8_t>(e.text[i]));
    else putBlank(row, column);
  }
  if (mark) returnToMark();
  v.shown = e.text.size();
}

void placeCursor(LineView& v, const LineEdit& e) {
  const int width = screenWidth();
  int row = 0, column = 0;
  bool scrolled = bringIntoWindow(v, e.position);
  cellOf(v, e.position, row, column);
  if (row < 1) {
    // Above the window (a long line on a short screen): the line is shown
    // again with the edit position in row 1.
    int oldStartRow = v.startRow;
    v.startRow += 1 - row;
    drawWholeLine(v, e, oldStartRow, width);
    row = 1;
  } else if (scrolled && v.hiddenBelow) {
    drawWholeLine(v, e, v.startRow, width);
  }
  if (e.position == e.text.size() && !e.text.empty() && column == 1) putCell(row, column, ' ');
  moveRightOverText(v, e, row, column);
  showCursor(row, column, e.insertMode ? CursorShape::Block : CursorShape::Underline);
}

void cursorAfterText(LineView& v, const LineEdit& e) {
  int row = v.startRow, column = v.startColumn;
  if (!e.text.empty()) {
    if (bringIntoWindow(v, e.text.size() - 1) && v.hiddenBelow) drawWholeLine(v, e, v.startRow, screenWidth());
    cellOf(v, e.text.size() - 1, row, column);
    ++column;
  }
  placeConsoleCursor(std::max(row, 1), column);
}

void cursorBelowText(const LineView& v, const LineEdit& e) {
  int row = v.startRow, column = v.startColumn;
  if (!e.text.empty()) cellOf(v, e.text.size() - 1, row, column);
  cursorBelowRow(row);
}

namespace {

// The row where the next output goes after Enter, erased, so that the
// terminal no longer holds it as one line with the row above (tmux ends both
// of a row's joins when it is erased, and keeps them through moves and line
// feeds); the line's cells there are written again, so the screen stays.
void showRowApart(const LineView& v, const LineEdit& e, int row) {
  const int width = screenWidth();
  if (row <= v.startRow || row > screenHeight() - 1) return;
  eraseRow(row);
  auto textAt = static_cast<long>(v.startColumn - 1);
  long from = static_cast<long>(row - v.startRow) * width;
  for (long o = std::max(from, textAt); o < from + width && o < textAt + static_cast<long>(e.text.size()); ++o) {
    int cellRow = 0, column = 0;
    cellAt(v, static_cast<size_t>(o), cellRow, column);
    putCell(cellRow, column, static_cast<uint8_t>(e.text[static_cast<size_t>(o - textAt)]));
  }
}

}  // namespace

void lineEndBelowPosition(LineView& v, const LineEdit& e) {
  int row = 0, column = 0;
  bringIntoWindow(v, e.position);
  cellOf(v, e.position, row, column);
  if (rowJoined(row)) showRowApart(v, e, row + 1);
  placeConsoleCursor(std::max(row, 1), 1);
  lineEnd();
}
