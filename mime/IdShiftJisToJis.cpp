// Shift_JIS to ISO-2022-JP: the part of the header coder that Japanese systems run over header
// words and body lines.
#include <cstdint>
#include <iterator>

#include "mime/IdHeaderCharacters.h"
#include "mime/IdHeaderCoder.h"

namespace {

// JIS X 0208 codes of the half-width katakana A1..DF, in source-byte order.
constexpr std::uint16_t KatakanaCodes[] = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126,                                                  // A1..A5
    0x2572,                                                                                  // A6
    0x2521, 0x2523, 0x2525, 0x2527, 0x2529,                                                  // A7..AB
    0x2563, 0x2565, 0x2567,                                                                  // AC..AE
    0x2543,                                                                                  // AF
    0x213C,                                                                                  // B0
    0x2522, 0x2524, 0x2526, 0x2528, 0x252A,                                                  // B1..B5
    0x252B, 0x252D, 0x252F, 0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F,  // B6..C0
    0x2541,                                                                                  // C1
    0x2544, 0x2546, 0x2548,                                                                  // C2..C4
    0x254A, 0x254B, 0x254C, 0x254D, 0x254E,                                                  // C5..C9
    0x254F, 0x2552, 0x2555, 0x2558, 0x255B,                                                  // CA..CE
    0x255E, 0x255F, 0x2560, 0x2561, 0x2562,                                                  // CF..D3
    0x2564, 0x2566, 0x2568,                                                                  // D4..D6
    0x2569, 0x256A, 0x256B, 0x256C, 0x256D,                                                  // D7..DB
    0x256F,                                                                                  // DC
    0x2573,                                                                                  // DD
    0x212B, 0x212C,                                                                          // DE, DF
};
static_assert(std::size(KatakanaCodes) == 0xDF - 0xA1 + 1);
constexpr unsigned char VoicedMark = 0xDE;
constexpr unsigned char SemiVoicedMark = 0xDF;

bool IsKatakana(unsigned char c) { return c >= 0xA1 && c <= 0xDF; }
bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }
bool HasSemiVoicedForm(unsigned char c) { return c >= 0xCA && c <= 0xCE; }

// The code of the half-width katakana at text[i], with a following (semi-)voiced mark folded in
// where the character has such a form; `used` tells how many bytes it took.
std::uint16_t KatakanaCode(std::string_view text, std::size_t i, std::size_t& used) {
  const auto c = static_cast<unsigned char>(text[i]);
  const std::uint16_t code = KatakanaCodes[c - 0xA1];
  const int mark = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : -1;
  used = 2;
  if (mark == VoicedMark && c == 0xB3) return 0x2574;
  if (mark == VoicedMark && ((c >= 0xB6 && c <= 0xC4) || HasSemiVoicedForm(c))) return code + 1;
  if (mark == SemiVoicedMark && HasSemiVoicedForm(c)) return code + 2;
  used = 1;
  return code;
}

// The JIS X 0208 code of a Shift_JIS pair, or 0 when the trail byte is not one.
std::uint16_t PairCode(unsigned char lead, unsigned char trail) {
  const int row = lead <= 0x9F ? 2 * (lead - 0x70) - 1 : 2 * (lead - 0xB0) - 1;
  if (trail >= 0x40 && trail <= 0x7E) return static_cast<std::uint16_t>(row << 8 | (trail - 0x1F));
  if (trail >= 0x80 && trail <= 0x9E) return static_cast<std::uint16_t>(row << 8 | (trail - 0x20));
  if (trail >= 0x9F && trail <= 0xFC) return static_cast<std::uint16_t>((row + 1) << 8 | (trail - 0x7E));
  return 0;
}

class JisWriter {
public:
  void Ascii(char c) {
    if (inJis_) Switch(AsciiEscape, false);
    out_ += c;
  }
  void Jis(std::uint16_t code) {
    if (!inJis_) Switch(JisX0208Escape, true);
    out_ += static_cast<char>(code >> 8);
    out_ += static_cast<char>(code & 0xFF);
  }
  std::string Finish() {
    if (inJis_) Switch(AsciiEscape, false);
    return std::move(out_);
  }

private:
  void Switch(std::string_view escape, bool toJis) {
    out_ += escape;
    inJis_ = toJis;
  }
  std::string out_;
  bool inJis_ = false;
};

}  // namespace

std::string ShiftJisToIso2022Jp(std::string_view text) {
  JisWriter out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.Ascii(text[i]);
      i += 1;
    } else if (IsKatakana(c)) {
      std::size_t used = 0;
      out.Jis(KatakanaCode(text, i, used));
      i += used;
    } else if (IsLead(c)) {
      // A lead byte at the very end, or an invalid trail byte, drops the pair.
      if (i + 1 < text.size())
        if (const std::uint16_t code = PairCode(c, static_cast<unsigned char>(text[i + 1]))) out.Jis(code);
      i += 2;
    } else if (c >= 0xF0 && c <= 0xFC) {
      i += 2;  // user-defined area: no JIS code
    } else {
      i += 1;  // 80, A0, FD..FF
    }
  }
  return out.Finish();
}
