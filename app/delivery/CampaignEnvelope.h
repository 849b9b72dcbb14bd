#pragma once
// A campaign mail's addresses for the server at hand, as the plain run sends them: without
// SMTPUTF8, an international domain goes as its IDNA A-labels, in the envelope and in the From and
// To headers; a recipient whose local part is not ASCII cannot go to such a server and is refused
// without a RCPT. Outcomes and the journal keep naming the addresses as the list gives them.
#include <cstddef>
#include <string>
#include <vector>

#include "app/delivery/TransactionEngine.h"

class TIdMessage;

inline constexpr std::string_view SCannotGoToServer = "%s cannot be sent to this server: %s";

class TCampaignEnvelope {
public:
  TCampaignEnvelope(const std::vector<std::string>& envelope, bool smtpUtf8);

  // The addresses to give RCPT, converted where needed.
  const std::vector<std::string>& Sendable() const { return sendable_; }
  // The list's addresses for sendable ones (as the transaction hands accepted ones on).
  std::vector<std::string> Originals(const std::vector<std::string>& sendable) const;
  // The transaction's outcome for the sendable addresses, with those that could not go, in the
  // envelope's order and under its addresses.
  TTransactionOutcome Merge(TTransactionOutcome sent) const;

private:
  std::vector<std::string> envelope_;
  std::vector<std::string> sendable_;
  std::vector<std::size_t> positions_;  // of each sendable address in the envelope
  std::vector<TRecipientOutcome> refused_;
  std::vector<std::size_t> refusedPositions_;
};

// Converts the message's sender and recipients' domains for a server without SMTPUTF8. A sender
// that cannot go fails with EIdEnvelopeAddress "The sender (from) ..."; a recipient that cannot go
// is left as it is in the header (its RCPT is refused by TCampaignEnvelope).
void PrepareCampaignHeaders(TIdMessage& message, bool smtpUtf8);
