#include "app/delivery/CampaignStore.h"

#include "app/suppression/SuppressionEntry.h"
#include "message/IdMessage.h"

namespace {

constexpr std::string_view kMessageId = "Message-ID";

std::string RecipientsText(const TIdMessage& message) {
  std::string text;
  const TIdEMailAddressList& recipients = message.Recipients();
  for (std::size_t i = 0; i < recipients.Count(); ++i) (text += text.empty() ? "" : ",") += recipients[i].Address;
  return text;
}

}  // namespace

TCampaignStore::TCampaignStore(const TStoreUse& use, std::string_view description)
    : checks_(use.path), suppress_(use.suppress) {
  if (use.bounceAddress.empty()) return;
  bounce_.emplace(use.bounceAddress, use.separator);  // before the campaign is taken: a refusal leaves none behind
  campaign_ = checks_.StartCampaign(description);
  tagger_.emplace(checks_.TagKey());
  records_ = std::make_unique<TSuppressionStore>(use.path);
  log_ = std::make_unique<TSentMailLog>(*records_);
}

TCampaignStore::~TCampaignStore() = default;

// A read transaction of its own for each lookup would cost most of the lookup: a lock and an
// unlock of the store's WAL index and a look at the file, each a system call.
void TCampaignStore::RenewSnapshotWhenDue() {
  const auto now = std::chrono::steady_clock::now();
  if (!reading_ || lookupsInSnapshot_ >= kLookupsPerSnapshot || now - snapshotTaken_ >= kSnapshotAge) {
    reading_.reset();
    reading_ = checks_.BeginReading();
    lookupsInSnapshot_ = 0;
    snapshotTaken_ = now;
  }
  ++lookupsInSnapshot_;
}

std::optional<std::string> TCampaignStore::Suppression(std::string_view address) {
  const std::optional<std::string> normalised = NormalisedAddress(address);
  if (!normalised) return std::nullopt;  // no address: the run's own check refuses it
  RenewSnapshotWhenDue();
  const std::optional<TSuppression> found = checks_.Matching(*normalised);
  if (!found) return std::nullopt;
  std::string why = "suppressed: " + std::string(ReasonName(found->reason)) + " since " + found->firstTime;
  if (found->entry.starts_with('@')) why += " (the domain " + found->entry.substr(1) + ")";
  return why;
}

std::string TCampaignStore::EnvelopeSender(std::size_t index) const {
  return bounce_->With(tagger_->Tag({campaign_, static_cast<std::int64_t>(index + 1)}));
}

void TCampaignStore::RecordMail(const TIdMessage& message, std::size_t index) {
  const auto line = static_cast<std::int64_t>(index + 1);
  log_->Record({tagger_->Tag({campaign_, line}), message.ExtraHeaders().HeaderValue(kMessageId), campaign_, line,
                RecipientsText(message)});
}

void TCampaignStore::Flush() {
  if (log_) log_->Flush();
}
