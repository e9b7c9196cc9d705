// Any bytes as PLAYER.DAT: the count is the number of whole 236-byte records
// from the second on whose length-prefixed leading text is not exactly "X".
#include "broadcast/broadcast.h"
#include "scratch_directory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

long long expectedCount(const uint8_t* data, size_t size) {
  long long count = 0;
  for (size_t at = 236; at + 236 <= size; at += 236)
    if (!(data[at] == 1 && data[at + 1] == 'X')) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enterScratchDirectory("rez-fuzz-players");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeScratchFile("PLAYER.DAT", data, size);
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
