// The least a delivery can do for the tool's promises, no screen and no
// other checks, with the locks and syncs the tool takes:
//   deliver_floor PLAYERS existing|missing [syncfs|fdatasync]
// Per mail file, existing: open, fstat, the two locks (an open file
// description write lock over the whole file, then flock LOCK_EX|LOCK_NB),
// one look at a watch of the directory (a non-blocking read of an inotify
// descriptor that reports names made and gone: after the locks the name
// must still lead to the locked file, and this is the least look that
// tells), read the tail once, write the block once at the mark, close.
// Missing:
//   syncfs     open creating it, the two locks, write the block, close
//   fdatasync  a file without a name in the directory (O_TMPFILE), write the
//              block, fdatasync, one look at the watch (a name made meanwhile
//              in another case must not get a twin), link it to its name (as
//              root by its descriptor, else through /proc), close, fsync the
//              directory
// With syncfs (the default) one sync of the file system at the end, so that
// the blocks are on disk when it says it is done; with fdatasync each
// existing file is synced before its close instead, and nothing at the end.
// Then, every file: its progress line written to standard output in one
// write, as a log of a run that was killed must name exactly the players
// who have the block. Before the first file the message is kept as the
// tool keeps it, so that no ending loses it: a new file of its own in the
// home directory, written and synced, and removed at the end.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool lockBoth(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &whole) == 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool writeAll(int fd, const std::string& block, off_t at) {
  return pwrite(fd, block.data(), block.size(), at) == static_cast<ssize_t>(block.size());
}

// Names made or gone since the last look: false when the watch says nothing.
// One read takes all there are, unless it comes back full.
bool namesChanged(int watch) {
  alignas(inotify_event) char events[16 * 1024];
  for (bool any = false;;) {
    ssize_t n = read(watch, events, sizeof events);
    if (n <= 0) return any;
    any = true;
    if (static_cast<size_t>(n) < sizeof events - sizeof(inotify_event) - NAME_MAX - 1) return true;
  }
}

// A new file that appears in the directory whole and on disk.
bool createSynced(int dir, int watch, bool root, const char* name, const std::string& block) {
  int fd = openat(dir, ".", O_TMPFILE | O_RDWR, 0660);
  if (fd < 0 || !writeAll(fd, block, 0) || fdatasync(fd) != 0) return false;
  namesChanged(watch);
  int linked = root ? linkat(fd, "", dir, name, AT_EMPTY_PATH) : -1;
  if (linked != 0) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    linked = linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW);
  }
  return linked == 0 && close(fd) == 0 && fsync(dir) == 0;
}

bool logLine(long player) {
  char line[64];
  int n = std::snprintf(line, sizeof line, "Sending message to player #%ld.....done!\r\n", player);
  return write(STDOUT_FILENO, line, static_cast<size_t>(n)) == n;
}

}  // namespace

// The message kept for the run; its name, to remove it at the end.
std::string keepMessage(const std::string& message) {
  const char* home = std::getenv("HOME");
  std::string path = std::string(home && *home ? home : "/tmp") + "/deliver-floor.XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return "";
  bool kept = write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size()) && fsync(fd) == 0;
  close(fd);
  return kept ? path : "";
}

// Every player's turn; false at the first failure.
bool deliver(long players, bool missing, bool perFile, const std::string& block) {
  int dir = open(".", O_RDONLY | O_DIRECTORY);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (dir < 0 || watch < 0 || inotify_add_watch(watch, ".", IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) < 0)
    return false;
  const bool root = geteuid() == 0;
  char tail[128];
  char name[32];
  for (long p = 1; p <= players; ++p) {
    std::snprintf(name, sizeof name, "MAIL%ld.DAT", p);
    if (missing && perFile) {
      if (!createSynced(dir, watch, root, name, block) || !logLine(p)) return false;
      continue;
    }
    if (missing) {
      int fd = open(name, O_RDWR | O_CREAT, 0666);
      if (fd < 0 || !lockBoth(fd) || !writeAll(fd, block, 0)) return false;
      close(fd);
      if (!logLine(p)) return false;
      continue;
    }
    int fd = open(name, O_RDWR);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !lockBoth(fd) || namesChanged(watch)) return false;
    off_t tailStart = st.st_size > 128 ? st.st_size - 128 : 0;
    ssize_t n = pread(fd, tail, static_cast<size_t>(st.st_size - tailStart), tailStart);
    if (n < 0) return false;
    const void* mark = std::memchr(tail, 0x1A, static_cast<size_t>(n));
    off_t at = mark ? tailStart + (static_cast<const char*>(mark) - tail) : tailStart + n;
    if (!writeAll(fd, block, at) || (perFile && fdatasync(fd) != 0)) return false;
    close(fd);
    if (!logLine(p)) return false;
  }
  if (perFile) return true;
  return syncfs(dir) == 0;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  long players = std::atol(argv[1]);
  bool missing = std::strcmp(argv[2], "missing") == 0;
  bool perFile = argc > 3 && std::strcmp(argv[3], "fdatasync") == 0;
  std::string rule = "`0";
  for (int i = 0; i < 37; ++i) rule += "-=";
  rule += "-`2";
  std::string block = "\r\n `#** MESSAGE FROM THE SYSOP **\r\n" + rule + "\r\n`%Hello\r\n`%\r\n`-000\r\n";
  const std::string kept = keepMessage("Hello\n\ny");
  if (kept.empty()) return 1;
  const bool delivered = deliver(players, missing, perFile, block);
  return unlink(kept.c_str()) == 0 && delivered ? 0 : 1;
}
