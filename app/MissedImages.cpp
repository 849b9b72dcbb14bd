#include "app/MissedImages.h"

#include <algorithm>
#include <filesystem>

#include "app/HtmlImageReferences.h"
#include "app/ImageType.h"
#include "app/ImageUrl.h"
#include "app/InlineImages.h"
#include "app/PageFolder.h"
#include "app/PageText.h"
#include "platform/PlatformMessages.h"
#include "platform/TextUtils.h"

namespace {

bool NamesExistingImage(const THtmlImageReference& reference, const TPageFolder& folder) {
  if (!IsLocalUrl(reference.url)) return false;
  const std::string_view path = LocalUrlPath(reference.url);
  std::error_code ignored;
  return HasImageExtension(path) && std::filesystem::exists(folder.Locate(path), ignored);
}

// Whether the classic rules point this very reference at its part: a token of its line that they
// rewrite holds the URL's first byte and is src="URL" and no more. From a token holding more (as
// "<img\tsrc=..." does) they would take the wrong path or drop the rest of the tag.
bool ClassicRulesCatch(std::string_view line, std::size_t column, std::string_view written,
                       const TStringList& imageExtensions) {
  const auto caught = FindClassicImageReferences(line, imageExtensions);
  return std::any_of(caught.begin(), caught.end(), [&](const TClassicImageReference& classic) {
    const auto start = static_cast<std::size_t>(classic.token.data() - line.data());
    return column >= start && column < start + classic.token.size() && classic.path == written &&
           Trim(classic.token) == "src=\"" + classic.path + "\"";
  });
}

}  // namespace

std::vector<TMissedImage> FindMissedImages(const TStringList& pageLines, const std::string& pageFolder,
                                           const TStringList& imageExtensions) {
  const std::string page = JoinPageLines(pageLines);
  const TPageFolder folder(pageFolder);
  std::vector<TMissedImage> missed;
  for (const THtmlImageReference& reference : FindHtmlImageReferences(page)) {
    if (!NamesExistingImage(reference, folder)) continue;
    const std::size_t lineNumber = LineOfOffset(page, reference.offset);
    const std::string_view written = std::string_view(page).substr(reference.offset, reference.length);
    const std::string& line = pageLines[lineNumber - 1];
    const std::size_t column = reference.offset - LineStart(page, reference.offset);
    if (!ClassicRulesCatch(line, column, written, imageExtensions)) missed.push_back({lineNumber, std::string(written)});
  }
  return missed;
}

std::string DescribeMissedImage(const TMissedImage& image) {
  return Format(SMissedImage, {std::to_string(image.line), image.reference});
}
