#pragma once
// What an address must be to go between the angle brackets of MAIL FROM or RCPT TO: anything
// else would make an odd command, or add parameters of its own to it.
#include <optional>
#include <string>
#include <string_view>

// RFC 5321 4.5.3.1: the longest local part, domain and path (the address in its angle brackets).
inline constexpr std::size_t MaxLocalPartLength = 64;
inline constexpr std::size_t MaxDomainLength = 255;
inline constexpr std::size_t MaxPathLength = 256;

// Why `address` cannot go into MAIL or RCPT ("it has no domain", ...), or nothing when it can:
// a local part, "@" and a domain; no "<" or ">", no blank outside a quoted local part, no control
// character; within the sizes above. The domain follows the last "@".
std::optional<std::string> EnvelopeAddressProblem(std::string_view address);

// The address in apostrophes for a message, cut short when it is long.
std::string ShownAddress(std::string_view address);
