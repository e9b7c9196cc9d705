#pragma once
// What the terminal's source files share among themselves; nothing else
// includes this.
#include "platform/terminal.h"

#include <cstddef>
#include <string>
#include <termios.h>
#include <vector>

struct TerminalState {
  bool inputIsTerminal = false;   // standard input is a terminal
  bool outputIsTerminal = false;  // standard output is a terminal
  int screenFd = -1;     // where the screen's bytes go; -1: the screen is state only
  int keyFd = -1;        // where terminal bytes are read (answers, keys); -1: none
  int ownedFd = -1;      // the controlling terminal opened by the tool, if any
  bool haveModes = false;  // `savedModes` holds the modes found at start
  termios savedModes{};  // restored exactly at every end and before a stop
  termios rawModes{};    // the modes of the run, taken again after a stop
  bool probeUtf8 = false;  // the locale names no codeset: the start asks the terminal
  // What the environment tells of the terminal, as the start's answers
  // correct it (mlterm by its answer, whether the cursor colour goes back):
  // the one place the run keeps it.
  TerminalTraits traits;
  bool reverseCursor = false;  // zutty, by its answer: no cursor colour or shape, the typing cell is shown reversed
  bool dumbTerminalKeys = false;  // standard input is a TERM=dumb terminal, read as lines
  bool dumbTerminalOutput = false;  // standard output is a TERM=dumb terminal, written as text
  bool bracketedPaste = false;  // pastes come bracketed (keys are read from the terminal)
  bool startApplicationCursorKeys = false;  // the start found them in application mode: given back
  bool altSendsEscape = false;  // Alt was set to send ESC for the run (mode 1036), found off at the start
  // Every byte read from the terminal: keys and answers. It holds whether
  // the terminal's characters are UTF-8 (the locale's word, else what the
  // terminal tells, perhaps late) and whether the run set the cursor keys to
  // normal mode.
  KeyDecoder decoder;
  std::vector<Key> earlyKeys;  // keys typed while the terminal was asked, for line entry
  std::string typedBefore;     // bytes typed before the start, while the start asks whether they are UTF-8
  int startShape = -1;     // the cursor shape (DECSCUSR number) found at start; -1: not known
  std::string cellBack;  // what puts a cell shown reversed for now back as it was, first at every end
  std::string stdoutBuffer;  // redirected standard output not yet written
  int stdoutError = 0;     // why output to standard output was lost (errno), or 0
  bool screenBehind = false;  // a termination dropped screen output: the screen shows less than the console
  bool screenReset = false;  // the terminal was given back and taken again
  bool restored = false;   // the end-of-run restore has run
};

// The terminal's state, which its source files alone change; the rest of
// the tool reads it through terminalView and the operations of terminal.h.
TerminalState& terminal();

// The run's process group is the terminal's foreground.
bool inForeground(const TerminalState& t);

// Writes all the bytes, again after a short or interrupted write. Once a
// termination is requested it writes only what the descriptor takes at once:
// output that nobody reads must not hold the end up. A failed output stays
// failed (its error noted for standard output); the run goes on without it.
void writeAll(int fd, const char* p, size_t n);

// Sends what the screen held back to go out with its next bytes.
void sendHeldToScreen(TerminalState& t);

// The cursor shape, the cursor keys' mode and Alt's mode (1036) the start
// found, to give back; the emergency restore gets them too. Alt found
// reset is set to send ESC for the run.
void noteStartAnswers(int shape, int cursorKeys, int altEscape);
