// Signals from outside: job control, and a termination while the output is
// blocked.
#include "game_files.h"
#include "platform/clock.h"
#include "pty_harness.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string playersOf(int n) {
  std::vector<std::string> names = {"VARN"};
  for (int i = 1; i <= n; ++i) names.push_back("P" + std::to_string(i));
  return playerFile(names);
}

std::string mailPath(const std::string& dir, int player) { return dir + "/MAIL" + std::to_string(player) + ".DAT"; }

// Starts the tool in `dir` with no terminal: input from `inputPath`, output
// to `outputFd` (-1: /dev/null).
pid_t spawnTool(const std::string& dir, const std::string& inputPath, int outputFd = -1) {
  std::string tool = toolPath();
  char* argv[] = {tool.data(), nullptr};
  char env0[] = "LC_ALL=C.UTF-8";
  char env1[] = "PATH=/usr/bin:/bin";
  char* envp[] = {env0, env1, nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int in = open(inputPath.c_str(), O_RDONLY);
    int null = open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0 || dup2(in, 0) < 0 || dup2(outputFd >= 0 ? outputFd : null, 1) < 0 || dup2(null, 2) < 0)
      _exit(126);
    for (int fd = 3; fd < 1024; ++fd) close(fd);  // nothing of the test's, such as the pipe's read end
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(tool.c_str(), argv, envp);
    _exit(127);
  }
  return pid;
}

// Kills a started tool that the test leaves early (a failed assertion).
struct KillOnExit {
  pid_t pid;
  ~KillOnExit() {
    int st = 0;
    if (pid > 0 && waitpid(pid, &st, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
    }
  }
};

// Waits for `pid` to end, at most `timeoutMs`; kills it after that. False
// when it had to be killed.
bool reap(pid_t pid, int& status, int timeoutMs) {
  long long deadline = monotonicMs() + timeoutMs;
  while (monotonicMs() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    usleep(1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

// Waits until `progress` has stayed the same, above 0, for 300 ms: the tool
// waits for room to write. False when it never did within the time.
bool waitUntilStuck(const std::function<long()>& progress, int timeoutMs = 30000) {
  long seen = -1;
  for (long long deadline = monotonicMs() + timeoutMs; monotonicMs() < deadline;) {
    long now = progress();
    if (now == seen && now > 0) return true;
    seen = now;
    usleep(300000);
  }
  return false;
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag;
}

// A stop gives the terminal back as it was found; a continue takes it again
// in raw mode, so typing goes on and Enter ends the line (a CR, not a LF).
TEST(JobControl, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  for (int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(stop));
    ScopedTempDir dir;
    writeWholeFile(dir.file("PLAYER.DAT"), playersOf(1));
    PtySession pty(24, 80);
    PtyOptions o;
    o.directory = dir.path();
    o.asJob = true;
    pty.start(o);
    ASSERT_TRUE(pty.waitForText("1>"));
    pty.send("ab");
    ASSERT_TRUE(pty.waitForText("1>ab"));
    pty.signal(stop);
    ASSERT_TRUE(pty.waitFor([&] { return processState(pty.toolPid()) == 'T'; }));
    EXPECT_TRUE(sameModes(pty.modes(), pty.initialModes()));
    EXPECT_TRUE(pty.waitFor([&] { return pty.view().cursorVisible(); }));
    pty.signal(SIGCONT);
    ASSERT_TRUE(pty.waitFor([&] { return (pty.modes().c_lflag & ICANON) == 0; }));
    pty.send("cd\r");
    ASSERT_TRUE(pty.waitForText("2>")) << pty.view().picture();
    pty.send("\rn");
    ASSERT_TRUE(pty.waitExit());
    EXPECT_EQ(pty.exitCode(), 0);
    EXPECT_NE(readWholeFile(dir.file("MAIL1.DAT")).find("`%abcd\r\n"), std::string::npos);
    EXPECT_TRUE(sameModes(pty.modes(), pty.initialModes()));
  }
}

// In the background, with the terminal's TOSTOP set, every write to the
// terminal brings SIGTTOU: the run stops there instead of trying again and
// again, and goes on when it is back in the foreground.
TEST(JobControl, WritesFromTheBackgroundStopTheRun) {
  constexpr int kPlayers = 9999;
  ScopedTempDir dir;
  writeWholeFile(dir.file("PLAYER.DAT"), playersOf(kPlayers));
  PtySession pty(24, 80);
  PtyOptions o;
  o.directory = dir.path();
  o.asJob = true;
  o.extraLocalModes = TOSTOP;
  pty.start(o);
  ASSERT_TRUE(pty.waitForText("1>"));
  pty.send("Hello\r\r\r");
  ASSERT_TRUE(pty.waitForText("Sending message to player #"));
  pty.toBackground();
  ASSERT_TRUE(pty.waitFor([&] { return processState(pty.toolPid()) == 'T'; })) << processState(pty.toolPid());
  EXPECT_FALSE(fileExists(mailPath(dir.path(), kPlayers)));
  pty.toForeground();
  pty.signal(SIGCONT);
  ASSERT_TRUE(pty.waitExit(60000));
  EXPECT_EQ(pty.exitCode(), 0);
  EXPECT_TRUE(fileExists(mailPath(dir.path(), kPlayers)));
}

// Every file holds whole blocks only: `blocks` of them in each of the first
// files, then `blocks - 1` (a delivery stops at a player, never inside one).
::testing::AssertionResult wholeBlocksInOrder(const std::string& dir, int players, const std::string& block,
                                              size_t before) {
  int last = -1;
  for (int p = 1; p <= players; ++p) {
    std::string mail = readWholeFile(mailPath(dir, p));
    if (mail.size() < before || (mail.size() - before) % block.size() != 0)
      return ::testing::AssertionFailure() << "MAIL" << p << ".DAT holds " << mail.size() << " bytes";
    int added = static_cast<int>((mail.size() - before) / block.size());
    for (int b = 0; b < added; ++b)
      if (mail.compare(before + b * block.size(), block.size(), block) != 0)
        return ::testing::AssertionFailure() << "MAIL" << p << ".DAT: block " << b + 1 << " differs";
    if (last >= 0 && added > last)
      return ::testing::AssertionFailure() << "MAIL" << p << ".DAT has more than the player before";
    last = added;
  }
  return ::testing::AssertionSuccess();
}

// Nobody reads the output: SIGTERM still ends the run, at once, with every
// mail file whole.
TEST(OutputBlocked, TerminationEndsARunWhoseOutputIsNotRead) {
  constexpr int kPlayers = 9999;
  const std::string block = "\r\n `#** MESSAGE FROM THE SYSOP **\r\n"
                            "`0-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-`2\r\n"
                            "`%Hello\r\n`%\r\n`-000\r\n";
  {
    SCOPED_TRACE("a pipe");
    ScopedTempDir dir;
    writeWholeFile(dir.file("PLAYER.DAT"), playersOf(kPlayers));
    writeWholeFile(dir.file("in.txt"), "Hello\n\ny");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = spawnTool(dir.path(), dir.file("in.txt"), out[1]);
    KillOnExit guard{pid};
    close(out[1]);
    ASSERT_TRUE(waitUntilStuck([&] {
      int queued = 0;
      return ioctl(out[0], FIONREAD, &queued) == 0 ? static_cast<long>(queued) : 0L;
    }));
    kill(pid, SIGTERM);
    int status = 0;
    EXPECT_TRUE(reap(pid, status, 5000)) << "still running";
    close(out[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(wholeBlocksInOrder(dir.path(), kPlayers, block, 0));
  }
  for (bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "a terminal with its output stopped" : "a terminal that is not read");
    ScopedTempDir dir;
    writeWholeFile(dir.file("PLAYER.DAT"), playersOf(kPlayers));
    PtySession pty(24, 80);
    PtyOptions o;
    o.directory = dir.path();
    pty.start(o);
    ASSERT_TRUE(pty.waitForText("1>"));
    if (stopped) pty.stopOutput();
    pty.send("Hello\r\r\r");
    // From here the terminal is not read: the tool writes until it is full
    // (at once when stopped), then waits there.
    auto count = [&] {
      long n = 1;  // counts from 1: a stopped terminal may hold the tool up before the first player
      while (n <= kPlayers && fileExists(mailPath(dir.path(), static_cast<int>(n)))) ++n;
      return n;
    };
    ASSERT_TRUE(waitUntilStuck(count));
    ASSERT_LE(count(), kPlayers) << "the terminal took every progress line";
    pty.signal(SIGTERM);
    long long deadline = monotonicMs() + 5000;
    while (processState(pty.pid()) != 'Z' && monotonicMs() < deadline) usleep(1000);
    EXPECT_EQ(processState(pty.pid()), 'Z') << "still running";
    ASSERT_TRUE(pty.waitExit());
    EXPECT_EQ(pty.exitSignal(), SIGTERM);
    EXPECT_TRUE(sameModes(pty.modes(), pty.initialModes()));
    EXPECT_TRUE(wholeBlocksInOrder(dir.path(), kPlayers, block, 0));
  }
}

}  // namespace
