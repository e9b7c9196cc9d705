#include "platform/signals.h"


#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Every signal whose default ends the process, but SIGINT (the break key)
// and the crashes below: the run ends at its next safe point, so that no
// mail file is cut inside a block. SIGRTMIN to SIGRTMAX are added at install.
constexpr int kDeferredSignals[] = {
    SIGHUP, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#elif defined(SIGPOLL)
    SIGPOLL,
#endif
};

// Signals that mean the tool itself went wrong: it cannot go on to a safe point.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Handlers share these with the run; the flags a handler sets and the run
// takes are taken in one exchange, so a signal between read and clear is kept.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> gInterrupt{0};
std::atomic<int> gResize{0};
std::atomic<int> gStop{0};
std::atomic<int> gContinued{0};
volatile sig_atomic_t gTerminate = 0;
// When the first request came (monotonic ms): a hang-up brings SIGHUP twice
// at once, from the kernel and from the shell, and a second request within
// this long of the first is that same request, not a call to end at once.
constexpr long long kSameRequestMs = 1000;
volatile long long gTerminateAt = 0;

// Monotonic milliseconds, from a signal handler too.
long long handlerMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
int gWake[2] = {-1, -1};

struct EmergencyRestore {
  const char* bytes = nullptr;
  size_t length = 0;
  int screenFd = -1;
  int modesFd = -1;
  bool haveModes = false;
  termios modes{};
};
EmergencyRestore gRestore;
volatile sig_atomic_t gRestoreArmed = 0;

// Bytes a handler writes before the restore, changed while the run goes on:
// one of two buffers, the other filled before it is made the one, so that
// a handler never sees one half written.
struct PrefixBytes {
  char data[128];
  size_t length = 0;
};
PrefixBytes gPrefixes[2];
std::atomic<PrefixBytes*> gPrefix{nullptr};
static_assert(std::atomic<PrefixBytes*>::is_always_lock_free);

struct sigaction gCrashPrevious[NSIG];

// A stack overflow leaves no stack for the handler: it runs on this one.
alignas(16) char gAltStack[64 * 1024];

void wake() {
  if (gWake[1] >= 0) {
    char c = 0;
    ssize_t ignored = ::write(gWake[1], &c, 1);
    (void)ignored;
  }
}

void unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void withoutCoreDump() {
  rlimit none{0, 0};
  rlimit now{};
  if (getrlimit(RLIMIT_CORE, &now) == 0) none.rlim_max = now.rlim_max;
  setrlimit(RLIMIT_CORE, &none);
}

// Only async-signal-safe calls: this runs inside handlers.
void restoreInHandler() {
  if (!gRestoreArmed) return;
  gRestoreArmed = 0;
  const EmergencyRestore& r = gRestore;
  if (r.screenFd >= 0) {
    tcflush(r.screenFd, TCOFLUSH);
    if (const PrefixBytes* p = gPrefix.load()) writeWithoutWaiting(r.screenFd, p->data, p->length);
    writeWithoutWaiting(r.screenFd, r.bytes, r.length);
  }
  if (r.haveModes) tcsetattr(r.modesFd, TCSANOW, &r.modes);
}

// The signals the run follows at its safe points: each is noted in its flag
// (a stop with its number, so the run stops as that signal would).
void onNoted(int sig) {
  int saved = errno;
  switch (sig) {
    case SIGINT: gInterrupt.store(1); break;
    case SIGWINCH: gResize.store(1); break;
    case SIGCONT: gContinued.store(1); break;
    default: gStop.store(sig); break;  // SIGTSTP, SIGTTIN, SIGTTOU
  }
  wake();
  errno = saved;
}

void onTermination(int sig) {
  int saved = errno;
  if (gTerminate != 0 && handlerMs() - gTerminateAt < kSameRequestMs) {
    errno = saved;
    return;
  }
  if (gTerminate != 0) {
    // A second request: the run did not reach a safe point; restore and go.
    // Each "..done!" shown was on disk already.
    restoreInHandler();
    dieOfSignal(sig);
  }
  gTerminateAt = handlerMs();
  gTerminate = sig;
  wake();
  errno = saved;
}

void onCrash(int sig, siginfo_t* info, void*) {
  restoreInHandler();
  if (info->si_code <= 0) {
    // Sent by a process, not raised by a fault: die of it as by default.
    signal(sig, SIG_DFL);
    unblock(sig);
    raise(sig);
    return;
  }
  // The fault comes again when the handler returns, now to the action from
  // before: the default, or a sanitizer's report.
  sigaction(sig, &gCrashPrevious[sig], nullptr);
}

[[noreturn]] void onUncaught() {
  restoreInHandler();
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      const char* head = "rezarezop: uncaught exception: ";
      writeWithoutWaiting(STDERR_FILENO, head, std::strlen(head));
      writeWithoutWaiting(STDERR_FILENO, x.what(), std::strlen(x.what()));
      writeWithoutWaiting(STDERR_FILENO, "\n", 1);
    } catch (...) {
    }
  }
  std::abort();
}

void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigfillset(&sa.sa_mask);  // one handler at a time
  sa.sa_flags = 0;          // no SA_RESTART: a wait must see the signal
  sigaction(sig, &sa, nullptr);
}

void installCrashHandlers() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t ss{};
    ss.ss_sp = gAltStack;
    ss.ss_size = sizeof gAltStack;
    sigaltstack(&ss, nullptr);
  }
  struct sigaction sa {};
  sa.sa_sigaction = onCrash;
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int sig : kCrashSignals) {
    // Installed again, the action in place is this handler: keeping it as the
    // one to return to would make a fault come back to onCrash for ever.
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == onCrash) continue;
    sigaction(sig, &sa, &gCrashPrevious[sig]);
  }
  std::set_terminate(onUncaught);
}

}  // namespace

void installSignalHandlers() {
  if (gWake[0] < 0 && pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) gWake[0] = gWake[1] = -1;
  for (int sig : {SIGINT, SIGWINCH, SIGCONT}) install(sig, onNoted);
  for (int sig : kStopSignals) install(sig, onNoted);
  for (int sig : kDeferredSignals) install(sig, onTermination);
  // The C library keeps the first few realtime signals for itself; SIGRTMIN
  // is the first one a program can catch.
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, onTermination);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  installCrashHandlers();
}

int signalWakeFd() { return gWake[0]; }

void drainSignalWake() {
  char buf[64];
  while (gWake[0] >= 0 && ::read(gWake[0], buf, sizeof buf) > 0) {
  }
}

bool takeInterrupt() { return gInterrupt.exchange(0) != 0; }

bool takeResize() { return gResize.exchange(0) != 0; }

void raiseResize() { gResize.store(1); }

int terminationRequested() { return gTerminate; }

void requestTermination(int sig) {
  if (gTerminate != 0) return;
  gTerminateAt = handlerMs();
  gTerminate = sig;
}

void forgetTerminationRequest() { gTerminate = 0; }

int takeStopRequest() { return gStop.exchange(0); }

bool takeContinued() { return gContinued.exchange(0) != 0; }

void stopProcess(int sig) {
  struct sigaction dfl {}, old{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, &old);
  // A stop asked for while this one was prepared is answered by it.
  gStop.store(0);
  unblock(sig);
  raise(sig);
  sigaction(sig, &old, nullptr);
}

void dieOfSignal(int sig) {
  if (sig == SIGQUIT) withoutCoreDump();
  signal(sig, SIG_DFL);
  unblock(sig);
  raise(sig);
  _exit(128 + sig);
}

size_t writeWithoutWaiting(int fd, const char* bytes, size_t length) {
  // The flag belongs to the open file, which the shell may share: it is put
  // back at once.
  int flags = fcntl(fd, F_GETFL);
  bool set = flags >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  size_t done = 0;
  while (done < length) {
    ssize_t w = ::write(fd, bytes + done, length - done);
    if (w > 0) done += static_cast<size_t>(w);
    else if (!(w < 0 && errno == EINTR)) break;
  }
  if (set) fcntl(fd, F_SETFL, flags);
  return done;
}

void setEmergencyRestore(const char* bytes, size_t length, int screenFd, int modesFd, const termios* modes) {
  gRestoreArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gRestore.bytes = bytes;
  gRestore.length = bytes ? length : 0;
  gRestore.screenFd = screenFd;
  gRestore.modesFd = modesFd;
  gRestore.haveModes = modes != nullptr;
  if (modes) gRestore.modes = *modes;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gRestoreArmed = 1;
}

void setEmergencyPrefix(const char* bytes, size_t length) {
  PrefixBytes* next = gPrefix.load() == &gPrefixes[0] ? &gPrefixes[1] : &gPrefixes[0];
  if (length == 0 || length > sizeof next->data) {
    gPrefix.store(nullptr);
    return;
  }
  std::memcpy(next->data, bytes, length);
  next->length = length;
  gPrefix.store(next);
}

void disarmEmergencyRestore() { gRestoreArmed = 0; }

void rearmEmergencyRestore() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gRestoreArmed = gRestore.screenFd >= 0 || gRestore.haveModes;
}
