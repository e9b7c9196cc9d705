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
      {"\x1bP1$r2 q\x1b\\\x1b[?1;1$y\x1b[2;1R", true, 2, 1, 2, ""},  // the cursor keys' mode too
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
  // The cursor keys' mode report: application mode (1, or 3 for fixed) is given back at the end.
  EXPECT_EQ(findTerminalAnswers("\x1b[?1;1$y\x1b[2;1R").cursorKeys, 1);
  EXPECT_EQ(findTerminalAnswers("\x1b[?1;2$yab\x1b[2;1R").cursorKeys, 2);
  EXPECT_EQ(findTerminalAnswers("\x1b[?1;2$yab\x1b[2;1R").typed, "ab");
  EXPECT_EQ(findTerminalAnswers("\x1b[?1;1$y").cursorKeys, -1);
}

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
