#pragma once
// The HTML-aware inline images: every local image the page loads (HtmlImageReferences.h) goes
// along as one mail part per distinct file, and each reference's value becomes that part's cid:
// URL. Every other byte of the page stays as it was.
#include <string>
#include <string_view>
#include <vector>

#include "platform/StringList.h"

inline constexpr std::string_view SImageNotFound = "Line %s: image file %s does not exist";
inline constexpr std::string_view SImageOutsideFolder = "Line %s: image file %s lies outside the page's folder";
inline constexpr std::string_view SImageUnreadable = "Line %s: image file %s cannot be read";
inline constexpr std::string_view SNotAnImage = "Line %s: %s is not a JPEG, GIF, BMP, PNG, WebP or SVG image";

struct TInlineImage {
  std::string file;         // the path the writer reads: absolute, symbolic links resolved
  std::string name;         // the file's name as the page names it
  std::string contentType;  // as its first bytes show
  std::string contentId;    // e.g. "img1.3f9c@corvane": the text of the cid: URL, the Content-ID within <>

  bool operator==(const TInlineImage&) const = default;
};

struct THtmlInlinedPage {
  TStringList lines;                 // the page with each local image reference's value replaced
  std::vector<TInlineImage> images;  // one per distinct file, in the order the page first names them
};

// Rewrites the page. A local reference (ImageUrl.h) with an image extension (ImageType.h) resolves
// against `pageFolder` (empty: the current directory); its file has to exist ("Line %s: image file
// %s does not exist"), lie inside the page's folder unless `allowOutside` (a page must not make
// the program mail any file it names: "Line %s: image file %s lies outside the page's folder"),
// be readable and show an image type in its first bytes. The first reference that fails ends the
// rewriting with Exception and that message, the line number and the URL as written in place of %s.
THtmlInlinedPage InlineHtmlImages(const TStringList& pageLines, const std::string& pageFolder, bool allowOutside);
