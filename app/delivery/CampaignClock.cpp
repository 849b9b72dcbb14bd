/*
 * Waits in slices of at most 20 ms, so that a stop request ends even a long wait after about one
 * slice; a time already past returns at once.
 */
#include "app/delivery/CampaignClock.h"

#include <algorithm>
#include <thread>

#include "app/input/StopSwitch.h"

namespace {

constexpr std::chrono::milliseconds kStopCheck{20};

}  // namespace

TCampaignClock::TimePoint TSteadyCampaignClock::Now() const { return Clock::now(); }

void TSteadyCampaignClock::SleepUntil(TimePoint until, const TStopSwitch& stop) {
  for (TimePoint now = Clock::now(); now < until && !stop.Requested(); now = Clock::now())
    std::this_thread::sleep_for(std::min<Duration>(until - now, kStopCheck));
}
