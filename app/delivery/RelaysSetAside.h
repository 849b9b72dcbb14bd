#pragma once
// The relays of a spread run that failed to take a connection, set aside for a while so that the
// connections they would have served open on the others: a minute after the first failure,
// doubling with each failure in a row up to a quarter of an hour (at once for a failure that no
// wait mends). A connection to the relay mends it. Shared by the run's connections.
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

#include "app/delivery/CampaignClock.h"

class TRelaysSetAside {
public:
  static constexpr std::chrono::seconds FirstWait{60};
  static constexpr std::chrono::seconds LongestWait{900};

  explicit TRelaysSetAside(const TCampaignClock& clock) : clock_(clock) {}

  bool IsSetAside(const std::string& relay) const;
  // Sets the relay aside after a failure; returns for how long.
  std::chrono::seconds Failed(const std::string& relay, bool lasting);
  void Answered(const std::string& relay);

private:
  struct Failures {
    int inARow = 0;
    TCampaignClock::TimePoint until{};
  };

  const TCampaignClock& clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Failures> failures_;
};
