/*
 * Turns the argument vector into a CommandLine without printing or exiting; acting on the result
 * is left to the caller. Help and version are settled first. Otherwise one pass over the arguments
 * matches each option with isOption, fetches its value with takeValue and parses it into the run
 * options. The first mistake ends the pass with a usage error.
 */
#include "command_line.h"

#include "broadcast/player_ranges.h"

#include <cstring>

namespace {

// A lock wait beyond a day is a slip (milliseconds typed for seconds).
constexpr long long kMostLockWaitSeconds = 24 * 60 * 60;

// The option's value: after "=" in the same argument, else the next argument.
bool takeValue(int argc, const char* const* argv, int& i, std::string_view option, std::string_view& value) {
  // Relies on isOption having matched, so a longer argument has "=" right after the name.
  // "--players=" succeeds here with an empty value, which the option's parser then judges.
  std::string_view arg = argv[i];
  if (arg.size() > option.size() && arg[option.size()] == '=') {
    value = arg.substr(option.size() + 1);
    return true;
  }
  if (i + 1 >= argc) return false;
  // Moves the caller's loop index as well, so the value is not read again as an argument. Whatever
  // comes next is taken, even "--lock-wait".
  value = argv[++i];
  return true;
}

bool isOption(std::string_view arg, std::string_view option) {
  return arg == option || (arg.size() > option.size() && arg.substr(0, option.size()) == option &&
                           arg[option.size()] == '=');
}

CommandLine usageError(std::string error) {
  // Starts from a fresh CommandLine: options parsed before the mistake are not carried along.
  CommandLine c;
  c.action = CommandLine::Action::UsageError;
  c.error = std::move(error);
  return c;
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine c;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    c.action = CommandLine::Action::Help;
    return c;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
    c.action = CommandLine::Action::Version;
    return c;
  }
  bool playersGiven = false, lockWaitGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    if (isOption(arg, "--players")) {
      if (playersGiven) return usageError("--players given twice");
      playersGiven = true;
      if (!takeValue(argc, argv, i, "--players", value)) return usageError("--players needs a list of players");
      if (!parsePlayerList(value, c.options.players))
        return usageError("--players takes numbers from 1 and ranges such as 2,4-6,9- (not " + quoted(value) + ")");
    } else if (isOption(arg, "--lock-wait")) {
      if (lockWaitGiven) return usageError("--lock-wait given twice");
      lockWaitGiven = true;
      long long seconds = 0;
      if (!takeValue(argc, argv, i, "--lock-wait", value) || !parseWholeNumber(value, kMostLockWaitSeconds, seconds))
        return usageError("--lock-wait takes whole seconds from 0 to " + std::to_string(kMostLockWaitSeconds));
      c.options.lockWaitSeconds = static_cast<int>(seconds);
    } else if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "-V") {
      return usageError(std::string(arg) + " stands alone");
    } else {
      // The size check keeps an empty argument from being indexed; it is reported as unexpected.
      return usageError((arg.size() > 0 && arg[0] == '-' ? "unknown option " : "unexpected argument ") + quoted(arg));
    }
  }
  return c;
}
