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
