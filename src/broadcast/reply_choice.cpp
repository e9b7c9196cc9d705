#include "broadcast/broadcast.h"

#include "console/console.h"
#include "platform/glyphs.h"

namespace {

// How long one wait between empty polls may last; any key ends it at once.
constexpr int kPollWaitMs = 1000;

}  // namespace

bool chooseReply() {
  setColor(2, 0);
  write("Ask for replies? [");
  setColor(15, 0);
  write("Y");
  setColor(2, 0);
  write("]");
  bool replyWanted = true;
  for (;;) {
    std::string key = upperCaseAscii(pollKey());
    if (key == "Y" || key == "\r") break;
    if (key == "N") {
      // Redirected output does not move the cursor, so there is no "Y" on
      // the screen to go back to: the "N" follows the prompt instead.
      if (writingMovesCursor()) moveCursor(cursorRow(), cursorColumn() - 2);
      setColor(15, 0);
      writeLine("N");
      replyWanted = false;
      break;
    }
    // Nothing waiting: sleep on the keyboard instead of spinning.
    if (key.empty()) waitForKeyInput(kPollWaitMs);
  }
  writeLine("");
  return replyWanted;
}
