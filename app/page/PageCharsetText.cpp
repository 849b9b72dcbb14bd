/*
 * Carries page text from its charset to UTF-8 and back. The constructor sets both converters or
 * neither, and the other methods treat a null converter as "already UTF-8" and pass text through.
 * Text uses fromUtf8_ only to test what the charset can hold and returns its result unconverted;
 * FromUtf8 does the actual conversion of a finished line.
 */
#include "app/page/PageCharsetText.h"

#include <cctype>

#include "app/page/HtmlDocument.h"
#include "platform/Locale.h"

namespace {

constexpr std::string_view kUtf8 = "UTF-8";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The end of a character reference that starts at `at` ("&"), or `at` when none does: "&name;",
// "&#123;", "&#x7B;", the ";" optional as in HTML.
std::size_t ReferenceEnd(std::string_view text, std::size_t at) {
  // Only the form is checked, not whether the name exists: "&foo" counts as a reference and the
  // parser decides what it means.
  std::size_t end = at + 1;
  if (end < text.size() && text[end] == '#') {
    ++end;
    if (end < text.size() && (text[end] == 'x' || text[end] == 'X')) ++end;
  }
  const std::size_t nameStart = end;
  while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
  // No letter or digit followed, as in "a & b" or "&#;", so the ampersand is plain text.
  if (end == nameStart) return at;
  if (end < text.size() && text[end] == ';') ++end;
  return end;
}

// Searches depth first and returns the first non-empty text node, or an empty string when there is
// none.
std::string FirstText(const GumboNode& node) {
  if (node.type == GUMBO_NODE_TEXT) return node.v.text.text;
  if (node.type != GUMBO_NODE_ELEMENT) return {};
  for (unsigned int i = 0; i < node.v.element.children.length; ++i) {
    std::string text = FirstText(*static_cast<const GumboNode*>(node.v.element.children.data[i]));
    if (!text.empty()) return text;
  }
  return {};
}

// Expects one complete, non-empty UTF-8 character. The mask strips the length bits from the lead
// byte, then each further byte adds six bits: E2 99 A5 gives 2, then 0x99, then 0x2665, which
// FromUtf8 writes as "&#9829;".
unsigned long CodePoint(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  unsigned long point = character.size() == 1 ? lead : lead & (0x3F >> (character.size() - 1));
  for (std::size_t i = 1; i < character.size(); ++i) point = (point << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
  return point;
}

}  // namespace

std::string VisibleText(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> kReplacements[] = {
      {"\xC2\xA0", " "}, {"\xC2\xAD", ""}, {"\xE2\x80\x8B", ""}, {"\xE2\x80\x8C", ""}, {"\xE2\x80\x8D", ""},
      {"\xEF\xBB\xBF", ""}};
  // Every sequence in the table begins with one of these three bytes, so text without them needs
  // no scan.
  if (text.find_first_of("\xC2\xE2\xEF") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [from, to] : kReplacements) {
      if (text.substr(i).starts_with(from)) {
        out += to;
        i += from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

PageCharsetText::PageCharsetText(std::string_view charset) {
  // Both converters stay null, which the other methods read as UTF-8.
  if (CodePageOfCharset(charset) == kUtf8) return;
  try {
    toUtf8_ = std::make_unique<CharsetConverter>(charset, kUtf8);
    fromUtf8_ = std::make_unique<CharsetConverter>(kUtf8, charset);
  } catch (const std::exception&) {
    // The first converter may already exist when the second one throws; resetting both keeps the
    // pair in step.
    toUtf8_.reset();  // an unknown charset: its bytes are taken as UTF-8
    fromUtf8_.reset();
  }
}

std::string PageCharsetText::ToUtf8(std::string html) const {
  return toUtf8_ ? toUtf8_->ConvertLeniently(html, kReplacementCharacter) : html;
}

std::string PageCharsetText::Text(std::string_view decodedText, std::string_view original) {
  std::string decoded = VisibleText(decodedText);
  // When the whole text fits the charset, the parser's decoding is used as it is. Otherwise the
  // source is walked below, so that each reference can be judged separately.
  if (!fromUtf8_ || fromUtf8_->Convert(decoded)) return decoded;
  std::string kept;
  std::size_t at = 0;
  while (at < original.size()) {
    const std::size_t amp = original.find('&', at);
    // Without a further ampersand the count is huge, and substr clamps it to the rest of the text.
    kept += original.substr(at, amp - at);
    if (amp == std::string_view::npos) break;
    const std::size_t end = ReferenceEnd(original, amp);
    // A bare ampersand is kept, and stepping past it lets the loop advance.
    if (end == amp) {
      kept += '&';
      at = amp + 1;
      continue;
    }
    const std::string_view reference = original.substr(amp, end - amp);
    const std::string& character = Decoded(reference);
    // On a page whose charset holds "é" but no heart, "&eacute; &hearts;" becomes "é &hearts;".
    kept += fromUtf8_->Convert(character) ? std::string_view(character) : reference;
    at = end;
  }
  return kept;
}

// What a reference stands for, as the HTML parser reads it.
const std::string& PageCharsetText::Decoded(std::string_view reference) {
  // An empty result is cached like any other, so each distinct reference is parsed once. Map
  // entries stay in place on later insertions, which keeps the returned reference valid.
  auto [entry, added] = references_.try_emplace(std::string(reference));
  if (added) {
    const std::string html = "<p>" + std::string(reference);
    const HtmlDocument document = ParseHtml(html);
    // VisibleText is applied here as well, so "&nbsp;" comes out as a blank and "&shy;" as
    // nothing, just as when the whole text fits.
    entry->second = VisibleText(FirstText(*document->root));
  }
  return entry->second;
}

std::string PageCharsetText::FromUtf8(const std::string& line) const {
  if (!fromUtf8_) return line;
  // The whole line is tried first; only a line with a character that does not fit is converted
  // piece by piece.
  if (auto converted = fromUtf8_->Convert(line)) return std::move(*converted);
  std::string out;
  for (std::size_t at = 0; at < line.size();) {
    // Continuation bytes have the form 10xxxxxx, so the length grows until the next lead byte and
    // a character is never split.
    std::size_t length = 1;
    while (at + length < line.size() && (static_cast<unsigned char>(line[at + length]) & 0xC0) == 0x80) ++length;
    const std::string_view character(line.data() + at, length);
    if (auto converted = fromUtf8_->Convert(character))
      out += *converted;
    else
      out += "&#" + std::to_string(CodePoint(character)) + ";";
    at += length;
  }
  return out;
}
