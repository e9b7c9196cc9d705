#pragma once
// Runs the built tool in a pseudo-terminal of a chosen size, rendered by
// libvterm: answer its cursor query, send keys, wait for a screen state or an
// exit, read cells, colours and the cursor.
#include "game_files.h"
#include "tool_process.h"
#include "vterm_view.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

struct PtyOptions {
  std::string directory;          // where the tool runs (the game directory)
  bool answerCursorQuery = true;  // a terminal that does not answer: false
  bool answerShapeQuery = true;   // a terminal that ignores the cursor shape query: false
  // Another terminal's answers: each libvterm answer `first` is sent as
  // `second` instead ("" drops it).
  std::vector<std::pair<std::string, std::string>> otherAnswers;
  // A slow link: the terminal's answers reach the tool this long after they
  // were asked (whole), or their first byte at once and the rest this long after.
  int answerDelayMs = 0;
  int answerRestAfterMs = 0;
  std::string stdinFile;          // redirect standard input from this file
  int stdinFd = -1;               // or onto this open file, shared with the test
  std::string stdoutFile;         // redirect standard output to this file
  bool unprivileged = false;      // run as nobody, so file permissions apply
  std::vector<std::string> environment;  // extra NAME=value entries
  std::vector<std::string> arguments;    // command-line arguments after the tool's name
  long fileSizeLimit = -1;        // RLIMIT_FSIZE in bytes, -1: none
  // The tool runs as a shell's foreground job: in a process group of its
  // own, below a session leader that waits for it, so that a stop signal
  // stops it (a process group without a parent in its session is orphaned,
  // and the system drops stop signals sent to it).
  bool asJob = false;
  tcflag_t extraLocalModes = 0;  // added to the terminal's c_lflag before the start (TOSTOP)
  // Typed before the tool starts, while the terminal still has the shell's
  // modes (CR becomes LF, the text is echoed).
  std::string typedBeforeStart;
  // The test holds the terminal open too, so that what the tool leaves unread
  // is still there after it ends (unreadInput).
  bool keepInputQueue = false;
};

class PtySession {
 public:
  PtySession(int rows, int cols);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // What the terminal shows before the tool starts (a shell's output).
  void preload(const std::string& bytes) { view_.input(bytes); }
  void start(const PtyOptions& options);
  void send(const std::string& bytes);
  // Pumps the terminal until `done` holds or the time runs out.
  bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000);
  bool waitForText(const std::string& text, int timeoutMs = 20000);
  // Pumps until no byte has come for `quietMs`.
  void waitQuiet(int quietMs = 300, int timeoutMs = 20000);
  // Waits for the tool to end; its raw wait status.
  bool waitExit(int timeoutMs = 20000);
  int exitCode() const;       // the exit status, or -1 if ended by a signal
  int exitSignal() const;     // the signal that ended it, or 0
  bool exited() const { return exited_; }
  // Presses a key again and again until the tool ends: the key wait of an
  // ending drops the keys pressed during its short pause.
  bool pressUntilExit(const std::string& key, int timeoutMs = 20000);
  // Sends `sig` to the tool.
  void signal(int sig);
  // A job's shell moves it to the background or back to the foreground.
  void toBackground();
  void toForeground();
  void resize(int rows, int cols);
  // Stops the terminal's output to the screen, as Ctrl-S does when the
  // terminal's flow control is on: the tool's writes wait.
  void stopOutput();
  // The terminal modes as the tool's side of the pty has them now.
  termios modes() const;
  // What the tool left unread in the terminal's input (keepInputQueue).
  std::string unreadInput();
  // The modes the pty had before the tool started.
  termios initialModes() const { return initialModes_; }
  pid_t pid() const { return pid_; }
  // The tool's process: the foreground job's leader when it runs as a job.
  pid_t toolPid() const;
  size_t bytesReceived() const { return received_; }
  // Every byte the tool has written to the terminal.
  const std::string& output() const { return output_; }
  // Whether the tool's output left bracketed paste on ('h'), off ('l') or never set it (0).
  char bracketedPaste() const;

  VtermView& view() { return view_; }
  const VtermView& view() const { return view_; }

 private:
  bool pumpOnce(int timeoutMs);
  void reap();

  VtermView view_;
  int master_ = -1;
  int stoppedSlave_ = -1;
  int heldSlave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  bool answer_ = true;
  int answerDelayMs_ = 0, answerRestAfterMs_ = 0;
  std::vector<std::pair<long long, std::string>> pendingReplies_;  // when each goes out, and what
  bool answerShape_ = true;
  std::vector<std::pair<std::string, std::string>> otherAnswers_;
  bool asJob_ = false;
  mutable pid_t job_ = -1;
  size_t received_ = 0;
  std::string output_;
  termios initialModes_{};
};

// A game of `players` players, P1 to Pn, in a folder of its own below
// `base`, for runs on a terminal.
struct FreshGame {
  ScopedTempDir dir;
  explicit FreshGame(int players, const std::string& base = "/tmp");
  // The tool runs in the game's folder.
  PtyOptions options() const;
  std::string mailPath(int player) const { return dir.file("MAIL" + std::to_string(player) + ".DAT"); }
};

// Starts the tool on `pty` and waits for the prompt of the message's first line.
::testing::AssertionResult startAtFirstLine(PtySession& pty, const PtyOptions& options);
// Types `line`, ends the message with a blank line and waits for the reply prompt.
::testing::AssertionResult typeUpToReplyPrompt(PtySession& pty, const std::string& line);
// Types "Hello", the blank line after it and Enter at the reply prompt (replies
// asked for) in one burst: the dialogue of a delivery.
void sendHelloDialogue(PtySession& pty);
// The same dialogue a step at a time, each once the tool asks for it (from the
// first line's prompt on), with `reply` at the reply prompt.
::testing::AssertionResult typeHelloAtEachPrompt(PtySession& pty, const std::string& reply);
