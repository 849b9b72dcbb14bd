#pragma once
// The connection side of a campaign run, behind an interface so that the run's per-line loop does
// not depend on how mails reach a server (tests give it a scripted one). The SMTP one opens a
// connection to the first of a list of relays that answers and runs one transaction at a time.
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/delivery/MailEnvelope.h"
#include "app/delivery/Relay.h"
#include "app/delivery/TransactionEngine.h"

class TIdSMTP;
class TIdMessage;
class TRelaysSetAside;

class TCampaignConnection {
public:
  virtual ~TCampaignConnection() = default;
  virtual bool IsOpen() = 0;
  // Opens a connection, trying each relay once starting with the one that last answered, telling
  // `relayFailed` of each that did not. When none answered, raises the last failure that a wait may
  // mend, or the last relay's when every one failed in a way no wait mends (IsLastingConnectFailure).
  using RelayFailed = std::function<void(const std::string& relay, const std::string& failure)>;
  virtual void Open(const RelayFailed& relayFailed) = 0;
  // Says Quit and closes; a failure to say it is of no consequence and dropped.
  virtual void Close() = 0;
  // Sends `message` to `envelope`'s recipients, from its `from` (empty: the message's From).
  // `nextRecipients` (may be empty) is asked once the final "." is out: the envelope of the mail this
  // connection sends next, if one is known, whose commands may then go out at once (pipelining).
  // A connection that wrote them must be given that mail next, or be closed.
  using NextRecipients = std::function<std::optional<TMailEnvelope>()>;
  // `linesAhead` (may be empty) is asked, when the connection streams whole mails (chunking), for
  // the line `place` turns behind this one, with the message made for it: that mail goes out at
  // once, and must be the one given next (MailsInFlight), whatever else happens.
  struct LineAhead {
    TMailEnvelope mail;
    BeforeEndOfData beforeEndOfData;
  };
  using LinesAhead = std::function<std::optional<LineAhead>(std::size_t place)>;
  virtual TTransactionOutcome Send(TIdMessage& message, const TMailEnvelope& envelope,
                                   const BeforeEndOfData& beforeEndOfData, const NextRecipients& nextRecipients,
                                   const LinesAhead& linesAhead = {}) = 0;
  // Whether mails went out ahead of their turn: each is still to be given to Send for its outcome,
  // which needs no open connection.
  virtual bool MailsInFlight() const { return false; }
  // How many of its lines this connection can have out at once.
  virtual std::size_t Window() const { return 1; }
  // "host:port" of the relay in use (or last used).
  virtual std::string RelayName() const = 0;
  // Tells `watch` the handle of each socket this connection makes, as soon as it is made, for a
  // stop that cannot wait (a connection without sockets of its own has nothing to tell).
  using SocketWatch = std::function<void(int handle)>;
  virtual void WatchSockets(SocketWatch watch) { (void)watch; }
};

class TSmtpCampaignConnection : public TCampaignConnection {
public:
  // `relays` are tried in order; `smtp` holds the port of those without one and every other setting.
  // With `setAside` (a spread run's), each opening starts again at the first relay, passes over
  // those set aside (all are tried when every one is) and sets aside each that fails.
  TSmtpCampaignConnection(TIdSMTP& smtp, std::vector<TRelay> relays, TRelaysSetAside* setAside = nullptr);
  // Takes its socket watch back from the client, which outlives it.
  ~TSmtpCampaignConnection() override;
  TSmtpCampaignConnection(const TSmtpCampaignConnection&) = delete;
  TSmtpCampaignConnection& operator=(const TSmtpCampaignConnection&) = delete;

  bool IsOpen() override;
  void Open(const RelayFailed& relayFailed) override;
  void Close() override;
  TTransactionOutcome Send(TIdMessage& message, const TMailEnvelope& envelope,
                           const BeforeEndOfData& beforeEndOfData, const NextRecipients& nextRecipients,
                           const LinesAhead& linesAhead = {}) override;
  bool MailsInFlight() const override { return engine_.MailsInFlight(); }
  std::size_t Window() const override { return engine_.Window(); }
  std::string RelayName() const override;
  void WatchSockets(SocketWatch watch) override;

private:
  std::vector<std::size_t> OpeningOrder() const;

  TIdSMTP& smtp_;
  std::vector<TRelay> relays_;
  TRelaysSetAside* setAside_;
  std::size_t current_ = 0;
  TTransactionEngine engine_;
};

// Whether a failure to open a connection would come again however long the run waited: a login
// refused for good, a certificate that does not verify, a port that does not speak TLS, a relay
// without the STARTTLS the settings require.
bool IsLastingConnectFailure(const std::exception& failure);
