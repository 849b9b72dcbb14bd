/*
 * Looks up the wait before a retry in a list that the constructor never leaves empty.
 */
#include "app/delivery/RetrySchedule.h"

#include <algorithm>

TRetrySchedule::TRetrySchedule()
    : TRetrySchedule({std::chrono::seconds(5), std::chrono::seconds(30), std::chrono::minutes(2)}) {}

TRetrySchedule::TRetrySchedule(std::vector<TCampaignClock::Duration> waits) : waits_(std::move(waits)) {
  if (waits_.empty()) waits_.push_back(TCampaignClock::Duration::zero());
}

TCampaignClock::Duration TRetrySchedule::WaitBefore(int retry) const {
  const auto index = static_cast<std::size_t>(std::max(retry, 0));
  // The subtraction relies on that: with three waits, retry 7 gets index 2, and a negative retry
  // gets index 0.
  return waits_[std::min(index, waits_.size() - 1)];
}
