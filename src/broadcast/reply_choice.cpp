#include "broadcast/phases.h"

#include "console/console.h"
#include "platform/pc_keys.h"
#include "platform/ascii.h"

namespace {

// How long one wait between empty polls may last; any key ends it at once.
constexpr int kPollWaitMs = 1000;

}  // namespace

ReplyPrompt writeReplyPrompt() {
  setColor(colour::kGreen, colour::kBlack);
  write("Ask for replies? [");
  setColor(colour::kBrightWhite, colour::kBlack);
  // The "Y" goes where the next character goes; cursorRow already names the
  // row it lands in after any line end (and scroll) it needs.
  int yRow = cursorRow(), yColumn = cursorColumn();
  write("Y");
  setColor(colour::kGreen, colour::kBlack);
  int bracketRow = cursorRow(), bracketColumn = cursorColumn();
  write("]");
  // A "]" that starts a new row in the same row number scrolled the window
  // (the "Y" filled the window's last row): the "Y" is one row up now.
  if (bracketColumn == 1 && bracketRow == yRow) --yRow;
  // Kept relative to the cursor, which a resize moves with the text.
  return {yRow - cursorRow(), yColumn};
}

void writeNoOverY(const ReplyPrompt& prompt) {
  int row = cursorRow() + prompt.rowsFromCursor;
  // Redirected output does not move the cursor, so there is no "Y" on the
  // screen to go back to, and a narrow screen may have scrolled it away or
  // (after a resize) cut it off: the "N" then follows the prompt instead.
  if (writingMovesCursor() && cellOnScreen(row, prompt.column)) moveCursor(row, prompt.column);
  setColor(colour::kBrightWhite, colour::kBlack);
  writeLine("N");
}

bool chooseReply() {
  ReplyPrompt prompt = writeReplyPrompt();
  bool replyWanted = true;
  for (;;) {
    std::string key = upperCaseAscii(pollKey());
    if (key == "Y" || key == "\r") break;
    if (key == "N") {
      writeNoOverY(prompt);
      replyWanted = false;
      break;
    }
    // Nothing waiting: sleep on the keyboard instead of spinning.
    if (key.empty()) waitForKeyInput(kPollWaitMs);
  }
  writeLine("");
  return replyWanted;
}
