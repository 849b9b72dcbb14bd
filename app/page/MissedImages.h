#pragma once
// What the classic image rules leave behind: the page's local images that a browser shows but
// that the classic rules (InlineImages.h) do not point at a part, so that the recipient would see
// a broken image while the run reports success. The shells warn about them before anything is sent.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StringList.h"

struct TMissedImage {
  std::size_t line = 0;   // 1-based, where the URL starts
  std::string reference;  // the URL as the page writes it

  bool operator==(const TMissedImage&) const = default;
};

// "line %s: %s": the line number and the URL, as the warnings list a missed image.
inline constexpr std::string_view SMissedImage = "line %s: %s";

// The references of FindHtmlImageReferences that are local, have an image extension and name an
// existing file (relative paths in `pageFolder`, empty: the current directory), less those the
// classic rules point at their part: a token of the same line that holds the URL's first byte, is
// src="URL" and no more (a token such as <img<tab>src="a.jpg" loses its "<img"), and from which the
// rules take exactly that URL. In page order.
std::vector<TMissedImage> FindMissedImages(const TStringList& pageLines, const std::string& pageFolder,
                                           const TStringList& imageExtensions);

// One missed image as the warnings list it.
std::string DescribeMissedImage(const TMissedImage& image);
