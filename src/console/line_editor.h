#pragma once
// The editing rules of line entry, apart from the screen and the keyboard.
#include "platform/key_decoder.h"

#include <cstddef>
#include <string>

constexpr size_t kMaxLineLength = 255;
constexpr size_t kMaxGroup = 16;  // typed-ahead characters put in together

struct LineEdit {
  std::string text;       // 0 to 255 character codes
  size_t position = 0;    // edit position, 0 to text.size()
  bool insertMode = false;  // else overwrite mode
};

struct EditResult {
  size_t changedFrom = std::string::npos;  // first text index to show again
  // One past the last index that changed; npos: everything from changedFrom
  // on moved or changed (an insert, a delete, a longer text).
  size_t changedTo = std::string::npos;
  bool bell = false;
  bool ended = false;           // Enter
  bool breakRequested = false;  // Ctrl-C, Ctrl-Break
};

// Keys that are typed into the text as their character.
bool isTypedCharacter(const Key& key);

// Puts typed characters in at the edit position in the current mode, all or
// none: a group that would make the text longer than 255 is refused whole.
EditResult typeCharacters(LineEdit& edit, const std::string& group);

// Every key of the table other than a typed character.
EditResult applyKey(LineEdit& edit, const Key& key);

// Puts pasted characters in as typed ones go in, as many as fit: those past
// the 255th are dropped (with the bell).
EditResult pasteCharacters(LineEdit& edit, const std::string& group);

// A key of a paste: a character as pasteCharacters, Tab as the spaces it
// types, 13 as the end of the line, a character without a code as the bell.
EditResult applyPastedKey(LineEdit& edit, const Key& key);
