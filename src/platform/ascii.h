#pragma once
// Letters as DOS compares them: only a to z have another case.
#include <string>

// The letters a to z as A to Z, every other code unchanged: DOS names and the
// reply key are case-blind only for these (a code above 127 is a glyph of the
// display's set, not a letter with a case).
inline std::string upperCaseAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}
