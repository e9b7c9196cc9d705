#include "broadcast/run.h"
#include "broadcast/failure_report.h"
#include "broadcast/phases.h"

#include "console/console.h"
#include "platform/file_access.h"
#include "platform/signals.h"

#include <cstdlib>
#include <new>

namespace {

// Restores the terminal and ends as the signal would have.
[[noreturn]] void endBySignal(int sig) {
  // What was delivered before the signal stays delivered.
  if (int code = syncWrittenFiles()) writeToStdout(failureReport(failureAt(code, std::source_location::current())));
  closeConsole();
  dieOfSignal(sig);
}

[[noreturn]] void breakEnding() {
  discardTypedAhead();
  writeToStdout("*Break*");
  endRun(Ending::Break);
}

}  // namespace

void endRun(Ending ending) {
  try {
    bool keyWait = ending == Ending::Failure || ending == Ending::Break;
    if (keyWait && keyWaitPossible()) {
      writeToStdout("\r\nHit any key to return to system");
      waitForAnyKey();
      writeToStdout("\r\n");
    }
  } catch (const TerminationSignal& s) {
    endBySignal(s.signal);
  }
  closeConsole();
  if (int sig = terminationRequested()) dieOfSignal(sig);
  bool failed = ending == Ending::Failure || ending == Ending::InputExhausted;
  std::exit(failed ? exit_status::kFailed : exit_status::kDone);
}

void reportFailure(const RunFailure& f) {
  // The players before the one in hand have their blocks on disk.
  int syncCode = syncWrittenFiles();
  writeToStdout(failureReport(f));
  if (f.closeCode != 0) writeToStdout(failureReport({f.closeCode, f.closeFile, f.closeLine}));
  if (syncCode != 0) writeToStdout(failureReport(failureAt(syncCode, std::source_location::current())));
  endRun(Ending::Failure);
}

void runBroadcast(const RunOptions& options) {
  (void)options;
  takeTerminal();
  try {
    startConsole();
    startKeyboard();
    long long playerCount = countPlayers();
    std::optional<MessageBuffer> message = enterMessage();
    if (!message) endRun(Ending::Normal);
    bool replyWanted = chooseReply();
    endKeyDialogue();
    deliverMessage(playerCount, *message, replyWanted);
    endRun(Ending::Normal);
  } catch (const RunFailure& f) {
    reportFailure(f);
  } catch (const BreakRequested&) {
    breakEnding();
  } catch (const InputExhausted&) {
    endRun(Ending::InputExhausted);
  } catch (const TerminationSignal& s) {
    endBySignal(s.signal);
  } catch (const std::bad_alloc&) {
    reportFailure(failureAt(failure::kOutOfStringSpace, std::source_location::current()));
  }
}
