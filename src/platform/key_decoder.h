#pragma once
// Turns the bytes a terminal sends into the keys of the PC keyboard.
#include "platform/glyphs.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class KeyKind : uint8_t {
  Character,  // a key with a character: `code` is the character (1-255)
  NoCharacter,  // a key without a character: `code` is the PC scan code
  Break,      // Ctrl-Break (both PC codes 0)
  Refused,    // a typed character the display's set lacks, or whose code is a control code
};

struct Key {
  KeyKind kind = KeyKind::NoCharacter;
  uint8_t code = 0;
  // 0 for a key pressed; else the number of the paste it came in (a
  // bracketed paste brings only characters, Tab as 9 and line ends as 13).
  uint8_t paste = 0;
  bool operator==(const Key&) const = default;
};

// What the terminal answers to the tool's queries: never a key.
struct TerminalAnswer {
  enum class Kind : uint8_t {
    Position,    // ESC [ row ; column R, while one is awaited
    Shape,       // ESC P 1 $ r Ps SP q ESC \ (DECRQSS of DECSCUSR); ESC P 0 $ r ESC \: none valid
    CursorKeys,  // ESC [ ? 1 ; Ps $ y (DECRQM of the cursor keys' mode)
    AltEscape,   // ESC [ ? 1036 ; Ps $ y (DECRQM of "meta sends escape")
    Identity,    // ESC [ > Pp ; Pv ; Pc c (secondary device attributes)
    CursorColour,  // ESC ] 12 ; rgb:... BEL or ESC \ (the cursor colour): `colour` names it
  };
  Kind kind = Kind::Position;
  int row = 0, column = 0;    // Position
  int shape = 0;              // Shape: 0 to 6; -1: none valid
  int mode = 0;               // CursorKeys, AltEscape: 1 or 3 set, 2 or 4 reset, 0 unknown to the terminal
  int type = 0, version = 0;  // Identity: the terminal's type (Pp) and version (Pv) numbers
  std::string colour{};       // CursorColour: as the terminal names it ("rgb:cccc/cccc/cccc")
  bool operator==(const TerminalAnswer&) const = default;
};

// The scan code used for keys the PC keyboard has no code for (an unknown
// sequence, Alt with punctuation it lacks): they do nothing anywhere.
constexpr uint8_t kUnknownScan = 0xFF;

constexpr Key characterKey(uint8_t c) { return {KeyKind::Character, c}; }
constexpr Key scanKey(uint8_t s) { return {KeyKind::NoCharacter, s}; }

// How far an unfinished sequence has come, which says what may continue it.
enum class DecoderStage : uint8_t {
  Idle,           // between keys
  Escape,         // ESC: the Esc key, or the start of a sequence
  EscapeEscape,   // ESC ESC: Alt with the sequence that follows at once, else two Esc keys
  Control,        // ESC [ or ESC O: parameter bytes until a final byte
  LinuxFunction,  // ESC [ [: one letter follows (the Linux console's F1-F5)
  MouseReport,    // ESC [ M: three raw bytes of an X10 mouse report follow at once
  String,         // ESC ] or ESC P: a terminal's string, up to BEL or ESC backslash
  StringEscape,   // an ESC inside a string: a backslash ends the string
  Character,      // UTF-8 continuation bytes still expected
};

// Bytes read while keys wait for the terminal's late word on UTF-8, as they
// came: decoded once that word is in.
struct HeldInput {
  long long at = 0;
  std::string bytes;
  bool gap = false;       // instead: time passed without a byte
  std::vector<Key> keys;  // instead: keys decoded before the hold, that follow the bytes before them
};

struct KeyDecoder {
  bool utf8 = true;          // typed text arrives as UTF-8 (else bytes are codes)
  // How long a lone ESC waits, once a gap has followed it, for the rest of
  // urxvt's and PuTTY's Alt with a key (ESC before the key's sequence), which
  // a link may split after the first ESC; the key after any other gap is a
  // key of its own.
  int loneEscMs = 150;
  DecoderStage stage = DecoderStage::Idle;  // what the next byte may continue
  bool alt = false;          // ESC came before the sequence or character: Alt
  std::string pending;       // the sequence's bytes after ESC, while few enough to be a key
  size_t length = 0;         // how many bytes after ESC have come, kept or not
  int left = 0;              // bytes of a mouse report still expected
  Utf8Reader character;      // the UTF-8 character being gathered
  long long sequenceStart = 0;  // when the unfinished sequence's first byte came (ms)
  long long lastRead = 0;    // when bytes last came at all (ms)
  // Time has passed since the ESC that waits: only Alt's rest (ESC and a
  // sequence, written at once) still joins it.
  bool escapeAlone = false;
  int awaitedReports = 0;    // cursor reports asked for and awaited: the next ones are answers
  int lateReports = 0;       // cursor reports asked for that came too late: the next ones are no keys
  long long reportAskedAt = 0;  // when a cursor report was asked for last (ms)
  std::vector<TerminalAnswer> answers;  // the answers decoded, for whoever asked to take
  bool normalCursorKeys = false;  // the cursor keys are in normal mode (set at start): ESC O A is PuTTY's Ctrl-Up
  bool inPaste = false;      // between ESC [ 200 ~ and ESC [ 201 ~
  uint8_t pasteNumber = 0;   // the number of the paste begun last (never 0 once begun)
  bool pasteAfterCr = false;  // the paste's last byte was CR: an LF after it ends no line
  bool pasteTail = false;    // the burst that brought a paste's end marker: text until a gap
  // The terminal's answer to whether it speaks UTF-8 came too late for the
  // start: the probe's cursor report (the probeReportsAhead-th late one) still
  // decides, by where the probe's two-byte character left the cursor.
  bool utf8Undecided = false;
  int probeRow = 0, probeColumn = 0;
  int probeReportsAhead = 0;
  // From the first byte that the answer would read otherwise (80h and up),
  // bytes are held until it comes, or for kHoldForAnswerMs; only while the
  // answer may still come (kLateReportMs after it was asked for).
  bool holding = false;
  bool holdOver = false;     // held once: later bytes go in the light there is
  long long holdStart = 0;
  std::vector<HeldInput> held;
  size_t heldSize = 0;       // the bytes in `held`
};

// The bytes of one key or report come together: within this of each other.
// A gap this long between two bytes of a sequence ends the sequence there,
// and what came before it is keys of its own (Esc, Alt with a key, typing);
// a person's presses are never this close (a held key repeats every 33 ms
// or more). The same gap ends the burst that brought a paste's end marker.
constexpr int kAtOnceMs = 25;
// Longest waits where gaps decide nothing: inside a paste a sequence waits
// this long for its rest, and so does a cursor report awaited (a report is
// never typed text, split or not); a paste whose end marker never comes ends
// after this long without a byte.
constexpr int kSequenceWaitMs = 1000;
constexpr int kPasteGapMs = 1000;
// A cursor report is taken to be late for this long after it was asked for;
// a terminal that never answers keeps no wait in force after it.
constexpr int kLateReportMs = 3000;
// Keys wait at most this long for the terminal's late word on UTF-8.
constexpr int kHoldForAnswerMs = 1500;
// A terminal's string (ESC ] or ESC P up to its terminator) arrives whole
// within this, else it was Alt-] or Alt-P and the keys typed after it.
constexpr int kStringWaitMs = 300;

// The one decoding loop: takes bytes that were read at `nowMs` and appends
// the keys they complete, and the terminal's answers among them to
// `decoder.answers`. A sequence left unfinished waits for its rest until
// decoderDeadline.
void decodeBytes(KeyDecoder& decoder, std::string_view bytes, long long nowMs, std::vector<Key>& keys);

// Time has passed with no byte come: at or after decoderDeadline, the
// unfinished sequence ends as what it was so far (a lone ESC is the Esc key,
// ESC and an introducer alone Alt with it, a cut UTF-8 character is refused),
// and a paste that went silent ends.
void decodeTimePassed(KeyDecoder& decoder, long long nowMs, std::vector<Key>& keys);

// When decodeTimePassed has something to end; -1 when nothing waits.
long long decoderDeadline(const KeyDecoder& decoder);

inline bool decoderIdle(const KeyDecoder& decoder) { return decoder.stage == DecoderStage::Idle && !decoder.holding; }

// A paste is arriving: open, or the burst that brought its end marker.
inline bool decoderPasting(const KeyDecoder& decoder) { return decoder.inPaste || decoder.pasteTail; }

// The start's question whether the terminal speaks UTF-8 went unanswered in
// its wait: its report, when it comes, decides. The probe's character stood
// at (row, column); its report is the last of the late ones now.
void awaitLateUtf8Answer(KeyDecoder& decoder, int row, int column);

// Bytes typed before the start, and the keys decoded since (they follow
// those bytes): while the UTF-8 answer is still to come and the bytes hold
// one that it reads either way (80h or more), they wait for it with those
// keys behind them; else they are decoded now, in front of those keys.
void takeKeysTypedBefore(KeyDecoder& decoder, std::string_view bytes, std::vector<Key>& keysSince, long long nowMs);

// Drops an unfinished sequence and an open paste.
void resetDecoder(KeyDecoder& decoder);

// The PC scan code of Alt with this character (letters, digits, minus, equals
// and the other keys of the main block), or kUnknownScan.
uint8_t altScanFor(uint8_t c);
