#pragma once
// The editing rules of line entry, apart from the screen and the keyboard.
#include "platform/key_decoder.h"

#include <cstddef>
#include <deque>
#include <optional>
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

// One step of line entry: the typed characters that wait go in together,
// then the key after them.
struct KeyGroup {
  std::string characters;  // typed characters, put in together; maybe none
  uint8_t paste = 0;       // the paste they came in, or 0
  std::optional<Key> key;  // the key after them (no typed character), handled after them
};

// Takes a group's keys from the front of `waiting`, the keys typed ahead in
// order. Typed characters go in together: up to kMaxGroup typed at a
// terminal, one at a time from redirected input (`typed` false: its bytes
// are no typing, so a long line keeps its first 255 characters rather than
// whichever groups happen to fit), a paste's by themselves. The key that
// ends them is the group's, unless it is a typed character: that stays in
// front to begin the next group. True when `waiting` ran out while the
// group takes more: keys that wait by now go on with it in another call.
bool takeGroup(KeyGroup& group, std::deque<Key>& waiting, bool typed);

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
