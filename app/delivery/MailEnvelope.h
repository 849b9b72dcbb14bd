#pragma once
// What Mail from and the RCPTs of one mail name.
#include <string>
#include <vector>

class TIdMessage;

struct TMailEnvelope {
  std::string from;
  std::vector<std::string> recipients;

  bool operator==(const TMailEnvelope&) const = default;
};

// The envelope SendMail would give `message`: its From, then its To, Cc and Bcc addresses.
TMailEnvelope EnvelopeOf(const TIdMessage& message);
