#include "platform/key_decoder.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Decodes a whole byte string the way the keyboard does: a sequence left
// unfinished at the end is ended as by the Esc wait.
std::vector<Key> decode(const std::string& bytes, bool utf8 = true) {
  KeyDecoder d;
  d.utf8 = utf8;
  std::vector<Key> keys;
  for (unsigned char b : bytes) {
    DecodeResult r = feedByte(d, b);
    if (r.status == DecodeStatus::KeyReady) keys.push_back(r.key);
  }
  if (!decoderIdle(d)) {
    DecodeResult r = decoderTimeout(d);
    if (r.status == DecodeStatus::KeyReady) keys.push_back(r.key);
  }
  return keys;
}

Key ch(uint8_t c) { return characterKey(c); }

std::string shown(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) out += (b >= 0x20 && b < 0x7F) ? std::string(1, static_cast<char>(b)) : "\\x" + std::to_string(b);
  return out;
}
Key sc(uint8_t s) { return scanKey(s); }

struct Row {
  const char* terminal;
  std::string bytes;
  Key key;
};

TEST(KeyDecoder, TerminalSequencesToPcKeys) {
  const Row rows[] = {
      {"xterm", "\x1b[A", sc(72)},       {"xterm", "\x1b[B", sc(80)},
      {"xterm", "\x1b[C", sc(77)},       {"xterm", "\x1b[D", sc(75)},
      {"xterm", "\x1b[H", sc(71)},       {"xterm", "\x1b[F", sc(79)},
      {"xterm app", "\x1bOA", sc(72)},   {"xterm app", "\x1bOD", sc(75)},
      {"xterm app", "\x1bOH", sc(71)},   {"xterm app", "\x1bOF", sc(79)},
      {"all", "\x1b[2~", sc(82)},        {"all", "\x1b[3~", sc(83)},
      {"all", "\x1b[5~", sc(73)},        {"all", "\x1b[6~", sc(81)},
      {"xterm", "\x1bOP", sc(59)},       {"xterm", "\x1bOS", sc(62)},
      {"xterm", "\x1b[15~", sc(63)},     {"xterm", "\x1b[21~", sc(68)},
      {"xterm", "\x1b[23~", sc(133)},    {"xterm", "\x1b[24~", sc(134)},
      {"xterm", "\x1b[1;5D", sc(115)},   {"xterm", "\x1b[1;5C", sc(116)},
      {"xterm", "\x1b[1;5A", sc(141)},   {"xterm", "\x1b[1;5F", sc(117)},
      {"xterm", "\x1b[1;5H", sc(119)},   {"xterm", "\x1b[5;5~", sc(132)},
      {"xterm", "\x1b[6;5~", sc(118)},   {"xterm", "\x1b[3;5~", sc(147)},
      {"xterm", "\x1b[1;2P", sc(84)},    {"xterm", "\x1b[15;2~", sc(88)},
      {"xterm", "\x1b[1;5P", sc(94)},    {"xterm", "\x1b[1;3P", sc(104)},
      {"xterm", "\x1b[24;2~", sc(136)},  {"xterm", "\x1b[1;3D", sc(155)},
      {"xterm", "\x1b[1;2D", sc(75)},    {"xterm", "\x1b[Z", sc(15)},
      {"tmux/screen/Linux/PuTTY", "\x1b[1~", sc(71)},
      {"tmux/screen/Linux/PuTTY", "\x1b[4~", sc(79)},
      {"Linux", "\x1b[[A", sc(59)},      {"Linux", "\x1b[[E", sc(63)},
      {"urxvt", "\x1b[7~", sc(71)},      {"urxvt", "\x1b[8~", sc(79)},
      {"urxvt/PuTTY", "\x1b[11~", sc(59)}, {"urxvt/PuTTY", "\x1b[14~", sc(62)},
      {"urxvt", "\x1bOd", sc(115)},      {"urxvt", "\x1bOc", sc(116)},
      {"urxvt", "\x1b[7^", sc(119)},     {"urxvt", "\x1b[8^", sc(117)},
      {"urxvt", "\x1b[11^", sc(94)},     {"urxvt", "\x1b[a", sc(72)},
      {"urxvt", "\x1b[23$", sc(135)},    {"urxvt/Linux/PuTTY", "\x1b[25~", sc(86)},
      {"urxvt/Linux/PuTTY", "\x1b[34~", sc(93)},
      {"urxvt/PuTTY Alt", "\x1b\x1b[D", sc(155)},
      {"Alt-letter", "\x1bx", sc(45)},   {"Alt-digit", "\x1b" "1", sc(120)},
      {"Alt-0", "\x1b" "0", sc(129)},    {"Alt-minus", "\x1b-", sc(130)},
      {"Alt-equals", "\x1b=", sc(131)},  {"Alt-Backspace", "\x1b\x7f", sc(14)},
      {"Alt-Backspace 08", "\x1b\x08", sc(14)}, {"Alt-Enter", "\x1b\r", sc(28)},
      {"Alt-Tab", "\x1b\t", sc(165)},   {"Alt-Ctrl-A", "\x1b\x01", sc(30)},
      {"Alt-Shift-letter", "\x1bQ", sc(16)}, {"Alt-slash", "\x1b/", sc(53)},
      {"lone Esc", "\x1b", ch(27)},      {"Alt-[ alone", "\x1b[", sc(26)},
      {"Backspace 7F", "\x7f", ch(8)},   {"Backspace 08", "\x08", ch(8)},
      {"Ctrl-2", std::string(1, '\0'), sc(3)},
      {"Enter", "\r", ch(13)},           {"Ctrl-J", "\n", ch(10)},
      {"Ctrl-C", "\x03", ch(3)},         {"Ctrl-backslash", "\x1c", ch(28)},
      {"Tab", "\t", ch(9)},              {"letter", "q", ch('q')},
      {"UTF-8 e acute", "\xc3\xa9", ch(0x82)},
      {"UTF-8 block", "\xe2\x96\x88", ch(0xDB)},
  };
  for (const Row& r : rows) {
    auto keys = decode(r.bytes);
    ASSERT_EQ(keys.size(), 1u) << r.terminal << " " << shown(r.bytes);
    EXPECT_EQ(keys[0], r.key) << r.terminal << " " << shown(r.bytes);
  }
}

TEST(KeyDecoder, UnknownSequencesAreConsumedWholeAndTypeNothing) {
  for (std::string bytes : {"\x1b[99~", "\x1b[12;40R", "\x1b[?1;2c", "\x1b[27;5;13~", "\x1b[200~", "\x1b[M"}) {
    EXPECT_TRUE(decode(bytes).empty()) << shown(bytes);
  }
  // The text after an unknown sequence is typed as usual.
  EXPECT_EQ(decode("\x1b[99~ab"), (std::vector<Key>{ch('a'), ch('b')}));
}

// Refused: characters the code page lacks, and those whose code is a control
// code, which only a single control byte may give.
TEST(KeyDecoder, CharactersWithoutATypeableCodeAreRefused) {
  for (std::string c : {"中", "☺", "§", "♥", "♪", "←", "→", "⌂", "◘", "○", "▼"}) {
    EXPECT_EQ(decode(c + "a"), (std::vector<Key>{{KeyKind::Refused, 0}, ch('a')})) << c;
  }
}

TEST(KeyDecoder, WithoutUtf8HighBytesAreCodes) {
  EXPECT_EQ(decode("\x82\xdb", false), (std::vector<Key>{ch(0x82), ch(0xDB)}));
}

}  // namespace
