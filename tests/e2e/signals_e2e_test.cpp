// Signals from outside: job control, a termination while the output is
// blocked, and a storm of ending signals at random moments of a delivery.
#include "game_files.h"
#include "platform/clock.h"
#include "pty_harness.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string mailPath(const std::string& dir, int player) { return dir + "/MAIL" + std::to_string(player) + ".DAT"; }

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
    FreshGame game(1);
    PtySession pty(24, 80);
    PtyOptions o = game.options();
    o.asJob = true;
    ASSERT_TRUE(startAtFirstLine(pty, o));
    pty.send("ab");
    ASSERT_TRUE(pty.waitForText("1>ab"));
    pty.signal(stop);
    ASSERT_TRUE(pty.waitFor([&] { return processState(pty.toolPid()) == 'T'; }));
    EXPECT_TRUE(sameModes(pty.modes(), pty.initialModes()));
    EXPECT_TRUE(pty.waitFor([&] { return pty.view().cursorVisible(); }));
    EXPECT_TRUE(pty.waitFor([&] { return pty.bracketedPaste() == 'l'; }));
    // The shell writes while the tool is stopped; the tool's line comes back below it.
    pty.view().input("\r\n[1]+  Stopped\r\n$ fg\r\n");
    int shellRow = pty.view().cursorRow() - 1;
    pty.signal(SIGCONT);
    ASSERT_TRUE(pty.waitFor([&] { return (pty.modes().c_lflag & ICANON) == 0; }));
    ASSERT_TRUE(pty.waitFor([&] {
      return pty.view().trimmedRow(shellRow + 1) == "1>ab" && pty.view().cursorRow() == shellRow + 1 &&
             pty.view().cursorCol() == 5;
    })) << pty.view().picture();
    EXPECT_EQ(pty.bracketedPaste(), 'h');
    pty.send("cd\r");
    ASSERT_TRUE(pty.waitForText("2>")) << pty.view().picture();
    pty.send("\rn");
    ASSERT_TRUE(pty.waitExit());
    EXPECT_EQ(pty.exitCode(), 0);
    EXPECT_NE(readWholeFile(game.mailPath(1)).find("`%abcd\r\n"), std::string::npos);
    EXPECT_TRUE(sameModes(pty.modes(), pty.initialModes()));
  }
}

// In the background, with the terminal's TOSTOP set, every write to the
// terminal brings SIGTTOU: the run stops there instead of trying again and
// again, and goes on when it is back in the foreground.
TEST(JobControl, WritesFromTheBackgroundStopTheRun) {
  constexpr int kPlayers = 9999;
  FreshGame game(kPlayers, memoryBackedFolder());  // many files: no disk syncs
  PtySession pty(24, 80);
  PtyOptions o = game.options();
  o.asJob = true;
  o.extraLocalModes = TOSTOP;
  ASSERT_TRUE(startAtFirstLine(pty, o));
  sendHelloDialogue(pty);
  ASSERT_TRUE(pty.waitForText("Sending message to player #"));
  pty.toBackground();
  ASSERT_TRUE(pty.waitFor([&] { return processState(pty.toolPid()) == 'T'; })) << processState(pty.toolPid());
  EXPECT_FALSE(fileExists(game.mailPath(kPlayers)));
  pty.toForeground();
  pty.signal(SIGCONT);
  ASSERT_TRUE(pty.waitExit(60000));
  EXPECT_EQ(pty.exitCode(), 0);
  EXPECT_TRUE(fileExists(game.mailPath(kPlayers)));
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
  const std::string block = helloBlock(true);
  {
    SCOPED_TRACE("a pipe");
    ScopedTempDir dir(memoryBackedFolder());  // many files: no disk syncs
    writeWholeFile(dir.file("PLAYER.DAT"), playerFile(kPlayers));
    writeWholeFile(dir.file("in.txt"), "Hello\n\ny");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = startTool({.directory = dir.path(), .inputPath = dir.file("in.txt"), .outputFd = out[1]});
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
    FreshGame game(kPlayers, memoryBackedFolder());  // many files: no disk syncs
    PtySession pty(24, 80);
    ASSERT_TRUE(startAtFirstLine(pty, game.options()));
    if (stopped) pty.stopOutput();
    sendHelloDialogue(pty);
    // From here the terminal is not read: the tool writes until it is full
    // (at once when stopped), then waits there.
    auto count = [&] {
      long n = 1;  // counts from 1: a stopped terminal may hold the tool up before the first player
      while (n <= kPlayers && fileExists(game.mailPath(static_cast<int>(n)))) ++n;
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
    EXPECT_TRUE(wholeBlocksInOrder(game.dir.path(), kPlayers, block, 0));
  }
}

// A storm: runs of a 2,000-player delivery of a message longer than a page,
// each ended at a random moment by one of the signals that end the tool.
// No mail file may hold part of a block, and PLAYER.DAT stays as it was.
// Set REZ_STORM_SEED to replay a storm.
TEST(Storm, EndingSignalsAtRandomMomentsNeverCutABlock) {
  constexpr int kPlayers = 2000;
  constexpr int kRuns = 200;
  const int kSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
  const char* given = std::getenv("REZ_STORM_SEED");
  const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "REZ_STORM_SEED=" << seed);

  std::string input;
  for (int line = 1; line <= 25; ++line)
    input += "Line " + std::to_string(line) + " " + std::string(240, static_cast<char>('a' + line % 26)) + "\n";
  input += "y";
  const std::string players = playerFile(kPlayers);

  // Each worker has a game of its own, delivered to once in full: its runs
  // start from those files, and each run's additions are checked and undone.
  const int workers = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
  std::vector<std::unique_ptr<ScopedTempDir>> dirs;
  for (int w = 0; w < workers; ++w) {
    dirs.push_back(std::make_unique<ScopedTempDir>(memoryBackedFolder()));
    writeWholeFile(dirs[w]->file("PLAYER.DAT"), players);
    writeWholeFile(dirs[w]->file("in.txt"), input);
  }
  int status = 0;
  long long started = monotonicMs();
  ASSERT_TRUE(reap(startTool({.directory = dirs[0]->path(), .inputPath = dirs[0]->file("in.txt")}), status, 60000));
  const std::string block = readWholeFile(dirs[0]->file("MAIL1.DAT"));
  ASSERT_GT(block.size(), 4096u);
  // Full runs, their files already there: the moments are drawn from the
  // quickest, so that a run timed while other tests loaded the machine does
  // not put most moments past the end of the runs that follow.
  long long fullRunMs = 60000;
  for (int i = 0; i < 3; ++i) {
    started = monotonicMs();
    ASSERT_TRUE(reap(startTool({.directory = dirs[0]->path(), .inputPath = dirs[0]->file("in.txt")}), status, 60000));
    fullRunMs = std::min(fullRunMs, std::max(2LL, monotonicMs() - started));
    for (int p = 1; p <= kPlayers; ++p) ASSERT_EQ(truncate(mailPath(dirs[0]->path(), p).c_str(), block.size()), 0);
  }
  for (int w = 1; w < workers; ++w) {
    ASSERT_TRUE(reap(startTool({.directory = dirs[w]->path(), .inputPath = dirs[w]->file("in.txt")}), status, 60000));
    ASSERT_EQ(status, 0);
  }

  std::mutex lock;
  std::vector<std::string> failures;
  std::atomic<int> next{0}, signalled{0}, finishedFirst{0};
  auto worker = [&](int w) {
    const std::string& dir = dirs[w]->path();
    std::mt19937 random(seed + static_cast<unsigned>(w));
    for (int run; (run = next.fetch_add(1)) < kRuns;) {
      int sig = kSignals[random() % std::size(kSignals)];
      // The whole run is a target: start-up, count, entry and delivery.
      long long momentUs = static_cast<long long>(random() % static_cast<unsigned>(fullRunMs * 800));
      std::ostringstream what;
      what << "run " << run << " (" << strsignal(sig) << " after " << momentUs << " us): ";
      pid_t pid = startTool({.directory = dir, .inputPath = dir + "/in.txt"});
      usleep(static_cast<useconds_t>(momentUs));
      kill(pid, sig);
      int st = 0;
      bool ended = reap(pid, st, 20000);
      std::string fault;
      if (!ended) fault = "did not end";
      else if (WIFEXITED(st) && WEXITSTATUS(st) == 0) ++finishedFirst;  // the signal came too late
      else if (!WIFSIGNALED(st) || WTERMSIG(st) != sig) fault = "ended with status " + std::to_string(st);
      else ++signalled;
      ::testing::AssertionResult whole = wholeBlocksInOrder(dir, kPlayers, block, block.size());
      if (!whole) fault += whole.message();
      if (readWholeFile(dir + "/PLAYER.DAT") != players) fault += " PLAYER.DAT changed";
      for (int p = 1; p <= kPlayers; ++p) {
        if (truncate(mailPath(dir, p).c_str(), static_cast<off_t>(block.size())) != 0) fault += " cannot undo";
      }
      if (!fault.empty()) {
        std::lock_guard<std::mutex> hold(lock);
        failures.push_back(what.str() + fault);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) threads.emplace_back(worker, w);
  for (std::thread& t : threads) t.join();
  for (const std::string& f : failures) ADD_FAILURE() << f;
  // Moments past the end of a run are rare; most runs must meet their signal.
  EXPECT_GE(signalled.load(), kRuns * 3 / 4) << finishedFirst.load() << " runs ended before their signal";
}

// A few of the storm's runs on a terminal: it gets its modes and cursor back.
TEST(Storm, EndingSignalsDuringADeliveryRestoreTheTerminal) {
  constexpr int kPlayers = 2000;
  const char* given = std::getenv("REZ_STORM_SEED");
  const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "REZ_STORM_SEED=" << seed);
  std::mt19937 random(seed);
  const std::string block = helloBlock(true);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    SCOPED_TRACE(strsignal(sig));
    FreshGame game(kPlayers, memoryBackedFolder());  // many files: no disk syncs
    // The last player's file is held, as a game node holds one, for the
    // run's whole wait: a fast machine, whose terminal takes a frame of
    // progress at a time, cannot end the delivery before its signal.
    writeWholeFile(game.mailPath(kPlayers), "");
    const int held = open(game.mailPath(kPlayers).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    PtySession pty(24, 80);
    ASSERT_TRUE(startAtFirstLine(pty, game.options()));
    sendHelloDialogue(pty);
    ASSERT_TRUE(pty.waitForText("Sending message to player #"));
    int momentMs = static_cast<int>(random() % 50);
    usleep(static_cast<useconds_t>(momentMs) * 1000);
    pty.signal(sig);
    ASSERT_TRUE(pty.waitExit());
    EXPECT_EQ(pty.exitSignal(), sig) << "after " << momentMs << " ms; exit status " << pty.exitCode();
    EXPECT_TRUE(sameModes(pty.modes(), pty.initialModes()));
    EXPECT_TRUE(pty.view().cursorVisible());
    EXPECT_TRUE(wholeBlocksInOrder(game.dir.path(), kPlayers, block, 0));
    close(held);
  }
}

}  // namespace
