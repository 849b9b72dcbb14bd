#include "app/PipelinedSender.h"

#include <stdexcept>

#include "message/IdMessage.h"
#include "net/IdTCPExceptions.h"
#include "smtp/IdSMTP.h"

namespace {

constexpr std::int16_t kOk = 250;
constexpr std::int16_t kStartMailInput = 354;

void AppendAddresses(const TIdEMailAddressList& list, std::vector<std::string>& addresses) {
  for (std::size_t i = 0; i < list.Count(); ++i) addresses.push_back(list[i].Address);
}

}  // namespace

TMailEnvelope EnvelopeOf(const TIdMessage& message) {
  TMailEnvelope envelope{message.From().Address, {}};
  AppendAddresses(message.Recipients(), envelope.recipients);
  AppendAddresses(message.CCList(), envelope.recipients);
  AppendAddresses(message.BccList(), envelope.recipients);
  return envelope;
}

void TPipelinedSender::Send(TIdMessage& message, const NextEnvelope& next) {
  const TMailEnvelope envelope = EnvelopeOf(message);
  if (!written_) {
    smtp_.WriteEnvelopeGroup(envelope.from, envelope.recipients);
  } else if (*written_ != envelope) {
    written_.reset();
    smtp_.DropConnection();
    throw std::logic_error("a mail went out under another mail's commands");
  }
  written_.reset();
  ReadGroupReplies(envelope.recipients.size());
  smtp_.WriteMailData(message);
  smtp_.SendEndOfData();
  WriteNextGroup(next);
  const std::int16_t code = smtp_.ReadEndOfDataReply();
  if (code != kOk) throw EIdProtocolReplyError(code, smtp_.LastReplyLine());
}

void TPipelinedSender::ReadGroupReplies(std::size_t recipients) {
  std::optional<EIdProtocolReplyError> refusal;  // the first reply that SendMail would have raised for
  const auto check = [&](std::int16_t code, std::int16_t wanted) {
    if (code != wanted && !refusal) refusal.emplace(code, smtp_.LastReplyLine());
  };
  check(smtp_.ReadEnvelopeReply(), kOk);  // Mail from
  for (std::size_t i = 0; i < recipients; ++i) check(smtp_.ReadEnvelopeReply(), kOk);
  const std::int16_t data = smtp_.ReadEnvelopeReply();
  // The server waits for the text of a transaction that was refused in part: leaving is the one
  // way to keep it from a mail (a "." would deliver one to the recipients it accepted).
  if (refusal && data == kStartMailInput) smtp_.DropConnection();
  check(data, kStartMailInput);
  if (refusal) throw *refusal;
}

void TPipelinedSender::WriteNextGroup(const NextEnvelope& next) {
  if (!next || !smtp_.GroupAheadPossible()) return;
  written_ = next();
  if (written_) smtp_.WriteEnvelopeGroup(written_->from, written_->recipients);
}
