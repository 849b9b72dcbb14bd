/*
 * Joins lines into one LF-separated text, splits it again, and finds an offset's line by scanning
 * for LFs.
 */
#include "app/PageText.h"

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
  // Empty text gives one empty line; "a\n" gives "a" and an empty one.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.Add(std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

std::size_t LineOfOffset(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, offset);
  return static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
}

std::size_t LineStart(std::string_view text, std::size_t offset) {
  // Searching from offset - 1 skips an LF at offset itself, which ends this line: in "ab\ncd", 2
  // gives 0 and 3 gives 3.
  const std::size_t previousBreak = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  return previousBreak == std::string_view::npos ? 0 : previousBreak + 1;
}
