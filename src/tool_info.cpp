#include "tool_info.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef REZ_VERSION
#error "REZ_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: rezarezop\n"
    "       rezarezop --help | --version\n"
    "\n"
    "Sends one message from the sysop to every player of the Varn game kept in\n"
    "the current directory: counts the players in PLAYER.DAT, takes up to 25\n"
    "lines typed at the terminal (or read from standard input), asks whether\n"
    "the players are to reply, and appends the message to each MAILn.DAT.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when delivered, aborted or broken off; 1 after a failure\n"
    "report; 128+n when ended by signal n. See rezarezop(1).\n";

// Nothing else is touched before this: no file, no terminal mode.
int answer(const char* text) {
  bool written = std::fputs(text, stdout) >= 0;
  if (std::fflush(stdout) == 0 && written) return 0;
  std::fprintf(stderr, "rezarezop: standard output: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

int answerInfoRequest(int argc, const char* const* argv) {
  if (argc != 2) return -1;
  const char* arg = argv[1];
  if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return answer(kUsage);
  if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) return answer("rezarezop " REZ_VERSION "\n");
  return -1;
}
