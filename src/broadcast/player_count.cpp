#include "broadcast/phases.h"

#include "platform/file_access.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace {

constexpr off_t kRecordSize = 236;
// Records read per system call: as many as fit in 128 KiB, the read size at
// which copying from the page cache is as fast as it gets (cat reads so much
// at a time), and a buffer small enough to keep the memory flat whatever the
// file's size.
constexpr off_t kRecordsPerRead = (128 * 1024) / kRecordSize;
// Records that one test for another program's locks covers (8 MB): a test
// costs three system calls, and at one per 64 reads the count costs what
// its reads cost.
constexpr size_t kPage = 4096;
constexpr off_t kRecordsPerLockTest = 64 * kRecordsPerRead;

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

}  // namespace

long long countPlayers() {
  OpenResult opened = openForRecords("PLAYER.DAT");
  if (opened.fd < 0) raiseFailure(opened.code);
  FileHandle file(opened.fd);

  // The number of whole records is fixed before the first is read.
  const off_t records = opened.size / kRecordSize;
  // The buffer takes one read: no more records than the file holds after the first.
  const off_t perRead = std::clamp<off_t>(records - 1, 0, kRecordsPerRead);
  // Page-aligned, so that 128 KiB of records touch 32 pages and no more.
  const size_t bufferLength = (static_cast<size_t>(kRecordSize * perRead) + kPage - 1) / kPage * kPage;
  std::unique_ptr<unsigned char, decltype(&std::free)> buffer(nullptr, &std::free);
  if (bufferLength > 0) {
    buffer.reset(static_cast<unsigned char*>(std::aligned_alloc(kPage, bufferLength)));
    if (!buffer) raiseFailure(failure::kOutOfMemory);
  }

  long long count = 0;
  for (off_t first = 2; first <= records; first += perRead) {
    checkTermination();
    off_t n = std::min(perRead, records - first + 1);
    off_t offset = (first - 1) * kRecordSize;
    auto bytes = static_cast<size_t>(n * kRecordSize);
    if ((first - 2) % kRecordsPerLockTest == 0) {
      off_t span = std::min(kRecordsPerLockTest, records - first + 1) * kRecordSize;
      if (lockConflict(file.fd, offset, span, false) || exclusiveFlockHeld(file.fd))
        raiseFailure(failure::kPermissionDenied);
    }
    ssize_t got = readAt(file.fd, buffer.get(), bytes, offset);
    if (got < 0) raiseFailure(failureCodeFor(errno, FileStep::Read));
    // A file that shrank while being read holds only the records read: the
    // rest are players no more, and must get no mail file.
    const off_t whole = got / kRecordSize;
    count += whole - markedRecords(buffer.get(), whole);
    if (whole < n) break;
  }
  if (int code = file.close()) raiseFailure(code);
  return count;
}
