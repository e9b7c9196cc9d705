#pragma once
// The reply question's parts, for the reply choice and its tests.

// The prompt written, with where its "Y" stands (its row relative to the
// cursor's, its column); the "N" written over it.
struct ReplyPrompt {
  int rowsFromCursor = 0;
  int column = 0;
};
ReplyPrompt writeReplyPrompt();
void writeNoOverY(const ReplyPrompt& prompt);
