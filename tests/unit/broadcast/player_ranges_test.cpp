// Lists of players: what --players takes, and who has the block and who not.
#include "broadcast/player_ranges.h"
#include "command_line.h"

#include <gtest/gtest.h>

namespace {

// Parses a list and prints it back, so one string comparison covers acceptance, sorting and
// merging; a refused list gives a text that no valid list can print.
std::string listOf(const char* text) {
  std::vector<PlayerRange> ranges;
  return parsePlayerList(text, ranges) ? playerListText(ranges) : "(refused)";
}

// Items may come in any order. Overlapping, touching and repeated ones are joined: "1-2,3" becomes
// "1-3", and the open range in "3-,5" swallows the 5.
TEST(PlayerList, ParsesNumbersAndRangesInOrderWithoutOverlaps) {
  struct Case {
    const char* text;
    const char* list;
  } cases[] = {
      {"3", "3"}, {"2,4-6", "2,4-6"}, {"9-", "9-"}, {"007", "7"}, {"5,3", "3,5"}, {"1-4,2-6", "1-6"},
      {"1-2,3", "1-3"}, {"4,4", "4"}, {"3-,5", "3-"}, {"1,9-,4-5", "1,4-5,9-"}, {"2-2", "2"},
      // Refused: nothing below 1, no reversed range, no blanks, signs or empty items.
      {"0", "(refused)"}, {"0-3", "(refused)"}, {"3-2", "(refused)"}, {"", "(refused)"}, {",", "(refused)"},
      {"1,,2", "(refused)"}, {"1,", "(refused)"}, {"-3", "(refused)"}, {"+3", "(refused)"}, {" 3", "(refused)"},
      {"3 ", "(refused)"}, {"1-2-3", "(refused)"}, {"a", "(refused)"}, {"99999999999999999999", "(refused)"},
  };
  for (const Case& c : cases) EXPECT_EQ(listOf(c.text), c.list) << '"' << c.text << '"';
}

// An empty request means every player, so with a count of 4 it becomes 1-4. A last number of 0
// marks a range without an end, which is closed at the count.
TEST(PlayerList, BoundedByTheCount) {
  std::vector<PlayerRange> bounded;
  ASSERT_TRUE(playersWithin({}, 4, bounded));
  EXPECT_EQ(playerListText(bounded), "1-4");
  // No players at all is still a success when nobody was named, and the 1-4 left by the call
  // before must be gone from the result.
  ASSERT_TRUE(playersWithin({}, 0, bounded));
  EXPECT_TRUE(bounded.empty());
  ASSERT_TRUE(playersWithin({{2, 2}, {4, 0}}, 6, bounded));
  EXPECT_EQ(playerListText(bounded), "2,4-6");
  // Naming a player beyond the count fails instead of being cut down: 2-7 of 6, an open range from
  // 7 of 6, and player 1 of 0.
  EXPECT_FALSE(playersWithin({{2, 7}}, 6, bounded));
  EXPECT_FALSE(playersWithin({{7, 0}}, 6, bounded));
  EXPECT_FALSE(playersWithin({{1, 1}}, 0, bounded));
}

// Players are added out of order, so 7 stands alone until 5 and 6 arrive and the three become one
// range.
TEST(PlayerList, ServedPlayersAndTheRest) {
  std::vector<PlayerRange> served;
  for (long long p : {1, 2, 3, 7, 5, 6, 9}) addPlayer(served, p);
  EXPECT_EQ(playerListText(served), "1-3,5-7,9");
  // Player 4 closes the gap between 1-3 and 5-7, leaving one range; adding 2 again changes
  // nothing, which keeps the total at 8.
  addPlayer(served, 4);
  addPlayer(served, 2);
  EXPECT_EQ(playerListText(served), "1-7,9");
  EXPECT_EQ(playerListText(playersNotIn({{1, 12}}, served)), "8,10-12");
  EXPECT_EQ(playerListText(playersNotIn({{2, 3}, {8, 10}}, served)), "8,10");
  EXPECT_TRUE(playersNotIn({{3, 5}}, served).empty());
  EXPECT_EQ(playerListText(playersNotIn({{1, 3}}, {})), "1-3");
  EXPECT_EQ(playerTotal(served), 8);
}

// Both "--name value" and "--name=value" are accepted. Help and version must stand alone, short
// options cannot be bundled as in "-hV", and an option may not be given twice. The lock wait is a
// whole number from 0 to 86400, and 20 when not given.
TEST(CommandLine, OptionsAndUsageErrors) {
  struct Case {
    std::vector<const char*> args;
    CommandLine::Action action;
    std::string players;  // as parsed, for a run
    int lockWait;
  } cases[] = {
      {{}, CommandLine::Action::Run, "", 20},
      {{"--help"}, CommandLine::Action::Help, "", 20},
      {{"-h"}, CommandLine::Action::Help, "", 20},
      {{"--version"}, CommandLine::Action::Version, "", 20},
      {{"-V"}, CommandLine::Action::Version, "", 20},
      {{"--players", "2,4-"}, CommandLine::Action::Run, "2,4-", 20},
      {{"--players=3"}, CommandLine::Action::Run, "3", 20},
      {{"--lock-wait", "0", "--players", "1"}, CommandLine::Action::Run, "1", 0},
      {{"--lock-wait=86400"}, CommandLine::Action::Run, "", 86400},
      {{"-v"}, CommandLine::Action::UsageError, "", 20},
      {{"--version", "extra"}, CommandLine::Action::UsageError, "", 20},
      {{"--help", "--version"}, CommandLine::Action::UsageError, "", 20},
      {{"--players", "1", "--help"}, CommandLine::Action::UsageError, "", 20},
      {{"-hV"}, CommandLine::Action::UsageError, "", 20},
      {{"--bogus"}, CommandLine::Action::UsageError, "", 20},
      {{"message.txt"}, CommandLine::Action::UsageError, "", 20},
      {{"--players"}, CommandLine::Action::UsageError, "", 20},
      {{"--players", "0"}, CommandLine::Action::UsageError, "", 20},
      {{"--players", "1", "--players", "2"}, CommandLine::Action::UsageError, "", 20},
      {{"--playersx=1"}, CommandLine::Action::UsageError, "", 20},
      {{"--lock-wait", "-1"}, CommandLine::Action::UsageError, "", 20},
      {{"--lock-wait", "1.5"}, CommandLine::Action::UsageError, "", 20},
      {{"--lock-wait", "86401"}, CommandLine::Action::UsageError, "", 20},
      {{"--lock-wait"}, CommandLine::Action::UsageError, "", 20},
  };
  for (const Case& c : cases) {
    // The first element is the program's name, which the parser skips; the options under test
    // follow it.
    std::vector<const char*> argv{"rezarezop"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandLine got = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(got.action, c.action) << what;
    if (got.action == CommandLine::Action::UsageError) {
      EXPECT_FALSE(got.error.empty()) << what;
    }
    // Options count only for a run, so the players and lockWait columns of the other rows are
    // placeholders that are not compared.
    if (c.action != CommandLine::Action::Run) continue;
    EXPECT_EQ(playerListText(got.options.players), c.players) << what;
    EXPECT_EQ(got.options.lockWaitSeconds, c.lockWait) << what;
  }
}

}  // namespace
