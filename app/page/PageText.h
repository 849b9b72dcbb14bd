#pragma once
// The page as one text: the HTML-aware image rewriting reads the whole page at once, since a tag
// may span lines. The memo's lines hold no line break, so joining them with LF and splitting the
// text at LF again gives the same lines.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StringList.h"

std::string JoinPageLines(const TStringList& lines);
// The inverse of JoinPageLines for a page of at least one line.
TStringList SplitPageText(std::string_view text);

// Where the lines of a joined text start, to tell the line of a position in it.
class TLineStarts {
public:
  explicit TLineStarts(std::string_view text);
  // The 1-based line that holds `offset`, and the offset where that line starts.
  std::size_t LineOf(std::size_t offset) const;
  std::size_t StartOfLine(std::size_t line) const { return starts_[line - 1]; }

private:
  std::vector<std::size_t> starts_;
};
