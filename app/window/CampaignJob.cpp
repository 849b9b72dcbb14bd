#include "app/window/CampaignJob.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "app/AddressList.h"
#include "app/BuildMessage.h"
#include "app/EnvelopeCheck.h"
#include "app/Fingerprint.h"
#include "app/Journal.h"
#include "app/JournalState.h"
#include "app/Preflight.h"
#include "app/RunSettings.h"
#include "app/SendRun.h"
#include "app/StopSwitch.h"
#include "app/WorkingFolder.h"
#include "app/window/DeliverySettings.h"
#include "message/IdMessage.h"
#include "platform/Exception.h"
#include "smtp/IdSMTP.h"

namespace {

std::vector<std::string> ApplySettings(TIdSMTP& smtp, const SendRunInput& input) {
  CheckSingleLine("smtp host", input.host);
  std::vector<std::string> relays = SplitRelays(input.host);
  if (relays.empty()) throw Exception("The smtp host names no relay");
  smtp.Port = PortNumber(input.portText);
  CheckSingleLine("subject", input.subject);
  CheckSingleLine("sender (from)", input.sender);
  CheckSenderAddress(input.sender);
  smtp.Host = relays.front();
  return relays;
}

void CheckImages(const TIdMessage& message) {
  const std::vector<std::string> unreadable = UnreadableImages(message);
  if (unreadable.empty()) return;
  std::string text(SUnreadableImages);
  for (const std::string& image : unreadable) text += "\n  " + image;
  throw Exception(text);
}

std::unique_ptr<TJournal> OpenJournal(const std::string& path, bool resume, const std::string& fingerprint,
                                      std::optional<TJournalState>& earlier) {
  if (path.empty()) return nullptr;
  std::unique_ptr<TJournal> journal;
  if (resume) {
    earlier = TJournalState::Read(path);
    earlier->CheckFingerprint(fingerprint);
    journal = TJournal::Continue(path, earlier->CompleteBytes());
  } else {
    journal = TJournal::CreateNew(path);
  }
  journal->RecordStart(fingerprint);
  return journal;
}

}  // namespace

TCampaignResult RunWindowCampaign(TIdSMTP& smtp, const SendRunInput& input, const TStringList& imageExtensions,
                                  const TDeliverySettings& delivery, TStopSwitch& stop, TCampaignReport& report) {
  const TCampaignSettings settings = delivery.CampaignSettings();
  // Absolute before the page's folder becomes the working directory.
  const std::string journalPath =
      delivery.journal.empty() ? std::string() : std::filesystem::absolute(delivery.journal).string();
  const std::vector<std::string> relays = ApplySettings(smtp, input);
  const TWorkingFolder pageFolder(input.pageFolder);
  const std::unique_ptr<TIdMessage> message = BuildMessage(input, imageExtensions);
  if (settings.keepGoing) CheckImages(*message);
  const TStringListAddresses list(input.addressLines);
  std::optional<TJournalState> earlier;
  std::unique_ptr<TJournal> journal =
      OpenJournal(journalPath, delivery.resume, CampaignFingerprint(list, input), earlier);

  TSmtpCampaignConnection connection(smtp, relays);
  TSteadyCampaignClock clock;
  TCampaign campaign(connection, *message, list, settings, clock, stop, report);
  campaign.SetJournal(journal.get());
  campaign.SetEarlierRun(earlier ? &*earlier : nullptr);
  return campaign.Run();  // the journal is synced and closed as it goes out of scope
}
