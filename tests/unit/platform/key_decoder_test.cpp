#include "platform/key_decoder.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int kLoneEscMs = 150;  // the key source's wait; only its size matters here

// Bytes as the key source takes them from a link that may pause: a pause moves
// the clock on, and a sequence whose wait has passed by then is ended, as the
// key source ends it.
struct Link {
  KeyDecoder d;
  long long now = 0, sequenceStart = 0;
  std::vector<Key> keys;
  void take(const DecodeResult& r) {
    if (r.status == DecodeStatus::KeyReady) keys.push_back(r.key);
  }
  void pause(int ms) {
    now += ms;
    if (!decoderIdle(d) && now - sequenceStart >= sequenceWaitMs(d, kLoneEscMs)) take(decoderTimeout(d));
  }
  void send(const std::string& bytes) {
    for (unsigned char b : bytes) {
      unsigned begun = d.sequencesBegun;
      DecodeResult r;
      do {
        r = feedByte(d, b);
        take(r);
      } while (r.again);
      if (d.sequencesBegun != begun) sequenceStart = now;
    }
  }
  // No further byte comes.
  std::vector<Key> end() {
    if (!decoderIdle(d)) take(decoderTimeout(d));
    return keys;
  }
};

// Decodes a whole byte string sent in one go: a sequence left unfinished at
// the end is ended as by its wait.
std::vector<Key> decode(const std::string& bytes, bool utf8 = true) {
  Link link;
  link.d.utf8 = utf8;
  link.send(bytes);
  return link.end();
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
      {"Alt-O alone", "\x1bO", sc(24)},  {"Alt-] alone", "\x1b]", sc(27)},
      {"Alt-P alone", "\x1bP", sc(25)},  {"Alt-e acute", "\x1b\xc3\xa9", sc(kUnknownScan)},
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

// Replies, reports and strings that terminals send are swallowed whole: the
// text after them is typed as usual, and nothing of them.
TEST(KeyDecoder, ForeignSequencesAreSwallowedWhole) {
  std::string manyParameters = "\x1b[";
  for (int i = 0; i < 300; ++i) manyParameters += "1;";
  const std::string sequences[] = {
      "\x1b[99~", "\x1b[12;40R", "\x1b[?1;2c", "\x1b[27;5;13~", "\x1b[200~",
      "\x1b[?1;2$y", "\x1b[1;2$y",             // mode reports: '$' is no final there
      "\x1b[M !!", "\x1b[M\xff\xc3\xa9",      // X10 mouse reports: three raw bytes
      "\x1b]11;rgb:0000/0000/0000\x07",        // OSC ended by BEL
      "\x1b]0;\xe2\x80\x9ctitle\xe2\x80\x9d\x1b\\",  // by ESC backslash; 9Ch inside UTF-8
      "\x1bP1$r2 q\x1b\\", "\x1bP0$r\x1b\\",      // DCS: answers to a cursor-shape query
      manyParameters + "5D",
  };
  for (const std::string& bytes : sequences) EXPECT_EQ(decode(bytes + "ab"), (std::vector<Key>{ch('a'), ch('b')})) << shown(bytes);
  // Without UTF-8, 9Ch is the one-byte string terminator.
  EXPECT_EQ(decode("\x1b]0;t\x9c" "ab", false), (std::vector<Key>{ch('a'), ch('b')}));
}

// A byte that cannot continue a sequence ends it and is taken as itself.
TEST(KeyDecoder, AByteThatCannotContinueASequenceIsTakenAfresh) {
  const Key refused{KeyKind::Refused, 0};
  struct Case {
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"\x1b[1;\x03", {ch(3)}},                  // Ctrl-C inside a CSI
      {"\x1b[\x1b[D", {sc(26), sc(75)}},          // Alt-[, then Left
      {"\x1bO\r", {sc(24), ch(13)}},              // Alt-O, then Enter
      {"\x1b]0;ti\rx", {ch(13), ch('x')}},        // Enter inside a string
      {"\x1b]0;ti\x1b[D", {sc(75)}},              // a string cut by a key sequence
      {"\xc3" "a", {refused, ch('a')}},           // a character cut by a letter
      {"\xe2\x98\x1b[C", {refused, sc(77)}},      // by a key sequence
      {"\xe0\x81\x81", {refused}},                // overlong form of 41h
      {"\xed\xa0\x80", {refused}},                // a surrogate
      {"\xa9" "a", {refused, ch('a')}},           // a continuation byte alone
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << shown(c.bytes);
}

// Sequences split by a link that pauses between their bytes: every split
// gives the same keys as the whole, so nothing is typed and no Esc is taken
// from a sequence's first byte.
TEST(KeyDecoder, SequencesSplitAnywhereDecodeAsWhole) {
  std::string manyParameters = "\x1b[";
  for (int i = 0; i < 300; ++i) manyParameters += "1;";
  struct Split {
    std::string bytes;
    std::vector<Key> keys;
    size_t longPauseFrom;  // splits before this may still be Esc or Alt with a key: short pauses only
  } rows[] = {
      {"\x1b[D", {sc(75)}, 2},        {"\x1b[1;5D", {sc(115)}, 2},   {"\x1bOP", {sc(59)}, 2},
      {"\x1b[[A", {sc(59)}, 2},       {"\x1b[23$", {sc(135)}, 2},    {"\x1b\x1b[D", {sc(155)}, 3},
      {"\xc3\xa9", {ch(0x82)}, 1},    {"\xe2\x96\x88", {ch(0xDB)}, 1},
      {"\xf0\x9f\x98\x80", {{KeyKind::Refused, 0}}, 1},
      {"\x1b[M !!", {}, 2},           {"\x1b]0;t\x07", {}, 3},       {"\x1bP1$r2 q\x1b\\", {}, 3},
      {manyParameters + "5D", {}, 2},
  };
  for (const Split& r : rows) {
    std::vector<Key> expected = r.keys;
    expected.push_back(ch('a'));
    // Split once, at every place.
    for (size_t at = 1; at < r.bytes.size(); ++at) {
      Link link;
      link.send(r.bytes.substr(0, at));
      link.pause(at < r.longPauseFrom ? 100 : 900);
      link.send(r.bytes.substr(at) + "a");
      EXPECT_EQ(link.end(), expected) << shown(r.bytes) << " split at " << at;
    }
    // Byte by byte, a pause between any two (short ones keep within the cap).
    if (r.bytes.size() > 16) continue;
    Link link;
    for (char b : r.bytes + "a") {
      link.send(std::string(1, b));
      link.pause(60);
    }
    EXPECT_EQ(link.end(), expected) << shown(r.bytes) << " byte by byte";
  }
}

// The waits end: a lone Esc soon, anything else within the cap.
TEST(KeyDecoder, SequencesLeftUnfinishedEndWhenTheirWaitPasses) {
  struct Case {
    std::string first;
    int pauseMs;
    std::string rest;
    std::vector<Key> keys;
  } cases[] = {
      {"\x1b", kLoneEscMs, "[D", {ch(27), ch('['), ch('D')}},
      {"\x1b\x1b", kLoneEscMs, "x", {sc(1), ch('x')}},
      {"\x1b]", kLoneEscMs, "x", {sc(27), ch('x')}},
      {"\x1b[", kSequenceWaitMs, "D", {sc(26), ch('D')}},
      {"\x1b[1;5", kSequenceWaitMs, "D", {ch('D')}},
      {"\xc3", kSequenceWaitMs, "\xa9", {{KeyKind::Refused, 0}, {KeyKind::Refused, 0}}},
      {"\x1b]0;t", kSequenceWaitMs, "x", {ch('x')}},
  };
  for (const Case& c : cases) {
    Link link;
    link.send(c.first);
    link.pause(c.pauseMs);
    link.send(c.rest);
    EXPECT_EQ(link.end(), c.keys) << shown(c.first) << " then " << shown(c.rest);
  }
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
