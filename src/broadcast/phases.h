#pragma once
// The phases of a run, in the order the run calls them, and the plain values
// they hand on; each raises a RunFailure when it fails. Top layer: uses the
// console and the platform, never the other way round.
#include "broadcast/message.h"
#include "broadcast/run_options.h"
#include "platform/run_failure.h"

#include <optional>
#include <string>
#include <vector>

// The decimal digits of a whole number, as line prompts, progress lines and
// file names write it: no sign, space or leading zero.
inline std::string NumberText(long long n) { return std::to_string(n < 0 ? -n : n); }

// A player's mail file: MAILn.DAT.
inline std::string mailFileName(long long player) { return "MAIL" + NumberText(player) + ".DAT"; }

// Another program's hold on a file is waited for up to `lockWaitSeconds`.
// Without `createMissing`, a missing PLAYER.DAT counts no player and is not created.
long long countPlayers(int lockWaitSeconds, bool createMissing = true);
std::optional<MessageBuffer> enterMessage();
bool chooseReply();
// The reply question's parts: the prompt written, with where its "Y" stands
// (its row relative to the cursor's, its column); the "N" written over it.
struct ReplyPrompt {
  int rowsFromCursor = 0;
  int column = 0;
};
ReplyPrompt writeReplyPrompt();
void writeNoOverY(const ReplyPrompt& prompt);
// Which of the players asked for have the block: the delivery keeps it up to
// date player by player, so that however the run ends it can tell.
struct DeliveryRecord {
  std::vector<PlayerRange> asked;   // the players to serve, ascending, within the count
  std::vector<PlayerRange> served;  // those whose block is on disk
  long long inHand = 0;             // the player being served (whose file failed), 0: none
  std::vector<long long> held;      // those whose files another program held all the wait, in order
};
// Serves the players of `record.asked` in order; a file another program
// holds is waited for up to `lockWaitSeconds`, and a player whose file it
// held all that time is tried again at the end.
void deliverMessage(const MessageBuffer& message, bool replyWanted, int lockWaitSeconds, DeliveryRecord& record);
