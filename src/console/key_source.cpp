#include "console/key_source.h"

#include "console/console.h"
#include "console/screen_cells.h"
#include "platform/clock.h"
#include "platform/glyphs.h"
#include "platform/pc_keys.h"
#include "platform/run_failure.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/trace.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// The pause before the key wait of an ending, so that a key still held from
// the typing does not end it.
constexpr int kKeyWaitPauseMs = 300;

struct KeyboardState {
  bool fromTerminal = false;  // keys come from the terminal, else bytes of standard input
  int fd = -1;                // where they are read
  std::deque<Key> keys;       // keys typed ahead, in order
  bool seekable = false;      // redirected input is a file: read ahead, give back the rest
  std::string input;          // redirected input read ahead
  size_t next = 0;            // the next unread byte of `input`
  bool endOfInput = false;    // redirected input is exhausted
  bool afterCarriageReturn = false;  // the last byte taken was CR
  bool dumbLines = false;     // lines typed on a dumb terminal: no escape sequence is a key
  bool utf8Lines = false;     // lines typed on a dumb UTF-8 terminal: characters come as UTF-8
  bool inputPaste = false;    // redirected input is inside a bracketed paste
  uint8_t inputPasteNumber = 0;  // the number of the paste begun last in redirected input
  bool lineEnded = true;      // the last byte taken of redirected input ended a line
};

// Redirected input may hold pastes as a terminal brackets them: a kept
// message writes each empty line within it so, since typed it would end the
// message there.
constexpr std::string_view kPasteStartRest = "[200~";
constexpr std::string_view kPasteEndRest = "[201~";

KeyboardState gKeyboard;

// How many bytes one read takes: line entry reads what has come; outside it
// a read takes one byte, so that no more than a key's bytes are taken and
// what was typed after it stays in the terminal for the shell.
constexpr size_t kLineEntryRead = 512;
constexpr size_t kKeyByKey = 1;

void queue(KeyboardState& k, const std::vector<Key>& keys) { k.keys.insert(k.keys.end(), keys.begin(), keys.end()); }

void feed(KeyboardState& k, const char* bytes, size_t n) {
  std::vector<Key> keys;
  decodeTerminalBytes(std::string_view(bytes, n), keys);
  queue(k, keys);
}

// Keys typed while the console asked where the cursor is (at the start, and
// after a screen change): true when there were any.
bool queueEarlyKeys(KeyboardState& k) {
  std::vector<Key> early;
  if (!takeEarlyKeys(early)) return false;
  queue(k, early);
  return true;
}

// Reads what the terminal has sent, at most `most` bytes, waiting at most
// `timeoutMs` (-1: until something comes). An unfinished sequence ends only
// when a look found nothing come by its deadline: bytes that wait when the
// tool looks again after being busy came in time.
void pumpTerminal(KeyboardState& k, int timeoutMs, size_t most = kLineEntryRead) {
  if (queueEarlyKeys(k)) return;
  long long deadline = terminalKeyDeadline();
  if (deadline >= 0) {
    long long left = std::max(0LL, deadline - monotonicMs());
    if (timeoutMs < 0 || timeoutMs > left) timeoutMs = static_cast<int>(left);
  }
  if (!waitReadable(k.fd, timeoutMs)) {
    drainSignalWake();
    std::vector<Key> keys;
    decodeTerminalTimePassed(keys);
    queue(k, keys);
    return;
  }
  char buf[kLineEntryRead];
  ssize_t n = ::read(k.fd, buf, std::min(most, sizeof buf));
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
    // What the tool does not take stays for the next reader of the input
    // (`(rezarezop; cat) <file`): a pipe gives nothing back, so it is read a
    // byte at a time (a message is a few KiB at most); a file is read ahead
    // and its offset put back at the end.
    char buf[4096];
    ssize_t n = ::read(k.fd, buf, k.seekable ? sizeof buf : 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      k.endOfInput = true;
      return -1;
    }
    if (tracing() && k.dumbLines) traceBytes("in", {buf, static_cast<size_t>(n)}, monotonicMs());
    k.input.assign(buf, static_cast<size_t>(n));
    k.next = 0;
  }
  int b = static_cast<unsigned char>(k.input[k.next++]);
  k.lineEnded = b == control::kEnter || b == control::kCtrlJ;
  return b;
}

// The byte just taken is left for the next take (it is still in `input`).
void putBack(KeyboardState& k) { --k.next; }

// A dumb terminal shows its cursor and function keys as the sequences they
// send, and so does its line: those are no keys there. After the ESC just
// taken, the rest of its sequence is dropped (ESC [ up to the final byte,
// ESC O and its letter, ESC and a character: Alt with it). A byte that
// cannot continue the sequence (a line end) is kept. A negative result is
// the input's end or a break, met inside the sequence.
int skipSequence(KeyboardState& k, bool wait) {
  int b = nextInputByte(k, wait);
  if (b < 0) return b;
  bool csi = b == '[', ss3 = b == 'O';
  if (b < 0x20 || b > 0x7E) {
    putBack(k);
    return 0;
  }
  if (!csi && !ss3) return 0;
  for (;;) {
    b = nextInputByte(k, wait);
    if (b < 0) return b;
    if (b >= 0x40 && b <= 0x7E) return 0;
    if (b < 0x20 || b > 0x3F || ss3) {
      putBack(k);
      return 0;
    }
  }
}

// Reads more of redirected input onto what is held; false at its end.
bool readMoreInput(KeyboardState& k) {
  if (k.endOfInput) return false;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(k.fd, buf, k.seekable ? sizeof buf : 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      k.endOfInput = true;
      return false;
    }
    if (tracing() && k.dumbLines) traceBytes("in", {buf, static_cast<size_t>(n)}, monotonicMs());
    k.input.append(buf, static_cast<size_t>(n));
    return true;
  }
}

// After an ESC of redirected input: takes `rest` when the input goes on with
// it. Bytes are read only as far as they match, and stay for the keys when
// they do not.
bool takeInputMarker(KeyboardState& k, std::string_view rest) {
  for (size_t i = 0; i < rest.size(); ++i) {
    if (k.next + i >= k.input.size() && !readMoreInput(k)) return false;
    if (k.input[k.next + i] != rest[i]) return false;
  }
  k.next += rest.size();
  return true;
}

// A character typed as UTF-8 on a dumb terminal, from its lead byte: its
// code page 437 code, or -1 where it is refused, as a terminal's keys are; a
// byte that cuts it short stays for the next take. A negative `end` when the
// input ended in it.
int utf8Character(KeyboardState& k, int lead, bool wait, int& end) {
  Utf8Reader r;
  if (!beginUtf8(r, static_cast<uint8_t>(lead))) return -1;
  while (r.left > 0) {
    int b = nextInputByte(k, wait);
    if (b < 0) {
      end = b;
      return -1;
    }
    if (!continueUtf8(r, static_cast<uint8_t>(b))) {
      putBack(k);
      return -1;
    }
  }
  return typedCode(r);
}

// Redirected input as keys: -1 at the end, 13 for a line end, else the byte
// (or, typed on a dumb UTF-8 terminal, the character's code page 437 code).
int nextInputCharacter(KeyboardState& k, bool wait) {
  for (;;) {
    int b = nextInputByte(k, wait);
    if (b < 0) return b;
    if (k.dumbLines && b == control::kEsc) {
      if (int end = skipSequence(k, wait); end < 0) return end;
      continue;
    }
    if (k.utf8Lines && b >= 0x80) {
      k.afterCarriageReturn = false;
      int end = 0;
      int code = utf8Character(k, b, wait, end);
      if (end < 0) return end;
      if (code >= 0) return code;
      continue;  // refused, as a terminal's character without a code is
    }
    int c = redirectedCharacter(b, k.afterCarriageReturn);
    if (c >= 0) return c;
  }
}

Key keyOfByte(int b) {
  if (b == 0) return scanKey(kUnknownScan);
  return characterKey(static_cast<uint8_t>(b));
}

bool keyWaitingIn(KeyboardState& k, size_t most) {
  if (!k.fromTerminal) return k.next < k.input.size() || (!k.endOfInput && waitReadable(k.fd, 0));
  if (k.keys.empty()) pumpTerminal(k, 0, most);
  return !k.keys.empty();
}

}  // namespace

Key nextKey() {
  KeyboardState& k = gKeyboard;
  flushStdout();
  if (!k.fromTerminal) {
    for (;;) {
      int b = takeInterrupt() ? -2 : nextInputCharacter(k, true);
      if (b == -2) return {KeyKind::Break, 0};
      if (b < 0) raiseFailure(failure::kInputPastEnd, FailurePoint{1});
      if (b == control::kEsc && takeInputMarker(k, k.inputPaste ? kPasteEndRest : kPasteStartRest)) {
        k.inputPaste = !k.inputPaste;
        if (k.inputPaste && ++k.inputPasteNumber == 0) k.inputPasteNumber = 1;
        continue;
      }
      Key key = keyOfByte(b);
      if (!k.inputPaste) return key;
      // A paste brings text and line ends only, as a terminal's does.
      if (b != control::kEnter && b != control::kTab && b < 32) continue;
      key.paste = k.inputPasteNumber;
      return key;
    }
  }
  for (;;) {
    if (takeInterrupt()) return {KeyKind::Break, 0};
    checkTermination();
    if (!k.keys.empty()) {
      Key key = k.keys.front();
      k.keys.pop_front();
      return key;
    }
    // A key that does nothing, so that line entry shows the line again at once.
    if (screenChangeWaiting()) return scanKey(kUnknownScan);
    pumpTerminal(k, -1);
  }
}

bool keyWaiting() { return keyWaitingIn(gKeyboard, kLineEntryRead); }

bool keysAreTyped() { return gKeyboard.fromTerminal; }

bool takeWaitingKey(Key& key) {
  KeyboardState& k = gKeyboard;
  if (!k.fromTerminal) {
    int b = nextInputCharacter(k, false);
    if (b == -1 && k.endOfInput) throw InputExhausted{};
    if (b < 0) return false;
    key = characterKey(static_cast<uint8_t>(b));
    return true;
  }
  if (!keyWaitingIn(k, kKeyByKey)) return false;
  key = k.keys.front();
  k.keys.pop_front();
  return true;
}

uint8_t dropRestOfPaste() {
  KeyboardState& k = gKeyboard;
  if (!k.fromTerminal) return 0;
  uint8_t dropped = 0;
  for (;;) {
    std::erase_if(k.keys, [&](const Key& key) {
      if (key.paste != 0) dropped = key.paste;
      return key.paste != 0;
    });
    // The terminal wrote the paste at once: its rest is on its way.
    if (!terminalPasting() || terminationRequested()) return dropped;
    pumpTerminal(k, -1, kKeyByKey);
  }
}

int redirectedCharacter(int byte, bool& afterCarriageReturn) {
  bool afterCr = afterCarriageReturn;
  afterCarriageReturn = byte == control::kEnter;
  // Backspace, as a terminal sends it: keys captured from one replay as typed.
  if (byte == control::kDelete) return control::kBackspace;
  if (byte != control::kCtrlJ) return byte;  // LF
  return afterCr ? -1 : control::kEnter;
}

void startKeyboard() {
  KeyboardState& k = gKeyboard;
  k = KeyboardState{};
  const TerminalView t = terminalView();
  k.fromTerminal = t.inputIsTerminal;
  k.dumbLines = t.dumbTerminalKeys;
  k.utf8Lines = t.dumbTerminalKeys && terminalSpeaksUtf8();
  k.fd = STDIN_FILENO;
  if (k.fromTerminal) queueEarlyKeys(k);
  struct stat st {};
  k.seekable = !k.fromTerminal && fstat(k.fd, &st) == 0 && S_ISREG(st.st_mode) && lseek(k.fd, 0, SEEK_CUR) >= 0;
}

void dropRestOfTypedLine() {
  KeyboardState& k = gKeyboard;
  // The terminal's line editing hands the line over whole: its rest is there.
  while (k.dumbLines && !k.lineEnded && nextInputByte(k, false) >= 0) {
  }
}

void giveBackUnreadInput() {
  KeyboardState& k = gKeyboard;
  size_t unread = k.input.size() - k.next;
  if (k.seekable && unread > 0) (void)lseek(k.fd, -static_cast<off_t>(unread), SEEK_CUR);
  k.input.clear();
  k.next = 0;
}

void waitForKeyInput(int timeoutMs) {
  KeyboardState& k = gKeyboard;
  flushStdout();
  checkTermination();
  if (k.fromTerminal) {
    if (k.keys.empty()) pumpTerminal(k, timeoutMs, kKeyByKey);
  } else if (k.next >= k.input.size() && !k.endOfInput && !waitReadable(k.fd, timeoutMs)) {
    drainSignalWake();
  }
  // The reply prompt knows the screen again before it writes.
  if (screenChangeWaiting()) {
    beginScreenAction();
    endScreenAction();
  }
}

void discardTypedAhead() {
  KeyboardState& k = gKeyboard;
  k.keys.clear();
  resetTerminalKeys();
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
    pumpTerminal(k, -1, kKeyByKey);
  }
  // The whole key is taken, so no byte of its sequence reaches the shell.
  while (!terminalKeysIdle()) pumpTerminal(k, -1, kKeyByKey);
  k.keys.clear();
}
