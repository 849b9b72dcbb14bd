#pragma once
// The images the classic rules attach from outside the page's folder: "../../private/scan.jpg", an
// absolute path, or a link that points elsewhere. Pages with absolute image paths rely on being
// sent as they are, so the shells say which files go out before the run, rather than refuse them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StringList.h"

struct TOutsideImage {
  std::size_t line = 0;   // 1-based, the first line that names the file
  std::string reference;  // the path as the page writes it
  std::string file;       // the file that goes out: absolute, every link and ".." resolved

  bool operator==(const TOutsideImage&) const = default;
};

// "line %s: %s is %s": the line number, the path as written and the file it resolves to.
inline constexpr std::string_view SOutsideImage = "line %s: %s is %s";

// The existing files that the classic rules attach and that do not lie inside `pageFolder` (empty:
// the current directory) once resolved; each file once, in page order.
std::vector<TOutsideImage> FindImagesOutsideFolder(const TStringList& pageLines, const std::string& pageFolder,
                                                   const TStringList& imageExtensions);

// One such image as the warnings list it.
std::string DescribeOutsideImage(const TOutsideImage& image);
