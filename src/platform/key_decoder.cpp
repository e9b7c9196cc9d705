#include "platform/key_decoder.h"

#include "platform/glyphs.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Sequences longer than this are no key any terminal sends: drop them whole.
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
  if (csi.size() == 2 && csi[0] == '[') return lookUp(std::string("[") + std::string(csi), m);  // Linux F1-F5
  char final = csi.back();
  auto ps = parameters(csi.substr(0, csi.size() - 1));
  if (ps.empty() || ps.size() > 2) return nothing();
  if (ps.size() == 2) m = stronger(m, fromParameter(ps[1]));
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    // urxvt marks modifiers in the final byte: $ Shift, ^ Ctrl, @ both.
    if (final == '$') m = stronger(m, kShift);
    if (final == '^' || final == '@') m = stronger(m, kCtrl);
    return lookUp("[" + std::to_string(ps[0]) + "~", m);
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
  if (d.utf8Left > 0) {
    if ((b & 0xC0) == 0x80) {
      d.codePoint = (d.codePoint << 6) | (b & 0x3F);
      if (--d.utf8Left > 0) return needMore();
      int code = codeForCharacter(d.codePoint);
      d.pending.clear();
      // A glyph whose code is a control code (☺ is 01h, ♪ 0Dh, → 1Ah) is no
      // key: typed, it would act as Ctrl-A, Enter or the end-of-file mark.
      bool typeable = code >= 32 && code != 127;
      return ready(typeable ? characterKey(static_cast<uint8_t>(code)) : Key{KeyKind::Refused, 0});
    }
    // A broken character: refuse it and take this byte afresh.
    d.utf8Left = 0;
    d.pending.clear();
    DecodeResult next = feedByte(d, b);
    if (next.status == DecodeStatus::KeyReady) return next;  // the refused one is lost; rare
    return ready({KeyKind::Refused, 0});
  }

  if (d.pending.empty()) {
    if (b == 0x1B) {
      d.pending.push_back(static_cast<char>(b));
      return needMore();
    }
    if (b >= 0x80 && d.utf8) {
      if (b >= 0xC2 && b <= 0xF4) {
        d.utf8Left = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        d.codePoint = b & (0x3F >> d.utf8Left);
        d.pending.push_back(static_cast<char>(b));
        return needMore();
      }
      return ready({KeyKind::Refused, 0});
    }
    return ready(byteKey(b));
  }

  d.pending.push_back(static_cast<char>(b));
  std::string_view p = d.pending;
  // urxvt and PuTTY send Alt with a cursor or function key as ESC before it.
  Modifier m = p.size() >= 2 && p[1] == 0x1B ? kAlt : kPlain;
  size_t intro = m == kAlt ? 2 : 1;  // index of '[' or 'O'
  if (p.size() == 2 && m == kAlt) return needMore();  // ESC ESC: an Alt-prefixed key may follow
  if (p.size() == intro + 1) {
    if (b == '[' || b == 'O') return needMore();
    d.pending.clear();
    return ready(scanKey(altScanFor(b)));  // Alt with a key: ESC before it
  }
  std::string after(p.substr(intro));
  if (after[0] == 'O') {
    d.pending.clear();
    return lookUp(after, m);
  }
  // CSI: parameter and intermediate bytes, then a final byte 40-7E. The Linux
  // console's F1-F5 put a '[' first; urxvt ends Shift-keys with '$'.
  std::string_view csi = std::string_view(after).substr(1);
  if (csi == "[") return needMore();
  bool linuxF = csi.size() == 2 && csi[0] == '[';
  if (linuxF || (b >= 0x40 && b <= 0x7E) || b == '$') {
    d.pending.clear();
    return csiKey(csi, m);
  }
  if (b < 0x20 || b > 0x3F || p.size() > kMaxSequence) {
    d.pending.clear();
    return nothing();
  }
  return needMore();
}

DecodeResult decoderTimeout(KeyDecoder& d) {
  if (d.utf8Left > 0) {
    d.utf8Left = 0;
    d.pending.clear();
    return ready({KeyKind::Refused, 0});
  }
  std::string p = d.pending;
  d.pending.clear();
  if (p.empty()) return nothing();
  if (p == "\x1b") return ready(characterKey(27));
  if (p == "\x1b\x1b") return ready(scanKey(1));  // Alt-Esc
  if (p.size() == 2) return ready(scanKey(altScanFor(static_cast<uint8_t>(p[1]))));  // Alt-[ or Alt-O
  return nothing();
}
