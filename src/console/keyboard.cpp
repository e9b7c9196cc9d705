#include "console/console.h"
#include "console/keyboard.h"

#include "console/key_source.h"
#include "console/line_editor.h"
#include "console/line_view.h"
#include "console/screen_cells.h"
#include "platform/run_failure.h"
#include "platform/signals.h"

#include <algorithm>

std::string pollTextOf(const Key& key) {
  if (key.kind == KeyKind::Character) return std::string(1, static_cast<char>(key.code));
  if (key.kind != KeyKind::NoCharacter) return "";  // Ctrl-Break and refused characters are dropped
  uint8_t c = key.code;
  bool inSet = (c >= 59 && c <= 68) || (c >= 84 && c <= 113) || (c >= 133 && c <= 140) ||  // function keys
               (c >= 16 && c <= 25) || (c >= 30 && c <= 38) || (c >= 44 && c <= 50) ||   // Alt-letters
               (c >= 120 && c <= 131) ||                                                // Alt-digit, -minus, -equals
               c == 71 || c == 72 || c == 73 || c == 75 || c == 77 || c == 79 || c == 80 || c == 81 ||
               c == 82 || c == 83 ||                                                    // cursor and edit keys
               c == 115 || c == 116 || c == 117 || c == 118 || c == 119 || c == 132 ||  // their Ctrl forms
               c == 15 || c == 114 || c == 3;                                           // Shift-Tab, Ctrl-PrtSc, Ctrl-2
  return inSet ? std::string(1, '\0') + static_cast<char>(c) : "";
}

std::string readLine() {
  (void)takeInterrupt();  // a break only counts while a line is typed
  LineEdit e;
  const ScreenState& s = screen();
  beginScreenAction();
  LineView v = startLineView(e);
  int changesShown = s.changes;
  endScreenAction();

  for (;;) {
    Key key;
    try {
      key = nextKey();
    } catch (const TerminationSignal&) {
      cursorBelowText(v, e);  // the run ends here, with the cursor below the text
      throw;
    }
    EditResult r;
    std::string group;
    // Characters typed faster than they are shown go in together. Redirected
    // bytes are not typed: each is a key of its own, so a long line keeps its
    // first 255 characters rather than whichever groups happen to fit.
    while (isTypedCharacter(key)) {
      group += static_cast<char>(key.code);
      if (group.size() == kMaxGroup || !keysAreTyped() || !keyWaiting()) break;
      key = nextKey();
    }
    // The cursor stays shown: each frame ends with it at the edit position.
    beginScreenAction();
    if (s.changes != changesShown) {
      changesShown = s.changes;
      showLineAgain(v, e, s.widthBefore, s.rowShift);
    }
    size_t changedFrom = std::string::npos, changedTo = 0;
    bool bell = false;
    auto take = [&](const EditResult& result) {
      if (result.changedFrom == std::string::npos) return;
      changedFrom = std::min(changedFrom, result.changedFrom);
      changedTo = std::max(changedTo, result.changedTo);
    };
    if (!group.empty()) {
      r = typeCharacters(e, group);
      take(r);
      bell = r.bell;
    }
    if (!isTypedCharacter(key)) {
      r = applyKey(e, key);
      take(r);
      bell = bell || r.bell;
    } else {
      r = {};
    }
    if (changedFrom != std::string::npos) showText(v, e, changedFrom, changedTo);
    if (r.breakRequested) {
      showCursor(0, 0, 0);
      cursorAfterText(v, e);
      endScreenAction();
      throw BreakRequested{};
    }
    if (bell) ringBell();
    if (r.ended) {
      showCursor(0, 0, 0);
      lineEndBelowPosition(v, e);
      endScreenAction();
      return e.text;
    }
    placeCursor(v, e);
    endScreenAction();
  }
}

std::string pollKey() {
  (void)takeInterrupt();  // Ctrl-Break is dropped here
  Key key;
  while (takeWaitingKey(key)) {
    std::string text = pollTextOf(key);
    if (!text.empty()) return text;
  }
  return "";
}
