#pragma once
// The page as one text: the HTML-aware image rewriting reads the whole page at once, since a tag
// may span lines. The memo's lines hold no line break, so joining them with LF and splitting the
// text at LF again gives the same lines.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/StringList.h"

std::string JoinPageLines(const TStringList& lines);
// The inverse of JoinPageLines for a page of at least one line.
TStringList SplitPageText(std::string_view text);

// The 1-based line of `offset` in the joined text, and where that line starts.
std::size_t LineOfOffset(std::string_view text, std::size_t offset);
std::size_t LineStart(std::string_view text, std::size_t offset);
