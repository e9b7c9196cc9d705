#include "console/console.h"

#include "broadcast/broadcast.h"
#include "console/line_editor.h"
#include "platform/key_decoder.h"
#include "platform/signals.h"
#include "platform/terminal.h"

#include <cerrno>
#include <deque>
#include <time.h>
#include <unistd.h>

namespace {

// How long a lone Esc waits for the rest of a sequence: long enough for a
// local or SSH terminal to send a sequence in one go, short enough not to be felt.
constexpr int kEscWaitMs = 40;
// The pause before the key wait of an ending, so that a key still held from
// the typing does not end it.
constexpr int kKeyWaitPauseMs = 300;

struct KeyboardState {
  bool fromTerminal = false;  // keys come from the terminal, else bytes of standard input
  int fd = -1;                // where they are read
  KeyDecoder decoder;         // terminal sequences to PC keys
  long long sequenceStart = 0;  // when the decoder's unfinished sequence began
  std::deque<Key> keys;       // keys typed ahead, in order
  std::string input;          // redirected input read ahead
  size_t next = 0;            // the next unread byte of `input`
  bool endOfInput = false;    // redirected input is exhausted
  bool afterCarriageReturn = false;  // the last byte taken was CR
};

KeyboardState gKeyboard;

long long nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void feed(KeyboardState& k, const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    bool wasIdle = decoderIdle(k.decoder);
    DecodeResult r = feedByte(k.decoder, static_cast<uint8_t>(bytes[i]));
    if (r.status == DecodeStatus::KeyReady) k.keys.push_back(r.key);
    if (wasIdle && !decoderIdle(k.decoder)) k.sequenceStart = nowMs();
  }
}

// Reads what the terminal has sent, waiting at most `timeoutMs` (-1: until
// something comes). An unfinished sequence ends after the Esc wait.
void pumpTerminal(KeyboardState& k, int timeoutMs) {
  if (!decoderIdle(k.decoder)) {
    long long left = k.sequenceStart + kEscWaitMs - nowMs();
    if (left <= 0) {
      DecodeResult r = decoderTimeout(k.decoder);
      if (r.status == DecodeStatus::KeyReady) k.keys.push_back(r.key);
      return;
    }
    if (timeoutMs < 0 || timeoutMs > left) timeoutMs = static_cast<int>(left);
  }
  if (!waitReadable(k.fd, timeoutMs)) {
    drainSignalWake();
    return;
  }
  char buf[512];
  ssize_t n = ::read(k.fd, buf, sizeof buf);
  if (n > 0) {
    feed(k, buf, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // The terminal is gone (hung up): end as the hangup would, instead of
    // waiting on a terminal that can never send a key.
    requestTermination(SIGHUP);
  }
}

// The next byte of redirected input, or -1 at its end (or, when `wait` is
// false, when none has arrived yet).
int nextInputByte(KeyboardState& k, bool wait) {
  while (k.next >= k.input.size()) {
    if (k.endOfInput) return -1;
    if (!wait && !waitReadable(k.fd, 0)) return -1;
    if (wait && !waitReadable(k.fd, -1)) {
      drainSignalWake();
      if (takeInterrupt()) return -2;
      checkTermination();
      continue;
    }
    char buf[4096];
    ssize_t n = ::read(k.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      k.endOfInput = true;
      return -1;
    }
    k.input.assign(buf, static_cast<size_t>(n));
    k.next = 0;
  }
  return static_cast<unsigned char>(k.input[k.next++]);
}

// Redirected input as keys: -1 at the end, 13 for a line end, else the byte.
int nextInputCharacter(KeyboardState& k, bool wait) {
  for (;;) {
    int b = nextInputByte(k, wait);
    if (b < 0) return b;
    int c = redirectedCharacter(b, k.afterCarriageReturn);
    if (c >= 0) return c;
  }
}

Key keyOfByte(int b) {
  if (b == 0) return scanKey(kUnknownScan);
  return characterKey(static_cast<uint8_t>(b));
}

// The next key for line entry, waiting as long as it takes. Ctrl-Break (SIGINT)
// comes as a Break key.
Key nextKey(KeyboardState& k) {
  flushStdout();
  if (!k.fromTerminal) {
    int b = takeInterrupt() ? -2 : nextInputCharacter(k, true);
    if (b == -2) return {KeyKind::Break, 0};
    if (b < 0) raiseFailure(failure::kInputPastEnd);
    return keyOfByte(b);
  }
  for (;;) {
    if (takeInterrupt()) return {KeyKind::Break, 0};
    checkTermination();
    if (!k.keys.empty()) {
      Key key = k.keys.front();
      k.keys.pop_front();
      return key;
    }
    pumpTerminal(k, -1);
  }
}

// A key is waiting now (without waiting for one).
bool keyWaiting(KeyboardState& k) {
  if (!k.fromTerminal) return k.next < k.input.size() || (!k.endOfInput && waitReadable(k.fd, 0));
  if (k.keys.empty()) pumpTerminal(k, 0);
  return !k.keys.empty();
}

// Where line entry draws: the start of the text and how much of it is shown.
struct LineView {
  int startRow = 1;      // row of the text's first cell (may scroll above row 1)
  int startColumn = 1;
  size_t shown = 0;      // cells that show text now
};

void cellOf(const LineView& v, size_t index, int& row, int& column) {
  const ScreenState& s = screen();
  size_t offset = static_cast<size_t>(v.startColumn - 1) + index;
  row = v.startRow + static_cast<int>(offset / static_cast<size_t>(s.width));
  column = static_cast<int>(offset % static_cast<size_t>(s.width)) + 1;
}

// Scrolls the text window until the cell of `index` is inside it.
void bringIntoWindow(LineView& v, size_t index) {
  int row = 0, column = 0;
  cellOf(v, index, row, column);
  while (row > screen().height - 1) {
    scrollTextWindow();
    --v.startRow;
    --row;
  }
}

void showText(LineView& v, const LineEdit& e, size_t from) {
  int row = 0, column = 0;
  for (size_t i = from; i < e.text.size(); ++i) {
    bringIntoWindow(v, i);
    cellOf(v, i, row, column);
    putCell(row, column, static_cast<uint8_t>(e.text[i]));
  }
  for (size_t i = std::max(from, e.text.size()); i < v.shown; ++i) {
    cellOf(v, i, row, column);
    putCell(row, column, ' ');
  }
  v.shown = e.text.size();
}

void placeCursor(LineView& v, const LineEdit& e) {
  int row = 0, column = 0;
  bringIntoWindow(v, e.position);
  cellOf(v, e.position, row, column);
  if (e.position == e.text.size() && !e.text.empty() && column == 1) putCell(row, column, ' ');
  showCursor(row, column, e.insertMode ? 2 : 1);
}

// The console's cursor after the text typed so far (where "*Break*" goes).
void cursorAfterText(const LineView& v, const LineEdit& e) {
  ScreenState& s = screen();
  if (e.text.empty()) {
    s.row = v.startRow;
    s.column = v.startColumn;
  } else {
    cellOf(v, e.text.size() - 1, s.row, s.column);
    ++s.column;
  }
  if (s.row < 1) s.row = 1;
}

}  // namespace

int redirectedCharacter(int byte, bool& afterCarriageReturn) {
  bool afterCr = afterCarriageReturn;
  afterCarriageReturn = byte == 13;
  if (byte != 10) return byte;
  return afterCr ? -1 : 13;
}

std::string pollTextOf(const Key& key) {
  if (key.kind == KeyKind::Character) return std::string(1, static_cast<char>(key.code));
  if (key.kind != KeyKind::NoCharacter) return "";  // Ctrl-Break and refused characters are dropped
  uint8_t c = key.code;
  bool inSet = (c >= 59 && c <= 68) || (c >= 84 && c <= 113) || (c >= 133 && c <= 140) ||  // function keys
               (c >= 16 && c <= 25) || (c >= 30 && c <= 38) || (c >= 44 && c <= 50) ||   // Alt-letters
               (c >= 120 && c <= 131) ||                                                // Alt-digit, -minus, -equals
               c == 71 || c == 72 || c == 73 || c == 75 || c == 77 || c == 79 || c == 80 || c == 81 ||
               c == 82 || c == 83 ||                                                    // cursor and edit keys
               c == 115 || c == 116 || c == 117 || c == 118 || c == 119 || c == 132 ||  // their Ctrl forms
               c == 15 || c == 114 || c == 3;                                           // Shift-Tab, Ctrl-PrtSc, Ctrl-2
  return inSet ? std::string(1, '\0') + static_cast<char>(c) : "";
}

void startKeyboard() {
  KeyboardState& k = gKeyboard;
  const TerminalState& t = terminal();
  k.fromTerminal = t.inputIsTerminal;
  k.fd = STDIN_FILENO;
  k.decoder.utf8 = t.utf8;
  if (k.fromTerminal && !t.earlyBytes.empty()) feed(k, t.earlyBytes.data(), t.earlyBytes.size());
}

std::string readLine() {
  KeyboardState& k = gKeyboard;
  ScreenState& s = screen();
  (void)takeInterrupt();  // a break only counts while a line is typed
  LineEdit e;
  LineView v;
  beginScreenAction();
  if (s.column == s.width + 1) lineEnd();
  v.startRow = s.row;
  v.startColumn = s.column;
  placeCursor(v, e);
  endScreenAction();

  for (;;) {
    Key key = nextKey(k);
    EditResult r;
    std::string group;
    // Characters typed faster than they are shown go in together.
    while (isTypedCharacter(key)) {
      group += static_cast<char>(key.code);
      if (group.size() == kMaxGroup || !keyWaiting(k)) break;
      key = nextKey(k);
    }
    beginScreenAction();
    showCursor(0, 0, 0);
    size_t changedFrom = std::string::npos;
    bool bell = false;
    if (!group.empty()) {
      r = typeCharacters(e, group);
      changedFrom = r.changedFrom;
      bell = r.bell;
    }
    if (!isTypedCharacter(key)) {
      r = applyKey(e, key);
      changedFrom = std::min(changedFrom, r.changedFrom);
      bell = bell || r.bell;
    } else {
      r = {};
    }
    if (r.breakRequested) {
      if (changedFrom != std::string::npos) showText(v, e, changedFrom);
      cursorAfterText(v, e);
      endScreenAction();
      throw BreakRequested{};
    }
    if (changedFrom != std::string::npos) showText(v, e, changedFrom);
    if (bell) ringBell();
    if (r.ended) {
      int row = 0, column = 0;
      bringIntoWindow(v, e.position);
      cellOf(v, e.position, row, column);
      s.row = row < 1 ? 1 : row;
      lineEnd();
      endScreenAction();
      return e.text;
    }
    placeCursor(v, e);
    endScreenAction();
  }
}

std::string pollKey() {
  KeyboardState& k = gKeyboard;
  (void)takeInterrupt();  // Ctrl-Break is dropped here
  if (!k.fromTerminal) {
    int b = nextInputCharacter(k, false);
    if (b == -1 && k.endOfInput) throw InputExhausted{};
    if (b < 0) return "";
    return std::string(1, static_cast<char>(b));
  }
  while (keyWaiting(k)) {
    Key key = k.keys.front();
    k.keys.pop_front();
    std::string text = pollTextOf(key);
    if (!text.empty()) return text;
  }
  return "";
}

void waitForKeyInput(int timeoutMs) {
  KeyboardState& k = gKeyboard;
  flushStdout();
  checkTermination();
  if (k.fromTerminal) {
    if (k.keys.empty()) pumpTerminal(k, timeoutMs);
  } else if (k.next >= k.input.size() && !k.endOfInput && !waitReadable(k.fd, timeoutMs)) {
    drainSignalWake();
  }
}

void discardTypedAhead() {
  KeyboardState& k = gKeyboard;
  k.keys.clear();
  k.decoder.pending.clear();
  k.decoder.utf8Left = 0;
  if (k.fromTerminal) discardTerminalInput();
}

void waitForAnyKey() {
  KeyboardState& k = gKeyboard;
  flushStdout();
  timespec pause{0, kKeyWaitPauseMs * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
  discardTypedAhead();
  for (;;) {
    checkTermination();
    (void)takeInterrupt();
    if (!k.keys.empty()) break;
    pumpTerminal(k, -1);
  }
  // The whole key is taken, so no byte of its sequence reaches the shell.
  while (!decoderIdle(k.decoder)) pumpTerminal(k, -1);
  k.keys.clear();
}
