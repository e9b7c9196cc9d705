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

// One UTF-8 character read a byte at a time: every reader of typed or
// written UTF-8 takes it so, for one verdict on what is a character.
struct Utf8Reader {
  uint32_t codePoint = 0;  // the bits gathered so far
  int left = 0;            // continuation bytes still expected
  uint32_t least = 0;      // below this the character's length is an overlong (forged) form
};

// Begins a character at `lead`, whose continuation bytes then follow; false
// for a byte that begins none (a continuation byte, C0, C1, F5 to FF). An
// ASCII byte is a whole character at once.
bool beginUtf8(Utf8Reader& reader, uint8_t lead);

// Takes the character's next byte; false when it is no continuation byte:
// the character is cut there, and the byte is one of its own.
bool continueUtf8(Utf8Reader& reader, uint8_t b);

// The whole character's code point, or -1 for a form no encoder writes: an
// overlong one, a surrogate, or one beyond U+10FFFF.
int64_t utf8CodePoint(const Utf8Reader& reader);

// The code page 437 code that a whole typed character types, or -1 where it
// is refused: ill-formed, missing from the code page, or a glyph whose code
// is a control code (typed, ☺ would act as Ctrl-A, ♪ as Enter and → as the
// end-of-file mark).
int typedCode(const Utf8Reader& reader);
