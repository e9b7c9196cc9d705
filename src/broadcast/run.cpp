#include "broadcast/run.h"
#include "broadcast/failure_report.h"
#include "broadcast/number_text.h"
#include "broadcast/phases.h"
#include "broadcast/player_ranges.h"
#include "broadcast/unfinished_run.h"

#include "console/console.h"
#include "platform/file_access.h"
#include "platform/file_problem.h"
#include "platform/private_file.h"
#include "platform/signals.h"

#include <cstdlib>
#include <new>

namespace {

// What the endings need to tell the sysop, kept as the run goes.
struct RunRecord {
  bool counting = false;     // the count is in hand: a failure is PLAYER.DAT's
  bool replyChosen = false;  // the message and the reply are known, so they can be kept
  MessageBuffer message;
  bool replyWanted = true;
  DeliveryRecord delivery;
  bool failed = false;
  RunFailure failure;
};
RunRecord gRun;

// The file a failure was about, as the sysop knows it ("" when none).
std::string fileInHand() {
  if (gRun.counting) return "PLAYER.DAT";
  if (gRun.delivery.inHand > 0) return "MAIL" + NumberText(gRun.delivery.inHand) + ".DAT";
  return "";
}

// Once the screen is given back: on standard error, what failed and how to
// fix it, and for a delivery that did not reach every player asked for, who
// has the message, where it is kept, and the command that sends it to the rest.
void tellWhatIsLeft() {
  std::string text;
  if (std::string file = fileInHand(); gRun.failed && !file.empty()) {
    text += "rezarezop: " + file;
    if (gRun.delivery.inHand > 0) text += " (player " + NumberText(gRun.delivery.inHand) + ")";
    text += ": " + failureAdvice(gRun.failure.code, inspectFile(file)) + "\n";
  }
  if (gRun.replyChosen && !playersNotIn(gRun.delivery.asked, gRun.delivery.served).empty()) {
    int err = 0;
    std::string kept = writePrivateFile("rezarezop-message", replayableMessage(gRun.message, gRun.replyWanted), err);
    text += unfinishedReport(gRun.delivery, kept, err, currentDirectoryPath());
  }
  writeStandardError(text);
}

// Restores the terminal and ends as the signal would have.
[[noreturn]] void endBySignal(int sig) {
  // What was delivered before the signal stays delivered.
  if (int code = syncWrittenFiles()) writeToStdout(failureReport(failureAt(code, std::source_location::current())));
  closeConsole();
  tellWhatIsLeft();
  dieOfSignal(sig);
}

[[noreturn]] void breakEnding() {
  discardTypedAhead();
  writeToStdout("*Break*");
  endRun(Ending::Break);
}

// A failure that may pass by itself, for a script to try again later.
bool temporary(const RunFailure& f) { return f.code == failure::kDiskFull; }

// A `--players` list that names players the game does not have: a usage
// error, before the dialogue, with nothing touched.
[[noreturn]] void playersBeyondCount(long long playerCount) {
  closeConsole();
  writeStandardError(usageErrorText("--players names players beyond the last (the game has " +
                                    NumberText(playerCount) + (playerCount == 1 ? " player)" : " players)")));
  std::exit(exit_status::kUsage);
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
  tellWhatIsLeft();
  if (int sig = terminationRequested()) dieOfSignal(sig);
  if (ending == Ending::Failure) std::exit(temporary(gRun.failure) ? exit_status::kTryLater : exit_status::kFailed);
  std::exit(ending == Ending::InputExhausted ? exit_status::kFailed : exit_status::kDone);
}

void reportFailure(const RunFailure& f) {
  gRun.failed = true;
  gRun.failure = f;
  // The players before the one in hand have their blocks on disk.
  int syncCode = syncWrittenFiles();
  writeToStdout(failureReport(f));
  if (f.closeCode != 0) writeToStdout(failureReport({f.closeCode, f.closeFile, f.closeLine}));
  if (syncCode != 0) writeToStdout(failureReport(failureAt(syncCode, std::source_location::current())));
  endRun(Ending::Failure);
}

void runBroadcast(const RunOptions& options) {
  takeTerminal();
  try {
    startConsole();
    startKeyboard();
    gRun.counting = true;
    // A list of players asks for a game that exists: no PLAYER.DAT is made for it.
    long long playerCount = countPlayers(options.players.empty());
    gRun.counting = false;
    if (!playersWithin(options.players, playerCount, gRun.delivery.asked)) playersBeyondCount(playerCount);
    if (playerCount == 0)
      writeNotice("rezarezop: no player in " + currentDirectoryPath() +
                  "/PLAYER.DAT: nobody will get the message (is this the game directory?)");
    std::optional<MessageBuffer> message = enterMessage();
    if (!message) endRun(Ending::Normal);
    bool replyWanted = chooseReply();
    endKeyDialogue();
    gRun.message = *message;
    gRun.replyWanted = replyWanted;
    gRun.replyChosen = true;
    deliverMessage(*message, replyWanted, gRun.delivery);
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
