#pragma once
// The console: a text screen of W columns by H rows whose bottom row lies
// outside the text window, and the keyboard. What the phases use, and no more.
// Middle layer: uses the platform, never the broadcast.
#include <string>

// Before anything else: closed standard handles are opened on /dev/null,
// the signal handlers installed, and the terminal's modes and size taken.
void takeTerminal();
// Takes the screen over as the terminal shows it: its size and cursor,
// nothing cleared.
void startConsole();
// Starts the keyboard on the terminal or on redirected standard input.
void startKeyboard();
// Puts the cursor at the console's position, shown with the shape it had at
// start (the default shape when the terminal did not tell), and gives the
// terminal back its modes. Once.
void endConsole();
// The end of a run's console: standard output written out, endConsole, and
// a word on standard error if standard output was lost.
void closeConsole();
// Keys come from the terminal that shows the screen: a key wait can be asked.
bool keyWaitPossible();

// Sets the colours of every cell written afterwards; fails (code 5) out of range.
void setColor(int foreground, int background);
// Writes the text at the cursor, starting a new row first when it does not fit.
void write(const std::string& text);
// As write, then a line end.
void writeLine(const std::string& text);
// Progress output: as write and writeLine, but on a terminal the bytes may
// wait up to a frame (16 ms) to go out in one write with the lines after
// them; any other screen output, a key wait and every ending send them first.
void writeProgress(const std::string& text);
void writeProgressLine(const std::string& text);
// Sends the progress output that waits for its frame, now: before anything
// that may keep the run waiting longer than a frame (a lock held by someone
// else, a sync).
void showNow();
// Redirected standard output: what was written so far goes out now, in one
// write. Nothing on a terminal, whose output goes out as it is drawn.
void sendRedirectedOutput();
// Row and column in which the next character will be written.
int cursorRow();
int cursorColumn();
// Places the cursor; fails (code 5) outside the screen.
void moveCursor(int row, int column);
// The cell is on the screen: moveCursor would take it.
bool cellOnScreen(int row, int column);

// False when standard output is redirected: write and writeLine then send
// bytes there, and the cursor does not follow what they write.
bool writingMovesCursor();

// A line for standard error while the console runs ("rezarezop: ..."): on
// the screen's own terminal it goes through the screen, which then knows
// where its cursor is; anywhere else it is written there as it is.
void writeNotice(const std::string& line);

// Standard output as plain characters (carriage return, line feed and the
// rest), as the failure report and the endings write it.
void writeToStdout(const std::string& text);

// Keys: `readLine` edits one line (Enter ends it, or a line end inside a
// bracketed paste); `pollKey` gives "", one character, or NUL and a scan
// code, without waiting, and nothing for a pasted key.
struct EnteredLine {
  std::string text;
  bool pasted = false;  // ended by a line end of a paste, not by Enter
};
EnteredLine readLine();
std::string pollKey();
// Drops what is left of a paste that line entry does not take (the lines past
// the last); the bell, once for that paste, when it held anything.
void dropPastedInput();
// The dialogue's keys are all taken (the reply is chosen): a paste from now
// on is typing for whatever runs after the tool, as it always was.
void endKeyDialogue();

// Waits until input may hold a key, at most `timeoutMs`.
void waitForKeyInput(int timeoutMs);
// Drops every key typed so far, then waits for one key (not shown).
void waitForAnyKey();
// Drops every key typed so far.
void discardTypedAhead();
