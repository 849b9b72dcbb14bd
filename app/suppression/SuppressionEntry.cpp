#include "app/suppression/SuppressionEntry.h"

#include <algorithm>
#include <cctype>

#include "app/recipients/EnvelopeAddress.h"
#include "app/recipients/InternationalAddress.h"
#include "platform/PlatformMessages.h"
#include "platform/TextUtils.h"

namespace {

bool IsAtomCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Bytes from 0x80 up count, so a UTF-8 local part needs no quotes. The cast matters too: isalnum
  // is undefined for a negative char.
  return byte >= 0x80 || std::isalnum(byte) != 0 || std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Whether `local` can go without quotes: atoms joined by single dots.
bool IsDotAtom(std::string_view local) {
  if (local.empty() || local.front() == '.' || local.back() == '.') return false;
  if (local.find("..") != std::string_view::npos) return false;
  return std::all_of(local.begin(), local.end(), [](char c) { return c == '.' || IsAtomCharacter(c); });
}

// A quoted local part in its shortest form: its characters unescaped, then quoted again only when
// they need it, with only '"' and '\' escaped.
std::string ShortestLocalPart(std::string_view local) {
  if (!local.starts_with('"')) return std::string(local);
  std::string content;
  for (std::size_t i = 1; i + 1 < local.size(); ++i) {
    // A backslash gives way to the character after it, unless only the closing quote follows. So
    // "jo\hn" becomes john and loses its quotes, while "a\"b" has the content a"b and is quoted
    // again as it was.
    if (local[i] == '\\' && i + 2 < local.size()) ++i;
    content += local[i];
  }
  if (IsDotAtom(content)) return content;
  std::string quoted = "\"";
  for (const char c : content) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The domain in lower case and as A-labels; why not, when it is no domain name. Its dots are
// looked at after the conversion, since a character that international names map to nothing may
// have stood alone in a label.
std::optional<std::string> NormalisedDomain(std::string_view domain, std::string& problem) {
  const bool literal = domain.starts_with('[');
  std::string address = "x@" + LowerCaseAscii(domain);
  if (!literal) {
    if (auto failure = ToAsciiDomain(address)) {
      problem = *failure;
      return std::nullopt;
    }
  }
  std::string_view name = std::string_view(address).substr(2);
  if (name.ends_with('.')) name.remove_suffix(1);  // the root's dot: the same domain
  if (name.empty()) {
    problem = "it has no domain";
    return std::nullopt;
  }
  if (!literal && (name.starts_with('.') || name.ends_with('.') || name.find("..") != std::string_view::npos)) {
    problem = "its domain has an empty label";
    return std::nullopt;
  }
  return LowerCaseAscii(name);
}

// `text` trimmed already.
std::optional<std::string> Normalised(std::string_view text, std::string& problem) {
  if (text.starts_with('@')) {
    const std::optional<std::string> domain = NormalisedDomain(text.substr(1), problem);
    if (!domain) return std::nullopt;
    if (auto wrong = EnvelopeAddressProblem("x@" + *domain)) {
      problem = *wrong;
      return std::nullopt;
    }
    return "@" + *domain;
  }
  if (auto wrong = EnvelopeAddressProblem(text)) {
    problem = *wrong;
    return std::nullopt;
  }
  // The last '@', because a quoted local part may hold one itself, as in "a@b"@example.org.
  const std::size_t at = text.rfind('@');
  const std::optional<std::string> domain = NormalisedDomain(text.substr(at + 1), problem);
  if (!domain) return std::nullopt;
  std::string entry = ShortestLocalPart(text.substr(0, at)) + "@" + *domain;
  if (auto wrong = EnvelopeAddressProblem(entry)) {  // an A-label may have made the domain too long
    problem = *wrong;
    return std::nullopt;
  }
  return entry;
}

}  // namespace

std::string NormalisedEntry(std::string_view text) {
  const std::string trimmed = Trim(text);
  std::string problem;
  std::optional<std::string> entry = Normalised(trimmed, problem);
  if (!entry) throw ESuppressionEntry(Format(SNotAnEntry, {trimmed, problem}));
  return std::move(*entry);
}

std::optional<std::string> NormalisedAddress(std::string_view address) {
  const std::string trimmed = Trim(address);
  // A whole domain is a valid entry but no address.
  if (trimmed.starts_with('@')) return std::nullopt;
  std::string problem;
  return Normalised(trimmed, problem);
}

std::string_view DomainEntryOf(std::string_view normalisedAddress) {
  return normalisedAddress.substr(normalisedAddress.rfind('@'));
}
