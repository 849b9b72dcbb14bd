#pragma once
// How the window delivers a run beyond the plain run: the campaign engine's settings as the
// operator sets them in the delivery dialog.
#include <string>

#include "app/delivery/CampaignSettings.h"
#include "app/delivery/CampaignStore.h"

struct TDeliverySettings {
  bool keepGoing = false;
  int retries = 3;
  std::string rate;           // as typed: "N/s", "N/min" or "N/h"; empty: no limit
  int maxPerConnection = 0;   // 0: no limit
  int connections = 1;        // connections sending at once, 1 to 32
  std::string journal;        // empty: no journal
  bool resume = false;        // go on with the run of `journal`
  bool skipSuppressed = false;  // leave out what the suppression store (its default file) holds
  bool skipDuplicates = false;  // send each address once
  std::string bounceAddress;    // sign each mail's MAIL FROM with a tag of it; empty: the sender

  // Any of these set makes the run a campaign; none keeps the plain run with its boxes.
  bool Campaign() const;
  // The engine's settings; a rate that cannot be read fails with Exception.
  TCampaignSettings CampaignSettings() const;
  // The suppression store the runs and the Suppressions window use: its default file.
  std::string StorePath() const;
  // What the run asks of the suppression store (nothing when neither is set).
  TStoreUse StoreUse() const;
  bool operator==(const TDeliverySettings&) const = default;
};
