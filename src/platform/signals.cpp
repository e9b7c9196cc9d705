#include "platform/signals.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <termios.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t gInterrupt = 0;
volatile sig_atomic_t gResize = 0;
volatile sig_atomic_t gTerminate = 0;
int gWake[2] = {-1, -1};

const char* gRestoreBytes = nullptr;
int gRestoreFd = -1;
termios gRestoreModes{};
bool gHaveRestoreModes = false;

void wake() {
  if (gWake[1] >= 0) {
    int saved = errno;
    char c = 0;
    ssize_t ignored = ::write(gWake[1], &c, 1);
    (void)ignored;
    errno = saved;
  }
}

void onSignal(int sig) {
  switch (sig) {
    case SIGINT: gInterrupt = 1; break;
    case SIGWINCH: gResize = 1; break;
    default:
      if (gTerminate != 0) {
        // A second request: the run did not reach a safe point; restore and go.
        if (gRestoreBytes && gRestoreFd >= 0) {
          ssize_t ignored = ::write(gRestoreFd, gRestoreBytes, std::strlen(gRestoreBytes));
          (void)ignored;
        }
        if (gHaveRestoreModes) tcsetattr(gRestoreFd, TCSANOW, &gRestoreModes);
        signal(sig, SIG_DFL);
        raise(sig);
      }
      gTerminate = sig;
      break;
  }
  wake();
}

}  // namespace

void installSignalHandlers() {
  if (gWake[0] < 0 && pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) gWake[0] = gWake[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait must see the signal
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

int signalWakeFd() { return gWake[0]; }

void drainSignalWake() {
  char buf[64];
  while (gWake[0] >= 0 && ::read(gWake[0], buf, sizeof buf) > 0) {
  }
}

bool takeInterrupt() {
  bool was = gInterrupt != 0;
  gInterrupt = 0;
  return was;
}

bool takeResize() {
  bool was = gResize != 0;
  gResize = 0;
  return was;
}

int terminationRequested() { return gTerminate; }

void requestTermination(int sig) {
  if (gTerminate == 0) gTerminate = sig;
}

void dieOfSignal(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void setEmergencyRestore(const char* bytes, int fd, const void* termiosCopy) {
  gRestoreBytes = bytes;
  gRestoreFd = fd;
  if (termiosCopy) {
    std::memcpy(&gRestoreModes, termiosCopy, sizeof gRestoreModes);
    gHaveRestoreModes = true;
  }
}
