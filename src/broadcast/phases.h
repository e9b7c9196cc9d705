#pragma once
// The phases of a run, in the order the run calls them, and the plain values
// they hand on; each raises a RunFailure when it fails. Top layer: uses the
// console and the platform, never the other way round.
#include "broadcast/message.h"
#include "platform/run_failure.h"

#include <optional>
#include <vector>

// Another program's hold on a file is waited for up to `lockWaitSeconds`.
long long countPlayers(int lockWaitSeconds);
std::optional<MessageBuffer> enterMessage();
bool chooseReply();
// The players whose mail files another program held all the time, in order.
std::vector<long long> deliverMessage(long long playerCount, const MessageBuffer& message, bool replyWanted,
                                      int lockWaitSeconds);
