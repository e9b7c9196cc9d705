#pragma once
// The file targets run the tool's own file code in a directory of their own,
// made at the first input and removed when the fuzzer exits. Not at the
// start: with -jobs or -fork the first process only runs the workers, and
// writes their logs (fuzz-N.log) in its current directory, which must not be
// one that goes. Corpus and artifact paths given to such a fuzzer must be
// absolute, for the inputs it finds are written from inside the directory.
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

inline void enterScratchDirectory(const std::string& prefix) {
  static std::filesystem::path directory;
  if (!directory.empty()) return;
  // Below REZ_FUZZ_SCRATCH when set (scripts/fuzz.sh removes it, even after
  // a crash, which skips the removal here); else in memory where there is
  // room: a delivery ends with a sync of its file system, which on a disk
  // would cost more than the rest of an input.
  const char* given = std::getenv("REZ_FUZZ_SCRATCH");
  std::string base = given ? std::string(given) + "/" : access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  std::string tmpl = base + prefix + ".XXXXXX";
  if (!mkdtemp(tmpl.data()) || chdir(tmpl.c_str()) != 0) std::abort();
  directory = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(directory, ec);
  });
}

inline void writeScratchFile(const char* name, const void* bytes, size_t length) {
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(length));
    if (!out) std::abort();
  }
  // Written a while ago, as a game leaves its files: the count waits for a
  // file written a moment before to stand still, as for a save in progress.
  timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
  utimensat(AT_FDCWD, name, times, 0);
}
