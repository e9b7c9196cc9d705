#include "system_call_faults.h"

#include <cerrno>
#include <cstdlib>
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
    const FaultPlan& p = faultPlan();
    if (p.shrinkTo < 0) {
      errno = p.error;
      return -1;
    }
    // The tool's descriptor is read-only: the file is cut through its name.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (truncate(path.c_str(), p.shrinkTo) != 0) std::abort();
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
