// EncodeHeaderText under each charset decision. The first byte picks the recorded locale (Western,
// UTF-8, Big5, GB2312, EUC-KR, Shift_JIS with its ISO-2022-JP conversion, and the CJK languages
// on UTF-8, which keep their code page's name) and whether the RFC 822 specials make a word need
// encoding, as for display names; the rest is the text.
//
// Invariants. Let S be the text, or for the ISO-2022-JP decision its conversion: the words are cut
// from S, so the encoded words can only be checked against the converted bytes (whether the
// conversion itself is right is the converter's own tests' business; here it must give 7-bit
// bytes). S is walked by the rule of whitespace runs and words: a word that needs encoding opens
// a run, which takes the following whitespace and words until a word that needs none. Then
// - the output is S with each run replaced by encoded words, everything else byte for byte;
// - a run's encoded words, joined by CR LF TAB, each at most 75 characters from "=?" to "?=",
//   name the decided charset and encoding, each decode on its own (RFC 2047: B is strict base64,
//   Q has no blank, "?" or byte outside 0x21-0x7E, and no raw special), and together give back
//   exactly the run's bytes.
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

// Reads the encoded words of one run at `pos` in `out` and checks them against the run's bytes.
std::size_t CheckEncodedRun(std::string_view out, std::size_t pos, std::string_view run,
                            const TIdHeaderCharset& charset, std::string_view specials) {
  const std::string prefix = "=?" + charset.HeaderCharset + "?" + charset.WordEncoding + "?";
  std::string decoded;
  while (decoded.size() < run.size()) {
    if (!decoded.empty()) {
      FUZZ_CHECK(out.substr(pos, kWordBreak.size()) == kWordBreak, "encoded words are joined by CR LF TAB");
      pos += kWordBreak.size();
    }
    FUZZ_CHECK(out.substr(pos, prefix.size()) == prefix, "an encoded word names the charset and encoding");
    const std::size_t end = out.find("?=", pos + prefix.size());
    FUZZ_CHECK(end != std::string_view::npos, "an encoded word ends with \"?=\"");
    FUZZ_CHECK(end + 2 - pos <= kMaxWordLength, "an encoded word is at most 75 characters");
    const std::string_view payload = out.substr(pos + prefix.size(), end - pos - prefix.size());
    FUZZ_CHECK(!payload.empty(), "an encoded word holds some text");
    decoded += charset.WordEncoding == 'B' ? fuzz::DecodeB(payload) : fuzz::DecodeQ(payload, specials);
    pos = end + 2;
  }
  FUZZ_CHECK(decoded == run, "the encoded words decode back to the bytes they replaced");
  return pos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::SelectLocale(data[0], kLocales);
  const std::string_view specials = (data[0] & 0x80) != 0 ? AddressSpecials : std::string_view();
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const TIdHeaderCharset charset = ChooseHeaderCharset();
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
