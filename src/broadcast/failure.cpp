#include "broadcast/broadcast.h"

#include "platform/signals.h"

#include <cstdio>
#include <cstring>

namespace {

// Each source file that can raise has its number here, so the address of a
// report tells a maintainer the file (first group) and the line (second).
constexpr const char* kSourceFiles[] = {
    "failure.cpp",      "run.cpp",        "player_count.cpp", "message_entry.cpp", "reply_choice.cpp",
    "mail_delivery.cpp", "mail_block.cpp", "screen.cpp",       "keyboard.cpp",      "line_editor.cpp",
    "file_access.cpp",  "terminal.cpp",
};

uint16_t fileNumber(const char* path) {
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  uint16_t n = 1;
  for (const char* name : kSourceFiles) {
    if (std::strcmp(name, base) == 0) return n;
    ++n;
  }
  return 0xFFFF;
}

}  // namespace

RunFailure failureAt(int code, std::source_location where) {
  return {code, fileNumber(where.file_name()), static_cast<uint16_t>(where.line())};
}

void raiseFailure(int code, std::source_location where) { throw failureAt(code, where); }

void raiseFailure(int code, const RunFailure& closing, std::source_location where) {
  RunFailure f = failureAt(code, where);
  f.closeCode = closing.code;
  f.closeFile = closing.file;
  f.closeLine = closing.line;
  throw f;
}

std::string failureMessage(int code) {
  switch (code) {
    case failure::kIllegalFunctionCall: return "Illegal function call";
    case failure::kOutOfMemory: return "Out of memory";
    case failure::kOutOfStringSpace: return "Out of string space";
    case failure::kDeviceFault: return "Device fault";
    case failure::kDeviceIoError: return "Device I/O error";
    case failure::kDiskFull: return "Disk full";
    case failure::kInputPastEnd: return "Input past end of file";
    case failure::kBadFileName: return "Bad file name";
    case failure::kTooManyFiles: return "Too many files";
    case failure::kDeviceUnavailable: return "Device unavailable";
    case failure::kPermissionDenied: return "Permission denied";
    case failure::kDiskNotReady: return "Disk not ready";
    case failure::kDiskMediaError: return "Disk-media error";
    case failure::kPathFileAccess: return "Path/File access error";
    case failure::kPathNotFound: return "Path not found";
    default: return "Unprintable error";
  }
}

std::string failureReport(const RunFailure& f) {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", f.file, f.line);
  return "\r\n" + failureMessage(f.code) + " in " + "module " + "REZAREZ " + " at address " + address + "\r\n";
}

std::string NumberText(long long n) { return std::to_string(n < 0 ? -n : n); }

void checkTermination() {
  if (int sig = terminationRequested()) throw TerminationSignal{sig};
}
