#include "console/key_source.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(RedirectedInput, LineEnds) {
  struct Case {
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"a\rb", {'a', 13, 'b'}},
      {"a\nb", {'a', 13, 'b'}},
      {"a\r\nb", {'a', 13, 'b'}},
      {"\r\r\n\n", {13, 13, 13}},     // CR, CR LF, LF
      {"\n\r", {13, 13}},
      {"\x08\x1b\x03\x1a\x7f", {8, 27, 3, 26, 8}},  // every other byte is its own key; 7F is Backspace
  };
  for (const Case& c : cases) {
    bool afterCr = false;
    std::vector<int> keys;
    for (unsigned char b : c.bytes)
      if (int k = redirectedCharacter(b, afterCr); k >= 0) keys.push_back(k);
    EXPECT_EQ(keys, c.keys);
  }
}
