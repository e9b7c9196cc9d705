#pragma once
// What the command line asks of a run, handed to runBroadcast.
#include <vector>

// Players first to last, both included; last 0: to the last player.
struct PlayerRange {
  long long first = 1;
  long long last = 0;
  bool operator==(const PlayerRange&) const = default;
};

struct RunOptions {
  std::vector<PlayerRange> players;  // in order, none overlapping; empty: every player
  int lockWaitSeconds = 20;          // how long a file another program holds is waited for; 0: not at all
};
