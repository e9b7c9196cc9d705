// The bytes the tool sends: to the screen, in whole writes, progress lines at
// most once a frame; to redirected standard output, buffered; and what is
// lost when nobody takes them.
#include "platform/terminal_parts.h"

#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/trace.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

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

namespace {

using Clock = std::chrono::steady_clock;
// A terminal shows at most about 60 frames a second: more writes only make it
// and the system work again for each, without showing more.
constexpr auto kFrame = std::chrono::milliseconds(16);
// A frame may carry many players' lines: on a fast file system 8 KiB of them
// take 2 ms, and an early write for each such share would be several writes a
// frame again. Only a terminal that falls several frames behind makes the run
// wait for it, as every write did before.
constexpr size_t kFrameBytes = 256 * 1024;

// Screen bytes that wait for their frame, shared with the frame writer: a
// thread that writes them once their frame is due while the run does not
// come by, held up by a file, a lock or a disk, so that no line is kept
// unseen longer than a frame. Only the run adds bytes. The writer's writes
// never block, so the run never waits long for it: what the terminal does
// not take goes out with the next frame.
struct FrameQueue {
  std::mutex lock;
  std::condition_variable changed;
  std::string waiting;
  Clock::time_point lastWrite{};  // the last write to the screen
  bool busy = false;              // the writer or the run has bytes out of `waiting` in a write
  bool writerTried = false;
  bool leftToRun = false;         // the writer leaves its frames to the run (below)
  int writerFd = -1;              // the screen, opened again without waiting for room; -1: no writer
};

// Never destroyed: the writer may still run while the process exits.
FrameQueue& frames() {
  static FrameQueue* queue = new FrameQueue;
  return *queue;
}

// Writes the bytes that wait, and `more` after them, from the run, as one
// write, once no write of the writer's is under way.
void writeFromRun(FrameQueue& q, std::unique_lock<std::mutex>& held, int fd, const std::string& more = {}) {
  q.changed.wait(held, [&] { return !q.busy; });
  if (q.waiting.empty() && more.empty()) return;
  std::string out = std::exchange(q.waiting, std::string());
  out += more;
  q.busy = true;
  q.lastWrite = Clock::now();
  held.unlock();
  if (fd >= 0) writeAll(fd, out.data(), out.size());
  held.lock();
  q.busy = false;
  q.changed.notify_all();
}

// Writes what the terminal takes at once, in one write (a terminal that takes
// part of it has no more room); false when the descriptor failed (the run's
// own write then meets the failure).
bool writeWhatFits(int fd, const std::string& bytes, size_t& done) {
  for (;;) {
    ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w >= 0) done = static_cast<size_t>(w);
    if (w >= 0 || errno == EAGAIN) return true;
    if (errno != EINTR) return false;
  }
}

// From the background with TOSTOP set a write must stop the run, which only
// the run's own write does (the writer has every signal blocked); after a
// termination request the run decides what still goes out.
bool writerMayWrite(int fd) {
  if (terminationRequested() != 0) return false;
  pid_t foreground = tcgetpgrp(fd);  // a terminal that is not the controlling one has none
  if (foreground < 0 || foreground == getpgrp()) return true;
  termios modes{};
  return tcgetattr(fd, &modes) == 0 && (modes.c_lflag & TOSTOP) == 0;
}

void runFrameWriter(FrameQueue& q) {
  std::unique_lock<std::mutex> held(q.lock);
  for (;;) {
    if (q.waiting.empty() || q.writerFd < 0) {
      q.changed.wait(held);
      continue;
    }
    Clock::time_point due = q.lastWrite + kFrame;
    if (Clock::now() < due) {
      q.changed.wait_until(held, due);
      continue;
    }
    q.leftToRun = !writerMayWrite(q.writerFd);
    if (q.leftToRun) {
      q.changed.wait_for(held, kFrame);  // it looks again a frame later
      continue;
    }
    if (q.busy) {
      q.changed.wait(held);
      continue;
    }
    std::string out = std::exchange(q.waiting, std::string());
    q.busy = true;
    q.lastWrite = Clock::now();
    held.unlock();
    size_t done = 0;
    bool failed = !writeWhatFits(q.writerFd, out, done);
    held.lock();
    q.busy = false;
    if (failed) {
      ::close(q.writerFd);
      q.writerFd = -1;  // the run's writes take over, and see the failure themselves
    }
    // What the terminal did not take goes first in the next frame's write:
    // sent at once, it would be a second write within the frame.
    if (done < out.size()) q.waiting.insert(0, out, done);
    q.changed.notify_all();
  }
}

// The writer needs a descriptor of its own that never waits for room: a
// second open of the terminal (the screen's own may be shared with the shell,
// whose flags must not change). Without one, waiting bytes go out with the
// run's next screen output.
void startFrameWriter(FrameQueue& q, int screenFd) {
  q.writerTried = true;
  std::string path = "/proc/self/fd/" + std::to_string(screenFd);
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  if (!isatty(fd)) {
    ::close(fd);
    return;
  }
  // Signals stay the run's: they end its waits and are acted on there. The
  // writer starts with all of them blocked.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  try {
    std::thread(runFrameWriter, std::ref(q)).detach();
    q.writerFd = fd;
  } catch (const std::system_error&) {
    ::close(fd);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void sendHeldToScreen(TerminalState& t) {
  FrameQueue& q = frames();
  std::unique_lock<std::mutex> held(q.lock);
  writeFromRun(q, held, t.screenFd);
}

void sendWaitingToScreen() { sendHeldToScreen(terminal()); }

void sendToScreen(const std::string& bytes) {
  TerminalState& t = terminal();
  if (t.screenFd < 0 || bytes.empty()) return;
  FrameQueue& q = frames();
  std::unique_lock<std::mutex> held(q.lock);
  writeFromRun(q, held, t.screenFd, bytes);
}

void sendToScreenWithinFrame(const std::string& bytes) {
  TerminalState& t = terminal();
  if (t.screenFd < 0 || bytes.empty()) return;
  FrameQueue& q = frames();
  std::unique_lock<std::mutex> held(q.lock);
  if (!q.writerTried) startFrameWriter(q, t.screenFd);
  bool first = q.waiting.empty();
  q.waiting += bytes;
  if (q.waiting.size() >= kFrameBytes) {
    // The terminal is frames behind: the run waits for it, a frame after
    // the last write, and writes itself.
    while (q.busy || Clock::now() < q.lastWrite + kFrame) {
      if (q.busy) q.changed.wait(held);
      else q.changed.wait_until(held, q.lastWrite + kFrame);
    }
    writeFromRun(q, held, t.screenFd);
    return;
  }
  // A frame that is due goes out from the run, at its next turn (a delivery
  // comes here many times a frame): its write waits for a terminal that
  // reads slowly inside one write, where the writer's, which must never
  // wait, gets only what fits at once (on a pseudo-terminal about 10 KiB).
  // The writer sends a frame only when the run does not come by in time;
  // while it is writing one, these bytes wait for the next.
  if (!q.busy && Clock::now() - q.lastWrite >= kFrame) {
    writeFromRun(q, held, t.screenFd);
    return;
  }
  // Bytes already waiting have the writer waiting for their frame, which
  // these share: only the first ones wake it.
  if (first) q.changed.notify_all();
}

void appendToStdout(const char* bytes, size_t length) {
  if (terminal().stdoutError != 0) return;
  std::string& b = terminal().stdoutBuffer;
  b.append(bytes, length);
  if (b.size() >= 64 * 1024) flushStdout();
}

void flushStdout() {
  sendHeldToScreen(terminal());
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
