#pragma once
// Stand-ins for the campaign engine's connection, clock and report: a connection whose every
// transaction a test decides, a clock that only moves when the run waits, and a report that keeps
// what it was told. They drive the per-line loop without a socket or a real wait.
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/delivery/Campaign.h"
#include "app/delivery/CampaignClock.h"
#include "app/delivery/CampaignConnection.h"
#include "smtp/ReplyCodes.h"
#include "message/IdMessage.h"
#include "smtp/SmtpSecurityErrors.h"

namespace campaigntest {

// Decides a transaction: `attempt` counts every Send so far from 0.
using Server = std::function<TTransactionOutcome(const std::vector<std::string>& envelope, int attempt)>;

class FakeConnection : public TCampaignConnection {
public:
  explicit FakeConnection(Server server) : server_(std::move(server)) {}

  bool IsOpen() override { return open_; }
  void Open(const RelayFailed& relayFailed) override {
    ++opens;
    if (refuseOpens > 0) {
      --refuseOpens;
      relayFailed(RelayName(), "connection refused");
      if (openFailure) std::rethrow_exception(openFailure);
      throw std::runtime_error("connection refused");
    }
    open_ = true;
  }
  void Close() override {
    ++quits;
    open_ = false;
  }
  TTransactionOutcome Send(TIdMessage& message, const TMailEnvelope& mail, const BeforeEndOfData& beforeEndOfData,
                           const NextRecipients&, const LinesAhead&) override {
    const std::vector<std::string>& envelope = mail.recipients;
    envelopes.push_back(envelope);
    senders.push_back(mail.from);
    messageIds.push_back(message.ExtraHeaders().HeaderValue("Message-ID"));
    TTransactionOutcome outcome = server_(envelope, attempts++);
    if (outcome.reachedData && beforeEndOfData) {
      std::vector<std::string> accepted;
      for (const auto& r : outcome.recipients)
        if (r.status == TDeliveryStatus::Delivered || r.status == TDeliveryStatus::Uncertain) accepted.push_back(r.address);
      beforeEndOfData(accepted);
    }
    if (outcome.connectionLost) open_ = false;
    return outcome;
  }
  std::string RelayName() const override { return "relay.test:25"; }

  int opens = 0;
  int quits = 0;
  int refuseOpens = 0;  // this many opens fail first
  std::exception_ptr openFailure;  // how they fail; none: as a refused connection
  int attempts = 0;
  std::vector<std::vector<std::string>> envelopes;
  std::vector<std::string> senders;  // each mail's MAIL FROM as the run gave it (empty: the From)
  std::vector<std::string> messageIds;  // the header each mail went out with

private:
  Server server_;
  bool open_ = false;
};

// Safe to share between the threads of several connections.
class FakeClock : public TCampaignClock {
public:
  TimePoint Now() const override {
    const std::lock_guard lock(mutex_);
    return now;
  }
  void SleepUntil(TimePoint until, const TStopSwitch&) override {
    const std::lock_guard lock(mutex_);
    if (until > now) {
      sleeps.push_back(until - now);
      now = until;
    }
  }
  TimePoint now{};
  std::vector<Duration> sleeps;

private:
  mutable std::mutex mutex_;
};

class NullReport : public TCampaignReport {
public:
  void ShowProgress(const TCampaignCounts&) override {}
  void ShowNotice(const std::string& text) override { notices.push_back(text); }
  std::vector<std::string> notices;
};

// Every envelope address gets `status` with a reply of `code`.
inline TTransactionOutcome AllGet(const std::vector<std::string>& envelope, TDeliveryStatus status, std::int16_t code) {
  TTransactionOutcome outcome;
  outcome.reachedData = status == TDeliveryStatus::Delivered || status == TDeliveryStatus::Uncertain;
  outcome.connectionLost = status == TDeliveryStatus::Uncertain || code == 0 || code == ReplyServiceClosing;
  outcome.serviceClosing = code == ReplyServiceClosing;
  for (const auto& address : envelope) outcome.recipients.push_back({address, status, {code, {}, "reply"}});
  return outcome;
}

}  // namespace campaigntest
