/*
 * Tracks failures in a row and the end of the wait for each relay, under one mutex.
 */
#include "app/delivery/RelaysSetAside.h"

#include <algorithm>

bool TRelaysSetAside::IsSetAside(const std::string& relay) const {
  const std::lock_guard lock(mutex_);
  const auto found = failures_.find(relay);
  // An entry outlives its wait: only Answered erases it, so a failure after the wait still doubles
  // the next one.
  return found != failures_.end() && clock_.Now() < found->second.until;
}

std::chrono::seconds TRelaysSetAside::Failed(const std::string& relay, bool lasting) {
  const std::lock_guard lock(mutex_);
  Failures& failures = failures_[relay];
  failures.inARow = std::min(failures.inARow + 1, 16);  // far beyond the longest wait's doublings
  // Waits run 60, 120, 240 and 480 seconds; the fifth, 960, is cut to 900.
  const std::chrono::seconds wait =
      lasting ? LongestWait : std::min(LongestWait, FirstWait * (1 << (failures.inARow - 1)));
  failures.until = clock_.Now() + wait;
  return wait;
}

void TRelaysSetAside::Answered(const std::string& relay) {
  const std::lock_guard lock(mutex_);
  failures_.erase(relay);
}
