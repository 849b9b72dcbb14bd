/*
 * Prepares a campaign completely before anything is sent, then hands it to the engine. The
 * constructor goes from relays to message, images, per-line mail, store and journal, and an
 * exception at any step ends it there. Run then wires these parts into a local TCampaign:
 * callbacks shape and note each mail, extra clients join the caller's own, and the journal gets
 * the outcomes. The callbacks reach the store and the mail through this object, so it has to
 * outlive the run.
 */
#include "app/delivery/CampaignRun.h"

#include <algorithm>
#include <utility>

#include "app/page/BuildMessage.h"
#include "app/delivery/CampaignConnection.h"
#include "app/delivery/Fingerprint.h"
#include "app/page/InlineImages.h"
#include "app/delivery/Journal.h"
#include "app/delivery/RelaysSetAside.h"
#include "app/page/Preflight.h"
#include "app/input/Secret.h"
#include "app/delivery/SendRun.h"
#include "message/IdMessage.h"
#include "platform/Exception.h"
#include "smtp/IdSMTP.h"

namespace {

// The relays a run's host names, after the checks every run makes.
std::vector<TRelay> ApplyCampaignSettings(TIdSMTP& smtp, const SendRunInput& input) {
  ApplySettings(smtp, input);
  std::vector<TRelay> relays = ParseRelays(input.host);
  if (relays.empty()) throw Exception("The smtp host names no relay");
  smtp.Host = relays.front().host;
  return relays;
}

void CheckImages(const TIdMessage& message) {
  const std::vector<std::string> unreadable = UnreadableImages(message);
  if (unreadable.empty()) return;
  std::string text(SUnreadableImages);
  for (const std::string& image : unreadable) text += "\n  " + image;
  throw Exception(text);
}

// With a store, a mailto unsubscribe URL carries each mail's token, signed with the store's key.
SendRunInput WithUnsubscribeKey(const SendRunInput& input, const TStoreUse& store) {
  // The key goes into a copy, so the caller's input, from which each extra connection's message is
  // built, does not get it.
  SendRunInput keyed = input;
  if (store.Wanted() && !input.mail.listUnsubscribe.empty())
    keyed.mail.unsubscribeKey = TSuppressionStore(store.path).TagKey();
  return keyed;
}

}  // namespace

// A connection beyond the first: a client set up as the first one is, with a message of its own
// (each connection's thread fills in its message's recipients as it goes).
struct TCampaignRun::ExtraConnection {
  ExtraConnection(const TIdSMTP& first, const std::vector<TRelay>& relays, TRelaysSetAside* setAside,
                  const SendRunInput& input, const TCampaignMail& mail) {
    smtp.Assign(&first);
    smtp.ConnectTimeout = first.ConnectTimeout;
    smtp.ReadTimeout = first.ReadTimeout;
    smtp.WriteTimeout = first.WriteTimeout;
    smtp.Signer = mail.Signer();
    smtp.ShareAttachmentCache(first);
    message = BuildMessage(input, BuildImageExtensions());
    // Built last, once the client it works through is fully set up; the optional makes that delay
    // possible.
    connection.emplace(smtp, relays, setAside);
  }
  ~ExtraConnection() { WipeString(smtp.Password); }

  // Declared before the connection that uses it, and so destroyed after it.
  TIdSMTP smtp;
  std::unique_ptr<TIdMessage> message;
  std::optional<TSmtpCampaignConnection> connection;
};

TCampaignRun::TCampaignRun(TIdSMTP& smtp, const SendRunInput& input, const TAddressList& list,
                           const WholeList& wholeList, const TCampaignSettings& settings,
                           const std::string& journalPath, bool resume, const TStoreUse& store)
    : smtp_(smtp), input_(input), settings_(settings) {
  relays_ = ApplyCampaignSettings(smtp, input);
  // A weight of 1 changes nothing and passes without --spread; a weight of 3, say, is refused
  // there.
  const bool weighted = std::any_of(relays_.begin(), relays_.end(), [](const TRelay& relay) { return relay.weight != 1; });
  if (weighted && !settings_.spread)
    throw Exception("A relay's weight (host*N) shares out the connections of --spread, which is not set");
  // Has to precede the message, the images and the fingerprint's attachments, whose relative paths
  // are looked up from this folder.
  pageFolder_.emplace(input.pageFolder);
  message_ = BuildMessage(input, BuildImageExtensions());
  CheckImages(*message_);
  mail_ = std::make_unique<TCampaignMail>(WithUnsubscribeKey(input, store), list, wholeList, *message_);
  UseStore(store);
  // Comes last because locking a new journal creates its file: a setting or image refused above
  // leaves none behind.
  OpenJournal(journalPath, resume, CampaignFingerprint(list, input));
}

// The hooks go into this run's own copy of the settings. Each is set only if the store does that
// job, since EnvelopeSender needs the tagger that exists only with a bounce address. Without a
// wanted use store_ stays null, which Run tests for.
void TCampaignRun::UseStore(const TStoreUse& use) {
  if (!use.Wanted()) return;
  store_ = std::make_unique<TCampaignStore>(use, input_.subject + " from " + input_.sender);
  if (store_->Suppresses())
    settings_.suppression = [this](std::string_view address) { return store_->Suppression(address); };
  if (store_->SignsBounces())
    settings_.envelopeSender = [this](std::size_t index) { return store_->EnvelopeSender(index); };
}

// The journal of this run, locked first: a new one, or the earlier run's when resuming, checked
// against this list.
void TCampaignRun::OpenJournal(const std::string& path, bool resume, const std::string& fingerprint) {
  if (path.empty()) return;
  journalLock_.emplace(path, resume ? TJournalLock::Journal::Existing : TJournalLock::Journal::New);
  if (resume) {
    earlier_ = TJournalState::Read(path);
    // Checked before Continue, which cuts the file: a journal of another list is refused
    // unchanged.
    earlier_->Check(fingerprint, mail_->Lines());
    journal_ = TJournal::Continue(path, *earlier_);
  } else {
    journal_ = TJournal::CreateNew(path, relays_.size() > 1);
  }
  journal_->RecordStart(fingerprint);
}

// Defined here, where TJournal is a complete type, as its unique_ptr needs.
TCampaignRun::~TCampaignRun() = default;

TCampaignResult TCampaignRun::Run(TCampaignClock& clock, TStopSwitch& stop, TCampaignReport& report) {
  smtp_.Signer = mail_->Signer();
  const auto relaysOf = [this](std::size_t connection) {
    return settings_.spread ? StartingAt(relays_, HomeRelay(relays_, connection)) : relays_;
  };
  // One record shared by all connections, declared before them so that it outlives them; without
  // spread they get a null pointer.
  std::optional<TRelaysSetAside> setAside;
  if (settings_.spread) setAside.emplace(clock);
  TRelaysSetAside* const aside = setAside ? &*setAside : nullptr;
  TSmtpCampaignConnection connection(smtp_, relaysOf(0), aside);
  TCampaign campaign(connection, *message_, mail_->Lines(), settings_, clock, stop, report);
  const auto warn = [&campaign](const std::string& text) { campaign.Notice(text); };
  auto ownWarning = std::exchange(smtp_.OnSecurityWarning, warn);
  std::vector<std::unique_ptr<ExtraConnection>> extras;
  // Connection 0 is the caller's client, so 3 connections make two extras, and 1 makes none.
  for (std::size_t i = 1; i < settings_.connections; ++i) {
    extras.push_back(std::make_unique<ExtraConnection>(smtp_, relaysOf(i), aside, input_, *mail_));
    extras.back()->smtp.OnSecurityWarning = warn;
    campaign.AddConnection(*extras.back()->connection, *extras.back()->message);
  }
  // RecordMail reads the Message-ID and recipients off the message, so it follows Shape.
  campaign.SetMailShaper([this](TIdMessage& each, std::size_t index) {
    mail_->Shape(each, index);
    if (store_ && store_->SignsBounces()) store_->RecordMail(each, index);
  });
  campaign.SetJournal(journal_.get());
  campaign.SetEarlierRun(earlier_ ? &*earlier_ : nullptr);
  const TCampaignResult result = campaign.Run();
  // The handler installed above refers to the local campaign, so the caller's own goes back before
  // that ends.
  smtp_.OnSecurityWarning = std::move(ownWarning);
  if (store_) {
    // An exception let through here would lose the result and skip the closing of the journal
    // below.
    try {
      store_->Flush();
    } catch (const std::exception& failure) {  // the mails went out; only their tags are not all kept
      report.ShowNotice(failure.what());
    }
  }
  journal_.reset();  // synced and closed before anyone says it is there
  // Released after the journal closes, so no other run gets in while it is open. A second Run on
  // this object would have no journal.
  journalLock_.reset();
  return result;
}
