#pragma once
// The terminal the tool runs in, and standard output when it is redirected.
#include "platform/key_decoder.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What the run knows of its terminal, read-only: the platform alone learns
// it, from the environment and then from the terminal's answers at the start.
struct TerminalView {
  bool inputIsTerminal = false;   // keys come from the terminal on standard input
  bool outputIsTerminal = false;  // standard output is a terminal
  bool dumbTerminalKeys = false;  // standard input is a TERM=dumb terminal, read as lines
  bool dumbTerminalOutput = false;  // standard output is a TERM=dumb terminal, written as text
  bool hasScreen = false;     // a terminal shows the screen (else the screen is state only)
  bool linuxConsole = false;  // the Linux console: its own cursor-shape sequence
  bool blocksOnly = false;    // an underline cursor cannot be seen on the tool's cells (mlterm)
  bool reverseCursor = false;  // no cursor colour or shape: the typing cell is shown reversed (zutty)
  bool rewrapsRows = false;   // known to re-wrap its rows on a resize (tmux, screen, VTE, kitty...)
  bool rewrapNotFollowed = false;  // its re-wrap on a resize cannot be followed (VTE, Konsole, kitty...)
  bool cursorColoured = false;  // the run gives the cursor a colour of its own, the end puts the terminal's back
};
TerminalView terminalView();

// Standard error goes to the terminal that standard output shows the screen on.
bool standardErrorOnScreen();

// Whether the terminal's characters are UTF-8: the locale's word, else what
// the terminal told at the start, or since (an answer late over a slow link).
bool terminalSpeaksUtf8();

// The terminal's keys, through its one key decoder, which also takes the
// answers to the start's queries among them: the bytes read now, and time
// passed with none (an unfinished sequence ends at its deadline).
void decodeTerminalBytes(std::string_view bytes, std::vector<Key>& keys);
void decodeTerminalTimePassed(std::vector<Key>& keys);
// When decodeTerminalTimePassed has something to end; -1: nothing waits.
long long terminalKeyDeadline();
// No sequence is unfinished and no byte held for the terminal's word on UTF-8.
bool terminalKeysIdle();
// A paste is arriving: open, or the burst that brought its end marker.
bool terminalPasting();
// Drops an unfinished sequence and an open paste.
void resetTerminalKeys();
// Moves the keys typed while the terminal was asked (at the start, after a
// screen change) to the end of `keys`; false when there were none.
bool takeEarlyKeys(std::vector<Key>& keys);
// For the tests and the fuzz targets: keys read from standard input as from
// a terminal (else as redirected input), the decoder fresh, its characters
// UTF-8 or not; nothing is asked of the terminal or set up.
void startKeysOnStandardInput(bool fromTerminal, bool utf8);
// For the fuzz targets: the screen's bytes go to `fd`, a terminal whose
// modes count as taken, so the console asks it for its size and cursor as it
// asks a real one; -1 gives it back.
void useTerminalForScreen(int fd);

// The bytes that put the reversed cell back are still kept (setCellBack): no
// stop has put the cell back since.
bool cellBackKept();

// Opens each of the descriptors 0, 1 and 2 that is closed on /dev/null, so
// that no file the tool opens later takes its place. Call before any open.
void openClosedStandardHandles();

// Fixes which handles are terminals, opens the controlling terminal when the
// screen must be it, switches the terminal to raw mode and reads the locale.
void startTerminal();

// The screen's size from the terminal, false when it is unknown.
bool terminalSize(int& columns, int& rows);

// Asks the terminal where its cursor is; false when it does not answer within
// `timeoutMs`. Keys typed before the answer are kept for takeEarlyKeys.
// With `askShape` (the start), the cursor's shape and the cursor keys' mode
// are asked first, and a locale without a codeset has the terminal tell
// whether it speaks UTF-8 (see terminalSpeaksUtf8).
bool queryCursorPosition(int& row, int& column, int timeoutMs, bool askShape = false);

// The bytes that put back the cell the console shows reversed for now (""
// once it is itself again): every end, a stop and a crash's restore write
// them first.
void setCellBack(const std::string& bytes);

// Writes a prepared buffer to the screen as one write (a loop only for short
// writes and EINTR).
void sendToScreen(const std::string& bytes);

// Lets the bytes wait up to a frame (16 ms) and go out with what follows them,
// at most one write a frame, or at once when 256 KiB wait: progress lines. They
// go out in front of any other screen write, at flushStdout, at the restore
// and before a stop; a thread writes them when their frame is due while the
// run is busy elsewhere.
void sendToScreenWithinFrame(const std::string& bytes);
// Sends the bytes that wait for their frame now.
void sendWaitingToScreen();

// Redirected standard output: buffered, flushed before each key wait and at
// every ending, and when the buffer is large. flushStdout also sends the
// screen's bytes that wait for their frame.
void appendToStdout(const char* bytes, size_t length);
void flushStdout();

// Waits until `fd` or the signal wake-up is readable, at most timeoutMs (-1:
// no limit). True when `fd` is readable.
bool waitReadable(int fd, int timeoutMs);

// Drops bytes typed ahead on the terminal.
void discardTerminalInput();

// No more keys are read but an ending's key wait: pastes come as the typing
// they are to anything after the tool (bracketed paste off, also after a
// stop and continue), as before the tool took them as text.
void stopTakingPastes();

// The bytes that put the screen back at the end: cursor at (row, column),
// shown with the shape found at start (else the default shape), full scroll
// region, autowrap on, the terminal's default colours; with `eraseRow`, the
// cursor's row is erased in those colours (a row left for the shell).
std::string restoreSequence(int row, int column, bool eraseRow = false);

// Restores the screen and the terminal modes, once. After a termination
// request the output still pending on the terminal is dropped first, so that
// the restore never waits behind it.
void restoreTerminal(int row, int column, bool eraseRow = false);

// Follows the job control signals that came since the last call: for a stop,
// gives the terminal back (modes, cursor, scroll region) and stops; after a
// stop or a continue, takes it again (raw modes), marks it for the console's
// set-up (takeScreenReset) and raises the resize event. Call at safe points.
void followJobControl();

// True once after the terminal was taken again: the console sets it up anew.
bool takeScreenReset();

// When output to standard output was lost, says so once on standard error
// ("rezarezop: standard output: ..."). Call at the end, after the restore.
void reportLostOutput();

// What the environment names of the terminal, before anything is asked of
// it: the variables as they are (null: unset).
struct TerminalEnvironment {
  const char* term = nullptr;            // TERM
  const char* mlterm = nullptr;          // MLTERM: mlterm names itself so, also where TERM says xterm
  const char* vteVersion = nullptr;      // VTE_VERSION: a VTE terminal
  const char* konsoleVersion = nullptr;  // KONSOLE_VERSION: Konsole
  const char* colorFgBg = nullptr;       // COLORFGBG: the text and background colours (urxvt)
  // The locale for characters: LC_ALL, else LC_CTYPE, else LANG (an empty value is unset).
  const char* lcAll = nullptr;
  const char* lcCtype = nullptr;
  const char* lang = nullptr;
};

// The process's environment as the start finds it.
TerminalEnvironment environmentNow();

// What the locale says of the terminal's characters: UTF-8 when its codeset
// is UTF-8 ("en_US.UTF-8", "C.utf8", or the bare "UTF-8"); nothing when it is
// C, POSIX or unnamed, for the terminal to tell; else another set ("de_DE",
// for which glibc's locales are Latin-1 ones).
enum class LocaleCodeset { Utf8, None, Other };

// What the environment tells of the terminal: the run's guesses where the
// terminal's own answers do not tell.
struct TerminalTraits {
  // TERM=dumb (an editor's shell buffer, a logging console): every escape
  // sequence shows as text.
  bool dumb = false;
  bool linuxConsole = false;  // TERM=linux: its own cursor-shape sequence, and no query but the cursor's
  bool st = false;            // st, which answers no identity query but takes a cursor colour
  bool blocksOnly = false;    // mlterm: its underline cursor is drawn black, unseen on black cells
  // Known to re-wrap its rows on a resize, by TERM (tmux, screen, kitty,
  // alacritty) or by the variables VTE terminals and Konsole set: the guess
  // where a resize alone does not tell.
  bool rewrapsRows = false;
  // Its re-wrap does not follow the lines as they were written: Konsole and
  // urxvt (rows that have scrolled) re-wrap their text but leave the cursor
  // where it was, cut at the new right edge; kitty moves its cursor off the
  // reply prompt's row; VTE and alacritty re-wrap the blank cells of rows
  // erased in a colour as text, each such row taking more rows. tmux and GNU
  // screen are followed (they move each line whole).
  bool rewrapNotFollowed = false;
  // The bytes that put the terminal's own cursor colour back after the run
  // set one; empty where the run must leave the colour alone.
  std::string cursorColourBack;
  LocaleCodeset codeset = LocaleCodeset::None;
};

TerminalTraits traitsFor(const TerminalEnvironment& environment);

// What the start may ask a terminal besides where its cursor is, by what it
// answered to the secondary device attributes (`answered`: anything at all;
// its terminal type Pp and version Pv; `st`: the environment names st): only
// what that terminal is known to take without showing it as text.
struct StartQueries {
  bool cursorShape = false;  // the cursor's shape (DECRQSS)
  bool modes = false;        // the cursor keys' and Alt's modes (DECRQM)
  bool utf8Probe = false;    // a character written, and how far the cursor moved
  bool cursorColour = false;  // the run may set a cursor colour of its own (OSC 12)
  bool askCursorColour = false;  // and it asks the terminal's own to give it back
  bool blockCursor = false;  // mlterm, whatever TERM says: its underline cursor is unseen on black
  bool reverseCursor = false;  // zutty: the typing position shown as a reversed cell
};
StartQueries queriesFor(bool answered, int type, int version, bool st);
