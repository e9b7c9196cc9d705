#include "platform/glyphs.h"

#include <gtest/gtest.h>

TEST(Glyphs, CodePage437BothWays) {
  struct Case {
    uint8_t code;
    uint32_t glyph;
  } cases[] = {{1, 0x263A}, {7, 0x2022}, {13, 0x266A}, {26, 0x2192}, {27, 0x2190}, {127, 0x2302},
               {0x82, 0xE9}, {0xB3, 0x2502}, {0xDB, 0x2588}, {0xE1, 0xDF}, {0xFE, 0x25A0}, {0xFF, 0xA0}};
  for (const Case& c : cases) {
    EXPECT_EQ(glyphOf(c.code), c.glyph) << int(c.code);
    EXPECT_EQ(codeForCharacter(c.glyph), c.code) << int(c.code);
  }
  EXPECT_EQ(codeForCharacter(0x4E2D), -1);
  EXPECT_EQ(codeForCharacter(0x03B2), 0xE1);  // beta shares ß's code
}

TEST(Glyphs, NoControlByteReachesTheTerminal) {
  std::string utf8, ascii;
  for (int c = 0; c < 256; ++c) {
    appendGlyph(utf8, static_cast<uint8_t>(c), true);
    appendGlyph(ascii, static_cast<uint8_t>(c), false);
  }
  for (unsigned char b : utf8) EXPECT_TRUE(b >= 0x20 && b != 0x7F) << int(b);
  EXPECT_EQ(ascii.size(), 256u);
  EXPECT_EQ(ascii.substr(32, 95), [] {
    std::string s;
    for (int c = 32; c < 127; ++c) s += static_cast<char>(c);
    return s;
  }());
  EXPECT_EQ(ascii[1], '?');
  EXPECT_EQ(ascii[200], '?');
}

// Every reader of UTF-8 (the keys of every terminal, the lines of a dumb one)
// takes its verdict from here: what a character is, and what it types.
TEST(Glyphs, Utf8CharactersAndWhatTheyType) {
  // The typed code of the character that `bytes` make, or -1; -2 when the
  // bytes make no whole character at all.
  auto typed = [](const std::string& bytes) {
    Utf8Reader r;
    if (!beginUtf8(r, static_cast<uint8_t>(bytes[0]))) return -2;
    for (size_t i = 1; i < bytes.size(); ++i)
      if (!continueUtf8(r, static_cast<uint8_t>(bytes[i]))) return -2;
    return r.left == 0 ? typedCode(r) : -2;
  };
  const struct {
    std::string bytes;
    int code;
  } rows[] = {
      {"\xc3\xa9", 0x82},          // é
      {"\xe2\x96\x88", 0xDB},      // █
      {"\xce\xb2", 0xE1},          // beta, as ß
      {"\xe2\x98\xba", -1},        // ☺ is 01h, a control code
      {"\xe2\x82\xac", -1},        // the euro sign: not in the code page
      {"\xe0\x81\x81", -1},        // an overlong A
      {"\xc1\x81", -2},            // C0 and C1 lead only overlong forms
      {"\xed\xa0\x80", -1},        // a surrogate
      {"\xf4\x90\x80\x80", -1},    // beyond U+10FFFF
      {"\xf5\x80\x80\x80", -2},    // F5 to FF lead nothing
      {"\xff", -2},
      {"\x80", -2},                // a continuation byte alone
      {"\xc3" "a", -2},           // cut by a letter
      {"\xe2\x96", -2},            // not yet whole
  };
  for (const auto& r : rows) EXPECT_EQ(typed(r.bytes), r.code) << int(static_cast<unsigned char>(r.bytes[0]));
}
