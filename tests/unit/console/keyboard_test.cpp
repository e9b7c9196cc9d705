/*
 * Checks the text a polled key turns into: a character key gives its one byte, an extended key a
 * zero byte and its code, and the rest nothing.
 */
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include "platform/pc_keys.h"

TEST(PollKey, WhatEachKeyGives) {
  using namespace std::string_literals;
  // The expected texts with a leading zero byte need the s suffix, since a plain literal would end
  // at that zero and compare as empty.
  struct Case {
    Key key;
    std::string text;
  } cases[] = {
      {characterKey('a'), "a"},
      {characterKey(13), "\r"},
      {characterKey(3), "\x03"},
      {characterKey(27), "\x1b"},
      {scanKey(scan::f(1)), "\0\x3b"s},
      {scanKey(scan::kUp), "\0\x48"s},
      {scanKey(scan::altF(12)), "\0\x8c"s},
      {scanKey(scan::kAltX), "\0\x2d"s},
      {scanKey(scan::kAltEquals), "\0\x83"s},
      {scanKey(scan::kShiftTab), "\0\x0f"s},
      {scanKey(scan::kCtrl2), "\0\x03"s},
      {scanKey(scan::kCtrlEnd), "\0\x75"s},
      {Key{KeyKind::Break, 0}, ""},
      {Key{KeyKind::Refused, 0}, ""},
      {scanKey(scan::kCtrlUp), ""},  // Ctrl-Up
      {scanKey(scan::kAltBackspace), ""},
      {scanKey(scan::kAltLeft), ""},
      {scanKey(kUnknownScan), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(pollTextOf(c.key), c.text) << int(c.key.code);
}
