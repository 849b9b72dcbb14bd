/*
 * Joins the page's lines into one text, splits it again, and finds an offset's line by binary
 * search.
 */
#include "app/page/PageText.h"

#include <algorithm>

std::string JoinPageLines(const TStringList& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.Count(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

TStringList SplitPageText(std::string_view text) {
  TStringList lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.Add(std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
    // What follows the last LF is a line even when empty: "a\n" gives "a" and "", an empty text
    // one empty line.
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

TLineStarts::TLineStarts(std::string_view text) {
  starts_.push_back(0);
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
    starts_.push_back(at + 1);
}

std::size_t TLineStarts::LineOf(std::size_t offset) const {
  return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
}
