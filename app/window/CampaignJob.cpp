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
  const TStoreUse store = delivery.StoreUse();
  SendRunInput runInput = input;
  // A bounce is traced by its tag or, when the tag is lost on the way, by the Message-ID it quotes.
  if (!store.bounceAddress.empty()) runInput.mail.messageId = true;
  TCampaignRun run(smtp, runInput, list, [&input] { return input.addressLines; }, delivery.CampaignSettings(),
                   journalPath, delivery.resume, store);
  TSteadyCampaignClock clock;
  return run.Run(clock, stop, report);
}
