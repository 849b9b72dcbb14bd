#pragma once
// A page's text in the page's own charset. The HTML parser reads UTF-8, so a page in another charset
// is converted to UTF-8 for it and its text back again; a character reference whose character that
// charset cannot hold stays as it was written ("&hearts;" on a Big5 page).
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/page/CharsetConverter.h"

// Characters a reader does not see, or sees as a blank, in their plain-text form: a no-break space
// is a blank; soft hyphens, zero-width spaces and joiners and the byte order mark are nothing.
std::string VisibleText(std::string_view utf8);

class PageCharsetText {
public:
  // A charset the C library does not know is taken as UTF-8.
  explicit PageCharsetText(std::string_view charset);

  // The page in UTF-8; a byte that is not valid in its charset becomes U+FFFD.
  std::string ToUtf8(std::string html) const;
  // The visible text of a text node: `decoded` (UTF-8, references decoded by the parser) when the
  // charset holds all of it, else `original` (its source) with each reference decoded that the
  // charset can hold.
  std::string Text(std::string_view decoded, std::string_view original);
  // A line back in the page's charset; a character it cannot hold (from an attribute, such as a
  // link's address or an alt text) as a numeric reference.
  std::string FromUtf8(const std::string& line) const;

private:
  const std::string& Decoded(std::string_view reference);

  std::unique_ptr<CharsetConverter> toUtf8_;    // none for a page in UTF-8
  std::unique_ptr<CharsetConverter> fromUtf8_;
  std::map<std::string, std::string> references_;  // what each reference stands for, per page
};
