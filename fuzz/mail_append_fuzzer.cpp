// Any bytes as a player's mail file, through the mark search and the real
// delivery: the file ends up as its old bytes up to the append position (the
// first end-of-file mark among the last 128 bytes, else the end), then the
// block, then, when the block stops short of the old end, one mark and the
// old bytes after it.
//
// Input: one byte for the message (bits 0-2: a line of 1 to 8 characters;
// bit 3: replies asked for), then the mail file's bytes.
#include "broadcast/broadcast.h"
#include "broadcast/mail_block.h"
#include "scratch_directory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "mail append fault: %s\n", what);
  std::abort();
}

std::string readMailFile() {
  std::ifstream in("MAIL1.DAT", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enterScratchDirectory("rez-fuzz-mail");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  MessageBuffer message;
  message.lines[1] = std::string(1 + (data[0] & 7), 'm');
  message.lineCount = 2;
  const bool reply = data[0] & 8;
  const std::string old(reinterpret_cast<const char*>(data) + 1, size - 1);
  writeScratchFile("MAIL1.DAT", old.data(), old.size());

  const auto length = static_cast<off_t>(old.size());
  const off_t tailStart = length > 128 ? length - 128 : 0;
  off_t position = length;
  for (off_t i = tailStart; i < length; ++i)
    if (old[static_cast<size_t>(i)] == '\x1a') {
      position = i;
      break;
    }
  if (appendPosition(old.substr(static_cast<size_t>(tailStart)), tailStart, length) != position)
    fault("the mark search gives another position");

  try {
    deliverMessage(1, message, reply);
  } catch (const RunFailure& f) {
    std::fprintf(stderr, "delivery failed with code %d at %04X:%04X\n", f.code, f.file, f.line);
    std::abort();
  }
  const std::string block = buildMessageBlock(message, reply);
  if (block.find('\x1a') != std::string::npos) fault("an end-of-file mark inside the block");
  const auto end = static_cast<size_t>(position) + block.size();
  std::string expected = old.substr(0, static_cast<size_t>(position)) + block;
  if (end < old.size()) expected += '\x1a' + old.substr(end + 1);
  if (readMailFile() != expected) fault("the mail file is not old bytes, block, and mark or nothing");
  return 0;
}
