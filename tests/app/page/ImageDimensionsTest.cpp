/*
 * Feeds hand-built image headers to ReadImageDimensions and checks the width and height it reads,
 * or that it returns nothing for headers that are cut short, malformed or foreign.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/page/ImageDimensions.h"

namespace {

// Takes ints because a value such as 0x89 in braces would not compile as a signed char; appending
// one by one keeps zero bytes.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int v : values) bytes += static_cast<char>(v);
  return bytes;
}

// Ends right before the width, so a case only appends two four-byte numbers.
const std::string kPngStart = Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
// SOI, an APP0 segment of 16 bytes, then SOF0 with height 0x0258 (600) and width 0x0960 (2400).
const std::string kJpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 16}) + std::string(14, 'j') +
                          Bytes({0xFF, 0xFF, 0xC0, 0, 17, 8, 0x02, 0x58, 0x09, 0x60, 3});

}  // namespace

// Byte order differs by kind: PNG stores 0x0BB8 high byte first for 3000, GIF stores 0x20 0x03 for
// 0x0320, which is 800. The BMP height 0xFFFFFF38 is -200 as a signed number and must come back as
// 200.
TEST(ImageDimensions, ReadFromEachKindsHeader) {
  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions;
  } cases[] = {
      {"PNG", kPngStart + Bytes({0, 0, 0x0B, 0xB8, 0, 0, 0x01, 0x2C}), {{3000, 300}}},
      {"GIF", "GIF89a" + Bytes({0x20, 0x03, 0x58, 0x02}), {{800, 600}}},
      {"JPEG past a segment and a fill byte", kJpeg, {{2400, 600}}},
      {"BMP drawn top-down", "BM" + std::string(16, '\0') + Bytes({0xD0, 0x07, 0, 0, 0x38, 0xFF, 0xFF, 0xFF}),
       {{2000, 200}}},
      {"PNG cut short", kPngStart + Bytes({0, 0, 1}), std::nullopt},
      {"PNG of width 0", kPngStart + std::string(8, '\0'), std::nullopt},
      {"JPEG without a frame", kJpeg.substr(0, 20), std::nullopt},
      {"JPEG frame cut short", kJpeg.substr(0, kJpeg.size() - 4), std::nullopt},
      {"JPEG segment of length 0", Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0xFF, 0xC0}), std::nullopt},
      {"no image", "%PDF-1.4", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = ReadImageDimensions(c.bytes);
    // Has to stop the test on a mismatch, because c.dimensions is dereferenced below whenever read
    // holds a value.
    ASSERT_EQ(read.has_value(), c.dimensions.has_value());
    if (read) {
      EXPECT_EQ(read->width, c.dimensions->first);
      EXPECT_EQ(read->height, c.dimensions->second);
    }
  }
}
