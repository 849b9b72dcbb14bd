#include "mime/IdHeaderCoder.h"

#include <cstdio>
#include <vector>

#include "coders/IdCoder3To4.h"
#include "message/IdEMailAddress.h"
#include "message/IdHeaderList.h"
#include "mime/IdHeaderCharacters.h"
#include "mime/IdQuotedString.h"
#include "platform/Locale.h"

namespace {

constexpr std::size_t MaxWordLength = 75;  // "=?" to "?=" inclusive
constexpr std::string_view Suffix = "?=";
constexpr std::string_view WordBreak = "\r\n\t";

// A row of the charset table: the code page that the row takes header text to be in, and the
// decision that holds when it is.
struct CharsetRow {
  std::string_view codePage;
  TIdHeaderCharset decision;
};

CharsetRow RowOf(const SystemLocale& locale) {
  if (locale.language == "zh") {
    if (locale.territory == "CN" || locale.territory == "SG")  // simplified Chinese
      return {"GB2312", {"GB2312", 'B', false}};
    return {"Big5", {"Big5", 'B', false}};
  }
  if (locale.language == "ja") return {"Shift_JIS", {"ISO-2022-JP", 'B', true}};
  if (locale.language == "ko") return {"EUC-KR", {"EUC-KR", 'B', false}};
  return {"ISO-8859-1", {"ISO-8859-1", 'Q', false}};
}

bool IsWhitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
// In a display name a CR or LF is no blank: it is a byte to encode, so no line break can enter the
// header through a name that holds one.
bool IsBlank(char c) { return c == '\t' || c == ' '; }

bool NeedsEncoding(char c, std::string_view specials) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte >= 127 || specials.find(c) != std::string_view::npos;
}

bool NeedsEncoding(std::string_view word, std::string_view specials) {
  for (char c : word)
    if (NeedsEncoding(c, specials)) return true;
  return false;
}

// Appends the encoded words of one run. Each word takes whole characters (HeaderCharacters) for
// as long as they fit within 75 characters; the character that would not fit starts the next word.
// An ISO-2022-JP word cut while the double-byte set is active returns to ASCII at its end (that
// escape counts in its length), and the next word switches back at its start.
class WordWriter {
public:
  WordWriter(std::string& out, const TIdHeaderCharset& charset, std::string_view specials)
      : out_(out),
        prefix_("=?" + charset.HeaderCharset + "?" + charset.WordEncoding + "?"),
        base64_(charset.WordEncoding == 'B'),
        charset_(charset),
        specials_(specials) {}

  void Write(std::string_view run) {
    const std::vector<THeaderCharacter> characters = HeaderCharacters(run, charset_);
    const std::size_t room = MaxWordLength - prefix_.size() - Suffix.size();
    out_ += prefix_;
    bool holdsCharacter = false;
    for (std::size_t k = 0; k < characters.size(); ++k) {
      const THeaderCharacter& character = characters[k];
      const std::string_view piece = run.substr(character.Begin, character.End - character.Begin);
      const bool last = k + 1 == characters.size();
      const std::string_view closing = character.DoubleByteAfter && !last ? AsciiEscape : std::string_view();
      if (holdsCharacter && EncodedLength(piece, closing) > room) {
        const bool doubleByte = characters[k - 1].DoubleByteAfter;
        if (doubleByte) Add(AsciiEscape);
        Flush();
        out_ += Suffix;
        out_ += WordBreak;
        out_ += prefix_;
        if (doubleByte) Add(JisX0208Escape);
      }
      Add(piece);
      holdsCharacter = true;
    }
    Flush();
    out_ += Suffix;
  }

private:
  // The encoded length of the word so far with `piece` and `closing` after it.
  std::size_t EncodedLength(std::string_view piece, std::string_view closing) const {
    if (base64_) return (word_.size() + piece.size() + closing.size() + 2) / 3 * 4;
    return wordQLength_ + QLength(piece) + QLength(closing);
  }

  bool NeedsQEscape(char c) const { return NeedsEncoding(c, specials_) || c == '=' || c == '?' || c == '_'; }

  std::size_t QLength(std::string_view bytes) const {
    std::size_t length = 0;
    for (const char c : bytes) length += c != ' ' && NeedsQEscape(c) ? 3 : 1;
    return length;
  }

  void Add(std::string_view bytes) {
    word_ += bytes;
    wordQLength_ += QLength(bytes);
  }

  void Flush() {
    if (base64_) {
      out_ += EncodeBase64String(word_);
    } else {
      for (const char c : word_) {
        if (c == ' ') {
          out_ += '_';
        } else if (NeedsQEscape(c)) {
          char escaped[4];
          std::snprintf(escaped, sizeof escaped, "=%02X", static_cast<unsigned char>(c));
          out_ += escaped;
        } else {
          out_ += c;
        }
      }
    }
    word_.clear();
    wordQLength_ = 0;
  }

  std::string& out_;
  std::string prefix_;
  bool base64_;
  const TIdHeaderCharset& charset_;
  std::string_view specials_;
  std::string word_;  // the bytes of the word being filled
  std::size_t wordQLength_ = 0;
};

// EncodeHeaderText with the whitespace that separates words given.
std::string EncodeWords(std::string_view text, std::string_view specials, const TIdHeaderCharset& charset,
                        std::size_t longestPlainWord, bool (*isWhitespace)(char)) {
  const std::string converted = charset.JisConversion ? ShiftJisToIso2022Jp(text) : std::string();
  const std::string_view s = charset.JisConversion ? std::string_view(converted) : text;

  std::string out;
  WordWriter words(out, charset, specials);
  const auto encodeRun = [&](std::size_t from, std::size_t to) { words.Write(s.substr(from, to - from)); };
  constexpr std::size_t NoRun = std::string_view::npos;
  std::size_t runStart = NoRun;
  std::size_t i = 0;
  while (i < s.size()) {
    // One step: a run of whitespace, then the word after it (empty only at the end).
    const std::size_t spaceStart = i;
    while (i < s.size() && isWhitespace(s[i])) ++i;
    const std::size_t wordStart = i;
    while (i < s.size() && !isWhitespace(s[i])) ++i;
    const std::string_view space = s.substr(spaceStart, wordStart - spaceStart);
    const std::string_view word = s.substr(wordStart, i - wordStart);

    if (NeedsEncoding(word, specials) || word.size() > longestPlainWord || HasEncodedWordShape(word)) {
      if (runStart == NoRun) {  // an open run takes the whitespace and the word as they come
        out += space;
        runStart = wordStart;
      }
    } else {
      if (runStart != NoRun) {
        encodeRun(runStart, spaceStart);
        runStart = NoRun;
      }
      out += space;
      out += word;
    }
  }
  if (runStart != NoRun) encodeRun(runStart, s.size());
  return out;
}

// Whether some word of `text` has the shape of an encoded word.
bool HoldsEncodedWordShape(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (HasEncodedWordShape(text.substr(start, i - start))) return true;
  }
  return false;
}

}  // namespace

TIdHeaderCharset ChooseHeaderCharset() {
  const SystemLocale& locale = RecordedLocale();
  const CharsetRow row = RowOf(locale);
  if (locale.codePage == row.codePage) return row.decision;
  return {locale.codePage, row.decision.WordEncoding, false};
}

bool HasEncodedWordShape(std::string_view word) {
  const std::size_t open = word.find("=?");
  return open != std::string_view::npos && word.find("?=", open + 2) != std::string_view::npos;
}

std::string EncodeHeaderText(std::string_view text, std::string_view specials, const TIdHeaderCharset& charset,
                             std::size_t longestPlainWord) {
  return EncodeWords(text, specials, charset, longestPlainWord, IsWhitespace);
}

std::string EncodeMailbox(const TIdEMailAddressItem& item, const TIdHeaderCharset& charset,
                          std::size_t longestPlainWord) {
  if (item.Name.empty()) return item.Address;
  // Many readers decode encoded words even inside a quoted string: a name that holds the shape of
  // one is encoded instead.
  const bool quotable = !NeedsEncoding(item.Name, {}) && !HoldsEncodedWordShape(item.Name);
  std::string display = quotable ? QuotedString(item.Name) : std::string();
  // A quoted name is one word to the folder: too long for a line, it is written as a phrase.
  if (display.empty() || display.size() > longestPlainWord)
    display = EncodeWords(item.Name, AddressSpecials, charset, longestPlainWord, IsBlank);
  return display + " <" + item.Address + ">";
}

std::string EncodeMailboxList(const TIdEMailAddressList& list, const TIdHeaderCharset& charset,
                              std::size_t longestPlainWord) {
  std::string text;
  for (std::size_t i = 0; i < list.Count(); ++i) {
    if (i > 0) text += ", ";
    text += EncodeMailbox(list[i], charset, longestPlainWord);
  }
  return text;
}

std::string FittingHeaderValue(std::string_view name, const std::function<std::string(std::size_t)>& encode) {
  const auto fits = [name](const std::string& value) {
    return LongestFoldedLine(std::string(name) + std::string(TIdHeaderList::NameSeparator) + value) <=
           MaxHeaderLineLength;
  };
  std::string value = encode(std::string_view::npos);
  if (fits(value)) return value;
  value = encode(LongestFoldableWord);
  if (fits(value)) return value;
  return encode(0);
}
