// The least a delivery can do: per mail file, open it, read its tail once,
// write the block once at the mark, close it. No screen, no checks.
//   deliver_floor PLAYERS FILE_SIZE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  long players = std::atol(argv[1]);
  off_t size = std::atol(argv[2]);
  std::string rule = "`0";
  for (int i = 0; i < 37; ++i) rule += "-=";
  rule += "-`2";
  std::string block = "\r\n `#** MESSAGE FROM THE SYSOP **\r\n" + rule + "\r\n`%Hello\r\n`%\r\n`-000\r\n";
  off_t tailStart = size > 128 ? size - 128 : 0;
  char tail[128];
  char name[32];
  for (long p = 1; p <= players; ++p) {
    std::snprintf(name, sizeof name, "MAIL%ld.DAT", p);
    int fd = open(name, O_RDWR);
    if (fd < 0) return 1;
    ssize_t n = pread(fd, tail, static_cast<size_t>(size - tailStart), tailStart);
    if (n < 0) return 1;
    const void* mark = std::memchr(tail, 0x1A, static_cast<size_t>(n));
    off_t at = mark ? tailStart + (static_cast<const char*>(mark) - tail) : tailStart + n;
    if (pwrite(fd, block.data(), block.size(), at) != static_cast<ssize_t>(block.size())) return 1;
    close(fd);
  }
  return 0;
}
