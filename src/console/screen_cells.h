#pragma once
// The console's screen state and the cell painting that line entry shares
// with the six screen operations. Only console files include this.
#include <cstdint>
#include <string>
#include <vector>

struct ScreenState {
  int width = 80;           // W: columns of the screen
  int height = 25;          // H: rows, 2 at least; row H is never written, moved or cleared
  int terminalRows = 25;    // rows the terminal has: with 1 there is no text window to show
  int row = 1;              // cursor row, 1 to H
  int column = 1;           // cursor column, 1 to W + 1 (W + 1: the row was just filled)
  int foreground = 7;       // colour number last set, 0 to 31 (16 up: blinking)
  int background = 0;       // 0 to 15
  uint8_t attribute = 0x07;  // what every cell written gets
  bool scrollPending = false;  // started in row H: the first action scrolls the window
  bool stdoutRedirected = false;  // write and writeLine go to standard output as bytes
  int stdoutColumn = 0;     // characters written to that output since its last line end
  bool hasTerminal = false;  // a terminal shows the screen (else it is state only)
  bool utf8 = true;         // the terminal shows UTF-8
  bool linuxConsole = false;  // the Linux console's own cursor shapes
  bool blocksOnly = false;  // the underline cursor cannot be seen on the tool's cells (mlterm)
  bool colourCursor = false;  // the cursor gets a colour of its own for the run (the end puts the terminal's back)
  bool started = false;     // the terminal has been set up by the first action
  int termRow = 0;          // where the terminal's cursor is; 0: not known
  int termColumn = 0;       // W + 1: after a glyph in column W (the next glyph wraps), or perhaps so
  bool hardBreak = false;   // the console's last line end was no wrap: the next row is a line of the terminal's own
  std::vector<char> joined; // by row: the terminal holds the row as one line with the next (a text wrapped there)
  int termAttribute = -1;   // colours the terminal writes with; -1: not known
  int cursorShape = 0;      // shape last sent: 0 none yet, 1 underline, 2 block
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
  int reflows = -1;         // the terminal re-wraps its lines on a resize: 1 yes, 0 no, -1 not known (seen or named)
  // The cells that write and writeLine put on the row they wrote last (a
  // prompt), so that they can be shown again after a screen change.
  int writtenRow = 0;       // 0: none
  std::vector<int> writtenCells;  // by column - 1: code + 256 * attribute; -1: not written
  std::string frame;        // the bytes of the operation in hand, sent in one write
  bool frameMayWait = false;  // the operation's bytes may wait for their frame (progress output)
};

ScreenState& screen();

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
// The cursor goes to column 1 of the next row, scrolling the window at its
// end. `wrapping`: a text goes on there, and the terminal is to take both rows
// as one line of its own (the row is full: the text wraps into the next).
void lineEnd(bool wrapping = false);
// The terminal holds the row as one line with the next: a text wrapped there.
bool rowJoined(int row);
// The terminal may hold the row as one line with the next: it re-wrapped a
// line that reached past that row's end (trailing blanks included).
void markRowJoined(int row);
// Erases a row of the text window in the current attribute, which also ends
// the terminal's holding it as one line with the rows above and below (tmux
// keeps such a join through cursor moves and line feeds, and would re-wrap
// the next row's text onto the row above on a resize).
void eraseRow(int row);
// Scrolls rows 1 to H - 1 up one row; the new row is blank in the current
// attribute. `wrapping` as for lineEnd.
void scrollTextWindow(bool wrapping = false);
// Shows the cursor at (row, column): shape 1 underline, 2 block; 0 hides it.
void showCursor(int row, int column, int shape);
// Bytes a move of the terminal's cursor between the two cells takes (a
// position 0: not known).
size_t movementCost(int fromRow, int fromColumn, int row, int column);
// Saves the cell in the terminal (ESC 7), so that returnToMark (ESC 8) takes
// the cursor back there in two bytes; valid while the window does not scroll.
void markCursorAt(int row, int column);
void returnToMark();
// The console's bell.
void ringBell();
