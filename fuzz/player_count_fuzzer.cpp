// A PLAYER.DAT described in a few bytes, up to 40,000 records (9 MB: past
// several reads and past the span of one lock test): the count is the number
// of whole records from the second on whose leading text is not exactly "X",
// and the file is the same after the count as before.
//
// Input: three bytes for the number of whole records (up to 1,200, plus
// 1,262 times the upper five bits of the third when its lower three are all
// set), one for the length of
// the partial record at the end, one for the bytes every record is filled
// with; then five bytes a record set apart: its number (three bytes), its
// length byte and its first character.
#include "broadcast/phases.h"
#include "scratch_directory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>

namespace {

constexpr size_t kRecord = 236;
constexpr size_t kMostRecords = 40000;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "player count fault: %s\n", what);
  std::abort();
}

std::string readPlayerFile(size_t expectedSize) {
  std::ifstream in("PLAYER.DAT", std::ios::binary);
  std::string bytes(expectedSize + 1, '\0');  // one more: a file that grew shows
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enterScratchDirectory("rez-fuzz-players");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  // Mostly a few reads' worth; up to past the lock test's span when the low
  // three bits of byte 2 are set.
  size_t records = (data[0] | data[1] << 8) % 1201;
  if ((data[2] & 7) == 7) records = std::min(kMostRecords, records + (data[2] >> 3) * 1262u);
  const size_t tail = data[3] % kRecord;
  const char fill = static_cast<char>(data[4]);
  // The records set apart, by number (the last word on a record holds).
  std::map<size_t, std::pair<uint8_t, uint8_t>> apart;
  for (size_t at = 5; records > 0 && at + 5 <= size; at += 5)
    apart[(data[at] | data[at + 1] << 8 | data[at + 2] << 16) % records + 1] = {data[at + 3], data[at + 4]};

  // The file, and the count the description gives without looking at it.
  std::string bytes(records * kRecord + tail, fill);
  // A record of the fill alone is never marked: its length byte and its first
  // character are the same byte, which cannot be both 1 and 'X'.
  long long expected = records > 1 ? static_cast<long long>(records - 1) : 0;
  for (const auto& [number, text] : apart) {
    bytes[(number - 1) * kRecord] = static_cast<char>(text.first);
    bytes[(number - 1) * kRecord + 1] = static_cast<char>(text.second);
    if (number >= 2 && text.first == 1 && text.second == 'X') --expected;
  }
  // The partial record at the end may look marked: it is no record.
  if (tail >= 2) bytes[records * kRecord] = 1, bytes[records * kRecord + 1] = 'X';
  writeScratchFile("PLAYER.DAT", bytes.data(), bytes.size());

  long long count = 0;
  try {
    count = countPlayers(0);
  } catch (const RunFailure& f) {
    std::fprintf(stderr, "the count failed with code %d at %04X:%04X\n", f.code, f.file, f.point);
    std::abort();
  }
  if (count != expected) {
    std::fprintf(stderr, "counted %lld of %zu records, expected %lld\n", count, records, expected);
    std::abort();
  }
  if (readPlayerFile(bytes.size()) != bytes) fault("PLAYER.DAT changed");
  return 0;
}
