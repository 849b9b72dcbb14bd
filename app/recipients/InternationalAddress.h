#pragma once
// Addresses with bytes outside ASCII, for a server that does not offer SMTPUTF8 (RFC 6531): the
// domain can go as its IDNA A-label ("xn--..."), the local part cannot go at all.
#include <optional>
#include <string>
#include <string_view>

// Replaces the domain of `address` (bytes of the recorded code page, after its last "@") by its
// IDNA A-labels (libidn2, non-transitional). Returns why that cannot be done, leaving `address`
// as it was: a local part that is not ASCII, or a domain that is no valid international name.
std::optional<std::string> ToAsciiDomain(std::string& address);
