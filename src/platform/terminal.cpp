// Escape sequences this tool sends to the terminal:
//   ESC [ 6 n          cursor position query (answer ESC [ row ; col R)
//   ESC [ row ; col H  cursor position
//   ESC [ t ; b r      scroll region (DECSTBM); ESC [ r resets it
//   ESC 7, ESC 8       save and restore the cursor around the region reset
//   ESC [ ? 7 h        autowrap on, for the run (its wraps join rows) and at the end
//   ESC [ ? 25 l / h   cursor hidden / shown
//   ESC [ n SP q       cursor shape (DECSCUSR): 2 block, 4 underline (mlterm:
//                      1 blinking block), 0 default
//   ESC [ ? n c        cursor shape on the Linux console: 2 underline,
//                      4 lower half, 0 default
//   ESC [ 0 ; ... m    colours (SGR 30-37, 90-97, 40-47, 5 blink)
//   ESC [ 2 K          blanks the row that a scroll brought in, or a row
//                      the next output goes to after a line that wrapped
//   ESC [ K            blanks the rest of a row that a wrap scrolled in
//   ESC ] 12 ; c BEL   cursor colour for the run; ESC ] 112 BEL back to the
//                      terminal's own (urxvt: ESC ] 12 ; n BEL, its text
//                      colour; not on the Linux console)
//   BEL                the bell
//   ESC [ ? 2004 h / l bracketed paste on for the run / off at every end
//   ESC [ ? 1 $ p      the cursor keys' mode asked at start (answer ESC [ ? 1 ; Ps $ y)
//   ESC [ ? 1 l / h    cursor keys in normal mode for the run / application mode
//                      given back when the start found it
//   ESC [ > c          the terminal's identity (secondary device attributes),
//                      asked first: it chooses the other queries
//   ESC [ ? 1036 $ p   Alt's mode asked at start (answer ESC [ ? 1036 ; Ps $ y)
//   ESC [ ? 1036 h / l Alt sends ESC for the run / reset again at every end
//   ESC \              ends a string a termination may have cut short
#include "platform/terminal_parts.h"

#include "platform/clock.h"
#include "platform/private_file.h"
#include "platform/signals.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// What goes before a restore that may follow a sequence cut short: the
// string terminator ends a cut string (the cursor colour's), and its ESC a
// cut control sequence; in the middle of text it is an escape sequence that
// does nothing. Not CAN, which zutty draws as a glyph.
constexpr const char* kStringEnd = "\x1b\\";

TerminalState gTerminal;
std::string gEmergency;  // what a handler writes when the run cannot restore (a crash, a stuck end)
// The same once the start's shape is known: a string of its own, so that a
// handler never sees one being changed.
std::string gEmergencyWithShape;
const std::string* gArmed = &gEmergency;

bool readableForAnswer(int fd) {
  int fl = fcntl(fd, F_GETFL);
  return fl >= 0 && (fl & O_ACCMODE) != O_WRONLY;
}

// Keys typed before raw mode came through the terminal's input settings of
// the shell: each Enter's CR became LF (ICRNL). Those already waiting are
// taken now, their LFs as the CRs they were typed as; what comes later is raw.
void takeKeysTypedBefore(TerminalState& t) {
  int waiting = 0;
  if (!(t.savedModes.c_iflag & ICRNL) || ioctl(t.keyFd, FIONREAD, &waiting) != 0 || waiting <= 0) return;
  std::string typed(static_cast<size_t>(waiting), '\0');
  int fl = fcntl(t.keyFd, F_GETFL);
  if (fl < 0 || fcntl(t.keyFd, F_SETFL, fl | O_NONBLOCK) != 0) return;
  ssize_t n = ::read(t.keyFd, typed.data(), typed.size());
  fcntl(t.keyFd, F_SETFL, fl);
  typed.resize(n > 0 ? static_cast<size_t>(n) : 0);
  std::replace(typed.begin(), typed.end(), '\n', '\r');
  // Whether their characters are UTF-8 is the start's question to tell.
  if (t.probeUtf8) t.typedBefore = typed;
  else decodeBytes(t.decoder, typed, monotonicMs(), t.earlyKeys);
}

// The modes the run sets on a terminal that it takes keys from: pastes
// bracketed, so that they are text; the cursor keys in normal mode, in which
// PuTTY's ESC O A to D are its Ctrl-arrows.
std::string runModes(const TerminalState& t) {
  return std::string(t.bracketedPaste ? "\x1b[?2004h" : "") + (t.decoder.normalCursorKeys ? "\x1b[?1l" : "") +
         (t.altSendsEscape ? "\x1b[?1036h" : "");
}

void enterRawMode(TerminalState& t) {
  if (tcgetattr(t.keyFd, &t.savedModes) != 0) return;
  t.haveModes = true;
  termios raw = t.savedModes;
  // Ctrl-C, Ctrl-S, Ctrl-Q, Ctrl-V, Ctrl-Z, Ctrl-\ and Enter must arrive as
  // bytes: the terminal's own signal, flow and line keys are all off. When
  // the keys come from redirected input, the terminal is only shown and asked
  // where its cursor is: its Ctrl-C, Ctrl-Z and Ctrl-\ stay signals, which
  // must not drop what is on its way to the screen.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | INPCK);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  if (t.inputIsTerminal) raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  else raw.c_lflag |= NOFLSH;
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  t.rawModes = raw;
  // TCSANOW, not TCSAFLUSH: keys typed before the start are kept.
  tcsetattr(t.keyFd, TCSANOW, &raw);
  if (t.inputIsTerminal) takeKeysTypedBefore(t);
}

void armEmergencyRestore(const TerminalState& t) {
  setEmergencyRestore(gArmed->data(), gArmed->size(), t.screenFd, t.keyFd, t.haveModes ? &t.savedModes : nullptr);
}


// A stop that comes while a paste arrives waits for the paste's end (or its
// going silent): the rest would run in the shell. What is read is the run's,
// kept for line entry after the continue.
void readRestOfPaste(TerminalState& t) {
  KeyDecoder& d = t.decoder;
  // From the background a read would stop the run itself.
  while (decoderPasting(d) && t.keyFd >= 0 && inForeground(t) && !terminationRequested()) {
    long long due = decoderDeadline(d);
    int wait = static_cast<int>(std::max(0LL, due - monotonicMs()));
    if (!waitReadable(t.keyFd, wait)) {
      drainSignalWake();
      decodeTimePassed(d, monotonicMs(), t.earlyKeys);
      continue;
    }
    char buf[256];
    ssize_t n = ::read(t.keyFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    decodeBytes(d, std::string_view(buf, static_cast<size_t>(n)), monotonicMs(), t.earlyKeys);
  }
}

// Before a stop: the shell gets the terminal as it was at the start. Not
// from the background, where the terminal is the shell's own.
void giveTerminalBack(TerminalState& t) {
  if (!t.haveModes || t.restored || !inForeground(t)) return;
  flushStdout();
  sendHeldToScreen(t);
  disarmEmergencyRestore();
  if (t.screenFd >= 0) {
    std::string s = t.cellBack + restoreSequence(0, 0);
    writeAll(t.screenFd, s.data(), s.size());
  }
  setCellBack("");
  tcsetattr(t.keyFd, TCSANOW, &t.savedModes);
}

// From the background the set fails and the terminal's SIGTTOU stops the
// run again until it is brought to the foreground.
void takeTerminalAgain(TerminalState& t) {
  if (!t.haveModes || t.restored) return;
  tcsetattr(t.keyFd, TCSANOW, &t.rawModes);
  std::string modes = runModes(t);
  if (t.screenFd >= 0) writeAll(t.screenFd, modes.data(), modes.size());
  rearmEmergencyRestore();
  t.screenReset = true;
  raiseResize();
}

}  // namespace

bool inForeground(const TerminalState& t) { return tcgetpgrp(t.keyFd) == getpgrp(); }

void noteStartAnswers(int shape, int cursorKeys, int altEscape) {
  TerminalState& t = gTerminal;
  t.startShape = shape;
  t.startApplicationCursorKeys = cursorKeys == 1 || cursorKeys == 3;
  // xterm and mlterm send Alt-a as "a" with its eighth bit set (a typed
  // "á" in UTF-8) unless told to send ESC "a", the Alt-key it is; only a
  // terminal with keys of its own (2: reset, not 4: fixed) is told.
  t.altSendsEscape = t.inputIsTerminal && altEscape == 2;
  gEmergencyWithShape = kStringEnd + restoreSequence(0, 0);
  gArmed = &gEmergencyWithShape;
  armEmergencyRestore(t);
  if (t.altSendsEscape) sendToScreen("\x1b[?1036h");
}

TerminalState& terminal() { return gTerminal; }

bool terminalSpeaksUtf8() { return gTerminal.decoder.utf8; }

TerminalView terminalView() {
  const TerminalState& t = gTerminal;
  TerminalView v;
  v.inputIsTerminal = t.inputIsTerminal;
  v.outputIsTerminal = t.outputIsTerminal;
  v.dumbTerminalKeys = t.dumbTerminalKeys;
  v.dumbTerminalOutput = t.dumbTerminalOutput;
  v.hasScreen = t.screenFd >= 0;
  v.linuxConsole = t.traits.linuxConsole;
  v.blocksOnly = t.traits.blocksOnly;
  v.reverseCursor = t.reverseCursor;
  v.rewrapsRows = t.traits.rewrapsRows;
  v.rewrapNotFollowed = t.traits.rewrapNotFollowed;
  v.cursorColoured = !t.traits.cursorColourBack.empty();
  return v;
}

bool standardErrorOnScreen() { return gTerminal.outputIsTerminal && standardErrorIsTerminalOf(gTerminal.screenFd); }

bool cellBackKept() { return !gTerminal.cellBack.empty(); }

void decodeTerminalBytes(std::string_view bytes, std::vector<Key>& keys) {
  decodeBytes(gTerminal.decoder, bytes, monotonicMs(), keys);
}

void decodeTerminalTimePassed(std::vector<Key>& keys) { decodeTimePassed(gTerminal.decoder, monotonicMs(), keys); }

long long terminalKeyDeadline() { return decoderDeadline(gTerminal.decoder); }

bool terminalKeysIdle() { return decoderIdle(gTerminal.decoder); }

bool terminalPasting() { return decoderPasting(gTerminal.decoder); }

void resetTerminalKeys() { resetDecoder(gTerminal.decoder); }

bool takeEarlyKeys(std::vector<Key>& keys) {
  std::vector<Key>& early = gTerminal.earlyKeys;
  if (early.empty()) return false;
  keys.insert(keys.end(), early.begin(), early.end());
  early.clear();
  return true;
}

void startKeysOnStandardInput(bool fromTerminal, bool utf8) {
  TerminalState& t = gTerminal;
  t.inputIsTerminal = fromTerminal;
  t.keyFd = fromTerminal ? STDIN_FILENO : -1;
  t.decoder = KeyDecoder{};
  t.decoder.utf8 = utf8;
  t.earlyKeys.clear();
}

void useTerminalForScreen(int fd) {
  gTerminal.screenFd = fd;
  gTerminal.haveModes = fd >= 0;
}

void openClosedStandardHandles() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open, so the lowest free descriptor is this one.
    int got = ::open("/dev/null", O_RDWR);
    if (got >= 0 && got != fd) {
      dup2(got, fd);
      ::close(got);
    }
  }
}

void startTerminal() {
  TerminalState& t = gTerminal;
  t.traits = traitsFor(environmentNow());
  const TerminalTraits& traits = t.traits;
  // A dumb terminal (an editor's shell buffer, a logging console) shows
  // every escape sequence as text: it gets plain text as redirected output
  // does, and its keys come in lines, as redirected input, from its own line
  // editing. Its modes are left alone and nothing is asked of it.
  bool dumb = traits.dumb;
  t.inputIsTerminal = !dumb && isatty(STDIN_FILENO) == 1;
  t.dumbTerminalKeys = dumb && isatty(STDIN_FILENO) == 1;
  t.outputIsTerminal = !dumb && isatty(STDOUT_FILENO) == 1;
  t.dumbTerminalOutput = dumb && isatty(STDOUT_FILENO) == 1;

  // Until the terminal tells (a locale without a codeset), its bytes are
  // taken as the locale has them: keys typed ahead as before.
  t.decoder.utf8 = traits.codeset == LocaleCodeset::Utf8;
  t.probeUtf8 = traits.codeset == LocaleCodeset::None;

  if (t.outputIsTerminal) t.screenFd = STDOUT_FILENO;
  if (t.inputIsTerminal) {
    t.keyFd = STDIN_FILENO;
  }
  if (!dumb && (!t.inputIsTerminal || !t.outputIsTerminal)) {
    // The screen (and the answer to the cursor query) is the controlling
    // terminal when a standard handle is redirected.
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      t.ownedFd = fd;
      if (t.screenFd < 0) t.screenFd = fd;
      if (t.keyFd < 0) t.keyFd = fd;
    } else if (t.outputIsTerminal && readableForAnswer(STDOUT_FILENO)) {
      t.keyFd = STDOUT_FILENO;
    }
  }
  if (t.keyFd >= 0 && t.screenFd >= 0) enterRawMode(t);
  if (t.screenFd < 0) t.keyFd = t.inputIsTerminal ? STDIN_FILENO : -1;
  t.bracketedPaste = t.haveModes && t.inputIsTerminal;
  t.decoder.normalCursorKeys = t.bracketedPaste;
  sendToScreen(runModes(t));
  gEmergency = kStringEnd + restoreSequence(0, 0);
  armEmergencyRestore(t);
}

void setCellBack(const std::string& bytes) {
  gTerminal.cellBack = bytes;
  std::string prefixed = bytes.empty() ? "" : kStringEnd + bytes;
  setEmergencyPrefix(prefixed.data(), prefixed.size());
}

void stopTakingPastes() {
  TerminalState& t = gTerminal;
  if (!t.bracketedPaste) return;
  t.bracketedPaste = false;
  sendToScreen("\x1b[?2004l");
}

void discardTerminalInput() {
  if (gTerminal.keyFd >= 0 && gTerminal.haveModes) tcflush(gTerminal.keyFd, TCIFLUSH);
  gTerminal.earlyKeys.clear();
}

std::string restoreSequence(int row, int column, bool eraseRow) {
  std::string s;
  if (row > 0 && column > 0) s += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  // The region reset homes the cursor on most terminals: save it around.
  s += "\x1b" "7" "\x1b[r" "\x1b" "8";
  s += "\x1b[0m";  // the shell after us writes in its own colours
  // An erase fills with the current background: the tool's black would stay
  // under the shell's text on a light terminal.
  if (eraseRow) s += "\x1b[2K";
  s += "\x1b[?7h";
  if (gTerminal.traits.linuxConsole) s += "\x1b[?0c";
  else s += "\x1b[" + std::to_string(gTerminal.startShape < 0 ? 0 : gTerminal.startShape) + " q";
  if (gTerminal.bracketedPaste) s += "\x1b[?2004l";
  if (gTerminal.startApplicationCursorKeys) s += "\x1b[?1h";
  if (gTerminal.altSendsEscape) s += "\x1b[?1036l";
  s += gTerminal.traits.cursorColourBack;
  s += "\x1b[?25h";
  return s;
}

void restoreTerminal(int row, int column, bool eraseRow) {
  TerminalState& t = gTerminal;
  if (t.restored) return;
  flushStdout();
  sendHeldToScreen(t);
  t.restored = true;
  if (t.screenFd >= 0) {
    std::string s = t.cellBack + restoreSequence(row, column, eraseRow);
    if (terminationRequested()) {
      // The screen may not be read at all. When it takes no more output now,
      // what waits for it is dropped so that the restore gets through; the
      // screen then shows less than the console, perhaps part of a line, so
      // the shell after us gets a row of its own.
      pollfd room{t.screenFd, POLLOUT, 0};
      bool stuck = t.screenBehind || ::poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0;
      if (stuck) {
        tcflush(t.screenFd, TCOFLUSH);
        s += "\r\n";
      }
      s.insert(0, kStringEnd);
    }
    writeAll(t.screenFd, s.data(), s.size());
  }
  if (t.haveModes) tcsetattr(t.keyFd, TCSANOW, &t.savedModes);  // never wait on output that cannot drain
  disarmEmergencyRestore();
  setCellBack("");
  if (t.ownedFd >= 0) ::close(t.ownedFd);
  t.ownedFd = -1;
}

void followJobControl() {
  TerminalState& t = gTerminal;
  bool takeAgain = takeContinued();
  if (int sig = takeStopRequest()) {
    readRestOfPaste(t);
    giveTerminalBack(t);
    stopProcess(sig);
    (void)takeContinued();
    // Also when the stop did not happen (an orphaned process group):
    // the run goes on in raw mode either way.
    takeAgain = true;
  }
  if (takeAgain) takeTerminalAgain(t);
}

bool takeScreenReset() {
  bool was = gTerminal.screenReset;
  gTerminal.screenReset = false;
  return was;
}

