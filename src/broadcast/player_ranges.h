#pragma once
// Lists of players as ranges: what `--players` asks for, who has the block.
#include "broadcast/run_options.h"

#include <string>
#include <string_view>

// A whole decimal number, digits only (no sign, no space), at most `most`.
bool parseWholeNumber(std::string_view text, long long most, long long& value);

// Numbers and ranges separated by commas ("3", "2,4-6", "9-"), put in
// ascending order with overlaps merged, so that no player is served twice.
// False when the text does not parse or names a player below 1.
bool parsePlayerList(std::string_view text, std::vector<PlayerRange>& ranges);

// The list as `--players` takes it ("1-2,5,9-").
std::string playerListText(const std::vector<PlayerRange>& ranges);

// The ranges bounded by `count` ("9-" becomes "9-count"); an empty list is
// every player, 1 to count. False when a range reaches past `count`.
bool playersWithin(const std::vector<PlayerRange>& ranges, long long count, std::vector<PlayerRange>& bounded);

// Adds one player to an ascending list.
void addPlayer(std::vector<PlayerRange>& ranges, long long player);

// The players of `from` that are not in `taken` (both ascending).
std::vector<PlayerRange> playersNotIn(const std::vector<PlayerRange>& from, const std::vector<PlayerRange>& taken);

// How many players the list holds (no range to the last in it).
long long playerTotal(const std::vector<PlayerRange>& ranges);
