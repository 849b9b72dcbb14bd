#include "app/page/ImageDimensions.h"

namespace {

std::uint32_t BigEndian(std::string_view bytes, std::size_t at, std::size_t length) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < length; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint32_t LittleEndian(std::string_view bytes, std::size_t at, std::size_t length) {
  std::uint32_t value = 0;
  for (std::size_t i = length; i > 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
  return value;
}

std::optional<ImageDimensions> Stated(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  return ImageDimensions{width, height};
}

// A start-of-frame marker (SOF0 to SOF15), not DHT (C4), JPG (C8) or DAC (CC).
bool IsFrameMarker(unsigned char marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments after SOI up to the frame header: each is FF, a marker, a big-endian length
// that counts itself.
std::optional<ImageDimensions> JpegDimensions(std::string_view bytes) {
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<unsigned char>(bytes[at + 1]);
    if (marker == 0xFF) {  // fill bytes before a marker
      ++at;
      continue;
    }
    const std::uint32_t length = BigEndian(bytes, at + 2, 2);
    if (IsFrameMarker(marker)) {
      if (length < 7 || at + 9 > bytes.size()) return std::nullopt;
      return Stated(BigEndian(bytes, at + 7, 2), BigEndian(bytes, at + 5, 2));
    }
    if (length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageDimensions> ReadImageDimensions(std::string_view bytes) {
  if (bytes.size() >= 24 && bytes.starts_with("\x89PNG\r\n\x1a\n") && bytes.substr(12, 4) == "IHDR")
    return Stated(BigEndian(bytes, 16, 4), BigEndian(bytes, 20, 4));
  if (bytes.size() >= 10 && (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")))
    return Stated(LittleEndian(bytes, 6, 2), LittleEndian(bytes, 8, 2));
  if (bytes.size() >= 4 && bytes.starts_with("\xff\xd8")) return JpegDimensions(bytes);
  if (bytes.size() >= 26 && bytes.starts_with("BM")) {
    // The height is negative for a top-down bitmap.
    const auto height = static_cast<std::int32_t>(LittleEndian(bytes, 22, 4));
    return Stated(LittleEndian(bytes, 18, 4), static_cast<std::uint32_t>(height < 0 ? -static_cast<std::int64_t>(height) : height));
  }
  return std::nullopt;
}
