#pragma once
// Where keys come from: the terminal, through the key decoder, or the bytes
// of redirected standard input. Of the tool's layers only
// the console includes this.
#include "platform/key_decoder.h"

// The next key for line entry, waiting as long as it takes. Ctrl-Break
// (SIGINT) comes as a Break key; redirected input that has run out fails
// with "Input past end of file". A screen change while the terminal is
// awaited gives a key that does nothing, so that the line is shown again.
Key nextKey();

// A key is waiting now (without waiting for one).
bool keyWaiting();

// Keys are typed at the terminal, not bytes of redirected standard input.
bool keysAreTyped();

// Reads and drops the rest of a paste: its keys already taken from the
// terminal and, while it is open, what arrives of it until its end marker (or
// until it goes silent). Keys typed after it stay. The number of the paste of
// which a key was dropped, else 0.
uint8_t dropRestOfPaste();

// Takes the key that is waiting, if any, without waiting; redirected input
// gives each byte as its character. At the end of redirected input it raises
// InputExhausted.
bool takeWaitingKey(Key& key);

// A byte of redirected input as the key character it gives: CR, LF and CR LF
// each end a line (13), so Unix text files work; -1 for the LF of a CR LF;
// 7Fh is Backspace (8), as on a terminal.
int redirectedCharacter(int byte, bool& afterCarriageReturn);

// Keys typed as lines on a dumb terminal: the rest of the line the last key
// came from is read and dropped, so that none of it reaches the shell.
void dropRestOfTypedLine();

// Puts the offset of a redirected input file back after the last byte taken,
// so the next reader of the input gets what the tool did not use. At every end.
void giveBackUnreadInput();
