/*
 * Makes the random half of a Message-ID and finds the domain for the other half; both functions
 * throw rather than return a partial value.
 */
#include "mime/MessageId.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>

#include "message/IdEMailAddress.h"
#include "platform/PlatformMessages.h"

std::string NewMessageId(std::string_view domain) {
  constexpr std::string_view kHexDigits = "0123456789abcdef";
  std::array<unsigned char, 16> random{};
  // RAND_bytes reports success only as 1, so both 0 and -1 end up here.
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    char reason[256];
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    // Empties the thread's OpenSSL error queue, so that a later failure is not reported with this
    // one's leftovers.
    ERR_clear_error();
    throw EIdMessageIdError(Format(SNoRandomBytes, {reason}));
  }
  std::string id = "<";
  for (const unsigned char byte : random) {
    // High half first: byte 0x3F becomes "3f".
    id += kHexDigits[byte >> 4];
    id += kHexDigits[byte & 0x0F];
  }
  id += '@';
  id += domain;
  id += '>';
  return id;
}

std::string MessageIdDomain(std::string_view senderAddress) {
  std::string domain = AddressDomain(senderAddress);
  if (domain.empty()) throw EIdMessageIdError(Format(SNoSenderDomain, {senderAddress}));
  return domain;
}
