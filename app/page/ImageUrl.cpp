/*
 * Classifies URLs by their characters alone, without touching the file system. IsLocalUrl takes
 * the whole URL, LocalUrlPath then cuts it, and PercentDecoded belongs after that cut: decoded
 * first, an escaped "%3F" would turn into a "?" and end the path early.
 */
#include "app/page/ImageUrl.h"

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSchemeChar(char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// RFC 3986: a letter, then letters, digits, "+", "-" or ".", then a colon.
bool HasScheme(std::string_view url) {
  // A single letter is scheme enough, so "C:/a.jpg" counts as having one, while "img/a:b.jpg" does
  // not because the slash comes before the colon.
  if (url.empty() || !IsAsciiLetter(url[0])) return false;
  for (std::size_t i = 1; i < url.size(); ++i) {
    if (url[i] == ':') return true;
    if (!IsSchemeChar(url[i])) return false;
  }
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool IsLocalUrl(std::string_view url) {
  return !url.empty() && url[0] != '#' && !url.starts_with("//") && !HasScheme(url);
}

std::string_view LocalUrlPath(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

std::optional<std::string> PercentDecoded(std::string_view path) {
  std::string decoded;
  bool escaped = false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A "%" without two hex digits after it, as in "50%.jpg", is copied as an ordinary character.
    if (path[i] == '%' && i + 2 < path.size() && HexValue(path[i + 1]) >= 0 && HexValue(path[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
      // Decoded output is not scanned again: "%2541" becomes "%41", not "A".
      i += 2;
      escaped = true;
    } else {
      decoded += path[i];
    }
  }
  if (!escaped) return std::nullopt;
  return decoded;
}
