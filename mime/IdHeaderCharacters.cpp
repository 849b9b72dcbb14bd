/*
 * Cuts a run of encoded text into characters, given as byte ranges that follow one another without
 * gap or overlap and together cover the run. Charsets with JIS conversion go through a scan that
 * tracks escape sequences; for the others a length function is asked at each position. Damaged or
 * cut-off input still yields ranges, none of them reaching past the end.
 */
#include "mime/IdHeaderCharacters.h"

#include <algorithm>

#include "platform/Locale.h"
#include "platform/TextUtils.h"

namespace {

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// A UTF-8 sequence: its lead byte gives the length, and only continuation bytes may follow it.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 1;
  // A cut-off or broken sequence gives up only its first byte, and scanning resumes at the next:
  // E4 BD 41 becomes three one-byte characters.
  if (length == 1 || at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i)
    if (!IsContinuation(static_cast<unsigned char>(text[at + i]))) return 1;
  return length;
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A double-byte code page's character; GB18030 (which the GB2312 code page stands for too) has
// four-byte ones, whose second byte is a digit, and EUC-JP three-byte ones after 0x8F.
std::size_t MultiByteLength(std::string_view charset, std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  // Zero stands in at the end of the run; it is no digit, so the four-byte case is not chosen
  // there.
  const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
  std::size_t length = 1;
  if (charset == "EUC-JP")
    length = c == 0x8F ? 3 : (c == 0x8E || (c >= 0xA1 && c <= 0xFE)) ? 2 : 1;
  else if (charset == "GB2312" && c >= 0x81 && c <= 0xFE && IsDigit(next))
    length = 4;
  else if (IsLeadByte(charset, c))
    length = 2;
  // A character cut off by the end of the run keeps just the bytes that are left.
  return std::min(length, text.size() - at);
}

// Escapes are attached to neighbouring characters: one into the double-byte set opens the next
// character, one back to ASCII closes the previous. Two double-byte characters between such
// escapes give two ranges, the first with DoubleByteAfter true, the second false.
std::vector<THeaderCharacter> JisCharacters(std::string_view run) {
  std::vector<THeaderCharacter> characters;
  constexpr std::size_t None = std::string_view::npos;
  std::size_t escapeStart = None;  // an escape to the double-byte set, waiting for its character
  bool doubleByte = false;
  for (std::size_t i = 0; i < run.size();) {
    if (run.substr(i, JisX0208Escape.size()) == JisX0208Escape) {
      // Of several such escapes in a row the first position stays, so no byte drops out of the
      // ranges.
      if (escapeStart == None) escapeStart = i;
      doubleByte = true;
      i += JisX0208Escape.size();
      continue;
    }
    if (run.substr(i, AsciiEscape.size()) == AsciiEscape) {
      doubleByte = false;
      i += AsciiEscape.size();
      if (escapeStart == None && !characters.empty()) {
        characters.back().End = i;
        characters.back().DoubleByteAfter = false;
      } else {
        // With no character to close, the escape becomes a range of its own, together with any
        // double-byte escape still waiting before it.
        characters.push_back({escapeStart == None ? i - AsciiEscape.size() : escapeStart, i, false});
        escapeStart = None;
      }
      continue;
    }
    const std::size_t end = std::min(i + (doubleByte ? 2 : 1), run.size());
    characters.push_back({escapeStart == None ? i : escapeStart, end, doubleByte});
    escapeStart = None;
    i = end;
  }
  // An escape at the very end has no character to open, yet its bytes must stay covered.
  if (escapeStart != None) characters.push_back({escapeStart, run.size(), true});
  return characters;
}

}  // namespace

std::vector<THeaderCharacter> HeaderCharacters(std::string_view run, const TIdHeaderCharset& charset) {
  if (charset.JisConversion) return JisCharacters(run);
  const bool utf8 = SameText(charset.HeaderCharset, "UTF-8");
  std::vector<THeaderCharacter> characters;
  characters.reserve(run.size());
  for (std::size_t i = 0; i < run.size();) {
    const std::size_t length = utf8 ? Utf8Length(run, i) : MultiByteLength(charset.HeaderCharset, run, i);
    // The flag is false because no shift state is tracked on this path; the length is at least 1,
    // so the loop advances.
    characters.push_back({i, i + length, false});
    i += length;
  }
  return characters;
}
