#pragma once
// The message as the sysop entered it, handed from line entry to the delivery.
#include <array>
#include <string>

// Lines 1 to 25 (line 26 and lines never entered read as the empty text) and
// the number of the line at which entry stopped.
struct MessageBuffer {
  std::array<std::string, 27> lines{};  // index 1 to 26; 0 unused
  int lineCount = 0;                    // 2 to 26 when delivered
  const std::string& line(int n) const { return lines.at(static_cast<size_t>(n)); }
};
