#include "app/page/InlineImages.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "app/page/LineSplitter.h"
#include "platform/Locale.h"
#include "platform/TextUtils.h"

namespace {

// From the last full stop to the end, unless a backslash or colon follows that full stop. The byte
// after a lead byte is never taken for one of the three.
std::string_view ExtractFileExt(std::string_view path) {
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '.')
      dot = i;
    else if (c == '\\' || c == ':')
      dot = std::string_view::npos;
    if (IsLeadByte(static_cast<unsigned char>(c))) ++i;
  }
  return dot == std::string_view::npos ? std::string_view() : path.substr(dot);
}

bool IsImageExtension(std::string_view ext, const TStringList& imageExtensions) {
  return std::any_of(imageExtensions.begin(), imageExtensions.end(),
                     [&](const std::string& entry) { return SameText(ext, entry); });
}

// A remote image is no file to attach: it keeps its reference.
bool IsWebAddress(std::string_view path) {
  return path.find("://") != std::string_view::npos || path.starts_with("//");
}

// The file a token refers to, if the token is an image reference to rewrite.
std::optional<std::string> ImagePath(std::string_view token, const TStringList& imageExtensions) {
  if (token.find("src") == std::string_view::npos) return std::nullopt;
  const std::string trimmed = Trim(token);
  // The quote is sought in the trimmed token: a leading tab must not shift the cut.
  const std::size_t quote = trimmed.find('"');
  if (quote == std::string::npos) return std::nullopt;
  // Between the first double quote and the last character, both excluded.
  const std::size_t first = quote + 1;
  std::string path = trimmed.size() > first ? trimmed.substr(first, trimmed.size() - 1 - first) : std::string();
  if (!IsImageExtension(ExtractFileExt(path), imageExtensions) || IsWebAddress(path)) return std::nullopt;
  if (const std::size_t colon = path.find(':'); colon != std::string::npos) path.erase(0, colon + 1);
  return path;
}

}  // namespace

TStringList BuildImageExtensions() {
  std::vector<std::string> extensions{".jpg", ".jpeg", ".bmp", ".gif"};
  std::sort(extensions.begin(), extensions.end(),
            [](const std::string& a, const std::string& b) { return LowerCaseAscii(a) < LowerCaseAscii(b); });
  TStringList list;
  for (auto& extension : extensions) list.Add(std::move(extension));
  return list;
}

std::string RewriteLine(std::string_view line, const TStringList& imageExtensions, TStringList& imageFiles) {
  bool changed = false;
  std::string rejoined;
  rejoined.reserve(line.size() + 16);
  for (const std::string_view token : SplitLineTokens(line)) {
    rejoined += ' ';
    if (auto path = ImagePath(token, imageExtensions)) {
      changed = true;
      rejoined += "src=\"cid:" + *path + '"';
      imageFiles.Add(std::move(*path));
    } else {
      rejoined += token;
    }
  }
  return changed ? rejoined : std::string(line);
}

std::vector<TClassicImageReference> FindClassicImageReferences(std::string_view line,
                                                                const TStringList& imageExtensions) {
  std::vector<TClassicImageReference> references;
  for (const std::string_view token : SplitLineTokens(line))
    if (auto path = ImagePath(token, imageExtensions)) references.push_back({token, std::move(*path)});
  return references;
}
