#pragma once
// Runs the built tool as a process of its own, without a terminal: a scripted
// run whose input is fed and output gathered, or a run started in the
// background that the test waits for. (The pty harness runs it on one.)
#include <string>
#include <sys/types.h>
#include <vector>

// The built tool and helpers, from the build tree.
std::string toolPath();
// The tool to run: for an unprivileged run, a copy that any user can run.
std::string toolPathFor(bool unprivileged);
std::string makeGamePath();
// "HOME=..." for the tool: a folder of the test process's own, removed at its
// exit, so that what the tool keeps in a home directory stays out of the
// tester's. Anyone may write there (sticky), runs as nobody too.
std::string testHomeEntry();
// The folder of testHomeEntry.
std::string testHome();

// In a forked child about to run the tool: the file size limit, then the
// unprivileged user (nobody when the tests run as root; any other user is
// unprivileged already). Only calls that are safe after fork.
bool applyChildLimits(long fileSizeLimit, bool unprivileged, int group = -1);

struct RunResult {
  int status = -1;      // exit status, or -1 when ended by a signal
  int signal = 0;
  std::string output;   // standard output
  std::string errors;   // standard error
};

// Runs the tool with standard input and output redirected (no terminal at
// all: a new session without a controlling terminal), in `directory`. A run
// that has not ended after a minute is killed.
struct ToolOptions {
  bool unprivileged = false;     // as nobody, so file permissions apply
  int group = -1;                // with `unprivileged`: nobody in this group too (a sysop in the game's group)
  long fileSizeLimit = -1;       // RLIMIT_FSIZE in bytes: a disk that fills up
  bool removeDirectory = false;  // the directory is removed before the tool starts
  std::vector<std::string> arguments{};    // command-line arguments after the tool's name
  std::vector<std::string> environment{};  // extra NAME=value entries
  bool closeInput = false;       // standard input closed (no input given)
  bool closeOutput = false;      // standard output closed (nothing captured)
  long outputLimit = -1;         // a reader that quits after this many bytes
  const char* outputFile = nullptr;  // standard output goes to this file instead
  bool nonBlockingOutput = false;    // the output pipe is left non-blocking
  std::string program{};             // run this instead of the tool (`arguments` are its own)
};
RunResult runRedirected(const std::string& directory, const std::string& input, const ToolOptions& options = {});

// The environment entries that load the fault shim into the tool with these
// rules (see tests/shim/fault_shim.cpp).
std::vector<std::string> faultEnvironment(const std::string& faults);

// A run started in a session of its own without a terminal; the test waits
// for it with reap().
struct StartOptions {
  std::string directory{};
  std::string inputPath{};   // standard input from this file (empty: /dev/null)
  std::string outputPath{};  // standard output into this file, made anew
  int outputFd = -1;         // or onto this descriptor; neither: /dev/null
  // Run `sh -c SCRIPT TOOL` instead of the tool (the script's $0 names it).
  std::string shellScript{};
  std::vector<std::string> arguments{};  // the tool's command-line arguments
  std::string errorPath{};               // standard error into this file, made anew
};
pid_t startTool(const StartOptions& options);

// Waits for `pid` to end, at most `timeoutMs`; kills it after that. False
// when it had to be killed.
bool reap(pid_t pid, int& status, int timeoutMs);

// Kills a started run that the test leaves early (a failed assertion).
struct KillOnExit {
  pid_t pid;
  ~KillOnExit();
};

// The state letter of a process in /proc (R, S, T for stopped...), or 0.
char processState(pid_t pid);
