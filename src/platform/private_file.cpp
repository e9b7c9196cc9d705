/*
 * Saves bytes to a new file by trying the home directory, then TMPDIR, then /tmp, moving on
 * whenever one is unsuitable or a step fails. The directory check, the write loop and the error
 * number kept from errno serve that one path. The remaining functions stand alone: they tell the
 * current directory and deal with standard error.
 */
#include "platform/private_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A directory the user may write in, that is no game directory's: the
// current directory is the game's, where a stray file could be taken for
// one of the game's.
bool usableDirectory(const std::string& dir) {
  struct stat st {}, here {};
  if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Device and inode are compared, not the text, so another spelling or a symbolic link to the
  // current directory is refused too.
  if (::stat(".", &here) == 0 && here.st_dev == st.st_dev && here.st_ino == st.st_ino) return false;
  return faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, and the caller reads errno for the reason.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string writePrivateFile(const std::string& prefix, const std::string& bytes, int& err) {
  err = 0;
  std::vector<std::string> places{homeDirectory()};
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) places.emplace_back(tmp);
  places.emplace_back("/tmp");
  for (const std::string& dir : places) {
    if (!usableDirectory(dir)) continue;
    std::string path = dir + (dir.back() == '/' ? "" : "/") + prefix + ".XXXXXX";
    // mkstemp creates with O_EXCL and mode 0600: a link planted in the
    // directory cannot redirect it, and nobody else may read the message.
    int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
      err = errno;
      continue;
    }
    bool ok = writeAll(fd, bytes) && fsync(fd) == 0;
    // Taken before close, which may change errno; a close error counts only if all went well until
    // then.
    if (!ok) err = errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (ok) return path;
    ::unlink(path.c_str());
  }
  // No directory passed the check, so no call left an error number.
  if (err == 0) err = EACCES;
  return "";
}

std::string currentDirectoryPath() {
  std::vector<char> buf(4096);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return buf.data();
    // The buffer doubles from 4096 bytes; 2 MiB is the last size tried.
    if (errno != ERANGE || buf.size() > (1u << 20)) return ".";
    buf.resize(buf.size() * 2);
  }
}

bool writeStandardError(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool standardErrorIsTerminalOf(int fd) {
  struct stat err {}, other {};
  if (fd < 0 || !isatty(STDERR_FILENO) || fstat(STDERR_FILENO, &err) != 0 || fstat(fd, &other) != 0) return false;
  return S_ISCHR(err.st_mode) && S_ISCHR(other.st_mode) && err.st_rdev == other.st_rdev;
}
