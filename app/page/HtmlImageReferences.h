#pragma once
// Where a page names images, read as a browser reads the page: gumbo, the HTML5 parser, builds the
// document, and the attributes and style sheets that load images are read from it. Each place is
// given as a byte range of the page, so that the page can be rewritten without being serialised
// again. gumbo expects UTF-8, but its positions are byte offsets into the buffer it was given and
// every byte that shapes a tag is ASCII, which no double-byte code page (Big5, GBK, Shift_JIS) uses
// as a trail byte: a page in any of them is read correctly, only its texts are not decoded.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct THtmlImageReference {
  std::size_t offset = 0;  // of the URL's first byte in the page
  std::size_t length = 0;  // of the URL as written: no quotes, no blanks around it, references undecoded
  std::string url;         // the URL with the character references of an attribute decoded

  bool operator==(const THtmlImageReference&) const = default;
};

// The image URLs of the page, each place once, in page order:
// - src of <img> (and <image>), of <input type=image> and of VML elements (v:fill, v:image);
// - every candidate URL of srcset;
// - background of any element;
// - url(...) in style attributes and <style> blocks, quoted or not, outside CSS comments;
// and the same inside Outlook's conditional comments (<!--[if mso]>...<![endif]-->), whose markup
// Outlook renders. What the parser drops (a second attribute of the same name, an <img> inside
// <select>) and the inert content of <template> are not rendered by a browser either and are not
// listed.
std::vector<THtmlImageReference> FindHtmlImageReferences(std::string_view page);
