#include "console/line_editor.h"

#include <algorithm>

namespace {

bool isWordCharacter(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

EditResult changedAt(size_t from) {
  EditResult r;
  r.changedFrom = from;
  return r;
}

EditResult bell() {
  EditResult r;
  r.bell = true;
  return r;
}

EditResult backspace(LineEdit& e) {
  if (e.text.empty()) return {};
  if (e.position == 0) {
    e.text.erase(0, 1);
    return changedAt(0);
  }
  --e.position;
  e.text.erase(e.position, 1);
  return changedAt(e.position);
}

EditResult deleteAtPosition(LineEdit& e) {
  if (e.position >= e.text.size()) return {};
  e.text.erase(e.position, 1);
  return changedAt(e.position);
}

EditResult deleteToEnd(LineEdit& e) {
  e.insertMode = false;
  if (e.position >= e.text.size()) return {};
  e.text.erase(e.position);
  return changedAt(e.position);
}

EditResult clearText(LineEdit& e) {
  e.insertMode = false;
  e.position = 0;
  if (e.text.empty()) return {};
  e.text.clear();
  return changedAt(0);
}

EditResult moveLeft(LineEdit& e) {
  e.insertMode = false;
  if (e.position > 0) --e.position;
  return {};
}

EditResult moveRight(LineEdit& e) {
  e.insertMode = false;
  if (e.position < e.text.size()) {
    ++e.position;
    return {};
  }
  return typeCharacters(e, " ");
}

EditResult moveTo(LineEdit& e, size_t position) {
  e.insertMode = false;
  e.position = position;
  return {};
}

EditResult wordLeft(LineEdit& e) {
  e.insertMode = false;
  auto c = [&](size_t i) { return static_cast<unsigned char>(e.text[i]); };
  while (e.position > 0 && !isWordCharacter(c(e.position - 1))) --e.position;
  while (e.position > 0 && isWordCharacter(c(e.position - 1))) --e.position;
  return {};
}

EditResult wordRight(LineEdit& e) {
  e.insertMode = false;
  auto c = [&](size_t i) { return static_cast<unsigned char>(e.text[i]); };
  while (e.position < e.text.size() && isWordCharacter(c(e.position))) ++e.position;
  while (e.position < e.text.size() && !isWordCharacter(c(e.position))) ++e.position;
  return {};
}

EditResult tab(LineEdit& e) { return typeCharacters(e, std::string(8 - e.position % 8, ' ')); }

EditResult overwriteNothing(LineEdit& e) {
  e.insertMode = false;
  return {};
}

EditResult toggleMode(LineEdit& e) {
  e.insertMode = !e.insertMode;
  return {};
}

bool isFunctionKey(uint8_t scan) { return (scan >= 59 && scan <= 68) || scan == 133 || scan == 134; }

// Keys the PC editor answers with the bell and nothing else.
bool isBellScan(uint8_t scan) {
  switch (scan) {
    case 72: case 80: case 73: case 81:  // Up, Down, PgUp, PgDn
    case 119: case 132: case 118:        // Ctrl-Home, Ctrl-PgUp, Ctrl-PgDn
    case 15: case 3: case 114:           // Shift-Tab, Ctrl-2, Ctrl-PrtSc
      return true;
    default: break;
  }
  bool altLetter = (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50);
  bool altDigitMinusEquals = scan >= 120 && scan <= 131;
  bool modifiedFunction = (scan >= 84 && scan <= 113) || (scan >= 135 && scan <= 140);
  return altLetter || altDigitMinusEquals || modifiedFunction;
}

EditResult applyScan(LineEdit& e, uint8_t scan) {
  switch (scan) {
    case 75: return moveLeft(e);
    case 77: return moveRight(e);
    case 71: return moveTo(e, 0);
    case 79: return moveTo(e, e.text.size());
    case 115: return wordLeft(e);
    case 116: return wordRight(e);
    case 117: return deleteToEnd(e);
    case 82: return toggleMode(e);
    case 83: return deleteAtPosition(e);
    default: break;
  }
  if (isFunctionKey(scan)) return {};
  if (isBellScan(scan)) return bell();
  return {};  // every other key without a character
}

EditResult applyControl(LineEdit& e, uint8_t c) {
  switch (c) {
    case 13: {
      EditResult r;
      r.ended = true;
      return r;
    }
    case 8: return backspace(e);
    case 9: return tab(e);
    case 27: case 21: return clearText(e);          // Esc, Ctrl-U
    case 29: return moveLeft(e);                    // Ctrl-]
    case 28: return moveRight(e);                   // Ctrl-backslash
    case 11: return moveTo(e, 0);                   // Ctrl-K
    case 14: return moveTo(e, e.text.size());       // Ctrl-N
    case 2: return wordLeft(e);                     // Ctrl-B
    case 6: return wordRight(e);                    // Ctrl-F
    case 5: return deleteToEnd(e);                  // Ctrl-E
    case 18: return toggleMode(e);                  // Ctrl-R
    case 10: return overwriteNothing(e);            // Ctrl-J
    case 3: {
      EditResult r;
      r.breakRequested = true;
      return r;
    }
    case 7: case 12: case 30: case 31: return bell();  // Ctrl-G, Ctrl-L, Ctrl-6, Ctrl-minus
    case 26: return bell();                          // Ctrl-Z: refused, as a character that cannot be stored
    default: return {};                             // Ctrl-T
  }
}

}  // namespace

bool isTypedCharacter(const Key& key) {
  if (key.kind != KeyKind::Character) return false;
  switch (key.code) {
    // Ctrl-Z (1Ah) is not among them: it is the mail files' end-of-file mark,
    // and a message holding one would hide its rest from the game and let the
    // next append overwrite it.
    case 1: case 4: case 15: case 16: case 17: case 19: case 22: case 23: case 24: case 25:
      return true;
    default: return key.code >= 32;
  }
}

EditResult typeCharacters(LineEdit& e, const std::string& group) {
  if (group.empty()) return {};
  size_t newLength = e.insertMode ? e.text.size() + group.size()
                                  : std::max(e.text.size(), e.position + group.size());
  if (newLength > kMaxLineLength) return bell();
  size_t from = e.position;
  // Typing over characters inside the text changes those cells alone.
  bool inPlace = !e.insertMode && from + group.size() <= e.text.size();
  if (e.insertMode) e.text.insert(e.position, group);
  else e.text.replace(e.position, std::min(group.size(), e.text.size() - e.position), group);
  e.position += group.size();
  EditResult r = changedAt(from);
  if (inPlace) r.changedTo = e.position;
  return r;
}

EditResult applyKey(LineEdit& e, const Key& key) {
  switch (key.kind) {
    case KeyKind::Break: {
      EditResult r;
      r.breakRequested = true;
      return r;
    }
    case KeyKind::Refused: return bell();
    case KeyKind::NoCharacter: return applyScan(e, key.code);
    case KeyKind::Character: break;
  }
  if (isTypedCharacter(key)) return typeCharacters(e, std::string(1, static_cast<char>(key.code)));
  return applyControl(e, key.code);
}
