#pragma once
// The image files the HTML-aware rewriting attaches: known by their extension, confirmed by their
// first bytes, which also give the part its real media type.
#include <optional>
#include <string>
#include <string_view>

// Whether the path ends in .jpg, .jpeg, .gif, .bmp, .png, .webp or .svg (any letter case).
bool HasImageExtension(std::string_view path);

// The media type that a file's first bytes show ("image/jpeg", "image/gif", "image/bmp",
// "image/png", "image/webp", "image/svg+xml"), or nothing when they show none of these. About 512
// bytes are enough; fewer are read as what the file holds.
std::optional<std::string> SniffImageType(std::string_view firstBytes);

// How many first bytes SniffImageType looks at.
inline constexpr std::size_t ImageSniffLength = 512;
