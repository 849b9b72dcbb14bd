#include "mime/IdHeaderCoder.h"

#include <cstdio>

#include "coders/IdCoder3To4.h"
#include "message/IdEMailAddress.h"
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

bool NeedsEncoding(char c, std::string_view specials) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte >= 127 || specials.find(c) != std::string_view::npos;
}

bool NeedsEncoding(std::string_view word, std::string_view specials) {
  for (char c : word)
    if (NeedsEncoding(c, specials)) return true;
  return false;
}

// Appends the encoded words of one run, breaking before a piece that would take a word past 75
// characters.
class WordWriter {
public:
  WordWriter(std::string& out, const TIdHeaderCharset& charset, std::string_view specials)
      : out_(out),
        prefix_("=?" + charset.HeaderCharset + "?" + charset.WordEncoding + "?"),
        base64_(charset.WordEncoding == 'B'),
        specials_(specials) {}

  void Write(std::string_view run) {
    out_ += prefix_;
    column_ = Start();
    if (base64_)
      WriteB(run);
    else
      WriteQ(run);
    out_ += Suffix;
  }

private:
  std::size_t Start() const { return prefix_.size() + Suffix.size(); }

  void Append(std::string_view piece) {
    if (column_ + piece.size() > MaxWordLength) {
      out_ += Suffix;
      out_ += WordBreak;
      out_ += prefix_;
      column_ = Start();
    }
    out_ += piece;
    column_ += piece.size();
  }

  void WriteQ(std::string_view run) {
    for (char c : run) {
      if (c == ' ') {
        Append("_");
      } else if (NeedsEncoding(c, specials_) || c == '=' || c == '?' || c == '_') {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "=%02X", static_cast<unsigned char>(c));
        Append(escaped);
      } else {
        Append(std::string_view(&c, 1));
      }
    }
  }

  // Three bytes at a time, so no group spans a break (a double-byte character may).
  void WriteB(std::string_view run) {
    for (std::size_t i = 0; i < run.size(); i += 3) Append(EncodeBase64String(run.substr(i, 3)));
  }

  std::string& out_;
  std::string prefix_;
  bool base64_;
  std::string_view specials_;
  std::size_t column_ = 0;
};

// The name in double quotes, with a backslash before each backslash and double quote in it.
std::string QuotedName(std::string_view name) {
  std::string quoted;
  quoted += '"';
  for (char c : name) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

TIdHeaderCharset ChooseHeaderCharset() {
  const SystemLocale& locale = RecordedLocale();
  const CharsetRow row = RowOf(locale);
  if (locale.codePage == row.codePage) return row.decision;
  return {locale.codePage, row.decision.WordEncoding, false};
}

std::string EncodeHeaderText(std::string_view text, std::string_view specials, const TIdHeaderCharset& charset) {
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
    while (i < s.size() && IsWhitespace(s[i])) ++i;
    const std::size_t wordStart = i;
    while (i < s.size() && !IsWhitespace(s[i])) ++i;
    const std::string_view space = s.substr(spaceStart, wordStart - spaceStart);
    const std::string_view word = s.substr(wordStart, i - wordStart);

    if (NeedsEncoding(word, specials)) {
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

std::string EncodeMailbox(const TIdEMailAddressItem& item, const TIdHeaderCharset& charset) {
  if (item.Name.empty()) return item.Address;
  const std::string display = NeedsEncoding(item.Name, {}) ? EncodeHeaderText(item.Name, AddressSpecials, charset)
                                                           : QuotedName(item.Name);
  return display + " <" + item.Address + ">";
}

std::string EncodeMailboxList(const TIdEMailAddressList& list, const TIdHeaderCharset& charset) {
  std::string text;
  for (std::size_t i = 0; i < list.Count(); ++i) {
    if (i > 0) text += ", ";
    text += EncodeMailbox(list[i], charset);
  }
  return text;
}
