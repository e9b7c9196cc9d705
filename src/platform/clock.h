#pragma once
// The one clock the tool waits by: monotonic, so a changed system time never
// stretches or cuts a wait.
#include <time.h>

// Milliseconds since an arbitrary fixed point.
inline long long monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
