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
