/*
 * Decides whether sender and recipient addresses may go into the envelope, and turns each refusal
 * into the text of an exception or of a recorded reason. CheckSenderAddress judges typed text
 * through a temporary parse, while PrepareEnvelope works on a message about to be sent and may
 * rewrite its addresses in place. Both rest on EnvelopeAddressProblem for the syntax;
 * ToAsciiDomain comes in only for a non-ASCII address when SMTPUTF8 is not offered.
 */
#include "app/recipients/EnvelopeCheck.h"

#include <string>

#include "app/recipients/EnvelopeAddress.h"
#include "app/recipients/InternationalAddress.h"
#include "message/IdMessage.h"
#include "platform/PlatformMessages.h"
#include "platform/TextUtils.h"

namespace {

std::string AddressIsNotAMailAddress(std::string_view address, std::string_view problem) {
  return ShownAddress(address) + " is " + NotAMailAddress(problem);
}

// Why `address` cannot go into the envelope as it is about to be sent, converting its domain
// first where the server needs that.
std::optional<std::string> EnvelopeProblem(std::string& address, bool smtpUtf8) {
  // The syntax comes first, so the conversion below gets an address with text on both sides of its
  // last "@".
  if (auto problem = EnvelopeAddressProblem(address)) return AddressIsNotAMailAddress(address, *problem);
  if (smtpUtf8 || IsAscii(address)) return std::nullopt;
  const std::string original = address;
  if (auto problem = ToAsciiDomain(address))
    return ShownAddress(original) + " cannot be sent to this server: " + *problem;
  // An A-label is longer than the name it stands for.
  if (auto problem = EnvelopeAddressProblem(address)) return AddressIsNotAMailAddress(address, *problem);
  return std::nullopt;
}

}  // namespace

std::string NotAMailAddress(std::string_view problem) { return "not a mail address: " + std::string(problem); }

std::string RecipientProblemText(std::size_t lineIndex, std::string_view address, std::string_view problem) {
  return Format(SBadRecipient, {std::to_string(lineIndex + 1), AddressIsNotAMailAddress(address, problem)});
}

void CheckSenderAddress(std::string_view senderText) {
  TIdEMailAddressItem sender;
  sender.SetText(senderText);
  if (auto problem = EnvelopeAddressProblem(sender.Address))
    throw EIdEnvelopeAddress(Format(SBadSender, {AddressIsNotAMailAddress(sender.Address, *problem)}));
}

void PrepareEnvelope(TIdMessage& message, std::size_t lineIndex, bool smtpUtf8) {
  // EnvelopeProblem takes the address by reference, so a converted domain lands in the message
  // itself. When a later recipient throws, the sender and the recipients before it keep their
  // converted domains.
  if (auto problem = EnvelopeProblem(message.From().Address, smtpUtf8))
    throw EIdEnvelopeAddress(Format(SBadSender, {*problem}));
  TIdEMailAddressList& recipients = message.Recipients();
  for (std::size_t i = 0; i < recipients.Count(); ++i)
    if (auto problem = EnvelopeProblem(recipients[i].Address, smtpUtf8))
      throw EIdEnvelopeAddress(Format(SBadRecipient, {std::to_string(lineIndex + 1), *problem}));
}
