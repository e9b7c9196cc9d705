#pragma once
// Turns the bytes a terminal sends into the keys of the PC keyboard.
#include <cstdint>
#include <string>

enum class KeyKind : uint8_t {
  Character,  // a key with a character: `code` is the character (1-255)
  NoCharacter,  // a key without a character: `code` is the PC scan code
  Break,      // Ctrl-Break (both PC codes 0)
  Refused,    // a typed character that the display's character set lacks
};

struct Key {
  KeyKind kind = KeyKind::NoCharacter;
  uint8_t code = 0;
  bool operator==(const Key&) const = default;
};

// The scan code used for keys the PC keyboard has no code for (an unknown
// sequence, Alt with punctuation it lacks): they do nothing anywhere.
constexpr uint8_t kUnknownScan = 0xFF;

constexpr Key characterKey(uint8_t c) { return {KeyKind::Character, c}; }
constexpr Key scanKey(uint8_t s) { return {KeyKind::NoCharacter, s}; }

struct KeyDecoder {
  bool utf8 = true;         // typed text arrives as UTF-8 (else bytes are codes)
  std::string pending;      // bytes of a sequence or character not yet complete
  uint32_t codePoint = 0;   // UTF-8 character being gathered
  int utf8Left = 0;         // continuation bytes still expected
};

enum class DecodeStatus { NeedMore, KeyReady, Nothing };

struct DecodeResult {
  DecodeStatus status = DecodeStatus::NeedMore;
  Key key{};
};

// Feeds one byte. NeedMore: the byte started or continued a sequence (call
// decoderTimeout when no further byte comes within the Esc wait). Nothing: a
// whole sequence that is no PC key was consumed.
DecodeResult feedByte(KeyDecoder& decoder, uint8_t byte);

// Ends a sequence that stopped short: a lone Esc is the Esc key, Esc and one
// character is Alt with that key, anything else is consumed as nothing.
DecodeResult decoderTimeout(KeyDecoder& decoder);

inline bool decoderIdle(const KeyDecoder& decoder) { return decoder.pending.empty() && decoder.utf8Left == 0; }

// The PC scan code of Alt with this character (letters, digits, minus, equals
// and the other keys of the main block), or kUnknownScan.
uint8_t altScanFor(uint8_t c);
