#include "app/page/UnmappableCharacters.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/page/CharsetConverter.h"
#include "platform/Locale.h"

namespace {

constexpr std::size_t kLongestCharacter = 4;

struct Utf8Character {
  char32_t code;
  std::size_t length;
};

// The UTF-8 character of two bytes or more that starts `text`, if one does (no overlong form, no
// surrogate, nothing past U+10FFFF).
std::optional<Utf8Character> LeadingUtf8Character(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.empty()) return std::nullopt;
  const unsigned char lead = byte(0);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) return std::nullopt;
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Utf8Character{code, length};
}

}  // namespace

// Walks a text of one code page piece by piece: its own characters, and the UTF-8 characters it
// cannot hold. Tells as well which characters it has bytes for.
class CodePageScan {
public:
  explicit CodePageScan(const std::string& codePage) : codePage_(codePage) {}

  template <typename Visit>  // Visit(std::string_view piece, const Utf8Character* unmappable)
  void Scan(std::string_view text, Visit visit) const {
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t plain = PlainLength(text.substr(at));
      if (plain > 0) {
        visit(text.substr(at, plain), nullptr);
        at += plain;
        continue;
      }
      const std::string_view rest = text.substr(at);
      if (!Decoder()) {  // nothing can be told of this code page: the rest stays as it is
        visit(rest, nullptr);
        return;
      }
      if (const auto character = LeadingUtf8Character(rest); character && !ReadsAsText(rest.substr(0, character->length))) {
        visit(rest.substr(0, character->length), &*character);
        at += character->length;
      } else {
        const std::size_t own = OwnCharacterLength(rest);
        visit(rest.substr(0, own), nullptr);
        at += own;
      }
    }
  }

  // Whether the code page has bytes for `character`; ASCII it has, as below, and nothing else when
  // iconv does not know it. The converter is made at the first other character.
  bool Writes(char32_t character) const {
    if (character < 0x80) return true;
    if (!encoderTried_) {
      encoderTried_ = true;
      try {
        encoder_ = std::make_unique<CharsetConverter>("UTF-32LE", codePage_);
      } catch (const std::exception&) {
      }
    }
    if (!encoder_) return false;
    std::string unit(4, '\0');
    for (std::size_t k = 0; k < 4; ++k) unit[k] = static_cast<char>((character >> (8 * k)) & 0xFF);
    return encoder_->Convert(unit).has_value();
  }

private:
  // Made at the first byte that is not ASCII, as most lines have none; none for UTF-8, which holds
  // every character, and for a code page iconv does not know, of which nothing can be told.
  const CharsetConverter* Decoder() const {
    if (!decoderTried_) {
      decoderTried_ = true;
      if (CodePageOfCharset(codePage_) != "UTF-8") {
        try {
          decoder_ = std::make_unique<CharsetConverter>(codePage_, "UTF-32LE");
        } catch (const std::exception&) {
        }
      }
    }
    return decoder_.get();
  }

  // ASCII is text in every code page a mail is written in.
  static std::size_t PlainLength(std::string_view text) {
    return static_cast<std::size_t>(
        std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
        text.begin());
  }

  // Whether the code page reads `bytes` as characters: valid, and no control character among them
  // (a UTF-8 sequence read as Latin-1 gives C1 controls, which no written text holds).
  bool ReadsAsText(std::string_view bytes) const {
    const auto decoded = Decoder()->Convert(bytes);
    if (!decoded) return false;
    for (std::size_t i = 0; i + 4 <= decoded->size(); i += 4) {
      const auto unit = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>((*decoded)[i + k])); };
      const char32_t code = unit(0) | unit(1) << 8 | unit(2) << 16 | unit(3) << 24;
      if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return false;
    }
    return true;
  }

  // The length of the code page's character at the start of `text`; 1 for a byte it has none for.
  std::size_t OwnCharacterLength(std::string_view text) const {
    for (std::size_t length = 1; length <= std::min(kLongestCharacter, text.size()); ++length)
      if (Decoder()->Convert(text.substr(0, length))) return length;
    return 1;
  }

  std::string codePage_;
  mutable bool decoderTried_ = false;
  mutable std::unique_ptr<CharsetConverter> decoder_;
  mutable bool encoderTried_ = false;
  mutable std::unique_ptr<CharsetConverter> encoder_;
};

CodePageCharacters::CodePageCharacters(const std::string& codePage) : scan_(std::make_unique<CodePageScan>(codePage)) {}

CodePageCharacters::~CodePageCharacters() = default;

std::vector<UnmappableCharacter> CodePageCharacters::Unmappable(std::string_view text) const {
  std::vector<UnmappableCharacter> found;
  scan_->Scan(text, [&](std::string_view piece, const Utf8Character* unmappable) {
    if (unmappable == nullptr) return;
    const bool seen = std::any_of(found.begin(), found.end(), [&](const auto& c) { return c.code == unmappable->code; });
    if (!seen) found.push_back({std::string(piece), unmappable->code});
  });
  return found;
}

std::string CodePageCharacters::Replaced(std::string_view text, std::string_view replacement) const {
  std::string replaced;
  replaced.reserve(text.size());
  scan_->Scan(text, [&](std::string_view piece, const Utf8Character* unmappable) {
    replaced += unmappable ? replacement : piece;
  });
  return replaced;
}

std::vector<UnmappableCharacter> CodePageCharacters::Unmappable(const TStringList& lines) const {
  std::vector<UnmappableCharacter> found;
  for (const std::string& line : lines)
    for (UnmappableCharacter& c : Unmappable(line))
      if (std::none_of(found.begin(), found.end(), [&](const auto& seen) { return seen.code == c.code; }))
        found.push_back(std::move(c));
  return found;
}

std::vector<char32_t> CodePageCharacters::Unwritable(std::u32string_view characters) const {
  std::vector<char32_t> found;
  for (const char32_t c : characters)
    if (std::find(found.begin(), found.end(), c) == found.end() && !scan_->Writes(c)) found.push_back(c);
  return found;
}

std::string CodePointName(char32_t code) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
  return name;
}
