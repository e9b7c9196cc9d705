#pragma once
// The broadcast: the run, its phases and the values they hand on.
#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>

// The message as entered: lines 1 to 25 (line 26 and lines never entered read
// as the empty text) and the number of the line at which entry stopped.
struct MessageBuffer {
  std::array<std::string, 27> lines{};  // index 1 to 26; 0 unused
  int lineCount = 0;                    // 2 to 26 when delivered
  const std::string& line(int n) const { return lines.at(static_cast<size_t>(n)); }
};

// What a failing operation raises: the code selects the message, the location
// names the place in the tool (source file number : line).
struct RunFailure {
  int code = 0;
  uint16_t file = 0;
  uint16_t line = 0;
  // Closing the file in hand failed in its turn (closeCode 0: it did not):
  // that failure is reported second, in the same form, before the key wait.
  int closeCode = 0;
  uint16_t closeFile = 0;
  uint16_t closeLine = 0;
};

// The failure codes this tool raises.
namespace failure {
constexpr int kIllegalFunctionCall = 5;
constexpr int kOutOfMemory = 7;
constexpr int kOutOfStringSpace = 14;
constexpr int kDeviceFault = 25;
constexpr int kDeviceIoError = 57;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;
constexpr int kBadFileName = 64;
constexpr int kTooManyFiles = 67;
constexpr int kDeviceUnavailable = 68;
constexpr int kPermissionDenied = 70;
constexpr int kDiskNotReady = 71;
constexpr int kDiskMediaError = 72;
constexpr int kPathFileAccess = 75;
constexpr int kPathNotFound = 76;
}  // namespace failure

// Raises a RunFailure located at the caller.
[[noreturn]] void raiseFailure(int code, std::source_location where = std::source_location::current());
// The same, carrying `closing` (code 0: none) as the failed close that followed.
[[noreturn]] void raiseFailure(int code, const RunFailure& closing,
                               std::source_location where = std::source_location::current());

// The location of a place in the tool: a number for its source file and its line.
RunFailure failureAt(int code, std::source_location where);

// The message text of a failure code ("Unprintable error" for one without).
std::string failureMessage(int code);

// The whole failure report: CR LF, message, module, address, CR LF.
std::string failureReport(const RunFailure& f);

// The decimal digits of a whole number: no sign, space or leading zero.
std::string NumberText(long long n);

// Redirected input ran out while the reply key was awaited: the run ends at
// once, silently, with nothing delivered.
struct InputExhausted {};
// Ctrl-C or Ctrl-Break during line entry.
struct BreakRequested {};
// SIGTERM or SIGHUP reached a safe point.
struct TerminationSignal {
  int signal = 0;
};
// Raises TerminationSignal if one is pending; call only at safe points.
void checkTermination();

// Exit statuses the tool ends with.
namespace exit_status {
constexpr int kDone = 0;     // finished, aborted, or broken off by the sysop
constexpr int kFailed = 1;   // a failure report, or input ran out before the reply
}  // namespace exit_status

// The phases, in the order the run calls them.
long long countPlayers();
std::optional<MessageBuffer> enterMessage();
bool chooseReply();
void deliverMessage(long long playerCount, const MessageBuffer& message, bool replyWanted);

// The run: never returns.
[[noreturn]] void runBroadcast();
[[noreturn]] void reportFailure(const RunFailure& f);

enum class Ending { Normal, InputExhausted, Break, Failure };
[[noreturn]] void endRun(Ending ending);
