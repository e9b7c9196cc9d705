// What the tool asks the terminal: its size, where its cursor is, and at the
// start its cursor shape, its cursor keys' mode and whether it speaks UTF-8.
// The answers come through the key decoder with the keys typed meanwhile.
#include "platform/terminal_parts.h"

#include "platform/clock.h"
#include "platform/signals.h"

#include <algorithm>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

bool terminalSize(int& columns, int& rows) {
  winsize ws{};
  if (terminal().screenFd < 0 || ioctl(terminal().screenFd, TIOCGWINSZ, &ws) != 0) return false;
  if (ws.ws_col == 0 || ws.ws_row == 0) return false;
  columns = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

namespace {

// What the start learns of the terminal besides the cursor's place.
struct StartAnswers {
  bool identified = false;  // the secondary device attributes came
  int type = 0;             // their terminal type (Pp) and version (Pv)
  int version = 0;
  int shape = -1;       // 0 to 6; -1: no valid shape report
  int cursorKeys = -1;  // the cursor keys' mode report's state; -1: none
  int altEscape = -1;   // the Alt mode (1036) report's state; -1: none
  std::string cursorColour;  // the cursor colour reported; "": none
};

void take(StartAnswers& start, const TerminalAnswer& a) {
  using Kind = TerminalAnswer::Kind;
  if (a.kind == Kind::Shape) start.shape = a.shape;
  if (a.kind == Kind::CursorKeys) start.cursorKeys = a.mode;
  if (a.kind == Kind::AltEscape) start.altEscape = a.mode;
  if (a.kind == Kind::CursorColour) start.cursorColour = a.colour;
  if (a.kind == Kind::Identity) {
    start.identified = true;
    start.type = a.type;
    start.version = a.version;
  }
}

// Sends `query` and reads until the terminal's position report, at most
// `timeoutMs`, every byte through the key decoder: the keys typed meanwhile
// wait in earlyKeys for line entry, the answers are the query's.
bool askTerminal(const std::string& query, int& row, int& column, StartAnswers& start, int timeoutMs) {
  TerminalState& t = terminal();
  KeyDecoder& d = t.decoder;
  d.answers.clear();
  ++d.awaitedReports;
  d.reportAskedAt = monotonicMs();
  sendToScreen(query);
  long long deadline = monotonicMs() + timeoutMs;
  for (;;) {
    for (const TerminalAnswer& a : d.answers) {
      take(start, a);
      if (a.kind != TerminalAnswer::Kind::Position) continue;
      row = a.row;
      column = a.column;
      d.answers.clear();
      return true;
    }
    d.answers.clear();
    long long now = monotonicMs(), left = deadline - now;
    // The keys typed meanwhile end at their gaps, as they do in line entry.
    long long due = decoderDeadline(d);
    long long wait = due >= 0 ? std::clamp(due - now, 0LL, left) : left;
    if (left <= 0 || !waitReadable(t.keyFd, static_cast<int>(wait))) {
      if (terminationRequested() || monotonicMs() >= deadline) break;
      drainSignalWake();
      decodeTimePassed(d, monotonicMs(), t.earlyKeys);
      continue;
    }
    char buf[256];
    ssize_t n = ::read(t.keyFd, buf, sizeof buf);
    if (n <= 0) break;
    decodeBytes(d, std::string_view(buf, static_cast<size_t>(n)), monotonicMs(), t.earlyKeys);
  }
  // If it comes at all, it comes later, and is no key.
  if (d.awaitedReports > 0) {
    --d.awaitedReports;
    ++d.lateReports;
  }
  return false;
}

std::string cursorTo(int row, int column) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H"; }

// A locale that names no codeset (C, POSIX, none) says nothing of the
// terminal, which tells itself: a two-byte UTF-8 character (e acute) moves
// its cursor one column when it speaks UTF-8, two when it takes each byte as
// a character. Autowrap is off, so nothing scrolls; the probe stands where
// the tool's output begins (or two columns from the edge), whose cells are
// blanked again at once, before the terminal has shown a frame.
void probeUtf8(TerminalState& t, int row, int column, int timeoutMs) {
  int columns = 0, rows = 0;
  if (!terminalSize(columns, rows) || columns < 3 || row < 1 || row > rows) return;
  int at = std::min(column, columns - 2);
  int answeredRow = 0, answeredColumn = 0;
  StartAnswers ignored;
  bool answered = askTerminal("\x1b[?7l" + cursorTo(row, at) + "\xc3\xa9\x1b[6n", answeredRow, answeredColumn, ignored,
                              timeoutMs);
  int moved = answered && answeredRow == row ? answeredColumn - at : 2;
  t.decoder.utf8 = moved == 1;
  // A slow link brings the answer later: it still decides then.
  if (!answered) awaitLateUtf8Answer(t.decoder, row, at);
  sendToScreen(cursorTo(row, at) + "\x1b[" + std::to_string(moved == 1 ? 1 : 2) + "X" + cursorTo(row, column));
}

// The keys typed before the start, once the start has asked whether the
// terminal speaks UTF-8: read in the light of the answer (a late one
// included), before any key typed since.
void takeTypedBefore(TerminalState& t) {
  takeKeysTypedBefore(t.decoder, t.typedBefore, t.earlyKeys, monotonicMs());
  t.typedBefore.clear();
}

}  // namespace

bool queryCursorPosition(int& row, int& column, int timeoutMs, bool askShape) {
  TerminalState& t = terminal();
  if (t.screenFd < 0 || t.keyFd < 0 || !t.haveModes) {
    if (askShape) takeTypedBefore(t);
    return false;
  }
  // Terminals answer in order, so the answers to the other queries, if any,
  // come before the position report, and a terminal that ignores a query
  // costs no wait. A query a terminal does not parse shows as text (PuTTY
  // prints the shape query's "$q q", zutty the mode query's "p", GNU screen
  // hands the shape query on to the terminal it runs in): the start first
  // asks what every terminal answers or ignores, which one it is, and sends
  // the others only to those known to take them. The Linux console, known
  // by its name, gets none.
  StartAnswers a;
  bool identify = askShape && !t.traits.linuxConsole;
  if (!askTerminal(identify ? "\x1b[>c\x1b[6n" : "\x1b[6n", row, column, a, timeoutMs)) {
    // Answers that take longer than the wait (a slow link) come later; the
    // probe, made of sequences every terminal parses, goes where the run
    // takes the cursor to be, the start of the bottom row, and its answer
    // decides when it comes.
    int columns = 0, rows = 0;
    if (askShape && t.probeUtf8 && terminalSize(columns, rows)) {
      t.probeUtf8 = false;
      probeUtf8(t, rows, 1, 0);
    }
    if (askShape) takeTypedBefore(t);
    return false;
  }
  if (!askShape) return true;
  StartQueries q = t.traits.linuxConsole ? StartQueries{false, false, true}
                                   : queriesFor(a.identified, a.type, a.version, t.traits.st);
  std::string more = std::string(q.cursorShape ? "\x1bP$q q\x1b\\" : "") + (q.modes ? "\x1b[?1$p\x1b[?1036$p" : "") +
                     (q.askCursorColour ? "\x1b]12;?\a" : "");
  if (!more.empty()) (void)askTerminal(more + "\x1b[6n", row, column, a, timeoutMs);
  if (q.askCursorColour) t.traits.cursorColourBack = a.cursorColour.empty() ? "" : "\x1b]12;" + a.cursorColour + "\a";
  if (!q.cursorColour) t.traits.cursorColourBack.clear();
  if (q.blockCursor) t.traits.blocksOnly = true;
  t.reverseCursor = q.reverseCursor;
  if (a.shape >= 0 || a.cursorKeys >= 0 || a.altEscape >= 0) noteStartAnswers(a.shape, a.cursorKeys, a.altEscape);
  if (!q.utf8Probe) t.probeUtf8 = false;  // the locale's word stands
  if (t.probeUtf8) {
    t.probeUtf8 = false;
    probeUtf8(t, row, column, timeoutMs);
  }
  if (askShape) takeTypedBefore(t);
  return true;
}

bool waitReadable(int fd, int timeoutMs) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
  int n = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeoutMs);
  if (n <= 0) return false;
  return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}
