#pragma once
// The console's screen state and the cell painting that line entry shares
// with the screen operations of console.h. Of the tool's layers only the
// console includes this.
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
// it: the sizes and the answered cursor. `rewrapping` as in ScreenState.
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

struct ScreenState {
  int width = 80;           // W: columns of the screen
  int height = 25;          // H: rows, 2 at least; row H is never written or moved (erased only by a window redraw)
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
