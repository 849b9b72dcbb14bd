#pragma once
// Strict decoding of the payload of an RFC 2047 encoded word, for the targets that read header
// words back, and the shape a lenient reader decodes.
#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "coders/Rfc2045Decoder.h"

namespace fuzz {

// Q: "_" for a blank, "=" and two upper-case hexadecimal digits for a byte, else printable
// characters other than "?" and none of `specials`.
inline std::string DecodeQ(std::string_view payload, std::string_view specials) {
  std::string bytes;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    const char c = payload[i];
    FUZZ_CHECK(c > ' ' && c < 127 && c != '?', "a Q word holds printable characters only, no \"?\"");
    FUZZ_CHECK(specials.find(c) == std::string_view::npos, "a Q word holds no raw special");
    if (c == '_') {
      bytes += ' ';
    } else if (c == '=') {
      const int high = i + 2 < payload.size() ? rfc2045::HexValue(payload[i + 1]) : -1;
      const int low = i + 2 < payload.size() ? rfc2045::HexValue(payload[i + 2]) : -1;
      FUZZ_CHECK(high >= 0 && low >= 0, "a Q escape is \"=\" and two upper-case hexadecimal digits");
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      bytes += c;
    }
  }
  return bytes;
}

// Whether a lenient reader would take part of `word` for an encoded word: "=?" and a later "?=".
inline bool ShapedLikeEncodedWord(std::string_view word) {
  const std::size_t open = word.find("=?");
  return open != std::string_view::npos && word.find("?=", open + 2) != std::string_view::npos;
}

// B: strict base64.
inline std::string DecodeB(std::string_view payload) {
  try {
    return rfc2045::DecodeBase64(payload);
  } catch (const std::invalid_argument& fault) {
    std::fprintf(stderr, "bad B word (%s)\n", fault.what());
    FUZZ_CHECK(false, "a B word is strict base64");
  }
  return {};
}

}  // namespace fuzz
