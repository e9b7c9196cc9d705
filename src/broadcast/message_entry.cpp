#include "broadcast/broadcast.h"

#include "console/console.h"

std::optional<MessageBuffer> enterMessage() {
  MessageBuffer message;
  setColor(10, 0);
  writeLine("RezaRezOp v1.0 beta - Send message to all VARN Players");
  writeLine("");
  setColor(2, 0);
  writeLine("Enter your message, up to 25 lines, press <enter> on a blank line to end.");
  message.lineCount = 26;
  for (int n = 1; n <= 25; ++n) {
    setColor(2, 0);
    write(NumberText(n) + ">");
    setColor(15, 0);
    message.lines[static_cast<size_t>(n)] = readLine();
    if (message.lines[static_cast<size_t>(n)].empty()) {
      message.lineCount = n;
      break;
    }
  }
  if (message.line(1).empty()) {
    setColor(13, 0);
    writeLine("Aborted!");
    return std::nullopt;
  }
  return message;
}
