#pragma once
// Signed bounce addresses (VERP): each mail's MAIL FROM is the bounce mailbox's address with a tag
// after a separator, "bounces+12.345.k3x...@example.net", from which the store tells the campaign
// and line (and so the recipients) a bounce belongs to. The tag ends in a MAC under the store's
// key, so no one without the key can make a tag that verifies. It holds only lower-case letters,
// digits and dots, so a mail system that changes the case of a local part does not break it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

inline constexpr std::string_view SBadBounceAddress = "The bounce address %s %s";

class EBounceAddress : public Exception {
public:
  using Exception::Exception;
};

struct TBounceTagFields {
  std::int64_t campaign = 0;
  std::int64_t line = 0;  // from 1

  bool operator==(const TBounceTagFields&) const = default;
};

class TBounceTagger {
public:
  // The MAC's length in the tag: 80 bits, 16 base32 characters.
  static constexpr std::size_t MacCharacters = 16;
  // The longest campaign and line numbers a tag is made for, and so the longest tag.
  static constexpr std::int64_t MaxNumber = 9999999999;
  static constexpr std::size_t MaxTagLength = 10 + 1 + 10 + 1 + MacCharacters;

  explicit TBounceTagger(std::vector<unsigned char> key);
  ~TBounceTagger();

  // "<campaign>.<line>.<mac>".
  std::string Tag(const TBounceTagFields& fields) const;
  // The fields of a tag this key made (in any case); nothing for any other text.
  std::optional<TBounceTagFields> Verify(std::string_view tag) const;
  // The MAC of `signedText` as a tag ends in: MacCharacters of lower-case base32. Other signed words
  // (an unsubscribe token) use it under a text of their own, which no tag's "digits.digits" can be.
  std::string Mac(std::string_view signedText) const;

private:

  std::vector<unsigned char> key_;
};

// The bounce mailbox as given ("bounces@example.net") and the separator of its sub-addresses.
class TBounceAddress {
public:
  static constexpr std::string_view Separators = "+-=";

  // The longest local part that leaves room for a tag (64 octets at most with it, RFC 5321).
  static constexpr std::size_t MaxLocalPart = 64 - 1 - TBounceTagger::MaxTagLength;

  // Fails with EBounceAddress when `address` is no ASCII envelope address, already holds the
  // separator in its local part, or has a local part longer than MaxLocalPart.
  TBounceAddress(std::string_view address, char separator);

  // "local<separator><tag>@domain".
  std::string With(std::string_view tag) const;

private:
  std::string local_;
  std::string domain_;
  char separator_;
};

// The tag in a bounce address (after the last separator of its local part); nothing without one.
std::optional<std::string> TagOf(std::string_view address, char separator);
