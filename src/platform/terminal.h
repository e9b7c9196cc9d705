#pragma once
// The terminal the tool runs in, and standard output when it is redirected.
#include <cstddef>
#include <string>
#include <termios.h>

struct TerminalState {
  bool inputIsTerminal = false;   // standard input is a terminal
  bool outputIsTerminal = false;  // standard output is a terminal
  int screenFd = -1;     // where the screen's bytes go; -1: the screen is state only
  int keyFd = -1;        // where terminal bytes are read (answers, keys); -1: none
  int ownedFd = -1;      // the controlling terminal opened by the tool, if any
  bool haveModes = false;  // `savedModes` holds the modes found at start
  termios savedModes{};  // restored exactly at every end
  bool utf8 = true;      // the locale's character set is UTF-8
  bool linuxConsole = false;  // TERM=linux: its own cursor-shape sequence
  std::string earlyBytes;  // keys typed before the cursor-position answer
  std::string stdoutBuffer;  // redirected standard output not yet written
  bool restored = false;   // the end-of-run restore has run
};

TerminalState& terminal();

// Fixes which handles are terminals, opens the controlling terminal when the
// screen must be it, switches the terminal to raw mode and reads the locale.
void startTerminal();

// The screen's size from the terminal, false when it is unknown.
bool terminalSize(int& columns, int& rows);

// Asks the terminal where its cursor is; false when it does not answer within
// `timeoutMs`. Bytes that arrive before the answer are kept in earlyBytes.
bool queryCursorPosition(int& row, int& column, int timeoutMs);

// Writes a prepared buffer to the screen as one write (a loop only for short
// writes and EINTR).
void sendToScreen(const std::string& bytes);

// Redirected standard output: buffered, flushed before each key wait and at
// every ending, and when the buffer is large.
void appendToStdout(const char* bytes, size_t length);
void flushStdout();

// Waits until `fd` or the signal wake-up is readable, at most timeoutMs (-1:
// no limit). True when `fd` is readable.
bool waitReadable(int fd, int timeoutMs);

// Drops bytes typed ahead on the terminal.
void discardTerminalInput();

// The bytes that put the screen back at the end: cursor at (row, column),
// shown with the default shape, full scroll region, autowrap on.
std::string restoreSequence(int row, int column);

// Restores the screen and the terminal modes, once.
void restoreTerminal(int row, int column);

// Whether the locale for characters, as the environment names it (LC_ALL,
// else LC_CTYPE, else LANG; an empty value is unset), is UTF-8: its codeset
// says so ("en_US.UTF-8", "C.utf8"). No codeset ("C", "POSIX", "de_DE", for
// which glibc's locales are Latin-1 ones) or no name: not UTF-8.
bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);
