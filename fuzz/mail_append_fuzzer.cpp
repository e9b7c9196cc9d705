// A message of up to 25 lines of up to 255 characters delivered to up to four
// players whose mail files hold any bytes (or are missing), on a disk that may
// fill up part of the way: each file ends up as its old bytes up to the append
// position (the first end-of-file mark among the last 128 bytes, else the
// end), then the block, then, when the block stops short of the old end, one
// mark and the old bytes after it; the file whose block does not fit is as it
// was (a file the run created is gone), and the players after it have
// nothing new. The block is built here from the markup, not by the tool.
//
// Input: one byte of flags (bits 0-1: players - 1; bit 2: replies asked for;
// bit 3: player 1 has no mail file; bit 4: the disk fills up), one for the
// number of lines, one for how much of the block fits on the disk; a length
// byte per line, then the lines' characters; the rest is the last player's
// mail file, and the others' are the same cut shorter, the first the
// shortest, so that the disk may fill at any player. A file the run creates
// starts at offset 0, so only the first player's can be the one that fills it.
#include "broadcast/phases.h"
#include "broadcast/mail_block.h"
#include "platform/file_access.h"
#include "scratch_directory.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fault(const char* what, int player) {
  std::fprintf(stderr, "mail append fault, player %d: %s\n", player, what);
  std::abort();
}

std::string mailName(int player) { return "MAIL" + std::to_string(player) + ".DAT"; }

bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The game's markup for a message, from its description.
std::string markupOf(const MessageBuffer& message, bool reply) {
  std::string rule = "`0";
  for (int i = 0; i < 37; ++i) rule += "-=";
  rule += "-`2";
  std::string block = "\r\n `#** MESSAGE FROM THE SYSOP **\r\n" + rule + "\r\n";
  for (int line = 1; line <= message.lineCount; ++line) block += "`%" + message.line(line) + "\r\n";
  return reply ? block + "`-000\r\n" : block;
}

// Where the block goes: the first mark among the last 128 bytes, else the end.
size_t positionIn(const std::string& old) {
  size_t from = old.size() > 128 ? old.size() - 128 : 0;
  size_t mark = old.find('\x1a', from);
  return mark == std::string::npos ? old.size() : mark;
}

void limitFileSize(rlim_t bytes) {
  // A write past the limit fails with EFBIG instead of killing, as the tool
  // has it; libFuzzer sets its own handler after the initialisation.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit rl{};
  getrlimit(RLIMIT_FSIZE, &rl);
  rl.rlim_cur = std::min(bytes, rl.rlim_max);
  setrlimit(RLIMIT_FSIZE, &rl);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enterScratchDirectory("rez-fuzz-mail");
  if (size < 3) return 0;
  const int players = 1 + (data[0] & 3);
  const bool reply = data[0] & 4, firstMissing = data[0] & 8, diskFills = data[0] & 16;
  const int lines = 1 + data[1] % 25;
  size_t at = 3;
  MessageBuffer message;
  message.lineCount = lines + 1;
  std::vector<size_t> lengths;
  for (int line = 1; line <= lines; ++line) lengths.push_back(at < size ? data[at++] : 0);
  for (int line = 1; line <= lines; ++line) {
    std::string& text = message.lines[static_cast<size_t>(line)];
    for (size_t i = 0; i < lengths[static_cast<size_t>(line - 1)]; ++i) {
      char c = at < size ? static_cast<char>(data[at++]) : 'm';
      text += c == '\x1a' ? 'Z' : c;  // line entry never stores the mark
    }
  }
  const std::string old(reinterpret_cast<const char*>(data) + at, size - at);
  const std::string block = markupOf(message, reply);
  if (buildMessageBlock(message, reply) != block) fault("the block is not the message in the game's markup", 0);

  forgetGameDirectory();
  std::vector<std::string> olds;
  size_t largest = 0;
  for (int p = 1; p <= players; ++p) {
    std::string mine = old.substr(0, old.size() * static_cast<size_t>(p) / static_cast<size_t>(players));
    const bool missing = p == 1 && firstMissing;
    ::unlink(mailName(p).c_str());
    if (!missing) writeScratchFile(mailName(p).c_str(), mine.data(), mine.size());
    olds.push_back(missing ? std::string() : mine);
    largest = std::max(largest, mine.size());
    if (appendPosition(mine.substr(mine.size() > 128 ? mine.size() - 128 : 0),
                       static_cast<off_t>(mine.size() > 128 ? mine.size() - 128 : 0),
                       static_cast<off_t>(mine.size())) != static_cast<off_t>(positionIn(mine)))
      fault("the mark search gives another position", p);
  }
  // A full disk takes no byte beyond the limit; the old bytes always fit again.
  const size_t limit = largest + block.size() * data[2] / 255;

  int failedAt = 0;
  if (diskFills) limitFileSize(limit);
  try {
    DeliveryRecord record;
    record.asked.push_back({1, players});
    deliverMessage(message, reply, 0, record);
  } catch (const RunFailure& f) {
    limitFileSize(RLIM_INFINITY);
    if (!diskFills || f.code != 61) {
      std::fprintf(stderr, "delivery failed with code %d at %04X:%04X\n", f.code, f.file, f.line);
      std::abort();
    }
    failedAt = -1;
  }
  limitFileSize(RLIM_INFINITY);

  for (int p = 1; p <= players; ++p) {
    const std::string& before = olds[static_cast<size_t>(p - 1)];
    const bool wasMissing = p == 1 && firstMissing;
    const size_t position = positionIn(before);
    const size_t end = position + block.size();
    std::string after = before.substr(0, position) + block;
    if (end < before.size()) after += '\x1a' + before.substr(end + 1);
    const bool fits = !diskFills || position + block.size() + (end < before.size() ? 1 : 0) <= limit;
    if (failedAt == 0 && !fits) fault("a block that cannot fit was written", p);
    if (failedAt == -1 && !fits) failedAt = p;
    const bool untouched = failedAt > 0 && p >= failedAt;
    if (untouched && wasMissing ? exists(mailName(p)) : readFile(mailName(p)) != (untouched ? before : after))
      fault(untouched ? "the file is not as it was" : "the file is not old bytes, block, and mark or nothing", p);
  }
  if (failedAt == -1) fault("a full disk was reported where every block fits", 0);
  return 0;
}
