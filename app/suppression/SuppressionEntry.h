#pragma once
// What the store keys its entries by: an address with its domain in lower case and as IDNA
// A-labels and its local part as written (a local part may be case-sensitive, RFC 5321 2.4), a
// quoted local part in its shortest form ("john"@x is john@x); or "@domain" for a whole domain.
// Two spellings of one mailbox make one entry.
#include <optional>
#include <string>
#include <string_view>

#include "platform/Exception.h"

inline constexpr std::string_view SNotAnEntry = "'%s' is neither an address nor @domain: %s";

class ESuppressionEntry : public Exception {
public:
  using Exception::Exception;
};

// The entry for `text` (blanks around it ignored): an address, or "@domain". Fails with
// ESuppressionEntry SNotAnEntry naming why.
std::string NormalisedEntry(std::string_view text);
// The same for an address only; nothing when it is none (the run's own check names why).
std::optional<std::string> NormalisedAddress(std::string_view address);
// "@domain" of a normalised address.
std::string_view DomainEntryOf(std::string_view normalisedAddress);
