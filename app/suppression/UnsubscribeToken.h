#pragma once
// The token a mail's List-Unsubscribe mailto URL carries: "u." and the MAC of the recipient's
// normalised address under the store's key, so that a request to unsubscribe is taken only from
// the mailbox the mail went to, and nobody can unsubscribe someone else by writing in their name.
#include <string>
#include <string_view>
#include <vector>

#include "app/suppression/BounceTag.h"

inline constexpr std::string_view UnsubscribeTokenPrefix = "u.";
inline constexpr std::size_t UnsubscribeTokenLength = UnsubscribeTokenPrefix.size() + TBounceTagger::MacCharacters;

std::string UnsubscribeToken(const TBounceTagger& tagger, std::string_view normalisedAddress);

// Whether `text` (a subject, a body) holds the token of `normalisedAddress`, in any case.
bool HoldsUnsubscribeToken(const TBounceTagger& tagger, std::string_view text, std::string_view normalisedAddress);

// `url` (a mailto: URL) with the token in its subject: "?subject=unsubscribe%20TOKEN", or after the
// subject it has. Any other URL is returned as it is.
std::string WithUnsubscribeToken(std::string_view url, std::string_view token);
