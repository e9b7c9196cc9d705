/*
 * Builds the message block and works out its offset, leaving file access to the caller.
 */
#include "broadcast/mail_block.h"

std::string buildMessageBlock(const MessageBuffer& message, bool replyWanted) {
  std::string rule = "`0";
  for (int i = 0; i < 37; ++i) rule += "-=";
  rule += "-`2";
  std::string block = "\r\n";
  block += " `#** MESSAGE FROM THE SYSOP **\r\n";
  block += rule + "\r\n";
  // Runs through lineCount itself, so the empty line that ended entry is included.
  for (int j = 1; j <= message.lineCount; ++j) block += "`%" + message.line(j) + "\r\n";
  if (replyWanted) block += "`-000\r\n";
  return block;
}

off_t appendPosition(const std::string& tail, off_t tailStart, off_t length) {
  size_t mark = tail.find(kEndOfFileMark);
  // A mark at index 100 of a tail starting at 872 gives 972.
  return mark == std::string::npos ? length : tailStart + static_cast<off_t>(mark);
}
