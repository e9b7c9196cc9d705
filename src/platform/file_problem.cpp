/*
 * Finds one reason why a file of the current directory cannot be written, by tests that run in a
 * fixed order and stop at the first hit. The name is settled first, then the file's type, links
 * and mode bits, and last the file system and locks. Nothing is remembered between calls.
 */
#include "platform/file_problem.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The entry that holds `name` in another case, or `name` itself.
std::string entryFor(const std::string& name, bool& listable) {
  listable = true;
  DIR* d = opendir(".");
  if (!d) {
    listable = false;
    return name;
  }
  std::string found = name;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// Another program's lock of either kind on the open file.
bool heldByAnother(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) return true;
  // The query overwrites the struct, so it is filled afresh before the second one.
  fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) return true;
  // A shared or exclusive flock elsewhere makes this fail with EWOULDBLOCK; any other failure
  // counts as not held.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  ::flock(fd, LOCK_UN);
  return false;
}

bool readOnlyFileSystem() {
  struct statvfs vfs {};
  return statvfs(".", &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
}

}  // namespace

FileProblem inspectFile(const std::string& name, std::string& path) {
  struct stat st {};
  path = name;
  bool listable = true;
  if (::lstat(path.c_str(), &st) != 0) {
    // Without a match the name comes back unchanged, so the second lstat fails too.
    path = entryFor(name, listable);
    if (::lstat(path.c_str(), &st) != 0) {
      if (readOnlyFileSystem()) return FileProblem::ReadOnlyFileSystem;
      // AT_EACCESS tests the effective user, whose rights decide whether a file can be created.
      if (faccessat(AT_FDCWD, ".", W_OK, AT_EACCESS) != 0) return FileProblem::DirectoryNotWritable;
      return listable ? FileProblem::Missing : FileProblem::DirectoryNotListable;
    }
  }
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    return ::stat(path.c_str(), &target) == 0 ? FileProblem::SymbolicLink : FileProblem::DanglingLink;
  }
  if (!S_ISREG(st.st_mode)) return FileProblem::NotPlainFile;
  if (st.st_nlink != 1) return FileProblem::SecondName;
  // Mode 0444 gives ReadOnly and 0200 WriteOnly; 0000 gives ReadOnly, as this test comes first.
  if ((st.st_mode & 0222) == 0) return FileProblem::ReadOnly;
  if ((st.st_mode & 0444) == 0) return FileProblem::WriteOnly;
  if (readOnlyFileSystem()) return FileProblem::ReadOnlyFileSystem;
  // If the name has changed since lstat, a link is refused and a FIFO cannot block the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return FileProblem::Unknown;
  bool held = heldByAnother(fd);
  ::close(fd);
  return held ? FileProblem::Held : FileProblem::Unknown;
}
