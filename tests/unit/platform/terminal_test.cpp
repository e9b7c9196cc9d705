#include "platform/terminal.h"

#include <gtest/gtest.h>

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
