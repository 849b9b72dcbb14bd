/*
 * Makes and checks the signed tags that tie a bounce to a campaign and line, and places them in
 * the bounce mailbox's address. Tag signs "campaign.line" and With puts the result between local
 * part and domain; on the way back TagOf cuts the tag out and Verify recomputes the MAC before it
 * returns the numbers. TagOf checks no signature, so its result means nothing until Verify accepts
 * it. Both directions need the same key and the same separator.
 */
#include "app/suppression/BounceTag.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>

#include "app/recipients/EnvelopeAddress.h"
#include "platform/PlatformMessages.h"
#include "platform/TextUtils.h"

namespace {

constexpr std::string_view kBase32 = "abcdefghijklmnopqrstuvwxyz234567";

// Takes five bits at a time, highest first: bytes FF 00 start with 11111 and 11100, values 31 and
// 28, written "74". At most four bits wait when the next byte comes in, so the 32-bit buffer loses
// none that are still needed. `bytes` must hold enough for `characters`, as the loop checks only
// the output length; 16 characters use 10 bytes.
std::string Base32(const unsigned char* bytes, std::size_t characters) {
  std::string text;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; text.size() < characters; ++i) {
    buffer = (buffer << 8) | bytes[i];
    bits += 8;
    while (bits >= 5 && text.size() < characters) {
      text += kBase32[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  return text;
}

// A positive decimal number without a leading zero, the whole of `text`.
std::optional<std::int64_t> Number(std::string_view text) {
  // Ten digits is the length of MaxNumber and fits an int64 easily. Refusing a leading zero leaves
  // a number one spelling, so "012" is no match for 12.
  if (text.empty() || text.size() > 10 || text.front() == '0') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end must be checked too, or
  // "12x" would pass as 12.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Digits(std::int64_t number) { return std::to_string(number); }

}  // namespace

TBounceTagger::TBounceTagger(std::vector<unsigned char> key) : key_(std::move(key)) {}

// Wipes the key before the vector frees its memory; OPENSSL_cleanse is used because a plain memset
// here could be optimised away.
TBounceTagger::~TBounceTagger() { OPENSSL_cleanse(key_.data(), key_.size()); }

std::string TBounceTagger::Mac(std::string_view signedText) const {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // HMAC-SHA256 writes 32 bytes, of which Base32 uses the first 10.
  HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), reinterpret_cast<const unsigned char*>(signedText.data()),
       signedText.size(), mac, &length);
  return Base32(mac, MacCharacters);
}

std::string TBounceTagger::Tag(const TBounceTagFields& fields) const {
  const std::string signedText = Digits(fields.campaign) + "." + Digits(fields.line);
  return signedText + "." + Mac(signedText);
}

std::optional<TBounceTagFields> TBounceTagger::Verify(std::string_view tag) const {
  // The MAC is made over digits and a dot and written in lower case, so lowering the whole tag
  // undoes a change of case in transit.
  const std::string lower = LowerCaseAscii(tag);
  const std::size_t first = lower.find('.');
  const std::size_t last = lower.rfind('.');
  // Two different dots are needed. In "12.345.<mac>" they are at 2 and 6; a further dot would fall
  // into the line part, where Number refuses it.
  if (first == std::string::npos || first == last) return std::nullopt;
  const std::optional<std::int64_t> campaign = Number(std::string_view(lower).substr(0, first));
  const std::optional<std::int64_t> line = Number(std::string_view(lower).substr(first + 1, last - first - 1));
  const std::string_view mac = std::string_view(lower).substr(last + 1);
  if (!campaign || !line || mac.size() != MacCharacters) return std::nullopt;
  const std::string expected = Mac(std::string_view(lower).substr(0, last));
  // The time this takes does not depend on where the MACs differ. It reads MacCharacters bytes
  // from both, which the size check above has made sure of.
  if (CRYPTO_memcmp(expected.data(), mac.data(), MacCharacters) != 0) return std::nullopt;
  return TBounceTagFields{*campaign, *line};
}

TBounceAddress::TBounceAddress(std::string_view address, char separator)
    : separator_(separator) {
  const std::string shown = ShownAddress(address);
  if (Separators.find(separator) == std::string_view::npos)
    throw EBounceAddress(Format(SBadBounceAddress, {shown, "needs a separator of " + std::string(Separators)}));
  if (auto problem = EnvelopeAddressProblem(address))
    throw EBounceAddress(Format(SBadBounceAddress, {shown, "is not a mail address: " + *problem}));
  // A tag added to a quoted local part would stand after the closing quote, which
  // EnvelopeAddressProblem refuses.
  if (!IsAscii(address) || address.starts_with('"'))
    throw EBounceAddress(Format(SBadBounceAddress, {shown, "must be ASCII without quotes, as every server takes it"}));
  const std::size_t at = address.rfind('@');
  local_ = address.substr(0, at);
  domain_ = address.substr(at + 1);
  if (local_.find(separator) != std::string::npos)
    throw EBounceAddress(Format(SBadBounceAddress, {shown, std::string("already holds the separator '") + separator +
                                                             "' in its local part"}));
  // The tag takes up to 38 characters, so 25 + 1 + 38 = 64; the build fails if one of these sizes
  // changes alone.
  static_assert(MaxLocalPart + 1 + TBounceTagger::MaxTagLength == MaxLocalPartLength);
  if (local_.size() > MaxLocalPart)
    throw EBounceAddress(Format(SBadBounceAddress, {shown, "leaves no room for its tag: its local part may have at most " +
                                                             std::to_string(MaxLocalPart) + " octets"}));
}

std::string TBounceAddress::With(std::string_view tag) const {
  std::string address = local_;
  address += separator_;
  address += tag;
  address += '@';
  address += domain_;
  return address;
}

std::optional<std::string> TagOf(std::string_view address, char separator) {
  const std::size_t at = address.rfind('@');
  // Without an "@" the whole text is taken as the local part.
  const std::string_view local = address.substr(0, at == std::string_view::npos ? address.size() : at);
  const std::size_t mark = local.rfind(separator);
  if (mark == std::string_view::npos || mark + 1 == local.size()) return std::nullopt;
  return std::string(local.substr(mark + 1));
}
