#pragma once
// Game files for tests: game directories, player records and mail files.
#include <string>
#include <vector>

// One 236-byte player record whose leading text has length byte `length` and
// characters `text` (the rest of the field and record filled with `fill`).
std::string playerRecord(int length, const std::string& text, char fill = 'z');
// A PLAYER.DAT of records with these leading texts (record 1 first).
std::string playerFile(const std::vector<std::string>& names);
// A PLAYER.DAT of the game's own record and `n` players, P1 to Pn.
std::string playerFile(int n);

// The block a run appends for a message of these lines (the blank line that
// ends the entry included, as the tool keeps it), with or without the reply
// request: the game's markup written out here, not taken from the tool.
std::string messageBlock(const std::vector<std::string>& lines, bool reply);
// The block of the message "Hello" and the blank line after it.
std::string helloBlock(bool reply);

// The message of the failure report that ends `output`, or a note that none does.
std::string reportLine(const std::string& output);

// A temporary directory removed with everything in it when it goes out of scope.
class ScopedTempDir {
 public:
  // In /tmp, or below `base`.
  explicit ScopedTempDir(const std::string& base = "/tmp");
  ~ScopedTempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A folder in memory (/dev/shm) where there is one, else /tmp: for tests that
// write much and again and again, where the sync a run ends with would
// write it all to disk each time and that is not what they test.
std::string memoryBackedFolder();

std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
