#include "broadcast/mail_block.h"
#include "broadcast/number_text.h"
#include "broadcast/phases.h"

#include "console/console.h"
#include "platform/file_access.h"

#include <cerrno>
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

// Appends the block to one player's mail file, all or nothing. The failure
// code, or 0; `closing` gets a failed close after a failed write. `block` ends
// in one spare end-of-file mark, written only when the block stops short of
// the old end of the file.
int appendToMailFile(const std::string& name, const std::string& block, RunFailure& closing) {
  OpenResult opened = openForAppend(name);
  if (opened.fd < 0) return opened.code;
  FileHandle file(opened.fd);
  const size_t blockLength = block.size() - 1;

  const off_t length = opened.size;
  const off_t tailStart = length > static_cast<off_t>(kTailLength) ? length - static_cast<off_t>(kTailLength) : 0;

  char tailBytes[kTailLength];
  ssize_t got = readAt(file.fd, tailBytes, static_cast<size_t>(length - tailStart), tailStart);
  if (got < 0) return failureCodeFor(errno, FileStep::Read);
  std::string tail(tailBytes, static_cast<size_t>(got));
  const off_t oldEnd = tailStart + got;
  const off_t position = appendPosition(tail, tailStart, oldEnd);

  // The old bytes after a mark that the block does not reach stay behind a
  // mark of their own, as they were, instead of showing after the message.
  size_t writeLength = blockLength + (position + static_cast<off_t>(blockLength) < oldEnd ? 1 : 0);
  size_t written = writeAt(file.fd, block.data(), writeLength, position);
  if (written < writeLength) {
    int code = failureCodeFor(errno, FileStep::Write);
    // A file this run made goes again: the game never had it.
    if (opened.created) removeCreatedFile(file.fd, name);
    else undoAppend(file.fd, tail, tailStart, position, oldEnd);
    if (int closeCode = file.close()) closing = failureAt(closeCode, std::source_location::current());
    return code;
  }
  return file.close();
}

}  // namespace

void deliverMessage(long long playerCount, const MessageBuffer& message, bool replyWanted) {
  std::string block;
  try {
    block = buildMessageBlock(message, replyWanted) + kEndOfFileMark;
  } catch (const std::bad_alloc&) {
    raiseFailure(failure::kOutOfStringSpace);
  }
  for (long long player = 1; player <= playerCount; ++player) {
    checkTermination();
    // On a terminal the progress lines go out once a frame, many players in
    // one write: a write per player costs the terminal more than the delivery.
    writeProgress("Sending message to player #" + NumberText(player) + "...");
    if (player >= kFirstBadPlayer) raiseFailure(failure::kBadFileName);
    RunFailure closing;
    if (int code = appendToMailFile("MAIL" + NumberText(player) + ".DAT", block, closing)) raiseFailure(code, closing);
    // The last "..done!" at once, before the blocks are synced.
    if (player < playerCount) writeProgressLine("..done!");
    else writeLine("..done!");
  }
  // The run says it is done only once the blocks are on disk.
  if (int code = syncWrittenFiles()) raiseFailure(code);
}
