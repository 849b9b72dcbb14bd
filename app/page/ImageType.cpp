#include "app/page/ImageType.h"

#include <array>

#include "platform/TextUtils.h"

namespace {

bool StartsWith(std::string_view bytes, std::string_view magic) { return bytes.substr(0, magic.size()) == magic; }

// SVG is XML text: after an optional byte-order mark and blanks comes markup, and an <svg element
// opens within the first bytes (after an XML declaration, comments or a doctype, if any).
bool LooksLikeSvg(std::string_view bytes) {
  if (StartsWith(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && bytes[first] == '<' && bytes.find("<svg") != std::string_view::npos;
}

// "BM", the file size, four zero bytes, the data offset, then an info header of a known size.
bool LooksLikeBmp(std::string_view bytes) {
  if (!StartsWith(bytes, "BM") || bytes.size() < 18 || bytes.substr(6, 4) != std::string_view("\0\0\0\0", 4))
    return false;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
  const unsigned infoSize = byte(14) | byte(15) << 8 | byte(16) << 16 | byte(17) << 24;
  for (const unsigned known : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
    if (infoSize == known) return true;
  return false;
}

}  // namespace

bool HasImageExtension(std::string_view path) {
  static constexpr std::array<std::string_view, 7> kExtensions = {".jpg", ".jpeg", ".gif", ".bmp",
                                                                  ".png", ".webp", ".svg"};
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return false;
  const std::string_view extension = path.substr(dot);
  for (const std::string_view known : kExtensions)
    if (SameText(extension, known)) return true;
  return false;
}

std::optional<std::string> SniffImageType(std::string_view bytes) {
  if (StartsWith(bytes, "\xFF\xD8\xFF")) return "image/jpeg";
  if (StartsWith(bytes, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return "image/gif";
  if (StartsWith(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
  if (LooksLikeBmp(bytes)) return "image/bmp";
  if (LooksLikeSvg(bytes)) return "image/svg+xml";
  return std::nullopt;
}
