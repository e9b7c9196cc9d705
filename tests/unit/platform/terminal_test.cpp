#include "platform/terminal.h"

#include <gtest/gtest.h>

namespace {

TerminalEnvironment named(const char* term) {
  TerminalEnvironment e;
  e.term = term;
  return e;
}

}  // namespace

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
  for (const Case& c : cases) {
    TerminalEnvironment e;
    e.lcAll = c.lcAll;
    e.lcCtype = c.lcCtype;
    e.lang = c.lang;
    EXPECT_EQ(traitsFor(e).codeset, c.codeset)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " " << (c.lang ? c.lang : "-");
  }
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
  for (const Case& c : cases) {
    TerminalEnvironment e = named(c.term);
    e.colorFgBg = c.colorFgBg;
    EXPECT_EQ(traitsFor(e).cursorColourBack, c.restore)
        << (c.term ? c.term : "(none)") << " " << (c.colorFgBg ? c.colorFgBg : "(none)");
  }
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
    TerminalEnvironment e = named(c.term);
    e.vteVersion = c.vte;
    e.konsoleVersion = c.konsole;
    TerminalTraits t = traitsFor(e);
    EXPECT_EQ(t.rewrapsRows, c.rewraps) << (c.term ? c.term : "(none)");
    EXPECT_EQ(t.rewrapNotFollowed, c.notFollowed) << (c.term ? c.term : "(none)");
  }
}

// The kinds of terminal the environment names, each with what sets it apart.
TEST(Terminal, TraitsOfTheTerminalsTheEnvironmentNames) {
  struct Case {
    const char* term;
    const char* mlterm;  // MLTERM
    bool dumb, linuxConsole, st, blocksOnly;
    bool colourGoesBack;  // the run may set a cursor colour: the end puts the terminal's back
  } cases[] = {
      {"xterm-256color", nullptr, false, false, false, false, true},
      {"dumb", nullptr, true, false, false, false, false},
      {"linux", nullptr, false, true, false, false, false},
      {"st-256color", nullptr, false, false, true, false, false},
      {"st", nullptr, false, false, true, false, false},
      {"stterm", nullptr, false, false, false, false, true},
      {"mlterm", nullptr, false, false, false, true, false},
      {"xterm", "3.9.3", false, false, false, true, false},  // mlterm whose TERM says xterm
      {"xterm", "", false, false, false, true, false},
      {nullptr, nullptr, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    TerminalEnvironment e = named(c.term);
    e.mlterm = c.mlterm;
    TerminalTraits t = traitsFor(e);
    std::string what = std::string(c.term ? c.term : "(none)") + (c.mlterm ? " MLTERM" : "");
    EXPECT_EQ(t.dumb, c.dumb) << what;
    EXPECT_EQ(t.linuxConsole, c.linuxConsole) << what;
    EXPECT_EQ(t.st, c.st) << what;
    EXPECT_EQ(t.blocksOnly, c.blocksOnly) << what;
    EXPECT_EQ(!t.cursorColourBack.empty(), c.colourGoesBack) << what;
  }
}

// The start's other queries go only to terminals whose answer to the
// secondary device attributes is known to come from one that takes them;
// the answers are those the terminals gave.
TEST(Terminal, StartQueriesChosenByTheTerminalsIdentity) {
  struct Case {
    const char* terminal;
    bool answered;
    int type, version;
    const char* term;
    StartQueries queries;  // shape, modes, probe, cursor colour, its colour asked, block cursor
  } cases[] = {
      {"xterm 379", true, 41, 379, "xterm", {true, true, true, true, false}},
      {"VTE 0.70 (xfce4-terminal)", true, 65, 7006, "xterm-256color", {true, true, true, true, false}},
      {"kitty 0.26", true, 1, 4000, "xterm-kitty", {true, true, true, true, false}},
      {"mlterm 3.9", true, 24, 279, "xterm", {true, true, true, false, false, true}},  // its TERM may say xterm
      {"xterm as a VT320", true, 24, 379, "xterm", {true, true, true, true, false}},
      {"libvterm", true, 0, 100, "xterm-256color", {true, true, true, true, false}},
      {"urxvt 9.30", true, 85, 95, "rxvt-unicode-256color", {false, true, true, true, false}},  // no shape query
      {"Konsole 22.12", true, 1, 115, "xterm-256color", {false, false, true, true, false}},   // ignores both
      {"PuTTY 0.78", true, 0, 136, "xterm", {false, false, true, true, false}},      // prints the shape query
      {"zutty 0.14", true, 64, 0, "xterm-256color", {false, false, true, true, false}},  // prints the mode query's "p"
      {"GNU screen 4.9", true, 83, 40900, "screen", {false, false, true, true, false}},  // hands the shape query on
      {"tmux 3.3a", true, 84, 0, "tmux-256color", {false, false, true, true, false}},
      {"alacritty 0.11", true, 0, 1700, "alacritty", {false, false, true, true, false}},
      {"an unknown one", true, 7, 1, "xterm", {false, false, true, true, false}},
      {"st 0.9 (no answer)", false, 0, 0, "st-256color", {false, false, false, true, true}},
      {"no answer", false, 0, 0, "xterm-256color", {false, false, false, false, false}},
      {"no answer, no TERM", false, 0, 0, nullptr, {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    StartQueries q = queriesFor(c.answered, c.type, c.version, traitsFor(named(c.term)).st);
    EXPECT_EQ(q.cursorShape, c.queries.cursorShape) << c.terminal;
    EXPECT_EQ(q.modes, c.queries.modes) << c.terminal;
    EXPECT_EQ(q.utf8Probe, c.queries.utf8Probe) << c.terminal;
    EXPECT_EQ(q.cursorColour, c.queries.cursorColour) << c.terminal;
    EXPECT_EQ(q.askCursorColour, c.queries.askCursorColour) << c.terminal;
    EXPECT_EQ(q.blockCursor, c.queries.blockCursor) << c.terminal;
  }
}
