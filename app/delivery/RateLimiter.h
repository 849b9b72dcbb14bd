#pragma once
// A token bucket that keeps a run at a provider's rate: one token per mail, refilled at the rate,
// holding at most one, so mails leave evenly spaced and never in a burst. A mail that left a little
// late does not push the ones after it back, so over a minute the run keeps the rate itself.
#include <string_view>

#include "app/delivery/CampaignClock.h"

class TRateLimiter {
public:
  // `perSecond` above 0.
  TRateLimiter(double perSecond, const TCampaignClock& clock);
  // When the next mail may leave: now, or later when the bucket is empty. Taking that time takes
  // the token: call it once per mail, then wait until the time returned.
  TCampaignClock::TimePoint Take();
  // Takes the next mail's turn when it comes within one interval; false (nothing taken) when it is
  // further off. Its commands may then go out ahead of it: the mail itself follows a round trip
  // later, and the turns after it keep their spacing.
  bool TakeIfDue();

private:
  TCampaignClock::Duration interval_;
  const TCampaignClock& clock_;
  TCampaignClock::TimePoint next_;  // when the bucket holds its one token again
};

// The mails per second a --rate value names: "N/s", "N/min" or "N/h" with N a positive number
// ("2.5/s" is allowed). Anything else fails with Exception "'%s' is not a rate such as 50/s, 600/min or 3000/h".
double ParseRate(std::string_view text);
