#include "broadcast/run.h"
#include "command_line.h"
#include "tool_info.h"

int main(int argc, char** argv) {
  CommandLine command = parseCommandLine(argc, argv);
  switch (command.action) {
    case CommandLine::Action::Help: return showHelp();
    case CommandLine::Action::Version: return showVersion();
    case CommandLine::Action::UsageError: return showUsageError(command.error);
    case CommandLine::Action::Run: break;
  }
  runBroadcast(command.options);
}
