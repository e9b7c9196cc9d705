/*
 * Checks the line editor's rules without a screen or keyboard. Typed characters and editing keys
 * are fed to a LineEdit, which holds the text, the position and the insert mode from one key to
 * the next. Each step returns an EditResult that says whether the bell rings, which cells must be
 * shown again and whether the entry ended or was broken off.
 */
#include "console/line_editor.h"

#include "platform/pc_keys.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Short names keep the key table readable: ch makes a key from a character code, control codes
// included, and sc one from a scan code.
Key ch(uint8_t c) { return characterKey(c); }
Key sc(uint8_t s) { return scanKey(s); }
const Key kHome = sc(scan::kHome), kEnd = sc(scan::kEnd), kLeft = sc(scan::kLeft), kRight = sc(scan::kRight),
          kIns = sc(scan::kIns), kDel = sc(scan::kDel), kCtrlLeft = sc(scan::kCtrlLeft),
          kCtrlRight = sc(scan::kCtrlRight), kCtrlEnd = sc(scan::kCtrlEnd), kUp = sc(scan::kUp), kF1 = sc(scan::f(1)),
          kAltX = sc(scan::kAltX), kCtrlUp = sc(scan::kCtrlUp);

// The state after the last key, with the bells counted over the typed text and the keys together.
struct Outcome {
  std::string text;
  size_t position;
  bool insertMode;
  int bells;
};

// Each key alone, as when typed slowly.
Outcome run(const std::string& typed, const std::vector<Key>& keys) {
  LineEdit e;
  int bells = 0;
  // The text goes in one character at a time because a group is taken or refused as a whole; 256
  // characters in one call would store nothing instead of 255.
  for (unsigned char c : typed) bells += typeCharacters(e, std::string(1, static_cast<char>(c))).bell;
  for (const Key& k : keys) {
    // Characters that go into the text and keys that edit it take separate paths, and
    // isTypedCharacter decides which, so a control code from ch may take either.
    EditResult r = isTypedCharacter(k) ? typeCharacters(e, std::string(1, static_cast<char>(k.code))) : applyKey(e, k);
    bells += r.bell;
  }
  return {e.text, e.position, e.insertMode, bells};
}

struct Case {
  const char* what;
  std::string typed;
  std::vector<Key> keys;
  Outcome expected;
};

// Rows start with the position at the end of the typed text and in overwrite mode. Moving the
// cursor ends insert mode: in "Ins, x, Left, y" the x is inserted to give "xabc", Left goes back
// to 0 and to overwriting, and y then replaces the x. Tab fills with spaces up to the next
// multiple of 8, so it adds 5 at position 3 and 8 at position 8. Each of the nine bell keys rings
// once and leaves the text alone.
TEST(LineEditor, KeyTable) {
  const Case cases[] = {
      {"Home, Backspace deletes at 0", "abc", {kHome, ch(8)}, {"bc", 0, false, 0}},
      {"Backspace", "abc", {ch(8)}, {"ab", 2, false, 0}},
      {"Backspace on empty", "", {ch(8)}, {"", 0, false, 0}},
      {"Right at the end types a space", "abc", {kRight}, {"abc ", 4, false, 0}},
      {"Ins, x, Left, y", "abc", {kHome, kIns, ch('x'), kLeft, ch('y')}, {"yabc", 1, false, 0}},
      {"overwrite replaces", "abc", {kHome, ch('x')}, {"xbc", 1, false, 0}},
      {"Del", "abc", {kHome, kDel}, {"bc", 0, false, 0}},
      {"Del at end", "abc", {kDel}, {"abc", 3, false, 0}},
      {"Ctrl-Left twice", "one two", {kCtrlLeft}, {"one two", 4, false, 0}},
      {"Ctrl-Left to 0", "one two", {kCtrlLeft, kCtrlLeft}, {"one two", 0, false, 0}},
      {"Ctrl-Right from 0", "one two", {kHome, kCtrlRight}, {"one two", 4, false, 0}},
      {"Ctrl-B, Ctrl-F", "one two", {ch(2), ch(2), ch(6)}, {"one two", 4, false, 0}},
      {"letters above 127 separate words", "ab\x82" "cd", {kCtrlLeft}, {"ab\x82" "cd", 3, false, 0}},
      {"Ctrl-End", "abcdef", {kHome, kRight, kRight, kCtrlEnd}, {"ab", 2, false, 0}},
      {"Ctrl-E sets overwrite", "abc", {kIns, kLeft, kIns, ch(5)}, {"ab", 2, false, 0}},
      {"Esc clears", "abc", {ch(27)}, {"", 0, false, 0}},
      {"Ctrl-U clears", "abc", {ch(21)}, {"", 0, false, 0}},
      {"Tab to 8", "abc", {ch(9)}, {"abc     ", 8, false, 0}},
      {"Tab from 8", "abcdefgh", {ch(9)}, {"abcdefgh        ", 16, false, 0}},
      {"Ctrl-K, Ctrl-N", "abc", {ch(11), ch(14)}, {"abc", 3, false, 0}},
      {"Ctrl-] and Ctrl-backslash", "abc", {ch(29), ch(29), ch(28)}, {"abc", 2, false, 0}},
      {"Ctrl-R toggles", "abc", {kHome, ch(18), ch('x')}, {"xabc", 1, true, 0}},
      {"Ctrl-J sets overwrite", "abc", {kHome, kIns, ch(10), ch('x')}, {"xbc", 1, false, 0}},
      {"Ctrl-T changes nothing", "abc", {kHome, kIns, ch(20), ch('x')}, {"xabc", 1, true, 0}},
      {"F1 changes nothing", "abc", {kHome, kIns, kF1, ch('x')}, {"xabc", 1, true, 0}},
      {"bell keys", "abc", {kUp, kAltX, ch(7), ch(12), ch(30), ch(31), sc(scan::kCtrl2), sc(scan::kShiftTab), sc(scan::shiftF(1))}, {"abc", 3, false, 9}},
      {"other keys without a character", "abc", {kCtrlUp, sc(scan::kAltBackspace), sc(kUnknownScan)}, {"abc", 3, false, 0}},
      {"control characters are typed", "", {ch(1), ch(17), ch(19), ch(22)}, {"\x01\x11\x13\x16", 4, false, 0}},
      {"Ctrl-Z, the end-of-file mark, is refused", "ab", {kHome, kIns, ch(26)}, {"ab", 0, true, 1}},
      {"refused character rings", "a", {Key{KeyKind::Refused, 0}}, {"a", 1, false, 1}},
  };
  for (const Case& c : cases) {
    Outcome o = run(c.typed, c.keys);
    EXPECT_EQ(o.text, c.expected.text) << c.what;
    EXPECT_EQ(o.position, c.expected.position) << c.what;
    EXPECT_EQ(o.insertMode, c.expected.insertMode) << c.what;
    EXPECT_EQ(o.bells, c.expected.bells) << c.what;
  }
}

TEST(LineEditor, LengthLimit) {
  // The 256th character rings and is not stored.
  Outcome full = run(std::string(256, 'a'), {});
  EXPECT_EQ(full.text, std::string(255, 'a'));
  EXPECT_EQ(full.bells, 1);
  // Tab that would pass 255 is refused whole.
  Outcome tab = run(std::string(250, 'a'), {ch(9)});
  // From 250 the next tab stop is 256, one past the limit, so none of the 6 spaces is stored.
  EXPECT_EQ(tab.text.size(), 250u);
  EXPECT_EQ(tab.bells, 1);
  // Overwriting inside a full text is never refused; Right at the end is.
  Outcome over = run(std::string(255, 'a'), {kHome, ch('b'), kEnd, kRight});
  // The b replaces the first a without a bell; the single bell comes from Right, which at the end
  // would type a space as the 256th character.
  EXPECT_EQ(over.text, "b" + std::string(254, 'a'));
  EXPECT_EQ(over.bells, 1);
}

TEST(LineEditor, GroupsGoInWholeOrNotAtAll) {
  LineEdit e;
  // Text and position are set by hand and must agree: 250 is the end of the text, so the groups
  // below are appended.
  e.text = std::string(250, 'a');
  e.position = 250;
  EXPECT_TRUE(typeCharacters(e, "bcdefg").bell);  // 6 would make 256
  EXPECT_EQ(e.text.size(), 250u);
  EditResult r = typeCharacters(e, "bcdef");
  EXPECT_FALSE(r.bell);
  // The refused group left the position at 250, so the five characters start there and fill the
  // text to exactly 255.
  EXPECT_EQ(r.changedFrom, 250u);
  EXPECT_EQ(e.text.size(), 255u);
  EXPECT_EQ(r.changedTo, std::string::npos);  // a longer text: shown again to its end
  // In overwrite mode a group inside the text only replaces: those cells alone change.
  e.position = 0;
  r = typeCharacters(e, std::string(16, 'z'));
  EXPECT_FALSE(r.bell);
  EXPECT_EQ(e.text.substr(0, 17), std::string(16, 'z') + "a");
  EXPECT_EQ(r.changedFrom, 0u);
  // changedTo is one past the last changed cell: cells 0 to 15 were replaced and cell 16 still
  // holds its a.
  EXPECT_EQ(r.changedTo, 16u);
  // Inserted, the rest of the text moves: all of it changes.
  e.text = "abcd";
  e.position = 1;
  e.insertMode = true;
  // "abcd" becomes "axbcd", so the cells from 1 to the end differ although only one character was
  // typed.
  EXPECT_EQ(typeCharacters(e, "x").changedTo, std::string::npos);
}

TEST(LineEditor, EnterAndBreak) {
  LineEdit e;
  e.text = "abc";
  e.position = 1;
  // The same LineEdit takes all three keys from the middle of its text, so the last check shows
  // that neither Enter nor a break cuts it at the position. Character code 3 and the Break key
  // must give the same request.
  EXPECT_TRUE(applyKey(e, ch(13)).ended);
  EXPECT_TRUE(applyKey(e, ch(3)).breakRequested);
  EXPECT_TRUE(applyKey(e, Key{KeyKind::Break, 0}).breakRequested);
  EXPECT_EQ(e.text, "abc");
}

}  // namespace
