#include "platform/key_decoder.h"

#include "platform/glyphs.h"
#include "platform/pc_keys.h"
#include "platform/trace.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace {

// Sequences longer than this are no key any terminal sends: they are swallowed
// whole without being kept.
constexpr size_t kMaxSequence = 32;
// A terminal string kept while it may still have been typed (Alt-] and what
// followed it); a longer one came from the terminal.
constexpr size_t kMaxString = 64;
// Bytes held for the late UTF-8 answer beyond this are no typing that waits
// for it (a large paste): then they all go in the light there is.
constexpr size_t kMaxHeld = 64 * 1024;

enum Modifier { kPlain, kShift, kCtrl, kAlt };

// The PC keys of one key under each modifier (Alt wins, then Ctrl, then
// Shift, as the PC keyboard resolves several held at once).
struct KeySet {
  Key plain, shift, ctrl, alt;
};

constexpr KeySet scans(uint8_t plain, uint8_t shift, uint8_t ctrl, uint8_t alt) {
  return {scanKey(plain), scanKey(shift), scanKey(ctrl), scanKey(alt)};
}

constexpr KeySet kUp = scans(scan::kUp, scan::kUp, scan::kCtrlUp, scan::kAltUp);
constexpr KeySet kDown = scans(scan::kDown, scan::kDown, scan::kCtrlDown, scan::kAltDown);
constexpr KeySet kRight = scans(scan::kRight, scan::kRight, scan::kCtrlRight, scan::kAltRight);
constexpr KeySet kLeft = scans(scan::kLeft, scan::kLeft, scan::kCtrlLeft, scan::kAltLeft);
constexpr KeySet kHome = scans(scan::kHome, scan::kHome, scan::kCtrlHome, scan::kAltHome);
constexpr KeySet kEnd = scans(scan::kEnd, scan::kEnd, scan::kCtrlEnd, scan::kAltEnd);
constexpr KeySet kPgUp = scans(scan::kPgUp, scan::kPgUp, scan::kCtrlPgUp, scan::kAltPgUp);
constexpr KeySet kPgDn = scans(scan::kPgDn, scan::kPgDn, scan::kCtrlPgDn, scan::kAltPgDn);
constexpr KeySet kIns = scans(scan::kIns, scan::kIns, scan::kCtrlIns, scan::kAltIns);
constexpr KeySet kDel = scans(scan::kDel, scan::kDel, scan::kCtrlDel, scan::kAltDel);
constexpr KeySet kShiftTab = scans(scan::kShiftTab, scan::kShiftTab, scan::kShiftTab, scan::kShiftTab);
constexpr KeySet typed(uint8_t c) { return {characterKey(c), characterKey(c), characterKey(c), characterKey(c)}; }
constexpr KeySet kKeypadEnter = typed(control::kEnter);

constexpr KeySet fn(int n) { return scans(scan::f(n), scan::shiftF(n), scan::ctrlF(n), scan::altF(n)); }

struct SequenceKey {
  const char* after;  // the bytes after ESC; a CSI's modifier parameter left out
  KeySet key;
  Modifier implied = kPlain;  // a modifier that the sequence itself stands for
};

// st with keypad-transmit off (its default) sends screen-editing sequences for
// its editing keys: matched as sent, before the modifier forms are taken off
// (ESC [ P is Delete here, ESC [ 1 ; 2 P Shift-F1).
constexpr SequenceKey kStSequences[] = {
    {"[4h", kIns}, {"[4l", kIns, kShift}, {"[L", kIns, kCtrl},
    {"[P", kDel}, {"[2K", kDel, kShift}, {"[M", kDel, kCtrl},
    {"[2J", kHome, kShift}, {"[K", kEnd, kShift}, {"[J", kEnd, kCtrl},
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
    // xterm in application cursor mode (PuTTY's Ctrl-arrows in normal mode: see
    // the decoder's normalCursorKeys)
    {"OA", kUp}, {"OB", kDown}, {"OC", kRight}, {"OD", kLeft}, {"OH", kHome}, {"OF", kEnd},
    // the keypad in application keypad mode (left on by another program):
    // its keys type what they show
    {"OM", kKeypadEnter}, {"Op", typed('0')}, {"Oq", typed('1')}, {"Or", typed('2')}, {"Os", typed('3')},
    {"Ot", typed('4')}, {"Ou", typed('5')}, {"Ov", typed('6')}, {"Ow", typed('7')}, {"Ox", typed('8')},
    {"Oy", typed('9')}, {"On", typed('.')}, {"Ol", typed(',')}, {"Ok", typed('+')}, {"Om", typed('-')},
    {"Oj", typed('*')}, {"Oo", typed('/')}, {"OX", typed('=')},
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

// One call of the decoding loop: the decoder, the time the bytes came, and
// where the keys go.
struct DecodeCall {
  KeyDecoder& d;
  long long now;
  std::vector<Key>& keys;
};

std::optional<Key> lookUpIn(std::span<const SequenceKey> table, std::string_view after, Modifier m) {
  for (const SequenceKey& s : table)
    if (after == s.after) return pick(s.key, stronger(m, s.implied));
  return std::nullopt;
}

std::optional<Key> lookUp(std::string_view after, Modifier m) { return lookUpIn(kSequences, after, m); }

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
std::optional<Key> csiKey(std::string_view csi, Modifier m) {
  if (auto st = lookUpIn(kStSequences, std::string("[") += csi, m)) return st;
  char final = csi.back();
  auto ps = parameters(csi.substr(0, csi.size() - 1));
  if (ps.empty() || ps.size() > 2) return std::nullopt;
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
  if (ps[0] != 1) return std::nullopt;
  return lookUp(std::string("[") + final, m);
}

// The key of a plain byte outside any sequence.
Key byteKey(uint8_t b) {
  if (b == 0) return scanKey(scan::kCtrl2);  // Ctrl-2, Ctrl-@, Ctrl-Space
  // Backspace is 7F or 08 by terminal.
  if (b == control::kDelete || b == control::kBackspace) return characterKey(control::kBackspace);
  return characterKey(b);
}

// A key as it goes out. Inside a paste only text counts: characters, Tab,
// and CR, LF or CR LF as one line end; every other key (Esc, Ctrl-C,
// Backspace, a cursor key) is dropped, so that pasted bytes never edit.
// What comes in the burst of its end marker is pasted too: a paste that
// holds the marker as text ends no message with what follows it.
void emit(DecodeCall& call, Key k) {
  KeyDecoder& d = call.d;
  if (!decoderPasting(d)) {
    call.keys.push_back(k);
    return;
  }
  bool afterCr = d.pasteAfterCr;
  d.pasteAfterCr = k == characterKey(control::kEnter);
  if (k == characterKey(control::kCtrlJ)) {  // LF
    if (afterCr) return;
    k = characterKey(control::kEnter);
  }
  bool text = k.kind == KeyKind::Refused || (k.kind == KeyKind::Character && (k.code >= 32 || k.code == control::kTab || k.code == control::kEnter));
  if (!text || k.code == control::kDelete) return;
  k.paste = d.pasteNumber;
  call.keys.push_back(k);
}

void emit(DecodeCall& call, std::optional<Key> k) {
  if (k) emit(call, *k);
}

void clear(KeyDecoder& d) {
  d.stage = DecoderStage::Idle;
  d.alt = false;
  d.pending.clear();
  d.length = 0;
  d.left = 0;
  d.escapeAlone = false;
}

void begin(DecodeCall& call, DecoderStage stage) {
  call.d.stage = stage;
  call.d.sequenceStart = call.now;
}

Key refusedKey() { return {KeyKind::Refused, 0}; }

// Alt with a character that has no PC scan code (ESC before a non-ASCII one).
Key altWithoutScan() { return scanKey(kUnknownScan); }

void feedOne(DecodeCall& call, uint8_t b);
bool mayBeAwaitedReport(const KeyDecoder& d);

// A string that was none: ESC ] or ESC P was Alt-] or Alt-P, and what came
// after it was typed.
void stringWasTyped(DecodeCall& call) {
  KeyDecoder& d = call.d;
  std::string typed = d.pending.substr(1);
  uint8_t introducer = static_cast<uint8_t>(d.pending[0]);
  clear(d);
  emit(call, scanKey(altScanFor(introducer)));
  for (unsigned char c : typed) feedOne(call, c);
}

// Ends the sequence as what it was so far, as the end of its wait does.
void endSequence(DecodeCall& call) {
  KeyDecoder& d = call.d;
  switch (d.stage) {
    case DecoderStage::Idle: return;
    case DecoderStage::Escape:
      clear(d);
      emit(call, characterKey(control::kEsc));
      return;
    case DecoderStage::EscapeEscape:
      // Two presses of Esc, each its own key.
      clear(d);
      emit(call, characterKey(control::kEsc));
      emit(call, characterKey(control::kEsc));
      return;
    case DecoderStage::Control: {
      // The introducer alone is Alt with it: Alt-[, Alt-O.
      bool alone = d.length == 1;
      uint8_t c = static_cast<uint8_t>(d.pending[0]);
      clear(d);
      if (alone) emit(call, scanKey(altScanFor(c)));
      return;
    }
    case DecoderStage::String:
    case DecoderStage::StringEscape:
      // Kept whole, it was typed; longer, it was a terminal's and is dropped.
      if (d.length == d.pending.size()) return stringWasTyped(call);
      clear(d);
      return;
    case DecoderStage::MouseReport: {
      // Not three bytes at once after ESC [ M: st's Ctrl-Delete, and the
      // bytes taken for a report were typed after it.
      bool alt = d.alt;
      std::string typed = d.pending.substr(2);
      clear(d);
      emit(call, pick(kDel, alt ? kAlt : kCtrl));
      for (unsigned char c : typed) feedOne(call, c);
      return;
    }
    case DecoderStage::Character: {
      bool alt = d.alt;
      clear(d);
      emit(call, alt ? altWithoutScan() : refusedKey());
      return;
    }
    case DecoderStage::LinuxFunction: clear(d); return;
  }
}

// A byte that cannot continue the sequence: the sequence ends as the wait's
// end would end it, and the byte is taken afresh.
void abandon(DecodeCall& call, uint8_t b) {
  endSequence(call);
  feedOne(call, b);
}

void startCharacter(DecodeCall& call, uint8_t lead, bool alt) {
  KeyDecoder& d = call.d;
  if (!beginUtf8(d.character, lead)) {
    clear(d);
    return emit(call, alt ? altWithoutScan() : refusedKey());
  }
  if (!alt) begin(call, DecoderStage::Character);
  d.stage = DecoderStage::Character;
  d.alt = alt;
}

void continueCharacter(DecodeCall& call, uint8_t b) {
  KeyDecoder& d = call.d;
  if (!continueUtf8(d.character, b)) return abandon(call, b);
  if (d.character.left > 0) return;
  bool alt = d.alt;
  clear(d);
  if (alt) return emit(call, altWithoutScan());
  int code = typedCode(d.character);
  emit(call, code >= 0 ? characterKey(static_cast<uint8_t>(code)) : refusedKey());
}

void startKey(DecodeCall& call, uint8_t b) {
  if (b == control::kEsc) return begin(call, DecoderStage::Escape);
  if (b >= 0x80 && call.d.utf8) return startCharacter(call, b, false);
  emit(call, byteKey(b));
}

void afterEscape(DecodeCall& call, uint8_t b) {
  KeyDecoder& d = call.d;
  bool pasted = decoderPasting(d);
  if (b == control::kEsc && !d.alt && !pasted) {
    // urxvt and PuTTY send Alt with a key as ESC before its sequence, all at
    // once, and a link may split it after the first ESC: within the lone
    // Esc's wait, a sequence that follows the second ESC at once is Alt's.
    // A second press of Esc has nothing at once after it: two keys.
    d.stage = DecoderStage::EscapeEscape;
    d.escapeAlone = false;
    d.sequenceStart = call.now;
    return;
  }
  bool reportGoesOn = (b == '[' || b == 'P') && mayBeAwaitedReport(d);
  if ((d.escapeAlone && !reportGoesOn) || (pasted && b != '[' && b != 'O')) {
    // A gap came after the ESC: it was the Esc key, and this byte begins
    // afresh. A pasted ESC before anything but a sequence is dropped alone.
    clear(d);
    emit(call, characterKey(control::kEsc));
    return startKey(call, b);
  }
  if (b == '[' || b == 'O' || (!d.alt && (b == ']' || b == 'P'))) {
    d.stage = b == '[' || b == 'O' ? DecoderStage::Control : DecoderStage::String;
    d.pending.push_back(static_cast<char>(b));
    d.length = 1;
    return;
  }
  if (b >= 0x80 && d.utf8) return startCharacter(call, b, true);
  clear(d);
  emit(call, scanKey(altScanFor(b)));  // Alt with a key: ESC before it
}

// Still ESC ESC: no gap came after the second ESC.
void afterEscapeEscape(DecodeCall& call, uint8_t b) {
  KeyDecoder& d = call.d;
  if (b == '[' || b == 'O') {
    d.stage = DecoderStage::Escape;
    d.alt = true;
    return afterEscape(call, b);
  }
  // No sequence: the first ESC was the Esc key, the second begins afresh.
  long long secondEscape = d.sequenceStart;
  clear(d);
  emit(call, characterKey(control::kEsc));
  d.stage = DecoderStage::Escape;
  d.sequenceStart = secondEscape;
  feedOne(call, b);
}

bool allDigits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }
bool isParameterByte(char c) { return c >= 0x20 && c <= 0x3F; }

// urxvt ends Shift-keys with '$' after one number; elsewhere '$' is an
// intermediate (a mode report ESC [ ? 1 ; 2 $ y). `before`: the sequence
// before `last`.
bool endsUrxvtShift(std::string_view before, char last) {
  return last == '$' && before[0] == '[' && allDigits(before.substr(1));
}

// The Alt a key's sequence came with (ESC before it).
Modifier typedModifier(const KeyDecoder& d) { return d.alt ? kAlt : kPlain; }

// No terminal puts Alt before an answer: an ESC before it was Esc.
void escBeforeAnswer(DecodeCall& call) {
  if (call.d.alt) emit(call, characterKey(control::kEsc));
}

// What a recogniser makes of the control sequence so far.
enum class Match : uint8_t {
  Complete,  // the whole sequence is one of its, now taken
  Partial,   // it may become one of its: the next bytes tell
  No,        // it is none of its
};

// Each recogniser below looks at the control sequence so far, `seq` (the
// bytes after ESC, its introducer [ or O first, kept whole), and takes it
// when it is complete: its key goes out, its answer is noted. Then the
// sequence has ended, unless the recogniser handed it on to a stage of its
// own.

// ESC [ [: one letter follows (the Linux console's F1-F5).
Match linuxFunctionKey(DecodeCall& call, std::string_view seq) {
  if (seq != "[[") return Match::No;
  call.d.stage = DecoderStage::LinuxFunction;
  return Match::Complete;
}

// ESC [ M, not after Alt: three raw bytes of an X10 mouse report follow,
// button, column and row, any byte each.
Match mouseReport(DecodeCall& call, std::string_view seq) {
  if (seq != "[M" || call.d.alt) return Match::No;
  call.d.stage = DecoderStage::MouseReport;
  call.d.left = 3;
  return Match::Complete;
}

// ESC [ 200 ~ and ESC [ 201 ~, around a bracketed paste.
Match pasteMarker(DecodeCall& call, std::string_view seq) {
  constexpr std::string_view kPasteStart = "[200~", kPasteEnd = "[201~";
  bool start = seq == kPasteStart;
  if (!start && seq != kPasteEnd) {
    bool begun = seq.size() < kPasteStart.size() && (kPasteStart.starts_with(seq) || kPasteEnd.starts_with(seq));
    return begun ? Match::Partial : Match::No;
  }
  KeyDecoder& d = call.d;
  if (start && !d.inPaste && ++d.pasteNumber == 0) d.pasteNumber = 1;
  // The burst that brings the end marker is the paste's still.
  if (!start && d.inPaste) d.pasteTail = true;
  if (start) d.pasteTail = false;
  d.inPaste = start;
  d.pasteAfterCr = false;
  return Match::Complete;
}

// ESC [ row ; column R, both numbers written out as every terminal writes
// them, while a cursor report is awaited: the answer, not Ctrl-F3 or
// Shift-F3 (ESC [ 1 ; 5 R is both). One that came after its wait was over
// is no key either, and comes before the answers to later queries, as
// terminals answer in order.
Match cursorReport(DecodeCall& call, std::string_view seq) {
  KeyDecoder& d = call.d;
  if (seq[0] != '[' || (d.awaitedReports == 0 && d.lateReports == 0)) return Match::No;
  std::string_view body = seq.substr(1);
  bool whole = body.back() == 'R';
  if (whole) body.remove_suffix(1);
  size_t semicolon = body.find(';');
  std::string_view row = body.substr(0, semicolon);
  std::string_view column = semicolon == std::string_view::npos ? std::string_view() : body.substr(semicolon + 1);
  auto digitsSoFar = [](std::string_view s) { return s.empty() || allDigits(s); };
  if (!whole) return digitsSoFar(row) && digitsSoFar(column) ? Match::Partial : Match::No;
  if (!allDigits(row) || !allDigits(column)) return Match::No;
  std::vector<int> ps = parameters(body);
  escBeforeAnswer(call);
  if (d.lateReports > 0) {
    --d.lateReports;
    if (d.utf8Undecided && --d.probeReportsAhead == 0) {
      // One column on from the probe's place: a UTF-8 terminal.
      d.utf8Undecided = false;
      d.utf8 = ps[0] == d.probeRow && ps[1] - d.probeColumn == 1;
    }
  } else {
    --d.awaitedReports;
    d.answers.push_back({.kind = TerminalAnswer::Kind::Position, .row = ps[0], .column = ps[1]});
  }
  return Match::Complete;
}

// ESC [ ? 1 ; Ps $ y and ESC [ ? 1036 ; Ps $ y: the modes asked at the
// start, the cursor keys' and Alt's.
Match modeReport(DecodeCall& call, std::string_view seq) {
  bool begun = false;
  for (auto [prefix, kind] : {std::pair{std::string_view("[?1;"), TerminalAnswer::Kind::CursorKeys},
                              std::pair{std::string_view("[?1036;"), TerminalAnswer::Kind::AltEscape}}) {
    if (seq.size() <= prefix.size()) {
      begun = begun || prefix.starts_with(seq);
      continue;
    }
    if (!seq.starts_with(prefix)) continue;
    std::string_view rest = seq.substr(prefix.size());
    if (rest.size() > 2 && rest.ends_with("$y")) {
      std::vector<int> ps = parameters(rest.substr(0, rest.size() - 2));
      escBeforeAnswer(call);
      if (ps.size() == 1) call.d.answers.push_back({.kind = kind, .mode = ps[0]});
      return Match::Complete;
    }
    begun = begun || isParameterByte(seq.back());
  }
  return begun ? Match::Partial : Match::No;
}

// ESC [ > Pp ; Pv ; Pc c: the terminal's identity, asked at the start; no
// key has this form.
Match identityReport(DecodeCall& call, std::string_view seq) {
  if (!seq.starts_with("[>")) return Match::No;
  if (seq.back() != 'c') return isParameterByte(seq.back()) ? Match::Partial : Match::No;
  std::vector<int> ps = parameters(seq.substr(2, seq.size() - 3));
  escBeforeAnswer(call);
  call.d.answers.push_back(
      {.kind = TerminalAnswer::Kind::Identity, .type = ps.empty() ? 0 : ps[0], .version = ps.size() > 1 ? ps[1] : 0});
  return Match::Complete;
}

// ESC O and a final byte: F1-F4, the cursor keys in application mode, the
// keypad in application keypad mode.
Match ss3Key(DecodeCall& call, std::string_view seq) {
  if (seq[0] != 'O' || !isFinalByte(seq.back())) return Match::No;
  Modifier m = typedModifier(call.d);
  // PuTTY sends its Ctrl-arrows as ESC O A to D while the cursor keys are in
  // normal mode, in which xterm never sends these.
  bool arrow = seq.size() == 2 && seq[1] >= 'A' && seq[1] <= 'D';
  if (arrow && call.d.normalCursorKeys) m = stronger(m, kCtrl);
  std::optional<Key> key = lookUp(seq, m);
  if (!key) return Match::No;
  emit(call, *key);
  return Match::Complete;
}

// ESC [, a key's numbers and its final byte, in the forms the terminals
// send (see kSequences and kStSequences).
Match csiKeyOf(DecodeCall& call, std::string_view seq) {
  if (seq[0] != '[') return Match::No;
  std::string_view body = seq.substr(1);
  bool urxvtShift = endsUrxvtShift(seq.substr(0, seq.size() - 1), seq.back());
  if (!urxvtShift && !isFinalByte(body.back()))
    return body.find_first_not_of("0123456789;") == std::string_view::npos ? Match::Partial : Match::No;
  std::optional<Key> key = csiKey(body, typedModifier(call.d));
  // urxvt's Shift form ends the sequence, a key or not.
  if (!key && !urxvtShift) return Match::No;
  emit(call, key);
  return Match::Complete;
}

// Any control sequence: parameter and intermediate bytes 20-3F until a
// final byte 40-7E. One that no recogniser knows is no key: dropped whole.
Match anyControlSequence(char last) {
  if (isParameterByte(last)) return Match::Partial;
  return isFinalByte(last) ? Match::Complete : Match::No;
}

// The recognisers in turn, as a terminal key reader tries them: the first
// that answers other than No decides.
Match recognise(DecodeCall& call, std::string_view seq) {
  if (Match m = linuxFunctionKey(call, seq); m != Match::No) return m;
  if (Match m = mouseReport(call, seq); m != Match::No) return m;
  if (Match m = pasteMarker(call, seq); m != Match::No) return m;
  if (Match m = cursorReport(call, seq); m != Match::No) return m;
  if (Match m = modeReport(call, seq); m != Match::No) return m;
  if (Match m = identityReport(call, seq); m != Match::No) return m;
  if (Match m = ss3Key(call, seq); m != Match::No) return m;
  if (Match m = csiKeyOf(call, seq); m != Match::No) return m;
  return anyControlSequence(seq.back());
}

// ESC [ or ESC O and the bytes after it: CSI, or SS3, whose keys have no
// parameters.
void continueControl(DecodeCall& call, uint8_t b) {
  KeyDecoder& d = call.d;
  bool kept = ++d.length <= kMaxSequence;
  if (kept) d.pending.push_back(static_cast<char>(b));
  // A sequence too long for any key or answer is only followed to its end
  // (where urxvt's '$' ends it too).
  char last = static_cast<char>(b);
  Match m = kept                              ? recognise(call, d.pending)
            : endsUrxvtShift(d.pending, last) ? Match::Complete
                                              : anyControlSequence(last);
  if (m == Match::Partial) return;
  if (m == Match::Complete) {
    if (d.stage == DecoderStage::Control) clear(d);
    return;
  }
  // The byte continues no sequence: it was typed after this one.
  --d.length;
  if (kept) d.pending.pop_back();
  abandon(call, b);
}

void continueMouseReport(DecodeCall& call, uint8_t b) {
  KeyDecoder& d = call.d;
  // A report's bytes are never control codes and come in one write.
  if (b < 0x20) return abandon(call, b);
  d.pending.push_back(static_cast<char>(b));  // typed, should the report end short
  if (--d.left == 0) clear(d);
}

// A cursor colour report's colour, when it is in the form terminals answer
// with (rgb: and hexadecimal digits), else "".
std::string reportedColour(std::string_view p) {
  if (p.rfind("]12;rgb:", 0) != 0) return "";
  std::string_view colour = p.substr(4);
  bool plain = colour.size() > 4 && colour.substr(4).find_first_not_of("0123456789abcdefABCDEF/") == std::string_view::npos;
  return plain ? std::string(colour) : "";
}

// A terminal's string ends: a cursor shape report (ESC P 1 $ r Ps SP q, or
// ESC P 0 $ r for none valid) or a cursor colour report is an answer; any
// other string is dropped.
void endString(DecodeCall& call) {
  KeyDecoder& d = call.d;
  const std::string& p = d.pending;
  if (std::string colour = d.length == p.size() ? reportedColour(p) : ""; !colour.empty())
    d.answers.push_back({.kind = TerminalAnswer::Kind::CursorColour, .colour = colour});
  if (d.length == p.size() && p.size() >= 4 && p[0] == 'P' && (p[1] == '0' || p[1] == '1') && p.compare(2, 2, "$r") == 0) {
    std::string_view rest = std::string_view(p).substr(4);
    int shape = -1;
    if (p[1] == '1' && rest.size() == 3 && rest[0] >= '0' && rest[0] <= '6' && rest.substr(1) == " q") shape = rest[0] - '0';
    d.answers.push_back({.kind = TerminalAnswer::Kind::Shape, .shape = shape});
  }
  clear(d);
}

void continueString(DecodeCall& call, uint8_t b) {
  KeyDecoder& d = call.d;
  // Only without UTF-8 is 9Ch the one-byte string terminator: in UTF-8 text it
  // is a continuation byte.
  if (b == 0x07 || (b == 0x9C && !d.utf8)) return endString(call);
  if (b == control::kEsc) {
    d.stage = DecoderStage::StringEscape;
    return;
  }
  // No terminal puts a control key inside its string: it was typed.
  if (b < 0x20) return abandon(call, b);
  // A string longer than anyone types in its wait is a terminal's: dropped
  // whole, not kept.
  if (++d.length <= kMaxString) d.pending.push_back(static_cast<char>(b));
}

void continueStringEscape(DecodeCall& call, uint8_t b) {
  if (b == '\\') return endString(call);
  // A string cut short by a new sequence: that sequence starts at this ESC.
  long long escapeAt = call.now;
  endSequence(call);
  call.d.stage = DecoderStage::Escape;
  call.d.sequenceStart = escapeAt;
  feedOne(call, b);
}

void feedOne(DecodeCall& call, uint8_t b) {
  KeyDecoder& d = call.d;
  switch (d.stage) {
    case DecoderStage::Idle: return startKey(call, b);
    case DecoderStage::Escape: return afterEscape(call, b);
    case DecoderStage::EscapeEscape: return afterEscapeEscape(call, b);
    case DecoderStage::Control: return continueControl(call, b);
    case DecoderStage::LinuxFunction: {
      if (b < 0x40 || b > 0x7E) return abandon(call, b);
      Modifier m = d.alt ? kAlt : kPlain;
      clear(d);
      return emit(call, lookUp(std::string("[[") + static_cast<char>(b), m));
    }
    case DecoderStage::MouseReport: return continueMouseReport(call, b);
    case DecoderStage::String: return continueString(call, b);
    case DecoderStage::StringEscape: return continueStringEscape(call, b);
    case DecoderStage::Character: return continueCharacter(call, b);
  }
}

// The sequence so far may be the beginning of an answer while one is
// awaited (ESC; ESC [ and the parameters of a cursor, mode or device report;
// ESC P, a cursor shape report): a link may split an answer anywhere, and an
// answer is never typed text.
bool mayBeAwaitedReport(const KeyDecoder& d) {
  if (d.alt || (d.awaitedReports == 0 && d.lateReports == 0)) return false;
  if (d.awaitedReports == 0 && d.sequenceStart - d.reportAskedAt > kLateReportMs) return false;
  switch (d.stage) {
    case DecoderStage::Escape: return true;
    case DecoderStage::String:
    case DecoderStage::StringEscape: return d.pending[0] == 'P';
    case DecoderStage::Control:
      return d.pending[0] == '[' && d.length == d.pending.size() &&
             d.pending.find_first_not_of("0123456789;?>$", 1) == std::string::npos;
    default: return false;
  }
}

// When the unfinished sequence has waited long enough: at the first gap,
// but where gaps decide nothing (a paste, an awaited report) and where the
// lone Esc waits for Alt's rest.
long long stageDeadline(const KeyDecoder& d) {
  if (d.stage == DecoderStage::Idle) return -1;
  long long gap = d.lastRead + kAtOnceMs;
  bool pasting = decoderPasting(d);
  // A gap after ESC is noted: then only a report or Alt's rest joins it.
  if (d.stage == DecoderStage::Escape && !d.escapeAlone && !pasting) return gap;
  if (pasting || mayBeAwaitedReport(d)) return d.sequenceStart + kSequenceWaitMs;
  switch (d.stage) {
    case DecoderStage::Escape: return d.escapeAlone ? d.sequenceStart + d.loneEscMs : gap;
    case DecoderStage::String:
    case DecoderStage::StringEscape: return std::min(gap, d.sequenceStart + kStringWaitMs);
    default: return gap;
  }
}

// The next time decodeTimePassed has something to do, held bytes aside.
long long liveDeadline(const KeyDecoder& d) {
  long long due = stageDeadline(d);
  auto sooner = [&](long long t) {
    if (due < 0 || t < due) due = t;
  };
  if (d.inPaste) sooner(d.lastRead + kPasteGapMs);
  if (d.pasteTail) sooner(d.lastRead + kAtOnceMs);
  return due;
}

void timePassed(DecodeCall& call) {
  KeyDecoder& d = call.d;
  bool gap = call.now >= d.lastRead + kAtOnceMs;
  // The ESC stands alone now; it waits on only for the rest of an Alt-key.
  if (d.stage == DecoderStage::Escape && gap && !decoderPasting(d)) d.escapeAlone = true;
  long long due = stageDeadline(d);
  // A silent paste has been silent longer than any sequence waits.
  bool pasteSilent = d.inPaste && call.now >= d.lastRead + kPasteGapMs;
  bool tailOver = d.pasteTail && gap;
  // A sequence cut in a paste's burst is the paste's, and dropped as such.
  if ((due >= 0 && call.now >= due) || pasteSilent || tailOver) endSequence(call);
  if (pasteSilent || tailOver) {
    d.inPaste = false;  // a lost end marker: the keys after it are typed
    d.pasteTail = false;
    d.pasteAfterCr = false;
  }
}

void feedBytes(DecodeCall& call, std::string_view bytes) {
  for (unsigned char b : bytes) feedOne(call, b);
  if (!bytes.empty()) call.d.lastRead = call.now;
}

// The probe's report among the held bytes, as the decoder would find it: the
// probeReportsAhead-th cursor report (ESC [ digits ; digits R).
bool heldAnswer(const KeyDecoder& d, int& row, int& column) {
  std::string all;
  for (const HeldInput& h : d.held) all += h.bytes;  // gaps and keys have none
  int seen = 0;
  for (size_t at = 0; (at = all.find("\x1b[", at)) != std::string::npos; ++at) {
    size_t end = all.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || all[end] != 'R') continue;
    std::string_view body = std::string_view(all).substr(at + 2, end - at - 2);
    size_t semicolon = body.find(';');
    if (semicolon == std::string_view::npos || !allDigits(body.substr(0, semicolon)) || !allDigits(body.substr(semicolon + 1)))
      continue;
    if (++seen < d.probeReportsAhead) continue;
    std::vector<int> ps = parameters(body);
    row = ps[0];
    column = ps[1];
    return true;
  }
  return false;
}

// The held bytes go through the decoder as they came, in the light the
// answer gave (else the one there was); a gap seen before a byte came is
// seen again in time for it.
void releaseHeld(DecodeCall& call) {
  KeyDecoder& d = call.d;
  std::vector<HeldInput> held = std::move(d.held);
  d.held.clear();
  d.heldSize = 0;
  d.holding = false;
  d.holdOver = true;
  bool afterGap = false;
  for (const HeldInput& h : held) {
    DecodeCall at{d, h.at, call.keys};
    if (h.gap) {
      timePassed(at);
      afterGap = true;
      continue;
    }
    if (!h.keys.empty()) {
      call.keys.insert(call.keys.end(), h.keys.begin(), h.keys.end());
      continue;
    }
    if (afterGap) {
      DecodeCall before{d, h.at - 1, call.keys};
      timePassed(before);
    }
    afterGap = false;
    feedBytes(at, h.bytes);
  }
}

// Held bytes end their wait when the answer is among them.
void releaseOnAnswer(DecodeCall& call) {
  KeyDecoder& d = call.d;
  int row = 0, column = 0;
  if (!heldAnswer(d, row, column)) return;
  d.utf8 = row == d.probeRow && column - d.probeColumn == 1;
  releaseHeld(call);
}

}  // namespace

uint8_t altScanFor(uint8_t c) {
  // Control keys before Ctrl-letters: Ctrl-H, Ctrl-I and Ctrl-M are also
  // the bytes of Backspace, Tab and Enter.
  switch (c) {
    case control::kEsc: return scan::kAltEsc;
    case control::kDelete: case control::kBackspace: return scan::kAltBackspace;
    case control::kEnter: return scan::kAltEnter;
    case control::kTab: return scan::kAltTab;
    default: break;
  }
  if (c >= 1 && c <= 26) c = static_cast<uint8_t>('a' + c - 1);  // Alt-Ctrl-letter: Alt wins
  // The PC keyboard's main block row by row: a character's scan code is the
  // row's first plus its place (the digit row has Alt codes of its own).
  static constexpr struct {
    const char* keys;
    uint8_t firstScan;
  } kMainBlock[] = {
      {"1234567890-=", scan::kAlt1}, {"_+", scan::kAltMinus},
      {"qwertyuiop[]", scan::kAltQ},  {"QWERTYUIOP{}", scan::kAltQ},
      {"asdfghjkl;'`", scan::kAltA},  {"ASDFGHJKL:\"~", scan::kAltA},
      {"\\zxcvbnm,./", scan::kAltBackslash},  {"|ZXCVBNM<>?", scan::kAltBackslash},
  };
  for (const auto& row : kMainBlock)
    if (const char* hit = c ? std::strchr(row.keys, c) : nullptr)
      return static_cast<uint8_t>(row.firstScan + (hit - row.keys));
  return kUnknownScan;
}

void awaitLateUtf8Answer(KeyDecoder& d, int row, int column) {
  d.utf8Undecided = true;
  d.probeRow = row;
  d.probeColumn = column;
  d.probeReportsAhead = d.lateReports;
}

namespace {

void decodeBytesUntraced(KeyDecoder& d, std::string_view bytes, long long nowMs, std::vector<Key>& keys) {
  DecodeCall call{d, nowMs, keys};
  if (!d.holding && d.utf8Undecided && !d.holdOver && nowMs - d.reportAskedAt <= kLateReportMs) {
    // Bytes that the late answer reads one way or the other wait for it.
    size_t high = 0;
    while (high < bytes.size() && static_cast<unsigned char>(bytes[high]) < 0x80) ++high;
    if (high < bytes.size()) {
      feedBytes(call, bytes.substr(0, high));
      bytes.remove_prefix(high);
      d.holding = d.utf8Undecided;  // unless the answer came before them
      d.holdStart = nowMs;
    }
  }
  if (!d.holding) return feedBytes(call, bytes);
  d.held.push_back({nowMs, std::string(bytes), false, {}});
  d.heldSize += bytes.size();
  d.lastRead = nowMs;
  if (d.heldSize > kMaxHeld) return releaseHeld(call);
  releaseOnAnswer(call);
}

}  // namespace

void takeKeysTypedBefore(KeyDecoder& d, std::string_view bytes, std::vector<Key>& keysSince, long long nowMs) {
  if (bytes.empty()) return;
  if (tracing()) traceBytes("in typed before the start", bytes, nowMs);
  // Long typed: whatever they left unfinished has ended.
  long long typedAt = nowMs - 3 * kSequenceWaitMs;
  std::vector<HeldInput> typed = {{typedAt, std::string(bytes), false, {}},
                                  {typedAt + kSequenceWaitMs, "", true, {}},
                                  {typedAt + 2 * kSequenceWaitMs, "", true, {}}};
  bool high = std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (d.utf8Undecided && !d.holdOver && high && nowMs - d.reportAskedAt <= kLateReportMs) {
    if (!keysSince.empty()) typed.push_back({nowMs, "", false, std::move(keysSince)});
    keysSince.clear();
    if (!d.holding) {
      d.holding = true;
      d.holdStart = nowMs;
    }
    d.held.insert(d.held.begin(), typed.begin(), typed.end());
    d.heldSize += bytes.size();
    return;
  }
  KeyDecoder alone;
  alone.utf8 = d.utf8;
  alone.normalCursorKeys = d.normalCursorKeys;
  alone.holding = true;
  alone.held = std::move(typed);
  std::vector<Key> keys;
  DecodeCall call{alone, nowMs, keys};
  releaseHeld(call);
  if (tracing()) traceDecoded(keys, {}, nowMs);
  keysSince.insert(keysSince.begin(), keys.begin(), keys.end());
}

namespace {

void decodeTimePassedUntraced(KeyDecoder& d, long long nowMs, std::vector<Key>& keys) {
  DecodeCall call{d, nowMs, keys};
  if (d.holding) {
    if (nowMs < d.holdStart + kHoldForAnswerMs) {
      // Only that a gap came matters to the bytes held: noted once.
      if (!d.held.back().gap && nowMs >= d.lastRead + kAtOnceMs) d.held.push_back({nowMs, "", true, {}});
      return;
    }
    releaseHeld(call);
  }
  timePassed(call);
}

// What a decoding step gave, for the trace: the keys and answers it added.
void traceStep(const KeyDecoder& d, const std::vector<Key>& keys, size_t keysBefore, size_t answersBefore,
               long long nowMs) {
  std::span<const Key> added(keys);
  std::span<const TerminalAnswer> answered(d.answers);
  traceDecoded(added.subspan(std::min(keysBefore, keys.size())),
               answered.subspan(std::min(answersBefore, d.answers.size())), nowMs);
}

}  // namespace

void decodeBytes(KeyDecoder& d, std::string_view bytes, long long nowMs, std::vector<Key>& keys) {
  if (!tracing()) return decodeBytesUntraced(d, bytes, nowMs, keys);
  traceBytes("in", bytes, nowMs);
  size_t keysBefore = keys.size(), answersBefore = d.answers.size();
  decodeBytesUntraced(d, bytes, nowMs, keys);
  traceStep(d, keys, keysBefore, answersBefore, nowMs);
}

void decodeTimePassed(KeyDecoder& d, long long nowMs, std::vector<Key>& keys) {
  if (!tracing()) return decodeTimePassedUntraced(d, nowMs, keys);
  size_t keysBefore = keys.size(), answersBefore = d.answers.size();
  decodeTimePassedUntraced(d, nowMs, keys);
  traceStep(d, keys, keysBefore, answersBefore, nowMs);
}

long long decoderDeadline(const KeyDecoder& d) {
  if (!d.holding) return liveDeadline(d);
  long long giveUp = d.holdStart + kHoldForAnswerMs;
  if (d.held.back().gap) return giveUp;
  return std::min(giveUp, d.lastRead + kAtOnceMs);
}

void resetDecoder(KeyDecoder& d) {
  clear(d);
  d.inPaste = false;
  d.pasteTail = false;
  d.pasteAfterCr = false;
  d.held.clear();
  d.heldSize = 0;
  d.holding = false;
}
