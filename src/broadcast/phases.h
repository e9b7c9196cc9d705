#pragma once
// The phases of a run, in the order the run calls them, and the plain values
// they hand on; each raises a RunFailure when it fails. Top layer: uses the
// console and the platform, never the other way round.
#include "broadcast/message.h"
#include "platform/run_failure.h"

#include <optional>

long long countPlayers();
std::optional<MessageBuffer> enterMessage();
bool chooseReply();
void deliverMessage(long long playerCount, const MessageBuffer& message, bool replyWanted);
