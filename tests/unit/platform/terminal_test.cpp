#include "platform/terminal.h"

#include <gtest/gtest.h>

TEST(TerminalAnswers, PositionAndShapeReports) {
  struct Case {
    std::string bytes;
    bool found;
    int row, column, shape;
    std::string typed;
  } cases[] = {
      {"\x1b[12;5R", true, 12, 5, -1, ""},
      {"ab\x1b[3;40Rcd", true, 3, 40, -1, "abcd"},                 // typing around the report
      {"\x1b[99999999999;5R", true, 100000, 5, -1, ""},             // capped, never overflowing
      {"\x1b[7;99999999999999999999R", true, 7, 100000, -1, ""},
      {"\x1bP1$r6 q\x1b\\\x1b[2;1R", true, 2, 1, 6, ""},           // the shape first, as terminals answer
      {"x\x1bP1$r0 q\x1b\\y\x1b[2;1R", true, 2, 1, 0, "xy"},
      {"\x1bP0$r\x1b\\\x1b[2;1R", true, 2, 1, -1, ""},              // the terminal cannot tell
      {"\x1bP1$r9 q\x1b\\\x1b[2;1R", true, 2, 1, -1, ""},           // no such shape
      {"\x1bP1$r99999999999 q\x1b\\\x1b[2;1R", true, 2, 1, -1, ""},
      {"\x1b[2;1R\x1bP1$r4 q\x1b\\", true, 2, 1, -1, "\x1bP1$r4 q\x1b\\"},  // after the position: not the answer
      {"\x1bP1$r4 q\x1b\\", false, 0, 0, -1, ""},                   // no position report yet
      {"\x1b[2;R\x1b[;3R\x1b[5", false, 0, 0, -1, "\x1b[2;R\x1b[;3R\x1b[5"},  // incomplete or empty numbers
      {"\x1b[1;5D", false, 0, 0, -1, "\x1b[1;5D"},                  // a key, not a report
  };
  for (const Case& c : cases) {
    TerminalAnswers a = findTerminalAnswers(c.bytes);
    EXPECT_EQ(a.positionFound, c.found) << c.bytes;
    if (c.found) {
      EXPECT_EQ(a.row, c.row) << c.bytes;
      EXPECT_EQ(a.column, c.column) << c.bytes;
      EXPECT_EQ(a.typed, c.typed) << c.bytes;
    }
    EXPECT_EQ(a.shape, c.shape) << c.bytes;
  }
}

TEST(Terminal, LocaleIsUtf8FromItsName) {
  struct Case {
    const char *lcAll, *lcCtype, *lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},
      {"C", nullptr, nullptr, false},
      {"POSIX", nullptr, nullptr, false},
      {"C.UTF-8", nullptr, nullptr, true},
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, "de_DE.utf8", nullptr, true},
      {nullptr, nullptr, "sr_RS.UTF-8@latin", true},
      {nullptr, nullptr, "de_DE", false},  // a Latin-1 locale on glibc
      {nullptr, nullptr, "de_DE.ISO-8859-1", false},
      {nullptr, nullptr, "ja_JP.eucJP", false},
      {nullptr, nullptr, "en_US.UTF-16", false},
      // LC_ALL first, then LC_CTYPE, then LANG; an empty value is unset.
      {"C", "en_US.UTF-8", "en_US.UTF-8", false},
      {"", "C.UTF-8", "C", true},
      {nullptr, "C", "en_US.UTF-8", false},
      {"", "", "en_US.UTF-8", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(localeIsUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " " << (c.lang ? c.lang : "-");
}

TEST(Terminal, CursorColourRestoreForEachTerminal) {
  struct Case {
    const char* term;
    const char* colorFgBg;
    std::string restore;
  } cases[] = {
      {"xterm-256color", nullptr, "\x1b]112\a"},
      {nullptr, nullptr, "\x1b]112\a"},
      {"tmux-256color", "15;0", "\x1b]112\a"},
      {"linux", nullptr, ""},  // would show as text
      {"dumb", nullptr, ""},
      {"rxvt-unicode-256color", "0;default;15", "\x1b]12;0\a"},  // urxvt: its text colour, as it names it
      {"rxvt-unicode", "15;0", "\x1b]12;15\a"},
      {"rxvt-unicode", nullptr, ""},  // not told: left alone
      {"rxvt-unicode", "default;default", ""},
      {"rxvt-unicode", "16;0", ""},
      {"rxvt-unicode", "1x;0", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cursorColourRestore(c.term, c.colorFgBg), c.restore)
        << (c.term ? c.term : "(none)") << " " << (c.colorFgBg ? c.colorFgBg : "(none)");
}

TEST(Terminal, TerminalsKnownToRewrapTheirRows) {
  struct Case {
    const char* term;
    const char* vte;
    const char* konsole;
    bool rewraps;
  } cases[] = {
      {"tmux-256color", nullptr, nullptr, true}, {"screen.xterm-256color", nullptr, nullptr, true},
      {"xterm-kitty", nullptr, nullptr, true},   {"alacritty", nullptr, nullptr, true},
      {"xterm-256color", "7000", nullptr, true},  // a VTE terminal
      {"xterm-256color", nullptr, "221203", true},  // Konsole
      {"xterm-256color", nullptr, nullptr, false}, {"xterm-256color", "", "", false},
      {"rxvt-unicode-256color", nullptr, nullptr, false}, {nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rewrapsRowsOnResize(c.term, c.vte, c.konsole), c.rewraps) << (c.term ? c.term : "(none)");
}
