#pragma once
// The broadcast: the run, its phases and the values they hand on.
// Top layer: uses the console and the platform, never the other way round.
#include "platform/run_failure.h"

#include <array>
#include <optional>
#include <string>

// The message as entered: lines 1 to 25 (line 26 and lines never entered read
// as the empty text) and the number of the line at which entry stopped.
struct MessageBuffer {
  std::array<std::string, 27> lines{};  // index 1 to 26; 0 unused
  int lineCount = 0;                    // 2 to 26 when delivered
  const std::string& line(int n) const { return lines.at(static_cast<size_t>(n)); }
};

// The message text of a failure code ("Unprintable error" for one without).
std::string failureMessage(int code);

// The whole failure report: CR LF, message, module, address, CR LF.
std::string failureReport(const RunFailure& f);

// The decimal digits of a whole number: no sign, space or leading zero.
std::string NumberText(long long n);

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

// The reply prompt's parts: the prompt written, with where its "Y" stands
// (its row relative to the cursor's, its column); the "N" written over it.
struct ReplyPrompt {
  int rowsFromCursor = 0;
  int column = 0;
};
ReplyPrompt writeReplyPrompt();
void writeNoOverY(const ReplyPrompt& prompt);

// The run: never returns.
[[noreturn]] void runBroadcast();
[[noreturn]] void reportFailure(const RunFailure& f);

enum class Ending { Normal, InputExhausted, Break, Failure };
[[noreturn]] void endRun(Ending ending);
