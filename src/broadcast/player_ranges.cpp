/*
 * Parses the text of `--players` into ascending, disjoint ranges and does the set arithmetic a run
 * needs on them. In a parsed list a `last` of 0 stands for no upper end. playersWithin puts the
 * player count in its place, and addPlayer, playersNotIn and playerTotal need that done first,
 * because they compare `last` as a plain number.
 */
#include "broadcast/player_ranges.h"

#include <algorithm>

namespace {

// Player numbers stay far below this (a PLAYER.DAT of 2 GiB holds fewer than
// ten million records); it keeps the arithmetic clear of overflow.
constexpr long long kMostPlayerNumber = 1'000'000'000'000LL;

bool parseNumber(std::string_view text, long long& value) { return parseWholeNumber(text, kMostPlayerNumber, value); }

// "To the last" sorts after every number.
long long endOf(const PlayerRange& r) { return r.last == 0 ? kMostPlayerNumber + 1 : r.last; }

}  // namespace

// The limit is tested after each digit, so `value` never passes ten times `most` plus 9 before the
// loop stops. On false it may hold the digits read so far.
bool parseWholeNumber(std::string_view text, long long most, long long& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > most) return false;
  }
  return true;
}

bool parsePlayerList(std::string_view text, std::vector<PlayerRange>& ranges) {
  ranges.clear();
  // Collected apart from `ranges`, which stays empty when an item is refused.
  std::vector<PlayerRange> parsed;
  size_t at = 0;
  for (;;) {
    size_t comma = text.find(',', at);
    std::string_view item = text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    size_t dash = item.find('-');
    PlayerRange r;
    if (dash == std::string_view::npos) {
      // An empty item fails here, so "", "2," and "1,,3" are all refused.
      if (!parseNumber(item, r.first)) return false;
      r.last = r.first;
    } else {
      if (!parseNumber(item.substr(0, dash), r.first)) return false;
      std::string_view to = item.substr(dash + 1);
      // Only a bare dash gives 0: "5-0" fails the order test below, and "0-0" the test of `first`.
      if (to.empty()) r.last = 0;
      else if (!parseNumber(to, r.last) || r.last < r.first) return false;
    }
    if (r.first < 1) return false;
    parsed.push_back(r);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  std::sort(parsed.begin(), parsed.end(), [](const PlayerRange& a, const PlayerRange& b) { return a.first < b.first; });
  for (const PlayerRange& r : parsed) {
    // The + 1 joins ranges that merely touch: "4-6,7" becomes 4-7. After "5-" every later range is
    // swallowed.
    if (!ranges.empty() && r.first <= endOf(ranges.back()) + 1) {
      if (endOf(r) > endOf(ranges.back())) ranges.back().last = r.last;
      continue;
    }
    ranges.push_back(r);
  }
  return true;
}

std::string playerListText(const std::vector<PlayerRange>& ranges) {
  std::string text;
  for (const PlayerRange& r : ranges) {
    if (!text.empty()) text += ',';
    text += std::to_string(r.first);
    if (r.last == 0) text += '-';
    else if (r.last != r.first) text += "-" + std::to_string(r.last);
  }
  return text;
}

bool playersWithin(const std::vector<PlayerRange>& ranges, long long count, std::vector<PlayerRange>& bounded) {
  bounded.clear();
  if (ranges.empty()) {
    if (count > 0) bounded.push_back({1, count});
    return true;
  }
  for (const PlayerRange& r : ranges) {
    // An open range passes the second test with its 0, so `first` decides: with 8 players "9-" is
    // refused, with 12 it becomes 9-12.
    if (r.first > count || r.last > count) return false;
    bounded.push_back({r.first, r.last == 0 ? count : r.last});
  }
  return true;
}

void addPlayer(std::vector<PlayerRange>& ranges, long long player) {
  // Players are served in ascending order but for the ones tried again at
  // the end: the common case is the back.
  auto at = std::lower_bound(ranges.begin(), ranges.end(), player,
                             [](const PlayerRange& r, long long p) { return r.last < p; });
  if (at != ranges.end() && at->first <= player) return;
  // `at` is the first range ending at or after the player. Adding 4 to 1-3,5-6 touches both
  // neighbours, which become 1-6.
  bool joinsBefore = at != ranges.begin() && std::prev(at)->last + 1 == player;
  bool joinsAfter = at != ranges.end() && at->first == player + 1;
  if (joinsBefore && joinsAfter) {
    std::prev(at)->last = at->last;
    ranges.erase(at);
  } else if (joinsBefore) {
    std::prev(at)->last = player;
  } else if (joinsAfter) {
    at->first = player;
  } else {
    ranges.insert(at, PlayerRange{player, player});
  }
}

std::vector<PlayerRange> playersNotIn(const std::vector<PlayerRange>& from, const std::vector<PlayerRange>& taken) {
  std::vector<PlayerRange> rest;
  size_t t = 0;
  for (PlayerRange r : from) {
    while (t < taken.size() && taken[t].last < r.first) ++t;
    // `u` runs ahead while `t` stays, since a taken range may reach into the next one of `from`.
    // 1-9 without 2-3,5 leaves 1,4,6-9.
    for (size_t u = t; u < taken.size() && taken[u].first <= r.last; ++u) {
      if (taken[u].first > r.first) rest.push_back({r.first, taken[u].first - 1});
      r.first = std::max(r.first, taken[u].last + 1);
    }
    if (r.first <= r.last) rest.push_back(r);
  }
  return rest;
}

long long playerTotal(const std::vector<PlayerRange>& ranges) {
  long long total = 0;
  for (const PlayerRange& r : ranges) total += r.last - r.first + 1;
  return total;
}
