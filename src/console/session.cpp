// The console's side of a run's start and end: what the run needs of the
// terminal and of standard output, through the console and nowhere else.
#include "console/console.h"

#include "console/key_source.h"
#include "platform/private_file.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/trace.h"

void takeTerminal() {
  // Before anything is opened: a closed handle must not become one of the tool's own.
  openClosedStandardHandles();
  installSignalHandlers();
  // After the handlers: a trace file past the size limit must not end the run (SIGXFSZ).
  startTrace();
  startTerminal();
}

bool keyWaitPossible() {
  const TerminalView t = terminalView();
  return t.inputIsTerminal && t.outputIsTerminal;
}

void closeConsole() {
  flushStdout();
  endConsole();
  reportLostOutput();
}

void endKeyDialogue() {
  stopTakingPastes();
  dropRestOfTypedLine();  // "yes" answers with its "y": "es" is no command
}

void writeNotice(const std::string& line) {
  if (standardErrorOnScreen()) {
    writeToStdout(line + "\r\n");
    return;
  }
  writeStandardError(line + "\n");
}
