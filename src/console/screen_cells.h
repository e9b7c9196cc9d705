#pragma once
// What the console knows of its screen, and the cell painting that line
// entry shares with the screen operations of console.h. Of the tool's layers
// only the console includes this.
#include <cstdint>
#include <string>
#include <vector>

// How the terminal laid its rows out after a resize, as its cursor answer
// tells: kept them (the width did not change, or nothing is known to judge
// by), cut them at the new right edge, re-wrapped its lines in the new width,
// or none of these can be told (the answer cannot be right: the console then
// lays the text window out itself and draws all of it again).
enum class Relayout { Kept, Cut, Rewrapped, Redrawn };

// The cursor's shapes: overwrite mode's underline, insert mode's block.
enum class CursorShape : uint8_t { None, Underline, Block };

// What the terminal does with its rows on a resize, as far as it is known
// (seen in an answer, or named by the environment): cuts them at the new
// right edge, or re-wraps its lines in the new width.
enum class Rewrapping : int8_t { NotKnown, Cuts, Rewraps };

// What a resize is judged by. Before it: the sizes, the terminal's cursor
// (row 0: not known) and `offset`, the cells from the first cell of the
// terminal's line that holds the cursor to the cursor (-1: not known). After
// it: the sizes and the answered cursor. `rewrapping`: what is known so far.
struct ResizeFacts {
  int widthBefore = 0, heightBefore = 0, rowBefore = 0, columnBefore = 0;
  long offset = -1;
  int width = 0, height = 0, row = 0, column = 0;
  Rewrapping rewrapping = Rewrapping::NotKnown;
  bool notFollowed = false;  // the terminal's re-wrap cannot be followed (Konsole, VTE, kitty...)
};
// The layout the answer shows; Redrawn where it cannot be right. `rewrapping`
// learns what an answer shows that only one kind of terminal gives.
Relayout judgeCursorAnswer(const ResizeFacts& f, Rewrapping& rewrapping);

// A row of the text window as the console knows it: the cells the tool
// wrote there (code + 256 * attribute; -1: not written) and the attribute it
// was erased in (-1: not erased by the tool).
struct ShownRow {
  std::vector<int> cells;
  int erasedAs = -1;
};

// What the console knows of its screen, read-only; its state is the screen
// operations' own. The size: W columns, H rows (2 at least).
int screenWidth();
int screenHeight();
// The console's cursor as it stands: column W + 1 just after a write filled
// its row (cursorRow and cursorColumn tell where the next character goes).
void consoleCursor(int& row, int& column);
// Where the console has the terminal's cursor (0: not known; column W + 1:
// after a glyph in column W, the next glyph wraps).
void terminalCursor(int& row, int& column);
// The terminal writes in the colours in use.
bool terminalColoursCurrent();
// The colours every cell written gets, as setColor set them.
uint8_t currentAttribute();
// Characters written to redirected standard output since its last line end.
int redirectedColumn();
// What the console knows the text window's row shows (1 to H - 1); null for a
// row it knows nothing of.
const ShownRow* shownRowAt(int row);
// The cells that write and writeLine put on the cursor's row before its
// column (code + 256 * attribute; -1: not written): a prompt. False when they
// wrote nothing on that row last.
bool writtenBeforeCursor(std::vector<int>& cells);

// The screen changes handled so far (a resize, the terminal taken back), and
// what the last one did to the text shown: the width it was laid out in
// before, and the rows it moved by.
int screenChanges();
struct ScreenChange {
  int widthBefore = 0;
  int rowShift = 0;
};
ScreenChange lastScreenChange();
// Where the last change re-wrapped the terminal's lines (or laid the window
// out anew), the row in which a line that began at column 1 of `startRow`,
// laid out `widthBefore` columns wide, begins now: the terminal's cursor
// kept its offset in the line. False where the rows were kept or cut, or the
// cursor stood before the line.
bool rewrappedLineStart(int startRow, int widthBefore, int& row);

// The console's cursor at (row, column), nothing drawn: where the next output
// goes (column W + 1: after a filled row).
void placeConsoleCursor(int row, int column);
// After a write filled the cursor's row, the cursor goes to column 1 of the
// next (lineEnd); else it stays.
void leaveFilledRow();
// The console's cursor to column 1 of the row below `row` (row 1 at least);
// where `row` is the window's last, the window scrolls a row, as a screen
// action of its own.
void cursorBelowRow(int row);
// The cells of the terminal's line that goes on into row 1 from above the
// window: a line shown from above row 1.
void setCellsAboveWindow(long cells);


// A screen in memory, for the tests and the fuzz targets: W x H, its cursor
// at (row, column) as startConsole takes a terminal's over, its bytes
// appended to `sink` instead of sent; `redirected`: as with standard output
// redirected (no terminal: nothing goes to `sink`). Until stopScreenInMemory,
// which leaves a fresh screen state.
void startScreenInMemory(std::string& sink, int width, int height, int row, int column, bool redirected = false);
void stopScreenInMemory();

// Starts an operation on the screen: a screen change (size and cursor found
// again, `changes` counted up), first-action set-up, pending scroll.
void beginScreenAction();
// A screen change waits to be handled by the next screen action.
bool screenChangeWaiting();
// Sends the operation's bytes in one write.
void endScreenAction();
// Stores `code` with the current attribute in a cell of the text window.
void putCell(int row, int column, uint8_t code);
// The same with the attribute given (a cell shown again as it was written).
void putCellAs(int row, int column, uint8_t code, uint8_t attribute);
// A cell no text covers any more, blanked. A blank never carries the
// terminal's line on into the next row: rows that only blanks join to the
// text would show, once the terminal re-wraps them on a resize, the next
// output (the next prompt) after the text on its row.
void putBlank(int row, int column);
// The cursor goes to column 1 of the next row, scrolling the window at its
// end. `wrapping`: a text goes on there, and the terminal is to take both rows
// as one line of its own (the row is full: the text wraps into the next).
void lineEnd(bool wrapping = false);
// The terminal holds the row as one line with the next: a text wrapped there.
bool rowJoined(int row);
// The terminal may hold the row as one line with the next: it re-wrapped a
// line that reached past that row's end (trailing blanks included).
// `surely`: the line's text goes on there (else only blanks may).
void markRowJoined(int row, bool surely);
// Erases a row of the text window in the current attribute, which also ends
// the terminal's holding it as one line with the rows above and below (tmux
// keeps such a join through cursor moves and line feeds, and would re-wrap
// the next row's text onto the row above on a resize).
void eraseRow(int row);
// Scrolls rows 1 to H - 1 up one row; the new row is blank in the current
// attribute. `wrapping` as for lineEnd.
void scrollTextWindow(bool wrapping = false);
// The same for a text that goes on into the row the scroll brings in: where
// the terminal waits to wrap after the text's glyph in the window's last
// cell, the scroll is that wrap, so that the terminal keeps both rows as one
// line (a terminal that re-wraps its lines on a resize then moves them
// together, as it does with a line wrapped mid-screen).
void scrollUnderText();
// Shows the cursor at (row, column) in `shape`; None hides it.
void showCursor(int row, int column, CursorShape shape);
// Bytes a move of the terminal's cursor between the two cells takes (a
// position 0: not known).
size_t movementCost(int fromRow, int fromColumn, int row, int column);
// Saves the cell in the terminal (ESC 7), so that returnToMark (ESC 8) takes
// the cursor back there in two bytes; valid while the window does not scroll.
void markCursorAt(int row, int column);
void returnToMark();
// The console's bell.
void ringBell();
