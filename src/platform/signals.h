#pragma once
// Signals as the tool takes them: handlers only note the signal; the run acts
// on it at its next safe point, never while a mail file is being written.
#include <csignal>

// Installs the handlers (SIGINT, SIGTERM, SIGHUP, SIGWINCH; SIGPIPE and
// SIGXFSZ ignored, so a closed pipe or a file size limit are errors, not deaths).
void installSignalHandlers();

// The descriptor that becomes readable when a signal arrives, for poll().
int signalWakeFd();

// Empties the wake-up pipe.
void drainSignalWake();

// SIGINT since the last call (the break key during line entry).
bool takeInterrupt();

// SIGWINCH since the last call.
bool takeResize();

// The SIGTERM or SIGHUP that asks the tool to end, or 0.
int terminationRequested();

// Asks for the signal ending from inside the tool (a closed output pipe).
void requestTermination(int sig);

// Ends the process as the signal would have, after the terminal was restored.
[[noreturn]] void dieOfSignal(int sig);

// A fixed string and terminal modes that a second termination signal writes
// and sets at once, in case the run is stuck in a blocking write.
void setEmergencyRestore(const char* bytes, int fd, const void* termiosCopy);
