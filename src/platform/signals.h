#pragma once
// Signals as the tool takes them: handlers only note the signal; the run acts
// on it at its next safe point, never while a mail file is being written.
// Crashes are the exception: their handler puts the terminal back at once.
#include <csignal>
#include <cstddef>
#include <termios.h>

// Installs the handlers. SIGINT is the break key, SIGWINCH a resize; every
// other catchable signal whose default ends the process asks for the end at
// the next safe point; stops and continues are noted for the run to follow;
// SIGPIPE and SIGXFSZ are ignored, so a closed pipe or a file size limit are
// write errors, not deaths. A crash (or std::terminate) restores the terminal
// from the handler, on a stack of its own, then dies of the same signal.
void installSignalHandlers();

// The descriptor that becomes readable when a signal arrives, for poll().
int signalWakeFd();

// Empties the wake-up pipe.
void drainSignalWake();

// SIGINT since the last call (the break key during line entry).
bool takeInterrupt();

// SIGWINCH since the last call.
bool takeResize();
// Makes the next takeResize true, as a resize would.
void raiseResize();

// The signal that asks the tool to end, or 0.
int terminationRequested();

// Asks for the signal ending from inside the tool (a terminal that hung up).
void requestTermination(int sig);
// Forgets the ending asked for: for the fuzz targets, which run line entry to
// its hang-up again and again in one process.
void forgetTerminationRequest();

// The stop signal (SIGTSTP, SIGTTIN, SIGTTOU) since the last call, or 0.
int takeStopRequest();
// SIGCONT since the last call.
bool takeContinued();
// Stops the process as `sig` does by default; returns once it is continued.
void stopProcess(int sig);

// Ends the process as the signal would have, after the terminal was restored.
// SIGQUIT dies without a core dump: it is a request to quit, not a crash.
// Safe in a signal handler.
[[noreturn]] void dieOfSignal(int sig);

// Writes what the descriptor takes at once, without waiting for room; the
// number of bytes written. Safe in a signal handler.
size_t writeWithoutWaiting(int fd, const char* bytes, size_t length);

// What a handler restores when the run cannot: a crash, or a second
// termination signal while the run is stuck. The bytes go to `screenFd`
// (pending output there is dropped first, so they never wait), the modes are
// set on `modesFd`. Both stay the caller's; `modes` is copied.
void setEmergencyRestore(const char* bytes, size_t length, int screenFd, int modesFd, const termios* modes);
// Bytes the handler writes first (at most 128; empty or longer: none), which
// may change at any time: a cell the screen shows for now.
void setEmergencyPrefix(const char* bytes, size_t length);
// The run has given the terminal back itself; until the next set, the
// handlers leave it alone.
void disarmEmergencyRestore();
// Arms the restore set last again (the terminal was taken again).
void rearmEmergencyRestore();
