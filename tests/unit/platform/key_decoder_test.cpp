#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/pc_keys.h"

namespace {

constexpr int kLoneEscMs = 150;  // the key source's wait; only its size matters here

// Bytes as the key source takes them from a link that may pause: a pause moves
// the clock on, and a sequence whose wait has passed by then is ended, as the
// key source ends it. The decoder's own loop does the rest.
struct Link {
  KeyDecoder d;
  long long now = 0;
  std::vector<Key> keys;
  Link() { d.loneEscMs = kLoneEscMs; }
  void pause(int ms) {
    // Time passes in small steps, as the key source wakes up at each deadline.
    for (long long end = now + ms; now < end;) {
      long long due = decoderDeadline(d);
      now = due >= 0 && due > now && due < end ? due : end;
      decodeTimePassed(d, now, keys);
    }
  }
  void send(const std::string& bytes) { decodeBytes(d, bytes, now, keys); }
  // No further byte comes.
  std::vector<Key> end() {
    pause(5000);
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
  for (unsigned char b : bytes)
    out += (b >= 0x20 && b < 0x7F) ? std::string(1, static_cast<char>(b)) : "\\x" + std::to_string(b);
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
      {"xterm", "\x1b[A", sc(scan::kUp)},
      {"xterm", "\x1b[B", sc(scan::kDown)},
      {"xterm", "\x1b[C", sc(scan::kRight)},
      {"xterm", "\x1b[D", sc(scan::kLeft)},
      {"xterm", "\x1b[H", sc(scan::kHome)},
      {"xterm", "\x1b[F", sc(scan::kEnd)},
      {"xterm app", "\x1bOA", sc(scan::kUp)},
      {"xterm app", "\x1bOD", sc(scan::kLeft)},
      {"xterm app", "\x1bOH", sc(scan::kHome)},
      {"xterm app", "\x1bOF", sc(scan::kEnd)},
      {"all", "\x1b[2~", sc(scan::kIns)},
      {"all", "\x1b[3~", sc(scan::kDel)},
      {"all", "\x1b[5~", sc(scan::kPgUp)},
      {"all", "\x1b[6~", sc(scan::kPgDn)},
      {"xterm", "\x1bOP", sc(scan::f(1))},
      {"xterm", "\x1bOS", sc(scan::f(4))},
      {"xterm", "\x1b[15~", sc(scan::f(5))},
      {"xterm", "\x1b[21~", sc(scan::f(10))},
      {"xterm", "\x1b[23~", sc(scan::f(11))},
      {"xterm", "\x1b[24~", sc(scan::f(12))},
      {"xterm", "\x1b[1;5D", sc(scan::kCtrlLeft)},
      {"xterm", "\x1b[1;5C", sc(scan::kCtrlRight)},
      {"xterm", "\x1b[1;5A", sc(scan::kCtrlUp)},
      {"xterm", "\x1b[1;5F", sc(scan::kCtrlEnd)},
      {"xterm", "\x1b[1;5H", sc(scan::kCtrlHome)},
      {"xterm", "\x1b[5;5~", sc(scan::kCtrlPgUp)},
      {"xterm", "\x1b[6;5~", sc(scan::kCtrlPgDn)},
      {"xterm", "\x1b[3;5~", sc(scan::kCtrlDel)},
      {"xterm", "\x1b[1;2P", sc(scan::shiftF(1))},
      {"xterm", "\x1b[15;2~", sc(scan::shiftF(5))},
      {"xterm", "\x1b[1;5P", sc(scan::ctrlF(1))},
      {"xterm", "\x1b[1;3P", sc(scan::altF(1))},
      {"xterm", "\x1b[24;2~", sc(scan::shiftF(12))},
      {"xterm", "\x1b[1;3D", sc(scan::kAltLeft)},
      {"xterm", "\x1b[1;2D", sc(scan::kLeft)},
      {"xterm", "\x1b[Z", sc(scan::kShiftTab)},
      {"tmux/screen/Linux/PuTTY", "\x1b[1~", sc(scan::kHome)},
      {"tmux/screen/Linux/PuTTY", "\x1b[4~", sc(scan::kEnd)},
      {"Linux", "\x1b[[A", sc(scan::f(1))},
      {"Linux", "\x1b[[E", sc(scan::f(5))},
      {"urxvt", "\x1b[7~", sc(scan::kHome)},
      {"urxvt", "\x1b[8~", sc(scan::kEnd)},
      {"urxvt/PuTTY", "\x1b[11~", sc(scan::f(1))},
      {"urxvt/PuTTY", "\x1b[14~", sc(scan::f(4))},
      {"urxvt", "\x1bOd", sc(scan::kCtrlLeft)},
      {"urxvt", "\x1bOc", sc(scan::kCtrlRight)},
      {"urxvt", "\x1b[7^", sc(scan::kCtrlHome)},
      {"urxvt", "\x1b[8^", sc(scan::kCtrlEnd)},
      {"urxvt", "\x1b[11^", sc(scan::ctrlF(1))},
      {"urxvt", "\x1b[a", sc(scan::kUp)},
      {"urxvt", "\x1b[23$", sc(scan::shiftF(11))},
      {"urxvt/Linux/PuTTY", "\x1b[25~", sc(scan::shiftF(3))},
      {"urxvt/Linux/PuTTY", "\x1b[34~", sc(scan::shiftF(10))},
      {"urxvt/PuTTY Alt", "\x1b\x1b[D", sc(scan::kAltLeft)},
      {"Alt-letter", "\x1bx", sc(scan::kAltX)},
      {"Alt-digit",
       "\x1b"
       "1",
       sc(scan::kAlt1)},
      {"Alt-0",
       "\x1b"
       "0",
       sc(scan::kAlt0)},
      {"Alt-minus", "\x1b-", sc(scan::kAltMinus)},
      {"Alt-equals", "\x1b=", sc(scan::kAltEquals)},
      {"Alt-Backspace", "\x1b\x7f", sc(scan::kAltBackspace)},
      {"Alt-Backspace 08", "\x1b\x08", sc(scan::kAltBackspace)},
      {"Alt-Enter", "\x1b\r", sc(scan::kAltEnter)},
      {"Alt-Tab", "\x1b\t", sc(scan::kAltTab)},
      {"Alt-Ctrl-A", "\x1b\x01", sc(scan::kAltA)},
      {"Alt-Shift-letter", "\x1bQ", sc(scan::kAltQ)},
      {"Alt-slash", "\x1b/", sc(scan::kAltSlash)},
      {"lone Esc", "\x1b", ch(27)},
      {"Alt-[ alone", "\x1b[", sc(scan::kAltLeftBracket)},
      {"Alt-O alone", "\x1bO", sc(scan::kAltO)},
      {"Alt-] alone", "\x1b]", sc(scan::kAltRightBracket)},
      {"Alt-P alone", "\x1bP", sc(scan::kAltP)},
      {"st Insert", "\x1b[4h", sc(scan::kIns)},
      {"st Shift-Insert", "\x1b[4l", sc(scan::kIns)},
      {"st Ctrl-Insert", "\x1b[L", sc(scan::kCtrlIns)},
      {"st Delete", "\x1b[P", sc(scan::kDel)},
      {"st Shift-Delete", "\x1b[2K", sc(scan::kDel)},
      {"st Ctrl-Delete", "\x1b[M", sc(scan::kCtrlDel)},
      {"st Shift-Home", "\x1b[2J", sc(scan::kHome)},
      {"st Shift-End", "\x1b[K", sc(scan::kEnd)},
      {"st Ctrl-End", "\x1b[J", sc(scan::kCtrlEnd)},
      {"keypad 0", "\x1bOp", ch('0')},
      {"keypad 9", "\x1bOy", ch('9')},
      {"keypad .", "\x1bOn", ch('.')},
      {"keypad +", "\x1bOk", ch('+')},
      {"keypad -", "\x1bOm", ch('-')},
      {"keypad *", "\x1bOj", ch('*')},
      {"keypad /", "\x1bOo", ch('/')},
      {"keypad =", "\x1bOX", ch('=')},
      {"Alt-e acute", "\x1b\xc3\xa9", sc(kUnknownScan)},
      {"Backspace 7F", "\x7f", ch(8)},
      {"Backspace 08", "\x08", ch(8)},
      {"Ctrl-2", std::string(1, '\0'), sc(scan::kCtrl2)},
      {"Enter", "\r", ch(13)},
      {"Ctrl-J", "\n", ch(10)},
      {"Ctrl-C", "\x03", ch(3)},
      {"Ctrl-backslash", "\x1c", ch(28)},
      {"Tab", "\t", ch(9)},
      {"letter", "q", ch('q')},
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
      "\x1b[99~",
      "\x1b[12;40R",
      "\x1b[?1;2c",
      "\x1b[27;5;13~",
      "\x1b[201~",
      "\x1b[?1;2$y",
      "\x1b[1;2$y",  // mode reports: '$' is no final there
      "\x1b[M !!",
      "\x1b[M\xff\xc3\xa9",                          // X10 mouse reports: three raw bytes
      "\x1b]11;rgb:0000/0000/0000\x07",              // OSC ended by BEL
      "\x1b]0;\xe2\x80\x9ctitle\xe2\x80\x9d\x1b\\",  // by ESC backslash; 9Ch inside UTF-8
      "\x1bP1$r2 q\x1b\\",
      "\x1bP0$r\x1b\\",  // DCS: answers to a cursor-shape query
      manyParameters + "5D",
  };
  for (const std::string& bytes : sequences)
    EXPECT_EQ(decode(bytes + "ab"), (std::vector<Key>{ch('a'), ch('b')})) << shown(bytes);
  // Without UTF-8, 9Ch is the one-byte string terminator.
  EXPECT_EQ(decode("\x1b]0;t\x9c"
                   "ab",
                   false),
            (std::vector<Key>{ch('a'), ch('b')}));
}

// A byte that cannot continue a sequence ends it and is taken as itself.
TEST(KeyDecoder, AByteThatCannotContinueASequenceIsTakenAfresh) {
  const Key refused{KeyKind::Refused, 0};
  struct Case {
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"\x1b[1;\x03", {ch(3)}},                                       // Ctrl-C inside a CSI
      {"\x1b[\x1b[D", {sc(scan::kAltLeftBracket), sc(scan::kLeft)}},  // Alt-[, then Left
      {"\x1bO\r", {sc(scan::kAltO), ch(13)}},                         // Alt-O, then Enter
      // A string cut by a control key or a key sequence was none: Alt-] and typing.
      {"\x1b]0;ti\rx", {sc(scan::kAltRightBracket), ch('0'), ch(';'), ch('t'), ch('i'), ch(13), ch('x')}},
      {"\x1b]0;ti\x1b[D", {sc(scan::kAltRightBracket), ch('0'), ch(';'), ch('t'), ch('i'), sc(scan::kLeft)}},
      {"\xc3"
       "a",
       {refused, ch('a')}},                             // a character cut by a letter
      {"\xe2\x98\x1b[C", {refused, sc(scan::kRight)}},  // by a key sequence
      {"\xe0\x81\x81", {refused}},                      // overlong form of 41h
      {"\xed\xa0\x80", {refused}},                      // a surrogate
      {"\xf5\x80\x80\x80", {refused, refused, refused, refused}},  // F5 and up lead nothing
      {"\xf4\x90\x80\x80", {refused}},                  // beyond U+10FFFF
      {"\xa9"
       "a",
       {refused, ch('a')}},  // a continuation byte alone
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << shown(c.bytes);
}

// Sequences split at every place. The bytes of one key come together: split
// by less than kAtOnceMs they are the whole key; a longer gap ends the
// sequence there, and each side is what it is alone (Esc, Alt with a key,
// typing). Urxvt's and PuTTY's Alt, ESC before a key's sequence, is whole
// after a gap within the lone Esc's wait.
TEST(KeyDecoder, GapsInsideASequenceEndItThere) {
  std::string manyParameters = "\x1b[";
  for (int i = 0; i < 300; ++i) manyParameters += "1;";
  const struct {
    std::string bytes;
    std::vector<Key> keys;
  } rows[] = {
      {"\x1b[D", {sc(scan::kLeft)}},
      {"\x1b[1;5D", {sc(scan::kCtrlLeft)}},
      {"\x1bOP", {sc(scan::f(1))}},
      {"\x1bOM", {ch(13)}},
      {"\x1b[[A", {sc(scan::f(1))}},
      {"\x1b[23$", {sc(scan::shiftF(11))}},
      {"\x1b\x1b[D", {sc(scan::kAltLeft)}},
      {"\x1bx", {sc(scan::kAltX)}},
      {"\xc3\xa9", {ch(0x82)}},
      {"\xe2\x96\x88", {ch(0xDB)}},
      {"\xf0\x9f\x98\x80", {{KeyKind::Refused, 0}}},
      {"\x1b[M !!", {}},
      {"\x1b]0;t\x07", {}},
      {"\x1bP1$r2 q\x1b\\", {}},
      {manyParameters + "5D", {}},
  };
  auto alone = [](const std::string& bytes) {
    Link link;
    link.send(bytes);
    return link.end();
  };
  auto plus = [](std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  for (const auto& r : rows) {
    std::vector<Key> whole = plus(r.keys, {ch('a')});
    for (size_t at = 1; at < r.bytes.size(); ++at) {
      std::string first = r.bytes.substr(0, at), rest = r.bytes.substr(at) + "a";
      bool altRest = first == "\x1b" && rest[0] == '\x1b';
      for (int gapMs : {kAtOnceMs - 5, kAtOnceMs, 60, kLoneEscMs + 50}) {
        Link link;
        link.send(first);
        link.pause(gapMs);
        link.send(rest);
        bool together = gapMs < kAtOnceMs || (altRest && gapMs < kLoneEscMs);
        EXPECT_EQ(link.end(), together ? whole : plus(alone(first), alone(rest)))
            << shown(r.bytes) << " split at " << at << " by " << gapMs << " ms";
      }
    }
    if (r.bytes.size() > 16) continue;
    // Byte by byte: together within kAtOnceMs of each other, else each alone.
    for (int gapMs : {kAtOnceMs - 5, 200}) {
      Link link;
      std::vector<Key> each;
      for (char b : r.bytes + "a") {
        link.send(std::string(1, b));
        link.pause(gapMs);
        each = plus(each, alone(std::string(1, b)));
      }
      EXPECT_EQ(link.end(), gapMs < kAtOnceMs ? whole : each) << shown(r.bytes) << " byte by byte, " << gapMs << " ms";
    }
  }
}

// Keys as a quick hand or a slow link delivers them, apart: each is a key of
// its own, whatever sequence their bytes would make together.
TEST(KeyDecoder, KeysThatArriveApartAreKeysOfTheirOwn) {
  struct Case {
    const char* what;
    std::vector<std::string> apart;  // each sent 100 ms after the one before
    std::vector<Key> keys;
  } cases[] = {
      {"Esc, then x", {"\x1b", "x"}, {ch(27), ch('x')}},
      {"Esc, O, K", {"\x1b", "O", "K"}, {ch(27), ch('O'), ch('K')}},
      {"Esc, [, n", {"\x1b", "[", "n"}, {ch(27), ch('['), ch('n')}},
      {"Esc, O, M, then G", {"\x1b", "O", "M", "G"}, {ch(27), ch('O'), ch('M'), ch('G')}},
      {"Esc, then urxvt's Alt-Left rest", {"\x1b", "\x1b[D"}, {sc(scan::kAltLeft)}},
      {"Esc, then Esc", {"\x1b", "\x1b"}, {ch(27), ch(27)}},
      {"Alt-O, then K", {"\x1bO", "K"}, {sc(scan::kAltO), ch('K')}},
      {"a cut CSI, then typing", {"\x1b[1;", "5D"}, {ch('5'), ch('D')}},
  };
  for (const Case& c : cases) {
    Link link;
    for (const std::string& bytes : c.apart) {
      link.send(bytes);
      link.pause(100);
    }
    EXPECT_EQ(link.end(), c.keys) << c.what;
  }
}

// A cursor report awaited, or asked for and late, is no key however a link
// splits it; once its wait is long over, the same bytes are keys again.
TEST(KeyDecoder, AReportAwaitedIsNeverTypedSplitOrNot) {
  using Kind = TerminalAnswer::Kind;
  const struct {
    std::string bytes;
    std::vector<TerminalAnswer> answers;  // when awaited
  } answers[] = {
      {"\x1b[4;6R", {{Kind::Position, 4, 6}}},
      // The start's: the cursor's shape, the cursor keys' mode, the position.
      {"\x1bP1$r2 q\x1b\\\x1b[?1;2$y\x1b[24;1R", {{.kind = Kind::Shape, .shape = 2}, {.kind = Kind::CursorKeys, .mode = 2}, {Kind::Position, 24, 1}}},
  };
  for (const auto& answer : answers) {
    for (bool late : {false, true}) {
      for (size_t at = 1; at < answer.bytes.size(); ++at) {
        Link link;
        link.now = 1000;
        link.d.reportAskedAt = 900;
        (late ? link.d.lateReports : link.d.awaitedReports) = 1;
        link.send(answer.bytes.substr(0, at));
        link.pause(200);
        link.send(answer.bytes.substr(at) + "a");
        std::string where = shown(answer.bytes) + (late ? " late" : "") + " split at " + std::to_string(at);
        EXPECT_EQ(link.end(), std::vector<Key>{ch('a')}) << where;
        if (!late) {
          EXPECT_EQ(link.d.answers, answer.answers) << where;
        }
        EXPECT_EQ(link.d.lateReports + link.d.awaitedReports, 0) << where;
      }
    }
  }
  // Esc pressed just before the answer comes is Esc, not Alt with the answer.
  for (int gapMs : {0, 60}) {
    Link esc;
    esc.d.awaitedReports = 1;
    esc.send("\x1b");
    esc.pause(gapMs);
    esc.send("\x1b[4;6Ra");
    EXPECT_EQ(esc.end(), (std::vector<Key>{ch(27), ch('a')})) << gapMs;
    EXPECT_EQ(esc.d.answers, (std::vector<TerminalAnswer>{{TerminalAnswer::Kind::Position, 4, 6}})) << gapMs;
  }
  // Esc and a key pressed while a report is awaited are still two keys.
  Link awaiting;
  awaiting.d.awaitedReports = 1;
  awaiting.send("\x1b");
  awaiting.pause(100);
  awaiting.send("x");
  EXPECT_EQ(awaiting.end(), (std::vector<Key>{ch(27), ch('x')}));
  // Asked for long ago and never answered: Esc is Esc at once again.
  Link link;
  link.now = 10000;
  link.d.lateReports = 1;
  link.send("\x1b");
  link.pause(200);
  link.send("x");
  EXPECT_EQ(link.end(), (std::vector<Key>{ch(27), ch('x')}));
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
      {"\x1b\x1b", kLoneEscMs, "x", {ch(27), ch(27), ch('x')}},  // two presses: no sequence followed
      {"\x1b]", kLoneEscMs, "x", {sc(scan::kAltRightBracket), ch('x')}},
      {"\x1b[", kSequenceWaitMs, "D", {sc(scan::kAltLeftBracket), ch('D')}},
      {"\x1b[1;5", kSequenceWaitMs, "D", {ch('D')}},
      {"\xc3", kSequenceWaitMs, "\xa9", {{KeyKind::Refused, 0}, {KeyKind::Refused, 0}}},
      {"\x1b]0;t",
       kStringWaitMs,
       "x",
       {sc(scan::kAltRightBracket), ch('0'), ch(';'), ch('t'), ch('x')}},  // Alt-] and typing
      {"\x1b]" + std::string(100, 't'), kStringWaitMs, "x", {ch('x')}},    // too long to be typed: a string, cut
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

// PuTTY's Ctrl-arrows are ESC O A to D while the cursor keys are in normal
// mode, which the tool sets at the start; otherwise they are plain arrows.
TEST(KeyDecoder, SsThreeArrowsAreCtrlArrowsInNormalCursorMode) {
  for (bool normal : {false, true}) {
    Link link;
    link.d.normalCursorKeys = normal;
    link.send("\x1bOA\x1bOB\x1bOC\x1bOD\x1b[D\x1bOH");
    std::vector<Key> plain = {sc(scan::kUp),   sc(scan::kDown), sc(scan::kRight),
                              sc(scan::kLeft), sc(scan::kLeft), sc(scan::kHome)};
    std::vector<Key> ctrl = {sc(scan::kCtrlUp),   sc(scan::kCtrlDown), sc(scan::kCtrlRight),
                             sc(scan::kCtrlLeft), sc(scan::kLeft),     sc(scan::kHome)};
    EXPECT_EQ(link.end(), normal ? ctrl : plain) << normal;
  }
}

// Presses as a hand makes them, and the bytes that terminals send at once.
TEST(KeyDecoder, EscIsOneKeyPerPressAndAltPrefixesOnlyASequenceAtOnce) {
  struct Step {
    std::string bytes;
    int pauseAfterMs;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<Key> keys;
  } cases[] = {
      {"two presses 60 ms apart", {{"\x1b", 60}, {"\x1b", 0}}, {ch(27), ch(27)}},
      {"two presses 120 ms apart", {{"\x1b", 120}, {"\x1b", 0}}, {ch(27), ch(27)}},
      {"held: repeats 33 ms apart",
       {{"\x1b", 33}, {"\x1b", 33}, {"\x1b", 33}, {"\x1b", 0}},
       {ch(27), ch(27), ch(27), ch(27)}},
      {"two read at once, nothing after", {{"\x1b\x1b", 0}}, {ch(27), ch(27)}},
      {"Esc, then Left 200 ms later", {{"\x1b", 200}, {"\x1b[D", 0}}, {ch(27), sc(scan::kLeft)}},
      {"urxvt Alt-Left at once", {{"\x1b\x1b[D", 0}}, {sc(scan::kAltLeft)}},
      {"ESC ESC, then x at once", {{"\x1b\x1bx", 0}}, {ch(27), sc(scan::kAltX)}},
      {"Esc, then Esc and [ late", {{"\x1b\x1b", 60}, {"[D", 0}}, {ch(27), ch(27), ch('['), ch('D')}},
  };
  for (const Case& c : cases) {
    Link link;
    for (const Step& s : c.steps) {
      link.send(s.bytes);
      link.pause(s.pauseAfterMs);
    }
    EXPECT_EQ(link.end(), c.keys) << c.what;
  }
}

// ESC ] and ESC P begin a terminal's string only when it follows at once and
// ends within its cap; else they were Alt-] and Alt-P, and nothing typed after
// them is lost. ESC [ M is a mouse report only when its bytes come at once.
TEST(KeyDecoder, AltBracketAltPAndStCtrlDeleteKeepWhatIsTypedAfterThem) {
  struct Case {
    const char* what;
    std::string first;
    int pauseMs;
    std::string rest;
    std::vector<Key> keys;
  } cases[] = {
      {"Alt-], then typing", "\x1b]", 200, "abc", {sc(scan::kAltRightBracket), ch('a'), ch('b'), ch('c')}},
      {"Alt-], typing at once", "\x1b]", 50, "ab\r", {sc(scan::kAltRightBracket), ch('a'), ch('b'), ch(13)}},
      {"Alt-], typing that goes on", "\x1b]a", 100, "b", {sc(scan::kAltRightBracket), ch('a'), ch('b')}},
      {"Alt-P, then typing", "\x1bP", 100, "x", {sc(scan::kAltP), ch('x')}},
      {"a string, then typing", "\x1b]11;rgb:0/0/0\x07", 10, "x", {ch('x')}},
      {"st Ctrl-Delete, then Enter at once", "\x1b[M\r", 0, "", {sc(scan::kCtrlDel), ch(13)}},
      {"st Ctrl-Delete, then typing", "\x1b[M", 100, "abc", {sc(scan::kCtrlDel), ch('a'), ch('b'), ch('c')}},
      {"a mouse report", "\x1b[M !!", 10, "x", {ch('x')}},
      // Two characters typed at once after it, then Enter: no report after all.
      {"st Ctrl-Delete, typing and Enter at once", "\x1b[Mxy\r", 0, "", {sc(scan::kCtrlDel), ch('x'), ch('y'), ch(13)}},
      {"st Ctrl-Delete, then a typed character, then a pause", "\x1b[Mx", 100, "y",
       {sc(scan::kCtrlDel), ch('x'), ch('y')}},
  };
  for (const Case& c : cases) {
    Link link;
    link.send(c.first);
    link.pause(c.pauseMs);
    link.send(c.rest);
    EXPECT_EQ(link.end(), c.keys) << c.what;
  }
}

Key pasted(uint8_t c, uint8_t paste = 1) { return {KeyKind::Character, c, paste}; }

// Between ESC [ 200 ~ and ESC [ 201 ~ only text counts: characters, Tab and
// line ends, each key marked with its paste.
TEST(KeyDecoder, BracketedPasteIsText) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"line ends CR, LF, CR LF",
       "\x1b[200~a\rb\nc\r\n\r\x1b[201~",
       {pasted('a'), pasted(13), pasted('b'), pasted(13), pasted('c'), pasted(13), pasted(13)}},
      {"a pasted Esc is dropped alone", "\x1b[200~d\x1b" "ef\x1b\x1bg\x1b]h\x1b[201~", {pasted('d'), pasted('e'), pasted('f'), pasted('g'), pasted(']'), pasted('h')}},
      // tmux passes pasted text unfiltered: what comes with the end marker is pasted.
      {"the burst of the end marker", "\x1b[200~Hi\x1b[201~\r\rN", {pasted('H'), pasted('i'), pasted(13), pasted(13), pasted('N')}},
      {"Tab and UTF-8", "\x1b[200~\t\xc3\xa9\x1b[201~", {pasted(9), pasted(0x82)}},
      {"control keys and sequences dropped",
       "\x1b[200~a\x03\x15\x7f\x08\x1a\x01\x1b[D\x1b\x1b[Cb\x1b[201~",
       {pasted('a'), pasted('b')}},
      {"two pastes", "\x1b[200~a\x1b[201~\x1b[200~b\x1b[201~", {pasted('a', 1), pasted('b', 2)}},
      {"an end without a start", "\x1b[201~a", {ch('a')}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
  // The burst ends at the first gap, wherever that falls: keys are typed after it.
  const struct {
    std::string burst;
    std::vector<Key> keys;
  } bursts[] = {
      {"", {pasted('a'), ch(27), ch('x')}},
      {"\r", {pasted('a'), pasted(13), ch(27), ch('x')}},
      {"\x1b[", {pasted('a'), ch(27), ch('x')}},
      {"\xc3", {pasted('a'), {KeyKind::Refused, 0, 1}, ch(27), ch('x')}},
  };
  for (const auto& c : bursts) {
    for (int gapMs : {kAtOnceMs, 300}) {
      Link link;
      link.send("\x1b[200~a\x1b[201~" + c.burst);
      link.pause(gapMs);
      link.send("\x1b");
      link.pause(200);
      link.send("x");
      EXPECT_EQ(link.end(), c.keys) << shown(c.burst) << " " << gapMs;
    }
  }
  // A paste whose end never comes ends when it has gone silent, even inside
  // a cut sequence (the wait never stands still past its deadline).
  const Key cutCharacter{KeyKind::Refused, 0, 1};
  const struct {
    std::string cut;
    std::vector<Key> keys;
  } silent[] = {
      {"", {pasted('a'), ch('b')}},
      {"\x1b[1;", {pasted('a'), ch('b')}},
      {"\xc3", {pasted('a'), cutCharacter, ch('b')}},
  };
  for (const auto& c : silent) {
    Link link;
    link.send("\x1b[200~a" + c.cut);
    link.pause(kPasteGapMs + 10);
    EXPECT_TRUE(decoderDeadline(link.d) < 0) << shown(c.cut);
    link.send("b");
    EXPECT_EQ(link.end(), c.keys) << shown(c.cut);
  }
}

// The start's question whether the terminal speaks UTF-8, answered late: the
// answer still decides, and the keys typed before it that it reads one way
// or the other (from the first byte of 80h or more) wait for it and are
// read in its light.
TEST(KeyDecoder, ALateUtf8AnswerDecidesForTheKeysBeforeIt) {
  const Key refused{KeyKind::Refused, 0};
  const std::string utf8Answer = "\x1b[5;11R", eightBitAnswer = "\x1b[5;12R";
  struct Case {
    const char* what;
    std::vector<std::string> apart;  // each sent 100 ms after the one before
    std::vector<Key> keys;
    bool utf8After;
  } cases[] = {
      {"UTF-8, the character before", {"ab\xc3\xa9", utf8Answer, "\xc3\xa9"}, {ch('a'), ch('b'), ch(0x82), ch(0x82)}, true},
      {"8-bit, the character before", {"ab\xc3\xa9", eightBitAnswer, "\xc3\xa9"},
       {ch('a'), ch('b'), ch(0xC3), ch(0xA9), ch(0xC3), ch(0xA9)}, false},
      {"UTF-8, answered with the character", {"\xc3\xa9" + utf8Answer + "x"}, {ch(0x82), ch('x')}, true},
      {"UTF-8, answered before it", {utf8Answer + "\xc3\xa9"}, {ch(0x82)}, true},
      {"UTF-8, gaps before it seen again", {"\xc3", "\x1b", "x", utf8Answer}, {refused, ch(27), ch('x')}, true},
      {"8-bit, gaps before it seen again", {"\xc3", "\x1b", "x", eightBitAnswer}, {ch(0xC3), ch(27), ch('x')}, false},
      {"an answer split by the link", {"\xc3\xa9\x1b[5", ";11R"}, {ch(0x82)}, true},
  };
  for (const Case& c : cases) {
    Link link;
    link.d.utf8 = false;
    link.d.lateReports = 1;
    awaitLateUtf8Answer(link.d, 5, 10);
    for (const std::string& bytes : c.apart) {
      link.send(bytes);
      link.pause(100);
    }
    EXPECT_EQ(link.end(), c.keys) << c.what;
    EXPECT_EQ(link.d.utf8, c.utf8After) << c.what;
    EXPECT_EQ(link.d.lateReports, 0) << c.what;
  }
  // Typed before the start, then x since: in the answer's light, in order.
  for (bool late : {false, true}) {
    Link before;
    before.now = 10000;  // the clock has run a while, as it has at any start
    before.d.reportAskedAt = before.now;
    before.d.utf8 = !late;
    before.d.lateReports = late ? 1 : 0;
    if (late) awaitLateUtf8Answer(before.d, 5, 10);
    std::vector<Key> since = {ch('x')};
    takeKeysTypedBefore(before.d, "f\xc3\xa9\x1b", since, before.now);
    before.keys = since;
    before.send(late ? utf8Answer + "y" : "y");
    EXPECT_EQ(before.end(), (std::vector<Key>{ch('f'), ch(0x82), ch(27), ch('x'), ch('y')})) << late;
  }
  // A paste far larger than any typing does not wait for it either.
  Link large;
  large.d.utf8 = false;
  large.d.lateReports = 1;
  awaitLateUtf8Answer(large.d, 5, 10);
  large.send("\xe9" + std::string(70000, 'a'));
  EXPECT_EQ(large.keys.size(), 70001u);
  // Asked for long ago, the answer may never come: keys do not wait for it.
  Link long_ago;
  long_ago.now = 10000;
  long_ago.d.utf8 = false;
  long_ago.d.lateReports = 1;
  awaitLateUtf8Answer(long_ago.d, 5, 10);
  long_ago.send("\xc3\xa9");
  EXPECT_EQ(long_ago.keys, (std::vector<Key>{ch(0xC3), ch(0xA9)}));
  // Keys wait only so long: then they go in the light there is, and an
  // answer after that decides for the keys after it.
  Link link;
  link.d.utf8 = false;
  link.d.lateReports = 1;
  awaitLateUtf8Answer(link.d, 5, 10);
  link.send("\xc3\xa9");
  link.pause(kHoldForAnswerMs);
  EXPECT_EQ(link.keys, (std::vector<Key>{ch(0xC3), ch(0xA9)}));
  link.send(utf8Answer + "\xc3\xa9");
  EXPECT_EQ(link.end(), (std::vector<Key>{ch(0xC3), ch(0xA9), ch(0x82)}));
}

// A cursor report asked for and given up on is an answer when it comes late;
// the same bytes after it are Ctrl-F3 again.
TEST(KeyDecoder, LateCursorReportIsNoKey) {
  Link link;
  link.d.lateReports = 1;
  link.send("a\x1b[1;5R\x1b[1;5Rb");
  EXPECT_EQ(link.end(), (std::vector<Key>{ch('a'), sc(scan::ctrlF(3)), ch('b')}));
  EXPECT_EQ(link.d.lateReports, 0);
}

// The terminal's answers come through the same loop as the keys: a position
// report while one is awaited, the cursor shape, the modes and the identity;
// what is typed around them stays keys, and nothing of an answer is one.
TEST(KeyDecoder, TerminalAnswersAmongTheKeys) {
  using Kind = TerminalAnswer::Kind;
  const TerminalAnswer pos{Kind::Position, 2, 1};
  struct Case {
    std::string bytes;
    std::vector<TerminalAnswer> answers;
    std::vector<Key> keys;
    int awaitedAfter;
  } cases[] = {
      {"\x1b[12;5R", {{Kind::Position, 12, 5}}, {}, 0},
      {"ab\x1b[3;40Rcd", {{Kind::Position, 3, 40}}, {ch('a'), ch('b'), ch('c'), ch('d')}, 0},
      {"\x1b[99999999999;5R", {{Kind::Position, 100000, 5}}, {}, 0},      // capped, never overflowing
      {"\x1bP1$r6 q\x1b\\\x1b[2;1R", {{.kind = Kind::Shape, .shape = 6}, pos}, {}, 0},  // the shape first, as terminals answer
      {"x\x1bP1$r0 q\x1b\\y\x1b[2;1R", {{.kind = Kind::Shape, .shape = 0}, pos}, {ch('x'), ch('y')}, 0},
      {"\x1bP0$r\x1b\\\x1b[2;1R", {{.kind = Kind::Shape, .shape = -1}, pos}, {}, 0},     // the terminal cannot tell
      {"\x1bP1$r9 q\x1b\\\x1b[2;1R", {{.kind = Kind::Shape, .shape = -1}, pos}, {}, 0},  // no such shape
      {"\x1b[?1;1$y\x1b[2;1R", {{.kind = Kind::CursorKeys, .mode = 1}, pos}, {}, 0},    // application mode
      {"\x1b[?1;2$yab\x1b[2;1R", {{.kind = Kind::CursorKeys, .mode = 2}, pos}, {ch('a'), ch('b')}, 0},
      {"\x1b[?1036;2$y\x1b[2;1R", {{.kind = Kind::AltEscape, .mode = 2}, pos}, {}, 0},  // Alt's mode: reset
      {"\x1b[?1036;0$y", {{.kind = Kind::AltEscape, .mode = 0}}, {}, 1},                 // a mode the terminal lacks
      {"\x1b[>41;379;0c\x1b[2;1R", {{.kind = Kind::Identity, .type = 41, .version = 379}, pos}, {}, 0},  // secondary attributes
      {"x\x1b[>1;4000;26cy", {{.kind = Kind::Identity, .type = 1, .version = 4000}}, {ch('x'), ch('y')}, 1},
      {"\x1b[>0c", {{.kind = Kind::Identity, .type = 0, .version = 0}}, {}, 1},  // no version told
      {"\x1b]12;rgb:cccc/cccc/cccc\a", {{.kind = Kind::CursorColour, .colour = "rgb:cccc/cccc/cccc"}}, {}, 1},
      {"\x1b]12;rgb:0000/0000/0000\x1b\\", {{.kind = Kind::CursorColour, .colour = "rgb:0000/0000/0000"}}, {}, 1},
      {"\x1b]12;rgb:\a", {}, {}, 1},  // no colour, a string all the same: dropped
      {"\x1b]12;red;$(x)\a", {}, {}, 1},
      {"\x1b[1;5R\x1b[1;5R", {{Kind::Position, 1, 5}}, {sc(scan::ctrlF(3))}, 0},  // one asked, one answer: then Ctrl-F3
      {"\x1b[1;5D", {}, {sc(scan::kCtrlLeft)}, 1},                                // a key, not a report
      {"\x1b[2;R", {}, {}, 1},  // an empty number: no report, and no key
  };
  for (const Case& c : cases) {
    Link link;
    link.d.awaitedReports = 1;
    link.send(c.bytes);
    EXPECT_EQ(link.end(), c.keys) << shown(c.bytes);
    EXPECT_EQ(link.d.answers, c.answers) << shown(c.bytes);
    EXPECT_EQ(link.d.awaitedReports, c.awaitedAfter) << shown(c.bytes);
  }
  // Nothing asked: the same report is Ctrl-F3, as the key it also is.
  EXPECT_EQ(decode("\x1b[1;5R"), std::vector<Key>{sc(scan::ctrlF(3))});
}

}  // namespace
