#pragma once
// What the terminal's source files share among themselves; nothing else
// includes this.
#include "platform/terminal.h"

#include <cstddef>

// The run's process group is the terminal's foreground.
bool inForeground(const TerminalState& t);

// Writes all the bytes, again after a short or interrupted write. Once a
// termination is requested it writes only what the descriptor takes at once:
// output that nobody reads must not hold the end up. A failed output stays
// failed (its error noted for standard output); the run goes on without it.
void writeAll(int fd, const char* p, size_t n);

// Sends what the screen held back to go out with its next bytes.
void sendHeldToScreen(TerminalState& t);

// The cursor shape, the cursor keys' mode and Alt's mode (1036) the start
// found, to give back; the emergency restore gets them too. Alt found
// reset is set to send ESC for the run.
void noteStartAnswers(int shape, int cursorKeys, int altEscape);
