// The bytes the tool sends: to the screen, in whole writes; to redirected
// standard output, buffered; and what is lost when nobody takes them.
#include "platform/terminal_parts.h"

#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/trace.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

void noteLostOutput(int fd, int err) {
  if (fd == STDOUT_FILENO && terminal().stdoutError == 0) terminal().stdoutError = err;
}

// What went out to `fd`, for the trace: the screen's bytes, and those of
// standard output and error where they reach a terminal (a dumb one's text).
void traceOutput(int fd, const char* p, size_t n) {
  if (fd == terminal().screenFd) traceBytes("out", {p, n}, monotonicMs());
  else if (fd == STDOUT_FILENO && isatty(fd) == 1) traceBytes("out stdout", {p, n}, monotonicMs());
  else if (fd == STDERR_FILENO && isatty(fd) == 1) traceBytes("out stderr", {p, n}, monotonicMs());
}

}  // namespace

void writeAll(int fd, const char* p, size_t n) {
  if (fd == STDOUT_FILENO && terminal().stdoutError != 0) return;
  while (n > 0) {
    if (terminationRequested()) {
      size_t sent = writeWithoutWaiting(fd, p, n);
      if (tracing()) traceOutput(fd, p, sent);
      if (sent < n && fd == terminal().screenFd) terminal().screenBehind = true;
      return;
    }
    ssize_t w = ::write(fd, p, n);
    if (w > 0 && tracing()) traceOutput(fd, p, static_cast<size_t>(w));
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      // From the background, with the terminal's TOSTOP set, every write
      // brings SIGTTOU: stop here until brought back, instead of trying again.
      if (!inForeground(terminal())) followJobControl();
    } else if (w < 0 && errno == EAGAIN) {
      // A descriptor left non-blocking by whoever started the tool: wait for room.
      pollfd room{fd, POLLOUT, 0};
      ::poll(&room, 1, -1);
    } else {
      noteLostOutput(fd, w < 0 ? errno : EIO);
      return;
    }
  }
}

void sendHeldToScreen(TerminalState& t) {
  if (t.screenFd >= 0 && !t.screenHeld.empty()) writeAll(t.screenFd, t.screenHeld.data(), t.screenHeld.size());
  t.screenHeld.clear();
}

void sendToScreen(const std::string& bytes) {
  TerminalState& t = terminal();
  if (t.screenFd < 0 || bytes.empty()) return;
  if (t.screenHeld.empty()) {
    writeAll(t.screenFd, bytes.data(), bytes.size());
    return;
  }
  t.screenHeld += bytes;
  sendHeldToScreen(t);
}

void sendToScreenWithNext(const std::string& bytes) {
  if (terminal().screenFd >= 0) terminal().screenHeld += bytes;
}

void appendToStdout(const char* bytes, size_t length) {
  if (terminal().stdoutError != 0) return;
  std::string& b = terminal().stdoutBuffer;
  b.append(bytes, length);
  if (b.size() >= 64 * 1024) flushStdout();
}

void flushStdout() {
  std::string& b = terminal().stdoutBuffer;
  if (!b.empty()) writeAll(STDOUT_FILENO, b.data(), b.size());
  b.clear();
}

void reportLostOutput() {
  TerminalState& t = terminal();
  if (t.stdoutError == 0) return;
  std::string s = std::string("rezarezop: standard output: ") + std::strerror(t.stdoutError) + "\n";
  t.stdoutError = 0;
  writeAll(STDERR_FILENO, s.data(), s.size());
}
