#pragma once
// Faults in the tool's own system calls, for the file targets: the targets
// are linked with --wrap for these calls, so that the tool's library calls
// them through here and a chosen call fails (or the file shrinks under it)
// as a failing disk, a full one or another program would make it. Nothing
// is preloaded; the calls of the target itself go straight to the system.
#include <sys/types.h>

enum class FaultCall { None, Pread, Pwrite, Fdatasync };

struct FaultPlan {
  FaultCall call = FaultCall::None;
  int nth = 1;           // which call of that kind (from 1)
  int error = 0;         // the errno it fails with
  off_t shrinkTo = -1;   // a pread: the file is cut to this length first, and the read goes through
  off_t lockStart = -1;  // a pread: another program write-locks [lockStart, + lockLength) first (0: to the end)
  off_t lockLength = 0;
  int lockFd = -1;       // the lock's descriptor, for the target to close
  size_t firstPart = 0;  // a pwrite: this many bytes go to the file first, the next call fails
  int seen = 0;          // calls of that kind so far
  bool struck = false;   // the fault happened
  bool failsNext = false;  // a pwrite wrote its first part: the next one fails
};

// The plan for the input in hand; reset it before each.
FaultPlan& faultPlan();
