#pragma once
// What the tool says about itself and its command line, on standard output
// or, for a usage error, standard error. Each gives the exit status.
#include <string>

// The usage (--help): 0, or 1 when standard output cannot be written.
int showHelp();
// The version (--version): the same.
int showVersion();
// A usage error: what was wrong and where the help is, on standard error; 64.
int showUsageError(const std::string& error);
