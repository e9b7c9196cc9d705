#include "broadcast/broadcast.h"

#include "platform/file_access.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr off_t kRecordSize = 236;
// Records read per system call: large enough that a big player file counts
// at the speed it can be read, small enough to stay well under a MiB.
constexpr off_t kRecordsPerRead = 1024;

// A record counts unless its length-prefixed leading text is exactly "X".
bool isMarkedX(const unsigned char* record) { return record[0] == 1 && record[1] == 'X'; }

}  // namespace

long long countPlayers() {
  OpenResult opened = openForRecords("PLAYER.DAT");
  if (opened.fd < 0) raiseFailure(opened.code);
  FileHandle file(opened.fd);

  std::vector<unsigned char> buffer;
  try {
    buffer.resize(static_cast<size_t>(kRecordSize * kRecordsPerRead));
  } catch (const std::bad_alloc&) {
    raiseFailure(failure::kOutOfMemory);
  }
  // The number of whole records is fixed before the first is read.
  const off_t records = opened.size / kRecordSize;

  long long count = 0;
  for (off_t first = 2; first <= records; first += kRecordsPerRead) {
    checkTermination();
    off_t n = std::min(kRecordsPerRead, records - first + 1);
    off_t offset = (first - 1) * kRecordSize;
    auto bytes = static_cast<size_t>(n * kRecordSize);
    if (lockConflict(file.fd, offset, static_cast<off_t>(bytes), false)) raiseFailure(failure::kPermissionDenied);
    ssize_t got = readAt(file.fd, buffer.data(), bytes, offset);
    if (got < 0) raiseFailure(failureCodeFor(errno, FileStep::Read));
    // A file that shrank while being read: what is missing reads as zero bytes.
    std::fill(buffer.begin() + got, buffer.begin() + static_cast<std::ptrdiff_t>(bytes), 0);
    for (size_t at = 0; at < bytes; at += kRecordSize)
      if (!isMarkedX(buffer.data() + at)) ++count;
  }
  if (int code = file.close()) raiseFailure(code);
  return count;
}
