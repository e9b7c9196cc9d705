/*
 * Answers an information request first; with a negative status from that, reads the lock wait from
 * the arguments and starts the broadcast run with it.
 */
#include "broadcast/run.h"
#include "tool_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// `--lock-wait SECONDS` (whole seconds, 0 allowed); a bad number is a usage
// error (64).
RunOptions runOptionsFrom(int argc, char** argv) {
  RunOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--lock-wait") != 0) continue;
    char* end = nullptr;
    long seconds = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
    // A missing value leaves `end` null, "5x" stops at the x, and an overflowing number comes back
    // as LONG_MAX, past the limit.
    if (!end || end == argv[i + 1] || *end != '\0' || seconds < 0 || seconds > 86400) {
      std::fputs("rezarezop: usage: rezarezop [--lock-wait SECONDS]\n", stderr);
      std::exit(64);
    }
    options.lockWaitSeconds = static_cast<int>(seconds);
    // Steps over the value; a later `--lock-wait` replaces it.
    ++i;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = answerInfoRequest(argc, argv); status >= 0) return status;
  runBroadcast(runOptionsFrom(argc, argv));
}
