#pragma once
// Numbers as the tool writes them: line prompts, progress lines, file names.
#include <string>

// The decimal digits of a whole number: no sign, space or leading zero.
inline std::string NumberText(long long n) { return std::to_string(n < 0 ? -n : n); }
