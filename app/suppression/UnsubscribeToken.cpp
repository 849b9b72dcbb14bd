/*
 * Derives an address's unsubscribe token from the tagger's MAC, looks for it in received text and
 * puts it into a mailto URL. Nothing is stored: checking computes the token again, so both sides
 * need the same key and the same normalised address.
 */
#include "app/suppression/UnsubscribeToken.h"

#include <openssl/crypto.h>

#include "platform/TextUtils.h"

namespace {

// The leading word keeps this MAC apart from one the same key makes over the bare address.
std::string SignedText(std::string_view normalisedAddress) { return "unsubscribe " + std::string(normalisedAddress); }

}  // namespace

std::string UnsubscribeToken(const TBounceTagger& tagger, std::string_view normalisedAddress) {
  return std::string(UnsubscribeTokenPrefix) + tagger.Mac(SignedText(normalisedAddress));
}

bool HoldsUnsubscribeToken(const TBounceTagger& tagger, std::string_view text, std::string_view normalisedAddress) {
  const std::string expected = UnsubscribeToken(tagger, normalisedAddress);
  const std::string lower = LowerCaseAscii(text);
  // Steps one character past a false hit, so the "u." ending "you." doesn't hide a token further
  // on.
  for (std::size_t at = lower.find(UnsubscribeTokenPrefix); at != std::string::npos;
       at = lower.find(UnsubscribeTokenPrefix, at + 1)) {
    if (lower.size() - at < UnsubscribeTokenLength) break;
    if (CRYPTO_memcmp(lower.data() + at, expected.data(), UnsubscribeTokenLength) == 0) return true;
  }
  return false;
}

// "mailto:a@b?subject=stop&body=x" gets "%20" and the token before "&body"; without a query,
// "?subject=" is appended.
std::string WithUnsubscribeToken(std::string_view url, std::string_view token) {
  if (url.size() < 7 || !SameText(url.substr(0, 7), "mailto:")) return std::string(url);
  std::string tokened(url);
  const std::string lower = LowerCaseAscii(url);
  const std::size_t query = lower.find('?');
  std::size_t subject = std::string::npos;
  for (std::size_t at = query; at != std::string::npos; at = lower.find('&', at + 1))
    if (lower.compare(at + 1, 8, "subject=") == 0) subject = at + 9;
  if (subject == std::string::npos)
    return tokened + (query == std::string::npos ? "?" : "&") + "subject=unsubscribe%20" + std::string(token);
  const std::size_t end = lower.find('&', subject);
  return tokened.insert(end == std::string::npos ? tokened.size() : end, "%20" + std::string(token));
}
