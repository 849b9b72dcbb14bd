#pragma once
// An image's width and height in pixels, read from its header: PNG, GIF, JPEG and BMP.
#include <cstdint>
#include <optional>
#include <string_view>

struct ImageDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// How many first bytes of a file are enough to find a JPEG's frame header behind its metadata.
inline constexpr std::size_t ImageDimensionsLength = 256 * 1024;

// The dimensions the first bytes of an image file state; none for another kind of file, or a
// header cut short or stating no size.
std::optional<ImageDimensions> ReadImageDimensions(std::string_view firstBytes);
