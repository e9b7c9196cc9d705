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
#include <optional>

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

  std::optional<Key> held;  // a character that begins the next group
  for (;;) {
    Key key;
    try {
      key = held ? *held : nextKey();
      held.reset();
    } catch (const TerminationSignal&) {
      cursorBelowText(v, e);  // the run ends here, with the cursor below the text
      throw;
    }
    EditResult r;
    std::string group;
    // Characters typed faster than they are shown go in together; so do the
    // characters of a paste, each group by itself. Redirected bytes are not
    // typed: each is a key of its own, so a long line keeps its first 255
    // characters rather than whichever groups happen to fit.
    const uint8_t groupPaste = key.paste;
    bool keyLeft = true;  // `key` is not in the group: it is handled after it
    while (isTypedCharacter(key) && key.paste == groupPaste) {
      group += static_cast<char>(key.code);
      keyLeft = false;
      if ((groupPaste == 0 && group.size() == kMaxGroup) || !keysAreTyped() || !keyWaiting()) break;
      key = nextKey();
      keyLeft = true;
    }
    if (keyLeft && isTypedCharacter(key)) {
      held = key;
      keyLeft = false;
    }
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
    if (!group.empty()) {
      r = groupPaste != 0 ? pasteCharacters(e, group) : typeCharacters(e, group);
      take(r);
      bells.note(r, groupPaste);
    }
    r = {};
    if (keyLeft) {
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
      return {e.text, key.paste != 0};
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
