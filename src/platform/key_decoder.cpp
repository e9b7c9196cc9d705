#include "platform/key_decoder.h"

#include "platform/glyphs.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Sequences longer than this are no key any terminal sends: they are swallowed
// whole without being kept.
constexpr size_t kMaxSequence = 32;

enum Modifier { kPlain, kShift, kCtrl, kAlt };

// The PC keys of one key under each modifier (Alt wins, then Ctrl, then
// Shift, as the PC keyboard resolves several held at once).
struct KeySet {
  Key plain, shift, ctrl, alt;
};

constexpr KeySet scans(uint8_t plain, uint8_t shift, uint8_t ctrl, uint8_t alt) {
  return {scanKey(plain), scanKey(shift), scanKey(ctrl), scanKey(alt)};
}

constexpr KeySet kUp = scans(72, 72, 141, 152);
constexpr KeySet kDown = scans(80, 80, 145, 160);
constexpr KeySet kRight = scans(77, 77, 116, 157);
constexpr KeySet kLeft = scans(75, 75, 115, 155);
constexpr KeySet kHome = scans(71, 71, 119, 151);
constexpr KeySet kEnd = scans(79, 79, 117, 159);
constexpr KeySet kPgUp = scans(73, 73, 132, 153);
constexpr KeySet kPgDn = scans(81, 81, 118, 161);
constexpr KeySet kIns = scans(82, 82, 146, 162);
constexpr KeySet kDel = scans(83, 83, 147, 163);
constexpr KeySet kShiftTab = scans(15, 15, 15, 15);
constexpr KeySet kKeypadEnter = {characterKey(13), characterKey(13), characterKey(13), characterKey(13)};

// F1 to F10 are 59-68 plain, +25 with Shift, +35 Ctrl, +45 Alt; F11 and F12
// have codes of their own.
constexpr KeySet fn(int n) {
  if (n <= 10) {
    auto b = static_cast<uint8_t>(58 + n);
    return scans(b, static_cast<uint8_t>(b + 25), static_cast<uint8_t>(b + 35), static_cast<uint8_t>(b + 45));
  }
  auto k = static_cast<uint8_t>(n - 11);
  return scans(static_cast<uint8_t>(133 + k), static_cast<uint8_t>(135 + k), static_cast<uint8_t>(137 + k),
               static_cast<uint8_t>(139 + k));
}

struct SequenceKey {
  const char* after;  // the bytes after ESC; a CSI's modifier parameter left out
  KeySet key;
  Modifier implied = kPlain;  // a modifier that the sequence itself stands for
};

// Every key sequence that the terminals send, by the bytes after ESC. A
// modifier parameter (ESC [ 1 ; m X, ESC [ n ; m ~), urxvt's modifier finals
// (ESC [ n ^, $, @) and an Alt prefix (ESC ESC ...) are taken off first.
constexpr SequenceKey kSequences[] = {
    // xterm, VTE, tmux, screen, the Linux console, urxvt, PuTTY
    {"[A", kUp}, {"[B", kDown}, {"[C", kRight}, {"[D", kLeft},
    {"[2~", kIns}, {"[3~", kDel}, {"[5~", kPgUp}, {"[6~", kPgDn},
    {"[15~", fn(5)}, {"[17~", fn(6)}, {"[18~", fn(7)}, {"[19~", fn(8)}, {"[20~", fn(9)}, {"[21~", fn(10)},
    {"[23~", fn(11)}, {"[24~", fn(12)}, {"[Z", kShiftTab},
    // xterm, VTE
    {"[H", kHome}, {"[F", kEnd},
    // xterm, VTE, tmux, screen: F1-F4
    {"OP", fn(1)}, {"OQ", fn(2)}, {"OR", fn(3)}, {"OS", fn(4)},
    // and with a modifier, ESC [ 1 ; m P to S
    {"[P", fn(1)}, {"[Q", fn(2)}, {"[R", fn(3)}, {"[S", fn(4)},
    // xterm in application cursor mode; PuTTY's Ctrl-arrows are the same bytes
    {"OA", kUp}, {"OB", kDown}, {"OC", kRight}, {"OD", kLeft}, {"OH", kHome}, {"OF", kEnd},
    {"OM", kKeypadEnter},
    // tmux, screen, the Linux console, PuTTY
    {"[1~", kHome}, {"[4~", kEnd},
    // urxvt
    {"[7~", kHome}, {"[8~", kEnd},
    {"[a", kUp, kShift}, {"[b", kDown, kShift}, {"[c", kRight, kShift}, {"[d", kLeft, kShift},
    {"Oa", kUp, kCtrl}, {"Ob", kDown, kCtrl}, {"Oc", kRight, kCtrl}, {"Od", kLeft, kCtrl},
    // urxvt, PuTTY: F1-F4
    {"[11~", fn(1)}, {"[12~", fn(2)}, {"[13~", fn(3)}, {"[14~", fn(4)},
    // urxvt, the Linux console, PuTTY: Shift-F3 to Shift-F10
    {"[25~", fn(3), kShift}, {"[26~", fn(4), kShift}, {"[28~", fn(5), kShift}, {"[29~", fn(6), kShift},
    {"[31~", fn(7), kShift}, {"[32~", fn(8), kShift}, {"[33~", fn(9), kShift}, {"[34~", fn(10), kShift},
    // the Linux console: F1-F5
    {"[[A", fn(1)}, {"[[B", fn(2)}, {"[[C", fn(3)}, {"[[D", fn(4)}, {"[[E", fn(5)},
};

Modifier stronger(Modifier a, Modifier b) { return a > b ? a : b; }

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
Modifier fromParameter(int p) {
  int mask = p - 1;
  if (mask <= 0) return kPlain;
  if (mask & (2 | 8)) return kAlt;
  if (mask & 4) return kCtrl;
  if (mask & 1) return kShift;
  return kPlain;
}

Key pick(const KeySet& s, Modifier m) {
  switch (m) {
    case kShift: return s.shift;
    case kCtrl: return s.ctrl;
    case kAlt: return s.alt;
    default: return s.plain;
  }
}

DecodeResult ready(Key k) { return {DecodeStatus::KeyReady, k}; }
DecodeResult nothing() { return {DecodeStatus::Nothing, {}}; }
DecodeResult needMore() { return {}; }

DecodeResult lookUp(std::string_view after, Modifier m) {
  for (const SequenceKey& s : kSequences)
    if (after == s.after) return ready(pick(s.key, stronger(m, s.implied)));
  return nothing();
}

// Numeric parameters of a CSI body ("1;5"), each capped; empty when the body
// holds anything else (private markers, intermediates: replies, never keys).
std::vector<int> parameters(std::string_view body) {
  std::vector<int> ps;
  int value = -1;
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 100000) value = 100000;
    } else if (c == ';') {
      ps.push_back(value < 0 ? 1 : value);
      value = -1;
    } else {
      return {};
    }
  }
  ps.push_back(value < 0 ? 1 : value);
  return ps;
}

// A whole CSI sequence, `csi` being everything after ESC [: the modifier
// forms are brought to the table's plain form, then looked up.
DecodeResult csiKey(std::string_view csi, Modifier m) {
  char final = csi.back();
  auto ps = parameters(csi.substr(0, csi.size() - 1));
  if (ps.empty() || ps.size() > 2) return nothing();
  if (ps.size() == 2) m = stronger(m, fromParameter(ps[1]));
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    // urxvt marks modifiers in the final byte: $ Shift, ^ Ctrl, @ both.
    if (final == '$') m = stronger(m, kShift);
    if (final == '^' || final == '@') m = stronger(m, kCtrl);
    std::string plain = std::to_string(ps[0]);
    plain.insert(plain.begin(), '[');
    plain.push_back('~');
    return lookUp(plain, m);
  }
  // A letter final carries no number but the modifier's 1; any other number
  // makes it a report (a cursor position), not a key.
  if (ps[0] != 1) return nothing();
  return lookUp(std::string("[") + final, m);
}

// The key of a plain byte outside any sequence.
Key byteKey(uint8_t b) {
  if (b == 0) return scanKey(3);                       // Ctrl-2, Ctrl-@, Ctrl-Space
  if (b == 0x7F || b == 0x08) return characterKey(8);  // Backspace is 7F or 08 by terminal
  return characterKey(b);
}

void clear(KeyDecoder& d) {
  d.stage = DecoderStage::Idle;
  d.alt = false;
  d.pending.clear();
  d.length = 0;
  d.left = 0;
}

DecodeResult finish(KeyDecoder& d, DecodeResult r) {
  clear(d);
  return r;
}

// A byte that cannot continue the sequence: the sequence ends as the wait's
// end would end it, and the byte is taken afresh.
DecodeResult abandon(KeyDecoder& d) {
  DecodeResult r = decoderTimeout(d);
  r.again = true;
  return r;
}

Key refusedKey() { return {KeyKind::Refused, 0}; }

// Alt with a character that has no PC scan code (ESC before a non-ASCII one).
DecodeResult altWithoutScan() { return ready(scanKey(kUnknownScan)); }

DecodeResult startCharacter(KeyDecoder& d, uint8_t lead, bool alt) {
  if (lead < 0xC2 || lead > 0xF4) return finish(d, alt ? altWithoutScan() : ready(refusedKey()));
  if (!alt) ++d.sequencesBegun;
  d.stage = DecoderStage::Character;
  d.alt = alt;
  d.left = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  d.codePoint = lead & (0x3F >> d.left);
  d.leastCodePoint = d.left == 1 ? 0x80 : d.left == 2 ? 0x800 : 0x10000;
  return needMore();
}

DecodeResult continueCharacter(KeyDecoder& d, uint8_t b) {
  if ((b & 0xC0) != 0x80) return abandon(d);
  d.codePoint = (d.codePoint << 6) | (b & 0x3F);
  if (--d.left > 0) return needMore();
  if (d.alt) return finish(d, altWithoutScan());
  // Overlong forms and surrogates are forgeries, never typed.
  uint32_t cp = d.codePoint;
  bool wellFormed = cp >= d.leastCodePoint && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
  int code = wellFormed ? codeForCharacter(cp) : -1;
  // A glyph whose code is a control code (☺ is 01h, ♪ 0Dh, → 1Ah) is no
  // key: typed, it would act as Ctrl-A, Enter or the end-of-file mark.
  bool typeable = code >= 32 && code != 127;
  return finish(d, ready(typeable ? characterKey(static_cast<uint8_t>(code)) : refusedKey()));
}

DecodeResult startKey(KeyDecoder& d, uint8_t b) {
  if (b == 0x1B) {
    d.stage = DecoderStage::Escape;
    ++d.sequencesBegun;
    return needMore();
  }
  if (b >= 0x80 && d.utf8) return startCharacter(d, b, false);
  return ready(byteKey(b));
}

DecodeResult afterEscape(KeyDecoder& d, uint8_t b) {
  if (b == 0x1B && !d.alt) {  // urxvt and PuTTY send Alt with a key as ESC before it
    d.alt = true;
    return needMore();
  }
  if (b == '[' || b == 'O' || (!d.alt && (b == ']' || b == 'P'))) {
    d.stage = b == '[' || b == 'O' ? DecoderStage::Control : DecoderStage::String;
    d.pending.push_back(static_cast<char>(b));
    d.length = 1;
    return needMore();
  }
  if (b >= 0x80 && d.utf8) return startCharacter(d, b, true);
  return finish(d, ready(scanKey(altScanFor(b))));  // Alt with a key: ESC before it
}

bool allDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// CSI: parameter and intermediate bytes 20-3F, then a final byte 40-7E; SS3
// the same, though its keys have no parameters.
DecodeResult continueControl(KeyDecoder& d, uint8_t b) {
  bool csi = d.pending[0] == '[';
  if (csi && d.length == 1 && b == '[') {
    d.stage = DecoderStage::LinuxFunction;
    return needMore();
  }
  if (csi && d.length == 1 && b == 'M' && !d.alt) {
    d.stage = DecoderStage::MouseReport;  // button, column, row, any byte each
    d.left = 3;
    return needMore();
  }
  // urxvt ends Shift-keys with '$' after one number; elsewhere '$' is an
  // intermediate (a mode report ESC [ ? 1 ; 2 $ y).
  bool urxvtShift = csi && b == '$' && allDigits(std::string_view(d.pending).substr(1));
  bool final = (b >= 0x40 && b <= 0x7E) || urxvtShift;
  if (!final && (b < 0x20 || b > 0x3F)) return abandon(d);
  if (++d.length <= kMaxSequence) d.pending.push_back(static_cast<char>(b));
  if (!final) return needMore();
  if (d.length > kMaxSequence) return finish(d, nothing());
  Modifier m = d.alt ? kAlt : kPlain;
  std::string_view after = d.pending;
  return finish(d, csi ? csiKey(after.substr(1), m) : lookUp(after, m));
}

DecodeResult continueString(KeyDecoder& d, uint8_t b) {
  // Only without UTF-8 is 9Ch the one-byte string terminator: in UTF-8 text it
  // is a continuation byte.
  if (b == 0x07 || (b == 0x9C && !d.utf8)) return finish(d, nothing());
  if (b == 0x1B) {
    d.stage = DecoderStage::StringEscape;
    return needMore();
  }
  if (b < 0x20) return abandon(d);  // no terminal puts a control key inside its string
  ++d.length;
  return needMore();
}

}  // namespace

uint8_t altScanFor(uint8_t c) {
  // Control keys before Ctrl-letters: Ctrl-H, Ctrl-I and Ctrl-M are also
  // the bytes of Backspace, Tab and Enter.
  switch (c) {
    case 0x1B: return 1;              // Alt-Esc
    case 0x7F: case 0x08: return 14;  // Alt-Backspace
    case 0x0D: return 28;             // Alt-Enter
    case 0x09: return 165;            // Alt-Tab
    default: break;
  }
  if (c >= 1 && c <= 26) c = static_cast<uint8_t>('a' + c - 1);  // Alt-Ctrl-letter: Alt wins
  // The PC keyboard's main block row by row: a character's scan code is the
  // row's first plus its place (the digit row has Alt codes of its own).
  static constexpr struct {
    const char* keys;
    uint8_t firstScan;
  } kMainBlock[] = {
      {"1234567890-=", 120}, {"_+", 130},
      {"qwertyuiop[]", 16},  {"QWERTYUIOP{}", 16},
      {"asdfghjkl;'`", 30},  {"ASDFGHJKL:\"~", 30},
      {"\\zxcvbnm,./", 43},  {"|ZXCVBNM<>?", 43},
  };
  for (const auto& row : kMainBlock)
    if (const char* hit = c ? std::strchr(row.keys, c) : nullptr)
      return static_cast<uint8_t>(row.firstScan + (hit - row.keys));
  return kUnknownScan;
}

DecodeResult feedByte(KeyDecoder& d, uint8_t b) {
  switch (d.stage) {
    case DecoderStage::Idle: return startKey(d, b);
    case DecoderStage::Escape: return afterEscape(d, b);
    case DecoderStage::Control: return continueControl(d, b);
    case DecoderStage::LinuxFunction:
      if (b < 0x40 || b > 0x7E) return abandon(d);
      return finish(d, lookUp(std::string("[[") + static_cast<char>(b), d.alt ? kAlt : kPlain));
    case DecoderStage::MouseReport:
      if (--d.left > 0) return needMore();
      return finish(d, nothing());
    case DecoderStage::String: return continueString(d, b);
    case DecoderStage::StringEscape:
      if (b == '\\') return finish(d, nothing());
      // A string cut short by a new sequence: that sequence starts at this ESC.
      clear(d);
      d.stage = DecoderStage::Escape;
      ++d.sequencesBegun;
      return {DecodeStatus::Nothing, {}, true};
    case DecoderStage::Character: return continueCharacter(d, b);
  }
  return finish(d, nothing());
}

DecodeResult decoderTimeout(KeyDecoder& d) {
  switch (d.stage) {
    case DecoderStage::Idle: return nothing();
    case DecoderStage::Escape: return finish(d, ready(d.alt ? scanKey(1) : characterKey(27)));  // Alt-Esc, Esc
    case DecoderStage::Control:
    case DecoderStage::String: {
      // The introducer alone is Alt with it: Alt-[, Alt-O, Alt-], Alt-P.
      bool alone = d.length == 1;
      uint8_t c = static_cast<uint8_t>(d.pending[0]);
      return finish(d, alone ? ready(scanKey(altScanFor(c))) : nothing());
    }
    case DecoderStage::Character: return finish(d, d.alt ? altWithoutScan() : ready(refusedKey()));
    default: return finish(d, nothing());
  }
}

int sequenceWaitMs(const KeyDecoder& d, int loneEscMs) {
  switch (d.stage) {
    case DecoderStage::Idle: return -1;
    case DecoderStage::Escape: return loneEscMs;
    case DecoderStage::String: return d.length == 1 ? loneEscMs : kSequenceWaitMs;
    default: return kSequenceWaitMs;
  }
}

void resetDecoder(KeyDecoder& d) { clear(d); }
