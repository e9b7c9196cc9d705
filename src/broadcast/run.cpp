#include "broadcast/run.h"
#include "broadcast/failure_report.h"
#include "broadcast/phases.h"
#include "broadcast/player_ranges.h"
#include "broadcast/unfinished_run.h"

#include "console/console.h"
#include "platform/file_problem.h"
#include "platform/private_file.h"
#include "platform/signals.h"

#include <cstdlib>
#include <new>
#include <unistd.h>

namespace {

// What the endings need to tell the sysop, kept as the run goes.
struct RunRecord {
  bool counting = false;     // the count is in hand: a failure is PLAYER.DAT's
  bool replyChosen = false;  // the message and the reply are known, so they can be kept
  MessageBuffer message;
  bool replyWanted = true;
  DeliveryRecord delivery;
  std::string kept;          // the file the message is kept in, once kept
  int keptError = 0;         // why it could not be kept
  bool failed = false;
  RunFailure failure;
};
RunRecord gRun;

// Keeps the message from the moment the delivery may begin, so that no
// ending loses it, not even one that cannot stop to tell (a kill, a second
// signal); tellWhatIsLeft removes it again when every player has it.
void keepMessage() {
  if (gRun.delivery.asked.empty()) return;
  gRun.kept = writePrivateFile("rezarezop-message", replayableMessage(gRun.message, gRun.replyWanted), gRun.keptError);
}

// What failed and how to fix it, for the file the failure was about.
std::string failureLine() {
  const long long inHand = gRun.delivery.inHand;
  std::string file = gRun.counting ? "PLAYER.DAT" : inHand > 0 ? mailFileName(inHand) : "";
  if (!gRun.failed || file.empty()) return "";
  std::string entry;
  FileProblem problem = inspectFile(file, entry);
  std::string text = "rezarezop: " + entry;
  if (!gRun.counting) text += " (player " + NumberText(inHand) + ")";
  if (gRun.failure.keptChanging)
    return text + ": kept changing while it was counted (the game saving it without a lock?): try again later\n";
  return text + ": " + failureAdvice(gRun.failure.code, problem, gRun.counting) + "\n";
}

// Once the screen is given back: on standard error, what failed and how to
// fix it, and for a delivery that did not reach every player asked for, who
// has the message, where it is kept, and the command that sends it to the
// rest. Where standard error takes none of it (a terminal that hung up), it
// is kept in a file beside the message.
void tellWhatIsLeft() {
  std::string text = failureLine();
  for (long long player : gRun.delivery.held)
    text += "rezarezop: " + mailFileName(player) + " (player " + NumberText(player) + "): " +
            failureAdvice(failure::kPermissionDenied, FileProblem::Held) + "\n";
  bool unfinished = gRun.replyChosen && !playersNotIn(gRun.delivery.asked, gRun.delivery.served).empty();
  if (!unfinished && !gRun.kept.empty()) ::unlink(gRun.kept.c_str());
  if (unfinished) {
    if (gRun.kept.empty()) keepMessage();
    text += unfinishedReport(gRun.delivery, gRun.kept, gRun.keptError, currentDirectoryPath());
  }
  if (!writeStandardError(text) && unfinished) {
    int err = 0;
    (void)writePrivateFile("rezarezop-report", text, err);
  }
}

// Restores the terminal and ends as the signal would have.
[[noreturn]] void endBySignal(int sig) {
  closeConsole();
  tellWhatIsLeft();
  dieOfSignal(sig);
}

[[noreturn]] void breakEnding() {
  discardTypedAhead();
  writeToStdout("*Break*");
  endRun(Ending::Break);
}

// A full disk or quota passes once room is made.
bool passesLater(const RunFailure& f) {
  return f.tryLater || f.code == failure::kDiskFull || f.code == failure::kTooManyFiles;
}

// A `--players` list that names players the game does not have: a usage
// error, before the dialogue, with nothing touched.
[[noreturn]] void playersBeyondCount(long long playerCount) {
  closeConsole();
  writeStandardError(usageErrorText("--players names players beyond the last (the game has " +
                                    NumberText(playerCount) + (playerCount == 1 ? " player)" : " players)")));
  std::exit(exit_status::kUsage);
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
  tellWhatIsLeft();
  if (int sig = terminationRequested()) dieOfSignal(sig);
  bool failed = ending == Ending::Failure || ending == Ending::InputExhausted;
  std::exit(tryLater ? exit_status::kTryLater : failed ? exit_status::kFailed : exit_status::kDone);
}

void reportFailure(const RunFailure& f) {
  gRun.failed = true;
  gRun.failure = f;
  writeToStdout(failureReport(f));
  if (f.closeCode != 0) writeToStdout(failureReport({f.closeCode, f.closeFile, f.closePoint}));
  endRun(Ending::Failure, passesLater(f));
}

void runBroadcast(const RunOptions& options) {
  takeTerminal();
  try {
    startConsole();
    startKeyboard();
    gRun.counting = true;
    // A list of players asks for a game that exists: no PLAYER.DAT is made for it.
    long long playerCount = countPlayers(options.lockWaitSeconds, options.players.empty());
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
    keepMessage();
    deliverMessage(*message, replyWanted, options.lockWaitSeconds, gRun.delivery);
    // Players whose files another program held all the wait: a later try.
    endRun(Ending::Normal, !gRun.delivery.held.empty());
  } catch (const RunFailure& f) {
    reportFailure(f);
  } catch (const BreakRequested&) {
    breakEnding();
  } catch (const InputExhausted&) {
    endRun(Ending::InputExhausted);
  } catch (const TerminationSignal& s) {
    endBySignal(s.signal);
  } catch (const std::bad_alloc&) {
    reportFailure(failureAt(failure::kOutOfStringSpace, FailurePoint{1}));
  }
}
