#include <gtest/gtest.h>

#include <string>

#include "mime/IdHeaderCoder.h"

namespace {

// ESC "$B" + JIS X 0208 bytes + ESC "(B": one stretch of double-byte text.
std::string Jis(const std::string& bytes) { return "\x1B$B" + bytes + "\x1B(B"; }

}  // namespace

TEST(ShiftJisToIso2022Jp, Conversions) {
  struct Case {
    std::string shiftJis;
    std::string jis;
  } cases[] = {
      {"", ""},
      {"plain ASCII, ~!", "plain ASCII, ~!"},
      // Kanji: 8ABF 8E9A (row from a lead up to 9F, trail 9F..FC and 80..9E).
      {"a\x8A\xBF\x8E\x9A" "b", "a" + Jis("\x34\x41\x3B\x7A") + "b"},
      // Trail-byte edges 40, 7E, 80, 9E, 9F, FC; leads 81, E0 and EF.
      {"\x81\x40\x81\x7E\x81\x80\x81\x9E\x81\x9F\x81\xFC", Jis("\x21\x21\x21\x5F\x21\x60\x21\x7E\x22\x21\x22\x7E")},
      {"\xE0\x40\xEF\xFC", Jis("\x5F\x21\x7E\x7E")},
      // Two stretches; the text ends in the ASCII state.
      {"\x88\x9F x \x88\x9F", Jis("\x30\x21") + " x " + Jis("\x30\x21")},
      // Half-width katakana become their full-width codes.
      {"\xB1\xB2\xB3", Jis("\x25\x22\x25\x24\x25\x26")},
      {"\xA1\xA6\xB0\xDD", Jis("\x21\x23\x25\x72\x21\x3C\x25\x73")},
      // Voiced and semi-voiced forms take their mark with them.
      {"\xB6\xDE", Jis("\x25\x2C")},
      {"\xB3\xDE", Jis("\x25\x74")},
      {"\xC4\xDE", Jis("\x25\x49")},
      {"\xCA\xDE\xCA\xDF\xCE\xDF", Jis("\x25\x50\x25\x51\x25\x5D")},
      // A mark the character has no form for stays a character of its own.
      {"\xB1\xDE", Jis("\x25\x22\x21\x2B")},
      {"\xB6\xDF", Jis("\x25\x2B\x21\x2C")},
      {"\xDE\xDF", Jis("\x21\x2B\x21\x2C")},
      {"\xCA", Jis("\x25\x4F")},
      // Dropped: an invalid trail byte takes its pair with it; a lead at the end; F0..FC pairs;
      // the single bytes 80, A0, FD, FE, FF.
      {"\x88\x20x\x88\x7F" "y", "xy"},
      {"a\x88", "a"},
      {"\xF0\x40z\xFC\xFC", "z"},
      {"\x80\xA0\xFD\xFE\xFFq", "q"},
      {"\x8A\xBF\x88\x20", Jis("\x34\x41")},
  };
  for (const auto& c : cases) EXPECT_EQ(ShiftJisToIso2022Jp(c.shiftJis), c.jis) << c.shiftJis;
}
