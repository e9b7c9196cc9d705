#include "platform/terminal.h"

#include <gtest/gtest.h>

TEST(Terminal, LocaleCodesetFromItsName) {
  constexpr auto kUtf8 = LocaleCodeset::Utf8, kNone = LocaleCodeset::None, kOther = LocaleCodeset::Other;
  struct Case {
    const char *lcAll, *lcCtype, *lang;
    LocaleCodeset codeset;
  } cases[] = {
      {nullptr, nullptr, nullptr, kNone},  // the terminal is asked
      {"C", nullptr, nullptr, kNone},
      {"POSIX", nullptr, nullptr, kNone},
      {"C.UTF-8", nullptr, nullptr, kUtf8},
      {nullptr, nullptr, "en_US.UTF-8", kUtf8},
      {nullptr, "de_DE.utf8", nullptr, kUtf8},
      {nullptr, nullptr, "sr_RS.UTF-8@latin", kUtf8},
      {nullptr, "UTF-8", nullptr, kUtf8},  // a codeset alone, as SSH clients send it
      {nullptr, "utf8", nullptr, kUtf8},
      {nullptr, nullptr, "de_DE", kOther},  // a Latin-1 locale on glibc
      {nullptr, nullptr, "de_DE.ISO-8859-1", kOther},
      {nullptr, nullptr, "ja_JP.eucJP", kOther},
      {nullptr, nullptr, "en_US.UTF-16", kOther},
      // LC_ALL first, then LC_CTYPE, then LANG; an empty value is unset.
      {"C", "en_US.UTF-8", "en_US.UTF-8", kNone},
      {"", "C.UTF-8", "C", kUtf8},
      {nullptr, "C", "en_US.UTF-8", kNone},
      {"", "", "en_US.UTF-8", kUtf8},
      {"", "", "", kNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(localeCodeset(c.lcAll, c.lcCtype, c.lang), c.codeset)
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
      {"st-256color", nullptr, ""},  // takes a colour, not the reset: left alone
      {"st", nullptr, ""},
      {"mlterm", nullptr, ""},       // never ends the reset's string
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
    bool notFollowed = false;  // its re-wrap cannot be followed: the window is drawn again
  } cases[] = {
      {"tmux-256color", nullptr, nullptr, true}, {"screen.xterm-256color", nullptr, nullptr, true},
      {"tmux-256color", "7000", nullptr, true},  // tmux in a VTE terminal: tmux's re-wrap is the one seen
      {"xterm-kitty", nullptr, nullptr, true, true},   {"alacritty", nullptr, nullptr, true, true},
      {"xterm-256color", "7000", nullptr, true, true},  // a VTE terminal
      {"xterm-256color", nullptr, "221203", true, true},  // Konsole
      {"xterm-256color", nullptr, nullptr, false}, {"xterm-256color", "", "", false},
      // urxvt cuts its rows mid-screen but re-wraps those that have scrolled
      {"rxvt-unicode-256color", nullptr, nullptr, false, true}, {"rxvt-unicode", nullptr, nullptr, false, true},
      {nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rewrapsRowsOnResize(c.term, c.vte, c.konsole), c.rewraps) << (c.term ? c.term : "(none)");
    EXPECT_EQ(rewrapNotFollowed(c.term, c.vte, c.konsole), c.notFollowed) << (c.term ? c.term : "(none)");
  }
}
