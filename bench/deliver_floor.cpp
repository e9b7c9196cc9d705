// The least a delivery can do, no screen and no checks, per mail file:
//   deliver_floor PLAYERS existing   open, fstat, read the tail once, write
//                                    the block once at the mark, close
//   deliver_floor PLAYERS missing    open creating it, write the block, close
// and at the end one sync of the file system, so that the blocks are on disk
// when it says it is done.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  long players = std::atol(argv[1]);
  bool missing = std::strcmp(argv[2], "missing") == 0;
  std::string rule = "`0";
  for (int i = 0; i < 37; ++i) rule += "-=";
  rule += "-`2";
  std::string block = "\r\n `#** MESSAGE FROM THE SYSOP **\r\n" + rule + "\r\n`%Hello\r\n`%\r\n`-000\r\n";
  char tail[128];
  char name[32];
  for (long p = 1; p <= players; ++p) {
    std::snprintf(name, sizeof name, "MAIL%ld.DAT", p);
    if (missing) {
      int fd = open(name, O_RDWR | O_CREAT, 0666);
      if (fd < 0) return 1;
      if (pwrite(fd, block.data(), block.size(), 0) != static_cast<ssize_t>(block.size())) return 1;
      close(fd);
      continue;
    }
    int fd = open(name, O_RDWR);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return 1;
    off_t tailStart = st.st_size > 128 ? st.st_size - 128 : 0;
    ssize_t n = pread(fd, tail, static_cast<size_t>(st.st_size - tailStart), tailStart);
    if (n < 0) return 1;
    const void* mark = std::memchr(tail, 0x1A, static_cast<size_t>(n));
    off_t at = mark ? tailStart + (static_cast<const char*>(mark) - tail) : tailStart + n;
    if (pwrite(fd, block.data(), block.size(), at) != static_cast<ssize_t>(block.size())) return 1;
    close(fd);
  }
  int dir = open(".", O_RDONLY | O_DIRECTORY);
  return dir >= 0 && syncfs(dir) == 0 ? 0 : 1;
}
