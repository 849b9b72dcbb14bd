#include "app/delivery/RateLimiter.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/Exception.h"

TRateLimiter::TRateLimiter(double perSecond, const TCampaignClock& clock)
    : interval_(std::chrono::duration_cast<TCampaignClock::Duration>(std::chrono::duration<double>(1.0 / perSecond))),
      clock_(clock),
      next_(clock.Now()) {}

TCampaignClock::TimePoint TRateLimiter::Take() {
  const TCampaignClock::TimePoint now = clock_.Now();
  const TCampaignClock::TimePoint leave = std::max(now, next_);
  // A mail a little late (a wait that overslept, a slow transaction) keeps the schedule, so such
  // delays do not add up to a lower rate; one later than a whole interval starts it afresh from
  // now: the bucket holds one token, and time spent idle buys no burst.
  next_ = (now - next_ < interval_ ? next_ : now) + interval_;
  return leave;
}

bool TRateLimiter::TakeIfDue() {
  if (next_ - clock_.Now() > interval_) return false;
  Take();
  return true;
}

double ParseRate(std::string_view text) {
  const auto refuse = [&] { return Exception("'" + std::string(text) + "' is not a rate such as 50/s, 600/min or 3000/h"); };
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) throw refuse();
  double count = 0;
  const std::string_view number = text.substr(0, slash);
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
  if (error != std::errc() || end != number.data() + number.size() || !(count > 0) || !std::isfinite(count)) throw refuse();
  const std::string_view unit = text.substr(slash + 1);
  if (unit == "s") return count;
  if (unit == "min") return count / 60;
  if (unit == "h") return count / 3600;
  throw refuse();
}
