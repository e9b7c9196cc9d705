#pragma once
// The PC's names: the scan codes of its keys that have no character, the
// classes of keys the line editor and the reply prompt tell apart, the
// control codes its keyboard types, and the colours of its text palette.
// Every layer names them from here.
#include <cstdint>

namespace scan {

constexpr uint8_t kAltEsc = 1;
constexpr uint8_t kCtrl2 = 3;  // Ctrl-2, Ctrl-@: NUL on the PC
constexpr uint8_t kAltBackspace = 14;
constexpr uint8_t kShiftTab = 15;
constexpr uint8_t kAltQ = 16;  // Alt-Q to Alt-P: 16-25, then Alt-[ and Alt-]
constexpr uint8_t kAltO = 24;
constexpr uint8_t kAltP = 25;
constexpr uint8_t kAltLeftBracket = 26;
constexpr uint8_t kAltRightBracket = 27;
constexpr uint8_t kAltEnter = 28;
constexpr uint8_t kAltA = 30;  // Alt-A to Alt-L: 30-38
constexpr uint8_t kAltL = 38;
constexpr uint8_t kAltBackslash = 43;  // then Alt-Z to Alt-M: 44-50, then Alt-comma, -period, -slash
constexpr uint8_t kAltZ = 44;
constexpr uint8_t kAltX = 45;
constexpr uint8_t kAltM = 50;
constexpr uint8_t kAltSlash = 53;
constexpr uint8_t kHome = 71;
constexpr uint8_t kUp = 72;
constexpr uint8_t kPgUp = 73;
constexpr uint8_t kLeft = 75;
constexpr uint8_t kRight = 77;
constexpr uint8_t kEnd = 79;
constexpr uint8_t kDown = 80;
constexpr uint8_t kPgDn = 81;
constexpr uint8_t kIns = 82;
constexpr uint8_t kDel = 83;
constexpr uint8_t kCtrlPrtSc = 114;
constexpr uint8_t kCtrlLeft = 115;
constexpr uint8_t kCtrlRight = 116;
constexpr uint8_t kCtrlEnd = 117;
constexpr uint8_t kCtrlPgDn = 118;
constexpr uint8_t kCtrlHome = 119;
constexpr uint8_t kAlt1 = 120;  // Alt-1 to Alt-0, Alt-minus, Alt-equals: 120-131
constexpr uint8_t kAlt0 = 129;
constexpr uint8_t kAltMinus = 130;
constexpr uint8_t kAltEquals = 131;
constexpr uint8_t kCtrlPgUp = 132;
constexpr uint8_t kCtrlUp = 141;
constexpr uint8_t kCtrlDown = 145;
constexpr uint8_t kCtrlIns = 146;
constexpr uint8_t kCtrlDel = 147;
constexpr uint8_t kAltHome = 151;
constexpr uint8_t kAltUp = 152;
constexpr uint8_t kAltPgUp = 153;
constexpr uint8_t kAltLeft = 155;
constexpr uint8_t kAltRight = 157;
constexpr uint8_t kAltEnd = 159;
constexpr uint8_t kAltDown = 160;
constexpr uint8_t kAltPgDn = 161;
constexpr uint8_t kAltIns = 162;
constexpr uint8_t kAltDel = 163;
constexpr uint8_t kAltTab = 165;

// Function key n (1 to 12), plain or with Shift, Ctrl or Alt: F1 to F10 are
// 59-68, then 25, 35 and 45 higher; F11 and F12 have codes of their own.
constexpr uint8_t f(int n) { return static_cast<uint8_t>(n <= 10 ? 58 + n : 133 + (n - 11)); }
constexpr uint8_t shiftF(int n) { return static_cast<uint8_t>(n <= 10 ? 83 + n : 135 + (n - 11)); }
constexpr uint8_t ctrlF(int n) { return static_cast<uint8_t>(n <= 10 ? 93 + n : 137 + (n - 11)); }
constexpr uint8_t altF(int n) { return static_cast<uint8_t>(n <= 10 ? 103 + n : 139 + (n - 11)); }

// The classes of keys.
constexpr bool isAltLetter(uint8_t s) {
  return (s >= kAltQ && s <= kAltP) || (s >= kAltA && s <= kAltL) || (s >= kAltZ && s <= kAltM);
}
constexpr bool isAltDigitMinusEquals(uint8_t s) { return s >= kAlt1 && s <= kAltEquals; }
constexpr bool isFunctionKey(uint8_t s) { return (s >= f(1) && s <= f(10)) || s == f(11) || s == f(12); }
// A function key with Shift, Ctrl or Alt.
constexpr bool isModifiedFunctionKey(uint8_t s) {
  return (s >= shiftF(1) && s <= altF(10)) || (s >= shiftF(11) && s <= altF(12));
}
// The cursor and editing keys, plain; and their Ctrl forms with codes of
// their own on the PC (Ctrl-Left, -Right, -End, -PgDn, -Home, -PgUp).
constexpr bool isEditingKey(uint8_t s) {
  return s == kHome || s == kUp || s == kPgUp || s == kLeft || s == kRight || s == kEnd || s == kDown ||
         s == kPgDn || s == kIns || s == kDel;
}
constexpr bool isCtrlEditingKey(uint8_t s) { return (s >= kCtrlLeft && s <= kCtrlHome) || s == kCtrlPgUp; }

}  // namespace scan

// Control codes, as the PC keyboard types them with Ctrl and a letter.
namespace control {
// Ctrl with a letter or one of @ [ \ ] ^ _ (Ctrl-6 is Ctrl-^, Ctrl-minus Ctrl-_).
constexpr uint8_t ctrl(char c) { return static_cast<uint8_t>(c & 0x1F); }
constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kCtrlJ = 10;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kCtrlZ = 26;  // also the mail files' end-of-file mark
constexpr uint8_t kEsc = 27;
constexpr uint8_t kDelete = 0x7F;  // what terminals send for Backspace

// The control codes the line editor types into the text as characters
// (Ctrl-A, Ctrl-D, Ctrl-O to Ctrl-Q, Ctrl-S, Ctrl-V to Ctrl-Y), shown as
// their code page 437 glyphs. Ctrl-Z is not among them: a message holding the
// end-of-file mark would hide its rest from the game.
constexpr bool isTypedControl(uint8_t c) {
  return c == 1 || c == 4 || c == 15 || c == 16 || c == 17 || c == 19 || c == 22 || c == 23 || c == 24 || c == 25;
}
}  // namespace control

// The PC's 16-colour text palette (the tool writes in black, green, light
// green, light magenta and bright white).
namespace colour {
constexpr int kBlack = 0;
constexpr int kBlue = 1;
constexpr int kGreen = 2;
constexpr int kCyan = 3;
constexpr int kRed = 4;
constexpr int kMagenta = 5;
constexpr int kBrown = 6;
constexpr int kLightGray = 7;
constexpr int kDarkGray = 8;
constexpr int kLightBlue = 9;
constexpr int kLightGreen = 10;
constexpr int kLightCyan = 11;
constexpr int kLightRed = 12;
constexpr int kLightMagenta = 13;
constexpr int kYellow = 14;
constexpr int kBrightWhite = 15;
}  // namespace colour
