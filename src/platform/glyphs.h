#pragma once
// The display's character set: 8-bit codes shown as code page 437 glyphs.
#include <cstdint>
#include <string>

// Appends the terminal bytes that show `code`: its UTF-8 glyph on a UTF-8
// terminal, else printable ASCII as it is and "?" for every other code, so no
// control byte of a text ever reaches the terminal.
void appendGlyph(std::string& out, uint8_t code, bool utf8);

// The code page 437 code of a typed Unicode character, or -1 when the code page
// has none (the character is then refused).
int codeForCharacter(uint32_t codePoint);

// The Unicode character that code page 437 shows for `code`.
uint32_t glyphOf(uint8_t code);

// Appends the UTF-8 bytes of a Unicode character.
void appendUtf8(std::string& out, uint32_t codePoint);
