#include "broadcast/phases.h"

#include "broadcast/held_file_wait.h"
#include "platform/file_access.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>

namespace {

constexpr off_t kRecordSize = 236;
// Bytes read per system call, at offsets that are multiples of it (the
// first read starts at record 2 and ends at the first such offset): read so,
// 128 KiB at a time as cat reads, the page cache's pages are copied whole,
// which costs a tenth less than reads that start inside a page. Records do
// not fit a read evenly: one may begin in one read and end in the next.
constexpr off_t kReadBytes = 128 * 1024;
// Reads that one test for another program's locks covers (8 MiB): a test
// costs three system calls, and at one per 64 reads the count costs what
// its reads cost.
constexpr off_t kReadsPerLockTest = 64;
constexpr size_t kPage = 4096;

// Anonymous pages, unmapped when the count ends however it ends.
class ReadBuffer {
 public:
  explicit ReadBuffer(size_t length) : length_(length) {
    if (length == 0) return;
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) bytes_ = static_cast<unsigned char*>(p);
  }
  ~ReadBuffer() {
    if (bytes_) munmap(bytes_, length_);
  }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  unsigned char* get() const { return bytes_; }

 private:
  unsigned char* bytes_ = nullptr;
  size_t length_ = 0;
};

// A record counts unless its length-prefixed leading text is exactly "X".
unsigned isMarkedX(const unsigned char* record) { return (record[0] == 1) & (record[1] == 'X'); }

// The records marked "X" among `records` in a row. Four at a time, without a
// branch: each test waits for its load, and four loads overlap.
off_t markedRecords(const unsigned char* bytes, off_t records) {
  off_t m0 = 0, m1 = 0, m2 = 0, m3 = 0, r = 0;
  for (; r + 4 <= records; r += 4) {
    const unsigned char* p = bytes + r * kRecordSize;
    m0 += isMarkedX(p);
    m1 += isMarkedX(p + kRecordSize);
    m2 += isMarkedX(p + 2 * kRecordSize);
    m3 += isMarkedX(p + 3 * kRecordSize);
  }
  for (; r < records; ++r) m0 += isMarkedX(bytes + r * kRecordSize);
  return m0 + m1 + m2 + m3;
}

// One count of the file as it is now. `held` when another program started
// writing it meanwhile, `changed` when it changed while it was read (a save
// without a lock, or by rename): either way the count is worth nothing.
struct OneCount {
  long long players = 0;
  bool held = false;
  bool changed = false;
  FileStamp stamp{};     // the file counted, as it was
  std::string path{};    // its name
};

OneCount countOnce(bool createMissing) {
  OneCount result;
  OpenResult opened = openForRecords("PLAYER.DAT", createMissing);
  if (opened.fd < 0 && opened.code == 0) return result;  // missing, and left so
  if (opened.fd < 0) raiseFailure(opened.code, FailurePoint{1});
  FileHandle file(opened.fd);
  const FileStamp before = stampOf(file.fd);
  // A writer at work before the first record is read: a file of no players
  // is no count either while it is being written. Record 1 is the game's own.
  if (lockConflict(file.fd, kRecordSize, 0, false) || exclusiveFlockHeld(file.fd)) {
    result.held = true;
    return result;
  }

  // The number of whole records is fixed before the first is read, by the
  // size the stamp holds: a save that began and ended between the open and
  // the stamp (in one tick of the file system's clock) leaves a stamp that
  // matches the file after the count, so a size from the open would count
  // the truncated file.
  const off_t last = before.size / kRecordSize * kRecordSize;  // the end of the last whole record
  // The buffer takes one read; no more than the file holds after record 1.
  // Pages of its own, so that 128 KiB touch 32 pages and no more (an
  // allocator's header would take a 33rd).
  const off_t toRead = std::max<off_t>(last - kRecordSize, 0);
  const auto page = static_cast<off_t>(kPage);
  const auto bufferLength = static_cast<size_t>(std::min(kReadBytes, (toRead + page - 1) / page * page));
  ReadBuffer buffer(bufferLength);
  if (bufferLength > 0 && !buffer.get()) raiseFailure(failure::kOutOfMemory, FailurePoint{2});
  const unsigned char* b = buffer.get();

  long long count = 0;
  // The record that began in the last read and goes on in this one: its
  // bytes so far.
  unsigned char carry[kRecordSize];
  size_t carried = 0;
  bool cut = false;
  off_t reads = 0;
  for (off_t offset = kRecordSize; offset < last; ++reads) {
    checkTermination();
    const off_t end = std::min(last, (offset / kReadBytes + 1) * kReadBytes);
    if (reads % kReadsPerLockTest == kReadsPerLockTest - 1) {
      off_t span = std::min(last - offset, kReadsPerLockTest * kReadBytes);
      if (lockConflict(file.fd, offset, span, false) || exclusiveFlockHeld(file.fd)) {
        result.held = true;
        return result;
      }
    }
    const auto want = static_cast<size_t>(end - offset);
    const ssize_t got = readAt(file.fd, buffer.get(), want, offset);
    if (got < 0) raiseFailure(failureCodeFor(errno, FileStep::Read), FailurePoint{3});
    const unsigned char* next = b;
    size_t left = static_cast<size_t>(got);
    if (carried > 0) {
      const size_t rest = std::min(sizeof carry - carried, left);
      std::memcpy(carry + carried, next, rest);
      carried += rest;
      next += rest;
      left -= rest;
      if (carried == sizeof carry) {
        count += isMarkedX(carry) ? 0 : 1;
        carried = 0;
      }
    }
    const auto whole = static_cast<off_t>(left / sizeof carry);
    count += whole - markedRecords(next, whole);
    if (carried == 0) {
      carried = left - static_cast<size_t>(whole) * sizeof carry;
      std::memcpy(carry, next + (left - carried), carried);
    }
    // A file that ends before the size its stamp holds was cut after the
    // stamp: a save without a lock is rewriting it. The count is worth
    // nothing, even where the stamp afterwards still matches (a truncate
    // shows its new length before its new time).
    if (static_cast<size_t>(got) < want) {
      cut = true;
      break;
    }
    offset += got;
  }
  // The name leads to the file counted, as it was when it was opened.
  result.changed = cut || !(stampOf(file.fd) == before) || !(stampOf(opened.path) == before);
  result.stamp = before;
  result.path = opened.path;
  if (int code = file.close()) raiseFailure(code, FailurePoint{4});
  result.players = count;
  return result;
}

// A file written to this recently may be in the middle of a save without a
// lock (truncated, the records still to come, the game paused between two
// writes): the count stands only once the file has stood still this long,
// and a change meanwhile makes it worth nothing. A game seen to lock the
// file saves it under the lock, and a save that began during the count
// shows in the count's own stamps.
constexpr long long kStillMs = 300;

// How often the wait for a file to stand still looks whether a save under a
// lock began.
constexpr int kLookMs = 10;

// `lockSeen`: the game began a save under its lock meanwhile; the count is
// then made again as after any wait for the lock, and is no sign of a file
// that keeps changing.
bool changedOnSecondLook(const OneCount& c, bool& lockSeen) {
  lockSeen = false;
  // A truncate shows the file's new length before its new time: a save that
  // begins with one, caught between the two, looks like an empty file that
  // has stood still since the last save. A count of nobody, which would end
  // the run with nobody served, is looked at once more after a pause, however
  // old the file's time.
  if (c.players == 0 && msSinceChange(c.stamp) >= kStillMs) {
    pauseUnlessEnded(kLookMs);
    if (!(stampOf(c.path) == c.stamp)) return true;
  }
  for (long long since = msSinceChange(c.stamp); since < kStillMs; since = msSinceChange(c.stamp)) {
    if (writerAtWork(c.path, kRecordSize)) {
      lockSeen = true;
      return true;
    }
    pauseUnlessEnded(static_cast<int>(std::min<long long>(kLookMs, kStillMs - since)));
    if (!(stampOf(c.path) == c.stamp)) return true;
  }
  return false;
}

}  // namespace

long long countPlayers(int lockWaitSeconds, bool createMissing) {
  // A file that is still changing after this many counts is being written
  // all the time: the sysop tries later. A change seen only while waiting
  // for the file to stand still (a save under a lock too quick for the looks
  // to catch the lock, or between two of them) counts less: ten of them.
  constexpr int kCounts = 3;
  constexpr int kStillWaits = 10;
  HeldFileWait wait(lockWaitSeconds);
  bool gameLocks = false;
  for (int counts = 0, stillWaits = 0;;) {
    OneCount c = countOnce(createMissing);
    gameLocks = gameLocks || c.held;
    bool lockSeen = false;
    if (c.held) {
      if (!wait.pause()) raiseTryLater(failure::kPermissionDenied, FailurePoint{5});
    } else if (!c.changed && (gameLocks || !changedOnSecondLook(c, lockSeen))) {
      return c.players;
    } else if (lockSeen) {
      gameLocks = true;
    } else if (c.changed ? ++counts == kCounts : ++stillWaits == kStillWaits) {
      RunFailure f = failureAt(failure::kPermissionDenied, FailurePoint{6});
      f.tryLater = true;
      f.keptChanging = true;
      throw f;
    }
  }
}
