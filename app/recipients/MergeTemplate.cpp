/*
 * Splits a text once into literal pieces and field numbers, then joins them with one recipient's
 * values as often as needed. The constructor does the searching and the name lookup; Fill walks
 * the two lists in step and passes each value through AppendEscaped. Inserted values are not
 * searched again, so a "{{" inside a value stays plain text.
 */
#include "app/recipients/MergeTemplate.h"

#include "platform/Locale.h"
#include "platform/PlatformMessages.h"
#include "platform/TextUtils.h"

namespace {

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";

// The first `pair` at or after `from` that starts on a character of its own.
std::size_t FindPair(std::string_view text, std::string_view pair, std::string_view codePage, std::size_t from) {
  // `from` must lie on a character boundary, or lead and trail bytes would be taken for each
  // other.
  for (std::size_t i = from; i + 1 < text.size(); ++i) {
    if (text[i] == pair[0] && text[i + 1] == pair[1]) return i;
    if (IsLeadByte(codePage, static_cast<unsigned char>(text[i]))) ++i;
  }
  return std::string_view::npos;
}

bool IsUrlSafe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '@';
}

}  // namespace

MergeTemplate::MergeTemplate(std::string_view text, std::string_view codePage, const FieldLookup& lookup,
                             std::string_view where) {
  std::size_t done = 0;
  for (;;) {
    const std::size_t open = FindPair(text, kOpen, codePage, done);
    const std::size_t close = open == std::string_view::npos ? open : FindPair(text, kClose, codePage, open + kOpen.size());
    if (close == std::string_view::npos) break;
    // In "Hi {{ name }}!" open is 3 and close is 11, so the six characters from 5 on are trimmed
    // to "name"; the piece before is "Hi " and the search goes on at 13.
    const std::string name = Trim(text.substr(open + kOpen.size(), close - open - kOpen.size()));
    const std::optional<std::size_t> field = lookup(name);
    if (!field) throw EMergeFieldError(Format(SUnknownMergeField, {name, where}));
    pieces_.emplace_back(text.substr(done, open - done));
    fields_.push_back(*field);
    done = close + kClose.size();
  }
  pieces_.emplace_back(text.substr(done));
}

std::string MergeTemplate::Fill(const std::vector<std::string_view>& values, MergeEscape escape) const {
  // The constructor ends with a piece even when it is empty, so front() exists and pieces_[i + 1]
  // below stays in range.
  std::string out = pieces_.front();
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    // at() throws std::out_of_range when `values` is too short for a field number.
    AppendEscaped(out, values.at(fields_[i]), escape);
    out += pieces_[i + 1];
  }
  return out;
}

void AppendEscaped(std::string& out, std::string_view value, MergeEscape escape) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  for (const char c : value) {
    switch (escape) {
      case MergeEscape::None: out += c; break;
      case MergeEscape::Html:
        switch (c) {
          case '&': out += "&amp;"; break;
          case '<': out += "&lt;"; break;
          case '>': out += "&gt;"; break;
          case '"': out += "&quot;"; break;
          case '\'': out += "&#39;"; break;
          default: out += c;
        }
        break;
      case MergeEscape::Url:
        if (IsUrlSafe(c)) {
          out += c;
        } else {
          // Unsigned, because a negative char would give a negative index after the shift. Byte
          // 0xE9 becomes "%E9".
          const auto byte = static_cast<unsigned char>(c);
          out += '%';
          out += kHexDigits[byte >> 4];
          out += kHexDigits[byte & 0x0F];
        }
        break;
    }
  }
}
