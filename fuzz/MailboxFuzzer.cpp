// EncodeMailbox and EncodeMailboxList, the From, To, Cc and Reply-To values, read back as a mail
// reader reads them. The first byte picks the recorded locale (its low three bits) and whether the
// items are set directly (bit 8) or parsed as the send run parses them. A name set directly keeps
// any CR or LF of the input; the address, and the texts the parser reads, are single lines (a CR or
// LF of the input becomes a blank): the callers keep line breaks out of those (the settings' line
// check, the memo lines). The rest of the input is cut at its NULs into a name, an address and an
// address list text.
//
// Invariants, for each item and for the list (its items' values joined by ", "):
// - an item without a name is its address alone; otherwise the value is a display name, " <", the
//   address and ">";
// - a name of printable ASCII with no word shaped like an encoded word ("=?" and a later "?=") is
//   a quoted string that unquotes to the name;
// - any other name: its CR LF pairs are only folds (followed by a blank or a tab), there is no
//   other CR or LF; each encoded word is at most 75 characters, names the decided charset and
//   encoding and decodes strictly; no other word has the shape of an encoded word; and the display
//   name read back (unfolded, encoded words decoded, the blanks between two adjacent encoded words
//   dropped) is the name, or for the ISO-2022-JP decision the name's conversion.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "EncodedWord.h"
#include "FuzzCheck.h"
#include "message/IdEMailAddress.h"
#include "mime/IdHeaderCoder.h"

namespace {

constexpr std::array<std::string_view, 8> kLocales = {"C.UTF-8",      "en_US",       "zh_TW.Big5",   "zh_TW.UTF-8",
                                                      "ja_JP.SJIS",   "ja_JP.UTF-8", "zh_CN.GB2312", "ko_KR.EUC-KR"};
constexpr std::size_t kMaxWordLength = 75;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsPrintableAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) return false;
  return true;
}

std::string Unquoted(std::string_view quoted) {
  FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"', "a plain name is quoted");
  std::string name;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '\\') ++i;
    FUZZ_CHECK(i + 1 < quoted.size(), "a quoted string does not end inside an escape");
    FUZZ_CHECK(quoted[i] != '"' || quoted[i - 1] == '\\', "a double quote inside is escaped");
    name += quoted[i];
  }
  return name;
}

// RFC 5322 unfolding, after checking that every CR LF is a fold and there is no other CR or LF.
std::string Unfolded(std::string_view value) {
  std::string unfolded;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\r') {
      FUZZ_CHECK(value.substr(i, 2) == "\r\n" && i + 2 < value.size() && IsBlank(value[i + 2]),
                 "a CR LF in a header value is a fold");
      ++i;
      continue;
    }
    FUZZ_CHECK(value[i] != '\n', "no LF outside a fold");
    unfolded += value[i];
  }
  return unfolded;
}

// The payload of `word` when it is one encoded word of the decided charset and encoding.
bool DecodeWord(std::string_view word, const TIdHeaderCharset& charset, std::string& decoded) {
  const std::string prefix = "=?" + charset.HeaderCharset + "?" + charset.WordEncoding + "?";
  if (!word.starts_with(prefix) || !word.ends_with("?=") || word.size() < prefix.size() + 2) return false;
  FUZZ_CHECK(word.size() <= kMaxWordLength, "an encoded word is at most 75 characters");
  const std::string_view payload = word.substr(prefix.size(), word.size() - prefix.size() - 2);
  FUZZ_CHECK(!payload.empty(), "an encoded word holds some text");
  decoded = charset.WordEncoding == 'B' ? fuzz::DecodeB(payload) : fuzz::DecodeQ(payload, AddressSpecials);
  return true;
}

// The display name as a reader takes it: words and blank runs, encoded words decoded, and a blank
// run between two encoded words left out.
std::string ReadDisplayName(std::string_view display, const TIdHeaderCharset& charset) {
  const std::string unfolded = Unfolded(display);
  const std::string_view text = unfolded;
  std::string name;
  std::string pendingBlanks;  // blanks after an encoded word, kept only if a plain word follows
  bool afterEncoded = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    if (IsBlank(text[i])) {
      while (i < text.size() && IsBlank(text[i])) ++i;
      if (afterEncoded)
        pendingBlanks = text.substr(start, i - start);
      else
        name += text.substr(start, i - start);
      continue;
    }
    while (i < text.size() && !IsBlank(text[i])) ++i;
    std::string decoded;
    const bool encoded = DecodeWord(text.substr(start, i - start), charset, decoded);
    if (!encoded) {
      FUZZ_CHECK(!fuzz::ShapedLikeEncodedWord(text.substr(start, i - start)),
                 "no plain word of a display name has the shape of an encoded word");
      name += pendingBlanks;
      decoded = text.substr(start, i - start);
    }
    name += decoded;
    pendingBlanks.clear();
    afterEncoded = encoded;
  }
  return name + pendingBlanks;
}

// An ISO-2022-JP word cut inside the double-byte set returns to ASCII at its end and the next word
// switches back: joined, the words hold that pair of escapes where the original has none.
std::string WithoutJisWordSeams(std::string text) {
  static constexpr std::string_view kSeam = "\x1B(B\x1B$B";
  for (std::size_t at; (at = text.find(kSeam)) != std::string::npos;) text.erase(at, kSeam.size());
  return text;
}

// Whether a blank-separated word of `name` has the shape of an encoded word.
bool HoldsEncodedWordShape(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    while (i < name.size() && IsBlank(name[i])) ++i;
    const std::size_t start = i;
    while (i < name.size() && !IsBlank(name[i])) ++i;
    if (fuzz::ShapedLikeEncodedWord(name.substr(start, i - start))) return true;
  }
  return false;
}

void CheckMailbox(const TIdEMailAddressItem& item, const std::string& value, const TIdHeaderCharset& charset) {
  if (item.Name.empty()) {
    FUZZ_CHECK(value == item.Address, "an item without a name is its address");
    return;
  }
  const std::string tail = " <" + item.Address + ">";
  FUZZ_CHECK(value.ends_with(tail), "a named item ends with its address in brackets");
  const std::string_view display = std::string_view(value).substr(0, value.size() - tail.size());
  if (IsPrintableAscii(item.Name) && !HoldsEncodedWordShape(item.Name)) {
    FUZZ_CHECK(Unquoted(display) == item.Name, "a plain name is quoted and unquotes to itself");
    return;
  }
  const std::string expected = charset.JisConversion ? ShiftJisToIso2022Jp(item.Name) : item.Name;
  FUZZ_CHECK(WithoutJisWordSeams(ReadDisplayName(display, charset)) == WithoutJisWordSeams(expected),
             "the display name reads back as the name");
}

std::vector<std::string_view> Fields(std::string_view rest) {
  std::vector<std::string_view> fields;
  for (int i = 0; i < 2; ++i) {
    const std::size_t end = rest.find('\0');
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  fields.push_back(rest);
  return fields;
}

std::string SingleLine(std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::SelectLocale(data[0] & 7, kLocales);
  const bool direct = (data[0] & 8) != 0;
  const std::vector<std::string_view> fields = Fields(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  const TIdHeaderCharset charset = ChooseHeaderCharset();

  TIdEMailAddressItem item;
  if (direct) {
    item.Name = fields[0];
    item.Address = SingleLine(fields[1]);
  } else {
    item.SetText(SingleLine(fields[0]));
  }
  CheckMailbox(item, EncodeMailbox(item, charset), charset);

  TIdEMailAddressList list;
  list.SetAddressesText(SingleLine(fields[2]));
  if (direct) list.Add().Assign(&item);
  std::string joined;
  for (std::size_t i = 0; i < list.Count(); ++i) {
    const std::string value = EncodeMailbox(list[i], charset);
    CheckMailbox(list[i], value, charset);
    if (i > 0) joined += ", ";
    joined += value;
  }
  FUZZ_CHECK(EncodeMailboxList(list, charset) == joined, "the list is its items' values joined by \", \"");
  return 0;
}
