/*
 * Counts the wrapped calls against one shared plan and, at the chosen call, makes it fail or
 * changes the file beneath it. A pwrite that still owes a failure gives it before strikes() is
 * asked. Calls that are not struck go to the real function with their arguments unchanged.
 */
#include "system_call_faults.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern "C" {
ssize_t __real_pread64(int fd, void* buffer, size_t count, off_t offset);
ssize_t __real_pwrite64(int fd, const void* buffer, size_t count, off_t offset);
int __real_fdatasync(int fd);
ssize_t __wrap_pread64(int fd, void* buffer, size_t count, off_t offset);
ssize_t __wrap_pwrite64(int fd, const void* buffer, size_t count, off_t offset);
int __wrap_fdatasync(int fd);
}

namespace {

// True when this call is the one the plan strikes.
bool strikes(FaultCall call) {
  // Only calls of the plan's kind are counted, and struck limits a plan to one hit: with nth 2,
  // the first call passes and the second strikes.
  FaultPlan& p = faultPlan();
  if (p.call != call || p.struck) return false;
  if (++p.seen != p.nth) return false;
  p.struck = true;
  return true;
}

}  // namespace

FaultPlan& faultPlan() {
  static FaultPlan plan;
  return plan;
}

ssize_t __wrap_pread64(int fd, void* buffer, size_t count, off_t offset) {
  if (strikes(FaultCall::Pread)) {
    FaultPlan& p = faultPlan();
    // The tool's descriptor is read-only: the file is reached through its name.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (p.lockStart >= 0) {
      // A lock of another open file description conflicts with the tool's
      // test though both are this process's.
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = p.lockStart;
      fl.l_len = p.lockLength;
      // The descriptor stays open in the plan, since closing it would drop the lock before the
      // tool tests for it.
      p.lockFd = ::open(path.c_str(), O_RDWR);
      if (p.lockFd < 0 || fcntl(p.lockFd, F_OFD_SETLK, &fl) != 0) std::abort();
    } else if (p.shrinkTo >= 0) {
      if (truncate(path.c_str(), p.shrinkTo) != 0) std::abort();
    } else {
      errno = p.error;
      return -1;
    }
  }
  return __real_pread64(fd, buffer, count, offset);
}

ssize_t __wrap_pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  FaultPlan& p = faultPlan();
  if (p.failsNext) {
    p.failsNext = false;
    errno = p.error;
    return -1;
  }
  if (strikes(FaultCall::Pwrite)) {
    // With firstPart 10 and count 30, at most 10 bytes go out as a short write and the next call
    // fails; firstPart 0 or 30 fails at once.
    if (p.firstPart == 0 || p.firstPart >= count) {
      errno = p.error;
      return -1;
    }
    p.failsNext = true;
    return __real_pwrite64(fd, buffer, p.firstPart, offset);
  }
  return __real_pwrite64(fd, buffer, count, offset);
}

int __wrap_fdatasync(int fd) {
  if (strikes(FaultCall::Fdatasync)) {
    errno = faultPlan().error;
    return -1;
  }
  return __real_fdatasync(fd);
}
