#include "app/delivery/CampaignConnection.h"

#include <exception>
#include <utility>

#include "app/delivery/CampaignEnvelope.h"
#include "app/delivery/RelaysSetAside.h"
#include "net/TlsExceptions.h"
#include "message/IdMessage.h"
#include "smtp/IdSMTP.h"
#include "smtp/SmtpSecurityErrors.h"

TSmtpCampaignConnection::TSmtpCampaignConnection(TIdSMTP& smtp, std::vector<TRelay> relays, TRelaysSetAside* setAside)
    : smtp_(smtp), relays_(std::move(relays)), setAside_(setAside), engine_(smtp, TRefusalPolicy::PerRecipient) {
  if (relays_.empty()) relays_.emplace_back(smtp_.Host);
  // Ports are fixed here because Open overwrites the client's: a relay still at 0 would later take
  // the port of whichever relay was tried before it.
  for (TRelay& relay : relays_)
    if (relay.port == 0) relay.port = smtp_.Port;
}

TSmtpCampaignConnection::~TSmtpCampaignConnection() { smtp_.OnSocketAllocated = nullptr; }

bool TSmtpCampaignConnection::IsOpen() { return smtp_.IsConnected(); }

// The caller waits and tries again unless the failure raised is lasting: that one only when all were.
void TSmtpCampaignConnection::Open(const RelayFailed& relayFailed) {
  std::exception_ptr lastingFailure;
  std::exception_ptr passingFailure;
  for (const std::size_t relay : OpeningOrder()) {
    const std::string name = relays_[relay].Name(smtp_.Port);
    smtp_.Host = relays_[relay].host;
    smtp_.Port = relays_[relay].port;
    try {
      engine_.Forget();
      smtp_.OpenConnection();
      current_ = relay;
      if (setAside_) setAside_->Answered(name);
      return;
    } catch (const std::exception& failure) {
      const bool lasting = IsLastingConnectFailure(failure);
      (lasting ? lastingFailure : passingFailure) = std::current_exception();
      std::string text = failure.what();
      if (setAside_) text += "; set aside for " + std::to_string(setAside_->Failed(name, lasting).count()) + " s";
      if (relayFailed) relayFailed(name, text);
    }
  }
  std::rethrow_exception(passingFailure ? passingFailure : lastingFailure);
}

// From the one that last answered round the list; a spread connection from its own relay on, with
// those set aside left out unless that leaves none.
std::vector<std::size_t> TSmtpCampaignConnection::OpeningOrder() const {
  std::vector<std::size_t> order;
  // With three relays and current_ at 1 the order is 1, 2, 0. With setAside_ it starts from 0, and
  // if relay 0 is set aside it is 1, 2.
  const std::size_t first = setAside_ ? 0 : current_;
  for (std::size_t tried = 0; tried < relays_.size(); ++tried) {
    const std::size_t relay = (first + tried) % relays_.size();
    if (!setAside_ || !setAside_->IsSetAside(relays_[relay].Name(smtp_.Port))) order.push_back(relay);
  }
  if (order.empty())
    for (std::size_t relay = 0; relay < relays_.size(); ++relay) order.push_back(relay);
  return order;
}

void TSmtpCampaignConnection::Close() {
  if (engine_.GroupWritten()) {
    engine_.Forget();
    // The server waits for a mail that is not coming: leaving drops it; a Quit would be read as its text.
    smtp_.DropConnection();
    return;
  }
  try {
    smtp_.CloseConnection();
  } catch (const std::exception&) {
    // The mails are settled; a Quit that could not be written changes nothing about them.
  }
}

TTransactionOutcome TSmtpCampaignConnection::Send(TIdMessage& message, const TMailEnvelope& envelope,
                                                  const BeforeEndOfData& beforeEndOfData,
                                                  const NextRecipients& nextRecipients, const LinesAhead& linesAhead) {
  const bool smtpUtf8 = smtp_.SmtpUtf8Offered();
  PrepareCampaignHeaders(message, smtpUtf8);
  const TCampaignEnvelope forServer(envelope.recipients, smtpUtf8);
  // Without a sendable address no transaction starts; Merge fills an empty outcome with the local
  // refusals.
  if (forServer.Sendable().empty()) return forServer.Merge({});
  // A reference, so that fromOf reads the From as it stands after linesAhead has had the message
  // made for another line.
  const std::string& headerFrom = message.From().Address;  // converted for the server above
  const auto fromOf = [&headerFrom](const TMailEnvelope& mail) { return mail.from.empty() ? headerFrom : mail.from; };
  NextEnvelope next;
  if (nextRecipients) {
    // Converts the envelope only: the message still belongs to the mail being sent, so its headers
    // stay untouched.
    next = [&nextRecipients, &fromOf, smtpUtf8]() -> std::optional<TMailEnvelope> {
      const std::optional<TMailEnvelope> mail = nextRecipients();
      if (!mail) return std::nullopt;
      std::vector<std::string> sendable = TCampaignEnvelope(mail->recipients, smtpUtf8).Sendable();
      if (sendable.empty()) return std::nullopt;  // that mail will need no transaction
      return TMailEnvelope{fromOf(*mail), std::move(sendable)};
    };
  }
  MailAhead ahead;
  if (linesAhead) {
    ahead = [&linesAhead, &message, &fromOf, smtpUtf8](std::size_t place) -> std::optional<TMailAhead> {
      std::optional<LineAhead> line = linesAhead(place);
      if (!line) return std::nullopt;
      PrepareCampaignHeaders(message, smtpUtf8);
      TCampaignEnvelope converted(line->mail.recipients, smtpUtf8);
      if (converted.Sendable().empty()) return std::nullopt;  // that mail will need no transaction
      // Copied before converted is moved into the callback below. The callback owns its envelope
      // because it is called after this lambda has returned.
      std::vector<std::string> sendable = converted.Sendable();
      BeforeEndOfData hear = [converted = std::move(converted), before = std::move(line->beforeEndOfData)](
                                 const std::vector<std::string>& accepted) {
        if (before) before(converted.Originals(accepted));
      };
      return TMailAhead{&message, {fromOf(line->mail), std::move(sendable)}, std::move(hear)};
    };
  }
  // The engine reports accepted addresses in converted form; the caller hears them as the list
  // spells them.
  const auto hearAccepted = [&](const std::vector<std::string>& accepted) {
    if (beforeEndOfData) beforeEndOfData(forServer.Originals(accepted));
  };
  return forServer.Merge(engine_.Send(message, {fromOf(envelope), forServer.Sendable()}, hearAccepted, next, ahead));
}

std::string TSmtpCampaignConnection::RelayName() const {
  return relays_[current_].Name(smtp_.Port);
}

void TSmtpCampaignConnection::WatchSockets(SocketWatch watch) { smtp_.OnSocketAllocated = std::move(watch); }

bool IsLastingConnectFailure(const std::exception& failure) {
  // A reply code of 535 counts as lasting, 454 as passing. A failed login is decided here and
  // never reaches the later tests.
  if (const auto* login = dynamic_cast<const EIdSmtpAuthenticationFailed*>(&failure))
    return login->ErrorCode() >= 500;
  // STARTTLS missing or refused, or a login that cannot be made safely: the settings and the relay
  // disagree, and no wait changes that.
  if (dynamic_cast<const EIdSmtpSecurityError*>(&failure)) return !dynamic_cast<const EIdSmtpSilentGreeting*>(&failure);
  if (const auto* tls = dynamic_cast<const EIdTlsError*>(&failure)) {
    const TlsFailure kind = tls->Failure();
    return kind == TlsFailure::Certificate || kind == TlsFailure::Setup || kind == TlsFailure::NotTls;
  }
  // Anything else, such as a refused or timed-out connection, may pass with time.
  return false;
}
