/*
 * Wraps text in double quotes, escaping as it goes in one pass over the bytes.
 */
#include "mime/IdQuotedString.h"

#include "platform/Locale.h"

std::string QuotedString(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A lead byte that ends the text has no partner and is treated as a single byte.
    if (IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < text.size()) {
      quoted += c;
      quoted += text[++i];
      continue;
    }
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}
