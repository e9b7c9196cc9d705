#pragma once
// Waiting for a file that another program holds for a moment (the game reads
// a mail file, or saves the player file): the count and the delivery wait
// alike, and nothing is locked while they wait.
#include "platform/clock.h"
#include "platform/run_failure.h"
#include "platform/signals.h"

#include <algorithm>
#include <poll.h>

// Waits `ms` milliseconds, without using the CPU; a signal that ends the run
// ends the pause and raises.
inline void pauseUnlessEnded(int ms) {
  pollfd wake{signalWakeFd(), POLLIN, 0};
  if (::poll(&wake, 1, ms) > 0) drainSignalWake();
  checkTermination();
}

class HeldFileWait {
 public:
  explicit HeldFileWait(int seconds) : start_(monotonicMs()), deadline_(start_ + seconds * 1000LL) {}

  // Pauses before the next try: a few milliseconds at first, longer as the
  // wait goes on, so that a game's short hold costs little and a long one
  // little CPU. False, at once, when the deadline has passed. A signal that
  // ends the run ends the pause and raises.
  bool pause() {
    const long long now = monotonicMs();
    if (now >= deadline_) return false;
    pauseUnlessEnded(static_cast<int>(std::min(pauseMs_, deadline_ - now)));
    pauseMs_ = std::min(pauseMs_ * 3 / 2 + 1, kLongestPauseMs);
    return true;
  }

  // Long enough that the sysop should be told what the run waits for.
  bool worthTelling() const { return monotonicMs() - start_ >= kTellAfterMs; }

 private:
  static constexpr long long kLongestPauseMs = 100;
  static constexpr long long kTellAfterMs = 1000;
  long long start_;
  long long deadline_;
  long long pauseMs_ = 2;
};
