#include "broadcast/held_file_wait.h"
#include "broadcast/mail_block.h"
#include "broadcast/phases.h"
#include "broadcast/player_ranges.h"

#include "console/console.h"
#include "platform/file_access.h"

#include <cerrno>
#include <optional>
#include <unistd.h>

namespace {

// A DOS name holds at most eight characters before the dot: "MAIL" and four digits.
constexpr long long kFirstBadPlayer = 10000;

// Puts the mail file back as it was after a failed write: the old bytes from
// the append position on (the overwritten mark among them) and the old length.
// The old bytes go back over blocks the file already has, so they need no room.
void undoAppend(int fd, const std::string& tail, off_t tailStart, off_t position, off_t length) {
  size_t from = static_cast<size_t>(position - tailStart);
  if (from < tail.size()) writeAt(fd, tail.data() + from, tail.size() - from, position);
  if (ftruncate(fd, length) != 0) return;  // nothing more can be done; the report follows
}

// What one try at a player's mail file came to.
enum class Append { Done, Held, NameTaken };

// Fills a mail file made without a name and names it: the game never sees
// it empty or part-written. NameTaken when another file got the name
// meanwhile; this one then goes with its close.
Append appendToNewFile(FileHandle& file, const std::string& name, const std::string& block, int& code) {
  const size_t blockLength = block.size() - 1;
  if (writeAt(file.fd, block.data(), blockLength, 0) < blockLength) {
    code = failureCodeFor(errno, FileStep::Write);
    return Append::Done;
  }
  bool taken = false;
  code = syncFile(file.fd, false);
  if (code == 0) code = nameNewFile(file.fd, name, taken);
  if (code == 0 && taken) return Append::NameTaken;
  if (code == 0) code = file.close();
  return Append::Done;
}

// Appends the block to one player's mail file, all or nothing, and puts it
// on disk. `code` gets the failure code, or 0; `closing` a failed close after
// a failed write. `block` ends in one spare end-of-file mark, written only
// when the block stops short of the old end of the file.
Append appendToMailFile(const std::string& name, const std::string& block, int& code, RunFailure& closing) {
  code = 0;
  OpenResult opened = openForAppend(name);
  if (opened.held) return Append::Held;
  if (opened.fd < 0) {
    code = opened.code;
    return Append::Done;
  }
  FileHandle file(opened.fd);
  if (opened.unnamed) return appendToNewFile(file, name, block, code);
  const size_t blockLength = block.size() - 1;

  const off_t length = opened.size;
  const off_t tailStart = length > static_cast<off_t>(kTailLength) ? length - static_cast<off_t>(kTailLength) : 0;

  char tailBytes[kTailLength];
  ssize_t got = readAt(file.fd, tailBytes, static_cast<size_t>(length - tailStart), tailStart);
  if (got < 0) {
    code = failureCodeFor(errno, FileStep::Read);
    return Append::Done;
  }
  std::string tail(tailBytes, static_cast<size_t>(got));
  const off_t oldEnd = tailStart + got;
  const off_t position = appendPosition(tail, tailStart, oldEnd);

  // The old bytes after a mark that the block does not reach stay behind a
  // mark of their own, as they were, instead of showing after the message.
  size_t writeLength = blockLength + (position + static_cast<off_t>(blockLength) < oldEnd ? 1 : 0);
  size_t written = writeAt(file.fd, block.data(), writeLength, position);
  code = written < writeLength ? failureCodeFor(errno, FileStep::Write) : syncFile(file.fd, opened.created);
  if (code != 0) {
    // A file this run made goes again: the game never had it.
    if (opened.created) removeCreatedFile(file.fd, opened.path);
    else undoAppend(file.fd, tail, tailStart, position, oldEnd);
    if (int closeCode = file.close()) closing = failureAt(closeCode, FailurePoint{1});
    return Append::Done;
  }
  code = file.close();
  return Append::Done;
}

// A word after the progress line, on a terminal only, while a held file is
// waited for; gone again when the wait ends. Left out where it would not fit
// in the row.
class WaitNote {
 public:
  void show(const std::string& name) {
    if (length_ != 0 || !writingMovesCursor()) return;
    const std::string text = " (" + name + " in use, waiting)";
    const int row = cursorRow(), column = cursorColumn();
    if (!cellOnScreen(row, column + static_cast<int>(text.size()))) return;
    write(text);
    row_ = row;
    column_ = column;
    length_ = static_cast<int>(text.size());
  }
  void clear() {
    if (length_ == 0) return;
    // A resize may have taken the row away: the next line goes where the
    // cursor is.
    if (cellOnScreen(row_, column_ + length_)) {
      moveCursor(row_, column_);
      write(std::string(static_cast<size_t>(length_), ' '));
      moveCursor(row_, column_);
    }
    length_ = 0;
  }

 private:
  int row_ = 0;
  int column_ = 0;
  int length_ = 0;
};

// One player's turn: the block appended to the player's mail file and on
// disk, waiting up to `lockWaitSeconds` while another program holds the
// file. False when it was held all that time (nothing done).
bool deliverToPlayer(long long player, const std::string& block, int lockWaitSeconds) {
  if (player >= kFirstBadPlayer) raiseFailure(failure::kBadFileName, FailurePoint{2});
  const std::string name = mailFileName(player);
  // From the first refusal on: most files are free at the first try.
  std::optional<HeldFileWait> wait;
  WaitNote note;
  // A game that keeps making and removing the name wins in the end.
  constexpr int kNamesTaken = 100;
  for (int taken = 0;;) {
    int code = 0;
    RunFailure closing;
    Append outcome = appendToMailFile(name, block, code, closing);
    if (outcome == Append::NameTaken && ++taken == kNamesTaken) raiseFailure(failure::kPathFileAccess, FailurePoint{3});
    if (outcome == Append::NameTaken) continue;  // the file the game made meanwhile gets it
    if (outcome == Append::Done) {
      note.clear();
      if (code != 0) raiseFailure(code, FailurePoint{4}, closing);
      return true;
    }
    if (!wait) wait.emplace(lockWaitSeconds);
    if (wait->worthTelling()) note.show(name);
    if (!wait->pause()) {
      note.clear();
      return false;
    }
  }
}

// Ends a progress line; redirected, the whole line goes out now, so that a
// log cut short by a kill names only players who have the block. On a
// terminal it goes out with its frame, the last one's at once.
void endProgressLine(const std::string& text, bool last) {
  if (last) writeLine(text);
  else writeProgressLine(text);
  sendRedirectedOutput();
}

void startProgressLine(long long player) {
  checkTermination();
  // On a terminal the progress lines go out once a frame, many players in
  // one write: a write per player costs the terminal more than the delivery.
  writeProgress("Sending message to player #" + NumberText(player) + "...");
}

}  // namespace

void deliverMessage(const MessageBuffer& message, bool replyWanted, int lockWaitSeconds, DeliveryRecord& record) {
  std::string block;
  try {
    block = buildMessageBlock(message, replyWanted) + kEndOfFileMark;
  } catch (const std::bad_alloc&) {
    raiseFailure(failure::kOutOfStringSpace, FailurePoint{5});
  }
  const long long lastPlayer = record.asked.empty() ? 0 : record.asked.back().last;
  // One player's turn; false when another program held the file all the wait.
  auto serve = [&](long long player) {
    startProgressLine(player);
    record.inHand = player;
    bool done = deliverToPlayer(player, block, lockWaitSeconds);
    if (done) addPlayer(record.served, player);
    record.inHand = 0;
    return done;
  };
  // A file held all the wait does not hold up the players after it: it is
  // tried once more at the end.
  std::vector<long long> passedOver;
  for (const PlayerRange& range : record.asked) {
    for (long long player = range.first; player <= range.last; ++player) {
      if (serve(player)) {
        endProgressLine("..done!", player == lastPlayer && passedOver.empty());
      } else {
        passedOver.push_back(player);
        endProgressLine("..in use, tried again at the end", false);
      }
    }
  }
  for (size_t i = 0; i < passedOver.size(); ++i) {
    bool done = serve(passedOver[i]);
    if (!done) record.held.push_back(passedOver[i]);
    endProgressLine(done ? "..done!" : "..still in use, not sent", i + 1 == passedOver.size());
  }
}
