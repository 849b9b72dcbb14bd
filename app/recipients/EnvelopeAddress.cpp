#include "app/recipients/EnvelopeAddress.h"

#include <algorithm>
#include <cctype>

namespace {

// How much of an address a message quotes: enough to find it, not a screenful.
constexpr std::size_t kQuotedLength = 80;

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; }

// The length of a quoted local part at the start of `address` (its quotes included), or 0 when it
// does not start with one or the quote is never closed.
std::size_t QuotedLocalPartLength(std::string_view address) {
  if (!address.starts_with('"')) return 0;
  for (std::size_t i = 1; i < address.size(); ++i) {
    if (address[i] == '\\')
      ++i;  // a quoted pair: the next character is taken as it is
    else if (address[i] == '"')
      return i + 1;
  }
  return 0;
}

// A character an unquoted local part may hold (RFC 5321 Dot-string, RFC 6531 for UTF-8): anything
// else, an "@" or ":" above all, would make a second address or a source route of the path.
bool IsDotStringCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || std::isalnum(byte) != 0 || std::string_view("!#$%&'*+-/=?^_`{|}~.").find(c) != std::string_view::npos;
}

// A character of a domain name (letters, digits, hyphens, dots; UTF-8 for international names).
bool IsDomainCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || std::isalnum(byte) != 0 || c == '-' || c == '.';
}

std::string Quoted(char c) { return std::string("'") + c + "'"; }

// What is wrong with the local part before the "@" at `at` (`quoted` long when it is quoted).
std::optional<std::string> LocalPartProblem(std::string_view address, std::size_t at, std::size_t quoted) {
  if (quoted != 0) {
    if (at != quoted) return "its local part has text after its quotes";
    return std::nullopt;
  }
  const std::string_view local = address.substr(0, at);
  const auto wrong = std::find_if_not(local.begin(), local.end(), IsDotStringCharacter);
  if (wrong != local.end()) return "its local part holds " + Quoted(*wrong) + " outside quotes";
  return std::nullopt;
}

// What is wrong with the domain: a name, or an address literal in brackets.
std::optional<std::string> DomainProblem(std::string_view domain) {
  if (domain.starts_with('[') && domain.ends_with(']')) return std::nullopt;
  const auto wrong = std::find_if_not(domain.begin(), domain.end(), IsDomainCharacter);
  if (wrong != domain.end()) return "its domain holds " + Quoted(*wrong);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> EnvelopeAddressProblem(std::string_view address) {
  if (address.empty()) return "it is empty";
  if (std::any_of(address.begin(), address.end(), IsControl)) return "it holds a control character";
  if (address.find_first_of("<>") != std::string_view::npos) return "it holds '<' or '>'";
  const std::size_t quoted = QuotedLocalPartLength(address);
  if (address.find(' ', quoted) != std::string_view::npos) return "it holds a blank outside a quoted local part";
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos || at < quoted) return "it has no '@' before a domain";
  if (at == 0) return "it has no local part";
  if (at + 1 == address.size()) return "it has no domain";
  if (auto problem = LocalPartProblem(address, at, quoted)) return problem;
  if (auto problem = DomainProblem(address.substr(at + 1))) return problem;
  if (at > MaxLocalPartLength) return "its local part is longer than " + std::to_string(MaxLocalPartLength) + " octets";
  if (address.size() - at - 1 > MaxDomainLength)
    return "its domain is longer than " + std::to_string(MaxDomainLength) + " octets";
  if (address.size() + 2 > MaxPathLength)
    return "in its angle brackets it is longer than " + std::to_string(MaxPathLength) + " octets";
  return std::nullopt;
}

std::string ShownAddress(std::string_view address) {
  std::string shown = "'" + std::string(address.substr(0, kQuotedLength));
  if (address.size() > kQuotedLength) shown += "...";
  return shown + "'";
}
