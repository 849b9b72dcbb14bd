/*
 * Resolves the path of each reference the classic rules would rewrite and reports those whose real
 * file lies outside the page's folder. Nothing is read from the files or changed.
 */
#include "app/page/ImagesOutsideFolder.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "app/page/InlineImages.h"
#include "app/page/PageFolder.h"
#include "platform/PlatformMessages.h"

namespace fs = std::filesystem;

std::vector<TOutsideImage> FindImagesOutsideFolder(const TStringList& pageLines, const std::string& pageFolder,
                                                   const TStringList& imageExtensions) {
  const TPageFolder folder(pageFolder);
  std::vector<TOutsideImage> outside;
  // Keyed by resolved path, so two spellings of one file give one entry, reported at the first
  // line that names it.
  std::set<fs::path> listed;
  for (std::size_t i = 0; i < pageLines.Count(); ++i) {
    for (const TClassicImageReference& reference : FindClassicImageReferences(pageLines[i], imageExtensions)) {
      std::error_code missing;
      // Links and ".." must be resolved before Contains is asked, or a link inside the folder
      // could hide a target outside it. The error_code overload reports a missing file instead of
      // throwing.
      const fs::path file = fs::canonical(folder.Locate(reference.path), missing);
      // A file that does not exist is the image pre-check's to name.
      if (missing || folder.Contains(file) || !listed.insert(file).second) continue;
      outside.push_back({i + 1, reference.path, file.string()});
    }
  }
  return outside;
}

std::string DescribeOutsideImage(const TOutsideImage& image) {
  return Format(SOutsideImage, {std::to_string(image.line), image.reference, image.file});
}
