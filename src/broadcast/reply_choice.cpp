#include "broadcast/broadcast.h"

#include "console/console.h"

namespace {

// How long one wait between empty polls may last; any key ends it at once.
constexpr int kPollWaitMs = 1000;

std::string upperCase(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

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
    std::string key = upperCase(pollKey());
    if (key == "Y" || key == "\r") break;
    if (key == "N") {
      // Redirected output does not move the cursor, so there is no "Y" on
      // the screen to go back to: the "N" follows the prompt instead.
      if (!screen().stdoutRedirected) moveCursor(cursorRow(), cursorColumn() - 2);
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
