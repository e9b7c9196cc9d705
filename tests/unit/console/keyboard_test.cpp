#include "console/keyboard.h"

#include <gtest/gtest.h>

TEST(PollKey, WhatEachKeyGives) {
  using namespace std::string_literals;
  struct Case {
    Key key;
    std::string text;
  } cases[] = {
      {characterKey('a'), "a"},         {characterKey(13), "\r"},          {characterKey(3), "\x03"},
      {characterKey(27), "\x1b"},       {scanKey(59), "\0\x3b"s},          {scanKey(72), "\0\x48"s},
      {scanKey(140), "\0\x8c"s},        {scanKey(45), "\0\x2d"s},          {scanKey(131), "\0\x83"s},
      {scanKey(15), "\0\x0f"s},         {scanKey(3), "\0\x03"s},           {scanKey(117), "\0\x75"s},
      {Key{KeyKind::Break, 0}, ""},     {Key{KeyKind::Refused, 0}, ""},    {scanKey(141), ""},  // Ctrl-Up
      {scanKey(14), ""},                {scanKey(155), ""},                {scanKey(kUnknownScan), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(pollTextOf(c.key), c.text) << int(c.key.code);
}
