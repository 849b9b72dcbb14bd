/*
 * Flattens a message's addressing into one sender and one recipient list. Duplicates stay, and the
 * order of the appends matters because comparing two envelopes compares their recipients in order.
 */
#include "app/delivery/MailEnvelope.h"

#include "message/IdMessage.h"

namespace {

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
