#include "app/MailTransaction.h"

#include <exception>

#include "smtp/IdSMTP.h"
#include "net/IdTCPExceptions.h"

namespace {

constexpr std::int16_t kStartMailInput = 354;

// The steps of a transaction, each of which fails the whole transaction in its own way.
enum class Phase { Envelope, Data, EndOfData, AwaitingReply };

class Transaction {
public:
  Transaction(TIdSMTP& smtp, const std::vector<std::string>& envelope, TGroupAhead* ahead) : smtp_(smtp), ahead_(ahead) {
    for (const std::string& address : envelope) outcome_.recipients.push_back({address, TDeliveryStatus::Deferred, {}});
    settled_.assign(envelope.size(), false);
  }

  TTransactionOutcome Run(TIdMessage& message, const BeforeEndOfData& beforeEndOfData) {
    try {
      Steps(message, beforeEndOfData);
    } catch (const EIdSocketError& failure) {
      LoseConnection(failure.what());
    } catch (const EIdSilentException& failure) {  // closed by the peer
      LoseConnection(failure.what());
    } catch (const EIdTCPConnectionError& failure) {
      LoseConnection(failure.what());
    } catch (...) {
      smtp_.DropConnection();
      throw;
    }
    return std::move(outcome_);
  }

private:
  void Steps(TIdMessage& message, const BeforeEndOfData& beforeEndOfData) {
    phase_ = Phase::Envelope;
    const bool pipelined = smtp_.PipeliningOffered() || (ahead_ != nullptr && ahead_->groupWritten);
    const bool dataAccepted = pipelined ? PipelinedEnvelope(message) : LockStepEnvelope(message);
    if (!dataAccepted) return;
    phase_ = Phase::Data;
    outcome_.reachedData = true;
    smtp_.WriteMailData(message);
    if (beforeEndOfData) beforeEndOfData(AcceptedAddresses());
    phase_ = Phase::EndOfData;
    smtp_.SendEndOfData();
    phase_ = Phase::AwaitingReply;
    WriteNextGroup(message);
    const std::int16_t code = smtp_.ReadEndOfDataReply();
    if (Accepted(code, accepted_)) Settle(accepted_, TDeliveryStatus::Delivered);
  }

  // Rset, Mail from, each RCPT and Data, each awaiting its reply; true when Data was accepted.
  bool LockStepEnvelope(TIdMessage& message) {
    smtp_.ResetTransaction();
    if (!Accepted(smtp_.MailFrom(message.From().Address, AllAddresses()), Unsettled())) return false;
    for (std::size_t i = 0; i < outcome_.recipients.size(); ++i) {
      if (Accepted(smtp_.RcptTo(outcome_.recipients[i].address), {i})) accepted_.push_back(i);
      if (outcome_.connectionLost) return false;
    }
    if (accepted_.empty()) return false;
    return Accepted(smtp_.StartData(), accepted_);
  }

  // The next mail's group, behind this mail's final "." and before its reply: the next mail then
  // finds its replies waiting instead of spending a round trip on them.
  void WriteNextGroup(const TIdMessage& message) {
    if (ahead_ == nullptr || !ahead_->nextEnvelope || !smtp_.GroupAheadPossible()) return;
    const std::optional<std::vector<std::string>> next = ahead_->nextEnvelope();
    if (!next) return;
    smtp_.WriteEnvelopeGroup(message.From().Address, *next);
    ahead_->nextWritten = true;
  }

  // The same commands as one group (RFC 2920). Each reply is still read in order and checked
  // against its own command, so every recipient ends as in the lock-step dialogue.
  bool PipelinedEnvelope(TIdMessage& message) {
    if (ahead_ == nullptr || !ahead_->groupWritten) smtp_.WriteEnvelopeGroup(message.From().Address, AllAddresses());
    if (!Accepted(smtp_.ReadEnvelopeReply(), Unsettled())) return EndFailedGroup(outcome_.recipients.size() + 1);
    for (std::size_t i = 0; i < outcome_.recipients.size(); ++i) {
      if (Accepted(smtp_.ReadEnvelopeReply(), {i})) accepted_.push_back(i);
      if (outcome_.connectionLost) return false;
    }
    if (accepted_.empty()) return EndFailedGroup(1);
    return Accepted(smtp_.ReadEnvelopeReply(), accepted_);
  }

  // The rest of a group whose transaction has already failed: its replies settle no one, but each is
  // read so that the next transaction's replies line up with its commands. A Data accepted all the
  // same is ended with a lone "." (RFC 2920 3.1), which carries no message and reaches no one.
  bool EndFailedGroup(std::size_t replies) {
    std::int16_t code = 0;
    for (; replies > 0 && !outcome_.connectionLost; --replies) {
      code = smtp_.ReadEnvelopeReply();
      Accepted(code, {});
    }
    if (outcome_.connectionLost || code != kStartMailInput) return false;
    smtp_.SendEndOfData();
    Accepted(smtp_.ReadEndOfDataReply(), {});
    return false;
  }

  // Settles `who` by a reply that is not positive; true when it was positive (nothing settled).
  bool Accepted(std::int16_t code, const std::vector<std::size_t>& who) {
    const TReplyClass kind = ClassOf(code);
    reply_ = ReplyOf(code, smtp_.ReplyLines());
    if (kind == TReplyClass::Positive) return true;
    if (code == ServiceClosing) {
      // Everything not settled yet waits for the next connection.
      Settle(Unsettled(), TDeliveryStatus::Deferred);
      outcome_.serviceClosing = true;
      outcome_.connectionLost = true;
      smtp_.DropConnection();
      return false;
    }
    Settle(who, kind == TReplyClass::Permanent ? TDeliveryStatus::Refused : TDeliveryStatus::Deferred);
    return false;
  }

  void LoseConnection(const char* message) {
    reply_ = FailureReply(message);
    const bool afterEnd = phase_ == Phase::AwaitingReply;
    Settle(Unsettled(), afterEnd ? TDeliveryStatus::Uncertain : TDeliveryStatus::Deferred);
    outcome_.connectionLost = true;
    smtp_.DropConnection();
  }

  // Recipients without a reply of their own yet: before the RCPTs every one; after them the
  // accepted ones (the others were settled by their RCPT reply).
  std::vector<std::size_t> Unsettled() const {
    std::vector<std::size_t> who;
    for (std::size_t i = 0; i < outcome_.recipients.size(); ++i)
      if (!settled_[i]) who.push_back(i);
    return who;
  }

  void Settle(const std::vector<std::size_t>& who, TDeliveryStatus status) {
    for (const std::size_t i : who) {
      if (settled_[i]) continue;
      outcome_.recipients[i].status = status;
      outcome_.recipients[i].reply = reply_;
      settled_[i] = true;
    }
  }

  std::vector<std::string> AllAddresses() const {
    std::vector<std::string> addresses;
    for (const TRecipientOutcome& recipient : outcome_.recipients) addresses.push_back(recipient.address);
    return addresses;
  }

  std::vector<std::string> AcceptedAddresses() const {
    std::vector<std::string> addresses;
    for (const std::size_t i : accepted_) addresses.push_back(outcome_.recipients[i].address);
    return addresses;
  }

  TIdSMTP& smtp_;
  TGroupAhead* ahead_;
  TTransactionOutcome outcome_;
  Phase phase_ = Phase::Envelope;
  TSmtpReply reply_;
  std::vector<std::size_t> accepted_;
  std::vector<bool> settled_;
};

}  // namespace

TTransactionOutcome RunMailTransaction(TIdSMTP& smtp, TIdMessage& message, const std::vector<std::string>& envelope,
                                       const BeforeEndOfData& beforeEndOfData, TGroupAhead* ahead) {
  if (ahead != nullptr) ahead->nextWritten = false;
  return Transaction(smtp, envelope, ahead).Run(message, beforeEndOfData);
}
