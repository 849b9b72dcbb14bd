#pragma once
// Small image files for the inline image tests: each kind's first bytes, then deterministic filler.
#include <string>

#include "support/app/SendFixture.h"

namespace imagetest {

inline std::string Png(unsigned seed = 1) { return std::string("\x89PNG\r\n\x1a\n", 8) + sendtest::ImageBytes(400, seed); }
inline std::string Jpeg(unsigned seed = 2) { return "\xff\xd8\xff\xe0" + sendtest::ImageBytes(400, seed); }
inline std::string Gif(unsigned seed = 3) { return "GIF89a" + sendtest::ImageBytes(400, seed); }
inline std::string Webp(unsigned seed = 4) { return std::string("RIFF\x90\x01\x00\x00WEBPVP8 ", 16) + sendtest::ImageBytes(400, seed); }
inline std::string Svg() { return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>\n"; }
// "BM", size, four zero bytes, data offset 54, a 40-byte info header.
inline std::string Bmp(unsigned seed = 5) {
  return std::string("BM\x86\x01\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00", 18) + sendtest::ImageBytes(372, seed);
}

}  // namespace imagetest
