#pragma once
// The time a campaign run reads and the waits it makes, behind an interface so that tests run the
// retry waits and the rate limit on a clock of their own.
#include <chrono>

class TStopSwitch;

class TCampaignClock {
public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using Duration = Clock::duration;

  virtual ~TCampaignClock() = default;
  virtual TimePoint Now() const = 0;
  // Waits until `until`, or less when a stop is requested.
  virtual void SleepUntil(TimePoint until, const TStopSwitch& stop) = 0;
};

// The machine's monotonic clock; a wait looks at the stop switch every few milliseconds.
class TSteadyCampaignClock : public TCampaignClock {
public:
  TimePoint Now() const override;
  void SleepUntil(TimePoint until, const TStopSwitch& stop) override;
};
