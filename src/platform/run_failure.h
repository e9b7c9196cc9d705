#pragma once
// The failures and endings that any layer may raise, and only the run catches.
// Bottom layer: includes nothing of the tool's but the platform.
#include <cstdint>
#include <source_location>

// The number of a place that raises, among those of its source file. Each
// place keeps its number for good (a new one takes the next free number), so
// that a report's address names the same place in every version of the tool.
enum class FailurePoint : uint16_t {};

// What a failing operation raises: the code selects the message, the address
// names the place in the tool (source file number : failure point).
struct RunFailure {
  int code = 0;
  uint16_t file = 0;
  uint16_t point = 0;
  // Closing the file in hand failed in its turn (closeCode 0: it did not):
  // that failure is reported second, in the same form, before the key wait.
  int closeCode = 0;
  uint16_t closeFile = 0;
  uint16_t closePoint = 0;
  // The failure passes if the run is tried again later (another program held
  // a file all the time the run waited): the exit status says so.
  bool tryLater = false;
  // The file kept changing while it was read (a game saving it without a lock).
  bool keptChanging = false;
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

// Raises a RunFailure at `point` of the caller's file.
[[noreturn]] void raiseFailure(int code, FailurePoint point,
                               std::source_location where = std::source_location::current());
// The same, carrying `closing` (code 0: none) as the failed close that followed.
[[noreturn]] void raiseFailure(int code, FailurePoint point, const RunFailure& closing,
                               std::source_location where = std::source_location::current());

// The same for a failure that passes when the run is tried again later.
[[noreturn]] void raiseTryLater(int code, FailurePoint point,
                                std::source_location where = std::source_location::current());

// The failure of `code` at `point` of the file of `where`.
RunFailure failureAt(int code, FailurePoint point, std::source_location where = std::source_location::current());

// The number that a report's address gives the source file at `path` (its
// place in the list of files that raise), 0xFFFF for a file not in the list.
uint16_t sourceFileNumber(const char* path);

// Redirected input ran out while the reply key was awaited: the run ends at
// once, silently, with nothing delivered.
struct InputExhausted {};
// Ctrl-C or Ctrl-Break during line entry.
struct BreakRequested {};
// A signal that ends the run (SIGTERM, SIGHUP and the others) reached a safe point.
struct TerminationSignal {
  int signal = 0;
};
// Follows a pending stop or continue, then raises TerminationSignal if one
// is pending; call only at safe points.
void checkTermination();
