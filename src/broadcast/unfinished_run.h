#pragma once
// What a run leaves the sysop when it ends before every player asked for has
// the block: the message kept in a file, and on standard error what failed,
// for whom, and the command that sends the message to the rest.
#include "broadcast/phases.h"
#include "platform/file_problem.h"

#include <string>

// The message as redirected input gives it to the tool: each line and a line
// end (an empty one as a pasted line end, which ends no message), the empty
// line that ends the message (none after a 25th line), then the reply key.
std::string replayableMessage(const MessageBuffer& message, bool replyWanted);

// The cause of a failure with `code` on a file (the player file, or a mail
// file), in plain words, with what to do.
std::string failureAdvice(int code, FileProblem problem, bool playerFile = false);

// `text` as one word for a POSIX shell: quoted where it needs it.
std::string shellWord(const std::string& text);

// Who has the block and who does not, where the message is kept, and, last,
// the command that finishes the run: lines for standard error. `keptPath`
// empty: the message could not be kept (errno `keptError`).
std::string unfinishedReport(const DeliveryRecord& record, const std::string& keptPath, int keptError,
                             const std::string& directory);
