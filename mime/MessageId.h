#pragma once
// Message-IDs (RFC 5322 3.6.4) for mail that arrives: receivers mark mail without one as suspect.
#include <string>
#include <string_view>

#include "platform/Exception.h"

inline constexpr std::string_view SNoRandomBytes = "Cannot make a Message-ID: no random bytes (%s)";
inline constexpr std::string_view SNoSenderDomain = "A Message-ID needs a sender address with a domain, not '%s'";

class EIdMessageIdError : public EIdException {
public:
  using EIdException::EIdException;
};

// "<hex@domain>": 128 random bits from the system's cryptographic generator (OpenSSL RAND_bytes) as
// 32 hexadecimal digits, so no two mails share one, in this run or any other. Fails with
// EIdMessageIdError when no random bytes can be had.
std::string NewMessageId(std::string_view domain);

// The domain for the Message-IDs of a sender: its address's domain. Fails with EIdMessageIdError when
// the address has none.
std::string MessageIdDomain(std::string_view senderAddress);
