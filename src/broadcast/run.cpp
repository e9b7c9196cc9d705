#include "broadcast/run.h"
#include "broadcast/failure_report.h"
#include "broadcast/number_text.h"
#include "broadcast/phases.h"

#include "console/console.h"
#include "platform/signals.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Restores the terminal and ends as the signal would have.
[[noreturn]] void endBySignal(int sig) {
  closeConsole();
  dieOfSignal(sig);
}

[[noreturn]] void breakEnding() {
  discardTypedAhead();
  writeToStdout("*Break*");
  endRun(Ending::Break);
}

// Names the players whose mail files another program held all the wait, on
// standard error once the screen is given back, and ends for a later try.
[[noreturn]] void endWithPlayersHeld(const std::vector<long long>& held) {
  closeConsole();
  if (int sig = terminationRequested()) dieOfSignal(sig);
  std::string text;
  for (long long player : held)
    text += "rezarezop: MAIL" + NumberText(player) + ".DAT (player " + NumberText(player) +
            "): held by another program; not delivered\n";
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  std::exit(exit_status::kTryLater);
}

// A full disk or quota passes once room is made.
bool passesLater(const RunFailure& f) {
  return f.tryLater || f.code == failure::kDiskFull || f.code == failure::kTooManyFiles;
}

}  // namespace

void endRun(Ending ending, bool tryLater) {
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
  std::exit(tryLater ? exit_status::kTryLater : failed ? exit_status::kFailed : exit_status::kDone);
}

void reportFailure(const RunFailure& f) {
  writeToStdout(failureReport(f));
  if (f.closeCode != 0) writeToStdout(failureReport({f.closeCode, f.closeFile, f.closeLine}));
  endRun(Ending::Failure, passesLater(f));
}

void runBroadcast(const RunOptions& options) {
  takeTerminal();
  try {
    startConsole();
    startKeyboard();
    long long playerCount = countPlayers(options.lockWaitSeconds);
    std::optional<MessageBuffer> message = enterMessage();
    if (!message) endRun(Ending::Normal);
    bool replyWanted = chooseReply();
    endKeyDialogue();
    std::vector<long long> held = deliverMessage(playerCount, *message, replyWanted, options.lockWaitSeconds);
    if (!held.empty()) endWithPlayersHeld(held);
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
