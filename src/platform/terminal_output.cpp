// The bytes the tool sends: to the screen, in whole writes, progress lines at
// most once a frame; to redirected standard output, buffered; and what is
// lost when nobody takes them.
#include "platform/terminal_parts.h"

#include "platform/signals.h"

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
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

void noteLostOutput(int fd, int err) {
  if (fd == STDOUT_FILENO && terminal().stdoutError == 0) terminal().stdoutError = err;
}

}  // namespace

void writeAll(int fd, const char* p, size_t n) {
  if (fd == STDOUT_FILENO && terminal().stdoutError != 0) return;
  while (n > 0) {
    if (terminationRequested()) {
      if (writeWithoutWaiting(fd, p, n) < n && fd == terminal().screenFd) terminal().screenBehind = true;
      return;
    }
    ssize_t w = ::write(fd, p, n);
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
// frame again. Only a terminal that falls this far behind makes the run wait
// for it, as every write did before.
constexpr size_t kFrameBytes = 1024 * 1024;

// Screen bytes that wait for their frame, shared with the frame writer: a
// thread that writes them once their frame is due while the run waits for a
// file, a lock or a disk. Only the run adds bytes; the writer never waits for
// room on the terminal, so the run never waits long for it.
struct FrameQueue {
  std::mutex lock;
  std::condition_variable changed;
  std::string waiting;
  Clock::time_point lastWrite{};  // the last write to the screen
  bool writerBusy = false;        // the writer has bytes out of `waiting` in a write
  bool writerTried = false;
  int writerFd = -1;              // the screen, opened again without waiting for room; -1: no writer
};

// Never destroyed: the writer may still run while the process exits.
FrameQueue& frames() {
  static FrameQueue* queue = new FrameQueue;
  return *queue;
}

// The bytes that wait, once the writer has none in a write, for the caller's
// write, which goes out now (`more`: with bytes of its own after them).
std::string takeWaiting(FrameQueue& q, std::unique_lock<std::mutex>& held, bool more = false) {
  q.changed.wait(held, [&] { return !q.writerBusy; });
  if (more || !q.waiting.empty()) q.lastWrite = Clock::now();
  return std::exchange(q.waiting, std::string());
}

// Writes what the terminal takes at once; the number of bytes written, or -1
// when the descriptor failed (the run's own write then meets the failure).
ssize_t writeWhatFits(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w > 0) done += static_cast<size_t>(w);
    else if (w < 0 && errno == EINTR) continue;
    else if (w < 0 && errno == EAGAIN) break;
    else return -1;
  }
  return static_cast<ssize_t>(done);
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
    // From the background the run's own write follows job control, and
    // after a termination request the run decides what still goes out: the
    // writer leaves the bytes to it. It looks again a frame later.
    // (A terminal that is not the controlling one has no foreground.)
    pid_t foreground = tcgetpgrp(q.writerFd);
    if (terminationRequested() != 0 || (foreground >= 0 && foreground != getpgrp())) {
      q.lastWrite = Clock::now();
      continue;
    }
    std::string out = std::exchange(q.waiting, std::string());
    q.writerBusy = true;
    q.lastWrite = Clock::now();
    held.unlock();
    ssize_t done = writeWhatFits(q.writerFd, out);
    held.lock();
    q.writerBusy = false;
    q.lastWrite = Clock::now();
    if (done < 0) {
      ::close(q.writerFd);
      q.writerFd = -1;  // the run's writes take over, and see the failure themselves
      done = 0;
    }
    // What the terminal did not take goes first in the next write.
    if (static_cast<size_t>(done) < out.size()) q.waiting.insert(0, out, static_cast<size_t>(done));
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
  std::string out = takeWaiting(q, held);
  held.unlock();
  if (t.screenFd >= 0 && !out.empty()) writeAll(t.screenFd, out.data(), out.size());
}

void sendWaitingToScreen() { sendHeldToScreen(terminal()); }

void sendToScreen(const std::string& bytes) {
  TerminalState& t = terminal();
  if (t.screenFd < 0 || bytes.empty()) return;
  FrameQueue& q = frames();
  std::unique_lock<std::mutex> held(q.lock);
  std::string out = takeWaiting(q, held, true);
  held.unlock();
  out += bytes;
  writeAll(t.screenFd, out.data(), out.size());
}

void sendToScreenWithinFrame(const std::string& bytes) {
  TerminalState& t = terminal();
  if (t.screenFd < 0 || bytes.empty()) return;
  FrameQueue& q = frames();
  std::unique_lock<std::mutex> held(q.lock);
  // A frame the writer is sending is this frame's write.
  q.changed.wait(held, [&] { return !q.writerBusy; });
  bool first = q.waiting.empty();
  q.waiting += bytes;
  if (q.waiting.size() < kFrameBytes && Clock::now() - q.lastWrite < kFrame) {
    if (!q.writerTried) startFrameWriter(q, t.screenFd);
    // Bytes already waiting have the writer waiting for their frame, which
    // these share: only the first ones wake it.
    if (first) q.changed.notify_all();
    return;
  }
  std::string out = takeWaiting(q, held);
  held.unlock();
  writeAll(t.screenFd, out.data(), out.size());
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
