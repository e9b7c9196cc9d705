#include "console/line_view.h"

#include "console/screen_cells.h"

#include <algorithm>

namespace {

void cellOf(const LineView& v, size_t index, int& row, int& column) {
  const ScreenState& s = screen();
  size_t offset = static_cast<size_t>(v.startColumn - 1) + index;
  row = v.startRow + static_cast<int>(offset / static_cast<size_t>(s.width));
  column = static_cast<int>(offset % static_cast<size_t>(s.width)) + 1;
}

// Scrolls the text window until the cell of `index` is inside it.
void bringIntoWindow(LineView& v, size_t index) {
  int row = 0, column = 0;
  cellOf(v, index, row, column);
  while (row > screen().height - 1) {
    scrollTextWindow();
    --v.startRow;
    --row;
  }
}

}  // namespace

LineView startLineView(const LineEdit& e) {
  ScreenState& s = screen();
  if (s.column == s.width + 1) lineEnd();
  LineView v;
  v.startRow = s.row;
  v.startColumn = s.column;
  v.promptColumn = s.column;
  if (s.writtenRow == s.row) {
    auto end = std::min(s.writtenCells.size(), static_cast<size_t>(s.column - 1));
    size_t first = 0;
    while (first < end && s.writtenCells[first] < 0) ++first;
    v.promptColumn = static_cast<int>(first) + 1;
    v.prompt.assign(s.writtenCells.begin() + static_cast<long>(first), s.writtenCells.begin() + static_cast<long>(end));
    v.prompt.resize(static_cast<size_t>(v.startColumn - v.promptColumn), -1);
  }
  placeCursor(v, e);
  return v;
}

void showLineAgain(LineView& v, const LineEdit& e, int widthBefore, int rowShift) {
  const ScreenState& s = screen();
  v.startRow += rowShift;
  // Offsets of cells from column 1 of the first row, as the line lays them out.
  auto first = static_cast<size_t>(v.promptColumn - 1), textAt = static_cast<size_t>(v.startColumn - 1);
  auto isPromptCell = [&](size_t offset) { return offset >= first && offset < textAt && v.prompt[offset - first] >= 0; };
  auto shownNow = [&](size_t offset) { return isPromptCell(offset) || (offset >= textAt && offset < textAt + e.text.size()); };
  auto width = static_cast<size_t>(s.width), before = static_cast<size_t>(widthBefore);
  for (size_t o = first; o < textAt + v.shown; ++o) {
    if (o < textAt && !isPromptCell(o)) continue;  // not the console's
    int row = v.startRow + static_cast<int>(o / before), column = static_cast<int>(o % before) + 1;
    if (column > s.width) continue;  // cut off with the old right edge
    if (!shownNow(static_cast<size_t>(row - v.startRow) * width + static_cast<size_t>(column - 1))) putCell(row, column, ' ');
  }
  v.shown = 0;
  bringIntoWindow(v, e.position);
  for (size_t o = first; o < textAt; ++o) {
    if (!isPromptCell(o)) continue;
    int cell = v.prompt[o - first];
    putCellAs(v.startRow + static_cast<int>(o / width), static_cast<int>(o % width) + 1, static_cast<uint8_t>(cell & 0xFF),
              static_cast<uint8_t>(cell >> 8));
  }
  showText(v, e, 0);
}

void showText(LineView& v, const LineEdit& e, size_t from) {
  const ScreenState& s = screen();
  size_t end = std::max(e.text.size(), v.shown);  // cells to write: the text, then blanks
  if (from >= end) return;
  // Scroll first, so that the cells keep their rows while they are written.
  bringIntoWindow(v, end - 1);
  // When the edit position is among the cells, the way back to it after the
  // last one may cost more than a saved cursor.
  int row = 0, column = 0, lastRow = 0, lastColumn = 0, atRow = 0, atColumn = 0;
  cellOf(v, end - 1, lastRow, lastColumn);
  cellOf(v, e.position, atRow, atColumn);
  bool mark = e.position >= from && e.position < end && atRow >= 1 &&
              movementCost(lastRow, lastColumn < s.width ? lastColumn + 1 : lastColumn, atRow, atColumn) > 4;
  for (size_t i = from; i < end; ++i) {
    cellOf(v, i, row, column);
    if (mark && i == e.position) markCursorAt(row, column);
    putCell(row, column, i < e.text.size() ? static_cast<uint8_t>(e.text[i]) : ' ');
  }
  if (mark) returnToMark();
  v.shown = e.text.size();
}

void placeCursor(LineView& v, const LineEdit& e) {
  int row = 0, column = 0;
  bringIntoWindow(v, e.position);
  cellOf(v, e.position, row, column);
  if (e.position == e.text.size() && !e.text.empty() && column == 1) putCell(row, column, ' ');
  showCursor(row, column, e.insertMode ? 2 : 1);
}

void cursorAfterText(const LineView& v, const LineEdit& e) {
  ScreenState& s = screen();
  if (e.text.empty()) {
    s.row = v.startRow;
    s.column = v.startColumn;
  } else {
    cellOf(v, e.text.size() - 1, s.row, s.column);
    ++s.column;
  }
  if (s.row < 1) s.row = 1;
}

void cursorBelowText(const LineView& v, const LineEdit& e) {
  ScreenState& s = screen();
  int row = v.startRow, column = v.startColumn;
  if (!e.text.empty()) cellOf(v, e.text.size() - 1, row, column);
  s.row = std::clamp(row + 1, 1, s.height);
  s.column = 1;
}

void lineEndBelowPosition(LineView& v, const LineEdit& e) {
  ScreenState& s = screen();
  int row = 0, column = 0;
  bringIntoWindow(v, e.position);
  cellOf(v, e.position, row, column);
  s.row = row < 1 ? 1 : row;
  lineEnd();
}
