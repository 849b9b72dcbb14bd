/*
 * Splits a mail's recipients into those the server can take and those refused locally, then joins
 * their outcomes again. The constructor notes each address's place in the envelope, and the other
 * methods use these places to get back to the list's spelling and order. The message's own headers
 * go through the same conversion, so that they agree with the envelope.
 */
#include "app/delivery/CampaignEnvelope.h"

#include <map>

#include "app/recipients/EnvelopeAddress.h"
#include "app/recipients/EnvelopeCheck.h"
#include "app/recipients/InternationalAddress.h"
#include "message/IdMessage.h"
#include "platform/PlatformMessages.h"
#include "platform/TextUtils.h"

namespace {

// Why `address` cannot go to a server without SMTPUTF8, after converting its domain in place.
std::optional<std::string> ConvertForServer(std::string& address, bool smtpUtf8) {
  if (smtpUtf8 || IsAscii(address)) return std::nullopt;
  const std::string original = address;
  if (auto problem = ToAsciiDomain(address)) return Format(SCannotGoToServer, {ShownAddress(original), *problem});
  return std::nullopt;
}

}  // namespace

TCampaignEnvelope::TCampaignEnvelope(const std::vector<std::string>& envelope, bool smtpUtf8) : envelope_(envelope) {
  // For three addresses of which the second cannot go, positions_ becomes 0, 2 and
  // refusedPositions_ becomes 1.
  for (std::size_t i = 0; i < envelope.size(); ++i) {
    std::string address = envelope[i];
    if (auto problem = ConvertForServer(address, smtpUtf8)) {
      refused_.push_back({envelope[i], TDeliveryStatus::Refused, {0, {}, *problem}});
      refusedPositions_.push_back(i);
    } else {
      sendable_.push_back(std::move(address));
      positions_.push_back(i);
    }
  }
}

std::vector<std::string> TCampaignEnvelope::Originals(const std::vector<std::string>& sendable) const {
  std::map<std::string, std::string> original;
  // When two list addresses convert to the same text, emplace keeps the first; an address not
  // found is returned unchanged.
  for (std::size_t k = 0; k < sendable_.size(); ++k) original.emplace(sendable_[k], envelope_[positions_[k]]);
  std::vector<std::string> originals;
  for (const std::string& address : sendable) originals.push_back(original.contains(address) ? original[address] : address);
  return originals;
}

TTransactionOutcome TCampaignEnvelope::Merge(TTransactionOutcome sent) const {
  std::vector<TRecipientOutcome> recipients(envelope_.size());
  // In that example the second outcome sent lands at place 2. The double bound allows for fewer or
  // more outcomes than sendable addresses.
  for (std::size_t k = 0; k < sent.recipients.size() && k < positions_.size(); ++k) {
    recipients[positions_[k]] = std::move(sent.recipients[k]);
    recipients[positions_[k]].address = envelope_[positions_[k]];
  }
  for (std::size_t k = 0; k < refused_.size(); ++k) recipients[refusedPositions_[k]] = refused_[k];
  sent.recipients = std::move(recipients);
  return sent;
}

void PrepareCampaignHeaders(TIdMessage& message, bool smtpUtf8) {
  if (auto problem = ConvertForServer(message.From().Address, smtpUtf8))
    throw EIdEnvelopeAddress(Format(SBadSender, {*problem}));
  TIdEMailAddressList& recipients = message.Recipients();
  for (std::size_t i = 0; i < recipients.Count(); ++i) {
    // Converted on a copy, since a failed conversion must not reach the header.
    std::string address = recipients[i].Address;
    if (!ConvertForServer(address, smtpUtf8)) recipients[i].Address = address;
  }
}
