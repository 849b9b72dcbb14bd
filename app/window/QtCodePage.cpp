#include "app/window/QtCodePage.h"

#include <iconv.h>

#include <optional>

#include "platform/Locale.h"

namespace {

// U+DC00 + byte: bytes 0x80-0xFF land on U+DC80-U+DCFF, as Python's surrogateescape puts them.
constexpr char32_t kEscapeBase = 0xDC00;
constexpr std::size_t kLongestCharacter = 8;  // more than any code page's longest byte sequence

// One iconv conversion, closed with its owner. Invalid when iconv does not know the code page:
// then only ASCII passes and every other byte is escaped.
class Converter {
public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (Valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts from the start of `in` until `out` holds `outSize` bytes or the input runs out or
  // fails; returns how many input bytes went into the output, and sets `written`.
  std::size_t Convert(std::string_view in, char* out, std::size_t outSize, std::size_t& written) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state for every piece
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    std::size_t outLeft = outSize;
    iconv(cd_, &inPtr, &inLeft, &out, &outLeft);
    written = outSize - outLeft;
    return in.size() - inLeft;
  }

private:
  iconv_t cd_;
};

std::string Utf32Le(char32_t c) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((c >> (8 * i)) & 0xFF);
  return bytes;
}

char32_t FromUtf32Le(const char* bytes) {
  char32_t c = 0;
  for (int i = 3; i >= 0; --i) c = (c << 8) | static_cast<unsigned char>(bytes[i]);
  return c;
}

// The code page's bytes for one character, or nothing when it has none.
std::optional<std::string> EncodeOne(Converter& encoder, char32_t c) {
  if (!encoder.Valid()) {
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    return std::nullopt;
  }
  const std::string in = Utf32Le(c);
  char out[kLongestCharacter];
  std::size_t written = 0;
  if (encoder.Convert(in, out, sizeof out, written) != in.size()) return std::nullopt;
  return std::string(out, written);
}

// Characters that a text box would not give back as they were: line and paragraph separators
// and the document's frame marks all come back as line breaks.
bool SurvivesTextBox(char32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) return false;  // the escapes live there
  return c != 0 && c != 0x2028 && c != 0x2029 && c != 0xFDD0 && c != 0xFDD1;
}

// The first character of `bytes` and how many bytes it took, when it is one the round trip keeps.
std::optional<std::pair<char32_t, std::size_t>> DecodeOne(Converter& decoder, Converter& encoder,
                                                           std::string_view bytes) {
  const std::string_view piece = bytes.substr(0, kLongestCharacter);
  char32_t c = 0;
  std::size_t used = 0;
  if (decoder.Valid()) {
    char out[4];
    std::size_t written = 0;
    used = decoder.Convert(piece, out, sizeof out, written);
    if (written != sizeof out) return std::nullopt;
    c = FromUtf32Le(out);
  } else {
    c = static_cast<unsigned char>(piece[0]);
    used = 1;
  }
  if (!SurvivesTextBox(c) || EncodeOne(encoder, c) != std::string(piece.substr(0, used))) return std::nullopt;
  return std::make_pair(c, used);
}

}  // namespace

QString CodePageToQString(std::string_view bytes) { return CodePageToQString(bytes, RecordedLocale().codePage); }

std::string QStringToCodePage(const QString& text) { return QStringToCodePage(text, RecordedLocale().codePage); }

QString CodePageToQString(std::string_view bytes, const std::string& codePage) {
  Converter decoder("UTF-32LE", codePage.c_str());
  Converter encoder(codePage.c_str(), "UTF-32LE");
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (auto decoded = DecodeOne(decoder, encoder, bytes.substr(at))) {
      const char32_t c = decoded->first;
      text += QString::fromUcs4(&c, 1);
      at += decoded->second;
    } else {
      text += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[at])));
      ++at;
    }
  }
  return text;
}

bool KnownCodePage(const std::string& codePage) { return Converter(codePage.c_str(), "UTF-32LE").Valid(); }

std::u32string TextCharacters(const QString& text) {
  std::u32string characters;
  characters.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar unit = text[i];
    char32_t c = unit.unicode();
    if (c >= kEscapeBase && c <= kEscapeBase + 0xFF) continue;
    if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(unit, text[i + 1]);
      ++i;
    }
    characters += c;
  }
  return characters;
}

std::string QStringToCodePage(const QString& text, const std::string& codePage) {
  Converter encoder(codePage.c_str(), "UTF-32LE");
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar unit = text[i];
    char32_t c = unit.unicode();
    if (c >= kEscapeBase && c <= kEscapeBase + 0xFF) {
      bytes += static_cast<char>(c - kEscapeBase);
      continue;
    }
    if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(unit, text[i + 1]);
      ++i;
    }
    if (const auto encoded = EncodeOne(encoder, c))
      bytes += *encoded;
    else
      bytes += '?';
  }
  return bytes;
}
