#pragma once
// Turns the bytes a terminal sends into the keys of the PC keyboard.
#include <cstdint>
#include <string>

enum class KeyKind : uint8_t {
  Character,  // a key with a character: `code` is the character (1-255)
  NoCharacter,  // a key without a character: `code` is the PC scan code
  Break,      // Ctrl-Break (both PC codes 0)
  Refused,    // a typed character the display's set lacks, or whose code is a control code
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

// How far an unfinished sequence has come, which says what may continue it.
enum class DecoderStage : uint8_t {
  Idle,           // between keys
  Escape,         // ESC, or ESC ESC: the Esc key, Alt-Esc, or the start of a sequence
  Control,        // ESC [ or ESC O: parameter bytes until a final byte
  LinuxFunction,  // ESC [ [: one letter follows (the Linux console's F1-F5)
  MouseReport,    // ESC [ M: raw bytes of an X10 mouse report follow
  String,         // ESC ] or ESC P: a terminal's string, up to BEL or ESC backslash
  StringEscape,   // an ESC inside a string: a backslash ends the string
  Character,      // UTF-8 continuation bytes still expected
};

struct KeyDecoder {
  bool utf8 = true;          // typed text arrives as UTF-8 (else bytes are codes)
  DecoderStage stage = DecoderStage::Idle;  // what the next byte may continue
  bool alt = false;          // ESC came before the sequence or character: Alt
  std::string pending;       // the sequence's bytes after ESC, while few enough to be a key
  size_t length = 0;         // how many bytes after ESC have come, kept or not
  int left = 0;              // bytes still expected: UTF-8 continuation, mouse report
  uint32_t codePoint = 0;    // UTF-8 character being gathered
  uint32_t leastCodePoint = 0;  // below this its length is an overlong (forged) form
  unsigned sequencesBegun = 0;  // counts up as each begins: the caller times the newest
};

enum class DecodeStatus { NeedMore, KeyReady, Nothing };

struct DecodeResult {
  DecodeStatus status = DecodeStatus::NeedMore;
  Key key{};
  bool again = false;  // the byte could not continue the sequence it ended: feed it again
};

// How long an unfinished sequence other than a lone Esc waits for its rest:
// long enough for any link that splits it, short enough to be a cap.
constexpr int kSequenceWaitMs = 1000;

// Feeds one byte. NeedMore: the byte started or continued a sequence (call
// decoderTimeout when no further byte comes within sequenceWaitMs). Nothing:
// a whole sequence that is no PC key was consumed. With `again` set, feed the
// same byte once more: it begins what follows.
DecodeResult feedByte(KeyDecoder& decoder, uint8_t byte);

// Ends a sequence that stopped short: a lone Esc is the Esc key, ESC ESC
// Alt-Esc, ESC and an introducer alone ([, O, ], P) Alt with it, a cut UTF-8
// character is refused, anything else is consumed as nothing.
DecodeResult decoderTimeout(KeyDecoder& decoder);

// How long after its first byte the unfinished sequence may wait for the
// rest: `loneEscMs` while it may still be the Esc key or Alt with a key (ESC,
// ESC ESC, ESC ] and ESC P alone), kSequenceWaitMs after that; -1 when idle.
int sequenceWaitMs(const KeyDecoder& decoder, int loneEscMs);

inline bool decoderIdle(const KeyDecoder& decoder) { return decoder.stage == DecoderStage::Idle; }

// Drops an unfinished sequence.
void resetDecoder(KeyDecoder& decoder);

// The PC scan code of Alt with this character (letters, digits, minus, equals
// and the other keys of the main block), or kUnknownScan.
uint8_t altScanFor(uint8_t c);
