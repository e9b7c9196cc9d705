// A message of up to 25 lines of up to 255 characters delivered to up to four
// players whose mail files hold any bytes (or are missing), on a disk that may
// fill up part of the way, fail, or refuse a file: each file ends up as its
// old bytes up to the append position (the first end-of-file mark among the
// last 128 bytes, else the end), then the block, then, when the block stops
// short of the old end, one mark and the old bytes after it; the file whose
// block does not go on disk is as it was (a file the run created is gone),
// and the players after it have nothing new. A file another program locks
// is passed over, the players after it served. A file the run creates has
// the player file's owner and group and its read and write bits, the
// owner's always, whatever the umask. The block is built here from the
// markup, not by the tool.
//
// Input: one byte of flags (bits 0-1: players - 1; bit 2: replies asked for;
// bit 3: player 1 has no mail file; bit 4: the disk fills up; bits 5-7: what
// else happens, see Trouble), one for the number of lines, one for how much
// of the block fits on the disk or, with trouble, whose file it meets
// (bits 0-1) and how (bits 2-7: what a refused file is, or how much of the
// block goes to disk before a write fails), one for the player file's bits;
// a length byte per line, then the lines' characters; the rest is the last
// player's mail file, and the others' are the same cut shorter, the first
// the shortest, so that the disk may fill at any player. A file the run
// creates starts at offset 0, so only the first player's can be the one that
// fills it.
#include "broadcast/phases.h"
#include "broadcast/mail_block.h"
#include "platform/file_access.h"
#include "scratch_directory.h"
#include "system_call_faults.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// What else a delivery meets: a write or a sync that fails (the disk full,
// the quota, the device), a file the tool must refuse, a file another
// program holds.
enum class Trouble { None, WriteFull, WriteFails, WriteOverQuotaPartWay, SyncFails, SyncFull, Refused, Held };

// What a refused mail file is; each is left as it was.
enum class Refused { ReadOnly, WriteOnly, NoBits, Link, Fifo, Directory, SecondName, DanglingLink };

void makeRefused(Refused kind, const std::string& name, const std::string& bytes) {
  const char* n = name.c_str();
  bool made = true;
  switch (kind) {
    case Refused::ReadOnly: writeScratchFile(n, bytes.data(), bytes.size()); made = chmod(n, 0444) == 0; break;
    case Refused::WriteOnly: writeScratchFile(n, bytes.data(), bytes.size()); made = chmod(n, 0222) == 0; break;
    case Refused::NoBits: writeScratchFile(n, bytes.data(), bytes.size()); made = chmod(n, 0) == 0; break;
    case Refused::Link:
      writeScratchFile("target", bytes.data(), bytes.size());
      made = symlink("target", n) == 0;
      break;
    case Refused::Fifo: made = mkfifo(n, 0644) == 0; break;
    case Refused::Directory: made = mkdir(n, 0755) == 0; break;
    case Refused::SecondName:
      writeScratchFile(n, bytes.data(), bytes.size());
      made = link(n, "second") == 0;
      break;
    case Refused::DanglingLink: made = symlink("target", n) == 0; break;
  }
  if (!made) fault("the refused file cannot be made", 0);
}

// Whether the refused file and what it leads to are as they were made.
bool refusedAsMade(Refused kind, const std::string& name, const std::string& bytes) {
  struct stat st {};
  if (lstat(name.c_str(), &st) != 0) return false;
  switch (kind) {
    case Refused::ReadOnly: return (st.st_mode & 07777) == 0444 && readFile(name) == bytes;
    case Refused::WriteOnly: return (st.st_mode & 07777) == 0222 && readFile(name) == bytes;
    case Refused::NoBits: return (st.st_mode & 07777) == 0 && readFile(name) == bytes;
    case Refused::Link: return S_ISLNK(st.st_mode) && readFile("target") == bytes;
    case Refused::Fifo: return S_ISFIFO(st.st_mode);
    case Refused::Directory: return S_ISDIR(st.st_mode);
    case Refused::SecondName: return st.st_nlink == 2 && readFile(name) == bytes;
    case Refused::DanglingLink: return S_ISLNK(st.st_mode) && !exists("target");
  }
  return false;
}

void removeAll(const std::string& name) {
  std::error_code ec;
  std::filesystem::permissions(name, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(name, ec);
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
  if (size < 4) return 0;
  const int players = 1 + (data[0] & 3);
  const auto trouble = static_cast<Trouble>(data[0] >> 5);
  const int troubled = trouble == Trouble::None ? 0 : 1 + (data[2] & 3) % players;  // whose file
  const bool reply = data[0] & 4, diskFills = (data[0] & 16) && trouble == Trouble::None;
  const bool firstMissing = (data[0] & 8) && !(troubled == 1 && (trouble == Trouble::Refused || trouble == Trouble::Held));
  const auto refused = static_cast<Refused>((data[2] >> 2) & 7);
  const int lines = 1 + data[1] % 25;
  size_t at = 4;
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

  // The player file, whose owner, group and bits a created mail file gets.
  forgetGameDirectory();
  ::unlink("PLAYER.DAT");
  writeScratchFile("PLAYER.DAT", "", 0);
  const mode_t playerMode = ((data[3] & 0x40) ? 0400 : 0600) | (data[3] & 077) | ((data[3] & 0x80) ? 0100 : 0);
  const uid_t owner = geteuid() == 0 ? 1000 + data[3] : geteuid();
  const gid_t group = geteuid() == 0 ? 2000 + data[3] : getegid();
  if (chmod("PLAYER.DAT", playerMode) != 0 || (geteuid() == 0 && chown("PLAYER.DAT", owner, group) != 0))
    fault("the player file cannot be set up", 0);
  {
    OpenResult known = openForRecords("PLAYER.DAT", false);
    if (known.fd < 0) fault("the player file cannot be opened", 0);
    ::close(known.fd);
  }

  std::vector<std::string> olds;
  size_t largest = 0;
  int lockFd = -1;
  removeAll("target");
  removeAll("second");
  for (int p = 1; p <= players; ++p) {
    std::string mine = old.substr(0, old.size() * static_cast<size_t>(p) / static_cast<size_t>(players));
    const bool missing = p == 1 && firstMissing;
    removeAll(mailName(p));
    if (p == troubled && trouble == Trouble::Refused) makeRefused(refused, mailName(p), mine);
    else if (!missing) writeScratchFile(mailName(p).c_str(), mine.data(), mine.size());
    if (p == troubled && trouble == Trouble::Held) {
      lockFd = ::open(mailName(p).c_str(), O_RDONLY);
      if (lockFd < 0 || ::flock(lockFd, LOCK_EX | LOCK_NB) != 0) fault("the file cannot be held", p);
    }
    olds.push_back(missing ? std::string() : mine);
    largest = std::max(largest, mine.size());
    if (appendPosition(mine.substr(mine.size() > 128 ? mine.size() - 128 : 0),
                       static_cast<off_t>(mine.size() > 128 ? mine.size() - 128 : 0),
                       static_cast<off_t>(mine.size())) != static_cast<off_t>(positionIn(mine)))
      fault("the mark search gives another position", p);
  }
  // A full disk takes no byte beyond the limit; the old bytes always fit again.
  const size_t limit = largest + block.size() * data[2] / 255;

  // A failing write or sync strikes the troubled player's: each player's
  // block takes one write and one sync.
  FaultPlan& plan = faultPlan();
  plan = {};
  plan.nth = troubled;
  int faultCode = 0;
  switch (trouble) {
    case Trouble::WriteFull: plan.call = FaultCall::Pwrite, plan.error = ENOSPC, faultCode = failure::kDiskFull; break;
    case Trouble::WriteFails: plan.call = FaultCall::Pwrite, plan.error = EIO, faultCode = failure::kDeviceIoError; break;
    case Trouble::WriteOverQuotaPartWay:
      plan.call = FaultCall::Pwrite, plan.error = EDQUOT, faultCode = failure::kDiskFull;
      plan.firstPart = 1 + (data[2] >> 2) * block.size() / 64;
      break;
    case Trouble::SyncFails: plan.call = FaultCall::Fdatasync, plan.error = EIO, faultCode = failure::kDeviceIoError; break;
    case Trouble::SyncFull: plan.call = FaultCall::Fdatasync, plan.error = ENOSPC, faultCode = failure::kDiskFull; break;
    case Trouble::Refused: faultCode = failure::kPathFileAccess; break;
    case Trouble::None: case Trouble::Held: break;
  }

  int failedAt = 0;
  DeliveryRecord record;
  const mode_t mask = umask(077);
  if (diskFills) limitFileSize(limit);
  try {
    record.asked.push_back({1, players});
    deliverMessage(message, reply, 0, record);
  } catch (const RunFailure& f) {
    limitFileSize(RLIM_INFINITY);
    const int expected = diskFills ? failure::kDiskFull : faultCode;
    if (f.code != expected || expected == 0) {
      std::fprintf(stderr, "delivery failed with code %d at %04X:%04X, expected %d\n", f.code, f.file, f.point,
                   expected);
      std::abort();
    }
    failedAt = -1;
  }
  limitFileSize(RLIM_INFINITY);
  umask(mask);
  if (lockFd >= 0) ::close(lockFd);
  const bool struck = plan.struck;
  plan = {};
  if (faultCode != 0 && trouble != Trouble::Refused && !struck) fault("the fault never came", troubled);
  if (faultCode != 0 && failedAt == 0) fault("the delivery went on past a failure", troubled);
  if (trouble == Trouble::Held && record.held != std::vector<long long>{troubled})
    fault("the held file is not the one passed over", troubled);

  for (int p = 1; p <= players; ++p) {
    const std::string& before = olds[static_cast<size_t>(p - 1)];
    const bool wasMissing = p == 1 && firstMissing;
    const size_t position = positionIn(before);
    const size_t end = position + block.size();
    std::string after = before.substr(0, position) + block;
    if (end < before.size()) after += '\x1a' + before.substr(end + 1);
    const bool fits = !diskFills || position + block.size() + (end < before.size() ? 1 : 0) <= limit;
    if (failedAt == 0 && !fits) fault("a block that cannot fit was written", p);
    if (failedAt == -1 && (!fits || p == troubled)) failedAt = p;
    if (p == troubled && trouble == Trouble::Refused) {
      if (!refusedAsMade(refused, mailName(p), before)) fault("the refused file changed", p);
      continue;
    }
    const bool untouched = (failedAt > 0 && p >= failedAt) || (p == troubled && trouble == Trouble::Held);
    if (untouched && wasMissing ? exists(mailName(p)) : readFile(mailName(p)) != (untouched ? before : after))
      fault(untouched ? "the file is not as it was" : "the file is not old bytes, block, and mark or nothing", p);
    struct stat st {};
    if (wasMissing && !untouched &&
        (stat(mailName(p).c_str(), &st) != 0 || (st.st_mode & 07777) != ((playerMode & 0666) | 0600) ||
         st.st_uid != owner || st.st_gid != group))
      fault("the new file has not the player file's owner, group and read and write bits", p);
  }
  if (failedAt == -1) fault("a failure was reported where every block went on disk", 0);
  return 0;
}
