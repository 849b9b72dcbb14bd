#include "mime/HeaderParameter.h"

#include <algorithm>
#include <string>
#include <vector>

#include "mime/IdHeaderCoder.h"
#include "platform/Locale.h"

namespace {

// Bytes of text per continuation, which keeps each line within the 78 characters of RFC 5322.
constexpr std::size_t PieceSize = 48;
constexpr std::string_view Extended = "*=";

// The length of the unit at `at` that must not be split: an escape pair or a double-byte character
// of a quoted-string, a %XX escape of an extended value, else one byte.
std::size_t UnitLength(std::string_view text, std::size_t at, bool extended) {
  const char c = text[at];
  std::size_t length = 1;
  if (extended && c == '%') length = 3;
  if (!extended && (c == '\\' || IsLeadByte(static_cast<unsigned char>(c)))) length = 2;
  return std::min(length, text.size() - at);
}

std::vector<std::string_view> Pieces(std::string_view text, bool extended) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t unit = UnitLength(text, at, extended);
    if (at > start && at + unit - start > PieceSize) {
      pieces.push_back(text.substr(start, at - start));
      start = at;
    }
    at += unit;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// The charset and language that open an extended value ("UTF-8''"); they go with its first piece.
std::string_view CharsetAndLanguage(std::string_view text) {
  const std::size_t first = text.find('\'');
  const std::size_t second = first == std::string_view::npos ? first : text.find('\'', first + 1);
  return second == std::string_view::npos ? std::string_view() : text.substr(0, second + 1);
}

}  // namespace

TStringList ParameterLines(std::string_view indent, std::string_view attribute, std::string_view value) {
  TStringList lines;
  std::string line = std::string(indent).append(attribute).append(value);
  const bool extended = value.starts_with(Extended);
  const bool quoted = value.starts_with("=\"") && value.ends_with('"') && value.size() >= 3;
  if (line.size() <= MaxHeaderLineLength || (!extended && !quoted)) {
    lines.Add(std::move(line));
    return lines;
  }
  std::string_view text = extended ? value.substr(Extended.size()) : value.substr(2, value.size() - 3);
  const std::string_view head = extended ? CharsetAndLanguage(text) : std::string_view();
  text.remove_prefix(head.size());
  const std::vector<std::string_view> pieces = Pieces(text, extended);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    line = std::string(indent).append(attribute).append("*").append(std::to_string(k));
    if (extended) line.append(Extended).append(k == 0 ? head : std::string_view()).append(pieces[k]);
    else line.append("=\"").append(pieces[k]).append("\"");
    if (k + 1 < pieces.size()) line += ';';
    lines.Add(std::move(line));
  }
  return lines;
}
