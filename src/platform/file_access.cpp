#include "platform/file_access.h"

#include "platform/ascii.h"
#include "platform/run_failure.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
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
// upper-case name, read at the first need: game directories copied to Linux
// often hold player.dat or mail2.dat. A DOS name is in capitals, so an entry
// in capitals is found by opening the name itself. The game may create files
// while the sysop types: before a name is created, a listing older than the
// directory's last change is read again.
struct DirectoryListing {
  bool read = false;
  bool listed = false;  // the directory could be read: a missing name is missing in every case
  bool timed = false;   // `changed` holds the directory's modification time as listed
  timespec changed{};
  std::unordered_map<std::string, std::string> byUpperName;
};

// What the run knows of the game directory.
struct GameDirectory {
  DirectoryListing listing;
  bool havePlayerFile = false;  // the player file's identity and owner below are known
  dev_t playerDevice = 0;
  ino_t playerInode = 0;
  uid_t playerOwner = 0;
  gid_t playerGroup = 0;
  mode_t playerMode = 0;
  int lockCommand = F_OFD_SETLK;  // F_SETLK once the system turned open file description locks down
  std::string lastWritten;        // the mail file opened for writing last
  int root = -1;                  // the run is root's: 1, 0, or -1 not asked yet
};
GameDirectory gDirectory;
// A file was written to: the end must put it on disk. Apart from the rest,
// for a signal handler reads it too.
volatile sig_atomic_t gWritten = 0;

// Root may give files away; asked once, as a run does not change its user.
bool runAsRoot() {
  if (gDirectory.root < 0) gDirectory.root = geteuid() == 0 ? 1 : 0;
  return gDirectory.root == 1;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

void readListing(DirectoryListing& l) {
  l.read = true;
  l.listed = l.timed = false;
  l.byUpperName.clear();
  DIR* d = opendir(".");
  if (!d) return;
  l.listed = true;
  // The time before the entries: a change made while they are read shows next time.
  struct stat st {};
  if (fstat(dirfd(d), &st) == 0) {
    l.timed = true;
    l.changed = st.st_mtim;
  }
  while (dirent* e = readdir(d)) {
    std::string upper = upperCaseAscii(e->d_name);
    if (upper != e->d_name) l.byUpperName.emplace(std::move(upper), e->d_name);
  }
  closedir(d);
}

const DirectoryListing& listing() {
  DirectoryListing& l = gDirectory.listing;
  if (!l.read) readListing(l);
  return l;
}

// Reads the listing again when the directory changed since it was read.
void relistWhenChanged() {
  DirectoryListing& l = gDirectory.listing;
  struct stat st {};
  if (l.timed && ::stat(".", &st) == 0 && sameTime(st.st_mtim, l.changed)) return;
  readListing(l);
}

// The run's own create changed the directory; the listing is as good as before.
void noteOwnCreate() {
  DirectoryListing& l = gDirectory.listing;
  struct stat st {};
  l.timed = l.listed && ::stat(".", &st) == 0;
  if (l.timed) l.changed = st.st_mtim;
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
    // A link to nowhere in another case is what one as written is: the name
    // is there, so nothing is created beside it. Gone since the listing, it
    // is missing.
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) == 0) {
      code = failureCodeFor(ENOENT, FileStep::Open);
      return -1;
    }
    path = name;
  }
  errno = ENOENT;
  return -1;
}

// Creates a missing mail file with O_EXCL, so that a file made by the run is
// known to be its own; one that appeared meanwhile (the game creates files
// too) is opened as it is. `created` tells which.
int createOrOpen(const std::string& path, int flags, bool& created) {
  int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
  created = fd >= 0;
  if (created || errno != EEXIST) return fd;
  return ::open(path.c_str(), flags);
}

// Opens a mail file. Until a name is missing the listing is not needed; from
// then on, one open creates a file whose name the listing holds in no other
// case, the listing being read again first when the directory changed.
int openMailPath(const std::string& name, std::string& path, int& code, bool& created) {
  path = name;
  created = false;
  const DirectoryListing& known = gDirectory.listing;
  if (known.read && known.listed && !otherCaseEntry(name)) relistWhenChanged();
  if (!known.read || !known.listed || otherCaseEntry(name)) {
    int fd = openExisting(name, path, O_RDWR | kMailFlags, code);
    if (fd >= 0 || errno != ENOENT || code != 0) return fd;
  }
  int fd = createOrOpen(path, O_RDWR | kMailFlags, created);
  if (created) noteOwnCreate();
  return fd;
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

// The same with flock(2), which on Linux neither sees nor is seen by the
// other kind: a game may use either. 0, or the errno of the refusal.
int flockWhole(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    if (errno != EINTR) return errno == EWOULDBLOCK ? EAGAIN : errno;
  return 0;
}

// A file system that keeps no locks: no other writer can lock there either.
bool noLocksKept(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS; }

bool isPlayerFile(const struct stat& st) {
  return gDirectory.havePlayerFile && st.st_dev == gDirectory.playerDevice && st.st_ino == gDirectory.playerInode;
}

// A new file as root belongs to `owner`:`group` with `mode`, or the game could
// not use it. A file system without owners (FAT) keeps its own; 0, or the errno.
int giveTo(int fd, const struct stat& st, uid_t owner, gid_t group, mode_t mode) {
  if (!runAsRoot()) return 0;
  if ((st.st_uid != owner || st.st_gid != group) && fchown(fd, owner, group) != 0 && errno != EPERM) return errno;
  // fchown clears the set-id bits; the bits are set after it.
  if ((st.st_mode & 07777) != mode && fchmod(fd, mode) != 0 && errno != EPERM) return errno;
  return 0;
}

// The mode a created mail file gets: the player file's read and write bits,
// with the owner's always, so that the game reads and writes it as it does
// the player file; never an execute or set-id bit.
mode_t mailMode() { return (gDirectory.playerMode & 0666) | 0600; }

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

void forgetGameDirectory() {
  gDirectory = {};
  gWritten = 0;
}

OpenResult openForRecords(const std::string& name, bool create) {
  std::string path;
  int code = 0;
  bool created = false;
  // Only read: a watcher of the player file sees no write-close, and a
  // read-only file is opened at the first try.
  int fd = openExisting(name, path, O_RDONLY | kOpenFlags, code);
  if (code != 0) return {-1, code};
  if (fd < 0 && errno == ENOENT && !create) return {-1, 0};
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | kOpenFlags, 0666);
    created = fd >= 0;
    if (fd < 0 && errno != EEXIST) return {-1, failureCodeFor(errno, FileStep::Create)};
    // Made meanwhile, or a link to nowhere (its target is not created): opened as it is.
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
  }
  if (fd < 0) return {-1, failureCodeFor(errno, FileStep::Open)};
  struct stat st {};
  if (fstat(fd, &st) != 0) return closeWith(fd, failureCodeFor(errno, FileStep::Read));
  // Only a regular file holds records: a FIFO or a device would count as no
  // players and end the run as if it had done its job.
  if (!S_ISREG(st.st_mode)) return closeWith(fd, failure::kPathFileAccess);
  if (created && runAsRoot()) {
    struct stat directory {};
    if (::stat(".", &directory) != 0) return closeWith(fd, failureCodeFor(errno, FileStep::Create));
    if (int err = giveTo(fd, st, directory.st_uid, directory.st_gid, st.st_mode & 07777))
      return closeWith(fd, failureCodeFor(err, FileStep::Create));
    st.st_uid = directory.st_uid;
    st.st_gid = directory.st_gid;
  }
  gDirectory.havePlayerFile = true;
  gDirectory.playerDevice = st.st_dev;
  gDirectory.playerInode = st.st_ino;
  gDirectory.playerOwner = st.st_uid;
  gDirectory.playerGroup = st.st_gid;
  gDirectory.playerMode = st.st_mode & 07777;
  return {fd, 0, st.st_size, created};
}

OpenResult openForAppend(const std::string& name) {
  std::string path;
  int code = 0;
  bool created = false;
  int fd = openMailPath(name, path, code, created);
  if (code != 0) return {-1, code};
  if (fd < 0 && accessRefused(errno)) {
    int refused = errno;
    int writeOnly = ::open(path.c_str(), O_WRONLY | kMailFlags);
    if (writeOnly >= 0) return closeWith(writeOnly, failure::kPathFileAccess);
    // Missing after all: it was the create that was refused.
    if (errno == ENOENT) return {-1, failureCodeFor(refused, FileStep::Create)};
  }
  if (fd < 0) return {-1, openFailureCode(errno)};
  // The locks come before the length, so that no writer that locks can slip
  // in between the length, the tail and the write. A lock on a file that is
  // refused below is harmless: the close drops it.
  int lockRefused = lockWhole(fd);
  if (lockRefused == 0 || noLocksKept(lockRefused)) {
    int flockRefused = flockWhole(fd);
    if (!noLocksKept(flockRefused)) lockRefused = flockRefused;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) return closeWith(fd, failureCodeFor(errno, FileStep::Read));
  if (!S_ISREG(st.st_mode) || isPlayerFile(st)) return closeWith(fd, failure::kPathFileAccess);
  // The bits stand for the file's DOS attributes, whoever runs the tool (root
  // passes every permission check): no write bit is read-only, no read bit
  // leaves nothing to find the end in. A second name may lead anywhere, even
  // out of the game directory.
  if (!created && ((st.st_mode & 0222) == 0 || (st.st_mode & 0444) == 0 || st.st_nlink != 1))
    return closeWith(fd, failure::kPathFileAccess);
  // A new file is the game's whatever comes of this run's locks: another run
  // or the game may have opened it as soon as it existed, and then it stays.
  if (created && gDirectory.havePlayerFile) {
    if (int err = giveTo(fd, st, gDirectory.playerOwner, gDirectory.playerGroup, mailMode())) {
      if (lockRefused == 0) removeCreatedFile(fd, path);  // nobody else has it
      return closeWith(fd, failureCodeFor(err, FileStep::Create));
    }
  }
  if (lockRefused == EAGAIN || lockRefused == EACCES) return closeWith(fd, failure::kPermissionDenied);
  if (lockRefused != 0 && !noLocksKept(lockRefused)) return closeWith(fd, failureCodeFor(lockRefused, FileStep::Open));
  gDirectory.lastWritten = path;
  return {fd, 0, st.st_size, created};
}

bool exclusiveFlockHeld(int fd) {
  int result;
  while ((result = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result != 0) return errno == EWOULDBLOCK;
  ::flock(fd, LOCK_UN);
  return false;
}

void removeCreatedFile(int fd, const std::string& name) {
  struct stat open {}, named {};
  if (fstat(fd, &open) != 0 || ::lstat(name.c_str(), &named) != 0) return;
  if (open.st_dev == named.st_dev && open.st_ino == named.st_ino) ::unlink(name.c_str());
}

namespace {

// Syncs the file system that `fd` (-1: none could be opened) stands on, else
// the whole system; 0, or the errno. Only calls safe in a signal handler.
int syncFileSystemOf(int fd) {
  if (fd < 0) {
    ::sync();
    return 0;
  }
  int err = ::syncfs(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

int openGameDirectory() { return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

}  // namespace

int syncWrittenFiles() {
  if (gWritten == 0) return 0;
  gWritten = 0;
  int fd = openGameDirectory();
  // A directory the run may write in but not read: the file last written
  // stands on the same file system.
  if (fd < 0) fd = ::open(gDirectory.lastWritten.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  int err = syncFileSystemOf(fd);
  return err == 0 ? 0 : failureCodeFor(err, FileStep::Write);
}

void syncWrittenFilesInHandler() {
  if (gWritten == 0) return;
  gWritten = 0;
  (void)syncFileSystemOf(openGameDirectory());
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
  gWritten = 1;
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
