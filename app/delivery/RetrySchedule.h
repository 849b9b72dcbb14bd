#pragma once
// How long a run waits before it tries a deferred line again, or a relay that did not answer: the
// n-th wait of the schedule before the n-th retry, its last wait for any retry after that.
#include <chrono>
#include <vector>

#include "app/delivery/CampaignClock.h"

class TRetrySchedule {
public:
  // About 5 seconds, 30 seconds, 2 minutes: long enough for greylisting to let a retry through.
  TRetrySchedule();
  explicit TRetrySchedule(std::vector<TCampaignClock::Duration> waits);
  // The wait before retry `retry` (0 for the first).
  TCampaignClock::Duration WaitBefore(int retry) const;

private:
  std::vector<TCampaignClock::Duration> waits_;
};
