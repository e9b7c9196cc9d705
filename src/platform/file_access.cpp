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

// A FIFO or a device in a file's place must not hold up the open; it is
// refused once open.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// A mail file is written to: a link planted in its place must not redirect
// the block (to PLAYER.DAT, or anywhere as root).
constexpr int kMailFlags = O_NOFOLLOW | kOpenFlags;

// The current directory's entries whose names hold lower-case letters, by
// upper-case name, read once at the first need: game directories copied to
// Linux often hold player.dat or mail2.dat. A DOS name is in capitals, so an
// entry in capitals is found by opening the name itself.
struct DirectoryListing {
  bool read = false;
  bool listed = false;  // the directory could be read: a missing name is missing in every case
  std::unordered_map<std::string, std::string> byUpperName;
};

// What the run knows of the game directory.
struct GameDirectory {
  DirectoryListing listing;
  bool havePlayerFile = false;  // playerDevice and playerInode hold PLAYER.DAT's identity
  dev_t playerDevice = 0;
  ino_t playerInode = 0;
  int lockCommand = F_OFD_SETLK;  // F_SETLK once the system turned open file description locks down
};
GameDirectory gDirectory;

const DirectoryListing& listing() {
  DirectoryListing& l = gDirectory.listing;
  if (l.read) return l;
  l.read = true;
  DIR* d = opendir(".");
  if (!d) return l;
  l.listed = true;
  while (dirent* e = readdir(d)) {
    std::string upper = upperCaseAscii(e->d_name);
    if (upper != e->d_name) l.byUpperName.emplace(std::move(upper), e->d_name);
  }
  closedir(d);
  return l;
}

// The entry that holds a DOS name in another case, or null.
const std::string* otherCaseEntry(const std::string& name) {
  const DirectoryListing& l = listing();
  auto it = l.byUpperName.find(name);
  return it == l.byUpperName.end() ? nullptr : &it->second;
}

// The open was refused for its access mode, so a narrower one may pass.
bool accessRefused(int err) {
  return err == EACCES || err == EPERM || err == EISDIR || err == EROFS || err == ETXTBSY || err == EAGAIN ||
         err == EBUSY;
}

// The code of a failed open that may have been a create: only a create runs
// out of room for an entry.
int openFailureCode(int err) {
  return failureCodeFor(err, err == ENOSPC || err == EDQUOT ? FileStep::Create : FileStep::Open);
}

// Creates a missing file empty with the normal mode (0666 less the umask).
int createEmpty(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0666);
  if (fd < 0) return errno == EEXIST ? 0 : failureCodeFor(errno, FileStep::Create);
  ::close(fd);
  return 0;
}

// Opens the name as written, else its entry in another case: -1 with errno
// ENOENT when it exists neither way (`path` is then the name as written), or
// with `code` set when the directory cannot be listed, for a missing name may
// exist there in another case and nothing must be created.
int openExisting(const std::string& name, std::string& path, int flags, int& code) {
  path = name;
  int fd = ::open(path.c_str(), flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  if (!listing().listed) {
    code = failure::kPathFileAccess;
    return -1;
  }
  if (const std::string* other = otherCaseEntry(name)) {
    path = *other;
    fd = ::open(path.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    path = name;
  }
  errno = ENOENT;
  return -1;
}

// Opens read-write; a file missing as written and in any other case is
// created empty and opened again.
int openReadWrite(const std::string& name, std::string& path, int& code) {
  int fd = openExisting(name, path, O_RDWR | kOpenFlags, code);
  if (fd >= 0 || errno != ENOENT || code != 0) return fd;
  code = createEmpty(path);
  return code != 0 ? -1 : ::open(path.c_str(), O_RDWR | kOpenFlags);
}

// Opens a mail file. Until a name is missing the listing is not needed; from
// then on, one open creates a file whose name the listing holds in no other
// case. A file may appear between the listing and the open (the game writes
// mail too): it is then opened as it is, not replaced.
int openMailPath(const std::string& name, std::string& path, int& code) {
  path = name;
  const DirectoryListing& known = gDirectory.listing;
  if (!known.read || !known.listed || otherCaseEntry(name)) {
    int fd = openExisting(name, path, O_RDWR | kMailFlags, code);
    if (fd >= 0 || errno != ENOENT || code != 0) return fd;
  }
  return ::open(path.c_str(), O_RDWR | O_CREAT | kMailFlags, 0666);
}

// Takes a write lock on the whole file, to the end and beyond, without
// waiting; 0, or the errno of the refusal.
int lockWhole(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(fd, gDirectory.lockCommand, &fl) == 0) return 0;
  if (errno != EINVAL || gDirectory.lockCommand == F_SETLK) return errno;
  gDirectory.lockCommand = F_SETLK;
  return fcntl(fd, F_SETLK, &fl) == 0 ? 0 : errno;
}

bool isPlayerFile(const struct stat& st) {
  return gDirectory.havePlayerFile && st.st_dev == gDirectory.playerDevice && st.st_ino == gDirectory.playerInode;
}

OpenResult closeWith(int fd, int code) {
  ::close(fd);
  return {-1, code};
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

void forgetGameDirectory() { gDirectory = {}; }

OpenResult openForRecords(const std::string& name) {
  std::string path;
  int code = 0;
  int fd = openReadWrite(name, path, code);
  if (code != 0) return {-1, code};
  if (fd < 0 && accessRefused(errno)) fd = ::open(path.c_str(), O_WRONLY | kOpenFlags);
  if (fd < 0 && accessRefused(errno)) fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) return {-1, failureCodeFor(errno, FileStep::Open)};
  struct stat st {};
  if (fstat(fd, &st) != 0) return closeWith(fd, failureCodeFor(errno, FileStep::Read));
  // Only a regular file holds records: a FIFO or a device would count as no
  // players and end the run as if it had done its job.
  if (!S_ISREG(st.st_mode)) return closeWith(fd, failure::kPathFileAccess);
  gDirectory.havePlayerFile = true;
  gDirectory.playerDevice = st.st_dev;
  gDirectory.playerInode = st.st_ino;
  return {fd, 0, st.st_size};
}

OpenResult openForAppend(const std::string& name) {
  std::string path;
  int code = 0;
  int fd = openMailPath(name, path, code);
  if (code != 0) return {-1, code};
  if (fd < 0 && accessRefused(errno)) {
    int refused = errno;
    int writeOnly = ::open(path.c_str(), O_WRONLY | kMailFlags);
    if (writeOnly >= 0) return closeWith(writeOnly, failure::kPathFileAccess);
    // Missing after all: it was the create that was refused.
    if (errno == ENOENT) return {-1, failureCodeFor(refused, FileStep::Create)};
  }
  if (fd < 0) return {-1, openFailureCode(errno)};
  // The lock comes before the length, so that no writer that locks can slip
  // in between the length, the tail and the write. A lock on a file that is
  // refused below is harmless: the close drops it.
  int lockRefused = lockWhole(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) return closeWith(fd, failureCodeFor(errno, FileStep::Read));
  if (!S_ISREG(st.st_mode) || isPlayerFile(st)) return closeWith(fd, failure::kPathFileAccess);
  if (lockRefused == EAGAIN || lockRefused == EACCES) return closeWith(fd, failure::kPermissionDenied);
  // A file system without locks: no other writer can lock there either.
  if (lockRefused != 0 && lockRefused != ENOLCK) return closeWith(fd, failureCodeFor(lockRefused, FileStep::Open));
  return {fd, 0, st.st_size};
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
