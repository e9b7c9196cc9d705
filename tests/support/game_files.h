#pragma once
// Game files for tests: player records and mail files.
#include <string>
#include <vector>

// One 236-byte player record whose leading text has length byte `length` and
// characters `text` (the rest of the field and record filled with `fill`).
std::string playerRecord(int length, const std::string& text, char fill = 'z');
// A PLAYER.DAT of records with these leading texts (record 1 first).
std::string playerFile(const std::vector<std::string>& names);

// The block a run appends for the message "Hello" (one line), with or
// without the reply request.
std::string helloBlock(bool reply);

// The message of the failure report that ends `output`, or a note that none does.
std::string reportLine(const std::string& output);

struct RunResult {
  int status = -1;      // exit status, or -1 when ended by a signal
  int signal = 0;
  std::string output;   // standard output
  std::string errors;   // standard error
};

// Runs the tool with standard input and output redirected (no terminal at
// all: a new session without a controlling terminal), in `directory`. A run
// that has not ended after a minute is killed.
struct RunOptions {
  bool unprivileged = false;     // as nobody, so file permissions apply
  long fileSizeLimit = -1;       // RLIMIT_FSIZE in bytes: a disk that fills up
  bool removeDirectory = false;  // the directory is removed before the tool starts
  std::vector<std::string> arguments{};    // command-line arguments after the tool's name
  std::vector<std::string> environment{};  // extra NAME=value entries
  bool closeInput = false;       // standard input closed (no input given)
  bool closeOutput = false;      // standard output closed (nothing captured)
  long outputLimit = -1;         // a reader that quits after this many bytes
  const char* outputFile = nullptr;  // standard output goes to this file instead
  bool nonBlockingOutput = false;    // the output pipe is left non-blocking
};
RunResult runRedirected(const std::string& directory, const std::string& input, const RunOptions& options = {});
