#pragma once
// The message as the game's mail markup, and where it goes in a mail file.
#include "broadcast/message.h"

#include <cstddef>
#include <string>
#include <sys/types.h>

// The bytes appended to every player's mail file.
std::string buildMessageBlock(const MessageBuffer& message, bool replyWanted);

// Where the block goes in a file of `length` bytes whose last bytes, from
// offset `tailStart` (max(0, length - 128)), are `tail`: the first end-of-file
// mark among them, else the end.
off_t appendPosition(const std::string& tail, off_t tailStart, off_t length);

constexpr size_t kTailLength = 128;
constexpr char kEndOfFileMark = 0x1A;
