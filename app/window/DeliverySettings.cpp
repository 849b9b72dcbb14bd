/*
 * Translates the operator's delivery settings into what the campaign engine and the suppression
 * store take, and decides whether a run needs the engine at all.
 */
#include "app/window/DeliverySettings.h"

#include <algorithm>

#include "app/delivery/RateLimiter.h"
#include "platform/Exception.h"

// Retries and resume don't count: alone they leave the run a plain one.
bool TDeliverySettings::Campaign() const {
  return keepGoing || !rate.empty() || maxPerConnection > 0 || connections > 1 || !journal.empty() || skipSuppressed ||
         skipDuplicates || !bounceAddress.empty();
}

TCampaignSettings TDeliverySettings::CampaignSettings() const {
  TCampaignSettings settings;
  settings.keepGoing = keepGoing;
  settings.retries = retries;
  settings.skipDuplicates = skipDuplicates;
  settings.maxPerConnection = static_cast<std::size_t>(maxPerConnection);
  // Held within 1 to 32: 0 becomes 1, 40 becomes 32.
  settings.connections = static_cast<std::size_t>(std::clamp(connections, 1, 32));
  if (!rate.empty()) {
    try {
      settings.ratePerSecond = ParseRate(rate);
    } catch (const Exception& problem) {
      // Names the setting, since the parser's message alone may not say which field is wrong.
      throw Exception("rate: " + problem.Message());
    }
  }
  return settings;
}

TStoreUse TDeliverySettings::StoreUse() const {
  TStoreUse use;
  use.suppress = skipSuppressed;
  use.bounceAddress = bounceAddress;
  // The path stays empty when the run wants nothing of the store.
  if (use.Wanted()) use.path = StorePath();
  return use;
}

std::string TDeliverySettings::StorePath() const { return TSuppressionStore::DefaultPath(); }
