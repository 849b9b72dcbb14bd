// EncodeHeaderText under each charset decision. The first byte picks the recorded locale (Western,
// UTF-8, Big5, GB2312, EUC-KR, Shift_JIS with its ISO-2022-JP conversion, and the CJK languages
// on UTF-8, which keep their code page's name) and whether the RFC 822 specials make a word need
// encoding, as for display names; the rest is the text.
//
// Invariants. Let S be the text, or for the ISO-2022-JP decision its conversion: the words are cut
// from S, so the encoded words can only be checked against the converted bytes (whether the
// conversion itself is right is the converter's own tests' business; here it must give 7-bit
// bytes). S is walked by the rule of whitespace runs and words: a word that needs encoding (a byte
// outside printable ASCII, a special, or "=?" and a later "?=", which a reader would decode) opens
// a run, which takes the following whitespace and words until a word that needs none. Then
// - the output is S with each run replaced by encoded words, everything else byte for byte;
// - a run's encoded words, joined by CR LF TAB, each at most 75 characters from "=?" to "?=",
//   name the decided charset and encoding, each decode on its own (RFC 2047: B is strict base64,
//   Q has no blank, "?" or byte outside 0x21-0x7E, and no raw special), and together give back
//   exactly the run's bytes;
// - each word holds whole characters (RFC 2047 6.2): no word ends inside a UTF-8 sequence or a
//   double-byte character of Big5, GB2312 or EUC-KR. For ISO-2022-JP each word starts in ASCII and,
//   but for a run that itself ends in the double-byte set, ends in it, holds whole JIS X 0208 pairs,
//   and the words' characters in order are the run's: where a word was cut inside the double-byte
//   set, it returned to ASCII and the next switched back.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "EncodedWord.h"
#include "FuzzCheck.h"
#include "mime/IdHeaderCoder.h"

namespace {

constexpr std::array<std::string_view, 8> kLocales = {"C.UTF-8",      "en_US",       "zh_TW.Big5",   "zh_TW.UTF-8",
                                                      "ja_JP.SJIS",   "ja_JP.UTF-8", "zh_CN.GB2312", "ko_KR.EUC-KR"};
constexpr std::size_t kMaxWordLength = 75;
constexpr std::string_view kWordBreak = "\r\n\t";

bool IsWhitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool NeedsEncoding(std::string_view word, std::string_view specials) {
  if (fuzz::ShapedLikeEncodedWord(word)) return true;
  for (const char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte >= 127 || specials.find(c) != std::string_view::npos) return true;
  }
  return false;
}

// A stretch of the output: bytes of S copied as they are, or a run of S to be encoded.
struct Stretch {
  bool encoded;
  std::string bytes;
};

std::vector<Stretch> Stretches(std::string_view s, std::string_view specials) {
  std::vector<Stretch> stretches;
  const auto plain = [&](std::string_view bytes) {
    if (stretches.empty() || stretches.back().encoded) stretches.push_back({false, {}});
    stretches.back().bytes += bytes;
  };
  std::size_t runStart = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t spaceStart = i;
    while (i < s.size() && IsWhitespace(s[i])) ++i;
    const std::size_t wordStart = i;
    while (i < s.size() && !IsWhitespace(s[i])) ++i;
    if (NeedsEncoding(s.substr(wordStart, i - wordStart), specials)) {
      if (runStart == std::string_view::npos) {
        plain(s.substr(spaceStart, wordStart - spaceStart));
        runStart = wordStart;
      }
    } else {
      if (runStart != std::string_view::npos)
        stretches.push_back({true, std::string(s.substr(runStart, spaceStart - runStart))});
      runStart = std::string_view::npos;
      plain(s.substr(spaceStart, i - spaceStart));
    }
  }
  if (runStart != std::string_view::npos) stretches.push_back({true, std::string(s.substr(runStart))});
  return stretches;
}

constexpr std::string_view kToJis = "\x1B$B";
constexpr std::string_view kToAscii = "\x1B(B";

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Whether `at` falls inside a whole UTF-8 sequence of `text` that began before it.
bool InsideUtf8Sequence(std::string_view text, std::size_t at) {
  std::size_t lead = at;
  while (lead > 0 && at - lead < 4 && IsContinuation(static_cast<unsigned char>(text[lead - 1]))) --lead;
  if (lead == 0 || lead == at) return false;
  const auto c = static_cast<unsigned char>(text[--lead]);
  const std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
  if (lead + length <= at || lead + length > text.size()) return false;
  for (std::size_t i = lead + 1; i < lead + length; ++i)
    if (!IsContinuation(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// The starts of the characters of `text` in a double-byte code page, walked from its start.
std::vector<bool> DoubleByteStarts(std::string_view text, std::string_view codePage) {
  std::vector<bool> starts(text.size() + 1, false);
  for (std::size_t i = 0; i < text.size();) {
    starts[i] = true;
    const auto c = static_cast<unsigned char>(text[i]);
    const bool fourBytes = codePage == "GB2312" && c >= 0x81 && c <= 0xFE && i + 1 < text.size() &&
                           text[i + 1] >= '0' && text[i + 1] <= '9';
    i = std::min(text.size(), i + (fourBytes ? 4 : IsLeadByte(codePage, c) ? 2 : 1));
  }
  starts[text.size()] = true;
  return starts;
}

// The characters of ISO-2022-JP bytes read from ASCII on: each ASCII byte, or "J" and a JIS X 0208
// pair (a last odd byte alone); the escapes only switch. `endsDoubleByte` tells where the bytes leave the reader.
std::vector<std::string> JisCharacters(std::string_view bytes, bool& endsDoubleByte) {
  std::vector<std::string> characters;
  bool doubleByte = false;
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes.substr(i, 3) == kToJis || bytes.substr(i, 3) == kToAscii) {
      doubleByte = bytes.substr(i, 3) == kToJis;
      i += 3;
    } else if (doubleByte) {  // a pair split between words reads as other characters
      characters.push_back("J" + std::string(bytes.substr(i, 2)));
      i += 2;
    } else {
      characters.emplace_back(1, bytes[i++]);
    }
  }
  endsDoubleByte = doubleByte;
  return characters;
}

// Checks that the words, decoded one by one, hold whole characters of the run (see the top).
void CheckWholeCharacters(const std::vector<std::string>& words, std::string_view run,
                          const TIdHeaderCharset& charset) {
  if (charset.JisConversion) {
    bool runEndsDoubleByte = false;
    const std::vector<std::string> expected = JisCharacters(run, runEndsDoubleByte);
    std::vector<std::string> characters;
    for (std::size_t k = 0; k < words.size(); ++k) {
      bool endsDoubleByte = false;
      const std::vector<std::string> more = JisCharacters(words[k], endsDoubleByte);
      FUZZ_CHECK(!endsDoubleByte || (k + 1 == words.size() && runEndsDoubleByte),
                 "an ISO-2022-JP word returns to ASCII before it ends");
      characters.insert(characters.end(), more.begin(), more.end());
    }
    FUZZ_CHECK(characters == expected, "the ISO-2022-JP words hold the run's characters in order");
    return;
  }
  const bool utf8 = charset.HeaderCharset == "UTF-8";
  const std::vector<bool> starts = DoubleByteStarts(run, charset.HeaderCharset);
  std::size_t at = 0;
  for (std::size_t k = 0; k + 1 < words.size(); ++k) {
    at += words[k].size();
    if (utf8)
      FUZZ_CHECK(!InsideUtf8Sequence(run, at), "no encoded word ends inside a UTF-8 sequence");
    else
      FUZZ_CHECK(starts[at], "no encoded word ends inside a double-byte character");
  }
}

// Reads the encoded word at `pos` in `out` (after its CR LF TAB unless it is the first of its run),
// checks its form and returns its bytes; `pos` moves past it.
std::string ReadWord(std::string_view out, std::size_t& pos, bool first, const std::string& prefix,
                     const TIdHeaderCharset& charset, std::string_view specials) {
  if (!first) {
    FUZZ_CHECK(out.substr(pos, kWordBreak.size()) == kWordBreak, "encoded words are joined by CR LF TAB");
    pos += kWordBreak.size();
  }
  FUZZ_CHECK(out.substr(pos, prefix.size()) == prefix, "an encoded word names the charset and encoding");
  const std::size_t end = out.find("?=", pos + prefix.size());
  FUZZ_CHECK(end != std::string_view::npos, "an encoded word ends with \"?=\"");
  FUZZ_CHECK(end + 2 - pos <= kMaxWordLength, "an encoded word is at most 75 characters");
  const std::string_view payload = out.substr(pos + prefix.size(), end - pos - prefix.size());
  FUZZ_CHECK(!payload.empty(), "an encoded word holds some text");
  pos = end + 2;
  return charset.WordEncoding == 'B' ? fuzz::DecodeB(payload) : fuzz::DecodeQ(payload, specials);
}

// Reads the encoded words of one run at `pos` in `out` and checks them against the run's bytes.
std::size_t CheckEncodedRun(std::string_view out, std::size_t pos, std::string_view run,
                            const TIdHeaderCharset& charset, std::string_view specials) {
  const std::string prefix = "=?" + charset.HeaderCharset + "?" + charset.WordEncoding + "?";
  std::vector<std::string> words;
  if (charset.JisConversion) {
    // The words may hold escapes the run has not: read until the run's characters are in, and then
    // any word of escapes only (the run's own, left over at its end).
    bool ignored = false;
    const std::size_t expected = JisCharacters(run, ignored).size();
    std::size_t characters = 0;
    const std::string nextWord = std::string(kWordBreak) + prefix;
    const auto nextIsWord = [&] { return out.substr(pos, nextWord.size()) == nextWord; };
    while (words.empty() || characters < expected || nextIsWord()) {
      std::size_t at = pos;
      std::string word = ReadWord(out, at, words.empty(), prefix, charset, specials);
      const std::size_t more = JisCharacters(word, ignored).size();
      if (!words.empty() && characters >= expected && more > 0) break;  // a word of what follows the run
      characters += more;
      words.push_back(std::move(word));
      pos = at;
    }
  } else {
    std::size_t decodedSize = 0;
    while (decodedSize < run.size()) {
      words.push_back(ReadWord(out, pos, words.empty(), prefix, charset, specials));
      decodedSize += words.back().size();
    }
    std::string decoded;
    for (const auto& word : words) decoded += word;
    FUZZ_CHECK(decoded == run, "the encoded words decode back to the bytes they replaced");
  }
  CheckWholeCharacters(words, run, charset);
  return pos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::SelectLocale(data[0], kLocales);
  const std::string_view specials = (data[0] & 0x80) != 0 ? AddressSpecials : std::string_view();
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const TIdHeaderCharset charset = ChooseHeaderCharset();
  // Text copied as it is may itself read "CR LF TAB =?ISO-2022-JP?B?", which this checker cannot
  // tell from the next of a run's ISO-2022-JP words (those may follow the run's own characters).
  if (charset.JisConversion && text.find("=?") != std::string_view::npos) return 0;
  const std::string out = EncodeHeaderText(text, specials, charset);

  const std::string s = charset.JisConversion ? ShiftJisToIso2022Jp(text) : std::string(text);
  if (charset.JisConversion)
    for (const char c : s) FUZZ_CHECK(static_cast<unsigned char>(c) < 128, "ISO-2022-JP is 7-bit");

  std::size_t pos = 0;
  for (const Stretch& stretch : Stretches(s, specials)) {
    if (stretch.encoded) {
      pos = CheckEncodedRun(out, pos, stretch.bytes, charset, specials);
    } else {
      FUZZ_CHECK(std::string_view(out).substr(pos, stretch.bytes.size()) == stretch.bytes,
                 "text outside the runs is copied byte for byte");
      pos += stretch.bytes.size();
    }
  }
  FUZZ_CHECK(pos == out.size(), "the output holds nothing else");
  return 0;
}
