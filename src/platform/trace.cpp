#include "platform/trace.h"

#include "platform/clock.h"
#include "platform/private_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trace_state {
int fd = -1;
}  // namespace trace_state

namespace {

// Why the file at `path`, just opened as `fd`, must not take the trace; null
// when it may. The tool often runs as root, and the name may come from a
// place others can write in (/tmp): a name planted there must not make it
// append to a file of someone else's, or to one with a second name elsewhere.
const char* refusal(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a plain file";
  if (st.st_nlink != 1) return "a file with a second name (a hard link)";
  if (st.st_uid != geteuid()) return "a file of another user's";
  return nullptr;
}

// Appends one whole record: a single write, so that records of the screen
// writer and of the keys never interleave.
void writeRecord(const std::string& record) {
  size_t done = 0;
  while (done < record.size()) {
    ssize_t n = ::write(trace_state::fd, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a trace that cannot be written costs the run nothing
    done += static_cast<size_t>(n);
  }
}

std::string recordHead(long long atMs, std::string_view what) {
  return std::to_string(atMs) + " " + std::string(what);
}

std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

std::string keyText(const Key& k) {
  std::string s;
  switch (k.kind) {
    case KeyKind::Character:
      s = "character " + hex(k.code);
      if (k.code >= 0x20 && k.code < 0x7F) s += " \"" + traceText(std::string(1, static_cast<char>(k.code))) + "\"";
      break;
    case KeyKind::NoCharacter: s = "scan " + hex(k.code); break;
    case KeyKind::Break: s = "break"; break;
    case KeyKind::Refused: s = "refused " + hex(k.code); break;
  }
  if (k.paste != 0) s += " paste " + std::to_string(k.paste);
  return s;
}

std::string answerText(const TerminalAnswer& a) {
  using Kind = TerminalAnswer::Kind;
  switch (a.kind) {
    case Kind::Position: return "position " + std::to_string(a.row) + ";" + std::to_string(a.column);
    case Kind::Shape: return "cursor shape " + std::to_string(a.shape);
    case Kind::CursorKeys: return "cursor keys mode " + std::to_string(a.mode);
    case Kind::AltEscape: return "alt sends escape mode " + std::to_string(a.mode);
    case Kind::Identity: return "identity " + std::to_string(a.type) + ";" + std::to_string(a.version);
    case Kind::CursorColour: return "cursor colour \"" + traceText(a.colour) + "\"";
  }
  return "unknown";
}

}  // namespace

std::string traceText(std::string_view bytes) {
  std::string s;
  s.reserve(bytes.size());
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b == '\\' || b == '"') {
      s += '\\';
      s += c;
    } else if (b >= 0x20 && b < 0x7F) {
      s += c;
    } else if (b == '\r') {
      s += "\\r";
    } else if (b == '\n') {
      s += "\\n";
    } else if (b == '\t') {
      s += "\\t";
    } else {
      s += "\\x" + hex(b);
    }
  }
  return s;
}

void startTrace() {
  // Not for a run with privileges that its user lacks (set-user-ID).
  const char* path = secure_getenv("REZ_TRACE");
  if (!path || !*path) return;
  // O_NOFOLLOW: a symbolic link is refused, not followed; O_NONBLOCK: a FIFO
  // without a reader cannot hold the start up; the mode keeps the keys
  // typed (the message itself) the user's own.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
  const char* why = fd >= 0              ? refusal(fd)
                    : errno == ELOOP     ? "a symbolic link"
                    : errno == ENXIO     ? "not a plain file"  // a FIFO without a reader, a socket
                                         : std::strerror(errno);
  if (why) {
    if (fd >= 0) ::close(fd);
    writeStandardError("rezarezop: REZ_TRACE: " + std::string(path) + ": " + why + "; no trace is written\n");
    return;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  trace_state::fd = fd;
  std::string head = recordHead(monotonicMs(), "start pid " + std::to_string(getpid()));
  for (const char* name : {"TERM", "LC_ALL", "LC_CTYPE", "LANG", "COLORTERM", "TERM_PROGRAM", "VTE_VERSION",
                           "KONSOLE_VERSION", "MLTERM", "TMUX", "STY", "COLORFGBG"}) {
    if (const char* value = std::getenv(name)) head += std::string(" ") + name + "=\"" + traceText(value) + "\"";
  }
  writeRecord(head + "\n");
}

void traceBytes(std::string_view what, std::string_view bytes, long long atMs) {
  writeRecord(recordHead(atMs, what) + " \"" + traceText(bytes) + "\"\n");
}

void traceDecoded(std::span<const Key> keys, std::span<const TerminalAnswer> answers, long long atMs) {
  std::string records;
  for (const Key& k : keys) records += recordHead(atMs, "key ") + keyText(k) + "\n";
  for (const TerminalAnswer& a : answers) records += recordHead(atMs, "answer ") + answerText(a) + "\n";
  if (!records.empty()) writeRecord(records);
}
