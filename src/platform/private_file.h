#pragma once
// Files of the sysop's own, outside the game directory.
#include <string>

// Writes `bytes` to a new file of the user's own (mode 0600, a unique name
// beginning with `prefix`) in the home directory, else in $TMPDIR or /tmp:
// never in the current directory. Its path, or empty with `err` set.
std::string writePrivateFile(const std::string& prefix, const std::string& bytes, int& err);

// The current directory's path, or "." when it cannot be told.
std::string currentDirectoryPath();

// Writes a text to standard error as it is; false when not all of it could
// be written (a terminal that hung up), which is then lost.
bool writeStandardError(const std::string& text);

// Standard error is the same terminal as `fd`.
bool standardErrorIsTerminalOf(int fd);
