// A PLAYER.DAT described in a few bytes, up to 40,000 records (9 MB: past
// several reads and past the span of one lock test), under its name in any
// case, and what another program does to it: the count is the number of
// whole records from the second on whose leading text is not exactly "X",
// and the file is the same after the count as before.
//
// Input: three bytes for the number of whole records (up to 1,200, plus
// 1,262 times the upper five bits of the third when its lower three are all
// set), one for the length of the partial record at the end, one for the
// bytes every record is filled with; one for the name and the other
// program (bits 0-1: PLAYER.DAT, player.dat, Player.Dat, pLAYER.dAT; bits
// 2-4: nothing, a FIFO instead of the file, a write lock, a read lock, an
// exclusive flock, a shared flock, the file cut shorter just before a read,
// a read that fails with EIO; bits 5-7: the lock's length in records, 0 to
// the end), two for the lock's first byte (a write lock from the start of
// the count, or with the top bit set, from just before a read on) or the
// read and the length cut to; then five bytes a record set apart: its
// number (three bytes), its length byte and its first character.
#include "broadcast/phases.h"
#include "platform/file_access.h"
#include "scratch_directory.h"
#include "system_call_faults.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t kRecord = 236;
constexpr size_t kMostRecords = 40000;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "player count fault: %s\n", what);
  std::abort();
}

enum class Other { Nothing, Fifo, WriteLock, ReadLock, ExclusiveFlock, SharedFlock, Shrinks, ReadFails };

constexpr const char* kNames[] = {"PLAYER.DAT", "player.dat", "Player.Dat", "pLAYER.dAT"};

std::string readPlayerFile(const char* name, size_t expectedSize) {
  std::ifstream in(name, std::ios::binary);
  std::string bytes(expectedSize + 1, '\0');  // one more: a file that grew shows
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// The count the description gives for the file's first `length` bytes.
long long expectedCount(const std::string& bytes, size_t length) {
  long long count = 0;
  for (size_t at = kRecord; at + kRecord <= length; at += kRecord)
    count += bytes[at] == 1 && bytes[at + 1] == 'X' ? 0 : 1;
  return count;
}

// Another program's lock on the file, held on a descriptor of its own until
// the input ends (an open file description's lock conflicts with the
// tool's, though both are this process's).
int takeLock(const char* name, short type, off_t start, off_t length) {
  int fd = ::open(name, O_RDWR);
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) fault("the lock cannot be taken");
  return fd;
}

int takeFlock(const char* name, int operation) {
  int fd = ::open(name, O_RDONLY);
  if (fd < 0 || ::flock(fd, operation | LOCK_NB) != 0) fault("the flock cannot be taken");
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enterScratchDirectory("rez-fuzz-players");
  if (size < 8) return 0;
  // Mostly a few reads' worth; up to past the lock test's span when the low
  // three bits of byte 2 are set.
  size_t records = (data[0] | data[1] << 8) % 1201;
  if ((data[2] & 7) == 7) records = std::min(kMostRecords, records + (data[2] >> 3) * 1262u);
  const size_t tail = data[3] % kRecord;
  const char fill = static_cast<char>(data[4]);
  const char* name = kNames[data[5] & 3];
  const auto other = static_cast<Other>((data[5] >> 2) & 7);
  const size_t lockRecords = data[5] >> 5;
  const unsigned parameter = data[6] | data[7] << 8;
  // The records set apart, by number (the last word on a record holds).
  std::map<size_t, std::pair<uint8_t, uint8_t>> apart;
  for (size_t at = 8; records > 0 && at + 5 <= size; at += 5)
    apart[(data[at] | data[at + 1] << 8 | data[at + 2] << 16) % records + 1] = {data[at + 3], data[at + 4]};

  // The file; a record of the fill alone is never marked: its length byte
  // and its first character are the same byte, which cannot be both 1 and 'X'.
  std::string bytes(records * kRecord + tail, fill);
  for (const auto& [number, text] : apart) {
    bytes[(number - 1) * kRecord] = static_cast<char>(text.first);
    bytes[(number - 1) * kRecord + 1] = static_cast<char>(text.second);
  }
  // The partial record at the end may look marked: it is no record.
  if (tail >= 2) bytes[records * kRecord] = 1, bytes[records * kRecord + 1] = 'X';

  forgetGameDirectory();
  for (const char* n : kNames) ::unlink(n);
  faultPlan() = {};
  if (other == Other::Fifo) {
    if (mkfifo(name, 0644) != 0) fault("no FIFO");
  } else {
    writeScratchFile(name, bytes.data(), bytes.size());
  }
  // What the other program does, and what the count must come to: a lock
  // that keeps the tool from reading (a write lock on a record past the
  // game's own, an exclusive flock) holds the count up all its wait of none.
  const auto lockStart = static_cast<off_t>(parameter) * 37;
  const auto lockLength = static_cast<off_t>(lockRecords * kRecord);
  int lockFd = -1;
  int expectedCode = 0;
  switch (other) {
    case Other::Fifo: expectedCode = failure::kPathFileAccess; break;
    case Other::WriteLock:
      if (data[7] & 0x80) {
        // Taken while the count reads: the count finds it, or ends first.
        faultPlan().call = FaultCall::Pread;
        faultPlan().nth = 1 + static_cast<int>(data[6] % 80);
        faultPlan().lockStart = lockStart;
        faultPlan().lockLength = lockLength;
        break;
      }
      lockFd = takeLock(name, F_WRLCK, lockStart, lockLength);
      if (lockLength == 0 || lockStart + lockLength > static_cast<off_t>(kRecord)) expectedCode = failure::kPermissionDenied;
      break;
    case Other::ReadLock: lockFd = takeLock(name, F_RDLCK, lockStart, lockLength); break;
    case Other::ExclusiveFlock:
      lockFd = takeFlock(name, LOCK_EX);
      expectedCode = failure::kPermissionDenied;
      break;
    case Other::SharedFlock: lockFd = takeFlock(name, LOCK_SH); break;
    case Other::Shrinks:
      faultPlan().call = FaultCall::Pread;
      faultPlan().nth = 1 + static_cast<int>(data[6] % 80);
      faultPlan().shrinkTo = static_cast<off_t>(bytes.size() * data[7] / 256);
      break;
    case Other::ReadFails:
      faultPlan().call = FaultCall::Pread;
      faultPlan().nth = 1 + static_cast<int>(data[6] % 80);
      faultPlan().error = EIO;
      break;
    case Other::Nothing: break;
  }

  long long count = -1;
  int code = 0;
  unsigned where = 0;
  try {
    count = countPlayers(0);
  } catch (const RunFailure& f) {
    code = f.code;
    where = static_cast<unsigned>(f.file) << 16 | f.point;
  }
  if (lockFd >= 0) ::close(lockFd);
  if (faultPlan().lockFd >= 0) ::close(faultPlan().lockFd);
  const bool struck = faultPlan().struck;
  faultPlan() = {};
  // A cut file is counted again as it is now; a failed read fails the count.
  size_t length = bytes.size();
  if (other == Other::Shrinks && struck) length = bytes.size() * data[7] / 256;
  if (other == Other::ReadFails && struck) expectedCode = failure::kDeviceIoError;
  if (other == Other::WriteLock && struck && code == failure::kPermissionDenied) expectedCode = code;
  if (code != expectedCode) {
    std::fprintf(stderr, "the count ended with code %d at %04X:%04X, expected %d (other program %d)\n", code,
                 where >> 16, where & 0xFFFF, expectedCode, static_cast<int>(other));
    std::abort();
  }
  if (code == 0 && count != expectedCount(bytes, length)) {
    std::fprintf(stderr, "counted %lld of %zu records (%zu bytes), expected %lld\n", count, records, length,
                 expectedCount(bytes, length));
    std::abort();
  }
  struct stat st {};
  if (other == Other::Fifo) {
    if (lstat(name, &st) != 0 || !S_ISFIFO(st.st_mode)) fault("the FIFO is gone");
  } else if (readPlayerFile(name, length) != bytes.substr(0, length)) {
    fault("PLAYER.DAT changed");
  }
  // Found under its name in another case, it is not created under the DOS name.
  if (name != kNames[0] && lstat(kNames[0], &st) == 0) fault("a second PLAYER.DAT was made");
  return 0;
}
