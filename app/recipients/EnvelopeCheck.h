#pragma once
// The send run's checks of the addresses that go into MAIL FROM and RCPT TO, made before anything
// reaches the SMTP client, and their conversion for a server without SMTPUTF8.
#include <cstddef>
#include <string_view>

#include "platform/Exception.h"

class TIdMessage;

inline constexpr std::string_view SBadSender = "The sender (from) %s";
inline constexpr std::string_view SBadRecipient = "Address line %s: %s";

// An address that cannot go into the envelope; the message names the address and why.
class EIdEnvelopeAddress : public EIdException {
public:
  using EIdException::EIdException;
};

// "not a mail address: <problem>", the reason a run records for a recipient it cannot send to.
std::string NotAMailAddress(std::string_view problem);
// "Address line <n>: '<address>' is not a mail address: <problem>" for line `lineIndex` (0-based),
// as the plain run's refusal of that line says it.
std::string RecipientProblemText(std::size_t lineIndex, std::string_view address, std::string_view problem);

// The sender as typed, parsed as the message's From is: fails with EIdEnvelopeAddress
// "The sender (from) '<address>' is not a mail address: <why>" when its address is no envelope
// address (see EnvelopeAddress.h).
void CheckSenderAddress(std::string_view senderText);

// Before the mail of address line `lineIndex` (0-based) is sent: each recipient must be an
// envelope address, else EIdEnvelopeAddress "Address line <n>: '<address>' is not a mail address:
// <why>". Without SMTPUTF8, a sender or recipient with bytes outside ASCII gets its domain as IDNA
// A-labels, in the envelope and in the From and To headers alike; one whose local part is not
// ASCII "cannot be sent to this server". A sender that fails starts with "The sender (from) ".
// ASCII addresses are left as they are.
void PrepareEnvelope(TIdMessage& message, std::size_t lineIndex, bool smtpUtf8);
