#include "broadcast/phases.h"

#include "console/console.h"
#include "platform/pc_keys.h"

std::optional<MessageBuffer> enterMessage() {
  MessageBuffer message;
  setColor(colour::kLightGreen, colour::kBlack);
  writeLine("RezaRezOp v1.0 beta - Send message to all VARN Players");
  writeLine("");
  setColor(colour::kGreen, colour::kBlack);
  writeLine("Enter your message, up to 25 lines, press <enter> on a blank line to end.");
  message.lineCount = 26;
  for (int n = 1; n <= 25; ++n) {
    setColor(colour::kGreen, colour::kBlack);
    write(NumberText(n) + ">");
    setColor(colour::kBrightWhite, colour::kBlack);
    EnteredLine line = readLine();
    message.lines[static_cast<size_t>(n)] = line.text;
    // An empty line of a paste is a line of the message; only Enter on an
    // empty line ends it.
    if (line.text.empty() && !line.pasted) {
      message.lineCount = n;
      break;
    }
  }
  if (message.lineCount == 26) dropPastedInput();
  // Empty pasted lines and nothing else are no message either.
  bool empty = true;
  for (int n = 1; n <= message.lineCount && n <= 25; ++n) empty = empty && message.line(n).empty();
  if (empty) {
    setColor(colour::kLightMagenta, colour::kBlack);
    writeLine("Aborted!");
    return std::nullopt;
  }
  return message;
}
