/*
 * Builds the game's files as byte strings and puts them on disk for a test. Names become
 * fixed-size records laid end to end, so a record's number gives its offset, and message lines
 * become the marked-up block a run appends. A temporary directory holds the results for the length
 * of its scope, and the whole-file helpers read and write in binary, so CR LF pairs stay as they
 * are.
 */
#include "game_files.h"

#include <filesystem>
#include <fcntl.h>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

// The length byte is stored as given and the text is cut at 20 characters, so a test can make the
// two disagree.
std::string playerRecord(int length, const std::string& text, char fill) {
  std::string r(236, fill);
  r[0] = static_cast<char>(length);
  for (size_t i = 0; i < text.size() && i < 20; ++i) r[1 + i] = text[i];
  return r;
}

std::string playerFile(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += playerRecord(static_cast<int>(n.size()), n);
  return out;
}

std::string playerFile(int n) {
  // Record 1 is not one of the `n` players: playerFile(2) holds VARN, P1 and P2, 3 * 236 = 708
  // bytes.
  std::vector<std::string> names = {"VARN"};
  for (int i = 1; i <= n; ++i) names.push_back("P" + std::to_string(i));
  return playerFile(names);
}

std::string messageBlock(const std::vector<std::string>& lines, bool reply) {
  std::string block =
      "\r\n `#** MESSAGE FROM THE SYSOP **\r\n"
      "`0-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-`2\r\n";
  for (const std::string& line : lines) block += "`%" + line + "\r\n";
  return reply ? block + "`-000\r\n" : block;
}

std::string helloBlock(bool reply) { return messageBlock({"Hello", ""}, reply); }

std::string reportLine(const std::string& output) {
  std::smatch m;
  static const std::regex report("\r\n([^\r\n]*) in module REZAREZ  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$");
  return std::regex_search(output, m, report) ? m[1].str() : "no report in: " + output;
}

ScopedTempDir::ScopedTempDir(const std::string& base) {
  std::string tmpl = base + "/rez-test.XXXXXX";
  char* p = mkdtemp(tmpl.data());
  path_ = p ? p : base;
  // mkdtemp lets only the owner in; a tool run as another user must reach the files too.
  chmod(path_.c_str(), 0777);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  // A test may have made the directory read-only, and its entries could not be removed then.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string memoryBackedFolder() {
  struct stat st {};
  return stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
  {
    // The inner block closes the stream first: a later flush would set the modification time anew.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // A player file as a game leaves it: saved a while ago. One written a
  // moment before the run starts would have the count wait for it to stand
  // still, as for a save in progress.
  if (path.size() >= 10 && path.compare(path.size() - 10, 10, "PLAYER.DAT") == 0) {
    timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}
