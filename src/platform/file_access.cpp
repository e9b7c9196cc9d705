#include "platform/file_access.h"

#include "platform/ascii.h"
#include "platform/run_failure.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <climits>
#include <optional>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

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
// while the sysop types: before a name is created, the names made since the
// listing are taken from an inotify watch of the directory (one read), or
// where there is none, a listing older than the directory's last change is
// read again.
struct DirectoryListing {
  bool read = false;
  bool listed = false;  // the directory could be read: a missing name is missing in every case
  bool timed = false;   // `changed` holds the directory's modification time as listed
  timespec changed{};
  int watch = -1;       // reports the names made and gone in the directory; -1: none
  bool watchTried = false;
  bool lost = false;    // the watch missed names (or one in lower case went): read the listing again
  std::unordered_map<std::string, std::string> byUpperName;
  // The other entries, in capitals already: a DOS name not among them nor in
  // another case is taken for missing and made at once, without a look at
  // the name (the name's link to the new file says when it was there after all).
  std::unordered_set<std::string> inCapitals;
  // The name the run made last, while the watch has yet to report it: that
  // report moves no other name, and is passed over.
  std::string ownName;
};

// The file the player file's name led to at the last look, while the watch
// reports no name made or gone since: then the name still leads there, and a
// mail file need not walk the name again to be told from it.
struct PlayerFileSeen {
  bool known = false;  // false: look at the name again
  dev_t device = 0;
  ino_t inode = 0;
};

// What the run knows of the game directory.
struct GameDirectory {
  DirectoryListing listing;
  bool havePlayerFile = false;  // the player file's name, owner and bits below are known
  std::string playerPath;       // the player file's name as the directory spells it
  uid_t playerOwner = 0;
  gid_t playerGroup = 0;
  mode_t playerMode = 0;
  std::string playerAcl;        // its access ACL as the file system keeps it; empty: none
  int lockCommand = F_OFD_SETLK;  // F_SETLK once the system turned open file description locks down
  std::optional<bool> root;       // the run is root's; unset: not asked yet
  int directory = -1;             // the game directory, opened at the first need (-2: it cannot be)
  std::optional<bool> defaultAcl;  // the directory has a default ACL; unset: not asked yet
  bool noUnnamedFiles = false;    // the file system makes no file without a name (O_TMPFILE)
  std::optional<bool> watchSeesAll;  // the watch reports every change of a name here; unset: not asked
  // The owner, group and bits a file made without a name came out with: all
  // come out alike in a run (its user, the directory's group rule and ACL,
  // the bits asked less the umask), so the first is looked at. Unset: none yet.
  std::optional<struct stat> unnamedMade;
  PlayerFileSeen playerSeen;
};
GameDirectory gDirectory;

// Root may give files away; asked once, as a run does not change its user.
bool runAsRoot() {
  if (!gDirectory.root) gDirectory.root = geteuid() == 0;
  return *gDirectory.root;
}

// The game directory, held open for the run: it is looked at, synced and
// made files in without walking a path each time. -1 when it cannot be opened.
int directoryFd() {
  if (gDirectory.directory == -1) {
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    gDirectory.directory = fd >= 0 ? fd : -2;
  }
  return gDirectory.directory >= 0 ? gDirectory.directory : -1;
}

int statDirectory(struct stat& st) {
  int fd = directoryFd();
  return fd >= 0 ? fstat(fd, &st) : ::stat(".", &st);
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Names made or gone from now on in the directory are reported: the listing
// need not be read again, nor a name walked again to see that it still leads
// where it did. Where no watch can be had (the user's watches used up), the
// modification time tells instead, and names are looked at each time.
void watchDirectory(DirectoryListing& l) {
  l.watchTried = true;
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return;
  if (inotify_add_watch(fd, ".", IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR) >= 0) l.watch = fd;
  else ::close(fd);
}

// Adds an entry to the listing.
void noteEntry(DirectoryListing& l, const char* name) {
  std::string upper = upperCaseAscii(name);
  if (upper != name) l.byUpperName.emplace(std::move(upper), name);
  else l.inCapitals.insert(std::move(upper));
}

// Takes what the watch reported since the last look: the names made into the
// listing; a name in lower case gone, or events lost (the queue overflowed),
// have the listing read again at its next need. True when anything was
// reported (or the watch could not be read): a name may lead elsewhere now.
bool takeWatchedNames(DirectoryListing& l) {
  // Room for well over a hundred events: one read takes all there are,
  // unless it comes back full.
  alignas(inotify_event) char events[16 * 1024];
  bool any = false;
  for (;;) {
    ssize_t n = ::read(l.watch, events, sizeof events);
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      any = true;
      l.lost = l.lost || errno != EINTR;
      break;
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->len > 0 && (e->mask & IN_CREATE) && l.ownName == e->name) {
        l.ownName.clear();
        continue;
      }
      any = true;
      if (e->mask & IN_Q_OVERFLOW) l.lost = true;
      else if (e->len > 0 && (e->mask & (IN_CREATE | IN_MOVED_TO))) noteEntry(l, e->name);
      else if (e->len > 0 && upperCaseAscii(e->name) != e->name) l.lost = true;
      else if (e->len > 0) l.inCapitals.erase(e->name);
    }
    if (static_cast<size_t>(n) < sizeof events - sizeof(inotify_event) - NAME_MAX - 1) break;
  }
  // What the player file's name leads to is looked at again.
  if (any) gDirectory.playerSeen.known = false;
  return any;
}

void readListing(DirectoryListing& l) {
  l.read = true;
  l.listed = l.timed = l.lost = false;
  l.byUpperName.clear();
  l.inCapitals.clear();
  if (!l.watchTried) watchDirectory(l);
  else if (l.watch >= 0) takeWatchedNames(l);  // what the watch holds is in the listing about to be read
  l.lost = false;
  DIR* d = opendir(".");
  if (!d) return;
  l.listed = true;
  // The time before the entries: a change made while they are read shows next time.
  struct stat st {};
  if (fstat(dirfd(d), &st) == 0) {
    l.timed = true;
    l.changed = st.st_mtim;
  }
  while (dirent* e = readdir(d)) noteEntry(l, e->d_name);
  closedir(d);
}

const DirectoryListing& listing() {
  DirectoryListing& l = gDirectory.listing;
  if (!l.read) readListing(l);
  return l;
}

// Brings the listing up to date: the names the watch reported, or where
// there is none, the listing read again when the directory changed since.
void relistWhenChanged() {
  DirectoryListing& l = gDirectory.listing;
  if (l.watch >= 0) {
    takeWatchedNames(l);
    if (l.lost) readListing(l);
    return;
  }
  struct stat st {};
  if (l.timed && statDirectory(st) == 0 && sameTime(st.st_mtim, l.changed)) return;
  readListing(l);
}

// The run's own create changed the directory; the listing is as good as before.
void noteOwnCreate(const std::string& name) {
  DirectoryListing& l = gDirectory.listing;
  if (l.watch >= 0) {
    l.ownName = name;
    return;
  }
  struct stat st {};
  l.timed = l.listed && statDirectory(st) == 0;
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
int createOrOpen(const std::string& path, int flags, mode_t mode, bool& created) {
  int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
  created = fd >= 0;
  if (created || errno != EEXIST) return fd;
  return ::open(path.c_str(), flags);
}

// The directory's default ACL gives a new file its rights: the tool leaves
// them as it gave them.
bool directoryHasDefaultAcl() {
  if (!gDirectory.defaultAcl) {
    int fd = directoryFd();
    gDirectory.defaultAcl = fd >= 0 && fgetxattr(fd, "system.posix_acl_default", nullptr, 0) > 0;
  }
  return *gDirectory.defaultAcl;
}

// The mode a created mail file gets: the player file's read and write bits,
// with the owner's always, so that the game reads and writes it as it does
// the player file; never an execute or set-id bit.
mode_t mailMode() { return (gDirectory.playerMode & 0666) | 0600; }

// The mode a mail file is created with: under a default ACL every bit the
// ACL gives stays; without a player file known, what the umask leaves.
mode_t createMode() {
  return !gDirectory.havePlayerFile || directoryHasDefaultAcl() ? 0666 : mailMode();
}

// A file made without a name, in the directory's file system; -1 with errno.
// A file system (or kernel) that cannot is remembered, and the caller
// creates the name instead.
int openUnnamed(int flags) {
  if (gDirectory.noUnnamedFiles) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int fd = directoryFd() >= 0 ? ::openat(directoryFd(), ".", (flags & ~O_NOFOLLOW) | O_TMPFILE, createMode())
                              : ::open(".", (flags & ~O_NOFOLLOW) | O_TMPFILE, createMode());
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) gDirectory.noUnnamedFiles = true;
  return fd;
}

// Opens a mail file. Until a name is missing the listing is not needed; from
// then on a missing name is made, when the listing holds it in no other case:
// a file without a name where the file system can (`unnamed`), else the name
// itself, the listing being read again first when the directory changed.
int openMailPath(const std::string& name, std::string& path, int& code, bool& created, bool& unnamed) {
  path = name;
  created = unnamed = false;
  const DirectoryListing& known = gDirectory.listing;
  if (!known.read || !known.listed || otherCaseEntry(name)) {
    int fd = openExisting(name, path, O_RDWR | kMailFlags, code);
    if (fd >= 0 || errno != ENOENT || code != 0) return fd;
  } else if (known.inCapitals.count(name) != 0 || gDirectory.noUnnamedFiles) {
    int fd = ::open(path.c_str(), O_RDWR | kMailFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  // The name is looked for once more in the listing when the file gets it.
  int fd = openUnnamed(O_RDWR | kMailFlags);
  if (fd >= 0 || !gDirectory.noUnnamedFiles) {
    created = unnamed = fd >= 0;
    return fd;
  }
  relistWhenChanged();
  if (const std::string* other = otherCaseEntry(name)) {
    path = *other;
    return ::open(path.c_str(), O_RDWR | kMailFlags);
  }
  fd = createOrOpen(path, O_RDWR | kMailFlags, createMode(), created);
  if (created) noteOwnCreate(path);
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

// A lock refused because another process holds one.
bool heldByAnother(int err) { return err == EAGAIN || err == EACCES; }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A file system whose every change of a name, whoever makes it, reaches the
// watch: a local one. Over a network (NFS, SMB, FUSE) another machine's
// changes go unreported, and names are looked at each time.
bool watchSeesAll() {
  if (!gDirectory.watchSeesAll) {
    struct statfs fs {};
    bool local = false;
    if (statfs(".", &fs) == 0) {
      switch (static_cast<unsigned long>(fs.f_type)) {
        case TMPFS_MAGIC: case RAMFS_MAGIC: case EXT4_SUPER_MAGIC: case XFS_SUPER_MAGIC: case BTRFS_SUPER_MAGIC:
        case F2FS_SUPER_MAGIC: case MSDOS_SUPER_MAGIC: local = true; break;
        default: break;
      }
    }
    gDirectory.watchSeesAll = local;
  }
  return *gDirectory.watchSeesAll;
}

// The watch is there before the first mail file is opened, so that what it
// reports covers every open from then on.
void watchBeforeOpening() {
  DirectoryListing& l = gDirectory.listing;
  if (!l.watchTried && watchSeesAll()) watchDirectory(l);
}

// No name in the directory was made or gone since the watch's last look,
// which came before this file's open: a name opened still leads to its file.
bool namesUnchanged() {
  DirectoryListing& l = gDirectory.listing;
  return l.watch >= 0 && watchSeesAll() && !takeWatchedNames(l);
}

// The file the player file's name leads to now: a save by rename gives the
// name another file, and the old one's number may go to a new mail file.
// While the watch reports no change of a name, it is the file seen last.
// A link's target may change outside the directory: it is followed each time.
bool isPlayerFile(const struct stat& st, bool unchanged) {
  if (!gDirectory.havePlayerFile) return false;
  PlayerFileSeen& seen = gDirectory.playerSeen;
  if (unchanged && seen.known) return seen.device == st.st_dev && seen.inode == st.st_ino;
  const char* path = gDirectory.playerPath.c_str();
  struct stat now {};
  seen = {};
  if (::lstat(path, &now) != 0) now = {};  // no file has the name: none is the player file
  if (S_ISLNK(now.st_mode)) return ::stat(path, &now) == 0 && sameFile(now, st);
  // Cached only where the watch reports every change from now on.
  seen = {gDirectory.listing.watch >= 0 && watchSeesAll(), now.st_dev, now.st_ino};
  return now.st_ino != 0 && sameFile(now, st);
}

// An access ACL as the file system keeps it (version, then tag, permission
// and id per entry, little-endian), for a mail file: no execute permission
// anywhere, the owner's read and write always.
std::string mailAcl(std::string acl) {
  constexpr size_t kHeader = 4, kEntry = 8;
  constexpr unsigned kUserObject = 0x01, kRead = 4, kWrite = 2, kExecute = 1;
  for (size_t at = kHeader; at + kEntry <= acl.size(); at += kEntry) {
    unsigned tag = static_cast<unsigned char>(acl[at]) | static_cast<unsigned char>(acl[at + 1]) << 8;
    unsigned perm = static_cast<unsigned char>(acl[at + 2]) & ~kExecute;
    if (tag == kUserObject) perm |= kRead | kWrite;
    acl[at + 2] = static_cast<char>(perm);
  }
  return acl;
}

// A file that cannot take what is asked of it (no owners on FAT, no ACLs):
// it keeps what its file system gives.
bool notKept(int err) { return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP; }

// A new mail file's rights, before a byte of it is written: as root the
// player file's owner and group (else the game could not use it), then the
// player file's ACL where it has one, else its read and write bits unless
// the directory's default ACL gave the file its rights. 0, or the errno.
int setMailFileRights(int fd, const struct stat& st) {
  if (!gDirectory.havePlayerFile) return 0;
  if (runAsRoot() && (st.st_uid != gDirectory.playerOwner || st.st_gid != gDirectory.playerGroup) &&
      fchown(fd, gDirectory.playerOwner, gDirectory.playerGroup) != 0 && !notKept(errno))
    return errno;
  if (!gDirectory.playerAcl.empty()) {
    std::string acl = mailAcl(gDirectory.playerAcl);
    if (fsetxattr(fd, "system.posix_acl_access", acl.data(), acl.size(), 0) == 0) return 0;
    // An ACL this file system does not take as it is: the bits stand in.
    if (!notKept(errno) && errno != EINVAL) return errno;
  } else if (directoryHasDefaultAcl()) {
    return 0;
  }
  // A sysop of the game's group makes files that are the sysop's own: the
  // game, PLAYER.DAT's owner, reaches them through the group, which then
  // gets what the owner has of PLAYER.DAT.
  mode_t mode = mailMode();
  if (st.st_uid != gDirectory.playerOwner && st.st_gid == gDirectory.playerGroup)
    mode |= (gDirectory.playerMode & 0600) >> 3;
  // fchown clears the set-id bits; the bits are set after it.
  if ((st.st_mode & 07777) != mode && fchmod(fd, mode) != 0 && !notKept(errno)) return errno;
  return 0;
}

OpenResult failedWith(int code) {
  OpenResult failed;
  failed.code = code;
  return failed;
}

OpenResult closeWith(int fd, int code) {
  ::close(fd);
  return failedWith(code);
}

// One try at opening a mail file; `again` when the name led elsewhere once
// the file was locked (the game removed or replaced it meanwhile).
OpenResult openMailFileOnce(const std::string& name, bool& again) {
  std::string path;
  int code = 0;
  bool created = false, unnamed = false;
  int fd = openMailPath(name, path, code, created, unnamed);
  if (code != 0) return failedWith(code);
  if (fd < 0 && accessRefused(errno)) {
    int refused = errno;
    int writeOnly = ::open(path.c_str(), O_WRONLY | kMailFlags);
    if (writeOnly >= 0) return closeWith(writeOnly, failure::kPathFileAccess);
    // Missing after all: it was the create that was refused.
    if (errno == ENOENT) return failedWith(failureCodeFor(refused, FileStep::Create));
  }
  if (fd < 0) return failedWith(openFailureCode(errno));
  struct stat st {};
  if (unnamed) {
    // Nobody else can see it: no lock is needed, and nothing is checked.
    if (!gDirectory.unnamedMade && fstat(fd, &st) != 0) return closeWith(fd, failureCodeFor(errno, FileStep::Create));
    if (!gDirectory.unnamedMade) gDirectory.unnamedMade = st;
    st = *gDirectory.unnamedMade;
    if (int err = setMailFileRights(fd, st)) return closeWith(fd, failureCodeFor(err, FileStep::Create));
    return {fd, 0, 0, true, true, false, path};
  }
  // The locks come before the length, so that no writer that locks can slip
  // in between the length, the tail and the write. A lock on a file that is
  // refused below is harmless: the close drops it.
  int lockRefused = lockWhole(fd);
  if (lockRefused == 0 || noLocksKept(lockRefused)) {
    int flockRefused = flockWhole(fd);
    if (!noLocksKept(flockRefused)) lockRefused = flockRefused;
  }
  if (fstat(fd, &st) != 0) return closeWith(fd, failureCodeFor(errno, FileStep::Read));
  // Removed or replaced between the open and the locks: the block would go
  // to a file that is no longer the player's.
  const bool unchanged = namesUnchanged();
  struct stat named {};
  if (!unchanged && (::lstat(path.c_str(), &named) != 0 || !sameFile(named, st))) {
    ::close(fd);
    again = true;
    return {};
  }
  if (!S_ISREG(st.st_mode) || isPlayerFile(st, unchanged)) return closeWith(fd, failure::kPathFileAccess);
  // The bits stand for the file's DOS attributes, whoever runs the tool (root
  // passes every permission check): no write bit is read-only, no read bit
  // leaves nothing to find the end in. A second name may lead anywhere, even
  // out of the game directory.
  if (!created && ((st.st_mode & 0222) == 0 || (st.st_mode & 0444) == 0 || st.st_nlink != 1))
    return closeWith(fd, failure::kPathFileAccess);
  // A new file is the game's whatever comes of this run's locks: another run
  // or the game may have opened it as soon as it existed, and then it stays.
  if (created) {
    if (int err = setMailFileRights(fd, st)) {
      if (lockRefused == 0) removeCreatedFile(fd, path);  // nobody else has it
      return closeWith(fd, failureCodeFor(err, FileStep::Create));
    }
  }
  if (heldByAnother(lockRefused)) {
    ::close(fd);
    OpenResult held;
    held.held = true;
    held.path = path;
    return held;
  }
  if (lockRefused != 0 && !noLocksKept(lockRefused)) return closeWith(fd, failureCodeFor(lockRefused, FileStep::Open));
  return {fd, 0, st.st_size, created, false, false, path};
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
  if (gDirectory.directory >= 0) ::close(gDirectory.directory);
  if (gDirectory.listing.watch >= 0) ::close(gDirectory.listing.watch);
  gDirectory = {};
}

bool FileStamp::operator==(const FileStamp& o) const {
  return device == o.device && inode == o.inode && size == o.size && sameTime(modified, o.modified) &&
         sameTime(changed, o.changed);
}

namespace {
FileStamp stampOfStat(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }
}  // namespace

FileStamp stampOf(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? stampOfStat(st) : FileStamp{};
}

FileStamp stampOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? stampOfStat(st) : FileStamp{};
}

long long msSinceChange(const FileStamp& stamp) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The contents' time: every write of a save moves it (a rename over the
  // file brings the new file's), while a mere chmod or link leaves it.
  long long ms = (static_cast<long long>(now.tv_sec) - stamp.modified.tv_sec) * 1000 +
                 (now.tv_nsec - stamp.modified.tv_nsec) / 1000000;
  return ms > 0 ? ms : 0;
}

OpenResult openForRecords(const std::string& name, bool create) {
  std::string path;
  int code = 0;
  bool created = false;
  // Only read: a watcher of the player file sees no write-close, and a
  // read-only file is opened at the first try.
  int fd = openExisting(name, path, O_RDONLY | kOpenFlags, code);
  if (code != 0) return failedWith(code);
  if (fd < 0 && errno == ENOENT && !create) return OpenResult{};
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | kOpenFlags, 0666);
    created = fd >= 0;
    if (fd < 0 && errno != EEXIST) return failedWith(failureCodeFor(errno, FileStep::Create));
    // Made meanwhile, or a link to nowhere (its target is not created): opened as it is.
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
  }
  if (fd < 0) return failedWith(failureCodeFor(errno, FileStep::Open));
  struct stat st {};
  if (fstat(fd, &st) != 0) return closeWith(fd, failureCodeFor(errno, FileStep::Read));
  // Only a regular file holds records: a FIFO or a device would count as no
  // players and end the run as if it had done its job.
  if (!S_ISREG(st.st_mode)) return closeWith(fd, failure::kPathFileAccess);
  uid_t owner = st.st_uid;
  gid_t group = st.st_gid;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // As root, a link planted by one user to another's file (the shadow
    // file, say) would give that file's size away and mail files to its
    // owner: followed only to a file of the link's own owner, as the
    // kernel's protected_symlinks does.
    if (runAsRoot() && link.st_uid != st.st_uid) return closeWith(fd, failure::kPathFileAccess);
    owner = link.st_uid;
    group = link.st_gid;
  }
  if (created && runAsRoot()) {
    struct stat directory {};
    if (statDirectory(directory) != 0) return closeWith(fd, failureCodeFor(errno, FileStep::Create));
    if ((st.st_uid != directory.st_uid || st.st_gid != directory.st_gid) &&
        fchown(fd, directory.st_uid, directory.st_gid) != 0 && errno != EPERM)
      return closeWith(fd, failureCodeFor(errno, FileStep::Create));
    owner = directory.st_uid;
    group = directory.st_gid;
  }
  gDirectory.havePlayerFile = true;
  gDirectory.playerPath = path;
  gDirectory.playerSeen = {};
  gDirectory.playerOwner = owner;
  gDirectory.playerGroup = group;
  gDirectory.playerMode = st.st_mode & 07777;
  gDirectory.playerAcl.clear();
  ssize_t aclLength = fgetxattr(fd, "system.posix_acl_access", nullptr, 0);
  if (aclLength > 0) {
    std::string acl(static_cast<size_t>(aclLength), '\0');
    aclLength = fgetxattr(fd, "system.posix_acl_access", acl.data(), acl.size());
    if (aclLength > 0) gDirectory.playerAcl = acl.substr(0, static_cast<size_t>(aclLength));
  }
  return {fd, 0, st.st_size, created, false, false, path};
}

OpenResult openForAppend(const std::string& name) {
  watchBeforeOpening();
  // A game that keeps removing and making the file again wins in the end.
  constexpr int kTries = 100;
  for (int i = 0; i < kTries; ++i) {
    bool again = false;
    OpenResult opened = openMailFileOnce(name, again);
    if (!again) return opened;
  }
  return failedWith(failure::kPathFileAccess);
}

int nameNewFile(int fd, const std::string& name, bool& taken) {
  taken = false;
  // The game may have made the name meanwhile, in another case too.
  if (listing().listed) {
    relistWhenChanged();
    if (otherCaseEntry(name)) {
      taken = true;
      return 0;
    }
  }
  const int directory = directoryFd() >= 0 ? directoryFd() : AT_FDCWD;
  // Root names the file by its descriptor; another user, who lacks that
  // right, through /proc. Where neither can, files are made under their
  // names from now on, this one too.
  int linked = -1;
  errno = EPERM;
  if (runAsRoot()) linked = ::linkat(fd, "", directory, name.c_str(), AT_EMPTY_PATH);
  if (linked != 0 && (errno == EPERM || errno == ENOENT)) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    linked = ::linkat(AT_FDCWD, self, directory, name.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && (errno == ENOENT || errno == EPERM)) {
      gDirectory.noUnnamedFiles = true;
      taken = true;
      return 0;
    }
  }
  if (linked != 0) {
    if (errno == EEXIST) {
      gDirectory.listing.inCapitals.insert(name);  // the next try opens it
      taken = true;
      return 0;
    }
    return failureCodeFor(errno, FileStep::Create);
  }
  noteOwnCreate(name);
  if (directory != AT_FDCWD && ::fsync(directory) != 0) return failureCodeFor(errno, FileStep::Write);
  return 0;
}

int syncFile(int fd, bool created) {
  if (::fdatasync(fd) != 0) return failureCodeFor(errno, FileStep::Write);
  if (created && directoryFd() >= 0 && ::fsync(directoryFd()) != 0) return failureCodeFor(errno, FileStep::Write);
  return 0;
}

bool writerAtWork(const std::string& path, off_t start) {
  int fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) return false;
  bool atWork = lockConflict(fd, start, 0, false) || exclusiveFlockHeld(fd);
  ::close(fd);
  return atWork;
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
