#include "platform/file_access.h"

#include "platform/glyphs.h"
#include "platform/run_failure.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY;

// The current directory's entries by upper-case name, read once at the first
// name that is missing as written: game directories copied to Linux often
// hold player.dat or mail2.dat.
struct DirectoryListing {
  bool read = false;
  std::unordered_map<std::string, std::string> byUpperName;
};
DirectoryListing gListing;

void readListing() {
  gListing.read = true;
  DIR* d = opendir(".");
  if (!d) return;
  while (dirent* e = readdir(d)) gListing.byUpperName.emplace(upperCaseAscii(e->d_name), e->d_name);
  closedir(d);
}

// The open was refused for its access mode, so a narrower one may pass.
bool accessRefused(int err) {
  return err == EACCES || err == EPERM || err == EISDIR || err == EROFS || err == ETXTBSY || err == EAGAIN ||
         err == EBUSY;
}

// Creates a missing file empty with the normal mode (0666 less the umask).
int createEmpty(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0666);
  if (fd < 0) return errno == EEXIST ? 0 : failureCodeFor(errno, FileStep::Create);
  ::close(fd);
  return 0;
}

// Opens read-write; a name missing as written is looked up without regard to
// case, and a file missing either way is created and opened again.
int openReadWrite(const std::string& name, std::string& path, int& code) {
  path = name;
  int fd = ::open(path.c_str(), O_RDWR | kOpenFlags);
  if (fd < 0 && errno == ENOENT) {
    path = resolveDosName(name);
    if (path != name) fd = ::open(path.c_str(), O_RDWR | kOpenFlags);
    if (path == name || (fd < 0 && errno == ENOENT)) {
      code = createEmpty(path);
      if (code != 0) return -1;
      fd = ::open(path.c_str(), O_RDWR | kOpenFlags);
    }
  }
  return fd;
}

bool isDirectory(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int failureCodeFor(int err, FileStep step) {
  switch (err) {
    case ENOENT: case ENOTDIR: return failure::kPathNotFound;
    case EROFS: return failure::kPermissionDenied;  // the write-protected disk
    case ENOSPC: case EDQUOT:
      return step == FileStep::Create ? failure::kTooManyFiles
             : step == FileStep::Write || step == FileStep::Close ? failure::kDiskFull
                                                                  : failure::kPathFileAccess;
    case EFBIG: return step == FileStep::Write ? failure::kDiskFull : failure::kPathFileAccess;
    case EIO: return failure::kDeviceIoError;
    case ENXIO: case ENODEV: return failure::kDeviceUnavailable;
    case ENOMEDIUM: return failure::kDiskNotReady;
    case EMEDIUMTYPE: return failure::kDiskMediaError;
    case EAGAIN: case EBUSY: case ETXTBSY:
      return step == FileStep::Open ? failure::kPermissionDenied : failure::kPathFileAccess;
    case ENOMEM: return step == FileStep::Open ? failure::kOutOfMemory : failure::kPathFileAccess;
    default: return failure::kPathFileAccess;  // EACCES, EPERM, EISDIR, EMFILE, ENFILE and the rest
  }
}

std::string resolveDosName(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0 || errno != ENOENT) return name;
  if (!gListing.read) readListing();
  auto it = gListing.byUpperName.find(upperCaseAscii(name));
  return it == gListing.byUpperName.end() ? name : it->second;
}

void forgetDirectoryListing() { gListing = {}; }

OpenResult openForRecords(const std::string& name) {
  std::string path;
  int code = 0;
  int fd = openReadWrite(name, path, code);
  if (code != 0) return {-1, code};
  if (fd < 0 && accessRefused(errno)) fd = ::open(path.c_str(), O_WRONLY | kOpenFlags);
  if (fd < 0 && accessRefused(errno)) fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) return {-1, failureCodeFor(errno, FileStep::Open)};
  if (isDirectory(fd)) {
    ::close(fd);
    return {-1, failure::kPathFileAccess};
  }
  return {fd, 0};
}

OpenResult openForAppend(const std::string& name) {
  std::string path;
  int code = 0;
  int fd = openReadWrite(name, path, code);
  if (code != 0) return {-1, code};
  if (fd < 0 && accessRefused(errno)) {
    int writeOnly = ::open(path.c_str(), O_WRONLY | kOpenFlags);
    if (writeOnly >= 0) {
      ::close(writeOnly);
      return {-1, failure::kPathFileAccess};
    }
  }
  if (fd < 0) return {-1, failureCodeFor(errno, FileStep::Open)};
  return {fd, 0};
}

bool lockConflict(int fd, off_t start, off_t length, bool forWriting) {
  struct flock fl {};
  fl.l_type = forWriting ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    fl = {};
    fl.l_type = forWriting ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    if (fcntl(fd, F_GETLK, &fl) != 0) return false;
  }
  return fl.l_type != F_UNLCK;
}

ssize_t readAt(int fd, void* buffer, size_t length, off_t offset) {
  auto* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, p + done, length - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

size_t writeAt(int fd, const void* buffer, size_t length, off_t offset) {
  const auto* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pwrite(fd, p + done, length - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

FileHandle::~FileHandle() {
  if (fd >= 0) ::close(fd);
}

int FileHandle::close() {
  int f = fd;
  fd = -1;
  if (f >= 0 && ::close(f) != 0 && errno != EINTR) return failureCodeFor(errno, FileStep::Close);
  return 0;
}
