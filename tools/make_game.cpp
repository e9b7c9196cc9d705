// Makes a game directory for demos and benchmarks:
//   make_game DIR demo                      a handful of players and mail files
//   make_game DIR players N [X_EVERY]        PLAYER.DAT with N + 1 records
//   make_game DIR mails N SIZE               MAIL1.DAT..MAILN.DAT of SIZE bytes ending in 1Ah
//   make_game DIR bigplayers BYTES           PLAYER.DAT of BYTES bytes
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Builds files of fixed-size player records and of mail text in a target directory, in amounts
// picked on the command line. Each mode assembles its bytes in memory and writes them in binary,
// replacing files of the same name; only the size-driven player file is streamed in chunks. The
// exit status is 0 on success, 1 when a write fails and 2 for a bad request.
constexpr size_t kRecord = 236;

std::vector<char> record(const std::string& name) {
  // Zero-filled, so a name under 20 bytes leaves zeros up to byte 20. Byte 0 holds the length
  // after the cut to 20, and filler letters start at byte 21 with 'v'.
  std::vector<char> r(kRecord, 0);
  size_t n = std::min<size_t>(name.size(), 20);
  r[0] = static_cast<char>(n);
  std::memcpy(r.data() + 1, name.data(), n);
  for (size_t i = 21; i < kRecord; ++i) r[i] = static_cast<char>('a' + i % 26);
  return r;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so the file is closed even after a short write; it also reports errors from
  // flushing the buffer.
  return std::fclose(f) == 0 && ok;
}

std::string records(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    auto r = record(n);
    out.append(r.data(), r.size());
  }
  return out;
}

int demo(const std::string& dir) {
  // Record 1 is the game's own; record 4 is a player marked "X" (gone).
  std::string players = records({"VARN", "Thorgar", "Elyssa", "X", "Brannoc", "Mirela"});
  bool ok = writeFile(dir + "/PLAYER.DAT", players);
  // The mails differ on purpose-relevant points: only the second ends in 1Ah, and the third has a
  // lower-case name.
  ok = ok && writeFile(dir + "/MAIL1.DAT", "`%Welcome to Varn, Thorgar!\r\n");
  ok = ok && writeFile(dir + "/MAIL2.DAT", "`%Your caravan has arrived.\r\n\x1a");
  ok = ok && writeFile(dir + "/mail3.dat", "`%A stranger asks for you at the inn.\r\n");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_game DIR demo|players N|mails N SIZE|bigplayers BYTES\n");
    return 2;
  }
  std::string dir = argv[1], what = argv[2];
  // The result is ignored, so an existing directory is reused; one that can't be made shows up
  // when a file fails to open. Parents are not created.
  mkdir(dir.c_str(), 0777);
  if (what == "demo") return demo(dir);
  if (what == "players" && argc >= 4) {
    long n = std::atol(argv[3]);
    long xEvery = argc >= 5 ? std::atol(argv[4]) : 0;
    std::string out = records({"VARN"});
    for (long i = 1; i <= n; ++i) {
      // With X_EVERY 3, records 3, 6, 9 and so on are named "X", counting the first record as 0; 0
      // or no value marks none.
      auto r = record(xEvery > 0 && i % xEvery == 0 ? "X" : "Player" + std::to_string(i));
      out.append(r.data(), r.size());
    }
    return writeFile(dir + "/PLAYER.DAT", out) ? 0 : 1;
  }
  if (what == "mails" && argc >= 5) {
    long n = std::atol(argv[3]);
    size_t size = static_cast<size_t>(std::atol(argv[4]));
    std::string body;
    while (body.size() + 1 < size) body += "`%An old letter line.\r\n";
    // The loop may overshoot, so the text is cut to leave one byte for the end mark: for SIZE 50,
    // three 23-byte lines make 69, cut to 49, plus 1Ah.
    body.resize(size - 1);
    body += '\x1a';
    for (long i = 1; i <= n; ++i)
      if (!writeFile(dir + "/MAIL" + std::to_string(i) + ".DAT", body)) return 1;
    return 0;
  }
  if (what == "bigplayers" && argc >= 4) {
    long long bytes = std::atoll(argv[3]);
    FILE* f = std::fopen((dir + "/PLAYER.DAT").c_str(), "wb");
    if (!f) return 1;
    std::string chunk;
    for (int i = 0; i < 4096; ++i) {
      auto r = record(i % 7 == 3 ? "X" : "Player");
      chunk.append(r.data(), r.size());
    }
    for (long long done = 0; done < bytes;) {
      // The last write is cut to the bytes left, so the file can end inside a record. A chunk is
      // 966656 bytes; for 1000000, the second write is 33344.
      size_t n = static_cast<size_t>(std::min<long long>(static_cast<long long>(chunk.size()), bytes - done));
      if (std::fwrite(chunk.data(), 1, n, f) != n) return 1;
      done += static_cast<long long>(n);
    }
    return std::fclose(f) == 0 ? 0 : 1;
  }
  std::fprintf(stderr, "make_game: unknown request\n");
  return 2;
}
