#include "app/delivery/TransactionEngine.h"

#include <exception>
#include <stdexcept>

#include "mime/MessageSizeBound.h"
#include "net/IdTCPExceptions.h"
#include "platform/PlatformMessages.h"
#include "smtp/IdSMTP.h"
#include "smtp/ReplyCodes.h"

namespace {

// The steps of a transaction, each of which fails the whole transaction in its own way.
enum class Phase { Envelope, Data, EndOfData, AwaitingReply };

using Indices = std::vector<std::size_t>;

// The mail's size and the server's limit when the mail is over the limit the server announced
// (SIZE). Only a mail that could be over it is measured.
std::optional<TMailTooLarge> OverSizeLimit(TIdSMTP& smtp, TIdMessage& message) {
  const std::uint64_t limit = smtp.SizeLimit();
  if (limit == 0 || MessageSizeBound(message) <= limit) return std::nullopt;
  const std::uint64_t size = smtp.MessageSize(message);
  if (size <= limit) return std::nullopt;
  return TMailTooLarge{size, limit};
}

class Transaction {
public:
  Transaction(TIdSMTP& smtp, TRefusalPolicy policy, const TMailEnvelope& envelope, bool groupWritten)
      : smtp_(smtp), policy_(policy), from_(envelope.from), groupWritten_(groupWritten) {
    for (const std::string& address : envelope.recipients)
      outcome_.recipients.push_back({address, TDeliveryStatus::Deferred, {}});
    settled_.assign(envelope.recipients.size(), false);
  }

  TTransactionOutcome Run(TIdMessage& message, const BeforeEndOfData& beforeEndOfData,
                          const std::function<void()>& writeNextGroup) {
    try {
      Steps(message, beforeEndOfData, writeNextGroup);
    } catch (const EIdSocketError& failure) {
      LoseConnection(failure.what());
    } catch (const EIdSilentException& failure) {  // closed by the peer
      LoseConnection(failure.what());
    } catch (const EIdTCPConnectionError& failure) {
      LoseConnection(failure.what());
    } catch (...) {
      // Inside the data nothing but the mail's text may follow (a Quit would become a line of it),
      // nor behind a group whose replies are unread (a mail that failed to be measured); a campaign
      // goes on with a new connection anyway.
      if (policy_ == TRefusalPolicy::PerRecipient || phase_ != Phase::Envelope || groupWritten_)
        smtp_.DropConnection();
      throw;
    }
    return std::move(outcome_);
  }

  // The chunked form, first half: the whole mail written without waiting. `beforeEndOfData` hears
  // every recipient (none has answered yet). Failures are raised as they came.
  void WriteWhole(TIdMessage& message, const BeforeEndOfData& beforeEndOfData) {
    outcome_.reachedData = true;
    smtp_.WriteChunkedEnvelope(from_, AllAddresses());
    phase_ = Phase::Data;
    chunks_ = smtp_.WriteMailChunks(message, [&] {
      if (beforeEndOfData) beforeEndOfData(AllAddresses());
      phase_ = Phase::EndOfData;
    });
    phase_ = Phase::AwaitingReply;
  }

  // The second half: its replies in order (Rset's, Mail from's, each RCPT's, each chunk's).
  TTransactionOutcome ReadReplies() {
    try {
      ChunkedReplies();
    } catch (const EIdSocketError& failure) {
      LoseConnection(failure.what());
    } catch (const EIdSilentException& failure) {
      LoseConnection(failure.what());
    } catch (const EIdTCPConnectionError& failure) {
      LoseConnection(failure.what());
    }
    return std::move(outcome_);
  }

  // Settled without its replies: the connection under it ended with `reply`. After a 421 the server
  // took nothing more, so the mail waits for another connection; otherwise one whose last chunk
  // was out may have been taken.
  TTransactionOutcome Abandon(const TSmtpReply& reply, bool serviceClosing) {
    reply_ = reply;
    const bool lastOut = phase_ == Phase::AwaitingReply;
    Settle(Unsettled(), lastOut && !serviceClosing ? TDeliveryStatus::Uncertain : TDeliveryStatus::Deferred);
    if (serviceClosing && !outcome_.refusal) outcome_.refusal = TRefusalReply{reply.code, smtp_.LastReplyLine()};
    outcome_.serviceClosing = serviceClosing;
    outcome_.connectionLost = true;
    return std::move(outcome_);
  }

  // Whether the mail is over the size limit the server announced; such a mail is settled as refused
  // and goes no further.
  bool TooLarge(TIdMessage& message) {
    outcome_.tooLarge = OverSizeLimit(smtp_, message);
    if (!outcome_.tooLarge) return false;
    reply_ = FailureReply(outcome_.tooLarge->Reason());
    Settle(Unsettled(), TDeliveryStatus::Refused);
    if (groupWritten_) EndWrittenGroup();
    return true;
  }

  TTransactionOutcome TakeOutcome() { return std::move(outcome_); }

  // The reply (or failure) that settled recipients last.
  const TSmtpReply& LastReply() const { return reply_; }

private:
  void ChunkedReplies() {
    phase_ = Phase::AwaitingReply;
    smtp_.ReadNextReply();  // Rset's decides nothing
    if (!EnvelopeReplies()) return;
    // With no recipient taken the server refuses the chunks and keeps nothing.
    const Indices& who = accepted_;
    for (std::size_t chunk = 0; chunk < chunks_; ++chunk) {
      const bool taken = Accepted(smtp_.ReadNextReply(), ReplyOk, who);
      if (outcome_.connectionLost) return;
      if (taken && chunk + 1 == chunks_) Settle(accepted_, TDeliveryStatus::Delivered);
    }
  }

  // The replies to Mail from and each RCPT, read whatever they say so that the next replies line
  // up with their commands; false when the connection ended among them.
  bool EnvelopeReplies() {
    const bool mailAccepted = Accepted(smtp_.ReadNextReply(), ReplyOk, Unsettled());
    if (outcome_.connectionLost) return false;
    for (std::size_t i = 0; i < outcome_.recipients.size(); ++i) {
      // After a refused Mail from, the RCPTs' replies settle no one: the Mail from's did.
      const bool accepted = Accepted(smtp_.ReadNextReply(), ReplyOk, mailAccepted ? Indices{i} : Indices{});
      if (outcome_.connectionLost) return false;
      if (accepted && mailAccepted) accepted_.push_back(i);
    }
    return true;
  }

  void Steps(TIdMessage& message, const BeforeEndOfData& beforeEndOfData, const std::function<void()>& writeNextGroup) {
    phase_ = Phase::Envelope;
    if (TooLarge(message)) return;
    const bool pipelined = smtp_.PipeliningOffered() || groupWritten_;
    if (!(pipelined ? PipelinedEnvelope() : LockStepEnvelope())) return;
    phase_ = Phase::Data;
    outcome_.reachedData = true;
    smtp_.WriteMailData(message);
    if (beforeEndOfData) beforeEndOfData(AcceptedAddresses());
    phase_ = Phase::EndOfData;
    smtp_.SendEndOfData();
    phase_ = Phase::AwaitingReply;
    writeNextGroup();
    if (Accepted(smtp_.ReadEndOfDataReply(), ReplyOk, accepted_)) Settle(accepted_, TDeliveryStatus::Delivered);
  }

  // The mail's commands went out behind the previous mail: their replies are read, so that the
  // connection stays in step, and a Data accepted is ended without the mail.
  void EndWrittenGroup() {
    const bool mailAccepted = Accepted(smtp_.ReadEnvelopeReply(), ReplyOk, {});
    if (outcome_.connectionLost) return;
    for (std::size_t i = 0; i < outcome_.recipients.size(); ++i) {
      if (Accepted(smtp_.ReadEnvelopeReply(), ReplyOk, {}) && mailAccepted) accepted_.push_back(i);
      if (outcome_.connectionLost) return;
    }
    const std::int16_t data = smtp_.ReadEnvelopeReply();
    Accepted(data, ReplyStartMailInput, {});
    if (!outcome_.connectionLost && data == ReplyStartMailInput) EndGivenUpData();
  }

  // Rset, Mail from, each RCPT and Data, each awaiting its reply; true when Data was accepted.
  bool LockStepEnvelope() {
    smtp_.ResetTransaction();
    if (!Accepted(smtp_.MailFrom(from_, AllAddresses()), ReplyOk, Unsettled())) return false;
    for (std::size_t i = 0; i < outcome_.recipients.size(); ++i) {
      if (Accepted(smtp_.RcptTo(outcome_.recipients[i].address), ReplyOk, {i})) accepted_.push_back(i);
      else if (EndsHere()) return false;
    }
    if (accepted_.empty()) return false;
    return Accepted(smtp_.StartData(), ReplyStartMailInput, accepted_);
  }

  // The same commands as one group (RFC 2920), unless it went out behind the previous mail. Every
  // reply of the group is read, so that the next transaction's replies line up with its commands.
  bool PipelinedEnvelope() {
    if (!groupWritten_) smtp_.WriteEnvelopeGroup(from_, AllAddresses());
    const bool mailAccepted = Accepted(smtp_.ReadEnvelopeReply(), ReplyOk, Unsettled());
    if (outcome_.connectionLost) return false;
    for (std::size_t i = 0; i < outcome_.recipients.size(); ++i) {
      // After a refused Mail from, the RCPTs' replies settle no one: the Mail from's did.
      const bool accepted = Accepted(smtp_.ReadEnvelopeReply(), ReplyOk, mailAccepted ? Indices{i} : Indices{});
      if (outcome_.connectionLost) return false;
      if (accepted && mailAccepted) accepted_.push_back(i);
    }
    const std::int16_t data = smtp_.ReadEnvelopeReply();
    const bool givenUp = !mailAccepted || accepted_.empty() || (policy_ == TRefusalPolicy::EndAtRefusal && outcome_.refusal);
    if (!givenUp) return Accepted(data, ReplyStartMailInput, accepted_);
    Accepted(data, ReplyStartMailInput, {});
    if (!outcome_.connectionLost && data == ReplyStartMailInput) EndGivenUpData();
    return false;
  }

  // The server waits for the text of a transaction that was given up. With no recipient accepted a
  // lone "." carries no message and reaches no one (RFC 2920 3.1); with some accepted it would
  // deliver one, so leaving is the only way out.
  void EndGivenUpData() {
    if (!accepted_.empty()) {
      smtp_.DropConnection();
      outcome_.connectionLost = true;
      return;
    }
    smtp_.SendEndOfData();
    Accepted(smtp_.ReadEndOfDataReply(), ReplyOk, {});
  }

  // Whether the transaction ends at the refusal just read.
  bool EndsHere() const { return policy_ == TRefusalPolicy::EndAtRefusal || outcome_.connectionLost; }

  // Settles `who` by a reply that is not the one wanted; true when it was (nothing settled).
  bool Accepted(std::int16_t code, std::int16_t wanted, const Indices& who) {
    reply_ = ReplyOf(code, smtp_.ReplyLines());
    const TReplyClass kind = ClassOf(code);
    const bool positive = policy_ == TRefusalPolicy::EndAtRefusal ? code == wanted : kind == TReplyClass::Positive;
    if (positive) return true;
    if (!outcome_.refusal) outcome_.refusal = TRefusalReply{code, smtp_.LastReplyLine()};
    if (code == ReplyServiceClosing) {
      // The server is going away: everything not settled yet waits for the next connection.
      Settle(Unsettled(), TDeliveryStatus::Deferred);
      outcome_.serviceClosing = true;
      outcome_.connectionLost = true;
      smtp_.DropConnection();
      return false;
    }
    Settle(who, kind == TReplyClass::Permanent ? TDeliveryStatus::Refused : TDeliveryStatus::Deferred);
    return false;
  }

  // A failure of the connection: the plain run raises it as it came; a campaign settles the mail.
  void LoseConnection(const char* message) {
    if (policy_ == TRefusalPolicy::EndAtRefusal) throw;
    reply_ = FailureReply(message);
    const bool afterEnd = phase_ == Phase::AwaitingReply;
    Settle(Unsettled(), afterEnd ? TDeliveryStatus::Uncertain : TDeliveryStatus::Deferred);
    outcome_.connectionLost = true;
    smtp_.DropConnection();
  }

  // Recipients without a reply of their own yet: before the RCPTs every one; after them the
  // accepted ones (the others were settled by their RCPT reply).
  Indices Unsettled() const {
    Indices who;
    for (std::size_t i = 0; i < outcome_.recipients.size(); ++i)
      if (!settled_[i]) who.push_back(i);
    return who;
  }

  void Settle(const Indices& who, TDeliveryStatus status) {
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
  TRefusalPolicy policy_;
  std::string from_;
  bool groupWritten_;
  TTransactionOutcome outcome_;
  Phase phase_ = Phase::Envelope;
  TSmtpReply reply_;
  Indices accepted_;
  std::vector<bool> settled_;
  std::size_t chunks_ = 0;  // BDAT chunks written, one reply each
};

// A connection failure, as the transaction steps catch it.
bool IsConnectionFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const EIdSocketError&) {
    return true;
  } catch (const EIdSilentException&) {
    return true;
  } catch (const EIdTCPConnectionError&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string MessageOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

std::string TMailTooLarge::Reason() const { return Format(SMailTooLarge, {std::to_string(size), std::to_string(limit)}); }

// A chunked mail written whole, its replies not read yet.
class TMailInFlight {
public:
  TMailInFlight(TIdSMTP& smtp, TRefusalPolicy policy, const TMailEnvelope& mail)
      : envelope(mail), transaction(smtp, policy, mail, false) {}

  TMailEnvelope envelope;
  Transaction transaction;
  std::exception_ptr failure;  // what broke off its writing when that was not the connection
};

TTransactionEngine::TTransactionEngine(TIdSMTP& smtp, TRefusalPolicy policy) : smtp_(smtp), policy_(policy) {}

TTransactionEngine::~TTransactionEngine() = default;

bool TTransactionEngine::MailsInFlight() const { return !window_.empty(); }

std::size_t TTransactionEngine::Window() const { return smtp_.ChunkingPossible() ? kWindow : 1; }

TTransactionOutcome TTransactionEngine::Send(TIdMessage& message, const TMailEnvelope& envelope,
                                             const BeforeEndOfData& beforeEndOfData, const NextEnvelope& next,
                                             const MailAhead& ahead) {
  if (!window_.empty() || (!written_ && smtp_.ChunkingPossible()))
    return SendChunked(message, envelope, beforeEndOfData, ahead);
  const bool groupWritten = written_.has_value();
  if (groupWritten && *written_ != envelope) {
    written_.reset();
    smtp_.DropConnection();
    throw std::logic_error("a mail went out under another mail's commands");
  }
  written_.reset();
  const auto writeNextGroup = [&] {
    // Once a login is done a chunking server gets the next mail whole instead.
    if (!next || !smtp_.GroupAheadPossible() || smtp_.ChunkingPossible()) return;
    std::optional<TMailEnvelope> ahead = next();
    if (!ahead) return;
    smtp_.WriteEnvelopeGroup(ahead->from, ahead->recipients);
    written_ = std::move(ahead);
  };
  TTransactionOutcome outcome = Transaction(smtp_, policy_, envelope, groupWritten).Run(message, beforeEndOfData, writeNextGroup);
  if (outcome.connectionLost) written_.reset();
  return outcome;
}

TTransactionOutcome TTransactionEngine::SendChunked(TIdMessage& message, const TMailEnvelope& envelope,
                                                   const BeforeEndOfData& beforeEndOfData, const MailAhead& ahead) {
  if (window_.empty()) {
    broken_.reset();
    auto mail = std::make_unique<TMailInFlight>(smtp_, policy_, envelope);
    if (mail->transaction.TooLarge(message)) return mail->transaction.TakeOutcome();
    window_.push_back(std::move(mail));
    WriteWhole(*window_.back(), message, beforeEndOfData);
  } else if (window_.front()->envelope != envelope) {
    window_.clear();
    smtp_.DropConnection();
    throw std::logic_error("a mail went out under another mail's commands");
  }
  FillWindow(ahead);
  const std::unique_ptr<TMailInFlight> mail = std::move(window_.front());
  window_.pop_front();
  if (mail->failure) {
    if (!IsConnectionFailure(mail->failure) || policy_ == TRefusalPolicy::EndAtRefusal)
      std::rethrow_exception(mail->failure);
    // Broken off before its last chunk was out: the server cannot have taken it.
    return mail->transaction.Abandon(FailureReply(MessageOf(mail->failure)), false);
  }
  if (broken_) return mail->transaction.Abandon(broken_->reply, broken_->serviceClosing);
  TTransactionOutcome outcome;
  try {
    outcome = mail->transaction.ReadReplies();
  } catch (...) {
    window_.clear();  // the plain run raises a lost connection: nothing behind can be read
    throw;
  }
  if (outcome.connectionLost) broken_ = Broken{mail->transaction.LastReply(), outcome.serviceClosing};
  return outcome;
}

// A failure ends the window where it struck: the server reads a broken-off chunk's missing bytes
// as the next commands, so nothing more is written. The replies of the mails before it may have
// come already and are still read; one that is not the connection's drops the connection first.
void TTransactionEngine::WriteWhole(TMailInFlight& mail, TIdMessage& message, const BeforeEndOfData& beforeEndOfData) {
  try {
    mail.transaction.WriteWhole(message, beforeEndOfData);
  } catch (...) {
    mail.failure = std::current_exception();
    if (!IsConnectionFailure(mail.failure)) smtp_.DropConnection();
  }
}

void TTransactionEngine::FillWindow(const MailAhead& ahead) {
  while (ahead && !broken_ && !window_.back()->failure && window_.size() < kWindow && smtp_.ChunkingPossible()) {
    std::optional<TMailAhead> mail = ahead(window_.size());
    // A mail over the size limit stays out of the window: its turn refuses it unwritten.
    if (!mail || OverSizeLimit(smtp_, *mail->message)) return;
    window_.push_back(std::make_unique<TMailInFlight>(smtp_, policy_, mail->envelope));
    WriteWhole(*window_.back(), *mail->message, mail->beforeEndOfData);
  }
}
