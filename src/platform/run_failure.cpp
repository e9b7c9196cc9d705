#include "platform/run_failure.h"

#include "platform/signals.h"
#include "platform/terminal.h"

#include <cstring>

namespace {

// Each source file that can raise has its number here, so the address of a
// report tells a maintainer the file (first group); the second group is the
// failure point within it. A file keeps its place: a new one goes at the end.
// A test fails when a file that raises is missing from this list.
constexpr const char* kSourceFiles[] = {
    "run_failure.cpp",   "run.cpp",       "player_count.cpp", "message_entry.cpp", "reply_choice.cpp",
    "mail_delivery.cpp", "mail_block.cpp", "screen.cpp",      "keyboard.cpp",      "line_editor.cpp",
    "file_access.cpp",   "terminal.cpp",   "key_source.cpp",  "line_view.cpp",
};

}  // namespace

uint16_t sourceFileNumber(const char* path) {
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  uint16_t n = 1;
  for (const char* name : kSourceFiles) {
    if (std::strcmp(name, base) == 0) return n;
    ++n;
  }
  return 0xFFFF;
}

RunFailure failureAt(int code, FailurePoint point, std::source_location where) {
  return {code, sourceFileNumber(where.file_name()), static_cast<uint16_t>(point)};
}

void raiseFailure(int code, FailurePoint point, std::source_location where) { throw failureAt(code, point, where); }

void raiseTryLater(int code, FailurePoint point, std::source_location where) {
  RunFailure f = failureAt(code, point, where);
  f.tryLater = true;
  throw f;
}

void raiseFailure(int code, FailurePoint point, const RunFailure& closing, std::source_location where) {
  RunFailure f = failureAt(code, point, where);
  f.closeCode = closing.code;
  f.closeFile = closing.file;
  f.closePoint = closing.point;
  throw f;
}

void checkTermination() {
  followJobControl();
  if (int sig = terminationRequested()) throw TerminationSignal{sig};
}
