#include "app/window/DeliverySettings.h"

#include "app/RateLimiter.h"
#include "platform/Exception.h"

bool TDeliverySettings::Campaign() const {
  return keepGoing || !rate.empty() || maxPerConnection > 0 || !journal.empty();
}

TCampaignSettings TDeliverySettings::CampaignSettings() const {
  TCampaignSettings settings;
  settings.keepGoing = keepGoing;
  settings.retries = retries;
  settings.maxPerConnection = static_cast<std::size_t>(maxPerConnection);
  if (!rate.empty()) {
    try {
      settings.ratePerSecond = ParseRate(rate);
    } catch (const Exception& problem) {
      throw Exception("rate: " + problem.Message());
    }
  }
  return settings;
}
