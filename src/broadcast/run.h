#pragma once
// The run and its endings: the entry point calls runBroadcast, which never
// returns.
#include "broadcast/run_options.h"
#include "platform/run_failure.h"

// Exit statuses the tool ends with.
namespace exit_status {
constexpr int kDone = 0;     // finished, aborted, or broken off by the sysop
constexpr int kFailed = 1;   // a failure report, or input ran out before the reply
constexpr int kUsage = 64;   // the command line asked for what cannot be (sysexits' EX_USAGE)
constexpr int kTryLater = 75;  // another program held a file all the wait, or the disk or quota was full
}  // namespace exit_status

[[noreturn]] void runBroadcast(const RunOptions& options);
[[noreturn]] void reportFailure(const RunFailure& f);

enum class Ending { Normal, InputExhausted, Break, Failure };
// `tryLater`: the run may pass when tried again later (exit_status::kTryLater).
[[noreturn]] void endRun(Ending ending, bool tryLater = false);
