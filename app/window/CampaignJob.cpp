#include "app/window/CampaignJob.h"

#include <filesystem>
#include <string>

#include "app/recipients/AddressList.h"
#include "app/delivery/CampaignRun.h"
#include "app/delivery/SendRun.h"
#include "app/window/DeliverySettings.h"

TCampaignResult RunWindowCampaign(TIdSMTP& smtp, const SendRunInput& input, const TDeliverySettings& delivery,
                                  TStopSwitch& stop, TCampaignReport& report) {
  // Absolute before the page's folder becomes the working directory.
  const std::string journalPath =
      delivery.journal.empty() ? std::string() : std::filesystem::absolute(delivery.journal).string();
  const TStringListAddresses list(input.addressLines);
  TCampaignRun run(smtp, input, list, [&input] { return input.addressLines; }, delivery.CampaignSettings(), journalPath,
                   delivery.resume);
  TSteadyCampaignClock clock;
  return run.Run(clock, stop, report);
}
