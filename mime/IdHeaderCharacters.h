#pragma once
// The pieces of a run of header text that no encoded word may split. RFC 2047 (6.2) lets a reader
// decode each encoded word on its own, so a word must hold whole characters of its charset.
#include <string_view>
#include <vector>

#include "mime/IdHeaderCoder.h"

// ISO-2022-JP's escape sequences: to JIS X 0208 (the double-byte set) and back to ASCII.
inline constexpr std::string_view JisX0208Escape = "\x1B$B";
inline constexpr std::string_view AsciiEscape = "\x1B(B";

// One piece of a run: the bytes [Begin, End), and for ISO-2022-JP whether the double-byte set is
// still active after it.
struct THeaderCharacter {
  std::size_t Begin = 0;
  std::size_t End = 0;
  bool DoubleByteAfter = false;
};

// The characters of `run` in the charset of `charset`: UTF-8 sequences, the double-byte
// characters of Big5, GB2312 (with GB18030's four-byte ones), EUC-KR, Shift_JIS and EUC-JP, and
// for the ISO-2022-JP conversion the JIS X 0208 pairs, an escape to that set going with the
// character after it and an escape back to ASCII with the character before it. A byte that starts
// no whole character is a piece of its own; other charsets are taken a byte at a time.
std::vector<THeaderCharacter> HeaderCharacters(std::string_view run, const TIdHeaderCharset& charset);
