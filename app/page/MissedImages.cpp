#include "app/page/MissedImages.h"

#include <algorithm>
#include <filesystem>

#include "app/page/HtmlImageReferences.h"
#include "app/page/ImageType.h"
#include "app/page/ImageUrl.h"
#include "app/page/InlineImages.h"
#include "app/page/PageFolder.h"
#include "app/page/PageText.h"
#include "platform/PlatformMessages.h"
#include "platform/TextUtils.h"

namespace {

bool NamesExistingImage(const THtmlImageReference& reference, const TPageFolder& folder) {
  if (!IsLocalUrl(reference.url)) return false;
  const std::string_view path = LocalUrlPath(reference.url);
  std::error_code ignored;
  return HasImageExtension(path) && std::filesystem::exists(folder.Locate(path), ignored);
}

// The tokens of one line that the classic rules rewrite, worked out once per line: the references
// come in page order, and a long line may hold many.
class TClassicCatches {
public:
  TClassicCatches(const TStringList& pageLines, const TStringList& imageExtensions)
      : pageLines_(pageLines), imageExtensions_(imageExtensions) {}

  // Whether the classic rules point this very reference at its part: a token of its line that
  // they rewrite holds the URL's first byte and is src="URL" and no more. From a token holding
  // more (as "<img\tsrc=..." does) they would take the wrong path or drop the rest of the tag.
  bool Catch(std::size_t lineNumber, std::size_t column, std::string_view written) {
    const std::string& line = pageLines_[lineNumber - 1];
    if (lineNumber != lineNumber_) {
      lineNumber_ = lineNumber;
      caught_ = FindClassicImageReferences(line, imageExtensions_);
    }
    return std::any_of(caught_.begin(), caught_.end(), [&](const TClassicImageReference& classic) {
      const auto start = static_cast<std::size_t>(classic.token.data() - line.data());
      return column >= start && column < start + classic.token.size() && classic.path == written &&
             Trim(classic.token) == "src=\"" + classic.path + "\"";
    });
  }

private:
  const TStringList& pageLines_;
  const TStringList& imageExtensions_;
  std::size_t lineNumber_ = 0;
  std::vector<TClassicImageReference> caught_;
};

}  // namespace

std::vector<TMissedImage> FindMissedImages(const TStringList& pageLines, const std::string& pageFolder,
                                           const TStringList& imageExtensions) {
  const std::string page = JoinPageLines(pageLines);
  const TLineStarts lines(page);
  const TPageFolder folder(pageFolder);
  TClassicCatches classic(pageLines, imageExtensions);
  std::vector<TMissedImage> missed;
  for (const THtmlImageReference& reference : FindHtmlImageReferences(page)) {
    if (!NamesExistingImage(reference, folder)) continue;
    const std::size_t lineNumber = lines.LineOf(reference.offset);
    const std::string_view written = std::string_view(page).substr(reference.offset, reference.length);
    if (!classic.Catch(lineNumber, reference.offset - lines.StartOfLine(lineNumber), written))
      missed.push_back({lineNumber, std::string(written)});
  }
  return missed;
}

std::string DescribeMissedImage(const TMissedImage& image) {
  return Format(SMissedImage, {std::to_string(image.line), image.reference});
}
