#include "console/console.h"
#include "console/keyboard.h"

#include "console/key_source.h"
#include "console/line_editor.h"
#include "console/line_view.h"
#include "console/screen_cells.h"
#include "platform/pc_keys.h"
#include "platform/run_failure.h"
#include "platform/signals.h"

#include <algorithm>
#include <deque>

std::string pollTextOf(const Key& key) {
  // A paste never answers: it brings text, not keys.
  if (key.paste != 0) return "";
  if (key.kind == KeyKind::Character) return std::string(1, static_cast<char>(key.code));
  if (key.kind != KeyKind::NoCharacter) return "";  // Ctrl-Break and refused characters are dropped
  uint8_t c = key.code;
  bool inSet = scan::isFunctionKey(c) || scan::isModifiedFunctionKey(c) || scan::isAltLetter(c) ||
               scan::isAltDigitMinusEquals(c) || scan::isEditingKey(c) || scan::isCtrlEditingKey(c) ||
               c == scan::kShiftTab || c == scan::kCtrlPrtSc || c == scan::kCtrl2;
  return inSet ? std::string(1, '\0') + static_cast<char>(c) : "";
}

namespace {

// The paste that rang the bell last: a paste rings once, whatever it loses.
uint8_t gPasteRung = 0;

// The bells that one step of line entry asks for.
struct Bells {
  bool typed = false;  // typing was refused
  uint8_t paste = 0;   // the paste of which something was lost, or 0
  void note(const EditResult& r, uint8_t fromPaste) {
    if (r.bell && fromPaste != 0) paste = fromPaste;
    else if (r.bell) typed = true;
  }
};

// The bell for what typing refused, or once for what a paste lost.
void ring(const Bells& b) {
  if (!b.typed && (b.paste == 0 || b.paste == gPasteRung)) return;
  if (b.paste != 0) gPasteRung = b.paste;
  ringBell();
}

}  // namespace

EnteredLine readLine() {
  (void)takeInterrupt();  // a break only counts while a line is typed
  LineEdit e;
  beginScreenAction();
  LineView v = startLineView(e);
  int changesShown = screenChanges();
  endScreenAction();

  std::deque<Key> waiting;  // taken and not yet handled: a character that begins the next group
  for (;;) {
    try {
      if (waiting.empty()) waiting.push_back(nextKey());
    } catch (const TerminationSignal&) {
      cursorBelowText(v, e);  // the run ends here, with the cursor below the text
      throw;
    }
    // Characters typed faster than they are shown go in together.
    KeyGroup group;
    while (takeGroup(group, waiting, keysAreTyped()) && keyWaiting()) waiting.push_back(nextKey());
    // The cursor stays shown: each frame ends with it at the edit position.
    beginScreenAction();
    if (screenChanges() != changesShown) {
      changesShown = screenChanges();
      showLineAgain(v, e);
    }
    size_t changedFrom = std::string::npos, changedTo = 0;
    auto take = [&](const EditResult& result) {
      if (result.changedFrom == std::string::npos) return;
      changedFrom = std::min(changedFrom, result.changedFrom);
      changedTo = std::max(changedTo, result.changedTo);
    };
    Bells bells;
    if (!group.characters.empty()) {
      EditResult typed = group.paste != 0 ? pasteCharacters(e, group.characters) : typeCharacters(e, group.characters);
      take(typed);
      bells.note(typed, group.paste);
    }
    EditResult r;  // the key's, which may end the line
    if (group.key) {
      const Key& key = *group.key;
      r = key.paste != 0 ? applyPastedKey(e, key) : applyKey(e, key);
      take(r);
      bells.note(r, key.paste);
    }
    if (changedFrom != std::string::npos) showText(v, e, changedFrom, changedTo);
    if (r.breakRequested) {
      showCursor(0, 0, CursorShape::None);
      cursorAfterText(v, e);
      endScreenAction();
      throw BreakRequested{};
    }
    ring(bells);
    if (r.ended) {
      showCursor(0, 0, CursorShape::None);
      lineEndBelowPosition(v, e);
      endScreenAction();
      return {e.text, group.key->paste != 0};
    }
    placeCursor(v, e);
    endScreenAction();
  }
}

void dropPastedInput() { ring({false, dropRestOfPaste()}); }

std::string pollKey() {
  (void)takeInterrupt();  // Ctrl-Break is dropped here
  Key key;
  while (takeWaitingKey(key)) {
    std::string text = pollTextOf(key);
    if (!text.empty()) return text;
  }
  return "";
}
