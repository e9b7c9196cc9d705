// Terminal bytes that line entry sends per key, measured in a pseudo-terminal
// of 80 x 25 whose cursor starts in the bottom row (so row wraps scroll the
// text window). Each key is sent alone once the tool has answered the last.
//   typing TOOL [RUNS]
// Prints each figure as min, median and max over the runs, with its floor.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRows = 25, kColumns = 80;

struct Session {
  int master = -1;
  pid_t pid = -1;
  std::string seen;  // everything since the last take()

  // Reads what has come within `ms`; answers cursor position queries.
  bool pump(int ms) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[8192];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;
    std::string got(buf, static_cast<size_t>(n));
    for (size_t at = 0; (at = got.find("\x1b[6n", at)) != std::string::npos; at += 4) {
      std::string answer = "\x1b[" + std::to_string(kRows) + ";1R";
      if (write(master, answer.data(), answer.size()) < 0) return false;
    }
    seen += got;
    return true;
  }
  // Sends one key and takes the tool's whole answer: the first bytes, then
  // whatever follows without a pause.
  size_t key(const std::string& bytes) {
    seen.clear();
    if (write(master, bytes.data(), bytes.size()) < 0) return 0;
    if (!pump(2000)) return 0;
    while (pump(3)) {
    }
    return seen.size();
  }
  void waitFor(const std::string& text) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) pump(50);
    while (pump(50)) {
    }
  }
};

struct Figures {
  double perCharacter = 0, rowWrap = 0, left = 0, right = 0, refused = 0, typeOver = 0, insert = 0, backspace = 0;
};

Figures measure(const char* tool, const char* directory) {
  Session s;
  winsize ws{};
  ws.ws_row = kRows;
  ws.ws_col = kColumns;
  s.pid = forkpty(&s.master, nullptr, nullptr, &ws);
  if (s.pid == 0) {
    if (chdir(directory) != 0) _exit(126);
    char term[] = "TERM=xterm-256color", locale[] = "LC_ALL=C.UTF-8";
    char* envp[] = {term, locale, nullptr};
    char* argv[] = {const_cast<char*>(tool), nullptr};
    execve(tool, argv, envp);
    _exit(127);
  }
  s.waitFor("1>");
  Figures f;
  // 255 characters at the end of the line, from column 3 of row 24.
  size_t total = 0, wrap = 0;
  for (int i = 0; i < 255; ++i) {
    size_t n = s.key(std::string(1, static_cast<char>('a' + i % 26)));
    total += n;
    if ((i + 3) % kColumns == 0) wrap = std::max(wrap, n);  // the character in column 80
  }
  f.perCharacter = static_cast<double>(total) / 255;
  f.rowWrap = static_cast<double>(wrap);
  f.refused = static_cast<double>(s.key("Z"));  // the 256th: the bell alone
  // The end is in column 18 of its row: arrows that stay in that row.
  total = 0;
  for (int i = 0; i < 10; ++i) total += s.key("\x1b[D");
  f.left = static_cast<double>(total) / 10;
  total = 0;
  for (int i = 0; i < 5; ++i) total += s.key("\x1b[C");
  f.right = static_cast<double>(total) / 5;
  // A 200-character line with the edit position at 100, in insert mode.
  s.key("\x1b");
  std::string text;
  for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + i % 26);
  for (size_t i = 0; i < text.size(); i += 16) s.key(text.substr(i, 16));
  s.key("\x1b[H");
  for (int i = 0; i < 100; ++i) s.key("\x1b[C");
  // Typing over the character at 100 (overwrite mode, as Right leaves it).
  f.typeOver = static_cast<double>(s.key("Y"));
  s.key("\x1b[D");
  s.key("\x1b[2~");
  // The tail that must be shown again: the inserted character and the 100
  // after it; for Backspace the 100 that move back and the blank at the end.
  f.insert = static_cast<double>(s.key("X")) / 101;
  f.backspace = static_cast<double>(s.key("\x7f")) / 101;
  kill(s.pid, SIGTERM);
  waitpid(s.pid, nullptr, 0);
  close(s.master);
  return f;
}

void print(const char* name, std::vector<double> v, const char* floor, const char* target) {
  std::sort(v.begin(), v.end());
  double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  std::printf("%-44s min %.2f  median %.2f  max %.2f  (floor %s, target %s)\n", name, v.front(), median, v.back(), floor,
              target);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: typing TOOL [RUNS]\n");
    return 2;
  }
  int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  char* tool = realpath(argv[1], nullptr);  // the child runs in the game directory
  if (!tool) return 1;
  char directory[] = "/tmp/rez-typing.XXXXXX";
  if (!mkdtemp(directory)) return 1;
  std::string player = std::string(directory) + "/PLAYER.DAT";
  if (FILE* file = std::fopen(player.c_str(), "wb")) std::fclose(file);
  std::vector<Figures> all;
  for (int i = 0; i < runs; ++i) all.push_back(measure(tool, directory));
  std::remove(player.c_str());
  rmdir(directory);
  std::free(tool);
  auto column = [&](double Figures::*field) {
    std::vector<double> v;
    for (const Figures& f : all) v.push_back(f.*field);
    return v;
  };
  std::printf("typing, terminal bytes per key (%d runs):\n", runs);
  print("  character at the end of a 255-char line", column(&Figures::perCharacter), "1", "1.5");
  print("  the character that fills a row", column(&Figures::rowWrap), "2-3", "-");
  print("  Left within a row", column(&Figures::left), "1", "3");
  print("  Right within a row", column(&Figures::right), "1", "1");
  print("  refused key (bell)", column(&Figures::refused), "1", "1");
  print("  typing over at 100 of 200", column(&Figures::typeOver), "1", "2");
  print("  insert at 100 of 200, per tail cell", column(&Figures::insert), "1", "1.1");
  print("  Backspace at 101 of 201, per tail cell", column(&Figures::backspace), "1", "1.1");
  return 0;
}
