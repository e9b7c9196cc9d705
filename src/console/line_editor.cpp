/*
 * Edits one line of text in memory: a key or a group of characters changes the text, position and
 * mode of a LineEdit, and the EditResult tells the caller what to redraw and whether to ring, end
 * the line or break. The caller gathers keys with takeGroup, then hands the characters to
 * typeCharacters or pasteCharacters and the key that closed the group to applyKey or
 * applyPastedKey. The position must stay within the text and the text within kMaxLineLength, since
 * insertion and the room left are computed from both.
 */
#include "console/line_editor.h"

#include "platform/pc_keys.h"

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
  // With nothing to the left, the first character goes instead: "abc" at position 0 becomes "bc".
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
  // At the end of the text the line grows by a space; a full line gives the bell.
  return typeCharacters(e, " ");
}

EditResult moveTo(LineEdit& e, size_t position) {
  e.insertMode = false;
  e.position = position;
  return {};
}

// Skips back over separators, then over the word before them: in "ab, cd" position 4 goes to 2,
// then to 0. Bytes from 80h up count as separators.
EditResult wordLeft(LineEdit& e) {
  e.insertMode = false;
  auto c = [&](size_t i) { return static_cast<unsigned char>(e.text[i]); };
  while (e.position > 0 && !isWordCharacter(c(e.position - 1))) --e.position;
  while (e.position > 0 && isWordCharacter(c(e.position - 1))) --e.position;
  return {};
}

// Passes the rest of the word, then the separators, and stops where the next word starts or the
// text ends.
EditResult wordRight(LineEdit& e) {
  e.insertMode = false;
  auto c = [&](size_t i) { return static_cast<unsigned char>(e.text[i]); };
  while (e.position < e.text.size() && isWordCharacter(c(e.position))) ++e.position;
  while (e.position < e.text.size() && !isWordCharacter(c(e.position))) ++e.position;
  return {};
}

// Gives 1 to 8 spaces, up to the next multiple of 8: position 3 gives 5, position 8 gives 8. In
// overwrite mode they replace the text they cover.
std::string tabSpaces(const LineEdit& e) { return std::string(8 - e.position % 8, ' '); }

EditResult tab(LineEdit& e) { return typeCharacters(e, tabSpaces(e)); }

EditResult lineEnd() {
  EditResult r;
  r.ended = true;
  return r;
}

EditResult enterOverwriteMode(LineEdit& e) {
  e.insertMode = false;
  return {};
}

// Typing, Backspace and Del leave the mode as it is; cursor moves and clearing end insert mode.
EditResult toggleMode(LineEdit& e) {
  e.insertMode = !e.insertMode;
  return {};
}

// Keys the PC editor answers with the bell and nothing else; every other key
// without a character (the function keys among them) does nothing.
bool isBellScan(uint8_t s) {
  switch (s) {
    case scan::kUp: case scan::kDown: case scan::kPgUp: case scan::kPgDn:
    case scan::kCtrlHome: case scan::kCtrlPgUp: case scan::kCtrlPgDn:
    case scan::kShiftTab: case scan::kCtrl2: case scan::kCtrlPrtSc:
      return true;
    default:
      return scan::isAltLetter(s) || scan::isAltDigitMinusEquals(s) || scan::isModifiedFunctionKey(s);
  }
}

EditResult applyScan(LineEdit& e, uint8_t s) {
  switch (s) {
    case scan::kLeft: return moveLeft(e);
    case scan::kRight: return moveRight(e);
    case scan::kHome: return moveTo(e, 0);
    case scan::kEnd: return moveTo(e, e.text.size());
    case scan::kCtrlLeft: return wordLeft(e);
    case scan::kCtrlRight: return wordRight(e);
    case scan::kCtrlEnd: return deleteToEnd(e);
    case scan::kIns: return toggleMode(e);
    case scan::kDel: return deleteAtPosition(e);
    default: return isBellScan(s) ? bell() : EditResult{};
  }
}

EditResult applyControl(LineEdit& e, uint8_t c) {
  switch (c) {
    case control::kEnter: return lineEnd();
    case control::kBackspace: return backspace(e);
    case control::kTab: return tab(e);
    case control::kEsc: case control::ctrl('U'): return clearText(e);
    case control::ctrl(']'): return moveLeft(e);
    case control::ctrl('\\'): return moveRight(e);
    case control::ctrl('K'): return moveTo(e, 0);
    case control::ctrl('N'): return moveTo(e, e.text.size());
    case control::ctrl('B'): return wordLeft(e);
    case control::ctrl('F'): return wordRight(e);
    case control::ctrl('E'): return deleteToEnd(e);
    case control::ctrl('R'): return toggleMode(e);
    case control::kCtrlJ: return enterOverwriteMode(e);
    case control::kCtrlC: {
      EditResult r;
      r.breakRequested = true;
      return r;
    }
    case control::ctrl('G'): case control::ctrl('L'): case control::ctrl('^'): case control::ctrl('_'):
      return bell();  // Ctrl-6 is Ctrl-^, Ctrl-minus Ctrl-_
    case control::kCtrlZ: return bell();               // refused, as a character that cannot be stored
    default: return {};                                // Ctrl-T
  }
}

}  // namespace

bool isTypedCharacter(const Key& key) {
  if (key.kind != KeyKind::Character) return false;
  // Not 7Fh, which every source gives as Backspace: a stored one would be a
  // byte no keyboard typed.
  return control::isTypedControl(key.code) || (key.code >= 32 && key.code != control::kDelete);
}

// True means the keys ran out and more characters may still join, so the caller can fetch another
// and call again. False means the group is complete; a key that is not a typed character closes it
// and is handed over in g.key.
bool takeGroup(KeyGroup& g, std::deque<Key>& waiting, bool typed) {
  while (!waiting.empty()) {
    const Key key = waiting.front();
    if (!isTypedCharacter(key)) {
      waiting.pop_front();
      g.key = key;
      return false;
    }
    // A character of another paste, or typed after one, stays in `waiting` to begin the next
    // group, so a group has one paste number for its bell.
    if (!g.characters.empty() && key.paste != g.paste) return false;
    waiting.pop_front();
    g.characters += static_cast<char>(key.code);
    g.paste = key.paste;
    // Typed groups stop at kMaxGroup, pastes do not; redirected input goes one character at a
    // time.
    if ((g.paste == 0 && g.characters.size() == kMaxGroup) || !typed) return false;
  }
  return true;
}

EditResult typeCharacters(LineEdit& e, const std::string& group) {
  if (group.empty()) return {};
  // Overwriting lengthens the line only past its end: 5 characters at position 8 of 10 give 13. A
  // group that does not fit is refused whole.
  size_t newLength = e.insertMode ? e.text.size() + group.size()
                                  : std::max(e.text.size(), e.position + group.size());
  if (newLength > kMaxLineLength) return bell();
  size_t from = e.position;
  // Typing over characters inside the text changes those cells alone.
  bool inPlace = !e.insertMode && from + group.size() <= e.text.size();
  // `inPlace` has to be worked out before this, while the text still has its old size.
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
  // Tested before the commands: control codes that isTypedControl accepts are stored and never
  // reach applyControl.
  if (isTypedCharacter(key)) return typeCharacters(e, std::string(1, static_cast<char>(key.code)));
  return applyControl(e, key.code);
}

EditResult pasteCharacters(LineEdit& e, const std::string& group) {
  // Overwriting counts the room from the position, since the text after it is replaced. Unlike
  // typing, a paste is cut to fit: with room for 3, a group of 5 stores 3 and rings.
  size_t room = e.insertMode ? kMaxLineLength - e.text.size() : kMaxLineLength - e.position;
  if (group.size() <= room) return typeCharacters(e, group);
  EditResult r = typeCharacters(e, group.substr(0, room));
  r.bell = true;
  return r;
}

// Pasted codes run no editing commands: apart from the line end and the tab, a character is stored
// as text.
EditResult applyPastedKey(LineEdit& e, const Key& key) {
  if (key.kind != KeyKind::Character) return bell();
  if (key.code == control::kEnter) return lineEnd();
  if (key.code == control::kTab) return pasteCharacters(e, tabSpaces(e));
  return pasteCharacters(e, std::string(1, static_cast<char>(key.code)));
}
