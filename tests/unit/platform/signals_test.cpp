// The break flag under a stream of SIGINTs, and what the handlers put back
// when the run cannot: a crash, an uncaught exception, a stuck end.
#include "platform/clock.h"
#include "platform/signals.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

// Each SIGINT is sent once the one before was taken, so each must be taken
// once: one that lands between the read and the clear of the flag is lost.
TEST(Signals, NoInterruptIsLostBetweenTakes) {
  installSignalHandlers();
  (void)takeInterrupt();
  constexpr int kRounds = 20000;
  pthread_t taker = pthread_self();
  std::atomic<int> taken{0};
  std::atomic<bool> lost{false};
  std::thread sender([&] {
    for (int i = 1; i <= kRounds; ++i) {
      pthread_kill(taker, SIGINT);
      long long deadline = monotonicMs() + 2000;
      while (taken.load() < i) {
        if (monotonicMs() > deadline) {
          lost = true;
          return;
        }
        std::this_thread::yield();
      }
    }
  });
  while (taken.load() < kRounds && !lost.load())
    if (takeInterrupt()) taken.fetch_add(1);
  sender.join();
  EXPECT_FALSE(lost.load()) << "lost after " << taken.load() << " interrupts";
}

constexpr char kRestore[] = "\x1b[?25h-restored";

// A terminal in raw mode whose restore is armed in the dying child.
struct EmergencyRestoreTest : ::testing::Test {
  int master = -1, slave = -1;
  termios cooked{};
  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    tcgetattr(slave, &cooked);
    termios raw = cooked;
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    close(master);
    close(slave);
  }
  void arm() {
    installSignalHandlers();
    setEmergencyRestore(kRestore, sizeof kRestore - 1, slave, slave, &cooked);
  }
  void expectRestored() {
    termios now{};
    tcgetattr(slave, &now);
    EXPECT_EQ(now.c_lflag, cooked.c_lflag);
    EXPECT_EQ(now.c_oflag, cooked.c_oflag);
    std::string shown;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<size_t>(n));
    EXPECT_NE(shown.find(kRestore), std::string::npos);
  }
};

void throwInside() { throw std::runtime_error("gone"); }
void callWithoutExceptions(void (*f)()) noexcept { f(); }

volatile int gDepthLimit = INT_MAX;
int recurse(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  if (depth > gDepthLimit) return pad[0];
  return recurse(depth + 1) + pad[0];
}

TEST_F(EmergencyRestoreTest, UncaughtExceptionRestoresThenAborts) {
  EXPECT_EXIT(
      {
        arm();
        callWithoutExceptions(throwInside);
      },
      ::testing::KilledBySignal(SIGABRT), "rezarezop: uncaught exception: gone");
  expectRestored();
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REZ_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(REZ_TEST_ASAN)
#define REZ_TEST_ASAN 1
#endif

// Installed twice, as a process that sets the tool up again does: the fault
// must still reach the action from before ours, not come back to ours for
// ever (the alarm ends such a child as SIGALRM).
TEST_F(EmergencyRestoreTest, StackOverflowRestoresFromItsOwnStack) {
#ifdef REZ_TEST_ASAN
  // AddressSanitizer's handler was there first: its report ends the process.
  auto died = [](int status) { return !(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM); };
  const char* said = "stack-overflow";
#else
  auto died = ::testing::KilledBySignal(SIGSEGV);
  const char* said = "";
#endif
  EXPECT_EXIT(
      {
        arm();
        installSignalHandlers();
        signal(SIGALRM, SIG_DFL);
        alarm(30);
        recurse(0);
      },
      died, said);
  expectRestored();
}

// The end is stuck behind a full terminal: a second termination signal
// restores at once instead of waiting for room on the same terminal.
TEST_F(EmergencyRestoreTest, SecondTerminationSignalDoesNotWaitForTheTerminal) {
  EXPECT_EXIT(
      {
        arm();
        signal(SIGALRM, SIG_DFL);
        alarm(10);  // a restore that waits ends as SIGALRM instead
        int flags = fcntl(slave, F_GETFL);
        fcntl(slave, F_SETFL, flags | O_NONBLOCK);
        char fill[4096];
        std::memset(fill, 'x', sizeof fill);
        while (write(slave, fill, sizeof fill) > 0) {
        }
        fcntl(slave, F_SETFL, flags);
        raise(SIGTERM);  // noted for the next safe point
        raise(SIGTERM);  // at once: the same request (a hang-up brings two)
        timespec later{};
        later.tv_sec = 1;
        later.tv_nsec = 100 * 1000 * 1000;
        while (nanosleep(&later, &later) != 0) {
        }
        raise(SIGTERM);  // a second later no safe point came: restore and die now
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  expectRestored();
}

}  // namespace
