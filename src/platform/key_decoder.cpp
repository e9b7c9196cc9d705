#include "platform/key_decoder.h"

#include "platform/glyphs.h"

#include <cstring>
#include <vector>

namespace {

// Sequences longer than this are no key any terminal sends: drop them whole.
constexpr size_t kMaxSequence = 32;

enum Modifier { kPlain, kShift, kCtrl, kAlt };

// PC scan codes of one key under each modifier (Alt wins, then Ctrl, then
// Shift, as the PC keyboard resolves several held at once).
struct ScanSet {
  uint8_t plain, shift, ctrl, alt;
};

constexpr ScanSet kUp{72, 72, 141, 152};
constexpr ScanSet kDown{80, 80, 145, 160};
constexpr ScanSet kRight{77, 77, 116, 157};
constexpr ScanSet kLeft{75, 75, 115, 155};
constexpr ScanSet kHome{71, 71, 119, 151};
constexpr ScanSet kEnd{79, 79, 117, 159};
constexpr ScanSet kPgUp{73, 73, 132, 153};
constexpr ScanSet kPgDn{81, 81, 118, 161};
constexpr ScanSet kIns{82, 82, 146, 162};
constexpr ScanSet kDel{83, 83, 147, 163};

ScanSet functionKey(int n) {  // n = 1..12
  if (n <= 10) {
    auto b = static_cast<uint8_t>(58 + n);
    return {b, static_cast<uint8_t>(b + 25), static_cast<uint8_t>(b + 35), static_cast<uint8_t>(b + 45)};
  }
  auto k = static_cast<uint8_t>(n - 11);
  return {static_cast<uint8_t>(133 + k), static_cast<uint8_t>(135 + k), static_cast<uint8_t>(137 + k),
          static_cast<uint8_t>(139 + k)};
}

Key pick(const ScanSet& s, Modifier m) {
  switch (m) {
    case kShift: return scanKey(s.shift);
    case kCtrl: return scanKey(s.ctrl);
    case kAlt: return scanKey(s.alt);
    default: return scanKey(s.plain);
  }
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
Modifier fromParameter(int p) {
  int mask = p - 1;
  if (mask <= 0) return kPlain;
  if (mask & (2 | 8)) return kAlt;
  if (mask & 4) return kCtrl;
  if (mask & 1) return kShift;
  return kPlain;
}

Modifier stronger(Modifier a, Modifier b) { return a > b ? a : b; }

DecodeResult ready(Key k) { return {DecodeStatus::KeyReady, k}; }
DecodeResult nothing() { return {DecodeStatus::Nothing, {}}; }

// The key of `ESC [ n ~` style sequences (xterm, VTE, tmux, screen, the Linux
// console, urxvt, PuTTY).
bool tildeKey(int n, ScanSet& out, Modifier& m) {
  switch (n) {
    case 1: case 7: out = kHome; return true;   // 1: tmux, screen, Linux, PuTTY; 7: urxvt
    case 2: out = kIns; return true;
    case 3: out = kDel; return true;
    case 4: case 8: out = kEnd; return true;    // 4: tmux, screen, Linux, PuTTY; 8: urxvt
    case 5: out = kPgUp; return true;
    case 6: out = kPgDn; return true;
    case 11: case 12: case 13: case 14: case 15: out = functionKey(n - 10); return true;  // urxvt, PuTTY F1-F5
    case 17: case 18: case 19: case 20: case 21: out = functionKey(n - 11); return true;
    case 23: case 24: out = functionKey(n - 12); return true;
    // urxvt, the Linux console and PuTTY send these for Shift-F3 to Shift-F10.
    case 25: case 26: out = functionKey(n - 22); m = stronger(m, kShift); return true;
    case 28: case 29: out = functionKey(n - 23); m = stronger(m, kShift); return true;
    case 31: case 32: case 33: case 34: out = functionKey(n - 24); m = stronger(m, kShift); return true;
    default: return false;
  }
}

// The key of a final letter of `ESC [ ... X` or `ESC O X`.
bool letterKey(char f, ScanSet& out) {
  switch (f) {
    case 'A': out = kUp; return true;
    case 'B': out = kDown; return true;
    case 'C': out = kRight; return true;
    case 'D': out = kLeft; return true;
    case 'H': out = kHome; return true;
    case 'F': out = kEnd; return true;
    case 'P': out = functionKey(1); return true;
    case 'Q': out = functionKey(2); return true;
    case 'R': out = functionKey(3); return true;
    case 'S': out = functionKey(4); return true;
    default: return false;
  }
}

std::vector<int> parameters(const std::string& body) {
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

// A complete CSI sequence: `seq` is everything after ESC [, final byte last.
// `alt` is set when an extra ESC came first (urxvt and PuTTY send Alt so).
DecodeResult csiKey(const std::string& seq, bool alt) {
  char final = seq.back();
  std::string body = seq.substr(0, seq.size() - 1);
  Modifier m = alt ? kAlt : kPlain;
  ScanSet set{};

  // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
  if (body == "[" && final >= 'A' && final <= 'E') return ready(pick(functionKey(final - 'A' + 1), m));
  if (body.empty() && final == 'Z') return ready(pick({15, 15, 15, 15}, kPlain));  // Shift-Tab
  // urxvt's Shift-arrows.
  if (body.empty() && final >= 'a' && final <= 'd') {
    const ScanSet* arrows[] = {&kUp, &kDown, &kRight, &kLeft};
    return ready(pick(*arrows[final - 'a'], stronger(m, kShift)));
  }
  if (!body.empty() && body[0] == '?') return nothing();  // replies, never keys

  auto ps = parameters(body);
  if (ps.empty()) return nothing();
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    // urxvt marks modifiers in the final byte: $ Shift, ^ Ctrl, @ both.
    if (final == '$') m = stronger(m, kShift);
    if (final == '^' || final == '@') m = stronger(m, kCtrl);
    if (ps.size() >= 2) m = stronger(m, fromParameter(ps[1]));
    if (ps.size() > 2 || !tildeKey(ps[0], set, m)) return nothing();
    return ready(pick(set, m));
  }
  if (letterKey(final, set)) {
    if (ps.size() == 2 && ps[0] == 1) m = stronger(m, fromParameter(ps[1]));
    else if (ps.size() != 1 || ps[0] != 1) return nothing();  // a cursor report, not a key
    return ready(pick(set, m));
  }
  return nothing();
}

// `ESC O X`: xterm's application cursor keys and F1-F4, urxvt's Ctrl-arrows.
DecodeResult ss3Key(char final, bool alt) {
  Modifier m = alt ? kAlt : kPlain;
  ScanSet set{};
  if (letterKey(final, set)) return ready(pick(set, m));
  const ScanSet* arrows[] = {&kUp, &kDown, &kRight, &kLeft};
  if (final >= 'a' && final <= 'd') return ready(pick(*arrows[final - 'a'], stronger(m, kCtrl)));
  if (final == 'M') return ready(characterKey(13));  // keypad Enter in application mode
  return nothing();
}

// The key of a plain byte outside any sequence.
Key byteKey(uint8_t b) {
  if (b == 0) return scanKey(3);                // Ctrl-2, Ctrl-@, Ctrl-Space
  if (b == 0x7F || b == 0x08) return characterKey(8);  // Backspace is 7F or 08 by terminal
  return characterKey(b);
}

}  // namespace

uint8_t altScanFor(uint8_t c) {
  static const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const uint8_t firsts[] = {16, 30, 44};
  uint8_t lower = (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c;
  if (c >= 1 && c <= 26) lower = static_cast<uint8_t>('a' + c - 1);  // Alt-Ctrl-letter: Alt wins
  for (int r = 0; r < 3; ++r) {
    const char* hit = std::strchr(rows[r], lower);
    if (lower != 0 && hit) return static_cast<uint8_t>(firsts[r] + (hit - rows[r]));
  }
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(120 + (c - '1'));
  switch (c) {
    case '0': return 129;
    case '-': case '_': return 130;
    case '=': case '+': return 131;
    case '[': case '{': return 26;
    case ']': case '}': return 27;
    case ';': case ':': return 39;
    case '\'': case '"': return 40;
    case '`': case '~': return 41;
    case '\\': case '|': return 43;
    case ',': case '<': return 51;
    case '.': case '>': return 52;
    case '/': case '?': return 53;
    case 0x1B: return 1;      // Alt-Esc
    case 0x7F: case 0x08: return 14;  // Alt-Backspace
    case 0x0D: return 28;     // Alt-Enter
    case 0x09: return 165;    // Alt-Tab
    default: return kUnknownScan;
  }
}

DecodeResult feedByte(KeyDecoder& d, uint8_t b) {
  if (d.utf8Left > 0) {
    if ((b & 0xC0) == 0x80) {
      d.codePoint = (d.codePoint << 6) | (b & 0x3F);
      if (--d.utf8Left > 0) return {};
      int code = codeForCharacter(d.codePoint);
      d.pending.clear();
      return ready(code < 0 ? Key{KeyKind::Refused, 0} : characterKey(static_cast<uint8_t>(code)));
    }
    // A broken character: refuse it and take this byte afresh.
    d.utf8Left = 0;
    d.pending.clear();
    DecodeResult next = feedByte(d, b);
    if (next.status == DecodeStatus::KeyReady) return next;  // the refused one is lost; rare
    return {DecodeStatus::KeyReady, {KeyKind::Refused, 0}};
  }

  if (d.pending.empty()) {
    if (b == 0x1B) {
      d.pending.push_back(static_cast<char>(b));
      return {};
    }
    if (b >= 0x80 && d.utf8) {
      if (b >= 0xC2 && b <= 0xF4) {
        d.utf8Left = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        d.codePoint = b & (0x3F >> d.utf8Left);
        d.pending.push_back(static_cast<char>(b));
        return {};
      }
      return {DecodeStatus::KeyReady, {KeyKind::Refused, 0}};
    }
    return ready(byteKey(b));
  }

  d.pending.push_back(static_cast<char>(b));
  const std::string& p = d.pending;
  // urxvt and PuTTY send Alt with a cursor or function key as ESC before it.
  bool alt = p.size() >= 2 && p[1] == 0x1B;
  size_t intro = alt ? 2 : 1;  // index of '[' or 'O'
  if (p.size() == 2 && alt) return {};  // ESC ESC: an Alt-prefixed key may follow
  if (p.size() == intro + 1) {
    if (b == '[' || b == 'O') return {};
    d.pending.clear();
    return ready(scanKey(altScanFor(b)));  // Alt with a key: ESC before it
  }
  std::string rest = p.substr(intro + 1);
  if (p[intro] == 'O') {
    d.pending.clear();
    return ss3Key(static_cast<char>(b), alt);
  }
  // CSI: parameter and intermediate bytes, then a final byte 40-7E. The Linux
  // console's F1-F5 put a '[' first; urxvt ends Shift-keys with '$'.
  if (rest == "[") return {};
  bool linuxF = rest.size() == 2 && rest[0] == '[';
  if (linuxF || (b >= 0x40 && b <= 0x7E) || b == '$') {
    d.pending.clear();
    return csiKey(rest, alt);
  }
  if (b < 0x20 || b > 0x3F || p.size() > kMaxSequence) {
    d.pending.clear();
    return nothing();
  }
  return {};
}

DecodeResult decoderTimeout(KeyDecoder& d) {
  if (d.utf8Left > 0) {
    d.utf8Left = 0;
    d.pending.clear();
    return {DecodeStatus::KeyReady, {KeyKind::Refused, 0}};
  }
  std::string p = d.pending;
  d.pending.clear();
  if (p.empty()) return nothing();
  if (p == "\x1b") return ready(characterKey(27));
  if (p == "\x1b\x1b") return ready(scanKey(1));  // Alt-Esc
  if (p.size() == 2) return ready(scanKey(altScanFor(static_cast<uint8_t>(p[1]))));  // Alt-[ or Alt-O
  return nothing();
}
