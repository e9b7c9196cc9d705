#include "broadcast/failure_report.h"

#include <cstdio>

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
  // The module name is eight characters, "REZAREZ" padded with a space as
  // names of that length were, and " at address" follows it: hence two
  // spaces. Scripts that read the report match it so; it is not a typo.
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", f.file, f.point);
  return "\r\n" + failureMessage(f.code) + " in " + "module " + "REZAREZ " + " at address " + address + "\r\n";
}

std::string usageErrorText(const std::string& error) {
  return "rezarezop: " + error + "\nTry 'rezarezop --help' for more information.\n";
}
