// Escape sequences this tool sends to the terminal:
//   ESC [ 6 n          cursor position query (answer ESC [ row ; col R)
//   ESC [ row ; col H  cursor position
//   ESC [ t ; b r      scroll region (DECSTBM); ESC [ r resets it
//   ESC 7, ESC 8       save and restore the cursor around the region reset
//   ESC [ ? 7 l / h    autowrap off for the run / on at the end
//   ESC [ ? 25 l / h   cursor hidden / shown
//   ESC [ n SP q       cursor shape (DECSCUSR): 2 block, 4 underline, 0 default
//   ESC [ ? n c        cursor shape on the Linux console: 2 underline,
//                      4 lower half, 0 default
//   ESC [ 0 ; ... m    colours (SGR 30-37, 90-97, 40-47, 5 blink)
//   ESC [ 2 K          blanks the row that a scroll brought in
//   BEL                the bell
#include "platform/terminal.h"

#include "platform/signals.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace {

TerminalState gTerminal;
std::string gEmergency;  // what a second termination signal writes at once

long long nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      if (terminationRequested() && !gTerminal.restored) continue;
    } else {
      if (w < 0 && errno == EPIPE) requestTermination(SIGPIPE);
      return;  // the output is gone; nothing more can be shown
    }
  }
}

bool readableForAnswer(int fd) {
  int fl = fcntl(fd, F_GETFL);
  return fl >= 0 && (fl & O_ACCMODE) != O_WRONLY;
}

void enterRawMode(TerminalState& t) {
  if (tcgetattr(t.keyFd, &t.savedModes) != 0) return;
  t.haveModes = true;
  termios raw = t.savedModes;
  // Ctrl-C, Ctrl-S, Ctrl-Q, Ctrl-V, Ctrl-Z, Ctrl-\ and Enter must arrive as
  // bytes: the terminal's own signal, flow and line keys are all off.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | INPCK);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: keys typed before the start are kept.
  tcsetattr(t.keyFd, TCSANOW, &raw);
}

}  // namespace

TerminalState& terminal() { return gTerminal; }

void startTerminal() {
  TerminalState& t = gTerminal;
  t.inputIsTerminal = isatty(STDIN_FILENO) == 1;
  t.outputIsTerminal = isatty(STDOUT_FILENO) == 1;

  t.utf8 = localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  const char* term = std::getenv("TERM");
  t.linuxConsole = term && std::strcmp(term, "linux") == 0;

  if (t.outputIsTerminal) t.screenFd = STDOUT_FILENO;
  if (t.inputIsTerminal) {
    t.keyFd = STDIN_FILENO;
  }
  if (!t.inputIsTerminal || !t.outputIsTerminal) {
    // The screen (and the answer to the cursor query) is the controlling
    // terminal when a standard handle is redirected.
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      t.ownedFd = fd;
      if (t.screenFd < 0) t.screenFd = fd;
      if (t.keyFd < 0) t.keyFd = fd;
    } else if (t.outputIsTerminal && readableForAnswer(STDOUT_FILENO)) {
      t.keyFd = STDOUT_FILENO;
    }
  }
  if (t.keyFd >= 0 && t.screenFd >= 0) enterRawMode(t);
  if (t.screenFd < 0) t.keyFd = t.inputIsTerminal ? STDIN_FILENO : -1;
  gEmergency = restoreSequence(0, 0);
  setEmergencyRestore(gEmergency.c_str(), t.screenFd, t.haveModes ? &t.savedModes : nullptr);
}

bool terminalSize(int& columns, int& rows) {
  winsize ws{};
  if (gTerminal.screenFd < 0 || ioctl(gTerminal.screenFd, TIOCGWINSZ, &ws) != 0) return false;
  if (ws.ws_col == 0 || ws.ws_row == 0) return false;
  columns = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

bool queryCursorPosition(int& row, int& column, int timeoutMs) {
  TerminalState& t = gTerminal;
  if (t.screenFd < 0 || t.keyFd < 0 || !t.haveModes) return false;
  sendToScreen("\x1b[6n");
  std::string got;
  long long deadline = nowMs() + timeoutMs;
  for (;;) {
    // The answer is ESC [ digits ; digits R; anything around it is typing.
    size_t at = 0;
    while ((at = got.find("\x1b[", at)) != std::string::npos) {
      size_t i = at + 2;
      int r = 0, c = 0, digitsR = 0, digitsC = 0;
      while (i < got.size() && got[i] >= '0' && got[i] <= '9') r = r * 10 + (got[i++] - '0'), ++digitsR;
      if (i < got.size() && got[i] == ';') {
        ++i;
        while (i < got.size() && got[i] >= '0' && got[i] <= '9') c = c * 10 + (got[i++] - '0'), ++digitsC;
        if (i < got.size() && got[i] == 'R' && digitsR > 0 && digitsC > 0) {
          t.earlyBytes += got.substr(0, at) + got.substr(i + 1);
          row = r;
          column = c;
          return true;
        }
      }
      ++at;
    }
    long long left = deadline - nowMs();
    if (left <= 0 || !waitReadable(t.keyFd, static_cast<int>(left))) {
      if (terminationRequested() || nowMs() >= deadline) break;
      drainSignalWake();
      continue;
    }
    char buf[256];
    ssize_t n = ::read(t.keyFd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  t.earlyBytes += got;
  return false;
}

void sendToScreen(const std::string& bytes) {
  if (gTerminal.screenFd >= 0 && !bytes.empty()) writeAll(gTerminal.screenFd, bytes.data(), bytes.size());
}

void appendToStdout(const char* bytes, size_t length) {
  std::string& b = gTerminal.stdoutBuffer;
  b.append(bytes, length);
  if (b.size() >= 64 * 1024) flushStdout();
}

void flushStdout() {
  std::string& b = gTerminal.stdoutBuffer;
  if (!b.empty()) writeAll(STDOUT_FILENO, b.data(), b.size());
  b.clear();
}

bool waitReadable(int fd, int timeoutMs) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
  int n = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeoutMs);
  if (n <= 0) return false;
  return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void discardTerminalInput() {
  if (gTerminal.keyFd >= 0 && gTerminal.haveModes) tcflush(gTerminal.keyFd, TCIFLUSH);
  gTerminal.earlyBytes.clear();
}

std::string restoreSequence(int row, int column) {
  std::string s;
  if (row > 0 && column > 0) s += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  // The region reset homes the cursor on most terminals: save it around.
  s += "\x1b" "7" "\x1b[r" "\x1b" "8";
  s += "\x1b[0m";  // the shell after us writes in its own colours
  s += "\x1b[?7h";
  s += gTerminal.linuxConsole ? "\x1b[?0c" : "\x1b[0 q";
  s += "\x1b[?25h";
  return s;
}

void restoreTerminal(int row, int column) {
  TerminalState& t = gTerminal;
  if (t.restored) return;
  flushStdout();
  t.restored = true;
  if (t.screenFd >= 0) {
    std::string s = restoreSequence(row, column);
    writeAll(t.screenFd, s.data(), s.size());
  }
  if (t.haveModes) tcsetattr(t.keyFd, TCSANOW, &t.savedModes);  // never wait on output that cannot drain
  if (t.ownedFd >= 0) ::close(t.ownedFd);
  t.ownedFd = -1;
}

bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  // Loading the locale costs a dozen system calls for one bit; the name says it.
  const char* name = lcAll && *lcAll ? lcAll : lcCtype && *lcCtype ? lcCtype : lang;
  const char* dot = name ? std::strchr(name, '.') : nullptr;
  if (!dot) return false;
  // Codeset names compare as glibc normalises them: letters in one case,
  // digits, nothing else ("UTF-8", "utf8").
  std::string codeset;
  for (const char* p = dot + 1; *p && *p != '@'; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') codeset += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) codeset += c;
  }
  return codeset == "utf8";
}
