// Any bytes as PLAYER.DAT: the count is the number of whole 236-byte records
// from the second on whose length-prefixed leading text is not exactly "X".
#include "broadcast/broadcast.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

std::filesystem::path gDirectory;

long long expectedCount(const uint8_t* data, size_t size) {
  long long count = 0;
  for (size_t at = 236; at + 236 <= size; at += 236)
    if (!(data[at] == 1 && data[at + 1] == 'X')) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/rez-fuzz-players.XXXXXX";
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0) std::abort();
  gDirectory = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(gDirectory, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out("PLAYER.DAT", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  long long count = 0;
  try {
    count = countPlayers();
  } catch (const RunFailure& f) {
    std::fprintf(stderr, "the count failed with code %d at %04X:%04X\n", f.code, f.file, f.line);
    std::abort();
  }
  if (count != expectedCount(data, size)) {
    std::fprintf(stderr, "counted %lld, expected %lld\n", count, expectedCount(data, size));
    std::abort();
  }
  return 0;
}
