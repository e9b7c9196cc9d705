#pragma once
// REZ_TRACE=FILE: a log of the bytes that pass between the tool and the
// terminal and of the keys and answers decoded from them, each with the
// monotonic time in milliseconds, so that a report of a terminal's odd
// behaviour can be read. Off unless asked for; then each hook costs one test
// of a flag read once at the start.
#include "platform/key_decoder.h"

#include <span>
#include <string>
#include <string_view>

namespace trace_state {
// The trace file's descriptor, -1 when there is no trace. Written once at the
// start, before any other thread exists.
extern int fd;
}  // namespace trace_state

inline bool tracing() { return trace_state::fd >= 0; }

// Opens the file that REZ_TRACE names, if it does, appending; a file that
// cannot be used safely (a symbolic link, a second name, someone else's, no
// plain file) is not touched: standard error says so, once, and the run goes
// on without a trace. Call after the standard handles are open.
void startTrace();

// One record: `what` ("in", "out"...) and `bytes`, escaped so that the log is
// text, with the time `atMs`.
void traceBytes(std::string_view what, std::string_view bytes, long long atMs);

// The keys and the terminal's answers decoded at `atMs`, one record each.
void traceDecoded(std::span<const Key> keys, std::span<const TerminalAnswer> answers, long long atMs);

// What a trace record shows of `bytes`: printable ASCII as itself, the rest
// (and the quote and backslash) escaped.
std::string traceText(std::string_view bytes);
