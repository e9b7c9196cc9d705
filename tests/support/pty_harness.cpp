#include "pty_harness.h"
#include "tool_process.h"

#include "platform/clock.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef REZ_BUILD_DIR
#error "REZ_BUILD_DIR must name the build tree"
#endif

namespace {

// The job of a session's stand-in shell, which SIGUSR1 and SIGUSR2 move to
// the background and to the foreground.
volatile pid_t gShellJob = -1;
void jobToBackground(int) { tcsetpgrp(STDIN_FILENO, getpgrp()); }
void jobToForeground(int) { tcsetpgrp(STDIN_FILENO, gShellJob); }

}  // namespace




PtySession::PtySession(int rows, int cols) : view_(rows, cols) {}

PtySession::~PtySession() {
  // The job is a process of its own that killing the shell does not kill. It is looked up while
  // the shell still lives; toolPid() falls back to pid_, which the next step handles.
  if (asJob_ && !exited_) {
    pid_t job = toolPid();
    if (job > 0 && job != pid_) kill(job, SIGKILL);
  }
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (stoppedSlave_ >= 0) close(stoppedSlave_);
  if (heldSlave_ >= 0) close(heldSlave_);
  if (master_ >= 0) close(master_);
}

// The later of the two sequences decides: on at byte 10 and off at byte 50 gives 'l'. 0 means that
// neither was sent.
char PtySession::bracketedPaste() const {
  size_t on = output_.rfind("\x1b[?2004h"), off = output_.rfind("\x1b[?2004l");
  if (on == std::string::npos && off == std::string::npos) return 0;
  return on != std::string::npos && (off == std::string::npos || on > off) ? 'h' : 'l';
}

std::string PtySession::unreadInput() {
  if (heldSlave_ < 0) return "";
  // Raw, so that a line not ended counts too.
  termios raw{};
  tcgetattr(heldSlave_, &raw);
  cfmakeraw(&raw);
  tcsetattr(heldSlave_, TCSANOW, &raw);
  // Without O_NONBLOCK the last read would wait for more input instead of ending the loop. What is
  // read is gone from the queue, so a second call returns only newer bytes.
  fcntl(heldSlave_, F_SETFL, fcntl(heldSlave_, F_GETFL) | O_NONBLOCK);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(heldSlave_, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  return got;
}

void PtySession::start(const PtyOptions& o) {
  answer_ = o.answerCursorQuery;
  answerDelayMs_ = o.answerDelayMs;
  answerRestAfterMs_ = o.answerRestAfterMs;
  answerShape_ = o.answerShapeQuery;
  otherAnswers_ = o.otherAnswers;
  asJob_ = o.asJob;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(view_.rows());
  ws.ws_col = static_cast<unsigned short>(view_.cols());
  // Built before the fork: the child only calls what is safe there.
  std::vector<std::string> env = {"TERM=xterm-256color", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin", testHomeEntry()};
  for (const auto& e : o.environment) {
    // The name keeps its '=', so "TERM=dumb" replaces the default TERM but "TERMINFO=x" does not.
    std::string name = e.substr(0, e.find('=') + 1);
    std::erase_if(env, [&](const std::string& d) { return d.rfind(name, 0) == 0; });
    env.push_back(e);
  }
  // These pointers lead into the strings of `env`, which must not change from here to the execve;
  // the same goes for `args` below.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string tool = toolPathFor(o.unprivileged);
  std::vector<std::string> args = o.arguments;
  std::vector<char*> argvList{tool.data()};
  for (auto& a : args) argvList.push_back(a.data());
  argvList.push_back(nullptr);
  char** argv = argvList.data();

  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) {
    ADD_FAILURE() << "no pseudo-terminal for the tool: openpty: " << std::strerror(errno);
    return;
  }
  tcgetattr(slave, &initialModes_);
  if (o.extraLocalModes != 0) {
    initialModes_.c_lflag |= o.extraLocalModes;
    tcsetattr(slave, TCSANOW, &initialModes_);
  }
  // A descriptor of the test's own lets unreadInput() look at the queue after the tool has gone.
  // O_NOCTTY keeps the terminal from becoming the test's controlling one.
  if (o.keepInputQueue) heldSlave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  // Written before the fork, so the bytes are already queued when the tool starts.
  if (!o.typedBeforeStart.empty()) {
    ssize_t w = ::write(master_, o.typedBeforeStart.data(), o.typedBeforeStart.size());
    (void)w;
  }
  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "the tool cannot be started: fork: " << std::strerror(errno);
    close(slave);
    return;
  }
  if (pid_ == 0) {
    close(master_);
    // Makes a new session with the slave as its controlling terminal and as descriptors 0, 1 and
    // 2, so the redirections must follow it. Exit code 126 marks a failed preparation, 127 a
    // failed execve.
    if (login_tty(slave) != 0) _exit(126);
    if (!o.directory.empty() && chdir(o.directory.c_str()) != 0) _exit(126);
    if (!o.stdinFile.empty()) {
      int fd = open(o.stdinFile.c_str(), O_RDONLY);
      if (fd < 0 || dup2(fd, 0) < 0) _exit(126);
      close(fd);
    }
    if (o.stdinFd >= 0 && dup2(o.stdinFd, 0) < 0) _exit(126);
    if (!o.stdoutFile.empty()) {
      int fd = open(o.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
      close(fd);
    }
    if (!applyChildLimits(o.fileSizeLimit, o.unprivileged)) _exit(126);
    if (o.asJob) {
      pid_t job = fork();
      if (job < 0) _exit(126);
      if (job > 0) {
        // The session leader, as a shell: waits for its job and ends as it did.
        gShellJob = job;
        ::signal(SIGTTOU, SIG_IGN);
        ::signal(SIGUSR1, jobToBackground);
        ::signal(SIGUSR2, jobToForeground);
        int st = 0;
        while (waitpid(job, &st, 0) < 0 && errno == EINTR) {
        }
        // The shell dies of the signal that killed its job, so exitSignal() reports it as if the
        // tool were the direct child. The zero core limit keeps the shell from leaving a core file
        // of its own.
        if (WIFSIGNALED(st)) {
          rlimit none{0, 0};
          setrlimit(RLIMIT_CORE, &none);
          ::signal(WTERMSIG(st), SIG_DFL);
          kill(getpid(), WTERMSIG(st));
        }
        _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 126);
      }
      // A group of its own, numbered as the job's pid, is what lets the terminal move between
      // shell and job, and what toolPid() reads back.
      setpgid(0, 0);
      ::signal(SIGTTOU, SIG_IGN);  // a background group may not take the terminal otherwise
      if (tcsetpgrp(0, getpid()) != 0) _exit(126);
      ::signal(SIGTTOU, SIG_DFL);
    }
    execve(tool.c_str(), argv, envp.data());
    _exit(127);
  }
  close(slave);
  // pumpOnce() reads until nothing is left and send() pumps when the terminal is full; both need
  // calls that do not block.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

// Once the child is reaped its pid may be given to another process, so exited_ bars a second wait.
void PtySession::reap() {
  if (exited_ || pid_ <= 0) return;
  if (waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
}

bool PtySession::pumpOnce(int timeoutMs) {
  // A reply that falls due cuts the wait short: with a timeout of 50 ms and a reply due in 20,
  // poll waits 20.
  if (!pendingReplies_.empty()) {
    long long untilDue = std::max(0LL, pendingReplies_.front().first - monotonicMs());
    timeoutMs = static_cast<int>(std::min<long long>(timeoutMs < 0 ? untilDue : timeoutMs, untilDue));
  }
  pollfd p{master_, POLLIN, 0};
  int n = poll(&p, 1, timeoutMs);
  bool got = false;
  if (n > 0) {
    char buf[8192];
    for (;;) {
      ssize_t r = read(master_, buf, sizeof buf);
      if (r <= 0) break;
      received_ += static_cast<size_t>(r);
      output_.append(buf, static_cast<size_t>(r));
      view_.input(std::string(buf, static_cast<size_t>(r)));
      got = true;
    }
  }
  std::string replies = view_.takeReplies();
  if (!answerShape_) {
    // libvterm answers the shape query (a DCS string); a terminal that does not.
    for (size_t at; (at = replies.find("\x1bP")) != std::string::npos;)
      replies.erase(at, replies.find("\x1b\\", at) + 2 - at);
  }
  // The search goes on behind the inserted text, so a replacement that contains `from` is not
  // replaced again.
  for (const auto& [from, to] : otherAnswers_)
    for (size_t at = 0; (at = replies.find(from, at)) != std::string::npos; at += to.size()) replies.replace(at, from.size(), to);
  long long now = monotonicMs();
  // Replies are taken from the view even when they are not to be sent; they are dropped here and
  // do not turn up later.
  if (answer_ && !replies.empty()) {
    // The first byte goes at once and the rest later, so the tool sees a lone ESC before the
    // remainder of the answer.
    if (answerRestAfterMs_ > 0) {
      pendingReplies_.emplace_back(now, replies.substr(0, 1));
      pendingReplies_.emplace_back(now + answerRestAfterMs_, replies.substr(1));
    } else {
      pendingReplies_.emplace_back(now + answerDelayMs_, replies);
    }
  }
  // In order: a later reply never overtakes an earlier one.
  while (!pendingReplies_.empty() && pendingReplies_.front().first <= now) {
    const std::string& bytes = pendingReplies_.front().second;
    ssize_t w = ::write(master_, bytes.data(), bytes.size());
    (void)w;
    pendingReplies_.erase(pendingReplies_.begin());
  }
  reap();
  return got;
}

// The condition is tested before the clock, so a timeout of 0 still tests it once. Waits are cut
// into slices of at most 50 ms because a condition may change without any output, as the
// foreground group does.
bool PtySession::waitFor(const std::function<bool()>& done, int timeoutMs) {
  long long deadline = monotonicMs() + timeoutMs;
  for (;;) {
    if (done()) return true;
    long long left = deadline - monotonicMs();
    if (left <= 0) return false;
    if (!pumpOnce(static_cast<int>(std::min<long long>(left, exited_ ? 5 : 50))) && exited_) {
      if (done()) return true;
      // Nothing more will come.
      if (monotonicMs() > deadline) return false;
    }
  }
}

bool PtySession::waitForText(const std::string& text, int timeoutMs) {
  return waitFor([&] { return view_.allText().find(text) != std::string::npos; }, timeoutMs);
}

// Each output starts the quiet time again; steady output ends the wait at `timeoutMs`, with no
// sign to the caller.
void PtySession::waitQuiet(int quietMs, int timeoutMs) {
  long long deadline = monotonicMs() + timeoutMs;
  long long lastByte = monotonicMs();
  while (monotonicMs() < deadline && monotonicMs() - lastByte < quietMs) {
    if (pumpOnce(20)) lastByte = monotonicMs();
  }
}

bool PtySession::waitExit(int timeoutMs) {
  bool ok = waitFor([&] { return exited_; }, timeoutMs);
  // Take whatever the tool wrote last.
  while (pumpOnce(0)) {
  }
  return ok;
}

// -1 also stands for a tool still running or killed by a signal.
int PtySession::exitCode() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
int PtySession::exitSignal() const { return exited_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

void PtySession::send(const std::string& bytes) {
  size_t done = 0;
  // When the terminal takes no more, reading the tool's output lets it go on and empty its input;
  // otherwise each side could wait for the other.
  while (done < bytes.size()) {
    ssize_t w = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (w > 0) done += static_cast<size_t>(w);
    else pumpOnce(10);
  }
}

void PtySession::signal(int sig) { kill(toolPid(), sig); }

pid_t PtySession::toolPid() const {
  if (!asJob_) return pid_;
  // The first foreground group other than the shell's is the job. It is remembered, since in the
  // background the terminal no longer names it.
  if (job_ <= 0) {
    pid_t foreground = tcgetpgrp(master_);
    if (foreground > 0 && foreground != pid_) job_ = foreground;
  }
  return job_ > 0 ? job_ : pid_;
}

void PtySession::toBackground() {
  // Called for its effect: the job must be remembered before the shell takes the terminal.
  toolPid();
  kill(pid_, SIGUSR1);
  waitFor([&] { return tcgetpgrp(master_) == pid_; });
}

void PtySession::toForeground() {
  kill(pid_, SIGUSR2);
  waitFor([&] { return tcgetpgrp(master_) == toolPid(); });
}


// The key may be sent many times, about every 150 ms: up to seven times in 1000 ms. Use a key that
// does no harm when repeated.
bool PtySession::pressUntilExit(const std::string& key, int timeoutMs) {
  long long deadline = monotonicMs() + timeoutMs;
  while (!exited_ && monotonicMs() < deadline) {
    send(key);
    waitFor([&] { return exited_; }, 150);
  }
  return waitExit(0) || exited_;
}

void PtySession::resize(int rows, int cols) {
  // The view changes first, so that what the tool redraws on SIGWINCH, which the ioctl raises,
  // meets a screen of the new size.
  view_.resize(rows, cols);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &ws);
}

void PtySession::stopOutput() {
  // The descriptor stays open for later calls, and the destructor closes it; start() has closed
  // the parent's first one.
  if (stoppedSlave_ < 0) stoppedSlave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  tcflow(stoppedSlave_, TCOOFF);
}

termios PtySession::modes() const {
  termios t{};
  tcgetattr(master_, &t);
  return t;
}







FreshGame::FreshGame(int players, const std::string& base) : dir(base) {
  writeWholeFile(dir.file("PLAYER.DAT"), playerFile(players));
}

PtyOptions FreshGame::options() const {
  PtyOptions o;
  o.directory = dir.path();
  return o;
}

::testing::AssertionResult startAtFirstLine(PtySession& pty, const PtyOptions& options) {
  pty.start(options);
  if (pty.waitForText("1>")) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no first line's prompt:\n" << pty.view().picture();
}

::testing::AssertionResult typeUpToReplyPrompt(PtySession& pty, const std::string& line) {
  // The first return ends the line, the second enters the empty line that ends the message.
  pty.send(line + "\r\r");
  if (pty.waitForText("Ask for replies? [Y]")) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no reply prompt after " << line << ":\n" << pty.view().picture();
}

// Typed ahead in one go: the third return answers the reply prompt with its default.
void sendHelloDialogue(PtySession& pty) { pty.send("Hello\r\r\r"); }

::testing::AssertionResult typeHelloAtEachPrompt(PtySession& pty, const std::string& reply) {
  // The null entry marks the step at which the caller's `reply` is sent.
  const char* steps[][2] = {{"1>", "Hello\r"}, {"2>", "\r"}, {"Ask for replies? [Y]", nullptr}};
  for (const auto& step : steps) {
    if (!pty.waitForText(step[0]))
      return ::testing::AssertionFailure() << "no \"" << step[0] << "\":\n" << pty.view().picture();
    pty.send(step[1] ? step[1] : reply);
  }
  return ::testing::AssertionSuccess();
}
