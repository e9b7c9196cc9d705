// Runs a command and prints on standard error "SECONDS KIB CPU FAULTS": the
// wall time, the peak resident memory in KiB, the processor time in seconds
// and the page faults (each a page of memory touched for the first time).
//   measure [-n COUNT] [-i INPUT] [-t 1] COMMAND [ARG...]
// -n runs it COUNT times one after the other (the times are sums, the
// memory the largest); -i opens INPUT afresh as standard input of each run;
// -t 1 puts its standard output and error on a pseudo-terminal of 80 x 25
// (its controlling terminal), which measure reads as fast as it can and whose
// cursor position queries it answers (the cursor in the bottom row).
// Otherwise standard input and output are the caller's. Each run is in a
// session of its own, without a controlling terminal, as under cron or CI:
// the tool then neither opens nor queries a terminal the benchmark runs in.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads the terminal until the command has closed it, answering its queries.
void serveTerminal(int master) {
  std::string tail;  // a query split across two reads
  char buf[65536];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    tail.append(buf, static_cast<size_t>(n));
    for (size_t at = 0; (at = tail.find("\x1b[6n", at)) != std::string::npos; at += 4) {
      static const char answer[] = "\x1b[25;1R";
      if (write(master, answer, sizeof answer - 1) < 0) return;
    }
    tail.erase(0, tail.size() > 3 ? tail.size() - 3 : 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  long count = 1;
  const char* input = nullptr;
  bool onTerminal = false;
  int arg = 1;
  for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
    if (std::strcmp(argv[arg], "-n") == 0) count = std::atol(argv[arg + 1]);
    else if (std::strcmp(argv[arg], "-i") == 0) input = argv[arg + 1];
    else if (std::strcmp(argv[arg], "-t") == 0) onTerminal = std::atoi(argv[arg + 1]) != 0;
    else break;
  }
  if (arg >= argc || count < 1) {
    std::fprintf(stderr, "usage: measure [-n COUNT] [-i INPUT] [-t 1] COMMAND [ARG...]\n");
    return 2;
  }
  int result = 0;
  long maxKib = 0;
  double cpu = 0;
  long faults = 0;
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    int master = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_t pid = onTerminal ? forkpty(&master, nullptr, nullptr, &ws) : fork();
    if (pid == 0) {
      if (!onTerminal) setsid();
      if (input) {
        int fd = open(input, O_RDONLY);
        if (fd < 0 || dup2(fd, 0) < 0) _exit(126);
        close(fd);
      }
      execvp(argv[arg], argv + arg);
      _exit(127);
    }
    if (master >= 0) {
      serveTerminal(master);
      close(master);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 125;
    if (usage.ru_maxrss > maxKib) maxKib = usage.ru_maxrss;
    faults += usage.ru_minflt + usage.ru_majflt;
    cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (result == 0) result = code;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "%.6f %ld %.6f %ld\n", seconds, maxKib, cpu, faults);
  return result;
}
