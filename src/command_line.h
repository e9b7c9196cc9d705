#pragma once
// What the command line asks for: the help, the version, or a run with its
// options; anything else is a usage error, found before any file is touched.
#include "broadcast/run_options.h"

#include <string>
#include <string_view>

struct CommandLine {
  enum class Action { Run, Help, Version, UsageError };
  Action action = Action::Run;
  RunOptions options;
  std::string error;  // for a usage error: what was wrong, in a few words
};

CommandLine parseCommandLine(int argc, const char* const* argv);

