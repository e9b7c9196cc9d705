#include "console/console.h"
#include "console/screen_cells.h"

#include "platform/glyphs.h"
#include "platform/run_failure.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace {

ScreenState gScreen;

// The PC palette is in CGA order (bit 0 blue, bit 2 red); ANSI has them swapped.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void appendNumber(std::string& out, int n) { out += std::to_string(n); }

void moveTerminalCursor(ScreenState& s, int row, int column) {
  if (s.termRow == row && s.termColumn == column) return;
  s.frame += "\x1b[";
  appendNumber(s.frame, row);
  s.frame += ';';
  appendNumber(s.frame, column);
  s.frame += 'H';
  s.termRow = row;
  s.termColumn = column;
}

void useAttribute(ScreenState& s) {
  if (s.termAttribute == s.attribute) return;
  int fg = s.attribute & 0x0F;
  int bg = (s.attribute >> 4) & 0x07;
  s.frame += "\x1b[0;";
  if (s.attribute & 0x80) s.frame += "5;";
  appendNumber(s.frame, (fg < 8 ? 30 : 90) + kAnsiOf[fg & 7]);
  s.frame += ';';
  appendNumber(s.frame, 40 + kAnsiOf[bg]);
  s.frame += 'm';
  s.termAttribute = s.attribute;
}

// The text window is rows 1 to H - 1: with the terminal's scroll region set
// to it, a line feed on its last row scrolls it and leaves row H alone.
void setTextWindow(ScreenState& s) {
  s.frame += "\x1b[1;";
  appendNumber(s.frame, s.height - 1);
  s.frame += 'r';
  s.termRow = s.termColumn = 0;  // the region set homes the cursor
}

void applyResize(ScreenState& s) {
  int w = 0, h = 0;
  if (!terminalSize(w, h)) return;
  if (h < 3) h = 3;  // a text window needs a row above the reserved one
  if (w == s.width && h == s.height) return;
  s.width = w;
  s.height = h;
  if (s.row > h - 1) s.row = h - 1;  // keep writing inside the new text window
  if (s.column > w + 1) s.column = w + 1;
  if (s.started) setTextWindow(s);
}

void sendFrame(ScreenState& s) {
  if (s.frame.empty()) return;
  if (s.capture) *s.capture += s.frame;
  else sendToScreen(s.frame);
  s.frame.clear();
}

void failIllegal(std::source_location where = std::source_location::current()) { raiseFailure(failure::kIllegalFunctionCall, where); }

// Redirected standard output: the fit test counts that output's own columns.
void writeStdoutText(ScreenState& s, const std::string& text, bool lineEndAfter) {
  auto length = static_cast<int>(text.size());
  if (s.stdoutColumn > 0 && length > s.width - s.stdoutColumn) {
    appendToStdout("\r\n", 2);
    s.stdoutColumn = 0;
  }
  appendToStdout(text.data(), text.size());
  s.stdoutColumn += length;
  if (lineEndAfter) {
    appendToStdout("\r\n", 2);
    s.stdoutColumn = 0;
  }
}

void writeScreenText(ScreenState& s, const std::string& text) {
  auto length = static_cast<int>(text.size());
  if (s.column > 1 && length > s.width - (s.column - 1)) lineEnd();
  for (unsigned char c : text) {
    if (s.column == s.width + 1) lineEnd();
    putCell(s.row, s.column, c);
    ++s.column;
  }
}

}  // namespace

ScreenState& screen() { return gScreen; }

void startConsole() {
  ScreenState& s = gScreen;
  const TerminalState& t = terminal();
  s.stdoutRedirected = !t.outputIsTerminal;
  s.hasTerminal = t.screenFd >= 0;
  s.utf8 = t.utf8;
  s.linuxConsole = t.linuxConsole;
  int w = 0, h = 0;
  if (terminalSize(w, h)) {
    s.width = w;
    s.height = h < 3 ? 3 : h;
  }
  (void)takeResize();  // a resize before this point is already in the size
  int row = 0, column = 0;
  if (!queryCursorPosition(row, column, 250)) {
    // A terminal that does not answer: take its cursor to be at the start of
    // the bottom row, where a shell leaves it after scrolling.
    row = s.height;
    column = 1;
  }
  if (row < 1) row = 1;
  if (row > s.height) row = s.height;
  if (column < 1) column = 1;
  if (column > s.width) column = s.width;
  s.column = column;
  s.row = row;
  if (row == s.height) {
    s.row = s.height - 1;
    s.scrollPending = true;
  }
}

void endConsole() {
  ScreenState& s = gScreen;
  int row = s.row, column = s.column > s.width ? s.width : s.column;
  if (!s.hasTerminal) {
    restoreTerminal(0, 0);
    return;
  }
  restoreTerminal(row, column);
}

void beginScreenAction() {
  ScreenState& s = gScreen;
  if (takeScreenReset()) {
    // The terminal was given back for a stop: set it up again, knowing nothing of it.
    s.started = false;
    s.termRow = s.termColumn = 0;
    s.termAttribute = -1;
    s.cursorShape = 0;
    s.cursorVisible = false;
  }
  if (s.hasTerminal && takeResize()) applyResize(s);
  if (!s.started) {
    s.started = true;
    if (s.hasTerminal) {
      s.frame += "\x1b[?25l\x1b[?7l";  // no cursor during output; the console wraps by itself
      setTextWindow(s);
    }
  }
  if (s.scrollPending) {
    s.scrollPending = false;
    scrollTextWindow();
  }
}

void endScreenAction() { sendFrame(gScreen); }

void putCell(int row, int column, uint8_t code) {
  ScreenState& s = gScreen;
  if (!s.hasTerminal || row < 1 || row > s.height - 1 || column < 1 || column > s.width) return;
  moveTerminalCursor(s, row, column);
  useAttribute(s);
  appendGlyph(s.frame, code, s.utf8);
  // With autowrap off the terminal's cursor stays in column W; ask again.
  s.termColumn = column < s.width ? column + 1 : 0;
}

void scrollTextWindow() {
  ScreenState& s = gScreen;
  s.row = s.height - 1;
  if (!s.hasTerminal) return;
  useAttribute(s);
  moveTerminalCursor(s, s.height - 1, 1);
  s.frame += "\n\x1b[2K";
}

void lineEnd() {
  ScreenState& s = gScreen;
  s.column = 1;
  if (s.row < s.height - 1) ++s.row;
  else scrollTextWindow();
}

void showCursor(int row, int column, int shape) {
  ScreenState& s = gScreen;
  if (!s.hasTerminal) return;
  if (shape == 0) {
    if (s.cursorVisible) s.frame += "\x1b[?25l";
    s.cursorVisible = false;
    return;
  }
  moveTerminalCursor(s, row, column);
  if (shape != s.cursorShape) {
    if (s.linuxConsole) s.frame += shape == 1 ? "\x1b[?2c" : "\x1b[?4c";
    else s.frame += shape == 1 ? "\x1b[4 q" : "\x1b[2 q";
    s.cursorShape = shape;
  }
  if (!s.cursorVisible) s.frame += "\x1b[?25h";
  s.cursorVisible = true;
}

void ringBell() {
  if (gScreen.hasTerminal) gScreen.frame += '\a';
}

void setColor(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) failIllegal();
  ScreenState& s = gScreen;
  beginScreenAction();
  s.foreground = foreground;
  s.background = background;
  s.attribute = static_cast<uint8_t>(16 * (background % 8) + foreground % 16 + (foreground >= 16 ? 128 : 0));
  endScreenAction();
}

void write(const std::string& text) {
  ScreenState& s = gScreen;
  if (s.stdoutRedirected) {
    writeStdoutText(s, text, false);
    return;
  }
  beginScreenAction();
  writeScreenText(s, text);
  endScreenAction();
}

void writeLine(const std::string& text) {
  ScreenState& s = gScreen;
  if (s.stdoutRedirected) {
    writeStdoutText(s, text, true);
    return;
  }
  beginScreenAction();
  writeScreenText(s, text);
  lineEnd();
  endScreenAction();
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

void moveCursor(int row, int column) {
  ScreenState& s = gScreen;
  if (row < 1 || row > s.height || column < 1 || column > s.width) failIllegal();
  beginScreenAction();
  s.row = row;
  s.column = column;
  endScreenAction();
}

void writeToStdout(const std::string& text) {
  ScreenState& s = gScreen;
  if (s.stdoutRedirected) {
    appendToStdout(text.data(), text.size());
    for (char c : text) s.stdoutColumn = (c == '\r' || c == '\n') ? 0 : s.stdoutColumn + 1;
    return;
  }
  beginScreenAction();
  for (unsigned char c : text) {
    if (c == '\r') {
      s.column = 1;
    } else if (c == '\n') {
      if (s.row < s.height - 1) ++s.row;
      else scrollTextWindow();
    } else {
      if (s.column == s.width + 1) lineEnd();
      putCell(s.row, s.column, c);
      ++s.column;
    }
  }
  endScreenAction();
}
