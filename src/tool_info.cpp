/*
 * Prints fixed or ready-made text and returns the status the process is to exit with. Help and
 * version share one path to standard output, where a failed write changes the status; a usage
 * error goes to standard error and keeps its status either way.
 */
#include "tool_info.h"

#include "broadcast/failure_report.h"
#include "broadcast/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef REZ_VERSION
#error "REZ_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

// The numbers in this text are typed by hand, so a changed default wait, line limit or exit status
// must be changed here too.
constexpr const char* kUsage =
    "Usage: rezarezop [--players LIST] [--lock-wait SECONDS]\n"
    "       rezarezop --help | --version\n"
    "\n"
    "Sends one message from the sysop to every player of the Varn game kept in\n"
    "the current directory: counts the players in PLAYER.DAT, takes up to 25\n"
    "lines typed at the terminal (or read from standard input), asks whether\n"
    "the players are to reply, and appends the message to each MAILn.DAT.\n"
    "\n"
    "  --players LIST        send only to these players: numbers and ranges\n"
    "                        separated by commas (3, 2,4-6, 9- for 9 to the last)\n"
    "  --lock-wait SECONDS   how long to wait for a file another program holds\n"
    "                        (default 20; 0: not at all)\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "When a run stops before every player has the message, the message is kept\n"
    "in a file and the last line on standard error is the command that sends it\n"
    "to the players still without it.\n"
    "\n"
    "Exit status: 0 every player asked for has the message (or the sysop\n"
    "aborted or broke off); 75 try again later (a file held by another program,\n"
    "a full disk); 64 a usage error; 1 another failure; 128+n ended by signal n.\n"
    "See rezarezop(1).\n";

// Nothing else is touched before this: no file, no terminal mode.
int answer(const char* text) {
  bool written = std::fputs(text, stdout) >= 0;
  // A successful fputs may only have filled the buffer, so the flush comes first and always runs:
  // with output to /dev/full it fails here, and the result is 1, not 0.
  if (std::fflush(stdout) == 0 && written) return exit_status::kDone;
  std::fprintf(stderr, "rezarezop: standard output: %s\n", std::strerror(errno));
  return exit_status::kFailed;
}

}  // namespace

int showHelp() { return answer(kUsage); }

// REZ_VERSION must be a string literal, since it is joined to its neighbours at compile time.
int showVersion() { return answer("rezarezop " REZ_VERSION "\n"); }

int showUsageError(const std::string& error) {
  std::fputs(usageErrorText(error).c_str(), stderr);
  return exit_status::kUsage;
}
