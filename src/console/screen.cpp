#include "console/console.h"
#include "console/key_source.h"
#include "console/screen_cells.h"

#include "platform/glyphs.h"
#include "platform/run_failure.h"
#include "platform/signals.h"
#include "platform/terminal.h"

#include <algorithm>

namespace {

struct ScreenState {
  int width = 80;           // W: columns of the screen
  int height = 25;          // H: rows, 2 at least; row H is never written or moved (erased only by a window redraw)
  int terminalRows = 25;    // rows the terminal has: with 1 there is no text window to show
  int row = 1;              // cursor row, 1 to H
  int column = 1;           // cursor column, 1 to W + 1 (W + 1: the row was just filled)
  uint8_t attribute = 0x07;  // what every cell written gets
  bool scrollPending = false;  // started in row H: the first action scrolls the window
  bool stdoutRedirected = false;  // write and writeLine go to standard output as bytes
  int stdoutColumn = 0;     // characters written to that output since its last line end
  bool hasTerminal = false;  // a terminal shows the screen (else it is state only)
  int reversedRow = 0, reversedColumn = 0;  // that cell while shown; 0: none
  uint8_t reversedCode = ' ', reversedAttribute = 0x07;  // what it shows when put back
  bool reversedInsert = false;  // shown for insert mode (underlined too)
  bool reversedPending = false;  // a screen action began: the cell goes back before anything is drawn
  bool started = false;     // the terminal has been set up by the first action
  int termRow = 0;          // where the terminal's cursor is; 0: not known
  int termColumn = 0;       // W + 1: after a glyph in column W (the next glyph wraps), or perhaps so
  bool hardBreak = false;   // the console's last line end was no wrap: the next row is a line of the terminal's own
  std::vector<char> joined; // by row: the terminal holds the row as one line with the next (a text wrapped there)
  int termAttribute = -1;   // colours the terminal writes with; -1: not known
  CursorShape cursorShape = CursorShape::None;  // shape last sent; None: none yet
  bool cursorVisible = false;  // the terminal shows its cursor
  int blankRow = 0;         // the row the last scroll brought in, blank in the tool's colours; 0: written since
  int markRow = 0;          // the cell saved in the terminal (ESC 7); 0: none
  int markColumn = 0;
  bool changePending = false;  // the screen changed (a resize, the terminal taken back); not yet handled
  int changes = 0;          // screen changes handled so far
  int rowShift = 0;         // rows the last change moved the shown text by
  int widthBefore = 0;      // W before the last change
  // The terminal's cursor before the last change (as the console knew it)
  // and as the terminal answered after it (0: no answer), so that the line
  // being typed can tell how the terminal moved it.
  int rowBefore = 0, columnBefore = 0;
  int rowAfter = 0, columnAfter = 0;
  Rewrapping rewrapping = Rewrapping::NotKnown;  // what the terminal does with its rows on a resize
  Relayout relayout = Relayout::Kept;  // how the last change laid the screen out
  std::vector<ShownRow> shown;  // by row, 1 to H - 1: what the text window shows
  long hiddenAbove = 0;     // cells of the terminal's line that goes on into row 1 from above the window
  // The cells that write and writeLine put on the row they wrote last (a
  // prompt), so that they can be shown again after a screen change.
  int writtenRow = 0;       // 0: none
  std::vector<int> writtenCells;  // by column - 1: code + 256 * attribute; -1: not written
  std::string frame;        // the bytes of the operation in hand, sent in one write
  bool frameMayWait = false;  // the operation's bytes may wait for their frame (progress output)
};


ScreenState gScreen;

// The terminal's own colours (an SGR 0 was sent), as termAttribute.
constexpr int kDefaultColours = -2;

// The PC palette is in CGA order (bit 0 blue, bit 2 red); ANSI has them swapped.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void appendNumber(std::string& out, int n) { out += std::to_string(n); }

// The bytes that move the cursor `by` columns along its row (left when negative).
std::string alongRow(int by) {
  if (by == 0) return "";
  if (by < 0 && by >= -4) return std::string(static_cast<size_t>(-by), '\b');
  int n = by < 0 ? -by : by;
  return "\x1b[" + (n == 1 ? std::string() : std::to_string(n)) + (by < 0 ? "D" : "C");
}

// The fewest bytes that move the terminal's cursor from (fromRow, fromColumn)
// (0: not known) to (row, column): an absolute position, or from where it is
// (backspaces, carriage return, line feed, relative moves). Every row used lies
// inside the scroll region, so the relative moves never stop at a margin, and
// a line feed is used only where it cannot scroll.
std::string movementBytes(int fromRow, int fromColumn, int row, int column) {
  if (fromRow == row && fromColumn == column) return "";
  // After a glyph in the last column the next glyph would wrap, and where a
  // move along the row starts from differs between terminals: such a move
  // starts with a carriage return.
  bool pastEdge = fromColumn > gScreen.width;
  // The start of the same row, as after each progress line: a carriage
  // return, or one backspace from the second column, is the fewest bytes.
  if (fromRow == row && fromRow > 0 && column == 1 && fromColumn > 0 && !(pastEdge && gScreen.width == 1))
    return !pastEdge && fromColumn == 2 ? "\b" : "\r";
  std::string best = "\x1b[" + std::to_string(row) + (column == 1 ? "" : ";" + std::to_string(column)) + "H";
  auto consider = [&](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  // One column: a carriage return there does not move the cursor, and some
  // terminals (libvterm) then keep the wrap waiting; a position does not.
  if (fromRow > 0 && fromColumn > 0 && !(pastEdge && gScreen.width == 1)) {
    int down = row - fromRow;
    std::string vertical;
    if (down > 0) vertical = "\x1b[" + (down == 1 ? std::string() : std::to_string(down)) + "B";
    if (down < 0) vertical = "\x1b[" + (down == -1 ? std::string() : std::to_string(-down)) + "A";
    if (!pastEdge) consider(vertical + alongRow(column - fromColumn));
    consider(vertical + "\r" + alongRow(column - 1));
    if (down == 1) consider("\r\n" + alongRow(column - 1));
  }
  return best;
}

void settleReversedCell(ScreenState& s);

void moveTerminalCursor(ScreenState& s, int row, int column) {
  settleReversedCell(s);
  if (s.termRow == row && s.termColumn == column) return;  // the next glyph of a text: no move
  s.frame += movementBytes(s.termRow, s.termColumn, row, column);
  s.termRow = row;
  s.termColumn = column;
}

void appendAttribute(std::string& bytes, uint8_t attribute) {
  int fg = attribute & 0x0F;
  int bg = (attribute >> 4) & 0x07;
  bytes += "\x1b[0;";
  if (attribute & 0x80) bytes += "5;";
  appendNumber(bytes, (fg < 8 ? 30 : 90) + kAnsiOf[fg & 7]);
  bytes += ';';
  appendNumber(bytes, 40 + kAnsiOf[bg]);
  bytes += 'm';
}

void useAttribute(ScreenState& s) {
  settleReversedCell(s);
  if (s.termAttribute == s.attribute) return;
  appendAttribute(s.frame, s.attribute);
  s.termAttribute = s.attribute;
}

// A terminal of one row has no text window (its only row is the bottom row):
// the screen is then state only.
bool draws(const ScreenState& s) { return s.hasTerminal && s.terminalRows >= 2; }

// The text window is rows 1 to H - 1: with the terminal's scroll region set
// to it, a line feed on its last row scrolls it and leaves row H alone. With
// two rows the window is row 1 alone, which no region can be (a region has two
// rows at least): it is scrolled by blanking it, and no line feed is sent.
void setTextWindow(ScreenState& s) {
  if (!draws(s) || s.height < 3) return;
  // The region set homes the cursor. Where the cursor is known, it is saved
  // around it: a later query (after another resize) must find it where the
  // console left it, not in the top left corner.
  bool known = s.termRow > 0 && s.termColumn > 0;
  if (known) s.frame += "\x1b" "7";
  s.frame += "\x1b[1;";
  appendNumber(s.frame, s.height - 1);
  s.frame += 'r';
  if (known) s.frame += "\x1b" "8";
  else s.termRow = s.termColumn = 0;
}

void takeSize(ScreenState& s, int w, int h) {
  s.width = w;
  s.terminalRows = h;
  s.height = h < 2 ? 2 : h;  // with one row the console counts on as with two, showing nothing
}

// The cursor where the terminal has it at the start, inside the screen. On
// the bottom row, outside the text window, the first output scrolls the
// window up a row first.
void placeAtStart(ScreenState& s, int row, int column) {
  s.row = std::clamp(row, 1, s.height);
  s.column = std::clamp(column, 1, s.width);
  if (s.row == s.height) {
    s.row = s.height - 1;
    s.scrollPending = true;
  }
}

// Joins as the console knows them: kJoined, the terminal holds the row as one
// line with the next; kMayJoin, it may (its re-wrap of a line that had blanks
// after its text); 0, it does not.
constexpr char kJoined = 1, kMayJoin = 2;

void setJoined(ScreenState& s, int row, char joined) {
  if (row < 1 || row >= s.height) return;
  if (s.joined.size() <= static_cast<size_t>(row)) s.joined.resize(static_cast<size_t>(s.height), 0);
  s.joined[static_cast<size_t>(row)] = joined;
}

// The rows' joins after the window's rows moved by `by` (up when negative).
void shiftJoined(ScreenState& s, int by) {
  std::vector<char> moved(static_cast<size_t>(s.height), 0);
  for (size_t r = 1; r < s.joined.size(); ++r) {
    long to = static_cast<long>(r) + by;
    if (s.joined[r] && to >= 1 && to < s.height - 1) moved[static_cast<size_t>(to)] = s.joined[r];
  }
  s.joined = std::move(moved);
}

// The cells of row 1's line above the window after the rows moved by `by`
// (up when negative): a row that leaves at the top with its line going on
// into the next adds its cells. Rows moved down show what is not known.
void scrollHidden(ScreenState& s, int by) {
  for (int i = 0; i < -by && s.hiddenAbove >= 0; ++i) {
    bool goesOn = static_cast<size_t>(i + 1) < s.joined.size() && s.joined[static_cast<size_t>(i + 1)] == kJoined;
    s.hiddenAbove = goesOn ? s.hiddenAbove + s.width : 0;
  }
  if (by > 0) s.hiddenAbove = 0;
}

// What the text window shows, as the console knows it (rows 1 to H - 1).
ShownRow* shownRow(ScreenState& s, int row) {
  if (row < 1 || row >= s.height) return nullptr;
  if (s.shown.size() < static_cast<size_t>(s.height)) s.shown.resize(static_cast<size_t>(s.height));
  return &s.shown[static_cast<size_t>(row)];
}

void recordErase(ScreenState& s, int row) {
  if (ShownRow* r = shownRow(s, row)) *r = ShownRow{{}, s.attribute};
}

// The shown rows after the window's rows moved by `by` (up when negative),
// each cut at the right edge; in place, as a delivery scrolls once a player.
void shiftShown(ScreenState& s, int by) {
  std::vector<ShownRow>& rows = s.shown;
  const long height = s.height, had = static_cast<long>(rows.size());
  if (had < height) rows.resize(static_cast<size_t>(height));
  // Each row takes the one `by` rows from it, read before it is written over.
  auto take = [&](long to) {
    const long from = to - by;
    ShownRow& row = rows[static_cast<size_t>(to)];
    if (from < 1 || from >= had) row = ShownRow{};
    else if (from != to) row = std::move(rows[static_cast<size_t>(from)]);
    if (row.cells.size() > static_cast<size_t>(s.width)) row.cells.resize(static_cast<size_t>(s.width));
  };
  if (by <= 0)
    for (long to = 1; to < height; ++to) take(to);
  else
    for (long to = height - 1; to >= 1; --to) take(to);
  if (height > 0) rows[0] = ShownRow{};
  rows.resize(static_cast<size_t>(std::max(height, 0L)));
}

// The cells from the first cell of the terminal's line that holds (row,
// column) to that cell: the rows joined above it count whole.
long offsetInLine(const ScreenState& s, int row, int column) {
  if (row < 1 || column < 1) return -1;
  int first = row;
  while (first > 1 && static_cast<size_t>(first - 1) < s.joined.size() && s.joined[static_cast<size_t>(first - 1)] == kJoined) --first;
  return (first == 1 ? s.hiddenAbove : 0) + static_cast<long>(row - first) * s.width + (column - 1);
}

// A cell of one layout, found again in another: row 0 is none; column W + 1
// is just after the row's last cell.
struct Spot {
  int row = 0, column = 0;
};

// The shown rows laid out in `width` columns as a terminal that re-wraps
// its lines does it: the rows that it holds as one line are one text,
// wrapped anew, ending after its last cell that shows something. `spots`
// are found again: their rows become indexes into the rows laid out.
struct LaidRows {
  std::vector<ShownRow> rows;
  std::vector<char> joins;  // by index: the row goes on into the next
};

LaidRows rewrapShown(const ScreenState& s, int width, std::vector<Spot*> spots) {
  LaidRows out;
  std::vector<Spot> found(spots.size());
  auto cellOf = [&](int row, int column) {
    if (static_cast<size_t>(row) >= s.shown.size()) return -1;
    const std::vector<int>& cells = s.shown[static_cast<size_t>(row)].cells;
    return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)] : -1;
  };
  for (int first = 1; first < s.height;) {
    int last = first;
    while (last < s.height - 1 && static_cast<size_t>(last) < s.joined.size() && s.joined[static_cast<size_t>(last)] == kJoined) ++last;
    int erasedAs = static_cast<size_t>(first) < s.shown.size() ? s.shown[static_cast<size_t>(first)].erasedAs : -1;
    // Row 1's line may begin above the window: its cells there are not known.
    auto hidden = first == 1 ? static_cast<size_t>(s.hiddenAbove) : 0;
    std::vector<int> text(hidden, -1);
    for (int r = first; r <= last; ++r)
      for (int c = 0; c < s.width; ++c) text.push_back(cellOf(r, c));
    while (!text.empty() && (text.back() < 0 || (erasedAs >= 0 && text.back() == ' ' + 256 * erasedAs))) text.pop_back();
    long rows = std::max(1L, (static_cast<long>(text.size()) + width - 1) / width);
    auto base = static_cast<long>(out.rows.size());
    for (size_t i = 0; i < spots.size(); ++i) {
      if (spots[i]->row < first || spots[i]->row > last) continue;
      bool after = spots[i]->column > s.width;
      long offset = static_cast<long>(hidden) + static_cast<long>(spots[i]->row - first) * s.width + (after ? s.width : spots[i]->column) - 1;
      rows = std::max(rows, offset / width + 1);
      found[i] = {static_cast<int>(base + offset / width), static_cast<int>(offset % width) + 1 + (after ? 1 : 0)};
    }
    for (long k = 0; k < rows; ++k) {
      ShownRow row{{}, erasedAs};
      for (long c = k * width; c < (k + 1) * width && c < static_cast<long>(text.size()); ++c) row.cells.push_back(text[static_cast<size_t>(c)]);
      out.rows.push_back(std::move(row));
      out.joins.push_back(k + 1 < rows ? 1 : 0);
    }
    first = last + 1;
  }
  for (size_t i = 0; i < spots.size(); ++i) *spots[i] = found[i];
  return out;
}

// The rows laid out, the one of index `at` in row `row`; rows outside the
// window are dropped, rows that nothing laid out reaches are not known.
void placeLaidRows(ScreenState& s, LaidRows& laid, int at, int row) {
  s.shown.assign(static_cast<size_t>(s.height), ShownRow{});
  s.joined.assign(static_cast<size_t>(s.height), 0);
  s.hiddenAbove = 0;
  for (long i = at - row; i >= 0 && static_cast<size_t>(i) < laid.joins.size() && laid.joins[static_cast<size_t>(i)]; --i)
    s.hiddenAbove += s.width;
  for (size_t i = 0; i < laid.rows.size(); ++i) {
    long r = row - at + static_cast<long>(i);
    if (r < 1 || r >= s.height) continue;
    s.shown[static_cast<size_t>(r)] = std::move(laid.rows[i]);
    s.joined[static_cast<size_t>(r)] = r < s.height - 1 ? laid.joins[i] : 0;
  }
}

// The terminal's part of a scroll of the text window.
void scrollWindowBytes(ScreenState& s, bool wrapping) {
  if (!draws(s)) return;
  useAttribute(s);
  s.blankRow = s.height - 1;
  scrollHidden(s, -1);
  shiftJoined(s, -1);
  shiftShown(s, -1);
  recordErase(s, s.height - 1);
  if (wrapping && s.height >= 3 && s.termRow == s.height - 1 && s.termColumn == s.width + 1) {
    // A text wrapping from the window's last row: a blank written there wraps
    // into the new row and scrolls the region, so that the terminal keeps the
    // two rows as one line (terminals that re-wrap their lines on a resize
    // then move them together); the rest of the row is blanked after it.
    s.frame += ' ';
    s.termColumn = 2;
    setJoined(s, s.height - 2, kJoined);
    shownRow(s, s.height - 1)->cells.assign(1, ' ' + 256 * s.attribute);
    if (s.width > 1) s.frame += "\x1b[K";
    return;
  }
  // A line feed in the region's last row scrolls it, from any column.
  if (s.termRow != s.height - 1 || s.termColumn < 1)
    moveTerminalCursor(s, s.height - 1, s.termColumn >= 1 ? std::min(s.termColumn, s.width) : 1);
  if (s.height >= 3) s.frame += '\n';
  s.frame += "\x1b[2K";
}

// The first action's set-up, and again when the terminal was taken back:
// then nothing of the terminal's state is known.
void setUpTerminal(ScreenState& s) {
  s.started = true;
  if (!s.hasTerminal) return;
  // No cursor during output. Autowrap is on: the console wraps by itself
  // and writes no glyph after one in the last column but where the text
  // goes on in the next row, which the terminal then keeps as one line.
  s.frame += "\x1b[?25l\x1b[?7h";
  // urxvt and mlterm draw the cursor in the text's colour, which in their
  // black-on-white default is the black of the tool's cells: the cursor is
  // given a colour of its own for the run, the tool's green, which shows on
  // black cells and on white ones, where the end can put the terminal's own
  // colour back.
  if (terminalView().cursorColoured) s.frame += "\x1b]12;rgb:00/aa/00\a";
  s.cursorVisible = false;
  s.cursorShape = CursorShape::None;
  s.termAttribute = -1;
  setTextWindow(s);
}

// A cell that write or writeLine puts on the screen, remembered with its row.
void writeCell(ScreenState& s, uint8_t code) {
  putCell(s.row, s.column, code);
  if (s.writtenRow != s.row) {
    s.writtenRow = s.row;
    s.writtenCells.clear();
  }
  auto at = static_cast<size_t>(s.column - 1);
  if (s.writtenCells.size() <= at) s.writtenCells.resize(at + 1, -1);
  s.writtenCells[at] = code + 256 * s.attribute;
}

// The remembered row shown again, in the row it has now.
void showWrittenRow(const ScreenState& s) {
  for (size_t i = 0; i < s.writtenCells.size(); ++i)
    if (int cell = s.writtenCells[i]; cell >= 0)
      putCellAs(s.writtenRow, static_cast<int>(i) + 1, static_cast<uint8_t>(cell & 0xFF), static_cast<uint8_t>(cell >> 8));
}

// The text window drawn again whole from what the console knows of it, laid
// out anew: after a resize whose cursor answer cannot be right, where the
// terminal may have put anything anywhere. Every row is erased first (in the
// colours it was erased in, else the terminal's own; row H in the terminal's
// own), then each text written again, its rows joined as the terminal's own
// line.
void redrawTextWindow(ScreenState& s, LaidRows& laid, int at, int row) {
  placeLaidRows(s, laid, at, row);
  std::vector<ShownRow> rows = s.shown;
  std::vector<char> joins = s.joined;
  uint8_t attribute = s.attribute;
  // Such a terminal may have moved the tool's text into the bottom row too:
  // it is erased in the terminal's colours, as the end erases the shell's row.
  s.frame += "\x1b[" + std::to_string(s.terminalRows) + "H\x1b[0m\x1b[2K";
  s.termAttribute = kDefaultColours;
  s.termRow = s.termColumn = 0;  // below the scroll region: the next move is absolute
  for (int r = 1; r < s.height; ++r) {
    moveTerminalCursor(s, r, 1);
    int erasedAs = rows[static_cast<size_t>(r)].erasedAs;
    if (erasedAs >= 0) {
      s.attribute = static_cast<uint8_t>(erasedAs);
      useAttribute(s);
    } else if (s.termAttribute != kDefaultColours) {
      s.frame += "\x1b[0m";
      s.termAttribute = kDefaultColours;
    }
    s.frame += "\x1b[2K";
  }
  s.attribute = attribute;
  for (int r = 1; r < s.height; ++r) {
    s.hardBreak = !(r > 1 && joins[static_cast<size_t>(r - 1)]);
    const std::vector<int>& cells = rows[static_cast<size_t>(r)].cells;
    for (size_t c = 0; c < cells.size(); ++c)
      if (cells[c] >= 0) putCellAs(r, static_cast<int>(c) + 1, static_cast<uint8_t>(cells[c] & 0xFF), static_cast<uint8_t>(cells[c] >> 8));
  }
  s.shown = std::move(rows);
  s.joined = std::move(joins);
}

// After a resize, or when the terminal was given back and taken again, the
// size and the cursor are found again with the same bounded query as at the
// start. A resize keeps the text where the terminal moved it with its cursor
// (the terminal's cursor stood at a cell the console knows): a terminal that
// cut its rows moved every row the console knows by as much, one that
// re-wrapped them laid them out anew around it; where the answer cannot be
// right, the console lays the window out itself and draws it again. A
// terminal taken back shows other output since: the row written last is
// shown again from the cursor found.
void applyScreenChange(ScreenState& s) {
  bool fresh = !s.started || !draws(s);  // taken back, or nothing was shown on one row
  s.widthBefore = s.width;
  int heightBefore = s.height;
  int knownRow = s.termRow > 0 ? s.termRow : s.row;
  s.rowBefore = s.termRow;
  s.columnBefore = s.termRow > 0 ? std::min(s.termColumn, s.width) : 0;
  s.rowAfter = s.columnAfter = 0;
  s.relayout = Relayout::Kept;
  long offset = fresh ? -1 : offsetInLine(s, s.rowBefore, s.columnBefore);
  // The old layout, read by a re-wrap in the new width.
  ScreenState before = s;
  int w = 0, h = 0;
  if (terminalSize(w, h)) takeSize(s, w, h);
  int row = 0, column = 0;
  int shift = 0;
  Spot cursor{s.rowBefore, s.columnBefore}, console{s.row, s.column}, written{s.writtenRow, 1};
  // The old layout in the new width, with the cursor's cell in `cursorRow`: the
  // console's cursor and written row go where it puts them.
  auto relaidRows = [&](int cursorRow) {
    LaidRows laid = rewrapShown(before, s.width, {&cursor, &console, &written});
    int top = cursorRow - cursor.row;  // the row of the first row laid out
    s.row = std::clamp(top + console.row, 1, s.height - 1);
    s.column = std::min(console.column, s.width + 1);
    s.writtenRow = s.writtenRow > 0 && top + written.row >= 1 ? top + written.row : 0;
    s.blankRow = 0;
    return laid;
  };
  if (draws(s) && queryCursorPosition(row, column, 250)) {
    if (!fresh) {
      ResizeFacts f{s.widthBefore, heightBefore, s.rowBefore, s.columnBefore, offset, s.width, s.terminalRows, row, column, s.rewrapping, terminalView().rewrapNotFollowed};
      s.relayout = judgeCursorAnswer(f, s.rewrapping);
    }
    if (s.relayout == Relayout::Redrawn) {
      // The cursor's row stays, as far as the new height lets it.
      s.termRow = s.termColumn = 0;
      setTextWindow(s);
      row = std::clamp(s.rowBefore, 1, s.height - 1);
      LaidRows laid = relaidRows(row);
      redrawTextWindow(s, laid, cursor.row, row);
      s.rowAfter = row;
      s.columnAfter = std::min(cursor.column, s.width);
      s.rowShift = row - knownRow;
      s.markRow = 0;
      ++s.changes;
      return;
    }
    row = std::clamp(row, 1, s.terminalRows);
    column = std::clamp(column, 1, s.width);
    s.termRow = row;
    // In the last column the terminal may be waiting to wrap.
    s.termColumn = column < s.width ? column : s.width + 1;
    s.columnAfter = column;
    if (!s.started) setUpTerminal(s);
    if (row == s.terminalRows && fresh && s.writtenRow == 0) {
      // Nothing of the tool's is shown yet: as at the start, the first
      // action scrolls the window and the bottom row keeps what it shows.
      s.scrollPending = true;
      --row;
    } else if (row == s.terminalRows) {
      s.scrollPending = false;
      // The terminal moved the text into the bottom row: the whole screen
      // scrolls up one row, so that the text is back in the window and the
      // bottom row keeps nothing of the tool's.
      s.frame += "\x1b[r";
      s.termRow = s.termColumn = 0;
      moveTerminalCursor(s, row, 1);
      s.frame += '\n';
      --row;
    }
    setTextWindow(s);
    if (fresh) {
      // The terminal's own output ends at the cursor: a new row after it.
      if (column > 1 && row < s.height - 1) ++row;
      else if (column > 1) scrollWindowBytes(s, false);
      shift = row - (s.writtenRow > 0 ? s.writtenRow : s.row);
    } else {
      shift = row - knownRow;
    }
    s.rowAfter = row;
  } else {
    setTextWindow(s);
  }
  s.rowShift = shift;
  s.blankRow = fresh || s.blankRow + shift < 1 || s.blankRow + shift > s.height - 1 ? 0 : s.blankRow + shift;
  if (s.column > s.width + 1) s.column = s.width + 1;
  if (s.relayout == Relayout::Rewrapped) {
    // The terminal laid its lines out anew: so are the console's, around
    // the cursor's cell, where the terminal says it now is.
    LaidRows laid = relaidRows(row);
    placeLaidRows(s, laid, cursor.row, row);
  } else {
    s.row = std::clamp(s.row + shift, 1, s.height - 1);
    if (s.writtenRow > 0) s.writtenRow += shift;
    if (fresh) s.hiddenAbove = 0;
    else scrollHidden(s, shift);
    if (fresh) s.joined.clear();
    else shiftJoined(s, shift);
    if (fresh) s.shown.clear();
    else shiftShown(s, shift);
  }
  if (fresh && s.writtenRow >= 1) showWrittenRow(s);
  ++s.changes;
}

// The screen in memory's bytes (tests, fuzz targets); null: the terminal's.
std::string* gMemorySink = nullptr;

void sendFrame(ScreenState& s) {
  bool mayWait = s.frameMayWait;
  s.frameMayWait = false;
  if (s.frame.empty()) return;
  if (gMemorySink) *gMemorySink += s.frame;
  else if (mayWait) sendToScreenWithinFrame(s.frame);
  else sendToScreen(s.frame);
  s.frame.clear();
}

void failIllegal(FailurePoint point, std::source_location where = std::source_location::current()) {
  raiseFailure(failure::kIllegalFunctionCall, point, where);
}

// The glyphs of a text that go into the cursor's row, from its column on.
// After the first, each lands where the terminal's cursor stands, in the
// colours in use: only its glyph is sent (the progress lines of a long
// delivery are thousands of them).
void writeRowText(ScreenState& s, const unsigned char* text, size_t n) {
  writeCell(s, text[0]);
  ++s.column;
  if (n == 1) return;
  bool shown = draws(s) && s.row >= 1 && s.row <= s.height - 1 && s.termRow == s.row && s.termColumn == s.column;
  auto end = static_cast<size_t>(s.column - 1) + n - 1;
  if (s.writtenCells.size() < end) s.writtenCells.resize(end, -1);
  const bool utf8 = terminalSpeaksUtf8();
  // What the window shows, as putCell keeps it for a redraw.
  std::vector<int>* cells = shown ? &shownRow(s, s.row)->cells : nullptr;
  if (cells && cells->size() < end) cells->resize(end, -1);
  for (size_t i = 1; i < n; ++i) {
    const int cell = text[i] + 256 * s.attribute;
    if (shown) {
      if (text[i] >= 32 && text[i] < 127) s.frame += static_cast<char>(text[i]);  // as appendGlyph, inline
      else appendGlyph(s.frame, text[i], utf8);
      (*cells)[static_cast<size_t>(s.column - 1)] = cell;
    }
    s.writtenCells[static_cast<size_t>(s.column - 1)] = cell;
    ++s.column;
  }
  if (shown) s.termColumn = s.column;
}

// zutty takes no cursor colour or shape and draws its cursor in the text's
// colour, which on the tool's black cells in a light scheme is black: the
// typing position is shown by its cell drawn reversed instead (underlined
// too in insert mode), with the terminal's cursor hidden, and put back as it
// was before the screen changes again. The cell as the console knows it
// (one it never wrote shows a blank in the colours its row was erased in);
// false for a cell the tool never painted, in the terminal's own colours, on
// which the terminal's own cursor shows.
bool reversedCellShown(ScreenState& s, int row, int column, uint8_t& code, uint8_t& attribute) {
  code = ' ';
  const ShownRow* r = shownRow(s, row);
  if (!r) return false;
  int cell = static_cast<size_t>(column) <= r->cells.size() ? r->cells[static_cast<size_t>(column - 1)] : -1;
  if (cell >= 0) {
    code = static_cast<uint8_t>(cell & 0xFF);
    attribute = static_cast<uint8_t>(cell >> 8);
  } else if (r->erasedAs >= 0) {
    attribute = static_cast<uint8_t>(r->erasedAs);
  }
  // A blank shows its background alone: it takes the text's colour as its
  // own, which the reverse shows, and which costs no change of colours.
  if (code == ' ') attribute = static_cast<uint8_t>((attribute & 0x70) | (s.attribute & 0x0F));
  return cell >= 0 || r->erasedAs >= 0;
}

// The cell written in `attribute`, between `on` and `off` (the reverse's
// own attributes), with the terminal's cursor left on it.
void writeCellAs(ScreenState& s, int row, int column, uint8_t code, uint8_t attribute, const char* on, const char* off) {
  moveTerminalCursor(s, row, column);
  uint8_t current = s.attribute;
  s.attribute = attribute;
  useAttribute(s);
  s.attribute = current;
  s.frame += on;
  appendGlyph(s.frame, code, terminalSpeaksUtf8());
  s.frame += off;
  s.termColumn = column + 1;
  moveTerminalCursor(s, row, column);
}

// What puts the reversed cell back, for an end that comes before the
// console does so: it leaves the terminal's cursor where it found it.
void publishCellBack(ScreenState& s) {
  if (s.reversedRow == 0) {
    setCellBack("");
    return;
  }
  std::string back = "\x1b" "7\x1b[";
  appendNumber(back, s.reversedRow);
  back += ';';
  appendNumber(back, s.reversedColumn);
  back += 'H';
  appendAttribute(back, s.reversedAttribute);
  appendGlyph(back, s.reversedCode, terminalSpeaksUtf8());
  back += "\x1b" "8";
  setCellBack(back);
}

void putBackReversedCell(ScreenState& s) {
  s.reversedPending = false;
  if (s.reversedRow == 0) return;
  int row = s.reversedRow, column = s.reversedColumn;
  s.reversedRow = s.reversedColumn = 0;
  publishCellBack(s);
  if (!draws(s) || row > s.height - 1 || column > s.width) return;
  writeCellAs(s, row, column, s.reversedCode, s.reversedAttribute, "", "");
}

// A screen action draws nothing before the reversed cell is put back, but
// where it ends with the position on the same cell, the cell stays as it is
// (a key that only rings, Ins at the end of the line), and where it writes
// that cell anew, the new glyph replaces it.
void settleReversedCell(ScreenState& s) {
  if (s.reversedPending) putBackReversedCell(s);
}

// False, with nothing shown, where the cell is the terminal's own.
bool showReversedCell(ScreenState& s, int row, int column, bool insert) {
  if (s.reversedRow == row && s.reversedColumn == column && s.reversedInsert == insert) {
    s.reversedPending = false;
    return true;
  }
  putBackReversedCell(s);
  if (!reversedCellShown(s, row, column, s.reversedCode, s.reversedAttribute)) return false;
  writeCellAs(s, row, column, s.reversedCode, s.reversedAttribute, insert ? "\x1b[7;4m" : "\x1b[7m",
              insert ? "\x1b[27;24m" : "\x1b[27m");
  s.reversedRow = row;
  s.reversedColumn = column;
  s.reversedInsert = insert;
  publishCellBack(s);
  return true;
}

// After a screen change the reversed cell is where the terminal's cursor,
// which stood on it, now is; a window drawn again, or a cell cut off at the
// new right edge, holds it no longer.
void followReversedCell(ScreenState& s) {
  if (s.reversedRow == 0) return;
  bool moved = s.relayout == Relayout::Rewrapped || s.columnAfter == s.reversedColumn;
  if (s.relayout == Relayout::Redrawn || s.rowAfter == 0 || !moved) {
    s.reversedRow = s.reversedColumn = 0;
  } else {
    s.reversedRow = s.rowAfter;
    s.reversedColumn = s.columnAfter;
  }
  publishCellBack(s);
}

// The glyphs of a text that go on from the cursor, each row's run of them
// at once, wrapping at the right edge.
void writeGlyphs(ScreenState& s, const unsigned char* text, size_t n) {
  for (size_t i = 0; i < n;) {
    if (s.column == s.width + 1) lineEnd(true);
    size_t run = std::min(n - i, static_cast<size_t>(s.width + 1 - s.column));
    writeRowText(s, text + i, run);
    i += run;
  }
}

// How a text is written: a console text, which starts a new row first where
// it does not fit (and with Line ends with a line end), or standard output's
// characters, whose carriage returns and line feeds move the cursor.
enum class TextKind { Text, Line, Characters };

// Redirected standard output takes the bytes as they are: a console text's
// fit test counts that output's own columns.
void writeRedirected(ScreenState& s, const std::string& text, TextKind kind) {
  auto length = static_cast<int>(text.size());
  if (kind != TextKind::Characters && s.stdoutColumn > 0 && length > s.width - s.stdoutColumn) {
    appendToStdout("\r\n", 2);
    s.stdoutColumn = 0;
  }
  appendToStdout(text.data(), text.size());
  if (kind == TextKind::Characters) {
    for (char c : text) s.stdoutColumn = (c == '\r' || c == '\n') ? 0 : s.stdoutColumn + 1;
    return;
  }
  s.stdoutColumn += length;
  if (kind == TextKind::Line) {
    appendToStdout("\r\n", 2);
    s.stdoutColumn = 0;
  }
}

// The one writer of text, on the screen or on redirected standard output.
void writeText(ScreenState& s, const std::string& text, TextKind kind) {
  if (s.stdoutRedirected) {
    writeRedirected(s, text, kind);
    return;
  }
  beginScreenAction();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (kind != TextKind::Characters) {
    if (s.column > 1 && static_cast<int>(text.size()) > s.width - (s.column - 1)) lineEnd();
    writeGlyphs(s, bytes, text.size());
    if (kind == TextKind::Line) lineEnd();
    endScreenAction();
    return;
  }
  for (size_t i = 0; i < text.size();) {
    if (bytes[i] == '\r') {
      s.column = 1;
    } else if (bytes[i] == '\n') {
      if (s.row < s.height - 1) ++s.row;
      else scrollTextWindow();
    } else {
      size_t end = text.find_first_of("\r\n", i);
      if (end == std::string::npos) end = text.size();
      writeGlyphs(s, bytes + i, end - i);
      i = end;
      continue;
    }
    ++i;
  }
  endScreenAction();
}

}  // namespace

Relayout judgeCursorAnswer(const ResizeFacts& f, Rewrapping& rewrapping) {
  if (f.rowBefore < 1 || f.columnBefore < 1 || f.offset < 0) return Relayout::Kept;  // nothing to judge by
  // A cursor outside the screen is no answer about the screen as it is now.
  if (f.row < 1 || f.row > f.height || f.column < 1 || f.column > f.width) return Relayout::Redrawn;
  if (f.width == f.widthBefore) return Relayout::Kept;
  if (f.notFollowed) return Relayout::Redrawn;
  // A terminal that re-wraps its lines keeps the cursor's offset in its line:
  // the column follows from it. One that cuts its rows keeps the cursor in
  // its column, or at the new right edge, and in its row when only the width
  // changed. An answer that only a terminal that cuts can give, from one
  // known to re-wrap, cannot be right.
  int reflowColumn = static_cast<int>(f.offset % f.width) + 1;
  int cutColumn = std::min(f.columnBefore, f.width);
  bool rewrapped = f.column == reflowColumn;
  bool cut = f.column == cutColumn && (f.height != f.heightBefore || f.row == f.rowBefore);
  if (rewrapped && cut) return rewrapping == Rewrapping::Rewraps ? Relayout::Rewrapped : Relayout::Cut;  // the same column: what is known decides
  if (rewrapped) {
    rewrapping = Rewrapping::Rewraps;
    return Relayout::Rewrapped;
  }
  if (cut && rewrapping != Rewrapping::Rewraps) {
    rewrapping = Rewrapping::Cuts;
    return Relayout::Cut;
  }
  return Relayout::Redrawn;
}

void startConsole() {
  ScreenState& s = gScreen;
  const TerminalView t = terminalView();
  s.stdoutRedirected = !t.outputIsTerminal;
  s.hasTerminal = t.hasScreen;
  if (t.rewrapsRows) s.rewrapping = Rewrapping::Rewraps;
  int w = 0, h = 0;
  if (terminalSize(w, h)) takeSize(s, w, h);
  (void)takeResize();  // a resize before this point is already in the size
  int row = 0, column = 0;
  if (!queryCursorPosition(row, column, 250, true)) {
    // A terminal that does not answer: take its cursor to be at the start of
    // the bottom row, where a shell leaves it after scrolling.
    row = s.height;
    column = 1;
  }
  placeAtStart(s, row, column);
}

void startScreenInMemory(std::string& sink, int width, int height, int row, int column, bool redirected) {
  ScreenState& s = gScreen;
  s = ScreenState{};
  gMemorySink = &sink;
  s.stdoutRedirected = redirected;
  s.hasTerminal = !redirected;
  takeSize(s, width, height);
  placeAtStart(s, row, column);
}

void stopScreenInMemory() {
  gScreen = ScreenState{};
  gMemorySink = nullptr;
}

void endConsole() {
  // What is left of a paste is read, so that none of it reaches the shell.
  (void)dropRestOfPaste();
  giveBackUnreadInput();
  ScreenState& s = gScreen;
  if (!s.hasTerminal) {
    // A dumb terminal's shell prompt goes where the tool's text stopped
    // ("*Break*", the reply prompt at a signal): it gets a row of its own.
    if (terminalView().dumbTerminalOutput && s.stdoutColumn > 0) appendToStdout("\r\n", 2);
    restoreTerminal(0, 0);
    return;
  }
  // The shell starts at column 1 of a row of its own, also after an ending
  // that left the cursor after text: a break with keys from redirected input
  // (no key wait), input run out at the reply prompt, a signal at the reply
  // prompt or in the key wait.
  if (draws(s) && !s.stdoutRedirected && s.started && s.column > 1) {
    beginScreenAction();
    lineEnd();
    endScreenAction();
  }
  int row = std::min(s.row, s.terminalRows), column = std::min(s.column, s.width);
  sendFrame(s);
  // The row left for the shell lies below the tool's last text: it is erased
  // in the terminal's colours, whatever blanked it in the tool's (its scroll,
  // or a line shown again after a resize).
  restoreTerminal(row, column, draws(s) && s.started && column == 1 && row < s.height);
}

bool screenChangeWaiting() {
  ScreenState& s = gScreen;
  if (takeResize()) s.changePending = true;
  return s.changePending && s.hasTerminal;
}

void beginScreenAction() {
  ScreenState& s = gScreen;
  if (takeScreenReset()) {
    // The terminal was given back for a stop: set it up again, knowing nothing of it.
    s.started = false;
    s.termRow = s.termColumn = 0;
    s.termAttribute = -1;
    s.cursorShape = CursorShape::None;
    s.cursorVisible = false;
    // The stop put the reversed cell back, unless it came in the background.
    if (!cellBackKept()) s.reversedRow = s.reversedColumn = 0;
  }
  if (screenChangeWaiting()) {
    s.changePending = false;
    applyScreenChange(s);
    followReversedCell(s);
  }
  if (!s.started) setUpTerminal(s);
  s.reversedPending = s.reversedRow != 0;
  if (s.scrollPending) {
    s.scrollPending = false;
    scrollTextWindow();
  }
}

void endScreenAction() {
  settleReversedCell(gScreen);
  sendFrame(gScreen);
}

void putCellAs(int row, int column, uint8_t code, uint8_t attribute) {
  ScreenState& s = gScreen;
  uint8_t current = s.attribute;
  s.attribute = attribute;
  putCell(row, column, code);
  s.attribute = current;
}

void putCell(int row, int column, uint8_t code) {
  ScreenState& s = gScreen;
  if (!draws(s) || row < 1 || row > s.height - 1 || column < 1 || column > s.width) return;
  bool wraps = column == 1 && s.termRow == row - 1 && s.termColumn == s.width + 1 && !s.hardBreak;
  if (wraps) {
    // The glyph after the one in the last column goes on in this row by
    // itself: the terminal takes the two rows as one line.
    s.termRow = row;
    s.termColumn = 1;
    setJoined(s, row - 1, kJoined);
  }
  if (s.reversedPending && s.reversedRow == row && s.reversedColumn == column) {
    s.reversedPending = false;  // written over: the new glyph is the cell
    s.reversedRow = s.reversedColumn = 0;
    publishCellBack(s);
  }
  moveTerminalCursor(s, row, column);
  useAttribute(s);
  appendGlyph(s.frame, code, terminalSpeaksUtf8());
  std::vector<int>& cells = shownRow(s, row)->cells;
  if (cells.size() < static_cast<size_t>(column)) cells.resize(static_cast<size_t>(column), -1);
  cells[static_cast<size_t>(column - 1)] = code + 256 * s.attribute;
  if (row == s.blankRow) s.blankRow = 0;
  s.hardBreak = false;
  s.termColumn = column + 1;  // W + 1 after the last column: the next glyph would wrap
}

bool rowJoined(int row) {
  const ScreenState& s = gScreen;
  return row >= 1 && static_cast<size_t>(row) < s.joined.size() && s.joined[static_cast<size_t>(row)];
}

void markRowJoined(int row, bool surely) { setJoined(gScreen, row, surely ? kJoined : kMayJoin); }

void eraseRow(int row) {
  ScreenState& s = gScreen;
  if (!draws(s) || row < 1 || row > s.height - 1) return;
  moveTerminalCursor(s, row, 1);
  useAttribute(s);
  s.frame += "\x1b[2K";
  setJoined(s, row, 0);
  setJoined(s, row - 1, 0);
  recordErase(s, row);
  s.blankRow = row;
}

void scrollTextWindow(bool wrapping) {
  ScreenState& s = gScreen;
  s.row = s.height - 1;
  if (s.writtenRow > 0) --s.writtenRow;  // 0 when it leaves the window
  scrollWindowBytes(s, wrapping);
  s.hardBreak = !wrapping;
}

void lineEnd(bool wrapping) {
  ScreenState& s = gScreen;
  s.column = 1;
  s.hardBreak = !wrapping;
  if (s.row < s.height - 1) ++s.row;
  else scrollTextWindow(wrapping);
}

void showCursor(int row, int column, CursorShape shape) {
  ScreenState& s = gScreen;
  if (!draws(s)) return;
  if (shape == CursorShape::None) {
    putBackReversedCell(s);
    if (s.cursorVisible) s.frame += "\x1b[?25l";
    s.cursorVisible = false;
    return;
  }
  if (terminalView().reverseCursor && showReversedCell(s, row, column, shape == CursorShape::Block)) {
    if (s.cursorVisible) s.frame += "\x1b[?25l";
    s.cursorVisible = false;
    return;
  }
  moveTerminalCursor(s, row, column);
  if (shape != s.cursorShape) {
    // mlterm takes no cursor colour and draws its underline in black, which
    // the tool's black cells hide: there overwrite mode blinks a block
    // instead, and insert mode keeps a steady one.
    bool underline = shape == CursorShape::Underline;
    const TerminalView t = terminalView();
    if (t.linuxConsole) s.frame += underline ? "\x1b[?2c" : "\x1b[?4c";
    else if (t.blocksOnly) s.frame += underline ? "\x1b[1 q" : "\x1b[2 q";
    else s.frame += underline ? "\x1b[4 q" : "\x1b[2 q";
    s.cursorShape = shape;
  }
  if (!s.cursorVisible) s.frame += "\x1b[?25h";
  s.cursorVisible = true;
}

size_t movementCost(int fromRow, int fromColumn, int row, int column) {
  return movementBytes(fromRow, fromColumn, row, column).size();
}

void markCursorAt(int row, int column) {
  ScreenState& s = gScreen;
  if (!draws(s)) return;
  moveTerminalCursor(s, row, column);
  useAttribute(s);  // the mark keeps the colours too: they must be the ones in use
  s.frame += "\x1b" "7";
  s.markRow = row;
  s.markColumn = column;
}

void returnToMark() {
  ScreenState& s = gScreen;
  if (!draws(s) || s.markRow == 0) return;
  s.frame += "\x1b" "8";
  s.termRow = s.markRow;
  s.termColumn = s.markColumn;
  s.markRow = s.markColumn = 0;
}

void ringBell() {
  if (gScreen.hasTerminal) gScreen.frame += '\a';
}

void setColor(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) failIllegal(FailurePoint{1});
  ScreenState& s = gScreen;
  beginScreenAction();
  s.attribute = static_cast<uint8_t>(16 * (background % 8) + foreground % 16 + (foreground >= 16 ? 128 : 0));
  endScreenAction();
}

void write(const std::string& text) { writeText(gScreen, text, TextKind::Text); }

void writeLine(const std::string& text) { writeText(gScreen, text, TextKind::Line); }

void writeProgress(const std::string& text) {
  gScreen.frameMayWait = !gScreen.stdoutRedirected;
  write(text);
}

void writeProgressLine(const std::string& text) {
  gScreen.frameMayWait = !gScreen.stdoutRedirected;
  writeLine(text);
}

void sendRedirectedOutput() {
  if (gScreen.stdoutRedirected) flushStdout();
}

void showNow() {
  if (!gScreen.stdoutRedirected) sendWaitingToScreen();
}

int cursorRow() {
  const ScreenState& s = gScreen;
  if (s.column == s.width + 1) return s.row < s.height - 1 ? s.row + 1 : s.height - 1;
  return s.row;
}

int cursorColumn() {
  const ScreenState& s = gScreen;
  return s.column == s.width + 1 ? 1 : s.column;
}

bool writingMovesCursor() { return !gScreen.stdoutRedirected; }

bool cellOnScreen(int row, int column) {
  const ScreenState& s = gScreen;
  return row >= 1 && row <= s.height && column >= 1 && column <= s.width;
}

void moveCursor(int row, int column) {
  ScreenState& s = gScreen;
  if (!cellOnScreen(row, column)) failIllegal(FailurePoint{2});
  beginScreenAction();
  s.row = row;
  s.column = column;
  endScreenAction();
}

void writeToStdout(const std::string& text) { writeText(gScreen, text, TextKind::Characters); }

int screenWidth() { return gScreen.width; }

int screenHeight() { return gScreen.height; }

void consoleCursor(int& row, int& column) {
  row = gScreen.row;
  column = gScreen.column;
}

void terminalCursor(int& row, int& column) {
  row = gScreen.termRow;
  column = gScreen.termColumn;
}

bool terminalColoursCurrent() { return gScreen.termAttribute == gScreen.attribute; }

uint8_t currentAttribute() { return gScreen.attribute; }

int redirectedColumn() { return gScreen.stdoutColumn; }

const ShownRow* shownRowAt(int row) {
  const ScreenState& s = gScreen;
  if (row < 1 || static_cast<size_t>(row) >= s.shown.size()) return nullptr;
  return &s.shown[static_cast<size_t>(row)];
}

bool writtenBeforeCursor(std::vector<int>& cells) {
  const ScreenState& s = gScreen;
  if (s.writtenRow != s.row) return false;
  auto end = std::min(s.writtenCells.size(), static_cast<size_t>(s.column - 1));
  cells.assign(s.writtenCells.begin(), s.writtenCells.begin() + static_cast<long>(end));
  return true;
}

int screenChanges() { return gScreen.changes; }

ScreenChange lastScreenChange() { return {gScreen.widthBefore, gScreen.rowShift}; }

// A terminal that re-wraps its lines on a resize (tmux, screen, VTE, Konsole,
// kitty) moves a line, which it holds as one line of its own, as a whole:
// its cursor keeps its offset from the line's first cell, and the line's
// first row is where that offset puts it back in the new width. The cursor's
// answer tells whether the terminal did so (by its column, else by what this
// terminal did before or by its name), or the console laid the window out
// itself where the answer could not be right: the same in both cases.
bool rewrappedLineStart(int startRow, int widthBefore, int& row) {
  const ScreenState& s = gScreen;
  if (s.relayout != Relayout::Rewrapped && s.relayout != Relayout::Redrawn) return false;
  long offset = static_cast<long>(s.rowBefore - startRow) * widthBefore + (s.columnBefore - 1);
  if (offset < 0) return false;
  row = s.rowAfter - static_cast<int>(offset / s.width);
  return true;
}

void placeConsoleCursor(int row, int column) {
  gScreen.row = row;
  gScreen.column = column;
}

void leaveFilledRow() {
  if (gScreen.column == gScreen.width + 1) lineEnd();
}

void cursorBelowRow(int row) {
  ScreenState& s = gScreen;
  s.column = 1;
  if (row < s.height - 1) {
    s.row = std::max(row + 1, 1);
    return;
  }
  beginScreenAction();
  scrollTextWindow();
  endScreenAction();
}

void setCellsAboveWindow(long cells) { gScreen.hiddenAbove = cells; }

void putBlank(int row, int column) {
  if (column == 1) gScreen.hardBreak = true;
  putCell(row, column, ' ');
}

void scrollUnderText() {
  const ScreenState& s = gScreen;
  scrollTextWindow(s.termRow == s.height - 1 && s.termColumn == s.width + 1);
}
